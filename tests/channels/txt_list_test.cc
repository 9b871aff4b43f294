// The TXT live-source list reader and the telling of a source's text by its content.
#include "channels/txt_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/gbk.h"

namespace qelvu {
namespace {

using Lines = std::vector<std::string>;

// One line per channel address in the order read: "category|name|url", the url followed by
// "$label" for a labelled line, then "|user agent|referer" when it has request options and
// "|origin|cookie" when it has either of those, then " [code]" when its heading locks it.
class TRendered final : public TPlaylistSink {
 public:
  // keep false builds no lines, which spares the size-bound checks from rendering thousands of
  // channels while the tag check still runs.
  explicit TRendered(bool keep = true) : keep_(keep) {}
  void AddCategory(std::string_view name) override { categories_.emplace_back(name); }
  void AddChannel(size_t category, std::string_view name, std::string url,
                  const TRequestOptions& options, const TChannelTags& tags) override {
    // list_pin is the only tag a TXT list may set; any other tag set fails the test.
    TChannelTags others = tags;
    others.list_pin.clear();
    EXPECT_TRUE(others.empty());
    if (!keep_) return;
    std::string line = categories_.at(category) + "|" + std::string(name) + "|" + url;
    if (options != TRequestOptions()) line += "|" + options.user_agent + "|" + options.referer;
    if (!options.origin.empty() || !options.cookie.empty()) {
      line += "|" + options.origin + "|" + options.cookie;
    }
    // The lock code is shown apart from the category name, which the reader gives without its
    // "_digits" ending.
    if (!tags.list_pin.empty()) line += " [" + tags.list_pin + "]";
    lines.push_back(std::move(line));
  }
  void AddLabelledChannel(size_t category, std::string_view name, std::string url,
                          const TRequestOptions& options, const TChannelTags& tags,
                          std::string_view label) override {
    EXPECT_FALSE(label.empty());
    // The label joins the address after "$", the form the expected lines use; an empty label would
    // mean a plain AddChannel was due instead.
    AddChannel(category, name, std::move(url) + "$" + std::string(label), options, tags);
  }
  // A TXT list has no way to name a guide, so any call to this fails the test.
  void AddGuide(std::string url) override { ADD_FAILURE() << "guide " << url; }

  Lines lines;

