#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/list_view.h"
#include "app/main_controller.h"
#include "app/program_services.h"
#include "channels/channel_list.h"
#include "channels/directory_client.h"
#include "channels/gbk.h"
#include "channels/list_keys.h"
#include "channels/refresh_worker.h"
#include "channels/source_list.h"
#include "common/scope_guard.h"
#include "fake_main_view.h"
#include "support/fifo_watchdog.h"
#include "support/loopback_server.h"
#include "support/loopback_socket.h"
#include "support/temp_folder.h"
#include "test_addresses.h"
#include "test_files.h"

namespace qelvu {
namespace {

using test::G;

namespace fs = std::filesystem;
using test::Answer;
using test::ReadText;
using Lines = std::vector<std::string>;
using test::TLoopbackServer;
using test::TServerScript;

constexpr char kCachedList[] = "Old|Cached|c.htm|\r\nNews|N1|n.htm|\r\n";

// Runs the window's event loop until `done` holds; the bound only keeps a broken build from
// hanging the suite.
template <typename Condition>
void RunEventsUntil(Condition done) {
  for (int i = 0; i < 3000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ::usleep(1000);
  }
}

// A window started from the cache: the tree holds the cached list, the panel is hidden.
class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(cache_, std::ios::binary) << kCachedList;
    main_.FillChannelTree(kCachedList);
    view_.tree.Select(view_.tree.NodeAt(1));
  }

  // Reads `read` of `sources` again, the directory site at `base_url`, into the tree.
  std::unique_ptr<TGetTvList> StartRefresh(
      const std::string& base_url,
      const std::vector<TChannelSource>& sources = {TChannelSource::Directory()},
      std::optional<std::vector<TChannelSource>> read = std::nullopt, TChannelLayout layout = {},
      std::shared_ptr<const TChannelList> whole = nullptr) {
    TRefreshJob job{sources,         read.value_or(sources), ListFromTree(view_.tree), base_url,
                    cache_.string(), std::move(layout),      std::move(whole)};
    return std::make_unique<TGetTvList>(
        context_, std::make_unique<THttpPageSource>(), std::move(job),
        [this](std::shared_ptr<const TRefreshResult> result) {
          guides_ = result->guides;
          outcomes_ = result->outcomes;
          apply_.Start(view_, std::move(result), [this] { ++applied_; });
        });
  }

  test::TTempFolder folder_;
  fs::path cache_ = folder_ / "QoviList.dat";
  test::FakeMainView view_;
  test::RecordingServices services_;
  TMain main_{view_, services_, {}};
  QObject context_;
  TListApply apply_{context_};
  int applied_ = 0;
  std::vector<TSourceGuides> guides_;
  // What the last refresh said of each source it read.
  std::vector<TSourceOutcome> outcomes_;
};

const Lines kCachedTree{"[Old]", "Cached=c.htm", "[News]", "N1=n.htm"};

TEST_F(RefreshTest, FreshListReplacesTheTreeOnce) {
  TLoopbackServer server;
  server.AddConnection(Answer("<html>"));
  server.AddConnection(
      Answer("<div class=\"boxtop\" x=\"\">News</div>"
             "<a id=\"1\" href=\"n2.htm\">N2</a>"
             "<div class=\"boxtop\" x=\"\">Sport</div>"
             "<a id=\"2\" href=\"s.htm\">S1</a>"));
  view_.ShowStatusPanel();
  auto refresh = StartRefresh(server.Url("/"));
  RunEventsUntil([&] { return !view_.status_panel_visible; });

  EXPECT_EQ(view_.tree.Dump(), (Lines{"[News]", "N2=n2.htm", "[Sport]", "S1=s.htm"}));
  EXPECT_EQ(ReadText(cache_), "News|N2|n2.htm|\r\nSport|S1|s.htm|\r\n");
  EXPECT_FALSE(view_.status_panel_visible);
  EXPECT_EQ(view_.tree.update_depth, 0);
  EXPECT_TRUE(view_.navigations.empty());  // the page playing in wb1 stays
}

TEST_F(RefreshTest, ProgramServicesRunOneWorkerPerRun) {
  TLoopbackServer server;
  server.AddConnection(Answer("<html>"));
  server.AddConnection(
      Answer("<div class=\"boxtop\" x=\"\">New</div><a id=\"1\" href=\"n\">N</a>"));
  ::setenv("XDG_CACHE_HOME", folder_.path().c_str(), 1);
  TProgramServices services({server.Url("/"), "", "", ""});
  view_.ShowStatusPanel();
  const TRefreshRequest now{{TChannelSource::Directory()}, {TChannelSource::Directory()}, false};
  services.StartRefresh(view_, now);
  services.StartRefresh(view_, now);
  RunEventsUntil([&] { return !view_.status_panel_visible; });

  EXPECT_EQ(view_.tree.Dump(), (Lines{"[New]", "N=n"}));
  EXPECT_EQ(ReadText(GetCacheFileName()), "New|N|n|\r\n");
  EXPECT_EQ(server.AcceptedConnections(), 2);  // the front page and the list, once
}

