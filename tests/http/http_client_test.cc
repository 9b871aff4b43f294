/*
 * Exercises THttpClient end to end, against TLoopbackServer scripts on real sockets or against a
 * TMemoryTransport fed fixed input. Each TServerScript is one connection's sequence of
 * ReadRequest, Send, Delay, Close and Reset steps. Connections added to a server serve the
 * client's connections in turn, so AcceptedConnections and the recorded Requests show whether the
 * client reused, dropped or reopened one. Many cases then send one more request answered by
 * kHello: if the earlier answer had been under- or over-read, that body would not come back whole.
 * Table-driven tests build a fresh server and client per case, so counts never carry over between
 * cases.
 */
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "http/net_exceptions.h"
#include "http/socket_errors.h"
#include "support/expect_throw.h"
#include "support/loopback_server.h"

namespace qelvu {
namespace {

using test::TLoopbackServer;
using test::TServerScript;

// The reference answer: a 200 whose 5-byte body is delimited by Content-Length. When "hello" comes
// out intact after another exchange, the earlier answer was consumed exactly.
constexpr char kHello[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// Shared by tests that run a single scenario: server_ listens on the loopback, client_ talks to
// it, and sink_ collects the bodies.
class HttpClientTest : public ::testing::Test {
 protected:
  // Bounds each wait for the server, so a script that falls silent makes the client raise instead
  // of hanging the test. The silent-server case below uses a short value and ends in EReadTimeout.
  HttpClientTest() { client_.ReadTimeout = 5000; }

  // The request head the scraper's client sends for `target`.
  std::string ScraperHead(const std::string& target, const std::string& extra = "") const {
    // The exact head the client sends by default: the request line, Host with the loopback port,
    // Accept, User-Agent, then any extra lines and the closing blank line. Tests compare whole
    // strings against it, so any header the client adds, drops or reorders fails them. `extra`
    // must carry its own CRLF, as "Cookie: sid=42\r\n" does.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.Port()) +
           "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Qelvu)\r\n" + extra +
           "\r\n";
  }

  TLoopbackServer server_;
  THttpClient client_;
  // Successive bodies append here, which is how two fetches yield "frontlist".
  TStringStream sink_;
};

// Keep-alive with cookies: both fetches use one accepted connection, and the cookie set by the
// first answer returns on the second request.
TEST_F(HttpClientTest, ScraperRequestsOnOneKeptConnectionWithCookie) {
  // One connection script answers both requests, so the second is served only if the client reuses
  // the connection.
  server_.AddConnection(TServerScript()
                            .ReadRequest()
                            .Send("HTTP/1.1 200 OK\r\nSet-Cookie: sid=42; path=/\r\n"
                                  "Content-Length: 5\r\n\r\nfront")
                            .ReadRequest()
                            .Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlist"));
  client_.GetDocument(server_.Url("/"), sink_);
  client_.GetDocument(server_.Url("/list.htm"), sink_);
  EXPECT_EQ(sink_.DataString(), "frontlist");
  EXPECT_EQ(server_.AcceptedConnections(), 1);
  std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], ScraperHead("/"));
  // Only name=value comes back, without the path attribute, and Cookie follows User-Agent as the
  // last header.
  EXPECT_EQ(requests[1], ScraperHead("/list.htm", "Cookie: sid=42\r\n"));
  // The connection is still held open after the second answer.
  EXPECT_TRUE(client_.IsConnected());
}

// Three answers that each forbid reuse: an explicit Connection: close, a 1.0 client whose server
// never agrees to keep-alive, and a 1.1 client talking to a 1.0 server.
TEST_F(HttpClientTest, ConnectionCloseAndVersion10DropTheConnection) {
  struct Case {
    const char* name;
    // pv1_0 changes the request line to HTTP/1.0, and the client then asks for keep-alive.
    THttpProtocolVersion version;
    const char* answer;
    // The header expected directly after the request line; an empty value means only the request
    // line is checked.
    const char* request_connection_line;
  } cases[] = {
      {"close", THttpProtocolVersion::pv1_1,
       "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello", ""},
      {"1.0 without keep-alive", THttpProtocolVersion::pv1_0, kHello, "Connection: keep-alive\r\n"},
      // A 1.0 server closes after its answer; reusing the connection would race that close.
      {"1.0 server", THttpProtocolVersion::pv1_1,
       "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    // Two one-shot connections: the second request can only be answered on a fresh one, so
    // AcceptedConnections must reach 2.
    server.AddConnection(TServerScript().ReadRequest().Send(c.answer));
    server.AddConnection(TServerScript().ReadRequest().Send(c.answer));
    THttpClient client;
    client.ProtocolVersion = c.version;
    TStringStream sink;
    client.GetDocument(server.Url("/a"), sink);
    // The client lets go right after the first answer instead of waiting for the server to close.
    EXPECT_FALSE(client.IsConnected());
    client.GetDocument(server.Url("/b"), sink);
    EXPECT_EQ(sink.DataString(), "hellohello");
    EXPECT_EQ(server.AcceptedConnections(), 2);
    std::string first = server.Requests().at(0);
    // The request line and the line after it are matched as one substring, so in the 1.0 case
    // "Connection: keep-alive" must come immediately after the request line.
    EXPECT_NE(first.find(std::string("GET /a HTTP/") +
                         (c.version == THttpProtocolVersion::pv1_0 ? "1.0\r\n" : "1.1\r\n") +
                         c.request_connection_line),
              std::string::npos)
        << first;
  }
}

// A kept connection that the server closed or reset between requests must be noticed and replaced,
// not reported as a failure.
TEST_F(HttpClientTest, KeptConnectionTheServerDroppedIsReopened) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    TLoopbackServer server;
    TServerScript first;
    // The pause separates the answer from the connection's end, so the first request completes
    // normally before the connection dies.
    first.ReadRequest().Send(kHello).Delay(20);
    // Both ways of ending the connection must lead to the same reconnect.
    if (reset) {
      first.Reset();
    } else {
      first.Close();
    }
    server.AddConnection(first);
    server.AddConnection(TServerScript().ReadRequest().Send(kHello));
    THttpClient client;
    TStringStream sink;
    client.GetDocument(server.Url("/"), sink);
    // The second request must meet a connection the server has already dropped: wait until
    // its close or reset has reached the client's socket (it stays unread for the client).
    auto& transport = dynamic_cast<TSocketTransport&>(*client.Transport());
    // Stops the case if the close or reset has not arrived within the bound of 5000.
    ASSERT_TRUE(TSocketStack::Instance().WaitReadable(transport.Socket()->Handle(), 5000));
    // This request must open the second scripted connection and still return "hello".
    client.GetDocument(server.Url("/"), sink);
    EXPECT_EQ(sink.DataString(), "hellohello");
    EXPECT_EQ(server.AcceptedConnections(), 2);
  }
}

// The server takes the second request on the kept connection and closes (or resets) it
// without an answer, as one does whose idle limit ran out just then. It would answer a third
// request on a new connection.
TEST_F(HttpClientTest, AKeptConnectionClosedUnderARequestIsRetriedOnlyForAReadOnce) {
  // Per case: the method, the bytes the server sends before dying, whether it resets rather than
  // closes, whether the connection is fresh rather than reused, and whether the client must resend
  // on a new connection.
  struct Case {
    const char* name;
    THttpMethod method;
    const char* partial_answer;
    bool reset;
    bool fresh;
    bool retried;
  } cases[] = {
      {"GET, closed", THttpMethod::hmGet, "", false, false, true},
      {"GET, reset", THttpMethod::hmGet, "", true, false, true},
      {"HEAD, closed", THttpMethod::hmHead, "", false, false, true},
      {"POST, closed", THttpMethod::hmPost, "", false, false, false},
      {"GET after part of the answer", THttpMethod::hmGet, "HTTP/1.1 200", false, false, false},
      {"GET on a fresh connection", THttpMethod::hmGet, "", false, true, false},
  };
  // The answer on the second connection, which only a retry reaches.
  const std::string empty_answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    TServerScript first;
    // In reused cases the first exchange succeeds, so the request under test rides a kept
    // connection. In the fresh case the first request is the one that dies.
    if (!c.fresh) first.ReadRequest().Send(kHello);
    // The dying exchange reads the request, sends partial_answer (usually nothing) and drops the
    // connection after the pause.
    first.ReadRequest().Send(c.partial_answer).Delay(20);
    if (c.reset) {
      first.Reset();
    } else {
      first.Close();
    }
    server.AddConnection(first);
    server.AddConnection(TServerScript().ReadRequest().Send(empty_answer));
    THttpClient client;
    client.ReadTimeout = 5000;
    TStringStream sink;
    // Primes the kept connection. The "hello" written to sink here is not checked.
    if (!c.fresh) client.GetDocument(server.Url("/"), sink);
    // A request body is handed to every method; only the POST case must not be resent.
    TStringStream body("data");
    bool failed = false;
    try {
      // The request is resent only when all three hold: the connection was reused, the method is
      // GET or HEAD, and no byte of the answer arrived. Every other case surfaces as
      // ENetException.
      client.PerformRequest(c.method, server.Url("/again"), &body, &sink);
    } catch (const ENetException& e) {
      failed = true;
      EXPECT_FALSE(c.retried) << e.what();
    }
    // Failure and retry are exact opposites: a retried request must succeed on the second
    // connection.
    EXPECT_EQ(failed, !c.retried);
    EXPECT_EQ(server.AcceptedConnections(), c.retried ? 2 : 1);
    std::vector<std::string> requests = server.Requests();
    // For "GET, closed": one priming request, the dying one and the retry make 3. "GET on a fresh
    // connection" has just 1.
    ASSERT_EQ(requests.size(), (c.fresh ? 1u : 2u) + (c.retried ? 1u : 0u));
    if (c.retried) {
      // The retry repeats the dying request byte for byte.
      EXPECT_EQ(requests.back(), requests[requests.size() - 2]);
    }
  }
}

