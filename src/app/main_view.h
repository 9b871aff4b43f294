// What the main window's logic needs from the window: the abstract view behind `TMain`.
//
// The real Qt window implements it; tests use a fake. Texts are UTF-8 except where a method says
// GBK. Window thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/status_line.h"
#include "channels/channel_layout.h"
#include "channels/channel_sources.h"
#include "channels/channel_tree.h"
#include "channels/list_keys.h"
#include "channels/playlist.h"
#include "channels/refresh_worker.h"
#include "check/line_check.h"
#include "check/line_rank.h"
#include "guide/guide_reader.h"

namespace qelvu {

enum class TTimerId { tmr1, tmr2, GetTvListTimer };

// What the sources dialog gives back when it is accepted: the sources as edited, and the source
// "检测频道" was pressed on (its lines to check, or the check that runs to stop), if any.
struct TSourcesEdit {
  TSources sources;
  std::optional<TChannelSource> check;
};

// One line of the programme list: a programme of the selected channel's day.
struct TProgrammeLine {
  // Its start in local time, "20:00".
  std::string time;
  std::string title;
  // The programme on now, and how much of it has passed (0 to 100).
  bool on_now = false;
  int progress = 0;
  // What choosing it does beyond the live channel: "回看" (a past programme that plays from its
  // archive), "从头播放" (the one on now, from its start), or empty.
  std::string mark{};
  // A programme to come that has a reminder.
  bool reminded = false;

  friend bool operator==(const TProgrammeLine&, const TProgrammeLine&) = default;
};

// The programme list's day: its heading ("CCTV-1 12月13日 星期日") and its programmes in order.
struct TProgrammeDay {
  std::string heading;
  std::vector<TProgrammeLine> lines;
  // The channel it is of, whose name and logo the list's heading shows.
  TreeNode channel{};
  std::string channel_name{};
  std::string date{};
};
// One programme the programme search found, as its list shows it.
struct TFoundLine {
  // Its day and start in local time, "12-13 20:00".
  std::string time;
  std::string channel;
  std::string title;
  enum class TWhen { Past, Now, Future };
  TWhen when = TWhen::Future;
  // As TProgrammeLine::mark and ::reminded.
  std::string mark{};
  bool reminded = false;

  friend bool operator==(const TFoundLine&, const TFoundLine&) = default;
};

// The programme search's results: a heading ("节目：xwlb　12 个") and the programmes by start.
struct TFoundProgrammes {
  std::string heading;
  std::vector<TFoundLine> lines;
  // The line to show first: the first on now or to come, else the last (-1: none).
  int current = -1;
};

// What the user picked as a channel's guide channel ("节目单频道…").
struct TGuidePick {
  // The matching rules decide; no guide at all; the guide channel `id`.
  enum class TKind { Rules, None, Channel };
  TKind kind = TKind::Rules;
  // The guide channel picked, or the one the rules find (to show as current); "" for none.
  std::string id;

  friend bool operator==(const TGuidePick&, const TGuidePick&) = default;
};

enum class TBrowserPane { wb1, wb2 };

// The view is a set of narrow ports: each feature of the logic holds the ones it draws on, and
// `TMainView` is their union, which the window and the test fake implement.

// The channel tree, and a line shown inside it in place of its nodes' blank (empty: none).
class TTreePort {
 public:
  virtual ~TTreePort() = default;
  virtual TChannelTree& tv1() = 0;
  virtual void SetTreeHint(const std::string& hint) = 0;
};

// The search box `edt1`: its text as GBK bytes.
class TSearchPort {
 public:
  virtual ~TSearchPort() = default;
  virtual std::string EditText() const = 0;
  virtual void FocusEdit() = 0;
  // Replaces the box's text without telling the logic of an edit.
  virtual void SetEditText(const std::string& text) = 0;
};

// The two browser panes: the channel pane `wb1` and the notice pane `wb2`.
class TPanePort {
 public:
  virtual ~TPanePort() = default;
  // Hands a Unicode address to a browser pane; returns at once.
  virtual void Navigate(TBrowserPane pane, const std::string& url) = 0;
  // Plays a playlist channel's stream in the channel pane; returns at once.
  virtual void PlayStream(const TPlaylistEntry& channel) = 0;
  virtual int ChannelPaneWidth() const = 0;
};

// The status panel `pnl1`, which covers the tree while a list loads.
class TNoticePort {
 public:
  virtual ~TNoticePort() = default;
  virtual void ShowStatusPanel() = 0;
  virtual void HideStatusPanel() = 0;
  virtual void SetStatusPanelCaption(const std::string& caption) = 0;
  virtual void RepaintStatusPanel() = 0;
};

// The window around the features: the banner `pnlAd`, the caption, the timers, the message
// queue and the clipboard.
class TShellPort {
 public:
  virtual ~TShellPort() = default;
  virtual int BannerWidth() const = 0;
  virtual void SetBannerWidth(int width) = 0;
  virtual void RepaintBanner() = 0;

