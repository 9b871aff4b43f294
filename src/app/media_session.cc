/*
 * Remembers the channel last played by its node texts and target rather than by its position, and
 * walks from it for next and previous. Played records the names, the target and whether the choice
 * came from the list, the favourites or the recently watched category, and counts each play. Step
 * then looks, in order, among the search matches, the favourites and the tree's own category,
 * recognising the playing node through IsPlaying and wrapping the index with Wrapped.
 */
#include "app/media_session.h"

#include <utility>

#include "channels/source_list.h"

namespace qelvu {
namespace {

// `index` moved by `step` within `count` places, round and round.
int Wrapped(int index, int step, int count) { return ((index + step) % count + count) % count; }

}  // namespace

void TMediaSession::Played(const TChannelTree& tree, TreeNode channel, TNowPlaying now,
                           const std::string& favourites_category) {
  // A pinned node whose parent's text equals `favourites_category` counts as Favourites and any
  // other pinned node as Recent; the play count is read from the old `now_` before it is replaced.
  category_text_ = tree.NodeText(tree.NodeParent(channel));
  channel_text_ = tree.NodeText(channel);
  target_ = *tree.NodeData(channel);
  from_ = !channel.IsPinned()                     ? TFrom::List
          : category_text_ == favourites_category ? TFrom::Favourites
                                                  : TFrom::Recent;
  now.play = now_ ? now_->play + 1 : 1;
  now_ = std::move(now);
}

bool TMediaSession::IsPlaying(const TChannelTree& tree, TreeNode node) const {
  // Compares texts and data, not rows, so the channel is still found after the tree reorders or
  // reloads.
  return node.IsChannel() && tree.NodeText(node) == channel_text_ &&
         *tree.NodeData(node) == target_;
}

TreeNode TMediaSession::InList(const TChannelTree& tree) const {
  // One played from the recently watched steps through its category of the list: that pinned
  // list reorders itself with every play.
  const bool any_category = from_ == TFrom::Recent;
  const int count = tree.NodeCount();
  for (int i = 0; i < count; ++i) {
    const TreeNode node = tree.NodeAt(i);
    if (IsPlaying(tree, node) &&
        (any_category || tree.NodeText(tree.NodeParent(node)) == category_text_)) {
      return node;
    }
  }
  return nullptr;
}

TreeNode TMediaSession::Step(const TChannelTree& tree, const std::vector<TreeNode>& matches,
                             const std::vector<TListChannel>& favourites, int step) const {
  if (!now_) return nullptr;
  const int match_count = static_cast<int>(matches.size());
  if (match_count > 0) {
    for (int i = 0; i < match_count; ++i) {
      if (IsPlaying(tree, matches[static_cast<size_t>(i)])) {
        // Example: three matches, the first playing, step -1: ((0 - 1) % 3 + 3) % 3 = 2, the last
        // match.
        return matches[static_cast<size_t>(Wrapped(i, step, match_count))];
      }
    }
    // Playing something the search does not show: its first or last match.
    return step < 0 ? matches.back() : matches.front();
  }
  if (from_ == TFrom::Favourites) {
    const int count = static_cast<int>(favourites.size());
    for (int i = 0; i < count; ++i) {
      const TListChannel& favourite = favourites[static_cast<size_t>(i)];
      if (favourite.name == channel_text_ && favourite.target == target_) {
        // An empty favourites list skips the loop and returns nullptr, so Wrapped never gets a
        // count of zero here.
        return TreeNode::PinnedChannel(0, Wrapped(i, step, count));
      }
    }
    return nullptr;
  }
  const TreeNode node = InList(tree);
  if (!node) return nullptr;
  const TreeNode category = tree.NodeParent(node);
  return TreeNode::Channel(category.CategoryRow(),
                           Wrapped(node.ChannelRow(), step, tree.ChannelCount(category)));
}

}  // namespace qelvu
