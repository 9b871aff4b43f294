#include "check/line_probe.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <exception>
#include <optional>
#include <string_view>

#include "http/abortable_transport.h"
#include "http/client_setup.h"
#include "http/http_client.h"
#include "http/net_exceptions.h"
#include "http/socket_errors.h"
#include "http/uri.h"

namespace qelvu {

namespace {

using Clock = std::chrono::steady_clock;

// A playlist bigger than this is no playlist a player would read either.
constexpr size_t kPlaylistBytes = size_t{1} << 20;
// Enough of a stream to tell that it flows, and to recognise a playlist or a page by.
constexpr size_t kStreamBytes = 4096;
constexpr int kMaxRedirects = 10;
// A master playlist may name another master playlist, but not without end.
constexpr int kMaxPlaylistDepth = 4;

// A failure the probe itself finds, with the reason as the user reads it.
struct TLineFailure {
  std::string reason;
};

// Thrown by the sink once it holds what the probe needs, to stop the client reading on.
struct TEnoughBytes {};

// Keeps the first `limit` bytes of a body, then stops the transfer.
class TPrefixSink : public TByteStream {
 public:
  size_t limit = kStreamBytes;
  std::string bytes;

  int64_t Size() const override { return static_cast<int64_t>(bytes.size()); }
  void SetSize(int64_t size) override { bytes.resize(static_cast<size_t>(size)); }
  int64_t Position() const override { return static_cast<int64_t>(bytes.size()); }
  void SetPosition(int64_t) override {}
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void* buffer, int64_t count) override {
    const size_t room = limit - bytes.size();
    bytes.append(static_cast<const char*>(buffer), std::min(room, static_cast<size_t>(count)));
    if (bytes.size() >= limit) throw TEnoughBytes{};
  }
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The media type alone, in lower case: "Video/MP2T; charset=x" reads "video/mp2t".
std::string MediaType(const std::string& content_type) {
  std::string type = Lower(content_type.substr(0, content_type.find(';')));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  while (!type.empty() && type.front() == ' ') type.erase(0, 1);
  return type;
}

bool IsPlaylistType(const std::string& type) { return type.find("mpegurl") != std::string::npos; }

bool IsHtmlType(const std::string& type) {
  return type == "text/html" || type == "application/xhtml+xml";
}

// What a stream server sends its media as. A missing type counts as octet-stream, as it does
// for the player.
bool IsMediaType(const std::string& type) {
  return type.empty() || type.starts_with("video/") || type.starts_with("audio/") ||
         type == "application/octet-stream" || type == "binary/octet-stream" ||
         type == "application/mp4";
}

std::string_view SkipLeadingSpace(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return text;
}

bool LooksLikeHtml(std::string_view body) {
  const std::string start = Lower(SkipLeadingSpace(body).substr(0, 15));
  return start.starts_with("<!doctype html") || start.starts_with("<html") ||
         start.starts_with("<head") || start.starts_with("<body");
}

bool LooksLikePlaylist(std::string_view body) {
  return SkipLeadingSpace(body).starts_with("#EXTM3U");
}

// "HTTP/1.1 404 Not Found" reads "HTTP 404 Not Found".
std::string StatusReason(const std::string& status_line, int code) {
  const size_t blank = status_line.find(' ');
  if (blank == std::string::npos) return "HTTP " + std::to_string(code);
  return "HTTP " + status_line.substr(blank + 1);
}

std::string FailureReason(const std::exception& failure, const TProbeLimits& limits) {
  if (const auto* status = dynamic_cast<const EHTTPProtocolException*>(&failure)) {
    return StatusReason(status->what(), status->ErrorCode());
  }
  if (const auto* socket = dynamic_cast<const ESocketError*>(&failure)) {
    switch (socket->ErrorCode()) {
      case kWsaConnRefused:
        return "connection refused";
      case kWsaHostNotFound:
        return "host not found";
      case kWsaConnReset:
        return "connection reset";
      case kWsaTimedOut:
        return "connect timed out";
      default:
        break;
    }
    const std::string text = SocketErrorText(socket->ErrorCode());
    return text.empty() ? "socket error " + std::to_string(socket->ErrorCode()) : Lower(text);
  }
  if (dynamic_cast<const EConnectTimeout*>(&failure) != nullptr) {
    return "no connection within " + std::to_string(limits.connect_ms) + " ms";
  }
  if (dynamic_cast<const EReadTimeout*>(&failure) != nullptr) {
    return "no answer within " + std::to_string(limits.first_byte_ms) + " ms";
  }
  if (dynamic_cast<const EConnClosedGracefully*>(&failure) != nullptr) {
    return "closed without an answer";
  }
  return failure.what();
}

// Schemes of stream servers a browser engine never opens: the player offers an external player
// for them, so the check says so instead of asking them over HTTP.
constexpr std::string_view kExternalSchemes[] = {"rtmp", "rtsp", "udp", "rtp"};

// Why `url` cannot be probed at all, or nullopt when it is an http or https address with a
// host. Placeholders that fill a playlist's address lines ("http://", "#", "about:blank", a
// bare word) are no address of anything.
std::optional<std::string> AddressFailure(std::string_view url) {
  while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front())))
    url.remove_prefix(1);
  while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) url.remove_suffix(1);
  const size_t colon = url.find(':');
  const std::string scheme = Lower(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  const bool scheme_text =
      !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme.front())) &&
      std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
  if (!scheme_text) return "not an address";
  for (const std::string_view external : kExternalSchemes) {
    if (scheme != external) continue;
    std::string name(external);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name + " address, for an external player";
  }
  if (scheme != "http" && scheme != "https") return "unsupported address (" + scheme + ")";
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return "not an address";
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  const std::string_view host =
      authority.starts_with('[')
          ? authority.substr(1, std::min(authority.find(']'), authority.size()) - 1)
          : authority.substr(0, std::min(authority.rfind(':'), authority.size()));
  if (host.empty()) return "not an address";
  return std::nullopt;
}