  virtual void SetWindowCaption(const std::string& caption) = 0;
  virtual void ShowUrlLabel() = 0;

  virtual void EnableTimer(TTimerId timer) = 0;
  virtual void DisableTimer(TTimerId timer) = 0;

  // Runs the window messages already pending, without waiting for more.
  virtual void ProcessPendingMessages() = 0;

  // Sends the private refresh message to the window and returns once it has been handled.
  virtual void SendGetTvList() = 0;

  // Puts UTF-8 text on the system clipboard.
  virtual void CopyToClipboard(const std::string& text) = 0;
};

// What the apply of a refreshed list tells the window, which hands each to the logic's handler
// of the same name at its dispatch boundary.
class TListEventPort {
 public:
  virtual ~TListEventPort() = default;
  // Before the apply's first change to the tree, and once the tree shows the new list, with the
  // list's search keys (null when the apply failed).
  virtual void ListChanging() = 0;
  virtual void ListChanged(std::shared_ptr<const TListKeys> keys) = 0;
  // Once a refresh has ended (after ListChanged, when the list changed), with what became of
  // each source it read.
  virtual void SourcesRead(const std::vector<TSourceOutcome>& outcomes) = 0;
};

// The channel check's results on the tree: a channel none of whose lines worked at its last
// check is greyed with the reason in its tooltip, and not shown at all with `hide_failed`.
class TCheckPort {
 public:
  virtual ~TCheckPort() = default;
  virtual void ShowCheckResults(std::shared_ptr<const TCheckResults> results, bool hide_failed) = 0;
};

// The dialogs of the sources; each gives nothing when the user cancels.
class TSourcesPort {
 public:
  virtual ~TSourcesPort() = default;
  // A playlist file's path.
  virtual std::optional<std::string> AskPlaylistFile() = 0;
  // A playlist's web address as typed.
  virtual std::optional<std::string> AskPlaylistUrl() = 0;
  // A provider account: server, user name, password and User-Agent.
  virtual std::optional<TProviderAccount> AskAccount() { return std::nullopt; }
  // Lists `sources` in order, each with its note (channel count, last result), with add,
  // remove and move up/down, and "检测频道" on the selected source; the edited list when
  // accepted. `directory_url` is the directory site's address, to name it; `guide_failures`
  // say why guides failed at their last update ("address: reason").
  virtual std::optional<TSourcesEdit> EditSources(
      const TSources& sources, const std::string& directory_url,
      const std::vector<std::string>& notes, const std::vector<std::string>& guide_failures) = 0;
};

// The programme guide's part of the window.
class TGuidePort {
 public:
  virtual ~TGuidePort() = default;
  // The programme guide changed what the tree's rows show (their titles on now): they are
  // drawn again, the tree's nodes, selection and scrolling left as they are.
  virtual void GuideChanged() {}
  // Calls TMain::GuideTimer once after `milliseconds`, replacing any call still to come.
  virtual void StartGuideTimer(int milliseconds) { (void)milliseconds; }
  // The programme list beside the tree, in the notice pane's place, with the line on now in
  // view; HideProgrammes gives the notice pane its place back.
  virtual void ShowProgrammes(const TProgrammeDay& day) { (void)day; }
  virtual void HideProgrammes() {}
  // "节目表": the grid of the guide shows (TMain::grid() has what it shows), or shows anew after
  // it changed.
  virtual void ShowGrid() {}
  virtual void GridChanged() {}
  // "节目单频道…": lets the user pick the guide channel of the channel `channel` (UTF-8) from
  // `channels` (searchable), or none, or the rules again, `current` chosen at first; nothing
  // when cancelled.
  virtual std::optional<TGuidePick> AskGuideChannel(const std::string& channel,
                                                    const std::vector<TGuideChannel>& channels,
                                                    const TGuidePick& current) {
    (void)channel;
    (void)channels;
    (void)current;
    return std::nullopt;
  }
};

// The programme search's results, in the programme list's place while they are shown; hidden,
// the programme list (or the notice pane) is back.
class TProgrammeSearchPort {
 public:
  virtual ~TProgrammeSearchPort() = default;
  virtual void ShowFoundProgrammes(const TFoundProgrammes& found) { (void)found; }
  virtual void HideFoundProgrammes() {}
};

// A reminder come due, as the user is told of it.
struct TReminderNotice {
  // What TReminderController::Watch is given to play it.
  int id = 0;
  // The programme's title; its time and channel ("20:00  CCTV-5"); the channel's name alone.
  std::string title;
  std::string body;
  std::string channel;
  // The file of the channel's logo as the logo cache keeps it; empty when there is none yet.
  std::string image;
};

// The reminders' part of the window.
class TReminderPort {
 public:
  virtual ~TReminderPort() = default;
  // Tells of a reminder come due: a desktop notification with a "观看" button, or where no
  // notification server answers, a message in the window with one; either calls
  // TReminderController::Watch(notice.id).
  virtual void TellReminder(const TReminderNotice& notice) { (void)notice; }
  // Calls TReminderController::Timer once after `milliseconds`, replacing any call still to come.
  virtual void StartReminderTimer(int milliseconds) { (void)milliseconds; }
  // The file the logo cache keeps the logo of `channel` in, for the desktop to show; empty when
  // it has none (yet).
  virtual std::string ChannelLogoFile(TreeNode channel) {
    (void)channel;
    return {};
  }
  // Brings the window to the front of the desktop.
  virtual void RaiseWindow() {}
};

// The recordings' part of the window.
class TRecordingPort {
 public:
  virtual ~TRecordingPort() = default;
  // Calls TMain::RecordingTimer once after `milliseconds`, replacing any call still to come.
  virtual void StartRecordingTimer(int milliseconds) { (void)milliseconds; }
  // The recordings changed or progressed: an open list of them is drawn again.
  virtual void RecordingsChanged() {}
  // Opens `path` (a folder) in the desktop's file manager.
  virtual void OpenPath(const std::string& path) { (void)path; }
  // The time-shift buffers the player starts from now on keep this many minutes.
  virtual void SetTimeshiftMinutes(int minutes) { (void)minutes; }
};

// Channel numbers in the window: the number typed over the channel pane's corner, and the timer
// that ends its entry.
class TNumberPort {
 public:
  virtual ~TNumberPort() = default;
  // Shows `text` (the digits typed, or the number and name of the channel that starts) over
  // the channel pane's corner; empty hides it.
  virtual void ShowNumberEntry(const std::string& text) { (void)text; }
  // Calls TMain::NumberTimer once after `milliseconds`, replacing any call still to come.
  virtual void StartNumberTimer(int milliseconds) { (void)milliseconds; }
  // The numbers, or whether the tree shows them, changed: its rows are drawn again.
  virtual void NumbersChanged() {}
};

// The form a finished recording is kept in: the MPEG-TS as it arrived, or that remuxed.
enum class TRecordingFormat { kTs, kMkv, kMp4 };

// What "设置…" edits: the numbers, the lock, the recordings and the time-shift buffer.
struct TSettings {
  // Numbers before the channels' names in the tree and the caption.
  bool show_numbers = false;
  // A PIN is set; the new PIN (empty: as it was), or none at all with `clear_pin`.
  bool has_pin = false;
  std::string new_pin{};
  bool clear_pin = false;
  // The words that lock a category with the PIN, one per entry.
  std::vector<std::string> adult_words{};
  // Where recordings go (UTF-8; empty: the videos folder's own).
  std::string recordings_folder{};
  TRecordingFormat recording_format = TRecordingFormat::kTs;
  // A scheduled programme is recorded from this long before its start to this long after its
  // end.
  int before_minutes = 1;
  int after_minutes = 2;
  // How far back a live channel can be rewound.
  int timeshift_minutes = 30;
  // Which of a channel's lines play first: the fastest or the best, and where IPv6 lines go.
  TLineRanking line_ranking{};
};

class TLockPort {
 public:
  virtual ~TLockPort() = default;
  // Asks for a PIN or a list's code, saying `prompt`; nothing when cancelled.
  virtual std::optional<std::string> AskPin(const std::string& prompt) {
    (void)prompt;
    return std::nullopt;
  }
  // What is closed changed: the tree closes and shows its locked categories anew.
  virtual void LocksChanged() {}
  // "设置…": the settings as the user edits them; nothing when cancelled.
  virtual std::optional<TSettings> EditSettings(const TSettings& current) {
    (void)current;
    return std::nullopt;
  }
};

// "管理频道…": the list's categories and channels in the layout's order, each with whether it
// shows (names GB18030, as the list holds them), for the user to tick, order and search; the
// edited outline when accepted.
class TLayoutPort {
 public:
  virtual ~TLayoutPort() = default;
  virtual std::optional<TLayoutOutline> ArrangeChannels(const TLayoutOutline& outline) {
    (void)outline;
    return std::nullopt;
  }
};

class TMainView : public TStatusPort,
                  public TTreePort,
                  public TSearchPort,
                  public TPanePort,
                  public TNoticePort,
                  public TShellPort,
                  public TListEventPort,
                  public TCheckPort,
                  public TSourcesPort,
                  public TGuidePort,
                  public TProgrammeSearchPort,
                  public TReminderPort,
                  public TRecordingPort,
                  public TNumberPort,
                  public TLockPort,

                  public TLayoutPort {};

}  // namespace qelvu
