// The engine's TCP socket wrappers. A wrapper owns one socket handle and turns every failing
// call into a plain exception with a fixed text. The server wrapper listens, runs an accept
// thread and hands each accepted connection to a connection thread from its cache:
//
//   cached thread:  idle (no connection, asleep on its event) --AttachSocket--> serving
//                   --ServeClient returns, connection freed--> idle while KeepInCache,
//                   else it leaves the thread list and ends (freeing itself).
//
// Locks: a wrapper's own section serialises send, receive, close and peer queries on it; the
// server's list section guards the connection and thread lists, each thread's connection and
// KeepInCache. Taken in that order only: list section, then a connection's section.
#ifndef DBENGINE_CLIENTSERVER_SOCKET_WRAPPER_H
#define DBENGINE_CLIENTSERVER_SOCKET_WRAPPER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_threads.h"
#include "platform/sys/socket.h"

namespace kvn {

class TKVNMemoryStream;
class TKVNServerSocketWrapper;
class TKVNServerClientSocketWrapper;
class TKVNServerClientThread;

// Event kinds a wrapper fires.
inline constexpr std::int32_t kSocketConnecting = 0;
inline constexpr std::int32_t kSocketConnected = 1;
inline constexpr std::int32_t kSocketDisconnected = 2;
inline constexpr std::int32_t kSocketListening = 3;
inline constexpr std::int32_t kSocketAccepted = 4;

// Error kinds.
inline constexpr std::int32_t kSocketSendError = 1;
inline constexpr std::int32_t kSocketReceiveError = 2;

// What an error handler is given; setting ErrorCode to 0 suppresses the exception.
struct TKVNSocketErrorRecord {
  std::int32_t ErrorCode = 0;
};

// Raises "Socket error: <system text> (<code>), on API '<call>'".
[[noreturn]] void RaiseSocketError(std::int32_t code, const std::string& call);

class TKVNSocketWrapper {
 public:
  // The object is the firing wrapper for kinds 0 to 3 and the new connection for kind 4.
  using TEventCallback = std::function<void(std::int32_t kind, TKVNSocketWrapper* object)>;
  using TErrorCallback = std::function<void(std::int32_t kind, TKVNSocketErrorRecord& error)>;

  explicit TKVNSocketWrapper(pw::SocketHandle handle);
  // Clears the event callback, then closes an open socket.
  virtual ~TKVNSocketWrapper();
  TKVNSocketWrapper(const TKVNSocketWrapper&) = delete;
  TKVNSocketWrapper& operator=(const TKVNSocketWrapper&) = delete;

  pw::SocketHandle Handle() const { return handle_.load(); }
  bool IsOpen() const { return open_.load(); }
  std::int32_t GetLastSocketError() const { return last_error_.load(); }
  // The address and port (host byte order) set up for the last connect or listen.
  const pw::SocketAddress& Address() const { return address_; }
  // The local port a listening or connected socket is bound to; 0 when not open.
  std::uint16_t GetLocalPort();

  void SetOnEvent(TEventCallback callback);
  void SetOnError(TErrorCallback callback);

  // Nothing for a result of 0; otherwise reads the error code and raises naming the call.
  void CheckSocketResult(std::int32_t result, const std::string& call);
  // Host before address; neither: "No socket address specified" when required, else the
  // loopback address. A service name replaces the port.
  void SetAddress(const std::string& host, const std::string& address, bool required,
                  std::int32_t port, const std::string& service);
  void Listen(const std::string& host, const std::string& address, std::int32_t port,
              const std::string& service);
  void Connect(const std::string& host, const std::string& address, std::int32_t port,
               const std::string& service);
  // Only a valid handle that is the wrapper's own is closed.
  virtual void Close(pw::SocketHandle handle);
  // Base: nothing.
  virtual void Accept(pw::SocketHandle listening);

