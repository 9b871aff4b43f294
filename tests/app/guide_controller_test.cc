// The programme guide in the window's logic: what the tree's rows show, when it changes, and
// the background updates with their progress, against a real store and real guide files.
#include "app/guide_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/fake_main_view.h"
#include "app/guide_test_data.h"
#include "app/main_controller.h"
#include "app/window_logic_test.h"
#include "channels/channel_sources.h"
#include "channels/directory_client.h"
#include "channels/gbk.h"
#include "channels/playlist.h"
#include "guide/guide_choices.h"
#include "guide/guide_time.h"
#include "support/fifo_watchdog.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

// Records what the guide asks of the window.
class GuideView : public test::FakeMainView {
 public:
  void SetStatusPaneCaption(const std::string& caption) override { captions.push_back(caption); }
  void GuideChanged() override { ++guide_changes; }
  void StartGuideTimer(int milliseconds) override { timer = milliseconds; }
  void ShowProgrammes(const TProgrammeDay& day) override { programmes = day; }
  void HideProgrammes() override { programmes.reset(); }

  std::optional<TProgrammeDay> programmes;
  std::vector<std::string> captions;
  int guide_changes = 0;
  int timer = -1;
};

// Runs each update at once on the calling thread, as the real worker would on its own.
class SyncServices : public test::RecordingServices {
 public:
  void StartGuideUpdate(TGuideUpdate update, std::function<void(double)> progress,
                        std::function<void(const TGuideUpdateResult&)> done) override {
    ++updates;
    TGuideStore store(update.store_path);
    TGuideFetcher fetcher;
    result = UpdateGuides(store, fetcher, update, progress);
    done(result);
  }
  int updates = 0;
  // The last update's.
  TGuideUpdateResult result;
};

// A playlist channel's options naming its guide channel.
std::string OptionsFor(const std::string& source, const std::string& tvg_id) {
  TChannelOptions options{source, {}};
  options.tags.tvg_id = tvg_id;
  return EncodeChannelOptions(options);
}

using test::Stamp;

std::string Guide(int64_t start, const std::vector<std::string>& titles) {
  std::string xml = "<tv><channel id=\"CCTV1\"><display-name>CCTV-1</display-name></channel>";
  for (size_t i = 0; i < titles.size(); ++i) {
    const int64_t at = start + static_cast<int64_t>(i) * 1800;
    xml += "<programme channel=\"CCTV1\" start=\"" + Stamp(at) + "\" stop=\"" + Stamp(at + 1800) +
           "\"><title>" + titles[i] + "</title></programme>";
  }
  return xml + "</tv>";
}

class GuideControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Serve(guide_);
    std::ofstream(guide_file_) << Guide(now_ - 600, {"新闻", "电视剧", "晚间"});
    const TreeNode category = view_.tree.AddCategory(Utf8ToGbk("央视"));
    view_.tree.AddChannel(category, "CCTV-1", "http://s/1", OptionsFor(source_.Key(), "CCTV1"));
    view_.tree.AddChannel(category, "Other", "http://s/2", OptionsFor(source_.Key(), ""));
    view_.tree.AddChannel(category, "Page", "p.htm");
    sources_.Add(source_);
    guide_.SetSources(sources_);
    view_.tree.SetPinned({{Utf8ToGbk("我的收藏"),
                           {{"CCTV-1 HD", "http://old/1", OptionsFor("/gone.m3u", "cctv1")},
                            {"Page", "p.htm", ""}}}});
  }

  TreeNode Cctv1() const { return TreeNode::Channel(0, 0); }
  // The guide's updates run on services_, as its owner in the window has them.
  void Serve(TGuideController& guide) {
    guide.StartUpdate = [this](TGuideUpdate update, std::function<void(double)> progress,
                               std::function<void(const TGuideUpdateResult&)> done) {
      services_.StartGuideUpdate(std::move(update), std::move(progress), std::move(done));
    };
  }

  test::TTempFolder folder_;
  const std::string store_path_ = (folder_ / "cache/qelvu/guide.sqlite").string();
  const std::string guide_file_ = (folder_ / "tv.xml").string();
  const TChannelSource source_ = TChannelSource::Playlist((folder_ / "tv.m3u").string());
  TSources sources_;
  int64_t now_ = UtcSeconds(2026, 8, 17, 12, 0, 0);
  GuideView view_;
  SyncServices services_;
  const std::string settings_file_ = (folder_ / "config/qelvu/qelvu.conf").string();
  TGuideController guide_{view_, view_, store_path_, [this] { return now_; }, settings_file_};
};

