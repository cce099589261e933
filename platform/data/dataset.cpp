// The dataset's life cycle (open, close), its state and data events, its fields and field
// binding, and the notification of linked data sources. Navigation and the buffer window are
// in dataset_navigation.cpp, editing in dataset_editing.cpp, searching in dataset_search.cpp.
#include "platform/data/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/core/stream.h"
#include "platform/data/data_error.h"
#include "platform/data/data_source.h"
#include "platform/data/field_kinds.h"

namespace pw {
namespace {

// Field types a persistent field of one type may bind to.
bool TypesCompatible(TFieldType field, TFieldType def) {
  using T = TFieldType;
  // Equal types pass first, so a type in none of the groups below, such as ftDate, binds only to
  // itself.
  if (field == def) return true;
  auto in = [](T t, std::initializer_list<T> set) {
    return std::find(set.begin(), set.end(), t) != set.end();
  };
  // Each group works in both directions: an ftInteger field binds to an ftAutoInc definition and
  // the reverse. An ftSmallint field does not bind to ftInteger, because no group holds both.
  const std::initializer_list<T> strings = {T::ftString, T::ftFixedChar};
  const std::initializer_list<T> integers = {T::ftInteger, T::ftAutoInc};
  const std::initializer_list<T> blobs = {T::ftBlob, T::ftGraphic, T::ftTypedBinary,
                                          T::ftParadoxOle, T::ftDBaseOle};
  const std::initializer_list<T> memos = {T::ftMemo, T::ftFmtMemo};
  return (in(field, strings) && in(def, strings)) || (in(field, integers) && in(def, integers)) ||
         (in(field, blobs) && in(def, blobs)) || (in(field, memos) && in(def, memos));
}

// The types whose field size must equal the definition's size when CheckFieldCompatibility binds
// them. BLOB and memo types are left out, so their sizes are not compared.
bool HasSizedBuffer(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftFixedChar || t == TFieldType::ftGuid ||
         t == TFieldType::ftBytes || t == TFieldType::ftVarBytes;
}

}  // namespace

TDataSet::TDataSet() : fields_(this) {}

// The back pointers are cleared directly. RemoveDataSource would change the list during the walk
// and could reach the buffer hooks through UpdateBufferCount.
TDataSet::~TDataSet() {
  // A kind closes itself in its own destructor: the record-source hooks are gone by now.
  for (TDataSource* source : data_sources_) source->dataset_ = nullptr;
}

// ---- Opening and closing ----

void TDataSet::SetActive(bool value) {
  // Setting the present value again does nothing, so no event runs twice.
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    try {
      // The state is still dsInactive while the cursor opens. It becomes dsBrowse only after
      // success, so a failed open never shows as active.
      OpenCursor(false);
    } catch (...) {
      // Clean up a half-finished open. An error from the cleanup is dropped so that the caller
      // gets the one that made the open fail.
      try {
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    SetState(TDataSetState::dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    DoBeforeClose();
    // Active() is already false when linked sources hear of the change and while CloseCursor frees
    // the buffers.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool info_query) {
  if (info_query)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // This is decided before InternalOpen, since a kind may create fields there with CreateFields.
  // Afterwards the count could not tell fields that existed before from those made for this
  // opening.
  default_fields_ = fields_.Count() == 0;
  InternalOpen();
  // UpdateBufferCount returns at once while this flag is false, so it must be set first or no
  // buffers would be sized.
  internal_open_complete_ = true;
  UpdateBufferCount();
  bof_ = true;
}

// Also runs after an open that failed or that only read definitions. InternalClose is then
// skipped, because internal_open_complete_ was never set.
void TDataSet::CloseCursor() {
  ClearBuffers();
  SetBufListSize(0);
  buffer_count_ = 0;
  calc_buffer_ = nullptr;
  if (internal_open_complete_) {
    // Cleared before the hook runs, so an InternalClose that throws is not called a second time by
    // a later CloseCursor.
    internal_open_complete_ = false;
    InternalClose();
  }
  modified_ = false;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    // A closed dataset is opened for its definitions only: no buffers are made and the state stays
    // as it is.
    OpenCursor(true);
    try {
      CloseCursor();
    } catch (...) {
    }
  }
  // The definitions now count as current until a dePropertyChange event resets the flag in
  // DataEvent.
  field_defs_.Updated = true;
}

void TDataSet::CheckActive() {
  if (!Active()) DatabaseError(db_text::SDataSetClosed, Name);
}

void TDataSet::CheckInactive() {
  if (Active()) DatabaseError(db_text::SDataSetOpen, Name);
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(db_text::SDataSetReadOnly, Name);
}

// ---- State ----

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(TDataEvent::deUpdateState, 0);
}

// Bypasses SetState so that modified_ survives and no event is sent. The caller must hand the
// returned state to RestoreState, or linked controls stay silent.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = state_;
  state_ = value;
  ++disable_count_;  // passing states tell no linked control
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  // Lowered directly and not through EnableControls, which could send events when the count
  // reaches zero.
  --disable_count_;
}

// ---- Fields ----

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) {
    const TFieldDef& def = field_defs_[i];
    // Definitions of unknown type get no field.
    if (def.DataType != TFieldType::ftUnknown) def.CreateField(this);
  }
}

