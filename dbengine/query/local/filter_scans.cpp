// The index scans and estimates of a filter. Each condition walks the keys of its index from
// the end that keeps the walk short and stops at the first key past the answer; the rows of a
// key are added entry by entry as the walk passes them. Keys whose first value is NULL add
// nothing, except for "=" (an equality with NULL finds them when NULL is not standard), IS
// NULL and the all-rows and range walks.
#include "dbengine/query/local/filter_scans.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/index_words.h"
#include "dbengine/foundation/pattern_match.h"
#include "dbengine/foundation/sparse_bitmap.h"
#include "dbengine/foundation/value.h"
#include "dbengine/query/query_values.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/table_manager.h"
#include "platform/core/byte_order.h"

namespace kvn {

bool LikePrefixFlag(const TKVNExprToken& node) { return node.FurtherByte1 != 0; }

void SetLikePrefixFlag(TKVNExprToken& node, bool flag) { node.FurtherByte1 = flag ? 1 : 0; }

std::int32_t AllRowsIndex(TKVNTableManager& table) {
  const std::int32_t count = table.IndexCount();
  for (std::int32_t i = 0; i < count; ++i)
    if (table.IndexLayout(i).IsPrimary()) return i;
  return count > 0 ? 0 : -1;
}

namespace {

// What a walk does with the entry it stands on.
enum class Step { kAdd, kSkip, kStop };

bool IsNullValue(TKVNValue* value) { return value == nullptr || value->IsNull(); }

// The node's operand holding a constant: its evaluated value, nil when it has none.
TKVNValue* ConstantOf(TKVNExprToken* node) { return node != nullptr ? node->Value.get() : nullptr; }

// Each value of a one-column sub-query's result cursor handed to take in the result's order
// until take gives false.
template <typename Take>
void ForEachSubQueryValue(TKVNCursor& cursor, Take take) {
  const std::int32_t position = cursor.TableColumnOf(cursor.Columns().front());
  std::unique_ptr<TKVNCursorRow> row = cursor.CreateRow();
  for (bool more = cursor.FirstRow(); more && !cursor.GetEOF(); more = !cursor.GetEOF()) {
    cursor.GetCurrentRow(*row, false);
    if (!take(*row->RowValues().Value(position))) return;
    cursor.NextRow();
  }
}

// The tested column of a condition: a comparison's left side, a predicate's item 0; the first
// column of a row value.
TKVNExprToken* ColumnOf(TKVNExprToken& node) {
  TKVNExprToken* column = node.Kind == kKindPredicate ? node.Item(0) : node.Left();
  if (column == nullptr && node.Kind == kKindFunctionCall) column = node.Item(0);
  if (column != nullptr && column->Kind == kKindRowValue && column->ItemCount() > 0)
    column = column->Item(0);
  return column;
}

bool IgnoreCase(TKVNExprToken& node) {
  TKVNExprToken* column = ColumnOf(node);
  return column != nullptr && column->CaseInsensitive();
}

// The escape character of a LIKE node: the first character of its ESCAPE text, else none.
char EscapeOf(TKVNExprToken& node) {
  TKVNValue* escape = ConstantOf(node.Item(2));
  if (IsNullValue(escape)) return 0;
  const std::string text = escape->AsString();
  return text.empty() ? 0 : text.front();
}

// The literal prefix of a prefix pattern: the characters before its run of "%" at the end,
// escape characters dropped.
std::string LiteralPrefix(const std::string& pattern, char escape) {
  std::string prefix;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (escape != 0 && c == escape && i + 1 < pattern.size()) {
      prefix += pattern[++i];
      continue;
    }
    if (c == '%') break;
    prefix += c;
  }
  return prefix;
}

}  // namespace

// ---- The walks a scan is made of

// Rows gathered in a list in the order the walk meets them, with a bitmap's bound.
struct RowList {
  std::vector<std::int32_t>& rows;
  std::int32_t bound;
  std::int32_t UpperBound() const { return bound; }
  void Include(std::int32_t row) { rows.push_back(row); }
};

class TKVNFilterIndexNavigator::ScanState {
 public:
  ScanState(TKVNFilterIndexNavigator& navigator, TKVNSparseBitmap& bitmap)
      : nav_(navigator), bitmap_(&bitmap), sought_(&navigator.SearchKey()) {}
  // For walks that are always given where their rows go.
  explicit ScanState(TKVNFilterIndexNavigator& navigator)
      : nav_(navigator), bitmap_(nullptr), sought_(&navigator.SearchKey()) {}

  // The values the finds and comparisons seek from here on (the search key until then).
  void Seek(TKVNKeyValues& values) { sought_ = &values; }

  bool KeyIsNull() { return IsNullValue(nav_.CurrentKey().Value(0)); }
  int Compare(std::int32_t partial, bool ignore_case) {
    return nav_.CurrentKey().Compare(*sought_, partial, ignore_case);
  }
  template <typename Into>
  void AddCurrent(Into& into) {
    const std::int32_t row = nav_.GetCurrentRow();
    if (row > 0 && row <= into.UpperBound()) into.Include(row);
  }

  // Forward from the current row entry over the key's later row entries in the same page,
  // which share its answer: their rows added when add, the walk left on the last of them.
  template <typename Into>
  void PassRestOfKey(bool add, Into& into) {
    TKVNIndexKey& key = nav_.CurrentKey();
    const std::int32_t count = key.GetKeyRowCount();
    const std::int32_t from = key.RowPosition() + 1;
    if (from >= count) return;
    if (add) {
      const TKVNIndexPage& page = nav_.CurrentPage();
      const std::int32_t start = key.EntryIndex() - key.RowPosition();
      if constexpr (std::is_same_v<Into, TKVNSparseBitmap>) {
        // A key's rows mostly come in ascending order, many to a word of the bitmap: they go
        // in a word at a time.
        std::int32_t first = 0;
        std::uint32_t bits = 0;
        for (std::int32_t r = from; r < count; ++r) {
          const std::int32_t row = page.RowNumberAt(start + r);
          if (row <= 0 || row > into.UpperBound()) continue;
          const std::int32_t word_first = ((row - 1) & ~31) + 1;
          if (word_first != first) {
            if (bits != 0) into.IncludeWord(first, bits);
            first = word_first;
            bits = 0;
          }
          bits |= std::uint32_t{1} << ((row - 1) & 31);
        }
        if (bits != 0) into.IncludeWord(first, bits);
      } else {
        for (std::int32_t r = from; r < count; ++r) {
          const std::int32_t row = page.RowNumberAt(start + r);
          if (row > 0 && row <= into.UpperBound()) into.Include(row);
        }
      }
    }
    key.ToRow(count - 1);
  }

