// "提醒列表": the reminders set, by start ("每天 19:00" for a daily one), to review and remove one
// by one, and the lead they are told with. Window thread only.
#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QListWidget;
class QPushButton;

namespace qelvu {

class TReminderController;

class TRemindersDialog : public QDialog {
  Q_OBJECT

 public:
  // `dispatch` runs a call into the logic as the main window's boundary does.
  TRemindersDialog(TReminderController& reminders,
                   std::function<void(const std::function<void()>&)> dispatch, QWidget* parent);

  QListWidget* list() const { return list_; }
  QPushButton* remove() const { return remove_; }
  QComboBox* lead() const { return lead_; }

 private:
  void Fill();

  TReminderController& reminders_;
  const std::function<void(const std::function<void()>&)> dispatch_;
  QListWidget* list_ = nullptr;
  QPushButton* remove_ = nullptr;
  QComboBox* lead_ = nullptr;
};

}  // namespace qelvu
