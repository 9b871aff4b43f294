// qelvu-fetch [OPTION ...] URL [URL ...]: fetches every URL in turn with one client, as the
// channel scraper does, and writes the bodies to standard output one after the other as they
// arrive: the page text the scraper would see. https URLs go over the TLS transport, which checks
// the server's certificate against the system trust store (OpenSSL's SSL_CERT_FILE and
// SSL_CERT_DIR name others) and its host name.
//
// Options (each applies to every URL; "--" ends them, and "--name=value" works as well):
//   -L, --location             Follow redirects, at most 15 of them; a longer chain fails.
//                              Without it a redirect fails the fetch, as in the client.
//   --connect-timeout SECONDS  Limit for the name lookup, the TCP connect and the SOCKS and
//                              TLS handshakes of each connection, together. Default 10.
//   --max-time SECONDS         Limit for one URL's whole transfer, from its first connect
//                              through every redirect to its last byte; a server dripping bytes
//                              does not extend it. Default 60. SECONDS may have a fraction.
//   --proxy URL                Sends every request through a proxy, port 1080 unless given:
//                                http://[USER:PASSWORD@]HOST[:PORT]  an HTTP proxy (https
//                                  through a CONNECT tunnel); credentials go to it as Basic.
//                                socks4://[USER@]HOST[:PORT]         the tool resolves names.
//                                socks4a://[USER@]HOST[:PORT]        the proxy resolves them.
//                                socks5://[USER:PASSWORD@]HOST[:PORT]
//   -h, --help                 Prints this text and exits with 0.
//
// Credentials in a URL (http://user:password@host/) go as Basic with the first request to that
// URL's scheme, host and port, and with every redirect that stays there; after a redirect
// anywhere else they are dropped for the rest of that URL, and credentials a redirect's
// Location names are never taken.
//
// Exit status: 0 when every URL was fetched; 1 when one failed (the exception's class and
// message go to standard error, the bytes received until then have been written, and the URLs
// after it are not fetched); 2 for a bad option or value, or no URL, with a message on
// standard error.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/byte_stream.h"
#include "http/deadline_transport.h"
#include "http/http_client.h"
#include "http/net_exceptions.h"
#include "http/proxy_address.h"
#include "http/text_util.h"
#include "http/tls_transport.h"
#include "http/uri.h"

namespace {

constexpr char kUsage[] =
    "usage: qelvu-fetch [-L] [--connect-timeout SECONDS] [--max-time SECONDS] [--proxy URL]"
    " URL [URL ...]\n";

constexpr char kHelp[] =
    "Fetches every URL in turn and writes the bodies to standard output.\n"
    "\n"
    "  -L, --location             follow redirects (at most 15)\n"
    "  --connect-timeout SECONDS  limit for each connect (default 10)\n"
    "  --max-time SECONDS         limit for each URL's whole transfer (default 60)\n"
    "  --proxy URL                http://[USER:PASSWORD@]HOST[:PORT],\n"
    "                             socks4://[USER@]HOST[:PORT], socks4a://[USER@]HOST[:PORT] or\n"
    "                             socks5://[USER:PASSWORD@]HOST[:PORT]; port 1080 by default\n"
    "  -h, --help                 print this text\n"
    "\n"
    "Credentials in a URL go as Basic to its own scheme, host and port only.\n"
    "Exit status: 0 fetched, 1 a fetch failed, 2 bad usage.\n";

// Standard output as the client's sink, so that a body of any size needs no more memory than
// the connection's buffers. It only appends: a default client never rewinds its sink.
class TStdoutStream : public qelvu::TByteStream {
 public:
  int64_t Size() const override { return written_; }
  void SetSize(int64_t size) override { RequireEnd(size); }
  int64_t Position() const override { return written_; }
  void SetPosition(int64_t position) override { RequireEnd(position); }
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void* buffer, int64_t count) override {
    if (count <= 0) return;
    // Straight to the descriptor: stdio would split every block at its own buffer's edge.
    const char* bytes = static_cast<const char*>(buffer);
    for (int64_t left = count; left > 0;) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes, static_cast<size_t>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("Cannot write to standard output");
      bytes += n;
      left -= n;
    }
    written_ += count;
  }

 private:
  void RequireEnd(int64_t at) const {
    if (at != written_) throw std::logic_error("Standard output cannot be rewound");
  }

  int64_t written_ = 0;
};

struct TOptions {
  bool follow_redirects = false;
  int connect_timeout_ms = 10000;
  int max_time_ms = 60000;
  std::optional<qelvu::TUri> proxy;
  std::vector<std::string> urls;
  bool help = false;
};

