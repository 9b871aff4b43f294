/*
 * Connects the window to the desktop's media conventions. The MPRIS player's requests become
 * window actions or steps of the window logic. Played records what the logic started and publishes
 * its details. Read turns each reading of the pane's player watch into the playback status, the
 * seek range, and whether the screen saver is held off. Played resets the flags now_, stopped_,
 * ended_ and page_paused_, Stop and Read set them, and Play, Pause and Key consult them to choose
 * between replaying the channel, pausing the page's media, or ignoring the request. A one-second
 * timer refreshes the published details.
 */
#include "app/desktop_media.h"

#include <QApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWidget>
#include <cmath>
#include <optional>
#include <utility>

#include "app/single_instance.h"
#include "browser/browser_host.h"
#include "player/player_watch.h"
#include "player/stream_player.h"

namespace qelvu {
namespace {

// The volume the desktop asked for (%1), put on the page's media.
constexpr char kVolumeScript[] = R"(document.querySelectorAll('video, audio').forEach(function (m) {
  m.volume = %1;
}))";

// Pauses (%1 true) or resumes the page's media.
constexpr char kPauseScript[] = R"(document.querySelectorAll('video, audio').forEach(function (m) {
  if (%1) { m.pause(); } else { const p = m.play(); if (p) p.catch(function () {}); }
}))";

// What the pane shows once stopped: dark, as the player is, and saying so (%1).
constexpr char kStoppedPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: #000; color: #bbb; }
body { display: flex; align-items: center; justify-content: center;
       font: 20px "WenQuanYi Zen Hei", sans-serif; }
</style></head><body>%1</body></html>)";

