#include "app/guide_rows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <iterator>

#include "support/shown_text.h"

namespace qelvu {
namespace {

// A tree of channel rows drawn by the delegate, as the window's tree draws them.
class GuideRowsTest : public ::testing::Test {
 protected:
  GuideRowsTest() {
    view_.setRootIsDecorated(false);
    view_.setHeaderHidden(true);
    view_.setModel(&rows_);
    view_.setItemDelegate(new TGuideRowDelegate(view_.itemDelegate(), &view_));
    view_.setIconSize(QSize(48, 16));
    view_.resize(240, 200);
    view_.show();
  }

  QStandardItem* AddRow(const QString& name) {
    auto* row = new QStandardItem(name);
    rows_.appendRow(row);
    return row;
  }

  QStandardItemModel rows_;
  QTreeView view_;
};

// A row's tooltip shows where its name is cut off (also by the logo before it), and over a row
// whose tooltip tells more than the name (now and next, a failed check); never over a row that
// shows the whole name and nothing more.
TEST_F(GuideRowsTest, ATooltipShowsWhereTheNameIsCutOrItTellsMore) {
  QStandardItem* probe = AddRow(QStringLiteral("x"));
  QApplication::processEvents();
  // A name that fits the row beside no logo, with a few pixels to spare, and not beside one.
  const int room = view_.visualRect(probe->index()).width() - 24;
  QString fits;
  while (view_.fontMetrics().horizontalAdvance(fits + QLatin1Char('W')) < room) fits += u'W';
  rows_.clear();
  struct Case {
    const char* what;
    QString name;
    bool logo;
    bool tells_more;
    bool tooltip;
  } cases[] = {
      {"a short name", QStringLiteral("CCTV-1"), false, false, false},
      {"a short name with now and next", QStringLiteral("CCTV-1"), false, true, true},
      {"a name that fits", fits, false, false, false},
      {"the same name beside a logo", fits, true, false, true},
      {"a long name", fits + fits, false, false, true},
  };
  QImage logo(48, 16, QImage::Format_ARGB32);
  logo.fill(Qt::darkGreen);
  for (const Case& c : cases) {
    QStandardItem* row = AddRow(c.name);
    if (c.logo) row->setData(logo, Qt::DecorationRole);
    row->setData(c.tells_more, kTipTellsMoreRole);
    row->setToolTip(c.name + QStringLiteral("\n来源：/lists/tv.m3u"));
  }
  QApplication::processEvents();
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // Gone at once, not after the short while Qt leaves it on show.
    QToolTip::hideText();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    const QPoint at = view_.visualRect(rows_.index(i, 0)).center();
    QHelpEvent help(QEvent::ToolTip, at, view_.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view_.viewport(), &help);
    const QLabel* tip = test::ShownToolTip();
    EXPECT_EQ(tip != nullptr, c.tooltip);
    if (tip != nullptr && c.tooltip) {
      EXPECT_TRUE(test::ShownText(*tip).startsWith(c.name));
    }
  }
}

// The title after the name stays readable on the selected row: a lighter shade of the
// highlighted text's colour on the highlight, as the name is drawn there.
TEST_F(GuideRowsTest, TheTitleOnTheSelectedRowIsDrawnInTheHighlightedTextsColour) {
  QPalette palette = view_.palette();
  palette.setColor(QPalette::Base, QColor(250, 245, 200));
  palette.setColor(QPalette::Text, QColor(0, 0, 0));
  palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
  palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  view_.setPalette(palette);
  QStandardItem* row = AddRow(QStringLiteral("CCTV"));
  row->setData(QStringLiteral("MMMMMMMM"), kGuideNoteRole);
  view_.setCurrentIndex(row->index());
  view_.setFocus();
  QApplication::processEvents();
  const QRect cell = view_.visualRect(row->index());
  const QImage shown = view_.viewport()->grab().toImage();
  // The title's strokes, right of the name.
  const int from = cell.left() + view_.fontMetrics().horizontalAdvance(QStringLiteral("CCTV")) + 12;
  int lightest = 0;
  for (int y = cell.top() + 2; y <= cell.bottom() - 2; ++y) {
    for (int x = from; x < cell.right() - 2; ++x) {
      const QColor pixel = shown.pixelColor(x, y);
      if (pixel != QColor(0, 0, 128)) lightest = std::max(lightest, qGray(pixel.rgb()));
    }
  }
  // Dark strokes on the navy would stay darker than 60.
  EXPECT_GT(lightest, 140);
}

}  // namespace
}  // namespace qelvu
