#include "guide/guide_reader.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>

#include "guide/guide_time.h"

namespace qelvu {
namespace {

constexpr size_t kChunk = 64 * 1024;
// What the guide's own entities may expand to in all: guides use the five predefined ones and
// character references, which do not count.
constexpr int kEntityExpansionLimit = 4096;

void Trim(std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t end = text.size();
  while (end > 0 && blank(text[end - 1])) --end;
  size_t start = 0;
  while (start < end && blank(text[start])) ++start;
  text.erase(end);
  text.erase(0, start);
}

// Appends `text` as UTF-8 while `out` is under `size` bytes; the end is cut at a character.
void AppendCapped(std::string& out, QStringView text, size_t size) {
  if (out.size() >= size) return;
  // A UTF-16 unit is at least one byte of UTF-8.
  const QStringView part = text.left(static_cast<qsizetype>(size - out.size()));
  const QByteArray bytes = part.toUtf8();
  out.append(bytes.constData(), static_cast<size_t>(bytes.size()));
  CutUtf8(out, size);
}

std::string Utf8(QStringView text, size_t size) {
  std::string out;
  AppendCapped(out, text, size);
  Trim(out);
  return out;
}

// A text that may come in several languages: the first, and the first in the preferred one.
struct TLanguageText {
  std::string first;
  std::string preferred;
  bool has_first = false;
  bool has_preferred = false;

  void Add(std::string text, bool preferred_language) {
    if (!has_preferred && preferred_language) {
      preferred = text;
      has_preferred = true;
    }
    if (!has_first) {
      first = std::move(text);
      has_first = true;
    }
  }
  std::string Take() { return std::move(has_preferred ? preferred : first); }
};

enum class TField { None, DisplayName, Title, SubTitle, Description, Category };

class TXmltvReader {
 public:
  TXmltvReader(TGuideSink& sink, const TGuideReadOptions& options)
      : sink_(sink), language_(QString::fromStdString(options.language)) {}

  // The document's root element has ended: whatever follows it is no part of the guide.
  bool RootClosed() const { return depth_ == 0 && any_element_; }

  void Start(QXmlStreamReader& xml) {
    ++depth_;
    any_element_ = true;
    const QStringView name = xml.name();
    if (element_ == TElement::None) {
      if (name == u"programme") {
        StartProgramme(xml.attributes());
      } else if (name == u"channel") {
        element_ = TElement::Channel;
        element_depth_ = depth_;
        channel_ = TGuideChannel();
        channel_.id = Utf8(xml.attributes().value(QLatin1String("id")), kMaxIdSize);
      }
      return;
    }
    if (depth_ != element_depth_ + 1) return;
    field_ = TField::None;
    if (element_ == TElement::Channel) {
      if (name == u"display-name") {
        field_ = TField::DisplayName;
      } else if (name == u"icon" && channel_.icon.empty()) {
        channel_.icon = Utf8(xml.attributes().value(QLatin1String("src")), kMaxAddressSize);
      }
    } else if (name == u"title") {
      field_ = TField::Title;
    } else if (name == u"sub-title") {
      field_ = TField::SubTitle;
    } else if (name == u"desc") {
      field_ = TField::Description;
    } else if (name == u"category") {
      field_ = TField::Category;
    }
    if (field_ != TField::None) {
      text_.clear();
      preferred_ = IsPreferred(xml.attributes().value(QLatin1String("lang")));
    }
  }

  void Characters(QStringView text) {
    if (field_ == TField::None || depth_ != element_depth_ + 1) return;
    AppendCapped(text_, text, FieldSize());
  }

  void End() {
    if (field_ != TField::None && depth_ == element_depth_ + 1) EndField();
    if (element_ != TElement::None && depth_ == element_depth_) {
      if (element_ == TElement::Channel) {
        sink_.AddChannel(std::move(channel_));
      } else if (programme_ok_) {
        programme_.title = title_.Take();
        programme_.sub_title = sub_title_.Take();
        programme_.description = description_.Take();
        sink_.AddProgramme(std::move(programme_));
      }
      element_ = TElement::None;
    }
    --depth_;
  }

 private:
  enum class TElement { None, Channel, Programme };

