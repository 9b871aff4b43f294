/*
 * Connects the channel tree to the guide store. ListShown rebuilds the state for the list the tree
 * holds: a TChannelGuide, a matcher, the joined keys of the listed channels and the guide icons.
 * The row, programme and now-and-next queries answer from that state. Pinned rows are matched one
 * by one, and a guide interface is asked a day at a time when no XMLTV guide knows the channel.
 * Updates run through the StartUpdate callback, which reports back through Progress and Finished,
 * and Finished calls ListShown again when anything was imported. Store calls run inside
 * DropFailure, which logs to lcGuide, so a failure costs only that piece of guide. selected_ and
 * day_ decide what ShowDay lists.
 */
#include "app/guide_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <utility>

#include "app/local_time.h"
#include "app/ui_text.h"
#include "channels/dropped_failure.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "guide/guide_log.h"
#include "guide/guide_time.h"

namespace qelvu {
namespace {

// One text for the three parts of a key.
std::string Joined(const TMatchKey& key) {
  // The newline keeps the parts apart: {"1","a","b"} joins as "1\na\nb", so ("a","bc") and
  // ("ab","c") give different texts.
  return key.tvg_id + '\n' + key.tvg_name + '\n' + key.name;
}

}  // namespace

// Choices are loaded once here and written back only by PickGuideChannel.
TGuideController::TGuideController(TGuidePort& view, TTreePort& tree, std::string store_path,
                                   std::function<int64_t()> clock, std::string settings_file)
    : view_(view),
      tree_(tree),
      store_path_(std::move(store_path)),
      clock_(std::move(clock)),
      settings_file_(std::move(settings_file)),
      choices_(TGuideChoices::Load(settings_file_)) {}

TGuideController::~TGuideController() = default;

bool TGuideController::OpenStore(bool create) {
  // Once the store is open, later calls succeed whatever `create` says.
  if (store_) return true;
  std::error_code ignored;
  // No store until a playlist names a guide: a list without one leaves no file behind.
  if (!create && !std::filesystem::exists(store_path_, ignored)) return false;
  // The store is a cache: without it the window shows no guide, nothing worse.
  return DropFailure(lcGuide(), "Opening the guide store",
                     [this] { store_ = std::make_unique<TGuideStore>(store_path_); });
}

int64_t TGuideController::Now() const {
  // A clock passed in replaces the wall clock; both count seconds.
  return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr));
}

void TGuideController::ListShown() {
  // Each cache here is keyed by tree positions or by what the sources name, so all of them go
  // stale when the list changes.
  rows_.clear();
  search_places_.reset();
  // The sources may name other guides now.
  interfaces_.clear();
  guide_.reset();
  matcher_.reset();
  listed_.clear();
  pinned_matches_.clear();
  icons_.clear();
  with_programmes_.reset();
  if (OpenStore(false)) {
    DropFailure(lcGuide(), "Matching the list to the guide", [this] {
      const TChannelList list = ListFromTree(tree_.tv1());
      const std::map<std::string, std::string> chosen = choices_.Map();
      const std::vector<TMatchKey> keys = GuideKeysOf(list, chosen);
      const std::vector<TGuideChannel> channels = store_->Channels(TMatchCandidates(keys));
      guide_ = std::make_unique<TChannelGuide>(*store_, list, chosen, channels);
      const int64_t now = Now();
      // keep_back_ is how far before now the list keeps programmes; Span measures back from the
      // current time by that distance.
      keep_back_ = now - KeepFrom(list, now);
      matcher_ = std::make_unique<TGuideMatcher>(channels);
      // listed_ lets MatchPinned use the list's matcher for a pinned row whose key the list
      // already holds.
      for (const TMatchKey& key : keys) listed_.insert(Joined(key));
      for (const TGuideChannel& channel : channels) {
        if (!channel.icon.empty()) icons_.emplace(channel.id, channel.icon);
      }
    });
  }
  view_.GuideChanged();
  // The nodes may stand for other channels now: the list follows the selection as it is.
  selected_ = tree_.tv1().Selected();
  ShowDay();
  // The refresh that named the guides has put its list in the tree: the guides are read for it.
  const bool asked = std::exchange(refresh_asked_, false);
  if (std::exchange(update_pending_, false) || asked) Update(true);
  if (ProgrammesChanged) ProgrammesChanged();
}

