// What a Qt label (a tooltip is one) puts on the screen: its text read as Qt reads it, plain or
// rich, brought back to the characters a user sees.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace qelvu::test {

inline QString ShownText(const QLabel& label) {
  const bool rich = label.textFormat() == Qt::RichText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  if (!rich) return label.text();
  QTextDocument document;
  document.setHtml(label.text());
  return document.toPlainText();
}

// The tooltip on show, or nullptr.
inline QLabel* ShownToolTip() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible()) {
      return qobject_cast<QLabel*>(widget);
    }
  }
  return nullptr;
}

}  // namespace qelvu::test