void TDataSet::DestroyFields() { fields_.Clear(); }

void TDataSet::CheckFieldCompatibility(TField* field, const TFieldDef& def) {
  if (!TypesCompatible(field->DataType(), def.DataType))
    DatabaseErrorFmt(db_text::SFieldTypeMismatch,
                     {field->DisplayName(), FieldTypeName(field->DataType()), FieldTypeName(def.DataType)},
                     Name);
  // A buffer sized for fewer characters than the source delivers would overflow.
  if (HasSizedBuffer(def.DataType) && field->Size() != def.Size)
    DatabaseErrorFmt("Size mismatch for field '%s', expecting: %s actual: %s",
                     {field->DisplayName(), std::to_string(field->Size()), std::to_string(def.Size)},
                     Name);
}

// Binding ties source fields to their definitions by name and lays out the calculated area.
// Unbinding resets the source fields' numbers and leaves the calculated size at 0, which makes
// GetCalcFields do nothing.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (!binding) {
      if (!f->Calculated()) f->field_no_ = 0;
      continue;
    }
    if (f->Calculated()) {
      f->field_no_ = 0;
      f->offset_ = calc_fields_size_;
      // The extra byte is the has-value flag. Two calculated fields with DataSize 4 and 8 get
      // offsets 0 and 5, and the area is 5 + 9 = 14 bytes.
      calc_fields_size_ += f->DataSize() + 1;
    } else {
      const TFieldDef* def = field_defs_.Find(f->FieldName());
      // A field whose name the source does not define stops the binding with an error.
      if (!def) DatabaseErrorFmt(db_text::SFieldNotFound, {f->FieldName()}, Name);
      CheckFieldCompatibility(f, *def);
      f->field_no_ = def->FieldNo;
    }
  }
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& field_names) const {
  std::vector<TField*> out;
  for (const std::string& name : SplitFieldNames(field_names)) out.push_back(FieldByName(name));
  return out;
}

void TDataSet::WithTempState(TDataSetState state, const std::function<void()>& work,
                             TRecordBuffer calc_buffer) {
  const TDataSetState old_state = SetTempState(state);
  TRecordBuffer old_calc = calc_buffer_;
  // Without a buffer of its own, a nested call keeps the one in use, so a value read during a
  // calculation still sees the record being calculated.
  if (calc_buffer) calc_buffer_ = calc_buffer;
  try {
    work();
  } catch (...) {
    calc_buffer_ = old_calc;
    RestoreState(old_state);
    throw;
  }
  calc_buffer_ = old_calc;
  RestoreState(old_state);
}

// The field reads itself in the ordinary way; only the state differs while it does, and that tells
// the kind which form of the record is wanted.
Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  Variant v;
  WithTempState(state, [&] { v = field->Value(); });
  return v;
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  WithTempState(state, [&] { field->SetValue(value); });
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

// A null target only asks whether there is a value. With offset 5 and DataSize 8, byte 5 is the
// flag and bytes 6 to 13 are the value.
bool TDataSet::ReadCalcField(const std::uint8_t* calc_area, const TField* field, void* target) {
  const std::uint8_t* slot = calc_area + field->Offset();
  if (slot[0] == 0) return false;
  if (target) std::memcpy(target, slot + 1, static_cast<std::size_t>(field->DataSize()));
  return true;
}

// A null source stores null: the flag is cleared and the value bytes are zeroed, so no old value
// stays behind.
void TDataSet::WriteCalcField(std::uint8_t* calc_area, const TField* field, const void* source) {
  std::uint8_t* slot = calc_area + field->Offset();
  slot[0] = source ? 1 : 0;
  if (source)
    std::memcpy(slot + 1, source, static_cast<std::size_t>(field->DataSize()));
  else
    std::memset(slot + 1, 0, static_cast<std::size_t>(field->DataSize()));
}

