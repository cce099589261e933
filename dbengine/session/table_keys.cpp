// The table's keys: the six key buffers and their editing in dsSetKey, searches by key, key
// ranges on the cursor, the master link that keeps a detail table to its master's range, and
// what the filter state saves of them.
#include <algorithm>

#include "dbengine/foundation/cursor.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/table_component.h"
#include "platform/data/data_error.h"

namespace kvn {

using pw::TDataSetState;

// ---- Key buffers

void TKVNTable::AllocateKeyBuffers() {
  // Twelve records in all: the six working buffers and a second set that SaveFilterState copies
  // them into.
  for (TKVNKeyBuffers* set : {&keys_, &saved_keys_})
    for (TKVNKeyBuffer& buffer : *set) {
      buffer = TKVNKeyBuffer();
      buffer.Record = AllocRecordBuffer();
    }
  key_being_edited_ = nullptr;
}

void TKVNTable::FreeKeyBuffers() {
  for (TKVNKeyBuffers* set : {&keys_, &saved_keys_})
    for (TKVNKeyBuffer& buffer : *set) {
      // Buffers that were never allocated have a null Record and are skipped, so this can also run
      // on a table whose buffers do not exist.
      if (buffer.Record != nullptr) FreeRecordBuffer(buffer.Record);
      buffer = TKVNKeyBuffer();
    }
  // The pointer refers to an element of keys_ whose record is gone, so it must not be kept.
  key_being_edited_ = nullptr;
}

TKVNCursorRow& TKVNTable::KeyRow(const TKVNKeyBuffer& buffer) {
  // Buffers hold no row themselves, and the lookup is made on each use. That is why FreeBlobCaches
  // can have the row objects replaced without touching the buffers.
  TKVNCursorRow* row = RowOf(buffer.Record);
  if (row == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
  return *row;
}

void TKVNTable::CopyKeyBuffer(const TKVNKeyBuffer& from, TKVNKeyBuffer& to) {
  to.Modified = from.Modified;
  to.FieldCount = from.FieldCount;
  // Only the values are copied. Each buffer keeps its own Record, so no two share one and
  // FreeKeyBuffers releases each once.
  KeyRow(to).Assign(KeyRow(from));
}

void TKVNTable::ClearKeyBuffer(TKVNKeyBuffer& buffer) {
  buffer.Modified = false;
  buffer.FieldCount = 0;
  KeyRow(buffer).Clear();
}

bool TKVNTable::KeyBuffersEqual(TKVNKeyBuffer& a, TKVNKeyBuffer& b) {
  // Equal values are not enough: (7) given as one column and (7, cleared) given as two hold the
  // same row values but stand for different keys.
  if (a.Modified != b.Modified || a.FieldCount != b.FieldCount) return false;
  return KeyRow(a).RowValues().Compare(KeyRow(b).RowValues(), 0, false) == 0;
}

void TKVNTable::EditKeyBuffer(TKVNKeyIndex index, bool clear) {
  // Has to come first: it ends a key edit still going on, and that edit may need the save copy,
  // which is overwritten below.
  CheckBrowseMode();
  TKVNKeyBuffer& buffer = keys_[static_cast<std::size_t>(index)];
  if (buffer.Record == nullptr) pw::DatabaseError(pw::db_text::SDataSetClosed, Name);
  // Set before the state changes, because GetActiveRecordBuffer hands out this buffer's record as
  // soon as the state is dsSetKey.
  key_being_edited_ = &buffer;
  // The save copy is taken before clearing, so that Cancel brings back the values from before
  // SetKey and not an empty key.
  CopyKeyBuffer(buffer, keys_[kiSave]);
  if (clear) ClearKeyBuffer(buffer);
  SetState(TDataSetState::dsSetKey);
  SetModified(buffer.Modified);
  DataEvent(pw::TDataEvent::deDataSetChange, 0);
}

void TKVNTable::EndKeyEdit(bool post) {
  // Sent while the state is still dsSetKey and before Modified is read, so values that listeners
  // write in response still go into the key buffer.
  DataEvent(pw::TDataEvent::deCheckBrowseMode, 0);
  if (key_being_edited_ != nullptr) {
    if (post)
      key_being_edited_->Modified = Modified();
    else
      CopyKeyBuffer(keys_[kiSave], *key_being_edited_);
  }
  SetState(TDataSetState::dsBrowse);
  DataEvent(pw::TDataEvent::deDataSetChange, 0);
}

void TKVNTable::Post() {
  TKVNDBDataSet::Post();
  // The state decides what is ended: in dsSetKey the values being posted are a search key or a
  // range bound, not a row. FieldCount is left as it was.
  if (State() == TDataSetState::dsSetKey) EndKeyEdit(true);
}

void TKVNTable::Cancel() {
  TKVNDBDataSet::Cancel();
  if (State() == TDataSetState::dsSetKey) EndKeyEdit(false);
}

pw::TRecordBuffer TKVNTable::GetActiveRecordBuffer() {
  if (State() == TDataSetState::dsSetKey)
    return key_being_edited_ != nullptr ? key_being_edited_->Record : nullptr;
  return TKVNDBDataSet::GetActiveRecordBuffer();
}

void TKVNTable::SetKeyValues(TKVNKeyBuffer& buffer, const std::vector<pw::Variant>& values) {
  // Holds when the table is closed or its active index has no usable columns, since the count is 0
  // in both cases.
  if (key_field_count_ <= 0) pw::DatabaseError(kNoIndexFieldsText, Name);
  FillKeyBuffer(buffer, [&] {
    ClearKeyBuffer(buffer);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // More values than the index has columns end in an exception here. FillKeyBuffer then
      // restores the state, but the buffer keeps the values set so far.
      pw::TField* field = GetIndexField(static_cast<int>(i));
      const pw::Variant& value = values[i];
      // When both sides are 64-bit the value is handed over as such, without going through the
      // general SetValue.
      if (value.VarType() == pw::TVarType::varInt64 &&
          field->DataType() == pw::TFieldType::ftLargeint)
        field->SetAsLargeInt(value.AsInt64());
      else
        field->SetValue(value);
    }
    buffer.Modified = Modified();
    // Records how many leading columns count: two values on a three-column index give 2, and the
    // search looks at those two only. An empty list gives 0, which BuildKey takes as all columns,
    // here cleared ones.
    buffer.FieldCount = static_cast<std::int32_t>(values.size());
  });
}

void TKVNTable::FillKeyBuffer(TKVNKeyBuffer& buffer, const std::function<void()>& fill) {
  // The buffer under edit is remembered because a fill can happen while another one is set. Unlike
  // EditKeyBuffer, this leaves the save copy alone and has no Post or Cancel to follow.
  TKVNKeyBuffer* edited = key_being_edited_;
  key_being_edited_ = &buffer;
  const TDataSetState state = SetTempState(TDataSetState::dsSetKey);
  try {
    fill();
  } catch (...) {
    RestoreState(state);
    key_being_edited_ = edited;
    throw;
  }
  RestoreState(state);
  key_being_edited_ = edited;
}

TKVNKeyValues& TKVNTable::BuildKey(TKVNKeyBuffer& buffer) {
  TKVNCursorRow& row = KeyRow(buffer);
  // A count of 0, as after SetKey or SetRangeStart, means the whole key and is passed on as -1.
  // The key returned lives in the buffer's row, so keys of two different buffers can be used side
  // by side.
  Cursor()->GetRowKeyValues(row, buffer.FieldCount > 0 ? buffer.FieldCount : -1);
  return row.KeyValues();
}

// ---- Index fields

pw::TField* TKVNTable::GetIndexField(int index) {
  if (index < 0 || index >= key_field_count_ || Cursor() == nullptr)
    pw::DatabaseError(kIndexFieldRangeText, Name);
  // Index columns and fields are matched in two steps, by column ID and then by position. A column
  // found at position 2 of the cursor's columns belongs to the field with number 3, as field
  // numbers start at 1.
  const std::int32_t column_id =
      Cursor()->BookmarkColumns()[static_cast<std::size_t>(index)].ColumnID;
  const std::vector<TKVNCursorColumn>& columns = Cursor()->Columns();
  auto match = std::find_if(columns.begin(), columns.end(), [&](const TKVNCursorColumn& column) {
    return column.ColumnID == column_id;
  });
  if (match == columns.end()) pw::DatabaseErrorFmt(kIndexFieldAccessText, {kRowIDFieldName}, Name);
  const int position = static_cast<int>(match - columns.begin());
  pw::TField* field = Fields().FieldByNumber(position + 1);
  // The column exists but the dataset has no field for it; the message then takes the name from
  // the field definitions, or stays without one when they are too short.
  if (field == nullptr) {
    const std::string name = position < FieldDefs().Count() ? FieldDefs()[position].Name : "";
    pw::DatabaseErrorFmt(kIndexFieldAccessText, {name}, Name);
  }
  return field;
}

bool TKVNTable::IsIndexField(pw::TField* field) {
  // Field numbers of 0 or below belong to no cursor column. They must be refused before the
  // subtraction below, since 0 - 1 turned into std::size_t would become a huge position.
  if (field == nullptr || field->FieldNo() <= 0 || Cursor() == nullptr) return false;
  const auto position = static_cast<std::size_t>(field->FieldNo() - 1);
  if (position >= Cursor()->Columns().size()) return false;
  const std::int32_t column_id = Cursor()->Columns()[position].ColumnID;
  const auto& index_columns = Cursor()->BookmarkColumns();
  return std::any_of(index_columns.begin(), index_columns.end(),
                     [&](const TKVNCursorIndexColumn& c) { return c.ColumnID == column_id; });
}

// ---- Searches

bool TKVNTable::FindKey(const std::vector<pw::Variant>& key_values) {
  CheckBrowseMode();
  // The values stay in the lookup buffer after the search, so GotoKey can repeat it and EditKey
  // can start from them.
  SetKeyValues(keys_[kiLookup], key_values);
  return GotoKey();
}

bool TKVNTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  // The search moves the cursor away from where the dataset believes it to be, whether or not a
  // row is found, so the dataset is told beforehand.
  CursorPosChanged();
  bool found = false;
  EngineCall(TKVNAbortOutcome::None,
             [&] { found = Cursor()->FindKey(BuildKey(keys_[kiLookup]), false, false); });
  // Without a match the rows in memory are not read again, which keeps the current row. The
  // before-scroll step has run by then; the after-scroll step runs only on success.
  if (found) {
    Resync({});
    DoAfterScroll();
  }
  return found;
}

