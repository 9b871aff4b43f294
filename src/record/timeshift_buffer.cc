/*
 * Keeps a rolling on-disk buffer of a live HLS stream for timeshift. A TTimeshiftBuffer makes its
 * own run folder under the root, locks it and starts a worker thread that follows the media
 * playlist, downloads each new segment into a numbered file and records it in a TTimeshiftIndex.
 * The index trims the oldest segments by time, size and free disk space and builds a renumbered
 * media playlist. The index and the failure and running state sit in a shared TRun behind one
 * mutex, which the worker writes and the getters copy out. CleanStaleTimeshiftFolders removes run
 * folders whose lock no living buffer holds.
 */
#include "record/timeshift_buffer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "common/user_dirs.h"
#include "http/abortable_transport.h"
#include "http/byte_stream.h"
#include "http/client_setup.h"
#include "http/http_client.h"
#include "http/net_exceptions.h"
#include "http/proxy_address.h"
#include "http/uri.h"
#include "record/hls_playlist.h"
#include "record/live_fetch.h"

namespace qelvu {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

using live_fetch::kPlaylistAttempts;
using live_fetch::kRetryPause;
using live_fetch::kSegmentAttempts;

constexpr char kRunPrefix[] = "run-";
constexpr char kLockName[] = "lock";

int64_t FreeBytes(const fs::path& folder) {
  std::error_code error;
  const fs::space_info space = fs::space(folder, error);
  // Unknown free space is no reason to drop what is kept.
  if (error) return INT64_MAX;
  // Caps the unsigned available space at INT64_MAX so that it fits.
  return static_cast<int64_t>(std::min<uintmax_t>(space.available, INT64_MAX));
}

// Holds `folder`'s lock file for as long as it is open: a folder whose lock can be taken has no
// living buffer.
int TakeLock(const fs::path& folder) {
  const int fd = ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // LOCK_NB makes a lock that is already held fail at once instead of waiting; the descriptor is
  // then closed, so only a successful call leaves one open.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Each segment gets the next sequence number of the index's own, apart from the source's numbers.
// A source number that does not follow the previous one marks a discontinuity: with 6 followed by
// 8, segment 8 is marked. Otherwise the source's own flag is kept, and it is cleared for the very
// first segment.
const TTimeshiftSegment& TTimeshiftIndex::Add(TTimeshiftSegment segment) {
  segment.sequence = next_sequence_++;
  if (last_source_ && segment.source_sequence != *last_source_ + 1) segment.discontinuity = true;
  // The first segment follows nothing.
  if (!last_source_) segment.discontinuity = false;
  last_source_ = segment.source_sequence;
  seconds_ += segment.duration;
  bytes_ += segment.bytes;
  segments_.push_back(std::move(segment));
  return segments_.back();
}

// Drops the oldest segment while the kept time exceeds bounds.seconds (clamped to 0 to
// kTimeshiftMaxSeconds), the kept bytes exceed bounds.bytes, or free space is below keep_free.
// Each drop counts its bytes as freed without asking the disk again, and the caller deletes the
// files of the returned segments.
std::vector<TTimeshiftSegment> TTimeshiftIndex::Trim(const TTimeshiftBounds& bounds,
                                                     int64_t free_bytes) {
  const double seconds = std::clamp(bounds.seconds, 0.0, kTimeshiftMaxSeconds);
  std::vector<TTimeshiftSegment> dropped;
  // A rounding error in the sum of durations drops no segment.
  while (!segments_.empty() &&
         (seconds_ > seconds + 1e-6 || bytes_ > bounds.bytes || free_bytes < bounds.keep_free)) {
    TTimeshiftSegment& oldest = segments_.front();
    seconds_ -= oldest.duration;
    bytes_ -= oldest.bytes;
    free_bytes += oldest.bytes;
    // The count of dropped discontinuities becomes the playlist's discontinuity sequence, which
    // keeps it consistent for players after trimming.
    if (oldest.discontinuity) ++dropped_discontinuities_;
    dropped_ = true;
    dropped.push_back(std::move(oldest));
    segments_.pop_front();
  }
  // Once nothing is kept, this clears whatever rounding remains in the sum of durations.
  if (segments_.empty()) seconds_ = 0;
  return dropped;
}

std::string TTimeshiftIndex::MediaPlaylist(const std::string& prefix,
                                           const std::string& suffix) const {
  // The target duration is the longest segment rounded up, and at least 1.
  double longest = 1;
  for (const TTimeshiftSegment& segment : segments_) longest = std::max(longest, segment.duration);
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                     std::to_string(static_cast<int64_t>(std::ceil(longest))) + "\n";
  // The EVENT type is stated only until the first drop, because after that the playlist no longer
  // only grows.
  if (!dropped_) text += "#EXT-X-PLAYLIST-TYPE:EVENT\n";
  text += "#EXT-X-MEDIA-SEQUENCE:" +
          std::to_string(segments_.empty() ? next_sequence_ : segments_.front().sequence) + "\n";
  text += "#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(dropped_discontinuities_) + "\n";
  for (const TTimeshiftSegment& segment : segments_) {
    if (segment.discontinuity) text += "#EXT-X-DISCONTINUITY\n";
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.6f", segment.duration);
    // Each segment's URI is prefix, own sequence number, ".ts" and suffix: prefix "s/", sequence
    // 12 and suffix "?k" give "s/12.ts?k".
    text += std::string("#EXTINF:") + duration + ",\n" + prefix + std::to_string(segment.sequence) +
            ".ts" + suffix + "\n";
  }
  return text;
}

const TTimeshiftSegment* TTimeshiftIndex::Find(int64_t sequence) const {
  if (segments_.empty()) return nullptr;
  // Own sequence numbers are consecutive from the front, so a lookup is plain indexing: with the
  // front at 40, sequence 43 is the fourth segment.
  const int64_t at = sequence - segments_.front().sequence;
  if (at < 0 || at >= static_cast<int64_t>(segments_.size())) return nullptr;
  return &segments_[static_cast<size_t>(at)];
}

// Shared between the buffer and its worker through shared_ptr; the mutex guards stopped, running,
// failure and index.
struct TTimeshiftBuffer::TRun {
  TTimeshiftRequest request;
  fs::path folder;
  int lock_fd = -1;
  TAbortableTransport transport;

  mutable std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  bool running = true;
  std::string failure;
  TTimeshiftIndex index;

  bool Stopped() const {
    const std::lock_guard lock(mutex);
    return stopped;
  }
  // Sleeps until `until`; false when stopped meanwhile.
  bool Sleep(Clock::time_point until) {
    std::unique_lock lock(mutex);
    // Waits on `changed`, so the destructor's notify_all wakes it at once.
    return !changed.wait_until(lock, until, [this] { return stopped; });
  }
  // Adds the segment and trims under the lock, but deletes the dropped files after releasing it,
  // so readers do not wait on disk work.
  void Keep(const THlsSegment& source, const std::string& file, int64_t bytes) {
    std::vector<TTimeshiftSegment> dropped;
    {
      const std::lock_guard lock(mutex);
      index.Add({.source_sequence = source.sequence,
                 .duration = source.duration,
                 .discontinuity = source.discontinuity,
                 .file = file,
                 .bytes = bytes});
      dropped = index.Trim(request.bounds, FreeBytes(folder));
    }
    for (const TTimeshiftSegment& segment : dropped) {
      std::error_code ignored;
      fs::remove(folder / segment.file, ignored);
    }
  }
  void Run();
};

void TTimeshiftBuffer::TRun::Run() {
  THttpClient client;
  SetUpLiveClient(client, transport, request.url, request.options, request.default_user_agent,
                  request.proxy);
  std::string url;
  const auto fetch = [&](const std::string& address) {
    return FetchMediaPlaylist(client, address, url);
  };
  // A master playlist is resolved to one variant first. `url` is passed to the fetches, and the
  // refresh loop later fetches from it.
  THlsPlaylist playlist = FetchHlsPlaylist(client, request.url, url);
  if (!playlist.variants.empty()) playlist = fetch(PickVariant(playlist.variants)->url);
  // The source sequence of the latest segment handled; NextSegment uses it to find the new ones.
  std::optional<int64_t> last;
  int file_number = 0;
  for (;;) {
    if (!playlist.unsupported.empty())
      throw ENotAStream("an HLS stream of " + playlist.unsupported);
    const std::vector<THlsSegment>& segments = playlist.segments;
    size_t next = NextSegment(playlist, last);
    const bool grown = next < segments.size();
    for (; next < segments.size(); ++next) {
      const THlsSegment& segment = segments[next];
      // File numbers count every segment attempted, apart from the index's own sequence, so a
      // segment that failed leaves its number unused.
      const std::string file = std::to_string(file_number++) + ".ts";
      bool fetched = false;
      for (int attempt = 0; attempt < kSegmentAttempts && !fetched; ++attempt) {
        // Returns once stopped; a retry waits kRetryPause but ends early on a stop.
        if (Stopped() || (attempt > 0 && !Sleep(Clock::now() + kRetryPause))) return;
        try {
          TOutputFile out;
          out.Open((folder / file).string(), false, 0600);
          TAppendSink sink([&out](const char* bytes, size_t count) { out.Write(bytes, count); });
          client.GetDocument(segment.url, sink);
          out.Close();
          Keep(segment, file, sink.Size());
          fetched = true;
        } catch (const EWriteFailed&) {
          // A write failure ends the whole run, and the worker stores it as the buffer's failure.
          throw;
        } catch (const std::exception& e) {
          std::error_code ignored;
          fs::remove(folder / file, ignored);
          if (Stopped()) return;
          const auto* status = dynamic_cast<const EHTTPProtocolException*>(&e);
          // An HTTP 4xx status gives up on this segment at once; other errors are retried up to
          // kSegmentAttempts times.
          if (status != nullptr && status->ErrorCode() / 100 == 4) break;
        }
      }
      // A segment missed leaves a gap the index marks as a discontinuity.
      last = segment.sequence;
    }
    if (playlist.ended) return;
    const auto target = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(playlist.target_duration, 0.5)));
    // After new segments it waits one target duration (at least half a second), otherwise half of
    // it: with a 6-second target, it waits 6 s after growth and 3 s when nothing was new.
    if (!Sleep(Clock::now() + (grown ? target : target / 2))) return;
    // Refresh errors are retried with twice the retry pause; ENotAStream, or failing
    // kPlaylistAttempts times, ends the run.
    for (int attempt = 0;; ++attempt) {
      try {
        playlist = fetch(url);
        break;
      } catch (const ENotAStream&) {
        throw;
      } catch (const std::exception&) {
        if (Stopped()) return;
        if (attempt + 1 >= kPlaylistAttempts) throw;
        if (!Sleep(Clock::now() + 2 * kRetryPause)) return;
      }
    }
  }
}

