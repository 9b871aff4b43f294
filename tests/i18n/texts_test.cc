// The program's texts against its translation catalogues: every source text has a finished
// English translation carrying the same placeholders, no Chinese text of the program's own is
// left outside the translation calls, and the player page's t("…") texts are the table the
// program translates for it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/program_voice.h"
#include "player/player_texts.h"

namespace qelvu {
namespace {

const QString kRoot = QStringLiteral(QELVU_SOURCE_DIR);

QString ReadFile(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll());
}

bool IsCjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool HasCjk(const QString& text) {
  for (const char32_t c : text.toUcs4()) {
    if (IsCjk(c)) return true;
  }
  return false;
}

// The %1 ... %9 and %n a text carries, sorted.
QStringList Placeholders(const QString& text) {
  static const QRegularExpression kPlaceholder(QStringLiteral("%(\\d|n)"));
  QStringList found;
  for (const auto& match : kPlaceholder.globalMatch(text)) found << match.captured();
  found.sort();
  found.removeDuplicates();
  return found;
}

struct TMessage {
  QString context;
  QString source;
  QString type;              // of <translation>: "", "unfinished", "vanished", "obsolete"
  QStringList translations;  // one, or a numerus form each
};

std::vector<TMessage> ReadCatalogue(const QString& path) {
  std::vector<TMessage> messages;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  QString context;
  TMessage message;
  bool numerus = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (xml.name() == QLatin1String("name")) {
        context = xml.readElementText();
      } else if (xml.name() == QLatin1String("message")) {
        message = {context, {}, {}, {}};
        numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
      } else if (xml.name() == QLatin1String("source")) {
        message.source = xml.readElementText();
      } else if (xml.name() == QLatin1String("translation")) {
        message.type = xml.attributes().value(QLatin1String("type")).toString();
        if (!numerus) message.translations << xml.readElementText();
      } else if (xml.name() == QLatin1String("numerusform")) {
        message.translations << xml.readElementText();
      }
    } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
      messages.push_back(message);
    }
  }
  EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
  return messages;
}

TEST(TranslationCatalogueTest, EverySourceTextHasAFinishedEnglishTranslation) {
  const std::vector<TMessage> messages =
      ReadCatalogue(kRoot + QStringLiteral("/translations/qelvu_en.ts"));
  ASSERT_FALSE(messages.empty());
  for (const TMessage& message : messages) {
    SCOPED_TRACE((message.context + QStringLiteral(": ") + message.source).toStdString());
    EXPECT_EQ(message.type, QString());  // not unfinished, vanished or obsolete
    ASSERT_FALSE(message.translations.isEmpty());
    for (const QString& translation : message.translations) {
      EXPECT_FALSE(translation.trimmed().isEmpty());
      EXPECT_FALSE(HasCjk(translation)) << translation.toStdString();
      EXPECT_EQ(Placeholders(translation), Placeholders(message.source))
          << translation.toStdString();
    }
  }
}

// A string literal of a C++ file, with the code before it.
struct TLiteral {
  QString text;
  qsizetype start = 0;  // of the literal's prefix or opening quote
};

// The string literals of C++ source, comments and character literals skipped.
std::vector<TLiteral> StringLiterals(const QString& code) {
  std::vector<TLiteral> literals;
  const qsizetype size = code.size();
  qsizetype i = 0;
  while (i < size) {
    const QChar c = code[i];
    if (c == u'/' && i + 1 < size && code[i + 1] == u'/') {
      i = code.indexOf(u'\n', i);
      if (i < 0) break;
    } else if (c == u'/' && i + 1 < size && code[i + 1] == u'*') {
      i = code.indexOf(QStringLiteral("*/"), i + 2);
      if (i < 0) break;
      i += 2;
    } else if (c == u'\'') {
      // Skips a character literal; a digit separator (1'000) only skips itself.
      if (i > 0 && code[i - 1].isLetterOrNumber()) {
        ++i;
        continue;
      }
      for (++i; i < size && code[i] != u'\''; ++i) {
        if (code[i] == u'\\') ++i;
      }
      ++i;
    } else if (c == u'"') {
      qsizetype start = i;
      while (start > 0 &&
             (code[start - 1] == u'u' || code[start - 1] == u'U' || code[start - 1] == u'L' ||
              code[start - 1] == u'8' || code[start - 1] == u'R')) {
        --start;
      }
      const bool raw = i > 0 && code[i - 1] == u'R';
      QString text;
      if (raw) {
        const qsizetype open = code.indexOf(u'(', i);
        const QString close = u')' + code.mid(i + 1, open - i - 1) + u'"';
        const qsizetype end = code.indexOf(close, open);
        text = code.mid(open + 1, end - open - 1);
        i = end + close.size();
      } else {
        for (++i; i < size && code[i] != u'"'; ++i) {
          if (code[i] == u'\\') text += code[i++];
          text += code[i];
        }
        ++i;
      }
      literals.push_back({text, start});
    } else {
      ++i;
    }
  }
  return literals;
}

