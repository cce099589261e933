// The memory stream. Every write goes through PrepareWrite, which grows the stream by
// reallocation to the next multiple of the granularity; reads never fail, they copy what is
// there. Offsets are checked against the buffer so that no caller mistake reaches past it.
#include "dbengine/foundation/memory_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/kept_blocks.h"
#include "platform/core/byte_order.h"
#include "platform/core/exception.h"

namespace kvn {
namespace {

// Shared by the calls that check a caller's offsets; what names the operation in the message, as
// in "Memory stream gap outside the stream".
[[noreturn]] void RaiseRangeFault(const char* what) {
  throw pw::Exception(std::string("Memory stream ") + what + " outside the stream");
}

// Resets the cipher's chaining vector when an Encrypt or Decrypt call ends, however it ends.
class ChainReset {
 public:
  explicit ChainReset(TKVNBlowfish& cipher) : cipher_(cipher) {}
  ~ChainReset() { cipher_.ResetChain(); }
  ChainReset(const ChainReset&) = delete;
  ChainReset& operator=(const ChainReset&) = delete;

 private:
  TKVNBlowfish& cipher_;
};

// Buffers of the sizes table blocks and index pages take (1 KB to 1 MB, 4 MB in all), kept
// per thread when a stream lets go of them and handed to the next stream of the thread that
// asks for the same capacity.
constexpr std::int32_t kKeptMinCapacity = 1024;
constexpr std::int32_t kKeptMaxCapacity = 1048576;
// Never defined: the tag only makes this instance of the kept-blocks template a type of its own.
struct StreamBuffersTag;
using KeptStreamBuffers = TKVNKeptBlocks<StreamBuffersTag, 32, 4 * 1048576>;

// Both ends are included. TakeKeptBuffer and GiveBackBuffer must ask the same question, so that a
// capacity which is never kept is never looked for either.
bool Keepable(std::int32_t capacity) {
  return capacity >= kKeptMinCapacity && capacity <= kKeptMaxCapacity;
}

// A kept buffer of exactly that capacity, or nil.
std::uint8_t* TakeKeptBuffer(std::int32_t capacity) {
  if (!Keepable(capacity)) return nullptr;
  return static_cast<std::uint8_t*>(KeptStreamBuffers::Take(static_cast<std::size_t>(capacity)));
}

// Keeps the buffer for a later stream, or frees it.
void GiveBackBuffer(std::uint8_t* memory, std::int32_t capacity) {
  // The memory must come from malloc or realloc, since std::free may end its life here. A stream
  // without a buffer has capacity 0, which is not keepable, and freeing nil does nothing.
  if (Keepable(capacity))
    KeptStreamBuffers::GiveBack(memory, static_cast<std::size_t>(capacity));
  else
    std::free(memory);
}

}  // namespace

TKVNMemoryStream::TKVNMemoryStream() = default;

// Foreign memory stays with whoever supplied it; only a buffer of the stream's own is given back.
TKVNMemoryStream::~TKVNMemoryStream() {
  if (owns_memory_)
    GiveBackBuffer(buffer_, capacity_);
}

// Foreign memory cannot be passed to realloc. With leaves_foreign_memory_ set the check lets the
// change through, because ChangeCapacity then copies the bytes into memory of the stream's own.
void TKVNMemoryStream::CheckOwnsMemory() const {
  if (!owns_memory_ && !leaves_foreign_memory_)
    throw pw::Exception("Cannot reallocate memory stream when stream does not own memory");
}

// At least 1, because ChangeCapacity divides by it.
void TKVNMemoryStream::SetGranularity(std::int32_t granularity) {
  granularity_ = std::max(granularity, 1);
}

void TKVNMemoryStream::SetCapacity(std::int32_t n) { ChangeCapacity(n, 0); }

// Rounds n up to a multiple of the granularity and moves the bytes if the buffer must change.
// Added memory is cleared, except below uncleared_end, which the caller promises to overwrite.
// With a granularity of 512, n = 1000 gives (1000 + 511) / 512 * 512 = 1024.
void TKVNMemoryStream::ChangeCapacity(std::int32_t n, std::int32_t uncleared_end) {
  const std::int64_t rounded =
      n <= 0 ? 0 : (static_cast<std::int64_t>(n) + granularity_ - 1) / granularity_ * granularity_;
  // Checked after rounding, in 64 bits, so that the narrowing below cannot overflow. A size just
  // under the limit can therefore still be refused.
  if (rounded > kMaxSize)
    throw pw::EOutOfMemory();
  const auto wanted = static_cast<std::int32_t>(rounded);
  if (wanted == 0) {
    if (buffer_ != nullptr) {
      CheckOwnsMemory();
      // Foreign memory is only forgotten, not freed. The stream then counts as owner again, so
      // that its next buffer is released normally.
      if (owns_memory_) GiveBackBuffer(buffer_, capacity_);
      buffer_ = nullptr;
      owns_memory_ = true;
    }
    capacity_ = 0;
    size_ = 0;
    return;
  }
  // A smaller capacity is honoured only with shrink_capacity_ set. Otherwise buffer and size stay
  // as they are, and foreign memory that is large enough stays in use.
  if (wanted == capacity_ || (wanted < capacity_ && !shrink_capacity_))
    return;
  CheckOwnsMemory();
  // Foreign memory is left for memory of the stream's own, which takes its bytes.
  const bool foreign = !owns_memory_;
  // A kept buffer helps only where there is nothing to reallocate: for a first buffer or in place
  // of foreign memory. An owned buffer goes to realloc, which carries its bytes over.
  std::uint8_t* grown = buffer_ == nullptr || foreign ? TakeKeptBuffer(wanted) : nullptr;
  if (grown == nullptr)
    grown = static_cast<std::uint8_t*>(
        std::realloc(foreign ? nullptr : buffer_, static_cast<std::size_t>(wanted)));
  // A failed realloc leaves the old block valid and no member has changed yet, so the stream is
  // still usable after the exception.
  if (grown == nullptr)
    throw pw::EOutOfMemory();
  if (foreign) {
    if (buffer_ != nullptr)
      std::memcpy(grown, buffer_, static_cast<std::size_t>(std::min(capacity_, wanted)));
    owns_memory_ = true;
  }
  // A kept buffer still holds an earlier stream's bytes and realloc leaves added memory undefined,
  // hence the clearing. With capacity 1024, uncleared_end 1500 and wanted 2048, only bytes 1500 to
  // 2047 are cleared. When the buffer shrinks, nothing is.
  const std::int32_t cleared_from = std::max(capacity_, std::min(uncleared_end, wanted));
  if (wanted > cleared_from)
    std::memset(grown + cleared_from, 0, static_cast<std::size_t>(wanted - cleared_from));
  buffer_ = grown;
  capacity_ = wanted;
  // Shrinking the capacity below the size cuts the contents off. The position is not adjusted
  // here; Resize does that for its callers.
  size_ = std::min(size_, capacity_);
}

void TKVNMemoryStream::SetSize(std::int64_t size) { Resize(size, false); }

// The caller must write every byte up to size afterwards: memory added for them is not cleared and
// holds arbitrary bytes.
void TKVNMemoryStream::SetSizeForOverwrite(std::int64_t size) { Resize(size, true); }

// A negative size counts as 0. An unchanged size returns before the ownership check, so a stream
// on foreign memory may be set to the size it already has; any other size needs ownership or leave
// to abandon that memory, even if it would fit.
void TKVNMemoryStream::Resize(std::int64_t size, bool overwritten) {
  size = std::max<std::int64_t>(size, 0);
  if (size == size_)
    return;
  if (size > kMaxSize)
    throw pw::EOutOfMemory();
  CheckOwnsMemory();
  const auto n = static_cast<std::int32_t>(size);
  ChangeCapacity(n, overwritten ? n : 0);
  // Set after ChangeCapacity, which rounds the capacity but at most lowers the size.
  size_ = n;
  position_ = std::min(position_, n);
}

// Makes the contents equal to the source's. With equal sizes the bytes are copied into the present
// buffer, even a foreign one, without an ownership check. The position is only pulled back if it
// lies past the new end, not rewound.
void TKVNMemoryStream::AssignBytes(const TKVNMemoryStream& source) {
  if (&source == this)
    return;
  const std::int32_t n = source.size_;
  if (n != size_) {
    CheckOwnsMemory();
    // All n bytes are overwritten by the copy below, so none needs clearing.
    ChangeCapacity(n, n);
    size_ = n;
    position_ = std::min(position_, n);
  }
  if (n > 0)
    std::memcpy(buffer_, source.buffer_, static_cast<std::size_t>(n));
}

void TKVNMemoryStream::Clear() { SetSize(0); }

// A position before the start has no meaning, so Seek stops there; beyond the end it may go,
// for a write to extend the stream.
std::int64_t TKVNMemoryStream::Seek(std::int32_t origin, std::int64_t offset) {
  // An origin other than the two tested below counts from the start.
  std::int64_t base = 0;
  if (origin == kSeekFromPosition)
    base = position_;
  else if (origin == kSeekFromEnd)
    base = size_;
  position_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(base + offset, 0, kMaxSize));
  return position_;
}

