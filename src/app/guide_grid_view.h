// `TGuideGridView`: the guide's grid ("节目表") drawn. A bar with "显示全部频道", "画面在角落"
// (in the window, the picture plays in a corner of the grid rather than above it) and "独立窗口",
// then the grid itself - the channels down the left with their logos, names and titles on now,
// categories as bands across, a day bar and the half hours along the top, a red line at now,
// each programme a cell with its title elided (past ones grey, the one on now tinted, those that
// can be caught up marked blue in their left corner, those with a reminder orange in their right,
// those with a recording planned or running a red dot at their foot; "预约录制" on a cell's menu)
// - and below it the selected programme's details, at most a quarter of its height (scrolled when
// they need more), so that a small window keeps its rows for the grid.
//
// Paints only the rows and cells in view, as TGuideGrid lays them out; the wheel scrolls the
// channels, Shift with the wheel the time. Painted again at each programme boundary in view and
// each minute, without moving. Reads the grid it is given; everything that acts (keys, clicks,
// the toggles) goes out through its callbacks to the window's dispatch boundary. Window thread
// only.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "app/guide_grid.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class QTimer;

namespace qelvu {

class TGuideGridCanvas;

class TGuideGridView : public QWidget {
  Q_OBJECT

 public:
  TGuideGridView(TGuideGrid& grid, QWidget* parent = nullptr);

  // The grid opened or changed: drawn anew, the details of its selection shown.
  void Refresh();
  // The "独立窗口" and "画面在角落" boxes as the settings keep them, without telling.
  void SetOwnWindow(bool own);
  void SetPictureInCorner(bool corner);

  // A key, or Enter on a cell (a double-click), for the logic.
  std::function<void(EGridKey key)> OnKey;
  std::function<void(int row, int x)> OnActivated;
  // "预约录制" on the selected programme, which the grid's CanRecordSelected allowed.
  std::function<void()> OnRecord;
  // "显示全部频道" and "独立窗口" were toggled; Escape or the close button.
  std::function<void(bool all)> OnAll;
  std::function<void(bool own)> OnOwnWindow;
  std::function<void(bool corner)> OnPictureInCorner;
  // Its size changed (in the window, the picture in its corner follows).
  std::function<void()> OnResized;
  std::function<void()> OnClose;
  // A channel's logo (or placeholder) and what is on now there, UTF-8.
  std::function<QImage(TreeNode channel)> RowImage;
  std::function<std::string(TreeNode channel)> RowTitle;

  TGuideGridCanvas* canvas() const { return canvas_; }
  QScrollArea* details() const { return details_area_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TGuideGridCanvas;
  void ShowDetails();

  TGuideGrid& grid_;
  QCheckBox* all_ = nullptr;
  QCheckBox* own_ = nullptr;
  QCheckBox* corner_ = nullptr;
  TGuideGridCanvas* canvas_ = nullptr;
  QLabel* details_ = nullptr;
  QScrollArea* details_area_ = nullptr;
};

// The grid's drawn part, which has the focus and the mouse.
class TGuideGridCanvas : public QWidget {
 public:
  static constexpr int kChannelWidth = 200;
  static constexpr int kDayBarHeight = 20;
  static constexpr int kTimesHeight = 20;
  static constexpr int kRowHeight = 36;

  TGuideGridCanvas(TGuideGridView& view, TGuideGrid& grid);

  // The number of rows painted in the last paint, for the bench and the tests.
  int painted_cells() const { return painted_cells_; }
  // Sets the grid's view to this size, and the timer to the next boundary.
  void Fit();
  // The row at `y` (-1: none), and the rectangle of a cell.
  int RowAt(int y) const;
  QRect CellRect(int row, const TGridCell& cell) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void PaintHeader(QPainter& painter);
  void PaintRow(QPainter& painter, int row, int y, int64_t now);
  void ScheduleBoundary();

  TGuideGridView& view_;
  TGuideGrid& grid_;
  QTimer* boundary_ = nullptr;
  int painted_cells_ = 0;
};

}  // namespace qelvu
