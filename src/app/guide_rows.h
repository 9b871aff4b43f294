// `TGuideRowDelegate`: draws a channel row of the tree with the title on now after its name,
// dimmed and elided to the column, as the model's kGuideNoteRole gives it. Everything else (the
// row's height, its name, selection and focus) stays with the delegate the tree had, which it
// wraps. Window thread only.
#pragma once

#include <QStyledItemDelegate>

namespace qelvu {

// The model's role for the text drawn after a row's name.
inline constexpr int kGuideNoteRole = Qt::UserRole + 7;

class TGuideRowDelegate : public QStyledItemDelegate {
 public:
  // `inner` (the tree's delegate so far) must outlive this one; both belong to the tree.
  TGuideRowDelegate(QAbstractItemDelegate* inner, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QAbstractItemDelegate* inner_;
};

}  // namespace qelvu