// Quitting while a guide's server trickles its bytes out ends the download at once: the window
// does not wait for it, and the stopped update reports nothing.
TEST_F(RefreshTest, QuittingDuringASlowGuideDownloadDoesNotWaitForIt) {
  TLoopbackServer guide_server;
  TServerScript trickle =
      TServerScript().ReadRequest().Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<tv>");
  for (int i = 0; i < 300; ++i) trickle.Send("<!-- -->").Delay(100);
  guide_server.AddConnection(trickle);
  TProgramServices services({"http://127.0.0.1:1/", "", "", ""});
  TGuideUpdate update;
  update.urls = {guide_server.Url("/e.xml")};
  update.web_named = {update.urls[0]};
  update.force = true;
  update.download_folder = (folder_ / "guides").string();
  update.store_path = (folder_ / "guide.sqlite").string();
  bool reported = false;
  services.StartGuideUpdate(update, {}, [&](const TGuideUpdateResult&) { reported = true; });
  RunEventsUntil([&] { return !guide_server.Requests().empty(); });
  ASSERT_EQ(guide_server.Requests().size(), 1u);
  // Well into the download: bytes keep coming, each well within the read limit.
  ::usleep(300 * 1000);

  const auto start = std::chrono::steady_clock::now();
  services.StopGuideUpdate();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  QCoreApplication::processEvents();
  EXPECT_FALSE(reported);
}

TEST_F(RefreshTest, UnreachableSiteChangesNothing) {
  std::string base_url;
  {
    TLoopbackServer gone;
    base_url = gone.Url("/");
  }
  auto refresh = StartRefresh(base_url);
  RunEventsUntil([&] { return !refresh->Running(); });
  QCoreApplication::processEvents();

  EXPECT_FALSE(refresh->Running());
  EXPECT_EQ(view_.tree.Dump(), kCachedTree);
  EXPECT_EQ(view_.tree.Selected(), view_.tree.NodeAt(1));
  EXPECT_EQ(ReadText(cache_), kCachedList);
}

TEST_F(RefreshTest, WindowGoingDuringTheDownloadEndsTheWorkerAndKeepsTheTreeAlone) {
  TLoopbackServer silent;
  silent.AddConnection(TServerScript().ReadRequest());  // accepts, reads, never answers
  auto refresh = StartRefresh(silent.Url("/"));
  RunEventsUntil([&] { return silent.Requests().size() == 1; });
  ASSERT_TRUE(refresh->Running());

  refresh->Stop();
  EXPECT_FALSE(refresh->Running());  // the abort cut the blocked read short
  QCoreApplication::processEvents();
  EXPECT_EQ(view_.tree.Dump(), kCachedTree);
  EXPECT_EQ(ReadText(cache_), kCachedList);
}

TEST_F(RefreshTest, WindowGoingDuringTheConnectEndsTheWorkerAtOnce) {
  test::TFullBacklogListener listener;  // the handshake never completes: the 10 s limit runs
  const int others = listener.PendingConnects();
  auto refresh = StartRefresh("http://127.0.0.1:" + std::to_string(listener.Port()) + "/");
  RunEventsUntil([&] { return listener.PendingConnects() > others; });
  ASSERT_GT(listener.PendingConnects(), others);

  const auto start = std::chrono::steady_clock::now();
  refresh->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(refresh->Running());
  QCoreApplication::processEvents();
  EXPECT_EQ(view_.tree.Dump(), kCachedTree);
  EXPECT_EQ(ReadText(cache_), kCachedList);
}

TEST_F(RefreshTest, BatchPostedBeforeStopIsDropped) {
  TLoopbackServer server;
  server.AddConnection(Answer("<div class=\"boxtop\" x=\"\">New</div>"));
  server.AddConnection(Answer("<a id=\"1\" href=\"n.htm\">N</a>"));
  auto refresh = StartRefresh(server.Url("/"));
  // Wait for the worker without running the window's queue, so its batch is still pending.
  while (refresh->Running()) ::usleep(1000);
  refresh->Stop();
  QCoreApplication::processEvents();
  EXPECT_EQ(view_.tree.Dump(), kCachedTree);
  EXPECT_EQ(ReadText(cache_), "New|N|n.htm|\r\n");
}