 private:
  const bool keep_;
  std::vector<std::string> categories_;
};

TEST(TxtListTest, Rules) {
  const std::string long_address = "http://s/" + std::string(kMaxChannelUrl, 'a');
  const struct {
    const char* name;
    std::string text;
    Lines channels;
    // Addresses refused for length or a control byte; control bytes in header values and origin=
    // lines are dropped instead, which is why C and D in the last case still count as kept and
    // only two are refused.
    size_t refused = 0;
  } cases[] = {
      {"headings start categories; channels before any go uncategorised",
       "CCTV,http://s/0\n央视频道,#genre#\nCCTV-1 "
       "综合,http://a/1.m3u8\n卫视,#genre#\n湖南,http://s/h\n",
       {"未分类|CCTV|http://s/0", "央视频道|CCTV-1 综合|http://a/1.m3u8", "卫视|湖南|http://s/h"}},
      {"an empty heading is uncategorised; a category met again gathers its channels",
       "A,#genre#\n1,http://s/1\n,#genre#\n2,http://s/2\nA,#genre#\n3,http://s/3\n",
       {"A|1|http://s/1", "未分类|2|http://s/2", "A|3|http://s/3"}},
      {"an outer heading: its own channels, then its sub-categories",
       "地方,#group#\n北京,http://s/b\n广东,#genre#\n珠江,http://s/z\n,#genre#\nX,http://s/x\n"
       "其他,#group#\n新闻,#genre#\nN,http://s/n\n,#group#\nU,http://s/u\n",
       {"地方|北京|http://s/b", "地方 · 广东|珠江|http://s/z", "地方|X|http://s/x",
        "其他 · 新闻|N|http://s/n", "未分类|U|http://s/u"}},
      {"full-width comma; the first comma of either kind splits",
       "频道，#genre#\n东方卫视，http://s/d?a=1,2\nA,B，http://s/ab\n",
       {"频道|东方卫视|http://s/d?a=1,2"}},
      {"addresses joined by # are lines in order; a fragment stays",
       "CCTV-2,http://c/2.m3u8#http://d/2.m3u8 # rtmp://e/2\nF,http://s/f#part\n",
       {"未分类|CCTV-2|http://c/2.m3u8", "未分类|CCTV-2|http://d/2.m3u8",
        "未分类|CCTV-2|rtmp://e/2", "未分类|F|http://s/f#part"}},
      {"every scheme; anything not absolute is skipped",
       "a,https://s/a\nb,rtsp://s/b\nc,udp://@239.0.0.1:5000\nd,rtp://239.0.0.2:5000\n"
       "e,see http://s/e\nf,relative/f.m3u8#http://s/f\n",
       {"未分类|a|https://s/a", "未分类|b|rtsp://s/b", "未分类|c|udp://@239.0.0.1:5000",
        "未分类|d|rtp://239.0.0.2:5000", "未分类|f|http://s/f"}},
      {"a label names its line, before or after the headers; the last $ starts it",
       "A,http://b/live/1.m3u8$电信#http://c/1$ 联通 \nB,http://s/b|Referer=http://r/$移动\n"
       "C,http://s/c$x$y\nD,http://s/d$\n",
       {"未分类|A|http://b/live/1.m3u8$电信", "未分类|A|http://c/1$联通",
        "未分类|B|http://s/b$移动||http://r/", "未分类|C|http://s/c$x$y", "未分类|D|http://s/d"}},
      {"headers after a bar are that address's own",
       "CCTV-2,http://c/2.m3u8#http://d/2.m3u8|User-Agent=okhttp/3.12&Referer=http://d/"
       "&Range=1\nX,http://s/x|user-agent= Agent 1 \n",
       {"未分类|CCTV-2|http://c/2.m3u8", "未分类|CCTV-2|http://d/2.m3u8|okhttp/3.12|http://d/",
        "未分类|X|http://s/x|Agent 1|"}},
      {"ua= and referer= lines set the options after them until the next heading",
       "A,http://s/a\nua=Mozilla/5.0 (Linux, Android 10)\nReferer=http://r/\nB,http://s/b\n"
       "C,http://s/c|User-Agent=Own\nG,#genre#\nD,http://s/d\n",
       {"未分类|A|http://s/a", "未分类|B|http://s/b|Mozilla/5.0 (Linux, Android 10)|http://r/",
        "未分类|C|http://s/c|Own|http://r/", "G|D|http://s/d"}},
      {"Origin and Cookie after a bar, any letter case; origin= lines stand until a heading",
       "A,http://s/a|ORIGIN=http://o/&cookie=sid=1; lang=zh$电信\norigin= http://site/ \n"
       "B,http://s/b\nC,http://s/c|Origin=http://own/\nG,#genre#\nD,http://s/d\n",
       {"未分类|A|http://s/a$电信|||http://o/|sid=1; lang=zh",
        "未分类|B|http://s/b|||http://site/|", "未分类|C|http://s/c|||http://own/|",
        "G|D|http://s/d"}},
      {"blank lines, comments and notes are skipped",
       "\n  \n# 注释,http://s/x\n// 说明,http://s/y\n温馨提示,请勿传播\n单独一行\n"
       "http://s/bare\nA,http://s/a\n",
       {"未分类|A|http://s/a"}},
      {"byte-order mark, CR LF, blanks around fields, no final line end",
       "\xEF\xBB\xBF央视,#genre#\r\n  CCTV-1 , http://s/1 \r\n\r\nCCTV-2,http://s/2",
       {"央视|CCTV-1|http://s/1", "央视|CCTV-2|http://s/2"}},
      {"a heading ending in '_' and three to eight digits locks with them, shown without them",
       "成人_1234,#genre#\nA,http://s/a\n体育_2,#genre#\nB,http://s/b\n地方_888,#group#\n"
       "C,http://s/c\n广东,#genre#\nD,http://s/d\n上海_4321,#genre#\nE,http://s/e\n"
       "_123456789,#genre#\nF,http://s/f\n",
       {"成人|A|http://s/a [1234]", "体育_2|B|http://s/b", "地方|C|http://s/c [888]",
        "地方 · 广东|D|http://s/d [888]", "地方 · 上海|E|http://s/e [4321]",
        "地方 · _123456789|F|http://s/f [888]"}},
      {"CR line ends", "A,#genre#\rB,http://s/b\r", {"A|B|http://s/b"}},
      {"GB18030 text",
       Utf8ToGbk("央视,#genre#\n中文,http://s/中\n"),
       {"央视|中文|http://s/%E4%B8%AD"}},
      {"raw non-ASCII in an address is sent percent-encoded",
       "翡翠,http://host/tv/[Pd]无线翡翠\n",
       {"未分类|翡翠|http://host/tv/[Pd]%E6%97%A0%E7%BA%BF%E7%BF%A1%E7%BF%A0"}},
      {"no name: the address names the channel; bars and tabs in names",
       ",http://s/1\nA|B\tC,http://s/2\n",
       {"未分类|http://s/1|http://s/1", "未分类|A｜B C|http://s/2"}},
      {"an address too long or with a control byte is refused, its neighbours kept",
       "A," + long_address +
           "#http://s/ok\nB,http://s/\x01x\nC,http://s/c|User-Agent=a\x02z"
           "&Cookie=k=\x1bv\x7f\norigin=http://\x01o/\nD,http://s/d\n",
       {"未分类|A|http://s/ok", "未分类|C|http://s/c|az|||k=v", "未分类|D|http://s/d|||http://o/|"},
       2},
  };
  // Also traced from the lock case: nine digits after '_' do not lock, and a sub-category without
  // its own code keeps its outer heading's lock, so F shows [888].
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRendered sink;
    // The summary counts refused addresses; channels themselves are checked through the sink.
    const TPlaylistSummary summary = ReadTxtList(c.text, sink);
    EXPECT_EQ(sink.lines, c.channels);
    EXPECT_EQ(summary.refused, c.refused);
  }

