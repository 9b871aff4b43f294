/*
 * Reads a live-source configuration, a JSON object that may carry comments, trailing commas or GBK
 * bytes and whose `lives` array names playlists, into entries with each list's location, name,
 * guide and logo addresses and request headers. ConfigObject does the detecting and parsing for
 * both IsTvboxConfig and ReadTvboxConfig: it converts non-UTF-8 text, strips comments with
 * StripJsonComments and requires a `lives` array; TEntryReader turns each object of that array
 * into entries, resolving addresses against the configuration's own. TConfigEntrySink passes each
 * channel on to its target with the entry's headers and logo filled into what the line leaves
 * unset, counting the added bytes against the playlist size limit.
 */
#include "channels/tvbox_config.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "channels/gbk.h"
#include "channels/list_text.h"
#include "channels/percent_encoding.h"
#include "channels/utf8.h"

namespace qelvu {
namespace {

using list_text::HasControl;
using list_text::SameAsciiText;
using list_text::Trim;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNamePlaceholder = "{name}";

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool StartsWithAsciiText(std::string_view text, std::string_view prefix) {
  return SameAsciiText(text.substr(0, prefix.size()), prefix);
}

bool IsWeb(std::string_view url) {
  return StartsWithAsciiText(url, "http://") || StartsWithAsciiText(url, "https://");
}

// The first byte of `text` that is neither blank nor in a comment; 0 for none.
char FirstSignificant(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (IsJsonSpace(text[i])) {
      ++i;
    } else if (text.substr(i, 2) == "//") {
      // A line comment ends at its newline, which the next pass skips as blank; an unterminated
      // block comment runs to the end, giving 0.
      i = std::min(text.find('\n', i), text.size());
    } else if (text.substr(i, 2) == "/*") {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      return text[i];
    }
  }
  return 0;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

std::string StringOf(const QJsonObject& object, const char* key) {
  return Utf8(object.value(QLatin1String(key)).toString());
}

// The top-level object of a configuration's text, or nothing when it is none.
std::optional<QJsonObject> ConfigObject(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  // A cheap test before any conversion or parsing: text whose first real byte is not '{' is
  // rejected at once.
  if (FirstSignificant(bytes) != '{') return std::nullopt;
  // Qt's reader takes UTF-8 only; a file saved in the other encoding Chinese lists use is
  // read as such.
  std::string converted;
  // Only when some byte is not valid UTF-8 is the whole text converted; UTF-8 text passes
  // unchanged.
  if (ValidUtf8Prefix(bytes) < bytes.size()) {
    converted = GbkToUtf8(bytes);
    bytes = converted;
  }
  const std::string stripped = StripJsonComments(bytes);
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray::fromRawData(stripped.data(), static_cast<qsizetype>(stripped.size())), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  QJsonObject object = document.object();
  // A JSON object without a `lives` array is not taken as a configuration.
  if (!object.value(QLatin1String("lives")).isArray()) return std::nullopt;
  return object;
}

// `text` with its %XX escapes decoded.
std::string PercentDecoded(std::string_view text) {
  return QByteArray::fromPercentEncoding(
             QByteArray(text.data(), static_cast<qsizetype>(text.size())))
      .toStdString();
}

// The list address an old-form `proxy://…&ext=…` names: `ext` as an address, or decoded from
// base64 (either alphabet, padded or not); empty when it names none.
std::string ProxiedAddress(std::string_view url) {
  const size_t query = url.find("://");
  std::string ext;
  for (std::string_view rest = url.substr(query + 3); !rest.empty();) {
    const size_t end = std::min(rest.find('&'), rest.size());
    const std::string_view pair = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // Pairs are split at '&' alone; a later ext= replaces an earlier one.
    if (StartsWithAsciiText(pair, "ext=")) ext = PercentDecoded(pair.substr(4));
  }
  if (ext.empty() || IsWeb(ext)) return ext;
  // The URL-safe alphabet's '-' and '_' become '+' and '/' so one decoder takes both; any bad
  // character fails the decoding and gives an empty address.
  std::replace(ext.begin(), ext.end(), '-', '+');
  std::replace(ext.begin(), ext.end(), '_', '/');
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(QByteArray(ext.data(), static_cast<qsizetype>(ext.size())),
                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {};
  const QByteArray& text = decoded.decoded;
  return std::string(Trim(std::string_view(text.constData(), static_cast<size_t>(text.size()))));
}

class TEntryReader {
 public:
  // base_url_ only views the caller's text, which must outlive the reader; only a configuration
  // read from a file: address may name local paths.
  explicit TEntryReader(std::string_view base_url)
      : base_url_(base_url), from_file_(StartsWithAsciiText(base_url, "file:")) {}

  // Adds the entry an object of `lives` names, or those of an old-form group.
  void Read(const QJsonObject& live) {
    const QJsonValue channels = live.value(QLatin1String("channels"));
    // In the old form each url of each channel becomes an entry of its own, named and configured
    // by that channel's object.
    if (channels.isArray()) {
      for (const QJsonValue channel : channels.toArray()) {
        const QJsonObject object = channel.toObject();
        for (const QJsonValue url : object.value(QLatin1String("urls")).toArray()) {
          const std::string text = Utf8(url.toString());
          Add(object, StartsWithAsciiText(text, "proxy://") ? ProxiedAddress(text) : text);
        }
      }
      return;
    }
    Add(live, StringOf(live, "url"));
  }

  std::vector<TConfigEntry> Take() { return std::move(entries_); }

 private:
  void Add(const QJsonObject& live, std::string_view url) {
    // Past kMaxConfigEntries the rest are dropped; an address already taken keeps its first entry,
    // so a repeated list is read once.
    if (entries_.size() >= kMaxConfigEntries) return;
    TConfigEntry entry;
    entry.location = Location(url);
    if (entry.location.empty() || !seen_.insert(entry.location).second) return;
    std::string cleaned;
    entry.name = std::string(Trim(list_text::CleanLabel(StringOf(live, "name"), cleaned)));
    entry.epg = WebAddress(StringOf(live, "epg"));
    entry.logo = WebAddress(StringOf(live, "logo"));
    const QJsonObject header = live.value(QLatin1String("header")).toObject();
    for (auto it = header.begin(); it != header.end(); ++it) {
      AddHeader(entry, Utf8(it.key()), Utf8(it.value().toString()));
    }
    // The plain fields are what most configurations give, and say it last.
    AddHeader(entry, "User-Agent", StringOf(live, "ua"));
    AddHeader(entry, "Referer", StringOf(live, "referer"));
    entries_.push_back(std::move(entry));
  }

  static void AddHeader(TConfigEntry& entry, std::string name, std::string value) {
    TRequestOptions options;
    // A header SetRequestHeader refuses, or one leaving the request options at their defaults, is
    // dropped before it can displace an earlier header of the same name.
    if (!list_text::SetRequestHeader(name, value, options) || options == TRequestOptions()) {
      return;
    }
    std::erase_if(entry.headers,
                  [&name](const auto& header) { return SameAsciiText(header.first, name); });
    entry.headers.emplace_back(std::move(name), std::move(value));
  }

  // `url` resolved against the configuration: a web address, or from a file a path; empty
  // when it is neither or out of bounds.
  std::string Location(std::string_view url) const {
    const std::string resolved = Resolved(url);
    if (resolved.empty() || IsWeb(resolved)) return resolved;
    if (!from_file_ || !StartsWithAsciiText(resolved, "file://")) return {};
    std::string_view path = std::string_view(resolved).substr(7);
    path = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
    std::string decoded = PercentDecoded(path);
    if (!decoded.starts_with('/') || HasControl(decoded)) return {};
    return decoded;
  }

  std::string WebAddress(std::string_view url) const {
    std::string resolved = Resolved(url);
    return IsWeb(resolved) ? resolved : std::string();
  }

  std::string Resolved(std::string_view url) const {
    url = Trim(url);
    // The length and control-byte checks run on the text as written and again on the resolved
    // address, since resolving against the base can lengthen it.
    if (url.empty() || url.size() > kMaxChannelUrl || HasControl(url)) return {};
    std::string resolved = ResolveReference(base_url_, url);
    if (resolved.size() > kMaxChannelUrl || HasControl(resolved)) return {};
    return resolved;
  }

  const std::string_view base_url_;
  const bool from_file_;
  std::vector<TConfigEntry> entries_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

std::string StripJsonComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Where in `out` a comma waits to be kept, or npos: one before a closing bracket is dropped.
  size_t comma = std::string::npos;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      // A string ends any pending comma, since a value followed it.
      comma = std::string::npos;
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
      out.append(text.substr(i, end - i));
      i = end;
    } else if (text.substr(i, 2) == "//") {
      i = std::min(text.find('\n', i), text.size());
    } else if (text.substr(i, 2) == "/*") {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
      // The space keeps the tokens on either side of the comment apart.
      out += ' ';
    } else {
      if (c == '}' || c == ']') {
        // Example: "[1, 2,\n]" becomes "[1, 2 \n]"; blanks and comments between the comma and the
        // bracket leave it pending, any other byte clears it.
        if (comma != std::string::npos) out[comma] = ' ';
      }
      if (!IsJsonSpace(c)) comma = c == ',' ? out.size() : std::string::npos;
      out += c;
      ++i;
    }
  }
  return out;
}

bool IsTvboxConfig(std::string_view bytes) {
  // The size test comes first so an oversized text is never parsed.
  return bytes.size() <= kMaxPlaylistText && ConfigObject(bytes).has_value();
}

std::vector<TConfigEntry> ReadTvboxConfig(std::string_view bytes, std::string_view base_url) {
  if (bytes.size() > kMaxPlaylistText) {
    throw EPlaylistTooLarge("a configuration over " + std::to_string(kMaxPlaylistText >> 20) +
                            " MB");
  }
  const std::optional<QJsonObject> config = ConfigObject(bytes);
  if (!config) throw ENotConfig("not a live-source configuration");
  TEntryReader reader(base_url);
  for (const QJsonValue live : config->value(QLatin1String("lives")).toArray()) {
    if (live.isObject()) reader.Read(live.toObject());
  }
  return reader.Take();
}

std::string LogoAddress(std::string_view logo, std::string_view channel) {
  std::string result;
  std::string encoded;
  for (size_t at = logo.find(kNamePlaceholder); at != std::string_view::npos;
       at = logo.find(kNamePlaceholder)) {
    if (encoded.empty()) encoded = PercentEncoded(channel);
    result.append(logo.substr(0, at)).append(encoded);
    logo.remove_prefix(at + kNamePlaceholder.size());
  }
  result.append(logo);
  return result;
}

void TConfigEntrySink::AddLabelledChannel(size_t category, std::string_view name, std::string url,
                                          const TRequestOptions& options, const TChannelTags& tags,
                                          std::string_view label) {
  TRequestOptions merged = options;
  for (const auto& [header, value] : entry_.headers) {
    // A header the line leaves unset is one that emptying does not change.
    TRequestOptions emptied = options;
    list_text::SetRequestHeader(header, "", emptied);
    // Only then does the entry's value go in, so a header the line sets itself wins over the
    // configuration's.
    if (emptied == options) list_text::SetRequestHeader(header, value, merged);
  }
  size_t added = 0;
  const TChannelTags* kept = &tags;
  TChannelTags with_logo;
  // The entry's logo template fills only a channel without its own logo, and only when the address
  // it gives stays within kMaxChannelUrl; `kept` then points at the local copy, which lives past
  // the call below.
  if (tags.tvg_logo.empty() && !entry_.logo.empty()) {
    std::string logo = LogoAddress(entry_.logo, name);
    if (logo.size() <= kMaxChannelUrl) {
      with_logo = tags;
      with_logo.tvg_logo = std::move(logo);
      added += with_logo.tvg_logo.size();
      kept = &with_logo;
    }
  }
  for (const auto& [header, value] : entry_.headers) added += value.size();
  // added_ sums, over every channel this sink adds, the logo and header bytes the entry repeats
  // onto each; past kMaxPlaylistText the whole read stops with EPlaylistTooLarge.
  added_ += added;
  if (added_ > kMaxPlaylistText) {
    throw EPlaylistTooLarge("more than " + std::to_string(kMaxPlaylistText >> 20) +
                            " MB of channel text");
  }
  if (label.empty()) {
    target_.AddChannel(category, name, std::move(url), merged, *kept);
  } else {
    target_.AddLabelledChannel(category, name, std::move(url), merged, *kept, label);
  }
}

}  // namespace qelvu
