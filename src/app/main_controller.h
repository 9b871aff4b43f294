// `TMain`: the main window's logic - start-up, the channel list and its sources, search and
// play, the favourites and the recently watched, the banner follow-up and the refreshes -
// written against the abstract view `TMainView`.
//
// The view forwards each window event to the handler of the same name. A handler may throw; the
// view's event-dispatch boundary shows the failure's text in a message box. Window thread only.
#pragma once

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catchup_controller.h"
#include "app/channel_check.h"
#include "app/guide_controller.h"
#include "app/list_status.h"
#include "app/list_view.h"
#include "app/main_services.h"
#include "app/main_view.h"
#include "app/media_session.h"
#include "app/site_addresses.h"
#include "app/start_page.h"
#include "app/watch_list_saver.h"
#include "channels/line_player.h"
#include "channels/list_keys.h"
#include "channels/search_index.h"
#include "channels/watch_lists.h"

namespace qelvu {

// The product name (the program's name for itself, shortcut and caption).
inline constexpr const char kProductName[] = "Qelvu网络电视播放器";
// The channel played at start-up: the first whose name contains this text (UTF-8).
inline constexpr const char kDefaultChannel[] = "东方卫视";
// The pinned categories above the list: source texts (UTF-8) of the names the tree shows,
// FavouritesCategory() and RecentCategory().
inline constexpr const char kFavouritesCategory[] = QT_TRANSLATE_NOOP("TMain", "我的收藏");
inline constexpr const char kRecentCategory[] = QT_TRANSLATE_NOOP("TMain", "最近观看");
std::string FavouritesCategory();
std::string RecentCategory();

// A playlist's web address as the user typed it, trimmed, with "http://" where no scheme was
// typed; "" when nothing was. Throws std::runtime_error for a scheme other than http(s).
std::string PlaylistAddress(std::string typed);
// The same for a programme guide's web address.
std::string GuideAddress(std::string typed);

// The keys the logic handles itself where the focus is.
// `[` and `]` move to the previous and next line of the channel that plays.
enum class TKey { Enter, Down, Escape, PreviousLine, NextLine };

class TMain {
  Q_DECLARE_TR_FUNCTIONS(TMain)

 public:
  TMain(TMainView& view, TMainServices& services, TSiteAddresses addresses);

  void FormCreate();
  void FormShow();
  void tmr1Timer();
  void tmr2Timer();
  void GetTvListTimerTimer();
  // The handler of the private refresh message: starts the refresh worker.
  void WmGetTvList();
  void FormDestroy();

  // Finds, selects and plays the first channel (pre-order) whose name matches `text` (GBK
  // bytes) as the search keys match, and gives the focus to the tree.
  void SearchChannel(std::string_view text);
  // Plays the search's next match (the first after an edit), wrapping round; the focus stays.
  void btn1Click();
  // Enter clicks the search button; the key itself always goes on to the edit box.
  void edt1KeyPress(char key);
  // The user edited the search box: the tree shows only the matching channels, or, with the
  // box empty, again what it showed before the search.
  void edt1Change();
  // Down plays the next match; Escape empties the box and returns to the tree. True when the
  // key was used.
  bool edt1KeyDown(TKey key);
  // Enter plays the selected channel; `[` and `]` the previous or next line of the channel that
  // plays. True when the key was used.
  bool tv1KeyDown(TKey key);
  // `[` and `]` where the channel plays: as in the tree.
  bool wb1KeyDown(TKey key);
  // A left double-click: plays the selected channel.
  void tv1DblClick();
  // Ctrl+F or "/": the focus goes to the search box.
  void FindShortcut();
  // F5: as the menu's "refresh now".
  void RefreshShortcut();
  // From the apply of a refreshed list (see TMainView).
  void ListChanging();
  void ListChanged(std::shared_ptr<const TListKeys> keys);
  // A refresh ended (see TMainView): the status pane says what came of the work the user asked
  // for, the tree shows the first category a new playlist brought, and a window with still
  // nothing to play explains why.
  void SourcesRead(const std::vector<TSourceOutcome>& outcomes);
  void wb1Resize(int width, int height);
  void wb2NewWindow2(bool& cancel);
  void marquee1Click();
  void marquee2Click();

  // The channel tree's menu.
  void mnuAddPlaylistFileClick();
  void mnuAddPlaylistUrlClick();
  void mnuSourcesClick();
  // The same refresh as the timed one, at once; nothing while a refresh runs.
  void mnuRefreshNowClick();

