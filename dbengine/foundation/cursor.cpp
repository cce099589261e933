// The behaviour the abstract cursor carries itself: the active index and its bookmark columns,
// the key values of a row, row locks, skipping rows the filter rejects, matching the current
// row against key values, and the cursor row's stream form.
#include "dbengine/foundation/cursor.h"

#include <algorithm>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/string_routines.h"
namespace kvn {
namespace {
// Callers without a name at hand pass a column id or position as text, so RaiseNotFound("column",
// "7") reads "The column 7 does not exist".
[[noreturn]] void RaiseNotFound(const std::string& kind, const std::string& name) {
  throw EKVNException(401, FormatText("The %s %s does not exist", {kind, name}));
}

// Column i of the active index; nullptr beyond its columns.
const TKVNCursorIndexColumn* BookmarkColumn(const TKVNCursor& cursor, std::int32_t index) {
  // The pointer handed out leads into the cursor's own list, which SetActiveIndex overwrites, so
  // callers read it at once and do not keep it.
  const auto& columns = cursor.BookmarkColumns();
  if (index < 0 || index >= static_cast<std::int32_t>(columns.size())) return nullptr;
  return &columns[static_cast<std::size_t>(index)];
}
}  // namespace

void TKVNMappedCursorColumns::SaveToStream(TKVNMemoryStream& stream) const {
  // Three positions take 16 bytes, four for the count and four for each position; LoadFromStream
  // relies on that width when it checks the count.
  stream.WriteInt32(static_cast<std::int32_t>(Positions.size()));
  for (std::int32_t position : Positions) stream.WriteInt32(position);
}

void TKVNMappedCursorColumns::LoadFromStream(TKVNMemoryStream& stream,
                                             std::int32_t column_count) {
  // Earlier positions are dropped before the stream is checked, so a load that throws leaves the
  // selection empty or holding just the positions read so far.
  Positions.clear();
  std::int32_t count = stream.ReadInt32();
  // The count is tested against the bytes left before the loop trusts it: 10 remaining bytes admit
  // at most 2 positions. Dividing the remainder, rather than multiplying the count, cannot
  // overflow.
  if (count < 0 || count > stream.GetRemaining() / 4)
    throw EKVNException(401, "The column selection is damaged");
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t position = stream.ReadInt32();
    // Later users subscript the cursor's columns with these positions without a check of their
    // own, so an out-of-range one has to be stopped here.
    if (position < 0 || position >= column_count)
      RaiseNotFound("column", std::to_string(position));
    Positions.push_back(position);
  }
}

TKVNCursorRowValues::TKVNCursorRowValues(TKVNCursorRow* row, TKVNRowLayout* columns)
    : TKVNRowValues(columns), row_(row) {
  CreateValues();
}

void TKVNCursorRowValues::ReadBlob(std::int32_t block, TKVNMemoryStream& target,
                                   bool compressed) {
  // The row's first storage attribute goes along with the block, so the attributes must belong to
  // the row whose blob is read. InitializeRowCopy keeps this one while it zeroes the second.
  row_->Cursor()->ReadBlob(row_->Attributes[0], block, compressed, target);
}

void TKVNCursorRowValues::WriteBlob(bool flag, std::int32_t& block, std::int32_t& size,
                                    std::int32_t compression_level, TKVNMemoryStream& source) {
  row_->Cursor()->WriteBlob(flag, block, size, compression_level, source);
}

void TKVNCursorRowValues::EvaluateExpr(TKVNExpr* expression, TKVNValue& result) {
  row_->Cursor()->EvaluateRowExpr(expression, *this, result);
}

std::int32_t TKVNCursorKeyValues::GetColumnCollation(std::int32_t index) {
  const TKVNCursorIndexColumn* column = BookmarkColumn(*cursor_, index);
  // A position beyond the active index's columns answers collation 0, and IsColumnDescending
  // answers false for it, rather than failing.
  return column != nullptr ? column->Collation : 0;
}

bool TKVNCursorKeyValues::IsColumnDescending(std::int32_t index) {
  const TKVNCursorIndexColumn* column = BookmarkColumn(*cursor_, index);
  return column != nullptr && column->Descending;
}

