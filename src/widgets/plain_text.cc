#include "widgets/plain_text.h"

#include <QTextDocument>

namespace qelvu {

QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  // Kept as spaces that never break: a name reads as it does in its row.
  return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace qelvu
