// The engine's growable in-memory stream and its typed little-endian readers and writers: the
// serialisation layer of values, stream forms, file headers and messages. Invariants: capacity
// is a multiple of the granularity; bytes [0, size) are the data; a growth of the buffer
// zero-fills the new bytes; a stream that does not own its buffer never reallocates it.
#ifndef DBENGINE_FOUNDATION_MEMORY_STREAM_H
#define DBENGINE_FOUNDATION_MEMORY_STREAM_H

#include <cstdint>
#include <memory>

#include "dbengine/foundation/stream.h"
#include "platform/core/ansi_string.h"
#include "platform/core/currency.h"

namespace kvn {

class TKVNBlowfish;
class TKVNDigest;

class TKVNMemoryStream : public TKVNStream {
 public:
  // The largest size a memory stream holds: positions and sizes are 32-bit inside.
  static constexpr std::int32_t kMaxSize = 0x7FFFFFF8;

  TKVNMemoryStream();
  ~TKVNMemoryStream() override;

  // Final, so that the row and block code that asks a buffer its size at every field reads
  // the field without a call, and moves its position (a block's header written at each flush)
  // without one either.
  std::int64_t GetPosition() const final { return position_; }
  // Clamped to 0..size.
  void SetPosition(std::int64_t position) final {
    position_ = static_cast<std::int32_t>(position < 0 ? 0 : position > size_ ? size_ : position);
  }
  std::int64_t GetSize() const final { return size_; }
  void SetSize(std::int64_t size) override;  // keeps the bytes beyond a lowered size
  // SetSize for a caller that writes every byte up to the new size next: memory the stream
  // takes on for it is not cleared first.
  void SetSizeForOverwrite(std::int64_t size);
  std::uint32_t CalcCRC32(std::int64_t count) override;
  std::int64_t Seek(std::int32_t origin, std::int64_t offset) override;
  std::int32_t ReadBytes(TKVNBytes& bytes, std::int32_t offset, std::int32_t n) override;
  std::int32_t ReadBuffer(void* buffer, std::int32_t n) override;
  std::int32_t WriteBytes(const TKVNBytes& bytes, std::int32_t offset, std::int32_t n) override;
  std::int32_t WriteBuffer(const void* buffer, std::int32_t n) override;

  // Rounds n up to the granularity. 0 frees the buffer and empties the stream; more than the
  // capacity grows it (zero-filled); less reallocates only with shrink capacity set.
  void SetCapacity(std::int32_t n);
  // The source's bytes, all of them: this stream takes its size (as SetSize does) and a copy
  // of its bytes. Memory the copy covers is not cleared first; the position stays, clamped.
  void AssignBytes(const TKVNMemoryStream& source);
  std::int32_t GetCapacity() const { return capacity_; }
  std::int32_t GetGranularity() const { return granularity_; }
  void SetGranularity(std::int32_t granularity);  // at least 1
  bool GetShrinkCapacity() const { return shrink_capacity_; }
  void SetShrinkCapacity(bool shrink) { shrink_capacity_ = shrink; }
  bool GetOwnsMemory() const { return owns_memory_; }
  // The buffer, for callers that use the stream as a raw byte area; nil at capacity 0.
  std::uint8_t* GetMemory() { return buffer_; }
  const std::uint8_t* GetMemory() const { return buffer_; }

  void Clear();
  std::int32_t GetRemaining() const { return size_ - position_; }  // negative past the end

  // Typed readers: with fewer bytes left than their width they give 0 and leave the position.
  std::uint8_t ReadByte();
  bool ReadBoolean();  // any non-zero byte is true
  std::int16_t ReadSmallInt();
  std::uint16_t ReadWord();
  virtual std::int32_t ReadInt32();
  virtual std::uint32_t ReadUInt32();
  std::int64_t ReadInt64();
  double ReadDouble();
  pw::Currency ReadCurrency();

  // Typed writers: grow the stream as needed.
  void WriteByte(std::uint8_t value);
  void WriteBoolean(bool value);
  void WriteSmallInt(std::int16_t value);
  void WriteWord(std::uint16_t value);
  virtual void WriteInt32(std::int32_t value);
  virtual void WriteUInt32(std::uint32_t value);
  void WriteInt64(std::int64_t value);
  void WriteDouble(double value);
  void WriteCurrency(pw::Currency value);

  // Length-prefixed forms: a 16-bit unsigned prefix when short_prefix, else a signed 32-bit
  // one. Reads clamp the length to what remains; writes put n bytes (0 = all; never more than
  // the text holds, nor 65,535 with the short prefix).
  pw::AnsiString ReadString(bool short_prefix);
  TKVNBytes ReadByteArray(bool short_prefix);
  void WriteString(const pw::AnsiString& text, std::int32_t n, bool short_prefix);
  void WriteByteArray(const TKVNBytes& bytes, std::int32_t n, bool short_prefix);

