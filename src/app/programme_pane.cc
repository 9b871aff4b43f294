/*
 * Shows one channel's programmes for a day, or the programme search's results, as list rows that
 * TProgrammeDelegate draws with a mark and, on the programme on now, a progress bar. Show and
 * ShowFound rebuild the rows together with marks_, one entry per programme row, so CurrentRow and
 * the menu can tell programme rows from the placeholder of an empty day. found_ switches between
 * the two views, hiding the day navigation and changing what the arrow keys and the menu offer.
 * User actions reach the owner only through the std::function members, each checked before it is
 * called.
 */
#include "app/programme_pane.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "widgets/plain_text.h"

namespace qelvu {
namespace {

// The share of the programme on now that has passed, 0 to 100, set only on that row.
constexpr int kProgressRole = Qt::UserRole;
// Every programme row gets this role, even with an empty mark, and the placeholder of an empty day
// does not; a double-click uses that to tell them apart.
constexpr int kMarkRole = Qt::UserRole + 1;
constexpr int kLogoSize = 16;

const QColor kMarkColour(0, 0, 255);
const QColor kProgressColour(64, 128, 224);

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// What the right edge of a line says: what choosing it does, else that it has a reminder.
QString ShownMark(const std::string& mark, bool reminded) {
  // A non-empty mark wins; the reminder note shows only where there is no mark.
  if (mark.empty() && reminded) return QCoreApplication::translate("Qelvu", "已提醒");
  return Text(mark);
}

// Draws a line as the list would, then its mark at the right edge and, on the programme on now,
// the share that has passed as a thin bar along its bottom.
class TProgrammeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QString mark = index.data(kMarkRole).toString();
    QStyleOptionViewItem item = option;
    // The title gives way to the mark instead of running under it.
    const int mark_width = mark.isEmpty() ? 0 : option.fontMetrics.horizontalAdvance(mark) + 8;
    item.rect.setRight(item.rect.right() - mark_width);
    // The selection spans the whole row, the mark's part too.
    if (option.state & QStyle::State_Selected) {
      // The base paint covers only the narrowed rectangle, so the highlight is filled first across
      // the full row.
      painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    }
    QStyledItemDelegate::paint(painter, item, index);
    // Saved and restored so the pen set for the mark does not carry into later drawing with this
    // painter.
    painter->save();
    if (!mark.isEmpty()) {
      painter->setPen(option.state & QStyle::State_Selected
                          ? option.palette.color(QPalette::HighlightedText)
                          : kMarkColour);
      // Drawn 4 px in from the right edge, in the highlighted text colour on a selected row.
      painter->drawText(option.rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, mark);
    }
    const QVariant progress = index.data(kProgressRole);
    if (progress.isValid()) {
      // A 2 px bar inset 2 px at each side: in a row 204 px wide, 50 gives (204 - 4) * 50 / 100 =
      // 100 px; values outside 0 to 100 are clamped.
      const QRect bar(option.rect.left() + 2, option.rect.bottom() - 2,
                      (option.rect.width() - 4) * std::clamp(progress.toInt(), 0, 100) / 100, 2);
      painter->fillRect(bar, kProgressColour);
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Four extra pixels of height leave room for the progress bar.
    size.setHeight(size.height() + 4);
    return size;
  }
};

}  // namespace

