/*
 * Puts the player on the bus as an MPRIS object: TMprisState holds what the desktop reads, and two
 * adaptors parented to it answer the root and player interfaces from that state. The owner's
 * Set... calls change the state and send PropertiesChanged only for values that really changed.
 * The desktop's method calls and property writes never change the state themselves;
 * TMprisState::Request queues them to the owner's On... functions. The constructor registers
 * adaptors, object, then a name; only with a name does anything go out.
 */
#include "desktop/media_player.h"

#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QObject>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <utility>

namespace qelvu {
namespace {

constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QString StatusText(TPlaybackStatus status) {
  switch (status) {
    case TPlaybackStatus::Playing:
      return QStringLiteral("Playing");
    case TPlaybackStatus::Paused:
      return QStringLiteral("Paused");
    case TPlaybackStatus::Stopped:
      break;
  }
  return QStringLiteral("Stopped");
}

}  // namespace

// The object on the bus: what the adaptors read, and the way back to the owner's functions.
class TMprisState : public QObject {
  Q_OBJECT

 public:
  TMprisState(TMprisPlayer& owner, QDBusConnection bus, TPlayerIdentity identity)
      : owner(owner), bus(std::move(bus)), identity(std::move(identity)) {}

  // Runs an owner's function once the bus call has been answered: it may well destroy the
  // player (Quit closes the window).
  template <typename... Args, typename... Given>
  void Request(std::function<void(Args...)> TMprisPlayer::*handler, Given... args) {
    // Queued rather than called at once, so the bus call is answered before the owner acts; the
    // arguments are copied into the lambda, and the handler is read when the queued call runs, so
    // one set after the request still gets it.
    QMetaObject::invokeMethod(
        this,
        [this, handler, args...] {
          // A copy runs, not the member: if the call destroys the player (Quit), the std::function
          // inside it would otherwise be destroyed while running.
          const std::function<void(Args...)> call = owner.*handler;
          if (call) call(args...);
        },
        Qt::QueuedConnection);
  }

  // Sends PropertiesChanged for `changed` of `interface`.
  void Announce(const char* interface, const QVariantMap& changed) {
    // Empty until a bus name was obtained, so a player off the bus sends nothing.
    if (service.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kMprisObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The signal carries the interface, the changed values and an empty list of invalidated names:
    // every change goes out with its value.
    signal << QString::fromLatin1(interface) << changed << QStringList();
    bus.send(signal);
  }

  QVariantMap MetadataMap() const {
    QVariantMap map;
    // mpris:trackid is always present, as an object path; an empty track_id gives kNoTrack, and
    // SetPosition compares against this same value.
    map.insert(
        QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(
            metadata.track_id.empty() ? QString::fromLatin1(kNoTrack) : Text(metadata.track_id))));
    const auto add = [&map](const char* key, const std::string& value) {
      if (!value.empty()) map.insert(QString::fromLatin1(key), Text(value));
    };
    add("xesam:title", metadata.title);
    add("xesam:album", metadata.album);
    add("mpris:artUrl", metadata.art_url);
    add("xesam:url", metadata.url);
    // The convention's artists are a list of names.
    if (!metadata.artist.empty()) {
      map.insert(QStringLiteral("xesam:artist"), QStringList{Text(metadata.artist)});
    }
    // Only while there is a seek range, in microseconds: a 90-second buffer gives 90000000.
    if (range) map.insert(QStringLiteral("mpris:length"), qlonglong(range->length_us));
    return map;
  }

  // The way back to the owner's On... functions; the owner holds this object through a unique_ptr,
  // so the reference lives as long as it.
  TMprisPlayer& owner;
  QDBusConnection bus;
  const TPlayerIdentity identity;
  // The bus name obtained, empty when none: Announce and the destructor test it.
  QString service;
  TPlaybackStatus status = TPlaybackStatus::Stopped;
  TMediaMetadata metadata;
  double volume = 1.0;
  bool fullscreen = false;
  bool has_channel = false;
  std::optional<TSeekRange> range;
};

namespace {

// The root interface: the player can always quit, be raised and set fullscreen, and has no track
// list; the identity's fields are given as the owner set them.
class TRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(bool CanQuit READ Yes)
  Q_PROPERTY(bool CanRaise READ Yes)
  Q_PROPERTY(bool CanSetFullscreen READ Yes)
  Q_PROPERTY(bool Fullscreen READ Fullscreen WRITE SetFullscreen)
  Q_PROPERTY(bool HasTrackList READ No)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  // Parented to the state, so it is freed with it.
  explicit TRootAdaptor(TMprisState* state) : QDBusAbstractAdaptor(state), state_(*state) {}

