/*
 * Presents the channel list to a tree view as a Qt item model, with the pinned categories above
 * the list's categories. Each list row stands for every line that shares a line key: TLineGrouper
 * groups them, and the row belongs to the group's first line. A category's `firsts` holds the
 * channel indexes shown as rows, and rows whose lines all failed their check are greyed or hidden.
 * Under a search (`filtered_`), `shown` and `shown_categories_` take over and the pinned
 * categories drop out. A category's model index carries a null pointer and a channel's carries its
 * Category record. Each edit calls ShowAll first and then announces its row changes to the view
 * around the change.
 */
#include "app/qt_channel_tree.h"

#include <QColor>
#include <QTreeView>
#include <algorithm>
#include <stdexcept>

#include "app/failure_text.h"
#include "app/guide_rows.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "widgets/plain_text.h"

namespace qelvu {

// The view becomes the model's QObject parent, so the model is deleted with the view.
TQtChannelTree::TQtChannelTree(QTreeView* view) : QAbstractItemModel(view), view_(view) {
  view_->setModel(this);
}

TQtChannelTree::~TQtChannelTree() = default;

// Rebuilt only when an edit has marked the cache stale. Each category takes one flat index for
// itself and one for each of its channels, counting every line rather than grouped rows:
// categories of 3 and 2 channels give starts {0, 4}.
const std::vector<int>& TQtChannelTree::CategoryStarts() const {
  if (!category_starts_valid_) {
    category_starts_.clear();
    int start = 0;
    for (const auto& category : categories_) {
      category_starts_.push_back(start);
      start += 1 + static_cast<int>(category->channels.size());
    }
    category_starts_valid_ = true;
  }
  return category_starts_;
}

int TQtChannelTree::NodeCount() const { return node_count_; }

// The start just below the first start greater than `index` belongs to the category that holds it.
// With starts {0, 4}, index 5 finds category 1 at offset 1, which is Channel(1, 0), and index 4
// gives offset 0, which is category 1 itself. Only list categories are counted, never pinned ones.
TreeNode TQtChannelTree::NodeAt(int index) const {
  if (index < 0 || index >= node_count_) return nullptr;
  const std::vector<int>& starts = CategoryStarts();
  const auto found = std::upper_bound(starts.begin(), starts.end(), index) - 1;
  const int category = static_cast<int>(found - starts.begin());
  const int offset = index - *found;
  if (offset == 0) return TreeNode::Category(category);
  return TreeNode::Channel(category, offset - 1);
}

// The node's row is read with at(), so a row past the end throws out_of_range instead of reading
// past the records.
TQtChannelTree::Category& TQtChannelTree::CategoryOf(TreeNode node) const {
  const auto row = static_cast<size_t>(node.CategoryRow());
  return node.IsPinned() ? *pinned_.at(row) : *categories_.at(row);
}

TQtChannelTree::Category& TQtChannelTree::ListCategoryOf(TreeNode node) const {
  if (node.IsPinned()) throw std::invalid_argument("A pinned category is no part of the list.");
  return CategoryOf(node);
}

const TQtChannelTree::Channel& TQtChannelTree::ChannelOf(TreeNode node) const {
  return CategoryOf(node).channels.at(static_cast<size_t>(node.ChannelRow()));
}

// A category's row at the top level. Unfiltered, the pinned categories come first and list
// categories follow after PinnedCount. Filtered, a pinned category has no row, and a list category
// has its shown_row, which is -1 when none of its channels matched.
int TQtChannelTree::ModelRow(const Category& category) const {
  if (filtered_) return category.pinned ? -1 : category.shown_row;
  return category.pinned ? category.row : PinnedCount() + category.row;
}

// The inverse of ModelRow. It does no bounds check, so callers pass rows that rowCount allows.
TQtChannelTree::Category& TQtChannelTree::CategoryAtModelRow(int row) const {
  if (filtered_) return *shown_categories_[static_cast<size_t>(row)];
  if (row < PinnedCount()) return *pinned_[static_cast<size_t>(row)];
  return *categories_[static_cast<size_t>(row - PinnedCount())];
}

// Turns a channel's model row into its channel index: directly for pinned categories, otherwise
// through `shown` or `firsts`, which hold first-line indexes.
int TQtChannelTree::ChannelAtModelRow(const Category& category, int row) const {
  if (category.pinned) return row;
  return (filtered_ ? category.shown : category.firsts)[static_cast<size_t>(row)];
}

int TQtChannelTree::FirstLine(TreeNode channel) const {
  if (channel.IsPinned()) return channel.ChannelRow();
  return ChannelOf(channel).first;
}

// Every line of a group shares its first line's row, found by binary search in the sorted row
// vector. With firsts {0, 2, 5}, a channel whose first is 2 is on row 1. The result is -1 when the
// first line is hidden as failed or is outside the search.
int TQtChannelTree::ChannelModelRow(const Category& category, int row) const {
  const int first = category.channels[static_cast<size_t>(row)].first;
  const std::vector<int>& rows = filtered_ ? category.shown : category.firsts;
  const auto found = std::lower_bound(rows.begin(), rows.end(), first);
  if (found == rows.end() || *found != first) return -1;
  return static_cast<int>(found - rows.begin());
}

// Groups channels from `from` onward and expects the grouper to already hold those before `from`.
// A channel the grouper places as its own first is a new row with one line. Any other has no row
// and adds a line to its first. Earlier rows that gain a line widen changed_low..changed_high:
// from 3, if channel 3 joins channel 1, then channel 1 goes from 1 line to 2 and both bounds
// become 1. Returns the number of new rows.
int TQtChannelTree::GroupAppended(Category& category, size_t from, int& changed_low,
                                  int& changed_high) {
  int added = 0;
  for (size_t i = from; i < category.channels.size(); ++i) {
    Channel& channel = category.channels[i];
    channel.first = category.grouper.Add(channel.key, static_cast<int>(i));
    channel.lines = 1;
    if (channel.first == static_cast<int>(i)) {
      ++added;
      continue;
    }
    channel.lines = 0;
    ++category.channels[static_cast<size_t>(channel.first)].lines;
    if (channel.first < static_cast<int>(from)) {
      changed_low = std::min(changed_low, channel.first);
      changed_high = std::max(changed_high, channel.first);
    }
  }
  return added;
}

// The rows an unfiltered category should show: first lines, less failed ones while those are
// hidden. Built in index order, so the result is sorted, which Regroup's binary searches rely on.
std::vector<int> TQtChannelTree::Firsts(const Category& category) const {
  std::vector<int> firsts;
  for (size_t i = 0; i < category.channels.size(); ++i) {
    const Channel& channel = category.channels[i];
    if (channel.lines > 0 && !(hide_failed_ && channel.failed)) {
      firsts.push_back(static_cast<int>(i));
    }
  }
  return firsts;
}

void TQtChannelTree::ShowCheckResults(std::shared_ptr<const TCheckResults> results,
                                      bool hide_failed) {
  // Without a result and with nothing greyed there is nothing to do: a refresh of a large list
  // before any check costs no pass over it.
  const bool unchanged =
      (!results || results->Size() == 0) && !any_failed_ && hide_failed == hide_failed_;
  // The results and the hiding choice are stored even when nothing is redrawn, because tooltips
  // read `results_`.
  results_ = std::move(results);
  hide_failed_ = hide_failed;
  if (unchanged) return;
  any_failed_ = false;
  for (const auto& record : categories_) {
    Category& category = *record;
    // A channel fails when each of its lines was checked and none worked.
    std::vector<char> worked(category.channels.size()), unchecked(category.channels.size());
    for (const Channel& channel : category.channels) {
      const TLineVerdict* verdict = results_ && IsPlaylistOptions(*channel.options)
                                        ? results_->Find(GbkToUtf8(channel.suffix))
                                        : nullptr;
      const auto first = static_cast<size_t>(channel.first);
      if (verdict == nullptr) {
        unchecked[first] = 1;
      } else if (verdict->ok) {
        worked[first] = 1;
      }
    }
    for (size_t i = 0; i < category.channels.size(); ++i) {
      // Only the flags of first lines are ever read, since rows and tooltips reach channels
      // through first-line indexes.
      category.channels[i].failed = !worked[i] && !unchecked[i];
      any_failed_ |= category.channels[i].failed;
    }
    // Under a search the list rows are not in the model, so `firsts` is replaced without signals;
    // the reset in ShowAll shows the new rows.
    if (filtered_) {
      // The filter's rows stand for the channels either way; ShowAll shows these.
      category.firsts = Firsts(category);
    } else {
      Regroup(category);
    }
  }
  // Repaints so that the grey of failed rows follows the new results.
  view_->viewport()->update();
}

// Regroups a category from scratch, then brings `firsts` to the new rows with the fewest removals
// and insertions. For example, shown {0, 2, 5} against new {0, 3, 5}: the removal pass drops 2 and
// leaves {0, 5}; the insertion pass stops at 5 and puts 3 in row 1.
void TQtChannelTree::Regroup(Category& category) {
  category.grouper = TLineGrouper();
  int low = 0, high = -1;
  GroupAppended(category, 0, low, high);
  std::vector<int> firsts = Firsts(category);
  const QModelIndex parent = IndexOf(CategoryNodeOf(category));
  std::vector<int>& shown = category.firsts;
  // The rows that are no channel's first line any more go, a run at a time from the end ...
  for (int r = static_cast<int>(shown.size()) - 1; r >= 0;) {
    if (std::binary_search(firsts.begin(), firsts.end(), shown[static_cast<size_t>(r)])) {
      --r;
      continue;
    }
    // `r` walks down past the whole run of stale rows, and r + 1..high_row is then removed in one
    // signal.
    const int high_row = r;
    while (r >= 0 &&
           !std::binary_search(firsts.begin(), firsts.end(), shown[static_cast<size_t>(r)])) {
      --r;
    }
    beginRemoveRows(parent, r + 1, high_row);
    shown.erase(shown.begin() + r + 1, shown.begin() + high_row + 1);
    endRemoveRows();
  }
  // ... then the new ones come, a run at a time from the start; the rows that stay keep the
  // view's selection and the rest of its state.
  for (size_t p = 0; p < firsts.size();) {
    if (p < shown.size() && shown[p] == firsts[p]) {
      ++p;
      continue;
    }
    size_t q = p;
    while (q < firsts.size() && (p >= shown.size() || firsts[q] != shown[p])) ++q;
    beginInsertRows(parent, static_cast<int>(p), static_cast<int>(q) - 1);
    shown.insert(shown.begin() + static_cast<std::ptrdiff_t>(p),
                 firsts.begin() + static_cast<std::ptrdiff_t>(p),
                 firsts.begin() + static_cast<std::ptrdiff_t>(q));
    endInsertRows();
    p = q;
  }
  // Any row may have gained or lost lines.
  if (!shown.empty()) {
    emit dataChanged(index(0, 0, parent), index(static_cast<int>(shown.size()) - 1, 0, parent));
  }
}

// Texts are stored in GBK; callers convert them where needed, as `data` does.
std::string TQtChannelTree::NodeText(TreeNode node) const {
  return node.IsChannel() ? ChannelOf(node).text : CategoryOf(node).text;
}

// Points into the channel record, so the pointer lasts only until that category's channels change.
const std::string* TQtChannelTree::NodeData(TreeNode node) const {
  return node.IsChannel() ? &ChannelOf(node).suffix : nullptr;
}

const std::string* TQtChannelTree::NodeOptions(TreeNode node) const {
  return node.IsChannel() ? ChannelOf(node).options.get() : nullptr;
}

// A category has no parent, so the result is a null node.
TreeNode TQtChannelTree::NodeParent(TreeNode node) const {
  return node.IsChannel() ? node.CategoryNode() : nullptr;
}

TreeNode TQtChannelTree::AddCategory(std::string_view text) {
  return InsertCategory(CategoryCount(), text);
}

// Only list categories take channels. The new one is appended, so its row is the old channel
// count.
TreeNode TQtChannelTree::AddChannel(TreeNode category_node, std::string_view text,
                                    std::string_view suffix, std::string_view options) {
  if (!category_node || category_node.IsChannel() || category_node.IsPinned()) {
    throw std::invalid_argument("A channel belongs under a category node of the list.");
  }
  const TListChannel channel{std::string(text), std::string(suffix), std::string(options)};
  const int row = ChannelCount(category_node);
  InsertChannels(category_node, row, &channel, 1);
  return TreeNode::Channel(category_node.CategoryRow(), row);
}

// Consecutive channels with equal options share one string. The comparison is by content, so a new
// string is made only when the text changes.
TQtChannelTree::TOptions TQtChannelTree::SharedOptions(std::string_view options) {
  // Channels come grouped by source, so the last one's is nearly always the one.
  if (last_options_ == nullptr || *last_options_ != options) {
    last_options_ = std::make_shared<const std::string>(options);
  }
  return last_options_;
}

// Fast path: when names arrive in the order they were added, `next_` already points at the entry,
// and a refresh of an unchanged list needs no hashing. Otherwise it probes linearly in a
// power-of-two table, where a zero name marks an empty slot. It returns 0 for a name not kept.
uint64_t TQtChannelTree::TNameKeys::Find(uint64_t name) {
  if (next_ < order_.size() && order_[next_].first == name) return order_[next_++].second;
  if (slots_.empty()) return 0;
  const size_t mask = slots_.size() - 1;
  for (size_t at = name & mask; slots_[at].first != 0; at = (at + 1) & mask) {
    if (slots_[at].first == name) {
      next_ = slots_[at].second + 1;
      return order_[slots_[at].second].second;
    }
  }
  return 0;
}

void TQtChannelTree::TNameKeys::Add(uint64_t name, uint64_t key) {
  // The table keeps its size, so no reallocation follows the clearing.
  if (order_.size() >= kLineKeysKept) {
    // Names that no list holds any more are let go of now and then, all at once.
    order_.clear();
    slots_.assign(slots_.size(), {0, 0});
  }
  // Keeps the table at most half full. It doubles in size (1024 at least) and re-places every kept
  // name from `order_`.
  if (2 * (order_.size() + 1) > slots_.size()) {
    slots_.assign(std::max<size_t>(1024, 2 * slots_.size()), {0, 0});
    for (size_t i = 0; i < order_.size(); ++i) {
      const size_t mask = slots_.size() - 1;
      size_t at = order_[i].first & mask;
      while (slots_[at].first != 0) at = (at + 1) & mask;
      slots_[at] = {order_[i].first, i};
    }
  }
  const size_t mask = slots_.size() - 1;
  size_t at = name & mask;
  while (slots_[at].first != 0 && slots_[at].first != name) at = (at + 1) & mask;
  // A name already kept has its key replaced in place.
  if (slots_[at].first == name) {
    order_[slots_[at].second].second = key;
    return;
  }
  slots_[at] = {name, order_.size()};
  order_.emplace_back(name, key);
  // Puts the in-order fast path past the end until a hashed hit sets `next_` again.
  next_ = order_.size();
}

// Line keys exist only for playlist channels; the rest get 0.
uint64_t TQtChannelTree::LineKeyOf(const TListChannel& channel) {
  if (!IsPlaylistOptions(channel.options)) return 0;
  // The key depends on the name alone, and normalising a name is most of what a channel costs
  // the window's thread: each name is normalised once, not again at every refresh that keeps it.
  // Names are told apart by a hash as wide as the key itself (0 and 1 are one name).
  const uint64_t name = std::max<uint64_t>(1, std::hash<std::string_view>{}(channel.name));
  // The max keeps every name nonzero, since 0 marks an empty slot in the table.
  if (const uint64_t kept = line_keys_.Find(name); kept != 0) return kept;
  const uint64_t key = LineKeyId(channel.name, channel.options);
  // A zero key is not kept, so such a name is worked out again at each call.
  if (key != 0) line_keys_.Add(name, key);
  return key;
}

// Each pinned channel gets its own copy, and `last_options_` is left as it was.
TQtChannelTree::TOptions TQtChannelTree::PinnedOptions(std::string_view options) {
  return std::make_shared<const std::string>(options);
}

// Removes every list category; ShowAll comes first so that the rows removed are unfiltered ones.
void TQtChannelTree::Clear() {
  ShowAll();
  // The pinned categories stay, expanded or not, above an emptied list.
  const bool keep_pinned = !pinned_.empty();
  // With pinned categories and nothing to remove, there is no range to announce; beginRemoveRows
  // needs last >= first.
  if (keep_pinned && categories_.empty()) return;
  if (keep_pinned) {
    beginRemoveRows(QModelIndex(), PinnedCount(), PinnedCount() + CategoryCount() - 1);
  } else {
    beginResetModel();
  }
  categories_.clear();
  last_options_ = nullptr;
  node_count_ = 0;
  category_starts_.clear();
  // Empty starts are exact for a node count of 0, so the cache stays valid.
  category_starts_valid_ = true;
  if (keep_pinned) {
    endRemoveRows();
  } else {
    endResetModel();
  }
}

int TQtChannelTree::CategoryCount() const { return static_cast<int>(categories_.size()); }

int TQtChannelTree::ChannelCount(TreeNode category) const {
  return static_cast<int>(ListCategoryOf(category).channels.size());
}

void TQtChannelTree::Renumber(size_t first) {
  for (size_t i = first; i < categories_.size(); ++i) categories_[i]->row = static_cast<int>(i);
}

// Throws out_of_range for a row outside 0..CategoryCount, and does so before telling the view
// anything.
TreeNode TQtChannelTree::InsertCategory(int row, std::string_view text) {
  ShowAll();
  if (row < 0 || row > CategoryCount()) throw std::out_of_range("No such category row.");
  // The record is made before the view hears of it, so a failed copy leaves the model whole.
  auto record = std::make_unique<Category>();
  record->row = row;
  record->text = text;
  const bool at_end = row == CategoryCount();
  beginInsertRows(QModelIndex(), PinnedCount() + row, PinnedCount() + row);
  categories_.insert(categories_.begin() + row, std::move(record));
  Renumber(static_cast<size_t>(row) + 1);
  // An appended category gets the old node count as its start: with starts {0, 4} and 7 nodes,
  // appending gives {0, 4, 7} and 8 nodes. Any other insert shifts the later starts, so the cache
  // is dropped.
  if (at_end && category_starts_valid_) {
    category_starts_.push_back(node_count_);
  } else {
    category_starts_valid_ = false;
  }
  ++node_count_;
  endInsertRows();
  return TreeNode::Category(row);
}

// CategoryOf throws for a bad row before any signal is sent. The node count is reduced before the
// erase destroys the record it reads.
void TQtChannelTree::RemoveCategory(int row) {
  ShowAll();
  const Category& category = CategoryOf(TreeNode::Category(row));
  beginRemoveRows(QModelIndex(), PinnedCount() + row, PinnedCount() + row);
  node_count_ -= 1 + static_cast<int>(category.channels.size());
  categories_.erase(categories_.begin() + row);
  Renumber(static_cast<size_t>(row));
  category_starts_valid_ = false;
  endRemoveRows();
}

// Throws out_of_range for a row outside 0..size, and throws through ListCategoryOf for a pinned
// node.
void TQtChannelTree::InsertChannels(TreeNode category_node, int row, const TListChannel* channels,
                                    size_t count) {
  ShowAll();
  Category& category = ListCategoryOf(category_node);
  if (row < 0 || row > static_cast<int>(category.channels.size())) {
    throw std::out_of_range("No such channel row.");
  }
  if (count == 0) return;
  // Made before the view hears of them, so that a failed copy leaves the model whole; in one
  // allocation, not a deque's many.
  std::vector<Channel> records;
  records.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    records.push_back({channels[i].name, channels[i].target, SharedOptions(channels[i].options),
                       LineKeyOf(channels[i])});
  }
  const size_t old_size = category.channels.size();
  const bool append = row == static_cast<int>(old_size);
  category.channels.insert(category.channels.begin() + row,
                           std::make_move_iterator(records.begin()),
                           std::make_move_iterator(records.end()));
  node_count_ += static_cast<int>(count);
  // Only an append to the last category leaves every category's start where it was.
  if (&category != categories_.back().get()) category_starts_valid_ = false;
  // Channels inserted before the end shift the later first-line indexes by `count`; Regroup then
  // settles the groups and the rows.
  if (!append) {
    // The rows shown stand for the same channels, now further down; channels inserted before
    // others may change which line is a channel's first.
    for (int& first : category.firsts) {
      if (first >= row) first += static_cast<int>(count);
    }
    return Regroup(category);
  }
  // Appended channels are new rows, or further lines of rows already shown.
  int changed_low = static_cast<int>(old_size), changed_high = -1;
  const int rows = GroupAppended(category, old_size, changed_low, changed_high);
  const QModelIndex parent = IndexOf(category_node.CategoryNode());
  // New first lines all lie at or past old_size, so pushing them at the end keeps `firsts` sorted.
  if (rows > 0) {
    const int first_row = static_cast<int>(category.firsts.size());
    beginInsertRows(parent, first_row, first_row + rows - 1);
    for (size_t i = old_size; i < category.channels.size(); ++i) {
      if (category.channels[i].lines > 0) category.firsts.push_back(static_cast<int>(i));
    }
    endInsertRows();
  }
  // The earlier rows whose line counts grew are redrawn, from the lowest to the highest.
  if (changed_high >= 0) {
    emit dataChanged(index(ChannelModelRow(category, changed_low), 0, parent),
                     index(ChannelModelRow(category, changed_high), 0, parent));
  }
}

