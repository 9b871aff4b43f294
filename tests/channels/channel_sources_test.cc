// The user's list of sources and its settings file, and the joining of the sources' lists.
#include "channels/channel_sources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QSettings>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_list.h"
#include "channels/directory_client.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "support/fifo_watchdog.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

const TChannelSource kDirectory = TChannelSource::Directory();
const TChannelSource kWeb = TChannelSource::Playlist("HTTPS://lists.test/tv.m3u8");
const TChannelSource kFile = TChannelSource::Playlist("/lists/电视 1.m3u");

TEST(SourcesTest, AddRemoveMove) {
  EXPECT_EQ(TSources().Items(), std::vector{kDirectory});
  EXPECT_EQ(kWeb.location, "HTTPS://lists.test/tv.m3u8");  // a URL stays as typed
  EXPECT_EQ(TChannelSource::Playlist("/lists/./x/../电视 1.m3u"), kFile);
  EXPECT_EQ(TChannelSource::Playlist("rel.m3u").location,
            (fs::current_path() / "rel.m3u").string());

  TSources sources;
  EXPECT_TRUE(sources.Add(kWeb));
  EXPECT_TRUE(sources.Add(kFile));
  EXPECT_FALSE(sources.Add(kWeb));
  EXPECT_FALSE(sources.Add(kDirectory));
  EXPECT_EQ(sources.Items(), (std::vector{kDirectory, kWeb, kFile}));
  sources.Move(2, 0);
  EXPECT_EQ(sources.Items(), (std::vector{kFile, kDirectory, kWeb}));
  sources.Move(0, 2);
  EXPECT_EQ(sources.Items(), (std::vector{kDirectory, kWeb, kFile}));
  sources.Move(0, 3);  // out of range: nothing
  sources.Remove(3);
  sources.Remove(0);
  EXPECT_EQ(sources.Items(), (std::vector{kWeb, kFile}));
}

TEST(SourcesTest, SettingsFile) {
  test::TTempFolder folder;
  ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
  const std::string file = GetSettingsFileName();
  EXPECT_EQ(file, (folder / "qelvu/qelvu.conf").string());
  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(GetSettingsFileName(), "/home/someone/.config/qelvu/qelvu.conf");

  // Without a configuration, or one that names no sources, the directory site alone.
  EXPECT_EQ(TSources::Load(file), TSources());
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file) << "[window]\nkept=yes\n";
  EXPECT_EQ(TSources::Load(file), TSources());

  TSources sources;
  sources.Add(kFile);
  sources.Add(kWeb);
  sources.Move(0, 2);
  sources.Save(file);
  EXPECT_EQ(TSources::Load(file), sources);
  EXPECT_EQ(
      QSettings(QString::fromStdString(file), QSettings::IniFormat).value("window/kept").toString(),
      "yes");

  // A list the user emptied stays empty; the directory site does not come back.
  TSources none;
  none.Remove(0);
  none.Save(file);
  EXPECT_TRUE(TSources::Load(file).Items().empty());

  // Entries that make no sense are skipped; the same source is never listed twice.
  std::ofstream(file) << "[sources]\n1\\kind=playlist\n1\\location=/a.m3u\n2\\kind=radio\n"
                         "3\\kind=playlist\n4\\kind=playlist\n4\\location=/a.m3u\nsize=4\n";
  EXPECT_EQ(TSources::Load(file).Items(), std::vector{TChannelSource::Playlist("/a.m3u")});

  // A file where its folder should be.
  std::ofstream(folder / "blocker") << "";
  EXPECT_THROW(sources.Save((folder / "blocker/qelvu.conf").string()), std::runtime_error);
}

