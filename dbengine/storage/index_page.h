// TKVNIndexPage: one page of an index's B-tree, and what changes within one or two pages.
//
// Page bytes (little-endian):
//   0 link i32 (leaves: next leaf; free pages: next free page) | 4 type u8
//   types 2, 3 (leaves) only: 5 previous leaf i32
//   5 or 9: key count u16 | key entries in key order | row entries (other indexes) | free
// Types: 0 root interior, 1 interior, 2 leaf, 3 root leaf. A key entry is the key then the
// row or child number (primary-key index) or the key's row count (other indexes); a row entry
// is a row ID and a row or child number. Row entries are grouped per key in key order and by
// ascending row ID within a key, so that start[k] (the sum of the counts of keys before k)
// finds a key's rows.
//
// A page read from the file is trusted only as far as its counts fit inside it: a page whose
// type, key count or row counts cannot be there reads as an empty page, which every search
// refuses as corrupt.
#ifndef DBENGINE_STORAGE_INDEX_PAGE_H
#define DBENGINE_STORAGE_INDEX_PAGE_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/storage/index_key.h"
#include "dbengine/storage/table_file_buffer.h"
#include "platform/core/byte_order.h"

namespace kvn {

class TKVNIndexPage;

inline constexpr std::uint8_t kPageRootInterior = 0;
inline constexpr std::uint8_t kPageInterior = 1;
inline constexpr std::uint8_t kPageLeaf = 2;
inline constexpr std::uint8_t kPageRootLeaf = 3;

// The values a page search compares its keys with, read once for the whole search: per key
// part the null flag and the text, bytes or number, so that each comparison reads only the
// stored bytes of the page's key. The result is the one the key's own value-by-value comparison
// gives; a value of another type than its part's (which converts when compared) or a key of
// many parts leaves the search to that comparison. A whole text that the binary collation
// compares ignoring case is upper-cased here once, so that a comparison maps only the stored
// characters. A descent reads the values once for every page it passes; they must not change
// while the sought key is in use.
class TKVNSoughtKey {
 public:
  TKVNSoughtKey(const TKVNIndexKeyLayout& layout, TKVNKeyValues& values,
                std::int32_t partial_length, bool ignore_case);
  // The parts point into the key's own copy of the upper-cased texts.
  TKVNSoughtKey(const TKVNSoughtKey&) = delete;
  TKVNSoughtKey& operator=(const TKVNSoughtKey&) = delete;

  int Compare(TKVNIndexKey& key, TKVNIndexPage& page) const;
  // Compare with key k of the page, which the key reads: the key is moved there only when the
  // comparison reads the key's values rather than its stored bytes.
  int CompareKeyAt(TKVNIndexKey& key, TKVNIndexPage& page, std::int32_t k) const;
  // Part i as read for the comparisons: true, with its number, when it is a whole number of
  // the part's own type, which a key entry stores as it is.
  bool ReadNumber(std::int32_t i, std::int64_t& number) const;
  // Part i as read for the comparisons: true, with the value's own characters, when it is a
  // present text of the part's type.
  bool ReadText(std::int32_t i, const char*& chars, std::int32_t& length) const;
  // True, with the number, when the key compared is one present whole number of its part's
  // own type: each comparison is then its stored number against this one (a stored NULL
  // sorts before it), turned round when the part descends. The part is layout part 0.
  bool SoleWholeNumber(std::int64_t& number) const {
    if (general_ || common_ != 1 || parts_[0].Kind != Form::kInteger) return false;
    number = parts_[0].Number;
    return true;
  }
  // Whether every key entry of the page lies whole inside its bytes and is compared from
  // them: a search of the page may then compare each key through CompareStored.
  bool ComparesStoredKeys(TKVNIndexPage& page) const;
  // The parts compared with the key stored at base, which lies whole inside the size bytes of
  // data; for a key that reads stored bytes (not general_, some parts in common).
  [[gnu::always_inline]] int CompareStored(const std::uint8_t* data, std::int64_t base,
                                           std::int64_t size) const {
    return CompareStoredFrom(0, data, base, size);
  }
  // The same over the parts from first on alone: the parts before it go uncompared.
  int CompareStoredFrom(std::int32_t first, const std::uint8_t* data, std::int64_t base,
                        std::int64_t size) const;
  TKVNKeyValues& Values() const { return values_; }
  std::int32_t PartialLength() const { return partial_length_; }
  bool IgnoreCase() const { return ignore_case_; }

