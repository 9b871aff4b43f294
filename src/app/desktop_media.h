// TDesktopMedia: the window in the desktop's media conventions. It puts the program on the
// session bus as an MPRIS player showing the channel that plays, steers the channel pane from
// the desktop's controls and from the keyboard (Space, the media keys), and keeps the screen
// from blanking while a stream actually plays.
//
// What plays comes from the window logic (Played, with each play); how it plays comes from the
// pane's player watch (Read, with each reading of the one reader of the page, which the line
// switching also follows): the player page's own state for a stream (playing, paused, failed),
// the page being shown for a directory channel. Next and previous go back to the logic through
// its steps. Owns the player and the inhibitor; without a session bus both do nothing. The
// window owns it and hands it the logic's and the watch's news; window thread only.
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/guide_controller.h"
#include "app/media_session.h"
#include "desktop/media_player.h"
#include "desktop/screen_saver_inhibitor.h"

class QKeyEvent;
class QWidget;

namespace qelvu {

class TBrowserHost;
class TPlayerWatch;
struct TPlayerReading;

class TDesktopMedia : public QObject {
  Q_DECLARE_TR_FUNCTIONS(TDesktopMedia)

 public:
  // Where a key was pressed: the window (the tree, the window itself), a text box, or the
  // channel pane's page.
  enum class TKeyPlace { Window, TextBox, Page };

  // What the controls ask of the window logic and read of it. The window wraps each ask in its
  // dispatch boundary, where a handler may throw.
  struct TSteps {
    // Plays the channel `step` places from the one playing (0: it again).
    std::function<void(int step)> Step;
    // Playlists handed over by the desktop, read at once.
    std::function<void(const std::vector<std::string>& playlists)> AddPlaylists;
    // The programme on now where the channel plays, and the guide's clock.
    std::function<TGuideController::TOnNow()> PlayingProgramme;
    std::function<int64_t()> GuideNow;
    // `A`: the next sound track of the stream that plays; false when it has one or none.
    std::function<bool()> CycleAudio = nullptr;
  };

  // `pane` and the `watch` of its page must outlive this object.
  TDesktopMedia(QWidget& window, TBrowserHost& pane, TPlayerWatch& watch, TSteps steps,
                QDBusConnection bus);
  ~TDesktopMedia() override;

  // The logic started playing `now`.
  void Played(const TNowPlaying& now);
  // The watch read how the pane plays.
  void Read(const TPlayerReading& reading);

  // Space pauses and resumes, `A` goes to the next sound track, the media keys act as the
  // desktop's controls; a text box keeps Space and `A`, and a directory channel's page keeps every
  // key. True when the key was used.
  bool Key(const QKeyEvent& key, TKeyPlace place);

  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  void Next();
  void Previous();

  // The address of the logo of the channel that starts playing (asked at each play), and the
  // file a logo's address is kept in once it is there; unset or empty, none.
  std::function<std::string()> PlayingLogo;
  std::function<std::string(const std::string&)> LogoFile;

  TMprisPlayer& player() { return player_; }
  TScreenSaverInhibitor& inhibitor() { return inhibitor_; }

 private:
  void ShowStopped();
  // The pane shows the built-in player (a stream), not a web page.
  bool PlayerPageShown() const;
  // Pauses or resumes the media of the pane's page.
  void SetPaused(bool paused);
  // `metadata` with the programme on now and the logo of the channel playing, to the desktop
  // (which hears of it only when anything changed).
  void UpdateDetails(TMediaMetadata metadata);
  // Updates the details when the programme ended or the logo came.
  void CheckDetails();

  QWidget& window_;
  TBrowserHost& pane_;
  TPlayerWatch& watch_;
  const TSteps steps_;
  TMprisPlayer player_;
  TScreenSaverInhibitor inhibitor_;
  std::optional<TNowPlaying> now_;
  // Stop cleared the pane; Play starts the channel again. So it does once the player played the
  // stream to its end.
  bool stopped_ = false;
  bool ended_ = false;
  // Paused from here: a web page's own media does not tell, and a player page's video waits
  // for data before its first frame, paused in name only.
  bool page_paused_ = false;
  // When the programme shown changes (Unix seconds by the guide's clock; 0: not known).
  int64_t programme_until_ = 0;
  // The logo of the channel playing, by address: the list may change while it plays.
  std::string logo_address_;
  // Looks for a programme's end and a logo that arrived after the play started.
  QTimer details_;
};

}  // namespace qelvu
