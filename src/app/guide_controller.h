// `TGuideController`: the programme guide in the window - which guides the list's playlists
// name and the user added (merged, each once), when they are brought up to date (at a start when
// the stored copy is older than 12 hours, with every refresh of the list, with "立即刷新"), the
// progress of a long import in the status pane ("正在更新节目单 45%"), and what each row of the
// tree shows of it (the title on now, its tooltip with now and next). The updates themselves run on
// the services' worker; here only what the window sees.
//
// Owns its connection to the store and the matching of the list shown; owned by TMain, which
// forwards the window's events. Window thread only.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/main_services.h"
#include "app/main_view.h"
#include "app/programme_search.h"
#include "guide/channel_guide.h"
#include "guide/guide_choices.h"
#include "guide/guide_interface.h"

namespace qelvu {

// What the tree shows of one channel's guide.
struct TRowGuide {
  // The title on now, UTF-8; empty when the channel has none (or no guide).
  std::string now_title;
  // Now and next with their times in local time, one a line; empty without a guide.
  std::string tooltip;
};

class TGuideController {
  Q_DECLARE_TR_FUNCTIONS(TGuideController)

 public:
  // `store_path` is the guide store's file; `clock` gives the time (Unix seconds);
  // `settings_file` keeps the guide channels the user chose by hand.
  TGuideController(TGuidePort& view, TTreePort& tree,
                   std::string store_path = TGuideStore::DefaultPath(),
                   std::function<int64_t()> clock = {},
                   std::string settings_file = GetSettingsFileName());
  ~TGuideController();

  // The tree shows another list: the rows are matched to the guide again.
  void ListShown();
  // The sources the list is read from, as they are now.
  void SetSources(const TSources& sources) { sources_ = sources; }
  // At the window's first tick: brings the guides up to date when their copies are old.
  void Start();
  // A refresh read these playlists: their guides are kept, and every guide is fetched again
  // for the refresh's list once it is shown (ListShown).
  void SourcesRead(const std::vector<TSourceGuides>& guides);
  // "立即刷新": every guide is fetched again once the refresh's list is shown, or when the
  // refresh ends without a new list (RefreshEnded).
  void RefreshNow() { refresh_asked_ = true; }
  void RefreshEnded();
  // The user added or removed guides of their own (SetSources has the new list): one removed
  // leaves the store and the rows at once, one added is fetched.
  void GuidesEdited();
  // The timer a programme boundary set has come: the rows show what is on now.
  void GuideTimer();

  // What the row of `node` (a channel of the list, a favourite or a recently watched one)
  // shows; nothing for other nodes.
  TRowGuide RowGuide(TreeNode node);
  // The tree's selection moved to `node`: a channel with a guide channel shows its
  // programmes of today in the programme list, any other node the notice pane.
  void Selected(TreeNode node);
  // The programme list goes `days` days back (negative) or forward.
  void ShiftDay(int days);
  // True when `row` of the programme list is the programme on now.
  bool IsNowRow(int row) const;
  // The programme `row` of the programme list shows, and the channel the list is of.
  std::optional<TProgramme> ProgrammeAt(int row) const;
  TreeNode Shown() const { return selected_; }

  // "节目单频道…" on `node`, a playlist channel: the user picks its guide channel from the store's
  // (or none, or the rules again); the choice is kept in the settings file and the rows show it at
  // once. A guide channel whose programmes were not kept (no rule found it for any channel)
  // has every guide read again in full. Throws when the choice cannot be saved.
  void PickGuideChannel(TreeNode node);
  // The address of the icon the guide gives `node`'s guide channel; empty without one.
  std::string GuideIcon(TreeNode node);
  // Gives `entry` what the player's caption takes the channel's logo from, as the channel's row
  // in the tree takes it: the row's own tags (its tvg-logo) and its guide channel's icon.
  void HeadAsItsRow(TreeNode channel, TPlaylistEntry& entry);

  // The caption's words for a stream starting on `node`: "正在播放：<now>　下一个：<next>", or
  // empty without a guide.
  std::string PlayCaption(TreeNode node);

