// `TMain`: the conductor of the main window's logic, written against the abstract view
// `TMainView`. It holds the start-up order and the fan-outs (a new list, a play, the end of a
// read), makes the only calls to the services, and owns the features, each in a class of its
// own: the tree's channels, the status line, the watch lists, the sources, the search, the
// channel check, playback with its lines and catch-up, the start page, the programme guide, the
// channel numbers and the lock.
//
// How the parts talk:
// - Each object has one owner, and only the owner sets its callbacks.
// - Calls go down; events go up synchronously as `std::function` members the owner sets.
// - A feature that needs another's answer gets a query function from the owner.
// - Each feature holds only the narrow ports of the view it draws on (see main_view.h).
// - Everything from outside (widgets, timers, workers, the desktop, the page) enters through a
//   handler of `TMain`, which the window calls at its one dispatch boundary; a handler may
//   throw, and the boundary shows the failure's text in a message box. Qt signals stay at the
//   widget boundary.
//
// The view forwards each window event to the handler of the same name. Window thread only.
#pragma once

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/channel_check.h"
#include "app/guide_controller.h"
#include "app/guide_grid.h"
#include "app/layout_controller.h"
#include "app/lock_controller.h"
#include "app/main_services.h"
#include "app/main_view.h"
#include "app/media_session.h"
#include "app/number_entry.h"
#include "app/playback_controller.h"
#include "app/programme_search.h"
#include "app/recording_controller.h"
#include "app/reminder_controller.h"
#include "app/search_controller.h"
#include "app/settings_controller.h"
#include "app/site_addresses.h"
#include "app/sources_controller.h"
#include "app/start_page.h"
#include "app/status_line.h"
#include "app/tree_channels.h"
#include "app/watch_lists_controller.h"
#include "channels/list_keys.h"

namespace qelvu {

// The product name (the program's name for itself, shortcut and caption).
inline constexpr const char kProductName[] = "Qelvu网络电视播放器";
// The channel played at start-up: the first whose name contains this text (UTF-8).
inline constexpr const char kDefaultChannel[] = "东方卫视";
// The keys the logic handles itself where the focus is.
// `[` and `]` move to the previous and next line of the channel that plays.
enum class TKey { Enter, Down, Escape, PreviousLine, NextLine };

class TMain {
  Q_DECLARE_TR_FUNCTIONS(TMain)

 public:
  TMain(TMainView& view, TMainServices& services, TSiteAddresses addresses);
  ~TMain();
  TMain(const TMain&) = delete;
  TMain& operator=(const TMain&) = delete;

  void FormCreate();
  void FormShow();
  void tmr1Timer();
  void tmr2Timer();
  void GetTvListTimerTimer();
  // The handler of the private refresh message: starts the refresh worker.
  void WmGetTvList() { Refresh(sources_.sources().Items(), true); }
  void FormDestroy();

