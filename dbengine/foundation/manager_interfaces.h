// The abstract managers through which the dataset components and the server talk to an engine:
// the session, an open database, a prepared statement, procedure or script, and an open store
// with its file list. Bases carry only the handle tables, the owner events, the progress
// plumbing and the store-file copies; a session's tables free whatever is still registered.
#ifndef DBENGINE_FOUNDATION_MANAGER_INTERFACES_H
#define DBENGINE_FOUNDATION_MANAGER_INTERFACES_H
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "dbengine/foundation/handle_objects.h"
#include "dbengine/foundation/navigator_progress.h"
#include "platform/core/currency.h"
namespace kvn {
class TKVNMemoryStream;
class TKVNStream;
class TKVNParamValues;
class TKVNSessionManager;
class TKVNCursor;

class TKVNStoreFile {
 public:
  std::int32_t Kind = 0;  // 0 plain file, 1 backup, 2 update
  std::string Name;
  std::string Description;
  std::string DatabaseName;
  std::string DatabasePath;
  std::int64_t CreatedOn = 0;
  std::string CreatedBy;
  std::int32_t CompressionLevel = 0;
  std::int64_t Size = 0;
  std::int64_t ModifiedOn = 0;
  bool IncludesCatalog = false;
  pw::Currency CatalogVersion{};
  std::int32_t NumTables = 0;
  std::vector<std::string> Tables;  // name, a tab, the size in decimal
  void SetTableCount(std::int32_t n);
  void Assign(const TKVNStoreFile& other);
  void SaveToStream(TKVNMemoryStream& stream) const;
  void LoadFromStream(TKVNMemoryStream& stream);
};

class TKVNStoreFilesList {
 public:
  TKVNStoreFilesList() = default;
  virtual ~TKVNStoreFilesList() { Clear(); }
  TKVNStoreFilesList(const TKVNStoreFilesList&) = delete;
  TKVNStoreFilesList& operator=(const TKVNStoreFilesList&) = delete;
  std::int32_t Count() const { return static_cast<std::int32_t>(files_.size()); }
  std::int32_t Capacity() const { return capacity_; }
  TKVNStoreFile& File(std::int32_t index) { return *files_[static_cast<std::size_t>(index)]; }
  void Clear();
  void Add(std::unique_ptr<TKVNStoreFile> file);
  void Assign(const TKVNStoreFilesList& other);
  void SaveToStream(TKVNMemoryStream& stream) const;
  void LoadFromStream(TKVNMemoryStream& stream);
 private:
  std::vector<std::unique_ptr<TKVNStoreFile>> files_;
  std::int32_t capacity_ = 0;  // grown by 64 entries
};

class TKVNStoreManager : public TKVNHandleObject {
 public:
  TKVNStoreManager() : Files(std::make_unique<TKVNStoreFilesList>()) {}
  bool IsOpen = false;
  std::unique_ptr<TKVNStoreFilesList> Files;
  virtual void Open(bool flag);
  virtual void Close();
  virtual void ListFiles(const std::string& file_mask) = 0;
  virtual std::int64_t BeginReadFile(const std::string& name) = 0;
  virtual std::int32_t ReadFile(TKVNStream& stream, std::int32_t count) = 0;
  virtual void CancelReadFile() = 0;
  virtual void EndReadFile() = 0;
  virtual void BeginWriteFile(const std::string& name) = 0;
  virtual std::int32_t WriteFile(TKVNStream& stream, std::int32_t count) = 0;
  virtual void CancelWriteFile() = 0;
  virtual void EndWriteFile() = 0;
  virtual void CopyFile(const std::string& name, const std::string& new_name) = 0;
  virtual void RenameFile(const std::string& name, const std::string& new_name) = 0;
  virtual void DeleteFile(const std::string& name) = 0;
};

class TKVNSessionProgress : public TKVNProgress {
 public:
  explicit TKVNSessionProgress(TKVNSessionManager* session) : session_(session) {}
 protected:
  std::int32_t GetTicks() override;
  std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) override;
  bool DoProgress() override;
  void DoStatusMessage(const std::string& text) override;
  void DoLogMessage(const std::string& text) override;
 private:
  TKVNSessionManager* session_;
};

