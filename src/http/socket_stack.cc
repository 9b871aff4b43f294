/*
 * Wraps POSIX socket calls behind one process-wide TSocketStack that reports each failure as the
 * Windows code MapErrno picks. It also provides address parsing, host resolution, an idle hook
 * registry and an owner for a single socket. The wrapper lives in g_stack: TStackReference creates
 * it on the first reference and destroys it on the last, under g_stack_mutex, and Instance just
 * dereferences it. TSocketHandle and ResolveHost reach every socket call through Instance.
 * Blocking calls are retried after EINTR, and the idle hook sits in a second global with its own
 * mutex.
 */
#include "http/socket_stack.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "http/net_exceptions.h"
#include "http/socket_errors.h"
#include "http/text_util.h"

namespace qelvu {
namespace {

// Guards g_component_count and g_stack together, so creation and destruction follow the count
// exactly.
std::mutex g_stack_mutex;
int g_component_count = 0;
std::optional<TSocketStack> g_stack;

std::mutex g_hook_mutex;
// The newest TIdleHook; null when none is registered or the registered one has been destroyed.
TIdleHook* g_idle_hook = nullptr;

// A socket address of either family and its length.
struct TSocketAddress {
  // Large enough for either family; length tells the calls how much of it is used.
  sockaddr_storage storage{};
  socklen_t length = 0;

  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

// `address` as a socket address of `family`: IPv4 in one of the dotted forms, IPv6 with an
// optional zone after "%" (an interface name or number); empty is the family's any-address.
TSocketAddress MakeAddress(const std::string& address, uint16_t port, int family) {
  TSocketAddress result;
  if (family == AF_INET6) {
    auto& sa = reinterpret_cast<sockaddr_in6&>(result.storage);
    result.length = sizeof sa;
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(port);
    sa.sin6_addr = in6addr_any;
    // An empty address keeps in6addr_any, the IPv6 any-address.
    if (address.empty()) return result;
    const size_t percent = address.find('%');
    const std::string bare = address.substr(0, percent);
    bool valid = inet_pton(AF_INET6, bare.c_str(), &sa.sin6_addr) == 1;
    if (valid && percent != std::string::npos) {
      const std::string zone = address.substr(percent + 1);
      std::optional<int64_t> number = ParseDecimal(zone, 1, UINT32_MAX);
      // A zone that ParseDecimal accepts as a number from 1 up is the scope id itself, e.g.
      // "fe80::1%2" gives 2. Any other zone is looked up as an interface name; if_nametoindex
      // gives 0 for an unknown name, which the next line turns into a failure.
      sa.sin6_scope_id = number ? static_cast<uint32_t>(*number) : if_nametoindex(zone.c_str());
      valid = sa.sin6_scope_id != 0;
    }
    if (!valid) throw EInvalidIPAddress(address + " is not a valid IP address.");
    return result;
  }
  auto& sa = reinterpret_cast<sockaddr_in&>(result.storage);
  result.length = sizeof sa;
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // INADDR_ANY stays when the text is empty; a parsed address is in host order and is converted by
  // htonl below.
  uint32_t host_order = INADDR_ANY;
  if (!address.empty() && !ParseDottedAddress(address, host_order)) {
    throw EInvalidIPAddress(address + " is not a valid IP address.");
  }
  sa.sin_addr.s_addr = htonl(host_order);
  return result;
}

// Text that is not IPv6 is treated as IPv4 here, and MakeAddress rejects it if it is not dotted
// either.
int FamilyOf(const std::string& address) { return IsIPv6Address(address) ? AF_INET6 : AF_INET; }

// Any family other than AF_INET6 is read as IPv4; the buffer fits the longest IPv6 text.
std::string FormatAddress(const sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  } else {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  }
  return text;
}

uint16_t PortOf(const sockaddr* sa) {
  return ntohs(sa->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port
                                         : reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
}

}  // namespace

TStackReference::TStackReference() {
  std::lock_guard<std::mutex> lock(g_stack_mutex);
  // Post-increment: only the reference that moves the count from 0 to 1 creates the wrapper.
  if (g_component_count++ == 0) g_stack.emplace();
}

// A copy counts as a reference of its own, so a copied holder, such as a lambda capture, keeps the
// wrapper alive independently.
TStackReference::TStackReference(const TStackReference&) : TStackReference() {}

TStackReference::~TStackReference() {
  std::lock_guard<std::mutex> lock(g_stack_mutex);
  // Only the reference that brings the count back to 0 destroys the wrapper.
  if (--g_component_count == 0) g_stack.reset();
}

int TStackReference::Count() {
  std::lock_guard<std::mutex> lock(g_stack_mutex);
  return g_component_count;
}

TSocketStack& TSocketStack::Instance() { return *g_stack; }

// Several errno values share one code: EACCES and EPERM, EMFILE and ENFILE, ENOBUFS and ENOMEM,
// ESHUTDOWN and EPIPE. An errno with no case comes back unchanged.
int TSocketStack::MapErrno(int error) {
  switch (error) {
    case EINTR:
      return kWsaIntr;
    case EBADF:
      return kWsaBadF;
    case EACCES:
    case EPERM:
      return kWsaAccess;
    case EFAULT:
      return kWsaFault;
    case EINVAL:
      return kWsaInval;
    case EMFILE:
    case ENFILE:
      return kWsaMFile;
    case EWOULDBLOCK:
      return kWsaWouldBlock;
    case EINPROGRESS:
      return kWsaInProgress;
    case EALREADY:
      return kWsaAlready;
    case ENOTSOCK:
      return kWsaNotSock;
    case EDESTADDRREQ:
      return kWsaDestAddrReq;
    case EMSGSIZE:
      return kWsaMsgSize;
    case EPROTOTYPE:
      return kWsaPrototype;
    case ENOPROTOOPT:
      return kWsaNoProtoOpt;
    case EPROTONOSUPPORT:
      return kWsaProtoNoSupport;
    case ESOCKTNOSUPPORT:
      return kWsaSocktNoSupport;
    case EOPNOTSUPP:
      return kWsaOpNotSupp;
    case EPFNOSUPPORT:
      return kWsaPfNoSupport;
    case EAFNOSUPPORT:
      return kWsaAfNoSupport;
    case EADDRINUSE:
      return kWsaAddrInUse;
    case EADDRNOTAVAIL:
      return kWsaAddrNotAvail;
    case ENETDOWN:
      return kWsaNetDown;
    case ENETUNREACH:
      return kWsaNetUnreach;
    case ENETRESET:
      return kWsaNetReset;
    case ECONNABORTED:
      return kWsaConnAborted;
    case ECONNRESET:
      return kWsaConnReset;
    case ENOBUFS:
    case ENOMEM:
      return kWsaNoBufs;
    case EISCONN:
      return kWsaIsConn;
    case ENOTCONN:
      return kWsaNotConn;
    case ESHUTDOWN:
    case EPIPE:
      return kWsaShutdown;
    case ETOOMANYREFS:
      return kWsaTooManyRefs;
    case ETIMEDOUT:
      return kWsaTimedOut;
    case ECONNREFUSED:
      return kWsaConnRefused;
    case ELOOP:
      return kWsaLoop;
    case ENAMETOOLONG:
      return kWsaNameTooLong;
    case EHOSTDOWN:
      return kWsaHostDown;
    case EHOSTUNREACH:
      return kWsaHostUnreach;
    case ENOTEMPTY:
      return kWsaNotEmpty;
    default:
      return error;
  }
}

// Must be called right after the failing call, before anything else can change errno.
int TSocketStack::LastError() { return MapErrno(errno); }

int TSocketStack::CreateSocket(bool ipv6) {
  // SOCK_CLOEXEC keeps the socket from passing into programs started with exec.
  int handle = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) throw EInvalidSocket("Cannot allocate socket.");
  return handle;
}

int TSocketStack::Bind(int handle, const std::string& address, uint16_t port) {
  // The local address is of the socket's own family, whatever the caller named.
  int family = AF_INET;
  socklen_t size = sizeof family;
  // SO_DOMAIN reads the socket's own family, so an IPv6 socket parses the address as IPv6 and an
  // empty address becomes that family's any-address.
  if (::getsockopt(handle, SOL_SOCKET, SO_DOMAIN, &family, &size) != 0) return LastError();
  TSocketAddress sa = MakeAddress(address, port, family);
  return ::bind(handle, sa.get(), sa.length) == 0 ? 0 : LastError();
}

int TSocketStack::Connect(int handle, const std::string& address, uint16_t port) {
  // The family comes from the address text, so an IPv6 address on an IPv4 socket fails inside
  // connect and comes back as a code rather than being raised.
  TSocketAddress sa = MakeAddress(address, port, FamilyOf(address));
  int result;
  do {
    result = ::connect(handle, sa.get(), sa.length);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : LastError();
}

int TSocketStack::Receive(int handle, void* buffer, int length, int& error) {
  ssize_t n;
  do {
    n = ::recv(handle, buffer, static_cast<size_t>(length), 0);
  } while (n < 0 && errno == EINTR);
  // A result of 0 with error 0 is the peer's orderly close, as recv reports it.
  error = n < 0 ? LastError() : 0;
  return static_cast<int>(n);
}

int TSocketStack::Send(int handle, const void* buffer, int length, int& error) {
  ssize_t n;
  do {
    // No SIGPIPE: a peer that went away is reported as an error code like any other.
    n = ::send(handle, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  error = n < 0 ? LastError() : 0;
  return static_cast<int>(n);
}

void TSocketStack::ShutdownSend(int handle) { ::shutdown(handle, SHUT_WR); }
void TSocketStack::ShutdownBoth(int handle) { ::shutdown(handle, SHUT_RDWR); }
void TSocketStack::Close(int handle) { ::close(handle); }

namespace {

bool WaitFor(int handle, short events, int timeout_ms) {
  pollfd pfd{handle, events, 0};
  int result;
  do {
    // -2 (no limit) becomes poll's -1, which waits forever; 0 checks once without waiting.
    result = ::poll(&pfd, 1, timeout_ms == -2 ? -1 : timeout_ms);
  } while (result < 0 && errno == EINTR);
  if (result < 0) throw ESocketError(TSocketStack::LastError());
  // Also true when poll reports an error or a hang-up on the socket, which leaves the following
  // receive or send to find the cause.
  return result > 0;
}

}  // namespace

bool TSocketStack::WaitReadable(int handle, int timeout_ms) {
  return WaitFor(handle, POLLIN, timeout_ms);
}

bool TSocketStack::WaitWritable(int handle, int timeout_ms) {
  return WaitFor(handle, POLLOUT, timeout_ms);
}

void TSocketStack::SetNonBlocking(int handle, bool non_blocking) {
  int flags = ::fcntl(handle, F_GETFL);
  // When the flags cannot be read, the socket is left as it is and no error is reported.
  if (flags < 0) return;
  ::fcntl(handle, F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

void TSocketStack::SetNoDelay(int handle, bool no_delay) {
  int value = no_delay ? 1 : 0;
  ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

namespace {

using NameCall = int (*)(int, sockaddr*, socklen_t*);

void ReadName(NameCall call, int handle, std::string& address, uint16_t& port) {
  TSocketAddress sa;
  // The call must be told how much room the storage has; it writes back the length it used.
  sa.length = sizeof sa.storage;
  // ReadName takes either getsockname or getpeername, which share one signature; on failure it
  // raises before touching address or port.
  if (call(handle, sa.get(), &sa.length) != 0) throw ESocketError(TSocketStack::LastError());
  address = FormatAddress(sa.get());
  port = PortOf(sa.get());
}

}  // namespace

void TSocketStack::LocalName(int handle, std::string& address, uint16_t& port) {
  ReadName(::getsockname, handle, address, port);
}

void TSocketStack::PeerName(int handle, std::string& address, uint16_t& port) {
  ReadName(::getpeername, handle, address, port);
}

std::string TSocketStack::LookupHost(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    // EAI_SYSTEM means errno holds the cause; every other resolver failure is reported as an
    // unknown host.
    int code = result == EAI_SYSTEM ? LastError() : kWsaHostNotFound;
    throw ESocketError(code);
  }
  // An IPv4 address where the name has one, as before IPv6 was spoken: a machine whose IPv6
  // has no route out would otherwise lose the names it always reached. A name with only IPv6
  // addresses is reached by its first.
  const addrinfo* chosen = nullptr;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) {
      chosen = entry;
      break;
    }
    if (entry->ai_family == AF_INET6 && chosen == nullptr) chosen = entry;
  }
  // An answer with neither IPv4 nor IPv6 entries leaves the text empty; it is raised as an unknown
  // host only after the list is freed.
  std::string address = chosen ? FormatAddress(chosen->ai_addr) : std::string();
  ::freeaddrinfo(found);
  if (address.empty()) throw ESocketError(kWsaHostNotFound);
  return address;
}

bool IsIPv6Address(const std::string& text) {
  const std::string bare = text.substr(0, text.find('%'));
  in6_addr unused;
  return inet_pton(AF_INET6, bare.c_str(), &unused) == 1;
}

bool IsAddressText(const std::string& text) {
  uint32_t unused;
  return ParseDottedAddress(text, unused) || IsIPv6Address(Unbracketed(text));
}

std::string Unbracketed(const std::string& host) {
  // Only a text that both starts with "[" and ends with "]" loses them; "[::1" stays as it is.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool ParseDottedAddress(const std::string& text, uint32_t& address) {
  std::vector<uint32_t> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string part =
        text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    std::optional<int64_t> value = ParseDecimal(part, 0, UINT32_MAX);
    // A fifth part fails here, before it is stored; signs are refused whether or not ParseDecimal
    // would accept them.
    if (!value || part[0] == '+' || part[0] == '-' || parts.size() == 4) return false;
    parts.push_back(static_cast<uint32_t>(*value));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // The last part fills the bytes the earlier ones leave.
  static constexpr uint64_t kLastLimit[] = {0, 0xFFFFFFFFull, 0xFFFFFFull, 0xFFFFull, 0xFFull};
  uint32_t result = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 255) return false;
    // Example: "10.1" gives parts 10 and 1. The 10 lands in the top byte, and 1 must be at most
    // 0xFFFFFF, giving 0x0A000001, the same address as 10.0.0.1.
    result |= parts[i] << (24 - 8 * i);
  }
  if (parts.back() > kLastLimit[parts.size()]) return false;
  address = result | parts.back();
  return true;
}

std::string ResolveHost(const std::string& host, int timeout_ms) {
  const std::string name = Unbracketed(host);
  // Answered without the resolver, whatever the case of the name.
  if (SameText(name, "LOCALHOST")) return "127.0.0.1";
  uint32_t address;
  // An address is already its own answer; an IPv6 one comes back without brackets.
  if (ParseDottedAddress(name, address) || IsIPv6Address(name)) return name;
  // A timeout of zero or below, including the default -2, waits on the resolver for as long as it
  // takes.
  if (timeout_ms <= 0) return TSocketStack::Instance().LookupHost(name);
  // The resolver cannot be interrupted, so the lookup runs on a thread that may outlive this
  // call: the task and the caller share its answer, and whichever lets go last frees it. The
  // task's own stack reference keeps the wrapper alive after every other user has gone.
  std::packaged_task<std::string()> lookup(
      [name, stack = TStackReference()] { return TSocketStack::Instance().LookupHost(name); });
  std::future<std::string> answer = lookup.get_future();
  // Detached, so the caller may give up and return while the lookup still runs; the shared state
  // keeps the result until both sides have let go.
  std::thread(std::move(lookup)).detach();
  if (answer.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) {
    throw EConnectTimeout("Connect timed out.");
  }
  // get rethrows an ESocketError raised on the lookup thread.
  return answer.get();
}

TIdleHook::TIdleHook() : owner_thread_(std::this_thread::get_id()) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  // The newest hook replaces any earlier one, which InUse then no longer returns.
  g_idle_hook = this;
}

TIdleHook::~TIdleHook() {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  // Clears the slot only when this hook is still the registered one, so destroying an older hook
  // leaves a newer one in place.
  if (g_idle_hook == this) g_idle_hook = nullptr;
}

TIdleHook* TIdleHook::InUse() {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  if (g_idle_hook && g_idle_hook->Active &&
      g_idle_hook->owner_thread_ == std::this_thread::get_id()) {
    return g_idle_hook;
  }
  return nullptr;
}

void TIdleHook::Step(bool idle, bool force) {
  // With OnlyWhenIdle set, a busy step (idle false) runs only when forced.
  if (idle || !OnlyWhenIdle || force) ProcessStep(idle);
}

void TSocketHandle::AllocateSocket(bool ipv6) {
  // Any earlier socket is closed before the new one is made.
  CloseSocket();
  handle_ = TSocketStack::Instance().CreateSocket(ipv6);
  // Set only after CreateSocket returns, so a failure there leaves the handle unallocated.
  allocated_ = true;
}

void TSocketHandle::CloseSocket() {
  if (!allocated_) return;
  // Cleared first, so a second call, including the destructor's, returns at once.
  allocated_ = false;
  TSocketStack& stack = TSocketStack::Instance();
  // Shutting the sending side first tells the peer that no more data follows, before the handle is
  // closed.
  stack.ShutdownSend(handle_);
  stack.Close(handle_);
  handle_ = -1;
}

void TSocketHandle::Reset(bool reset_local) {
  CloseSocket();
  // ClientPortMin and ClientPortMax are never touched here.
  PeerAddress.clear();
  PeerPort = 0;
  if (reset_local) {
    LocalAddress.clear();
    LocalPort = 0;
  }
}

// A failed getsockname raises ESocketError and leaves LocalAddress and LocalPort unchanged.
void TSocketHandle::ReadLocalName() {
  TSocketStack::Instance().LocalName(handle_, LocalAddress, LocalPort);
}

void TSocketHandle::ReadPeerName() {
  TSocketStack::Instance().PeerName(handle_, PeerAddress, PeerPort);
}

}  // namespace qelvu
