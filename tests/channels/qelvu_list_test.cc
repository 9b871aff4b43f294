// qelvu-list run as a child process against local files and loopback servers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_list.h"
#include "channels/channel_sources.h"
#include "channels/playlist.h"
#include "support/loopback_server.h"
#include "support/loopback_socket.h"
#include "support/temp_folder.h"
#include "support/tls_server.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;
using test::TLoopbackServer;
using test::TServerScript;

// Folder of published playlists and lists, fixed at build time; the NowNext, PublishedPlaylists
// and TxtLists tests read files from it.
const fs::path kFixtures = QELVU_PLAYLIST_FIXTURES;

// Outcome of one run of the tool. `status` is the exit code, or -1 when the command could not be
// started or did not end with a normal exit. `out` holds standard output and `err` holds standard
// error.
struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps text in single quotes for the shell. Each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and reaches the tool as one unchanged argument.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the tool on `sources`, its standard error going to a file in `scratch`; `environment`
// comes before the command ("NAME=value ...").
TRun RunList(const std::vector<std::string>& sources, const test::TTempFolder& scratch,
             const std::string& environment = "") {
  // Standard error goes to a file so the pipe carries standard output alone. The 2> redirection
  // truncates the file, so a later run in the same folder sees only its own errors.
  const fs::path err_file = scratch / "stderr.txt";
  // With an empty environment the command starts with a space, which the shell ignores. A prefix
  // such as "cd dir &&" runs first, and "TZ=..." applies to the tool's process alone.
  std::string command = environment + " " + Quote(QELVU_LIST);
  for (const std::string& source : sources) command += " " + Quote(source);
  command += " 2>" + Quote(err_file.string());
  TRun run;
  // popen hands the whole string to the shell, so quoting and redirection above are interpreted
  // there.
  FILE* pipe = popen(command.c_str(), "r");
  // When the run cannot start, the test is marked failed and the empty TRun (status -1) is
  // returned.
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start " << command;
    return run;
  }
  // fread returns 0 at end of output, which ends the loop; each chunk is appended by its real byte
  // count.
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) run.out.append(chunk, n);
  // pclose waits for the shell and returns its wait status. The tool is the last command the shell
  // runs, so its exit code is the one seen here.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read only after pclose, once the child has finished writing the file.
  run.err = ReadFileBytes(err_file.string());
  return run;
}

// Binary mode writes the bytes unchanged, keeping CRLF line ends and non-ASCII text exactly as the
// tests spell them.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Script for one connection: read a request, answer 200 with a Content-Length equal to the body's
// byte size, then close. The default type is the M3U one, so callers override it for HTML, JSON or
// guides.
TServerScript Answer(const std::string& body, const std::string& type = "audio/x-mpegurl") {
  return TServerScript()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body)
      .Close();
}

// Script for a 302 whose Location may be relative; the tool must resolve it against the address it
// just asked for.
TServerScript Redirect(const std::string& location) {
  return TServerScript()
      .ReadRequest()
      .Send("HTTP/1.1 302 Found\r\nLocation: " + location +
            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
      .Close();
}

// Two local playlists printed as one list of category, name and address lines.
TEST(QelvuListTest, LocalPlaylists) {
  test::TTempFolder folder;
  // Named as a playlist, and one known by its header alone.
  WriteFile(folder / "tv.M3U8",
            "#EXTM3U\r\n#EXTINF:-1 group-title=\"News\",One\r\nstreams/one.ts\r\n"
            "#EXTINF:-1,Two\r\nhttp://s/two\r\n");
  // This file has its own leading bytes before the header and LF line ends, while the first file
  // has CRLF and an upper-case extension. Both must parse the same way.
  WriteFile(folder / "more.txt",
            "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1 group-title=\"News\",Three\nhttp://s/three\n");
  const TRun run = RunList({(folder / "tv.M3U8").string(), (folder / "more.txt").string()}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Categories merge across sources in order of first appearance.
  EXPECT_EQ(run.out, "News\tOne\tfile://" + (folder / "streams/one.ts").string() +
                         "\nNews\tThree\thttp://s/three\n未分类\tTwo\thttp://s/two\n");
}

// Option handling and exit codes: 0 for help, version and success, and 2 for usage errors, which
// print nothing on standard output.
TEST(QelvuListTest, CommandLine) {
  test::TTempFolder folder;
  // A header-less file holding one address. The output shows the entry's name taken from its
  // address.
  WriteFile(folder / "-dash.m3u", "http://s/1\n");
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "usage: qelvu-list", ""},
      {{"-h"}, 0, "usage: qelvu-list", ""},
      {{"--version"}, 0, "qelvu-list 3.2.0.0\n", ""},
      {{}, 2, "", "usage: qelvu-list"},
      {{"--verbose", "x.m3u"}, 2, "", "qelvu-list: unknown option --verbose"},
      {{"--now-next", "--at", "2026-08-20 19:35", "x.m3u"}, 2, "", "qelvu-list: --at needs"},
      // After "--" a file whose name starts with a dash is a source like any other.
      {{"--", "-dash.m3u"}, 0, "未分类\thttp://s/1\thttp://s/1\n", ""},
  };
  // SCOPED_TRACE labels every failure in this loop with the case's argument list.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    // The dashed file is named relative to the folder the tool runs in.
    const TRun run = RunList(c.arguments, folder, "cd " + Quote(folder.path().string()) + " &&");
    // Only the exit code is compared exactly; the two streams are checked below.
    EXPECT_EQ(run.status, c.status);
    // Each stream starts with what is expected, and an empty expectation means nothing at all.
    for (const auto& [got, want] : {std::pair(run.out, c.out), std::pair(run.err, c.err)}) {
      // rfind(want, 0) can only match at position 0, so comparing it to 0 is a prefix test.
      if (want.empty())
        EXPECT_EQ(got, "");
      else
        EXPECT_EQ(got.rfind(want, 0), 0u) << got;
    }
  }
}

