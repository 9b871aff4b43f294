/*
 * Groups a category's rows into channels with several lines. LineKey turns a playlist row's GBK
 * name into a normalised UTF-8 key, and LineKeyId hashes that key, keeping 0 for rows that share
 * with none. TLineGrouper maps each key to the first row that had it. LinesOf gathers the rows
 * that report the same first line through the tree's FirstLine. LinesFor finds a watch-list
 * channel by its target first, then by key.
 */
#include "channels/channel_lines.h"

#include <functional>

#include "channels/channel_names.h"
#include "channels/gbk.h"

namespace qelvu {

std::string LineKey(std::string_view name, std::string_view options) {
  // Options that are not a playlist's give an empty key, so a directory row never groups with
  // another.
  if (!IsPlaylistOptions(options)) return {};
  return NormalizeChannelName(GbkToUtf8(std::string(name)));
}

uint64_t LineKeyId(std::string_view name, std::string_view options) {
  const std::string key = LineKey(name, options);
  if (key.empty()) return 0;
  const uint64_t id = std::hash<std::string>{}(key);
  // A hash of 0 is moved to 1, so 0 keeps meaning "shares with none".
  return id == 0 ? 1 : id;
}

int TLineGrouper::Add(uint64_t key, int row) {
  // A keyless row is its own first line and is not recorded, so it never groups with a later row.
  if (key == 0) return row;
  // try_emplace keeps the first row, so for rows 3 and 7 with one key, Add(k, 3) and Add(k, 7)
  // both give 3.
  return first_.try_emplace(key, row).first->second;
}

std::vector<TreeNode> LinesOf(const TChannelTree& tree, TreeNode node) {
  if (!node.IsChannel() || node.IsPinned()) return {node};
  const TreeNode category = node.CategoryNode();
  const int first = tree.FirstLine(node);
  std::vector<TreeNode> lines;
  const int count = tree.ChannelCount(category);
  // Scans from the first line to the category's end, keeping each row whose FirstLine is that same
  // row.
  for (int row = first; row < count; ++row) {
    const TreeNode line = TreeNode::Channel(node.CategoryRow(), row);
    if (tree.FirstLine(line) == first) lines.push_back(line);
  }
  return lines;
}

std::vector<TreeNode> LinesFor(const TChannelTree& tree, const TListChannel& channel) {
  const uint64_t key = LineKeyId(channel.name, channel.options);
  TreeNode named;
  const int categories = tree.CategoryCount();
  for (int c = 0; c < categories; ++c) {
    const int count = tree.ChannelCount(TreeNode::Category(c));
    for (int row = 0; row < count; ++row) {
      const TreeNode node = TreeNode::Channel(c, row);
      // An exact target match returns at once, even after a name match was found earlier.
      if (*tree.NodeData(node) == channel.target) return LinesOf(tree, node);
      // Only a row that is its own first line is checked by name, and only the first such match is
      // kept.
      if (!named && key != 0 && tree.FirstLine(node) == row) {
        const std::string* options = tree.NodeOptions(node);
        if (LineKeyId(tree.NodeText(node), options ? *options : "") == key) named = node;
      }
    }
  }
  return named ? LinesOf(tree, named) : std::vector<TreeNode>();
}

}  // namespace qelvu
