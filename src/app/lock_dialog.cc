/*
 * Builds the settings dialog and the PIN prompt. The dialog fills its widgets from a TSettings
 * copy kept in current_. Check runs on every change to the two PIN fields and the clear box,
 * showing a problem in red and disabling OK while one stands. Edited reads the widgets back into a
 * copy of current_, so fields the dialog does not show keep their values. AskPin runs a modal
 * password prompt and gives nullopt when it is cancelled.
 */
#include "app/lock_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qelvu {
namespace {

// Digits only, at most twelve, shown masked; the validator is parented to the edit, so it is
// deleted with it.
QLineEdit* PinEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMaxLength(12);
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

// setRange comes before setValue so that the value is clamped into the new range rather than the
// default 0..99; otherwise an after value of 120 would become 99.
QSpinBox* MinutesBox(int value, int least, int most, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setRange(least, most);
  box->setValue(value);
  box->setSuffix(TSettingsDialog::tr(" 分钟"));
  return box;
}

}  // namespace

TSettingsDialog::TSettingsDialog(const TSettings& current, QWidget* parent)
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
  // Clearing is offered only when a PIN exists, and Edited also ignores the box otherwise.
  clear_pin_->setVisible(current.has_pin);
  form->addRow(clear_pin_);
  QStringList words;
  for (const std::string& word : current.adult_words) words.append(QString::fromStdString(word));
  adult_words_ = new QLineEdit(words.join(QStringLiteral(", ")), lock);
  adult_words_->setToolTip(tr("名称含有这些词的分类在设置密码后自动加锁，用逗号分开"));
  form->addRow(tr("自动加锁的分类："), adult_words_);
  layout->addWidget(lock);

  auto* recording = new QGroupBox(tr("录制与时移"), this);
  auto* recording_form = new QFormLayout(recording);
  auto* folder_row = new QHBoxLayout;
  recordings_folder_ = new QLineEdit(QString::fromStdString(current.recordings_folder), recording);
  choose_folder_ = new QPushButton(tr("选择…"), recording);
  folder_row->addWidget(recordings_folder_, 1);
  folder_row->addWidget(choose_folder_);
  recording_form->addRow(tr("录制文件夹："), folder_row);
  recording_format_ = new QComboBox(recording);
  recording_format_->addItem(tr("TS（录制原样）"), int(TRecordingFormat::kTs));
  recording_format_->addItem(tr("MKV（不重新编码）"), int(TRecordingFormat::kMkv));
  recording_format_->addItem(tr("MP4（不重新编码）"), int(TRecordingFormat::kMp4));
  // The entry whose item data equals the stored enum's value is selected.
  recording_format_->setCurrentIndex(recording_format_->findData(int(current.recording_format)));
  recording_form->addRow(tr("录制完成后保存为："), recording_format_);
  before_minutes_ = MinutesBox(current.before_minutes, 0, 60, recording);
  recording_form->addRow(tr("预约录制提前："), before_minutes_);
  after_minutes_ = MinutesBox(current.after_minutes, 0, 120, recording);
  recording_form->addRow(tr("预约录制延后："), after_minutes_);
  timeshift_minutes_ = MinutesBox(current.timeshift_minutes, 1, 120, recording);
  timeshift_minutes_->setToolTip(tr("暂停和倒退直播频道时最多可回到多久以前，下次播放时生效"));
  recording_form->addRow(tr("时移缓冲："), timeshift_minutes_);
  layout->addWidget(recording);
  // The chosen folder replaces the text only when the user did not cancel, since a cancel gives an
  // empty string.
  connect(choose_folder_, &QPushButton::clicked, this, [this] {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, tr("选择录制文件夹"), recordings_folder_->text());
    if (!chosen.isEmpty()) recordings_folder_->setText(chosen);
  });

  auto* lines = new QGroupBox(tr("线路"), this);
  auto* lines_form = new QFormLayout(lines);
  line_order_ = new QComboBox(lines);
  line_order_->addItem(tr("最快的线路优先"), int(TLineOrder::Fastest));
  line_order_->addItem(tr("画质最好的线路优先"), int(TLineOrder::Best));
  line_order_->setCurrentIndex(line_order_->findData(int(current.line_ranking.order)));
  line_order_->setToolTip(tr("按上次检测频道时的速度或找到的分辨率排列频道的线路"));
  lines_form->addRow(tr("播放顺序："), line_order_);
  ipv6_lines_ = new QComboBox(lines);
  ipv6_lines_->addItem(tr("按列表顺序"), int(TIpv6Lines::AsListed));
  ipv6_lines_->addItem(tr("排在前面"), int(TIpv6Lines::First));
  ipv6_lines_->addItem(tr("排在最后"), int(TIpv6Lines::Last));
  ipv6_lines_->addItem(tr("只用 IPv6 线路"), int(TIpv6Lines::Only));
  ipv6_lines_->setCurrentIndex(ipv6_lines_->findData(int(current.line_ranking.ipv6)));
  lines_form->addRow(tr("IPv6 线路："), ipv6_lines_);
  layout->addWidget(lines);

  problem_ = new QLabel(this);
  problem_->setStyleSheet(QStringLiteral("color: #b00;"));
  layout->addWidget(problem_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Both PIN fields recheck on every keystroke, so a mismatch shows while the user is typing.
  for (QLineEdit* edit : {pin_, again_})
    connect(edit, &QLineEdit::textChanged, this, &TSettingsDialog::Check);
  // Ticking the clear box disables both PIN fields and rechecks, so what is left in them no longer
  // blocks OK.
  connect(clear_pin_, &QCheckBox::toggled, this, [this](bool clear) {
    pin_->setEnabled(!clear);
    again_->setEnabled(!clear);
    Check();
  });
  // Run once so that the problem label and OK start out matching the initial, empty fields.
  Check();
}

