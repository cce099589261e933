// The stream operations built on the four primitive ones.
#include "platform/core/stream.h"

#include "platform/core/exception.h"

namespace pw {

// Finds the size by seeking to the end and back to the saved position, and turns short reads and
// writes into exceptions.
std::int64_t TStream::Size() {
  const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

// A zero count never reaches Read, and bytes moved before a failure are not put back.
void TStream::ReadBuffer(void* buffer, std::int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw Exception("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw Exception("Stream write error");
}

}  // namespace pw
