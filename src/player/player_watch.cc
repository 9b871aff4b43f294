#include "player/player_watch.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <QWebEnginePage>

#include "player/stream_player.h"

namespace qelvu {

TPlayerWatch::TPlayerWatch(QWebEnginePage& page) : page_(page) {
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
}

QUrl TPlayerWatch::Start(QUrl page_url) {
  ++generation_;
  started_ = false;
  seen_ = false;
  since_.start();
  timer_.start();
  page_url.setFragment(QStringLiteral("line%1").arg(generation_));
  return page_url;
}

void TPlayerWatch::Stop() {
  ++generation_;
  timer_.stop();
}

void TPlayerWatch::Fail(const std::string& reason) {
  Stop();
  if (OnFailed) OnFailed(reason);
}

void TPlayerWatch::Poll() {
  const int generation = generation_;
  // This line's player gives its state; another page of the scheme (the one before, still
  // loading the next) nothing; a page elsewhere says so.
  const QString script = QStringLiteral(
                             "(function () {"
                             "  if (window.qelvuPlayer && location.hash === '#line%1')"
                             "    return window.qelvuPlayer.state();"
                             "  return location.protocol === '%2:' ? null : 'elsewhere';"
                             "})()")
                             .arg(generation)
                             .arg(QLatin1String(kPlayerScheme));
  page_.runJavaScript(script, [this, generation](const QVariant& value) {
    if (generation != generation_) return;
    if (value.toString() == QLatin1String("elsewhere")) {
      // The line's address was a web page, which now plays as that page.
      if (seen_) Stop();
      return;
    }
    const QVariantMap state = value.toMap();
    if (!state.isEmpty()) seen_ = true;
    const QString failure = state.value(QStringLiteral("failure")).toString();
    if (!failure.isEmpty()) return Fail(failure.toStdString());
    if (!started_ && state.value(QStringLiteral("firstFrameAt")).toDouble() > 0) {
      started_ = true;
      if (OnStarted) OnStarted();
      return;
    }
    if (!started_ && since_.elapsed() >= kFirstFrameMs) {
      Fail(QCoreApplication::translate("TPlayerWatch", "%1 秒内没有画面")
               .arg(kFirstFrameMs / 1000)
               .toStdString());
    }
  });
}

}  // namespace qelvu