  // Fixed forms: exactly n bytes, text padded with blanks and arrays with zeros. Reads take the
  // smaller of n and what remains.
  pw::AnsiString ReadStringFixed(std::int32_t n);
  TKVNBytes ReadBytesFixed(std::int32_t n);
  void WriteStringFixed(const pw::AnsiString& text, std::int32_t n);
  void WriteBytesFixed(const TKVNBytes& bytes, std::int32_t n);

  // n zero bytes at the position (0 = up to the end); never grows the stream.
  void WriteZeros(std::int32_t n);

  // In-place editing of a stream already sized for it; end is an offset in the buffer.
  // OpenGap moves [position, end) forward by n; CloseGap moves [position + n, end) back to the
  // position and zero-fills the n bytes before end.
  void OpenGap(std::int32_t n, std::int32_t end);
  void CloseGap(std::int32_t n, std::int32_t end);
  // Copies n bytes (0 = the rest) from this position into other's buffer at its position; no
  // position moves and other does not grow. Returns the count copied.
  std::int32_t CopyRemainingTo(TKVNMemoryStream& other, std::int32_t n);

  // Transfers. WriteToStream: n bytes (0 = the rest) from the position into stream, advancing.
  // SaveToStream: the first n bytes (0 = all), position kept. ReadFromStream: n bytes (0 = the
  // smaller of both remainders) from stream into this position, advancing. LoadFromStream: n
  // bytes (0 = all of stream, from its start) into the start of this buffer, position kept.
  // Each returns the count moved.
  std::int64_t WriteToStream(TKVNStream& stream, std::int64_t n);
  std::int64_t SaveToStream(TKVNStream& stream, std::int64_t n);
  std::int64_t ReadFromStream(TKVNStream& stream, std::int64_t n);
  std::int64_t LoadFromStream(TKVNStream& stream, std::int64_t n);

  // Keys the stream's Blowfish cipher with the 16 digest bytes and an all-zero vector.
  void SetEncryptionKey(const TKVNDigest& digest);
  // Blowfish-CBC in place over the whole 8-byte blocks of the next n bytes (0 = the rest); the
  // position advances over them and stops before a shorter tail. Each call starts from the
  // all-zero vector again.
  void Encrypt(std::int32_t n);
  void Decrypt(std::int32_t n);

 protected:
  // Raises when the buffer would have to change while the stream does not own it and may not
  // leave it.
  void CheckOwnsMemory() const;
  // SetCapacity, leaving fresh bytes below uncleared_end to a caller that overwrites them.
  void ChangeCapacity(std::int32_t n, std::int32_t uncleared_end);

  std::uint8_t* buffer_ = nullptr;     // nil when the capacity is 0
  bool owns_memory_ = true;            // cleared by a subclass that points at foreign memory
  // Set by a subclass over foreign memory that lets the size change: the stream stays in that
  // memory while the capacity serves, and moves its bytes into memory of its own when not.
  bool leaves_foreign_memory_ = false;
  std::int32_t granularity_ = 8;       // the capacity is always a multiple of it
  std::int32_t size_ = 0;              // bytes of data
  std::int32_t position_ = 0;          // 0..kMaxSize; may lie beyond the size before a write
  std::int32_t write_end_ = 0;         // position + count of the write in hand
  std::int32_t capacity_ = 0;          // bytes allocated
  bool shrink_capacity_ = false;       // when set, lowering the capacity reallocates
  std::unique_ptr<TKVNBlowfish> cipher_;  // made by the first SetEncryptionKey

 private:
  // SetSize; with overwritten, the caller writes every byte up to the new size next.
  void Resize(std::int64_t size, bool overwritten);
  // Grows the stream for n bytes at the position and returns where they go; overwritten when
  // the caller writes all n of them.
  std::uint8_t* PrepareWrite(std::int32_t n, bool overwritten = false);
  template <typename T>
  T ReadNumber();
  template <typename T>
  void WriteNumber(T value);
  std::int32_t ReadLength(bool short_prefix);
  void WritePrefixed(const void* data, std::size_t length, std::int32_t n, bool short_prefix);
  void WriteFixed(const void* data, std::size_t length, std::int32_t n, std::uint8_t pad);
  TKVNBlowfish& KeyedCipher();
  // One CBC run over the whole blocks of the next n bytes, block_step per block.
  void RunCipher(std::int32_t n, void (TKVNBlowfish::*block_step)(std::uint8_t*, std::int32_t));
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_MEMORY_STREAM_H
