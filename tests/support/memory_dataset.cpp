// The in-memory test dataset: record buffers are Record objects (a row id, the bookmark flag,
// a copy of the row's values and the calculated area), so that edits stay in the buffer until
// Post writes them to the row list.
#include "tests/support/memory_dataset.h"

#include <cstring>

#include "platform/core/byte_order.h"
#include "platform/core/stream.h"
#include "platform/data/data_error.h"

namespace pw::testing {

// Holds vectors, so a buffer must be created with new and released with delete through this type,
// as AllocRecordBuffer and FreeRecordBuffer do.
struct TMemoryDataSet::Record {
  // Matches the id of a stored row, or is 0 after InternalInitRecord; stored ids start at 1, so 0
  // finds no row.
  std::int32_t id = 0;
  TBookmarkFlag flag = TBookmarkFlag::bfCurrent;
  std::vector<Value> values;
  std::vector<std::uint8_t> calc;
};

namespace {

TMemoryDataSet::Record* Rec(TRecordBuffer b) { return reinterpret_cast<TMemoryDataSet::Record*>(b); }


}  // namespace

// A stream over one BLOB value of a record buffer.
class MemoryBlobStream : public TStream {
 public:
  // Opening for writing empties the value at once and counts as a change, so closing without a
  // write leaves the field null and still raises the event.
  MemoryBlobStream(TMemoryDataSet* ds, TField* field, TMemoryDataSet::Value* value, TBlobStreamMode mode)
      : ds_(ds), field_(field), value_(value), mode_(mode) {
    if (mode_ == TBlobStreamMode::bmWrite) {
      value_->reset();
      modified_ = true;
    }
  }
  // The change is announced once, when the stream is destroyed, not at each write. The dataset and
  // the field must therefore outlive the stream.
  ~MemoryBlobStream() override {
    if (modified_) ds_->DataEvent(TDataEvent::deFieldChange, reinterpret_cast<std::intptr_t>(field_));
  }
  std::int32_t Read(void* buffer, std::int32_t count) override {
    const std::string& data = value_->has_value() ? **value_ : empty_;
    // A null value reads as an empty one. With 5 bytes and pos_ at 3, a request for 10 is cut to
    // 2.
    const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, static_cast<std::int64_t>(data.size()) - pos_));
    std::memcpy(buffer, data.data() + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    return static_cast<std::int32_t>(n);
  }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    if (mode_ == TBlobStreamMode::bmRead)
      DatabaseErrorFmt(db_text::SFieldReadOnly, {field_->DisplayName()});
    // Null turns into an empty value first, so even a write of zero bytes makes the field
    // non-null.
    if (!value_->has_value()) value_->emplace();
    std::string& data = **value_;
    // Grows the value just as far as needed: 4 bytes with pos_ at 3 and a count of 3 become 6. Any
    // gap left by a seek past the end is filled with zero bytes.
    if (static_cast<std::int64_t>(data.size()) < pos_ + count) data.resize(static_cast<std::size_t>(pos_ + count));
    std::memcpy(data.data() + pos_, buffer, static_cast<std::size_t>(count));
    pos_ += count;
    modified_ = true;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    const std::int64_t size = value_->has_value() ? static_cast<std::int64_t>((*value_)->size()) : 0;
    switch (origin) {
      case TSeekOrigin::soBeginning: pos_ = offset; break;
      case TSeekOrigin::soCurrent: pos_ += offset; break;
      case TSeekOrigin::soEnd: pos_ = size + offset; break;
    }
    // Positions before the start are pulled to 0; there is no upper limit, since Write can extend
    // the value.
    if (pos_ < 0) pos_ = 0;
    return pos_;
  }
  void SetSize(std::int64_t size) override {
    if (!value_->has_value()) value_->emplace();
    (*value_)->resize(static_cast<std::size_t>(size));
    modified_ = true;
  }

 private:
  TMemoryDataSet* ds_;
  TField* field_;
  // Points into the values of a record buffer, so that buffer must not be freed or its list
  // resized while the stream lives.
  TMemoryDataSet::Value* value_;
  TBlobStreamMode mode_;
  std::int64_t pos_ = 0;
  bool modified_ = false;
  std::string empty_;
};

