// `TReminderController`: the reminders in the window - "提醒我" on a programme to come, the
// reminders kept in their file across runs, each told when it comes due (at its start or the lead
// the user set: 0, 1, 5 or 10 minutes), one missed while the program was closed told once while
// its programme is on, and each following its programme when a newer guide moves it (or dropped,
// with a note, when it is gone). "提醒我" is offered on a programme of a channel in the tree, on a
// line of the programme list and on one of the programme search's results; the lists and the grid
// ask it which programmes to mark. Owned by `TMain`, which plays what the user asks to watch and
// redraws the marks when the reminders change; it reads the tree's channels and the guide it is
// given. Window thread only.
#pragma once

#include <QCoreApplication>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/guide_controller.h"
#include "app/main_view.h"
#include "app/programme_search.h"
#include "app/tree_channels.h"
#include "channels/channel_sources.h"
#include "guide/reminders.h"

namespace qelvu {

// The leads the user may choose, in minutes.
inline constexpr int kReminderLeads[] = {0, 1, 5, 10};

class TReminderController {
  Q_DECLARE_TR_FUNCTIONS(TReminderController)

 public:
  // `clock` gives the time (Unix seconds); `file` keeps the reminders, `settings_file` the lead.
  TReminderController(TReminderPort& view, const TTreeChannels& channels, TGuideController& guide,
                      const TProgrammeSearch& finder, std::function<int64_t()> clock = {},
                      std::string file = GetRemindersFileName(),
                      std::string settings_file = GetSettingsFileName());

  // At the window's start: the reminders of the last run are read; those due are told once the
  // list is shown with its guide (GuideChanged), or when the timer comes.
  void Load();
  // "提醒我" on `programme` of `channel` (a channel of the list or a pinned one), or with `daily`
  // "每天提醒": its title on that channel each day. False for a programme that has begun, or one
  // reminded of already. Throws when the file cannot be written.
  bool Remind(TreeNode channel, const TProgramme& programme, bool daily = false);
  // Whether "提醒我" is offered on that programme: it is still to come and has no reminder.
  bool CanRemind(TreeNode channel, const TProgramme& programme) const;
  // The same for a line of the programme list and of the programme search's results.
  bool RemindRow(int row, bool daily = false);
  bool CanRemindRow(int row) const;
  bool RemindFound(int row, bool daily = false);
  bool CanRemindFound(int row) const;
  // Whether the programme of that channel has a reminder (a daily one covers each day's), for
  // the lists and the grid that mark it.
  bool Reminded(TreeNode channel, const TProgramme& programme) const;
  // The reminders, by start; Remove takes one away (false when it is not held).
  const std::vector<TReminder>& Items() const { return reminders_.Items(); }
  bool Remove(const TReminder& reminder);
  // The lead in minutes (one of kReminderLeads), kept in the settings file.
  int Lead() const { return lead_minutes_; }
  void SetLead(int minutes);

  // The timer StartReminderTimer set: the reminders due are told.
  void Timer();
  // The guide changed (or a list is shown with it): the reminders follow their programmes, and
  // those due are told.
  void GuideChanged();
  // "观看" on the notice `id`: the window comes to the front and the reminder's channel plays
  // (Play); nothing for a notice not given or a channel no longer in the list.
  void Watch(int id);

  // A note for the status pane ("已设提醒：…", "提醒已取消：…").
  std::function<void(const std::string& text)> Note;
  // Plays `channel`, a reminder's the user asked to watch.
  std::function<void(TreeNode channel)> Play;
  // A reminder was set or removed: the marks in the lists and the grid change.
  std::function<void()> Changed;

 private:
  int64_t Now() const;
  // The reminder's channel in the tree; nullptr when the list no longer has it.
  TreeNode ChannelOf(const TReminder& reminder) const;
  // The guide's programmes of a reminder's channel from `from` to `to`; nullopt when the guide
  // has none there (it does not cover that time of the channel).
  std::optional<std::vector<TProgramme>> Programmes(const TReminder& reminder, int64_t from,
                                                    int64_t to) const;
  // The file of the logo of a reminder's channel (TReminderNotice::image); empty for none.
  std::string LogoFile(const TReminder& reminder) const;
  // Tells the reminders due, then sets the timer for the next one.
  void Tell();
  void Save();

  TReminderPort& view_;
  const TTreeChannels& channels_;
  TGuideController& guide_;
  const TProgrammeSearch& finder_;
  const std::function<int64_t()> clock_;
  const std::string file_;
  const std::string settings_file_;
  TReminders reminders_;
  int lead_minutes_ = 0;
  // The reminders told, by their notice's id.
  std::map<int, TReminder> told_;
  int next_id_ = 1;
};

}  // namespace qelvu
