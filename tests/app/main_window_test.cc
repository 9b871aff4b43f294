#include "app/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDialogButtonBox>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/guide_channel_dialog.h"
#include "app/program_voice.h"
#include "app/qt_channel_tree.h"
#include "app/sources_dialog.h"
#include "channels/channel_lines.h"
#include "channels/channel_sources.h"
#include "channels/gbk.h"
#include "channels/source_list.h"
#include "fake_main_view.h"
#include "support/scoped_env.h"
#include "support/shown_text.h"
#include "support/temp_folder.h"
#include "test_addresses.h"
#include "widgets/size_panel.h"
#include "widgets/status_bar.h"
#include "widgets/styled_label.h"
#include "widgets/styled_tree_view.h"

namespace qelvu {
namespace {

using test::kAddresses;

class MainWindowTest : public ::testing::Test {
 protected:
  test::RecordingServices services_;
  TMainWindow window_{services_, kAddresses};

  QWidget* Find(const char* name) {
    QWidget* widget = window_.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
};

// Where the layout table puts each component at the window's smallest size, 780 x 455.
struct Placed {
  const char* name;
  const char* parent;
  QRect geometry;
};
const Placed kSmallestLayout[] = {
    {"pnlNotes", "Main", {585, 0, 195, 421}},
    {"tv1", "pnlNotes", {8, 0, 187, 340}},
    {"spnl2", "pnlNotes", {8, 340, 187, 81}},
    {"lbl2", "spnl2", {3, 10, 60, 12}},
    {"edt1", "spnl2", {63, 5, 65, 20}},
    {"btn1", "spnl2", {132, 4, 21, 22}},
    {"spnl1", "spnl2", {0, 31, 187, 50}},
    {"wb2", "spnl1", {2, 2, 183, 46}},
    {"wb1", "Main", {0, 0, 585, 421}},
    // pnlAd starts 591 wide and is set to the channel pane's width at creation.
    {"pnlAd", "Main", {-3, 0, 585, 36}},
    {"statusBar1", "Main", {0, 421, 780, 34}},
    {"marquee1", "statusBar1", {0, 0, 262, 34}},
    {"marquee2", "statusBar1", {262, 0, 211, 34}},
    {"statusPane1", "statusBar1", {473, 0, 118, 34}},
    {"pnl1", "Main", {218, 247, 185, 41}},
};

TEST_F(MainWindowTest, ComponentsSitWhereTheLayoutPutsThem) {
  EXPECT_EQ(window_.size(), QSize(780, 455));
  // The edges can be dragged, never below the size the table is drawn for.
  EXPECT_EQ(window_.minimumSize(), QSize(780, 455));
  EXPECT_GT(window_.maximumSize().width(), 1920);
  EXPECT_GT(window_.maximumSize().height(), 1080);
  for (const Placed& c : kSmallestLayout) {
    SCOPED_TRACE(c.name);
    QWidget* widget = Find(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(c.parent));
    EXPECT_EQ(widget->geometry(), c.geometry);
  }
}

// Grown, the channel pane takes the extra width and height, the channel column the extra height
// and the status bar the extra width; shrunk again, everything is back where the table says.
TEST_F(MainWindowTest, AGrownWindowGivesItsRoomToTheChannelPane) {
  window_.show();
  window_.resize(1280, 760);  // 500 wider, 305 taller
  QApplication::processEvents();
  ASSERT_EQ(window_.size(), QSize(1280, 760));
  // The banner follows the channel pane on the logic's next tick.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Find("pnlAd")->width() == 1085; }));
  const Placed grown[] = {
      {"wb1", "Main", {0, 0, 1085, 726}},
      {"pnlAd", "Main", {-3, 0, 1085, 36}},
      {"pnlNotes", "Main", {1085, 0, 195, 726}},
      {"tv1", "pnlNotes", {8, 0, 187, 645}},
      {"spnl2", "pnlNotes", {8, 645, 187, 81}},
      {"wb2", "spnl1", {2, 2, 183, 46}},
      {"statusBar1", "Main", {0, 726, 1280, 34}},
      {"marquee1", "statusBar1", {0, 0, 262, 34}},
      {"statusPane1", "statusBar1", {473, 0, 618, 34}},
      // As far into the channel pane, in proportion, as at the smallest size.
      {"pnl1", "Main", {218 * 1085 / 585, 247 * 726 / 421, 185, 41}},
  };
  for (const Placed& c : grown) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Find(c.name)->geometry(), c.geometry);
  }
  // The link keeps its place at the status bar's right end.
  EXPECT_EQ(Find("urlLabel1")->x(), 623 + 500);

  window_.resize(600, 300);  // below the smallest: held there
  QApplication::processEvents();
  EXPECT_EQ(window_.size(), QSize(780, 455));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Find("pnlAd")->width() == 585; }));
  for (const Placed& c : kSmallestLayout) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Find(c.name)->geometry(), c.geometry);
  }
  EXPECT_EQ(Find("urlLabel1")->x(), 623);
}

// A guide channel's day takes the notice pane's place and half of the channel column, growing
// with it; the tree keeps the rest and the picture its width. Hidden, everything is back where
// the table says.
TEST_F(MainWindowTest, TheProgrammeListTakesHalfTheColumnBesideTheTree) {
  window_.show();
  QApplication::processEvents();
  TProgrammeDay day;
  day.channel_name = "CCTV-1";
  day.date = "8月17日 星期一";
  day.heading = "CCTV-1 8月17日 星期一";
  day.lines = {{"11:00", "早间新闻", false, 0, "回看"},
               {"11:50", "新闻", true, 33, "从头播放"},
               {"12:20", "电视剧"}};
  TMainView& view = window_;
  view.ShowProgrammes(day);
  // The column arranges its children on its next layout pass.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Find("tv1")->height() == 211; }));
  const Placed shown[] = {
      {"wb1", "Main", {0, 0, 585, 421}},         {"tv1", "pnlNotes", {8, 0, 187, 211}},
      {"spnl2", "pnlNotes", {8, 211, 187, 210}}, {"spnl1", "spnl2", {0, 31, 187, 179}},
      {"programmes", "spnl1", {2, 2, 183, 175}},
  };
  for (const Placed& c : shown) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Find(c.name)->geometry(), c.geometry);
  }
  EXPECT_TRUE(Find("wb2")->isHidden());
  EXPECT_EQ(static_cast<QLabel*>(Find("programmesName"))->text(), QStringLiteral("CCTV-1"));
  EXPECT_EQ(static_cast<QLabel*>(Find("programmesDate"))->text(), QStringLiteral("8月17日 星期一"));
  auto* list = static_cast<QListWidget*>(Find("programmesList"));
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 1);  // the one on now
  EXPECT_TRUE(list->item(1)->font().bold());

  window_.resize(1280, 760);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Find("tv1")->height() == 363; }));
  EXPECT_EQ(Find("spnl2")->geometry(), QRect(8, 363, 187, 363));
  EXPECT_EQ(Find("tv1")->geometry(), QRect(8, 0, 187, 363));

  window_.resize(780, 455);
  view.HideProgrammes();
  // The banner follows the channel pane on the logic's next tick.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Find("pnlAd")->width() == 585; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Find("tv1")->height() == 340; }));
  EXPECT_TRUE(Find("programmes")->isHidden());
  for (const Placed& c : kSmallestLayout) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Find(c.name)->geometry(), c.geometry);
  }
}

