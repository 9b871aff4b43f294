/*
 * Records one live stream on a worker thread that the TRecorder constructor starts. TRun is the
 * state shared by the owner and the worker: a mutex and condition variable for the stop flag and
 * the final outcome, and atomics for progress. Record sniffs the first answer with TFirstBody and
 * then either writes a continuous TS or FLV body as it arrives or hands an HLS playlist to
 * RecordHls, which reloads the playlist and fetches its segments in turn. Every end goes through
 * Ended; the worker then closes the file, remuxes it with Remux when needed, publishes the outcome
 * and calls the finished callback. Stop sets the flag, wakes any Sleep and aborts the transport.
 */
#include "record/recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "channels/channel_sources.h"
#include "http/abortable_transport.h"
#include "http/byte_stream.h"
#include "http/client_setup.h"
#include "http/http_client.h"
#include "http/net_exceptions.h"
#include "http/proxy_address.h"
#include "http/text_util.h"
#include "http/uri.h"
#include "record/hls_playlist.h"
#include "record/live_fetch.h"

// posix_spawnp is handed this so that ffmpeg inherits the process environment, including the PATH
// it is looked up on.
extern char** environ;

namespace qelvu {

namespace {

using Clock = std::chrono::steady_clock;

using live_fetch::kMaxPlaylist;
using live_fetch::kPlaylistAttempts;
using live_fetch::kRetryPause;
using live_fetch::kSegmentAttempts;

// Enough of a body to tell what it is: two transport stream packets' sync bytes.
constexpr size_t kSniffSize = 189;
// With kTsPacket at 188, the 189 sniffed bytes show the sync byte at index 0 and at index 188.
constexpr uint8_t kTsSync = 0x47;
constexpr size_t kTsPacket = 188;
// A live playlist that names no new segment for this long (or three target durations, if
// longer) has stopped.
constexpr auto kStalePlaylist = std::chrono::seconds(30);

// IsTimeUp matches this text to tell the recording's deadline apart from any other read timeout.
constexpr char kTimeUpMessage[] = "The recording's time is up.";

// Whether `failure` is the transport's deadline, the recording's end, passing (which it notices
// within a millisecond of the clock's).
bool IsTimeUp(const std::exception& failure) {
  // Both tests are needed: an EReadTimeout with any other text is an ordinary stall, not the end
  // of the recording.
  return dynamic_cast<const EReadTimeout*>(&failure) != nullptr &&
         std::string_view(failure.what()) == kTimeUpMessage;
}

// Turns control characters, newlines included, into spaces so that an outcome's reason stays one
// line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
  }
  return text;
}

std::string Describe(const std::exception& failure) {
  if (const auto* status = dynamic_cast<const EHTTPProtocolException*>(&failure)) {
    // "HTTP/1.1 404 Not Found" reads "HTTP 404 Not Found".
    const std::string line = status->what();
    // Status text with no space gives just the code, for example "HTTP 503".
    const size_t blank = line.find(' ');
    return OneLine(blank == std::string::npos ? "HTTP " + std::to_string(status->ErrorCode())
                                              : "HTTP " + line.substr(blank + 1));
  }
  return OneLine(DescribeFailure(failure));
}

// For example, "Show.MP4" gives ".mp4"; a path with no extension gives an empty string, which
// OpenFile treats as not convertible.
std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

enum class TKind { kUndecided, kPlaylist, kTs, kFlv };

}  // namespace

// Kept alive by a shared_ptr held by both the recorder and the worker lambda. `mutex` guards
// `stopped`, `done` and `outcome`. `bytes` and `media_ms` are atomics so that Progress can read
// them from any thread.
struct TRecorder::TRun {
  TRecordRequest request;
  TFinished finished;
  // Its deadline is the recording's end; its failure says so in these words.
  TAbortableTransport transport{kTimeUpMessage};

  mutable std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  bool done = false;
  TRecordOutcome outcome;

  std::atomic<int64_t> bytes{0};
  std::atomic<int64_t> media_ms{0};