  // The tree's menu on a channel, of the list or a pinned one; other nodes are ignored.
  // True when the channel is a favourite, so that the menu offers to remove it.
  bool IsFavourite(TreeNode channel) const;
  void mnuPlayClick(TreeNode channel);
  // Makes the channel a favourite, or no longer one when it is.
  void mnuFavouriteClick(TreeNode channel);
  void mnuCopyAddressClick(TreeNode channel);
  // In the user's own browser.
  void mnuOpenInBrowserClick(TreeNode channel);
  // "节目单频道…": the user picks the channel's guide channel by hand.
  void mnuGuideChannelClick(TreeNode channel) { guide_.PickGuideChannel(channel); }
  // The channel's lines as its menu lists them ("线路 1  host", ...); empty for a channel of one
  // line. mnuLineClick plays the line at `line` of them.
  std::vector<std::string> LineMenu(TreeNode channel) const;
  void mnuLineClick(TreeNode channel, size_t line);
  // From the player: the line that plays failed (the player's failure, no first frame in time,
  // a stall it could not recover from), or showed its first frame.
  // The player failed with `reason` (the page's words or the watch's).
  void PlayerFailed(const std::string& reason = {});
  void PlayerStarted();
  // "检测频道": checks the lines of the category `node` is or is in, or of the whole list
  // without a node; while a check runs, stops it instead ("停止检测").
  void mnuCheckClick(TreeNode node);
  // "检测频道" on a source (in the sources dialog): checks the lines that source gave the list;
  // while a check runs, stops it instead.
  void mnuCheckSourceClick(const TChannelSource& source);
  bool Checking() const { return check_.Running(); }
  // "隐藏失效频道".
  void mnuHideFailedClick();
  bool HideFailed() const { return check_.HideFailed(); }
  TChannelCheck& check() { return check_; }

  // Before the first tick: adds the playlists named on the command line (files or URLs) to the
  // sources, each once, and has the first tick read them at once.
  void AddStartupPlaylists(const std::vector<std::string>& given);
  // The same for playlists a later start of the program handed to this window: read at once,
  // or with the first tick when it has not come yet.
  void AddHandedPlaylists(const std::vector<std::string>& given);

  // The desktop's media controls: plays the channel `step` places from the one playing (see
  // TMediaSession::Step; 0 plays it again), through the search's matches while the tree is
  // filtered.
  void MediaStep(int step);
  TMediaSession& media() { return media_; }
  // The node of the channel playing (nullptr before a play, or when it left the tree), and the
  // programme on now there, for the desktop's media controls.
  TreeNode PlayingNode();
  TGuideController::TOnNow PlayingProgramme() { return guide_.OnNow(PlayingNode()); }

  // Replaces the whole tree by the channels of cache text; never throws.
  void FillChannelTree(std::string_view text);
  // Reads the cache file and fills the tree from it; throws when the file cannot be read.
  void LoadCachedList();

  // The tree's selection moved: the programme list follows it.
  void tv1Change();
  // The programme list's keys: a day back or forward.
  void ProgrammeDayKey(int days) { guide_.ShiftDay(days); }
  // Enter or a double-click on a line of the programme list: the one on now plays the channel
  // live, a past one within the channel's catch-up window plays from its start.
  void ProgrammeActivated(int row);
  // "从头播放" on a line of the programme list: its programme from its start; false when it
  // cannot be caught up.
  bool ProgrammeFromStart(int row);
  // "返回直播" (the player page's button, or Escape in it): the channel a catch-up plays, live
  // again; false when no catch-up plays.
  bool BackToLive();
  // "下一个节目" in the player page at the end of a catch-up: the programme after it, from its
  // start; false when none was offered.
  bool CatchupNext();
  // The programme guide's timer (see TMainView::StartGuideTimer).
  void GuideTimer() { guide_.GuideTimer(); }
  // The status line's timer (see TStatusPort::StartStatusTimer).
  void StatusTimer() { status_line_.Timer(); }
  // The programme guide in the window: what the tree's rows show of it.
  TGuideController& guide() { return guide_; }

  const std::string& version() const { return version_; }
  const TSiteAddresses& addresses() const { return addresses_; }
  const TSources& sources() const { return sources_; }
  const TWatchList& favourites() const { return favourites_; }
  const TWatchList& recent() const { return recent_; }
  const TLinePlayer& lines() const { return lines_; }
  const TListStatus& list_status() const { return status_; }

