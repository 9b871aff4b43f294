// Watches the player page of one browser pane for the program: tells when the line that plays
// shows its first frame, and when it fails - the page's own failure (an HTTP status, a network
// reason, a stall its recovery gave up on) or no first frame within kFirstFrameMs.
//
// The page says how it plays through `window.qelvuPlayer.state()`, read every kPollMs. A player
// that left for a web page (a channel address that is one) is watched no further. Each line's watch
// tells its failure once; Start begins the next line's. Runs on the thread of the
// QApplication; the page must outlive the watch.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <string>

class QWebEnginePage;

namespace qelvu {

class TPlayerWatch : public QObject {
 public:
  static constexpr int kFirstFrameMs = 12000;
  static constexpr int kPollMs = 200;

  explicit TPlayerWatch(QWebEnginePage& page);

  // Watching starts over for the player page `page_url`: returns the address to load, marked
  // (in its fragment, which the page ignores) so that the state of the page before, still
  // answering while the new one loads, is never taken for the new one's.
  QUrl Start(QUrl page_url);
  void Stop();

  std::function<void()> OnStarted;
  // `reason` as the page or the watch puts it.
  std::function<void(const std::string& reason)> OnFailed;

 private:
  void Poll();
  void Fail(const std::string& reason);

  QWebEnginePage& page_;
  QTimer timer_;
  QElapsedTimer since_;
  // Answers to an earlier line's reads are dropped; the page of this line has its number in
  // its fragment.
  int generation_ = 0;
  bool started_ = false;
  // Whether this line's player has answered yet.
  bool seen_ = false;
};

}  // namespace qelvu