// A playlist read over http names its guides: a file: URL is never read, so the FIFO it names
// is never opened and the update ends at once; a path means the playlist's own server, and a
// relative address is read from beside the playlist. A file a local playlist names too is read.
TEST_F(GuideControllerTest, AWebPlaylistsGuidesAreReadOnlyOverTheWeb) {
  const fs::path fifo = folder_ / "guide.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const test::TFifoWatchdog watchdog(fifo, Guide(now_ - 600, {"管道"}));
  const std::string playlist = "#EXTM3U x-tvg-url=\"" + FileUrl(fifo.string()) + "," +
                               fifo.string() + ",epg/tv.xml," + FileUrl(guide_file_) +
                               "\"\n#EXTINF:-1 tvg-id=\"CCTV1\",CCTV-1\nhttp://s/1\n";
  const std::string guide = Guide(now_ - 600, {"网上"});
  const auto answer = [](const std::string& status, const std::string& body) {
    return test::TServerScript()
        .ReadRequest()
        .Send("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body)
        .Close();
  };
  test::TLoopbackServer server;
  server.AddConnection(answer("200 OK", playlist));
  server.AddConnection(answer("404 Not Found", ""));
  server.AddConnection(answer("200 OK", guide));
  const TChannelSource web = TChannelSource::Playlist(server.Url("/list/tv.m3u"));
  THttpPageSource pages;
  std::vector<std::string> guides;
  ReadChannelSource(web, "", pages, &guides);
  EXPECT_EQ(guides,
            (std::vector<std::string>{FileUrl(fifo.string()), server.Url(fifo.string()),
                                      server.Url("/list/epg/tv.xml"), FileUrl(guide_file_)}));

  sources_.Add(web);
  guide_.SetSources(sources_);
  guide_.SourcesRead({{source_.Key(), {FileUrl(guide_file_)}}, {web.Key(), guides}});
  const auto start = std::chrono::steady_clock::now();
  guide_.ListShown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_EQ(services_.updates, 1);
  EXPECT_EQ(services_.result.imported, 2);
  ASSERT_EQ(services_.result.failures.size(), 2u);
  EXPECT_EQ(services_.result.failures[0],
            FileUrl(fifo.string()) +
                ": Refused: a playlist from the web may name only http and https guides");
  EXPECT_EQ(services_.result.failures[1].rfind(server.Url(fifo.string()) + ": ", 0), 0u)
      << services_.result.failures[1];
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].rfind("GET " + fifo.string() + " HTTP/1.1\r\n", 0), 0u) << requests[1];
  EXPECT_EQ(requests[2].rfind("GET /list/epg/tv.xml HTTP/1.1\r\n", 0), 0u) << requests[2];
}

// What the grid asks: the programmes of a channel over a span, whether a channel has any (the
// guide knows it and the store keeps programmes of it), and how far the guide reaches: from local
// midnight of the longest catch-up window back to eight days ahead.
TEST_F(GuideControllerTest, TheGridLearnsWhichChannelsHaveProgrammesAndHowFarTheGuideReaches) {
  guide_.SourcesRead({{source_.Key(), {guide_file_}}});
  guide_.ListShown();
  EXPECT_TRUE(guide_.HasProgrammes(Cctv1()));
  EXPECT_FALSE(guide_.HasProgrammes(TreeNode::Channel(0, 1)));
  EXPECT_FALSE(guide_.HasProgrammes(TreeNode::Channel(0, 2)));
  std::vector<std::string> titles;
  for (const TProgramme& programme : guide_.Programmes(Cctv1(), now_ - 3600, now_ + 3600)) {
    titles.push_back(programme.title);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"新闻", "电视剧", "晚间"}));
  EXPECT_TRUE(guide_.Programmes(TreeNode::Channel(0, 1), now_ - 3600, now_ + 3600).empty());
  auto [from, to] = guide_.Span();
  EXPECT_LE(from, now_ - 86400);
  EXPECT_GT(from, now_ - 2 * 86400);
  EXPECT_EQ(to, now_ + 8 * 86400);

  // A channel that keeps three days for catch-up: three days back.
  TChannelOptions options{source_.Key(), {}};
  options.tags.catchup = "default";
  options.tags.catchup_source = "http://s/archive?start=${start}";
  options.tags.catchup_days = "3";
  view_.tree.AddChannel(TreeNode::Category(0), "Archive", "http://s/3",
                        EncodeChannelOptions(options));
  guide_.ListShown();
  std::tie(from, to) = guide_.Span();
  EXPECT_LE(from, now_ - 3 * 86400);
  EXPECT_GT(from, now_ - 4 * 86400);
}

