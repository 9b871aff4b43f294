// The programme guide as the channel list sees it: bringing every guide the list names up to
// date in the store (downloading, importing), and each channel's guide channel with what is on
// it, in the channel's own time (its `tvg-shift`). Shared by the window's background update and
// by `qelvu-list --now-next`, so both read, match and store alike.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "channels/provider_account.h"
#include "channels/source_list.h"
#include "guide/guide_fetch.h"
#include "guide/guide_match.h"
#include "guide/guide_store.h"

namespace qelvu {

// The matching keys of every channel of `list`, in list order (UTF-8).
std::vector<TMatchKey> MatchKeysOf(const TChannelList& list);
// Those and a key for each guide channel chosen by hand: what keeps a guide channel's programmes
// and what the list may be matched with.
std::vector<TMatchKey> GuideKeysOf(const TChannelList& list,
                                   const std::map<std::string, std::string>& chosen);

// How far back programmes are kept at `now`: the longest `catchup-days` of the list's channels,
// at least one day, at most 31.
int64_t KeepFrom(const TChannelList& list, int64_t now);
// How far ahead: eight days.
int64_t KeepUntil(int64_t now);

// A stored guide is fetched again when it was last checked this long ago.
inline constexpr int64_t kGuideMaxAge = 12 * 3600;

struct TGuideUpdate {
  // Every guide to have, in order; the store forgets the others.
  std::vector<std::string> urls;
  // Those of `urls` that only playlists read over http or https name: read only over http or
  // https (TGuideOrigin::Web). The others may be local files.
  std::set<std::string> web_named;
  TChannelList list;
  int64_t now = 0;
  // Fetch even the guides checked within kGuideMaxAge.
  bool force = false;
  // Where downloads go while they are imported.
  std::string download_folder;
  // The store's file, for a worker that opens a connection of its own.
  std::string store_path;
  TGuideReadOptions read;
  // The guide channels the user chose by hand (TGuideChoices::Map): their programmes are kept
  // whether a rule finds them or not.
  std::map<std::string, std::string> chosen;
  // Guides known by an address without their password (a provider account's, ProviderGuideKey):
  // the account each is fetched with, its password and User-Agent.
  std::map<std::string, TProviderAccount> accounts{};
};

struct TGuideUpdateResult {
  // Guides imported anew.
  int imported = 0;
  // One text per guide that failed (it keeps what was stored from it before).
  std::vector<std::string> failures;
};

// Brings the store up to date with `update`, one guide after another; `progress` gets the share
// done (0 to 1) now and then. Failures are collected (and logged to qelvu.guide), never thrown
// but for the store itself failing. A stop request ends it between guides or within a download.
TGuideUpdateResult UpdateGuides(TGuideStore& store, TGuideFetcher& fetcher,
                                const TGuideUpdate& update,
                                const std::function<void(double)>& progress = {},
                                std::stop_token stop = {});

// Lowers the CPU priority of the calling thread, and of the threads it starts from then on, as a
// background update's worker does first: an import keeps two cores busy, and the window's thread
// must win them whenever it has something to do.
void LowerThreadPriority();

// The guide channel of every channel of a list and what is on it. Built on the thread that
// uses it, from a store it borrows for its life. Each channel's now and next is kept until the
// next programme boundary, so asking again within a programme reads nothing from the store: the
// object is made anew when the store's programmes change (an import).
class TChannelGuide {
 public:
  // `chosen` maps a channel (by MatchKey's name, UTF-8) to the guide channel id the user chose
  // for it ("" for none), which wins over the rules.
  TChannelGuide(TGuideStore& store, const TChannelList& list,
                const std::map<std::string, std::string>& chosen = {});
  // The same with the guide channels read already: the store's Channels for candidates of at
  // least the list's keys (GuideKeysOf).
  TChannelGuide(TGuideStore& store, const TChannelList& list,
                const std::map<std::string, std::string>& chosen,
                const std::vector<TGuideChannel>& channels);

  // By the channel's place in the list: category, then channel within it.
  const std::string& GuideId(size_t category, size_t channel) const;
  // The channel's `tvg-shift` in seconds: its times are the guide's plus this.
  int64_t ShiftOf(size_t category, size_t channel) const { return Entry(category, channel).shift; }
  // What is on at `at`, times moved by the channel's `tvg-shift`.
  TNowNext NowNext(size_t category, size_t channel, int64_t at) const;
  // The programmes of [from, to), shifted likewise.
  std::vector<TProgramme> Programmes(size_t category, size_t channel, int64_t from,
                                     int64_t to) const;
  // How many of the list's channels have a guide channel.
  int MatchedCount() const { return matched_; }

 private:
  struct TEntry {
    std::string id;
    int64_t shift = 0;
    // The last answer, in guide time, which holds for [asked, cached.changes_at).
    mutable int64_t asked = INT64_MAX;
    mutable TNowNext cached;
  };
  const TEntry& Entry(size_t category, size_t channel) const;
  // Reads the entry's now and next at `at` unless its last answer still holds.
  void Refresh(const TEntry& entry, int64_t at) const;

  // More than a window shows at once.
  static constexpr size_t kReadAhead = 64;

  TGuideStore& store_;
  std::vector<std::vector<TEntry>> entries_;
  int matched_ = 0;
};

}  // namespace qelvu
