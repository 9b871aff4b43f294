// `TTreeMenus`: the channel tree's two menus. A right click away from any channel opens the
// tree's own menu, "tv1Menu": adding a playlist, the sources, refreshing, checking the lines of
// the node under the mouse (or of the whole list) and hiding the failed ones. On a channel it
// opens "tv1ChannelMenu": the channel's own items (play, favourite, copy its address, open it in
// the browser, its guide channel for a playlist's channel, one item per line for a channel of
// several), then the tree's menu's items. On a category or a channel of the list, the tree's
// menu also hides it or moves it among its neighbours.
//
// The window owns it and hands it its handlers, each running the logic's handler through the
// window's dispatch boundary; the menus are the window's children and show the logic's state as
// it is when they open. Window thread only.
#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "channels/channel_tree.h"

class QAction;
class QMenu;
class QWidget;

namespace qelvu {

class TQtChannelTree;
class TStyledTreeView;

class TTreeMenus : public QObject {
  Q_OBJECT

 public:
  struct THandlers {
    // The tree's menu.
    std::function<void()> AddPlaylistFile;
    std::function<void()> AddPlaylistUrl;
    // "添加服务商账号…".
    std::function<void()> AddAccount = nullptr;
    std::function<void()> Sources;
    std::function<void()> RefreshNow;
    // "节目表": the guide's grid.
    std::function<void()> Grid = nullptr;
    // "检测频道" on the node the menu opened on (none: the whole list), or "停止检测".
    std::function<void(TreeNode)> Check;
    std::function<void()> HideFailed;
    // "隐藏", "上移" (-1) and "下移" (1) on the category or channel of the list the menu opened on,
    // and "管理频道…"; unset, the menus have no such items.
    std::function<void(TreeNode)> Hide = nullptr;
    std::function<void(TreeNode, int)> Move = nullptr;
    std::function<void()> Manage = nullptr;
    // A channel's items, on the channel the menu opened on.
    std::function<void(TreeNode)> Play;
    std::function<void(TreeNode)> Favourite;
    std::function<void(TreeNode)> CopyAddress;
    std::function<void(TreeNode)> OpenInBrowser;
    std::function<void(TreeNode)> GuideChannel;
    // Plays the channel's line at the given place in Lines' answer.
    std::function<void(TreeNode, size_t)> Line;
    // What the items say when a menu opens.
    std::function<bool()> Checking;
    std::function<bool()> HidingFailed;
    std::function<bool(TreeNode)> IsFavourite;
    // The channel's lines as its menu lists them; empty for a channel of one line.
    std::function<std::vector<std::string>(TreeNode)> Lines;
    // "锁定" or "解除锁定" on a category or channel of the list, as IsLocked says; "设置…".
    std::function<void(TreeNode)> Lock = nullptr;
    std::function<bool(TreeNode)> IsLocked = nullptr;
    std::function<void()> Settings = nullptr;
    // Adds the items of other features for the channel (the tracks of the one that plays) after
    // its lines.
    std::function<void(TreeNode, QMenu&)> ChannelItems = nullptr;
  };

  // Creates both menus under `window` and opens them on `view`'s right clicks; `tree` is the
  // view's model.
  TTreeMenus(QWidget& window, TStyledTreeView& view, TQtChannelTree& tree, THandlers handlers);

 private:
  void BuildTreeMenu(QWidget& window);
  // Sets the items' state and chooses the menu for the node right-clicked (invalid: none).
  void Opening(const QModelIndex& node, QMenu*& shown);
  // Refills the channel menu for the channel at `channel`: its own items, then the tree menu's.
  void FillChannelMenu(const QModelIndex& channel);

  TStyledTreeView& view_;
  TQtChannelTree& tree_;
  const THandlers handlers_;
  QMenu* tree_menu_ = nullptr;     // tv1Menu
  QMenu* channel_menu_ = nullptr;  // tv1ChannelMenu
  QAction* check_ = nullptr;
  QAction* hide_failed_ = nullptr;
  // "锁定分类" on a category of the list only.
  QAction* lock_category_ = nullptr;
  // Shown on a node of the list alone.
  std::vector<QAction*> arrange_;
  // The node the menu was opened on (invalid: none), which "检测频道" checks.
  QPersistentModelIndex menu_node_;
};

}  // namespace qelvu
