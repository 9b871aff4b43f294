/*
 * Tests of the logo loader against a loopback server: it downloads wanted logos with each
 * channel's own User-Agent and Referer, keeps them in memory and in a disk cache, and remembers
 * failures. The fixture serves a site folder and builds loaders on one cache folder, so a second
 * loader in the same test stands for a restart. Settle processes Qt events until the loader
 * reports idle, because loading runs through the event loop. The tests count the server's requests
 * to prove which logos came from a cache. One test calls FetchLogo directly to check what a
 * redirect carries.
 */
#include "logos/logo_loader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>
#include <fstream>
#include <string>
#include <vector>

#include "http/abortable_transport.h"
#include "logos/logo_fetch.h"
#include "support/loopback_server.h"
#include "support/media_server.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

std::string Png(QColor colour) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of logos served on loopback, and the disk cache's own folder.
class LogoLoaderTest : public ::testing::Test {
 protected:
  // server_ is given a path inside folder_, so folder_ must stay declared before server_, since
  // members are built in declaration order; the site folder itself is created in SetUp.
  LogoLoaderTest() : server_(folder_ / "site") {}
  void SetUp() override {
    fs::create_directories(folder_ / "site");
    for (const char* name : {"a.png", "b.png", "c.png"}) Serve(name, Png(Qt::green));
  }
  void Serve(const std::string& name, const std::string& bytes) {
    WriteFile(folder_ / "site" / name, bytes);
  }
  // An empty User-Agent and Referer leave the choice to the loader: the first test shows that its
  // own Qelvu/test agent is sent and that the referer stays empty.
  TLogoRequest Request(const std::string& name) { return {server_.Url("/" + name), "", ""}; }
  std::unique_ptr<TLogoLoader> NewLoader() {
    // Every loader in a test shares this cache folder, which is what lets a new loader see an
    // earlier one's downloads and failures; the images come back 16 x 16.
    return std::make_unique<TLogoLoader>(folder_ / "cache", 16, 1, "Qelvu/test");
  }
  static bool Settle(TLogoLoader& loader) {
    // Waits up to 30 s while processing events; false means the loader never went idle.
    return QTest::qWaitFor([&] { return loader.Idle(); }, 30000);
  }

  test::TTempFolder folder_;
  test::TMediaServer server_;
};

TEST_F(LogoLoaderTest, LoadsWithTheChannelsOptionsAndARestartUsesTheDiskCache) {
  // Only the first request carries options of its own, so the requests read back show that options
  // apply to each logo separately and are not shared.
  std::vector<TLogoRequest> wanted = {Request("a.png"), Request("b.png"), Request("c.png")};
  wanted[0].user_agent = "Channel/1";
  wanted[0].referer = "http://ref.test/";
  {
    auto loader = NewLoader();
    std::vector<std::string> loaded;
    loader->OnLoaded = [&](const std::string& address) { loaded.push_back(address); };
    loader->Want(wanted);
    ASSERT_TRUE(Settle(*loader));
    EXPECT_EQ(loaded.size(), 3u);
    for (const TLogoRequest& request : wanted) {
      const QImage* image = loader->Image(request.address);
      ASSERT_NE(image, nullptr) << request.address;
      EXPECT_EQ(image->size(), QSize(16, 16));
    }
    // Wanted again (a scroll back, a refresh of the list): from memory, no new request.
    loader->Want(wanted);
    ASSERT_TRUE(Settle(*loader));
  }
  // There are three requests in total although each address was wanted twice, so the second Want
  // was answered from memory.
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    const bool first = request.path == "/a.png";
    EXPECT_EQ(request.user_agent, first ? "Channel/1" : "Qelvu/test") << request.path;
    EXPECT_EQ(request.referer, first ? "http://ref.test/" : "") << request.path;
  }

  // A new loader on the same cache folder must answer from disk, with no network request.
  auto restarted = NewLoader();
  restarted->Want(wanted);
  ASSERT_TRUE(Settle(*restarted));
  for (const TLogoRequest& request : wanted) EXPECT_NE(restarted->Image(request.address), nullptr);
  EXPECT_EQ(server_.Requests().size(), 3u) << "a restart asks the server for nothing";
}

// A logo's download sends no cookie, neither one the program keeps nor one a redirecting server
// set, and the credentials its address holds do not follow the redirect to another server.
TEST(LogoFetchTest, NoCookieOrCredentialsGoToAnotherServer) {
  test::TLoopbackServer first;
  test::TLoopbackServer second;
  const std::string png = Png(Qt::red);
  first.AddConnection(test::TServerScript()
                          .ReadRequest()
                          .Send("HTTP/1.1 302 Found\r\nSet-Cookie: session=secret; Path=/\r\n"
                                "Location: " +
                                second.Url("/b.png") +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                          .Close());
  second.AddConnection(test::TServerScript()
                           .ReadRequest()
                           .Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(png.size()) + "\r\nConnection: close\r\n\r\n" + png)
                           .Close());
  std::string address = first.Url("/a.png");
  address.insert(std::string_view("http://").size(), "user:password@");
  TAbortableTransport transport;
  const TLogoDownload download = FetchLogo({address, "", ""}, nullptr, transport, "Qelvu/test");
  EXPECT_EQ(download.kind, TLogoDownload::Kind::kBody) << download.error;
  EXPECT_EQ(download.bytes, png);
  std::vector<std::string> requests = first.Requests();
  const std::vector<std::string> seconds = second.Requests();
  requests.insert(requests.end(), seconds.begin(), seconds.end());
  // Exactly one request reached each server: the first got the original request and the second got
  // the redirected one.
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    EXPECT_EQ(request.find("Cookie:"), std::string::npos);
    EXPECT_EQ(request.find("Authorization:"), std::string::npos);
  }
}