// Throws out_of_range for a range outside the category; a count of 0 changes nothing.
void TQtChannelTree::RemoveChannels(TreeNode category_node, int row, int count) {
  ShowAll();
  Category& category = ListCategoryOf(category_node);
  if (row < 0 || count < 0 || row + count > static_cast<int>(category.channels.size())) {
    throw std::out_of_range("No such channel rows.");
  }
  if (count == 0) return;
  // The rows of first lines that go, go first (one run: the rows are in channel order); the
  // others stand for the same channels, now further up, until the lines are grouped anew.
  const QModelIndex parent = IndexOf(category_node.CategoryNode());
  std::vector<int>& shown = category.firsts;
  const auto low = std::lower_bound(shown.begin(), shown.end(), row);
  const auto high = std::lower_bound(low, shown.end(), row + count);
  if (low != high) {
    beginRemoveRows(parent, static_cast<int>(low - shown.begin()),
                    static_cast<int>(high - shown.begin()) - 1);
    shown.erase(low, high);
    endRemoveRows();
  }
  category.channels.erase(category.channels.begin() + row, category.channels.begin() + row + count);
  // Firsts beyond the removed range move up by `count`. For example, removing 2 rows at row 2 from
  // {0, 2, 5} drops the row for 2 and turns 5 into 3. Regroup then gives rows to groups that lost
  // their first line.
  for (int& first : shown) {
    if (first >= row + count) first -= count;
  }
  node_count_ -= count;
  category_starts_valid_ = false;
  Regroup(category);
}

