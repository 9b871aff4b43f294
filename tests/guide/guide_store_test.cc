/*
 * Exercises TGuideStore, which imports XMLTV guides into a SQLite file and answers queries about
 * channels, programmes, now-and-next and searches. The helpers build guide text by hand: Time
 * writes XMLTV timestamps, Programme and Title build elements, and SmallGuide puts together a
 * small guide whose edge cases each test counts on. Each test imports that text through the
 * fixture's Import, which always uses the channel list kList and the window from AroundNoon. Most
 * tests open a store at path_ inside a fresh temporary folder, so reopening the store, a second
 * connection or a second process all see the same file. The rest use ":memory:" for a throwaway
 * store.
 */
#include "guide/guide_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "channels/channel_list.h"
#include "channels/channel_sources.h"
#include "channels/playlist.h"
#include "guide/channel_guide.h"
#include "guide/guide_time.h"
#include "guide_test_util.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

// Every time in the tests is an offset from this instant, so the expected values stay readable as
// kNoon plus or minus some seconds.
const int64_t kNoon = UtcSeconds(2026, 8, 17, 12, 0, 0);

// Returns the XMLTV form of a UTC second count, shifted to local time at +0800.
std::string Time(int64_t t) {
  // XMLTV's form, in UTC+8 as the published Chinese guides write it.
  const std::string utc = FormatUtc(t + 8 * 3600);
  // Keeps only the digits of FormatUtc's text, taking them from fixed positions with separators at
  // 4, 7, 10, 13 and 16. For example, kNoon (12:00 UTC) becomes "20260817200000 +0800".
  return utc.substr(0, 4) + utc.substr(5, 2) + utc.substr(8, 2) + utc.substr(11, 2) +
         utc.substr(14, 2) + utc.substr(17, 2) + " +0800";
}

std::string Programme(const std::string& channel, int64_t start, int64_t stop,
                      const std::string& inner) {
  // A stop of 0 leaves the attribute out, which gives the programmes that have no end.
  std::string stop_attribute = stop != 0 ? " stop=\"" + Time(stop) + "\"" : "";
  return "<programme channel=\"" + channel + "\" start=\"" + Time(start) + "\"" + stop_attribute +
         ">" + inner + "</programme>\n";
}

// Builds a bare title element; the text is inserted as it is, so callers may pass entities or very
// long strings.
std::string Title(const std::string& title) { return "<title>" + title + "</title>"; }

// Two channels the list shows (one listed twice), one it does not; at noon CCTV1 has a
// programme on, one without a stop before it, overlapping and reversed ones around it.
std::string SmallGuide(const std::string& tag = "") {
  // With AroundNoon's window, import keeps 5 programmes. CCTV1 keeps 早间, 新闻, 电视剧 and overlap. It
  // drops "reversed" (its stop is before its start) and "no end" (nothing follows it to close it).
  // Hunan keeps only 快乐大本营, since its two other programmes lie 20 days back and 10 days ahead.
  // "other" matches no entry of the list.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
         "<tv generator-info-name=\"test\">\n"
         "<channel id=\"CCTV1\"><display-name lang=\"zh\">CCTV-1 综合</display-name>"
         "<icon src=\"http://l/1.png\"/></channel>\n"
         "<channel id=\"hunan\"><display-name>湖南卫视</display-name></channel>\n"
         "<channel id=\"CCTV1\"><display-name>CCTV1</display-name></channel>\n"
         "<channel id=\"other\"><display-name>Other</display-name></channel>\n" +
         Programme("CCTV1", kNoon - 7200, 0, Title("早间" + tag)) +
         Programme("CCTV1", kNoon - 3600, kNoon + 1800,
                   "<title lang=\"en\">News</title><title lang=\"zh-CN\">新闻" + tag +
                       "</title><sub-title>第1集</sub-title><desc>今日要闻</desc>"
                       "<category>新闻</category><category>资讯</category><category>新闻"
                       "</category>") +
         Programme("CCTV1", kNoon - 600, kNoon - 1200, Title("reversed")) +
         Programme("CCTV1", kNoon + 1800, kNoon + 3600, Title("电视剧")) +
         Programme("CCTV1", kNoon + 1800, kNoon + 2400, Title("overlap")) +
         Programme("CCTV1", kNoon + 3600, 0, Title("no end")) +
         "<programme channel=\"hunan\" start=\"" + Time(kNoon) + "\" stop=\"" + Time(kNoon + 3600) +
         "\" catchup-id=\"h-77\"><title>快乐大本营</title></programme>\n" +
         Programme("other", kNoon - 3600, kNoon + 3600, Title("unwanted")) +
         Programme("hunan", kNoon - 20 * 86400, kNoon - 19 * 86400, Title("long ago")) +
         Programme("hunan", kNoon + 10 * 86400, kNoon + 11 * 86400, Title("far ahead")) + "</tv>\n";
}

// Each key is read as (tvg-id, tvg-name, display name), the same order RealGuideWithRealPlaylist
// fills them. Only the first entry gives an id; the other two must match by name alone.
const std::vector<TMatchKey> kList = {
    {"CCTV1", "", "CCTV-1"},
    {"", "", "湖南卫视 高清"},
    {"", "", "CCTV-1综合 (1080p)"},
};

// Keeps programmes from one day before kNoon to eight days after it. This is why the hunan
// programmes 20 days back and 10 days ahead are dropped.
TImportOptions AroundNoon() {
  TImportOptions options;
  options.keep_from = kNoon - 86400;
  options.keep_until = kNoon + 8 * 86400;
  return options;
}