void TSettingsDialog::Check() {
  QString problem;
  // Mismatch is checked before length: 12 and 12 gives the length problem, 12 and 1 the mismatch.
  // Both fields empty is allowed.
  if (!clear_pin_->isChecked() && pin_->text() != again_->text())
    problem = tr("两次输入的密码不一样");
  else if (!clear_pin_->isChecked() && !pin_->text().isEmpty() && pin_->text().size() < 4)
    problem = tr("密码至少四位数字");
  problem_->setText(problem);
  ok_->setEnabled(problem.isEmpty());
}

TSettings TSettingsDialog::Edited() const {
  TSettings edited = current_;
  edited.show_numbers = show_numbers_->isChecked();
  // clear_pin is true only when there was a PIN to clear, whatever the hidden box holds.
  edited.clear_pin = current_.has_pin && clear_pin_->isChecked();
  // new_pin stays empty when clearing, and is also empty when the user left the fields blank.
  edited.new_pin = edited.clear_pin ? std::string() : pin_->text().toStdString();
  edited.adult_words.clear();
  const QString words = adult_words_->text();
  for (const QString& word :
       words.split(QRegularExpression(QStringLiteral("[,\\x{FF0C}]")), Qt::SkipEmptyParts)) {
    if (!word.trimmed().isEmpty()) edited.adult_words.push_back(word.trimmed().toStdString());
  }
  edited.recordings_folder = recordings_folder_->text().trimmed().toStdString();
  edited.recording_format = TRecordingFormat(recording_format_->currentData().toInt());
  edited.before_minutes = before_minutes_->value();
  edited.after_minutes = after_minutes_->value();
  edited.timeshift_minutes = timeshift_minutes_->value();
  edited.line_ranking = {TLineOrder(line_order_->currentData().toInt()),
                         TIpv6Lines(ipv6_lines_->currentData().toInt())};
  return edited;
}

std::optional<std::string> AskPin(QWidget* parent, const QString& prompt) {
  QInputDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("pinDialog"));
  dialog.setWindowTitle(TSettingsDialog::tr("密码"));
  dialog.setLabelText(prompt);
  dialog.setTextEchoMode(QLineEdit::Password);
  // A cancelled or closed prompt gives nullopt; an accepted empty entry gives an empty string.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

}  // namespace qelvu
