#include "app/main_controller.h"

#include <QCoreApplication>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/list_view.h"
#include "app/tree_memory.h"
#include "app/ui_text.h"
#include "channels/atomic_file.h"
#include "channels/channel_lines.h"
#include "channels/channel_list.h"
#include "channels/dropped_failure.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "common/scope_guard.h"

namespace qelvu {
namespace {

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// `refused` begins the failure's text for a scheme other than http(s).
std::string WebAddress(std::string url, const std::string& refused) {
  url.erase(0, url.find_first_not_of(" \t"));
  url.erase(url.find_last_not_of(" \t") + 1);
  if (url.empty()) return url;
  // An address typed without its scheme is a web address all the same.
  if (!IsWebAddress(url)) {
    if (url.find("://") != std::string::npos) throw std::runtime_error(refused + url);
    url = "http://" + url;
  }
  return url;
}

}  // namespace

std::string FavouritesCategory() {
  return Utf8(QCoreApplication::translate("TMain", kFavouritesCategory));
}

std::string RecentCategory() { return Utf8(QCoreApplication::translate("TMain", kRecentCategory)); }

std::string PlaylistAddress(std::string typed) {
  return WebAddress(std::move(typed),
                    Utf8(TMain::tr("播放列表网址须以 http:// 或 https:// 开头：")));
}

std::string GuideAddress(std::string typed) {
  return WebAddress(std::move(typed), QCoreApplication::translate(
                                          "Qelvu", "节目单网址须以 http:// 或 https:// 开头：")
                                          .toStdString());
}

TMain::TMain(TMainView& view, TMainServices& services, TSiteAddresses addresses)
    : view_(view),
      services_(services),
      addresses_(std::move(addresses)),
      status_line_(view, SteadyMilliseconds),
      guide_(view, services),
      catchup_(view, status_line_) {
  guide_.UpdateProgress = [this](const std::string& text) { status_line_.Background(text); };
  guide_.UpdateEnded = [this](const std::string& summary) {
    status_line_.BackgroundEnded(summary);
  };
  guide_.Mark = [this](TreeNode node, const TProgramme& programme) {
    return catchup_.Mark(TagsOf(node), programme);
  };
  // Lines that worked at their check play first, the fastest first.
  lines_.SetRanking([this](const std::string& url) { return check_.Rank(url); });
}

void TMain::FormCreate() {
  // A save killed half-way leaves its temporary file beside the cache or a watch list; nothing
  // else will ever remove it.
  DropFailure(lcList(), "Removing unfinished saves", [] {
    for (const std::string& file :
         {GetCacheFileName(), GetFavouritesFileName(), GetRecentFileName()}) {
      RemoveUnfinishedReplacements(file);
    }
  });
  sources_ = TSources::Load(GetSettingsFileName());
  favourites_ = TWatchList::Load(GetFavouritesFileName());
  recent_ = TWatchList::Load(GetRecentFileName(), kRecentLength);
  // The tree's menu shows "隐藏失效频道" as the last run left it.
  check_.Load();
  ShowWatchLists();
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
  } else if (sources_.Contains(TChannelSource::Directory())) {
    if (std::string failure = services_.ScrapeChannelDirectory(view_); !failure.empty()) {
      failures.push_back({Utf8(tr("%1（%2）")
                                   .arg(Qt8(TListStatus::NameOf(TChannelSource::Directory())),
                                        Qt8(addresses_.DirectoryBaseUrl))),
                          std::move(failure)});
    }
    // The scrape itself held the window's thread; the keys of its few pages take no longer.
    DropFailure(lcList(), "Building the search keys",
                [this] { ListShown(TListKeys::Build(ListFromTree(view_.tv1()))); });
  } else {
    view_.HideStatusPanel();
    view_.RepaintStatusPanel();
  }
  // Playlists are read on the refresh's worker, never here: at a first start every one, and
  // after a start from the cache those the command line named.
  std::vector<TChannelSource> read = std::move(startup_reads_);
  startup_reads_.clear();
  if (!cached) {
    for (const TChannelSource& playlist : Playlists()) {
      if (std::find(read.begin(), read.end(), playlist) == read.end()) read.push_back(playlist);
    }
  }
  RestoreExpandedCategories();
  if (!read.empty()) {
    status_.Reading(read, true);
    Refresh(std::move(read), true);
  }
  guide_.SetSources(sources_);
  guide_.Start();
  if (!PlayLastWatched()) SearchChannel(Utf8ToGbk(kDefaultChannel));
  ShowHintWhenEmpty(view_);
  // A start from the cache has read no source yet: its refresh says how that went.
  if (!cached) start_page_.ShowWhenIdle(failures, playing_.has_value());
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

void TMain::WmGetTvList() { Refresh(sources_.Items(), true); }

void TMain::FormDestroy() {
  guide_.FormDestroy();
  services_.StopRefresh();
  SaveExpandedCategories();
  ClearChannelTree(view_.tv1());
}

void TMain::SearchChannel(std::string_view text) {
  if (text.empty() || !keys_) return;
  const std::vector<int> matches = keys_->index()->Find(GbkToUtf8(text));
  if (matches.empty()) return;
  const TreeNode node = keys_->NodeOf(matches.front());
  if (node) SelectAndPlay(node);
}

void TMain::btn1Click() {
  const std::string text = view_.EditText();
  if (text != search_text_) ApplySearch(text);
  if (text.empty() || list_changing_ || !keys_) return;
  const std::vector<int>& matches = filter_.Matches();
  if (matches.empty()) return;
  TChannelTree& tree = view_.tv1();
  // A channel is one match, whichever of its lines matched: its later lines are passed over.
  TreeNode node;
  for (size_t tried = 0; tried < matches.size(); ++tried) {
    match_ = (match_ + 1) % static_cast<int>(matches.size());
    node = keys_->NodeOf(matches[static_cast<size_t>(match_)]);
    if (node && tree.FirstLine(node) == node.ChannelRow()) break;
    node = nullptr;
  }
  if (!node) return;
  tree.Expand(tree.NodeParent(node));
  tree.Select(node);
  Play(node);
}

void TMain::edt1KeyPress(char key) {
  if (key == '\r') btn1Click();
}

void TMain::edt1Change() { ApplySearch(view_.EditText()); }

bool TMain::edt1KeyDown(TKey key) {
  switch (key) {
    case TKey::Down:
      btn1Click();
      return true;
    case TKey::Escape:
      view_.SetEditText("");
      ApplySearch("");
      SelectPlayingWhenShown();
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

bool TMain::wb1KeyDown(TKey key) {
  if (key != TKey::PreviousLine && key != TKey::NextLine) return false;
  // Another line is the channel live.
  if (!lines_.Step(key == TKey::PreviousLine ? -1 : 1)) return false;
  catchup_.Forget();
  return true;
}

std::vector<TreeNode> TMain::LinesFor(TreeNode channel) const {
  const TChannelTree& tree = view_.tv1();
  if (!channel.IsPinned()) return LinesOf(tree, channel);
  std::vector<TreeNode> lines = qelvu::LinesFor(tree, ChannelAt(channel));
  if (lines.empty()) lines.push_back(channel);
  return lines;
}

std::vector<std::string> TMain::LineMenu(TreeNode channel) const {
  const TChannelTree& tree = view_.tv1();
  if (!channel.IsChannel() || tree.NodeData(channel) == nullptr) return {};
  const std::string* options = tree.NodeOptions(channel);
  if (options == nullptr || options->empty()) return {};
  const std::vector<TreeNode> lines = LinesFor(channel);
  if (lines.size() < 2) return {};
  std::vector<std::string> menu;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string address = AddressOf(lines[i]);
    menu.push_back(LineMenuText(i, address) + check_.Describe(address));
  }
  return menu;
}

void TMain::mnuLineClick(TreeNode channel, size_t line) {
  if (!channel.IsChannel() || view_.tv1().NodeData(channel) == nullptr) return;
  Play(channel, line);
}

void TMain::PlayerFailed(const std::string& reason) {
  if (catchup_.Refused(reason)) return;
  lines_.LineFailed();
}

void TMain::mnuCheckClick(TreeNode node) {
  if (check_.Running()) return check_.Stop();
  const TChannelTree& tree = view_.tv1();
  if (node && !node.IsPinned()) return CheckLines(node.CategoryRow(), node.CategoryRow() + 1, {});
  CheckLines(0, tree.CategoryCount(), {});
}

void TMain::mnuCheckSourceClick(const TChannelSource& source) {
  if (check_.Running()) return check_.Stop();
  CheckLines(0, view_.tv1().CategoryCount(), source);
}

void TMain::CheckLines(int first_category, int end_category,
                       const std::optional<TChannelSource>& source) {
  const TChannelTree& tree = view_.tv1();
  std::vector<TLineToCheck> lines;
  for (int c = first_category; c < end_category && c < tree.CategoryCount(); ++c) {
    const int count = tree.ChannelCount(TreeNode::Category(c));
    for (int row = 0; row < count; ++row) {
      const TreeNode channel = TreeNode::Channel(c, row);
      const std::string* options = tree.NodeOptions(channel);
      if (options == nullptr || !IsPlaylistOptions(*options)) continue;
      TChannelOptions decoded = DecodeChannelOptions(*options);
      if (source && decoded.source != source->Key()) continue;
      lines.push_back({AddressOf(channel), std::move(decoded.request)});
    }
  }
  check_.Start(std::move(lines));
}

void TMain::mnuHideFailedClick() {
  check_.Load();
  check_.SetHideFailed(!check_.HideFailed());
}

void TMain::PlayerStarted() {
  // An archive's answer says nothing of the channel's live lines.
  if (!catchup_.Playing()) lines_.LineStarted();
}

void TMain::tv1DblClick() {
  TChannelTree& tree = view_.tv1();
  const TreeNode node = tree.Selected();
  if (node == nullptr) return;
  if (tree.NodeData(node) != nullptr) Play(node);
}

void TMain::FindShortcut() { view_.FocusEdit(); }

void TMain::tv1Change() { guide_.Selected(view_.tv1().Selected()); }

void TMain::ProgrammeActivated(int row) {
  const TreeNode node = guide_.Shown();
  const std::optional<TProgramme> programme = guide_.ProgrammeAt(row);
  if (!node.IsChannel() || !programme) return;
  switch (catchup_.ActionFor(TagsOf(node), *programme)) {
    case EProgrammeAction::kLive:
      Play(node);
      break;
    case EProgrammeAction::kCatchup:
      PlayCatchup(node, *programme);
      break;
    case EProgrammeAction::kNone:
      break;
  }
}

bool TMain::ProgrammeFromStart(int row) {
  const TreeNode node = guide_.Shown();
  const std::optional<TProgramme> programme = guide_.ProgrammeAt(row);
  return node.IsChannel() && programme && PlayCatchup(node, *programme);
}

bool TMain::BackToLive() { return catchup_.BackToLive(); }

bool TMain::CatchupNext() { return catchup_.PlayNext(); }

TChannelTags TMain::TagsOf(TreeNode channel) const {
  if (!channel.IsChannel() || view_.tv1().NodeData(channel) == nullptr) return {};
  const TListChannel line = ChannelAt(LinesFor(channel).front());
  return line.options.empty() ? TChannelTags() : DecodeChannelOptions(line.options).tags;
}

bool TMain::PlayCatchup(TreeNode channel, const TProgramme& programme) {
  if (!channel.IsChannel() || view_.tv1().NodeData(channel) == nullptr) return false;
  const TreeNode line = LinesFor(channel).front();
  const TListChannel live = ChannelAt(line);
  if (live.options.empty()) return false;
  const TChannelOptions options = DecodeChannelOptions(live.options);
  const TChannelTree& tree = view_.tv1();
  TPlaylistEntry entry{GbkToUtf8(live.name), GbkToUtf8(tree.NodeText(tree.NodeParent(channel))),
                       AddressOf(line), options.request};
  entry.programme = guide_.PlayCaption(channel);
  guide_.HeadAsItsRow(channel, entry);
  // Back to live the channel plays as a choice in the tree would play it, its lines and all.
  std::vector<TListChannel> lines;
  for (const TreeNode node : LinesFor(channel)) lines.push_back(ChannelAt(node));
  const auto play_live = [this, lines, head = entry] {
    play_programme_ = head.programme;
    play_head_ = head;
    lines_.Play(head.category, lines);
  };
  const auto after = [this, channel](const TProgramme& played) {
    return guide_.ProgrammeAfter(channel, played);
  };
  if (!catchup_.Play(entry, options.tags, programme, play_live, after)) return false;
  // The watch lists and the desktop keep the channel as it plays live.
  Watched(channel, channel.IsPinned() ? ChannelAt(channel) : live);
  return true;
}

void TMain::RefreshShortcut() { mnuRefreshNowClick(); }

void TMain::ListChanging() {
  list_changing_ = true;
  keys_.reset();
  filter_.Reset(nullptr);
  TChannelTree& tree = view_.tv1();
  // The tree changes under a filter only as a whole; the search is put back on the new list.
  if (tree.Filtered()) {
    searched_selection_ = KeyOf(tree, tree.Selected());
    tree.ShowAll();
  }
}

void TMain::ListChanged(std::shared_ptr<const TListKeys> keys) {
  // A refresh is no edit of the search: Enter goes on after the match it played last, which
  // the refresh keeps selected.
  const bool cycling = match_ >= 0;
  list_changing_ = false;
  ListShown(std::move(keys));
  TChannelTree& tree = view_.tv1();
  if (const std::optional<TNodeKey> selected = std::exchange(searched_selection_, std::nullopt);
      selected && tree.Filtered()) {
    tree.Select(FindNode(tree, *selected));
  }
  if (!cycling || !keys_ || !tree.Filtered()) return;
  const std::vector<int>& matches = filter_.Matches();
  const TreeNode played = tree.Selected();
  const auto found = std::find_if(matches.begin(), matches.end(),
                                  [&](int channel) { return keys_->NodeOf(channel) == played; });
  if (found != matches.end()) match_ = static_cast<int>(found - matches.begin());
}

void TMain::ListShown(std::shared_ptr<const TListKeys> keys) {
  guide_.ListShown();
  keys_ = std::move(keys);
  filter_.Reset(keys_ ? keys_->index() : nullptr);
  // The check's results are kept by address: a refreshed list shows them again.
  check_.Show();
  // The box's text is applied again to the new list.
  const std::string text = std::exchange(search_text_, std::string());
  if (!text.empty()) ApplySearch(text);
}

void TMain::ApplySearch(const std::string& text) {
  search_text_ = text;
  match_ = -1;
  if (list_changing_) return;  // applied once the new list is in
  TChannelTree& tree = view_.tv1();
  if (text.empty()) {
    tree.ShowAll();
    if (before_search_) RestoreTreeState(tree, *before_search_);
    before_search_.reset();
    ShowHintWhenEmpty(view_);
    return;
  }
  if (!before_search_) before_search_ = CaptureTreeState(tree);
  const std::vector<TreeNode> matches = NodesOf(filter_.Update(GbkToUtf8(text)));
  tree.ShowOnly(matches);
  if (matches.empty()) {
    view_.SetTreeHint(Utf8(QCoreApplication::translate("TListView", kNoMatchHint)));
    return;
  }
  ShowHintWhenEmpty(view_);
  // The view may have been scrolled far down the whole list: the matches start at the top.
  tree.ScrollToTop(matches.front().CategoryNode());
}

std::vector<TreeNode> TMain::NodesOf(const std::vector<int>& channels) const {
  std::vector<TreeNode> nodes;
  if (!keys_) return nodes;
  nodes.reserve(channels.size());
  for (const int channel : channels) {
    if (const TreeNode node = keys_->NodeOf(channel)) nodes.push_back(node);
  }
  return nodes;
}

void TMain::wb1Resize(int, int) { view_.SetBannerWidth(view_.ChannelPaneWidth()); }

void TMain::wb2NewWindow2(bool& cancel) { cancel = true; }

void TMain::marquee1Click() { services_.OpenExternal(addresses_.ServiceSiteUrl); }

void TMain::marquee2Click() { services_.OpenExternal(addresses_.RegistrationPageUrl()); }

void TMain::mnuAddPlaylistFileClick() {
  const std::optional<std::string> file = view_.AskPlaylistFile();
  if (file && !file->empty()) AddPlaylist(TChannelSource::Playlist(*file));
}

void TMain::mnuAddPlaylistUrlClick() {
  const std::optional<std::string> typed = view_.AskPlaylistUrl();
  if (!typed) return;
  if (const std::string url = PlaylistAddress(*typed); !url.empty()) {
    AddPlaylist(TChannelSource::Playlist(url));
  }
}

void TMain::mnuSourcesClick() {
  const TChannelList shown = ListFromTree(view_.tv1());
  std::vector<std::string> notes;
  for (const TChannelSource& source : sources_.Items()) {
    size_t channels = 0;
    for (const TListCategory& category : ChannelsOf(shown, source.Key())) {
      channels += category.channels.size();
    }
    const std::string last = status_.LastResult(source);
    const QString count = tr("%n 个频道", nullptr, static_cast<int>(channels));
    notes.push_back(Utf8(last.empty() ? count : tr("%1，%2").arg(count, Qt8(last))));
  }
  std::optional<TSourcesEdit> edited =
      view_.EditSources(sources_, addresses_.DirectoryBaseUrl, notes, guide_.failures());
  if (!edited) return;
  // The lines the tree shows now are checked: a source added in the dialog has none yet.
  if (edited->check) mnuCheckSourceClick(*edited->check);
  if (edited->sources == sources_) return;
  // Only the sources added in the dialog are read; the others are joined again from what the
  // tree shows, in the new order and without the sources gone. Guides alone leave the list be.
  std::vector<TChannelSource> added;
  for (const TChannelSource& source : edited->sources.Items()) {
    if (!sources_.Contains(source)) added.push_back(source);
  }
  const bool list_edited = edited->sources.Items() != sources_.Items();
  const bool guides_edited = edited->sources.Guides() != sources_.Guides();
  sources_ = std::move(edited->sources);
  if (list_edited) {
    status_.Reading(added, true);
    Refresh(std::move(added), true);
  }
  if (guides_edited) {
    guide_.SetSources(sources_);
    guide_.GuidesEdited();
  }
  SaveSources();
}

void TMain::mnuRefreshNowClick() {
  if (services_.RefreshRunning()) return;
  status_.Reading(sources_.Items(), false);
  Refresh(sources_.Items(), false);
}

void TMain::SourcesRead(const std::vector<TSourceOutcome>& outcomes) {
  if (const std::optional<std::string> category = status_.Read(outcomes)) ShowCategory(*category);
  std::vector<TStartPageFailure> failures;
  for (const TSourceOutcome& outcome : outcomes) {
    if (!outcome.failure.empty()) {
      failures.push_back({TListStatus::NameOf(outcome.source), status_.Reason(outcome)});
    }
  }
  if (!failures.empty()) start_page_.ShowWhenIdle(failures, playing_.has_value());
  start_page_.ReplaceWhenChannels(playing_.has_value());
}

void TMain::ShowCategory(const std::string& name) {
  TChannelTree& tree = view_.tv1();
  // Under a search the category may not be shown; the search is what the user looks at then.
  if (tree.Filtered()) return;
  const int count = tree.CategoryCount();
  for (int row = 0; row < count; ++row) {
    const TreeNode category = TreeNode::Category(row);
    if (tree.NodeText(category) != name) continue;
    tree.Select(category);
    tree.ScrollToTop(category);
    return;
  }
}

void TMain::SelectPlayingWhenShown() {
  if (!playing_) return;
  TChannelTree& tree = view_.tv1();
  const int categories = tree.CategoryCount();
  for (int row = 0; row < categories; ++row) {
    const TreeNode category = TreeNode::Category(row);
    if (!tree.IsExpanded(category)) continue;
    const int channels = tree.ChannelCount(category);
    for (int i = 0; i < channels; ++i) {
      const TreeNode channel = TreeNode::Channel(row, i);
      if (!IsSameChannel(ChannelAt(channel), *playing_)) continue;
      tree.Select(channel);
      return;
    }
  }
}

void TMain::RestoreExpandedCategories() {
  std::vector<std::string> names;
  DropFailure(lcList(), "Reading the expanded categories",
              [&] { names = LoadExpandedCategories(GetSettingsFileName()); });
  if (names.empty()) return;
  TChannelTree& tree = view_.tv1();
  const int count = tree.CategoryCount();
  for (int row = 0; row < count; ++row) {
    const TreeNode category = TreeNode::Category(row);
    if (std::find(names.begin(), names.end(), tree.NodeText(category)) != names.end()) {
      tree.Expand(category);
    }
  }
}

void TMain::SaveExpandedCategories() const {
  // Before the list came in, the tree says nothing of what the user left.
  if (!first_tick_done_) return;
  // Under a search, what the tree showed before it is what the user left.
  const TTreeState state = before_search_ ? *before_search_ : CaptureTreeState(view_.tv1());
  std::vector<std::string> names;
  for (const TNodeKey& key : state.expanded) names.push_back(key.category);
  // Unsaved, they are only folded at the next start.
  DropFailure(lcList(), "Saving the expanded categories",
              [&] { qelvu::SaveExpandedCategories(GetSettingsFileName(), names); });
}

bool TMain::IsFavourite(TreeNode channel) const {
  return channel.IsChannel() && favourites_.Contains(ChannelAt(channel));
}

void TMain::mnuPlayClick(TreeNode channel) {
  if (channel.IsChannel()) SelectAndPlay(channel);
}

void TMain::mnuFavouriteClick(TreeNode channel) {
  if (!channel.IsChannel()) return;
  const TListChannel favourite = ChannelAt(channel);
  if (!favourites_.Remove(favourite)) favourites_.Add(favourite);
  // Unsaved, the change still holds for this run.
  watch_list_saver_.SaveFavourites(favourites_);
  ShowWatchLists();
}

void TMain::mnuCopyAddressClick(TreeNode channel) {
  if (channel.IsChannel()) view_.CopyToClipboard(AddressOf(channel));
}

void TMain::mnuOpenInBrowserClick(TreeNode channel) {
  if (!channel.IsChannel()) return;
  const std::string address = AddressOf(channel);
  // What a playlist names goes to the desktop only as a web address: file:, smb: and the
  // desktop's custom handlers would open local files or start other programs.
  if (!IsWebAddress(address))
    return status_line_.Outcome(Utf8(tr("无法在浏览器中打开：不是网页地址")));
  services_.OpenExternal(address);
}

void TMain::AddStartupPlaylists(const std::vector<std::string>& given) {
  bool added = false;
  for (const std::string& name : given) {
    const TChannelSource source = TChannelSource::Playlist(name);
    added = sources_.Add(source) || added;
    if (std::find(startup_reads_.begin(), startup_reads_.end(), source) == startup_reads_.end()) {
      startup_reads_.push_back(source);
    }
  }
  // Unsaved, they still serve this run.
  if (added) DropFailure(lcList(), "Saving the channel sources", [this] { SaveSources(); });
}

void TMain::AddHandedPlaylists(const std::vector<std::string>& given) {
  AddStartupPlaylists(given);
  if (!first_tick_done_) return;
  std::vector<TChannelSource> read = std::move(startup_reads_);
  startup_reads_.clear();
  if (read.empty()) return;
  status_.Reading(read, true);
  Refresh(std::move(read), true);
}

TreeNode TMain::PlayingNode() { return media_.Step(view_.tv1(), {}, favourites_.Items(), 0); }

void TMain::MediaStep(int step) {
  TChannelTree& tree = view_.tv1();
  const bool searching = tree.Filtered() && keys_ && !list_changing_;
  const std::vector<TreeNode> matches =
      searching ? NodesOf(filter_.Matches()) : std::vector<TreeNode>();
  const TreeNode node = media_.Step(tree, matches, favourites_.Items(), step);
  if (!node) return;
  if (!searching) {
    SelectAndPlay(node);
    return;
  }
  // Enter in the search box goes on from here.
  match_ = static_cast<int>(std::find(matches.begin(), matches.end(), node) - matches.begin());
  tree.Expand(tree.NodeParent(node));
  tree.Select(node);
  Play(node);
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
    list = ListFromCacheText(text);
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

void TMain::Play(TreeNode channel, std::optional<size_t> line) {
  const TChannelTree& tree = view_.tv1();
  TListChannel watched = ChannelAt(channel);
  catchup_.Forget();
  if (watched.options.empty()) {
    view_.Navigate(TBrowserPane::wb1, AddressOf(channel));
  } else {
    std::vector<TListChannel> lines;
    for (const TreeNode node : LinesFor(channel)) lines.push_back(ChannelAt(node));
    // The watch lists keep a list channel as its first line, so that each holds it once.
    if (!channel.IsPinned()) watched = lines.front();
    play_programme_ = guide_.PlayCaption(channel);
    guide_.HeadAsItsRow(channel, play_head_);
    lines_.Play(GbkToUtf8(tree.NodeText(tree.NodeParent(channel))), std::move(lines), line);
  }
  Watched(channel, watched);
}

void TMain::Watched(TreeNode channel, const TListChannel& watched) {
  const TChannelTree& tree = view_.tv1();
  playing_ = watched;
  media_.Played(tree, channel,
                {GbkToUtf8(watched.name), GbkToUtf8(tree.NodeText(tree.NodeParent(channel))),
                 AddressOf(channel), !watched.options.empty()},
                Utf8ToGbk(FavouritesCategory()));
  if (!recent_.PutFirst(watched)) return;
  watch_list_saver_.SaveRecent(recent_);
  ShowWatchLists();
}

void TMain::SelectAndPlay(TreeNode channel) {
  TChannelTree& tree = view_.tv1();
  tree.Expand(tree.NodeParent(channel));
  tree.Select(channel);
  Play(channel);
  tree.SetFocus();
}

TListChannel TMain::ChannelAt(TreeNode channel) const {
  const TChannelTree& tree = view_.tv1();
  const std::string* options = tree.NodeOptions(channel);
  return {tree.NodeText(channel), *tree.NodeData(channel), options ? *options : std::string()};
}

std::string TMain::AddressOf(TreeNode channel) const {
  const TChannelTree& tree = view_.tv1();
  const std::string target = GbkToUtf8(*tree.NodeData(channel));
  const std::string* options = tree.NodeOptions(channel);
  return options == nullptr || options->empty() ? addresses_.DirectoryBaseUrl + target : target;
}

bool TMain::PlayLastWatched() {
  if (recent_.Empty()) return false;
  const TListChannel last = recent_.Items().front();
  const TChannelTree& tree = view_.tv1();
  const int count = tree.NodeCount();
  for (int i = 0; i < count; ++i) {
    const TreeNode node = tree.NodeAt(i);
    if (!node.IsChannel() || !IsSameChannel(ChannelAt(node), last)) continue;
    SelectAndPlay(node);
    return true;
  }
  // A favourite plays from where it was stored, in the list or not; favourites are shown first.
  const int favourite = favourites_.IndexOf(last);
  if (favourite < 0) return false;
  SelectAndPlay(TreeNode::PinnedChannel(0, favourite));
  return true;
}

void TMain::ShowWatchLists() {
  TChannelTree& tree = view_.tv1();
  // The pinned handles end with the change: a pinned selection is found again by its names.
  const TreeNode selected = tree.Selected();
  std::string selected_category;
  std::optional<TListChannel> selected_channel;
  if (selected.IsPinned()) {
    selected_category = tree.NodeText(selected.CategoryNode());
    if (selected.IsChannel()) selected_channel = ChannelAt(selected);
  }
  std::vector<std::pair<std::string, const TWatchList*>> shown;
  if (!favourites_.Empty()) shown.emplace_back(Utf8ToGbk(FavouritesCategory()), &favourites_);
  if (!recent_.Empty()) shown.emplace_back(Utf8ToGbk(RecentCategory()), &recent_);
  std::vector<TListCategory> pinned;
  for (const auto& [name, list] : shown) pinned.push_back({name, list->Items()});
  tree.SetPinned(pinned);
  for (size_t row = 0; row < shown.size(); ++row) {
    if (shown[row].first != selected_category) continue;
    const int index = selected_channel ? shown[row].second->IndexOf(*selected_channel) : -1;
    if (index >= 0) {
      tree.Select(TreeNode::PinnedChannel(static_cast<int>(row), index));
    } else if (!selected_channel) {
      tree.Select(TreeNode::PinnedCategory(static_cast<int>(row)));
    }
  }
}

void TMain::AddPlaylist(const TChannelSource& source) {
  const bool added = sources_.Add(source);
  status_.Reading({source}, true);
  // Read even when it was there already: the user asked for it.
  Refresh({source}, true);
  if (added) SaveSources();
}

void TMain::SaveSources() const { sources_.Save(GetSettingsFileName()); }

void TMain::Refresh(std::vector<TChannelSource> read, bool wait_for_running) {
  // The guides the refresh's playlists name come back with its list.
  guide_.SetSources(sources_);
  services_.StartRefresh(view_, {sources_.Items(), std::move(read), wait_for_running});
}

std::vector<TChannelSource> TMain::Playlists() const {
  std::vector<TChannelSource> playlists;
  for (const TChannelSource& source : sources_.Items()) {
    if (!source.IsDirectory()) playlists.push_back(source);
  }
  return playlists;
}

}  // namespace qelvu
