// How the program speaks beyond its own texts: Qt's standard dialogs and buttons in the
// interface's language, and a terminal left quiet at a normal start.
//
// Call both on the main thread: QuietEngineLogs before the application object exists (the
// engine reads its flags when it starts), InstallQtTranslations after.
#pragma once

class QCoreApplication;

namespace qelvu {

// Loads Qt's own translations (Debian's qt6-translations-l10n) for the user's locale when it is
// Chinese, and Simplified Chinese otherwise, since the interface itself is Chinese. False when
// none could be loaded; the dialogs then stay in English.
bool InstallQtTranslations(QCoreApplication& application);

// Keeps Qt WebEngine's start-up report, the pages' console messages and Chromium's routine error
// lines off the terminal, unless the user set the logging rules or the engine's log level. The
// program's own categories are left as they are.
void QuietEngineLogs();

}  // namespace qelvu
