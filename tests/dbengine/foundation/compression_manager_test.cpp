/*
 * Runs zlib streams through a compression manager in both directions and uses zlib itself as the
 * independent judge of what it writes. Streams are read and written from their current positions,
 * so a typical test fills a source, rewinds it, compresses, rewinds the result and uncompresses.
 * Several tests keep one manager across many calls to show that sizes, levels and failures leave
 * nothing behind that spoils the next call. The error helper compares the code and the full text,
 * so a change of wording in the engine breaks it.
 */
#include "dbengine/foundation/compression_manager.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"

namespace kvn {
namespace {

// Text-like data that compresses, with a stretch of noise that does not.
TKVNBytes SampleData(std::size_t n) {
  static const char* words[] = {"Contents ", "Documents ", "chapter ", "page ", "the ", "manual "};
  std::mt19937 random(1950);
  TKVNBytes data;
  while (data.size() < n) {
    // Noise goes in wherever the offset within a 5000-byte stretch is below 300, so a sample of up
    // to 300 bytes is noise throughout. The fixed seed gives every run the same bytes.
    if (data.size() % 5000 < 300)
      data.push_back(static_cast<std::uint8_t>(random()));
    else
      for (const char* c = words[random() % 6]; *c != 0; ++c)
        data.push_back(static_cast<std::uint8_t>(*c));
  }
  data.resize(n);
  return data;
}

void Fill(TKVNMemoryStream& s, const TKVNBytes& bytes) {
  // Leaves the position after the bytes; a caller that wants them read must set it back first.
  s.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

TKVNBytes Contents(const TKVNMemoryStream& s, std::int64_t from = 0) {
  return TKVNBytes(s.GetMemory() + from, s.GetMemory() + s.GetSize());
}

// Uncompresses with raw bytes and expects the engine error 1201 with the detail.
void ExpectUncompressError(const TKVNBytes& stream, const std::string& detail) {
  TKVNCompressionManager manager;
  TKVNMemoryStream source;
  Fill(source, stream);
  source.SetPosition(0);
  TKVNMemoryStream target;
  try {
    manager.Uncompress(source, target);
    FAIL() << "no error for " << detail;
  } catch (const EKVNException& e) {
    EXPECT_EQ(1201, e.ErrorCode());
    EXPECT_EQ("An error occurred while uncompressing data (" + detail + ")", e.ErrorMsg());
    EXPECT_EQ("Kelvarin Error #1201 An error occurred while uncompressing data (" + detail + ")",
              e.Message());
  }
}

TEST(CompressionManager, EveryLevelRoundTripsAndWritesItsHeaderHint) {
  const TKVNBytes data = SampleData(300000);
  // Indexed by level: the two top bits of the second header byte. At levels 0, 2 and 5 the hint
  // differs from the one deflate writes by itself, so the header can't simply be left to the
  // library.
  const std::uint8_t hints[10] = {3, 0, 0, 1, 1, 2, 2, 3, 3, 3};
  TKVNCompressionManager manager;
  for (std::int32_t level = 0; level <= 9; ++level) {
    manager.SetLevel(level);
    TKVNMemoryStream source;
    Fill(source, data);
    source.SetPosition(0);
    TKVNMemoryStream packed;
    manager.Compress(source, packed);
    EXPECT_EQ(source.GetSize(), source.GetPosition());
    EXPECT_EQ(packed.GetSize(), packed.GetPosition());

    const std::uint8_t* header = packed.GetMemory();
    EXPECT_EQ(0x78, header[0]) << level;
    EXPECT_EQ(hints[level], header[1] >> 6) << level;
    // The two header bytes, read as one big-endian number, must divide by 31: 0x78 0x9C is 30876,
    // or 31 * 996.
    EXPECT_EQ(0, (header[0] * 256 + header[1]) % 31) << level;
    EXPECT_EQ(0, header[1] & 0x20) << level;  // no preset dictionary

    // The library itself reads the stream, Adler-32 included.
    std::vector<Bytef> check(data.size());
    uLongf check_size = static_cast<uLongf>(check.size());
    ASSERT_EQ(Z_OK, uncompress(check.data(), &check_size, packed.GetMemory(),
                               static_cast<uLong>(packed.GetSize())))
        << level;
    EXPECT_EQ(data.size(), check_size);

    packed.SetPosition(0);
    TKVNMemoryStream unpacked;
    manager.Uncompress(packed, unpacked);
    EXPECT_EQ(data, Contents(unpacked)) << level;
    EXPECT_EQ(packed.GetSize(), packed.GetPosition());
    EXPECT_EQ(unpacked.GetSize(), unpacked.GetPosition());
  }
}

// Short and long sources take turns through one manager, at changing levels: each stream is
// one the library reads back whole, the short ones no longer than the full-size deflater makes
// them by more than a few bytes, and streams that the library made itself read back too.
TEST(CompressionManager, ShortAndLongSourcesInTurnRoundTripAtEveryLevel) {
  const TKVNBytes data = SampleData(70000);
  TKVNCompressionManager manager;
  // The order puts a 200-byte source right after the 70000-byte one, and sizes 255 to 257 straddle
  // 256, so trouble at that size or state left over from a longer source would show.
  for (const std::size_t size : {std::size_t{1}, std::size_t{50}, std::size_t{255},
                                 std::size_t{256}, std::size_t{257}, std::size_t{4000},
                                 std::size_t{70000}, std::size_t{200}}) {
    for (std::int32_t level : {6, 0, 1, 9, 6}) {
      SCOPED_TRACE("size " + std::to_string(size) + " level " + std::to_string(level));
      const TKVNBytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
      manager.SetLevel(level);
      TKVNMemoryStream source;
      Fill(source, part);
      source.SetPosition(0);
      TKVNMemoryStream packed;
      manager.Compress(source, packed);
      std::vector<Bytef> check(part.size());
      uLongf check_size = static_cast<uLongf>(check.size());
      ASSERT_EQ(Z_OK, uncompress(check.data(), &check_size, packed.GetMemory(),
                                 static_cast<uLong>(packed.GetSize())));
      EXPECT_EQ(part, TKVNBytes(check.begin(), check.begin() + static_cast<std::ptrdiff_t>(
                                                                    check_size)));
      // What the library makes with its own full-size state, as a stored value of an older
      // file would hold it.
      uLongf own_size = compressBound(static_cast<uLong>(part.size()));
      std::vector<Bytef> own(own_size);
      ASSERT_EQ(Z_OK, compress2(own.data(), &own_size, part.data(),
                                static_cast<uLong>(part.size()), level));
      EXPECT_LE(packed.GetSize(), static_cast<std::int64_t>(own_size) + 8);
      // Both streams hold the same part, so the manager must read its own output and the library's
      // alike.
      for (const TKVNBytes& stream :
           {Contents(packed), TKVNBytes(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(
                                                                    own_size))}) {
        TKVNMemoryStream in;
        Fill(in, stream);
        in.SetPosition(0);
        TKVNMemoryStream unpacked;
        manager.Uncompress(in, unpacked);
        EXPECT_EQ(part, Contents(unpacked));
      }
    }
  }
}

// Short sources of every kind, at every level that compresses: the library reads each stream
// back whole, none is longer than the source stored in a block of its own (the header, five
// bytes of block head, the source, the check value), and repeats come out shorter than that.
TEST(CompressionManager, ShortSourcesOfEveryKindRoundTripThroughTheLibrary) {
  struct Case {
    const char* what;
    TKVNBytes data;
    std::int64_t most;  // the longest stream allowed; 0: the stored size
  };
  std::mt19937 random(7);
  TKVNBytes noise(256);
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(random());
  // No byte repeats here, so there is nothing to match. The fixed Huffman codes give 9 bits to
  // values from 144 up, which makes 144 * 8 + 112 * 9 = 2160 bits, or 270 bytes, before header and
  // check value. The limit is 2 + 5 + 256 + 4 = 267, so the compressor has to fall back to a
  // stored block.
  TKVNBytes every_byte(256);
  for (std::size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<std::uint8_t>(i);
  // The second 128 bytes repeat the first at distance 128. Literals below 144 take 8 bits in the
  // fixed codes, so the first half needs 128 bytes and the repeat a single match; the limit of 160
  // fails if that match is missed.
  TKVNBytes every_byte_twice(256);
  for (std::size_t i = 0; i < every_byte_twice.size(); ++i)
    every_byte_twice[i] = static_cast<std::uint8_t>(i % 128);
  std::string words;
  for (const char* word : {"Contents ", "Documents ", "chapter ", "page ", "the ", "manual "})
    words += word;
  const std::string manual_text = (words + words + words + words).substr(0, 256);
  const auto text = [](const std::string& t) { return TKVNBytes(t.begin(), t.end()); };
  const Case cases[] = {
      {"one byte", {0x00}, 0},
      {"a row's text", text("page 1234 about topic57 with some common words"), 0},
      {"the same byte 256 times", TKVNBytes(256, 0xFF), 16},
      {"one byte then the next 255 times", [] {
         TKVNBytes d(256, 'b');
         d[0] = 'a';
         return d;
       }(), 16},
      {"a run longer than the longest match", TKVNBytes(256, 'x'), 16},
      {"every byte value once", every_byte, 0},
      {"half of them twice", every_byte_twice, 160},
      {"noise", noise, 0},
      {"a three-byte pattern", [] {
         // Grows by three until it passes 200, so it ends at 201 bytes: one literal copy of the
         // pattern and 198 bytes that a match at distance 3 can cover.
         TKVNBytes d;
         while (d.size() < 200) d.insert(d.end(), {0x80, 0x00, 0x7F});
         return d;
       }(), 16},
      {"words said again", text(manual_text), 100},
      {"words past the short limit", text(manual_text + "pages"), 0},
  };
  TKVNCompressionManager manager;
  for (const Case& c : cases) {
    for (std::int32_t level = 1; level <= 9; ++level) {
      SCOPED_TRACE(std::string(c.what) + " at level " + std::to_string(level));
      manager.SetLevel(level);
      TKVNMemoryStream source;
      Fill(source, c.data);
      source.SetPosition(0);
      TKVNMemoryStream packed;
      manager.Compress(source, packed);
      EXPECT_EQ(source.GetSize(), source.GetPosition());
      const std::int64_t stored = 2 + 5 + static_cast<std::int64_t>(c.data.size()) + 4;
      EXPECT_LE(packed.GetSize(), c.most == 0 ? stored : c.most);
      // One byte more than the source, so that a stream that unpacks one byte too long shows as a
      // difference instead of as a full buffer.
      std::vector<Bytef> check(c.data.size() + 1);
      uLongf check_size = static_cast<uLongf>(check.size());
      ASSERT_EQ(Z_OK, uncompress(check.data(), &check_size, packed.GetMemory(),
                                 static_cast<uLong>(packed.GetSize())));
      EXPECT_EQ(c.data, TKVNBytes(check.begin(),
                                  check.begin() + static_cast<std::ptrdiff_t>(check_size)));
    }
  }
}

TEST(CompressionManager, Level6StartsWith789C) {
  TKVNCompressionManager manager;
  EXPECT_EQ(6, manager.GetLevel());
  TKVNMemoryStream source;
  source.WriteStringFixed("abc", 3);
  source.SetPosition(0);
  TKVNMemoryStream target;
  // The check value of "abc" has two halves. The low one is 1 + 97 + 98 + 99 = 295 (0x0127); the
  // high one adds up the running sums, 98 + 196 + 295 = 589 (0x024D), and is stored first.
  manager.Compress(source, target);
  EXPECT_EQ(0x78, target.GetMemory()[0]);
  EXPECT_EQ(0x9C, target.GetMemory()[1]);
  // Adler-32 of "abc", most significant byte first.
  EXPECT_EQ((TKVNBytes{0x02, 0x4D, 0x01, 0x27}), Contents(target, target.GetSize() - 4));
}

TEST(CompressionManager, AnEmptySourceMakesAValidStreamOfNothing) {
  TKVNCompressionManager manager;
  TKVNMemoryStream source;
  source.WriteStringFixed("already read", 12);  // position at its end
  TKVNMemoryStream packed;
  manager.Compress(source, packed);
  // Two header bytes and four of check value make 6, so a longer stream shows that block data was
  // written too.
  EXPECT_GT(packed.GetSize(), 6);
  packed.SetPosition(0);
  TKVNMemoryStream unpacked;
  manager.Uncompress(packed, unpacked);
  EXPECT_EQ(0, unpacked.GetSize());

  TKVNMemoryStream nothing;  // no buffer at all, positioned past its end
  // The position, 10, lies past a size of 0, so the bytes left would come out as -10 if simply
  // subtracted; the result must match that of a source read to its end.
  nothing.Seek(kSeekFromStart, 10);
  TKVNMemoryStream packed_nothing;
  manager.Compress(nothing, packed_nothing);
  EXPECT_EQ(TKVNBytes(packed.GetMemory(), packed.GetMemory() + packed.GetSize()),
            TKVNBytes(packed_nothing.GetMemory(),
                      packed_nothing.GetMemory() + packed_nothing.GetSize()));
  EXPECT_THROW(manager.Uncompress(nothing, unpacked), EKVNException);
}

TEST(CompressionManager, WorksFromThePositionsAndLeavesTheRestAlone) {
  const TKVNBytes data = SampleData(20000);
  TKVNCompressionManager manager;
  TKVNMemoryStream source;
  source.WriteStringFixed("HEAD", 4);
  Fill(source, data);
  source.SetPosition(4);
  TKVNMemoryStream packed;
  packed.WriteStringFixed("MSG", 3);
  manager.Compress(source, packed);
  const std::int64_t stream_end = packed.GetPosition();
  packed.WriteStringFixed("TRAILER", 7);  // what follows one zlib stream stays unread

  packed.SetPosition(3);
  TKVNMemoryStream unpacked;
  unpacked.WriteByte(0xEE);
  manager.Uncompress(packed, unpacked);
  EXPECT_EQ(stream_end, packed.GetPosition());
  EXPECT_EQ(0xEE, unpacked.GetMemory()[0]);
  EXPECT_EQ(data, Contents(unpacked, 1));
  // The reader must stop right after the check value, handing back anything it took in ahead, or
  // this read would start too late.
  EXPECT_EQ("TRAILER", packed.ReadStringFixed(7));
}

TEST(CompressionManager, ReadsStreamsOfOtherEncoders) {
  const TKVNBytes data = SampleData(100000);
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(data.size())));
  uLongf packed_size = static_cast<uLongf>(packed.size());
  ASSERT_EQ(Z_OK, compress2(packed.data(), &packed_size, data.data(),
                            static_cast<uLong>(data.size()), 1));
  TKVNMemoryStream source;
  source.WriteBuffer(packed.data(), static_cast<std::int32_t>(packed_size));
  source.SetPosition(0);
  TKVNMemoryStream target;
  TKVNCompressionManager manager;
  manager.Uncompress(source, target);
  EXPECT_EQ(data, Contents(target));
}

TEST(CompressionManager, LevelsOutside0To9RaiseTheCompressionError) {
  TKVNCompressionManager manager;
  // -1 is zlib's own code for the default level; the manager refuses it all the same, and a
  // refused level leaves the old one in force.
  for (std::int32_t level : {10, -1}) {
    try {
      manager.SetLevel(level);
      FAIL() << level;
    } catch (const EKVNException& e) {
      EXPECT_EQ(1200, e.ErrorCode());
      EXPECT_EQ("An error occurred while compressing data (Invalid compression level)",
                e.ErrorMsg());
    }
  }
  EXPECT_EQ(6, manager.GetLevel());
  manager.SetLevel(0);
  EXPECT_EQ(0, manager.GetLevel());
}

TEST(CompressionManager, DamagedStreamsRaiseTheUncompressErrorWithTheLibrarysDetail) {
  TKVNCompressionManager manager;
  TKVNMemoryStream source;
  Fill(source, SampleData(5000));
  source.SetPosition(0);
  TKVNMemoryStream good;
  manager.Compress(source, good);
  const TKVNBytes packed = Contents(good);

  TKVNBytes bad_check = packed;
  // 0x789C divides by 31, so changing the lowest bit to 0x789D leaves a remainder of 1.
  bad_check[1] ^= 1;
  ExpectUncompressError(bad_check, "Incorrect header check");

  // These headers pass the check on 31 (0x7994 is 31 * 1004, 0x8898 is 31 * 1128), so the error
  // comes from the field at fault. In 0x07 the lowest bit marks the last block and the next two
  // give the type, 3.
  ExpectUncompressError({0x79, 0x94, 0x00}, "Unknown compression method");  // method 9
  ExpectUncompressError({0x88, 0x98, 0x00}, "Invalid window size");         // 64 KiB window
  ExpectUncompressError({0x78, 0x9C, 0x07}, "Invalid block type");          // block type 3

  TKVNBytes bad_sum = packed;
  bad_sum.back() ^= 0xFF;
  ExpectUncompressError(bad_sum, "Incorrect data check");

  TKVNBytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
  ExpectUncompressError(cut, "Data error");
  ExpectUncompressError({}, "Data error");

  // 0x78BB is 31 * 997 and has the 0x20 bit set, so the header is valid and the four bytes after
  // it are the dictionary's id.
  TKVNBytes dictionary = {0x78, 0xBB, 0, 0, 0, 1};  // asks for a preset dictionary
  ExpectUncompressError(dictionary, "Data error");
}

TEST(CompressionManager, TheManagerKeepsWorkingAfterAFailure) {
  TKVNCompressionManager manager;
  // That helper uses its own manager, so a broken stream goes through this one as well below.
  ExpectUncompressError({0x78, 0x9C, 0x07}, "Invalid block type");
  TKVNMemoryStream source;
  source.WriteStringFixed("x", 1);
  source.SetPosition(0);
  source.SetSize(1);
  TKVNMemoryStream broken;
  broken.WriteBuffer("\x78\x9C\x07", 3);
  broken.SetPosition(0);
  TKVNMemoryStream target;
  EXPECT_THROW(manager.Uncompress(broken, target), EKVNException);

  TKVNMemoryStream packed;
  manager.Compress(source, packed);
  packed.SetPosition(0);
  // This is the target of the failed call: "x" at its first byte shows that the failure didn't
  // move its position.
  manager.Uncompress(packed, target);
  EXPECT_EQ("x", std::string(reinterpret_cast<const char*>(target.GetMemory()), 1));
}

TEST(CompressionManager, ProgressReportsTheSourceBytesDone) {
  const TKVNBytes data = SampleData(200000);
  TKVNCompressionManager manager;
  std::vector<std::pair<std::int32_t, std::int32_t>> calls;
  manager.OnProgress = [&](std::int32_t done, std::int32_t total) {
    calls.emplace_back(done, total);
  };
  TKVNMemoryStream source;
  Fill(source, data);
  source.SetPosition(0);
  TKVNMemoryStream packed;
  manager.Compress(source, packed);
  ASSERT_GE(calls.size(), 2u);
  // The count done must grow strictly, so no step is reported twice, and the last call carries the
  // full total.
  for (std::size_t i = 1; i < calls.size(); ++i)
    EXPECT_LT(calls[i - 1].first, calls[i].first);
  EXPECT_EQ(std::make_pair(200000, 200000), calls.back());

  calls.clear();
  packed.SetPosition(0);
  TKVNMemoryStream unpacked;
  manager.Uncompress(packed, unpacked);
  ASSERT_FALSE(calls.empty());
  // Progress counts bytes of the source in both directions, so here the total is the packed size,
  // not the 200000 that come out.
  const auto packed_size = static_cast<std::int32_t>(packed.GetSize());
  EXPECT_EQ(std::make_pair(packed_size, packed_size), calls.back());
}

TEST(CompressionManager, UncompressingStopsAtTheCallersLimit) {
  const TKVNBytes data = SampleData(200000);
  TKVNCompressionManager manager;
  TKVNMemoryStream source;
  Fill(source, data);
  source.SetPosition(0);
  TKVNMemoryStream packed;
  manager.Compress(source, packed);
  // The limit is inclusive: 200000 bytes fit a limit of 200000 and fail at 199999. A limit of 0
  // allows nothing; it doesn't mean unlimited.
  for (const std::int32_t limit : {200000, 199999, 1000, 0}) {
    SCOPED_TRACE(limit);
    packed.SetPosition(0);
    TKVNMemoryStream unpacked;
    if (limit >= 200000) {
      manager.Uncompress(packed, unpacked, limit);
      EXPECT_EQ(data, Contents(unpacked));
    } else {
      EXPECT_THROW(manager.Uncompress(packed, unpacked, limit), EKVNException);
      // The target must not have grown to full size before the refusal; 8192 bytes is all the room
      // it may hold beyond the limit.
      EXPECT_LE(unpacked.GetCapacity(), limit + 8192);
    }
  }
}

}  // namespace
}  // namespace kvn
