/*
 * Runs scripted connections for tests. The acceptor hands each accepted socket to TakeConnection,
 * which pairs it with the next queued TServerScript, and Serve then carries out that script's
 * steps in order on the connection's worker thread: it reads requests into a shared log, sends
 * bytes, pauses, closes, resets or relays to another loopback port. AddConnection and Requests run
 * on the test's thread while workers push requests, so the script queue and the request log share
 * one mutex. TFullBacklogListener stuffs a listener's queue with connects it never accepts, and
 * PendingConnects counts the handshakes still waiting by reading the kernel's table.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/loopback_socket.h"

namespace qelvu::test {
namespace {

// Poll step of the relay loop, so that a stopping server is noticed within about 20 ms.
constexpr int kPollStepMs = 20;

// Looks for the name on a lower-cased copy, so "Content-Length" matches in any case; it must
// follow a CRLF, so it cannot match inside the request line. The number is parsed from the
// original head just past the colon, because the copy has the same offsets. Example: "POST /
// HTTP/1.1\r\nContent-Length: 5\r\n" gives 5. An absent header gives 0.
size_t ContentLengthOf(const std::string& head) {
  static const char kName[] = "\r\ncontent-length:";
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find(kName);
  if (at == std::string::npos) return 0;
  return static_cast<size_t>(std::strtoul(head.c_str() + at + sizeof kName - 1, nullptr, 10));
}

}  // namespace

// Each builder appends one Step and returns the script for chaining; `count` serves as a byte
// count, a repeat count or a port, depending on the step's kind.
TServerScript& TServerScript::ReadRequest() {
  steps_.push_back({Kind::kReadRequest, {}, 0, 0});
  return *this;
}

TServerScript& TServerScript::ReadBytes(size_t count) {
  steps_.push_back({Kind::kReadBytes, {}, 0, count});
  return *this;
}

TServerScript& TServerScript::Send(std::string bytes) {
  // A plain send is a repeated send done once.
  steps_.push_back({Kind::kSend, std::move(bytes), 0, 1});
  return *this;
}

TServerScript& TServerScript::SendRepeated(std::string bytes, size_t times) {
  steps_.push_back({Kind::kSend, std::move(bytes), 0, times});
  return *this;
}

TServerScript& TServerScript::Delay(int milliseconds) {
  steps_.push_back({Kind::kDelay, {}, milliseconds, 0});
  return *this;
}

TServerScript& TServerScript::Close() {
  steps_.push_back({Kind::kClose, {}, 0, 0});
  return *this;
}

TServerScript& TServerScript::Reset() {
  steps_.push_back({Kind::kReset, {}, 0, 0});
  return *this;
}

TServerScript& TServerScript::Relay(uint16_t port) {
  // The port rides in `count` and is narrowed back to uint16_t in Serve.
  steps_.push_back({Kind::kRelay, {}, 0, port});
  return *this;
}

TLoopbackServer::TLoopbackServer(TLoopback family)
    : acceptor_(
          16, [this](int client) { return TakeConnection(client); }, family) {}

void TLoopbackServer::AddConnection(TServerScript script) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.push_back(std::move(script));
}

std::vector<std::string> TLoopbackServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Scripts are taken first in, first out, one per accepted connection. The script moves into the
// worker, so later AddConnection calls cannot change a connection already being served.
std::function<void()> TLoopbackServer::TakeConnection(int client) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A connection no script was added for is closed at once.
  if (scripts_.empty()) return {};
  TServerScript script = std::move(scripts_.front());
  scripts_.pop_front();
  return [this, client, script = std::move(script)] { Serve(client, script); };
}

void TLoopbackServer::Serve(int client, TServerScript script) {
  std::string pending;  // bytes read beyond the last captured request
  char chunk[4096];
  // False when the server stops, the wait fails, the peer closes (recv gives 0) or recv fails;
  // each of these ends the connection.
  auto read_more = [&]() {
    if (!WaitReadableUntil(client, acceptor_.Stopping())) return false;
    ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending.append(chunk, static_cast<size_t>(n));
    return true;
  };
  bool open = true;
  for (const TServerScript::Step& step : script.steps_) {
    if (!open) break;
    switch (step.kind) {
      case TServerScript::Kind::kReadRequest: {
        size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
          if (!read_more()) return (void)::close(client);
        }
        // The header search only sees the head plus its last CRLF, so body bytes cannot pass for a
        // header. Example: blank line at index 40 with Content-Length: 5 gives total 40 + 4 + 5 =
        // 49.
        size_t total = end + 4 + ContentLengthOf(pending.substr(0, end + 2));
        while (pending.size() < total) {
          if (!read_more()) return (void)::close(client);
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(pending.substr(0, total));
        }
        // Bytes past `total` stay in `pending` for the next step, such as a second pipelined
        // request.
        pending.erase(0, total);
        break;
      }
      case TServerScript::Kind::kReadBytes: {
        while (pending.size() < step.count) {
          if (!read_more()) return (void)::close(client);
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(pending.substr(0, step.count));
        }
        pending.erase(0, step.count);
        break;
      }
      case TServerScript::Kind::kSend:
        // The rest of a script for a peer that left would only hold the server up.
        for (size_t i = 0; i < step.count; ++i) {
          // A failed send means the peer is gone, so the rest of the script is dropped.
          if (!SendAll(client, step.bytes)) return (void)::close(client);
        }
        break;
      case TServerScript::Kind::kDelay:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
        break;
      case TServerScript::Kind::kClose:
        ::shutdown(client, SHUT_WR);
        // SHUT_WR sends FIN but leaves reading open; the loop then ends and the hold below waits
        // for the peer.
        open = false;
        break;
      case TServerScript::Kind::kRelay:
        // Bytes already read past the last request are forwarded first, so a tunnel sees them in
        // order.
        RelayTo(client, static_cast<uint16_t>(step.count), pending);
        return (void)::close(client);
      case TServerScript::Kind::kReset: {
        // Linger on with a zero timeout makes close abort with RST instead of FIN.
        linger abort_on_close{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        ::close(client);
        return;
      }
    }
  }
  // Hold the connection until the peer closes it (or the server stops).
  while (read_more()) {
  }
  ::close(client);
}

// On a failed socket or connect it returns at once, and Serve then closes the client.
void TLoopbackServer::RelayTo(int client, uint16_t port, const std::string& pending) {
  int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (upstream >= 0) ::close(upstream);
    return;
  }
  SendAll(upstream, pending);
  char chunk[4096];
  while (!acceptor_.Stopping()) {
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    // A timeout or a poll error loops back so that Stopping is checked again.
    if (::poll(fds, 2, kPollStepMs) <= 0) continue;
    bool open = true;
    // Bytes from one side go to the other (fds[1 - i]). A recv of 0 or an error on either side
    // ends the relay, and `open` keeps the second side from being read in that round.
    for (int i = 0; i < 2 && open; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        open = false;
      } else {
        SendAll(fds[1 - i].fd, std::string(chunk, static_cast<size_t>(n)));
      }
    }
    if (!open) break;
  }
  ::close(upstream);
}

TFullBacklogListener::TFullBacklogListener() {
  // Backlog 0 leaves room for as few pending connections as the kernel allows.
  listener_ = ListenOnLoopback(0, port_);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port_);
  // Queue connections until one no longer completes at once: from then on the listener drops
  // every further handshake.
  for (int i = 0; i < 16; ++i) {
    int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    fillers_.push_back(filler);
    // A connect that completes at once was queued. EINPROGRESS is then waited on for up to 200 ms,
    // and a timeout means the handshake is stuck. Every filler stays open so the queue stays full.
    if (::connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) continue;
    if (errno != EINPROGRESS) break;
    pollfd pfd{filler, POLLOUT, 0};
    if (::poll(&pfd, 1, 200) == 0) break;
  }
}

int TFullBacklogListener::PendingConnects() const {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  int pending = 0;
  char wanted[8];
  // The listener's port as ":" plus four upper-case hex digits, as /proc/net/tcp writes it; port
  // 8080 gives ":1F90".
  std::snprintf(wanted, sizeof wanted, ":%04X", port_);
  while (std::getline(table, line)) {
    // "sl local_address rem_address st ...": the remote end is ours, state 02 is SYN_SENT.
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // Counts entries whose remote end is the listener's port and whose state is SYN_SENT.
    if (remote.ends_with(wanted) && state == "02") ++pending;
  }
  return pending;
}

TFullBacklogListener::~TFullBacklogListener() {
  // Closing the fillers and the listener frees the queue for the next test.
  for (int filler : fillers_) ::close(filler);
  ::close(listener_);
}

}  // namespace qelvu::test