 private:
  static constexpr std::int32_t kMostParts = 8;
  // Upper-cased characters of all parts; a longer text is compared through its collation.
  static constexpr std::int32_t kMostFoldedChars = 256;

  enum class Form : std::uint8_t { kMissing, kNull, kText, kInteger, kBigInt, kBytes };

  // Without initializers: a search makes one sought key per descent or page, and only the
  // parts it reads are ever set and compared.
  struct Part {
    Form Kind;
    const char* Chars;
    std::int32_t Length;
    // A text's characters and length as the value gave them, before trimming or folding;
    // nullptr when the value gave none.
    const char* Given;
    std::int32_t GivenLength;
    std::int32_t Partial;
    std::int64_t Number;
    // Whole texts in byte order (binary collation, case kept): the length is then without
    // trailing blanks, and the compare needs no collation.
    bool Bytes;
    // Whole texts that the binary collation compares ignoring case: the characters are the
    // upper-cased copy, the length is without trailing blanks.
    bool Folded;
  };

  // Forced inline into the constructor, its only caller: a call per part cost more than the
  // part takes to read.
  [[gnu::always_inline]] inline void Read(std::int32_t i);
  static int Order(std::int64_t a, std::int64_t b) { return a < b ? -1 : (b < a ? 1 : 0); }
  int ComparePart(const Part& sought, const TKVNIndexKeyPart& part, const std::uint8_t* data,
                  std::int64_t slot, std::int64_t size) const;
  // The characters of a present text part at slot and their length, as the row stored them
  // and cut to the page's bytes.
  static const char* StoredText(const TKVNIndexKeyPart& part, const std::uint8_t* data,
                                std::int64_t slot, std::int64_t size, std::int32_t& length);
  // A present stored byte string against a sought one: byte by byte, then the shorter first.
  static int CompareStoredBytes(const Part& sought, const TKVNIndexKeyPart& part,
                                const std::uint8_t* data, std::int64_t slot, std::int64_t size);
  // A present stored text against a sought one in byte order (Bytes) or folded (Folded).
  int CompareWholeText(const Part& sought, const TKVNIndexKeyPart& part,
                       const std::uint8_t* data, std::int64_t slot, std::int64_t size) const;

  const TKVNIndexKeyLayout& layout_;
  TKVNKeyValues& values_;
  std::int32_t partial_length_;
  bool ignore_case_;
  std::int32_t common_ = 0;
  bool general_ = false;
  std::array<Part, kMostParts> parts_;  // the first common_ read by the constructor
  std::int32_t folded_used_ = 0;
  std::array<char, kMostFoldedChars> folded_;  // the first folded_used_ written by Read
  // The upper-case map of the stored characters, looked up once where a part is folded.
  const char* upper_ = nullptr;
};

// A key of one whole number with its row ID and row number, as AppendWholeNumber takes it.
struct TKVNWholeNumberEntry {
  std::int32_t Number;
  std::int32_t RowID;
  std::int32_t RowNumber;
};

// The index file's counters of one index that page changes move.
class TKVNIndexEntryCounters {
 public:
  virtual ~TKVNIndexEntryCounters() = default;
  virtual void AddLeafEntries(std::int32_t delta) = 0;
  virtual void AddInteriorEntries(std::int32_t delta) = 0;
};

class TKVNIndexPage : public TKVNTableFileBuffer {
 public:
  // counters may be nil (pages outside any index file's counting).
  // An unsized page holds no bytes until AssignPage gives it another's (a navigator's copy of
  // the page it stands on, which never reads them before).
  TKVNIndexPage(TKVNTableFileManager* file, const TKVNIndexKeyLayout* layout,
                TKVNIndexEntryCounters* counters, bool sized = true);
  // Over room bytes allocated with the page (TKVNTableFileBuffer::MakeWithBytes), size of them
  // its bytes: a page that grows past them (an entry more than a full page holds, before the
  // split) moves its bytes into memory of their own.
  TKVNIndexPage(TKVNTableFileManager* file, std::uint8_t* memory, std::int32_t room,
                std::int32_t size, const TKVNIndexKeyLayout* layout,
                TKVNIndexEntryCounters* counters);

