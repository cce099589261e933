// Values read where their rows keep them: a stored value's field in its row buffer, and a
// plain column of a query's FROM entry found in the entry's current row as the evaluator finds
// it. The bytes that hold a field's value tell two values apart exactly (equal bytes are
// equal values under any comparison; unequal bytes may still compare equal), so that a walk
// can tell a row holding what the row before it held without evaluating a value, and whole
// numbers are read there without a value object between.
#ifndef DBENGINE_QUERY_LOCAL_STORED_FIELDS_H
#define DBENGINE_QUERY_LOCAL_STORED_FIELDS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/query/query_values.h"
#include "dbengine/sql/evaluator_context.h"
#include "platform/core/byte_order.h"

namespace kvn {

class TKVNExprToken;
class TKVNQueryManager;

// The row a column of the FROM entry reads when the evaluator's context has no current row:
// the entry cursor's current row. Nil when the cursor has a row under test or none (the
// column's value decides then). Inline: walks call it for every row.
inline TKVNValues* EntryRow(TKVNCursorValue* entry) {
  if (entry == nullptr) return nullptr;
  TKVNCursor* cursor = entry->GetCursor();
  if (cursor == nullptr || cursor->RowUnderTest != nullptr || cursor->CurrentRow == nullptr)
    return nullptr;
  return &cursor->CurrentRow->RowValues();
}
// The cursor value of the query's FROM entry; nil for another query's entry.
TKVNCursorValue* EntrySource(const TKVNQueryManager& query, const TKVNExprToken& entry);
// Whether the node is a column reference without a subscript or a COLLATE of its own: the
// column's value as its row holds it.
bool IsPlainColumn(const TKVNExprToken& node);

// One stored value's field in its row buffer, planned once for the value.
class TKVNStoredField {
 public:
  // False for a value that is not wholly in its row's bytes (computed, a large object) or of
  // a type whose equal values may be stored unalike (floats, decimals).
  bool Plan(TKVNValue& value);
  TKVNStaticRowValue* Value() const { return value_; }
  // The bytes that hold the value in the row buffer now: the has-value byte and, when set,
  // the data (of a varying field its length word and the characters it counts); nil where the
  // buffer does not hold them all.
  const std::uint8_t* Bytes(std::size_t& count) const {
    const TKVNMemoryStream& buffer = *value_->Owner()->RowBuffer();
    const std::int64_t size = buffer.GetSize();
    if (offset_ >= size) return nullptr;
    const std::uint8_t* at = buffer.GetMemory() + offset_;
    std::int64_t bytes = 1;
    if (at[0] != 0) {
      if (kind_ != Kind::kVarying) {
        bytes += size_;
      } else {
        if (offset_ + 3 > size) return nullptr;
        bytes += 2 + std::min<std::int64_t>(pw::LoadLE<std::uint16_t>(at + 1), size_);
      }
    }
    if (offset_ + bytes > size) return nullptr;
    count = static_cast<std::size_t>(bytes);
    return at;
  }
  // Where the field lies in the row buffer, whatever of it the value fills: from its
  // has-value byte to the end of its widest data.
  std::int64_t Offset() const { return offset_; }
  std::int64_t End() const { return offset_ + 1 + (kind_ == Kind::kVarying ? 2 : 0) + size_; }
  // The whole number of a set field of a whole-number type whose bytes Bytes gave.
  std::int64_t WholeAt(const std::uint8_t* bytes) const {
    switch (kind_) {
      case Kind::kWhole2: return pw::LoadLE<std::int16_t>(bytes + 1);
      case Kind::kWhole4: return pw::LoadLE<std::int32_t>(bytes + 1);
      default: return pw::LoadLE<std::int64_t>(bytes + 1);
    }
  }