std::vector<TFoundProgramme> TGuideController::FindProgrammes(const std::string& query,
                                                              size_t limit, bool descriptions) {
  std::vector<TFoundProgramme> found;
  if (!guide_ || !store_) return found;
  DropFailure(lcGuide(), "Searching the programmes", [&] {
    // The places are built on the first search and dropped by ListShown.
    if (!search_places_) {
      TSearchPlaces places;
      const TChannelList list = ListFromTree(tree_.tv1());
      for (size_t c = 0; c < list.size(); ++c) {
        for (size_t i = 0; i < list[c].channels.size(); ++i) {
          const TreeNode node = TreeNode::Channel(static_cast<int>(c), static_cast<int>(i));
          TGuideOf of = GuideOf(node);
          if (of.id.empty()) continue;
          // An interface id keeps shift 0; other guides take the list's shift for that channel.
          if (!of.interface) of.shift = guide_->ShiftOf(c, i);
          // The store window is widened by the largest shift, so a programme whose shift moves it
          // into range is not missed. With a shift of +3600, a programme stored an hour before
          // `from` can show at `from`.
          places.widest_shift = std::max(places.widest_shift, std::abs(of.shift));
          // When two channels share a guide id, emplace keeps the first one's node and shift.
          places.channels.emplace(std::move(of.id), TSearchPlace{node, of.shift});
        }
      }
      places.from = KeepFrom(list, Now());
      search_places_ = std::move(places);
    }
    const TSearchPlaces& places = *search_places_;
    const int64_t to = KeepUntil(Now());
    for (TProgramme& programme : store_->FindProgrammes(
             query, places.from - places.widest_shift, to + places.widest_shift, limit,
             [&](const std::string& id) { return places.channels.contains(id); }, descriptions)) {
      const TSearchPlace& place = places.channels.at(programme.channel);
      programme.start += place.shift;
      programme.stop += place.shift;
      // The store holds unshifted times, so the range is checked again after the shift. A
      // programme that ends exactly at `from` is left out.
      if (programme.stop <= places.from || programme.start >= to) continue;
      found.push_back(
          {place.node, GbkToUtf8(tree_.tv1().NodeText(place.node)), std::move(programme)});
    }
  });
  return found;
}

void TGuideController::Start() { Update(false); }

void TGuideController::SourcesRead(const std::vector<TSourceGuides>& guides) {
  const bool any = std::any_of(guides.begin(), guides.end(),
                               [](const TSourceGuides& source) { return !source.urls.empty(); });
  // A store is created only when some source names a guide; otherwise an existing store is still
  // updated.
  if (!OpenStore(any)) return;
  DropFailure(lcGuide(), "Keeping the playlists' guides", [&] {
    for (const TSourceGuides& source : guides) store_->SetSourceGuides(source.source, source.urls);
  });
  // The update waits for the next ListShown, after the new list is in the tree.
  update_pending_ = true;
}

void TGuideController::RefreshEnded() {
  if (std::exchange(refresh_asked_, false)) Update(true);
}

// Returns each guide URL once, with the sources' guides first in their order and the user's own
// after them. web_named collects the URLs that only web lists name.
std::vector<std::string> TGuideController::Urls(std::set<std::string>* web_named) {
  std::vector<std::string> urls;
  // Named by a local playlist or the user: may be a file, whatever else names it too.
  std::set<std::string> local_named;
  const auto add = [&](std::string url, bool web) {
    if (web_named != nullptr) (web ? *web_named : local_named).insert(url);
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(std::move(url));
  };
  const std::vector<std::string> named = store_->GuideSources();
  for (const TChannelSource& source : sources_.Items()) {
    if (source.IsDirectory()) continue;
    // A configuration's lists name guides of their own, under their own keys; a list from the
    // web may name only guides on the web, whoever names the list.
    for (const std::string& key : named) {
      if (!IsOfSource(key, source.Key())) continue;
      // A key equal to the source's key is the list itself. A longer key is one of a
      // configuration's lists, and the text after the source key and one separating character
      // decides whether it is on the web.
      const bool web = key.size() == source.Key().size()
                           ? source.IsWebAddress()
                           : IsWebAddress(std::string_view(key).substr(source.Key().size() + 1));
      for (std::string& url : store_->SourceGuides(key)) add(std::move(url), web);
    }
  }
  for (const std::string& url : sources_.Guides()) add(url, false);
  if (web_named != nullptr) {
    // A URL also named locally or by the user is taken out of web_named.
    for (const std::string& url : local_named) web_named->erase(url);
  }
  return urls;
}

