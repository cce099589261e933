// The dataset core: the type map, the row table behind the record buffers, fetching rows into
// buffers, field data, editing through the cursor, record numbers and bookmarks. Every cursor
// call follows the engine-call rule; reading a record for the dataset layer never raises.
#include "dbengine/session/dataset.h"

#include <algorithm>
#include <cstring>

#include "dbengine/catalog/columns.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/session/blob_stream.h"
#include "dbengine/session/engine_component.h"
#include "platform/core/ansi_text.h"
#include "platform/core/byte_order.h"
#include "platform/core/exception.h"
#include "platform/data/data_error.h"
#include "platform/data/field_kinds.h"

namespace kvn {

using pw::TBookmarkFlag;
using pw::TDataSetState;
using pw::TFieldType;
using pw::TGetMode;
using pw::TGetResult;
using pw::TRecordBuffer;

namespace {

// Bytes at the head of a record buffer that hold the index of its row in rows_. The calculated
// fields begin right after them, which is why the calculated-field code adds this constant to the
// buffer.
constexpr int kRowIndexSize = 4;
// Step by which rows_ grows its capacity: a full table of 16 rows reserves room for (16 / 16 + 1)
// * 16 = 32.
constexpr int kRowTableStep = 16;

// The handler lives in a function-local static, so it is built at the first call and can be set
// while other statics are still being constructed. One handler serves the whole process, not one
// per dataset.
TKVNApplicationExceptionHandler& ApplicationHandler() {
  static TKVNApplicationExceptionHandler handler;
  return handler;
}

bool IsCharacterSlot(const TKVNColumnLayout& column) {
  return column.DataType() == kTypeCharacter;
}

// Finds the layout behind a key column by its ID, since an index names its columns by ID and not
// by position. Returns null when the table has no such column; BookmarkSizeOf and WriteBookmark
// then skip the column, while ReadBookmark refuses the bookmark.
TKVNColumnLayout* BookmarkColumnLayout(TKVNCursor& cursor, const TKVNCursorIndexColumn& column) {
  std::int32_t position = cursor.TableColumns().IndexOfID(column.ColumnID);
  return position >= 0 ? cursor.TableColumns().GetColumn(position) : nullptr;
}

}  // namespace

// ---- Type map

TFieldType FieldTypeOfEngineType(std::int32_t type, std::int32_t sub_type, bool identity) {
  // The mapping loses detail, so it can't be undone by EngineTypeOfFieldType: intervals come out
  // as plain integers, and both texts and byte strings with the GUID sub type become ftGuid.
  switch (type) {
    case kTypeCharacter:
      if (sub_type == kSubTypeFixed) return TFieldType::ftFixedChar;
      if (sub_type == kSubTypeGuid) return TFieldType::ftGuid;
      return TFieldType::ftString;
    case kTypeBytes:
      if (sub_type == kSubTypeFixed) return TFieldType::ftBytes;
      if (sub_type == kSubTypeGuid) return TFieldType::ftGuid;
      return TFieldType::ftVarBytes;
    case kTypeLargeObject:
      return sub_type == kSubTypeClob ? TFieldType::ftMemo : TFieldType::ftBlob;
    case kTypeBoolean: return TFieldType::ftBoolean;
    case kTypeSmallInt: return TFieldType::ftSmallint;
    // The identity flag counts for this type alone; an identity column of type kTypeBigInt still
    // becomes ftLargeint.
    case kTypeInteger: return identity ? TFieldType::ftAutoInc : TFieldType::ftInteger;
    case kTypeBigInt: return TFieldType::ftLargeint;
    case kTypeFloat: return TFieldType::ftFloat;
    case kTypeDecimal: return TFieldType::ftBCD;
    case kTypeDate: return TFieldType::ftDate;
    case kTypeTime: return TFieldType::ftTime;
    case kTypeTimestamp: return TFieldType::ftDateTime;
    case kTypeYearMonthInterval: return TFieldType::ftInteger;
    case kTypeDayTimeInterval: return TFieldType::ftLargeint;
    default: return TFieldType::ftUnknown;
  }
}

// For a decimal the size is the scale and not the precision, as BCD fields expect. A text of
// length 30 gives 30, a decimal with scale 4 gives 4, and an integer gives 0.
int FieldSizeOfEngineType(std::int32_t type, std::int32_t, std::int32_t length,
                          std::int32_t scale) {
  switch (type) {
    case kTypeCharacter:
    case kTypeBytes: return length;
    case kTypeDecimal: return scale;
    default: return 0;
  }
}

// Several field types fold into one engine type, and ftGuid comes back as text even where the
// column was a byte string. A field type without an engine counterpart gives 0.
std::int32_t EngineTypeOfFieldType(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftGuid: return kTypeCharacter;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: return kTypeBytes;
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary: return kTypeLargeObject;
    case TFieldType::ftBoolean: return kTypeBoolean;
    case TFieldType::ftSmallint: return kTypeSmallInt;
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc: return kTypeInteger;
    case TFieldType::ftLargeint: return kTypeBigInt;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: return kTypeFloat;
    case TFieldType::ftBCD: return kTypeDecimal;
    case TFieldType::ftDate: return kTypeDate;
    case TFieldType::ftTime: return kTypeTime;
    case TFieldType::ftDateTime: return kTypeTimestamp;
    default: return 0;
  }
}

// Covers just the field types that imply a sub type. The rest give 0, among them ftString,
// ftVarBytes and ftBlob.
std::int32_t EngineSubTypeOfFieldType(TFieldType type) {
  switch (type) {
    case TFieldType::ftBytes:
    case TFieldType::ftFixedChar: return kSubTypeFixed;
    case TFieldType::ftMemo: return kSubTypeClob;
    case TFieldType::ftGuid: return kSubTypeGuid;
    default: return 0;
  }
}

// The engine numbers its directions from 1 to 4; any other number becomes ptUnknown rather than an
// error.
pw::TParamType ParamTypeOfEngineDirection(std::int32_t direction) {
  switch (direction) {
    case 1: return pw::TParamType::ptInput;
    case 2: return pw::TParamType::ptOutput;
    case 3: return pw::TParamType::ptInputOutput;
    case 4: return pw::TParamType::ptResult;
    default: return pw::TParamType::ptUnknown;
  }
}

