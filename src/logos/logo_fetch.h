// One logo's download through the program's HTTP client, bounded in time and size.
//
// http and https go through THttpClient (its TLS rules; redirects followed) with the channel's
// User-Agent and Referer; a kept logo is asked for conditionally (If-None-Match,
// If-Modified-Since) so that an unchanged one costs only a 304. A file: address (a local
// playlist's relative logo) is read only when it is a regular file. Blocking: runs on a worker
// thread, abortable from any other through the transport it is given.
#pragma once

#include <string>
#include <string_view>

#include "logos/logo_cache.h"

namespace qelvu {

class TAbortableTransport;

inline constexpr int kLogoTimeoutMs = 10000;
inline constexpr size_t kLogoMaxBytes = size_t{1} << 20;

struct TChannelOptions;

// What to fetch: the logo's absolute address and the channel's request options (empty sends
// the program's defaults).
struct TLogoRequest {
  std::string address;
  std::string user_agent;
  std::string referer;

  friend bool operator==(const TLogoRequest&, const TLogoRequest&) = default;
};

// A channel's logo: its playlist's `tvg-logo` (already absolute), else its guide channel's icon
// (`guide_icon`, absolute as the guide gives it), with the channel's request options. An empty
// address when it has none (the directory site's channels) or only one that is no http, https or
// file address.
TLogoRequest ChannelLogo(const TChannelOptions& options, std::string_view guide_icon = {});

struct TLogoDownload {
  enum class Kind { kBody, kNotModified, kFailed };
  Kind kind = Kind::kFailed;
  std::string bytes;
  std::string etag;
  std::string last_modified;
  // Why it failed, for the log.
  std::string error;
};

// The host a fetch counts against ("" for a local file or an address without one), lower-cased.
std::string LogoHost(const std::string& address);

// Fetches `request` (conditionally when `kept` has bytes and validators) within kLogoTimeoutMs
// and kLogoMaxBytes.
TLogoDownload FetchLogo(const TLogoRequest& request, const TLogoRecord* kept,
                        TAbortableTransport& transport, const std::string& default_user_agent);

}  // namespace qelvu