TEST_F(GuideControllerTest, ARefreshBringsTheGuideAndItsProgressIsShown) {
  // The owner's status line shows the update's progress, then its idle text again.
  guide_.UpdateProgress = [this](const std::string& text) { view_.captions.push_back(text); };
  guide_.UpdateEnded = [this](const std::string& summary) {
    view_.captions.push_back(summary.empty() ? " 版本3.2.0.0" : summary);
  };
  // No playlist names a guide yet: no store is made, nothing is fetched.
  guide_.Start();
  guide_.SourcesRead({{source_.Key(), {}}});
  EXPECT_EQ(services_.updates, 0);
  EXPECT_FALSE(fs::exists(store_path_));

  // The refresh's services hand over the playlist's guide; it is read once the refresh's list
  // is in the tree.
  guide_.SourcesRead({{source_.Key(), {guide_file_}}});
  EXPECT_EQ(services_.updates, 0);
  guide_.ListShown();
  EXPECT_EQ(services_.updates, 1);
  ASSERT_GE(view_.captions.size(), 2u);
  EXPECT_EQ(view_.captions.front().rfind("正在更新节目单 ", 0), 0u);
  EXPECT_EQ(view_.captions[view_.captions.size() - 2], "正在更新节目单 100%");
  EXPECT_EQ(view_.captions.back(), " 版本3.2.0.0");
  EXPECT_EQ(guide_.RowGuide(Cctv1()).now_title, "新闻");

  // A start within 12 hours of the last check fetches nothing; one later does.
  guide_.Start();
  EXPECT_EQ(services_.updates, 1);
  const size_t captions = view_.captions.size();
  now_ += 13 * 3600;
  std::ofstream(guide_file_) << Guide(now_ - 600, {"早间"});
  fs::last_write_time(guide_file_, fs::last_write_time(guide_file_) + std::chrono::seconds(5));
  guide_.Start();
  EXPECT_EQ(services_.updates, 2);
  EXPECT_GT(view_.captions.size(), captions);
  EXPECT_EQ(guide_.RowGuide(Cctv1()).now_title, "早间");
}

