/*
 * Lays out a time grid of a channel tree: one row per channel, with a band row for each category,
 * and programme cells placed by time across columns of kColumnSeconds that are column_width_
 * pixels wide. Open or Refilter builds the rows, ProgrammesIn reads programmes a day at a time
 * through the source and caches them by row and day, and Spans and Cells turn them into clipped,
 * non-overlapping cells for the visible window. The selection is a row, the start and end of its
 * span, and an anchor time that vertical moves keep to. Keys, clicks and Activate move or act on
 * that selection, and EnsureVisible scrolls to keep it in view.
 */
#include "app/guide_grid.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <utility>

#include "channels/gbk.h"

namespace qelvu {
namespace {

// Days are counted from from_, not from calendar midnights: day 0 is [from_, from_ + kDay).
constexpr int64_t kDay = 86400;
// Days of channels held at most; beyond it the cache starts again (a week of a thousand channels
// scrolled through would hold every programme and description otherwise).
constexpr size_t kMaxDaysRead = 4096;
// How far apart a programme and the next one over it may start and still be laid out together.
constexpr int64_t kOverlapReach = 12 * 3600;

// Division that rounds toward negative infinity, so times before from_ fall in earlier days or
// columns: FloorDiv(-1, 86400) is -1, where plain division gives 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// The column width is at least 1 because TimeAt divides by it.
TGuideGrid::TGuideGrid(TSource source, int column_width)
    : source_(std::move(source)), column_width_(std::max(1, column_width)) {}

int64_t TGuideGrid::Now() const {
  return source_.clock ? source_.clock() : static_cast<int64_t>(std::time(nullptr));
}

// While stale_ is set, views see no rows and draw nothing; rows_ keeps its contents until Fill
// runs again.
const std::vector<TGridRow>& TGuideGrid::rows() const {
  static const std::vector<TGridRow> kNone;
  return stale_ ? kNone : rows_;
}

// The programme cache is dropped because days_ is keyed by row index, and the indexes move when
// rows are rebuilt. For channels of categories A, A, B the rows are: band A, channel, channel,
// band B, channel.
void TGuideGrid::Fill(const TChannelTree& tree, const std::function<bool(TreeNode)>& shown) {
  stale_ = false;
  rows_.clear();
  days_.clear();
  days_read_ = 0;
  int band = -1;
  const int count = tree.NodeCount();
  for (int i = 0; i < count; ++i) {
    const TreeNode node = tree.NodeAt(i);
    // A channel of several lines is the row of its first.
    if (!node.IsChannel() || tree.FirstLine(node) != node.ChannelRow()) continue;
    if (shown && !shown(node)) continue;
    // Without all_, a channel is listed only when has_programmes says so; with no such callback,
    // no channel is listed.
    if (!all_ && !(source_.has_programmes && source_.has_programmes(node))) continue;
    if (band != node.CategoryRow()) {
      band = node.CategoryRow();
      rows_.push_back({node.CategoryNode(), GbkToUtf8(tree.NodeText(node.CategoryNode())), true});
    }
    rows_.push_back({node, GbkToUtf8(tree.NodeText(node)), false});
  }
}

int TGuideGrid::RowOf(TreeNode node) const {
  if (!node.IsChannel()) return -1;
  for (size_t row = 0; row < rows_.size(); ++row) {
    if (!rows_[row].band && rows_[row].node == node) return static_cast<int>(row);
  }
  return -1;
}

void TGuideGrid::Open(const TChannelTree& tree, TreeNode around, int64_t from, int64_t to, bool all,
                      const std::function<bool(TreeNode)>& shown) {
  open_ = true;
  all_ = all;
  from_ = from;
  to_ = std::max(from + kColumnSeconds, to);
  Fill(tree, shown);
  // With no row for `around`, the first channel row is used, or -1 when the grid has no channels,
  // which leaves nothing selected.
  int around_row = RowOf(around);
  if (around_row < 0) around_row = ChannelRowFrom(-1, 1);
  const int64_t now = std::clamp(Now(), from_, to_ - 1);
  // Now a column in from the left: what just ended shows too.
  scroll_x_ = Pixel(FloorDiv(now - from_, kColumnSeconds) * kColumnSeconds + from_) - column_width_;
  top_ = 0;
  ClampScroll();
  SelectAt(around_row, now);
  // The viewport size may not be known yet. The centring waits until SetViewport gives one, or
  // happens here when a size is already set.
  centre_pending_ = true;
  if (view_rows_ > 0) EnsureVisible();
}

void TGuideGrid::Refilter(const TChannelTree& tree, const std::function<bool(TreeNode)>& shown) {
  // The selected node and time are taken before Fill, which renumbers the rows; selection then
  // follows the node and not its old index.
  const TreeNode selected = row_ >= 0 ? rows_[static_cast<size_t>(row_)].node : TreeNode();
  const int64_t at = stop_ > start_ ? start_ : anchor_;
  Fill(tree, shown);
  int row = RowOf(selected);
  if (row < 0) row = ChannelRowFrom(-1, 1);
  top_ = 0;
  ClampScroll();
  SelectAt(row, at);
  centre_pending_ = true;
  if (view_rows_ > 0) EnsureVisible();
}

void TGuideGrid::Reload() {
  days_.clear();
  days_read_ = 0;
  // Reselecting at the same time gives start_ and stop_ from the newly read programmes.
  if (row_ >= 0) SelectAt(row_, stop_ > start_ ? start_ : anchor_);
}

// Content x of a time, multiplied before dividing to keep sub-column precision. For example, if
// kColumnSeconds were 1800 and column_width_ 200, a time 2700 seconds past from_ maps to x 300.
int64_t TGuideGrid::Pixel(int64_t time) const {
  return FloorDiv((time - from_) * column_width_, kColumnSeconds);
}

int64_t TGuideGrid::TimeAt(int x) const {
  return from_ + FloorDiv((scroll_x_ + x) * kColumnSeconds, column_width_);
}

int TGuideGrid::XOf(int64_t time) const {
  // The clamp to half the int range keeps callers' additions of widths from overflowing.
  return static_cast<int>(std::clamp<int64_t>(Pixel(time) - scroll_x_, INT_MIN / 2, INT_MAX / 2));
}

void TGuideGrid::SetViewport(int width, int rows) {
  width_ = std::max(0, width);
  view_rows_ = std::max(1, rows);
  ClampScroll();
  // Completes a centring that Open or Refilter left pending until the view's height was known.
  if (row_ >= 0 && centre_pending_) EnsureVisible();
}

void TGuideGrid::ClampScroll() {
  scroll_x_ = std::clamp<int64_t>(scroll_x_, 0, std::max<int64_t>(0, ContentWidth() - width_));
  const int rows = static_cast<int>(rows_.size());
  // top_ stops where the last view_rows_ rows fill the view, so the grid never scrolls past its
  // last page.
  top_ = std::clamp(top_, 0, std::max(0, rows - std::max(1, view_rows_)));
}

void TGuideGrid::ScrollRows(int rows) {
  top_ += rows;
  ClampScroll();
}

void TGuideGrid::ScrollPixels(int64_t pixels) {
  scroll_x_ += pixels;
  ClampScroll();
}

void TGuideGrid::ScrollToPixel(int64_t x) {
  scroll_x_ = x;
  ClampScroll();
}

void TGuideGrid::ScrollToRow(int row) {
  top_ = row;
  ClampScroll();
}

std::vector<const TProgramme*> TGuideGrid::ProgrammesIn(int row, int64_t from, int64_t to) {
  std::vector<const TProgramme*> found;
  if (stale_ || row < 0 || static_cast<size_t>(row) >= rows_.size() || rows_[row].band) {
    return found;
  }
  from = std::max(from, from_);
  to = std::min(to, to_);
  if (from >= to) return found;
  const int64_t first = FloorDiv(from - from_, kDay);
  // to - 1 keeps a window ending exactly at a day boundary out of the next day: with to = from_ +
  // 86400, last is 0, not 1.
  const int64_t last = FloorDiv(to - 1 - from_, kDay);
  // The cache starts anew before this row's days are read, never between them: what is found
  // points into them.
  const auto had = [this, row](int64_t day) {
    const auto found = days_.find(row);
    return found != days_.end() && found->second.contains(day);
  };
  size_t missing = 0;
  for (int64_t day = first; day <= last; ++day) missing += had(day) ? 0 : 1;
  // The returned pointers stay valid until days_ is cleared, which happens on a later read over
  // the limit, in Fill or in Reload. Inserting other days does not move them, because map nodes
  // stay in place.
  if (missing > 0 && days_read_ + missing > kMaxDaysRead) {
    days_.clear();
    days_read_ = 0;
  }
  for (int64_t day = first; day <= last; ++day) {
    if (had(day)) continue;
    std::vector<TProgramme> read;
    if (source_.programmes) {
      const int64_t start = from_ + day * kDay;
      // Each day is read as [start, start + kDay), so a programme crossing midnight arrives with
      // both days; the check below keeps only its first copy.
      read = source_.programmes(rows_[row].node, start, start + kDay);
      std::stable_sort(read.begin(), read.end(),
                       [](const TProgramme& a, const TProgramme& b) { return a.start < b.start; });
    }
    days_[row][day] = std::move(read);
    ++days_read_;
  }
  const auto& days = days_[row];
  for (int64_t day = first; day <= last; ++day) {
    const int64_t day_start = from_ + day * kDay;
    for (const TProgramme& programme : days.at(day)) {
      // One running into this day from the day before was found there already.
      if (day != first && programme.start < day_start) continue;
      // Programmes of zero or negative length are skipped.
      if (programme.stop <= from || programme.start >= to || programme.stop <= programme.start) {
        continue;
      }
      found.push_back(&programme);
    }
  }
  return found;
}

std::vector<TGuideGrid::TSpan> TGuideGrid::Spans(int row, int64_t from, int64_t to) {
  // A programme is cut short by the next to start: one that began before the window may be cut
  // within it, one in it by the next beyond it.
  const std::vector<const TProgramme*> programmes =
      ProgrammesIn(row, from - kOverlapReach, to + kOverlapReach);
  std::vector<TSpan> spans;
  for (size_t i = 0; i < programmes.size(); ++i) {
    const TProgramme* programme = programmes[i];
    int64_t end = programme->stop;
    // An overlapping programme is cut at the next one's start, so cells never overlap.
    if (i + 1 < programmes.size()) end = std::min(end, programmes[i + 1]->start);
    if (end <= from || programme->start >= to) continue;
    // Spans narrower than one pixel are dropped; they could not be seen or clicked.
    if (Pixel(end) - Pixel(std::max(programme->start, from_)) < 1) continue;
    spans.push_back({programme, end});
  }
  return spans;
}

std::vector<TGridCell> TGuideGrid::Cells(int row) {
  std::vector<TGridCell> cells;
  if (width_ <= 0) return cells;
  const int64_t now = Now();
  const int64_t left = TimeAt(0);
  // The + 1 takes in a programme starting in the last, partial second of the rightmost pixel.
  const int64_t right = TimeAt(width_) + 1;
  for (const TSpan& span : Spans(row, left, right)) {
    TGridCell cell;
    const int x0 = std::max(0, XOf(std::max(span.programme->start, from_)));
    const int x1 = std::min(width_, XOf(span.end));
    if (x1 <= x0) continue;
    cell.x = x0;
    cell.width = x1 - x0;
    cell.end = span.end;
    cell.programme = *span.programme;
    cell.when = span.end <= now               ? EGridWhen::kPast
                : cell.programme.start <= now ? EGridWhen::kNow
                                              : EGridWhen::kFuture;
    // Catch-up is asked only for programmes that have started, and reminders only for ones still
    // to come.
    cell.catchup = cell.when != EGridWhen::kFuture && source_.catchup &&
                   source_.catchup(rows_[row].node, cell.programme);
    cell.reminded = cell.when == EGridWhen::kFuture && source_.reminded &&
                    source_.reminded(rows_[row].node, cell.programme);
    cell.recorded = source_.recorded && source_.recorded(rows_[row].node, cell.programme);
    // A cell is selected by its row and start time, the same key Selected checks.
    cell.selected = row == row_ && stop_ > start_ && cell.programme.start == start_;
    cells.push_back(std::move(cell));
  }
  return cells;
}

std::optional<TGridCell> TGuideGrid::CellAt(int row, int x) {
  // Hit-testing rebuilds the row's cells, so x is a view coordinate matching Cells.
  for (TGridCell& cell : Cells(row)) {
    if (cell.x <= x && x < cell.x + cell.width) return std::move(cell);
  }
  return std::nullopt;
}

std::optional<TGuideGrid::TSpan> TGuideGrid::SpanAt(int row, int64_t time) {
  for (const TSpan& span : Spans(row, time, time + 1)) {
    if (span.programme->start <= time && time < span.end) return span;
  }
  return std::nullopt;
}

std::optional<TGuideGrid::TSpan> TGuideGrid::SpanBefore(int row, int64_t time) {
  // A day at a time back to the grid's start: gaps of days are rare, but a channel may have them.
  for (int64_t to = time; to > from_; to -= kDay) {
    const std::vector<TSpan> spans = Spans(row, to - kDay, to);
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
      if (span->programme->start < time) return *span;
    }
  }
  return std::nullopt;
}

std::optional<TGuideGrid::TSpan> TGuideGrid::SpanAfter(int row, int64_t time) {
  // The search goes forward a day window at a time up to to_ and takes the first span starting
  // after `time`.
  for (int64_t from = time; from < to_; from += kDay) {
    for (const TSpan& span : Spans(row, from, from + kDay)) {
      if (span.programme->start > time) return span;
    }
  }
  return std::nullopt;
}

void TGuideGrid::SelectSpan(int row, const std::optional<TSpan>& span) {
  row_ = row;
  // With no span, start_ and stop_ are both 0. The row stays selected, but stop_ > start_ fails,
  // and callers then fall back to anchor_.
  start_ = span ? span->programme->start : 0;
  stop_ = span ? span->end : 0;
}

void TGuideGrid::SelectAt(int row, int64_t time) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) {
    row_ = -1;
    return;
  }
  // anchor_ holds the time that Up and Down keep, so moving across rows of short programmes does
  // not drift along the time axis.
  anchor_ = time;
  SelectSpan(row, SpanAt(row, time));
}

