// The guide channel of each channel of a list, by the rules or as the user chose it, and the
// choices kept in the settings file.
#include "guide/channel_guide.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSettings>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "channels/gbk.h"
#include "channels/playlist.h"
#include "guide/guide_choices.h"
#include "guide/guide_input.h"
#include "guide/guide_time.h"
#include "guide_test_util.h"
#include "support/fifo_watchdog.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

const int64_t kNoon = UtcSeconds(2026, 8, 17, 12, 0, 0);

TListChannel Channel(const std::string& name, const std::string& tvg_id) {
  TChannelOptions options{"/tv.m3u", {}};
  options.tags.tvg_id = tvg_id;
  return {Utf8ToGbk(name), "http://s/" + name, EncodeChannelOptions(options)};
}

// Three guide channels with a programme each at noon; no rule finds "x9" for any channel.
std::string Guide() {
  std::string xml = "<tv>";
  for (const char* id : {"CCTV1", "hunan", "x9"}) {
    xml +=
        std::string("<channel id=\"") + id + "\"><display-name>" + id + "</display-name></channel>";
  }
  for (const char* id : {"CCTV1", "hunan", "x9"}) {
    xml += std::string("<programme channel=\"") + id +
           "\" start=\"20260817113000 +0000\" stop=\"20260817123000 +0000\"><title>" + id +
           " 节目</title></programme>";
  }
  return xml + "</tv>";
}

TEST(ChannelGuideTest, AChannelChosenByHandWinsOverTheRules) {
  test::TTempFolder folder;
  const std::string guide_file = (folder / "tv.xml").string();
  std::ofstream(guide_file) << Guide();
  const TChannelList list = {{"tv",
                              {Channel("CCTV-1", "CCTV1"), Channel("湖南卫视", "hunan"),
                               Channel("神秘频道", ""), Channel("CCTV-1 备用", "CCTV1")}}};
  // "神秘频道" matches nothing; the user gives it x9, takes CCTV1's backup line off any guide
  // and moves 湖南卫视 to CCTV1's.
  const std::map<std::string, std::string> chosen = {
      {"神秘频道", "x9"}, {"CCTV-1 备用", ""}, {"湖南卫视", "CCTV1"}};

  TGuideStore store(":memory:");
  TGuideFetcher fetcher;
  TGuideUpdate update;
  update.urls = {guide_file};
  update.list = list;
  update.now = kNoon;
  update.download_folder = (folder / "downloads").string();
  update.chosen = chosen;
  ASSERT_EQ(UpdateGuides(store, fetcher, update).imported, 1);
  // Kept because it was chosen, though no rule finds it.
  EXPECT_EQ(store.ProgrammeChannels(), (std::vector<std::string>{"CCTV1", "hunan", "x9"}));

  const struct {
    size_t channel;
    const char* by_rules;
    const char* chosen;
    const char* now;
  } cases[] = {
      {0, "CCTV1", "CCTV1", "CCTV1 节目"},
      {1, "hunan", "CCTV1", "CCTV1 节目"},
      {2, "", "x9", "x9 节目"},
      {3, "CCTV1", "", ""},
  };
  const TChannelGuide rules(store, list);
  const TChannelGuide by_hand(store, list, chosen);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(rules.GuideId(0, c.channel), c.by_rules);
    EXPECT_EQ(by_hand.GuideId(0, c.channel), c.chosen);
    const TNowNext on = by_hand.NowNext(0, c.channel, kNoon);
    EXPECT_EQ(on.now ? on.now->title : "", c.now);
  }
  EXPECT_EQ(rules.MatchedCount(), 3);
  EXPECT_EQ(by_hand.MatchedCount(), 3);
}

