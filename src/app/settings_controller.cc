#include "app/settings_controller.h"

#include <optional>

namespace qelvu {

void TSettingsController::Edit() {
  if (!lock_.AskPinIfSet()) return;
  const TLockSettings current{
      numbers_.shown(), lock_.lock().HasPin(), {}, false, lock_.lock().adult_words()};
  const std::optional<TLockSettings> edited = view_.EditSettings(current);
  if (!edited) return;
  if (edited->show_numbers != current.show_numbers) numbers_.SetShown(edited->show_numbers);
  if (edited->adult_words != current.adult_words) lock_.SetAdultWords(edited->adult_words);
  if (edited->clear_pin) {
    lock_.SetPin({});
  } else if (!edited->new_pin.empty()) {
    lock_.SetPin(edited->new_pin);
  }
}

}  // namespace qelvu
