/*
 * Cleans names and categories for the list's text forms and maps the four request headers that are
 * options into TRequestOptions.
 */
#include "channels/list_text.h"

#include "channels/key_value_pairs.h"

namespace qelvu::list_text {
namespace {

constexpr std::string_view kFullwidthBar = "\xEF\xBD\x9C";

// What CleanLabel changes: control characters, '|', and the lead bytes of NEL and of the line and
// paragraph separators. Looked up, as every byte of every name is.
constexpr std::array<bool, 256> kLabelBreaks = [] {
  // 0xC2 and 0xE2 only mark a label for the slow loop, which checks the whole sequence. A label
  // with "é" (C3 A9) stays on the fast path, while "…" (E2 80 A6) goes through the loop and comes
  // out unchanged.
  std::array<bool, 256> breaks{};
  for (int c = 0; c < 0x20; ++c) breaks[c] = true;
  breaks[0x7F] = true;
  for (const int c : {int{'|'}, 0xC2, 0xE2}) breaks[c] = true;
  return breaks;
}();

}  // namespace

std::string_view CleanLabel(std::string_view text, std::string& buffer) {
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return kLabelBreaks[static_cast<uint8_t>(c)]; })) {
    // A clean label comes back as a view of `text` itself, with `buffer` untouched, so the caller
    // must keep alive whichever of the two the result points into.
    return text;
  }
  buffer.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') {
      buffer += kFullwidthBar;
    } else if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      buffer += ' ';
    } else if (text.substr(i, 2) == "\xC2\x85") {  // NEL
      buffer += ' ';
      ++i;
    } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
      buffer += ' ';  // line and paragraph separators
      i += 2;
    } else if (!IsControl(c)) {
      buffer += c;
    }
  }
  return buffer;
}

bool SetRequestHeader(std::string_view name, std::string_view value, TRequestOptions& options) {
  std::string* field = nullptr;
  name = Trim(name);
  if (SameAsciiText(name, "User-Agent")) {
    field = &options.user_agent;
  } else if (SameAsciiText(name, "Referer")) {
    field = &options.referer;
  } else if (SameAsciiText(name, "Origin")) {
    field = &options.origin;
  } else if (SameAsciiText(name, "Cookie")) {
    field = &options.cookie;
  } else {
    return false;
  }
  // Trimming comes first, then control bytes anywhere are removed: " Mozilla\t5 " becomes
  // "Mozilla5".
  field->assign(Trim(value));
  std::erase_if(*field, IsControl);
  return true;
}

void ReadRequestHeaders(std::string_view text, TRequestOptions& options) {
  // Names that are no option are ignored; a repeated header overwrites the earlier value.
  ForEachKeyValuePair(text, [&options](std::string_view name, std::string_view value) {
    SetRequestHeader(name, value, options);
  });
}

}  // namespace qelvu::list_text
