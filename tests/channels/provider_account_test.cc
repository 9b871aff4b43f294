#include "channels/provider_account.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelvu {
namespace {

TEST(ProviderAccountTest, PastedAddresses) {
  const TProviderAccount account{"http://panel.test:8080", "user", "p@ss"};
  const struct {
    const char* address;
    std::optional<TProviderAccount> expected;
  } cases[] = {
      {"http://panel.test:8080/get.php?username=user&password=p%40ss&type=m3u_plus&output=ts",
       account},
      {"http://panel.test:8080/player_api.php?username=user&password=p%40ss", account},
      {"  http://panel.test:8080/get.php/?password=p%40ss&username=user  ", account},
      {"HTTP://panel.test:8080/player_api.php?username=user&password=p%40ss#x", account},
      {"https://p.test/sub/get.php?username=a+b&password=c",
       TProviderAccount{"https://p.test/sub", "a b", "c"}},
      {"http://panel.test/get.php?username=user", std::nullopt},
      {"http://panel.test/get.php?username=&password=x", std::nullopt},
      {"http://panel.test/list.m3u?username=user&password=x", std::nullopt},
      {"ftp://panel.test/get.php?username=user&password=x", std::nullopt},
      {"http:///get.php?username=user&password=x", std::nullopt},
      {"panel.test/get.php?username=user&password=x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProviderAccountFromAddress(c.address), c.expected) << c.address;
  }
  EXPECT_EQ(ProviderAccountKey(account), "http://panel.test:8080/player_api.php?username=user");
  EXPECT_EQ(ProviderApiAddress(account, "get_live_streams"),
            "http://panel.test:8080/player_api.php?username=user&password=p%40ss&action="
            "get_live_streams");
  EXPECT_EQ(ProviderGuideAddress(account),
            "http://panel.test:8080/xmltv.php?username=user&password=p%40ss");
}

TEST(ProviderAccountTest, TheAccountsState) {
  const TProviderAccountInfo info = ReadProviderAccountInfo(
      R"({"user_info":{"auth":1,"status":"Active","exp_date":"1798761600","max_connections":"2",)"
      R"("allowed_output_formats":["m3u8","ts"]},"server_info":{"timezone":"Europe/Berlin"}})");
  EXPECT_EQ(info.status, "Active");
  EXPECT_EQ(info.expires, 1798761600);
  EXPECT_EQ(info.max_connections, 2);
  EXPECT_EQ(info.formats, (std::vector<std::string>{"m3u8", "ts"}));
  EXPECT_EQ(info.time_zone, "Europe/Berlin");
  // Numbers as numbers, empty strings or null; no server_info at all.
  const TProviderAccountInfo loose = ReadProviderAccountInfo(
      R"({"user_info":{"auth":"1","status":"Active","exp_date":null,"max_connections":1}})");
  EXPECT_EQ(loose.expires, 0);
  EXPECT_EQ(loose.max_connections, 1);
  EXPECT_EQ(loose.time_zone, "");

  const struct {
    const char* json;
    const char* failure;
    bool refused;
  } failures[] = {
      {R"({"user_info":{"auth":0}})", "The provider refused the user name or password", true},
      {R"({"user_info":{"auth":1,"status":"Expired","exp_date":"1767225600"}})",
       "The account is Expired (2026-01-01)", true},
      {R"({"user_info":{"auth":1,"status":"Banned","exp_date":""}})", "The account is Banned",
       true},
      {"<html><body>blocked</body></html>", "The provider's answer is not an account's state",
       false},
      {"[]", "The provider's answer is not an account's state", false},
      {R"({"error":"x"})", "The provider's answer is not an account's state", false},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.json);
    try {
      ReadProviderAccountInfo(f.json);
      ADD_FAILURE() << "read";
    } catch (const EProviderRefused& refused) {
      EXPECT_TRUE(f.refused);
      EXPECT_STREQ(refused.what(), f.failure);
    } catch (const std::runtime_error& failure) {
      EXPECT_FALSE(f.refused);
      EXPECT_STREQ(failure.what(), f.failure);
    }
  }
}

class TRecordingSink : public TPlaylistSink {
 public:
  void AddCategory(std::string_view name) override { categories.emplace_back(name); }
  void AddChannel(size_t category, std::string_view name, std::string url, const TRequestOptions&,
                  const TChannelTags& tags) override {
    lines.push_back(categories[category] + "|" + std::string(name) + "|" + url + "|" + tags.tvg_id +
                    "|" + tags.tvg_logo + "|" + tags.catchup + "|" + tags.catchup_days);
  }
  std::vector<std::string> categories;
  std::vector<std::string> lines;
};

TEST(ProviderAccountTest, LiveStreams) {
  const TProviderAccount account{"http://p.test", "u", "p w"};
  const std::string categories =
      R"([{"category_id":"2","category_name":"新闻"},{"category_id":1,"category_name":"Sport"},)"
      R"({"category_id":"3","category_name":"Empty"}])";
  const std::string streams =
      R"([{"stream_id":11,"name":"Sport 1","category_id":"1","epg_channel_id":"sport1.de",)"
      R"("stream_icon":"http://i/1.png","tv_archive":"1","tv_archive_duration":"3"},)"
      R"({"stream_id":"12","name":"CCTV-1","category_id":2,"epg_channel_id":null,)"
      R"("stream_icon":"","tv_archive":0,"tv_archive_duration":""},)"
      R"({"stream_id":"13","name":"Lost","category_id":"99"},)"
      R"({"stream_id":"x14","name":"Bad id","category_id":"2"},)"
      R"({"stream_id":15,"name":"No category"}, "junk"])";
  TProviderAccountInfo info;
  info.formats = {"m3u8", "ts"};
  TRecordingSink sink;
  ReadProviderLiveStreams(categories, streams, account, info, sink);
  EXPECT_EQ(sink.categories, (std::vector<std::string>{"新闻", "Sport", "未分类"}));
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "新闻|CCTV-1|http://p.test/live/u/p%20w/12.m3u8||||",
                            "Sport|Sport 1|http://p.test/live/u/p%20w/11.m3u8|sport1.de|"
                            "http://i/1.png|xc|3",
                            "未分类|Lost|http://p.test/live/u/p%20w/13.m3u8||||",
                            "未分类|No category|http://p.test/live/u/p%20w/15.m3u8||||",
                        }));
  // Without m3u8 among the allowed formats, MPEG-TS.
  TRecordingSink ts;
  ReadProviderLiveStreams("[]", R"([{"stream_id":1,"name":"A"}])", account, {}, ts);
  EXPECT_EQ(ts.lines, std::vector<std::string>{"未分类|A|http://p.test/live/u/p%20w/1.ts||||"});
  EXPECT_THROW(ReadProviderLiveStreams("<html>", "[]", account, info, ts), std::runtime_error);
  EXPECT_THROW(ReadProviderLiveStreams("[]", "{}", account, info, ts), std::runtime_error);
}

}  // namespace
}  // namespace qelvu
