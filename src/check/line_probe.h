// The probe of one channel line: does its address give a stream right now?
//
// An HLS line works when its playlist (a master playlist's first variant in its place) and that
// playlist's first media segment answer with bytes of their kind; any other line when its first
// bytes arrive with a media or octet-stream type. Every other outcome fails with a short reason:
// the HTTP status, a refused or timed-out connection, an HTML page, an empty playlist, a
// playlist without segments. An address the probe cannot ask over HTTP fails before any
// connection: an RTMP, RTSP, UDP or RTP address (a stream for an external player), another
// scheme, and a placeholder that is no address at all. The probe goes through the program's HTTP
// client with the channel's User-Agent and Referer, as the player would ask. ProbeLine blocks its
// thread; the transport it is given lets another thread cut it short.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "channels/playlist.h"

namespace qelvu {

class TAbortableTransport;

// The limits of every request a probe makes.
struct TProbeLimits {
  int connect_ms = 5000;
  // From the request sent to the answer's first byte, and between bytes after that.
  int first_byte_ms = 8000;
};

struct TProbeResult {
  bool ok = false;
  // From the start of the probe to the last byte it needed.
  int milliseconds = 0;
  // Why the line failed; empty when it works.
  std::string reason;
  // The tallest picture the line's master playlist offers (its variants' RESOLUTION), in
  // lines; 0 when it names none.
  int height = 0;
};

// The reason of a probe that was cut short through its transport.
inline constexpr char kProbeCanceled[] = "canceled";

// `reason` as one line of plain text: each control character (a NUL, a line break, a terminal's
// escape) becomes a space. A server's headers make part of a reason, and it is kept in a file of
// lines, printed, and shown.
std::string PlainReason(std::string reason);

// The tallest RESOLUTION=<width>x<height> among the variants of the master playlist `text`, or
// 0.
int TallestVariant(std::string_view text);

// Probes `url` with `options`, through `transport` (fresh: an aborted one stays aborted). The
// reason is plain (PlainReason).
TProbeResult ProbeLine(const std::string& url, const TRequestOptions& options,
                       TAbortableTransport& transport, const TProbeLimits& limits = {});

// The default User-Agent of a probe whose channel names none.
// Servers that turn away anything but a browser are common among stream hosts.
inline constexpr char kProbeUserAgent[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/102.0.0.0 Safari/537.36";

}  // namespace qelvu
