#include "channels/playlist.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "channels/list_text.h"
#include "channels/utf8.h"

namespace qelvu {
namespace {

using list_text::CleanLabel;
using list_text::HasControl;
using list_text::IsControl;
using list_text::ReadRequestHeaders;
using list_text::SameAsciiText;
using list_text::Trim;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What a byte is to the readers of lines: looked up, as every byte of a playlist is.
enum TByteClass : uint8_t { kBlank = 1, kComma = 2, kEquals = 4 };
constexpr std::array<uint8_t, 256> kByteClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (const char c : {' ', '\t', '\v', '\f'}) classes[static_cast<uint8_t>(c)] |= kBlank;
  classes[','] |= kComma;
  classes['='] |= kEquals;
  return classes;
}();

bool Is(char c, uint8_t classes) { return (kByteClasses[static_cast<uint8_t>(c)] & classes) != 0; }

bool IsBlank(char c) { return Is(c, kBlank); }

// The first place at or after `i` whose byte is of `classes`, or the text's size.
size_t FindClass(std::string_view text, size_t i, uint8_t classes) {
  while (i < text.size() && !Is(text[i], classes)) ++i;
  return i;
}

// The parts of a URI reference as RFC 3986 appendix B splits them; an absent part is nullopt,
// an empty one the empty text.
struct TReferenceParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

bool IsSchemeText(std::string_view text) {
  if (text.empty()) return false;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  for (char c : text) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The first '/', '?' or '#' at or after `from` (with `colon`, also ':'), or the text's size. A
// plain loop: find_first_of searches its set once per byte, a third of a whole parse.
size_t FindDelimiter(std::string_view text, bool colon, size_t from = 0) {
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' || c == '?' || c == '#' || (colon && c == ':')) return i;
  }
  return text.size();
}

TReferenceParts SplitReference(std::string_view text) {
  TReferenceParts parts;
  // A colon before any '/', '?' or '#' ends a scheme, provided the text before it is one (a
  // placeholder such as "[Off air]: soon" is a relative path).
  const size_t colon = FindDelimiter(text, true);
  if (colon < text.size() && text[colon] == ':' && IsSchemeText(text.substr(0, colon))) {
    parts.scheme = text.substr(0, colon);
    text.remove_prefix(colon + 1);
  }
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    const size_t end = FindDelimiter(text, false);
    parts.authority = text.substr(0, end);
    text.remove_prefix(end);
  }
  const size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  const size_t question = text.find('?');
  if (question != std::string_view::npos) {
    parts.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  parts.path = text;
  return parts;
}

// True when a segment of `path` is "." or "..", the ones RemoveDotSegments acts on.
bool HasDotSegment(std::string_view path) {
  // From dot to dot: an address has fewer dots than slashes.
  for (size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.', dot + 1)) {
    if (dot > 0 && path[dot - 1] != '/') continue;
    const size_t end = std::min(path.find('/', dot), path.size());
    const std::string_view segment = path.substr(dot, end - dot);
    if (segment == "." || segment == "..") return true;
  }
  return false;
}

// RFC 3986 section 5.2.4, appending to `output`: what is there already is never removed.
void RemoveDotSegments(std::string_view input, std::string& output) {
  if (!HasDotSegment(input)) {
    output.append(input);
    return;
  }
  const size_t floor = output.size();
  const auto drop_last_segment = [&output, floor] {
    const size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos || slash < floor ? floor : slash);
  };
  while (!input.empty()) {
    if (input.substr(0, 3) == "../") {
      input.remove_prefix(3);
    } else if (input.substr(0, 2) == "./") {
      input.remove_prefix(2);
    } else if (input.substr(0, 3) == "/./") {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.substr(0, 4) == "/../") {
      input.remove_prefix(3);
      drop_last_segment();
    } else if (input == "/..") {
      input = "/";
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const size_t end = std::min(input.find('/', 1), input.size());
      output.append(input.substr(0, end));
      input.remove_prefix(end);
    }
  }
}

// Resolves references against one base, split once: a playlist resolves all its entries
// against the same address.
class TReferenceResolver {
 public:
  // `base` must outlive the resolver.
  explicit TReferenceResolver(std::string_view base)
      : base_(SplitReference(base)), base_size_(base.size()) {}

