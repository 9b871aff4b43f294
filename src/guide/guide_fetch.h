// Brings a programme guide's bytes to a local file: an http or https guide is downloaded with
// the program's own HTTP client (its TLS rules and time limits), following redirects and
// conditional on the copy stored before (If-None-Match, If-Modified-Since); a local guide (a
// path or a file: URL) is read where it is, "changed" when its modification time is, and only
// when it is a regular file. A guide a playlist read over http or https names is only ever
// downloaded, never read from this machine's files. Downloads keep no cookies and send no
// credentials: a guide's server never sees what another server set or was given.
//
// A download goes to a temporary file beside its target and replaces the target only when
// it came whole, so a failing download leaves the previous copy. Everything but Abort runs on
// one thread; Abort on any.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "guide/guide_store.h"

namespace qelvu {

class TAbortableTransport;
class THttpClient;

// Who named a guide, which bounds where it may be read from: a playlist read over http or https
// (Web) may name only http and https guides; a local playlist or the user (Local) files too.
enum class TGuideOrigin { Local, Web };

class TGuideFetcher {
 public:
  static constexpr int kConnectTimeout = 10000;
  static constexpr int kReadTimeout = 30000;
  // A guide is big, but not endless: one download may take this long and this much.
  static constexpr int kDocumentTimeout = 20 * 60 * 1000;
  static constexpr int64_t kMaxGuideSize = int64_t{2} << 30;

  TGuideFetcher();
  ~TGuideFetcher();
  TGuideFetcher(const TGuideFetcher&) = delete;
  TGuideFetcher& operator=(const TGuideFetcher&) = delete;

  struct TResult {
    // False: the stored copy is still current, nothing to import.
    bool changed = false;
    // Where the guide's bytes now are: `download_file` for a download, the file itself for a
    // local guide.
    std::string file;
    // The state to store once the import succeeded (`checked` set to `now`).
    TGuideState state;
  };

  // Fetches `url` (known before as `previous`, empty `url` when never), downloads going to
  // `download_file`. Throws (ENetException, EGuideFailed) when the guide cannot be had, or may
  // not be read as `origin` names it.
  TResult Fetch(const std::string& url, const TGuideState& previous,
                const std::string& download_file, int64_t now,
                TGuideOrigin origin = TGuideOrigin::Local);

  // Makes the running download and every later one fail promptly.
  void Abort();
  // The User-Agent later downloads carry; empty for the fetcher's own.
  void SetUserAgent(const std::string& user_agent);

  // Told as a download's bytes arrive: how many so far, of how many the server announced (-1
  // when it did not). Runs on Fetch's thread.
  std::function<void(int64_t received, int64_t total)> OnReceived;

 private:
  std::unique_ptr<TAbortableTransport> transport_;
  std::unique_ptr<THttpClient> client_;
  std::string own_user_agent_;
};

// The local path a guide address names: the path of a file: URL (percent-decoded), the text
// itself when it has no scheme; empty for any other address.
std::string LocalGuidePath(const std::string& url);

}  // namespace qelvu
