/*
 * Links a channel list to the guide store. UpdateGuides fetches each guide URL that is due and
 * imports it. It keeps programmes from KeepFrom, which is the widest catch-up window of the list
 * and at least one day back from now, to eight days ahead. Guide channels are matched against keys
 * built from each listed channel's tvg-id, tvg-name and name, plus the ids chosen by hand.
 * TChannelGuide gives every listed channel an entry in list order: its guide id, its tvg-shift in
 * seconds, which it applies to every time it returns, and a cached now/next that is reused while
 * the times asked stay within its span.
 */
#include "guide/channel_guide.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "channels/channel_sources.h"
#include "channels/gbk.h"
#include "guide/catchup.h"
#include "guide/guide_interface.h"
#include "guide/guide_log.h"
#include "guide/guide_time.h"
#include "http/net_exceptions.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

// A channel without options gets empty tags and skips the decode.
TChannelTags TagsOf(const TListChannel& channel) {
  if (channel.options.empty()) return {};
  return DecodeChannelOptions(channel.options).tags;
}

// The SHA-1 of the URL in hex, so each URL always maps to the same file in the download folder and
// different URLs do not share one.
std::string DownloadName(const std::string& url) {
  const QByteArray hash = QCryptographicHash::hash(
      QByteArray::fromRawData(url.data(), static_cast<qsizetype>(url.size())),
      QCryptographicHash::Sha1);
  return hash.toHex().toStdString() + ".download";
}

// Moves both ends of the programme; an absent programme is left alone.
void Shift(std::optional<TProgramme>& programme, int64_t shift) {
  if (!programme) return;
  programme->start += shift;
  programme->stop += shift;
}

}  // namespace

std::vector<TMatchKey> MatchKeysOf(const TChannelList& list) {
  std::vector<TMatchKey> keys;
  for (const TListCategory& category : list) {
    for (const TListChannel& channel : category.channels) {
      // Gives one key per listed channel, in list order, with the name passed through GbkToUtf8.
      TChannelTags tags = TagsOf(channel);
      keys.push_back({std::move(tags.tvg_id), std::move(tags.tvg_name), GbkToUtf8(channel.name)});
    }
  }
  return keys;
}

std::vector<TMatchKey> GuideKeysOf(const TChannelList& list,
                                   const std::map<std::string, std::string>& chosen) {
  std::vector<TMatchKey> keys = MatchKeysOf(list);
  // A channel chosen by hand is one the list shows, as a tvg-id naming it would make it.
  for (const auto& [name, id] : chosen) {
    // An empty hand choice adds no key.
    if (!id.empty()) keys.push_back({id, {}, {}});
  }
  return keys;
}

// For example, a list where one channel with catch-up has catchup-days 7 keeps programmes from
// 604800 seconds ago; a list with none keeps one day.
int64_t KeepFrom(const TChannelList& list, int64_t now) {
  int64_t window = 86400;
  for (const TListCategory& category : list) {
    for (const TListChannel& channel : category.channels) {
      if (channel.options.empty()) continue;
      const TChannelTags tags = TagsOf(channel);
      if (HasCatchup(tags)) window = std::max(window, CatchupWindow(tags));
    }
  }
  return now - window;
}

// Programmes beyond eight days ahead are not kept.
int64_t KeepUntil(int64_t now) { return now + 8 * 86400; }

