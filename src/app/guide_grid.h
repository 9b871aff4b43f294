// `TGuideGrid`: the guide as a grid ("节目表") - the channels of the list down the side in tree
// order with their categories as bands, time across in half-hour columns, each programme a cell
// as wide as its time. It lays out only what is in view and reads programmes a day of a channel
// at a time, as they come into view, so that a list of thousands of channels opens at once.
//
// Owns the rows, the selection, the scrolling and a bounded cache of the programmes it read; the
// programmes themselves come from the owner's query. Knows nothing of Qt Widgets: a view paints
// what Cells lays out and forwards the keys. Owned by TMain. Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_tree.h"
#include "guide/guide_reader.h"

namespace qelvu {

// One row of the grid: a category's band, or a channel.
struct TGridRow {
  TreeNode node{};
  // UTF-8.
  std::string name{};
  bool band = false;

  friend bool operator==(const TGridRow&, const TGridRow&) = default;
};

// Where a programme stands against the clock.
enum class EGridWhen { kPast, kNow, kFuture };

// A programme as the grid shows it in view.
struct TGridCell {
  // Its left edge and width in pixels from the left of the cells' area, clipped to the view;
  // the programme's own times are those of `programme`.
  int x = 0;
  int width = 0;
  // Until where it shows: its stop, or the start of the next one over it.
  int64_t end = 0;
  TProgramme programme{};
  EGridWhen when = EGridWhen::kFuture;
  // A past programme (or the one on now) that can be played from the channel's archive.
  bool catchup = false;
  // A future programme the user asked to be reminded of.
  bool reminded = false;
  // A programme with a recording planned or running.
  bool recorded = false;
  bool selected = false;
};

enum class EGridKey { kLeft, kRight, kUp, kDown, kPageUp, kPageDown, kHome, kEnter };

class TGuideGrid {
 public:
  // A column's time: half an hour.
  static constexpr int64_t kColumnSeconds = 1800;

  // What the grid asks its owner. Each may be left unset in a test that needs none.
  struct TSource {
    // The programmes of a channel overlapping [from, to), by start; empty without a guide.
    std::function<std::vector<TProgramme>(TreeNode channel, int64_t from, int64_t to)> programmes;
    // Whether the guide has programmes for the channel (the rows shown without "all").
    std::function<bool(TreeNode channel)> has_programmes;
    // Whether `programme` of the channel can be played from its archive, and whether the user
    // asked to be reminded of it.
    std::function<bool(TreeNode channel, const TProgramme& programme)> catchup;
    std::function<bool(TreeNode channel, const TProgramme& programme)> reminded;
    // Unix seconds.
    std::function<int64_t()> clock;
    // Whether a recording of `programme` of the channel is planned or running.
    std::function<bool(TreeNode channel, const TProgramme& programme)> recorded;
  };

  explicit TGuideGrid(TSource source, int column_width = 150);

  // Opens the grid over the channels of `tree` in its order, each category that keeps one as a
  // band above them: those `shown` takes (all when unset) and, without `all`, only those with
  // programmes. Its time runs over [from, to); it selects the programme on now of `around` (or
  // of the first channel), scrolled to now, the row centred once the view's size is known.
  void Open(const TChannelTree& tree, TreeNode around, int64_t from, int64_t to, bool all,
            const std::function<bool(TreeNode)>& shown = {});
  // The channels shown changed (a search, failed ones hidden, a new list): the rows are made
  // again as Open makes them, the time in view and the selected channel, where it stays, kept.
  void Refilter(const TChannelTree& tree, const std::function<bool(TreeNode)>& shown = {});
  // Open from Open until Close (its view closed): while open it follows the list.
  bool open() const { return open_; }
  void Close() { open_ = false; }
  // The tree is about to change under the rows: until Open or Refilter makes them again the grid
  // has no rows and reads nothing, so that no old node is asked of the new list.
  void ListChanging() { stale_ = true; }
  // The programmes changed (a guide update): read again, the view left where it is.
  void Reload();
  bool all() const { return all_; }

  const std::vector<TGridRow>& rows() const;
  int64_t from() const { return from_; }
  int64_t to() const { return to_; }
  int column_width() const { return column_width_; }

