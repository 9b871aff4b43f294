// The guide's grid in a real window on an X server (the test runs under xvfb-run), driven with the
// keys a user presses: F3 opens it in the channel pane with the picture playing on above it,
// the arrows move through programmes and channels with their details below, Enter on the one on
// now plays the channel, Escape closes it; as a window of its own the choice is kept, as is the
// picture in the grid's corner; the details leave a small window's height to the grid. With
// QELVU_SHOTS set, the grid is saved there as grid.png.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/guide_grid_view.h"
#include "app/guide_test_data.h"
#include "app/main_window.h"
#include "channels/channel_sources.h"
#include "channels/source_list.h"
#include "fake_main_view.h"
#include "guide/guide_input.h"
#include "guide/guide_store.h"
#include "guide/guide_time.h"
#include "player/stream_player.h"
#include "support/temp_folder.h"
#include "test_addresses.h"

namespace qelvu {
namespace {

using test::G;

// The engine fixes its schemes when the application starts, which the test main does.
const bool kSchemeRegistered = (RegisterPlayerScheme(), true);

// XMLTV's time: 20260817120000 +0000.
using test::Stamp;

// Six channels in two categories with a day of programmes either side of now, of lengths that
// differ from channel to channel; the odd ones keep an archive. The window in a zone where it is
// about noon.
class GridWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSchemeRegistered);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const char* const zone = std::getenv("TZ");
    saved_zone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
    ::setenv("TZ", ("QLV" + std::to_string(static_cast<int>(now_ / 3600 % 24) - 12)).c_str(), 1);
    ::tzset();
    ::setenv("XDG_CACHE_HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    static const char* const kTitles[] = {"新闻联播", "天气预报", "焦点访谈", "欧冠联赛",
                                          "电视剧",   "纪录片",   "少儿节目", "综艺晚会",
                                          "体育新闻", "午夜剧场", "戏曲",     "音乐会"};
    std::string xml = "<tv>";
    std::string cache;
    const int64_t hour = now_ / 3600 * 3600;
    for (int c = 0; c < 6; ++c) {
      const std::string id = "C" + std::to_string(c);
      xml += "<channel id=\"" + id + "\"><display-name>" + id + "</display-name></channel>";
      const int64_t length = 1800 + 900 * (c % 4);
      int title = c;
      for (int64_t t = hour - 86400 + 600 * c; t < hour + 86400; t += length, ++title) {
        xml += "<programme channel=\"" + id + "\" start=\"" + Stamp(t) + "\" stop=\"" +
               Stamp(t + length) + "\"><title>" + kTitles[title % 12] + "</title><sub-title>第" +
               std::to_string(title) +
               "集</sub-title><desc>节目简介。</desc><category>新闻</category></programme>";
      }
      TChannelOptions options{"http://lists.test/tv.m3u", {}};
      options.tags.tvg_id = id;
      if (c % 2 == 1) {
        options.tags.catchup = "append";
        options.tags.catchup_source = "?playseek=${(b)timestamp}";
      }
      cache += G(c < 3 ? "央视|" : "卫视|") + G(("频道 " + std::to_string(c)).c_str()) +
               "|http://live.test/" + id + ".m3u8|" + EncodeChannelOptions(options) + "|\r\n";
    }
    xml += "</tv>";
    {
      TGuideStore store(TGuideStore::DefaultPath());
      TMemoryInput input(xml);
      std::vector<TMatchKey> keys;
      for (int c = 0; c < 6; ++c) keys.push_back({"C" + std::to_string(c), "", ""});
      store.Import("g", input, keys, TImportOptions{now_ - 2 * 86400, now_ + 2 * 86400, {}});
    }
    window_ = std::make_unique<TMainWindow>(services_, test::kAddresses);
    window_->resize(1000, 720);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    ASSERT_TRUE(WaitUntil([&] { return services_.scrapes > 0; }, 60000));
    window_->controller().FillChannelTree(cache);
    // The stubbed refresh never ends, so nothing takes away the empty list's hint.
    window_->SetTreeHint("");
    window_->tv1().Select(TreeNode::Channel(0, 1));
    window_->controller().tv1Change();
  }

  void TearDown() override {
    window_.reset();
    if (saved_zone_) {
      ::setenv("TZ", saved_zone_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  static bool WaitUntil(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > limit_ms) return false;
      QTest::qWait(20);
    }
    return true;
  }

  TGuideGridView* Grid() const { return window_->findChild<TGuideGridView*>("guideGrid"); }
  QString Details() const { return window_->findChild<QLabel*>("guideGridDetails")->text(); }
  void Key(Qt::Key key) { QTest::keyClick(Grid()->canvas(), key); }

  const int64_t now_ = std::time(nullptr);
  std::optional<std::string> saved_zone_;
  test::TTempFolder home_;
  test::RecordingServices services_;
  std::unique_ptr<TMainWindow> window_;
};