// Makes room for n bytes at the position and returns where they go. The position does not move:
// the caller stores the bytes and then sets it to write_end_, or advances it by what really
// arrived. The pointer holds only until the buffer is next reallocated.
std::uint8_t* TKVNMemoryStream::PrepareWrite(std::int32_t n, bool overwritten) {
  const std::int64_t end = static_cast<std::int64_t>(position_) + std::max(n, 0);
  if (end > kMaxSize)
    throw pw::EOutOfMemory();
  write_end_ = static_cast<std::int32_t>(end);
  // Fresh memory the write covers whole need not be cleared first; a gap before the position
  // that reaches into fresh memory must.
  if (write_end_ > size_)
    Resize(write_end_, overwritten && position_ <= capacity_);
  return buffer_ + position_;
}

// Near the end the read is short, and at or past the end it returns 0 without touching the target.
std::int32_t TKVNMemoryStream::ReadBuffer(void* buffer, std::int32_t n) {
  const std::int32_t count = std::min(n, GetRemaining());
  if (count <= 0)
    return 0;
  std::memcpy(buffer, buffer_ + position_, static_cast<std::size_t>(count));
  position_ += count;
  return count;
}

// The destination array grows when it cannot hold the bytes read.
std::int32_t TKVNMemoryStream::ReadBytes(TKVNBytes& bytes, std::int32_t offset, std::int32_t n) {
  if (offset < 0)
    RaiseRangeFault("read");
  const std::int32_t count = std::min(n, GetRemaining());
  if (count <= 0)
    return 0;
  // With offset 4, 10 bytes asked for and 6 left, end is 10 and the array grows to 10 bytes, not
  // 14. A longer array keeps its size.
  const auto end = static_cast<std::size_t>(offset) + static_cast<std::size_t>(count);
  if (bytes.size() < end)
    bytes.resize(end);
  return ReadBuffer(bytes.data() + offset, count);
}

