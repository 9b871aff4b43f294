// `TMediaServer`: a small HTTP/1.1 file server on 127.0.0.1 for the player's tests and bench.
//
// It serves the files under one folder with their media types and byte ranges, and sends no CORS
// headers, as most stream servers do not. Rules make it a picky or broken server: answer only a
// given User-Agent, Referer, Origin or Cookie (403 otherwise), redirect a path, or leave a path's
// first requests unanswered for a while (a stalled stream). Every connection is answered on a
// thread of its own and closed after one answer. Rules are set before the first request; Requests
// may be read on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace qelvu::test {

class TMediaServer {
 public:
  // One request as the server read it.
  struct TRequest {
    std::string path;
    // After the '?', or empty.
    std::string query;
    std::string user_agent;
    std::string referer;
    std::string origin;
    std::string cookie;
    std::string range;
  };

  explicit TMediaServer(std::filesystem::path root);
  TMediaServer(const TMediaServer&) = delete;
  TMediaServer& operator=(const TMediaServer&) = delete;

  uint16_t Port() const { return acceptor_.Port(); }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path) const { return acceptor_.Url(path); }

  void RequireUserAgent(std::string user_agent) { user_agent_ = std::move(user_agent); }
  void RequireReferer(std::string referer) { referer_ = std::move(referer); }
  void RequireOrigin(std::string origin) { origin_ = std::move(origin); }
  void RequireCookie(std::string cookie) { cookie_ = std::move(cookie); }
  // Answers `path` with 302 to `location`.
  void Redirect(const std::string& path, std::string location) { redirects_[path] = location; }
  // Answers `path` only when its query is `query` (404 otherwise), as an archive server answers
  // only for the times it keeps.
  void RequireQuery(const std::string& path, std::string query) { queries_[path] = query; }
  // Answers every request whole, as a server without byte ranges does.
  void IgnoreRanges() { ignore_ranges_ = true; }
  // Sends every answer at `bytes_per_second`, so that a client which reads ahead cannot have a
  // whole file before it decides what it needs next.
  void Pace(size_t bytes_per_second) { pace_ = bytes_per_second; }
  // Leaves the first `times` requests for `path` unanswered for `milliseconds`, then closes them.
  void Stall(const std::string& path, int times, int milliseconds);

  // Keeps no record of the requests, for a bench that serves a live stream for minutes and
  // measures the memory of the client beside it; Requests is then empty.
  void KeepNoRequests() { keep_requests_ = false; }

  std::vector<TRequest> Requests();

 private:
  struct TStall {
    int times = 0;
    int milliseconds = 0;
  };

  void Serve(int client);
  // The answer to one request; empty when the connection is to be held and closed unanswered.
  std::string Answer(const TRequest& request, int& stall_ms);

  std::filesystem::path root_;
  std::string user_agent_;
  std::string referer_;
  std::string origin_;
  std::string cookie_;
  bool ignore_ranges_ = false;
  size_t pace_ = 0;
  bool keep_requests_ = true;
  std::map<std::string, std::string> redirects_;
  std::map<std::string, std::string> queries_;
  std::map<std::string, TStall> stalls_;
  std::mutex mutex_;
  std::vector<TRequest> requests_;
  TConnectionAcceptor acceptor_;  // last: its workers use the members above
};

// Makes the test streams with ffmpeg into `folder`, as the demo makes its own: an HLS stream of
// 1 s segments at hls/index.m3u8 and an MP4 file at clip.mp4, `seconds` long. Raises
// std::runtime_error when ffmpeg fails.
void MakeTestMedia(const std::filesystem::path& folder, int seconds);
// A live channel in a folder a TMediaServer serves: `folder`/slide.m3u8 slides over the segments
// of the HLS stream at `folder`/`stream` (one MakeTestMedia made), five 1 s segments at a time and
// one more each second, until the object goes (which an early failed assertion leaves too).
class TSlidingPlaylist {
 public:
  TSlidingPlaylist(std::filesystem::path folder, const std::string& stream);
  ~TSlidingPlaylist();
  TSlidingPlaylist(const TSlidingPlaylist&) = delete;
  TSlidingPlaylist& operator=(const TSlidingPlaylist&) = delete;

  // How many segments the stream has: the playlist slides for about as many seconds.
  size_t segments() const { return segments_.size(); }

 private:
  void Publish(size_t last);

  const std::filesystem::path folder_;
  std::vector<std::string> segments_;
  std::atomic<bool> done_{false};
  std::thread sliding_;
};

// Makes an MP4 file of a few megabytes whose index comes after its media data, so that a player
// has to ask for a range near its end before it can start.
void MakeIndexAtEndMp4(const std::filesystem::path& file);

// Makes the other forms of stream into `folder`, `seconds` long: HLS of sound alone at
// audio/index.m3u8 (a tone whose loudness swells and falls), DASH at dash/index.mpd (H.264/AAC,
// 1 s segments), and HEVC video as HLS: fMP4 segments named by a master playlist with their codecs
// at hevc/master.m3u8, TS segments with no codecs named at hevc/ts.m3u8, as DASH at
// hevc/index.mpd and as an MP4 file at hevc/clip.mp4.
void MakeStreamForms(const std::filesystem::path& folder, int seconds);

// Makes a stream with two sound tracks, a low tone in Cantonese ("yue") and a high one in
// Mandarin ("cmn"), `seconds` long, into `folder`: HLS with the sound as alternate renditions at
// dual/master.m3u8 (the first named "粤语", the second by its language alone) and MPEG-TS with
// both as audio pids at dual.ts.
void MakeTwoLanguageStream(const std::filesystem::path& folder, int seconds);

}  // namespace qelvu::test