TGuideUpdateResult UpdateGuides(TGuideStore& store, TGuideFetcher& fetcher,
                                const TGuideUpdate& update,
                                const std::function<void(double)>& progress, std::stop_token stop) {
  TGuideUpdateResult result;
  store.KeepOnly(update.urls);
  const std::vector<TMatchKey> keys = GuideKeysOf(update.list, update.chosen);
  TImportOptions options;
  options.keep_from = KeepFrom(update.list, update.now);
  options.keep_until = KeepUntil(update.now);
  options.read = update.read;
  // At least 1, so an empty URL list never divides by zero.
  const double count = static_cast<double>(std::max<size_t>(1, update.urls.size()));
  // A stop is checked before each guide; a stop during an import is raised from inside it by the
  // read progress callback.
  for (size_t i = 0; i < update.urls.size() && !stop.stop_requested(); ++i) {
    const std::string& url = update.urls[i];
    // Asked a channel and a day at a time, as the rows need them: kept, never downloaded.
    if (IsGuideInterface(url)) continue;
    const TGuideState previous = store.State(url).value_or(TGuideState());
    // Skipped when it was checked within kGuideMaxAge; a checked time later than now, such as
    // after the clock was set back, counts as due.
    if (!update.force && previous.checked != 0 && update.now - previous.checked < kGuideMaxAge &&
        previous.checked <= update.now) {
      continue;
    }
    std::error_code ignored;
    fs::create_directories(update.download_folder, ignored);
    const std::string download = (fs::path(update.download_folder) / DownloadName(url)).string();
    // The download is the first half of a guide's share, its import the second: a large guide
    // on a slow server moves the figure as much as its import does.
    const auto share = [&](double half, int64_t done, int64_t total) {
      // Example: for the second of four guides (i is 1), half downloaded gives (1 + 0.25) / 4 =
      // 0.3125, and half imported gives (1 + 0.75) / 4 = 0.4375.
      if (progress && total > 0) {
        const double part = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
        progress((static_cast<double>(i) + (half + part) / 2) / count);
      }
    };
    fetcher.OnReceived = [&](int64_t received, int64_t total) { share(0, received, total); };
    // An account's guide is asked with the password its key leaves out, and kept under its key.
    const auto account = update.accounts.find(url);
    const std::string address =
        account == update.accounts.end() ? url : ProviderGuideAddress(account->second);
    TGuideState asked = previous;
    // The fetcher sees the state under the address it actually asks; the url is set back to the
    // key once the fetch returns, so the stored state stays under the key.
    if (asked.url == url) asked.url = address;
    fetcher.SetUserAgent(account == update.accounts.end() ? std::string()
                                                          : account->second.UserAgent());
    try {
      const TGuideOrigin origin =
          update.web_named.contains(url) ? TGuideOrigin::Web : TGuideOrigin::Local;
      TGuideFetcher::TResult fetched = fetcher.Fetch(address, asked, download, update.now, origin);
      fetched.state.url = url;
      // An unchanged guide is not imported; only its new state is stored.
      if (fetched.changed) {
        TFileInput input(fetched.file);
        // Each import's progress also ends it when a stop is requested, by throwing EGuideFailed
        // from inside the read.
        options.read.progress = [&](int64_t consumed, int64_t total) {
          share(1, consumed, total);
          if (stop.stop_requested()) throw EGuideFailed("Stopped");
        };
        const TImportCounts counts = store.Import(url, input, keys, options);
        qCInfo(lcGuide, "%s: %d channels, %d of them shown, %d programmes kept", url.c_str(),
               counts.channels, counts.matched_channels, counts.programmes);
        ++result.imported;
      }
      // Stored only after a fetch that did not throw; after a failure the previous checked time
      // stays, so the guide is due again on the next update.
      store.SetState(fetched.state);
    } catch (const std::exception& failure) {
      // For an account's guide the password is taken out of the failure text before it is logged
      // or returned.
      const std::string text =
          url + ": " +
          (account == update.accounts.end()
               ? DescribeFailure(failure)
               : HideProviderPassword(DescribeFailure(failure), account->second.password));
      qCInfo(lcGuide, "Updating a guide failed: %s", text.c_str());
      result.failures.push_back(text);
    }
    // Cleared because the callback holds references to this iteration's locals.
    fetcher.OnReceived = nullptr;
    fs::remove(download, ignored);
    // Guides that were skipped report nothing here, so the figure jumps at the next guide that is
    // fetched.
    if (progress) progress(static_cast<double>(i + 1) / count);
  }
  return result;
}

