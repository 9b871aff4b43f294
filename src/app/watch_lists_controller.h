// `TWatchListsController`: the favourites and the recently watched - read at the start, pinned
// above the list while they hold any, kept across runs, and the channel a start plays first.
// Owned by `TMain`. Window thread only.
#pragma once

#include <QCoreApplication>
#include <string>

#include "app/tree_channels.h"
#include "app/watch_list_saver.h"
#include "channels/watch_lists.h"

namespace qelvu {

// The pinned categories above the list: source texts (UTF-8) of the names the tree shows,
// FavouritesCategory() and RecentCategory().
inline constexpr const char kFavouritesCategory[] = QT_TRANSLATE_NOOP("TMain", "我的收藏");
inline constexpr const char kRecentCategory[] = QT_TRANSLATE_NOOP("TMain", "最近观看");
std::string FavouritesCategory();
std::string RecentCategory();

class TWatchListsController {
 public:
  TWatchListsController(TTreeChannels& channels, TStatusLine& status)
      : channels_(channels), saver_(status) {}

  // Reads both lists and pins them.
  void Load();
  bool IsFavourite(TreeNode channel) const;
  // Makes the channel a favourite, or no longer one when it is.
  void ToggleFavourite(TreeNode channel);
  // `watched` played: it goes first among the recently watched.
  void Watched(const TListChannel& watched);
  // Where the channel watched last plays from: the list where it has it, else the favourites
  // (pinned first); nullptr when neither has.
  TreeNode LastWatched() const;

  const TWatchList& favourites() const { return favourites_; }
  const TWatchList& recent() const { return recent_; }

 private:
  // Pins the lists that hold any, keeping the selection on a pinned channel that stays.
  void Show();

  TTreeChannels& channels_;
  TWatchListSaver saver_;
  TWatchList favourites_;
  // Newest first.
  TWatchList recent_{kRecentLength};
};

}  // namespace qelvu