// Calls nest, and painting is turned off only at the outermost one. EndUpdate ignores a call that
// has no BeginUpdate to match.
void TQtChannelTree::BeginUpdate() {
  if (update_depth_++ == 0) view_->setUpdatesEnabled(false);
}

void TQtChannelTree::EndUpdate() {
  if (update_depth_ > 0 && --update_depth_ == 0) view_->setUpdatesEnabled(true);
}

// A category that CategoryClosed calls closed is never expanded.
void TQtChannelTree::Expand(TreeNode node) {
  if (node && !IsClosed(node)) view_->expand(IndexOf(node));
}

// Only list categories in range can be closed, and only when the CategoryClosed callback is set.
bool TQtChannelTree::IsClosed(TreeNode category) const {
  return CategoryClosed && category && !category.IsChannel() && !category.IsPinned() &&
         category.CategoryRow() < CategoryCount() && CategoryClosed(category);
}

void TQtChannelTree::LocksChanged() {
  for (int row = 0; row < CategoryCount(); ++row) {
    const TreeNode category = TreeNode::Category(row);
    if (!IsClosed(category)) continue;
    const QModelIndex index = IndexOf(category);
    if (index.isValid()) view_->collapse(index);
  }
  // A search that showed channels of a category now closed shows them no more.
  if (filtered_) {
    // The nodes are collected before ShowOnly clears `shown`. Each stands at a first line, so its
    // whole group stays matched.
    std::vector<TreeNode> shown;
    for (const Category* category : shown_categories_) {
      for (const int row : category->shown) shown.push_back(TreeNode::Channel(category->row, row));
    }
    ShowOnly(shown);
  }
  // Every top-level row is redrawn so that the lock mark appears or goes; NotesChanged then
  // redraws the channel rows.
  const int rows = rowCount();
  if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, 0));
  NotesChanged();
}

