// Playlist figures: a playlist of N entries read, parsed and applied into the real tree, against
// reading the same file and splitting its lines with a plain loop; and how long the window's
// thread stands still meanwhile: the longest gap between the ticks of a 10 ms timer during the
// apply, and the snapshot of the shown list a refresh takes at its start; and that gap while a
// refresh of a large list is applied over the list shown; a TXT list of the same size into the
// tree against its own lines, and the TXT reader against the M3U reader on the same channels.
// Runs offscreen.
//
// Usage: playlist_bench [--entries N] [--channels M]   (defaults: 100000, 200000)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/list_view.h"
#include "bench_support.h"
#include "bench_view.h"
#include "channels/channel_layout.h"
#include "channels/channel_sources.h"
#include "channels/directory_client.h"
#include "channels/source_list.h"

namespace qelvu::bench {
namespace {

// A playlist shaped like the published ones: Chinese group titles and names, tvg attributes,
// absolute and relative addresses, now and then request options.
std::string MakePlaylist(int entries) {
  std::string text = "#EXTM3U x-tvg-url=\"http://epg.example/e.xml\"\n";
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    text += "#EXTINF:-1 tvg-id=\"ch" + n + "\" tvg-name=\"频道" + n +
            "\" tvg-logo=\"http://logo.example/" + n + ".png\" group-title=\"分组" +
            std::to_string(i % 100) + "\",频道 " + n + " 高清\n";
    if (i % 10 == 0) text += "#EXTVLCOPT:http-user-agent=Box/1.0\n";
    text += i % 2 ? "http://stream" + std::to_string(i % 7) + ".example/live/" + n + ".m3u8\n"
                  : "live/" + n + "/index.m3u8\n";
  }
  return text;
}

// The same channels as a TXT list (one `#genre#` heading a group, the request option after a
// `|`) and as an M3U playlist without the attributes TXT cannot carry: what each reader alone
// takes for one list.
std::string SameChannels(int entries, bool txt) {
  std::string text = txt ? "" : "#EXTM3U\n";
  for (int group = 0; group < 100; ++group) {
    const std::string title = "分组" + std::to_string(group);
    if (txt) text += title + ",#genre#\n";
    for (int i = group; i < entries; i += 100) {
      const std::string n = std::to_string(i);
      const std::string url =
          "http://stream" + std::to_string(i % 7) + ".example/live/" + n + ".m3u8";
      if (txt) {
        text += "频道 " + n + " 高清," + url + (i % 10 == 0 ? "|User-Agent=Box/1.0\n" : "\n");
      } else {
        text += "#EXTINF:-1 group-title=\"" + title + "\",频道 " + n + " 高清\n";
        if (i % 10 == 0) text += "#EXTVLCOPT:http-user-agent=Box/1.0\n";
        text += url + "\n";
      }
    }
  }
  return text;
}

// The anchor: the file read and cut into lines, nothing more. The lines are handed back, as the
// measured side keeps its tree: neither side's time includes letting go of what it made.
std::vector<std::string> PlainLines(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

// Applies `result` and runs the event loop until it is in the tree; the heartbeat's longest
// gap in milliseconds goes to `longest_gap`.
void Apply(TBenchView& view, std::shared_ptr<const TRefreshResult> result, double* longest_gap) {
  QObject context;
  TListApply apply(context);
  QTimer heartbeat;
  heartbeat.setInterval(10);
  QElapsedTimer clock;
  double gap = 0;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    gap = std::max(gap, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    clock.restart();
  });
  heartbeat.start();
  clock.start();
  bool done = false;
  apply.Start(view, std::move(result), [&done] { done = true; });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents);
  // The gap that the last slice ended, as the heartbeat would see it next.
  gap = std::max(gap, static_cast<double>(clock.nsecsElapsed()) / 1e6);
  if (longest_gap != nullptr) *longest_gap = gap;
}

// Reads `source` as the refresh worker does and applies its list into the tree; the result.
std::shared_ptr<const TRefreshResult> ReadAndApply(TBenchView& view, const TChannelSource& source) {
  THttpPageSource pages;
  auto result = std::make_shared<TRefreshResult>();
  result->changed = true;
  // As the refresh worker joins its sources.
  std::vector<TChannelList> per_source;
  per_source.push_back(ReadChannelSource(source, {}, pages));
  result->list = ComposeList(std::move(per_source));
  Apply(view, result, nullptr);
  return result;
}

