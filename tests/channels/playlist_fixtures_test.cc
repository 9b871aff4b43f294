// The reader against real published playlists (tests/fixtures/playlists, whose README gives
// each file's entry and group counts). Their addresses are only read, never contacted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "channels/channel_lines.h"
#include "channels/channel_list.h"
#include "channels/channel_sources.h"
#include "channels/gbk.h"
#include "channels/playlist.h"

namespace qelvu {
namespace {

const std::filesystem::path kFixtures = QELVU_PLAYLIST_FIXTURES;

// The "Entries" and "Groups" cells of the README's row for `file`.
std::pair<int, int> ReadmeCounts(const std::string& file) {
  const std::string readme = ReadFileBytes((kFixtures / "README.md").string());
  const std::string row_start = "| `" + file + "` |";
  const size_t row = readme.find(row_start);
  if (row == std::string::npos) {
    ADD_FAILURE() << file << " is not in the README";
    return {-1, -1};
  }
  const std::string line = readme.substr(row, readme.find('\n', row) - row);
  // | file | source | entries | groups |
  std::vector<std::string> cells;
  for (size_t at = 1; at < line.size();) {
    const size_t bar = std::min(line.find('|', at), line.size());
    cells.push_back(line.substr(at, bar - at));
    at = bar + 1;
  }
  if (cells.size() < 4) return {-1, -1};
  return {std::stoi(cells[2]), std::stoi(cells[3])};
}

struct TFixtureList {
  std::vector<TPlaylistCategory> categories;
  size_t channels = 0;