// What statements, procedure calls and scripts share: their parameter values, made by the
// subclass's CreateParams on first use (a constructor cannot reach the subclass's kind).
class TKVNParamsManager : public TKVNHandleObject {
 public:
  ~TKVNParamsManager() override;
  TKVNParamValues& Params();
  virtual std::unique_ptr<TKVNParamValues> CreateParams() = 0;
  virtual std::int32_t GetExecutionTime() = 0;

 private:
  std::unique_ptr<TKVNParamValues> params_;
};

class TKVNStatementManager : public TKVNParamsManager {
 public:
  bool Flag = true;
  virtual bool GetSensitive() = 0;
  virtual std::string GetExecutionPlan() = 0;
  virtual std::int32_t GetRowsAffected() = 0;
  // The result cursor, or none for a statement without rows.
  virtual TKVNCursor* Execute() = 0;
};

class TKVNProcedureManager : public TKVNParamsManager {
 public:
  // The result cursor the procedure hands back (the caller frees it), or none.
  virtual TKVNCursor* Execute() = 0;
};

class TKVNScriptManager : public TKVNParamsManager {
 public:
  virtual void Execute() = 0;
  virtual void SetBreakpoint(std::int32_t line) = 0;
  virtual bool IsBreakpoint(std::int32_t line) = 0;
  virtual void RemoveBreakpoint(std::int32_t line) = 0;
  virtual void Debug() = 0;
  virtual TKVNCursor* GetCursor() = 0;
  virtual void Pause() = 0;
  virtual void StepOver() = 0;
  virtual void StepInto() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  virtual std::vector<std::string> GetVariableNames() = 0;
  virtual void GetVariableData(const std::string& name, TKVNMemoryStream& target) = 0;
};

class TKVNDatabaseManager;

// The six owner events; the saved copy holds them while they are suspended.
struct TKVNSessionEvents {
  std::function<bool(std::string& user, std::string& password)> OnLogin;
  std::function<void(std::int32_t percent, bool& go_on)> OnProgress;
  std::function<void(const std::string& text)> OnStatusMessage;
  std::function<void(const std::string& text)> OnLogMessage;
  std::function<void(std::int32_t position, const std::exception* error, bool breakpoint)>
      OnScriptDebugPause;
  std::function<void(std::int32_t first, std::int32_t second)> OnScriptDebugEnd;
};

class TKVNSessionManager : public TKVNHandleObject {
 public:
  TKVNSessionManager();
  ~TKVNSessionManager() override;
  bool IsOpen = false;
  TKVNHandleObjects Databases{4096, false};
  TKVNHandleObjects Stores{4096, false};
  TKVNHandleObjects Cursors{16384, false};
  TKVNHandleObjects Statements{8192, false};
  TKVNHandleObjects Procedures{4096, false};
  TKVNHandleObjects Scripts{8192, false};
  std::string SessionName;
  std::string SessionDescription;
  std::string ClientIdentity;
  bool KeepTablesOpen = false;
  std::uint8_t RecordLockProtocol = 0;
  std::int32_t RecordLockRetryCount = 15;
  std::int32_t RecordLockWaitTime = 100;
  bool RecordChangeDetection = false;
  bool ForceBufferFlush = false;
  std::int32_t LoginAttempts = 3;
  TKVNSessionEvents Events;

