/*
 * Fetches one logo's bytes, either from a local file or over http(s) through THttpClient, and
 * reports a body, an unchanged (304) answer or a failure with its reason. FetchLogo sends a file:
 * address to ReadLocalFile. Otherwise it configures the client, adds conditional headers from the
 * kept record, and streams the body into a TBoundedSink. The sink throws once the body would pass
 * kLogoMaxBytes, and FetchLogo's catch turns that into a failure. ChannelLogo picks which address
 * to fetch, and LogoHost names the host that a download counts against.
 */
#include "logos/logo_fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "channels/source_list.h"
#include "http/abortable_transport.h"
#include "http/byte_stream.h"
#include "http/client_setup.h"
#include "http/http_client.h"
#include "http/net_exceptions.h"

namespace qelvu {

namespace {

// Bounds the redirects the client follows before the request fails.
constexpr int kMaxRedirects = 5;

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return std::tolower(uint8_t(a)) == b; });
}

// Refuses to grow past the bound, so that an endless or oversized body ends the request.
class TBoundedSink : public TByteStream {
 public:
  // Writes straight into the caller's string. Read always returns 0, because the client only
  // writes into the sink.
  explicit TBoundedSink(std::string& bytes) : bytes_(bytes) {}
  int64_t Size() const override { return int64_t(bytes_.size()); }
  void SetSize(int64_t size) override { Check(size), bytes_.resize(size_t(size)); }
  int64_t Position() const override { return position_; }
  void SetPosition(int64_t position) override { position_ = position; }
  int64_t Read(void*, int64_t) override { return 0; }
  // Check runs before any resize, so a body that would pass the bound never grows the string: at
  // position 1048570, a 20-byte write throws and 1048576 is kept.
  void Write(const void* buffer, int64_t count) override {
    Check(position_ + count);
    if (size_t(position_ + count) > bytes_.size()) bytes_.resize(size_t(position_ + count));
    std::copy_n(static_cast<const char*>(buffer), count, bytes_.begin() + position_);
    position_ += count;
  }

 private:
  // The exception leaves GetDocument and is caught in FetchLogo as a std::exception, which makes
  // the download a failure.
  static void Check(int64_t size) {
    if (size > int64_t(kLogoMaxBytes)) throw std::runtime_error("Logo larger than 1 MiB");
  }
  std::string& bytes_;
  int64_t position_ = 0;
};

// The kind stays at its default of kFailed.
TLogoDownload Failure(std::string error) {
  TLogoDownload download;
  download.error = std::move(error);
  return download;
}

TLogoDownload ReadLocalFile(const std::string& address) {
  std::string path = address.substr(7);
  path = QByteArray::fromPercentEncoding(QByteArray::fromStdString(path)).toStdString();
  // Never waits on a FIFO or a device that a playlist names.
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return Failure("Cannot open " + path);
  TLogoDownload download;
  struct stat status {};
  // fstat runs on the opened descriptor, so the type and size checked are those of the file that
  // is then read.
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    download.error = path + " is no regular file";
  } else if (status.st_size > off_t(kLogoMaxBytes)) {
    download.error = path + " is larger than 1 MiB";
  } else {
    download.bytes.resize(size_t(status.st_size));
    size_t done = 0;
    // A read can return fewer bytes than asked, so the loop goes on until the size is reached or
    // read returns 0 or an error. The bytes are then cut to what arrived.
    while (done < download.bytes.size()) {
      const ssize_t got = ::read(file, download.bytes.data() + done, download.bytes.size() - done);
      if (got <= 0) break;
      done += size_t(got);
    }
    download.bytes.resize(done);
    download.kind = TLogoDownload::Kind::kBody;
  }
  ::close(file);
  return download;
}

// Only these schemes count as logo addresses; anything else is treated as having no logo.
bool IsLogoScheme(const std::string& address) {
  return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://") ||
         StartsWithNoCase(address, "file://");
}

}  // namespace

// The playlist's tvg-logo wins when it has a logo scheme. Otherwise the guide icon is tried, and
// when neither qualifies an empty request comes back without the channel's options.
TLogoRequest ChannelLogo(const TChannelOptions& options, std::string_view guide_icon) {
  TLogoRequest request;
  request.address = options.tags.tvg_logo;
  if (!IsLogoScheme(request.address)) request.address = std::string(guide_icon);
  if (!IsLogoScheme(request.address)) return {};
  request.user_agent = options.request.user_agent;
  request.referer = options.request.referer;
  return request;
}

std::string LogoHost(const std::string& address) {
  const size_t scheme_end = address.find("://");
  if (scheme_end == std::string::npos) return {};
  const size_t start = scheme_end + 3;
  size_t end = address.find_first_of("/?#", start);
  if (end == std::string::npos) end = address.size();
  std::string host = address.substr(start, end - start);
  const size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](char c) { return char(std::tolower(uint8_t(c))); });
  return host;
}

TLogoDownload FetchLogo(const TLogoRequest& request, const TLogoRecord* kept,
                        TAbortableTransport& transport, const std::string& default_user_agent) {
  const std::string& address = request.address;
  if (StartsWithNoCase(address, "file://")) return ReadLocalFile(address);
  if (!IsLogoScheme(address)) {
    return Failure("Not a logo address: " + address);
  }
  // The deadline is an absolute time from now, so one 10-second budget bounds the whole exchange,
  // redirects included.
  transport.SetDeadline(std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kLogoTimeoutMs));
  THttpClient client;
  TClientSetup setup;
  setup.connect_ms = kLogoTimeoutMs;
  setup.read_ms = kLogoTimeoutMs;
  setup.max_redirects = kMaxRedirects;
  setup.cookies = false;
  setup.accept = "image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5";
  setup.user_agent = request.user_agent;
  setup.default_user_agent = default_user_agent;
  setup.referer = request.referer;
  SetUpClient(client, transport, setup);
  THttpRequest& head = client.Request();
  // Validators are sent only when bytes are kept, since a 304 without kept bytes would leave
  // nothing to show.
  if (kept != nullptr && kept->has_body) {
    if (!kept->etag.empty()) head.CustomHeaders.SetHeaderValue("If-None-Match", kept->etag);
    if (!kept->last_modified.empty()) {
      head.CustomHeaders.SetHeaderValue("If-Modified-Since", kept->last_modified);
    }
  }
  TLogoDownload download;
  TBoundedSink sink(download.bytes);
  try {
    client.GetDocument(address, sink);
    download.kind = TLogoDownload::Kind::kBody;
  } catch (const EHTTPProtocolException& e) {
    // A 304 reaches this point as a protocol exception; any other status code is a failure.
    if (e.ErrorCode() != 304) return Failure(e.what());
    download.kind = TLogoDownload::Kind::kNotModified;
    download.bytes.clear();
  } catch (const std::exception& e) {
    return Failure(e.what());
  }
  // After a 304, these are the validators of the 304 answer and may be empty; the loader then
  // keeps the ones it had.
  const THeaderList& headers = client.Response().RawHeaders;
  download.etag = headers.HeaderValue("ETag");
  download.last_modified = headers.HeaderValue("Last-Modified");
  return download;
}

}  // namespace qelvu