  std::int32_t GetHeaderSize() const override { return header_size_; }
  void WriteFields(TKVNMemoryStream& bytes) override;
  // Also rebuilds the start array; a page whose counts do not fit reads as empty.
  void ReadFields(TKVNMemoryStream& bytes) override;
  // An empty root leaf.
  void Reset() override;
  // The other's fields, size and used bytes; the bytes past those keep what they held.
  void AssignPage(const TKVNIndexPage& other);
  bool SamePage(const TKVNIndexPage& other) const;

  const TKVNIndexKeyLayout* Layout() const { return layout_; }
  void SetLayout(const TKVNIndexKeyLayout* layout);
  void SetCounters(TKVNIndexEntryCounters* counters) { counters_ = counters; }
  std::uint8_t GetPageType() const { return page_type_; }
  void SetPageType(std::uint8_t type);
  bool IsLeaf() const { return page_type_ == kPageLeaf || page_type_ == kPageRootLeaf; }
  std::int32_t GetPreviousLeaf() const { return previous_leaf_; }
  void SetPreviousLeaf(std::int32_t n) { SetField(previous_leaf_, n); }
  std::int32_t GetKeyCount() const { return key_count_; }
  std::int32_t GetRowEntryTotal() const { return row_total_; }
  std::int32_t GetEntrySize() const { return entry_size_; }
  std::int32_t GetRowEntrySize() const { return row_entry_size_; }
  std::int32_t UsedBytes() const { return used_; }
  // Index of key k's first row entry; k = key count gives the total.
  std::int32_t KeyStart(std::int32_t k) const { return start_[static_cast<std::size_t>(k)]; }
  std::int32_t KeyOffset(std::int32_t k) const { return header_size_ + k * entry_size_; }
  std::int32_t RowOffset(std::int32_t index) const {
    return header_size_ + key_count_ * entry_size_ + index * row_entry_size_;
  }
  // The key holding row entry index (binary search of the start array).
  std::int32_t KeyOfRow(std::int32_t index) const;
  std::int32_t PageSize() const;
  bool Overflows() const { return used_ > PageSize(); }
  bool Underfull() const;
  // Whether this page and another fit into one page.
  bool FitsWith(const TKVNIndexPage& other) const { return used_ + other.used_ <= PageSize(); }

  // Searches within the page: each leaves the cursor on a position and returns the last
  // comparison of a page key with the values (-1 the key sorts before them, 0 equal, 1 after).
  int SearchFirstPartial(TKVNIndexKey& key, TKVNKeyValues& values, std::int32_t partial_length,
                         bool ignore_case);
  int SearchUniqueExact(TKVNIndexKey& key, TKVNKeyValues& values, bool ignore_case);
  int SearchAfterPartial(TKVNIndexKey& key, TKVNKeyValues& values, std::int32_t partial_length,
                         bool ignore_case);
  int SearchFirst(TKVNIndexKey& key, TKVNKeyValues& values, bool ignore_case);
  int SearchLast(TKVNIndexKey& key, TKVNKeyValues& values, bool ignore_case);
  // With end_first, the page's last key is tried before the binary search: keys that arrive
  // in order then cost one comparison a page. The answer is the same either way.
  int SearchExactRow(TKVNIndexKey& key, TKVNKeyValues& values, bool ignore_case,
                     bool end_first = false);
  int SearchInsertPosition(TKVNIndexKey& key, TKVNKeyValues& values, bool end_first = false);
  // The same with the values read once for all the pages of a descent. The sought key is one
  // of this page's index, made as the forms above make theirs: with a partial length only for
  // SearchFirstPartial and SearchAfterPartial, and keeping letter case for
  // SearchInsertPosition.
  int SearchFirstPartial(TKVNIndexKey& key, const TKVNSoughtKey& sought);
  int SearchUniqueExact(TKVNIndexKey& key, const TKVNSoughtKey& sought);
  int SearchAfterPartial(TKVNIndexKey& key, const TKVNSoughtKey& sought);
  int SearchAfterUnique(TKVNIndexKey& key, const TKVNSoughtKey& sought);
  int SearchExactRow(TKVNIndexKey& key, const TKVNSoughtKey& sought, bool end_first = false);
  int SearchInsertPosition(TKVNIndexKey& key, const TKVNSoughtKey& sought,
                           bool end_first = false);

