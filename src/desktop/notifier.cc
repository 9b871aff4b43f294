/*
 * Sends desktop notifications over the bus without waiting, and keeps, by the id the server
 * returns, the function to call when a notification's action button is pressed. ActionInvoked and
 * NotificationClosed, subscribed in the constructor and dropped in the destructor, look up and
 * erase entries of actions_. Notify reports failure through its own callback when the bus is off
 * or the server's call fails.
 */
#include "desktop/notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <utility>

namespace qelvu {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kActionKey[] = "watch";
// The server's own choice of how long a notification stays.
constexpr int kServerTimeout = -1;

}  // namespace

TDesktopNotifier::TDesktopNotifier(QDBusConnection bus, QString application)
    : bus_(std::move(bus)), application_(std::move(application)) {
  // Off the bus nothing is subscribed, and each Notify calls its failed at once.
  if (!bus_.isConnected()) return;
  // From whichever connection owns the name: the server's signals come from its unique name.
  bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
               QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
  bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
               QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
}

TDesktopNotifier::~TDesktopNotifier() {
  if (!bus_.isConnected()) return;
  bus_.disconnect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
  bus_.disconnect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
}

void TDesktopNotifier::Notify(const QString& summary, const QString& body, const QString& icon,
                              const QString& image, const QString& action,
                              std::function<void()> acted, std::function<void()> failed) {
  if (!bus_.isConnected()) {
    if (failed) failed();
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("Notify"));
  QVariantMap hints;
  // Servers that keep notifications in a history name the program by its desktop entry.
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.qelvu.Qelvu"));
  // The server reads the file itself: a file: URI, as the notification protocol asks.
  if (!image.isEmpty()) {
    hints.insert(QStringLiteral("image-path"),
                 QUrl::fromLocalFile(image).toString(QUrl::FullyEncoded));
  }
  // The arguments in the protocol's order: replaces id 0 for a new notification, the actions as
  // key and label pairs, and -1 for the timeout.
  call << application_ << uint{0} << icon << summary << body
       << QStringList{QString::fromLatin1(kActionKey), action} << hints << kServerTimeout;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, acted = std::move(acted),
           failed = std::move(failed)](QDBusPendingCallWatcher* finished) {
            // The watcher is freed once read; an error reply, such as no server owning the name,
            // calls failed and keeps nothing.
            const QDBusPendingReply<uint> reply = *finished;
            finished->deleteLater();
            if (reply.isError()) {
              if (failed) failed();
              return;
            }
            // A press arriving before this reply has been handled finds no entry and is ignored.
            actions_[reply.value()] = acted;
          });
}

void TDesktopNotifier::ActionInvoked(uint id, const QString& action_key) {
  // Only the one key Notify sends; any other key is ignored.
  if (action_key != QLatin1String(kActionKey)) return;
  const auto found = actions_.find(id);
  if (found == actions_.end()) return;
  // Copied before calling, so acted runs to its end even if it leads to the entry being erased.
  const std::function<void()> acted = found->second;
  if (acted) acted();
}

// Closed for any reason, its action is forgotten; an id this notifier never stored finds nothing.
void TDesktopNotifier::NotificationClosed(uint id, uint) { actions_.erase(id); }

}  // namespace qelvu