// A guide's download moves the update's progress as its import does: a large guide on a slow
// server does not leave the figure standing until its last byte.
TEST(ChannelGuideTest, ProgressMovesWhileAGuideDownloads) {
  test::TTempFolder folder;
  test::TLoopbackServer server;
  // Large enough to come in several reads of the client's.
  const std::string body = "<!--" + std::string(512 * 1024, ' ') + "-->" + Guide();
  test::TServerScript script = test::TServerScript().ReadRequest().Send(
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n");
  const size_t piece = body.size() / 8 + 1;
  for (size_t at = 0; at < body.size(); at += piece) script.Send(body.substr(at, piece)).Delay(50);
  server.AddConnection(script.Close());
  TGuideStore store(":memory:");
  TGuideFetcher fetcher;
  TGuideUpdate update;
  update.urls = {server.Url("/tv.xml")};
  update.web_named = {update.urls.front()};
  update.list = {{"tv", {Channel("CCTV-1", "CCTV1")}}};
  update.now = kNoon;
  update.download_folder = (folder / "guides").string();
  std::vector<double> shares;
  const TGuideUpdateResult result =
      UpdateGuides(store, fetcher, update, [&](double share) { shares.push_back(share); });
  ASSERT_TRUE(result.failures.empty()) << result.failures.front();
  EXPECT_EQ(result.imported, 1);
  const auto downloading = std::count_if(shares.begin(), shares.end(),
                                         [](double share) { return share > 0 && share < 0.5; });
  EXPECT_GE(downloading, 4);
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  ASSERT_FALSE(shares.empty());
  EXPECT_EQ(shares.back(), 1.0);
}

// A provider account's guide is kept under its address without the password and fetched with
// it and the account's User-Agent; a panel that then answers an empty guide, or fails, keeps
// the programmes it gave before, and no failure's text holds the password.
TEST(ChannelGuideTest, AnAccountsGuideKeepsItsPasswordOutAndItsProgrammesIn) {
  test::TTempFolder folder;
  test::TLoopbackServer server;
  const auto answer = [](const std::string& status, const std::string& body) {
    return test::TServerScript()
        .ReadRequest()
        .Send("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body)
        .Close();
  };
  server.AddConnection(answer("200 OK", Guide()));
  server.AddConnection(answer("200 OK", "<tv></tv>"));
  server.AddConnection(answer("500 Oops", "?"));
  const TProviderAccount account{server.Url(""), "me", "pa ss", "Panel/1.0"};
  TGuideStore store(":memory:");
  TGuideFetcher fetcher;
  TGuideUpdate update;
  update.urls = {ProviderGuideKey(account)};
  update.web_named = {update.urls.front()};
  update.accounts = {{ProviderGuideKey(account), account}};
  update.list = {{"tv", {Channel("CCTV-1", "CCTV1")}}};
  update.now = kNoon;
  update.download_folder = (folder / "guides").string();
  update.force = true;
  ASSERT_EQ(UpdateGuides(store, fetcher, update).imported, 1);
  EXPECT_EQ(store.State(update.urls.front())->url, update.urls.front());
  const std::vector<std::string> asked = server.Requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("GET /xmltv.php?username=me&password=pa%20ss "), std::string::npos);
  EXPECT_NE(asked[0].find("User-Agent: Panel/1.0\r\n"), std::string::npos);

  for (const char* why : {"The guide holds no channel", "500"}) {
    SCOPED_TRACE(why);
    const TGuideUpdateResult result = UpdateGuides(store, fetcher, update);
    EXPECT_EQ(result.imported, 0);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_NE(result.failures[0].find(why), std::string::npos) << result.failures[0];
    EXPECT_EQ(result.failures[0].find("pa ss"), std::string::npos);
    EXPECT_EQ(result.failures[0].find("pa%20ss"), std::string::npos);
    EXPECT_EQ(store.ProgrammeChannels(), (std::vector<std::string>{"CCTV1"}));
  }
}

// A local guide that is no regular file fails at once with the reason, and the guides after it
// are read all the same. A FIFO is never opened: no writer is waited for, nothing comes from it.
TEST(ChannelGuideTest, OnlyARegularFileIsReadAsALocalGuide) {
  test::TTempFolder folder;
  const fs::path fifo = folder / "guide.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Were the FIFO opened, it would read as a whole guide.
  const test::TFifoWatchdog watchdog(fifo, Guide());
  const std::string guide_file = (folder / "tv.xml").string();
  std::ofstream(guide_file) << Guide();
  const struct {
    std::string url;
    std::string path;
  } refused[] = {
      {fifo.string(), fifo.string()},
      {FileUrl(fifo.string()), fifo.string()},
      {"/dev/zero", "/dev/zero"},
      {folder.path().string(), folder.path().string()},
  };

  TGuideStore store(":memory:");
  TGuideFetcher fetcher;
  TGuideUpdate update;
  for (const auto& c : refused) update.urls.push_back(c.url);
  update.urls.push_back(guide_file);
  update.list = {{"tv", {Channel("CCTV-1", "CCTV1")}}};
  update.now = kNoon;
  update.download_folder = (folder / "downloads").string();
  const auto start = std::chrono::steady_clock::now();
  const TGuideUpdateResult result = UpdateGuides(store, fetcher, update);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(result.imported, 1);
  ASSERT_EQ(result.failures.size(), std::size(refused));
  for (size_t i = 0; i < std::size(refused); ++i) {
    SCOPED_TRACE(refused[i].url);
    const std::string reason = "Cannot read \"" + refused[i].path + "\": not a regular file";
    EXPECT_EQ(result.failures[i], refused[i].url + ": " + reason);
    // As a file put in a checked one's place meets it.
    try {
      TFileInput input(refused[i].path);
      ADD_FAILURE() << "opened";
    } catch (const EGuideFailed& failure) {
      EXPECT_EQ(failure.what(), reason);
    }
  }
  EXPECT_EQ(store.ProgrammeChannels(), (std::vector<std::string>{"CCTV1"}));
}

// The window matches its list with the guide channels it may show, never holding the hundred
// thousand a guide may list; what it finds is what matching with all of them finds.
TEST(ChannelGuideTest, ReadsOnlyTheGuideChannelsTheListMayShow) {
  test::TTempFolder folder;
  const std::string path = (folder / "guide.sqlite").string();
  constexpr int kChannels = 30000;
  {
    // The list's channels come after thousands of others, one of them twice by id with a name
    // in each place, and a name two guide channels share: the first of them has it.
    std::string xml = "<tv>";
    const std::string icon = "http://logo/" + std::string(1000, 'i');
    for (int i = 0; i < kChannels; ++i) {
      const std::string id = "g" + std::to_string(i);
      std::string name = "Channel " + std::to_string(i);
      if (i == 20000) name = "Shared";
      xml += "<channel id=\"" + id + "\"><display-name>" + name + "</display-name><icon src=\"" +
             icon + "\"/></channel>";
    }
    xml +=
        "<channel id=\"g7\"><display-name>Seven</display-name></channel>"
        "<channel id=\"x\"><display-name>Shared</display-name></channel></tv>";
    TGuideStore store(path);
    TMemoryInput input(xml);
    ASSERT_EQ(store.Import("g", input, {}).channels, kChannels + 1);
  }
  const TChannelList list = {
      {"tv",
       {Channel("Channel 7", ""), Channel("Seven", ""), Channel("Shared", ""),
        Channel("x", "g29999"), Channel("Other", "")}}};
  std::string expected;
  {
    TGuideStore store(path);
    const TGuideMatcher all(store.Channels());
    for (const TMatchKey& key : MatchKeysOf(list)) expected += all.Match(key) + ";";
  }
  ASSERT_EQ(expected, "g7;g7;g20000;g29999;;");

  std::unique_ptr<TGuideStore> store;
  const test::TBoundedRun run = test::RunBounded(
      [&] {
        store = std::make_unique<TGuideStore>(path);
        // The file's pages mapped first: the figure is the memory of the matching alone.
        store->Channels(TMatchCandidates({}));
      },
      [&] {
        const TChannelGuide guide(*store, list);
        std::string found;
        for (size_t i = 0; i < list[0].channels.size(); ++i) found += guide.GuideId(0, i) + ";";
        return found;
      });
  EXPECT_EQ(run.result, expected);
  // All of them take some 50 MB.
  if (test::kPlainAllocator) {
    EXPECT_LT(run.peak_megabytes, 10);
  }
}

TEST(ChannelGuideTest, ChoicesInTheSettingsFile) {
  test::TTempFolder folder;
  const std::string file = (folder / "qelvu/qelvu.conf").string();
  EXPECT_EQ(TGuideChoices::Load(file), TGuideChoices());

  TGuideChoices choices;
  choices.Choose("CCTV-1/综合 [HD]", "CCTV1");  // any character, '/' included
  choices.Choose("购物", "");                   // none
  choices.Choose("湖南卫视", "hunan");
  choices.Choose("湖南卫视", std::nullopt);  // back to the rules
  EXPECT_EQ(choices.Chosen("购物"), "");
  EXPECT_EQ(choices.Chosen("湖南卫视"), std::nullopt);
  fs::create_directories(folder / "qelvu");
  std::ofstream(file) << "[sources]\n1\\kind=directory\nsize=1\n";
  choices.Save(file);
  EXPECT_EQ(TGuideChoices::Load(file), choices);
  EXPECT_EQ(TGuideChoices::Load(file).Map(),
            (std::map<std::string, std::string>{{"CCTV-1/综合 [HD]", "CCTV1"}, {"购物", ""}}));
  // The file's other settings stay; with no choice left the list goes.
  TGuideChoices().Save(file);
  const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  EXPECT_EQ(settings.value("sources/size").toInt(), 1);
  EXPECT_FALSE(settings.childGroups().contains("guide_channels"));
  // An entry without a channel is skipped.
  std::ofstream(file) << "[guide_channels]\n1\\channel=\n1\\id=x\n2\\channel=a\n2\\id=b\nsize=2\n";
  EXPECT_EQ(TGuideChoices::Load(file).Map(), (std::map<std::string, std::string>{{"a", "b"}}));
}

}  // namespace
}  // namespace qelvu