  // From the current entry in the direction while test answers something but kStop; false
  // when another process changed the table under the walk. The rows of one key share its
  // answer, so test runs once per key (and again where a key goes on in the next page).
  template <typename Into, typename Test>
  bool WalkOn(bool forward, Into& into, Test test) {
    if (!nav_.HasCurrent()) return !nav_.WasRefreshed();
    Step step = test();
    for (;;) {
      if (step == Step::kStop) return true;
      if (step == Step::kAdd) AddCurrent(into);
      if (forward) PassRestOfKey(step == Step::kAdd, into);
      const std::int32_t key = nav_.CurrentKey().KeyPosition();
      const std::int32_t page = nav_.CurrentPage().GetNumber();
      bool stop = false;
      if (!(forward ? nav_.Next(stop) : nav_.Prior(stop))) return !nav_.WasRefreshed();
      if (nav_.CurrentKey().KeyPosition() != key || nav_.CurrentPage().GetNumber() != page)
        step = test();
    }
  }
  // The same from the first entry (forward) or the last (backward).
  template <typename Test>
  bool WalkFromEnd(bool forward, TKVNSparseBitmap& into, Test test) {
    if (!(forward ? nav_.First() : nav_.Last())) return !nav_.WasRefreshed();
    return WalkOn(forward, into, test);
  }
  template <typename Test>
  bool Walk(bool forward, Test test) {
    return WalkFromEnd(forward, *bitmap_, test);
  }
  // Non-NULL keys while the comparison with the search key keeps the condition.
  template <typename Keep>
  bool WalkWhile(bool forward, std::int32_t partial, bool ignore_case, Keep keep) {
    return Walk(forward, [&] {
      if (!keep(Compare(partial, ignore_case))) return Step::kStop;
      return KeyIsNull() ? Step::kSkip : Step::kAdd;
    });
  }
  // Finds the search key; on an equal key adds the rows of the equal keys. NULL keys add
  // only when wanted. A primary key sought by all its columns, whole values and letter case
  // as stored, has at most one entry: the walk ends there; so does a key of another index
  // so sought that its page holds a later key.
  template <typename Into>
  bool AddEqual(std::int32_t partial, bool ignore_case, bool nulls, Into& into) {
    // The sought values are read once for the find and the walk after it.
    const TKVNIndexKeyLayout& layout = nav_.KeyLayout();
    const TKVNSoughtKey sought(layout, *sought_, partial, ignore_case);
    bool refreshed = false;
    const int found = nav_.FindRow(sought, refreshed);
    if (refreshed) return false;
    if (found != 0) return true;
    const bool whole_key =
        partial == 0 && sought_->Count() >= static_cast<std::int32_t>(layout.Parts.size());
    if (layout.IsPrimary() && whole_key && !ignore_case) {
      if (nulls || !KeyIsNull()) AddCurrent(into);
      return true;
    }
    // Sought whole and compared as the index orders its keys, where a page holds each key
    // once: a later key of the page is another key. Only the page's last key can go on in the
    // next page.
    const bool in_index_order = whole_key && (!ignore_case || layout.OrdersIgnoringCase());
    if (in_index_order && !layout.IsText() &&
        nav_.CurrentKey().KeyPosition() + 1 < nav_.CurrentPage().GetKeyCount()) {
      if (!nulls && KeyIsNull()) return true;
      AddCurrent(into);
      PassRestOfKey(true, into);
      return true;
    }
    // The walk starts on the key the search found equal; the keys after it are compared with
    // the sought key of the find.
    bool found_key = true;
    return WalkOn(true, into, [&] {
      if (!found_key && sought.Compare(nav_.CurrentKey(), nav_.CurrentPage()) != 0)
        return Step::kStop;
      found_key = false;
      return !nulls && KeyIsNull() ? Step::kSkip : Step::kAdd;
    });
  }
  // Every key whose parts after the first equal the sought ones, its rows (those within the
  // bound) added under its first part's number; keys with a NULL there are left out. False
  // when another process changed the table under the walk; nullopt where a page's keys do not
  // lie whole in its bytes.
  std::optional<bool> GatherByFirstPart(bool ignore_case, std::int32_t bound, TKVNKeyRows& into) {
    const TKVNIndexKeyLayout& layout = nav_.KeyLayout();
    const TKVNSoughtKey sought(layout, *sought_, 0, ignore_case);
    const TKVNIndexKeyPart& first = layout.Parts.front();
    const bool large = first.DataType == kTypeBigInt;
    if (!nav_.First()) return !nav_.WasRefreshed();
    for (;;) {
      TKVNIndexPage& page = nav_.CurrentPage();
      if (!sought.ComparesStoredKeys(page)) return std::nullopt;
      const std::uint8_t* data = page.Data();
      const std::int64_t size = page.Bytes().GetSize();
      const std::int32_t count = page.GetKeyCount();
      for (std::int32_t k = 0; k < count; ++k) {
        const std::int64_t base = page.KeyOffset(k);
        if (sought.CompareStoredFrom(1, data, base, size) != 0) continue;
        const std::uint8_t* slot = data + base + first.Offset;
        if (slot[0] == 0) continue;
        const std::int64_t number =
            large ? pw::LoadLE<std::int64_t>(slot + 1) : pw::LoadLE<std::int32_t>(slot + 1);
        for (std::int32_t r = page.KeyStart(k); r < page.KeyStart(k + 1); ++r) {
          const std::int32_t row = page.RowNumberAt(r);
          if (row > 0 && row <= bound) into.Add(number, row);
        }
      }
      // From the page's last entry on to the next leaf.
      TKVNIndexKey& key = nav_.CurrentKey();
      key.ToKey(count - 1);
      key.ToRow(std::max(key.GetKeyRowCount() - 1, 0));
      bool stop = false;
      if (!nav_.Next(stop)) return !nav_.WasRefreshed();
    }
  }
  // One of the rows AddEqual, NULL keys added, would find: none (0) when the find meets no
  // equal key, else the row of the equal key it stands on where that lies within the bound.
  // Nullopt where that entry does not tell (its row lies beyond the bound) or another process
  // changed the table under the find: AddEqual's walk decides then.
  std::optional<std::int32_t> FindEqual(std::int32_t partial, bool ignore_case,
                                        std::int32_t bound) {
    const TKVNSoughtKey sought(nav_.KeyLayout(), *sought_, partial, ignore_case);
    bool refreshed = false;
    const int found = nav_.FindRow(sought, refreshed);
    if (refreshed) return std::nullopt;
    if (found != 0) return 0;
    const std::int32_t row = nav_.GetCurrentRow();
    if (row > 0 && row <= bound) return row;
    return std::nullopt;
  }

