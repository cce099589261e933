// The values of a sub-query node and of a FROM entry as far as the evaluator reaches them: a
// query value produces its result and answers the cursor over it; a cursor value opens the
// cursor behind a table source. The query and cursor steps of the local engine fill in how
// (producing rows, opening tables); the evaluator only calls these operations.
#ifndef DBENGINE_QUERY_QUERY_VALUES_H
#define DBENGINE_QUERY_QUERY_VALUES_H

#include <cstdint>
#include <memory>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/cursor.h"

namespace kvn {

class TKVNCursorValue : public TKVNContainedValue {
 public:
  // Nil while the cursor is closed.
  virtual TKVNCursor* GetCursor() = 0;
  virtual void OpenCursor() = 0;
};

class TKVNQueryValue : public TKVNContainedValue {
 public:
  // Produces the query's result (the evaluate operation of the query step).
  virtual void Execute() = 0;
  // The cursor over the result; nil before Execute or when there is none.
  virtual TKVNCursor* GetResultCursor() = 0;
  // Column i of the result cursor's current row; nil when there is none.
  virtual TKVNValue* ResultColumnValue(std::int32_t i);
  // Whether the result has a row (EXISTS): its cursor's row count.
  virtual bool HasRow();

  // The visible result columns and one value for each, typed like them, set up on first use
  // for IN: the tested values are copied into the search values and located in the result.
  TKVNMappedCursorColumns& SearchColumns(TKVNCursor& cursor);
  TKVNValues& SearchValues(TKVNCursor& cursor);

 private:
  void SetUpSearch(TKVNCursor& cursor);
  std::unique_ptr<TKVNMappedCursorColumns> search_columns_;
  std::unique_ptr<TKVNValues> search_values_;
};

// The result cursor of a sub-query value holding one column, already produced; nil for any
// other value.
TKVNCursor* OneColumnResultCursor(TKVNValue* value);

}  // namespace kvn

#endif  // DBENGINE_QUERY_QUERY_VALUES_H
