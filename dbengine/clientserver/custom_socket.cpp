// Client and server sockets over their wrappers. The active flag follows the wrapper's events:
// set at connect or listen, cleared just before the socket closes.
#include "dbengine/clientserver/custom_socket.h"

#include <utility>

#include "platform/core/ansi_text.h"
#include "platform/core/exception.h"

namespace kvn {
namespace {

[[noreturn]] void RaiseSocketOpen() {
  throw pw::Exception("Cannot perform this operation when the socket is open");
}

}  // namespace

// The address, host and service setters share this. The equality test comes before the active
// test, so assigning the present text again, in whatever letter case, passes even on an active
// socket and leaves the stored spelling as it was.
void TKVNCustomSocket::SetText(std::string& field, const std::string& value) {
  if (pw::AnsiSameText(field, value))
    return;
  if (Active())
    RaiseSocketOpen();
  field = value;
}

void TKVNCustomSocket::SetAddress(const std::string& value) { SetText(address_, value); }

void TKVNCustomSocket::SetHost(const std::string& value) { SetText(host_, value); }

void TKVNCustomSocket::SetService(const std::string& value) { SetText(service_, value); }

void TKVNCustomSocket::SetPort(std::int32_t value) {
  // While active on port 12010, setting 12010 returns quietly and setting 12011 raises.
  if (value == port_)
    return;
  if (Active())
    RaiseSocketOpen();
  port_ = value;
}

// Only asks for the change. The flag itself moves when the wrapper's event reaches DoEvent, so an
// attempt that brings no such event leaves Active() as it was.
void TKVNCustomSocket::SetActive(bool value) {
  if (value != Active())
    SetActiveState(value);
}

// The flag is stored before the handler runs, so a handler that reads Active() sees the new state.
// Connecting and accepted leave the flag alone, and an unknown kind returns early, which keeps
// event non-null at the call below.
void TKVNCustomSocket::DoEvent(std::int32_t kind, TKVNSocketWrapper* argument) {
  TSocketNotifyEvent* event = nullptr;
  switch (kind) {
    case kSocketConnecting:
      event = &OnConnecting;
      break;
    case kSocketConnected:
      active_.store(true);
      event = &OnConnect;
      break;
    case kSocketDisconnected:
      active_.store(false);
      event = &OnDisconnect;
      break;
    case kSocketListening:
      active_.store(true);
      event = &OnListen;
      break;
    case kSocketAccepted:
      event = &OnAccept;
      break;
    default:
      return;
  }
  if (*event)
    (*event)(this, argument);
}

void TKVNCustomSocket::DoError(std::int32_t kind, TKVNSocketErrorRecord& error) {
  if (OnError)
    OnError(this, kind, error);
}

void TKVNCustomSocket::HookWrapper(TKVNSocketWrapper& wrapper) {
  // Both lambdas hold a bare pointer to this object, which is why the derived destructors clear
  // them.
  wrapper.SetOnEvent([this](std::int32_t kind, TKVNSocketWrapper* object) { DoEvent(kind, object); });
  wrapper.SetOnError([this](std::int32_t kind, TKVNSocketErrorRecord& error) { DoError(kind, error); });
}

TKVNClientSocket::TKVNClientSocket()
    : wrapper_(std::make_unique<TKVNClientSocketWrapper>(pw::INVALID_SOCKET)) {
  HookWrapper(*wrapper_);
}

TKVNClientSocket::~TKVNClientSocket() {
  // The wrapper's last event must not reach this half-destroyed object.
  wrapper_->SetOnEvent(nullptr);
  wrapper_->SetOnError(nullptr);
}

void TKVNClientSocket::SetActiveState(bool active) {
  if (active)
    wrapper_->Connect(Host(), Address(), Port(), Service());
  else
    wrapper_->Close(wrapper_->Handle());
}

TKVNServerSocket::TKVNServerSocket()
    : wrapper_(std::make_unique<TKVNServerSocketWrapper>(pw::INVALID_SOCKET)) {
  wrapper_->SetThreadCacheSize(10);
  HookWrapper(*wrapper_);
}

TKVNServerSocket::~TKVNServerSocket() {
  // Close reaches the virtual SetActiveState, which inside this destructor resolves to this
  // class's version. The hooks are cleared only afterwards, so a disconnect event raised by this
  // close still resets the flag and reaches OnDisconnect.
  try {
    Close();
  } catch (const pw::Exception&) {
    // The wrapper's destructor finishes the shutdown.
  }
  wrapper_->SetOnEvent(nullptr);
  wrapper_->SetOnError(nullptr);
}

void TKVNServerSocket::SetOnGetThread(TKVNServerSocketWrapper::TGetThreadEvent value) {
  wrapper_->OnGetThread = std::move(value);
}

void TKVNServerSocket::SetThreadCacheSize(std::int32_t n) { wrapper_->SetThreadCacheSize(n); }

void TKVNServerSocket::SetActiveState(bool active) {
  if (active)
    wrapper_->Open(Host(), Address(), Port(), Service());
  else
    wrapper_->Close(wrapper_->Handle());
}

}  // namespace kvn
