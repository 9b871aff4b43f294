// The user's reminders of programmes to come: which programme (its start, its channel's name and
// address, its title), kept in a UTF-8 file under the user's data folder, and what becomes of them
// as time passes and the guide changes.
//
// The file has one reminder a line, "start<TAB>channel name<TAB>channel address<TAB>title", the
// start as "YYYY-MM-DDTHH:MM:SSZ"; tabs and line breaks inside a field are written as spaces.
// A reminder that comes again each day has a fifth field, "daily"
// ("start<TAB>channel name<TAB>channel address<TAB>title<TAB>daily"), its start the next time it
// is due; a reader that knows only four fields takes it for a reminder of that one programme.
// It is replaced atomically; a line that cannot be read is passed over, never an error. Pure
// apart from Load and Save; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guide/guide_reader.h"

namespace qelvu {

struct TReminder {
  int64_t start = 0;
  // UTF-8, as the tree names the channel and plays it.
  std::string channel_name;
  std::string channel_address;
  std::string title;
  // The same title on the same channel each day: told, it moves on to the next day's programme.
  bool daily = false;

  friend bool operator==(const TReminder&, const TReminder&) = default;
};

// How far a programme may move in a newer guide and still be the one reminded of.
inline constexpr int64_t kReminderFollowSeconds = 2 * 3600;
// How many days on a daily reminder looks for its title when its day has none.
inline constexpr int kDailyReminderDays = 7;

// What a newer guide did to a reminder: moved it (`after` holds where to), or dropped it
// (`after` empty) because the programme is no longer there.
struct TReminderChange {
  TReminder before;
  std::optional<TReminder> after;
};

class TReminders {
 public:
  // By start, then as added.
  const std::vector<TReminder>& Items() const { return items_; }
  // False when the same reminder is held already.
  bool Add(TReminder reminder);
  // False when it was not held.
  bool Remove(const TReminder& reminder);
  bool Contains(const TReminder& reminder) const;
  // Whether `programme` of the channel at `address` is reminded of: the one at a reminder's
  // start, or for a daily reminder any of its title from its day on.
  bool Covers(const std::string& address, const TProgramme& programme) const;

  // The first time one is due with `lead` seconds before its start (INT64_MAX for none).
  int64_t NextDue(int64_t lead) const;
  // Takes out the reminders due at `now` with `lead` seconds before their start, by start. Of
  // those whose programme is over (`stop_of` gives its end, 0 when the guide does not know it:
  // then it counts as over an hour after its start), none is returned: a reminder missed while
  // the program was closed is told once only while its programme is on. A daily one is kept,
  // moved on by whole days until it is no longer due.
  std::vector<TReminder> TakeDue(int64_t now, int64_t lead,
                                 const std::function<int64_t(const TReminder&)>& stop_of);
  // Follows a newer guide: `near` gives the programmes of a reminder's channel within
  // kReminderFollowSeconds of its start, or nullopt when the guide does not cover that time of
  // the channel (the reminder then stays as it is). A reminder whose programme is there at its
  // start stays; else one of the same title nearest to it is followed; else it is dropped. A
  // daily one without its title that day looks on day by day (up to kDailyReminderDays), stops
  // at the first day the guide does not cover, and is dropped only when every day was covered.
  std::vector<TReminderChange> FollowGuide(
      const std::function<std::optional<std::vector<TProgramme>>(const TReminder&)>& near);

  std::string Compose() const;
  static TReminders Parse(std::string_view text);
  // A missing or unreadable file gives none; never throws.
  static TReminders Load(const std::string& path);
  // Replaces the file atomically, its folder made when missing. Throws std::runtime_error naming
  // the file and the reason.
  void Save(const std::string& path) const;

 private:
  void Sort();

  std::vector<TReminder> items_;
};

// $XDG_DATA_HOME/qelvu/reminders.txt (~/.local/share/... when that is unset or empty).
std::string GetRemindersFileName();

}  // namespace qelvu