// The programme search's results take the programme list's place, with each line's day and
// channel and no day buttons, and give the day back when the search ends; a day that came
// meanwhile waits under them.
TEST_F(MainWindowTest, FoundProgrammesShowInTheProgrammeListsPlace) {
  window_.show();
  QApplication::processEvents();
  TMainView& view = window_;
  TProgrammeDay day;
  day.channel_name = "CCTV-1";
  day.date = "8月17日 星期一";
  day.heading = "CCTV-1 8月17日 星期一";
  day.lines = {{"11:50", "新闻", true, 33}};
  view.ShowProgrammes(day);
  TFoundProgrammes found;
  found.heading = "节目“ouguan”：2 个";
  found.lines = {{"08-16 20:00", "CCTV-1", "欧冠 半决赛", TFoundLine::TWhen::Past, "回看"},
                 {"08-17 21:00", "湖南卫视", "欧冠 决赛", TFoundLine::TWhen::Future}};
  found.current = 1;
  view.ShowFoundProgrammes(found);
  auto* list = static_cast<QListWidget*>(Find("programmesList"));
  EXPECT_FALSE(Find("programmes")->isHidden());
  EXPECT_TRUE(Find("programmesDate")->isHidden());
  EXPECT_EQ(static_cast<QLabel*>(Find("programmesName"))->text(),
            QStringLiteral("节目“ouguan”：2 个"));
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("08-16 20:00  CCTV-1  欧冠 半决赛"));
  EXPECT_EQ(list->currentRow(), 1);

  day.lines.push_back({"12:20", "电视剧"});
  view.ShowProgrammes(day);
  EXPECT_EQ(list->count(), 2) << "the results stay over the day";
  view.HideFoundProgrammes();
  EXPECT_FALSE(Find("programmesDate")->isHidden());
  EXPECT_EQ(static_cast<QLabel*>(Find("programmesName"))->text(), QStringLiteral("CCTV-1"));
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), QStringLiteral("12:20  电视剧"));

  // Without a day the notice pane comes back.
  view.ShowFoundProgrammes(found);
  view.HideProgrammes();
  EXPECT_FALSE(Find("programmes")->isHidden());
  view.HideFoundProgrammes();
  EXPECT_TRUE(Find("programmes")->isHidden());
  EXPECT_FALSE(Find("wb2")->isHidden());
}

// A status text longer than the pane takes the room up to the bar's end, where the link was.
TEST_F(MainWindowTest, ALongStatusTextWidensItsPane) {
  window_.SetStatusPaneCaption("free-tv-playlist.m3u8 读取失败：Socket Error # 10061");
  QWidget* pane = Find("statusPane1");
  EXPECT_GT(pane->width(), 118);
  EXPECT_LE(pane->x() + pane->width(), 780);
  EXPECT_EQ(pane->toolTip(),
            QStringLiteral("free-tv-playlist.m3u8 读取失败：Socket Error # 10061"));
  EXPECT_TRUE(Find("urlLabel1")->isHidden());  // the link gives way
  window_.SetStatusPaneCaption(" 版本3.2.0.0");
  EXPECT_EQ(pane->geometry(), QRect(473, 0, 118, 34));
  EXPECT_FALSE(Find("urlLabel1")->isHidden());
  // Longer than the bar's end: cut with an ellipsis, whole in its tooltip.
  const std::string longest =
      "free-tv-playlist.m3u8 读取失败：" + std::string(300, 'x') + " 节目单 3 个读取失败";
  window_.SetStatusPaneCaption(longest);
  auto* status = static_cast<TCustomStatusPane*>(pane);
  EXPECT_LE(pane->x() + pane->width(), 780);
  EXPECT_LE(status->TextWidth(status->Caption()), status->TextRect().Width());
  EXPECT_TRUE(status->Caption().endsWith(QChar(0x2026))) << status->Caption().toStdString();
  EXPECT_EQ(pane->toolTip(), QString::fromStdString(longest));
  EXPECT_TRUE(Find("urlLabel1")->isHidden());
}

TEST_F(MainWindowTest, LaterComponentsLieAbove) {
  const QObjectList& children = window_.children();
  const auto z = [&](const char* name) { return children.indexOf(Find(name)); };
  EXPECT_LT(z("wb1"), z("pnlAd"));
  EXPECT_LT(z("wb1"), z("pnl1"));
  EXPECT_LT(z("pnlNotes"), z("wb1"));
}

TEST_F(MainWindowTest, CaptionsColoursAndFonts) {
  EXPECT_EQ(window_.windowTitle(), QStringLiteral("Qelvu网络电视播放器 V3.2.0.0"));
  struct Case {
    const char* name;
    QString text;
    int pixel_size;
    QColor color;
  } cases[] = {
      {"lbl2", QStringLiteral("电视台搜索"), 12, QColor(0, 0, 255)},
      {"pnlAd", QStringLiteral("Marvoli电话软件    不换号码    打遍全国4分钱/分钟"), 19,
       QColor(0, 0, 255)},
      {"pnl1", QStringLiteral("正在从服务器下载数据..."), 12, QColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* label = qobject_cast<QLabel*>(Find(c.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), c.text);
    if (c.pixel_size > 0) {
      EXPECT_EQ(label->font().pixelSize(), c.pixel_size);
    }
    if (c.color.isValid()) {
      EXPECT_EQ(label->palette().color(QPalette::WindowText), c.color);
    }
  }
  struct PaneCase {
    const char* name;
    QString text;
    int pixel_size;
    TColor color;
  } panes[] = {
      {"marquee1", QStringLiteral("Marvoli官方网站：service.test "), 16, RGB(255, 0, 0)},
      {"marquee2", QStringLiteral("立即免费注册获赠话费"), 16, RGB(255, 0, 0)},
      {"statusPane1", QStringLiteral(" 版本3.2.0.0"), 12, clWindowText},
  };
  for (const PaneCase& c : panes) {
    SCOPED_TRACE(c.name);
    auto* pane = qobject_cast<TCustomStatusPane*>(Find(c.name));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->Caption(), c.text);
    EXPECT_EQ(pane->font().pixelSize(), c.pixel_size);
    EXPECT_EQ(pane->FontColor(), c.color);
  }
  auto* link = qobject_cast<TUrlLabel*>(Find("urlLabel1"));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Caption(), QStringLiteral("Pemblo  一分钟会打字"));
  EXPECT_EQ(link->font().pixelSize(), 13);
  EXPECT_TRUE(link->Visited());
  EXPECT_EQ(link->FontColor(), RGB(128, 0, 128));
  EXPECT_EQ(link->URL(), QStringLiteral("pen.test"));
  // Sized to its text, as with the program's original font, where that gave 125 x 13.
  EXPECT_EQ(link->parentWidget(), Find("statusBar1"));
  EXPECT_EQ(link->geometry(), QRect(QPoint(623, 10), link->AutoSizeExtent()));
  EXPECT_TRUE(Find("pnlAd")->font().bold());
  EXPECT_TRUE(Find("urlLabel1")->font().underline());
  EXPECT_FALSE(Find("pnl1")->isHidden());  // visible from the start
  EXPECT_FALSE(Find("urlLabel1")->isHidden());
}

TEST_F(MainWindowTest, RefreshMessageIsHandledBeforeTheSendReturns) {
  window_.SendGetTvList();
  EXPECT_EQ(services_.refreshes, 1);
}