// A nil buffer still extends the stream and moves the position by n. Passing false for overwritten
// then makes PrepareWrite clear the fresh memory, as no bytes are copied over it.
std::int32_t TKVNMemoryStream::WriteBuffer(const void* buffer, std::int32_t n) {
  std::uint8_t* at = PrepareWrite(n, buffer != nullptr);
  if (n > 0 && buffer != nullptr)
    std::memcpy(at, buffer, static_cast<std::size_t>(n));
  position_ = write_end_;
  return n;
}

std::int32_t TKVNMemoryStream::WriteBytes(const TKVNBytes& bytes, std::int32_t offset,
                                          std::int32_t n) {
  if (offset < 0 || (n > 0 && static_cast<std::size_t>(offset) + n > bytes.size()))
    RaiseRangeFault("write source");
  return WriteBuffer(n > 0 ? bytes.data() + offset : nullptr, n);
}

// Counts from the start of the stream whatever the position, and does not move it. A count of 0
// means the whole stream; one beyond the size stops at the size.
std::uint32_t TKVNMemoryStream::CalcCRC32(std::int64_t count) {
  if (count == 0)
    count = size_;
  count = std::clamp<std::int64_t>(count, 0, size_);
  return UpdateCRC32(kCRC32Start, buffer_, static_cast<std::size_t>(count));
}

// Numbers are little-endian on every platform. When fewer bytes are left than the type needs, the
// result is zero and the position stays put, so callers cannot tell this from a stored zero.
template <typename T>
T TKVNMemoryStream::ReadNumber() {
  if (GetRemaining() < static_cast<std::int32_t>(sizeof(T)))
    return T{};
  const T value = pw::LoadLE<T>(buffer_ + position_);
  position_ += sizeof(T);
  return value;
}

