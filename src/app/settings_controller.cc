/*
 * Shows the settings dialog and hands each changed value to the feature that owns it. Edit
 * snapshots the current values from the lock, number entry, recordings and channel check into one
 * TSettings. It lets the view edit that copy, then compares field by field, so only settings that
 * differ are pushed back.
 */
#include "app/settings_controller.h"

#include <optional>

namespace qelvu {

void TSettingsController::Edit() {
  // A false answer, from a wrong or cancelled PIN, leaves every setting untouched and opens no
  // dialog.
  if (!lock_.AskPinIfSet()) return;
  const TSettings current{.show_numbers = numbers_.shown(),
                          .has_pin = lock_.lock().HasPin(),
                          .adult_words = lock_.lock().adult_words(),
                          .recordings_folder = recordings_.folder(),
                          .recording_format = recordings_.format(),
                          .before_minutes = recordings_.before_minutes(),
                          .after_minutes = recordings_.after_minutes(),
                          .timeshift_minutes = recordings_.timeshift_minutes(),
                          .line_ranking = check_.Ranking()};
  const std::optional<TSettings> edited = view_.EditSettings(current);
  // Nothing means the user cancelled, so no feature is called.
  if (!edited) return;
  if (edited->recordings_folder != current.recordings_folder)
    recordings_.SetFolder(edited->recordings_folder);
  if (edited->recording_format != current.recording_format)
    recordings_.SetFormat(edited->recording_format);
  // Both margins go through one SetMargins call, so a change to either passes both; for example,
  // before 5→10 with after 15 unchanged calls SetMargins(10, 15).
  if (edited->before_minutes != current.before_minutes ||
      edited->after_minutes != current.after_minutes)
    recordings_.SetMargins(edited->before_minutes, edited->after_minutes);
  if (edited->timeshift_minutes != current.timeshift_minutes)
    recordings_.SetTimeshiftMinutes(edited->timeshift_minutes);
  if (edited->line_ranking != current.line_ranking) check_.SetRanking(edited->line_ranking);
  if (edited->show_numbers != current.show_numbers) numbers_.SetShown(edited->show_numbers);
  if (edited->adult_words != current.adult_words) lock_.SetAdultWords(edited->adult_words);
  // clear_pin wins over a typed new_pin, and with neither the PIN stays as it was.
  if (edited->clear_pin) {
    lock_.SetPin({});
  } else if (!edited->new_pin.empty()) {
    lock_.SetPin(edited->new_pin);
  }
}

}  // namespace qelvu
