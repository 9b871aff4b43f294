/*
 * Turns failures into the texts shown to the user. Of maps a network exception by its dynamic
 * type. OfStored rethrows a stored exception to reach Of or the provider failures. OfAccount
 * describes an account's term and connection limit. OfCheck translates the reason strings the line
 * check keeps. Every text is translated under the TFailureText context, by tr or, for texts marked
 * with QT_TRANSLATE_NOOP, by Translated, and comes back as UTF-8. OfCheck calls itself for the
 * segment and variant prefixes, and any reason it does not know is shown as a network error
 * quoting the reason.
 */
#include "app/failure_text.h"

#include <QDate>
#include <QDateTime>
#include <cctype>

#include "app/ui_text.h"
#include "channels/provider_account.h"
#include "http/net_exceptions.h"
#include "http/socket_errors.h"

namespace qelvu {
namespace {

// Texts marked with QT_TRANSLATE_NOOP are only marked for extraction, so they are translated here,
// where they are used.
QString Translated(const char* text) { return QCoreApplication::translate("TFailureText", text); }

// The check's reasons that are a fixed text.
struct TFixedReason {
  std::string_view reason;
  const char* text;
};

// OfCheck compares whole strings against these; a reason that only begins with one of them does
// not match.
constexpr TFixedReason kFixedReasons[] = {
    {"connection refused", QT_TRANSLATE_NOOP("TFailureText", "服务器拒绝连接")},
    {"host not found", QT_TRANSLATE_NOOP("TFailureText", "找不到服务器")},
    {"connection reset", QT_TRANSLATE_NOOP("TFailureText", "连接被服务器断开")},
    {"connect timed out", QT_TRANSLATE_NOOP("TFailureText", "连接超时")},
    {"closed without an answer", QT_TRANSLATE_NOOP("TFailureText", "服务器没有应答就断开了连接")},
    {"HTML page", QT_TRANSLATE_NOOP("TFailureText", "是网页，不是视频流")},
    {"empty answer", QT_TRANSLATE_NOOP("TFailureText", "空的应答")},
    {"empty playlist", QT_TRANSLATE_NOOP("TFailureText", "空的播放列表")},
    {"not a playlist", QT_TRANSLATE_NOOP("TFailureText", "不是播放列表")},
    {"playlist without segments", QT_TRANSLATE_NOOP("TFailureText", "播放列表中没有分片")},
    {"playlists nested too deep", QT_TRANSLATE_NOOP("TFailureText", "播放列表嵌套过深")},
    {"canceled", QT_TRANSLATE_NOOP("TFailureText", "已取消")},
    {"not an address", QT_TRANSLATE_NOOP("TFailureText", "不是有效的地址")},
};

// The text between `prefix` and `suffix` when `reason` is made of them, else nullopt.
std::optional<QString> Between(std::string_view reason, std::string_view prefix,
                               std::string_view suffix) {
  // The size check keeps prefix and suffix from overlapping: for "ab" with prefix "ab" and suffix
  // "b", both starts_with and ends_with hold, but 2 is less than 3.
  if (reason.size() < prefix.size() + suffix.size() || !reason.starts_with(prefix) ||
      !reason.ends_with(suffix)) {
    return std::nullopt;
  }
  reason.remove_prefix(prefix.size());
  reason.remove_suffix(suffix.size());
  return QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size()));
}