template <typename T>
void TKVNMemoryStream::WriteNumber(T value) {
  pw::StoreLE(PrepareWrite(sizeof(T)), value);
  // Moved only after PrepareWrite has succeeded, so a failed growth leaves the position where it
  // was.
  position_ = write_end_;
}

std::uint8_t TKVNMemoryStream::ReadByte() { return ReadNumber<std::uint8_t>(); }
bool TKVNMemoryStream::ReadBoolean() { return ReadNumber<std::uint8_t>() != 0; }
std::int16_t TKVNMemoryStream::ReadSmallInt() { return ReadNumber<std::int16_t>(); }
std::uint16_t TKVNMemoryStream::ReadWord() { return ReadNumber<std::uint16_t>(); }
std::int32_t TKVNMemoryStream::ReadInt32() { return ReadNumber<std::int32_t>(); }
std::uint32_t TKVNMemoryStream::ReadUInt32() { return ReadNumber<std::uint32_t>(); }
std::int64_t TKVNMemoryStream::ReadInt64() { return ReadNumber<std::int64_t>(); }
double TKVNMemoryStream::ReadDouble() { return ReadNumber<double>(); }
pw::Currency TKVNMemoryStream::ReadCurrency() { return ReadNumber<pw::Currency>(); }

void TKVNMemoryStream::WriteByte(std::uint8_t value) { WriteNumber(value); }
void TKVNMemoryStream::WriteBoolean(bool value) { WriteNumber<std::uint8_t>(value ? 1 : 0); }
void TKVNMemoryStream::WriteSmallInt(std::int16_t value) { WriteNumber(value); }
void TKVNMemoryStream::WriteWord(std::uint16_t value) { WriteNumber(value); }
void TKVNMemoryStream::WriteInt32(std::int32_t value) { WriteNumber(value); }
void TKVNMemoryStream::WriteUInt32(std::uint32_t value) { WriteNumber(value); }
void TKVNMemoryStream::WriteInt64(std::int64_t value) { WriteNumber(value); }
void TKVNMemoryStream::WriteDouble(double value) { WriteNumber(value); }
void TKVNMemoryStream::WriteCurrency(pw::Currency value) { WriteNumber(value); }

// The stored length is held to the bytes left after the prefix, so a damaged one cannot cause a
// huge allocation: a prefix of 500 with 20 bytes left gives 20, a negative one gives 0.
std::int32_t TKVNMemoryStream::ReadLength(bool short_prefix) {
  const std::int32_t length = short_prefix ? ReadWord() : ReadInt32();
  return std::clamp(length, 0, std::max(GetRemaining(), 0));
}

pw::AnsiString TKVNMemoryStream::ReadString(bool short_prefix) {
  return ReadStringFixed(ReadLength(short_prefix));
}

TKVNBytes TKVNMemoryStream::ReadByteArray(bool short_prefix) {
  return ReadBytesFixed(ReadLength(short_prefix));
}

// Padding is not trimmed: a text written by WriteStringFixed comes back with its trailing spaces.
pw::AnsiString TKVNMemoryStream::ReadStringFixed(std::int32_t n) {
  const std::int32_t count = std::min(n, GetRemaining());
  if (count <= 0)
    return {};
  pw::AnsiString text(reinterpret_cast<const char*>(buffer_ + position_),
                      static_cast<std::size_t>(count));
  position_ += count;
  return text;
}

TKVNBytes TKVNMemoryStream::ReadBytesFixed(std::int32_t n) {
  const std::int32_t count = std::min(n, GetRemaining());
  if (count <= 0)
    return {};
  TKVNBytes bytes(buffer_ + position_, buffer_ + position_ + count);
  position_ += count;
  return bytes;
}

