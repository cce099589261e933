// Key cursors on index pages and search values. A cursor's values are row values over the
// page bytes whose columns sit at the cursor's key offset, so reading and writing a key uses
// the row buffer's own forms (has-value byte, fixed widths, 16-bit lengths) and never reaches
// past the page bytes.
#include "dbengine/storage/index_key.h"

#include <cstring>

#include "dbengine/foundation/kept_vectors.h"
#include "dbengine/foundation/sparse_bitmap.h"
#include "dbengine/storage/index_page.h"

namespace kvn {

// One key part's slot as a column whose offset follows the cursor's key.
class TKVNIndexSlotColumn : public TKVNColumnLayout {
 public:
  // Both the part and the key offset are kept by reference, not copied, so the layout and the
  // cursor's offset must outlive the column.
  TKVNIndexSlotColumn(const TKVNIndexKeyPart& part, std::int32_t id, const std::int32_t* key)
      : part_(part), id_(id), key_(key) {}
  std::int32_t ObjectID() const override { return id_; }
  bool Hidden() const override { return false; }
  bool ReadOnly() const override { return false; }
  const std::string& Name() const override { return part_.Name; }
  const std::string& Description() const override { return part_.Name; }
  // Worked out afresh on each call: with the key at 120 and a part offset of 9 the column sits at
  // 129, and once the cursor moves to 160 it sits at 169. A cursor move therefore needs no
  // rebuilding of columns.
  std::int32_t Offset() const override { return *key_ + part_.Offset; }
  std::int32_t DataType() const override { return part_.DataType; }
  std::int32_t SubType() const override { return part_.SubType; }
  std::int32_t Length() const override { return part_.Length; }
  std::int32_t DataSize() const override { return part_.DataSize; }
  std::int32_t Scale() const override { return part_.Scale; }
  std::int32_t Collation() const override { return part_.Collation; }
  bool Computed() const override { return false; }
  std::shared_ptr<TKVNExpr> CreateComputedRowValueExpr() const override { return nullptr; }
  const std::vector<std::int32_t>& Dependents() const override { return NoDependents(); }
  std::int32_t BlobCompressionLevel() const override { return 0; }

 private:
  // Dependents returns a reference, so one static empty vector serves all columns instead of a
  // temporary that would dangle.
  static const std::vector<std::int32_t>& NoDependents() {
    static const std::vector<std::int32_t> none;
    return none;
  }

  const TKVNIndexKeyPart& part_;
  std::int32_t id_;
  const std::int32_t* key_;  // the cursor's key offset
};

// The column blocks of ended keys, kept for the next keys the thread makes (navigators make
// a key per level, per statement).
using KeptSlotColumns = TKVNKeptVectors<TKVNIndexSlotColumn, 256, 16>;

// Presents the key parts as the columns of a row KeySize bytes long, which lets the general row
// value code read and write keys.
class TKVNIndexSlots : public TKVNRowLayout {
 public:
  TKVNIndexSlots(const TKVNIndexKeyLayout& layout, const std::int32_t* key_offset)
      : key_size_(layout.KeySize) {
    // One block for the columns: reserved up front, so the values' pointers to them hold.
    if (!layout.Parts.empty()) KeptSlotColumns::Take(columns_);
    columns_.reserve(layout.Parts.size());
    // Column ids start at 1 because id is raised before use, so three parts get ids 1, 2 and 3,
    // while GetColumn takes indexes from 0.
    std::int32_t id = 0;
    for (const TKVNIndexKeyPart& part : layout.Parts) columns_.emplace_back(part, ++id, key_offset);
  }
  ~TKVNIndexSlots() override { KeptSlotColumns::Keep(columns_); }
  std::int32_t ColumnCount() const override { return static_cast<std::int32_t>(columns_.size()); }
  TKVNColumnLayout* GetColumn(std::int32_t index) const override {
    return const_cast<TKVNIndexSlotColumn*>(&columns_[static_cast<std::size_t>(index)]);
  }
  std::int32_t RowSize() const override { return key_size_; }
  const std::vector<std::int32_t>& BlobColumns() const override { return none_; }