  std::string Resolve(std::string_view reference);

 private:
  const TReferenceParts base_;
  const size_t base_size_;
  // RFC 3986 section 5.2.3's merged path, kept to spare an allocation per reference.
  std::string merged_;
};

std::string TReferenceResolver::Resolve(std::string_view reference) {
  const TReferenceParts r = SplitReference(reference);
  // Most entries are absolute URLs, and one without dot segments is its own target: the parts
  // put back together are the text as written.
  if (r.scheme && !HasDotSegment(r.path)) return std::string(reference);

  const TReferenceParts& b = base_;
  std::string result;
  result.reserve(base_size_ + reference.size());
  const auto append_start = [&result](const TReferenceParts& parts) {
    if (parts.scheme) result.append(*parts.scheme).append(":");
    if (parts.authority) result.append("//").append(*parts.authority);
  };
  std::optional<std::string_view> query = r.query;
  if (r.scheme || r.authority) {
    TReferenceParts start = r;
    if (!r.scheme) start.scheme = b.scheme;
    append_start(start);
    RemoveDotSegments(r.path, result);
  } else {
    append_start(b);
    if (r.path.empty()) {
      result.append(b.path);
      if (!r.query) query = b.query;
    } else if (r.path.front() == '/') {
      RemoveDotSegments(r.path, result);
    } else {
      // RFC 3986 section 5.2.3.
      const size_t slash = b.path.rfind('/');
      if (b.authority && b.path.empty()) {
        merged_.assign("/");
      } else {
        merged_.assign(slash == std::string_view::npos ? std::string_view()
                                                       : b.path.substr(0, slash + 1));
      }
      merged_.append(r.path);
      RemoveDotSegments(merged_, result);
    }
  }
  if (query) result.append("?").append(*query);
  if (r.fragment) result.append("#").append(*r.fragment);
  return result;
}

// The guide and catch-up attributes of one line, as written.
struct TTagAttributes {
  std::string_view tvg_id;
  std::string_view tvg_name;
  std::string_view tvg_logo;
  std::string_view catchup;
  std::string_view catchup_source;
  std::string_view catchup_days;
  std::string_view catchup_correction;
  // `timeshift` or `tvg-rec`: days of catch-up in the older form, which means "shift".
  std::string_view legacy_days;
  std::string_view tvg_shift;
  std::string_view tvg_chno;
  // The header's guide lists.
  std::string_view guides[3];

  // Keeps `value` when `key` is one of these attributes; false for any other key.
  bool Take(std::string_view key, std::string_view value) {
    static constexpr struct {
      std::string_view key;
      std::string_view TTagAttributes::*field;
    } kFields[] = {
        {"tvg-id", &TTagAttributes::tvg_id},
        {"tvg-name", &TTagAttributes::tvg_name},
        {"tvg-logo", &TTagAttributes::tvg_logo},
        {"catchup", &TTagAttributes::catchup},
        {"catchup-type", &TTagAttributes::catchup},
        {"catchup-source", &TTagAttributes::catchup_source},
        {"catchup-days", &TTagAttributes::catchup_days},
        {"catchup-correction", &TTagAttributes::catchup_correction},
        {"timeshift", &TTagAttributes::legacy_days},
        {"tvg-rec", &TTagAttributes::legacy_days},
        {"tvg-shift", &TTagAttributes::tvg_shift},
        {"tvg-chno", &TTagAttributes::tvg_chno},
    };
    if (key.size() < 6 || (key[0] != 't' && key[0] != 'c' && key[0] != 'x' && key[0] != 'u')) {
      return false;
    }
    for (const auto& field : kFields) {
      if (key == field.key) {
        this->*field.field = Trim(value);
        return true;
      }
    }
    constexpr std::string_view kGuideKeys[] = {"x-tvg-url", "url-tvg", "tvg-url"};
    for (size_t i = 0; i < std::size(kGuideKeys); ++i) {
      if (key == kGuideKeys[i]) {
        guides[i] = value;
        return true;
      }
    }
    return false;
  }

  // A count of legacy days that switches catch-up on: given, and not zero.
  std::string_view LegacyDays() const {
    return legacy_days.empty() || legacy_days == "0" ? std::string_view() : legacy_days;
  }
};

