#include "app/main_controller.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <utility>

#include "app/list_view.h"
#include "app/ui_text.h"
#include "channels/atomic_file.h"
#include "channels/channel_list.h"
#include "channels/dropped_failure.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "common/scope_guard.h"
#include "guide/catchup.h"

namespace qelvu {
namespace {

// The most programmes a search lists: far more than anyone reads through, few enough to list at
// every keystroke.
constexpr size_t kFoundProgrammesShown = 500;

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TMain::TMain(TMainView& view, TMainServices& services, TSiteAddresses addresses)
    : view_(view),
      services_(services),
      addresses_(std::move(addresses)),
      status_line_(view, SteadyMilliseconds),
      channels_(view, addresses_.DirectoryBaseUrl),
      sources_(view, channels_, status_line_, addresses_.DirectoryBaseUrl),
      guide_(view, view),
      grid_({[this](TreeNode node, int64_t from, int64_t to) {
               return guide_.Programmes(node, from, to);
             },
             [this](TreeNode node) { return guide_.HasProgrammes(node); },
             [this](TreeNode node, const TProgramme& programme) {
               return !playback_.Mark(node, programme).empty();
             },
             [this](TreeNode node, const TProgramme& programme) {
               return reminders_.Reminded(node, programme);
             },
             [this] { return guide_.Now(); },
             [this](TreeNode node, const TProgramme& programme) {
               return recordings_.ScheduledOn(node, programme);
             }}) {
  services_.OnSourceGuides = [this](const std::vector<TSourceGuides>& guides) {
    guide_.SourcesRead(guides);
  };
  services_.ListBasis = [this] { return layout_.Basis(); };
  services_.ListArrived = [this](std::shared_ptr<const TRefreshResult> result) {
    return layout_.Arrived(std::move(result));
  };
  layout_.Show = [this](std::shared_ptr<const TRefreshResult> result) {
    TListApply::ApplyNow(view_, std::move(result));
  };
  guide_.StartUpdate = [this](TGuideUpdate update, std::function<void(double)> progress,
                              std::function<void(const TGuideUpdateResult&)> done) {
    services_.StartGuideUpdate(std::move(update), std::move(progress), std::move(done));
  };
  guide_.UpdateProgress = [this](const std::string& text) { status_line_.Background(text); };
  guide_.UpdateEnded = [this](const std::string& summary) {
    status_line_.BackgroundEnded(summary);
  };
  guide_.Mark = [this](TreeNode node, const TProgramme& programme) {
    return playback_.Mark(node, programme);
  };
  guide_.ProgrammesChanged = [this] {
    finder_.GuideChanged();
    reminders_.GuideChanged();
  };
  reminders_.Note = [this](const std::string& text) { status_line_.Outcome(text); };
  reminders_.Play = [this](TreeNode channel) { playback_.SelectAndPlay(channel); };
  reminders_.Changed = [this] {
    guide_.Redraw();
    finder_.GuideChanged();
    if (grid_.open()) view_.GridChanged();
  };
  recordings_.LinesOf = [this](const TRecordingPlan& plan) {
    std::vector<TRecordingLine> lines;
    const TreeNode node = channels_.ByAddress(plan.url, plan.channel);
    if (!node) return lines;
    for (const TreeNode line : channels_.LinesFor(node)) {
      lines.push_back({channels_.AddressOf(line),
                       DecodeChannelOptions(channels_.ChannelAt(line).options).request});
    }
    return lines;
  };
  recordings_.Note = [this](const std::string& text) { status_line_.Outcome(text); };
  recordings_.Playing = [this] { return PlayingNode(); };
  recordings_.ScheduleChanged = [this] {
    guide_.Redraw();
    if (grid_.open()) view_.GridChanged();
  };
  finder_.Find = [this](const std::string& query, bool descriptions) {
    return guide_.FindProgrammes(query, kFoundProgrammesShown, descriptions);
  };
  finder_.Mark = [this](TreeNode node, const TProgramme& programme) {
    return playback_.Mark(node, programme);
  };
  finder_.Play = [this](TreeNode node, const TProgramme& programme) {
    playback_.PlayProgramme(node, programme);
  };
  finder_.Now = [this] { return guide_.Now(); };
  const auto reminded = [this](TreeNode node, const TProgramme& programme) {
    return reminders_.Reminded(node, programme);
  };
  guide_.Reminded = reminded;
  finder_.Reminded = reminded;
  sources_.Read = [this](std::vector<TChannelSource> read, bool wait) {
    Refresh(std::move(read), wait);
  };
  sources_.RefreshRunning = [this] { return services_.RefreshRunning(); };
  sources_.KeepSecretsIn(services_.Secrets());
  sources_.GuideFailures = [this] { return guide_.failures(); };
  sources_.CheckSource = [this](const TChannelSource& source) { check_.CheckSource(source); };
  sources_.GuidesEdited = [this] {
    guide_.SetSources(sources_.sources());
    guide_.GuidesEdited();
  };
  playback_.Caption = [this](TreeNode node) { return guide_.PlayCaption(node); };
  playback_.Head = [this](TreeNode node, TPlaylistEntry& entry) {
    guide_.HeadAsItsRow(node, entry);
  };
  playback_.ProgrammeAfter = [this](TreeNode node, const TProgramme& programme) {
    return guide_.ProgrammeAfter(node, programme);
  };
  playback_.DescribeLine = [this](const std::string& url) { return check_.Describe(url); };
  // Lines that worked at their check play first, the fastest first.
  playback_.RankLine = [this](const std::string& url) { return check_.Rank(url); };
  playback_.Played = [this](TreeNode channel, const TListChannel& watched) {
    Played(channel, watched);
  };
  playback_.MayPlay = [this](TreeNode channel) { return lock_.MayPlay(channel); };
  playback_.Number = [this](TreeNode channel) { return numbers_.Label(channel); };
  // A number plays its channel where it sits, the focus left where the digits were typed.
  numbers_.Play = [this](TreeNode channel) {
    playback_.ShowAndPlay(channel);
    if (PlayingNode() == channel) numbers_.Announce(channel);
  };
  numbers_.Playing = [this] { return PlayingNode(); };
  numbers_.Note = [this](const std::string& text) { status_line_.Outcome(text); };
  lock_.Note = [this](const std::string& text) { status_line_.Outcome(text); };
  // The picture plays on beside the grid: the channel shows in the tree, the focus stays.
  grid_.PlayLive = [this](TreeNode channel) { playback_.ShowAndPlay(channel); };
  grid_.PlayCatchup = [this](TreeNode channel, const TProgramme& programme) {
    playback_.PlayCatchup(channel, programme);
  };
  grid_.Remind = [this](TreeNode channel, const TProgramme& programme) {
    reminders_.Remind(channel, programme);
  };
  grid_.CanRecord = [this](TreeNode channel, const TProgramme& programme) {
    return recordings_.CanRecordProgramme(channel, programme);
  };
  grid_.Record = [this](TreeNode channel, const TProgramme& programme) {
    return recordings_.RecordProgramme(channel, programme);
  };
}

TMain::~TMain() {
  services_.OnSourceGuides = nullptr;
  services_.ListBasis = nullptr;
  services_.ListArrived = nullptr;
}

void TMain::FormCreate() {
  // A save killed half-way leaves its temporary file beside the cache or a watch list; nothing
  // else will ever remove it.
  DropFailure(lcList(), "Removing unfinished saves", [] {
    for (const std::string& file : {GetCacheFileName(), GetFavouritesFileName(),
                                    GetRecentFileName(), TChannelLayout::FileName()}) {
      RemoveUnfinishedReplacements(file);
    }
  });
  sources_.Load();
  layout_.Load();
  watch_lists_.Load();
  numbers_.Load();
  lock_.Load();
  reminders_.Load();
  recordings_.Load();
  finder_.Load();
  // The tree's menu shows "隐藏失效频道" as the last run left it.
  check_.Load();
  version_ = services_.GetFileVersionString(services_.ExecutablePath());
  view_.SetBannerWidth(view_.ChannelPaneWidth());
  services_.CreateShortcut(services_.ExecutablePath(), kProductName, false);
  status_line_.SetIdle(Utf8(tr(" 版本%1").arg(Qt8(version_))));
  view_.SetWindowCaption(std::string(kProductName) + " V" + version_);
  view_.ShowUrlLabel();
}

void TMain::FormShow() {
  view_.EnableTimer(TTimerId::tmr1);
  view_.EnableTimer(TTimerId::tmr2);
  view_.Navigate(TBrowserPane::wb2, addresses_.NoticePageUrl);
}

void TMain::tmr1Timer() {
  view_.DisableTimer(TTimerId::tmr1);
  first_tick_done_ = true;
  std::error_code ignored;
  const bool cached = std::filesystem::exists(GetCacheFileName(), ignored);
  std::vector<TStartPageFailure> failures;
  if (cached) {
    LoadCachedList();
    view_.EnableTimer(TTimerId::GetTvListTimer);
  } else if (sources_.sources().Contains(TChannelSource::Directory())) {
    if (std::string failure = services_.ScrapeChannelDirectory(view_); !failure.empty()) {
      failures.push_back({Utf8(tr("%1（%2）")
                                   .arg(Qt8(TListStatus::NameOf(TChannelSource::Directory())),
                                        Qt8(addresses_.DirectoryBaseUrl))),
                          std::move(failure)});
    }
    // The scrape itself held the window's thread; the keys of its few pages take no longer.
    DropFailure(lcList(), "Building the search keys",
                [this] { ListShown(TListKeys::Build(ListFromTree(view_.tv1()))); });
    DropFailure(lcList(), "Arranging the scraped list", [this] { layout_.Scraped(); });
  } else {
    view_.HideStatusPanel();
    view_.RepaintStatusPanel();
  }
  // Playlists are read on the refresh's worker, never here: at a first start every one, and
  // after a start from the cache those the command line named.
  std::vector<TChannelSource> read = sources_.TakeStartupReads();
  if (!cached) {
    for (const TChannelSource& playlist : sources_.Playlists()) {
      if (std::find(read.begin(), read.end(), playlist) == read.end()) read.push_back(playlist);
    }
  }
  ExpandStoredCategories(view_.tv1(), GetSettingsFileName());
  sources_.ReadAtStart(std::move(read));
  guide_.SetSources(sources_.sources());
  guide_.Start();
  if (const TreeNode last = watch_lists_.LastWatched()) {
    playback_.SelectAndPlay(last);
  } else {
    SearchChannel(Utf8ToGbk(kDefaultChannel));
  }
  ShowHintWhenEmpty(view_);
  // A start from the cache has read no source yet: its refresh says how that went.
  if (!cached) start_page_.ShowWhenIdle(failures, playback_.playing().has_value());
  view_.FocusEdit();
}

void TMain::tmr2Timer() {
  const int width = view_.ChannelPaneWidth();
  if (width != view_.BannerWidth()) {
    view_.SetBannerWidth(width);
    view_.RepaintBanner();
  }
}

void TMain::GetTvListTimerTimer() {
  // A refresh that cannot start is not worth troubling the user with.
  DropFailure(lcRefresh(), "Starting the refresh", [this] {
    view_.SendGetTvList();
    view_.DisableTimer(TTimerId::GetTvListTimer);
  });
}

void TMain::FormDestroy() {
  services_.StopGuideUpdate();
  services_.StopRefresh();
  // Before the list came in, the tree says nothing of what the user left.
  if (first_tick_done_) StoreExpandedCategories(search_.StateAsLeft(), GetSettingsFileName());
  ClearChannelTree(view_.tv1());
}

void TMain::btn1Click() {
  if (finder_.Active()) {
    finder_.PlayNext();
    return;
  }
  if (const TreeNode node = search_.Next()) playback_.ShowAndPlay(node);
}

void TMain::edt1Change() {
  finder_.Edited(GbkToUtf8(view_.EditText()));
  search_.Edited();
  RefilterGrid();
}

bool TMain::edt1KeyDown(TKey key) {
  switch (key) {
    case TKey::Down:
      btn1Click();
      return true;
    case TKey::Escape:
      search_.Clear();
      RefilterGrid();
      finder_.Edited("");
      playback_.SelectPlayingWhenShown();
      view_.tv1().SetFocus();
      return true;
    case TKey::Enter:
    case TKey::PreviousLine:
    case TKey::NextLine:
      break;
  }
  return false;
}

bool TMain::tv1KeyDown(TKey key) {
  if (key == TKey::PreviousLine || key == TKey::NextLine) return wb1KeyDown(key);
  if (key != TKey::Enter) return false;
  tv1DblClick();
  return true;
}

void TMain::ProgrammeActivated(int row) {
  const TreeNode node = guide_.Shown();
  const std::optional<TProgramme> programme = guide_.ProgrammeAt(row);
  if (node.IsChannel() && programme) playback_.PlayProgramme(node, *programme);
}

bool TMain::ProgrammeFromStart(int row) {
  const TreeNode node = guide_.Shown();
  const std::optional<TProgramme> programme = guide_.ProgrammeAt(row);
  return node.IsChannel() && programme && playback_.PlayCatchup(node, *programme);
}

void TMain::ListChanged(std::shared_ptr<const TListKeys> keys) {
  search_.ListChangeEnding();
  ListShown(std::move(keys));
  search_.ListChangeEnded();
  // Last: an arrangement the user made meanwhile is a list change of its own.
  layout_.ListChanged();
}

void TMain::ListShown(std::shared_ptr<const TListKeys> keys) {
  // The grid's rows are the old list's nodes until it follows below.
  grid_.ListChanging();
  guide_.ListShown();
  numbers_.ListShown();
  lock_.ListShown();
  search_.SetKeys(std::move(keys));
  // The check's results are kept by address: a refreshed list shows them again.
  check_.Show();
  // The box's text is applied again to the new list.
  search_.ApplyAgain();
  RefilterGrid();
}

std::function<bool(TreeNode)> TMain::GridShows() const {
  const auto place = [](TreeNode node) { return std::pair(node.CategoryRow(), node.ChannelRow()); };
  std::optional<std::vector<std::pair<int, int>>> found;
  if (search_.Searching()) {
    found.emplace();
    for (const TreeNode node : search_.Matches()) found->push_back(place(node));
    std::sort(found->begin(), found->end());
  }
  return [this, place, found = std::move(found)](TreeNode node) {
    return (!found || std::binary_search(found->begin(), found->end(), place(node))) &&
           !check_.Hides(node);
  };
}

void TMain::OpenGrid(bool all) {
  TreeNode around = view_.tv1().Selected();
  if (!around.IsChannel() || around.IsPinned()) around = PlayingNode();
  const auto [from, to] = guide_.Span();
  grid_.Open(view_.tv1(), around, from, to, all, GridShows());
  view_.ShowGrid();
}

void TMain::RefilterGrid() {
  if (!grid_.open()) return;
  grid_.Refilter(view_.tv1(), GridShows());
  view_.GridChanged();
}

void TMain::mnuRefreshNowClick() {
  if (sources_.RefreshNow()) guide_.RefreshNow();
}

void TMain::SourcesRead(const std::vector<TSourceOutcome>& outcomes) {
  const std::vector<TStartPageFailure> failures = sources_.Ended(outcomes);
  const bool playing = playback_.playing().has_value();
  if (!failures.empty()) start_page_.ShowWhenIdle(failures, playing);
  start_page_.ReplaceWhenChannels(playing);
  guide_.RefreshEnded();
}

void TMain::mnuOpenInBrowserClick(TreeNode channel) {
  if (!channel.IsChannel()) return;
  const std::string address = channels_.AddressOf(channel);
  // What a playlist names goes to the desktop only as a web address: file:, smb: and the
  // desktop's custom handlers would open local files or start other programs.
  if (!IsWebAddress(address))
    return status_line_.Outcome(Utf8(tr("无法在浏览器中打开：不是网页地址")));
  services_.OpenExternal(address);
}

void TMain::AddHandedPlaylists(const std::vector<std::string>& given) {
  sources_.AddStartupPlaylists(given);
  if (first_tick_done_) sources_.ReadAtStart(sources_.TakeStartupReads());
}

void TMain::MediaStep(int step) {
  const bool searching = search_.Searching();
  // With numbers shown, next and previous go by number, as on a television.
  if (numbers_.shown() && !searching && step != 0) {
    const TreeNode playing = PlayingNode();
    if (playing && !playing.IsPinned()) return numbers_.StepPlaying(step);
  }
  const std::vector<TreeNode> matches = search_.Matches();
  const TreeNode node = media_.Step(view_.tv1(), matches, watch_lists_.favourites().Items(), step);
  if (!node) return;
  if (!searching) return playback_.SelectAndPlay(node);
  // Enter in the search box goes on from here.
  search_.GoOnFrom(node, matches);
  playback_.ShowAndPlay(node);
}

void TMain::FillChannelTree(std::string_view text) {
  // The list is only a convenience: whatever goes wrong is dropped, and what was added before
  // the failure stays.
  const bool announced = DropFailure(lcList(), "Announcing the cached list", [this] {
    view_.ProcessPendingMessages();
    view_.ShowStatusPanel();
    view_.SetStatusPanelCaption(Utf8(tr("加载服务器列表中....")));
    view_.RepaintStatusPanel();
  });
  if (!announced) return;  // nothing has changed yet
  TChannelTree& tree = view_.tv1();
  TChannelList list;
  std::future<std::shared_ptr<const TListKeys>> keys;
  const bool filled = DropFailure(lcList(), "Filling the tree from the cache", [&] {
    list = layout_.Arrange(ListFromCacheText(text));
    // The keys are built on a thread of their own while this one fills the tree.
    keys = std::async(std::launch::async, [&list] { return TListKeys::Build(list); });
    tree.BeginUpdate();
    const TScopeGuard resume([&tree] { tree.EndUpdate(); });
    ClearChannelTree(tree);
    for (const TListCategory& category : list) {
      const TreeNode node = tree.AddCategory(category.name);
      tree.InsertChannels(node, 0, category.channels.data(), category.channels.size());
    }
  });
  // Waited for even after a failure: the builder reads `list`.
  std::shared_ptr<const TListKeys> built;
  if (keys.valid()) DropFailure(lcList(), "Building the search keys", [&] { built = keys.get(); });
  ListShown(filled ? std::move(built) : nullptr);
  DropFailure(lcList(), "Hiding the status panel", [this] {
    view_.HideStatusPanel();
    view_.RepaintStatusPanel();
  });
}

void TMain::LoadCachedList() {
  const std::string bytes = ReadFileBytes(GetCacheFileName());
  FillChannelTree(JoinCacheLines(SplitCacheLines(bytes)));
}

void TMain::Played(TreeNode channel, const TListChannel& watched) {
  media_.Played(view_.tv1(), channel,
                {GbkToUtf8(watched.name), channels_.CategoryOf(channel),
                 channels_.AddressOf(channel), !watched.options.empty()},
                Utf8ToGbk(FavouritesCategory()));
  if (OnPlayed) OnPlayed(*media_.Now());
  watch_lists_.Watched(watched);
}

void TMain::Refresh(std::vector<TChannelSource> read, bool wait_for_running) {
  // The guides the refresh's playlists name come back with its list.
  guide_.SetSources(sources_.sources());
  services_.StartRefresh(view_, {sources_.sources().Items(), std::move(read), wait_for_running});
}

}  // namespace qelvu