  // Finds, selects and plays the first channel (pre-order) whose name matches `text` (GBK
  // bytes) as the search keys match, and gives the focus to the tree.
  void SearchChannel(std::string_view text) {
    if (const TreeNode node = search_.First(text)) playback_.SelectAndPlay(node);
  }
  // Plays the search's next match (the first after an edit), wrapping round; the focus stays.
  void btn1Click();
  // Enter clicks the search button; the key itself always goes on to the edit box.
  void edt1KeyPress(char key) {
    if (key == '\r') btn1Click();
  }
  // The user edited the search box: the tree shows only the matching channels, or, with the
  // box empty, again what it showed before the search. A text starting with "@" finds
  // programmes instead (TProgrammeSearch), the tree shown whole. The open grid follows.
  void edt1Change();
  // Down plays the next match; Escape empties the box and returns to the tree. True when the
  // key was used.
  bool edt1KeyDown(TKey key);
  // Enter plays the selected channel; `[` and `]` the previous or next line of the channel that
  // plays. True when the key was used.
  bool tv1KeyDown(TKey key);
  // `[` and `]` where the channel plays: as in the tree.
  bool wb1KeyDown(TKey key) {
    return (key == TKey::PreviousLine || key == TKey::NextLine) &&
           playback_.StepLine(key == TKey::PreviousLine ? -1 : 1);
  }
  // A left double-click: plays the selected channel.
  void tv1DblClick() { playback_.PlaySelected(); }
  // Ctrl+F or "/": the focus goes to the search box.
  void FindShortcut() { view_.FocusEdit(); }
  // F5: as the menu's "refresh now".
  void RefreshShortcut() { mnuRefreshNowClick(); }
  // From the apply of a refreshed list (see TMainView).
  void ListChanging() {
    layout_.ListChanging();
    search_.ListChanging();
    grid_.ListChanging();
  }
  void ListChanged(std::shared_ptr<const TListKeys> keys);
  // A refresh ended (see TMainView): the status pane says what came of the work the user asked
  // for, the tree shows the first category a new playlist brought, and a window with still
  // nothing to play explains why.
  void SourcesRead(const std::vector<TSourceOutcome>& outcomes);
  void wb1Resize(int, int) { view_.SetBannerWidth(view_.ChannelPaneWidth()); }
  void wb2NewWindow2(bool& cancel) { cancel = true; }
  void marquee1Click() { services_.OpenExternal(addresses_.ServiceSiteUrl); }
  void marquee2Click() { services_.OpenExternal(addresses_.RegistrationPageUrl()); }

  // The channel tree's menu.
  void mnuAddPlaylistFileClick() { sources_.AddFile(); }
  void mnuAddPlaylistUrlClick() { sources_.AddUrl(); }
  void mnuAddAccountClick() { sources_.AddAccount(); }
  void mnuSourcesClick() { sources_.Edit(); }
  // The same refresh as the timed one, at once; nothing while a refresh runs.
  void mnuRefreshNowClick();

  // "隐藏", "上移" and "下移" on a category or a channel of the list, and "管理频道…".
  void mnuHideClick(TreeNode node) { layout_.Hide(node); }
  void mnuMoveClick(TreeNode node, int step) { layout_.Move(node, step); }
  // A node of the tree dragged and dropped in the place of another.
  void tv1Drop(TreeNode node, TreeNode place) { layout_.MoveTo(node, place); }
  void mnuManageChannelsClick() { layout_.Manage(); }
  const TChannelLayout& layout() const { return layout_.layout(); }

  // The tree's menu on a channel, of the list or a pinned one; other nodes are ignored.
  // True when the channel is a favourite, so that the menu offers to remove it.
  bool IsFavourite(TreeNode channel) const { return watch_lists_.IsFavourite(channel); }
  void mnuPlayClick(TreeNode channel) {
    if (channel.IsChannel()) playback_.SelectAndPlay(channel);
  }
  // Makes the channel a favourite, or no longer one when it is.
  void mnuFavouriteClick(TreeNode channel) { watch_lists_.ToggleFavourite(channel); }
  void mnuCopyAddressClick(TreeNode channel) {
    if (channel.IsChannel()) view_.CopyToClipboard(channels_.AddressOf(channel));
  }
  // In the user's own browser.
  void mnuOpenInBrowserClick(TreeNode channel);
  // "节目单频道…": the user picks the channel's guide channel by hand.
  void mnuGuideChannelClick(TreeNode channel) { guide_.PickGuideChannel(channel); }
  // The channel's lines as its menu lists them ("线路 1  host", ...); empty for a channel of one
  // line. mnuLineClick plays the line at `line` of them.
  std::vector<std::string> LineMenu(TreeNode channel) const { return playback_.LineMenu(channel); }
  void mnuLineClick(TreeNode channel, size_t line) { playback_.PlayLine(channel, line); }
  // From the player: the line that plays failed (the player's failure, no first frame in time,
  // a stall it could not recover from), or showed its first frame.
  // The player failed with `reason` (the page's words or the watch's).
  void PlayerFailed(const std::string& reason = {}) { playback_.PlayerFailed(reason); }
  void PlayerStarted() { playback_.PlayerStarted(); }
  // "检测频道": checks the lines of the category `node` is or is in, or of the whole list
  // without a node; while a check runs, stops it instead ("停止检测").
  void mnuCheckClick(TreeNode node) { check_.CheckClick(node); }
  // "检测频道" on a source (in the sources dialog): checks the lines that source gave the list;
  // while a check runs, stops it instead.
  void mnuCheckSourceClick(const TChannelSource& source) { check_.CheckSource(source); }
  bool Checking() const { return check_.Running(); }
  // "隐藏失效频道".
  void mnuHideFailedClick() {
    check_.HideFailedClick();
    RefilterGrid();
  }
  bool HideFailed() const { return check_.HideFailed(); }
  // The check itself, for tests that wait for its results.
  TChannelCheck& check() { return check_; }

