// TMprisPlayer: the program as a media player of the desktop (MPRIS), so that panels, the lock
// screen, media keys, playerctl and phone remotes see and steer it.
//
// Owns the name org.mpris.MediaPlayer2.qelvu on a bus (org.mpris.MediaPlayer2.qelvu.instance<pid>
// when another process holds it) and the object /org/mpris/MediaPlayer2 with its two interfaces,
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player. The owner tells it what plays
// (Set...), and each change goes out as PropertiesChanged; the desktop's requests come back
// through the On... functions, which the owner sets. On a bus that is not connected (no session
// bus) it does nothing and says nothing. Thread of the QCoreApplication only.
#pragma once

#include <QDBusConnection>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qelvu {

class TMprisState;

inline constexpr char kMprisServiceName[] = "org.mpris.MediaPlayer2.qelvu";
inline constexpr char kMprisObjectPath[] = "/org/mpris/MediaPlayer2";

enum class TPlaybackStatus { Playing, Paused, Stopped };

// The desktop session's bus, or a connection that is not connected when the session has none
// (no DBUS_SESSION_BUS_ADDRESS and no $XDG_RUNTIME_DIR/bus): asking the bus library for one
// then would start a bus of its own for the display, left running after the program.
QDBusConnection DesktopSessionBus();

// What plays, as the desktop shows it. Texts are UTF-8; an empty field is left out.
struct TMediaMetadata {
  // An object path naming this play (mpris:trackid); empty gives the "no track" path.
  std::string track_id;
  std::string title;    // xesam:title, the channel's name
  std::string album;    // xesam:album, its category
  std::string artist;   // xesam:artist, the programme on now
  std::string art_url;  // mpris:artUrl, a file: URL of the logo
  std::string url;      // xesam:url, the stream's address

  friend bool operator==(const TMediaMetadata&, const TMediaMetadata&) = default;
};

// Where a play stands within what may be sought (a live channel's time-shift buffer), in
// microseconds from its start.
struct TSeekRange {
  int64_t length_us = 0;
  int64_t position_us = 0;
};

// What the program tells the desktop about itself.
struct TPlayerIdentity {
  std::string identity;       // "Qelvu"
  std::string desktop_entry;  // the desktop file's name without ".desktop"
  QStringList mime_types;
  QStringList uri_schemes;
};

class TMprisPlayer {
 public:
  TMprisPlayer(QDBusConnection bus, TPlayerIdentity identity);
  ~TMprisPlayer();
  TMprisPlayer(const TMprisPlayer&) = delete;
  TMprisPlayer& operator=(const TMprisPlayer&) = delete;

  // The name the player got on the bus; empty when it is not on one.
  QString ServiceName() const;

  void SetStatus(TPlaybackStatus status);
  void SetMetadata(const TMediaMetadata& metadata);
  // 0.0 to 1.0; beyond is clamped, and a value that is no number (NaN, infinity) ignored.
  void SetVolume(double volume);
  void SetFullscreen(bool fullscreen);
  // Whether a channel has been chosen: before one there is nothing to play, pause or go to.
  void SetHasChannel(bool has);
  // What the desktop may seek within: CanSeek, mpris:length and Position follow it; none for live
  // television as it comes, which has no position.
  void SetSeekRange(std::optional<TSeekRange> range);

  TPlaybackStatus Status() const;
  const TMediaMetadata& Metadata() const;
  double Volume() const;
  bool Fullscreen() const;
  bool HasChannel() const;
  std::optional<TSeekRange> SeekRange() const;

  // The desktop's requests; an unset one is ignored. Called on the application's thread.
  std::function<void()> OnRaise;
  std::function<void()> OnQuit;
  std::function<void()> OnPlay;
  std::function<void()> OnPause;
  std::function<void()> OnPlayPause;
  std::function<void()> OnStop;
  std::function<void()> OnNext;
  std::function<void()> OnPrevious;
  std::function<void(bool)> OnSetFullscreen;
  // A volume of 0.0 to 1.0 asked for (never NaN or infinite); the owner answers with SetVolume.
  std::function<void(double)> OnSetVolume;
  // The position to go to within the seek range (Seek, SetPosition), in microseconds from its
  // start, within its length.
  std::function<void(int64_t)> OnSeekTo;
  // A URI to open (OpenUri), of the schemes and types the identity names.
  std::function<void(const QString&)> OnOpenUri;

 private:
  std::unique_ptr<TMprisState> state_;
};

}  // namespace qelvu