std::int32_t TKVNCursorKeyValues::GetRowID() const {
  std::int32_t active = cursor_->GetActiveIndex();
  // Zero stands for "no row id in this key": it is the answer without an active index and for
  // primary key and text indexes. Normal, foreign key and unique indexes take the id from the row.
  if (active < 0) return 0;
  std::int32_t type = cursor_->Indexes()[static_cast<std::size_t>(active)].Type;
  if (type != kIndexNormal && type != kIndexForeignKey && type != kIndexUnique) return 0;
  // The row id is the first column; a layout read from a damaged reply may have none.
  if (row_->RowValues().Count() == 0) return 0;
  return row_->RowValues().Value(0)->AsInteger();
}

namespace {
// A contained value typed like the table column.
TKVNValue* ValueLike(TKVNColumnLayout* column, std::int32_t collation) {
  // The caller owns the new value. Collation is a parameter because the two users differ: a key
  // takes the index column's collation, a column selection the table column's own.
  auto* value = new TKVNContainedValue();
  value->SetDataType(column->DataType());
  value->SetSubType(column->SubType());
  value->SetLength(column->Length());
  value->SetScale(column->Scale());
  value->SetCollation(collation);
  return value;
}
}  // namespace

// The referencing base never frees; these values are this list's own.
TKVNContainedCursorKeyValues::TKVNContainedCursorKeyValues(TKVNCursor* cursor) : cursor_(cursor) {
  // The values are laid out for the index active now, and none are made when there is none. A
  // later SetActiveIndex does not rebuild them, although the collation and direction answers
  // follow the cursor's new index.
  for (const TKVNCursorIndexColumn& column : cursor->BookmarkColumns()) {
    std::int32_t position = cursor->TableColumns().IndexOfID(column.ColumnID);
    if (position < 0) RaiseNotFound("column", std::to_string(column.ColumnID));
    Add(ValueLike(cursor->TableColumns().GetColumn(position), column.Collation));
  }
}

TKVNContainedCursorKeyValues::~TKVNContainedCursorKeyValues() {
  for (std::int32_t i = 0; i < Count(); ++i) delete Value(i);
}

void TKVNContainedCursorKeyValues::Assign(const TKVNValues& other) {
  if (&other == this) return;
  // With three values here and two in the other list, the first two are assigned and the third
  // keeps what it held.
  const std::int32_t common = std::min(Count(), other.Count());
  for (std::int32_t i = 0; i < common; ++i) {
    TKVNValue* source = other.Value(i);
    if (source != nullptr)
      Value(i)->Assign(*source);
    else
      Value(i)->SetIsNull(true);
  }
  // A plain value list carries no row id, so assigning from one leaves the id already kept here
  // unchanged.
  if (auto* key = dynamic_cast<const TKVNKeyValues*>(&other)) SetRowID(key->GetRowID());
}

std::int32_t TKVNContainedCursorKeyValues::GetColumnCollation(std::int32_t index) {
  const TKVNCursorIndexColumn* column = BookmarkColumn(*cursor_, index);
  return column != nullptr ? column->Collation : 0;
}

bool TKVNContainedCursorKeyValues::IsColumnDescending(std::int32_t index) {
  const TKVNCursorIndexColumn* column = BookmarkColumn(*cursor_, index);
  return column != nullptr && column->Descending;
}

TKVNContainedCursorColumnValues::TKVNContainedCursorColumnValues(
    TKVNCursor* cursor, const TKVNMappedCursorColumns& columns) {
  // Positions count visible columns, while the layout counts hidden ones too. If the table's first
  // column is hidden, cursor position 0 is table position 1, hence the step through TableColumnOf.
  for (std::int32_t position : columns.Positions) {
    TKVNColumnLayout* column = cursor->TableColumns().GetColumn(
        cursor->TableColumnOf(cursor->Columns()[static_cast<std::size_t>(position)]));
    Add(ValueLike(column, column->Collation()));
  }
}