  Clock::time_point started = Clock::now();
  // Stays at max when there is no time limit, so Sleep then waits only until its own `until`.
  Clock::time_point deadline = Clock::time_point::max();
  TOutputFile file;
  // The file the stream is written to: the one asked for, or the one it is remuxed from.
  std::string stream_path;

  bool Stopped() const {
    const std::lock_guard lock(mutex);
    return stopped;
  }
  // Either limit ends the recording. With `seconds` at 60, that is 60 s of wall clock or 60000 ms
  // of media, whichever comes first.
  bool TimeUp() const {
    const double seconds = request.seconds;
    return Clock::now() >= deadline ||
           (seconds > 0 && static_cast<double>(media_ms.load()) >= seconds * 1000);
  }
  // Sleeps until `until` (or the deadline, if sooner); false when stopped meanwhile.
  bool Sleep(Clock::time_point until) {
    std::unique_lock lock(mutex);
    // wait_until returns the predicate's value, so true means stopped. Reaching `until` or the
    // deadline returns true here, which is why callers test TimeUp separately.
    return !changed.wait_until(lock, std::min(until, deadline), [this] { return stopped; });
  }

  // Where the stream goes, by its own container `extension` (".ts", ".flv").
  void OpenFile(const char* extension) {
    const std::string& path = request.path;
    const std::string asked = LowerExtension(path);
    const bool convertible =
        asked == ".ts" || asked == ".flv" || asked == ".mkv" || asked == ".mp4";
    // "x.mkv" with a TS stream is written beside it; "x.ts" with TS, or "x.mpg" with anything,
    // takes the stream's bytes directly.
    if (!convertible || asked == extension) {
      stream_path = path;
      file.Open(stream_path);
      return;
    }
    // Beside the file asked for, under a name no other file has: an earlier recording of the
    // same name stays.
    std::filesystem::path beside = path;
    // The first try has no suffix, giving "name.ts"; later tries give "name (2).ts", "name
    // (3).ts", and so on.
    for (int copy = 1;; ++copy) {
      std::filesystem::path name = beside.stem();
      if (copy > 1) name += " (" + std::to_string(copy) + ")";
      stream_path = (beside.parent_path() / name).string() + extension;
      // With `fresh` set, Open refuses a file that is already there, so the loop moves on to the
      // next name.
      if (file.Open(stream_path, true)) return;
    }
  }
  void Write(const char* bytes_in, size_t count) {
    file.Write(bytes_in, count);
    // The count grows only after Write returns, so a write that throws leaves `bytes` unchanged.
    bytes += static_cast<int64_t>(count);
  }

  TRecordOutcome Record();
  TRecordOutcome RecordHls(THttpClient& client, std::string url, THlsPlaylist playlist);
  // A stop outranks every other end. A stream failure after the limit is reported as time up, but
  // only if something was written, so a failure before any data stays a failure.
  TRecordOutcome Ended(TRecordEnd end, std::string reason = {}) {
    TRecordOutcome outcome;
    // A stop or the time being up cuts whatever was under way.
    if (Stopped()) {
      end = TRecordEnd::kStopped;
      reason.clear();
    } else if (end == TRecordEnd::kStreamFailed && TimeUp() && bytes > 0) {
      end = TRecordEnd::kTimeUp;
      reason.clear();
    }
    outcome.end = end;
    outcome.reason = std::move(reason);
    return outcome;
  }
};

namespace {

// The first answer's body: held until it shows what it is, then a playlist's text kept, a
// continuous stream's bytes written as they come.
class TFirstBody {
 public:
  TFirstBody(std::function<void(const char*, size_t)> write, std::function<void(TKind)> decided)
      : write_(std::move(write)), decided_(std::move(decided)) {}