// ---- Bookmark widths

std::int32_t BookmarkSlotWidth(const TKVNColumnLayout& column) {
  // A slot is a null byte followed by the raw value. Fixed and GUID texts get one byte more and
  // varying texts one byte less: with a data size of 10 the widths are 12 for a fixed text, 10 for
  // a varying one and 11 for a byte string. WriteBookmark and ReadBookmark both step by this
  // width, so a change here alters the layout of the bookmarks.
  std::int32_t width = column.DataSize() + 1;
  if (IsCharacterSlot(column)) {
    if (column.SubType() == kSubTypeFixed || column.SubType() == kSubTypeGuid)
      ++width;
    else if (column.SubType() == kSubTypeVarying)
      --width;
  }
  return width;
}

// Tells whether a bookmark ends with a row ID. BookmarkSizeOf, WriteBookmark, ReadBookmark and
// CompareBookmarks all ask this and must get the same answer, so a change of the active index has
// to go through RebuildForActiveIndex. Without a valid active index the answer is false.
bool KeysCarryRowIDs(TKVNCursor& cursor) {
  std::int32_t active = cursor.GetActiveIndex();
  if (active < 0 || active >= static_cast<std::int32_t>(cursor.Indexes().size())) return false;
  std::int32_t type = cursor.Indexes()[static_cast<std::size_t>(active)].Type;
  return type == kIndexNormal || type == kIndexForeignKey || type == kIndexUnique;
}

std::int32_t BookmarkSizeOf(TKVNCursor& cursor) {
  // Sums one slot per key column plus four bytes for the row ID where the index type calls for it.
  // An integer of data size 4 and a fixed text of data size 10 on a kIndexNormal index take 5 + 12
  // + 4 = 21 bytes.
  std::int32_t size = 0;
  for (const TKVNCursorIndexColumn& index_column : cursor.BookmarkColumns()) {
    TKVNColumnLayout* column = BookmarkColumnLayout(cursor, index_column);
    if (column != nullptr) size += BookmarkSlotWidth(*column);
  }
  if (KeysCarryRowIDs(cursor)) size += 4;
  return size;
}

void SetApplicationExceptionHandler(TKVNApplicationExceptionHandler handler) {
  ApplicationHandler() = std::move(handler);
}

// Hands the error to the installed handler. With no handler set the error ends here and nothing is
// raised.
void HandleApplicationException(const std::exception_ptr& error) {
  if (ApplicationHandler()) ApplicationHandler()(error);
}

// ---- Life cycle

TKVNDataSet::TKVNDataSet() { pw::TDataSet::SetBlockReadSize(0); }

// Close has to run here, as the overrides of this class are out of reach once the base destructor
// starts. A destructor must not let an exception out, so a failing Close is swallowed, and the
// rows are then cleared in case it stopped before doing so.
TKVNDataSet::~TKVNDataSet() {
  try {
    Close();
  } catch (...) {
  }
  rows_.clear();
}

void TKVNDataSet::OpenCursor(bool info_query) {
  // The cursor must exist before the base class goes on opening, because InternalOpen returns at
  // once without one.
  cursor_ = CreateHandle();
  if (cursor_ == nullptr) pw::DatabaseError(kNoHandleText, Name);
  pw::TDataSet::OpenCursor(info_query);
}

// The reverse order of OpenCursor: the base class closes while the cursor is still alive, since
// InternalClose does nothing, and so frees nothing, once the cursor is gone.
void TKVNDataSet::CloseCursor() {
  pw::TDataSet::CloseCursor();
  DestroyHandle();
}

void TKVNDataSet::DestroyHandle() {
  // The two key holders were built on the cursor, so they go before it.
  bookmark1_.reset();
  bookmark2_.reset();
  // Rows point at the cursor: they go with it.
  rows_.clear();
  rows_in_use_ = 0;
  cursor_.reset();
}

// Prepares the dataset for a cursor that OpenCursor has already made. The order matters: the field
// definitions come before the fields, the fields are bound before CalcFieldsSize is used for the
// offsets, and the sizes are known before a buffer is allocated. It ends with the cursor at its
// first row.
void TKVNDataSet::InternalOpen() {
  if (cursor_ == nullptr) return;
  BookmarkSize = BookmarkSizeOf(*cursor_);
  bookmark1_ = std::make_unique<TKVNContainedCursorKeyValues>(cursor_.get());
  bookmark2_ = std::make_unique<TKVNContainedCursorKeyValues>(cursor_.get());
  can_modify_ = !cursor_->ReadOnly();
  // Marked as out of date while the definitions are rebuilt from the cursor, and as current again
  // right after.
  FieldDefs().Updated = false;
  InternalInitFieldDefs();
  FieldDefs().Updated = true;
  // Fields are created only when the application has not defined its own; InternalClose destroys
  // them under the same condition.
  if (DefaultFields()) CreateFields();
  BindFields(true);
  BindFieldsToColumns();
  // A record buffer holds the row index (4 bytes), the calculated fields, the record number (4),
  // the bookmark flag (1, then 3 unused) and the bookmark. With 20 bytes of calculated fields and
  // a bookmark of 21, the number is at 24, the flag at 28, the bookmark at 32 and the size is 53.
  // AllocRecordBuffer repeats this sum and must be kept in step.
  record_number_offset_ = CalcFieldsSize() + 4;
  bookmark_offset_ = CalcFieldsSize() + 12;
  buffer_size_ = CalcFieldsSize() + BookmarkSize + 12;
  // Both buffers must exist before the filters are activated: in the dsFilter state, fields are
  // read from filter_buffer_.
  filter_buffer_ = AllocRecordBuffer();
  old_buffer_ = AllocRecordBuffer();
  AfterInternalOpen();
  if (Filtered()) ActivateFilters();
  EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor_->FirstRow(); });
}

