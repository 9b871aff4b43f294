// `TProgrammePane`: the selected guide channel's programmes of one day, beside the channel tree.
// A heading with the channel's logo and name and the day between "◀" and "▶" (the arrow keys and
// the buttons go a day back or forward), then the day's programmes: the one on now in bold with a
// bar of how much of it has passed, and beside a programme what choosing it does beyond the live
// channel ("回看", "从头播放"). Enter and a double-click choose a programme; the menu of the
// programme on now offers "从头播放". It shows the programme search's results the same way, with
// the search for heading and each line's day and channel, past programmes greyed.
//
// Owns its child widgets; the window owns the pane and forwards its signals to the logic.
// Window thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/main_view.h"

class QLabel;
class QListWidget;
class QToolButton;

namespace qelvu {

class TProgrammePane : public QWidget {
 public:
  explicit TProgrammePane(QWidget* parent = nullptr);

  // Shows `day` with `logo` (may be null) before the channel's name, the programme on now
  // selected and in view; the same day shown again keeps the selected line and the scrolling.
  void Show(const TProgrammeDay& day, const QImage& logo);
  // Shows the programme search's results instead of a day, `found.current` selected and in view.
  void ShowFound(const TFoundProgrammes& found);
  // The programme row the list's current line shows (-1: none).
  int CurrentRow() const;

  // A programme row was chosen (Enter or a double-click).
  std::function<void(int row)> OnActivated;
  // "从头播放" from a programme row's menu.
  std::function<void(int row)> OnFromStart;
  // Whether a row's menu offers "提醒我" (and "每天提醒"), and the choice of either.
  std::function<bool(int row)> CanRemind;
  std::function<void(int row, bool daily)> OnRemind;
  // "提醒列表…" from the menu.
  std::function<void()> OnReminders;
  // Whether a row's menu offers "预约录制", its choice, and "录制列表…".
  std::function<bool(int row)> CanRecord;
  std::function<void(int row)> OnRecord;
  std::function<void()> OnRecordings;
  // Whether the search's results menu shows "也搜索节目简介" checked, and its toggle.
  std::function<bool()> SearchesDescriptions;
  std::function<void(bool on)> OnSearchDescriptions;
  // A day back (-1) or forward (+1).
  std::function<void(int days)> OnShiftDay;

  QListWidget* List() const { return list_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowMenu(const QPoint& at);

  QLabel* logo_ = nullptr;
  QLabel* name_ = nullptr;
  QToolButton* back_ = nullptr;
  QLabel* date_ = nullptr;
  QToolButton* forward_ = nullptr;
  QListWidget* list_ = nullptr;
  // The marks of the shown rows, for the menu.
  std::vector<std::string> marks_;
  // The heading of the day shown.
  std::string heading_;
  // The search's results are shown rather than a day.
  bool found_ = false;
};

}  // namespace qelvu
