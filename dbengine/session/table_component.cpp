// The table component: opening the table cursor, the index selection and switching the active
// index while open, the field and index definitions, the property setters and the provider
// operations. Key buffers, key searches, ranges and the master link are in table_keys.cpp.
#include "dbengine/session/table_component.h"

#include <algorithm>

#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/manager_interfaces.h"
#include "dbengine/session/dataset_handle_options.h"
#include "dbengine/session/engine_component.h"
#include "dbengine/session/local_database_manager.h"
#include "platform/core/ansi_text.h"
#include "platform/data/data_error.h"
#include "platform/data/params.h"

namespace kvn {

using pw::TDataSetState;

namespace {

// Usage flags of the database while definitions are read without opening the table.
constexpr int kFieldDefsFlag = 3;
constexpr int kIndexDefsFlag = 4;

// The table's indexes as definitions: every index but the hidden ones and text indexes.
void IndexDefsOf(TKVNCursor& cursor, pw::TIndexDefs& defs) {
  // Emptied first because a reread fills the same list; without this each reread would add every
  // index a second time.
  defs.Clear();
  TKVNRowLayout& columns = cursor.TableColumns();
  for (const TKVNCursorIndex& index : cursor.Indexes()) {
    if (index.Hidden || index.Type == kIndexText) continue;
    std::string fields;
    std::string descending;
    std::string case_insensitive;
    auto append = [](std::string& list, const std::string& name) {
      if (!list.empty()) list += ';';
      list += name;
    };
    for (const TKVNCursorIndexColumn& column : index.Columns) {
      // Index columns refer to table columns by ID, not by position. A column whose ID is not
      // found is left out and the rest stay, so an index on A, an unknown column and C is listed
      // as "A;C".
      const std::int32_t position = columns.IndexOfID(column.ColumnID);
      if (position < 0) continue;
      const std::string& name = columns.GetColumn(position)->Name();
      append(fields, name);
      if (column.Descending) append(descending, name);
      // Collation is a set of bits and only this one matters here. A column can be in several
      // lists: Name (descending, case-insensitive) followed by Id gives fields "Name;Id",
      // descending "Name" and case_insensitive "Name".
      if ((column.Collation & kCaseInsensitiveBit) != 0) append(case_insensitive, name);
    }
    pw::TIndexOptions options;
    if (index.Type == kIndexPrimaryKey) options.Include(pw::TIndexOption::ixPrimary);
    if (index.Type == kIndexUnique) options.Include(pw::TIndexOption::ixUnique);
    pw::TIndexDef& def = defs.Add(index.Name, fields, options);
    def.DescFields = descending;
    def.CaseInsFields = case_insensitive;
  }
}

// Whether every name of a ";"-separated list is a field of the dataset.
bool AllFieldsExist(pw::TDataSet& dataset, const std::string& names) {
  const std::vector<std::string> list = pw::SplitFieldNames(names);
  // std::all_of is true for an empty list, so without this test an index with no usable fields
  // would count as fitting.
  if (list.empty()) return false;
  return std::all_of(list.begin(), list.end(),
                     [&](const std::string& name) { return dataset.FindField(name) != nullptr; });
}

}  // namespace

TKVNTable::TKVNTable() : master_link_(std::make_unique<pw::TMasterDataLink>(this)) {
  // Both callbacks capture this. SaveFilterState and RestoreFilterState lift them out for a moment
  // when they change the link without the table reacting.
  master_link_->OnMasterChange = [this](pw::TMasterDataLink* link) { MasterChanged(link); };
  master_link_->OnMasterDisable = [this](pw::TMasterDataLink* link) { MasterDisabled(link); };
}

TKVNTable::~TKVNTable() {
  // Closing has to happen here, while the object is still a TKVNTable: from a base destructor the
  // virtual calls would no longer reach this class's overrides. Exceptions stop here because one
  // leaving a destructor ends the program.
  try {
    CloseDataSet();
  } catch (...) {
  }
  // Closed now: the link no longer reaches back into a dataset that is going away.
  master_link_->OnMasterChange = nullptr;
  master_link_->OnMasterDisable = nullptr;
}

// ---- Opening

std::unique_ptr<TKVNCursor> TKVNTable::OpenTableCursor(bool read_only, bool exclusive) {
  if (table_name_.empty()) pw::DatabaseError(kMissingTableNameText, Name);
  // A qualifier before the first "." names where the table lives; the database decides what
  // it means.
  std::string qualifier;
  std::string name = table_name_;
  // Only the first dot splits: "main.orders" gives qualifier "main" and name "orders", while
  // "a.b.c" gives "a" and "b.c". Without a dot the qualifier stays empty.
  const std::size_t dot = table_name_.find('.');
  if (dot != std::string::npos) {
    qualifier = table_name_.substr(0, dot);
    name = table_name_.substr(dot + 1);
  }
  // Stays null when there is no database handle. CreateHandle passes the null on, while the
  // readers of definitions turn it into an error.
  std::unique_ptr<TKVNCursor> cursor;
  EngineCall(TKVNAbortOutcome::Ignore, [&] {
    TKVNDatabaseManager* database = DBHandle();
    // The kinds of database are tried in order. The first two take the split name and both open
    // modes; the last resort gets the name unsplit and is told neither read_only nor exclusive.
    if (auto* local = dynamic_cast<TKVNLocalDatabaseManager*>(database))
      cursor.reset(local->OpenTable(qualifier, name, read_only, exclusive));
    else if (auto* other = dynamic_cast<TKVNTableOpening*>(database))
      cursor.reset(other->OpenTable(qualifier, name, read_only, exclusive));
    else if (database != nullptr)
      cursor.reset(database->OpenTable(table_name_));
  });
  return cursor;
}

std::unique_ptr<TKVNCursor> TKVNTable::CreateHandle() {
  // A cursor handed in is used as it comes: no table name is needed and the index selection is not
  // applied to it.
  if (OpeningOnCursor()) return TakeHandedCursor();
  if (table_name_.empty()) pw::DatabaseError(kMissingTableNameText, Name);
  // Marked stale so that SelectedIndexName reads the definitions from the cursor opened next, not
  // from what an earlier opening left behind.
  index_defs_.Updated = false;
  std::unique_ptr<TKVNCursor> cursor = OpenTableCursor(read_only_, exclusive_);
  if (cursor == nullptr) return nullptr;
  // The cursor has the last word on whether it is read-only. GetCanModify tests this field, so the
  // property can read differently after opening than it was set.
  read_only_ = cursor->ReadOnly();
  const std::string index = SelectedIndexName(cursor.get());
  if (!index.empty())
    EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor->SetActiveIndexName(index); });
  return cursor;
}

