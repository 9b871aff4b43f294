// The window in English: a real window on an X server (the test runs under xvfb-run), built
// after the English catalogue was installed, as the program does under an English locale.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/program_voice.h"
#include "channels/gbk.h"
#include "channels/playlist.h"
#include "channels/source_list.h"
#include "fake_main_view.h"
#include "player/stream_player.h"
#include "support/loopback_socket.h"
#include "support/media_server.h"
#include "support/temp_folder.h"
#include "test_addresses.h"
#include "widgets/styled_tree_view.h"

namespace qelvu {
namespace {

// The engine fixes its schemes when the application starts, which the test main does.
const bool kSchemeRegistered = (RegisterPlayerScheme(), true);

QStringList Captions(const QMenu* menu) {
  QStringList list;
  for (const QAction* action : menu->actions()) {
    list << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  return list;
}

TEST(EnglishWindowTest, TheTreeMenusTheirCategoryAndQtsButtonsSpeakEnglish) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  TInterfaceLanguage english(TLanguage::English);
  ASSERT_TRUE(english.Complete());
  test::TTempFolder data;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  test::RecordingServices services;
  TMainWindow window(services, test::kAddresses);
  TChannelTree& tree = window.tv1();
  // Names from the lists keep their own text.
  tree.AddChannel(tree.AddCategory(Utf8ToGbk("卫视")), Utf8ToGbk("湖南卫视"), "tv/hn.htm");
  // The category the program gives channels without one is its own text.
  tree.AddChannel(tree.AddCategory(Utf8ToGbk(kUncategorized)), "Arte", "http://s/arte.m3u8",
                  EncodeChannelOptions({"/lists/tv.m3u", {}}));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  auto* view = window.findChild<TStyledTreeView*>(QStringLiteral("tv1"));
  QMenu* const sources = window.findChild<QMenu*>(QStringLiteral("tv1Menu"));
  ASSERT_TRUE(view != nullptr && sources != nullptr);
  const QAbstractItemModel& model = *view->model();
  const auto menu_on = [&](const QModelIndex& node) {
    QPoint pos;
    QMenu* menu = sources;
    emit view->OnNodeContextMenu(node, pos, menu);
    return menu;
  };
  EXPECT_EQ(Captions(menu_on(model.index(0, 0))),
            (QStringList{"Add Playlist File…", "Add Playlist URL…", "Add Provider Account…",
                         "Channel Sources…", "Refresh Now", "TV Guide", "-", "Check Channels",
                         "Hide Failed Channels", "-", "Hide", "Move Up", "Move Down",
                         "Lock Category", "Manage Channels…", "Settings…"}));
  QMenu* menu = menu_on(model.index(0, 0, model.index(0, 0)));
  EXPECT_EQ(Captions(menu), (QStringList{"Play",
                                         "Add to Favourites",
                                         "Copy Address",
                                         "Open in Browser",
                                         "Lock Channel",
                                         "-",
                                         "Add Playlist File…",
                                         "Add Playlist URL…",
                                         "Add Provider Account…",
                                         "Channel Sources…",
                                         "Refresh Now",
                                         "TV Guide",
                                         "-",
                                         "Check Channels",
                                         "Hide Failed Channels",
                                         "-",
                                         "Hide",
                                         "Move Up",
                                         "Move Down",
                                         "Lock Category",
                                         "Manage Channels…",
                                         "Settings…"}));
  // The menu shows on the screen as it is.
  menu->popup(view->viewport()->mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  menu->hide();

  for (QAction* action : menu->actions()) {
    if (action->text() == QLatin1String("Add to Favourites")) action->trigger();
  }
  EXPECT_EQ(model.index(0, 0).data(), QStringLiteral("Favourites (1)"));
  EXPECT_EQ(model.index(1, 0).data(), QStringLiteral("卫视 (1)"));
  EXPECT_EQ(model.index(2, 0).data(), QStringLiteral("Uncategorised (1)"));
  EXPECT_EQ(Captions(menu_on(model.index(0, 0, model.index(0, 0)))).at(1),
            QStringLiteral("Remove from Favourites"));

  // Qt's own buttons: no Chinese catalogue of Qt's is installed under English.
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
            QStringLiteral("Cancel"));
}

// The player page's failures and its button in English, in the real engine.
TEST(EnglishPlayerTest, FailuresAndTheRetryButtonSpeakEnglish) {
  ASSERT_TRUE(kSchemeRegistered);
  TInterfaceLanguage english(TLanguage::English);
  ASSERT_TRUE(english.Complete());
  test::TTempFolder media;
  std::ofstream(media.path() / "notes.txt") << "These are notes, not a stream.\n";
  test::TMediaServer server(media.path());
  QWebEngineView view;
  TStreamPlayer player(*view.page()->profile());
  view.resize(640, 360);
  view.show();
  // Asked in a wait as well: a page that answers late gives an invalid value, which the checks
  // of its answer then catch.
  const auto eval = [&](const QString& script) {
    auto answer = std::make_shared<QVariant>();
    auto done = std::make_shared<bool>(false);
    view.page()->runJavaScript(script, [answer, done](const QVariant& value) {
      *answer = value;
      *done = true;
    });
    static_cast<void>(QTest::qWaitFor([&] { return *done; }, 10000));
    return *answer;
  };
  struct Case {
    std::string url;
    std::string failure;
  } cases[] = {
      {server.Url("/missing.m3u8"), "Cannot play: Server answered 404 (Not found)"},
      {"http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/live.m3u8",
       "Cannot play: Connection refused"},
      {server.Url("/notes.txt"), "Cannot play: Not playable media (text/plain)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The state read is the new page's only once it has loaded.
    bool loaded = false;
    const QMetaObject::Connection connection =
        QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    view.load(player.PageUrl({"Demo", "", c.url, {}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000));
    QObject::disconnect(connection);
    QVariantMap state;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          state = eval(QStringLiteral("window.qelvuPlayer ? window.qelvuPlayer.state() : null"))
                      .toMap();
          return !state.value(QStringLiteral("failure")).toString().isEmpty();
        },
        40000));
    EXPECT_EQ(state.value(QStringLiteral("failure")).toString().toStdString(), c.failure);
    EXPECT_EQ(state.value(QStringLiteral("status")).toString().toStdString(), c.failure);
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('retry').textContent")).toString(),
              QStringLiteral("Retry"));
  }
}

}  // namespace
}  // namespace qelvu
