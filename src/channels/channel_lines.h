// Channels with several lines: rows of one category whose names are equal after
// NormalizeChannelName are one channel, and each row is one of its lines, in list order.
//
// Only playlist channels share a channel this way; a directory site's channel is always a
// channel of its own, as its tree has always shown it. The list and its cache keep every line
// as a row of its own: lines are a way of showing and playing the list, not a change of it.
// Pure apart from the index's tree reads; any thread, one at a time per object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "channels/channel_tree.h"
#include "channels/source_list.h"

namespace qelvu {

// What rows of one channel share: the normalised UTF-8 name of a playlist channel (`name` in
// GB18030, `options` its cache field); empty for a directory channel, which shares with none.
std::string LineKey(std::string_view name, std::string_view options);

// LineKey as a number, so that many rows group cheaply: 0 for a channel that shares with none.
uint64_t LineKeyId(std::string_view name, std::string_view options);

// Groups one category's rows as they come, in list order.
class TLineGrouper {
 public:
  // The row of the first line of the channel the row `row` (whose LineKeyId is `key`) belongs
  // to: an earlier row with the same key, or `row` itself.
  int Add(uint64_t key, int row);
  int Add(std::string_view name, std::string_view options, int row) {
    return Add(LineKeyId(name, options), row);
  }

 private:
  std::unordered_map<uint64_t, int> first_;
};

// The lines of the channel `node` (a channel node of the list) is a line of, in list order, as
// the tree groups them; `node` alone for a pinned node.
std::vector<TreeNode> LinesOf(const TChannelTree& tree, TreeNode node);

// The lines in the list of the channel a watch list keeps as `channel`: those of the channel
// that has its address as a line, else of the first whose name is its name after
// normalisation; empty when the list has neither.
std::vector<TreeNode> LinesFor(const TChannelTree& tree, const TListChannel& channel);

}  // namespace qelvu