 private:
  TKVNFilterIndexNavigator& nav_;
  TKVNSparseBitmap* bitmap_;  // where Walk adds its rows
  TKVNKeyValues* sought_;     // not owned
};

// ---- Rows by their key's first number

void TKVNKeyRows::Clear() {
  pairs_.clear();
  numbers_.clear();
  starts_.clear();
  rows_.clear();
  slots_.clear();
  shift_ = 64;
}

void TKVNKeyRows::Finish() {
  // A walk meets the keys in index order: the pairs come sorted but where the first part
  // descends or equal numbers stand apart.
  auto before = [](const Pair& a, const Pair& b) {
    return a.Number < b.Number || (a.Number == b.Number && a.Row < b.Row);
  };
  if (!std::is_sorted(pairs_.begin(), pairs_.end(), before))
    std::sort(pairs_.begin(), pairs_.end(), before);
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const Pair& pair = pairs_[i];
    // A row has one key in the index: no pair comes twice.
    if (i == 0 || pair.Number != pairs_[i - 1].Number) {
      numbers_.push_back(pair.Number);
      starts_.push_back(static_cast<std::int32_t>(rows_.size()));
    }
    rows_.push_back(pair.Row);
  }
  starts_.push_back(static_cast<std::int32_t>(rows_.size()));
  pairs_.clear();
  pairs_.shrink_to_fit();
  // At most half the slots taken.
  std::size_t size = 8;
  shift_ = 61;
  while (size < 2 * numbers_.size()) {
    size *= 2;
    --shift_;
  }
  slots_.assign(size, 0);
  for (std::size_t n = 0; n < numbers_.size(); ++n) {
    std::size_t slot = Slot(numbers_[n]);
    while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = static_cast<std::int32_t>(n + 1);
  }
}

std::size_t TKVNKeyRows::Slot(std::int64_t number) const {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(number) * 0x9E3779B97F4A7C15ULL) >>
                                  shift_);
}

std::span<const std::int32_t> TKVNKeyRows::RowsOf(std::int64_t number) const {
  if (slots_.empty()) return {};
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = Slot(number);; slot = (slot + 1) & mask) {
    const std::int32_t taken = slots_[slot];
    if (taken == 0) return {};
    const auto n = static_cast<std::size_t>(taken - 1);
    if (numbers_[n] == number)
      return std::span<const std::int32_t>(rows_).subspan(
          static_cast<std::size_t>(starts_[n]),
          static_cast<std::size_t>(starts_[n + 1] - starts_[n]));
  }
}

std::optional<TKVNTableRead> FilterTableRead(TKVNTableManager& table) {
  if (table.ReadDeferred()) return std::nullopt;
  return std::optional<TKVNTableRead>(std::in_place, table);
}

TKVNTableReadSpans::TKVNTableReadSpans(std::vector<TKVNTableManager*> tables, Begin begin)
    : tables_(std::move(tables)) {
  const auto put_off = [](TKVNTableManager* table) { return table->ReadDeferred(); };
  const bool group = begin == Begin::kPutOff && tables_.size() > 1;
  // A table put off by an outer read belongs to that read's group, if any.
  if (group && std::any_of(tables_.begin(), tables_.end(), put_off)) begin = Begin::kLocked;
  BeginSpans(begin);
  if (!group || begin == Begin::kLocked) return;
  if (std::all_of(tables_.begin(), tables_.end(), put_off)) {
    for (TKVNTableManager* table : tables_) table->SetPutOffGroup(&tables_);
    return;
  }
  // A locked table's lock is held while the others', put off, would be taken later, out of
  // order.
  EndSpans();
  BeginSpans(Begin::kLocked);
}

void TKVNTableReadSpans::BeginSpans(Begin begin) {
  try {
    for (TKVNTableManager* table : tables_) {
      table->BeginReadSpan();
      ++begun_;
      // Takes the lock, which the span keeps, and brings the files up to date; or, put off,
      // only when a file changed on disk.
      if (begin == Begin::kPutOff)
        table->RefreshOrDeferRead();
      else
        table->RefreshIfChanged(false);
    }
  } catch (...) {
    EndSpans();
    throw;
  }
}

void TKVNTableReadSpans::EndSpans() noexcept {
  for (TKVNTableManager* table : tables_)
    if (table->PutOffGroup() == &tables_) table->SetPutOffGroup(nullptr);
  while (begun_ > 0) {
    try {
      tables_[--begun_]->EndReadSpan();
    } catch (...) {
      // A destructor cannot raise; the region goes with the session's lock file at the latest.
    }
  }
}

TKVNFilterIndexNavigator::TKVNFilterIndexNavigator(TKVNTableManager& table,
                                                   std::int32_t index_number, bool standard_null)
    : TKVNIndexNavigator(table.GetIndexManager(), index_number),
      table_(table),
      search_(std::make_unique<TKVNContainedIndexKeyValues>(&table.IndexLayout(index_number))),
      standard_null_(standard_null) {}

TKVNFilterIndexNavigator::~TKVNFilterIndexNavigator() = default;

const TKVNIndexKeyLayout& TKVNFilterIndexNavigator::KeyLayout() const {
  return table_.IndexLayout(IndexNumber());
}

