// The search columns and values a query value keeps for IN, made once from its result cursor.
#include "dbengine/query/query_values.h"

namespace kvn {

void TKVNQueryValue::SetUpSearch(TKVNCursor& cursor) {
  if (search_columns_) return;
  search_columns_ = std::make_unique<TKVNMappedCursorColumns>();
  const auto count = static_cast<std::int32_t>(cursor.Columns().size());
  for (std::int32_t i = 0; i < count; ++i) search_columns_->Positions.push_back(i);
  search_values_ = std::make_unique<TKVNContainedCursorColumnValues>(&cursor, *search_columns_);
}

TKVNMappedCursorColumns& TKVNQueryValue::SearchColumns(TKVNCursor& cursor) {
  SetUpSearch(cursor);
  return *search_columns_;
}

TKVNValues& TKVNQueryValue::SearchValues(TKVNCursor& cursor) {
  SetUpSearch(cursor);
  return *search_values_;
}

}  // namespace kvn
