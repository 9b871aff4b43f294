/*
 * Builds the "管理频道" dialog from an outline and reads it back. Each category becomes a top-level
 * checkable row with its channels as child rows. Every row keeps the list's raw name under
 * kNameRole, so Outline returns names exactly as given while the shown text is converted to UTF-8.
 * MoveSelected reorders a row only among its own siblings, Filter hides rows that do not match the
 * search, and ShowAll ticks every box; none of them touches the names. Outline walks the tree in
 * its current order, so it returns whatever the user moved or unticked.
 */
#include "app/channel_layout_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "channels/gbk.h"

namespace qelvu {
namespace {

// The row's name as the list holds it, which the outline gives back unchanged.
constexpr int kNameRole = Qt::UserRole;

// Shows the name converted from GB18030 to UTF-8 but stores the original bytes, so Outline never
// has to convert the shown text back; the row is user-checkable and starts ticked only when
// `shown`.
QTreeWidgetItem* Row(const std::string& name, bool shown) {
  auto* row = new QTreeWidgetItem;
  row->setText(0, QString::fromStdString(GbkToUtf8(name)));
  row->setData(0, kNameRole, QByteArray::fromStdString(name));
  row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  row->setCheckState(0, shown ? Qt::Checked : Qt::Unchecked);
  return row;
}

// Reads back the bytes Row stored, never the displayed text.
std::string NameOf(const QTreeWidgetItem* row) {
  return row->data(0, kNameRole).toByteArray().toStdString();
}

}  // namespace

TChannelLayoutDialog::TChannelLayoutDialog(const TLayoutOutline& outline, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("channelLayoutDialog"));
  setWindowTitle(tr("管理频道"));
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("filter"));
  filter_->setPlaceholderText(tr("搜索频道"));
  filter_->setClearButtonEnabled(true);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("channels"));
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  // Each category keeps the outline's order of its channels, and categories go into the tree in
  // the outline's order.
  for (const TLayoutCategory& category : outline) {
    QTreeWidgetItem* row = Row(category.name, category.shown);
    for (const TLayoutChannel& channel : category.channels) {
      row->addChild(Row(channel.name, channel.shown));
    }
    tree_->addTopLevelItem(row);
  }
  up_ = new QPushButton(tr("上移"), this);
  up_->setObjectName(QStringLiteral("up"));
  down_ = new QPushButton(tr("下移"), this);
  down_->setObjectName(QStringLiteral("down"));
  auto* show_all = new QPushButton(tr("显示全部"), this);
  show_all->setObjectName(QStringLiteral("showAll"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* side = new QVBoxLayout;
  side->addWidget(up_);
  side->addWidget(down_);
  side->addSpacing(12);
  side->addWidget(show_all);
  side->addStretch(1);
  auto* middle = new QHBoxLayout;
  middle->addWidget(tree_, 1);
  middle->addLayout(side);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(filter_);
  layout->addLayout(middle, 1);
  layout->addWidget(buttons);
  resize(420, 520);

  connect(filter_, &QLineEdit::textChanged, this, [this] { Filter(); });
  connect(up_, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  connect(show_all, &QPushButton::clicked, this, [this] { ShowAll(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Rows the search hid are included as well, so a search never drops channels from the result;
// shown means the box is ticked.
TLayoutOutline TChannelLayoutDialog::Outline() const {
  TLayoutOutline outline;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = tree_->topLevelItem(i);
    TLayoutCategory& category = outline.emplace_back();
    category.name = NameOf(row);
    category.shown = row->checkState(0) == Qt::Checked;
    for (int j = 0; j < row->childCount(); ++j) {
      const QTreeWidgetItem* channel = row->child(j);
      category.channels.push_back({NameOf(channel), channel->checkState(0) == Qt::Checked});
    }
  }
  return outline;
}

// Moves the current row within its own parent only, so a category never becomes a channel or the
// reverse; count and index read the row's level, which is the top level when it has no parent.
void TChannelLayoutDialog::MoveSelected(int step) {
  QTreeWidgetItem* row = tree_->currentItem();
  if (row == nullptr) return;
  QTreeWidgetItem* parent = row->parent();
  const auto count = [&] { return parent ? parent->childCount() : tree_->topLevelItemCount(); };
  const auto index = [&](QTreeWidgetItem* item) {
    return parent ? parent->indexOfChild(item) : tree_->indexOfTopLevelItem(item);
  };
  const int from = index(row);
  // Past the next neighbour in sight: the search may hide the ones between.
  int to = from;
  // Example: rows A, B (hidden by the search) and C, with C selected and step -1: to goes to 1, B
  // is hidden so on to 0, and C is inserted before A. At either end the loop returns without
  // moving anything.
  do {
    to += step < 0 ? -1 : 1;
    if (to < 0 || to >= count()) return;
  } while ((parent ? parent->child(to) : tree_->topLevelItem(to))->isHidden());
  // Taking a row out and inserting it again can lose its expanded state, so the state is read
  // first and set again after the move.
  const bool expanded = row->isExpanded();
  if (parent) {
    parent->insertChild(to, parent->takeChild(from));
  } else {
    tree_->insertTopLevelItem(to, tree_->takeTopLevelItem(from));
  }
  row->setExpanded(expanded);
  // Keeps the moved row selected, so pressing 上移 or 下移 again moves it further.
  tree_->setCurrentItem(row);
}

// Ticks categories and channels alike, including rows the search currently hides.
void TChannelLayoutDialog::ShowAll() {
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = tree_->topLevelItem(i);
    row->setCheckState(0, Qt::Checked);
    for (int j = 0; j < row->childCount(); ++j) row->child(j)->setCheckState(0, Qt::Checked);
  }
}

// An empty search matches everything, since every string contains the empty string; clearing the
// field therefore shows every row again and folds every category.
void TChannelLayoutDialog::Filter() {
  const QString text = filter_->text().trimmed();
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = tree_->topLevelItem(i);
    const bool category_matches = row->text(0).contains(text, Qt::CaseInsensitive);
    bool any = false;
    for (int j = 0; j < row->childCount(); ++j) {
      QTreeWidgetItem* channel = row->child(j);
      // A matching category shows all its channels; otherwise only channels whose shown name
      // matches stay visible, ignoring case.
      const bool matches = category_matches || channel->text(0).contains(text, Qt::CaseInsensitive);
      channel->setHidden(!matches);
      any = any || matches;
    }
    // A category stays visible when its own name matches or any of its channels does; a category
    // with no channels shows only when its name matches.
    row->setHidden(!category_matches && !any);
    // What a search finds is shown, not folded away.
    row->setExpanded(!text.isEmpty() && any);
  }
}

}  // namespace qelvu
