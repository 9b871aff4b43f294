// Live-source configurations (TVBox-style JSON): the reader, how a source's content is told to
// be one, and a configuration read as a source through loopback HTTP, each list it names read
// with the configuration's defaults.
#include "channels/tvbox_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_list.h"
#include "channels/channel_sources.h"
#include "channels/directory_client.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "channels/txt_list.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// Comments of both kinds (one in a string that is no comment), trailing commas, the media the
// program ignores, an entry without an address, a relative one, one named twice, a file on a
// web configuration, an old-form group whose address is url-safe base64, numbers where text
// belongs.
constexpr char kConfig[] = R"(// 我的配置
{
  "spider": "http://x.test/spider.jar", /* the rest is other media */
  "sites": [{"key": "a", "api": "csp_A", "ext": "http://x.test//y"},],
  "lives": [
    {"name": "直播 // 一", "type": 0, "url": "http://a.test/live.txt",
     "epg": "http://e.test/epg?ch={name}&date={date}", "logo": "https://l.test/{name}.png",
     "ua": "okhttp/3.15", "header": {"Referer": "http://r.test/", "X-Other": "x"},},
    {"name": "no address", "type": 0},
    {"name": "相对", "url": "../lists/tv.m3u", "referer": "http://r2.test/", "epg": 5},
    {"name": "again", "url": "http://a.test/live.txt"},
    {"name": "file", "url": "file:///etc/passwd"},
    {"group": "redirect", "channels": [{"name": "旧", "urls":
      ["proxy://do=live&type=txt&ext=aHR0cDovL28udGVzdC9vbGQ_YT0xJmI9fn5-"]}]},
  ],
})";

TEST(TvboxConfigTest, ReadsTheListsItNames) {
  // The base is the configuration's own address, against which relative list addresses are
  // resolved.
  const std::vector<TConfigEntry> entries =
      ReadTvboxConfig(kConfig, "http://c.test/cfg/tvbox.json");
  ASSERT_EQ(entries.size(), 3u);
  // The ua field arrives as a User-Agent pair placed after the entry's Referer, and the X-Other
  // header does not appear among the expected pairs.
  EXPECT_EQ(entries[0],
            (TConfigEntry{"直播 // 一",
                          "http://a.test/live.txt",
                          "http://e.test/epg?ch={name}&date={date}",
                          "https://l.test/{name}.png",
                          {{"Referer", "http://r.test/"}, {"User-Agent", "okhttp/3.15"}}}));
  EXPECT_EQ(entries[1],
            (TConfigEntry{
                "相对", "http://c.test/lists/tv.m3u", "", "", {{"Referer", "http://r2.test/"}}}));
  // The old-form group gives its channel's name and the address carried in its proxy ext
  // parameter, with no guide, logo or headers.
  EXPECT_EQ(entries[2], (TConfigEntry{"旧", "http://o.test/old?a=1&b=~~~", "", "", {}}));
}

