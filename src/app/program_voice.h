// How the program speaks: its own texts and Qt's standard dialogs and buttons in the
// interface's language, and a terminal left quiet at a normal start.
//
// The program's texts are written in Chinese, which stay the source texts of its catalogues:
// Chinese needs no catalogue of the program's own, English takes qelvu_en.qm from the
// resources. Call everything on the main thread: QuietEngineLogs before the application object
// exists (the engine reads its flags when it starts), the rest after.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTranslator>

class QCoreApplication;

namespace qelvu {

enum class TLanguage { Chinese, English };

// The interface's language: `chosen` (QELVU_LANGUAGE: "zh_CN", "zh", "en", ...) when it names one
// of the two, else Chinese when the first of the user's interface languages (`ui_languages`, as
// QLocale::uiLanguages gives them) is a Chinese one and English for any other, "C" included.
TLanguage ChooseLanguage(const QString& chosen, const QStringList& ui_languages);

// ChooseLanguage from the environment and the system's locale.
TLanguage LanguageOfEnvironment();

// The catalogues of one language (the program's own and Qt's, Debian's qt6-translations-l10n),
// installed into the application while this object lives.
class TInterfaceLanguage : public QObject {
 public:
  explicit TInterfaceLanguage(TLanguage language, QObject* parent = nullptr);
  ~TInterfaceLanguage() override;

  TLanguage language() const { return language_; }
  // Every catalogue the language needs was found and installed.
  bool Complete() const { return complete_; }

 private:
  TLanguage language_;
  QTranslator program_;
  QTranslator qt_;
  bool program_installed_ = false;
  bool qt_installed_ = false;
  bool complete_ = false;
};

// Installs the language of the environment for the application's lifetime. False when a
// catalogue it needs is missing; those texts then stay in their source language.
bool InstallInterfaceLanguage(QCoreApplication& application);

// Keeps Qt WebEngine's start-up report, the pages' console messages and Chromium's routine error
// lines off the terminal, unless the user set the logging rules or the engine's log level. The
// program's own categories are left as they are.
void QuietEngineLogs();

}  // namespace qelvu
