/*
 * Checks a proxy URL given as text and routes an HTTP client or a TLS transport through it.
 * ParseProxyUrl must run first: it rejects bad hosts, schemes, paths, ports and SOCKS4 passwords,
 * lower-cases the scheme and fills in the port. ApplyProxy relies on that when it compares schemes
 * exactly and calls stoi on the port without checks.
 */
#include "http/proxy_address.h"

#include <algorithm>

#include "http/http_client.h"
#include "http/text_util.h"
#include "http/tls_transport.h"

namespace qelvu {

std::optional<TUri> ParseProxyUrl(const std::string& text, std::string& fault) {
  TUri uri(text);
  // This test comes before any use of the parsed parts, so text such as "proxy:3128" fails with
  // the format hint rather than with a scheme error.
  if (text.find("://") == std::string::npos || uri.Host.empty() || !IsWellFormedHost(uri.Host)) {
    fault = "expected SCHEME://[USER[:PASSWORD]@]HOST[:PORT]";
    return std::nullopt;
  }
  const std::string scheme = LowerCase(uri.Scheme);
  if (scheme != "http" && scheme != "socks4" && scheme != "socks4a" && scheme != "socks5") {
    fault = "the scheme must be http, socks4, socks4a or socks5";
    return std::nullopt;
  }
  if ((!uri.Directory.empty() && uri.Directory != "/") || !uri.Resource.empty() ||
      !uri.Query.empty() || !uri.Fragment.empty()) {
    fault = "a proxy URL has no path";
    return std::nullopt;
  }
  if (uri.Port.empty()) uri.Port = "1080";
  // At most five digits keeps stoi within int; the range test then rejects values such as 0 or
  // 70000, and a sign or a space fails the digit test.
  const bool digits =
      uri.Port.size() <= 5 &&
      std::all_of(uri.Port.begin(), uri.Port.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || std::stoi(uri.Port) < 1 || std::stoi(uri.Port) > 65535) {
    fault = "the port must be a number from 1 to 65535";
    return std::nullopt;
  }
  if ((scheme == "socks4" || scheme == "socks4a") && !uri.Password.empty()) {
    fault = "SOCKS4 carries a user name but no password";
    return std::nullopt;
  }
  uri.Scheme = scheme;
  return uri;
}

void ApplyProxy(const TUri& proxy, THttpClient& client, TTlsTransport& transport) {
  const int port = std::stoi(proxy.Port);
  if (proxy.Scheme == "http") {
    client.ProxyParams.SetProxyServer(proxy.Host);
    client.ProxyParams.SetProxyPort(port);
    client.ProxyParams.ProxyUsername = proxy.UserName;
    client.ProxyParams.ProxyPassword = proxy.Password;
    // Sent with the first request: the user named them for this proxy alone.
    client.ProxyParams.BasicAuthentication = !proxy.UserName.empty();
    return;
  }
  TSocksInfo& socks = transport.SocksInfo;
  socks.Version = proxy.Scheme == "socks4"    ? TSocksVersion::svSocks4
                  : proxy.Scheme == "socks4a" ? TSocksVersion::svSocks4A
                                              : TSocksVersion::svSocks5;
  socks.Host = HostToConnect(proxy.Host);
  socks.Port = port;
  socks.Username = proxy.UserName;
  socks.Password = proxy.Password;
  // Only SOCKS 5 gets the user name and password method; a SOCKS4 or 4A user name is stored in
  // Username with no authentication method.
  socks.Authentication = proxy.Scheme == "socks5" && !proxy.UserName.empty()
                             ? TSocksAuthentication::saUsernamePassword
                             : TSocksAuthentication::saNoAuthentication;
}

}  // namespace qelvu