void TKVNTable::SetKey() { EditKeyBuffer(kiLookup, true); }

void TKVNTable::EditKey() { EditKeyBuffer(kiLookup, false); }

// ---- Ranges

void TKVNTable::SetRangeStart() { EditKeyBuffer(kiRangeStart, true); }

// Only the pending bound is edited; the cursor keeps its present range until ApplyRange.
void TKVNTable::SetRangeEnd() { EditKeyBuffer(kiRangeEnd, true); }

bool TKVNTable::SetCursorRange() {
  // The pending bounds are compared with the applied ones. Right after opening all four are empty
  // and equal, so applying untouched bounds sets no range.
  if (KeyBuffersEqual(keys_[kiRangeStart], keys_[kiCurRangeStart]) &&
      KeyBuffersEqual(keys_[kiRangeEnd], keys_[kiCurRangeEnd]))
    return false;
  TKVNKeyValues& start = BuildKey(keys_[kiRangeStart]);
  TKVNKeyValues& end = BuildKey(keys_[kiRangeEnd]);
  EngineCall(TKVNAbortOutcome::Ignore, [&] { Cursor()->SetRange(start, end); });
  // Copied only after the cursor has taken the range. If SetRange throws out of here, the applied
  // buffers still describe the former range.
  CopyKeyBuffer(keys_[kiRangeStart], keys_[kiCurRangeStart]);
  CopyKeyBuffer(keys_[kiRangeEnd], keys_[kiCurRangeEnd]);
  return true;
}