// A new active index changes the key columns, and with them the width of the bookmark and of each
// record buffer. The key holders and buffers are therefore thrown away and made again at the new
// size. The offsets stay as they are, because they depend on the calculated fields alone.
void TKVNDataSet::RebuildForActiveIndex() {
  if (cursor_ == nullptr) return;
  EngineCall(TKVNAbortOutcome::Ignore, [&] {
    bookmark1_ = std::make_unique<TKVNContainedCursorKeyValues>(cursor_.get());
    bookmark2_ = std::make_unique<TKVNContainedCursorKeyValues>(cursor_.get());
  });
  ClearBuffers();
  // Emptying the buffer list frees the record buffers of the old size and gives their rows back
  // before BookmarkSize changes.
  SetBufListSize(0);
  if (filter_buffer_ != nullptr) FreeRecordBuffer(filter_buffer_);
  if (old_buffer_ != nullptr) FreeRecordBuffer(old_buffer_);
  // Must come after the old buffers are freed and before the new ones are allocated, as
  // AllocRecordBuffer takes its size from BookmarkSize.
  BookmarkSize = BookmarkSizeOf(*cursor_);
  buffer_size_ = CalcFieldsSize() + BookmarkSize + 12;
  // Rows that outlive the change (a table's key buffers) read their keys on the new index.
  for (auto& row : rows_)
    if (row != nullptr) row->BuildBookmarkValues();
  filter_buffer_ = AllocRecordBuffer();
  old_buffer_ = AllocRecordBuffer();
  // Waits for the new filter buffer, since the filter handler reads its fields from there.
  if (Filtered() && OnFilterRecord()) InstallRowFilter(true);
  try {
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    // Without its buffers the dataset can't stay open, so it is made inactive and the cursor
    // closed before the error is passed on.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    throw;
  }
}

// Undoes InternalOpen while the cursor still exists; DestroyHandle releases the cursor itself
// later. The filters go first, as they use the filter buffer that is freed next.
void TKVNDataSet::InternalClose() {
  if (cursor_ == nullptr) return;
  DeactivateFilters();
  SetFilterHandle(0);
  BeforeInternalClose();
  if (filter_buffer_ != nullptr) FreeRecordBuffer(filter_buffer_);
  if (old_buffer_ != nullptr) FreeRecordBuffer(old_buffer_);
  // Has to come before the fields are unbound or destroyed, because it walks the field list to
  // find the modified blobs.
  FreeFieldBuffers();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  can_modify_ = false;
  // The field may just have been destroyed, so the pointer must not outlive the close. A sequence
  // field has to be set again after each open.
  sequence_field_ = nullptr;
  // Buffers freed after this point still carry their old row index; FreeRecordBuffer finds it out
  // of range and releases only their memory.
  rows_.clear();
  rows_in_use_ = 0;
}

void TKVNDataSet::InternalInitFieldDefs() {
  if (cursor_ != nullptr) {
    FieldDefsFrom(*cursor_);
  } else {
    FieldDefs().Clear();
    column_positions_.clear();
  }
}

// Builds the field definitions and column_positions_ together, so that field number n belongs to
// column_positions_[n - 1]. If the cursor shows table columns 4 and 0, the list is {4, 0} and the
// fields are numbered 1 and 2. ValueOf and BindFieldsToColumns rely on this pairing.
void TKVNDataSet::FieldDefsFrom(TKVNCursor& cursor) {
  FieldDefs().Clear();
  column_positions_.clear();
  std::int32_t number = 0;
  for (TKVNCursorColumn& cursor_column : cursor.Columns()) {
    std::int32_t position = cursor.TableColumnOf(cursor_column);
    column_positions_.push_back(position);
    TKVNColumnLayout* column = cursor.TableColumns().GetColumn(position);
    auto* catalog_column = dynamic_cast<TKVNColumn*>(column);
    // Only a catalog column knows about identity. For any other layout the cast gives null and an
    // integer stays ftInteger.
    bool identity = catalog_column != nullptr && catalog_column->Identity();
    pw::TFieldDef& def = FieldDefs().Add(
        cursor_column.Name, FieldTypeOfEngineType(column->DataType(), column->SubType(), identity),
        FieldSizeOfEngineType(column->DataType(), column->SubType(), column->Length(),
                              column->Scale()),
        false);
    def.FieldNo = ++number;
    if (cursor_column.ReadOnly || column->ReadOnly())
      def.Attributes.Include(pw::TFieldAttribute::faReadonly);
  }
}

void TKVNDataSet::BindFieldsToColumns() {
  // Calculated fields and fields without a number have no column behind them and are passed over.
  // ReadOnly is only ever switched on here, so a field the application made read-only stays so
  // even when its column can be written.
  for (int i = 0; i < FieldCount(); ++i) {
    pw::TField* field = Fields()[i];
    if (field->Calculated() || field->FieldNo() <= 0) continue;
    auto index = static_cast<std::size_t>(field->FieldNo() - 1);
    if (index >= column_positions_.size()) continue;
    TKVNColumnLayout* column = cursor_->TableColumns().GetColumn(column_positions_[index]);
    auto* catalog_column = dynamic_cast<TKVNColumn*>(column);
    field->Origin = catalog_column != nullptr ? catalog_column->SourceName() : std::string();
    if (cursor_->Columns()[index].ReadOnly || column->ReadOnly()) field->ReadOnly = true;
  }
}

// ---- Row table and record buffers

std::int32_t TKVNDataSet::TakeRow() {
  // A count below the table's size means that a freed slot exists, and it is used before the table
  // grows. With three slots of which slot 1 is empty, the new row goes into slot 1 and 1 is
  // returned. Freed slots are left empty rather than erased, because record buffers refer to their
  // rows by index.
  if (rows_in_use_ < static_cast<std::int32_t>(rows_.size())) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i] == nullptr) {
        rows_[i] = cursor_->CreateRow();
        ++rows_in_use_;
        return static_cast<std::int32_t>(i);
      }
  }
  if (rows_.size() == rows_.capacity())
    rows_.reserve((rows_.size() / kRowTableStep + 1) * kRowTableStep);
  rows_.push_back(cursor_->CreateRow());
  ++rows_in_use_;
  return static_cast<std::int32_t>(rows_.size() - 1);
}