TEST_F(MainWindowTest, TreeMenuAndHint) {
  auto* menu = window_.findChild<QMenu*>(QStringLiteral("tv1Menu"));
  ASSERT_NE(menu, nullptr);
  QStringList captions;
  for (const QAction* action : menu->actions()) captions << action->text();
  EXPECT_EQ(captions,
            (QStringList{"添加播放列表文件…", "添加播放列表网址…", "添加服务商账号…", "频道来源…",
                         "立即刷新", "节目表", "", "检测频道", "隐藏失效频道", "", "隐藏", "上移",
                         "下移", "锁定分类", "管理频道…", "设置…"}));

  auto* hint = window_.findChild<QLabel*>(QStringLiteral("tv1Hint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->parentWidget(), window_.findChild<QTreeView*>(QStringLiteral("tv1"))->viewport());
  window_.SetTreeHint("右键添加播放列表");
  EXPECT_FALSE(hint->isHidden());
  EXPECT_EQ(hint->text(), QStringLiteral("右键添加播放列表"));
  window_.SetTreeHint("");
  EXPECT_TRUE(hint->isHidden());
}

// The menu on a channel: its own items first, then the sources'; each acts on the channel
// right-clicked, not on the selection.
TEST(MainWindowChannelMenuTest, ChannelItemsThenTheSources) {
  test::TTempFolder data;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  test::RecordingServices services;
  TMainWindow window(services, kAddresses);
  TChannelTree& tree = window.tv1();
  tree.AddChannel(tree.AddCategory(Utf8ToGbk("卫视")), Utf8ToGbk("湖南卫视"), "tv/hn.htm");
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
  const auto captions = [](const QMenu* menu) {
    QStringList list;
    for (const QAction* action : menu->actions()) {
      list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return list;
  };
  const auto choose = [](QMenu* menu, const QString& caption) {
    for (QAction* action : menu->actions()) {
      if (action->text() == caption) action->trigger();
    }
  };

  EXPECT_EQ(menu_on(model.index(0, 0)), sources);  // a category
  EXPECT_EQ(menu_on(QModelIndex()), sources);      // no node
  QMenu* menu = menu_on(model.index(0, 0, model.index(0, 0)));
  EXPECT_EQ(captions(menu), (QStringList{"播放",
                                         "加入收藏",
                                         "复制地址",
                                         "在浏览器中打开",
                                         "锁定频道",
                                         "-",
                                         "添加播放列表文件…",
                                         "添加播放列表网址…",
                                         "添加服务商账号…",
                                         "频道来源…",
                                         "立即刷新",
                                         "节目表",
                                         "-",
                                         "检测频道",
                                         "隐藏失效频道",
                                         "-",
                                         "隐藏",
                                         "上移",
                                         "下移",
                                         "锁定分类",
                                         "管理频道…",
                                         "设置…"}));
  // A category's lock is offered on categories alone.
  const auto shown = [](const QMenu* menu, const QString& caption) {
    for (const QAction* action : menu->actions()) {
      if (action->text() == caption) return action->isVisible();
    }
    return false;
  };
  EXPECT_FALSE(shown(menu, "锁定分类"));
  EXPECT_TRUE(shown(menu_on(model.index(0, 0)), "锁定分类"));
  menu = menu_on(model.index(0, 0, model.index(0, 0)));
  choose(menu, "加入收藏");
  // The menu acts on the row right-clicked, which is highlighted before it opens.
  EXPECT_EQ(view->currentIndex(), model.index(0, 0, model.index(1, 0)));
  // A category says how many channels it holds.
  EXPECT_EQ(model.index(0, 0).data(), QStringLiteral("我的收藏 (1)"));
  EXPECT_EQ(model.index(1, 0).data(), QStringLiteral("卫视 (1)"));

  menu = menu_on(model.index(0, 0, model.index(0, 0)));  // the favourite's own node
  EXPECT_EQ(captions(menu).at(1), QStringLiteral("取消收藏"));
  choose(menu, "复制地址");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://tv.test/tv/hn.htm"));
  choose(menu, "在浏览器中打开");
  EXPECT_EQ(services.opened, std::vector<std::string>{"http://tv.test/tv/hn.htm"});
  choose(menu, "取消收藏");
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_TRUE(window.controller().favourites().Empty());

  // A menu left open while its channel goes does nothing.
  menu = menu_on(model.index(0, 0, model.index(0, 0)));
  tree.Clear();
  choose(menu, "加入收藏");
  EXPECT_TRUE(window.controller().favourites().Empty());

  // "隐藏" takes the channel, and its category left empty, out of the tree.
  tree.AddChannel(tree.AddCategory(Utf8ToGbk("卫视")), Utf8ToGbk("湖南卫视"), "tv/hn.htm");
  choose(menu_on(model.index(0, 0, model.index(0, 0))), "隐藏");
  EXPECT_EQ(tree.CategoryCount(), 0);
}

TEST(QtChannelTreeTest, PinnedCategoriesSitAboveTheListApartFromIt) {
  QTreeView view;
  auto& tree = *new TQtChannelTree(&view);
  // Aborts the test program on the first signal out of step with the rows.
  QAbstractItemModelTester checker(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const TreeNode a = tree.AddCategory("A");
  tree.AddChannel(a, "x", "1");
  tree.AddChannel(a, "y", "2");
  const auto top = [&tree] {
    QStringList rows;
    for (int row = 0; row < tree.rowCount(); ++row) {
      rows << tree.index(row, 0).data(Qt::EditRole).toString();
    }
    return rows;
  };

  tree.SetPinned({{"F", {{"f1", "f.htm", ""}}}});
  EXPECT_EQ(top(), (QStringList{"F", "A"}));
  EXPECT_EQ(tree.NodeCount(), 3);  // the list alone
  EXPECT_EQ(tree.NodeText(tree.NodeAt(0)), "A");
  tree.Expand(a);
  tree.Select(TreeNode::Channel(0, 1));

  tree.SetPinned(
      {{"F", {{"f1", "f.htm", ""}}}, {"R", {{"r1", "r1.htm", ""}, {"r2", "r2.htm", ""}}}});
  EXPECT_EQ(top(), (QStringList{"F", "R", "A"}));
  EXPECT_TRUE(view.isExpanded(tree.index(2, 0)));       // A, two rows down
  EXPECT_EQ(tree.Selected(), TreeNode::Channel(0, 1));  // the list's rows moved down under it
  const TreeNode r2 = TreeNode::PinnedChannel(1, 1);
  tree.Select(r2);
  EXPECT_EQ(tree.Selected(), r2);
  EXPECT_EQ(tree.NodeText(r2), "r2");
  EXPECT_EQ(*tree.NodeData(r2), "r2.htm");
  EXPECT_EQ(tree.NodeParent(r2), TreeNode::PinnedCategory(1));
  EXPECT_EQ(tree.NodeOf(tree.index(2, 0)), a);
  EXPECT_THROW(tree.AddChannel(TreeNode::PinnedCategory(0), "w", ""), std::invalid_argument);

  tree.Expand(TreeNode::PinnedCategory(1));
  tree.SetPinned({{"R", {{"r2", "r2.htm", ""}, {"r1", "r1.htm", ""}}}});
  EXPECT_EQ(top(), (QStringList{"R", "A"}));
  EXPECT_TRUE(view.isExpanded(tree.index(0, 0)));  // R stayed, so did its expansion
  EXPECT_EQ(tree.index(0, 0, tree.index(0, 0)).data(), "r2");
  EXPECT_EQ(tree.AddCategory("B"), TreeNode::Category(1));
  EXPECT_EQ(top(), (QStringList{"R", "A", "B"}));

  tree.Clear();
  EXPECT_EQ(top(), QStringList{"R"});
  EXPECT_EQ(tree.NodeCount(), 0);
  EXPECT_TRUE(view.isExpanded(tree.index(0, 0)));
  tree.SetPinned({});
  EXPECT_EQ(tree.rowCount(), 0);
}

// The keys the window hands to its logic: "/" from the tree and Escape from the search box, which
// typed text leaves alone.
TEST_F(MainWindowTest, SlashAndEscapeMoveBetweenTreeAndSearchBox) {
  window_.show();
  window_.activateWindow();
  QApplication::processEvents();
  auto* edit = static_cast<QLineEdit*>(Find("edt1"));
  QWidget* tree = Find("tv1");
  const auto press = [](QWidget* widget, Qt::Key key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
  };
  tree->setFocus();
  press(tree, Qt::Key_Slash, QStringLiteral("/"));
  EXPECT_TRUE(edit->hasFocus());
  press(edit, Qt::Key_Slash, QStringLiteral("/"));
  EXPECT_EQ(edit->text(), QStringLiteral("/"));
  press(edit, Qt::Key_Escape, QString());
  EXPECT_EQ(edit->text(), QString());
  EXPECT_TRUE(tree->hasFocus());
}

// Digits typed on the tree show over the channel pane's corner until Escape; in the search box
// they are text.
TEST_F(MainWindowTest, DigitsTypedShowOverTheChannelPane) {
  window_.controller().FillChannelTree(Utf8ToGbk("央视|CCTV-1|c1|\r\n央视|CCTV-2|c2|\r\n"));
  window_.controller().ListChanged(nullptr);
  window_.show();
  window_.activateWindow();
  QApplication::processEvents();
  auto* overlay = window_.findChild<QLabel*>(QStringLiteral("numberOverlay"));
  ASSERT_NE(overlay, nullptr);
  QWidget* tree = Find("tv1");
  tree->setFocus();
  QTest::keyClicks(tree, QStringLiteral("12"));
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->text(), QStringLiteral("12"));
  EXPECT_GT(overlay->x(), Find("wb1")->width() / 2);  // the pane's right corner
  QTest::keyClick(tree, Qt::Key_Escape);
  EXPECT_FALSE(overlay->isVisible());

  auto* edit = static_cast<QLineEdit*>(Find("edt1"));
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral("5"));
  EXPECT_EQ(edit->text(), QStringLiteral("5"));
  EXPECT_FALSE(overlay->isVisible());
}

// A configuration's lists, the later lines of its note, stand under it.
TEST(SourcesDialogTest, AConfigurationsListsStandUnderIt) {
  TSources sources;
  sources.Add(TChannelSource::Playlist("http://c.test/tvbox.json"));
  TSourcesDialog dialog(sources, "http://tv.test/",
                        {"", "2 个频道，已读取\n    直播  http://c.test/live.txt（2 个频道）"},
                        nullptr);
  EXPECT_EQ(dialog.list()->item(1)->text(),
            QStringLiteral("http://c.test/tvbox.json    （2 个频道，已读取）\n"
                           "    直播  http://c.test/live.txt（2 个频道）"));
}

TEST(SourcesDialogTest, AddsRemovesAndMovesWithEachSourcesNote) {
  TSources sources;
  sources.Add(TChannelSource::Playlist("http://a.test/a.m3u"));
  sources.Add(TChannelSource::Playlist("/b.m3u"));
  TSourcesDialog dialog(sources, "http://tv.test/", {"", "12 个频道", "3 个频道，读取失败：gone"},
                        nullptr);
  const auto texts = [&dialog] {
    QStringList list;
    for (int i = 0; i < dialog.list()->count(); ++i) list << dialog.list()->item(i)->text();
    return list;
  };
  EXPECT_EQ(texts(),
            (QStringList{"频道目录网站 http://tv.test/", "http://a.test/a.m3u    （12 个频道）",
                         "/b.m3u    （3 个频道，读取失败：gone）"}));
  const auto click = [&dialog](const char* name) {
    dialog.findChild<QPushButton*>(QLatin1String(name))->click();
  };
  EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("up"))->isEnabled());
  click("down");  // the directory site, selected first, one down
  click("down");
  EXPECT_EQ(texts(), (QStringList{"http://a.test/a.m3u    （12 个频道）",
                                  "/b.m3u    （3 个频道，读取失败：gone）",
                                  "频道目录网站 http://tv.test/"}));
  EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("down"))->isEnabled());
  click("remove");
  click("up");  // the selection moved to the last one left
  EXPECT_EQ(texts(), (QStringList{"/b.m3u    （3 个频道，读取失败：gone）",
                                  "http://a.test/a.m3u    （12 个频道）"}));
  // "添加…" asks for a file or an address; one already listed is only selected.
  std::vector<bool> asked;
  dialog.AskPlaylist = [&asked](bool file) -> std::optional<TChannelSource> {
    asked.push_back(file);
    return TChannelSource::Playlist(file ? "/c.m3u" : "http://a.test/a.m3u");
  };
  auto* add_menu = dialog.findChild<QPushButton*>(QStringLiteral("add"))->menu();
  ASSERT_NE(add_menu, nullptr);
  add_menu->actions().at(0)->trigger();
  add_menu->actions().at(1)->trigger();
  EXPECT_EQ(asked, (std::vector{true, false}));
  EXPECT_EQ(dialog.list()->currentRow(), 1);
  EXPECT_EQ(texts().back(), QStringLiteral("/c.m3u    （确定后读取）"));
  EXPECT_EQ(dialog.sources().Items(), (std::vector{TChannelSource::Playlist("/b.m3u"),
                                                   TChannelSource::Playlist("http://a.test/a.m3u"),
                                                   TChannelSource::Playlist("/c.m3u")}));
  // The caller's list is a copy the dialog leaves alone.
  EXPECT_EQ(sources.Items().size(), 3u);
}