// Closing has to happen here: once the base destructor runs, virtual calls no longer reach
// InternalClose and FreeRecordBuffer of this class.
TMemoryDataSet::~TMemoryDataSet() { Close(); }

void TMemoryDataSet::AddColumn(const std::string& name, TFieldType type, int size, bool required) {
  // The order of these calls fixes the index of each column in a row's values, which field access
  // reaches as FieldNo() - 1.
  columns_.push_back({name, type, size, required});
}

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  auto* r = new Record;
  // One null per column, so that access by field number is in range even before a row is loaded.
  r->values.resize(columns_.size());
  r->calc.assign(static_cast<std::size_t>(CalcFieldsSize()), 0);
  return reinterpret_cast<TRecordBuffer>(r);
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete Rec(buffer);
  buffer = nullptr;
}

void TMemoryDataSet::InternalInitFieldDefs() {
  // Cleared first because every open runs this again and would otherwise add the columns a second
  // time.
  FieldDefs().Clear();
  for (const Column& c : columns_) FieldDefs().Add(c.name, c.type, c.size, c.required);
}

void TMemoryDataSet::InternalOpen() {
  // The definitions must exist before default fields are created, and the fields before they are
  // bound.
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // A bookmark is the row id stored as a 32-bit little-endian integer.
  BookmarkSize = 4;
  filter_buffer_ = Rec(AllocRecordBuffer());
  old_buffer_ = Rec(AllocRecordBuffer());
  // Before the first row, so the first gmNext lands on index 0.
  cursor_ = -1;
  open_ = true;
}

void TMemoryDataSet::InternalClose() {
  delete filter_buffer_;
  delete old_buffer_;
  filter_buffer_ = old_buffer_ = nullptr;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
}

// Ids stay with their rows while indexes shift on inserts and deletes, so callers look the index
// up each time. Gives -1 for an id that is not in the list.
int TMemoryDataSet::IndexOfId(std::int32_t id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

// Copies the values, so edits in a buffer don't touch rows_. The calculated area is left as it
// was.
void TMemoryDataSet::Fill(Record* rec, const Row& row) {
  rec->id = row.id;
  rec->flag = TBookmarkFlag::bfCurrent;
  rec->values = row.values;
}

bool TMemoryDataSet::Accepted(const Row& row) {
  if (!Filtered() || !OnFilterRecord()) return true;
  Fill(filter_buffer_, row);
  bool accept = true;
  // In dsFilter state ActiveRecordBuffer returns filter_buffer_, so fields read by the handler
  // show the row being tested, not the active record. A handler that leaves accept alone accepts
  // the row.
  WithTempState(TDataSetState::dsFilter, [&] { OnFilterRecord()(this, accept); });
  return accept;
}

// Moves the cursor as the mode asks, skipping refused rows, and fills the buffer only when it
// stands on an accepted one.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  const int n = static_cast<int>(rows_.size());
  switch (mode) {
    case TGetMode::gmCurrent:
      if (cursor_ < 0) return TGetResult::grBOF;
      if (cursor_ >= n) return TGetResult::grEOF;
      // gmCurrent doesn't search for a neighbour: a refused row is an error and the cursor stays.
      if (!Accepted(rows_[static_cast<std::size_t>(cursor_)])) return TGetResult::grError;
      break;
    case TGetMode::gmNext:
      do {
        if (++cursor_ >= n) {
          // Held at the row count, so a following gmPrior starts with the last row. The other end
          // is held at -1 in the same way.
          cursor_ = n;
          return TGetResult::grEOF;
        }
      } while (!Accepted(rows_[static_cast<std::size_t>(cursor_)]));
      break;
    case TGetMode::gmPrior:
      do {
        if (--cursor_ < 0) {
          cursor_ = -1;
          return TGetResult::grBOF;
        }
      } while (!Accepted(rows_[static_cast<std::size_t>(cursor_)]));
      break;
  }
  Fill(Rec(buffer), rows_[static_cast<std::size_t>(cursor_)]);
  // Runs after Fill because calculated fields are derived from the values just loaded.
  GetCalcFields(buffer);
  return TGetResult::grOK;
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  Record* r = Rec(buffer);
  r->id = 0;
  r->values.assign(columns_.size(), std::nullopt);
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  Record* r = Rec(buffer);
  std::fill(r->calc.begin(), r->calc.end(), 0);
}

