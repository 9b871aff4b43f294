#include "app/guide_rows.h"

#include <QApplication>
#include <QPainter>

namespace qelvu {

TGuideRowDelegate::TGuideRowDelegate(QAbstractItemDelegate* inner, QObject* parent)
    : QStyledItemDelegate(parent), inner_(inner) {}

QSize TGuideRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  return inner_->sizeHint(option, index);
}

void TGuideRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  inner_->paint(painter, option, index);
  const QString note = index.data(kGuideNoteRole).toString();
  if (note.isEmpty()) return;
  // Where the inner delegate drew the name: its text rectangle, of which the name takes the
  // start.
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
  const QFontMetrics metrics(item.font);
  const int gap = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
  const int left = text.left() + metrics.horizontalAdvance(item.text) + gap;
  const int width = text.right() - left;
  if (width < metrics.averageCharWidth() * 3) return;
  const QString elided = metrics.elidedText(note, Qt::ElideRight, width);
  painter->save();
  QColor dim = item.palette.color(QPalette::Text);
  dim.setAlpha(120);
  painter->setPen(dim);
  painter->setFont(item.font);
  painter->drawText(QRect(left, text.top(), width, text.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
  painter->restore();
}

}  // namespace qelvu
