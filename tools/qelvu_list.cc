// qelvu-list SOURCE...: prints the channel list the program builds from its sources, one
// channel a line, "category<TAB>name<TAB>URL" in UTF-8, in the order the program's tree shows
// them: each source's categories in source order, a category named like one of an earlier
// source's gathering this source's channels there.
//
// A SOURCE is a playlist when its path or URL ends in ".m3u" or ".m3u8" (any letter case, a
// query or fragment aside) or its text is an M3U playlist or a TXT list by its content
// (SniffChannelText), or a live-source configuration (TVBox-style JSON) naming such lists, each
// read as the program reads it (a list that cannot be read is named on standard error, the
// others printed); otherwise it must be the base URL of a channel directory site (a missing
// final "/" is added), which is scraped as the program scrapes it. Local files are read from disk;
// http and https URLs go through the program's own page source, with the scraper's limits,
// playlists following redirects. https checks the server's certificate against the system trust
// store (OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR name others). Directory channels print the page
// URL the pane would open.
//
// With --check every playlist line is probed as the window's channel check probes it (the same
// limits, at most 8 at once and 2 per host), and its result follows its URL as a fourth field:
// "ok <milliseconds>" or "fail <reason>". The exit status says nothing about the results.
//
// When any source fails (a source that gives no channel fails too, as in the program's
// refresh), nothing is printed: the failure goes to standard error and the exit status is 1.
//
// With --now-next, the guides the playlists name and those given with --guide are read into a
// store of its own in a temporary folder (as the window reads them into its own), and each line
// goes on with the matched guide channel's id and what is on at --at (default now): the
// programme's start, stop and title, then the next one's start and title, times in UTC. A
// guide that cannot be read is named on standard error and leaves its fields empty; a web
// playlist's guides are read only over http or https, never from this machine's files. With
// --catchup, one more field follows the next programme's title: the address that plays the
// programme on at --at from its start (empty when the channel has no catch-up or the programme
// is outside its window), --at standing for now. A guide address holding `{name}` is a guide
// interface: the first one named answers for each channel no XMLTV guide matches (its id field
// is then the name it was asked by), asked at most 4 at a time and 2 per host.
//
// With --find TEXT, the guides are read as for --now-next, and each programme whose title or
// sub-title matches TEXT as the window's programme search matches it (characters ignoring case
// and width, Han characters also by pinyin, whole or initials), from the list's longest catch-up
// window before --at to the guide's end, is printed as "category<TAB>name<TAB>URL<TAB>guide
// id<TAB>start<TAB>stop<TAB>title" in the channel's time (UTC), once for each channel of the list
// it belongs to, ordered by start then list order. Nothing is printed when nothing matches.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channels/channel_list.h"
#include "channels/channel_sources.h"
#include "channels/directory_client.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "channels/txt_list.h"
#include "check/line_check.h"
#include "guide/catchup.h"
#include "guide/channel_guide.h"
#include "guide/guide_interface.h"
#include "guide/guide_time.h"
#include "http/net_exceptions.h"