std::optional<TProgramme> TGuideGrid::Selected() {
  if (stale_ || row_ < 0 || stop_ <= start_) return std::nullopt;
  // The span is looked up again because the cache may have been reread since selection; a
  // programme no longer starting at start_ counts as gone.
  const std::optional<TSpan> span = SpanAt(row_, start_);
  if (!span || span->programme->start != start_) return std::nullopt;
  return *span->programme;
}

void TGuideGrid::Select(int row, int x) {
  if (stale_ || row < 0 || static_cast<size_t>(row) >= rows_.size() || rows_[row].band) return;
  SelectAt(row, TimeAt(x));
}

int TGuideGrid::ChannelRowFrom(int row, int step) const {
  const int count = static_cast<int>(rows_.size());
  const int direction = step < 0 ? -1 : 1;
  int found = row;
  int moved = 0;
  // Band rows are skipped, and movement stops at either end, returning the last channel row
  // reached. For rows [band, ch, ch, band, ch], ChannelRowFrom(1, 2) gives 4 and
  // ChannelRowFrom(-1, 1) gives 1. With no channel row in that direction, it returns `row` itself.
  for (int next = row + direction; next >= 0 && next < count; next += direction) {
    if (rows_[next].band) continue;
    found = next;
    if (++moved == std::abs(step)) break;
  }
  return found;
}

