// Keys of index pages. TKVNIndexKey is a cursor on one entry of a page whose values read and
// write the key's slots in the page bytes in place; TKVNIndexKeyValues are free-standing search
// values of one index with a row ID. Both compare column by column under each index column's
// collation, a descending column's result turned round, NULL first (so last when descending).
// A cursor's position is a key and a row within the key's row entries; the primary-key index
// has one row per key and no row entries.
#ifndef DBENGINE_STORAGE_INDEX_KEY_H
#define DBENGINE_STORAGE_INDEX_KEY_H

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/foundation/row_values.h"
#include "dbengine/foundation/value_lists.h"
#include "dbengine/storage/index_key_layout.h"

namespace kvn {

class TKVNIndexPage;
class TKVNSparseBitmap;
class TKVNIndexKeySlots;

class TKVNIndexKey : public TKVNKeyValues {
 public:
  explicit TKVNIndexKey(const TKVNIndexKeyLayout* layout, TKVNIndexPage* page = nullptr);
  ~TKVNIndexKey() override;

  std::int32_t GetColumnCollation(std::int32_t index) override;
  bool IsColumnDescending(std::int32_t index) override;
  // The row entry's row ID; 0 for the primary-key index.
  std::int32_t GetRowID() const override;
  void SetRowID(std::int32_t row_id) override;
  // Key bytes zeroed, and the row entry's row ID of other indexes.
  void SetAllNull() override;

  // The page the cursor is on, positioned on its first entry.
  void SetPage(TKVNIndexPage* page);
  TKVNIndexPage* Page() const { return page_; }
  const TKVNIndexKeyLayout* Layout() const { return layout_; }

  // In a leaf the row number, in an interior page the child page number.
  std::int32_t GetRowNumber() const;
  void SetRowNumber(std::int32_t n);
  // The key's count of row entries; always 1 for the primary-key index.
  std::int32_t GetKeyRowCount() const;
  void SetKeyRowCount(std::int32_t count);

  void ToFirst();
  void ToLast();
  void ToKey(std::int32_t k);  // on the key's first row
  void ToRow(std::int32_t j);  // within the current key
  // Through the rows of a key, then to the neighbouring key; false at the page's ends.
  bool NextEntry();
  bool PriorEntry();
  // NextEntry, then the row number of the entry reached, as GetRowNumber reads it (row left
  // alone when the answer is false); and GetRowNumber itself. Both inline in index_page.h,
  // for a navigator's steps and reads, which come once or more for every row of a walk.
  [[gnu::always_inline]] inline bool NextEntryRow(std::int32_t& row);
  inline std::int32_t RowNumber() const;
  void CopyPosition(const TKVNIndexKey& other);
  // The same position on another page that holds the same bytes and entries (a copy of the
  // page the cursor is on).
  void MoveToCopy(TKVNIndexPage* page);
  // Row numbers of the entries from the current one to the page's end (or start) into the
  // bitmap, those above its upper bound left out.
  void AddRowsToBitmap(TKVNSparseBitmap& bitmap);
  void AddRowsToBitmapBackward(TKVNSparseBitmap& bitmap);

  std::int32_t KeyPosition() const { return key_position_; }
  std::int32_t RowPosition() const { return row_position_; }
  // The entry's place among the page's row entries (its key's for the primary-key index).
  std::int32_t EntryIndex() const;
  std::int32_t KeyOffset() const { return key_offset_; }
  // Of the current row entry; 0 for the primary-key index or past the last key.
  std::int32_t RowEntryOffset() const;
  // Re-reads the offsets after the page's layout changed under the position.
  void Locate();

 private:
  // The position moved on over page's entries: the key's next row, else the next key's first;
  // false, unmoved, at the page's last entry. Inline in index_page.h.
  [[gnu::always_inline]] inline bool StepForward(const TKVNIndexPage& page);

  const TKVNIndexKeyLayout* layout_;  // not owned
  TKVNIndexPage* page_ = nullptr;     // not owned
  std::int32_t key_position_ = 0;     // 0-based
  std::int32_t row_position_ = 0;     // within the key
  std::int32_t key_offset_ = 0;       // of the key entry in the page bytes
  // Of the row entry, found when first asked after a move (-1 until then), so that a search's
  // probes read the keys alone.
  mutable std::int32_t row_offset_ = -1;
  // The key parts as columns at key_offset_ and their values over the page bytes.
  std::unique_ptr<TKVNIndexKeySlots> values_;
};

// Search values of one index: referenced values, one per key part, and a row ID.
class TKVNIndexKeyValues : public TKVNKeyValues {
 public:
  explicit TKVNIndexKeyValues(const TKVNIndexKeyLayout* layout) : layout_(layout) {}

  std::int32_t GetColumnCollation(std::int32_t index) override;
  bool IsColumnDescending(std::int32_t index) override;
  std::int32_t GetRowID() const override { return row_id_; }
  void SetRowID(std::int32_t row_id) override { row_id_ = row_id; }
  void SetAllNull() override;
  const TKVNIndexKeyLayout* Layout() const { return layout_; }

 private:
  const TKVNIndexKeyLayout* layout_;  // not owned
  std::int32_t row_id_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_INDEX_KEY_H