// The fixture gives each test a fresh temporary folder. path_ points one level deeper, under
// cache/qelvu, so the store is also tested creating its missing parent directories.
class GuideStoreTest : public ::testing::Test {
 protected:
  // Wraps the bytes in an in-memory input and imports them under the given URL with the shared
  // list and window. It returns the counts, or lets EGuideFailed escape to the caller.
  TImportCounts Import(TGuideStore& store, const std::string& url, std::string_view bytes) {
    TMemoryInput input(bytes);
    return store.Import(url, input, kList, AroundNoon());
  }

  // Joins the titles of a channel's programmes over the two days around noon, each followed by
  // ';'. That makes the stored order and content a single string to compare.
  std::string Titles(TGuideStore& store, const std::string& channel) {
    std::string titles;
    for (const TProgramme& p : store.Programmes(channel, kNoon - 86400, kNoon + 86400)) {
      titles += p.title + ";";
    }
    return titles;
  }

  test::TTempFolder folder_;
  // A file path rather than ":memory:", so the tests can reopen it, damage it or write to it from
  // a forked process.
  std::string path_ = (folder_ / "cache/qelvu/guide.sqlite").string();
};

TEST_F(GuideStoreTest, ImportKeepsWhatTheListCanUseAndAnswersNowAndNext) {
  TGuideStore store(path_);
  const TImportCounts counts = Import(store, "http://e/a.xml", SmallGuide());
  // Three distinct ids: CCTV1's two channel elements count once. Two of them, CCTV1 and hunan,
  // match an entry of kList.
  EXPECT_EQ(counts.channels, 3);
  EXPECT_EQ(counts.matched_channels, 2);
  // Reversed, unwanted, out of the window and without any end: not kept.
  EXPECT_EQ(counts.programmes, 5);

  const std::vector<TGuideChannel> channels = store.Channels();
  ASSERT_EQ(channels.size(), 3u);
  // The two CCTV1 elements merge into one channel. Both display names are kept in document order,
  // and the icon comes from the element that had one.
  EXPECT_EQ(channels[0], (TGuideChannel{"CCTV1", {"CCTV-1 综合", "CCTV1"}, "http://l/1.png"}));

  // Ordered by start. "overlap" starts together with 电视剧 and sorts after it.
  EXPECT_EQ(Titles(store, "CCTV1"), "早间;新闻;电视剧;overlap;");
  EXPECT_EQ(Titles(store, "other"), "");
  const std::vector<TProgramme> on = store.Programmes("CCTV1", kNoon, kNoon + 1);
  ASSERT_EQ(on.size(), 1u);
  // The zh-CN title wins over the English one, and the repeated category 新闻 is stored once. The
  // catch-up id is empty when the element has none.
  EXPECT_EQ(
      on[0],
      (TProgramme{
          "CCTV1", kNoon - 3600, kNoon + 1800, "新闻", "第1集", "今日要闻", {"新闻", "资讯"}, ""}));

  const struct {
    const char* channel;
    int64_t at;
    const char* now;
    const char* next;
    // When the answer may change next.
    int64_t changes_at;
  } cases[] = {
      {"CCTV1", kNoon, "新闻", "电视剧", kNoon + 1800},
      // The programme without a stop ends where the next starts.
      {"CCTV1", kNoon - 3601, "早间", "新闻", kNoon - 3600},
      // Overlapping: the one started last is on (both started together: either).
      {"CCTV1", kNoon + 1800, nullptr, nullptr, 0},
      {"CCTV1", kNoon + 3600, "", "", INT64_MAX},
      {"CCTV1", kNoon - 86400, "", "早间", kNoon - 7200},
      {"hunan", kNoon, "快乐大本营", "", kNoon + 3600},
      {"other", kNoon, "", "", INT64_MAX},
  };
  // changes_at is the earliest time the answer could differ. INT64_MAX means nothing later is
  // stored for that channel.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.channel) + " " + FormatUtc(c.at));
    const TNowNext now_next = store.NowNext(c.channel, c.at);
    // At kNoon + 1800, 电视剧 and overlap both start, so either may be the one on. Nothing is next
    // because "no end" was dropped.
    if (c.now == nullptr) {
      ASSERT_TRUE(now_next.now);
      EXPECT_TRUE(now_next.now->title == "电视剧" || now_next.now->title == "overlap");
      EXPECT_FALSE(now_next.next);
      continue;
    }
    EXPECT_EQ(now_next.now ? now_next.now->title : "", c.now);
    EXPECT_EQ(now_next.next ? now_next.next->title : "", c.next);
    EXPECT_EQ(now_next.changes_at, c.changes_at);
  }
  // The catchup-id attribute of the hunan programme is carried through to the now answer.
  EXPECT_EQ(store.NowNext("hunan", kNoon).now->catchup_id, "h-77");
}