// One entry's parts as its lines give them, until its URL line.
struct TPendingEntry {
  std::string_view title;
  std::string_view group_title;
  std::string_view group;
  TTagAttributes tags;
  TRequestOptions options;
};

// Reads the `key="value"` and `key=value` attributes of `info` from `i` on, handing each pair
// to `visit(key, value)`; returns where they end: at the first comma outside quotes (with
// `stop_at_comma`; a header's unquoted lists keep theirs), or the text's end.
template <typename Visit>
size_t ReadAttributes(std::string_view info, size_t i, bool stop_at_comma, Visit visit) {
  const size_t n = info.size();
  const uint8_t value_end = stop_at_comma ? (kComma | kBlank) : kBlank;
  while (i < n && !(stop_at_comma && info[i] == ',')) {
    if (IsBlank(info[i]) || info[i] == ',') {
      ++i;
      continue;
    }
    const size_t key_start = i;
    i = FindClass(info, i, kEquals | kComma | kBlank);
    const std::string_view key = info.substr(key_start, i - key_start);
    if (i >= n || info[i] != '=') continue;  // a bare word: no value to read
    ++i;
    std::string_view value;
    if (i < n && info[i] == '"') {
      const size_t value_start = ++i;
      const size_t close = info.find('"', value_start);
      // An unclosed quote runs to the end of the line, commas and all.
      i = close == std::string_view::npos ? n : close;
      value = info.substr(value_start, i - value_start);
      if (i < n) ++i;
    } else {
      const size_t value_start = i;
      i = FindClass(info, i, value_end);
      value = info.substr(value_start, i - value_start);
    }
    visit(key, value);
  }
  return i;
}

