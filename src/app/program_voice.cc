#include "app/program_voice.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace qelvu {

bool InstallQtTranslations(QCoreApplication& application) {
  QLocale locale = QLocale::system();
  if (locale.language() != QLocale::Chinese) locale = QLocale(QLocale::Chinese, QLocale::China);
  // "qt" gathers the base, multimedia and other modules' catalogues.
  auto* translator = new QTranslator(&application);
  if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void QuietEngineLogs() {
  // The engine's context report is written at info level on every start, and the pages' own
  // console messages (category "js") are the pages' business, not the user's.
  if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\njs=false"));
  }
  // Chromium writes its own ERROR lines for routine things (no GPU, no D-Bus session); only
  // fatal ones stay.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--log-level")) {
    if (!flags.isEmpty()) flags += ' ';
    flags += "--log-level=3";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  }
}

}  // namespace qelvu