// Programmes are found as channels are: by characters ignoring case and width, by whole pinyin
// or its initials, in titles and sub-titles, within the time asked, by start; and the search
// follows a newer guide imported through another connection.
TEST_F(GuideStoreTest, ProgrammesAreFoundByTitleAndSubTitleAsChannelsAre) {
  TGuideStore store(path_);
  const std::string guide =
      "<tv><channel id=\"CCTV1\"><display-name>CCTV-1</display-name></channel>"
      "<channel id=\"hunan\"><display-name>湖南卫视</display-name></channel>" +
      Programme("CCTV1", kNoon - 86400, kNoon - 84600, Title("新闻联播")) +
      Programme("CCTV1", kNoon, kNoon + 1800, Title("新闻联播")) +
      Programme("hunan", kNoon - 1800, kNoon + 1800, Title("欧冠：皇马－拜仁")) +
      Programme("CCTV1", kNoon + 1800, kNoon + 3600,
                Title("ＣＣＴＶ Sports") + "<sub-title>Final-Round</sub-title>") +
      Programme(
          "hunan", kNoon + 1800, kNoon + 3600,
          Title("天天向上") + "<sub-title>第1集</sub-title><desc>Ｈappy 综艺：汪涵主持</desc>") +
      "</tv>";
  // The guide's programmes lie at -86400, -1800, 0, +1800 and +1800 seconds from kNoon. The window
  // bounds in the cases below pick among them.
  Import(store, "http://e/a.xml", guide);

  const struct {
    const char* query;
    int64_t from;
    int64_t to;
    const char* found;
  } cases[] = {
      {"新闻", kNoon - 86400, kNoon + 86400, "CCTV1@-86400 新闻联播;CCTV1@0 新闻联播;"},
      {"联播", kNoon - 3600, kNoon + 86400, "CCTV1@0 新闻联播;"},
      {"XWLB", kNoon - 3600, kNoon + 86400, "CCTV1@0 新闻联播;"},
      {"xinwenlianbo", kNoon - 3600, kNoon + 86400, "CCTV1@0 新闻联播;"},
      {"xinwenlb", kNoon - 3600, kNoon + 86400, "CCTV1@0 新闻联播;"},
      {"ouguan", kNoon - 3600, kNoon + 86400, "hunan@-1800 欧冠：皇马－拜仁;"},
      {"皇马拜仁", kNoon - 3600, kNoon + 86400, "hunan@-1800 欧冠：皇马－拜仁;"},
      {"cctv sports", kNoon - 3600, kNoon + 86400, "CCTV1@1800 ＣＣＴＶ Sports;"},
      {"ＳＰＯＲＴＳ", kNoon - 3600, kNoon + 86400, "CCTV1@1800 ＣＣＴＶ Sports;"},
      // Sub-titles.
      {"finalround", kNoon - 3600, kNoon + 86400, "CCTV1@1800 ＣＣＴＶ Sports;"},
      {"di1ji", kNoon - 3600, kNoon + 86400, "hunan@1800 天天向上;"},
      // By start, then channel; a programme overlapping the window's start counts.
      {"r", kNoon - 60, kNoon + 86400, "hunan@-1800 欧冠：皇马－拜仁;CCTV1@1800 ＣＣＴＶ Sports;"},
      {"t", kNoon, kNoon + 86400, "CCTV1@1800 ＣＣＴＶ Sports;hunan@1800 天天向上;"},
      // Nothing found.
      {"xwlbb", kNoon - 86400, kNoon + 86400, ""},
      {"Sports", kNoon, kNoon + 1800, ""},
      {"zzz", kNoon - 86400, kNoon + 86400, ""},
      {"", kNoon - 86400, kNoon + 86400, ""},
      {" - ", kNoon - 86400, kNoon + 86400, ""},
  };
  // Renders results as channel@offset-from-kNoon title, so a single string checks order, channel,
  // start and title together.
  const auto found = [](const std::vector<TProgramme>& programmes) {
    std::string text;
    for (const TProgramme& p : programmes) {
      text += p.channel + "@" + std::to_string(p.start - kNoon) + " " + p.title + ";";
    }
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(found(store.FindProgrammes(c.query, c.from, c.to)), c.found);
  }
  // Descriptions when asked for, by their characters alone.
  const struct {
    const char* query;
    bool descriptions;
    const char* found;
  } described[] = {
      {"汪涵", false, ""},
      {"汪涵", true, "hunan@1800 天天向上;"},
      {"HAPPY", true, "hunan@1800 天天向上;"},
      {"wanghan", true, ""},
      {"xwlb", true, "CCTV1@0 新闻联播;"},
  };
  for (const auto& c : described) {
    SCOPED_TRACE(std::string(c.query) + (c.descriptions ? " with descriptions" : ""));
    EXPECT_EQ(found(store.FindProgrammes(c.query, kNoon - 3600, kNoon + 86400, SIZE_MAX, {},
                                         c.descriptions)),
              c.found);
  }
  // Bounded, and limited to the channels asked for.
  EXPECT_EQ(found(store.FindProgrammes("xwlb", kNoon - 86400, kNoon + 86400, 1)),
            "CCTV1@-86400 新闻联播;");
  EXPECT_EQ(found(store.FindProgrammes("r", kNoon - 60, kNoon + 86400, SIZE_MAX,
                                       [](const std::string& id) { return id == "hunan"; })),
            "hunan@-1800 欧冠：皇马－拜仁;");
  const std::vector<TProgramme> whole = store.FindProgrammes("xwlb", kNoon - 60, kNoon + 60);
  ASSERT_EQ(whole.size(), 1u);
  // A search result is the whole stored programme, equal field by field to what Programmes returns
  // for the same slot.
  EXPECT_EQ(whole[0], store.Programmes("CCTV1", kNoon, kNoon + 1)[0]);

  // A newer guide, written by another connection, is what the next search finds.
  {
    TGuideStore writer(path_);
    Import(writer, "http://e/a.xml",
           "<tv><channel id=\"CCTV1\"><display-name>CCTV-1</display-name></channel>" +
               Programme("CCTV1", kNoon + 600, kNoon + 2400, Title("新闻联播")) + "</tv>");
  }
  // Importing under the same URL replaces everything that guide held. Both old 新闻联播 programmes
  // give way to the single one at +600.
  EXPECT_EQ(found(store.FindProgrammes("xwlb", kNoon - 86400, kNoon + 86400)),
            "CCTV1@600 新闻联播;");
  // The hunan programme came from the same URL, so the second connection's import removed it too.
  EXPECT_EQ(found(store.FindProgrammes("ouguan", kNoon - 86400, kNoon + 86400)), "");
  // And one this connection imports itself.
  Import(store, "http://e/b.xml",
         "<tv><channel id=\"hunan\"><display-name>湖南卫视</display-name></channel>" +
             Programme("hunan", kNoon, kNoon + 600, Title("欧冠")) + "</tv>");
  EXPECT_EQ(found(store.FindProgrammes("ouguan", kNoon - 86400, kNoon + 86400)), "hunan@0 欧冠;");
}

