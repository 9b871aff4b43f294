// What the channel list readers (M3U and TXT) share: the small text rules of a list's lines, and
// the bounds of what one list may give its sink. Internal to the readers; no Qt.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "channels/playlist.h"

namespace qelvu::list_text {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool SameAsciiText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

inline bool IsControl(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return byte < 0x20 || byte == 0x7F;
}

inline bool HasControl(std::string_view text) {
  // Asked of every field of every entry a list holds, nearly always of text without one: a loop
  // with no early way out, which the compiler can run many bytes at a time.
  bool any = false;
  for (const char c : text) any |= IsControl(c);
  return any;
}

// A name or category as the list holds it. The list's text forms separate fields with `|` (the
// cache file) or tabs and entries with line breaks, so a label may hold none of them; the cache
// reader stops at a NUL, so no label may hold one, nor any other control byte. `|` becomes
// U+FF5C, tabs, line breaks and the line and paragraph separators spaces, other control bytes
// are left out. The text itself when it is clean already, as nearly every label is; else
// `buffer` holding the cleaned text.
std::string_view CleanLabel(std::string_view text, std::string& buffer);

// Sets the request option a header `name` (User-Agent, Referer, Origin or Cookie, any letter
// case) names to `value`, trimmed and without control bytes, as a request header must be; false
// for a header that is no option.
bool SetRequestHeader(std::string_view name, std::string_view value, TRequestOptions& options);
// Reads a `Name=Value&Name=Value` header list (after an address's `|`) into `options`.
void ReadRequestHeaders(std::string_view text, TRequestOptions& options);

// What one list may give its sink, counted as a reader hands its categories and channels on:
// categories numbered in the order first met, and the channels and the text kept against
// kMaxPlaylistChannels and kMaxPlaylistText (EPlaylistTooLarge as soon as one is passed).
class TListBounds {
 public:
  explicit TListBounds(TPlaylistSink& sink) : sink_(sink) {}

  // The number of the category `name`, handed to the sink the first time it is met.
  size_t CategoryNumber(std::string_view name) {
    const auto found = numbers_.find(name);
    if (found != numbers_.end()) return found->second;
    const size_t number = numbers_.size();
    Keep(name.size());
    numbers_.emplace(name, number);
    sink_.AddCategory(name);
    return number;
  }
  // One more channel, keeping `text_bytes` of text.
  void AddChannel(size_t text_bytes) {
    Keep(text_bytes);
    if (++channels_ > kMaxPlaylistChannels) {
      throw EPlaylistTooLarge("more than " + std::to_string(kMaxPlaylistChannels) + " channels");
    }
  }
  // Counts `bytes` more of kept text.
  void Keep(size_t bytes) {
    kept_ += bytes;
    if (kept_ > kMaxPlaylistText) {
      throw EPlaylistTooLarge("more than " + std::to_string(kMaxPlaylistText >> 20) +
                              " MB of channel text");
    }
  }

 private:
  struct TTransparentHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  TPlaylistSink& sink_;
  size_t channels_ = 0;
  size_t kept_ = 0;
  std::unordered_map<std::string, size_t, TTransparentHash, std::equal_to<>> numbers_;
};

}  // namespace qelvu::list_text
