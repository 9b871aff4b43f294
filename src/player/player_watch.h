// Watches the player page of one browser pane for the program: the one reader of how the pane
// plays. For the line that plays it tells when its first frame shows, and when it fails - the
// page's own failure (an HTTP status, a network reason, a stall its recovery gave up on) or no
// first frame within kFirstFrameMs. To whoever shows how the pane plays (the desktop's media
// controls) it hands every reading: whether the pane shows the player, and the player's state.
// What the user asked of the page's host (its "返回直播", its next programme) it tells once per
// ask, failed line or not.
//
// The page is read every kPollMs: `window.qelvuPlayer.state()` and its media element for the
// player page, nothing for any other page. A player that left for a web page (a channel address
// that is one) is watched no further as a line. Each line's watch tells its failure once; Start
// begins the next line's. Runs on the thread of the QApplication; the page must outlive the watch.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

class QWebEnginePage;

namespace qelvu {

// One reading of the pane.
struct TPlayerReading {
  // Another page than the player's (a directory channel's page, a blank one); the player page
  // of a line not yet answering (loading, or the page before it on its way out); the player of
  // the line started last.
  enum class TPage { Other, Loading, Player };
  TPage page = TPage::Other;
  // The rest only for the player.
  std::string failure;
  bool started = false;
  // Whether the page's video is paused: before its first frame it waits for data, paused in
  // name only.
  bool paused = false;
  // The stream was played to its end (a file, a programme, a broadcast that ended).
  bool ended = false;
  // The video's volume, 0 to 1.
  double volume = 1;
  // The stream's sound and subtitle tracks by the names the page shows, and the ones playing
  // (-1: none, subtitles off).
  std::vector<std::string> audio_tracks;
  int audio_track = -1;
  std::vector<std::string> subtitle_tracks;
  int subtitle_track = -1;
  // Behind live on the program's copy of a live stream: how long the copy is and where in it the
  // player stands, in seconds from its start.
  bool timeshifted = false;
  double timeshift_length = 0;
  double timeshift_position = 0;
};

class TPlayerWatch : public QObject {
 public:
  static constexpr int kFirstFrameMs = 12000;
  static constexpr int kPollMs = 200;

  explicit TPlayerWatch(QWebEnginePage& page);

  // Watching starts over for the player page `page_url`: returns the address to load, marked
  // (in its query, as `line`, which the page ignores) so that the state of the page before, still
  // answering while the new one loads, is never taken for the new one's.
  QUrl Start(QUrl page_url);
  // The line is watched no further (the pane goes elsewhere, or stops); readings go on.
  void Stop();
  // Reads the pane now rather than at the next tick.
  void ReadNow() { Poll(); }
  // Asks the player page to play its `index`th sound track, or subtitle track (-1: none), of
  // those the last reading named.
  void ChooseAudio(int index);
  void ChooseSubtitle(int index);
  // Asks the player page to play its copy of the live stream from `position` seconds of it.
  void SeekTimeshift(double position);

  std::function<void()> OnStarted;
  // `reason` as the page or the watch puts it.
  std::function<void(const std::string& reason)> OnFailed;
  // Every reading of the pane, for as long as the watch lives.
  std::function<void(const TPlayerReading& reading)> OnRead;
  // The user asked the player page of the line started last for `what` ("live": back to the
  // live stream; "next": the next programme), once for each time they asked.
  std::function<void(const std::string& what)> OnAsked;

 private:
  void Poll();
  void Read(int generation, const QVariant& value);
  void Fail(const std::string& reason);

  QWebEnginePage& page_;
  QTimer timer_;
  QElapsedTimer since_;
  // The number of the line started last, which its page carries in its query: answers of
  // an earlier line's page are dropped.
  int generation_ = 0;
  // Whether the line started last is still watched, has shown its first frame, and has
  // answered yet.
  bool watching_ = false;
  bool started_ = false;
  bool seen_ = false;
  // How many of its asks the page of the line started last has told.
  int asks_ = 0;
};

}  // namespace qelvu