TEST_F(GridWindowTest, F3OpensTheGridOverTheChannelPaneAndItsKeysMoveAndPlay) {
  QWidget* pane = window_->findChild<QWidget*>("wb1");
  const int pane_height = pane->height();
  QTest::keyClick(window_.get(), Qt::Key_F3);
  ASSERT_NE(Grid(), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Grid()->isVisible(); }, 5000));
  EXPECT_FALSE(Grid()->isWindow());
  // The picture plays on above it.
  EXPECT_TRUE(pane->isVisible());
  EXPECT_LT(pane->height(), pane_height);
  EXPECT_LE(pane->geometry().bottom(), Grid()->geometry().top());

  TGuideGrid& grid = window_->controller().grid();
  ASSERT_EQ(grid.rows().size(), 8u);
  EXPECT_EQ(grid.rows()[static_cast<size_t>(grid.selected_row())].name, "频道 1");
  const std::optional<TProgramme> on_now = grid.Selected();
  ASSERT_TRUE(on_now);
  EXPECT_LE(on_now->start, now_);
  EXPECT_GT(on_now->stop, now_);
  EXPECT_TRUE(Details().startsWith(QString::fromStdString(on_now->title)));

  // A reminder on a programme to come is marked on it, and on it alone.
  std::optional<TProgramme> to_remind;
  for (int row = 0; row < static_cast<int>(grid.rows().size()) && !to_remind; ++row) {
    for (const TGridCell& cell : grid.Cells(row)) {
      if (cell.when != EGridWhen::kFuture || grid.rows()[static_cast<size_t>(row)].band) continue;
      ASSERT_TRUE(window_->controller().reminders().Remind(
          grid.rows()[static_cast<size_t>(row)].node, cell.programme));
      to_remind = cell.programme;
      break;
    }
  }
  ASSERT_TRUE(to_remind);
  int reminded = 0;
  for (int row = 0; row < static_cast<int>(grid.rows().size()); ++row) {
    for (const TGridCell& cell : grid.Cells(row)) {
      if (!cell.reminded) continue;
      EXPECT_EQ(cell.programme.title, to_remind->title);
      EXPECT_EQ(cell.programme.start, to_remind->start);
      ++reminded;
    }
  }
  EXPECT_EQ(reminded, 1);
  Grid()->canvas()->repaint();
  if (const char* shots = std::getenv("QELVU_SHOTS")) {
    std::filesystem::create_directories(shots);
    window_->grab().save(QString::fromStdString(std::string(shots) + "/grid.png"));
  }

  Key(Qt::Key_Right);
  const std::optional<TProgramme> next = grid.Selected();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->start, on_now->stop);
  EXPECT_TRUE(Details().startsWith(QString::fromStdString(next->title)));
  Key(Qt::Key_Down);
  EXPECT_EQ(grid.rows()[static_cast<size_t>(grid.selected_row())].name, "频道 2");
  Key(Qt::Key_Home);
  Key(Qt::Key_Return);
  EXPECT_EQ(window_->controller().PlayingNode(), TreeNode::Channel(0, 2));
  // The focus stays in the grid.
  EXPECT_TRUE(Grid()->isVisible());

  Key(Qt::Key_Escape);
  EXPECT_FALSE(Grid()->isVisible());
  EXPECT_EQ(pane->height(), pane_height);
}

