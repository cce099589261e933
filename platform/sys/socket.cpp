// POSIX sockets behind the small interface of socket.h. Interrupted calls are retried, since
// a signal taken by another part of the process is no failure of the transfer.
#include "platform/sys/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pw {
namespace {

// The system's form of an address; length 0 for a family it does not know.
struct NativeAddress {
  // Large enough and aligned for either family; zeroed, so fields that ToNative leaves alone, such
  // as the IPv6 scope, are 0.
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// Any family but IPv4 is taken as IPv6. The address bytes are copied as they stand, already in
// network order; only the port is converted, so port 80 goes out as the bytes 0 and 80.
NativeAddress ToNative(const SocketAddress& address) {
  NativeAddress native;
  if (address.Family == SocketFamily::IPv4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&native.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(address.Port);
    std::memcpy(&in->sin_addr, address.Address.data(), 4);
    native.length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&native.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(address.Port);
    std::memcpy(&in6->sin6_addr, address.Address.data(), 16);
    native.length = sizeof(sockaddr_in6);
  }
  return native;
}

// Resets address first, so an unsupported family leaves a default value behind rather than an old
// one.
bool FromNative(const sockaddr* native, SocketAddress& address) {
  address = SocketAddress{};
  if (native->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(native);
    address.Family = SocketFamily::IPv4;
    address.Port = ntohs(in->sin_port);
    std::memcpy(address.Address.data(), &in->sin_addr, 4);
    return true;
  }
  if (native->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(native);
    address.Family = SocketFamily::IPv6;
    address.Port = ntohs(in6->sin6_port);
    std::memcpy(address.Address.data(), &in6->sin6_addr, 16);
    return true;
  }
  return false;
}

// Reads errno, so it must run straight after the call whose result it is given.
std::int32_t Result(int result) { return result == 0 ? 0 : errno; }

using NameQuery = int (*)(int, sockaddr*, socklen_t*);

std::int32_t QueryName(NameQuery query, SocketHandle handle, SocketAddress& address) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (query(handle, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return errno;
  // The query itself can succeed on a socket of another family, such as a Unix-domain one; that is
  // reported as an error too.
  return FromNative(reinterpret_cast<sockaddr*>(&storage), address) ? 0 : EAFNOSUPPORT;
}

}  // namespace

SocketAddress LoopbackAddress() {
  SocketAddress address;
  address.Address[0] = 127;
  address.Address[3] = 1;
  return address;
}

bool ParseSocketAddress(const std::string& text, SocketAddress& address) {
  address = SocketAddress{};
  if (inet_pton(AF_INET, text.c_str(), address.Address.data()) == 1) {
    address.Family = SocketFamily::IPv4;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), address.Address.data()) == 1) {
    address.Family = SocketFamily::IPv6;
    return true;
  }
  address = SocketAddress{};
  return false;
}

std::string SocketAddressText(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const int family = address.Family == SocketFamily::IPv4 ? AF_INET : AF_INET6;
  if (inet_ntop(family, address.Address.data(), text, sizeof text) == nullptr)
    return {};
  return text;
}

// May block while the resolver works. Takes the first IPv4 or IPv6 entry in the resolver's order;
// the stream hint keeps it from listing an address once per socket type.
bool LookupHostAddress(const std::string& name, SocketAddress& address) {
  address = SocketAddress{};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    return false;
  bool ok = false;
  for (const addrinfo* entry = found; entry != nullptr && !ok; entry = entry->ai_next)
    ok = FromNative(entry->ai_addr, address);
  freeaddrinfo(found);
  if (!ok)
    address = SocketAddress{};
  address.Port = 0;
  return ok;
}

