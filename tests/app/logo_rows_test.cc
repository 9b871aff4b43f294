#include "app/logo_rows.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <ctime>
#include <fstream>
#include <string>

#include "app/main_window.h"
#include "app/qt_channel_tree.h"
#include "browser/browser_host.h"
#include "channels/source_list.h"
#include "fake_main_view.h"
#include "guide/guide_store.h"
#include "logos/logo_cache.h"
#include "logos/logo_image.h"
#include "support/loopback_server.h"
#include "support/media_server.h"
#include "support/temp_folder.h"
#include "test_addresses.h"
#include "widgets/styled_tree_view.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 300;

// A real tree of kChannels channels, about ten rows high, whose logos `logo_base` serves as
// "<row>.png".
class LogoRowsTest : public ::testing::Test {
 protected:
  void Build(const std::string& logo_base) {
    view_.resize(240, 200);
    tree_ = new TQtChannelTree(&view_);
    rows_ = std::make_unique<TLogoRows>(&view_, tree_, folder_ / "cache", "Qelvu/test");
    tree_->RowImage = [this](TreeNode node) { return rows_->RowImage(node); };
    Fill(logo_base);
    view_.show();
  }
  // Fills the tree as a refresh of the list does.
  void Fill(const std::string& logo_base) {
    tree_->Clear();
    const TreeNode category = tree_->AddCategory("News");
    for (int row = 0; row < kChannels; ++row) {
      TChannelOptions options;
      options.source = "list.m3u";
      // The last channel has no logo of its own.
      if (row + 1 < kChannels) options.tags.tvg_logo = Logo(logo_base, row);
      tree_->AddChannel(category, "Channel " + std::to_string(row),
                        "http://s.test/" + std::to_string(row), EncodeChannelOptions(options));
    }
    tree_->Expand(category);
  }
  static std::string Logo(const std::string& base, int row) {
    return base + "/" + std::to_string(row) + ".png";
  }
  QImage Row(int row) { return rows_->RowImage(TreeNode::Channel(0, row)); }

  test::TTempFolder folder_;
  TStyledTreeView view_;
  TQtChannelTree* tree_ = nullptr;
  std::unique_ptr<TLogoRows> rows_;
};

TEST_F(LogoRowsTest, RowsInViewGetTheirLogosAndTheOthersAskForNothing) {
  fs::create_directories(folder_ / "site");
  QImage green(8, 8, QImage::Format_RGB32);
  green.fill(Qt::green);
  for (int row = 0; row < kChannels; ++row) {
    green.save(QString::fromStdString((folder_ / "site" / (std::to_string(row) + ".png"))), "PNG");
  }
  test::TMediaServer server(folder_ / "site");
  Build(server.Url(""));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !server.Requests().empty() && rows_->loader().Idle(); }, 30000));

  const size_t asked = server.Requests().size();
  EXPECT_GE(asked, 10u) << "the rows in view";
  EXPECT_LE(asked, 40u) << "and the page after them, not the whole list";
  EXPECT_EQ(Row(0).size(), QSize(16, 16));
  EXPECT_EQ(QColor(Row(0).pixel(8, 8)), QColor(Qt::green));
  // Not yet shown: its placeholder.
  EXPECT_EQ(Row(kChannels - 2).pixel(1, 8), PlaceholderColor("Channel 298").rgb());

  // Scrolled to the end: the channel without a logo keeps its placeholder, and the rows met
  // there get theirs.
  view_.scrollToBottom();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return server.Requests().size() > asked && rows_->loader().Idle(); }, 30000));
  EXPECT_EQ(QColor(Row(kChannels - 2).pixel(8, 8)), QColor(Qt::green));
  EXPECT_EQ(Row(kChannels - 1).pixel(1, 8), PlaceholderColor("Channel 299").rgb());
  EXPECT_LE(server.Requests().size(), 80u);

  // A refresh of the list keeps the logos the tree already has.
  view_.scrollToTop();
  const size_t before_refresh = server.Requests().size();
  Fill(server.Url(""));
  EXPECT_EQ(QColor(Row(0).pixel(8, 8)), QColor(Qt::green));
  EXPECT_EQ(QColor(Row(kChannels - 2).pixel(8, 8)), QColor(Qt::green));
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows_->loader().Idle(); }, 30000));
  EXPECT_EQ(server.Requests().size(), before_refresh);
}

TEST_F(LogoRowsTest, ARowScrolledAwayDropsItsWaitingRequest) {
  // A host that never answers: two requests hang there, the others wait.
  test::TFullBacklogListener dead;
  Build("http://127.0.0.1:" + std::to_string(dead.Port()));
  TLogoLoader& loader = rows_->loader();
  const std::string top = Logo("http://127.0.0.1:" + std::to_string(dead.Port()), 5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loader.IsWaiting(top); }, 30000));
  EXPECT_EQ(loader.Running(), 2);

  view_.scrollToBottom();
  const std::string bottom = Logo("http://127.0.0.1:" + std::to_string(dead.Port()), 290);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loader.IsWaiting(bottom); }, 30000));
  EXPECT_FALSE(loader.IsWaiting(top));
  EXPECT_LE(loader.Waiting(), 40u);
}