  // Once the body is known to be TS or FLV, bytes go straight to the file. A playlist is held, but
  // only up to kMaxPlaylist.
  void Take(const char* bytes, size_t count) {
    if (kind_ == TKind::kTs || kind_ == TKind::kFlv) return write_(bytes, count);
    held_.append(bytes, count);
    if (kind_ == TKind::kPlaylist) {
      if (held_.size() > kMaxPlaylist) throw ENotAStream("the answer is too large");
      return;
    }
    Decide(false);
  }
  // The body ended: what it held decides.
  void Finish() {
    // A body that ended while still undecided is judged as it stands, so a short but complete body
    // can still be accepted.
    if (kind_ == TKind::kUndecided) Decide(true);
  }
  TKind Kind() const { return kind_; }
  const std::string& Text() const { return held_; }

 private:
  void Decide(bool whole) {
    std::string_view text = held_;
    // Prefix and whitespace are skipped only for the playlist test; the FLV and TS tests look at
    // the raw bytes.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
      text.remove_prefix(1);
    }
    if (StartsAsM3u(text)) {
      kind_ = TKind::kPlaylist;
    } else if (held_.starts_with("FLV\x01")) {
      kind_ = TKind::kFlv;
    } else if (!held_.empty() && static_cast<uint8_t>(held_[0]) == kTsSync &&
               (held_.size() <= kTsPacket || static_cast<uint8_t>(held_[kTsPacket]) == kTsSync)) {
      // A short body cannot show a second packet; a long one must.
      if (held_.size() < kSniffSize && !whole) return;
      kind_ = TKind::kTs;
    } else if (held_.size() < kSniffSize && !whole &&
               std::string_view("#EXTM3U").starts_with(text.substr(0, 7))) {
      return;
    } else if (held_.size() < 4 && !whole && std::string_view("FLV\x01").starts_with(held_)) {
      return;
    } else {
      throw ENotAStream("neither an HLS playlist nor an MPEG-TS or FLV stream");
    }
    // This callback runs before the held bytes are written, so OpenFile has opened the file before
    // the first Write.
    decided_(kind_);
    if (kind_ == TKind::kTs || kind_ == TKind::kFlv) {
      // `held_` is emptied before the write, so a write that throws EWriteFailed leaves nothing
      // held.
      std::string held = std::move(held_);
      held_.clear();
      write_(held.data(), held.size());
    }
  }

  std::function<void(const char*, size_t)> write_;
  std::function<void(TKind)> decided_;
  TKind kind_ = TKind::kUndecided;
  std::string held_;
};

bool IsHttpAddress(const std::string& url) {
  const std::string scheme = TUri(url).Scheme;
  return (SameText(scheme, "http") || SameText(scheme, "https")) && !TUri(url).Host.empty();
}

}  // namespace

TRecordOutcome TRecorder::TRun::Record() {
  if (!IsHttpAddress(request.url)) {
    return Ended(TRecordEnd::kStreamFailed, "not an http or https address");
  }
  THttpClient client;
  try {
    SetUpLiveClient(client, transport, request.url, request.options, request.default_user_agent,
                    request.proxy);
  } catch (const std::exception& e) {
    return Ended(TRecordEnd::kStreamFailed, e.what());
  }
  // For example, `seconds` = 90.5 puts the deadline 90.5 s after `started`.
  if (request.seconds > 0) {
    deadline = started + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(request.seconds));
  }
  // A continuous stream is cut by the transport when its time is up.
  transport.SetDeadline(deadline);
  // Set by the `decided` callback before any write, so a continuous stream's media time counts
  // from its first recognised byte.
  Clock::time_point first_byte{};
  TFirstBody body(
      [&](const char* bytes_in, size_t count) {
        Write(bytes_in, count);
        media_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first_byte)
                       .count();
      },
      [&](TKind kind) {
        first_byte = Clock::now();
        if (kind != TKind::kPlaylist) OpenFile(kind == TKind::kTs ? ".ts" : ".flv");
      });
  TAppendSink sink([&body](const char* bytes_in, size_t count) { body.Take(bytes_in, count); });
  try {
    client.GetDocument(request.url, sink);
    body.Finish();
  } catch (const ENotAStream& e) {
    return Ended(TRecordEnd::kNotAStream, e.what());
  } catch (const EWriteFailed& e) {
    return Ended(TRecordEnd::kWriteFailed, OneLine(e.what()));
  } catch (const std::exception& e) {
    // The time counts as up only once the body was recognised; a deadline reached while still
    // undecided is reported as a stream failure.
    if ((IsTimeUp(e) || TimeUp()) && body.Kind() != TKind::kUndecided) {
      return Ended(TRecordEnd::kTimeUp);
    }
    return Ended(TRecordEnd::kStreamFailed, Describe(e));
  }
  // A TS or FLV body that closes normally means the server ended the stream.
  if (body.Kind() != TKind::kPlaylist) return Ended(TRecordEnd::kStreamEnded);
  // Resolving against the address that answered, redirects included, lets relative segment URIs
  // point to the right place.
  const std::string url = AnsweredUrl(client, request.url);
  std::optional<THlsPlaylist> playlist = ParseHlsPlaylist(body.Text(), url);
  if (!playlist) {
    return Ended(TRecordEnd::kNotAStream, "a list of channels, not a stream");
  }
  // A segment under way when the time is up is finished rather than cut.
  transport.SetDeadline(Clock::time_point::max());
  return RecordHls(client, url, std::move(*playlist));
}