  QString Identity() const { return Text(state_.identity.identity); }
  QString DesktopEntry() const { return Text(state_.identity.desktop_entry); }
  bool Yes() const { return true; }
  bool No() const { return false; }
  bool Fullscreen() const { return state_.fullscreen; }
  // A desktop's write does not change Fullscreen; it asks the owner, and the property follows only
  // when the owner calls TMprisPlayer::SetFullscreen.
  void SetFullscreen(bool on) { state_.Request(&TMprisPlayer::OnSetFullscreen, on); }
  QStringList SupportedUriSchemes() const { return state_.identity.uri_schemes; }
  QStringList SupportedMimeTypes() const { return state_.identity.mime_types; }

 public slots:
  void Raise() { state_.Request(&TMprisPlayer::OnRaise); }
  void Quit() { state_.Request(&TMprisPlayer::OnQuit); }

 private:
  TMprisState& state_;
};

// The player interface: the rate is fixed at 1.0, CanGoNext, CanGoPrevious, CanPlay and CanPause
// follow has_channel, CanSeek follows range, and CanControl is always true.
class TPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(double Rate READ One WRITE SetRate)
  Q_PROPERTY(double MinimumRate READ One)
  Q_PROPERTY(double MaximumRate READ One)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(bool CanGoNext READ HasChannel)
  Q_PROPERTY(bool CanGoPrevious READ HasChannel)
  Q_PROPERTY(bool CanPlay READ HasChannel)
  Q_PROPERTY(bool CanPause READ HasChannel)
  Q_PROPERTY(bool CanSeek READ CanSeek)
  Q_PROPERTY(bool CanControl READ Yes)

 public:
  explicit TPlayerAdaptor(TMprisState* state) : QDBusAbstractAdaptor(state), state_(*state) {}

  QString PlaybackStatus() const { return StatusText(state_.status); }
  double One() const { return 1.0; }
  // Live television has one speed.
  void SetRate(double) {}
  QVariantMap Metadata() const { return state_.MetadataMap(); }
  double Volume() const { return state_.volume; }
  // Any program on the bus may write any double; one that is no number (NaN, infinity) is no
  // volume to ask the owner for.
  void SetVolume(double volume) {
    if (!std::isfinite(volume)) return;
    state_.Request(&TMprisPlayer::OnSetVolume, std::clamp(volume, 0.0, 1.0));
  }
  qlonglong Position() const { return state_.range ? state_.range->position_us : 0; }
  bool CanSeek() const { return state_.range.has_value(); }
  bool HasChannel() const { return state_.has_channel; }
  bool Yes() const { return true; }
  bool No() const { return false; }

 public slots:
  void Next() { state_.Request(&TMprisPlayer::OnNext); }
  void Previous() { state_.Request(&TMprisPlayer::OnPrevious); }
  void Pause() { state_.Request(&TMprisPlayer::OnPause); }
  void PlayPause() { state_.Request(&TMprisPlayer::OnPlayPause); }
  void Stop() { state_.Request(&TMprisPlayer::OnStop); }
  void Play() { state_.Request(&TMprisPlayer::OnPlay); }
  // Live television as it comes has no position to go to; what was kept of it has.
  void Seek(qlonglong offset) {
    if (!state_.range) return;
    // Clamped into the range: at position 5000000 of a length of 8000000, an offset of -7000000
    // asks for 0 and one of +10000000 for 8000000.
    const qlonglong to =
        std::clamp<qlonglong>(state_.range->position_us + offset, 0, state_.range->length_us);
    state_.Request(&TMprisPlayer::OnSeekTo, int64_t{to});
  }
  // A position for another track than the one playing, or beyond the range, is ignored.
  void SetPosition(const QDBusObjectPath& track, qlonglong position) {
    if (!state_.range || position < 0 || position > state_.range->length_us) return;
    // The path MetadataMap gives, so with no track_id only the kNoTrack path is accepted.
    if (track.path() != state_.MetadataMap()
                            .value(QStringLiteral("mpris:trackid"))
                            .value<QDBusObjectPath>()
                            .path()) {
      return;
    }
    state_.Request(&TMprisPlayer::OnSeekTo, int64_t{position});
  }
  void OpenUri(const QString& uri) { state_.Request(&TMprisPlayer::OnOpenUri, uri); }

 signals:
  void Seeked(qlonglong position);

 private:
  TMprisState& state_;
};

}  // namespace

// A bus address in the environment or a bus socket under XDG_RUNTIME_DIR counts as a session bus;
// otherwise the connection is one by a name nothing opened, which is not connected.
QDBusConnection DesktopSessionBus() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
      (!runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists())) {
    return QDBusConnection::sessionBus();
  }
  return QDBusConnection(QStringLiteral("qelvu-no-session-bus"));
}

