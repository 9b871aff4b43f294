// Network failures and the channel check's reasons in the interface's words (the Chinese source
// texts here; the English ones come from the catalogue).
#include "app/failure_text.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "channels/provider_account.h"
#include "http/net_exceptions.h"
#include "http/socket_errors.h"

namespace qelvu {
namespace {

// Each exception kind the HTTP client raises maps to its own text. A socket error outside the
// named codes falls back to "网络错误：" plus the system's message for it. When the code has no
// message, the number itself follows the prefix instead, as 12345 shows.
TEST(FailureTextTest, TheHttpClientsFailuresByKind) {
  // One row per failure: a label for the trace, the stored exception, and the exact text OfStored
  // must return.
  const struct {
    const char* name;
    std::exception_ptr failure;
    const char* text;
  } cases[] = {
      {"host not found", std::make_exception_ptr(ESocketError(kWsaHostNotFound)), "找不到服务器"},
      {"refused", std::make_exception_ptr(ESocketError(kWsaConnRefused)), "服务器拒绝连接"},
      {"connect timed out by the system", std::make_exception_ptr(ESocketError(kWsaTimedOut)),
       "连接超时"},
      {"reset", std::make_exception_ptr(ESocketError(kWsaConnReset)), "连接被服务器断开"},
      {"unreachable", std::make_exception_ptr(ESocketError(kWsaNetUnreach)), "无法到达服务器"},
      {"another socket error", std::make_exception_ptr(ESocketError(kWsaAddrNotAvail)),
       "网络错误：Cannot assign requested address."},
      {"a code outside the table", std::make_exception_ptr(ESocketError(12345, "x")),
       "网络错误：12345"},
      {"status", std::make_exception_ptr(EHTTPProtocolException("HTTP/1.1 404 Not Found", 404, "")),
       "服务器返回 404"},
      {"status without its text",
       std::make_exception_ptr(EHTTPProtocolException("HTTP/1.1 503", 503, "")), "服务器返回 503"},
      {"connect limit", std::make_exception_ptr(EConnectTimeout("Connect timed out.")), "连接超时"},
      {"read limit", std::make_exception_ptr(EReadTimeout("Read Timeout")), "服务器没有及时应答"},
      {"closed", std::make_exception_ptr(EConnClosedGracefully("Connection Closed Gracefully.")),
       "服务器没有应答就断开了连接"},
      {"tls", std::make_exception_ptr(EOSSLConnectError("Error connecting with SSL.\nbad cert")),
       "安全连接失败"},
      {"no tls library",
       std::make_exception_ptr(EOSSLCouldNotLoadSSLLibrary("Could not load SSL library.")),
       "无法载入安全连接所需的 OpenSSL"},
      {"socks", std::make_exception_ptr(ESocksServerConnectionRefusedError("Connection refused.")),
       "代理服务器连接失败"},
      {"address", std::make_exception_ptr(EURIException("Invalid URI")), "不是有效的地址"},
      {"bad reply", std::make_exception_ptr(EHeaderBlockTooLarge("Header block too large.")),
       "服务器的应答无效"},
      {"any other", std::make_exception_ptr(ENetException("Undefined situation")),
       "网络错误：Undefined situation"},
  };
  // SCOPED_TRACE puts each row's name on any failure reported inside the loop, so a mismatch says
  // which row broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // OfStored takes the exception as an exception_ptr and gives back an optional text; the
    // comparison here needs it to hold a value equal to the row's text.
    EXPECT_EQ(TFailureText::OfStored(c.failure), c.text);
  }
  // Failures of other kinds keep their own text, which the caller shows.
  EXPECT_EQ(TFailureText::OfStored(std::make_exception_ptr(std::runtime_error("no file"))),
            std::nullopt);
  // An empty exception_ptr gets no text either, the same as a failure of an unknown kind.
  EXPECT_EQ(TFailureText::OfStored(nullptr), std::nullopt);
}

// OfAccount writes the expiry as a date and appends the connection limit only when it is above
// zero. An expiry of zero reads as "长期有效" in place of a date.
TEST(FailureTextTest, AProviderAccountsState) {
  // Each row is the account's expiry in seconds, its connection limit and the expected text.
  const struct {
    int64_t expires;
    int connections;
    const char* text;
  } cases[] = {
      {1798804800, 1, "有效期至 2027-01-01，最多 1 个连接"},
      {1798804800, 0, "有效期至 2027-01-01"},
      {0, 3, "长期有效，最多 3 个连接"},
  };
  for (const auto& c : cases) {
    // A fresh account per row, so no field set by an earlier row carries over.
    TProviderAccountInfo account;
    account.expires = c.expires;
    account.max_connections = c.connections;
    EXPECT_EQ(TFailureText::OfAccount(account), c.text);
  }
}

// OfCheck turns the check's English reasons into interface text. "segment: " and "variant: "
// prefixes translate one by one and keep their nesting. The numbers in timeouts and statuses are
// kept. A reason it does not know, even one beginning "HTTP" without a status, falls back to
// "网络错误：" plus the reason, and an empty reason gets "原因不明".
TEST(FailureTextTest, TheChecksReasons) {
  const struct {
    const char* reason;
    const char* text;
  } cases[] = {
      {"host not found", "找不到服务器"},
      {"connection refused", "服务器拒绝连接"},
      {"HTTP 404 Not Found", "服务器返回 404"},
      {"HTTP 503", "服务器返回 503"},
      {"no connection within 5000 ms", "5000 毫秒内没有连上服务器"},
      {"no answer within 8000 ms", "服务器 8000 毫秒内没有应答"},
      {"HTML page", "是网页，不是视频流"},
      {"not a stream (application/json)", "不是视频流（application/json）"},
      {"segment: HTTP 403 Forbidden", "分片：服务器返回 403"},
      {"segment: not media (text/plain)", "分片：不是媒体（text/plain）"},
      {"variant: segment: empty answer", "子播放列表：分片：空的应答"},
      {"RTMP address, for an external player",
       "RTMP 地址无法在内置播放器中播放，可用外部播放器打开"},
      {"unsupported address (p2p)", "不支持的地址（p2p）"},
      {"not an address", "不是有效的地址"},
      {"network is unreachable", "网络错误：network is unreachable"},
      {"HTTP oops", "网络错误：HTTP oops"},
      {"", "原因不明"},
  };
  // The reason itself is the trace label; for the empty reason the trace line is blank.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(TFailureText::OfCheck(c.reason), c.text);
  }
}

}  // namespace
}  // namespace qelvu
