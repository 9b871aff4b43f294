/*
 * Helpers for fetching a live HLS stream: a POSIX file writer that throws on failure, setup of an
 * HTTP client with a channel's request options and an optional proxy, fetching playlists into a
 * size-bounded buffer, and choosing which segment of a refreshed media playlist comes next. A
 * caller sets up the client with SetUpLiveClient, fetches with FetchMediaPlaylist, which also
 * returns the address after redirects so segment references resolve against it, and at each
 * refresh passes the last sequence taken to NextSegment.
 */
#include "record/live_fetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "http/abortable_transport.h"
#include "http/byte_stream.h"
#include "http/client_setup.h"
#include "http/proxy_address.h"
#include "http/uri.h"

namespace qelvu {
namespace {

// A body kept in memory, up to a playlist's bound.
class TBoundedText : public TStringStream {
 public:
  void Write(const void* buffer, int64_t count) override {
    // Checked before appending, so the buffer never passes kMaxPlaylist; the throw ends the
    // document fetch in the middle of the body.
    if (static_cast<size_t>(Size() + count) > live_fetch::kMaxPlaylist) {
      throw ENotAStream("the answer is too large");
    }
    TStringStream::Write(buffer, count);
  }
};

}  // namespace

TOutputFile::~TOutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TOutputFile::Open(const std::string& path, bool fresh, unsigned mode) {
  // A fresh file is made with O_EXCL and never overwrites one that exists, which gives false;
  // otherwise an existing file is emptied.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_EXCL : O_TRUNC), mode);
  if (fd_ < 0 && fresh && errno == EEXIST) return false;
  if (fd_ < 0) throw EWriteFailed(path + ": " + std::strerror(errno));
  path_ = path;
  return true;
}

void TOutputFile::Write(const char* bytes, size_t count) {
  while (count > 0) {
    // Loops over partial writes, and retries a write that a signal interrupted.
    const ssize_t written = ::write(fd_, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw EWriteFailed(path_ + ": " + std::strerror(errno));
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

void TOutputFile::TruncateTo(int64_t size) {
  // The offset moves too, so the next write continues at the new end instead of past it.
  if (::ftruncate(fd_, size) != 0 || ::lseek(fd_, size, SEEK_SET) < 0) {
    throw EWriteFailed(path_ + ": " + std::strerror(errno));
  }
}

void TOutputFile::Close() {
  if (fd_ < 0) return;
  const int result = ::close(fd_);
  // Cleared before any throw, so the destructor never closes the descriptor a second time; EINTR
  // counts as closed.
  fd_ = -1;
  if (result != 0 && errno != EINTR) throw EWriteFailed(path_ + ": " + std::strerror(errno));
}

void SetUpLiveClient(THttpClient& client, TAbortableTransport& transport, const std::string& url,
                     const TRequestOptions& options, const std::string& default_user_agent,
                     const std::string& proxy) {
  TClientSetup setup;
  setup.connect_ms = live_fetch::kConnectTimeout;
  setup.read_ms = live_fetch::kReadTimeout;
  setup.user_agent = options.user_agent;
  setup.default_user_agent = default_user_agent;
  setup.referer = options.referer;
  setup.origin = options.origin;
  setup.cookie = options.cookie;
  setup.cookie_host = TUri(url).Host;
  SetUpClient(client, transport, setup);
  // An empty proxy means a direct connection; a proxy that fails to parse ends the setup with its
  // fault.
  if (proxy.empty()) return;
  std::string fault;
  const std::optional<TUri> through = ParseProxyUrl(proxy, fault);
  if (!through) throw std::runtime_error("the proxy: " + fault);
  ApplyProxy(*through, client, transport);
}

std::string AnsweredUrl(THttpClient& client, const std::string& asked) {
  try {
    // The address after redirects; if it cannot be composed, the one asked for stands.
    return client.CurrentUri().ComposeUri(0);
  } catch (const std::exception&) {
    return asked;
  }
}

THlsPlaylist FetchHlsPlaylist(THttpClient& client, const std::string& address, std::string& url) {
  TBoundedText text;
  client.GetDocument(address, text);
  url = AnsweredUrl(client, address);
  std::optional<THlsPlaylist> read = ParseHlsPlaylist(text.DataString(), url);
  if (!read) throw ENotAStream("not an HLS playlist");
  return std::move(*read);
}

THlsPlaylist FetchMediaPlaylist(THttpClient& client, const std::string& address, std::string& url) {
  THlsPlaylist playlist = FetchHlsPlaylist(client, address, url);
  // A master playlist is refused here; the caller has to pick a variant first.
  if (!playlist.variants.empty()) throw ENotAStream("not an HLS media playlist");
  return playlist;
}

size_t NextSegment(const THlsPlaylist& playlist, const std::optional<int64_t>& last, int* missed) {
  const std::vector<THlsSegment>& segments = playlist.segments;
  const size_t live_start = segments.size() > live_fetch::kLiveStartSegments
                                ? segments.size() - live_fetch::kLiveStartSegments
                                : 0;
  // On the first call a finished playlist plays from its start, a live one from its last
  // kLiveStartSegments segments.
  if (!last) return playlist.ended ? 0 : live_start;
  size_t next = 0;
  while (next < segments.size() && segments[next].sequence <= *last) ++next;
  if (next < segments.size()) {
    // The playlist moved on past segments never seen.
    if (missed != nullptr) {
      *missed += static_cast<int>(std::max<int64_t>(0, segments[next].sequence - *last - 1));
    }
  } else if (!segments.empty() &&
             segments.back().sequence < *last - static_cast<int64_t>(segments.size())) {
    // The server started its numbers again: its segments are new. (A cache's stale copy is
    // behind by a segment or two, never by a whole window.)
    return live_start;
  }
  return next;
}

}  // namespace qelvu
