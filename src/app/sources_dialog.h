// "频道来源": the user's channel sources in the order the list shows them, each with its note
// "频道来源": the user's channel sources in the order the list shows them, each with its note
// (channel count, last result), with buttons that add a playlist, remove the selected source,
// move it up or down and check its lines ("检测频道", which accepts the dialog); below them the
// programme guides the user added ("添加节目单…", removable). Edits a copy; the caller takes it
// when the dialog is accepted. Window thread only.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_sources.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace qelvu {

class TSourcesDialog : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(TSourcesDialog)

 public:
  // `notes` go with `sources`' items, one each (missing ones are empty); a note's first line
  // follows its source, its other lines (a configuration's lists) stand under it.
  TSourcesDialog(TSources sources, std::string directory_url, const std::vector<std::string>& notes,
                 QWidget* parent);

  const TSources& sources() const { return sources_; }
  QListWidget* list() const { return list_; }
  QListWidget* guides() const { return guides_; }

  // Asks the user for a playlist, a file (true) or a web address; nothing when cancelled. The
  // "添加…" button's two items call it; unset, they add nothing.
  std::function<std::optional<TChannelSource>(bool file)> AskPlaylist;
  // Adds what AskPlaylist gives (once) and selects it.
  void Add(bool file);
  // Asks the user for a provider account, a new one or (given) the one to change; nothing when
  // cancelled. "添加服务商账号…" and a double click on an account call it; unset, they do nothing.
  std::function<std::optional<TChannelSource>(const TChannelSource* editing)> AskAccount;
  // Adds what AskAccount gives (once) and selects it; with the selected account, changes it.
  void AddAccount();
  void EditAccount(int row);
  // Asks the user for a programme guide, a file (true) or a web address, as the location the
  // sources keep (GuideLocation); nothing when cancelled. The "添加节目单…" button's items call
  // it; unset, they add nothing.
  std::function<std::optional<std::string>(bool file)> AskGuide;
  // Adds what AskGuide gives (once) and selects it.
  void AddGuide(bool file);

  // Says under the guides why guides failed at their last update ("address: reason").
  void SetGuideFailures(const std::vector<std::string>& failures);

  // While a check runs, the check button stops it ("停止检测") whichever source is selected.
  void SetChecking(bool checking);
  // The source the check button was pressed on, once it was.
  const std::optional<TChannelSource>& checked() const { return checked_; }

 private:
  // Adds `source` (once), to be read once the dialog is accepted, and selects it.
  void AddSource(const std::optional<TChannelSource>& source);
  void Fill(int current);
  void FillGuides(int current);
  void UpdateButtons();
  void MoveCurrent(int step);

  TSources sources_;
  const std::string directory_url_;
  // Each source's note, by its kind and location.
  std::map<std::pair<bool, std::string>, std::string> notes_;
  QListWidget* list_;
  QPushButton* up_;
  QPushButton* down_;
  QPushButton* remove_;
  QPushButton* add_;
  QListWidget* guides_;
  QPushButton* add_guide_;
  QPushButton* remove_guide_;
  QLabel* guide_failures_;
  QPushButton* check_;
  bool checking_ = false;
  std::optional<TChannelSource> checked_;
  // Sources added in the dialog: the list has no lines of theirs to check yet.
  std::vector<TChannelSource> added_;
};

}  // namespace qelvu