// /get?id=7 redirects to /moved/, which redirects to the relative list.m3u?v=2, giving
// /moved/list.m3u?v=2. The playlist's relative entries then resolve against /moved/.
TEST(QelvuListTest, HttpPlaylistBehindRedirects) {
  TLoopbackServer server;
  // Connections are served in the order they are added, one per request.
  server.AddConnection(Redirect("/moved/"));
  server.AddConnection(Redirect("list.m3u?v=2"));
  server.AddConnection(
      Answer("#EXTM3U\n#EXTINF:-1 group-title=\"Radio\",R\nr/1.aac\n"
             "#EXTINF:-1,Off\n[NO PUBLIC STREAM]\n"));
  test::TTempFolder folder;
  // No playlist extension: the text's header tells.
  const TRun run = RunList({server.Url("/get?id=7")}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  // The base is the directory of the final address, not of the one first asked for.
  const std::string base = server.Url("/moved/");
  EXPECT_EQ(run.out,
            "Radio\tR\t" + base + "r/1.aac\n未分类\tOff\t" + base + "[NO PUBLIC STREAM]\n");
  const std::vector<std::string> requests = server.Requests();
  // Three requests: two redirects and the playlist itself.
  ASSERT_EQ(requests.size(), 3u);
  // The third request line proves the relative Location was joined to /moved/ rather than to the
  // root.
  EXPECT_EQ(requests[2].rfind("GET /moved/list.m3u?v=2 HTTP/1.1\r\n", 0), 0u) << requests[2];
}

// The guides the playlist names (relative, plain XML behind a .gz name, one unreachable) and
// one given: each channel's guide id and what is on at --at, in the channel's tvg-shift.
TEST(QelvuListTest, NowNext) {
  // Output columns are category, name, address, guide id, now start, now stop, now title, next
  // start and next title, with times in UTC. The tab inside 天气\t预报 comes out as a space so the
  // columns stay intact.
  const std::string guide =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
      "<channel id=\"CCTV1\"><display-name>CCTV-1 综合</display-name></channel>\n"
      "<programme channel=\"CCTV1\" start=\"20260820190000 +0800\" stop=\"20260820193100 "
      "+0800\"><title>新闻联播</title></programme>\n"
      "<programme channel=\"CCTV1\" start=\"20260820193100 +0800\" stop=\"20260820193900 "
      "+0800\"><title>天气\t预报</title></programme>\n"
      "<programme channel=\"CCTV1\" start=\"20260820193900 +0800\"><title>焦点访谈</title>"
      "</programme>\n<programme channel=\"CCTV1\" start=\"20260820200000 +0800\" "
      "stop=\"20260820210000 +0800\"><title>电视剧</title></programme>\n</tv>\n";
  // Times with no offset are read as UTC: 20260820113000 prints as 2026-08-20T11:30:00Z. The
  // playlist entry 湖南卫视 高清 has no tvg-id, yet it is given the id hunan, whose display name is
  // 湖南卫视.
  test::TTempFolder folder;
  WriteFile(folder / "local.xml",
            "<tv><channel id=\"hunan\"><display-name>湖南卫视</display-name></channel>"
            "<programme channel=\"hunan\" start=\"20260820113000\" stop=\"20260820123000\">"
            "<title>快乐大本营</title></programme></tv>");
  TLoopbackServer server;
  // A second server whose one connection is reset, standing in for an unreachable guide.
  TLoopbackServer gone;
  gone.AddConnection(TServerScript().Reset());
  // The header names two guides separated by a comma. epg/e.xml.gz is relative and resolves to the
  // same server, so its fetch takes the next connection added below.
  server.AddConnection(
      Answer("#EXTM3U x-tvg-url=\"epg/e.xml.gz," + gone.Url("/x.xml") +
             "\"\n#EXTINF:-1 tvg-id=\"CCTV1\",CCTV-1\nhttp://s/1\n"
             "#EXTINF:-1 tvg-id=\"CCTV1\" tvg-shift=\"1\",CCTV-1 +1\nhttp://s/2\n"
             "#EXTINF:-1,湖南卫视 高清\nhttp://s/3\n#EXTINF:-1,Nothing\nhttp://s/4\n"));
  // The guide is served as gzip but its body is plain XML, and it is still read.
  server.AddConnection(Answer(guide, "application/gzip"));
  // --at is 19:35 at +08:00, which is 11:35Z. CCTV-1 is then between 11:31 and 11:39, so the now
  // fields show 天气 预报 and next shows 焦点访谈.
  const TRun run = RunList({"--now-next", "--guide", (folder / "local.xml").string(), "--at",
                            "2026-08-20T19:35:00+08:00", server.Url("/tv.m3u")},
                           folder);
  // The reset guide does not fail the run.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "未分类\tCCTV-1\thttp://s/1\tCCTV1\t2026-08-20T11:31:00Z\t2026-08-20T11:39:00Z\t"
            "天气 预报\t2026-08-20T11:39:00Z\t焦点访谈\n"
            // An hour later: nothing on yet, the guide's first programme comes next.
            "未分类\tCCTV-1 +1\thttp://s/2\tCCTV1\t\t\t\t2026-08-20T12:00:00Z\t新闻联播\n"
            "未分类\t湖南卫视 高清\thttp://s/3\thunan\t2026-08-20T11:30:00Z\t"
            "2026-08-20T12:30:00Z\t快乐大本营\t\t\n"
            "未分类\tNothing\thttp://s/4\t\t\t\t\t\t\n");
  // The unreachable guide is named, and the others were read all the same.
  EXPECT_NE(run.err.find(gone.Url("/x.xml")), std::string::npos) << run.err;

  // The published guide with the published playlist of the same naming.
  const TRun real = RunList(
      {"--now-next", "--guide", std::string(QELVU_GUIDE_FIXTURES) + "/5iClub-CN.EPG-epg.xml.gz",
       "--at", "2026-08-20T19:35:00+08:00", (kFixtures / "fanmingming-live-tv-ipv6.m3u").string()},
      folder);
  // The published guide and playlist are compared by counts and by the first line only.
  EXPECT_EQ(real.status, 0) << real.err;
  int lines = 0;
  int matched = 0;
  // Each step moves `at` one past the next newline; output that ends in a newline stops the loop
  // exactly at its size.
  for (size_t at = 0; at < real.out.size(); at = real.out.find('\n', at) + 1) {
    const std::string line = real.out.substr(at, real.out.find('\n', at) - at);
    ++lines;
    // A line counts as matched when the field GetField returns for index 4 is non-empty.
    matched += GetField(line, "\t", 4).empty() ? 0 : 1;
  }
  // 411 output lines, 239 of them matched to the guide.
  EXPECT_EQ(lines, 411);
  EXPECT_EQ(matched, 239);
  EXPECT_EQ(real.out.substr(0, real.out.find('\n')),
            "央视\tCCTV-1\thttp://[2409:8087:3869:8021:1001::e5]:6610/PLTV/88888910/224/3221225642/"
            "index.m3u8\tCCTV1\t2026-08-20T11:31:00Z\t2026-08-20T11:39:00Z\t天气预报\t"
            "2026-08-20T11:39:00Z\t焦点访谈");
}

