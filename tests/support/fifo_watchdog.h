// Keeps a test that reads a FIFO from hanging: whenever a reader waits in open() for a writer,
// the watchdog opens the FIFO for writing, writes a few bytes and closes it, so the reader goes
// on (and the test can fail on what it read) instead of blocking the suite forever.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace qelvu::test {

class TFifoWatchdog {
 public:
  TFifoWatchdog(std::filesystem::path fifo, std::string bytes)
      : thread_([this, fifo = std::move(fifo), bytes = std::move(bytes)] {
          while (!done_) {
            // Without a reader waiting, a non-blocking open for writing fails at once.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
              [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
              ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }
        }) {}
  ~TFifoWatchdog() {
    done_ = true;
    thread_.join();
  }
  TFifoWatchdog(const TFifoWatchdog&) = delete;
  TFifoWatchdog& operator=(const TFifoWatchdog&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace qelvu::test