TEST(SourcesDialogTest, GuidesOfTheUsersOwnAreListedAddedAndRemoved) {
  TSources sources;
  sources.AddGuide("http://epg.test/a.xml.gz");
  TSourcesDialog dialog(sources, "http://tv.test/", {}, nullptr);
  const auto texts = [&dialog] {
    QStringList list;
    for (int i = 0; i < dialog.guides()->count(); ++i) list << dialog.guides()->item(i)->text();
    return list;
  };
  EXPECT_EQ(texts(), QStringList{"http://epg.test/a.xml.gz"});
  auto* remove = dialog.findChild<QPushButton*>(QStringLiteral("removeGuide"));
  EXPECT_FALSE(remove->isEnabled());  // nothing selected
  auto* add = dialog.findChild<QPushButton*>(QStringLiteral("addGuide"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->text(), QStringLiteral("添加节目单…"));
  std::vector<bool> asked;
  dialog.AskGuide = [&asked](bool file) -> std::optional<std::string> {
    asked.push_back(file);
    return file ? "/guides/e.xml" : "http://epg.test/a.xml.gz";
  };
  add->menu()->actions().at(0)->trigger();
  add->menu()->actions().at(1)->trigger();  // listed already: only selected
  EXPECT_EQ(asked, (std::vector{true, false}));
  EXPECT_EQ(texts(), (QStringList{"http://epg.test/a.xml.gz", "/guides/e.xml"}));
  EXPECT_EQ(dialog.guides()->currentRow(), 0);
  EXPECT_TRUE(remove->isEnabled());
  remove->click();
  EXPECT_EQ(texts(), QStringList{"/guides/e.xml"});
  EXPECT_EQ(dialog.sources().Guides(), std::vector<std::string>{"/guides/e.xml"});
  // The sources themselves are left as they were.
  EXPECT_EQ(dialog.sources().Items(), sources.Items());
}

// "节目单频道…": typing narrows the guide channels by id or any display name; the rules and
// "none" stay offered.
TEST(GuideChannelDialogTest, TypingNarrowsTheListAndTheSelectionIsThePick) {
  const std::vector<TGuideChannel> channels = {
      {"CCTV1", {"CCTV-1 综合"}, ""}, {"hunan", {"湖南卫视", "Hunan TV"}, ""}, {"x9", {}, ""}};
  TGuideChannelDialog dialog("湖南卫视 高清", channels, {TGuidePick::TKind::Rules, "hunan"},
                             nullptr);
  const auto shown = [&dialog] {
    QStringList list;
    for (int i = 0; i < dialog.list()->count(); ++i) {
      if (!dialog.list()->item(i)->isHidden()) list << dialog.list()->item(i)->text();
    }
    return list;
  };
  EXPECT_EQ(shown(), (QStringList{"（自动匹配）", "（无节目单）", "CCTV-1 综合  [CCTV1]",
                                  "湖南卫视  [hunan]  （自动）", "x9  [x9]"}));
  EXPECT_EQ(dialog.Pick(), TGuidePick());
  const struct {
    const char* typed;
    QStringList channels;
    std::optional<TGuidePick> pick;
  } cases[] = {
      {"hunan tv",
       {"湖南卫视  [hunan]  （自动）"},
       TGuidePick{TGuidePick::TKind::Channel, "hunan"}},
      {"cctv", {"CCTV-1 综合  [CCTV1]"}, TGuidePick{TGuidePick::TKind::Channel, "CCTV1"}},
      // Pinyin, whole or by initials, as the channel search takes it.
      {"hnws", {"湖南卫视  [hunan]  （自动）"}, TGuidePick{TGuidePick::TKind::Channel, "hunan"}},
      {"zonghe", {"CCTV-1 综合  [CCTV1]"}, TGuidePick{TGuidePick::TKind::Channel, "CCTV1"}},
      {"X9", {"x9  [x9]"}, TGuidePick{TGuidePick::TKind::Channel, "x9"}},
      // Nothing left to take: OK waits for a row in sight.
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    dialog.filter()->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(shown(), QStringList({"（自动匹配）", "（无节目单）"}) + c.channels);
    EXPECT_EQ(dialog.ok()->isEnabled(), c.pick.has_value());
    if (c.pick) {
      EXPECT_EQ(dialog.Pick(), *c.pick);
    }
  }
  dialog.list()->setCurrentRow(1);
  EXPECT_EQ(dialog.Pick(), (TGuidePick{TGuidePick::TKind::None, ""}));
  // A channel chosen before is selected at first.
  TGuideChannelDialog again("x", channels, {TGuidePick::TKind::Channel, "x9"}, nullptr);
  EXPECT_EQ(again.Pick(), (TGuidePick{TGuidePick::TKind::Channel, "x9"}));
}

// "检测频道" accepts the dialog with the selected source to check. The directory site and a
// source added in the dialog have no lines to check; while a check runs the button stops it.
TEST(SourcesDialogTest, CheckButtonNamesTheSelectedSource) {
  TSources sources;
  sources.Add(TChannelSource::Playlist("http://a.test/a.m3u"));
  TSourcesDialog dialog(sources, "http://tv.test/", {}, nullptr);
  auto* check = dialog.findChild<QPushButton*>(QStringLiteral("check"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->text(), QStringLiteral("检测频道"));
  EXPECT_FALSE(check->isEnabled());  // the directory site, selected first
  dialog.AskPlaylist = [](bool) -> std::optional<TChannelSource> {
    return TChannelSource::Playlist("/c.m3u");
  };
  dialog.Add(true);
  EXPECT_FALSE(check->isEnabled());
  dialog.SetChecking(true);
  EXPECT_EQ(check->text(), QStringLiteral("停止检测"));
  EXPECT_TRUE(check->isEnabled());
  dialog.SetChecking(false);
  dialog.list()->setCurrentRow(1);
  ASSERT_TRUE(check->isEnabled());
  check->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.checked(), TChannelSource::Playlist("http://a.test/a.m3u"));
}

TEST(QtChannelTreeTest, PreOrderSurvivesAppendsToEarlierCategories) {
  QTreeView view;
  auto& tree = *new TQtChannelTree(&view);
  const TreeNode a = tree.AddCategory("A");
  tree.AddChannel(a, "x", "1");
  const TreeNode b = tree.AddCategory(Utf8ToGbk("卫视"));
  tree.AddChannel(b, "y", "");
  tree.AddChannel(a, "z", "3");  // not at the end: pre-order must be rebuilt
  ASSERT_EQ(tree.NodeCount(), 5);
  std::vector<std::string> texts;
  for (int i = 0; i < tree.NodeCount(); ++i) texts.push_back(tree.NodeText(tree.NodeAt(i)));
  EXPECT_EQ(texts, (std::vector<std::string>{"A", "x", "z", Utf8ToGbk("卫视"), "y"}));
  EXPECT_EQ(tree.index(1, 0).data(), QStringLiteral("卫视 (1)"));  // shown decoded
  EXPECT_EQ(tree.index(1, 0).data(Qt::EditRole), QStringLiteral("卫视"));
  EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 2);
  EXPECT_EQ(tree.index(1, 0, tree.index(0, 0)).data(), "z");
  EXPECT_EQ(tree.parent(tree.index(1, 0, tree.index(0, 0))), tree.index(0, 0));
  EXPECT_EQ(tree.NodeData(tree.NodeAt(0)), nullptr);
  ASSERT_NE(tree.NodeData(tree.NodeAt(4)), nullptr);
  EXPECT_EQ(*tree.NodeData(tree.NodeAt(4)), "");  // an empty suffix is not "no data"
  EXPECT_EQ(tree.NodeParent(tree.NodeAt(2)), a);
  tree.Select(tree.NodeAt(2));
  EXPECT_EQ(tree.Selected(), tree.NodeAt(2));
  EXPECT_THROW(tree.AddChannel(tree.NodeAt(1), "w", ""), std::invalid_argument);
  tree.Clear();
  EXPECT_EQ(tree.NodeCount(), 0);
  EXPECT_EQ(tree.Selected(), nullptr);
  EXPECT_EQ(tree.rowCount(), 0);
}