  // n is the row number in a leaf, the child page number in an interior page. The cursor is
  // left on the new entry.
  void InsertEntry(TKVNKeyValues& values, std::int32_t n, TKVNIndexKey& cursor,
                   bool end_first = false);
  // The same with the values read once into a sought key of this page's index (no partial
  // length, keeping letter case) for both the search and the write; they must not lie in this
  // page's bytes.
  void InsertEntry(const TKVNSoughtKey& sought, std::int32_t n, TKVNIndexKey& cursor);
  // InsertEntry once the cursor is on the place: result as SearchInsertPosition gives it.
  // The sought key, when given, is the one the place was found with, over values that do not
  // lie in this page's bytes: the new key is written from what it read.
  void PlaceEntry(TKVNKeyValues& values, std::int32_t n, TKVNIndexKey& cursor, int result,
                  const TKVNSoughtKey* sought = nullptr);
  // In a leaf: the entry placed after the last one when it sorts after it (a greater key, or
  // the last key with a greater row ID) and the page takes it without overflowing; the page
  // is left as InsertEntry would leave it. False, with the page unchanged, otherwise. The
  // values do not lie in this page's bytes: the key is written from what the comparison read.
  bool AppendEntry(TKVNKeyValues& values, std::int32_t n, TKVNIndexKey& cursor);
  // AppendEntry for a leaf of an index other than the primary key whose key is one ascending
  // whole number (and nothing else), given as a present number and the row ID: the entry goes
  // after the last key when the number is greater than that key's and the page takes it. The
  // page is then left as AppendEntry leaves it. False, with the page unchanged, for any other
  // page or key, where AppendEntry gives the answer.
  bool AppendWholeNumber(std::int32_t number, std::int32_t row_id, std::int32_t n);
  // AppendEntry for a leaf of an index other than the primary key, of a key written already in
  // the page's form (the layout's KeySize bytes), which sorts after the page's last key or,
  // where same_key, equals it: the row then goes after the last key's rows, its row ID past
  // theirs. False, with the page unchanged, where the page does not take it so.
  bool AppendKeyBytes(const std::uint8_t* key, bool same_key, std::int32_t row_id, std::int32_t n);
  // A present value of its part's own type written into the part's slot at slot of the size
  // bytes of data, as an entry stores it; false, with nothing written, where the value needs
  // the general assignment. The value's bytes do not lie in data.
  static bool StoreKeyValue(std::uint8_t* data, std::int64_t size, TKVNValue& source,
                            const TKVNIndexKeyPart& part, std::int64_t slot);
  // AppendWholeNumber for keys in ascending order of their numbers, all in one go: the page is
  // left as one call per key in that order would leave it, and the row entries move once.
  // False, with the page unchanged, when any of those calls would decline, or the page would
  // not take them all.
  bool AppendWholeNumbers(std::span<const TKVNWholeNumberEntry> entries);
  void DeleteEntry(TKVNIndexKey& cursor);
  // Moves the upper part of this page into the empty page target (already given its type).
  void SplitInto(TKVNIndexPage& target);
  // Appends this page to its left neighbour and empties it; shared is 1 when this page's first
  // key is the left page's last one (whose row count the caller already raised).
  void MergeInto(TKVNIndexPage& left, std::int32_t shared);

  // "__RowID" and row number of row entry index; key k's row count.
  std::int32_t RowIDAt(std::int32_t index) const;
  // Inline, as a scan of an index's rows reads one for every row entry it passes.
  std::int32_t RowNumberAt(std::int32_t index) const {
    if (index < 0 || index >= row_total_) return 0;
    const std::int32_t offset =
        layout_->IsPrimary() ? KeyOffset(index) + layout_->KeySize : RowOffset(index) + 4;
    std::int32_t n = 0;
    std::memcpy(&n, const_cast<TKVNIndexPage*>(this)->Data() + offset, 4);
    return n;
  }
  // Inline, as a key cursor's every step reads one.
  std::int32_t KeyRowCountAt(std::int32_t k) const {
    if (layout_->IsPrimary()) return 1;
    const std::int64_t offset = KeyOffset(k) + layout_->KeySize;
    if (k < 0 || offset + 2 > const_cast<TKVNIndexPage*>(this)->Bytes().GetSize()) return 0;
    std::uint16_t count = 0;
    std::memcpy(&count, const_cast<TKVNIndexPage*>(this)->Data() + offset, 2);
    return count;
  }
  // The 32-bit number stored at offset; 0 when its bytes do not lie inside the page's.
  std::int32_t IntAt(std::int32_t offset) {
    std::int32_t value = 0;
    if (offset < 0 || offset + 4 > Bytes().GetSize()) return 0;
    std::memcpy(&value, Data() + offset, 4);
    return value;
  }

