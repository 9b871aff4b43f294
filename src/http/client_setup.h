// How the program's background fetchers (the channel check, the logos) set up a client for one
// bounded request: through a transport another thread can abort, within a connect and a read
// limit, following redirects, with the channel's User-Agent, Referer, Origin and cookies. Any
// thread.
#pragma once

#include <string>

namespace qelvu {

class TAbortableTransport;
class THttpClient;

struct TClientSetup {
  int connect_ms = 0;
  // From the request sent to the first byte of the answer, and between bytes after that.
  int read_ms = 0;
  int max_redirects = 10;
  bool cookies = true;
  std::string accept = "*/*";
  // The channel's; `default_user_agent` goes in its place when it is empty.
  std::string user_agent;
  std::string default_user_agent;
  std::string referer;
  std::string origin;
  // The channel's Cookie pairs, for `cookie_host` alone (its address's host; see
  // THttpClient::CallerCookies).
  std::string cookie;
  std::string cookie_host;
};

// Points `client` at `transport` (which must outlive its requests) and sets its limits and the
// request headers `setup` names.
void SetUpClient(THttpClient& client, TAbortableTransport& transport, const TClientSetup& setup);

}  // namespace qelvu