bool TKVNTable::ResetCursorRange() {
  if (Cursor() == nullptr || !Cursor()->GetRanged()) return false;
  EngineCall(TKVNAbortOutcome::Ignore, [&] { Cursor()->CancelRange(); });
  // Only the applied pair is cleared. The pending bounds stay, so a later ApplyRange finds a
  // difference and can set the same range again.
  ClearKeyBuffer(keys_[kiCurRangeStart]);
  ClearKeyBuffer(keys_[kiCurRangeEnd]);
  return true;
}

void TKVNTable::ApplyRange() {
  CheckBrowseMode();
  // Goes to the first row only when the range changed; applying an equal range leaves the current
  // row alone.
  if (SetCursorRange()) EngineCall(TKVNAbortOutcome::Ignore, [&] { First(); });
}

void TKVNTable::CancelRange() {
  CheckBrowseMode();
  // The cursor is put on the current row before the range goes, so that Resync shows the
  // surroundings of that row among all rows.
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
}

// ---- Master-detail

void TKVNTable::SetMasterSource(pw::TDataSource* source) {
  // A source that already depends on this table would make it its own master. A null source skips
  // the test and detaches the table.
  if (source != nullptr && source->IsLinkedTo(this))
    pw::DatabaseError(pw::db_text::SCircularDataLink, Name);
  master_link_->SetDataSource(source);
}