// A missing file, a 5 MiB body and bytes that are no image each fail. Each is wanted twice in each
// of two loaders, yet asked for only once, because the failure is remembered in memory and on disk
// until its retry is due.
TEST_F(LogoLoaderTest, AFailureIsNotAskedForAgainBeforeItsRetryIsDue) {
  Serve("big.png", std::string(5 << 20, 'x'));
  Serve("noise.png", "not an image");
  const std::vector<TLogoRequest> wanted = {Request("missing.png"), Request("big.png"),
                                            Request("noise.png")};
  for (int run = 0; run < 2; ++run) {
    auto loader = NewLoader();
    for (int scroll = 0; scroll < 2; ++scroll) {
      loader->Want(wanted);
      ASSERT_TRUE(Settle(*loader));
    }
    for (const TLogoRequest& request : wanted) EXPECT_EQ(loader->Image(request.address), nullptr);
  }
  EXPECT_EQ(server_.Requests().size(), 3u);
  // The record kept for the 5 MiB failure stays at most 4 KiB, so it does not hold the refused
  // body.
  EXPECT_LE(fs::file_size(folder_ / "cache" /
                          TLogoDiskCache::KeyOf(Request("big.png").address).append(".meta")),
            4096u);
}

// A cached entry older than the freshness period is shown from disk at once and also revalidated
// with If-None-Match and If-Modified-Since; the server's 304 makes the entry fresh again without
// sending a new body.
TEST_F(LogoLoaderTest, AStaleLogoShowsAtOnceAndIsAskedForConditionally) {
  test::TLoopbackServer server;
  server.AddConnection(test::TServerScript().ReadRequest().Send(
      "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\nContent-Length: 0\r\n\r\n"));
  const std::string address = server.Url("/logo.png");
  const std::string bytes = Png(Qt::blue);
  // Sixty seconds past the freshness period, so the entry reads as stale however fast the test
  // runs.
  const int64_t week_ago = LogoNow() - kLogoFreshSeconds - 60;
  TLogoDiskCache(folder_ / "cache")
      .Put(TLogoRecord{address, week_ago, 0, "\"v1\"", "Sun, 06 Nov 1994 08:49:37 GMT", true},
           &bytes);

  auto loader = NewLoader();
  loader->Want({{address, "", ""}});
  ASSERT_TRUE(Settle(*loader));
  const QImage* image = loader->Image(address);
  ASSERT_NE(image, nullptr);
  // Pixel (8, 8) is the centre of the 16 x 16 logo; blue shows the image came from the cached
  // bytes, since the server sent no body.
  EXPECT_EQ(QColor(image->pixel(8, 8)), QColor(Qt::blue));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("If-None-Match: \"v1\""), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("If-Modified-Since: Sun, 06 Nov 1994"), std::string::npos);
  // Reads the cache through a new TLogoDiskCache, so the freshness checked is the one stored on
  // disk and not the loader's memory.
  const auto kept = TLogoDiskCache(folder_ / "cache").Find(address);
  ASSERT_TRUE(kept);
  EXPECT_EQ(LogoState(*kept, LogoNow()), TLogoState::kFresh);
}

// Four addresses on a listener whose connections hang, plus three good ones. The good ones must
// load while the dead host holds no more than two running downloads and its other two wait.
TEST_F(LogoLoaderTest, ADeadHostHoldsTwoSlotsAndDelaysNoOther) {
  // Connects there neither succeed nor fail, as to a host that has gone away.
  test::TFullBacklogListener dead;
  std::vector<TLogoRequest> wanted;
  for (int i = 0; i < 4; ++i) {
    wanted.push_back(
        {"http://127.0.0.1:" + std::to_string(dead.Port()) + "/" + std::to_string(i), "", ""});
  }
  for (const char* name : {"a.png", "b.png", "c.png"}) wanted.push_back(Request(name));

  auto loader = NewLoader();
  loader->Want(wanted);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return loader->Image(Request("a.png").address) && loader->Image(Request("b.png").address) &&
               loader->Image(Request("c.png").address);
      },
      30000));
  EXPECT_EQ(loader->Running(), 2) << "the dead host's two, no more";
  EXPECT_EQ(loader->Waiting(), 2u);

  // Scrolled away: what has not started is dropped, what runs is left to end.
  loader->Want({});
  EXPECT_EQ(loader->Waiting(), 0u);
}

}  // namespace
}  // namespace qelvu