// A channel of several lines lists them in its menu, each playing its line, and `[` and `]` in
// the tree move between them.
TEST(MainWindowChannelMenuTest, LinesOfAChannel) {
  test::TTempFolder data;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  test::RecordingServices services;
  TMainWindow window(services, kAddresses);
  TChannelTree& tree = window.tv1();
  const std::string options = EncodeChannelOptions({"/tv.m3u", {}});
  const TreeNode category = tree.AddCategory(Utf8ToGbk("央视"));
  tree.AddChannel(category, Utf8ToGbk("CCTV-1综合"), "http://a.test/1.m3u8", options);
  tree.AddChannel(category, Utf8ToGbk("CCTV-1 综合"), "http://b.test/1.m3u8", options);
  auto* view = window.findChild<TStyledTreeView*>(QStringLiteral("tv1"));
  ASSERT_NE(view, nullptr);
  const QModelIndex row = view->model()->index(0, 0, view->model()->index(0, 0));
  EXPECT_EQ(row.data(), QStringLiteral("CCTV-1综合 · 2"));
  QPoint pos;
  QMenu* menu = nullptr;
  emit view->OnNodeContextMenu(row, pos, menu);
  ASSERT_NE(menu, nullptr);
  QStringList lines;
  for (QAction* action : menu->actions()) {
    if (action->text().startsWith(QStringLiteral("线路"))) lines << action->text();
  }
  EXPECT_EQ(lines, (QStringList{"线路 1  a.test", "线路 2  b.test"}));
  // A playlist channel's guide channel can be picked by hand (a directory channel has none).
  EXPECT_EQ(menu->actions().at(4)->text(), QStringLiteral("节目单频道…"));
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("线路 2  b.test")) action->trigger();
  }
  EXPECT_EQ(window.controller().lines().Current(), 1u);
  view->setFocus();
  for (const auto& [key, line] :
       {std::pair(Qt::Key_BracketRight, 0u), std::pair(Qt::Key_BracketLeft, 1u)}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    EXPECT_EQ(window.controller().lines().Current(), line);
  }
}

