// The recording tool run as a user runs it, against loopback servers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "record/media_probe.h"
#include "support/live_server.h"
#include "support/loopback_socket.h"
#include "support/media_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

// Wraps the text in single quotes for the shell and turns each inner quote into '\'' (close,
// escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct TRun {
  int status = -1;
  std::string err;
};

// Runs the tool with `arguments` after the shell's `prelude` (a limit it sets for the tool).
TRun RunRecord(const std::vector<std::string>& arguments, const test::TTempFolder& scratch,
               const std::string& prelude = "") {
  // Each run overwrites this file, so run.err holds only this run's messages.
  const fs::path err_file = scratch / "stderr.txt";
  // The prelude runs before the tool in the same shell. In "(sleep 3; kill -TERM $$) & exec", exec
  // makes the tool take over the shell's process, so the TERM sent to $$ reaches the tool itself.
  std::string command = prelude + " " + Quote(QELVU_RECORD);
  for (const std::string& argument : arguments) command += " " + Quote(argument);
  // Standard input is empty, so the tool can never wait on the terminal.
  command += " 2>" + Quote(err_file.string()) + " </dev/null";
  TRun run;
  const int status = std::system(command.c_str());
  // A run ended by a signal gives -1, which no exit status can equal.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = test::FileBytes(err_file);
  return run;
}

// Replaces each "{key}" of `text` by its value.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    for (size_t at; (at = text.find("{" + key + "}")) != std::string::npos;) {
      // The length plus 2 covers the braces. For example, "{out}/x.ts" with out=/tmp/f becomes
      // "/tmp/f/x.ts".
      text.replace(at, key.size() + 2, value);
    }
  }
  return text;
}

TEST(QelvuRecord, ExitStatusAndMessages) {
  test::TTempFolder folder;
  const fs::path media = test::SharedMedia();
  // These go into the shared media folder, so the plain server serves them next to a and b.
  std::ofstream(media / "page.html") << "<!doctype html><title>Not a stream</title>\n";
  std::ofstream(media / "channels.m3u")
      << "#EXTM3U\n#EXTINF:-1,CCTV-1\nhttp://127.0.0.1:1/1.m3u8\n";
  test::TMediaServer plain(media);
  // A server that answers only the User-Agent its playlist names.
  test::TMediaServer picky(media / "a");
  // Only the second entry's EXTVLCOPT line names this User-Agent. So "cctv-1" records only if the
  // tool finds "CCTV-1 高清" without regard to case or the suffix, and sends that agent.
  picky.RequireUserAgent("QelvuTest/1.0");
  std::ofstream(folder / "channels.m3u")
      << "#EXTM3U\n#EXTINF:-1,CCTV-2\n" + picky.Url("/none.m3u8") +
             "\n#EXTINF:-1,CCTV-1 高清\n#EXTVLCOPT:http-user-agent=QelvuTest/1.0\n" +
             picky.Url("/hls/index.m3u8") + "\n";
  test::TLiveServer live;
  live.Serve("/channel.ts", "video/mp2t", test::LoopedSource(media / "a" / "clip.mp4", "mpegts"));
  const std::vector<std::pair<std::string, std::string>> values = {
      {"out", folder.path().string()},
      {"plain", plain.Url("")},
      {"live", live.Url("")},
      {"closed", "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort())},
  };

  // An empty file means no recording is probed, and an empty says means stderr must be empty.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    const char* says;
    // Where the recording is, when one is left.
    const char* file = "";
    const char* prelude = "";
  } cases[] = {
      {"no address", {"-o", "{out}/x.ts"}, 2, "usage: qelvu-record"},
      {"a duration it cannot read",
       {"--for", "1:xx", "-o", "{out}/x.ts", "{plain}/a/hls/index.m3u8"},
       2,
       "--for needs seconds or HH:MM:SS: 1:xx"},
      {"a proxy it cannot read",
       {"--proxy", "ftp://127.0.0.1", "-o", "{out}/x.ts", "{plain}/a/hls/index.m3u8"},
       2,
       "invalid --proxy 'ftp://127.0.0.1': the scheme must be http, socks4, socks4a or socks5"},
      {"nothing answers", {"-o", "{out}/x.ts", "{closed}/live.ts"}, 1, "Connection refused"},
      {"a web page", {"-o", "{out}/x.ts", "{plain}/page.html"}, 1, "neither an HLS playlist"},
      {"no such address", {"-o", "{out}/x.ts", "{plain}/none.ts"}, 1, "HTTP 404 Not Found"},
      {"a list of channels", {"-o", "{out}/x.ts", "{plain}/channels.m3u"}, 1, "a list of channels"},
      {"no such channel",
       {"--channel", "CCTV-9", "-o", "{out}/x.ts", "{out}/channels.m3u"},
       1,
       "no channel named CCTV-9"},
      {"a channel by its name, with its playlist's User-Agent",
       {"--channel", "cctv-1", "-o", "{out}/cctv1.mp4", "{out}/channels.m3u"},
       0,
       "",
       "cctv1.mp4"},
      {"stopped as a service is stopped",
       {"-o", "{out}/stopped.mkv", "{live}/channel.ts"},
       0,
       "",
       "stopped.mkv",
       "(sleep 3; kill -TERM $$) & exec"},
      {"a full disk",
       {"--for", "00:00:20", "-o", "{out}/full.ts", "{live}/channel.ts"},
       3,
       "File too large; what arrived is in ",
       "full.ts",
       "ulimit -f 400;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) arguments.push_back(Fill(argument, values));
    const TRun run = RunRecord(arguments, folder, c.prelude);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (*c.says == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // Every failing case writes to x.ts, and none may leave it behind.
    EXPECT_FALSE(fs::exists(folder / "x.ts"));
    if (*c.file == '\0') continue;
    const test::TProbedMedia probed = test::ProbeMedia(folder / c.file);
    // The kinds must come in this order: video first, then audio.
    EXPECT_EQ(probed.streams, (std::vector<std::string>{"video", "audio"}));
    EXPECT_GT(probed.duration, 0.5);
  }
  // The file the size limit cut holds what fitted.
  EXPECT_LE(fs::file_size(folder / "full.ts"), 400u * 1024);
  // a/hls holds 4 one-second segments, so the whole playlist comes to about 4 seconds.
  EXPECT_NEAR(test::ProbeMedia(folder / "cctv1.mp4").duration, 4, 0.5);
}

}  // namespace
}  // namespace qelvu
