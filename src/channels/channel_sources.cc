/*
 * Reads, saves and fetches the channel sources: the source list and guide addresses go to and from
 * an INI settings file through QSettings, with passwords either written there or handed to a
 * TSecretKeeper. ReadSourceParts turns one source into parts: the directory through the scraper, a
 * provider account through its API calls, or a fetched file or web text read as a playlist or as a
 * configuration naming further lists. Every source reads through one shared TPageSource, so each
 * failing path takes the page text before rethrowing. ReadChannelSource merges the parts into one
 * list with their guide addresses, no address repeated.
 */
#include "channels/channel_sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "channels/channel_list.h"
#include "channels/dropped_failure.h"
#include "channels/gbk.h"
#include "channels/tvbox_config.h"
#include "channels/txt_list.h"
#include "common/user_dirs.h"
#include "http/net_exceptions.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

constexpr char kSourcesArray[] = "sources";
constexpr char kKindKey[] = "kind";
constexpr char kLocationKey[] = "location";
constexpr char kContentKey[] = "content";
constexpr char kSecretKey[] = "password";
// Instead of the password: where it is kept.
constexpr char kSecretPlaceKey[] = "password-in";
constexpr char kSecretStore[] = "secret-store";
constexpr char kUserAgentKey[] = "user-agent";
constexpr char kDirectoryKind[] = "directory";
constexpr char kPlaylistKind[] = "playlist";
constexpr char kGuidesArray[] = "guides";

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// `prefix` must already be lower case: only `text` is folded, byte by byte, so this compares ASCII
// only.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// A '|' would end the cache field early; in a URL it is no delimiter, so its escaped form names
// the same resource.
std::string CacheSafeUrl(std::string url) {
  // Most addresses hold no '|' and are returned as given; "a|b" becomes "a%7Cb".
  if (url.find('|') == std::string::npos) return url;
  std::string safe;
  safe.reserve(url.size() + 8);
  for (const char c : url) {
    if (c == '|') {
      safe += "%7C";
    } else {
      safe += c;
    }
  }
  return safe;
}

// An ASCII address moves instead of being copied.
std::string ToGbk(std::string text) {
  if (IsAscii(text)) return text;
  return Utf8ToGbk(text);
}

// A playlist's channels straight into list records.
class TListChannels final : public TPlaylistSink {
 public:
  // source_only_ is encoded once here from options_ while it holds only the source key, and serves
  // every channel that has no options of its own.
  explicit TListChannels(std::string_view source_key)
      : options_{std::string(source_key), {}}, source_only_(EncodeChannelOptions(options_)) {}

  void AddCategory(std::string_view name) override {
    list_.push_back(TListCategory{Utf8ToGbk(name), {}});
  }

  void AddChannel(size_t category, std::string_view name, std::string url,
                  const TRequestOptions& request, const TChannelTags& tags) override {
    AddLabelledChannel(category, name, std::move(url), request, tags, {});
  }

  void AddLabelledChannel(size_t category, std::string_view name, std::string url,
                          const TRequestOptions& request, const TChannelTags& tags,
                          std::string_view label) override {
    list_[category].channels.push_back(
        {Utf8ToGbk(name), ToGbk(CacheSafeUrl(std::move(url))), OptionsField(request, tags, label)});
  }

  void AddGuide(std::string url) override { guides_.push_back(std::move(url)); }

  TChannelList Take() { return std::move(list_); }
  std::vector<std::string> TakeGuides() { return std::move(guides_); }

 private:
  std::string OptionsField(const TRequestOptions& request, const TChannelTags& tags,
                           std::string_view label) {
    // A channel with default request options, no tags and no label gets the shared field with no
    // encoding.
    if (request == TRequestOptions() && tags.empty() && label.empty()) return source_only_;
    // Channels whose fields are alike come in runs.
    if (request != options_.request || tags != options_.tags || label != options_.label ||
        options_field_.empty()) {
      options_.request = request;
      options_.tags = tags;
      options_.label = label;
      options_field_ = EncodeChannelOptions(options_);
    }
    return options_field_;
  }