// The guides the user added live beside the sources in the same file; files written before
// there were any, and files without them, read and write as they always did.
TEST(SourcesTest, UserGuidesInTheSettingsFile) {
  test::TTempFolder folder;
  const std::string file = (folder / "qelvu/qelvu.conf").string();

  TSources sources;
  EXPECT_TRUE(sources.AddGuide("https://epg.test/e.xml.gz"));
  EXPECT_TRUE(sources.AddGuide("/guides/./本地.xml"));
  EXPECT_FALSE(sources.AddGuide("/guides/本地.xml"));  // the same file
  EXPECT_FALSE(sources.AddGuide(""));
  EXPECT_TRUE(sources.AddGuide("rel.xml"));
  EXPECT_EQ(sources.Guides(),
            (std::vector<std::string>{"https://epg.test/e.xml.gz", "/guides/本地.xml",
                                      (fs::current_path() / "rel.xml").string()}));
  sources.RemoveGuide(2);
  sources.RemoveGuide(5);  // out of range: nothing
  sources.Add(kWeb);
  sources.Save(file);
  EXPECT_EQ(TSources::Load(file), sources);

  // Guides alone, the sources never edited: the directory site stays the one source.
  TSources guides_only;
  guides_only.AddGuide("http://epg.test/a.xml");
  fs::remove(file);
  guides_only.Save(file);
  EXPECT_EQ(TSources::Load(file).Items(), std::vector{kDirectory});
  EXPECT_EQ(TSources::Load(file).Guides(), std::vector<std::string>{"http://epg.test/a.xml"});

  // A file of an earlier version (no guides, other settings) reads as before; saved without
  // guides it gets no guide list, and the user's last guide removed takes the list with it.
  std::ofstream(file) << "[sources]\n1\\kind=playlist\n1\\location=/a.m3u\nsize=1\n\n"
                         "[window]\ngeometry=kept\n";
  const TSources old = TSources::Load(file);
  EXPECT_EQ(old.Items(), std::vector{TChannelSource::Playlist("/a.m3u")});
  EXPECT_TRUE(old.Guides().empty());
  old.Save(file);
  TSources one = old;
  one.AddGuide("http://epg.test/a.xml");
  one.Save(file);
  one.RemoveGuide(0);
  one.Save(file);
  const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  EXPECT_FALSE(settings.childGroups().contains("guides"));
  EXPECT_EQ(settings.value("window/geometry").toString(), "kept");
  EXPECT_EQ(TSources::Load(file), old);

  // Entries without a location are skipped.
  std::ofstream(file) << "[guides]\n1\\location=\n2\\location=/g.xml\nsize=2\n";
  EXPECT_EQ(TSources::Load(file).Guides(), std::vector<std::string>{"/g.xml"});
}