// Reads the attributes and the title of an `#EXTINF:` line (the text after the colon).
void ReadEntryInfo(std::string_view info, TPendingEntry& entry) {
  entry.title = {};
  entry.group_title = {};
  entry.tags = {};
  // The duration: everything up to the first blank or comma.
  const size_t i = ReadAttributes(info, FindClass(info, 0, kComma | kBlank), true,
                                  [&entry](std::string_view key, std::string_view value) {
                                    if (key == "group-title") {
                                      entry.group_title = value;
                                    } else {
                                      entry.tags.Take(key, value);
                                    }
                                  });
  if (i < info.size()) entry.title = Trim(info.substr(i + 1));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Hands each entry to the sink as its URL line ends it.
class TEntryReader {
 public:
  TEntryReader(std::string_view base_url, TPlaylistSink& sink) : resolver_(base_url), sink_(sink) {}

  void AddEntry(const TPendingEntry& entry, std::string_view url_line) {
    std::string_view location = url_line;
    TRequestOptions options = entry.options;
    if (const size_t bar = url_line.find('|'); bar != std::string_view::npos) {
      location = Trim(url_line.substr(0, bar));
      ReadRequestHeaders(url_line.substr(bar + 1), options);
    }
    for (std::string* text :
         {&options.user_agent, &options.referer, &options.origin, &options.cookie}) {
      if (ValidUtf8Prefix(*text) < text->size()) *text = RepairUtf8(*text);
      // They become request headers.
      if (HasControl(*text)) std::erase_if(*text, IsControl);
    }
    std::string url = resolver_.Resolve(Valid(location));
    if (url.size() > kMaxChannelUrl || HasControl(url)) {
      ++summary_.refused;
      return;
    }
    std::string_view category = entry.group_title;
    if (Trim(category).empty()) category = entry.group;
    if (category.empty()) category = kUncategorized;
    const size_t number = bounds_.CategoryNumber(CleanLabel(Valid(category), label_));

    std::string_view name = entry.title;
    if (name.empty()) name = entry.tags.tvg_name;
    if (name.empty()) {
      // The sink may take the URL away before it is done with the name.
      url_name_ = url;
      name = CleanLabel(url_name_, label_);
    } else {
      name = CleanLabel(Valid(name), label_);
    }
    ReadTags(entry.tags);
    bounds_.AddChannel(name.size() + url.size() + options.TextSize() + tags_.TextSize());
    sink_.AddChannel(number, name, std::move(url), options, tags_);
  }

  // An `#EXTM3U` line's attributes (the text after the tag).
  void ReadHeader(std::string_view attributes) {
    TTagAttributes read;
    ReadAttributes(attributes, 0, false, [&read](std::string_view key, std::string_view value) {
      read.Take(key, value);
    });
    // A later header (playlists joined into one) adds to what an earlier one said.
    for (const auto field : {&TTagAttributes::catchup, &TTagAttributes::catchup_source,
                             &TTagAttributes::catchup_days, &TTagAttributes::catchup_correction,
                             &TTagAttributes::legacy_days, &TTagAttributes::tvg_shift}) {
      if (!(read.*field).empty()) header_.*field = read.*field;
    }
    for (std::string_view list : read.guides) {
      while (!list.empty()) {
        const size_t comma = std::min(list.find(','), list.size());
        const std::string_view address = Trim(list.substr(0, comma));
        list.remove_prefix(std::min(comma + 1, list.size()));
        if (address.empty()) continue;
        std::string url = resolver_.Resolve(Valid(address));
        if (url.size() > kMaxChannelUrl || HasControl(url)) continue;
        if (std::find(guides_.begin(), guides_.end(), url) != guides_.end()) continue;
        guides_.push_back(url);
        sink_.AddGuide(std::move(url));
      }
    }
  }

  const TPlaylistSummary& summary() const { return summary_; }

 private:
  // The channel's tags into tags_, the header's standing in for what the channel leaves out.
  void ReadTags(const TTagAttributes& own) {
    const auto either = [](std::string_view channel, std::string_view header) {
      return channel.empty() ? header : channel;
    };
    Assign(tags_.tvg_id, own.tvg_id);
    Assign(tags_.tvg_name, own.tvg_name);
    if (own.tvg_logo.empty()) {
      tags_.tvg_logo.clear();
    } else {
      // Not through Valid's scratch text: the channel's name may still be a view into it.
      std::string_view logo = own.tvg_logo;
      std::string repaired;
      if (ValidUtf8Prefix(logo) < logo.size()) logo = repaired = RepairUtf8(logo);
      tags_.tvg_logo = resolver_.Resolve(logo);
      // A logo is a convenience: one that could not be an address is left out, not the channel.
      if (tags_.tvg_logo.size() > kMaxChannelUrl || HasControl(tags_.tvg_logo))
        tags_.tvg_logo.clear();
    }
    const std::string_view legacy = either(own.LegacyDays(), header_.LegacyDays());
    std::string_view catchup = either(own.catchup, header_.catchup);
    if (catchup.empty() && !legacy.empty()) catchup = "shift";
    Assign(tags_.catchup, catchup);
    Assign(tags_.catchup_source, either(own.catchup_source, header_.catchup_source));
    Assign(tags_.catchup_days, either(either(own.catchup_days, own.LegacyDays()),
                                      either(header_.catchup_days, header_.LegacyDays())));
    Assign(tags_.catchup_correction, either(own.catchup_correction, header_.catchup_correction));
    Assign(tags_.tvg_shift, either(own.tvg_shift, header_.tvg_shift));
    Assign(tags_.tvg_chno, own.tvg_chno);
  }

  // Keeps `text`'s capacity: most entries give the same few tags.
  void Assign(std::string& field, std::string_view text) {
    if (ValidUtf8Prefix(text) == text.size()) {
      field.assign(text);
    } else {
      field = RepairUtf8(text);
    }
    if (HasControl(field)) std::erase_if(field, IsControl);
  }

  TReferenceResolver resolver_;
  TPlaylistSink& sink_;
  TPlaylistSummary summary_;
  list_text::TListBounds bounds_{sink_};
  // `text`, or its repair in repaired_ when it is not UTF-8.
  std::string_view Valid(std::string_view text) {
    if (ValidUtf8Prefix(text) == text.size()) return text;
    repaired_ = RepairUtf8(text);
    return repaired_;
  }

  // Kept to spare an allocation per entry: a text repaired, a label cleaned, a URL as a name.
  std::string repaired_;
  std::string label_;
  std::string url_name_;
  TChannelTags tags_;
  // What the headers said so far; views into the playlist's text.
  TTagAttributes header_;
  std::vector<std::string> guides_;
};

// The categories with their entries, as ParsePlaylist gives them.
class TEntryList final : public TPlaylistSink {
 public:
  void AddCategory(std::string_view name) override {
    categories_.push_back({std::string(name), {}});
  }
  void AddChannel(size_t category, std::string_view name, std::string url,
                  const TRequestOptions& options, const TChannelTags& tags) override {
    TPlaylistCategory& target = categories_[category];
    target.channels.push_back({std::string(name), target.name, std::move(url), options, tags});
  }
  void AddGuide(std::string url) override {
    if (guides_ != nullptr) guides_->push_back(std::move(url));
  }
  std::vector<TPlaylistCategory> Take() { return std::move(categories_); }

  std::vector<std::string>* guides_ = nullptr;

 private:
  std::vector<TPlaylistCategory> categories_;
};

}  // namespace

