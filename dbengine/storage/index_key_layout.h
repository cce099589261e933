// The shape of one index's keys as its pages store them: per key part a slot of the column's
// binary size + 1 bytes (a has-value byte, then the value as a row buffer holds it), the parts
// back to back in index order. A text index has one part, a varying character word of at most
// word length - 1 characters, so that the word never reaches the key's row count that follows
// the WordLength + 2 bytes of the key.
#ifndef DBENGINE_STORAGE_INDEX_KEY_LAYOUT_H
#define DBENGINE_STORAGE_INDEX_KEY_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

class TKVNColumns;
class TKVNIndex;

inline constexpr std::int32_t kIndexPrimaryKeyType = 1;
inline constexpr std::int32_t kIndexTextType = 4;

struct TKVNIndexKeyPart {
  std::string Name;            // of the table column
  std::int32_t Offset = 0;     // of the slot's has-value byte within the key
  std::int32_t DataType = 0;
  std::int32_t SubType = 0;
  std::int32_t Length = 0;     // the most characters or bytes the slot keeps
  std::int32_t DataSize = 0;   // bytes of the value after the has-value byte
  std::int32_t Scale = 0;
  std::int32_t Collation = 0;  // the index column's
  bool Descending = false;
};

struct TKVNIndexKeyLayout {
  std::string Name;
  std::int32_t Type = 0;  // 0 normal, 1 primary key, 2 foreign key, 3 unique, 4 text
  std::vector<TKVNIndexKeyPart> Parts;
  std::int32_t KeySize = 0;

  bool IsPrimary() const { return Type == kIndexPrimaryKeyType; }
  bool IsText() const { return Type == kIndexTextType; }
  // A key entry: the key, then the row or child number (primary key) or the row count.
  std::int32_t EntrySize() const { return KeySize + (IsPrimary() ? 4 : 2); }
  // Row entries (row ID, row or child number) of indexes other than the primary key.
  std::int32_t RowEntrySize() const { return IsPrimary() ? 0 : 8; }
  // Whether the keys are ordered without letter case in every part that carries a collation
  // (character and large object parts), so that a search ignoring case compares as they lie.
  bool OrdersIgnoringCase() const;

  // Adds a part after the last one; its slot takes data_size + 1 bytes.
  TKVNIndexKeyPart& AddPart(const std::string& name, std::int32_t data_type,
                            std::int32_t sub_type, std::int32_t length, std::int32_t data_size,
                            std::int32_t collation, bool descending);
  // The one part of a text index with the given word length and collation.
  void SetTextWord(const std::string& name, std::int32_t word_length, std::int32_t collation);
};

// The layout of a catalog index over its table's columns; the key size is the catalog's.
TKVNIndexKeyLayout IndexKeyLayoutOf(TKVNIndex& index);

}  // namespace kvn

#endif  // DBENGINE_STORAGE_INDEX_KEY_LAYOUT_H