// True only for one or more ASCII digits; the cast keeps std::isdigit defined for bytes above 127.
bool IsNumber(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The account's last day, in the machine's time zone.
QString Day(int64_t time) {
  // `time` is in seconds since the Unix epoch.
  return QDateTime::fromSecsSinceEpoch(time).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// A credentials refusal has its own text. Otherwise the provider's status word, compared without
// regard to case, picks the text; an unknown status is shown as given, and a positive expiry adds
// its day.
QString OfRefused(const EProviderRefused& refused) {
  if (refused.Reason() == EProviderRefused::TReason::Credentials) {
    return Translated(QT_TRANSLATE_NOOP("TFailureText", "服务商拒绝了账号或密码"));
  }
  const QString status = Qt8(refused.Status());
  QString text;
  if (status.compare(QLatin1String("Expired"), Qt::CaseInsensitive) == 0) {
    text = Translated(QT_TRANSLATE_NOOP("TFailureText", "服务商账号已过期"));
  } else if (status.compare(QLatin1String("Banned"), Qt::CaseInsensitive) == 0) {
    text = Translated(QT_TRANSLATE_NOOP("TFailureText", "服务商账号已被封禁"));
  } else if (status.compare(QLatin1String("Disabled"), Qt::CaseInsensitive) == 0) {
    text = Translated(QT_TRANSLATE_NOOP("TFailureText", "服务商账号已被停用"));
  } else {
    text = QCoreApplication::translate("TFailureText", "服务商账号不可用（%1）").arg(status);
  }
  if (refused.Expires() > 0) {
    text = QCoreApplication::translate("TFailureText", "%1，有效期至 %2")
               .arg(text, Day(refused.Expires()));
  }
  return text;
}

}  // namespace

std::string TFailureText::Of(const ENetException& failure) {
  // Checked in a fixed order, with the types that carry a code first; an exception of no listed
  // type shows its own what(), with whitespace collapsed.
  if (const auto* status = dynamic_cast<const EHTTPProtocolException*>(&failure)) {
    return Utf8(tr("服务器返回 %1").arg(status->ErrorCode()));
  }
  if (const auto* socket = dynamic_cast<const ESocketError*>(&failure)) {
    switch (socket->ErrorCode()) {
      case kWsaHostNotFound:
        return Utf8(tr("找不到服务器"));
      case kWsaConnRefused:
        return Utf8(tr("服务器拒绝连接"));
      case kWsaTimedOut:
        return Utf8(tr("连接超时"));
      case kWsaConnReset:
      case kWsaConnAborted:
        return Utf8(tr("连接被服务器断开"));
      case kWsaNetUnreach:
      case kWsaNetDown:
      case kWsaHostUnreach:
      case kWsaHostDown:
        return Utf8(tr("无法到达服务器"));
      default: {
        // A socket code without its own text shows the system's text for the code, or the bare
        // number when there is none.
        const std::string text = SocketErrorText(socket->ErrorCode());
        return Utf8(tr("网络错误：%1")
                        .arg(text.empty() ? QString::number(socket->ErrorCode()) : Qt8(text)));
      }
    }
  }
  if (dynamic_cast<const EConnectTimeout*>(&failure) != nullptr) return Utf8(tr("连接超时"));
  if (dynamic_cast<const EReadTimeout*>(&failure) != nullptr) {
    return Utf8(tr("服务器没有及时应答"));
  }
  if (dynamic_cast<const EConnClosedGracefully*>(&failure) != nullptr) {
    return Utf8(tr("服务器没有应答就断开了连接"));
  }
  if (dynamic_cast<const EOpenSSLLoadError*>(&failure) != nullptr) {
    return Utf8(tr("无法载入安全连接所需的 OpenSSL"));
  }
  if (dynamic_cast<const EOpenSSLError*>(&failure) != nullptr) return Utf8(tr("安全连接失败"));
  if (dynamic_cast<const ESocksError*>(&failure) != nullptr) {
    return Utf8(tr("代理服务器连接失败"));
  }
  if (dynamic_cast<const EURIException*>(&failure) != nullptr ||
      dynamic_cast<const EUnknownProtocol*>(&failure) != nullptr) {
    return Utf8(tr("不是有效的地址"));
  }
  if (dynamic_cast<const EProtocolReplyError*>(&failure) != nullptr ||
      dynamic_cast<const EHeaderBlockTooLarge*>(&failure) != nullptr ||
      dynamic_cast<const EReadLnMaxLineLengthExceeded*>(&failure) != nullptr) {
    return Utf8(tr("服务器的应答无效"));
  }
  return Utf8(tr("网络错误：%1").arg(QString::fromLocal8Bit(failure.what()).simplified()));
}

std::optional<std::string> TFailureText::OfStored(const std::exception_ptr& failure) {
  // Gives nullopt for no exception and for any kind that is neither a network nor a provider
  // failure, so the caller keeps its own text.
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const ENetException& net) {
    return Of(net);
  } catch (const EProviderRefused& refused) {
    return Utf8(OfRefused(refused));
  } catch (const EProviderAnswer& answer) {
    return Utf8(answer.Html() ? tr("服务商的回答是网页，不是账号接口的回答")
                              : tr("服务商的回答不是账号接口的回答"));
  } catch (const EProviderBlocked& blocked) {
    return Utf8(tr("服务商拦截了本程序的请求（服务器返回 %1），可为账号换一个 User-Agent")
                    .arg(blocked.Status()));
  } catch (...) {
    // Another kind of failure: its own text stands.
  }
  return std::nullopt;
}

