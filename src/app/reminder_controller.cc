/*
 * Keeps the user's programme reminders across runs and tells each one when it comes due. Reminders
 * are added from a tree channel, a programme-list row or a search result, and each is checked
 * against the guide first. Tell is the central step: it takes the due reminders from TReminders
 * within the lead and saves if the list changed. It then gives each told reminder a notice id in
 * `told_`, so that Watch can later play its channel, and restarts the view's timer for the next
 * due time, waiting at most a minute. GuideChanged first lets reminders follow moved programmes,
 * then tells; the Note and Changed callbacks report additions and removals.
 */
#include "app/reminder_controller.h"

#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "app/local_time.h"
#include "app/settings_file.h"
#include "app/ui_text.h"
#include "channels/dropped_failure.h"

namespace qelvu {
namespace {

constexpr char kLeadKey[] = "reminders/lead_minutes";

// The timer waits at most this long at once: a clock set forwards, or a machine woken from
// sleep, is seen within it.
constexpr int64_t kLongestWaitSeconds = 60;
// A start tells the reminders due with its list's guide, or after this long without one.
constexpr int kFirstTellMs = 10000;

}  // namespace

TReminderController::TReminderController(TReminderPort& view, const TTreeChannels& channels,
                                         TGuideController& guide, const TProgrammeSearch& finder,
                                         std::function<int64_t()> clock, std::string file,
                                         std::string settings_file)
    : view_(view),
      channels_(channels),
      guide_(guide),
      finder_(finder),
      clock_(std::move(clock)),
      file_(std::move(file)),
      settings_file_(std::move(settings_file)) {}

// A given clock replaces the system time (Unix seconds).
int64_t TReminderController::Now() const { return clock_ ? clock_() : std::time(nullptr); }

void TReminderController::Load() {
  reminders_ = TReminders::Load(file_);
  const QSettings settings(Qt8(settings_file_), QSettings::IniFormat);
  const int lead = settings.value(QLatin1String(kLeadKey), 0).toInt();
  // A stored lead that is not one of kReminderLeads, or a missing key read as 0, falls back to 0,
  // which tells a reminder at its programme's start.
  lead_minutes_ = std::find(std::begin(kReminderLeads), std::end(kReminderLeads), lead) !=
                          std::end(kReminderLeads)
                      ? lead
                      : 0;
  // Told once the list is shown with its guide (GuideChanged), which knows when a programme
  // missed while the program was closed ends; without a list, when the timer comes.
  if (!Items().empty()) view_.StartReminderTimer(kFirstTellMs);
}

void TReminderController::Save() { reminders_.Save(file_); }

bool TReminderController::Remind(TreeNode channel, const TProgramme& programme, bool daily) {
  // Besides CanRemind's check against the guide's time, a programme that has begun by this
  // controller's own clock is also refused.
  if (!CanRemind(channel, programme) || programme.start <= Now()) return false;
  const std::string name = channels_.NameOf(channel);
  // Nothing is saved, told or noted when TReminders refuses the reminder.
  if (!reminders_.Add(
          {programme.start, name, channels_.AddressOf(channel), programme.title, daily})) {
    return false;
  }
  Save();
  // Telling at once tells a reminder that already falls inside the lead, and restarts the timer
  // for the new one.
  Tell();
  if (Note) {
    Note(Utf8((daily ? tr("已设每天提醒：%1 %2") : tr("已设提醒：%1 %2"))
                  .arg(Qt8(name), Qt8(programme.title))));
  }
  if (Changed) Changed();
  return true;
}

bool TReminderController::CanRemind(TreeNode channel, const TProgramme& programme) const {
  return channel.IsChannel() && programme.start > guide_.Now() && !Reminded(channel, programme);
}

bool TReminderController::RemindRow(int row, bool daily) {
  const std::optional<TProgramme> programme = guide_.ProgrammeAt(row);
  // A row with no programme gives nullopt, and so false.
  return programme && Remind(guide_.Shown(), *programme, daily);
}

bool TReminderController::CanRemindRow(int row) const {
  const std::optional<TProgramme> programme = guide_.ProgrammeAt(row);
  return programme && CanRemind(guide_.Shown(), *programme);
}

bool TReminderController::RemindFound(int row, bool daily) {
  const std::optional<TFoundProgramme> found = finder_.At(row);
  return found && Remind(found->channel, found->programme, daily);
}

bool TReminderController::CanRemindFound(int row) const {
  const std::optional<TFoundProgramme> found = finder_.At(row);
  return found && CanRemind(found->channel, found->programme);
}

bool TReminderController::Reminded(TreeNode channel, const TProgramme& programme) const {
  // The match is made by the channel's address, so the same programme on a channel with a
  // different address is not marked.
  return channel.IsChannel() && reminders_.Covers(channels_.AddressOf(channel), programme);
}

bool TReminderController::Remove(const TReminder& reminder) {
  if (!reminders_.Remove(reminder)) return false;
  Save();
  if (Changed) Changed();
  return true;
}

void TReminderController::SetLead(int minutes) {
  if (std::find(std::begin(kReminderLeads), std::end(kReminderLeads), minutes) ==
      std::end(kReminderLeads)) {
    return;
  }
  lead_minutes_ = minutes;
  // The lead is written only after the check above accepts it; Tell then restarts the timer under
  // the new lead.
  WriteSettings(settings_file_, [minutes](QSettings& settings) {
    settings.setValue(QLatin1String(kLeadKey), minutes);
  });
  Tell();
}

void TReminderController::Timer() { Tell(); }

void TReminderController::Tell() {
  const int64_t now = Now();
  // Minutes become seconds; for example, a lead of 5 gives 300.
  const int64_t lead = int64_t{lead_minutes_} * 60;
  // A daily one told stays, moved on a day.
  const std::vector<TReminder> before = Items();
  // For each candidate, the callback looks in the guide over [start, start+1) for the programme
  // with the same start and title and gives its stop. It gives 0 when the guide has no such
  // programme.
  const std::vector<TReminder> due = reminders_.TakeDue(now, lead, [&](const TReminder& reminder) {
    const auto programmes = Programmes(reminder, reminder.start, reminder.start + 1);
    if (!programmes) return int64_t{0};
    for (const TProgramme& programme : *programmes) {
      if (programme.start == reminder.start && programme.title == reminder.title) {
        return programme.stop;
      }
    }
    return int64_t{0};
  });
  // Comparing with the copy taken before tells whether TakeDue took or moved any reminder, and
  // only then is the file written, through DropFailure.
  if (Items() != before) {
    DropFailure(lcList(), "Saving the reminders", [this] { Save(); });
  }
  for (const TReminder& reminder : due) {
    // Notice ids count up from 1, and each told reminder stays in `told_` under its id.
    const int id = next_id_++;
    told_[id] = reminder;
    view_.TellReminder({id, reminder.title,
                        LocalClock(reminder.start) + "  " + reminder.channel_name,
                        reminder.channel_name, LogoFile(reminder)});
  }
  const int64_t next = reminders_.NextDue(lead);
  if (next != INT64_MAX) {
    // For example, a reminder due in 300 s waits 60 s (60000 ms), and one already past waits 1 s;
    // INT64_MAX means none is left, and no timer is started.
    const int64_t wait = std::clamp<int64_t>(next - now, 1, kLongestWaitSeconds);
    view_.StartReminderTimer(static_cast<int>(wait * 1000));
  }
}

void TReminderController::GuideChanged() {
  // With no reminders there is nothing to follow, and Tell is skipped too.
  if (Items().empty()) return;
  const std::vector<TReminderChange> changes =
      reminders_.FollowGuide([this](const TReminder& reminder) {
        // The guide is searched kReminderFollowSeconds either side of the start; the +1 makes the
        // end second count, because `to` is not included.
        return Programmes(reminder, reminder.start - kReminderFollowSeconds,
                          reminder.start + kReminderFollowSeconds + 1);
      });
  if (!changes.empty()) DropFailure(lcList(), "Saving the reminders", [this] { Save(); });
  for (const TReminderChange& change : changes) {
    // Only a change with no `after`, a reminder dropped because its programme is gone, gets a
    // note.
    if (change.after || !Note) continue;
    Note(Utf8(tr("提醒已取消：%1 %2 不在新的节目单里")
                  .arg(Qt8(change.before.channel_name), Qt8(change.before.title))));
  }
  Tell();
}

void TReminderController::Watch(int id) {
  const auto found = told_.find(id);
  if (found == told_.end()) return;
  view_.RaiseWindow();
  // When the channel has left the list, the window still comes to the front but nothing plays.
  if (const TreeNode channel = ChannelOf(found->second); channel && Play) Play(channel);
}

TreeNode TReminderController::ChannelOf(const TReminder& reminder) const {
  return channels_.ByAddress(reminder.channel_address, reminder.channel_name);
}

std::optional<std::vector<TProgramme>> TReminderController::Programmes(const TReminder& reminder,
                                                                       int64_t from,
                                                                       int64_t to) const {
  const TreeNode channel = ChannelOf(reminder);
  if (!channel) return std::nullopt;
  std::vector<TProgramme> programmes = guide_.Programmes(channel, from, to);
  // An empty result becomes nullopt, so callers treat a guide that does not cover that time apart
  // from a real list of programmes.
  if (programmes.empty()) return std::nullopt;
  return programmes;
}

std::string TReminderController::LogoFile(const TReminder& reminder) const {
  const TreeNode channel = ChannelOf(reminder);
  return channel ? view_.ChannelLogoFile(channel) : std::string();
}

}  // namespace qelvu
