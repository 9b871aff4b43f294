/*
 * Tests the playlist reader through its two entry points. ParsePlaylist returns categories of
 * entries and can also collect the header's guide addresses. ReadPlaylist pushes each category and
 * channel into a TPlaylistSink and returns a summary that counts refused addresses. Render and
 * TMeasuringSink flatten results into "category|name|url" lines with RenderOptions appended, so
 * each case table compares whole lines in display order. Further tests cover reference resolution
 * against a base, UTF-8 repair, file URLs, a 100000-entry list, the limits that throw
 * EPlaylistTooLarge, and the removal of control bytes from names, addresses and options.
 */
#include "channels/playlist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "channels/channel_list.h"

namespace qelvu {
namespace {

using Lines = std::vector<std::string>;

// What a rendered line shows of a channel's request options: "|user agent|referer" when it has
// any, then "|origin|cookie" when it has either of those.
std::string RenderOptions(const TRequestOptions& options) {
  // An all-default options value renders as nothing, so a plain channel stays at three fields. Any
  // set field, even the cookie alone, brings both the agent and referer fields, possibly empty: a
  // cookie of "c" alone renders as "||||c".
  if (options == TRequestOptions()) return {};
  std::string text = "|" + options.user_agent + "|" + options.referer;
  // Origin and cookie are appended together, and only when either is set. The number of fields in
  // a line therefore shows which options the reader filled.
  if (!options.origin.empty() || !options.cookie.empty()) {
    text += "|" + options.origin + "|" + options.cookie;
  }
  return text;
}

// One line per channel in display order: "category|name|url" and its RenderOptions.
Lines Render(const std::vector<TPlaylistCategory>& categories) {
  Lines lines;
  for (const TPlaylistCategory& category : categories) {
    for (const TPlaylistEntry& channel : category.channels) {
      // Each entry must carry its category's name as well as sit in that category. A mismatch
      // fails the test, but the line is still rendered so the table comparison also runs.
      EXPECT_EQ(channel.category, category.name);
      lines.push_back(category.name + "|" + channel.name + "|" + channel.url +
                      RenderOptions(channel.options));
    }
  }
  return lines;
}

constexpr char kBase[] = "http://host/lists/tv.m3u";
// U+FFFD, the replacement character, encoded as UTF-8. It is repeated to build expected repaired
// text.
constexpr char kFffd[] = "\xEF\xBF\xBD";

// Each case parses one text against its base and compares every rendered channel in order. 未分类 is
// the default category for entries with neither group-title nor EXTGRP.
TEST(PlaylistTest, Rules) {
  const std::string u = kFffd;
  const struct {
    const char* name;
    std::string text;
    Lines channels;
    // Defaulted, so only the file-base case has to give a base of its own.
    std::string base = kBase;
  } cases[] = {
      {"header, attributes and title",
       "#EXTM3U x-tvg-url=\"http://epg/\"\n#EXTINF:-1 tvg-id=\"a\" group-title=\"News\",One\n"
       "http://s/1\n",
       {"News|One|http://s/1"}},
      {"CR LF line ends",
       "#EXTM3U\r\n#EXTINF:-1 group-title=\"A\",One\r\nhttp://s/1\r\n#EXTINF:-1,Two\r\nhttp://s/2",
       {"A|One|http://s/1", "未分类|Two|http://s/2"}},
      {"CR line ends",
       "#EXTINF:-1 group-title=\"A\",One\rhttp://s/1\r#EXTINF:-1,Two\rhttp://s/2\r",
       {"A|One|http://s/1", "未分类|Two|http://s/2"}},
      {"byte-order mark and no header",
       "\xEF\xBB\xBF#EXTINF:-1,One\nhttp://s/1\n",
       {"未分类|One|http://s/1"}},
      {"blanks around lines and empty lines",
       "\n  \t#EXTINF:-1 group-title=\"A\" ,  Spaced title \t\n\n   \n\t http://s/1  \n\n",
       {"A|Spaced title|http://s/1"}},
      {"commas inside quoted values",
       "#EXTINF:-1 tvg-logo=\"http://l/a,b.png\" group-title=\"News, World\",Title, with, commas\n"
       "http://s/1\n",
       {"News, World|Title, with, commas|http://s/1"}},
      {"unquoted attributes, the comma ends the last",
       "#EXTINF:-1 tvg-name=Alt group-title=Sport,\nhttp://s/1\n"
       "#EXTINF:0 group-title=Film,Movie\nhttp://s/2\n",
       {"Sport|Alt|http://s/1", "Film|Movie|http://s/2"}},
      {"an unclosed quote leaves no title",
       "#EXTINF:-1 group-title=\"G\" tvg-name=\"Alt, no end,T\nhttp://s/1\n",
       {"G|Alt, no end,T|http://s/1"}},
      {"EXTGRP for the next entry only; group-title wins",
       "#EXTGRP:Music\n#EXTINF:-1,A\nhttp://s/a\n#EXTINF:-1,B\nhttp://s/b\n"
       "#EXTGRP: Kept \n#EXTINF:-1 group-title=\"Own\",C\nhttp://s/c\n#EXTGRP:Bare\nhttp://s/d\n",
       {"Music|A|http://s/a", "未分类|B|http://s/b", "Own|C|http://s/c",
        "Bare|http://s/d|http://s/d"}},
      {"EXTVLCOPT for the next entry only",
       "#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=Agent/1.0 "
       "(X)\n#EXTVLCOPT:http-referrer=http://r/\n"
       "#EXTVLCOPT:network-caching=1000\nhttp://s/a\n#EXTINF:-1,B\nhttp://s/b\n",
       {"未分类|A|http://s/a|Agent/1.0 (X)|http://r/", "未分类|B|http://s/b"}},
      {"request options after a bar, over EXTVLCOPT",
       "#EXTVLCOPT:http-user-agent=Old\n#EXTVLCOPT:http-referrer=http://old/\n#EXTINF:-1,A\n"
       "http://s/a?x=1|User-Agent=Agent 2&X-Forwarded-For=1.2.3.4&referer=http://r/p?q\n"
       "#EXTINF:-1,B\nrel/b.m3u8 |Cookie=c\n",
       {"未分类|A|http://s/a?x=1|Agent 2|http://r/p?q",
        "未分类|B|http://host/lists/rel/b.m3u8||||c"}},
      {"Origin and Cookie after a bar, any letter case; VLC names no origin option",
       "#EXTVLCOPT:http-origin=http://vlc/\n#EXTINF:-1,A\n"
       "http://s/a|ORIGIN= http://site/ &cookie=sid=1; lang=zh&Referer=http://site/p\n",
       {"未分类|A|http://s/a||http://site/p|http://site/|sid=1; lang=zh"}},
      {"relative URLs against an http base",
       "a.m3u8\n../up/b.m3u8\n/root/c\n//other/d\n?only=query\n./e/./f/../g\n",
       {"未分类|http://host/lists/a.m3u8|http://host/lists/a.m3u8",
        "未分类|http://host/up/b.m3u8|http://host/up/b.m3u8",
        "未分类|http://host/root/c|http://host/root/c", "未分类|http://other/d|http://other/d",
        "未分类|http://host/lists/tv.m3u?only=query|http://host/lists/tv.m3u?only=query",
        "未分类|http://host/lists/e/g|http://host/lists/e/g"}},
      {"relative URLs against a file base",
       "#EXTINF:-1,Local\nsub/x.ts\n#EXTINF:-1,Up\n../../y.ts\n",
       {"未分类|Local|file:///home/u/sub/x.ts", "未分类|Up|file:///y.ts"},
       "file:///home/u/list.m3u"},
      {"a placeholder line is a relative URL as written",
       "#EXTINF:-1 group-title=\"Off\",Gone\n[NO PUBLIC STREAM]\n",
       {"Off|Gone|http://host/lists/[NO PUBLIC STREAM]"}},
      {"a URL without EXTINF", "#EXTM3U\nhttp://s/bare\n", {"未分类|http://s/bare|http://s/bare"}},
      {"name: title, then tvg-name, then URL",
       "#EXTINF:-1 tvg-name=\"Alt\",Title\nhttp://s/1\n#EXTINF:-1 tvg-name=\"Alt\",  \nhttp://s/2\n"
       "#EXTINF:-1 tvg-name=\"\",\nhttp://s/3\n#EXTINF:-1\nhttp://s/4\n",
       {"未分类|Title|http://s/1", "未分类|Alt|http://s/2", "未分类|http://s/3|http://s/3",
        "未分类|http://s/4|http://s/4"}},
      {"category: group-title, then EXTGRP, then the default; one value is one category",
       "#EXTGRP:G\n#EXTINF:-1 group-title=\"  \",A\nhttp://s/a\n#EXTINF:-1 group-title=\"\",B\n"
       "http://s/b\n#EXTINF:-1 group-title=\"Animation;Kids\",C\nhttp://s/c\n",
       {"G|A|http://s/a", "未分类|B|http://s/b", "Animation;Kids|C|http://s/c"}},
      {"bars, tabs and line separators in names and categories",
       "#EXTINF:-1 group-title=\"A|B\tC\",N|M\tX\xE2\x80\xA8Y\nhttp://s/1\n",
       {"A｜B C|N｜M X Y|http://s/1"}},
      {"invalid UTF-8 becomes U+FFFD per maximal subpart",
       "#EXTINF:-1,a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d\xC0\xAF\xED\xA0\x80\xF4\x90\n"
       "http://s/1\n#EXTINF:-1,end\xE6\x96",
       {"未分类|a" + u + u + u + "b" + u + "c" + u + u + "d" + u + u + u + u + u + u + u +
        "|http://s/1"}},
      {"a truncated sequence at the end of the text",
       "http://s/\xE6\x96",
       {"未分类|http://s/" + u + "|http://s/" + u}},
      {"duplicates kept, categories in order of first appearance",
       "#EXTINF:-1 group-title=\"B\",1\nhttp://s/1\n#EXTINF:-1 group-title=\"A\",2\nhttp://s/2\n"
       "#EXTINF:-1 group-title=\"B\",1\nhttp://s/1\nhttp://s/3\n#EXTINF:-1 group-title=\"A\",4\n"
       "http://s/4\n",
       {"B|1|http://s/1", "B|1|http://s/1", "A|2|http://s/2", "A|4|http://s/4",
        "未分类|http://s/3|http://s/3"}},
      {"an EXTINF without URL gives way to the next; other # lines are comments",
       "#EXTINF:-1 group-title=\"Lost\",Lost\n# a comment\n#EXT-X-VERSION:3\n#EXTINF:-1,Kept\n"
       "http://s/1\n#EXTINF:-1,Trailing\n",
       {"未分类|Kept|http://s/1"}},
      {"nothing but comments", "#EXTM3U\n\n# nothing\n", {}},
  };
  // SCOPED_TRACE puts the case name in any failure message, since all cases share one EXPECT.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(ParsePlaylist(c.text, c.base)), c.channels);
  }
}

// What the guide and catch-up need: each channel's tags, the header's standing in for what a
// channel leaves out, and the header's guide addresses.
TEST(PlaylistTest, TagsAndGuides) {
  // Pads the given values with empty strings to eight. As the first case shows, they fill id,
  // name, logo, catchup, catchup source, days, correction and shift in that order, so a case lists
  // only the leading tags it sets.
  const auto tags = [](std::vector<std::string> v) {
    v.resize(8);
    return TChannelTags{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  };
  const struct {
    const char* name;
    std::string text;
    std::vector<TChannelTags> channels;
    Lines guides;
  } cases[] = {
      {"a channel's own tags, its logo resolved like its address",
       "#EXTM3U\n#EXTINF:-1 tvg-id=\"CCTV1\" tvg-name=\" CCTV1 \" tvg-logo=\"../logo/1.png\" "
       "catchup=\"default\" catchup-source=\"http://s/1?b=${(b)yyyyMMddHHmmss}\" "
       "catchup-days=\"7\" catchup-correction=\"-1.5\" tvg-shift=\"8\",CCTV-1\nhttp://s/1\n",
       {tags({"CCTV1", "CCTV1", "http://host/logo/1.png", "default",
              "http://s/1?b=${(b)yyyyMMddHHmmss}", "7", "-1.5", "8"})},
       {}},
      {"the header's defaults, a channel's own winning; catchup-type is catchup",
       "#EXTM3U x-tvg-url=\"http://e/a.xml\" catchup=\"append\" catchup-source=\"?ps=${start}\" "
       "tvg-shift=-2\n#EXTINF:-1,A\nhttp://s/a\n#EXTINF:-1 catchup-type=\"flussonic\" "
       "tvg-shift=\"0.5\",B\nhttp://s/b\n",
       {tags({"", "", "", "append", "?ps=${start}", "", "", "-2"}),
        tags({"", "", "", "flussonic", "?ps=${start}", "", "", "0.5"})},
       {"http://e/a.xml"}},
      {"timeshift and tvg-rec switch shift on and give the days; zero switches nothing",
       "#EXTINF:-1 timeshift=\"3\",A\nhttp://s/a\n#EXTINF:-1 tvg-rec=\"2\" catchup-days=\"5\",B\n"
       "http://s/b\n#EXTINF:-1 tvg-rec=\"0\",C\nhttp://s/c\n#EXTINF:-1 catchup=\"xc\" "
       "timeshift=4,D\nhttp://s/d\n",
       {tags({"", "", "", "shift", "", "3"}), tags({"", "", "", "shift", "", "5"}), tags({}),
        tags({"", "", "", "xc", "", "4"})},
       {}},
      {"a channel's number is its own, never the header's",
       "#EXTM3U tvg-chno=\"9\"\n#EXTINF:-1 tvg-chno=\" 12 \",A\nhttp://s/a\n#EXTINF:-1,B\n"
       "http://s/b\n",
       {[] {
          // tvg_chno is not among the eight fields the helper fills, so this case builds its tags
          // by hand.
          TChannelTags numbered;
          numbered.tvg_chno = "12";
          return numbered;
        }(),
        tags({})},
       {}},
      {"guide lists: every spelling, split, trimmed, resolved, each address once",
       "#EXTM3U url-tvg=\" http://e/a.xml , http://e/b.xml.gz,,\" x-tvg-url=\"http://e/b.xml.gz\" "
       "tvg-url=guide.xml,http://e/c.xml\n#EXTM3U x-tvg-url=\"http://e/d.xml\"\nhttp://s/1\n",
       {tags({})},
       {"http://e/b.xml.gz", "http://e/a.xml", "http://host/lists/guide.xml", "http://e/c.xml",
        "http://e/d.xml"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> guides;
    std::vector<TChannelTags> channels;
    // Passing &guides makes the reader also collect the header's guide addresses. Channels are
    // gathered flat across categories, so their tags compare in display order.
    for (const TPlaylistCategory& category : ParsePlaylist(c.text, kBase, &guides)) {
      for (const TPlaylistEntry& channel : category.channels) channels.push_back(channel.tags);
    }
    EXPECT_EQ(channels, c.channels);
    // The last case shows that guide addresses are not kept in the order written. The x-tvg-url
    // address comes before the url-tvg ones and its repeat is dropped. The relative guide.xml
    // resolves against kBase, empty items are skipped, and a second #EXTM3U line adds its own
    // address.
    EXPECT_EQ(guides, c.guides);
  }
}

TEST(PlaylistTest, ResolveReferenceFollowsRfc3986) {
  const struct {
    const char* reference;
    const char* target;
  } cases[] = {
      // Section 5.4.1, normal examples.
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Section 5.4.2, abnormal examples (strict parser).
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
      // Text as written: nothing is encoded, and a colon after a non-scheme is a path.
      {"[NO PUBLIC STREAM]", "http://a/b/c/[NO PUBLIC STREAM]"},
      {"频道 1.m3u8", "http://a/b/c/频道 1.m3u8"},
      {"[Off air]: soon", "http://a/b/c/[Off air]: soon"},
      {"http://[2409:8087::e5]:6610/x/../i.m3u8", "http://[2409:8087::e5]:6610/i.m3u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    // The base is fixed, so each row checks only how the reference is merged and normalized.
    EXPECT_EQ(ResolveReference("http://a/b/c/d;p?q", c.reference), c.target);
  }
  // A base with an empty path merges below "/".
  EXPECT_EQ(ResolveReference("http://a", "g"), "http://a/g");
  // A file base with an empty authority resolves like any other: the reference replaces the last
  // segment, list.m3u.
  EXPECT_EQ(ResolveReference("file:///srv/list.m3u", "x.ts"), "file:///srv/x.ts");
}

// One U+FFFD replaces each maximal ill-formed subpart, so the number of replacements shows how the
// bytes were split. With C1 BF, C1 can never start a sequence, so both bytes fail alone and give
// two replacements. With E6 96 followed by E6 96 87, the truncated pair gives one replacement and
// the whole three-byte character is kept.
TEST(PlaylistTest, RepairUtf8KeepsValidTextAndReplacesEachMaximalSubpart) {
  const std::string u = kFffd;
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"中文 \xF0\x9F\x93\xBA \xF4\x8F\xBF\xBF", "中文 \xF0\x9F\x93\xBA \xF4\x8F\xBF\xBF"},
      {"\x80", u},                                   // a lone continuation byte
      {"\xC1\xBF", u + u},                           // an overlong lead is not a lead
      {"\xE0\x9F\x80", u + u + u},                   // overlong three-byte form
      {"\xED\xBF\xBF", u + u + u},                   // a surrogate
      {"\xF0\x8F\x80\x80", u + u + u + u},           // overlong four-byte form
      {"\xF4\x90\x80\x80", u + u + u + u},           // above U+10FFFF
      {"\xF5\x80", u + u},                           // never a lead
      {"\xE6\x96x", u + "x"},                        // truncated, then ASCII
      {"\xF0\x9F\x93", u},                           // truncated at the end
      {"\xE6\x96\xE6\x96\x87", u + "\xE6\x96\x87"},  // truncated, then a whole character
  };
  // Valid text, including four-byte characters up to the highest code point, must pass through
  // unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(RepairUtf8(c.bytes), c.text);
  }
}

// Only characters that would change how the address parses are percent-encoded: % as %25, ? as
// %3F, # as %23 and a tab as %09. Spaces and non-ASCII text stay as written.
TEST(PlaylistTest, FileUrlEncodesOnlyWhatChangesTheAddress) {
  EXPECT_EQ(FileUrl("/srv/tv lists/频道.m3u"), "file:///srv/tv lists/频道.m3u");
  EXPECT_EQ(FileUrl("/srv/100%/a?b#c.m3u"), "file:///srv/100%25/a%3Fb%23c.m3u");
  EXPECT_EQ(FileUrl("/srv/a\tb"), "file:///srv/a%09b");
  // A relative path is made absolute against the current working directory, so the expected URL is
  // built from it at run time.
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(FileUrl("list.m3u"), "file://" + cwd + "/list.m3u");
  // What the reader makes of it resolves back below the file's folder.
  EXPECT_EQ(ResolveReference(FileUrl("/srv/100%/a.m3u"), "b.ts"), "file:///srv/100%25/b.ts");
}

// The figure is the benchmark's business; here only that a large list comes out whole and in
// order.
TEST(PlaylistTest, LargePlaylistComesOutWhole) {
  // Entry i goes to "Group i%50", which gives exactly 50 categories in order of first appearance.
  std::string text = "#EXTM3U\n";
  constexpr int kEntries = 100000;
  for (int i = 0; i < kEntries; ++i) {
    text += "#EXTINF:-1 tvg-id=\"c" + std::to_string(i) + "\" tvg-logo=\"http://logo/" +
            std::to_string(i) + ".png\" group-title=\"Group " + std::to_string(i % 50) +
            "\",Channel " + std::to_string(i) + "\nhttp://s/" + std::to_string(i) + "/index.m3u8\n";
  }
  const std::vector<TPlaylistCategory> categories = ParsePlaylist(text, kBase);
  ASSERT_EQ(categories.size(), 50u);
  size_t channels = 0;
  for (const TPlaylistCategory& category : categories) channels += category.channels.size();
  EXPECT_EQ(channels, size_t{kEntries});
  // Group 7 holds entries 7, 57, 107 and 157, so its fourth channel is entry 157. This checks both
  // the grouping and the order of channels inside a category.
  EXPECT_EQ(categories[7].channels[3].name, "Channel 157");
}

// Keeps nothing but what a list would cost, and the lines of the first few channels.
class TMeasuringSink final : public TPlaylistSink {
 public:
  // Category names are kept only so AddChannel can render a line, because the sink receives a
  // category index rather than a name.
  void AddCategory(std::string_view name) override {
    categories_.emplace_back(name);
    bytes += name.size();
  }
  void AddChannel(size_t category, std::string_view name, std::string url,
                  const TRequestOptions& options, const TChannelTags& tags) override {
    ++channels;
    // bytes sums all the text the sink receives. The bound test compares it with kMaxPlaylistText
    // to show the reader stops before a list could exceed that limit.
    bytes += name.size() + url.size() + options.TextSize() + tags.TextSize();
    // Only the first ten channels are rendered, so huge lists cost the test little beyond their
    // counts.
    if (lines.size() >= 10) return;
    lines.push_back(categories_[category] + "|" + std::string(name) + "|" + url +
                    RenderOptions(options));
  }

  size_t channels = 0;
  size_t bytes = 0;
  Lines lines;

 private:
  std::vector<std::string> categories_;
};

// Concatenates times copies of entry, reserving the full size once up front.
std::string Repeated(const std::string& entry, size_t times) {
  std::string text;
  text.reserve(entry.size() * times);
  for (size_t i = 0; i < times; ++i) text += entry;
  return text;
}

// The base address is the server's to choose and every relative entry repeats it: what a
// playlist gives is bounded whatever its size.
TEST(PlaylistTest, WhatOnePlaylistGivesIsBounded) {
  // A base of about 4000 bytes, so every relative entry resolves to an address at least that long.
  // For example, 100000 entries of "a\n" are only 200 KB of text but would resolve to roughly 400
  // MB, far past the 64 MB limit.
  const std::string long_base = "http://host/" + std::string(4000, 'x') + "/tv.m3u";
  const std::string longest_url = "http://s/" + std::string(kMaxChannelUrl - 9, 'a');
  const struct {
    const char* name;
    std::string text;
    std::string base;
    std::string failure;  // empty: read whole
    // How many channels reached the sink. For a failing case it is checked only when nonzero,
    // because the text-limit cases fix no count.
    size_t channels;
    // Addresses skipped without stopping the read, as reported in the summary.
    size_t refused;
  } cases[] = {
      {"as many channels as allowed", Repeated("http://s/x\n", kMaxPlaylistChannels), kBase, "",
       kMaxPlaylistChannels, 0},
      {"one channel more", Repeated("http://s/x\n", kMaxPlaylistChannels + 1), kBase,
       "more than 200000 channels", kMaxPlaylistChannels, 0},
      {"200 KB of one-letter entries under a long base", Repeated("a\n", 100000), long_base,
       "more than 64 MB of channel text", 0, 0},
      {"long titles on entries under a long base",
       Repeated("#EXTINF:-1," + std::string(3000, 't') + "\nb\n", 20000), long_base,
       "more than 64 MB of channel text", 0, 0},
      {"an address as long as allowed, and one longer",
       longest_url + "\n" + longest_url + "b\n#EXTINF:-1,Next\nhttp://s/next\n", kBase, "", 2, 1},
      {"a relative address made too long by its base", "a\n" + std::string(4200, 'y') + "\n",
       long_base, "", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMeasuringSink sink;
    TPlaylistSummary summary;
    if (c.failure.empty()) {
      // A whole read must not throw, and the sink and summary counts must both match.
      EXPECT_NO_THROW(summary = ReadPlaylist(c.text, c.base, sink));
      EXPECT_EQ(sink.channels, c.channels);
      EXPECT_EQ(summary.refused, c.refused);
    } else {
      try {
        // Returning at all is a failure here; the message reports how far the read got. The catch
        // then checks that what() names the limit this case expects.
        ReadPlaylist(c.text, c.base, sink);
        ADD_FAILURE() << "read whole: " << sink.channels << " channels, " << sink.bytes << " bytes";
      } catch (const EPlaylistTooLarge& failure) {
        EXPECT_EQ(failure.what(), c.failure);
      }
      // The channel limit stops after feeding exactly the limit, so that count is checked even
      // though the read threw.
      if (c.channels > 0) {
        EXPECT_EQ(sink.channels, c.channels);
      }
    }
    // Whether the read was whole or stopped, the sink never received more text than the limit
    // allows.
    EXPECT_LE(sink.bytes, kMaxPlaylistText);
  }
}

// The cache reader stops at a NUL and the list's text forms end fields and lines at control
// characters: none reaches a name, and an address holding one is no address.
TEST(PlaylistTest, NoControlBytesAreKept) {
  using namespace std::string_literals;
  // Texts use the s literal so that embedded NULs stay in the string instead of ending it.
  const struct {
    const char* name;
    std::string text;
    Lines channels;
    size_t refused;
  } cases[] = {
      {"NUL and other control bytes leave names and categories",
       "#EXTINF:-1 group-title=\"G\x01\x1b\",A\0B\x7f\x1f C\nhttp://s/1\n"s,
       {"G|AB C|http://s/1"},
       0},
      {"an address with a NUL is skipped, the next entry kept",
       "#EXTINF:-1,Bad\nhttp://s/a\0b\n#EXTINF:-1,Good\nhttp://s/2\n"s,
       {"未分类|Good|http://s/2"},
       1},
      {"an escape, a tab or DEL inside an address",
       "http://s/\x1b[2J\nhttp://s/a\tb\nhttp://s/\x7f\nrel/\x02x\nhttp://s/3\n",
       {"未分类|http://s/3|http://s/3"},
       4},
      {"a broken name beside a broken logo keeps its own repair",
       "#EXTINF:-1 tvg-logo=\"l\xFF.png\",N\xFE" + std::string(40, 'a') + "\nhttp://s/1\n",
       {"未分类|N" + std::string(kFffd) + std::string(40, 'a') + "|http://s/1"},
       0},
      {"request options lose their control bytes",
       "#EXTVLCOPT:http-user-agent=Box\0/1\x01\n#EXTINF:-1,A\nhttp://s/a|Referer=http://r/\x1b"
       "&Origin=http://\x01o/&Cookie=k=v\x1b; x\x7f=1\n"s,
       {"未分类|A|http://s/a|Box/1|http://r/|http://o/|k=v; x=1"},
       0},
  };
  // Lines come from the sink's first ten channels, which covers every case here. refused counts
  // addresses dropped for holding a control byte, while a broken logo refuses nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMeasuringSink sink;
    const TPlaylistSummary summary = ReadPlaylist(c.text, kBase, sink);
    EXPECT_EQ(sink.lines, c.channels);
    EXPECT_EQ(summary.refused, c.refused);
  }
}

}  // namespace
}  // namespace qelvu