TEST(SourceListTest, OptionsField) {
  const struct {
    TChannelOptions options;
    std::string field;
  } cases[] = {
      {{}, ""},
      {{"http://a.test/tv.m3u", {}}, "source=http://a.test/tv.m3u"},
      {{"/电视/a&b=c|d%.m3u", {"Box/1.0 (x)", "http://r.test/?q=1&p=2"}},
       "source=/%E7%94%B5%E8%A7%86/a%26b%3Dc%7Cd%25.m3u&user-agent=Box/1.0%20(x)&referer=http:"
       "//r.test/%3Fq%3D1%26p%3D2"},
      {{"/a.m3u", {"", "http://r.test/"}}, "source=/a.m3u&referer=http://r.test/"},
      {{"/a.m3u",
        {},
        {"CCTV5+", "CCTV5+ 体育", "http://l.test/5.png", "append", "?ps=${(b)yyyyMMdd}&x=1", "7",
         "-1", "8"}},
       "source=/a.m3u&tvg-id=CCTV5+&tvg-name=CCTV5+%20%E4%BD%93%E8%82%B2&tvg-logo=http://"
       "l.test/5.png&catchup=append&catchup-source=%3Fps%3D$%7B(b)yyyyMMdd%7D%26x%3D1&catchup-"
       "days=7&catchup-correction=-1&tvg-shift=8"},
      {{"/a.txt", {}, {"", "", "", "", "", "", "", "", "007", "1234"}},
       "source=/a.txt&tvg-chno=007&list-pin=1234"},
      {{"/a.m3u", {"Box/1.0", ""}, {}, "电信 1"},
       "source=/a.m3u&user-agent=Box/1.0&label=%E7%94%B5%E4%BF%A1%201"},
      {{"/a.txt", {"", "http://r.test/", "http://site.test", "sid=a b; k=v&w=1"}, {}, "x"},
       "source=/a.txt&referer=http://r.test/&origin=http://site.test&cookie=sid%3Da%20b;%20k%3Dv"
       "%26w%3D1&label=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(EncodeChannelOptions(c.options), c.field);
    EXPECT_EQ(DecodeChannelOptions(c.field), c.options);
  }
  // Pairs of a later program, and broken ones, do no harm.
  EXPECT_EQ(DecodeChannelOptions("x=1&&junk&source=%2Fa.m3u&user-agent=%zz"),
            (TChannelOptions{"/a.m3u", {"%zz", ""}}));
  // A field names a source when the last source pair has a value, as decoding it would say.
  for (const auto& [field, named] : std::initializer_list<std::pair<const char*, bool>>{
           {"source=/a.m3u", true},
           {"extra", false},
           {"", false},
           {"source=", false},
           {"source=&user-agent=x", false},
           {"tvg-id=1&source=%2Fa.m3u", true},
           {"source=/a.m3u&source=", false},
           {"source=&source=/b.m3u", true},
           {"xsource=/a.m3u&sources=/b", false},
           {"source", false},
           {"source=%", true},
       }) {
    SCOPED_TRACE(field);
    EXPECT_EQ(IsPlaylistOptions(field), named);
    EXPECT_EQ(IsPlaylistOptions(field), !DecodeChannelOptions(field).source.empty());
  }
  // One pair alone decodes as the whole field would, the last of a key counting.
  for (const char* field :
       {"source=/a.m3u&tvg-chno=12", "source=/a.m3u", "tvg-chno=1&tvg-chno=%207",
        "xtvg-chno=3&tvg-chnox=4", "tvg-chno", "tvg-chno=%zz&label=tvg-chno"}) {
    SCOPED_TRACE(field);
    EXPECT_EQ(DecodeChannelPair(field, "tvg-chno"), DecodeChannelOptions(field).tags.tvg_chno);
  }
}

TEST(SourceListTest, JoiningSources) {
  const auto from = [](const char* source) { return EncodeChannelOptions({source, {}}); };
  const TChannelList directory{
      {"News", {{"N1", "n1", ""}}}, {"Sport", {{"S1", "s1", ""}}}, {"News", {{"N2", "n2", ""}}}};
  const TChannelList a{{"Sport", {{"A1", "http://a/1", from("a")}}},
                       {"Film", {{"A2", "http://a/2", from("a")}}}};
  const TChannelList b{{"Film", {{"B1", "http://b/1", from("b")}}},
                       {"News", {{"B2", "http://b/2", from("b")}}}};
  const TChannelList joined = ComposeList({directory, a, b});
  // A source's own repeated category stays apart; a later source joins the first of a name.
  const TChannelList expected{
      {"News", {{"N1", "n1", ""}, {"B2", "http://b/2", from("b")}}},
      {"Sport", {{"S1", "s1", ""}, {"A1", "http://a/1", from("a")}}},
      {"News", {{"N2", "n2", ""}}},
      {"Film", {{"A2", "http://a/2", from("a")}, {"B1", "http://b/1", from("b")}}},
  };
  EXPECT_EQ(joined, expected);

  EXPECT_EQ(ChannelsOf(joined, ""), directory);
  EXPECT_EQ(ChannelsOf(joined, "a"), a);
  // In the list's order of categories, which joins to the same list again.
  const TChannelList own_b = ChannelsOf(joined, "b");
  EXPECT_EQ(own_b, (TChannelList{{"News", b[1].channels}, {"Film", b[0].channels}}));
  EXPECT_EQ(ComposeList({directory, a, own_b}), joined);
  EXPECT_TRUE(ChannelsOf(joined, "c").empty());

  EXPECT_EQ(ComposeCacheText(ComposeList({directory})),
            "News|N1|n1|\r\nSport|S1|s1|\r\nNews|N2|n2|\r\n");
}

// A configuration's lists record keys of their own under the configuration's: its channels are
// theirs together, each list's its own, and no other source's whose key merely starts alike.
TEST(SourceListTest, AConfigurationsListsAreItsChannels) {
  const std::string config = "http://c/tvbox.json";
  const std::string txt = EntryKey(config, "http://a/live.txt");
  const std::string file = EntryKey("/srv/cfg.json", "/srv/a.txt");
  EXPECT_EQ(txt, "http://c/tvbox.json#http://a/live.txt");
  const auto channel = [](const std::string& name, const std::string& source) {
    return TListChannel{name, "http://s/" + name, EncodeChannelOptions({source, {}})};
  };
  const TChannelList list{
      {"News",
       {channel("own", config), channel("txt", txt), channel("fragment", config + "#top"),
        channel("longer", config + "x"), channel("file", file)}}};
  const struct {
    std::string source;
    std::vector<std::string> names;
  } cases[] = {
      {config, {"own", "txt"}},
      {txt, {"txt"}},
      {config + "#top", {"fragment"}},
      {"/srv/cfg.json", {"file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> names;
    for (const TListCategory& category : ChannelsOf(list, c.source)) {
      for (const TListChannel& kept : category.channels) names.push_back(kept.name);
    }
    EXPECT_EQ(names, c.names);
    for (const TListChannel& each : list[0].channels) {
      const bool of = std::find(c.names.begin(), c.names.end(), each.name) != c.names.end();
      EXPECT_EQ(IsOfSource(DecodeChannelOptions(each.options).source, c.source), of) << each.name;
    }
  }
}

// Each case as "removed | per new category: the kept shown index (or -) and head/tail".
std::string Describe(const TListChange& change) {
  std::string text;
  for (int row : change.removed) text += std::to_string(row) + " ";
  text += "|";
  for (const TCategoryChange& c : change.categories) {
    text += " " + (c.shown < 0 ? std::string("-")
                               : std::to_string(c.shown) + ":" + std::to_string(c.head) + "/" +
                                     std::to_string(c.tail));
  }
  return text;
}

TEST(SourceListTest, DiffListsTouchesOnlyWhatChanged) {
  const TListChannel x{"x", "1", ""}, y{"y", "2", ""}, z{"z", "3", ""}, w{"w", "4", ""};
  const TChannelList shown{{"A", {x, y, z}}, {"B", {y}}, {"A", {w}}};
  const struct {
    const char* name;
    TChannelList list;
    const char* change;
  } cases[] = {
      {"the same", shown, "| 0:3/0 1:1/0 2:1/0"},
      {"a channel added at the end", {shown[0], shown[1], {"A", {w, x}}}, "| 0:3/0 1:1/0 2:1/0"},
      {"a channel changed in the middle",
       {{"A", {x, {"y", "2", "source=a"}, z}}, shown[1], shown[2]},
       "| 0:1/1 1:1/0 2:1/0"},
      {"a channel gone from the start", {{"A", {y, z}}, shown[1], shown[2]}, "| 0:0/2 1:1/0 2:1/0"},
      {"a category added in between",
       {shown[0], {"C", {x}}, shown[1], shown[2]},
       "| 0:3/0 - 1:1/0 2:1/0"},
      {"a category gone", {shown[0], shown[2]}, "1 | 0:3/0 2:1/0"},
      // The second A pairs with the second A shown, not the first.
      {"the repeated name renamed", {shown[0], shown[1], {"D", {w}}}, "2 | 0:3/0 1:1/0 -"},
      // Out of order, one of the two is made anew.
      {"two categories swapped", {shown[1], shown[0], shown[2]}, "1 | - 0:3/0 2:1/0"},
      {"everything new", {{"E", {x}}}, "0 1 2 | -"},
      {"nothing left", {}, "0 1 2 |"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TListChange change = DiffLists(shown, c.list);
    EXPECT_EQ(Describe(change), c.change);
    EXPECT_EQ(change.shown_categories, 3u);
    EXPECT_EQ(change.shown_channels, 5u);
  }
  EXPECT_EQ(Describe(DiffLists({}, shown)), "| - - -");
}

// A playlist with a control byte in a name or an address goes into the cache with the other
// sources' channels, and all of them come back out.
std::vector<std::string>* g_messages = nullptr;

void RecordMessage(QtMsgType, const QMessageLogContext& context, const QString& text) {
  g_messages->push_back(std::string(context.category) + ": " + text.toStdString());
}

TEST(ChannelSourceTest, ControlBytesNeverReachTheCache) {
  using namespace std::string_literals;
  std::vector<std::string> messages;
  g_messages = &messages;
  const QtMessageHandler previous = qInstallMessageHandler(RecordMessage);
  QLoggingCategory::setFilterRules(QStringLiteral("qelvu.refresh.info=true"));
  const TChannelList playlist = PlaylistChannels(
      "#EXTINF:-1 group-title=\"G\",A\0B\nhttp://s/1\n#EXTINF:-1,Bad\nhttp://s/\0x\n"
      "#EXTINF:-1 group-title=\"G\",C\x01\nhttp://s/3\n"s,
      "http://s/tv.m3u", "/a.m3u");
  QLoggingCategory::setFilterRules(QString());
  qInstallMessageHandler(previous);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "qelvu.refresh: /a.m3u: 1 entries skipped: their addresses hold control "
                          "bytes or are longer than 8192 bytes"}));
  const std::string from = EncodeChannelOptions({"/a.m3u", {}});
  EXPECT_EQ(playlist,
            (TChannelList{{"G", {{"AB", "http://s/1", from}, {"C", "http://s/3", from}}}}));
  const TChannelList joined = ComposeList({playlist, {{"News", {{"N1", "n1.htm", ""}}}}});
  EXPECT_EQ(ListFromCacheText(ComposeCacheText(joined)), joined);
}

// A line's request options come back from the cache as the list gave them, so a start from the
// cache plays the line with them.
TEST(ChannelSourceTest, RequestOptionsComeBackFromTheCache) {
  const TChannelList list = PlaylistChannels(
      "G,#genre#\norigin=http://site.test\nA,http://s/a|Cookie=sid=1; lang=zh&User-Agent=Box$电信\n"
      "B,http://s/b\n",
      "http://s/tv.txt", "/tv.txt");
  const TChannelList cached = ListFromCacheText(ComposeCacheText(list));
  ASSERT_EQ(cached, list);
  ASSERT_EQ(cached.size(), 1u);
  ASSERT_EQ(cached[0].channels.size(), 2u);
  const TChannelOptions a = DecodeChannelOptions(cached[0].channels[0].options);
  EXPECT_EQ(a.request, (TRequestOptions{"Box", "", "http://site.test", "sid=1; lang=zh"}));
  EXPECT_EQ(a.label, "电信");
  EXPECT_EQ(DecodeChannelOptions(cached[0].channels[1].options).request,
            (TRequestOptions{"", "", "http://site.test", ""}));
}

// Every kind of character a name, a category or an address holds comes back from the cache as
// it went in: ASCII, GB2312, GBK's characters whose second byte is that of "|" (東 96 7C, 墊 89
// 7C, 億 83 7C, 瑋 AC 7C, 亅 81 7C, 倈 82 7C), kana, and GB18030's four-byte forms (ß, emoji).
TEST(ChannelSourceTest, EveryKindOfCharacterComesBackFromTheCache) {
  const std::vector<std::string> names = {
      "CCTV-1 HD",
      "中央电视台综合",
      "東 墊 億 瑋 亅 倈",
      "NHK総合 (東京)",
      "テレビ東京",
      "Straße 1 📺",
      "𠀀",
      "A|B",
      "東|京",
  };
  std::string playlist = "#EXTM3U\n";
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& group = names[(i + 1) % names.size()];
    playlist += "#EXTINF:-1 tvg-logo=\"logo/" + names[i] + ".png\" group-title=\"" + group +
                "\" http-user-agent=\"" + names[i] + "\"," + names[i] + "\nhttp://s.test/" +
                names[i] + "/" + std::to_string(i) + ".m3u8\n";
  }
  const TChannelList from_playlist =
      PlaylistChannels(playlist, "http://s.test/tv.m3u", "/lists/東京.m3u");
  // The directory site's bytes go in unconverted.
  const TChannelList directory{
      {"\x96\x7C\xBE\xA9", {{"\x96\x7C 1", "\x96\x7C.htm", ""}, {"\x81\x7C", "\x82\x7C", ""}}},
      {"\x94\x39\xE2\x34", {{"\x81\x30\x89\x38", "x.htm", ""}}}};
  const TChannelList list = ComposeList({directory, from_playlist});

  size_t left_out = 99;
  const std::string text = ComposeCacheText(list, &left_out);
  EXPECT_EQ(left_out, 0u);
  ASSERT_NE(text.find("\x96\x7C\xBE\xA9"), std::string::npos) << "東京 is in the file as GBK";
  EXPECT_EQ(ListFromCacheText(text), list);
  // As the tree shows them: a bar in a playlist's name is the full-width one.
  std::vector<std::string> shown;
  for (const TListCategory& category : ListFromCacheText(text)) {
    for (const TListChannel& channel : category.channels) {
      if (!channel.options.empty()) shown.push_back(GbkToUtf8(channel.name));
    }
  }
  std::vector<std::string> expected = names;
  expected[7] = "A｜B";
  expected[8] = "東｜京";
  std::sort(shown.begin(), shown.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
}

// The cache's reader makes at most one channel of a line, and a line it makes no sense of
// disturbs no other: saved and read again, start after start, the list neither grows nor
// changes.
TEST(ChannelSourceTest, ALineThatDoesNotReadCostsOnlyItself) {
  const std::string text =
      "News|N1|n1|\r\n"
      "News|\x96|x|\r\n"             // a lead byte takes the bar after it
      "News|NHK\x96|\xBE\xA9)|\r\n"  // a name an older reader cut inside 東
      "News|N2|n2|junk|\r\n"         // no options of a playlist's: a site's channel
      "News|W|http://w|source=a|\r\n"
      "News|N3|n3\x96\r\n"  // cut short inside a character: it cannot be written again
      "Sport|S1|s1|\r\n";
  const TChannelList read = ListFromCacheText(text);
  const TChannelList expected{{"News",
                               {{"N1", "n1", ""},
                                {"\x96|x", "", ""},
                                {"NHK\x96|\xBE\xA9)", "", ""},
                                {"N2", "n2", ""},
                                {"W", "http://w", "source=a"},
                                {"N3", "n3\x96", ""}}},
                              {"Sport", {{"S1", "s1", ""}}}};
  EXPECT_EQ(read, expected);

  TChannelList saved = read;
  saved[0].channels.pop_back();  // N3
  TChannelList list = read;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    size_t left_out = 0;
    list = ListFromCacheText(ComposeCacheText(list, &left_out));
    EXPECT_EQ(left_out, round == 1 ? 1u : 0u);
    EXPECT_EQ(list, saved);
  }
  // A site's channel whose name holds a bar is left out; its neighbours are kept.
  size_t left_out = 0;
  const TChannelList bars{
      {"News",
       {{"N1", "n1", ""}, {"A|B", "ab", ""}, {"N2", "n2\r\nX|Y|z|", ""}, {"N3", "n3", ""}}}};
  EXPECT_EQ(ListFromCacheText(ComposeCacheText(bars, &left_out)),
            (TChannelList{{"News", {{"N1", "n1", ""}, {"N3", "n3", ""}}}}));
  EXPECT_EQ(left_out, 2u);
}