std::string RepairUtf8(std::string_view bytes) {
  const size_t valid = ValidUtf8Prefix(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  std::string result;
  result.reserve(bytes.size() + 16);
  size_t copied = 0;  // bytes before this are in `result` already
  for (size_t i = valid; i < bytes.size();) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t invalid = 0;
    const size_t length = Utf8SequenceAt(bytes, i, &invalid);
    if (length > 0) {
      i += length;
      continue;
    }
    result.append(bytes.substr(copied, i - copied)).append(kReplacement);
    i += invalid;
    copied = i;
  }
  result.append(bytes.substr(copied));
  return result;
}

std::string ResolveReference(std::string_view base, std::string_view reference) {
  return TReferenceResolver(base).Resolve(reference);
}

std::string FileUrl(std::string_view path) {
  const std::string absolute = std::filesystem::absolute(std::filesystem::path(path)).string();
  std::string url = "file://";
  url.reserve(url.size() + absolute.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : absolute) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '%' || c == '?' || c == '#' || byte < 0x20 || byte == 0x7F) {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0x0F];
    } else {
      url += c;
    }
  }
  return url;
}

std::vector<TPlaylistCategory> ParsePlaylist(std::string_view bytes, std::string_view base_url,
                                             std::vector<std::string>* guides) {
  TEntryList list;
  list.guides_ = guides;
  ReadPlaylist(bytes, base_url, list);
  return list.Take();
}

TPlaylistSummary ReadPlaylist(std::string_view bytes, std::string_view base_url,
                              TPlaylistSink& sink) {
  if (StartsWith(bytes, kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  // Bytes that are not UTF-8 are repaired only in what is kept (TEntryReader): a run of them
  // is never part of what the lines are cut by, so repairing first would read the same.
  const std::string_view all = bytes;
  TEntryReader reader(base_url, sink);
  TPendingEntry entry;
  // Two searches for one byte each (memchr) beat one for either. The next of each is kept
  // across lines, so a text without CR, or without LF, is searched for it once.
  const auto next = [all](char c, size_t from) { return std::min(all.find(c, from), all.size()); };
  size_t next_lf = next('\n', 0);
  size_t next_cr = next('\r', 0);
  for (size_t start = 0; start < all.size();) {
    if (next_lf < start) next_lf = next('\n', start);
    if (next_cr < start) next_cr = next('\r', start);
    const size_t end = std::min(next_lf, next_cr);
    const std::string_view line = Trim(all.substr(start, end - start));
    start = end + (all.substr(end, 2) == "\r\n" ? 2 : 1);
    if (line.empty()) continue;
    if (line.front() != '#') {
      reader.AddEntry(entry, line);
      entry = TPendingEntry();
    } else if (StartsWith(line, "#EXTINF:")) {
      ReadEntryInfo(line.substr(8), entry);
    } else if (StartsWith(line, "#EXTM3U")) {
      reader.ReadHeader(line.substr(7));
    } else if (StartsWith(line, "#EXTGRP:")) {
      entry.group = Trim(line.substr(8));
    } else if (StartsWith(line, "#EXTVLCOPT:")) {
      const std::string_view option = Trim(line.substr(11));
      if (StartsWith(option, "http-user-agent=")) {
        entry.options.user_agent = Trim(option.substr(16));
      } else if (StartsWith(option, "http-referrer=")) {
        entry.options.referer = Trim(option.substr(14));
      }
    }
  }
  return reader.summary();
}

}  // namespace qelvu
