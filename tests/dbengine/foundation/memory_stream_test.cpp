#include "dbengine/foundation/memory_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#if defined(PAGEWELL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

#include "dbengine/foundation/digest_cipher.h"
#include "platform/core/exception.h"

namespace kvn {
namespace {

TKVNBytes Contents(const TKVNMemoryStream& s) {
  return TKVNBytes(s.GetMemory(), s.GetMemory() + s.GetSize());
}

TKVNBytes Hex(const char* text) {
  TKVNBytes bytes;
  for (std::size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
  return bytes;
}

// A stream over memory that a caller owns, as the row and transport layers make them.
class ForeignMemoryStream : public TKVNMemoryStream {
 public:
  ForeignMemoryStream(std::uint8_t* memory, std::int32_t size) {
    buffer_ = memory;
    owns_memory_ = false;
    size_ = capacity_ = size;
  }
  // Over capacity bytes, size of them used, which it may leave for its own memory (as a cached
  // index page's bytes do).
  ForeignMemoryStream(std::uint8_t* memory, std::int32_t size, std::int32_t capacity)
      : ForeignMemoryStream(memory, capacity) {
    size_ = size;
    leaves_foreign_memory_ = true;
  }
};

TEST(MemoryStream, TypedWritersLayEveryWidthLittleEndianAndReadersGiveItBack) {
  TKVNMemoryStream s;
  s.WriteByte(0xAB);
  s.WriteBoolean(true);
  s.WriteBoolean(false);
  s.WriteSmallInt(-2);
  s.WriteWord(0xBEEF);
  s.WriteInt32(std::numeric_limits<std::int32_t>::min());
  s.WriteUInt32(0xDEADBEEF);
  s.WriteInt64(-0x0102030405060708LL);
  s.WriteDouble(-1234.5625);
  s.WriteCurrency(26750);  // 2.675
  const TKVNBytes expected = Hex(
      "AB" "01" "00" "FEFF" "EFBE" "00000080" "EFBEADDE" "F8F8F9FAFBFCFDFE"
      "00000000404A93C0" "7E68000000000000");
  EXPECT_EQ(expected, Contents(s));
  EXPECT_EQ(static_cast<std::int64_t>(expected.size()), s.GetPosition());

  s.SetPosition(0);
  EXPECT_EQ(0xAB, s.ReadByte());
  EXPECT_TRUE(s.ReadBoolean());
  EXPECT_FALSE(s.ReadBoolean());
  EXPECT_EQ(-2, s.ReadSmallInt());
  EXPECT_EQ(0xBEEF, s.ReadWord());
  EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), s.ReadInt32());
  EXPECT_EQ(0xDEADBEEFu, s.ReadUInt32());
  EXPECT_EQ(-0x0102030405060708LL, s.ReadInt64());
  EXPECT_EQ(-1234.5625, s.ReadDouble());
  EXPECT_EQ(26750, s.ReadCurrency());
  EXPECT_EQ(0, s.GetRemaining());
}

TEST(MemoryStream, BooleanReadsAnyNonZeroByteAsTrue) {
  TKVNMemoryStream s;
  s.WriteByte(0x80);
  s.WriteByte(0);
  s.SetPosition(0);
  EXPECT_TRUE(s.ReadBoolean());
  EXPECT_FALSE(s.ReadBoolean());
}

TEST(MemoryStream, ATypedReadShortOfItsWidthGivesZeroAndLeavesThePosition) {
  struct Case {
    const char* name;
    std::int32_t width;
    std::function<bool(TKVNMemoryStream&)> reads_zero;
  } cases[] = {
      {"SmallInt", 2, [](TKVNMemoryStream& s) { return s.ReadSmallInt() == 0; }},
      {"Word", 2, [](TKVNMemoryStream& s) { return s.ReadWord() == 0; }},
      {"Int32", 4, [](TKVNMemoryStream& s) { return s.ReadInt32() == 0; }},
      {"UInt32", 4, [](TKVNMemoryStream& s) { return s.ReadUInt32() == 0; }},
      {"Int64", 8, [](TKVNMemoryStream& s) { return s.ReadInt64() == 0; }},
      {"Double", 8, [](TKVNMemoryStream& s) { return s.ReadDouble() == 0.0; }},
      {"Currency", 8, [](TKVNMemoryStream& s) { return s.ReadCurrency() == 0; }},
  };
  for (const auto& c : cases) {
    TKVNMemoryStream s;
    s.WriteBytesFixed(TKVNBytes(16, 0xFF), c.width + 4);
    s.SetPosition(5);  // width - 1 bytes remain
    EXPECT_TRUE(c.reads_zero(s)) << c.name;
    EXPECT_EQ(5, s.GetPosition()) << c.name;
  }
  TKVNMemoryStream empty;
  EXPECT_EQ(0, empty.ReadByte());
  EXPECT_FALSE(empty.ReadBoolean());
}

TEST(MemoryStream, BaseIntegerReadsCountTheBytesAndGiveZeroWhenShort) {
  TKVNMemoryStream s;
  s.WriteBytesFixed(Hex("785634"), 3);
  s.SetPosition(0);
  std::int32_t value = 99;
  EXPECT_EQ(3, s.ReadInteger(value));
  EXPECT_EQ(0, value);

  s.SetPosition(0);
  EXPECT_EQ(4, s.WriteCardinal(0x12345678));
  s.SetPosition(0);
  std::uint32_t cardinal = 0;
  EXPECT_EQ(4, s.ReadCardinal(cardinal));
  EXPECT_EQ(0x12345678u, cardinal);
  EXPECT_EQ(Hex("78563412"), Contents(s));
}

TEST(MemoryStream, PrefixedStringsUseTheFormTheCallerAsksFor) {
  TKVNMemoryStream s;
  s.WriteString("Contents", 0, true);
  s.WriteString("", 0, true);
  s.WriteString("Documents", 0, false);
  s.WriteString("Chapter", 4, false);        // only the first n bytes
  s.WriteString("ab", 10, true);             // n never beyond the text
  s.WriteByteArray(Hex("00FF10"), 0, true);
  EXPECT_EQ(Hex("0800" "436F6E74656E7473" "0000" "09000000" "446F63756D656E7473"
                "04000000" "43686170" "0200" "6162" "0300" "00FF10"),
            Contents(s));
  s.SetPosition(0);
  EXPECT_EQ("Contents", s.ReadString(true));
  EXPECT_EQ("", s.ReadString(true));
  EXPECT_EQ("Documents", s.ReadString(false));
  EXPECT_EQ("Chap", s.ReadString(false));
  EXPECT_EQ("ab", s.ReadString(true));
  EXPECT_EQ(Hex("00FF10"), s.ReadByteArray(true));
  EXPECT_EQ(0, s.GetRemaining());
}

TEST(MemoryStream, TheShortFormHoldsAtMost65535Bytes) {
  TKVNMemoryStream s;
  const std::string text(70000, 'x');
  s.WriteString(text, 0, true);
  EXPECT_EQ(2 + 65535, s.GetSize());
  s.SetPosition(0);
  EXPECT_EQ(text.substr(0, 65535), s.ReadString(true));
}

TEST(MemoryStream, APrefixBeyondTheEndReadsWhatIsThere) {
  TKVNMemoryStream s;
  s.WriteInt32(100);
  s.WriteBytesFixed(Hex("414243"), 3);
  s.WriteInt32(-7);  // a negative length reads nothing
  s.SetPosition(0);
  EXPECT_EQ("ABC\xF9\xFF\xFF\xFF", s.ReadString(false));
  s.SetPosition(7);
  EXPECT_EQ("", s.ReadString(false));
  EXPECT_EQ(11, s.GetPosition());
}

TEST(MemoryStream, FixedFormsPadOrCutToExactlyN) {
  TKVNMemoryStream s;
  s.WriteStringFixed("ab", 5);
  s.WriteBytesFixed(Hex("0102"), 4);
  s.WriteStringFixed("abcdef", 3);
  s.WriteStringFixed("ignored", 0);
  s.WriteBytesFixed(Hex("01"), -3);
  EXPECT_EQ(Hex("6162202020" "01020000" "616263"), Contents(s));
  s.SetPosition(0);
  EXPECT_EQ("ab   ", s.ReadStringFixed(5));
  EXPECT_EQ(Hex("01020000"), s.ReadBytesFixed(4));
  EXPECT_EQ("abc", s.ReadStringFixed(50));
  EXPECT_EQ("", s.ReadStringFixed(1));
  EXPECT_TRUE(s.ReadBytesFixed(-1).empty());
}

TEST(MemoryStream, PositionIsClampedAndSeekMovesFreely) {
  TKVNMemoryStream s;
  s.WriteStringFixed("0123456789", 10);
  s.SetPosition(25);
  EXPECT_EQ(10, s.GetPosition());
  s.SetPosition(-3);
  EXPECT_EQ(0, s.GetPosition());
  EXPECT_EQ(10, s.Seek(kSeekFromEnd, 0));
  EXPECT_EQ(7, s.Seek(kSeekFromPosition, -3));
  EXPECT_EQ(2, s.Seek(kSeekFromStart, 2));
  EXPECT_EQ(0, s.Seek(kSeekFromPosition, -50));  // never before the start

  // Beyond the end only before a write: the write extends the stream and the gap is zero.
  EXPECT_EQ(14, s.Seek(kSeekFromEnd, 4));
  EXPECT_EQ(0, s.ReadByte());
  EXPECT_EQ(-4, s.GetRemaining());
  s.WriteByte(0x7F);
  EXPECT_EQ(15, s.GetSize());
  EXPECT_EQ(Hex("30313233343536373839000000007F"), Contents(s));
}

TEST(MemoryStream, CapacityFollowsTheGranularity) {
  TKVNMemoryStream s;
  EXPECT_EQ(8, s.GetGranularity());
  EXPECT_EQ(nullptr, s.GetMemory());
  s.SetSize(13);
  EXPECT_EQ(16, s.GetCapacity());
  for (std::int32_t i = 0; i < 13; ++i)
    EXPECT_EQ(0, s.GetMemory()[i]);

  s.SetGranularity(16384);
  s.SetCapacity(20000);
  EXPECT_EQ(32768, s.GetCapacity());
  EXPECT_EQ(13, s.GetSize());

  s.SetCapacity(100);  // lowering without shrink capacity changes nothing
  EXPECT_EQ(32768, s.GetCapacity());
  s.SetShrinkCapacity(true);
  s.SetGranularity(8);
  s.SetCapacity(10);
  EXPECT_EQ(16, s.GetCapacity());
  EXPECT_EQ(13, s.GetSize());
  s.SetCapacity(4);
  EXPECT_EQ(8, s.GetCapacity());
  EXPECT_EQ(8, s.GetSize());

  s.SetCapacity(0);
  EXPECT_EQ(nullptr, s.GetMemory());
  EXPECT_EQ(0, s.GetCapacity());
  EXPECT_EQ(0, s.GetSize());
}

#if defined(PAGEWELL_ADDRESS_SANITIZER)
// A buffer kept for a later stream is out of bounds for the address checker until it is taken
// again, so a write through a stream's old memory is still caught.
TEST(MemoryStream, AKeptBufferIsOutOfBoundsUntilTakenAgain) {
  const std::uint8_t* old_memory = nullptr;
  {
    TKVNMemoryStream first;
    first.SetSize(4096);
    old_memory = first.GetMemory();
  }
  EXPECT_TRUE(__asan_address_is_poisoned(old_memory));
  TKVNMemoryStream next;
  next.SetSize(4096);
  EXPECT_FALSE(__asan_address_is_poisoned(next.GetMemory()));
  EXPECT_FALSE(__asan_address_is_poisoned(next.GetMemory() + 4095));
}
#endif

// Block-sized buffers let go of by one stream serve the next stream of the thread: whether
// freed by emptying or by the stream's end, the next stream of that capacity starts all zero,
// never with the bytes the earlier one held, and streams of other sizes are unaffected.
TEST(MemoryStream, ABufferLetGoOfServesTheNextStreamZeroed) {
  for (const std::int32_t size : {1024, 4096, 65536, 1048576, 1048584, 104}) {
    for (const bool by_destruction : {false, true}) {
      auto first = std::make_unique<TKVNMemoryStream>();
      first->SetSize(size);
      std::memset(first->GetMemory(), 0xAB, static_cast<std::size_t>(size));
      if (by_destruction)
        first.reset();
      else
        first->Clear();
      for (int round = 0; round < 2; ++round) {
        TKVNMemoryStream next;
        next.SetSize(size);
        ASSERT_EQ(size, next.GetCapacity());
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(size), 0);
        EXPECT_EQ(0, std::memcmp(zeros.data(), next.GetMemory(), zeros.size()))
            << size << (by_destruction ? " destroyed" : " cleared") << " round " << round;
        std::memset(next.GetMemory(), 0xCD, static_cast<std::size_t>(size));
      }
    }
  }
}

