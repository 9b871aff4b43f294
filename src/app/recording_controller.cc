/*
 * Drives recording from the window: Load reads the settings and the plans saved by the last run,
 * and the public calls turn the channel playing, a programme to come, or a past programme's
 * catch-up address into a TRecordingPlan for the owned TRecordings, whose Tick moves each
 * recording's state on. RecordNow, Schedule, Stop and Delete each end in Changed, which saves the
 * plans, redraws the view's list and restarts the one-second timer. Timer compares the states
 * before and after Tick to post notes, and keeps the timer going only while some recording is
 * neither done nor failed. Rows turns each recording into the list's text.
 */
#include "app/recording_controller.h"

#include <QSettings>
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "app/local_time.h"
#include "app/settings_file.h"
#include "app/ui_text.h"
#include "channels/dropped_failure.h"
#include "guide/catchup.h"

namespace qelvu {
namespace {

// Keys of the settings file: each is read in Load and written by its setter, and the folder key is
// removed rather than stored when the default folder is chosen.
constexpr char kFolderKey[] = "recordings/folder";
constexpr char kFormatKey[] = "recordings/format";
constexpr char kBeforeKey[] = "recordings/before_minutes";
constexpr char kAfterKey[] = "recordings/after_minutes";
constexpr char kTimeshiftKey[] = "timeshift/minutes";

// Load and the setters both clamp to these limits, so a file holding 500 before-minutes loads as
// 60.
constexpr int kMaxBeforeMinutes = 60;
constexpr int kMaxAfterMinutes = 120;
constexpr int kDefaultTimeshiftMinutes = 30;
constexpr int kMaxTimeshiftMinutes = 120;

// A recording of the programme on now goes on this long after its end: programmes run over.
constexpr int64_t kNowAfterSeconds = 120;
// The question on quit covers the recordings due this soon.
constexpr int64_t kQuitSoonSeconds = 600;
// While anything is recorded or due, the list's sizes and times follow at this pace.
constexpr int kTickMs = 1000;

// Below 1 MiB the size is shown in whole KB, above it in MB to one decimal: 524288 bytes gives
// "512 KB", 3145728 gives "3.0 MB".
QString Size(int64_t bytes) {
  if (bytes < 1024 * 1024)
    return QString::number(static_cast<double>(bytes) / 1024, 'f', 0) + " KB";
  return QString::number(static_cast<double>(bytes) / (1024 * 1024), 'f', 1) + " MB";
}

// Fractions of a second are dropped and the hours are not padded: 3725.9 seconds gives "1:02:05".
QString Duration(double seconds) {
  const int total = static_cast<int>(seconds);
  return QString("%1:%2:%3")
      .arg(total / 3600)
      .arg(total / 60 % 60, 2, 10, QChar('0'))
      .arg(total % 60, 2, 10, QChar('0'));
}

}  // namespace

// LinesOf is looked up each time TRecordings asks for lines, so the owner may set it after
// construction; while it is unset a recording gets no lines.
TRecordingController::TRecordingController(TRecordingPort& view, TTreeChannels& channels,
                                           TGuideController& guide, std::function<int64_t()> clock,
                                           std::string file, std::string settings_file)
    : view_(view),
      channels_(channels),
      guide_(guide),
      clock_(std::move(clock)),
      file_(std::move(file)),
      settings_file_(std::move(settings_file)),
      recordings_(std::make_unique<TRecordings>(
          TRecordingsSettings{.folder = DefaultRecordingsFolder()},
          [this](const TRecordingPlan& plan) {
            return LinesOf ? LinesOf(plan) : std::vector<TRecordingLine>{};
          })) {}

TRecordingController::~TRecordingController() = default;

// Without a clock this is the wall time in Unix seconds.
int64_t TRecordingController::Now() const { return clock_ ? clock_() : std::time(nullptr); }

void TRecordingController::Load() {
  const QSettings settings(Qt8(settings_file_), QSettings::IniFormat);
  TRecordingsSettings chosen = recordings_->Settings();
  const QString folder = settings.value(QLatin1String(kFolderKey)).toString();
  if (!folder.isEmpty()) chosen.folder = Utf8(folder);
  const QString format = settings.value(QLatin1String(kFormatKey), "ts").toString();
  // Any stored value other than "mkv" or "mp4", including one it does not know, falls back to
  // ".ts".
  chosen.extension = format == "mkv" || format == "mp4" ? Utf8("." + format) : ".ts";
  recordings_->SetSettings(chosen);
  before_minutes_ =
      std::clamp(settings.value(QLatin1String(kBeforeKey), 1).toInt(), 0, kMaxBeforeMinutes);
  after_minutes_ =
      std::clamp(settings.value(QLatin1String(kAfterKey), 2).toInt(), 0, kMaxAfterMinutes);
  // Unlike the margins, the buffer's length never drops below one minute.
  timeshift_minutes_ =
      std::clamp(settings.value(QLatin1String(kTimeshiftKey), kDefaultTimeshiftMinutes).toInt(), 1,
                 kMaxTimeshiftMinutes);
  view_.SetTimeshiftMinutes(timeshift_minutes_);

  TRecordingsFile read = LoadRecordingsFile(file_);
  unknown_ = std::move(read.unknown);
  // Moving each plan out leaves the vector's size as it was, so the check below still tells
  // whether the file held any plans.
  for (TRecordingPlan& plan : read.plans) recordings_->Add(std::move(plan));
  if (!read.plans.empty()) view_.StartRecordingTimer(kTickMs);
}

// A null QVariant removes the key, which Load then treats as unset and replaces with its default.
void TRecordingController::Write(const char* key, const QVariant& value) {
  WriteSettings(settings_file_, [key, &value](QSettings& settings) {
    if (value.isNull()) {
      settings.remove(QLatin1String(key));
    } else {
      settings.setValue(QLatin1String(key), value);
    }
  });
}

// The clamped values are stored, so a margin of -5 is saved as 0.
void TRecordingController::SetMargins(int before, int after) {
  before_minutes_ = std::clamp(before, 0, kMaxBeforeMinutes);
  after_minutes_ = std::clamp(after, 0, kMaxAfterMinutes);
  Write(kBeforeKey, before_minutes_);
  Write(kAfterKey, after_minutes_);
}

// An empty folder switches to the default folder and removes the key, so the next Load also falls
// back to the default.
void TRecordingController::SetFolder(const std::string& folder) {
  TRecordingsSettings chosen = recordings_->Settings();
  chosen.folder = folder.empty() ? DefaultRecordingsFolder() : folder;
  recordings_->SetSettings(chosen);
  Write(kFolderKey, folder.empty() ? QVariant() : QVariant(Qt8(folder)));
}

TRecordingFormat TRecordingController::format() const {
  const std::string& extension = recordings_->Settings().extension;
  if (extension == ".mkv") return TRecordingFormat::kMkv;
  if (extension == ".mp4") return TRecordingFormat::kMp4;
  return TRecordingFormat::kTs;
}

void TRecordingController::SetFormat(TRecordingFormat format) {
  const char* name = format == TRecordingFormat::kMkv   ? "mkv"
                     : format == TRecordingFormat::kMp4 ? "mp4"
                                                        : "ts";
  TRecordingsSettings chosen = recordings_->Settings();
  chosen.extension = std::string(".") + name;
  recordings_->SetSettings(chosen);
  Write(kFormatKey, QString::fromLatin1(name));
}

void TRecordingController::SetTimeshiftMinutes(int minutes) {
  timeshift_minutes_ = std::clamp(minutes, 1, kMaxTimeshiftMinutes);
  Write(kTimeshiftKey, timeshift_minutes_);
  view_.SetTimeshiftMinutes(timeshift_minutes_);
}

// The plans TRecordings::Scheduled returns are written together with unknown_, the file's lines
// Load could not read, so those lines are kept.
void TRecordingController::Save() {
  DropFailure(lcList(), "Saving the recordings",
              [this] { SaveRecordingsFile(file_, recordings_->Scheduled(), unknown_); });
}

// Saving comes first, so the file is already up to date when the view redraws; the timer is
// restarted so the new state is followed.
void TRecordingController::Changed() {
  Save();
  view_.RecordingsChanged();
  view_.StartRecordingTimer(kTickMs);
}

// A snapshot of the states taken before Tick is matched to the new states by id. A recording
// missing from the snapshot, or whose state did not change, gets no note, and a change to
// kFinishing gets none either.
void TRecordingController::Timer() {
  const std::vector<TRecording> before = recordings_->All();
  const bool changed = recordings_->Tick(Now());
  if (changed) {
    for (const TRecording& item : recordings_->All()) {
      const auto was = std::find_if(before.begin(), before.end(),
                                    [&](const TRecording& b) { return b.id == item.id; });
      if (!Note || was == before.end() || was->state == item.state) continue;
      if (item.state == TRecordingState::kRunning) {
        Note(Utf8(tr("开始录制：%1").arg(Qt8(item.plan.channel))));
      } else if (item.state == TRecordingState::kDone) {
        Note(Utf8(tr("录制完成：%1").arg(Qt8(item.plan.channel))));
      } else if (item.state == TRecordingState::kFailed) {
        Note(Utf8(tr("录制失败：%1").arg(Qt8(item.plan.channel))));
      }
    }
    // The file is written only when Tick reports a change, but the view is redrawn on every tick
    // because sizes and times keep moving.
    Save();
  }
  view_.RecordingsChanged();
  // The timer runs while there is something to follow.
  for (const TRecording& item : recordings_->All()) {
    if (item.state != TRecordingState::kDone && item.state != TRecordingState::kFailed) {
      view_.StartRecordingTimer(kTickMs);
      break;
    }
  }
}

// A future `until` sets the end 120 seconds after it; otherwise the end is 0, which leaves the
// recording open. With now 1000 and until 1600 the end is 1720; with until 900 it is 0. Tick runs
// at once so that the recording starts without waiting for the timer.
int TRecordingController::RecordNow(const std::string& channel, const std::string& address,
                                    const std::string& title, int64_t until) {
  const int64_t now = Now();
  const int id = recordings_->Add({.channel = channel,
                                   .programme = title,
                                   .start = now,
                                   .end = until > now ? until + kNowAfterSeconds : 0,
                                   .url = address});
  recordings_->Tick(now);
  Changed();
  return id;
}

// With before 1, after 2 and a programme from 72000 to 73800, the plan runs from 71940 to 73920. A
// past programme with an archive starts now and lasts the programme's length plus 120 seconds. A
// programme on now, or one whose stop is not after its start, gets no plan.
bool TRecordingController::Schedule(const std::string& channel, const std::string& address,
                                    const TProgramme& programme,
                                    const std::optional<std::string>& archive) {
  const int64_t now = Now();
  if (programme.stop <= programme.start) return false;
  TRecordingPlan plan{.channel = channel, .programme = programme.title, .url = address};
  if (programme.start > now) {
    plan.start = programme.start - int64_t{before_minutes_} * 60;
    plan.end = programme.stop + int64_t{after_minutes_} * 60;
  } else if (programme.stop <= now && archive) {
    // The archive gives the programme at its own pace; its playlist's end ends the recording,
    // the programme's length (and a margin) a stream that would not end.
    plan.start = now;
    plan.end = now + (programme.stop - programme.start) + kNowAfterSeconds;
    plan.url = *archive;
    plan.archive = true;
  } else {
    return false;
  }
  // The duplicate check uses plan.url, so an archive plan is compared against the archive's
  // address, not the live line.
  if (Scheduled(plan.url, programme)) return false;
  recordings_->Add(std::move(plan));
  recordings_->Tick(now);
  Changed();
  if (Note) Note(Utf8(tr("已预约录制：%1 %2").arg(Qt8(channel), Qt8(programme.title))));
  return true;
}

// Only scheduled or running recordings count. An archive plan matches on title and address alone,
// while a live plan must also cover the programme's times, and an end of 0 covers any stop.
bool TRecordingController::Scheduled(const std::string& address,
                                     const TProgramme& programme) const {
  for (const TRecording& item : recordings_->All()) {
    const TRecordingPlan& plan = item.plan;
    // An archive's address names the programme's own times; a live recording covers them.
    if ((item.state == TRecordingState::kScheduled || item.state == TRecordingState::kRunning) &&
        plan.programme == programme.title && plan.url == address &&
        (plan.archive ||
         (plan.start <= programme.start && (plan.end == 0 || plan.end >= programme.stop))))
      return true;
  }
  return false;
}

// The time reads "date start - end", or ends with the dash for an open recording. kFinishing is
// shown as running, and kNone as a failed stream.
std::vector<TRecordingRow> TRecordingController::Rows() const {
  std::vector<TRecordingRow> rows;
  for (const TRecording& item : recordings_->All()) {
    TRecordingRow row;
    row.id = item.id;
    row.title = item.plan.programme.empty() ? item.plan.channel
                                            : item.plan.channel + " - " + item.plan.programme;
    row.time = LocalDate(item.plan.start) + " " + LocalClock(item.plan.start) + " - " +
               (item.plan.end > 0 ? LocalClock(item.plan.end) : std::string());
    row.file = item.file;
    QString detail;
    switch (item.state) {
      case TRecordingState::kScheduled:
        row.state = Utf8(tr("预约"));
        row.scheduled = true;
        break;
      case TRecordingState::kRunning:
      case TRecordingState::kFinishing:
        row.state = Utf8(tr("录制中"));
        row.running = true;
        detail = Size(item.progress.bytes) + "  " + Duration(item.progress.seconds);
        break;
      case TRecordingState::kDone:
        row.state = Utf8(tr("已完成"));
        detail = Size(item.progress.bytes) + "  " + Duration(item.progress.seconds);
        break;
      case TRecordingState::kFailed:
        row.state = Utf8(tr("失败"));
        switch (item.failure) {
          case TRecordingFailure::kNoLine:
            detail = tr("频道没有可录制的线路");
            break;
          case TRecordingFailure::kWriteFailed:
            detail = tr("无法写入文件：%1").arg(Qt8(item.reason));
            break;
          case TRecordingFailure::kRemuxFailed:
            detail = tr("转换格式失败，保留为 .ts：%1").arg(Qt8(item.reason));
            break;
          case TRecordingFailure::kMissed:
            detail = tr("同时录制的数量已满，错过了时间");
            break;
          case TRecordingFailure::kStreamFailed:
          case TRecordingFailure::kNone:
            detail = tr("线路都失败了：%1").arg(Qt8(item.reason));
            break;
        }
        if (item.progress.bytes > 0)
          detail += "  " + Size(item.progress.bytes) + "  " + Duration(item.progress.seconds);
        break;
    }
    if (item.gaps > 0) detail += "  " + tr("换线 %n 次，有中断", nullptr, item.gaps);
    // Trimming drops the leading spaces left when the gaps are the only detail.
    row.detail = Utf8(detail.trimmed());
    rows.push_back(std::move(row));
  }
  return rows;
}

// Tick runs right after Stop so the new state shows in the list at once.
void TRecordingController::Stop(int id) {
  recordings_->Stop(id);
  recordings_->Tick(Now());
  Changed();
}

void TRecordingController::Delete(int id) {
  recordings_->Remove(id, true);
  Changed();
}

std::string TRecordingController::FileOf(int id) const {
  const TRecording* item = recordings_->Find(id);
  return item != nullptr ? item->file : std::string();
}

// Without a file, the configured folder is opened; otherwise the folder that holds the file.
void TRecordingController::OpenFolder(int id) {
  const std::string file = FileOf(id);
  view_.OpenPath(file.empty() ? recordings_->Settings().folder
                              : std::filesystem::path(file).parent_path().string());
}

// Busy is asked about recordings due within kQuitSoonSeconds (600 s, ten minutes); when the count
// is zero no question is asked.
std::optional<std::string> TRecordingController::QuitQuestion() const {
  const int busy = recordings_->Busy(Now(), kQuitSoonSeconds);
  if (busy == 0) return std::nullopt;
  return Utf8(tr("有 %n 个录制正在进行或即将开始，退出会停止它们。仍要退出吗？", nullptr, busy));
}

// The answer is false when no Playing query is set, nothing plays, the channel cannot be played,
// or its options are empty. The guide's programme on now supplies the title and the end time.
bool TRecordingController::RecordPlaying() {
  const TreeNode node = Playing ? Playing() : TreeNode();
  if (!node || !channels_.IsPlayable(node) || channels_.ChannelAt(node).options.empty())
    return false;
  const TGuideController::TOnNow on_now = guide_.OnNow(node);
  RecordNow(channels_.NameOf(node), channels_.AddressOf(node), on_now.title, on_now.until);
  return true;
}

// An archive is looked for only once the programme has ended by the guide's clock. Its address is
// built from the channel's first line and the channel's tags.
std::optional<std::string> TRecordingController::ArchiveOf(TreeNode channel,
                                                           const TProgramme& programme) const {
  if (!channels_.IsPlayable(channel) || programme.stop > guide_.Now()) return std::nullopt;
  return CatchupUrl(channels_.AddressOf(channels_.LinesFor(channel).front()),
                    channels_.TagsOf(channel),
                    {programme.start, programme.stop, programme.catchup_id}, guide_.Now());
}

// A programme that has not started by the guide's clock can be recorded live, and a past one only
// through an archive address. A channel with empty options, or a programme already planned, is
// refused.
bool TRecordingController::CanRecordProgramme(TreeNode channel, const TProgramme& programme) const {
  if (!channel.IsChannel() || !channels_.IsPlayable(channel) ||
      channels_.ChannelAt(channel).options.empty() || ScheduledOn(channel, programme))
    return false;
  return programme.start > guide_.Now() || ArchiveOf(channel, programme).has_value();
}

// Both the live address and the archive address are checked, since Schedule files a past programme
// under the archive's address.
bool TRecordingController::ScheduledOn(TreeNode channel, const TProgramme& programme) const {
  if (!channel.IsChannel() || !channels_.IsPlayable(channel)) return false;
  if (Scheduled(channels_.AddressOf(channel), programme)) return true;
  const std::optional<std::string> archive = ArchiveOf(channel, programme);
  return archive && Scheduled(*archive, programme);
}

// ScheduleChanged fires only once Schedule has actually added a plan.
bool TRecordingController::RecordProgramme(TreeNode channel, const TProgramme& programme) {
  if (!CanRecordProgramme(channel, programme)) return false;
  if (!Schedule(channels_.NameOf(channel), channels_.AddressOf(channel), programme,
                ArchiveOf(channel, programme)))
    return false;
  if (ScheduleChanged) ScheduleChanged();
  return true;
}

// The row is taken from the guide's programme list of the channel the guide shows.
bool TRecordingController::RecordProgrammeRow(int row) {
  const std::optional<TProgramme> programme = guide_.ProgrammeAt(row);
  return programme && RecordProgramme(guide_.Shown(), *programme);
}

bool TRecordingController::CanRecordProgrammeRow(int row) const {
  const std::optional<TProgramme> programme = guide_.ProgrammeAt(row);
  return programme && CanRecordProgramme(guide_.Shown(), *programme);
}

}  // namespace qelvu
