// `TStatusLine`: the one owner of the status pane's text. Four kinds of text compete for it:
// - work the user asked for, under way ("正在读取 free.m3u8…", "检测中 3/10"): shown until its
//   outcome replaces it (held for `kWorkingMs` after its last text, should none come);
// - what came of it ("已加入 411 个频道，16 个分类", "刷新完成", a read failure): shown at once
//   and kept readable for at least `kOutcomeMs`;
// - work in the background (the guide's "正在更新节目单 45%"): shown only while nothing the user
//   asked for is held, and its summary ("节目单 3 个读取失败") once it ends, after any hold;
// - the idle text (the version), shown when there is nothing else.
//
// Owned by `TMain`; the features raise their texts as events and the owner hands them here.
// Texts are UTF-8. Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qelvu {

// What the status line draws on: the status pane, and a timer that calls back the owner's
// `TMain::StatusTimer` once after `milliseconds`, replacing any call still to come.
class TStatusPort {
 public:
  virtual ~TStatusPort() = default;
  virtual void SetStatusPaneCaption(const std::string& caption) = 0;
  virtual void StartStatusTimer(int milliseconds) { (void)milliseconds; }
};

class TStatusLine {
 public:
  static constexpr int64_t kOutcomeMs = 5000;
  static constexpr int64_t kWorkingMs = 60000;

  // `now_ms` is a steady clock in milliseconds.
  TStatusLine(TStatusPort& port, std::function<int64_t()> now_ms);

  void Working(const std::string& text);
  void Outcome(const std::string& text);
  void Background(const std::string& text);
  // The background work ended; `summary` (may be empty) says what came of it.
  void BackgroundEnded(const std::string& summary);
  void SetIdle(const std::string& text);

  // The timer the port started ran out.
  void Timer();

  const std::string& shown() const { return shown_; }

 private:
  bool Held() const;
  void Hold(int64_t milliseconds);
  void Show(const std::string& text);
  // What shows once nothing the user asked for is held.
  void ShowUnheld();

  TStatusPort& port_;
  std::function<int64_t()> now_ms_;
  std::string shown_;
  std::string idle_;
  std::string background_;
  std::string summary_;
  int64_t held_until_ = 0;
};

}  // namespace qelvu
