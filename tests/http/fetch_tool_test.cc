// The fetch tool as a user runs it: its options, against loopback origin servers, scripted
// proxies and real proxy servers from the system's packages.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/loopback_server.h"
#include "support/proxy_process.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

using test::TLoopbackServer;
using test::TProxyProcess;
using test::TServerScript;

constexpr char kHello[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";

struct TRun {
  int status = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

// Runs the tool with `arguments` (shell words) and takes what it printed.
TRun RunFetch(const std::string& arguments, const test::TTempFolder& folder) {
  const std::string err_file = (folder / "stderr").string();
  const std::string command = std::string(QELVU_FETCH) + " " + arguments + " 2>" + err_file;
  TRun run;
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[256];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) run.out.append(chunk, n);
  const int status = pclose(pipe);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  std::ostringstream text;
  text << in.rdbuf();
  run.err = text.str();
  return run;
}

// `text` with every "{name}" replaced by its value.
std::string Fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string key = "{" + name + "}";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, key.size(), value);
      at += value.size();
    }
  }
  return text;
}

std::string FirstLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

// The value of header `name` in a request head, or "" when it has none.
std::string HeaderValue(const std::string& request, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t at = request.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return request.substr(start, request.find("\r\n", start) - start);
}

// One accepted connection per answer: read a request, answer, close.
void Answer(TLoopbackServer& server, const std::vector<std::string>& answers,
            const std::map<std::string, std::string>& values) {
  for (const std::string& answer : answers) {
    server.AddConnection(TServerScript().ReadRequest().Send(Fill(answer, values)).Close());
  }
}

// A request an origin server must have read: its request line and its Authorization value
// ("" where it must carry none).
struct TSeen {
  const char* line;
  const char* authorization;
};

void ExpectSeen(TLoopbackServer& server, const std::vector<TSeen>& seen, const char* which) {
  SCOPED_TRACE(which);
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(FirstLine(requests[i]), seen[i].line) << i;
    EXPECT_EQ(HeaderValue(requests[i], "Authorization"), seen[i].authorization) << requests[i];
  }
}

constexpr char kRedirectToOther[] =
    "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:{other}/b\r\n"
    "Content-Length: 0\r\nConnection: close\r\n\r\n";

TEST(FetchToolTest, RedirectsAndUrlCredentialsReachTheRightOrigin) {
  struct Case {
    const char* name;
    const char* arguments;  // {origin} and {other} stand for the two servers' ports
    std::vector<std::string> origin_answers;
    std::vector<std::string> other_answers;
    int status;
    const char* output;
    const char* error;  // the start of standard error
    std::vector<TSeen> origin_saw;
    std::vector<TSeen> other_saw;
  } cases[] = {
      {"direct, no option",
       "http://127.0.0.1:{origin}/x",
       {kHello},
       {},
       0,
       "hello",
       "",
       {{"GET /x HTTP/1.1", ""}},
       {}},
      {"a redirect fails without -L",
       "http://127.0.0.1:{origin}/a",
       {kRedirectToOther},
       {},
       1,
       "",
       "EHTTPProtocolException: HTTP/1.1 302 Found",
       {{"GET /a HTTP/1.1", ""}},
       {}},
      {"-L follows to another port",
       "-L http://127.0.0.1:{origin}/a",
       {kRedirectToOther},
       {kHello},
       0,
       "hello",
       "",
       {{"GET /a HTTP/1.1", ""}},
       {{"GET /b HTTP/1.1", ""}}},
      {"URL credentials follow a redirect on their own origin",
       "-L http://u:p@127.0.0.1:{origin}/a",
       {"HTTP/1.1 301 Moved\r\nLocation: /b\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
        kHello},
       {},
       0,
       "hello",
       "",
       {{"GET /a HTTP/1.1", "Basic dTpw"}, {"GET /b HTTP/1.1", "Basic dTpw"}},
       {}},
      {"URL credentials stop at another port and do not come back",
       "--location http://u:p@127.0.0.1:{origin}/a",
       {kRedirectToOther, kHello},
       {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:{origin}/c\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n"},
       0,
       "hello",
       "",
       {{"GET /a HTTP/1.1", "Basic dTpw"}, {"GET /c HTTP/1.1", ""}},
       {{"GET /b HTTP/1.1", ""}}},
      {"credentials a Location names are not taken",
       "-L http://u:p@127.0.0.1:{origin}/a",
       {"HTTP/1.1 302 Found\r\nLocation: http://x:y@127.0.0.1:{other}/b\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n"},
       {kHello},
       0,
       "hello",
       "",
       {{"GET /a HTTP/1.1", "Basic dTpw"}},
       {{"GET /b HTTP/1.1", ""}}},
      {"credentials of one URL do not reach the next",
       "http://u:p@127.0.0.1:{origin}/a http://127.0.0.1:{origin}/b",
       {kHello, kHello},
       {},
       0,
       "hellohello",
       "",
       {{"GET /a HTTP/1.1", "Basic dTpw"}, {"GET /b HTTP/1.1", ""}},
       {}},
  };
  test::TTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer origin;
    TLoopbackServer other;
    const std::map<std::string, std::string> ports{{"origin", std::to_string(origin.Port())},
                                                   {"other", std::to_string(other.Port())}};
    Answer(origin, c.origin_answers, ports);
    Answer(other, c.other_answers, ports);
    const TRun run = RunFetch(Fill(c.arguments, ports), folder);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    ExpectSeen(origin, c.origin_saw, "origin");
    ExpectSeen(other, c.other_saw, "other");
  }
}

