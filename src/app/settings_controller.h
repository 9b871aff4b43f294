// `TSettingsController`: "设置…" in the window - whether the channels' numbers show, the lock's
// PIN (set, changed or cleared) and the words that lock a category with it, where recordings go
// and in what form, the margins of a scheduled recording, the time-shift buffer's length and
// which of a channel's lines play first. A PIN once set is asked for before the settings open,
// so that nobody clears it who does not know it.
//
// Owned by `TMain`; edits the features whose settings these are. Window thread only.
#pragma once

#include "app/channel_check.h"
#include "app/lock_controller.h"
#include "app/main_view.h"
#include "app/number_entry.h"
#include "app/recording_controller.h"

namespace qelvu {

class TSettingsController {
 public:
  TSettingsController(TLockPort& view, TLockController& lock, TNumberEntry& numbers,
                      TRecordingController& recordings, TChannelCheck& check)
      : view_(view), lock_(lock), numbers_(numbers), recordings_(recordings), check_(check) {}

  // Shows the settings to edit and keeps what the user changed.
  void Edit();

 private:
  TLockPort& view_;
  TLockController& lock_;
  TNumberEntry& numbers_;
  TRecordingController& recordings_;
  TChannelCheck& check_;
};

}  // namespace qelvu
