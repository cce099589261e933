// TKVNLocalStoreManager: what a local session opens for a store of its configuration, a named
// folder of files (backups, update files and anything else to exchange). It lists the folder,
// reads and writes one file at a time piece by piece, copies, renames and deletes files, and
// drops or renames the store, taking the store's locks in the configuration's lock file.
//
//   closed --Open--> open (lock held, folder present) --Open/Close--> ... --last Close--> closed
//
// The store folder is the store's path when it is absolute, else that path inside the
// configuration folder. A file of the store is named by a plain name: a name with a path
// separator, "..", "." or a control character is refused, and a name that resolves (through a
// symbolic link) to a place outside the folder is refused too. At most one transfer is active:
// a new begin cancels the previous one, deleting a half-written file.
#ifndef DBENGINE_SESSION_LOCAL_STORE_MANAGER_H
#define DBENGINE_SESSION_LOCAL_STORE_MANAGER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbengine/foundation/manager_interfaces.h"

namespace kvn {

class TKVNFileManager;
class TKVNFileStream;
class TKVNLocalSessionManager;
class TKVNStore;

// Operation code of a store's close in the log.
inline constexpr std::int32_t kOperationCloseStore = 39;

class TKVNLocalStoreManager : public TKVNStoreManager {
 public:
  TKVNLocalStoreManager(TKVNStore* store, TKVNLocalSessionManager* session,
                        TKVNFileManager* file_manager);
  // Closes by force.
  ~TKVNLocalStoreManager() override;

  // flag: a shared lock (true) or none.
  void Open(bool flag) override;
  // Lock kinds: 0 none, 1 shared, 2 exclusive; taken on every open.
  virtual void Open(std::uint8_t lock_kind);
  void Close() override { Close(false); }
  virtual void Close(bool force);

  void ListFiles(const std::string& file_mask) override;
  std::int64_t BeginReadFile(const std::string& name) override;
  std::int32_t ReadFile(TKVNStream& stream, std::int32_t count) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  void BeginWriteFile(const std::string& name) override;
  std::int32_t WriteFile(TKVNStream& stream, std::int32_t count) override;
  void CancelWriteFile() override;
  void EndWriteFile() override;
  // Within the store, with status messages and progress; the target is deleted when the copy
  // stops or fails.
  void CopyFile(const std::string& name, const std::string& new_name) override;
  void RenameFile(const std::string& name, const std::string& new_name) override;
  void DeleteFile(const std::string& name) override;

  // Into another open store (COPY FILE across stores), with the same messages and clean-up.
  virtual void CopyFileTo(const std::string& name, TKVNStoreManager& target,
                          const std::string& new_name);

  // Under the store's exclusive lock: a local store's files and folder deleted unless kept.
  void DropStore(bool keep_contents);
  // Under the store's exclusive lock: the store object renamed.
  void RenameStore(const std::string& new_name);

  // 402, 403 and 401 with the store's kind name and name.
  [[noreturn]] void RaiseNotOpen(const std::string& operation) const;
  [[noreturn]] void RaiseReadOnly(const std::string& operation) const;
  [[noreturn]] void RaisePathMissing(const std::string& path) const;
  // What opening does before the store counts as open, and what closing releases: here the
  // folder (made when it is missing; 401 when it cannot be made) and the transfer's file.
  virtual void CheckFolder();
  virtual void FreeFileStream();

  TKVNStore* Store() const { return store_; }
  TKVNLocalSessionManager* Session() const { return session_; }
  std::int32_t OpenCount() const { return open_count_; }
  bool Reading() const { return reading_; }
  bool Writing() const { return writing_; }
  // The store's folder, without a trailing separator.
  std::string StoreFolder() const;
  // The full name of a file of the store; refuses anything but a plain name inside the folder.
  std::string FilePath(const std::string& name) const;
  // The file of the transfer begun, for readers and writers that move about in it (a
  // header rewritten at the start); nil without one.
  TKVNFileStream* TransferStream() const { return file_stream_.get(); }

 protected:
  // The copy of CopyFileTo once the source is open: the target begun, the pieces moved, the
  // target ended or cancelled, with the status messages.
  void CopyOpenedFileTo(const std::function<std::int32_t(void*, std::int32_t)>& read,
                        std::int64_t size, const std::string& name, TKVNStoreManager& target,
                        const std::string& new_name);

 private:
  void EndTransfer();
  // Copies size bytes of the source, read in pieces by read, through write, reporting
  // progress; returns whether the copy went to the end.
  bool CopyPieces(const std::function<std::int32_t(void*, std::int32_t)>& read,
                  std::int64_t size, const std::string& source_name,
                  const std::string& target_name,
                  const std::function<std::int32_t(const void*, std::int32_t)>& write,
                  TKVNStore* target_store);

  TKVNLocalSessionManager* session_;
  TKVNStore* store_;
  std::int32_t open_count_ = 0;
  bool closing_ = false;
  bool reading_ = false;
  bool writing_ = false;
  std::uint8_t lock_kind_ = 0;  // of the first open
  TKVNFileManager* file_manager_;
  std::unique_ptr<TKVNFileStream> file_stream_;
  std::string write_name_;  // the file being written
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_LOCAL_STORE_MANAGER_H