TEST(FetchToolTest, TimeLimitsEndTheTransfer) {
  // One byte a second: no single read ever waits long, only the whole transfer does.
  TServerScript drip =
      TServerScript().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n");
  for (int i = 0; i < 8; ++i) drip.Delay(1000).Send("x");
  struct Case {
    const char* name;
    const char* arguments;  // {drip} is the dripping server's port, {full} a full backlog's
    const char* error;
  } cases[] = {
      {"--max-time against a server that drips", "--max-time 2 http://127.0.0.1:{drip}/",
       "EReadTimeout: Transfer time limit (--max-time) reached."},
      {"--connect-timeout against a full backlog", "--connect-timeout 1 http://127.0.0.1:{full}/",
       "EConnectTimeout: "},
      {"--max-time bounds a connect too", "--max-time=1.5 http://127.0.0.1:{full}/",
       "EConnectTimeout: "},
  };
  test::TTempFolder folder;
  test::TFullBacklogListener full;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    server.AddConnection(drip);
    const TRun run = RunFetch(Fill(c.arguments, {{"drip", std::to_string(server.Port())},
                                                 {"full", std::to_string(full.Port())}}),
                              folder);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_LT(run.out.size(), 8u);
    // Both defaults (10 s and 60 s) are far past this: the options were applied.
    EXPECT_LT(run.seconds, 8.0);
  }
}

TEST(FetchToolTest, AnErrorAnswerWithAnEndlessBodyEndsAtOnceInBoundedMemory) {
  constexpr size_t kBlocks = 8192;  // 512 MiB: the body goes on as long as anyone reads
  TLoopbackServer server;
  server.AddConnection(TServerScript()
                           .ReadRequest()
                           .Send("HTTP/1.1 500 Internal Server Error\r\n\r\n")
                           .SendRepeated(std::string(64 * 1024, 'x'), kBlocks));
  test::TTempFolder folder;
  const TRun run = RunFetch(server.Url("/"), folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "EHTTPProtocolException: HTTP/1.1 500 Internal Server Error\n");
  EXPECT_EQ(run.out, "");
  // The tool was this test's only child; its peak memory stayed far below the body.
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 128L * 1024) << "KiB at the peak";
}

TEST(FetchToolTest, BadUsageExitsWithTwoAndHelpWithZero) {
  struct Case {
    const char* arguments;
    int status;
    const char* out;  // the start of standard output
    const char* err;  // the start of standard error
  } cases[] = {
      {"--help", 0, "usage: qelvu-fetch [-L]", ""},
      {"-h http://127.0.0.1:1/", 0, "usage: qelvu-fetch [-L]", ""},
      {"", 2, "", "qelvu-fetch: no URL given\nusage: qelvu-fetch"},
      {"--bogus http://127.0.0.1:1/", 2, "", "qelvu-fetch: unknown option '--bogus'\n"},
      {"http://127.0.0.1:1/ --max-time", 2, "", "qelvu-fetch: option --max-time needs a value\n"},
      {"--max-time 0 http://127.0.0.1:1/", 2, "",
       "qelvu-fetch: invalid value '0' for --max-time: expected a positive number of seconds\n"},
      {"--connect-timeout 1s http://127.0.0.1:1/", 2, "",
       "qelvu-fetch: invalid value '1s' for --connect-timeout"},
      {"--connect-timeout 99999999 http://127.0.0.1:1/", 2, "",
       "qelvu-fetch: --connect-timeout is too large"},
      {"--location=yes http://127.0.0.1:1/", 2, "",
       "qelvu-fetch: option --location takes no value\n"},
      {"--proxy ftp://127.0.0.1:1 http://127.0.0.1:1/", 2, "",
       "qelvu-fetch: invalid --proxy 'ftp://127.0.0.1:1': the scheme must be"},
      {"--proxy 127.0.0.1:1080 http://127.0.0.1:1/", 2, "",
       "qelvu-fetch: invalid --proxy '127.0.0.1:1080': expected SCHEME://"},
      {"--proxy socks5://[::1:1080 http://127.0.0.1:1/", 2, "",
       "qelvu-fetch: invalid --proxy 'socks5://[::1:1080': expected SCHEME://"},
      {"--proxy socks5://127.0.0.1:65536 http://127.0.0.1:1/", 2, "",
       "qelvu-fetch: invalid --proxy 'socks5://127.0.0.1:65536': the port must be"},
      {"--proxy socks4://u:p@127.0.0.1 http://127.0.0.1:1/", 2, "",
       "qelvu-fetch: invalid --proxy 'socks4://u:p@127.0.0.1': SOCKS4 carries a user name"},
      {"--proxy http://127.0.0.1:3128/path http://127.0.0.1:1/", 2, "",
       "qelvu-fetch: invalid --proxy 'http://127.0.0.1:3128/path': a proxy URL has no path\n"},
  };
  test::TTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const TRun run = RunFetch(c.arguments, folder);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    if (c.status == 2) {
      EXPECT_EQ(run.out, "");
    }
  }
}

