// The channel check of a large list: LINES lines over loopback servers on many loopback
// addresses (127.0.0.2, 127.0.0.3, ...: ten lines each, so that the per-host limit does not
// decide), where a tenth refuse, a tenth never answer and the rest answer at once. Prints the
// wall time against the bound the limits allow (the never-answering tenth, each holding a probe
// for the first-byte limit, with kMaxProbes at once), the peak memory the check added, and the
// longest gap of a 10 ms heartbeat on the thread the results are delivered to, as the window's.
//
// Usage: check_bench [--lines N] [--first-byte-ms MS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "check/line_check.h"

namespace qelvu::bench {
namespace {

constexpr int kLinesPerAddress = 10;

// Listens on `address` (any free port); returns the socket and sets `port`.
int Listen(const std::string& address, uint16_t& port, int backlog) {
  const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) throw std::runtime_error("socket");
  const int one = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  if (::bind(handle, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      (backlog > 0 && ::listen(handle, backlog) != 0)) {
    throw std::runtime_error("cannot listen on " + address + ": " + std::strerror(errno));
  }
  socklen_t size = sizeof where;
  ::getsockname(handle, reinterpret_cast<sockaddr*>(&where), &size);
  port = ntohs(where.sin_port);
  return handle;
}

// One thread polls every listener and connection: answering listeners send a short MPEG-TS
// answer once the request head is in, silent ones accept and never say a word.
class TPollServer {
 public:
  TPollServer() = default;
  ~TPollServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const pollfd& entry : fds_) ::close(entry.fd);
  }

  void AddListener(int handle, bool answers) {
    fds_.push_back({handle, POLLIN, 0});
    kinds_.push_back(answers ? kAnswerListener : kSilentListener);
    requests_.emplace_back();
  }
  void Run() {
    thread_ = std::thread([this] { Loop(); });
  }

 private:
  enum TKind { kAnswerListener, kSilentListener, kAnswer, kSilent };

  void Loop() {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 1880\r\n"
        "Connection: close\r\n\r\n" +
        std::string(1880, '\x47');
    while (!stop_) {
      if (::poll(fds_.data(), fds_.size(), 100) <= 0) continue;
      const size_t count = fds_.size();
      for (size_t i = 0; i < count; ++i) {
        if (fds_[i].revents == 0) continue;
        const TKind kind = kinds_[i];
        if (kind == kAnswerListener || kind == kSilentListener) {
          const int client = ::accept4(fds_[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (client < 0) continue;
          fds_.push_back({client, POLLIN, 0});
          kinds_.push_back(kind == kAnswerListener ? kAnswer : kSilent);
          requests_.emplace_back();
          continue;
        }
        char chunk[4096];
        const ssize_t got = ::recv(fds_[i].fd, chunk, sizeof chunk, 0);
        if (got > 0 && kind == kAnswer) {
          requests_[i].append(chunk, static_cast<size_t>(got));
          if (requests_[i].find("\r\n\r\n") == std::string::npos) continue;
          (void)!::send(fds_[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        } else if (got > 0) {
          continue;
        }
        ::close(fds_[i].fd);
        fds_[i].fd = -1;
      }
      // Closed connections leave the poll set.
      size_t kept = 0;
      for (size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i].fd < 0) continue;
        fds_[kept] = fds_[i];
        kinds_[kept] = kinds_[i];
        requests_[kept] = std::move(requests_[i]);
        ++kept;
      }
      fds_.resize(kept);
      kinds_.resize(kept);
      requests_.resize(kept);
    }
  }

  std::vector<pollfd> fds_;
  std::vector<TKind> kinds_;
  std::vector<std::string> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void CheckLines(int line_count, int first_byte_ms) {
  const int addresses = (line_count + kLinesPerAddress - 1) / kLinesPerAddress;
  TPollServer server;
  std::vector<TLineToCheck> lines;
  int silent = 0;
  for (int a = 0; a < addresses; ++a) {
    const std::string address =
        "127.0." + std::to_string((a + 2) / 256) + "." + std::to_string((a + 2) % 256);
    uint16_t answer_port = 0, silent_port = 0, closed_port = 0;
    server.AddListener(Listen(address, answer_port, 64), true);
    server.AddListener(Listen(address, silent_port, 64), false);
    ::close(Listen(address, closed_port, 0));
    const std::string base = "http://" + address + ":";
    for (int i = 0; i < kLinesPerAddress && static_cast<int>(lines.size()) < line_count; ++i) {
      uint16_t port = answer_port;
      if (i == 3) port = closed_port;
      if (i == 7) {
        port = silent_port;
        ++silent;
      }
      lines.push_back({base + std::to_string(port) + "/live/" + std::to_string(i) + ".ts", {}});
    }
  }
  server.Run();

  int argc = 1;
  char name[] = "check_bench";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QElapsedTimer heartbeat;
  qint64 longest_gap = 0;
  QTimer beat;
  beat.setInterval(10);
  QObject::connect(&beat, &QTimer::timeout,
                   [&] { longest_gap = std::max(longest_gap, heartbeat.restart()); });
  std::map<std::string, int> outcomes;
  size_t delivered = 0;
  const int64_t memory_before = PeakResidentBytes();

  const double start = Now();
  TLineCheck check(TProbeLimits{5000, first_byte_ms});
  QObject receiver;
  check.Start(
      std::move(lines),
      [&](size_t, const TLineVerdict& verdict) {
        // Each verdict goes to the heartbeat's thread, as the window takes them.
        QMetaObject::invokeMethod(
            &receiver,
            [&, verdict] {
              ++delivered;
              ++outcomes[verdict.ok ? std::string("ok") : verdict.reason];
            },
            Qt::QueuedConnection);
      },
      [&](bool) {
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
      });
  heartbeat.start();
  beat.start();
  app.exec();
  check.Wait();
  QCoreApplication::processEvents();
  const double wall = Now() - start;

  // The probes that never hear an answer each hold a place for the first-byte limit.
  const double bound =
      std::ceil(static_cast<double>(silent) / TLineCheck::kMaxProbes) * first_byte_ms / 1000.0;
  std::printf("check: %zu lines delivered:", delivered);
  for (const auto& [outcome, count] : outcomes) std::printf(" %s %d,", outcome.c_str(), count);
  std::printf("\n");
  PrintRatio("check " + std::to_string(line_count) + " lines (" + std::to_string(silent) +
                 " never answering), wall time against the limits' bound",
             wall, bound, "s", "ratio <= 1.2");
  PrintValue("check peak memory added", (PeakResidentBytes() - memory_before) / 1048576.0, "MiB",
             "bounded by the probes in flight");
  PrintValue("check heartbeat longest gap", static_cast<double>(longest_gap), "ms", "< 50 ms");
}

}  // namespace
}  // namespace qelvu::bench

int main(int argc, char** argv) {
  int lines = 1000;
  int first_byte_ms = 8000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--lines") lines = std::atoi(argv[i + 1]);
    if (option == "--first-byte-ms") first_byte_ms = std::atoi(argv[i + 1]);
  }
  qelvu::bench::CheckLines(lines, first_byte_ms);
  return 0;
}
