// The node collection of the channel tree `tv1`: categories at the root, channels below them.
//
// A channel node owns its URL suffix (a GBK byte string, possibly empty); a category node has no
// data. Nodes are addressed by their place (`TreeNode`) and by their index in depth-first
// pre-order. Above the list the tree may show a few pinned categories of the user's own (the
// favourites, the recently watched), which are no part of the list: see SetPinned. Implemented
// by the real window's tree and by test fakes; window thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qelvu {

struct TListCategory;
struct TListChannel;

// A node's place in the tree: its category's row and, for a channel, its row in the category,
// counted over every node whether shown or not. Valid while nodes are only appended (an insert
// or a removal moves the places after it; Clear ends every handle); a pinned node's handle is
// valid until the next SetPinned. The default handle, equal to nullptr, means "no node".
class TreeNode {
 public:
  constexpr TreeNode() = default;
  constexpr TreeNode(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): "no node"
  static constexpr TreeNode Category(int row) { return TreeNode(row, -1); }
  static constexpr TreeNode Channel(int category_row, int row) {
    return TreeNode(category_row, row);
  }
  static constexpr TreeNode PinnedCategory(int row) { return TreeNode(row, -1, true); }
  static constexpr TreeNode PinnedChannel(int category_row, int row) {
    return TreeNode(category_row, row, true);
  }

  constexpr explicit operator bool() const { return category_ >= 0; }
  constexpr bool IsChannel() const { return channel_ >= 0; }
  // A node of the pinned categories; its rows count among those alone.
  constexpr bool IsPinned() const { return pinned_; }
  constexpr int CategoryRow() const { return category_; }
  // The channel's row in its category (-1 for a category node).
  constexpr int ChannelRow() const { return channel_; }
  // The category a channel belongs to; a category is its own.
  constexpr TreeNode CategoryNode() const { return TreeNode(category_, -1, pinned_); }

  friend constexpr bool operator==(TreeNode, TreeNode) = default;

 private:
  constexpr TreeNode(int category, int channel, bool pinned = false)
      : category_(category), channel_(channel), pinned_(pinned) {}

  int category_ = -1;
  int channel_ = -1;
  bool pinned_ = false;
};

class TChannelTree {
 public:
  virtual ~TChannelTree() = default;

  virtual int NodeCount() const = 0;
  // The node at `index` in depth-first pre-order (0 is the first category).
  virtual TreeNode NodeAt(int index) const = 0;
  virtual std::string NodeText(TreeNode node) const = 0;
  // The channel's URL suffix (a playlist channel's absolute URL), or nullptr for a category.
  virtual const std::string* NodeData(TreeNode node) const = 0;
  // A playlist channel's options (the cache line's fourth field; empty for a directory
  // channel), or nullptr for a category node.
  virtual const std::string* NodeOptions(TreeNode node) const = 0;
  virtual TreeNode NodeParent(TreeNode node) const = 0;
  // The row of the first line of the channel the list channel `channel` is a line of (see
  // channel_lines.h): its own row for a channel of one line.
  virtual int FirstLine(TreeNode channel) const = 0;

  // Appends a category node at the root level.
  virtual TreeNode AddCategory(std::string_view text) = 0;
  // Appends a channel node owning copies of `suffix` and `options` as the last child of
  // `category`.
  virtual TreeNode AddChannel(TreeNode category, std::string_view text, std::string_view suffix,
                              std::string_view options = {}) = 0;
  // Removes every node, releasing every suffix.
  virtual void Clear() = 0;

  virtual int CategoryCount() const = 0;
  virtual int ChannelCount(TreeNode category) const = 0;
  // Inserts an empty category node at root row `row` (0 to CategoryCount()).
  virtual TreeNode InsertCategory(int row, std::string_view text) = 0;
  // Removes the category node at `row` with its channels.
  virtual void RemoveCategory(int row) = 0;
  // Inserts channel nodes for channels[0, count) as rows `row`... of `category`.
  virtual void InsertChannels(TreeNode category, int row, const TListChannel* channels,
                              size_t count) = 0;
  // Removes `count` channel nodes of `category` from row `row` on.
  virtual void RemoveChannels(TreeNode category, int row, int count) = 0;

  // Suspend and resume redrawing around a bulk change.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;

  virtual void Expand(TreeNode node) = 0;
  virtual bool IsExpanded(TreeNode category) const = 0;
  // A node not shown (see ShowOnly) clears the selection.
  virtual void Select(TreeNode node) = 0;
  virtual TreeNode Selected() const = 0;
  virtual void SetFocus() = 0;
  // The node in the first row in view, or nullptr when the tree shows none; and scrolling so
  // that `node` is in that row, as far as the tree's length allows.
  virtual TreeNode TopNode() const = 0;
  virtual void ScrollToTop(TreeNode node) = 0;

  // Shows only `channels` (ascending pre-order) with their categories, every one expanded, and
  // no selection, and no pinned category; ShowAll shows every node again, none of the list
  // expanded or selected, and the pinned categories as they were. Structural changes (inserts,
  // removals, Clear) show every node first.
  virtual void ShowOnly(const std::vector<TreeNode>& channels) = 0;
  virtual void ShowAll() = 0;
  virtual bool Filtered() const = 0;

  // Shows `categories` above the list, in order, in place of the pinned ones shown so far. They
  // stay out of the node collection: NodeCount, NodeAt, CategoryCount, the inserts, the removals
  // and Clear see the list alone, so nothing saved, refreshed or searched from the tree holds
  // them. A category that stays (by name) keeps its expansion; while filtered they change unseen.
  // Their nodes are pinned handles, which the node queries, Expand, Select and Selected take and
  // give as for any other node.
  virtual void SetPinned(const std::vector<TListCategory>& categories) = 0;
  virtual int PinnedCount() const = 0;
};

// Releases every channel node's suffix and removes all nodes.
inline void ClearChannelTree(TChannelTree& tree) { tree.Clear(); }

}  // namespace qelvu
