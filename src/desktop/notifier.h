// TDesktopNotifier: the desktop's notifications (org.freedesktop.Notifications), each with one
// action button.
//
// A notification is sent without waiting; when no notification server answers, the owner hears
// of it and tells the user its own way. A press of the action button calls the notification's
// own function; a notification closed without it forgets that function. Thread of the
// QCoreApplication only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace qelvu {

class TDesktopNotifier : public QObject {
  Q_OBJECT

 public:
  // `application` names the sender to the desktop.
  TDesktopNotifier(QDBusConnection bus, QString application);
  ~TDesktopNotifier() override;

  // Shows `summary` and `body` with `icon` (a file's path or an icon's name; empty for none), the
  // picture in the file `image` (empty for none; servers show it in the icon's place) and an
  // action button labelled `action`, whose press calls `acted`. `failed` is called instead when
  // no server shows it.
  void Notify(const QString& summary, const QString& body, const QString& icon,
              const QString& image, const QString& action, std::function<void()> acted,
              std::function<void()> failed);

 private slots:
  void ActionInvoked(uint id, const QString& action_key);
  void NotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  QString application_;
  // The action of each notification shown and not closed, by its id.
  std::map<uint, std::function<void()>> actions_;
};

}  // namespace qelvu
