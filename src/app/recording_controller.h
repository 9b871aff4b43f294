// `TRecordingController`: recording in the window - "录制" on the channel playing (until stopped,
// or until the programme on now ends and two minutes more), "预约录制" on a programme to come (a
// minute before its start to two minutes after its end) or on a past one the archive still holds,
// the recordings list's rows and its actions (stop, play, open the folder, delete), the
// scheduled ones kept in their file across runs, and the question on quit while recordings run
// or are due.
//
// Owns the recordings (TRecordings); owned by TMain, which gives it the channels' lines and the
// channel playing by query functions; reads the tree's channels and the guide it is given. Its
// settings (the folder, the container, the margins, and the time-shift buffer's length, which it
// hands to the view's player) are read from the settings file at Load and written there by their
// setters. Window thread only.
#pragma once

#include <QCoreApplication>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/guide_controller.h"
#include "app/main_view.h"
#include "app/tree_channels.h"
#include "channels/channel_sources.h"
#include "guide/guide_reader.h"
#include "record/recordings.h"

namespace qelvu {

struct TRecordingRow {
  int id = 0;
  // "CCTV-1 - 新闻联播"; "12-13 19:59 - 20:32" or "19:59 -"; the state ("预约", "录制中",
  // "已完成", "失败") and what is to say of it (its size and time, the gaps, why it failed).
  std::string title;
  std::string time;
  std::string state;
  std::string detail;
  std::string file;
  bool running = false;
  bool scheduled = false;
};

class TRecordingController {
  Q_DECLARE_TR_FUNCTIONS(TRecordingController)

 public:
  // `clock` gives the time (Unix seconds); `file` keeps the scheduled recordings,
  // `settings_file` the settings.
  TRecordingController(TRecordingPort& view, TTreeChannels& channels, TGuideController& guide,
                       std::function<int64_t()> clock = {},
                       std::string file = GetRecordingsFileName(),
                       std::string settings_file = GetSettingsFileName());
  ~TRecordingController();

  // At the window's start: the settings and the scheduled recordings of the last run are read.
  void Load();
  // The timer StartRecordingTimer set.
  void Timer();

  // "录制" on the channel named `channel` playing from `address` (UTF-8): from now until stopped,
  // or with `until` (the end of the programme on now, 0 for none) until two minutes after it.
  int RecordNow(const std::string& channel, const std::string& address, const std::string& title,
                int64_t until);
  // "预约录制" on `programme` of that channel: one to come is recorded from `before` minutes
  // before its start to `after` minutes after its end; a past one from `archive` (its catch-up
  // address) at once. False, and nothing scheduled, for one on now, a past one without an
  // archive, or one scheduled already.
  bool Schedule(const std::string& channel, const std::string& address, const TProgramme& programme,
                const std::optional<std::string>& archive);
  // Whether the programme has a recording planned or running from `address` (a line of its
  // channel, or the archive's address of the programme).
  bool Scheduled(const std::string& address, const TProgramme& programme) const;
  // Whether the programme of `channel` has one, live or from the archive.
  bool ScheduledOn(TreeNode channel, const TProgramme& programme) const;

  // "录制" (Ctrl+R) on the channel playing: from now until stopped, or until the programme on
  // now ends (and two minutes more). False when nothing that can be recorded plays.
  bool RecordPlaying();
  // "预约录制" on `programme` of `channel` (a programme to come, or a past one the archive
  // holds), and on a line of the programme list; false when it cannot be recorded or is already.
  bool RecordProgramme(TreeNode channel, const TProgramme& programme);
  bool CanRecordProgramme(TreeNode channel, const TProgramme& programme) const;
  bool RecordProgrammeRow(int row);
  bool CanRecordProgrammeRow(int row) const;

  std::vector<TRecordingRow> Rows() const;
  // Stops a running recording, or drops a scheduled one.
  void Stop(int id);
  // Deletes a recording that is not running, with its file.
  void Delete(int id);
  // The file of a recording, for the player; empty when it has none.
  std::string FileOf(int id) const;
  void OpenFolder(int id);

  // On quit: the question to ask when recordings run or are due within ten minutes; none when
  // the program may simply quit.
  std::optional<std::string> QuitQuestion() const;

  // The channel's lines for a recording (its own first), as the player would use them.
  std::function<std::vector<TRecordingLine>(const TRecordingPlan& plan)> LinesOf;
  // A note for the status pane ("开始录制：…", "录制完成：…").
  std::function<void(const std::string& text)> Note;
  // A query of the owner: the channel playing (nullptr for none).
  std::function<TreeNode()> Playing;
  // A programme was scheduled: the guide's marks change.
  std::function<void()> ScheduleChanged;

  TRecordings& recordings() { return *recordings_; }
  // The minutes before and after a scheduled programme (0 to 60 and 0 to 120).
  int before_minutes() const { return before_minutes_; }
  int after_minutes() const { return after_minutes_; }
  void SetMargins(int before, int after);
  // Where the recordings go; an empty folder is the default one.
  const std::string& folder() const { return recordings_->Settings().folder; }
  void SetFolder(const std::string& folder);
  TRecordingFormat format() const;
  void SetFormat(TRecordingFormat format);
  // The time-shift buffer's length (1 to 120 minutes), for the buffers the player starts next.
  int timeshift_minutes() const { return timeshift_minutes_; }
  void SetTimeshiftMinutes(int minutes);

 private:
  int64_t Now() const;
  void Save();
  void Changed();
  // Sets `key` in the settings file; a null value removes it.
  void Write(const char* key, const QVariant& value);

  // The archive's address of a past `programme` of `channel`, when it still holds it.
  std::optional<std::string> ArchiveOf(TreeNode channel, const TProgramme& programme) const;

  TRecordingPort& view_;
  TTreeChannels& channels_;
  TGuideController& guide_;
  const std::function<int64_t()> clock_;
  const std::string file_;
  const std::string settings_file_;
  std::unique_ptr<TRecordings> recordings_;
  // Lines of the file this version does not understand, written back as they were.
  std::vector<std::string> unknown_;
  int before_minutes_ = 1;
  int after_minutes_ = 2;
  int timeshift_minutes_ = 30;
};

}  // namespace qelvu
