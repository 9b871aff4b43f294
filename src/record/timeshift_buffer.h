// The time-shift buffer: while a live HLS channel plays, its segments are kept on disk so that the
// viewer can pause and go back.
//
// A worker reloads the live media playlist (a master playlist's variant is the one the player
// would settle on) and fetches each new segment once, with the line's request options, into a
// folder of its own under the buffers' root, keeping an index of them. The oldest segments go
// first when the buffer holds more than its time or its bytes, or when the disk has less free
// space than it must keep. A run's folder goes with the buffer; one left by a run that died is
// found by its lock and removed by CleanStaleTimeshiftFolders.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "channels/playlist.h"

namespace qelvu {

inline constexpr double kTimeshiftDefaultSeconds = 30 * 60;
inline constexpr double kTimeshiftMaxSeconds = 2 * 60 * 60;

struct TTimeshiftBounds {
  // Clamped to kTimeshiftMaxSeconds.
  double seconds = kTimeshiftDefaultSeconds;
  int64_t bytes = int64_t{2} << 30;
  // The free space the buffer never takes.
  int64_t keep_free = int64_t{1} << 30;
};

struct TTimeshiftSegment {
  // The buffer's own numbers, one after another whatever the server's do.
  int64_t sequence = 0;
  // The server's media sequence number.
  int64_t source_sequence = 0;
  double duration = 0;
  // Its timestamps need not follow the previous segment's: the server said so, or segments
  // between them were missed.
  bool discontinuity = false;
  // The file's name in the run's folder.
  std::string file;
  int64_t bytes = 0;
};

// The segments a buffer holds, oldest first. Pure; one thread at a time.
class TTimeshiftIndex {
 public:
  // Appends `segment` (its sequence is given here; a gap in the server's numbers is a
  // discontinuity).
  const TTimeshiftSegment& Add(TTimeshiftSegment segment);
  // Drops the oldest segments while the buffer is over `bounds` with `free_bytes` free on its
  // disk; returns those dropped, whose files the caller removes.
  std::vector<TTimeshiftSegment> Trim(const TTimeshiftBounds& bounds, int64_t free_bytes);

  const std::deque<TTimeshiftSegment>& Segments() const { return segments_; }
  double Seconds() const { return seconds_; }
  int64_t Bytes() const { return bytes_; }
  // A media playlist of every segment held, each named `prefix` + its sequence + ".ts" + `suffix`,
  // its discontinuities kept; an event playlist while nothing was dropped. Open-ended: the buffer
  // grows.
  std::string MediaPlaylist(const std::string& prefix, const std::string& suffix = {}) const;
  // The segment of buffer sequence `sequence`, or null when it is not held.
  const TTimeshiftSegment* Find(int64_t sequence) const;

 private:
  std::deque<TTimeshiftSegment> segments_;
  double seconds_ = 0;
  int64_t bytes_ = 0;
  int64_t next_sequence_ = 0;
  std::optional<int64_t> last_source_;
  // Discontinuities among the segments dropped.
  int64_t dropped_discontinuities_ = 0;
  bool dropped_ = false;
};

struct TTimeshiftRequest {
  // The live stream's http or https address.
  std::string url;
  TRequestOptions options{};
  // Sent when the line names no User-Agent.
  std::string default_user_agent{};
  // As a URL (see http/proxy_address.h); empty for none.
  std::string proxy{};
  // The folder that holds every run's folder.
  std::filesystem::path root{};
  TTimeshiftBounds bounds{};
};

class TTimeshiftBuffer {
 public:
  // Starts buffering at once in a new folder under the request's root.
  explicit TTimeshiftBuffer(TTimeshiftRequest request);
  // Stops the worker and removes the run's folder.
  ~TTimeshiftBuffer();
  TTimeshiftBuffer(const TTimeshiftBuffer&) = delete;
  TTimeshiftBuffer& operator=(const TTimeshiftBuffer&) = delete;

  const std::filesystem::path& Folder() const;
  // A copy of the index as it is now. Any thread.
  TTimeshiftIndex Index() const;
  // The file of buffer sequence `sequence`, or empty when it is gone or never was. Any thread.
  std::filesystem::path SegmentFile(int64_t sequence) const;
  // Why the worker stopped (the stream failed or is no HLS), or empty while it runs or after it
  // stopped at a list's end. Any thread.
  std::string Failure() const;
  bool Running() const;

 private:
  struct TRun;
  std::shared_ptr<TRun> run_;
  std::thread worker_;
};

// $XDG_CACHE_HOME/qelvu/timeshift (~/.cache when unset or empty).
std::filesystem::path DefaultTimeshiftRoot();

// Removes the run folders under `root` that no living buffer holds (a run that died left them);
// returns how many.
int CleanStaleTimeshiftFolders(const std::filesystem::path& root);

}  // namespace qelvu