// A bad command line: its text goes to standard error, the tool exits with 2.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A positive count of seconds, digits with at most one decimal point, as milliseconds.
int ParseSeconds(const std::string& option, const std::string& text) {
  const std::string bad =
      "invalid value '" + text + "' for " + option + ": expected a positive number of seconds";
  bool dot = false;
  bool digit = false;
  for (char c : text) {
    if (c == '.' && !dot) {
      dot = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      throw EUsage(bad);
    }
  }
  if (!digit) throw EUsage(bad);
  const double ms = std::stod(text) * 1000.0;
  // Anything shorter than a millisecond would mean "no limit" to the connect.
  if (ms < 1.0) throw EUsage(bad);
  if (ms > static_cast<double>(INT32_MAX)) throw EUsage(option + " is too large: " + text);
  return static_cast<int>(ms);
}

qelvu::TUri ParseProxy(const std::string& text) {
  std::string fault;
  std::optional<qelvu::TUri> proxy = qelvu::ParseProxyUrl(text, fault);
  if (!proxy) throw EUsage("invalid --proxy '" + text + "': " + fault);
  return *proxy;
}

TOptions ParseCommandLine(int argc, char** argv) {
  TOptions options;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      options.urls.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::optional<std::string> inline_value;
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.erase(eq);
    }
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= argc) throw EUsage("option " + arg + " needs a value");
      return argv[++i];
    };
    auto flag = [&] {
      if (inline_value) throw EUsage("option " + arg + " takes no value");
    };
    if (arg == "-L" || arg == "--location") {
      flag();
      options.follow_redirects = true;
    } else if (arg == "-h" || arg == "--help") {
      flag();
      options.help = true;
    } else if (arg == "--connect-timeout") {
      options.connect_timeout_ms = ParseSeconds(arg, value());
    } else if (arg == "--max-time") {
      options.max_time_ms = ParseSeconds(arg, value());
    } else if (arg == "--proxy") {
      options.proxy = ParseProxy(value());
    } else {
      throw EUsage("unknown option '" + arg + "'");
    }
  }
  if (!options.help && options.urls.empty()) throw EUsage("no URL given");
  return options;
}

void DropCredentials(qelvu::THttpRequest& request) {
  request.Username.clear();
  request.Password.clear();
  request.BasicAuthentication = false;
  request.Authentication.reset();
}

void Fetch(const TOptions& options) {
  TStdoutStream stream;
  qelvu::TDeadlineTransport transport("Transfer time limit (--max-time) reached.");
  qelvu::THttpClient client;
  client.SetTransport(&transport);
  client.ConnectTimeout = options.connect_timeout_ms;
  client.HandleRedirects = options.follow_redirects;
  if (options.proxy) qelvu::ApplyProxy(*options.proxy, client, transport);

  // The client itself keeps a URL's credentials to their origin; a server cannot hand out new
  // ones in a Location either, or they would go wherever it likes.
  client.OnRedirect = [](std::string& location, int, bool& handled, qelvu::THttpMethod&) {
    if (!handled) return;
    qelvu::TUri target(location);
    if (!target.UserName.empty() && !target.Host.empty() && !target.Scheme.empty()) {
      location = target.ComposeUri(0);
    }
  };

  for (const std::string& url : options.urls) {
    const qelvu::TUri target(url);
    qelvu::THttpRequest& request = client.Request();
    // Credentials of an earlier URL must not reach this one.
    DropCredentials(request);
    if (!target.UserName.empty()) request.BasicAuthentication = true;
    transport.SetDeadline(qelvu::TDeadlineTransport::Clock::now() +
                          std::chrono::milliseconds(options.max_time_ms));
    client.GetDocument(url, stream);
    // The client stops following at its maximum and keeps the last redirect as the answer.
    if (options.follow_redirects && client.Response().StatusCode() / 100 == 3) {
      throw qelvu::EProtocolReplyError("Too many redirects: " + client.Response().StatusLine);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  try {
    options = ParseCommandLine(argc, argv);
  } catch (const EUsage& failure) {
    std::fprintf(stderr, "qelvu-fetch: %s\n%sTry 'qelvu-fetch --help'.\n", failure.what(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  int status = 0;
  try {
    Fetch(options);
  } catch (const qelvu::ENetException& failure) {
    std::fprintf(stderr, "%s: %s\n", failure.ClassName(), failure.what());
    status = 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    status = 1;
  }
  std::fflush(stdout);
  return status;
}
