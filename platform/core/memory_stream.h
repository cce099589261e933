// TMemoryStream: a stream over a growable block of bytes that it owns. Writing past the end
// grows the block; seeking past the end is allowed and a later write fills the gap with zeros.
#ifndef PLATFORM_CORE_MEMORY_STREAM_H
#define PLATFORM_CORE_MEMORY_STREAM_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/stream.h"

namespace pw {

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;
  TMemoryStream(TMemoryStream&&) = default;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t size) override;  // the position stays, clamped to the new size

  void Clear();  // no data, position 0
  const std::uint8_t* Memory() const { return data_.data(); }
  std::int64_t DataSize() const { return static_cast<std::int64_t>(data_.size()); }
  // The bytes as 8-bit text.
  std::string_view View() const {
    return {reinterpret_cast<const char*>(data_.data()), data_.size()};
  }

 private:
  std::vector<std::uint8_t> data_;
  std::int64_t position_ = 0;  // may lie beyond the data after a seek
};

}  // namespace pw

#endif  // PLATFORM_CORE_MEMORY_STREAM_H