bool TGuideGrid::Key(EGridKey key) {
  // The return value is false when the key changed nothing, so the caller can let it pass through.
  if (stale_ || row_ < 0) return false;
  const int64_t at = stop_ > start_ ? start_ : anchor_;
  switch (key) {
    case EGridKey::kLeft:
    case EGridKey::kRight: {
      const std::optional<TSpan> span =
          key == EGridKey::kLeft ? SpanBefore(row_, at) : SpanAfter(row_, at);
      if (!span) return false;
      SelectSpan(row_, span);
      // Up and Down keep to where the programme shows: its start, or the view's left edge.
      anchor_ = std::max(start_, TimeAt(0));
      // When the view's left edge is already past the programme's end, the anchor falls back to
      // the programme's start.
      if (anchor_ >= stop_) anchor_ = start_;
      break;
    }
    case EGridKey::kUp:
    case EGridKey::kDown:
    case EGridKey::kPageUp:
    case EGridKey::kPageDown: {
      // A page is one row less than the view holds, so one row stays in sight across the page
      // turn.
      const int page = std::max(1, view_rows_ - 1);
      const int step = key == EGridKey::kUp       ? -1
                       : key == EGridKey::kDown   ? 1
                       : key == EGridKey::kPageUp ? -page
                                                  : page;
      const int row = ChannelRowFrom(row_, step);
      if (row == row_) return false;
      // Paging scrolls by the rows actually moved, so the selection keeps its place on screen.
      if (key == EGridKey::kPageUp || key == EGridKey::kPageDown) ScrollRows(row - row_);
      const int64_t anchor = anchor_;
      SelectAt(row, anchor);
      break;
    }
    case EGridKey::kHome: {
      const int64_t now = std::clamp(Now(), from_, to_ - 1);
      SelectAt(row_, now);
      scroll_x_ = Pixel(now) - column_width_;
      ClampScroll();
      break;
    }
    case EGridKey::kEnter:
      Activate();
      return true;
  }
  EnsureVisible(key == EGridKey::kLeft || key == EGridKey::kRight || key == EGridKey::kHome);
  return true;
}