  const TPlaylistCategory* Category(const std::string& name) const {
    for (const TPlaylistCategory& category : categories) {
      if (category.name == name) return &category;
    }
    return nullptr;
  }
};

TFixtureList ParseFixture(const std::string& file) {
  const std::filesystem::path path = kFixtures / file;
  TFixtureList list;
  list.categories = ParsePlaylist(ReadFileBytes(path.string()), FileUrl(path.string()));
  for (const TPlaylistCategory& category : list.categories) {
    list.channels += category.channels.size();
  }
  return list;
}

TEST(PlaylistFixturesTest, CountsMatchTheReadme) {
  const struct {
    const char* file;
    // The README counts #EXTINF lines; one followed by another #EXTINF instead of a URL gives
    // no channel.
    int entries_without_url;
  } cases[] = {
      {"fanmingming-live-radio-index.m3u", 3},
      {"fanmingming-live-tv-global.m3u", 0},
      {"fanmingming-live-tv-ipv6.m3u", 0},
      {"iptv-org-cn.m3u", 0},
      {"imDazui-Tvlist-awesome-m3u-m3u8-1300.m3u", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto [entries, groups] = ReadmeCounts(c.file);
    const TFixtureList list = ParseFixture(c.file);
    EXPECT_EQ(list.channels, size_t(entries - c.entries_without_url));
    // Entries without a group-title go to the default category, which is no group of the file.
    const bool uncategorized = list.Category(kUncategorized) != nullptr;
    EXPECT_EQ(list.categories.size(), size_t(groups + (uncategorized ? 1 : 0)));
  }
}

TEST(PlaylistFixturesTest, SpotValues) {
  const TFixtureList ipv6 = ParseFixture("fanmingming-live-tv-ipv6.m3u");
  ASSERT_FALSE(ipv6.categories.empty());
  EXPECT_EQ(ipv6.categories[0].name, "央视");
  const TPlaylistEntry& cctv1 = ipv6.categories[0].channels.at(0);
  EXPECT_EQ(cctv1.name, "CCTV-1");
  EXPECT_EQ(cctv1.url,
            "http://[2409:8087:3869:8021:1001::e5]:6610/PLTV/88888910/224/3221225642/index.m3u8");
  EXPECT_EQ(cctv1.tags.tvg_id, "CCTV1");
  EXPECT_EQ(cctv1.tags.tvg_logo, "https://live.fanmingming.com/tv/CCTV1.png");

  const TFixtureList radio = ParseFixture("fanmingming-live-radio-index.m3u");
  ASSERT_NE(radio.Category("网络广播"), nullptr);
  const TPlaylistEntry& hits = radio.Category("网络广播")->channels.at(0);
  EXPECT_EQ(hits.name, "Today’s Hits");
  EXPECT_EQ(hits.url, "http://rfcmedia.streamguys1.com/MusicPulsePremium.mp3");
  // A bar in a title is no separator of the list's own.
  ASSERT_NE(radio.Category("境外广播"), nullptr);
  const auto& abroad = radio.Category("境外广播")->channels;
  EXPECT_NE(std::find_if(abroad.begin(), abroad.end(),
                         [](const TPlaylistEntry& e) { return e.name == "CityFM｜城市广播"; }),
            abroad.end());

  // A stray quote makes a relative reference, resolved below the file's own folder as written.
  const auto& general = radio.Category("综合广播")->channels;
  const std::string quoted = "\"https://satellitepull.cnr.cn/live/wxybwyshgb/playlist.m3u8";
  const auto stray = std::find_if(general.begin(), general.end(), [](const TPlaylistEntry& e) {
    return e.name == "延边文艺生活广播";
  });
  ASSERT_NE(stray, general.end());
  EXPECT_EQ(stray->url, FileUrl((kFixtures / quoted).string()));

  const TFixtureList cn = ParseFixture("iptv-org-cn.m3u");
  ASSERT_EQ(cn.categories.size(), 1u);
  EXPECT_EQ(cn.categories[0].channels.at(0).name, "CCTV-1综合 (1080p)");

  // CR LF line ends, no line end after the last URL.
  const TFixtureList dazui = ParseFixture("imDazui-Tvlist-awesome-m3u-m3u8-1300.m3u");
  ASSERT_FALSE(dazui.categories.empty());
  EXPECT_EQ(dazui.categories[0].name, "50FPS五十帧");
  EXPECT_EQ(dazui.categories[0].channels.at(0).url,
            "http://129.226.107.225/zycfcdn.gdwlcloud.com/PLTV/88888888/224/3221225490/1.m3u8");
  const TPlaylistEntry& last = dazui.categories.back().channels.back();
  EXPECT_EQ(last.url.find_first_of("\r\n"), std::string::npos);
}

// The TXT lists as the program reads a source: categories, channels (rows of one category with
// one name merged, as the tree shows them) and their lines.
TEST(PlaylistFixturesTest, TxtListsByContent) {
  const struct {
    const char* file;
    size_t channels;
    std::vector<size_t> lines_per_category;
  } cases[] = {
      {"vbskycn-iptv-iptv4.txt", 465, {103, 172, 7, 10, 363, 30, 10, 4, 78, 2}},
      {"ssili126-tv-itvlist.txt", 238, {109, 206, 433}},
  };
  std::vector<TChannelList> lists;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path path = kFixtures / c.file;
    const TChannelList list =
        PlaylistChannels(ReadFileBytes(path.string()), FileUrl(path.string()), path.string());
    const auto [addresses, categories] = ReadmeCounts(c.file);
    EXPECT_EQ(list.size(), size_t(categories));
    std::vector<size_t> lines;
    size_t channels = 0;
    for (const TListCategory& category : list) {
      lines.push_back(category.channels.size());
      TLineGrouper grouper;
      for (size_t row = 0; row < category.channels.size(); ++row) {
        const TListChannel& channel = category.channels[row];
        const int first = grouper.Add(channel.name, channel.options, static_cast<int>(row));
        if (first == static_cast<int>(row)) ++channels;
      }
    }
    EXPECT_EQ(lines, c.lines_per_category);
    EXPECT_EQ(std::accumulate(lines.begin(), lines.end(), size_t{0}), size_t(addresses));
    EXPECT_EQ(channels, c.channels);
    lists.push_back(list);
  }
  ASSERT_EQ(lists.size(), 2u);

  // Addresses joined by `#` are lines after the channel's earlier ones, in order.
  const TChannelList& vbskycn = lists[0];
  ASSERT_EQ(vbskycn.size(), 10u);
  EXPECT_EQ(GbkToUtf8(vbskycn[0].name), "央视频道");
  EXPECT_EQ(GbkToUtf8(vbskycn[0].channels.at(0).name), "CCTV1");
  EXPECT_EQ(vbskycn[0].channels.at(0).target, "http://120.76.248.139/live/bfgd/4200000201.m3u8");
  EXPECT_EQ(GbkToUtf8(vbskycn[4].name), "地方频道");
  std::vector<std::string> wuxi;
  for (const TListChannel& channel : vbskycn[4].channels) {
    if (GbkToUtf8(channel.name) == "无锡新闻综合") wuxi.push_back(channel.target);
  }
  EXPECT_EQ(wuxi, (std::vector<std::string>{
                      "http://stream.thmz.com/wxtv1/playlist.m3u8",
                      "http://stream.thmz.com/wxtv1/playlist.m3u8?_upt=156143371706166361",
                      "http://stream.thmz.com/wxtv1/sd/live.m3u8?_upt=4ba3ab191698644028",
                      "http://stream.thmz.com/wxtv1/sd/live.m3u8?zjiangsd",
                      "http://stream.thmz.com/wxtv1/playlist.m3u8?_upt=156143371706166361",
                      "http://stream.thmz.com/wxtv1/sd/live.m3u8?_upt=4ba3ab191698644028",
                      "http://stream.thmz.com/wxtv1/playlist.m3u8"}));
  EXPECT_EQ(GbkToUtf8(vbskycn[9].name), "更新时间");
  // Each channel names its source, and no list option is made up.
  const TChannelOptions options = DecodeChannelOptions(vbskycn[0].channels[0].options);
  EXPECT_EQ(options.source, (kFixtures / "vbskycn-iptv-iptv4.txt").string());
  EXPECT_EQ(options.request, TRequestOptions());

  const TChannelList& ssili = lists[1];
  ASSERT_EQ(ssili.size(), 3u);
  EXPECT_EQ(GbkToUtf8(ssili[2].name), "其他频道");
  EXPECT_EQ(GbkToUtf8(ssili[2].channels.at(0).name), "CETV1");
  EXPECT_EQ(ssili[2].channels.at(0).target,
            "http://121.19.134.220:808/tsfile/live/1035_1.m3u8?key=txiptv&playlive=1&authid=0");
}

}  // namespace
}  // namespace qelvu
