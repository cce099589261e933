// Keys of index tests: kinds of index keys, entries in plain values that sort as an index must
// keep them, search values made from an entry, and random entries of a kind.
#ifndef TESTS_DBENGINE_STORAGE_INDEX_TEST_SUPPORT_H
#define TESTS_DBENGINE_STORAGE_INDEX_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/storage/index_key.h"
#include "dbengine/storage/index_page.h"

namespace kvn::testing {

struct PartSpec {
  std::int32_t Type;
  std::int32_t SubType;
  std::int32_t Length;
  bool Descending;
};

struct KeyKind {
  const char* Name;
  std::int32_t IndexType;
  std::vector<PartSpec> Parts;
};

inline TKVNIndexKeyLayout LayoutOf(const KeyKind& kind) {
  TKVNIndexKeyLayout layout;
  layout.Name = "ByKey";
  layout.Type = kind.IndexType;
  if (kind.IndexType == kIndexTextType) {
    layout.SetTextWord("Body", 6, 0);
    return layout;
  }
  std::int32_t n = 0;
  for (const PartSpec& spec : kind.Parts) {
    std::int32_t data_size = DataTypeBinarySize(spec.Type, spec.Length);
    std::int32_t length = spec.Length;
    TypeDataSize(spec.Type, spec.SubType, spec.Length, true, data_size, length);
    layout.AddPart("C" + std::to_string(++n), spec.Type, spec.SubType, length, data_size, 0,
                   spec.Descending);
  }
  return layout;
}

struct Cell {
  bool Null = true;
  std::int64_t Number = 0;
  std::string Text;
  bool operator==(const Cell&) const = default;
};

struct Entry {
  std::vector<Cell> Key;
  std::int32_t RowID = 0;
  std::int32_t Row = 0;
  bool operator==(const Entry&) const = default;
};

inline void PrintTo(const Entry& e, std::ostream* out) {
  *out << "{";
  for (const Cell& c : e.Key) *out << (c.Null ? "NULL" : c.Text.empty() ? std::to_string(c.Number) : c.Text) << ",";
  *out << " id " << e.RowID << " row " << e.Row << "}";
}

inline bool IsText(const TKVNIndexKeyPart& part) { return part.DataType == kTypeCharacter; }
// A byte part's cell keeps its bytes in Text.
inline bool IsBytes(const TKVNIndexKeyPart& part) { return part.DataType == kTypeBytes; }

// The order the page must keep: NULL first, values ascending, each turned round when the part
// descends; then the row ID for indexes other than the primary key.
inline int CompareKeys(const TKVNIndexKeyLayout& layout, const Entry& a, const Entry& b) {
  for (std::size_t i = 0; i < layout.Parts.size(); ++i) {
    const Cell& x = a.Key[i];
    const Cell& y = b.Key[i];
    int result = 0;
    if (x.Null || y.Null)
      result = x.Null == y.Null ? 0 : (x.Null ? -1 : 1);
    else if (IsText(layout.Parts[i]) || IsBytes(layout.Parts[i]))
      // Bytes in unsigned order, as the characters the tests make are.
      result = x.Text.compare(y.Text) < 0 ? -1 : (x.Text == y.Text ? 0 : 1);
    else
      result = x.Number < y.Number ? -1 : (x.Number == y.Number ? 0 : 1);
    if (result != 0) return layout.Parts[i].Descending ? -result : result;
  }
  return 0;
}

inline bool Before(const TKVNIndexKeyLayout& layout, const Entry& a, const Entry& b) {
  const int keys = CompareKeys(layout, a, b);
  return keys != 0 ? keys < 0 : a.RowID < b.RowID;
}

// Search values of one entry, owning their values.
class Search {
 public:
  Search(const TKVNIndexKeyLayout& layout, const Entry& entry) : values_(&layout) {
    for (std::size_t i = 0; i < entry.Key.size(); ++i) {
      const TKVNIndexKeyPart& part = layout.Parts[i];
      auto value = std::make_unique<TKVNContainedValue>();
      value->SetDataType(part.DataType);
      value->SetSubType(part.SubType);
      if (IsText(part) || IsBytes(part)) value->SetLength(part.Length);
      const Cell& cell = entry.Key[i];
      if (cell.Null)
        value->SetIsNull(true);
      else if (IsText(part))
        value->SetAsString(cell.Text);
      else if (IsBytes(part))
        value->SetAsBytes(TKVNBytes(cell.Text.begin(), cell.Text.end()));
      else
        value->SetAsLargeInt(cell.Number);
      values_.Add(value.get());
      owned_.push_back(std::move(value));
    }
    values_.SetRowID(entry.RowID);
  }
  ~Search() { values_.ClearReferences(); }
  TKVNIndexKeyValues& operator*() { return values_; }