// Each way the end of a body is found, and a check that the client stops exactly there.
TEST_F(HttpClientTest, BodyForms) {
  struct Case {
    const char* name;
    const char* answer;
    // The body ends only when the server closes, so no follow-up request is scripted.
    bool server_closes;
    const char* body;
  } cases[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       false, "hello"},
      {"chunk extension after a blank",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n3 ;x=1\r\nabc\r\n0\r\n\r\n", false,
       "abc"},
      {"chunk size beyond 32 bits ends the body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffff\r\n\r\n", false, ""},
      {"garbage chunk size ends the body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n", false, ""},
      {"100 then 200",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, "ok"},
      {"204 reads nothing", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, ""},
      {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, ""},
      {"no length: until the server closes", "HTTP/1.0 200 OK\r\n\r\nuntil close", true,
       "until close"},
      {"length larger than what comes", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nshort",
       true, "short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    TServerScript script;
    script.ReadRequest().Send(c.answer);
    // Close-delimited cases end here. The rest keep the connection and answer a second request
    // with kHello.
    if (c.server_closes) {
      script.Close();
    } else {
      script.ReadRequest().Send(kHello);
    }
    server.AddConnection(script);
    THttpClient client;
    client.ReadTimeout = 5000;
    // The sink already holds "prefix" and is positioned at its end. The body must be written at
    // the current position, without rewinding or truncating: the chunked case gives "prefixhello".
    TStringStream sink("prefix");
    sink.SetPosition(6);
    client.GetDocument(server.Url("/"), sink);
    EXPECT_EQ(sink.DataString(), std::string("prefix") + c.body);
    // After a close-delimited or cut-short body the client is no longer connected.
    if (c.server_closes) {
      EXPECT_FALSE(client.IsConnected());
      continue;
    }
    // Nothing of the answer was left unread: the next answer on the connection reads cleanly.
    TStringStream next;
    client.GetDocument(server.Url("/"), next);
    EXPECT_EQ(next.DataString(), "hello");
    // One accepted connection served both requests. So even an oversized or garbage chunk-size
    // line ended the body without dropping the connection, and without raising.
    EXPECT_EQ(server.AcceptedConnections(), 1);
  }
}

