#include "support/session_bus.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <utility>

namespace qelvu::test {
namespace {

// Anyone may own, call and listen; nothing is started on demand.
constexpr char kBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC\n"
    " \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// Counts up for every bus and helper connection, so no two get the same Qt connection name or temp
// folder.
std::atomic<int> connections{0};

}  // namespace

// Pumps this thread's event loop in 10 ms rounds until done holds; returns false once more than
// limit_ms have passed, checking done at least once and running at most one round past the limit.
bool SpinUntil(const std::function<bool()>& done, int limit_ms) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > limit_ms) return false;
    QEventLoop loop;
    // The nested loop lets queued D-Bus calls and signals be handled between checks.
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

TSessionBus::TSessionBus() {
  // E.g. "/tmp/qelvu-bus-4242-0": the pid and the counter keep concurrent processes and several
  // buses apart.
  folder_ = QDir::tempPath() +
            QStringLiteral("/qelvu-bus-%1-%2").arg(::getpid()).arg(connections.fetch_add(1));
  QDir().mkpath(folder_);
  QFile config(folder_ + QStringLiteral("/bus.conf"));
  // If the config or the daemon fails, the constructor returns early with address_ left empty, so
  // connections to it will fail.
  if (!config.open(QIODevice::WriteOnly)) return;
  config.write(QString::fromLatin1(kBusConfig).arg(folder_).toUtf8());
  config.close();
  // A test killed half-way leaves no bus behind.
  daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  // --print-address=1 makes the daemon write its address as one line on stdout, which is read
  // below.
  daemon_.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
  if (!daemon_.waitForStarted(10000)) return;
  // Waits, up to 10 s per wait, until a full address line is ready.
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

// Asks the daemon to stop and kills it if it is still running after 5 s, then removes the socket
// folder and config.
TSessionBus::~TSessionBus() {
  daemon_.terminate();
  if (!daemon_.waitForFinished(5000)) {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  QDir(folder_).removeRecursively();
}

// A named connection: Qt reuses an open connection with the same name, so each caller picks a
// unique name.
QDBusConnection TSessionBus::Connect(const QString& name) const {
  return QDBusConnection::connectToBus(address_, name);
}

// Opens a short-lived connection of its own to list the names on the bus, then drops it.
QStringList TSessionBus::Names() const {
  const QString name = QStringLiteral("qelvu-test-names-%1").arg(connections.fetch_add(1));
  QStringList names;
  {
    // The connection is scoped so this handle is released before disconnectFromBus removes the
    // name.
    QDBusConnection connection = Connect(name);
    if (connection.isConnected()) names = connection.interface()->registeredServiceNames();
  }
  QDBusConnection::disconnectFromBus(name);
  return names;
}

// Runs a program with DBUS_SESSION_BUS_ADDRESS pointed at this bus, killing it after limit_ms, and
// returns its exit code and output.
TToolRun RunOnBus(const TSessionBus& bus, const QString& program, const QStringList& arguments,
                  int limit_ms) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  TToolRun run;
  // Not waitForFinished: the services the program talks to answer from this thread's loop.
  run.finished = SpinUntil([&] { return process.state() == QProcess::NotRunning; }, limit_ms);
  // A program still running at the limit is killed; finished is false, and the exit code and
  // output are whatever it left.
  if (!run.finished) {
    process.kill();
    process.waitForFinished(5000);
  }
  run.exit_code = process.exitCode();
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

// Subscribes to PropertiesChanged from one service and path on a connection of its own, so that
// disconnecting it in the destructor ends the subscription.
TPropertiesListener::TPropertiesListener(const TSessionBus& bus, const QString& service,
                                         const QString& path)
    : connection_name_(QStringLiteral("qelvu-test-listen-%1").arg(connections.fetch_add(1))) {
  bus.Connect(connection_name_)
      .connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
               QStringLiteral("PropertiesChanged"), this,
               SLOT(Changed(QString, QVariantMap, QStringList)));
}

TPropertiesListener::~TPropertiesListener() {
  QDBusConnection::disconnectFromBus(connection_name_);
}

// Stores one line per signal: the interface, then " key=value" for each changed property, e.g.
// "X.Player PlaybackStatus=Playing"; the list of invalidated properties is ignored.
void TPropertiesListener::Changed(const QString& interface, const QVariantMap& changed,
                                  const QStringList&) {
  std::string line = interface.toStdString();
  for (auto it = changed.begin(); it != changed.end(); ++it) {
    QVariant value = it.value();
    // A map (the metadata) comes as its D-Bus form; its keys tell enough.
    if (value.canConvert<QDBusArgument>()) {
      QVariantMap map;
      value.value<QDBusArgument>() >> map;
      // A map becomes its keys joined by commas, e.g. "mpris:length,xesam:title".
      value = QStringList(map.keys()).join(QLatin1Char(','));
    }
    line += " " + it.key().toStdString() + "=" + value.toString().toStdString();
  }
  heard_.push_back(line);
}

// org.freedesktop.ScreenSaver as the desktop's screen savers offer it.
class TScreenSaverObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  explicit TScreenSaverObject(TInhibitRecorder& recorder) : recorder_(recorder) {}

 public slots:
  // Every call is logged with its new cookie; only calls from the counted application, or all
  // calls when counted_ is empty, raise active_ and the high-water mark most_active_.
  uint Inhibit(const QString& application, const QString& reason) {
    const uint cookie = recorder_.next_cookie_++;
    recorder_.calls_.push_back("Inhibit " + application.toStdString() + " " + reason.toStdString() +
                               " -> " + std::to_string(cookie));
    if (!recorder_.counted_.isEmpty() && application != recorder_.counted_) return cookie;
    recorder_.counted_cookies_.insert(cookie);
    ++recorder_.active_;
    recorder_.most_active_ = std::max(recorder_.most_active_, recorder_.active_);
    return cookie;
  }
  // Only cookies handed out to the counted application lower active_, and each only once; an
  // unknown or repeated cookie is just logged.
  void UnInhibit(uint cookie) {
    recorder_.calls_.push_back("UnInhibit " + std::to_string(cookie));
    if (recorder_.counted_cookies_.erase(cookie) > 0) --recorder_.active_;
  }

 private:
  TInhibitRecorder& recorder_;
};