void TKVNTable::AfterInternalOpen() {
  // The order matters: GetIndexField checks its argument against the count read here, and
  // ApplyMasterRange writes through it into the key buffers, so the layout and the buffers must
  // both exist first.
  ReadKeyLayout();
  AllocateKeyBuffers();
  ApplyMasterRange();
}

void TKVNTable::BeforeInternalClose() {
  FreeKeyBuffers();
  key_field_count_ = 0;
  key_size_ = 0;
}

// Sets the count that bounds GetIndexField and that SetKeyValues requires to be above zero. It
// must run again whenever the active index changes; without a cursor the count is 0.
void TKVNTable::ReadKeyLayout() {
  key_field_count_ = 0;
  key_size_ = 0;
  TKVNCursor* cursor = Cursor();
  if (cursor == nullptr) return;
  for (const TKVNCursorIndexColumn& column : cursor->BookmarkColumns()) {
    const std::int32_t position = cursor->TableColumns().IndexOfID(column.ColumnID);
    if (position < 0) continue;
    ++key_field_count_;
    key_size_ += cursor->TableColumns().GetColumn(position)->DataSize() + 1;
  }
}

bool TKVNTable::GetCanModify() { return TKVNDBDataSet::GetCanModify() && !read_only_; }

// ---- The index selection

std::string TKVNTable::SelectedIndexName(TKVNCursor* cursor) {
  if (index_text_.empty()) return {};
  if (!field_names_selected_) return index_text_;
  // While the table is opening, the cursor comes as an argument because the dataset does not hold
  // it yet. Reading from it spares UpdateIndexDefs from opening a temporary cursor on the same
  // table.
  if (cursor != nullptr && !index_defs_.Updated) {
    ReadIndexDefs(*cursor);
  } else {
    UpdateIndexDefs();
  }
  return index_defs_.FindIndexForFields(index_text_).Name;
}

void TKVNTable::SetIndexName(const std::string& value) { SetIndexSelection(value, false); }

void TKVNTable::SetIndexFieldNames(const std::string& value) {
  // An empty list of field names is stored as an empty index name, so clearing either property
  // leads to the same state, the default index.
  SetIndexSelection(value, !value.empty());
}

