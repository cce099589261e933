// The server side of the socket layer: the listening wrapper, its accept thread, the wrapper of
// one accepted connection and the cache of connection threads. A thread that is not to stay in
// the cache leaves the thread list in the same step that frees its connection, so that the
// accept thread never hands a connection to a thread on its way out, and a closing server never
// waits for a thread that has already left.
#include <algorithm>
#include <utility>

#include "dbengine/clientserver/socket_wrapper.h"
#include "platform/core/exception.h"
#include "platform/sys/event.h"

namespace kvn {
namespace {

constexpr std::size_t kListStep = 64;

template <typename T>
void AddToList(std::vector<T*>& list, T* item) {
  if (list.size() == list.capacity())
    list.reserve((list.size() / kListStep + 1) * kListStep);
  list.push_back(item);
}

template <typename T>
void RemoveFromList(std::vector<T*>& list, T* item) {
  const auto found = std::find(list.begin(), list.end(), item);
  if (found != list.end())
    list.erase(found);
}

}  // namespace

TKVNServerClientSocketWrapper::TKVNServerClientSocketWrapper(TKVNServerSocketWrapper* server,
                                                             pw::SocketHandle handle)
    : TKVNSocketWrapper(handle), server_(server) {
  if (server_ != nullptr)
    server_->AddConnection(this);
  if (handle != pw::INVALID_SOCKET)
    DoEvent(kSocketConnected, this);
}

TKVNServerClientSocketWrapper::~TKVNServerClientSocketWrapper() {
  if (server_ != nullptr)
    server_->RemoveConnection(this);
}

TKVNServerAcceptThread::TKVNServerAcceptThread(TKVNServerSocketWrapper* server)
    : TKVNThread(false), server_(server) {}

void TKVNServerAcceptThread::Execute() {
  while (!Terminated())
    server_->Accept(server_->Handle());
}

TKVNServerSocketWrapper::TKVNServerSocketWrapper(pw::SocketHandle handle)
    : TKVNSocketWrapper(handle) {}

TKVNServerSocketWrapper::~TKVNServerSocketWrapper() {
  // The accept thread fires events too: it ends before the callback goes.
  EndAcceptThread();
  SetOnEvent(nullptr);
  try {
    Close(Handle());
  } catch (const pw::Exception&) {
    // Nothing to report to; every thread and connection is gone either way.
  }
}

void TKVNServerSocketWrapper::Open(const std::string& host, const std::string& address,
                                   std::int32_t port, const std::string& service) {
  Listen(host, address, port, service);
  try {
    accept_thread_.reset(NewThread<TKVNServerAcceptThread>(this));
  } catch (...) {
    TKVNSocketWrapper::Close(Handle());
    throw;
  }
}

// The listening socket is shut down first, which ends the accept that blocks, and closed only
// once the accept thread is gone: a handle closed under a running accept loop could be reused
// by another listener in the process, whose connections that loop would then take.
void TKVNServerSocketWrapper::EndAcceptThread() {
  if (accept_thread_ == nullptr)
    return;
  accept_thread_->Terminate();
  if (IsOpen())
    pw::ShutdownSocket(Handle());
  accept_thread_->WaitFor();
  accept_thread_.reset();
}

// The accept thread goes first, so that no connection arrives while the threads are stopped.
void TKVNServerSocketWrapper::Close(pw::SocketHandle) {
  Lock();
  const std::int32_t cache_size = thread_cache_size_;
  SetThreadCacheSize(0);
  try {
    EndAcceptThread();
    TKVNSocketWrapper::Close(Handle());
    for (;;) {
      TKVNServerClientThread* thread;
      {
        SectionGuard guard(list_lock_);
        if (threads_.empty())
          break;
        thread = threads_.back();
        thread->SetFreeOnTerminate(false);
        thread->Terminate();
        thread->wake_.Signal();
        TKVNServerClientSocketWrapper* connection = thread->connection_;
        if (connection != nullptr && connection->IsOpen()) {
          // A send blocked on a peer that reads nothing holds the connection's lock: the
          // shutdown, which needs no lock, ends it first.
          pw::ShutdownSocket(connection->Handle());
          connection->Close(connection->Handle());
        }
      }
      if (thread->Started())
        thread->WaitFor();
      {
        SectionGuard guard(list_lock_);
        RemoveFromList(threads_, thread);
        thread->listed_ = false;
      }
      delete thread;
    }
    for (;;) {
      TKVNServerClientSocketWrapper* connection;
      {
        SectionGuard guard(list_lock_);
        if (connections_.empty())
          break;
        connection = connections_.back();
      }
      delete connection;
    }
  } catch (...) {
    SetThreadCacheSize(cache_size);
    Unlock();
    throw;
  }
  SetThreadCacheSize(cache_size);
  Unlock();
}

void TKVNServerSocketWrapper::Accept(pw::SocketHandle listening) {
  const pw::SocketHandle handle = pw::AcceptSocket(listening);
  if (handle == pw::INVALID_SOCKET)
    return;
  TKVNServerClientSocketWrapper* connection = CreateClientSocket(handle);
  DoEvent(kSocketAccepted, connection);
  GetThread(connection);
}

TKVNServerClientSocketWrapper* TKVNServerSocketWrapper::CreateClientSocket(
    pw::SocketHandle handle) {
  TKVNServerClientSocketWrapper* connection = nullptr;
  if (OnCreateClientSocket)
    OnCreateClientSocket(this, handle, connection);
  if (connection == nullptr)
    connection = new TKVNServerClientSocketWrapper(this, handle);
  return connection;
}

TKVNServerClientThread* TKVNServerSocketWrapper::GetThread(
    TKVNServerClientSocketWrapper* connection) {
  {
    SectionGuard guard(list_lock_);
    for (TKVNServerClientThread* thread : threads_) {
      if (thread->connection_ == nullptr && !thread->leaving_) {
        thread->AttachSocket(connection);
        return thread;
      }
    }
  }
  TKVNServerClientThread* thread = nullptr;
  if (OnGetThread)
    OnGetThread(this, connection, thread);
  if (thread == nullptr)
    thread = CreateThread(connection);
  return thread;
}

TKVNServerClientThread* TKVNServerSocketWrapper::CreateThread(
    TKVNServerClientSocketWrapper* connection) {
  return NewThread<TKVNServerClientThread>(false, connection);
}

void TKVNServerSocketWrapper::SetThreadCacheSize(std::int32_t n) {
  if (n == thread_cache_size_)
    return;
  SectionGuard guard(list_lock_);
  const std::int32_t keep = std::min(thread_cache_size_, n);
  thread_cache_size_ = n;
  for (std::size_t i = 0; i < threads_.size(); ++i)
    threads_[i]->keep_in_cache_ = static_cast<std::int32_t>(i) < keep;
}

std::int32_t TKVNServerSocketWrapper::ConnectionCount() {
  SectionGuard guard(list_lock_);
  return static_cast<std::int32_t>(connections_.size());
}

std::int32_t TKVNServerSocketWrapper::ThreadCount() {
  SectionGuard guard(list_lock_);
  return static_cast<std::int32_t>(threads_.size());
}

std::int32_t TKVNServerSocketWrapper::IdleThreadCount() {
  SectionGuard guard(list_lock_);
  return static_cast<std::int32_t>(std::count_if(
      threads_.begin(), threads_.end(), [](const TKVNServerClientThread* thread) {
        return thread->connection_ == nullptr && !thread->leaving_;
      }));
}

void TKVNServerSocketWrapper::AddConnection(TKVNServerClientSocketWrapper* connection) {
  SectionGuard guard(list_lock_);
  AddToList(connections_, connection);
}

void TKVNServerSocketWrapper::RemoveConnection(TKVNServerClientSocketWrapper* connection) {
  SectionGuard guard(list_lock_);
  RemoveFromList(connections_, connection);
}

std::int32_t TKVNServerSocketWrapper::AddThread(TKVNServerClientThread* thread) {
  SectionGuard guard(list_lock_);
  if (thread->listed_)
    return 0;
  AddToList(threads_, thread);
  thread->listed_ = true;
  return static_cast<std::int32_t>(threads_.size());
}

void TKVNServerSocketWrapper::RemoveThread(TKVNServerClientThread* thread) {
  SectionGuard guard(list_lock_);
  RemoveFromList(threads_, thread);
  thread->listed_ = false;
}

void TKVNServerSocketWrapper::DoThreadEnd(TKVNServerClientThread* thread) {
  if (OnThreadEnd)
    OnThreadEnd(thread);
}

void TKVNServerSocketWrapper::DoThreadStart(TKVNServerClientThread* thread) {
  if (OnThreadStart)
    OnThreadStart(thread);
}

void TKVNServerSocketWrapper::DoClientConnect(TKVNServerClientSocketWrapper* connection) {
  if (OnClientConnect)
    OnClientConnect(connection);
}

void TKVNServerSocketWrapper::DoClientDisconnect(TKVNServerClientSocketWrapper* connection) {
  if (OnClientDisconnect)
    OnClientDisconnect(connection);
}

void TKVNServerSocketWrapper::DoClientError(TKVNServerClientSocketWrapper* connection,
                                            std::int32_t kind, TKVNSocketErrorRecord& error) {
  if (OnClientError)
    OnClientError(connection, kind, error);
}

TKVNServerClientThread::TKVNServerClientThread(bool create_suspended,
                                               TKVNServerClientSocketWrapper* connection)
    : TKVNThread(create_suspended) {
  SetFreeOnTerminate(true);
  AttachSocket(connection);
}

TKVNServerClientThread::~TKVNServerClientThread() {
  // Execute waits on wake_, a member of this class: stop it before the member goes.
  if (Started() && !Finished()) {
    Terminate();
    wake_.Signal();
    WaitFor();
  }
}

void TKVNServerClientThread::AttachSocket(TKVNServerClientSocketWrapper* connection) {
  connection_ = connection;
  if (connection == nullptr)
    return;
  server_ = connection->Server();
  if (server_ != nullptr) {
    SectionGuard guard(server_->list_lock_);
    const std::int32_t count = server_->AddThread(this);
    if (count > 0 && count <= server_->thread_cache_size_)
      keep_in_cache_ = true;
  }
  connection->SetOnEvent(
      [this](std::int32_t kind, TKVNSocketWrapper*) { DoSocketEvent(kind); });
  connection->SetOnError(
      [this](std::int32_t kind, TKVNSocketErrorRecord& error) { DoSocketError(kind, error); });
  wake_.Signal();
}

void TKVNServerClientThread::ServeClient() {}

void TKVNServerClientThread::DoSocketEvent(std::int32_t kind) {
  if (server_ == nullptr)
    return;
  if (kind == kSocketConnected)
    server_->DoClientConnect(connection_);
  else if (kind == kSocketDisconnected)
    server_->DoClientDisconnect(connection_);
}

void TKVNServerClientThread::DoSocketError(std::int32_t kind, TKVNSocketErrorRecord& error) {
  if (server_ != nullptr)
    server_->DoClientError(connection_, kind, error);
}

bool TKVNServerClientThread::ReleaseConnection(bool failed) {
  if (server_ == nullptr) {
    delete connection_;
    connection_ = nullptr;
    return true;
  }
  SectionGuard guard(server_->list_lock_);
  delete connection_;
  connection_ = nullptr;
  if (failed)
    keep_in_cache_ = false;
  leaving_ = Terminated() || !keep_in_cache_;
  return leaving_;
}

void TKVNServerClientThread::Execute() {
  if (server_ != nullptr)
    server_->DoThreadStart(this);
  try {
    for (;;) {
      wake_.WaitFor(pw::INFINITE);
      if (!Terminated())
        ServeClient();
      if (ReleaseConnection(false))
        break;
    }
  } catch (...) {
    ReleaseConnection(true);
  }
  if (server_ == nullptr)
    return;
  server_->DoThreadEnd(this);
  // From here on the server may be gone (a closing server waits only for listed threads).
  TKVNServerSocketWrapper* server = server_;
  server_ = nullptr;
  server->RemoveThread(this);
}

void TKVNServerClientThread::DoTerminate() {
  TKVNThread::DoTerminate();
  // Only a thread that never ran is listed still, and only a closing server ends one so.
  if (listed_ && server_ != nullptr)
    server_->RemoveThread(this);
}

}  // namespace kvn
