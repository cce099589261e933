// A local session that also reaches stores living on a database server. Such a store (type 2
// in its definition) gets a TKVNMixedStoreManager: the local store manager with its locks in
// the local configuration, whose every file operation goes to the store's server through a
// remote session of its own.
//
//   closed --Open: connect, log in as the store's user, open the server's store--> open
//   --Close: the server's store closed, logged out, disconnected--> closed
//
// Each open makes a fresh connection; a failure on the way leaves nothing open on the server.
#ifndef DBENGINE_CLIENTSERVER_MIXED_MANAGERS_H
#define DBENGINE_CLIENTSERVER_MIXED_MANAGERS_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/session/local_session_manager.h"
#include "dbengine/session/local_store_manager.h"

namespace kvn {

class TKVNRemoteSessionManager;
class TKVNRemoteStoreManager;

class TKVNMixedStoreManager : public TKVNLocalStoreManager {
 public:
  TKVNMixedStoreManager(TKVNStore* store, TKVNLocalSessionManager* session,
                        TKVNFileManager* file_manager);
  // Closes by force while the remote parts still exist.
  ~TKVNMixedStoreManager() override;
  TKVNMixedStoreManager(const TKVNMixedStoreManager&) = delete;
  TKVNMixedStoreManager& operator=(const TKVNMixedStoreManager&) = delete;

  // The store's own remote session, closed while the store is.
  TKVNRemoteSessionManager& RemoteSession() const { return *remote_session_; }
  // The server's store while open; nil otherwise.
  TKVNRemoteStoreManager* RemoteStore() const { return remote_store_; }

  // The opening: the remote session prepared from the local session and the store, opened,
  // logged in as the store's user and the server's store opened.
  void CheckFolder() override;
  // The closing: the server's store closed, then the remote session logged out and closed.
  // Never raises.
  void FreeFileStream() override;

  // Each forwards to the server's store; 402 while the store is not open. After a listing the
  // files list is the server's, also when it is empty.
  void ListFiles(const std::string& file_mask) override;
  std::int64_t BeginReadFile(const std::string& name) override;
  std::int32_t ReadFile(TKVNStream& stream, std::int32_t count) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  void BeginWriteFile(const std::string& name) override;
  std::int32_t WriteFile(TKVNStream& stream, std::int32_t count) override;
  void CancelWriteFile() override;
  void EndWriteFile() override;
  void CopyFile(const std::string& name, const std::string& new_name) override;
  void RenameFile(const std::string& name, const std::string& new_name) override;
  void DeleteFile(const std::string& name) override;
  // Across stores: read from the server in pieces, written through the target.
  void CopyFileTo(const std::string& name, TKVNStoreManager& target,
                  const std::string& new_name) override;

 private:
  void PrepareRemoteSession();
  TKVNRemoteStoreManager& Remote(const std::string& operation) const;

  std::unique_ptr<TKVNRemoteSessionManager> remote_session_;
  TKVNRemoteStoreManager* remote_store_ = nullptr;  // the remote session's
};

class TKVNMixedSessionManager : public TKVNLocalSessionManager {
 public:
  using TKVNLocalSessionManager::TKVNLocalSessionManager;

  // A store on a server gets the mixed store manager on the session's file layer; any other
  // the local one.
  std::unique_ptr<TKVNStoreManager> CreateStoreManager(TKVNStore* store) override;
};

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_MIXED_MANAGERS_H
