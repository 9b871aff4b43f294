#include "channels/channel_lines.h"

#include "channels/channel_names.h"
#include "channels/gbk.h"

namespace qelvu {

std::string LineKey(std::string_view name, std::string_view options) {
  if (!IsPlaylistOptions(options)) return {};
  return NormalizeChannelName(GbkToUtf8(std::string(name)));
}

int TLineGrouper::Add(std::string_view name, std::string_view options, int row) {
  std::string key = LineKey(name, options);
  if (key.empty()) return row;
  return first_.try_emplace(std::move(key), row).first->second;
}

TLineIndex TLineIndex::Build(const TChannelTree& tree) {
  TLineIndex index;
  const int categories = tree.CategoryCount();
  index.first_.resize(static_cast<size_t>(categories));
  for (int c = 0; c < categories; ++c) {
    const TreeNode category = TreeNode::Category(c);
    const int count = tree.ChannelCount(category);
    std::vector<int>& first = index.first_[static_cast<size_t>(c)];
    first.reserve(static_cast<size_t>(count));
    TLineGrouper grouper;
    for (int row = 0; row < count; ++row) {
      const TreeNode channel = TreeNode::Channel(c, row);
      const std::string* options = tree.NodeOptions(channel);
      first.push_back(grouper.Add(tree.NodeText(channel), options ? *options : "", row));
    }
  }
  return index;
}

std::vector<TreeNode> TLineIndex::LinesOf(TreeNode node) const {
  if (!node.IsChannel() || node.IsPinned() ||
      static_cast<size_t>(node.CategoryRow()) >= first_.size()) {
    return {node};
  }
  const std::vector<int>& first = first_[static_cast<size_t>(node.CategoryRow())];
  if (static_cast<size_t>(node.ChannelRow()) >= first.size()) return {node};
  const int head = first[static_cast<size_t>(node.ChannelRow())];
  std::vector<TreeNode> lines;
  for (size_t row = static_cast<size_t>(head); row < first.size(); ++row) {
    if (first[row] == head)
      lines.push_back(TreeNode::Channel(node.CategoryRow(), static_cast<int>(row)));
  }
  return lines;
}

bool TLineIndex::IsFirstLine(TreeNode node) const {
  if (!node.IsChannel() || node.IsPinned() ||
      static_cast<size_t>(node.CategoryRow()) >= first_.size()) {
    return true;
  }
  const std::vector<int>& first = first_[static_cast<size_t>(node.CategoryRow())];
  const auto row = static_cast<size_t>(node.ChannelRow());
  return row >= first.size() || first[row] == node.ChannelRow();
}

std::vector<TreeNode> TLineIndex::LinesFor(const TChannelTree& tree,
                                           const TListChannel& channel) const {
  const std::string key = LineKey(channel.name, channel.options);
  TreeNode named;
  for (size_t c = 0; c < first_.size(); ++c) {
    const std::vector<int>& first = first_[c];
    for (size_t row = 0; row < first.size(); ++row) {
      const TreeNode node = TreeNode::Channel(static_cast<int>(c), static_cast<int>(row));
      if (*tree.NodeData(node) == channel.target) return LinesOf(node);
      if (!named && !key.empty() && first[row] == static_cast<int>(row)) {
        const std::string* options = tree.NodeOptions(node);
        if (LineKey(tree.NodeText(node), options ? *options : "") == key) named = node;
      }
    }
  }
  return named ? LinesOf(named) : std::vector<TreeNode>();
}

}  // namespace qelvu