// Sets nice 10 on the calling thread only, leaving other threads alone; the result of setpriority
// is not checked.
void LowerThreadPriority() {
  // Linux keeps a nice value per thread; a new thread starts with its creator's.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

// Takes the guide channels from the store, matched against the same keys UpdateGuides uses.
TChannelGuide::TChannelGuide(TGuideStore& store, const TChannelList& list,
                             const std::map<std::string, std::string>& chosen)
    : TChannelGuide(store, list, chosen,
                    store.Channels(TMatchCandidates(GuideKeysOf(list, chosen)))) {}

TChannelGuide::TChannelGuide(TGuideStore& store, const TChannelList& list,
                             const std::map<std::string, std::string>& chosen,
                             const std::vector<TGuideChannel>& channels)
    : store_(store) {
  const TGuideMatcher matcher(channels);
  for (const TListCategory& category : list) {
    std::vector<TEntry>& entries = entries_.emplace_back();
    for (const TListChannel& channel : category.channels) {
      const TChannelTags tags = TagsOf(channel);
      TMatchKey key{tags.tvg_id, tags.tvg_name, GbkToUtf8(channel.name)};
      // A hand choice, looked up by the channel's converted name, wins over matching; an empty
      // choice leaves the channel without a guide.
      const auto choice = chosen.find(key.name);
      // Without any guide channel the rules find nothing: no name is normalised for them.
      TEntry entry;
      entry.id = choice != chosen.end() ? choice->second
                 : channels.empty()     ? std::string()
                                        : matcher.Match(key);
      // Shown time is guide time plus this shift.
      entry.shift = ShiftSeconds(tags.tvg_shift);
      if (!entry.id.empty()) ++matched_;
      entries.push_back(std::move(entry));
    }
  }
}

const TChannelGuide::TEntry& TChannelGuide::Entry(size_t category, size_t channel) const {
  static const TEntry kNone;
  // An index out of range gets one shared empty entry, so callers see no id and return empty
  // results.
  if (category >= entries_.size() || channel >= entries_[category].size()) return kNone;
  return entries_[category][channel];
}

const std::string& TChannelGuide::GuideId(size_t category, size_t channel) const {
  return Entry(category, channel).id;
}

void TChannelGuide::Refresh(const TEntry& entry, int64_t at) const {
  // For example, a shift of 3600 turns a shown time of 10000 into guide time 6400.
  const int64_t guide_at = at - entry.shift;
  // The cache is valid from the time last asked up to changes_at; a time before the last one asked
  // is read anew.
  if (guide_at >= entry.asked && guide_at < entry.cached.changes_at) return;
  entry.cached = store_.NowNext(entry.id, guide_at);
  entry.asked = guide_at;
}

TNowNext TChannelGuide::NowNext(size_t category, size_t channel, int64_t at) const {
  const TEntry& entry = Entry(category, channel);
  if (entry.id.empty()) return {};
  const int64_t guide_at = at - entry.shift;
  // The same test Refresh makes, so the snapshot is taken only when this entry's cache is out of
  // date.
  if (guide_at < entry.asked || guide_at >= entry.cached.changes_at) {
    // The window asks for the rows in view one after another: the rows below this one are read
    // now too, in one snapshot, rather than each taking the file's locks anew.
    const TGuideStore::TReadTogether together(store_);
    Refresh(entry, at);
    const std::vector<TEntry>& entries = entries_[category];
    // Reads at most kReadAhead of the following rows in the same category, only those with an id;
    // each still keeps a cache that covers the time.
    for (size_t i = channel + 1; i < entries.size() && i <= channel + kReadAhead; ++i) {
      if (!entries[i].id.empty()) Refresh(entries[i], at);
    }
  }
  TNowNext result = entry.cached;
  Shift(result.now, entry.shift);
  Shift(result.next, entry.shift);
  // INT64_MAX means nothing changes later; it is left as it is so that adding the shift cannot
  // overflow.
  if (result.changes_at != INT64_MAX) result.changes_at += entry.shift;
  return result;
}

std::vector<TProgramme> TChannelGuide::Programmes(size_t category, size_t channel, int64_t from,
                                                  int64_t to) const {
  const TEntry& entry = Entry(category, channel);
  if (entry.id.empty()) return {};
  // The range is moved into guide time for the store, and the programmes found are moved back to
  // shown time.
  std::vector<TProgramme> programmes =
      store_.Programmes(entry.id, from - entry.shift, to - entry.shift);
  for (TProgramme& programme : programmes) {
    programme.start += entry.shift;
    programme.stop += entry.shift;
  }
  return programmes;
}

}  // namespace qelvu
