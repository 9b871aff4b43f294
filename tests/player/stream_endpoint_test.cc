// The player's loopback endpoint as a page's request meets it: who is refused before anything
// goes upstream, bytes that reach the page while the upstream still sends, and an upstream
// connection that ends when the page drops its request.
#include "player/stream_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"
#include "support/loopback_socket.h"

namespace qelvu {
namespace {

constexpr char kOrigin[] = "qelvu-player://player";
constexpr char kSecret[] = "00112233445566778899aabbccddeeff";

// One request to the endpoint over a plain socket, read as far as the test needs.
class TPageRequest {
 public:
  TPageRequest(uint16_t port, const std::string& head) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(socket_, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
  }
  ~TPageRequest() { Close(); }

  // Reads until `text` has arrived or the answer ends; everything read so far.
  const std::string& ReadUntil(const std::string& text) {
    return ReadUntil([&](const std::string& read) { return read.find(text) != std::string::npos; });
  }
  const std::string& ReadUntil(const std::function<bool(const std::string&)>& enough) {
    while (socket_ >= 0 && !enough(received_)) {
      pollfd readable{socket_, POLLIN, 0};
      if (::poll(&readable, 1, 30000) <= 0) break;
      char buffer[4096];
      const ssize_t count = ::recv(socket_, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      received_.append(buffer, static_cast<size_t>(count));
    }
    return received_;
  }
  const std::string& ReadAll() { return ReadUntil(std::string(1, '\0') + "never"); }
  void Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

 private:
  int socket_ = -1;
  std::string received_;
};

std::string Head(const std::string& target, uint16_t port, const std::string& origin = kOrigin,
                 const std::string& method = "GET") {
  std::string head =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!origin.empty()) head += "Origin: " + origin + "\r\n";
  return head + "\r\n";
}

// The path and query of an endpoint URL.
std::string PathOf(const std::string& url) { return url.substr(url.find("/stream")); }

class StreamEndpointTest : public ::testing::Test {
 protected:
  StreamEndpointTest() : endpoint_(kOrigin, kSecret, cookies_) {
    endpoint_.SetDefaultUserAgent("EngineAgent/1.0");
  }

  uint16_t Port() const { return static_cast<uint16_t>(std::stoi(endpoint_.Origin().substr(17))); }

