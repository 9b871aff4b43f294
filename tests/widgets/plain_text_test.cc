#include "widgets/plain_text.h"

#include <gtest/gtest.h>

#include <QToolTip>
#include <QWidget>

#include "support/shown_text.h"

namespace qelvu {
namespace {

// A tooltip shows a text from outside character for character, with its line breaks, and a
// text laid out as markup would be (a huge table) takes no more room than its characters.
TEST(PlainToolTipTest, ATooltipShowsTheTextAsItIs) {
  const QString cases[] = {
      QStringLiteral("<table width=2000 height=2000><tr><td>x</td></tr></table>"),
      QStringLiteral("<b>bold</b>"),
      QStringLiteral("11:00 <i>新闻</i>\n下一个 12:00 <b>x</b>"),
      QStringLiteral("a &lt; b"),
      QStringLiteral("AT&T  24h\n来源：/lists/tv.m3u"),
  };
  QWidget owner;
  owner.resize(100, 100);
  owner.show();
  for (const QString& text : cases) {
    SCOPED_TRACE(text.toStdString());
    QToolTip::showText(owner.mapToGlobal(QPoint(5, 5)), PlainToolTip(text), &owner);
    const QLabel* tip = test::ShownToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(test::ShownText(*tip).toStdString(), text.toStdString());
    EXPECT_LT(tip->sizeHint().width(), 800);
    EXPECT_LT(tip->sizeHint().height(), 200);
  }
  // What Qt shows as plain text anyway stays as it is.
  EXPECT_EQ(PlainToolTip(cases[4]), cases[4]);
}

}  // namespace
}  // namespace qelvu
