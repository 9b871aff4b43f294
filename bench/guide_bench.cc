// Programme guide figures: a generated guide of N channels over D days (gzip-compressed, about
// 100 MB of XML at the defaults) imported into the store, against `xmllint --stream --noout`
// reading the same file, in wall and CPU time (the machine is shared: CPU time is the steadier
// figure), and the reading alone; how much the importing process grew above where it started,
// for that guide and, with --bigger K, for the same guide with K times the channels; the longest
// gap of a 10 ms heartbeat on a thread that reads now and next from the store as the window does
// while a worker imports; the now and next of 1,000 channels from the store, first and again
// within the same programmes; and what a start from the cache does after the channel list is
// shown before the tree can show the titles on now (matching the list, now and next of the rows
// in view).
//
// Usage: guide_bench [--channels N] [--days D] [--bigger K]   (defaults: 1200, 7, none)
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "channels/channel_sources.h"
#include "guide/channel_guide.h"
#include "guide/guide_time.h"

namespace qelvu::bench {
namespace {

// The most results the window's search lists.
constexpr size_t kProgrammeSearchLimit = 500;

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

// CPU seconds this process has used.
double CpuNow() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Takes the guide and keeps nothing: the reading's share of an import.
class TNullSink final : public TGuideSink {
 public:
  void AddChannel(TGuideChannel) override {}
  void AddProgramme(TProgramme) override {}
};

TImportOptions KeepOptions(int64_t now) {
  TImportOptions options;
  options.keep_from = now - 86400;
  options.keep_until = now + 8 * 86400;
  return options;
}

// Imports `guide` on a worker into the store at `store_path` while this thread runs a 10 ms
// heartbeat that reads now and next of `rows` channels from its own connection (as the window
// paints the rows in view); returns the heartbeat's longest gap and the longest reading within
// one beat, in milliseconds. With `seconds`, nothing is imported: the heartbeat runs that long,
// the gap the machine itself makes.
std::pair<double, double> ImportStall(const std::string& guide, const std::string& store_path,
                                      const TChannelList& list, int rows, int64_t now,
                                      int seconds = 0) {
  int argc = 1;
  char name[] = "guide_bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TGuideStore window_store(store_path);
  const TChannelGuide window_guide(window_store, list);
  std::atomic<bool> done = false;
  std::thread worker([&] {
    if (seconds > 0) {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      done = true;
      return;
    }
    // As the window's guide worker.
    LowerThreadPriority();
    TGuideStore store(store_path);
    TFileInput input(guide);
    store.Import("bench", input, MatchKeysOf(list), KeepOptions(now));
    done = true;
  });
  QElapsedTimer heartbeat;
  qint64 longest = 0;
  qint64 longest_reading = 0;
  int64_t at = now;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    longest = std::max(longest, heartbeat.restart());
    // Every beat a minute later, so the rows are read from the store now and then.
    at += 60;
    QElapsedTimer reading;
    reading.start();
    for (int row = 0; row < rows && row < static_cast<int>(list[0].channels.size()); ++row) {
      window_guide.NowNext(0, static_cast<size_t>(row), at);
    }
    longest_reading = std::max(longest_reading, reading.elapsed());
    if (done) app.quit();
  });
  heartbeat.start();
  timer.start();
  app.exec();
  worker.join();
  return {static_cast<double>(longest), static_cast<double>(longest_reading)};
}

}  // namespace
}  // namespace qelvu::bench

