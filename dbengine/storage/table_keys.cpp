// The open table's index keys: search keys filled from rows, one key per row and index kept in
// step with every row change, and the words of text indexes, of which an update touches only
// those that differ between the old and the new text.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/index_words.h"
#include "dbengine/storage/index_page.h"
#include "dbengine/storage/table_manager.h"
#include "platform/core/byte_order.h"

namespace kvn {

namespace {

// The table's column that an index part keys; -1 when the catalog lost it.
std::int32_t ColumnOfPart(TKVNIndex& index, std::int32_t part) {
  TKVNColumn* column = index.Columns()->GetIndexColumn(part)->FindColumn();
  return column != nullptr ? column->Position() : -1;
}

// Whether the index's keys carry the row's "__RowID".
bool KeysCarryRowID(TKVNIndex& index) {
  const std::int32_t type = index.IndexType();
  return type == 0 || type == kIndexTypeForeignKey || type == kIndexTypeUnique;
}

// The row's "__RowID", a whole number: read as it is stored, without a conversion.
std::int32_t StoredRowID(TKVNRowValues& values) {
  TKVNValue& stored = *values.Value(0);
  return stored.DataType() == kTypeInteger && !stored.IsNull() ? stored.GetInteger()
                                                               : stored.AsInteger();
}

// The row's "__RowID" for a key of the index, 0 for indexes whose keys carry none.
std::int32_t KeyRowID(TKVNRowValues& values, TKVNIndex& index) {
  return KeysCarryRowID(index) ? StoredRowID(values) : 0;
}

// Whether the stored row value reads as the key part would hold its copy: a varying text is
// copied whole, and a number, truth value, date or time of the part's own type as it is.
// Forced inline: every inserted row's key asks it, and a call costs more than the checks.
[[gnu::always_inline]] inline bool ReadsAsKeyPart(TKVNRowValue& source,
                                                  const TKVNContainedValue& part) {
  if (source.DataType() != part.DataType() || source.SubType() != part.SubType() ||
      source.Scale() != part.Scale() || source.Column()->Computed())
    return false;
  switch (part.DataType()) {
    case kTypeCharacter: return part.SubType() == kSubTypeVarying;
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
    case kTypeDate:
    case kTypeTime:
    case kTypeTimestamp:
    case kTypeFloat: return true;
    default: return false;
  }
}

// The row value whose number a key of one part takes as it is stored: a whole number of the
// part's own type, for an ascending part of an index other than the primary one; nil when the
// key goes the general way. column: where the value lies in the row.
[[gnu::always_inline]] inline TKVNRowValue* WholeNumberKeySource(
    const TKVNIndexKeyLayout& layout, TKVNIndex& index, const TKVNContainedValue& part,
    TKVNRowValues& values, std::int32_t& column) {
  if (layout.Parts[0].DataType != kTypeInteger || layout.Parts[0].Descending ||
      layout.IsPrimary())
    return nullptr;
  column = ColumnOfPart(index, 0);
  if (column < 0 || column >= values.Count()) return nullptr;
  TKVNRowValue& source = *values.RowValue(column);
  if (source.DataType() != kTypeInteger || !ReadsAsKeyPart(source, part)) return nullptr;
  return &source;
}

// A part of one of the types and collations whose values AppendSortedKeyPart writes in a
// form that sorts byte by byte.
bool PartSortsAsBytes(const TKVNIndexKeyPart& part) {
  return part.DataType == kTypeInteger || part.DataType == kTypeBigInt ||
         (part.DataType == kTypeCharacter && CollationLocale(part.Collation) == 0);
}

// The value of a key part appended in a form whose byte order is the order in which the
// index's pages compare the part: NULL first, then whole numbers by value, and texts of the
// binary collation without their trailing blanks, upper-cased where the collation ignores
// case, byte by byte, a shorter text before a longer one that starts with it. A descending
// part has every byte turned round. False, with out left longer, where the part has no such
// form: another type or collation, or a text longer than the part keeps.
bool AppendSortedKeyPart(const TKVNIndexKeyPart& part, TKVNValue& value, std::string& out) {
  const std::size_t start = out.size();
  if (value.IsNull()) {
    out.push_back('\0');
  } else {
    if (value.DataType() != part.DataType || !PartSortsAsBytes(part)) return false;
    out.push_back('\1');
    switch (part.DataType) {
      case kTypeInteger: {
        const std::uint32_t number = static_cast<std::uint32_t>(value.GetInteger()) ^ 0x80000000U;
        for (int shift = 24; shift >= 0; shift -= 8)
          out.push_back(static_cast<char>((number >> shift) & 0xFF));
        break;
      }
      case kTypeBigInt: {
        const std::uint64_t number =
            static_cast<std::uint64_t>(value.GetLargeInt()) ^ (std::uint64_t{1} << 63);
        for (int shift = 56; shift >= 0; shift -= 8)
          out.push_back(static_cast<char>((number >> shift) & 0xFF));
        break;
      }
      case kTypeCharacter: {
        std::int32_t length = 0;
        const char* chars = value.GetStringBuffer(length);
        length = chars != nullptr ? BufferLengthWithoutBlanks(chars, length) : 0;
        if (length > part.Length) return false;
        const char* up =
            (part.Collation & kCollationCaseInsensitive) != 0 ? UpCaseLatin1Table() : nullptr;
        // A zero byte is followed by 0xFF, and the text ends in two zero bytes: no text's form
        // starts with another's, and the end sorts before every character. Written in room
        // for the most it can take, which is then cut to what it took.
        const std::size_t at = out.size();
        out.resize(at + 2 * static_cast<std::size_t>(length) + 2);
        char* to = out.data() + at;
        for (std::int32_t i = 0; i < length; ++i) {
          const char c = up != nullptr ? up[static_cast<unsigned char>(chars[i])] : chars[i];
          *to++ = c;
          if (c == '\0') *to++ = '\xFF';
        }
        *to++ = '\0';
        *to++ = '\0';
        out.resize(static_cast<std::size_t>(to - out.data()));
        break;
      }
      default: return false;
    }
  }
  if (part.Descending)
    for (std::size_t i = start; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
  return true;
}

}  // namespace

void TKVNTableManager::FillSearchKey(TKVNRowValues& values, std::int32_t index_number,
                                     bool with_row_id) {
  TKVNContainedIndexKeyValues& key = *search_keys_.at(static_cast<std::size_t>(index_number));
  TKVNIndex& index = *base_table_->Indexes()->GetIndex(index_number);
  for (std::int32_t i = 0; i < key.Count(); ++i) {
    const std::int32_t column = ColumnOfPart(index, i);
    // The assignment sets the part's NULL state too: only a part whose column is gone is
    // cleared.
    if (column < 0) {
      key.At(i).SetIsNull(true);
      continue;
    }
    TKVNContainedValue& part = key.At(i);
    TKVNRowValue& source = *values.RowValue(column);
    // Stored text goes into the part straight from the row, as the assignment would store
    // it after copying it out first.
    if (part.DataType() == kTypeCharacter && source.DataType() == kTypeCharacter &&
        !source.Column()->Computed() && !source.IsNull()) {
      std::int32_t length = 0;
      const char* chars = source.GetStringBuffer(length);
      part.SetIsNull(false);
      part.SetString(std::string_view(chars, static_cast<std::size_t>(length)));
      continue;
    }
    part.Assign(source);
  }
  key.SetRowID(with_row_id ? KeyRowID(values, index) : 0);
}

TKVNIndexKeyValues* TKVNTableManager::RowKey(TKVNRowValues& values, std::int32_t index_number) {
  const auto at = static_cast<std::size_t>(index_number);
  if (row_keys_.size() <= at) row_keys_.resize(search_keys_.size());
  RowKeyPlan& plan = row_keys_[at];
  // The row values of the last good key, each part on the same value object as then: the
  // columns, types and copies checked below are those of the objects, which keep them.
  if (plan.row == &values && plan.columns == values.Columns()) {
    const auto count = static_cast<std::int32_t>(plan.parts.size());
    std::int32_t i = 0;
    for (; i < count; ++i) {
      const std::int32_t column = plan.parts[static_cast<std::size_t>(i)];
      if (column >= values.Count() || values.Value(column) != plan.key->Value(i)) break;
    }
    if (i == count) {
      plan.key->SetRowID(plan.row_id ? StoredRowID(values) : 0);
      return plan.key.get();
    }
  }
  plan.row = nullptr;
  TKVNContainedIndexKeyValues& copy = *search_keys_.at(at);
  std::unique_ptr<TKVNIndexKeyValues>& key = plan.key;
  if (key == nullptr) {
    key = std::make_unique<TKVNIndexKeyValues>(copy.Layout());
    key->SetCount(copy.Count());
  }
  TKVNIndex& index = *base_table_->Indexes()->GetIndex(index_number);
  plan.parts.resize(static_cast<std::size_t>(copy.Count()));
  for (std::int32_t i = 0; i < copy.Count(); ++i) {
    const std::int32_t column = ColumnOfPart(index, i);
    if (column < 0) return nullptr;
    TKVNRowValue& source = *values.RowValue(column);
    if (!ReadsAsKeyPart(source, copy.At(i))) return nullptr;
    // The same row values come with every row the table's cursor writes.
    if (key->Value(i) != &source) key->SetValue(i, &source);
    plan.parts[static_cast<std::size_t>(i)] = column;
  }
  key->SetRowID(KeyRowID(values, index));
  plan.row = &values;
  plan.columns = values.Columns();
  plan.row_id = KeysCarryRowID(index);
  return key.get();
}

bool TKVNTableManager::AllKeyValuesNull(std::int32_t index_number) {
  TKVNIndexKeyValues& key = GetSearchKey(index_number);
  for (std::int32_t i = 0; i < key.Count(); ++i)
    if (!key.Value(i)->IsNull()) return false;
  return true;
}

bool TKVNTableManager::AnyKeyValueNull(std::int32_t index_number) {
  TKVNIndexKeyValues& key = GetSearchKey(index_number);
  for (std::int32_t i = 0; i < key.Count(); ++i)
    if (key.Value(i)->IsNull()) return true;
  return false;
}

bool TKVNTableManager::KeyChanged(TKVNRowValues& values, std::int32_t index_number) {
  TKVNIndex& index = *base_table_->Indexes()->GetIndex(index_number);
  TKVNRowValues& old_values = rows_navigator_->CurrentValues();
  TKVNIndexColumns* parts = index.Columns();
  for (std::int32_t i = 0; i < parts->Count(); ++i) {
    const std::int32_t column = ColumnOfPart(index, i);
    if (column < 0 || !values.RowValue(column)->Modified()) continue;
    TKVNValue& now = *values.Value(column);
    TKVNValue& before = *old_values.Value(column);
    if (now.IsNull() != before.IsNull()) return true;
    if (now.IsNull()) continue;
    if (now.Compare(before, 0, parts->GetIndexColumn(i)->Collation(), false) != 0) return true;
  }
  return false;
}

bool TKVNTableManager::AppendWholeNumberKey(TKVNRowValues& values, std::int32_t row_number,
                                            std::int32_t index_number) {
  TKVNIndex& index = *base_table_->Indexes()->GetIndex(index_number);
  // The number as the general path's key would read it from the row: a present value of the
  // part's own type, stored as it is.
  std::int32_t column = -1;
  TKVNRowValue* source = WholeNumberKeySource(
      key_layouts_[static_cast<std::size_t>(index_number)], index,
      search_keys_.at(static_cast<std::size_t>(index_number))->At(0), values, column);
  if (source == nullptr || source->IsNull()) return false;
  bool refreshed = false;
  // A plain bulk fill's keys are gathered and written to their leaf a page at a time.
  return IndexNavigator(index_number)
      .InsertWholeNumber(source->GetInteger(), KeyRowID(values, index), row_number, refreshed,
                         plain_bulk_fill_);
}

// Forced inline into its two callers: every inserted row's key passes here.
[[gnu::always_inline]] inline void TKVNTableManager::PlaceKey(TKVNRowValues& values,
                                                              std::int32_t row_number,
                                                              std::int32_t index_number) {
  bool refreshed = false;
  // The key is read from the row itself where it holds the parts as a copy would.
  if (TKVNIndexKeyValues* key = RowKey(values, index_number)) {
    IndexNavigator(index_number).InsertKey(*key, row_number, refreshed);
    return;
  }
  FillSearchKey(values, index_number, true);
  IndexNavigator(index_number).InsertKey(GetSearchKey(index_number), row_number, refreshed);
}

void TKVNTableManager::InsertKey(TKVNRowValues& values, std::int32_t row_number,
                                 std::int32_t index_number) {
  // A key of one part may be a whole number that goes to the end of the last leaf as it is.
  if (key_layouts_[static_cast<std::size_t>(index_number)].Parts.size() == 1 &&
      AppendWholeNumberKey(values, row_number, index_number))
    return;
  PlaceKey(values, row_number, index_number);
}

const TKVNTableManager::PlainFillPlan& TKVNTableManager::PlanPlainFill(TKVNRowValues& row) {
  PlainFillPlan& plan = plain_fill_plan_;
  plan = PlainFillPlan{};
  plan.row = &row;
  plan.columns = row.Columns();
  plan.first_value = row.Count() > 0 ? row.Value(0) : nullptr;
  plan.generation = navigator_generation_;
  // "__RowID" stored as StoreWhole stores it: a static whole number whose offset the layout
  // keeps in place.
  if (plan.first_value == nullptr) return plan;
  auto* row_id = dynamic_cast<TKVNStaticRowValue*>(row.RowValue(0));
  if (row_id == nullptr || row_id->DataType() != kTypeInteger ||
      row_id->Column()->OffsetPlace() == nullptr)
    return plan;
  plan.row_id_offset = row_id->Column()->OffsetPlace();
  // Asked as the rows navigator's InsertRow asks it for every row: neither answer changes
  // while the fill lasts, as no statement alters the table.
  plan.whole_copy =
      !rows_->RowsetTable()->HasIdentityColumns() && row.Columns()->BlobColumns().empty();
  // At most one index takes the short way for its key: the first of one part that
  // AppendWholeNumberKey would take up for a row that holds a number there.
  const auto count = static_cast<std::int32_t>(key_layouts_.size());
  for (std::int32_t i = 0; i < count && plan.key_index < 0; ++i) {
    const TKVNIndexKeyLayout& layout = key_layouts_[static_cast<std::size_t>(i)];
    if (layout.IsText() || layout.Parts.size() != 1 || IndexUnfilled(i)) continue;
    TKVNIndex& index = *base_table_->Indexes()->GetIndex(i);
    std::int32_t column = -1;
    auto* source = dynamic_cast<TKVNStaticRowValue*>(WholeNumberKeySource(
        layout, index, search_keys_.at(static_cast<std::size_t>(i))->At(0), row, column));
    if (source == nullptr || source->Column()->OffsetPlace() == nullptr) continue;
    plan.key_index = i;
    plan.key_offset = source->Column()->OffsetPlace();
    plan.key_column = column;
    plan.key_value = source;
    plan.key_row_id = KeysCarryRowID(index);
  }
  plan.sole_key = plan.key_index == 0 && count == 1;
  plan.fits = true;
  return plan;
}

void TKVNTableManager::InsertPlainFillKeys(TKVNRowValues& row, std::int32_t row_number,
                                           std::int32_t row_id) {
  const PlainFillPlan& plan = plain_fill_plan_;
  const std::size_t count = key_layouts_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::int32_t>(i);
    if (IndexUnfilled(index)) {
      if (index == sorted_fill_.index) GatherSortedKey(row, row_number);
      continue;
    }
    if (index == plan.key_index) {
      // The number as the row value reads it; a NULL is placed as InsertKey places it.
      const std::uint8_t* key_at = row.RowBuffer()->GetMemory() + *plan.key_offset;
      if (key_at[0] == 0) {
        PlaceKey(row, row_number, index);
        continue;
      }
      const auto number = pw::LoadLE<std::int32_t>(key_at + 1);
      const std::int32_t key_row_id = plan.key_row_id ? row_id : 0;
      TKVNIndexNavigator& navigator = *index_navigators_[i];
      if (navigator.GatherWholeNumber(number, key_row_id, row_number)) continue;
      bool refreshed = false;
      if (!navigator.InsertWholeNumber(number, key_row_id, row_number, refreshed, true))
        PlaceKey(row, row_number, index);
    } else if (key_layouts_[i].IsText()) {
      InsertTextKeys(row, row_number, index);
    } else {
      InsertKey(row, row_number, index);
    }
  }
}

void TKVNTableManager::DeleteKey(TKVNRowValues& values, std::int32_t,
                                 std::int32_t index_number) {
  FillSearchKey(values, index_number, true);
  bool refreshed = false;
  IndexNavigator(index_number).DeleteKey(GetSearchKey(index_number), refreshed);
}

void TKVNTableManager::UpdateKey(TKVNRowValues& values, std::int32_t row_number,
                                 std::int32_t index_number) {
  if (!KeyChanged(values, index_number)) return;
  DeleteKey(rows_navigator_->CurrentValues(), rows_navigator_->GetCurrentRow(), index_number);
  InsertKey(values, row_number, index_number);
}

bool TKVNTableManager::LeaveIndexUnfilled(std::int32_t index_number) {
  // With no live row the index holds no key, and its fill writes each key once.
  if (index_number < 0 || index_number >= 64 || GetRowCount() != 0 ||
      index_number >= static_cast<std::int32_t>(key_layouts_.size()) ||
      key_layouts_[static_cast<std::size_t>(index_number)].IsText())
    return false;
  unfilled_indexes_ |= std::uint64_t{1} << index_number;
  // The plan's whole-number index may be the one left.
  plain_fill_plan_ = PlainFillPlan{};
  return true;
}

// Bytes the keys of a sorted fill may take in memory, and those of the whole-number indexes
// filled in one pass together; within 32-bit offsets.
constexpr std::size_t kSortedFillBudget = std::size_t{32} << 20;

void TKVNTableManager::FillIndexes() {
  if (unfilled_indexes_ == 0) return;
  plain_fill_plan_ = PlainFillPlan{};
  // An index whose key is one ascending whole number (AppendWholeNumberKey's kind) takes its
  // keys from one pass over the rows for all such indexes: each key is kept with its row,
  // the keys sorted, and then they go to the end of the index's last leaf one after the
  // other, a leaf at a time. Past the row cache each pass reads every row from the file
  // again, and keys that come out of order would each descend to their leaf. The one other
  // index rides along the pass; any further one takes a pass of its own.
  std::unique_ptr<TKVNRowsetRow> buffer = CreateRowBuffer();
  TKVNRowsetRowValues values(this);
  struct Sorted {
    std::int32_t index;
    TKVNRowValue* source = nullptr;  // the row value the key reads
    bool row_id = false;             // the key carries "__RowID"
    std::vector<TKVNWholeNumberEntry> keys;
  };
  std::vector<Sorted> sorted;
  std::vector<std::int32_t> placed;  // the others, in index order
  // Each row is loaded into the one buffer, whose values stay the same objects: a key's
  // source is found once, by its column's type. Past the budget an index's keys are placed.
  values.BindRow(buffer.get());
  const std::size_t keys_bytes =
      static_cast<std::size_t>(std::max<std::int64_t>(GetRowCount(), 0)) *
      sizeof(TKVNWholeNumberEntry);
  std::size_t kept_bytes = 0;
  for (std::int32_t i = 0; i < 64; ++i) {
    // An index whose keys were gathered as the rows came needs no pass.
    if (!IndexUnfilled(i) || i == sorted_fill_.index) continue;
    const TKVNIndexKeyLayout& layout = key_layouts_[static_cast<std::size_t>(i)];
    TKVNIndex& index = *base_table_->Indexes()->GetIndex(i);
    std::int32_t column = -1;
    TKVNRowValue* source =
        layout.Parts.size() == 1
            ? WholeNumberKeySource(layout, index, search_keys_.at(static_cast<std::size_t>(i))->At(0),
                                   values, column)
            : nullptr;
    if (source != nullptr && kept_bytes + keys_bytes <= kSortedFillBudget) {
      sorted.push_back({i, source, KeysCarryRowID(index), {}});
      kept_bytes += keys_bytes;
    } else {
      placed.push_back(i);
    }
  }
  const std::int32_t count = rows_->GetBlockCount();
  const std::int32_t riding = placed.empty() ? -1 : placed.front();
  try {
    if (sorted_fill_.index >= 0 && IndexUnfilled(sorted_fill_.index)) {
      const std::int32_t gathered = sorted_fill_.index;
      WriteSortedKeys(gathered);
      unfilled_indexes_ &= ~(std::uint64_t{1} << gathered);
    }
    for (Sorted& keys : sorted) keys.keys.reserve(static_cast<std::size_t>(GetRowCount()));
    for (std::int32_t n = 1; n <= count && (!sorted.empty() || riding >= 0); ++n) {
      LoadRowInto(n, *buffer, values);
      if (buffer->GetState() != kRowLive) continue;
      for (Sorted& keys : sorted) {
        // A NULL goes the general way, ahead of the numbers.
        if (keys.source->IsNull()) {
          PlaceKey(values, n, keys.index);
          continue;
        }
        keys.keys.push_back(
            {keys.source->GetInteger(), keys.row_id ? StoredRowID(values) : 0, n});
      }
      if (riding >= 0) InsertKey(values, n, riding);
    }
    for (Sorted& keys : sorted) {
      const auto before = [](const TKVNWholeNumberEntry& a, const TKVNWholeNumberEntry& b) {
        return a.Number != b.Number ? a.Number < b.Number : a.RowID < b.RowID;
      };
      if (!std::is_sorted(keys.keys.begin(), keys.keys.end(), before))
        std::sort(keys.keys.begin(), keys.keys.end(), before);
      IndexNavigator(keys.index)
          .InsertWholeNumbers(keys.keys, *search_keys_.at(static_cast<std::size_t>(keys.index)),
                              true);
      std::vector<TKVNWholeNumberEntry>().swap(keys.keys);
      unfilled_indexes_ &= ~(std::uint64_t{1} << keys.index);
    }
    if (riding >= 0) unfilled_indexes_ &= ~(std::uint64_t{1} << riding);
    for (const std::int32_t i : placed) {
      if (i == riding) continue;
      BuildIndexEntries(i, KeyPass::kSilent);
      unfilled_indexes_ &= ~(std::uint64_t{1} << i);
    }
  } catch (...) {
    DropSortedFill();
    // The indexes left unfilled stay so, and empty, so that a later fill writes each key once.
    for (std::int32_t i = 0; i < 64; ++i) {
      if (!IndexUnfilled(i)) continue;
      try {
        IndexNavigator(i).ClearPosition();
        indexes_->EmptyIndex(i);
      } catch (...) {
      }
    }
    throw;
  }
}

bool TKVNTableManager::LeaveIndexToSortedFill(std::int32_t index_number) {
  if (sorted_fill_.index >= 0 || index_number < 0 || index_number >= IndexCount()) return false;
  const TKVNIndexKeyLayout& layout = key_layouts_[static_cast<std::size_t>(index_number)];
  if (layout.IsPrimary() || layout.Parts.empty()) return false;
  if (!std::all_of(layout.Parts.begin(), layout.Parts.end(), PartSortsAsBytes)) return false;
  if (!LeaveIndexUnfilled(index_number)) return false;
  sorted_fill_.index = index_number;
  sorted_fill_.entries.clear();
  sorted_fill_.bytes.clear();
  return true;
}

void TKVNTableManager::GatherSortedKey(TKVNRowValues& row, std::int32_t row_number) {
  try {
    GatherSortedKeyOf(row, row_number);
  } catch (...) {
    // The row's key may be missing from those gathered: the fill reads the rows instead.
    DropSortedFill();
    throw;
  }
}

void TKVNTableManager::GatherSortedKeyOf(TKVNRowValues& row, std::int32_t row_number) {
  TKVNIndex& index = *base_table_->Indexes()->GetIndex(sorted_fill_.index);
  const TKVNIndexKeyLayout& layout = key_layouts_[static_cast<std::size_t>(sorted_fill_.index)];
  std::string& bytes = sorted_fill_.bytes;
  const std::size_t offset = bytes.size();
  const std::size_t parts = layout.Parts.size();
  for (std::size_t i = 0; i < parts; ++i) {
    const std::int32_t column = ColumnOfPart(index, static_cast<std::int32_t>(i));
    if (column < 0 || column >= row.Count() ||
        !AppendSortedKeyPart(layout.Parts[i], *row.Value(column), bytes)) {
      DropSortedFill();
      return;
    }
  }
  const std::size_t length = bytes.size() - offset;
  // The page form after it, over zeros: a NULL part is left so.
  bytes.append(static_cast<std::size_t>(layout.KeySize), '\0');
  auto* key = reinterpret_cast<std::uint8_t*>(bytes.data() + offset + length);
  for (std::size_t i = 0; i < parts; ++i) {
    const TKVNIndexKeyPart& part = layout.Parts[i];
    TKVNValue& value = *row.Value(ColumnOfPart(index, static_cast<std::int32_t>(i)));
    if (!value.IsNull() &&
        !TKVNIndexPage::StoreKeyValue(key, layout.KeySize, value, part, part.Offset)) {
      DropSortedFill();
      return;
    }
  }
  // Past their budget the keys are left to the row pass, as the index's own pages would hold
  // them: in a bounded cache. The entries count twice, for their room while they are sorted.
  std::vector<SortedFill::Entry>& entries = sorted_fill_.entries;
  if (bytes.size() + 2 * (entries.size() + 1) * sizeof(SortedFill::Entry) > kSortedFillBudget) {
    DropSortedFill();
    return;
  }
  entries.push_back({0, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length),
                     KeyRowID(row, index), row_number});
}