// The portal's request object of one inhibition: closing it gives the inhibition back.
class TRequestObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

 public:
  TRequestObject(TInhibitRecorder& recorder, QString path)
      : recorder_(recorder), path_(std::move(path)) {}

 public slots:
  // Lowers the count and unregisters the object's path, so that later calls to this path no longer
  // reach it.
  void Close() {
    recorder_.calls_.push_back("Close " + path_.toStdString());
    --recorder_.active_;
    recorder_.connection_.unregisterObject(path_);
  }

 private:
  TInhibitRecorder& recorder_;
  QString path_;
};

class TPortalObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

 public:
  explicit TPortalObject(TInhibitRecorder& recorder) : recorder_(recorder) {}

 public slots:
  QDBusObjectPath Inhibit(const QString&, uint flags, const QVariantMap& options) {
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/qelvu/t%1")
                             .arg(recorder_.next_cookie_++);
    recorder_.calls_.push_back("Inhibit " + std::to_string(flags) + " " +
                               options.value(QStringLiteral("reason")).toString().toStdString() +
                               " -> " + path.toStdString());
    auto request = std::make_unique<TRequestObject>(recorder_, path);
    // The recorder owns the object through objects_, so it stays alive for as long as the path can
    // be called.
    recorder_.connection_.registerObject(path, request.get(), QDBusConnection::ExportAllSlots);
    recorder_.objects_.push_back(std::move(request));
    ++recorder_.active_;
    recorder_.most_active_ = std::max(recorder_.most_active_, recorder_.active_);
    return QDBusObjectPath(path);
  }

 private:
  TInhibitRecorder& recorder_;
};

