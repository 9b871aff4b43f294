/*
 * Holds a text after user work by storing a deadline on the injected clock and asking the port for
 * a timer; during the hold, background texts are stored but not shown. When the hold ends,
 * `ShowUnheld` shows the background text, or else the one-time summary.
 */
#include "app/status_line.h"

#include <utility>

namespace qelvu {

TStatusLine::TStatusLine(TStatusPort& port, std::function<int64_t()> now_ms)
    : port_(port), now_ms_(std::move(now_ms)) {}

bool TStatusLine::Held() const { return now_ms_() < held_until_; }

void TStatusLine::Hold(int64_t milliseconds) {
  held_until_ = now_ms_() + milliseconds;
  port_.StartStatusTimer(static_cast<int>(milliseconds));
}

void TStatusLine::Show(const std::string& text) {
  shown_ = text;
  port_.SetStatusPaneCaption(text);
}

void TStatusLine::ShowUnheld() {
  if (!background_.empty()) {
    Show(background_);
  } else if (!summary_.empty()) {
    // Said once; the idle text comes back with the next change.
    Show(std::exchange(summary_, {}));
  }
}

void TStatusLine::Working(const std::string& text) {
  Show(text);
  Hold(kWorkingMs);
}

void TStatusLine::Outcome(const std::string& text) {
  Show(text);
  Hold(kOutcomeMs);
}

void TStatusLine::Background(const std::string& text) {
  background_ = text;
  if (!Held()) Show(text);
}

void TStatusLine::BackgroundEnded(const std::string& summary) {
  // Measured before clearing `background_`, to tell whether the pane still shows the background
  // text.
  const bool was_shown = !background_.empty() && shown_ == background_;
  background_.clear();
  summary_ = summary;
  if (Held()) return;
  if (!summary_.empty()) {
    ShowUnheld();
  } else if (was_shown) {
    Show(idle_);
  }
}

void TStatusLine::SetIdle(const std::string& text) {
  // An empty `shown_` counts as idle, so the first `SetIdle` shows its text.
  const bool was_shown = shown_.empty() || shown_ == idle_;
  idle_ = text;
  if (was_shown && !Held() && background_.empty()) Show(idle_);
}

void TStatusLine::Timer() {
  const int64_t left = held_until_ - now_ms_();
  // With the deadline still ahead (say 200 ms), it waits again for just that remainder.
  if (left > 0) {
    port_.StartStatusTimer(static_cast<int>(left));
    return;
  }
  ShowUnheld();
}

}  // namespace qelvu
