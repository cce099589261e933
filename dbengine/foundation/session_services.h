// The least a table, filter, cursor or evaluator needs of the session and of an open database
// it works in: who the user is, which computer the session runs on, where status and log texts
// go, and the database's name, transaction state and closing. The local session and database
// managers implement these; tests give doubles.
#ifndef DBENGINE_FOUNDATION_SESSION_SERVICES_H
#define DBENGINE_FOUNDATION_SESSION_SERVICES_H

#include <cstdint>
#include <memory>
#include <string>

namespace kvn {

class TKVNCatalog;
class TKVNCursor;
class TKVNDatabaseStatementOperations;
class TKVNHandleObjects;
class TKVNMemoryStream;
class TKVNQueryServices;
class TKVNSessionStatementOperations;

// The private copies of cursors' rows that cached updates work on. The caching cursor keeps
// the cache cursor it was given for the rest of its life.
class TKVNCursorCache {
 public:
  virtual ~TKVNCursorCache() = default;
  // A cursor over a new private table with the cursor's columns and indexes; 1307 when the
  // cursor has no usable primary key.
  virtual std::unique_ptr<TKVNCursor> StartCachedUpdates(TKVNCursor& cursor) = 0;
  // The cursor's rows copied into the cache in place of what it held; copying is no change.
  virtual void LoadCache(TKVNCursor& cursor, TKVNCursor& cache_cursor) = 0;
  // The changes made through the cache cursor, in order, as a stream of logged updates
  // (int32 length and change record each) appended to the target.
  virtual void SaveUpdates(TKVNCursor& cache_cursor, TKVNMemoryStream& target) = 0;
  // The changes made through the cache cursor forgotten.
  virtual void ClearUpdates(TKVNCursor& cache_cursor) = 0;
};

class TKVNSessionServices {
 public:
  virtual ~TKVNSessionServices() = default;
  // The user at the top of the session's current-user stack.
  virtual std::string GetCurrentUserName() = 0;
  // The computer name from the session's environment.
  virtual std::string GetComputerName() = 0;
  virtual void StatusMessage(const std::string& text) = 0;
  virtual void LogMessage(const std::string& text) = 0;
  // The current user is stacked and the named one becomes current until PopCurrentUser.
  virtual void PushCurrentUser(const std::string& user_name) = 0;
  virtual void PopCurrentUser() = 0;
  // An error log event with the operation's code for a failure that goes on afterwards: an
  // engine error with its code and message, any other with code 9999.
  virtual void LogException(std::int32_t operation, std::int32_t error_code,
                            const std::string& message) = 0;
  // The session's table of open cursors: a cursor registers there as it opens, which gives
  // it its handle, and leaves as it is freed. None where the session keeps no such table.
  virtual TKVNHandleObjects* CursorHandles() { return nullptr; }
  // The configuration, store and file operations of definition and maintenance statements
  // (dbengine/query/statement_operations.h); none where the session carries no statements.
  virtual TKVNSessionStatementOperations* StatementOperations() { return nullptr; }
  // The session's cursor cache; none where the session cannot cache updates.
  virtual TKVNCursorCache* CursorCache() { return nullptr; }
};

class TKVNDatabaseServices {
 public:
  virtual ~TKVNDatabaseServices() = default;
  virtual std::string GetDatabaseName() = 0;
  // Bit 0 of the database's flags.
  virtual bool InTransaction() = 0;
  // The transaction bit of the base table of that name in the catalog's default schema;
  // false when there is no such base table.
  virtual bool TableInTransaction(const std::string& table_name) = 0;
  virtual void Close() = 0;
  // The open database's catalog; none while it has no catalog loaded.
  virtual TKVNCatalog* GetCatalog() { return nullptr; }
  // The database's table of the cursors open on it, under the handles the session gave them.
  virtual TKVNHandleObjects* CursorHandles() { return nullptr; }
  // The catalog operations of definition and maintenance statements
  // (dbengine/query/statement_operations.h); none where the database carries no statements.
  virtual TKVNDatabaseStatementOperations* StatementOperations() { return nullptr; }
  // What the query executors need beyond these services (dbengine/query/local/query_manager.h);
  // none where the database gives them nothing more. Asked for at every statement's set-up,
  // where a cast across the two classes would search the whole class tree each time.
  virtual TKVNQueryServices* QueryServices() { return nullptr; }
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_SESSION_SERVICES_H