// A playlist channel's options, as the list records its source.
std::string From(const std::string& source) { return EncodeChannelOptions({source, {}}); }

TServerScript Playlist(const std::string& body) {
  return TServerScript()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body)
      .Close();
}

TServerScript NotFound() {
  return TServerScript()
      .ReadRequest()
      .Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
      .Close();
}

// A refreshed list applied over a tree the user has arranged, the window's logic hearing of it
// as the real window's does.
class KeepStateTest : public RefreshTest {
 protected:
  void SetUp() override {
    RefreshTest::SetUp();
    main_.FillChannelTree(ComposeCacheText(kShown));
    view_.on_list_changing = [this] { main_.ListChanging(); };
    view_.on_list_changed = [this](std::shared_ptr<const TListKeys> keys) {
      main_.ListChanged(std::move(keys));
    };
  }

  void Apply(const TChannelList& list) {
    auto result = std::make_shared<TRefreshResult>();
    result->changed = true;
    result->list = list;
    result->change = DiffLists(ListFromTree(view_.tree), list);
    result->keys = TListKeys::Build(list);
    view_.tree.inserted_channels = view_.tree.removed_channels = 0;
    const int before = applied_;
    apply_.Start(view_, result, [this] { ++applied_; });
    RunEventsUntil([&] { return applied_ > before; });
  }

  void Type(const char* text) {
    view_.edit_text = text;
    main_.edt1Change();
  }

  const TChannelList kShown{{"News", {{"N1", "n1", ""}, {"N2", "n2", ""}}},
                            {"Sport", {{"S1", "s1", ""}, {"S2", "s2", ""}}},
                            {"Film", {{"F1", "f1", ""}}}};
};

TEST_F(KeepStateTest, ARefreshKeepsWhatTheUserSeesAndTouchesOnlyWhatChanged) {
  view_.tree.Expand(TreeNode::Category(1));
  view_.tree.Expand(TreeNode::Category(2));
  view_.tree.Select(TreeNode::Channel(1, 1));
  view_.tree.ScrollToTop(TreeNode::Category(1));
  const int clears = view_.tree.clears;
  Apply({{"Kids", {{"K1", "k1", ""}}},
         {"News", {{"N1", "n1-new", ""}, {"N2", "n2", ""}}},
         kShown[1],
         {"Film", {{"F1", "f1", ""}, {"F2", "f2", ""}}}});

  EXPECT_EQ(view_.tree.Dump(), (Lines{"[Kids]", "K1=k1", "[News]", "N1=n1-new", "N2=n2", "[Sport]",
                                      "S1=s1", "S2=s2", "[Film]", "F1=f1", "F2=f2"}));
  // Kids' one, News' changed first and Film's new last: Sport is left alone.
  EXPECT_EQ(view_.tree.inserted_channels, 3);
  EXPECT_EQ(view_.tree.removed_channels, 1);
  EXPECT_EQ(view_.tree.clears, clears);
  EXPECT_EQ(view_.tree.Selected(), TreeNode::Channel(2, 1));
  EXPECT_EQ(view_.tree.TopNode(), TreeNode::Category(2));
  EXPECT_FALSE(view_.tree.Root(0).expanded);
  EXPECT_FALSE(view_.tree.Root(1).expanded);
  EXPECT_TRUE(view_.tree.Root(2).expanded);
  EXPECT_TRUE(view_.tree.Root(3).expanded);
  EXPECT_TRUE(view_.navigations.empty());
  EXPECT_EQ(view_.tree.update_depth, 0);
  // The search works on the new list.
  main_.SearchChannel("F2");
  EXPECT_EQ(view_.tree.Selected(), TreeNode::Channel(3, 1));
}

TEST_F(KeepStateTest, AMovedCategoryAndARepeatedNameAreFoundAgain) {
  Apply({{"Same", {{"A", "u1", ""}, {"A", "u2", ""}}}, kShown[0]});
  view_.tree.Expand(TreeNode::Category(0));
  view_.tree.Expand(TreeNode::Category(1));
  view_.tree.Select(TreeNode::Channel(0, 1));
  // The two swap, so one of their nodes is made anew; a new first A comes in front.
  Apply({kShown[0], {"Same", {{"A", "u0", ""}, {"A", "u1", ""}, {"A", "u2", ""}}}});

  EXPECT_EQ(view_.tree.Selected(), TreeNode::Channel(1, 2));  // its address tells it
  EXPECT_TRUE(view_.tree.Root(0).expanded);
  EXPECT_TRUE(view_.tree.Root(1).expanded);
}

