// "检测频道" in the window's logic against loopback servers: its progress and outcome in the
// status pane, the lines' results in their menu, the order lines play in, and the results
// staying through a refresh.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QSettings>
#include <string>
#include <vector>

#include "app/main_controller.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "check/line_check.h"
#include "fake_main_view.h"
#include "support/loopback_server.h"
#include "support/loopback_socket.h"
#include "support/temp_folder.h"
#include "test_addresses.h"

namespace qelvu {
namespace {

using test::G;

TEST(ChannelCheckTest, CheckShowsAndKeepsTheResults) {
  test::TTempFolder home;
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  test::TLoopbackServer server;
  server.AddConnection(test::TServerScript()
                           .ReadRequest()
                           .Send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n"
                                 "Content-Length: 4\r\nConnection: close\r\n\r\nGGGG")
                           .Close());
  const uint16_t closed_port = test::ClosedLoopbackPort();
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port) + "/1.ts";
  const std::string live = server.Url("/1.ts");
  const std::string options = EncodeChannelOptions({"/tv.m3u", {}});
  const std::string list = G("央视|CCTV-1综合|") + dead + "|" + options + "|\r\n" +
                           G("央视|CCTV-1 综合|") + live + "|" + options + "|\r\n" +
                           G("卫视|湖南卫视|tv/hn.htm|\r\n");
  test::FakeMainView view;
  test::RecordingServices services;
  TMain main(view, services, test::kAddresses);
  main.FillChannelTree(list);

  main.mnuCheckClick(nullptr);
  EXPECT_TRUE(main.Checking());
  main.check().WaitForResults();
  EXPECT_FALSE(main.Checking());
  EXPECT_EQ(view.status_pane, "检测完成：1 条可用，1 条失效");
  ASSERT_NE(view.check_results, nullptr);
  EXPECT_EQ(view.check_results->Size(), 2u);  // the directory's page is no line to check
  const std::vector<std::string> menu = main.LineMenu(TreeNode::Channel(0, 0));
  ASSERT_EQ(menu.size(), 2u);
  // In the interface's words; the results file keeps the check's own.
  EXPECT_EQ(menu[0], "线路 1  127.0.0.1:" + std::to_string(closed_port) + "  ✗ 服务器拒绝连接");
  EXPECT_EQ(menu[1].rfind("线路 2  127.0.0.1:" + std::to_string(server.Port()) + "  ✓ ", 0), 0u)
      << menu[1];

  // The line that worked plays first.
  main.mnuPlayClick(TreeNode::Channel(0, 0));
  EXPECT_NE(view.navigations.back().find("线路 2/2 " + live), std::string::npos)
      << view.navigations.back();

  // The results outlive a refresh of the list and the program: by address, from their file.
  main.mnuHideFailedClick();
  EXPECT_TRUE(view.hide_failed);
  test::FakeMainView later_view;
  TMain later(later_view, services, test::kAddresses);
  later.FillChannelTree(list);
  ASSERT_NE(later_view.check_results, nullptr);
  ASSERT_NE(later_view.check_results->Find(dead), nullptr);
  EXPECT_EQ(later_view.check_results->Find(dead)->reason, "connection refused");
  EXPECT_TRUE(later_view.check_results->Find(live)->ok);
}

// "检测频道" on one source in the sources dialog checks only the lines that source gave the list,
// with the same progress; pressed again while that check runs, it stops it.
TEST(ChannelCheckTest, CheckOfOneSource) {
  test::TTempFolder home;
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  test::TLoopbackServer server;
  server.AddConnection(test::TServerScript()
                           .ReadRequest()
                           .Send("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n"
                                 "Content-Length: 4\r\nConnection: close\r\n\r\nGGGG")
                           .Close());
  // Connects to it never complete: its line's probe runs until it is stopped.
  test::TFullBacklogListener hanging;
  const std::string live = server.Url("/1.ts");
  const std::string hung = "http://127.0.0.1:" + std::to_string(hanging.Port()) + "/2.ts";
  const std::string a = EncodeChannelOptions({"/a.m3u", {}});
  const std::string b = EncodeChannelOptions({"/b.m3u", {}});
  const std::string list = G("央视|CCTV-1综合|") + live + "|" + a + "|\r\n" +
                           G("央视|CCTV-1 综合|") + hung + "|" + b + "|\r\n" +
                           G("卫视|湖南卫视|tv/hn.htm|\r\n");
  test::FakeMainView view;
  test::RecordingServices services;
  TMain main(view, services, test::kAddresses);
  main.FillChannelTree(list);

  view.check_source = TChannelSource::Playlist("/a.m3u");
  main.mnuSourcesClick();
  EXPECT_TRUE(main.Checking());
  main.check().WaitForResults();
  EXPECT_EQ(view.status_pane, "检测完成：1 条可用，0 条失效");
  ASSERT_NE(view.check_results, nullptr);
  EXPECT_EQ(view.check_results->Size(), 1u);
  ASSERT_NE(view.check_results->Find(live), nullptr);
  EXPECT_TRUE(view.check_results->Find(live)->ok);

  view.check_source = TChannelSource::Playlist("/b.m3u");
  main.mnuSourcesClick();
  EXPECT_TRUE(main.Checking());
  EXPECT_EQ(view.status_pane, "检测中 0/1");
  // The dialog's button reads "停止检测" now, whichever source is selected.
  view.check_source = TChannelSource::Playlist("/a.m3u");
  main.mnuSourcesClick();
  EXPECT_FALSE(main.Checking());
  EXPECT_EQ(view.status_pane, "检测已停止 0/1");
  EXPECT_EQ(view.check_results->Find(hung), nullptr);
  EXPECT_EQ(view.dialogs.size(), 3u);
}

