#include "channels/txt_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "channels/gbk.h"
#include "channels/list_text.h"
#include "channels/tvbox_config.h"
#include "channels/utf8.h"

namespace qelvu {
namespace {

using list_text::CleanLabel;
using list_text::HasControl;
using list_text::ReadRequestHeaders;
using list_text::SameAsciiText;
using list_text::SetRequestHeader;
using list_text::Trim;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kFullwidthComma = "\xEF\xBC\x8C";
// Between an outer heading and its sub-category: the tree has two levels, not three.
constexpr std::string_view kNestedCategory = " \xC2\xB7 ";
// How many meaningful lines the sniffing reads before it gives up on finding a TXT line.
constexpr int kSniffedLines = 32;

// The lines that set the request headers of the channels after them: their key and the header.
constexpr std::pair<std::string_view, std::string_view> kStandingHeaders[] = {
    {"ua=", "User-Agent"}, {"referer=", "Referer"}, {"origin=", "Origin"}};

// A heading `名称_1234` locks its channels with the code after the last '_': three to eight
// digits, so that a name such as "体育_2" stays a name.
std::pair<std::string_view, std::string_view> SplitListPin(std::string_view heading) {
  const size_t bar = heading.rfind('_');
  if (bar == std::string_view::npos || bar == 0) return {heading, {}};
  const std::string_view code = heading.substr(bar + 1);
  if (code.size() < 3 || code.size() > 8 ||
      !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {heading, {}};
  }
  return {heading.substr(0, bar), code};
}

bool StartsWithAsciiText(std::string_view text, std::string_view prefix) {
  return SameAsciiText(text.substr(0, prefix.size()), prefix);
}

// Calls `visit(line)` for each line of `text`, trimmed, cut at LF, CR LF or CR, until it
// returns false.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  // Two searches for one byte each (memchr) beat one for either; the next of each is kept
  // across lines, so a text without CR is searched for it once.
  const auto next = [text](char c, size_t from) {
    return std::min(text.find(c, from), text.size());
  };
  size_t next_lf = next('\n', 0);
  size_t next_cr = next('\r', 0);
  for (size_t start = 0; start < text.size();) {
    if (next_lf < start) next_lf = next('\n', start);
    if (next_cr < start) next_cr = next('\r', start);
    const size_t end = std::min(next_lf, next_cr);
    if (!visit(Trim(text.substr(start, end - start)))) return;
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
}

// A line's two fields, split at its first comma, ASCII or full-width, and trimmed.
struct TFields {
  std::string_view first;
  std::string_view second;
};

std::optional<TFields> SplitFields(std::string_view line) {
  const size_t ascii = line.find(',');
  // Only a full-width comma before the first ASCII one splits the line.
  const size_t wide = line.substr(0, ascii).find(kFullwidthComma);
  if (ascii == std::string_view::npos && wide == std::string_view::npos) return std::nullopt;
  if (wide < ascii) {
    return TFields{Trim(line.substr(0, wide)), Trim(line.substr(wide + kFullwidthComma.size()))};
  }
  return TFields{Trim(line.substr(0, ascii)), Trim(line.substr(ascii + 1))};
}

enum class THeading { None, Genre, Group };

THeading HeadingOf(const TFields& fields) {
  if (SameAsciiText(fields.second, "#genre#")) return THeading::Genre;
  if (SameAsciiText(fields.second, "#group#")) return THeading::Group;
  return THeading::None;
}

// True when `text` starts with a scheme followed by "://": an absolute address.
bool StartsAbsolute(std::string_view text) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !alpha(text.front())) return false;
  size_t i = 1;
  while (i < text.size() && (alpha(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                             text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return text.substr(i, 3) == "://";
}

bool IsChannelLine(const TFields& fields) {
  // A bare address with a comma in it is no name before an address.
  return fields.first.find("://") == std::string_view::npos &&
         fields.second.find("://") != std::string_view::npos;
}

// The addresses of a channel line: split at each `#` that starts another absolute address (a
// `#` before anything else is the address's own fragment).
template <typename Visit>
void ForEachAddress(std::string_view addresses, Visit visit) {
  size_t start = 0;
  for (size_t hash = addresses.find('#'); hash != std::string_view::npos;
       hash = addresses.find('#', hash + 1)) {
    if (!StartsAbsolute(Trim(addresses.substr(hash + 1)))) continue;
    visit(Trim(addresses.substr(start, hash - start)));
    start = hash + 1;
  }
  visit(Trim(addresses.substr(start)));
}

// `address` as a request sends it: its non-ASCII bytes (UTF-8) percent-encoded.
std::string RequestAddress(std::string_view address) {
  if (IsAscii(address)) return std::string(address);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(address.size());
  for (const char c : address) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      result += c;
    } else {
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0x0F];
    }
  }
  return result;
}

class TTxtReader {
 public:
  explicit TTxtReader(TPlaylistSink& sink) : sink_(sink) {}