// A web playlist's guide that names a local file is refused and named on standard error; the
// same file given with --guide is the user's own and read.
TEST(QelvuListTest, NowNextReadsAWebPlaylistsGuidesOnlyOverTheWeb) {
  test::TTempFolder folder;
  const std::string guide = FileUrl((folder / "g.xml").string());
  WriteFile(folder / "g.xml",
            "<tv><channel id=\"hunan\"><display-name>湖南卫视</display-name></channel>"
            "<programme channel=\"hunan\" start=\"20260820113000 +0000\" "
            "stop=\"20260820123000 +0000\"><title>快乐大本营</title></programme></tv>");
  const std::string playlist =
      "#EXTM3U x-tvg-url=\"" + guide + "\"\n#EXTINF:-1,湖南卫视\nhttp://s/3\n";
  TLoopbackServer server;
  // One answer per run below; a third is added before the configuration run.
  server.AddConnection(Answer(playlist));
  server.AddConnection(Answer(playlist));

  // The tool still exits 0 and prints the channel, with its guide columns left empty.
  const TRun refused =
      RunList({"--now-next", "--at", "2026-08-20T11:35:00Z", server.Url("/tv.m3u")}, folder);
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_EQ(refused.out, "未分类\t湖南卫视\thttp://s/3\t\t\t\t\t\t\n");
  // Exactly one error line, naming the refused guide.
  EXPECT_EQ(refused.err,
            "qelvu-list: " + guide +
                ": Refused: a playlist from the web may name only http and https guides\n");

  // Named through a configuration on this machine, the web playlist is still from the web.
  WriteFile(folder / "cfg.json", "{\"lives\": [{\"url\": \"" + server.Url("/tv.m3u") + "\"}]}");
  server.AddConnection(Answer(playlist));
  const TRun configured = RunList(
      {"--now-next", "--at", "2026-08-20T11:35:00Z", (folder / "cfg.json").string()}, folder);
  EXPECT_EQ(configured.out, refused.out);
  EXPECT_EQ(configured.err, refused.err);

  // The same file URL passed through --guide is read and matched to 湖南卫视, and nothing is written
  // to standard error.
  const TRun given = RunList(
      {"--now-next", "--guide", guide, "--at", "2026-08-20T11:35:00Z", server.Url("/tv.m3u")},
      folder);
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out,
            "未分类\t湖南卫视\thttp://s/3\thunan\t2026-08-20T11:30:00Z\t2026-08-20T12:30:00Z\t"
            "快乐大本营\t\t\n");
  EXPECT_EQ(given.err, "");
}