namespace {

// The search key cleared and filled from a constant (one value) or a row value's items; the
// key then compares over that many columns.
void FillSearchKey(TKVNContainedIndexKeyValues& key, TKVNExprToken* constant) {
  const std::int32_t parts = static_cast<std::int32_t>(key.Layout()->Parts.size());
  key.SetCount(parts);
  key.SetAllNull();
  key.SetRowID(0);
  std::int32_t filled = 1;
  if (constant != nullptr && constant->Kind == kKindRowValue) {
    filled = std::min(constant->ItemCount(), parts);
    for (std::int32_t i = 0; i < filled; ++i) {
      TKVNValue* value = ConstantOf(constant->Item(i));
      if (IsNullValue(value))
        key.At(i).SetIsNull(true);
      else
        key.At(i).Assign(*value);
    }
  } else {
    TKVNValue* value = ConstantOf(constant);
    if (IsNullValue(value))
      key.At(0).SetIsNull(true);
    else
      key.At(0).Assign(*value);
  }
  key.SetCount(filled);
}

// The search key cleared and filled from one value.
void FillSearchKey(TKVNContainedIndexKeyValues& key, TKVNValue& value) {
  key.SetCount(static_cast<std::int32_t>(key.Layout()->Parts.size()));
  key.SetAllNull();
  key.SetRowID(0);
  if (value.IsNull())
    key.At(0).SetIsNull(true);
  else
    key.At(0).Assign(value);
  key.SetCount(1);
}

// The search key's first value set to a text, cut to what a key keeps.
void FillSearchText(TKVNContainedIndexKeyValues& key, const std::string& text) {
  const std::int32_t parts = static_cast<std::int32_t>(key.Layout()->Parts.size());
  key.SetCount(parts);
  key.SetAllNull();
  key.SetRowID(0);
  const std::int32_t length = key.Layout()->Parts.front().Length;
  key.At(0).SetAsString(length > 0 && static_cast<std::int32_t>(text.size()) > length
                            ? text.substr(0, static_cast<std::size_t>(length))
                            : text);
  key.SetCount(1);
}

}  // namespace

// ---- Range scans

void TKVNFilterIndexNavigator::ScanCondition(TKVNSparseBitmap& bitmap, TKVNExprToken& node) {
  const bool descending = !KeyLayout().Parts.empty() && KeyLayout().Parts.front().Descending;
  const bool ignore_case = IgnoreCase(node);
  const std::int32_t partial = node.PartialLength;
  TKVNContainedIndexKeyValues& key = *search_;
  ScanState scan(*this, bitmap);
  auto is_null_constant = [&](TKVNExprToken* constant) {
    return constant == nullptr ||
           (constant->Kind != kKindRowValue && IsNullValue(ConstantOf(constant)));
  };

  // One attempt at the whole scan; false when the table changed under it.
  auto attempt = [&]() -> bool {
    bitmap.Clear();
    if (node.Kind == kKindBinary && IsComparisonCode(node.Code)) {
      TKVNExprToken* right = node.Right();
      if (standard_null_ && is_null_constant(right)) return true;
      FillSearchKey(key, right);
      switch (node.Code) {
        case kOpEqual:
          return scan.AddEqual(partial, ignore_case, true, bitmap);
        case kOpGreaterOrEqual:
          return descending
                     ? scan.WalkWhile(true, partial, ignore_case, [](int c) { return c != 1; })
                     : scan.WalkWhile(false, partial, ignore_case, [](int c) { return c != -1; });
        case kOpGreater:
          return descending
                     ? scan.WalkWhile(true, partial, ignore_case, [](int c) { return c == -1; })
                     : scan.WalkWhile(false, partial, ignore_case, [](int c) { return c == 1; });
        case kOpLessOrEqual:
          return descending
                     ? scan.WalkWhile(false, partial, ignore_case, [](int c) { return c != -1; })
                     : scan.WalkWhile(true, partial, ignore_case, [](int c) { return c != 1; });
        case kOpLess:
          return descending
                     ? scan.WalkWhile(false, partial, ignore_case, [](int c) { return c == 1; })
                     : scan.WalkWhile(true, partial, ignore_case, [](int c) { return c == -1; });
        default:  // "<>": the keys before the value and the keys after it
          return scan.WalkWhile(true, partial, ignore_case, [](int c) { return c == -1; }) &&
                 scan.WalkWhile(false, partial, ignore_case, [](int c) { return c == 1; });
      }
    }
    if (node.Kind != kKindPredicate) return true;
    switch (node.Code) {
      case kPredBetween: {
        TKVNExprToken* low = node.Item(1);
        TKVNExprToken* high = node.Item(2);
        if (standard_null_ && (is_null_constant(low) || is_null_constant(high))) return true;
        // The bound met first in index order is found, the other one ends the walk.
        FillSearchKey(key, descending ? high : low);
        bool refreshed = false;
        if (FindRow(key, partial, refreshed, ignore_case) == -1 || refreshed) return !refreshed;
        FillSearchKey(key, descending ? low : high);
        return scan.WalkOn(true, bitmap, [&] {
          if (scan.Compare(partial, ignore_case) == 1) return Step::kStop;
          return scan.KeyIsNull() ? Step::kSkip : Step::kAdd;
        });
      }
      case kPredNotBetween: {
        TKVNExprToken* low = node.Item(1);
        TKVNExprToken* high = node.Item(2);
        if (standard_null_ && (is_null_constant(low) || is_null_constant(high))) return true;
        FillSearchKey(key, descending ? high : low);
        if (!scan.WalkWhile(true, partial, ignore_case, [](int c) { return c == -1; }))
          return false;
        FillSearchKey(key, descending ? low : high);
        return scan.WalkWhile(false, partial, ignore_case, [](int c) { return c == 1; });
      }
      case kPredIn:
        if (node.Item(1) != nullptr && node.Item(1)->Kind == kKindQuery) {
          TKVNCursor* values = OneColumnResultCursor(node.Item(1)->Value.get());
          bool held = true;
          if (values != nullptr) {
            ForEachSubQueryValue(*values, [&](TKVNValue& value) {
              if (standard_null_ && value.IsNull()) return true;
              FillSearchKey(key, value);
              held = scan.AddEqual(partial, ignore_case, false, bitmap);
              return held;
            });
          }
          return held;
        }
        for (std::int32_t i = 1; i < node.ItemCount(); ++i) {
          TKVNExprToken* item = node.Item(i);
          if (standard_null_ && is_null_constant(item)) continue;
          FillSearchKey(key, item);
          if (!scan.AddEqual(partial, ignore_case, false, bitmap)) return false;
        }
        return true;
      case kPredIsNull:
        return scan.Walk(!descending, [&] { return scan.KeyIsNull() ? Step::kAdd : Step::kStop; });
      case kPredIsNotNull:
        return scan.Walk(descending, [&] { return scan.KeyIsNull() ? Step::kStop : Step::kAdd; });
      case kPredLike:
      case kPredNotLike: {
        TKVNValue* pattern = ConstantOf(node.Item(1));
        if (IsNullValue(pattern)) return true;
        const bool like = node.Code == kPredLike;
        if (partial <= 0) {
          if (!like) return true;
          return scan.Walk(descending, [&] { return scan.KeyIsNull() ? Step::kStop : Step::kAdd; });
        }
        FillSearchText(key, LiteralPrefix(pattern->AsString(), EscapeOf(node)));
        if (like) {
          bool refreshed = false;
          if (FindRow(key, partial, refreshed, ignore_case) != 0) return !refreshed;
          return scan.WalkOn(true, bitmap, [&] {
            if (scan.Compare(partial, ignore_case) != 0) return Step::kStop;
            return scan.KeyIsNull() ? Step::kSkip : Step::kAdd;
          });
        }
        return scan.WalkWhile(true, partial, ignore_case, [](int c) { return c == -1; }) &&
               scan.WalkWhile(false, partial, ignore_case, [](int c) { return c == 1; });
      }
      default:
        return true;
    }
  };
  while (!attempt()) {
  }
}

