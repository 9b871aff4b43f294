#include "player/stream_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "http/net_exceptions.h"
#include "http/text_util.h"
#include "player/stream_client.h"

namespace qelvu {

namespace {

// Sends all of `bytes`; false once the page's side is gone.
bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// The value of header `name` in a request head (the first of its name); empty when absent.
std::string RequestHeader(const std::string& head, std::string_view name) {
  size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    const size_t start = line + 2;
    const size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    const size_t colon = head.find(':', start);
    if (colon < end && SameText(std::string_view(head).substr(start, colon - start), name)) {
      const size_t value = head.find_first_not_of(" \t", colon + 1);
      if (value >= end) return {};
      const size_t last = head.find_last_not_of(" \t", end - 1);
      return head.substr(value, last + 1 - value);
    }
    line = end;
  }
  return {};
}

// A header value from upstream, made safe to write into our own head.
std::string HeaderSafe(std::string value) {
  std::erase_if(value, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
  return value;
}

std::string Refusal(const char* status) {
  return std::string("HTTP/1.1 ") + status +
         "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

using Clock = std::chrono::steady_clock;

}  // namespace

// A connection whose request head is still coming. It holds no thread and no slot: only a
// request that names the page's origin and secret is given those.
struct TStreamEndpoint::TWaiting {
  int socket = -1;
  std::string head;
  Clock::time_point until;
};

struct TStreamEndpoint::TConnection {
  int socket = -1;
  // The admitted request: its head (through the last header's CR LF), method and target.
  std::string head;
  std::string method;
  TStreamTarget target;
  // The upstream connection's transport, which the accepting thread cuts when the page goes.
  TAbortableTransport transport;
  std::atomic<bool> done{false};
  // The page's side closed: no longer watched.
  bool gone = false;
  std::thread thread;
};

TStreamEndpoint::TStreamEndpoint(std::string page_origin, std::string secret,
                                 TCookieManager& cookies)
    : page_origin_(std::move(page_origin)), secret_(std::move(secret)), cookies_(cookies) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || wake_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

TStreamEndpoint::~TStreamEndpoint() {
  stopping_ = true;
  if (acceptor_.joinable()) {
    Wake();
    acceptor_.join();
  }
  for (const std::unique_ptr<TConnection>& connection : connections_) {
    connection->transport.Abort();
    ::shutdown(connection->socket, SHUT_RDWR);
  }
  for (const std::unique_ptr<TConnection>& connection : connections_) {
    connection->thread.join();
    ::close(connection->socket);
  }
  for (const TWaiting& waiting : waiting_) ::close(waiting.socket);
  if (listener_ >= 0) ::close(listener_);
  if (wake_ >= 0) ::close(wake_);
}

std::string TStreamEndpoint::Origin() const {
  return port_ == 0 ? std::string() : "http://127.0.0.1:" + std::to_string(port_);
}

std::string TStreamEndpoint::Url(TStreamTarget target) const {
  target.token = secret_;
  target.range.clear();
  return Origin() + kStreamPath + "?" + StreamUrl(target).query(QUrl::FullyEncoded).toStdString();
}

void TStreamEndpoint::SetDefaultUserAgent(std::string user_agent) {
  const std::lock_guard lock(mutex_);
  default_user_agent_ = std::move(user_agent);
}

std::string TStreamEndpoint::DefaultUserAgent() {
  const std::lock_guard lock(mutex_);
  return default_user_agent_;
}

void TStreamEndpoint::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

void TStreamEndpoint::AcceptLoop() {
  std::vector<pollfd> watched;
  std::vector<TConnection*> owners;
  std::vector<std::list<TWaiting>::iterator> heads;
  while (!stopping_) {
    std::erase_if(connections_, [](const std::unique_ptr<TConnection>& connection) {
      if (!connection->done) return false;
      connection->thread.join();
      ::close(connection->socket);
      return true;
    });
    // A connection that has not sent its request in time is closed: idle connections of
    // another program hold nothing the page needs.
    const Clock::time_point now = Clock::now();
    std::erase_if(waiting_, [now](const TWaiting& waiting) {
      if (waiting.until > now) return false;
      ::close(waiting.socket);
      return true;
    });
    watched = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    heads.clear();
    int timeout = -1;
    for (auto waiting = waiting_.begin(); waiting != waiting_.end(); ++waiting) {
      watched.push_back({waiting->socket, POLLIN, 0});
      heads.push_back(waiting);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting->until - now).count();
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    const size_t first_owner = watched.size();
    owners.clear();
    // A page that drops its request closes its side; nothing more is read from it, so only
    // the hang-up is watched.
    for (const std::unique_ptr<TConnection>& connection : connections_) {
      if (connection->gone) continue;
      watched.push_back({connection->socket, POLLRDHUP, 0});
      owners.push_back(connection.get());
    }
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) {
      uint64_t count;
      [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
    }
    for (size_t i = first_owner; i < watched.size(); ++i) {
      if ((watched[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
      TConnection* owner = owners[i - first_owner];
      owner->gone = true;
      owner->transport.Abort();
      ::shutdown(owner->socket, SHUT_RDWR);
    }
    for (size_t i = 0; i < heads.size(); ++i) {
      if (watched[2 + i].revents != 0 && !ReadHead(*heads[i])) waiting_.erase(heads[i]);
    }
    if ((watched[1].revents & POLLIN) == 0 || stopping_) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) continue;
    // A page sends its request as soon as it connects; the connection that waited longest
    // makes room for a new one.
    if (waiting_.size() >= static_cast<size_t>(kMaxWaiting)) {
      ::close(waiting_.front().socket);
      waiting_.pop_front();
    }
    waiting_.push_back({client, {}, Clock::now() + std::chrono::milliseconds(kHeadTimeout)});
  }
}

bool TStreamEndpoint::ReadHead(TWaiting& waiting) {
  const int socket = waiting.socket;
  for (;;) {
    char buffer[4096];
    const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (count <= 0) {
      ::close(socket);
      return false;
    }
    waiting.head.append(buffer, static_cast<size_t>(count));
    if (waiting.head.find("\r\n\r\n") != std::string::npos) break;
    if (waiting.head.size() > kMaxHead) {
      SendAll(socket, Refusal("431 Too Large"));
      ::close(socket);
      return false;
    }
  }
  const size_t end = waiting.head.find("\r\n\r\n");
  if (end == std::string::npos) return true;
  std::string head = std::move(waiting.head);
  head.resize(end + 2);
  // The answers before a relay are a few bytes: the socket's empty buffer takes them whole.
  const auto refuse = [socket](const char* status) {
    SendAll(socket, Refusal(status));
    ::close(socket);
    return false;
  };
  // "GET /stream?... HTTP/1.1"
  const size_t first_blank = head.find(' ');
  const size_t second_blank = head.find(' ', first_blank + 1);
  if (first_blank == std::string::npos || second_blank == std::string::npos ||
      head.compare(first_blank + 1, 1, "/") != 0) {
    return refuse("400 Bad Request");
  }
  const QUrl url = QUrl::fromEncoded(
      QByteArray::fromStdString("http://127.0.0.1" +
                                head.substr(first_blank + 1, second_blank - first_blank - 1)),
      QUrl::StrictMode);
  std::optional<TStreamTarget> target;
  if (url.isValid() && url.path() == QLatin1String(kStreamPath)) {
    target = ParseStreamQuery(QUrlQuery(url));
  }
  if (!Admitted(head, target ? &*target : nullptr)) return refuse("403 Forbidden");
  if (connections_.size() >= static_cast<size_t>(kMaxConnections)) {
    return refuse("503 Service Unavailable");
  }
  // The relay writes as the upstream sends, and waits for the page to take it.
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(socket);
    return false;
  }
  auto connection = std::make_unique<TConnection>();
  connection->socket = socket;
  connection->method = head.substr(0, first_blank);
  connection->head = std::move(head);
  connection->target = std::move(*target);
  TConnection* serving = connection.get();
  connection->thread = std::thread([this, serving] {
    Serve(*serving);
    serving->done = true;
    Wake();
  });
  connections_.push_back(std::move(connection));
  return false;
}

bool TStreamEndpoint::Admitted(const std::string& head, const TStreamTarget* target) const {
  // The origin and the host a page cannot forge; the secret only the program's own page has.
  return RequestHeader(head, "Origin") == page_origin_ &&
         RequestHeader(head, "Host") == "127.0.0.1:" + std::to_string(port_) && target != nullptr &&
         SameSecret(target->token, secret_);
}

void TStreamEndpoint::Serve(TConnection& connection) {
  const int socket = connection.socket;
  const std::string& head = connection.head;
  const std::string& method = connection.method;
  std::optional<TStreamTarget> target = connection.target;
  const std::string allow = "Access-Control-Allow-Origin: " + page_origin_ + "\r\nVary: Origin\r\n";
  if (method == "OPTIONS") {
    std::string answer = "HTTP/1.1 204 No Content\r\n" + allow +
                         "Access-Control-Allow-Methods: GET\r\n"
                         "Access-Control-Allow-Headers: Range\r\n"
                         "Access-Control-Max-Age: 600\r\n";
    if (!RequestHeader(head, "Access-Control-Request-Private-Network").empty()) {
      answer += "Access-Control-Allow-Private-Network: true\r\n";
    }
    return void(SendAll(socket, answer + "Content-Length: 0\r\nConnection: close\r\n\r\n"));
  }
  if (method != "GET") return void(SendAll(socket, Refusal("405 Method Not Allowed")));
  target->range = RequestHeader(head, "Range");
  const std::string user_agent =
      target->user_agent.empty() ? DefaultUserAgent() : target->user_agent;

  const auto fail = [&](int status, const char* kind, const std::string& detail) {
    const std::string body = std::to_string(status) + "\n" + kind + "\n" + detail;
    SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(kFailureType) + "\r\n" +
                        allow + "Content-Length: " + std::to_string(body.size()) +
                        "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
  };
  for (;;) {
    // The one gate before the client, for the page's target and every redirect's alike.
    if (!IsStreamAddress(target->url)) return fail(0, kFailedAddress, target->url);
    THttpClient client;
    PrepareStreamClient(client, connection.transport, cookies_, *target, user_agent);
    bool answered = false;
    client.OnHeadersAvailable = [&](const THeaderList& headers, bool&) {
      const int status = client.Response().StatusCode();
      if (status / 100 != 2) return;
      std::string type = HeaderSafe(headers.HeaderValue("Content-Type"));
      if (type.empty()) type = "application/octet-stream";
      std::string answer =
          status == 206 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
      answer += "Content-Type: " + type + "\r\n" + allow;
      if (const std::string range = HeaderSafe(headers.HeaderValue("Content-Range"));
          status == 206 && !range.empty()) {
        answer +=
            "Content-Range: " + range + "\r\nAccess-Control-Expose-Headers: Content-Range\r\n";
      }
      // The radio's title blocks come every so many bytes of the body: the page strips them
      // out by this count.
      if (const std::string interval = headers.HeaderValue("icy-metaint");
          target->icy && !interval.empty() && interval.size() < 8 &&
          interval.find_first_not_of("0123456789") == std::string::npos) {
        answer += "Icy-Metaint: " + interval + "\r\nAccess-Control-Expose-Headers: Icy-Metaint\r\n";
      }
      answer +=
          "Cache-Control: no-store\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
      if (!SendAll(socket, answer)) throw EClosedSocket("Disconnected.");
      answered = true;
    };
    // Each piece as it came, as one chunk.
    TAppendSink sink([socket](const char* bytes, size_t count) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", count);
      std::string frame(size);
      frame.append(bytes, count);
      frame += "\r\n";
      if (!SendAll(socket, frame)) throw EClosedSocket("Disconnected.");
    });
    try {
      client.GetDocument(target->url, sink);
    } catch (const EHTTPProtocolException& e) {
      const int status = e.ErrorCode();
      const std::string location = client.Response().Location;
      if (answered) return;
      if (status / 100 != 3 || location.empty()) {
        return fail(status, kFailedStatus, StreamStatusReason(e.what(), status));
      }
      if (target->hops >= TStreamFetcher::kMaxRedirects) {
        return fail(status, kFailedRedirects, "Too many redirects");
      }
      std::optional<TStreamTarget> next = RedirectTarget(*target, location);
      if (!next) return fail(status, kFailedAddress, location);
      // The range asked for holds for the new place too.
      next->range = target->range;
      target = std::move(next);
      continue;
    } catch (const std::exception& e) {
      // A page that went, or a body that broke off after its start: the connection closes
      // without the last chunk, so the page knows it was cut.
      if (connection.transport.Aborted() || answered) return;
      return fail(0, StreamFailureKind(e), e.what());
    }
    if (!answered) {
      SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + allow +
                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    SendAll(socket, "0\r\n\r\n");
    return;
  }
}

}  // namespace qelvu