// --catchup: the address that plays the programme on at --at from its start, in the local time
// zone the tool runs in; empty without catch-up or when the programme began before the window.
// --find prints the programmes matching as the window's programme search does, by start then
// list order, a guide channel shown by two lines once for each (in its tvg-shift), within the
// catch-up window back and the guide's end ahead.
TEST(QelvuListTest, FindProgrammes) {
  // At --at of 2026-08-20 19:35+08:00, the programme on the 10th lies outside the window and never
  // appears. Channel c is in no playlist line, so its programme is never shown either.
  test::TTempFolder folder;
  WriteFile(folder / "g.xml",
            "<tv><channel id=\"a\"/><channel id=\"b\"/><channel id=\"c\"/>"
            "<programme channel=\"a\" start=\"20260820190000 +0800\" stop=\"20260820193000 "
            "+0800\"><title>新闻联播</title></programme>"
            "<programme channel=\"b\" start=\"20260820190000 +0800\" stop=\"20260820200000 "
            "+0800\"><title>欧冠\t决赛</title><sub-title>Live</sub-title></programme>"
            "<programme channel=\"a\" start=\"20260821190000 +0800\" stop=\"20260821193000 "
            "+0800\"><title>新闻联播</title></programme>"
            "<programme channel=\"a\" start=\"20260810190000 +0800\" stop=\"20260810193000 "
            "+0800\"><title>新闻联播</title></programme>"
            "<programme channel=\"c\" start=\"20260820180000 +0800\" stop=\"20260820190000 "
            "+0800\"><title>Unlisted News</title></programme></tv>");
  // Two lines share guide channel a. A +1 shows every a programme one hour later, so 11:00Z
  // becomes 12:00Z.
  WriteFile(folder / "l.m3u",
            "#EXTM3U\n#EXTINF:-1 tvg-id=\"b\",B\nhttp://s/b\n"
            "#EXTINF:-1 tvg-id=\"a\",A\nhttp://s/a\n"
            "#EXTINF:-1 tvg-id=\"a\" tvg-shift=\"1\",A +1\nhttp://s/a1\n");
  // Prefix of each found line: category, name, address and guide id. Start, stop and title follow.
  const std::string a = "未分类\tA\thttp://s/a\ta\t";
  const std::string a1 = "未分类\tA +1\thttp://s/a1\ta\t";
  const std::string b = "未分类\tB\thttp://s/b\tb\t";
  const struct {
    const char* text;
    std::string out;
  } cases[] = {
      {"xwlb", a + "2026-08-20T11:00:00Z\t2026-08-20T11:30:00Z\t新闻联播\n" + a1 +
                   "2026-08-20T12:00:00Z\t2026-08-20T12:30:00Z\t新闻联播\n" + a +
                   "2026-08-21T11:00:00Z\t2026-08-21T11:30:00Z\t新闻联播\n" + a1 +
                   "2026-08-21T12:00:00Z\t2026-08-21T12:30:00Z\t新闻联播\n"},
      // Same start: list order. The sub-title matches too.
      {"L", b + "2026-08-20T11:00:00Z\t2026-08-20T12:00:00Z\t欧冠 决赛\n" + a +
                "2026-08-20T11:00:00Z\t2026-08-20T11:30:00Z\t新闻联播\n" + a1 +
                "2026-08-20T12:00:00Z\t2026-08-20T12:30:00Z\t新闻联播\n" + a +
                "2026-08-21T11:00:00Z\t2026-08-21T11:30:00Z\t新闻联播\n" + a1 +
                "2026-08-21T12:00:00Z\t2026-08-21T12:30:00Z\t新闻联播\n"},
      {"ＯＵＧＵＡＮ", b + "2026-08-20T11:00:00Z\t2026-08-20T12:00:00Z\t欧冠 决赛\n"},
      {"news", ""},
      {"nothing at all", ""},
  };
  // Each query runs the tool once with the same guide, time and list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TRun run = RunList({"--find", c.text, "--guide", (folder / "g.xml").string(), "--at",
                              "2026-08-20T19:35:00+08:00", (folder / "l.m3u").string()},
                             folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  // --find and --now-next together are a usage error: exit 2 and no output.
  const TRun both = RunList({"--find", "x", "--now-next", (folder / "l.m3u").string()}, folder);
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.out, "");
}

