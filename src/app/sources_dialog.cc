/*
 * Edits its own copy of `TSources` and shows it in two lists, channel sources above and programme
 * guides below, each with side buttons. The constructor pairs the incoming notes with their
 * sources, builds the widgets and fills both lists. Every edit (add, replace, move, remove)
 * changes `sources_` first and then rebuilds the affected list with `Fill` or `FillGuides`,
 * passing the row to select. Each rebuild ends in `UpdateButtons`, so the buttons follow the
 * selection. Adding and editing go through the caller-set `AskPlaylist`, `AskAccount` and
 * `AskGuide`, and the check button records `checked_` and accepts the dialog.
 */
#include "app/sources_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qelvu {

namespace {

// Notes are keyed by the directory flag and the location rather than by row, so a note keeps
// following its source through moves and removals; a directory entry and a playlist with the same
// location string get separate notes.
std::pair<bool, std::string> NoteKey(const TChannelSource& source) {
  return {source.IsDirectory(), source.location};
}

}  // namespace

TSourcesDialog::TSourcesDialog(TSources sources, std::string directory_url,
                               const std::vector<std::string>& notes, QWidget* parent)
    : QDialog(parent), sources_(std::move(sources)), directory_url_(std::move(directory_url)) {
  // Pairs by index up to the shorter of the two vectors: sources past the notes' end get no entry,
  // and extra notes are dropped; if two sources share a key, the later note wins.
  for (size_t i = 0; i < sources_.Items().size() && i < notes.size(); ++i) {
    notes_[NoteKey(sources_.Items()[i])] = notes[i];
  }
  setObjectName(QStringLiteral("sourcesDialog"));
  setWindowTitle(tr("频道来源"));
  list_ = new QListWidget(this);
  up_ = new QPushButton(tr("上移"), this);
  down_ = new QPushButton(tr("下移"), this);
  remove_ = new QPushButton(tr("删除"), this);
  add_ = new QPushButton(tr("添加…"), this);
  add_->setObjectName(QStringLiteral("add"));
  // Its texts come from the "Qelvu" context, not this class's, and `SetChecking` swaps between
  // these same two strings.
  check_ = new QPushButton(QCoreApplication::translate("Qelvu", "检测频道"), this);
  check_->setObjectName(QStringLiteral("check"));
  // The add button only opens this menu; each item runs the matching ask-and-add method.
  auto* add_menu = new QMenu(add_);
  add_menu->setObjectName(QStringLiteral("addMenu"));
  connect(add_menu->addAction(tr("播放列表文件…")), &QAction::triggered, this,
          [this] { Add(true); });
  connect(add_menu->addAction(tr("播放列表网址…")), &QAction::triggered, this,
          [this] { Add(false); });
  connect(add_menu->addAction(QCoreApplication::translate("Qelvu", "添加服务商账号…")),
          &QAction::triggered, this, [this] { AddAccount(); });
  add_->setMenu(add_menu);
  up_->setObjectName(QStringLiteral("up"));
  down_->setObjectName(QStringLiteral("down"));
  remove_->setObjectName(QStringLiteral("remove"));
  guides_ = new QListWidget(this);
  guides_->setObjectName(QStringLiteral("guides"));
  add_guide_ = new QPushButton(QCoreApplication::translate("Qelvu", "添加节目单…"), this);
  add_guide_->setObjectName(QStringLiteral("addGuide"));
  auto* guide_menu = new QMenu(add_guide_);
  connect(guide_menu->addAction(QCoreApplication::translate("Qelvu", "节目单文件…")),
          &QAction::triggered, this, [this] { AddGuide(true); });
  connect(guide_menu->addAction(QCoreApplication::translate("Qelvu", "节目单网址…")),
          &QAction::triggered, this, [this] { AddGuide(false); });
  add_guide_->setMenu(guide_menu);
  remove_guide_ = new QPushButton(tr("删除"), this);
  remove_guide_->setObjectName(QStringLiteral("removeGuide"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* side = new QVBoxLayout;
  side->addWidget(add_);
  side->addWidget(up_);
  side->addWidget(down_);
  side->addWidget(remove_);
  side->addWidget(check_);
  side->addStretch();
  auto* row = new QHBoxLayout;
  row->addWidget(list_, 1);
  row->addLayout(side);
  auto* guide_side = new QVBoxLayout;
  guide_side->addWidget(add_guide_);
  guide_side->addWidget(remove_guide_);
  guide_side->addStretch();
  auto* guide_row = new QHBoxLayout;
  guide_row->addWidget(guides_, 1);
  guide_row->addLayout(guide_side);
  guide_failures_ = new QLabel(this);
  guide_failures_->setObjectName(QStringLiteral("guideFailures"));
  // Addresses and servers' words: never markup.
  guide_failures_->setTextFormat(Qt::PlainText);
  guide_failures_->setWordWrap(true);
  guide_failures_->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row, 2);
  layout->addLayout(guide_row, 1);
  layout->addWidget(guide_failures_);
  layout->addWidget(buttons);
  resize(600, 380);

  connect(up_, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveCurrent(1); });
  connect(remove_, &QPushButton::clicked, this, [this] {
    const int row = list_->currentRow();
    // Removing with nothing selected does nothing.
    if (row < 0) return;
    sources_.Remove(static_cast<size_t>(row));
    // Keeps the same row selected, or the new last row: removing row 3 of 4 leaves 3 items and
    // selects min(3, 2) = 2; removing the only item gives -1, so nothing is selected.
    Fill(std::min(row, static_cast<int>(sources_.Items().size()) - 1));
  });
  connect(remove_guide_, &QPushButton::clicked, this, [this] {
    const int row = guides_->currentRow();
    if (row < 0) return;
    sources_.RemoveGuide(static_cast<size_t>(row));
    // Same rule as for sources, so guide rows must match the indices of `sources_.Guides()`.
    FillGuides(std::min(row, static_cast<int>(sources_.Guides().size()) - 1));
  });
  connect(check_, &QPushButton::clicked, this, [this] {
    const int row = list_->currentRow();
    if (row >= 0) {
      // A selected row is the target even while a check runs, so pressing the button then starts a
      // check of that source.
      checked_ = sources_.Items()[static_cast<size_t>(row)];
    } else if (checking_) {
      checked_ = TChannelSource::Directory();  // stops the check whatever is selected
    } else {
      // With no row and no check running, the button does nothing and the dialog stays open.
      return;
    }
    // The dialog closes as accepted with `checked_` set; the caller tells this apart from OK by
    // reading `checked()`.
    accept();
  });
  connect(list_, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this] { EditAccount(list_->currentRow()); });
  connect(guides_, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The guide list starts with nothing selected, while the source list asks for its first row.
  FillGuides(-1);
  Fill(0);
}