TMprisPlayer::TMprisPlayer(QDBusConnection bus, TPlayerIdentity identity)
    : state_(std::make_unique<TMprisState>(*this, std::move(bus), std::move(identity))) {
  QDBusConnection& connection = state_->bus;
  // Off the bus: no adaptors, no object, no name, and service stays empty.
  if (!connection.isConnected()) return;
  // Parented to the state and freed with it; registerObject's default options export the object's
  // adaptors.
  new TRootAdaptor(state_.get());
  new TPlayerAdaptor(state_.get());
  if (!connection.registerObject(QString::fromLatin1(kMprisObjectPath), state_.get())) return;
  // A second copy of the program (another user's session bus is another bus) takes the name
  // the convention gives to further instances.
  for (const QString& name : {QString::fromLatin1(kMprisServiceName),
                              QString::fromLatin1(kMprisServiceName) + QStringLiteral(".instance") +
                                  QString::number(::getpid())}) {
    // The first name obtained is kept: with the plain name taken and pid 4321, the second is
    // org.mpris.MediaPlayer2.qelvu.instance4321.
    if (connection.registerService(name)) {
      state_->service = name;
      return;
    }
  }
  // Neither name obtained: the object comes off the bus again and service stays empty, so nothing
  // is ever announced.
  connection.unregisterObject(QString::fromLatin1(kMprisObjectPath));
}

TMprisPlayer::~TMprisPlayer() {
  // Only a player that got a name still has its object registered; one without has nothing to give
  // back.
  if (state_->service.isEmpty()) return;
  state_->bus.unregisterService(state_->service);
  state_->bus.unregisterObject(QString::fromLatin1(kMprisObjectPath));
}

QString TMprisPlayer::ServiceName() const { return state_->service; }

// Each Set... announces only a real change; setting the value already held sends nothing.
void TMprisPlayer::SetStatus(TPlaybackStatus status) {
  if (status == state_->status) return;
  state_->status = status;
  state_->Announce(kPlayerInterface, {{QStringLiteral("PlaybackStatus"), StatusText(status)}});
}

void TMprisPlayer::SetMetadata(const TMediaMetadata& metadata) {
  if (metadata == state_->metadata) return;
  state_->metadata = metadata;
  state_->Announce(kPlayerInterface, {{QStringLiteral("Metadata"), state_->MetadataMap()}});
}

void TMprisPlayer::SetVolume(double volume) {
  // Same rule as a desktop's write: NaN and infinity are dropped, and 1.5 becomes 1.0 before the
  // comparison, so 1.5 after 1.0 sends nothing.
  if (!std::isfinite(volume)) return;
  volume = std::clamp(volume, 0.0, 1.0);
  if (volume == state_->volume) return;
  state_->volume = volume;
  state_->Announce(kPlayerInterface, {{QStringLiteral("Volume"), volume}});
}

void TMprisPlayer::SetFullscreen(bool fullscreen) {
  if (fullscreen == state_->fullscreen) return;
  state_->fullscreen = fullscreen;
  state_->Announce(kRootInterface, {{QStringLiteral("Fullscreen"), fullscreen}});
}

void TMprisPlayer::SetHasChannel(bool has) {
  if (has == state_->has_channel) return;
  state_->has_channel = has;
  QVariantMap changed;
  for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause"}) {
    changed.insert(QString::fromLatin1(name), has);
  }
  state_->Announce(kPlayerInterface, changed);
}

void TMprisPlayer::SetSeekRange(std::optional<TSeekRange> range) {
  // Always stored, so a moved position is read by the next Position without a signal.
  const std::optional<TSeekRange> was = state_->range;
  state_->range = range;
  // The position moves on by itself and is read when asked; the length is told when it grew by a
  // second or more, as the desktop shows it.
  const bool seekable_changed = was.has_value() != range.has_value();
  // Compared in whole seconds: 59900000 to 60100000 (59 to 60) is announced, 60100000 to 60900000
  // (60 to 60) is not.
  const bool length_changed =
      was && range && was->length_us / 1000000 != range->length_us / 1000000;
  if (!seekable_changed && !length_changed) return;
  // The length lives in Metadata, so the whole map goes out; CanSeek is added only when seeking
  // was gained or lost.
  QVariantMap changed{{QStringLiteral("Metadata"), state_->MetadataMap()}};
  if (seekable_changed) changed.insert(QStringLiteral("CanSeek"), range.has_value());
  state_->Announce(kPlayerInterface, changed);
}

std::optional<TSeekRange> TMprisPlayer::SeekRange() const { return state_->range; }

TPlaybackStatus TMprisPlayer::Status() const { return state_->status; }
const TMediaMetadata& TMprisPlayer::Metadata() const { return state_->metadata; }
double TMprisPlayer::Volume() const { return state_->volume; }
bool TMprisPlayer::Fullscreen() const { return state_->fullscreen; }
bool TMprisPlayer::HasChannel() const { return state_->has_channel; }

}  // namespace qelvu

#include "media_player.moc"