// Non-success answers raise EHTTPProtocolException. It carries the status line as its message, the
// numeric code and the answer body, and the kept connection stays usable.
TEST_F(HttpClientTest, FinalStatusesOtherThan2xxRaise) {
  struct Case {
    const char* name;
    const char* answer;
    const char* message;
    int code;
    // What ErrorBody must hold; the sink itself must stay empty.
    const char* error_body;
  } cases[] = {
      {"404 with body", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
       "HTTP/1.1 404 Not Found", 404, "gone"},
      {"302 redirect", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 302 Found", 302, ""},
      {"200 with Location", "HTTP/1.1 200 OK\r\nLocation: /x\r\nContent-Length: 2\r\n\r\nok",
       "HTTP/1.1 200 OK", 200, "ok"},
      {"non-numeric status", "HTTP/1.1 abc Odd\r\nContent-Length: 1\r\n\r\nz", "HTTP/1.1 abc Odd",
       -1, "z"},
      {"304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 304 Not Modified",
       304, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    // The second exchange on the same connection proves the error answer was consumed. This holds
    // even for the 200 carrying Location, which raises with code 200, and for the non-numeric
    // status, which gives code -1.
    server.AddConnection(TServerScript().ReadRequest().Send(c.answer).ReadRequest().Send(kHello));
    THttpClient client;
    TStringStream sink;
    // The result is empty unless an EHTTPProtocolException came out, so its fields are read only
    // when present.
    auto failure = test::ExpectThrow<EHTTPProtocolException>(
        [&] { client.GetDocument(server.Url("/"), sink); });
    if (failure) {
      EXPECT_STREQ(failure->what(), c.message);
      EXPECT_EQ(failure->ErrorCode(), c.code);
      EXPECT_EQ(failure->ErrorBody(), c.error_body);
    }
    EXPECT_EQ(sink.DataString(), "");
    // The error answer was read whole, so the kept connection serves the next request.
    client.GetDocument(server.Url("/"), sink);
    EXPECT_EQ(sink.DataString(), "hello");
  }
}

// With HandleRedirects on, a relative Location resolves against the directory of the current path:
// "x.htm" from "/d/p.htm" gives "/d/x.htm".
TEST_F(HttpClientTest, FollowsRelativeRedirectsWhenAsked) {
  server_.AddConnection(
      TServerScript()
          .ReadRequest()
          .Send("HTTP/1.1 301 Moved\r\nLocation: x.htm\r\nContent-Length: 3\r\n\r\nold")
          .ReadRequest()
          .Send(kHello));
  client_.HandleRedirects = true;
  client_.GetDocument(server_.Url("/d/p.htm"), sink_);
  // The redirect's own body "old" is read but never written to the sink.
  EXPECT_EQ(sink_.DataString(), "hello");
  ASSERT_EQ(server_.Requests().size(), 2u);
  // The 24 characters are "GET /d/x.htm HTTP/1.1", CRLF and the H of Host, sent on the one
  // scripted connection.
  EXPECT_EQ(server_.Requests()[1].substr(0, 24), "GET /d/x.htm HTTP/1.1\r\nH");
}

// Each broken answer must end in one specific ENetException subclass and leave the client
// disconnected.
TEST_F(HttpClientTest, MalformedAnswersEndInTheirExceptions) {
  struct Case {
    const char* name;
    std::string answer;
    // When set, the server closes after sending. Otherwise the client waits until ReadTimeout.
    bool close;
    const char* exception;
  } cases[] = {
      {"status line over the limit", std::string(20000, 'A') + "\r\n\r\n", false,
       "EReadLnMaxLineLengthExceeded"},
      {"header line over the limit (a 100 KB cookie)",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=" + std::string(100000, 'c') + "\r\n\r\n", false,
       "EReadLnMaxLineLengthExceeded"},
      {"header block that never ends",
       "HTTP/1.1 200 OK\r\n" +
           [] {
             // Each line is 17 to 21 bytes, so 40000 of them come to at least 680000 bytes, far
             // past MaxHeaderBlockSize. Yet each line is much shorter than the 20000-byte line
             // above.
             std::string lines;
             for (int i = 0; i < 40000; ++i) lines += "X-Filler-" + std::to_string(i) + ": yes\r\n";
             return lines;
           }(),
       false, "EHeaderBlockTooLarge"},
      {"absurd chunk size, then the server closes",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\nabc", true,
       "EConnClosedGracefully"},
      {"closed before the status line", "", true, "EConnClosedGracefully"},
      {"closed after a 2xx head", "HTTP/1.1 200 OK\r\nA: b\r\n", true, "ENetException"},
      {"closed before the first header", "HTTP/1.1 200 OK\r\n", true, "EConnClosedGracefully"},
      {"silent server", "", false, "EReadTimeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    TServerScript script;
    // A close before the status line or before the first header gives EConnClosedGracefully. A
    // close after a 2xx head with one header gives a plain ENetException.
    script.ReadRequest().Send(c.answer);
    if (c.close) script.Close();
    server.AddConnection(script);
    THttpClient client;
    // Kept short so the silent-server case ends in EReadTimeout quickly; the other cases fail
    // before it runs out.
    client.ReadTimeout = 300;
    // A bound of 65536 bytes for the whole head, which the 40000-line case exceeds.
    client.MaxHeaderBlockSize = 64 * 1024;
    TStringStream sink;
    // Caught here, not with ExpectThrow: its copy would be cut down to ENetException and give
    // that class's name.
    try {
      client.GetDocument(server.Url("/"), sink);
      ADD_FAILURE() << "no exception";
    } catch (const ENetException& e) {
      // Comparing by name pins the exact subclass, not just the family.
      EXPECT_STREQ(e.ClassName(), c.exception) << e.what();
    }
    // Every malformed answer closes the connection, whatever the exception.
    EXPECT_FALSE(client.IsConnected());
  }
}

// Interim 100 Continue answers are skipped up to a cap: 16 in a row are accepted, while 17 or more
// end the request.
TEST_F(HttpClientTest, EndlessContinueAnswersEndTheRequest) {
  struct Case {
    int interim_answers;
    bool refused;
  } cases[] = {{16, false}, {17, true}, {1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interim_answers);
    std::string answer;
    // All the interim heads and the final kHello go out in one send.
    for (int i = 0; i < c.interim_answers; ++i) answer += "HTTP/1.1 100 Continue\r\n\r\n";
    TLoopbackServer server;
    server.AddConnection(TServerScript().ReadRequest().Send(answer + kHello));
    THttpClient client;
    client.ReadTimeout = 5000;
    TStringStream sink;
    if (!c.refused) {
      client.GetDocument(server.Url("/"), sink);
      EXPECT_EQ(sink.DataString(), "hello");
      continue;
    }
    auto failure =
        test::ExpectThrow<EProtocolReplyError>([&] { client.GetDocument(server.Url("/"), sink); });
    if (failure) {
      EXPECT_STREQ(failure->what(), "Too many 100 Continue answers.");
    }
    // A refused request drops the connection and writes nothing.
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(sink.DataString(), "");
  }
}

// Following redirects stops at the client's limit without raising, and the last redirect becomes
// the response.
TEST_F(HttpClientTest, RedirectLimitEndsTheRequestWithTheLastRedirect) {
  TServerScript script;
  // Fifteen scripted 302s on one connection, each pointing to the next path with a short body
  // ("r1", "r2" and so on). No final 200 is scripted.
  for (int i = 1; i <= 15; ++i) {
    std::string body = "r" + std::to_string(i);
    script.ReadRequest().Send("HTTP/1.1 302 Found\r\nLocation: /p" + std::to_string(i) +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                              body);
  }
  server_.AddConnection(script);
  client_.HandleRedirects = true;
  // "kept" plus position 4: any redirect body written to the sink would show up after it.
  TStringStream sink("kept");
  sink.SetPosition(4);
  client_.GetDocument(server_.Url("/p0"), sink);
  // Fifteen requests, for /p0 through /p14. The fifteenth redirect, to /p15, is not followed.
  EXPECT_EQ(server_.Requests().size(), 15u);
  // Response() keeps the headers of the last answer.
  EXPECT_EQ(client_.Response().Location, "/p15");
  EXPECT_EQ(sink.DataString(), "kept");
  // The redirect count is back at zero once GetDocument returns.
  EXPECT_EQ(client_.RedirectsDone(), 0);
}

// The redirect count does not outlive a request that failed partway through its chain.
TEST_F(HttpClientTest, AFailedRequestLeavesNoRedirectsToTheNextOne) {
  server_.AddConnection(TServerScript()
                            .ReadRequest()
                            .Send("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n")
                            .ReadRequest()
                            .Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                            .ReadRequest()
                            .Send("HTTP/1.1 302 Found\r\nLocation: /d\r\nContent-Length: 0\r\n\r\n")
                            .ReadRequest()
                            .Send(kHello));
  client_.HandleRedirects = true;
  // At most two redirects per request.
  client_.RedirectMaximum = 2;
  // /a redirects to /b, which answers 404, so this request raises after one redirect.
  EXPECT_THROW(client_.GetDocument(server_.Url("/a"), sink_), EHTTPProtocolException);
  // Two passes of its own, as many as the first request took.
  client_.GetDocument(server_.Url("/c"), sink_);
  EXPECT_EQ(sink_.DataString(), "hello");
  // All four requests, for /a, /b, /c and /d, went over the one connection.
  EXPECT_EQ(server_.Requests().size(), 4u);
}

// Answers that carry no body by rule, to a HEAD or a 304, end at their head whatever length or
// chunking they announce.
TEST_F(HttpClientTest, AnswersWithoutABodyEndAtTheirHead) {
  struct Case {
    const char* name;
    THttpMethod method;
    const char* answer;
    int error_code;  // 0: the request succeeds
  } cases[] = {
      {"HEAD announcing a length", THttpMethod::hmHead,
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 0},
      {"HEAD announcing chunks", THttpMethod::hmHead,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 0},
      {"HEAD answered 404 with a length", THttpMethod::hmHead,
       "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", 404},
      {"304 announcing a length", THttpMethod::hmGet,
       "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", 304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    server.AddConnection(TServerScript().ReadRequest().Send(c.answer).ReadRequest().Send(kHello));
    THttpClient client;
    client.ReadTimeout = 1000;
    TStringStream sink;
    try {
      // No request body is sent, and the sink must stay empty on success and on failure alike.
      client.PerformRequest(c.method, server.Url("/"), nullptr, &sink);
      EXPECT_EQ(c.error_code, 0) << "no exception";
    } catch (const EHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode(), c.error_code);
      // A bodiless error answer yields an empty ErrorBody. No bytes are taken from the next
      // answer.
      EXPECT_EQ(e.ErrorBody(), "");
    }
    EXPECT_EQ(sink.DataString(), "");
    // The next answer's bytes were not taken for a body: they answer the next request.
    client.GetDocument(server.Url("/"), sink);
    EXPECT_EQ(sink.DataString(), "hello");
    // The next answer came on the same connection, so nothing of it was consumed as a body.
    EXPECT_EQ(server.AcceptedConnections(), 1);
  }
}

// Bodies read only to clear the connection, for error answers and redirects, are bounded. In every
// error case here ErrorBody holds just the first 64 KiB block, and a large or endless body makes
// the client give up the connection.
TEST_F(HttpClientTest, BodiesReadAsideAreBounded) {
  const std::string block(64 * 1024, 'x');
  constexpr size_t kEndless = 256;  // 16 MiB, far past what is drained
  struct Case {
    const char* name;
    std::string head;
    size_t blocks;
    bool follow;
    bool kept;  // the connection serves the next request
  } cases[] = {
      {"500 without a length, endless", "HTTP/1.1 500 Oops\r\n\r\n", kEndless, false, false},
      {"500 announcing 16 MiB", "HTTP/1.1 500 Oops\r\nContent-Length: 16777216\r\n\r\n", kEndless,
       false, false},
      {"404 of 128 KiB: read to its end", "HTTP/1.1 404 Gone\r\nContent-Length: 131072\r\n\r\n", 2,
       false, true},
      {"redirect with an endless body", "HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\n", kEndless,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    // The head, then `blocks` copies of the 64 KiB block; with kEndless that is 16 MiB.
    TServerScript script = TServerScript().ReadRequest().Send(c.head).SendRepeated(block, c.blocks);
    // Only a body that can be read to its end leaves kHello on the same connection. In the other
    // cases it comes from a second connection.
    server.AddConnection(c.kept ? script.ReadRequest().Send(kHello) : script);
    server.AddConnection(TServerScript().ReadRequest().Send(kHello));
    THttpClient client;
    client.ReadTimeout = 5000;
    client.HandleRedirects = c.follow;
    TStringStream sink;
    if (c.follow) {
      client.GetDocument(server.Url("/"), sink);
      EXPECT_EQ(sink.DataString(), "hello");
      // The drain gave up: the redirect went out on a new connection.
      EXPECT_EQ(server.AcceptedConnections(), 2);
      continue;
    }
    auto failure = test::ExpectThrow<EHTTPProtocolException>(
        [&] { client.GetDocument(server.Url("/"), sink); });
    ASSERT_TRUE(failure);
    // Even the 128 KiB body, read in full, keeps only one block as ErrorBody.
    EXPECT_EQ(failure->ErrorBody(), block);
    // The 128 KiB body is drained and the connection kept. The 16 MiB and lengthless bodies are
    // abandoned and the connection closed.
    EXPECT_EQ(client.IsConnected(), c.kept);
    client.GetDocument(server.Url("/"), sink);
    EXPECT_EQ(sink.DataString(), "hello");
    EXPECT_EQ(server.AcceptedConnections(), c.kept ? 1 : 2);
  }
}

// A body arriving one byte every 300 ms is cut off by a bound on the whole read, not on each wait.
// No single pause is long enough to trip the read timeout, yet the request ends well before the
// six seconds the body takes.
TEST_F(HttpClientTest, AnErrorBodyThatTricklesEndsAtTheLimitOfTheWholeRead) {
  TServerScript script =
      TServerScript().ReadRequest().Send("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\n");
  for (int i = 0; i < 20; ++i) script.Delay(300).Send("x");  // six seconds in all
  server_.AddConnection(script);
  const auto start = std::chrono::steady_clock::now();
  auto failure = test::ExpectThrow<EHTTPProtocolException>(
      [&] { client_.GetDocument(server_.Url("/"), sink_); });
  ASSERT_TRUE(failure);
  // Under 4500 ms, while the whole body would take about 6000 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  // Fewer than all 20 bytes were gathered before the bound hit.
  EXPECT_LT(failure->ErrorBody().size(), 20u);
  // The connection is dropped, since the rest of the body was never read.
  EXPECT_FALSE(client_.IsConnected());
}

// Through a proxy, the request line carries the absolute URL.
TEST_F(HttpClientTest, ProxyRouteNamesTheFullUrl) {
  server_.AddConnection(TServerScript().ReadRequest().Send(kHello));
  client_.ProxyParams.SetProxyServer("127.0.0.1");
  client_.ProxyParams.SetProxyPort(server_.Port());
  // Under 1.0 the client adds Proxy-Connection: keep-alive, as the expected head shows.
  client_.ProtocolVersion = THttpProtocolVersion::pv1_0;
  client_.GetDocument("http://site.example/a/b.htm?q=1#f", sink_);
  EXPECT_EQ(sink_.DataString(), "hello");
  ASSERT_EQ(server_.Requests().size(), 1u);
  // The default port 80 is written out, the query is kept and the fragment #f is dropped. Host
  // stays the bare site name.
  EXPECT_EQ(server_.Requests()[0],
            "GET http://site.example:80/a/b.htm?q=1 HTTP/1.0\r\n"
            "Proxy-Connection: keep-alive\r\nHost: site.example\r\nAccept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Qelvu)\r\n\r\n");
}

// A reset in the middle of a body raises the socket error and keeps what was already written; the
// next request connects afresh.
TEST_F(HttpClientTest, ResetMidBodyRaisesAndTheNextRequestConnectsAnew) {
  // The answer promises 100 bytes, sends 4, then resets after 50 ms.
  server_.AddConnection(TServerScript()
                            .ReadRequest()
                            .Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart")
                            .Delay(50)
                            .Reset());
  server_.AddConnection(TServerScript().ReadRequest().Send(kHello));
  auto failure =
      test::ExpectThrow<ESocketError>([&] { client_.GetDocument(server_.Url("/"), sink_); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->ErrorCode(), kWsaConnReset);
  // The partial body stays in the sink; nothing is rolled back.
  EXPECT_EQ(sink_.DataString(), "part");
  client_.GetDocument(server_.Url("/"), sink_);
  // Answered by the second scripted connection.
  EXPECT_EQ(sink_.DataString(), "parthello");
}

// Without a socket: each case fetches its URLs in turn through a TMemoryTransport and inspects the
// last head the client wrote.
TEST(HttpClientMemoryTest, HostValueAndTargetFollowTheUrl) {
  struct Case {
    std::vector<std::string> urls;
    const char* request_line;
    // Later URLs are relative to the one before. The default port 80 is left out of Host, while
    // 8080 stays. A fragment is dropped. "../" is resolved, but "./" goes out as written. CR and
    // LF in the path go out as %0D%0A, so they cannot start a header line, while other odd bytes
    // go out unchanged.
    const char* host;
  } cases[] = {
      {{"http://h"}, "GET / HTTP/1.1", "Host: h"},
      {{"http://h:80/x"}, "GET /x HTTP/1.1", "Host: h"},
      {{"http://h:8080/x"}, "GET /x HTTP/1.1", "Host: h:8080"},
      {{"http://h/a#top"}, "GET /a HTTP/1.1", "Host: h"},
      {{"http://h/a/b?c=d/e"}, "GET /a/b?c=d/e HTTP/1.1", "Host: h"},
      {{"http://h:8080/a/b.htm", "c.htm"}, "GET /a/c.htm HTTP/1.1", "Host: h:8080"},
      {{"http://h/a/b/x.htm", "../c.htm"}, "GET /a/c.htm HTTP/1.1", "Host: h"},
      {{"http://h/a/b/x.htm", "./c.htm"}, "GET /a/b/./c.htm HTTP/1.1", "Host: h"},
      {{"http://h/\x01 \x7f\xff"}, "GET /\x01 \x7f\xff HTTP/1.1", "Host: h"},
      {{"http://h/a\r\nX-Injected: 1"}, "GET /a%0D%0AX-Injected: 1 HTTP/1.1", "Host: h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urls.back());
    TMemoryTransport transport;
    transport.CloseAtEnd = false;
    THttpClient client;
    client.SetTransport(&transport);
    // One kHello per URL, so every fetch finds its answer queued.
    for (size_t i = 0; i < c.urls.size(); ++i) transport.AddInput(kHello);
    TStringStream sink;
    for (const std::string& url : c.urls) client.GetDocument(url, sink);
    std::string output = transport.Output();
    // The output holds every head sent, and the last "GET " starts the head for the final URL.
    size_t last = output.rfind("GET ");
    ASSERT_NE(last, std::string::npos);
    std::string head = output.substr(last);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), c.request_line);
    // Host is searched as a whole line between CRLFs, so "Host: h" cannot match "Host: h:8080".
    EXPECT_NE(head.find(std::string("\r\n") + c.host + "\r\n"), std::string::npos) << head;
  }
}

// The socket is given the address without brackets (with its zone), the server and the proxy
// the bracketed address (without the zone), a relative URL keeps it.
TEST(HttpClientMemoryTest, IPv6HostsGoBareToTheSocketAndBracketedOnTheWire) {
  struct Case {
    std::vector<std::string> urls;
    bool proxy;
    const char* request_line;
    const char* host;
    // Where the client points its transport, read back through Host() and Port().
    const char* connected_host;
    // Port 80 is filled in when the URL names none.
    int connected_port;
  } cases[] = {
      {{"http://[::1]:8080/x"}, false, "GET /x HTTP/1.1", "[::1]:8080", "::1", 8080},
      {{"http://[::1]/x"}, false, "GET /x HTTP/1.1", "[::1]", "::1", 80},
      {{"http://[fe80::1%25eth0]:81/x"},
       false,
       "GET /x HTTP/1.1",
       "[fe80::1]:81",
       "fe80::1%eth0",
       81},
      {{"http://[::1]:8080/a/b.htm", "c.htm"},
       false,
       "GET /a/c.htm HTTP/1.1",
       "[::1]:8080",
       "::1",
       8080},
      {{"http://[2409:8087::e5]:6610/x"},
       true,
       "GET http://[2409:8087::e5]:6610/x HTTP/1.1",
       "[2409:8087::e5]:6610",
       "proxy.example",
       3128},
      {{"http://[fe80::1%25eth0]/x"},
       true,
       "GET http://[fe80::1]:80/x HTTP/1.1",
       "[fe80::1]",
       "proxy.example",
       3128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urls.back());
    TMemoryTransport transport;
    transport.CloseAtEnd = false;
    THttpClient client;
    client.SetTransport(&transport);
    if (c.proxy) {
      client.ProxyParams.SetProxyServer("proxy.example");
      client.ProxyParams.SetProxyPort(3128);
    }
    // One answer is queued per URL, as in the test above.
    for (size_t i = 0; i < c.urls.size(); ++i) transport.AddInput(kHello);
    TStringStream sink;
    for (const std::string& url : c.urls) client.GetDocument(url, sink);
    const std::string output = transport.Output();
    const std::string head = output.substr(output.rfind("GET "));
    EXPECT_EQ(head.substr(0, head.find("\r\n")), c.request_line);
    EXPECT_NE(head.find(std::string("\r\nHost: ") + c.host + "\r\n"), std::string::npos) << head;
    // In the zone case "%25eth0" decodes to "%eth0": the socket gets "fe80::1%eth0" while Host
    // drops the zone. Through a proxy, this is the proxy's name and port.
    EXPECT_EQ(client.Host(), c.connected_host);
    EXPECT_EQ(client.Port(), c.connected_port);
  }
}

// However a malformed bracketed host comes, from the caller or from a redirect, it is refused
// before anything is sent, rather than read as another host or port.
TEST(HttpClientMemoryTest, MalformedIPv6HostsAreRefusedBeforeSending) {
  struct Case {
    const char* url;
    bool by_redirect;
  } cases[] = {
      {"http://[::1/x", false},        {"http://[::1]x/", false},
      {"http://[::1]x:80/", false},    {"http://[]/", false},
      {"http://[::g]:80/", false},     {"http://[1.2.3.4]/", false},
      {"http://[fe80::1%25]/", false}, {"http://[fe80::1%25e%20th]/", false},
      {"http://[::1]x:8080/", true},   {"https://[::1/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TMemoryTransport transport;
    transport.CloseAtEnd = false;
    // The redirect answer is queued in every case; direct cases fail before reading it.
    transport.AddInput(std::string("HTTP/1.1 302 Found\r\nLocation: ") + c.url +
                       "\r\nContent-Length: 0\r\n\r\n");
    THttpClient client;
    client.SetTransport(&transport);
    client.HandleRedirects = true;
    TStringStream sink;
    auto failure = test::ExpectThrow<EURIException>(
        [&] { client.GetDocument(c.by_redirect ? "http://h/" : c.url, sink); });
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->what(), "Host is not a valid IPv6 address");
    const std::string output = transport.Output();
    // A redirect case sent exactly one GET, at offset 0, and a direct case sent nothing.
    EXPECT_EQ(output.find("GET "), c.by_redirect ? 0u : std::string::npos) << output;
    // No second GET: the bad Location was refused before any request went out for it.
    EXPECT_EQ(output.find("GET ", 1), std::string::npos) << output;
  }
}

// OnHeadersAvailable runs once the head is parsed, and clearing continue_reading skips the body.
TEST(HttpClientMemoryTest, HeadersHandlerMayStopBeforeTheBody) {
  TMemoryTransport transport;
  transport.CloseAtEnd = false;
  transport.AddInput(kHello);
  THttpClient client;
  client.SetTransport(&transport);
  std::string server;
  client.OnHeadersAvailable = [&](const THeaderList& headers, bool& continue_reading) {
    // Records the announced Content-Length, "5".
    server = headers.HeaderValue("Content-Length");
    continue_reading = false;
  };
  TStringStream sink;
  client.GetDocument("http://h/", sink);
  EXPECT_EQ(server, "5");
  EXPECT_EQ(sink.DataString(), "");
  // With the body left unread, the client is no longer connected afterwards.
  EXPECT_FALSE(client.IsConnected());
}

// Requests the client refuses before sending, each with its own exception.
TEST(HttpClientMemoryTest, RequestRulesFail) {
  THttpClient client;
  TStringStream sink;
  client.CurrentUri().Port.clear();
  auto unknown =
      test::ExpectThrow<EUnknownProtocol>([&] { client.GetDocument("ftp://h/x", sink); });
  if (unknown) {
    EXPECT_STREQ(unknown->what(), "");
  }
  auto no_tls =
      test::ExpectThrow<ETransportPropInvalid>([&] { client.GetDocument("https://h/x", sink); });
  if (no_tls) {
    EXPECT_STREQ(no_tls->what(), "Transport value is not valid");
  }
  client.ProtocolVersion = THttpProtocolVersion::pv1_0;
  auto method = test::ExpectThrow<ENetException>(
      [&] { client.PerformRequest(THttpMethod::hmDelete, "http://h/x", nullptr, nullptr); });
  if (method) {
    EXPECT_STREQ(method->what(), "This request method is supported in HTTP 1.1");
  }
  // A port containing a letter is not a number and raises EConvertError.
  EXPECT_THROW(client.GetDocument("http://h:8o/x", sink), EConvertError);
  // 65616 is 65536 + 80, past the largest port, 65535. Both address families must refuse it with
  // ESocketError kWsaInval; truncated to 16 bits it would become port 80.
  for (const char* url : {"http://127.0.0.1:65616/x", "http://[::1]:65616/x"}) {
    SCOPED_TRACE(url);
    auto port = test::ExpectThrow<ESocketError>([&] { client.GetDocument(url, sink); });
    if (port) {
      EXPECT_EQ(port->ErrorCode(), kWsaInval);
    }
  }
}

// A real server on ::1: the client connects by the address, names it in brackets, keeps the
// connection and the server's cookie, and follows redirects between the two address families.
TEST(IPv6LoopbackTest, FetchesFromTheIPv6LoopbackAndRedirectsAcrossFamilies) {
  // IPv6LoopbackMissing returns the reason ::1 cannot be used, or an empty string when it can;
  // otherwise the test is skipped.
  if (const std::string missing = test::IPv6LoopbackMissing(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  TLoopbackServer v4;
  TLoopbackServer v6(test::TLoopback::kIPv6);
  const std::string v4_origin = "127.0.0.1:" + std::to_string(v4.Port());
  const std::string v6_origin = "[::1]:" + std::to_string(v6.Port());
  auto redirect = [](const std::string& location) {
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
  };
  // The first v6 connection gives one answer and sets cookie s=1.
  v6.AddConnection(TServerScript().ReadRequest().Send(
      "HTTP/1.1 200 OK\r\nSet-Cookie: s=1; path=/\r\nContent-Length: 5\r\n\r\nhello"));
  // The relative redirect is followed on the connection it came on.
  v6.AddConnection(TServerScript()
                       .ReadRequest()
                       .Send(redirect("/c"))
                       .ReadRequest()
                       .Send(redirect("http://" + v4_origin + "/d")));
  // v4's first connection sends the client to v6 /b. The /c-to-/d redirect later lands on v4's
  // second connection.
  v4.AddConnection(TServerScript().ReadRequest().Send(redirect("http://" + v6_origin + "/b")));
  v4.AddConnection(TServerScript().ReadRequest().Send(kHello));
  THttpClient client;
  client.ReadTimeout = 5000;
  client.HandleRedirects = true;
  TStringStream sink;
  client.GetDocument(v6.Url("/"), sink);
  client.GetDocument(v4.Url("/a"), sink);
  EXPECT_EQ(sink.DataString(), "hellohello");
  // Two v6 connections: the one that served "/" was not reused for /b.
  EXPECT_EQ(v6.AcceptedConnections(), 2);
  const std::vector<std::string> six = v6.Requests();
  ASSERT_EQ(six.size(), 3u);
  const char* six_lines[] = {"GET / HTTP/1.1", "GET /b HTTP/1.1", "GET /c HTTP/1.1"};
  for (size_t i = 0; i < six.size(); ++i) {
    EXPECT_EQ(six[i].substr(0, six[i].find("\r\n")), six_lines[i]);
    // Every v6 request names the bracketed address with its port as Host.
    EXPECT_EQ(test::HeaderValue(six[i], "host"), v6_origin);
    // Cookie s=1 is absent on the first request and present on /b and /c.
    EXPECT_EQ(test::HeaderValue(six[i], "cookie"), i == 0 ? "" : "s=1");
  }
  const std::vector<std::string> four = v4.Requests();
  ASSERT_EQ(four.size(), 2u);
  EXPECT_EQ(four[1].substr(0, four[1].find("\r\n")), "GET /d HTTP/1.1");
  for (const std::string& request : four) {
    EXPECT_EQ(test::HeaderValue(request, "host"), v4_origin);
    // The address's cookie stays with the address.
    EXPECT_EQ(test::HeaderValue(request, "cookie"), "");
  }
}

// A scheme the client does not speak is refused before any connect, whatever port it names and
// whether the caller or a redirect brings it: read as http it would reach the server behind it.
TEST(HttpClientSchemeTest, OnlyHttpAndHttpsReachAServer) {
  // This server sits behind the authority of every refused URL, and it must never accept a
  // connection.
  TLoopbackServer inner;
  inner.AddConnection(TServerScript().ReadRequest().Send(kHello));
  const std::string authority = "127.0.0.1:" + std::to_string(inner.Port());
  struct Case {
    std::string url;
    bool by_redirect;
  };
  // Scheme matching ignores case, as "JavaScript" shows. Redirect cases arrive as the Location of
  // a 302 from the outer server.
  const Case cases[] = {
      {"javascript://" + authority + "/%0Aalert(1)", false},
      {"JavaScript://" + authority + "/", false},
      {"ftp://" + authority + "/x", false},
      {"file://" + authority + "/etc/passwd", false},
      {"gopher://" + authority + "/", false},
      {"javascript://" + authority + "/%0Afetch('/stream')", true},
      {"file://" + authority + "/etc/passwd", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.by_redirect ? " (redirect)" : ""));
    TLoopbackServer outer;
    outer.AddConnection(TServerScript().ReadRequest().Send(
        "HTTP/1.1 302 Found\r\nLocation: " + c.url + "\r\nContent-Length: 0\r\n\r\n"));
    THttpClient client;
    client.ReadTimeout = 5000;
    client.HandleRedirects = true;
    TStringStream sink;
    EXPECT_TRUE(test::ExpectThrow<EUnknownProtocol>([&] {
                  client.GetDocument(c.by_redirect ? outer.Url("/live.m3u8") : c.url, sink);
                }).has_value());
    // The outer server sees its one request in redirect cases and none otherwise.
    EXPECT_EQ(outer.Requests().size(), c.by_redirect ? 1u : 0u);
  }
  EXPECT_EQ(inner.AcceptedConnections(), 0);
}

// A store may go before the clients that use it, and a client before its store.
TEST(CookieStoreLifetimeTest, DestroyingTheStoreDetachesItsClients) {
  // One connection: the first answer sets sid=1, and the second answers after the store is gone.
  TLoopbackServer server;
  server.AddConnection(TServerScript()
                           .ReadRequest()
                           .Send("HTTP/1.1 200 OK\r\nSet-Cookie: sid=1; path=/\r\n"
                                 "Content-Length: 5\r\n\r\nhello")
                           .ReadRequest()
                           .Send(kHello));
  auto store = std::make_unique<TCookieManager>();
  auto gone_first = std::make_unique<THttpClient>();
  // A client attached and then destroyed first must leave the store usable.
  gone_first->SetCookieManager(store.get());
  gone_first.reset();
  THttpClient client;
  client.ReadTimeout = 5000;
  client.SetCookieManager(store.get());
  TStringStream sink;
  client.GetDocument(server.Url("/"), sink);
  // The cookie landed in the store.
  ASSERT_EQ(store->CookieCollection.Count(), 1);
  TCookieManager* seen_while_destroyed = store.get();
  // OnDestroy runs while the store is being destroyed. The client already reports no store at that
  // point, so detaching happens before the callback.
  store->OnDestroy = [&](TCookieManager&, TCookieCollection&) {
    seen_while_destroyed = client.CookieManager();
  };
  store.reset();
  EXPECT_EQ(seen_while_destroyed, nullptr);
  // After destruction the client still holds no store.
  ASSERT_EQ(client.CookieManager(), nullptr);
  // The client goes on without the store: its cookie is not sent.
  client.GetDocument(server.Url("/"), sink);
  EXPECT_EQ(sink.DataString(), "hellohello");
  ASSERT_EQ(server.Requests().size(), 2u);
  // The second request carries no Cookie header at all.
  EXPECT_EQ(server.Requests()[1].find("Cookie"), std::string::npos) << server.Requests()[1];
}

// Arbitrary answers through the in-memory transport: whatever the bytes, the client either
// finishes or raises one of its own exceptions.
TEST(HttpClientMemoryTest, ArbitraryAnswersNeverEscapeTheExceptionFamily) {
  // A mix of valid lines, bad values, bare CR or LF, chunk lines and raw bytes. Every round draws
  // from this same set.
  const std::string fragments[] = {"HTTP/1.1 200 OK\r\n",
                                   "HTTP/1.0 100 Continue\r\n\r\n",
                                   "Content-Length: 3\r\n",
                                   "Content-Length: -7\r\n",
                                   "Content-Length: 99999999999\r\n",
                                   "Transfer-Encoding: chunked\r\n",
                                   "Content-Range: bytes x-y/z\r\n",
                                   "Set-Cookie: a=1; path=/; max-age=-5; domain=.\r\n",
                                   "Set-cookie2: b=2; Port=\"1,x\"\r\n",
                                   "Expires: 12\r\n",
                                   "Date: Sun, 99 Zzz 99999 99:99:99 +9999\r\n",
                                   "Location: \r\n",
                                   "\r\n",
                                   "\n",
                                   "\r",
                                   "5\r\nhello\r\n",
                                   "0\r\n\r\n",
                                   "7fffffff\r\n",
                                   " \t: :\r\n",
                                   std::string("\0\xff\x80", 3)};
  // A fixed seed, so every run replays the same 500 answers and a failure can be reproduced from
  // its trace.
  uint32_t seed = 12345;
  // A linear congruential step whose result keeps bits 16 to 30, so it lies in 0 to 32767.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 500; ++round) {
    std::string answer;
    // Each answer has 1 to 12 fragments.
    int parts = 1 + static_cast<int>(next() % 12);
    for (int i = 0; i < parts; ++i) answer += fragments[next() % std::size(fragments)];
    SCOPED_TRACE(answer);
    TMemoryTransport transport;
    // The transport closes after its last byte in some rounds and not in others.
    transport.CloseAtEnd = next() % 2 == 0;
    // The answer is split into pieces of 1 to 16 bytes, so the parser sees reads cut at arbitrary
    // points.
    for (size_t at = 0; at < answer.size();) {
      size_t size = 1 + next() % 16;
      transport.AddInput(answer.substr(at, size));
      at += size;
    }
    THttpClient client;
    client.SetTransport(&transport);
    TStringStream sink;
    try {
      // Only ENetException is caught; any other exception escapes and fails the test.
      client.GetDocument("http://h/", sink);
    } catch (const ENetException&) {
    }
  }
}

// Every header text the caller sets ends up on one line of the head; a CR, LF or NUL in it
// would let the rest pose as a header of its own.
TEST(HeaderTextTest, LineBreaksAndNulInCallerTextsAreRefusedBeforeSending) {
  struct Case {
    const char* name;
    // Each case plants one bad text through a different setter.
    std::function<void(THttpClient&)> set;
  };
  const std::string injected = "x\r\nX-Injected: 1";
  const Case cases[] = {
      {"custom header", [&](THttpClient& c) { c.Request().CustomHeaders.Add("X-A: " + injected); }},
      {"custom header name",
       [&](THttpClient& c) { c.Request().CustomHeaders.Add("X-Injected: 1\nX-A: 1"); }},
      {"user agent", [&](THttpClient& c) { c.Request().UserAgent = injected; }},
      {"referer", [&](THttpClient& c) { c.Request().Referer = "http://a/\nX-Injected: 1"; }},
      {"content type with NUL",
       [&](THttpClient& c) { c.Request().ContentType = std::string("text/html\0X-Injected", 21); }},
      {"basic credentials",
       [&](THttpClient& c) {
         // The bad text sits only in the password, which is not sent in the form typed; it is
         // still refused.
         c.Request().BasicAuthentication = true;
         c.Request().Username = "u";
         c.Request().Password = injected;
       }},
      {"proxy credentials",
       [&](THttpClient& c) {
         c.ProxyParams.BasicAuthentication = true;
         c.ProxyParams.ProxyUsername = injected;
         c.ProxyParams.ProxyPassword = "p";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server;
    server.AddConnection(TServerScript().ReadRequest().Send(kHello));
    THttpClient client;
    client.ReadTimeout = 5000;
    // The loopback server acts as the proxy, so every case, proxy credentials included, would
    // reach it.
    client.ProxyParams.SetProxyServer("127.0.0.1");
    client.ProxyParams.SetProxyPort(server.Port());
    c.set(client);
    TStringStream sink;
    EXPECT_TRUE(test::ExpectThrow<EInvalidHeaderText>([&] {
                  client.GetDocument("http://site.example/", sink);
                }).has_value());
    // Any connection the server took received no bytes.
    for (const std::string& request : server.Requests()) EXPECT_EQ(request, "");
  }
}

// A proxy on ::1 is reached by its address, written with brackets or without.
TEST(IPv6LoopbackTest, AProxyOnTheIPv6LoopbackIsReachedByItsAddress) {
  if (const std::string missing = test::IPv6LoopbackMissing(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  // Both spellings of the proxy address, each with a fresh proxy on ::1.
  for (const char* server : {"[::1]", "::1"}) {
    SCOPED_TRACE(server);
    TLoopbackServer proxy(test::TLoopback::kIPv6);
    proxy.AddConnection(TServerScript().ReadRequest().Send(kHello));
    THttpClient client;
    client.ReadTimeout = 5000;
    client.ProxyParams.SetProxyServer(server);
    client.ProxyParams.SetProxyPort(proxy.Port());
    TStringStream sink;
    client.GetDocument("http://site.example/x", sink);
    EXPECT_EQ(sink.DataString(), "hello");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // rfind from position 0 checks that the head starts with the absolute-URL request line, port
    // 80 included.
    EXPECT_EQ(proxy.Requests()[0].rfind("GET http://site.example:80/x HTTP/1.1\r\n", 0), 0u);
  }
}

}  // namespace
}  // namespace qelvu