// A write that grows the stream into memory another stream let go of (here full of 0xEE):
// the bytes it writes are the caller's, and every other byte up to the capacity is zero,
// a gap before the write and a write without a source among them.
TEST(MemoryStream, AGrowingWriteLeavesNoOldByteOutsideWhatItWrites) {
  struct Case {
    const char* name;
    std::int32_t held;      // bytes written before, with a capacity of 8
    std::int32_t position;  // where the growing write starts
    std::int32_t count;
    bool source;
  };
  const Case cases[] = {
      {"into an empty stream", 0, 0, 1500, true},
      {"an empty stream, past its start", 0, 700, 100, true},
      {"on from its end", 5, 5, 1500, true},
      {"inside its capacity, past its end", 5, 7, 1500, true},
      {"past its capacity", 5, 600, 300, true},
      {"without a source", 5, 5, 1500, false},
  };
  constexpr std::int32_t kCapacity = 2048;
  std::vector<std::uint8_t> bytes(kCapacity);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (const Case& c : cases) {
    {
      TKVNMemoryStream earlier;
      earlier.SetSize(kCapacity);
      std::memset(earlier.GetMemory(), 0xEE, kCapacity);
    }
    TKVNMemoryStream s;
    s.WriteBuffer(bytes.data(), c.held);
    s.SetGranularity(kCapacity);
    s.Seek(kSeekFromStart, c.position);
    s.WriteBuffer(c.source ? bytes.data() : nullptr, c.count);
    ASSERT_EQ(kCapacity, s.GetCapacity()) << c.name;
    EXPECT_EQ(c.position + c.count, s.GetSize()) << c.name;
    for (std::int32_t i = 0; i < kCapacity; ++i) {
      std::uint8_t expected = 0;
      if (i < c.held)
        expected = bytes[static_cast<std::size_t>(i)];
      else if (c.source && i >= c.position && i < c.position + c.count)
        expected = bytes[static_cast<std::size_t>(i - c.position)];
      ASSERT_EQ(expected, s.GetMemory()[i]) << c.name << " at " << i;
    }
  }
}