void TGuideController::GuidesEdited() {
  if (!OpenStore(!sources_.Guides().empty())) return;
  // A guide taken away leaves the rows at once; one added is fetched in the background.
  DropFailure(lcGuide(), "Forgetting the guides taken away", [this] { store_->KeepOnly(Urls()); });
  ListShown();
  Update(false);
}

void TGuideController::Update(bool force) {
  // A guide of the user's own is reason enough for a store; the playlists' make theirs as
  // they name one.
  if (!OpenStore(!sources_.Guides().empty())) return;
  TGuideUpdate update;
  if (!DropFailure(lcGuide(), "Listing the guides",
                   [&] { update.urls = Urls(&update.web_named); })) {
    return;
  }
  update.now = Now();
  // At a start, copies checked within the last hours are good enough: no worker at all.
  const auto fresh = [&](const std::string& url) {
    // Asked as the rows need it, never downloaded.
    if (IsGuideInterface(url)) return true;
    const std::optional<TGuideState> state = store_->State(url);
    // `checked <= now` keeps a clock set back from making a copy look fresh.
    return state && state->checked <= update.now && update.now - state->checked < kGuideMaxAge;
  };
  // With no URLs, all_of is true, so an unforced update does nothing.
  if (!force && std::all_of(update.urls.begin(), update.urls.end(), fresh)) return;
  update.list = ListFromTree(tree_.tv1());
  update.force = force;
  update.download_folder = (std::filesystem::path(store_path_).parent_path() / "guides").string();
  update.store_path = store_path_;
  update.chosen = choices_.Map();
  update.accounts = AccountGuides(sources_.Items());
  // Without a StartUpdate handler nothing starts, and updating_ stays as it was.
  if (!StartUpdate) return;
  updating_ = true;
  // -1 matches no percentage, so the first Progress call is always reported.
  shown_percent_ = -1;
  StartUpdate(
      std::move(update), [this](double share) { Progress(share); },
      [this](const TGuideUpdateResult& result) { Finished(result); });
}

void TGuideController::Progress(double share) {
  // A share of 0.456 shows 45; shares outside 0..1 are clamped, and an unchanged percentage is not
  // sent again.
  const int percent = std::clamp(static_cast<int>(share * 100), 0, 100);
  if (percent == shown_percent_) return;
  shown_percent_ = percent;
  if (UpdateProgress) UpdateProgress(Utf8(tr("正在更新节目单 %1%").arg(percent)));
}

void TGuideController::Finished(const TGuideUpdateResult& result) {
  updating_ = false;
  shown_percent_ = -1;
  failures_ = result.failures;
  // Told once per update, with the reasons in the sources dialog.
  if (UpdateEnded) {
    UpdateEnded(result.failures.empty()
                    ? std::string()
                    : Utf8(tr("节目单 %n 个读取失败", nullptr, int(result.failures.size()))));
  }
  // Only an update that imported something rebuilds the list state.
  if (result.imported > 0) ListShown();
}

void TGuideController::GuideTimer() {
  // Setting boundary_ to 0 lets ScheduleBoundary accept the next time given.
  boundary_ = 0;
  rows_.clear();
  view_.GuideChanged();
  // The programme on now moved on: the list marks the next one.
  if (selected_) ShowDay();
}

void TGuideController::ScheduleBoundary(int64_t at) {
  // Keeps the earliest pending boundary; a later one is ignored until the timer fires.
  if (boundary_ != 0 && boundary_ <= at) return;
  boundary_ = at;
  // The wait is in milliseconds, between 1 s and 1 h. A boundary 30 s ahead waits 30000 ms, and
  // one already past waits 1000 ms.
  const int64_t wait = std::clamp<int64_t>((at - Now()) * 1000, 1000, 3600 * 1000);
  view_.StartGuideTimer(static_cast<int>(wait));
}

std::pair<std::string, int64_t> TGuideController::PinnedGuide(TreeNode node) {
  // A favourite or a recently watched channel keeps its tags in its options, in the list or not.
  const std::string* options = tree_.tv1().NodeOptions(node);
  if (options == nullptr || options->empty()) return {};
  const TChannelTags tags = DecodeChannelOptions(*options).tags;
  std::string name = GbkToUtf8(tree_.tv1().NodeText(node));
  // The user's choice for the display name comes before matching; a chosen empty id means no
  // guide.
  if (std::optional<std::string> chosen = choices_.Chosen(name)) {
    return {std::move(*chosen), ShiftSeconds(tags.tvg_shift)};
  }
  return {MatchPinned({tags.tvg_id, tags.tvg_name, std::move(name)}), ShiftSeconds(tags.tvg_shift)};
}

