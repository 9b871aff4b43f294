// `TRadioServer`: an internet radio station on 127.0.0.1, as Icecast sends one, for the player's
// tests and the demo.
//
// Every request is answered "HTTP/1.0 200 OK" (or, as an old SHOUTcast server does, "ICY 200 OK")
// with `audio/mpeg`, no length and no end: the bytes
// of one MP3 file over and over, at the rate it plays (after a first two seconds at once, as
// stations send to fill a player's buffer). A request with "Icy-MetaData: 1" gets an
// `icy-metaint` header and, after every that many bytes of sound, a title block naming the
// current title (SetTitle, any time). A connection ends when the client goes, the server is
// destroyed, or after kMaxSeconds. Requests may be read on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_socket.h"

namespace qelvu::test {

class TRadioServer {
 public:
  static constexpr int kMetaInterval = 4000;
  static constexpr int kMaxSeconds = 300;

  struct TRequest {
    std::string path;
    bool icy = false;  // it asked for titles
  };

  // Sends `mp3`, a constant-rate file of `bytes_per_second`; `shoutcast` answers with "ICY".
  TRadioServer(const std::filesystem::path& mp3, int bytes_per_second, bool shoutcast = false);
  TRadioServer(const TRadioServer&) = delete;
  TRadioServer& operator=(const TRadioServer&) = delete;

  std::string Url(const std::string& path) const { return acceptor_.Url(path); }
  uint16_t Port() const { return acceptor_.Port(); }
  void SetTitle(std::string title);
  std::vector<TRequest> Requests();

 private:
  void Answer(int client);
  std::string Title();

  std::string sound_;
  const int rate_;
  const bool shoutcast_;
  std::mutex mutex_;
  std::string title_;
  std::vector<TRequest> requests_;
  TConnectionAcceptor acceptor_;  // last: its workers use the members above
};

// Makes an MP3 file of `seconds` of a tone at 64 kbit/s (8000 bytes a second) with ffmpeg, with
// no tags, so that copies of it run on as one stream.
void MakeRadioMp3(const std::filesystem::path& file, int seconds);

}  // namespace qelvu::test
