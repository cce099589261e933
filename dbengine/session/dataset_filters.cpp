// Selecting and finding rows of a TKVNDataSet: the Filter text as a cursor filter handle, the
// OnFilterRecord handler as the cursor's row filter, FindRecord with a filter switched on for
// one search, and Locate and Lookup through the cursor's LocateRow.
#include <algorithm>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/session/dataset.h"
#include "dbengine/session/engine_component.h"
#include "platform/data/data_error.h"
#include "platform/data/field_defs.h"

namespace kvn {

using pw::TDataSetState;
using pw::TFilterOption;

// ---- Filter handles and the row filter

std::int32_t TKVNDataSet::FilterHandleFor(const std::string& text, pw::TFilterOptions options) {
  // Zero is the value for no filter, so an empty text or a missing cursor leaves nothing that
  // would have to be dropped later.
  if (text.empty() || cursor_ == nullptr) return 0;
  std::int32_t handle = 0;
  EngineCall(TKVNAbortOutcome::None, [&] {
    handle = cursor_->CreateFilter(text, options.Contains(TFilterOption::foCaseInsensitive), true,
                                   options.Contains(TFilterOption::foNoPartialCompare));
  });
  return handle;
}

// Takes over a new handle and drops the one it replaces. The new handle is activated only while
// filtering is in force; otherwise it is just kept. Zero removes the text filter. Without a cursor
// there is nothing to drop or activate, so only the number is stored.
void TKVNDataSet::SetFilterHandle(std::int32_t handle) {
  if (cursor_ == nullptr) {
    filter_handle_ = handle;
    return;
  }
  EngineCall(TKVNAbortOutcome::Ignore, [&] {
    // FindRecord filters while Filtered() is still false; find_filter_ makes its handle count as
    // live here.
    if (Filtered() || find_filter_) {
      CursorPosChanged();
      if (filter_handle_ != 0) cursor_->DropFilter(filter_handle_);
      filter_handle_ = handle;
      if (handle != 0) cursor_->ActivateFilter(handle);
    } else {
      if (filter_handle_ != 0) cursor_->DropFilter(filter_handle_);
      filter_handle_ = handle;
    }
  });
}

// The callback holds a plain pointer to this dataset, so it must not stay on a cursor that is used
// after the dataset is gone.
void TKVNDataSet::InstallRowFilter(bool on) {
  if (cursor_ == nullptr) return;
  if (on)
    cursor_->RowFilter = [this](bool& accept) { FilterRecord(accept); };
  else
    cursor_->RowFilter = nullptr;
}

// Filtered() or find_filter_ must be set before this runs, or SetFilterHandle stores the new
// handle without activating it. With both a text and a handler, both filters are installed.
void TKVNDataSet::ActivateFilters() {
  SetFilterHandle(FilterHandleFor(Filter(), FilterOptions()));
  if (OnFilterRecord()) InstallRowFilter(true);
}

// The text filter is only switched off: filter_handle_ keeps its handle, and the next
// ActivateFilters drops it when SetFilterHandle puts a new one in its place.
void TKVNDataSet::DeactivateFilters() {
  InstallRowFilter(false);
  if (cursor_ != nullptr && filter_handle_ != 0)
    EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor_->DeactivateFilter(filter_handle_); });
}

// The cursor has just read the row under test into its current row: the handler sees it
// through the filter buffer.
void TKVNDataSet::FilterRecord(bool& accept) {
  // A row passes unless the handler says otherwise, so a missing buffer row, cursor or handler
  // hides nothing.
  accept = true;
  TKVNCursorRow* row = RowOf(filter_buffer_);
  if (row == nullptr || cursor_ == nullptr || !OnFilterRecord()) return;
  if (cursor_->CurrentRow != nullptr) row->Assign(*cursor_->CurrentRow);
  WithTempState(TDataSetState::dsFilter, [&] {
    try {
      OnFilterRecord()(this, accept);
    } catch (...) {
      // An exception from the handler is reported to the application here instead of unwinding
      // through the cursor's row scan. The row then keeps whatever accept held at the throw.
      HandleApplicationException(std::current_exception());
    }
  });
}

