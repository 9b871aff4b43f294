// Hands a channel the built-in player cannot play (an RTMP, RTSP, UDP or RTP address, HEVC
// video) to a player of the desktop's: mpv or vlc when one is on PATH, with the channel's
// User-Agent and Referer in the options each takes (and its Origin and Cookie to mpv, as header
// fields: vlc has no option for them), else the desktop's default handler of the address. Only on
// the user's word: the program calls Open when the user clicked for it.
//
// The address comes from a playlist, which anyone may write: only the schemes named here are
// handed on, the program runs with an argument list (no shell), and the address follows "--" so
// that no address is ever read as an option.
//
// Any thread may call Plan; Open runs on the thread of the QApplication.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

namespace qelvu {

// A channel to open elsewhere: its address and request options.
struct TExternalTarget {
  std::string url;
  std::string user_agent;
  std::string referer;
  std::string origin{};
  std::string cookie{};
};

class TExternalPlayer {
 public:
  // What Open does: run `program` with `arguments`, or (when `program` is empty) hand
  // `desktop_url` to the desktop.
  struct TLaunch {
    QString program;
    QStringList arguments;
    QUrl desktop_url;
  };

  // The path of a program by name on PATH, empty when there is none.
  using TFinder = std::function<QString(const QString& name)>;

  // `find` defaults to the search of PATH.
  explicit TExternalPlayer(TFinder find = {});

  // Whether `url` is an address this hands on: rtmp, rtsp, udp, rtp, http or https, with no
  // control character.
  static bool IsExternalAddress(const std::string& url);

  // The launch that opens `target`; nullopt for an address it does not hand on.
  std::optional<TLaunch> Plan(const TExternalTarget& target) const;

  // Opens `target`; false when it is refused or nothing could be started.
  bool Open(const TExternalTarget& target) const;

 private:
  TFinder find_;
};

}  // namespace qelvu
