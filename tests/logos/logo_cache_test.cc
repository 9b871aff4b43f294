/*
 * Tests how a channel's logo is addressed and cached. ChannelLogo resolves a playlist entry's
 * tvg-logo against the playlist address or falls back to a guide icon, and LogoHost reduces an
 * address to the host it is counted under. LogoState classifies a cached record by its fetch and
 * failure times against a fixed clock. TLogoDiskCache keeps records and bytes in a folder under a
 * byte bound, and its tests reopen the cache in the same temporary folder to show what survives a
 * restart.
 */
#include "logos/logo_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "channels/playlist.h"
#include "channels/source_list.h"
#include "logos/logo_fetch.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

// A fixed clock, so every age in the cases is an exact offset that cannot drift with the real
// time.
constexpr int64_t kNow = 1'800'000'000;
constexpr int64_t kDay = 24 * 3600;

TEST(LogoAddress, ResolvedAgainstThePlaylistThenTheGuide) {
  struct Case {
    const char* base;
    const char* logo;
    const char* icon;
    const char* expected;
  };
  // Relative, parent and root-relative logos resolve against the playlist, and a scheme-relative
  // one takes the playlist's scheme; file: playlists resolve too. An empty or javascript: logo
  // falls back to the icon, and an ftp icon yields no address.
  const Case cases[] = {
      {"http://h.test/a/list.m3u", "logo.png", "", "http://h.test/a/logo.png"},
      {"http://h.test/a/list.m3u", "../img/x.png", "", "http://h.test/img/x.png"},
      {"http://h.test/a/list.m3u", "/l.png", "", "http://h.test/l.png"},
      {"https://h.test/a/list.m3u", "//cdn.test/x.svg", "", "https://cdn.test/x.svg"},
      {"http://h.test/list.m3u", "https://o.test/y.png?s=1", "", "https://o.test/y.png?s=1"},
      {"file:///srv/tv/list.m3u", "logos/a.png", "", "file:///srv/tv/logos/a.png"},
      {"http://h.test/list.m3u", "", "http://g.test/icon.png", "http://g.test/icon.png"},
      {"http://h.test/list.m3u", "javascript:alert(1)", "http://g.test/i.png",
       "http://g.test/i.png"},
      {"http://h.test/list.m3u", "", "", ""},
      {"http://h.test/list.m3u", "", "ftp://g.test/i.png", ""},
  };
  for (const Case& c : cases) {
    // Each logo is wrapped in a one-channel playlist whose #EXTVLCOPT user agent must travel with
    // any resolved address.
    const std::string text = std::string("#EXTM3U\n#EXTINF:-1 tvg-logo=\"") + c.logo +
                             "\",One\n#EXTVLCOPT:http-user-agent=UA/1\nhttp://s.test/1.m3u8\n";
    const auto categories = ParsePlaylist(text, c.base);
    ASSERT_EQ(categories.size(), 1u);
    const TPlaylistEntry& entry = categories[0].channels.at(0);
    const TLogoRequest request =
        ChannelLogo(TChannelOptions{"src", entry.options, entry.tags}, c.icon);
    EXPECT_EQ(request.address, c.expected) << c.base << " + " << c.logo;
    // The first character of expected decides this: for an empty address the user agent must be
    // empty too.
    EXPECT_EQ(request.user_agent, *c.expected ? "UA/1" : "") << c.logo;
  }
}

TEST(LogoAddress, HostsCountedCaseBlindWithoutCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://Logos.Test:8080/a.png", "logos.test:8080"},
      {"https://user:pw@cdn.test/x?y", "cdn.test"},
      {"http://127.0.0.1", "127.0.0.1"},
      {"file:///srv/a.png", ""},
      {"no address", ""},
  };
  // The host is lowercased and keeps its port but loses credentials and path; file: addresses and
  // non-URL text give an empty host.
  for (const auto& [address, host] : cases) EXPECT_EQ(LogoHost(address), host) << address;
}