// Whether the literal is the text of a translation call: tr("…", QT_TR_NOOP("…"),
// translate("Context", "…" or QT_TRANSLATE_NOOP("Context", "…".
bool IsTranslated(const QString& code, const TLiteral& literal) {
  static const QRegularExpression kCall(
      QStringLiteral("(\\btr|\\bQT_TR_NOOP|\\btranslate\\s*\\(\\s*\"[^\"]*\"\\s*,|"
                     "\\bQT_TRANSLATE_NOOP\\s*\\(\\s*\"[^\"]*\"\\s*,)\\s*\\(?\\s*$"));
  const QString before = code.left(literal.start).right(200);
  const QRegularExpressionMatch match = kCall.match(before);
  if (!match.hasMatch()) return false;
  // tr and QT_TR_NOOP need their own parenthesis; the others have it before the context.
  const QString call = match.captured(1);
  const bool opened = before.trimmed().endsWith(u'(');
  return call.endsWith(u',') ? !opened : opened;
}

TEST(SourceTextsTest, NoChineseTextOutsideTheTranslationCalls) {
  // Texts that stay as they are in every language: the product's name, the name of a channel
  // of the directory site played at the first start, the font the window asks for, the
  // quality markers that channel names from lists end with, the word lists name an adult
  // category with, and the placeholder titles guide interfaces answer for channels they do not
  // know.
  const std::set<std::pair<std::string, std::string>> kStay = {
      {"src/app/main_controller.h", "Qelvu网络电视播放器"},
      {"src/app/main_controller.h", "东方卫视"},
      {"src/app/main_window.cc", "宋体"},
      {"src/app/main.cc", "宋体"},
      {"src/channels/channel_lock.cc", "成人"},
      {"src/channels/channel_names.cc", "超高清"},
      {"src/channels/channel_names.cc", "高清"},
      {"src/channels/channel_names.cc", "超清"},
      {"src/channels/channel_names.cc", "标清"},
      {"src/guide/guide_interface.cc", "精彩节目"},
      {"src/guide/guide_interface.cc", "暂无节目信息"},
      {"src/guide/guide_interface.cc", "暂无节目"},
      {"src/guide/guide_interface.cc", "暂无节目单"},
  };
  int files = 0;
  std::vector<std::string> untranslated;
  for (const QString& folder : {QStringLiteral("src"), QStringLiteral("tools")}) {
    QDirIterator it(kRoot + u'/' + folder, {QStringLiteral("*.cc"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.contains(QLatin1String("/node_modules/"))) continue;
      ++files;
      const QString code = ReadFile(path);
      const std::string relative = QDir(kRoot).relativeFilePath(path).toStdString();
      for (const TLiteral& literal : StringLiterals(code)) {
        if (!HasCjk(literal.text) || IsTranslated(code, literal)) continue;
        if (kStay.count({relative, literal.text.toStdString()}) != 0) continue;
        untranslated.push_back(relative + ": \"" + literal.text.toStdString() + "\"");
      }
    }
  }
  EXPECT_GT(files, 100);
  EXPECT_EQ(untranslated, std::vector<std::string>{});
}

TEST(SourceTextsTest, TheScannerTellsTranslatedTextsFromOthers) {
  struct Case {
    const char* code;
    std::vector<bool> translated;  // of each literal with Chinese, in order
  } cases[] = {
      {R"(a = tr("频道"); b = "频道";)", {true, false}},
      {R"(QCoreApplication::translate("TMain", "频道").arg(1))", {true}},
      {R"(constexpr char k[] = QT_TRANSLATE_NOOP("TMain", "我的收藏");)", {true}},
      {R"(x = QT_TR_NOOP("收藏"); y = f("收藏", tr("x"));)", {true, false}},
      {R"(// "注释"
         /* "注释" */ c = '"'; d = U"高清"; e = 1'000; f = "频道";)",
       {false, false}},
      {"g = R\"x(频道 \"引号\")x\"; h = tr(\"线路\");", {false, true}},
      {R"(s = "a\"频道\""; t = strtr("频道");)", {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const QString code = QString::fromUtf8(c.code);
    std::vector<bool> translated;
    for (const TLiteral& literal : StringLiterals(code)) {
      if (HasCjk(literal.text)) translated.push_back(IsTranslated(code, literal));
    }
    EXPECT_EQ(translated, c.translated);
  }
}

// The t('…') texts of the page's scripts, and their Chinese literals outside them.
struct TPageScript {
  std::set<std::string> looked_up;
  std::vector<std::string> bare;
};

// The page's own scripts, every one of src/player/web but the libraries npm brings.
TPageScript ReadPageScript() {
  QString script;
  QDirIterator it(kRoot + QStringLiteral("/src/player/web"), {QStringLiteral("*.js")}, QDir::Files);
  int files = 0;
  while (it.hasNext()) {
    script += ReadFile(it.next()) + u'\n';
    ++files;
  }
  EXPECT_GT(files, 3);
  static const QRegularExpression kComment(QStringLiteral("//[^\\n]*"));
  script.remove(kComment);
  static const QRegularExpression kLookup(QStringLiteral("\\bt\\((['\"])((?:(?!\\1).)*)\\1"));
  TPageScript page;
  for (const auto& match : kLookup.globalMatch(script)) {
    page.looked_up.insert(match.captured(2).toStdString());
  }
  static const QRegularExpression kLiteral(QStringLiteral("(['\"`])((?:(?!\\1).)*)\\1"));
  for (const auto& match : kLiteral.globalMatch(script)) {
    if (!HasCjk(match.captured(2))) continue;
    const QString before = script.left(match.capturedStart()).right(2);
    if (before != QLatin1String("t(")) page.bare.push_back(match.captured(2).toStdString());
  }
  return page;
}

TEST(PlayerPageTextsTest, EveryTextThePageLooksUpIsInTheProgramsTable) {
  const TPageScript page = ReadPageScript();
  std::set<std::string> table;
  for (const char* text : PlayerPageTexts()) table.insert(text);
  EXPECT_GT(page.looked_up.size(), 20u);
  EXPECT_EQ(page.looked_up, table);  // and the table holds none the page no longer uses
  EXPECT_EQ(page.bare, std::vector<std::string>{});
  EXPECT_FALSE(HasCjk(ReadFile(kRoot + QStringLiteral("/src/player/web/play.html"))
                          .section(QStringLiteral("<body>"), 1)));
}

TEST(PlayerPageTextsTest, TheScriptCarriesTheTranslationsOfTheLanguageInstalled) {
  const auto texts = [] {
    const QByteArray script = PlayerTextsScript();
    EXPECT_TRUE(script.startsWith("window.QELVU_TEXTS = {")) << script.left(40).toStdString();
    return QString::fromUtf8(script);
  };
  EXPECT_TRUE(texts().contains(QStringLiteral("\"无法播放：%1\":\"无法播放：%1\"")));
  TInterfaceLanguage english(TLanguage::English);
  ASSERT_TRUE(english.Complete());
  EXPECT_TRUE(texts().contains(QStringLiteral("\"无法播放：%1\":\"Cannot play: %1\"")));
}

TEST(InterfaceLanguageTest, TheEnvironmentsChoiceThenTheLocale) {
  struct Case {
    const char* chosen;  // QELVU_LANGUAGE
    QStringList ui_languages;
    TLanguage language;
  } cases[] = {
      {"", {"zh-CN", "zh-Hans-CN", "zh"}, TLanguage::Chinese},
      {"", {"zh-TW", "zh-Hant-TW"}, TLanguage::Chinese},
      {"", {"en-US", "en"}, TLanguage::English},
      {"", {"de-DE", "zh-CN"}, TLanguage::English},
      {"", {"C"}, TLanguage::English},
      {"", {}, TLanguage::English},
      {"en", {"zh-CN"}, TLanguage::English},
      {"zh_CN", {"en-US"}, TLanguage::Chinese},
      {"zh", {"C"}, TLanguage::Chinese},
      {"fr", {"zh-CN"}, TLanguage::Chinese},  // a language it does not have: the locale's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen) + " " + c.ui_languages.join(u',').toStdString());
    EXPECT_EQ(ChooseLanguage(QString::fromLatin1(c.chosen), c.ui_languages), c.language);
  }
}

}  // namespace
}  // namespace qelvu