std::string TFailureText::OfAccount(const TProviderAccountInfo& account) {
  // An expiry of zero or less reads as 长期有效. A max_connections of zero or less leaves the limit
  // out, and %n lets tr pick the plural form for the count.
  const QString until =
      account.expires > 0 ? tr("有效期至 %1").arg(Day(account.expires)) : tr("长期有效");
  if (account.max_connections <= 0) return Utf8(until);
  return Utf8(tr("%1，最多 %n 个连接", nullptr, account.max_connections).arg(until));
}

std::string TFailureText::OfCheck(std::string_view reason) {
  // A part of a playlist the line named failed: the part, then why.
  constexpr std::string_view kSegment = "segment: ";
  constexpr std::string_view kVariant = "variant: ";
  // Prefixes nest as often as the reason repeats them: "segment: HTTP 404" becomes 分片：服务器返回 404.
  if (reason.starts_with(kSegment)) {
    return Utf8(tr("分片：%1").arg(Qt8(OfCheck(reason.substr(kSegment.size())))));
  }
  if (reason.starts_with(kVariant)) {
    return Utf8(tr("子播放列表：%1").arg(Qt8(OfCheck(reason.substr(kVariant.size())))));
  }
  // Results kept by an older check may have none.
  if (reason.empty()) return Utf8(tr("原因不明"));
  for (const TFixedReason& fixed : kFixedReasons) {
    if (reason == fixed.reason) return Utf8(Translated(fixed.text));
  }
  if (reason.starts_with("HTTP ")) {
    // The code runs from the fifth character to the next space or the end: "HTTP 503 Service
    // Unavailable" gives "503", and "HTTP 404" gives "404", since npos minus five still reaches
    // the end. A code that is not a number falls through to the later cases.
    const std::string_view code = reason.substr(5, reason.find(' ', 5) - 5);
    if (IsNumber(code)) return Utf8(tr("服务器返回 %1").arg(Qt8(std::string(code))));
  }
  if (const std::optional<QString> ms = Between(reason, "no connection within ", " ms")) {
    return Utf8(tr("%1 毫秒内没有连上服务器").arg(*ms));
  }
  if (const std::optional<QString> ms = Between(reason, "no answer within ", " ms")) {
    return Utf8(tr("服务器 %1 毫秒内没有应答").arg(*ms));
  }
  if (const std::optional<QString> type = Between(reason, "not a stream (", ")")) {
    return Utf8(tr("不是视频流（%1）").arg(*type));
  }
  if (const std::optional<QString> type = Between(reason, "not media (", ")")) {
    return Utf8(tr("不是媒体（%1）").arg(*type));
  }
  if (const std::optional<QString> scheme = Between(reason, "unsupported address (", ")")) {
    return Utf8(tr("不支持的地址（%1）").arg(*scheme));
  }
  // An empty prefix matches any reason that ends in the suffix, so "rtmp address, for an external
  // player" names "rtmp".
  if (const std::optional<QString> scheme =
          Between(reason, "", " address, for an external player")) {
    return Utf8(tr("%1 地址无法在内置播放器中播放，可用外部播放器打开").arg(*scheme));
  }
  // Any other reason is shown as given, read as UTF-8.
  return Utf8(tr("网络错误：%1").arg(QString::fromUtf8(reason.data(), qsizetype(reason.size()))));
}

}  // namespace qelvu
