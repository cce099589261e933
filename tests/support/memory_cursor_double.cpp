// The memory cursor's moves, row reads and locate.
#include "tests/support/memory_cursor_double.h"

namespace kvn::testing {

MemoryCursorDouble::MemoryCursorDouble(const std::string& name,
                                       std::unique_ptr<RowLayoutDouble> layout,
                                       std::vector<Row> rows)
    : TKVNCursor(name, false, true, std::move(layout)), rows_(std::move(rows)) {
  BuildColumns();
  // CurrentRow is a plain pointer to the row that own_row_ owns. It must be set before FirstRow,
  // because Goto writes the values into *CurrentRow.
  own_row_ = CreateRow();
  CurrentRow = own_row_.get();
  FirstRow();
}

void MemoryCursorDouble::Goto(std::int32_t position) {
  position_ = position;
  // Reaching a row clears both flags, so stepping back after running off the end makes EOF false
  // again.
  bof_ = eof_ = rows_.empty();
  GetRow(*CurrentRow);
}

bool MemoryCursorDouble::SetToRowID(std::int32_t row_id) {
  // Row ids are positions plus one. An id out of range leaves the cursor where it was.
  if (row_id < 1 || row_id > GetRowCount()) return false;
  Goto(row_id - 1);
  return SkipRejectedRows(0);
}

void MemoryCursorDouble::GetRow(TKVNCursorRow& row) {
  row.Clear();
  if (rows_.empty()) return;
  const Row& values = rows_.at(static_cast<std::size_t>(position_));
  row.RowID = position_ + 1;
  TKVNCursorRowValues& target = row.RowValues();
  // Stops at the shorter of the two, so columns beyond the texts given for a row keep the state
  // that Clear left.
  for (std::int32_t i = 0; i < target.Count() && i < static_cast<std::int32_t>(values.size());
       ++i) {
    const auto& value = values[static_cast<std::size_t>(i)];
    if (value.has_value())
      target.Value(i)->SetAsString(*value);
    else
      target.Value(i)->SetIsNull(true);
  }
  // Loading uses setters, so any modified marks are dropped to keep a freshly read row from
  // looking edited.
  target.ClearModified();
}

void MemoryCursorDouble::NextRow() {
  if (position_ < Last())
    Goto(position_ + 1);
  else
    eof_ = true;
}

void MemoryCursorDouble::PriorRow() {
  if (position_ > 0)
    Goto(position_ - 1);
  else
    bof_ = true;
}

bool MemoryCursorDouble::FirstRow() {
  Goto(0);
  return SkipRejectedRows(1);
}

bool MemoryCursorDouble::LastRow() {
  // Last() is -1 without rows; position 0 is used then, and Goto reports both ends.
  Goto(Last() < 0 ? 0 : Last());
  return SkipRejectedRows(2);
}

bool MemoryCursorDouble::LocateRow(const TKVNMappedCursorColumns& columns,
                                   const TKVNValues& key_values, bool ignore_case,
                                   std::int32_t partial_length) {
  ++LocateCalls;
  // The search moves the cursor itself: a hit leaves it on the matching row, a miss on the last
  // one.
  for (std::int32_t i = 0; i <= Last(); ++i) {
    Goto(i);
    if (CurrentRowMatches(columns, key_values, ignore_case, partial_length)) return true;
  }
  return false;
}

}  // namespace kvn::testing
