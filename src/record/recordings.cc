/*
 * Keeps the list of recordings and moves each one through scheduled, running and finishing, then
 * done or failed, each time the owner calls Tick with the time. items_ and runs_ are parallel
 * vectors with one TRun per TRecording at the same index, so every insert and erase must touch
 * both. A running recording writes one part at a time through a TRecorder; when a line fails,
 * StartPart opens a new part on the next line. Finish joins the parts and remuxes them in a
 * background task whose future Tick polls. The second half of the file writes and reads the
 * scheduled plans as a tab-separated text file behind a fixed header.
 */
#include "record/recordings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "channels/atomic_file.h"
#include "channels/watch_lists.h"
#include "common/text_lines.h"
#include "record/record_names.h"

namespace qelvu {

namespace fs = std::filesystem;

// Working state of one recording that TRecording does not show: the lines to try, the recorder of
// the current part, the part files so far and the background join-and-remux task.
struct TRecordings::TRun {
  std::vector<TRecordingLine> lines;
  // Counts upward without wrapping and is taken modulo lines.size() in StartPart, so with two
  // lines, a value of 3 picks lines[1].
  size_t line = 0;
  // Lines that failed one after another without giving anything.
  size_t failures_in_row = 0;
  // Recorder of the current part; null before Start and after Finish.
  std::unique_ptr<TRecorder> recorder;
  // Part files in the order they were written; the first one names the later ones and receives
  // them when they are joined.
  std::vector<std::string> parts;
  TRecordProgress earlier;  // of the parts before the running one
  // Set by Stop, so that a line failure after a user stop ends the recording instead of moving it
  // to another line.
  bool stopping = false;
  struct TFinished {
    std::string file;
    std::string remux_failure;
  };
  // Result of the join and remux that Finish starts; Tick polls it without blocking.
  std::future<TFinished> finishing;
};

namespace {

// Converts seconds since 1970 to broken-down local time with the reentrant localtime_r, which
// gives the file name its start time.
std::tm LocalTime(int64_t utc) {
  const std::time_t time = static_cast<std::time_t>(utc);
  std::tm local{};
  localtime_r(&time, &local);
  return local;
}

// `path`, or "stem (2).ext" and on, whichever is free.
std::string FreeName(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error)) return path.string();
  // Counts up from 2 until a name is free: with "news.ts" taken it tries "news (2).ts", then "news
  // (3).ts". A path whose existence cannot be checked counts as free.
  for (int n = 2;; ++n) {
    fs::path other = path;
    other.replace_filename(path.stem().string() + " (" + std::to_string(n) + ")" +
                           path.extension().string());
    if (!fs::exists(other, error)) return other.string();
  }
}

// Appends the later parts to the first (MPEG-TS plays on across a join) and removes them.
// Returns the joined file, or empty when no part has anything.
std::string JoinParts(const std::vector<std::string>& parts) {
  std::string first;
  for (const std::string& part : parts) {
    // The first part is never copied; it is kept as the target that the other parts are appended
    // to.
    if (first.empty()) {
      first = part;
      continue;
    }
    {
      std::ifstream in(part, std::ios::binary);
      std::ofstream out(first, std::ios::binary | std::ios::app);
      out << in.rdbuf();
    }
    std::error_code error;
    fs::remove(part, error);
  }
  // Empty only when `parts` is empty.
  return first;
}

}  // namespace

TRecordings::TRecordings(TRecordingsSettings settings, TLinesOf lines_of)
    : settings_(std::move(settings)), lines_of_(std::move(lines_of)) {}

// Only the recorders are stopped here; a pending finishing future comes from std::async, and its
// destructor waits for the join and remux to end when runs_ is destroyed.
TRecordings::~TRecordings() {
  for (auto& run : runs_) {
    if (run->recorder) run->recorder->Stop();
  }
}

