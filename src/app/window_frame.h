// `TWindowFrame`: the main window's frame - its size limits, the components that do not dock
// and so must be placed again as the window grows, and its size, position and maximised state
// kept in the settings file between runs, with the channel column's width and collapsed state.
//
// The docked components follow the window by themselves (the channel pane takes the extra
// width and height, the channel column the extra height, the status bar the extra width); the
// frame moves the rest so that at the smallest size everything sits where the layout table puts
// it. Owns nothing; the window owns it and outlives it. Window thread only.
#pragma once

#include <QSize>

class QLabel;
class QWidget;

namespace qelvu {

class TBrowserHost;
class TSizePanel;
class TStatusPane;
class TUrlLabel;

class TWindowFrame {
 public:
  // The size the layout table is drawn for, and the smallest the window may be.
  static constexpr QSize kSmallest{780, 455};

  struct TFloating {
    TBrowserHost* channel_pane;  // wb1
    QLabel* status_panel;        // pnl1, kept at the same place relative to wb1
    TStatusPane* status_pane;    // statusPane1, which takes the status bar's extra width
    TUrlLabel* link;             // urlLabel1, kept at the status bar's right end (hidden)
  };

  // `channel_column` is pnlNotes, docked at the window's right with its size bar.
  TWindowFrame(QWidget& window, TFloating floating, TSizePanel& channel_column);

  // Puts back the size, position and state the window had when it last closed; false (and
  // nothing changed) when none is stored. Call before the window is shown.
  bool Restore();
  // Puts back the channel column's width and collapsed state, each cut to what the window
  // holds; nothing changes when none is stored. Call once the window has its size.
  void RestoreChannelColumn();
  // The window's first show: a window that was maximised is maximised now.
  void Shown();
  // Writes the window's and the channel column's to the settings file; a failure is dropped.
  void Save() const;
  // Places the floating components for the window's present size.
  void Arrange();
  // Whether the link is to be shown; it stays hidden while a long status text covers its place.
  void SetLinkShown(bool shown);
  // The status pane's whole text: shown elided where even the bar's end is too near.
  void SetStatusText(const QString& text);

 private:
  QWidget& window_;
  TFloating floating_;
  TSizePanel& channel_column_;
  bool maximise_when_shown_ = false;
  bool link_shown_ = false;
  QString status_text_;
};

}  // namespace qelvu