bool TQtChannelTree::IsExpanded(TreeNode category) const {
  const QModelIndex index = IndexOf(category);
  return index.isValid() && view_->isExpanded(index);
}

void TQtChannelTree::Select(TreeNode node) { view_->setCurrentIndex(IndexOf(node)); }

TreeNode TQtChannelTree::Selected() const { return NodeOf(view_->currentIndex()); }

void TQtChannelTree::SetFocus() { view_->setFocus(); }

TreeNode TQtChannelTree::TopNode() const {
  // The middle of the row: clear of the indentation, whatever the node's depth.
  return NodeOf(view_->indexAt(QPoint(view_->viewport()->width() / 2, 1)));
}

void TQtChannelTree::ScrollToTop(TreeNode node) {
  const QModelIndex index = IndexOf(node);
  if (index.isValid()) view_->scrollTo(index, QAbstractItemView::PositionAtTop);
}

// Replaces the model's rows with the given channels of list categories. Categories are ordered by
// their first channel in the list, and channels in a closed category, or with a stale row, are
// skipped. Pinned expansion is saved only on entering a search, because while filtered the pinned
// categories are not in the model.
void TQtChannelTree::ShowOnly(const std::vector<TreeNode>& channels) {
  if (!filtered_) {
    for (const auto& category : pinned_) category->expanded = IsExpanded(CategoryNodeOf(*category));
  }
  beginResetModel();
  for (const auto& category : categories_) {
    category->shown_row = -1;
    category->shown.clear();
  }
  shown_categories_.clear();
  filtered_ = true;
  for (const TreeNode node : channels) {
    if (!node.IsChannel() || node.CategoryRow() >= CategoryCount()) continue;
    Category& category = CategoryOf(node);
    if (node.ChannelRow() >= static_cast<int>(category.channels.size())) continue;
    if (IsClosed(node.CategoryNode())) continue;
    if (category.shown_row < 0) {
      category.shown_row = static_cast<int>(shown_categories_.size());
      shown_categories_.push_back(&category);
    }
    // A channel's lines show as its first line's row, once.
    category.shown.push_back(category.channels[static_cast<size_t>(node.ChannelRow())].first);
  }
  // Sorted and unique, so ChannelModelRow can binary-search `shown` and each group shows once.
  for (Category* category : shown_categories_) {
    std::sort(category->shown.begin(), category->shown.end());
    category->shown.erase(std::unique(category->shown.begin(), category->shown.end()),
                          category->shown.end());
  }
  endResetModel();
  view_->expandAll();
}

