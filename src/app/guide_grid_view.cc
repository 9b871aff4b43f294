/*
 * Shows a TGuideGrid as Qt widgets: TGuideGridView holds a bar of check boxes and a close button
 * above the canvas and a scrolling details label, and TGuideGridCanvas paints the grid and turns
 * keys, wheel, clicks and the context menu into grid calls or owner callbacks. All grid state
 * lives in the TGuideGrid; the widgets only read it through rows(), Cells, XOf and TimeAt and hand
 * actions to callbacks set by the owner, skipping any left unset. After each change the canvas
 * repaints and the view rebuilds the details so they follow the selection. A single-shot timer
 * repaints at the next programme boundary in view, or within a minute, and schedules itself again
 * on each timeout.
 */
#include "app/guide_grid_view.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <ctime>

#include "app/local_time.h"
#include "widgets/plain_text.h"

namespace qelvu {
namespace {

// Fixed colours of the grid; only a selected cell takes the palette's highlight and highlighted
// text.
const QColor kBackground(255, 255, 255);
const QColor kLines(200, 200, 200);
const QColor kBand(224, 228, 240);
const QColor kHeader(236, 233, 216);
const QColor kDayBar(212, 208, 200);
const QColor kPast(238, 238, 238);
const QColor kPastText(110, 110, 110);
const QColor kOnNow(255, 246, 204);
const QColor kCatchup(0, 96, 224);
const QColor kReminded(240, 128, 0);
const QColor kRecorded(208, 0, 0);
const QColor kNowLine(224, 0, 0);
const QColor kSubText(100, 100, 100);

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Local time, as fromSecsSinceEpoch gives it.
QString Clock(int64_t time) {
  return QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("HH:mm"));
}

// "12月13日 星期日", in the programme list's words.
QString Date(int64_t time) { return QString::fromStdString(LocalDate(time)); }

// Local midnight of the day after the one of `time`.
int64_t NextMidnight(int64_t time) {
  // Built from the next day's date, so a time exactly at midnight still moves a whole day on;
  // PaintHeader's day loop relies on this to advance.
  const QDateTime at = QDateTime::fromSecsSinceEpoch(time);
  return QDateTime(at.date().addDays(1), QTime(0, 0)).toSecsSinceEpoch();
}

// The details' height where there is room: five lines of text.
constexpr int kMostDetailsHeight = 96;

// For example "21:00–22:30", from the programme's own start and stop.
QString Span(const TProgramme& programme) {
  return Clock(programme.start) + QStringLiteral("–") + Clock(programme.stop);
}

}  // namespace