// A copy taken whole: the target ends with the source's size and bytes whatever it held and
// however its memory came (none yet, a buffer another stream let go of, a smaller or larger
// one), with the position clamped, and any capacity beyond the copy cleared.
TEST(MemoryStream, AssignBytesLeavesTheSourceBytesWhateverTheTargetHeld) {
  struct Case {
    const char* name;
    std::int32_t target_size;  // -1: the target's memory is a buffer another stream let go of
    std::int32_t source_size;
    std::int32_t granularity;
  };
  const Case cases[] = {
      {"empty to page", 0, 4096, 1},
      {"kept buffer", -1, 4096, 1},
      {"larger target", 100, 40, 1},
      {"smaller target", 40, 100, 1},
      {"same size", 64, 64, 1},
      {"empty source", 64, 0, 1},
      {"rounded capacity", 0, 30, 16},
  };
  for (const Case& c : cases) {
    TKVNMemoryStream target;
    target.SetGranularity(c.granularity);
    if (c.target_size < 0) {
      {
        TKVNMemoryStream earlier;
        earlier.SetSize(c.source_size);
        std::memset(earlier.GetMemory(), 0xAB, static_cast<std::size_t>(c.source_size));
      }
    } else if (c.target_size > 0) {
      target.SetSize(c.target_size);
      std::memset(target.GetMemory(), 0xEE, static_cast<std::size_t>(c.target_size));
      target.SetPosition(c.target_size);
    }
    TKVNMemoryStream source;
    for (std::int32_t i = 0; i < c.source_size; ++i)
      source.WriteByte(static_cast<std::uint8_t>(i * 7 + 1));
    target.AssignBytes(source);
    EXPECT_EQ(Contents(source), Contents(target)) << c.name;
    EXPECT_EQ(std::min<std::int64_t>(std::max(c.target_size, 0), c.source_size),
              target.GetPosition())
        << c.name;
    if (c.target_size <= 0) {
      for (std::int32_t i = c.source_size; i < target.GetCapacity(); ++i)
        EXPECT_EQ(0, target.GetMemory()[i]) << c.name << " at " << i;
    }
  }

  // A stream given its own bytes keeps them; one over foreign memory copies in place at its
  // own size and refuses another.
  TKVNMemoryStream self;
  self.WriteStringFixed("abc", 3);
  self.AssignBytes(self);
  EXPECT_EQ(Hex("616263"), Contents(self));
  std::uint8_t memory[3] = {0, 0, 0};
  ForeignMemoryStream foreign(memory, 3);
  foreign.AssignBytes(self);
  EXPECT_EQ(Hex("616263"), Contents(foreign));
  TKVNMemoryStream longer;
  longer.WriteStringFixed("abcd", 4);
  EXPECT_THROW(foreign.AssignBytes(longer), pw::Exception);
  EXPECT_EQ(Hex("616263"), Contents(foreign));
}

