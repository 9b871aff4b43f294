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

// The body's way out of the client, which only ever appends: each piece goes to `append` as it
// comes.
class TAppendSink : public TByteStream {
 public:
  explicit TAppendSink(std::function<void(const char*, size_t)> append)
      : append_(std::move(append)) {}

  int64_t Size() const override { return written_; }
  void SetSize(int64_t) override {}
  int64_t Position() const override { return written_; }
  void SetPosition(int64_t) override {}
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void* buffer, int64_t count) override {
    if (count <= 0) return;
    append_(static_cast<const char*>(buffer), static_cast<size_t>(count));
    written_ += count;
  }

 private:
  std::function<void(const char*, size_t)> append_;
  int64_t written_ = 0;
};

// What a failure of the client before any answer was: one of the kFailed... words.
const char* StreamFailureKind(const std::exception& failure);

// "HTTP/1.1 404 Not Found" reads "HTTP 404 Not Found".
std::string StreamStatusReason(const std::string& status_line, int code);

}  // namespace qelvu