// One answer as far as the probe read it.
struct TAnswer {
  std::string type;
  std::string body;
  // Where the answer came from after redirects: relative lines resolve against it.
  std::string url;
};

class TProbe {
 public:
  TProbe(const std::string& url, const TRequestOptions& options, TAbortableTransport& transport,
         const TProbeLimits& limits)
      : transport_(transport), limits_(limits) {
    TClientSetup setup;
    setup.connect_ms = limits.connect_ms;
    setup.read_ms = limits.first_byte_ms;
    setup.max_redirects = kMaxRedirects;
    setup.user_agent = options.user_agent;
    setup.default_user_agent = kProbeUserAgent;
    setup.referer = options.referer;
    setup.origin = options.origin;
    setup.cookie = options.cookie;
    // The list gave the cookie for the line's own host, not for where its playlists lead.
    setup.cookie_host = TUri(url).Host;
    SetUpClient(client_, transport_, setup);
  }

  void Line(const std::string& url) {
    TAnswer answer = Fetch(url, kStreamBytes);
    if (IsHtmlType(answer.type) || LooksLikeHtml(answer.body)) throw TLineFailure{"HTML page"};
    if (LooksLikePlaylist(answer.body) || IsPlaylistType(answer.type)) {
      if (answer.body.size() >= kStreamBytes) answer = Fetch(url, kPlaylistBytes);
      return Playlist(answer, 0);
    }
    if (!IsMediaType(answer.type)) throw TLineFailure{"not a stream (" + answer.type + ")"};
    if (answer.body.empty()) throw TLineFailure{"empty answer"};
  }

  int height() const { return height_; }

 private:
  void Playlist(const TAnswer& answer, int depth) {
    if (!LooksLikePlaylist(answer.body)) {
      throw TLineFailure{SkipLeadingSpace(answer.body).empty() ? "empty playlist"
                                                               : "not a playlist"};
    }
    if (depth == 0) height_ = TallestVariant(answer.body);
    std::string_view rest = answer.body;
    bool variant_next = false;
    bool tags = false;
    while (!rest.empty()) {
      const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      if (line.empty()) continue;
      if (line.front() == '#') {
        if (line.starts_with("#EXT-X-STREAM-INF")) variant_next = true;
        if (!line.starts_with("#EXTM3U")) tags = true;
        continue;
      }
      // A body cut at the prefix limit may end in half a line.
      if (rest.empty() && answer.body.size() >= kPlaylistBytes) break;
      const std::string target = ResolveReference(answer.url, line);
      if (variant_next) {
        if (depth + 1 >= kMaxPlaylistDepth) throw TLineFailure{"playlists nested too deep"};
        const TAnswer variant = Fetch(target, kPlaylistBytes);
        try {
          return Playlist(variant, depth + 1);
        } catch (const TLineFailure& failure) {
          throw TLineFailure{failure.reason.starts_with("variant: ")
                                 ? failure.reason
                                 : "variant: " + failure.reason};
        }
      }
      return Segment(target);
    }
    throw TLineFailure{tags ? "playlist without segments" : "empty playlist"};
  }

