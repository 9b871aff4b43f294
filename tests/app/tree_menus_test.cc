// The channel tree's menus over handlers that record what they are asked: the check items read
// as the logic stands when a menu opens, and "检测频道" acts on the node right-clicked.
#include "app/tree_menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/qt_channel_tree.h"
#include "widgets/styled_tree_view.h"

namespace qelvu {
namespace {

class TreeMenusTest : public ::testing::Test {
 protected:
  TreeMenusTest() {
    // The category is row 0 and its one channel row 0 under it, which the tests reach as index(0,
    // 0) and index(0, 0, category), and expect back as TreeNode::Category(0) and
    // TreeNode::Channel(0, 0).
    tree_->AddChannel(tree_->AddCategory("A"), "a1", "a1.htm");
    menus_ = std::make_unique<TTreeMenus>(
        window_, *view_, *tree_,
        TTreeMenus::THandlers{
            .AddPlaylistFile = [] {},
            .AddPlaylistUrl = [] {},
            .Sources = [] {},
            .RefreshNow = [] {},
            .Check = [this](TreeNode node) { checked_.push_back(node); },
            .HideFailed = [] {},
            .Hide =
                [this](TreeNode node) {
                  // Hide is recorded with step 0 so that it shares one vector with Move's -1 and
                  // 1. The order of the three triggers can then be checked in a single comparison.
                  arranged_.push_back({node, 0});
                },
            .Move =
                [this](TreeNode node, int step) {
                  arranged_.push_back({node, step});
                },
            .Manage = [] {},
            .Play = [](TreeNode) {},
            .Favourite = [](TreeNode) {},
            .CopyAddress = [](TreeNode) {},
            .OpenInBrowser = [](TreeNode) {},
            .GuideChannel = [](TreeNode) {},
            .Line = [](TreeNode, size_t) {},
            .Checking = [this] { return checking_; },
            .HidingFailed = [this] { return hiding_; },
            .IsFavourite = [](TreeNode) { return false; },
            .Lines = [](TreeNode) { return std::vector<std::string>(); },
        });
  }

  // The menu a right click on `node` opens, as the view asks for it.
  QMenu* MenuOn(const QModelIndex& node) {
    // A default point is enough, since the tests look only at the menu's items and not at where it
    // would open.
    QPoint pos;
    // The window's "tv1Menu" goes into the view's signal, and whatever pointer is left afterwards
    // is returned. The channel case below expects "tv1ChannelMenu" back here rather than
    // "tv1Menu".
    QMenu* menu = window_.findChild<QMenu*>(QStringLiteral("tv1Menu"));
    emit view_->OnNodeContextMenu(node, pos, menu);
    return menu;
  }

  QWidget window_;
  // view_ is owned by window_ and tree_ by view_ through Qt parenting, so both are deleted with
  // window_.
  TStyledTreeView* view_ = new TStyledTreeView(&window_);
  TQtChannelTree* tree_ = new TQtChannelTree(view_);
  bool checking_ = false;
  bool hiding_ = false;
  std::vector<TreeNode> checked_;
  // What "隐藏" (0), "上移" (-1) and "下移" (1) were asked to do.
  std::vector<std::pair<TreeNode, int>> arranged_;
  // Declared last, menus_ is destroyed first, before window_ takes the view and the tree it was
  // built over.
  std::unique_ptr<TTreeMenus> menus_;
};

// "隐藏", "上移" and "下移" are offered on a node of the list and act on it; "管理频道…" always.
TEST_F(TreeMenusTest, ArrangeItemsActOnTheNodeRightClicked) {
  const QModelIndex category = tree_->index(0, 0);
  const struct {
    const char* name;
    QModelIndex node;
    // The node Hide and Move should receive; an empty TreeNode means "隐藏" must not be offered at
    // all.
    TreeNode arranges;
  } cases[] = {
      {"away from any node", QModelIndex(), TreeNode()},
      {"a category", category, TreeNode::Category(0)},
      {"a channel", tree_->index(0, 0, category), TreeNode::Channel(0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QMenu* menu = MenuOn(c.node);
    ASSERT_NE(menu, nullptr);
    std::map<QString, QAction*> items;
    for (QAction* action : menu->actions()) {
      // Only visible actions count, so an item hidden for this node reads as not offered.
      if (action->isVisible()) items[action->text()] = action;
    }
    EXPECT_TRUE(items.contains(QStringLiteral("管理频道…")));
    const bool offered = items.contains(QStringLiteral("隐藏"));
    EXPECT_EQ(offered, bool(c.arranges));
    if (!offered) continue;
    arranged_.clear();
    // Triggered in this order, so arranged_ must read 0, -1, 1, each on the clicked node.
    for (const char* item : {"隐藏", "上移", "下移"}) items.at(QString::fromUtf8(item))->trigger();
    EXPECT_EQ(arranged_, (std::vector<std::pair<TreeNode, int>>{
                             {c.arranges, 0}, {c.arranges, -1}, {c.arranges, 1}}));
  }
}

TEST_F(TreeMenusTest, CheckItemsFollowTheCheckAndActOnTheNodeRightClicked) {
  const QModelIndex category = tree_->index(0, 0);
  struct Case {
    const char* name;
    QModelIndex node;
    bool checking;
    bool hiding;
    const char* menu;
    // While a check runs, the item reads "停止检测" instead, and triggering it still calls Check with
    // the node.
    QString check_item;
    TreeNode checks;
  } cases[] = {
      {"away from any node", QModelIndex(), false, false, "tv1Menu", "检测频道", TreeNode()},
      {"a category while a check runs", category, true, true, "tv1Menu", "停止检测",
       TreeNode::Category(0)},
      {"a channel", tree_->index(0, 0, category), false, true, "tv1ChannelMenu", "检测频道",
       TreeNode::Channel(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    checking_ = c.checking;
    hiding_ = c.hiding;
    QMenu* menu = MenuOn(c.node);
    ASSERT_NE(menu, nullptr);
    // A channel opens "tv1ChannelMenu"; empty space and a category open "tv1Menu".
    EXPECT_EQ(menu->objectName(), QLatin1String(c.menu));
    QAction* check = nullptr;
    QAction* hide = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->text() == c.check_item) check = action;
      if (action->text() == QStringLiteral("隐藏失效频道")) hide = action;
    }
    ASSERT_TRUE(check != nullptr && hide != nullptr);
    // The tick on "隐藏失效频道" mirrors HidingFailed as it stood when the menu opened.
    EXPECT_EQ(hide->isChecked(), c.hiding);
    checked_.clear();
    check->trigger();
    // Exactly one Check call, with the clicked node, or with an empty TreeNode away from any node.
    EXPECT_EQ(checked_, std::vector<TreeNode>{c.checks});
  }
}

}  // namespace
}  // namespace qelvu
