// Value lists, key values and the object stack. Entries beyond the count are kept empty by
// every operation of the list itself; a value an owning list gives up is freed exactly once,
// at the moment its entry is released. A stream's count is checked against the bytes that
// remain (each value takes at least its null byte) before any entry is made for it.
#include "dbengine/foundation/value_lists.h"

#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/kept_vectors.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/foundation/value.h"
#include "platform/core/exception.h"

namespace kvn {
namespace {

// Capacities are rounded up to this step, for lists and for the object stack: a request for 9
// entries makes 16, so the next seven additions need no new storage.
constexpr std::int32_t kGrowthStep = 8;

// The entries of lists let go of are kept for new lists (keys and rows are made and freed by
// the dozen per statement).
using KeptValueLists = TKVNKeptVectors<TKVNValue*, 1024, 64>;

// Decides whether collation, partial length and case take part in a comparison. A BLOB is a large
// object too, so the sub type has to be asked as well.
bool IsTextValue(const TKVNValue& value) {
  return value.DataType() == kTypeCharacter ||
         (value.DataType() == kTypeLargeObject && value.SubType() == kSubTypeClob);
}

// The limit is itself a valid index: callers pass the count less one for an existing entry, or the
// count where a position just behind the last is allowed.
void CheckIndex(std::int32_t index, std::int32_t limit) {
  if (index < 0 || index > limit)
    throw pw::Exception("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// A list that only refers to its values has nothing to free: its entries go with it.
TKVNValues::~TKVNValues() {
  // While this destructor runs, the virtual DisposeValue resolves to this class's own version, a
  // plain delete. A subclass with another way of ending values must therefore have emptied its
  // entries by now.
  if (owns_values_) FreeValues();
  KeptValueLists::Keep(values_);
}

// Reaches any entry within the capacity, even beyond the count, and leaves the count alone. The
// value that stood there is overwritten, not freed, so the caller must already have dealt with it.
void TKVNValues::SetValue(std::int32_t index, TKVNValue* value) {
  CheckIndex(index, Capacity() - 1);
  values_[static_cast<std::size_t>(index)] = value;
}

// With this version an owning list can load only into entries that are already filled;
// LoadFromStream raises an error at the first empty one.
TKVNValue* TKVNValues::CreateValue(std::int32_t) { return nullptr; }

void TKVNValues::Release(std::size_t index) {
  TKVNValue* value = values_[index];
  // The entry is emptied before the value is ended, so the list does not point to a value that is
  // being destroyed.
  values_[index] = nullptr;
  if (owns_values_ && value != nullptr) DisposeValue(value);
}

void TKVNValues::DisposeValue(TKVNValue* value) { delete value; }

void TKVNValues::SetCapacity(std::int32_t capacity) {
  const auto rounded =
      static_cast<std::size_t>(RoundUpToMultiple(capacity > 0 ? capacity : 0, kGrowthStep));
  // Values are released while their slots still exist, last first; after the resize their pointers
  // would be lost. With capacity 16 and a request for 5, entries 15 down to 8 are released.
  for (std::size_t i = values_.size(); i > rounded; --i) Release(i - 1);
  if (count_ > static_cast<std::int32_t>(rounded)) count_ = static_cast<std::int32_t>(rounded);
  if (rounded > 0) KeptValueLists::Take(values_);
  values_.resize(rounded, nullptr);
}

void TKVNValues::SetCount(std::int32_t count) {
  if (count < 0) count = 0;
  if (count > Capacity()) SetCapacity(count);
  count_ = count;
}

void TKVNValues::Add(TKVNValue* value) {
  if (count_ + 1 > Capacity()) SetCapacity(count_ + 1);
  values_[static_cast<std::size_t>(count_)] = value;
  ++count_;
}

void TKVNValues::Insert(std::int32_t index, TKVNValue* value) {
  CheckIndex(index, count_);
  if (count_ + 1 > Capacity()) SetCapacity(count_ + 1);
  // Moves from the end backwards so that each pointer is copied before its slot is overwritten:
  // inserting at 1 into a, b, c moves c to 3, then b to 2.
  for (std::int32_t i = count_; i > index; --i)
    values_[static_cast<std::size_t>(i)] = values_[static_cast<std::size_t>(i - 1)];
  values_[static_cast<std::size_t>(index)] = value;
  ++count_;
}

void TKVNValues::Delete(std::int32_t index) {
  // On an empty list the call does nothing, whatever the index; otherwise an index outside the
  // count raises an error.
  if (count_ == 0) return;
  CheckIndex(index, count_ - 1);
  for (std::int32_t i = index; i < count_ - 1; ++i)
    values_[static_cast<std::size_t>(i)] = values_[static_cast<std::size_t>(i + 1)];
  values_[static_cast<std::size_t>(count_ - 1)] = nullptr;
  --count_;
}

void TKVNValues::ClearReferences() {
  for (TKVNValue*& entry : values_) entry = nullptr;
  count_ = 0;
}

void TKVNValues::SetAllNull() {
  for (std::int32_t i = 0; i < count_; ++i)
    if (TKVNValue* value = Value(i)) value->SetIsNull(true);
}

void TKVNValues::FreeValues() {
  // Walks the whole capacity rather than the count, so values placed beyond the count with
  // SetValue are released too.
  for (std::size_t i = values_.size(); i > 0; --i) Release(i - 1);
  count_ = 0;
}

void TKVNValues::Assign(const TKVNValues& other) {
  if (&other == this) return;
  // An owning list copies contents into the values it already has and keeps its pointers.
  // Positions where either side is empty are skipped, and neither the count nor the capacity
  // changes.
  if (owns_values_) {
    const std::int32_t common = count_ < other.count_ ? count_ : other.count_;
    for (std::int32_t i = 0; i < common; ++i) {
      TKVNValue* value = Value(i);
      TKVNValue* source = other.Value(i);
      if (value != nullptr && source != nullptr) value->Assign(*source);
    }
    return;
  }
  SetCapacity(other.count_);
  for (std::int32_t i = 0; i < other.count_; ++i)
    values_[static_cast<std::size_t>(i)] = other.Value(i);
  for (std::size_t i = static_cast<std::size_t>(count_); i < values_.size(); ++i)
    values_[i] = nullptr;
}

int TKVNValues::CompareAt(TKVNValue* value, TKVNValue* other, std::int32_t collation,
                          std::int32_t partial_length, bool ignore_case) {
  // A missing entry stands for NULL, which sorts first.
  if (value == nullptr || other == nullptr)
    return value == other ? 0 : (value == nullptr ? -1 : 1);
  // Collation, partial length and case mean something for text only, so other types are compared
  // with neutral arguments.
  if (!IsTextValue(*value)) return value->Compare(*other, 0, 0, false);
  return value->Compare(*other, partial_length, collation, ignore_case);
}

int TKVNValues::Compare(const TKVNValues& other, std::int32_t partial_length, bool ignore_case) {
  for (std::int32_t i = 0; i < count_ && i < other.count_; ++i) {
    TKVNValue* value = Value(i);
    // The partial length belongs to the last value of the other list: against a list of two values
    // it applies at position 1, even when this list has more.
    const std::int32_t partial = i == other.count_ - 1 ? partial_length : 0;
    const int result = CompareAt(value, other.Value(i), value != nullptr ? value->Collation() : 0,
                                 partial, ignore_case);
    if (result != 0) return result;
  }
  return 0;
}

void TKVNValues::SaveToStream(TKVNMemoryStream& stream) {
  stream.WriteInt32(count_);
  for (std::int32_t i = 0; i < count_; ++i) {
    if (TKVNValue* value = Value(i))
      value->SaveToStream(stream);
    else
      stream.WriteByte(1);  // the value stream of NULL
  }
}

void TKVNValues::CheckStreamCount(const TKVNMemoryStream& stream, std::int32_t count) {
  if (count < 0 || count > stream.GetRemaining())
    RaiseValueError("value", IntToText(count), kConversionReason);
}

void TKVNValues::LoadFromStream(TKVNMemoryStream& stream) {
  const std::int32_t count = stream.ReadInt32();
  CheckStreamCount(stream, count);
  // Surplus values are released while count_ still holds the old count. Loading 2 values into a
  // list of 5 releases entries 2 to 4, while entries 0 and 1 are reused for the new data.
  for (std::int32_t i = count; i < count_; ++i) Release(static_cast<std::size_t>(i));
  count_ = count;
  SetCapacity(count);
  for (std::int32_t i = 0; i < count; ++i) {
    TKVNValue* value = Value(i);
    if (value == nullptr && owns_values_) {
      value = CreateValue(i);
      values_[static_cast<std::size_t>(i)] = value;
    }
    if (value == nullptr) RaiseValueError("value", IntToText(i), kConversionReason);
    value->LoadFromStream(stream);
  }
}

void TKVNKeyValues::Assign(const TKVNValues& other) {
  TKVNValues::Assign(other);
  // The row id can be taken over only from another key; from any other list just the entries come
  // and the row id stays as it was.
  if (auto* key = dynamic_cast<const TKVNKeyValues*>(&other))
    SetRowID(key->GetRowID());
}

int TKVNKeyValues::Compare(const TKVNValues& other, std::int32_t partial_length,
                           bool ignore_case) {
  const std::int32_t common = Count() < other.Count() ? Count() : other.Count();
  if (common == 0) return -1;
  for (std::int32_t i = 0; i < common; ++i) {
    const std::int32_t partial = i == other.Count() - 1 ? partial_length : 0;
    const int result =
        CompareAt(Value(i), other.Value(i), GetColumnCollation(i), partial, ignore_case);
    // Only the result is turned round, so in a descending column a missing entry sorts last
    // instead of first.
    if (result != 0) return IsColumnDescending(i) ? -result : result;
  }
  return 0;
}

void TKVNKeyValues::SaveToStream(TKVNMemoryStream& stream) {
  TKVNValues::SaveToStream(stream);
  stream.WriteInt32(GetRowID());
}

void TKVNKeyValues::LoadFromStream(TKVNMemoryStream& stream) {
  // The row id stands behind the values in the stream, so the list must be read first, in the
  // order SaveToStream wrote it.
  TKVNValues::LoadFromStream(stream);
  SetRowID(stream.ReadInt32());
}

TKVNObjectStack::~TKVNObjectStack() { Clear(); }

void TKVNObjectStack::Push(TKVNStackObject* object) {
  ++count_;
  if (count_ > Capacity())
    items_.resize(static_cast<std::size_t>(RoundUpToMultiple(count_, kGrowthStep)), nullptr);
  items_[static_cast<std::size_t>(count_ - 1)] = object;
}

TKVNStackObject* TKVNObjectStack::Pop() {
  if (count_ == 0) return nullptr;
  --count_;
  TKVNStackObject* object = items_[static_cast<std::size_t>(count_)];
  // Clears the slot because the object now belongs to the caller, and the stack must keep no
  // second pointer to it.
  items_[static_cast<std::size_t>(count_)] = nullptr;
  return object;
}

void TKVNObjectStack::Clear() {
  while (count_ > 0) delete Pop();
}

}  // namespace kvn
