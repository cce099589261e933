// The managers a remote session hands out for an open database and for the statements,
// procedures and scripts prepared in it. They keep nothing of their own but the server's
// number of the object and the results of the last run: every operation is one request
// under the session lock, and the server runs it against the same local managers a local
// session has.
//
//   prepared (registered in the database's table) --Execute--> results kept
//   --destroyed--> unregistered, the server's object freed when the server can be reached
#ifndef DBENGINE_CLIENTSERVER_REMOTE_MANAGERS_H
#define DBENGINE_CLIENTSERVER_REMOTE_MANAGERS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/session/dataset_handle_options.h"

namespace kvn {

class TKVNMemoryStream;
class TKVNRemoteSessionManager;

class TKVNRemoteDatabaseManager : public TKVNDatabaseManager, public TKVNTableOpening {
 public:
  TKVNRemoteDatabaseManager(TKVNRemoteSessionManager& session, std::int32_t server_handle);
  ~TKVNRemoteDatabaseManager() override;

  TKVNRemoteSessionManager& Session() const { return session_; }
  std::int32_t ServerHandle() const { return server_handle_; }

  // A dotted name opens the table of the schema before the dot.
  TKVNCursor* OpenTable(const std::string& name) override;
  TKVNCursor* OpenTable(const std::string& qualifier, const std::string& name, bool read_only,
                        bool exclusive) override;
  TKVNStatementManager* PrepareStatement(const std::string& text) override;
  TKVNProcedureManager* PrepareProcedure(const std::string& name) override;
  TKVNScriptManager* PrepareScript(const std::string& text) override;
  void StartTransaction() override { StartTransaction({}, -1); }
  // An empty list: the whole database. Time-out in milliseconds, -1 none.
  virtual void StartTransaction(const std::vector<std::string>& table_names,
                                std::int32_t timeout);
  void Commit() override { Commit(false, false); }
  // The server always flushes and ends the transaction; the flags travel all the same.
  virtual void Commit(bool force_flush, bool keep_transaction);
  void Rollback() override;

  // The cursor block after an execution: none for a handle of 0.
  TKVNCursor* ReadCursorBlock(TKVNMemoryStream& reply);

 private:
  template <class Manager>
  Manager* PrepareRemote(std::int32_t code, const std::string& text, const std::string& trace);

  TKVNRemoteSessionManager& session_;
  std::int32_t server_handle_;
};

// One request of a remote manager under the session lock: the fields written after the
// request code, the exchange, the error reply raised, the reply read. With progress the
// session's progress run spans the exchange.
void RunRemoteRequest(TKVNRemoteSessionManager& session, std::int32_t code,
                      const std::string& trace_text,
                      const std::function<void(TKVNMemoryStream&)>& write,
                      const std::function<void(TKVNMemoryStream&)>& read,
                      bool with_progress = false);

// What the prepared kinds and the cursor share: the server's number, the database whose
// table holds them while they live, and the free request their destruction sends.
class TKVNRemoteObject {
 public:
  TKVNRemoteObject(TKVNRemoteDatabaseManager& database, std::int32_t server_handle,
                   TKVNHandleObjects& table, TKVNHandleObject& self, std::int32_t free_code);
  // Unregistered, then the server's object freed; every failure is swallowed, a lost server
  // included.
  virtual ~TKVNRemoteObject();
  TKVNRemoteObject(const TKVNRemoteObject&) = delete;
  TKVNRemoteObject& operator=(const TKVNRemoteObject&) = delete;
  TKVNRemoteDatabaseManager& Database() const { return database_; }
  std::int32_t ServerHandle() const { return server_handle_; }

 private:
  void FreeOnServer() noexcept;