  virtual bool DoLogin(std::string& user, std::string& password);
  virtual bool DoProgress(std::int32_t percent);
  virtual void DoStatusMessage(const std::string& text);
  virtual void DoLogMessage(const std::string& text);
  virtual std::string GetCurrentUserName() = 0;
  virtual std::int32_t GetTicks() = 0;
  virtual std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) = 0;
  [[noreturn]] virtual void RaiseStoreError(const std::string& store, const std::string& message);
  [[noreturn]] virtual void RaiseFileReadError(const std::string& store, const std::string& file);
  [[noreturn]] virtual void RaiseFileWriteError(const std::string& store, const std::string& file);
  [[noreturn]] virtual void RaiseInputReadError(const std::string& store, const std::string& file);
  [[noreturn]] virtual void RaiseOutputWriteError(const std::string& store,
                                                  const std::string& file);
  virtual void LockSession(std::uint32_t attempts, std::uint32_t wait_ms) = 0;
  virtual bool TryLockSession(std::uint32_t attempts, std::uint32_t wait_ms) = 0;
  virtual void UnlockSession() = 0;
  virtual void OpenSession(const std::string& client_identity, const std::string& session_name,
                           const std::string& description);
  virtual void CloseSession();
  virtual void Login(const std::string& user, const std::string& password) = 0;
  virtual void Logout() = 0;
  virtual std::string GetCollationName(std::int32_t collation) = 0;
  virtual TKVNDatabaseManager* OpenDatabase(const std::string& name) = 0;
  virtual void CloseDatabase(TKVNDatabaseManager*& database);
  virtual TKVNStoreManager* OpenStore(const std::string& name, bool open_flag, bool check_flag) = 0;
  virtual void CloseStore(TKVNStoreManager*& store);
  virtual void BeginProgress();
  virtual bool ProgressPercent(std::int32_t percent);
  virtual bool Progress();
  virtual bool ForceProgressPercent(std::int32_t percent);
  virtual void Disconnect() {}
  virtual void EndProgress();
  virtual void StatusMessage(const std::string& text, bool flag);
  virtual void LogMessage(const std::string& text);
  virtual void DoScriptDebugPause(std::int32_t position, const std::exception* error,
                                  bool breakpoint);
  virtual void DoScriptDebugEnd(std::int32_t first, std::int32_t second);
  virtual void SaveStoreFileToStream(const std::string& store, const std::string& file,
                                     TKVNStream& target);
  virtual void SaveStreamToStoreFile(const std::string& store, const std::string& file,
                                     TKVNStream& source);

  // A file of an open store read whole into target, or source written whole as a file of
  // the store, in pieces of 64 KB with progress; false when the progress stopped it. A write
  // that fails or stops is cancelled, so that no part of the file stays in the store.
  bool ReadStoreFile(TKVNStoreManager& manager, const std::string& store, const std::string& file,
                     TKVNStream& target);
  bool WriteStoreFile(TKVNStoreManager& manager, const std::string& store,
                      const std::string& file, TKVNStream& source);

  void SetLoginAttempts(std::int32_t attempts) { LoginAttempts = attempts; }
  std::int32_t GetProgressTimeInterval() const;
  void SetProgressTimeInterval(std::int32_t interval);
  std::int32_t GetLastElapsed() const;
  void SuspendEvents();
  void RestoreEvents();
  // The closing status message of a copy: done, or not completed.
  void ReportCopyStatus(bool completed, const std::string& store, const std::string& file);
  TKVNSessionProgress& GetProgress() { return *progress_; }

 private:
  // The frame of a store-file copy: the store opened and closed, the status messages and the
  // progress run around the copy, which answers whether it ran to the end.
  void CopyWithStore(const std::string& store, const std::string& file,
                     const std::function<bool(TKVNStoreManager&)>& copy);
  // RaiseStoreError, raising even if an override of it returns.
  [[noreturn]] void StoreFailure(const std::string& store, const std::string& message);
  std::unique_ptr<TKVNSessionProgress> progress_;
  TKVNSessionEvents saved_events_;
};

class TKVNDatabaseManager : public TKVNHandleObject {
 public:
  bool IsOpen = false;
  TKVNHandleObjects Cursors{4096, false};
  TKVNHandleObjects Statements{2048, false};
  TKVNHandleObjects Procedures{1024, false};
  TKVNHandleObjects Scripts{2048, false};
  virtual void Open() { IsOpen = true; }
  virtual void Close();
  virtual TKVNCursor* OpenTable(const std::string& name) = 0;
  virtual TKVNStatementManager* PrepareStatement(const std::string& text) = 0;
  virtual TKVNProcedureManager* PrepareProcedure(const std::string& name) = 0;
  virtual TKVNScriptManager* PrepareScript(const std::string& text) = 0;
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
};

}  // namespace kvn
#endif  // DBENGINE_FOUNDATION_MANAGER_INTERFACES_H
