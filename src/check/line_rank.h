// The order a channel's lines are tried in, from their last checks: the fastest first (the
// check's time), or the best first (the tallest picture the check found, then the fastest); a
// source's IPv6 lines (those whose host is an IPv6 address) as listed among the others, before
// them, after them, or alone. Lines that worked at their last check come before unchecked ones,
// and failed ones last. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "channels/line_player.h"
#include "check/line_check.h"

namespace qelvu {

enum class TLineOrder { Fastest, Best };
enum class TIpv6Lines { AsListed, First, Last, Only };

struct TLineRanking {
  TLineOrder order = TLineOrder::Fastest;
  TIpv6Lines ipv6 = TIpv6Lines::AsListed;

  friend bool operator==(const TLineRanking&, const TLineRanking&) = default;
};

// The line `url`'s place among its channel's lines, lower first, from its last check `verdict`
// (null: never checked); kLineLeftOut for an IPv4 line when only IPv6 lines are wanted.
int64_t RankLine(const TLineRanking& ranking, std::string_view url, const TLineVerdict* verdict);

// Whether the host of `url` is an IPv6 address ("http://[2001:db8::1]:8080/...").
bool IsIpv6Line(std::string_view url);

// The settings' words for a ranking ("fastest", "best"; "listed", "first", "last", "only") and
// back; an unknown word reads as the default.
std::string LineOrderName(TLineOrder order);
std::string Ipv6LinesName(TIpv6Lines ipv6);
TLineOrder LineOrderOf(std::string_view name);
TIpv6Lines Ipv6LinesOf(std::string_view name);

}  // namespace qelvu
