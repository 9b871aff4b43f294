// Provider passwords in a real desktop keyring: kept there and out of the settings file, found
// again by a later run, forgotten with their account, and out of the list's cache (but for the
// stream addresses, which hold it by the panel's design) and the log. Where no store answers,
// the user's own settings file keeps them as it did before there was a store.
#include "desktop/secret_store.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QObject>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_sources.h"
#include "channels/directory_client.h"
#include "channels/refresh_worker.h"
#include "support/loopback_server.h"
#include "support/session_bus.h"
#include "support/temp_folder.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "k3y#ring only";
// What marks the password in any text, in each form it could take there.
constexpr char kMark[] = "k3y";

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::perms Mode(const fs::path& file) { return fs::status(file).permissions() & fs::perms::all; }

// Every message the program logs while it lives, with every category on.
class TLogCapture {
 public:
  TLogCapture() {
    Text().clear();
    QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
    previous_ = qInstallMessageHandler(&Record);
  }
  ~TLogCapture() {
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
  }
  static std::string& Text() {
    static std::string text;
    return text;
  }

 private:
  static void Record(QtMsgType, const QMessageLogContext& context, const QString& message) {
    Text() +=
        std::string(context.category ? context.category : "") + ": " + message.toStdString() + "\n";
  }
  QtMessageHandler previous_ = nullptr;
};

test::TServerScript Json(const std::string& body) {
  return test::TServerScript()
      .ReadRequest()
      .Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body)
      .Close();
}

class SecretsTest : public ::testing::Test {
 protected:
  TChannelSource Account(const std::string& server) const {
    return TChannelSource::Account(TProviderAccount{server, "me", kPassword});
  }

  test::TTempFolder folder_;
  fs::path settings_ = folder_ / "qelvu.conf";
  fs::path cache_ = folder_ / "QoviList.dat";
};

using KeyringTest = SecretsTest;
using LockedKeyringTest = SecretsTest;
using NoStoreTest = SecretsTest;

TEST_F(KeyringTest, ThePasswordLivesInTheKeyringAndGoesWithItsAccount) {
  TLogCapture log;
  test::TLoopbackServer panel;
  panel.AddConnection(Json(R"({"user_info":{"auth":1,"status":"Active",)"
                           R"("allowed_output_formats":["m3u8"]}})"));
  panel.AddConnection(Json(R"([{"category_id":"1","category_name":"News"}])"));
  panel.AddConnection(Json(R"([{"stream_id":7,"name":"N1","category_id":"1"}])"));
  const TChannelSource account = Account(panel.Url(""));

  // A file from before there was a store holds the password; the first save moves it.
  TSources sources;
  sources.Add(account);
  sources.Add(TChannelSource::Playlist("/other.m3u"));
  sources.Save(settings_.string());
  ASSERT_NE(Slurp(settings_).find(kMark), std::string::npos);
  TDesktopSecrets keeper;
  TSources::Load(settings_.string(), &keeper).Save(settings_.string(), &keeper);
  const std::string settings = Slurp(settings_);
  EXPECT_EQ(settings.find(kMark), std::string::npos) << settings;
  EXPECT_NE(settings.find("password-in=secret-store"), std::string::npos) << settings;

  // A later run finds it and reads the account with it.
  TDesktopSecrets later;
  const TSources loaded = TSources::Load(settings_.string(), &later);
  ASSERT_EQ(loaded.Items().size(), 3u);
  ASSERT_TRUE(loaded.Items()[1].ProviderAccount().has_value());
  EXPECT_EQ(loaded.Items()[1].ProviderAccount()->password, kPassword);
  QObject context;
  std::shared_ptr<const TRefreshResult> result;
  TGetTvList refresh(
      context, std::make_unique<THttpPageSource>(),
      TRefreshJob{loaded.Items(), {loaded.Items()[1]}, {}, "http://dir.test/", cache_.string()},
      [&](std::shared_ptr<const TRefreshResult> delivered) { result = delivered; });
  ASSERT_TRUE(test::SpinUntil([&] { return result != nullptr; }));
  ASSERT_EQ(result->outcomes.size(), 1u);
  EXPECT_EQ(result->outcomes[0].failure, "");
  EXPECT_EQ(result->outcomes[0].channels, 1u);

  // The cache holds it only where the panel's stream addresses put it, and is the user's alone.
  std::string cache = Slurp(cache_);
  EXPECT_EQ(Mode(cache_), fs::perms::owner_read | fs::perms::owner_write);
  const std::string stream_path = "/live/me/k3y%23ring%20only/";
  size_t streams = 0;
  for (size_t at = cache.find(stream_path); at != std::string::npos; at = cache.find(stream_path)) {
    cache.erase(at, stream_path.size());
    ++streams;
  }
  EXPECT_EQ(streams, 1u);
  EXPECT_EQ(cache.find(kMark), std::string::npos) << cache;
  EXPECT_EQ(TLogCapture::Text().find(kMark), std::string::npos) << TLogCapture::Text();

  // Removing the account forgets its password; the other sources keep their place.
  TSources removed = loaded;
  removed.Remove(1);
  removed.Save(settings_.string(), &later);
  EXPECT_EQ(later.Find(account.location), std::nullopt);
  EXPECT_EQ(TSources::Load(settings_.string(), &later).Items(), removed.Items());
}