void TKVNTable::SetIndexSelection(const std::string& text, bool field_names) {
  // Comes before the comparison, so an active table is brought to browse mode even when the
  // selection turns out to be the same.
  if (Active()) CheckBrowseMode();
  if (text == index_text_ && field_names == field_names_selected_) return;
  // The switch is made while the old selection is still stored. If it throws, index_text_ and
  // field_names_selected_ keep their former values.
  if (Active()) {
    SwitchToIndex(text, field_names);
  }
  index_text_ = text;
  field_names_selected_ = field_names;
  if (Active()) Resync({});
}

void TKVNTable::SwitchToIndex(const std::string& text, bool field_names) {
  // The name is worked out before anything changes, so that a selection no index fits
  // leaves the table as it was.
  std::string name;
  if (!text.empty()) {
    if (field_names) {
      UpdateIndexDefs();
      name = index_defs_.FindIndexForFields(text).Name;
    } else {
      name = text;
    }
  }
  TKVNCursor* cursor = Cursor();
  // The old range was built from the old index's columns and means nothing on the new one.
  // Resetting also clears the applied buffers, so the ApplyMasterRange call below does not take an
  // equal-looking range for one already set.
  ResetCursorRange();
  // Puts the cursor on the current row before the order changes, so that the Resync in
  // SetIndexSelection starts from that row.
  UpdateCursorPos();
  EngineCall(TKVNAbortOutcome::Abort, [&] { cursor->SetActiveIndexName(name); });
  // Zeroed before the rebuild so that GetIndexField refuses every index while the old count no
  // longer fits; ReadKeyLayout then sets the new count.
  key_field_count_ = 0;
  key_size_ = 0;
  RebuildForActiveIndex();
  ReadKeyLayout();
  // The master's range holds on the new index's leading columns.
  ApplyMasterRange();
}

// ---- Definitions

void TKVNTable::InitFieldDefs() {
  if (Cursor() != nullptr) {
    InternalInitFieldDefs();
    FieldDefs().Updated = true;
    return;
  }
  // The flag has to come down on each way out, which is why the catch below clears it and
  // rethrows.
  SetDBFlag(kFieldDefsFlag, true);
  try {
    if (table_name_.empty()) pw::DatabaseError(kMissingTableNameText, Name);
    std::unique_ptr<TKVNCursor> cursor = OpenTableCursor(true, false);
    if (cursor == nullptr) pw::DatabaseError(kNoHandleText, Name);
    FieldDefsFrom(*cursor);
    FieldDefs().Updated = true;
    // The temporary cursor is closed explicitly, so that closing also runs inside EngineCall and
    // while the database flag is still up.
    EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor.reset(); });
  } catch (...) {
    SetDBFlag(kFieldDefsFlag, false);
    throw;
  }
  SetDBFlag(kFieldDefsFlag, false);
}

void TKVNTable::UpdateIndexDefs() {
  // Definitions are kept until something marks them stale: a property change event, or
  // CreateHandle opening a cursor of its own. Callers can therefore call this freely before using
  // index_defs_.
  if (index_defs_.Updated) return;
  SetDBFlag(kIndexDefsFlag, true);
  try {
    if (Cursor() != nullptr) {
      ReadIndexDefs(*Cursor());
    } else {
      if (table_name_.empty()) pw::DatabaseError(kMissingTableNameText, Name);
      std::unique_ptr<TKVNCursor> cursor = OpenTableCursor(true, false);
      if (cursor == nullptr) pw::DatabaseError(kNoHandleText, Name);
      // The temporary cursor also serves to refresh the field definitions, though only the index
      // definitions are marked as updated.
      FieldDefsFrom(*cursor);
      ReadIndexDefs(*cursor);
      EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor.reset(); });
    }
  } catch (...) {
    SetDBFlag(kIndexDefsFlag, false);
    throw;
  }
  SetDBFlag(kIndexDefsFlag, false);
}

void TKVNTable::ReadIndexDefs(TKVNCursor& cursor) {
  IndexDefsOf(cursor, index_defs_);
  // Set only after the whole list has been read, so a read that throws leaves the list marked
  // stale and the next request tries again.
  index_defs_.Updated = true;
}