void TSourcesDialog::SetGuideFailures(const std::vector<std::string>& failures) {
  // A list naming a hundred dead guides must not push the dialog off the screen.
  constexpr size_t kShown = 5;
  QStringList lines;
  // For 8 failures, the first five are listed and the line added below counts the other 3 with a
  // plural-aware `%n`.
  for (size_t i = 0; i < failures.size() && i < kShown; ++i) {
    lines << QString::fromStdString(failures[i]);
  }
  if (failures.size() > kShown) {
    lines << tr("（另有 %n 个）", nullptr, static_cast<int>(failures.size() - kShown));
  }
  guide_failures_->setText(tr("节目单读取失败：\n%1").arg(lines.join(QLatin1Char('\n'))));
  // An empty list hides the label; the text set just above still holds the bare heading.
  guide_failures_->setVisible(!failures.empty());
}

void TSourcesDialog::FillGuides(int current) {
  // Rebuilt wholesale from `sources_.Guides()`, so list row i is guide i, which the remove button
  // relies on.
  guides_->clear();
  for (const std::string& guide : sources_.Guides()) {
    guides_->addItem(QString::fromStdString(guide));
  }
  guides_->setCurrentRow(current);
  UpdateButtons();
}

void TSourcesDialog::AddGuide(bool file) {
  if (!AskGuide) return;
  const std::optional<std::string> given = AskGuide(file);
  // A cancelled or empty answer adds nothing.
  if (!given || given->empty()) return;
  sources_.AddGuide(*given);
  const std::vector<std::string>& guides = sources_.Guides();
  // Looks the guide up in its `GuideLocation` form, the form the sources keep, and selects that
  // row.
  FillGuides(static_cast<int>(std::find(guides.begin(), guides.end(), GuideLocation(*given)) -
                              guides.begin()));
}