// Frees the search's rows and restores the saved expansion of the pinned categories. List
// categories come back from the reset without expansion being restored here.
void TQtChannelTree::ShowAll() {
  if (!filtered_) return;
  beginResetModel();
  filtered_ = false;
  shown_categories_.clear();
  for (const auto& category : categories_) {
    category->shown_row = -1;
    category->shown.clear();
    category->shown.shrink_to_fit();
  }
  endResetModel();
  for (const auto& category : pinned_) {
    if (category->expanded) Expand(CategoryNodeOf(*category));
  }
}

int TQtChannelTree::PinnedCount() const { return static_cast<int>(pinned_.size()); }

// Replaces the pinned categories with `categories`, keeping each one whose name stays.
void TQtChannelTree::SetPinned(const std::vector<TListCategory>& categories) {
  const auto make = [&categories](size_t row) {
    auto record = std::make_unique<Category>();
    record->row = static_cast<int>(row);
    record->text = categories[row].name;
    record->pinned = true;
    return record;
  };
  // While filtered, the pinned categories are outside the model, so the records are rebuilt
  // without signals. Expansion is carried over by matching names.
  if (filtered_) {
    // Out of the model while filtered: the records change unseen, each staying one keeping the
    // expansion ShowAll gives back.
    std::vector<std::unique_ptr<Category>> records;
    for (size_t row = 0; row < categories.size(); ++row) {
      auto& record = records.emplace_back(make(row));
      for (const auto& old : pinned_) {
        if (old->text == record->text) record->expanded = old->expanded;
      }
      for (const TListChannel& channel : categories[row].channels) {
        record->channels.push_back({channel.name, channel.target, PinnedOptions(channel.options)});
      }
    }
    pinned_ = std::move(records);
    return;
  }
  const auto wanted = [&categories](const std::string& name) {
    return std::any_of(categories.begin(), categories.end(),
                       [&name](const TListCategory& category) { return category.name == name; });
  };
  // Those going go first, so that each one staying meets its place in the new order.
  for (int row = PinnedCount() - 1; row >= 0; --row) {
    if (wanted(pinned_[static_cast<size_t>(row)]->text)) continue;
    beginRemoveRows(QModelIndex(), row, row);
    pinned_.erase(pinned_.begin() + row);
    for (size_t i = static_cast<size_t>(row); i < pinned_.size(); ++i) {
      pinned_[i]->row = static_cast<int>(i);
    }
    endRemoveRows();
  }
  // Walks the new order and inserts a category wherever the name at that row differs. With old {A,
  // B, C} and new {C, A}, B goes first, leaving {A, C}. Row 0 then gets a new C, giving {C, A, C},
  // and row 1's A matches.
  for (size_t row = 0; row < categories.size(); ++row) {
    const TListCategory& category = categories[row];
    if (row >= pinned_.size() || pinned_[row]->text != category.name) {
      auto record = make(row);
      beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
      pinned_.insert(pinned_.begin() + static_cast<std::ptrdiff_t>(row), std::move(record));
      for (size_t i = row + 1; i < pinned_.size(); ++i) pinned_[i]->row = static_cast<int>(i);
      endInsertRows();
    }
    SetPinnedChannels(*pinned_[row], category.channels);
  }
  // Left over beyond them: the old place of a category that moved up and was inserted anew.
  if (pinned_.size() > categories.size()) {
    beginRemoveRows(QModelIndex(), static_cast<int>(categories.size()), PinnedCount() - 1);
    pinned_.resize(categories.size());
    endRemoveRows();
  }
}

