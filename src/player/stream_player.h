// The built-in player of playlist channels: a page of the program's own URL scheme that plays a
// channel's stream in a browser pane, and the scheme's handler behind it.
//
// The player page and every request it makes for a stream (playlist, key, segment, progressive
// media) share one origin of the scheme, so streams play from servers that send no CORS headers
// and from segment hosts other than the playlist's. The handler fetches each stream request
// through the program's own HTTP client on worker threads, with the channel's User-Agent and
// Referer, and hands the body to the engine as it arrives. HLS plays through hls.js (compiled
// into the program's resources), progressive media through the page's own <video>; a channel
// URL that answers with a web page is opened as that page instead.
//
// The page and its stream requests hold a secret token made for each player, which the handler
// requires: a web page that frames, opens or navigates to the player's URLs (in any pane of the
// profile) cannot make it play or fetch what that page chooses. Only http and https streams are
// fetched or navigated to. DASH plays through dash.js, compiled in like hls.js. What the engine
// cannot play (RTMP, RTSP, UDP and RTP addresses, HEVC video) the page says so plainly, with a
// button whose click reaches SetOpenExternally's callback.
//
// Streaming loaders (continuous MPEG-TS and FLV) read a body as it arrives through the Fetch API,
// which the engine offers to http(s) addresses only: their requests go to the player's loopback
// endpoint (stream_endpoint.h), under the same token and rules, which the page finds in its
// query and which its policy names as the one other origin it may read from.
//
//   int main(int argc, char** argv) {
//     qelvu::RegisterPlayerScheme();          // before the QApplication
//     QApplication app(argc, argv);
//     ...
//     qelvu::TStreamPlayer player(*pane->Page()->profile());
//     qelvu::TStreamPlayer::AllowPlaybackWithoutGesture(*pane->Page());
//     pane->Page()->load(player.PageUrl(entry));
//   }
//
// Everything here runs on the thread of the QApplication.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>

#include "channels/playlist.h"
#include "player/external_player.h"

class QWebEnginePage;
class QWebEngineProfile;

namespace qelvu {

// The player's URL scheme, whose pages and stream requests TStreamPlayer answers.
inline constexpr char kPlayerScheme[] = "qelvu-player";

// Registers the player's scheme with the engine. main() calls it once, before the QApplication
// exists: the engine fixes its schemes when it starts.
void RegisterPlayerScheme();

// Answers the player's scheme on one profile. Owns the handler and the worker threads of the
// stream fetches; destroying it ends every fetch that still runs. Must be destroyed before the
// profile.
class TStreamPlayer {
 public:
  explicit TStreamPlayer(QWebEngineProfile& profile);
  ~TStreamPlayer();
  TStreamPlayer(const TStreamPlayer&) = delete;
  TStreamPlayer& operator=(const TStreamPlayer&) = delete;

  // The page that plays `entry` (its name, absolute URL and request options) in a pane of the
  // profile, with the player's token: only the program itself may load it. `logo`, a data: URL
  // of a PNG, goes before the name in the caption. An entry with a catch-up play gets the
  // programme's position bar and "返回直播", which plays its live address in the same page,
  // unless the host answers the page's asks.
  QUrl PageUrl(const TPlaylistEntry& entry, const QString& logo = {}) const;

  // The pages made from now on leave "返回直播" and the next programme to their host, which
  // reads the page's asks from its state (TPlayerWatch::OnAsked): a pane that keeps the
  // player's pages to the program would refuse the page's own way there.
  void SetHostAnswersAsks(bool answers) { host_answers_ = answers; }

  // The time-shift buffers started from now on keep this many seconds of a live channel (at
  // most two hours; the disk's bounds hold as well). The buffer running keeps its own.
  void SetTimeshiftSeconds(double seconds);

  // Called with the channel the user asked to hand to an external player (the page's button,
  // shown for what it cannot play). Unset, the request is answered and dropped.
  void SetOpenExternally(std::function<void(const TExternalTarget&)> open);

  // Lets `page` start sound without a click: a chosen channel plays at once.
  static void AllowPlaybackWithoutGesture(QWebEnginePage& page);

 private:
  class THandler;

  QWebEngineProfile& profile_;
  std::unique_ptr<THandler> handler_;
  bool host_answers_ = false;
};

}  // namespace qelvu