TKVNCursorRow::TKVNCursorRow(TKVNCursor* cursor) : cursor_(cursor) {
  // The order matters: the buffer gets its size from the table columns before the values are
  // attached to it, and BuildBookmarkValues comes last because it takes pointers to those values.
  // The table columns must be complete by now.
  row_buffer_.SetSize(cursor->TableColumns().RowSize());
  row_values_ = std::make_unique<TKVNCursorRowValues>(this, &cursor->TableColumns());
  row_values_->SetRowBuffer(&row_buffer_);
  bookmark_values_ = std::make_unique<TKVNCursorKeyValues>(cursor, this);
  key_values_ = std::make_unique<TKVNCursorKeyValues>(cursor, this);
  BuildBookmarkValues();
}

void TKVNCursorRow::BuildBookmarkValues() {
  // The bookmark holds pointers to the row's values, not copies, so it follows whatever is loaded
  // into the row. It needs rebuilding when the active index changes, not when the row does.
  bookmark_values_->ClearReferences();
  TKVNRowLayout& columns = cursor_->TableColumns();
  for (const TKVNCursorIndexColumn& column : cursor_->BookmarkColumns()) {
    std::int32_t position = columns.IndexOfID(column.ColumnID);
    if (position < 0) RaiseNotFound("column", std::to_string(column.ColumnID));
    bookmark_values_->Add(row_values_->Value(position));
  }
}

// Bookmark and key values are left out: they point at this row's own values, and taking over the
// other row's pointers would tie this row to the other's lifetime.
void TKVNCursorRow::Assign(TKVNCursorRow& other) {
  RowID = other.RowID;
  State = other.State;
  for (int i = 0; i < 3; ++i) Attributes[i] = other.Attributes[i];
  row_values_->Assign(other.RowValues());
}

void TKVNCursorRow::SaveToStreamEx(TKVNMemoryStream& stream, bool with_modified) {
  // The fixed part is 17 bytes: row id 4, state 1, three attributes 12. LoadFromStreamEx reads in
  // the same order and must be given the same with_modified as the save.
  stream.WriteInt32(RowID);
  stream.WriteByte(State);
  for (std::int32_t attribute : Attributes) stream.WriteInt32(attribute);
  row_values_->SaveRowToStream(stream, with_modified);
}

void TKVNCursorRow::LoadFromStreamEx(TKVNMemoryStream& stream, bool with_modified) {
  RowID = stream.ReadInt32();
  State = stream.ReadByte();
  for (std::int32_t& attribute : Attributes) attribute = stream.ReadInt32();
  row_values_->LoadRowFromStream(stream, with_modified);
}

TKVNRowUnderTestScope::TKVNRowUnderTestScope(TKVNCursor* cursor, TKVNValues* row)
    : cursor_(cursor), saved_(cursor != nullptr ? cursor->RowUnderTest : nullptr) {
  // Without a cursor the scope does nothing. The previous row is put back rather than nullptr, so
  // scopes may nest when one filter test starts another on the same cursor.
  if (cursor_ != nullptr) cursor_->RowUnderTest = row;
}

TKVNRowUnderTestScope::~TKVNRowUnderTestScope() {
  if (cursor_ != nullptr) cursor_->RowUnderTest = saved_;
}

TKVNCursor::TKVNCursor(const std::string& name, bool open_option, bool read_only,
                       std::unique_ptr<TKVNRowLayout> table_columns)
    : name_(name),
      read_only_(read_only),
      open_option_(open_option),
      table_columns_(std::move(table_columns)) {}

TKVNCursor::~TKVNCursor() = default;

void TKVNCursor::SetActiveIndex(std::int32_t position) {
  // An unchanged or out-of-range position is ignored without an error, so passing -1 does not
  // switch the active index off.
  if (position == GetActiveIndex() || position < 0 ||
      position >= static_cast<std::int32_t>(indexes_.size()))
    return;
  const TKVNCursorIndex& index = indexes_[static_cast<std::size_t>(position)];
  bookmark_columns_ = index.Columns;
  not_primary_key_ = index.Type != kIndexPrimaryKey;
  active_index_name_ = index.Name;
  active_index_ = position;
  // This must follow the assignment of bookmark_columns_, which BuildBookmarkValues reads. Other
  // rows made by CreateRow are not touched and keep referring to the former index's columns until
  // they are rebuilt.
  if (CurrentRow != nullptr) CurrentRow->BuildBookmarkValues();
}