namespace {

// The search key cleared and filled from the values, one per key part from the first.
void FillSearchValues(TKVNContainedIndexKeyValues& key, const std::vector<TKVNValue*>& values) {
  const std::int32_t parts = static_cast<std::int32_t>(key.Layout()->Parts.size());
  const std::int32_t filled = std::min(static_cast<std::int32_t>(values.size()), parts);
  key.SetCount(parts);
  key.SetAllNull();
  key.SetRowID(0);
  for (std::int32_t i = 0; i < filled; ++i) {
    TKVNValue* value = values[static_cast<std::size_t>(i)];
    if (IsNullValue(value))
      key.At(i).SetIsNull(true);
    else
      key.At(i).Assign(*value);
  }
  key.SetCount(filled);
}

// Whether the search key's copy of a value would read exactly as the value itself: a value
// of the part's own type that the copy stores unchanged (a varying text is copied whole), or
// NULL as the copy's NULL.
bool ReadsAsCopy(TKVNValue* value, const TKVNIndexKeyPart& part) {
  if (value == nullptr || value->DataType() != part.DataType) return false;
  switch (part.DataType) {
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
    case kTypeFloat:
    case kTypeDate:
    case kTypeTime:
    case kTypeTimestamp:
      return true;
    case kTypeCharacter:
      return part.SubType == kSubTypeVarying && value->SubType() == kSubTypeVarying;
    default:
      return false;
  }
}

// Rows in ascending order, each once; a walk meets them in key order.
void SortRows(std::vector<std::int32_t>& rows) {
  // A look-up mostly finds one row or none.
  if (rows.size() < 2) return;
  if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

}  // namespace

TKVNKeyValues* TKVNFilterIndexNavigator::ValuesInPlace(TKVNValue* const* values,
                                                      std::size_t count) {
  const TKVNIndexKeyLayout& layout = KeyLayout();
  count = std::min(count, layout.Parts.size());
  for (std::size_t i = 0; i < count; ++i)
    if (!ReadsAsCopy(values[i], layout.Parts[i])) return nullptr;
  if (!in_place_) in_place_ = std::make_unique<TKVNIndexKeyValues>(&layout);
  // A look-up seeks the same values as the last one, mostly: only what differs is written.
  TKVNIndexKeyValues& in_place = *in_place_;
  if (in_place.Count() != static_cast<std::int32_t>(count))
    in_place.SetCount(static_cast<std::int32_t>(count));
  // A reference (an outer column) to a value of its own type is read where its data lies:
  // the find's reads of it skip finding that value again.
  for (std::size_t i = 0; i < count; ++i) {
    TKVNValue* target = &values[i]->ReadTarget();
    if (in_place.Value(static_cast<std::int32_t>(i)) != target)
      in_place.SetValue(static_cast<std::int32_t>(i), target);
  }
  // The values were made here as index key values, whose row id is their own field.
  in_place.TKVNIndexKeyValues::SetRowID(0);
  return &in_place;
}

bool TKVNFilterIndexNavigator::SeekEquality(ScanState& scan, TKVNExprToken& node) {
  TKVNExprToken* right = node.Right();
  if (standard_null_ && (right == nullptr || (right->Kind != kKindRowValue &&
                                              IsNullValue(ConstantOf(right)))))
    return false;
  // One value of the key's own type is sought where it lies, without a copy.
  TKVNValue* value = right != nullptr && right->Kind != kKindRowValue ? ConstantOf(right) : nullptr;
  if (TKVNKeyValues* in_place = ValuesInPlace(&value, 1)) {
    scan.Seek(*in_place);
  } else {
    FillSearchKey(*search_, right);
    scan.Seek(*search_);
  }
  return true;
}

void TKVNFilterIndexNavigator::ScanEqualRows(TKVNExprToken& node, std::int32_t bound,
                                             std::vector<std::int32_t>& rows) {
  const bool ignore_case = IgnoreCase(node);
  const std::int32_t partial = node.PartialLength;
  ScanState scan(*this);
  RowList found{rows, bound};
  auto attempt = [&]() -> bool {
    rows.clear();
    return !SeekEquality(scan, node) || scan.AddEqual(partial, ignore_case, true, found);
  };
  while (!attempt()) {
  }
  SortRows(rows);
}

std::int32_t TKVNFilterIndexNavigator::FindEqualRow(TKVNExprToken& node, std::int32_t bound) {
  ScanState scan(*this);
  if (!SeekEquality(scan, node)) return 0;
  if (const std::optional<std::int32_t> found =
          scan.FindEqual(node.PartialLength, IgnoreCase(node), bound))
    return *found;
  std::vector<std::int32_t> rows;
  ScanEqualRows(node, bound, rows);
  return rows.empty() ? 0 : rows.front();
}

void TKVNFilterIndexNavigator::SeekValues(ScanState& scan, const std::vector<TKVNValue*>& values) {
  if (TKVNKeyValues* in_place = ValuesInPlace(values.data(), values.size())) {
    scan.Seek(*in_place);
    return;
  }
  FillSearchValues(*search_, values);
  scan.Seek(*search_);
}

void TKVNFilterIndexNavigator::ScanEqualKey(TKVNSparseBitmap& bitmap,
                                            const std::vector<TKVNValue*>& values,
                                            bool ignore_case) {
  ScanState scan(*this, bitmap);
  auto attempt = [&]() -> bool {
    bitmap.Clear();
    SeekValues(scan, values);
    return scan.AddEqual(0, ignore_case, true, bitmap);
  };
  while (!attempt()) {
  }
}

std::int32_t TKVNFilterIndexNavigator::FindEqualKeyRow(const std::vector<TKVNValue*>& values,
                                                       bool ignore_case, std::int32_t bound) {
  ScanState scan(*this);
  SeekValues(scan, values);
  if (const std::optional<std::int32_t> found = scan.FindEqual(0, ignore_case, bound))
    return *found;
  std::vector<std::int32_t> rows;
  ScanEqualKeyRows(values, ignore_case, bound, rows);
  return rows.empty() ? 0 : rows.front();
}

void TKVNFilterIndexNavigator::ScanEqualKeyRows(const std::vector<TKVNValue*>& values,
                                                bool ignore_case, std::int32_t bound,
                                                std::vector<std::int32_t>& rows) {
  ScanState scan(*this);
  RowList found{rows, bound};
  auto attempt = [&]() -> bool {
    rows.clear();
    SeekValues(scan, values);
    return scan.AddEqual(0, ignore_case, true, found);
  };
  while (!attempt()) {
  }
  SortRows(rows);
}

// ---- Key-by-key scans, MIN and MAX

void TKVNFilterIndexNavigator::ScanKeys(TKVNSparseBitmap& bitmap, std::int32_t mode,
                                        TKVNExprToken& node) {
  const bool descending = !KeyLayout().Parts.empty() && KeyLayout().Parts.front().Descending;
  ScanState scan(*this, bitmap);
  if (node.Kind == kKindFunctionCall && (node.Code == kFuncMin || node.Code == kFuncMax)) {
    // The lowest value comes first in an ascending index and last in a descending one.
    const bool forward = (node.Code == kFuncMin) != descending;
    for (;;) {
      std::int32_t found = 0;
      bool refreshed = false;
      if (forward ? First() : Last()) {
        for (;;) {
          const std::int32_t row = GetCurrentRow();
          if (!scan.KeyIsNull() && (mode != kScanRestrict || bitmap.IsSet(row))) {
            found = row;
            break;
          }
          bool stop = false;
          if (!(forward ? Next(stop) : Prior(stop))) break;
        }
      }
      refreshed = WasRefreshed();
      if (refreshed) continue;
      if (mode == kScanRestrict && found == 0) return;
      bitmap.Clear();
      if (found > 0 && found <= bitmap.UpperBound()) bitmap.Include(found);
      return;
    }
  }

  const bool ignore_case = IgnoreCase(node);
  const std::int32_t partial = node.PartialLength;
  TKVNExprToken* column = ColumnOf(node);
  const std::int32_t collation = column != nullptr ? column->Collation : 0;
  auto attempt = [&]() -> bool {
    bitmap.Clear();
    if (node.Kind != kKindPredicate) return true;
    if (node.Code == kPredNotIn) {
      std::vector<TKVNValue*> items;
      for (std::int32_t i = 1; i < node.ItemCount(); ++i) {
        TKVNValue* value = ConstantOf(node.Item(i));
        if (!IsNullValue(value)) items.push_back(value);
      }
      // Without a value to differ from, the row evaluation answers FALSE for every row.
      if (items.empty()) return true;
      TKVNContainedIndexKeyValues& key = *search_;
      return scan.Walk(true, [&] {
        if (scan.KeyIsNull()) return Step::kSkip;
        for (TKVNValue* value : items) {
          const std::int32_t parts = static_cast<std::int32_t>(key.Layout()->Parts.size());
          key.SetCount(parts);
          key.SetAllNull();
          key.At(0).Assign(*value);
          key.SetCount(1);
          if (scan.Compare(partial, ignore_case) == 0) return Step::kSkip;
        }
        return Step::kAdd;
      });
    }
    if (node.Code == kPredLike || node.Code == kPredNotLike) {
      TKVNValue* pattern_value = ConstantOf(node.Item(1));
      if (standard_null_ && IsNullValue(pattern_value)) return true;
      const std::string pattern =
          IsNullValue(pattern_value) ? std::string() : pattern_value->AsString();
      const char escape = EscapeOf(node);
      const bool like = node.Code == kPredLike;
      return scan.Walk(true, [&] {
        if (scan.KeyIsNull()) return Step::kSkip;
        const bool match =
            LikeMatch(collation, CurrentKey().Value(0)->AsString(), pattern, '%', '_', escape);
        return match == like ? Step::kAdd : Step::kSkip;
      });
    }
    return true;
  };
  while (!attempt()) {
  }
}

// ---- CONTAINS

void TKVNFilterIndexNavigator::ScanContains(
    TKVNSparseBitmap& bitmap, TKVNExprToken& node,
    const std::function<void(TKVNSparseBitmap&)>& all_rows) {
  TKVNValue* search = ConstantOf(node.Item(1));
  const std::string text = IsNullValue(search) ? std::string() : search->AsString();
  TKVNIndex& index = *table_.BaseTable()->Indexes()->GetIndex(IndexNumber());
  const std::unique_ptr<TKVNWordList> words = index.SplitWords(text, true);
  if (words->Count() == 0)
    bitmap.Clear();
  else if (words->HasWildcards())
    ScanContainsPatterns(bitmap, *words);
  else
    ScanContainsWords(bitmap, node, *words);
  if (node.Code != kPredDoesNotContain) return;
  TKVNSparseBitmap every;
  every.SetUpperBound(bitmap.UpperBound());
  all_rows(every);
  bitmap.Invert();
  bitmap.AndWith(every);
}

void TKVNFilterIndexNavigator::ScanContainsWords(TKVNSparseBitmap& bitmap, TKVNExprToken& node,
                                                 const TKVNWordList& words) {
  const bool ignore_case = IgnoreCase(node);
  ScanState scan(*this, bitmap);
  TKVNSparseBitmap word_rows;
  auto attempt = [&]() -> bool {
    bitmap.Clear();
    for (std::int32_t i = 0; i < words.Count(); ++i) {
      word_rows.Clear();
      word_rows.SetUpperBound(bitmap.UpperBound());
      FillSearchText(*search_, words.Word(i).Text());
      if (!scan.AddEqual(0, ignore_case, false, word_rows)) return false;
      if (i == 0)
        bitmap.Assign(word_rows);
      else
        bitmap.AndWith(word_rows);
      if (bitmap.Count() == 0) return true;
    }
    return true;
  };
  while (!attempt()) {
  }
}

void TKVNFilterIndexNavigator::ScanContainsPatterns(TKVNSparseBitmap& bitmap,
                                                    const TKVNWordList& words) {
  const std::int32_t collation =
      KeyLayout().Parts.empty() ? 0 : KeyLayout().Parts.front().Collation;
  const bool ignore_case = (collation & kCollationCaseInsensitive) != 0;
  const std::int32_t key_length = KeyLayout().Parts.empty() ? 0 : KeyLayout().Parts.front().Length;
  ScanState scan(*this, bitmap);
  TKVNSparseBitmap pattern_rows;
  std::string word;
  // The keys one pattern matches; every word it matches starts with its text before the first
  // "*", so with such a text the walk covers only the keys that start with it.
  auto scan_pattern = [&](const std::string& pattern) -> bool {
    pattern_rows.Clear();
    pattern_rows.SetUpperBound(bitmap.UpperBound());
    auto matches = [&] {
      if (scan.KeyIsNull()) return Step::kSkip;
      word = CurrentKey().Value(0)->AsString();
      return LikeMatch(collation, word, pattern, '*', 0, 0) ? Step::kAdd : Step::kSkip;
    };
    std::string literal = pattern.substr(0, pattern.find('*'));
    if (key_length > 0 && static_cast<std::int32_t>(literal.size()) > key_length)
      literal.resize(static_cast<std::size_t>(key_length));
    if (literal.empty()) return scan.WalkFromEnd(true, pattern_rows, matches);
    const std::int32_t partial = static_cast<std::int32_t>(literal.size());
    FillSearchText(*search_, literal);
    bool refreshed = false;
    if (FindRow(*search_, partial, refreshed, ignore_case) != 0) return !refreshed;
    return scan.WalkOn(true, pattern_rows, [&] {
      if (scan.Compare(partial, ignore_case) != 0) return Step::kStop;
      return matches();
    });
  };
  auto attempt = [&]() -> bool {
    bitmap.Clear();
    for (std::int32_t i = 0; i < words.Count(); ++i) {
      if (!scan_pattern(words.Word(i).Text())) return false;
      if (i == 0)
        bitmap.Assign(pattern_rows);
      else
        bitmap.AndWith(pattern_rows);
      if (bitmap.Count() == 0) return true;
    }
    return true;
  };
  while (!attempt()) {
  }
}

// ---- All rows and key ranges

bool TKVNFilterIndexNavigator::GatherKeyRows(const std::vector<TKVNValue*>& values,
                                             bool ignore_case, std::int32_t bound,
                                             TKVNKeyRows& rows) {
  ScanState scan(*this);
  for (;;) {
    rows.Clear();
    SeekValues(scan, values);
    const std::optional<bool> walked = scan.GatherByFirstPart(ignore_case, bound, rows);
    if (!walked.has_value()) {
      rows.Clear();
      return false;
    }
    if (*walked) break;
  }
  rows.Finish();
  return true;
}

void TKVNFilterIndexNavigator::IncludeAllKeys(TKVNSparseBitmap& bitmap) {
  ScanState scan(*this, bitmap);
  auto attempt = [&]() -> bool {
    bitmap.Clear();
    return scan.Walk(true, [] { return Step::kAdd; });
  };
  while (!attempt()) {
  }
}

void TKVNFilterIndexNavigator::ScanRange(TKVNSparseBitmap& bitmap, TKVNKeyValues& start,
                                         TKVNKeyValues& end) {
  ScanState scan(*this, bitmap);
  auto attempt = [&]() -> bool {
    bitmap.Clear();
    bool refreshed = false;
    if (FindRow(start, 0, refreshed, false) == -1 || refreshed) return !refreshed;
    return scan.WalkOn(true, bitmap, [&] {
      return CurrentKey().Compare(end, 0, false) > 0 ? Step::kStop : Step::kAdd;
    });
  };
  while (!attempt()) {
  }
}

// ---- Estimates

std::int32_t TKVNFilterIndexNavigator::GetKeyCount() { return GetRowCount(); }

namespace {

std::int32_t ClampRows(std::int64_t rows) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(rows, INT32_MAX));
}

}  // namespace

