// Stored fields read in place (stored_fields.h).
#include "dbengine/query/local/stored_fields.h"

#include <algorithm>
#include <cstring>

#include "dbengine/foundation/data_types.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

TKVNCursorValue* EntrySource(const TKVNQueryManager& query, const TKVNExprToken& entry) {
  for (std::int32_t i = 0; i < query.FromCount(); ++i)
    if (&entry == query.FromEntry(i)) return query.GetSourceValue(i);
  return nullptr;
}

// An item slot that is there but null counts as absent; a reference with more than two items is
// never plain.
bool IsPlainColumn(const TKVNExprToken& node) {
  return node.Kind == kKindColumnRef && node.ItemCount() <= 2 &&
         (node.ItemCount() < 1 || node.Item(0) == nullptr) &&
         (node.ItemCount() < 2 || node.Item(1) == nullptr);
}

// A false return may leave value_, offset_ or kind_ already changed, so the field may be read only
// after a true one.
bool TKVNStoredField::Plan(TKVNValue& value) {
  value_ = dynamic_cast<TKVNStaticRowValue*>(&value);
  if (value_ == nullptr) return false;
  offset_ = value_->Column()->FieldOffset();
  if (offset_ < 0) return false;
  switch (value.DataType()) {
    case kTypeCharacter:
    case kTypeBytes:
      // For a varying field this is the limit of the characters alone; End adds the length word.
      // At offset 10 with length 20, a varying field ends at 10 + 1 + 2 + 20 = 33, a fixed one at
      // 31.
      size_ = value_->Column()->FieldLength();
      kind_ = value.SubType() == kSubTypeVarying ? Kind::kVarying : Kind::kFixed;
      return size_ >= 0;
    case kTypeBoolean: kind_ = Kind::kFixed; size_ = 1; return true;
    case kTypeSmallInt: kind_ = Kind::kWhole2; size_ = 2; return true;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime: kind_ = Kind::kWhole4; size_ = 4; return true;
    case kTypeBigInt:
    case kTypeTimestamp: kind_ = Kind::kWhole8; size_ = 8; return true;
    default: return false;
  }
}

bool TKVNFieldSource::Bind(const TKVNQueryManager& query, const TKVNExprToken& column) {
  entry_ = IsPlainColumn(column) && column.Bound != nullptr ? EntrySource(query, *column.Bound)
                                                            : nullptr;
  ordinal_ = column.Ordinal;
  seen_ = nullptr;
  planned_ = false;
  return entry_ != nullptr;
}

// replanned_ is set even when planning fails. A nil value leaves seen_ nil too, so Unreadable does
// not report it as a column without a field.
void TKVNFieldSource::Plan(TKVNValue* value) {
  seen_ = value;
  planned_ = value != nullptr && field_.Plan(*value);
  replanned_ = true;
}

namespace {

// Whether the count bytes at a and b are alike; up to 16, those of most fields, by two words
// that overlap, without a call.
bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  // Two words cover the run only if count lies between one and two word sizes. For 11 bytes the
  // 8-byte words take bytes 0 to 7 and 3 to 10; the overlap is compared twice, which changes
  // nothing.
  const auto same = [&]<typename Word>(Word) {
    Word x, y, x_end, y_end;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    std::memcpy(&x_end, a + count - sizeof x_end, sizeof x_end);
    std::memcpy(&y_end, b + count - sizeof y_end, sizeof y_end);
    return ((x ^ y) | (x_end ^ y_end)) == 0;
  };
  if (count > 16) return std::memcmp(a, b, count) == 0;
  if (count >= 8) return same(std::uint64_t{});
  if (count >= 4) return same(std::uint32_t{});
  for (std::size_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

bool TKVNSameFields::Add(const TKVNQueryManager& query, const TKVNExprToken& column) {
  TKVNFieldSource source;
  if (!source.Bind(query, column)) return false;
  sources_.push_back(source);
  kept_ = false;
  return true;
}

bool TKVNSameFields::Add(TKVNValue& value) {
  TKVNStoredField field;
  if (!field.Plan(value)) return false;
  if (stretch_row_ == nullptr) {
    stretch_row_ = field.Value()->Owner();
    stretch_from_ = field.Offset();
    stretch_to_ = field.End();
  } else {
    // The stretch grows to span the gaps between fields: 10 to 15 and 20 to 29 give 10 to 29. A
    // change in a gap therefore also counts as a row that does not repeat.
    stretch_from_ = std::min(stretch_from_, field.Offset());
    stretch_to_ = std::max(stretch_to_, field.End());
  }
  kept_ = false;
  return true;
}

bool TKVNSameFields::StretchRepeats() {
  const TKVNMemoryStream& buffer = *stretch_row_->RowBuffer();
  const bool kept = kept_;
  kept_ = false;
  if (stretch_to_ > buffer.GetSize()) return false;
  const std::uint8_t* at = buffer.GetMemory() + stretch_from_;
  const auto count = static_cast<std::size_t>(stretch_to_ - stretch_from_);
  kept_ = true;
  if (kept && used_ == count && std::memcmp(at, bytes_.data(), count) == 0) return true;
  bytes_.assign(at, at + count);
  used_ = count;
  return false;
}

bool TKVNSameFields::Repeats(const TKVNEvaluatorContext* context) {
  if (stretch_row_ != nullptr) return StretchRepeats();
  bool same = kept_;
  // Stays false until the loop has gone through all the sources. An early return can leave bytes_
  // holding fields of two rows, which must not be compared with the next row.
  kept_ = false;
  if (context != nullptr && context->CurrentRow != nullptr) return false;
  std::size_t at = 0;
  // Columns of one entry, mostly all, read the row found for the first of them.
  TKVNCursorValue* entry = nullptr;
  TKVNValues* row = nullptr;
  for (TKVNFieldSource& source : sources_) {
    if (source.Entry() != entry) {
      entry = source.Entry();
      row = EntryRow(entry);
    }
    const TKVNStoredField* field = source.FindIn(row);
    std::size_t count = 0;
    const std::uint8_t* bytes = field != nullptr ? field->Bytes(count) : nullptr;
    if (bytes == nullptr) {
      unreadable_ = unreadable_ || source.Unreadable();
      return false;
    }
    // A field of another value may hold the same bytes for another column.
    if (source.Replanned()) same = false;
    // bytes_ never shrinks in this loop, so only its first used_ bytes belong to the last row.
    // Once a field differs, the later ones are copied without comparing, since their places may
    // have shifted: a null four-byte number takes 1 byte, a set one 5.
    if (same && at + count <= used_ && SameBytes(bytes, bytes_.data() + at, count)) {
      at += count;
      continue;
    }
    same = false;
    if (bytes_.size() < at + count) bytes_.resize(at + count);
    std::memcpy(bytes_.data() + at, bytes, count);
    at += count;
  }
  same = same && at == used_;
  used_ = at;
  kept_ = true;
  return same;
}

}  // namespace kvn
