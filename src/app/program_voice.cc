#include "app/program_voice.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>

namespace qelvu {
namespace {

bool IsChinese(const QString& name) {
  return name.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0 ||
         name.startsWith(QLatin1String("zh_"), Qt::CaseInsensitive) ||
         name.startsWith(QLatin1String("zh-"), Qt::CaseInsensitive);
}

bool IsEnglish(const QString& name) {
  return name.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0 ||
         name.startsWith(QLatin1String("en_"), Qt::CaseInsensitive) ||
         name.startsWith(QLatin1String("en-"), Qt::CaseInsensitive);
}

}  // namespace

TLanguage ChooseLanguage(const QString& chosen, const QStringList& ui_languages) {
  if (IsChinese(chosen)) return TLanguage::Chinese;
  if (IsEnglish(chosen)) return TLanguage::English;
  return !ui_languages.isEmpty() && IsChinese(ui_languages.front()) ? TLanguage::Chinese
                                                                    : TLanguage::English;
}

TLanguage LanguageOfEnvironment() {
  return ChooseLanguage(qEnvironmentVariable("QELVU_LANGUAGE"), QLocale::system().uiLanguages());
}

TInterfaceLanguage::TInterfaceLanguage(TLanguage language, QObject* parent)
    : QObject(parent), language_(language) {
  if (language == TLanguage::English) {
    // Qt's own texts are English already.
    program_installed_ = program_.load(QStringLiteral(":/i18n/qelvu_en.qm")) &&
                         QCoreApplication::installTranslator(&program_);
    complete_ = program_installed_;
    return;
  }
  // The system's own Chinese (zh_TW, zh_HK) where Qt has it, else Simplified Chinese.
  QLocale locale = QLocale::system();
  if (locale.language() != QLocale::Chinese) locale = QLocale(QLocale::Chinese, QLocale::China);
  // "qt" gathers the base, multimedia and other modules' catalogues.
  qt_installed_ = qt_.load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                  QCoreApplication::installTranslator(&qt_);
  complete_ = qt_installed_;
}

TInterfaceLanguage::~TInterfaceLanguage() {
  // As the application's child this object goes after the application itself, which took its
  // translators with it: removing them then only earns Qt's warning.
  if (QCoreApplication::instance() == nullptr) return;
  if (program_installed_) QCoreApplication::removeTranslator(&program_);
  if (qt_installed_) QCoreApplication::removeTranslator(&qt_);
}

bool InstallInterfaceLanguage(QCoreApplication& application) {
  return (new TInterfaceLanguage(LanguageOfEnvironment(), &application))->Complete();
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