  // The programme on now on `node` and when that changes (Unix seconds: its end, or the next
  // one's start; 0 when the guide knows no later change). Empty without a guide.
  struct TOnNow {
    std::string title;
    int64_t until = 0;
  };
  TOnNow OnNow(TreeNode node);
  // The programme that follows `programme` on `node`: the one on at its end, else the next to
  // start. Empty without a guide or when the guide knows none.
  std::optional<TProgramme> ProgrammeAfter(TreeNode node, const TProgramme& programme);
  // The guide's clock (Unix seconds).
  int64_t Now() const;
  // The programmes whose title or sub-title matches `query` (UTF-8) as the channel search
  // matches names, of the list's channels, from the list's catch-up window back to the guide's
  // end, by start: at most `limit`, each given to the first channel of the tree that shows its
  // guide channel, in that channel's time.
  std::vector<TFoundProgramme> FindProgrammes(const std::string& query, size_t limit,
                                              bool descriptions = false);
  // The rows' programmes may have changed (an update, another list): raised after the rows and
  // the programme list follow.
  std::function<void()> ProgrammesChanged;

  // The programmes of `node` (a channel of the list or a pinned one) overlapping [from, to), by
  // start, in its own time (empty without a guide); for the grid, whether the store has any for
  // it, and the time the guide spans, from local midnight of the longest catch-up window back to
  // as far ahead as guides are kept.
  std::vector<TProgramme> Programmes(TreeNode node, int64_t from, int64_t to);
  bool HasProgrammes(TreeNode node);
  std::pair<int64_t, int64_t> Span() const;

  // An update in the background tells how far it got ("正在更新节目单 45%"), and once it ended
  // what came of it: "" when every guide was read, else how many failed.
  std::function<void(const std::string& text)> UpdateProgress;
  std::function<void(const std::string& summary)> UpdateEnded;
  // Raised to run `update` in the background; it reports its `progress` (0 to 1) and its end
  // (`done`) on the window's thread.
  std::function<void(TGuideUpdate update, std::function<void(double)> progress,
                     std::function<void(const TGuideUpdateResult&)> done)>
      StartUpdate;
  // The most questions to the guide interface that wait: more than the rows a window shows.
  static constexpr size_t kInterfaceWaiting = 64;
  // How many questions the guide interface was sent (for the bench and the tests).
  int InterfaceQuestions() const { return requests_ ? requests_->Sent() : 0; }
  // Why each guide of the last update failed ("address: reason"), for the sources dialog.
  const std::vector<std::string>& failures() const { return failures_; }
  // The mark the programme list shows beside `programme` of `node` (see TProgrammeLine::mark).
  std::function<std::string(TreeNode node, const TProgramme& programme)> Mark;
  // Whether `programme` of `node` has a reminder.
  std::function<bool(TreeNode node, const TProgramme& programme)> Reminded;
  // The programme list is drawn again (a reminder was set or removed).
  void Redraw() { ShowDay(); }