// If all channels equal the new ones, no signal is sent. Otherwise every row is removed and all
// are inserted again. The parent index comes from ModelRow, which gives a pinned category a row
// only while unfiltered, and that is the only case SetPinned calls this in.
void TQtChannelTree::SetPinnedChannels(Category& category,
                                       const std::vector<TListChannel>& channels) {
  const auto same = [](const Channel& shown, const TListChannel& channel) {
    return shown.text == channel.name && shown.suffix == channel.target &&
           *shown.options == channel.options;
  };
  if (std::equal(category.channels.begin(), category.channels.end(), channels.begin(),
                 channels.end(), same)) {
    return;
  }
  const QModelIndex parent = createIndex(ModelRow(category), 0, nullptr);
  if (!category.channels.empty()) {
    beginRemoveRows(parent, 0, static_cast<int>(category.channels.size()) - 1);
    category.channels.clear();
    endRemoveRows();
  }
  if (channels.empty()) return;
  beginInsertRows(parent, 0, static_cast<int>(channels.size()) - 1);
  for (const TListChannel& channel : channels) {
    category.channels.push_back({channel.name, channel.target, PinnedOptions(channel.options)});
  }
  endInsertRows();
}

// A channel index's pointer is its category; a category index maps through its top-level row.
const std::string& TQtChannelTree::TextFor(const QModelIndex& index) const {
  const auto* category = static_cast<const Category*>(index.internalPointer());
  if (category == nullptr) return CategoryAtModelRow(index.row()).text;
  return category->channels[static_cast<size_t>(ChannelAtModelRow(*category, index.row()))].text;
}

