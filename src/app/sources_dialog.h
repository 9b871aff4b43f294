// "频道来源": the user's channel sources in the order the list shows them, each with its note
// (channel count, last result), with buttons that add a playlist, remove the selected source and
// move it up or down; below them the programme guides the user added ("添加节目单…", removable).
// Edits a copy; the caller takes it when the dialog is accepted. Window thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_sources.h"

class QListWidget;
class QPushButton;

namespace qelvu {

class TSourcesDialog : public QDialog {
 public:
  // `notes` go with `sources`' items, one each (missing ones are empty).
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
  // Asks the user for a programme guide, a file (true) or a web address, as the location the
  // sources keep (GuideLocation); nothing when cancelled. The "添加节目单…" button's items call
  // it; unset, they add nothing.
  std::function<std::optional<std::string>(bool file)> AskGuide;
  // Adds what AskGuide gives (once) and selects it.
  void AddGuide(bool file);

 private:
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
};

}  // namespace qelvu