  void Segment(const std::string& url) {
    TAnswer answer;
    try {
      answer = Fetch(url, kStreamBytes);
    } catch (const TLineFailure& failure) {
      throw TLineFailure{"segment: " + failure.reason};
    }
    if (IsHtmlType(answer.type) || LooksLikeHtml(answer.body)) {
      throw TLineFailure{"segment: HTML page"};
    }
    if (!IsMediaType(answer.type)) {
      throw TLineFailure{"segment: not media (" + answer.type + ")"};
    }
    if (answer.body.empty()) throw TLineFailure{"segment: empty answer"};
  }

  // GETs `url` until `limit` bytes or the body's end; raises TLineFailure for every failure.
  TAnswer Fetch(const std::string& url, size_t limit) {
    TAnswer answer;
    TPrefixSink sink;
    sink.limit = limit;
    client_.OnHeadersAvailable = [&](const THeaderList& headers, bool&) {
      if (client_.Response().StatusCode() / 100 != 2) return;
      answer.type = MediaType(headers.HeaderValue("Content-Type"));
    };
    // Every request has its own limits; a server that trickles a byte now and then does not
    // hold the probe beyond both together.
    transport_.SetDeadline(Clock::now() +
                           std::chrono::milliseconds(limits_.connect_ms + limits_.first_byte_ms));
    try {
      client_.GetDocument(url, sink);
    } catch (const TEnoughBytes&) {
      // The client stopped half-way through a body: its connection must not serve again.
      client_.Disconnect();
    } catch (const std::exception& failure) {
      if (transport_.Aborted()) throw TLineFailure{kProbeCanceled};
      throw TLineFailure{FailureReason(failure, limits_)};
    }
    TUri here = client_.CurrentUri();
    try {
      answer.url = here.ComposeUri(0);
    } catch (const std::exception&) {
      answer.url = url;
    }
    answer.body = std::move(sink.bytes);
    return answer;
  }

  THttpClient client_;
  TAbortableTransport& transport_;
  int height_ = 0;
  const TProbeLimits& limits_;
};

}  // namespace

std::string PlainReason(std::string reason) {
  for (char& c : reason) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
  }
  return reason;
}

int TallestVariant(std::string_view text) {
  int tallest = 0;
  for (size_t at = text.find("#EXT-X-STREAM-INF"); at != std::string_view::npos;
       at = text.find("#EXT-X-STREAM-INF", at + 1)) {
    const std::string_view line = text.substr(at, text.find_first_of("\r\n", at) - at);
    // The attribute itself, not the end of another's name.
    size_t resolution = line.find("RESOLUTION=");
    while (resolution != std::string_view::npos && line[resolution - 1] != ':' &&
           line[resolution - 1] != ',') {
      resolution = line.find("RESOLUTION=", resolution + 1);
    }
    if (resolution == std::string_view::npos) continue;
    std::string_view value = line.substr(resolution + 11);
    value = value.substr(0, value.find(','));
    const size_t x = value.find_first_of("xX");
    if (x == std::string_view::npos) continue;
    int height = 0;
    const std::string_view digits = value.substr(x + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), height);
    if (error == std::errc() && end == digits.data() + digits.size() && height > tallest &&
        height <= 100000) {
      tallest = height;
    }
  }
  return tallest;
}

TProbeResult ProbeLine(const std::string& url, const TRequestOptions& options,
                       TAbortableTransport& transport, const TProbeLimits& limits) {
  const Clock::time_point start = Clock::now();
  TProbeResult result;
  if (std::optional<std::string> failure = AddressFailure(url)) {
    result.reason = std::move(*failure);
    return result;
  }
  try {
    TProbe probe(url, options, transport, limits);
    probe.Line(url);
    result.ok = true;
    result.height = probe.height();
  } catch (const TLineFailure& failure) {
    result.reason = failure.reason;
  } catch (const std::exception& failure) {
    result.reason = transport.Aborted() ? kProbeCanceled : failure.what();
  }
  if (transport.Aborted() && !result.ok) result.reason = kProbeCanceled;
  result.reason = PlainReason(std::move(result.reason));
  result.milliseconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  return result;
}

}  // namespace qelvu
