// `TChannelTree` as the item model of the real window's tree view.
//
// Lists run to hundreds of thousands of channels, of which only a screenful is ever on show, so
// the nodes are plain records in two levels (categories, and channels under them) holding their
// GBK bytes; the view's text is decoded only when it asks for it. A filter is a second shape of
// the same model: the rows it shows map onto the records, so that showing a few matches out of
// a large list never touches the others. A channel with several lines (see channel_lines.h) is
// one row, its first line's, named with the count ("CCTV-1综合 · 3"): the other lines stay
// nodes of the tree, but no row of the view. Window thread only.
#pragma once

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QImage>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channels/channel_lines.h"
#include "channels/channel_tree.h"
#include "channels/source_list.h"
#include "check/line_check.h"

class QTreeView;

namespace qelvu {

class TQtChannelTree : public QAbstractItemModel, public TChannelTree {
  Q_DECLARE_TR_FUNCTIONS(TQtChannelTree)

 public:
  // Becomes `view`'s model, owned by the view.
  explicit TQtChannelTree(QTreeView* view);
  ~TQtChannelTree() override;

  // TChannelTree
  int NodeCount() const override;
  TreeNode NodeAt(int index) const override;
  std::string NodeText(TreeNode node) const override;
  const std::string* NodeData(TreeNode node) const override;
  const std::string* NodeOptions(TreeNode node) const override;
  TreeNode NodeParent(TreeNode node) const override;
  int FirstLine(TreeNode channel) const override;
  TreeNode AddCategory(std::string_view text) override;
  TreeNode AddChannel(TreeNode category, std::string_view text, std::string_view suffix,
                      std::string_view options = {}) override;
  void Clear() override;
  int CategoryCount() const override;
  int ChannelCount(TreeNode category) const override;
  TreeNode InsertCategory(int row, std::string_view text) override;
  void RemoveCategory(int row) override;
  void InsertChannels(TreeNode category, int row, const TListChannel* channels,
                      size_t count) override;
  void RemoveChannels(TreeNode category, int row, int count) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void Expand(TreeNode node) override;
  bool IsExpanded(TreeNode category) const override;
  void Select(TreeNode node) override;
  TreeNode Selected() const override;
  void SetFocus() override;
  TreeNode TopNode() const override;
  void ScrollToTop(TreeNode node) override;
  void ShowOnly(const std::vector<TreeNode>& channels) override;
  void ShowAll() override;
  bool Filtered() const override { return filtered_; }
  void SetPinned(const std::vector<TListCategory>& categories) override;
  int PinnedCount() const override;

  // Greys the channels none of whose lines worked at their last check in `results`, with the
  // reason in their tooltip, and shows no row for them with `hide_failed`.
  void ShowCheckResults(std::shared_ptr<const TCheckResults> results, bool hide_failed);

  // The node a view index stands for; nullptr for an invalid index.
  TreeNode NodeOf(const QModelIndex& index) const;

  // What a row shows beyond its name (the programme guide's title on now, for kGuideNoteRole,
  // and its tooltip), asked for as the view draws the row; unset, nothing.
  std::function<std::pair<std::string, std::string>(TreeNode node)> RowNote;
  // The notes changed: every row is drawn again, nothing else changes.
  void NotesChanged();
  // The picture before a channel's name (its logo), asked for as the view draws the row; unset,
  // none.
  std::function<QImage(TreeNode node)> RowImage;
  // The number before a channel's name ("001"; empty: none), asked for as the view draws the
  // row; unset, none.
  std::function<std::string(TreeNode node)> RowLabel;
  // Whether a category of the list stays closed (locked): it never expands, a search shows none
  // of its channels, and its row says so. Unset, none is.
  std::function<bool(TreeNode category)> CategoryClosed;
  // What CategoryClosed answers changed: closed categories fold up, every row is drawn again.
  void LocksChanged();
  bool IsClosed(TreeNode category) const;

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // A channel's options field, one copy shared by the channels next to each other that have the
  // same: a playlist's channels nearly all do, and a copy each would be most of the time and
  // memory a channel takes. Where the channels' tags differ each has its own, let go of with it.
  using TOptions = std::shared_ptr<const std::string>;
  struct Channel {
    std::string text;
    std::string suffix;
    TOptions options;
    // Its LineKeyId; the row of the channel's first line (its own row for a first line), and
    // for a first line how many lines the channel has.
    uint64_t key = 0;
    int first = 0;
    int lines = 1;
    // For a first line: none of the channel's lines worked at their last check.
    bool failed = false;
  };
  struct Category {
    // The row among the list's categories, or among the pinned ones.
    int row;
    std::string text;
    // A deque keeps every channel where it is as others are appended.
    std::deque<Channel> channels;
    bool pinned = false;
    // While filtered: the model's row of the category (-1: hidden) and its shown channels' rows;
    // for a pinned category, whether it was expanded when the filter hid it.
    int shown_row = -1;
    std::vector<int> shown;
    bool expanded = false;
    // A list category's rows when not filtered: its channels' first lines, ascending.
    std::vector<int> firsts;
    TLineGrouper grouper;
  };