// The new handle is built before the base class stores the text. If building it raises, the old
// text and the old handle both stay in place.
void TKVNDataSet::SetFilterText(const std::string& value) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (value != Filter()) SetFilterHandle(FilterHandleFor(value, FilterOptions()));
  }
  pw::TDataSet::SetFilterText(value);
  if (live) First();
}

// The options are fixed into a handle when it is created, so a change needs a new handle even
// though the text is the same.
void TKVNDataSet::SetFilterOptions(pw::TFilterOptions value) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (value != FilterOptions()) SetFilterHandle(FilterHandleFor(Filter(), value));
  }
  pw::TDataSet::SetFilterOptions(value);
  if (live) First();
}

void TKVNDataSet::SetFiltered(bool value) {
  if (!Active()) {
    pw::TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    // The flag has to change before ActivateFilters, because SetFilterHandle reads Filtered() to
    // decide whether to activate the handle.
    pw::TDataSet::SetFiltered(value);
    if (value)
      ActivateFilters();
    else
      DeactivateFilters();
  }
  First();
}

void TKVNDataSet::SetOnFilterRecord(pw::TFilterRecordEvent handler) {
  if (!(Active() && Filtered())) {
    pw::TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  // Tested before the move, since a moved-from handler no longer tells whether it was assigned.
  const bool assigned = static_cast<bool>(handler);
  pw::TDataSet::SetOnFilterRecord(std::move(handler));
  InstallRowFilter(assigned);
  First();
}

// Uses the base class setters so that the cursor is not touched: no handle is dropped and no row
// is fetched. There is room for one saved state only, so each save needs its RestoreFilterState
// before the next save.
void TKVNDataSet::SaveFilterState() {
  saved_filter_ = {Filtered(),       find_filter_,   Filter(),
                   FilterOptions(),  filter_handle_, OnFilterRecord()};
  pw::TDataSet::SetFiltered(false);
  pw::TDataSet::SetFilterText(std::string());
  pw::TDataSet::SetFilterOptions({});
  pw::TDataSet::SetOnFilterRecord(nullptr);
  find_filter_ = false;
  // The saved copy now holds the handle; zero here keeps a SetFilterHandle call made before the
  // restore from dropping it.
  filter_handle_ = 0;
}

void TKVNDataSet::RestoreFilterState() {
  pw::TDataSet::SetFiltered(saved_filter_.filtered);
  pw::TDataSet::SetFilterText(saved_filter_.filter_text);
  pw::TDataSet::SetFilterOptions(saved_filter_.filter_options);
  pw::TDataSet::SetOnFilterRecord(saved_filter_.on_filter_record);
  find_filter_ = saved_filter_.find_filter;
  filter_handle_ = saved_filter_.filter_handle;
  saved_filter_ = {};
}

// Filtered goes off first, so on an active dataset the later setters only store their values
// instead of rebuilding the filter and calling First each time.
void TKVNDataSet::ClearFilterState() {
  SetFiltered(false);
  SetFilterText(std::string());
  SetFilterOptions({});
  SetOnFilterRecord(nullptr);
}

// ---- Searching

bool TKVNDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  CursorPosChanged();
  // Puts the cursor back on the active record, from which the search for the next or prior row
  // starts.
  UpdateCursorPos();
  const bool switched_on = !Filtered();
  if (switched_on) {
    find_filter_ = true;
    ActivateFilters();
  }
  try {
    EngineCall(TKVNAbortOutcome::None, [&] {
      if (restart && go_forward)
        cursor_->FirstRow();
      else if (go_forward)
        cursor_->NextAcceptedRow();
      else if (restart)
        cursor_->LastRow();
      else
        cursor_->PriorAcceptedRow();
      // The end that was run into tells the result. A backward search from LastRow that finds no
      // accepted row ends at BOF, so found stays false.
      found = go_forward ? !cursor_->AtEOF() : !cursor_->AtBOF();
    });
  } catch (...) {
    if (switched_on) {
      DeactivateFilters();
      find_filter_ = false;
    }
    throw;
  }
  // The filter goes off before Resync, so the rows around the found one are read without it.
  if (switched_on) {
    DeactivateFilters();
    find_filter_ = false;
  }
  if (!found) return false;
  EngineCall(TKVNAbortOutcome::Abort, [&] { SettleCursor(); });
  Resync({pw::TResyncMode::rmExact, pw::TResyncMode::rmCenter});
  DoAfterScroll();
  return true;
}

