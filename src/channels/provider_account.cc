/*
 * Builds the addresses of a provider panel's `player_api.php` and `xmltv.php` interfaces from a
 * server, user name and password, and reads the panel's JSON answers into the program's channel
 * list. An account comes either from a pasted `get.php` or `player_api.php` address or from typed
 * fields; the second runs its server through the first's checks, so both give the same server
 * form. ReadProviderAccountInfo must come before ReadProviderLiveStreams, which takes the output
 * formats and UTC offset it found. Keys and names leave the password out, and HideProviderPassword
 * masks it in any text shown.
 */
#include "channels/provider_account.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <map>

#include "channels/list_text.h"
#include "channels/percent_encoding.h"
#include "common/civil_date.h"

namespace qelvu {
namespace {

using list_text::CleanLabel;
using list_text::SameAsciiText;
using list_text::TListBounds;

// A query value: percent escapes decoded, '+' a blank.
std::string QueryValue(std::string_view text) {
  // '+' becomes a blank before decoding, so an escaped plus stays a plus: "a+b%2B" gives "a b+".
  std::string value(text);
  std::replace(value.begin(), value.end(), '+', ' ');
  return PercentDecoded(value);
}

// The flag is true when the answer's first non-blank byte is '<', as in an HTML page sent instead
// of JSON; an empty or all-blank answer gives false.
[[noreturn]] void NotTheInterfaces(std::string_view json, const char* what) {
  const size_t first = json.find_first_not_of(" \t\r\n");
  const bool html = first != std::string_view::npos && json[first] == '<';
  throw EProviderAnswer(std::string("The provider's answer is not ") + what, html);
}

// Only the syntax is checked here; each caller checks whether it got an object or an array.
QJsonDocument Parse(std::string_view json, const char* what) {
  QJsonParseError error{};
  QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
  if (error.error != QJsonParseError::NoError) NotTheInterfaces(json, what);
  return document;
}

// A field that should be a number, in any of the forms panels send: a number, a string of one,
// an empty string or null (0).
int64_t Number(const QJsonValue& value) {
  // A fraction is truncated toward zero (3.9 gives 3, -3.9 gives -3).
  if (value.isDouble()) {
    const double number = value.toDouble();
    return std::isfinite(number) ? static_cast<int64_t>(number) : 0;
  }
  if (value.isString()) {
    bool ok = false;
    // The integer reading comes first so long digit strings keep every digit; "12.5" falls through
    // to the double reading and gives 12, and "" or "abc" give 0.
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    if (ok) return number;
    const double real = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(real) ? static_cast<int64_t>(real) : 0;
  }
  if (value.isBool()) return value.toBool() ? 1 : 0;
  // Null, arrays, objects and absent fields all count as 0.
  return 0;
}

// A field that should be text; a number becomes its digits. A panel's text goes into lists,
// addresses and failure texts, none of which may hold a control byte: line breaks and tabs
// become blanks, the others are left out.
std::string Text(const QJsonValue& value) {
  // Numbers go through Number, so 12.7 becomes "12"; null, booleans, arrays and objects give empty
  // text.
  if (value.isDouble()) return std::to_string(Number(value));
  if (!value.isString()) return {};
  std::string text = value.toString().toStdString();
  // The erase must come first: the control bytes kept here (those IsBlank accepts, plus LF and CR)
  // are then the only ones turned into blanks by the next line.
  std::erase_if(text, [](char c) {
    return list_text::IsControl(c) && !list_text::IsBlank(c) && c != '\n' && c != '\r';
  });
  std::replace_if(text.begin(), text.end(), list_text::IsControl, ' ');
  return std::string(list_text::Trim(text));
}

// `seconds` as hours, the form `catchup-correction` takes ("1", "-3.5", "5.75").
std::string Hours(int seconds) {
  // Whole hours print as integers; other values use QString::number's default form, so 20700 gives
  // "5.75" and -12600 gives "-3.5".
  if (seconds % 3600 == 0) return std::to_string(seconds / 3600);
  return QString::number(seconds / 3600.0).toStdString();
}

// The zone's offset in seconds. It is taken at the server's own time when the panel gives one, and
// otherwise at the current time, so summer time is that of that moment. An empty or unknown zone
// gives 0.
int UtcOffset(const std::string& zone, int64_t at) {
  if (zone.empty()) return 0;
  const QTimeZone time_zone(QByteArray::fromStdString(zone));
  if (!time_zone.isValid()) return 0;
  return time_zone.offsetFromUtc(at > 0 ? QDateTime::fromSecsSinceEpoch(at, Qt::UTC)
                                        : QDateTime::currentDateTimeUtc());
}

}  // namespace

// The message is built in the lambda because the base class is initialised before the members.
// When `expires` is over 0, it is divided by 86400 to give a day count from the epoch: 90000 gives
// day 1.
EProviderRefused::EProviderRefused(TReason reason, std::string status, int64_t expires)
    : std::runtime_error([&] {
        if (reason == TReason::Credentials) {
          return std::string("The provider refused the user name or password");
        }
        std::string text = "The account is " + status;
        // The day the account ended, in UTC.
        if (expires > 0) text += " (" + FormatCivilDate(CivilFromDays(expires / 86400)) + ")";
        return text;
      }()),
      reason_(reason),
      status_(std::move(status)),
      expires_(expires) {}

EProviderBlocked::EProviderBlocked(int status)
    : std::runtime_error("The provider turned the request away (HTTP " + std::to_string(status) +
                         ")"),
      status_(status) {}

std::optional<TProviderAccount> ProviderAccountFromAddress(std::string_view address) {
  address = list_text::Trim(address);
  const size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = address.substr(0, scheme_end);
  if (!SameAsciiText(scheme, "http") && !SameAsciiText(scheme, "https")) return std::nullopt;
  const size_t query_at = address.find('?');
  if (query_at == std::string_view::npos) return std::nullopt;
  std::string_view path = address.substr(0, query_at);
  while (path.ends_with('/')) path.remove_suffix(1);
  const size_t file_at = path.rfind('/');
  if (file_at == std::string_view::npos || file_at < scheme_end + 3) return std::nullopt;
  const std::string_view file = path.substr(file_at + 1);
  if (!SameAsciiText(file, "get.php") && !SameAsciiText(file, "player_api.php")) {
    return std::nullopt;
  }
  TProviderAccount account;
  account.server.assign(path.substr(0, file_at));
  if (account.server.size() <= scheme_end + 3) return std::nullopt;
  // The scheme in lower case, as the program names every address.
  for (size_t i = 0; i < scheme_end; ++i)
    account.server[i] = list_text::AsciiLower(account.server[i]);
  std::string_view query = address.substr(query_at + 1);
  if (const size_t hash = query.find('#'); hash != std::string_view::npos) {
    query = query.substr(0, hash);
  }
  // Pairs are split at '&' and names matched exactly, case included. A pair without '=' has an
  // empty value, and a repeated name keeps its last value.
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (name == "username") account.user = QueryValue(value);
    if (name == "password") account.password = QueryValue(value);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  if (account.user.empty() || account.password.empty()) return std::nullopt;
  return account;
}

// The user name and password are kept as typed, not trimmed. The user agent is trimmed and kept
// only when it differs from kProviderUserAgent.
std::optional<TProviderAccount> ProviderAccountFromFields(std::string_view server,
                                                          std::string_view user,
                                                          std::string_view password,
                                                          std::string_view user_agent) {
  TProviderAccount account;
  account.user = user;
  account.password = password;
  if (user_agent = list_text::Trim(user_agent); user_agent != kProviderUserAgent) {
    account.user_agent = user_agent;
  }
  server = list_text::Trim(server);
  std::string address(server);
  if (address.find("://") == std::string::npos) address = "http://" + address;
  // A pasted interface address is taken for its server; its own query is no part of it.
  address = address.substr(0, address.find_first_of("?#"));
  while (address.ends_with('/')) address.pop_back();
  for (const std::string_view file : {"/get.php", "/player_api.php", "/xmltv.php"}) {
    if (address.size() > file.size() &&
        SameAsciiText(std::string_view(address).substr(address.size() - file.size()), file)) {
      address.resize(address.size() - file.size());
    }
  }
  while (address.ends_with('/')) address.pop_back();
  // The same rules a pasted address goes through name the server.
  const std::optional<TProviderAccount> parsed =
      ProviderAccountFromAddress(address + "/player_api.php?username=u&password=p");
  // A scheme other than http or https, an empty host, or an empty user name or password gives no
  // account.
  if (!parsed || account.user.empty() || account.password.empty()) return std::nullopt;
  account.server = parsed->server;
  return account;
}

std::string ProviderAccountName(const TProviderAccount& account) {
  const size_t host = account.server.find("://") + 3;
  return account.user + "@" + account.server.substr(host, account.server.find('/', host) - host);
}

// Leaves the password out, so the account keeps the same key after a password change.
std::string ProviderAccountKey(const TProviderAccount& account) {
  return account.server + "/player_api.php?username=" + PercentEncoded(account.user);
}

// `action` is appended as given, not percent-encoded.
std::string ProviderApiAddress(const TProviderAccount& account, std::string_view action) {
  std::string address = account.server +
                        "/player_api.php?username=" + PercentEncoded(account.user) +
                        "&password=" + PercentEncoded(account.password);
  if (!action.empty()) address.append("&action=").append(action);
  return address;
}

std::string ProviderGuideAddress(const TProviderAccount& account) {
  return account.server + "/xmltv.php?username=" + PercentEncoded(account.user) +
         "&password=" + PercentEncoded(account.password);
}

std::string ProviderGuideKey(const TProviderAccount& account) {
  return account.server + "/xmltv.php?username=" + PercentEncoded(account.user);
}

// Both the raw and the percent-encoded password are masked. The search resumes 3 bytes on, just
// past the inserted "***". An empty password returns the text unchanged, since it would match at
// every position.
std::string HideProviderPassword(std::string text, std::string_view password) {
  if (password.empty()) return text;
  for (const std::string& form : {std::string(password), PercentEncoded(password)}) {
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 3)) {
      text.replace(at, form.size(), "***");
    }
  }
  return text;
}

