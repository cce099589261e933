// TKVNDatabase: the connection component for one engine database inside one session.
// Datasets find it by DatabaseName, an alias that is unique (ignoring case) within its
// session; the engine database it opens is named by Database. It keeps the handle of the open
// database (a database manager), runs transactions on it and runs single SQL texts through
// Execute.
//
//   closed --Open (DoConnect: session connected, engine database opened)--> open
//   open --StartTransaction--> open, in a transaction --Commit / Rollback--> open
//   open --Close (DoDisconnect: datasets closed, engine database closed)--> closed
//
// The component is always in exactly one session's database list, the list of the session
// it is bound to by SessionName (the default session for an empty name).
#ifndef DBENGINE_SESSION_DATABASE_COMPONENT_H
#define DBENGINE_SESSION_DATABASE_COMPONENT_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "dbengine/session/session_component.h"
#include "platform/data/params.h"

namespace kvn {

class TKVNDatabaseManager;
class TKVNQuery;

// One element of the array-of-const form of StartTransaction: only the string kinds name a
// table.
using TKVNConstElement =
    std::variant<std::string, std::u16string, std::int64_t, double, bool, pw::TObject*>;

// The texts of the database's own refusals.
inline constexpr const char* kDatabaseClosedText =
    "Cannot perform this operation on a closed database";
inline constexpr const char* kDatabaseOpenText = "Cannot perform this operation on an open database";
inline constexpr const char* kDatabaseNameMissingText = "Database name is missing";
inline constexpr const char* kDatabaseNameExistsText = "Database name '%s' already exists";
inline constexpr const char* kActiveTransactionText =
    "Database '%s' already has an active transaction";
inline constexpr const char* kNoActiveTransactionText = "Database '%s' has no active transaction";
inline constexpr const char* kInvalidTableNameText =
    "Invalid table name passed to StartTransaction in position %s";

// The database the session's OpenDatabase makes for a name no database of it has: owned by
// the session, DatabaseName and Database the name, KeepConnection the session's
// KeepConnections.
TKVNSessionDatabase* NewTemporaryDatabase(TKVNSession* session, const std::string& name);

class TKVNDatabase : public TKVNSessionDatabase, public TKVNSessionNameUser {
 public:
  explicit TKVNDatabase(pw::TComponent* owner);
  ~TKVNDatabase() override;

  static std::string EngineVersion() { return TKVNEngine::EngineVersion(); }

  std::string DatabaseName() const override { return database_name_; }
  void SetDatabaseName(const std::string& value);
  const std::string& Database() const { return database_; }
  void SetDatabase(const std::string& value);
  bool KeepConnection() const override { return keep_connection_; }
  void SetKeepConnection(bool value);
  std::string SessionName() const override { return session_name_; }
  void SetSessionName(const std::string& value) override;

  // The session it is bound to (none only while it is being destroyed).
  TKVNSession* Session() const { return session_; }
  // The open engine database; none while closed.
  TKVNDatabaseManager* Handle() const { return handle_; }
  bool InTransaction() const { return in_transaction_; }
  // True while the database closes its datasets and its engine database.
  bool Closing() const { return closing_; }

  // Opens the database, runs the statement with a copy of the parameters (when given) through
  // the query (a temporary one, freed on every way out, when none is given) and returns the
  // number of rows it affected. A given query is left open on the rows a SELECT returns.
  std::int32_t Execute(const std::string& sql, const pw::TParams* params = nullptr,
                       TKVNQuery* query = nullptr);

  // An empty list means the whole database; the time-out is the database manager's.
  virtual void StartTransaction(const std::vector<std::string>& tables = {},
                                std::int32_t timeout = -1);
  virtual void StartTransaction(const std::vector<TKVNConstElement>& tables,
                                std::int32_t timeout);
  virtual void Commit(bool force_flush = false);
  virtual void Rollback();

  void CheckConnected() const;
  void CheckInactive() const;
  void CheckDatabaseName() const;
  // Finds the session by SessionName and joins its database list; with connect the name must
  // be known and the session is connected.
  void BindSession(bool connect);
  // Refuses a name another database of the session has, unless that one is a temporary
  // database nobody uses: that one is freed and gives way.
  void ValidateName(const std::string& name);
  // Closes every registered dataset, the last registered first.
  void CloseDataSets();

  void RegisterClient(pw::TDataSet* client) override;
  void UnRegisterClient(pw::TDataSet* client) override;

  // Used only by Execute.
  TKVNSessionProgressEvent OnProgress;
  TKVNStatusMessageEvent OnStatusMessage;
  TKVNLogMessageEvent OnLogMessage;

 protected:
  void Loaded() override;
  void Notification(pw::TComponent* component, pw::TOperation operation) override;
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return handle_ != nullptr; }

 private:
  void Join(TKVNSession* session);
  void Leave();
  // Ends the transaction with Commit or Rollback.
  void EndTransaction(bool commit, bool force_flush);

  TKVNSession* session_ = nullptr;             // bound session; not owned
  pw::TComponent* session_component_ = nullptr;  // the same, for removal notices
  bool bound_to_default_ = false;              // the bound session is the default session
  TKVNDatabaseManager* handle_ = nullptr;      // owned by the session manager
  bool in_transaction_ = false;
  bool closing_ = false;
  std::string database_name_;
  std::string database_;
  bool keep_connection_ = true;
  std::string session_name_;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_DATABASE_COMPONENT_H
