// Channel logo figures, printed, never judged:
//   - scrolling a tree of N channels whose logos are all in the disk cache, a page per frame
//     from top to bottom: the longest frame and the 99th percentile (the heartbeat figure, target
//     every frame under 16 ms), and the memory the logos may take;
//   - a cold cache of M logos on loopback: the time until every one is decoded and shown (target
//     10 s), and the longest the window's event loop went without a turn meanwhile.
//
// Usage: logo_bench [--channels N] [--cold M]   (defaults 10000 and 1000)
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/logo_rows.h"
#include "app/qt_channel_tree.h"
#include "bench_support.h"
#include "channels/source_list.h"
#include "logos/logo_loader.h"
#include "widgets/styled_tree_view.h"

namespace {

using namespace qelvu;
namespace fs = std::filesystem;

std::string Png(int seed) {
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(QColor::fromHsv(seed % 360, 200, 220));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// CPU time of the calling thread, in milliseconds: what the window's thread itself spent, apart
// from the time other processes on a shared machine took from it.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

std::string Address(int channel) {
  return "http://logos.bench/" + std::to_string(channel) + ".png";
}

void ScrollFigure(int channels, const fs::path& folder) {
  {
    TLogoDiskCache cache(folder);
    const int64_t now = LogoNow();
    for (int i = 0; i < channels; ++i) {
      const std::string bytes = Png(i);
      cache.Put(TLogoRecord{Address(i), now, 0, "", "", true}, &bytes);
    }
  }
  TStyledTreeView view;
  view.resize(240, 420);
  auto* tree = new TQtChannelTree(&view);
  const TreeNode category = tree->AddCategory("Bench");
  for (int i = 0; i < channels; ++i) {
    TChannelOptions options;
    options.source = "bench.m3u";
    options.tags.tvg_logo = Address(i);
    tree->AddChannel(category, "Channel " + std::to_string(i),
                     "http://s.bench/" + std::to_string(i), EncodeChannelOptions(options));
  }
  // The disk cache has every logo: the figure must never reach the network.
  TLogoRows rows(&view, tree, folder, "Qelvu/bench");
  tree->RowImage = [&rows](TreeNode node) { return rows.RowImage(node); };
  tree->Expand(category);
  view.show();
  QApplication::processEvents();

  const int64_t rss_before = bench::ResidentBytes();
  QScrollBar* bar = view.verticalScrollBar();
  std::vector<double> frames;
  std::vector<double> cpu;
  QElapsedTimer clock;
  for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
    clock.start();
    const double cpu_start = ThreadCpuMs();
    bar->setValue(value);
    QApplication::processEvents();
    view.viewport()->repaint();
    frames.push_back(clock.nsecsElapsed() / 1e6);
    cpu.push_back(ThreadCpuMs() - cpu_start);
  }
  // Logos arrive between frames, as they would while a person scrolls.
  QElapsedTimer settle;
  settle.start();
  while (!rows.loader().Idle() && settle.elapsed() < 30000) QApplication::processEvents();
  std::sort(frames.begin(), frames.end());
  std::sort(cpu.begin(), cpu.end());
  const double worst = frames.back();
  const double p99 = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
  std::printf(
      "logo scroll, %d channels from the disk cache: %zu frames, longest %.2f ms, 99th "
      "percentile %.2f ms (target every frame under 16 ms); the window thread's own CPU time "
      "per frame at most %.2f ms\n",
      channels, frames.size(), worst, p99, cpu.back());
  const qreal ratio = view.devicePixelRatioF();
  const double per_logo = 4.0 * TLogoRows::kRowLogoSide * TLogoRows::kRowLogoSide * ratio * ratio;
  std::printf(
      "logo memory bound: %zu decoded logos and 1024 placeholders of %.0f bytes each, %.1f MiB "
      "at a device pixel ratio of %.0f (resident grew by %.1f MiB over the scroll)\n",
      TLogoLoader::kMemoryLogos, per_logo,
      (TLogoLoader::kMemoryLogos + 1024) * per_logo / (1 << 20), ratio,
      (bench::ResidentBytes() - rss_before) / double(1 << 20));
}

void ColdFigure(int count, const fs::path& folder) {
  std::map<std::string, std::string> bodies;
  for (int i = 0; i < count; ++i) bodies["/" + std::to_string(i) + ".png"] = Png(i);
  bench::TStaticServer server(std::move(bodies));
  TLogoLoader loader(folder, TLogoRows::kRowLogoSide, 1, "Qelvu/bench");
  std::vector<TLogoRequest> wanted;
  for (int i = 0; i < count; ++i)
    wanted.push_back({server.Url("/" + std::to_string(i) + ".png"), "", ""});
  int shown = 0;
  loader.OnLoaded = [&](const std::string&) { ++shown; };

  // The longest the event loop went without a turn: what a person would see as a stall.
  QElapsedTimer beat;
  double longest_gap = 0;
  QTimer heartbeat;
  heartbeat.setInterval(1);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    longest_gap = std::max(longest_gap, beat.nsecsElapsed() / 1e6);
    beat.restart();
  });
  QElapsedTimer clock;
  clock.start();
  beat.start();
  heartbeat.start();
  loader.Want(wanted);
  while (shown < count && clock.elapsed() < 60000)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const double seconds = clock.nsecsElapsed() / 1e9;
  heartbeat.stop();
  std::printf(
      "logo cold cache, %d logos on loopback: %d shown in %.2f s (target all within 10 s), "
      "longest window stall %.1f ms\n",
      count, shown, seconds, longest_gap);
}

}  // namespace

int main(int argc, char** argv) {
  int channels = 10000;
  int cold = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--channels") == 0) channels = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--cold") == 0) cold = std::atoi(argv[i + 1]);
  }
  QApplication app(argc, argv);
  const fs::path folder =
      fs::temp_directory_path() / ("qelvu-logo-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  ScrollFigure(channels, folder / "scroll");
  ColdFigure(cold, folder / "cold");
  fs::remove_all(folder);
  return 0;
}