void PlaylistFigures(int entries, int runs, const std::string& folder) {
  const std::string file = folder + "/big.m3u8";
  std::ofstream(file, std::ios::binary) << MakePlaylist(entries);
  const TChannelSource source = TChannelSource::Playlist(file);
  TBenchView view;
  QCoreApplication::processEvents();

  std::vector<double> ours, anchor, gaps, snapshots, arranged, copied, hides;
  size_t channels = 0;
  for (int run = 0; run < runs; ++run) {
    view.tv1().Clear();
    QCoreApplication::processEvents();
    double start = Now();
    const std::shared_ptr<const TRefreshResult> result = ReadAndApply(view, source);
    ours.push_back((Now() - start) * 1000);
    channels = static_cast<size_t>(view.tv1().NodeCount());

    {
      start = Now();
      const std::vector<std::string> lines = PlainLines(file);
      anchor.push_back((Now() - start) * 1000);
    }

    // The window's side alone, the list already read: a full apply over a shown list.
    start = Now();
    const TChannelList shown = ListFromTree(view.tv1());
    snapshots.push_back((Now() - start) * 1000);
    double gap = 0;
    Apply(view, result, &gap);
    gaps.push_back(gap);

    // What a refresh's worker adds for a user's arrangement: a channel hidden and one moved in
    // each of the first four categories, against copying the list.
    TChannelLayout layout;
    start = Now();
    layout.Hide(result->list, result->list[0].name, result->list[0].channels[0].name);
    hides.push_back((Now() - start) * 1000);
    for (size_t i = 0; i < std::min<size_t>(4, result->list.size()); ++i) {
      const TListCategory& category = result->list[i];
      if (category.channels.size() < 3) continue;
      layout.Hide(result->list, category.name, category.channels[1].name);
      layout.Move(result->list, category.name, category.channels[2].name, -1);
    }
    start = Now();
    const TChannelList copy = result->list;
    copied.push_back((Now() - start) * 1000);
    start = Now();
    const TChannelList shown_arranged = layout.Apply(result->list);
    arranged.push_back((Now() - start) * 1000);
  }
  if (channels != static_cast<size_t>(entries) + 100) {
    std::printf("  WARNING: the tree holds %zu nodes, %d expected\n", channels, entries + 100);
  }
  const std::string size = std::to_string(entries) + " entries";
  PrintRatio("Playlist of " + size + " into the tree", Median(ours), Median(anchor), "ms",
             "ratio <= 3");
  PrintValue("Longest 10 ms heartbeat gap applying " + size,
             *std::max_element(gaps.begin(), gaps.end()), "ms", "<= 50 ms");
  PrintValue("Snapshot of the shown list of " + size, Median(snapshots), "ms", "<= 50 ms");
  PrintRatio("Arranging " + size + " (four categories hidden from and reordered)", Median(arranged),
             Median(copied), "ms", "ratio <= 5");
  PrintValue("One channel hidden in " + size + ", the layout's share", Median(hides), "ms",
             "<= 50 ms");
}

// A TXT list into the tree, as PlaylistFigures measures the playlist; and the TXT reader alone
// against the M3U reader alone on the same channels.
void TxtFigures(int entries, int runs, const std::string& folder) {
  const std::string txt_file = folder + "/big.txt";
  const std::string m3u_file = folder + "/same.m3u8";
  std::ofstream(txt_file, std::ios::binary) << SameChannels(entries, true);
  std::ofstream(m3u_file, std::ios::binary) << SameChannels(entries, false);
  const TChannelSource txt = TChannelSource::Playlist(txt_file);
  const TChannelSource m3u = TChannelSource::Playlist(m3u_file);
  TBenchView view;
  QCoreApplication::processEvents();
  THttpPageSource pages;
  std::vector<double> ours, anchor, txt_read, m3u_read;
  for (int run = 0; run < runs; ++run) {
    view.tv1().Clear();
    QCoreApplication::processEvents();
    double start = Now();
    ReadAndApply(view, txt);
    ours.push_back((Now() - start) * 1000);
    {
      start = Now();
      const std::vector<std::string> lines = PlainLines(txt_file);
      anchor.push_back((Now() - start) * 1000);
    }
    for (const auto& [source, times] : {std::pair{&txt, &txt_read}, std::pair{&m3u, &m3u_read}}) {
      start = Now();
      const TChannelList list = ReadChannelSource(*source, {}, pages);
      times->push_back((Now() - start) * 1000);
    }
  }
  if (view.tv1().NodeCount() != entries + 100) {
    std::printf("  WARNING: the tree holds %d nodes, %d expected\n", view.tv1().NodeCount(),
                entries + 100);
  }
  const std::string size = std::to_string(entries) + " entries";
  PrintRatio("TXT list of " + size + " into the tree", Median(ours), Median(anchor), "ms",
             "ratio <= 3");
  PrintRatio("TXT reader against the M3U reader, the same " + size, Median(txt_read),
             Median(m3u_read), "ms", "ratio <= 1");
}

