// The recorder: writes one live stream to a file through the program's own HTTP client, with the
// channel's User-Agent, Referer, Origin and cookies (and a proxy), so that what is recorded is
// what the player is given.
//
// The stream is what its first answer turns out to be: an HLS playlist (a master playlist's
// variant is the one the player would settle on; a live playlist is reloaded at its target
// duration and each segment fetched once, in order, from where the player would start, its
// discontinuities kept as they are; an #EXT-X-ENDLIST ends it), or a continuous MPEG-TS or FLV
// body written as it arrives. HLS and MPEG-TS are written as MPEG-TS, FLV as FLV; when the
// file's extension names another of .ts, .flv, .mkv or .mp4, what was written (beside it, under
// its stream's own extension, "name (2).ts" when "name.ts" is there already) is remuxed into it
// at the end with ffmpeg, without re-encoding, and removed; a failed remux leaves it in place. Any
// other extension, or none, takes the stream's bytes as they are.
//
// A recording runs on a worker thread of its own over one connection of its own (an HLS
// stream's playlists and segments take turns on it), from construction until the stop time, a
// Stop, the stream's end or a failure. A stream that breaks off leaves the file of what arrived,
// which plays; a write that fails (a full disk) ends it. Progress and the outcome may be read
// on any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "channels/playlist.h"

namespace qelvu {

// The User-Agent of a recording whose channel names none: stream hosts turn away anything but a
// browser.
inline constexpr char kRecordUserAgent[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/102.0.0.0 Safari/537.36";

struct TRecordRequest {
  // The stream's http or https address.
  std::string url;
  // The channel's line options.
  TRequestOptions options{};
  std::string default_user_agent = kRecordUserAgent;
  // The proxy every request goes through, as a URL (see http/proxy_address.h); empty for none.
  std::string proxy{};
  // The file the recording ends as (see above).
  std::string path{};
  // The recording ends this many seconds after it started, or once an HLS stream gave this much
  // media, whichever comes first; 0 for no limit.
  double seconds = 0;
};

enum class TRecordEnd {
  kStopped,       // Stop was called
  kTimeUp,        // the request's seconds are over
  kStreamEnded,   // the server ended the body, or the playlist its list
  kStreamFailed,  // no answer, an error status, or the stream broke off
  kNotAStream,    // the answer is neither an HLS playlist nor MPEG-TS nor FLV
  kWriteFailed,   // the file could not be written
};

struct TRecordProgress {
  int64_t bytes = 0;
  // The media written: an HLS stream's segment durations, a continuous stream's time since its
  // first byte.
  double seconds = 0;
};

struct TRecordOutcome {
  TRecordEnd end = TRecordEnd::kStreamFailed;
  // What ended it, one line (the client's failure, the status, the file system's error); empty
  // for a stop, the time being up, or a list's end.
  std::string reason;
  // The file holding the recording: the remuxed one, else what was written; empty when nothing
  // was.
  std::string file;
  TRecordProgress progress;
  // HLS segments that went out of the playlist before they could be fetched, or failed.
  int missed_segments = 0;
  // Why the remux failed (its file then holds the stream as written); empty when none failed.
  std::string remux_failure;
};

class TRecorder {
 public:
  // Runs on the worker thread once the recording ended, remux included; it must not destroy the
  // recorder.
  using TFinished = std::function<void(const TRecordOutcome&)>;

  // Starts recording at once.
  explicit TRecorder(TRecordRequest request, TFinished finished = {});
  // Stops the recording and waits for its worker.
  ~TRecorder();
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  // Ends the recording as soon as it can; what was written stays. Any thread.
  void Stop();
  TRecordProgress Progress() const;
  bool Finished() const;
  // Waits for the end and returns the outcome.
  TRecordOutcome Wait();

 private:
  struct TRun;

  std::shared_ptr<TRun> run_;
  std::thread worker_;
};

// Remuxes `from` into `to` (its container chosen by its extension) with ffmpeg, copying the
// video and sound streams as they are. Returns why it failed, or empty on success, when `to`
// is complete.
std::string Remux(const std::string& from, const std::string& to);

}  // namespace qelvu
