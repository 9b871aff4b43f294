// Programme guide figures: a generated guide of N channels over D days (gzip-compressed, about
// 100 MB of XML at the defaults) imported into the store, against `xmllint --stream --noout`
// reading the same file; how much the importing process grew above where it started; and the
// now and next of 1,000 channels from the store.
//
// Usage: guide_bench [--channels N] [--days D]   (defaults: 1200, 7)
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "channels/channel_sources.h"
#include "guide/channel_guide.h"
#include "guide/guide_time.h"

namespace qelvu::bench {
namespace {

namespace fs = std::filesystem;

std::string Stamp(int64_t time) {
  const std::string utc = FormatUtc(time + 8 * 3600);
  return utc.substr(0, 4) + utc.substr(5, 2) + utc.substr(8, 2) + utc.substr(11, 2) +
         utc.substr(14, 2) + utc.substr(17, 2) + " +0800";
}

// A guide as the published Chinese ones are: channels first, then 30-minute programmes with
// Chinese titles, a description and a category, times in +0800. Returns the XML's size.
int64_t WriteGuide(const std::string& path, int channels, int days, int64_t start) {
  gzFile out = gzopen(path.c_str(), "wb6");
  int64_t size = 0;
  std::string chunk;
  const auto flush = [&](bool force) {
    if (!force && chunk.size() < (1 << 20)) return;
    gzwrite(out, chunk.data(), static_cast<unsigned>(chunk.size()));
    size += static_cast<int64_t>(chunk.size());
    chunk.clear();
  };
  chunk += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bench\">\n";
  for (int c = 0; c < channels; ++c) {
    const std::string n = std::to_string(c);
    chunk += "  <channel id=\"ch" + n + "\">\n    <display-name lang=\"zh\">频道" + n +
             "</display-name>\n  </channel>\n";
  }
  for (int c = 0; c < channels; ++c) {
    const std::string id = "ch" + std::to_string(c);
    for (int64_t t = start; t < start + days * 86400; t += 1800) {
      chunk += "  <programme start=\"" + Stamp(t) + "\" stop=\"" + Stamp(t + 1800) +
               "\" channel=\"" + id + "\">\n    <title lang=\"zh\">新闻直播间 第" +
               std::to_string(t / 1800 % 1000) +
               "期</title>\n    <desc lang=\"zh\">今日要闻、国内国际新闻、天气与交通，"
               "带您关注身边的大事小情。</desc>\n    <category lang=\"zh\">新闻</category>\n"
               "  </programme>\n";
      flush(false);
    }
  }
  chunk += "</tv>\n";
  flush(true);
  gzclose(out);
  return size;
}

TChannelList MakeList(int channels) {
  std::string playlist = "#EXTM3U\n";
  for (int c = 0; c < channels; ++c) {
    const std::string n = std::to_string(c);
    playlist += "#EXTINF:-1 tvg-id=\"ch" + n + "\" group-title=\"分组" + std::to_string(c % 20) +
                "\",频道 " + n + "\nhttp://s.example/" + n + ".m3u8\n";
  }
  return PlaylistChannels(playlist, "http://s.example/tv.m3u", "bench");
}

}  // namespace
}  // namespace qelvu::bench

int main(int argc, char** argv) {
  using namespace qelvu;
  using namespace qelvu::bench;
  int channels = 1200;
  int days = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--channels") == 0) channels = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--days") == 0) days = std::atoi(argv[i + 1]);
  }
  const fs::path folder =
      fs::temp_directory_path() / ("qelvu-guide-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string guide = (folder / "guide.xml.gz").string();
  const int64_t now = std::time(nullptr);
  const int64_t start = now - now % 1800 - 86400;
  const int64_t xml_size = WriteGuide(guide, channels, days, start);
  std::printf("guide: %d channels, %d days, %.1f MB of XML, %.1f MB gzip\n", channels, days,
              static_cast<double>(xml_size) / 1e6, static_cast<double>(fs::file_size(guide)) / 1e6);

  const TChannelList list = MakeList(std::min(channels, 1000));
  const int runs = Runs(3);
  std::vector<double> ours;
  std::vector<double> anchor;
  int64_t growth = 0;
  for (int run = 0; run < runs; ++run) {
    anchor.push_back(RunProcess({"xmllint", "--stream", "--noout", guide}).wall);
    fs::remove(folder / "guide.sqlite");
    const int64_t before = ResidentBytes();
    const double begin = Now();
    TGuideStore store((folder / "guide.sqlite").string());
    TFileInput input(guide);
    TImportOptions options;
    options.keep_from = now - 86400;
    options.keep_until = now + 8 * 86400;
    store.Import("bench", input, MatchKeysOf(list), options);
    ours.push_back(Now() - begin);
    growth = std::max(growth, PeakResidentBytes() - before);
  }
  PrintRatio("guide import (" + std::to_string(channels) + " channels, " + std::to_string(days) +
                 " days, gzip)",
             Median(ours), Median(anchor), "s", "<= 1.5x xmllint --stream");
  PrintValue("guide import memory growth", static_cast<double>(growth) / (1 << 20), "MB",
             "<= 64 MB");

  TGuideStore store((folder / "guide.sqlite").string());
  const TChannelGuide channel_guide(store, list);
  std::vector<double> lookups;
  for (int run = 0; run < std::max(runs, 5); ++run) {
    const double begin = Now();
    int found = 0;
    for (size_t c = 0; c < list.size(); ++c) {
      for (size_t i = 0; i < list[c].channels.size(); ++i) {
        found += channel_guide.NowNext(c, i, now).now ? 1 : 0;
      }
    }
    lookups.push_back((Now() - begin) * 1000);
    if (found == 0) std::printf("no programme on now?\n");
  }
  PrintValue("now and next of " + std::to_string(channel_guide.MatchedCount()) + " channels",
             Median(lookups), "ms", "< 10 ms");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
