#include "desktop/screen_saver_inhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QVariantMap>
#include <utility>

namespace qelvu {
namespace {

constexpr char kScreenSaverService[] = "org.freedesktop.ScreenSaver";
constexpr char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalInhibit[] = "org.freedesktop.portal.Inhibit";
// The portal's flag for "the session going idle".
constexpr uint kPortalIdle = 8;
// How long the release on the way out may hold the program up.
constexpr int kReleaseWaitMs = 1000;

}  // namespace

class TScreenSaverInhibitor::TState : public QObject {
 public:
  enum class TVia { None, ScreenSaver, Portal };

  TState(QDBusConnection bus, QString application, QString reason)
      : bus_(std::move(bus)), application_(std::move(application)), reason_(std::move(reason)) {}

  ~TState() override {
    if (held_ != TVia::None) Release(true);
  }

  // The owner goes. A request still out is seen through to its answer by this object, which
  // then gives back what it got and goes too; the program's end (which closes the connection)
  // gives it back all the same.
  void Leave() {
    wanted_ = false;
    if (!pending_) {
      delete this;
      return;
    }
    leaving_ = true;
    setParent(QCoreApplication::instance());
  }

  void SetWanted(bool wanted) {
    if (wanted == wanted_) return;
    wanted_ = wanted;
    Settle();
  }

  bool wanted() const { return wanted_; }
  bool held() const { return held_ != TVia::None; }

 private:
  // Brings what is held in line with what is wanted, unless an answer is still awaited.
  void Settle() {
    if (!bus_.isConnected() || pending_) return;
    if (wanted_ && held_ == TVia::None) {
      Ask(TVia::ScreenSaver);
    } else if (!wanted_ && held_ != TVia::None) {
      Release(false);
    }
    if (leaving_ && !pending_) deleteLater();
  }

  void Ask(TVia via) {
    QDBusMessage call;
    if (via == TVia::ScreenSaver) {
      call = QDBusMessage::createMethodCall(
          QString::fromLatin1(kScreenSaverService), QString::fromLatin1(kScreenSaverPath),
          QString::fromLatin1(kScreenSaverService), QStringLiteral("Inhibit"));
      call << application_ << reason_;
    } else {
      call = QDBusMessage::createMethodCall(
          QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
          QString::fromLatin1(kPortalInhibit), QStringLiteral("Inhibit"));
      // No window handle: the program's windows are not the portal's business.
      call << QString() << kPortalIdle << QVariantMap{{QStringLiteral("reason"), reason_}};
    }
    pending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, via](QDBusPendingCallWatcher* answer) {
              answer->deleteLater();
              pending_ = false;
              Answered(via, *answer);
            });
  }

  void Answered(TVia via, const QDBusPendingCall& answer) {
    if (via == TVia::ScreenSaver) {
      const QDBusPendingReply<uint> reply = answer;
      if (reply.isError()) {
        // No screen saver service (or one that refuses): the portal may still do it.
        if (wanted_) {
          Ask(TVia::Portal);
        } else if (leaving_) {
          deleteLater();
        }
        return;
      }
      held_ = via;
      cookie_ = reply.value();
    } else {
      const QDBusPendingReply<QDBusObjectPath> reply = answer;
      if (reply.isError()) {
        // Nobody to ask: the screen may blank.
        if (leaving_) deleteLater();
        return;
      }
      held_ = via;
      request_ = reply.value().path();
    }
    Settle();
  }

  // Gives the inhibition back; `wait` holds the thread until the call has gone out.
  void Release(bool wait) {
    QDBusMessage call;
    if (held_ == TVia::ScreenSaver) {
      call = QDBusMessage::createMethodCall(
          QString::fromLatin1(kScreenSaverService), QString::fromLatin1(kScreenSaverPath),
          QString::fromLatin1(kScreenSaverService), QStringLiteral("UnInhibit"));
      call << cookie_;
    } else {
      call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), request_,
                                            QStringLiteral("org.freedesktop.portal.Request"),
                                            QStringLiteral("Close"));
    }
    held_ = TVia::None;
    if (wait) {
      bus_.call(call, QDBus::Block, kReleaseWaitMs);
    } else {
      // Nothing to do with the answer: a release the service refuses has nothing left to hold.
      bus_.asyncCall(call);
    }
  }

  QDBusConnection bus_;
  const QString application_;
  const QString reason_;
  bool wanted_ = false;
  bool pending_ = false;
  bool leaving_ = false;
  TVia held_ = TVia::None;
  uint cookie_ = 0;
  QString request_;
};

TScreenSaverInhibitor::TScreenSaverInhibitor(QDBusConnection bus, QString application,
                                             QString reason)
    : state_(std::make_unique<TState>(std::move(bus), std::move(application), std::move(reason))) {}

TScreenSaverInhibitor::~TScreenSaverInhibitor() { state_.release()->Leave(); }

void TScreenSaverInhibitor::SetWanted(bool wanted) { state_->SetWanted(wanted); }
bool TScreenSaverInhibitor::Wanted() const { return state_->wanted(); }
bool TScreenSaverInhibitor::Held() const { return state_->held(); }

}  // namespace qelvu