 private:
  std::int32_t key_size_;
  std::vector<TKVNIndexSlotColumn> columns_;
  std::vector<std::int32_t> none_;
};

// The slots a key's values stand on, made before the values (a base ahead of them).
struct TKVNIndexSlotsHolder {
  // Base classes are built in the order they are declared and destroyed in reverse. Inheriting
  // this holder first makes Slots ready before TKVNRowValues takes its address, and keeps it alive
  // until those values are gone. A plain member would be built too late.
  TKVNIndexSlotsHolder(const TKVNIndexKeyLayout& layout, const std::int32_t* key_offset)
      : Slots(layout, key_offset) {}
  TKVNIndexSlots Slots;
};

// Index keys hold no large objects and no computed columns.
class TKVNIndexKeySlots : private TKVNIndexSlotsHolder, public TKVNRowValues {
 public:
  TKVNIndexKeySlots(const TKVNIndexKeyLayout& layout, const std::int32_t* key_offset)
      : TKVNIndexSlotsHolder(layout, key_offset), TKVNRowValues(&Slots) {
    CreateValues();
    // A word longer than its slot is cut to it, not refused.
    CheckTruncation = false;
  }
  void ReadBlob(std::int32_t, TKVNMemoryStream& target, bool) override { target.Clear(); }
  void WriteBlob(bool, std::int32_t&, std::int32_t& size, std::int32_t,
                 TKVNMemoryStream&) override {
    size = 0;
  }
  void EvaluateExpr(TKVNExpr*, TKVNValue& result) override { result.SetIsNull(true); }
};

// ---------------------------------------------------------------------------------------------
// TKVNIndexKey

TKVNIndexKey::TKVNIndexKey(const TKVNIndexKeyLayout* layout, TKVNIndexPage* page)
    : layout_(layout),
      values_(std::make_unique<TKVNIndexKeySlots>(*layout, &key_offset_)) {
  // The columns behind these values hold the address of key_offset_, so each Locate shifts where
  // every value reads. The layout is dereferenced while values_ is built and so must not be null.
  for (std::int32_t i = 0; i < values_->Count(); ++i) Add(values_->Value(i));
  SetPage(page);
}

// Runs while values_ still owns the listed values, since members are destroyed only after this
// body.
TKVNIndexKey::~TKVNIndexKey() { ClearReferences(); }

std::int32_t TKVNIndexKey::GetColumnCollation(std::int32_t index) {
  return layout_->Parts[static_cast<std::size_t>(index)].Collation;
}

bool TKVNIndexKey::IsColumnDescending(std::int32_t index) {
  return layout_->Parts[static_cast<std::size_t>(index)].Descending;
}

// Rebinds the values to the new page's bytes and starts again at its first entry. With a null page
// the values have no buffer and both positions become 0.
void TKVNIndexKey::SetPage(TKVNIndexPage* page) {
  page_ = page;
  values_->SetRowBuffer(page != nullptr ? &page->Bytes() : nullptr);
  ToFirst();
}

// Unlike SetPage, this keeps the key and row positions, so they mean the same entry only if the
// new page holds the same entries.
void TKVNIndexKey::MoveToCopy(TKVNIndexPage* page) {
  page_ = page;
  values_->SetRowBuffer(page != nullptr ? &page->Bytes() : nullptr);
  Locate();
}

// Turns the position into a byte offset. Any change of page or position has to end here, or the
// values would go on reading the former key.
void TKVNIndexKey::Locate() {
  if (page_ == nullptr) return;
  key_offset_ = page_->KeyOffset(key_position_);
  // Marks the row entry offset as unknown; RowEntryOffset works it out when first asked.
  row_offset_ = -1;
}

// Cached lookup with three states: -1 is not yet known, 0 means there is no row entry (no page, a
// primary index, or a position past the last key), and anything else is the entry's offset in the
// page.
std::int32_t TKVNIndexKey::RowEntryOffset() const {
  if (row_offset_ < 0)
    row_offset_ = page_ == nullptr || layout_->IsPrimary() || key_position_ >= page_->GetKeyCount()
                      ? 0
                      : page_->RowOffset(EntryIndex());
  return row_offset_;
}

// Index of the current entry among all row entries of the page. If the current key's entries start
// at 5 and row_position_ is 1, the result is 6. Past the last key it is the total, one beyond the
// final entry; in a primary index it is simply the key position.
std::int32_t TKVNIndexKey::EntryIndex() const {
  if (layout_->IsPrimary() || page_ == nullptr) return key_position_;
  if (key_position_ >= page_->GetKeyCount()) return page_->GetRowEntryTotal();
  return page_->KeyStart(key_position_) + row_position_;
}

namespace {

std::int32_t ReadInt(TKVNIndexPage* page, std::int32_t offset) {
  std::int32_t value = 0;
  // All four bytes must fit: in a page of 100 bytes offset 96 is read, while 97 gives 0.
  if (page == nullptr || offset < 0 || offset + 4 > page->Bytes().GetSize()) return 0;
  std::memcpy(&value, page->Data() + offset, 4);
  return value;
}

void WriteInt(TKVNIndexPage* page, std::int32_t offset, std::int32_t value) {
  // A write that does not fit is dropped, and the page is then not marked as changed.
  if (page == nullptr || offset < 0 || offset + 4 > page->Bytes().GetSize()) return;
  std::memcpy(page->Data() + offset, &value, 4);
  page->MarkChanged();
}

}  // namespace

std::int32_t TKVNIndexKey::GetRowID() const {
  // The RowEntryOffset call also fills row_offset_, which the next line relies on, so it must come
  // first.
  if (layout_->IsPrimary() || RowEntryOffset() == 0) return 0;
  return ReadInt(page_, row_offset_);
}

void TKVNIndexKey::SetRowID(std::int32_t row_id) {
  if (layout_->IsPrimary() || RowEntryOffset() == 0) return;
  WriteInt(page_, row_offset_, row_id);
}

std::int32_t TKVNIndexKey::GetRowNumber() const {
  // In a primary index the row number follows the key bytes: key at 40 with KeySize 9 puts it at
  // 49. Otherwise it follows the 4-byte row id, so an entry at 200 has its number at 204.
  if (layout_->IsPrimary()) return ReadInt(page_, key_offset_ + layout_->KeySize);
  return RowEntryOffset() == 0 ? 0 : ReadInt(page_, row_offset_ + 4);
}

void TKVNIndexKey::SetRowNumber(std::int32_t n) {
  if (layout_->IsPrimary())
    WriteInt(page_, key_offset_ + layout_->KeySize, n);
  else if (RowEntryOffset() != 0)
    WriteInt(page_, row_offset_ + 4, n);
}

std::int32_t TKVNIndexKey::GetKeyRowCount() const {
  if (layout_->IsPrimary()) return 1;
  return page_ == nullptr ? 0 : page_->KeyRowCountAt(key_position_);
}

void TKVNIndexKey::SetKeyRowCount(std::int32_t count) {
  if (layout_->IsPrimary() || page_ == nullptr || key_position_ >= page_->GetKeyCount()) return;
  // In a non-primary index the 16 bits right after the key hold its row count, the place where a
  // primary index keeps the row number. Hence the early return for primary indexes.
  const std::int32_t offset = key_offset_ + layout_->KeySize;
  const auto stored = static_cast<std::uint16_t>(count);
  std::memcpy(page_->Data() + offset, &stored, 2);
  page_->MarkChanged();
}

void TKVNIndexKey::SetAllNull() {
  if (page_ == nullptr) return;
  const std::int64_t end = key_offset_ + layout_->KeySize;
  if (end <= page_->Bytes().GetSize())
    std::memset(page_->Data() + key_offset_, 0, static_cast<std::size_t>(layout_->KeySize));
  SetRowID(0);
  page_->MarkChanged();
}

void TKVNIndexKey::ToFirst() {
  key_position_ = 0;
  row_position_ = 0;
  Locate();
}

void TKVNIndexKey::ToLast() {
  key_position_ = page_ != nullptr && page_->GetKeyCount() > 0 ? page_->GetKeyCount() - 1 : 0;
  // Needs key_position_ set first, because GetKeyRowCount reads it. With three keys, the last
  // having four rows, this lands on key 2, row 3; a count of 0 gives row 0 rather than -1.
  row_position_ = std::max(GetKeyRowCount() - 1, 0);
  Locate();
}

void TKVNIndexKey::ToKey(std::int32_t k) {
  key_position_ = k;
  row_position_ = 0;
  Locate();
}

void TKVNIndexKey::ToRow(std::int32_t j) {
  row_position_ = j;
  Locate();
}

bool TKVNIndexKey::NextEntry() {
  // Offsets are refreshed only after a successful step.
  if (page_ == nullptr || !StepForward(*page_)) return false;
  Locate();
  return true;
}

// Steps back through the rows of a key, then to the last row of the key before: from key 2, row 0,
// with three rows under key 1, it goes to key 1, row 2. At the very first entry it returns false
// and moves nothing.
bool TKVNIndexKey::PriorEntry() {
  if (page_ == nullptr) return false;
  if (row_position_ > 0) {
    --row_position_;
  } else if (key_position_ > 0) {
    --key_position_;
    row_position_ = std::max(GetKeyRowCount() - 1, 0);
  } else {
    return false;
  }
  Locate();
  return true;
}

// Takes over the positions only; the offset is computed from this cursor's own page.
void TKVNIndexKey::CopyPosition(const TKVNIndexKey& other) {
  key_position_ = other.key_position_;
  row_position_ = other.row_position_;
  Locate();
}

// Adds the rows from the current entry, itself included, to the end of the page without moving the
// cursor. With 10 entries and the cursor at 7, entries 7, 8 and 9 are visited.
void TKVNIndexKey::AddRowsToBitmap(TKVNSparseBitmap& bitmap) {
  if (page_ == nullptr || page_->GetKeyCount() == 0) return;
  const std::int32_t end = page_->GetRowEntryTotal();
  for (std::int32_t i = EntryIndex(); i < end; ++i) {
    const std::int32_t row = page_->RowNumberAt(i);
    // Row numbers outside 1 to UpperBound are skipped, not reported.
    if (row >= 1 && row <= bitmap.UpperBound()) bitmap.Include(row);
  }
}

// The mirror of AddRowsToBitmap: it runs from the current entry down to entry 0, so the current
// row is included in both directions.
void TKVNIndexKey::AddRowsToBitmapBackward(TKVNSparseBitmap& bitmap) {
  if (page_ == nullptr || page_->GetKeyCount() == 0) return;
  for (std::int32_t i = EntryIndex(); i >= 0; --i) {
    const std::int32_t row = page_->RowNumberAt(i);
    if (row >= 1 && row <= bitmap.UpperBound()) bitmap.Include(row);
  }
}

// ---------------------------------------------------------------------------------------------
// TKVNIndexKeyValues

std::int32_t TKVNIndexKeyValues::GetColumnCollation(std::int32_t index) {
  // An index beyond the layout's parts gets collation 0, and IsColumnDescending answers false for
  // it, whereas TKVNIndexKey expects an index within the parts.
  return index < static_cast<std::int32_t>(layout_->Parts.size())
             ? layout_->Parts[static_cast<std::size_t>(index)].Collation
             : 0;
}

bool TKVNIndexKeyValues::IsColumnDescending(std::int32_t index) {
  return index < static_cast<std::int32_t>(layout_->Parts.size()) &&
         layout_->Parts[static_cast<std::size_t>(index)].Descending;
}

void TKVNIndexKeyValues::SetAllNull() {
  TKVNKeyValues::SetAllNull();
  // The row id is held apart from the column values, so it has to be reset separately.
  row_id_ = 0;
}

}  // namespace kvn
