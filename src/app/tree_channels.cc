/*
 * Reads the tree through `TTreePort` on every call, so answers follow the tree's current contents.
 * Node text and data are held as GBK and converted to UTF-8 for names, categories, addresses and
 * lookups. `LinesFor` and `ChannelAt` together give `TagsOf` its first line's options.
 */
#include "app/tree_channels.h"

#include "channels/channel_lines.h"
#include "channels/gbk.h"

namespace qelvu {

bool TTreeChannels::IsPlayable(TreeNode node) const {
  // A channel without data has nothing to play from.
  return node.IsChannel() && tree().NodeData(node) != nullptr;
}

TListChannel TTreeChannels::ChannelAt(TreeNode channel) const {
  const TChannelTree& tree = this->tree();
  const std::string* options = tree.NodeOptions(channel);
  // Dereferences the node's data, so the node must have a target; missing options become an empty
  // string.
  return {tree.NodeText(channel), *tree.NodeData(channel), options ? *options : std::string()};
}

std::string TTreeChannels::AddressOf(TreeNode channel) const {
  const TChannelTree& tree = this->tree();
  const std::string target = GbkToUtf8(*tree.NodeData(channel));
  const std::string* options = tree.NodeOptions(channel);
  // Without options the data is a page address relative to `directory_url_` and is joined to it;
  // with options it is the stream address itself.
  return options == nullptr || options->empty() ? directory_url_ + target : target;
}

std::vector<TreeNode> TTreeChannels::LinesFor(TreeNode channel) const {
  const TChannelTree& tree = this->tree();
  // An unpinned node takes its lines from the tree; a pinned one is matched through the list's
  // channel and falls back to itself alone.
  if (!channel.IsPinned()) return LinesOf(tree, channel);
  std::vector<TreeNode> lines = qelvu::LinesFor(tree, ChannelAt(channel));
  if (lines.empty()) lines.push_back(channel);
  return lines;
}

TChannelTags TTreeChannels::TagsOf(TreeNode channel) const {
  if (!IsPlayable(channel)) return {};
  const TListChannel line = ChannelAt(LinesFor(channel).front());
  // Empty options give no tags.
  return line.options.empty() ? TChannelTags() : DecodeChannelOptions(line.options).tags;
}

std::string TTreeChannels::CategoryOf(TreeNode node) const {
  const TChannelTree& tree = this->tree();
  return GbkToUtf8(tree.NodeText(tree.NodeParent(node)));
}

std::string TTreeChannels::NameOf(TreeNode channel) const {
  return GbkToUtf8(tree().NodeText(channel));
}

TreeNode TTreeChannels::ByAddress(const std::string& address, const std::string& name) const {
  const TChannelTree& tree = this->tree();
  TreeNode found;
  for (int i = 0; i < tree.NodeCount(); ++i) {
    const TreeNode node = tree.NodeAt(i);
    if (!node.IsChannel() || AddressOf(node) != address) continue;
    // An address match that also has the wanted name returns at once; otherwise the first address
    // match in node order is kept, and an empty `TreeNode` means none matched.
    if (GbkToUtf8(tree.NodeText(node)) == name) return node;
    if (!found) found = node;
  }
  return found;
}

}  // namespace qelvu
