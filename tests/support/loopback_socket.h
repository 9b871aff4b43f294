// Listening sockets on 127.0.0.1 (or ::1) and waits that a stopping server notices, shared by the
// loopback servers of the tests and the benchmarks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qelvu::test {

// Which loopback address a test server listens on: 127.0.0.1 or ::1.
enum class TLoopback { kIPv4, kIPv6 };

// Listens on an ephemeral 127.0.0.1 (or ::1) port with room for `backlog` pending connections;
// returns the socket and sets `port`. Throws std::runtime_error when that fails.
int ListenOnLoopback(int backlog, uint16_t& port, TLoopback family = TLoopback::kIPv4);

// Empty when a server can listen on ::1 here; otherwise why not, for a test to skip with.
std::string IPv6LoopbackMissing();

// A 127.0.0.1 port that was just listened on and closed again: a connect there is refused at once.
uint16_t ClosedLoopbackPort();

// Reads a request's head up to its blank line; empty when the peer goes or `stop` is set first.
std::string ReceiveRequestHead(int client, const std::atomic<bool>& stop);

// Sends all of `bytes`; false once the peer is gone.
bool SendAll(int handle, std::string_view bytes);

// `text` in ASCII lower case.
std::string Lower(std::string text);

// The value of header `name` (lower case) in a request or answer head; empty when absent.
std::string HeaderValue(const std::string& head, const std::string& name);

// Waits in short steps until `handle` is readable (true) or `stop` is set or the wait fails
// (false).
bool WaitReadableUntil(int handle, const std::atomic<bool>& stop);

// Accepts connections on an ephemeral loopback port on a thread of its own and serves each on a
// worker thread of its own. Destroying it sets Stopping(), which the workers' waits notice, and
// joins every thread: as its owner's last member it goes first, so no worker outlives what it
// uses.
class TConnectionAcceptor {
 public:
  // Runs on the accepting thread for every connection and returns what serves it on a worker,
  // or an empty function to close it at once.
  using TTake = std::function<std::function<void()>(int client)>;

  TConnectionAcceptor(int backlog, TTake take, TLoopback family = TLoopback::kIPv4);
  ~TConnectionAcceptor();
  TConnectionAcceptor(const TConnectionAcceptor&) = delete;
  TConnectionAcceptor& operator=(const TConnectionAcceptor&) = delete;

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" (or "http://[::1]:<port>") followed by `path`.
  std::string Url(const std::string& path) const;
  int Accepted() const { return accepted_.load(); }
  const std::atomic<bool>& Stopping() const { return stop_; }

 private:
  void AcceptLoop();

  TTake take_;
  TLoopback family_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  // A connection's worker, and whether it is over and can be joined.
  struct TWorker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  // Only the accepting thread changes it; the destructor joins that thread first. Workers that
  // are over are joined as connections come, so that a server that lives through thousands of
  // them (a long live stream) does not keep each one's stack.
  std::vector<TWorker> workers_;
  std::thread acceptor_;
};

}  // namespace qelvu::test
