// A private D-Bus session bus for one test program, and what the desktop tests meet on it.
//
// `TSessionBus` runs Debian's dbus-daemon as the test's child, with a configuration of its own
// (no service directories, so nothing of the machine is started on it), and ends it when
// destroyed. `RunOnBus` runs a program such as playerctl against it while the event loop goes
// on, so that services of this process answer it. `TInhibitRecorder` owns
// org.freedesktop.ScreenSaver or the desktop portal's inhibition on the bus and writes down each
// call. Thread of the QCoreApplication only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qelvu::test {

// Runs the event loop until `done` or `limit_ms` passed; false on the limit.
bool SpinUntil(const std::function<bool()>& done, int limit_ms = 20000);

class TSessionBus {
 public:
  TSessionBus();
  ~TSessionBus();
  TSessionBus(const TSessionBus&) = delete;
  TSessionBus& operator=(const TSessionBus&) = delete;

  // Empty when the daemon did not start.
  const QString& Address() const { return address_; }
  // A new connection of this process to the bus, under `name`.
  QDBusConnection Connect(const QString& name) const;
  // The names owned on the bus now.
  QStringList Names() const;

 private:
  QString folder_;
  QProcess daemon_;
  QString address_;
};

// What a program run by RunOnBus printed; `finished` is false when it ran past the limit.
struct TToolRun {
  bool finished = false;
  int exit_code = -1;
  std::string out;
  std::string err;
};
TToolRun RunOnBus(const TSessionBus& bus, const QString& program, const QStringList& arguments,
                  int limit_ms = 10000);

// Hears PropertiesChanged of one object on a bus: each as "<interface> <property>=<value>...".
class TPropertiesListener : public QObject {
  Q_OBJECT

 public:
  TPropertiesListener(const TSessionBus& bus, const QString& service, const QString& path);
  ~TPropertiesListener() override;

  std::vector<std::string> Heard() const { return heard_; }

 private slots:
  void Changed(const QString& interface, const QVariantMap& changed,
               const QStringList& invalidated);

 private:
  QString connection_name_;
  std::vector<std::string> heard_;
};

class TInhibitRecorder : public QObject {
  Q_OBJECT

 public:
  enum class TService { ScreenSaver, Portal };

  // Owns the service's name on `bus` through a connection of its own. With `counted` given,
  // Active and MostActive count the screen saver's inhibitions of that application alone (the
  // web engine asks for one of its own while a video plays).
  TInhibitRecorder(const TSessionBus& bus, TService service, QString counted = {});
  ~TInhibitRecorder() override;

  // Each call as "Inhibit <application> <reason> -> <cookie>", "UnInhibit <cookie>" (the
  // screen saver), "Inhibit <flags> <reason> -> <request path>", "Close <request path>" (the
  // portal).
  const std::vector<std::string>& Calls() const { return calls_; }
  // Inhibitions granted and not given back.
  int Active() const { return active_; }
  // The most ever active at once.
  int MostActive() const { return most_active_; }

 private:
  friend class TScreenSaverObject;
  friend class TPortalObject;
  friend class TRequestObject;

  QString connection_name_;
  QDBusConnection connection_;
  std::vector<std::unique_ptr<QObject>> objects_;
  std::vector<std::string> calls_;
  QString counted_;
  std::set<unsigned> counted_cookies_;
  int active_ = 0;
  int most_active_ = 0;
  unsigned next_cookie_ = 1;
};

// Owns org.freedesktop.Notifications on the bus through a connection of its own: writes down
// each notification and presses or closes them as the user would.
class TNotificationServer : public QObject {
  Q_OBJECT

 public:
  struct TShown {
    unsigned id = 0;
    std::string application;
    std::string icon;
    std::string summary;
    std::string body;
    // Key and label, one after the other.
    std::vector<std::string> actions;
    // The "image-path" hint.
    std::string image;
  };

  explicit TNotificationServer(const TSessionBus& bus);
  ~TNotificationServer() override;

  const std::vector<TShown>& Shown() const { return shown_; }
  // The user pressed the action `key` of notification `id`, which then closes.
  void Press(unsigned id, const QString& key);

 private:
  friend class TNotificationsObject;

  QString connection_name_;
  QDBusConnection connection_;
  std::unique_ptr<QObject> object_;
  std::vector<TShown> shown_;
};

}  // namespace qelvu::test
