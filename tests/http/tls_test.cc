/*
 * Tests HTTPS fetching through THttpClient with a TLS transport, against local TLS servers that
 * use certificates made at suite start, plain loopback servers and scripted proxies. One
 * certificate set is shared by the whole TlsTest suite, and each test wires a transport that
 * trusts only the test CA to a client. The tests cover certificate and host checks, SNI,
 * connection reuse, redirects, cookies and credentials across origins, CONNECT and SOCKS5 tunnels,
 * time limits on slow peers, truncated bodies and a failed TLS start. Two tests run the fetch tool
 * as a child process through the shell.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "http/cookies.h"
#include "http/http_client.h"
#include "http/net_exceptions.h"
#include "http/tls_transport.h"
#include "support/expect_throw.h"
#include "support/loopback_server.h"
#include "support/proxy_process.h"
#include "support/temp_folder.h"
#include "support/tls_server.h"

namespace qelvu {
namespace {

using test::TLoopbackServer;
using test::TServerScript;
using test::TTlsTestServer;

// A complete answer whose Content-Length of 5 matches the body, so one read ends the response and
// the connection can stay open for reuse.
constexpr char kHello[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// A test CA, server certificates it signed for 127.0.0.1 and for ::1, and a self-signed one
// nobody trusts, made with the openssl command in a fresh directory.
class TTestCertificates {
 public:
  TTestCertificates() {
    // Shared openssl options: a P-256 key, no passphrase on the key file (-nodes) so the servers
    // can load it directly, and two days of validity.
    std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";
    // The CA certificate is marked as a CA and limited to signing certificates, so that it can
    // serve as the trust anchor in ca.pem.
    Run("openssl req -x509" + ec + " -keyout ca.key -out ca.pem -subj /CN=QelvuTestCA" +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
    // The CSR alone does not set the name that is checked; the subjectAltName added in the next
    // two steps gives the IP that the host check compares.
    Run("openssl req" + ec + " -keyout server.key -out server.csr -subj /CN=127.0.0.1");
    std::ofstream(Path("server.ext")) << "subjectAltName=IP:127.0.0.1\n";
    // -CAcreateserial writes a serial file beside ca.pem the first time, and the later signing of
    // server6 uses the same file.
    Run("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
        " -extfile server.ext -out server.pem");
    // The rogue certificate names the same IP address but is self-signed, so only the issuer check
    // can reject it.
    Run("openssl req -x509" + ec + " -keyout rogue.key -out rogue.pem -subj /CN=127.0.0.1" +
        " -addext subjectAltName=IP:127.0.0.1");
    // The CN is not an address, so a check against ::1 can only pass through the IP:::1
    // alternative name written next.
    Run("openssl req" + ec + " -keyout server6.key -out server6.csr -subj /CN=ipv6-loopback");
    std::ofstream(Path("server6.ext")) << "subjectAltName=IP:::1\n";
    Run("openssl x509 -req -in server6.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
        " -extfile server6.ext -out server6.pem");
  }
  // Joins a file name to the temporary folder, where every file made by the constructor lives.
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

 private:
  // Runs in the folder so the relative file names land there, and hides openssl's output. Any
  // nonzero exit throws, which stops the suite setup.
  void Run(const std::string& command) {
    std::string line = "cd " + folder_.path().string() + " && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  test::TTempFolder folder_;
};

class TlsTest : public ::testing::Test {
 protected:
  // The certificates are made once for the suite and kept in the static member for every test,
  // then released at teardown.
  static void SetUpTestSuite() { certificates_ = std::make_unique<TTestCertificates>(); }
  static void TearDownTestSuite() { certificates_.reset(); }

  // Each fixture's transport trusts only the test CA. The 5 s read limit keeps a silent server
  // from stalling a test.
  TlsTest() {
    transport_.SSLOptions.RootCertFile = certificates_->Path("ca.pem");
    client_.SetTransport(&transport_);
    client_.ReadTimeout = 5000;
  }

  static std::unique_ptr<TTlsTestServer> Server(const std::string& name = "server") {
    return std::make_unique<TTlsTestServer>(certificates_->Path(name + ".pem"),
                                            certificates_->Path(name + ".key"), kHello);
  }
  // The host in the URL is what the client checks the certificate against and offers as SNI; the
  // port always comes from the server.
  static std::string Url(const TTlsTestServer& server, const std::string& host = "127.0.0.1") {
    return "https://" + host + ":" + std::to_string(server.Port()) + "/x";
  }

  static std::unique_ptr<TTestCertificates> certificates_;
  TTlsTransport transport_;
  THttpClient client_;
  TStringStream sink_;
};

std::unique_ptr<TTestCertificates> TlsTest::certificates_;

// Two fetches but one handshake show that the keep-alive connection and its TLS session are
// reused.
TEST_F(TlsTest, TrustedCertificateFetchesOverHttpsOnOneConnection) {
  auto server = Server();
  std::vector<std::string> status;
  // The status callback records the transport's reports, so the negotiated cipher and protocol
  // version can be checked below.
  transport_.OnStatusInfo = [&status](const std::string& text) { status.push_back(text); };
  client_.GetDocument(Url(*server), sink_);
  client_.GetDocument(Url(*server), sink_);
  EXPECT_EQ(sink_.DataString(), "hellohello");
  EXPECT_EQ(server->Handshakes(), 1);
  std::vector<std::string> requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // rfind with position 0 tests for a prefix: the request line must be followed at once by a Host
  // header that carries the port.
  EXPECT_EQ(requests[0].rfind(
                "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n", 0),
            0u)
      << requests[0];
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front().rfind("SSL status: \"", 0), 0u) << status.front();
  auto cipher = std::find_if(status.begin(), status.end(), [](const std::string& text) {
    return text.rfind("Cipher: name = ", 0) == 0;
  });
  ASSERT_NE(cipher, status.end());
  // Accepts any TLS 1.x version but requires the version field to be present in the cipher report.
  EXPECT_NE(cipher->find("; version = TLSv1."), std::string::npos) << *cipher;
}

TEST_F(TlsTest, ARelativeRedirectStaysOnHttps) {
  // Every answer redirects, so the second one ends the chain at the maximum of two.
  TTlsTestServer server(certificates_->Path("server.pem"), certificates_->Path("server.key"),
                        "HTTP/1.1 302 Found\r\nLocation: /y\r\nContent-Length: 0\r\n\r\n");
  // With a maximum of two and a server that always redirects, exactly two requests are made, and
  // the second must target /y on the same TLS connection.
  client_.HandleRedirects = true;
  client_.RedirectMaximum = 2;
  client_.GetDocument(Url(server), sink_);
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /y HTTP/1.1");
  EXPECT_EQ(server.Handshakes(), 1);
}

TEST_F(TlsTest, SecureCookiesStayOffPlainConnections) {
  TTlsTestServer secure_site(certificates_->Path("server.pem"), certificates_->Path("server.key"),
                             "HTTP/1.1 200 OK\r\nSet-Cookie: s=1; path=/; secure\r\n"
                             "Set-Cookie: p=2; path=/\r\n"
                             "Content-Length: 0\r\n\r\n");
  TLoopbackServer plain_site;  // the same host, 127.0.0.1, without TLS
  // The plain site takes one request on its one connection, which is enough to inspect the Cookie
  // header it receives.
  plain_site.AddConnection(TServerScript().ReadRequest().Send(kHello).Close());
  TCookieManager cookies;
  client_.SetCookieManager(&cookies);
  client_.GetDocument(Url(secure_site), sink_);
  // Both cookies are stored, so the absence of s=1 later comes from the secure flag and not from a
  // rejected cookie.
  ASSERT_EQ(cookies.CookieCollection.Count(), 2);
  client_.GetDocument(plain_site.Url("/x"), sink_);
  // Detached before the local manager is destroyed, because the fixture's client outlives this
  // test body.
  client_.SetCookieManager(nullptr);
  ASSERT_EQ(plain_site.Requests().size(), 1u);
  const std::string request = plain_site.Requests()[0];
  EXPECT_NE(request.find("\r\nCookie: p=2\r\n"), std::string::npos) << request;
  EXPECT_EQ(request.find("s=1"), std::string::npos) << request;
}

TEST_F(TlsTest, FailedChecksFailTheHandshake) {
  struct Case {
    const char* name;
    const char* certificate;
    const char* host;
    bool verify;
    bool fails;
  } cases[] = {
      {"host name other than the certificate's", "server", "localhost", true, true},
      {"certificate of an unknown issuer", "rogue", "127.0.0.1", true, true},
      {"checks turned off by the caller", "rogue", "localhost", false, false},
  };
  // Each case builds its own transport and client, so a connection that failed in one case cannot
  // affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Server(c.certificate);
    TTlsTransport transport;
    transport.SSLOptions.RootCertFile = certificates_->Path("ca.pem");
    // Zero turns off verification: the third case would fail both the host and the issuer checks,
    // yet it must fetch hello.
    if (!c.verify) transport.SSLOptions.VerifyMode = 0;
    THttpClient client;
    client.ReadTimeout = 5000;
    client.SetTransport(&transport);
    TStringStream sink;
    try {
      client.GetDocument(Url(*server, c.host), sink);
      EXPECT_FALSE(c.fails);
      EXPECT_EQ(sink.DataString(), "hello");
    } catch (const EOSSLConnectError& e) {
      EXPECT_TRUE(c.fails) << e.what();
      std::string message = e.what();
      EXPECT_EQ(message.rfind("Error connecting with SSL.\n", 0), 0u) << message;
      // The prefix above is 27 characters including the newline, so a longer message carries a
      // reason after it.
      EXPECT_GT(message.size(), 27u) << "no reason given";
      // A failed handshake must leave the client disconnected rather than holding a half-opened
      // socket.
      EXPECT_FALSE(client.IsConnected());
    }
    // SNI carries names only, never an address.
    ASSERT_FALSE(server->ServerNames().empty());
    EXPECT_EQ(server->ServerNames()[0], std::string(c.host) == "localhost" ? "localhost" : "");
  }
}

// An IPv6 address is checked against the addresses the certificate names, and never sent as
// a server name.
TEST_F(TlsTest, AnIPv6AddressIsCheckedAgainstTheCertificateWithoutSni) {
  // Skipped when the machine has no usable ::1, with the reason returned by the helper.
  if (const std::string missing = test::IPv6LoopbackMissing(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  struct Case {
    const char* certificate;
    bool fails;
  } cases[] = {{"server6", false}, {"server", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.certificate);
    TTlsTestServer server(certificates_->Path(std::string(c.certificate) + ".pem"),
                          certificates_->Path(std::string(c.certificate) + ".key"), kHello, {},
                          test::TLoopback::kIPv6);
    TTlsTransport transport;
    transport.SSLOptions.RootCertFile = certificates_->Path("ca.pem");
    THttpClient client;
    client.ReadTimeout = 5000;
    client.SetTransport(&transport);
    TStringStream sink;
    // The brackets are part of the URL's authority and must also appear in the Host header, as
    // checked below.
    const std::string origin = "[::1]:" + std::to_string(server.Port());
    try {
      client.GetDocument("https://" + origin + "/x", sink);
      EXPECT_FALSE(c.fails);
      EXPECT_EQ(sink.DataString(), "hello");
      ASSERT_EQ(server.Requests().size(), 1u);
      EXPECT_EQ(test::HeaderValue(server.Requests()[0], "host"), origin);
    } catch (const EOSSLConnectError& e) {
      EXPECT_TRUE(c.fails) << e.what();
    }
    ASSERT_FALSE(server.ServerNames().empty());
    EXPECT_EQ(server.ServerNames()[0], "");
  }
}

TEST_F(TlsTest, ConnectTunnelThroughTheProxyThenTls) {
  auto server = Server();
  TLoopbackServer proxy;
  // The proxy first demands credentials with 407, then accepts the second CONNECT on the same
  // connection and relays bytes to the TLS server from then on.
  proxy.AddConnection(TServerScript()
                          .ReadRequest()
                          .Send("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                "Proxy-Authenticate: Basic realm=\"p\"\r\n"
                                "Content-Length: 0\r\n\r\n")
                          .ReadRequest()
                          .Send("HTTP/1.1 200 Connection established\r\n\r\n")
                          .Relay(server->Port()));
  client_.ProxyParams.SetProxyServer("127.0.0.1");
  client_.ProxyParams.SetProxyPort(proxy.Port());
  client_.ProxyParams.ProxyUsername = "u";
  client_.ProxyParams.ProxyPassword = "p";
  // hoInProcessAuth lets the client answer the 407 itself with the proxy credentials, and the
  // single accepted connection shows that it does so on the same socket.
  client_.HTTPOptions |= hoInProcessAuth;
  client_.GetDocument(Url(*server), sink_);
  // The second fetch goes through the tunnel already open: one proxy connection, one handshake,
  // two requests at the origin.
  client_.GetDocument(Url(*server), sink_);
  EXPECT_EQ(sink_.DataString(), "hellohello");
  EXPECT_EQ(proxy.AcceptedConnections(), 1);
  EXPECT_EQ(server->Handshakes(), 1);

  std::vector<std::string> connects = proxy.Requests();
  ASSERT_EQ(connects.size(), 2u);
  std::string target = "127.0.0.1:" + std::to_string(server->Port());
  // "CONNECT " is 8 characters and " HTTP/1.1\r\n" is 11, so the compared prefix is exactly the
  // request line for the origin's host and port.
  EXPECT_EQ(connects[1].substr(0, 8 + target.size() + 11), "CONNECT " + target + " HTTP/1.1\r\n");
  // Credentials go out only after the proxy's challenge, never on the first CONNECT.
  EXPECT_EQ(connects[0].find("Proxy-Authorization"), std::string::npos);
  // dTpw is the Basic form of the username u and password p set above.
  EXPECT_NE(connects[1].find("Proxy-Authorization: Basic dTpw\r\n"), std::string::npos);
  EXPECT_NE(connects[1].find("Proxy-Connection: keep-alive\r\n"), std::string::npos);
  // Inside the tunnel the origin server reads an ordinary request, without proxy credentials.
  std::vector<std::string> requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // 17 is the length of "GET /x HTTP/1.1\r\n": inside the tunnel the origin form /x is used, not
  // the absolute URL a plain proxy request would have.
  EXPECT_EQ(requests[0].substr(0, 17), "GET /x HTTP/1.1\r\n");
  EXPECT_EQ(requests[0].find("Proxy-"), std::string::npos);
}

// Every hop goes through one scripted proxy, so hosts are mere names and the scheme can change
// while host and port stay: each case changes one part of the origin, or none.
TEST_F(TlsTest, RedirectsTakeCredentialsOnlyToTheirOrigin) {
  struct Case {
    const char* name;
    const char* url;
    const char* location;
    bool keep_credentials_on_redirect;
    bool carried;
  } cases[] = {
      {"same origin", "http://site.example/a", "/b", false, true},
      {"same origin spelled out", "http://site.example/a", "http://SITE.example:80/b", false, true},
      {"other host", "http://site.example/a", "http://other.example/b", false, false},
      {"other port", "http://site.example/a", "http://site.example:8080/b", false, false},
      {"http to https", "http://site.example:8443/a", "https://site.example:8443/b", false, false},
      {"https to http", "https://site.example:8443/a", "http://site.example:8443/b", false, false},
      {"other host, allowed by the caller", "http://site.example/a", "http://other.example/b", true,
       true},
  };
  // The leading CRLF ensures a whole Authorization header line is matched and not
  // Proxy-Authorization.
  const std::string credentials = "\r\nAuthorization: Basic dTpw\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string redirect = std::string("HTTP/1.1 302 Found\r\nLocation: ") + c.location +
                           "\r\nContent-Length: 0\r\n\r\n";
    bool from_https = std::string(c.url).starts_with("https");
    bool to_https = std::string(c.location).starts_with("https");
    // The TLS origin answers only the hop that runs in a tunnel: the redirect when the chain
    // starts on https, otherwise the final hello.
    TTlsTestServer origin(certificates_->Path("server.pem"), certificates_->Path("server.key"),
                          from_https ? redirect : kHello);
    const std::string tunnel = "HTTP/1.1 200 Connection established\r\n\r\n";
    TLoopbackServer proxy;
    // Scripts by route. From https, the tunnel carries the redirect and a second plain connection
    // gets the http request. To https, a plain redirect comes first and then a tunnel. Otherwise
    // both plain requests share one proxy connection.
    if (from_https) {
      proxy.AddConnection(TServerScript().ReadRequest().Send(tunnel).Relay(origin.Port()));
      proxy.AddConnection(TServerScript().ReadRequest().Send(kHello));
    } else if (to_https) {
      proxy.AddConnection(TServerScript().ReadRequest().Send(redirect));
      proxy.AddConnection(TServerScript().ReadRequest().Send(tunnel).Relay(origin.Port()));
    } else {
      proxy.AddConnection(TServerScript().ReadRequest().Send(redirect).ReadRequest().Send(kHello));
    }
    TTlsTransport transport;
    transport.SSLOptions.VerifyMode = 0;  // the certificate names 127.0.0.1, not the names here
    THttpClient client;
    client.SetTransport(&transport);
    client.ReadTimeout = 5000;
    client.ProxyParams.SetProxyServer("127.0.0.1");
    client.ProxyParams.SetProxyPort(proxy.Port());
    client.HandleRedirects = true;
    // The last case keeps credentials on a host change only because this flag allows it.
    client.KeepCredentialsOnRedirect = c.keep_credentials_on_redirect;
    client.Request().Username = "u";
    client.Request().Password = "p";
    client.Request().BasicAuthentication = true;
    TStringStream sink;
    client.GetDocument(c.url, sink);
    EXPECT_EQ(sink.DataString(), "hello");
    // The proxy sees the plain requests and the CONNECTs, the origin the requests in a tunnel.
    std::vector<std::string> plain = proxy.Requests();
    std::vector<std::string> tunnelled = origin.Requests();
    // A change of scheme adds a CONNECT to the proxy's log, giving 3 recorded requests; otherwise
    // only the two GETs are recorded.
    ASSERT_EQ(plain.size() + tunnelled.size(), 3u - (from_https || to_https ? 0u : 1u));
    // The first hop always carries the credentials; for the second, the tunnelled or plain log is
    // chosen by the scheme of the redirect target.
    std::string first = from_https ? tunnelled.front() : plain.front();
    std::string second = to_https ? tunnelled.back() : plain.back();
    EXPECT_NE(first.find(credentials), std::string::npos) << first;
    EXPECT_EQ(second.find(credentials) != std::string::npos, c.carried) << second;
  }
}

TEST_F(TlsTest, AProxyThatGivesNoAnswerToConnectOpensNoTunnel) {
  auto server = Server();
  struct Case {
    const char* name;
    // The proxy script is held per case and added by reference to that case's fresh proxy.
    TServerScript proxy;
    const char* exception;
  } cases[] = {
      {"closes at once", TServerScript().ReadRequest().Close(), "EConnClosedGracefully"},
      {"an empty line, then the origin's bytes",
       TServerScript().ReadRequest().Send("\r\n").Relay(server->Port()), "EProtocolReplyError"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer proxy;
    proxy.AddConnection(c.proxy);
    TTlsTransport transport;
    transport.SSLOptions.RootCertFile = certificates_->Path("ca.pem");
    THttpClient client;
    client.SetTransport(&transport);
    client.ReadTimeout = 5000;
    client.ProxyParams.SetProxyServer("127.0.0.1");
    client.ProxyParams.SetProxyPort(proxy.Port());
    TStringStream sink;
    try {
      client.GetDocument(Url(*server), sink);
      ADD_FAILURE() << "no exception; got " << sink.DataString();
    } catch (const ENetException& e) {
      EXPECT_STREQ(e.ClassName(), c.exception) << e.what();
    }
    EXPECT_FALSE(client.IsConnected());
  }
  // No case may reach the origin's TLS server: the client must not start a handshake without a
  // valid 200 answer to CONNECT.
  EXPECT_EQ(server->Handshakes(), 0);
}

TEST_F(TlsTest, TheProxysAnswersToConnectSetNoCookies) {
  auto server = Server();
  TLoopbackServer proxy;
  // Both the 407 and the 200 answer to CONNECT set a cookie, and neither may reach the cookie
  // manager or a later request.
  proxy.AddConnection(TServerScript()
                          .ReadRequest()
                          .Send("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                "Proxy-Authenticate: Basic realm=\"p\"\r\n"
                                "Set-Cookie: refused=1; path=/\r\n"
                                "Content-Length: 0\r\n\r\n")
                          .ReadRequest()
                          .Send("HTTP/1.1 200 Connection established\r\n"
                                "Set-Cookie: planted=1; path=/\r\n\r\n")
                          .Relay(server->Port()));
  client_.ProxyParams.SetProxyServer("127.0.0.1");
  client_.ProxyParams.SetProxyPort(proxy.Port());
  client_.ProxyParams.ProxyUsername = "u";
  client_.ProxyParams.ProxyPassword = "p";
  client_.HTTPOptions |= hoInProcessAuth;
  TCookieManager cookies;
  client_.SetCookieManager(&cookies);
  client_.GetDocument(Url(*server), sink_);
  client_.GetDocument(Url(*server), sink_);
  EXPECT_EQ(sink_.DataString(), "hellohello");
  // Zero stored cookies shows that the proxy's answers are not treated as answers from the origin.
  EXPECT_EQ(cookies.CookieCollection.Count(), 0);
  std::vector<std::string> requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) {
    EXPECT_EQ(request.find("Cookie"), std::string::npos) << request;
  }
}

TEST_F(TlsTest, TlsRunsOverTheSocksHandshake) {
  auto server = Server();
  TLoopbackServer socks;
  // SOCKS5 exchange: a 3-byte greeting that offers one method, a reply selecting no
  // authentication, a 16-byte connect request, then a 10-byte success reply with an IPv4 bound
  // address before relaying.
  socks.AddConnection(TServerScript()
                          .ReadBytes(3)
                          .Send(std::string("\x05\x00", 2))
                          .ReadBytes(16)
                          .Send(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10))
                          .Relay(server->Port()));
  transport_.SocksInfo.Version = TSocksVersion::svSocks5;
  transport_.SocksInfo.Host = "127.0.0.1";
  transport_.SocksInfo.Port = socks.Port();
  client_.GetDocument(Url(*server), sink_);
  EXPECT_EQ(sink_.DataString(), "hello");
  ASSERT_EQ(socks.Requests().size(), 2u);
  std::string request = std::string("\x05\x01\x00\x03\x09", 5) + "127.0.0.1" +
                        static_cast<char>(server->Port() >> 8) +
                        static_cast<char>(server->Port() & 0xFF);
  EXPECT_EQ(socks.Requests()[1], request);
  // The single handshake runs over the relayed SOCKS connection, after the proxy exchange.
  EXPECT_EQ(server->Handshakes(), 1);
}

TEST_F(TlsTest, MissingLibraryFailsHttpsButNotPlainHttp) {
  transport_.SslLibraryName = "libqelvu-missing-ssl.so.3";
  // The listener has no script: the TCP connect succeeds and the failure comes from loading the
  // library, before any TLS byte is sent.
  TLoopbackServer listening;  // takes the TCP connect; TLS fails before any byte
  auto failure = test::ExpectThrow<EOSSLCouldNotLoadSSLLibrary>([&] {
    client_.GetDocument("https://127.0.0.1:" + std::to_string(listening.Port()) + "/", sink_);
  });
  ASSERT_TRUE(failure);
  EXPECT_STREQ(failure->what(), "Could not load SSL library.");
  EXPECT_FALSE(client_.IsConnected());
  TLoopbackServer plain;
  plain.AddConnection(TServerScript().ReadRequest().Send(kHello));
  // The same client and transport still fetch plain http, and the transport is left in
  // pass-through mode.
  client_.GetDocument(plain.Url("/"), sink_);
  EXPECT_EQ(sink_.DataString(), "hello");
  EXPECT_TRUE(transport_.PassThrough());
}

TEST_F(TlsTest, FetchToolVerifiesHttpsCertificates) {
  auto server = Server();
  struct Case {
    const char* name;
    std::string environment;
    int status;
    const char* output;
  } cases[] = {
      {"trusted through SSL_CERT_FILE", "SSL_CERT_FILE=" + certificates_->Path("ca.pem"), 0,
       "hello"},
      {"system store only", "SSL_CERT_FILE=/dev/null", 1,
       "EOSSLConnectError: Error connecting with SSL."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 2>&1 merges stderr into the pipe, so the error text of the failing case is captured as
    // output.
    std::string command = c.environment + " " + QELVU_FETCH + " " + Url(*server) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[256];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    // pclose returns a wait status, from which WEXITSTATUS takes the tool's exit code.
    int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(output.rfind(c.output, 0), 0u) << output;
  }
}

TEST_F(TlsTest, FetchToolTunnelsThroughARealProxy) {
  auto server = Server();
  test::TTempFolder folder;
  // The proxy is a real external program; an empty Failure means it started and reported a port.
  auto proxy = test::TProxyProcess::Tinyproxy(folder.path(), "");
  ASSERT_EQ(proxy->Failure(), "");
  std::string command = "SSL_CERT_FILE=" + certificates_->Path("ca.pem") + " " + QELVU_FETCH +
                        " --proxy http://127.0.0.1:" + std::to_string(proxy->Port()) + " " +
                        Url(*server) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0) << output << proxy->Log();
  EXPECT_EQ(output, "hello");
  // The proxy only saw the tunnel: the request inside it reached the server as it was sent.
  std::vector<std::string> requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind(
                "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n", 0),
            0u)
      << requests[0];
  // A missing Via header shows the proxy only relayed the tunnel and never saw or rewrote the
  // request inside it.
  EXPECT_EQ(requests[0].find("Via:"), std::string::npos) << requests[0];
  EXPECT_EQ(server->Handshakes(), 1);
}

TEST(TlsTransportTest, HttpsWithoutTheTlsTransportIsRefused) {
  // Both routes must refuse https when no TLS transport is set.
  for (bool through_proxy : {false, true}) {
    SCOPED_TRACE(through_proxy ? "through a proxy" : "direct");
    THttpClient client;
    client.ReadTimeout = 5000;
    TStringStream sink;
    TLoopbackServer proxy;
    if (through_proxy) {
      // A plain request first shows the route in use: it reaches the proxy.
      proxy.AddConnection(TServerScript().ReadRequest().Send(kHello));
      client.ProxyParams.SetProxyServer("127.0.0.1");
      client.ProxyParams.SetProxyPort(proxy.Port());
      // Port 1 never receives a connection: the proxy answers the plain request itself, so a
      // recorded absolute-form request shows the proxy route is active.
      client.GetDocument("http://127.0.0.1:1/", sink);
      ASSERT_EQ(proxy.Requests().size(), 1u);
      EXPECT_EQ(proxy.Requests()[0].rfind("GET http://127.0.0.1:1/ HTTP/1.1\r\n", 0), 0u);
    }
    auto failure = test::ExpectThrow<ETransportPropInvalid>(
        [&] { client.GetDocument("https://127.0.0.1:1/", sink); });
    if (failure) {
      EXPECT_STREQ(failure->what(), "Transport value is not valid");
    }
    // Nothing of the https request went out, to the proxy or anywhere.
    EXPECT_EQ(proxy.Requests().size(), through_proxy ? 1u : 0u);
    EXPECT_EQ(proxy.AcceptedConnections(), through_proxy ? 1 : 0);
  }
}

TEST_F(TlsTest, PeersThatTrickleFailAtTheLimitOfTheWholeStep) {
  constexpr int kLimit = 800;
  constexpr int kTrickleMs = 60;
  constexpr int kTrickledBytes = 40;  // three times the limit
  // After the client's first bytes, the head of a TLS record announcing 16 KiB, then a byte now
  // and then: each read waits far less than the limit, the record never completes within it.
  auto trickle_record = [](TServerScript& script) {
    // The server reads the first 5 bytes of the client's handshake before sending the record head,
    // so the client is already waiting for the handshake reply.
    script.ReadBytes(5).Send(std::string("\x16\x03\x03\x40\x00", 5));
    for (int i = 0; i < kTrickledBytes; ++i) script.Delay(kTrickleMs).Send(std::string(1, '\x01'));
  };
  // A SOCKS5 server that answers the greeting, then drips its connect reply.
  auto trickle_socks = [](TServerScript& script) {
    script.ReadBytes(3).Send(std::string("\x05\x00", 2)).ReadBytes(16);
    const std::string reply("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10);
    for (char byte : reply)
      script.Delay(kTrickledBytes * kTrickleMs / 10).Send(std::string(1, byte));
    // If the SOCKS step ever completed, the plain http request would get hello; the expected
    // exception shows it did not.
    script.Send(kHello);
  };
  struct Case {
    const char* name;
    int connect_timeout;
    int read_timeout;
    const char* exception;
  } cases[] = {
      {"TLS handshake, connect limit", kLimit, 30000, "EConnectTimeout"},
      {"TLS handshake, read limit without a connect limit", 0, kLimit, "EConnectTimeout"},
      {"TLS handshake in a proxy's tunnel", kLimit, 30000, "EConnectTimeout"},
      {"SOCKS5 reply, connect limit", kLimit, 30000, "ESocksServerRespondError"},
      {"SOCKS5 reply, read limit without a connect limit", 0, kLimit, "ESocksServerRespondError"},
      {"TLS record of the answer", 30000, kLimit, "EReadTimeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    TLoopbackServer server;
    TTlsTestServer answering(certificates_->Path("server.pem"), certificates_->Path("server.key"),
                             kHello, {.TrickleMs = kTrickleMs});
    TTlsTransport transport;
    transport.SSLOptions.RootCertFile = certificates_->Path("ca.pem");
    THttpClient client;
    client.SetTransport(&transport);
    client.ConnectTimeout = c.connect_timeout;
    client.ReadTimeout = c.read_timeout;
    std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    TServerScript script;
    // The case name picks the route. The SOCKS cases fetch plain http through the trickling SOCKS
    // server. The tunnel case uses the loopback server as a proxy that trickles the record after
    // CONNECT, with a dummy port 1 as the target. The record case uses the TLS server that
    // trickles its answer.
    if (name.starts_with("SOCKS")) {
      trickle_socks(script);
      transport.SocksInfo.Version = TSocksVersion::svSocks5;
      transport.SocksInfo.Host = "127.0.0.1";
      transport.SocksInfo.Port = server.Port();
      url = "http://127.0.0.1/";
    } else if (name.find("tunnel") != std::string::npos) {
      script.ReadRequest().Send("HTTP/1.1 200 Connection established\r\n\r\n");
      trickle_record(script);
      client.ProxyParams.SetProxyServer("127.0.0.1");
      client.ProxyParams.SetProxyPort(server.Port());
      url = "https://127.0.0.1:1/";
    } else if (name.find("record") != std::string::npos) {
      url = Url(answering);
    } else {
      trickle_record(script);
    }
    server.AddConnection(script);
    TStringStream sink;
    const auto start = std::chrono::steady_clock::now();
    try {
      client.GetDocument(url, sink);
      ADD_FAILURE() << "no exception; got " << sink.DataString();
    } catch (const ENetException& e) {
      EXPECT_STREQ(e.ClassName(), c.exception) << e.what();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // Well before the peer would have finished, however often it sent a byte.
    EXPECT_LT(waited, std::chrono::milliseconds(kTrickledBytes * kTrickleMs * 3 / 4));
    // No partial data may be written to the sink when the step times out.
    EXPECT_EQ(sink.DataString(), "");
  }
}

TEST_F(TlsTest, ACutTlsConnectionFailsABodyOfKnownLength) {
  struct Case {
    const char* name;
    const char* answer;
    // Each server closes the TCP connection without a TLS close_notify, so a body of declared
    // length that is incomplete must fail, while a body ended by the close may stand.
    const char* body;  // null: the fetch fails with EOSSLConnectionTruncated
  } cases[] = {
      {"Content-Length, cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", nullptr},
      {"chunked, cut before the last chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", nullptr},
      {"Content-Length, complete", kHello, "hello"},
      {"no length: the close ends the body", "HTTP/1.1 200 OK\r\n\r\nhello", "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTlsTestServer server(certificates_->Path("server.pem"), certificates_->Path("server.key"),
                          c.answer, {.CloseWithoutNotify = true});
    TStringStream sink;
    try {
      client_.GetDocument(Url(server), sink);
      ASSERT_NE(c.body, nullptr) << "no exception";
      EXPECT_EQ(sink.DataString(), c.body);
    } catch (const ENetException& e) {
      EXPECT_EQ(c.body, nullptr) << e.ClassName() << ": " << e.what();
      EXPECT_STREQ(e.ClassName(), "EOSSLConnectionTruncated") << e.what();
    }
    // The fixture's client is shared by all cases, so each case starts on a fresh connection.
    client_.Disconnect();
  }
}

TEST_F(TlsTest, AFailedTlsStartLetsNoPlainBytesThrough) {
  // A server that answers the TLS greeting with plain text, and would take a plain request.
  TLoopbackServer server;
  // The server sends plain text at once, where a TLS server reply is expected, and would then
  // accept a plain request.
  server.AddConnection(TServerScript().Send("HTTP/1.1 400 Bad Request\r\n\r\n").ReadRequest());
  TTcpClient connection;
  connection.SetTransport(&transport_);
  connection.SetHost("127.0.0.1");
  connection.SetPort(server.Port());
  // Connects in pass-through mode so the TCP connection is plain. Turning pass-through off next
  // starts the handshake on the open socket.
  transport_.SetPassThrough(true);
  connection.Connect(5000);
  EXPECT_THROW(transport_.SetPassThrough(false), EOSSLConnectError);
  // After the failed start the connection must not fall back to sending plain bytes; writes fail
  // and reads report a closed socket.
  EXPECT_THROW(connection.WriteText("GET / HTTP/1.1\r\n\r\n"), ENetException);
  char buffer[16];
  int error = 0;
  EXPECT_THROW(transport_.Receive(buffer, sizeof buffer, error), EClosedSocket);
  connection.Disconnect();
  // The streamed request is evaluated only when the check fails, that is when the list is not
  // empty, so index 0 exists.
  EXPECT_TRUE(server.Requests().empty()) << server.Requests()[0];
}

}  // namespace
}  // namespace qelvu