void TKVNTable::SetMasterFields(const std::string& value) { master_link_->SetFieldNames(value); }

void TKVNTable::ApplyMasterRange() {
  if (!master_link_->Active() || master_link_->Fields().empty()) return;
  const std::vector<pw::TField*>& masters = master_link_->Fields();
  TKVNKeyBuffer& start = keys_[kiRangeStart];
  ClearKeyBuffer(start);
  FillKeyBuffer(start, [&] {
    // Master fields pair with index columns by position, not by name, so the active index must
    // begin with the linking columns in the same order. More master fields than index columns end
    // in an exception.
    for (std::size_t i = 0; i < masters.size(); ++i)
      GetIndexField(static_cast<int>(i))->SetValue(masters[i]->Value());
  });
  start.Modified = true;
  start.FieldCount = static_cast<std::int32_t>(masters.size());
  // Equal bounds keep the rows that match the master: with a master value of 7 and a detail index
  // on customer and order number, both bounds are (7) with FieldCount 1, which takes in all orders
  // of customer 7.
  CopyKeyBuffer(start, keys_[kiRangeEnd]);
  SetCursorRange();
}

void TKVNTable::MasterChanged(pw::TMasterDataLink*) {
  CheckBrowseMode();
  ApplyMasterRange();
  // Runs even when the new master row has the same linking values and the range did not change, so
  // the detail goes to its first row on each change of the master.
  First();
}

void TKVNTable::MasterDisabled(pw::TMasterDataLink*) {
  // CancelRange can throw, for example when the detail is not open. The exception ends here and
  // does not disturb the master that is sending the notice.
  try {
    CancelRange();
  } catch (...) {
  }
}

void TKVNTable::DoOnNewRecord() {
  // A new detail row takes the master's linking values and so falls inside the current range. They
  // are set before the base class goes on, which therefore already finds them in the row.
  if (master_link_->Active() && !master_link_->Fields().empty()) {
    const std::vector<pw::TField*>& masters = master_link_->Fields();
    for (std::size_t i = 0; i < masters.size(); ++i)
      GetIndexField(static_cast<int>(i))->SetValue(masters[i]->Value());
  }
  TKVNDBDataSet::DoOnNewRecord();
}

void TKVNTable::GetDetailLinkFields(std::vector<pw::TField*>& master_fields,
                                    std::vector<pw::TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  pw::TDataSource* source = MasterSource();
  // Without a complete link both lists come back empty. Past this point the detail list can still
  // be empty, when no index definition is in use and none is primary.
  if (source == nullptr || source->DataSet() == nullptr || MasterFields().empty()) return;
  master_fields = source->DataSet()->GetFieldList(MasterFields());
  UpdateIndexDefs();
  if (pw::TIndexDef* def = IndexDefInUse(true)) detail_fields = GetFieldList(def->Fields);
}

