/*
 * Tests how THttpClient reaches hosts through SOCKS servers, HTTP proxies and CONNECT tunnels,
 * using loopback servers that play back scripted replies. Each test scripts a TLoopbackServer
 * connection (read a byte count or a whole request, send bytes, delay, close) before the client
 * connects. It then points a socket transport's SocksInfo or the client's ProxyParams at that
 * server's port and runs GetDocument or Connect. Results are read back from the server's recorded
 * Requests(), its AcceptedConnections() count, the sink and any exception thrown. Table-driven
 * tests build a fresh server and client per case so nothing carries over between cases.
 */
#include <gtest/gtest.h>

#include "http/http_client.h"
#include "http/net_exceptions.h"
#include "http/socket_errors.h"
#include "http/tls_transport.h"
#include "http/transport.h"
#include "support/expect_throw.h"
#include "support/loopback_server.h"

namespace qelvu {
namespace {

using test::TLoopbackServer;
using test::TServerScript;

// A whole response whose Content-Length of 5 matches its body, so a sink that gets it once holds
// "hello" and after two fetches "hellohello".
constexpr char kHello[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// A client that reaches every host through the SOCKS server on `server`.
class SocksTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so server_.Port() is ready here. Reverse declaration
  // order destroys client_ before the transport_ it was given.
  SocksTest() {
    transport_.SocksInfo.Host = "127.0.0.1";
    transport_.SocksInfo.Port = server_.Port();
    client_.SetTransport(&transport_);
    // Bounds each read, so a script that stops answering fails the test instead of hanging it.
    client_.ReadTimeout = 5000;
  }

  TLoopbackServer server_;
  TSocketTransport transport_;
  THttpClient client_;
  TStringStream sink_;
};

// Checks every byte the client sends before the HTTP request, and that the HTTP answer is still
// read correctly once the handshake is done.
TEST_F(SocksTest, HandshakesAreByteExact) {
  struct Case {
    const char* name;
    TSocksVersion version;
    TSocksAuthentication authentication;
    const char* user;
    const char* url;
    // Bytes the client sends before HTTP, one entry per client message, and the replies.
    std::vector<std::string> sent;
    // Paired with sent by index: replies[i] goes out after sent[i] has been read, so both vectors
    // must be the same length.
    std::vector<std::string> replies;
  } cases[] = {
      {"4, no user",
       TSocksVersion::svSocks4,
       TSocksAuthentication::saNoAuthentication,
       "",
       "http://127.0.0.1/",
       {std::string("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9)},
       {std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8)}},
      {"4A by name",
       TSocksVersion::svSocks4A,
       TSocksAuthentication::saNoAuthentication,
       "u",
       "http://h/",
       {std::string("\x04\x01\x00\x50\x00\x00\x00\x01u\x00h\x00", 12)},
       {std::string("\x00\x5a\x00\x00\x00\x00\x00\x00", 8)}},
      {"5, a 10-letter host, IPv4 reply",
       TSocksVersion::svSocks5,
       TSocksAuthentication::saNoAuthentication,
       "",
       "http://abcdefghij/",
       {std::string("\x05\x01\x00", 3), std::string("\x05\x01\x00\x03\x0a"
                                                    "abcdefghij\x00\x50",
                                                    17)},
       {std::string("\x05\x00", 2), std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10)}},
      {"5 with password, name reply",
       TSocksVersion::svSocks5,
       TSocksAuthentication::saUsernamePassword,
       "us",
       "http://h:8080/",
       {std::string("\x05\x01\x02", 3), std::string("\x01\x02us\x02pw", 7),
        std::string("\x05\x01\x00\x03\x01h\x1f\x90", 8)},
       {std::string("\x05\x02", 2), std::string("\x01\x00", 2),
        std::string("\x05\x00\x00\x03\x03xyz\x00\x50", 10)}},
      // The address's sixteen bytes, not its text; the zone stays here.
      {"5, an IPv6 address, IPv6 reply",
       TSocksVersion::svSocks5,
       TSocksAuthentication::saNoAuthentication,
       "",
       "http://[2409:8087::e5%25lo]:8080/",
       {std::string("\x05\x01\x00", 3), std::string("\x05\x01\x00\x04\x24\x09\x80\x87", 8) +
                                            std::string(11, '\0') + std::string("\xe5\x1f\x90", 3)},
       {std::string("\x05\x00", 2),
        std::string("\x05\x00\x00\x04", 4) + std::string(15, '\0') + "\x01\x00\x50"}},
  };
  // A new server, transport and client for each case, so one case's connection or stored state
  // never reaches the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    TServerScript script;
    // Reading exactly sent[i].size() bytes is what splits the recorded requests at message
    // boundaries; the password case reads 3, then 7, then 8 bytes.
    for (size_t i = 0; i < c.sent.size(); ++i) {
      // The last reply and the start of the HTTP answer go out in one packet: the handshake
      // must take its own bytes and leave the answer's status line to the HTTP reader.
      bool last = i + 1 == c.sent.size();
      script.ReadBytes(c.sent[i].size()).Send(c.replies[i] + (last ? "HTTP/1.1 200 OK\r\n" : ""));
    }
    // The rest of the answer follows the HTTP request; joined to the status line already sent, it
    // matches kHello.
    server.AddConnection(script.ReadRequest().Send("Content-Length: 5\r\n\r\nhello"));
    TSocketTransport transport;
    // Fields in order: version, SOCKS host, port, authentication, user, password. The password
    // "pw" only goes out in the username-and-password case.
    transport.SocksInfo = {c.version, "127.0.0.1", server.Port(), c.authentication, c.user, "pw"};
    THttpClient client;
    client.ReadTimeout = 5000;
    client.SetTransport(&transport);
    TStringStream sink;
    client.GetDocument(c.url, sink);
    EXPECT_EQ(sink.DataString(), "hello");
    std::vector<std::string> requests = server.Requests();
    // One recorded entry per handshake message plus the HTTP request; the password case expects 3
    // + 1 = 4.
    ASSERT_EQ(requests.size(), c.sent.size() + 1);
    for (size_t i = 0; i < c.sent.size(); ++i) EXPECT_EQ(requests[i], c.sent[i]) << i;
    // These 16 characters show an origin-form target: through SOCKS the request names only the
    // path, not an absolute URL.
    EXPECT_EQ(requests.back().substr(0, 16), "GET / HTTP/1.1\r\n");
  }
}

// Each refusal must raise its own ESocksError subclass with its own message and leave the client
// disconnected.
TEST_F(SocksTest, RefusalsRaiseTheirMessages) {
  struct Case {
    TSocksVersion version;
    std::string reply;
    const char* exception;
    const char* message;
  } cases[] = {
      {TSocksVersion::svSocks4, std::string("\x00\x5b\0\0\0\0\0\0", 8), "ESocksRequestFailed",
       "Request rejected or failed."},
      {TSocksVersion::svSocks4, std::string("\x00\x5c\0\0\0\0\0\0", 8), "ESocksRequestServerFailed",
       "Request rejected because SOCKS server cannot connect."},
      {TSocksVersion::svSocks4, std::string("\x00\x5d\0\0\0\0\0\0", 8), "ESocksRequestIdentFailed",
       "Request rejected because the client program and identd report different user-ids."},
      {TSocksVersion::svSocks4, std::string("\x00\x01\0\0\0\0\0\0", 8), "ESocksUnknownError",
       "Unknown socks error."},
      {TSocksVersion::svSocks4, std::string("\x00\x5a", 2), "ESocksServerRespondError",
       "Socks server did not respond."},
      {TSocksVersion::svSocks5, std::string("\x05\xff", 2), "ESocksAuthMethodError",
       "Invalid socks authentication method."},
      {TSocksVersion::svSocks5, std::string("\x05\x00\x05\x05\x00\x01\x00", 7),
       "ESocksServerConnectionRefusedError", "Connection refused."},
      {TSocksVersion::svSocks5, std::string("\x05\x00\x05\x08\x00\x01\x00", 7),
       "ESocksServerAddressError", "Address type not supported."},
      {TSocksVersion::svSocks5, std::string("\x05\x00\x05\x09\x00\x01\x00", 7),
       "ESocksUnknownError", "Unknown socks error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TLoopbackServer server;
    // The server sends its reply without reading the client's bytes first, then closes. The
    // two-byte SOCKS4 case therefore gets only part of a reply before the connection ends.
    server.AddConnection(TServerScript().Send(c.reply).Delay(20).Close());
    TSocketTransport transport;
    transport.SocksInfo.Version = c.version;
    transport.SocksInfo.Host = "127.0.0.1";
    transport.SocksInfo.Port = server.Port();
    THttpClient client;
    client.SetTransport(&transport);
    TStringStream sink;
    // Caught here, not with ExpectThrow: its copy would be cut down to ESocksError and give
    // that class's name.
    try {
      client.GetDocument("http://127.0.0.1/", sink);
      ADD_FAILURE() << "no exception";
    } catch (const ESocksError& e) {
      EXPECT_STREQ(e.ClassName(), c.exception);
      EXPECT_STREQ(e.what(), c.message);
    }
    // A failed handshake must not leave a half-open connection behind.
    EXPECT_FALSE(client.IsConnected());
  }
}

// SOCKS4 has room for four address bytes only, and an IPv6 address is no name for a SOCKS4A
// server to look up: refused before a byte goes, rather than sent as some other address.
TEST_F(SocksTest, SocksFourCannotCarryAnIPv6Address) {
  for (TSocksVersion version : {TSocksVersion::svSocks4, TSocksVersion::svSocks4A}) {
    SCOPED_TRACE(static_cast<int>(version));
    TLoopbackServer server;
    // Reading one byte records anything the client writes, so the empty Requests() below proves
    // nothing was sent.
    server.AddConnection(TServerScript().ReadBytes(1).Close());
    TSocketTransport transport;
    transport.SocksInfo.Version = version;
    transport.SocksInfo.Host = "127.0.0.1";
    transport.SocksInfo.Port = server.Port();
    THttpClient client;
    client.SetTransport(&transport);
    TStringStream sink;
    auto failure = test::ExpectThrow<ESocksServerAddressError>(
        [&] { client.GetDocument("http://[::1]:8080/", sink); });
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->what(), "Address type not supported.");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(client.IsConnected());
  }
}

// 256 letters is one more than a one-byte length field can count, so the name must raise an error
// rather than go out cut short.
TEST_F(SocksTest, OverlongNamesAreRefusedNotCut) {
  transport_.SocksInfo.Version = TSocksVersion::svSocks5;
  // Answers only the three-byte greeting; the connect request with the long name is never expected
  // to arrive.
  server_.AddConnection(TServerScript().ReadBytes(3).Send(std::string("\x05\x00", 2)));
  EXPECT_THROW(client_.GetDocument("http://" + std::string(256, 'a') + "/", sink_),
               ESocksServerAddressError);
}

// Ports outside 0 to 65535 (65536, -1, 70000) must fail before any connection is made, for each
// SOCKS version.
TEST(SocksPortTest, ATargetPortBeyondSixteenBitsIsRefusedBeforeConnecting) {
  struct Case {
    TSocksVersion version;
    int port;
  } cases[] = {
      {TSocksVersion::svSocks4, 65536},
      {TSocksVersion::svSocks4A, -1},
      {TSocksVersion::svSocks5, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    TLoopbackServer server;
    // Should a connection come, one byte shows the handshake began, and the close ends it.
    server.AddConnection(TServerScript().ReadBytes(1).Close());
    TSocketTransport transport;
    transport.SocksInfo.Version = c.version;
    transport.SocksInfo.Host = "127.0.0.1";
    transport.SocksInfo.Port = server.Port();
    TTcpClient client;
    client.SetTransport(&transport);
    client.SetHost("127.0.0.1");
    client.SetPort(c.port);
    // A throw is not required. If one comes, its code must be kWsaInval; either way no connection
    // may reach the server.
    auto failure = test::ExpectThrow<ESocketError>([&] { client.Connect(); });
    if (failure) {
      EXPECT_EQ(failure->ErrorCode(), kWsaInval);
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(server.AcceptedConnections(), 0);
  }
}

// Routes every request through an HTTP proxy on server_, so requests carry absolute targets.
class ProxyTest : public ::testing::Test {
 protected:
  ProxyTest() {
    client_.ProxyParams.SetProxyServer("127.0.0.1");
    client_.ProxyParams.SetProxyPort(server_.Port());
    client_.ReadTimeout = 5000;
  }

  TLoopbackServer server_;
  THttpClient client_;
  TStringStream sink_;
};

// With hoInProcessAuth the client answers the 407 itself, using the proxy credentials, on a second
// request.
TEST_F(ProxyTest, A407IsAnsweredWithTheProxyCredentials) {
  server_.AddConnection(TServerScript()
                            .ReadRequest()
                            .Send("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                  "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                                  "Content-Length: 2\r\n\r\nno")
                            .ReadRequest()
                            .Send(kHello));
  client_.HTTPOptions |= hoInProcessAuth;
  client_.ProxyParams.ProxyUsername = "u";
  client_.ProxyParams.ProxyPassword = "p";
  client_.GetDocument("http://site.example/x", sink_);
  EXPECT_EQ(sink_.DataString(), "hello");
  std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) {
    // Forty characters reach past the request line's CRLF to the first header's "H". Both requests
    // name the full URL with the default port 80 written out.
    EXPECT_EQ(request.substr(0, 40), "GET http://site.example:80/x HTTP/1.1\r\nH");
  }
  // Credentials go only in reply to the challenge, and only as proxy credentials, never as origin
  // Authorization.
  EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos);
  EXPECT_NE(requests[1].find("Proxy-Authorization: Basic dTpw\r\n"), std::string::npos);
  EXPECT_EQ(requests[1].find("\r\nAuthorization"), std::string::npos);
  ASSERT_NE(client_.ProxyParams.Authentication, nullptr);

  // Another proxy port forgets the scheme object that belonged to the old proxy.
  client_.ProxyParams.SetProxyPort(server_.Port() + 1);
  EXPECT_EQ(client_.ProxyParams.Authentication, nullptr);
}

// Without hoInProcessAuth the 407 ends the request with its code, and the stored proxy username
// and password are cleared.
TEST_F(ProxyTest, ARefused407ForgetsTheProxyCredentials) {
  server_.AddConnection(TServerScript().ReadRequest().Send(
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
      "Content-Length: 0\r\n\r\n"));
  client_.ProxyParams.ProxyUsername = "u";
  client_.ProxyParams.ProxyPassword = "p";
  auto failure = test::ExpectThrow<EHTTPProtocolException>(
      [&] { client_.GetDocument("http://site.example/", sink_); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->ErrorCode(), 407);
  EXPECT_EQ(client_.ProxyParams.ProxyUsername, "");
  EXPECT_EQ(client_.ProxyParams.ProxyPassword, "");
}

// Credentials used with one proxy must not go to the next one. The only exception is credentials
// set again after the first fetch.
TEST(ProxyChangeTest, TheNewProxyGetsNoneOfTheOldOnesCredentials) {
  enum class Setup { kHandlerAnswered, kSentWithTheFirstRequest, kSetAnewBeforeTheSwitch };
  struct Case {
    const char* name;
    Setup setup;
    const char* expected;  // the new proxy's Proxy-Authorization, "" for none
  } cases[] = {
      {"the handler's answer to a 407", Setup::kHandlerAnswered, ""},
      {"sent with the first request", Setup::kSentWithTheFirstRequest, ""},
      // "v:q" in Base64.
      {"set anew before the switch", Setup::kSetAnewBeforeTheSwitch, "Basic djpx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer old_proxy;
    TServerScript script;
    // In the handler case the old proxy first challenges, and the handler's answer is sent on the
    // retry. The other cases send Basic credentials with the first request.
    if (c.setup == Setup::kHandlerAnswered) {
      script.ReadRequest().Send(
          "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
          "Content-Length: 0\r\n\r\n");
    }
    old_proxy.AddConnection(script.ReadRequest().Send(kHello));
    TLoopbackServer new_proxy;
    new_proxy.AddConnection(TServerScript().ReadRequest().Send(kHello));
    THttpClient client;
    client.ReadTimeout = 5000;
    client.ProxyParams.SetProxyServer("127.0.0.1");
    client.ProxyParams.SetProxyPort(old_proxy.Port());
    if (c.setup == Setup::kHandlerAnswered) {
      client.HTTPOptions |= hoInProcessAuth;
      client.OnProxyAuthorization = [](THttpAuthentication& auth, bool& handled) {
        auth.SetUsername("u");
        auth.SetPassword("p");
        handled = true;
      };
    } else {
      client.ProxyParams.ProxyUsername = "u";
      client.ProxyParams.ProxyPassword = "p";
      client.ProxyParams.BasicAuthentication = true;
    }
    TStringStream sink;
    client.GetDocument("http://site.example/", sink);
    // The last request the old proxy saw is the one that succeeded, so it must carry the
    // credentials for the check on the new proxy to mean anything.
    ASSERT_NE(old_proxy.Requests().back().find("Proxy-Authorization: Basic dTpw\r\n"),
              std::string::npos);
    if (c.setup == Setup::kSetAnewBeforeTheSwitch) {
      client.ProxyParams.ProxyUsername = "v";
      client.ProxyParams.ProxyPassword = "q";
    }
    client.ProxyParams.SetProxyPort(new_proxy.Port());
    client.GetDocument("http://site.example/", sink);
    EXPECT_EQ(sink.DataString(), "hellohello");
    ASSERT_EQ(new_proxy.Requests().size(), 1u);
    std::string request = new_proxy.Requests()[0];
    // The header is searched with its leading CRLF, so a match inside another header's value does
    // not count.
    size_t at = request.find("\r\nProxy-Authorization: ");
    std::string value = at == std::string::npos
                            ? ""
                            : request.substr(at + 23, request.find("\r\n", at + 2) - at - 23);
    EXPECT_EQ(value, c.expected) << request;
  }
}

TEST_F(ProxyTest, LineBreaksInThePathGoOutEscapedInTheAbsoluteTarget) {
  server_.AddConnection(TServerScript().ReadRequest().Send(kHello));
  client_.GetDocument(std::string("http://site.example/a\r\nX-Injected: 1\0", 37), sink_);
  std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The request line is compared only up to its first CRLF, so a raw line break would cut it at
  // "/a". CR, LF and NUL are percent-encoded, while the space is sent as it is.
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET http://site.example:80/a%0D%0AX-Injected: 1%00 HTTP/1.1");
}

// However the proxy answers the CONNECT, short of opening the tunnel, the request ends with its
// answer once the credentials are refused or spent; redirects are followed throughout, so a
// Location in an answer is there to be taken up. The script has more answers than any count.
TEST(TunnelTest, ProxyAnswersThatNeverOpenTheTunnelEndWithinTheCounts) {
  // connects is how many CONNECT requests the proxy records; code is the status the raised
  // exception must carry.
  struct Case {
    const char* name;
    const char* answer;
    bool credentials;
    bool hook_stops;
    int code;
    size_t connects;
  } cases[] = {
      {"407 with a Location, credentials retried",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
       "Location: http://elsewhere.example/\r\nContent-Length: 0\r\n\r\n",
       true, false, 407, 4},
      {"407 with a Location, no credentials",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
       "Location: /elsewhere\r\nContent-Length: 0\r\n\r\n",
       false, false, 407, 1},
      {"a header hook that stops at every 407",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
       "Content-Length: 0\r\n\r\n",
       true, true, 407, 4},
      {"a redirect",
       "HTTP/1.1 302 Found\r\nLocation: https://elsewhere.example/\r\n"
       "Content-Length: 0\r\n\r\n",
       true, false, 302, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer proxy;
    TServerScript script;
    for (int i = 0; i < 24; ++i) script.ReadRequest().Send(c.answer);
    proxy.AddConnection(script);
    TTlsTransport tls;
    THttpClient client;
    client.SetTransport(&tls);
    client.ReadTimeout = 2000;
    client.ProxyParams.SetProxyServer("127.0.0.1");
    client.ProxyParams.SetProxyPort(proxy.Port());
    client.HandleRedirects = true;
    if (c.credentials) {
      client.HTTPOptions |= hoInProcessAuth;
      client.ProxyParams.ProxyUsername = "u";
      client.ProxyParams.ProxyPassword = "p";
    }
    // The hook sets continue_reading to false on every set of headers, so the header stage is
    // stopped each time.
    if (c.hook_stops) {
      client.OnHeadersAvailable = [](const THeaderList&, bool& continue_reading) {
        continue_reading = false;
      };
    }
    TStringStream sink;
    auto failure = test::ExpectThrow<EHTTPProtocolException>(
        [&] { client.GetDocument("https://site.example/", sink); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->ErrorCode(), c.code);
    EXPECT_EQ(proxy.Requests().size(), c.connects);
    // However many CONNECTs were sent, they all arrive on the single accepted connection.
    EXPECT_EQ(proxy.AcceptedConnections(), 1);
  }
}

// The tunnel's end is the bracketed address (without its zone, which means nothing to the
// proxy), in the CONNECT line and its Host alike.
TEST(TunnelTest, ConnectNamesAnIPv6OriginInBrackets) {
  // The 403 ends the request after exactly one CONNECT, so only that request's line and Host
  // header are checked.
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://[::1]/x", "[::1]:443"},
      {"https://[fe80::1%25eth0]:8443/x", "[fe80::1]:8443"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TLoopbackServer proxy;
    proxy.AddConnection(
        TServerScript().ReadRequest().Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
    TTlsTransport tls;
    THttpClient client;
    client.SetTransport(&tls);
    client.ReadTimeout = 5000;
    client.ProxyParams.SetProxyServer("127.0.0.1");
    client.ProxyParams.SetProxyPort(proxy.Port());
    TStringStream sink;
    auto failure =
        test::ExpectThrow<EHTTPProtocolException>([&] { client.GetDocument(c.url, sink); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->ErrorCode(), 403);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    const std::string request = proxy.Requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              std::string("CONNECT ") + c.origin + " HTTP/1.1");
    EXPECT_EQ(test::HeaderValue(request, "host"), c.origin);
  }
}

// A host name reaches the wire by every route: the origin's address, the proxy's absolute target
// and CONNECT line, the SOCKS request. The loopback server stands in for whichever peer the
// route reaches first and must not even see a connection.
TEST(HostBytesTest, LineBreaksAndNulInTheHostAreRefusedBeforeAnyConnection) {
  // Five routes times four hosts, less the three line-break hosts skipped on the direct route,
  // gives 17 cases. Each must raise EURIException and accept no connection.
  enum class Route { kDirect, kProxy, kTunnel, kSocks4A, kSocks5 };
  struct RouteCase {
    const char* name;
    Route route;
  };
  const RouteCase routes[] = {
      {"direct", Route::kDirect},  {"through a proxy", Route::kProxy},
      {"CONNECT", Route::kTunnel}, {"SOCKS 4A", Route::kSocks4A},
      {"SOCKS 5", Route::kSocks5},
  };
  struct HostCase {
    const char* name;
    std::string host;
  };
  // The NUL host reads as 127.0.0.1 to the resolver, so before the check it really connected.
  const HostCase hosts[] = {
      {"NUL", std::string("127.0.0.1\0.good.example", 23)},
      {"CR LF", "good.example\r\nX-Injected"},
      {"LF", "good.example\nX-Injected"},
      {"CR", "good.example\rX-Injected"},
  };
  for (const RouteCase& r : routes) {
    for (const HostCase& h : hosts) {
      // Without a proxy the line-break hosts would be handed to the system's resolver.
      if (r.route == Route::kDirect && h.host.find('\0') == std::string::npos) continue;
      SCOPED_TRACE(std::string(r.name) + ", " + h.name);
      TLoopbackServer server;
      // Should a connection come, one byte shows the client wrote, and the close ends it early.
      server.AddConnection(TServerScript().ReadBytes(1).Close());
      TSocketTransport socks;
      TTlsTransport tls;
      THttpClient client;
      client.ReadTimeout = 5000;
      std::string scheme = "http://";
      std::string port = ":" + std::to_string(server.Port());
      // Direct keeps the server's port in the URL, so only the NUL host could reach it. The other
      // routes clear the port because the server stands in for the proxy or SOCKS peer.
      switch (r.route) {
        case Route::kDirect:
          break;
        case Route::kTunnel:
          client.SetTransport(&tls);
          scheme = "https://";
          // A tunnel is a proxy route over TLS with an https URL, so it falls through to the same
          // proxy setup.
          [[fallthrough]];
        case Route::kProxy:
          client.ProxyParams.SetProxyServer("127.0.0.1");
          client.ProxyParams.SetProxyPort(server.Port());
          port.clear();
          break;
        case Route::kSocks4A:
        case Route::kSocks5:
          socks.SocksInfo.Version =
              r.route == Route::kSocks4A ? TSocksVersion::svSocks4A : TSocksVersion::svSocks5;
          socks.SocksInfo.Host = "127.0.0.1";
          socks.SocksInfo.Port = server.Port();
          client.SetTransport(&socks);
          port.clear();
          break;
      }
      TStringStream sink;
      auto failure = test::ExpectThrow<EURIException>(
          [&] { client.GetDocument(scheme + h.host + port + "/x", sink); });
      // EXPECT rather than ASSERT, so the connection checks below still run after a failure.
      EXPECT_TRUE(failure.has_value());
      EXPECT_EQ(server.AcceptedConnections(), 0);
      EXPECT_TRUE(server.Requests().empty());
    }
  }
}

}  // namespace
}  // namespace qelvu