 private:
  friend class TKVNIndexKey;

  // Header size, entry sizes, start array and used bytes from the type and key entries; false
  // when they do not fit in the page bytes.
  bool Derive();
  void SetKeyCount(std::int32_t count);
  // After key k gained (delta 1) or lost (-1) a row entry, or the whole key entry with its row:
  // the start array and row total follow without re-reading every key's count.
  void ShiftStarts(std::int32_t k, bool whole_key, std::int32_t delta);
  // 601 of the page's file.
  [[noreturn]] void RaiseCorrupt(const std::string& message) const;
  void CheckNotEmpty() const;
  // The cursor put where InsertEntry places a new entry; the search's result.
  int InsertPosition(TKVNIndexKey& cursor, const TKVNSoughtKey& sought, bool end_first);
  // Room for a new key entry k, zeroed, and (other indexes) for its one row entry at row_index,
  // the key's row count set to 1; the caller writes the row entry's bytes and follows the key
  // count and start array. The offset of the row entry (0 for the primary-key index). Without
  // zeroed the key's bytes are left as they were, for a caller that writes every one of them.
  std::int32_t OpenKeyGaps(std::int32_t k, std::int32_t row_index, bool zeroed = true);
  // Room for one more row entry of key k at row_index, the key's row count and the start
  // array following; the caller writes the entry's bytes.
  void AddRowAt(std::int32_t k, std::int32_t row_index);
  // The parts of the new, zeroed key entry under the cursor written from the values, each as
  // the cursor's value would assign it; a part that the sought key (when given) read as a
  // number or a text is written from what it read, without reading the value again.
  void WriteKey(TKVNKeyValues& values, TKVNIndexKey& cursor,
                const TKVNSoughtKey* sought = nullptr);
  // A present value of its part's own type written straight into the part's slot at slot;
  // false, with nothing written, when the slot or the value needs the general assignment.
  bool StoreKeyPart(TKVNValue& source, const TKVNIndexKeyPart& part, std::int64_t slot);
  // Room in the bytes for extra more bytes.
  void Grow(std::int32_t extra);
  // Bytes shifted right from offset to the used end, opening a gap of n.
  void OpenGapAt(std::int32_t offset, std::int32_t n);
  void CloseGapAt(std::int32_t offset, std::int32_t n);
  // Key entries and row entries written after the header, the rest zeroed; the bytes lie
  // outside this page. Where the keys' starts are known (key_count + 1 of them, counted from
  // base; the first key starts at 0 whatever its own says), they are taken rather than read
  // from the entries.
  void Compose(std::span<const std::uint8_t> keys, std::span<const std::uint8_t> rows,
               std::int32_t key_count, std::span<const std::int32_t> starts = {},
               std::int32_t base = 0);
  // Only the first key_count key entries and the first rows row entries kept, the row entries
  // moved down after the keys, the rest zeroed; the last key kept holds the rows up to rows.
  void KeepLeading(std::int32_t key_count, std::int32_t rows);
  // Row total and used bytes from the start array, the header and entry sizes being current.
  void FollowStarts();
  // Key k's row count written into its entry; the start array is not followed.
  void SetKeyRowCountAt(std::int32_t k, std::int32_t count);
  // Inline, as every inserted key counts itself.
  void CountEntries(std::int32_t delta) {
    if (counters_ == nullptr) return;
    if (IsLeaf())
      counters_->AddLeafEntries(delta);
    else if (page_type_ == kPageInterior)
      counters_->AddInteriorEntries(delta);
  }
  // The comparison of key k (row position 0) with the sought values, the cursor left on k.
  int CompareKey(TKVNIndexKey& key, std::int32_t k, const TKVNSoughtKey& sought);
  // The binary search of the key entries; the cursor is left on the last key compared.
  // upper: ties move right; stop: equality ends the search.
  int BinarySearchKeys(TKVNIndexKey& key, TKVNKeyValues& values, std::int32_t partial_length,
                       bool ignore_case, bool upper, bool stop);
  int BinarySearchKeys(TKVNIndexKey& key, const TKVNSoughtKey& sought, bool upper, bool stop);
  // The linear form of a partial search with a non-binary collation.
  int LinearSearchKeys(TKVNIndexKey& key, const TKVNSoughtKey& sought, bool upper);
  bool UsesLinearSearch(TKVNKeyValues& values, std::int32_t partial_length) const;
  // After a search that ended on a key before the values: onto the key's last row, and in a
  // leaf on to the next entry, compared again.
  int LeafStep(TKVNIndexKey& key, TKVNKeyValues& values, std::int32_t partial_length,
               bool ignore_case, int result);
  int LeafStep(TKVNIndexKey& key, const TKVNSoughtKey& sought, std::int32_t partial_length,
               int result);
  // In an interior page: back one entry, staying at the first.
  void InteriorStepBack(TKVNIndexKey& key);