void TKVNCursor::SetActiveIndexName(const std::string& name) {
  // With no index active yet, an empty name still picks the default index.
  if (GetActiveIndex() >= 0 && EqualsIgnoreCase(name, active_index_name_)) return;
  std::int32_t found = -1;
  // A name of blanks counts as empty and leads to the default index; a name that matches no index
  // raises.
  if (TrimmedLength(name) > 0) {
    for (std::size_t i = 0; i < indexes_.size() && found < 0; ++i)
      if (EqualsIgnoreCase(indexes_[i].Name, name)) found = static_cast<std::int32_t>(i);
    if (found < 0) RaiseNotFound("index", name);
  } else {
    // The type loop is the outer one, so a primary key wins over a normal index listed before it;
    // within a type the first in the list is taken. With neither present the active index stays as
    // it was.
    for (std::int32_t type : {kIndexPrimaryKey, kIndexNormal}) {
      for (std::size_t i = 0; i < indexes_.size() && found < 0; ++i)
        if (indexes_[i].Type == type) found = static_cast<std::int32_t>(i);
    }
    if (found < 0) return;
  }
  SetActiveIndex(found);
}

void TKVNCursor::RaiseReadOnly() {
  throw EKVNException(1000, FormatText("An error occurred with the cursor %s (%s)",
                                       {name_, "An attempt was made to update a read-only cursor"}));
}

void TKVNCursor::RaiseFilterError(const std::string& text) {
  throw EKVNException(1001, FormatText("A filter error occurred (%s)", {text}));
}

// This asks about the row the cursor stands on, whereas LockRow and UnlockRow go by the id in the
// row passed to them.
bool TKVNCursor::IsRowLocked() { return row_locks_.IsRowLocked(GetRowID()); }

void TKVNCursor::LockRow(TKVNCursorRow& row) { row_locks_.AddRowLock(this, row.RowID, 1); }

void TKVNCursor::UnlockRow(TKVNCursorRow& row) { row_locks_.RemoveRowLock(row.RowID); }

void TKVNCursor::UnlockAllRows() { row_locks_.Clear(); }

// Every implementation moves one row and then skips as here, so the base does it once.
bool TKVNCursor::NextAcceptedRow() {
  NextRow();
  return SkipRejectedRows(1);
}

bool TKVNCursor::PriorAcceptedRow() {
  PriorRow();
  return SkipRejectedRows(2);
}

// Nothing moves first: the current row is tested where it is, and 0 walks forward first just as 1
// does.
bool TKVNCursor::ResyncAcceptedRow() { return SkipRejectedRows(0); }

std::unique_ptr<TKVNCursorRow> TKVNCursor::CreateRow() {
  return std::make_unique<TKVNCursorRow>(this);
}

void TKVNCursor::InitializeRowCopy(TKVNCursorRow& row) {
  // The row must be filled before the resets below, or the fetch would bring the original's ids
  // back. Without refresh, the source row is read but not fetched for editing.
  GetCurrentRow(row, false);
  row.RowID = 0;
  row.Attributes[1] = 0;
  // The row id is also stored as the first column, the one GetRowID reads, so both places are
  // cleared for the copy.
  row.RowValues().Value(0)->SetAsInteger(0);
  row.RowValues().LoadBlobs();
  row.RowValues().SetAllModified(true);
}

void TKVNCursor::GetRowKeyValues(TKVNCursorRow& row, std::int32_t count) {
  TKVNCursorKeyValues& keys = row.KeyValues();
  keys.ClearReferences();
  std::int32_t active = GetActiveIndex();
  if (active < 0) return;
  const auto& columns = indexes_[static_cast<std::size_t>(active)].Columns;
  std::int32_t m = static_cast<std::int32_t>(columns.size());
  // -1 asks for the whole key. A larger count is cut to the index, so 5 on a three-column index
  // gives 3 references; 0 gives an empty key.
  if (count != -1) m = std::min(count, m);
  for (std::int32_t i = 0; i < m; ++i) {
    std::int32_t position = table_columns_->IndexOfID(columns[static_cast<std::size_t>(i)].ColumnID);
    if (position < 0) RaiseNotFound("column", std::to_string(columns[static_cast<std::size_t>(i)].ColumnID));
    keys.Add(row.RowValues().Value(position));
  }
}