// A filter shows a few rows of a large model: the view's rows map onto the nodes, hidden ones
// cannot be selected, and any change to the nodes shows them all again.
TEST(QtChannelTreeTest, FilterShowsOnlyTheMatchesExpanded) {
  QTreeView view;
  auto& tree = *new TQtChannelTree(&view);
  for (const char* category : {"A", "B", "C"}) {
    const TreeNode node = tree.AddCategory(category);
    for (const char* channel : {"x", "y", "z"}) {
      tree.AddChannel(node, std::string(category) + channel, channel);
    }
  }
  tree.ShowOnly({TreeNode::Channel(0, 2), TreeNode::Channel(2, 0), TreeNode::Channel(2, 1)});
  EXPECT_TRUE(tree.Filtered());
  ASSERT_EQ(tree.rowCount(), 2);
  EXPECT_EQ(tree.index(1, 0).data(), "C (2)");  // the matches it holds
  EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 1);
  EXPECT_EQ(tree.index(0, 0, tree.index(0, 0)).data(), "Az");
  EXPECT_EQ(tree.index(1, 0, tree.index(1, 0)).data(), "Cy");
  EXPECT_EQ(tree.parent(tree.index(1, 0, tree.index(1, 0))), tree.index(1, 0));
  EXPECT_TRUE(view.isExpanded(tree.index(0, 0)));
  EXPECT_TRUE(view.isExpanded(tree.index(1, 0)));
  EXPECT_EQ(tree.NodeCount(), 12);  // the nodes themselves are all there
  tree.Select(TreeNode::Channel(2, 1));
  EXPECT_EQ(tree.Selected(), TreeNode::Channel(2, 1));
  EXPECT_EQ(view.currentIndex(), tree.index(1, 0, tree.index(1, 0)));
  tree.Select(TreeNode::Channel(1, 0));  // hidden
  EXPECT_EQ(tree.Selected(), nullptr);

  tree.ShowAll();
  EXPECT_FALSE(tree.Filtered());
  EXPECT_EQ(tree.rowCount(), 3);
  EXPECT_FALSE(view.isExpanded(tree.index(0, 0)));
  tree.ShowOnly({TreeNode::Channel(1, 1)});
  tree.AddChannel(TreeNode::Category(1), "Bw", "w");
  EXPECT_FALSE(tree.Filtered());
  EXPECT_EQ(tree.rowCount(tree.index(1, 0)), 4);
}

// A filter looks through the list alone: the pinned categories leave while it shows, change
// unseen, and come back as they were when it ends; the list's own edits stay below them.
TEST(QtChannelTreeTest, FilterHidesThePinnedCategoriesUntilItEnds) {
  QTreeView view;
  auto& tree = *new TQtChannelTree(&view);
  QAbstractItemModelTester checker(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
  tree.AddChannel(tree.AddCategory("A"), "Ax", "x");
  tree.SetPinned({{"F", {{"f1", "f.htm", ""}}}});
  tree.Expand(TreeNode::PinnedCategory(0));

  tree.ShowOnly({TreeNode::Channel(0, 0)});
  ASSERT_EQ(tree.rowCount(), 1);
  EXPECT_EQ(tree.index(0, 0).data(), "A (1)");
  EXPECT_EQ(tree.NodeOf(tree.index(0, 0, tree.index(0, 0))), TreeNode::Channel(0, 0));
  tree.Select(TreeNode::PinnedChannel(0, 0));  // hidden
  EXPECT_EQ(tree.Selected(), nullptr);
  tree.SetPinned({{"F", {{"f1", "f.htm", ""}}}, {"R", {{"r1", "r.htm", ""}}}});
  EXPECT_EQ(tree.rowCount(), 1);

  tree.ShowAll();
  ASSERT_EQ(tree.rowCount(), 3);
  EXPECT_EQ(tree.index(1, 0).data(), "R (1)");
  EXPECT_TRUE(tree.IsExpanded(TreeNode::PinnedCategory(0)));
  EXPECT_FALSE(tree.IsExpanded(TreeNode::PinnedCategory(1)));
  tree.InsertCategory(0, "N");
  tree.RemoveCategory(1);
  EXPECT_EQ(tree.index(2, 0).data(), "N (0)");
  EXPECT_EQ(tree.CategoryCount(), 1);
  EXPECT_THROW(tree.RemoveChannels(TreeNode::PinnedCategory(0), 0, 1), std::invalid_argument);
}

// Nodes inserted and removed in the middle move the view's expanded nodes and selection along.
TEST(QtChannelTreeTest, InsertsAndRemovalsKeepTheViewsState) {
  QTreeView view;
  auto& tree = *new TQtChannelTree(&view);
  const TListChannel x{"x", "1", ""}, y{"y", "2", ""};
  const TreeNode a = tree.AddCategory("A");
  tree.InsertChannels(a, 0, &x, 1);
  const TreeNode b = tree.AddCategory("B");
  const TListChannel both[] = {x, y};
  tree.InsertChannels(b, 0, both, 2);
  tree.Expand(b);
  tree.Select(TreeNode::Channel(1, 1));

  tree.InsertCategory(0, "N");
  tree.InsertChannels(TreeNode::Category(2), 0, &y, 1);
  tree.RemoveCategory(1);  // A
  ASSERT_EQ(tree.CategoryCount(), 2);
  EXPECT_EQ(tree.NodeText(TreeNode::Category(1)), "B");
  EXPECT_EQ(tree.Selected(), TreeNode::Channel(1, 2));
  EXPECT_TRUE(tree.IsExpanded(TreeNode::Category(1)));
  EXPECT_FALSE(tree.IsExpanded(TreeNode::Category(0)));
  tree.RemoveChannels(TreeNode::Category(1), 0, 2);
  EXPECT_EQ(tree.Selected(), TreeNode::Channel(1, 0));
  std::vector<std::string> texts;
  for (int i = 0; i < tree.NodeCount(); ++i) texts.push_back(tree.NodeText(tree.NodeAt(i)));
  EXPECT_EQ(texts, (std::vector<std::string>{"N", "B", "y"}));
  EXPECT_THROW(tree.RemoveChannels(TreeNode::Category(1), 0, 2), std::out_of_range);
}

// A channel with several lines is one row, named with its count; its other lines stay nodes
// of the list, and inserts and removals regroup them without losing the view's selection.
TEST(QtChannelTreeTest, ChannelsWithSeveralLinesShowAsOneRow) {
  QTreeView view;
  auto& tree = *new TQtChannelTree(&view);
  QAbstractItemModelTester checker(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const std::string options = EncodeChannelOptions({"/tv.m3u", {}});
  const TreeNode a = tree.AddCategory("A");
  for (const char* name : {"CCTV-1综合", "CCTV-1综合 (1080p)", "湖南卫视", "CCTV-1 综合"}) {
    tree.AddChannel(a, Utf8ToGbk(name), name, options);
  }
  const auto rows = [&] {
    std::vector<QString> texts;
    for (int row = 0; row < tree.rowCount(tree.index(0, 0)); ++row) {
      texts.push_back(tree.index(row, 0, tree.index(0, 0)).data().toString());
    }
    return texts;
  };
  EXPECT_EQ(rows(), (std::vector<QString>{"CCTV-1综合 · 3", "湖南卫视"}));
  EXPECT_EQ(tree.NodeCount(), 5);
  EXPECT_EQ(tree.FirstLine(TreeNode::Channel(0, 3)), 0);
  EXPECT_EQ(LinesOf(tree, TreeNode::Channel(0, 1)),
            (std::vector<TreeNode>{TreeNode::Channel(0, 0), TreeNode::Channel(0, 1),
                                   TreeNode::Channel(0, 3)}));
  tree.Expand(a);
  tree.Select(TreeNode::Channel(0, 3));  // a later line selects its channel's row
  EXPECT_EQ(tree.Selected(), TreeNode::Channel(0, 0));
  tree.Select(TreeNode::Channel(0, 2));

  const TListChannel x{"X", "x", options};
  tree.InsertChannels(a, 0, &x, 1);
  EXPECT_EQ(rows(), (std::vector<QString>{"X", "CCTV-1综合 · 3", "湖南卫视"}));
  EXPECT_EQ(tree.Selected(), TreeNode::Channel(0, 3));
  tree.RemoveChannels(a, 1, 2);  // the first two lines of CCTV-1
  EXPECT_EQ(rows(), (std::vector<QString>{"X", "湖南卫视", "CCTV-1 综合"}));
  EXPECT_EQ(tree.Selected(), TreeNode::Channel(0, 1));

  // A search shows a channel once, whichever of its lines matched.
  tree.AddChannel(a, "X", "x2", options);
  tree.ShowOnly({TreeNode::Channel(0, 0), TreeNode::Channel(0, 3)});
  EXPECT_EQ(rows(), (std::vector<QString>{"X · 2"}));
}

// A channel none of whose lines worked at their last check is greyed with the reason in its
// tooltip, and goes from view while failed channels are hidden; one line that worked is enough.
TEST(QtChannelTreeTest, FailedChannelsGreyedOrHidden) {
  QTreeView view;
  auto& tree = *new TQtChannelTree(&view);
  QAbstractItemModelTester checker(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const std::string options = EncodeChannelOptions({"/tv.m3u", {}});
  const TreeNode a = tree.AddCategory("A");
  tree.AddChannel(a, "dead", "http://d/1", options);
  tree.AddChannel(a, "dead", "http://d/2", options);
  tree.AddChannel(a, "half", "http://h/1", options);
  tree.AddChannel(a, "half", "http://h/2", options);
  tree.AddChannel(a, "new", "http://n/1", options);
  auto results = std::make_shared<TCheckResults>();
  results->Put("http://d/1", {false, 8000, "no answer within 8000 ms", 1});
  results->Put("http://d/2", {false, 3, "HTTP 404 Not Found", 1});
  results->Put("http://h/1", {false, 3, "connection refused", 1});
  results->Put("http://h/2", {true, 120, "", 1});
  const QModelIndex category = tree.index(0, 0);
  const auto row = [&](int r) { return tree.index(r, 0, category); };

  tree.ShowCheckResults(results, false);
  ASSERT_EQ(tree.rowCount(category), 3);
  EXPECT_EQ(row(0).data(Qt::ForegroundRole), QVariant(QColor(Qt::gray)));
  EXPECT_TRUE(row(0)
                  .data(Qt::ToolTipRole)
                  .toString()
                  .endsWith(QStringLiteral("检测失效：服务器 8000 毫秒内没有应答")));
  EXPECT_FALSE(row(1).data(Qt::ForegroundRole).isValid());  // one of its lines worked
  EXPECT_FALSE(row(2).data(Qt::ForegroundRole).isValid());  // never checked

  tree.ShowCheckResults(results, true);
  ASSERT_EQ(tree.rowCount(category), 2);
  EXPECT_EQ(row(0).data(), QStringLiteral("half · 2"));
  EXPECT_EQ(category.data(), QStringLiteral("A (2)"));
  tree.ShowCheckResults(results, false);
  EXPECT_EQ(tree.rowCount(category), 3);
}

// Each test program keeps its settings, data and cache in a folder of its own, never the
// user's: the window writes its size and columns there when it goes.
class OwnFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      ::setenv(name, (folder_.path() / name).c_str(), 1);
    }
  }

 private:
  test::TTempFolder folder_;
};
[[maybe_unused]] ::testing::Environment* const kOwnFolders =
    ::testing::AddGlobalTestEnvironment(new OwnFolders);

