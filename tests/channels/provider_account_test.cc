/*
 * Tests the provider account helpers: building an account from a pasted address or from form
 * fields, and deriving its key, display name, API address and guide address. It also tests
 * decoding the panel's JSON account state into TProviderAccountInfo, or into one of two exception
 * types that tell a refusal from an unusable answer. Finally, it checks how categories and
 * live-streams JSON become sink calls. TRecordingSink flattens each channel into a line of
 * category, name, URL and selected tags. It keeps the catch-up correction and the user agent in
 * separate lists so they can be checked on their own.
 */
#include "channels/provider_account.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelvu {
namespace {

TEST(ProviderAccountTest, PastedAddresses) {
  // The password holds @, which every address carries as %40. A pasted address must decode back to
  // p@ss.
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
  // Parameter order, a slash after get.php, surrounding blanks, scheme case and a fragment make no
  // difference, and + in the query reads as a space. A missing or empty credential, a path other
  // than get.php or player_api.php, a scheme other than http or https, an empty host or no scheme
  // at all gives nullopt.
  for (const auto& c : cases) {
    EXPECT_EQ(ProviderAccountFromAddress(c.address), c.expected) << c.address;
  }
  // The key leaves the password out. The name shows the user and the host with its port, never the
  // path.
  EXPECT_EQ(ProviderAccountKey(account), "http://panel.test:8080/player_api.php?username=user");
  EXPECT_EQ(ProviderAccountName(account), "user@panel.test:8080");
  EXPECT_EQ(ProviderAccountName({"https://p.test/sub", "a b", "c"}), "a b@p.test");
  // Addresses rebuilt from the account encode the password again, @ as %40.
  EXPECT_EQ(ProviderApiAddress(account, "get_live_streams"),
            "http://panel.test:8080/player_api.php?username=user&password=p%40ss&action="
            "get_live_streams");
  EXPECT_EQ(ProviderGuideAddress(account),
            "http://panel.test:8080/xmltv.php?username=user&password=p%40ss");
}

TEST(ProviderAccountTest, TypedIntoTheForm) {
  const struct {
    const char* server;
    const char* user;
    const char* password;
    const char* agent;
    std::optional<TProviderAccount> expected;
  } cases[] = {
      {" panel.test:8080 ", "me", "pw", "", TProviderAccount{"http://panel.test:8080", "me", "pw"}},
      {"https://panel.test/", "me", "pw", kProviderUserAgent,
       TProviderAccount{"https://panel.test", "me", "pw"}},
      {"HTTP://panel.test/sub/get.php?username=x&password=y", "me", "pw", " Kodi/20 ",
       TProviderAccount{"http://panel.test/sub", "me", "pw", "Kodi/20"}},
      {"http://panel.test/player_api.php", "me", "pw", "",
       TProviderAccount{"http://panel.test", "me", "pw"}},
      {"ftp://panel.test", "me", "pw", "", std::nullopt},
      {"", "me", "pw", "", std::nullopt},
      {"http://", "me", "pw", "", std::nullopt},
      {"panel.test", "", "pw", "", std::nullopt},
      {"panel.test", "me", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProviderAccountFromFields(c.server, c.user, c.password, c.agent), c.expected)
        << c.server;
  }
}

TEST(ProviderAccountTest, TheAccountsState) {
  const TProviderAccountInfo info = ReadProviderAccountInfo(
      R"({"user_info":{"auth":1,"status":"Active","exp_date":"1798761600","max_connections":"2",)"
      R"("allowed_output_formats":["m3u8","ts"]},"server_info":{"timezone":"Europe/Berlin"}})");
  // Numbers that arrive as strings, such as exp_date and max_connections, are read as numbers.
  EXPECT_EQ(info.status, "Active");
  EXPECT_EQ(info.expires, 1798761600);
  EXPECT_EQ(info.max_connections, 2);
  EXPECT_EQ(info.formats, (std::vector<std::string>{"m3u8", "ts"}));
  EXPECT_EQ(info.time_zone, "Europe/Berlin");
  // A panel's zone is its offset from UTC at the time it gives (catch-up names its local time).
  const struct {
    const char* zone;
    const char* now;
    int offset;
  } zones[] = {
      {"Europe/Berlin", "1798761600", 3600},  // 2027-01-01
      {"Europe/Berlin", "1783000000", 7200},  // 2026-07-02, summer time
      {"Asia/Kolkata", "1798761600", 19800},
      {"America/St_Johns", "1798761600", -12600},
      {"UTC", "1798761600", 0},
      {"Nowhere/Atlantis", "1798761600", 0},
  };
  for (const auto& z : zones) {
    EXPECT_EQ(ReadProviderAccountInfo(std::string(R"({"user_info":{"auth":1},"server_info":{)") +
                                      R"("timezone":")" + z.zone + R"(","timestamp_now":")" +
                                      z.now + R"("}})")
                  .utc_offset,
              z.offset)
        << z.zone;
  }
  // Numbers as numbers, empty strings or null; no server_info at all.
  const TProviderAccountInfo loose = ReadProviderAccountInfo(
      R"({"user_info":{"auth":"1","status":"Active","exp_date":null,"max_connections":1}})");
  // A null exp_date reads as 0, a plain numeric max_connections is accepted, and without
  // server_info the zone stays empty.
  EXPECT_EQ(loose.expires, 0);
  EXPECT_EQ(loose.max_connections, 1);
  EXPECT_EQ(loose.time_zone, "");

  // Each failure says enough for the window to word it: refused, or not active with its state
  // and day, or no answer of the interface's (an HTML page told apart).
  enum TKind { kCredentials, kNotActive, kHtml, kGarbage };
  // An auth of 0 is a credentials refusal. A status other than Active is a refusal that carries
  // the status and the expiry, and its message adds the day only when exp_date is set. Any answer
  // that is not an account-state object throws EProviderAnswer, with Html() set for the page led
  // by blanks and <html>.
  const struct {
    const char* json;
    const char* failure;
    TKind kind;
    const char* status;
    int64_t expires;
  } failures[] = {
      {R"({"user_info":{"auth":0}})", "The provider refused the user name or password",
       kCredentials, "", 0},
      {R"({"user_info":{"auth":1,"status":"Expired","exp_date":"1767225600"}})",
       "The account is Expired (2026-01-01)", kNotActive, "Expired", 1767225600},
      {R"({"user_info":{"auth":1,"status":"Banned","exp_date":""}})", "The account is Banned",
       kNotActive, "Banned", 0},
      {" \n<html><body>blocked</body></html>", "The provider's answer is not an account's state",
       kHtml, "", 0},
      {"[]", "The provider's answer is not an account's state", kGarbage, "", 0},
      {R"({"error":"x"})", "The provider's answer is not an account's state", kGarbage, "", 0},
      {"", "The provider's answer is not an account's state", kGarbage, "", 0},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.json);
    // Every case must throw; which catch clause runs shows the exception type.
    try {
      ReadProviderAccountInfo(f.json);
      ADD_FAILURE() << "read";
    } catch (const EProviderRefused& refused) {
      EXPECT_EQ(
          refused.Reason() == EProviderRefused::TReason::Credentials ? kCredentials : kNotActive,
          f.kind);
      EXPECT_EQ(refused.Status(), f.status);
      EXPECT_EQ(refused.Expires(), f.expires);
      EXPECT_STREQ(refused.what(), f.failure);
    } catch (const EProviderAnswer& answer) {
      EXPECT_EQ(answer.Html() ? kHtml : kGarbage, f.kind);
      EXPECT_STREQ(answer.what(), f.failure);
    }
  }
}