TEST(TvboxConfigTest, WhatTheReaderTakesAndRefuses) {
  // A hundred and fifty root-relative entries, each followed by a comma so the last one is also
  // trailing, built to pass the reader's cap on lists.
  const std::string many = [] {
    std::string text = "{\"lives\": [";
    for (int i = 0; i < 150; ++i) text += "{\"url\": \"/l" + std::to_string(i) + "\"},";
    return text + "]}";
  }();
  // Each case pairs a text with the base its relative addresses resolve against and the locations
  // expected back, in order.
  struct Case {
    const char* name;
    std::string base;
    std::string text;
    Lines locations;  // {"!"} for a text that is no configuration
  } cases[] = {
      {"a file's configuration names files beside it and web lists",
       FileUrl("/srv/tv/cfg.json"),
       R"({"lives": [{"url": "lists/a.txt"}, {"url": "/srv/b%20c.m3u"}, {"url": "https://w/x"}]})",
       {"/srv/tv/lists/a.txt", "/srv/b c.m3u", "https://w/x"}},
      {"other schemes are no lists",
       "http://c.test/",
       R"({"lives": [{"url": "rtmp://s/x"}, {"url": "proxy://do=live"}, {"url": ""}]})",
       {}},
      {"a byte-order mark and an empty lives", "http://c.test/", "\xEF\xBB\xBF{\"lives\": []}", {}},
      {"at most a hundred lists", "http://c.test/", many,
       [] {
         Lines urls;
         for (int i = 0; i < 100; ++i) urls.push_back("http://c.test/l" + std::to_string(i));
         return urls;
       }()},
      {"a JSON object without lives",
       "http://c.test/",
       R"({"sites": [], "url": "http://x"})",
       {"!"}},
      {"lives that is no array", "http://c.test/", R"({"lives": {"url": "http://x"}})", {"!"}},
      {"broken JSON", "http://c.test/", R"({"lives": [{"url": "http://x"})", {"!"}},
      {"a TXT list", "http://c.test/", "央视,#genre#\nCCTV-1,http://s/1\n", {"!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // IsTvboxConfig must agree with the reader: true for every text the reader accepts, including
    // ones from which no list survives, and false for every text it refuses.
    EXPECT_EQ(IsTvboxConfig(c.text), c.locations != Lines{"!"});
    // A refused text throws ENotConfig rather than giving an empty result, which keeps the empty
    // expectations apart from {"!"}.
    try {
      Lines locations;
      for (const TConfigEntry& entry : ReadTvboxConfig(c.text, c.base)) {
        locations.push_back(entry.location);
      }
      EXPECT_EQ(locations, c.locations);
    } catch (const ENotConfig&) {
      EXPECT_EQ(c.locations, Lines{"!"});
    }
  }
}

// Traced from the cases: a trailing comma becomes one space, a block comment one space, a line
// comment nothing up to its line end, and an unterminated comment runs to the end of the text,
// while the same sequences inside strings, even after an escaped quote, stay as they are.
TEST(TvboxConfigTest, CommentsAndTrailingCommasGoStringsStay) {
  const struct {
    const char* text;
    const char* stripped;
  } cases[] = {
      {R"({"a": "http://x//y", "b": "/* no */"})", R"({"a": "http://x//y", "b": "/* no */"})"},
      {"{\"a\": 1, // note\n}", "{\"a\": 1  \n}"},
      {"[1, 2, /* c */ ]", "[1, 2    ]"},
      {R"(["a\"//b", 3,])", R"(["a\"//b", 3 ])"},
      {"[1, 2] // unterminated /*", "[1, 2] "},
      {"[1 /* unterminated", "[1  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StripJsonComments(c.text), c.stripped);
  }
}

// Being a configuration is judged from the text alone: leading comments, a byte-order mark and
// trailing commas are allowed before the lives object, JSON without a lives member falls to the
// other kinds' rules, and a leading #EXTM3U decides M3U even when JSON follows it.
TEST(TvboxConfigTest, AConfigurationIsKnownByItsContent) {
  const struct {
    const char* text;
    TChannelTextKind kind;
  } cases[] = {
      {kConfig, TChannelTextKind::Config},
      {"\xEF\xBB\xBF  /* 配置 */ {\"lives\": [],}", TChannelTextKind::Config},
      {"{\"sites\": [{\"name\": \"x\", \"url\": \"http://x.test/\"}]}", TChannelTextKind::Txt},
      {"{\"a\": \"lives\"}", TChannelTextKind::Other},
      {"#EXTM3U\n{\"lives\": []}", TChannelTextKind::M3u},
      {"央视,#genre#\nCCTV-1,http://s/1\n", TChannelTextKind::Txt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SniffChannelText(c.text), c.kind);
  }
}

// Every {name} is replaced by the channel name percent-encoded as UTF-8, the space as %20, and a
// template without {name} comes back unchanged.
TEST(TvboxConfigTest, LogoTemplates) {
  EXPECT_EQ(LogoAddress("https://l.test/{name}.png?n={name}", "CCTV-1 综合"),
            "https://l.test/CCTV-1%20%E7%BB%BC%E5%90%88.png?n=CCTV-1%20%E7%BB%BC%E5%90%88");
  EXPECT_EQ(LogoAddress("https://l.test/logo.png", "x"), "https://l.test/logo.png");
}

// An entry's defaults change a channel's options and logo, never how it is handed on: a line
// without a name of its own stays an unlabelled channel.
TEST(TvboxConfigTest, DefaultsKeepALinesLabelAndItsOwnOptions) {
  // Records each channel as name, user agent, logo and, for a labelled one, the label after " $",
  // so the test sees which call the defaults sink made.
  class TRecording final : public TPlaylistSink {
   public:
    void AddCategory(std::string_view) override {}
    void AddChannel(size_t, std::string_view name, std::string, const TRequestOptions& options,
                    const TChannelTags& tags) override {
      lines.push_back(std::string(name) + " " + options.user_agent + " " + tags.tvg_logo);
    }
    void AddLabelledChannel(size_t, std::string_view name, std::string,
                            const TRequestOptions& options, const TChannelTags& tags,
                            std::string_view label) override {
      lines.push_back(std::string(name) + " " + options.user_agent + " " + tags.tvg_logo + " $" +
                      std::string(label));
    }
    Lines lines;
  } recording;
  // An entry with no name, no guide, a logo template and one User-Agent header, standing for what
  // a configuration sets on every line of its list.
  const TConfigEntry entry{"", "http://a/l.txt", "", "http://l/{name}", {{"User-Agent", "box"}}};
  TConfigEntrySink defaults(entry, recording);
  // A has no options and so takes the entry's User-Agent box; B's own User-Agent=own wins over it,
  // and B still comes through AddLabelledChannel carrying 电信.
  ReadChannelText("A,http://s/1\nB,http://s/2$电信|User-Agent=own\n", "http://a/l.txt", defaults);
  EXPECT_EQ(recording.lines, (Lines{"A box http://l/A", "B own http://l/B $电信"}));
}

// One scripted connection: read a request, answer with the body and its exact Content-Length, then
// close.
test::TServerScript Answer(const std::string& body) {
  return test::TServerScript()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body)
      .Close();
}

// A 404 with an empty body, standing for a list that is not there.
test::TServerScript NotFound() {
  return test::TServerScript()
      .ReadRequest()
      .Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
      .Close();
}

// A channel as a line: category, name, address, and what its options say beyond its source.
Lines Dump(const TChannelList& list) {
  // Names are compared as UTF-8 after GbkToUtf8; options the channel lacks print as empty fields,
  // so a channel with none ends in "|||".
  Lines lines;
  for (const TListCategory& category : list) {
    for (const TListChannel& channel : category.channels) {
      const TChannelOptions options = DecodeChannelOptions(channel.options);
      lines.push_back(GbkToUtf8(category.name) + "|" + GbkToUtf8(channel.name) + "|" +
                      channel.target + "|" + options.request.user_agent + "|" +
                      options.request.referer + "|" + options.tags.tvg_logo);
    }
  }
  return lines;
}

// A configuration on the web naming a TXT list, an M3U list and one that is not there: each
// read as a source of its own, with the configuration's defaults where a line has none.
TEST(TvboxConfigTest, ReadAsASourceEachListOnItsOwn) {
  test::TLoopbackServer server;
  const std::string config = R"({"lives": [
    {"name": "TXT", "url": "/live.txt", "epg": "http://e.test/?ch={name}", "ua": "box/1",
     "referer": "http://r.test/", "logo": "http://l.test/{name}.png"},
    {"name": "M3U", "url": "/tv.m3u", "header": {"User-Agent": "box/2"}},
    {"name": "gone", "url": "/gone.txt"},
  ]})";
  // The answers are queued as the test expects the reads: the configuration first, then the lists
  // in the order it names them.
  server.AddConnection(Answer(config));
  server.AddConnection(
      Answer("央视,#genre#\nCCTV-1,http://s/1\nCCTV-2,http://s/2|User-Agent=own\n"));
  server.AddConnection(
      Answer("#EXTM3U url-tvg=\"http://g.test/e.xml\"\n"
             "#EXTINF:-1 group-title=\"央视\" tvg-logo=\"http://own/5.png\",CCTV-5\n"
             "http://s/5\n"));
  server.AddConnection(NotFound());
  const TChannelSource source = TChannelSource::Playlist(server.Url("/tvbox.json"));
  THttpPageSource pages;
  // The reader is expected to detect the configuration from the first answer's content and then
  // fetch each list it names.
  const std::vector<TSourcePart> parts = ReadSourceParts(source, "http://dir.test/", pages);

  // Three parts, one per named list; the 404 becomes a failed part instead of failing the whole
  // source.
  ASSERT_EQ(parts.size(), 3u);
  // A part's key is the source's location, "#", then the list's resolved address, which keeps two
  // lists of one configuration apart.
  EXPECT_EQ(parts[0].key, source.location + "#" + server.Url("/live.txt"));
  EXPECT_EQ(parts[0].name, "TXT");
  // The epg template is kept as written, {name} unfilled.
  EXPECT_EQ(parts[0].guides, Lines{"http://e.test/?ch={name}"});
  // Both lines get the referer and the logo template filled with their own names; CCTV-1 takes ua
  // box/1, while CCTV-2's own User-Agent=own wins over it.
  EXPECT_EQ(Dump(parts[0].list),
            (Lines{"央视|CCTV-1|http://s/1|box/1|http://r.test/|http://l.test/CCTV-1.png",
                   "央视|CCTV-2|http://s/2|own|http://r.test/|http://l.test/CCTV-2.png"}));
  // The M3U header's url-tvg becomes the part's guide; this entry names no epg of its own.
  EXPECT_EQ(parts[1].guides, Lines{"http://g.test/e.xml"});
  // The header map's User-Agent box/2 is applied, and the channel's own tvg-logo stands because
  // the entry sets no logo.
  EXPECT_EQ(Dump(parts[1].list), Lines{"央视|CCTV-5|http://s/5|box/2||http://own/5.png"});
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(parts[i].failure, "");
    // Each channel carries its part's key as its source, and that key is recognised as belonging
    // to the whole source's key.
    EXPECT_EQ(DecodeChannelOptions(parts[i].list[0].channels[0].options).source, parts[i].key);
    EXPECT_TRUE(IsOfSource(parts[i].key, source.Key()));
  }
  EXPECT_EQ(parts[2].location, server.Url("/gone.txt"));
  EXPECT_TRUE(parts[2].list.empty());
  // The failure message names the address that failed.
  EXPECT_NE(parts[2].failure.find(server.Url("/gone.txt")), std::string::npos) << parts[2].failure;

  // The program's one list of the source: the two lists' 央视 gathered as two playlists' are.
  server.AddConnection(Answer(config));
  server.AddConnection(Answer("央视,#genre#\nCCTV-1,http://s/1\n"));
  server.AddConnection(Answer("#EXTINF:-1 group-title=\"央视\",CCTV-5\nhttp://s/5\n"));
  server.AddConnection(NotFound());
  const TChannelList joined = ReadChannelSource(source, "http://dir.test/", pages);
  // Both lists name the category 央视, so they merge into one category holding CCTV-1 and CCTV-5, as
  // two separate playlists' categories would.
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].channels.size(), 2u);
}

