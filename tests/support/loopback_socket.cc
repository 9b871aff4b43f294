/*
 * Socket helpers shared by the loopback servers. ListenOnLoopback opens the listening socket.
 * WaitReadableUntil polls in short steps against a stop flag, and ReceiveRequestHead and the
 * accept loop both wait through it. TConnectionAcceptor runs AcceptLoop on a thread of its own: it
 * hands each client to the take callback, starts a worker for what that returns and reaps finished
 * workers as new connections arrive.
 */
#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace qelvu::test {

int ListenOnLoopback(int backlog, uint16_t& port, TLoopback family) {
  const bool ipv6 = family == TLoopback::kIPv6;
  const int handle = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) throw std::runtime_error("socket failed");
  const int on = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Port 0 is left in the address, so bind picks an ephemeral port, which getsockname then reads
  // back.
  sockaddr_storage storage{};
  socklen_t length;
  if (ipv6) {
    auto& sa = reinterpret_cast<sockaddr_in6&>(storage);
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    length = sizeof sa;
  } else {
    auto& sa = reinterpret_cast<sockaddr_in&>(storage);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof sa;
  }
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  if (::bind(handle, address, length) != 0 || ::listen(handle, backlog) != 0 ||
      ::getsockname(handle, address, &length) != 0) {
    ::close(handle);
    throw std::runtime_error(ipv6 ? "cannot listen on ::1" : "cannot listen on 127.0.0.1");
  }
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                    : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  return handle;
}

std::string IPv6LoopbackMissing() {
  try {
    uint16_t port = 0;
    ::close(ListenOnLoopback(1, port, TLoopback::kIPv6));
    return {};
  } catch (const std::runtime_error& failure) {
    return std::string(failure.what()) + ": this machine has no IPv6 loopback";
  }
}

// The port is closed again before returning, so a connect there is refused unless something else
// takes the port meanwhile.
uint16_t ClosedLoopbackPort() {
  uint16_t port = 0;
  ::close(ListenOnLoopback(1, port));
  return port;
}

std::string ReceiveRequestHead(int client, const std::atomic<bool>& stop) {
  std::string head;
  char buffer[4096];
  // Stops once the blank line has arrived; bytes after it, such as a body, are returned with the
  // head.
  while (head.find("\r\n\r\n") == std::string::npos && WaitReadableUntil(client, stop)) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    head.append(buffer, static_cast<size_t>(n));
  }
  return head.find("\r\n\r\n") == std::string::npos ? std::string() : head;
}

bool SendAll(int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the test process.
    const ssize_t sent = ::send(handle, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  // The search runs on a lower-cased copy with the same offsets, which is why `name` must be lower
  // case. Adding name.size() + 3 skips the CRLF and the colon.
  const size_t at = Lower(head).find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  const size_t start = head.find_first_not_of(' ', at + name.size() + 3);
  if (start == std::string::npos) return {};
  return head.substr(start, head.find("\r\n", start) - start);
}

bool WaitReadableUntil(int handle, const std::atomic<bool>& stop) {
  // Short steps, so that a stopping server is noticed promptly.
  constexpr int kStepMs = 20;
  pollfd entry{handle, POLLIN, 0};
  while (!stop.load()) {
    const int ready = ::poll(&entry, 1, kStepMs);
    if (ready > 0) return true;
    // An interrupted poll is retried; any other failure ends the wait.
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

TConnectionAcceptor::TConnectionAcceptor(int backlog, TTake take, TLoopback family)
    : take_(std::move(take)), family_(family) {
  // The listener must exist before the thread starts, because AcceptLoop reads listener_ at once.
  listener_ = ListenOnLoopback(backlog, port_, family);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TConnectionAcceptor::~TConnectionAcceptor() {
  stop_ = true;
  // The accepting thread is joined first, so workers_ stops changing before its threads are
  // joined.
  acceptor_.join();
  for (TWorker& worker : workers_) worker.thread.join();
  ::close(listener_);
}

std::string TConnectionAcceptor::Url(const std::string& path) const {
  const char* host = family_ == TLoopback::kIPv6 ? "[::1]" : "127.0.0.1";
  return "http://" + std::string(host) + ":" + std::to_string(port_) + path;
}

void TConnectionAcceptor::AcceptLoop() {
  while (WaitReadableUntil(listener_, stop_)) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++accepted_;
    // Joins workers whose serve has returned; their done flag is shared so it stays valid while
    // the vector moves entries.
    std::erase_if(workers_, [](TWorker& worker) {
      if (!worker.done->load()) return false;
      worker.thread.join();
      return true;
    });
    if (std::function<void()> serve = take_(client)) {
      auto done = std::make_shared<std::atomic<bool>>(false);
      workers_.push_back({std::thread([serve = std::move(serve), done] {
                            serve();
                            *done = true;
                          }),
                          done});
    } else {
      ::close(client);
    }
  }
}

}  // namespace qelvu::test