// Reads nothing: a file playlist needs no download.
class TNoPages final : public TPageSource {
 public:
  void GetDocument(const std::string& url) override { ADD_FAILURE() << "download of " << url; }
  std::string TakePageText() override { return {}; }
};

// A local playlist is read as a web one is: a regular file within the size limit and the
// reader's bounds. Anything else fails at once, naming the file, and never waits.
TEST(ChannelSourceTest, LocalPlaylistIsARegularFileWithinTheLimits) {
  test::TTempFolder folder;
  const fs::path fifo = folder / "fifo.m3u";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const test::TFifoWatchdog watchdog(fifo, "http://s/fifo\n");
  const fs::path huge = folder / "huge.m3u";
  std::ofstream(huge) << "http://s/1\n";
  fs::resize_file(huge, kMaxPlaylistFile + 1);  // sparse: nothing is written
  const fs::path crowded = folder / "crowded.m3u";
  {
    std::ofstream out(crowded);
    for (size_t i = 0; i <= kMaxPlaylistChannels; ++i) out << "http://s/x\n";
  }
  const fs::path good = folder / "good.m3u";
  std::ofstream(good) << "#EXTINF:-1,One\nhttp://s/1\n";

  const struct {
    const char* name;
    std::string path;
    std::string failure;  // empty: read
  } cases[] = {
      {"a FIFO", fifo.string(), "\"" + fifo.string() + "\". It is not a regular file."},
      {"a device without end", "/dev/zero", "\"/dev/zero\". It is not a regular file."},
      {"a folder", folder.path().string(), "It is not a regular file."},
      {"a file over the size limit", huge.string(), "It is larger than 64 MB."},
      {"a playlist over the channel bound", crowded.string(),
       crowded.string() + ": more than 200000 channels"},
      {"a playlist", good.string(), ""},
  };
  TNoPages pages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TChannelSource source = TChannelSource::Playlist(c.path);
    try {
      const TChannelList list = ReadChannelSource(source, "http://dir.test/", pages);
      EXPECT_EQ(c.failure, "") << "read " << list.size() << " categories";
    } catch (const ESourceFailed& failure) {
      EXPECT_NE(c.failure, "");
      EXPECT_NE(std::string(failure.what()).find(c.failure), std::string::npos) << failure.what();
    }
  }
}