// Returns an invalid index when the node's row is out of range, when a pinned category is outside
// a search, when a category has no match, or when a channel's group row is hidden or filtered out.
QModelIndex TQtChannelTree::IndexOf(TreeNode node) const {
  if (!node || node.CategoryRow() >= (node.IsPinned() ? PinnedCount() : CategoryCount())) return {};
  Category& category = CategoryOf(node);
  const int category_row = ModelRow(category);
  if (category_row < 0) return {};
  // A channel's index carries its category; a category's carries nothing.
  if (!node.IsChannel()) return createIndex(category_row, 0, nullptr);
  int row = node.ChannelRow();
  if (row >= static_cast<int>(category.channels.size())) return {};
  // Every line of a channel stands at its first line's row.
  if (!category.pinned) row = ChannelModelRow(category, row);
  if (row < 0) return {};
  return createIndex(row, 0, &category);
}

// Indexes of other models give a null node, and a channel row gives the node of its group's first
// line.
TreeNode TQtChannelTree::NodeOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  const auto* category = static_cast<const Category*>(index.internalPointer());
  if (category == nullptr) return CategoryNodeOf(CategoryAtModelRow(index.row()));
  const int row = ChannelAtModelRow(*category, index.row());
  return category->pinned ? TreeNode::PinnedChannel(category->row, row)
                          : TreeNode::Channel(category->row, row);
}

TreeNode TQtChannelTree::CategoryNodeOf(const Category& category) {
  return category.pinned ? TreeNode::PinnedCategory(category.row)
                         : TreeNode::Category(category.row);
}

// Only top-level rows are parents, since rowCount gives channel rows no children; a child's
// pointer is its category's record.
QModelIndex TQtChannelTree::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0 || row >= rowCount(parent)) return {};
  if (!parent.isValid()) return createIndex(row, 0, nullptr);
  return createIndex(row, 0, &CategoryAtModelRow(parent.row()));
}

QModelIndex TQtChannelTree::parent(const QModelIndex& child) const {
  const auto* category = static_cast<const Category*>(child.internalPointer());
  if (!child.isValid() || category == nullptr) return {};
  return createIndex(ModelRow(*category), 0, nullptr);
}

// A list category's row count is its grouped rows, `shown` under a search or `firsts` otherwise; a
// pinned category shows every channel.
int TQtChannelTree::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) {
    return filtered_ ? static_cast<int>(shown_categories_.size()) : PinnedCount() + CategoryCount();
  }
  if (parent.internalPointer() != nullptr) return 0;  // a channel
  const Category& category = CategoryAtModelRow(parent.row());
  if (category.pinned) return static_cast<int>(category.channels.size());
  return static_cast<int>(filtered_ ? category.shown.size() : category.firsts.size());
}

