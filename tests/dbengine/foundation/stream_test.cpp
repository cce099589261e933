/*
 * Checks the CRC-32 register function and the checksum, copy and integer operations of streams.
 * Expected checksums come from a bit-by-bit calculation and, for one text, from zlib, so
 * UpdateCRC32 is not measured only against itself. TrickleStream supplies just the primitive
 * reads, writes and positioning, which makes the inherited operations cope with short reads and
 * with a read that throws.
 */
#include "dbengine/foundation/stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include "dbengine/foundation/memory_stream.h"

namespace kvn {
namespace {

// The register step by step from the polynomial, without a table.
std::uint32_t BitwiseRegister(std::uint32_t reg, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    reg ^= data[i];
    // The subtraction builds a mask: all ones if the bit about to be shifted out is 1, otherwise
    // zero, so the polynomial is applied only for a set bit.
    for (int bit = 0; bit < 8; ++bit)
      reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
  }
  return reg;
}

// The common CRC-32 with its inversions undone.
std::uint32_t FromLibrary(const void* data, std::size_t n) {
  // Starting from 0, crc32 sets its register to all ones by itself, which leaves only the final
  // inversion to undo: 0xCBF43926 for "123456789" becomes 0x340BC6D9.
  return ~static_cast<std::uint32_t>(crc32(0, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

// A fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
TKVNBytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  TKVNBytes bytes(n);
  for (auto& b : bytes)
    b = static_cast<std::uint8_t>(random());
  return bytes;
}

// A stream over a vector that hands out at most 1,000 bytes per read, and can be told to fail
// after some reads: it stands for the file streams that inherit the base operations.
class TrickleStream : public TKVNStream {
 public:
  explicit TrickleStream(TKVNBytes data) : data_(std::move(data)) {}

  std::int64_t GetPosition() const override { return position_; }
  void SetPosition(std::int64_t p) override { position_ = std::clamp<std::int64_t>(p, 0, GetSize()); }
  std::int64_t GetSize() const override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t n) override { data_.resize(static_cast<std::size_t>(n)); }
  std::int64_t Seek(std::int32_t, std::int64_t offset) override { return position_ = offset; }
  std::int32_t ReadBytes(TKVNBytes& bytes, std::int32_t offset, std::int32_t n) override {
    // Going through ReadBuffer keeps the piece limit and the failure countdown the same for both
    // ways of reading.
    return ReadBuffer(bytes.data() + offset, n);
  }
  std::int32_t ReadBuffer(void* buffer, std::int32_t n) override {
    // Tested before the decrement, so a value of 2 lets two reads pass and the third throws. The
    // default of -1 counts away from zero and leaves failures off.
    if (reads_before_failure_ == 0)
      throw std::runtime_error("disk gone");
    --reads_before_failure_;
    // With the position at the end of the data the count is 0, which tells the caller that nothing
    // is left.
    const auto count = static_cast<std::int32_t>(
        std::min<std::int64_t>({n, 1000, GetSize() - position_}));
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(count));
    position_ += count;
    return count;
  }
  std::int32_t WriteBytes(const TKVNBytes& bytes, std::int32_t offset, std::int32_t n) override {
    return WriteBuffer(bytes.data() + offset, n);
  }
  std::int32_t WriteBuffer(const void* buffer, std::int32_t n) override {
    // Only a write running past the end grows the data; one that fits inside overwrites and keeps
    // the size.
    if (position_ + n > GetSize())
      data_.resize(static_cast<std::size_t>(position_ + n));
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }

  int reads_before_failure_ = -1;

 private:
  TKVNBytes data_;
  std::int64_t position_ = 0;
};

TEST(Crc32, RegisterStartsAllOnesAndSkipsTheFinalInversion) {
  // One zero byte into the register 1 gives table[1] of the reflected IEEE 802.3 table.
  const std::uint8_t zero = 0;
  // The zero byte leaves the register at 1, so the first of the eight steps shifts out a set bit
  // and gives 0xEDB88320; the other seven lead to 0x77073096.
  EXPECT_EQ(0x77073096u, BitwiseRegister(1, &zero, 1));
  EXPECT_EQ(0x77073096u, UpdateCRC32(1, &zero, 1));
  const char* check = "123456789";
  const std::uint32_t expected = FromLibrary(check, 9);
  EXPECT_EQ(0x340BC6D9u, expected);
  EXPECT_EQ(expected, UpdateCRC32(kCRC32Start, check, 9));
  EXPECT_EQ(expected, BitwiseRegister(kCRC32Start, reinterpret_cast<const std::uint8_t*>(check), 9));
  // A length of 0 returns the register unchanged, even with a null pointer.
  EXPECT_EQ(kCRC32Start, UpdateCRC32(kCRC32Start, nullptr, 0));
}

TEST(Crc32, PiecesChainToTheSameRegisterAsOneRun) {
  const TKVNBytes data = RandomBytes(100000, 7);
  const std::uint32_t whole = BitwiseRegister(kCRC32Start, data.data(), data.size());
  std::uint32_t reg = kCRC32Start;
  std::size_t done = 0;
  // The pieces add up to 66,604 bytes, and the call after the loop takes the remaining 33,396. No
  // inversion between calls is what lets the result of one be the start of the next.
  for (std::size_t piece : {1u, 3u, 64u, 1000u, 65536u}) {
    reg = UpdateCRC32(reg, data.data() + done, piece);
    done += piece;
  }
  reg = UpdateCRC32(reg, data.data() + done, data.size() - done);
  EXPECT_EQ(whole, reg);
}

TEST(Stream, BaseChecksumReadsFromTheStartInPiecesAndKeepsThePosition) {
  const TKVNBytes data = RandomBytes(150000, 11);
  TrickleStream stream(data);
  stream.SetPosition(1234);
  EXPECT_EQ(BitwiseRegister(kCRC32Start, data.data(), data.size()), stream.CalcCRC32(0));
  EXPECT_EQ(1234, stream.GetPosition());
  // A count of 0 covers the whole stream, any other is an upper bound taken from the start, not
  // from the position 1234.
  EXPECT_EQ(BitwiseRegister(kCRC32Start, data.data(), 70000), stream.CalcCRC32(70000));
  EXPECT_EQ(stream.CalcCRC32(0), stream.CalcCRC32(10000000));  // ends at the stream's end

  TKVNMemoryStream memory;
  memory.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  EXPECT_EQ(memory.CalcCRC32(0), stream.CalcCRC32(0));
}

TEST(Stream, BaseChecksumRestoresThePositionWhenAReadFails) {
  TrickleStream stream(RandomBytes(5000, 3));
  stream.SetPosition(42);
  // The 5,000 bytes need at least five reads, so the third one fails in the middle of the
  // checksum, after the position has moved away from 42.
  stream.reads_before_failure_ = 2;
  EXPECT_THROW(stream.CalcCRC32(0), std::runtime_error);
  EXPECT_EQ(42, stream.GetPosition());
}

TEST(Stream, BaseIntegerOperationsAreLittleEndian) {
  TrickleStream stream({});
  EXPECT_EQ(4, stream.WriteInteger(-2));
  EXPECT_EQ(4, stream.WriteCardinal(0xA1B2C3D4));
  stream.SetPosition(0);
  std::int32_t i = 0;
  std::uint32_t c = 0;
  EXPECT_EQ(4, stream.ReadInteger(i));
  EXPECT_EQ(4, stream.ReadCardinal(c));
  EXPECT_EQ(-2, i);
  EXPECT_EQ(0xA1B2C3D4u, c);
  // Both values are consumed, so this read finds no bytes: it returns 0 and also clears i, which
  // held -2.
  EXPECT_EQ(0, stream.ReadInteger(i));
  EXPECT_EQ(0, i);
}

TEST(Stream, CopyFromIntoAFileLikeStreamCarriesEveryByte) {
  const TKVNBytes data = RandomBytes(140000, 5);
  TKVNMemoryStream source;
  source.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  TrickleStream target({});
  // A count of 0 copies the whole source, without the test rewinding it first.
  EXPECT_EQ(140000, target.CopyFrom(source, 0));
  EXPECT_EQ(source.CalcCRC32(0), target.CalcCRC32(0));

  TrickleStream from(data);
  TKVNMemoryStream into;
  from.SetPosition(100);
  EXPECT_EQ(5000, into.CopyFrom(from, 5000));  // pieces shorter than asked still add up
  EXPECT_EQ(0, std::memcmp(into.GetMemory(), data.data() + 100, 5000));
}

}  // namespace
}  // namespace kvn