TEST(MemoryStream, LoweringTheSizeKeepsTheBytesBeyondIt) {
  TKVNMemoryStream s;
  s.WriteStringFixed("abcdefgh", 8);
  s.SetSize(3);
  EXPECT_EQ(3, s.GetPosition());
  EXPECT_EQ(8, s.GetCapacity());
  s.SetSize(8);
  EXPECT_EQ(Hex("6162636465666768"), Contents(s));
  s.SetSize(-5);
  EXPECT_EQ(0, s.GetSize());
  s.Clear();
  EXPECT_EQ(0, s.GetSize());
}

// Sized for a caller that writes every byte next: the bytes below the old size stay, the
// capacity follows the granularity with the rounding beyond the size cleared, a lower size keeps
// the memory and 0 frees it.
TEST(MemoryStream, SizingForOverwriteKeepsTheBytesHeldAndClearsPastTheNewSize) {
  TKVNMemoryStream s;
  s.SetGranularity(16);
  s.WriteStringFixed("abcd", 4);
  s.SetSizeForOverwrite(20);
  EXPECT_EQ(20, s.GetSize());
  EXPECT_EQ(32, s.GetCapacity());
  EXPECT_EQ(4, s.GetPosition());
  EXPECT_EQ(Hex("61626364"), TKVNBytes(s.GetMemory(), s.GetMemory() + 4));
  for (std::int32_t i = 20; i < s.GetCapacity(); ++i) EXPECT_EQ(0, s.GetMemory()[i]) << i;
  s.SetSizeForOverwrite(2);
  EXPECT_EQ(2, s.GetSize());
  EXPECT_EQ(2, s.GetPosition());
  EXPECT_EQ(32, s.GetCapacity());
  EXPECT_EQ(Hex("6162"), Contents(s));
  s.SetSizeForOverwrite(0);
  EXPECT_EQ(0, s.GetCapacity());
  EXPECT_EQ(nullptr, s.GetMemory());
  std::uint8_t memory[4] = {1, 2, 3, 4};
  ForeignMemoryStream foreign(memory, 4);
  foreign.SetSizeForOverwrite(4);
  EXPECT_THROW(foreign.SetSizeForOverwrite(8), pw::Exception);
  EXPECT_EQ(4, foreign.GetSize());
}

