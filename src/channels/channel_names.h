// Channel names reduced to what tells one channel from another, so that the names different
// lists and guides give one channel compare equal ("CCTV-1 综合", "cctv-1综合 (1080p)") while
// different channels stay apart ("CCTV-4K" is not "CCTV-4").
//
// Pure, keeps no state, any thread. Texts are UTF-8; bytes that are not UTF-8 read as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace qelvu {

// `name` in Unicode NFKC with case folded (full-width forms become half-width, "Ｈ" and "h"
// are one), its trailing quality or status markers taken off ("(1080p)", "(720p)" and the
// like, "[Not 24/7]", "[Geo-blocked]", "高清", "超清", "超高清", "标清", and "HD", "FHD", "UHD"
// where they do not end a longer word), and whitespace, '-', '_', '·' and '.' removed. Markers
// are taken off one after another from the end, but never the whole name: a channel called
// "HD" stays "hd".
std::string NormalizeChannelName(std::string_view name);

// The code a name starts with: the run of ASCII letters, digits, '+', '-' and spaces at its
// start (after NFKC, so full-width letters count), normalised as NormalizeChannelName does.
// "CCTV-1 综合" gives "cctv1", "CCTV-5+ 体育赛事" "cctv5+", "CCTV-4K 超高清" "cctv4k"; a name
// that starts with anything else gives "".
std::string LeadingCode(std::string_view name);

}  // namespace qelvu
