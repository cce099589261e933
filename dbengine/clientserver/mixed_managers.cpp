/*
 * Carries a local store manager's file operations over to a store opened through a remote session.
 * CheckFolder copies the settings, connects, logs in and keeps the opened store in remote_store_;
 * FreeFileStream undoes this in reverse order. Between the two, every file operation fetches that
 * pointer through Remote, which turns a null one into the not-open error. Copies to another store
 * are pulled from the server piece by piece and handed to the inherited copy routine.
 */
#include "dbengine/clientserver/mixed_managers.h"

#include <cstring>

#include "dbengine/catalog/stores.h"
#include "dbengine/clientserver/remote_managers.h"
#include "dbengine/clientserver/remote_session_manager.h"
#include "dbengine/foundation/engine_manager.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {

// The remote session shares the local session's engine and lives as long as this manager;
// CheckFolder opens it anew for each opening of the store.
TKVNMixedStoreManager::TKVNMixedStoreManager(TKVNStore* store, TKVNLocalSessionManager* session,
                                             TKVNFileManager* file_manager)
    : TKVNLocalStoreManager(store, session, file_manager),
      remote_session_(std::make_unique<TKVNRemoteSessionManager>(session->Engine())) {}

// The close has to happen here: once the base destructor runs, remote_session_ is gone and virtual
// calls no longer reach this class's overrides. Exceptions are swallowed because one leaving a
// destructor ends the program.
TKVNMixedStoreManager::~TKVNMixedStoreManager() {
  try {
    Close(true);
  } catch (...) {
  }
}

// Runs at each opening, so changes to the local session or the store's definition take effect at
// the next one. Locking and buffering behaviour comes from the local session, connection details
// from the store.
void TKVNMixedStoreManager::PrepareRemoteSession() {
  TKVNLocalSessionManager& local = *Session();
  const TKVNStore& store = *Store();
  TKVNRemoteSessionManager& remote = *remote_session_;
  remote.KeepTablesOpen = local.KeepTablesOpen;
  remote.RecordLockProtocol = local.RecordLockProtocol;
  remote.RecordLockRetryCount = local.RecordLockRetryCount;
  remote.RecordLockWaitTime = local.RecordLockWaitTime;
  remote.RecordChangeDetection = local.RecordChangeDetection;
  remote.ForceBufferFlush = local.ForceBufferFlush;
  remote.SetProgressTimeInterval(local.GetProgressTimeInterval());
  remote.SetCompression(store.Compression());
  // The signature falls back to the local one when the store's is empty, whereas the password
  // below is chosen by the Encrypted flag alone.
  remote.Settings().SetSignature(store.Signature().empty() ? local.Settings().Signature()
                                                           : store.Signature());
  remote.Encrypted = store.Encrypted();
  // The login is enciphered also when the rest is not, so a key is always needed.
  remote.Settings().SetEncryptionPassword(store.Encrypted()
                                              ? store.EncryptionPassword()
                                              : local.Settings().EncryptionPassword());
  remote.Host = store.Host();
  remote.Address = store.Address();
  remote.Port = store.Port();
  remote.Service = store.Service();
  remote.SetTimeout(store.Timeout());
  remote.SetPing(store.Ping());
  remote.SetPingInterval(store.PingInterval());
}

void TKVNMixedStoreManager::CheckFolder() {
  PrepareRemoteSession();
  TKVNLocalSessionManager& local = *Session();
  TKVNEnvironment& environment = local.Engine()->Environment();
  TKVNRemoteSessionManager& remote = *remote_session_;
  try {
    // The first argument identifies the calling process: computer HOST with process 4120 gives
    // "HOST:4120".
    remote.OpenSession(
        environment.GetComputerName() + ":" + std::to_string(environment.GetProcessID()),
        local.SessionName, local.SessionDescription);
    remote.Login(Store()->UserName(), Store()->Password());
  } catch (...) {
    // Until the login has succeeded there is nothing to log out of, so only the session is closed;
    // the second block below must do both. remote_store_ is assigned only when OpenStore returns,
    // so it stays null on either failure.
    remote.CloseSession();
    throw;
  }
  try {
    remote_store_ =
        static_cast<TKVNRemoteStoreManager*>(remote.OpenStore(Store()->RemoteStore(), true, false));
  } catch (...) {
    remote.Logout();
    remote.CloseSession();
    throw;
  }
}

