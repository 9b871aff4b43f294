// The status pane's one owner: what the user asked for stays readable while the guide updates
// in the background, and the background's outcome is told once.
#include "app/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qelvu {
namespace {

class Port : public TStatusPort {
 public:
  void SetStatusPaneCaption(const std::string& caption) override { shown.push_back(caption); }
  void StartStatusTimer(int milliseconds) override { timer = milliseconds; }
  std::vector<std::string> shown;
  int timer = 0;
};

struct Step {
  enum TKind { Idle, Working, Outcome, Background, Ended, Wait } kind;
  std::string text;  // for Wait: ignored
  int64_t wait_ms = 0;
  // What the pane shows after the step.
  std::string shown;
};

void Play(const std::vector<Step>& steps) {
  Port port;
  int64_t now = 1000;
  TStatusLine line(port, [&] { return now; });
  int64_t due = -1;
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(++n) + ": " + s.text);
    switch (s.kind) {
      case Step::Idle:
        line.SetIdle(s.text);
        break;
      case Step::Working:
        line.Working(s.text);
        break;
      case Step::Outcome:
        line.Outcome(s.text);
        break;
      case Step::Background:
        line.Background(s.text);
        break;
      case Step::Ended:
        line.BackgroundEnded(s.text);
        break;
      case Step::Wait:
        now += s.wait_ms;
        if (due >= 0 && now >= due) {
          due = -1;
          line.Timer();
        }
        break;
    }
    // The window's timer, started anew by each request.
    if (port.timer > 0) due = now + std::exchange(port.timer, 0);
    EXPECT_EQ(line.shown(), s.shown);
    if (!port.shown.empty()) {
      EXPECT_EQ(port.shown.back(), s.shown);
    }
  }
}

TEST(StatusLineTest, AListAddedWithAGuideKeepsItsOutcomeReadable) {
  Play({
      {Step::Idle, " 版本3.2", 0, " 版本3.2"},
      {Step::Working, "正在读取 tv.m3u…", 0, "正在读取 tv.m3u…"},
      // The guide the list names starts updating while the list is still read.
      {Step::Background, "正在更新节目单 0%", 0, "正在读取 tv.m3u…"},
      {Step::Outcome, "已加入 411 个频道，16 个分类", 0, "已加入 411 个频道，16 个分类"},
      {Step::Background, "正在更新节目单 51%", 0, "已加入 411 个频道，16 个分类"},
      {Step::Wait, "", 2000, "已加入 411 个频道，16 个分类"},
      {Step::Background, "正在更新节目单 60%", 0, "已加入 411 个频道，16 个分类"},
      // Once read, the outcome gives way to the update still running.
      {Step::Wait, "", 3000, "正在更新节目单 60%"},
      {Step::Background, "正在更新节目单 80%", 0, "正在更新节目单 80%"},
      // Its failures are told once, then the next update that goes well says nothing of them.
      {Step::Ended, "节目单 3 个读取失败", 0, "节目单 3 个读取失败"},
      {Step::Background, "正在更新节目单 10%", 0, "正在更新节目单 10%"},
      {Step::Ended, "", 0, " 版本3.2"},
  });
}

TEST(StatusLineTest, AGuideEndingDuringAnOutcomeIsToldAfterIt) {
  Play({
      {Step::Idle, " 版本3.2", 0, " 版本3.2"},
      {Step::Background, "正在更新节目单 90%", 0, "正在更新节目单 90%"},
      {Step::Outcome, "刷新完成", 0, "刷新完成"},
      {Step::Ended, "节目单 1 个读取失败", 0, "刷新完成"},
      {Step::Wait, "", 5000, "节目单 1 个读取失败"},
  });
  Play({
      // Nothing to tell: the outcome stays as it always did.
      {Step::Outcome, "刷新完成", 0, "刷新完成"},
      {Step::Background, "正在更新节目单 90%", 0, "刷新完成"},
      {Step::Ended, "", 0, "刷新完成"},
      {Step::Wait, "", 5000, "刷新完成"},
      // The version is the idle text, shown only where nothing else is.
      {Step::Idle, " 版本3.2", 0, "刷新完成"},
  });
}

TEST(StatusLineTest, WorkUnderWayHoldsUntilItsOutcomeOrAMinute) {
  Play({
      {Step::Working, "检测中 0/10", 0, "检测中 0/10"},
      {Step::Background, "正在更新节目单 5%", 0, "检测中 0/10"},
      {Step::Wait, "", 30000, "检测中 0/10"},
      {Step::Working, "检测中 5/10", 0, "检测中 5/10"},
      {Step::Wait, "", 59000, "检测中 5/10"},
      // An outcome that never came does not hold the pane for ever.
      {Step::Wait, "", 60000, "正在更新节目单 5%"},
  });
}

}  // namespace
}  // namespace qelvu
