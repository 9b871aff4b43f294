#include "guide/guide_reader.h"

// Debian's expat is built with DTD support, whose entity limits are declared only with this.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "guide/guide_time.h"

namespace qelvu {
namespace {

constexpr size_t kChunk = 256 * 1024;
// Entities may expand a document to this many bytes before their amplification is judged, and
// to at most this many times their own size: guides use the predefined entities and character
// references, far below either.
constexpr unsigned long long kEntityThreshold = 1 << 20;
constexpr float kEntityAmplification = 20.0F;

void Trim(std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t end = text.size();
  while (end > 0 && blank(text[end - 1])) --end;
  size_t start = 0;
  while (start < end && blank(text[start])) ++start;
  text.erase(end);
  text.erase(0, start);
}

// Appends `text` while `out` is under `size` bytes; the end is cut at a character.
void AppendCapped(std::string& out, std::string_view text, size_t size) {
  if (out.size() >= size) return;
  out.append(text.substr(0, size - out.size() + 4));
  CutUtf8(out, size);
}

std::string Capped(const char* text, size_t size) {
  std::string out;
  if (text != nullptr) AppendCapped(out, text, size);
  Trim(out);
  return out;
}

// The value of attribute `name` in expat's name, value, ..., null list; null when absent.
const char* Attribute(const char** attributes, std::string_view name) {
  for (; attributes[0] != nullptr; attributes += 2) {
    if (name == attributes[0]) return attributes[1];
  }
  return nullptr;
}

// A text that may come in several languages: the first, and the first in the preferred one.
struct TLanguageText {
  std::string first;
  std::string preferred;
  bool has_first = false;
  bool has_preferred = false;

  void Add(const std::string& text, bool preferred_language) {
    if (!has_preferred && preferred_language) {
      preferred = text;
      has_preferred = true;
    }
    if (!has_first) {
      first = text;
      has_first = true;
    }
  }
  std::string Take() { return std::move(has_preferred ? preferred : first); }
};

enum class TField { None, DisplayName, Title, SubTitle, Description, Category };

// Thrown by the reader's handlers when the guide's shape is one no real guide has; the parser
// turns it into EGuideFailed naming where.
struct TShapeFault {
  std::string reason;
};

class TXmltvReader {
 public:
  TXmltvReader(TGuideSink& sink, const TGuideReadOptions& options)
      : sink_(sink), language_(options.language) {}

  // The document's root element has ended: whatever follows it is no part of the guide.
  bool RootClosed() const { return depth_ == 0 && any_element_; }

  void Start(std::string_view name, const char** attributes) {
    // Expat keeps every open element: ten million nested ones take gigabytes.
    if (++depth_ > kMaxDepth) {
      throw TShapeFault{"elements nested deeper than " + std::to_string(kMaxDepth)};
    }
    any_element_ = true;
    if (element_ == TElement::None) {
      if (name == "programme") {
        StartProgramme(attributes);
      } else if (name == "channel") {
        if (++channels_ > kMaxChannels) {
          throw TShapeFault{"more than " + std::to_string(kMaxChannels) + " channels"};
        }
        display_names_ = 0;
        element_ = TElement::Channel;
        element_depth_ = depth_;
        channel_ = TGuideChannel();
        channel_.id = Capped(Attribute(attributes, "id"), kMaxIdSize);
      }
      return;
    }
    if (depth_ != element_depth_ + 1 || element_ == TElement::Skipped) return;
    field_ = TField::None;
    if (element_ == TElement::Channel) {
      if (name == "display-name") {
        if (++display_names_ > kMaxDisplayNames) {
          throw TShapeFault{"a channel with more than " + std::to_string(kMaxDisplayNames) +
                            " display names"};
        }
        field_ = TField::DisplayName;
      } else if (name == "icon" && channel_.icon.empty()) {
        channel_.icon = Capped(Attribute(attributes, "src"), kMaxAddressSize);
      }
    } else if (name == "title") {
      field_ = TField::Title;
    } else if (name == "sub-title") {
      field_ = TField::SubTitle;
    } else if (name == "desc") {
      field_ = TField::Description;
    } else if (name == "category") {
      field_ = TField::Category;
    }
    if (field_ != TField::None) {
      text_.clear();
      preferred_ = IsPreferred(Attribute(attributes, "lang"));
    }
  }

  void Characters(std::string_view text) {
    if (field_ == TField::None || depth_ != element_depth_ + 1) return;
    AppendCapped(text_, text, FieldSize());
  }

