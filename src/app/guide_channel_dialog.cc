/*
 * Builds a guide channel picker: a filter box over a list whose rows carry, as user data, one of
 * two negative markers for the fixed rows or the index of a guide channel in channels_. The
 * constructor fills the rows, selects the current pick and builds a search index whose keys lead
 * back to channels through key_channel_. Filter hides rows that no key matches and moves the
 * selection when it falls out of sight. UpdateOk keeps OK enabled only for a visible selected row,
 * and Pick turns that row's data back into a TGuidePick.
 */
#include "app/guide_channel_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace qelvu {
namespace {

// The rows' data: the fixed rows, then a guide channel's place in channels_.
constexpr int kRulesRow = -2;
// Both markers are negative, so Filter and Pick can read any data of 0 or more as an index into
// channels_.
constexpr int kNoneRow = -1;

QString Text(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TGuideChannelDialog::TGuideChannelDialog(const std::string& channel,
                                         std::vector<TGuideChannel> channels,
                                         const TGuidePick& current, QWidget* parent)
    : QDialog(parent), channels_(std::move(channels)) {
  setObjectName(QStringLiteral("guideChannelDialog"));
  setWindowTitle(QCoreApplication::translate("Qelvu", "节目单频道 - %1").arg(Text(channel)));
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("filter"));
  filter_->setPlaceholderText(QCoreApplication::translate("Qelvu", "搜索节目单频道"));
  filter_->setClearButtonEnabled(true);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("channels"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(filter_);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons);
  resize(420, 480);

  // Appends a row to list_ and tags it with its data; the rows keep the order they are added in.
  const auto add = [this](const QString& text, int data) {
    auto* item = new QListWidgetItem(text, list_);
    item->setData(Qt::UserRole, data);
    return item;
  };
  // The rules row is selected unless the current pick matches the none row or a listed channel; a
  // chosen channel that is not listed leaves it on the rules row.
  QListWidgetItem* selected = add(QCoreApplication::translate("Qelvu", "（自动匹配）"), kRulesRow);
  QListWidgetItem* none = add(QCoreApplication::translate("Qelvu", "（无节目单）"), kNoneRow);
  if (current.kind == TGuidePick::TKind::None) selected = none;
  for (size_t i = 0; i < channels_.size(); ++i) {
    const TGuideChannel& guide = channels_[i];
    // A channel with names {"CCTV1"} and id "cctv1.cn" reads "CCTV1  [cctv1.cn]"; without names,
    // the id appears twice.
    QString text = guide.names.empty() ? Text(guide.id) : Text(guide.names.front());
    text += QStringLiteral("  [%1]").arg(Text(guide.id));
    QListWidgetItem* item = add(text, static_cast<int>(i));
    // The rules' own channel is only shown as where they stand, the rules stay selected.
    if (current.kind == TGuidePick::TKind::Channel && guide.id == current.id) selected = item;
    if (current.kind == TGuidePick::TKind::Rules && guide.id == current.id) {
      item->setText(text + QCoreApplication::translate("Qelvu", "  （自动）"));
    }
  }
  list_->setCurrentItem(selected);
  // Keys and key_channel_ grow together, so key k belongs to channel key_channel_[k]. A channel
  // with an id and two names adds three keys, all pointing to its index.
  TSearchIndexBuilder keys;
  for (size_t i = 0; i < channels_.size(); ++i) {
    keys.AddUtf8(channels_[i].id);
    key_channel_.push_back(static_cast<int>(i));
    for (const std::string& name : channels_[i].names) {
      keys.AddUtf8(name);
      key_channel_.push_back(static_cast<int>(i));
    }
  }
  keys_ = keys.Build();

  connect(filter_, &QLineEdit::textChanged, this, [this] { Filter(); });
  ok_ = buttons->button(QDialogButtonBox::Ok);
  connect(list_, &QListWidget::currentItemChanged, this, [this] { UpdateOk(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  filter_->setFocus();
  // Sets OK's first state, since currentItemChanged may not fire for the selection made above.
  UpdateOk();
}

void TGuideChannelDialog::Filter() {
  const QString wanted = filter_->text().trimmed();
  // An empty filter marks every channel as matched; otherwise each channel starts unmatched until
  // a key hits it.
  std::vector<bool> matched(channels_.size(), wanted.isEmpty());
  if (!wanted.isEmpty()) {
    for (const int key : keys_.Find(wanted.toStdString())) {
      matched[static_cast<size_t>(key_channel_[static_cast<size_t>(key)])] = true;
    }
  }
  QListWidgetItem* first_shown = nullptr;
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    const int data = item->data(Qt::UserRole).toInt();
    // Fixed rows (negative data) stay visible whatever is typed.
    const bool shown = data < 0 || matched[static_cast<size_t>(data)];
    item->setHidden(!shown);
    if (shown && data >= 0 && first_shown == nullptr) first_shown = item;
  }
  // Typing narrows to a channel: the first one left is the one Enter takes. A hidden row is
  // never the pick: with none left, there is nothing to take.
  QListWidgetItem* current = list_->currentItem();
  // A fixed row is left for the first visible channel only while text is typed. When no channel is
  // visible, first_shown is null, the selection is cleared and UpdateOk disables OK.
  if (!wanted.isEmpty() &&
      (current == nullptr || current->isHidden() || current->data(Qt::UserRole).toInt() < 0)) {
    list_->setCurrentItem(first_shown);
  }
  UpdateOk();
}

void TGuideChannelDialog::UpdateOk() {
  const QListWidgetItem* current = list_->currentItem();
  ok_->setEnabled(current != nullptr && !current->isHidden());
}

TGuidePick TGuideChannelDialog::Pick() const {
  const QListWidgetItem* item = list_->currentItem();
  // Having no selected row reads the same as the rules row.
  const int data = item != nullptr ? item->data(Qt::UserRole).toInt() : kRulesRow;
  // The rules row gives a default-constructed pick with no id.
  if (data == kRulesRow) return {};
  if (data == kNoneRow) return {TGuidePick::TKind::None, {}};
  return {TGuidePick::TKind::Channel, channels_[static_cast<size_t>(data)].id};
}

}  // namespace qelvu
