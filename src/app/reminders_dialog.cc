/*
 * Lists the controller's reminders one per line, in Items order, and lets the user remove the
 * selected one or choose the lead. Fill rebuilds the list from Items, so a row index is also an
 * index into Items. Both removal and lead changes go through `dispatch`.
 */
#include "app/reminders_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/reminder_controller.h"

namespace qelvu {

TRemindersDialog::TRemindersDialog(TReminderController& reminders,
                                   std::function<void(const std::function<void()>&)> dispatch,
                                   QWidget* parent)
    : QDialog(parent), reminders_(reminders), dispatch_(std::move(dispatch)) {
  setObjectName(QStringLiteral("remindersDialog"));
  setWindowTitle(tr("提醒列表"));
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("remindersList"));
  lead_ = new QComboBox(this);
  lead_->setObjectName(QStringLiteral("remindersLead"));
  for (const int minutes : kReminderLeads) {
    lead_->addItem(minutes == 0 ? tr("节目开始时提醒") : tr("提前 %1 分钟提醒").arg(minutes),
                   minutes);
  }
  // When the controller's lead is not among the items, findData gives -1 and the box shows no
  // choice.
  lead_->setCurrentIndex(lead_->findData(reminders_.Lead()));
  Fill();
  remove_ = new QPushButton(tr("删除"), this);
  remove_->setObjectName(QStringLiteral("remindersRemove"));
  connect(remove_, &QPushButton::clicked, this, [this] {
    const int row = list_->currentRow();
    // This guards against no selection (-1) and against a row with no reminder behind it.
    if (row < 0 || static_cast<size_t>(row) >= reminders_.Items().size()) return;
    // A copy is taken because Remove changes Items.
    const TReminder reminder = reminders_.Items()[static_cast<size_t>(row)];
    dispatch_([this, reminder] { reminders_.Remove(reminder); });
    // Fill runs after the dispatched call, so the list shows Items as they are after the removal.
    Fill();
  });
  // `activated` fires only on the user's choice, not on the setCurrentIndex above, so building the
  // dialog never calls SetLead.
  connect(lead_, &QComboBox::activated, this, [this](int index) {
    const int minutes = lead_->itemData(index).toInt();
    dispatch_([this, minutes] { reminders_.SetLead(minutes); });
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(remove_);
  layout->addWidget(lead_);
  layout->addWidget(buttons);
  resize(360, 300);
}

void TRemindersDialog::Fill() {
  list_->clear();
  for (const TReminder& reminder : reminders_.Items()) {
    const QString start =
        QDateTime::fromSecsSinceEpoch(reminder.start).toString(QStringLiteral("MM-dd HH:mm"));
    // For a daily reminder, right(5) keeps only the time; for example, "03-07 19:00" gives "每天
    // 19:00".
    list_->addItem((reminder.daily ? tr("每天 %1").arg(start.right(5)) : start) +
                   QStringLiteral("  ") + QString::fromStdString(reminder.channel_name) +
                   QStringLiteral("  ") + QString::fromStdString(reminder.title));
  }
}

}  // namespace qelvu