// Asked in this order, a channel's now and next is read once per programme and answered again
// within it: each answer must still be the store's, forwards and backwards, in the channel's
// own time (`tvg-shift`).
TEST_F(GuideStoreTest, AChannelsNowAndNextFollowsItsBoundaries) {
  // A list whose two entries share tvg-id CCTV1 becomes one channel with two entries. The second
  // entry's tvg-shift of 1 moves its guide an hour later.
  TGuideStore store(path_);
  Import(store, "http://e/a.xml", SmallGuide());
  const TChannelList list = PlaylistChannels(
      "#EXTM3U\n#EXTINF:-1 tvg-id=\"CCTV1\",CCTV-1\nhttp://s/1\n"
      "#EXTINF:-1 tvg-id=\"CCTV1\" tvg-shift=\"1\",CCTV-1 东部\nhttp://s/2\n",
      "http://s/tv.m3u", "test");
  ASSERT_EQ(list.size(), 1u);
  // TChannelGuide answers from the store through the list's channels. The checks compare it with
  // the store's own NowNext, so a stale cached answer shows up as a mismatch.
  const TChannelGuide guide(store, list);
  const struct {
    size_t channel;
    int64_t at;
    const char* now;
    const char* next;
  } cases[] = {
      // The programme on, then again within it.
      {0, kNoon, "新闻", "电视剧"},
      {0, kNoon + 1799, "新闻", "电视剧"},
      // Past its end, then back before its start and onto its first second.
      {0, kNoon + 3599, "电视剧", ""},
      {0, kNoon - 3601, "早间", "新闻"},
      {0, kNoon - 3600, "新闻", "电视剧"},
      // An hour later than the guide.
      {1, kNoon - 1, "早间", "新闻"},
      {1, kNoon, "新闻", "电视剧"},
      {1, kNoon + 5399, "新闻", "电视剧"},
      {1, kNoon + 5400, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channel) + " " + FormatUtc(c.at));
    // For the shifted entry the store is asked one hour earlier. For example, at kNoon the shifted
    // entry sees what the guide has at kNoon - 3600, the first second of 新闻.
    const TNowNext expected = store.NowNext("CCTV1", c.at - (c.channel == 1 ? 3600 : 0));
    // The first argument is the list's only channel. The second picks its entry (c.channel), whose
    // shift applies.
    const TNowNext on = guide.NowNext(0, c.channel, c.at);
    EXPECT_EQ(on.now.has_value(), expected.now.has_value());
    if (c.now != nullptr) {
      EXPECT_EQ(on.now ? on.now->title : "", c.now);
    }
    EXPECT_EQ(on.next ? on.next->title : "", c.next);
    if (on.now && expected.now) {
      // Starts are reported in the entry's own time, so the shifted entry's start is the store's
      // start plus 3600.
      EXPECT_EQ(on.now->start, expected.now->start + (c.channel == 1 ? 3600 : 0));
    }
  }
}

// Each encoding of the same guide must give the same 5 programmes. This covers a gzip file made of
// three concatenated members and a leading UTF-8 byte-order mark.
TEST_F(GuideStoreTest, EveryCompressionReadsTheSame) {
  const std::string xml = SmallGuide();
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain", xml},
      {"gzip", test::Gzip(xml)},
      {"gzip in three members", test::Gzip(xml, 3)},
      {"xz", test::Xz(xml)},
      {"byte-order mark", "\xEF\xBB\xBF" + xml},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh in-memory store each time, so one case's rows cannot satisfy the next.
    TGuideStore store(":memory:");
    EXPECT_EQ(Import(store, "g", c.bytes).programmes, 5);
    EXPECT_EQ(Titles(store, "CCTV1"), "早间;新闻;电视剧;overlap;");
  }
}

// Whatever goes wrong with a new copy, the guide stored before stays, whole.
TEST_F(GuideStoreTest, AFailingImportKeepsThePreviousGuide) {
  // Tagging the titles with "2" makes any partial write of the new copy visible in Titles.
  const std::string xml = SmallGuide("2");
  const std::string gz = test::Gzip(xml);
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"truncated gzip", gz.substr(0, gz.size() / 2), "ends early"},
      {"damaged gzip", gz.substr(0, 20) + std::string(200, 'x') + gz.substr(220), "gzip"},
      {"truncated xz", test::Xz(xml).substr(0, 100), "ends early"},
      {"broken XML", "<tv>\n<channel id=\"CCTV1\">\n<display-name>A</b></channel></tv>", "line 3"},
      {"truncated XML", xml.substr(0, xml.size() - 30), "ends early"},
      {"not XML", "PK\x03\x04 zip", "line 1"},
      {"empty", "", "no XML"},
  };
  TGuideStore store(path_);
  Import(store, "http://e/a.xml", SmallGuide());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Import(store, "http://e/a.xml", c.bytes);
      ADD_FAILURE() << "no failure";
    } catch (const EGuideFailed& failure) {
      // Each failure names its cause: a stream that ends early, gzip damage, a line number for XML
      // errors, or "no XML" for empty input.
      EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos) << failure.what();
    }
    EXPECT_EQ(Titles(store, "CCTV1"), "早间;新闻;电视剧;overlap;");
  }

  // An import killed half-way, in another process, as a user's window may be.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    class TKilledHalfWay final : public TGuideInput {
     public:
      explicit TKilledHalfWay(std::string_view bytes) : bytes_(bytes) {}
      size_t Read(char* buffer, size_t size) override {
        // Once more than half the bytes have been handed out, the process sends itself SIGKILL.
        // Import is still running at that point and gets no chance to roll back or clean up.
        if (at_ > bytes_.size() / 2) ::kill(::getpid(), SIGKILL);
        // Hands out at most 4096 bytes per call, so the input is read in many steps and the kill
        // lands in the middle of the import.
        const size_t count = std::min<size_t>({size, 4096, bytes_.size() - at_});
        std::copy_n(bytes_.data() + at_, count, buffer);
        at_ += count;
        return count;
      }
      int64_t Consumed() const override { return 0; }
      int64_t Total() const override { return 0; }

     private:
      std::string_view bytes_;
      size_t at_ = 0;
    };
    std::string big = SmallGuide("2");
    for (int i = 0; i < 2000; ++i) {
      // Inserts before the closing "</tv>\n", whose 6 bytes the size() - 6 skips. The 2000 extra
      // programmes are there so the half-way point falls within the programmes.
      big.insert(big.size() - 6, Programme("CCTV1", kNoon + 86400 + i * 60, 0, Title("x")));
    }
    TGuideStore writer(path_);
    TKilledHalfWay input(big);
    writer.Import("http://e/a.xml", input, kList, AroundNoon());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A normal exit would mean the import finished before the kill, and the test would prove
  // nothing.
  ASSERT_TRUE(WIFSIGNALED(status));
  TGuideStore reopened(path_);
  EXPECT_EQ(Titles(reopened, "CCTV1"), "早间;新闻;电视剧;overlap;");
  // And the next import goes through.
  Import(reopened, "http://e/a.xml", xml);
  EXPECT_EQ(Titles(reopened, "CCTV1"), "早间2;新闻2;电视剧;overlap;");
}