  // count bytes from or into the stream at its position, which advances by the count moved
  // (a receive grows the stream as needed). 0 when not open (no call made) or, receiving, when
  // the peer closed; -1 when the error handler suppressed a failure.
  std::int32_t Send(TKVNMemoryStream& stream, std::int32_t count);
  std::int32_t Receive(TKVNMemoryStream& stream, std::int32_t count);
  // Receive of what has arrived already: nothing_yet is set, and 0 returned, when a receive
  // would have to wait. Saves the readiness wait where data is likely to be there.
  std::int32_t ReceiveArrived(TKVNMemoryStream& stream, std::int32_t count, bool& nothing_yet);
  // True when the socket becomes readable within ms milliseconds.
  bool WaitForData(std::int32_t ms);
  // The peer's address text; empty when not open.
  std::string GetPeerAddress();
  void SetBlocking();

  // The first address the name resolves to; 0.0.0.0 when it does not resolve.
  static pw::SocketAddress LookupHost(const std::string& name);
  // The port of a "tcp" service, host byte order; 0 when there is none of that name.
  static std::uint16_t LookupService(const std::string& name);

  void Lock() { lock_.Enter(); }
  void Unlock() { lock_.Leave(); }

 protected:
  virtual void DoEvent(std::int32_t kind, TKVNSocketWrapper* object);
  virtual void DoError(std::int32_t kind, TKVNSocketErrorRecord& error);
  // Reads the system's error code and keeps it as the last error.
  std::int32_t GetSocketError();
  // A new socket for the address set up last; "Cannot create new socket" when none.
  void CreateSocket();

 private:
  // The common part of Send and Receive.
  std::int32_t Transfer(bool sending, TKVNMemoryStream& stream, std::int32_t count,
                        bool* nothing_yet);

  std::atomic<pw::SocketHandle> handle_;
  std::atomic<bool> open_;
  pw::SocketAddress address_;
  // Callbacks are read on the thread that fires them; set them before the socket is shared.
  TEventCallback on_event_;
  TErrorCallback on_error_;
  TKVNCriticalSection lock_;
  std::atomic<std::int32_t> last_error_{0};
};

class TKVNClientSocketWrapper : public TKVNSocketWrapper {
 public:
  using TKVNSocketWrapper::TKVNSocketWrapper;
};

// One accepted connection; listed in its server's connection list for its life.
class TKVNServerClientSocketWrapper : public TKVNSocketWrapper {
 public:
  // Fires kSocketConnected when the handle is valid.
  TKVNServerClientSocketWrapper(TKVNServerSocketWrapper* server, pw::SocketHandle handle);
  ~TKVNServerClientSocketWrapper() override;

  TKVNServerSocketWrapper* Server() const { return server_; }

 private:
  TKVNServerSocketWrapper* server_;
};

// The accept loop: blocks in Accept until a connection comes or the listening socket closes.
class TKVNServerAcceptThread : public TKVNThread {
 public:
  explicit TKVNServerAcceptThread(TKVNServerSocketWrapper* server);

 protected:
  void Execute() override;

 private:
  TKVNServerSocketWrapper* server_;
};

class TKVNServerSocketWrapper : public TKVNSocketWrapper {
 public:
  using TCreateClientSocketEvent = std::function<void(
      TKVNServerSocketWrapper* server, pw::SocketHandle handle,
      TKVNServerClientSocketWrapper*& connection)>;
  using TGetThreadEvent = std::function<void(TKVNServerSocketWrapper* server,
                                             TKVNServerClientSocketWrapper* connection,
                                             TKVNServerClientThread*& thread)>;
  using TThreadEvent = std::function<void(TKVNServerClientThread* thread)>;
  using TClientEvent = std::function<void(TKVNServerClientSocketWrapper* connection)>;
  using TClientErrorEvent = std::function<void(TKVNServerClientSocketWrapper* connection,
                                               std::int32_t kind, TKVNSocketErrorRecord& error)>;

  explicit TKVNServerSocketWrapper(pw::SocketHandle handle);
  ~TKVNServerSocketWrapper() override;

  // Listens, then starts the accept thread.
  void Open(const std::string& host, const std::string& address, std::int32_t port,
            const std::string& service);
  // Ends every connection thread, frees every connection, stops the accept thread and
  // closes the listening socket.
  void Close(pw::SocketHandle handle) override;
  void Accept(pw::SocketHandle listening) override;

