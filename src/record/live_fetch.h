// What the recorder and the time-shift buffer share in fetching a live stream: the client set up
// with the line's options and proxy, the limits and retries they keep to, a playlist fetched
// within its bound, and where in a live playlist to go on. Private to this library.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "channels/playlist.h"
#include "http/http_client.h"
#include "record/hls_playlist.h"

namespace qelvu {

class TAbortableTransport;

namespace live_fetch {

constexpr int kConnectTimeout = 10000;
constexpr int kReadTimeout = 20000;
// A playlist is text of a few kilobytes; anything near this is no playlist.
constexpr size_t kMaxPlaylist = size_t{4} << 20;
// Both start where the player starts a live playlist: this many segments before its end.
constexpr size_t kLiveStartSegments = 3;
constexpr int kSegmentAttempts = 3;
constexpr int kPlaylistAttempts = 4;
constexpr auto kRetryPause = std::chrono::milliseconds(500);

}  // namespace live_fetch

// The answer is no stream of a kind the fetcher reads.
class ENotAStream : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file could not be written; its text is the system's.
class EWriteFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file written as a stream comes, so that memory stays flat whatever its size; throws
// EWriteFailed with the system's reason.
class TOutputFile {
 public:
  TOutputFile() = default;
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // `fresh` opens only a file that is not there yet: false when there is one. `mode` is the new
  // file's permissions.
  bool Open(const std::string& path, bool fresh = false, unsigned mode = 0644);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  void Write(const char* bytes, size_t count);
  // Drops what was written past `size`.
  void TruncateTo(int64_t size);
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

// Sets `client` up for the line at `url` with its options (a User-Agent of its own, else
// `default_user_agent`) and the `proxy` (a URL; empty for none). Throws std::runtime_error
// naming a proxy it cannot use.
void SetUpLiveClient(THttpClient& client, TAbortableTransport& transport, const std::string& url,
                     const TRequestOptions& options, const std::string& default_user_agent,
                     const std::string& proxy);

// The address the last request was answered from, redirects followed; `asked` when unknown.
std::string AnsweredUrl(THttpClient& client, const std::string& asked);

// Fetches the playlist at `address`, setting `url` to where it was answered from; throws
// ENotAStream for an answer too large or no playlist. FetchMediaPlaylist throws it for a master
// playlist too.
THlsPlaylist FetchHlsPlaylist(THttpClient& client, const std::string& address, std::string& url);
THlsPlaylist FetchMediaPlaylist(THttpClient& client, const std::string& address, std::string& url);

// The index in `playlist` of the first segment to fetch after the one numbered `last` (none
// yet: near the live edge, or the start of a finished playlist). A server that started its
// numbers again has new segments. `missed` grows by the segments the playlist moved past unseen.
size_t NextSegment(const THlsPlaylist& playlist, const std::optional<int64_t>& last,
                   int* missed = nullptr);

}  // namespace qelvu