  const TKVNIndexKeyLayout* layout_;   // not owned
  TKVNIndexEntryCounters* counters_;   // not owned; may be nil
  std::uint8_t page_type_ = kPageRootLeaf;
  std::int32_t header_size_ = 11;
  std::int32_t entry_size_ = 0;
  std::int32_t row_entry_size_ = 0;
  std::int32_t previous_leaf_ = 0;
  std::int32_t key_count_ = 0;
  std::int32_t row_total_ = 0;
  std::vector<std::int32_t> start_{0};  // key count + 1 entries
  std::int32_t used_ = 0;               // header + key entries + row entries
};

[[gnu::always_inline]] inline bool TKVNIndexKey::StepForward(const TKVNIndexPage& page) {
  if (row_position_ + 1 < (layout_->IsPrimary() ? 1 : page.KeyRowCountAt(key_position_))) {
    ++row_position_;
  } else if (key_position_ + 1 < page.GetKeyCount()) {
    ++key_position_;
    row_position_ = 0;
  } else {
    return false;
  }
  return true;
}

[[gnu::always_inline]] inline bool TKVNIndexKey::NextEntryRow(std::int32_t& row) {
  TKVNIndexPage* const page = page_;
  if (page == nullptr) return false;
  const bool primary = layout_->IsPrimary();
  if (!StepForward(*page)) return false;
  key_offset_ = page->KeyOffset(key_position_);
  if (primary) {
    row_offset_ = -1;
    row = page->IntAt(key_offset_ + layout_->KeySize);
    return true;
  }
  // The row entry's offset, as RowEntryOffset finds it at the first read after the move.
  row_offset_ = key_position_ >= page->GetKeyCount()
                    ? 0
                    : page->RowOffset(page->KeyStart(key_position_) + row_position_);
  row = row_offset_ == 0 ? 0 : page->IntAt(row_offset_ + 4);
  return true;
}

inline std::int32_t TKVNIndexKey::RowNumber() const {
  // A row entry's offset is only ever found above 0 for another index than the primary key's:
  // on a page, its row number is read straight.
  if (row_offset_ > 0 && page_ != nullptr) return page_->IntAt(row_offset_ + 4);
  return GetRowNumber();
}

// Inline, as every search of a page calls it for each key it compares.
inline int TKVNSoughtKey::Compare(TKVNIndexKey& key, TKVNIndexPage& page) const {
  if (general_) return key.Compare(values_, partial_length_, ignore_case_);
  if (common_ == 0) return -1;
  const std::int64_t base = key.KeyOffset();
  const std::int64_t size = page.Bytes().GetSize();
  if (base < 0 || base + layout_.KeySize > size)
    return key.Compare(values_, partial_length_, ignore_case_);
  return CompareStored(page.Data(), base, size);
}

inline bool TKVNSoughtKey::ComparesStoredKeys(TKVNIndexPage& page) const {
  const std::int32_t count = page.GetKeyCount();
  return !general_ && common_ > 0 && count > 0 &&
         std::int64_t{page.KeyOffset(count - 1)} + layout_.KeySize <= page.Bytes().GetSize();
}

// Forced inline: grown by the text comparison, it would otherwise be left as a call, which
// costs the integer parts more than the texts gain.
[[gnu::always_inline]] inline int TKVNSoughtKey::CompareStoredFrom(std::int32_t first,
                                                                   const std::uint8_t* data,
                                                                   std::int64_t base,
                                                                   std::int64_t size) const {
  for (std::int32_t i = first; i < common_; ++i) {
    const TKVNIndexKeyPart& part = layout_.Parts[static_cast<std::size_t>(i)];
    const Part& sought = parts_[static_cast<std::size_t>(i)];
    const std::int64_t slot = base + part.Offset;
    // The commonest parts, a present whole number and a present text compared whole in byte
    // or folded order, are compared here without a call.
    int result = 0;
    if (data[slot] == 0)
      result = ComparePart(sought, part, data, slot, size);
    else if (sought.Kind == Form::kInteger)
      result = Order(pw::LoadLE<std::int32_t>(data + slot + 1), sought.Number);
    else if (sought.Kind == Form::kText && (sought.Folded || sought.Bytes))
      result = CompareWholeText(sought, part, data, slot, size);
    else if (sought.Kind == Form::kBytes)
      result = CompareStoredBytes(sought, part, data, slot, size);
    else
      result = ComparePart(sought, part, data, slot, size);
    if (result != 0) return part.Descending ? -result : result;
  }
  return 0;
}

inline const char* TKVNSoughtKey::StoredText(const TKVNIndexKeyPart& part,
                                             const std::uint8_t* data, std::int64_t slot,
                                             std::int64_t size, std::int32_t& length) {
  std::int64_t start = slot + 1;
  length = part.Length;
  if (part.SubType == kSubTypeVarying) {
    length = std::min<std::int32_t>(pw::LoadLE<std::uint16_t>(data + start), part.Length);
    start += 2;
  }
  length = static_cast<std::int32_t>(
      std::max<std::int64_t>(0, std::min<std::int64_t>(length, size - start)));
  return reinterpret_cast<const char*>(data + start);
}

inline int TKVNSoughtKey::CompareStoredBytes(const Part& sought, const TKVNIndexKeyPart& part,
                                             const std::uint8_t* data, std::int64_t slot,
                                             std::int64_t size) {
  // A byte slot keeps its length as a text slot does: fixed, or a 16-bit count first.
  std::int32_t length = 0;
  const char* bytes = StoredText(part, data, slot, size, length);
  const std::int32_t n = std::min(length, sought.Length);
  if (n > 0) {
    const int order = std::memcmp(bytes, sought.Chars, static_cast<std::size_t>(n));
    if (order != 0) return order < 0 ? -1 : 1;
  }
  return length == sought.Length ? 0 : (length > sought.Length ? 1 : -1);
}

inline int TKVNSoughtKey::CompareWholeText(const Part& sought, const TKVNIndexKeyPart& part,
                                           const std::uint8_t* data, std::int64_t slot,
                                           std::int64_t size) const {
  std::int32_t length = 0;
  const char* chars = StoredText(part, data, slot, size, length);
  length = BufferLengthWithoutBlanks(chars, length);
  // Ignoring case, the sought side is mapped already.
  if (sought.Folded)
    return CompareFoldedWithUpper(chars, length, sought.Chars, sought.Length, upper_);
  const std::int32_t n = std::min(length, sought.Length);
  if (n > 0) {
    const int order = std::memcmp(chars, sought.Chars, static_cast<std::size_t>(n));
    if (order != 0) return order < 0 ? -1 : 1;
  }
  return length == sought.Length ? 0 : (length > sought.Length ? 1 : -1);
}

// Inline for the same reason, and forced: a binary search of a page calls it for each key it
// compares, and left as a call it costs more than the call it saves below.
[[gnu::always_inline]] inline int TKVNSoughtKey::CompareKeyAt(TKVNIndexKey& key,
                                                              TKVNIndexPage& page,
                                                              std::int32_t k) const {
  if (!general_ && common_ > 0) {
    // Where the key moved to k would read its stored bytes: the page's own offset of key k.
    const std::int64_t base = page.KeyOffset(k);
    const std::int64_t size = page.Bytes().GetSize();
    if (base >= 0 && base + layout_.KeySize <= size) return CompareStored(page.Data(), base, size);
  }
  key.ToKey(k);
  return Compare(key, page);
}

}  // namespace kvn

#endif  // DBENGINE_STORAGE_INDEX_PAGE_H