TKVNScanEstimate TKVNFilterIndexNavigator::EstimateRows(TKVNExprToken& node) {
  const std::optional<TKVNTableRead> read = FilterTableRead(table_);
  const bool descending = !KeyLayout().Parts.empty() && KeyLayout().Parts.front().Descending;
  const bool ignore_case = IgnoreCase(node);
  const std::int32_t partial = node.PartialLength;
  TKVNContainedIndexKeyValues& key = *search_;
  auto is_null_constant = [&](TKVNExprToken* constant) {
    return constant == nullptr ||
           (constant->Kind != kKindRowValue && IsNullValue(ConstantOf(constant)));
  };
  std::int64_t rows = 0;
  // One attempt; false when the table changed under it.
  auto attempt = [&]() -> bool {
    bool refreshed = false;
    const std::int64_t total = GetKeyCount();
    auto before = [&](std::int32_t p) {
      return EstimateKeysBefore(key, p, refreshed, ignore_case);
    };
    auto up_to = [&](std::int32_t p) { return EstimateKeysUpTo(key, p, refreshed, ignore_case); };
    auto between = [&](std::int32_t p) { return up_to(p) - before(p); };
    rows = total;
    if (node.Kind == kKindBinary && IsComparisonCode(node.Code)) {
      if (standard_null_ && is_null_constant(node.Right())) {
        rows = 0;
        return true;
      }
      FillSearchKey(key, node.Right());
      const bool low_end = (node.Code == kOpLess || node.Code == kOpLessOrEqual) != descending;
      switch (node.Code) {
        case kOpEqual:
          rows = between(partial);
          break;
        case kOpNotEqual:
          rows = total - between(partial);
          break;
        case kOpGreaterOrEqual:
        case kOpLessOrEqual:
          // The keys on the bound's side of it, the bound's own keys included.
          rows = low_end ? up_to(partial) : total - before(partial);
          break;
        default:
          rows = low_end ? before(partial) : total - up_to(partial);
          break;
      }
    } else if (node.Kind == kKindPredicate) {
      switch (node.Code) {
        case kPredBetween:
        case kPredNotBetween: {
          TKVNExprToken* first = descending ? node.Item(2) : node.Item(1);
          TKVNExprToken* second = descending ? node.Item(1) : node.Item(2);
          if (standard_null_ && (is_null_constant(first) || is_null_constant(second))) {
            rows = 0;
            break;
          }
          FillSearchKey(key, first);
          const std::int64_t start = before(partial);
          FillSearchKey(key, second);
          const std::int64_t end = up_to(partial);
          rows = node.Code == kPredBetween ? end - start : start + (total - end);
          break;
        }
        case kPredIn:
          rows = 0;
          if (node.Item(1) != nullptr && node.Item(1)->Kind == kKindQuery) {
            // Past a sample of values, each further one is taken to find as many keys: the
            // result's row count says how many there are, without a walk over the rest.
            TKVNCursor* values = OneColumnResultCursor(node.Item(1)->Value.get());
            if (values == nullptr) break;
            constexpr std::int64_t kSampled = 32;
            std::int64_t sampled = 0;
            ForEachSubQueryValue(*values, [&](TKVNValue& value) {
              if (!(standard_null_ && value.IsNull())) {
                FillSearchKey(key, value);
                rows += between(partial);
              }
              return ++sampled < kSampled && !refreshed;
            });
            if (sampled == kSampled) {
              const std::int64_t count = values->GetRowCount();
              if (count > kSampled) rows = rows * count / kSampled;
            }
            break;
          }
          for (std::int32_t i = 1; i < node.ItemCount(); ++i) {
            if (is_null_constant(node.Item(i))) continue;
            FillSearchKey(key, node.Item(i));
            rows += between(partial);
          }
          break;
        case kPredIsNull:
        case kPredIsNotNull: {
          FillSearchKey(key, nullptr);
          const std::int64_t nulls = between(0);
          rows = node.Code == kPredIsNull ? nulls : total - nulls;
          break;
        }
        case kPredLike:
        case kPredNotLike: {
          TKVNValue* pattern = ConstantOf(node.Item(1));
          if (standard_null_ && IsNullValue(pattern)) {
            rows = 0;
            break;
          }
          if (!LikePrefixFlag(node) || IsNullValue(pattern)) break;
          if (partial <= 0) {
            FillSearchKey(key, nullptr);
            const std::int64_t nulls = between(0);
            rows = node.Code == kPredLike ? total - nulls : 0;
            break;
          }
          FillSearchText(key, LiteralPrefix(pattern->AsString(), EscapeOf(node)));
          const std::int64_t inside = between(partial);
          rows = node.Code == kPredLike ? inside : total - inside;
          break;
        }
        default:
          break;
      }
    }
    return !refreshed;
  };
  while (!attempt()) {
  }
  TKVNScanEstimate estimate;
  if (rows < 0) rows = table_.GetIndexManager()->AverageLeafEntries();
  estimate.Rows = ClampRows(rows);
  TKVNIndexManager& file = *table_.GetIndexManager();
  file.SetCurrentIndex(IndexNumber());
  estimate.Cost = file.EstimateIndexBytes(estimate.Rows);
  return estimate;
}