TProviderAccountInfo ReadProviderAccountInfo(std::string_view json) {
  const QJsonDocument document = Parse(json, "an account's state");
  const QJsonValue user_value = document.object().value(QStringLiteral("user_info"));
  // object() of a document that is not an object is empty, so one isObject test on `user_value`
  // covers a missing or wrong `user_info`.
  if (!document.isObject() || !user_value.isObject()) NotTheInterfaces(json, "an account's state");
  const QJsonObject root = document.object();
  const QJsonObject user = user_value.toObject();
  TProviderAccountInfo info;
  info.status = Text(user.value(QStringLiteral("status")));
  info.expires = Number(user.value(QStringLiteral("exp_date")));
  info.max_connections = static_cast<int>(Number(user.value(QStringLiteral("max_connections"))));
  for (const QJsonValue& format : user.value(QStringLiteral("allowed_output_formats")).toArray()) {
    if (const std::string text = Text(format); !text.empty()) info.formats.push_back(text);
  }
  const QJsonObject server = root.value(QStringLiteral("server_info")).toObject();
  info.time_zone = Text(server.value(QStringLiteral("timezone")));
  info.utc_offset =
      UtcOffset(info.time_zone, Number(server.value(QStringLiteral("timestamp_now"))));
  // Credentials are checked before the status, so a wrong password is reported as such. `auth`
  // given as 0, "0", false or null refuses the account; an absent `auth` passes.
  if (user.contains(QStringLiteral("auth")) && Number(user.value(QStringLiteral("auth"))) == 0) {
    throw EProviderRefused(EProviderRefused::TReason::Credentials);
  }
  // A missing status passes; any status other than "Active" (any case) refuses the account and
  // carries its expiry.
  if (!info.status.empty() && !SameAsciiText(info.status, "Active")) {
    throw EProviderRefused(EProviderRefused::TReason::NotActive, info.status, info.expires);
  }
  return info;
}