// The SOCKS4A request for qelvu.test:`port` with no user: the proxy resolves the name.
std::string Socks4aRequest(uint16_t port) {
  return std::string("\x04\x01", 2) + static_cast<char>(port >> 8) +
         static_cast<char>(port & 0xFF) + std::string("\0\0\0\x01\0", 5) + "qelvu.test" + '\0';
}

TEST(FetchToolTest, ProxiesCarryTheRequestToTheOrigin) {
  enum class Proxy { kTinyproxy, kTinyproxyWithPassword, kMicrosocks, kDanted, kScriptedSocks4a };
  struct Case {
    const char* name;
    Proxy proxy;
    const char* arguments;  // {proxy} and {origin} stand for the ports
    int status;
    const char* error;        // the start of standard error
    const char* origin_line;  // the request line the origin read; "" when it read none
    const char* origin_host;
    const char* origin_via;  // a part of the Via header the origin read
  } cases[] = {
      {"tinyproxy, plain target", Proxy::kTinyproxy,
       "--proxy http://127.0.0.1:{proxy} http://127.0.0.1:{origin}/x", 0, "", "GET /x HTTP/1.1",
       "127.0.0.1:{origin}", "(tinyproxy/"},
      {"tinyproxy asking for a password that comes with the proxy URL",
       Proxy::kTinyproxyWithPassword,
       "--proxy http://u:p@127.0.0.1:{proxy} http://127.0.0.1:{origin}/x", 0, "", "GET /x HTTP/1.1",
       "127.0.0.1:{origin}", "(tinyproxy/"},
      {"tinyproxy asking for a password that does not come", Proxy::kTinyproxyWithPassword,
       "--proxy http://127.0.0.1:{proxy} http://127.0.0.1:{origin}/x", 1,
       "EHTTPProtocolException: HTTP/1.0 407 Proxy Authentication Required", "", "", ""},
      // tinyproxy answers a wrong password with 401, not 407; either way nothing gets through.
      {"tinyproxy refusing a wrong password", Proxy::kTinyproxyWithPassword,
       "--proxy http://u:wrong@127.0.0.1:{proxy} http://127.0.0.1:{origin}/x", 1,
       "EHTTPProtocolException: HTTP/1.0 401 Unauthorized", "", "", ""},
      {"microsocks, SOCKS5 with a password", Proxy::kMicrosocks,
       "--proxy socks5://u:p@127.0.0.1:{proxy} http://127.0.0.1:{origin}/x", 0, "",
       "GET /x HTTP/1.1", "127.0.0.1:{origin}", ""},
      {"microsocks refusing a wrong password", Proxy::kMicrosocks,
       "--proxy socks5://u:wrong@127.0.0.1:{proxy} http://127.0.0.1:{origin}/x", 1, "ESocks", "",
       "", ""},
      {"dante, SOCKS4 with the tool resolving the name", Proxy::kDanted,
       "--proxy socks4://127.0.0.1:{proxy} http://localhost:{origin}/x", 0, "", "GET /x HTTP/1.1",
       "localhost:{origin}", ""},
      {"dante, SOCKS5 without a password", Proxy::kDanted,
       "--proxy socks5://127.0.0.1:{proxy} http://127.0.0.1:{origin}/x", 0, "", "GET /x HTTP/1.1",
       "127.0.0.1:{origin}", ""},
      {"scripted SOCKS4A, the proxy resolving the name", Proxy::kScriptedSocks4a,
       "--proxy socks4a://127.0.0.1:{proxy} http://qelvu.test:{origin}/x", 0, "", "GET /x HTTP/1.1",
       "qelvu.test:{origin}", ""},
  };
  test::TTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer origin;
    origin.AddConnection(TServerScript().ReadRequest().Send(kHello));
    std::unique_ptr<TProxyProcess> real;
    TLoopbackServer scripted;
    uint16_t proxy_port = scripted.Port();
    switch (c.proxy) {
      case Proxy::kTinyproxy:
        real = TProxyProcess::Tinyproxy(folder.path(), "");
        break;
      case Proxy::kTinyproxyWithPassword:
        real = TProxyProcess::Tinyproxy(folder.path(), "BasicAuth u p\n");
        break;
      case Proxy::kMicrosocks:
        real = TProxyProcess::Microsocks(folder.path(), "u", "p");
        break;
      case Proxy::kDanted:
        real = TProxyProcess::Danted(folder.path());
        break;
      case Proxy::kScriptedSocks4a:
        scripted.AddConnection(TServerScript()
                                   .ReadBytes(Socks4aRequest(origin.Port()).size())
                                   .Send(std::string("\0\x5a\0\0\0\0\0\0", 8))
                                   .Relay(origin.Port()));
        break;
    }
    if (real) {
      ASSERT_EQ(real->Failure(), "");
      proxy_port = real->Port();
    }
    const std::map<std::string, std::string> ports{{"origin", std::to_string(origin.Port())},
                                                   {"proxy", std::to_string(proxy_port)}};
    const TRun run = RunFetch(Fill(c.arguments, ports), folder);
    EXPECT_EQ(run.status, c.status) << run.err << (real ? real->Log() : "");
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_EQ(run.out, c.status == 0 ? "hello" : "");
    const std::vector<std::string> requests = origin.Requests();
    if (*c.origin_line == '\0') {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(FirstLine(requests[0]), c.origin_line) << requests[0];
    EXPECT_EQ(HeaderValue(requests[0], "Host"), Fill(c.origin_host, ports)) << requests[0];
    // Proxy credentials are the proxy's alone.
    EXPECT_EQ(HeaderValue(requests[0], "Proxy-Authorization"), "") << requests[0];
    if (*c.origin_via != '\0') {
      EXPECT_NE(HeaderValue(requests[0], "Via").find(c.origin_via), std::string::npos)
          << requests[0];
    }
    if (c.proxy == Proxy::kScriptedSocks4a) {
      ASSERT_FALSE(scripted.Requests().empty());
      EXPECT_EQ(scripted.Requests()[0], Socks4aRequest(origin.Port()));
    }
  }
}

