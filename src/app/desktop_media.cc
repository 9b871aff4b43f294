#include "app/desktop_media.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWidget>
#include <utility>

#include "app/main_controller.h"
#include "app/single_instance.h"
#include "browser/browser_host.h"
#include "player/stream_player.h"

namespace qelvu {
namespace {

constexpr int kPollMs = 500;

// How the pane's page plays, and the volume the desktop asked for (%1) put on its media.
constexpr char kStateScript[] = R"((function () {
  const player = window.qelvuPlayer ? window.qelvuPlayer.state() : null;
  const media = document.querySelector('video, audio');
  if (media && media.volume !== %1) media.volume = %1;
  return {failure: player ? player.failure : '',
          started: player ? player.firstFrameAt > 0 : false,
          paused: media ? media.paused : false};
})())";

// Pauses (%1 true) or resumes the page's media.
constexpr char kPauseScript[] = R"(document.querySelectorAll('video, audio').forEach(function (m) {
  if (%1) { m.pause(); } else { const p = m.play(); if (p) p.catch(function () {}); }
}))";

TPlayerIdentity Identity() {
  return {
      "Qelvu",
      QELVU_APP_ID,
      {QStringLiteral("audio/x-mpegurl"), QStringLiteral("audio/mpegurl"),
       QStringLiteral("application/vnd.apple.mpegurl"), QStringLiteral("application/x-mpegurl")},
      {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")}};
}

}  // namespace

TDesktopMedia::TDesktopMedia(QWidget& window, TBrowserHost& pane, TMain& controller,
                             std::function<void(const std::function<void()>&)> dispatch,
                             QDBusConnection bus)
    : window_(window),
      pane_(pane),
      controller_(controller),
      dispatch_(std::move(dispatch)),
      player_(bus, Identity()),
      inhibitor_(bus, QStringLiteral("Qelvu"), tr("正在播放")) {
  controller_.media().OnPlayed = [this](const TNowPlaying& now) { Played(now); };
  player_.OnRaise = [this] {
    window_.setWindowState((window_.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_.show();
    window_.raise();
    window_.activateWindow();
  };
  player_.OnQuit = [this] { window_.close(); };
  player_.OnPlay = [this] { Play(); };
  player_.OnPause = [this] { Pause(); };
  player_.OnPlayPause = [this] { PlayPause(); };
  player_.OnStop = [this] { Stop(); };
  player_.OnNext = [this] { Next(); };
  player_.OnPrevious = [this] { Previous(); };
  player_.OnSetFullscreen = [this](bool on) {
    pane_.SetFullScreen(on);
    Poll();
  };
  player_.OnSetVolume = [this](double volume) {
    player_.SetVolume(volume);
    Poll();
  };
  player_.OnOpenUri = [this](const QString& uri) {
    const std::vector<std::string> given{SourceFromArgument(uri).toLocal8Bit().toStdString()};
    dispatch_([this, &given] { controller_.AddHandedPlaylists(given); });
  };
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
  poll_.start();
}

TDesktopMedia::~TDesktopMedia() { controller_.media().OnPlayed = nullptr; }

bool TDesktopMedia::Key(const QKeyEvent& key, TKeyPlace place) {
  // A key the page leaves alone goes on to the window: still the page's.
  const QWidget* focus = QApplication::focusWidget();
  const bool in_page = place == TKeyPlace::Page || (focus && pane_.isAncestorOf(focus));
  if (in_page && !PlayerPageShown()) return false;
  switch (key.key()) {
    case Qt::Key_Space:
      if (place == TKeyPlace::TextBox || (key.modifiers() & ~Qt::KeypadModifier) != 0 || !now_) {
        return false;
      }
      PlayPause();
      return true;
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
  if (stopped_) {
    dispatch_([this] { controller_.MediaStep(0); });
    return;
  }
  SetPaused(false);
}

void TDesktopMedia::Pause() {
  if (now_ && !stopped_) SetPaused(true);
}

void TDesktopMedia::PlayPause() {
  if (stopped_ || player_.Status() == TPlaybackStatus::Paused) {
    Play();
  } else {
    Pause();
  }
}

void TDesktopMedia::Stop() {
  if (!now_ || stopped_) return;
  stopped_ = true;
  pane_.Navigate(QStringLiteral("about:blank"));
  Poll();
}

void TDesktopMedia::Next() {
  dispatch_([this] { controller_.MediaStep(1); });
}

void TDesktopMedia::Previous() {
  dispatch_([this] { controller_.MediaStep(-1); });
}

void TDesktopMedia::Played(const TNowPlaying& now) {
  now_ = now;
  play_ = now.play;
  stopped_ = false;
  page_paused_ = false;
  player_.SetHasChannel(true);
  logo_address_ = PlayingLogo ? PlayingLogo() : std::string();
  UpdateDetails({"/org/qelvu/Qelvu/play/" + std::to_string(now.play), now.name, now.category, "",
                 "", now.address});
  // Until the new page says how it plays: chosen is playing, but the screen may blank.
  player_.SetStatus(TPlaybackStatus::Playing);
  inhibitor_.SetWanted(false);
}

bool TDesktopMedia::PlayerPageShown() const {
  return pane_.Page()->url().scheme() == QLatin1String(kPlayerScheme);
}

void TDesktopMedia::SetPaused(bool paused) {
  page_paused_ = paused;
  pane_.Page()->runJavaScript(QString::fromLatin1(kPauseScript)
                                  .arg(paused ? QStringLiteral("true") : QStringLiteral("false")));
  Poll();
}

void TDesktopMedia::UpdateDetails(TMediaMetadata metadata) {
  const TGuideController::TOnNow on = controller_.PlayingProgramme();
  metadata.artist = on.title;
  programme_until_ = on.until;
  const std::string logo = LogoFile ? LogoFile(logo_address_) : std::string();
  metadata.art_url =
      logo.empty() ? std::string()
                   : QUrl::fromLocalFile(QString::fromStdString(logo)).toString().toStdString();
  player_.SetMetadata(metadata);
}

void TDesktopMedia::Poll() {
  if (!now_) return;
  // The programme changes at its boundary; a logo may arrive after the play started.
  if ((programme_until_ != 0 && controller_.guide().Now() >= programme_until_) ||
      (player_.Metadata().art_url.empty() && LogoFile && !LogoFile(logo_address_).empty())) {
    UpdateDetails(player_.Metadata());
  }
  player_.SetFullscreen(pane_.IsFullScreen());
  if (stopped_) {
    player_.SetStatus(TPlaybackStatus::Stopped);
    inhibitor_.SetWanted(false);
    return;
  }
  if (!PlayerPageShown()) {
    // A directory channel's page (or the page a stream turned out to be) plays while shown;
    // its picture is its own business, its sound tells whether it plays.
    player_.SetStatus(page_paused_ ? TPlaybackStatus::Paused : TPlaybackStatus::Playing);
    inhibitor_.SetWanted(!page_paused_ && pane_.Page()->recentlyAudible());
    return;
  }
  const QPointer<TDesktopMedia> alive(this);
  const int play = play_;
  pane_.Page()->runJavaScript(
      QString::fromLatin1(kStateScript).arg(player_.Volume()), [alive, play](const QVariant& v) {
        if (!alive || play != alive->play_ || alive->stopped_ || !alive->PlayerPageShown()) return;
        const QVariantMap state = v.toMap();
        if (state.isEmpty()) return;  // the page is still loading
        const bool failed = !state.value(QStringLiteral("failure")).toString().isEmpty();
        const bool started = state.value(QStringLiteral("started")).toBool();
        // Before its first frame the page's video waits for data, paused in name only.
        const bool paused =
            state.value(QStringLiteral("paused")).toBool() && (started || alive->page_paused_);
        alive->player_.SetStatus(failed   ? TPlaybackStatus::Stopped
                                 : paused ? TPlaybackStatus::Paused
                                          : TPlaybackStatus::Playing);
        alive->inhibitor_.SetWanted(!failed && !paused && started);
      });
}

}  // namespace qelvu
