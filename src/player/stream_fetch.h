// The stream requests of the player page: what one asks for, how it is written as a URL of the
// player's scheme, and the fetcher that answers it through the program's HTTP client.
//
// A request's answer reaches the page in one of three forms: the body (streamed to the engine
// as it arrives, with the server's content type), a redirect to the stream request of the new
// location, or a failure: a body of kFailureType whose first line is the HTTP status (0 for a
// failure before any answer), whose second is what went wrong (one of the kFailed... words) and
// whose rest is the client's own message, since the engine's job cannot carry a status of its
// own. Only http and https addresses are ever fetched, the first and every redirect's alike: a
// stream request is a way into the user's own machine and network for whoever names its target. A
// body whose size the answer tells is a random-access device, so that the engine asks for byte
// ranges (an MP4 file whose index is at its end needs them): each range is a request of its own,
// sent on with the engine's Range header.
#pragma once

#include <QThreadPool>
#include <QUrl>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/cookies.h"

class QUrlQuery;
class QWebEngineUrlRequestJob;

namespace qelvu {

inline constexpr char kPlayerHost[] = "player";
inline constexpr char kStreamPath[] = "/stream";
inline constexpr char kFailureType[] = "application/x-qelvu-failure";

// What went wrong, the second line of a failure body; the page words each for the user.
inline constexpr char kFailedStatus[] = "status";        // an answer other than 2xx
inline constexpr char kFailedRefused[] = "refused";      // nothing listens there
inline constexpr char kFailedTimeout[] = "timeout";      // connect or read took too long
inline constexpr char kFailedHost[] = "host";            // the name does not resolve
inline constexpr char kFailedAddress[] = "address";      // not an http or https address
inline constexpr char kFailedRedirects[] = "redirects";  // a chain of redirects too long
inline constexpr char kFailedNetwork[] = "network";      // any other failure of the client

// One stream request: the stream's absolute URL, the channel's request options, the byte range
// the engine asked for, how many redirects led here, and the run's player token it carries.
struct TStreamTarget {
  std::string url;
  std::string user_agent;
  std::string referer;
  std::string range;
  int hops = 0;
  std::string token;
  // Asks an internet radio server for its titles in the stream (Icy-MetaData: 1); its answer's
  // metadata interval comes back with the body.
  bool icy = false;
  std::string origin{};
  // The channel's Cookie pairs, for the host of its address: a redirect to another host drops
  // them.
  std::string cookie{};
};

// The player's URL of `path` with the query items whose values are not empty, each value
// (UTF-8 text of any kind, a URL among them) percent-encoded whole.
QUrl PlayerUrl(const char* path,
               std::initializer_list<std::pair<const char*, const std::string&>> items);

// The player's URL for `target` (without its range, which travels as a request header).
QUrl StreamUrl(const TStreamTarget& target);
// The target a stream URL names; nullopt for any other URL. Its address may be anything: what
// is fetched is decided by IsStreamAddress.
std::optional<TStreamTarget> ParseStreamUrl(const QUrl& url);

// The target a stream request's query items name (url, ua, referer, origin, cookie, hops, token,
// icy); nullopt when
// it names no address or holds a text a URL cannot carry back unchanged.
std::optional<TStreamTarget> ParseStreamQuery(const QUrlQuery& query);

// Whether `given` is `secret`, compared in a time that does not tell how much of it matched.
bool SameSecret(std::string_view given, std::string_view secret);

// Whether the handler fetches `url`: an absolute http or https address with a host, read as the
// HTTP client reads it (scheme letters in any case).
bool IsStreamAddress(std::string_view url);
// The request a redirect from `from` to `location` (resolved against its address) leads to,
// without a range and one hop further, without the cookie when it leads to another host; nullopt
// when the new address is not a stream address.
std::optional<TStreamTarget> RedirectTarget(const TStreamTarget& from, std::string_view location);

struct TStreamPipe;

// Runs stream requests on worker threads, one thread each for as long as its body flows, with
// one cookie store for all. Start runs on the thread of the engine's jobs; destroying the
// fetcher aborts the fetches still running and waits for their threads.
class TStreamFetcher {
 public:
  // A chain of redirects ends in a failure after this many.
  static constexpr int kMaxRedirects = 10;
  static constexpr int kConnectTimeout = 10000;
  static constexpr int kReadTimeout = 20000;
  // The bytes read ahead of the engine: a fast server waits once so much is unread.
  static constexpr int64_t kReadAhead = int64_t{4} << 20;

  TStreamFetcher();
  ~TStreamFetcher();
  TStreamFetcher(const TStreamFetcher&) = delete;
  TStreamFetcher& operator=(const TStreamFetcher&) = delete;

  // Answers `job` with `target`; `default_user_agent` goes out when the channel names none.
  void Start(QWebEngineUrlRequestJob* job, TStreamTarget target,
             const std::string& default_user_agent);

  // The store whose cookies every stream request of the player shares.
  TCookieManager& Cookies() { return cookies_; }

 private:
  void Run(const std::shared_ptr<TStreamPipe>& pipe, const TStreamTarget& target,
           const std::string& user_agent);

  TCookieManager cookies_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<TStreamPipe>> running_;
  QThreadPool pool_;
};

}  // namespace qelvu