std::string TGuideController::MatchPinned(const TMatchKey& key) {
  std::string joined = Joined(key);
  if (listed_.contains(joined)) return matcher_->Match(key);
  if (const auto found = pinned_matches_.find(joined); found != pinned_matches_.end()) {
    return found->second;
  }
  // A favourite from another list: the guide channels it may show are read for it alone.
  const std::vector<TGuideChannel> channels = store_->Channels(TMatchCandidates({key}));
  std::string id = channels.empty() ? std::string() : TGuideMatcher(channels).Match(key);
  for (const TGuideChannel& channel : channels) {
    if (channel.id == id && !channel.icon.empty()) icons_.emplace(id, channel.icon);
  }
  pinned_matches_.emplace(std::move(joined), id);
  return id;
}

TGuideController::TGuideOf TGuideController::GuideOf(TreeNode node) {
  TGuideOf of;
  if (!guide_ || !matcher_ || !node.IsChannel()) return of;
  if (node.IsPinned()) {
    std::tie(of.id, of.shift) = PinnedGuide(node);
  } else {
    of.id = guide_->GuideId(static_cast<size_t>(node.CategoryRow()),
                            static_cast<size_t>(node.ChannelRow()));
  }
  // An XMLTV guide that knows the channel wins over the interface.
  if (of.id.empty() && (of.interface = InterfaceOf(node))) {
    of.id = InterfaceChannelId(of.interface->url, of.interface->name);
    of.shift = 0;
  }
  return of;
}

std::string TGuideController::GuideIdOf(TreeNode node) { return GuideOf(node).id; }

std::optional<TInterfaceAsk> TGuideController::InterfaceOf(TreeNode node) {
  const std::string* options = tree_.tv1().NodeOptions(node);
  if (options == nullptr || !IsPlaylistOptions(*options)) return std::nullopt;
  const TChannelOptions decoded = DecodeChannelOptions(*options);
  auto found = interfaces_.find(decoded.source);
  if (found == interfaces_.end()) {
    // The first interface the source names, else the first of the user's guides.
    const auto interface = [](const std::vector<std::string>& urls) {
      const auto first = std::find_if(urls.begin(), urls.end(),
                                      [](const std::string& url) { return IsGuideInterface(url); });
      return first == urls.end() ? std::string() : *first;
    };
    std::string url = interface(store_->SourceGuides(decoded.source));
    if (url.empty()) url = interface(sources_.Guides());
    // Each source's result is cached, an empty URL too, until ListShown clears interfaces_.
    found = interfaces_.emplace(decoded.source, std::move(url)).first;
  }
  if (found->second.empty()) return std::nullopt;
  return TInterfaceAsk{
      found->second,
      decoded.tags.tvg_name.empty() ? GbkToUtf8(tree_.tv1().NodeText(node)) : decoded.tags.tvg_name,
      {}};
}

void TGuideController::AskInterface(const TInterfaceAsk& channel,
                                    const std::vector<std::string>& days) {
  const int64_t now = Now();
  const std::string id = InterfaceChannelId(channel.url, channel.name);
  for (const std::string& day : days) {
    // A zero entry means the day was never asked.
    int64_t& last = asked_[{id, day}];
    // A day asked within kInterfaceRetry is skipped, unless the clock has gone back since.
    if (last != 0 && last <= now && now - last < kInterfaceRetry) continue;
    if (!InterfaceDayDue(store_->InterfaceDayState(channel.url, id, day), now)) continue;
    last = now;
    if (!requests_) {
      requests_ = std::make_unique<TInterfaceRequests>(
          [this](const TInterfaceAnswer& answer) {
            // Answers are queued to receiver_, so InterfaceAnswered runs in receiver_'s thread and
            // not in the requests' own.
            QMetaObject::invokeMethod(
                &receiver_, [this, answer] { InterfaceAnswered(answer); }, Qt::QueuedConnection);
          },
          std::string(), kInterfaceWaiting);
    }
    requests_->Ask({channel.url, channel.name, day});
  }
}