TRecordOutcome TRecorder::TRun::RecordHls(THttpClient& client, std::string url,
                                          THlsPlaylist playlist) {
  // Each fetch rewrites `url` with the address that answered, so every reload goes there.
  const auto fetch_playlist = [&](const std::string& address) {
    return FetchMediaPlaylist(client, address, url);
  };
  int missed = 0;
  try {
    if (!playlist.variants.empty()) {
      playlist = fetch_playlist(PickVariant(playlist.variants)->url);
    }
  } catch (const ENotAStream& e) {
    return Ended(TRecordEnd::kNotAStream, e.what());
  } catch (const std::exception& e) {
    return Ended(TRecordEnd::kStreamFailed, Describe(e));
  }
  std::optional<int64_t> last;
  Clock::time_point grew = Clock::now();
  std::string failure;
  int failed_in_a_row = 0;
  for (;;) {
    // Tested after every reload, so a stream that changes to an unsupported form mid-recording
    // also ends here.
    if (!playlist.unsupported.empty()) {
      TRecordOutcome outcome =
          Ended(TRecordEnd::kNotAStream, "an HLS stream of " + playlist.unsupported);
      outcome.missed_segments = missed;
      return outcome;
    }
    const std::vector<THlsSegment>& segments = playlist.segments;
    size_t next = NextSegment(playlist, last, &missed);
    const bool grown = next < segments.size();
    if (grown) grew = Clock::now();
    for (; next < segments.size(); ++next) {
      // Checked before every segment, so a stop or the limit never waits for a whole playlist's
      // worth of segments.
      if (Stopped() || TimeUp())
        return Ended(TimeUp() ? TRecordEnd::kTimeUp : TRecordEnd::kStopped);
      const THlsSegment& segment = segments[next];
      bool fetched = false;
      for (int attempt = 0; attempt < kSegmentAttempts && !fetched; ++attempt) {
        // A stop during the pause leaves the segment unfetched; the check after the loop then
        // returns kStopped.
        if (attempt > 0 && !Sleep(Clock::now() + kRetryPause)) break;
        // Written as it comes, so that memory stays flat whatever the segments' size; a
        // segment that breaks off is taken back out of the file.
        if (!file.IsOpen()) OpenFile(".ts");
        const int64_t segment_start = bytes;
        TAppendSink media([this](const char* data, size_t count) { Write(data, count); });
        try {
          client.GetDocument(segment.url, media);
          fetched = true;
        } catch (const EWriteFailed& e) {
          TRecordOutcome outcome = Ended(TRecordEnd::kWriteFailed, OneLine(e.what()));
          outcome.missed_segments = missed;
          return outcome;
        } catch (const std::exception& e) {
          // Removes the partial segment's bytes from the file and from the count, so a retry
          // starts again from a clean boundary.
          file.TruncateTo(segment_start);
          bytes = segment_start;
          failure = Describe(e);
          // A segment the server refuses is not asked again.
          const auto* status = dynamic_cast<const EHTTPProtocolException*>(&e);
          // A 4xx status ends the retries at once; 5xx statuses and transport failures are tried
          // up to kSegmentAttempts times.
          if (status != nullptr && status->ErrorCode() / 100 == 4) break;
        }
      }
      if (Stopped()) return Ended(TRecordEnd::kStopped);
      // Set even for a failed segment, so the next reload moves past it rather than asking for it
      // again.
      last = segment.sequence;
      if (!fetched) {
        ++missed;
        // Three segments in a row that could not be fetched end the recording; any fetched segment
        // resets the run.
        if (++failed_in_a_row >= kSegmentAttempts) {
          TRecordOutcome outcome = Ended(TRecordEnd::kStreamFailed, failure);
          outcome.missed_segments = missed;
          return outcome;
        }
        continue;
      }
      failed_in_a_row = 0;
      // The playlist's declared duration, not measured time, is counted; for example, 4.0 adds
      // 4000 ms.
      media_ms += static_cast<int64_t>(segment.duration * 1000);
    }
    if (playlist.ended) {
      TRecordOutcome outcome = Ended(TRecordEnd::kStreamEnded);
      outcome.missed_segments = missed;
      return outcome;
    }
    const auto target = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(playlist.target_duration, 0.5)));
    // For example, a 6 s target gives 18 s, so the 30 s floor applies; a 12 s target allows 36 s
    // with no new segment.
    if (Clock::now() - grew > std::max<Clock::duration>(kStalePlaylist, 3 * target)) {
      TRecordOutcome outcome = Ended(TRecordEnd::kStreamFailed, "the live playlist stopped");
      outcome.missed_segments = missed;
      return outcome;
    }
    // A playlist that did not change is asked again sooner.
    if (!Sleep(Clock::now() + (grown ? target : target / 2)) || TimeUp()) {
      TRecordOutcome outcome = Ended(Stopped() ? TRecordEnd::kStopped : TRecordEnd::kTimeUp);
      outcome.missed_segments = missed;
      return outcome;
    }
    // Up to kPlaylistAttempts reloads, with 1 s between them; a stop during a pause ends at once.
    for (int attempt = 0;; ++attempt) {
      try {
        playlist = fetch_playlist(url);
        break;
      } catch (const ENotAStream& e) {
        // By now the stream has already played, so an answer that is no playlist counts as a
        // failure, not as kNotAStream.
        return Ended(TRecordEnd::kStreamFailed, e.what());
      } catch (const std::exception& e) {
        const auto* status = dynamic_cast<const EHTTPProtocolException*>(&e);
        // A live playlist gone after it played is the stream's end.
        if (status != nullptr && (status->ErrorCode() == 404 || status->ErrorCode() == 410)) {
          TRecordOutcome outcome = Ended(TRecordEnd::kStreamEnded, Describe(e));
          outcome.missed_segments = missed;
          return outcome;
        }
        if (attempt + 1 >= kPlaylistAttempts || !Sleep(Clock::now() + 2 * kRetryPause)) {
          TRecordOutcome outcome = Ended(TRecordEnd::kStreamFailed, Describe(e));
          outcome.missed_segments = missed;
          return outcome;
        }
      }
    }
  }
}