TEST(LogoCacheRules, StateByAgeAndFailure) {
  struct Case {
    const char* what;
    TLogoRecord record;
    TLogoState expected;
  };
  // Records run address, fetch time, failure time, two strings and whether bytes are kept. A fetch
  // 6 days old is fresh and 8 days old is stale, as is one in the future. A failure 60 s ago keeps
  // an old record fresh, but one 7200 s ago does not. With no bytes, a failure 600 s ago means
  // kFailed and one 7200 s ago means kRetry.
  const Case cases[] = {
      {"nothing kept", {"a", 0, 0, "", "", false}, TLogoState::kMissing},
      {"fetched today", {"a", kNow - 3600, 0, "", "", true}, TLogoState::kFresh},
      {"a day short of a week", {"a", kNow - 6 * kDay, 0, "", "", true}, TLogoState::kFresh},
      {"eight days old", {"a", kNow - 8 * kDay, 0, "", "", true}, TLogoState::kStale},
      {"old, its re-fetch failed just now",
       {"a", kNow - 8 * kDay, kNow - 60, "", "", true},
       TLogoState::kFresh},
      {"old, its re-fetch failed two hours ago",
       {"a", kNow - 8 * kDay, kNow - 7200, "", "", true},
       TLogoState::kStale},
      {"fetched in the future", {"a", kNow + kDay, 0, "", "", true}, TLogoState::kStale},
      {"failed ten minutes ago", {"a", 0, kNow - 600, "", "", false}, TLogoState::kFailed},
      {"failed two hours ago", {"a", 0, kNow - 7200, "", "", false}, TLogoState::kRetry},
  };
  for (const Case& c : cases) EXPECT_EQ(LogoState(c.record, kNow), c.expected) << c.what;
}

TEST(LogoDiskCache, KeepsRecordsAndBytesAcrossRestarts) {
  test::TTempFolder folder;
  const TLogoRecord logo{"http://h.test/a.png", kNow, 0, "\"e1\"", "Sun, 06 Nov 1994", true};
  const TLogoRecord failed{"http://h.test/b.png", 0, kNow, "", "", false};
  const std::string bytes = "PNG bytes";
  {
    TLogoDiskCache cache(folder.path());
    // With a bytes pointer the body is stored alongside the record; the failed record is stored
    // alone.
    cache.Put(logo, &bytes);
    cache.Put(failed);
  }
  TLogoDiskCache cache(folder.path());
  std::string read;
  EXPECT_EQ(cache.Find(logo.address, &read), logo);
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(cache.Find(failed.address), failed);
  EXPECT_FALSE(cache.Find("http://h.test/c.png"));
  // Names are hashes: an address never becomes a path.
  EXPECT_EQ(TLogoDiskCache::KeyOf("http://h.test/../../etc").size(), 40u);
}

TEST(LogoDiskCache, EvictsTheLeastRecentlyUsedPastItsBound) {
  test::TTempFolder folder;
  const std::string bytes(1000, 'x');
  const auto record = [](const char* name) {
    return TLogoRecord{std::string("http://h.test/") + name, kNow, 0, "", "", true};
  };
  {
    // Three 1000-byte bodies fit under 3500, but a fourth does not. Finding "a" marks it as
    // recently used, which leaves "b" the oldest when "d" is put.
    TLogoDiskCache cache(folder.path(), 3500);
    for (const char* name : {"a", "b", "c"}) cache.Put(record(name), &bytes);
    ASSERT_TRUE(cache.Find("http://h.test/a"));
    cache.Put(record("d"), &bytes);
    EXPECT_LE(cache.TotalBytes(), 3500);
  }
  // Reopening shows the eviction reached the disk and was not kept only in memory.
  TLogoDiskCache cache(folder.path(), 3500);
  EXPECT_LE(cache.TotalBytes(), 3500);
  EXPECT_FALSE(cache.Find("http://h.test/b")) << "least recently used";
  for (const char* kept : {"a", "c", "d"}) {
    EXPECT_TRUE(cache.Find(std::string("http://h.test/") + kept)) << kept;
  }
}

}  // namespace
}  // namespace qelvu
