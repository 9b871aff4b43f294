// The channel logos kept on disk, and the rules that say when a kept logo is used as it is,
// asked for again or retried.
//
// Each logo is two files in its folder named by the SHA-1 of its address: the bytes the server
// sent (`<hash>`, absent after a failure) and a short record (`<hash>.meta`: the address, when
// it was last fetched and when it last failed, and the validators for a conditional request).
// A logo's last use is its record's modification time, so that the least recently used go first
// once the folder holds more than its bound. The index is read from the folder at the first
// call, not at construction. Any thread: one mutex guards everything.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qelvu {

// A kept logo is used without a request for this long, then asked for again.
inline constexpr int64_t kLogoFreshSeconds = int64_t{7} * 24 * 3600;
// A failed logo is not asked for again before this.
inline constexpr int64_t kLogoRetrySeconds = 3600;
// The bytes the folder may hold, records included.
inline constexpr int64_t kLogoCacheBytes = int64_t{64} << 20;

// Seconds since the epoch, the unit of every time the cache keeps.
int64_t LogoNow();

struct TLogoRecord {
  std::string address;
  // When the bytes were last fetched (or confirmed unchanged), and when an attempt last failed;
  // 0 for never.
  int64_t fetched = 0;
  int64_t failed = 0;
  std::string etag;
  std::string last_modified;
  bool has_body = false;

  friend bool operator==(const TLogoRecord&, const TLogoRecord&) = default;
};

enum class TLogoState {
  kMissing,  // nothing kept: fetch
  kFresh,    // kept bytes to use without a request
  kStale,    // kept bytes to use at once, then ask again (conditionally where the server allows)
  kFailed,   // failed a short while ago: the placeholder, no request
  kRetry,    // failed long enough ago: fetch again
};

// What a record says at `now`. Kept bytes whose re-fetch failed recently stay fresh until the
// retry is due; a record from the future (the clock went back) counts as stale.
TLogoState LogoState(const TLogoRecord& record, int64_t now);

class TLogoDiskCache {
 public:
  explicit TLogoDiskCache(std::filesystem::path folder, int64_t max_bytes = kLogoCacheBytes);
  TLogoDiskCache(const TLogoDiskCache&) = delete;
  TLogoDiskCache& operator=(const TLogoDiskCache&) = delete;

  // $XDG_CACHE_HOME/qelvu/logos (~/.cache when unset or empty).
  static std::filesystem::path DefaultFolder();
  // The file name the logo of `address` is kept under.
  static std::string KeyOf(std::string_view address);

  // The record of `address` and, when it has bytes and `bytes` is given, its bytes; marks it as
  // used now. Nothing when none is kept (or its files cannot be read).
  std::optional<TLogoRecord> Find(std::string_view address, std::string* bytes = nullptr);
  // Keeps `record`, with `bytes` as its logo when given (otherwise the kept bytes stay), then
  // drops the least recently used others while the folder is over its bound. A failure to write
  // leaves the cache as it was: a logo is only ever a convenience.
  void Put(const TLogoRecord& record, const std::string* bytes = nullptr);
  // The bytes the folder holds by the index.
  int64_t TotalBytes();

 private:
  struct TEntry {
    int64_t size = 0;
    std::filesystem::file_time_type used;
  };
  void LoadIndex();
  void Evict(const std::string& keep);
  void Remove(const std::string& key);

  std::filesystem::path folder_;
  int64_t max_bytes_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::map<std::string, TEntry> index_;
  int64_t total_ = 0;
};

}  // namespace qelvu