// "隐藏失效频道" is kept in the settings file: a file from before it reads as off, and turning it
// on or off leaves the file's other settings as they were.
TEST(ChannelCheckTest, HidingFailedChannelsIsKeptAcrossRuns) {
  test::TTempFolder home;
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  // The settings file as a run from before the setting leaves it.
  TSources older;
  older.Add(TChannelSource::Playlist("/tv.m3u"));
  older.Save(GetSettingsFileName());
  {
    QSettings settings(QString::fromStdString(GetSettingsFileName()), QSettings::IniFormat);
    settings.setValue(QStringLiteral("window/channel_column_width"), 200);
  }
  const std::string list = G("央视|CCTV-1综合|http://127.0.0.1:9/1.ts|") +
                           EncodeChannelOptions({"/tv.m3u", {}}) + "|\r\n";
  test::RecordingServices services;
  struct Run {
    bool found;  // as the run before left it
    bool set;
  };
  for (const Run run : {Run{false, true}, Run{true, true}, Run{true, false}, Run{false, false}}) {
    test::FakeMainView view;
    TMain main(view, services, test::kAddresses);
    main.FillChannelTree(list);
    EXPECT_EQ(main.HideFailed(), run.found);
    EXPECT_EQ(view.hide_failed, run.found);
    if (run.set != run.found) main.mnuHideFailedClick();
    EXPECT_EQ(view.hide_failed, run.set);
  }
  EXPECT_EQ(TSources::Load(GetSettingsFileName()), older);
  const QSettings settings(QString::fromStdString(GetSettingsFileName()), QSettings::IniFormat);
  EXPECT_EQ(settings.value(QStringLiteral("window/channel_column_width")).toInt(), 200);
}

// With failed channels hidden, the guide's grid leaves out those the tree hides (every line
// checked, none working) and shows them again once they are no longer hidden.
TEST(ChannelCheckTest, TheGridLeavesOutTheChannelsHiddenAsFailed) {
  test::TTempFolder home;
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  TCheckResults results;
  results.Put("http://a.test/dead.ts", {false, 0, "connection refused", 1});
  results.Put("http://a.test/live.ts", {true, 20, "", 1});
  results.Save(GetCheckResultsFileName());
  const std::string options = EncodeChannelOptions({"/tv.m3u", {}});
  const std::string list = G("央视|失效台|http://a.test/dead.ts|") + options + "|\r\n" +
                           G("央视|可用台|http://a.test/live.ts|") + options + "|\r\n" +
                           G("央视|未检台|http://a.test/other.ts|") + options + "|\r\n";
  test::FakeMainView view;
  test::RecordingServices services;
  TMain main(view, services, test::kAddresses);
  main.FormCreate();
  main.FillChannelTree(list);
  const auto rows = [&main] {
    std::vector<std::string> names;
    for (const TGridRow& row : main.grid().rows()) names.push_back(row.name);
    return names;
  };
  main.OpenGrid(true);
  EXPECT_EQ(rows(), (std::vector<std::string>{"央视", "失效台", "可用台", "未检台"}));
  main.mnuHideFailedClick();
  EXPECT_EQ(rows(), (std::vector<std::string>{"央视", "可用台", "未检台"}));
  main.mnuHideFailedClick();
  EXPECT_EQ(rows().size(), 4u);
}

}  // namespace
}  // namespace qelvu