TGuideGridView::TGuideGridView(TGuideGrid& grid, QWidget* parent) : QWidget(parent), grid_(grid) {
  setObjectName(QStringLiteral("guideGrid"));
  setWindowTitle(tr("节目表"));
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(4, 2, 4, 2);
  auto* title = new QLabel(tr("节目表"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  bar->addWidget(title);
  bar->addSpacing(12);
  all_ = new QCheckBox(tr("显示全部频道"), this);
  all_->setObjectName(QStringLiteral("guideGridAll"));
  all_->setFocusPolicy(Qt::NoFocus);
  // Raised only by the user's toggles: Refresh sets the box with its signals blocked, so OnAll
  // does not come back from the grid's own state.
  connect(all_, &QCheckBox::toggled, this, [this](bool all) {
    if (OnAll) OnAll(all);
  });
  bar->addWidget(all_);
  own_ = new QCheckBox(tr("独立窗口"), this);
  own_->setObjectName(QStringLiteral("guideGridOwnWindow"));
  own_->setFocusPolicy(Qt::NoFocus);
  connect(own_, &QCheckBox::toggled, this, [this](bool own) {
    // As a window of its own the picture is not beside the grid, so the corner choice is off while
    // this is checked.
    corner_->setEnabled(!own);
    if (OnOwnWindow) OnOwnWindow(own);
  });
  bar->addWidget(own_);
  corner_ = new QCheckBox(tr("画面在角落"), this);
  corner_->setObjectName(QStringLiteral("guideGridPictureInCorner"));
  corner_->setFocusPolicy(Qt::NoFocus);
  connect(corner_, &QCheckBox::toggled, this, [this](bool corner) {
    if (OnPictureInCorner) OnPictureInCorner(corner);
  });
  bar->addWidget(corner_);
  bar->addStretch(1);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("guideGridClose"));
  close->setText(QStringLiteral("✕"));
  close->setToolTip(tr("关闭节目表"));
  close->setAutoRaise(true);
  close->setFocusPolicy(Qt::NoFocus);
  connect(close, &QToolButton::clicked, this, [this] {
    if (OnClose) OnClose();
  });
  bar->addWidget(close);

  // The canvas parents itself to this view in its constructor.
  canvas_ = new TGuideGridCanvas(*this, grid_);
  details_ = new QLabel(this);
  details_->setObjectName(QStringLiteral("guideGridDetails"));
  // The guide's texts are shown as they are, never read as markup.
  details_->setTextFormat(Qt::PlainText);
  details_->setWordWrap(true);
  details_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  details_->setMargin(6);
  details_->setAutoFillBackground(true);
  // A long description scrolls inside a fixed height; with the horizontal bar off and the widget
  // resizable, the label wraps at the area's width.
  details_area_ = new QScrollArea(this);
  details_area_->setObjectName(QStringLiteral("guideGridDetailsArea"));
  details_area_->setWidget(details_);
  details_area_->setWidgetResizable(true);
  details_area_->setFrameShape(QFrame::NoFrame);
  details_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  details_area_->setFocusPolicy(Qt::NoFocus);
  // A starting height only: resizeEvent sets it again from the view's height.
  details_area_->setFixedHeight(kMostDetailsHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(bar);
  layout->addWidget(canvas_, 1);
  layout->addWidget(details_area_);
  // Focusing the view focuses the canvas, which takes the keys; every other control here is
  // NoFocus.
  setFocusProxy(canvas_);
}

void TGuideGridView::SetOwnWindow(bool own) {
  // Blocked so that setting the box from the owner does not raise OnOwnWindow back to it.
  const QSignalBlocker quiet(own_);
  own_->setChecked(own);
  // As a window of its own, the picture is not in it.
  corner_->setEnabled(!own);
}

void TGuideGridView::SetPictureInCorner(bool corner) {
  const QSignalBlocker quiet(corner_);
  corner_->setChecked(corner);
}

void TGuideGridView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Two lines at least (the title and its time), a quarter of the grid at most; the rest scrolls.
  const int least = 2 * fontMetrics().lineSpacing() + 2 * details_->margin();
  details_area_->setFixedHeight(
      std::clamp(height() / 4, least, std::max(least, kMostDetailsHeight)));
  if (OnResized) OnResized();
}

void TGuideGridView::Refresh() {
  {
    // Scoped so the blocker is gone before the canvas work below.
    const QSignalBlocker quiet(all_);
    all_->setChecked(grid_.all());
  }
  // Fit gives the grid its viewport before painting, so a centring Open left pending can take
  // effect.
  canvas_->Fit();
  canvas_->update();
  ShowDetails();
}

void TGuideGridView::ShowDetails() {
  const std::optional<TProgramme> programme = grid_.Selected();
  // Empty over a gap or with no row selected, which leaves the details blank.
  if (!programme) {
    details_->clear();
    return;
  }
  QStringList lines;
  lines << Text(programme->title);
  // The second line is the date and the time span, the least that resizeEvent keeps room for.
  lines << Date(programme->start) + QStringLiteral("  ") + Span(*programme);
  if (!programme->sub_title.empty()) lines << Text(programme->sub_title);
  if (!programme->description.empty()) lines << Text(programme->description);
  if (!programme->categories.empty()) {
    QStringList categories;
    for (const std::string& category : programme->categories) categories << Text(category);
    lines << categories.join(QStringLiteral(" / "));
  }
  // Shown as plain text, as the constructor set the label's format.
  details_->setText(lines.join(QLatin1Char('\n')));
}

void TGuideGridView::closeEvent(QCloseEvent* event) {
  // As a window of its own, closing it is closing the grid.
  if (OnClose) OnClose();
  // Ignored so Qt does not close the window itself; the owner closes the grid through OnClose.
  event->ignore();
}

TGuideGridCanvas::TGuideGridCanvas(TGuideGridView& view, TGuideGrid& grid)
    : QWidget(&view), view_(view), grid_(grid) {
  setObjectName(QStringLiteral("guideGridCanvas"));
  // StrongFocus so the arrows, Page keys, Home, Enter and Escape reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // paintEvent fills the whole rect first, so Qt need not clear the background before it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Room for the channel column, 200 px of cells, the two header bars and three rows.
  setMinimumSize(kChannelWidth + 200, kDayBarHeight + kTimesHeight + 3 * kRowHeight);
  boundary_ = new QTimer(this);
  boundary_->setSingleShot(true);
  // Each timeout repaints, brings the details up to date and arms the timer again from the new
  // now.
  connect(boundary_, &QTimer::timeout, this, [this] {
    update();
    view_.ShowDetails();
    ScheduleBoundary();
  });
}

void TGuideGridCanvas::Fit() {
  // Only whole rows count, at least one: with a 50 px header and 40 px rows, a 400 px canvas gives
  // (400−50)/40 = 8.
  const int rows = std::max(1, (height() - kDayBarHeight - kTimesHeight) / kRowHeight);
  // The cells' width leaves out the channel column and is never negative.
  grid_.SetViewport(std::max(0, width() - kChannelWidth), rows);
  ScheduleBoundary();
}

void TGuideGridCanvas::ScheduleBoundary() {
  // The now line moves a pixel every few seconds: once a minute is enough between boundaries.
  const int64_t now = grid_.Now();
  // NextBoundary gives INT64_MAX when no programme in view changes; the min with now+60 keeps that
  // to a minute.
  const int64_t next = std::min(grid_.NextBoundary(), now + 60);
  // A boundary 5 s away waits 5000 ms; one at now or past waits 1 s; clamping before the cast
  // keeps the value in int's range.
  boundary_->start(static_cast<int>(std::clamp<int64_t>((next - now) * 1000, 1000, 60000)));
}

void TGuideGridCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Fit();
}