TRecordBuffer TKVNDataSet::AllocRecordBuffer() {
  // Uses the same sum as buffer_size_, and at least the room for the row index. The memory starts
  // zeroed, and the buffer owns the row whose index is stored at its head until FreeRecordBuffer
  // gives it back.
  auto size = static_cast<std::size_t>(
      std::max(CalcFieldsSize() + BookmarkSize + 12, kRowIndexSize));
  auto* buffer = new std::uint8_t[size]();
  pw::StoreLE<std::int32_t>(buffer, TakeRow());
  return buffer;
}

// Empties the row's slot without moving the others, so the indexes in other buffers stay right.
// The caller's pointer is set to null, and a null buffer is ignored, which makes a second call
// harmless.
void TKVNDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (buffer == nullptr) return;
  std::int32_t index = pw::LoadLE<std::int32_t>(buffer);
  if (index >= 0 && index < static_cast<std::int32_t>(rows_.size()) &&
      rows_[static_cast<std::size_t>(index)] != nullptr) {
    rows_[static_cast<std::size_t>(index)].reset();
    --rows_in_use_;
  }
  delete[] buffer;
  buffer = nullptr;
}

// Replaces each row in its slot by a new one, dropping the values and blobs the old one held.
// Indexes and rows_in_use_ don't change, but pointers obtained earlier from RowOf or ValueOf no
// longer point at anything.
void TKVNDataSet::FreeBlobCaches() {
  if (cursor_ == nullptr) return;
  for (auto& row : rows_)
    if (row != nullptr) row = cursor_->CreateRow();
}

// Returns null for a null buffer, an index outside the table or an empty slot. The callers decide
// whether that is an error to raise or a reason to give up quietly.
TKVNCursorRow* TKVNDataSet::RowOf(TRecordBuffer buffer) const {
  if (buffer == nullptr) return nullptr;
  std::int32_t index = pw::LoadLE<std::int32_t>(buffer);
  if (index < 0 || index >= static_cast<std::int32_t>(rows_.size())) return nullptr;
  return rows_[static_cast<std::size_t>(index)].get();
}

// Goes from the field number through column_positions_ to the position in the table's row.
// Calculated fields have no number above 0 and give null. The value belongs to the row, so the
// caller must not keep it beyond the buffer's life.
TKVNRowValue* TKVNDataSet::ValueOf(TRecordBuffer buffer, pw::TField* field) const {
  TKVNCursorRow* row = RowOf(buffer);
  if (row == nullptr || field == nullptr || field->FieldNo() <= 0) return nullptr;
  auto index = static_cast<std::size_t>(field->FieldNo() - 1);
  if (index >= column_positions_.size()) return nullptr;
  return row->RowValues().RowValue(column_positions_[index]);
}

// Chooses the buffer that field access works on in the present state. Null means that there is no
// record: an empty dataset while browsing, or a state not listed here. GetFieldData then reports
// no value and SetFieldData raises.
TRecordBuffer TKVNDataSet::GetActiveRecordBuffer() {
  switch (State()) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue: return ActiveBuffer();
    case TDataSetState::dsCalcFields: return CalcBuffer();
    case TDataSetState::dsFilter: return filter_buffer_;
    case TDataSetState::dsOldValue: return old_buffer_;
    default: return nullptr;
  }
}

void TKVNDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // Clears only the calculated fields; the row index before them and the record number, flag and
  // bookmark after them stay.
  if (buffer != nullptr && CalcFieldsSize() > 0)
    std::memset(buffer + kRowIndexSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

int TKVNDataSet::GetRecordSize() {
  // The size of the engine's row, not of the record buffer, which holds no column values.
  return cursor_ != nullptr ? cursor_->TableColumns().RowSize() : 0;
}

// ---- Reading records

void TKVNDataSet::FetchCurrentRow(TRecordBuffer buffer) {
  // Fills the row first and the buffer after it, as the calculated fields and the bookmark are
  // both derived from the row. Errors are raised from here; GetRecord turns them into a result.
  TKVNCursorRow* row = RowOf(buffer);
  if (row == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
  cursor_->GetCurrentRow(*row, false);
  pw::StoreLE<std::int32_t>(buffer + record_number_offset_, 0);
  buffer[record_number_offset_ + 4] = static_cast<std::uint8_t>(TBookmarkFlag::bfCurrent);
  GetCalcFields(buffer);
  WriteBookmark(*row, buffer + bookmark_offset_);
}

TGetResult TKVNDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  if (cursor_ == nullptr) return TGetResult::grError;
  try {
    switch (mode) {
      case TGetMode::gmCurrent: {
        // Both flags set means that the cursor stands on no row at all, which is an error; one
        // flag alone tells at which end it stands.
        bool bof = cursor_->AtBOF();
        bool eof = cursor_->AtEOF();
        if (!bof && !eof) {
          FetchCurrentRow(buffer);
          return TGetResult::grOK;
        }
        if (bof && eof) return TGetResult::grError;
        return bof ? TGetResult::grBOF : TGetResult::grEOF;
      }
      case TGetMode::gmNext:
      case TGetMode::gmPrior: {
        // Both directions share the code below, with the two ends changing places: going back, the
        // start is EOF and the end is BOF.
        const bool forward = mode == TGetMode::gmNext;
        const bool at_start = forward ? cursor_->AtBOF() : cursor_->AtEOF();
        const bool at_end = forward ? cursor_->AtEOF() : cursor_->AtBOF();
        const TGetResult edge = forward ? TGetResult::grEOF : TGetResult::grBOF;
        // The usual case, a cursor that is not at its start: step once, then either report the end
        // or fetch the row. An empty cursor has both flags set and also comes in here, to return
        // the edge at once.
        if (!at_start || at_end) {
          if (at_end) return edge;
          if (forward)
            cursor_->NextAcceptedRow();
          else
            cursor_->PriorAcceptedRow();
          if (forward ? cursor_->AtEOF() : cursor_->AtBOF()) return edge;
          FetchCurrentRow(buffer);
          return TGetResult::grOK;
        }
        // The cursor stands on the first (last) row with the start flag set: that row is the
        // record, and the cursor is brought back onto it after looking one row further.
        FetchCurrentRow(buffer);
        // Were the start flag still set at the next call, the same row would be fetched again,
        // which is why the cursor steps away and comes back. With rows A, B and C, the first
        // gmNext fetches A, steps to B and returns to A; the next one then steps to B and fetches
        // it.
        if (forward)
          cursor_->NextAcceptedRow();
        else
          cursor_->PriorAcceptedRow();
        if (forward ? cursor_->AtEOF() : cursor_->AtBOF()) {
          // With a single row the look ahead runs off the end. The key that FetchCurrentRow has
          // just written to the buffer brings the cursor back to the row.
          if (!ReadBookmark(buffer + bookmark_offset_, static_cast<std::size_t>(BookmarkSize),
                            *bookmark1_))
            return TGetResult::grError;
          cursor_->SetToBookmark(*bookmark1_);
        } else if (forward) {
          cursor_->PriorAcceptedRow();
        } else {
          cursor_->NextAcceptedRow();
        }
        return TGetResult::grOK;
      }
    }
  } catch (...) {
  }
  // Also reached when an exception was caught above: the caller learns of it only through this
  // result.
  return TGetResult::grError;
}

int TKVNDataSet::GetNextRecords() {
  // Raises read_ahead_ to at least the number of buffers for the length of this call and restores
  // it on both ways out. With read_ahead_ at 1 and 20 buffers it is 20 during the fetch and 1
  // again afterwards.
  const int saved = read_ahead_;
  read_ahead_ = std::max(read_ahead_, BufferCount());
  int result = 0;
  try {
    result = pw::TDataSet::GetNextRecords();
  } catch (...) {
    read_ahead_ = saved;
    throw;
  }
  read_ahead_ = saved;
  return result;
}

int TKVNDataSet::GetPriorRecords() {
  const int saved = read_ahead_;
  read_ahead_ = std::max(read_ahead_, BufferCount());
  int result = 0;
  try {
    result = pw::TDataSet::GetPriorRecords();
  } catch (...) {
    read_ahead_ = saved;
    throw;
  }
  read_ahead_ = saved;
  return result;
}

void TKVNDataSet::SetBlockReadSize(int value) {
  pw::TDataSet::SetBlockReadSize(value);
  // A size of 0 ends block reading but leaves read_ahead_ at its last value.
  if (value > 0 && value != read_ahead_) read_ahead_ = value;
}

bool TKVNDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  // Only a record that was fetched from the cursor can be read again, so a newly inserted one is
  // refused. Just the row is refilled; the flag and bookmark in the buffer are not written.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
  try {
    TKVNCursorRow* row = RowOf(buffer);
    if (row == nullptr) return false;
    // The cursor may have moved since the active record was fetched, so it is brought back there
    // before the row is read.
    UpdateCursorPos();
    cursor_->GetCurrentRow(*row, false);
    return true;
  } catch (...) {
    return false;
  }
}

// ---- Field data

bool TKVNDataSet::GetFieldData(pw::TField* field, void* buffer) {
  // Fields with a number are read from the engine's row, calculated ones from the buffer itself.
  // False covers both a missing record and a field that can't be found.
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) return false;
  if (field->FieldNo() > 0) {
    TKVNRowValue* value = ValueOf(record, field);
    return value != nullptr && value->GetFieldData(buffer, true);
  }
  if (!field->Calculated()) return false;
  // A calculated field takes its data size and one byte more: at offset 10 with 8 bytes of data it
  // needs 19 bytes. A field that would reach beyond the calculated area is not read.
  if (field->Offset() < 0 || field->Offset() + field->DataSize() + 1 > CalcFieldsSize())
    return false;
  return ReadCalcField(record + kRowIndexSize, field, buffer);
}

