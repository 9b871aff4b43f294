// `TTreeDrag`: a category or a channel of the list dragged with the mouse to another place in the
// channel tree. A category goes onto another category (any row of it), a channel onto another
// channel of its own category; while the mouse is over such a place a line shows where the node
// would go, and over any other place none shows and a drop there changes nothing. The pinned
// categories and a search's filtered tree take no drags.
//
// The drag is the view's own mouse events, not a drag-and-drop operation of the window system:
// it never leaves the tree, and a press, moves and a release drive it whole. A press selects the
// node as a click does, so the node dropped is the one selected. The window owns it; window
// thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

#include "channels/channel_tree.h"

class QTreeView;
class QWidget;

namespace qelvu {

class TQtChannelTree;

class TTreeDrag : public QObject {
 public:
  // `drop` is told the node dragged and the node whose place it takes.
  TTreeDrag(QTreeView& view, TQtChannelTree& tree,
            std::function<void(TreeNode node, TreeNode place)> drop, QObject* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The node whose place the node dragged would take at `pos` of the viewport, or none.
  TreeNode PlaceAt(QPoint pos) const;
  // The line above `place`, or below it (below its channels when it is an open category) when
  // the node comes from above it; hidden without a place.
  void ShowPlace(QPoint pos, TreeNode place);
  void End();

  QTreeView& view_;
  TQtChannelTree& tree_;
  std::function<void(TreeNode, TreeNode)> drop_;
  // "treeDropLine", a child of the viewport the mouse goes through.
  QWidget* line_;
  TreeNode pressed_;
  QPoint press_pos_;
  bool dragging_ = false;
  TreeNode place_;
};

}  // namespace qelvu
