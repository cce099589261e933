// TKVNStringBuilder: the growable character buffer in which the engine builds SQL, plan and
// message texts. Positions count from 0. Invariants: 0 <= length <= capacity = buffer size;
// the capacity grows in steps of max(32, length / 32) characters and new room is zero-filled.
#ifndef DBENGINE_FOUNDATION_STRING_BUILDER_H
#define DBENGINE_FOUNDATION_STRING_BUILDER_H

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/foundation/dynamic_arrays.h"

namespace kvn {

class TKVNStringBuilder {
 public:
  explicit TKVNStringBuilder(std::string_view initial_text = {});
  virtual ~TKVNStringBuilder() = default;

  std::int32_t Capacity() const { return capacity_; }
  std::int32_t Length() const { return length_; }
  bool ShrinkCapacity() const { return shrink_capacity_; }
  void SetShrinkCapacity(bool shrink) { shrink_capacity_ = shrink; }

  // n rounded up to the growth step; 0 or less releases the buffer and empties the builder.
  // A smaller capacity is given back only with ShrinkCapacity set.
  void SetCapacity(std::int32_t n);
  void SetLength(std::int32_t n);

  // 0 <= i < Length(); anything else raises std::out_of_range.
  char GetChar(std::int32_t i) const;
  void SetChar(std::int32_t i, char c);

  void Append(std::string_view text);
  void AppendChar(char c);
  // 0 <= position <= Length().
  void Insert(std::int32_t position, std::string_view text);
  void InsertChar(std::int32_t position, char c);
  // Nothing for n <= 0; position + n must not pass Length().
  void Delete(std::int32_t position, std::int32_t n);

  std::string GetText() const;

 private:
  void CheckIndex(std::int32_t i, std::int32_t limit) const;
  void EnsureCapacity(std::int32_t n);

  TKVNChars buffer_;             // capacity_ characters
  std::int32_t capacity_ = 0;
  bool shrink_capacity_ = false;
  std::int32_t length_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_STRING_BUILDER_H
