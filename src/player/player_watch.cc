/*
 * Reads one browser page every kPollMs and turns each answer into a TPlayerReading and the watch's
 * callbacks. Start increments generation_ and writes it into the page URL as `line`. Poll's script
 * answers only when the page's `line` matches, and Read also drops any answer whose captured
 * generation is no longer current, so an older page's state is never counted. Read first sends
 * every reading to OnRead and reports new asks. Only for a watched line does it then report the
 * first frame, a failure, or the kFirstFrameMs timeout; Fail clears watching_, so each line fails
 * at most once.
 */
#include "player/player_watch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <algorithm>

#include "player/stream_player.h"

namespace qelvu {

TPlayerWatch::TPlayerWatch(QWebEnginePage& page) : page_(page) {
  // The timer starts at construction and never stops, so OnRead keeps getting readings even when
  // no line is watched.
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

QUrl TPlayerWatch::Start(QUrl page_url) {
  ++generation_;
  watching_ = true;
  started_ = false;
  seen_ = false;
  asks_ = 0;
  // Restarts the first-frame clock that the timeout check in Read measures.
  since_.start();
  // In the query, not the fragment: the same channel played again must load a page of its own,
  // which a change of the fragment alone would not. Appended as it is: the player's encoding
  // stays.
  const QString query = page_url.query(QUrl::FullyEncoded);
  // A query "a=1" with generation 3 becomes "a=1&line=3", and an empty query becomes "line=3". The
  // existing encoded query is kept as it was.
  page_url.setQuery(
      query + (query.isEmpty() ? "" : "&") + QStringLiteral("line=%1").arg(generation_),
      QUrl::StrictMode);
  return page_url;
}

void TPlayerWatch::Stop() { watching_ = false; }

void TPlayerWatch::Fail(const std::string& reason) {
  Stop();
  if (OnFailed) OnFailed(reason);
}

void TPlayerWatch::Poll() {
  if (page_.url().scheme() != QLatin1String(kPlayerScheme)) {
    // The line's address was a web page, which now plays as that page.
    if (watching_ && seen_) Stop();
    if (OnRead) OnRead(TPlayerReading{});
    return;
  }
  // Captured for both the script and the callback, so an answer is matched to the line that was
  // current when it was asked for.
  const int generation = generation_;
  // This line's player gives its state; another page of the scheme (the one before, still
  // loading the next) nothing.
  const QString script = QStringLiteral(
                             "(function () {"
                             "  if (!window.qelvuPlayer ||"
                             "      new URLSearchParams(location.search).get('line') !== '%1')"
                             "    return null;"
                             "  const state = window.qelvuPlayer.state();"
                             "  const media = document.querySelector('video, audio');"
                             "  state.paused = media ? media.paused : false;"
                             "  state.volume = media ? media.volume : 1;"
                             "  return state;"
                             "})()")
                             .arg(generation);
  // An answer that arrives after the watch is destroyed is dropped.
  const QPointer<TPlayerWatch> alive(this);
  page_.runJavaScript(script, [alive, generation](const QVariant& value) {
    if (alive) alive->Read(generation, value);
  });
}

void TPlayerWatch::ChooseAudio(int index) {
  // Nothing is sent to a page that is not the player.
  if (page_.url().scheme() != QLatin1String(kPlayerScheme)) return;
  page_.runJavaScript(
      QStringLiteral("window.qelvuPlayer && window.qelvuPlayer.chooseAudio(%1)").arg(index));
}

void TPlayerWatch::ChooseSubtitle(int index) {
  if (page_.url().scheme() != QLatin1String(kPlayerScheme)) return;
  page_.runJavaScript(
      QStringLiteral("window.qelvuPlayer && window.qelvuPlayer.chooseSubtitle(%1)").arg(index));
}

void TPlayerWatch::SeekTimeshift(double position) {
  if (page_.url().scheme() != QLatin1String(kPlayerScheme)) return;
  page_.runJavaScript(
      QStringLiteral("window.qelvuPlayer && window.qelvuPlayer.seekTimeshift(%1)").arg(position));
}

void TPlayerWatch::Read(int generation, const QVariant& value) {
  // Drops answers to a poll made before the latest Start.
  if (generation != generation_) return;
  const QVariantMap state = value.toMap();
  TPlayerReading reading;
  // A null answer (another line's page, or no qelvuPlayer yet) becomes an empty map, which reads
  // as Loading.
  reading.page = state.isEmpty() ? TPlayerReading::TPage::Loading : TPlayerReading::TPage::Player;
  reading.failure = state.value(QStringLiteral("failure")).toString().toStdString();
  reading.started = state.value(QStringLiteral("firstFrameAt")).toDouble() > 0;
  reading.paused = state.value(QStringLiteral("paused")).toBool();
  // A missing volume reads as 1, the element's full volume.
  reading.volume = state.value(QStringLiteral("volume"), 1.0).toDouble();
  reading.ended = state.value(QStringLiteral("ended")).toBool();
  for (const QVariant& name : state.value(QStringLiteral("audioTracks")).toList())
    reading.audio_tracks.push_back(name.toString().toStdString());
  reading.audio_track = state.value(QStringLiteral("audioTrack"), -1).toInt();
  for (const QVariant& name : state.value(QStringLiteral("subtitleTracks")).toList())
    reading.subtitle_tracks.push_back(name.toString().toStdString());
  reading.subtitle_track = state.value(QStringLiteral("subtitleTrack"), -1).toInt();
  const QVariantMap timeshift = state.value(QStringLiteral("timeshift")).toMap();
  if (timeshift.value(QStringLiteral("shifted")).toBool()) {
    const double start = timeshift.value(QStringLiteral("start")).toDouble();
    reading.timeshifted = true;
    reading.timeshift_length =
        std::max(0.0, timeshift.value(QStringLiteral("end")).toDouble() - start);
    // With start 100, end 160 and at 175, the length is 60 and the position is clamped to 60; an
    // end before the start gives length 0.
    reading.timeshift_position = std::clamp(
        timeshift.value(QStringLiteral("at")).toDouble() - start, 0.0, reading.timeshift_length);
  }
  if (OnRead) OnRead(reading);
  // The page counts asks, so only a rise is reported; repeated polls of the same count report
  // nothing. This happens before the watching_ check, so asks are still told after a failure.
  if (const int asks = state.value(QStringLiteral("asks")).toInt(); asks > asks_) {
    asks_ = asks;
    if (OnAsked) OnAsked(state.value(QStringLiteral("asked")).toString().toStdString());
    // What the ask started may have begun the next line's watch already.
    if (generation != generation_) return;
  }
  // Everything below concerns only the watched line.
  if (!watching_) return;
  if (!state.isEmpty()) seen_ = true;
  // Fail clears watching_, so later readings of the same failure are not reported again.
  if (!reading.failure.empty()) return Fail(reading.failure);
  if (!started_ && reading.started) {
    started_ = true;
    if (OnStarted) OnStarted();
    // The timeout is not checked in the same reading that showed the first frame.
    return;
  }
  // Reached on the first poll at or after 12000 ms with no frame; %1 becomes 12. Because Fail
  // stops the watch, this fires only once.
  if (!started_ && since_.elapsed() >= kFirstFrameMs) {
    Fail(QCoreApplication::translate("TPlayerWatch", "%1 秒内没有画面")
             .arg(kFirstFrameMs / 1000)
             .toStdString());
  }
}

}  // namespace qelvu
