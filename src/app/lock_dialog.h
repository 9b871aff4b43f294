// "设置…": whether the channels' numbers show, the PIN of the lock (set, changed or cleared,
// typed twice, shown as dots) and the words that lock a category with it; and the small dialog
// that asks for a PIN or a list's code. Window thread only.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "app/main_view.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qelvu {

class TSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  TSettingsDialog(const TLockSettings& current, QWidget* parent);

  // The settings as the dialog holds them.
  TLockSettings Edited() const;

  QCheckBox* show_numbers() const { return show_numbers_; }
  QLineEdit* pin() const { return pin_; }
  QLineEdit* again() const { return again_; }
  QCheckBox* clear_pin() const { return clear_pin_; }
  QLineEdit* adult_words() const { return adult_words_; }
  QPushButton* ok() const { return ok_; }

 private:
  // OK only while the two PINs agree and hold digits alone.
  void Check();

  const TLockSettings current_;
  QCheckBox* show_numbers_ = nullptr;
  QLineEdit* pin_ = nullptr;
  QLineEdit* again_ = nullptr;
  QCheckBox* clear_pin_ = nullptr;
  QLineEdit* adult_words_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// Asks for a PIN or a code, saying `prompt`; nothing when cancelled.
std::optional<std::string> AskPin(QWidget* parent, const QString& prompt);

}  // namespace qelvu