std::uint16_t LookupServicePort(const std::string& name) {
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  if (getservbyname_r(name.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr)
    return 0;
  // s_port is an int holding a 16-bit value in network order, so it is narrowed before the swap;
  // "http" normally gives 80.
  return ntohs(static_cast<std::uint16_t>(found->s_port));
}

SocketHandle CreateStreamSocket(SocketFamily family) {
  const int handle =
      socket(family == SocketFamily::IPv4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return handle < 0 ? INVALID_SOCKET : handle;
}

std::int32_t ConnectSocket(SocketHandle handle, const SocketAddress& address) {
  const NativeAddress native = ToNative(address);
  int result;
  do {
    result = connect(handle, reinterpret_cast<const sockaddr*>(&native.storage), native.length);
  } while (result != 0 && errno == EINTR);
  // The option is set only after success; on failure errno must still hold connect's error for
  // Result.
  if (result == 0) {
    // Messages are written whole; waiting to fill a segment only delays the reply.
    const int on = 1;
    setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return Result(result);
}

std::int32_t BindSocket(SocketHandle handle, const SocketAddress& address) {
  const int on = 1;
  // Has to come before bind: it lets a restarted server take its port again while old connections
  // linger in TIME_WAIT.
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const NativeAddress native = ToNative(address);
  return Result(bind(handle, reinterpret_cast<const sockaddr*>(&native.storage), native.length));
}

std::int32_t ListenSocket(SocketHandle handle, std::int32_t backlog) {
  return Result(listen(handle, backlog));
}

SocketHandle AcceptSocket(SocketHandle handle) {
  int accepted;
  do {
    accepted = accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
  } while (accepted < 0 && (errno == EINTR || errno == ECONNABORTED));
  if (accepted < 0)
    return INVALID_SOCKET;
  const int on = 1;
  setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return accepted;
}

std::int32_t SetSocketBlocking(SocketHandle handle) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0)
    return errno;
  // Clears the one flag and writes the others back unchanged.
  return Result(fcntl(handle, F_SETFL, flags & ~O_NONBLOCK));
}

// Ends both directions but keeps the descriptor, which still needs CloseSocket.
std::int32_t ShutdownSocket(SocketHandle handle) { return Result(shutdown(handle, SHUT_RDWR)); }

std::int32_t CloseSocket(SocketHandle handle) {
  // Ends the connection even if another descriptor still refers to it. The result is ignored, as a
  // socket that was never connected fails here with ENOTCONN.
  shutdown(handle, SHUT_RDWR);
  // Not retried when interrupted: Linux has released the descriptor by then, and its number may
  // already belong to another file.
  return Result(close(handle));
}

// May send fewer than count bytes, so the caller has to go on with the rest; -1 leaves the reason
// in errno.
std::int64_t SendSocket(SocketHandle handle, const void* bytes, std::size_t count) {
  ssize_t sent;
  do {
    // With MSG_NOSIGNAL a connection closed by the peer gives EPIPE instead of a SIGPIPE that
    // would end the process.
    sent = send(handle, bytes, count, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

// For a count above 0, a result of 0 means the peer has finished sending. Without wait, -1 with
// EAGAIN means only that nothing has arrived yet.
std::int64_t ReceiveSocket(SocketHandle handle, void* bytes, std::size_t count, bool wait) {
  ssize_t received;
  do {
    received = recv(handle, bytes, count, wait ? 0 : MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  return received;
}

std::int32_t WaitSocketReadable(SocketHandle handle, std::int32_t ms) {
  pollfd entry{};
  entry.fd = handle;
  entry.events = POLLIN;
  int result;
  do {
    // poll takes a negative time as no limit; here it becomes 0, a check that returns at once.
    result = poll(&entry, 1, ms < 0 ? 0 : ms);
  } while (result < 0 && errno == EINTR);
  if (result < 0)
    return -1;
  // 1 also stands for a hang-up or a socket error, which poll reports unasked; the next receive
  // then tells which it is.
  return result > 0 ? 1 : 0;
}

std::int32_t GetPeerName(SocketHandle handle, SocketAddress& address) {
  return QueryName(&getpeername, handle, address);
}

std::int32_t GetSocketName(SocketHandle handle, SocketAddress& address) {
  return QueryName(&getsockname, handle, address);
}

}  // namespace pw