void TGuideController::InterfaceAnswered(const TInterfaceAnswer& answer) {
  // Pushed out by the rows shown since: asked again when it shows again.
  if (answer.dropped) {
    // Forgetting the ask lets the next AskInterface for that day ask again.
    asked_.erase({InterfaceChannelId(answer.ask.url, answer.ask.name), answer.ask.day});
    return;
  }
  if (!store_) return;
  DropFailure(lcGuide(), "Keeping the guide interface's answer",
              [&] { KeepInterfaceAnswer(*store_, answer, Now()); });
  // An answer without a day has nothing to show.
  if (!answer.day) return;
  // The rows in view show the answer; the programme list too when it is of the channel.
  rows_.clear();
  view_.GuideChanged();
  std::optional<TInterfaceAsk> shown;
  DropFailure(lcGuide(), "Matching the selected channel",
              [&] { shown = selected_.IsChannel() ? GuideOf(selected_).interface : std::nullopt; });
  // The day is redrawn only when the selected channel uses the interface channel that answered.
  if (shown && shown->url == answer.ask.url && shown->name == answer.ask.name) ShowDay();
}

void TGuideController::HeadAsItsRow(TreeNode channel, TPlaylistEntry& entry) {
  const std::string* options = tree_.tv1().NodeOptions(channel);
  entry.tags = options != nullptr && IsPlaylistOptions(*options)
                   ? DecodeChannelOptions(*options).tags
                   : TChannelTags();
  entry.guide_icon = GuideIcon(channel);
}

std::string TGuideController::GuideIcon(TreeNode node) {
  std::string icon;
  DropFailure(lcGuide(), "Finding a guide icon", [&] {
    const auto found = icons_.find(GuideIdOf(node));
    if (found != icons_.end()) icon = found->second;
  });
  return icon;
}

void TGuideController::PickGuideChannel(TreeNode node) {
  // The directory site's channels have no guide.
  const std::string* options = node.IsChannel() ? tree_.tv1().NodeOptions(node) : nullptr;
  if (options == nullptr || options->empty()) return;
  const std::string name = GbkToUtf8(tree_.tv1().NodeText(node));
  std::vector<TGuideChannel> channels;
  if (OpenStore(false)) {
    DropFailure(lcGuide(), "Listing the guide channels", [&] { channels = store_->Channels(); });
  }
  TGuidePick current;
  // A stored choice gives None when empty and Channel otherwise.
  if (const std::optional<std::string> chosen = choices_.Chosen(name)) {
    current = {chosen->empty() ? TGuidePick::TKind::None : TGuidePick::TKind::Channel, *chosen};
  } else {
    DropFailure(lcGuide(), "Matching the channel", [&] {
      const TGuideOf of = GuideOf(node);
      // An interface's id is not a store guide channel, so the pick starts with no id.
      if (!of.interface) current.id = of.id;
    });
  }
  const std::optional<TGuidePick> pick = view_.AskGuideChannel(name, channels, current);
  if (!pick) return;
  switch (pick->kind) {
    case TGuidePick::TKind::Rules:
      choices_.Choose(name, std::nullopt);
      break;
    case TGuidePick::TKind::None:
      choices_.Choose(name, std::string());
      break;
    case TGuidePick::TKind::Channel:
      choices_.Choose(name, pick->id);
      break;
  }
  // The list is rebuilt before the check below, so the guide already follows the new choice.
  ListShown();
  // Programmes are kept only for the guide channels some channel of the list shows: one no
  // rule found has none until its guide is read again, whole, whatever the server says.
  if (pick->kind == TGuidePick::TKind::Channel && store_) {
    DropFailure(lcGuide(), "Reading the guides again for a chosen channel", [&] {
      const std::vector<std::string> kept = store_->ProgrammeChannels();
      // binary_search needs ProgrammeChannels to return ids in sorted order.
      if (std::binary_search(kept.begin(), kept.end(), pick->id)) return;
      // A state checked at 0 counts as stale, so the forced update reads every guide again.
      for (const std::string& url : Urls()) store_->SetState({url, 0, {}, {}});
      Update(true);
    });
  }
  // Saved whatever happened above, so the choice survives a failed reread.
  choices_.Save(settings_file_);
}

