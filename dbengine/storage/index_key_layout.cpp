// Key layouts, built by hand or from a catalog index. This file reads the catalog's columns,
// so it keeps clear of the row-buffer headers that define the same row-header constant.
#include "dbengine/storage/index_key_layout.h"

#include <algorithm>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"

namespace kvn {

// Places the part at the current KeySize, so parts must be added in index order: a 4-byte integer
// added first gets offset 0 and raises KeySize to 5, where the next slot starts. Scale keeps its
// default 0. The returned reference points into Parts and may dangle after the next AddPart.
TKVNIndexKeyPart& TKVNIndexKeyLayout::AddPart(const std::string& name, std::int32_t data_type,
                                              std::int32_t sub_type, std::int32_t length,
                                              std::int32_t data_size, std::int32_t collation,
                                              bool descending) {
  TKVNIndexKeyPart part;
  part.Name = name;
  part.Offset = KeySize;
  part.DataType = data_type;
  part.SubType = sub_type;
  part.Length = length;
  part.DataSize = data_size;
  part.Collation = collation;
  part.Descending = descending;
  KeySize += data_size + 1;
  Parts.push_back(part);
  return Parts.back();
}

// Parts of other types pass whatever their collation, and a layout without parts answers true.
bool TKVNIndexKeyLayout::OrdersIgnoringCase() const {
  return std::all_of(Parts.begin(), Parts.end(), [](const TKVNIndexKeyPart& part) {
    return (part.DataType != kTypeCharacter && part.DataType != kTypeLargeObject) ||
           (part.Collation & kCollationCaseInsensitive) != 0;
  });
}

// With a word length of 10 the part keeps 9 characters in 11 data bytes, and KeySize becomes 12.
void TKVNIndexKeyLayout::SetTextWord(const std::string& name, std::int32_t word_length,
                                     std::int32_t collation) {
  // Both are reset together, so that the word's slot starts at offset 0 even on a layout already
  // filled.
  Parts.clear();
  KeySize = 0;
  // The slot: has-value byte, 16-bit length, at most word length - 1 characters.
  AddPart(name, kTypeCharacter, kSubTypeVarying, word_length - 1, word_length + 1, collation,
          false);
}

TKVNIndexKeyLayout IndexKeyLayoutOf(TKVNIndex& index) {
  TKVNIndexKeyLayout layout;
  layout.Name = index.Name();
  layout.Type = index.IndexType();
  TKVNIndexColumns* parts = index.Columns();
  if (index.IsText()) {
    TKVNIndexColumn* part = parts->Count() > 0 ? parts->GetIndexColumn(0) : nullptr;
    TKVNColumn* column = part != nullptr ? part->FindColumn() : nullptr;
    // Without an index column or its table column the part is still added, under an empty name;
    // only a missing index column makes the collation 0.
    layout.SetTextWord(column != nullptr ? column->Name() : std::string(), index.WordLength(),
                       part != nullptr ? part->Collation() : 0);
  } else {
    for (std::int32_t i = 0; i < parts->Count(); ++i) {
      TKVNIndexColumn* part = parts->GetIndexColumn(i);
      TKVNColumn* column = part->FindColumn();
      if (column == nullptr) continue;
      TKVNIndexKeyPart& added =
          layout.AddPart(column->Name(), column->DataType(), column->SubType(), column->Length(),
                         column->DataSize(), part->Collation(), part->Descending());
      // Set through the reference before the next AddPart can reallocate Parts.
      added.Scale = column->Scale();
    }
  }
  // Replaces the sum built up by AddPart; EntrySize and the place of the count or row number after
  // each key follow from this value.
  layout.KeySize = parts->KeySize();
  return layout;
}

}  // namespace kvn