// Chooses the buffer that field access works on from the dataset state. This is how one
// GetFieldData serves the active record, calculated fields, filtering and old values. Null means
// there is no record, and fields then read as null.
TMemoryDataSet::Record* TMemoryDataSet::ActiveRecordBuffer() const {
  switch (State()) {
    case TDataSetState::dsBrowse: return IsEmpty() ? nullptr : Rec(ActiveBuffer());
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue: return Rec(ActiveBuffer());
    case TDataSetState::dsCalcFields: return Rec(CalcBuffer());
    case TDataSetState::dsFilter: return filter_buffer_;
    case TDataSetState::dsOldValue: return old_buffer_;
    default: return nullptr;
  }
}

bool TMemoryDataSet::GetFieldData(TField* field, void* buffer) {
  Record* rec = ActiveRecordBuffer();
  if (!rec) return false;
  // Calculated fields have no column in values; their data lives in the separate calc area.
  if (field->Calculated()) return ReadCalcField(rec->calc.data(), field, buffer);
  const Value& v = rec->values.at(static_cast<std::size_t>(field->FieldNo() - 1));
  if (!v) return false;
  // BLOB content is not copied here but read through CreateBlobStream. Without a buffer the call
  // only tells whether the value is non-null.
  if (buffer && !field->IsBlob()) std::memcpy(buffer, v->data(), static_cast<std::size_t>(field->DataSize()));
  return true;
}

void TMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState s = State();
  if (!IsEditState(s) && s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter &&
      s != TDataSetState::dsNewValue)
    DatabaseError(db_text::SNotEditing, Name);
  Record* rec = ActiveRecordBuffer();
  if (field->Calculated()) {
    WriteCalcField(rec->calc.data(), field, buffer);
  } else {
    // While calculated fields are being computed, only those may be written; stored columns are
    // refused.
    if (s == TDataSetState::dsCalcFields) DatabaseError(db_text::SNotEditing, Name);
    if (field->ReadOnly && s != TDataSetState::dsSetKey && s != TDataSetState::dsFilter)
      DatabaseErrorFmt(db_text::SFieldReadOnly, {field->DisplayName()}, Name);
    // Comes before the value is touched, so a validation that raises leaves the old content in
    // place.
    field->Validate(buffer);
    Value& v = rec->values.at(static_cast<std::size_t>(field->FieldNo() - 1));
    if (buffer)
      v.emplace(static_cast<const char*>(buffer), static_cast<std::size_t>(field->DataSize()));
    else
      v.reset();
  }
  // Writes made while calculating or filtering are not edits by the user of the dataset, so they
  // raise no change event.
  if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue)
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  Record* rec = ActiveRecordBuffer();
  // Without a record there is no value to work on, so callers must be ready for a null stream.
  if (!rec) return nullptr;
  if (mode != TBlobStreamMode::bmRead && !IsEditState(State()))
    DatabaseError(db_text::SNotEditing, Name);
  return std::make_unique<MemoryBlobStream>(
      this, field, &rec->values.at(static_cast<std::size_t>(field->FieldNo() - 1)), mode);
}

void TMemoryDataSet::InternalEdit() {
  // A full copy of the record before the edit; it is what fields read in dsOldValue state.
  Record* rec = Rec(ActiveBuffer());
  *old_buffer_ = *rec;
}