  TKVNRemoteDatabaseManager& database_;
  std::int32_t server_handle_;
  TKVNHandleObjects& table_;
  TKVNHandleObject& self_;
  std::int32_t free_code_;
};

// The callbacks a run asks the server to pass on.
struct TKVNRemoteCallbackFlags {
  bool ProgressWanted = false;
  bool StatusWanted = false;
  bool LogWanted = false;
  void Write(TKVNMemoryStream& request) const;
};

class TKVNRemoteStatementManager : public TKVNStatementManager,
                                   public TKVNRemoteObject,
                                   public TKVNStatementRunSettings {
 public:
  TKVNRemoteStatementManager(TKVNRemoteDatabaseManager& database, std::int32_t server_handle);

  bool RequestSensitive = false;
  bool Constrained = false;
  bool RequestPlan = false;
  TKVNRemoteCallbackFlags Callbacks;

  void SetRunOptions(const TKVNStatementRunOptions& options) override;
  std::unique_ptr<TKVNParamValues> CreateParams() override;
  bool GetSensitive() override { return sensitive_; }
  std::string GetExecutionPlan() override { return plan_; }
  std::int32_t GetRowsAffected() override { return rows_affected_; }
  std::int32_t GetExecutionTime() override { return execution_time_; }
  TKVNCursor* Execute() override;

 private:
  bool sensitive_ = false;
  std::string plan_;
  std::int32_t rows_affected_ = 0;
  std::int32_t execution_time_ = 0;
};

class TKVNRemoteProcedureManager : public TKVNProcedureManager, public TKVNRemoteObject {
 public:
  TKVNRemoteProcedureManager(TKVNRemoteDatabaseManager& database, std::int32_t server_handle);

  TKVNRemoteCallbackFlags Callbacks;

  std::unique_ptr<TKVNParamValues> CreateParams() override;
  std::int32_t GetExecutionTime() override { return execution_time_; }
  TKVNCursor* Execute() override;

 private:
  std::int32_t execution_time_ = 0;
};

class TKVNRemoteScriptManager : public TKVNScriptManager, public TKVNRemoteObject {
 public:
  TKVNRemoteScriptManager(TKVNRemoteDatabaseManager& database, std::int32_t server_handle);

  TKVNRemoteCallbackFlags Callbacks;
  bool DebuggerEventsWanted = false;
  bool DebugOption = false;

  std::unique_ptr<TKVNParamValues> CreateParams() override;
  std::int32_t GetExecutionTime() override { return execution_time_; }
  void Execute() override;
  void SetBreakpoint(std::int32_t line) override;
  bool IsBreakpoint(std::int32_t line) override;
  void RemoveBreakpoint(std::int32_t line) override;
  // The run's pauses and its end arrive as callbacks; GetCursor ends its progress run.
  void Debug() override;
  TKVNCursor* GetCursor() override;
  void Pause() override;
  void StepOver() override;
  void StepInto() override;
  void Resume() override;
  void Stop() override;
  std::vector<std::string> GetVariableNames() override;
  // The record's fields as the server wrote them: name, kind (-1 not found), line, column,
  // type text, value count, value text.
  void GetVariableData(const std::string& name, TKVNMemoryStream& target) override;

 private:
  bool BreakpointRequest(std::int32_t code, std::int32_t line);
  void Action(std::int32_t code);
  // Output values, the execution time and the cursor block.
  TKVNCursor* ReadResults(TKVNMemoryStream& reply, bool always_timed);

  std::int32_t execution_time_ = 0;
  bool debugging_ = false;
};

// A store the server opened for the session: every file operation is one request naming the
// server's number of the store. The session frees it with its close request.
class TKVNRemoteStoreManager : public TKVNStoreManager {
 public:
  TKVNRemoteStoreManager(TKVNRemoteSessionManager& session, std::int32_t server_handle);
  ~TKVNRemoteStoreManager() override;
  TKVNRemoteStoreManager(const TKVNRemoteStoreManager&) = delete;
  TKVNRemoteStoreManager& operator=(const TKVNRemoteStoreManager&) = delete;

  std::int32_t ServerHandle() const { return server_handle_; }

  // The files list is emptied first, also when the request fails.
  void ListFiles(const std::string& file_mask) override;
  std::int64_t BeginReadFile(const std::string& name) override;
  // At most count bytes appended to the stream at its position; answers how many came.
  std::int32_t ReadFile(TKVNStream& stream, std::int32_t count) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  void BeginWriteFile(const std::string& name) override;
  // Sends count bytes of the stream from its position (fewer when the stream ends first);
  // answers how many the server wrote.
  std::int32_t WriteFile(TKVNStream& stream, std::int32_t count) override;
  void CancelWriteFile() override;
  void EndWriteFile() override;
  void CopyFile(const std::string& name, const std::string& new_name) override;
  void RenameFile(const std::string& name, const std::string& new_name) override;
  void DeleteFile(const std::string& name) override;

 private:
  // One request with the store's number first, then the given names.
  void Request(std::int32_t code, const std::vector<std::string>& names,
               const std::function<void(TKVNMemoryStream&)>& read = nullptr);

  TKVNRemoteSessionManager& session_;
  std::int32_t server_handle_;
};

}  // namespace kvn

#endif  // DBENGINE_CLIENTSERVER_REMOTE_MANAGERS_H
