/*
 * Appends kEngineMediaFeatures to the last word-starting --disable-features switch in
 * QTWEBENGINE_CHROMIUM_FLAGS, or adds a switch of its own; TurnOffEngineMediaControls writes the
 * result back before the engine reads it.
 */
#include "desktop/engine_media.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace qelvu {

std::string WithEngineMediaOff(const std::string& flags) {
  constexpr std::string_view kSwitch = "--disable-features=";
  // The last switch is the one the engine reads.
  size_t found = std::string::npos;
  for (size_t at = flags.find(kSwitch); at != std::string::npos; at = flags.find(kSwitch, at + 1)) {
    if (at == 0 || flags[at - 1] == ' ') found = at;
  }
  if (found == std::string::npos) {
    return flags + (flags.empty() ? "" : " ") + std::string(kSwitch) + kEngineMediaFeatures;
  }
  const size_t end = std::min(flags.find(' ', found), flags.size());
  // A bare "--disable-features=" has no list yet, so no comma goes in: "--x --disable-features=A"
  // becomes "--x --disable-features=A,HardwareMediaKeyHandling,MediaSessionService".
  const bool empty_list = end == found + kSwitch.size();
  return flags.substr(0, end) + (empty_list ? "" : ",") + kEngineMediaFeatures + flags.substr(end);
}

void TurnOffEngineMediaControls() {
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", WithEngineMediaOff(flags ? flags : "").c_str(), 1);
}

}  // namespace qelvu
