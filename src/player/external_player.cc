/*
 * Decides how a channel is handed to a player outside the program and starts it. Plan refuses any
 * address IsExternalAddress rejects, then asks the finder for mpv and, only if mpv is not found,
 * for vlc, building an argument list from the target's cleaned request options; with neither found
 * it plans a desktop URL instead. Open carries out whatever Plan returns, so a plan depends only
 * on the finder and the target.
 */
#include "player/external_player.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <array>
#include <utility>

namespace qelvu {

namespace {

constexpr std::array<const char*, 6> kSchemes = {"rtmp", "rtsp", "udp", "rtp", "http", "https"};

// A request option as one argument's value: no line or control character reaches the player.
QString OptionValue(const std::string& text) {
  QString value = QString::fromStdString(text);
  // Drops every character below 0x20 and DEL, so "a\r\nb" becomes "ab" and a value can never add a
  // second header line.
  value.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
  return value;
}

}  // namespace

TExternalPlayer::TExternalPlayer(TFinder find) : find_(std::move(find)) {
  // An empty finder, the default argument, becomes a PATH search, so find_ is always callable
  // afterwards.
  if (!find_) find_ = [](const QString& name) { return QStandardPaths::findExecutable(name); };
}

bool TExternalPlayer::IsExternalAddress(const std::string& url) {
  for (const char c : url) {
    // Checked on the raw bytes first, so any control byte refuses the address whatever QUrl would
    // make of it.
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return false;
  }
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  // An address with no host, such as "http:foo", is refused even when its scheme is listed.
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  for (const char* scheme : kSchemes) {
    if (parsed.scheme() == QLatin1String(scheme)) return true;
  }
  return false;
}

std::optional<TExternalPlayer::TLaunch> TExternalPlayer::Plan(const TExternalTarget& target) const {
  if (!IsExternalAddress(target.url)) return std::nullopt;
  const QString address = QString::fromStdString(target.url);
  const QString user_agent = OptionValue(target.user_agent);
  const QString referer = OptionValue(target.referer);
  TLaunch launch;
  if (const QString mpv = find_(QStringLiteral("mpv")); !mpv.isEmpty()) {
    launch.program = mpv;
    // An option whose value is empty after cleaning adds no argument.
    if (!user_agent.isEmpty()) launch.arguments << QStringLiteral("--user-agent=") + user_agent;
    if (!referer.isEmpty()) launch.arguments << QStringLiteral("--referrer=") + referer;
    // One field per option: the plain list option would split a value at its commas.
    for (const auto& [name, value] :
         {std::pair{QStringLiteral("Origin: "), OptionValue(target.origin)},
          std::pair{QStringLiteral("Cookie: "), OptionValue(target.cookie)}}) {
      if (!value.isEmpty())
        launch.arguments << QStringLiteral("--http-header-fields-append=") + name + value;
    }
  } else if (const QString vlc = find_(QStringLiteral("vlc")); !vlc.isEmpty()) {
    launch.program = vlc;
    if (!user_agent.isEmpty()) {
      launch.arguments << QStringLiteral("--http-user-agent=") + user_agent;
    }
    // vlc gets only the User-Agent and Referer; Origin and Cookie are not passed to it.
    if (!referer.isEmpty()) launch.arguments << QStringLiteral("--http-referrer=") + referer;
  } else {
    // Returns before the "--" below, so the desktop plan has no arguments.
    launch.desktop_url = QUrl(address, QUrl::StrictMode);
    return launch;
  }
  // Comes after every option, for mpv and vlc alike.
  launch.arguments << QStringLiteral("--") << address;
  return launch;
}

bool TExternalPlayer::Open(const TExternalTarget& target) const {
  const std::optional<TLaunch> launch = Plan(target);
  if (!launch) return false;
  // An empty program is the desktop fallback from Plan.
  if (launch->program.isEmpty()) return QDesktopServices::openUrl(launch->desktop_url);
  // The player runs detached and outlives this call; the result says only whether it started.
  return QProcess::startDetached(launch->program, launch->arguments);
}

}  // namespace qelvu