// Room of a sorted fill's lists kept for the next fill; more is given back.
constexpr std::size_t kSortedFillKeptRoom = std::size_t{1} << 20;

void TKVNTableManager::ClearSortedFill() {
  SortedFill& fill = sorted_fill_;
  fill.index = -1;
  const std::size_t entries = fill.entries.capacity() + fill.spare.capacity();
  const std::size_t room = fill.bytes.capacity() + entries * sizeof(SortedFill::Entry);
  if (room > kSortedFillKeptRoom) {
    std::string().swap(fill.bytes);
    std::vector<SortedFill::Entry>().swap(fill.entries);
    std::vector<SortedFill::Entry>().swap(fill.spare);
  } else {
    fill.entries.clear();
    fill.bytes.clear();
  }
}

// From so many keys on, a sorted fill sorts them by their heads a byte at a time rather than
// by comparisons: below, the passes' counts cost more than the comparisons they save.
constexpr std::size_t kSortedFillRadixRows = 256;

void TKVNTableManager::WriteSortedKeys(std::int32_t index_number) {
  using Entry = SortedFill::Entry;
  std::vector<Entry>& entries = sorted_fill_.entries;
  const char* bytes = sorted_fill_.bytes.data();
  const auto sorted_form = [bytes](const Entry& entry) {
    return std::string_view(bytes + entry.offset, entry.length);
  };
  // The keys are compared past the bytes they all start with: first their next eight as one
  // number, then on a tie the rest.
  std::size_t common = entries.empty() ? 0 : entries.front().length;
  const char* first = entries.empty() ? bytes : bytes + entries.front().offset;
  for (const Entry& entry : entries) {
    const char* own = bytes + entry.offset;
    common = static_cast<std::size_t>(
        std::mismatch(first, first + std::min<std::size_t>(common, entry.length), own).first -
        first);
  }
  for (Entry& entry : entries) {
    std::uint64_t head = 0;
    for (std::size_t i = common; i < common + 8; ++i) {
      const auto byte = i < entry.length ? static_cast<std::uint8_t>(bytes[entry.offset + i]) : 0U;
      head = (head << 8) | byte;
    }
    entry.head = head;
  }
  const auto rest = [&](const Entry& entry) { return sorted_form(entry).substr(common); };
  // Equal keys in the order of their row IDs, as an index keeps a key's rows.
  const auto before_other = [&](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    const int order = rest(a).compare(rest(b));
    return order != 0 ? order < 0 : a.row_id < b.row_id;
  };
  if (entries.size() < kSortedFillRadixRows) {
    std::sort(entries.begin(), entries.end(), before_other);
  } else {
    // By their heads a byte at a time, the last first, each pass keeping the order of equal
    // bytes; then each run of equal heads by the rest and the row IDs.
    std::vector<Entry>& spare = sorted_fill_.spare;
    spare.resize(entries.size());
    for (int shift = 0; shift < 64; shift += 8) {
      std::array<std::size_t, 256> starts{};
      for (const Entry& entry : entries) ++starts[(entry.head >> shift) & 0xFF];
      if (starts[(entries.front().head >> shift) & 0xFF] == entries.size()) continue;
      std::size_t total = 0;
      for (std::size_t& start : starts) total += std::exchange(start, total);
      for (const Entry& entry : entries) spare[starts[(entry.head >> shift) & 0xFF]++] = entry;
      entries.swap(spare);
    }
    for (auto run = entries.begin(); run != entries.end();) {
      const auto end = std::find_if(run + 1, entries.end(),
                                    [&](const Entry& entry) { return entry.head != run->head; });
      if (end - run > 1) std::sort(run, end, before_other);
      run = end;
    }
  }
  TKVNIndexNavigator& navigator = IndexNavigator(index_number);
  std::unique_ptr<TKVNRowsetRow> buffer;
  std::unique_ptr<TKVNRowsetRowValues> values;
  const Entry* before = nullptr;
  for (const Entry& entry : entries) {
    // Each key goes after the one before, to the end of the last leaf; where that leaf does
    // not take it (the first key, a full leaf), the key is placed from its row.
    const bool same_key = before != nullptr && sorted_form(*before) == sorted_form(entry);
    before = &entry;
    const auto* key = reinterpret_cast<const std::uint8_t*>(bytes + entry.offset + entry.length);
    if (navigator.AppendKeyBytesToTail(key, same_key, entry.row_id, entry.row_number)) continue;
    if (buffer == nullptr) {
      buffer = CreateRowBuffer();
      values = std::make_unique<TKVNRowsetRowValues>(this);
    }
    LoadRowInto(entry.row_number, *buffer, *values);
    InsertKey(*values, entry.row_number, index_number);
  }
  sorted_fill_keys_ += static_cast<std::int64_t>(entries.size());
  DropSortedFill();
}

