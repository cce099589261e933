// Small routines every engine layer uses: comparing, copying and zeroing byte arrays, the
// growth rule of engine arrays, the integer hash, and the abort that gives an operation up
// without failing it. Copies and zeroing refuse ranges that don't lie inside their array.
#ifndef DBENGINE_FOUNDATION_COMMON_ROUTINES_H
#define DBENGINE_FOUNDATION_COMMON_ROUTINES_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/exception.h"

namespace kvn {

// An operation given up rather than failed; carries no error number.
class EKVNAbortException : public pw::Exception {
 public:
  explicit EKVNAbortException(std::string message) : pw::Exception(std::move(message)) {}
};

[[noreturn]] void RaiseAbort(const std::string& message);

// Clears the variable before freeing the object, so that the object's destructor never
// sees itself through it.
template <typename T>
void FreeAndNilObject(T*& object) {
  T* doomed = object;
  object = nullptr;
  delete doomed;
}

std::int32_t BytesLength(const std::vector<std::uint8_t>& bytes);

// Unsigned byte order over the common length, then the longer buffer is the greater:
// -1, 0 or 1.
int CompareByteBuffers(const void* a, std::int32_t length_a, const void* b,
                       std::int32_t length_b);
int CompareBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// Copies count bytes from source + source_offset to target[target_offset...] when count > 0
// and the target isn't empty.
void CopyToBytes(const void* source, std::int32_t source_offset,
                 std::vector<std::uint8_t>& target, std::int32_t count,
                 std::int32_t target_offset);

void ZeroBytes(std::vector<std::uint8_t>& bytes, std::int32_t start, std::int32_t count);
void ZeroWords(std::vector<std::uint16_t>& words, std::int32_t start, std::int32_t count);
void ZeroLongWords(std::vector<std::uint32_t>& words, std::int32_t start, std::int32_t count);

// n rounded up to a multiple of step: how every engine array grows.
std::int32_t RoundUpToMultiple(std::int32_t n, std::int32_t step);

// MurmurHash2 of the four bytes of x. Inline: the block cache hashes a block number on every
// look-up.
inline std::uint32_t HashInteger(std::int32_t x) {
  constexpr std::uint32_t m = 0x5BD1E995;
  std::uint32_t h = 0xC58F1A7F;
  std::uint32_t k = static_cast<std::uint32_t>(x) * m;
  k ^= k >> 24;
  k *= m;
  h = (h * m) ^ k;
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_COMMON_ROUTINES_H