// An n of 0 or less writes all the data; a positive n is an upper limit. A short prefix holds at
// most 65535, so 70000 bytes are cut to 65535 and the prefix says so.
void TKVNMemoryStream::WritePrefixed(const void* data, std::size_t length, std::int32_t n,
                                     bool short_prefix) {
  const std::size_t limit = short_prefix ? 0xFFFF : static_cast<std::size_t>(kMaxSize);
  std::size_t count = n <= 0 ? length : std::min(length, static_cast<std::size_t>(n));
  count = std::min(count, limit);
  const std::size_t prefix = short_prefix ? 2 : 4;
  if (count + prefix > static_cast<std::size_t>(kMaxSize))
    throw pw::EOutOfMemory();
  // Prefix and data are reserved in one step, so that a failed growth cannot leave a prefix
  // without its data.
  std::uint8_t* at = PrepareWrite(static_cast<std::int32_t>(count + prefix));
  if (short_prefix)
    pw::StoreLE(at, static_cast<std::uint16_t>(count));
  else
    pw::StoreLE(at, static_cast<std::int32_t>(count));
  if (count > 0)
    std::memcpy(at + prefix, data, count);
  position_ = write_end_;
}

void TKVNMemoryStream::WriteString(const pw::AnsiString& text, std::int32_t n, bool short_prefix) {
  WritePrefixed(text.data(), text.size(), n, short_prefix);
}

void TKVNMemoryStream::WriteByteArray(const TKVNBytes& bytes, std::int32_t n, bool short_prefix) {
  WritePrefixed(bytes.data(), bytes.size(), n, short_prefix);
}

// Takes exactly n bytes in the stream: longer data is cut, shorter data is filled up with pad. As
// a string field of 5, "abc" is stored with two spaces after it.
void TKVNMemoryStream::WriteFixed(const void* data, std::size_t length, std::int32_t n,
                                  std::uint8_t pad) {
  if (n <= 0)
    return;
  std::uint8_t* at = PrepareWrite(n);
  const std::size_t count = std::min(length, static_cast<std::size_t>(n));
  if (count > 0)
    std::memcpy(at, data, count);
  std::memset(at + count, pad, static_cast<std::size_t>(n) - count);
  position_ = write_end_;
}

void TKVNMemoryStream::WriteStringFixed(const pw::AnsiString& text, std::int32_t n) {
  WriteFixed(text.data(), text.size(), n, ' ');
}

void TKVNMemoryStream::WriteBytesFixed(const TKVNBytes& bytes, std::int32_t n) {
  WriteFixed(bytes.data(), bytes.size(), n, 0);
}

// Clears bytes already in the stream and never extends it: n stops at the end, and 0 means
// everything from the position on.
void TKVNMemoryStream::WriteZeros(std::int32_t n) {
  const std::int32_t remaining = GetRemaining();
  if (n == 0)
    n = remaining;
  n = std::min(n, remaining);
  if (n <= 0)
    return;
  std::memset(buffer_ + position_, 0, static_cast<std::size_t>(n));
  position_ += n;
}

// Moves the bytes from the position up to end by n places. With position 10, end 30 and n = 4,
// bytes 10 to 29 go to 14 to 33. The gap keeps its old bytes until the caller fills it. Size and
// position do not change, and the limit is the capacity, not the size.
void TKVNMemoryStream::OpenGap(std::int32_t n, std::int32_t end) {
  if (n < 0 || end < position_ || static_cast<std::int64_t>(end) + n > capacity_)
    RaiseRangeFault("gap");
  if (n > 0 && end > position_)
    std::memmove(buffer_ + position_ + n, buffer_ + position_,
                 static_cast<std::size_t>(end - position_));
}

// The reverse of OpenGap: drops n bytes at the position. With position 10, end 30 and n = 4, bytes
// 14 to 29 move down to 10 to 25, and 26 to 29 are cleared. Size and position stay the same.
void TKVNMemoryStream::CloseGap(std::int32_t n, std::int32_t end) {
  if (n < 0 || static_cast<std::int64_t>(position_) + n > end || end > capacity_)
    RaiseRangeFault("gap");
  if (n == 0)
    return;
  std::memmove(buffer_ + position_, buffer_ + position_ + n,
               static_cast<std::size_t>(end - position_ - n));
  std::memset(buffer_ + end - n, 0, static_cast<std::size_t>(n));
}

// Never writes beyond the other stream's buffer: the count stops at its capacity.
std::int32_t TKVNMemoryStream::CopyRemainingTo(TKVNMemoryStream& other, std::int32_t n) {
  // Neither stream's position moves and the other's size does not grow, so the caller accounts for
  // the bytes. An n of 0 asks for everything left.
  const std::int32_t remaining = GetRemaining();
  if (n == 0)
    n = remaining;
  n = std::min({n, remaining, other.capacity_ - other.position_});
  if (n <= 0)
    return 0;
  std::memcpy(other.buffer_ + other.position_, buffer_ + position_, static_cast<std::size_t>(n));
  return n;
}

