// Keeps the web engine's own media controls off the desktop.
//
// Qt WebEngine registers an MPRIS player of its own (org.mpris.MediaPlayer2.chromium.*) for a
// page's media and listens to the media keys itself; with the program's player on the bus the
// desktop would show two players for one picture. Call before the engine starts (before the
// QApplication is made); any thread, once.
#pragma once

#include <string>

namespace qelvu {

// The engine's features behind its player and media keys.
inline constexpr char kEngineMediaFeatures[] = "HardwareMediaKeyHandling,MediaSessionService";

// `flags` (QTWEBENGINE_CHROMIUM_FLAGS) with kEngineMediaFeatures disabled: added to a
// --disable-features switch already there (the engine reads only the last one), else as one of
// its own.
std::string WithEngineMediaOff(const std::string& flags);

// Sets QTWEBENGINE_CHROMIUM_FLAGS to WithEngineMediaOff of its value.
void TurnOffEngineMediaControls();

}  // namespace qelvu
