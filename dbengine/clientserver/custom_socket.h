// The socket objects that sessions and servers hold: a client socket that connects, a server
// socket that listens with a cache of ten connection threads. Each owns its wrapper and
// follows the wrapper's events, which keep its active flag; its address, host, port and
// service can change only while it is not active.
#ifndef DBENGINE_CLIENTSERVER_CUSTOM_SOCKET_H
#define DBENGINE_CLIENTSERVER_CUSTOM_SOCKET_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/clientserver/socket_wrapper.h"

namespace kvn {

class TKVNCustomSocket {
 public:
  using TSocketNotifyEvent = std::function<void(TKVNCustomSocket* sender, TKVNSocketWrapper* socket)>;
  using TSocketErrorEvent =
      std::function<void(TKVNCustomSocket* sender, std::int32_t kind, TKVNSocketErrorRecord& error)>;

  TKVNCustomSocket() = default;
  virtual ~TKVNCustomSocket() = default;
  TKVNCustomSocket(const TKVNCustomSocket&) = delete;
  TKVNCustomSocket& operator=(const TKVNCustomSocket&) = delete;

  bool Active() const { return active_.load(); }
  std::int32_t Port() const { return port_; }
  const std::string& Address() const { return address_; }
  const std::string& Host() const { return host_; }
  const std::string& Service() const { return service_; }

  // Texts compare ignoring case, the port by value; a change while active raises.
  void SetAddress(const std::string& value);
  void SetHost(const std::string& value);
  void SetPort(std::int32_t value);
  void SetService(const std::string& value);

  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void SetActive(bool value);

  TSocketNotifyEvent OnConnecting;
  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnDisconnect;
  TSocketNotifyEvent OnListen;
  TSocketNotifyEvent OnAccept;
  TSocketErrorEvent OnError;

 protected:
  virtual void SetActiveState(bool active) = 0;
  virtual void DoEvent(std::int32_t kind, TKVNSocketWrapper* argument);
  virtual void DoError(std::int32_t kind, TKVNSocketErrorRecord& error);
  // Routes the wrapper's events and errors here.
  void HookWrapper(TKVNSocketWrapper& wrapper);

 private:
  void SetText(std::string& field, const std::string& value);

  std::atomic<bool> active_{false};
  std::int32_t port_ = 0;
  std::string address_;
  std::string host_;
  std::string service_;
};

class TKVNClientSocket : public TKVNCustomSocket {
 public:
  TKVNClientSocket();
  ~TKVNClientSocket() override;

  TKVNClientSocketWrapper& Wrapper() { return *wrapper_; }

 protected:
  void SetActiveState(bool active) override;

 private:
  std::unique_ptr<TKVNClientSocketWrapper> wrapper_;
};

class TKVNServerSocket : public TKVNCustomSocket {
 public:
  TKVNServerSocket();
  ~TKVNServerSocket() override;

  TKVNServerSocketWrapper& Wrapper() { return *wrapper_; }
  void SetOnGetThread(TKVNServerSocketWrapper::TGetThreadEvent value);
  void SetThreadCacheSize(std::int32_t n);

 protected:
  void SetActiveState(bool active) override;

 private:
  std::unique_ptr<TKVNServerSocketWrapper> wrapper_;
};

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_CUSTOM_SOCKET_H
