// Guide interface figures: a list of N channels that only a per-channel guide interface on
// loopback knows, in the window's guide logic over the real channel tree. How long after the
// rows in view are painted their titles on now appear (40 rows, each asked as a row paints it,
// four questions at a time), and how many questions scrolling through the whole list a page at a
// time sends against the rows it showed, and how soon the rows where it stopped show their titles.
//
// Usage: interface_bench [--channels N]   (default 10000)
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/guide_controller.h"
#include "bench_support.h"
#include "bench_view.h"
#include "channels/channel_sources.h"
#include "channels/source_list.h"
#include "guide/guide_interface.h"

namespace qelvu::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRowsInView = 40;

// A day of half-hour programmes, as the interface answers every channel.
std::string Day(const std::string& day) {
  std::string json = R"({"date":")" + day + R"(","epg_data":[)";
  for (int minute = 0; minute < 24 * 60; minute += 30) {
    char item[160];
    std::snprintf(item, sizeof item,
                  R"(%s{"start":"%02d:%02d","end":"%02d:%02d","title":"节目 %d","desc":""})",
                  minute == 0 ? "" : ",", minute / 60, minute % 60, (minute + 30) / 60,
                  (minute + 30) % 60, minute / 30);
    json += item;
  }
  return json + "]}";
}

}  // namespace
}  // namespace qelvu::bench

int main(int argc, char** argv) {
  using namespace qelvu;
  using namespace qelvu::bench;
  int channels = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--channels") == 0)
      channels = std::max(kRowsInView, std::atoi(argv[i + 1]));
  }
  QApplication application(argc, argv);
  const fs::path folder =
      fs::temp_directory_path() / ("qelvu-interface-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const int64_t now = std::time(nullptr);
  // Whatever day is asked, the answer is of today's: the figures are about the asking.
  TStaticServer server({{"/epg", Day(InterfaceDay(now))}});
  const std::string interface = server.Url("/epg?ch={name}&date={date}");

  const int runs = Runs(3);
  std::vector<double> shown_ms;
  std::vector<double> after_scroll_ms;
  int questions = 0;
  int rows_shown = 0;
  for (int run = 0; run < runs; ++run) {
    fs::remove_all(folder / "store");
    TBenchView view;
    const TChannelSource source = TChannelSource::Playlist((folder / "bench.txt").string());
    TChannelOptions options;
    options.source = source.Key();
    const std::string encoded = EncodeChannelOptions(options);
    const TreeNode category = view.tv1().AddCategory("Bench");
    for (int i = 0; i < channels; ++i) {
      view.tv1().AddChannel(category, "Channel " + std::to_string(i),
                            "http://s.bench/" + std::to_string(i), encoded);
    }
    TSources sources;
    sources.Add(source);
    TGuideController guide(view, view, (folder / "store/guide.sqlite").string(), {},
                           (folder / "qelvu.conf").string());
    guide.SetSources(sources);
    guide.SourcesRead({{source.Key(), {interface}}});
    guide.ListShown();

    // The rows in view paint, each asking as it goes; then the window turns until they all show
    // a title.
    QElapsedTimer clock;
    clock.start();
    const auto all_shown = [&](int first) {
      for (int row = first; row < first + kRowsInView && row < channels; ++row) {
        if (guide.RowGuide(TreeNode::Channel(0, row)).now_title.empty()) return false;
      }
      return true;
    };
    while (!all_shown(0) && clock.elapsed() < 30000) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    shown_ms.push_back(clock.nsecsElapsed() / 1e6);

    // A page at a time to the end, each page painted once and the window turning once, as a
    // person dragging the scroll bar sees it.
    rows_shown = 0;
    for (int first = 0; first < channels; first += kRowsInView) {
      for (int row = first; row < first + kRowsInView && row < channels; ++row) {
        guide.RowGuide(TreeNode::Channel(0, row));
        ++rows_shown;
      }
      QApplication::processEvents();
    }
    // Where the scroll stopped, the rows in view show their titles without waiting for the rows
    // it passed by.
    const int last_page = (channels - 1) / kRowsInView * kRowsInView;
    clock.restart();
    while (!all_shown(last_page) && clock.elapsed() < 30000) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    after_scroll_ms.push_back(clock.nsecsElapsed() / 1e6);
    questions = guide.InterfaceQuestions();
  }
  PrintValue("guide interface: titles on now of " + std::to_string(kRowsInView) +
                 " rows in view shown after they were painted, loopback",
             Median(shown_ms), "ms", "<= 1000 ms");
  PrintValue("guide interface: titles on now of the rows in view where a scroll through " +
                 std::to_string(channels) + " channels stopped",
             Median(after_scroll_ms), "ms", "<= 1000 ms");
  std::printf(
      "guide interface: scrolling through %d channels a page at a time sent %d questions for %d "
      "rows shown (target no more than the rows shown)\n",
      channels, questions, rows_shown);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