 private:
  enum class Kind : std::uint8_t { kFixed, kVarying, kWhole2, kWhole4, kWhole8 };
  TKVNStaticRowValue* value_ = nullptr;
  std::int64_t offset_ = 0;  // of the has-value byte
  std::int32_t size_ = 0;    // the data's bytes; the most characters of a varying field
  Kind kind_ = Kind::kFixed;
};

// A value read as its stored field: a plain column of one of the query's FROM entries, found
// at each read in the row the evaluator reads it in. The field is planned again whenever
// another value is found.
class TKVNFieldSource {
 public:
  // False where the column is no plain column of an entry of the query.
  bool Bind(const TKVNQueryManager& query, const TKVNExprToken& column);
  // The field now, given the evaluator's context; nil where the evaluator reads the column
  // elsewhere (a row installed in the context, a row under test, no row) or the value found
  // has no field to read.
  const TKVNStoredField* Find(const TKVNEvaluatorContext* context) {
    if (context != nullptr && context->CurrentRow != nullptr) return nullptr;
    return FindIn(EntryRow(entry_));
  }
  // The same in the row found for the entry (by EntryRow), the context's row known to be none.
  const TKVNStoredField* FindIn(TKVNValues* row) {
    if (row == nullptr || ordinal_ < 0 || ordinal_ >= row->Count()) return nullptr;
    TKVNValue* value = row->Value(ordinal_);
    if (value != seen_) Plan(value);
    return planned_ ? &field_ : nullptr;
  }
  // The FROM entry whose row holds the column.
  TKVNCursorValue* Entry() const { return entry_; }
  // Whether the value found last has no field to read: the column's values are all of its
  // kind (a float, a decimal, a computed column), and none ever has one.
  bool Unreadable() const { return seen_ != nullptr && !planned_; }
  // Whether another value was found since the last ask.
  bool Replanned() {
    const bool replanned = replanned_;
    replanned_ = false;
    return replanned;
  }

 private:
  // The field planned for the value found, none for nil.
  void Plan(TKVNValue* value);

  TKVNCursorValue* entry_ = nullptr;
  std::int32_t ordinal_ = 0;
  TKVNValue* seen_ = nullptr;
  bool planned_ = false;
  bool replanned_ = false;
  TKVNStoredField field_;
};

// The bytes of some fields as the last row held them, kept to tell whether the next row holds
// the same in each: either plain columns of the query's FROM entries, or values of one row
// that stay (the row being built).
// The values' fields all lie in their row's buffer: the stretch of the buffer that holds them
// all is compared and kept at once. Equal stretches hold equal fields, and a row built over
// the one before it in the same buffer leaves what its values do not fill as that row left it.
class TKVNSameFields {
 public:
  // False, and nothing added, where the column is no plain column of an entry of the query.
  bool Add(const TKVNQueryManager& query, const TKVNExprToken& column);
  // False, and nothing added, where the value has no field to read. The values added are of
  // one row, and no column is added with them.
  bool Add(TKVNValue& value);
  // Whether each field holds what it held at the last call, and otherwise the bytes it holds
  // now kept for the next: false when nothing was kept (the first row, after Forget, after a
  // row whose field was not found), a field is not found or another value was found for it.
  bool Repeats(const TKVNEvaluatorContext* context);
  void Forget() { kept_ = false; }
  // Whether a column was found whose values have no field to read: no row repeats then.
  bool Unreadable() const { return unreadable_; }

 private:
  // The stretch's bytes as the last row held them; false, with nothing kept, where the buffer
  // does not hold it all.
  bool StretchRepeats();

  std::vector<TKVNFieldSource> sources_;
  std::vector<std::uint8_t> bytes_;  // every field's, one after another, up to used_
  std::size_t used_ = 0;
  bool kept_ = false;
  bool unreadable_ = false;
  // The row whose buffer holds the values' fields, nil where columns are compared one by one,
  // and the stretch of its buffer that holds them.
  const TKVNRowValues* stretch_row_ = nullptr;
  std::int64_t stretch_from_ = 0;
  std::int64_t stretch_to_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_STORED_FIELDS_H
