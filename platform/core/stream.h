// The class library's abstract byte stream: a position inside a sized sequence of bytes that
// reads, writes and seeks. Kinds of stream (memory, file, BLOB) derive from it.
#ifndef PLATFORM_CORE_STREAM_H
#define PLATFORM_CORE_STREAM_H

#include <cstdint>

namespace pw {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;

  // Both return the number of bytes moved, fewer than asked at the end of the data.
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(std::int64_t size) = 0;

  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  std::int64_t Size();

  // Raise pw::Exception when fewer bytes than asked can be moved.
  void ReadBuffer(void* buffer, std::int32_t count);
  void WriteBuffer(const void* buffer, std::int32_t count);
};

}  // namespace pw

#endif  // PLATFORM_CORE_STREAM_H