 private:
  // Every guide the sources name, in source order, each once. With `web_named`, those only
  // playlists read over http or https name are put there too.
  std::vector<std::string> Urls(std::set<std::string>* web_named = nullptr);
  void Update(bool force);
  void Progress(double share);
  void Finished(const TGuideUpdateResult& result);
  // Shows the programme list of selected_ on day_ (or hides it).
  void ShowDay();
  // Schedules GuideTimer at the next programme boundary of the rows seen.
  void ScheduleBoundary(int64_t at);
  // Where `node`'s programmes are read: its guide channel (empty for none) and its tvg-shift;
  // for a channel no XMLTV guide matches, what the guide interface of its source (or the user's)
  // answers for it, `interface` naming the question.
  struct TGuideOf {
    std::string id;
    int64_t shift = 0;
    std::optional<TInterfaceAsk> interface;
  };
  TGuideOf GuideOf(TreeNode node);
  // The guide interface answering for `node` (url and name, no day), when one does.
  std::optional<TInterfaceAsk> InterfaceOf(TreeNode node);
  // Asks the interface for those of `days` it has no fresh answer of.
  void AskInterface(const TInterfaceAsk& channel, const std::vector<std::string>& days);
  void InterfaceAnswered(const TInterfaceAnswer& answer);
  // What the guide has for `node`, a channel of the list or a pinned one.
  bool HasGuide(TreeNode node);
  TNowNext NowNextOf(TreeNode node, int64_t at);
  std::vector<TProgramme> ProgrammesOf(TreeNode node, int64_t from, int64_t to);
  // A pinned channel's guide channel (by the tags its options keep, or the user's choice) and
  // its tvg-shift.
  std::pair<std::string, int64_t> PinnedGuide(TreeNode node);
  // The guide channel a pinned channel of `key` shows: matcher_'s for a key of the list, else
  // found once in the store for that key alone.
  std::string MatchPinned(const TMatchKey& key);
  // The guide channel `node` (a channel of the list or a pinned one) shows; "" for none.
  std::string GuideIdOf(TreeNode node);
  // Opens the store once; without `create`, only a store that exists already. True when open.
  bool OpenStore(bool create);

  TGuidePort& view_;
  TTreePort& tree_;
  const std::string store_path_;
  const std::function<int64_t()> clock_;
  const std::string settings_file_;
  TGuideChoices choices_;
  TSources sources_;
  std::unique_ptr<TGuideStore> store_;
  std::vector<std::string> failures_;
  std::unique_ptr<TChannelGuide> guide_;
  // The guide channels the list may show (never all a guide has: they may be a hundred
  // thousand), for the pinned rows with the keys of the list's channels, which are listed_.
  std::unique_ptr<TGuideMatcher> matcher_;
  std::set<std::string> listed_;
  // The guide channels the store has programmes of, read once a list or an update asks for them.
  std::optional<std::set<std::string>> with_programmes_;
  // How far back the list's longest catch-up window reaches, in seconds.
  int64_t keep_back_ = 86400;
  // The guide channel of each pinned row's key that is no list channel's, found so far.
  std::map<std::string, std::string> pinned_matches_;
  // The guide interface each source's channels are asked from, by source key (empty for none),
  // found as its channels are first shown.
  std::map<std::string, std::string> interfaces_;
  // When each question (interface channel id, day) was last sent: never twice within the retry
  // time, whatever the store keeps.
  std::map<std::pair<std::string, std::string>, int64_t> asked_;
  // Answers come back on the requests' workers and are handed to the window's thread here.
  // Before requests_, which must go first.
  QObject receiver_;
  std::unique_ptr<TInterfaceRequests> requests_;
  // The icon address of each guide channel that has one and was read, by id.
  std::map<std::string, std::string> icons_;
  // By category and channel row: what a row showed, until the time it changes.
  struct TCachedRow {
    TRowGuide row;
    int64_t until = 0;
  };
  std::map<std::pair<int, int>, TCachedRow> rows_;
  // The boundary GuideTimer is set for (0: none).
  int64_t boundary_ = 0;
  bool updating_ = false;
  // The channel the programme list shows (nullptr: none), its day (0: today) and the row on now.
  TreeNode selected_;
  int day_ = 0;
  int now_row_ = -1;
  // The programmes the list shows, by row.
  std::vector<TProgramme> shown_;
  // Where the programme search finds the list's programmes: by the id of their channels in
  // the store, the first channel showing it and its tvg-shift; made at the first search of a
  // list.
  struct TSearchPlace {
    TreeNode node;
    int64_t shift = 0;
  };
  struct TSearchPlaces {
    std::map<std::string, TSearchPlace> channels;
    int64_t from = 0;
    int64_t widest_shift = 0;
  };
  std::optional<TSearchPlaces> search_places_;
  // A refresh named guides: the next list shown brings them up to date.
  bool update_pending_ = false;
  // "立即刷新" was asked, and its refresh has not shown a list yet.
  bool refresh_asked_ = false;
  int shown_percent_ = -1;
};

}  // namespace qelvu
