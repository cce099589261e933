// The memory stream: bytes in a vector, a position that may run ahead of them.
#include "platform/core/memory_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/core/exception.h"

namespace pw {

namespace {
// A stream length that a 32-bit count can still address from any position.
constexpr std::int64_t kMaxSize = 0x7FFFFFFF;
}  // namespace

// Copies what is left when count asks for more: with 10 bytes and the position at 8, a count of 5
// returns 2. At or beyond the end it returns 0 and does not move.
std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count) {
  const std::int64_t size = DataSize();
  if (count <= 0 || position_ >= size) return 0;
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - position_));
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

// Writes all of count or nothing; a return of 0 leaves data and position unchanged.
std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  if (position_ + count > kMaxSize) return 0;
  const std::int64_t end = position_ + count;
  // Growing also fills any gap left by a seek past the end: with 3 bytes and the position at 5,
  // writing 2 makes 7, bytes 3 and 4 being zero.
  if (end > DataSize()) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = position_;
  if (origin == TSeekOrigin::soEnd) base = DataSize();
  const std::int64_t target = base + offset;
  // The target may lie beyond the data, which does not grow until a write. A failed seek keeps the
  // old position.
  if (target < 0 || target > kMaxSize) throw Exception("Stream seek error");
  position_ = target;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0 || size > kMaxSize) throw Exception("Stream size error");
  data_.resize(static_cast<std::size_t>(size));
  // Shrinking pulls the position back to the new end; growing leaves it.
  position_ = std::min(position_, size);
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

}  // namespace pw