TProgrammePane::TProgrammePane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("programmes"));
  logo_ = new QLabel(this);
  logo_->setFixedSize(kLogoSize, kLogoSize);
  // The channel's name and the guide's texts are shown as they are, never read as markup.
  name_ = new QLabel(this);
  name_->setObjectName(QStringLiteral("programmesName"));
  name_->setTextFormat(Qt::PlainText);
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  back_ = new QToolButton(this);
  back_->setText(QStringLiteral("◀"));
  back_->setAutoRaise(true);
  date_ = new QLabel(this);
  date_->setObjectName(QStringLiteral("programmesDate"));
  date_->setTextFormat(Qt::PlainText);
  date_->setAlignment(Qt::AlignCenter);
  forward_ = new QToolButton(this);
  forward_->setText(QStringLiteral("▶"));
  forward_->setAutoRaise(true);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("programmesList"));
  list_->setItemDelegate(new TProgrammeDelegate(list_));
  list_->setTextElideMode(Qt::ElideRight);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter sees the arrow keys and Enter before the list handles them.
  list_->installEventFilter(this);

  auto* title = new QHBoxLayout;
  title->setContentsMargins(2, 2, 2, 0);
  title->setSpacing(4);
  title->addWidget(logo_);
  title->addWidget(name_, 1);
  auto* days = new QHBoxLayout;
  days->setContentsMargins(0, 0, 0, 0);
  days->setSpacing(0);
  days->addWidget(back_);
  days->addWidget(date_, 1);
  days->addWidget(forward_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(title);
  layout->addLayout(days);
  layout->addWidget(list_, 1);

  connect(back_, &QToolButton::clicked, this, [this] {
    if (OnShiftDay) OnShiftDay(-1);
  });
  connect(forward_, &QToolButton::clicked, this, [this] {
    if (OnShiftDay) OnShiftDay(1);
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // Only programme rows have the mark role, so the empty day's placeholder is never activated.
    if (OnActivated && item->data(kMarkRole).isValid()) OnActivated(list_->row(item));
  });
  connect(list_, &QWidget::customContextMenuRequested, this, &TProgrammePane::ShowMenu);
}

void TProgrammePane::ShowFound(const TFoundProgrammes& found) {
  // heading_ is cleared so the next Show never counts as the same day.
  found_ = true;
  heading_.clear();
  logo_->hide();
  back_->hide();
  date_->hide();
  forward_->hide();
  name_->setText(Text(found.heading));
  list_->clear();
  marks_.clear();
  for (const TFoundLine& line : found.lines) {
    const QString text = Text(line.time) + QStringLiteral("  ") + Text(line.channel) +
                         QStringLiteral("  ") + Text(line.title);
    auto* item = new QListWidgetItem(text);
    item->setData(kMarkRole, ShownMark(line.mark, line.reminded));
    item->setToolTip(PlainToolTip(text));
    if (line.when == TFoundLine::TWhen::Now) {
      QFont bold = list_->font();
      bold.setBold(true);
      item->setFont(bold);
    } else if (line.when == TFoundLine::TWhen::Past) {
      item->setForeground(list_->palette().brush(QPalette::Disabled, QPalette::Text));
    }
    list_->addItem(item);
    marks_.push_back(line.mark);
  }
  // An out-of-range current leaves no row selected.
  if (found.current >= 0 && found.current < list_->count()) {
    list_->setCurrentRow(found.current);
    // Scrolling waits for the event loop to lay the list out, and is skipped if the current row
    // changed meanwhile.
    QTimer::singleShot(0, list_, [this, row = found.current] {
      if (list_->currentRow() == row) {
        list_->scrollToItem(list_->item(row), QAbstractItemView::PositionAtTop);
      }
    });
  }
}

void TProgrammePane::Show(const TProgrammeDay& day, const QImage& logo) {
  // std::exchange clears found_ and tells whether the search's results were shown, so the day
  // navigation comes back only then.
  if (std::exchange(found_, false)) {
    back_->show();
    date_->show();
    forward_->show();
  }
  // The same day again (the programme on now moved on, the guide was updated) keeps the line
  // the user is on and the scrolling.
  const bool same_day = day.heading == heading_ && CurrentRow() >= 0;
  const int kept_row = list_->currentRow();
  const int kept_scroll = list_->verticalScrollBar()->value();
  heading_ = day.heading;
  logo_->setPixmap(logo.isNull() ? QPixmap() : QPixmap::fromImage(logo));
  logo_->setVisible(!logo.isNull());
  name_->setText(Text(day.channel_name.empty() ? day.heading : day.channel_name));
  date_->setText(Text(day.date));
  list_->clear();
  marks_.clear();
  int now_row = -1;
  for (const TProgrammeLine& line : day.lines) {
    auto* item = new QListWidgetItem(Text(line.time) + QStringLiteral("  ") + Text(line.title));
    item->setData(kMarkRole, ShownMark(line.mark, line.reminded));
    item->setToolTip(PlainToolTip(Text(line.time) + QStringLiteral(" ") + Text(line.title)));
    if (line.on_now) {
      QFont bold = list_->font();
      bold.setBold(true);
      item->setFont(bold);
      item->setData(kProgressRole, line.progress);
      now_row = list_->count();
    }
    list_->addItem(item);
    marks_.push_back(line.mark);
  }
  // The placeholder is enabled but not selectable and gets neither a mark role nor a marks_ entry.
  if (day.lines.empty()) {
    auto* none = new QListWidgetItem(QCoreApplication::translate("Qelvu", "（这一天没有节目单）"));
    none->setFlags(Qt::ItemIsEnabled);
    list_->addItem(none);
  }
  // A kept row past the new end falls through: row 12 kept with 10 rows now selects the programme
  // on now instead.
  if (same_day && kept_row < list_->count()) {
    list_->setCurrentRow(kept_row);
    list_->verticalScrollBar()->setValue(kept_scroll);
  } else if (now_row >= 0) {
    list_->setCurrentRow(now_row);
    // A list shown just now is laid out by the event loop: it is centred once it has its size.
    QTimer::singleShot(0, list_, [this, now_row] {
      if (list_->currentRow() == now_row) {
        list_->scrollToItem(list_->item(now_row), QAbstractItemView::PositionAtCenter);
      }
    });
  } else if (!day.lines.empty()) {
    list_->setCurrentRow(0);
  }
}

