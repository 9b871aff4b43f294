// TScreenSaverInhibitor: keeps the desktop from blanking the screen while the owner says so.
//
// Asks org.freedesktop.ScreenSaver (Inhibit/UnInhibit), and where no such service answers, the
// desktop portal's org.freedesktop.portal.Inhibit (idle), releasing through its request object.
// At most one inhibition is held at a time, whatever the owner asks and however the answers
// interleave; the one held is released when the owner no longer wants it and when the object
// is destroyed, also when it is granted only after that. The calls never block the thread (except
// for the release on destruction, which waits a short while so that it is sent before the program
// ends). On a bus that is not connected it does nothing and says nothing. Thread of the
// QCoreApplication only.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>

namespace qelvu {

class TScreenSaverInhibitor {
 public:
  // `application` and `reason` are what the desktop shows of the inhibition.
  TScreenSaverInhibitor(QDBusConnection bus, QString application, QString reason);
  ~TScreenSaverInhibitor();
  TScreenSaverInhibitor(const TScreenSaverInhibitor&) = delete;
  TScreenSaverInhibitor& operator=(const TScreenSaverInhibitor&) = delete;

  // Whether the screen is to stay on. A failed request is tried again at the next change to
  // true, not before.
  void SetWanted(bool wanted);
  bool Wanted() const;
  // An inhibition is in place (granted and not yet released).
  bool Held() const;

 private:
  class TState;
  std::unique_ptr<TState> state_;
};

}  // namespace qelvu
