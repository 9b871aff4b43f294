/*
 * Keeps the user's reminders sorted by start, stably, so equal starts stay in the order they were
 * added, and reads and writes them as tab-separated lines. Add cleans the fields and refuses an
 * exact duplicate. TakeDue takes out what is due, drops reminders whose programme is over, and
 * moves daily ones on by whole days. FollowGuide asks the caller's lookup for nearby programmes
 * and keeps, moves or drops each reminder to match. Every step that changes the list ends in Sort,
 * because NextDue reads only the front.
 */
#include "guide/reminders.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "channels/atomic_file.h"
#include "channels/watch_lists.h"
#include "common/text_lines.h"
#include "guide/guide_time.h"

namespace qelvu {
namespace {

// A field on one line of the file: its own tabs and line breaks would split it.
std::string Field(std::string text) {
  for (char& c : text) {
    // Compose writes one reminder a line with tab-separated fields, so any of these characters
    // inside a field would break the line when Parse reads it back.
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A programme with no known end is taken to last this long.
constexpr int64_t kUnknownLength = 3600;
constexpr int64_t kDay = 86400;
// Parse treats a fifth field as daily only when it equals this text exactly; any other fifth field
// reads as a one-off reminder.
constexpr char kDailyField[] = "daily";

// The programme of `programmes` with the reminder's title nearest its start, within
// kReminderFollowSeconds; nullptr for none.
const TProgramme* Nearest(const TReminder& reminder, const std::vector<TProgramme>& programmes) {
  const TProgramme* nearest = nullptr;
  for (const TProgramme& programme : programmes) {
    if (programme.title != reminder.title ||
        std::abs(programme.start - reminder.start) > kReminderFollowSeconds) {
      continue;
    }
    if (nearest == nullptr ||
        std::abs(programme.start - reminder.start) < std::abs(nearest->start - reminder.start)) {
      nearest = &programme;
    }
  }
  return nearest;
}

}  // namespace

void TReminders::Sort() {
  // A stable sort keeps reminders with equal starts in the order they were added, as Items
  // promises.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const TReminder& a, const TReminder& b) { return a.start < b.start; });
}

bool TReminders::Add(TReminder reminder) {
  // The fields are cleaned before the duplicate check, so two reminders that differ only by a tab
  // versus a space count as the same one.
  reminder.channel_name = Field(std::move(reminder.channel_name));
  reminder.channel_address = Field(std::move(reminder.channel_address));
  reminder.title = Field(std::move(reminder.title));
  if (Contains(reminder)) return false;
  items_.push_back(std::move(reminder));
  Sort();
  return true;
}

bool TReminders::Remove(const TReminder& reminder) {
  // A match needs all five fields equal. Erasing keeps the order, so no re-sort is needed.
  const auto found = std::find(items_.begin(), items_.end(), reminder);
  if (found == items_.end()) return false;
  items_.erase(found);
  return true;
}

bool TReminders::Contains(const TReminder& reminder) const {
  return std::find(items_.begin(), items_.end(), reminder) != items_.end();
}

bool TReminders::Covers(const std::string& address, const TProgramme& programme) const {
  return std::any_of(items_.begin(), items_.end(), [&](const TReminder& reminder) {
    if (reminder.channel_address != address || reminder.title != programme.title) return false;
    // A daily reminder matches any programme of its title starting no earlier than two hours
    // before its own start. A one-off reminder matches only the exact start.
    return reminder.daily ? programme.start >= reminder.start - kReminderFollowSeconds
                          : programme.start == reminder.start;
  });
}

int64_t TReminders::NextDue(int64_t lead) const {
  // Only the front is read, which is the earliest start because every change ends sorted.
  return items_.empty() ? INT64_MAX : items_.front().start - lead;
}

std::vector<TReminder> TReminders::TakeDue(
    int64_t now, int64_t lead, const std::function<int64_t(const TReminder&)>& stop_of) {
  std::vector<TReminder> due;
  std::vector<TReminder> kept;
  for (TReminder& reminder : items_) {
    // Not due yet: kept unchanged.
    if (reminder.start - lead > now) {
      kept.push_back(std::move(reminder));
      continue;
    }
    int64_t stop = stop_of ? stop_of(reminder) : 0;
    // A missing callback, a 0, or any end not after the start counts as an end one hour after the
    // start.
    if (stop <= reminder.start) stop = reminder.start + kUnknownLength;
    // A copy is returned, because a daily reminder is moved forward below. A one-off reminder that
    // is past due leaves items_ whether or not it is returned.
    if (now < stop) due.push_back(reminder);
    if (!reminder.daily) continue;
    // Tomorrow's is found in the guide when it follows the reminder.
    reminder.start += ((now - (reminder.start - lead)) / kDay + 1) * kDay;
    // The moved reminder is compared only with those kept so far, so it does not duplicate one
    // already kept.
    if (std::find(kept.begin(), kept.end(), reminder) == kept.end()) {
      kept.push_back(std::move(reminder));
    }
  }
  items_ = std::move(kept);
  Sort();
  return due;
}

std::vector<TReminderChange> TReminders::FollowGuide(
    const std::function<std::optional<std::vector<TProgramme>>(const TReminder&)>& near) {
  std::vector<TReminderChange> changes;
  std::vector<TReminder> kept;
  for (TReminder& reminder : items_) {
    std::optional<std::vector<TProgramme>> programmes = near(reminder);
    // The guide does not cover this time of the channel, so the reminder stays and no change is
    // reported.
    if (!programmes) {
      kept.push_back(std::move(reminder));
      continue;
    }
    // `before` is captured here, before any move.
    TReminderChange change{reminder, std::nullopt};
    TReminder looked = reminder;
    const TProgramme* nearest = Nearest(looked, *programmes);
    // A daily reminder skips the days without its title, as far as the guide reaches.
    for (int day = 1; nearest == nullptr && reminder.daily && day <= kDailyReminderDays; ++day) {
      looked.start = reminder.start + day * kDay;
      programmes = near(looked);
      if (!programmes) break;
      nearest = Nearest(looked, *programmes);
    }
    // The programme is still at its start: nothing changes and no change is reported.
    if (nearest != nullptr && nearest->start == reminder.start) {
      kept.push_back(std::move(reminder));
      continue;
    }
    // The reminder follows the nearest programme, which may be on a later day. A daily reminder
    // that reached an uncovered day moves to that day's time instead. Daily at day D, with no
    // title on D or D+1 and D+2 uncovered, gives a start of D+2 at the same hour. Otherwise the
    // reminder is dropped and `after` stays empty.
    if (nearest != nullptr || (reminder.daily && !programmes)) {
      reminder.start = nearest != nullptr ? nearest->start : looked.start;
      change.after = reminder;
      // The same programme reminded of twice (moved onto another reminder) is one reminder.
      if (std::find(kept.begin(), kept.end(), reminder) == kept.end()) {
        kept.push_back(std::move(reminder));
      }
    }
    changes.push_back(std::move(change));
  }
  items_ = std::move(kept);
  Sort();
  // This removes equal reminders that end up next to each other after sorting, such as a moved one
  // landing on a reminder kept later in the loop.
  items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
  return changes;
}

std::string TReminders::Compose() const {
  std::string text;
  for (const TReminder& reminder : items_) {
    // FormatUtc writes the "Z" form, which Parse reads back through ParseIsoTime.
    text += FormatUtc(reminder.start) + '\t' + reminder.channel_name + '\t' +
            reminder.channel_address + '\t' + reminder.title +
            (reminder.daily ? std::string("\t") + kDailyField : std::string()) + '\n';
  }
  return text;
}

// A line is skipped when it has fewer than four fields, an unreadable start, or an empty channel
// address. Each reminder goes through Add, so fields are cleaned, duplicate lines collapse, and
// the result is sorted.
TReminders TReminders::Parse(std::string_view text) {
  TReminders reminders;
  while (!text.empty()) {
    const std::vector<std::string_view> fields = SplitTabs(TakeLine(text));
    if (fields.size() < 4) continue;
    const std::optional<int64_t> start = ParseIsoTime(fields[0]);
    if (!start || fields[2].empty()) continue;
    reminders.Add({*start, std::string(fields[1]), std::string(fields[2]), std::string(fields[3]),
                   fields.size() > 4 && fields[4] == kDailyField});
  }
  return reminders;
}

TReminders TReminders::Load(const std::string& path) {
  // Binary mode hands the bytes over unchanged. A file that cannot be opened gives an empty list.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

void TReminders::Save(const std::string& path) const { WriteFileReplacing(path, Compose()); }

std::string GetRemindersFileName() { return GetDataFileName("reminders.txt"); }

}  // namespace qelvu
