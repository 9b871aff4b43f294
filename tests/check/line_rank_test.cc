// The order a channel's lines are tried in under each choice of the settings, from the checks'
// results, as the line player tries them one after another.
#include "check/line_rank.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "channels/gbk.h"
#include "channels/line_player.h"
#include "channels/source_list.h"
#include "check/line_check.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

// Every line `ranking` has the player try for the lines of `urls`, in the order it tries them.
std::vector<std::string> TriedOrder(const TLineRanking& ranking, const TCheckResults& results,
                                    const std::vector<std::string>& urls) {
  // Each address the player is asked to play, in order.
  std::vector<std::string> tried;
  TLinePlayer player([&](const TPlaylistEntry& entry) { tried.push_back(entry.url); });
  // Each line is ranked from its check result, or from none when the address was never checked.
  player.SetRanking(
      [&](const std::string& url) { return RankLine(ranking, url, results.Find(url)); });
  std::vector<TListChannel> lines;
  // All lines carry one channel name, as the lines of a single channel.
  for (const std::string& url : urls) lines.push_back({Utf8ToGbk("翡翠台"), url, ""});
  player.Play("港澳", lines);
  // Each failure moves the player on to its next line; the loop ends when none is left, so every
  // line it will try is recorded.
  while (player.LineFailed()) {
  }
  return tried;
}

TEST(LineRankTest, TriesTheLinesInTheOrderTheSettingsChoose) {
  test::TTempFolder folder;
  ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
  const std::string a = "http://a.example/1.m3u8";
  const std::string b = "http://[2001:db8::1]/2.m3u8";
  const std::string c = "http://c.example/3.ts";
  const std::string d = "http://user:pw@[2001:db8::2]:8080/4.m3u8";
  const std::string e = "http://e.example/5.m3u8";
  const std::string f = "http://f.example/6.m3u8";
  TCheckResults results;
  results.Put(a, {true, 300, "", 1, 720});
  results.Put(b, {true, 500, "", 1, 1080});
  // c never checked.
  results.Put(d, {true, 100, "", 1, 0});
  results.Put(e, {false, 50, "HTTP 404 Not Found", 1, 0});
  results.Put(f, {true, 200, "", 1, 1080});
  // b and d are the IPv6 lines. Fastest goes by the second field: d 100, f 200, a 300, b 500, then
  // unchecked c, then failed e; Best goes first by height, f and b at 1080, then a at 720, then d.
  const std::vector<std::string> listed = {a, b, c, d, e, f};
  // With Only and no IPv6 line at all, every line is tried in the listed order, not the fastest:
  // a, c, e, f.
  const std::vector<std::string> ipv4 = {a, c, e, f};

  const struct {
    const char* what;
    TLineRanking ranking;
    std::vector<std::string> lines;
    std::vector<std::string> tried;
  } cases[] = {
      {"fastest", {TLineOrder::Fastest, TIpv6Lines::AsListed}, listed, {d, f, a, b, c, e}},
      {"best, then fastest", {TLineOrder::Best, TIpv6Lines::AsListed}, listed, {f, b, a, d, c, e}},
      {"IPv6 first", {TLineOrder::Fastest, TIpv6Lines::First}, listed, {d, b, f, a, c, e}},
      {"IPv6 last", {TLineOrder::Fastest, TIpv6Lines::Last}, listed, {f, a, c, e, d, b}},
      {"best IPv6 last", {TLineOrder::Best, TIpv6Lines::Last}, listed, {f, a, c, e, b, d}},
      {"IPv6 only", {TLineOrder::Best, TIpv6Lines::Only}, listed, {b, d}},
      {"IPv6 only without IPv6 lines", {TLineOrder::Fastest, TIpv6Lines::Only}, ipv4, {a, c, e, f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TriedOrder(c.ranking, results, c.lines), c.tried);
  }
  for (const auto& [url, ipv6] : std::vector<std::pair<std::string, bool>>{
           {b, true}, {d, true}, {a, false}, {"http://u:[x]@h/", false}, {"[::1]", false}}) {
    EXPECT_EQ(IsIpv6Line(url), ipv6) << url;
  }
}

TEST(LineRankTest, TheHeightOutlivesTheResultsFileAndTheSettingsReadBack) {
  TCheckResults results;
  results.Put("http://a/1.m3u8", {true, 120, "", 1700000000, 1080});
  results.Put("http://b/2.ts", {true, 90, "", 1700000000, 0});
  // The height is written and read back with the rest of each verdict.
  const TCheckResults again = TCheckResults::Parse(results.Compose());
  EXPECT_EQ(*again.Find("http://a/1.m3u8"), (TLineVerdict{true, 120, "", 1700000000, 1080}));
  EXPECT_EQ(*again.Find("http://b/2.ts"), (TLineVerdict{true, 90, "", 1700000000, 0}));
  // A file from before heights were kept reads as it did.
  EXPECT_EQ(*TCheckResults::Parse("http://c\tok\t5\t9\t\n").Find("http://c"),
            (TLineVerdict{true, 5, "", 9, 0}));
  for (const TLineOrder order : {TLineOrder::Fastest, TLineOrder::Best})
    EXPECT_EQ(LineOrderOf(LineOrderName(order)), order);
  for (const TIpv6Lines ipv6 :
       {TIpv6Lines::AsListed, TIpv6Lines::First, TIpv6Lines::Last, TIpv6Lines::Only})
    EXPECT_EQ(Ipv6LinesOf(Ipv6LinesName(ipv6)), ipv6);
  // An unknown name reads as Fastest.
  EXPECT_EQ(LineOrderOf("nonsense"), TLineOrder::Fastest);
}

}  // namespace
}  // namespace qelvu