  TCookieManager cookies_;
  TStreamEndpoint endpoint_;
};

TEST_F(StreamEndpointTest, RefusesAllButThePlayerPageAndHttpTargets) {
  test::TLoopbackServer upstream;
  test::TLoopbackServer lure;
  lure.AddConnection(test::TServerScript().ReadRequest().Send(
      "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n"));
  const uint16_t port = Port();
  const std::string good = PathOf(endpoint_.Url({upstream.Url("/live.ts"), "", "", "", 0, ""}));
  const std::string wrong_secret =
      "/stream?url=" + upstream.Url("/live.ts") + "&token=00112233445566778899aabbccddeefe";
  const std::string no_secret = "/stream?url=" + upstream.Url("/live.ts");
  struct Case {
    const char* what;
    std::string head;
    const char* answer;  // the start of the answer
  };
  const Case cases[] = {
      {"no secret", Head(no_secret, port), "HTTP/1.1 403 "},
      {"a wrong secret", Head(wrong_secret, port), "HTTP/1.1 403 "},
      {"a web page's origin", Head(good, port, "http://evil.example"), "HTTP/1.1 403 "},
      {"no origin", Head(good, port, ""), "HTTP/1.1 403 "},
      {"another host name",
       "GET " + good + " HTTP/1.1\r\nHost: rebound.example:" + std::to_string(port) +
           "\r\nOrigin: " + kOrigin + "\r\n\r\n",
       "HTTP/1.1 403 "},
      {"another path", Head("/etc/passwd", port), "HTTP/1.1 403 "},
      {"a file target",
       Head(PathOf(endpoint_.Url({"file:///etc/passwd", "", "", "", 0, ""})), port),
       "HTTP/1.1 200 OK\r\nContent-Type: application/x-qelvu-failure\r\n"},
      {"a script target",
       Head(PathOf(endpoint_.Url(
                {"javascript://127.0.0.1:" + std::to_string(upstream.Port()) + "/%0Aalert(1)", "",
                 "", "", 0, ""})),
            port),
       "HTTP/1.1 200 OK\r\nContent-Type: application/x-qelvu-failure\r\n"},
      {"a redirect to a file",
       Head(PathOf(endpoint_.Url({lure.Url("/live"), "", "", "", 0, ""})), port),
       "HTTP/1.1 200 OK\r\nContent-Type: application/x-qelvu-failure\r\n"},
      {"the page's preflight", Head(good, port, kOrigin, "OPTIONS"), "HTTP/1.1 204 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPageRequest request(port, c.head);
    const std::string answer = request.ReadAll();
    EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
    const bool allowed =
        answer.find("Access-Control-Allow-Origin: qelvu-player://player\r\n") != std::string::npos;
    EXPECT_EQ(allowed, !answer.starts_with("HTTP/1.1 403 ")) << answer;
    if (answer.find("x-qelvu-failure") != std::string::npos) {
      EXPECT_NE(answer.find("\naddress\n"), std::string::npos) << answer;
    }
  }
  EXPECT_EQ(upstream.AcceptedConnections(), 0);
  EXPECT_EQ(lure.AcceptedConnections(), 1);
}

TEST_F(StreamEndpointTest, RelaysBytesAsTheyArriveWithTheChannelsOptions) {
  test::TLoopbackServer upstream;
  // The upstream sends its head and first bytes and then holds the answer open, with no
  // length: only a relay that passes bytes on as they come gets them to the page.
  upstream.AddConnection(test::TServerScript().ReadRequest().Send(
      "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\nG-first"));
  TPageRequest request(
      Port(), Head(PathOf(endpoint_.Url({upstream.Url("/rtp/239.3.1.241:8000"), "ChannelAgent/2",
                                         "http://portal.example/", "", 0, ""})),
                   Port()));
  const std::string answer = request.ReadUntil("G-first");
  ASSERT_NE(answer.find("\r\n7\r\nG-first\r\n"), std::string::npos) << answer;
  const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
  for (const char* line :
       {"HTTP/1.1 200 OK\r\n", "Content-Type: video/mp2t\r\n", "Transfer-Encoding: chunked\r\n",
        "Access-Control-Allow-Origin: qelvu-player://player\r\n"}) {
    EXPECT_NE(head.find(line), std::string::npos) << head;
  }
  const std::vector<std::string> sent = upstream.Requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("GET /rtp/239.3.1.241:8000 ")) << sent[0];
  EXPECT_NE(sent[0].find("User-Agent: ChannelAgent/2\r\n"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("Referer: http://portal.example/\r\n"), std::string::npos) << sent[0];
  EXPECT_EQ(sent[0].find("qelvu-player"), std::string::npos) << sent[0];
}

// The line's Origin and Cookie go with the stream and with each of its segments, the cookie
// beside the shared store's (the line's pair wins over the store's of the same name). A redirect
// to another host takes the Origin along but not the cookie, which the list gave for the line's
// host.
TEST_F(StreamEndpointTest, SendsTheLinesOriginAndCookieWithTheCookieForItsHostAlone) {
  test::TLoopbackServer line_host;
  test::TLoopbackServer other_host(test::TLoopback::kIPv6);
  const auto answer = [](const std::string& head_and_body) {
    return test::TServerScript().ReadRequest().Send(head_and_body).Close();
  };
  line_host.AddConnection(answer(
      "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nContent-Length: 8\r\n"
      "Connection: close\r\n\r\n#EXTM3U\n"));
  const std::string segment =
      "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 1\r\nConnection: "
      "close\r\n\r\nG";
  line_host.AddConnection(answer(segment));
  line_host.AddConnection(answer("HTTP/1.1 302 Found\r\nLocation: " + other_host.Url("/cdn/2.ts") +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
  other_host.AddConnection(answer(segment));
  cookies_.AcceptCookie("sid=stored; Path=/", "127.0.0.1");
  cookies_.AcceptCookie("theme=dark; Path=/", "127.0.0.1");

  for (const char* path : {"/live/index.m3u8", "/live/1.ts", "/live/2.ts"}) {
    SCOPED_TRACE(path);
    TStreamTarget target;
    target.url = line_host.Url(path);
    target.origin = "http://site.example";
    target.cookie = "sid=line; lang=zh";
    TPageRequest request(Port(), Head(PathOf(endpoint_.Url(target)), Port()));
    EXPECT_TRUE(request.ReadAll().starts_with("HTTP/1.1 200 OK\r\n"));
  }
  const std::vector<std::string> sent = line_host.Requests();
  ASSERT_EQ(sent.size(), 3u);
  for (const std::string& request : sent) {
    EXPECT_NE(request.find("Origin: http://site.example\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("Cookie: sid=line; lang=zh; theme=dark\r\n"), std::string::npos)
        << request;
  }
  const std::vector<std::string> elsewhere = other_host.Requests();
  ASSERT_EQ(elsewhere.size(), 1u);
  EXPECT_TRUE(elsewhere[0].starts_with("GET /cdn/2.ts ")) << elsewhere[0];
  EXPECT_NE(elsewhere[0].find("Origin: http://site.example\r\n"), std::string::npos);
  EXPECT_EQ(elsewhere[0].find("Cookie"), std::string::npos) << elsewhere[0];
}

// A connection to the endpoint that sends what the test gives it, when it gives it.
int Connect(uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  EXPECT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return socket;
}

// Whether the endpoint closes `socket` within `limit_ms`, reading whatever it says before.
bool ClosedWithin(int socket, int limit_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    pollfd readable{socket, POLLIN, 0};
    if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[256];
    if (::recv(socket, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

TEST_F(StreamEndpointTest, IdleAndSlowConnectionsHoldNoRelayAndAreClosedSoon) {
  test::TLoopbackServer upstream;
  upstream.AddConnection(test::TServerScript().ReadRequest().Send(
      "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 7\r\n\r\nG-bytes"));
  const uint16_t port = Port();
  // Another local program's connections, more than the relays and more than may wait for their
  // request: some silent, some sending the start of a request a byte at a time and never its end.
  std::vector<int> idle;
  for (int i = 0; i < TStreamEndpoint::kMaxWaiting + 8; ++i) idle.push_back(Connect(port));
  std::vector<int> slow;
  for (int i = 0; i < 8; ++i) slow.push_back(Connect(port));
  std::atomic<bool> stop{false};
  std::thread dribble([&] {
    const std::string start = "GET /stream?url=http://127.0.0.1/ HTTP/1.1\r\nX-Pad: ";
    for (size_t at = 0; !stop; ++at) {
      for (const int socket : slow) {
        ::send(socket, at < start.size() ? &start[at] : "a", 1, MSG_NOSIGNAL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  // The page is served at once, not once the others are gone.
  const auto asked = std::chrono::steady_clock::now();
  TPageRequest request(
      port, Head(PathOf(endpoint_.Url({upstream.Url("/live.ts"), "", "", "", 0, ""})), port));
  const std::string answer = request.ReadUntil("G-bytes");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(answer.find("G-bytes"), std::string::npos) << answer;
  EXPECT_LT(std::chrono::steady_clock::now() - asked,
            std::chrono::milliseconds(TStreamEndpoint::kHeadTimeout / 2));

  // Each of the others is closed once its time for a request has passed.
  for (const int socket : idle)
    EXPECT_TRUE(ClosedWithin(socket, 2 * TStreamEndpoint::kHeadTimeout));
  for (const int socket : slow)
    EXPECT_TRUE(ClosedWithin(socket, 2 * TStreamEndpoint::kHeadTimeout));
  stop = true;
  dribble.join();
  for (const int socket : idle) ::close(socket);
  for (const int socket : slow) ::close(socket);
}

// A live upstream that sends its head and first bytes and then nothing for a long while (a
// quiet stream, whose next bytes would tell no relay that its page is gone), noting when its
// peer closes the connection.
class TQuietUpstream {
 public:
  TQuietUpstream()
      : acceptor_(4, [this](int client) { return [this, client] { Serve(client); }; }) {}

  std::string Url(const std::string& path) const { return acceptor_.Url(path); }
  bool PeerGone() const { return peer_gone_; }

 private:
  void Serve(int client) {
    char buffer[4096];
    [[maybe_unused]] const ssize_t request = ::recv(client, buffer, sizeof buffer, 0);
    const std::string bytes =
        "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\n\r\n" + std::string(4096, 'F');
    ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    while (test::WaitReadableUntil(client, acceptor_.Stopping())) {
      if (::recv(client, buffer, sizeof buffer, 0) <= 0) {
        peer_gone_ = true;
        break;
      }
    }
    ::close(client);
  }

  std::atomic<bool> peer_gone_{false};
  test::TConnectionAcceptor acceptor_;
};

TEST_F(StreamEndpointTest, PageThatDropsItsRequestEndsTheUpstreamConnection) {
  TQuietUpstream upstream;
  {
    TPageRequest request(
        Port(),
        Head(PathOf(endpoint_.Url({upstream.Url("/live.flv"), "", "", "", 0, ""})), Port()));
    const auto relayed = [](const std::string& read) { return std::ranges::count(read, 'F'); };
    EXPECT_EQ(
        relayed(request.ReadUntil([&](const std::string& read) { return relayed(read) >= 4096; })),
        4096);
    EXPECT_FALSE(upstream.PeerGone());
  }
  // The client's own read limit would end the quiet connection too, but only after a while: the
  // wait stops well before it.
  for (int i = 0; i < TStreamFetcher::kReadTimeout / 2 / 20 && !upstream.PeerGone(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(upstream.PeerGone());
}

}  // namespace
}  // namespace qelvu
