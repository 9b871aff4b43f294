// Where the list comes from, through the logic's fake view: playlists added from the menu, the
// command line or a later start, the sources dialog, "立即刷新" and F5, what is read at the
// first tick; and what the window says of that work: the status texts of adds and refreshes, the
// tree showing what a new playlist brought, the sources dialog's notes, and the start page of a
// window with nothing to play.
#include "app/sources_controller.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/list_status.h"
#include "app/list_view.h"
#include "app/main_controller.h"
#include "app/start_page.h"
#include "channels/channel_list.h"
#include "channels/channel_sources.h"
#include "common/scope_guard.h"
#include "http/net_exceptions.h"
#include "http/socket_errors.h"
#include "window_logic_test.h"

namespace qelvu {
namespace {

using test::G;
using test::kAddresses;
namespace fs = std::filesystem;
using test::FakeMainView;
using test::RecordingServices;
using Lines = std::vector<std::string>;

const TChannelSource kDirectory = TChannelSource::Directory();
const TChannelSource kFree = TChannelSource::Playlist("http://lists.test/tv/free-tv-playlist.m3u8");

// The sources the settings file holds now.
std::vector<TChannelSource> Saved() { return TSources::Load(GetSettingsFileName()).Items(); }

TSourceOutcome Read(const TChannelSource& source, size_t channels, size_t categories,
                    const std::string& first_category) {
  return {source, "", channels, categories, first_category, {}};
}

TSourceOutcome Failed(const TChannelSource& source, const std::string& failure,
                      std::exception_ptr cause = nullptr) {
  TSourceOutcome outcome;
  outcome.source = source;
  outcome.failure = failure;
  outcome.cause = std::move(cause);
  return outcome;
}

// The page behind a data: address, decoded.
std::string PageOf(const std::string& navigation) {
  const std::string prefix = "wb1 data:text/html;charset=utf-8,";
  if (navigation.compare(0, prefix.size(), prefix) != 0) return "(no start page) " + navigation;
  std::string page;
  for (size_t i = prefix.size(); i < navigation.size(); ++i) {
    if (navigation[i] == '%' && i + 2 < navigation.size()) {
      page += static_cast<char>(std::stoi(navigation.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      page += navigation[i];
    }
  }
  return page;
}

class SourcesControllerTest : public test::WindowLogicTest {};

TEST_F(SourcesControllerTest, AddingPlaylistsFromTheMenu) {
  main_.FormCreate();
  const fs::path work = home_ / "work";
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  fs::current_path(work);
  const TScopeGuard back([&before] { fs::current_path(before); });
  const TChannelSource file = TChannelSource::Playlist((work / "tv.m3u").string());
  const TChannelSource web = TChannelSource::Playlist("http://lists.test/tv.m3u8");

  main_.mnuAddPlaylistFileClick();  // cancelled
  view_.dialog_answer = "tv.m3u";   // relative to the working folder
  main_.mnuAddPlaylistFileClick();
  view_.dialog_answer = "  lists.test/tv.m3u8 ";  // typed without its scheme
  main_.mnuAddPlaylistUrlClick();
  view_.dialog_answer = "./tv.m3u";  // the same file again: read, not added
  main_.mnuAddPlaylistFileClick();

  EXPECT_EQ(view_.dialogs, (Lines{"file", "file", "url", "file"}));
  EXPECT_EQ(Saved(), (std::vector{kDirectory, file, web}));
  EXPECT_EQ(services_.requests,
            (std::vector<TRefreshRequest>{{{kDirectory, file}, {file}, true},
                                          {{kDirectory, file, web}, {web}, true},
                                          {{kDirectory, file, web}, {file}, true}}));

  view_.dialog_answer = "ftp://lists.test/tv.m3u";
  EXPECT_THROW(main_.mnuAddPlaylistUrlClick(), std::runtime_error);
  EXPECT_EQ(Saved().size(), 3u);
}

TEST_F(SourcesControllerTest, SourcesDialogReordersAndRemoves) {
  const TChannelSource a = TChannelSource::Playlist("http://a.test/a.m3u");
  const TChannelSource b = TChannelSource::Playlist("/lists/b.m3u");
  TSources configured;
  configured.Add(a);
  configured.Add(b);
  configured.Save(GetSettingsFileName());
  main_.FormCreate();

  main_.mnuSourcesClick();  // cancelled
  view_.edit_sources = [](TSources&) {};
  main_.mnuSourcesClick();  // accepted unchanged
  EXPECT_TRUE(services_.requests.empty());

  view_.edit_sources = [](TSources& sources) {
    sources.Move(2, 0);
    sources.Remove(1);  // the directory site
  };
  main_.mnuSourcesClick();
  EXPECT_EQ(view_.dialogs, (Lines{"sources http://tv.test/", "sources http://tv.test/",
                                  "sources http://tv.test/"}));
  EXPECT_EQ(Saved(), (std::vector{b, a}));
  // Nothing to read: the list is joined again in the new order, without the directory's.
  EXPECT_EQ(services_.requests, (std::vector<TRefreshRequest>{{{b, a}, {}, true}}));
}

TEST_F(SourcesControllerTest, RefreshNowReadsEverySourceUnlessOneRuns) {
  main_.FormCreate();
  services_.refresh_running = true;
  main_.mnuRefreshNowClick();
  EXPECT_TRUE(services_.requests.empty());
  services_.refresh_running = false;
  main_.mnuRefreshNowClick();
  main_.WmGetTvList();  // the timed refresh may wait for a running one
  EXPECT_EQ(services_.requests, (std::vector<TRefreshRequest>{{{kDirectory}, {kDirectory}, false},
                                                              {{kDirectory}, {kDirectory}, true}}));
  // F5 is the same request, and the same nothing while one runs.
  services_.requests.clear();
  services_.refresh_running = true;
  main_.RefreshShortcut();
  EXPECT_TRUE(services_.requests.empty());
  services_.refresh_running = false;
  main_.RefreshShortcut();
  EXPECT_EQ(services_.requests,
            (std::vector<TRefreshRequest>{{{kDirectory}, {kDirectory}, false}}));
}

TEST_F(SourcesControllerTest, StartupReadsPlaylistsOnTheWorker) {
  const TChannelSource listed = TChannelSource::Playlist("/lists/listed.m3u");
  TSources configured;
  configured.Add(listed);
  configured.Save(GetSettingsFileName());
  const TChannelSource given = TChannelSource::Playlist("http://lists.test/given.m3u");
  const struct {
    const char* name;
    bool cached;
    std::vector<TChannelSource> read;
  } cases[] = {
      // A first start scrapes the directory here and reads every playlist on the worker.
      {"first start", false, {given, listed}},
      // From the cache, only what the command line named is read at once.
      {"start from the cache", true, {given}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fs::path(GetCacheFileName()).parent_path());
    if (c.cached) WriteCache("A|x|1|\r\n");
    RecordingServices services;
    FakeMainView view;
    TMain main(view, services, kAddresses);
    main.FormCreate();
    main.AddStartupPlaylists({"http://lists.test/given.m3u", "http://lists.test/given.m3u"});
    main.tmr1Timer();
    EXPECT_EQ(services.scrapes, c.cached ? 0 : 1);
    EXPECT_EQ(services.requests,
              (std::vector<TRefreshRequest>{{{kDirectory, listed, given}, c.read, true}}));
    EXPECT_EQ(Saved(), (std::vector{kDirectory, listed, given}));
  }
}

TEST_F(SourcesControllerTest, HandedPlaylistsAreReadAtOnceOrWithTheFirstTick) {
  const TChannelSource early = TChannelSource::Playlist("http://lists.test/early.m3u");
  const TChannelSource late = TChannelSource::Playlist("/lists/late.m3u");
  WriteCache("A|x|1|\r\n");
  main_.FormCreate();
  main_.AddHandedPlaylists({"http://lists.test/early.m3u"});
  EXPECT_TRUE(services_.requests.empty());  // the first tick reads it with the startup reads
  main_.tmr1Timer();
  main_.AddHandedPlaylists({"/lists/late.m3u", "/lists/late.m3u"});
  main_.AddHandedPlaylists({"/lists/late.m3u"});  // given again: read again, not added
  main_.AddHandedPlaylists({});
  EXPECT_EQ(services_.requests,
            (std::vector<TRefreshRequest>{{{kDirectory, early}, {early}, true},
                                          {{kDirectory, early, late}, {late}, true},
                                          {{kDirectory, early, late}, {late}, true}}));
  EXPECT_EQ(Saved(), (std::vector{kDirectory, early, late}));
}

TEST_F(SourcesControllerTest, WithoutTheDirectoryAFirstStartScrapesNothing) {
  TSources none;
  none.Remove(0);
  none.Save(GetSettingsFileName());
  main_.FormCreate();
  main_.tmr1Timer();
  EXPECT_EQ(services_.scrapes, 0);
  EXPECT_TRUE(services_.requests.empty());
  EXPECT_FALSE(view_.status_panel_visible);
  EXPECT_EQ(view_.tree_hint, kEmptyTreeHint);
}

// Each step is what the user (or the timer) does, what the refresh then reports, and what the
// status pane says before and after.
TEST_F(SourcesControllerTest, TheStatusPaneSaysWhatIsReadAndWhatCameOfIt) {
  TSources configured;
  configured.Add(kFree);
  configured.Save(GetSettingsFileName());
  WriteCache(G("央视|CCTV-1|c1|\r\n"));
  main_.FormCreate();
  main_.tmr1Timer();
  const std::string version = view_.status_pane;
  struct Step {
    const char* name;
    std::function<void()> ask;
    std::vector<TSourceOutcome> outcomes;
    std::string reading;  // the status while the work runs
    std::string result;
  } steps[] = {
      {"a refresh from the menu",
       [&] { main_.mnuRefreshNowClick(); },
       {Read(kDirectory, 1, 1, G("央视")), Read(kFree, 2059, 97, G("新闻"))},
       "正在读取 2 个频道来源…",
       "刷新完成"},
      {"F5 with a source failing",
       [&] { main_.RefreshShortcut(); },
       {Read(kDirectory, 1, 1, G("央视")),
        Failed(kFree, kFree.location + ": ESocketError: Socket Error # 10061 Connection refused.",
               std::make_exception_ptr(ESocketError(kWsaConnRefused)))},
       "正在读取 2 个频道来源…",
       "free-tv-playlist.m3u8 读取失败：服务器拒绝连接"},
      {"a failure that is no network failure",
       [&] { main_.RefreshShortcut(); },
       {Read(kDirectory, 1, 1, G("央视")),
        Failed(kFree, kFree.location + ": no channel in it",
               std::make_exception_ptr(std::runtime_error("no channel in it")))},
       "正在读取 2 个频道来源…",
       "free-tv-playlist.m3u8 读取失败：no channel in it"},
      {"a later start handing a playlist over",
       [&] { main_.AddHandedPlaylists({"http://lists.test/more.m3u"}); },
       {Read(TChannelSource::Playlist("http://lists.test/more.m3u"), 30, 3, G("体育"))},
       "正在读取 more.m3u…",
       "已加入 30 个频道，3 个分类"},
      {"the timed refresh alone says nothing",
       [&] { main_.WmGetTvList(); },
       {Failed(kDirectory, "http://tv.test/: EReadTimeout: Read Timeout",
               std::make_exception_ptr(EReadTimeout("Read Timeout")))},
       "已加入 30 个频道，3 个分类",
       "已加入 30 个频道，3 个分类"},
  };
  EXPECT_EQ(version, " 版本3.2.0.0");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.ask();
    EXPECT_EQ(view_.status_pane, s.reading);
    main_.SourcesRead(s.outcomes);
    EXPECT_EQ(view_.status_pane, s.result);
  }

  // The sources dialog shows each source's channels in the tree and its last result.
  main_.mnuSourcesClick();
  EXPECT_EQ(view_.source_notes,
            (Lines{"1 个频道，读取失败：服务器没有及时应答", "0 个频道，读取失败：no channel in it",
                   "0 个频道，已读取"}));
}

// A configuration's note counts the channels of every list it names, and the lists of its last
// read stand under it, each with what it gave or why not.
TEST_F(SourcesControllerTest, TheDialogShowsAConfigurationsLists) {
  const TChannelSource config = TChannelSource::Playlist("http://c.test/tvbox.json");
  TSources configured;
  configured.Add(config);
  configured.Save(GetSettingsFileName());
  const auto from = [&](const std::string& list) {
    return EncodeChannelOptions({EntryKey(config.Key(), list), {}});
  };
  WriteCache("News|N1|http://s/1|" + from("http://c.test/live.txt") + "|\r\nFilm|F1|http://f/1|" +
             from("http://c.test/tv.m3u") + "|\r\n");
  main_.FormCreate();
  main_.tmr1Timer();
  TSourceOutcome read = Read(config, 1, 1, "News");
  read.entries = {{"直播", "http://c.test/live.txt", "", 1},
                  {"", "http://c.test/tv.m3u", "http://c.test/tv.m3u: EHttpError: 404", 0}};
  main_.SourcesRead({read});
  main_.mnuSourcesClick();
  EXPECT_EQ(view_.source_notes, (Lines{"0 个频道",
                                       "2 个频道，已读取\n"
                                       "    直播  http://c.test/live.txt（1 个频道）\n"
                                       "    http://c.test/tv.m3u（读取失败：EHttpError: 404）"}));
}

// A playlist added from the menu: its first category is selected and scrolled into view, where a
// new category otherwise lands out of sight at the bottom.
TEST_F(SourcesControllerTest, AnAddedPlaylistsFirstCategoryIsShown) {
  main_.FormCreate();
  main_.FillChannelTree(G("央视|CCTV-1|c1|\r\n卫视|湖南卫视|hn|\r\n"));
  view_.tree.Select(TreeNode::Channel(0, 0));
  view_.dialog_answer = kFree.location;
  main_.mnuAddPlaylistUrlClick();
  EXPECT_EQ(view_.status_pane, "正在读取 free-tv-playlist.m3u8…");
  // The refresh's apply brings the playlist's categories in after the list's.
  view_.tree.AddChannel(view_.tree.AddCategory(G("新闻")), "N1", "http://n/1");
  main_.SourcesRead({Read(kFree, 1, 1, G("新闻"))});
  EXPECT_EQ(view_.status_pane, "已加入 1 个频道，1 个分类");
  EXPECT_EQ(view_.tree.Selected(), TreeNode::Category(2));
  EXPECT_EQ(view_.tree.TopNode(), TreeNode::Category(2));
}

// What a playlist's first read found it to be is kept with it in the settings file, and the
// next read asks for that kind; a failed read records nothing.
TEST_F(SourcesControllerTest, ASourcesKindIsKeptFromItsFirstRead) {
  main_.FormCreate();
  view_.dialog_answer = kFree.location;
  main_.mnuAddPlaylistUrlClick();
  main_.SourcesRead({Failed(kFree, "down")});
  EXPECT_EQ(TSources::Load(GetSettingsFileName()).Items().back().content, "");
  TSourceOutcome read = Read(kFree, 1, 1, G("新闻"));
  read.content = "txt";
  main_.SourcesRead({read});
  EXPECT_EQ(TSources::Load(GetSettingsFileName()).Items().back().content, "txt");
  main_.mnuRefreshNowClick();
  ASSERT_FALSE(services_.requests.empty());
  EXPECT_EQ(services_.requests.back().sources.back().content, "txt");
}

// A provider account added from the menu is kept with its password in the settings file and read
// at once; the status pane and the dialog say what its panel said of it, and each refusal is
// worded as the panel meant it.
TEST_F(SourcesControllerTest, AProviderAccountSaysItsStateAndItsRefusals) {
  main_.FormCreate();
  const TProviderAccount account{"http://panel.test:8080", "me", "pw"};
  const TChannelSource source = TChannelSource::Account(account);
  view_.account_answer = account;
  main_.mnuAddAccountClick();
  EXPECT_EQ(Saved().back().ProviderAccount(), account);
  EXPECT_EQ(view_.status_pane, "正在读取 me@panel.test:8080…");
  view_.tree.AddChannel(view_.tree.AddCategory(G("新闻")), "N1", "http://n/1",
                        EncodeChannelOptions({source.Key(), {}}));
  TSourceOutcome read = Read(source, 1, 1, G("新闻"));
  TProviderAccountInfo info;
  info.expires = 1798804800;  // 2027-01-01, noon UTC: the same day in every zone around
  info.max_connections = 1;
  read.account = info;
  main_.SourcesRead({read});
  EXPECT_EQ(view_.status_pane, "已加入 1 个频道，1 个分类（有效期至 2027-01-01，最多 1 个连接）");
  main_.mnuSourcesClick();
  EXPECT_EQ(view_.source_notes.back(), "1 个频道，已读取，有效期至 2027-01-01，最多 1 个连接");

  const struct {
    std::exception_ptr cause;
    const char* text;
  } refusals[] = {
      {std::make_exception_ptr(EProviderRefused(EProviderRefused::TReason::Credentials)),
       "服务商拒绝了账号或密码"},
      {std::make_exception_ptr(
           EProviderRefused(EProviderRefused::TReason::NotActive, "Expired", 1767268800)),
       "服务商账号已过期，有效期至 2026-01-01"},
      {std::make_exception_ptr(EProviderRefused(EProviderRefused::TReason::NotActive, "Banned")),
       "服务商账号已被封禁"},
      {std::make_exception_ptr(EProviderAnswer("x", true)),
       "服务商的回答是网页，不是账号接口的回答"},
      {std::make_exception_ptr(EProviderBlocked(884)),
       "服务商拦截了本程序的请求（服务器返回 884），可为账号换一个 User-Agent"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.text);
    main_.mnuRefreshNowClick();
    main_.SourcesRead({Failed(source, source.location + ": refused", r.cause)});
    EXPECT_EQ(view_.status_pane, std::string("me@panel.test:8080 读取失败：") + r.text);
  }
}

// A start with nothing to play shows why, and how to add a playlist, instead of a blank pane.
TEST_F(SourcesControllerTest, AStartWithNothingToPlayExplainsWhy) {
  services_.scrape_failure = "ESocketError: Socket Error # 10061 <Connection refused>";
  main_.FormCreate();
  main_.tmr1Timer();
  ASSERT_EQ(view_.navigations.size(), 1u);
  const std::string page = PageOf(view_.navigations.back());
  for (const char* part : {"无法读取频道目录网站（http://tv.test/）",
                           "ESocketError: Socket Error # 10061 &lt;Connection refused&gt;", "右键",
                           "添加播放列表文件…", "qelvu FILE_OR_URL"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
  }

  // A refresh of the user's that fails while the tree is still empty says so again.
  view_.navigations.clear();
  main_.SourcesRead({Failed(kFree, "free: no channel in it")});
  ASSERT_EQ(view_.navigations.size(), 1u);
  EXPECT_NE(PageOf(view_.navigations.back()).find("无法读取free-tv-playlist.m3u8"),
            std::string::npos);
  // A network failure in the interface's words.
  view_.navigations.clear();
  main_.SourcesRead({Failed(kFree, kFree.location + ": ESocketError: Socket Error # 11001",
                            std::make_exception_ptr(ESocketError(kWsaHostNotFound)))});
  ASSERT_EQ(view_.navigations.size(), 1u);
  EXPECT_NE(PageOf(view_.navigations.back()).find("<span class=\"reason\">找不到服务器</span>"),
            std::string::npos)
      << PageOf(view_.navigations.back());

  // Once the list has channels and one plays, failures leave the pane alone.
  main_.FillChannelTree(G("央视|CCTV-1|c1|\r\n"));
  main_.SearchChannel("CCTV");
  view_.navigations.clear();
  main_.SourcesRead({Failed(kFree, "free: no channel in it")});
  EXPECT_TRUE(view_.navigations.empty());
}

// Channels added while that page shows take its place with how to play them: the pane no
// longer says there is nothing to play.
TEST_F(SourcesControllerTest, ChannelsAddedAfterAnEmptyStartReplaceItsPage) {
  services_.scrape_failure = "ESocketError: Socket Error # 10061 <Connection refused>";
  main_.FormCreate();
  main_.tmr1Timer();
  ASSERT_EQ(view_.navigations.size(), 1u);
  view_.dialog_answer = kFree.location;
  main_.mnuAddPlaylistUrlClick();
  const TreeNode news = view_.tree.AddCategory(G("新闻"));
  for (int i = 0; i < 2000; ++i) view_.tree.AddChannel(news, "N" + std::to_string(i), "http://n/1");
  main_.SourcesRead({Read(kFree, 2000, 1, G("新闻"))});
  ASSERT_EQ(view_.navigations.size(), 2u);
  const std::string page = PageOf(view_.navigations.back());
  EXPECT_EQ(page.find("没有可以播放的频道"), std::string::npos) << page;
  EXPECT_NE(page.find("现在有 2000 个频道"), std::string::npos) << page;
  // Said once: a later refresh leaves the pane alone.
  main_.SourcesRead({Read(kFree, 2000, 1, G("新闻"))});
  EXPECT_EQ(view_.navigations.size(), 2u);
}

TEST(ListStatusTest, SourcesAreNamedAsAUserKnowsThem) {
  const struct {
    TChannelSource source;
    const char* name;
  } cases[] = {
      {TChannelSource::Directory(), "频道目录网站"},
      {TChannelSource::Playlist("/home/u/tv/free.m3u"), "free.m3u"},
      {TChannelSource::Playlist("https://x.test/lists/iptv.m3u8?token=1#a"), "iptv.m3u8"},
      {TChannelSource::Playlist("http://x.test/lists/"), "lists"},
      {TChannelSource::Playlist("http://x.test/"), "x.test"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TListStatus::NameOf(c.source), c.name) << c.source.location;
  }
}

}  // namespace
}  // namespace qelvu
