// The player page's loopback door for streaming loaders.
//
// The engine offers the page's Fetch API only for http(s) addresses, not for the player's own
// scheme, and the loaders of continuous streams read a body as it arrives through it. So the
// program also answers stream requests over HTTP on 127.0.0.1, at a port the system picks:
//
//   http://127.0.0.1:PORT/stream?url=...&ua=...&referer=...&origin=...&cookie=...&token=SECRET
//
// Each is fetched through the program's HTTP client exactly as the scheme's handler fetches it
// (the channel's User-Agent, Referer, Origin and cookies, the shared cookies, only http and https
// targets, a redirect followed only to such a target, the same failure bodies) and relayed to the
// page as the bytes arrive, in chunks, for as long as the upstream sends: an endless stream is an
// endless answer. When the page drops its request the upstream connection is cut at once.
//
// Only the player page is served: a request must come from the player's origin and carry the
// run's secret (compared in constant time), and name this very host and port; anything else is
// refused with 403 before any byte goes upstream. Answers allow that origin and no other.
//
// Owns a thread that accepts connections, reads their request heads and watches them for the page
// going away, and one thread per admitted request. Construct, destroy and call SetDefaultUserAgent
// on one thread (the application's); Origin and Url on any. Destroying it cuts every relay and
// joins its threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http/cookies.h"
#include "player/stream_fetch.h"

namespace qelvu {

class TStreamEndpoint {
 public:
  // Relays at most this many requests at once; more are answered 503.
  static constexpr int kMaxConnections = 32;
  // A request head must arrive within this time of the connect, and this size; a connection
  // takes one of the relays only once its head names the page's origin and secret.
  static constexpr int kHeadTimeout = 2000;
  static constexpr size_t kMaxHead = 16 * 1024;
  // Connections whose head is still coming; a new one beyond closes the one that waited longest.
  static constexpr int kMaxWaiting = 128;

  // Serves requests from `page_origin` ("qelvu-player://player") carrying `secret`, with the
  // cookies of `cookies` (which must outlive the endpoint). Listening fails quietly: Origin()
  // is then empty.
  TStreamEndpoint(std::string page_origin, std::string secret, TCookieManager& cookies);
  ~TStreamEndpoint();
  TStreamEndpoint(const TStreamEndpoint&) = delete;
  TStreamEndpoint& operator=(const TStreamEndpoint&) = delete;

  // "http://127.0.0.1:PORT", or empty when the endpoint could not listen.
  std::string Origin() const;
  // The endpoint's address for `target` with the secret (the target's own token is ignored).
  std::string Url(TStreamTarget target) const;

  // The User-Agent sent when a request names none (the engine's own).
  void SetDefaultUserAgent(std::string user_agent);

 private:
  struct TConnection;
  struct TWaiting;

  void AcceptLoop();
  // Reads what has come of `waiting`'s head; once it is whole, refuses it or starts its relay.
  // False when the connection is no longer waiting (closed, or handed to its relay).
  bool ReadHead(TWaiting& waiting);
  void Serve(TConnection& connection);
  // Whether a request head may be served: its origin, host and secret.
  bool Admitted(const std::string& head, const TStreamTarget* target) const;
  std::string DefaultUserAgent();
  void Wake();

  const std::string page_origin_;
  const std::string secret_;
  TCookieManager& cookies_;
  int listener_ = -1;
  uint16_t port_ = 0;
  // Written to wake the accepting thread: a connection ended, or the endpoint stops.
  int wake_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string default_user_agent_;
  // Only the accepting thread adds and removes; the destructor reads after joining it.
  std::list<TWaiting> waiting_;
  std::list<std::unique_ptr<TConnection>> connections_;
  std::thread acceptor_;
};

}  // namespace qelvu
