// The engine's abstract byte stream with 64-bit positions and sizes: the base of memory streams
// and of the file layer's streams. Numbers go little-endian; reads past the end never fail, they
// return what is there. Also the engine's CRC-32 register routine that stream checksums use.
#ifndef DBENGINE_FOUNDATION_STREAM_H
#define DBENGINE_FOUNDATION_STREAM_H

#include <cstddef>
#include <cstdint>

#include "dbengine/foundation/dynamic_arrays.h"

namespace kvn {

// Seek origins.
inline constexpr std::int32_t kSeekFromStart = 0;
inline constexpr std::int32_t kSeekFromPosition = 1;
inline constexpr std::int32_t kSeekFromEnd = 2;

// The register a CRC-32 starts from, and what an empty range gives.
inline constexpr std::uint32_t kCRC32Start = 0xFFFFFFFF;

// Runs the CRC-32 register over count bytes: the reflected IEEE 802.3 table, no final
// inversion (so the result is the complement of the common CRC-32).
std::uint32_t UpdateCRC32(std::uint32_t reg, const void* data, std::size_t count);

class TKVNStream {
 public:
  TKVNStream() = default;
  TKVNStream(const TKVNStream&) = delete;
  TKVNStream& operator=(const TKVNStream&) = delete;
  virtual ~TKVNStream() = default;

  virtual std::int64_t GetPosition() const = 0;
  virtual void SetPosition(std::int64_t position) = 0;
  virtual std::int64_t GetSize() const = 0;
  virtual void SetSize(std::int64_t size) = 0;

  // CRC-32 of the first count bytes (0 = the whole stream); the position is kept.
  virtual std::uint32_t CalcCRC32(std::int64_t count);

  // Moves to offset from origin (kSeekFrom...); returns the new position.
  virtual std::int64_t Seek(std::int32_t origin, std::int64_t offset) = 0;

  // Read up to n bytes at the position (into bytes from offset on); return the count read.
  virtual std::int32_t ReadBytes(TKVNBytes& bytes, std::int32_t offset, std::int32_t n) = 0;
  virtual std::int32_t ReadBuffer(void* buffer, std::int32_t n) = 0;
  // Read 4 little-endian bytes; value is 0 unless all 4 came. Return the count read.
  virtual std::int32_t ReadInteger(std::int32_t& value);
  virtual std::int32_t ReadCardinal(std::uint32_t& value);

  // Write n bytes (of bytes from offset on) at the position; return the count written.
  virtual std::int32_t WriteBytes(const TKVNBytes& bytes, std::int32_t offset, std::int32_t n) = 0;
  virtual std::int32_t WriteBuffer(const void* buffer, std::int32_t n) = 0;
  virtual std::int32_t WriteInteger(std::int32_t value);
  virtual std::int32_t WriteCardinal(std::uint32_t value);

  // Copies count bytes from source's position (0 = the whole source, from its start) to this
  // position; returns the bytes copied.
  virtual std::int64_t CopyFrom(TKVNStream& source, std::int64_t count);
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_STREAM_H
