// Recording's CPU: qelvu-record recording a 1080p50 stream at 6 Mbit/s from 127.0.0.1, as HLS
// (1 s segments) and as a continuous TS that ffmpeg sends at real-time rate, its CPU (user and
// system) as a share of one core over the seconds of stream it recorded (ffprobe's duration of
// the file). The recorder copies and never decodes, so the share is small whatever the picture.
// Each HLS figure is the median over the runs; the TS one is one run of its stretch.
//
// Usage: record_bench [--smoke]   (--smoke: a small, short stream, for the test that it runs)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/live_server.h"
#include "support/media_server.h"

namespace qelvu::bench {
namespace {

double ProbedSeconds(const std::filesystem::path& file) {
  const std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                              file.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return read ? std::atof(line) : 0;
}

// The share of one core qelvu-record spent per second of `url` recorded; 0 when it failed.
double RecordCpuShare(const std::string& url, const std::filesystem::path& file,
                      const char* seconds) {
  std::vector<std::string> argv = {QELVU_RECORD, "-o", file.string(), url};
  if (seconds != nullptr) argv.insert(argv.begin() + 1, {"--for", seconds});
  const TRunTimes times = RunProcess(argv);
  const double recorded = ProbedSeconds(file);
  std::filesystem::remove(file);
  if (times.exit_code != 0 || recorded <= 0) return 0;
  return 100.0 * times.cpu / recorded;
}

void Report(const char* what, const std::vector<double>& shares, const char* runs) {
  const std::string name = std::string("CPU of recording 1080p50 (") + what + ")";
  for (const double share : shares) {
    if (share == 0) {
      std::printf("%s: the recording failed\n", name.c_str());
      return;
    }
  }
  std::printf("%s: %.2f %% of one core (qelvu-record, per second recorded, %s) (target < 5 %%)\n",
              name.c_str(), Median(shares), runs);
}

}  // namespace
}  // namespace qelvu::bench

int main(int argc, char** argv) {
  using namespace qelvu::bench;
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::filesystem::path media =
      std::filesystem::temp_directory_path() / ("qelvu-bench-record-" + std::to_string(::getpid()));
  std::filesystem::create_directories(media / "hls");
  const std::string source = (media / "source.mp4").string();
  const std::string picture = smoke ? "testsrc2=size=320x180:rate=25:duration=3"
                                    : "testsrc2=size=1920x1080:rate=50:duration=12";
  const std::string make =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i " + picture +
      " -f lavfi -i sine=frequency=440:duration=12 -shortest -c:v libx264 -preset ultrafast"
      " -tune zerolatency -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0 -b:v 6M -c:a aac"
      " -b:a 128k '" +
      source + "' && ffmpeg -hide_banner -loglevel error -y -i '" + source +
      "' -c copy -f hls -hls_time 1 -hls_playlist_type vod -hls_segment_filename '" +
      (media / "hls" / "seg%03d.ts").string() + "' '" + (media / "hls" / "index.m3u8").string() +
      "'";
  if (std::system(make.c_str()) != 0) {
    std::printf("CPU of recording 1080p50: ffmpeg could not make the stream\n");
    std::filesystem::remove_all(media);
    return 0;
  }
  {
    qelvu::test::TMediaServer server(media);
    qelvu::test::TLiveServer live;
    live.Serve("/rtp/239.3.1.241:8000", "video/mp2t", qelvu::test::LoopedSource(source, "mpegts"));
    std::vector<double> hls;
    for (int run = 0, runs = Runs(5); run < runs; ++run) {
      hls.push_back(RecordCpuShare(server.Url("/hls/index.m3u8"), media / "hls.ts", nullptr));
    }
    Report("HLS", hls, "median");
    Report(
        "continuous TS",
        {RecordCpuShare(live.Url("/rtp/239.3.1.241:8000"), media / "live.ts", smoke ? "3" : "15")},
        "one run");
  }
  std::filesystem::remove_all(media);
  return 0;
}