// The tool reaches a server on ::1 by its bracketed address, straight and through real proxies
// (the proxies themselves listen on 127.0.0.1).
TEST(FetchToolTest, ReachesAnIPv6AddressDirectlyAndThroughProxies) {
  if (const std::string missing = test::IPv6LoopbackMissing(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  enum class Proxy { kNone, kTinyproxy, kMicrosocks };
  struct Case {
    const char* name;
    Proxy proxy;
    const char* arguments;  // {proxy} and {origin} stand for the ports
  } cases[] = {
      {"direct", Proxy::kNone, "http://[::1]:{origin}/x"},
      {"tinyproxy", Proxy::kTinyproxy, "--proxy http://127.0.0.1:{proxy} http://[::1]:{origin}/x"},
      {"microsocks, SOCKS5", Proxy::kMicrosocks,
       "--proxy socks5://127.0.0.1:{proxy} http://[::1]:{origin}/x"},
  };
  test::TTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer origin(test::TLoopback::kIPv6);
    origin.AddConnection(TServerScript().ReadRequest().Send(kHello));
    std::unique_ptr<TProxyProcess> real;
    if (c.proxy == Proxy::kTinyproxy) real = TProxyProcess::Tinyproxy(folder.path(), "");
    if (c.proxy == Proxy::kMicrosocks) real = TProxyProcess::Microsocks(folder.path(), "", "");
    if (real) {
      ASSERT_EQ(real->Failure(), "");
    }
    const std::map<std::string, std::string> ports{
        {"origin", std::to_string(origin.Port())},
        {"proxy", real ? std::to_string(real->Port()) : ""}};
    const TRun run = RunFetch(Fill(c.arguments, ports), folder);
    EXPECT_EQ(run.status, 0) << run.err << (real ? real->Log() : "");
    EXPECT_EQ(run.out, "hello");
    const std::vector<std::string> requests = origin.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(FirstLine(requests[0]), "GET /x HTTP/1.1") << requests[0];
    EXPECT_EQ(HeaderValue(requests[0], "Host"), "[::1]:" + std::to_string(origin.Port()))
        << requests[0];
  }
}

}  // namespace
}  // namespace qelvu