std::vector<TProgramme> TGuideController::ProgrammesOf(TreeNode node, int64_t from, int64_t to) {
  const auto category = static_cast<size_t>(node.CategoryRow());
  const auto channel = static_cast<size_t>(node.ChannelRow());
  // List channels that the TChannelGuide matched are answered by it; pinned or unmatched rows go
  // through GuideOf.
  if (!node.IsPinned() && !guide_->GuideId(category, channel).empty()) {
    return guide_->Programmes(category, channel, from, to);
  }
  const TGuideOf of = GuideOf(node);
  if (of.id.empty()) return {};
  if (of.interface) AskInterface(*of.interface, InterfaceDaysOver(from, to));
  // The store's times are unshifted. With a shift of 3600, a 10:00–11:00 window asks for
  // 9:00–10:00 and moves the results forward an hour.
  std::vector<TProgramme> programmes = store_->Programmes(of.id, from - of.shift, to - of.shift);
  for (TProgramme& programme : programmes) {
    programme.start += of.shift;
    programme.stop += of.shift;
  }
  return programmes;
}

bool TGuideController::HasGuide(TreeNode node) { return !GuideIdOf(node).empty(); }

std::vector<TProgramme> TGuideController::Programmes(TreeNode node, int64_t from, int64_t to) {
  std::vector<TProgramme> programmes;
  if (!guide_ || !matcher_ || !node.IsChannel()) return programmes;
  DropFailure(lcGuide(), "Reading programmes", [&] { programmes = ProgrammesOf(node, from, to); });
  return programmes;
}

bool TGuideController::HasProgrammes(TreeNode node) {
  if (!guide_ || !matcher_ || !node.IsChannel()) return false;
  bool has = false;
  DropFailure(lcGuide(), "Finding a channel's programmes", [&] {
    const TGuideOf of = GuideOf(node);
    if (of.id.empty()) return;
    // The interface is asked a day at a time as the channel comes into view.
    if (of.interface) {
      has = true;
      return;
    }
    // The set of ids with programmes is read once for each list shown.
    if (!with_programmes_) {
      const std::vector<std::string> ids = store_->ProgrammeChannels();
      with_programmes_.emplace(ids.begin(), ids.end());
    }
    has = with_programmes_->contains(of.id);
  });
  return has;
}

std::pair<int64_t, int64_t> TGuideController::Span() const {
  const int64_t now = Now();
  // Runs from the local midnight of the earliest kept day up to KeepUntil.
  return {LocalMidnight(now - keep_back_, 0), KeepUntil(now)};
}

TNowNext TGuideController::NowNextOf(TreeNode node, int64_t at) {
  const auto category = static_cast<size_t>(node.CategoryRow());
  const auto channel = static_cast<size_t>(node.ChannelRow());
  if (!node.IsPinned() && !guide_->GuideId(category, channel).empty()) {
    return guide_->NowNext(category, channel, at);
  }
  const TGuideOf of = GuideOf(node);
  if (of.id.empty()) return {};
  if (of.interface) AskInterface(*of.interface, InterfaceDaysAt(at));
  TNowNext on = store_->NowNext(of.id, at - of.shift);
  for (std::optional<TProgramme>* programme : {&on.now, &on.next}) {
    if (!*programme) continue;
    (*programme)->start += of.shift;
    (*programme)->stop += of.shift;
  }
  return on;
}

TRowGuide TGuideController::RowGuide(TreeNode node) {
  if (!guide_ || !matcher_ || !node.IsChannel()) return {};
  const int64_t now = Now();
  // Pinned rows count apart from the list's.
  const std::pair<int, int> key(node.IsPinned() ? -1 - node.CategoryRow() : node.CategoryRow(),
                                node.ChannelRow());
  // A cached row is used until its `until` time passes.
  if (const auto found = rows_.find(key); found != rows_.end() && found->second.until > now) {
    return found->second.row;
  }
  TCachedRow cached;
  // When nothing is known, the row is read again after an hour.
  cached.until = now + 3600;
  DropFailure(lcGuide(), "Reading now and next", [&] {
    const TNowNext on = NowNextOf(node, now);
    if (on.now) {
      cached.row.now_title = on.now->title;
      cached.row.tooltip =
          LocalClock(on.now->start) + "-" + LocalClock(on.now->stop) + " " + on.now->title;
      // The row holds until the current programme ends or, with nothing on now, until the next one
      // starts.
      cached.until = on.now->stop;
    }
    if (on.next) {
      if (!cached.row.tooltip.empty()) cached.row.tooltip += "\n";
      cached.row.tooltip +=
          Utf8(tr("下一个 %1 %2").arg(Qt8(LocalClock(on.next->start)), Qt8(on.next->title)));
      if (!on.now) cached.until = on.next->start;
    }
  });
  ScheduleBoundary(cached.until);
  rows_[key] = cached;
  return cached.row;
}

