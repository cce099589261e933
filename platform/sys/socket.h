// TCP stream sockets of either family (IPv4, IPv6) as the engine's transport uses them:
// blocking calls, a readiness wait with a time limit, and address texts. Every call that can
// fail returns 0 or the system's error code (or -1 with the code in GetLastError), so that the
// caller raises its own errors with its own texts. Sends never raise SIGPIPE.
#ifndef PLATFORM_SYS_SOCKET_H
#define PLATFORM_SYS_SOCKET_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pw {

using SocketHandle = int;
inline constexpr SocketHandle INVALID_SOCKET = -1;

enum class SocketFamily : std::uint8_t { IPv4, IPv6 };

// An address and port of either family; an IPv4 address takes the first 4 bytes.
struct SocketAddress {
  SocketFamily Family = SocketFamily::IPv4;
  std::uint16_t Port = 0;  // host byte order
  std::array<std::uint8_t, 16> Address{};
};

// The IPv4 loopback address 127.0.0.1.
SocketAddress LoopbackAddress();
// A numeric IPv4 (dotted) or IPv6 text; false when the text is neither.
bool ParseSocketAddress(const std::string& text, SocketAddress& address);
// Dotted IPv4 or the IPv6 text form.
std::string SocketAddressText(const SocketAddress& address);
// The first address the name resolves to; false when it does not resolve.
bool LookupHostAddress(const std::string& name, SocketAddress& address);
// The port (host order) of a "tcp" service of the system's services list; 0 when none.
std::uint16_t LookupServicePort(const std::string& name);

SocketHandle CreateStreamSocket(SocketFamily family);
std::int32_t ConnectSocket(SocketHandle handle, const SocketAddress& address);
// Binds (with SO_REUSEADDR, so that a server can listen again at once after a restart).
std::int32_t BindSocket(SocketHandle handle, const SocketAddress& address);
std::int32_t ListenSocket(SocketHandle handle, std::int32_t backlog);
// INVALID_SOCKET when the call failed, also when the listening socket was shut down.
SocketHandle AcceptSocket(SocketHandle handle);
// Clears O_NONBLOCK.
std::int32_t SetSocketBlocking(SocketHandle handle);
// Ends both directions; a thread blocked on the socket in poll, recv or accept wakes.
std::int32_t ShutdownSocket(SocketHandle handle);
// Shuts both directions down first, which wakes a thread blocked on the socket in poll,
// recv or accept (closing alone does not), then closes the handle.
std::int32_t CloseSocket(SocketHandle handle);
// Bytes moved, 0 at the peer's orderly close, -1 on failure (the code in GetLastError). A
// receive that must not wait fails with EAGAIN when nothing has arrived.
std::int64_t SendSocket(SocketHandle handle, const void* bytes, std::size_t count);
std::int64_t ReceiveSocket(SocketHandle handle, void* bytes, std::size_t count, bool wait = true);
// 1 when the socket is readable (data, the peer's close or an error waits) within ms
// milliseconds, 0 when the time ran out, -1 on failure.
std::int32_t WaitSocketReadable(SocketHandle handle, std::int32_t ms);
// The address and port (the local one with GetSocketName) of a connected or bound socket.
std::int32_t GetPeerName(SocketHandle handle, SocketAddress& address);
std::int32_t GetSocketName(SocketHandle handle, SocketAddress& address);

}  // namespace pw

#endif  // PLATFORM_SYS_SOCKET_H