TEST_F(KeepStateTest, ASearchOutlastsARefresh) {
  view_.tree.Expand(TreeNode::Category(0));
  view_.tree.Select(TreeNode::Channel(0, 0));
  Type("s");
  main_.edt1KeyPress('\r');
  ASSERT_EQ(view_.tree.Selected(), TreeNode::Channel(1, 0));
  Apply({{"Kids", {{"K1", "k1", ""}}},
         kShown[0],
         {"Sport", {{"S1", "s1", ""}, {"S2", "s2", ""}, {"S3", "s3", ""}}}});

  // The filter is applied to the new list, the match still selected.
  EXPECT_EQ(view_.tree.DumpShown(), (Lines{"[Sport]", "S1", "S2", "S3"}));
  EXPECT_EQ(view_.tree.Selected(), TreeNode::Channel(2, 0));
  // Enter goes on from the match it played, as though no refresh had come.
  main_.edt1KeyPress('\r');
  EXPECT_EQ(view_.tree.Selected(), TreeNode::Channel(2, 1));
  EXPECT_EQ(view_.navigations.back(), "wb1 s2");
  // The box emptied: the tree as it was before the search, in the new list.
  Type("");
  EXPECT_FALSE(view_.tree.Filtered());
  EXPECT_EQ(view_.tree.Selected(), TreeNode::Channel(1, 0));
  EXPECT_TRUE(view_.tree.Root(1).expanded);
  EXPECT_FALSE(view_.tree.Root(2).expanded);
}

// The directory site, a web playlist and a file playlist, with the list they gave last time in
// the tree and the cache.
class SourcesRefreshTest : public RefreshTest {
 protected:
  void SetUp() override {
    web_ = TChannelSource::Playlist(web_server_.Url("/tv.m3u"));
    file_ = TChannelSource::Playlist((folder_ / "local.m3u").string());
    std::ofstream(file_.location) << "#EXTINF:-1 group-title=\"Film\",F2\nhttp://f/2\n";
    const TChannelList shown{
        {"News", {{"N1", "n.htm", ""}, {"W1", "http://w/1", From(web_.location)}}},
        {"Film", {{"F1", "http://f/1", From(file_.location)}}},
    };
    cached_ = ComposeCacheText(shown);
    std::ofstream(cache_, std::ios::binary) << cached_;
    main_.FillChannelTree(cached_);
    view_.tree.Select(view_.tree.NodeAt(2));
  }

  std::vector<TChannelSource> Sources() const { return {TChannelSource::Directory(), web_, file_}; }

  TLoopbackServer site_;
  TLoopbackServer web_server_;
  TChannelSource web_;
  TChannelSource file_;
  std::string cached_;
};

TEST_F(SourcesRefreshTest, AFailingSourceKeepsItsChannelsTheOthersAreReplaced) {
  site_.AddConnection(Answer("<html>"));
  site_.AddConnection(
      Answer("<div class=\"boxtop\" x=\"\">News</div><a id=\"1\" href=\"n2.htm\">"
             "N2</a><div class=\"boxtop\" x=\"\">Sport</div>"
             "<a id=\"2\" href=\"s.htm\">S1</a>"));
  // Playlists are often published behind a redirect.
  web_server_.AddConnection(
      TServerScript()
          .ReadRequest()
          .Send("HTTP/1.1 302 Found\r\nLocation: /lists/tv.m3u\r\nContent-Length: 0\r\n"
                "Connection: close\r\n\r\n")
          .Close());
  web_server_.AddConnection(Playlist("#EXTM3U\n#EXTINF:-1 group-title=\"News\",W2\nw/2.m3u8\n"));
  fs::remove(file_.location);
  auto refresh = StartRefresh(site_.Url("/"), Sources());
  RunEventsUntil([&] { return applied_ == 1; });

  // The web playlist's News joins the directory's; the file's channels stay as they were.
  const std::string w2 = web_server_.Url("/lists/w/2.m3u8");
  EXPECT_EQ(view_.tree.Dump(),
            (Lines{"[News]", "N2=n2.htm", "W2=" + w2 + " " + From(web_.location), "[Sport]",
                   "S1=s.htm", "[Film]", "F1=http://f/1 " + From(file_.location)}));
  EXPECT_EQ(ReadText(cache_), "News|N2|n2.htm|\r\nNews|W2|" + w2 + "|" + From(web_.location) +
                                  "|\r\nSport|S1|s.htm|\r\nFilm|F1|http://f/1|" +
                                  From(file_.location) + "|\r\n");
  EXPECT_EQ(web_server_.AcceptedConnections(), 2);
  // What became of each source, for the window to tell the user.
  ASSERT_EQ(outcomes_.size(), 3u);
  EXPECT_EQ(outcomes_[0].failure, "");
  EXPECT_EQ(outcomes_[0].channels, 2u);
  EXPECT_EQ(outcomes_[0].categories, 2u);
  EXPECT_EQ(outcomes_[0].first_category, "News");
  EXPECT_EQ(outcomes_[1].source, web_);
  EXPECT_EQ(outcomes_[1].channels, 1u);
  EXPECT_EQ(outcomes_[2].source, file_);
  EXPECT_NE(outcomes_[2].failure.find(file_.location), std::string::npos) << outcomes_[2].failure;
}

