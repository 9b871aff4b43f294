// "检测频道" in the window's logic against loopback servers: its progress and outcome in the
// status pane, the lines' results in their menu, the order lines play in, and the results
// staying through a refresh.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/main_controller.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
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
  EXPECT_EQ(menu[0], "线路 1  127.0.0.1:" + std::to_string(closed_port) + "  ✗ connection refused");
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

}  // namespace
}  // namespace qelvu