  // Before the first tick: adds the playlists named on the command line (files or URLs) to the
  // sources, each once, and has the first tick read them at once.
  void AddStartupPlaylists(const std::vector<std::string>& given) {
    sources_.AddStartupPlaylists(given);
  }
  // The same for playlists a later start of the program handed to this window: read at once,
  // or with the first tick when it has not come yet.
  void AddHandedPlaylists(const std::vector<std::string>& given);

  // The desktop's media controls: plays the channel `step` places from the one playing (see
  // TMediaSession::Step; 0 plays it again), through the search's matches while the tree is
  // filtered.
  void MediaStep(int step);
  const TMediaSession& media() const { return media_; }
  // Each play, after the fact, for the desktop's media controls.
  std::function<void(const TNowPlaying&)> OnPlayed;
  // The node of the channel playing (nullptr before a play, or when it left the tree), and the
  // programme on now there, for the desktop's media controls.
  TreeNode PlayingNode() {
    return media_.Step(view_.tv1(), {}, watch_lists_.favourites().Items(), 0);
  }
  TGuideController::TOnNow PlayingProgramme() { return guide_.OnNow(PlayingNode()); }

  // Replaces the whole tree by the channels of cache text; never throws.
  void FillChannelTree(std::string_view text);
  // Reads the cache file and fills the tree from it; throws when the file cannot be read.
  void LoadCachedList();

  // The tree's selection moved: the programme list follows it.
  void tv1Change() { guide_.Selected(view_.tv1().Selected()); }
  // The programme list's keys: a day back or forward.
  void ProgrammeDayKey(int days) { guide_.ShiftDay(days); }
  // Enter or a double-click on a line of the programme list: the one on now plays the channel
  // live, a past one within the channel's catch-up window plays from its start.
  void ProgrammeActivated(int row);
  // Enter or a double-click on a line of the programme search's results: as on a line of the
  // programme list.
  void FoundProgrammeActivated(int row) { finder_.Activate(row); }
  const TProgrammeSearch& finder() const { return finder_; }
  // "也搜索节目简介" in the search's results: descriptions are searched too, or no longer.
  void SearchDescriptionsClick(bool on) { finder_.SetDescriptions(on); }
  // Reminders: "提醒我" on programmes, their timer, "观看" on one told, and the list to review.
  TReminderController& reminders() { return reminders_; }
  // Recording: "录制", "预约录制", the recordings list, its timer and the question on quit.
  TRecordingController& recordings() { return recordings_; }
  // "从头播放" on a line of the programme list: its programme from its start; false when it
  // cannot be caught up.
  bool ProgrammeFromStart(int row);
  // "返回直播" (the player page's button, or Escape in it): the channel a catch-up plays, live
  // again; false when no catch-up plays.
  bool BackToLive() { return playback_.BackToLive(); }
  // "下一个节目" in the player page at the end of a catch-up: the programme after it, from its
  // start; false when none was offered.
  bool CatchupNext() { return playback_.CatchupNext(); }
  // The programme guide's timer (see TMainView::StartGuideTimer).
  void GuideTimer() { guide_.GuideTimer(); }
  // The status line's timer (see TStatusPort::StartStatusTimer).
  void StatusTimer() { status_line_.Timer(); }
  // What the tree's rows show of the programme guide, the icon it gives a row's channel, and its
  // clock (Unix seconds).
  TRowGuide RowGuide(TreeNode node) { return guide_.RowGuide(node); }
  std::string GuideIcon(TreeNode node) { return guide_.GuideIcon(node); }
  int64_t GuideNow() const { return guide_.Now(); }