TEST_F(GridWindowTest, TheWheelScrollsChannelsAndWithShiftTimeAndAHoverTellsTheTime) {
  QTest::keyClick(window_.get(), Qt::Key_F3);
  ASSERT_TRUE(WaitUntil([&] { return Grid() && Grid()->isVisible(); }, 5000));
  TGuideGrid& grid = window_->controller().grid();
  TGuideGridCanvas* canvas = Grid()->canvas();
  const QPoint middle = canvas->rect().center();
  const auto wheel = [&](Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(middle, canvas->mapToGlobal(middle), {}, QPoint(0, -120), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
  };
  grid.ScrollToRow(0);
  const int64_t left = grid.scroll_x();
  wheel(Qt::NoModifier);
  EXPECT_GT(grid.top_row(), 0);
  EXPECT_EQ(grid.scroll_x(), left);
  const int top = grid.top_row();
  wheel(Qt::ShiftModifier);
  EXPECT_GT(grid.scroll_x(), left);
  EXPECT_EQ(grid.top_row(), top);

  // Over a cell in view: its time and title.
  std::optional<TGridCell> cell;
  QPoint over;
  for (int row = grid.top_row(); !cell && row < static_cast<int>(grid.rows().size()); ++row) {
    const std::vector<TGridCell> cells = grid.Cells(row);
    if (cells.empty()) continue;
    cell = cells.front();
    over = canvas->CellRect(row, *cell).center();
  }
  ASSERT_TRUE(cell);
  QHelpEvent hover(QEvent::ToolTip, over, canvas->mapToGlobal(over));
  QApplication::sendEvent(canvas, &hover);
  ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, 5000));
  const QString start = QDateTime::fromSecsSinceEpoch(cell->programme.start).toString("HH:mm");
  EXPECT_TRUE(QToolTip::text().startsWith(start + QStringLiteral("–")))
      << QToolTip::text().toStdString();
  EXPECT_TRUE(QToolTip::text().endsWith(QString::fromStdString(cell->programme.title)));
}

TEST_F(GridWindowTest, AsAWindowOfItsOwnTheChoiceIsKept) {
  QWidget* pane = window_->findChild<QWidget*>("wb1");
  const int pane_height = pane->height();
  QTest::keyClick(window_.get(), Qt::Key_F3);
  ASSERT_TRUE(WaitUntil([&] { return Grid() && Grid()->isVisible(); }, 5000));
  Grid()->findChild<QCheckBox*>("guideGridOwnWindow")->click();
  EXPECT_TRUE(Grid()->isWindow());
  EXPECT_TRUE(Grid()->isVisible());
  // The channel pane has its room back; the window keeps its own size, whatever the window does.
  EXPECT_EQ(pane->height(), pane_height);
  const QSize own = Grid()->size();
  window_->resize(window_->width() - 20, window_->height() - 20);
  QApplication::processEvents();
  EXPECT_EQ(Grid()->size(), own);
  EXPECT_GE(own.width(), 900);
  // And back into the window, then out again.
  QCheckBox* own_window = Grid()->findChild<QCheckBox*>("guideGridOwnWindow");
  own_window->click();
  EXPECT_FALSE(Grid()->isWindow());
  EXPECT_TRUE(Grid()->isVisible());
  EXPECT_LT(pane->height(), window_->height() / 2);
  own_window->click();
  EXPECT_TRUE(Grid()->isWindow());
  const QSettings settings(QString::fromStdString(GetSettingsFileName()), QSettings::IniFormat);
  EXPECT_TRUE(settings.value(QStringLiteral("grid/own_window")).toBool());
  // "显示全部频道" changes nothing here: every channel has programmes.
  Grid()->findChild<QCheckBox*>("guideGridAll")->click();
  EXPECT_TRUE(window_->controller().grid().all());
  EXPECT_EQ(window_->controller().grid().rows().size(), 8u);
  Grid()->close();
  EXPECT_FALSE(Grid()->isVisible());

  // A new window opens it as a window of its own at once.
  window_.reset();
  window_ = std::make_unique<TMainWindow>(services_, test::kAddresses);
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_F3);
  ASSERT_TRUE(WaitUntil([&] { return Grid() && Grid()->isVisible(); }, 5000));
  EXPECT_TRUE(Grid()->isWindow());
}