namespace qelvu {
namespace {

bool HasPlaylistExtension(std::string_view source, bool web) {
  if (web) source = source.substr(0, std::min(source.find_first_of("?#"), source.size()));
  const auto ends_with = [source](std::string_view suffix) {
    if (source.size() < suffix.size()) return false;
    const std::string_view tail = source.substr(source.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
  };
  return ends_with(".m3u") || ends_with(".m3u8");
}

bool StartsAsPlaylist(std::string_view text) {
  return SniffChannelText(text) != TChannelTextKind::Other;
}

// The program's page source, with the front page, when already read to tell what the source
// is, served again rather than downloaded twice.
class TFrontPageReplay : public TPageSource {
 public:
  // `front_document_url` is the address the front page was finally read from.
  TFrontPageReplay(std::string front_url, std::optional<std::string> front_page,
                   std::string front_document_url = {})
      : front_url_(std::move(front_url)),
        front_page_(std::move(front_page)),
        document_url_(std::move(front_document_url)) {}

  void GetDocument(const std::string& url) override {
    if (front_page_ && url == front_url_) {
      text_ += *front_page_;
      front_page_.reset();
      return;
    }
    http_.GetDocument(url);
    text_ += http_.TakePageText();
    document_url_ = http_.DocumentUrl();
  }
  std::string TakePageText() override { return std::move(text_); }
  void SetFollowRedirects(bool follow) override { http_.SetFollowRedirects(follow); }
  std::string DocumentUrl() const override { return document_url_; }

 private:
  THttpPageSource http_;
  std::string front_url_;
  std::optional<std::string> front_page_;
  std::string document_url_;
  std::string text_;
};

// A live-source configuration's lists, read as the program reads them: a list that cannot be
// read is named on standard error and the others are printed; none read is a failure. The
// guides the lists name are appended to `guides`, and to `web_named` or `local_named` as the
// list naming them is on the web or a file.
TChannelList ConfigOf(const std::string& location, TPageSource& pages,
                      std::vector<std::string>& guides, std::set<std::string>& web_named,
                      std::set<std::string>& local_named) {
  std::vector<TChannelList> lists;
  for (TSourcePart& part : ReadSourceParts(TChannelSource::Playlist(location), "", pages)) {
    if (!part.failure.empty()) {
      std::fprintf(stderr, "qelvu-list: %s\n", part.failure.c_str());
      continue;
    }
    (IsWebAddress(part.location) ? web_named : local_named)
        .insert(part.guides.begin(), part.guides.end());
    guides.insert(guides.end(), part.guides.begin(), part.guides.end());
    lists.push_back(std::move(part.list));
  }
  return ComposeList(std::move(lists));
}

// A directory's channels with their whole page URL as target, as the tool prints them.
TChannelList WithPageUrls(TChannelList list, const std::string& base_url) {
  const std::string base = Utf8ToGbk(base_url);
  for (TListCategory& category : list) {
    for (TListChannel& channel : category.channels) channel.target = base + channel.target;
  }
  return list;
}

// A playlist's channels, as the program reads them; a failure names the source.
// The guides its header names are appended to `guides`.
TChannelList PlaylistOf(std::string_view bytes, std::string_view base_url,
                        std::string_view source_key, const std::string& name,
                        std::vector<std::string>& guides) {
  std::vector<std::string> named;
  TChannelList list;
  try {
    list = PlaylistChannels(bytes, base_url, source_key, &named);
  } catch (const EPlaylistTooLarge& failure) {
    throw ESourceFailed(name + ": " + failure.what());
  }
  RequireChannels(list, name);
  guides.insert(guides.end(), named.begin(), named.end());
  return list;
}

// The guides a web playlist names go to `web_named` too, those a file names to `local_named`.
TChannelList ReadSource(const std::string& given, std::vector<std::string>& guides,
                        std::set<std::string>& web_named, std::set<std::string>& local_named) {
  const bool web = IsWebAddress(given);
  const bool named_playlist = HasPlaylistExtension(given, web);
  // A provider's account is read through its interface, whichever of its addresses was given.
  if (const TChannelSource account = TChannelSource::Playlist(given); account.ProviderAccount()) {
    THttpPageSource pages;
    std::vector<std::string> named;
    TChannelList list = ReadChannelSource(account, "", pages, &named);
    web_named.insert(named.begin(), named.end());
    guides.insert(guides.end(), named.begin(), named.end());
    return list;
  }
  if (!web) {
    std::string bytes;
    try {
      bytes = ReadPlaylistFile(given);
    } catch (const std::exception& failure) {
      throw ESourceFailed(failure.what());
    }
    if (!named_playlist && !StartsAsPlaylist(bytes)) {
      throw ESourceFailed(given +
                          ": not a playlist (a channel directory site must be an http or https "
                          "URL)");
    }
    const TChannelSource source = TChannelSource::Playlist(given);
    if (SniffChannelText(bytes) == TChannelTextKind::Config) {
      TFrontPageReplay pages(source.location, std::nullopt);
      return ConfigOf(source.location, pages, guides, web_named, local_named);
    }
    const size_t known = guides.size();
    TChannelList list = PlaylistOf(bytes, FileUrl(source.location), source.Key(), given, guides);
    local_named.insert(guides.begin() + static_cast<std::ptrdiff_t>(known), guides.end());
    return list;
  }
  std::string url = given;
  // The program's directory address ends in "/", and the list page is named below it.
  if (!named_playlist && url.find('/', url.find("//") + 2) == std::string::npos) url += '/';
  THttpPageSource page;
  page.SetFollowRedirects(true);
  std::string text;
  try {
    page.GetDocument(url);
    text = page.TakePageText();
  } catch (const std::exception& failure) {
    throw ESourceFailed(url + ": " + DescribeFailure(failure));
  }
  if (SniffChannelText(text) == TChannelTextKind::Config) {
    TFrontPageReplay pages(url, std::move(text), page.DocumentUrl());
    return ConfigOf(url, pages, guides, web_named, local_named);
  }
  if (named_playlist || StartsAsPlaylist(text)) {
    const size_t known = guides.size();
    TChannelList list = PlaylistOf(text, page.DocumentUrl(), url, url, guides);
    web_named.insert(guides.begin() + static_cast<std::ptrdiff_t>(known), guides.end());
    return list;
  }
  // A site answers its own address: a redirected one is fetched again, and fails, as the
  // program's scrape would.
  if (!url.ends_with('/')) url += '/';
  std::optional<std::string> front_page;
  if (page.DocumentUrl() == url) front_page = std::move(text);
  TFrontPageReplay pages(url, std::move(front_page));
  return WithPageUrls(ReadChannelSource(TChannelSource::Directory(), url, pages), url);
}

// A title as one field: no tabs or line breaks.
std::string Field(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Where the printed channels' programmes are read: their guide channels, else the guide
// interface the guides name (the first one), asked beforehand for the channels that need it.
struct TGuideLookup {
  const TChannelGuide& guide;
  TGuideStore& store;
  std::string interface;

  // The name the interface knows `item` by; empty when it is not asked for it.
  std::string InterfaceName(const TListChannel& item, size_t category, size_t channel) const {
    if (interface.empty() || !guide.GuideId(category, channel).empty() ||
        !IsPlaylistOptions(item.options)) {
      return {};
    }
    std::string name = DecodeChannelOptions(item.options).tags.tvg_name;
    return name.empty() ? GbkToUtf8(item.name) : name;
  }
  // The id of the channel's programmes in the store: its guide channel's, else the interface's
  // for it; empty without either.
  std::string StoreId(const TListChannel& item, size_t category, size_t channel) const {
    const std::string name = InterfaceName(item, category, channel);
    return name.empty() ? guide.GuideId(category, channel) : InterfaceChannelId(interface, name);
  }
  // The guide channel's id and what is on it at `at`.
  std::pair<std::string, TNowNext> On(const TListChannel& item, size_t category, size_t channel,
                                      int64_t at) const {
    const std::string name = InterfaceName(item, category, channel);
    if (name.empty()) {
      return {guide.GuideId(category, channel), guide.NowNext(category, channel, at)};
    }
    std::string id = InterfaceChannelId(interface, name);
    TNowNext on = store.NowNext(id, at);
    return {std::move(id), std::move(on)};
  }
};

// The guide fields of one channel: id, now (start, stop, title), next (start, title), then
// with `catchup` the address that plays the programme on now from its start.
std::string GuideFields(const TGuideLookup& guide, const TListChannel& item, size_t category,
                        size_t channel, int64_t at, bool catchup) {
  const auto [id, on] = guide.On(item, category, channel, at);
  // The interface's id holds the address and a line break: its name alone is the field.
  std::string fields = "\t" + Field(id.substr(id.find('\n') + 1));
  fields += "\t" + (on.now ? FormatUtc(on.now->start) : "");
  fields += "\t" + (on.now ? FormatUtc(on.now->stop) : "");
  fields += "\t" + (on.now ? Field(on.now->title) : "");
  fields += "\t" + (on.next ? FormatUtc(on.next->start) : "");
  fields += "\t" + (on.next ? Field(on.next->title) : "");
  if (catchup) {
    std::optional<std::string> address;
    if (on.now && !item.options.empty()) {
      address = CatchupUrl(GbkToUtf8(item.target), DecodeChannelOptions(item.options).tags,
                           {on.now->start, on.now->stop, on.now->catchup_id}, at);
    }
    fields += "\t" + Field(address.value_or(""));
  }
  return fields;
}

// Asks the interface, at most a few at a time, for every channel printed that needs it, and
// keeps the answers in the store.
void AskInterface(const TChannelList& list, TGuideLookup& guide, int64_t at) {
  if (guide.interface.empty()) return;
  std::mutex mutex;
  std::vector<TInterfaceAnswer> answers;
  {
    TInterfaceRequests requests(
        [&](const TInterfaceAnswer& answer) {
          const std::lock_guard lock(mutex);
          answers.push_back(answer);
        },
        std::string());
    for (size_t c = 0; c < list.size(); ++c) {
      for (size_t i = 0; i < list[c].channels.size(); ++i) {
        std::string name = guide.InterfaceName(list[c].channels[i], c, i);
        if (name.empty()) continue;
        for (std::string& day : InterfaceDaysAt(at)) {
          requests.Ask({guide.interface, name, std::move(day)});
        }
      }
    }
    requests.Wait();
  }
  for (const TInterfaceAnswer& answer : answers) {
    if (!answer.day) {
      std::fprintf(stderr, "qelvu-list: %s: %s\n",
                   InterfaceAddress(answer.ask.url, answer.ask.name, answer.ask.day).c_str(),
                   answer.failure.c_str());
    }
    KeepInterfaceAnswer(guide.store, answer, at);
  }
}

// Every playlist line's verdict, in list order; directory channels (web pages, not streams)
// have none.
std::vector<std::optional<TLineVerdict>> CheckLines(const TChannelList& list) {
  std::vector<TLineToCheck> lines;
  std::vector<size_t> positions;
  size_t position = 0;
  for (const TListCategory& category : list) {
    for (const TListChannel& channel : category.channels) {
      if (IsPlaylistOptions(channel.options)) {
        lines.push_back({GbkToUtf8(channel.target), DecodeChannelOptions(channel.options).request});
        positions.push_back(position);
      }
      ++position;
    }
  }
  std::vector<std::optional<TLineVerdict>> verdicts(position);
  std::mutex mutex;
  TLineCheck check;
  check.Start(std::move(lines), [&](size_t index, const TLineVerdict& verdict) {
    const std::lock_guard lock(mutex);
    verdicts[positions[index]] = verdict;
  });
  check.Wait();
  return verdicts;
}

// Each channel's line: category, name, URL, then its check result and its guide fields where
// they were asked for.
void Print(const TChannelList& list, const std::vector<std::optional<TLineVerdict>>& verdicts,
           const TGuideLookup* guide, int64_t at, bool catchup) {
  std::string out;
  size_t position = 0;
  for (size_t c = 0; c < list.size(); ++c) {
    const std::string name = GbkToUtf8(list[c].name);
    for (size_t i = 0; i < list[c].channels.size(); ++i) {
      const TListChannel& channel = list[c].channels[i];
      out.append(name).append("\t").append(GbkToUtf8(channel.name)).append("\t");
      out.append(GbkToUtf8(channel.target));
      if (position < verdicts.size() && verdicts[position]) {
        out.append("\t").append(DescribeVerdict(*verdicts[position]));
      }
      if (guide != nullptr) out.append(GuideFields(*guide, channel, c, i, at, catchup));
      out.append("\n");
      ++position;
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// A folder of its own for the store and the downloads, removed with all it holds.
class TTemporaryFolder {
 public:
  TTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qelvu-list-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot make a folder");
    path_ = pattern;
  }
  ~TTemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Reads the guides into a store of its own, as the window reads them into its own, and hands it
// to `use` with the list's view of it.
void WithGuides(const TChannelList& list, const std::vector<std::string>& guides,
                std::set<std::string> web_named, std::map<std::string, TProviderAccount> accounts,
                int64_t at, const std::function<void(TGuideLookup&)>& use) {
  TTemporaryFolder folder;
  TGuideStore store(folder.Path() + "/guide.sqlite");
  TGuideFetcher fetcher;
  TGuideUpdate update;
  update.web_named = std::move(web_named);
  update.accounts = std::move(accounts);
  // Each guide once, in the order first named.
  for (const std::string& url : guides) {
    if (std::find(update.urls.begin(), update.urls.end(), url) == update.urls.end()) {
      update.urls.push_back(url);
    }
  }
  update.list = list;
  update.now = at;
  update.force = true;
  update.download_folder = folder.Path() + "/downloads";
  for (const std::string& failure : UpdateGuides(store, fetcher, update).failures) {
    std::fprintf(stderr, "qelvu-list: %s\n", failure.c_str());
  }
  const TChannelGuide guide(store, list);
  const auto interface = std::find_if(update.urls.begin(), update.urls.end(),
                                      [](const std::string& url) { return IsGuideInterface(url); });
  TGuideLookup lookup{guide, store, interface == update.urls.end() ? "" : *interface};
  AskInterface(list, lookup, at);
  use(lookup);
}

// Prints the programmes matching `text` of the list's channels: by start, then list order.
void PrintFound(const TChannelList& list, TGuideLookup& guide, const std::string& text,
                int64_t at) {
  struct TPlace {
    size_t category;
    size_t channel;
    size_t position;
  };
  std::map<std::string, std::vector<TPlace>> places;
  size_t position = 0;
  int64_t widest_shift = 0;
  for (size_t c = 0; c < list.size(); ++c) {
    for (size_t i = 0; i < list[c].channels.size(); ++i, ++position) {
      std::string id = guide.StoreId(list[c].channels[i], c, i);
      if (id.empty()) continue;
      places[std::move(id)].push_back({c, i, position});
      widest_shift = std::max(widest_shift, std::abs(guide.guide.ShiftOf(c, i)));
    }
  }
  if (places.empty()) return;
  const int64_t from = KeepFrom(list, at);
  const int64_t to = KeepUntil(at);
  const std::vector<TProgramme> found =
      guide.store.FindProgrammes(text, from - widest_shift, to + widest_shift, SIZE_MAX,
                                 [&](const std::string& id) { return places.contains(id); });
  struct TLine {
    int64_t start;
    size_t position;
    std::string text;
  };
  std::vector<TLine> lines;
  for (const TProgramme& programme : found) {
    for (const TPlace& place : places.at(programme.channel)) {
      const int64_t shift = guide.guide.ShiftOf(place.category, place.channel);
      const int64_t start = programme.start + shift;
      const int64_t stop = programme.stop + shift;
      if (stop <= from || start >= to) continue;
      const TListChannel& item = list[place.category].channels[place.channel];
      std::string line = GbkToUtf8(list[place.category].name) + "\t" + GbkToUtf8(item.name) + "\t" +
                         GbkToUtf8(item.target);
      // The interface's id holds the address and a line break: its name alone is the field.
      line += "\t" + Field(programme.channel.substr(programme.channel.find('\n') + 1));
      line += "\t" + FormatUtc(start) + "\t" + FormatUtc(stop) + "\t" + Field(programme.title);
      lines.push_back({start, place.position, std::move(line)});
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const TLine& a, const TLine& b) {
    return a.start != b.start ? a.start < b.start : a.position < b.position;
  });
  std::string out;
  for (const TLine& line : lines) out.append(line.text).append("\n");
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace
}  // namespace qelvu

namespace {

constexpr char kUsage[] =
    "usage: qelvu-list [--check] [--now-next [--catchup] [--guide FILE_OR_URL]... [--at TIME]]\n"
    "                  [--] SOURCE...\n"
    "       qelvu-list --find TEXT [--guide FILE_OR_URL]... [--at TIME] [--] SOURCE...\n"
    "Prints the channel list Qelvu builds from M3U/M3U8 playlists (files or http/https URLs)\n"
    "and channel directory sites, one category<TAB>name<TAB>URL line per channel.\n"
    "  --check        probe every playlist line and add its result as a fourth field:\n"
    "                 \"ok <milliseconds>\" or \"fail <reason>\"\n"
    "  --now-next     add the matched guide channel's id, the programme on at TIME (start,\n"
    "                 stop, title) and the next one (start, title), times in UTC, from the\n"
    "                 guides the playlists name and those given\n"
    "  --catchup      add, after the next programme's title, the address that plays the\n"
    "                 programme on at TIME from its start (empty without catch-up)\n"
    "  --find TEXT    print instead each programme whose title or sub-title matches TEXT (as\n"
    "                 the window's search: characters, pinyin or its initials) from the\n"
    "                 catch-up window before TIME to the guide's end, one line each:\n"
    "                 category, name, URL, guide id, start, stop, title (UTC), by start\n"
    "  --guide G      read the programme guide G (a file or an http/https URL) too\n"
    "  --at TIME      ISO 8601 with an offset or Z (2026-08-20T19:35:00+08:00); default now\n"
    "  -h, --help     print this text\n"
    "  --version      print the version\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sources;
  std::vector<std::string> guides;
  bool now_next = false;
  bool catchup = false;
  std::optional<int64_t> at;
  bool options_end = false;
  bool check = false;
  std::optional<std::string> find;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      sources.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--now-next") {
      now_next = true;
    } else if (arg == "--catchup") {
      catchup = true;
    } else if ((arg == "--guide" || arg == "--at" || arg == "--find") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--find") {
        find = value;
      } else if (arg == "--guide") {
        guides.push_back(qelvu::IsWebAddress(value) || value.starts_with("file:")
                             ? value
                             : std::filesystem::absolute(value).lexically_normal().string());
      } else if (!(at = qelvu::ParseIsoTime(value))) {
        std::fprintf(stderr, "qelvu-list: --at needs an ISO 8601 time with an offset: %s\n",
                     value.c_str());
        return 2;
      }
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--version") {
      std::puts("qelvu-list " QELVU_VERSION);
      return 0;
    } else {
      std::fprintf(stderr, "qelvu-list: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (sources.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (find && (now_next || check || catchup)) {
    std::fprintf(stderr, "qelvu-list: --find goes without --now-next, --catchup and --check\n%s",
                 kUsage);
    return 2;
  }
  std::vector<qelvu::TChannelList> per_source;
  std::vector<std::string> named_guides;
  std::set<std::string> web_named;
  std::set<std::string> local_named;
  for (const std::string& source : sources) {
    try {
      per_source.push_back(qelvu::ReadSource(source, named_guides, web_named, local_named));
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "qelvu-list: %s\n", failure.what());
      return 1;
    }
  }
  const qelvu::TChannelList list = qelvu::ComposeList(std::move(per_source));
  const std::vector<std::optional<qelvu::TLineVerdict>> verdicts =
      check ? qelvu::CheckLines(list) : std::vector<std::optional<qelvu::TLineVerdict>>();
  if (!now_next && !find) {
    qelvu::Print(list, verdicts, nullptr, 0, false);
  } else {
    named_guides.insert(named_guides.end(), guides.begin(), guides.end());
    // A guide a local playlist or --guide names may be a file, whatever a web playlist says.
    local_named.insert(guides.begin(), guides.end());
    std::erase_if(web_named, [&](const std::string& url) { return local_named.contains(url); });
    const int64_t when = at.value_or(std::time(nullptr));
    std::vector<qelvu::TChannelSource> read;
    for (const std::string& source : sources)
      read.push_back(qelvu::TChannelSource::Playlist(source));
    try {
      qelvu::WithGuides(list, named_guides, std::move(web_named), qelvu::AccountGuides(read), when,
                        [&](qelvu::TGuideLookup& guide) {
                          if (find) {
                            qelvu::PrintFound(list, guide, *find, when);
                          } else {
                            qelvu::Print(list, verdicts, &guide, when, catchup);
                          }
                        });
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "qelvu-list: %s\n", failure.what());
      return 1;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