  void StartProgramme(const QXmlStreamAttributes& attributes) {
    element_ = TElement::Programme;
    element_depth_ = depth_;
    programme_ = TProgramme();
    title_ = {};
    sub_title_ = {};
    description_ = {};
    programme_.channel = Utf8(attributes.value(QLatin1String("channel")), kMaxIdSize);
    programme_.catchup_id = Utf8(attributes.value(QLatin1String("catchup-id")), kMaxIdSize);
    const std::optional<int64_t> start =
        ParseGuideTime(Utf8(attributes.value(QLatin1String("start")), 64));
    const std::optional<int64_t> stop =
        ParseGuideTime(Utf8(attributes.value(QLatin1String("stop")), 64));
    programme_ok_ = start.has_value() && !programme_.channel.empty();
    programme_.start = start.value_or(0);
    programme_.stop = stop.value_or(0);
  }

  size_t FieldSize() const {
    switch (field_) {
      case TField::DisplayName:
      case TField::Category:
        return kMaxNameSize;
      case TField::Description:
        return kMaxDescriptionSize;
      default:
        return kMaxTitleSize;
    }
  }

  void EndField() {
    Trim(text_);
    switch (field_) {
      case TField::DisplayName:
        if (!text_.empty() && channel_.names.size() < kMaxNames) channel_.names.push_back(text_);
        break;
      case TField::Title:
        title_.Add(text_, preferred_);
        break;
      case TField::SubTitle:
        sub_title_.Add(text_, preferred_);
        break;
      case TField::Description:
        description_.Add(text_, preferred_);
        break;
      case TField::Category:
        if (!text_.empty() && programme_.categories.size() < kMaxCategories &&
            std::find(programme_.categories.begin(), programme_.categories.end(), text_) ==
                programme_.categories.end()) {
          programme_.categories.push_back(text_);
        }
        break;
      case TField::None:
        break;
    }
    field_ = TField::None;
  }

  bool IsPreferred(QStringView lang) const {
    if (language_.isEmpty() || !lang.startsWith(language_, Qt::CaseInsensitive)) return false;
    return lang.size() == language_.size() || lang[language_.size()] == u'-' ||
           lang[language_.size()] == u'_';
  }

  TGuideSink& sink_;
  const QString language_;
  int depth_ = 0;
  bool any_element_ = false;
  TElement element_ = TElement::None;
  int element_depth_ = 0;
  TField field_ = TField::None;
  bool preferred_ = false;
  std::string text_;
  TGuideChannel channel_;
  TProgramme programme_;
  bool programme_ok_ = false;
  TLanguageText title_;
  TLanguageText sub_title_;
  TLanguageText description_;
};

}  // namespace

void CutUtf8(std::string& text, size_t size) {
  if (text.size() <= size) return;
  size_t end = size;
  // Back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.erase(end);
}

void ReadGuide(TGuideInput& input, TGuideSink& sink, const TGuideReadOptions& options) {
  TDecodedInput decoded(input);
  QXmlStreamReader xml;
  xml.setNamespaceProcessing(false);
  xml.setEntityExpansionLimit(kEntityExpansionLimit);
  TXmltvReader reader(sink, options);
  QByteArray chunk(static_cast<qsizetype>(kChunk), Qt::Uninitialized);
  bool ended = false;
  bool any = false;
  for (;;) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    switch (token) {
      case QXmlStreamReader::Invalid: {
        if (ended && reader.RootClosed()) return;
        if (xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || ended) {
          throw EGuideFailed("XML error at line " + std::to_string(xml.lineNumber()) + ", column " +
                             std::to_string(xml.columnNumber()) + ": " +
                             (ended && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError
                                  ? std::string(any ? "the guide ends early" : "no XML in it")
                                  : xml.errorString().toStdString()));
        }
        const size_t read = decoded.Read(chunk.data(), kChunk);
        if (read == 0) {
          ended = true;
          // Lets the reader see the end: an empty chunk marks nothing, so re-read once more.
          xml.addData(QByteArray());
        } else {
          any = true;
          xml.addData(QByteArray(chunk.constData(), static_cast<qsizetype>(read)));
        }
        if (options.progress) options.progress(decoded.Consumed(), decoded.Total());
        break;
      }
      case QXmlStreamReader::StartElement:
        reader.Start(xml);
        break;
      case QXmlStreamReader::Characters:
        reader.Characters(xml.text());
        break;
      case QXmlStreamReader::EndElement:
        reader.End();
        break;
      case QXmlStreamReader::EndDocument:
        return;
      default:
        break;
    }
  }
}

}  // namespace qelvu
