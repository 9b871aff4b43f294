// What the recorder reads of an HLS playlist: a master playlist's variants, or a media
// playlist's segments with their sequence numbers, discontinuities and whether it has ended.
//
// Only what a recording needs is kept; tags it does not know are skipped. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvu {

struct THlsVariant {
  std::string url;  // absolute
  int64_t bandwidth = 0;
  std::string codecs;
};

struct THlsSegment {
  std::string url;  // absolute
  double duration = 0;
  // The segment's media sequence number.
  int64_t sequence = 0;
  // Its timestamps need not follow the previous segment's.
  bool discontinuity = false;
};

struct THlsPlaylist {
  // A master playlist has variants and no segments.
  std::vector<THlsVariant> variants;
  std::vector<THlsSegment> segments;
  double target_duration = 0;
  bool ended = false;
  // What the recorder cannot write as a transport stream (encrypted, fragmented MP4 or byte-range
  // segments), in a few words; empty when there is nothing of that kind.
  std::string unsupported;
};

// Whether `text` starts as an HLS or M3U playlist does (a byte-order mark and blank space
// before "#EXTM3U" allowed).
bool StartsAsM3u(std::string_view text);

// The playlist `text` read from `url` (references resolve against it); nullopt when it is no
// HLS playlist: not an M3U text, or one with neither variants nor a target duration (a list of
// channels).
std::optional<THlsPlaylist> ParseHlsPlaylist(std::string_view text, const std::string& url);

// The variant the player would settle on: the highest bandwidth among those whose pictures it
// decodes (not HEVC), else the highest bandwidth of all. Null for none.
const THlsVariant* PickVariant(const std::vector<THlsVariant>& variants);

}  // namespace qelvu
