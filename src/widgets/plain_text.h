// Texts that come from outside (a list's channel names, a guide's titles, a server's reasons)
// shown by Qt's own widgets as exactly what they are.
//
// Qt reads a label's or a tooltip's text as rich text when its first line looks like markup
// (Qt::mightBeRichText), so a channel named "<table width=30000 ...>" would lay out a page of
// that size. A label is told once with setTextFormat(Qt::PlainText); a tooltip has no such
// setting, so its text goes through `PlainToolTip`. Any thread.
#pragma once

#include <QString>

namespace qelvu {

// `text` as a tooltip shows it, character for character and with its line breaks: unchanged
// when Qt takes it for plain text, else as rich text that spells it out.
QString PlainToolTip(const QString& text);

}  // namespace qelvu