// The result points into index_defs_ and is good only until the definitions are read again.
// Callers run UpdateIndexDefs first, since nothing is read here.
pw::TIndexDef* TKVNTable::IndexDefInUse(bool primary_fallback) {
  if (!index_text_.empty()) {
    if (!field_names_selected_) return index_defs_.Find(index_text_);
    // Field names are matched with their letter case here.
    for (int i = 0; i < index_defs_.Count(); ++i) {
      pw::TIndexDef& def = index_defs_[i];
      // The selection must be a leading part of the index's fields and end at a whole name: "Id"
      // fits "Id" and "Id;Date" but not "IdCode", where the character after the match is not ";".
      // The first index that fits wins.
      if (def.Fields.compare(0, index_text_.size(), index_text_) == 0 &&
          (def.Fields.size() == index_text_.size() || def.Fields[index_text_.size()] == ';'))
        return &def;
    }
    // Selected field names that no index fits do not fall back to the primary index, even when
    // primary_fallback is set.
    return nullptr;
  }
  if (!primary_fallback) return nullptr;
  for (int i = 0; i < index_defs_.Count(); ++i)
    if (index_defs_[i].Options.Contains(pw::TIndexOption::ixPrimary)) return &index_defs_[i];
  return nullptr;
}

// ---- Setters

void TKVNTable::SetTableName(const std::string& value) {
  if (value == table_name_) return;
  // The name can change only while the table is closed. Setting the same name again returns before
  // this check and is accepted on an open table.
  CheckInactive();
  table_name_ = value;
  // Reaches the DataEvent override of this class, which marks the index definitions of the former
  // table stale.
  DataEvent(pw::TDataEvent::dePropertyChange, 0);
}

void TKVNTable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

void TKVNTable::SetReadOnly(bool value) {
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

void TKVNTable::DataEvent(pw::TDataEvent event, std::intptr_t info) {
  // Done before the event is passed on, so that whoever asks for index definitions in response to
  // it gets them read anew.
  if (event == pw::TDataEvent::dePropertyChange) index_defs_.Updated = false;
  TKVNDBDataSet::DataEvent(event, info);
}

// ---- Provider operations

std::unique_ptr<pw::TIndexDef> TKVNTable::PSGetDefaultOrder() {
  UpdateIndexDefs();
  auto copy = [](const pw::TIndexDef& def) { return std::make_unique<pw::TIndexDef>(def); };
  pw::TIndexDef* in_use = IndexDefInUse(false);
  // An index may cover a column the dataset has no field for, and such an order would be of no use
  // to the caller, so the search goes on. A copy is returned because a later reread replaces the
  // list.
  if (in_use != nullptr && AllFieldsExist(*this, in_use->Fields)) return copy(*in_use);
  // All indexes are searched for a primary one before any unique one is considered, so a primary
  // index wins even when it stands later in the list.
  for (pw::TIndexOption option : {pw::TIndexOption::ixPrimary, pw::TIndexOption::ixUnique})
    for (int i = 0; i < index_defs_.Count(); ++i) {
      pw::TIndexDef& def = index_defs_[i];
      if (def.Options.Contains(option) && AllFieldsExist(*this, def.Fields)) return copy(def);
    }
  return nullptr;
}

std::string TKVNTable::PSGetKeyFields() {
  UpdateIndexDefs();
  for (int i = 0; i < index_defs_.Count(); ++i) {
    pw::TIndexDef& def = index_defs_[i];
    if (def.Options.Contains(pw::TIndexOption::ixUnique) && AllFieldsExist(*this, def.Fields))
      return def.Fields;
  }
  return {};
}

void TKVNTable::PSSetCommandText(const std::string& text) {
  if (!text.empty()) SetTableName(text);
}

void TKVNTable::PSSetParams(const pw::TParams& params) {
  auto assign = [&] {
    for (int i = 0; i < params.Count(); ++i) {
      const pw::TParam& param = params[i];
      // An unnamed parameter goes to the index column at its own position among all parameters,
      // named ones included: with a named one first and an unnamed one second, the unnamed one
      // fills the second index column.
      pw::TField* field = param.Name.empty() ? GetIndexField(i) : FieldByName(param.Name);
      field->SetValue(param.Value());
    }
  };
  if (params.Count() > 0) {
    Open();
    // Start and end get the same values, so the range holds the rows equal to the parameters. No
    // Post is called: SetRangeEnd and ApplyRange begin with CheckBrowseMode, which ends the key
    // edit before them. FieldCount stays 0, so BuildKey uses all index columns.
    SetRangeStart();
    assign();
    SetRangeEnd();
    assign();
    ApplyRange();
  } else if (Active()) {
    CancelRange();
  }
  // The provider's reset: the cursor catches up with changes and the first row is current.
  if (Active()) {
    InternalRefresh();
    First();
  }
}

}  // namespace kvn