TEST_F(GuideStoreTest, GuidesAreKeptApartAndForgotten) {
  TGuideStore store(path_);
  Import(store, "http://e/a.xml", SmallGuide("a"));
  Import(store, "http://e/b.xml", SmallGuide("b"));
  EXPECT_EQ(store.Channels().size(), 3u);
  // The same channel ids from two guide URLs are kept as separate programme sets. Noon shows one
  // programme from each, while the channels merge to 3.
  EXPECT_EQ(store.Programmes("CCTV1", kNoon, kNoon + 1).size(), 2u);
  store.SetState({"http://e/a.xml", kNoon, "\"v1\"", "Mon, 17 Aug 2026 12:00:00 GMT"});
  store.SetSourceGuides("/lists/tv.m3u", {"http://e/b.xml", "http://e/a.xml"});

  // Drops every guide not named here, together with its programmes and its state. The source's
  // list of guides stays as it was set, still naming b.xml.
  store.KeepOnly({"http://e/a.xml"});
  EXPECT_EQ(store.Programmes("CCTV1", kNoon, kNoon + 1).at(0).title, "新闻a");
  EXPECT_EQ(store.State("http://e/a.xml"),
            (TGuideState{"http://e/a.xml", kNoon, "\"v1\"", "Mon, 17 Aug 2026 12:00:00 GMT"}));
  EXPECT_FALSE(store.State("http://e/b.xml"));
  EXPECT_EQ(store.SourceGuides("/lists/tv.m3u"),
            (std::vector<std::string>{"http://e/b.xml", "http://e/a.xml"}));
}

// Two kinds of wrong file: arbitrary text, and a file that starts like a SQLite database (its
// header string) but is followed by junk. Opening must replace either one with an empty store.
TEST_F(GuideStoreTest, AFileThatIsNoStoreIsMadeAnew) {
  for (const std::string& content :
       {std::string("not a database at all"),
        std::string("SQLite format 3\0garbage", 24) + std::string(5000, '\x7F')}) {
    fs::create_directories(fs::path(path_).parent_path());
    // Writes the bad content over whatever the previous iteration left, after making sure the
    // directory exists.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
    TGuideStore store(path_);
    EXPECT_TRUE(store.Channels().empty());
    Import(store, "g", SmallGuide());
    EXPECT_EQ(store.Channels().size(), 3u);
  }
  // And the layout it made is read again as it is.
  TGuideStore again(path_);
  EXPECT_EQ(again.Channels().size(), 3u);
}

// The programmes are most of the file and are not read whole at a start: damage among them
// fails the reads that meet it, and the next import makes the store anew, keeping the states of
// the guides and the sources' guides.
TEST_F(GuideStoreTest, DamagedProgrammesAreMadeAnewByTheNextImport) {
  // Adds 400 programmes with 200-byte descriptions so the programmes table spans many pages. The
  // bytes written below then land among programme rows without reaching the channels.
  std::string big = SmallGuide();
  for (int i = 0; i < 400; ++i) {
    big.insert(big.size() - 6,
               Programme("CCTV1", kNoon + 86400 + i * 60, kNoon + 86400 + i * 60 + 60,
                         Title("x") + "<desc>" + std::string(200, 'd') + "</desc>"));
  }
  int64_t root = 0;
  {
    TGuideStore store(path_);
    Import(store, "http://e/a.xml", big);
    store.SetState({"http://e/a.xml", kNoon, "\"v1\"", ""});
    store.SetSourceGuides("list.m3u", {"http://e/a.xml"});
    TSqliteDatabase db(path_);
    // rootpage is the 1-based page number of the table's root in the SQLite file.
    TSqliteStatement select(db, "SELECT rootpage FROM sqlite_master WHERE name='programmes'");
    ASSERT_TRUE(select.Step());
    root = select.Int(0);
  }
  {
    std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
    // The offset assumes the store uses 16384-byte pages: page n starts at (n - 1) × 16384. The
    // 2000 filler bytes then overwrite the start of the programmes table's root page.
    file.seekp((root - 1) * 16384);
    file << std::string(2000, '\x5A');
  }
  TGuideStore store(path_);
  EXPECT_EQ(store.Channels().size(), 3u);
  // Channels are still read from their own table, but any programme query that reaches the damaged
  // page throws.
  EXPECT_THROW(store.Programmes("CCTV1", kNoon - 86400, kNoon + 2 * 86400), ESqliteFailed);
  Import(store, "http://e/a.xml", SmallGuide("2"));
  EXPECT_EQ(Titles(store, "CCTV1"), "早间2;新闻2;电视剧;overlap;");
  // The rebuild keeps the stored etag and the source's guide list, so later downloads can still
  // use the conditional request data.
  EXPECT_EQ(store.State("http://e/a.xml")->etag, "\"v1\"");
  EXPECT_EQ(store.SourceGuides("list.m3u"), std::vector<std::string>{"http://e/a.xml"});
}