TGuideController::TOnNow TGuideController::OnNow(TreeNode node) {
  if (!guide_ || !matcher_ || !node.IsChannel()) return {};
  TOnNow on;
  DropFailure(lcGuide(), "Reading now and next", [&] {
    const TNowNext guide = NowNextOf(node, Now());
    if (guide.now) {
      on.title = guide.now->title;
      on.until = guide.now->stop;
    } else if (guide.next) {
      on.until = guide.next->start;
    }
  });
  return on;
}

std::optional<TProgramme> TGuideController::ProgrammeAfter(TreeNode node,
                                                           const TProgramme& programme) {
  if (!guide_ || !matcher_ || !node.IsChannel()) return std::nullopt;
  std::optional<TProgramme> after;
  DropFailure(lcGuide(), "Reading the next programme", [&] {
    TNowNext on = NowNextOf(node, programme.stop);
    // The programme on at the given one's stop time follows it; if none is on, the next to start
    // does.
    after = on.now ? std::move(on.now) : std::move(on.next);
  });
  return after;
}

std::string TGuideController::PlayCaption(TreeNode node) {
  if (!guide_ || !matcher_ || !node.IsChannel()) return {};
  std::string caption;
  DropFailure(lcGuide(), "Reading now and next", [&] {
    const TNowNext on = NowNextOf(node, Now());
    if (on.now) caption = Utf8(tr("正在播放：%1").arg(Qt8(on.now->title)));
    if (on.next) {
      const std::string next = Utf8(tr("下一个：%1").arg(Qt8(on.next->title)));
      caption = caption.empty() ? next : Utf8(tr("%1　%2").arg(Qt8(caption), Qt8(next)));
    }
  });
  return caption;
}

void TGuideController::Selected(TreeNode node) {
  // Selecting the same node again keeps the day shown.
  if (node != selected_) day_ = 0;
  selected_ = node;
  ShowDay();
}

void TGuideController::ShiftDay(int days) {
  if (!selected_) return;
  // As far as the store keeps programmes: a week each way.
  day_ = std::clamp(day_ + days, -7, 7);
  ShowDay();
}

bool TGuideController::IsNowRow(int row) const { return row >= 0 && row == now_row_; }

std::optional<TProgramme> TGuideController::ProgrammeAt(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= shown_.size()) return std::nullopt;
  return shown_[static_cast<size_t>(row)];
}

void TGuideController::ShowDay() {
  now_row_ = -1;
  shown_.clear();
  const TreeNode node = selected_;
  bool has_guide = false;
  DropFailure(lcGuide(), "Matching the selected channel", [&] { has_guide = HasGuide(node); });
  if (!has_guide) {
    view_.HideProgrammes();
    return;
  }
  const int64_t now = Now();
  // The day runs from local midnight `day_` days from today to the following midnight.
  const int64_t from = LocalMidnight(now, day_);
  const int64_t to = LocalMidnight(now, day_ + 1);
  TProgrammeDay day;
  day.channel = node;
  day.channel_name = GbkToUtf8(tree_.tv1().NodeText(node));
  day.date = LocalDate(from);
  day.heading = day.channel_name + " " + day.date;
  DropFailure(lcGuide(), "Reading the day's programmes", [&] {
    for (TProgramme& programme : ProgrammesOf(node, from, to)) {
      TProgrammeLine line{LocalClock(programme.start), programme.title};
      if (Mark) line.mark = Mark(node, programme);
      if (Reminded) line.reminded = Reminded(node, programme);
      if (programme.start <= now && now < programme.stop) {
        line.on_now = true;
        // A programme that started 30 minutes ago and lasts 60 minutes shows 50. The max keeps a
        // zero-length programme from dividing by zero.
        line.progress = static_cast<int>((now - programme.start) * 100 /
                                         std::max<int64_t>(1, programme.stop - programme.start));
        // now_row_ is the index this line will get in day.lines.
        now_row_ = static_cast<int>(day.lines.size());
      }
      day.lines.push_back(std::move(line));
      shown_.push_back(std::move(programme));
    }
  });
  view_.ShowProgrammes(day);
}

}  // namespace qelvu