TInhibitRecorder::TInhibitRecorder(const TSessionBus& bus, TService service, QString counted)
    : connection_name_(QStringLiteral("qelvu-test-inhibit-%1").arg(connections.fetch_add(1))),
      connection_(bus.Connect(connection_name_)),
      counted_(std::move(counted)) {
  if (service == TService::ScreenSaver) {
    auto object = std::make_unique<TScreenSaverObject>(*this);
    connection_.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), object.get(),
                               QDBusConnection::ExportAllSlots);
    objects_.push_back(std::move(object));
    // The object is registered before the name is claimed, so a client that sees the name can
    // already call it.
    connection_.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
  } else {
    auto object = std::make_unique<TPortalObject>(*this);
    connection_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), object.get(),
                               QDBusConnection::ExportAllSlots);
    objects_.push_back(std::move(object));
    connection_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  }
}

TInhibitRecorder::~TInhibitRecorder() {
  // Leaving the bus gives the name up at once; the objects go with the members.
  QDBusConnection::disconnectFromBus(connection_name_);
}

class TNotificationsObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit TNotificationsObject(TNotificationServer& server) : server_(server) {}

 public slots:
  // Logs each notification with an id one greater than the number already shown, so the first is
  // 1; replaces is ignored, so every call gets a new entry.
  uint Notify(const QString& application, uint replaces, const QString& icon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int timeout) {
    (void)replaces;
    (void)timeout;
    // The actions field starts empty and is filled below; the image path comes from the
    // "image-path" hint, empty when absent.
    TNotificationServer::TShown shown{
        static_cast<unsigned>(server_.shown_.size() + 1),
        application.toStdString(),
        icon.toStdString(),
        summary.toStdString(),
        body.toStdString(),
        {},
        hints.value(QStringLiteral("image-path")).toString().toStdString()};
    for (const QString& action : actions) shown.actions.push_back(action.toStdString());
    server_.shown_.push_back(shown);
    return shown.id;
  }
  // Advertises action buttons and body text, the features Notify records.
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
  // Closing does nothing: shown notifications stay in the log.
  void CloseNotification(uint id) { (void)id; }

 private:
  TNotificationServer& server_;
};

namespace {
// A plain counter naming each notification server's connection; it is not shared with connections.
int notification_servers = 0;
}  // namespace

// Registers the object on its path, then claims the Notifications name on a connection of its own.
TNotificationServer::TNotificationServer(const TSessionBus& bus)
    : connection_name_(QStringLiteral("notifications-%1").arg(++notification_servers)),
      connection_(bus.Connect(connection_name_)) {
  object_ = std::make_unique<TNotificationsObject>(*this);
  connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), object_.get(),
                             QDBusConnection::ExportAllSlots);
  connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

TNotificationServer::~TNotificationServer() {
  QDBusConnection::disconnectFromBus(connection_name_);
}

// Imitates a user clicking an action: the two signals go out from the connection that owns the
// Notifications name, ActionInvoked with the id and action key first, then NotificationClosed.
void TNotificationServer::Press(unsigned id, const QString& key) {
  const QString path = QStringLiteral("/org/freedesktop/Notifications");
  const QString interface = QStringLiteral("org.freedesktop.Notifications");
  QDBusMessage invoked =
      QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
  invoked << uint{id} << key;
  connection_.send(invoked);
  // Dismissed by the user's press.
  QDBusMessage closed =
      QDBusMessage::createSignal(path, interface, QStringLiteral("NotificationClosed"));
  // Reason 2 is sent as the close reason, as an unsigned int like the id.
  closed << uint{id} << uint{2};
  connection_.send(closed);
}

}  // namespace qelvu::test

#include "session_bus.moc"