TEST_F(GuideControllerTest, RowsShowWhatIsOnAndChangeAtItsEnd) {
  guide_.SourcesRead({{source_.Key(), {guide_file_}}});
  guide_.ListShown();
  const int changes = view_.guide_changes;
  const struct {
    TreeNode node;
    const char* now;
    bool tooltip;
  } cases[] = {
      {Cctv1(), "新闻", true},
      {TreeNode::Channel(0, 1), "", false},  // no guide channel
      {TreeNode::Channel(0, 2), "", false},  // a directory channel
      {TreeNode::Category(0), "", false},
      // A favourite by its own tags, in the list or not.
      {TreeNode::PinnedChannel(0, 0), "新闻", true},
      {TreeNode::PinnedChannel(0, 1), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    const TRowGuide row = guide_.RowGuide(c.node);
    EXPECT_EQ(row.now_title, c.now);
    EXPECT_EQ(!row.tooltip.empty(), c.tooltip);
  }
  EXPECT_NE(guide_.RowGuide(Cctv1()).tooltip.find("新闻\n下一个 "), std::string::npos);
  EXPECT_NE(guide_.RowGuide(Cctv1()).tooltip.find(" 电视剧"), std::string::npos);
  // The timer is set for the programme's end, 20 minutes away.
  EXPECT_EQ(view_.timer, 1200 * 1000);
  EXPECT_EQ(view_.guide_changes, changes);

  now_ += 1200;
  guide_.GuideTimer();
  EXPECT_EQ(view_.guide_changes, changes + 1);
  EXPECT_EQ(guide_.RowGuide(Cctv1()).now_title, "电视剧");
  EXPECT_EQ(guide_.PlayCaption(Cctv1()), "正在播放：电视剧　下一个：晚间");
  EXPECT_EQ(guide_.PlayCaption(TreeNode::Channel(0, 1)), "");
}

// The lists a configuration names name guides of their own, which are read for their channels
// as a playlist's are.
TEST_F(GuideControllerTest, AConfigurationsListsBringTheirGuides) {
  const std::string list = EntryKey(source_.Key(), (folder_ / "a.txt").string());
  view_.tree.AddChannel(TreeNode::Category(0), "CCTV-1 配置", "http://s/9",
                        OptionsFor(list, "CCTV1"));
  guide_.SourcesRead({{list, {guide_file_}}});
  guide_.ListShown();
  EXPECT_EQ(services_.updates, 1);
  EXPECT_EQ(guide_.RowGuide(TreeNode::Channel(0, 3)).now_title, "新闻");
}

// A channel no XMLTV guide knows is asked from its source's guide interface, once per row shown
// and day; the answer reaches the rows, the caption and the programme list, and a day of
// placeholders shows nothing.
TEST_F(GuideControllerTest, TheGuideInterfaceAnswersForChannelsTheGuideDoesNotKnow) {
  int argc = 1;
  char name[] = "guide_interface";
  char* argv[] = {name};
  QCoreApplication application(argc, argv);
  const TreeNode category = TreeNode::Category(0);
  view_.tree.AddChannel(category, "Unknown", "http://s/3", OptionsFor(source_.Key(), ""));
  // 20:00 in Beijing on the 17th.
  const auto answer = [](const std::string& body) {
    return test::TServerScript().ReadRequest().Send(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  };
  test::TLoopbackServer server;
  server.AddConnection(answer(R"({"date":"2026-08-17","epg_data":[)"
                              R"({"start":"19:30","end":"20:30","title":"接口节目"},)"
                              R"({"start":"20:30","end":"21:00","title":"下一档"}]})"));
  const std::string interface = server.Url("/epg?ch={name}&date={date}");
  guide_.SourcesRead({{source_.Key(), {guide_file_, interface}}});
  guide_.ListShown();
  const auto answered = [&](int questions) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const int changes = view_.guide_changes;
    while (view_.guide_changes == changes && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(guide_.InterfaceQuestions(), questions);
  };

  // The XMLTV guide's channel is never asked for.
  EXPECT_EQ(guide_.RowGuide(Cctv1()).now_title, "新闻");
  EXPECT_EQ(guide_.InterfaceQuestions(), 0);
  EXPECT_EQ(guide_.RowGuide(TreeNode::Channel(0, 1)).now_title, "");
  answered(1);
  EXPECT_EQ(guide_.RowGuide(TreeNode::Channel(0, 1)).now_title, "接口节目");
  EXPECT_EQ(guide_.PlayCaption(TreeNode::Channel(0, 1)), "正在播放：接口节目　下一个：下一档");
  const std::vector<std::string> asked = server.Requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("GET /epg?ch=Other&date=2026-08-17 "), std::string::npos) << asked[0];

  // Shown again, or painted again, the row asks nothing more; the directory page never asks.
  guide_.RowGuide(TreeNode::Channel(0, 1));
  guide_.RowGuide(TreeNode::Channel(0, 2));
  EXPECT_EQ(guide_.InterfaceQuestions(), 1);

  // A day of placeholders is no programme.
  std::string placeholders = R"({"date":"2026-08-17","epg_data":[)";
  for (int hour = 0; hour < 24; ++hour) {
    placeholders += (hour == 0 ? "" : ",") + std::string(R"({"start":")") + (hour < 10 ? "0" : "") +
                    std::to_string(hour) + R"(:00","end":")" + (hour + 1 < 10 ? "0" : "") +
                    std::to_string(hour + 1) + R"(:00","title":"精彩节目"})";
  }
  server.AddConnection(answer(placeholders + "]}"));
  EXPECT_EQ(guide_.RowGuide(TreeNode::Channel(0, 3)).now_title, "");
  answered(2);
  EXPECT_EQ(guide_.RowGuide(TreeNode::Channel(0, 3)).now_title, "");
  guide_.Selected(TreeNode::Channel(0, 3));
  ASSERT_TRUE(view_.programmes.has_value());
  EXPECT_TRUE(view_.programmes->lines.empty());
}