// The desktop (a reminder's notification, the media controls) gets the cache's file of a logo
// kept by an earlier run that this one has not shown, once it decodes as the rows would decode it.
TEST_F(LogoRowsTest, ALogoKeptByAnEarlierRunIsGivenAsItsFileOnlyWhenItDecodes) {
  Build("http://127.0.0.1:9");
  QImage green(32, 32, QImage::Format_RGB32);
  green.fill(Qt::green);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  green.save(&buffer, "PNG");
  const struct {
    const char* what;
    int row;
    std::string bytes;  // kept in the cache; none for nothing kept
    bool given;
  } cases[] = {
      {"a picture", 250, png.toStdString(), true},
      {"not a picture", 251, "<html>not found</html>", false},
      {"nothing kept", 252, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string address = Logo("http://127.0.0.1:9", c.row);
    const fs::path file = folder_ / "cache" / TLogoDiskCache::KeyOf(address);
    if (!c.bytes.empty()) {
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << c.bytes;
    }
    EXPECT_EQ(rows_->LogoFile(address), c.given ? file.string() : std::string());
  }
  EXPECT_EQ(rows_->LogoFile(""), "");
}

// The real window: a channel without a `tvg-logo` shows the icon its guide channel has in the
// guide, fetched from where the guide says; one with a logo of its own keeps it.
TEST(GuideIconTest, AChannelWithoutALogoShowsItsGuideChannelsIcon) {
  test::TTempFolder folder;
  for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    ::setenv(name, (folder / name).c_str(), 1);
  }
  fs::create_directories(folder / "site");
  QImage blue(8, 8, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  blue.save(QString::fromStdString((folder / "site/icon.png").string()), "PNG");
  QImage red = blue;
  red.fill(Qt::red);
  red.save(QString::fromStdString((folder / "site/own.png").string()), "PNG");
  test::TMediaServer server(folder / "site");
  {
    const int64_t now = std::time(nullptr);
    const std::string xml =
        "<tv><channel id=\"c1\"><display-name>CCTV-1</display-name><icon src=\"" +
        server.Url("/icon.png") +
        "\"/></channel><channel id=\"c2\"><display-name>CCTV-2</display-name>"
        "<icon src=\"" +
        server.Url("/icon.png") + "\"/></channel></tv>";
    TGuideStore store(TGuideStore::DefaultPath());
    TMemoryInput input(xml);
    store.Import("g", input, {}, TImportOptions{now - 86400, now + 86400, {}});
  }
  test::RecordingServices services;
  TMainWindow window(services, test::kAddresses);
  TChannelOptions own{"/tv.m3u", {}};
  own.tags.tvg_logo = server.Url("/own.png");
  window.controller().FillChannelTree(
      "tv|CCTV-1|http://s/1|" + EncodeChannelOptions({"/tv.m3u", {}}) +
      "|\r\ntv|CCTV-2|http://s/2|" + EncodeChannelOptions(own) + "|\r\n");
  auto* view = window.findChild<QTreeView*>(QStringLiteral("tv1"));
  ASSERT_NE(view, nullptr);
  view->expandAll();
  window.show();
  const QAbstractItemModel& model = *view->model();
  const auto centre = [&](int row) {
    const QModelIndex index = model.index(row, 0, model.index(0, 0));
    return QColor(qvariant_cast<QImage>(index.data(Qt::DecorationRole)).pixel(8, 8));
  };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return centre(0) == QColor(Qt::blue) && centre(1) == QColor(Qt::red); }, 30000))
      << "guide icon " << centre(0).name().toStdString() << ", own logo "
      << centre(1).name().toStdString();
  // The player's caption heads the channel with the same icon.
  window.controller().SearchChannel("CCTV-1");
  auto* player = window.findChild<TBrowserHost*>(QStringLiteral("wb1"));
  ASSERT_NE(player, nullptr);
  const QString logo = QUrlQuery(player->Page()->requestedUrl())
                           .queryItemValue(QStringLiteral("logo"), QUrl::FullyDecoded);
  ASSERT_TRUE(logo.startsWith(QStringLiteral("data:image/png;base64,"))) << logo.toStdString();
  const QImage caption = QImage::fromData(QByteArray::fromBase64(logo.mid(22).toLatin1()), "PNG");
  EXPECT_EQ(QColor(caption.pixel(caption.width() / 2, caption.height() / 2)), QColor(Qt::blue));
  // And the channel with a logo of its own with that logo, as its row.
  window.controller().SearchChannel("CCTV-2");
  const QString own_logo = QUrlQuery(player->Page()->requestedUrl())
                               .queryItemValue(QStringLiteral("logo"), QUrl::FullyDecoded);
  ASSERT_TRUE(own_logo.startsWith(QStringLiteral("data:image/png;base64,")))
      << own_logo.toStdString();
  const QImage own_caption =
      QImage::fromData(QByteArray::fromBase64(own_logo.mid(22).toLatin1()), "PNG");
  EXPECT_EQ(QColor(own_caption.pixel(own_caption.width() / 2, own_caption.height() / 2)),
            QColor(Qt::red));
  for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    ::unsetenv(name);
  }
}

}  // namespace
}  // namespace qelvu
