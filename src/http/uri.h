// One URL split into its parts, and the path merge the client uses between requests.
//
// `TUri` never rejects a text: odd input gives odd parts. No percent-encoding is applied
// anywhere; the bytes of path and query are kept as they stand. Plain value type.
//
// An IPv6 address is written in brackets, and `Host` keeps them ("[::1]"), so that every
// composition (the URL again, the Host header, a proxy's target) stays one that reads back the
// same; HostToConnect gives what the resolver and the socket take. A zone follows the address
// after "%25" as URLs spell it ("[fe80::1%25eth0]"); a bare "%" ("[fe80::1%eth0]"), as people
// type it and as curl takes it, is accepted too. The zone names an interface of this machine
// only, so it goes to the socket and never onto the wire.
#pragma once

#include <string>

namespace qelvu {

class TUri {
 public:
  // Option bits of ComposeUri.
  static constexpr int IncludeCredentials = 1;
  static constexpr int IncludeFragment = 2;

  TUri() = default;
  explicit TUri(const std::string& text);

  void ParseUri(const std::string& text);
  // Raises EURIException when `Scheme` or `Host` is empty.
  std::string ComposeUri(int options) const;
  // Stores the composition with both options as `SourceText` and returns the one with neither.
  std::string Uri();

  std::string Scheme;
  std::string UserName;
  std::string Password;
  std::string Host;
  std::string Port;
  std::string Directory;
  std::string Resource;
  std::string Query;
  std::string Fragment;
  std::string SourceText;
};

// Merges `path` into the directory `base`: an absolute path wins, ".." segments climb, runs of
// the delimiter collapse, "." segments stay.
std::string ResolvePath(const std::string& base, const std::string& path, char delimiter = '/');

// False for a host that holds a bracket but is not one well-formed bracketed IPv6 address with
// an optional zone of letters, digits and "-._~" ("[::1", "[::1]x", "[]", "[::g]").
bool IsWellFormedHost(const std::string& host);
// The host for the resolver and the socket: an IPv6 address without its brackets and with its
// zone after a bare "%" ("fe80::1%eth0"); any other host as it is.
std::string HostToConnect(const std::string& host);
// The host as a request names it to a server or a proxy: without the zone ("[fe80::1]").
std::string HostOnWire(const std::string& host);

}  // namespace qelvu
