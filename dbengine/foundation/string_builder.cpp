// The string builder. Positions outside the text are a caller's fault and raise instead of
// reaching past the buffer; a length that would pass 32 bits raises as well.
#include "dbengine/foundation/string_builder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "dbengine/foundation/common_routines.h"

namespace kvn {
namespace {

// Edits a text in place in one contiguous buffer at least as long as the text. Append and Insert
// first get the new length from CheckedLength, which compares before it adds so that the sum can't
// overflow, then make room through EnsureCapacity, then move the characters and set length_ last.
// An exception on the way therefore leaves the old text intact. Delete only closes the gap and
// keeps the room for later additions.
std::int32_t CheckedLength(std::int32_t length, std::size_t more) {
  if (more > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - length))
    throw std::length_error("string builder text too long");
  return length + static_cast<std::int32_t>(more);
}

}  // namespace

TKVNStringBuilder::TKVNStringBuilder(std::string_view initial_text) { Append(initial_text); }

void TKVNStringBuilder::SetCapacity(std::int32_t n) {
  // The step follows the current length: at length 6400 it is 200, so a request for 6401 becomes
  // 6600. A request within one step of the 32-bit maximum stays unrounded, since rounding it up
  // could overflow.
  const std::int32_t step = std::max(32, length_ / 32);
  if (n > 0 && n <= std::numeric_limits<std::int32_t>::max() - step)
    n = RoundUpToMultiple(n, step);
  if (n <= 0) {
    TKVNChars().swap(buffer_);
    capacity_ = 0;
    length_ = 0;
  } else if (n > capacity_) {
    buffer_.resize(static_cast<std::size_t>(n));
    capacity_ = n;
  } else if (n < capacity_ && shrink_capacity_) {
    buffer_.resize(static_cast<std::size_t>(n));
    buffer_.shrink_to_fit();
    capacity_ = n;
    // A shrink may cut into the text, so the length has to come down with the buffer.
    length_ = std::min(length_, n);
  }
}

void TKVNStringBuilder::SetLength(std::int32_t n) {
  n = std::max(n, 0);
  if (n == length_) return;
  // Must run before length_ changes, as the growth step is taken from the old length. For n = 0 it
  // releases the buffer whatever ShrinkCapacity says.
  SetCapacity(n);
  length_ = n;
}

void TKVNStringBuilder::CheckIndex(std::int32_t i, std::int32_t limit) const {
  // limit is inclusive. GetChar and SetChar pass length_ - 1, which is -1 for an empty builder and
  // rejects every index; Insert and Delete pass length_, so the end itself is a valid place.
  if (i < 0 || i > limit) throw std::out_of_range("string builder position out of range");
}

void TKVNStringBuilder::EnsureCapacity(std::int32_t n) {
  if (n > capacity_) SetCapacity(n);
}

char TKVNStringBuilder::GetChar(std::int32_t i) const {
  CheckIndex(i, length_ - 1);
  return buffer_[static_cast<std::size_t>(i)];
}

void TKVNStringBuilder::SetChar(std::int32_t i, char c) {
  CheckIndex(i, length_ - 1);
  buffer_[static_cast<std::size_t>(i)] = c;
}

void TKVNStringBuilder::Append(std::string_view text) {
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (text.empty()) return;
  const std::int32_t new_length = CheckedLength(length_, text.size());
  EnsureCapacity(new_length);
  std::memcpy(buffer_.data() + length_, text.data(), text.size());
  length_ = new_length;
}

void TKVNStringBuilder::AppendChar(char c) { Append(std::string_view(&c, 1)); }

void TKVNStringBuilder::Insert(std::int32_t position, std::string_view text) {
  CheckIndex(position, length_);
  if (text.empty()) return;
  const std::int32_t new_length = CheckedLength(length_, text.size());
  EnsureCapacity(new_length);
  // Taken only after EnsureCapacity, because growing can move the buffer. The tail shifts first,
  // by memmove since the ranges may overlap: "XY" put into "abcd" at 1 moves "bcd" to 3 and gives
  // "aXYbcd".
  char* at = buffer_.data() + position;
  std::memmove(at + text.size(), at, static_cast<std::size_t>(length_ - position));
  std::memcpy(at, text.data(), text.size());
  length_ = new_length;
}

void TKVNStringBuilder::InsertChar(std::int32_t position, char c) {
  Insert(position, std::string_view(&c, 1));
}

void TKVNStringBuilder::Delete(std::int32_t position, std::int32_t n) {
  if (n <= 0) return;
  CheckIndex(position, length_);
  // Compared by subtraction because position + n could overflow. With length 5 and position 3, n =
  // 2 is accepted and n = 3 raises.
  if (n > length_ - position) throw std::out_of_range("string builder deletion past the end");
  char* at = buffer_.data() + position;
  std::memmove(at, at + n, static_cast<std::size_t>(length_ - position - n));
  length_ -= n;
}

std::string TKVNStringBuilder::GetText() const {
  return std::string(buffer_.begin(), buffer_.begin() + length_);
}

}  // namespace kvn