// A TXT list is known by its content, not its name, from a file and from the web alike.
TEST(ChannelSourceTest, ATxtListIsKnownByItsContent) {
  const std::string text =
      "\xEF\xBB\xBF央视频道,#genre#\r\nCCTV-1,http://s/1$电信#http://s/2\r\n"
      "CCTV-2,http://s/3|Referer=http://r/";
  test::TTempFolder folder;
  const fs::path file = folder / "live";
  std::ofstream(file, std::ios::binary) << text;
  test::TLoopbackServer server;
  server.AddConnection(test::TServerScript()
                           .ReadRequest()
                           .Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                 std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" +
                                 text)
                           .Close());
  THttpPageSource pages;
  for (const TChannelSource& source : {TChannelSource::Playlist(file.string()),
                                       TChannelSource::Playlist(server.Url("/live.php?id=1"))}) {
    SCOPED_TRACE(source.location);
    const TChannelList list = ReadChannelSource(source, "http://dir.test/", pages);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(GbkToUtf8(list[0].name), "央视频道");
    std::vector<std::string> lines;
    for (const TListChannel& channel : list[0].channels) {
      const TChannelOptions options = DecodeChannelOptions(channel.options);
      EXPECT_EQ(options.source, source.Key());
      lines.push_back(GbkToUtf8(channel.name) + " " + channel.target + " " + options.label + " " +
                      options.request.referer);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"CCTV-1 http://s/1 电信 ", "CCTV-1 http://s/2  ",
                                               "CCTV-2 http://s/3  http://r/"}));
  }
}