 private:
  TKVNIndexKeyValues values_;
  std::vector<std::unique_ptr<TKVNContainedValue>> owned_;
};

// The entry a cursor is on, in plain values.
inline Entry EntryOf(const TKVNIndexKeyLayout& layout, TKVNIndexKey& cursor) {
  Entry entry;
  for (std::int32_t i = 0; i < cursor.Count(); ++i) {
    TKVNValue* value = cursor.Value(i);
    Cell cell;
    cell.Null = value->IsNull();
    if (!cell.Null && IsText(layout.Parts[static_cast<std::size_t>(i)])) {
      cell.Text = value->AsString();
      cell.Text.erase(cell.Text.find_last_not_of(' ') + 1);
    } else if (!cell.Null && IsBytes(layout.Parts[static_cast<std::size_t>(i)])) {
      TKVNBytes bytes;
      value->GetBytes(bytes);
      cell.Text.assign(bytes.begin(), bytes.end());
    } else if (!cell.Null) {
      cell.Number = value->AsLargeInt();
    }
    entry.Key.push_back(cell);
  }
  entry.RowID = cursor.GetRowID();
  entry.Row = cursor.GetRowNumber();
  return entry;
}

inline std::vector<Entry> ReadPage(const TKVNIndexKeyLayout& layout, TKVNIndexPage& page) {
  std::vector<Entry> entries;
  if (page.GetKeyCount() == 0) return entries;
  TKVNIndexKey cursor(&layout, &page);
  do entries.push_back(EntryOf(layout, cursor));
  while (cursor.NextEntry());
  return entries;
}

// Random entries of a kind: few distinct values, so that keys repeat in other indexes.
class EntryMaker {
 public:
  EntryMaker(const KeyKind& kind, const TKVNIndexKeyLayout& layout, unsigned seed)
      : kind_(kind), layout_(layout), random_(seed) {}

  Entry Make() {
    Entry entry;
    const bool primary = kind_.IndexType == kIndexPrimaryKeyType;
    for (const TKVNIndexKeyPart& part : layout_.Parts) {
      Cell cell;
      cell.Null = !primary && Pick(7) == 0;
      if (!cell.Null && IsText(part)) {
        const std::int32_t length = 1 + Pick(kind_.IndexType == kIndexTextType ? 7 : part.Length);
        for (std::int32_t i = 0; i < length; ++i)
          cell.Text += static_cast<char>('a' + Pick(primary ? 26 : 3));
        // A word is cut to its slot.
        cell.Text = cell.Text.substr(0, static_cast<std::size_t>(part.Length));
      } else if (!cell.Null && IsBytes(part)) {
        // Bytes either side of the sign bit and the zero byte, so that a signed or a
        // string-ending comparison would show; a fixed part holds all its bytes.
        constexpr unsigned char kBytes[] = {0x00, 0x41, 0x7f, 0x80, 0xff};
        const std::int32_t length =
            part.SubType == kSubTypeFixed ? part.Length : 1 + Pick(part.Length);
        for (std::int32_t i = 0; i < length; ++i)
          cell.Text += static_cast<char>(primary ? Pick(256) : kBytes[Pick(5)]);
      } else if (!cell.Null) {
        cell.Number = primary ? Pick(1000000) : static_cast<std::int64_t>(Pick(9)) - 4;
      }
      entry.Key.push_back(cell);
    }
    entry.Row = 1000 + ++row_id_;
    // The primary-key index keeps no row IDs.
    entry.RowID = primary ? 0 : row_id_;
    return entry;
  }
  std::int32_t Pick(std::int32_t n) {
    return std::uniform_int_distribution<std::int32_t>(0, n - 1)(random_);
  }

 private:
  const KeyKind& kind_;
  const TKVNIndexKeyLayout& layout_;
  std::mt19937 random_;
  std::int32_t row_id_ = 0;
};


inline constexpr std::int32_t kNormal = 0;
inline constexpr std::int32_t kUnique = 3;

inline const std::vector<KeyKind>& KeyKinds() {
  static const std::vector<KeyKind> kinds = {
      {"IntegerAscending", kNormal, {{kTypeInteger, 0, 0, false}}},
      {"IntegerDescending", kNormal, {{kTypeInteger, 0, 0, true}}},
      {"SmallIntUnique", kUnique, {{kTypeSmallInt, 0, 0, false}}},
      {"VarCharAscending", kNormal, {{kTypeCharacter, kSubTypeVarying, 8, false}}},
      {"VarCharDescendingThenBigInt",
       kNormal,
       {{kTypeCharacter, kSubTypeVarying, 8, true}, {kTypeBigInt, 0, 0, false}}},
      {"FixedChar", kNormal, {{kTypeCharacter, kSubTypeFixed, 4, false}}},
      {"PrimaryKey",
       kIndexPrimaryKeyType,
       {{kTypeInteger, 0, 0, false}, {kTypeCharacter, kSubTypeVarying, 6, false}}},
      {"PrimaryKeyDescending", kIndexPrimaryKeyType, {{kTypeBigInt, 0, 0, true}}},
      {"TextWords", kIndexTextType, {}},
      {"FixedBytes", kNormal, {{kTypeBytes, kSubTypeFixed, 3, false}}},
      {"VarBytesDescendingThenInteger",
       kNormal,
       {{kTypeBytes, kSubTypeVarying, 4, true}, {kTypeInteger, 0, 0, false}}},
      {"PrimaryKeyBytes", kIndexPrimaryKeyType, {{kTypeBytes, kSubTypeVarying, 6, false}}},
  };
  return kinds;
}

}  // namespace kvn::testing

#endif  // TESTS_DBENGINE_STORAGE_INDEX_TEST_SUPPORT_H