// Peak resident size of this process. Linux reports ru_maxrss in kilobytes. Because it only grows,
// a difference of two readings bounds the memory any step in between added.
long PeakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(GuideStoreTest, HostileGuidesStayBounded) {
  const std::string secret_file = (folder_ / "secret.txt").string();
  std::ofstream(secret_file) << "TOP-SECRET";
  // Each entity l1 to l9 holds ten copies of the one before, so fully expanded &l9; would be 10^9
  // copies of "ha", about 2 GB.
  std::string laughs_text = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY l0 \"ha\">\n";
  for (int i = 1; i < 10; ++i) {
    laughs_text += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs_text += "&l" + std::to_string(i - 1) + ";";
    laughs_text += "\">\n";
  }
  laughs_text += "]>\n<tv><channel id=\"CCTV1\"/>" +
                 Programme("CCTV1", kNoon, kNoon + 60, Title("&l9;")) + "</tv>";
  const std::string laughs = laughs_text;
  // An external entity naming a local file; its text must never reach a stored title or
  // description.
  const std::string external =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [<!ENTITY x SYSTEM \"file://" + secret_file +
      "\">]>\n<tv><channel id=\"CCTV1\"/>" +
      Programme("CCTV1", kNoon, kNoon + 60, Title("a&x;b") + "<desc>&x;</desc>") + "</tv>";
  // A 10 MiB title and a 100 KiB description on a single line test the length caps and the memory
  // used while reading them.
  const std::string long_line = "<tv><channel id=\"CCTV1\"/>" +
                                Programme("CCTV1", kNoon, kNoon + 60,
                                          Title(std::string(10 << 20, 'T')) + "<desc>" +
                                              std::string(100 << 10, 'D') + "</desc>") +
                                "</tv>";
  // Measured before the three guides are built into the store, so the check below covers only the
  // imports.
  const long before = PeakKilobytes();
  for (const std::string* guide : {&laughs, &external, &long_line}) {
    TGuideStore store(":memory:");
    try {
      Import(store, "g", *guide);
    } catch (const EGuideFailed& failure) {
      // Refusing is as good as reading within bounds.
      SCOPED_TRACE(failure.what());
    }
    for (const TProgramme& p : store.Programmes("CCTV1", kNoon - 86400, kNoon + 86400)) {
      // Any stored text must be cut to the store's caps, whatever the source held.
      EXPECT_LE(p.title.size(), kMaxTitleSize);
      EXPECT_LE(p.description.size(), kMaxDescriptionSize);
      EXPECT_EQ(p.title.find("TOP-SECRET"), std::string::npos);
      EXPECT_EQ(p.description.find("TOP-SECRET"), std::string::npos);
      EXPECT_EQ(p.title.find("hahahahahahahahahahahahahahahahaha"), std::string::npos);
    }
  }
  // The 10 MB line costs a few times itself at most (the guide's own bytes are 10 MB more).
  EXPECT_LT(PeakKilobytes() - before, 100 * 1024);
}

// A guide made as it is read, never held whole: `head`, then `count` pieces, then `tail`.
class TMadeGuide final : public TGuideInput {
 public:
  // Produces head, then piece_(0) up to piece_(count - 1), then tail, only as Read asks for bytes.
  // A case can describe hundreds of megabytes while only a little of it exists at any moment.
  TMadeGuide(std::string head, int64_t count, std::function<std::string(int64_t)> piece,
             std::string tail)
      : pending_(std::move(head)),
        count_(count),
        piece_(std::move(piece)),
        tail_(std::move(tail)) {}

  // Fills the buffer as far as the generated text allows and returns 0 once head, every piece and
  // the tail have been handed out.
  size_t Read(char* buffer, size_t size) override {
    // Before each append, it drops the prefix already handed out. pending_ then holds only unread
    // text plus one new piece, however much has been read before.
    while (pending_.size() - at_ < size && (made_ < count_ || !tail_.empty())) {
      pending_.erase(0, at_);
      at_ = 0;
      // Pieces come first. The tail is appended once, and the exchange empties it so the loop
      // condition can end.
      pending_ += made_ < count_ ? piece_(made_++) : std::exchange(tail_, "");
    }
    const size_t count = std::min(size, pending_.size() - at_);
    std::copy_n(pending_.data() + at_, count, buffer);
    at_ += count;
    consumed_ += static_cast<int64_t>(count);
    return count;
  }
  int64_t Consumed() const override { return consumed_; }
  // Only Consumed is tracked; Total stays 0.
  int64_t Total() const override { return 0; }

 private:
  // Holds the unread generated text starting at at_; bytes before at_ have already been handed
  // out.
  std::string pending_;
  size_t at_ = 0;
  int64_t count_;
  int64_t made_ = 0;
  std::function<std::string(int64_t)> piece_;
  std::string tail_;
  int64_t consumed_ = 0;
};

// `Xz(text)` whose block header claims a dictionary of `size` bytes.
std::string XzClaimingDictionary(std::string_view text, uint32_t size) {
  // Compresses the text normally, then edits only the first block header, so the compressed data
  // stays valid apart from the claimed dictionary size.
  std::string xz = test::Xz(text);
  // The first block header starts right after the fixed-size stream header.
  auto* header = reinterpret_cast<uint8_t*>(xz.data()) + LZMA_STREAM_HEADER_SIZE;
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.check = LZMA_CHECK_CRC64;
  block.filters = filters;
  // The header's first byte encodes its size, and lzma_block_header_decode needs that size in
  // block before it decodes.
  block.header_size = lzma_block_header_size_decode(header[0]);
  if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) return {};
  // The first filter of this stream is taken to be LZMA2, whose options hold the dictionary size a
  // decoder must allocate for.
  static_cast<lzma_options_lzma*>(filters[0].options)->dict_size = size;
  // Re-encoding rewrites the header's CRC32, so a decoder accepts the edited header and takes the
  // memory claim at face value.
  const lzma_ret encoded = lzma_block_header_encode(&block, header);
  // lzma_block_header_decode allocated each filter's options with the default allocator. The array
  // ends at the LZMA_VLI_UNKNOWN entry, so only entries before it are freed.
  for (lzma_filter& filter : filters) {
    if (filter.id == LZMA_VLI_UNKNOWN) break;
    std::free(filter.options);
  }
  return encoded == LZMA_OK ? xz : std::string();
}