TEST(QelvuListTest, NowNextCatchup) {
  test::TTempFolder folder;
  // Programme a runs from 19:00 to 20:00 on the 20th. Marathon on b began on the 18th, before the
  // catch-up window, so its catch-up address stays empty.
  WriteFile(folder / "g.xml",
            "<tv><channel id=\"a\"/><channel id=\"b\"/>"
            "<programme channel=\"a\" start=\"20260820190000 +0800\" stop=\"20260820200000 +0800\">"
            "<title>新闻联播</title></programme>"
            "<programme channel=\"b\" start=\"20260818190000 +0800\" stop=\"20260821190000 +0800\">"
            "<title>Marathon</title></programme></tv>");
  // catchup="append" and its catchup-source in the header apply to every line that does not set
  // its own catchup; A xc and A off override it.
  WriteFile(folder / "l.m3u",
            "#EXTM3U catchup=\"append\" "
            "catchup-source=\"?playseek=${(b)yyyyMMddHHmmss}-${(e)yyyyMMddHHmmss}\"\n"
            "#EXTINF:-1 tvg-id=\"a\",A\nhttp://s/a.m3u8\n"
            "#EXTINF:-1 tvg-id=\"a\" catchup=\"xc\",A xc\nhttp://s/u/p/7.ts\n"
            "#EXTINF:-1 tvg-id=\"a\" catchup=\"none\",A off\nhttp://s/a2\n"
            "#EXTINF:-1 tvg-id=\"b\",B\nhttp://s/b\n");
  // TZ=CST-8 puts the tool at UTC+8. The programme's 11:00Z start becomes 20260820190000 and its
  // 12:00Z end becomes 20260820200000 in the appended playseek.
  const TRun run = RunList({"--now-next", "--catchup", "--guide", (folder / "g.xml").string(),
                            "--at", "2026-08-20T19:35:00+08:00", (folder / "l.m3u").string()},
                           folder, "TZ=CST-8");
  EXPECT_EQ(run.status, 0) << run.err;
  // Now fields, then empty next-start and next-title fields, then the tab before the catch-up
  // address column.
  const std::string now = "\t2026-08-20T11:00:00Z\t2026-08-20T12:00:00Z\t新闻联播\t\t\t";
  EXPECT_EQ(run.out, "未分类\tA\thttp://s/a.m3u8\ta" + now +
                         "http://s/a.m3u8?playseek=20260820190000-20260820200000\n"
                         "未分类\tA xc\thttp://s/u/p/7.ts\ta" +
                         now +
                         "http://s/timeshift/u/p/60/2026-08-20:11-00/7.ts\n"
                         "未分类\tA off\thttp://s/a2\ta" +
                         now +
                         "\n"
                         "未分类\tB\thttp://s/b\tb\t2026-08-18T11:00:00Z\t2026-08-21T11:00:00Z\t"
                         "Marathon\t\t\t\n");
}

