// "管理频道…": the list's categories and channels in the order the tree shows them, each with a
// check box that says whether it shows, "上移" and "下移" to move the selected one among its
// neighbours, a search field that keeps in sight only what matches, and "显示全部" to tick
// every box again. Window thread only.
#pragma once

#include <QDialog>

#include "channels/channel_layout.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qelvu {

class TChannelLayoutDialog : public QDialog {
  Q_OBJECT

 public:
  // Names in `outline` are GB18030, as the list holds them.
  TChannelLayoutDialog(const TLayoutOutline& outline, QWidget* parent);

  // The outline as the user left it.
  TLayoutOutline Outline() const;
  // Moves the selected row past its neighbour before (-1) or after (1) it.
  void MoveSelected(int step);
  // Ticks every box.
  void ShowAll();

  QLineEdit* filter() const { return filter_; }
  QTreeWidget* tree() const { return tree_; }

 private:
  // Hides the rows that neither match the search's text nor hold a channel that does.
  void Filter();

  QLineEdit* filter_;
  QTreeWidget* tree_;
  QPushButton* up_;
  QPushButton* down_;
};

}  // namespace qelvu
