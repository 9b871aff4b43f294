/*
 * Runs a mouse drag of a tree node through two event filters: one on the view for Escape and focus
 * loss, one on its viewport for press, move and release. A press remembers the unpinned node under
 * the mouse. Moves past the start distance turn on dragging, recompute the target through PlaceAt
 * and let ShowPlace draw it as a thin line. A left release hands the pressed node and the target
 * to the drop callback. End clears pressed_, dragging_ and place_ and hides the line; it runs on
 * each press and release, so no earlier node carries over.
 */
#include "app/tree_drag.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTreeView>
#include <QWidget>
#include <utility>

#include "app/qt_channel_tree.h"

namespace qelvu {
namespace {

// Where a drop would land, painted in the tree's selection colour: a filled background would take
// the colour the window gives the tree's rows and not show.
class TDropLine : public QWidget {
 public:
  // As a child of the viewport the line is placed in viewport coordinates, the same ones indexAt
  // and visualRect use.
  explicit TDropLine(QTreeView& view) : QWidget(view.viewport()), view_(view) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), view_.palette().color(QPalette::Highlight));
  }

 private:
  QTreeView& view_;
};

}  // namespace

TTreeDrag::TTreeDrag(QTreeView& view, TQtChannelTree& tree,
                     std::function<void(TreeNode, TreeNode)> drop, QObject* parent)
    : QObject(parent),
      view_(view),
      tree_(tree),
      drop_(std::move(drop)),
      line_(new TDropLine(view)) {
  line_->setObjectName(QStringLiteral("treeDropLine"));
  // Mouse events pass through the line to the viewport below it, so moving over the line still
  // reaches this filter.
  line_->setAttribute(Qt::WA_TransparentForMouseEvents);
  line_->hide();
  // Both filters are needed: mouse events arrive at the viewport, while key and focus events
  // arrive at the view itself.
  view_.viewport()->installEventFilter(this);
  view_.installEventFilter(this);
}

bool TTreeDrag::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &view_) {
    // Escape drops nothing; so does the tree losing the mouse to a menu or another window.
    if ((event->type() == QEvent::KeyPress &&
         static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && dragging_) ||
        event->type() == QEvent::FocusOut) {
      const bool was_dragging = dragging_;
      End();
      // Escape is consumed only while a drag runs; focus loss is always passed on to the view.
      return was_dragging && event->type() == QEvent::KeyPress;
    }
    return false;
  }
  if (watched != view_.viewport()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // The press itself is never consumed, so the view still selects the node; a right press or a
      // press on empty space just leaves nothing to drag.
      End();
      if (mouse->button() != Qt::LeftButton || tree_.Filtered()) return false;
      const TreeNode node = tree_.NodeOf(view_.indexAt(mouse->position().toPoint()));
      if (node && !node.IsPinned()) {
        pressed_ = node;
        press_pos_ = mouse->position().toPoint();
      }
      return false;
    }
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) return false;
      // The view would move its selection along with the mouse, away from the node pressed.
      const QPoint pos = mouse->position().toPoint();
      // Below the start distance the move is still consumed, so the selection stays put: with a
      // distance of 10, moving 3 right and 4 down gives a Manhattan length of 7 and no drag yet.
      if (!dragging_ && (pos - press_pos_).manhattanLength() < QApplication::startDragDistance()) {
        return true;
      }
      // Once set, dragging_ stays true until End, so later moves skip the distance check.
      dragging_ = true;
      place_ = PlaceAt(pos);
      ShowPlace(pos, place_);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      const bool was_dragging = dragging_;
      // Copied because End clears them before the callback runs.
      const TreeNode node = pressed_;
      const TreeNode place = place_;
      End();
      // A release without a drag is a plain click and goes on to the view; a drag released over no
      // place is consumed and calls nothing.
      if (!was_dragging) return false;
      if (place) drop_(node, place);
      return true;
    }
    default:
      return false;
  }
}

TreeNode TTreeDrag::PlaceAt(QPoint pos) const {
  // A search may have filtered the tree since the press.
  if (tree_.Filtered()) return nullptr;
  const TreeNode node = tree_.NodeOf(view_.indexAt(pos));
  if (!node || node.IsPinned()) return nullptr;
  TreeNode place = node;
  // A dragged category targets the category of whatever row is under the mouse, so hovering one of
  // its channels counts as that category; a dragged channel needs a channel of its own category.
  if (!pressed_.IsChannel()) {
    place = node.CategoryNode();
  } else if (!node.IsChannel() || node.CategoryNode() != pressed_.CategoryNode()) {
    return nullptr;
  }
  // Hovering the dragged node itself gives no place, so no line shows and a release there drops
  // nothing.
  return place == pressed_ ? nullptr : place;
}

void TTreeDrag::ShowPlace(QPoint pos, TreeNode place) {
  if (!place) {
    line_->hide();
    return;
  }
  QModelIndex index = view_.indexAt(pos);
  if (!place.IsChannel() && tree_.NodeOf(index).IsChannel()) index = index.parent();
  // For example, pressing category row 1 and hovering row 3 gives down, so the line goes under row
  // 3; hovering row 0 puts it above row 0.
  const bool down = place.IsChannel() ? place.ChannelRow() > pressed_.ChannelRow()
                                      : place.CategoryRow() > pressed_.CategoryRow();
  QRect rect = view_.visualRect(index);
  const int channels = tree_.rowCount(index);
  // Under an expanded category with channels, the line goes below its last channel, past the whole
  // group.
  if (down && !place.IsChannel() && view_.isExpanded(index) && channels > 0) {
    rect = view_.visualRect(tree_.index(channels - 1, 0, index));
  }
  const int y = down ? rect.bottom() : rect.top();
  // Two pixels high, centred on the row's edge, across the viewport's width; raise keeps it above
  // the viewport's other children.
  line_->setGeometry(0, y - 1, view_.viewport()->width(), 2);
  line_->show();
  line_->raise();
}

void TTreeDrag::End() {
  pressed_ = nullptr;
  dragging_ = false;
  place_ = nullptr;
  line_->hide();
}

}  // namespace qelvu