void TKVNDataSet::SetFieldData(pw::TField* field, const void* buffer) {
  // Writes to the row or, for calculated fields, to the buffer, without touching the cursor;
  // InternalPost hands the row over. The states listed are those in which a write is allowed at
  // all.
  const TDataSetState state = State();
  switch (state) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc: break;
    default: pw::DatabaseError(kNotEditingText, Name);
  }
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) pw::DatabaseError(kNotEditingText, Name);
  if (field->Calculated()) {
    if (field->Offset() < 0 || field->Offset() + field->DataSize() + 1 > CalcFieldsSize())
      pw::DatabaseError(kInvalidRecordText, Name);
    WriteCalcField(record + kRowIndexSize, field, buffer);
  } else {
    // While calculated fields are being computed, the columns of the record must not change.
    if (state == TDataSetState::dsCalcFields) pw::DatabaseError(kNotEditingText, Name);
    // Key and filter values are not stored in the record, so a read-only field may still take one.
    if (field->ReadOnly && state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter)
      pw::DatabaseErrorFmt(kFieldReadOnlyText, {field->DisplayName()}, Name);
    // Validation comes before the write, so a refused value leaves the row as it was.
    field->Validate(buffer);
    TKVNRowValue* value = ValueOf(record, field);
    if (value == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
    EngineCall(TKVNAbortOutcome::Abort, [&] { value->SetFieldData(buffer, true); });
  }
  // No change is announced while calculating, filtering or setting new values.
  if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsFilter &&
      state != TDataSetState::dsNewValue)
    DataEvent(pw::TDataEvent::deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

void TKVNDataSet::SetStateFieldValue(TDataSetState state, pw::TField* field,
                                     const pw::Variant& value) {
  // Old values are a copy taken by CopyRecordToOldValues and can't be assigned; the attempt is
  // reported like a write to a read-only field.
  if (state == TDataSetState::dsOldValue)
    pw::DatabaseErrorFmt(kFieldReadOnlyText, {field->DisplayName()}, Name);
  pw::TDataSet::SetStateFieldValue(state, field, value);
}

std::unique_ptr<pw::TStream> TKVNDataSet::CreateBlobStream(pw::TField* field,
                                                           pw::TBlobStreamMode mode) {
  return std::make_unique<TKVNBlobStream>(field, this, mode);
}

void TKVNDataSet::CloseBlob(pw::TField* field) {
  TKVNRowValue* value = ValueOf(GetActiveRecordBuffer(), field);
  if (value != nullptr) value->ReleaseBlob();
}

// ---- Editing

void TKVNDataSet::InternalInitRecord(TRecordBuffer buffer) {
  TKVNCursorRow* row = RowOf(buffer);
  if (row == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
  EngineCall(TKVNAbortOutcome::Abort, [&] { cursor_->InitializeRow(*row); });
}

void TKVNDataSet::InitRecord(TRecordBuffer buffer) {
  // Marks the buffer as an inserted record after the base class has initialised it. DoOnNewRecord
  // looks at this flag, and GetCurrentRecord refuses such a record because of it.
  pw::TDataSet::InitRecord(buffer);
  pw::StoreLE<std::int32_t>(buffer + record_number_offset_, 0);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

// Fills the buffer that the dsOldValue state reads from. Edit, delete and copy-on-append call it
// before the record changes hands. Copying the row index as well would make two buffers own one
// row.
void TKVNDataSet::CopyRecordToOldValues(TRecordBuffer source) {
  TKVNCursorRow* from = RowOf(source);
  TKVNCursorRow* to = RowOf(old_buffer_);
  if (from == nullptr || to == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
  to->Assign(*from);
  // Everything but the row index: each buffer keeps its own row.
  std::memcpy(old_buffer_ + kRowIndexSize, source + kRowIndexSize,
              static_cast<std::size_t>(buffer_size_ - kRowIndexSize));
}

void TKVNDataSet::DoOnNewRecord() {
  TKVNCursorRow* old_row = RowOf(old_buffer_);
  TRecordBuffer buffer = ActiveBuffer();
  // A new record of an empty dataset is marked as standing at the start: there is nothing to
  // copy then. An inserted one keeps the key of the record it was put before.
  const TBookmarkFlag flag = GetBookmarkFlag(buffer);
  if (CopyOnAppend && flag != TBookmarkFlag::bfBOF && !(cursor_->AtBOF() && cursor_->AtEOF())) {
    EngineCall(TKVNAbortOutcome::Abort, [&] {
      TKVNCursorRow* row = RowOf(buffer);
      if (row == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
      // An inserted record first puts the cursor on the key kept in its buffer, because
      // InitializeRowCopy is given only the target and depends on where the cursor stands.
      if (flag == TBookmarkFlag::bfInserted &&
          ReadBookmark(buffer + bookmark_offset_, static_cast<std::size_t>(BookmarkSize),
                       *bookmark1_))
        cursor_->SetToBookmark(*bookmark1_);
      cursor_->InitializeRowCopy(*row);
      CopyRecordToOldValues(buffer);
    });
  } else if (old_row != nullptr) {
    // Nothing was copied, so the old values of an earlier record must not show through.
    old_row->Clear();
  }
  // Called last, so that the base class's new-record handling finds the row already filled.
  pw::TDataSet::DoOnNewRecord();
}

void TKVNDataSet::InternalEdit() {
  TKVNCursorRow* row = RowOf(ActiveBuffer());
  if (row == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
  // Reads the row afresh before the old values are taken, so they match what the cursor has now
  // and not what was fetched earlier. This is the one read here that passes true; InternalCancel
  // is its counterpart and calls CancelRow.
  EngineCall(TKVNAbortOutcome::Abort, [&] {
    cursor_->GetCurrentRow(*row, true);
    CopyRecordToOldValues(ActiveBuffer());
  });
}

void TKVNDataSet::InternalPost() {
  // The base class has its turn before the row goes to the cursor, so an error it raises stops the
  // post with nothing written.
  pw::TDataSet::InternalPost();
  TKVNCursorRow* row = RowOf(ActiveBuffer());
  if (row == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
  EngineCall(TKVNAbortOutcome::Abort, [&] {
    if (State() == TDataSetState::dsEdit)
      cursor_->UpdateRow(*row);
    else if (State() == TDataSetState::dsInsert)
      cursor_->InsertRow(*row);
  });
  // Not reached when an error leaves the call above, so modified blobs are kept for another
  // attempt.
  FreeFieldBuffers();
}

// Releases the blobs of the active record that were changed. The Modified mark is cleared before
// the release, and untouched blob fields are left alone.
void TKVNDataSet::FreeFieldBuffers() {
  for (int i = 0; i < FieldCount(); ++i) {
    auto* blob = dynamic_cast<pw::TBlobField*>(Fields()[i]);
    if (blob == nullptr || !blob->Modified) continue;
    blob->Modified = false;
    CloseBlob(blob);
  }
}

void TKVNDataSet::InternalAddRecord(TRecordBuffer buffer) {
  TKVNCursorRow* row = RowOf(buffer);
  if (row == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
  EngineCall(TKVNAbortOutcome::Abort, [&] { cursor_->InsertRow(*row); });
}

void TKVNDataSet::InternalCancel() {
  FreeFieldBuffers();
  // Only an edit took its row through InternalEdit; an inserted row has nothing to give back to
  // the cursor.
  if (State() != TDataSetState::dsEdit) return;
  TKVNCursorRow* row = RowOf(ActiveBuffer());
  if (row == nullptr) return;
  EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor_->CancelRow(*row); });
}

void TKVNDataSet::DoBeforeDelete() {
  // Settles a pending edit first, so that the old values copied next, and seen by the handlers,
  // are those of the record as it stands.
  CheckBrowseMode();
  CopyRecordToOldValues(ActiveBuffer());
  pw::TDataSet::DoBeforeDelete();
}

// DeleteRow works on the row, so the bookmark bytes in the active buffer still hold the deleted
// key and can be used to find a new position. When no rows remain there is nothing to look for and
// the cursor is left as it is.
void TKVNDataSet::InternalDelete() {
  TKVNCursorRow* row = RowOf(ActiveBuffer());
  if (row == nullptr) pw::DatabaseError(kInvalidRecordText, Name);
  EngineCall(TKVNAbortOutcome::Abort, [&] {
    cursor_->DeleteRow(*row);
    // A cursor whose row vanished stands nowhere; the dataset goes on at the row that took
    // the deleted key's place (the next one, or the last when the deleted row was last).
    if (cursor_->AtBOF() && cursor_->AtEOF() && cursor_->GetRowCount() > 0 &&
        ReadBookmark(ActiveBuffer() + bookmark_offset_, static_cast<std::size_t>(BookmarkSize),
                     *bookmark1_))
      cursor_->SetToBookmark(*bookmark1_);
  });
  FreeFieldBuffers();
}

void TKVNDataSet::InternalRefresh() {
  EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor_->Refresh(); });
}

void TKVNDataSet::InternalHandleException() {
  // Has to run while the exception is being handled, as std::current_exception gives null
  // otherwise.
  HandleApplicationException(std::current_exception());
}

// ---- Navigation and record numbers

void TKVNDataSet::InternalFirst() {
  EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor_->FirstRow(); });
}

void TKVNDataSet::InternalLast() {
  EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor_->LastRow(); });
}

