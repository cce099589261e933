// The value of a table reference in a FROM list: it opens the table's cursor on first use and
// holds it with its current row, through which the query's expressions read column values
// and through which the join loops move. As a value it stands for the first column of the
// current row.
#ifndef DBENGINE_QUERY_LOCAL_CURSOR_VALUE_H
#define DBENGINE_QUERY_LOCAL_CURSOR_VALUE_H

#include <memory>
#include <string>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/value.h"

namespace kvn {

class TKVNDatabaseServices;
class TKVNExprToken;
class TKVNLocalExprEvaluator;

// How a table reference reaches its table: the session opens a named database, or raises the
// use count of the evaluation context's current one (empty name), and the database opens the
// table's cursor, not read-only. The database is closed again through its services.
class TKVNTableCursorSource {
 public:
  virtual ~TKVNTableCursorSource() = default;
  virtual TKVNDatabaseServices& OpenDatabase(const std::string& name) = 0;
  virtual std::unique_ptr<TKVNCursor> OpenTableCursor(TKVNDatabaseServices& database,
                                                      const std::string& schema_name,
                                                      const std::string& table_name) = 0;
};

class TKVNCursorValue : public TKVNReferenceValue {
 public:
  // The reference node carries the database, schema and table names, the alias and the
  // position; evaluator, node and source are not owned.
  TKVNCursorValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& table_reference,
                  TKVNTableCursorSource& source);
  ~TKVNCursorValue() override;
  TKVNCursorValue(const TKVNCursorValue&) = delete;
  TKVNCursorValue& operator=(const TKVNCursorValue&) = delete;

  // Opens the cursor the first time, else refreshes it; then onto the first row, read into
  // the row buffer. A table that cannot be opened leaves no cursor and its database closed.
  void OpenOrRefresh();
  // 1000 when the cursor is not open.
  void CheckOpen();
  TKVNLocalExprEvaluator& Evaluator() const { return evaluator_; }
  TKVNCursor* Cursor() const { return cursor_.get(); }
  TKVNCursorRow* Row() const { return row_.get(); }
  // The first cursor column of the current row.
  TKVNValue& GetReferencedValue() override;

 private:
  TKVNLocalExprEvaluator& evaluator_;
  TKVNExprToken& reference_;
  TKVNTableCursorSource& source_;
  TKVNDatabaseServices* database_ = nullptr;  // its use is held while the cursor is open
  std::unique_ptr<TKVNCursor> cursor_;
  std::unique_ptr<TKVNCursorRow> row_;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_CURSOR_VALUE_H