TEST_F(GuideControllerTest, TheProgrammeListFollowsTheSelectionAndTheDays) {
  // Days and times as a machine in UTC shows them.
  const char* zone = std::getenv("TZ");
  const std::string saved = zone != nullptr ? zone : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  guide_.SourcesRead({{source_.Key(), {guide_file_}}});
  guide_.ListShown();

  guide_.Selected(Cctv1());
  ASSERT_TRUE(view_.programmes);
  EXPECT_EQ(view_.programmes->heading, "CCTV-1 8月17日 星期一");
  EXPECT_EQ(view_.programmes->lines,
            (std::vector<TProgrammeLine>{
                {"11:50", "新闻", true, 33}, {"12:20", "电视剧"}, {"12:50", "晚间"}}));
  EXPECT_TRUE(guide_.IsNowRow(0));
  EXPECT_FALSE(guide_.IsNowRow(1));

  guide_.ShiftDay(1);
  EXPECT_EQ(view_.programmes->heading, "CCTV-1 8月18日 星期二");
  EXPECT_TRUE(view_.programmes->lines.empty());
  EXPECT_FALSE(guide_.IsNowRow(0));
  guide_.ShiftDay(-1);
  EXPECT_EQ(view_.programmes->lines.size(), 3u);
  // A favourite with a guide channel has its list too.
  guide_.Selected(TreeNode::PinnedChannel(0, 0));
  ASSERT_TRUE(view_.programmes);
  EXPECT_EQ(view_.programmes->heading, "CCTV-1 HD 8月17日 星期一");
  EXPECT_EQ(view_.programmes->lines.size(), 3u);

  // A channel without a guide, a directory channel and a category give the notice pane back.
  for (const TreeNode node : {TreeNode::Channel(0, 1), TreeNode::Channel(0, 2),
                              TreeNode::Category(0), TreeNode::PinnedChannel(0, 1)}) {
    guide_.Selected(Cctv1());
    guide_.Selected(node);
    EXPECT_FALSE(view_.programmes);
  }
  if (zone != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// "节目单频道…": a channel picked by hand shows its pick at once, in the list and pinned, kept
// across runs; "none" takes its guide away, the rules give it back.
TEST_F(GuideControllerTest, AGuideChannelPickedByHandWinsAndIsKept) {
  std::ofstream(guide_file_)
      << Guide(now_ - 600, {"新闻", "电视剧"})
             .insert(4,
                     "<channel id=\"shop\"><display-name>购物</display-name><icon "
                     "src=\"http://i/s.png\"/>"
                     "</channel><programme channel=\"shop\" start=\"" +
                         Stamp(now_ - 60) + "\" stop=\"" + Stamp(now_ + 60) +
                         "\"><title>特卖</title></programme>");
  guide_.SourcesRead({{source_.Key(), {guide_file_}}});
  guide_.ListShown();
  ASSERT_EQ(services_.updates, 1);
  const TreeNode other = TreeNode::Channel(0, 1);
  EXPECT_EQ(guide_.RowGuide(other).now_title, "");

  // Cancelled: nothing changes. The list offers the store's guide channels.
  guide_.PickGuideChannel(other);
  EXPECT_EQ(view_.dialogs.back(), "guide channel Other");
  ASSERT_EQ(view_.guide_channels.size(), 2u);
  EXPECT_EQ(view_.guide_channels[0].id, "shop");  // in guide order
  EXPECT_EQ(view_.current_guide_pick, TGuidePick());
  EXPECT_FALSE(fs::exists(settings_file_));
  // The directory site's channels have no guide to pick.
  const size_t dialogs = view_.dialogs.size();
  guide_.PickGuideChannel(TreeNode::Channel(0, 2));
  EXPECT_EQ(view_.dialogs.size(), dialogs);

  // "shop", whose programmes no rule kept: the guide is read again, whole, and the row shows it.
  const int changes = view_.guide_changes;
  view_.guide_pick = TGuidePick{TGuidePick::TKind::Channel, "shop"};
  guide_.PickGuideChannel(other);
  EXPECT_GT(view_.guide_changes, changes);
  EXPECT_EQ(services_.updates, 2);
  EXPECT_EQ(guide_.RowGuide(other).now_title, "特卖");
  EXPECT_EQ(guide_.GuideIcon(other), "http://i/s.png");
  EXPECT_EQ(guide_.GuideIcon(Cctv1()), "");

  // CCTV-1 to none, by the rules at first.
  view_.guide_pick = TGuidePick{TGuidePick::TKind::None, ""};
  guide_.PickGuideChannel(Cctv1());
  EXPECT_EQ(view_.current_guide_pick, (TGuidePick{TGuidePick::TKind::Rules, "CCTV1"}));
  EXPECT_EQ(services_.updates, 2);
  EXPECT_EQ(guide_.RowGuide(Cctv1()).now_title, "");
  EXPECT_EQ(guide_.PlayCaption(Cctv1()), "");
  guide_.Selected(Cctv1());
  EXPECT_FALSE(view_.programmes);

  // Another run reads the choices back; a favourite of the same name follows them too.
  GuideView view;
  view.tree.AddChannel(view.tree.AddCategory("x"), "CCTV-1", "http://s/1",
                       OptionsFor(source_.Key(), "CCTV1"));
  view.tree.AddChannel(TreeNode::Category(0), "Other", "http://s/2", OptionsFor(source_.Key(), ""));
  view.tree.SetPinned({{"fav", {{"Other", "http://s/2", OptionsFor(source_.Key(), "")}}}});
  TGuideController again(
      view, view, store_path_, [this] { return now_; }, settings_file_);
  Serve(again);
  again.SetSources(sources_);
  again.ListShown();
  EXPECT_EQ(again.RowGuide(TreeNode::Channel(0, 0)).now_title, "");
  EXPECT_EQ(again.RowGuide(TreeNode::Channel(0, 1)).now_title, "特卖");
  EXPECT_EQ(again.RowGuide(TreeNode::PinnedChannel(0, 0)).now_title, "特卖");
  view.guide_pick = TGuidePick{TGuidePick::TKind::Channel, "shop"};
  again.PickGuideChannel(TreeNode::Channel(0, 1));
  EXPECT_EQ(view.current_guide_pick, (TGuidePick{TGuidePick::TKind::Channel, "shop"}));
  EXPECT_EQ(services_.updates, 2) << "its programmes are kept already";

  // The rules again.
  view.guide_pick = TGuidePick{};
  again.PickGuideChannel(TreeNode::Channel(0, 0));
  EXPECT_EQ(view.current_guide_pick, (TGuidePick{TGuidePick::TKind::None, ""}));
  EXPECT_EQ(again.RowGuide(TreeNode::Channel(0, 0)).now_title, "新闻");
  EXPECT_EQ(TGuideChoices::Load(settings_file_).Map(),
            (std::map<std::string, std::string>{{"Other", "shop"}}));
}

// The window logic over a list of one channel, CCTV-1, in its home folder, with a guide file of
// the user's own beside it.
class GuideInWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(guide_file_) << Guide(std::time(nullptr) - 600, {"新闻", "电视剧"});
    main_.FormCreate();
    main_.FillChannelTree(Utf8ToGbk("央视") + "|CCTV-1|http://s/1|" + OptionsFor("/tv.m3u", "") +
                          "|\r\n");
  }
  void TearDown() override {
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
  }

  test::TTestHome folder_;
  const std::string guide_file_ = (folder_ / "mine.xml").string();
  test::FakeMainView view_;
  SyncServices services_;
  TMain main_{view_, services_, {}};
};