void TKVNCursor::CheckReadOnly() {
  if (read_only_) RaiseReadOnly();
}

bool TKVNCursor::RowAccepted() {
  // A filter that leaves the flag alone accepts the row. RowFilter must be set, since calling an
  // empty std::function throws; SkipRejectedRows tests it before the walk.
  bool accept = true;
  RowFilter(accept);
  return accept;
}

// Each walk refreshes only the flag of its own direction: after a forward walk ran into the
// end and the backward one came back to an accepted row, EOF stays set, so that a caller
// stepping forward sees the end rather than the row it already had.
[[gnu::noinline]] bool TKVNCursor::WalkToAcceptedRow(std::int32_t direction) {
  // Take rows A, B, C with only A accepted, standing on B, direction 1. B and C are rejected, EOF
  // is set, and the backward walk then reaches A. The result is false because rows were skipped,
  // and EOF stays true beside an accepted current row.
  if (GetRowCount() < 1) return true;
  bool result = true;
  auto walk = [&](bool forward) {
    // The reference is to the cached flag, which SkipRejectedRows refreshed just before, so a
    // cursor already at that edge tests no row in this direction.
    bool& edge = forward ? eof_ : bof_;
    while (!edge) {
      // The row is read into CurrentRow before each test so that the filter judges the row the
      // cursor is on; CurrentRow must therefore be set whenever a filter is.
      GetRow(*CurrentRow);
      if (RowAccepted()) return true;
      if (forward) {
        NextRow();
        edge = GetEOF();
      } else {
        PriorRow();
        edge = GetBOF();
      }
      result = false;
    }
    return false;
  };
  bool backward_first = direction >= 2;
  if (walk(!backward_first)) return result;
  // The outcome of this second walk is not needed: if it also finds nothing, a rejected row has
  // already made the result false and both edge flags are set.
  walk(backward_first);
  return result;
}

bool TKVNCursor::CurrentRowMatches(const TKVNMappedCursorColumns& columns,
                                   const TKVNValues& key_values, bool ignore_case,
                                   std::int32_t partial_length) {
  if (GetBOF() && GetEOF()) return false;
  // The temporary row lives until the full expression ends, which covers the whole call. A caller
  // testing many rows can pass one of its own to the other overload and spare a new row each time.
  return CurrentRowMatches(columns, key_values, ignore_case, partial_length, *CreateRow());
}

bool TKVNCursor::CurrentRowMatches(const TKVNMappedCursorColumns& columns,
                                   const TKVNValues& key_values, bool ignore_case,
                                   std::int32_t partial_length, TKVNCursorRow& row) {
  if (GetBOF() && GetEOF()) return false;
  // Row values are numbered by table column, so the visible positions are translated first, in the
  // selection's order, to stay paired with the key values.
  std::vector<std::int32_t> table_positions;
  for (std::int32_t position : columns.Positions)
    table_positions.push_back(TableColumnOf(columns_[static_cast<std::size_t>(position)]));
  // Reading into the given row overwrites it but leaves CurrentRow's contents to the
  // implementation's own use.
  GetRow(row);
  return row.RowValues().CompareColumns(key_values, partial_length, table_positions,
                                        ignore_case) == 0;
}

std::int32_t TKVNCursor::PartialKeyLength(const TKVNValues& key_values) {
  std::int32_t active = GetActiveIndex();
  if (key_values.Count() == 0 || active < 0) return 0;
  const auto& columns = indexes_[static_cast<std::size_t>(active)].Columns;
  // Just the last key value can be partial. For the key ("DE", "Sm") on two character columns the
  // answer is 2; 0 means a full comparison and also comes back for a non-character column, an
  // empty text or more values than index columns.
  std::size_t last = static_cast<std::size_t>(key_values.Count() - 1);
  if (last >= columns.size()) return 0;
  std::int32_t position = table_columns_->IndexOfID(columns[last].ColumnID);
  if (position < 0 || table_columns_->GetColumn(position)->DataType() != kTypeCharacter) return 0;
  return static_cast<std::int32_t>(key_values.Value(static_cast<std::int32_t>(last))->AsString().size());
}