  std::int32_t ThreadCacheSize() const { return thread_cache_size_; }
  void SetThreadCacheSize(std::int32_t n);
  std::int32_t ConnectionCount();
  std::int32_t ThreadCount();
  // How many listed threads are idle in the cache.
  std::int32_t IdleThreadCount();

  // Events; assign them before Open.
  TCreateClientSocketEvent OnCreateClientSocket;
  TGetThreadEvent OnGetThread;
  TThreadEvent OnThreadStart;
  TThreadEvent OnThreadEnd;
  TClientEvent OnClientConnect;
  TClientEvent OnClientDisconnect;
  TClientErrorEvent OnClientError;

 protected:
  virtual TKVNServerClientThread* CreateThread(TKVNServerClientSocketWrapper* connection);
  virtual TKVNServerClientSocketWrapper* CreateClientSocket(pw::SocketHandle handle);
  virtual TKVNServerClientThread* GetThread(TKVNServerClientSocketWrapper* connection);

 private:
  friend class TKVNServerClientSocketWrapper;
  friend class TKVNServerClientThread;

  virtual void DoThreadEnd(TKVNServerClientThread* thread);
  virtual void DoThreadStart(TKVNServerClientThread* thread);
  virtual void DoClientConnect(TKVNServerClientSocketWrapper* connection);
  virtual void DoClientDisconnect(TKVNServerClientSocketWrapper* connection);
  virtual void DoClientError(TKVNServerClientSocketWrapper* connection, std::int32_t kind,
                             TKVNSocketErrorRecord& error);

  // Under the list section.
  void AddConnection(TKVNServerClientSocketWrapper* connection);
  void RemoveConnection(TKVNServerClientSocketWrapper* connection);
  // Lists the thread; returns the list's count after adding (0 when it was listed already).
  std::int32_t AddThread(TKVNServerClientThread* thread);
  void RemoveThread(TKVNServerClientThread* thread);
  // Wakes the accept thread (the listening socket stays open) and waits for its end.
  void EndAcceptThread();

  std::int32_t thread_cache_size_ = 0;
  std::vector<TKVNServerClientSocketWrapper*> connections_;
  std::vector<TKVNServerClientThread*> threads_;
  TKVNCriticalSection list_lock_;
  std::unique_ptr<TKVNServerAcceptThread> accept_thread_;
};

// A pooled connection thread. Created running with FreeOnTerminate; ServeClient serves one
// connection at a time.
class TKVNServerClientThread : public TKVNThread {
 public:
  // Start it with NewThread (or Resume when created suspended).
  TKVNServerClientThread(bool create_suspended, TKVNServerClientSocketWrapper* connection);
  ~TKVNServerClientThread() override;

  // Takes the connection, lists the thread in its server's thread list and wakes it.
  void AttachSocket(TKVNServerClientSocketWrapper* connection);

  TKVNServerClientSocketWrapper* Connection() const { return connection_; }
  TKVNServerSocketWrapper* Server() const { return server_; }
  bool KeepInCache() const { return keep_in_cache_; }

 protected:
  void DoTerminate() override;
  void Execute() override;
  // Base: nothing. Runs on this thread with Connection() set.
  virtual void ServeClient();
  virtual void DoSocketEvent(std::int32_t kind);
  virtual void DoSocketError(std::int32_t kind, TKVNSocketErrorRecord& error);

 private:
  friend class TKVNServerSocketWrapper;

  // Frees the connection; a thread that is not to stay leaves the cache at once, so that no
  // connection is handed to it any more; a failed thread never stays. True when the thread is
  // to end.
  bool ReleaseConnection(bool failed);

  TKVNServerClientSocketWrapper* connection_ = nullptr;
  TKVNServerSocketWrapper* server_ = nullptr;
  TKVNEvent wake_;
  bool keep_in_cache_ = false;
  bool leaving_ = false;  // set once the thread no longer takes connections
  bool listed_ = false;   // in the server's thread list
};

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_SOCKET_WRAPPER_H