std::int64_t TKVNMemoryStream::WriteToStream(TKVNStream& stream, std::int64_t n) {
  const std::int32_t remaining = GetRemaining();
  if (n == 0)
    n = remaining;
  const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(n, remaining));
  if (count <= 0)
    return 0;
  const std::int32_t written = stream.WriteBuffer(buffer_ + position_, count);
  // Advances by what the target accepted, so a further call goes on with the rest; a negative
  // result moves nothing.
  position_ += std::max(written, 0);
  return written;
}

// Unlike WriteToStream, this starts at the first byte and leaves the position alone.
std::int64_t TKVNMemoryStream::SaveToStream(TKVNStream& stream, std::int64_t n) {
  if (n == 0)
    n = size_;
  const auto count = static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, size_));
  if (count == 0)
    return 0;
  return stream.WriteBuffer(buffer_, count);
}

// A count beyond this stream's end grows the stream first, as a write would.
std::int64_t TKVNMemoryStream::ReadFromStream(TKVNStream& stream, std::int64_t n) {
  // With n = 0 the read is limited to what this stream already has room for after its position, so
  // it does not grow.
  if (n == 0)
    n = std::min<std::int64_t>(stream.GetSize() - stream.GetPosition(), GetRemaining());
  if (n <= 0)
    return 0;
  if (static_cast<std::int64_t>(position_) + n > kMaxSize)
    throw pw::EOutOfMemory();
  const auto count = static_cast<std::int32_t>(n);
  std::uint8_t* at = PrepareWrite(count);
  const std::int32_t got = stream.ReadBuffer(at, count);
  position_ += std::max(got, 0);
  return got;
}

// Fills from the start of the buffer and leaves this stream's position alone. With n = 0 the
// source is rewound and read whole; otherwise reading goes on from the source's own position.
std::int64_t TKVNMemoryStream::LoadFromStream(TKVNStream& stream, std::int64_t n) {
  if (n == 0) {
    n = stream.GetSize();
    stream.SetPosition(0);
  }
  if (n <= 0)
    return 0;
  // The size only grows: a longer stream keeps its bytes after the loaded ones. SetSize also
  // refuses an n above kMaxSize, which makes the cast below lossless.
  if (n > size_)
    SetSize(n);
  return stream.ReadBuffer(buffer_, static_cast<std::int32_t>(n));
}

TKVNBlowfish& TKVNMemoryStream::KeyedCipher() {
  if (!cipher_)
    throw pw::Exception("The memory stream has no encryption key");
  return *cipher_;
}

// The cipher is made with the first key, so streams that never encrypt carry none; a later key
// replaces the former in the same object.
void TKVNMemoryStream::SetEncryptionKey(const TKVNDigest& digest) {
  if (!cipher_)
    cipher_ = std::make_unique<TKVNBlowfish>();
  cipher_->SetKey(digest.GetDigest().data(), TKVNDigest::kDigestSize, nullptr);
}

void TKVNMemoryStream::Encrypt(std::int32_t n) { RunCipher(n, &TKVNBlowfish::EncryptCBC); }

void TKVNMemoryStream::Decrypt(std::int32_t n) { RunCipher(n, &TKVNBlowfish::DecryptCBC); }

// Works in place from the position and advances it. Because the chain is reset after each call,
// Decrypt must be called over the same stretches that Encrypt was.
void TKVNMemoryStream::RunCipher(std::int32_t n,
                                 void (TKVNBlowfish::*block_step)(std::uint8_t*, std::int32_t)) {
  TKVNBlowfish& cipher = KeyedCipher();
  ChainReset reset(cipher);
  const std::int32_t remaining = GetRemaining();
  if (n == 0)
    n = remaining;
  // Only whole blocks of 8 bytes are processed. For 20 bytes, 20 / 8 gives 2 blocks: the position
  // moves by 16 and the last 4 bytes stay as they are.
  const std::int32_t blocks = std::min(n, remaining) / 8;
  for (std::int32_t i = 0; i < blocks; ++i) {
    (cipher.*block_step)(buffer_, position_);
    position_ += 8;
  }
}

}  // namespace kvn
