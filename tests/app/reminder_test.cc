// Reminders in the window's logic, against the real file, a real guide store and the desktop's
// notifications on a private session bus with a stub notification server: a reminder set, told
// with its lead, watched from the notification's button; one missed while the program was
// closed told once at the next start; one whose programme a newer guide moved following it; the
// notification shows the channel's logo as the logo cache keeps it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/fake_main_view.h"
#include "app/guide_test_data.h"
#include "app/main_controller.h"
#include "app/test_files.h"
#include "app/window_logic_test.h"
#include "channels/gbk.h"
#include "channels/playlist.h"
#include "desktop/notifier.h"
#include "guide/guide_input.h"
#include "guide/guide_store.h"
#include "guide/guide_time.h"
#include "guide/reminders.h"
#include "support/session_bus.h"

namespace qelvu {
namespace {

using test::SpinUntil;

// Tells reminders as the window does, through the desktop's notifications on the test's bus,
// whose button calls the logic back.
class ReminderView : public test::FakeMainView {
 public:
  explicit ReminderView(QDBusConnection bus) : notifier_(std::move(bus), QStringLiteral("Qelvu")) {}

  void TellReminder(const TReminderNotice& notice) override {
    told.push_back(notice);
    const int id = notice.id;
    notifier_.Notify(
        QString::fromStdString(notice.title), QString::fromStdString(notice.body), QString(),
        QString::fromStdString(notice.image), QStringLiteral("观看"),
        [this, id] { main->reminders().Watch(id); }, [this] { ++not_shown; });
  }
  std::string ChannelLogoFile(TreeNode channel) override {
    return channel == TreeNode::Channel(0, 0) ? logo : std::string();
  }
  void StartReminderTimer(int milliseconds) override { timer = milliseconds; }
  void RaiseWindow() override { ++raised; }
  void SetStatusPaneCaption(const std::string& caption) override { captions.push_back(caption); }

  TMain* main = nullptr;
  std::string logo;
  std::vector<TReminderNotice> told;
  std::vector<std::string> captions;
  int not_shown = 0;
  int timer = -1;
  int raised = 0;

 private:
  TDesktopNotifier notifier_;
};

using test::Stamp;

std::string Programme(int64_t start, int64_t stop, const std::string& title) {
  return "<programme channel=\"CCTV1\" start=\"" + Stamp(start) + "\" stop=\"" + Stamp(stop) +
         "\"><title>" + title + "</title></programme>";
}

std::string Options() {
  TChannelOptions options{"/tv.m3u", {}};
  options.tags.tvg_id = "CCTV1";
  return EncodeChannelOptions(options);
}

class ReminderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bus_ = new test::TSessionBus; }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(bus_->Address().isEmpty()); }
  void TearDown() override {
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
  }

  // The store holds `programmes` of CCTV1 as the guide's update would leave it.
  void KeepGuide(const std::string& programmes) {
    TGuideStore store(TGuideStore::DefaultPath());
    const std::string xml = "<tv><channel id=\"CCTV1\"/>" + programmes + "</tv>";
    TMemoryInput input(xml);
    store.Import("g", input, {{"CCTV1", "", ""}}, TImportOptions{now_ - 86400, now_ + 86400, {}});
  }

  // A window's logic started on a list of one channel, its view telling reminders on the bus.
  struct TWindow {
    ReminderView view;
    test::RecordingServices services;
    TMain main{view, services, {}};

    explicit TWindow(QDBusConnection bus) : view(std::move(bus)) {
      view.main = &main;
      main.FormCreate();
      main.FillChannelTree(Utf8ToGbk("央视") + "|CCTV-1|http://s/1|" + Options() + "|\r\n");
    }
  };
  std::unique_ptr<TWindow> Start() {
    return std::make_unique<TWindow>(bus_->Connect(QStringLiteral("program-%1").arg(++starts_)));
  }

  static test::TSessionBus* bus_;
  const int64_t now_ = std::time(nullptr);
  test::TTestHome home_;
  int starts_ = 0;
};

test::TSessionBus* ReminderTest::bus_ = nullptr;