// ---- Data events and linked sources ----

void TDataSet::FieldChanged(TField* field) {
  // Calculated and lookup fields do not mark the record as modified, since their values are not
  // stored.
  if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc)
    SetModified(true);
  // Recalculation comes before Change, so handlers of the change see up-to-date calculated fields.
  // Only fkData fields start it, so assigning a calculated field inside OnCalcFields does not
  // start another round.
  if (state_ != TDataSetState::dsSetKey && field->FieldKind() == TFieldKind::fkData &&
      AutoCalcFields && calc_fields_size_ > 0)
    GetCalcFields(ActiveBuffer());
  field->Change();
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  bool notify = true;
  switch (event) {
    case TDataEvent::deFieldChange:
      // The dataset handles the change before the disable test below, so the modified flag and
      // calculated fields stay right while controls are disabled.
      FieldChanged(reinterpret_cast<TField*>(info));
      break;
    case TDataEvent::dePropertyChange:
      // A property change only makes the definitions stale; linked sources are not told.
      field_defs_.Updated = false;
      notify = false;
      break;
    default:
      break;
  }
  if (!notify || disable_count_ != 0) return;
  // A source may unlink itself while it is told; walk a copy.
  const std::vector<TDataSource*> sources = data_sources_;
  for (TDataSource* source : sources) source->DataEvent(event, info);
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state, so nested calls still compare with the state before
  // all of them.
  if (disable_count_ == 0) disable_state_ = state_;
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  // Only the last matching call sends events: going from 2 to 1 tells nobody.
  if (--disable_count_ != 0) return;
  // Makes up for what controls missed. Disabled in dsBrowse and enabled in dsEdit, they get both
  // events; if the dataset was inactive at either end, deDataSetChange is left out.
  if (state_ != disable_state_) DataEvent(TDataEvent::deUpdateState, 0);
  if (state_ != TDataSetState::dsInactive && disable_state_ != TDataSetState::dsInactive)
    DataEvent(TDataEvent::deDataSetChange, 0);
}

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), source),
                      data_sources_.end());
  UpdateBufferCount();
}

void TDataSet::UpdateBufferCount() {
  if (!internal_open_complete_) return;
  // The window fits the most demanding link: links wanting 1, 10 and 4 records give 10. With no
  // links, one buffer holds the current record.
  int count = 1;
  for (TDataSource* source : data_sources_)
    for (TDataLink* link : source->links_) count = std::max(count, link->BufferCount());
  SetBufferCount(count);
}

// ---- Events ----

void TDataSet::DoBeforeOpen() { if (BeforeOpen) BeforeOpen(this); }
void TDataSet::DoAfterOpen() { if (AfterOpen) AfterOpen(this); }
void TDataSet::DoBeforeClose() { if (BeforeClose) BeforeClose(this); }
void TDataSet::DoAfterClose() { if (AfterClose) AfterClose(this); }
void TDataSet::DoBeforeInsert() { if (BeforeInsert) BeforeInsert(this); }
void TDataSet::DoAfterInsert() { if (AfterInsert) AfterInsert(this); }
void TDataSet::DoBeforeEdit() { if (BeforeEdit) BeforeEdit(this); }
void TDataSet::DoAfterEdit() { if (AfterEdit) AfterEdit(this); }
void TDataSet::DoBeforePost() { if (BeforePost) BeforePost(this); }
void TDataSet::DoAfterPost() { if (AfterPost) AfterPost(this); }
void TDataSet::DoBeforeCancel() { if (BeforeCancel) BeforeCancel(this); }
void TDataSet::DoAfterCancel() { if (AfterCancel) AfterCancel(this); }
void TDataSet::DoBeforeDelete() { if (BeforeDelete) BeforeDelete(this); }
void TDataSet::DoAfterDelete() { if (AfterDelete) AfterDelete(this); }
void TDataSet::DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
void TDataSet::DoAfterScroll() { if (AfterScroll) AfterScroll(this); }
void TDataSet::DoBeforeRefresh() { if (BeforeRefresh) BeforeRefresh(this); }
void TDataSet::DoAfterRefresh() { if (AfterRefresh) AfterRefresh(this); }
void TDataSet::DoOnCalcFields() { if (OnCalcFields) OnCalcFields(this); }
// Called by EndInsertAppend in dsInsert, so the handler can give fields their starting values.
void TDataSet::DoOnNewRecord() { if (OnNewRecord) OnNewRecord(this); }

}  // namespace pw