// Ids come from a counter that only grows, so an id is not reused after Remove. The new item
// starts as kScheduled with an empty TRun beside it.
int TRecordings::Add(TRecordingPlan plan) {
  TRecording item;
  item.id = next_id_++;
  item.plan = std::move(plan);
  items_.push_back(std::move(item));
  runs_.push_back(std::make_unique<TRun>());
  return items_.back().id;
}

// A scheduled recording is erased from both vectors. A running one is only flagged and its
// recorder stopped; a later Tick sees it finished and passes it to Finish. Finishing, done and
// failed recordings, and unknown ids, are left as they are.
void TRecordings::Stop(int id) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].id != id) continue;
    if (items_[i].state == TRecordingState::kScheduled) {
      items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
      runs_.erase(runs_.begin() + static_cast<ptrdiff_t>(i));
    } else if (items_[i].state == TRecordingState::kRunning) {
      runs_[i]->stopping = true;
      if (runs_[i]->recorder) runs_[i]->recorder->Stop();
    }
    return;
  }
}

void TRecordings::Remove(int id, bool with_file) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].id != id) continue;
    // Running and finishing recordings are refused without notice, because their TRun still holds
    // a recorder or a pending task.
    if (items_[i].state == TRecordingState::kRunning ||
        items_[i].state == TRecordingState::kFinishing)
      return;
    if (with_file && !items_[i].file.empty()) {
      std::error_code error;
      fs::remove(items_[i].file, error);
    }
    items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
    runs_.erase(runs_.begin() + static_cast<ptrdiff_t>(i));
    return;
  }
}