bool TKVNTableManager::KeyExists(TKVNKeyValues& key, std::int32_t index_number,
                                 std::int32_t excluded_row) {
  TKVNIndexNavigator& navigator = IndexNavigator(index_number);
  bool refreshed = false;
  if (navigator.FindRow(key, 0, refreshed, false) != 0) return false;
  if (excluded_row == 0 || navigator.GetCurrentRow() != excluded_row) return true;
  bool stop = false;
  if (!navigator.Next(stop)) return false;
  return navigator.CurrentKey().Compare(key, 0, false) == 0;
}

bool TKVNTableManager::KeyRowExists(TKVNRowValues& values, std::int32_t row_number,
                                    std::int32_t index_number) {
  FillSearchKey(values, index_number, true);
  bool refreshed = false;
  return IndexNavigator(index_number).KeyExists(GetSearchKey(index_number), row_number, refreshed);
}

std::unique_ptr<TKVNWordList> TKVNTableManager::GetWords(TKVNRowValues& values,
                                                         std::int32_t index_number) {
  auto words = std::make_unique<TKVNWordList>(0);
  ReadWords(values, index_number, *words);
  return words;
}

void TKVNTableManager::ReadWords(TKVNRowValues& values, std::int32_t index_number,
                                 TKVNWordList& words) {
  TKVNIndex& index = *base_table_->Indexes()->GetIndex(index_number);
  const std::int32_t column = ColumnOfPart(index, 0);
  row_text_.clear();
  if (column >= 0) values.Value(column)->ReadText(row_text_);
  // A row names the kind of its document in the filter-type column; a text filter of that
  // kind makes the words from its plain text.
  if (TKVNColumn* filter_type = index.GetFilterTypeColumn()) {
    TKVNValue* type = values.Value(filter_type->Position());
    if (type != nullptr && !type->IsNull())
      row_text_ = index.ApplyTextFilter(type->AsString(), row_text_);
  }
  index.SplitWordsInto(row_text_, false, words);
}

