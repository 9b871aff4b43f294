/*
 * Reads an HLS playlist text line by line, holding what a tag sets (the next segment's duration, a
 * pending variant, a discontinuity, the running sequence number) until the URI line it applies to,
 * where it becomes a variant or a segment with an address resolved against the playlist's own URL.
 * Attribute pulls single values out of a tag's attribute list for the parser. PickVariant then
 * chooses among a master playlist's variants, putting decodable codecs before bandwidth.
 */
#include "record/hls_playlist.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "channels/playlist.h"

namespace qelvu {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// The value of `key` in an attribute list (KEY=value,KEY="quoted, value"); empty when absent.
std::string Attribute(std::string_view list, std::string_view key) {
  // Walks NAME=value pairs. For CODECS in BANDWIDTH=800000,CODECS="avc1.4d401f,mp4a.40.2", the
  // first pair ends at the comma after 800000, and the quoted value is read whole, its inner comma
  // included.
  size_t at = 0;
  while (at < list.size()) {
    const size_t equals = list.find('=', at);
    if (equals == std::string_view::npos) break;
    const std::string_view name = Trim(list.substr(at, equals - at));
    size_t end;
    std::string_view value;
    if (equals + 1 < list.size() && list[equals + 1] == '"') {
      // An unclosed quote runs to the end of the list; the next comma is looked for only after the
      // closing quote, so commas inside quotes never split a value.
      const size_t close = std::min(list.find('"', equals + 2), list.size());
      value = list.substr(equals + 2, close - equals - 2);
      end = std::min(list.find(',', close), list.size());
    } else {
      end = std::min(list.find(',', equals), list.size());
      value = Trim(list.substr(equals + 1, end - equals - 1));
    }
    if (name.size() == key.size() &&
        std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) {
          // Only the list's name is upper-cased, so `key` must be given in upper case; bandwidth=1
          // then matches BANDWIDTH.
          return std::toupper(static_cast<unsigned char>(a)) == b;
        })) {
      return std::string(value);
    }
    at = end + 1;
  }
  return {};
}

bool IsHevc(const std::string& codecs) {
  return codecs.find("hvc1") != std::string::npos || codecs.find("hev1") != std::string::npos;
}

}  // namespace

bool StartsAsM3u(std::string_view text) {
  // A UTF-8 byte-order mark is dropped before the blank space is trimmed.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return Trim(text).starts_with("#EXTM3U");
}

std::optional<THlsPlaylist> ParseHlsPlaylist(std::string_view text, const std::string& url) {
  if (!StartsAsM3u(text)) return std::nullopt;
  THlsPlaylist playlist;
  bool target_given = false;
  int64_t sequence = 0;
  // Negative until an #EXTINF gives the next segment's.
  double duration = -1;
  std::optional<THlsVariant> variant;
  bool discontinuity = false;
  while (!text.empty()) {
    // A last line with no newline runs to the end of the text; Trim also drops the '\r' of CRLF
    // lines.
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty()) continue;
    // A URI line goes to a pending variant first, else to a segment only when an #EXTINF came
    // before it; a stray URI is dropped.
    if (line[0] != '#') {
      const std::string absolute = ResolveReference(url, line);
      if (variant) {
        variant->url = absolute;
        playlist.variants.push_back(std::move(*variant));
        variant.reset();
      } else if (duration >= 0) {
        // Numbers run on from #EXT-X-MEDIA-SEQUENCE: with 100 there, three segments get 100, 101
        // and 102.
        playlist.segments.push_back({absolute, duration, sequence++, discontinuity});
        duration = -1;
        discontinuity = false;
      }
      continue;
    }
    const size_t colon = line.find(':');
    const std::string_view tag = line.substr(0, colon);
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (tag == "#EXTINF") {
      // atof stops at the comma before the title, so "9.009,News" gives 9.009; a negative or
      // unreadable duration becomes 0, which still counts as given.
      duration = std::max(0.0, std::atof(std::string(value).c_str()));
    } else if (tag == "#EXT-X-STREAM-INF") {
      // A missing BANDWIDTH reads as 0 through atoll of an empty string.
      variant = THlsVariant{
          {}, std::atoll(Attribute(value, "BANDWIDTH").c_str()), Attribute(value, "CODECS")};
    } else if (tag == "#EXT-X-TARGETDURATION") {
      playlist.target_duration = std::max(0.0, std::atof(std::string(value).c_str()));
      target_given = true;
    } else if (tag == "#EXT-X-MEDIA-SEQUENCE") {
      sequence = std::atoll(std::string(value).c_str());
    } else if (tag == "#EXT-X-DISCONTINUITY") {
      discontinuity = true;
    } else if (tag == "#EXT-X-ENDLIST") {
      playlist.ended = true;
    } else if (tag == "#EXT-X-KEY") {
      const std::string method = Attribute(value, "METHOD");
      // METHOD=NONE or no METHOD leaves the playlist supported.
      if (!method.empty() && method != "NONE") playlist.unsupported = "encrypted segments";
    } else if (tag == "#EXT-X-MAP") {
      playlist.unsupported = "fragmented MP4 segments";
    } else if (tag == "#EXT-X-BYTERANGE") {
      playlist.unsupported = "byte-range segments";
    }
  }
  // An M3U text with neither variants nor a target duration is a list of channels, not HLS.
  if (playlist.variants.empty() && !target_given) return std::nullopt;
  return playlist;
}

const THlsVariant* PickVariant(const std::vector<THlsVariant>& variants) {
  const THlsVariant* best = nullptr;
  for (const THlsVariant& variant : variants) {
    if (best == nullptr) {
      best = &variant;
      continue;
    }
    // A picture the player decodes wins over any it does not, then the higher bandwidth.
    const bool decodable = !IsHevc(variant.codecs);
    const bool best_decodable = !IsHevc(best->codecs);
    // With HEVC at 5000000 seen first and AVC at 2000000 next, decodability differs and AVC wins;
    // an equal bandwidth keeps the earlier variant.
    if (decodable != best_decodable ? decodable : variant.bandwidth > best->bandwidth) {
      best = &variant;
    }
  }
  return best;
}

}  // namespace qelvu
