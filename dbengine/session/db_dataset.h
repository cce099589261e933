// TKVNDBDataSet: a dataset bound to a database component by DatabaseName within the session
// named by SessionName. It uses the database only while at least one of its eight usage flags
// is set (0 while open, 1 while a query is prepared, 5 during a provider transaction): the
// first flag set finds or opens the database and registers the dataset with it, clearing the
// last one unregisters and releases it.
//
//   no flag set (no database) --SetDBFlag(f, true)--> flags set (database open, registered)
//   flags set --SetDBFlag(last, false)--> no flag set (database released)
#ifndef DBENGINE_SESSION_DB_DATASET_H
#define DBENGINE_SESSION_DB_DATASET_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/session/dataset.h"

namespace kvn {

class TKVNDatabase;
class TKVNDatabaseManager;
class TKVNQuery;
class TKVNSession;
class TKVNSessionDatabase;

// The usage flags the dataset kinds set.
inline constexpr int kDBFlagOpen = 0;
inline constexpr int kDBFlagPrepared = 1;
inline constexpr int kDBFlagProviderTransaction = 5;

class TKVNDBDataSet : public TKVNDataSet {
 public:
  TKVNDBDataSet();
  ~TKVNDBDataSet() override;

  static constexpr const char* kDatabaseOpenText =
      "Cannot perform this operation on an open database";

  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(const std::string& value);

  // The database in use (nullptr while no flag is set) and its engine database.
  TKVNSessionDatabase* DatabaseInUse() const { return database_; }
  TKVNDatabase* Database() const;
  TKVNDatabaseManager* DBHandle() const;
  std::uint8_t DBFlags() const { return flags_; }

  // Sets or clears usage flag 0 to 7 and returns whether it was set before; other flags are
  // left alone.
  virtual bool SetDBFlag(int flag, bool value);
  // Opens the dataset on a cursor made elsewhere; none only clears usage flag 0.
  void OpenOnCursor(std::unique_ptr<TKVNCursor> cursor);
  // Cancels an edit, insert or key edit in hand, then closes.
  virtual void CloseDataSet();

  // ---- Provider operations
  bool PSIsSQLBased() const { return false; }
  char PSGetQuoteChar() const { return '"'; }
  // Whether the database of this DatabaseName in the session of SessionName is in a
  // transaction; an unknown session name raises.
  bool PSInTransaction() const;
  void PSStartTransaction();
  void PSEndTransaction(bool commit);
  // Runs the statement with the parameters (none for nullptr) and returns the rows affected.
  // With result_set, a new query runs it and is handed over (open when it returns rows).
  std::int32_t PSExecuteStatement(const std::string& sql, const pw::TParams* params,
                                  std::unique_ptr<TKVNQuery>* result_set = nullptr);

 protected:
  // A query gives up its prepared statement before the names it runs under change.
  virtual void UnprepareForNameChange() {}
  // While OpenOnCursor opens the dataset, the cursor it was handed; CreateHandle takes it.
  bool OpeningOnCursor() const { return opening_on_cursor_; }
  std::unique_ptr<TKVNCursor> TakeHandedCursor() { return std::move(handed_cursor_); }

  void OpenCursor(bool info_query) override;
  void CloseCursor() override;

 private:
  void UseDatabase();
  void ReleaseDatabase();

  std::string database_name_;
  std::string session_name_;
  TKVNSessionDatabase* database_ = nullptr;  // in use while a flag is set; not owned
  TKVNSession* session_ = nullptr;           // the session it was opened through
  std::uint8_t flags_ = 0;                   // usage flags, bit n for flag n
  bool opening_on_cursor_ = false;
  std::unique_ptr<TKVNCursor> handed_cursor_;
};

}  // namespace kvn

#endif  // DBENGINE_SESSION_DB_DATASET_H
