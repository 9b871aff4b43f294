// "节目单频道…": the list of the guide channels the store knows, searchable by id and display
// name as the user types, with "none" and "the rules decide" above them, from which the user
// picks the guide channel one channel of the list shows. Window thread only.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/main_view.h"
#include "channels/search_index.h"
#include "guide/guide_reader.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace qelvu {

class TGuideChannelDialog : public QDialog {
 public:
  // `channel` names the channel of the list (UTF-8); `current` is selected at first.
  TGuideChannelDialog(const std::string& channel, std::vector<TGuideChannel> channels,
                      const TGuidePick& current, QWidget* parent);

  // What the selected row stands for.
  TGuidePick Pick() const;

  QLineEdit* filter() const { return filter_; }
  QListWidget* list() const { return list_; }
  QPushButton* ok() const { return ok_; }

 private:
  // Shows the rows whose id or names hold the filter's text (ignoring case), the two fixed
  // rows always; the selection stays where it can.
  void Filter();
  // OK takes the selected row, when there is one in sight.
  void UpdateOk();

  std::vector<TGuideChannel> channels_;
  // The search keys of every guide channel's id and names (the channel search's, pinyin too),
  // and the guide channel each key belongs to.
  TSearchIndex keys_;
  std::vector<int> key_channel_;
  QLineEdit* filter_;
  QListWidget* list_;
  QPushButton* ok_;
};

}  // namespace qelvu
