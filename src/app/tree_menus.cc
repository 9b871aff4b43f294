/*
 * Builds the tree menu once and gives it to the view as its popup, and refills the channel menu at
 * each right click on a channel. Opening runs on the view's context-menu signal: it stores the
 * clicked index in menu_node_, sets the texts, checks and visibility of the shared items, and for
 * a channel fills the channel menu and returns it through `shown`. Every item looks its node up
 * again when chosen, through menu_node_ or a persistent index, so the node is read as it is then,
 * not as it was when the menu opened.
 */
#include "app/tree_menus.h"

#include <QCoreApplication>
#include <QMenu>
#include <utility>

#include "app/qt_channel_tree.h"
#include "widgets/styled_tree_view.h"

namespace qelvu {

TTreeMenus::TTreeMenus(QWidget& window, TStyledTreeView& view, TQtChannelTree& tree,
                       THandlers handlers)
    : view_(view), tree_(tree), handlers_(std::move(handlers)) {
  BuildTreeMenu(window);
  // Opening swaps in the channel menu only for a channel row, by setting `shown`; elsewhere this
  // menu opens.
  view_.SetPopupMenu(tree_menu_);
  channel_menu_ = new QMenu(&window);
  channel_menu_->setObjectName(QStringLiteral("tv1ChannelMenu"));
  connect(&view_, &TStyledTreeView::OnNodeContextMenu, this,
          [this](const QModelIndex& node, QPoint&, QMenu*& shown) { Opening(node, shown); });
}

void TTreeMenus::BuildTreeMenu(QWidget& window) {
  tree_menu_ = new QMenu(&window);
  tree_menu_->setObjectName(QStringLiteral("tv1Menu"));
  const auto add = [this](const QString& caption, const std::function<void()>& handler) {
    // Each action's slot keeps its own copy of the handler; the optional handlers get an action
    // only when they are set.
    connect(tree_menu_->addAction(caption), &QAction::triggered, this, [handler] { handler(); });
  };
  add(tr("添加播放列表文件…"), handlers_.AddPlaylistFile);
  add(tr("添加播放列表网址…"), handlers_.AddPlaylistUrl);
  if (handlers_.AddAccount) {
    add(QCoreApplication::translate("Qelvu", "添加服务商账号…"), handlers_.AddAccount);
  }
  add(tr("频道来源…"), handlers_.Sources);
  add(tr("立即刷新"), handlers_.RefreshNow);
  if (handlers_.Grid) add(tr("节目表"), handlers_.Grid);
  tree_menu_->addSeparator();
  // On a category (or a channel) its lines, elsewhere the whole list's.
  check_ = tree_menu_->addAction(tr("检测频道"));
  connect(check_, &QAction::triggered, this, [this] { handlers_.Check(tree_.NodeOf(menu_node_)); });
  hide_failed_ = tree_menu_->addAction(tr("隐藏失效频道"));
  hide_failed_->setCheckable(true);
  connect(hide_failed_, &QAction::triggered, this, [this] { handlers_.HideFailed(); });
  if (handlers_.Hide && handlers_.Move) {
    tree_menu_->addSeparator();
    const auto arrange = [this](const QString& caption, std::function<void(TreeNode)> handler) {
      QAction* action = tree_menu_->addAction(caption);
      connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] {
        // The node is looked up again: one gone while the menu was open is left alone.
        if (const TreeNode node = tree_.NodeOf(menu_node_); node && !node.IsPinned()) handler(node);
      });
      arrange_.push_back(action);
    };
    arrange(tr("隐藏"), handlers_.Hide);
    arrange(tr("上移"), [this](TreeNode node) { handlers_.Move(node, -1); });
    arrange(tr("下移"), [this](TreeNode node) { handlers_.Move(node, 1); });
  }
  if (handlers_.Lock) {
    lock_category_ = tree_menu_->addAction(tr("锁定分类"));
    connect(lock_category_, &QAction::triggered, this, [this] {
      // Only a category is locked from this item; a channel's lock is in the channel menu.
      if (const TreeNode chosen = tree_.NodeOf(menu_node_); chosen && !chosen.IsChannel())
        handlers_.Lock(chosen);
    });
  }
  if (handlers_.Manage) add(tr("管理频道…"), handlers_.Manage);
  if (handlers_.Settings) add(tr("设置…"), handlers_.Settings);
}