  TChannelOptions options_;
  // Most channels need no request options: their field is the source's alone.
  const std::string source_only_;
  // The field of the last channel with request options, which are options_.request.
  std::string options_field_;
  TChannelList list_;
  std::vector<std::string> guides_;
};

}  // namespace

bool IsWebAddress(std::string_view text) {
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

TChannelSource TChannelSource::Playlist(std::string_view given) {
  // An address the provider parser accepts becomes an account, its password and User-Agent moved
  // out of the address into their own fields.
  if (const std::optional<TProviderAccount> account = ProviderAccountFromAddress(given)) {
    return Account(*account);
  }
  if (qelvu::IsWebAddress(given)) return {TKind::Playlist, std::string(given)};
  // A file path is made absolute and lexically normal, so two spellings of one file give one
  // location and Contains sees them as the same source.
  return {TKind::Playlist, fs::absolute(fs::path(given)).lexically_normal().string()};
}

TChannelSource TChannelSource::Account(const TProviderAccount& account) {
  TChannelSource source{TKind::Playlist, ProviderAccountKey(account)};
  source.secret = account.password;
  source.user_agent = account.user_agent;
  return source;
}

std::optional<TProviderAccount> TChannelSource::ProviderAccount() const {
  // A directory source, or a playlist without a password, is never an account.
  if (kind != TKind::Playlist || secret.empty()) return std::nullopt;
  // The stored location is the account key without the password: a placeholder is appended so the
  // address parses, and is replaced by `secret` below. Only a location whose key comes back
  // unchanged counts as an account.
  std::optional<TProviderAccount> account = ProviderAccountFromAddress(location + "&password=x");
  if (!account || ProviderAccountKey(*account) != location) return std::nullopt;
  account->password = secret;
  account->user_agent = user_agent;
  return account;
}

bool TChannelSource::IsWebAddress() const { return qelvu::IsWebAddress(location); }

TSources TSources::Load(const std::string& settings_file, TSecretKeeper* keeper) {
  std::error_code ignored;
  // A missing file gives a default TSources; a file with a sources array replaces whatever that
  // default holds.
  if (!fs::exists(settings_file, ignored)) return {};
  QSettings settings(Q(settings_file), QSettings::IniFormat);
  TSources sources;
  if (settings.contains(QStringLiteral("%1/size").arg(QLatin1String(kSourcesArray)))) {
    sources.items_.clear();
    const int size = settings.beginReadArray(QLatin1String(kSourcesArray));
    for (int i = 0; i < size; ++i) {
      settings.setArrayIndex(i);
      const QString kind = settings.value(QLatin1String(kKindKey)).toString();
      const std::string location =
          settings.value(QLatin1String(kLocationKey)).toString().toStdString();
      // A directory entry needs no location; a playlist entry without one is skipped, and Add
      // drops any entry equal to one already read.
      if (kind == QLatin1String(kDirectoryKind)) {
        sources.Add(TChannelSource::Directory());
      } else if (kind == QLatin1String(kPlaylistKind) && !location.empty()) {
        TChannelSource source = TChannelSource::Playlist(location);
        source.content = settings.value(QLatin1String(kContentKey)).toString().toStdString();
        if (settings.value(QLatin1String(kSecretPlaceKey)).toString() ==
            QLatin1String(kSecretStore)) {
          // The flag stays set even when the store gives no password, so the next Save still
          // records it as kept there and ReadSourceParts reports the missing password instead of
          // reading without one.
          source.secret_kept = true;
          if (keeper) source.secret = keeper->Find(location).value_or("");
        } else {
          source.secret = settings.value(QLatin1String(kSecretKey)).toString().toStdString();
        }
        source.user_agent = settings.value(QLatin1String(kUserAgentKey)).toString().toStdString();
        sources.Add(source);
      }
    }
    settings.endArray();
  }
  // Guides are read whether or not a sources array exists; AddGuide normalises each location and
  // skips duplicates.
  const int guides = settings.beginReadArray(QLatin1String(kGuidesArray));
  for (int i = 0; i < guides; ++i) {
    settings.setArrayIndex(i);
    const std::string location =
        settings.value(QLatin1String(kLocationKey)).toString().toStdString();
    if (!location.empty()) sources.AddGuide(location);
  }
  settings.endArray();
  return sources;
}

void TSources::Save(const std::string& settings_file, TSecretKeeper* keeper) const {
  std::error_code ignored;
  fs::create_directories(fs::path(settings_file).parent_path(), ignored);
  // A password the store lost is still expected there: the file goes on saying so.
  std::vector<bool> kept(items_.size());
  bool secrets = false;
  for (size_t i = 0; i < items_.size(); ++i) {
    const TChannelSource& source = items_[i];
    // A password counts as kept when the keeper stores it now; an empty password keeps the earlier
    // flag. A password the keeper refuses, or with no keeper, is written into the file in plain
    // text.
    kept[i] = source.secret.empty()
                  ? source.secret_kept
                  : keeper != nullptr && keeper->Keep(source.location, source.secret);
    secrets = secrets || (!source.secret.empty() && !kept[i]);
  }
  // A provider's password is in it: the user's alone, from before its first byte is written.
  if (secrets) {
    // The file is created 0600 before QSettings writes any byte into it, and narrowed again below
    // once written.
    const int fd = ::open(settings_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    fs::permissions(settings_file, fs::perms::owner_read | fs::perms::owner_write, ignored);
  }
  QSettings settings(Q(settings_file), QSettings::IniFormat);
  // The accounts whose passwords the store keeps, as the file had them: those gone from the list
  // are forgotten there once the file no longer names them.
  std::vector<std::string> kept_before;
  // The previous file is read before its sources array is removed: these are the locations whose
  // stored passwords may now need forgetting.
  const int before = settings.beginReadArray(QLatin1String(kSourcesArray));
  for (int i = 0; i < before; ++i) {
    settings.setArrayIndex(i);
    if (settings.value(QLatin1String(kSecretPlaceKey)).toString() == QLatin1String(kSecretStore)) {
      kept_before.push_back(settings.value(QLatin1String(kLocationKey)).toString().toStdString());
    }
  }
  settings.endArray();
  settings.remove(QLatin1String(kSourcesArray));
  settings.beginWriteArray(QLatin1String(kSourcesArray), static_cast<int>(items_.size()));
  for (size_t i = 0; i < items_.size(); ++i) {
    settings.setArrayIndex(static_cast<int>(i));
    const TChannelSource& source = items_[i];
    settings.setValue(QLatin1String(kKindKey),
                      QLatin1String(source.IsDirectory() ? kDirectoryKind : kPlaylistKind));
    if (!source.IsDirectory()) settings.setValue(QLatin1String(kLocationKey), Q(source.location));
    if (!source.content.empty()) settings.setValue(QLatin1String(kContentKey), Q(source.content));
    if (kept[i]) {
      settings.setValue(QLatin1String(kSecretPlaceKey), QLatin1String(kSecretStore));
    } else if (!source.secret.empty()) {
      settings.setValue(QLatin1String(kSecretKey), Q(source.secret));
    }
    if (!source.user_agent.empty()) {
      settings.setValue(QLatin1String(kUserAgentKey), Q(source.user_agent));
    }
  }
  settings.endArray();
  settings.remove(QLatin1String(kGuidesArray));
  if (!guides_.empty()) {
    settings.beginWriteArray(QLatin1String(kGuidesArray), static_cast<int>(guides_.size()));
    for (size_t i = 0; i < guides_.size(); ++i) {
      settings.setArrayIndex(static_cast<int>(i));
      settings.setValue(QLatin1String(kLocationKey), Q(guides_[i]));
    }
    settings.endArray();
  }
  settings.sync();
  // Throwing here leaves the keeper's passwords untouched, so nothing is forgotten for a file that
  // was not written.
  if (settings.status() != QSettings::NoError) {
    throw std::runtime_error("Cannot write the settings file \"" + settings_file + "\".");
  }
  if (secrets) {
    fs::permissions(settings_file, fs::perms::owner_read | fs::perms::owner_write, ignored);
  }
  if (keeper == nullptr) return;
  // A location is forgotten only when no playlist source in the new list still has it.
  for (const std::string& location : kept_before) {
    const bool listed =
        std::any_of(items_.begin(), items_.end(), [&](const TChannelSource& source) {
          return source.location == location && !source.IsDirectory();
        });
    if (!listed) keeper->Forget(location);
  }
}

bool TSources::Contains(const TChannelSource& source) const {
  return std::find(items_.begin(), items_.end(), source) != items_.end();
}

bool TSources::Add(const TChannelSource& source) {
  if (Contains(source)) return false;
  items_.push_back(source);
  return true;
}

bool TSources::KnowContent(const TChannelSource& source, const std::string& content) {
  const auto found = std::find(items_.begin(), items_.end(), source);
  // Content is recorded once: an unknown source, empty content or content already known leaves the
  // entry as it is.
  if (found == items_.end() || content.empty() || !found->content.empty()) return false;
  found->content = content;
  return true;
}

void TSources::Remove(size_t index) {
  if (index < items_.size()) items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
}

bool TSources::Replace(size_t index, const TChannelSource& source) {
  if (index >= items_.size()) return false;
  const auto same = std::find(items_.begin(), items_.end(), source);
  // Replacing fails when an equal source sits at another index, so the list never holds two equal
  // sources.
  if (same != items_.end() && same != items_.begin() + static_cast<ptrdiff_t>(index)) return false;
  items_[index] = source;
  return true;
}

void TSources::Move(size_t from, size_t to) {
  if (from >= items_.size() || to >= items_.size()) return;
  const auto first = items_.begin();
  // Moving forward rotates the run left: from 1 to 3 turns [a,b,c,d] into [a,c,d,b]. Moving back
  // rotates it right: from 3 to 1 gives [a,d,b,c].
  if (from < to) {
    std::rotate(first + static_cast<ptrdiff_t>(from), first + static_cast<ptrdiff_t>(from) + 1,
                first + static_cast<ptrdiff_t>(to) + 1);
  } else {
    std::rotate(first + static_cast<ptrdiff_t>(to), first + static_cast<ptrdiff_t>(from),
                first + static_cast<ptrdiff_t>(from) + 1);
  }
}

bool TSources::AddGuide(std::string_view given) {
  if (given.empty()) return false;
  // Guides use the same normalisation as playlists, so a relative path and its absolute form are
  // one guide.
  std::string location = GuideLocation(given);
  if (std::find(guides_.begin(), guides_.end(), location) != guides_.end()) return false;
  guides_.push_back(std::move(location));
  return true;
}

void TSources::RemoveGuide(size_t index) {
  if (index < guides_.size()) guides_.erase(guides_.begin() + static_cast<ptrdiff_t>(index));
}

std::string GuideLocation(std::string_view given) {
  return TChannelSource::Playlist(given).location;
}

std::string GetSettingsFileName() { return QelvuFile(QelvuConfigDir(), "qelvu.conf"); }

std::string ReadPlaylistFile(const std::string& path) {
  return ReadFileBytes(path, kMaxPlaylistFile);
}

namespace {

// A list's channels, each recording `source_key`, with an entry's defaults when it is one.
TChannelList ListChannels(std::string_view bytes, std::string_view base_url,
                          std::string_view source_key, std::vector<std::string>* guides,
                          const TConfigEntry* entry) {
  TListChannels channels(source_key);
  TPlaylistSummary summary;
  // A configuration entry's defaults are applied by a sink wrapped around the channel collector.
  if (entry != nullptr) {
    TConfigEntrySink defaults(*entry, channels);
    summary = ReadChannelText(bytes, base_url, defaults);
  } else {
    summary = ReadChannelText(bytes, base_url, channels);
  }
  if (guides != nullptr) *guides = channels.TakeGuides();
  // Refused entries do not fail the list; they are only counted in the log.
  if (summary.refused > 0) {
    const std::string text = std::string(source_key) + ": " + std::to_string(summary.refused) +
                             " entries skipped: their addresses hold control bytes or are longer "
                             "than " +
                             std::to_string(kMaxChannelUrl) + " bytes";
    qCInfo(lcRefresh).noquote() << QString::fromStdString(text);
  }
  return channels.Take();
}

// A list's or a configuration's text, and the address its relative ones resolve against.
struct TFetched {
  std::string bytes;
  std::string base_url;
};

// `location`'s text: a web address through `pages`, following redirects; else a file.
TFetched Fetch(const std::string& location, TPageSource& pages) {
  // A file's relative addresses resolve against its own file URL; a web text's against the address
  // it was finally read from after redirects.
  if (!IsWebAddress(location)) return {ReadPlaylistFile(location), FileUrl(location)};
  pages.SetFollowRedirects(true);
  pages.GetDocument(location);
  std::string bytes = pages.TakePageText();
  return {std::move(bytes), pages.DocumentUrl()};
}

// What a configuration's lists have given so far, against one playlist's bounds: a
// configuration naming a hundred lists may not hold a hundred playlists' worth.
class TConfigBounds {
 public:
  // Throws EPlaylistTooLarge when `list` would take the lists past the bounds.
  void Add(const TChannelList& list) {
    // Totals are summed into locals first, so a list that would overflow leaves the counters as
    // they were.
    size_t channels = channels_;
    size_t kept = kept_;
    for (const TListCategory& category : list) {
      kept += category.name.size();
      for (const TListChannel& channel : category.channels) {
        ++channels;
        kept += channel.name.size() + channel.target.size() + channel.options.size();
      }
    }
    if (channels > kMaxPlaylistChannels || kept > kMaxPlaylistText) Full();
    channels_ = channels;
    kept_ = kept;
  }
  void Check() const {
    if (full_) Full();
  }

 private:
  [[noreturn]] void Full() const {
    // Once full, Check throws for every later entry, so the remaining lists are recorded as failed
    // without being fetched.
    full_ = true;
    throw EPlaylistTooLarge("the configuration's lists hold more than " +
                            std::to_string(kMaxPlaylistChannels) + " channels or " +
                            std::to_string(kMaxPlaylistText >> 20) + " MB of channel text");
  }

  size_t channels_ = 0;
  size_t kept_ = 0;
  mutable bool full_ = false;
};

// The lists the configuration `config` names, each a part; one that fails says why.
std::vector<TSourcePart> ConfigParts(const TChannelSource& source, const TFetched& config,
                                     TPageSource& pages) {
  const std::vector<TConfigEntry> entries = ReadTvboxConfig(config.bytes, config.base_url);
  if (entries.empty()) throw ESourceFailed(source.location + ": no live-source list in it");
  std::vector<TSourcePart> parts;
  TConfigBounds bounds;
  for (const TConfigEntry& entry : entries) {
    // Each entry gets a part even when it fails, so parts keep the configuration's order and say
    // which list failed and why.
    TSourcePart& part = parts.emplace_back();
    part.key = EntryKey(source.Key(), entry.location);
    part.name = entry.name;
    part.location = entry.location;
    try {
      bounds.Check();
      const TFetched text = Fetch(entry.location, pages);
      part.list = ListChannels(text.bytes, text.base_url, part.key, &part.guides, &entry);
      RequireChannels(part.list, entry.location);
      bounds.Add(part.list);
      if (!entry.epg.empty()) part.guides.insert(part.guides.begin(), entry.epg);
    } catch (const std::exception& failure) {
      // The next list reads through the same pages.
      pages.TakePageText();
      part.list.clear();
      part.guides.clear();
      const auto* named = dynamic_cast<const ESourceFailed*>(&failure);
      const bool file_named = !IsWebAddress(entry.location) &&
                              dynamic_cast<const EPlaylistTooLarge*>(&failure) == nullptr;
      // An ESourceFailed, or a failing local file other than a size overflow, already names its
      // list in its text; any other failure is prefixed with the entry's location.
      part.failure = named != nullptr || file_named
                         ? failure.what()
                         : entry.location + ": " + DescribeFailure(failure);
      // A named failure passes on the cause it carries, when it has one, rather than itself.
      part.cause = named != nullptr && named->Cause() ? named->Cause() : std::current_exception();
    }
  }
  return parts;
}

// A provider account's live channels, read through its interface, and its guide's key.
TSourcePart AccountPart(const TChannelSource& source, const TProviderAccount& account,
                        TPageSource& pages) {
  pages.SetFollowRedirects(true);
  // The next source reads through the same pages with their own User-Agent.
  struct TAccountAgent {
    TPageSource& pages;
    // The account's User-Agent lasts only for this scope: the destructor resets it even when a
    // request throws.
    TAccountAgent(TPageSource& page_source, const std::string& agent) : pages(page_source) {
      pages.SetUserAgent(agent);
    }
    ~TAccountAgent() { pages.SetUserAgent({}); }
  } agent(pages, account.UserAgent());
  const auto get = [&](std::string_view action) {
    try {
      pages.GetDocument(ProviderApiAddress(account, action));
    } catch (const EHTTPProtocolException& status) {
      // Panels answer a wrong password with 401 as often as with `auth` 0; the other refusals
      // come before the account is looked at.
      if (status.ErrorCode() == 401) {
        // Only these status codes are translated; any other HTTP failure rethrows unchanged.
        throw EProviderRefused(EProviderRefused::TReason::Credentials);
      }
      if (const int code = status.ErrorCode(); code == 403 || code == 406 || code == 884) {
        throw EProviderBlocked(status.ErrorCode());
      }
      throw;
    }
    return pages.TakePageText();
  };
  TSourcePart part;
  // The account information comes first, then categories and streams; a refusal on the first
  // request stops the other two.
  part.account = ReadProviderAccountInfo(get({}));
  const std::string categories = get("get_live_categories");
  const std::string streams = get("get_live_streams");
  TListChannels channels(source.Key());
  ReadProviderLiveStreams(categories, streams, account, *part.account, channels);
  part.key = source.Key();
  part.list = channels.Take();
  // An account's guide is named by its key rather than by an address.
  part.guides.push_back(ProviderGuideKey(account));
  part.content = "account";
  return part;
}

}  // namespace

TChannelList PlaylistChannels(std::string_view bytes, std::string_view base_url,
                              std::string_view source_key, std::vector<std::string>* guides) {
  return ListChannels(bytes, base_url, source_key, guides, nullptr);
}

std::string ContentName(std::string_view bytes) {
  switch (SniffChannelText(bytes)) {
    case TChannelTextKind::Config:
      return "config";
    case TChannelTextKind::Txt:
      return "txt";
    case TChannelTextKind::M3u:
    case TChannelTextKind::Other:
      break;
  }
  // Text sniffed as anything other than a configuration or TXT list is read as M3U.
  return "m3u";
}

std::vector<TSourcePart> ReadSourceParts(const TChannelSource& source,
                                         const std::string& directory_base_url,
                                         TPageSource& pages) {
  const std::string& name = source.IsDirectory() ? directory_base_url : source.location;
  std::vector<TSourcePart> parts;
  try {
    if (source.IsDirectory()) {
      pages.SetFollowRedirects(false);
      TChannelBatch batch;
      ScrapeDirectoryPages(pages, directory_base_url, batch);
      TSourcePart& part = parts.emplace_back();
      part.key = source.Key();
      part.list = batch.TakeList();
    } else if (source.secret.empty() && source.secret_kept) {
      throw ESourceFailed(name +
                          ": the desktop's secret store did not give the account's password");
    } else if (const std::optional<TProviderAccount> account = source.ProviderAccount()) {
      parts.push_back(AccountPart(source, *account, pages));
    } else {
      const TFetched text = Fetch(source.location, pages);
      const std::string content = ContentName(text.bytes);
      // A source whose content was once recorded must still sniff the same; a playlist address
      // that now serves a configuration, say, fails.
      if (!source.content.empty() && content != source.content) {
        static const std::map<std::string, std::string> kWhat = {
            {"m3u", "an M3U playlist"}, {"txt", "a TXT list"}, {"config", "a configuration"}};
        const auto what = kWhat.find(source.content);
        throw ESourceFailed(name + ": no longer " +
                            (what == kWhat.end() ? source.content : what->second));
      }
      if (content == "config") {
        parts = ConfigParts(source, text, pages);
      } else {
        TSourcePart& part = parts.emplace_back();
        part.key = source.Key();
        part.list = PlaylistChannels(text.bytes, text.base_url, part.key, &part.guides);
      }
      // Every part of a configuration records "config" as its content, not the kind of its own
      // list.
      for (TSourcePart& part : parts) part.content = content;
    }
  } catch (const ESourceFailed&) {
    // ESourceFailed already holds its final wording; only the page text is cleared before it goes
    // on.
    pages.TakePageText();
    throw;
  } catch (const std::exception& failure) {
    // The next source reads through the same pages: nothing of this one may stay in them.
    pages.TakePageText();
    // An account's failure may quote an address that holds its password: only its text goes
    // on, with the password hidden, and the failure itself only when its text holds none.
    if (!source.secret.empty()) {
      const std::string text = name + ": " + DescribeFailure(failure);
      const std::string hidden = HideProviderPassword(text, source.secret);
      // The original exception is passed on as cause only when hiding changed nothing, so the
      // password cannot reach the caller through it.
      throw ESourceFailed(hidden, hidden == text ? std::current_exception() : nullptr);
    }
    // A file's own failures name it already.
    const bool named = !source.IsDirectory() && !source.IsWebAddress() &&
                       dynamic_cast<const EPlaylistTooLarge*>(&failure) == nullptr;
    if (named) throw ESourceFailed(failure.what(), std::current_exception());
    throw ESourceFailed(name + ": " + DescribeFailure(failure), std::current_exception());
  }
  // Directory, account and single playlist parts have no location: such a part must hold a
  // channel. Configuration parts carry their entry's location and may fail one by one.
  if (parts.size() == 1 && parts.front().location.empty()) {
    RequireChannels(parts.front().list, name);
    return parts;
  }
  const auto read = std::find_if(parts.begin(), parts.end(),
                                 [](const TSourcePart& part) { return part.failure.empty(); });
  // The source fails only when every part failed.
  if (read == parts.end()) {
    // No list it names gave anything: the first one's reason stands for all.
    throw ESourceFailed(name + ": no list it names could be read (" + parts.front().failure + ")",
                        parts.front().cause);
  }
  return parts;
}

std::map<std::string, TProviderAccount> AccountGuides(const std::vector<TChannelSource>& sources) {
  std::map<std::string, TProviderAccount> accounts;
  for (const TChannelSource& source : sources) {
    if (std::optional<TProviderAccount> account = source.ProviderAccount()) {
      // An account whose guide key is already taken by an earlier source is not added again.
      accounts.emplace(ProviderGuideKey(*account), std::move(*account));
    }
  }
  return accounts;
}

TChannelList ReadChannelSource(const TChannelSource& source, const std::string& directory_base_url,
                               TPageSource& pages, std::vector<std::string>* guides) {
  if (guides != nullptr) guides->clear();
  std::vector<TSourcePart> parts = ReadSourceParts(source, directory_base_url, pages);
  std::vector<TChannelList> lists;
  for (TSourcePart& part : parts) {
    if (guides != nullptr) {
      for (std::string& url : part.guides) {
        // Guide addresses are merged in part order with repeats dropped, the first occurrence
        // keeping its place.
        if (std::find(guides->begin(), guides->end(), url) == guides->end()) {
          guides->push_back(std::move(url));
        }
      }
    }
    lists.push_back(std::move(part.list));
  }
  // A single list is returned as read; several are combined by ComposeList.
  if (lists.size() == 1) return std::move(lists.front());
  return ComposeList(std::move(lists));
}

void RequireChannels(const TChannelList& list, const std::string& source_name) {
  // A list of categories without channels counts as empty too.
  const bool any = std::any_of(list.begin(), list.end(), [](const TListCategory& category) {
    return !category.channels.empty();
  });
  if (!any) throw ESourceFailed(source_name + ": no channel in it");
}

}  // namespace qelvu
