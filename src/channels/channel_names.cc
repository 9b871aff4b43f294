/*
 * Reduces channel names to one comparable form, so names written differently for one channel
 * compare equal. Folded repairs the UTF-8 and applies ICU's NFKC case folding, giving code points.
 * NormalizeFolded trims separators, strips trailing quality and status markers again and again,
 * drops every separator and encodes the result back to UTF-8. For example, "CCTV-1 HD" folds to
 * "cctv-1 hd", loses "hd" and its space, and becomes "cctv1". LeadingCode does the same to the
 * leading run of ASCII letters, digits, '+', '-' and spaces.
 */
#include "channels/channel_names.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "channels/playlist.h"

namespace qelvu {
namespace {

// NFKC with case folded, as code points; ill-formed bytes become U+FFFD.
std::u32string Folded(std::string_view name) {
  std::string text = RepairUtf8(name);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
  // If the normaliser is unavailable or fails, the repaired text is used unfolded.
  if (U_SUCCESS(status)) {
    std::string folded;
    icu::StringByteSink<std::string> sink(&folded);
    folding->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                           sink, nullptr, status);
    if (U_SUCCESS(status)) text = std::move(folded);
  }
  std::u32string points;
  points.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c;
    // U8_NEXT gives a negative value for an ill-formed sequence and moves past it.
    U8_NEXT(bytes, at, length, c);
    points.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
  }
  return points;
}

std::string Utf8(std::u32string_view points) {
  std::string text;
  // Reserves room for three bytes per code point.
  text.reserve(points.size() * 3);
  for (const char32_t c : points) {
    uint8_t buffer[4];
    int32_t length = 0;
    UBool error = false;
    // A code point U8_APPEND cannot encode is dropped rather than written.
    U8_APPEND(buffer, length, 4, static_cast<UChar32>(c), error);
    if (!error) text.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
  }
  return text;
}

// What names write between their parts, or not, as they please.
bool IsSeparator(char32_t c) {
  // U+00B7 is the middle dot; u_isUWhiteSpace covers every Unicode White_Space character.
  return c == U'-' || c == U'_' || c == U'.' || c == U'\u00B7' ||
         u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool IsAsciiLetter(char32_t c) { return c >= U'a' && c <= U'z'; }
bool IsAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::u32string WithoutSeparators(std::u32string_view text) {
  std::u32string kept;
  kept.reserve(text.size());
  for (const char32_t c : text) {
    if (!IsSeparator(c)) kept.push_back(c);
  }
  return kept;
}

// A bracket's content that says only how or whether the stream plays: "1080p", "576i",
// "not 24/7", "geo-blocked" (folded, separators removed).
bool IsStatusContent(std::u32string_view content) {
  // These forms match after folding and separator removal, so "Not 24/7" arrives as "not24/7".
  if (content == U"not24/7" || content == U"geoblocked") return true;
  // Needs at least one digit before p or i: "720p" and "576i" match, "p" alone does not.
  if (content.size() < 2 || (content.back() != U'p' && content.back() != U'i')) return false;
  return std::all_of(content.begin(), content.end() - 1, IsAsciiDigit);
}

// The length of the quality or status marker `text` ends with, or 0.
size_t TrailingMarker(std::u32string_view text) {
  if (text.empty()) return 0;
  const char32_t last = text.back();
  if (last == U')' || last == U']') {
    const char32_t open = last == U')' ? U'(' : U'[';
    // Takes the last opening bracket of the same kind, so "翡翠台 (1080p)" gives content "1080p" and
    // a marker length of 7.
    const size_t start = text.rfind(open);
    if (start == std::u32string_view::npos) return 0;
    const std::u32string_view content = text.substr(start + 1, text.size() - start - 2);
    return IsStatusContent(WithoutSeparators(content)) ? text.size() - start : 0;
  }
  // Longest first: "超高清" is one marker, not "高清" after "超".
  static constexpr std::u32string_view kMarkers[] = {U"超高清", U"高清", U"超清", U"标清",
                                                     U"fhd",    U"uhd",  U"hd"};
  for (const std::u32string_view marker : kMarkers) {
    if (!text.ends_with(marker)) continue;
    // "HD" ends a name, not a word: "CCTV1HD" and "翡翠台HD" have it, "NHD" does not.
    if (IsAsciiLetter(marker.front()) && text.size() > marker.size() &&
        IsAsciiLetter(text[text.size() - marker.size() - 1])) {
      continue;
    }
    return marker.size();
  }
  return 0;
}

std::u32string_view TrimSeparators(std::u32string_view text) {
  while (!text.empty() && IsSeparator(text.back())) text.remove_suffix(1);
  return text;
}

std::string NormalizeFolded(std::u32string_view text) {
  text = TrimSeparators(text);
  for (;;) {
    const size_t marker = TrailingMarker(text);
    if (marker == 0) break;
    // The loop strips stacked markers: "CCTV1 HD [geo-blocked]" loses the bracket first, then
    // "hd".
    const std::u32string_view rest = TrimSeparators(text.substr(0, text.size() - marker));
    // A marker that is the whole name stays, so "HD" alone normalises to "hd", not to an empty
    // key.
    if (rest.empty()) break;
    text = rest;
  }
  return Utf8(WithoutSeparators(text));
}

}  // namespace

std::string NormalizeChannelName(std::string_view name) { return NormalizeFolded(Folded(name)); }

std::string LeadingCode(std::string_view name) {
  const std::u32string folded = Folded(name);
  // Stops at the first character outside the code set, so "CCTV-5+ 体育" keeps "cctv-5+ " and
  // normalises to "cctv5+".
  const auto end = std::find_if(folded.begin(), folded.end(), [](char32_t c) {
    return !(IsAsciiLetter(c) || IsAsciiDigit(c) || c == U'+' || c == U'-' || c == U' ');
  });
  return NormalizeFolded(
      std::u32string_view(folded.data(), static_cast<size_t>(end - folded.begin())));
}

}  // namespace qelvu