// The window's settings between two of its runs in a fresh folder.
class MainWindowSettingsTest : public ::testing::Test {
 protected:
  test::TTempFolder folder_;
  test::TScopedEnv config_home_{"XDG_CONFIG_HOME", folder_.path()};
  test::RecordingServices services_;
};

// The channel column is as wide and as collapsed at the next start as the user left it.
TEST_F(MainWindowSettingsTest, TheChannelColumnIsKeptAcrossRuns) {
  const auto column = [](TMainWindow& window) {
    return window.findChild<TSizePanel*>(QStringLiteral("pnlNotes"));
  };
  {
    TMainWindow window(services_, kAddresses);
    TSizePanel* panel = column(window);
    panel->setGeometry(780 - 240, 0, 240, panel->height());
    panel->LoadHotSpotState(true, 300);
  }
  {
    TMainWindow window(services_, kAddresses);
    TSizePanel* panel = column(window);
    EXPECT_EQ(panel->width(), 240);
    EXPECT_EQ(panel->x() + panel->width(), 780);
    EXPECT_TRUE(panel->HotSpotClosed());
    EXPECT_EQ(panel->HotSpotPosition(), 300);
  }
}

// A stored column the window cannot hold (an edited file, a layout of another version) is cut to
// what it holds: at least the size bar and a pixel, at most the window's width less one.
TEST_F(MainWindowSettingsTest, AStoredChannelColumnIsCutToTheWindow) {
  struct Case {
    const char* name;
    int width, restore;
    int shown_width, restore_width;
  } cases[] = {
      {"wider than the window", 5000, 9000, 779, 779},
      {"narrower than the size bar", 0, -40, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      QSettings settings(QString::fromStdString(GetSettingsFileName()), QSettings::IniFormat);
      settings.setValue(QStringLiteral("window/channel_column_width"), c.width);
      settings.setValue(QStringLiteral("window/channel_column_collapsed"), false);
      settings.setValue(QStringLiteral("window/channel_column_restore_width"), c.restore);
    }
    TMainWindow window(services_, kAddresses);
    auto* panel = window.findChild<TSizePanel*>(QStringLiteral("pnlNotes"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), c.shown_width);
    EXPECT_EQ(panel->x() + panel->width(), 780);
    EXPECT_EQ(panel->HotSpotPosition(), c.restore_width);
  }
}

// The window comes back where the user left it: its size and place, then maximised.
TEST_F(MainWindowSettingsTest, TheWindowsSizePlaceAndStateAreKeptAcrossRuns) {
  {
    TMainWindow window(services_, kAddresses);
    // Within the offscreen screen's 800 x 600, where Qt keeps a restored window.
    window.setGeometry(5, 20, 790, 470);
  }
  {
    TMainWindow window(services_, kAddresses);
    EXPECT_EQ(window.geometry(), QRect(5, 20, 790, 470));
    EXPECT_FALSE(window.windowState() & Qt::WindowMaximized);
    window.showMaximized();
    QApplication::processEvents();
  }
  {
    TMainWindow window(services_, kAddresses);
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
    window.showNormal();  // un-maximised, it has the size it had before
    QApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(790, 470));
  }
}