// The window logic adds a guide of the user's own in the sources dialog, reads it without
// reading the list again, and forgets it when it is removed.
TEST_F(GuideInWindowTest, AGuideAddedInTheSourcesDialogIsReadAndRemovedAgain) {
  const TreeNode cctv1 = TreeNode::Channel(0, 0);
  EXPECT_EQ(main_.RowGuide(cctv1).now_title, "");

  view_.edit_sources = [&](TSources& sources) { sources.AddGuide(guide_file_); };
  main_.mnuSourcesClick();
  EXPECT_EQ(services_.updates, 1);
  EXPECT_EQ(services_.refreshes, 0) << "the list is not read again for a guide";
  EXPECT_EQ(main_.RowGuide(cctv1).now_title, "新闻");
  EXPECT_EQ(TSources::Load(GetSettingsFileName()).Guides(), std::vector{guide_file_});
  EXPECT_EQ(main_.sources().Items(), TSources().Items());

  view_.edit_sources = [&](TSources& sources) { sources.RemoveGuide(0); };
  main_.mnuSourcesClick();
  EXPECT_EQ(main_.RowGuide(cctv1).now_title, "");
  EXPECT_TRUE(TSources::Load(GetSettingsFileName()).Guides().empty());
  EXPECT_EQ(services_.refreshes, 0);
}