TEST_F(SourcesRefreshTest, EverySourceFailingChangesNothing) {
  site_.AddConnection(NotFound());
  web_server_.AddConnection(Playlist("#EXTM3U\n"));  // no channel: no reason to forget them
  fs::remove(file_.location);
  const Lines before = view_.tree.Dump();
  auto refresh = StartRefresh(site_.Url("/"), Sources());
  RunEventsUntil([&] { return applied_ == 1; });

  EXPECT_EQ(view_.tree.Dump(), before);
  EXPECT_EQ(view_.tree.Selected(), view_.tree.NodeAt(2));
  EXPECT_EQ(ReadText(cache_), cached_);
  ASSERT_EQ(outcomes_.size(), 3u);
  for (const TSourceOutcome& outcome : outcomes_) EXPECT_NE(outcome.failure, "");
}

// The tree shows the list as the user arranged it: the sources not read keep what it hides, the
// cache keeps the list whole, and the list read is arranged before it reaches the tree.
TEST_F(SourcesRefreshTest, AnArrangedListKeepsWhatItHides) {
  std::ofstream(file_.location) << "#EXTINF:-1 group-title=\"Film\",F1\nhttp://f/1\n"
                                   "#EXTINF:-1 group-title=\"Film\",F2\nhttp://f/2\n";
  auto whole = std::make_shared<const TChannelList>(ListFromCacheText(cached_));
  TChannelLayout layout;
  layout.Hide(*whole, "News", "W1");
  layout.Hide(*whole, "Film", "F1");
  ASSERT_TRUE(layout.Move(*whole, "Film", "", -1));
  main_.FillChannelTree(ComposeCacheText(layout.Apply(*whole)));
  ASSERT_EQ(view_.tree.Dump(), (Lines{"[News]", "N1=n.htm"}));
  auto refresh = StartRefresh("", Sources(), std::vector{file_}, layout, whole);
  RunEventsUntil([&] { return applied_ == 1; });

  EXPECT_EQ(view_.tree.Dump(),
            (Lines{"[Film]", "F2=http://f/2 " + From(file_.location), "[News]", "N1=n.htm"}));
  EXPECT_EQ(ReadText(cache_), "News|N1|n.htm|\r\nNews|W1|http://w/1|" + From(web_.location) +
                                  "|\r\nFilm|F1|http://f/1|" + From(file_.location) +
                                  "|\r\nFilm|F2|http://f/2|" + From(file_.location) + "|\r\n");
}

// Names whose characters end in the byte of "|" (東 is 96 7C, and so are 億, 瑋, 墊, 亅 and 倈
// at their end) come back from the cache as they went in, start after start, while the
// directory site cannot be read: no playlist channel turns into one of the site's, none is
// added.
TEST_F(SourcesRefreshTest, ACacheReadByCharactersGivesTheSameListStartAfterStart) {
  std::ofstream(file_.location) << "#EXTINF:-1 group-title=\"日本\",NHK総合 (東京)\nhttp://f/1\n"
                                   "#EXTINF:-1 group-title=\"日本\",テレビ東京\nhttp://f/2\n"
                                   "#EXTINF:-1 group-title=\"億\",墊 瑋 亅 倈\nhttp://f/3\n";
  const Lines expected{"[News]",
                       "N1=n.htm",
                       "W1=http://w/1 " + From(web_.location),
                       "[" + G("日本") + "]",
                       G("NHK総合 (東京)") + "=http://f/1 " + From(file_.location),
                       G("テレビ東京") + "=http://f/2 " + From(file_.location),
                       "[" + G("億") + "]",
                       G("墊 瑋 亅 倈") + "=http://f/3 " + From(file_.location)};
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    site_.AddConnection(NotFound());
    auto refresh =
        StartRefresh(site_.Url("/"), Sources(), std::vector{TChannelSource::Directory(), file_});
    RunEventsUntil([&] { return applied_ == start; });
    ASSERT_EQ(applied_, start);
    EXPECT_EQ(view_.tree.Dump(), expected);
    // The next start fills the tree from the cache this refresh wrote.
    main_.FillChannelTree(JoinCacheLines(SplitCacheLines(ReadText(cache_))));
    EXPECT_EQ(view_.tree.Dump(), expected);
  }
}