namespace {

// One key per word: the word and the row's "__RowID".
template <typename Step>
void ForEachWordKey(TKVNContainedIndexKeyValues& key, const TKVNWordList& words,
                    std::int32_t row_id, Step step) {
  for (std::int32_t i = 0; i < words.Count(); ++i) {
    key.SetAllNull();
    key.At(0).SetAsString(words.Word(i).Text());
    key.SetRowID(row_id);
    step();
  }
}

}  // namespace

void TKVNTableManager::InsertTextKeys(TKVNRowValues& values, std::int32_t row_number,
                                      std::int32_t index_number) {
  ChangeTextKeys(values, row_number, index_number, true);
}

void TKVNTableManager::DeleteTextKeys(TKVNRowValues& values, std::int32_t row_number,
                                      std::int32_t index_number) {
  ChangeTextKeys(values, row_number, index_number, false);
}

bool TKVNTableManager::PutOffTextKeys(const TKVNWordList& words, std::int32_t row_id,
                                      std::int32_t row_number, std::int32_t index_number) {
  if (indexes_ == nullptr || indexes_->GetTransactionMode() != 2) return false;
  for (std::int32_t i = 0; i < words.Count(); ++i)
    indexes_->PutOffWordKey(index_number, words.Word(i).Text(), row_id, row_number);
  return true;
}

