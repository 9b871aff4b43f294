/*
 * Builds catch-up addresses from a channel's stream address and its catchup tags. CatchupUrl first
 * checks CanCatchUp: the mode must be known, and the programme must have started within
 * catchup-days, which is capped at 31. It then picks a template by mode: the source as given, the
 * source or a fixed shift query appended to the stream address, or an address derived from a
 * Flussonic or Xtream Codes shaped stream address. ExpandCatchupPlaceholders then fills the
 * `{NAME}` and `${NAME}` forms with the programme's times moved by catchup-correction, leaving
 * names it does not know in the text.
 */
#include "guide/catchup.h"

#include <charconv>
#include <ctime>

#include "guide/guide_time.h"

namespace qelvu {
namespace {

constexpr int64_t kDay = 86400;
// A larger catchup-days is cut to this; see CatchupWindow.
constexpr int64_t kMaxWindowDays = 31;

struct TParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Calendar fields of a Unix time, in UTC or in the process's local zone, with struct tm's
// 1900-based year and zero-based month turned into the usual numbers.
TParts PartsOf(int64_t time, bool utc) {
  const time_t t = static_cast<time_t>(time);
  struct tm tm {};
  if (utc) {
    gmtime_r(&t, &tm);
  } else {
    localtime_r(&t, &tm);
  }
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Pads with zeros up to width but never cuts: 7 at width 2 becomes 07, 12345 at width 4 stays
// 12345.
void AppendPadded(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<size_t>(width)) out.append(width - digits.size(), '0');
  out += digits;
}

// `{utc:FMT}`'s letters: Y m d H M S; anything else is copied.
std::string FormatLetters(std::string_view format, const TParts& p) {
  std::string out;
  // Each letter is replaced on its own and nothing is added between them, so "Ymd" gives four year
  // digits and then two each of month and day.
  for (const char c : format) {
    switch (c) {
      case 'Y':
        AppendPadded(out, p.year, 4);
        break;
      case 'm':
        AppendPadded(out, p.month, 2);
        break;
      case 'd':
        AppendPadded(out, p.day, 2);
        break;
      case 'H':
        AppendPadded(out, p.hour, 2);
        break;
      case 'M':
        AppendPadded(out, p.minute, 2);
        break;
      case 'S':
        AppendPadded(out, p.second, 2);
        break;
      default:
        out += c;
    }
  }
  return out;
}

// `${(b)FMT}`'s letters: yyyy MM dd HH mm ss; anything else is copied.
std::string FormatPattern(std::string_view format, const TParts& p) {
  // No token is a prefix of another, so the order does not matter; case tells MM (month) from mm
  // (minute), and a lone y or a yy is copied as written.
  static constexpr struct {
    std::string_view token;
    int TParts::*part;
    int width;
  } kTokens[] = {{"yyyy", &TParts::year, 4}, {"MM", &TParts::month, 2},
                 {"dd", &TParts::day, 2},    {"HH", &TParts::hour, 2},
                 {"mm", &TParts::minute, 2}, {"ss", &TParts::second, 2}};
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    bool matched = false;
    for (const auto& token : kTokens) {
      if (format.substr(i).starts_with(token.token)) {
        AppendPadded(out, p.*token.part, token.width);
        i += token.token.size();
        matched = true;
        break;
      }
    }
    // Text matching no token is copied one character at a time.
    if (!matched) out += format[i++];
  }
  return out;
}

// The whole text must be a decimal number above zero: "", "5s", "0", "-3" and a value beyond int64
// all give nullopt.
std::optional<int64_t> PositiveNumber(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// `${NAME}`'s value, nullopt for a name this program does not know.
std::optional<std::string> DollarValue(std::string_view name, const TCatchupTimes& t) {
  if (name == "start") return std::to_string(t.start);
  if (name == "end") return std::to_string(t.end);
  if (name == "now" || name == "timestamp") return std::to_string(t.now);
  // (b) reads the start and (e) the end; what follows is either the word timestamp or a pattern.
  const bool begin = name.starts_with("(b)");
  if (!begin && !name.starts_with("(e)")) return std::nullopt;
  const int64_t time = begin ? t.start : t.end;
  std::string_view format = name.substr(3);
  if (format == "timestamp") return std::to_string(time);
  // A trailing ":utc" formats in UTC instead of local time, as in "(b)yyyyMMddHH:utc".
  const bool utc = format.ends_with(":utc");
  if (utc) format.remove_suffix(4);
  // An empty pattern, as in "(b)" or "(e):utc", counts as unknown and is left as written.
  if (format.empty()) return std::nullopt;
  return FormatPattern(format, PartsOf(time, utc));
}

// `{NAME}`'s value, nullopt for a name this program does not know.
std::optional<std::string> BraceValue(std::string_view name, const TCatchupTimes& t) {
  // In this brace form utc is the start in seconds and lutc is now.
  if (name == "utc") return std::to_string(t.start);
  if (name == "utcend") return std::to_string(t.end);
  if (name == "lutc") return std::to_string(t.now);
  if (name == "duration") return std::to_string(t.end - t.start);
  if (name == "catchup-id") return t.catchup_id;
  // A bare letter from YmdHMS formats the start in UTC, so "{Y}" gives the start's four-digit
  // year.
  if (name.size() == 1 && std::string_view("YmdHMS").find(name[0]) != std::string_view::npos) {
    return FormatLetters(name, PartsOf(t.start, true));
  }
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view key = name.substr(0, colon);
  const std::string_view arg = name.substr(colon + 1);
  // The argument is a divisor, and the division truncates: {duration:60} for 5400 seconds gives 90
  // minutes, and {offset:N} divides the seconds from the start to now in the same way.
  if (key == "duration" || key == "offset") {
    const std::optional<int64_t> divisor = PositiveNumber(arg);
    if (!divisor) return std::nullopt;
    const int64_t seconds = key == "duration" ? t.end - t.start : t.now - t.start;
    return std::to_string(seconds / *divisor);
  }
  // utc:FMT and start:FMT format the start in UTC with the letter rules, and utcend: and end:
  // format the end; an empty FMT is unknown.
  if (arg.empty()) return std::nullopt;
  if (key == "utc" || key == "start") return FormatLetters(arg, PartsOf(t.start, true));
  if (key == "utcend" || key == "end") return FormatLetters(arg, PartsOf(t.end, true));
  return std::nullopt;
}

// Only spaces and tabs are trimmed.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// `tail` after `url`; a tail that starts a query (`?` or `&`) joins the url's own query.
std::string AppendQuery(std::string_view url, std::string_view tail) {
  std::string out(url);
  // An empty tail, or one that does not begin with ? or &, is appended as it stands.
  if (tail.empty() || (tail[0] != '?' && tail[0] != '&')) return out += tail;
  tail.remove_prefix(1);
  // Example: "…/a.m3u8?token=x" with the tail "&utc={utc}" gives "…/a.m3u8?token=x&utc={utc}"; a
  // url with no query gets '?' instead, and a url already ending in ? or & gets no separator.
  if (out.find('?') == std::string::npos) {
    out += '?';
  } else if (out.back() != '?' && out.back() != '&') {
    out += '&';
  }
  return out += tail;
}

// The address split where the path's last segment begins and where the query begins.
struct TAddressParts {
  std::string_view head;   // through the last '/'
  std::string_view name;   // the last path segment
  std::string_view query;  // from '?' on, or empty
};

std::optional<TAddressParts> SplitAddress(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  const size_t query_at = std::min(url.find('?'), url.find('#'));
  const std::string_view path = url.substr(0, query_at);
  const size_t path_at = path.find('/', scheme + 3);
  if (path_at == std::string_view::npos) return std::nullopt;
  const size_t slash = path.rfind('/');
  return TAddressParts{
      path.substr(0, slash + 1), path.substr(slash + 1),
      query_at == std::string_view::npos ? std::string_view() : url.substr(query_at)};
}

// kAny lets the file at the end of the stream address choose between HLS and TS.
enum class EArchive { kAny, kHls, kTs };

// Flussonic's archive addresses: `NAME-{utc}-{duration}.m3u8` beside an HLS playlist, and
// `timeshift_abs-{utc}.ts` for MPEG-TS, the token query kept.
std::optional<std::string> FlussonicTemplate(std::string_view url, EArchive want) {
  const std::optional<TAddressParts> parts = SplitAddress(url);
  if (!parts) return std::nullopt;
  const bool hls = parts->name.ends_with(".m3u8");
  // TS is recognised by a .ts suffix or by a last segment that is exactly mpegts.
  const bool ts = parts->name == "mpegts" || parts->name.ends_with(".ts");
  if (want == EArchive::kAny) {
    // Only kAny rejects an address that is neither; the forced modes accept any last segment.
    if (!hls && !ts) return std::nullopt;
    want = hls ? EArchive::kHls : EArchive::kTs;
  }
  std::string out(parts->head);
  // A stream named without a file: the archive is below it.
  if (!hls && !ts && !parts->name.empty()) out.append(parts->name).append("/");
  if (want == EArchive::kHls) {
    const std::string_view stem =
        hls ? parts->name.substr(0, parts->name.size() - 5) : std::string_view("index");
    out.append(stem).append("-{utc}-{duration}.m3u8");
  } else {
    // The TS form always replaces the file, so a .m3u8 name forced to TS is dropped.
    out.append("timeshift_abs-{utc}.ts");
  }
  return out += parts->query;
}

// Xtream Codes: `…/USER/PASS/ID` (maybe under `live/`, maybe with `.ts` or `.m3u8`) becomes
// `…/timeshift/USER/PASS/MINUTES/Y-m-d:H-M/ID.ts`.
std::optional<std::string> XtreamTemplate(std::string_view url) {
  const std::optional<TAddressParts> parts = SplitAddress(url);
  if (!parts || parts->name.empty()) return std::nullopt;
  // This is the first '/' after the host, which SplitAddress has already required.
  const size_t origin_end = parts->head.find('/', parts->head.find("://") + 3);
  std::string_view path = parts->head.substr(origin_end + 1);  // "…/USER/PASS/"
  if (path.empty()) return std::nullopt;
  // Drops the trailing '/' so that the last two segments can be read as user and password.
  path.remove_suffix(1);
  const size_t pass_at = path.rfind('/');
  // A path of a single segment has no user and gives nullopt.
  if (pass_at == std::string_view::npos) return std::nullopt;
  const std::string_view pass = path.substr(pass_at + 1);
  const std::string_view rest = path.substr(0, pass_at);
  // When there is no further '/', rfind's npos plus one is 0, so the whole rest is the user.
  const std::string_view user = rest.substr(rest.rfind('/') + 1);
  if (user.empty() || pass.empty()) return std::nullopt;
  std::string_view id = parts->name;
  std::string_view extension = ".ts";
  // Any other extension is dropped and replaced by .ts.
  if (const size_t dot = id.rfind('.'); dot != std::string_view::npos) {
    if (id.substr(dot) == ".m3u8") extension = ".m3u8";
    id = id.substr(0, dot);
  }
  std::string out(parts->head.substr(0, origin_end));
  out.append("/timeshift/").append(user).append("/").append(pass);
  out.append("/{duration:60}/{Y}-{m}-{d}:{H}-{M}/").append(id).append(extension);
  return out;
}

}  // namespace

// Modes are compared exactly as written, so case and spaces count; any other mode, including an
// empty one, means no catch-up.
bool HasCatchup(const TChannelTags& tags) {
  const std::string_view mode = tags.catchup;
  const bool has_source = !Trimmed(tags.catchup_source).empty();
  if (mode == "default" || mode == "append" || mode == "vod") return has_source;
  return mode == "shift" || mode == "flussonic" || mode == "flussonic-hls" ||
         mode == "flussonic-ts" || mode == "fs" || mode == "xc";
}

int64_t CatchupWindow(const TChannelTags& tags) {
  // For example "7" gives 604800 seconds and "45" is cut to 31 days, while an empty, zero or
  // unreadable value gives one day.
  const std::optional<int64_t> days = PositiveNumber(Trimmed(tags.catchup_days));
  return std::min(days.value_or(1), kMaxWindowDays) * kDay;
}

int64_t CatchupCorrection(const TChannelTags& tags) {
  return ShiftSeconds(tags.catchup_correction);
}

bool CanCatchUp(const TChannelTags& tags, int64_t start, int64_t now) {
  // Uses the guide's start without correction; a programme still in the future, or one that
  // started more than the window ago, fails, and one that started exactly the window ago passes.
  return HasCatchup(tags) && start <= now && now - start <= CatchupWindow(tags);
}

std::string ExpandCatchupPlaceholders(std::string_view text, const TCatchupTimes& times) {
  std::string out;
  size_t i = 0;
  // Scans left to right: a `${` or a `{` opens a placeholder that ends at the next '}', with no
  // nesting counted.
  while (i < text.size()) {
    // A '$' that is not followed by '{' is plain text.
    const bool dollar = text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{';
    if (!dollar && text[i] != '{') {
      out += text[i++];
      continue;
    }
    const size_t open = dollar ? i + 1 : i;
    const size_t close = text.find('}', open);
    // With no '}' anywhere ahead, the rest of the text is copied untouched by the append after the
    // loop.
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const std::optional<std::string> value =
        dollar ? DollarValue(name, times) : BraceValue(name, times);
    if (value) {
      out += *value;
      i = close + 1;
    } else {
      // Unknown: copied as written, its inner text still read for placeholders.
      out += text[i++];
    }
  }
  out.append(text.substr(i));
  return out;
}

std::optional<std::string> CatchupUrl(std::string_view stream_url, const TChannelTags& tags,
                                      const TCatchupProgramme& programme, int64_t now) {
  if (!CanCatchUp(tags, programme.start, now)) return std::nullopt;
  const std::string_view mode = tags.catchup;
  const std::string_view source = Trimmed(tags.catchup_source);
  std::optional<std::string> address;
  // default and vod use the source alone, while append adds the source to the stream address.
  if (mode == "default") {
    address = std::string(source);
  } else if (mode == "append") {
    address = AppendQuery(stream_url, source);
  } else if (mode == "shift") {
    address = AppendQuery(stream_url, "&utc={utc}&lutc={lutc}");
  } else if (mode == "flussonic" || mode == "fs") {
    address = FlussonicTemplate(stream_url, EArchive::kAny);
  } else if (mode == "flussonic-hls") {
    address = FlussonicTemplate(stream_url, EArchive::kHls);
  } else if (mode == "flussonic-ts") {
    address = FlussonicTemplate(stream_url, EArchive::kTs);
  } else if (mode == "xc") {
    address = XtreamTemplate(stream_url);
  } else if (mode == "vod") {
    // Without the guide's id there is nothing to name the recording by.
    if (programme.catchup_id.empty() && source.find("{catchup-id}") != std::string_view::npos) {
      return std::nullopt;
    }
    address = std::string(source);
  }
  // Only the Flussonic and Xtream forms can leave this empty here, when the stream address lacks
  // the shape they need.
  if (!address) return std::nullopt;
  // The correction moves the programme's start and stop but not now, so {lutc} and {offset:N} read
  // the real current time.
  const int64_t correction = CatchupCorrection(tags);
  return ExpandCatchupPlaceholders(
      *address,
      {programme.start + correction, programme.stop + correction, now, programme.catchup_id});
}

}  // namespace qelvu