// Returns an empty string on success, or a one-line reason; on failure the partial output at `to`
// is removed.
std::string Remux(const std::string& from, const std::string& to) {
  const std::vector<std::string> arguments = {
      "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", from,
      // Pictures and sound as they are; a transport stream's data streams fit no other container.
      "-map", "0:v?", "-map", "0:a?", "-c", "copy", to};
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe out of the child except for the duplicate made on stderr, so EOF
  // arrives once ffmpeg exits.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin and stdout go to /dev/null; only stderr is captured, through the pipe.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string errors;
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      // Reading continues after about 4 KiB are kept, so the pipe keeps draining and ffmpeg never
      // blocks writing to it.
      if (errors.size() < 4096) errors.append(buffer, static_cast<size_t>(got));
    }
  }
  ::close(pipe_fds[0]);
  // posix_spawnp returns an error number rather than setting errno.
  if (spawned != 0) return std::string("ffmpeg: ") + std::strerror(spawned);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Only a normal exit with status 0 is success; death by a signal counts as failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  // ffmpeg's last line says what went wrong.
  while (!errors.empty() && std::isspace(static_cast<unsigned char>(errors.back()))) {
    errors.pop_back();
  }
  const size_t line = errors.rfind('\n');
  std::string reason = OneLine(line == std::string::npos ? errors : errors.substr(line + 1));
  std::error_code ignored;
  std::filesystem::remove(to, ignored);
  return reason.empty() ? "ffmpeg failed" : "ffmpeg: " + reason;
}