void TKVNMixedStoreManager::FreeFileStream() {
  if (remote_store_ != nullptr) {
    // The member is cleared before the store is closed, so Remote refuses further calls instead of
    // handing out a pointer to a closed store.
    TKVNStoreManager* store = remote_store_;
    remote_store_ = nullptr;
    remote_session_->CloseStore(store);
  }
  try {
    remote_session_->Logout();
    remote_session_->CloseSession();
  } catch (...) {
    // The connection goes with the close whatever the server answers.
  }
}

// The operation name serves only the error. Looking the store up on each call means nothing here
// holds the pointer past a close.
TKVNRemoteStoreManager& TKVNMixedStoreManager::Remote(const std::string& operation) const {
  if (remote_store_ == nullptr) RaiseNotOpen(operation);
  return *remote_store_;
}

void TKVNMixedStoreManager::ListFiles(const std::string& file_mask) {
  // Fetched first, so calling this on a closed store leaves the list untouched. Once past that, a
  // failed listing leaves it empty rather than showing old names.
  TKVNRemoteStoreManager& remote = Remote("ListFiles");
  Files->Clear();
  remote.ListFiles(file_mask);
  Files->Assign(*remote.Files);
}

std::int64_t TKVNMixedStoreManager::BeginReadFile(const std::string& name) {
  return Remote("BeginReadFile").BeginReadFile(name);
}

std::int32_t TKVNMixedStoreManager::ReadFile(TKVNStream& stream, std::int32_t count) {
  return Remote("ReadFile").ReadFile(stream, count);
}

void TKVNMixedStoreManager::CancelReadFile() { Remote("CancelReadFile").CancelReadFile(); }

void TKVNMixedStoreManager::EndReadFile() { Remote("EndReadFile").EndReadFile(); }

void TKVNMixedStoreManager::BeginWriteFile(const std::string& name) {
  Remote("BeginWriteFile").BeginWriteFile(name);
}

std::int32_t TKVNMixedStoreManager::WriteFile(TKVNStream& stream, std::int32_t count) {
  return Remote("WriteFile").WriteFile(stream, count);
}

void TKVNMixedStoreManager::CancelWriteFile() { Remote("CancelWriteFile").CancelWriteFile(); }

void TKVNMixedStoreManager::EndWriteFile() { Remote("EndWriteFile").EndWriteFile(); }

void TKVNMixedStoreManager::CopyFile(const std::string& name, const std::string& new_name) {
  Remote("CopyFile").CopyFile(name, new_name);
}

void TKVNMixedStoreManager::RenameFile(const std::string& name, const std::string& new_name) {
  Remote("RenameFile").RenameFile(name, new_name);
}

void TKVNMixedStoreManager::DeleteFile(const std::string& name) {
  Remote("DeleteFile").DeleteFile(name);
}

void TKVNMixedStoreManager::CopyFileTo(const std::string& name, TKVNStoreManager& target,
                                       const std::string& new_name) {
  TKVNRemoteStoreManager& remote = Remote("CopyFile");
  // Stands outside the try because a read that never began needs no cancelling.
  const std::int64_t size = remote.BeginReadFile(name);
  try {
    TKVNMemoryStream piece;
    CopyOpenedFileTo(
        [&](void* data, std::int32_t count) {
          // The piece is reused, and memcpy takes from its front. Without emptying it, a read of
          // 1000 bytes after one of 4096 would hand over the first 1000 bytes of the earlier piece
          // again.
          piece.SetSize(0);
          const std::int32_t received = remote.ReadFile(piece, count);
          if (received > 0)
            std::memcpy(data, piece.GetMemory(), static_cast<std::size_t>(received));
          return received;
        },
        size, name, target, new_name);
  } catch (...) {
    try {
      remote.CancelReadFile();
    } catch (...) {
      // The copy's failure is the one to report.
    }
    throw;
  }
  // Reached only after a complete copy; the failure path has cancelled the read instead.
  remote.EndReadFile();
}

std::unique_ptr<TKVNStoreManager> TKVNMixedSessionManager::CreateStoreManager(TKVNStore* store) {
  if (store->StoreType() != kStoreRemote) return TKVNLocalSessionManager::CreateStoreManager(store);
  return std::make_unique<TKVNMixedStoreManager>(store, this, FileManager());
}

}  // namespace kvn