// "立即刷新" fetches every guide again once, whether the refresh brought a new list or not; the
// timed refresh of an unchanged list leaves the guides to their age.
TEST_F(GuideInWindowTest, RefreshNowFetchesTheGuidesAgainOnce) {
  view_.edit_sources = [&](TSources& sources) { sources.AddGuide(guide_file_); };
  main_.mnuSourcesClick();
  ASSERT_EQ(services_.updates, 1);

  const struct {
    const char* what;
    bool refresh_now;   // else the timed refresh
    bool list_changed;  // the refresh put a new list in the tree
    int updates;        // guide updates it started
  } cases[] = {
      {"refresh now, same list", true, false, 1},
      {"refresh now, new list", true, true, 1},
      {"timed refresh, same list", false, false, 0},
  };
  for (const auto& c : cases) {
    const int before = services_.updates;
    if (c.refresh_now) {
      main_.mnuRefreshNowClick();
    } else {
      main_.WmGetTvList();
    }
    if (c.list_changed) {
      main_.ListChanging();
      main_.ListChanged(nullptr);
    }
    main_.SourcesRead({});
    EXPECT_EQ(services_.updates - before, c.updates) << c.what;
  }
}

// The window plays a guide channel with its programme in the player's caption.
TEST(GuideCaptionTest, ThePlayerCaptionNamesNowAndNext) {
  test::TTempFolder folder;
  ::setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  const int64_t now = std::time(nullptr);
  {
    TGuideStore store(TGuideStore::DefaultPath());
    const std::string xml = Guide(now - 600, {"新闻", "电视剧"});
    TMemoryInput input(xml);
    store.Import("g", input, {{"CCTV1", "", ""}}, TImportOptions{now - 86400, now + 86400, {}});
  }
  test::FakeMainView view;
  test::RecordingServices services;
  TMain main(view, services, {});
  main.FillChannelTree(Utf8ToGbk("央视") + "|CCTV-1|http://s/1|" + OptionsFor("/tv.m3u", "CCTV1") +
                       "|\r\n");
  main.SearchChannel("CCTV-1");
  ASSERT_FALSE(view.navigations.empty());
  EXPECT_NE(view.navigations.back().find(" programme=正在播放：新闻　下一个：电视剧"),
            std::string::npos)
      << view.navigations.back();
  // Enter on the programme on now in the programme list plays the channel; on another, nothing.
  main.tv1Change();
  const size_t played = view.navigations.size();
  main.ProgrammeActivated(1);
  EXPECT_EQ(view.navigations.size(), played);
  main.ProgrammeActivated(0);
  EXPECT_EQ(view.navigations.size(), played + 1);
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace qelvu
