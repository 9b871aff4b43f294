/*
 * Answers what the programme list shows and does for a programme, and starts catch-up plays.
 * `Play` builds an entry of its own whose address is the catch-up one, then keeps the live entry,
 * tags, `after` callback and next programme. `PlayNext`, `Refused` and `BackToLive` act only while
 * `play_live_` is set. `Play` sets it, and `BackToLive` and `Forget` clear it. Every time decision
 * reads `Now()`, so an injected clock drives them all.
 */
#include "app/catchup_controller.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>

#include "app/ui_text.h"
#include "guide/catchup.h"

namespace qelvu {
namespace {

std::string Tr(const char* text) { return Utf8(QCoreApplication::translate("Qelvu", text)); }

// How the player page begins an archive's refusal, in the page's own words.
std::string RefusedPrefix() {
  // Filling %1 with an empty string leaves the page's own words without a reason, e.g. "回看不可用：".
  return Utf8(QCoreApplication::translate("PlayerPage", "回看不可用：%1").arg(QString()));
}

// "2026-08-20 19:00" in the machine's time zone, as the programme list shows times.
std::string LocalDateTime(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  // `tm_year` counts from 1900 and `tm_mon` from 0, hence the offsets.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

}  // namespace

TCatchupController::TCatchupController(TPanePort& pane, TStatusLine& status,
                                       std::function<int64_t()> clock)
    : pane_(pane), status_(status), clock_(std::move(clock)) {}

int64_t TCatchupController::Now() const {
  // With no clock given, the system time in whole seconds is used.
  return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr));
}

EProgrammeAction TCatchupController::ActionFor(const TChannelTags& tags,
                                               const TProgramme& programme) const {
  const int64_t now = Now();
  // The span is half-open: for start 100 and stop 200, the programme is live at 100 through 199;
  // at 200 it is past.
  if (programme.start <= now && now < programme.stop) return EProgrammeAction::kLive;
  if (programme.stop <= now && CanCatchUp(tags, programme.start, now)) {
    return EProgrammeAction::kCatchup;
  }
  return EProgrammeAction::kNone;
}

std::string TCatchupController::Mark(const TChannelTags& tags, const TProgramme& programme) const {
  const int64_t now = Now();
  if (!CanCatchUp(tags, programme.start, now)) return {};
  // A programme that has not ended yet but can be caught up gets "从头播放".
  return programme.stop <= now ? Tr(QT_TRANSLATE_NOOP("Qelvu", "回看"))
                               : Tr(QT_TRANSLATE_NOOP("Qelvu", "从头播放"));
}

bool TCatchupController::Play(const TPlaylistEntry& live, const TChannelTags& tags,
                              const TProgramme& programme, std::function<void()> play_live,
                              TAfter after) {
  const int64_t now = Now();
  const std::optional<std::string> address =
      CatchupUrl(live.url, tags, {programme.start, programme.stop, programme.catchup_id}, now);
  // A failed address returns before any member changes, so an earlier catch-up's state stays
  // intact.
  if (!address) return false;
  std::optional<TProgramme> next = after ? after(programme) : std::nullopt;
  // The offered programme is kept only if it has already started and is within the catch-up
  // window; otherwise nothing is offered at the end.
  if (next && !(next->start < now && CanCatchUp(tags, next->start, now))) next.reset();
  TPlaylistEntry entry = live;
  entry.url = *address;
  entry.programme = Utf8(QCoreApplication::translate("Qelvu", "回看：%1 %2")
                             .arg(Qt8(programme.title), Qt8(LocalDateTime(programme.start))));
  // The entry carries the live address and the programme's span, plus the next title or an empty
  // one.
  entry.catchup = {live.url, programme.start, programme.stop, next ? next->title : ""};
  play_live_ = std::move(play_live);
  live_ = live;
  tags_ = tags;
  after_ = std::move(after);
  next_ = std::move(next);
  pane_.PlayStream(entry);
  return true;
}

bool TCatchupController::PlayNext() {
  if (!play_live_ || !next_) return false;
  const TProgramme next = *next_;
  // Copies: Play replaces what it was given.
  const TPlaylistEntry live = live_;
  const TChannelTags tags = tags_;
  // `play_live_` and `after_` are copied into `Play`'s by-value parameters, so moving from them
  // there leaves these members whole until reassigned.
  return Play(live, tags, next, play_live_, after_);
}

bool TCatchupController::Refused(const std::string& reason) {
  if (!play_live_) return false;
  // The page words an archive's answer itself; the watch's own reasons (no picture in time)
  // are the archive's failure as well.
  const std::string prefix = RefusedPrefix();
  // `rfind(prefix, 0) == 0` is a starts-with test: a reason the page already worded passes
  // unchanged, and any other reason gets the prefix.
  status_.Outcome(reason.rfind(prefix, 0) == 0 ? reason : prefix + reason);
  return true;
}

bool TCatchupController::BackToLive() {
  if (!play_live_) return false;
  // `play_live_` is cleared before the call, so `Playing()` is false from then on and a second
  // `BackToLive` returns false.
  const std::function<void()> play_live = std::exchange(play_live_, nullptr);
  play_live();
  return true;
}

}  // namespace qelvu
