// `TReminderController`: the reminders in the window - "提醒我" on a programme to come, the
// reminders kept in their file across runs, each told when it comes due (at its start or the lead
// the user set: 0, 1, 5 or 10 minutes), one missed while the program was closed told once while
// its programme is on, and each following its programme when a newer guide moves it (or dropped,
// with a note, when it is gone). Owned by `TMain`, which gives it the guide's answers by a
// reminder's channel and plays what the user asks to watch. Window thread only.
#pragma once

#include <QCoreApplication>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/main_view.h"
#include "channels/channel_sources.h"
#include "guide/reminders.h"

namespace qelvu {

// The leads the user may choose, in minutes.
inline constexpr int kReminderLeads[] = {0, 1, 5, 10};

class TReminderController {
  Q_DECLARE_TR_FUNCTIONS(TReminderController)

 public:
  // `clock` gives the time (Unix seconds); `file` keeps the reminders, `settings_file` the lead.
  TReminderController(TReminderPort& view, std::function<int64_t()> clock = {},
                      std::string file = GetRemindersFileName(),
                      std::string settings_file = GetSettingsFileName());

  // At the window's start: the reminders of the last run are read; those due are told once the
  // list is shown with its guide (GuideChanged), or when the timer comes.
  void Load();
  // "提醒我" on `programme` of the channel named `channel_name` playing from `address` (UTF-8),
  // or with `daily` "每天提醒": its title on that channel each day. False for a programme that
  // has begun, or one reminded of already. Throws when the file cannot be written.
  bool Remind(const std::string& channel_name, const std::string& address,
              const TProgramme& programme, bool daily = false);
  // Whether the programme of that channel has a reminder (a daily one covers each day's).
  bool Reminded(const std::string& address, const TProgramme& programme) const;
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
  // "观看" on the notice `id`: the reminder told with it, for the owner to play; nothing for
  // a notice not given.
  std::optional<TReminder> Watch(int id) const;

  // The guide's programmes of a reminder's channel from `from` to `to`; nullopt when the guide
  // has none there (it does not cover that time of the channel).
  std::function<std::optional<std::vector<TProgramme>>(const TReminder& reminder, int64_t from,
                                                       int64_t to)>
      Programmes;
  // A note for the status pane ("已设提醒：…", "提醒已取消：…").
  std::function<void(const std::string& text)> Note;
  // The file of the logo of a reminder's channel (TReminderNotice::image); unset, none.
  std::function<std::string(const TReminder& reminder)> LogoFile;

 private:
  int64_t Now() const;
  // Tells the reminders due, then sets the timer for the next one.
  void Tell();
  void Save();

  TReminderPort& view_;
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