void TKVNCursor::BuildColumns() {
  const std::int32_t count = table_columns_->ColumnCount();
  // New entries are appended to those already present, so a second call would list the columns
  // twice. The clamp keeps a negative count from turning into a huge unsigned size.
  columns_.reserve(columns_.size() + static_cast<std::size_t>(std::max(count, 0)));
  for (std::int32_t i = 0; i < count; ++i) {
    TKVNColumnLayout* column = table_columns_->GetColumn(i);
    // Leaving hidden columns out is what makes cursor positions differ from table positions; the
    // column id stored below is the link between them.
    if (column->Hidden()) continue;
    TKVNCursorColumn& entry = columns_.emplace_back();
    entry.ColumnID = column->ObjectID();
    entry.Name = column->Name();
    entry.Description = column->Description();
    entry.ReadOnly = column->ReadOnly();
  }
}

std::int32_t TKVNCursor::TableColumnOf(const TKVNCursorColumn& column) {
  std::int32_t position = table_columns_->IndexOfID(column.ColumnID);
  // Raising here means that a returned position is valid, and callers pass it to GetColumn without
  // testing it.
  if (position < 0) RaiseNotFound("column", std::to_string(column.ColumnID));
  return position;
}

std::unique_ptr<TKVNMappedCursorColumns> TKVNCursor::MapColumnNames(const std::string& text) {
  auto mapped = std::make_unique<TKVNMappedCursorColumns>();
  std::string rest = text;
  while (!rest.empty()) {
    // Spaces after a semicolon are dropped, so "ID; Name" finds both columns. The order of the
    // text is kept, and a name given twice is mapped twice.
    std::string name = TrimLeftChar(SplitFirst(rest, ";"), ' ');
    std::int32_t found = -1;
    for (std::size_t i = 0; i < columns_.size() && found < 0; ++i)
      if (EqualsIgnoreCase(columns_[i].Name, name)) found = static_cast<std::int32_t>(i);
    if (found < 0) RaiseNotFound("column", name);
    mapped->Positions.push_back(found);
  }
  return mapped;
}

std::unique_ptr<TKVNMappedCursorColumns> TKVNCursor::GetActiveIndexColumns() {
  auto mapped = std::make_unique<TKVNMappedCursorColumns>();
  std::int32_t active = GetActiveIndex();
  if (active < 0) return mapped;
  for (const TKVNCursorIndexColumn& column : indexes_[static_cast<std::size_t>(active)].Columns) {
    std::int32_t position = table_columns_->IndexOfID(column.ColumnID);
    // Columns missing from the table or hidden from the cursor are passed over, so an index on
    // three columns with the middle one hidden yields two positions. The result can thus be
    // shorter than the index and not line up with its columns.
    if (position < 0) continue;
    const std::string& name = table_columns_->GetColumn(position)->Name();
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (EqualsIgnoreCase(columns_[i].Name, name)) {
        mapped->Positions.push_back(static_cast<std::int32_t>(i));
        break;
      }
  }
  return mapped;
}

TKVNCursorIndex* TKVNCursor::FindIndexForColumns(const TKVNMappedCursorColumns& columns,
                                                 bool case_insensitive) {
  // Order counts: an index on A, B, C serves a selection of A, B but not B, A. An empty selection
  // fits the first index that is not a text index. The pointer returned leads into indexes_ and
  // lasts only while that list is unchanged.
  for (TKVNCursorIndex& index : indexes_) {
    if (index.Type == kIndexText || index.Columns.size() < columns.Positions.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < columns.Positions.size() && matches; ++i) {
      const TKVNCursorColumn& column = columns_[static_cast<std::size_t>(columns.Positions[i])];
      const TKVNCursorIndexColumn& index_column = index.Columns[i];
      if (index_column.ColumnID != column.ColumnID) {
        matches = false;
        continue;
      }
      std::int32_t position = TableColumnOf(column);
      // Case has to agree both ways for character columns: a case-insensitive index is refused for
      // a case-sensitive search and the reverse. Other types ignore the flag.
      if (table_columns_->GetColumn(position)->DataType() == kTypeCharacter &&
          ((index_column.Collation & kCaseInsensitiveBit) != 0) != case_insensitive)
        matches = false;
    }
    if (matches) return &index;
  }
  return nullptr;
}

}  // namespace kvn
