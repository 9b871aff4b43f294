/*
 * Shows the recording controller's rows in a four-column tree and runs stop, play, open-folder and
 * delete on the selected row. Each item keeps its row's id as user data in column 0, and
 * SelectedId reads it back, with 0 meaning no selection. Stop, folder and delete go through Act,
 * which runs the call through `dispatch` and then redraws with Refresh. Refresh updates the items
 * in place and sets each button's enabled state from the selected row. Play does not go through
 * `dispatch`: it asks the controller for the file and hands it to the `play` callback.
 */
#include "app/recordings_window.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/recording_controller.h"
#include "app/ui_text.h"

namespace qelvu {

TRecordingsWindow::TRecordingsWindow(TRecordingController& recordings,
                                     std::function<void(const std::function<void()>&)> dispatch,
                                     std::function<void(const std::string& file)> play,
                                     QWidget* parent)
    : QDialog(parent),
      recordings_(recordings),
      dispatch_(std::move(dispatch)),
      play_(std::move(play)) {
  setObjectName(QStringLiteral("recordingsWindow"));
  setWindowTitle(tr("录制列表"));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("recordingsList"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({tr("节目"), tr("时间"), tr("状态"), tr("详情")});
  list_->header()->setStretchLastSection(true);
  stop_ = new QPushButton(tr("停止"), this);
  play_button_ = new QPushButton(tr("播放"), this);
  folder_ = new QPushButton(tr("打开文件夹"), this);
  delete_ = new QPushButton(tr("删除"), this);
  connect(stop_, &QPushButton::clicked, this,
          [this] { Act([this](int id) { recordings_.Stop(id); }); });
  connect(play_button_, &QPushButton::clicked, this, [this] {
    const std::string file = recordings_.FileOf(SelectedId());
    // Nothing plays when the controller gives no file for the id, which includes id 0 when nothing
    // is selected.
    if (!file.empty() && play_) play_(file);
  });
  connect(folder_, &QPushButton::clicked, this,
          [this] { Act([this](int id) { recordings_.OpenFolder(id); }); });
  connect(delete_, &QPushButton::clicked, this,
          [this] { Act([this](int id) { recordings_.Delete(id); }); });
  // Double-click goes through the play button's click, so it does nothing while Refresh keeps that
  // button disabled.
  connect(list_, &QTreeWidget::itemDoubleClicked, play_button_, &QPushButton::click);
  // A new selection redraws, so the buttons' enabled state follows the row now chosen.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { Refresh(); });
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {stop_, play_button_, folder_, delete_}) buttons->addWidget(button);
  buttons->addStretch();
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  resize(760, 320);
  Refresh();
}

int TRecordingsWindow::SelectedId() const {
  const QTreeWidgetItem* item = list_->currentItem();
  // Act and Refresh both treat 0 as no row selected.
  return item == nullptr ? 0 : item->data(0, Qt::UserRole).toInt();
}

void TRecordingsWindow::Act(const std::function<void(int id)>& action) {
  const int id = SelectedId();
  if (id == 0) return;
  // After the dispatched call the list is redrawn, so the row shows the action's outcome at once.
  dispatch_([&] { action(id); });
  Refresh();
}

void TRecordingsWindow::Refresh() {
  const int selected = SelectedId();
  const std::vector<TRecordingRow> rows = recordings_.Rows();
  // Without the blocker, setCurrentItem below would emit currentItemChanged and call Refresh again
  // from inside itself.
  const QSignalBlocker blocker(list_);
  // Rows are updated in place, so that a selection and the scroll stay while sizes grow.
  while (list_->topLevelItemCount() > static_cast<int>(rows.size()))
    delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
  // `chosen` keeps its default values when no row carries the selected id, for example after
  // Delete removed it; the buttons are then set from those defaults.
  TRecordingRow chosen;
  for (size_t i = 0; i < rows.size(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(i));
    if (item == nullptr) item = new QTreeWidgetItem(list_);
    const TRecordingRow& row = rows[i];
    item->setData(0, Qt::UserRole, row.id);
    item->setText(0, Qt8(row.title));
    item->setText(1, Qt8(row.time));
    item->setText(2, Qt8(row.state));
    item->setText(3, Qt8(row.detail));
    item->setToolTip(3, Qt8(row.file));
    if (row.id == selected) {
      list_->setCurrentItem(item);
      chosen = row;
    }
  }
  // Only the first three columns are fitted to their text; the detail column takes the rest, since
  // the last section stretches.
  for (int column = 0; column < 3; ++column) list_->resizeColumnToContents(column);
  // Stop applies to a recording that is running or scheduled; play needs one that has stopped and
  // has a file.
  stop_->setEnabled(chosen.running || chosen.scheduled);
  play_button_->setEnabled(!chosen.running && !chosen.file.empty());
  folder_->setEnabled(chosen.id != 0);
  // A running recording cannot be deleted.
  delete_->setEnabled(chosen.id != 0 && !chosen.running);
}

}  // namespace qelvu