  // "节目表" (F3): the guide's grid over the channels the tree shows (those the search found, not
  // those hidden as failed), around the selected one (or the one playing), only those with
  // programmes unless `all`. While open, it follows the search, the failed channels' hiding and
  // a new list.
  void OpenGrid(bool all = false);
  // The grid's window or pane closed: it no longer follows the list.
  void GridClosed() { grid_.Close(); }
  // A key in the grid (Enter acts on its programme).
  void GridKey(EGridKey key) { grid_.Key(key); }
  // "预约录制" on the grid's selected programme.
  void GridRecord() { grid_.RecordSelected(); }
  // A double-click on the grid's cell at `x` of `row`.
  void GridActivated(int row, int x) {
    grid_.Select(row, x);
    grid_.Key(EGridKey::kEnter);
  }
  TGuideGrid& grid() { return grid_; }

  // Channel numbers: the digits typed outside the text boxes, Enter, Escape, Page Up and Down,
  // the entry's timer and the rows' labels.
  TNumberEntry& numbers() { return numbers_; }
  const TNumberEntry& numbers() const { return numbers_; }

  // The lock: whether the tree keeps a category closed; the user opening one (true when its
  // code was typed); whether a category or channel is locked, for its menu's "锁定" and
  // "解除锁定", which mnuLockClick toggles.
  bool CategoryClosed(TreeNode category) const { return lock_.CategoryClosed(category); }
  bool OpenCategory(TreeNode category) { return lock_.OpenCategory(category); }
  bool Locked(TreeNode node) const { return lock_.Locked(node); }
  void mnuLockClick(TreeNode node) { lock_.ToggleLock(node); }
  // "设置…".
  void mnuSettingsClick() { settings_.Edit(); }

  const std::string& version() const { return version_; }
  const TSiteAddresses& addresses() const { return addresses_; }
  const TSources& sources() const { return sources_.sources(); }
  const TWatchList& favourites() const { return watch_lists_.favourites(); }
  const TWatchList& recent() const { return watch_lists_.recent(); }
  const TLinePlayer& lines() const { return playback_.lines(); }
  const TListStatus& list_status() const { return sources_.status(); }

 private:
  // A channel started playing: the recently watched and the desktop's media controls hear.
  void Played(TreeNode channel, const TListChannel& watched);
  // Reads `read` on the refresh's worker, all the sources joined again.
  void Refresh(std::vector<TChannelSource> read, bool wait_for_running);
  // The tree shows a new list with these keys: the guide, the search and the check follow.
  void ListShown(std::shared_ptr<const TListKeys> keys);
  // Whether the grid has a row for `channel`: one the search found (all, without a search), not
  // hidden as failed. Valid until the search changes.
  std::function<bool(TreeNode)> GridShows() const;
  // The channels shown changed: an open grid follows.
  void RefilterGrid();

  TMainView& view_;
  TMainServices& services_;
  const TSiteAddresses addresses_;
  std::string version_;
  bool first_tick_done_ = false;
  TStatusLine status_line_;
  TTreeChannels channels_;
  TWatchListsController watch_lists_{channels_, status_line_};
  TSourcesController sources_;
  TSearchController search_{view_, view_};
  TChannelCheck check_{view_, channels_, status_line_};
  TPlaybackController playback_{view_, channels_, status_line_};
  TStartPage start_page_{view_, view_};
  TGuideController guide_;
  TGuideGrid grid_;
  TProgrammeSearch finder_{view_};
  TReminderController reminders_{view_, channels_, guide_, finder_};
  TRecordingController recordings_{view_, channels_, guide_};
  TMediaSession media_;
  TNumberEntry numbers_{view_, channels_};
  TLockController lock_{view_, channels_};
  TSettingsController settings_{view_, lock_, numbers_, recordings_, check_};
  TLayoutController layout_{view_, view_, status_line_};
};

}  // namespace qelvu