  // The bounds of a playlist: one address over them refuses the whole list.
  std::string crowded = "A,#genre#\n";
  // kMaxPlaylistChannels / 2 lines with two addresses each make exactly kMaxPlaylistChannels
  // addresses, which must still be read.
  for (size_t i = 0; i < kMaxPlaylistChannels / 2; ++i) crowded += "a,http://s/1#http://s/2\n";
  TRendered sink(false);
  EXPECT_NO_THROW(ReadTxtList(crowded, sink));
  // One more address goes over the bound, and the whole list throws instead of being cut short.
  crowded += "b,http://s/3\n";
  EXPECT_THROW(ReadTxtList(crowded, sink), EPlaylistTooLarge);
  std::string wordy;
  const std::string name(1000, 'n');
  // The comma and the line end are not kept.
  while (wordy.size() <= kMaxPlaylistText + (size_t{1} << 20)) wordy += name + ",http://s/1\n";
  EXPECT_THROW(ReadTxtList(wordy, sink), EPlaylistTooLarge);
}

TEST(TxtListTest, WhatASourceIsComesFromItsContent) {
  using enum TChannelTextKind;
  const struct {
    const char* name;
    std::string text;
    TChannelTextKind kind;
  } cases[] = {
      {"M3U header", "#EXTM3U\nA,http://s/a\n", M3u},
      {"M3U header after a byte-order mark", "\xEF\xBB\xBF#EXTM3U x-tvg-url=\"\"\n", M3u},
      {"a genre heading", "\xEF\xBB\xBF\r\n央视频道,#genre#\r\n", Txt},
      {"a group heading", "地方,#GROUP#\n", Txt},
      {"a channel line after comments and notes",
       "# list\n// updated\n温馨提示,仅供学习\nCCTV-1，http://s/1\n", Txt},
      {"GB18030", Utf8ToGbk("央视,#genre#\n"), Txt},
      {"M3U entries without a header", "#EXTINF:-1,A\nhttp://s/a\n", Other},
      {"bare addresses, one with a comma", "http://s/a,b\n", Other},
      {"an HTML page", "<!DOCTYPE html>\n<meta content=\"a, http://s/\">\n", Other},
      {"plain notes", "hello\nworld, again\n", Other},
      {"nothing", "", Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SniffChannelText(c.text), c.kind);
  }
  // What the sniffing tells decides the reader.
  TRendered txt;
  ReadChannelText("A,#genre#\nB,b/1.m3u8#http://s/1\n", "http://h/list", txt);
  EXPECT_EQ(txt.lines, Lines{"A|B|http://s/1"});
  TRendered m3u;
  ReadChannelText("#EXTINF:-1,B\nb/1.m3u8\n", "http://h/list", m3u);
  EXPECT_EQ(m3u.lines, Lines{"未分类|B|http://h/b/1.m3u8"});
}

}  // namespace
}  // namespace qelvu
