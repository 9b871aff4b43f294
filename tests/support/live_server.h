// `TLiveServer`: an HTTP server on 127.0.0.1 that sends live streams as gateways and live sites
// do, for the player's tests and bench.
//
// Each request for a served path starts its own ffmpeg, which writes the stream at real-time rate
// (`-re`) to the answer: no length, no end for as long as ffmpeg runs (a looped source runs
// forever), closed when the client goes or the server is destroyed, which also ends the ffmpeg.
// Paths are set before the first request; Requests may be read on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_socket.h"

namespace qelvu::test {

class TLiveServer {
 public:
  struct TRequest {
    std::string path;
    std::string user_agent;
  };

  TLiveServer();
  TLiveServer(const TLiveServer&) = delete;
  TLiveServer& operator=(const TLiveServer&) = delete;

  std::string Url(const std::string& path) const { return acceptor_.Url(path); }
  // Answers `path` (whatever its query) with `content_type` and the output of
  // `ffmpeg -hide_banner -loglevel error -re ARGUMENTS pipe:1`.
  void Serve(const std::string& path, std::string content_type, std::vector<std::string> arguments);

  std::vector<TRequest> Requests();
  // The ffmpeg processes sending right now.
  int Sending() const { return sending_.load(); }

 private:
  struct TStream {
    std::string content_type;
    std::vector<std::string> arguments;
  };

  void Answer(int client);

  std::map<std::string, TStream> streams_;
  std::mutex mutex_;
  std::vector<TRequest> requests_;
  std::atomic<int> sending_{0};
  TConnectionAcceptor acceptor_;  // last: its workers use the members above
};

// ffmpeg's input arguments that read `source` over and over without end, copied as it is into
// `format` ("mpegts", "flv"), timestamps running on across the loops.
std::vector<std::string> LoopedSource(const std::filesystem::path& source, const char* format);

}  // namespace qelvu::test