 private:
  // A directory channel's page in wb1; a playlist channel's stream, its lines from `line` on.
  void Play(TreeNode channel, std::optional<size_t> line = std::nullopt);
  // The channel played (live or caught up): it goes first among the recently watched and to
  // the desktop's media controls.
  void Watched(TreeNode channel, const TListChannel& watched);
  // `programme` of `channel` from its start at its catch-up address; false when it cannot be.
  bool PlayCatchup(TreeNode channel, const TProgramme& programme);
  // The catch-up attributes of the channel (its first line's); none for a directory channel.
  TChannelTags TagsOf(TreeNode channel) const;
  // The lines of the channel `channel` stands for: its own in the list, or for a pinned one
  // those of the list's channel it keeps (itself alone when the list has none).
  std::vector<TreeNode> LinesFor(TreeNode channel) const;
  // Shows the channel where it sits (its category expanded, the focus in the tree) and plays it.
  void SelectAndPlay(TreeNode channel);
  // The channel as the watch lists keep it.
  TListChannel ChannelAt(TreeNode channel) const;
  // Where the channel plays from: its page's address, or a playlist channel's stream (UTF-8).
  std::string AddressOf(TreeNode channel) const;
  // Plays the channel watched last where the list or the favourites still have it; false when
  // neither has.
  bool PlayLastWatched();
  // Shows the favourites and the recently watched above the list, each when it holds any, and
  // keeps the selection on a pinned channel that stays.
  void ShowWatchLists();
  // Adds a playlist source (once) and reads it at once.
  void AddPlaylist(const TChannelSource& source);
  // Writes the sources to the settings file; a failure goes to the caller.
  void SaveSources() const;
  void Refresh(std::vector<TChannelSource> read, bool wait_for_running);
  // Checks the playlist lines of the categories [first_category, end_category), only those
  // `source` gave when there is one.
  void CheckLines(int first_category, int end_category,
                  const std::optional<TChannelSource>& source);
  std::vector<TChannelSource> Playlists() const;
  // The tree shows a new list with these keys: the search starts over on them.
  void ListShown(std::shared_ptr<const TListKeys> keys);
  // Filters the tree by the search box's text (GBK bytes), or shows it as before the search.
  void ApplySearch(const std::string& text);
  std::vector<TreeNode> NodesOf(const std::vector<int>& channels) const;
  // Selects the channel that plays when its category is expanded in the list.
  void SelectPlayingWhenShown();
  // Selects the first category named `name` (GBK) and scrolls it to the top.
  void ShowCategory(const std::string& name);
  // The expanded categories of the list, kept in the settings file between runs.
  void RestoreExpandedCategories();
  void SaveExpandedCategories() const;

  TMainView& view_;
  TMainServices& services_;
  const TSiteAddresses addresses_;
  std::string version_;
  TSources sources_;
  TWatchList favourites_;
  // Newest first.
  TWatchList recent_{kRecentLength};
  TStatusLine status_line_;
  TWatchListSaver watch_list_saver_{status_line_};
  // The sources the first tick reads at once.
  std::vector<TChannelSource> startup_reads_;
  bool first_tick_done_ = false;

  // The search keys of the list the tree shows (null while a refreshed list comes in).
  std::shared_ptr<const TListKeys> keys_;
  TSearchFilter filter_;
  // The box's text the tree is filtered by (GBK bytes; empty: not filtered).
  std::string search_text_;
  // What the tree showed before the search began; set while it is filtered.
  std::optional<TTreeState> before_search_;
  // The selection among the matches while a refreshed list comes in.
  std::optional<TNodeKey> searched_selection_;
  // Which match Enter played last (-1: none since the last edit).
  int match_ = -1;
  TChannelCheck check_{view_, status_line_};
  // The programme on now of the channel whose lines play, and what its logo is taken from
  // (TGuideController::HeadAsItsRow), for the player's caption.
  std::string play_programme_;
  TPlaylistEntry play_head_;
  TLinePlayer lines_{[this](const TPlaylistEntry& entry) {
    TPlaylistEntry shown = entry;
    shown.programme = play_programme_;
    shown.tags = play_head_.tags;
    shown.guide_icon = play_head_.guide_icon;
    view_.PlayStream(shown);
  }};
  bool list_changing_ = false;
  TListStatus status_{status_line_, addresses_.DirectoryBaseUrl};
  // The channel the pane plays (or last played), as the watch lists keep it.
  std::optional<TListChannel> playing_;
  TStartPage start_page_{view_};
  TGuideController guide_;
  TCatchupController catchup_;
  TMediaSession media_;
};

}  // namespace qelvu