// Names the player on the bus and lists the playlist MIME types and URI schemes it accepts.
TPlayerIdentity Identity() {
  return {
      "Qelvu",
      QELVU_APP_ID,
      {QStringLiteral("audio/x-mpegurl"), QStringLiteral("audio/mpegurl"),
       QStringLiteral("application/vnd.apple.mpegurl"), QStringLiteral("application/x-mpegurl")},
      {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")}};
}

// How often CheckDetails looks for a new programme or a late logo, in milliseconds.
constexpr int kDetailsMs = 1000;

}  // namespace

TDesktopMedia::TDesktopMedia(QWidget& window, TBrowserHost& pane, TPlayerWatch& watch, TSteps steps,
                             QDBusConnection bus)
    : window_(window),
      pane_(pane),
      watch_(watch),
      steps_(std::move(steps)),
      player_(bus, Identity()),
      inhibitor_(bus, QStringLiteral("Qelvu"), tr("正在播放")) {
  // Clears only the minimized bit, so a maximized or full-screen window keeps that state, then
  // shows, raises and activates it.
  player_.OnRaise = [this] {
    window_.setWindowState((window_.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_.show();
    window_.raise();
    window_.activateWindow();
  };
  player_.OnQuit = [this] { window_.close(); };
  player_.OnPlay = [this] { Play(); };
  player_.OnPause = [this] { Pause(); };
  // The desktop gives positions in microseconds and the watch seeks in seconds, so 90000000
  // becomes 90.0.
  player_.OnSeekTo = [this](int64_t position) {
    watch_.SeekTimeshift(static_cast<double>(position) / 1e6);
  };
  player_.OnPlayPause = [this] { PlayPause(); };
  player_.OnStop = [this] { Stop(); };
  player_.OnNext = [this] { Next(); };
  player_.OnPrevious = [this] { Previous(); };
  // Publishes the state the pane then reports, not the value that was asked for.
  player_.OnSetFullscreen = [this](bool on) {
    pane_.SetFullScreen(on);
    player_.SetFullscreen(pane_.IsFullScreen());
  };
  // The new volume is published first, then the page is read at once; Read sees the page's volume
  // differ from the player's and runs kVolumeScript to apply it to the media.
  player_.OnSetVolume = [this](double volume) {
    player_.SetVolume(volume);
    watch_.ReadNow();
  };
  // The URI is turned into a source by SourceFromArgument and handed to the logic as a one-item
  // list of playlists.
  player_.OnOpenUri = [this](const QString& uri) {
    const std::vector<std::string> given{SourceFromArgument(uri).toLocal8Bit().toStdString()};
    steps_.AddPlaylists(given);
  };
  details_.setInterval(kDetailsMs);
  connect(&details_, &QTimer::timeout, this, &TDesktopMedia::CheckDetails);
  details_.start();
}

TDesktopMedia::~TDesktopMedia() = default;

bool TDesktopMedia::Key(const QKeyEvent& key, TKeyPlace place) {
  // A key the page leaves alone goes on to the window: still the page's.
  const QWidget* focus = QApplication::focusWidget();
  // A key counts as the page's when it was pressed there or focus is inside the pane; on a
  // directory channel's page, rather than the built-in player, every such key is left to the page.
  const bool in_page = place == TKeyPlace::Page || (focus && pane_.isAncestorOf(focus));
  if (in_page && !PlayerPageShown()) return false;
  switch (key.key()) {
    case Qt::Key_Space:
      // Space is used only with no modifier other than the keypad's, outside text boxes, and once
      // a channel has played; otherwise it goes on as ordinary input.
      if (place == TKeyPlace::TextBox || (key.modifiers() & ~Qt::KeypadModifier) != 0 || !now_) {
        return false;
      }
      PlayPause();
      return true;
    case Qt::Key_A:
      if (place == TKeyPlace::TextBox || (key.modifiers() & ~Qt::KeypadModifier) != 0 || !now_ ||
          !steps_.CycleAudio) {
        return false;
      }
      // Returns the logic's answer, so a stream with one sound track or none lets the key through.
      return steps_.CycleAudio();
    case Qt::Key_MediaPlay:
      Play();
      return true;
    case Qt::Key_MediaPause:
      Pause();
      return true;
    case Qt::Key_MediaTogglePlayPause:
      PlayPause();
      return true;
    case Qt::Key_MediaStop:
      Stop();
      return true;
    case Qt::Key_MediaNext:
      Next();
      return true;
    case Qt::Key_MediaPrevious:
      Previous();
      return true;
    default:
      return false;
  }
}

void TDesktopMedia::Play() {
  if (!now_) return;
  // A stream played to its end starts again, as a stopped one does.
  if (stopped_ || ended_) {
    // Step(0) asks the logic to play the current channel again instead of resuming media that is
    // no longer there.
    steps_.Step(0);
    return;
  }
  SetPaused(false);
}

void TDesktopMedia::Pause() {
  if (now_ && !stopped_) SetPaused(true);
}

void TDesktopMedia::PlayPause() {
  // Decides by the status last published; a stopped or ended stream goes to Play, which replays
  // the channel, instead of being paused.
  if (stopped_ || ended_ || player_.Status() == TPlaybackStatus::Paused) {
    Play();
  } else {
    Pause();
  }
}

void TDesktopMedia::Stop() {
  // Ignored before anything has played, and when already stopped.
  if (!now_ || stopped_) return;
  stopped_ = true;
  // A stopped line does not fail over to the next.
  watch_.Stop();
  // The dark placeholder replaces the page under about:blank, so PlayerPageShown is false
  // afterwards and keys pressed in the page are no longer used.
  pane_.Page()->setHtml(QString::fromLatin1(kStoppedPage).arg(tr("已停止").toHtmlEscaped()),
                        QUrl(QStringLiteral("about:blank")));
  ShowStopped();
}

void TDesktopMedia::Next() { steps_.Step(1); }

void TDesktopMedia::Previous() { steps_.Step(-1); }

void TDesktopMedia::Played(const TNowPlaying& now) {
  // Resets every playback flag for the new play; the track id is built from now.play, so each play
  // gets its own object path.
  now_ = now;
  stopped_ = false;
  ended_ = false;
  page_paused_ = false;
  player_.SetHasChannel(true);
  logo_address_ = PlayingLogo ? PlayingLogo() : std::string();
  UpdateDetails({"/org/qelvu/Qelvu/play/" + std::to_string(now.play), now.name, now.category, "",
                 "", now.address});
  // Until the new page says how it plays: chosen is playing, but the screen may blank.
  player_.SetStatus(TPlaybackStatus::Playing);
  // The screen saver is held off only once Read finds the stream started or the page audible.
  inhibitor_.SetWanted(false);
}

bool TDesktopMedia::PlayerPageShown() const {
  // Tells the built-in player from a web page by the scheme of the page's URL.
  return pane_.Page()->url().scheme() == QLatin1String(kPlayerScheme);
}

void TDesktopMedia::SetPaused(bool paused) {
  // The pause is recorded here because a web page's media does not report it; ReadNow then brings
  // the published status up to date without waiting.
  page_paused_ = paused;
  pane_.Page()->runJavaScript(QString::fromLatin1(kPauseScript)
                                  .arg(paused ? QStringLiteral("true") : QStringLiteral("false")));
  watch_.ReadNow();
}

void TDesktopMedia::UpdateDetails(TMediaMetadata metadata) {
  // The artist field carries the programme title, and programme_until_ records when CheckDetails
  // should look again; art_url stays empty until the logo's file exists.
  const TGuideController::TOnNow on = steps_.PlayingProgramme();
  metadata.artist = on.title;
  programme_until_ = on.until;
  const std::string logo = LogoFile ? LogoFile(logo_address_) : std::string();
  metadata.art_url =
      logo.empty() ? std::string()
                   : QUrl::fromLocalFile(QString::fromStdString(logo)).toString().toStdString();
  player_.SetMetadata(metadata);
}

void TDesktopMedia::CheckDetails() {
  if (!now_) return;
  // The programme ends, or a guide that came after the play started names one; a logo may
  // arrive late too.
  const bool programme_changed = programme_until_ != 0 ? steps_.GuideNow() >= programme_until_
                                                       : !steps_.PlayingProgramme().title.empty();
  // While no logo is published, the logo's file is looked for again on each tick, so a logo that
  // arrives after Played shows within about a second.
  if (programme_changed ||
      (player_.Metadata().art_url.empty() && LogoFile && !LogoFile(logo_address_).empty())) {
    UpdateDetails(player_.Metadata());
  }
}

void TDesktopMedia::ShowStopped() {
  player_.SetStatus(TPlaybackStatus::Stopped);
  player_.SetSeekRange(std::nullopt);
  inhibitor_.SetWanted(false);
}

void TDesktopMedia::Read(const TPlayerReading& reading) {
  // Nothing is published until a channel has played; the fullscreen flag is then refreshed on
  // every reading, whatever the page.
  if (!now_) return;
  player_.SetFullscreen(pane_.IsFullScreen());
  // A stopped channel keeps reporting Stopped whatever the pane reads.
  if (stopped_) return ShowStopped();
  switch (reading.page) {
    case TPlayerReading::TPage::Other:
      // A directory channel's page (or the page a stream turned out to be) plays while shown;
      // its picture is its own business, its sound tells whether it plays.
      player_.SetStatus(page_paused_ ? TPlaybackStatus::Paused : TPlaybackStatus::Playing);
      player_.SetSeekRange(std::nullopt);
      inhibitor_.SetWanted(!page_paused_ && pane_.Page()->recentlyAudible());
      return;
    case TPlayerReading::TPage::Loading:
      return;
    case TPlayerReading::TPage::Player:
      break;
  }
  // The published volume wins: the page's media is brought to it whenever a reading differs.
  if (reading.volume != player_.Volume()) {
    pane_.Page()->runJavaScript(QString::fromLatin1(kVolumeScript).arg(player_.Volume()));
  }
  ended_ = reading.ended;
  // A stream at its end stands still, as a stopped one does.
  const bool failed = !reading.failure.empty() || reading.ended;
  // A paused reading counts as paused only after the stream started or when it was paused from
  // here, so a video waiting for its first frame stays Playing.
  const bool paused = reading.paused && (reading.started || page_paused_);
  player_.SetStatus(failed   ? TPlaybackStatus::Stopped
                    : paused ? TPlaybackStatus::Paused
                             : TPlaybackStatus::Playing);
  // A seek range is published only while timeshifted and not failed; seconds become microseconds,
  // so a length of 3600.5 s becomes 3600500000.
  player_.SetSeekRange(
      reading.timeshifted && !failed
          ? std::optional<TSeekRange>({std::llround(reading.timeshift_length * 1e6),
                                       std::llround(reading.timeshift_position * 1e6)})
          : std::nullopt);
  // The screen is kept from blanking only while the stream has started and is neither paused nor
  // failed.
  inhibitor_.SetWanted(!failed && !paused && reading.started);
}

}  // namespace qelvu
