/*
 * Turns a line and its last check into one number whose smaller values are meant to come first,
 * and names and reads back the two ranking settings. RankLine orders by the IPv6 group, then by
 * outcome (worked, unchecked, failed), then by height counted down under Best, then by
 * milliseconds; under Only it returns kLineLeftOut for non-IPv6 lines.
 */
#include "check/line_rank.h"

#include <algorithm>

namespace qelvu {

namespace {

// A rank is built of fields, most significant first: the IPv6 group (2 values), the check's
// outcome (worked, unchecked, failed), the picture's height and the time.
constexpr int64_t kTimeSpan = int64_t{1} << 24;
constexpr int64_t kHeightSpan = int64_t{1} << 17;
// Each span is the product of the fields below it, so no field carries into the next: the largest
// rank is 2 groups of 3 outcomes of 2^41 each, which fits in an int64_t.
constexpr int64_t kOutcomeSpan = kTimeSpan * kHeightSpan;
constexpr int64_t kGroupSpan = kOutcomeSpan * 3;

}  // namespace

bool IsIpv6Line(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // A user's name and password come before the host.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  // The host must be bracketed with a colon inside: "[::1]:8080" passes, "[name]" does not.
  return authority.starts_with('[') && authority.find(']') != std::string_view::npos &&
         authority.find(':') < authority.find(']');
}

int64_t RankLine(const TLineRanking& ranking, std::string_view url, const TLineVerdict* verdict) {
  const bool ipv6 = IsIpv6Line(url);
  if (ranking.ipv6 == TIpv6Lines::Only && !ipv6) return kLineLeftOut;
  int64_t group = 0;
  if (ranking.ipv6 == TIpv6Lines::First) group = ipv6 ? 0 : 1;
  if (ranking.ipv6 == TIpv6Lines::Last) group = ipv6 ? 1 : 0;
  int64_t outcome = 1;
  int64_t height = 0;
  int64_t time = 0;
  if (verdict != nullptr) {
    outcome = verdict->ok ? 0 : 2;
    if (verdict->ok) {
      // Clamped so a slow line cannot carry into the height field.
      time = std::clamp<int64_t>(verdict->milliseconds, 0, kTimeSpan - 1);
      // Taller first: the height counts down.
      if (ranking.order == TLineOrder::Best)
        height = kHeightSpan - 1 - std::clamp<int64_t>(verdict->height, 0, kHeightSpan - 1);
    }
  }
  // Under First and Best, an IPv6 line that worked in 120 ms at height 1080 ranks (131071 - 1080)
  // * 2^24 + 120.
  return group * kGroupSpan + outcome * kOutcomeSpan + height * kTimeSpan + time;
}

std::string LineOrderName(TLineOrder order) {
  return order == TLineOrder::Best ? "best" : "fastest";
}

std::string Ipv6LinesName(TIpv6Lines ipv6) {
  switch (ipv6) {
    case TIpv6Lines::First:
      return "first";
    case TIpv6Lines::Last:
      return "last";
    case TIpv6Lines::Only:
      return "only";
    case TIpv6Lines::AsListed:
      break;
  }
  return "listed";
}

TLineOrder LineOrderOf(std::string_view name) {
  // Any other name, empty included, reads as Fastest.
  return name == "best" ? TLineOrder::Best : TLineOrder::Fastest;
}

TIpv6Lines Ipv6LinesOf(std::string_view name) {
  if (name == "first") return TIpv6Lines::First;
  if (name == "last") return TIpv6Lines::Last;
  if (name == "only") return TIpv6Lines::Only;
  return TIpv6Lines::AsListed;
}

}  // namespace qelvu