// A playlist whose server picks a long base for a small file of relative entries, and a local
// one over the size limit: each fails as any failing source does, and the refresh tells why.
TEST_F(SourcesRefreshTest, SourcesOverTheirBoundsKeepTheirChannelsAndTellWhy) {
  for (int i = 0; i < 2; ++i) {
    site_.AddConnection(Answer("<html>"));
    site_.AddConnection(
        Answer("<div class=\"boxtop\" x=\"\">News</div><a id=\"1\" href=\"n2.htm\">N2</a>"));
  }
  web_server_.AddConnection(TServerScript()
                                .ReadRequest()
                                .Send("HTTP/1.1 302 Found\r\nLocation: /" + std::string(4000, 'x') +
                                      "/tv.m3u\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                                .Close());
  std::string one_letter_entries;
  for (int i = 0; i < 100000; ++i) one_letter_entries += "a\n";
  web_server_.AddConnection(Playlist(one_letter_entries));
  web_server_.AddConnection(Playlist("#EXTINF:-1 group-title=\"News\",W2\nhttp://w/2\n"));
  fs::resize_file(file_.location, kMaxPlaylistFile + 1);
  ::setenv("XDG_CACHE_HOME", folder_.path().c_str(), 1);
  TProgramServices services({site_.Url("/"), "", "", ""});
  Lines outcomes;
  view_.on_sources_read = [&outcomes](const std::vector<TSourceOutcome>& read) {
    outcomes.clear();
    for (const TSourceOutcome& outcome : read) {
      outcomes.push_back(outcome.source.location + ": " +
                         (outcome.failure.empty() ? "read" : outcome.failure));
    }
  };
  services.StartRefresh(view_, {Sources(), Sources(), false});
  RunEventsUntil([&] { return !services.RefreshRunning(); });

  EXPECT_EQ(view_.tree.Dump(), (Lines{"[News]", "N2=n2.htm", "W1=http://w/1 " + From(web_.location),
                                      "[Film]", "F1=http://f/1 " + From(file_.location)}));
  const std::string too_large =
      file_.location + ": Cannot read file \"" + file_.location + "\". It is larger than 64 MB.";
  EXPECT_EQ(
      outcomes,
      (Lines{": read", web_.location + ": " + web_.location + ": more than 64 MB of channel text",
             too_large}));

  services.StartRefresh(view_, {Sources(), Sources(), false});
  RunEventsUntil([&] { return !services.RefreshRunning(); });
  EXPECT_EQ(outcomes, (Lines{": read", web_.location + ": read", too_large}));
}

TEST_F(SourcesRefreshTest, ReadingOneSourceLeavesTheOthersAndAGrowingListIsAppended) {
  std::ofstream(file_.location) << "#EXTM3U x-tvg-url=\"e.xml.gz\"\n"
                                   "#EXTINF:-1 group-title=\"Film\",F1\nhttp://f/1\n"
                                   "#EXTINF:-1 group-title=\"Live\",直播\n"
                                   "#EXTVLCOPT:http-user-agent=Box/1.0\nlive/1.m3u8\n";
  const int clears = view_.tree.clears;
  auto refresh = StartRefresh(site_.Url("/"), Sources(), std::vector{file_});
  RunEventsUntil([&] { return applied_ == 1; });

  const std::string live = EncodeChannelOptions({file_.location, {"Box/1.0", ""}});
  EXPECT_EQ(view_.tree.Dump(),
            (Lines{"[News]", "N1=n.htm", "W1=http://w/1 " + From(web_.location), "[Film]",
                   "F1=http://f/1 " + From(file_.location), "[Live]",
                   G("直播") + "=" + FileUrl((folder_ / "live/1.m3u8").string()) + " " + live}));
  // Only appended: the selection stays where the user left it.
  EXPECT_EQ(view_.tree.clears, clears);
  EXPECT_EQ(view_.tree.Selected(), view_.tree.NodeAt(2));
  EXPECT_EQ(site_.AcceptedConnections(), 0);
  EXPECT_EQ(web_server_.AcceptedConnections(), 0);
  // The guide the file names reaches the window; the sources not read name none this time.
  EXPECT_EQ(
      guides_,
      (std::vector<TSourceGuides>{{file_.location, {FileUrl((folder_ / "e.xml.gz").string())}}}));
}

// A configuration naming a TXT list and an M3U list: each is read as a source of its own, and
// one that fails at the next refresh keeps its channels from before while the other's are
// replaced.
TEST_F(RefreshTest, AConfigurationsListThatFailsKeepsItsChannels) {
  TLoopbackServer server;
  const TChannelSource config = TChannelSource::Playlist(server.Url("/tvbox.json"));
  const std::string body =
      R"({"lives": [{"name": "T", "url": "/live.txt"},
                    {"name": "M", "url": "/tv.m3u", "epg": "http://e/?ch={name}"},],})";
  const std::string txt = EntryKey(config.Key(), server.Url("/live.txt"));
  const std::string m3u = EntryKey(config.Key(), server.Url("/tv.m3u"));
  server.AddConnection(Playlist(body));
  server.AddConnection(Playlist("News,#genre#\nN1,http://s/1\n"));
  server.AddConnection(
      Playlist("#EXTINF:-1 group-title=\"Film\",F1\nhttp://f/1\n"
               "#EXTINF:-1 group-title=\"News\",N3\nhttp://s/3\n"));
  auto first = StartRefresh("", {config});
  RunEventsUntil([&] { return applied_ == 1; });
  EXPECT_EQ(view_.tree.Dump(),
            (Lines{"[News]", "N1=http://s/1 " + From(txt), "N3=http://s/3 " + From(m3u), "[Film]",
                   "F1=http://f/1 " + From(m3u)}));
  EXPECT_EQ(guides_, (std::vector<TSourceGuides>{{txt, {}}, {m3u, {"http://e/?ch={name}"}}}));
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].channels, 3u);
  // The two lists' News is one category of the tree.
  EXPECT_EQ(outcomes_[0].categories, 2u);
  EXPECT_EQ(outcomes_[0].entries,
            (std::vector<TEntryOutcome>{{"T", server.Url("/live.txt"), "", 1},
                                        {"M", server.Url("/tv.m3u"), "", 2}}));

  server.AddConnection(Playlist(body));
  server.AddConnection(Playlist("News,#genre#\nN2,http://s/2\n"));
  server.AddConnection(NotFound());
  auto second = StartRefresh("", {config});
  RunEventsUntil([&] { return applied_ == 2; });
  const Lines kept{"[News]", "N2=http://s/2 " + From(txt), "N3=http://s/3 " + From(m3u), "[Film]",
                   "F1=http://f/1 " + From(m3u)};
  EXPECT_EQ(view_.tree.Dump(), kept);
  EXPECT_EQ(ReadText(cache_), "News|N2|http://s/2|" + From(txt) + "|\r\nNews|N3|http://s/3|" +
                                  From(m3u) + "|\r\nFilm|F1|http://f/1|" + From(m3u) + "|\r\n");
  EXPECT_EQ(guides_, (std::vector<TSourceGuides>{{txt, {}}}));
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].failure, "");
  ASSERT_EQ(outcomes_[0].entries.size(), 2u);
  EXPECT_NE(outcomes_[0].entries[1].failure.find("404"), std::string::npos)
      << outcomes_[0].entries[1].failure;

  // A list that answers with no channel at all keeps its channels too; why goes to the log.
  QLoggingCategory::setFilterRules(QStringLiteral("qelvu.refresh.info=true"));
  const TScopeGuard rules([] { QLoggingCategory::setFilterRules(QString()); });
  server.AddConnection(Playlist(body));
  server.AddConnection(Playlist("News,#genre#\nN2,http://s/2\n"));
  server.AddConnection(Playlist("#EXTM3U\n"));
  auto third = StartRefresh("", {config});
  RunEventsUntil([&] { return applied_ == 3; });
  EXPECT_EQ(view_.tree.Dump(), kept);
  ASSERT_EQ(outcomes_.size(), 1u);
  ASSERT_EQ(outcomes_[0].entries.size(), 2u);
  EXPECT_NE(outcomes_[0].entries[1].failure.find("no channel"), std::string::npos)
      << outcomes_[0].entries[1].failure;
}

