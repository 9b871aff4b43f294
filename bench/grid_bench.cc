// The guide's grid ("节目表"), printed, never judged: a store holding N channels with D days of
// half-hour programmes (as the guide bench generates them), the grid drawn offscreen at
// 1280x800 over them, read through the window's guide controller as the window reads them:
//   - opening it: the rows of N channels matched to the guide, the programmes in view read from
//     the store and the first paint, the first time and again (target under 200 ms);
//   - scrolling a day across, a fifth of the view per frame, then every channel down, three rows
//     (a wheel's notch) per frame: the longest frame and the 99th percentile (target every frame
//     under 16 ms). Each frame is the scroll and a whole synchronous paint.
//
// Usage: grid_bench [--channels N] [--days D]   (defaults 1000 and 7)
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/guide_controller.h"
#include "app/guide_grid.h"
#include "app/guide_grid_view.h"
#include "bench_support.h"
#include "bench_view.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "guide/guide_input.h"
#include "guide/guide_store.h"

namespace {

using namespace qelvu;
namespace fs = std::filesystem;

std::string Stamp(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S +0000", &utc);
  return text;
}

// A guide of `channels` channels with half-hour programmes over `days` days from `start`.
std::string MakeGuide(int channels, int days, int64_t start) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (int c = 0; c < channels; ++c) {
    text += "<channel id=\"ch" + std::to_string(c) + "\"><display-name>频道" + std::to_string(c) +
            "</display-name></channel>\n";
  }
  for (int c = 0; c < channels; ++c) {
    for (int64_t t = start; t < start + days * 86400; t += 1800) {
      text += "<programme start=\"" + Stamp(t) + "\" stop=\"" + Stamp(t + 1800) +
              "\" channel=\"ch" + std::to_string(c) + "\"><title>新闻直播间 第" +
              std::to_string(t / 1800 % 1000) +
              "期</title><desc>今日要闻、国内国际新闻、天气与交通。</desc>"
              "<category>新闻</category></programme>\n";
    }
  }
  return text + "</tv>\n";
}

// CPU time of the calling thread, in milliseconds: what the window's thread itself spent, apart
// from the time other processes on a shared machine took from it.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  int channels = 1000;
  int days = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--channels") == 0) channels = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--days") == 0) days = std::atoi(argv[i + 1]);
  }
  QApplication app(argc, argv);
  const fs::path folder =
      fs::temp_directory_path() / ("qelvu-grid-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const int64_t now = std::time(nullptr) / 1800 * 1800 + 600;
  // A day back, the rest ahead.
  const int64_t start = now - 86400;
  const std::string store_path = (folder / "guide.sqlite").string();
  {
    TGuideStore store(store_path);
    std::vector<TMatchKey> keys;
    for (int c = 0; c < channels; ++c) keys.push_back({"ch" + std::to_string(c), "", ""});
    const std::string guide = MakeGuide(channels, days, start);
    TMemoryInput input(guide);
    TImportOptions options;
    options.keep_from = start;
    store.Import("bench", input, keys, options);
  }

  // The list as a playlist gives it, matched to the guide by tvg-id, read through the window's
  // own guide controller.
  bench::TBenchView window;
  TreeNode category;
  for (int c = 0; c < channels; ++c) {
    if (c % 50 == 0)
      category = window.tv1().AddCategory(Utf8ToGbk("分组 " + std::to_string(c / 50)));
    TChannelOptions options;
    options.source = "bench.m3u";
    options.tags.tvg_id = "ch" + std::to_string(c);
    window.tv1().AddChannel(category, Utf8ToGbk("频道 " + std::to_string(c)),
                            "http://s.bench/" + std::to_string(c), EncodeChannelOptions(options));
  }
  TGuideController guide(window, window, store_path, {}, (folder / "qelvu.conf").string());
  guide.ListShown();
  TGuideGrid::TSource source;
  source.programmes = [&](TreeNode node, int64_t from, int64_t to) {
    return guide.Programmes(node, from, to);
  };
  source.has_programmes = [&](TreeNode node) { return guide.HasProgrammes(node); };
  source.catchup = [](TreeNode node, const TProgramme&) { return node.ChannelRow() % 2 == 0; };
  TGuideGrid grid(source);
  TGuideGridView view(grid);
  view.resize(1280, 800);
  view.RowTitle = [&](TreeNode node) { return guide.RowGuide(node).now_title; };
  view.show();
  QApplication::processEvents();

  const int runs = bench::Runs(5);
  std::vector<double> opens;
  for (int run = 0; run < runs; ++run) {
    const double began = bench::Now();
    const auto [from, to] = guide.Span();
    grid.Open(window.tv1(), TreeNode::Channel(channels / 50 / 2, 10), from, to, false);
    view.Refresh();
    view.canvas()->repaint();
    opens.push_back((bench::Now() - began) * 1000);
  }
  bench::PrintValue("grid: opening over " + std::to_string(channels) + " channels, " +
                        std::to_string(days) + " days, to the first paint, the first time",
                    opens.front(), "ms", "200 ms");
  bench::PrintValue("grid: opening it again", bench::Median(opens), "ms", "200 ms");
  std::printf("grid: %zu rows\n", grid.rows().size());

  std::vector<double> frames;
  std::vector<double> cpu;
  const auto frame = [&](const auto& scroll) {
    const double began = bench::Now();
    const double cpu_began = ThreadCpuMs();
    scroll();
    view.canvas()->repaint();
    frames.push_back((bench::Now() - began) * 1000);
    cpu.push_back(ThreadCpuMs() - cpu_began);
  };
  const int64_t step = (1280 - TGuideGridCanvas::kChannelWidth) / 5;
  const int64_t day_width = 86400 / TGuideGrid::kColumnSeconds * grid.column_width();
  for (int64_t moved = 0; moved < day_width; moved += step) {
    frame([&] { grid.ScrollPixels(step); });
  }
  for (int row = 0; row < static_cast<int>(grid.rows().size()); row += 3) {
    frame([&] { grid.ScrollRows(3); });
  }
  bench::PrintValue("grid: scrolling a day across and every channel down, longest frame",
                    *std::max_element(frames.begin(), frames.end()), "ms", "16 ms");
  bench::PrintValue("grid: scrolling, 99th percentile frame", Percentile(frames, 0.99), "ms",
                    "16 ms");
  bench::PrintValue("grid: scrolling, longest frame in the window thread's CPU time",
                    *std::max_element(cpu.begin(), cpu.end()), "ms", "16 ms");
  bench::PrintValue("grid: scrolling, median frame", bench::Median(frames), "ms", "16 ms");
  std::printf("grid: %zu frames, %d cells in the last\n", frames.size(),
              view.canvas()->painted_cells());
  fs::remove_all(folder);
  return 0;
}
