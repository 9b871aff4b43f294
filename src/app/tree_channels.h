// `TTreeChannels`: what a node of the channel tree stands for - the channel as the watch lists
// keep it, the address it plays from, its lines and its catch-up attributes. Every feature of
// the window's logic reads the tree through it. Window thread only.
#pragma once

#include <string>
#include <vector>

#include "app/main_view.h"
#include "channels/channel_sources.h"
#include "channels/playlist.h"
#include "channels/watch_lists.h"

namespace qelvu {

class TTreeChannels {
 public:
  // `directory_url` is what a directory channel's relative page address is joined to.
  TTreeChannels(TTreePort& tree, std::string directory_url)
      : tree_(tree), directory_url_(std::move(directory_url)) {}

  TChannelTree& tree() { return tree_.tv1(); }
  const TChannelTree& tree() const { return tree_.tv1(); }

  // A channel node that plays: of the list or pinned, with a target.
  bool IsPlayable(TreeNode node) const;
  // The channel as the watch lists keep it.
  TListChannel ChannelAt(TreeNode channel) const;
  // Where the channel plays from: its page's address, or a playlist channel's stream (UTF-8).
  std::string AddressOf(TreeNode channel) const;
  // The lines of the channel `channel` stands for: its own in the list, or for a pinned one
  // those of the list's channel it keeps (itself alone when the list has none).
  std::vector<TreeNode> LinesFor(TreeNode channel) const;
  // The catch-up attributes of the channel (its first line's); none for a directory channel.
  TChannelTags TagsOf(TreeNode channel) const;
  // The name of the category the node is in (UTF-8).
  std::string CategoryOf(TreeNode node) const;
  // The channel's name as the tree shows it (UTF-8).
  std::string NameOf(TreeNode channel) const;
  // The channel of the tree (the list's first, else a pinned one) that plays from `address`
  // (UTF-8), preferring one named `name` (UTF-8); nullptr for none.
  TreeNode ByAddress(const std::string& address, const std::string& name) const;

 private:
  TTreePort& tree_;
  const std::string directory_url_;
};

}  // namespace qelvu