// Moves only the cursor, not the record buffers. Locate follows with a Resync to show the row,
// while Lookup reads it into a temporary buffer.
bool TKVNDataSet::LocateRecord(const std::string& key_fields, const pw::Variant& key_values,
                               pw::TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  if (pw::SplitFieldNames(key_fields).empty())
    pw::DatabaseError(pw::db_text::SNoFieldsForLocate, Name);
  bool found = false;
  EngineCall(TKVNAbortOutcome::None, [&] {
    std::unique_ptr<TKVNMappedCursorColumns> columns = cursor_->MapColumnNames(key_fields);
    TKVNContainedCursorColumnValues values(cursor_.get(), *columns);
    const std::int32_t count = values.Count();
    std::int32_t set = 0;
    if (key_values.IsArray()) {
      // Surplus values are ignored and columns without a value stay unset. Three values for two
      // columns give min(2 + 1, 2) = 2.
      set = std::min(key_values.ArrayHighBound() + 1, count);
      for (std::int32_t i = 0; i < set; ++i) values.Value(i)->SetAsVariant(key_values[i]);
    } else if (count > 0) {
      values.Value(0)->SetAsVariant(key_values);
      set = 1;
    }
    // Zero asks for a whole match. Only the last value given can match in part, and only when it
    // is text: for the values 10 and "abc", set is 2 and the length becomes 3.
    std::int32_t partial_length = 0;
    if (options.Contains(pw::TLocateOption::loPartialKey) && set > 0) {
      TKVNValue* last = values.Value(set - 1);
      const bool text = last->DataType() == kTypeCharacter ||
                        (last->DataType() == kTypeLargeObject && last->SubType() == kSubTypeClob);
      if (text) partial_length = static_cast<std::int32_t>(last->AsString().size());
    }
    found = cursor_->LocateRow(*columns, values,
                               options.Contains(pw::TLocateOption::loCaseInsensitive),
                               partial_length);
  });
  return found;
}

bool TKVNDataSet::Locate(const std::string& key_fields, const pw::Variant& key_values,
                         pw::TLocateOptions options) {
  DoBeforeScroll();
  if (!LocateRecord(key_fields, key_values, options)) return false;
  EngineCall(TKVNAbortOutcome::Abort, [&] { SettleCursor(); });
  Resync({pw::TResyncMode::rmExact, pw::TResyncMode::rmCenter});
  DoAfterScroll();
  return true;
}

// Returns Null when no row matches. There is no Resync and no scroll event after a match, so the
// dataset's own record stays the active one.
pw::Variant TKVNDataSet::Lookup(const std::string& key_fields, const pw::Variant& key_values,
                                const std::string& result_fields) {
  pw::Variant result = pw::Variant::Null();
  if (!LocateRecord(key_fields, key_values, {})) return result;
  const std::vector<pw::TField*> fields = GetFieldList(result_fields);
  pw::TRecordBuffer buffer = TempBuffer();
  TKVNCursorRow* row = RowOf(buffer);
  if (row == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
  // The fields read from the temporary buffer in this state, and the calculated ones must be
  // filled by GetCalcFields before their values are taken.
  WithTempState(TDataSetState::dsCalcFields, [&] {
    EngineCall(TKVNAbortOutcome::Abort, [&] { cursor_->GetCurrentRow(*row, false); });
    GetCalcFields(buffer);
    // One field gives its bare value; several give an array in the order of result_fields, so
    // "A;B" yields two elements.
    if (fields.size() == 1) {
      result = fields[0]->Value();
    } else {
      std::vector<pw::Variant> values;
      for (pw::TField* field : fields) values.push_back(field->Value());
      result = pw::VarArrayOf(std::move(values));
    }
  }, buffer);
  return result;
}

}  // namespace kvn
