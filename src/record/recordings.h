// The recordings the program makes while it runs: scheduled ones waiting for their time,
// running ones (each a TRecorder over a connection of its own, at most kMaxRunningRecordings at
// once, since providers may limit a user's connections), and done and failed ones.
//
// A recording is of a channel from a start to an end time (or until stopped). It is written as
// MPEG-TS; when a line fails before the end, the recording goes on with the channel's next line,
// the gap noted, and the parts are joined into one file at the end, then remuxed into the chosen
// container. Scheduled recordings are kept in a file (see ComposeRecordingsFile), so that they
// survive a restart.
//
// Qt-free and clock-free: the owner calls Tick with the time, from one thread (the window's). The
// remux at the end runs on a thread of its own, so Tick never waits for ffmpeg.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "channels/playlist.h"
#include "record/recorder.h"

namespace qelvu {

inline constexpr int kMaxRunningRecordings = 4;

// One line a recording can be made from.
struct TRecordingLine {
  std::string url;
  TRequestOptions options{};
  friend bool operator==(const TRecordingLine&, const TRecordingLine&) = default;
};

// What to record. Times are seconds since 1970 (UTC).
struct TRecordingPlan {
  std::string channel;
  std::string programme{};
  int64_t start = 0;
  // 0: until stopped.
  int64_t end = 0;
  // The line to record from first: the one playing, or the archive's address for a programme
  // that has passed (then `archive` is set and no other line is tried).
  std::string url{};
  bool archive = false;
  friend bool operator==(const TRecordingPlan&, const TRecordingPlan&) = default;
};

enum class TRecordingState { kScheduled, kRunning, kFinishing, kDone, kFailed };

enum class TRecordingFailure {
  kNone,
  kNoLine,        // the channel has no line to record from
  kStreamFailed,  // every line failed; `reason` holds the last failure
  kWriteFailed,   // the file could not be written (a full disk)
  kRemuxFailed,   // the stream is kept as .ts; `reason` holds ffmpeg's failure
  kMissed,        // its time passed while other recordings held every connection
};

struct TRecording {
  int id = 0;
  TRecordingPlan plan;
  TRecordingState state = TRecordingState::kScheduled;
  TRecordingFailure failure = TRecordingFailure::kNone;
  std::string reason{};
  // The file holding it; set once it started.
  std::string file{};
  TRecordProgress progress{};
  // Times the recording went on with another line after one broke off: each is a gap.
  int gaps = 0;
};

struct TRecordingsSettings {
  // Where the files go (made when missing).
  std::string folder;
  // ".ts", ".mkv" or ".mp4".
  std::string extension = ".ts";
  std::string proxy{};
};

class TRecordings {
 public:
  // The lines of a plan's channel to record from, the plan's own line first.
  using TLinesOf = std::function<std::vector<TRecordingLine>(const TRecordingPlan&)>;

  TRecordings(TRecordingsSettings settings, TLinesOf lines_of);
  // Stops the running recordings; what they wrote stays.
  ~TRecordings();
  TRecordings(const TRecordings&) = delete;
  TRecordings& operator=(const TRecordings&) = delete;

  void SetSettings(TRecordingsSettings settings) { settings_ = std::move(settings); }
  const TRecordingsSettings& Settings() const { return settings_; }

  // Adds a recording (started at the next Tick when due) and returns its id.
  int Add(TRecordingPlan plan);
  // Stops a running recording (it is done with what it has) or drops a scheduled one.
  void Stop(int id);
  // Forgets a recording that is not running; `with_file` also deletes its file.
  void Remove(int id, bool with_file);

  // Starts what is due, ends what is over, moves failed lines on to the next, and finishes what
  // ended. Returns whether anything changed.
  bool Tick(int64_t now);

  // Every recording, in the order they were added, progress as of the last Tick.
  const std::vector<TRecording>& All() const { return items_; }
  const TRecording* Find(int id) const;
  // The running ones, and the scheduled ones starting within `seconds` of `now`.
  int Busy(int64_t now, int64_t seconds) const;

  // The scheduled ones, for the file.
  std::vector<TRecordingPlan> Scheduled() const;

 private:
  struct TRun;

  void Start(TRecording& item, TRun& run, int64_t now);
  void StartPart(TRecording& item, TRun& run, int64_t now);
  void Finish(TRecording& item, TRun& run);

  TRecordingsSettings settings_;
  TLinesOf lines_of_;
  std::vector<TRecording> items_;
  std::vector<std::unique_ptr<TRun>> runs_;  // beside items_, one each
  int next_id_ = 1;
};

// The recordings file's text: a header saying its form, then one line per plan, then the lines
// of `unknown` (lines an earlier read did not understand, kept as they were).
std::string ComposeRecordingsFile(const std::vector<TRecordingPlan>& plans,
                                  const std::vector<std::string>& unknown = {});
struct TRecordingsFile {
  std::vector<TRecordingPlan> plans;
  std::vector<std::string> unknown;
};
TRecordingsFile ParseRecordingsFile(std::string_view text);
// A missing or unreadable file gives none; never throws.
TRecordingsFile LoadRecordingsFile(const std::string& path);
// Replaces the file atomically. Throws std::runtime_error naming the file and the reason.
void SaveRecordingsFile(const std::string& path, const std::vector<TRecordingPlan>& plans,
                        const std::vector<std::string>& unknown);

// $XDG_DATA_HOME/qelvu/recordings.txt.
std::string GetRecordingsFileName();
// $XDG_VIDEOS_DIR/Qelvu, or ~/Videos/Qelvu.
std::string DefaultRecordingsFolder();

}  // namespace qelvu
