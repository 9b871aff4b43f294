// A proxy named by a URL, as the command-line tools and the recorder take one:
//
//   http://[USER:PASSWORD@]HOST[:PORT]   an HTTP proxy (https through a CONNECT tunnel)
//   socks4://[USER@]HOST[:PORT]          SOCKS 4; this machine resolves the host names
//   socks4a://[USER@]HOST[:PORT]         SOCKS 4A; the proxy resolves them
//   socks5://[USER:PASSWORD@]HOST[:PORT] SOCKS 5; the proxy resolves them
//
// The port is 1080 unless given. Pure but for ApplyProxy's client; any thread.
#pragma once

#include <optional>
#include <string>

#include "http/uri.h"

namespace qelvu {

class THttpClient;
class TTlsTransport;

// The proxy `text` names, its scheme in lower case and its port filled in; nullopt with
// `fault` set to what is wrong with it.
std::optional<TUri> ParseProxyUrl(const std::string& text, std::string& fault);

// Routes `client`'s requests through `proxy` (from ParseProxyUrl): an HTTP proxy through the
// client, with its credentials sent from the first request on, a SOCKS one through `transport`.
void ApplyProxy(const TUri& proxy, THttpClient& client, TTlsTransport& transport);

}  // namespace qelvu
