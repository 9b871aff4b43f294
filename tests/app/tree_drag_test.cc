// Categories and channels dragged with the mouse in the real window's tree: a drop takes the
// place it is dropped on, shown at once, selected and kept in layout.txt; the tree offers no place
// in another category, and a search's filtered tree takes no drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/main_window.h"
#include "channels/channel_layout.h"
#include "channels/gbk.h"
#include "fake_main_view.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "test_addresses.h"

namespace qelvu {
namespace {

class TreeDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.show();
    // The first tick loads the list the logic finds: the tree is filled after it.
    const auto* first_tick = window_.findChild<QTimer*>(QStringLiteral("tmr1"));
    ASSERT_NE(first_tick, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([first_tick] { return !first_tick->isActive(); }));
    TChannelTree& tree = window_.tv1();
    tree.Clear();
    const TreeNode satellite = tree.AddCategory(Utf8ToGbk("卫视"));
    for (const char* name : {"湖南卫视", "东方卫视", "北京卫视"}) {
      tree.AddChannel(satellite, Utf8ToGbk(name), std::string("tv/") + name + ".htm");
    }
    const TreeNode central = tree.AddCategory(Utf8ToGbk("央视"));
    tree.AddChannel(central, "CCTV-1", "tv/c1.htm");
    tree.Expand(satellite);
    tree.Expand(central);
    QApplication::processEvents();
    view_ = window_.findChild<QTreeView*>(QStringLiteral("tv1"));
    line_ = view_->viewport()->findChild<QWidget*>(QStringLiteral("treeDropLine"));
    ASSERT_NE(line_, nullptr);
  }

  // The categories and their channels in the order the tree shows them.
  std::string Shown() const {
    std::string text;
    const QAbstractItemModel& model = *view_->model();
    for (int c = 0; c < model.rowCount(); ++c) {
      const QModelIndex category = model.index(c, 0);
      text += (c > 0 ? ") " : "") + category.data().toString().toStdString() + "(";
      for (int r = 0; r < model.rowCount(category); ++r) {
        text += (r > 0 ? " " : "") + model.index(r, 0, category).data().toString().toStdString();
      }
    }
    return text + ")";
  }
  QPoint At(const std::string& shown) const {
    const QModelIndexList found = view_->model()->match(
        view_->model()->index(0, 0), Qt::DisplayRole, QString::fromStdString(shown), 1,
        Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1) << shown;
    return found.isEmpty() ? QPoint() : view_->visualRect(found.front()).center();
  }
  // Presses on `from`, moves to `to` in a few steps and reports whether the drop line showed
  // there, then releases.
  bool Drag(const std::string& from, const std::string& to) {
    QWidget* viewport = view_->viewport();
    const QPoint start = At(from);
    const QPoint end = At(to);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 4; ++step) {
      QTest::mouseMove(viewport, start + (end - start) * step / 4);
    }
    const bool line = line_->isVisible();
    if (line) {
      // Drawn where it stands, in the selection's colour, over the rows.
      const QImage shot = viewport->grab().toImage();
      EXPECT_EQ(shot.pixelColor(viewport->width() / 2, line_->geometry().center().y()),
                view_->palette().color(QPalette::Highlight));
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    EXPECT_FALSE(line_->isVisible());
    return line;
  }
  static std::string LayoutText() {
    std::ifstream in(TChannelLayout::FileName(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Before the window: it takes the layout's file from it.
  test::TTempFolder data_;
  test::TScopedEnv data_home_{"XDG_DATA_HOME", data_.path()};
  test::RecordingServices services_;
  TMainWindow window_{services_, test::kAddresses};
  QTreeView* view_ = nullptr;
  QWidget* line_ = nullptr;
};

TEST_F(TreeDragTest, ADropTakesThePlaceItIsDroppedOn) {
  const std::string before = "卫视 (3)(湖南卫视 东方卫视 北京卫视) 央视 (1)(CCTV-1)";
  ASSERT_EQ(Shown(), before);

  // Over another category's channel no place shows, and the drop there changes nothing.
  EXPECT_FALSE(Drag("湖南卫视", "CCTV-1"));
  EXPECT_EQ(Shown(), before);
  EXPECT_FALSE(std::filesystem::exists(TChannelLayout::FileName()));

  // A channel up to the top of its category: shown there, selected, kept.
  EXPECT_TRUE(Drag("北京卫视", "湖南卫视"));
  const std::string moved = "卫视 (3)(北京卫视 湖南卫视 东方卫视) 央视 (1)(CCTV-1)";
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown() == moved; })) << Shown();
  EXPECT_EQ(view_->currentIndex().data().toString(), QStringLiteral("北京卫视"));
  const std::string kept = LayoutText();
  const size_t first = kept.find(TChannelLayout::KeyOf(Utf8ToGbk("北京卫视")));
  ASSERT_NE(first, std::string::npos) << kept;
  EXPECT_LT(first, kept.find(TChannelLayout::KeyOf(Utf8ToGbk("湖南卫视"))));

  // A category onto another, over one of that category's channels.
  EXPECT_TRUE(Drag("央视 (1)", "东方卫视"));
  const std::string categories = "央视 (1)(CCTV-1) 卫视 (3)(北京卫视 湖南卫视 东方卫视)";
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown() == categories; })) << Shown();
  EXPECT_EQ(view_->currentIndex().data().toString(), QStringLiteral("央视 (1)"));
  EXPECT_NE(LayoutText(), kept);

  // A search's filtered tree: no drag.
  TChannelTree& tree = window_.tv1();
  tree.ShowOnly({TreeNode::Channel(1, 0), TreeNode::Channel(1, 1)});
  QApplication::processEvents();
  EXPECT_FALSE(Drag("湖南卫视", "北京卫视"));
  tree.ShowAll();
  QApplication::processEvents();
  EXPECT_EQ(Shown(), categories);
}

}  // namespace
}  // namespace qelvu
