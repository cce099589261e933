// The search columns and values a query value keeps for IN, made once from its result cursor.
#include "dbengine/query/query_values.h"

namespace kvn {

// The first call fixes the pair for the life of the query value. The positions run 0, 1, 2 and so
// on, so search value i stands for visible column i; they must be filled in before the values are
// built from them.
void TKVNQueryValue::SetUpSearch(TKVNCursor& cursor) {
  if (search_columns_) return;
  search_columns_ = std::make_unique<TKVNMappedCursorColumns>();
  const auto count = static_cast<std::int32_t>(cursor.Columns().size());
  for (std::int32_t i = 0; i < count; ++i) search_columns_->Positions.push_back(i);
  search_values_ = std::make_unique<TKVNContainedCursorColumnValues>(&cursor, *search_columns_);
}

bool TKVNQueryValue::HasRow() {
  TKVNCursor* cursor = GetResultCursor();
  return cursor != nullptr && cursor->GetRowCount() > 0;
}

TKVNValue* TKVNQueryValue::ResultColumnValue(std::int32_t i) {
  TKVNCursor* cursor = GetResultCursor();
  if (cursor == nullptr || cursor->CurrentRow == nullptr || i < 0 ||
      i >= static_cast<std::int32_t>(cursor->Columns().size()))
    return nullptr;
  // A visible column's place in the list need not be its place in the row, so i is translated
  // before the row is read, and a position outside the row answers nil.
  const std::int32_t position =
      cursor->TableColumnOf(cursor->Columns()[static_cast<std::size_t>(i)]);
  TKVNCursorRowValues& row = cursor->CurrentRow->RowValues();
  return position >= 0 && position < row.Count() ? row.Value(position) : nullptr;
}

TKVNMappedCursorColumns& TKVNQueryValue::SearchColumns(TKVNCursor& cursor) {
  SetUpSearch(cursor);
  return *search_columns_;
}

TKVNValues& TKVNQueryValue::SearchValues(TKVNCursor& cursor) {
  SetUpSearch(cursor);
  return *search_values_;
}

// The cast also covers a nil value, so callers may pass one and get nil back.
TKVNCursor* OneColumnResultCursor(TKVNValue* value) {
  auto* source = dynamic_cast<TKVNQueryValue*>(value);
  TKVNCursor* cursor = source != nullptr ? source->GetResultCursor() : nullptr;
  return cursor != nullptr && cursor->Columns().size() == 1 ? cursor : nullptr;
}

}  // namespace kvn