// Unlike TMeasuringSink, this sink keeps every channel along with the tags the live-streams reader
// fills.
class TRecordingSink : public TPlaylistSink {
 public:
  void AddCategory(std::string_view name) override { categories.emplace_back(name); }
  void AddChannel(size_t category, std::string_view name, std::string url,
                  const TRequestOptions& options, const TChannelTags& tags) override {
    lines.push_back(categories[category] + "|" + std::string(name) + "|" + url + "|" + tags.tvg_id +
                    "|" + tags.tvg_logo + "|" + tags.catchup + "|" + tags.catchup_days);
    corrections.push_back(tags.catchup_correction);
    agents.push_back(options.user_agent);
  }
  std::vector<std::string> categories;
  std::vector<std::string> lines;
  std::vector<std::string> corrections;
  std::vector<std::string> agents;
};

TEST(ProviderAccountTest, LiveStreams) {
  const TProviderAccount account{"http://p.test", "u", "p w"};
  // Category ids come both as strings and as numbers, and streams refer to them in either form.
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
  // Categories keep the panel's order, and Empty, which has no streams, is left out. 未分类 comes
  // last, for streams whose category is unknown or missing. The stream with the non-numeric id x14
  // and the trailing non-object item give no channel.
  EXPECT_EQ(sink.categories, (std::vector<std::string>{"新闻", "Sport", "未分类"}));
  // Channels are grouped by category, not by stream order. An address is
  // base/live/user/password/id.ext, with the password's space as %20. tv_archive 1 sets catchup to
  // xc, with tv_archive_duration as its days.
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "新闻|CCTV-1|http://p.test/live/u/p%20w/12.m3u8||||",
                            "Sport|Sport 1|http://p.test/live/u/p%20w/11.m3u8|sport1.de|"
                            "http://i/1.png|xc|3",
                            "未分类|Lost|http://p.test/live/u/p%20w/13.m3u8||||",
                            "未分类|No category|http://p.test/live/u/p%20w/15.m3u8||||",
                        }));
  // Every stream carries the account's User-Agent; catch-up names the panel's local time.
  EXPECT_EQ(sink.agents, std::vector<std::string>(4, kProviderUserAgent));
  // With a utc_offset of 0, no correction is given.
  EXPECT_EQ(sink.corrections, std::vector<std::string>(4, ""));
  // Without m3u8 among the allowed formats, MPEG-TS.
  TRecordingSink ts;
  TProviderAccount own_agent = account;
  own_agent.user_agent = "Kodi/20";
  // 19800 seconds is 5.5 hours, which becomes the catch-up correction. The empty formats list
  // leaves out m3u8, so the extension is .ts, and the account's own agent replaces
  // kProviderUserAgent.
  TProviderAccountInfo india;
  india.utc_offset = 19800;
  ReadProviderLiveStreams("[]", R"([{"stream_id":1,"name":"A","tv_archive":1}])", own_agent, india,
                          ts);
  EXPECT_EQ(ts.lines, std::vector<std::string>{"未分类|A|http://p.test/live/u/p%20w/1.ts|||xc|1"});
  EXPECT_EQ(ts.corrections, std::vector<std::string>{"5.5"});
  EXPECT_EQ(ts.agents, std::vector<std::string>{"Kodi/20"});
  // No control byte reaches a list; an id too long for a number is no channel.
  TRecordingSink odd;
  ReadProviderLiveStreams("[]",
                          R"([{"stream_id":2,"name":"A\tB","epg_channel_id":"x\u0001y\nz"},)"
                          R"({"stream_id":"1234567890123456789","name":"Long"}])",
                          account, info, odd);
  EXPECT_EQ(odd.lines,
            std::vector<std::string>{"未分类|A B|http://p.test/live/u/p%20w/2.m3u8|xy z|||"});
  // Categories text that is not JSON, and a streams answer that is an object instead of an array,
  // both throw EProviderAnswer.
  EXPECT_THROW(ReadProviderLiveStreams("<html>", "[]", account, info, ts), EProviderAnswer);
  EXPECT_THROW(ReadProviderLiveStreams("[]", "{}", account, info, ts), EProviderAnswer);
}

}  // namespace
}  // namespace qelvu