int TKVNDataSet::GetRecordCount() {
  CheckActive();
  std::int32_t count = 0;
  EngineCall(TKVNAbortOutcome::Abort, [&] { count = cursor_->GetRowCount(); });
  return count;
}

int TKVNDataSet::GetRecNo() {
  CheckActive();
  // A sequence field, once set, replaces the number kept in the buffer.
  if (sequence_field_ != nullptr) return sequence_field_->AsInteger();
  // During calculation the record in question is the one in the calculation buffer, not the active
  // one.
  TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr) return 0;
  return pw::LoadLE<std::int32_t>(buffer + record_number_offset_);
}

void TKVNDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  // Asking for the present number moves nothing and fires no scroll events.
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  if (sequence_field_ != nullptr)
    DoSequenceRecNo(value);
  else
    EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor_->SetToSequence(value); });
  // The cursor was moved behind the dataset's back, so the buffers are filled again around its new
  // position before the after-scroll event.
  Resync({});
  DoAfterScroll();
}

void TKVNDataSet::AddParamDescription(const std::string& name, std::int32_t direction,
                                      pw::TParams& params) {
  params.Add(name, ParamTypeOfEngineDirection(direction));
}

void TKVNDataSet::SetSequenceField(const std::string& field_name) {
  CheckActive();
  // Setting the same field again, in whatever case its name is written, changes nothing and avoids
  // the resync.
  if (sequence_field_ != nullptr && pw::AnsiSameText(sequence_field_->FieldName(), field_name))
    return;
  // A name no field has is refused like a field of the wrong type would be.
  pw::TField* field = FieldByName(field_name);
  // Only ftInteger is accepted, so an identity column, which appears as ftAutoInc, is refused.
  if (field->DataType() != TFieldType::ftInteger) pw::DatabaseError(kSequenceTypeText, Name);
  sequence_field_ = field;
  Resync({});
}

void TKVNDataSet::DoSequenceRecNo(int rec_no) {
  // Moving by a sequence field is left to the handler; without one the position stays.
  if (SequenceHandler) SequenceHandler(this, rec_no);
}

// ---- Bookmarks

TBookmarkFlag TKVNDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  std::uint8_t flag = buffer[record_number_offset_ + 4];
  // A byte beyond the last known flag is read as bfCurrent instead of being cast to a value the
  // enumeration lacks.
  return flag <= static_cast<std::uint8_t>(TBookmarkFlag::bfInserted)
             ? static_cast<TBookmarkFlag>(flag)
             : TBookmarkFlag::bfCurrent;
}

void TKVNDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[record_number_offset_ + 4] = static_cast<std::uint8_t>(flag);
}

void TKVNDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
  // The caller's memory must hold BookmarkSize bytes; no length is passed along.
  if (BookmarkSize > 0)
    std::memcpy(data, buffer + bookmark_offset_, static_cast<std::size_t>(BookmarkSize));
}

void TKVNDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  if (BookmarkSize > 0)
    std::memcpy(buffer + bookmark_offset_, data, static_cast<std::size_t>(BookmarkSize));
}

void TKVNDataSet::WriteBookmark(TKVNCursorRow& row, std::uint8_t* target) {
  if (BookmarkSize <= 0) return;
  // Zeroing the area first makes equal keys give equal bytes, as unused bytes and the slots of
  // null values would otherwise keep old content.
  std::memset(target, 0, static_cast<std::size_t>(BookmarkSize));
  std::uint8_t* slot = target;
  const auto& columns = cursor_->BookmarkColumns();
  std::vector<std::uint8_t> scratch;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    TKVNColumnLayout* column = BookmarkColumnLayout(*cursor_, columns[i]);
    if (column == nullptr) continue;
    const std::int32_t width = BookmarkSlotWidth(*column);
    TKVNValue* value = row.BookmarkValues().Value(static_cast<std::int32_t>(i));
    if (value == nullptr || value->IsNull()) {
      // A null byte of 1 marks a null and the rest of the slot stays zero; 0 means that a value
      // follows.
      slot[0] = 1;
    } else {
      // The raw form is at most the column's data size and a terminator; the slot keeps what
      // fits after its null byte.
      scratch.assign(static_cast<std::size_t>(std::max(width, column->DataSize() + 2) + 8), 0);
      value->GetFieldData(scratch.data(), false);
      // Copies the slot's width less its null byte. A fixed text of data size 10 has a slot of 12
      // and so keeps 11 bytes.
      std::memcpy(slot + 1, scratch.data(), static_cast<std::size_t>(width - 1));
    }
    slot += width;
  }
  // After the last column the slot pointer stands on the four bytes that BookmarkSizeOf added for
  // the row ID.
  if (KeysCarryRowIDs(*cursor_)) pw::StoreLE<std::int32_t>(slot, row.BookmarkValues().GetRowID());
}