// A row too narrow for its channel's name has a tooltip with the whole name and its source; a
// row that shows the whole name has none.
TEST_F(MainWindowTest, ACutNameHasATooltipWithTheWholeNameAndSource) {
  TChannelTree& tree = window_.tv1();
  const TreeNode category = tree.AddCategory("News");
  tree.AddChannel(category, "Short", "s.htm");
  const std::string long_name(60, 'W');
  tree.AddChannel(category, long_name, "http://x.test/w.m3u8",
                  EncodeChannelOptions({"/lists/tv.m3u", {}}));
  tree.Expand(category);
  window_.show();
  QApplication::processEvents();
  auto* view = static_cast<QTreeView*>(Find("tv1"));
  struct Case {
    int row;
    QString tooltip;  // empty: none
  } cases[] = {
      {0, QString()},
      {1, QString::fromStdString(long_name) + QStringLiteral("\n来源：/lists/tv.m3u")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    QToolTip::hideText();
    const QRect row = view->visualRect(view->model()->index(c.row, 0, view->model()->index(0, 0)));
    QHelpEvent help(QEvent::ToolTip, row.center(), view->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(view->viewport(), &help);
    EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tooltip);
  }
}

// Names and titles from lists and guides are shown as the characters they are wherever the
// window shows them, never read as markup: a name laid out as a table takes no more room than
// its characters.
TEST_F(MainWindowTest, NamesAndTitlesFromListsAndGuidesShowAsTheyAre) {
  TMainView& view = window_;
  window_.show();
  QApplication::processEvents();
  // Each place below shows a text and returns the label it is shown in (a tooltip is one).
  const auto tip_over = [](QWidget* widget, const QPoint& at) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return test::ShownToolTip();
  };
  const auto tree_tip = [&](const std::string& text) {
    TChannelTree& tree = window_.tv1();
    tree.Clear();
    const TreeNode category = tree.AddCategory("News");
    tree.AddChannel(category, text, "http://x.test/1", EncodeChannelOptions({"/tv.m3u", {}}));
    tree.Expand(category);
    QApplication::processEvents();
    // A failed check gives every row a tooltip, however wide its name (until the logic's next
    // tick shows its own results).
    auto results = std::make_shared<TCheckResults>();
    results->Put("http://x.test/1", {false, 3, "HTTP 404 Not Found", 1});
    view.ShowCheckResults(results, false);
    auto* tree_view = static_cast<QTreeView*>(Find("tv1"));
    const QModelIndex row = tree_view->model()->index(0, 0, tree_view->model()->index(0, 0));
    return tip_over(tree_view->viewport(), tree_view->visualRect(row).center());
  };
  const auto day_of = [](const std::string& channel, const std::string& title) {
    TProgrammeDay day;
    day.channel_name = channel;
    day.date = "8月17日 星期一";
    day.heading = channel + " 8月17日 星期一";
    day.lines = {{"11:00", title, true, 33, "从头播放"}};
    return day;
  };
  const auto programme_tip = [&](const std::string& text) {
    view.ShowProgrammes(day_of("CCTV-1", text));
    QApplication::processEvents();
    auto* list = static_cast<QListWidget*>(Find("programmesList"));
    return tip_over(list->viewport(), list->visualItemRect(list->item(0)).center());
  };
  const auto programme_channel = [&](const std::string& text) {
    view.ShowProgrammes(day_of(text, "新闻"));
    return static_cast<QLabel*>(Find("programmesName"));
  };
  const auto status_pane_tip = [&](const std::string& text) {
    view.SetStatusPaneCaption(text);
    return tip_over(Find("statusPane1"), QPoint(5, 5));
  };
  const auto status_panel = [&](const std::string& text) {
    view.SetStatusPanelCaption(text);
    return static_cast<QLabel*>(Find("pnl1"));
  };
  const auto tree_hint = [&](const std::string& text) {
    view.SetTreeHint(text);
    return static_cast<QLabel*>(Find("tv1Hint"));
  };
  struct Place {
    const char* name;
    std::function<QLabel*(const std::string&)> show;
    // What shows besides the text, around it.
    QString before, after;
  } places[] = {
      {"the tree's tooltip",
       tree_tip,
       {},
       QStringLiteral("\n来源：/tv.m3u\n检测失效：服务器返回 404")},
      {"a programme's tooltip", programme_tip, QStringLiteral("11:00 "), {}},
      {"the programme list's channel", programme_channel, {}, {}},
      {"the status pane's tooltip", status_pane_tip, {}, {}},
      {"the status panel", status_panel, {}, {}},
      {"the tree's hint", tree_hint, {}, {}},
  };
  const std::string texts[] = {"<table width=2000 height=2000><tr><td>x</td></tr></table>",
                               "<b>bold</b>"};
  for (const Place& place : places) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(place.name) + ": " + text);
      const QLabel* label = place.show(text);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(test::ShownText(*label).toStdString(),
                (place.before + QString::fromStdString(text) + place.after).toStdString());
      EXPECT_LT(label->sizeHint().width(), 1000);
      EXPECT_LT(label->sizeHint().height(), 300);
    }
  }
}

// A click on a guide channel opens its programme list, which shrinks the tree: the row clicked
// stays under the pointer until a double-click can no longer come, so the second click plays
// it rather than landing in the list; then the list opens with the selected row in view.
TEST_F(MainWindowTest, ADoubleClickOnAGuideChannelStaysOnItsRow) {
  window_.show();
  // The first tick loads the list the logic finds, and with it what the selection shows.
  const auto* first_tick = window_.findChild<QTimer*>(QStringLiteral("tmr1"));
  ASSERT_NE(first_tick, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([first_tick] { return !first_tick->isActive(); }));
  TChannelTree& tree = window_.tv1();
  tree.Clear();
  const TreeNode category = tree.AddCategory("News");
  for (int i = 0; i < 40; ++i) {
    tree.AddChannel(category, "Channel " + std::to_string(i), "c" + std::to_string(i) + ".htm");
  }
  tree.Expand(category);
  QApplication::processEvents();
  auto* view = static_cast<QTreeView*>(Find("tv1"));
  // The logic shows a guide channel's day as soon as it is selected.
  TMainView& main_view = window_;
  TProgrammeDay day;
  day.channel_name = "Channel";
  day.lines = {{"11:00", "News", true, 10}};
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged,
                   [&] { main_view.ShowProgrammes(day); });
  // The lowest row wholly in view: the open list would cover it.
  QModelIndex row;
  for (int i = 0; i < 40; ++i) {
    const QModelIndex index = view->model()->index(i, 0, view->model()->index(0, 0));
    if (view->viewport()->rect().contains(view->visualRect(index))) row = index;
  }
  ASSERT_TRUE(row.isValid());
  const QPoint at = view->visualRect(row).center();
  ASSERT_GT(at.y(), 230);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  ASSERT_EQ(view->currentIndex(), row);
  // Within the double-click time the column has laid itself out, and nothing moved.
  QTest::qWait(QApplication::doubleClickInterval() / 4);
  EXPECT_EQ(QApplication::widgetAt(view->viewport()->mapToGlobal(at)), view->viewport());
  EXPECT_EQ(view->indexAt(at), row);
  EXPECT_TRUE(Find("programmes")->isHidden());
  // Then the list opens, and the row is scrolled into what is left of the tree.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Find("programmes")->isHidden(); }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->height() < 230; }));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return view->viewport()->rect().contains(view->visualRect(view->currentIndex())); }));
  EXPECT_EQ(view->currentIndex(), row);
}

// Qt's own buttons speak the interface's language, whatever the user's locale.
TEST(ProgramVoiceTest, StandardButtonsAreInChinese) {
  ASSERT_TRUE(InstallInterfaceLanguage(*QCoreApplication::instance()));
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text().remove(QLatin1Char('&')),
            QStringLiteral("确定"));
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
            QStringLiteral("取消"));
}

}  // namespace
}  // namespace qelvu