void TMemoryDataSet::InternalPost() {
  // Called before anything is stored, so if the base class raises, rows_ is unchanged.
  TDataSet::InternalPost();
  Record* rec = Rec(ActiveBuffer());
  if (State() == TDataSetState::dsEdit) {
    const int i = IndexOfId(rec->id);
    if (i < 0) DatabaseError(db_text::SRecordNotFound, Name);
    rows_[static_cast<std::size_t>(i)].values = rec->values;
    cursor_ = i;
    return;
  }
  // Ids are never handed out twice, so a bookmark of a deleted row can't match a later one.
  Row row{next_id_++, rec->values};
  int at = static_cast<int>(rows_.size());
  // For an inserted record the buffer's id names the row to insert before. With ids 1, 2, 3 and a
  // buffer id of 2, the new row 4 goes to index 1, giving 1, 4, 2, 3. Without the flag, or with an
  // unknown id, the row is appended.
  if (rec->flag == TBookmarkFlag::bfInserted) {
    const int i = IndexOfId(rec->id);
    if (i >= 0) at = i;
  }
  rows_.insert(rows_.begin() + at, row);
  cursor_ = at;
}

void TMemoryDataSet::InternalDelete() {
  Record* rec = Rec(ActiveBuffer());
  const int i = IndexOfId(rec->id);
  if (i < 0) DatabaseError(db_text::SRecordNotFound, Name);
  rows_.erase(rows_.begin() + i);
  // After the erase this index belongs to the row that followed, or equals the row count if the
  // last row went, which gmCurrent reports as grEOF.
  cursor_ = i;
}

void TMemoryDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  // A bookmark that is too short or whose row is gone leaves the cursor where it is.
  if (bookmark.size() < 4) return;
  const int i = IndexOfId(LoadLE<std::int32_t>(bookmark.data()));
  if (i >= 0) cursor_ = i;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const int i = IndexOfId(Rec(buffer)->id);
  if (i >= 0) cursor_ = i;
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) { return Rec(buffer)->flag; }

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { Rec(buffer)->flag = flag; }

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
  // The caller must supply room for 4 bytes, the BookmarkSize set on opening.
  StoreLE<std::int32_t>(data, Rec(buffer)->id);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  // Changes which row the buffer refers to, including the row that InternalPost inserts before.
  Rec(buffer)->id = LoadLE<std::int32_t>(data);
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  // The size is tested first so that the load doesn't read past a short bookmark.
  return bookmark.size() == 4 && IndexOfId(LoadLE<std::int32_t>(bookmark.data())) >= 0;
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
  if (b1.empty() || b2.empty()) return TDataSet::CompareBookmarks(b1, b2);
  // Compares current positions, not ids: in the order 1, 4, 2 the bookmark of 4 comes before that
  // of 2. An id no longer in the list has index -1 and sorts before the rows present.
  const int i1 = IndexOfId(LoadLE<std::int32_t>(b1.data()));
  const int i2 = IndexOfId(LoadLE<std::int32_t>(b2.data()));
  return i1 < i2 ? -1 : (i1 > i2 ? 1 : 0);
}

int TMemoryDataSet::GetRecordCount() {
  CheckActive();
  int n = 0;
  // Counts only accepted rows, so with a filter on, each call runs the handler once per row and
  // overwrites filter_buffer_.
  for (const Row& r : rows_) n += Accepted(r) ? 1 : 0;
  return n;
}

int TMemoryDataSet::GetRecNo() {
  CheckActive();
  Record* rec = ActiveRecordBuffer();
  // Numbers run over the whole list, refused rows included. A record whose id is not in the list
  // gives -1 + 1 = 0.
  return rec ? IndexOfId(rec->id) + 1 : 0;
}

void TMemoryDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  // Numbers out of range and the current number are ignored without scroll events.
  if (value < 1 || value > static_cast<int>(rows_.size()) || value == GetRecNo()) return;
  DoBeforeScroll();
  cursor_ = value - 1;
  // Setting cursor_ alone doesn't change the loaded buffers; Resync reads them again around the
  // new position.
  Resync({TResyncMode::rmCenter});
  DoAfterScroll();
}

void TMemoryDataSet::SetFiltered(bool value) {
  TDataSet::SetFiltered(value);
  // The current row may be refused under the new setting, so the dataset goes back to the first
  // accepted row.
  if (Active()) First();
}

}  // namespace pw::testing