// One small channel element per index, with distinct ids c0, c1 and so on, so each counts toward
// the channel limit.
std::string Channel(int64_t i) {
  return "<channel id=\"c" + std::to_string(i) + "\"><display-name>Channel " + std::to_string(i) +
         "</display-name></channel>\n";
}

// Guides no publisher makes, each built to exhaust memory, time or disk, made as they are read:
// each fails, saying why, within a small memory.
TEST_F(GuideStoreTest, HostileShapesFailClearlyWithinBoundedMemory) {
  const std::string head = "<?xml version=\"1.0\"?>\n<tv>\n<channel id=\"CCTV1\"/>\n";
  const std::string long_icon = "http://logo/" + std::string(2000, 'i');
  const struct {
    const char* name;
    std::function<std::unique_ptr<TGuideInput>()> make;
    const char* reason;
  } cases[] = {
      {"ten million nested elements",
       [&] {
         return std::make_unique<TMadeGuide>(
             head, 10000000, [](int64_t) { return "<a>"; }, "");
       },
       "line 4, column 22: elements nested deeper than 8"},
      {"a 256 MB attribute",
       [&] {
         return std::make_unique<TMadeGuide>(
             head + "<channel id=\"", 256 * 16, [](int64_t) { return std::string(64 << 10, 'x'); },
             "\"/></tv>");
       },
       "line 4, column 1: a tag or other token longer than 1 MB"},
      {"a 256 MB comment",
       [&] {
         return std::make_unique<TMadeGuide>(
             head + "<!--", 256 * 16, [](int64_t) { return std::string(64 << 10, 'c'); },
             "--></tv>");
       },
       "token longer than 1 MB"},
      {"300,000 channels",
       [&] { return std::make_unique<TMadeGuide>(head, 300000, Channel, "</tv>"); },
       "more than 100000 channels"},
      {"a channel with 40 display names",
       [&] {
         // 40 display names in one channel, past the 32 allowed per channel.
         return std::make_unique<TMadeGuide>(
             head + "<channel id=\"c\">", 40,
             [](int64_t) { return "<display-name>n</display-name>"; }, "</channel></tv>");
       },
       "more than 32 display names"},
      {"channels with long icon addresses",
       [&] {
         // Each channel carries an icon address of about 2 KB, so 90000 of them would hold well
         // over 48 MiB of text even though no single channel is large.
         return std::make_unique<TMadeGuide>(
             head, 90000,
             [&](int64_t i) {
               return "<channel id=\"c" + std::to_string(i) + "\"><icon src=\"" + long_icon +
                      "\"/></channel>\n";
             },
             "</tv>");
       },
       "channels hold more than 48 MiB of text"},
      {"programmes every ten seconds",
       [&] {
         // 100000 programmes at 10-second spacing, six a minute on one channel, past the
         // one-a-minute rate allowed.
         return std::make_unique<TMadeGuide>(
             head, 100000,
             [](int64_t i) {
               return Programme("CCTV1", kNoon + i * 10, kNoon + i * 10 + 10, Title("t"));
             },
             "</tv>");
       },
       "more than one programme a minute"},
      {"an xz header claiming a 3 GiB dictionary",
       [&] {
         // Built once and kept static, since the input only views it. An empty string here would
         // mean the header edit failed.
         static const std::string xz = XzClaimingDictionary(SmallGuide(), 3u << 30);
         return std::make_unique<TMemoryInput>(xz);
       },
       "xz: decompressing the guide needs more than 80 MiB of memory"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own store file, so a store left by one case cannot affect the next.
    const std::string path = (folder_ / std::to_string(i++) / "guide.sqlite").string();
    std::unique_ptr<TGuideInput> input;
    // The first callback builds the input and the second runs the import. run.result carries the
    // failure text the expectation searches, and peak_megabytes the memory reached.
    const test::TBoundedRun run =
        test::RunBounded([&] { input = c.make(); },
                         [&] {
                           TGuideStore store(path);
                           store.Import("http://e/hostile.xml", *input, kList, AroundNoon());
                           return std::string();
                         });
    EXPECT_NE(run.result.find(c.reason), std::string::npos) << run.result;
    // Each of them reached gigabytes when let through.
    if (test::kPlainAllocator) {
      // The memory check only runs with the plain allocator. Other allocators change what peak
      // memory means here.
      EXPECT_LT(run.peak_megabytes, 100);
    }
  }
}

// An import stopped by a bound leaves no row of its own and the guide stored before whole.
TEST_F(GuideStoreTest, ABoundedImportKeepsThePreviousGuide) {
  // Both channels the list shows with a programme a minute for three days from tomorrow.
  std::string guide = SmallGuide("2");
  // 3 × 1440 one-minute slots on two channels make 8640 programmes, each with a 200-byte
  // description, starting one day after kNoon.
  std::string programmes;
  for (int i = 0; i < 3 * 1440; ++i) {
    for (const char* channel : {"CCTV1", "hunan"}) {
      programmes += Programme(channel, kNoon + 86400 + i * 60, kNoon + 86400 + i * 60 + 60,
                              Title("flood") + "<desc>" + std::string(200, 'd') + "</desc>");
    }
  }
  // Inserted before "</tv>\n", after the last programme of SmallGuide("2").
  guide.insert(guide.size() - 6, programmes);
  const struct {
    const char* name;
    std::function<void(TImportOptions&)> bound;
    const char* reason;
  } cases[] = {
      {"programmes", [](TImportOptions& o) { o.max_programmes = 6000; },
       "more than 6000 programmes"},
      {"their texts", [](TImportOptions& o) { o.max_programme_bytes = 1 << 20; },
       "programmes hold more than 1 MiB of text"},
      {"free space at the start", [](TImportOptions& o) { o.min_free_space = INT64_MAX / 2; },
       "would stay free on the disk"},
  };
  // The store already holds the guide these failed imports must leave untouched.
  TGuideStore store(path_);
  Import(store, "http://e/a.xml", SmallGuide());
  // Unbounded, it goes through.
  {
    TGuideStore other(":memory:");
    // And the programme without a stop ends where the first of them starts.
    EXPECT_EQ(Import(other, "http://e/a.xml", guide).programmes, 6 + 2 * 3 * 1440);
  }
  // Each case tightens one bound on top of AroundNoon. The import must fail with that bound's
  // message, leaving the earlier rows and no new one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TImportOptions options = AroundNoon();
    c.bound(options);
    TMemoryInput input(guide);
    try {
      store.Import("http://e/a.xml", input, kList, options);
      ADD_FAILURE() << "no failure";
    } catch (const EGuideFailed& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos) << failure.what();
    }
    EXPECT_EQ(Titles(store, "CCTV1"), "早间;新闻;电视剧;overlap;");
    // None of the flood programmes, which all start after kNoon + 86400, may survive a failed
    // import.
    EXPECT_EQ(store.Programmes("CCTV1", kNoon + 86400, kNoon + 4 * 86400).size(), 0u);
    // Hunan still has only 快乐大本营 from the earlier guide.
    EXPECT_EQ(store.Programmes("hunan", kNoon - 86400, kNoon + 4 * 86400).size(), 1u);
  }
}

