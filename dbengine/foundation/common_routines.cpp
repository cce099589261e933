// Byte-array routines, the growth rule and the integer hash. A range outside its array is a
// caller's fault; it raises instead of writing past the array.
#include "dbengine/foundation/common_routines.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kvn {
namespace {

// Compares, copies and zeroes ranges of vectors, with one template behind the three zeroing
// routines. Start and count are in elements, not bytes. A count of 0 or less, or an empty array,
// returns before the range check, so even a bad start passes then. The sum is formed in size_t,
// where two large 32-bit values don't overflow as they could in int32.
template <typename T>
void ZeroElements(std::vector<T>& array, std::int32_t start, std::int32_t count) {
  if (count <= 0 || array.empty()) return;
  if (start < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(count) > array.size())
    throw std::out_of_range("zeroing outside the array");
  std::fill_n(array.begin() + start, count, T{0});
}

}  // namespace

void RaiseAbort(const std::string& message) { throw EKVNAbortException(message); }

std::int32_t BytesLength(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::int32_t>(bytes.size());
}

// {1, 2} against {1, 2, 0} gives -1: the common bytes match and the shorter buffer is less. With
// no common bytes neither pointer is read.
int CompareByteBuffers(const void* a, std::int32_t length_a, const void* b, std::int32_t length_b) {
  std::int32_t common = std::min(length_a, length_b);
  if (common > 0) {
    int r = std::memcmp(a, b, static_cast<std::size_t>(common));
    if (r != 0) return r > 0 ? 1 : -1;
  }
  if (length_a > length_b) return 1;
  if (length_a < length_b) return -1;
  return 0;
}

int CompareBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return CompareByteBuffers(a.data(), BytesLength(a), b.data(), BytesLength(b));
}

void CopyToBytes(const void* source, std::int32_t source_offset, std::vector<std::uint8_t>& target,
                 std::int32_t count, std::int32_t target_offset) {
  if (count <= 0 || target.empty()) return;
  // The sign is tested first because a negative offset turns into a huge size_t and the sum could
  // wrap back into range: -1 and 4 would give 3.
  if (target_offset < 0 ||
      static_cast<std::size_t>(target_offset) + static_cast<std::size_t>(count) > target.size())
    throw std::out_of_range("copying outside the byte array");
  // Only the target range is checked; the caller must ensure that the source holds the bytes and
  // doesn't overlap the target.
  std::memcpy(target.data() + target_offset,
              static_cast<const std::uint8_t*>(source) + source_offset,
              static_cast<std::size_t>(count));
}

void ZeroBytes(std::vector<std::uint8_t>& bytes, std::int32_t start, std::int32_t count) {
  ZeroElements(bytes, start, count);
}

void ZeroWords(std::vector<std::uint16_t>& words, std::int32_t start, std::int32_t count) {
  ZeroElements(words, start, count);
}

void ZeroLongWords(std::vector<std::uint32_t>& words, std::int32_t start, std::int32_t count) {
  ZeroElements(words, start, count);
}

// With a step of 8, 10 becomes (1 + 1) * 8 = 16, while 16 and 0 stay as they are. The step must
// not be 0.
std::int32_t RoundUpToMultiple(std::int32_t n, std::int32_t step) {
  if (n % step == 0) return n;
  return (n / step + 1) * step;
}

}  // namespace kvn
