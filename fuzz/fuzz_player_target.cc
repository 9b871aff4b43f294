// The player's stream requests: a URL of the player's scheme as a page or a redirect writes it,
// and a server's Location. Whatever they hold, only an http or https address ever reaches a
// fetch: the handler's gate (IsStreamAddress) and its redirect rule (RedirectTarget) pass nothing
// else, and the HTTP client itself, handed any address at all, connects only for http and https.
//
// Input: the stream URL text, a line break, then the Location.
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "http/byte_stream.h"
#include "http/http_client.h"
#include "http/net_exceptions.h"
#include "http/text_util.h"
#include "http/uri.h"
#include "player/stream_fetch.h"

namespace {

using namespace qelvu;

[[noreturn]] void Violation(const char* what, const std::string& url) {
  fprintf(stderr, "property violated: %s\n%s\n", what, url.c_str());
  abort();
}

bool IsHttpScheme(const std::string& scheme) {
  return SameText(scheme, "http") || SameText(scheme, "https");
}

// Stops every connect and notes the scheme the client was about to speak.
class TConnectRecorder : public TTransport {
 public:
  void Open() override {}
  bool IsOpen() const override { return false; }
  void Close() override {}
  void ConnectTransport(const TConnectTarget&) override {
    connected = true;
    scheme = client->CurrentUri().Scheme;
    throw EConnectException("No server here");
  }
  bool Readable(int) override { return false; }
  int Receive(char*, int, int& error) override {
    error = 0;
    return 0;
  }
  int Send(const char*, int length, int&) override { return length; }

  THttpClient* client = nullptr;
  bool connected = false;
  std::string scheme;
};

// Hands `url` to the client as the handler does; true when it got as far as a connect.
bool Fetch(const std::string& url) {
  // The transport outlives the client, which closes it as it goes.
  TConnectRecorder transport;
  THttpClient client;
  transport.client = &client;
  client.SetTransport(&transport);
  TStringStream sink;
  try {
    client.GetDocument(url, sink);
  } catch (const ENetException&) {
  }
  if (transport.connected && !IsHttpScheme(transport.scheme)) {
    Violation("the client connected for another scheme", url);
  }
  return transport.connected;
}

// What the handler would fetch for `url`.
void CheckGate(const std::string& url) {
  if (!IsStreamAddress(url)) return;
  if (!IsHttpScheme(TUri(url).Scheme)) Violation("the gate passed another scheme", url);
  Fetch(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string request = input.substr(0, cut);
  const std::string location = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  // Any address straight to the client: it refuses what it does not speak.
  Fetch(request);
  Fetch(location);

  const std::optional<TStreamTarget> target = ParseStreamUrl(
      QUrl(QString::fromUtf8(request.data(), static_cast<qsizetype>(request.size()))));
  if (!target) return 0;
  CheckGate(target->url);
  // A stream URL the handler writes reads back as the same target.
  const std::optional<TStreamTarget> again = ParseStreamUrl(StreamUrl(*target));
  if (!again || again->url != target->url || again->token != target->token ||
      again->cookie != target->cookie) {
    Violation("a stream URL does not read back", target->url);
  }
  const std::optional<TStreamTarget> next = RedirectTarget(*target, location);
  if (next) {
    if (!IsStreamAddress(next->url)) Violation("a redirect leads to another scheme", next->url);
    if (next->hops != target->hops + 1 || !next->range.empty()) {
      Violation("a redirect keeps its range or hop count", next->url);
    }
    if (!next->cookie.empty() && !SameText(TUri(next->url).Host, TUri(target->url).Host)) {
      Violation("a redirect takes the line's cookie to another host", next->url);
    }
    CheckGate(next->url);
  }
  return 0;
}
