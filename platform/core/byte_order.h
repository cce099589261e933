// Little-endian reads and writes of fixed-width numbers at unaligned addresses. Every number
// the engines put in a file, a stream or a message goes through these.
#ifndef PLATFORM_CORE_BYTE_ORDER_H
#define PLATFORM_CORE_BYTE_ORDER_H

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pw {

template <typename T>
inline T ByteSwap(T v) {
  if constexpr (sizeof(T) == 2)
    return static_cast<T>(__builtin_bswap16(static_cast<std::uint16_t>(v)));
  else if constexpr (sizeof(T) == 4)
    return static_cast<T>(__builtin_bswap32(static_cast<std::uint32_t>(v)));
  else
    return static_cast<T>(__builtin_bswap64(static_cast<std::uint64_t>(v)));
}

template <typename T>
inline T LoadLE(const void* p) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big && std::is_integral_v<T> && sizeof(T) > 1)
    v = ByteSwap(v);
  return v;
}

template <typename T>
inline void StoreLE(void* p, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (std::endian::native == std::endian::big && std::is_integral_v<T> && sizeof(T) > 1)
    v = ByteSwap(v);
  std::memcpy(p, &v, sizeof v);
}

// Big-endian 32-bit words, as some ciphers and checksums lay them out.
inline std::uint32_t LoadBE32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

inline void StoreBE32(void* p, std::uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}

}  // namespace pw

#endif  // PLATFORM_CORE_BYTE_ORDER_H