// A source keeps the kind its first read found: a later answer of another kind fails (and the
// refresh keeps its channels) rather than being read as what it now looks like.
TEST(ChannelSourceTest, ASourceKeepsItsKind) {
  const std::string m3u = "#EXTM3U\n#EXTINF:-1,A\nhttp://s/a\n";
  const std::string txt = "央视,#genre#\nA,http://s/a\n";
  const std::string config = R"({"lives":[{"url":"http://127.0.0.1:9/x.txt"}]})";
  const struct {
    const char* known;
    std::string answer;
    const char* failure;
  } cases[] = {
      {"", txt, nullptr},
      {"txt", txt, nullptr},
      {"m3u", m3u, nullptr},
      // M3U entries without the header read as M3U, as they always did.
      {"m3u", "#EXTINF:-1,A\nhttp://s/a\n", nullptr},
      {"txt", m3u, "no longer a TXT list"},
      {"m3u", txt, "no longer an M3U playlist"},
      {"txt", config, "no longer a TXT list"},
      {"config", txt, "no longer a configuration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.known) + " / " + c.answer);
    test::TLoopbackServer server;
    server.AddConnection(
        test::TServerScript()
            .ReadRequest()
            .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.answer.size()) +
                  "\r\nConnection: close\r\n\r\n" + c.answer)
            .Close());
    TChannelSource source = TChannelSource::Playlist(server.Url("/list"));
    source.content = c.known;
    THttpPageSource pages;
    if (c.failure == nullptr) {
      const std::vector<TSourcePart> parts = ReadSourceParts(source, "http://dir.test/", pages);
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_EQ(parts[0].content, ContentName(c.answer));
      continue;
    }
    try {
      ReadSourceParts(source, "http://dir.test/", pages);
      ADD_FAILURE() << "read";
    } catch (const ESourceFailed& failure) {
      EXPECT_EQ(std::string(failure.what()), source.location + ": " + c.failure);
    }
  }
  // What was found is kept in the settings file with the source, which stays the same source.
  test::TTempFolder folder;
  const std::string file = (folder / "qelvu.conf").string();
  TSources sources;
  const TChannelSource web = TChannelSource::Playlist("http://s/live.txt");
  sources.Add(web);
  EXPECT_TRUE(sources.KnowContent(web, "txt"));
  EXPECT_FALSE(sources.KnowContent(web, "m3u"));
  sources.Save(file);
  const TSources loaded = TSources::Load(file);
  EXPECT_EQ(loaded.Items().back().content, "txt");
  EXPECT_TRUE(loaded.Contains(web));
}