TEST(QelvuListTest, HttpsPlaylistOnlyFromATrustedServer) {
  test::TTempFolder folder;
  // A test CA and a server certificate it signed for 127.0.0.1.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";
  WriteFile(folder / "server.ext", "subjectAltName=IP:127.0.0.1\n");
  // In turn, this makes a self-signed CA allowed to sign certificates, a server key with its
  // request, and the server certificate signed by the CA with the IP extension.
  for (const std::string& command :
       {"openssl req -x509" + ec + " -keyout ca.key -out ca.pem -subj /CN=QelvuListTestCA" +
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign",
        "openssl req" + ec + " -keyout server.key -out server.csr -subj /CN=127.0.0.1",
        std::string("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
                    " -days 2 -extfile server.ext -out server.pem")}) {
    const std::string line =
        "cd " + Quote(folder.path().string()) + " && " + command + " >/dev/null 2>&1";
    // ASSERT stops the test when openssl is missing or a step fails, since nothing below can work
    // without the files.
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
  }
  const std::string body = "#EXTM3U\n#EXTINF:-1,Secure\nlive.m3u8\n";
  // The reply carries no Content-Type; the #EXTM3U header alone marks it as a playlist.
  test::TTlsTestServer server(
      (folder / "server.pem").string(), (folder / "server.key").string(),
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/tv/list.m3u";

  // SSL_CERT_FILE makes the test CA the trusted root. The relative live.m3u8 resolves under /tv/.
  const TRun trusted = RunList({url}, folder, "SSL_CERT_FILE=" + (folder / "ca.pem").string());
  EXPECT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_EQ(trusted.out, "未分类\tSecure\thttps://127.0.0.1:" + std::to_string(server.Port()) +
                             "/tv/live.m3u8\n");

  // With /dev/null as both certificate file and folder, no root is trusted, so the handshake fails
  // with exit 1 and nothing printed.
  const TRun untrusted = RunList({url}, folder, "SSL_CERT_FILE=/dev/null SSL_CERT_DIR=/dev/null");
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_EQ(untrusted.out, "");
  EXPECT_NE(untrusted.err.find("EOSSLConnectError"), std::string::npos) << untrusted.err;
}

TEST(QelvuListTest, DirectorySite) {
  // The markup of a category heading; every link after it, up to the next heading, belongs to that
  // category.
  const auto header = [](const std::string& name) {
    return "<div class=\"boxtop\" data-id=\"h\">" + name + "</div>";
  };
  const auto link = [](const std::string& suffix, const std::string& name) {
    return "<a id=\"c\" href=\"" + suffix + "\">" + name + "</a>";
  };
  // "中文" and "频道" in GBK.
  const std::string chinese = "\xD6\xD0\xCE\xC4";
  const std::string channel = "\xC6\xB5\xB5\xC0";
  // The first connection answers the front page and the second the list page, both declared as
  // GBK.
  TLoopbackServer server;
  server.AddConnection(Answer("<html>front</html>", "text/html; charset=gbk"));
  // The CRLF between links and the GBK name inside an href must not break parsing. The output
  // shows GBK converted to UTF-8, addresses included.
  server.AddConnection(Answer(header(chinese) + link("tv/1.htm", "L1") + "\r\n" +
                                  link("tv/" + channel + ".htm", channel) + header("H2") +
                                  link("tv/3.htm", "L3"),
                              "text/html; charset=gbk"));
  test::TTempFolder folder;
  // The address without its final "/", as a user may type it.
  std::string site = server.Url("/");
  // Drops the trailing "/" from the address.
  site.pop_back();
  const TRun run = RunList({site}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string base = server.Url("/");
  EXPECT_EQ(run.out, "中文\tL1\t" + base + "tv/1.htm\n中文\t频道\t" + base +
                         "tv/频道.htm\nH2\tL3\t" + base + "tv/3.htm\n");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // After the front page the tool asks for /list.htm and reads the channels from that page.
  EXPECT_EQ(requests[1].rfind("GET /list.htm HTTP/1.1\r\n", 0), 0u);
}

// Every case must exit 1 with empty standard output and one message starting "qelvu-list: ". Cases
// that use the server consume its connections in the order they are added.
TEST(QelvuListTest, FailingSources) {
  test::TTempFolder folder;
  // Paired with a bad source, this readable file still must not be printed, since the list would
  // be incomplete.
  WriteFile(folder / "good.m3u", "http://s/1\n");
  WriteFile(folder / "notes.txt", "hello\n");
  TLoopbackServer server;
  server.AddConnection(
      TServerScript()
          .ReadRequest()
          .Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
          .Close());
  // The directory's list page is cut short of its announced length.
  server.AddConnection(Answer("<html>", "text/html"));
  // Content-Length announces 100 bytes, but only "partial" is sent before the connection closes.
  server.AddConnection(TServerScript()
                           .ReadRequest()
                           .Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial")
                           .Close());
  // A redirect loop, to the client's maximum of requests.
  for (int i = 0; i < 15; ++i) server.AddConnection(Redirect("/loop.m3u"));
  // The server picks the base every relative entry repeats.
  server.AddConnection(Redirect("/" + std::string(4000, 'x') + "/tv.m3u"));
  std::string one_letter_entries;
  for (int i = 0; i < 100000; ++i) one_letter_entries += "a\n";
  server.AddConnection(Answer(one_letter_entries));
  WriteFile(folder / "huge.m3u", "http://s/1\n");
  // resize_file extends the file one byte past kMaxPlaylistFile without writing data, so the size
  // check fails before the file is read.
  fs::resize_file(folder / "huge.m3u", kMaxPlaylistFile + 1);  // sparse
  const std::string good = (folder / "good.m3u").string();
  const struct {
    const char* name;
    std::vector<std::string> sources;
    std::string message;
  } cases[] = {
      {"a missing file", {good, (folder / "gone.m3u").string()}, "gone.m3u"},
      {"a local file that is no playlist", {(folder / "notes.txt").string()}, "not a playlist"},
      {"an error status", {good, server.Url("/tv.m3u")}, "404"},
      {"a directory site cut short", {server.Url("/")}, "EConnClosedGracefully"},
      {"a redirect loop", {server.Url("/loop.m3u")}, "Too many redirects"},
      {"nothing listening", {"http://127.0.0.1:1/tv.m3u"}, "http://127.0.0.1:1/tv.m3u"},
      {"a small playlist under a long redirected base",
       {server.Url("/big.m3u")},
       server.Url("/big.m3u") + ": more than 64 MB of channel text"},
      {"a local file over the size limit",
       {(folder / "huge.m3u").string()},
       "huge.m3u\". It is larger than 64 MB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun run = RunList(c.sources, folder);
    // A bad source fails the whole run, even when a good one comes first.
    EXPECT_EQ(run.status, 1);
    // Nothing of a list that would be incomplete.
    EXPECT_EQ(run.out, "");
    // The message starts at the very beginning of standard error.
    EXPECT_EQ(run.err.rfind("qelvu-list: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(QelvuListTest, PublishedPlaylistsOneLinePerChannel) {
  test::TTempFolder folder;
  for (const char* file : {"fanmingming-live-radio-index.m3u", "fanmingming-live-tv-global.m3u",
                           "fanmingming-live-tv-ipv6.m3u", "iptv-org-cn.m3u",
                           "imDazui-Tvlist-awesome-m3u-m3u8-1300.m3u"}) {
    SCOPED_TRACE(file);
    const std::string path = (kFixtures / file).string();
    std::string expected;
    for (const TPlaylistCategory& category : ParsePlaylist(ReadFileBytes(path), FileUrl(path))) {
      for (const TPlaylistEntry& channel : category.channels) {
        expected += category.name + "\t" + channel.name + "\t" + channel.url + "\n";
      }
    }
    const TRun run = RunList({path}, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
  }
}

// A TXT list, whatever its name, from a file and from the web: one line per address.
TEST(QelvuListTest, TxtListsByContent) {
  test::TTempFolder folder;
  // A file with no extension. #genre# opens a category, and "#" between addresses yields one line
  // per address.
  WriteFile(folder / "live", "央视,#genre#\nCCTV-1,http://s/1#http://s/2\n");
  TLoopbackServer server;
  // The full-width comma also separates name from address, and the $移动 suffix is dropped from the
  // address.
  server.AddConnection(Answer("卫视,#genre#\r\n湖南卫视，http://s/h$移动\r\n", "text/plain"));
  const TRun run = RunList({(folder / "live").string(), server.Url("/iptv")}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "央视\tCCTV-1\thttp://s/1\n央视\tCCTV-1\thttp://s/2\n卫视\t湖南卫视\thttp://s/h\n");

  const struct {
    const char* file;
    size_t addresses;
    const char* first;
  } published[] = {
      {"vbskycn-iptv-iptv4.txt", 779,
       "央视频道\tCCTV1\thttp://120.76.248.139/live/bfgd/4200000201.m3u8\n"},
      {"ssili126-tv-itvlist.txt", 748,
       "央视频道\tCCTV1\thttp://202.168.187.208:2024/tsfile/live/"
       "1003_1.m3u8?key=txiptv&playlive=1&authid=0\n"},
  };
  for (const auto& p : published) {
    SCOPED_TRACE(p.file);
    const TRun list = RunList({(kFixtures / p.file).string()}, folder);
    EXPECT_EQ(list.status, 0) << list.err;
    // One output line per address; no other lines are printed.
    EXPECT_EQ(size_t(std::count(list.out.begin(), list.out.end(), '\n')), p.addresses);
    EXPECT_EQ(list.out.rfind(p.first, 0), 0u) << list.out.substr(0, 200);
  }
}

// A guide holding {name} is asked for each channel the XMLTV guides do not know, by its name.
TEST(QelvuListTest, NowNextAsksTheGuideInterface) {
  test::TTempFolder folder;
  WriteFile(folder / "live.txt", "央视,#genre#\nCCTV-1,http://s/1\n湖南卫视,http://s/2\n");
  TLoopbackServer server;
  // One day's schedule as JSON. 19:30 comes out as 11:30Z in the output, so it is read at +08:00.
  const std::string day = R"({"date":"2026-08-20","epg_data":[)"
                          R"({"start":"19:30","end":"20:00","title":"新闻联播"},)"
                          R"({"start":"20:00","end":"21:00","title":"电视剧"}]})";
  // One answer for each channel.
  for (int i = 0; i < 2; ++i) server.AddConnection(Answer(day, "application/json"));
  // {name} and {date} are filled per channel: date becomes 2026-08-20, and the guide id column
  // shows the channel name.
  const TRun run = RunList({"--now-next", "--guide", server.Url("/epg?ch={name}&date={date}"),
                            "--at", "2026-08-20T19:35:00+08:00", (folder / "live.txt").string()},
                           folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "央视\tCCTV-1\thttp://s/1\tCCTV-1\t2026-08-20T11:30:00Z\t2026-08-20T12:00:00Z\t"
            "新闻联播\t2026-08-20T12:00:00Z\t电视剧\n"
            "央视\t湖南卫视\thttp://s/2\t湖南卫视\t2026-08-20T11:30:00Z\t2026-08-20T12:00:00Z\t"
            "新闻联播\t2026-08-20T12:00:00Z\t电视剧\n");
  // A set makes the check independent of the order in which the two requests arrive.
  std::set<std::string> asked;
  for (const std::string& request : server.Requests()) {
    asked.insert(request.substr(0, request.find(" HTTP/1.1")));
  }
  // The name goes out percent-encoded as UTF-8 bytes, while CCTV-1 needs no encoding.
  EXPECT_EQ(asked, (std::set<std::string>{"GET /epg?ch=CCTV-1&date=2026-08-20",
                                          "GET /epg?ch=%E6%B9%96%E5%8D%97%E5%8D%AB%E8%A7%86&"
                                          "date=2026-08-20"}));
}

// A live-source configuration, from a file and from the web, read as the program reads it: the
// lists it names that can be read are printed, the one that cannot is named on standard error.
TEST(QelvuListTest, ConfigurationsListTheirLists) {
  test::TTempFolder folder;
  WriteFile(folder / "a.txt", "央视,#genre#\nCCTV-1,http://s/1\n");
  // The trailing comma in the array is accepted. a.txt and gone.txt resolve against the
  // configuration's folder.
  WriteFile(folder / "cfg.json", R"({"lives": [{"url": "a.txt"}, {"url": "gone.txt"},]})");
  TLoopbackServer server;
  // A // comment follows the JSON, and /tv.m3u resolves against the server's address.
  server.AddConnection(Answer(R"({"lives": [{"url": "/tv.m3u"}]} // 配置)", "application/json"));
  // A playlist with no #EXTM3U header, known by its type and #EXTINF lines.
  server.AddConnection(Answer("#EXTINF:-1 group-title=\"央视\",CCTV-5\nhttp://s/5\n"));
  const TRun run = RunList({(folder / "cfg.json").string(), server.Url("/cfg")}, folder);
  // Unlike a missing direct source, a missing list named by a configuration only adds a message
  // and leaves the exit code at 0.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "央视\tCCTV-1\thttp://s/1\n央视\tCCTV-5\thttp://s/5\n");
  EXPECT_NE(run.err.find((folder / "gone.txt").string()), std::string::npos) << run.err;
  // Exactly two fetches: the web configuration and the one list it names.
  EXPECT_EQ(server.AcceptedConnections(), 2);
}

TEST(QelvuListTest, CheckAddsEachLinesResult) {
  TLoopbackServer server;
  // Answers the single probe of the live line with four bytes of stream data.
  server.AddConnection(TServerScript()
                           .ReadRequest()
                           .Send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n"
                                 "Content-Length: 4\r\nConnection: close\r\n\r\nGGGG")
                           .Close());
  const uint16_t closed_port = test::ClosedLoopbackPort();
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port) + "/dead.ts";
  test::TTempFolder folder;
  WriteFile(folder / "tv.m3u", "#EXTM3U\n#EXTINF:-1,Live\n" + server.Url("/live.ts") +
                                   "\n#EXTINF:-1,Dead\n" + dead + "\n");
  const TRun run = RunList({"--check", (folder / "tv.m3u").string()}, folder);
  // The results decide nothing about the exit status.
  EXPECT_EQ(run.status, 0) << run.err;
  // Only the start of the result is fixed, up to "ok "; the rest of the field is not compared.
  const std::string live_line = "未分类\tLive\t" + server.Url("/live.ts") + "\tok ";
  EXPECT_EQ(run.out.rfind(live_line, 0), 0u) << run.out;
  // A probe that meets no listener gives "fail connection refused" as the last field.
  EXPECT_NE(run.out.find("\n未分类\tDead\t" + dead + "\tfail connection refused\n"),
            std::string::npos)
      << run.out;
}

// A list on ::1 is read, and its lines on ::1 are probed for real: one answers, the other's
// port is closed.
TEST(QelvuListTest, CheckProbesIPv6Addresses) {
  // Skips with the given reason when ::1 cannot be used.
  if (const std::string missing = test::IPv6LoopbackMissing(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  TLoopbackServer server(test::TLoopback::kIPv6);
  uint16_t closed_port = 0;
  ::close(test::ListenOnLoopback(1, closed_port, test::TLoopback::kIPv6));
  const std::string dead = "http://[::1]:" + std::to_string(closed_port) + "/dead.ts";
  // The playlist ends without a newline after its last address.
  server.AddConnection(
      Answer("#EXTM3U\n#EXTINF:-1,Live\n" + server.Url("/live.ts") + "\n#EXTINF:-1,Dead\n" + dead));
  // Answers the probe of the live line; the dead line's port is on no server.
  server.AddConnection(TServerScript()
                           .ReadRequest()
                           .Send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n"
                                 "Content-Length: 4\r\nConnection: close\r\n\r\nGGGG")
                           .Close());
  test::TTempFolder folder;
  const TRun run = RunList({"--check", server.Url("/tv.m3u")}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string live_line = "未分类\tLive\t" + server.Url("/live.ts") + "\tok ";
  EXPECT_EQ(run.out.rfind(live_line, 0), 0u) << run.out << run.err;
  EXPECT_NE(run.out.find("\n未分类\tDead\t" + dead + "\tfail connection refused\n"),
            std::string::npos)
      << run.out;
  const std::vector<std::string> requests = server.Requests();
  // The playlist fetch and the live probe; the dead probe never reaches this server.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rfind("GET /live.ts HTTP/1.1\r\n", 0), 0u) << requests[1];
}

}  // namespace
}  // namespace qelvu
