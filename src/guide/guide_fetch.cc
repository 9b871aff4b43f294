/*
 * Puts a guide's bytes into a local file for import. Fetch either checks a local guide with stat,
 * or downloads an http or https guide through TFileSink into "<download_file>.part", sending the
 * stored ETag and Last-Modified as conditions when the URL is unchanged. The partial file is
 * renamed over the target only when the body came whole, and it is removed on any failure. One
 * abortable transport serves every download, and each download gets its own deadline. TResult
 * reports whether anything changed, where the bytes are, and the state to store.
 */
#include "guide/guide_fetch.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "channels/channel_sources.h"
#include "channels/percent_encoding.h"
#include "http/abortable_transport.h"
#include "http/byte_stream.h"
#include "http/http_client.h"
#include "http/net_exceptions.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

// A download's body straight into a file, refusing to grow past a limit.
class TFileSink final : public TByteStream {
 public:
  // The file is opened here and a failed open throws, so every sink that exists has a file to
  // write to.
  TFileSink(const std::string& path, int64_t limit, std::function<void(int64_t)> received)
      : file_(std::fopen(path.c_str(), "wb")), limit_(limit), received_(std::move(received)) {
    if (file_ == nullptr) {
      throw EGuideFailed("Cannot write \"" + path + "\": " + std::strerror(errno));
    }
  }
  ~TFileSink() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  // The sink only takes writes: size and position are both the bytes written so far, and seeking
  // and reading do nothing.
  int64_t Size() const override { return size_; }
  void SetSize(int64_t) override {}
  int64_t Position() const override { return size_; }
  void SetPosition(int64_t) override {}
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void* buffer, int64_t count) override {
    // Comparing `count` with the room left avoids overflow in `size_ + count`. For example, with
    // the 2 GiB limit, 2 GiB − 10 written and a 20-byte chunk, 20 > 10 throws before anything is
    // written.
    if (count > limit_ - size_) throw ENetException("The guide is too large.");
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), file_) != static_cast<size_t>(count)) {
      throw EGuideFailed(std::string("Cannot write the guide: ") + std::strerror(errno));
    }
    size_ += count;
    // Gets the running total after each write, which Fetch turns into OnReceived(received,
    // announced length).
    if (received_) received_(size_);
  }

  // Closing on its own reports a failure to flush the last buffered bytes, which the destructor
  // would ignore; file_ is set to null so the destructor does not close the file again.
  void Close() {
    const bool failed = std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed) throw EGuideFailed("Cannot write the guide");
  }

 private:
  std::FILE* file_;
  const int64_t limit_;
  const std::function<void(int64_t)> received_;
  int64_t size_ = 0;
};

}  // namespace

std::string LocalGuidePath(const std::string& url) {
  if (url.rfind("file://", 0) == 0) return PercentDecoded(std::string_view(url).substr(7));
  const size_t colon = url.find(':');
  const size_t slash = url.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return {};
  return url;
}

TGuideFetcher::TGuideFetcher()
    : transport_(std::make_unique<TAbortableTransport>()),
      client_(std::make_unique<THttpClient>()) {
  client_->SetTransport(transport_.get());
  client_->ConnectTimeout = kConnectTimeout;
  client_->ReadTimeout = kReadTimeout;
  client_->HandleRedirects = true;
  // A guide needs no session: a cookie one guide's server set would go to every other guide
  // on that host, whichever playlist named it.
  client_->AllowCookies = false;
  // Kept so that SetUserAgent("") can restore the client's default after a provider account's
  // agent was used.
  own_user_agent_ = client_->Request().UserAgent;
}

TGuideFetcher::~TGuideFetcher() = default;

void TGuideFetcher::Abort() { transport_->Abort(); }

void TGuideFetcher::SetUserAgent(const std::string& user_agent) {
  client_->Request().UserAgent = user_agent.empty() ? own_user_agent_ : user_agent;
}

TGuideFetcher::TResult TGuideFetcher::Fetch(const std::string& url, const TGuideState& previous,
                                            const std::string& download_file, int64_t now,
                                            TGuideOrigin origin) {
  TResult result;
  // Starting from `previous` carries over whatever the branches below do not overwrite, such as a
  // 304 keeping the old ETag.
  result.state = previous;
  result.state.url = url;
  result.state.checked = now;
  if (!IsWebAddress(url)) {
    // What a published playlist names must not read this machine's files into the guide.
    if (origin == TGuideOrigin::Web) {
      throw EGuideFailed("Refused: a playlist from the web may name only http and https guides");
    }
    const std::string path = LocalGuidePath(url);
    if (path.empty()) throw EGuideFailed("Not a guide address: " + url);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      throw EGuideFailed("Cannot read \"" + path + "\": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
      throw EGuideFailed("Cannot read \"" + path + "\": not a regular file");
    }
    // Modification time to the nanosecond plus the size makes a token stored in `last_modified`.
    // Any difference counts as changed, so a file rewritten within the same second but with a new
    // size is still imported.
    const std::string modified = std::to_string(info.st_mtim.tv_sec) + "." +
                                 std::to_string(info.st_mtim.tv_nsec) + " " +
                                 std::to_string(info.st_size);
    result.file = path;
    result.changed = modified != previous.last_modified;
    result.state.last_modified = modified;
    result.state.etag.clear();
    return result;
  }

  THttpRequest& request = client_->Request();
  // The client is reused across guides, so the last guide's conditions must not go out with this
  // request.
  request.CustomHeaders.Clear();
  // Validators are sent only for the same URL, so that a server never matches another address's
  // ETag and answers 304 for a file it did not send.
  if (previous.url == url) {
    if (!previous.etag.empty())
      request.CustomHeaders.SetHeaderValue("If-None-Match", previous.etag);
    if (!previous.last_modified.empty()) {
      request.CustomHeaders.SetHeaderValue("If-Modified-Since", previous.last_modified);
    }
  }
  const std::string partial = download_file + ".part";
  try {
    transport_->SetDeadline(TAbortableTransport::Clock::now() +
                            std::chrono::milliseconds(kDocumentTimeout));
    TFileSink sink(partial, kMaxGuideSize, [this](int64_t received) {
      if (OnReceived) OnReceived(received, client_->Response().ContentLength());
    });
    client_->GetDocument(url, sink);
    sink.Close();
    THttpResponse& response = client_->Response();
    // With redirects followed, a 3xx status that remains means the client stopped following.
    if (response.StatusCode() / 100 == 3) {
      throw EProtocolReplyError("Too many redirects: " + response.StatusLine);
    }
    // A body shorter than the announced Content-Length is a dropped connection, so it fails
    // instead of being imported as a whole guide.
    if (response.ContentLength() > 0 && sink.Size() < response.ContentLength()) {
      throw EConnClosedGracefully("Connection Closed Gracefully.");
    }
    result.state.etag = response.RawHeaders.HeaderValue("ETag");
    result.state.last_modified = response.RawHeaders.HeaderValue("Last-Modified");
  } catch (const EProtocolReplyError& failure) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    if (failure.ErrorCode() != 304) throw;
    result.file = download_file;
    return result;
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
  std::error_code renamed;
  // The target is replaced only at this point, after a complete body, so any earlier failure
  // leaves the previous copy in place.
  fs::rename(partial, download_file, renamed);
  if (renamed) throw EGuideFailed("Cannot keep the downloaded guide: " + renamed.message());
  result.file = download_file;
  result.changed = true;
  return result;
}

}  // namespace qelvu
