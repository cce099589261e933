// The socket wrapper and the client wrapper: address set-up, connect, listen, close, and the
// transfers between a memory stream and the socket. A failed send or receive closes the
// socket before anything is raised, so a wrapper is closed after any transfer failure.
#include "dbengine/clientserver/socket_wrapper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "platform/core/exception.h"
#include "platform/sys/system_info.h"

namespace kvn {

void RaiseSocketError(std::int32_t code, const std::string& call) {
  throw pw::Exception(FormatText("Socket error: %s (%s), on API '%s'",
                                 {pw::SystemErrorMessage(code), std::to_string(code), call}));
}

TKVNSocketWrapper::TKVNSocketWrapper(pw::SocketHandle handle)
    : handle_(handle), open_(handle != pw::INVALID_SOCKET) {}

TKVNSocketWrapper::~TKVNSocketWrapper() {
  on_event_ = nullptr;
  try {
    if (IsOpen())
      TKVNSocketWrapper::Close(Handle());
  } catch (const pw::Exception&) {
    // A destructor has no one to report to; the handle is released either way.
  }
}

void TKVNSocketWrapper::SetOnEvent(TEventCallback callback) { on_event_ = std::move(callback); }

void TKVNSocketWrapper::SetOnError(TErrorCallback callback) { on_error_ = std::move(callback); }

void TKVNSocketWrapper::DoEvent(std::int32_t kind, TKVNSocketWrapper* object) {
  if (on_event_)
    on_event_(kind, object);
}

void TKVNSocketWrapper::DoError(std::int32_t kind, TKVNSocketErrorRecord& error) {
  if (on_error_)
    on_error_(kind, error);
}

std::int32_t TKVNSocketWrapper::GetSocketError() {
  const std::int32_t code = pw::GetLastError();
  last_error_.store(code);
  return code;
}

void TKVNSocketWrapper::CheckSocketResult(std::int32_t result, const std::string& call) {
  if (result == 0)
    return;
  // The platform calls hand back the error code itself; keep it as the last error.
  last_error_.store(result);
  RaiseSocketError(result, call);
}

void TKVNSocketWrapper::SetAddress(const std::string& host, const std::string& address,
                                   bool required, std::int32_t port, const std::string& service) {
  pw::SocketAddress target;
  if (!host.empty()) {
    target = LookupHost(host);
  } else if (!address.empty()) {
    // A text that is no address stays 0.0.0.0, and the connect that follows fails.
    pw::ParseSocketAddress(address, target);
  } else if (required) {
    throw pw::Exception("No socket address specified");
  } else {
    // A listener given no address serves this machine only; a wider one is asked for by
    // giving its address ("0.0.0.0" or "::" for every interface).
    target = pw::LoopbackAddress();
  }
  target.Port = static_cast<std::uint16_t>(port);
  if (!service.empty())
    target.Port = LookupService(service);
  address_ = target;
}

void TKVNSocketWrapper::CreateSocket() {
  const pw::SocketHandle handle = pw::CreateStreamSocket(address_.Family);
  if (handle == pw::INVALID_SOCKET)
    throw pw::Exception("Cannot create new socket");
  handle_.store(handle);
}

void TKVNSocketWrapper::Connect(const std::string& host, const std::string& address,
                                std::int32_t port, const std::string& service) {
  if (IsOpen())
    throw pw::Exception("Socket already open");
  // The family of the socket follows the address, so the address comes first.
  SetAddress(host, address, true, port, service);
  CreateSocket();
  try {
    SetBlocking();
    DoEvent(kSocketConnecting, this);
    CheckSocketResult(pw::ConnectSocket(Handle(), address_), "connect");
    open_.store(Handle() != pw::INVALID_SOCKET);
    DoEvent(kSocketConnected, this);
  } catch (...) {
    Close(Handle());
    throw;
  }
}

void TKVNSocketWrapper::Listen(const std::string& host, const std::string& address,
                               std::int32_t port, const std::string& service) {
  if (IsOpen())
    throw pw::Exception("Cannot listen on an open socket");
  SetAddress(host, address, false, port, service);
  CreateSocket();
  try {
    CheckSocketResult(pw::BindSocket(Handle(), address_), "bind");
    SetBlocking();
    DoEvent(kSocketListening, this);
    CheckSocketResult(pw::ListenSocket(Handle(), 5), "listen");
    open_.store(true);
  } catch (...) {
    Close(Handle());
    throw;
  }
}

void TKVNSocketWrapper::Close(pw::SocketHandle handle) {
  SectionGuard guard(lock_);
  if (handle == pw::INVALID_SOCKET || handle != Handle())
    return;
  DoEvent(kSocketDisconnected, this);
  const std::int32_t result = pw::CloseSocket(handle);
  handle_.store(pw::INVALID_SOCKET);
  address_.Port = 0;
  address_.Address = {};
  open_.store(false);
  CheckSocketResult(result, "closesocket");
}

void TKVNSocketWrapper::Accept(pw::SocketHandle) {}

std::int32_t TKVNSocketWrapper::Send(TKVNMemoryStream& stream, std::int32_t count) {
  return Transfer(true, stream, count, nullptr);
}

std::int32_t TKVNSocketWrapper::Receive(TKVNMemoryStream& stream, std::int32_t count) {
  return Transfer(false, stream, count, nullptr);
}

std::int32_t TKVNSocketWrapper::ReceiveArrived(TKVNMemoryStream& stream, std::int32_t count,
                                               bool& nothing_yet) {
  nothing_yet = false;
  return Transfer(false, stream, count, &nothing_yet);
}

std::int32_t TKVNSocketWrapper::Transfer(bool sending, TKVNMemoryStream& stream,
                                         std::int32_t count, bool* nothing_yet) {
  SectionGuard guard(lock_);
  if (!IsOpen())
    return 0;
  const auto position = static_cast<std::int32_t>(stream.GetPosition());
  const auto size = static_cast<std::int32_t>(stream.GetSize());
  count = std::max(count, 0);
  if (sending)
    count = std::min(count, size - position);
  else if (count > size - position)
    stream.SetSizeForOverwrite(static_cast<std::int64_t>(position) + count);

  const std::int64_t moved =
      sending ? pw::SendSocket(Handle(), stream.GetMemory() + position, count)
              : pw::ReceiveSocket(Handle(), stream.GetMemory() + position, count,
                                  nothing_yet == nullptr);
  const std::int32_t code = moved < 0 ? GetSocketError() : 0;
  if (!sending && stream.GetSize() > size)
    stream.SetSize(std::max<std::int64_t>(size, position + std::max<std::int64_t>(moved, 0)));
  if (moved < 0) {
    TKVNSocketErrorRecord error;
    error.ErrorCode = code;
    if (nothing_yet != nullptr && (error.ErrorCode == EAGAIN || error.ErrorCode == EWOULDBLOCK)) {
      *nothing_yet = true;
      return 0;
    }
    const std::int32_t kind = sending ? kSocketSendError : kSocketReceiveError;
    DoError(kind, error);
    Close(Handle());
    if (error.ErrorCode != 0)
      RaiseSocketError(error.ErrorCode, sending ? "send" : "recv");
    return -1;
  }
  stream.SetPosition(position + moved);
  return static_cast<std::int32_t>(moved);
}

bool TKVNSocketWrapper::WaitForData(std::int32_t ms) {
  // The wait holds no lock: a close from another thread must not wait for it to end, and
  // wakes it instead. A close that comes between reading the handle and the start of the wait
  // wakes nothing, and the number may by then name another connection's new socket; so the
  // wait goes in short slices, each for the handle the wrapper still holds.
  constexpr std::int32_t kSliceMs = 200;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    pw::SocketHandle handle;
    {
      SectionGuard guard(lock_);
      handle = Handle();
    }
    if (handle == pw::INVALID_SOCKET)
      return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    const auto slice = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, 0, kSliceMs));
    const std::int32_t result = pw::WaitSocketReadable(handle, slice);
    if (result != 0)
      return result > 0;
    if (left <= kSliceMs)
      return false;
  }
}

std::string TKVNSocketWrapper::GetPeerAddress() {
  SectionGuard guard(lock_);
  if (!IsOpen())
    return {};
  pw::SocketAddress peer;
  CheckSocketResult(pw::GetPeerName(Handle(), peer), "getpeername");
  return pw::SocketAddressText(peer);
}

std::uint16_t TKVNSocketWrapper::GetLocalPort() {
  SectionGuard guard(lock_);
  pw::SocketAddress local;
  if (!IsOpen() || pw::GetSocketName(Handle(), local) != 0)
    return 0;
  return local.Port;
}

void TKVNSocketWrapper::SetBlocking() { pw::SetSocketBlocking(Handle()); }

pw::SocketAddress TKVNSocketWrapper::LookupHost(const std::string& name) {
  pw::SocketAddress address;
  pw::LookupHostAddress(name, address);
  return address;
}

std::uint16_t TKVNSocketWrapper::LookupService(const std::string& name) {
  return pw::LookupServicePort(name);
}

}  // namespace kvn