  // The view: its cells' width in pixels and how many rows it shows whole.
  void SetViewport(int width, int rows);
  int top_row() const { return top_; }
  // The pixel of the whole grid's time at the cells' left edge.
  int64_t scroll_x() const { return scroll_x_; }
  int64_t ContentWidth() const { return Pixel(to_); }
  // Scrolls by rows or pixels, within the grid.
  void ScrollRows(int rows);
  void ScrollPixels(int64_t pixels);
  void ScrollToPixel(int64_t x);
  void ScrollToRow(int row);

  // The time at `x` pixels from the cells' left edge, and the x of a time.
  int64_t TimeAt(int x) const;
  int XOf(int64_t time) const;
  // The cells of `row` in view, left to right; none for a band. Programmes overlapped by a later
  // one end where it starts; one shorter than a pixel at this scale has no cell.
  std::vector<TGridCell> Cells(int row);
  // The cell of `row` at `x` pixels from the cells' left edge.
  std::optional<TGridCell> CellAt(int row, int x);

  // The selection: a channel's row and the programme there, if any.
  int selected_row() const { return row_; }
  std::optional<TProgramme> Selected();
  // Selects the programme of `row` at `x` (the row alone over a gap).
  void Select(int row, int x);
  // Arrows move between programmes and channels, Page Up/Down by a view's rows, Home to the
  // programme on now; the view follows. Enter acts on the programme: plays the channel on now,
  // plays a past one from its archive, reminds of a future one. True when the key did something.
  bool Key(EGridKey key);
  // What Enter does on a programme (raised with the channel): set by the owner.
  std::function<void(TreeNode channel)> PlayLive;
  std::function<void(TreeNode channel, const TProgramme& programme)> PlayCatchup;
  std::function<void(TreeNode channel, const TProgramme& programme)> Remind;

  // "预约录制" on the selected programme: whether the owner's CanRecord takes it (one to come,
  // or a past one the archive holds), and scheduling it by the owner's Record. False over a gap.
  bool CanRecordSelected();
  bool RecordSelected();
  std::function<bool(TreeNode channel, const TProgramme& programme)> CanRecord;
  std::function<bool(TreeNode channel, const TProgramme& programme)> Record;

  // The first time after now at which a programme in view starts or ends (INT64_MAX: none): the
  // view is painted again then, left where it is.
  int64_t NextBoundary();
  int64_t Now() const;

 private:
  struct TSpan {
    const TProgramme* programme;
    int64_t end;
  };
  // The rows of the channels of `tree` that `shown` takes (and have programmes, without all_).
  void Fill(const TChannelTree& tree, const std::function<bool(TreeNode)>& shown);
  int RowOf(TreeNode node) const;
  int64_t Pixel(int64_t time) const;
  // The programmes of `row` overlapping [from, to), each once, by start; valid until the
  // next read.
  std::vector<const TProgramme*> ProgrammesIn(int row, int64_t from, int64_t to);
  // Those programmes as they show: each ending where the next starts over it, none narrower than
  // a pixel.
  std::vector<TSpan> Spans(int row, int64_t from, int64_t to);
  std::optional<TSpan> SpanAt(int row, int64_t time);
  // The span of `row` starting last before `time` or first after it.
  std::optional<TSpan> SpanBefore(int row, int64_t time);
  std::optional<TSpan> SpanAfter(int row, int64_t time);
  void SelectAt(int row, int64_t time);
  void SelectSpan(int row, const std::optional<TSpan>& span);
  // The channel row `step` rows from `row` (bands skipped), kept within the grid.
  int ChannelRowFrom(int row, int step) const;
  // Scrolls the selection into view; `along` after a move along its row.
  void EnsureVisible(bool along = false);
  void ClampScroll();
  void Activate();

  const TSource source_;
  const int column_width_;
  std::vector<TGridRow> rows_;
  bool stale_ = false;
  bool open_ = false;
  bool all_ = false;
  int64_t from_ = 0;
  int64_t to_ = 0;
  int width_ = 0;
  int view_rows_ = 0;
  int top_ = 0;
  int64_t scroll_x_ = 0;
  // Centres the selected row once the view's size is known.
  bool centre_pending_ = false;
  // The selected row (-1: none), the selected programme's start and stop (both 0 over a gap),
  // and the time Up and Down keep to.
  int row_ = -1;
  int64_t start_ = 0;
  int64_t stop_ = 0;
  int64_t anchor_ = 0;
  // By row, then by day from from_: the programmes read.
  std::map<int, std::map<int64_t, std::vector<TProgramme>>> days_;
  size_t days_read_ = 0;
};

}  // namespace qelvu