void TSourcesDialog::Fill(int current) {
  list_->clear();
  for (const TChannelSource& source : sources_.Items()) {
    const std::optional<TProviderAccount> account = source.ProviderAccount();
    // A directory source shows the directory site's address, a provider account its name, and any
    // other source its location.
    QString text =
        source.IsDirectory() ? tr("频道目录网站 %1").arg(QString::fromStdString(directory_url_))
        : account ? tr("服务商账号 %1").arg(QString::fromStdString(ProviderAccountName(*account)))
                  : QString::fromStdString(source.location);
    const auto note = notes_.find(NoteKey(source));
    if (note != notes_.end() && !note->second.empty()) {
      // A note's later lines (a configuration's lists) stand under the source.
      const std::string& all = note->second;
      // For the note "120 个频道\nA\nB", `end` is the first newline: "120 个频道" goes in brackets after
      // the text, and "\nA\nB" is appended so those lines stand beneath it in the same item; with
      // no newline, `find` gives npos, min gives the size, and the whole note goes in brackets.
      const size_t end = std::min(all.find('\n'), all.size());
      text += tr("    （%1）").arg(QString::fromStdString(all.substr(0, end)));
      text += QString::fromStdString(all.substr(end));
    }
    list_->addItem(text);
  }
  list_->setCurrentRow(current);
  UpdateButtons();
}

void TSourcesDialog::Add(bool file) {
  // With `AskPlaylist` unset this does nothing.
  if (AskPlaylist) AddSource(AskPlaylist(file));
}

void TSourcesDialog::AddAccount() {
  if (AskAccount) AddSource(AskAccount(nullptr));
}

void TSourcesDialog::AddSource(const std::optional<TChannelSource>& source) {
  if (!source) return;
  // `Add` is false for a source already present: its note and `added_` stay as they were, but the
  // source is still selected below.
  if (sources_.Add(*source)) {
    // The new note replaces any older note under the same key, and membership in `added_` keeps
    // the check button disabled for this source.
    notes_[NoteKey(*source)] = tr("确定后读取").toStdString();
    added_.push_back(*source);
  }
  const auto& items = sources_.Items();
  // Finds the source by equality, so an existing duplicate gets selected instead of the new one.
  Fill(static_cast<int>(std::find(items.begin(), items.end(), *source) - items.begin()));
}

void TSourcesDialog::EditAccount(int row) {
  // Runs only with a callback and a row inside the list.
  if (!AskAccount || row < 0 || static_cast<size_t>(row) >= sources_.Items().size()) return;
  // A copy, so the pointer handed to `AskAccount` does not point into the items that `Replace`
  // changes.
  const TChannelSource before = sources_.Items()[static_cast<size_t>(row)];
  if (!before.ProviderAccount()) return;
  const std::optional<TChannelSource> source = AskAccount(&before);
  // A cancel, or a `Replace` that reports failure, leaves the sources and notes unchanged.
  if (!source || !sources_.Replace(static_cast<size_t>(row), *source)) return;
  // Read again once the dialog is accepted, as an added source is.
  notes_[NoteKey(*source)] = tr("确定后读取").toStdString();
  Fill(row);
}

void TSourcesDialog::UpdateButtons() {
  const int row = list_->currentRow();
  const int count = list_->count();
  // Up needs a row above; down needs a row below.
  up_->setEnabled(row > 0);
  down_->setEnabled(row >= 0 && row + 1 < count);
  remove_->setEnabled(row >= 0);
  remove_guide_->setEnabled(guides_->currentRow() >= 0);
  // The directory site's channels are pages, not lines to check.
  const bool checkable = row >= 0 && !sources_.Items()[static_cast<size_t>(row)].IsDirectory() &&
                         std::find(added_.begin(), added_.end(),
                                   sources_.Items()[static_cast<size_t>(row)]) == added_.end();
  // While a check runs the button stays enabled whatever is selected, because pressing it then
  // stops the check.
  check_->setEnabled(checking_ || checkable);
}

void TSourcesDialog::SetChecking(bool checking) {
  checking_ = checking;
  check_->setText(checking ? QCoreApplication::translate("Qelvu", "停止检测")
                           : QCoreApplication::translate("Qelvu", "检测频道"));
  // Recomputes the enabled states, since `checking_` feeds the check button's state.
  UpdateButtons();
}

void TSourcesDialog::MoveCurrent(int step) {
  const int row = list_->currentRow();
  const int to = row + step;
  // Steps off either end are ignored: row 0 with step -1 gives -1 and returns.
  if (row < 0 || to < 0 || to >= list_->count()) return;
  sources_.Move(static_cast<size_t>(row), static_cast<size_t>(to));
  // The selection follows the moved source to its new row.
  Fill(to);
}

}  // namespace qelvu
