// The operations every stream shares, written over the abstract reads and writes so that file
// streams inherit them unchanged. Copies and checksums go through 64 KiB pieces.
#include "dbengine/foundation/stream.h"

#include <zlib.h>

#include <algorithm>

#include "platform/core/byte_order.h"

namespace kvn {
namespace {

constexpr std::int32_t kCopyPieceSize = 65536;

// Puts a stream back at a position when a scope ends, also through an exception.
class PositionKeeper {
 public:
  explicit PositionKeeper(TKVNStream& stream) : stream_(stream), kept_(stream.GetPosition()) {}
  ~PositionKeeper() { stream_.SetPosition(kept_); }
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

 private:
  TKVNStream& stream_;
  std::int64_t kept_;
};

}  // namespace

// The library's CRC-32 inverts on the way in and out; undoing both leaves the bare register.
std::uint32_t UpdateCRC32(std::uint32_t reg, const void* data, std::size_t count) {
  if (count == 0)
    return reg;
  return ~static_cast<std::uint32_t>(
      crc32_z(~reg & 0xFFFFFFFFul, static_cast<const Bytef*>(data), count));
}

std::uint32_t TKVNStream::CalcCRC32(std::int64_t count) {
  PositionKeeper keeper(*this);
  if (count == 0)
    count = GetSize();
  SetPosition(0);
  TKVNBytes piece(kCopyPieceSize);
  std::uint32_t reg = kCRC32Start;
  while (count > 0) {
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(count, kCopyPieceSize));
    const std::int32_t got = ReadBytes(piece, 0, wanted);
    if (got <= 0)
      break;
    reg = UpdateCRC32(reg, piece.data(), static_cast<std::size_t>(got));
    count -= got;
  }
  return reg;
}

std::int32_t TKVNStream::ReadInteger(std::int32_t& value) {
  unsigned char bytes[4];
  const std::int32_t got = ReadBuffer(bytes, 4);
  value = got == 4 ? pw::LoadLE<std::int32_t>(bytes) : 0;
  return got;
}

std::int32_t TKVNStream::ReadCardinal(std::uint32_t& value) {
  unsigned char bytes[4];
  const std::int32_t got = ReadBuffer(bytes, 4);
  value = got == 4 ? pw::LoadLE<std::uint32_t>(bytes) : 0;
  return got;
}

std::int32_t TKVNStream::WriteInteger(std::int32_t value) {
  unsigned char bytes[4];
  pw::StoreLE(bytes, value);
  return WriteBuffer(bytes, 4);
}

std::int32_t TKVNStream::WriteCardinal(std::uint32_t value) {
  unsigned char bytes[4];
  pw::StoreLE(bytes, value);
  return WriteBuffer(bytes, 4);
}

std::int64_t TKVNStream::CopyFrom(TKVNStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  TKVNBytes piece(static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, kCopyPieceSize)));
  std::int64_t copied = 0;
  while (copied < count) {
    const auto wanted =
        static_cast<std::int32_t>(std::min<std::int64_t>(count - copied, kCopyPieceSize));
    const std::int32_t got = source.ReadBytes(piece, 0, wanted);
    if (got <= 0)
      break;
    WriteBytes(piece, 0, got);
    copied += got;
  }
  return copied;
}

}  // namespace kvn