int TGuideGridCanvas::RowAt(int y) const {
  // -1 over the day bar and times, and below the last row.
  if (y < kDayBarHeight + kTimesHeight) return -1;
  const int row = grid_.top_row() + (y - kDayBarHeight - kTimesHeight) / kRowHeight;
  return row < static_cast<int>(grid_.rows().size()) ? row : -1;
}

QRect TGuideGridCanvas::CellRect(int row, const TGridCell& cell) const {
  // Counted from the top row in view, so a row scrolled away gets a rectangle outside the canvas.
  const int y = kDayBarHeight + kTimesHeight + (row - grid_.top_row()) * kRowHeight;
  return QRect(kChannelWidth + cell.x, y, cell.width, kRowHeight);
}

void TGuideGridCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  const int64_t now = grid_.Now();
  // Counts the cells painted in this pass only.
  painted_cells_ = 0;
  const int rows = static_cast<int>(grid_.rows().size());
  const int top = kDayBarHeight + kTimesHeight;
  // Paints down to the canvas's foot; a last part row is cut by the canvas edge.
  for (int row = grid_.top_row(), y = top; row < rows && y < height(); ++row, y += kRowHeight) {
    PaintRow(painter, row, y, now);
  }
  // The header is painted after the rows and the now line after both, so the line crosses the
  // times and the rows.
  PaintHeader(painter);
  const int now_x = grid_.XOf(now);
  // XOf is negative when now is left of the view, so the line is drawn only over the cells' area.
  if (now_x >= 0 && now_x < width() - kChannelWidth) {
    painter.setPen(QPen(kNowLine, 2));
    painter.drawLine(kChannelWidth + now_x, kDayBarHeight, kChannelWidth + now_x, height());
  }
  if (rows == 0) {
    painter.setPen(kSubText);
    painter.drawText(rect().adjusted(kChannelWidth, top, 0, 0), Qt::AlignCenter,
                     TGuideGridView::tr("没有频道的节目"));
  }
}

