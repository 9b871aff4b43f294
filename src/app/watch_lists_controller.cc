/*
 * Holds the favourites and the recently watched in memory, loads them from their files, and after
 * each change saves through the saver and calls Show. Show rebuilds the pinned categories above
 * the list from whichever lists hold any, favourites first. Pinned nodes are addressed by row and
 * index and change with every rebuild, so Show remembers a pinned selection by category name and
 * channel and selects it again afterwards.
 */
#include "app/watch_lists_controller.h"

#include <optional>
#include <utility>
#include <vector>

#include "app/ui_text.h"
#include "channels/gbk.h"

namespace qelvu {

std::string FavouritesCategory() {
  return Utf8(QCoreApplication::translate("TMain", kFavouritesCategory));
}

std::string RecentCategory() { return Utf8(QCoreApplication::translate("TMain", kRecentCategory)); }

void TWatchListsController::Load() {
  favourites_ = TWatchList::Load(GetFavouritesFileName());
  recent_ = TWatchList::Load(GetRecentFileName(), kRecentLength);
  Show();
}

bool TWatchListsController::IsFavourite(TreeNode channel) const {
  return channel.IsChannel() && favourites_.Contains(channels_.ChannelAt(channel));
}

void TWatchListsController::ToggleFavourite(TreeNode channel) {
  if (!channel.IsChannel()) return;
  const TListChannel favourite = channels_.ChannelAt(channel);
  // Remove tells whether the channel was there; when not it is added, so one call flips the state.
  if (!favourites_.Remove(favourite)) favourites_.Add(favourite);
  // Unsaved, the change still holds for this run.
  saver_.SaveFavourites(favourites_);
  Show();
}

void TWatchListsController::Watched(const TListChannel& watched) {
  // When PutFirst returns false the list is neither saved nor pinned again.
  if (!recent_.PutFirst(watched)) return;
  saver_.SaveRecent(recent_);
  Show();
}

TreeNode TWatchListsController::LastWatched() const {
  if (recent_.Empty()) return nullptr;
  const TListChannel last = recent_.Items().front();
  const TChannelTree& tree = channels_.tree();
  const int count = tree.NodeCount();
  // The list's nodes are scanned in order, so the first category holding the channel wins.
  for (int i = 0; i < count; ++i) {
    const TreeNode node = tree.NodeAt(i);
    if (node.IsChannel() && IsSameChannel(channels_.ChannelAt(node), last)) return node;
  }
  // A favourite plays from where it was stored, in the list or not; favourites are shown first.
  const int favourite = favourites_.IndexOf(last);
  // Row 0 is the favourites: Show pins them first whenever they hold any, and IndexOf just found
  // the channel in them.
  return favourite < 0 ? TreeNode() : TreeNode::PinnedChannel(0, favourite);
}

void TWatchListsController::Show() {
  TChannelTree& tree = channels_.tree();
  // The pinned handles end with the change: a pinned selection is found again by its names.
  const TreeNode selected = tree.Selected();
  std::string selected_category;
  std::optional<TListChannel> selected_channel;
  if (selected.IsPinned()) {
    selected_category = tree.NodeText(selected.CategoryNode());
    if (selected.IsChannel()) selected_channel = channels_.ChannelAt(selected);
  }
  std::vector<std::pair<std::string, const TWatchList*>> shown;
  // Converted to GBK because the tree holds its texts that way.
  if (!favourites_.Empty()) shown.emplace_back(Utf8ToGbk(FavouritesCategory()), &favourites_);
  if (!recent_.Empty()) shown.emplace_back(Utf8ToGbk(RecentCategory()), &recent_);
  std::vector<TListCategory> pinned;
  for (const auto& [name, list] : shown) pinned.push_back({name, list->Items()});
  tree.SetPinned(pinned);
  for (size_t row = 0; row < shown.size(); ++row) {
    // Matched by name because rows shift: with the favourites emptied, the recently watched move
    // from row 1 to row 0.
    if (shown[row].first != selected_category) continue;
    const int index = selected_channel ? shown[row].second->IndexOf(*selected_channel) : -1;
    if (index >= 0) {
      tree.Select(TreeNode::PinnedChannel(static_cast<int>(row), index));
    } else if (!selected_channel) {
      tree.Select(TreeNode::PinnedCategory(static_cast<int>(row)));
    }
  }
}

}  // namespace qelvu