void ReadProviderLiveStreams(std::string_view categories_json, std::string_view streams_json,
                             const TProviderAccount& account, const TProviderAccountInfo& info,
                             TPlaylistSink& sink) {
  const QJsonDocument categories = Parse(categories_json, "a list of categories");
  const QJsonDocument streams = Parse(streams_json, "a list of channels");
  if (!categories.isArray()) NotTheInterfaces(categories_json, "a list of categories");
  if (!streams.isArray()) NotTheInterfaces(streams_json, "a list of channels");
  // The panel's categories in its order; a category is handed on only when a channel is in it.
  std::map<std::string, size_t> order;
  std::vector<std::string> names;
  for (const QJsonValue& value : categories.array()) {
    const QJsonObject category = value.toObject();
    const std::string id = Text(category.value(QStringLiteral("category_id")));
    if (id.empty() || order.contains(id)) continue;
    order.emplace(id, names.size());
    names.push_back(Text(category.value(QStringLiteral("category_name"))));
  }
  // The extra last bucket takes streams whose category_id is missing or unknown; they come after
  // every panel category, under kUncategorized.
  std::vector<std::vector<QJsonObject>> by_category(names.size() + 1);
  for (const QJsonValue& value : streams.array()) {
    if (!value.isObject()) continue;
    const QJsonObject stream = value.toObject();
    const auto found = order.find(Text(stream.value(QStringLiteral("category_id"))));
    by_category[found == order.end() ? names.size() : found->second].push_back(stream);
  }
  // Streams are addressed as ".m3u8" only when the account's formats list exactly "m3u8";
  // otherwise they use ".ts".
  const bool m3u8 = std::any_of(info.formats.begin(), info.formats.end(),
                                [](const std::string& format) { return format == "m3u8"; });
  const std::string head = account.server + "/live/" + PercentEncoded(account.user) + "/" +
                           PercentEncoded(account.password) + "/";
  TRequestOptions options;
  options.user_agent = account.UserAgent();
  TListBounds bounds(sink);
  std::string cleaned;
  // Empty buckets are skipped, so the sink never receives a category without channels.
  for (size_t c = 0; c < by_category.size(); ++c) {
    if (by_category[c].empty()) continue;
    // `cleaned` is reused for each category; the view into it is used only until the next
    // CleanLabel call. An empty or cleaned-away name falls back to kUncategorized.
    const std::string_view category_name =
        c < names.size() && !names[c].empty() ? CleanLabel(names[c], cleaned) : kUncategorized;
    const size_t number = bounds.CategoryNumber(category_name);
    for (const QJsonObject& stream : by_category[c]) {
      const std::string id = Text(stream.value(QStringLiteral("stream_id")));
      // Only 1 to 18 decimal digits are accepted, so "-5", "12a" and empty ids are dropped; a JSON
      // number 123 arrives as "123" through Text.
      if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      std::string name = Text(stream.value(QStringLiteral("name")));
      std::string url = head + id + (m3u8 ? ".m3u8" : ".ts");
      // An over-long address drops the channel.
      if (url.size() > kMaxChannelUrl) continue;
      TChannelTags tags;
      tags.tvg_id = Text(stream.value(QStringLiteral("epg_channel_id")));
      tags.tvg_logo = Text(stream.value(QStringLiteral("stream_icon")));
      // An over-long logo is dropped, but the channel stays.
      if (tags.tvg_logo.size() > kMaxChannelUrl) tags.tvg_logo.clear();
      // Catch-up is on only when `tv_archive` is exactly 1. The day count is at least 1, so a
      // missing duration gives "1". A server zone of +19800 s gives the correction "5.5".
      if (Number(stream.value(QStringLiteral("tv_archive"))) == 1) {
        tags.catchup = "xc";
        tags.catchup_days = std::to_string(
            std::max<int64_t>(1, Number(stream.value(QStringLiteral("tv_archive_duration")))));
        if (info.utc_offset != 0) tags.catchup_correction = Hours(info.utc_offset);
      }
      std::string clean_name;
      const std::string_view shown = CleanLabel(name, clean_name);
      // The bounds are told the channel's kept text before the sink receives it.
      bounds.AddChannel(shown.size() + url.size() + options.TextSize() + tags.TextSize());
      sink.AddChannel(number, shown.empty() ? std::string_view(url) : shown, std::move(url),
                      options, tags);
    }
  }
}

}  // namespace qelvu