// The demo directory scraped at a first start (straight into the tree, the cache written by the
// scraper) and by the refresh (joined from its sources, the cache composed from the list): the
// same bytes, so a user of the directory site alone keeps the cache file as it always was.
TEST_F(RefreshTest, DirectoryAloneWritesTheCacheTheFirstStartScrapeWrites) {
  const std::string front = ReadText(fs::path(QELVU_DEMO_SITE) / "index.html");
  const std::string list = ReadText(fs::path(QELVU_DEMO_SITE) / "list.htm");
  TLoopbackServer server;
  for (int i = 0; i < 2; ++i) {
    server.AddConnection(Answer(front));
    server.AddConnection(Answer(list));
  }
  const fs::path first_start = folder_ / "first-start.dat";
  {
    THttpPageSource pages;
    TTreeScrapeSink sink(view_);
    ScrapeChannelDirectory(pages, server.Url("/"), first_start.string(), sink);
  }
  auto refresh = StartRefresh(server.Url("/"));
  RunEventsUntil([&] { return applied_ == 1; });

  const std::string scraped = ReadText(first_start);
  EXPECT_NE(scraped.find(G("东方卫视")), std::string::npos);
  EXPECT_EQ(ReadText(cache_), scraped);
}

// A later start hands the window a FIFO: the refresh fails on it at once, the window says why in
// the sources dialog, and it closes without waiting for a writer.
TEST_F(RefreshTest, AFifoHandedOverByALaterStartFailsAtOnce) {
  for (const char* variable : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    ::setenv(variable, folder_.path().c_str(), 1);
  }
  fs::create_directories(fs::path(GetCacheFileName()).parent_path());
  std::ofstream(GetCacheFileName(), std::ios::binary) << kCachedList;
  const fs::path fifo = folder_ / "handed.m3u";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const test::TFifoWatchdog watchdog(fifo, "http://p/fifo\n");
  TProgramServices services({"http://127.0.0.1:1/", "", "", ""});
  TMain window(view_, services, {"http://127.0.0.1:1/", "", "", ""});
  view_.on_sources_read = [&window](const std::vector<TSourceOutcome>& outcomes) {
    window.SourcesRead(outcomes);
  };
  window.FormCreate();
  window.tmr1Timer();
  window.AddHandedPlaylists({fifo.string()});
  EXPECT_TRUE(services.RefreshRunning());
  RunEventsUntil([&] { return !services.RefreshRunning(); });

  EXPECT_EQ(view_.tree.Dump(), kCachedTree);
  window.mnuSourcesClick();
  EXPECT_EQ(view_.source_notes.back(), "0 个频道，读取失败：Cannot read file \"" + fifo.string() +
                                           "\". It is not a regular file.");
  window.FormDestroy();
}

