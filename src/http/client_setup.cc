/*
 * Copies a TClientSetup onto an HTTP client and its request: the transport, both time limits,
 * redirect and cookie handling, and the Accept, User-Agent, Referer, Origin and cookie values. It
 * sends nothing itself.
 */
#include "http/client_setup.h"

#include "http/abortable_transport.h"
#include "http/http_client.h"

namespace qelvu {

void SetUpClient(THttpClient& client, TAbortableTransport& transport, const TClientSetup& setup) {
  client.SetTransport(&transport);
  client.ConnectTimeout = setup.connect_ms;
  client.ReadTimeout = setup.read_ms;
  client.HandleRedirects = true;
  client.RedirectMaximum = setup.max_redirects;
  client.AllowCookies = setup.cookies;
  THttpRequest& request = client.Request();
  request.Accept = setup.accept;
  // An empty channel User-Agent gives way to the default one.
  request.UserAgent = setup.user_agent.empty() ? setup.default_user_agent : setup.user_agent;
  request.Referer = setup.referer;
  request.CustomHeaders.SetHeaderValue("Origin", setup.origin);
  client.CallerCookies = setup.cookie;
  client.CallerCookieHost = setup.cookie_host;
}

}  // namespace qelvu