// A configuration from a file names lists beside it; one whose lists all fail fails whole.
TEST(TvboxConfigTest, AFilesConfigurationAndOneWithNothingToRead) {
  test::TTempFolder folder;
  fs::create_directories(folder / "lists");
  std::ofstream(folder / "lists" / "a.txt") << "CCTV-1,http://s/1\n";
  std::ofstream(folder / "cfg.json")
      << R"({"lives": [{"name": "A", "url": "lists/a.txt"}, {"url": "lists/none.txt"}]})";
  std::ofstream(folder / "dead.json") << R"({"lives": [{"url": "lists/none.txt"}]})";
  std::ofstream(folder / "empty.json") << R"({"lives": [{"name": "no url"}]})";
  THttpPageSource pages;
  // An empty directory base; the lists resolve against the configuration file's own folder.
  const std::vector<TSourcePart> parts =
      ReadSourceParts(TChannelSource::Playlist((folder / "cfg.json").string()), "", pages);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].location, (folder / "lists" / "a.txt").string());
  // The list has no heading, so its channel goes under 未分类, and with no defaults in the entry all
  // option fields are empty.
  EXPECT_EQ(Dump(parts[0].list), Lines{"未分类|CCTV-1|http://s/1|||"});
  EXPECT_NE(parts[1].failure.find("none.txt"), std::string::npos) << parts[1].failure;
  // dead.json's only list fails to read and empty.json names no address at all; with nothing read,
  // either one throws ESourceFailed.
  for (const char* name : {"dead.json", "empty.json"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ReadSourceParts(TChannelSource::Playlist((folder / name).string()), "", pages),
                 ESourceFailed);
  }
}

}  // namespace
}  // namespace qelvu