const TRecording* TRecordings::Find(int id) const {
  for (const TRecording& item : items_) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

// Counts running and finishing recordings, plus scheduled ones whose start is at most now +
// seconds. With now 1000 and seconds 60, a plan starting at 1060 counts and one starting at 1061
// does not.
int TRecordings::Busy(int64_t now, int64_t seconds) const {
  int busy = 0;
  for (const TRecording& item : items_) {
    if (item.state == TRecordingState::kRunning || item.state == TRecordingState::kFinishing ||
        (item.state == TRecordingState::kScheduled && item.plan.start <= now + seconds))
      ++busy;
  }
  return busy;
}

std::vector<TRecordingPlan> TRecordings::Scheduled() const {
  std::vector<TRecordingPlan> plans;
  for (const TRecording& item : items_) {
    if (item.state == TRecordingState::kScheduled) plans.push_back(item.plan);
  }
  return plans;
}

// The first part is named from the channel, the programme and the local start time. A later part
// reuses the first part's stem with " - N", so the third part of "news.ts" becomes "news - 3.ts".
// FreeName then avoids overwriting an existing file.
void TRecordings::StartPart(TRecording& item, TRun& run, int64_t now) {
  const TRecordingLine& line = run.lines[run.line % run.lines.size()];
  const fs::path folder(settings_.folder);
  std::error_code error;
  fs::create_directories(folder, error);
  std::string name =
      RecordingFileName(item.plan.channel, item.plan.programme, LocalTime(item.plan.start), ".ts");
  if (!run.parts.empty()) {
    // A later part waits beside the first until they are joined.
    name = fs::path(run.parts.front()).stem().string() + " - " +
           std::to_string(run.parts.size() + 1) + ".ts";
  }
  // Each part runs for the time left until the plan's end, at least one second; 0 sets no limit,
  // for an open-ended plan. With end 5000 and now 4200, the recorder gets 800 seconds.
  TRecordRequest request{
      .url = line.url,
      .options = line.options,
      .proxy = settings_.proxy,
      .path = FreeName(folder / name),
      .seconds =
          item.plan.end > 0 ? static_cast<double>(std::max<int64_t>(1, item.plan.end - now)) : 0.0};
  run.recorder = std::make_unique<TRecorder>(std::move(request));
}

void TRecordings::Start(TRecording& item, TRun& run, int64_t now) {
  // With no lines_of_ callback, only the plan's own url can be tried.
  run.lines = lines_of_ ? lines_of_(item.plan) : std::vector<TRecordingLine>{};
  if (item.plan.archive) {
    // The archive answers only at its own address, asked as the channel's first line is.
    const TRequestOptions options = run.lines.empty() ? TRequestOptions{} : run.lines[0].options;
    run.lines = {{item.plan.url, options}};
  } else {
    // The plan's own line goes first.
    const auto own = std::find_if(run.lines.begin(), run.lines.end(),
                                  [&](const auto& line) { return line.url == item.plan.url; });
    if (own != run.lines.end()) {
      // Moves the plan's line to the front and keeps the others in order: lines A B C with B as
      // its own become B A C.
      std::rotate(run.lines.begin(), own, own + 1);
    } else if (!item.plan.url.empty()) {
      // A plan url that the channel does not list is still tried first, with default options.
      run.lines.insert(run.lines.begin(), {item.plan.url, {}});
    }
  }
  // An archive plan always has one line at this point; a live plan reaches this branch only when
  // it has no url and the channel gives no lines.
  if (run.lines.empty()) {
    item.state = TRecordingState::kFailed;
    item.failure = TRecordingFailure::kNoLine;
    return;
  }
  item.state = TRecordingState::kRunning;
  StartPart(item, run, now);
}

// The task captures copies of the parts and the extension, so it shares no state with this object
// while Tick goes on. With ".mkv", parts joined into "news.ts" are remuxed to "news.mkv" or a free
// variant of it. The .ts file is deleted only when the remux reports no failure; otherwise it
// stays and the failure is returned.
void TRecordings::Finish(TRecording& item, TRun& run) {
  run.recorder.reset();
  item.state = TRecordingState::kFinishing;
  run.finishing =
      std::async(std::launch::async, [parts = run.parts, extension = settings_.extension] {
        TRun::TFinished finished;
        finished.file = JoinParts(parts);
        if (finished.file.empty() || extension.empty() || extension == ".ts") return finished;
        fs::path target(finished.file);
        target.replace_extension(extension);
        const std::string to = FreeName(target);
        finished.remux_failure = Remux(finished.file, to);
        if (finished.remux_failure.empty()) {
          std::error_code error;
          fs::remove(finished.file, error);
          finished.file = to;
        }
        return finished;
      });
}

// Counts the running recordings first so that starts made during this pass keep the total within
// kMaxRunningRecordings. A due plan that finds no room stays scheduled and is tried again on each
// Tick until its end passes, when it becomes kMissed.
bool TRecordings::Tick(int64_t now) {
  bool changed = false;
  int running = 0;
  for (const TRecording& item : items_) {
    if (item.state == TRecordingState::kRunning) ++running;
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    TRecording& item = items_[i];
    TRun& run = *runs_[i];
    switch (item.state) {
      case TRecordingState::kScheduled:
        if (now < item.plan.start) break;
        if (item.plan.end > 0 && now >= item.plan.end) {
          item.state = TRecordingState::kFailed;
          item.failure = TRecordingFailure::kMissed;
          changed = true;
        } else if (running < kMaxRunningRecordings) {
          Start(item, run, now);
          if (item.state == TRecordingState::kRunning) ++running;
          changed = true;
        }
        break;
      case TRecordingState::kRunning: {
        const TRecordProgress part = run.recorder->Progress();
        // Progress is the total of the finished parts plus what the current part has so far.
        item.progress = {run.earlier.bytes + part.bytes, run.earlier.seconds + part.seconds};
        // Stopping at the end lets the recorder finish; it is collected on this Tick or a later
        // one, once Finished reports true.
        if (item.plan.end > 0 && now >= item.plan.end) run.recorder->Stop();
        if (!run.recorder->Finished()) break;
        changed = true;
        const TRecordOutcome outcome = run.recorder->Wait();
        if (!outcome.file.empty()) run.parts.push_back(outcome.file);
        // A part that left no file adds nothing, and gaps is one less than the number of parts:
        // three parts mean two gaps.
        item.gaps = run.parts.empty() ? 0 : static_cast<int>(run.parts.size()) - 1;
        run.earlier.bytes += outcome.progress.bytes;
        run.earlier.seconds += outcome.progress.seconds;
        item.progress = run.earlier;
        // Keeps the first part's name, which is the file the parts are joined into, until the
        // finished task reports the final file.
        if (item.file.empty()) item.file = outcome.file;
        const bool line_failed =
            outcome.end == TRecordEnd::kStreamFailed || outcome.end == TRecordEnd::kNotAStream;
        const bool time_left = item.plan.end == 0 || now < item.plan.end;
        if (line_failed && !run.stopping && time_left && !item.plan.archive) {
          // A part that got bytes resets the count to 1, so a line that worked for a while is
          // always followed by another attempt. With three lines and no bytes, the third failure
          // in a row ends the recording as kStreamFailed.
          run.failures_in_row = outcome.progress.bytes > 0 ? 1 : run.failures_in_row + 1;
          item.reason = outcome.reason;
          if (run.failures_in_row < run.lines.size() || outcome.progress.bytes > 0) {
            ++run.line;
            StartPart(item, run, now);
            break;
          }
          item.failure = TRecordingFailure::kStreamFailed;
        } else if (outcome.end == TRecordEnd::kWriteFailed) {
          item.failure = TRecordingFailure::kWriteFailed;
          item.reason = outcome.reason;
        }
        // Frees the slot within the same pass, so a scheduled item later in the list can start
        // now.
        --running;
        Finish(item, run);
        break;
      }
      case TRecordingState::kFinishing: {
        // A zero wait polls the future without blocking.
        if (run.finishing.wait_for(std::chrono::seconds(0)) != std::future_status::ready) break;
        const TRun::TFinished finished = run.finishing.get();
        item.file = finished.file;
        // A remux failure is recorded only when no failure is set yet, so the reason for
        // kStreamFailed or kWriteFailed is not overwritten.
        if (!finished.remux_failure.empty() && item.failure == TRecordingFailure::kNone) {
          item.failure = TRecordingFailure::kRemuxFailed;
          item.reason = finished.remux_failure;
        }
        // A recording that succeeded drops any reason left over from a line it went past.
        if (item.failure == TRecordingFailure::kNone) item.reason.clear();
        item.state = item.failure == TRecordingFailure::kNone ? TRecordingState::kDone
                                                              : TRecordingState::kFailed;
        changed = true;
        break;
      }
      case TRecordingState::kDone:
      case TRecordingState::kFailed:
        break;
    }
  }
  return changed;
}

namespace {

// On reading, these exact lines are skipped; if they were changed, an older file's header lines
// would fail to parse and be kept and written back as unknown lines.
constexpr std::string_view kHeader =
    "# Scheduled recordings, one a line: START<TAB>END<TAB>CHANNEL<TAB>PROGRAMME<TAB>ADDRESS\n"
    "# [<TAB>archive]; times in UTC as 2026-12-13T20:00:00Z, END - for until stopped; UTF-8.\n";

// Writes a UTC time in the file's fixed 20-character form using gmtime_r and strftime.
std::string FormatTime(int64_t utc) {
  const std::time_t time = static_cast<std::time_t>(utc);
  std::tm tm{};
  gmtime_r(&time, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Accepts only that exact form: 20 characters, separators at fixed places and digits everywhere
// else.
std::optional<int64_t> ParseTime(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  std::tm tm{};
  int fields[6];
  // Offset and digit count of the year, month, day, hour, minute and second.
  const int at[6] = {0, 5, 8, 11, 14, 17};
  const int width[6] = {4, 2, 2, 2, 2, 2};
  for (int f = 0; f < 6; ++f) {
    int value = 0;
    for (int c = 0; c < width[f]; ++c) {
      const char digit = text[static_cast<size_t>(at[f] + c)];
      if (digit < '0' || digit > '9') return std::nullopt;
      value = value * 10 + (digit - '0');
    }
    fields[f] = value;
  }
  tm.tm_year = fields[0] - 1900;
  tm.tm_mon = fields[1] - 1;
  tm.tm_mday = fields[2];
  tm.tm_hour = fields[3];
  tm.tm_min = fields[4];
  tm.tm_sec = fields[5];
  const int64_t time = static_cast<int64_t>(timegm(&tm));
  // timegm carries a 13th month or a 61st minute over; such a time is not one this file holds.
  if (FormatTime(time) != text) return std::nullopt;
  return time;
}

bool HasTabOrBreak(std::string_view text) {
  return text.find_first_of("\t\r\n") != std::string_view::npos;
}

}  // namespace

// Plans are written in the order given, then the unknown lines unchanged, each followed by a
// newline; the end of an open-ended plan is written as "-".
std::string ComposeRecordingsFile(const std::vector<TRecordingPlan>& plans,
                                  const std::vector<std::string>& unknown) {
  std::string text(kHeader);
  for (const TRecordingPlan& plan : plans) {
    // A name with a tab or a line break would change the form; such a plan cannot come from a
    // list, whose names are single-line.
    if (HasTabOrBreak(plan.channel) || HasTabOrBreak(plan.programme) || HasTabOrBreak(plan.url))
      continue;
    text += FormatTime(plan.start) + '\t' + (plan.end > 0 ? FormatTime(plan.end) : "-") + '\t' +
            plan.channel + '\t' + plan.programme + '\t' + plan.url +
            (plan.archive ? "\tarchive" : "") + '\n';
  }
  for (const std::string& line : unknown) text += line + '\n';
  return text;
}

TRecordingsFile ParseRecordingsFile(std::string_view text) {
  TRecordingsFile file;
  std::vector<std::string_view> header;
  // Splits kHeader into its lines, so that exactly those lines are skipped on reading.
  for (std::string_view rest = kHeader; !rest.empty();) {
    const size_t end = rest.find('\n');
    header.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  while (!text.empty()) {
    const std::string_view line = TakeLine(text);
    // Empty lines are neither parsed nor kept, so they are gone after the next save.
    if (line.empty() || std::find(header.begin(), header.end(), line) != header.end()) continue;
    const std::vector<std::string_view> fields = SplitTabs(line);
    // With fewer than five fields, start is empty, so the line goes to unknown before fields[2] is
    // read.
    const auto start = fields.size() >= 5 ? ParseTime(fields[0]) : std::nullopt;
    const auto end =
        fields.size() >= 5 && fields[1] != "-" ? ParseTime(fields[1]) : std::optional<int64_t>(0);
    const bool archive = fields.size() == 6 && fields[5] == "archive";
    // A bad time, an empty channel, a sixth field other than "archive" or more than six fields
    // keeps the line as it was in unknown, for ComposeRecordingsFile to write back.
    if (!start || !end || fields[2].empty() || (fields.size() == 6 && !archive) ||
        fields.size() > 6) {
      file.unknown.emplace_back(line);
      continue;
    }
    file.plans.push_back({.channel = std::string(fields[2]),
                          .programme = std::string(fields[3]),
                          .start = *start,
                          .end = *end,
                          .url = std::string(fields[4]),
                          .archive = archive});
  }
  return file;
}

TRecordingsFile LoadRecordingsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty result.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseRecordingsFile(text.str());
}

void SaveRecordingsFile(const std::string& path, const std::vector<TRecordingPlan>& plans,
                        const std::vector<std::string>& unknown) {
  WriteFileReplacing(path, ComposeRecordingsFile(plans, unknown));
}

std::string GetRecordingsFileName() { return GetDataFileName("recordings.txt"); }

std::string DefaultRecordingsFolder() {
  // An empty XDG_VIDEOS_DIR counts as unset; without HOME, the path becomes the relative
  // "Videos/Qelvu".
  const char* videos = std::getenv("XDG_VIDEOS_DIR");
  if (videos != nullptr && *videos != '\0') return (fs::path(videos) / "Qelvu").string();
  const char* home = std::getenv("HOME");
  return (fs::path(home != nullptr ? home : "") / "Videos" / "Qelvu").string();
}

}  // namespace qelvu
