// Ordered lists of values: the values of a row, the parameters of a call, the key of an index
// entry. An owning list frees its values; a referencing list (the key values among them) never
// does. Entries may be empty. The capacity is always a multiple of 8 and only LoadFromStream,
// a shrinking SetCapacity or the list's end give values back. Also the small owning stack of
// objects that holds nested states.
#ifndef DBENGINE_FOUNDATION_VALUE_LISTS_H
#define DBENGINE_FOUNDATION_VALUE_LISTS_H

#include <cstdint>
#include <vector>

namespace kvn {

class TKVNMemoryStream;
class TKVNValue;
class TKVNRowValues;

class TKVNValues {
 public:
  TKVNValues() : TKVNValues(true) {}
  TKVNValues(const TKVNValues&) = delete;
  TKVNValues& operator=(const TKVNValues&) = delete;
  virtual ~TKVNValues();

  bool OwnsValues() const { return owns_values_; }
  std::int32_t Count() const { return count_; }
  std::int32_t Capacity() const { return static_cast<std::int32_t>(values_.size()); }
  // The entry at an index below the capacity; nullptr when empty.
  TKVNValue* Value(std::int32_t index) const { return values_[static_cast<std::size_t>(index)]; }
  void SetValue(std::int32_t index, TKVNValue* value);

  // A value for an empty position that a stream loads into; the plain list makes none.
  virtual TKVNValue* CreateValue(std::int32_t index);
  // Stores the count only; the capacity grows when the count needs it.
  virtual void SetCount(std::int32_t count);
  virtual void Add(TKVNValue* value);
  virtual void Insert(std::int32_t index, TKVNValue* value);
  // Closes the gap and empties the last entry; the value is not freed.
  virtual void Delete(std::int32_t index);
  // Empties every entry and sets the count to 0 without freeing anything.
  virtual void ClearReferences();
  virtual void SetAllNull();
  // Owning: value by value over the common positions. Referencing: takes the other's entries
  // and empties its own from its count on; the count is not changed.
  virtual void Assign(const TKVNValues& other);
  // The list as row values (one value per column over a row buffer); nullptr for other lists.
  virtual const TKVNRowValues* AsRowValues() const { return nullptr; }
  // Position by position over the common count; the partial length applies at the other's
  // last position. Lists that agree on the common positions are equal.
  virtual int Compare(const TKVNValues& other, std::int32_t partial_length, bool ignore_case);
  // int32 count, then each value's value stream.
  virtual void SaveToStream(TKVNMemoryStream& stream);
  virtual void LoadFromStream(TKVNMemoryStream& stream);

  // Frees every value from the last to the first (owning lists) and sets the count to 0.
  void FreeValues();
  // Rounded up to a multiple of 8; values beyond a smaller capacity are freed (owning lists)
  // and the count lowered to it.
  void SetCapacity(std::int32_t capacity);

 protected:
  explicit TKVNValues(bool owns_values) : owns_values_(owns_values) {}
  // The value's comparison with the other list's at i, under the collation given for text.
  static int CompareAt(TKVNValue* value, TKVNValue* other, std::int32_t collation,
                       std::int32_t partial_length, bool ignore_case);
  // Refuses a stream whose count of values cannot be there.
  static void CheckStreamCount(const TKVNMemoryStream& stream, std::int32_t count);
  // Frees a value the owning list gives up; a list that places its values itself ends them
  // its own way. A list that overrides it frees its values in its own destructor.
  virtual void DisposeValue(TKVNValue* value);
  // Puts the value behind the last one of a list whose capacity already holds it.
  void AppendWithinCapacity(TKVNValue* value) {
    values_[static_cast<std::size_t>(count_++)] = value;
  }
  // Empties the entry at an index below the capacity and hands its value to the caller, who
  // ends it; the count is not changed.
  TKVNValue* TakeEntry(std::int32_t index) {
    TKVNValue*& entry = values_[static_cast<std::size_t>(index)];
    TKVNValue* value = entry;
    entry = nullptr;
    return value;
  }

 private:
  // Releases the entry at index: freed by an owning list, emptied in any case.
  void Release(std::size_t index);

  bool owns_values_;
  std::vector<TKVNValue*> values_;  // size is the capacity; entries may be nullptr
  std::int32_t count_ = 0;
};

// The referencing list of an index key. Subclasses bind it to an index: each column's
// collation and direction, and the row id that callers use to break ties.
class TKVNKeyValues : public TKVNValues {
 public:
  TKVNKeyValues() : TKVNValues(false) {}

  virtual std::int32_t GetColumnCollation(std::int32_t index) = 0;
  virtual bool IsColumnDescending(std::int32_t index) = 0;
  virtual std::int32_t GetRowID() const = 0;
  virtual void SetRowID(std::int32_t row_id) = 0;

  void Assign(const TKVNValues& other) override;
  // Column by column under each column's collation, a descending column's result turned
  // round; -1 when either list is empty. The row id takes no part.
  int Compare(const TKVNValues& other, std::int32_t partial_length, bool ignore_case) override;
  // The list, then the row id as int32.
  void SaveToStream(TKVNMemoryStream& stream) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;
};

// What a TKVNObjectStack holds.
class TKVNStackObject {
 public:
  virtual ~TKVNStackObject() = default;
};

class TKVNObjectStack {
 public:
  TKVNObjectStack() = default;
  TKVNObjectStack(const TKVNObjectStack&) = delete;
  TKVNObjectStack& operator=(const TKVNObjectStack&) = delete;
  ~TKVNObjectStack();

  std::int32_t Count() const { return count_; }
  std::int32_t Capacity() const { return static_cast<std::int32_t>(items_.size()); }
  // The stack owns the object from here on.
  void Push(TKVNStackObject* object);
  // The top object, now the caller's; nullptr when the stack is empty.
  TKVNStackObject* Pop();
  // Frees the objects from the top down.
  void Clear();

 private:
  std::int32_t count_ = 0;
  std::vector<TKVNStackObject*> items_;  // size is the capacity, a multiple of 8
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_VALUE_LISTS_H