  void End() {
    if (field_ != TField::None && depth_ == element_depth_ + 1) EndField();
    if (element_ != TElement::None && depth_ == element_depth_) {
      if (element_ == TElement::Channel) {
        sink_.AddChannel(std::move(channel_));
      } else if (element_ == TElement::Programme && programme_ok_) {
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
  // Skipped: a programme of a channel the sink does not want.
  enum class TElement { None, Channel, Programme, Skipped };

  void StartProgramme(const char** attributes) {
    element_ = TElement::Programme;
    element_depth_ = depth_;
    programme_ = TProgramme();
    title_ = {};
    sub_title_ = {};
    description_ = {};
    programme_.channel = Capped(Attribute(attributes, "channel"), kMaxIdSize);
    // Most of a guide may be channels the list never shows: their texts are not even copied.
    if (!programme_.channel.empty() && !sink_.WantsProgrammesOf(programme_.channel)) {
      element_ = TElement::Skipped;
      programme_ok_ = false;
      return;
    }
    programme_.catchup_id = Capped(Attribute(attributes, "catchup-id"), kMaxIdSize);
    const std::optional<int64_t> start = ParseGuideTime(Capped(Attribute(attributes, "start"), 64));
    const std::optional<int64_t> stop = ParseGuideTime(Capped(Attribute(attributes, "stop"), 64));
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

  // "zh" prefers "zh", "ZH", "zh-CN" and "zh_TW".
  bool IsPreferred(const char* lang) const {
    if (lang == nullptr || language_.empty()) return false;
    const size_t size = std::strlen(lang);
    if (size < language_.size()) return false;
    for (size_t i = 0; i < language_.size(); ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
      if (lower(lang[i]) != lower(language_[i])) return false;
    }
    return size == language_.size() || lang[language_.size()] == '-' ||
           lang[language_.size()] == '_';
  }

  TGuideSink& sink_;
  const std::string language_;
  int depth_ = 0;
  int channels_ = 0;
  int display_names_ = 0;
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

// Expat's parser with the reader as its handlers. A failure in a handler (the sink's store)
// stops the parser and is thrown again once expat has returned: it must not unwind C frames.
class TExpatParser {
 public:
  explicit TExpatParser(TXmltvReader& reader)
      : parser_(XML_ParserCreate("UTF-8")), reader_(reader) {
    if (parser_ == nullptr) throw EGuideFailed("Cannot start the XML parser");
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &TExpatParser::OnStart, &TExpatParser::OnEnd);
    XML_SetCharacterDataHandler(parser_, &TExpatParser::OnCharacters);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kEntityThreshold);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kEntityAmplification);
    // External entities and DTDs are never fetched or read: no handler is set for them.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~TExpatParser() { XML_ParserFree(parser_); }
  TExpatParser(const TExpatParser&) = delete;
  TExpatParser& operator=(const TExpatParser&) = delete;

  // Parses `bytes`; `last` ends the document. Throws EGuideFailed naming the line and column.
  void Parse(const char* bytes, size_t size, bool last, bool any) {
    const XML_Status status =
        XML_Parse(parser_, bytes, static_cast<int>(size), last ? XML_TRUE : XML_FALSE);
    if (failure_) std::rethrow_exception(failure_);
    fed_ += static_cast<long long>(size);
    if (status == XML_STATUS_OK) {
      // Outside a handler the index is the end of the last whole token: what follows it is one
      // expat holds unfinished, and scans again from its start with every chunk.
      const long long done = std::max<long long>(0, XML_GetCurrentByteIndex(parser_));
      if (fed_ - done > static_cast<long long>(kMaxTokenSize)) {
        throw EGuideFailed(Where() + "a tag or other token longer than " +
                           std::to_string(kMaxTokenSize >> 20) + " MB");
      }
      return;
    }
    const XML_Error error = XML_GetErrorCode(parser_);
    if (last && reader_.RootClosed()) return;
    std::string reason = XML_ErrorString(error);
    if (last && error == XML_ERROR_NO_ELEMENTS)
      reason = any ? "the guide ends early" : "no XML in it";
    throw EGuideFailed(Where() + reason);
  }

 private:
  template <typename F>
  void Guard(F&& step) {
    if (failure_) return;
    try {
      step();
    } catch (const TShapeFault& fault) {
      failure_ = std::make_exception_ptr(EGuideFailed(Where() + fault.reason));
      XML_StopParser(parser_, XML_FALSE);
    } catch (...) {
      failure_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  // "XML error at line 3, column 7: " of the current position.
  std::string Where() const {
    return "XML error at line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser_) + 1) + ": ";
  }

  static void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<TExpatParser*>(data);
    self->Guard([&] { self->reader_.Start(name, attributes); });
  }
  static void OnEnd(void* data, const XML_Char*) {
    auto* self = static_cast<TExpatParser*>(data);
    self->Guard([&] { self->reader_.End(); });
  }
  static void OnCharacters(void* data, const XML_Char* text, int size) {
    auto* self = static_cast<TExpatParser*>(data);
    self->Guard(
        [&] { self->reader_.Characters(std::string_view(text, static_cast<size_t>(size))); });
  }

  XML_Parser parser_;
  TXmltvReader& reader_;
  std::exception_ptr failure_;
  // The bytes handed to expat so far.
  long long fed_ = 0;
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
  TXmltvReader reader(sink, options);
  TExpatParser parser(reader);
  std::string chunk(kChunk, '\0');
  bool any = false;
  for (;;) {
    const size_t read = decoded.Read(chunk.data(), kChunk);
    if (options.progress) options.progress(decoded.Consumed(), decoded.Total());
    parser.Parse(chunk.data(), read, read == 0, any);
    if (read == 0) return;
    any = true;
  }
}

}  // namespace qelvu