  void ReadLine(std::string_view line) {
    if (line.empty() || line.front() == '#' || line.starts_with("//")) return;
    // `ua=…`, `referer=…` and `origin=…` lines name the headers of the channels after them.
    for (const auto& [key, header] : kStandingHeaders) {
      if (StartsWithAsciiText(line, key)) {
        SetRequestHeader(header, line.substr(key.size()), standing_);
        return;
      }
    }
    const std::optional<TFields> fields = SplitFields(line);
    if (!fields) return;
    switch (HeadingOf(*fields)) {
      case THeading::Genre: {
        const auto [name, pin] = SplitListPin(CleanLabel(fields->first, cleaned_));
        tags_.list_pin.assign(pin.empty() ? group_pin_ : pin);
        if (group_.empty() || name.empty()) {
          category_.assign(name.empty() ? group_ : std::string(name));
        } else {
          category_.assign(group_).append(kNestedCategory).append(name);
        }
        standing_ = {};
        return;
      }
      case THeading::Group: {
        const auto [name, pin] = SplitListPin(CleanLabel(fields->first, cleaned_));
        group_.assign(name);
        group_pin_.assign(pin);
        tags_.list_pin = group_pin_;
        category_ = group_;
        standing_ = {};
        return;
      }
      case THeading::None:
        break;
    }
    if (!IsChannelLine(*fields)) return;
    ForEachAddress(fields->second,
                   [this, &fields](std::string_view address) { AddLine(fields->first, address); });
  }

  const TPlaylistSummary& summary() const { return summary_; }

 private:
  void AddLine(std::string_view name, std::string_view text) {
    const size_t bar = std::min(text.find('|'), text.size());
    std::string_view address = text.substr(0, bar);
    std::string_view headers = text.substr(std::min(bar + 1, text.size()));
    // The line's label, after the address or after its headers.
    std::string_view label;
    if (const size_t dollar = address.rfind('$'); dollar != std::string_view::npos) {
      label = address.substr(dollar + 1);
      address = address.substr(0, dollar);
    } else if (const size_t after = headers.rfind('$'); after != std::string_view::npos) {
      label = headers.substr(after + 1);
      headers = headers.substr(0, after);
    }
    address = Trim(address);
    if (!StartsAbsolute(address)) return;
    TRequestOptions options = standing_;
    ReadRequestHeaders(headers, options);
    std::string url = RequestAddress(address);
    if (url.size() > kMaxChannelUrl || HasControl(url)) {
      ++summary_.refused;
      return;
    }
    const size_t category = bounds_.CategoryNumber(category_.empty() ? kUncategorized : category_);
    if (name.empty()) {
      // The sink may take the URL away before it is done with the name.
      url_name_ = url;
      name = CleanLabel(url_name_, cleaned_);
    } else {
      name = CleanLabel(name, cleaned_);
    }
    label = Trim(CleanLabel(Trim(label), line_label_));
    bounds_.AddChannel(name.size() + url.size() + options.TextSize() + label.size());
    if (label.empty()) {
      sink_.AddChannel(category, name, std::move(url), options, tags_);
    } else {
      sink_.AddLabelledChannel(category, name, std::move(url), options, tags_, label);
    }
  }

  TPlaylistSink& sink_;
  TPlaylistSummary summary_;
  list_text::TListBounds bounds_{sink_};
  // The current outer heading and category (empty: none); cleaned.
  std::string group_;
  std::string category_;
  // What the `ua=`, `referer=` and `origin=` lines since the last heading set.
  TRequestOptions standing_;
  // The code of the current outer heading (empty: none).
  std::string group_pin_;
  // A TXT list gives no guide or catch-up tags, only its headings' codes.
  TChannelTags tags_{};
  // Kept to spare an allocation per line: a name cleaned, a URL as a name, a line's label
  // cleaned.
  std::string cleaned_;
  std::string url_name_;
  std::string line_label_;
};

}  // namespace

TChannelTextKind SniffChannelText(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (bytes.starts_with("#EXTM3U")) return TChannelTextKind::M3u;
  // Its `"url": "http://…"` lines would read as TXT channels.
  if (IsTvboxConfig(bytes)) return TChannelTextKind::Config;
  TChannelTextKind kind = TChannelTextKind::Other;
  int lines = 0;
  // GB18030 keeps ASCII as it is, and the lines are told apart by ASCII alone.
  ForEachLine(bytes, [&kind, &lines](std::string_view line) {
    if (line.empty() || line.starts_with("//")) return true;
    // M3U entries, an HTML or XML page: no TXT list.
    if (line.starts_with("#EXT") || line.front() == '<') return false;
    if (line.front() == '#') return true;
    if (StartsAbsolute(line)) return false;
    if (const std::optional<TFields> fields = SplitFields(line)) {
      if (HeadingOf(*fields) != THeading::None || IsChannelLine(*fields)) {
        kind = TChannelTextKind::Txt;
        return false;
      }
    }
    return ++lines < kSniffedLines;
  });
  return kind;
}

TPlaylistSummary ReadTxtList(std::string_view bytes, TPlaylistSink& sink) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  std::string converted;
  if (ValidUtf8Prefix(bytes) < bytes.size()) {
    converted = GbkToUtf8(bytes);
    bytes = converted;
  }
  TTxtReader reader(sink);
  ForEachLine(bytes, [&reader](std::string_view line) {
    reader.ReadLine(line);
    return true;
  });
  return reader.summary();
}

TPlaylistSummary ReadChannelText(std::string_view bytes, std::string_view base_url,
                                 TPlaylistSink& sink) {
  if (SniffChannelText(bytes) == TChannelTextKind::Txt) return ReadTxtList(bytes, sink);
  return ReadPlaylist(bytes, base_url, sink);
}

}  // namespace qelvu