int main(int argc, char** argv) {
  using namespace qelvu;
  using namespace qelvu::bench;
  int channels = 1200;
  int days = 7;
  int bigger = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--channels") == 0) channels = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--days") == 0) days = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--bigger") == 0) bigger = std::atoi(argv[i + 1]);
  }
  const fs::path folder =
      fs::temp_directory_path() / ("qelvu-guide-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string guide = (folder / "guide.xml.gz").string();
  const std::string store_path = (folder / "guide.sqlite").string();
  const int64_t now = std::time(nullptr);
  const int64_t start = now - now % 1800 - 86400;
  const int64_t xml_size = WriteGuide(guide, channels, days, start);
  std::printf("guide: %d channels, %d days, %.1f MB of XML, %.1f MB gzip\n", channels, days,
              static_cast<double>(xml_size) / 1e6, static_cast<double>(fs::file_size(guide)) / 1e6);

  const TChannelList list = MakeList(std::min(channels, 1000));
  const std::vector<TMatchKey> keys = MatchKeysOf(list);
  const int runs = Runs(3);
  std::vector<double> ours, ours_cpu, anchor, anchor_cpu, read_alone;
  ResetPeakResidentBytes();
  const int64_t before = ResidentBytes();
  for (int run = 0; run < runs; ++run) {
    const TRunTimes xmllint = RunProcess({"xmllint", "--stream", "--noout", guide});
    anchor.push_back(xmllint.wall);
    anchor_cpu.push_back(xmllint.cpu);
    fs::remove(store_path);
    const double begin = Now();
    const double begin_cpu = CpuNow();
    TGuideStore store(store_path);
    TFileInput input(guide);
    store.Import("bench", input, keys, KeepOptions(now));
    ours.push_back(Now() - begin);
    ours_cpu.push_back(CpuNow() - begin_cpu);
    const double read_begin = CpuNow();
    TFileInput again(guide);
    TNullSink sink;
    ReadGuide(again, sink);
    read_alone.push_back(CpuNow() - read_begin);
  }
  const int64_t growth = PeakResidentBytes() - before;
  const std::string name = "guide import (" + std::to_string(channels) + " channels, " +
                           std::to_string(days) + " days, gzip)";
  PrintRatio(name + ", wall", Median(ours), Median(anchor), "s", "<= 1.5x xmllint --stream");
  PrintRatio(name + ", CPU", Median(ours_cpu), Median(anchor_cpu), "s", "<= 1.5x xmllint --stream");
  PrintRatio("guide reading alone (no store), CPU", Median(read_alone), Median(anchor_cpu), "s",
             "the reader's share of the import");
  PrintValue("guide import memory growth", static_cast<double>(growth) / (1 << 20), "MB",
             "<= 64 MB");

  const auto [gap, reading] = ImportStall(guide, store_path, list, 30, now);
  PrintValue("longest 10 ms heartbeat gap reading now and next while a guide imports", gap, "ms",
             "< 50 ms");
  PrintValue("of which the longest reading of now and next in one beat", reading, "ms",
             "the store never blocks the window");
  PrintValue("longest 10 ms heartbeat gap reading now and next, nothing importing",
             ImportStall(guide, store_path, list, 30, now, 3).first, "ms",
             "the machine's own noise");

  TGuideStore store(store_path);
  std::vector<double> first, first_cpu, again, ready;
  int matched = 0;
  for (int run = 0; run < std::max(runs, 5); ++run) {
    // After the channel list: the store opened, the list matched to the guide, then the rows in
    // view asked for.
    double begin = Now();
    {
      TGuideStore opened(store_path);
      const TChannelGuide shown(opened, list);
      const TGuideMatcher matcher(opened.Channels());
      for (size_t i = 0; i < 30 && i < list[0].channels.size(); ++i) shown.NowNext(0, i, now);
    }
    ready.push_back((Now() - begin) * 1000);
    const TChannelGuide channel_guide(store, list);
    matched = channel_guide.MatchedCount();
    const TChannelGuide fresh(store, list);
    const auto all = [&](const TChannelGuide& g, int64_t at) {
      int found = 0;
      for (size_t c = 0; c < list.size(); ++c) {
        for (size_t i = 0; i < list[c].channels.size(); ++i)
          found += g.NowNext(c, i, at).now ? 1 : 0;
      }
      if (found == 0) std::printf("no programme on now?\n");
    };
    begin = Now();
    const double begin_cpu = CpuNow();
    all(fresh, now);
    first.push_back((Now() - begin) * 1000);
    first_cpu.push_back((CpuNow() - begin_cpu) * 1000);
    // A minute later, within the same programmes for nearly every channel.
    begin = Now();
    all(fresh, now + 60);
    again.push_back((Now() - begin) * 1000);
  }
  const std::string channels_text = std::to_string(matched) + " channels";
  PrintValue("now and next of " + channels_text + ", first", Median(first), "ms", "< 10 ms");
  PrintValue("now and next of " + channels_text + ", first, CPU", Median(first_cpu), "ms",
             "< 10 ms");
  PrintValue("now and next of " + channels_text + ", again a minute later", Median(again), "ms",
             "< 10 ms");
  PrintValue("start from the cache: store opened, list matched, now of 30 rows in view",
             Median(ready), "ms", "< 100 ms after the channel list");

  {
    // A programme search as the window's box asks it over the guide's whole week, the list's
    // channels only: the first one reads the search keys, then every keystroke of a query typed.
    TGuideStore searching(store_path);
    const int64_t from = now - 86400;
    const int64_t to = now + 8 * 86400;
    // The title on now: "新闻直播间 第N期".
    const std::string typed = "xinwenzhibojiandi" + std::to_string(now / 1800 % 1000) + "qi";
    std::vector<double> loads, keystrokes;
    size_t found = 0;
    for (int run = 0; run < std::max(runs, 3); ++run) {
      TGuideStore opened(store_path);
      double begin = Now();
      opened.FindProgrammes("x", from, to, kProgrammeSearchLimit);
      loads.push_back((Now() - begin) * 1000);
      for (size_t length = 1; length <= typed.size(); ++length) {
        begin = Now();
        found =
            opened.FindProgrammes(typed.substr(0, length), from, to, kProgrammeSearchLimit).size();
        keystrokes.push_back((Now() - begin) * 1000);
      }
    }
    PrintValue("programme search, first after the guide changed (reads the search keys)",
               Median(loads), "ms", "once per guide import");
    PrintValue("programme search per keystroke, a week of " + std::to_string(channels) +
                   " channels (median)",
               Median(keystrokes), "ms", "< 50 ms");
    PrintValue("programme search per keystroke, slowest",
               *std::max_element(keystrokes.begin(), keystrokes.end()), "ms", "< 50 ms");
    std::printf("(the last query found %zu programmes)\n", found);
  }

  if (bigger > 1) {
    const std::string big = (folder / "bigger.xml.gz").string();
    const int64_t big_size = WriteGuide(big, channels * bigger, days, start);
    std::printf("bigger guide: %d channels, %.1f MB of XML, %.1f MB gzip\n", channels * bigger,
                static_cast<double>(big_size) / 1e6, static_cast<double>(fs::file_size(big)) / 1e6);
    ResetPeakResidentBytes();
    const int64_t big_before = ResidentBytes();
    const double begin = Now();
    TGuideStore big_store((folder / "bigger.sqlite").string());
    TFileInput input(big);
    big_store.Import("bench", input, keys, KeepOptions(now));
    const double took = Now() - begin;
    PrintValue("bigger guide import", took, "s", "memory bounded");
    PrintValue("bigger guide import memory growth",
               static_cast<double>(PeakResidentBytes() - big_before) / (1 << 20), "MB", "<= 64 MB");
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