// A list of `channels` channels in categories of 100, with a mark in every address.
TChannelList MakeList(int channels, const std::string& mark) {
  TChannelList list;
  for (int i = 0; i < channels; ++i) {
    if (i % 100 == 0) list.push_back({"分组" + std::to_string(i / 100), {}});
    list.back().channels.push_back(
        {"频道 " + std::to_string(i), "http://s.example/" + std::to_string(i) + mark, ""});
  }
  return list;
}

std::shared_ptr<TRefreshResult> Refreshed(const TChannelList& shown, TChannelList list) {
  auto result = std::make_shared<TRefreshResult>();
  result->changed = true;
  result->change = DiffLists(shown, list);
  result->list = std::move(list);
  return result;
}

// A refresh of a large list over the same list shown, with a user's view of it to keep: the
// usual one (a channel changed in every tenth category, a few categories gone and new), and one
// where every address changed, so that every channel is replaced.
void RefreshFigures(int channels, int runs) {
  TBenchView view;
  QCoreApplication::processEvents();
  const TChannelList shown = MakeList(channels, "");
  TChannelList usual = shown;
  for (size_t c = 0; c < usual.size(); c += 10) usual[c].channels[50].target += "?moved";
  for (int k = 0; k < 5 && usual.size() > 20; ++k) {
    usual.erase(usual.begin() + static_cast<long>(usual.size() / 2));
    usual.push_back({"新分组" + std::to_string(k), {{"新频道", "http://n.example/", ""}}});
  }
  const TChannelList all_new = MakeList(channels, "?new");
  std::vector<double> usual_gaps, all_gaps;
  for (int run = 0; run < runs; ++run) {
    for (auto* gaps : {&usual_gaps, &all_gaps}) {
      view.tv1().Clear();
      Apply(view, Refreshed({}, shown), nullptr);
      view.widget()->expand(view.widget()->model()->index(3, 0));
      view.tv1().Select(TreeNode::Channel(3, 7));
      double gap = 0;
      Apply(view, Refreshed(shown, gaps == &usual_gaps ? usual : all_new), &gap);
      gaps->push_back(gap);
      if (view.tv1().Selected() != TreeNode::Channel(3, 7)) {
        std::printf("  WARNING: the refresh lost the selection\n");
      }
    }
  }
  const std::string size = std::to_string(channels) + " channels";
  PrintValue("Longest 10 ms heartbeat gap, refresh of " + size + " (a few changed)",
             *std::max_element(usual_gaps.begin(), usual_gaps.end()), "ms", "<= 50 ms");
  PrintValue("Longest 10 ms heartbeat gap, refresh of " + size + " (every one changed)",
             *std::max_element(all_gaps.begin(), all_gaps.end()), "ms", "<= 50 ms");
}

}  // namespace
}  // namespace qelvu::bench

int main(int argc, char** argv) {
  char folder[] = "/tmp/qelvu-bench-playlist-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  QApplication application(argc, argv);
  int entries = 100000;
  int channels = 200000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--entries") == 0) entries = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--channels") == 0) channels = std::atoi(argv[i + 1]);
  }
  qelvu::bench::PlaylistFigures(entries, qelvu::bench::Runs(5), folder);
  qelvu::bench::TxtFigures(entries, qelvu::bench::Runs(5), folder);
  qelvu::bench::RefreshFigures(channels, qelvu::bench::Runs(3));
  std::filesystem::remove_all(folder);
  return 0;
}