  // The records a handle names; out_of_range for a handle that names none.
  Category& CategoryOf(TreeNode node) const;
  // As CategoryOf, and invalid_argument for a pinned handle.
  Category& ListCategoryOf(TreeNode node) const;
  static TreeNode CategoryNodeOf(const Category& category);
  const Channel& ChannelOf(TreeNode node) const;
  // The pinned categories come first among the model's top rows, unless filtered away. The row
  // of a category's node in the model (-1: hidden), and the record behind a row of the model.
  int ModelRow(const Category& category) const;
  Category& CategoryAtModelRow(int row) const;
  int ChannelAtModelRow(const Category& category, int row) const;
  const std::string& TextFor(const QModelIndex& index) const;
  void SetPinnedChannels(Category& category, const std::vector<TListChannel>& channels);
  // The copy of `options` a channel keeps.
  TOptions SharedOptions(std::string_view options);
  static TOptions PinnedOptions(std::string_view options);
  // The channel's LineKeyId.
  uint64_t LineKeyOf(const TListChannel& channel);
  QModelIndex IndexOf(TreeNode node) const;
  // Groups channels appended from `from` on into the lines of the channels before them;
  // returns how many new rows they make and widens [changed_low, changed_high] to the rows of
  // earlier channels that gained a line.
  int GroupAppended(Category& category, size_t from, int& changed_low, int& changed_high);
  // Groups the lines of a category whose channels were inserted or removed in the middle anew,
  // and brings its rows from the first lines they showed to the new ones with as few row
  // removals and inserts as it can.
  void Regroup(Category& category);
  // The rows a list category shows when not filtered: its first lines, less the failed ones
  // while they are hidden.
  std::vector<int> Firsts(const Category& category) const;
  // The model row of the channel at `row` of a list category (its first line's row); -1 when
  // not shown.
  int ChannelModelRow(const Category& category, int row) const;
  // Renumbers the categories from `first` on, after an insert or a removal.
  void Renumber(size_t first);
  // The pre-order index of each category's own node, kept while nodes are only appended at the
  // end and rebuilt on demand otherwise.
  const std::vector<int>& CategoryStarts() const;

  QTreeView* view_;
  // Each record stays where it is, since the model's indexes point at them.
  std::vector<std::unique_ptr<Category>> categories_;
  std::vector<std::unique_ptr<Category>> pinned_;
  // The last channel's options, which the next channel shares when it has the same.
  TOptions last_options_;
  // The LineKeyId of each playlist channel's name the tree has taken in, by the name's hash,
  // kept across Clear and refreshes; emptied when it reaches kLineKeysKept names. A list's names
  // are looked up by the hundred thousand, and mostly in the order they were first met (a
  // refresh brings the same list again): the name after the last one found is tried first, a
  // step through memory rather than a reach into a table.
  class TNameKeys {
   public:
    // The key kept for `name`, or 0.
    uint64_t Find(uint64_t name);
    void Add(uint64_t name, uint64_t key);

   private:
    // The names and their keys as they were added; the next one to try.
    std::vector<std::pair<uint64_t, uint64_t>> order_;
    size_t next_ = 0;
    // Where each name is in order_: power-of-two sized, at most half full, a name of 0 marking a
    // free slot.
    std::vector<std::pair<uint64_t, size_t>> slots_;
  };
  static constexpr size_t kLineKeysKept = 1 << 19;
  TNameKeys line_keys_;
  bool filtered_ = false;
  std::shared_ptr<const TCheckResults> results_;
  bool hide_failed_ = false;
  // Whether the last results greyed any channel.
  bool any_failed_ = false;
  std::vector<Category*> shown_categories_;
  int node_count_ = 0;
  int update_depth_ = 0;
  mutable std::vector<int> category_starts_;
  mutable bool category_starts_valid_ = true;
};

}  // namespace qelvu