int TQtChannelTree::columnCount(const QModelIndex&) const { return 1; }

QVariant TQtChannelTree::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DecorationRole) {
    // Icons are given only to channel rows, and only when a RowImage callback is set.
    if (!RowImage || index.internalPointer() == nullptr) return {};
    return RowImage(NodeOf(index));
  }
  const auto* parent = static_cast<const Category*>(index.internalPointer());
  // The channel a row stands for, or null for a category or a pinned channel.
  const Channel* channel =
      parent == nullptr || parent->pinned
          ? nullptr
          : &parent->channels[static_cast<size_t>(ChannelAtModelRow(*parent, index.row()))];
  if (role == Qt::ForegroundRole) {
    // None of its lines worked at their last check.
    if (channel != nullptr && channel->failed) return QColor(Qt::gray);
    return {};
  }
  // The guide note is the first part of RowNote, asked for channel rows only.
  if (role == kGuideNoteRole) {
    if (!RowNote || parent == nullptr) return {};
    return QString::fromStdString(RowNote(NodeOf(index)).first);
  }
  // Whether a channel's tooltip holds more than its name: a failed check, or a guide text from
  // RowNote.
  if (role == kTipTellsMoreRole) {
    if (parent == nullptr) return false;
    return (channel != nullptr && channel->failed) ||
           (RowNote && !RowNote(NodeOf(index)).second.empty());
  }
  if (role == Qt::ToolTipRole) {
    // The whole name and where it comes from, for a row too narrow to show it. Names come from
    // lists anyone publishes: the tooltip never reads them as markup.
    QString tip = QString::fromStdString(GbkToUtf8(TextFor(index)));
    if (parent == nullptr) return PlainToolTip(tip);
    const Channel& shown =
        parent->channels[static_cast<size_t>(ChannelAtModelRow(*parent, index.row()))];
    const std::string source =
        shown.options == nullptr ? std::string() : DecodeChannelOptions(*shown.options).source;
    tip += QStringLiteral("\n") +
           tr("来源：%1").arg(source.empty() ? tr("频道目录网站") : QString::fromStdString(source));
    // Now and next, when the programme guide knows them.
    const std::string guide = RowNote ? RowNote(NodeOf(index)).second : std::string();
    if (!guide.empty()) tip += QStringLiteral("\n") + QString::fromStdString(guide);
    if (channel != nullptr && channel->failed) {
      const TLineVerdict* verdict = results_ ? results_->Find(GbkToUtf8(channel->suffix)) : nullptr;
      tip +=
          QStringLiteral("\n") +
          tr("检测失效：%1")
              .arg(QString::fromStdString(TFailureText::OfCheck(verdict ? verdict->reason : "")));
    }
    return PlainToolTip(tip);
  }
  // The edit role gets the bare name. The display role adds the line count, the label and, for a
  // category, the count of its rows.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  QString text = QString::fromStdString(GbkToUtf8(TextFor(index)));
  if (role != Qt::DisplayRole) return text;
  // A group of three lines shows as "name · 3".
  if (channel != nullptr && channel->lines > 1) text += QStringLiteral(" · %1").arg(channel->lines);
  if (parent != nullptr && RowLabel) {
    const std::string label = RowLabel(NodeOf(index));
    if (!label.empty()) text = QString::fromStdString(label) + QStringLiteral("  ") + text;
  }
  if (parent == nullptr) {
    // A category says how many channels it holds (under a search, how many match); a channel
    // of several lines counts once.
    const Category& category = CategoryAtModelRow(index.row());
    // The uncategorized category's name is stored untranslated and shown in the "Playlist"
    // translation context.
    if (!category.pinned && text == QString::fromUtf8(kUncategorized)) {
      text = QCoreApplication::translate("Playlist", kUncategorized);
    }
    const size_t count = category.pinned ? category.channels.size()
                         : filtered_     ? category.shown.size()
                                         : category.firsts.size();
    text += QStringLiteral(" (%1)").arg(count);
    // A closed category is marked with a lock before its name.
    if (IsClosed(CategoryNodeOf(category))) text = QStringLiteral("\U0001F512 ") + text;
  }
  return text;
}

// Sends one dataChanged per category, covering its channel rows. The category rows themselves are
// not included.
void TQtChannelTree::NotesChanged() {
  const int categories = rowCount();
  if (categories == 0) return;
  // Only the rows in view are drawn again, however many there are.
  for (int row = 0; row < categories; ++row) {
    const QModelIndex category = index(row, 0);
    const int channels = rowCount(category);
    if (channels > 0) emit dataChanged(index(0, 0, category), index(channels - 1, 0, category));
  }
}

// No row is editable. Channel rows tell the view that they never have children.
Qt::ItemFlags TQtChannelTree::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.internalPointer() != nullptr) flags |= Qt::ItemNeverHasChildren;
  return flags;
}

}  // namespace qelvu
