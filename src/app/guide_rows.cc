#include "app/guide_rows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace qelvu {
namespace {

const QStyle* StyleOf(const QStyleOptionViewItem& option) {
  return option.widget != nullptr ? option.widget->style() : QApplication::style();
}

}  // namespace

TGuideRowDelegate::TGuideRowDelegate(QAbstractItemDelegate* inner, QObject* parent)
    : QStyledItemDelegate(parent), inner_(inner) {}

QSize TGuideRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  return inner_->sizeHint(option, index);
}

QRect TGuideRowDelegate::TextRect(const QStyleOptionViewItem& item) const {
  return StyleOf(item)->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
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
  const QRect text = TextRect(item);
  const QFontMetrics metrics(item.font);
  const int gap = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
  const int left = text.left() + metrics.horizontalAdvance(item.text) + gap;
  const int width = text.right() - left;
  if (width < metrics.averageCharWidth() * 3) return;
  const QString elided = metrics.elidedText(note, Qt::ElideRight, width);
  painter->save();
  // A lighter shade of the name's colour: on the selection that is the highlighted text's, as
  // the inner delegate draws the name there.
  const bool selected = (item.state & QStyle::State_Selected) != 0;
  const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (item.state & QStyle::State_Active) ? QPalette::Active
                                                                           : QPalette::Inactive;
  QColor dim = item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
  dim.setAlpha(selected ? 170 : 120);
  painter->setPen(dim);
  painter->setFont(item.font);
  painter->drawText(QRect(left, text.top(), width, text.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
  painter->restore();
}

bool TGuideRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid() || view == nullptr ||
      index.data(kTipTellsMoreRole).toBool()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  // Whether the name is cut off, as the style decides where it elides the text: past its text
  // rectangle less the margins on either side, or past the viewport's edge.
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  QRect text = TextRect(item);
  text.setRight(std::min(text.right(), view->viewport()->rect().right()));
  const int margin = StyleOf(item)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget);
  if (QFontMetrics(item.font).horizontalAdvance(item.text) > text.width() - 2 * (margin + 1)) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  QToolTip::hideText();
  return true;
}

}  // namespace qelvu