TKVNScanEstimate TKVNFilterIndexNavigator::EstimateContains(TKVNExprToken& node) {
  const std::optional<TKVNTableRead> read = FilterTableRead(table_);
  TKVNValue* search = ConstantOf(node.Item(1));
  const std::string text = IsNullValue(search) ? std::string() : search->AsString();
  TKVNIndex& index = *table_.BaseTable()->Indexes()->GetIndex(IndexNumber());
  const std::unique_ptr<TKVNWordList> words = index.SplitWords(text, true);
  const bool ignore_case = IgnoreCase(node);
  std::int64_t rows = 0;
  auto attempt = [&]() -> bool {
    rows = GetKeyCount();
    if (node.Code == kPredDoesNotContain || words->HasWildcards()) return true;
    rows = 0;
    bool refreshed = false;
    for (std::int32_t i = 0; i < words->Count() && !refreshed; ++i) {
      FillSearchText(*search_, words->Word(i).Text());
      rows += EstimateKeysUpTo(*search_, 0, refreshed, ignore_case) -
              EstimateKeysBefore(*search_, 0, refreshed, ignore_case);
    }
    return !refreshed;
  };
  while (!attempt()) {
  }
  TKVNIndexManager& file = *table_.GetIndexManager();
  if (rows < 0) {
    file.SetCurrentIndex(IndexNumber());
    rows = file.AverageLeafEntries();
  }
  TKVNScanEstimate estimate;
  estimate.Rows = ClampRows(rows);
  file.SetCurrentIndex(IndexNumber());
  estimate.Cost = file.EstimateIndexBytes(estimate.Rows);
  if (node.Code == kPredDoesNotContain) {
    const std::int32_t all = AllRowsIndex(table_);
    if (all >= 0) {
      file.SetCurrentIndex(all);
      estimate.Cost += file.EstimateIndexBytes(table_.GetRowCount());
      file.SetCurrentIndex(IndexNumber());
    }
  }
  return estimate;
}

}  // namespace kvn