// The HTTP client's failures reach the window in its language: a first start's scrape, and a
// playlist address the refresh reads, both on a port nothing listens on.
TEST_F(RefreshTest, NetworkFailuresReadInTheInterfacesLanguage) {
  for (const char* variable : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    ::setenv(variable, folder_.path().c_str(), 1);
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/";
  TProgramServices services({closed, "", "", ""});
  EXPECT_EQ(services.ScrapeChannelDirectory(view_), "服务器拒绝连接");

  fs::create_directories(fs::path(GetCacheFileName()).parent_path());
  std::ofstream(GetCacheFileName(), std::ios::binary) << kCachedList;
  TMain window(view_, services, {closed, "", "", ""});
  view_.on_sources_read = [&window](const std::vector<TSourceOutcome>& outcomes) {
    window.SourcesRead(outcomes);
  };
  window.FormCreate();
  window.tmr1Timer();
  window.AddHandedPlaylists({closed + "tv.m3u"});
  RunEventsUntil([&] { return !services.RefreshRunning(); });
  EXPECT_EQ(view_.status_pane, "tv.m3u 读取失败：服务器拒绝连接");
  window.mnuSourcesClick();
  EXPECT_EQ(view_.source_notes.back(), "0 个频道，读取失败：服务器拒绝连接");
  window.FormDestroy();
}

TEST_F(RefreshTest, RequestsThatMayWaitRunAfterTheRunningOneOthersAreDropped) {
  TLoopbackServer server;
  server.AddConnection(Answer("<html>"));
  server.AddConnection(
      Answer("<div class=\"boxtop\" x=\"\">New</div><a id=\"1\" href=\"n\">N</a>"));
  const TChannelSource file = TChannelSource::Playlist((folder_ / "p.m3u").string());
  std::ofstream(file.location) << "http://p/1\n";
  ::setenv("XDG_CACHE_HOME", folder_.path().c_str(), 1);
  TProgramServices services({server.Url("/"), "", "", ""});
  const std::vector<TChannelSource> sources{TChannelSource::Directory(), file};
  services.StartRefresh(view_, {sources, {TChannelSource::Directory()}, true});
  EXPECT_TRUE(services.RefreshRunning());
  services.StartRefresh(view_, {sources, sources, false});  // dropped: one runs
  services.StartRefresh(view_, {sources, {file}, true});    // runs next
  RunEventsUntil([&] { return !services.RefreshRunning(); });

  EXPECT_EQ(view_.tree.Dump(), (Lines{"[New]", "N=n", "[" + G(kUncategorized) + "]",
                                      "http://p/1=http://p/1 " + From(file.location)}));
  EXPECT_EQ(server.AcceptedConnections(), 2);
}

}  // namespace
}  // namespace qelvu