TEST_F(GridWindowTest, ThePicturePlaysInTheGridsCornerWhenChosenAndTheChoiceIsKept) {
  QWidget* pane = window_->findChild<QWidget*>("wb1");
  const QRect pane_place = pane->geometry();
  QTest::keyClick(window_.get(), Qt::Key_F3);
  ASSERT_TRUE(WaitUntil([&] { return Grid() && Grid()->isVisible(); }, 5000));
  QCheckBox* corner = Grid()->findChild<QCheckBox*>("guideGridPictureInCorner");
  corner->click();
  QApplication::processEvents();
  // The grid has the whole channel pane; the picture plays on over its lower right corner, clear
  // of the details.
  EXPECT_EQ(Grid()->geometry(), pane_place);
  EXPECT_TRUE(pane->isVisible());
  EXPECT_LE(pane->width(), Grid()->width() / 2);
  EXPECT_TRUE(Grid()->geometry().contains(pane->geometry()));
  EXPECT_GT(pane->geometry().center().x(), Grid()->geometry().center().x());
  EXPECT_LE(pane->geometry().bottom(), Grid()->details()->mapTo(window_.get(), QPoint(0, 0)).y());
  // The banner heading the picture's pane would cover the grid's bar.
  QWidget* banner = window_->findChild<QWidget*>("pnlAd");
  EXPECT_FALSE(banner->isVisible());
  // It follows the window's size.
  window_->resize(1200, 800);
  QApplication::processEvents();
  EXPECT_TRUE(Grid()->geometry().contains(pane->geometry()));
  EXPECT_EQ(Grid()->geometry().right() - pane->geometry().right(), 8);
  const QSettings settings(QString::fromStdString(GetSettingsFileName()), QSettings::IniFormat);
  EXPECT_TRUE(settings.value(QStringLiteral("grid/picture_in_corner")).toBool());

  // Closed, the picture has its pane back; opened again, the grid keeps its corner for it.
  Key(Qt::Key_Escape);
  EXPECT_EQ(pane->geometry(), Grid()->geometry());
  EXPECT_FALSE(Grid()->isVisible());
  EXPECT_TRUE(banner->isVisible());
  QTest::keyClick(window_.get(), Qt::Key_F3);
  ASSERT_TRUE(WaitUntil([&] { return Grid()->isVisible(); }, 5000));
  EXPECT_LE(pane->width(), Grid()->width() / 2);
  // Unchosen, the picture plays above the grid again.
  corner->click();
  EXPECT_LE(pane->geometry().bottom(), Grid()->geometry().top());
  // As a window of its own the choice has no meaning.
  Grid()->findChild<QCheckBox*>("guideGridOwnWindow")->click();
  EXPECT_FALSE(corner->isEnabled());
}

// In a small window as in a large one, the details take at most a quarter of the grid, scrolled
// when they need more, and the grid keeps rows to show.
TEST_F(GridWindowTest, TheDetailsLeaveTheGridMostOfItsHeight) {
  const struct {
    int width;
    int height;
    int rows;  // at least this many channels in view
  } cases[] = {{780, 455, 3}, {1280, 800, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Opened in a window of that size.
    if (Grid() && Grid()->isVisible()) Key(Qt::Key_Escape);
    window_->resize(c.width, c.height);
    QApplication::processEvents();
    QTest::keyClick(window_.get(), Qt::Key_F3);
    ASSERT_TRUE(WaitUntil([&] { return Grid() && Grid()->isVisible(); }, 5000));
    QApplication::processEvents();
    const QScrollArea* details = Grid()->details();
    EXPECT_LE(details->height(), Grid()->height() / 4 + 1);
    EXPECT_GE((Grid()->canvas()->height() - TGuideGridCanvas::kDayBarHeight -
               TGuideGridCanvas::kTimesHeight) /
                  TGuideGridCanvas::kRowHeight,
              c.rows);
    // The selection's five lines (title, time, sub-title, description, categories) are all
    // there, to scroll to where they do not fit.
    EXPECT_EQ(Details().count(QLatin1Char('\n')), 4);
    const bool fits = details->widget()->sizeHint().height() <= details->viewport()->height();
    EXPECT_EQ(details->verticalScrollBar()->maximum() > 0, !fits);
  }
}

}  // namespace
}  // namespace qelvu