// A provider account is read through its interface; its password is in the stream addresses
// (the interface wants it there) and the settings file, which only the user may read, and
// nowhere else: not the source's key, the channels' options or a failure's text.
TEST(ChannelSourceTest, AProviderAccountsChannels) {
  const auto answer = [](const std::string& body) {
    return test::TServerScript()
        .ReadRequest()
        .Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body)
        .Close();
  };
  const auto status = [](const std::string& line) {
    return test::TServerScript()
        .ReadRequest()
        .Send("HTTP/1.1 " + line + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        .Close();
  };
  test::TLoopbackServer server;
  server.AddConnection(
      answer(R"({"user_info":{"auth":1,"status":"Active","allowed_output_formats":["m3u8"],)"
             R"("exp_date":"1798761600","max_connections":"1"}})"));
  server.AddConnection(answer(R"([{"category_id":"1","category_name":"News"}])"));
  server.AddConnection(answer(R"([{"stream_id":7,"name":"N1","category_id":"1"}])"));
  const TChannelSource source =
      TChannelSource::Playlist(server.Url("/get.php?username=me&password=s3cr%23t&type=m3u"));
  EXPECT_EQ(source.location, server.Url("/player_api.php?username=me"));
  EXPECT_EQ(source.secret, "s3cr#t");
  THttpPageSource pages;
  const std::vector<TSourcePart> parts = ReadSourceParts(source, "http://dir.test/", pages);
  ASSERT_EQ(parts.size(), 1u);
  const TChannelList& list = parts[0].list;
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0].channels.size(), 1u);
  EXPECT_EQ(list[0].channels[0].target, server.Url("/live/me/s3cr%23t/7.m3u8"));
  const TChannelOptions options = DecodeChannelOptions(list[0].channels[0].options);
  EXPECT_EQ(options.source, source.location);
  EXPECT_EQ(options.request.user_agent, kProviderUserAgent);
  ASSERT_TRUE(parts[0].account.has_value());
  EXPECT_EQ(parts[0].account->expires, 1798761600);
  EXPECT_EQ(parts[0].account->max_connections, 1);
  // The guide is named without the password, which only its download adds.
  EXPECT_EQ(parts[0].guides, std::vector<std::string>{server.Url("/xmltv.php?username=me")});
  const std::vector<std::string> asked = server.Requests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_NE(asked[2].find("GET /player_api.php?username=me&password=s3cr%23t&action=get_live_"
                          "streams "),
            std::string::npos);
  // Panels that turn unknown clients away are asked as a media player asks.
  for (const std::string& request : asked) {
    EXPECT_NE(request.find(std::string("User-Agent: ") + kProviderUserAgent + "\r\n"),
              std::string::npos);
  }

  // Each failure keeps what stopped it for the window to word, and no text holds the password.
  enum TKind { kCredentials, kNotActive, kHtml, kBlocked, kOther };
  const struct {
    test::TServerScript script;
    TKind kind;
    const char* failure;
  } failures[] = {
      {answer(R"({"user_info":{"auth":0}})"), kCredentials,
       "The provider refused the user name or password"},
      {status("401 Unauthorized"), kCredentials, "The provider refused the user name or password"},
      {answer(R"({"user_info":{"auth":1,"status":"Expired","exp_date":"1767225600"}})"), kNotActive,
       "The account is Expired (2026-01-01)"},
      {answer("<html>blocked</html>"), kHtml, "The provider's answer is not an account's state"},
      {status("884 Blocked"), kBlocked, "The provider turned the request away (HTTP 884)"},
      {status("403 Forbidden"), kBlocked, "The provider turned the request away (HTTP 403)"},
      {status("404 Not Found"), kOther, "404"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.failure);
    server.AddConnection(f.script);
    try {
      ReadChannelSource(source, "http://dir.test/", pages);
      ADD_FAILURE() << "read";
    } catch (const ESourceFailed& refused) {
      const std::string text = refused.what();
      EXPECT_EQ(text.rfind(source.location + ": ", 0), 0u) << text;
      EXPECT_NE(text.find(f.failure), std::string::npos) << text;
      EXPECT_EQ(text.find("s3cr"), std::string::npos) << text;
      try {
        std::rethrow_exception(refused.Cause());
      } catch (const EProviderRefused& cause) {
        EXPECT_EQ(
            cause.Reason() == EProviderRefused::TReason::Credentials ? kCredentials : kNotActive,
            f.kind);
      } catch (const EProviderAnswer& cause) {
        EXPECT_TRUE(cause.Html());
        EXPECT_EQ(f.kind, kHtml);
      } catch (const EProviderBlocked&) {
        EXPECT_EQ(f.kind, kBlocked);
      } catch (const std::exception& cause) {
        EXPECT_EQ(f.kind, kOther) << cause.what();
        EXPECT_EQ(std::string(cause.what()).find("s3cr"), std::string::npos);
      }
    }
  }
  // A User-Agent of the user's own goes with the account into the settings file.
  TChannelSource own_agent = source;
  own_agent.user_agent = "Kodi/20";

  test::TTempFolder folder;
  const std::string file = (folder / "qelvu.conf").string();
  TSources sources;
  sources.Add(own_agent);
  sources.Save(file);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(TSources::Load(file).Items().back().secret, "s3cr#t");
  EXPECT_EQ(TSources::Load(file).Items().back().ProviderAccount()->password, "s3cr#t");
  EXPECT_EQ(TSources::Load(file).Items().back().ProviderAccount()->UserAgent(), "Kodi/20");
  EXPECT_EQ(AccountGuides(sources.Items()),
            (std::map<std::string, TProviderAccount>{
                {server.Url("/xmltv.php?username=me"),
                 TProviderAccount{server.Url(""), "me", "s3cr#t", "Kodi/20"}}}));
  EXPECT_EQ(HideProviderPassword("GET /x?password=s3cr%23t and s3cr#t", "s3cr#t"),
            "GET /x?password=*** and ***");
}

}  // namespace
}  // namespace qelvu