void TGuideGrid::Activate() {
  const std::optional<TProgramme> programme = Selected();
  if (!programme) return;
  const TreeNode channel = rows_[row_].node;
  const int64_t now = Now();
  // stop_ is the span's end, which may be cut short by the next programme. Between start and end
  // the channel plays live; after the end it plays catch-up only when the source allows it for
  // this programme; before the start it sets a reminder.
  if (programme->start <= now && now < stop_) {
    if (PlayLive) PlayLive(channel);
  } else if (stop_ <= now) {
    if (PlayCatchup && source_.catchup && source_.catchup(channel, *programme)) {
      PlayCatchup(channel, *programme);
    }
  } else if (Remind) {
    Remind(channel, *programme);
  }
}

bool TGuideGrid::CanRecordSelected() {
  const std::optional<TProgramme> programme = Selected();
  return programme && CanRecord && CanRecord(rows_[row_].node, *programme);
}

bool TGuideGrid::RecordSelected() {
  // The menu was offered a moment ago: the programme may have started since.
  if (!CanRecordSelected() || !Record) return false;
  return Record(rows_[row_].node, *Selected());
}

void TGuideGrid::EnsureVisible(bool along) {
  if (row_ < 0 || view_rows_ <= 0) return;
  // A pending centre puts the selected row mid-view once, and afterwards the view scrolls only as
  // far as needed. The clamp below corrects a negative top_ near the first row.
  if (std::exchange(centre_pending_, false)) {
    top_ = row_ - view_rows_ / 2;
  } else if (row_ < top_) {
    top_ = row_;
  } else if (row_ >= top_ + view_rows_) {
    top_ = row_ - view_rows_ + 1;
  }
  // A band above the first channel of its category shows with it.
  if (top_ == row_ && row_ > 0 && rows_[row_ - 1].band) --top_;
  if (stop_ > start_ && width_ > 0) {
    const int64_t left = Pixel(std::max(start_, from_));
    const int64_t right = Pixel(stop_);
    // Moving along a row shows where the programme starts and as much of it as fits; moving to
    // another row scrolls only when the programme is out of view altogether.
    const bool out = right <= scroll_x_ || left >= scroll_x_ + width_;
    if (left < scroll_x_ && (along || out)) {
      scroll_x_ = left;
    } else if (right > scroll_x_ + width_ && (along || out)) {
      scroll_x_ = std::min(left, right - width_);
    }
  }
  ClampScroll();
}

int64_t TGuideGrid::NextBoundary() {
  const int64_t now = Now();
  int64_t next = INT64_MAX;
  // The scan covers the visible rows plus one partly shown below them. A stale grid has no rows
  // and gives INT64_MAX, as does a view with no programme change to come.
  const int last = std::min(static_cast<int>(rows().size()), top_ + view_rows_ + 1);
  for (int row = top_; row < last; ++row) {
    for (const TSpan& span : Spans(row, TimeAt(0), TimeAt(width_) + 1)) {
      if (span.programme->start > now) next = std::min(next, span.programme->start);
      if (span.end > now) next = std::min(next, span.end);
    }
  }
  return next;
}

}  // namespace qelvu
