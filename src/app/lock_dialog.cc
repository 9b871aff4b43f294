#include "app/lock_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace qelvu {
namespace {

QLineEdit* PinEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(12);
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

}  // namespace

TSettingsDialog::TSettingsDialog(const TLockSettings& current, QWidget* parent)
    : QDialog(parent), current_(current) {
  setObjectName(QStringLiteral("settingsDialog"));
  setWindowTitle(tr("设置"));
  auto* layout = new QVBoxLayout(this);

  show_numbers_ = new QCheckBox(tr("在频道名前显示频道号"), this);
  show_numbers_->setChecked(current.show_numbers);
  layout->addWidget(show_numbers_);

  auto* lock = new QGroupBox(tr("家长锁"), this);
  auto* form = new QFormLayout(lock);
  pin_ = PinEdit(lock);
  again_ = PinEdit(lock);
  form->addRow(current.has_pin ? tr("新密码：") : tr("密码："), pin_);
  form->addRow(tr("再输一次："), again_);
  clear_pin_ = new QCheckBox(tr("不用密码锁"), lock);
  clear_pin_->setVisible(current.has_pin);
  form->addRow(clear_pin_);
  QStringList words;
  for (const std::string& word : current.adult_words) words.append(QString::fromStdString(word));
  adult_words_ = new QLineEdit(words.join(QStringLiteral(", ")), lock);
  adult_words_->setToolTip(tr("名称含有这些词的分类在设置密码后自动加锁，用逗号分开"));
  form->addRow(tr("自动加锁的分类："), adult_words_);
  layout->addWidget(lock);

  problem_ = new QLabel(this);
  problem_->setStyleSheet(QStringLiteral("color: #b00;"));
  layout->addWidget(problem_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  for (QLineEdit* edit : {pin_, again_})
    connect(edit, &QLineEdit::textChanged, this, &TSettingsDialog::Check);
  connect(clear_pin_, &QCheckBox::toggled, this, [this](bool clear) {
    pin_->setEnabled(!clear);
    again_->setEnabled(!clear);
    Check();
  });
  Check();
}

void TSettingsDialog::Check() {
  QString problem;
  if (!clear_pin_->isChecked() && pin_->text() != again_->text())
    problem = tr("两次输入的密码不一样");
  else if (!clear_pin_->isChecked() && !pin_->text().isEmpty() && pin_->text().size() < 4)
    problem = tr("密码至少四位数字");
  problem_->setText(problem);
  ok_->setEnabled(problem.isEmpty());
}

TLockSettings TSettingsDialog::Edited() const {
  TLockSettings edited = current_;
  edited.show_numbers = show_numbers_->isChecked();
  edited.clear_pin = current_.has_pin && clear_pin_->isChecked();
  edited.new_pin = edited.clear_pin ? std::string() : pin_->text().toStdString();
  edited.adult_words.clear();
  const QString words = adult_words_->text();
  for (const QString& word :
       words.split(QRegularExpression(QStringLiteral("[,\\x{FF0C}]")), Qt::SkipEmptyParts)) {
    if (!word.trimmed().isEmpty()) edited.adult_words.push_back(word.trimmed().toStdString());
  }
  return edited;
}

std::optional<std::string> AskPin(QWidget* parent, const QString& prompt) {
  QInputDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("pinDialog"));
  dialog.setWindowTitle(TSettingsDialog::tr("密码"));
  dialog.setLabelText(prompt);
  dialog.setTextEchoMode(QLineEdit::Password);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

}  // namespace qelvu