// ---- Filter state

void TKVNTable::SaveFilterState() {
  TKVNDBDataSet::SaveFilterState();
  // The link's settings are read before the calls below empty them; RestoreFilterState puts them
  // back from these two members.
  saved_master_fields_ = MasterFields();
  saved_master_source_ = MasterSource();
  // Put aside quietly: the detail is not told that its master went.
  auto on_change = std::move(master_link_->OnMasterChange);
  auto on_disable = std::move(master_link_->OnMasterDisable);
  // A std::function that was moved from is left in an unspecified state, so it is emptied
  // explicitly to be sure that nothing is called.
  master_link_->OnMasterChange = nullptr;
  master_link_->OnMasterDisable = nullptr;
  master_link_->SetFieldNames(std::string());
  master_link_->SetDataSource(nullptr);
  master_link_->OnMasterChange = std::move(on_change);
  master_link_->OnMasterDisable = std::move(on_disable);
  // A closed table has no key buffers; then only the master link is put aside.
  if (keys_[kiLookup].Record == nullptr) return;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    CopyKeyBuffer(keys_[i], saved_keys_[i]);
    ClearKeyBuffer(keys_[i]);
  }
}

void TKVNTable::ClearFilterState() {
  TKVNDBDataSet::ClearFilterState();
  // ResetCursorRange clears the applied buffers and so needs their records to exist.
  if (keys_[kiLookup].Record != nullptr) ResetCursorRange();
}

void TKVNTable::RestoreFilterState() {
  TKVNDBDataSet::RestoreFilterState();
  auto on_change = std::move(master_link_->OnMasterChange);
  auto on_disable = std::move(master_link_->OnMasterDisable);
  master_link_->OnMasterChange = nullptr;
  master_link_->OnMasterDisable = nullptr;
  // Setting the link up again applies no range, as the callbacks are out. The range comes from the
  // saved buffers at the end, not from the master's present values.
  master_link_->SetDataSource(saved_master_source_);
  master_link_->SetFieldNames(saved_master_fields_);
  master_link_->OnMasterChange = std::move(on_change);
  master_link_->OnMasterDisable = std::move(on_disable);
  if (keys_[kiLookup].Record == nullptr) return;
  // The applied pair keeps telling what the cursor's range was last set from (nothing since
  // the state was saved), so that the restored range reaches the cursor again.
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (i != std::size_t{kiCurRangeStart} && i != std::size_t{kiCurRangeEnd})
      CopyKeyBuffer(saved_keys_[i], keys_[i]);
  // SaveFilterState cleared the applied pair, so any saved bounds that are not empty differ from
  // it and reach the cursor. Empty ones compare equal and leave the cursor without a range.
  SetCursorRange();
}

void TKVNTable::FreeBlobCaches() {
  if (Cursor() == nullptr || keys_[kiLookup].Record == nullptr) {
    TKVNDBDataSet::FreeBlobCaches();
    return;
  }
  // Every row object is replaced; the key buffers get theirs back with the same values.
  std::vector<std::unique_ptr<TKVNCursorRow>> kept;
  for (TKVNKeyBuffers* set : {&keys_, &saved_keys_})
    for (TKVNKeyBuffer& buffer : *set) {
      // The values are copied into rows of their own, because the base call replaces the row
      // objects that the buffers refer to.
      kept.push_back(Cursor()->CreateRow());
      kept.back()->Assign(KeyRow(buffer));
    }
  TKVNDBDataSet::FreeBlobCaches();
  std::size_t next = 0;
  // Walks the sets and buffers in the same order as the loop that filled kept; next pairs each
  // buffer with its own copy, so both loops must change together.
  for (TKVNKeyBuffers* set : {&keys_, &saved_keys_})
    for (TKVNKeyBuffer& buffer : *set) KeyRow(buffer).Assign(*kept[next++]);
}

}  // namespace kvn
