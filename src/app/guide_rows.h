// `TGuideRowDelegate`: draws a channel row of the tree with the title on now after its name,
// dimmed and elided to the column, as the model's kGuideNoteRole gives it, and decides when the
// row's tooltip shows. Everything else (the row's height, its name, selection and focus) stays
// with the delegate the tree had, which it wraps. Window thread only.
#pragma once

#include <QStyledItemDelegate>

namespace qelvu {

// The model's role for the text drawn after a row's name.
inline constexpr int kGuideNoteRole = Qt::UserRole + 7;
// The model's role saying that a row's tooltip tells more than its whole name (the guide's now
// and next, why its check failed): true, it shows also over a row that shows the whole name.
inline constexpr int kTipTellsMoreRole = Qt::UserRole + 8;

class TGuideRowDelegate : public QStyledItemDelegate {
 public:
  // `inner` (the tree's delegate so far) must outlive this one; both belong to the tree.
  TGuideRowDelegate(QAbstractItemDelegate* inner, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // A row's tooltip shows where the row cuts its name off, or where the tooltip tells more.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  // Where the name is drawn: the text rectangle of the item, after its logo and indentation.
  QRect TextRect(const QStyleOptionViewItem& item) const;

  QAbstractItemDelegate* inner_;
};

}  // namespace qelvu
