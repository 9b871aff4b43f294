// `TWatchListSaver`: saves the favourites and the recently watched for the window, and tells the
// user when a save fails.
//
// A failed save loses nothing yet (the list still holds the change for this run), but the user
// must know before closing the window: the first failure of a list shows in the status pane,
// and so does the next failure after a save of that list has worked again, never one per save.
// The failure goes to "qelvu.list" as well. Keeps only whether each list's last save failed;
// window thread only.
#pragma once

#include <QtGlobal>
#include <string>

#include "app/main_view.h"
#include "channels/watch_lists.h"

namespace qelvu {

// The status pane's text before the failure's: source texts (UTF-8), shown translated.
inline constexpr char kFavouritesNotSaved[] =
    QT_TRANSLATE_NOOP("TWatchListSaver", "收藏未能保存：");
inline constexpr char kRecentNotSaved[] =
    QT_TRANSLATE_NOOP("TWatchListSaver", "最近观看未能保存：");

class TWatchListSaver {
 public:
  explicit TWatchListSaver(TStatusLine& status) : status_(status) {}

  // Saves (merging what another window saved) and never throws.
  void SaveFavourites(TWatchList& favourites) {
    Save(favourites, GetFavouritesFileName(), kFavouritesNotSaved, favourites_failing_);
  }
  void SaveRecent(TWatchList& recent) {
    Save(recent, GetRecentFileName(), kRecentNotSaved, recent_failing_);
  }

 private:
  void Save(TWatchList& list, const std::string& path, const char* notice, bool& failing);

  TStatusLine& status_;
  bool favourites_failing_ = false;
  bool recent_failing_ = false;
};

}  // namespace qelvu