// Tries the folders run-PID-0, run-PID-1 and so on until one is newly made. An error, or more than
// 10000 tries, leaves the buffer not running, with a failure and no worker.
TTimeshiftBuffer::TTimeshiftBuffer(TTimeshiftRequest request) : run_(std::make_shared<TRun>()) {
  run_->request = std::move(request);
  std::error_code error;
  fs::create_directories(run_->request.root, error);
  for (int n = 0;; ++n) {
    const fs::path folder =
        run_->request.root / (kRunPrefix + std::to_string(::getpid()) + "-" + std::to_string(n));
    if (fs::create_directory(folder, error)) {
      run_->folder = folder;
      break;
    }
    if (error || n > 10000) {
      run_->failure = run_->request.root.string() + ": cannot make a folder";
      run_->running = false;
      return;
    }
  }
  run_->lock_fd = TakeLock(run_->folder);
  // The worker holds its own shared_ptr copy. A failure is stored only when not stopped, so the
  // exception caused by aborting the transport is not reported; notify_all then wakes any waiters.
  worker_ = std::thread([run = run_] {
    std::string failure;
    try {
      run->Run();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    {
      const std::lock_guard lock(run->mutex);
      if (!run->stopped) run->failure = failure;
      run->running = false;
    }
    run->changed.notify_all();
  });
}

// Sets stopped and wakes any sleep before aborting the transport, so the worker leaves either a
// wait or a download. It is joined before the folder is removed, and the lock is closed last, so a
// cleaner cannot take the folder while files are still being written.
TTimeshiftBuffer::~TTimeshiftBuffer() {
  {
    const std::lock_guard lock(run_->mutex);
    run_->stopped = true;
  }
  run_->changed.notify_all();
  run_->transport.Abort();
  if (worker_.joinable()) worker_.join();
  if (!run_->folder.empty()) {
    std::error_code ignored;
    fs::remove_all(run_->folder, ignored);
  }
  if (run_->lock_fd >= 0) ::close(run_->lock_fd);
}

const fs::path& TTimeshiftBuffer::Folder() const { return run_->folder; }

// Returns a copy taken under the lock, so the caller can read it while the worker goes on.
TTimeshiftIndex TTimeshiftBuffer::Index() const {
  const std::lock_guard lock(run_->mutex);
  return run_->index;
}

fs::path TTimeshiftBuffer::SegmentFile(int64_t sequence) const {
  const std::lock_guard lock(run_->mutex);
  const TTimeshiftSegment* segment = run_->index.Find(sequence);
  return segment != nullptr ? run_->folder / segment->file : fs::path();
}

std::string TTimeshiftBuffer::Failure() const {
  const std::lock_guard lock(run_->mutex);
  return run_->failure;
}

bool TTimeshiftBuffer::Running() const {
  const std::lock_guard lock(run_->mutex);
  return run_->running;
}

fs::path DefaultTimeshiftRoot() { return QelvuFile(QelvuCacheDir(), "timeshift"); }

// Removes a run folder when its lock can be taken or when it has no lock file, and skips folders
// whose lock a living buffer holds. The lock is held during the removal and closed after it. An
// error while iterating ends the scan without notice.
int CleanStaleTimeshiftFolders(const fs::path& root) {
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const fs::path folder = it->path();
    if (!folder.filename().string().starts_with(kRunPrefix) || !it->is_directory(error)) continue;
    const int lock = TakeLock(folder);
    if (lock < 0 && fs::exists(folder / kLockName)) continue;
    std::error_code ignored;
    if (fs::remove_all(folder, ignored) > 0) ++removed;
    if (lock >= 0) ::close(lock);
  }
  return removed;
}

}  // namespace qelvu