bool TKVNDataSet::ReadBookmark(const std::uint8_t* data, std::size_t size,
                               TKVNContainedCursorKeyValues& holder) {
  // Bookmarks come back from the application, so each step is checked before it is used. The size
  // must match exactly, which refuses most bookmarks taken under an index of another width. On
  // false the holder may be partly filled and must not be used.
  if (data == nullptr || BookmarkSize <= 0 || size != static_cast<std::size_t>(BookmarkSize))
    return false;
  const auto& columns = cursor_->BookmarkColumns();
  if (static_cast<std::int32_t>(columns.size()) != holder.Count()) return false;
  const std::uint8_t* slot = data;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    TKVNColumnLayout* column = BookmarkColumnLayout(*cursor_, columns[i]);
    if (column == nullptr) return false;
    const std::int32_t width = BookmarkSlotWidth(*column);
    if (width < 1 || slot + width > data + size) return false;
    TKVNValue* value = holder.Value(static_cast<std::int32_t>(i));
    // WriteBookmark stores only 0 or 1 here, so anything else is not a bookmark of this cursor.
    if (slot[0] > 1) return false;
    if (slot[0] == 1) {
      value->SetIsNull(true);
    } else {
      // A text must end inside its slot and a counted byte string must fit in it; other
      // values are read at their fixed size, which the slot holds.
      const std::uint8_t* raw = slot + 1;
      const auto raw_size = static_cast<std::size_t>(width - 1);
      if (column->DataType() == kTypeCharacter) {
        if (std::memchr(raw, 0, raw_size) == nullptr) return false;
      } else if (column->DataType() == kTypeBytes && column->SubType() == kSubTypeVarying) {
        // The first two bytes are the count. In a slot with 12 raw bytes the count may be 10 at
        // most, and never more than the column's length.
        if (raw_size < 2) return false;
        std::uint16_t count = pw::LoadLE<std::uint16_t>(raw);
        if (count > raw_size - 2 || count > static_cast<std::size_t>(column->Length()))
          return false;
      } else if (column->DataType() == kTypeLargeObject) {
        return false;
      } else if (raw_size < 8 && raw_size < static_cast<std::size_t>(column->DataSize())) {
        return false;
      }
      try {
        // A value the engine refuses makes the bookmark invalid instead of raising, so callers
        // have one failure to deal with.
        value->SetFieldData(raw, false);
      } catch (...) {
        return false;
      }
    }
    slot += width;
  }
  // Without a row ID in the key the holder gets 0, so that an ID from its last use doesn't linger.
  holder.SetRowID(KeysCarryRowIDs(*cursor_) ? pw::LoadLE<std::int32_t>(slot) : 0);
  return true;
}

void TKVNDataSet::SettleCursor() {
  // Goes on only when exactly one of the two flags is set, that is, when the cursor stands at one
  // end. In the middle, or on no row at all, both flags are equal and nothing is done.
  if (cursor_ == nullptr || BookmarkSize <= 0 || cursor_->AtBOF() == cursor_->AtEOF()) return;
  TKVNCursorRow* row = RowOf(TempBuffer());
  if (row == nullptr) return;
  cursor_->GetCurrentRow(*row, false);
  // The row of the temporary buffer serves as scratch space and is overwritten, while the key goes
  // into a vector of its own. The cursor is then placed on the same row through that key.
  std::vector<std::uint8_t> key(static_cast<std::size_t>(BookmarkSize));
  WriteBookmark(*row, key.data());
  if (ReadBookmark(key.data(), key.size(), *bookmark1_)) cursor_->SetToBookmark(*bookmark1_);
}

void TKVNDataSet::RaiseInvalidBookmark() { pw::DatabaseError(kInvalidBookmarkText, Name); }

void TKVNDataSet::InternalGotoBookmark(const pw::TBookmark& bookmark) {
  // bookmark1_ is a scratch holder shared by the navigation code, so its content lasts only until
  // the next call that reads a bookmark.
  if (!ReadBookmark(bookmark.data(), bookmark.size(), *bookmark1_)) RaiseInvalidBookmark();
  EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor_->SetToBookmark(*bookmark1_); });
}

void TKVNDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  // Uses the key stored in the buffer when the record was fetched, so the cursor can return to a
  // record it has since left.
  if (!ReadBookmark(buffer + bookmark_offset_, static_cast<std::size_t>(BookmarkSize),
                    *bookmark1_))
    RaiseInvalidBookmark();
  EngineCall(TKVNAbortOutcome::Ignore, [&] { cursor_->SetToBookmark(*bookmark1_); });
}

bool TKVNDataSet::BookmarkValid(const pw::TBookmark& bookmark) {
  if (cursor_ == nullptr) return false;
  // The test moves the cursor, so the dataset is told first not to count on its position any more.
  CursorPosChanged();
  if (!ReadBookmark(bookmark.data(), bookmark.size(), *bookmark1_)) return false;
  bool found = false;
  EngineCall(TKVNAbortOutcome::None, [&] { found = cursor_->SetToBookmark(*bookmark1_); });
  return found;
}

int TKVNDataSet::CompareBookmarks(const pw::TBookmark& b1, const pw::TBookmark& b2) {
  // An empty bookmark sorts after any other, and two empty ones are equal; neither case needs a
  // cursor.
  if (b1.empty() && b2.empty()) return 0;
  if (b1.empty()) return 1;
  if (b2.empty()) return -1;
  if (cursor_ == nullptr) RaiseInvalidBookmark();
  if (!ReadBookmark(b1.data(), b1.size(), *bookmark1_) ||
      !ReadBookmark(b2.data(), b2.size(), *bookmark2_))
    RaiseInvalidBookmark();
  int result = bookmark1_->Compare(*bookmark2_, 0, false);
  // Where the index adds row IDs to its keys, two records can share a key and the ID decides:
  // equal keys with IDs 12 and 40 give -1. This needs both holders filled at once, which is why
  // there are two.
  if (result == 0 && KeysCarryRowIDs(*cursor_)) {
    std::int32_t id1 = bookmark1_->GetRowID();
    std::int32_t id2 = bookmark2_->GetRowID();
    result = id1 < id2 ? -1 : (id1 > id2 ? 1 : 0);
  }
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

}  // namespace kvn