int TProgrammePane::CurrentRow() const {
  const int row = list_->currentRow();
  // Rows without a marks_ entry, such as the placeholder, give -1.
  return row >= 0 && static_cast<size_t>(row) < marks_.size() ? row : -1;
}

bool TProgrammePane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The arrows change the day only in the day view and are consumed there; in the search's
    // results they move the list's current row as usual.
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && OnShiftDay && !found_) {
      OnShiftDay(key == Qt::Key_Left ? -1 : 1);
      return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && OnActivated) {
      // Enter is consumed whenever OnActivated is set, even when no programme row is current.
      if (CurrentRow() >= 0) OnActivated(CurrentRow());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TProgrammePane::ShowMenu(const QPoint& at) {
  QListWidgetItem* item = list_->itemAt(at);
  // A click below the last row gives -1, and the menu then holds only the entries not tied to a
  // row.
  const int row = item == nullptr ? -1 : list_->row(item);
  const bool programme = row >= 0 && static_cast<size_t>(row) < marks_.size();
  QMenu menu(this);
  QAction* from_start = nullptr;
  QAction* remind = nullptr;
  QAction* daily = nullptr;
  // Both a past programme and the one on now play from their start.
  if (programme && !found_ && !marks_[row].empty()) {
    from_start = menu.addAction(QCoreApplication::translate("Qelvu", "从头播放"));
  }
  if (programme && CanRemind && CanRemind(row)) {
    remind = menu.addAction(QCoreApplication::translate("Qelvu", "提醒我"));
    daily = menu.addAction(QCoreApplication::translate("Qelvu", "每天提醒"));
  }
  QAction* record = nullptr;
  if (programme && CanRecord && CanRecord(row)) {
    record = menu.addAction(QCoreApplication::translate("Qelvu", "预约录制"));
  }
  if (!menu.isEmpty()) menu.addSeparator();
  QAction* reminders = menu.addAction(QCoreApplication::translate("Qelvu", "提醒列表…"));
  QAction* recordings =
      OnRecordings ? menu.addAction(QCoreApplication::translate("Qelvu", "录制列表…")) : nullptr;
  QAction* descriptions = nullptr;
  if (found_ && SearchesDescriptions) {
    descriptions = menu.addAction(QCoreApplication::translate("Qelvu", "也搜索节目简介"));
    descriptions->setCheckable(true);
    descriptions->setChecked(SearchesDescriptions());
  }
  // exec blocks until the menu closes and gives null when nothing was chosen; row is the line
  // clicked, not the current one.
  QAction* chosen = menu.exec(list_->viewport()->mapToGlobal(at));
  if (chosen == nullptr) return;
  // A checkable action flips when triggered, so isChecked already gives the new state.
  if (chosen == descriptions && OnSearchDescriptions) OnSearchDescriptions(chosen->isChecked());
  if (chosen == from_start && OnFromStart) OnFromStart(row);
  // Both reminder actions go to OnRemind, whose flag tells whether it was the daily one.
  if ((chosen == remind || chosen == daily) && OnRemind) OnRemind(row, chosen == daily);
  if (chosen == reminders && OnReminders) OnReminders();
  if (chosen == record && OnRecord) OnRecord(row);
  if (chosen == recordings && OnRecordings) OnRecordings();
}

}  // namespace qelvu