TEST_F(KeyringTest, APasswordTheKeyringLostLeavesItsAccountWithoutOne) {
  const TChannelSource account = Account("http://panel.test:8080");
  TDesktopSecrets keeper;
  TSources sources;
  sources.Add(account);
  sources.Save(settings_.string(), &keeper);
  keeper.Forget(account.location);

  const TSources loaded = TSources::Load(settings_.string(), &keeper);
  ASSERT_EQ(loaded.Items().size(), 2u);
  const TChannelSource& lost = loaded.Items()[1];
  EXPECT_EQ(lost, account);
  EXPECT_EQ(lost.secret, "");
  THttpPageSource pages;
  try {
    ReadChannelSource(lost, "http://dir.test/", pages);
    ADD_FAILURE() << "read without its password";
  } catch (const ESourceFailed& failure) {
    EXPECT_EQ(
        std::string(failure.what()),
        account.location + ": the desktop's secret store did not give the account's password");
  }
  // Saved again, the file still looks for it in the store, where the user may put it back.
  loaded.Save(settings_.string(), &keeper);
  EXPECT_NE(Slurp(settings_).find("password-in=secret-store"), std::string::npos);
}

// The keyring shows its unlock prompt, which nobody answers: the save waits no longer than the
// keeper's bound, the file keeps the password, and the store is not asked again.
TEST_F(LockedKeyringTest, AnUnansweredPromptCostsOneBoundedWait) {
  const TChannelSource account = Account("http://panel.test:8080");
  TDesktopSecrets keeper(std::chrono::milliseconds(500));
  TSources sources;
  sources.Add(account);
  auto start = std::chrono::steady_clock::now();
  sources.Save(settings_.string(), &keeper);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(Mode(settings_), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(TSources::Load(settings_.string()).Items().back().secret, kPassword);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(keeper.Find(account.location), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(NoStoreTest, ThePasswordStaysInTheUsersOwnFile) {
  const TChannelSource account = Account("http://panel.test:8080");
  TDesktopSecrets keeper;
  TSources sources;
  sources.Add(account);
  const auto start = std::chrono::steady_clock::now();
  sources.Save(settings_.string(), &keeper);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(Mode(settings_), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Slurp(settings_).find("password-in"), std::string::npos);
  const TSources loaded = TSources::Load(settings_.string(), &keeper);
  ASSERT_EQ(loaded.Items().size(), 2u);
  EXPECT_EQ(loaded.Items()[1].secret, kPassword);
}

}  // namespace
}  // namespace qelvu
