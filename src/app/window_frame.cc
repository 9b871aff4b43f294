#include "app/window_frame.h"

#include <QLabel>
#include <QSettings>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "browser/browser_host.h"
#include "channels/channel_sources.h"
#include "widgets/size_panel.h"
#include "widgets/status_bar.h"
#include "widgets/styled_label.h"

namespace qelvu {
namespace {

constexpr char kGeometryKey[] = "window/geometry";
constexpr char kColumnWidthKey[] = "window/channel_column_width";
constexpr char kColumnCollapsedKey[] = "window/channel_column_collapsed";
constexpr char kColumnRestoreKey[] = "window/channel_column_restore_width";

// Where the floating components sit at the smallest size (the layout table's places).
constexpr QPoint kStatusPanelAt{218, 247};
constexpr QSize kChannelPaneSmallest{585, 421};
constexpr int kStatusPaneWidth = 118;
constexpr int kLinkLeft = 623;

QString SettingsFile() { return QString::fromStdString(GetSettingsFileName()); }

}  // namespace

TWindowFrame::TWindowFrame(QWidget& window, TFloating floating, TSizePanel& channel_column)
    : window_(window),
      floating_(floating),
      channel_column_(channel_column),
      status_text_(floating.status_pane->Caption()) {
  window_.setMinimumSize(kSmallest);
  window_.resize(kSmallest);
}

bool TWindowFrame::Restore() {
  const QSettings settings(SettingsFile(), QSettings::IniFormat);
  const QByteArray stored = settings.value(QLatin1String(kGeometryKey)).toByteArray();
  // Qt keeps a stored place on a screen that is still there and never below the minimum size.
  if (stored.isEmpty() || !window_.restoreGeometry(stored)) return false;
  // A window manager may ignore the state a window is mapped with: the window is mapped at its
  // normal size and asks to be maximised once it is shown.
  maximise_when_shown_ = window_.isMaximized();
  if (maximise_when_shown_) window_.setWindowState(window_.windowState() & ~Qt::WindowMaximized);
  return true;
}

void TWindowFrame::RestoreChannelColumn() {
  const QSettings settings(SettingsFile(), QSettings::IniFormat);
  bool ok = false;
  const int stored = settings.value(QLatin1String(kColumnWidthKey)).toInt(&ok);
  if (!ok) return;
  // A width the window cannot hold (an edited file, a layout of another version) is cut down.
  TSizePanel& column = channel_column_;
  const int width = std::clamp(stored, column.SizeBarWidth() + 1, window_.width() - 1);
  const bool collapsed = settings.value(QLatin1String(kColumnCollapsedKey)).toBool();
  const int restore = std::clamp(settings.value(QLatin1String(kColumnRestoreKey)).toInt(),
                                 column.SizeBarWidth() + 1, window_.width() - 1);
  column.LoadHotSpotState(collapsed, restore);
  column.setGeometry(column.x() + column.width() - width, column.y(), width, column.height());
}

void TWindowFrame::Shown() {
  if (!std::exchange(maximise_when_shown_, false)) return;
  QMetaObject::invokeMethod(
      &window_, [window = &window_] { window->showMaximized(); }, Qt::QueuedConnection);
}

void TWindowFrame::Save() const {
  const std::string file = GetSettingsFileName();
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
  QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  settings.setValue(QLatin1String(kGeometryKey), window_.saveGeometry());
  settings.setValue(QLatin1String(kColumnWidthKey), channel_column_.width());
  settings.setValue(QLatin1String(kColumnCollapsedKey), channel_column_.HotSpotClosed());
  settings.setValue(QLatin1String(kColumnRestoreKey), channel_column_.HotSpotPosition());
  // A layout that cannot be kept is not worth a word to the user on the way out.
  settings.sync();
}

void TWindowFrame::Arrange() {
  const int extra_width = std::max(0, window_.width() - kSmallest.width());
  const QSize pane = floating_.channel_pane->size();
  // The notice stays as far into the channel pane, in proportion, as the table puts it.
  floating_.status_panel->move(kStatusPanelAt.x() * pane.width() / kChannelPaneSmallest.width(),
                               kStatusPanelAt.y() * pane.height() / kChannelPaneSmallest.height());
  floating_.link->move(kLinkLeft + extra_width, floating_.link->y());
  // The status pane takes the status bar's extra width, and a longer text the room up to the
  // bar's end, the link giving way while it is shown.
  TStatusPane& status = *floating_.status_pane;
  QWidget* bar = status.parentWidget();
  const QFontMetrics metrics = status.fontMetrics();
  const int needed = metrics.horizontalAdvance(status_text_) + 12;
  const int room = bar != nullptr ? bar->width() - status.x() : needed;
  const int width = std::max(kStatusPaneWidth + extra_width, std::min(needed, room));
  status.resize(width, status.height());
  status.SetCaption(needed <= width ? status_text_
                                    : metrics.elidedText(status_text_, Qt::ElideRight, width - 12));
  floating_.link->setVisible(link_shown_ && status.x() + width <= floating_.link->x());
}

void TWindowFrame::SetStatusText(const QString& text) {
  status_text_ = text;
  Arrange();
}

void TWindowFrame::SetLinkShown(bool shown) {
  link_shown_ = shown;
  Arrange();
}

}  // namespace qelvu
