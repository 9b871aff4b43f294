// The time-shift buffer over a long live stream, fed faster than real time from 127.0.0.1: a
// live playlist of 6 s segments of 1 MB whose window moves on by 50 segments a second, so that
// minutes of stream arrive each second. Printed: the largest the buffer's folder grew on disk
// against its bound (the last 30 minutes: 300 segments; a segment being written is on disk
// before the oldest makes way for it), and the program's resident memory before the buffer
// started, when it first held its bound and at the end (the buffer is on disk, so memory stays
// flat while it turns over).
//
// Usage: timeshift_bench [--smoke]   (--smoke: a few seconds, for the test that it runs)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_support.h"
#include "record/timeshift_buffer.h"
#include "support/media_server.h"

namespace {

constexpr int kSegmentSeconds = 6;
constexpr int64_t kSegmentBytes = int64_t{1} << 20;
constexpr int kWindow = 100;
constexpr int kStep = 50;

int64_t FolderBytes(const std::filesystem::path& folder) {
  int64_t bytes = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() == ".ts") bytes += static_cast<int64_t>(it->file_size(error));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qelvu;
  using namespace qelvu::bench;
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::filesystem::path media = std::filesystem::temp_directory_path() /
                                      ("qelvu-bench-timeshift-" + std::to_string(::getpid()));
  std::filesystem::create_directories(media);
  std::ofstream(media / "seg.ts", std::ios::binary) << std::string(kSegmentBytes, '\x47');
  std::atomic<int64_t> last{kWindow - 1};
  const auto publish = [&] {
    const int64_t end = last.load();
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                       std::to_string(end - kWindow + 1) + "\n";
    for (int64_t i = end - kWindow + 1; i <= end; ++i) {
      text +=
          "#EXTINF:" + std::to_string(kSegmentSeconds) + ",\nseg.ts?n=" + std::to_string(i) + "\n";
    }
    std::ofstream(media / "live.part") << text;
    std::filesystem::rename(media / "live.part", media / "live.m3u8");
  };
  publish();
  test::TMediaServer server(media);
  // Its record of thousands of requests would be memory of the bench's own.
  server.KeepNoRequests();
  const int seconds = smoke ? 3 : 30;
  std::atomic<bool> done{false};
  std::thread live([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      last += kStep;
      publish();
    }
  });
  const int64_t resident_before = ResidentBytes();
  const TTimeshiftBounds bounds;
  int64_t largest = 0;
  int64_t resident_after = 0;
  // Once the buffer first holds its bound: from then on only the disk turns over.
  int64_t resident_full = 0;
  double kept = 0;
  {
    TTimeshiftBuffer buffer({.url = server.Url("/live.m3u8"), .root = media / "timeshift"});
    for (int i = 0; i < seconds * 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      largest = std::max(largest, FolderBytes(buffer.Folder()));
      if (resident_full == 0 && buffer.Index().Seconds() >= bounds.seconds) {
        resident_full = ResidentBytes();
      }
    }
    resident_after = ResidentBytes();
    kept = buffer.Index().Seconds();
  }
  done = true;
  live.join();
  std::filesystem::remove_all(media);
  const double bound_mb = bounds.seconds / kSegmentSeconds * kSegmentBytes / 1048576.0;
  std::printf(
      "Time-shift buffer on disk (%d min of stream fed): %.0f MB, holding %.0f s "
      "(bound %.0f MB, %.0f s)\n",
      static_cast<int>(seconds * kStep * kSegmentSeconds / 60), largest / 1048576.0, kept, bound_mb,
      bounds.seconds);
  std::printf(
      "Time-shift buffer memory: %.1f MB resident before it started, %.1f MB when it first "
      "held its bound, %.1f MB at the end (target: flat)\n",
      resident_before / 1048576.0, resident_full / 1048576.0, resident_after / 1048576.0);
  return 0;
}