void TGuideGridCanvas::PaintHeader(QPainter& painter) {
  const int cells = width() - kChannelWidth;
  painter.fillRect(0, 0, width(), kDayBarHeight, kDayBar);
  painter.fillRect(0, kDayBarHeight, width(), kTimesHeight, kHeader);
  // Clipped so day names and times never spill into the channel column.
  painter.setClipRect(kChannelWidth, 0, cells, kDayBarHeight + kTimesHeight);
  // The days in view, each named at its start or at the view's left edge.
  const int64_t left = grid_.TimeAt(0);
  const int64_t right = grid_.TimeAt(cells);
  // The first pass starts at the view's left time, not a midnight, so the day in view is named at
  // the left edge; later passes start at each midnight.
  for (int64_t day = left; day < right; day = NextMidnight(day)) {
    const int x = std::max(0, grid_.XOf(day));
    const int end = std::min(cells, grid_.XOf(NextMidnight(day)));
    painter.setPen(kLines);
    painter.drawLine(kChannelWidth + x, 0, kChannelWidth + x, kDayBarHeight);
    painter.setPen(Qt::black);
    // The name's width is the day's visible width less 8 px, never below zero.
    painter.drawText(QRect(kChannelWidth + x + 4, 0, std::max(0, end - x - 8), kDayBarHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, Date(day));
  }
  // The half hours.
  const int64_t column = TGuideGrid::kColumnSeconds;
  // Starts at the half hour at or before the left edge, counted from from(): with from 18:00 and
  // the left at 19:10, 70 minutes make 2 whole columns, so 19:00, its label clipped on the left.
  for (int64_t at = grid_.from() + (left - grid_.from()) / column * column; at < right;
       at += column) {
    const int x = kChannelWidth + grid_.XOf(at);
    painter.setPen(kLines);
    painter.drawLine(x, kDayBarHeight, x, kDayBarHeight + kTimesHeight);
    painter.setPen(Qt::black);
    painter.drawText(QRect(x + 4, kDayBarHeight, grid_.column_width() - 8, kTimesHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, Clock(at));
  }
  painter.setClipping(false);
  painter.setPen(kLines);
  painter.drawLine(0, kDayBarHeight + kTimesHeight - 1, width(), kDayBarHeight + kTimesHeight - 1);
  // Unclipped: the line under the header and the one right of the channel column run the whole
  // canvas.
  painter.drawLine(kChannelWidth - 1, 0, kChannelWidth - 1, height());
}

void TGuideGridCanvas::PaintRow(QPainter& painter, int row, int y, int64_t now) {
  const TGridRow& grid_row = grid_.rows()[static_cast<size_t>(row)];
  const QFontMetrics metrics = painter.fontMetrics();
  // A band fills the full width with its name in bold and has no cells.
  if (grid_row.band) {
    painter.fillRect(0, y, width(), kRowHeight, kBand);
    QFont bold = painter.font();
    bold.setBold(true);
    painter.save();
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(
        QRect(6, y, width() - 12, kRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(bold).elidedText(Text(grid_row.name), Qt::ElideRight, width() - 12));
    painter.restore();
    return;
  }
  // The channel: logo, name, and what is on now below it.
  const bool selected_row = row == grid_.selected_row();
  // The selected channel's name column takes the header colour.
  painter.fillRect(0, y, kChannelWidth - 1, kRowHeight, selected_row ? kHeader : kBackground);
  int text_left = 6;
  // Once the owner gives logos, every channel's text starts after the 24 px logo box, even where a
  // channel has none, so names stay aligned.
  if (view_.RowImage) {
    const QImage logo = view_.RowImage(grid_row.node);
    if (!logo.isNull()) {
      const QRect place(4, y + (kRowHeight - 24) / 2, 24, 24);
      // Scaled to the box times the device pixel ratio so it stays sharp on high-DPI screens, then
      // centred by its device-independent size.
      const QImage scaled = logo.scaled(place.size() * logo.devicePixelRatio(), Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation);
      const QSizeF size = scaled.deviceIndependentSize();
      painter.drawImage(QPointF(place.x() + (place.width() - size.width()) / 2,
                                place.y() + (place.height() - size.height()) / 2),
                        scaled);
    }
    text_left = 34;
  }
  const int text_width = kChannelWidth - text_left - 4;
  painter.setPen(Qt::black);
  // The channel's name in the upper half, and in the lower half the owner's RowTitle, where set.
  painter.drawText(QRect(text_left, y + 2, text_width, kRowHeight / 2),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(Text(grid_row.name), Qt::ElideRight, text_width));
  if (view_.RowTitle) {
    painter.setPen(kSubText);
    painter.drawText(
        QRect(text_left, y + kRowHeight / 2, text_width, kRowHeight / 2 - 2),
        Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(Text(view_.RowTitle(grid_row.node)), Qt::ElideRight, text_width));
  }
  painter.setPen(kLines);
  painter.drawLine(0, y + kRowHeight - 1, width(), y + kRowHeight - 1);
  // The programmes in view.
  painter.save();
  // Cells are kept to this row and right of the channel column.
  painter.setClipRect(kChannelWidth, y, width() - kChannelWidth, kRowHeight);
  for (const TGridCell& cell : grid_.Cells(row)) {
    ++painted_cells_;
    // One pixel in from the right and bottom, so drawRect's outline stays within the cell's width.
    const QRect box = CellRect(row, cell).adjusted(0, 0, -1, -1);
    // The selection shows over whether the programme is past, on now or to come.
    const QColor fill = cell.selected                   ? palette().color(QPalette::Highlight)
                        : cell.when == EGridWhen::kPast ? kPast
                        : cell.when == EGridWhen::kNow  ? kOnNow
                                                        : kBackground;
    painter.fillRect(box, fill);
    painter.setPen(kLines);
    painter.drawRect(box);
    if (cell.catchup) {
      // A small "play" corner: this one plays from the archive.
      QPainterPath mark;
      const QPointF corner = box.topLeft() + QPointF(1, 1);
      mark.moveTo(corner);
      mark.lineTo(corner + QPointF(8, 0));
      mark.lineTo(corner + QPointF(0, 8));
      mark.closeSubpath();
      painter.fillPath(mark, kCatchup);
    }
    if (cell.reminded) {
      // An orange corner on the other side: the user is reminded of this one.
      QPainterPath mark;
      const QPointF corner = box.topRight() + QPointF(0, 1);
      mark.moveTo(corner);
      mark.lineTo(corner - QPointF(8, 0));
      mark.lineTo(corner + QPointF(0, 8));
      mark.closeSubpath();
      painter.fillPath(mark, kReminded);
    }
    if (cell.recorded) {
      // A red dot at the foot, as recorders show it: this one is (to be) recorded.
      painter.setPen(Qt::NoPen);
      painter.setBrush(kRecorded);
      painter.drawEllipse(QPointF(box.right() - 5, box.bottom() - 5), 3, 3);
      painter.setBrush(Qt::NoBrush);
    }
    // A cell under 12 px keeps its fill and marks but has no room for a title.
    if (box.width() < 12) continue;
    painter.setPen(cell.selected                   ? palette().color(QPalette::HighlightedText)
                   : cell.when == EGridWhen::kPast ? kPastText
                                                   : Qt::black);
    const QRect text = box.adjusted(6, 2, -4, -2);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(Text(cell.programme.title), Qt::ElideRight, text.width()));
    // The bar runs over the part shown, up to `end`, which a later programme may cut short.
    if (cell.when == EGridWhen::kNow && cell.end > cell.programme.start) {
      // How much of the programme on now has passed, along its bottom.
      const int64_t share = (now - cell.programme.start) * 1000 /
                            std::max<int64_t>(1, cell.end - cell.programme.start);
      // At 150 px a half hour that hour is 300 px wide, so 75 px are filled, from the programme's
      // start, which the clip may cut on the left.
      const int full = grid_.XOf(cell.end) - grid_.XOf(cell.programme.start);
      const int done = static_cast<int>(full * share / 1000);
      painter.fillRect(
          QRect(kChannelWidth + grid_.XOf(cell.programme.start), box.bottom() - 2, done, 2),
          kCatchup);
    }
  }
  painter.restore();
}

bool TGuideGridCanvas::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const int row = RowAt(help->pos().y());
    std::optional<TGridCell> cell;
    if (row >= 0 && help->pos().x() >= kChannelWidth) {
      cell = grid_.CellAt(row, help->pos().x() - kChannelWidth);
    }
    if (cell) {
      // Given the cell's rectangle, so the tip goes away once the pointer leaves that programme.
      QToolTip::showText(
          help->globalPos(),
          PlainToolTip(Span(cell->programme) + QLatin1Char(' ') + Text(cell->programme.title)),
          this, CellRect(row, *cell));
    } else {
      QToolTip::hideText();
      // No cell under the pointer, or the pointer outside the cells: any tip is hidden.
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void TGuideGridCanvas::keyPressEvent(QKeyEvent* event) {
  // Only the listed keys become grid keys; Escape closes the grid and any other key goes on to
  // QWidget.
  EGridKey key;
  switch (event->key()) {
    case Qt::Key_Left:
      key = EGridKey::kLeft;
      break;
    case Qt::Key_Right:
      key = EGridKey::kRight;
      break;
    case Qt::Key_Up:
      key = EGridKey::kUp;
      break;
    case Qt::Key_Down:
      key = EGridKey::kDown;
      break;
    case Qt::Key_PageUp:
      key = EGridKey::kPageUp;
      break;
    case Qt::Key_PageDown:
      key = EGridKey::kPageDown;
      break;
    case Qt::Key_Home:
      key = EGridKey::kHome;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = EGridKey::kEnter;
      break;
    case Qt::Key_Escape:
      if (view_.OnClose) view_.OnClose();
      return;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  // The owner runs the key; the canvas repaints and the details follow whatever the key did.
  if (view_.OnKey) view_.OnKey(key);
  update();
  view_.ShowDetails();
}

void TGuideGridCanvas::wheelEvent(QWheelEvent* event) {
  // Some window systems turn Shift with the wheel into a sideways turn themselves.
  const QPoint angle = event->angleDelta();
  // Shift or a purely sideways turn scrolls the time; the delta is taken from whichever axis
  // moved.
  const bool sideways = (event->modifiers() & Qt::ShiftModifier) || angle.y() == 0;
  const int delta = angle.y() != 0 ? angle.y() : angle.x();
  if (sideways) {
    // A notch: a third of a column.
    grid_.ScrollPixels(-static_cast<int64_t>(delta) * grid_.column_width() / 360);
  } else {
    // A notch: three channels.
    grid_.ScrollRows(-delta * 3 / 120);
  }
  update();
  event->accept();
}

void TGuideGridCanvas::mousePressEvent(QMouseEvent* event) {
  // Focus first, so a click anywhere gives the canvas the keys, even over the header or channel
  // column where nothing is selected.
  setFocus();
  const int row = RowAt(event->position().toPoint().y());
  if (row < 0 || event->position().x() < kChannelWidth) return;
  // x from the cells' left edge, as Select takes it.
  grid_.Select(row, event->position().toPoint().x() - kChannelWidth);
  update();
  view_.ShowDetails();
}

void TGuideGridCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint().y());
  if (row < 0 || event->position().x() < kChannelWidth) return;
  // The owner decides what a double click does; the click before it has selected the cell already.
  if (view_.OnActivated) view_.OnActivated(row, event->position().toPoint().x() - kChannelWidth);
  update();
}

void TGuideGridCanvas::contextMenuEvent(QContextMenuEvent* event) {
  // A click has selected the programme under it already; the menu key acts on the selection.
  if (event->reason() == QContextMenuEvent::Mouse &&
      (RowAt(event->pos().y()) < 0 || event->pos().x() < kChannelWidth))
    return;
  QPoint at = event->globalPos();
  if (event->reason() != QContextMenuEvent::Mouse && grid_.selected_row() >= 0) {
    // From the keyboard the menu opens under the selected programme, not where the mouse is.
    const int row = grid_.selected_row();
    // Cells gives only cells in view; when the selected one is not in view, the menu opens at the
    // event's global position.
    for (const TGridCell& cell : grid_.Cells(row)) {
      if (!cell.selected) continue;
      const QRect shown = CellRect(row, cell).intersected(rect());
      if (!shown.isEmpty()) at = mapToGlobal(shown.bottomLeft());
    }
  }
  QMenu menu(this);
  QAction* record = menu.addAction(TGuideGridView::tr("预约录制"));
  record->setEnabled(grid_.CanRecordSelected());
  // exec blocks until the menu closes; the entry is disabled unless the owner's CanRecord takes
  // the selected programme.
  if (menu.exec(at) == record && view_.OnRecord) view_.OnRecord();
}

}  // namespace qelvu
