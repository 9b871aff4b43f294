// "设置…": whether the channels' numbers show, the PIN of the lock (set, changed or cleared,
// typed twice, shown as dots) and the words that lock a category with it, the recordings'
// folder and form, the margins of a scheduled recording, the time-shift buffer's length and which
// of a channel's lines play first; and the small dialog that asks for a PIN or a list's code.
// Window thread only.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "app/main_view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qelvu {

class TSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  TSettingsDialog(const TSettings& current, QWidget* parent);

  // The settings as the dialog holds them.
  TSettings Edited() const;

  QCheckBox* show_numbers() const { return show_numbers_; }
  QLineEdit* pin() const { return pin_; }
  QLineEdit* again() const { return again_; }
  QCheckBox* clear_pin() const { return clear_pin_; }
  QLineEdit* adult_words() const { return adult_words_; }
  QLineEdit* recordings_folder() const { return recordings_folder_; }
  QPushButton* choose_folder() const { return choose_folder_; }
  QComboBox* recording_format() const { return recording_format_; }
  QSpinBox* before_minutes() const { return before_minutes_; }
  QSpinBox* after_minutes() const { return after_minutes_; }
  QSpinBox* timeshift_minutes() const { return timeshift_minutes_; }
  QComboBox* line_order() const { return line_order_; }
  QComboBox* ipv6_lines() const { return ipv6_lines_; }
  QPushButton* ok() const { return ok_; }

 private:
  // OK only while the two PINs agree and hold digits alone.
  void Check();

  const TSettings current_;
  QCheckBox* show_numbers_ = nullptr;
  QLineEdit* pin_ = nullptr;
  QLineEdit* again_ = nullptr;
  QCheckBox* clear_pin_ = nullptr;
  QLineEdit* adult_words_ = nullptr;
  QLineEdit* recordings_folder_ = nullptr;
  QPushButton* choose_folder_ = nullptr;
  QComboBox* recording_format_ = nullptr;
  QSpinBox* before_minutes_ = nullptr;
  QSpinBox* after_minutes_ = nullptr;
  QSpinBox* timeshift_minutes_ = nullptr;
  QComboBox* line_order_ = nullptr;
  QComboBox* ipv6_lines_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* ok_ = nullptr;
};

// Asks for a PIN or a code, saying `prompt`; nothing when cancelled.
std::optional<std::string> AskPin(QWidget* parent, const QString& prompt);

}  // namespace qelvu
