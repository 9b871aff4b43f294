#include "record/timeshift_buffer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/media_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kGiB = int64_t{1} << 30;

// The process's address space, from /proc/self/status.
int64_t VirtualBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmSize:")) return std::stoll(line.substr(7)) * 1024;
  }
  return 0;
}

// Asks `port` of 127.0.0.1 for `path` and reads the answer to its end.
void Fetch(uint16_t port, const std::string& path) {
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(handle, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  char bytes[4096];
  while (::recv(handle, bytes, sizeof bytes, 0) > 0) {
  }
  ::close(handle);
}

std::vector<int64_t> Sequences(const TTimeshiftIndex& index) {
  std::vector<int64_t> sequences;
  for (const TTimeshiftSegment& segment : index.Segments()) sequences.push_back(segment.sequence);
  return sequences;
}

TEST(TimeshiftIndex, DropsTheOldestSegmentsOverItsTimeItsBytesOrTheFreeSpace) {
  struct TCase {
    const char* name;
    int segments;
    double duration;
    int64_t bytes;
    TTimeshiftBounds bounds;
    int64_t free_bytes;
    std::vector<int64_t> kept;
  };
  const TCase cases[] = {
      {"within every bound", 5, 6, kMiB, {}, 100 * kGiB, {0, 1, 2, 3, 4}},
      {"30 minutes of 6 s segments", 310, 6, kMiB, {}, 100 * kGiB, {10}},
      {"time exactly at the bound", 3, 0.1, 1, {.seconds = 0.3}, 100 * kGiB, {0, 1, 2}},
      {"two hours at most", 1300, 6, 1, {.seconds = 5 * 3600}, 100 * kGiB, {100}},
      {"bytes", 10, 6, 300 * kMiB, {}, 100 * kGiB, {4, 5, 6, 7, 8, 9}},
      {"free space kept", 10, 6, 100 * kMiB, {}, kGiB - 250 * kMiB, {3, 4, 5, 6, 7, 8, 9}},
      {"no room at all", 4, 6, kMiB, {}, kGiB - 10 * kMiB, {}},
  };
  for (const TCase& c : cases) {
    TTimeshiftIndex index;
    for (int i = 0; i < c.segments; ++i) {
      index.Add({.source_sequence = 1000 + i,
                 .duration = c.duration,
                 .file = std::to_string(i) + ".ts",
                 .bytes = c.bytes});
    }
    // The free space is what it was with every segment on disk.
    const std::vector<TTimeshiftSegment> dropped = index.Trim(c.bounds, c.free_bytes);
    std::vector<int64_t> kept = Sequences(index);
    // A long run is summed up by its first segment kept.
    if (c.kept.size() == 1 && kept.size() > 1) kept.resize(1);
    EXPECT_EQ(kept, c.kept) << c.name;
    EXPECT_EQ(dropped.size() + index.Segments().size(), static_cast<size_t>(c.segments)) << c.name;
    EXPECT_NEAR(index.Seconds(), static_cast<double>(index.Segments().size()) * c.duration, 1e-6)
        << c.name;
    EXPECT_EQ(index.Bytes(), static_cast<int64_t>(index.Segments().size()) * c.bytes) << c.name;
    EXPECT_LE(index.Seconds(), std::min(c.bounds.seconds, kTimeshiftMaxSeconds) + 1e-6) << c.name;
    EXPECT_LE(index.Bytes(), c.bounds.bytes) << c.name;
  }
}

TEST(TimeshiftIndex, KeepsDiscontinuitiesAndMarksGapsInTheServersNumbers) {
  struct TCase {
    const char* name;
    std::vector<int64_t> source;
    std::vector<bool> marked;  // by the server
    std::vector<bool> expected;
  };
  const TCase cases[] = {
      {"one after another", {5, 6, 7}, {false, false, false}, {false, false, false}},
      {"the server's own", {5, 6, 7}, {false, true, false}, {false, true, false}},
      {"the first follows nothing", {5, 6}, {true, false}, {false, false}},
      {"segments missed", {5, 6, 9, 10}, {false, false, false, false}, {false, false, true, false}},
      {"numbers started again",
       {80, 81, 0, 1},
       {false, false, false, false},
       {false, false, true, false}},
  };
  for (const TCase& c : cases) {
    TTimeshiftIndex index;
    for (size_t i = 0; i < c.source.size(); ++i) {
      index.Add({.source_sequence = c.source[i],
                 .duration = 2,
                 .discontinuity = c.marked[i],
                 .file = std::to_string(i) + ".ts"});
    }
    std::vector<bool> discontinuities;
    for (const TTimeshiftSegment& segment : index.Segments()) {
      discontinuities.push_back(segment.discontinuity);
    }
    EXPECT_EQ(discontinuities, c.expected) << c.name;
    EXPECT_EQ(Sequences(index).back(), static_cast<int64_t>(c.source.size()) - 1) << c.name;
  }
}

TEST(TimeshiftIndex, ItsPlaylistNumbersWhatWasDropped) {
  TTimeshiftIndex index;
  for (int i = 0; i < 4; ++i) {
    index.Add(
        {.source_sequence = i < 2 ? i : 48 + i, .duration = 4.5, .file = "f" + std::to_string(i)});
  }
  EXPECT_EQ(
      index.MediaPlaylist("/ts/", "?k=1"),
      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:5\n#EXT-X-PLAYLIST-TYPE:EVENT\n"
      "#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-DISCONTINUITY-SEQUENCE:0\n"
      "#EXTINF:4.500000,\n/ts/0.ts?k=1\n#EXTINF:4.500000,\n/ts/1.ts?k=1\n"
      "#EXT-X-DISCONTINUITY\n#EXTINF:4.500000,\n/ts/2.ts?k=1\n#EXTINF:4.500000,\n/ts/3.ts?k=1\n");
  index.Trim({.seconds = 4.5}, 100 * kGiB);
  // A player that had the dropped segments counts the same discontinuities.
  EXPECT_EQ(index.MediaPlaylist(""),
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:5\n"
            "#EXT-X-MEDIA-SEQUENCE:3\n#EXT-X-DISCONTINUITY-SEQUENCE:1\n#EXTINF:4.500000,\n3.ts\n");
  EXPECT_EQ(index.Find(3)->file, "f3");
  EXPECT_EQ(index.Find(2), nullptr);
}

TEST(TimeshiftBuffer, CleansOnlyTheFoldersNoLivingBufferHolds) {
  const test::TTempFolder folder;
  const std::filesystem::path root = folder / "timeshift";
  std::filesystem::create_directories(root / "run-1-0");
  std::ofstream(root / "run-1-0" / "lock");
  std::ofstream(root / "run-1-0" / "0.ts") << "media";
  std::filesystem::create_directories(root / "run-2-0");  // died before its lock
  std::filesystem::create_directories(root / "other");
  // Another process's buffer: its lock is held.
  std::filesystem::create_directories(root / "run-3-0");
  const int held = ::open((root / "run-3-0" / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  {
    // Nothing answers there: the buffer fails, and its folder stays while it lives.
    const TTimeshiftBuffer buffer({.url = "http://127.0.0.1:1/live.m3u8", .root = root});
    EXPECT_EQ(CleanStaleTimeshiftFolders(root), 2);
    EXPECT_TRUE(std::filesystem::exists(buffer.Folder()));
    EXPECT_TRUE(std::filesystem::exists(root / "run-3-0"));
    EXPECT_TRUE(std::filesystem::exists(root / "other"));
    EXPECT_FALSE(std::filesystem::exists(root / "run-1-0"));
    EXPECT_FALSE(std::filesystem::exists(root / "run-2-0"));
  }
  ::close(held);
  EXPECT_EQ(CleanStaleTimeshiftFolders(root), 1);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"other"});
}

TEST(TimeshiftBuffer, KeepsALivePlaylistsSegmentsWithTheLinesOptions) {
  const test::TTempFolder folder;
  const std::filesystem::path served = folder / "served";
  std::filesystem::create_directories(served);
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:7\n";
  for (int i = 0; i < 5; ++i) {
    std::ofstream(served / ("s" + std::to_string(i) + ".ts")) << std::string(1000 + i, 'a' + i);
    if (i == 3) text += "#EXT-X-DISCONTINUITY\n";
    if (i < 4) text += "#EXTINF:1.0,\ns" + std::to_string(i) + ".ts\n";
  }
  std::ofstream(served / "live.m3u8") << text;
  test::TMediaServer server(served);
  server.RequireUserAgent("Box/1.0");
  TRequestOptions options;
  options.user_agent = "Box/1.0";
  std::filesystem::path run;
  {
    const TTimeshiftBuffer buffer(
        {.url = server.Url("/live.m3u8"), .options = options, .root = folder / "timeshift"});
    run = buffer.Folder();
    // It starts where the player does, three segments before the live edge, and asks again.
    for (int i = 0; i < 200 && buffer.Index().Segments().size() < 3; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    std::ofstream(served / "live.m3u8", std::ios::app) << "#EXTINF:1.0,\ns4.ts\n#EXT-X-ENDLIST\n";
    for (int i = 0; i < 300 && buffer.Running(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(buffer.Running());
    EXPECT_EQ(buffer.Failure(), "");
    const TTimeshiftIndex index = buffer.Index();
    std::vector<int64_t> sources;
    std::vector<bool> discontinuities;
    for (const TTimeshiftSegment& segment : index.Segments()) {
      sources.push_back(segment.source_sequence);
      discontinuities.push_back(segment.discontinuity);
    }
    EXPECT_EQ(sources, (std::vector<int64_t>{8, 9, 10, 11}));
    EXPECT_EQ(discontinuities, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(index.Bytes(), 1001 + 1002 + 1003 + 1004);
    EXPECT_DOUBLE_EQ(index.Seconds(), 4);
    std::ifstream kept(buffer.SegmentFile(1));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), std::string(1002, 'c'));
    EXPECT_EQ(buffer.SegmentFile(4), std::filesystem::path());
  }
  EXPECT_FALSE(std::filesystem::exists(run));
}

// The bench's loopback server feeds a buffer thousands of segments in one run, each on a
// connection of its own: what it keeps of a connection once it is over would be memory of the
// bench's own in the buffer's figures. A worker's stack stays mapped until its thread is joined.
TEST(TimeshiftBuffer, ALongRunsLoopbackServerKeepsNothingOfItsPastConnections) {
  const test::TTempFolder folder;
  std::ofstream(folder / "s.ts") << std::string(1000, 'a');
  test::TMediaServer server(folder.path());
  server.KeepNoRequests();
  Fetch(server.Port(), "/s.ts");
  const int64_t before = VirtualBytes();
  for (int i = 0; i < 100; ++i) Fetch(server.Port(), "/s.ts?n=" + std::to_string(i));
  // A hundred stacks kept would be 800 MB; the allocator may reserve an arena or two of 64 MB for
  // new threads on its own.
  EXPECT_LT(VirtualBytes() - before, 320 * kMiB);
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace qelvu
