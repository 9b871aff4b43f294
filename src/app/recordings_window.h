// The recordings list: a window of its own over TRecordingController's rows (scheduled, running
// with their size and time, done, failed with why), with their actions: stop, play, open the
// folder, delete. Window thread only.
#pragma once

#include <QDialog>
#include <functional>

class QPushButton;
class QTreeWidget;

namespace qelvu {

class TRecordingController;

class TRecordingsWindow : public QDialog {
  Q_OBJECT

 public:
  // `dispatch` runs a call into the logic as the main window's boundary does; `play` plays a
  // recording's file.
  TRecordingsWindow(TRecordingController& recordings,
                    std::function<void(const std::function<void()>&)> dispatch,
                    std::function<void(const std::string& file)> play, QWidget* parent);

  // The rows are drawn again from the controller, the selection kept.
  void Refresh();

 private:
  int SelectedId() const;
  void Act(const std::function<void(int id)>& action);

  TRecordingController& recordings_;
  const std::function<void(const std::function<void()>&)> dispatch_;
  const std::function<void(const std::string& file)> play_;
  QTreeWidget* list_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* play_button_ = nullptr;
  QPushButton* folder_ = nullptr;
  QPushButton* delete_ = nullptr;
};

}  // namespace qelvu
