// What the scheme's handler and the loopback endpoint share of a stream request's trip through
// the program's HTTP client: the client set up alike for both, and a failure told in the words
// of a failure body (see stream_fetch.h). Private to the player library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "http/abortable_transport.h"
#include "http/byte_stream.h"
#include "http/cookies.h"
#include "http/http_client.h"
#include "player/stream_fetch.h"

namespace qelvu {

// Sets `client` up for `target`: its transport (which an abort cuts), the fetcher's time limits,
// the shared cookie store, and the channel's User-Agent (`user_agent`), Referer, Origin, cookies
// and range.
void PrepareStreamClient(THttpClient& client, TAbortableTransport& transport,
                         TCookieManager& cookies, const TStreamTarget& target,
                         const std::string& user_agent);

// What a failure of the client before any answer was: one of the kFailed... words.
const char* StreamFailureKind(const std::exception& failure);

// "HTTP/1.1 404 Not Found" reads "HTTP 404 Not Found".
std::string StreamStatusReason(const std::string& status_line, int code);

}  // namespace qelvu