// The worker captures its own shared_ptr to TRun, so the shared state outlives whichever side
// finishes last.
TRecorder::TRecorder(TRecordRequest request, TFinished finished) : run_(std::make_shared<TRun>()) {
  run_->request = std::move(request);
  run_->finished = std::move(finished);
  worker_ = std::thread([run = run_] {
    TRecordOutcome outcome;
    try {
      outcome = run->Record();
    } catch (const std::exception& e) {
      // Catches anything Record itself did not turn into an outcome.
      outcome = run->Ended(TRecordEnd::kStreamFailed, OneLine(e.what()));
    }
    // Close can still fail to flush; that becomes a write failure unless the outcome already is
    // one.
    try {
      run->file.Close();
    } catch (const EWriteFailed& e) {
      if (outcome.end != TRecordEnd::kWriteFailed) {
        outcome.end = TRecordEnd::kWriteFailed;
        outcome.reason = OneLine(e.what());
      }
    }
    // Taken after Close, so it counts every byte that was written.
    outcome.progress = {run->bytes.load(), static_cast<double>(run->media_ms.load()) / 1000};
    if (!run->stream_path.empty() && outcome.progress.bytes > 0) {
      outcome.file = run->stream_path;
      if (run->stream_path != run->request.path) {
        outcome.remux_failure = Remux(run->stream_path, run->request.path);
        if (outcome.remux_failure.empty()) {
          outcome.file = run->request.path;
          std::error_code ignored;
          std::filesystem::remove(run->stream_path, ignored);
        }
      }
    } else if (!run->stream_path.empty()) {
      // Nothing came: no empty file is left behind (a device named as the file stays).
      std::error_code ignored;
      if (std::filesystem::is_regular_file(run->stream_path, ignored)) {
        std::filesystem::remove(run->stream_path, ignored);
      }
    }
    {
      // The outcome is stored under the mutex before `done` is set and waiters are woken, so Wait
      // and Finished never see `done` without it.
      const std::lock_guard lock(run->mutex);
      run->outcome = outcome;
      run->done = true;
    }
    run->changed.notify_all();
    if (run->finished) run->finished(outcome);
  });
}

// Stop does nothing once the worker is done; join then waits for any remux and the finished
// callback to return.
TRecorder::~TRecorder() {
  Stop();
  worker_.join();
}

// The flag under the mutex stops the loops, notify_all wakes a pending Sleep, and Abort cuts a
// request that is blocked on the network.
void TRecorder::Stop() {
  {
    const std::lock_guard lock(run_->mutex);
    if (run_->done || run_->stopped) return;
    run_->stopped = true;
  }
  run_->changed.notify_all();
  run_->transport.Abort();
}

TRecordProgress TRecorder::Progress() const {
  return {run_->bytes.load(), static_cast<double>(run_->media_ms.load()) / 1000};
}

bool TRecorder::Finished() const {
  const std::lock_guard lock(run_->mutex);
  return run_->done;
}

// Returns a copy of the outcome and may be called more than once.
TRecordOutcome TRecorder::Wait() {
  std::unique_lock lock(run_->mutex);
  run_->changed.wait(lock, [this] { return run_->done; });
  return run_->outcome;
}

}  // namespace qelvu