TEST_F(ReminderTest, AReminderIsToldWithItsLeadAndItsButtonPlaysTheChannel) {
  test::TNotificationServer server(*bus_);
  KeepGuide(Programme(now_ - 600, now_ + 240, "新闻") +
            Programme(now_ + 240, now_ + 3600, "欧冠 决赛"));
  auto window = Start();
  window->view.logo = "/cache/logos/4f2a.png";
  TMain& main = window->main;
  const TreeNode cctv1 = TreeNode::Channel(0, 0);
  const TProgramme on_now = test::GuideProgramme(now_ - 600, now_ + 240, "新闻");
  const TProgramme final = test::GuideProgramme(now_ + 240, now_ + 3600, "欧冠 决赛");
  // On now and to come: only the one to come can be reminded of, and once.
  EXPECT_FALSE(main.reminders().CanRemind(cctv1, on_now));
  EXPECT_FALSE(main.reminders().Remind(cctv1, on_now));
  ASSERT_TRUE(main.reminders().CanRemind(cctv1, final));
  EXPECT_TRUE(main.reminders().Remind(cctv1, final));
  EXPECT_FALSE(main.reminders().Remind(cctv1, final));
  EXPECT_FALSE(main.reminders().CanRemind(cctv1, final));
  EXPECT_EQ(test::ReadText(GetRemindersFileName()),
            FormatUtc(now_ + 240) + "\tCCTV-1\thttp://s/1\t欧冠 决赛\n");
  EXPECT_TRUE(window->view.told.empty());
  // Set for when it is due, at most a minute ahead.
  EXPECT_GT(window->view.timer, 0);
  EXPECT_LE(window->view.timer, 60000);

  // A lead of five minutes makes it due now.
  main.reminders().SetLead(5);
  ASSERT_EQ(window->view.told.size(), 1u);
  EXPECT_EQ(window->view.told[0].title, "欧冠 决赛");
  EXPECT_EQ(window->view.told[0].channel, "CCTV-1");
  ASSERT_TRUE(SpinUntil([&] { return server.Shown().size() == 1; }));
  EXPECT_EQ(server.Shown()[0].summary, "欧冠 决赛");
  EXPECT_EQ(server.Shown()[0].actions, (std::vector<std::string>{"watch", "观看"}));
  EXPECT_EQ(server.Shown()[0].image, "file:///cache/logos/4f2a.png");
  EXPECT_EQ(test::ReadText(GetRemindersFileName()), "");

  const size_t played = window->view.navigations.size();
  SpinUntil([] { return false; }, 200);
  server.Press(server.Shown()[0].id, QStringLiteral("watch"));
  ASSERT_TRUE(SpinUntil([&] { return window->view.navigations.size() > played; }, 5000));
  EXPECT_EQ(window->view.navigations.back().rfind("stream 央视/CCTV-1 http://s/1", 0), 0u)
      << window->view.navigations.back();
  EXPECT_EQ(window->view.raised, 1);
  EXPECT_EQ(window->view.tv1().Selected(), cctv1);
  EXPECT_EQ(window->view.not_shown, 0);
  EXPECT_EQ(main.reminders().Lead(), 5);

  // "每天提醒": told as it comes due, then kept for the next day's, whose programme is marked.
  ASSERT_TRUE(main.reminders().Remind(cctv1, final, true));
  EXPECT_EQ(window->view.told.size(), 2u);
  EXPECT_EQ(test::ReadText(GetRemindersFileName()),
            FormatUtc(now_ + 240 + 86400) + "\tCCTV-1\thttp://s/1\t欧冠 决赛\tdaily\n");
  EXPECT_FALSE(main.reminders().CanRemind(
      cctv1, test::GuideProgramme(now_ + 240 + 86400, now_ + 3600 + 86400, "欧冠 决赛")));
}

TEST_F(ReminderTest, OneMissedWhileClosedIsToldOnceWhileItsProgrammeIsOn) {
  // Over, on for an hour and a half till ten minutes from now (as the guide says, longer than a
  // programme of unknown end is taken to last), on for ten minutes.
  KeepGuide(Programme(now_ - 7200, now_ - 3600, "早间") +
            Programme(now_ - 5400, now_ + 600, "长片") + Programme(now_ - 600, now_ + 600, "新闻"));
  TReminders missed;
  missed.Add({now_ - 7200, "CCTV-1", "http://s/1", "早间"});
  missed.Add({now_ - 5400, "CCTV-1", "http://s/1", "长片"});
  missed.Add({now_ - 600, "CCTV-1", "http://s/1", "新闻"});
  missed.Save(GetRemindersFileName());
  {
    auto window = Start();
    ASSERT_EQ(window->view.told.size(), 2u);
    EXPECT_EQ(window->view.told[0].title, "长片");
    EXPECT_EQ(window->view.told[1].title, "新闻");
    // No server on the bus: the window is told that nothing showed it.
    EXPECT_TRUE(SpinUntil([&] { return window->view.not_shown == 2; }, 10000));
  }
  EXPECT_EQ(test::ReadText(GetRemindersFileName()), "");
  auto again = Start();
  EXPECT_TRUE(again->view.told.empty());
}

TEST_F(ReminderTest, AReminderFollowsItsProgrammeInANewerGuideOrIsDropped) {
  KeepGuide(Programme(now_ + 3600, now_ + 7200, "欧冠 决赛") +
            Programme(now_ + 7200, now_ + 9000, "新闻"));
  auto window = Start();
  TMain& main = window->main;
  const TreeNode cctv1 = TreeNode::Channel(0, 0);
  ASSERT_TRUE(
      main.reminders().Remind(cctv1, test::GuideProgramme(now_ + 3600, now_ + 7200, "欧冠 决赛")));
  ASSERT_TRUE(
      main.reminders().Remind(cctv1, test::GuideProgramme(now_ + 7200, now_ + 9000, "新闻")));

  KeepGuide(Programme(now_ + 3600, now_ + 5400, "赛前") +
            Programme(now_ + 5400, now_ + 9000, "欧冠 决赛"));
  main.ListChanging();
  main.ListChanged(nullptr);
  EXPECT_EQ(test::ReadText(GetRemindersFileName()),
            FormatUtc(now_ + 5400) + "\tCCTV-1\thttp://s/1\t欧冠 决赛\n");
  ASSERT_FALSE(window->view.captions.empty());
  EXPECT_NE(window->view.captions.back().find("新闻"), std::string::npos)
      << window->view.captions.back();
}

}  // namespace
}  // namespace qelvu