// The published guide (gzip, ids listed twice) against the published playlist of the same
// naming, at a time within its dates.
TEST_F(GuideStoreTest, RealGuideWithRealPlaylist) {
  // A real playlist from the fixtures folder, parsed the way the application reads playlists,
  // gives the match keys.
  const fs::path playlist = fs::path(QELVU_PLAYLIST_FIXTURES) / "fanmingming-live-tv-ipv6.m3u";
  std::vector<TMatchKey> list;
  for (const TPlaylistCategory& category :
       ParsePlaylist(ReadFileBytes(playlist.string()), FileUrl(playlist.string()))) {
    for (const TPlaylistEntry& channel : category.channels) {
      list.push_back({channel.tags.tvg_id, channel.tags.tvg_name, channel.name});
    }
  }
  // 411 playlist entries; the counts below depend on this fixture as it is.
  ASSERT_EQ(list.size(), 411u);

  // A time inside the fixture guide's dates, given at +08:00 like the guide itself, and the window
  // is set around it.
  const int64_t at = *ParseIsoTime("2026-08-20T19:35:00+08:00");
  TImportOptions options;
  options.keep_from = at - 86400;
  options.keep_until = at + 8 * 86400;
  TGuideStore store(path_);
  TFileInput input((fs::path(QELVU_GUIDE_FIXTURES) / "5iClub-CN.EPG-epg.xml.gz").string());
  // Imported from the gzip file on disk through TFileInput, not from memory.
  const TImportCounts counts = store.Import("5i", input, list, options);
  // 132 channel elements, 124 ids.
  EXPECT_EQ(counts.channels, 124);

  // Matches each playlist entry against the stored channels by id or names; 239 of the 411 entries
  // find a guide channel.
  const TGuideMatcher matcher(store.Channels());
  int matched = 0;
  for (const TMatchKey& key : list) matched += matcher.Match(key).empty() ? 0 : 1;
  EXPECT_EQ(matched, 239);
  EXPECT_EQ(matcher.Match({"CCTV5+", "CCTV5+", "CCTV-5+"}), "CCTV5+");

  const TNowNext cctv1 = store.NowNext("CCTV1", at);
  ASSERT_TRUE(cctv1.now && cctv1.next);
  EXPECT_EQ(cctv1.now->title, "天气预报");
  EXPECT_EQ(cctv1.now->start, *ParseIsoTime("2026-08-20T19:31:00+08:00"));
  EXPECT_EQ(cctv1.now->stop, *ParseIsoTime("2026-08-20T19:39:00+08:00"));
  EXPECT_EQ(cctv1.next->title, "焦点访谈");
  // Two channels share the id "C": one channel with both names.
  const std::vector<TGuideChannel> channels = store.Channels();
  // Two channel elements with the id "C" merge into one channel whose names list holds both
  // display names.
  const auto c = std::find_if(channels.begin(), channels.end(),
                              [](const TGuideChannel& g) { return g.id == "C"; });
  ASSERT_NE(c, channels.end());
  EXPECT_EQ(c->names, (std::vector<std::string>{"C", "Channel[V]"}));
}

}  // namespace
}  // namespace qelvu