void TKVNTableManager::ChangeTextKeys(TKVNRowValues& values, std::int32_t row_number,
                                      std::int32_t index_number, bool insert) {
  TKVNWordList& words = row_words_;
  ReadWords(values, index_number, words);
  if (insert && PutOffTextKeys(words, values.Value(0)->AsInteger(), row_number, index_number))
    return;
  TKVNContainedIndexKeyValues& key = *search_keys_.at(static_cast<std::size_t>(index_number));
  TKVNIndexNavigator& navigator = IndexNavigator(index_number);
  ForEachWordKey(key, words, values.Value(0)->AsInteger(), [&] {
    bool refreshed = false;
    if (insert)
      navigator.InsertKey(key, row_number, refreshed);
    else
      navigator.DeleteKey(key, refreshed);
  });
}

bool TKVNTableManager::TextColumnModified(TKVNRowValues& values, std::int32_t index_number) {
  const std::int32_t column = ColumnOfPart(*base_table_->Indexes()->GetIndex(index_number), 0);
  return column >= 0 && values.RowValue(column)->Modified();
}

void TKVNTableManager::UpdateTextKeys(TKVNRowValues& values, std::int32_t row_number,
                                      std::int32_t index_number) {
  if (!TextColumnModified(values, index_number)) return;
  TKVNRowValues& old_values = rows_navigator_->CurrentValues();
  std::unique_ptr<TKVNWordList> old_words = GetWords(old_values, index_number);
  std::unique_ptr<TKVNWordList> new_words = GetWords(values, index_number);
  TKVNContainedIndexKeyValues& key = *search_keys_.at(static_cast<std::size_t>(index_number));
  TKVNIndexNavigator& navigator = IndexNavigator(index_number);
  ForEachWordKey(key, *old_words->Difference(*new_words), old_values.Value(0)->AsInteger(), [&] {
    bool refreshed = false;
    navigator.DeleteKey(key, refreshed);
  });
  const std::unique_ptr<TKVNWordList> added = new_words->Difference(*old_words);
  if (PutOffTextKeys(*added, values.Value(0)->AsInteger(), row_number, index_number)) return;
  ForEachWordKey(key, *added, values.Value(0)->AsInteger(), [&] {
    bool refreshed = false;
    navigator.InsertKey(key, row_number, refreshed);
  });
}

bool TKVNTableManager::TextKeysExist(TKVNRowValues& values, std::int32_t row_number,
                                     std::int32_t index_number) {
  std::unique_ptr<TKVNWordList> words = GetWords(values, index_number);
  TKVNContainedIndexKeyValues& key = *search_keys_.at(static_cast<std::size_t>(index_number));
  TKVNIndexNavigator& navigator = IndexNavigator(index_number);
  bool all = true;
  ForEachWordKey(key, *words, values.Value(0)->AsInteger(), [&] {
    bool refreshed = false;
    if (all && !navigator.KeyExists(key, row_number, refreshed)) all = false;
  });
  return all;
}

std::string TKVNTableManager::KeyValuesToText(std::int32_t index_number) {
  TKVNIndexKeyValues& key = GetSearchKey(index_number);
  std::string text;
  for (std::int32_t i = 0; i < key.Count(); ++i) {
    if (i > 0) text += ",";
    text += key.Value(i)->IsNull() ? std::string("NULL") : key.Value(i)->AsString();
  }
  return text;
}

}  // namespace kvn