void TTreeMenus::Opening(const QModelIndex& node, QMenu*& shown) {
  // The menu acts on the row under the mouse: it is highlighted first.
  if (node.isValid()) view_.setCurrentIndex(node);
  menu_node_ = node;
  // Set at each opening, since checking and hiding may have changed since the menu last showed.
  check_->setText(handlers_.Checking() ? tr("停止检测") : tr("检测频道"));
  hide_failed_->setChecked(handlers_.HidingFailed());
  if (lock_category_ != nullptr) {
    const TreeNode category = tree_.NodeOf(node);
    // Hidden on a channel, on empty space and on a pinned category, so it shows only for a
    // category of the list.
    lock_category_->setVisible(category && !category.IsChannel() && !category.IsPinned());
    lock_category_->setText(category && handlers_.IsLocked(category) ? tr("解除锁定")
                                                                     : tr("锁定分类"));
  }
  const TreeNode opened = tree_.NodeOf(node);
  // With Hide or Move unset arrange_ is empty and this loop does nothing.
  for (QAction* action : arrange_) action->setVisible(opened && !opened.IsPinned());
  if (!tree_.NodeOf(node).IsChannel()) return;
  FillChannelMenu(node);
  shown = channel_menu_;
}

void TTreeMenus::FillChannelMenu(const QModelIndex& channel) {
  // Rebuilt each time so captions follow the channel's current favourite and lock state; clear
  // deletes the items this menu created but only removes the tree menu's shared actions, which
  // tree_menu_ still owns.
  channel_menu_->clear();
  // The menu stays open while the event loop runs: the node is looked up again when an item is
  // chosen, and a node gone by then is left alone.
  const QPersistentModelIndex node(channel);
  const auto add_item = [this, node](const QString& caption,
                                     std::function<void(TreeNode)> handler) {
    connect(channel_menu_->addAction(caption), &QAction::triggered, this,
            [this, node, handler = std::move(handler)] {
              if (const TreeNode chosen = tree_.NodeOf(node); chosen.IsChannel()) handler(chosen);
            });
  };
  const TreeNode shown = tree_.NodeOf(channel);
  add_item(tr("播放"), handlers_.Play);
  // Favourite toggles, so the caption follows what IsFavourite says at opening.
  add_item(handlers_.IsFavourite(shown) ? tr("取消收藏") : tr("加入收藏"), handlers_.Favourite);
  add_item(tr("复制地址"), handlers_.CopyAddress);
  add_item(tr("在浏览器中打开"), handlers_.OpenInBrowser);
  // The directory site has no guide: its channels' menu stays as it was.
  if (const std::string* options = tree_.NodeOptions(shown);
      options != nullptr && !options->empty()) {
    add_item(QCoreApplication::translate("Qelvu", "节目单频道…"), handlers_.GuideChannel);
  }
  if (handlers_.Lock && !shown.IsPinned()) {
    add_item(handlers_.IsLocked(shown) ? tr("解除锁定") : tr("锁定频道"), handlers_.Lock);
  }
  // A channel of several lines lists them, each playing that line.
  const std::vector<std::string> lines = handlers_.Lines(shown);
  if (!lines.empty()) channel_menu_->addSeparator();
  // Each line item captures its position in Lines' answer as of this opening and passes it to
  // Line.
  for (size_t line = 0; line < lines.size(); ++line) {
    add_item(QString::fromStdString(lines[line]),
             [this, line](TreeNode chosen) { handlers_.Line(chosen, line); });
  }
  if (handlers_.ChannelItems) handlers_.ChannelItems(shown, *channel_menu_);
  channel_menu_->addSeparator();
  // The tree menu's actions themselves are added, not copies: the texts and checks Opening set
  // show here too, and they still act on menu_node_.
  channel_menu_->addActions(tree_menu_->actions());
}

}  // namespace qelvu