TEST(MemoryStream, AStreamOverForeignMemoryReadsAndWritesInPlaceButNeverReallocates) {
  std::uint8_t memory[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ForeignMemoryStream s(memory, 8);
  EXPECT_EQ(0x04030201, s.ReadInt32());
  s.WriteInt32(-1);
  EXPECT_EQ(0xFF, memory[7]);
  try {
    s.WriteByte(0);
    FAIL() << "wrote past foreign memory";
  } catch (const pw::Exception& e) {
    EXPECT_STREQ("Cannot reallocate memory stream when stream does not own memory", e.what());
  }
  EXPECT_THROW(s.SetSize(4), pw::Exception);
  EXPECT_THROW(s.SetCapacity(64), pw::Exception);
  EXPECT_EQ(8, s.GetSize());
}

TEST(MemoryStream, AStreamThatMayLeaveForeignMemoryStaysInItWhileItFitsThenMovesItsBytesOut) {
  std::uint8_t memory[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ForeignMemoryStream s(memory, 8, 16);
  // Shrinking and growing inside the memory keeps it, and what it holds.
  s.SetSize(4);
  s.SetSize(16);
  EXPECT_FALSE(s.GetOwnsMemory());
  EXPECT_EQ(memory, s.GetMemory());
  s.SetPosition(12);
  s.WriteInt32(-1);
  EXPECT_EQ(0xFF, memory[15]);
  // Past it, the bytes move into memory of the stream's own, the rest cleared, and the
  // foreign memory is not written again.
  s.SetPosition(16);
  s.WriteByte(0x77);
  ASSERT_TRUE(s.GetOwnsMemory());
  EXPECT_NE(memory, s.GetMemory());
  ASSERT_EQ(17, s.GetSize());
  for (std::int32_t i = 0; i < 12; ++i) EXPECT_EQ(i + 1, s.GetMemory()[i]) << i;
  EXPECT_EQ(0xFF, s.GetMemory()[15]);
  EXPECT_EQ(0x77, s.GetMemory()[16]);
  s.SetSize(64);
  for (std::int32_t i = 17; i < 64; ++i) EXPECT_EQ(0, s.GetMemory()[i]) << i;
  s.SetPosition(0);
  s.WriteByte(0);
  EXPECT_EQ(1, memory[0]);
  // Emptied, it lets go of its memory and grows again from none.
  s.SetSize(0);
  s.SetSize(8);
  EXPECT_EQ(0, s.GetMemory()[0]);
}

TEST(MemoryStream, WriteZerosStopsAtTheEnd) {
  TKVNMemoryStream s;
  s.WriteStringFixed("abcdef", 6);
  s.SetPosition(1);
  s.WriteZeros(2);
  EXPECT_EQ(3, s.GetPosition());
  s.WriteZeros(50);
  EXPECT_EQ(6, s.GetSize());
  s.SetPosition(4);
  s.WriteZeros(0);
  EXPECT_EQ(Hex("610000000000"), Contents(s));
}

TEST(MemoryStream, GapsMoveTheBytesUpToEnd) {
  TKVNMemoryStream s;
  s.WriteStringFixed("abcdefgh", 8);
  s.SetSize(12);
  s.SetPosition(2);
  s.OpenGap(3, 8);  // cdefgh moves to 5..10, the gap keeps its old bytes
  EXPECT_EQ(Hex("6162636465636465666768" "00"), Contents(s));
  EXPECT_EQ(2, s.GetPosition());
  s.CloseGap(3, 11);  // back again, the freed tail zero-filled
  EXPECT_EQ(Hex("6162636465666768000000" "00"), Contents(s));

  EXPECT_THROW(s.OpenGap(10, 8), pw::Exception);
  EXPECT_THROW(s.CloseGap(-1, 8), pw::Exception);
  EXPECT_THROW(s.CloseGap(7, 8), pw::Exception);
}

TEST(MemoryStream, CopyRemainingToMovesNoPositionAndGrowsNothing) {
  TKVNMemoryStream from;
  from.WriteStringFixed("0123456789", 10);
  from.SetPosition(4);
  TKVNMemoryStream to;
  to.SetSize(8);
  to.SetPosition(5);
  EXPECT_EQ(3, from.CopyRemainingTo(to, 0));    // only the room left in the other's buffer
  EXPECT_EQ(4, from.GetPosition());
  EXPECT_EQ(5, to.GetPosition());
  EXPECT_EQ(8, to.GetSize());
  EXPECT_EQ(Hex("0000000000343536"), Contents(to));
  to.SetPosition(0);
  EXPECT_EQ(2, from.CopyRemainingTo(to, 2));
  EXPECT_EQ(Hex("3435000000343536"), Contents(to));
}

TEST(MemoryStream, TransfersBetweenStreams) {
  TKVNMemoryStream a;
  a.WriteStringFixed("abcdefghij", 10);
  a.SetPosition(6);
  TKVNMemoryStream b;
  EXPECT_EQ(4, a.WriteToStream(b, 0));
  EXPECT_EQ(10, a.GetPosition());
  EXPECT_EQ(3, a.SaveToStream(b, 3));
  EXPECT_EQ(10, a.GetPosition());
  EXPECT_EQ(Hex("6768696A616263"), Contents(b));

  // LoadFromStream with 0 takes all of the other stream from its start.
  TKVNMemoryStream c;
  c.WriteStringFixed("XY", 2);
  EXPECT_EQ(7, c.LoadFromStream(b, 0));
  EXPECT_EQ(2, c.GetPosition());
  EXPECT_EQ(Hex("6768696A616263"), Contents(c));

  // ReadFromStream with 0 takes the smaller of the two remainders.
  TKVNMemoryStream d;
  d.SetSize(3);
  b.SetPosition(1);
  EXPECT_EQ(3, d.ReadFromStream(b, 0));
  EXPECT_EQ(3, d.GetPosition());
  EXPECT_EQ(Hex("68696A"), Contents(d));
  EXPECT_EQ(2, d.ReadFromStream(b, 2));  // a count beyond the end grows the stream
  EXPECT_EQ(Hex("68696A6162"), Contents(d));
}

TEST(MemoryStream, CopyFromTakesTheWholeSourceForZeroAndCopiesInPieces) {
  TKVNMemoryStream source;
  for (std::int32_t i = 0; i < 70000; ++i)
    source.WriteByte(static_cast<std::uint8_t>(i * 7));
  TKVNMemoryStream target;
  target.WriteByte(0xEE);
  EXPECT_EQ(70000, target.CopyFrom(source, 0));
  EXPECT_EQ(70001, target.GetSize());
  EXPECT_EQ(0, std::memcmp(source.GetMemory(), target.GetMemory() + 1, 70000));

  source.SetPosition(69990);
  EXPECT_EQ(10, target.CopyFrom(source, 500));  // stops when the source runs dry
}

TEST(MemoryStream, ByteArrayReadsGrowTheArrayAndWritesCheckTheirSource) {
  TKVNMemoryStream s;
  const TKVNBytes source = Hex("0102030405");
  EXPECT_EQ(3, s.WriteBytes(source, 2, 3));
  EXPECT_THROW(s.WriteBytes(source, 3, 3), pw::Exception);
  EXPECT_THROW(s.WriteBytes(source, -1, 1), pw::Exception);
  s.SetPosition(0);
  TKVNBytes into(2, 0xAA);
  EXPECT_EQ(3, s.ReadBytes(into, 1, 10));
  EXPECT_EQ(Hex("AA030405"), into);
}

TEST(MemoryStream, ChecksumIsTheComplementOfTheCommonCrc32) {
  TKVNMemoryStream s;
  EXPECT_EQ(0xFFFFFFFFu, s.CalcCRC32(0));
  s.WriteStringFixed("abc", 3);
  EXPECT_EQ(0xCADBBE3Du, s.CalcCRC32(0));
  s.Clear();
  s.WriteStringFixed("123456789xyz", 12);
  EXPECT_EQ(0x340BC6D9u, s.CalcCRC32(9));
  EXPECT_EQ(s.CalcCRC32(0), s.CalcCRC32(500));
}

TEST(MemoryStream, EncryptLeavesATailShorterThanABlockPlain) {
  TKVNDigest key;
  key.DigestString("Pagewell test password");
  const std::string plain = "The manual's catalog header...!!tail";
  TKVNMemoryStream s;
  s.SetEncryptionKey(key);
  s.WriteStringFixed(plain.substr(0, 20), 20);
  s.SetPosition(0);
  s.Encrypt(20);
  EXPECT_EQ(16, s.GetPosition());
  // Ciphertext from an independent Blowfish-CBC with the zero vector.
  EXPECT_EQ(Hex("18c0b5aa233f2d2b4a6fa389c979889b"), TKVNBytes(s.GetMemory(), s.GetMemory() + 16));
  EXPECT_EQ(0, std::memcmp(s.GetMemory() + 16, plain.data() + 16, 4));

  s.SetPosition(0);
  s.Decrypt(0);
  EXPECT_EQ(16, s.GetPosition());
  EXPECT_EQ(plain.substr(0, 20), std::string(reinterpret_cast<char*>(s.GetMemory()), 20));
}

TEST(MemoryStream, EveryEncryptCallStartsFromTheZeroVector) {
  TKVNDigest key;
  key.DigestString("Pagewell test password");
  const std::string plain = "The manual's catalog header...!!";
  TKVNMemoryStream s;
  s.SetEncryptionKey(key);
  s.WriteStringFixed(plain, 32);
  s.SetPosition(0);
  s.Encrypt(16);
  s.Encrypt(16);  // a new run: equals the first 16 bytes of a one-call run only for block 1
  EXPECT_EQ(Hex("18c0b5aa233f2d2b4a6fa389c979889b"), TKVNBytes(s.GetMemory(), s.GetMemory() + 16));

  TKVNMemoryStream t;
  t.SetEncryptionKey(key);
  t.WriteStringFixed(plain.substr(16), 16);
  t.SetPosition(0);
  t.Encrypt(0);
  EXPECT_EQ(TKVNBytes(t.GetMemory(), t.GetMemory() + 16),
            TKVNBytes(s.GetMemory() + 16, s.GetMemory() + 32));

  t.Clear();
  t.WriteStringFixed(plain, 32);
  t.SetPosition(0);
  t.Encrypt(0);
  EXPECT_EQ(Hex("18c0b5aa233f2d2b4a6fa389c979889b291a1dc4e7841823ed83d74af2ba38ca"), Contents(t));
}

TEST(MemoryStream, EncryptWithoutAKeyRaisesInsteadOfUsingAnEmptyCipher) {
  TKVNMemoryStream s;
  s.WriteInt64(1);
  s.SetPosition(0);
  EXPECT_THROW(s.Encrypt(8), pw::Exception);
  EXPECT_THROW(s.Decrypt(8), pw::Exception);
  EXPECT_EQ(0, s.GetPosition());
}

}  // namespace
}  // namespace kvn
