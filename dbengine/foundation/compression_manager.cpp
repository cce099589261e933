// The zlib wrapper. The library runs raw deflate and inflate-with-header; the compressor writes
// the header and the Adler-32 trailer itself, since its header's level hint (3 for levels 0
// and 9, (level - 1) div 2 for 1 to 8) is not the library's. Output goes straight into the
// target's buffer, whose capacity is reserved up front; nothing past the written bytes changes.
#include "dbengine/foundation/compression_manager.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "platform/core/byte_order.h"

namespace kvn {
namespace {

constexpr std::int32_t kPieceSize = 65536;
constexpr std::int32_t kHeaderSize = 2;
constexpr std::int32_t kTrailerSize = 4;
constexpr std::uint8_t kMethodByte = 0x78;  // deflate with a 32 KiB window
constexpr int kWindowBits = 15;
// Sources up to this size are deflated by ShortDeflate below at every level that compresses,
// and at level 0 by a deflater of their own with a 512-byte window and the smallest hash
// table: resetting the full-size deflater clears its 64 KB hash table, which costs many times
// what deflating a short value does. Either makes ordinary deflate streams under the same
// header, which every inflater reads.
constexpr std::int32_t kSmallSource = 256;
constexpr int kSmallWindowBits = 9;
constexpr int kSmallMemLevel = 1;
constexpr int kMemLevel = 8;

// The library's failure texts the engine reports by name; any other failure is reported by the
// text of its return code.
constexpr const char* kDetailTexts[] = {
    "Invalid block type",           "Invalid stored block lengths",
    "Too many length or distance symbols", "Invalid bit length repeat",
    "Invalid literal/length code",  "Invalid distance code",
    "Incorrect data check",         "Unknown compression method",
    "Invalid window size",          "Incorrect header check",
};

const char* CodeText(int code) {
  switch (code) {
    case Z_MEM_ERROR:
      return "Memory error";
    case Z_BUF_ERROR:
      return "Buffer error";
    case Z_DATA_ERROR:
    case Z_NEED_DICT:
      return "Data error";
    default:
      return "Stream error";
  }
}

[[noreturn]] void ThrowError(bool compressing, const pw::AnsiString& detail) {
  if (compressing)
    throw EKVNException(1200,
                        FormatText("An error occurred while compressing data (%s)", {detail}));
  throw EKVNException(1201,
                      FormatText("An error occurred while uncompressing data (%s)", {detail}));
}

std::uint8_t HeaderFlags(std::int32_t level) {
  const unsigned hint = (level == 0 || level == 9) ? 3 : static_cast<unsigned>(level - 1) / 2;
  const unsigned flags = hint << 6;
  return static_cast<std::uint8_t>(flags + (31 - (kMethodByte * 256u + flags) % 31) % 31);
}

// ---- Short sources
// A source of at most kSmallSource bytes is deflated here, in one block with the fixed codes
// (or stored, where those would take more room): the library builds its dynamic code trees
// for every block however short, which costs many times what matching 256 bytes does. The
// block is ordinary deflate, which every inflater reads.

constexpr std::int32_t kMinMatch = 3;
constexpr std::int32_t kMaxMatch = 258;
constexpr std::int32_t kEndOfBlock = 256;

// Lengths 3 to 258 and distances 1 to 32768 as symbol, extra-bit count and base.
constexpr std::uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                         15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                         67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[] = {1,    2,    3,    4,    5,    7,     9,     13,
                                           17,   25,   33,   49,   65,   97,    129,   193,
                                           257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                           4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A fixed code, its bits in the order they are sent (deflate sends codes from the top bit).
struct FixedCode {
  std::uint16_t bits;
  std::uint8_t length;
};

constexpr FixedCode Reversed(std::uint32_t code, std::uint8_t length) {
  std::uint32_t reversed = 0;
  for (std::uint8_t i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
  return {static_cast<std::uint16_t>(reversed), length};
}

struct FixedCodes {
  FixedCode literal[288];
  FixedCode distance[30];
};

constexpr FixedCodes MakeFixedCodes() {
  FixedCodes codes{};
  for (std::uint32_t s = 0; s < 288; ++s) {
    if (s < 144)
      codes.literal[s] = Reversed(0x30 + s, 8);
    else if (s < 256)
      codes.literal[s] = Reversed(0x190 + s - 144, 9);
    else if (s < 280)
      codes.literal[s] = Reversed(s - 256, 7);
    else
      codes.literal[s] = Reversed(0xC0 + s - 280, 8);
  }
  for (std::uint32_t s = 0; s < 30; ++s) codes.distance[s] = Reversed(s, 5);
  return codes;
}

constexpr FixedCodes kFixed = MakeFixedCodes();

// Bits go out four whole bytes at a time; one Put is at most 16 bits, so the pending bits never
// outgrow their word.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}
  void Put(std::uint32_t bits, std::uint32_t count) {
    pending_ |= static_cast<std::uint64_t>(bits) << used_;
    used_ += count;
    if (used_ >= 32) {
      pw::StoreLE(out_, static_cast<std::uint32_t>(pending_));
      out_ += 4;
      pending_ >>= 32;
      used_ -= 32;
    }
  }
  void Put(const FixedCode& code) { Put(code.bits, code.length); }
  // The pending bits, the last byte filled up with zero bits.
  std::uint8_t* Finish() {
    for (; used_ > 0; used_ = used_ > 8 ? used_ - 8 : 0) {
      *out_++ = static_cast<std::uint8_t>(pending_);
      pending_ >>= 8;
    }
    return out_;
  }

 private:
  std::uint8_t* out_;
  std::uint64_t pending_ = 0;
  std::uint32_t used_ = 0;
};

std::int32_t SymbolOf(const std::uint16_t* bases, std::int32_t count, std::int32_t value) {
  std::int32_t s = count - 1;
  while (bases[s] > value) --s;
  return s;
}

// The longest chain of earlier places with the same three bytes each level searches.
constexpr std::int32_t kChainByLevel[] = {0, 4, 8, 16, 32, 64, 128, 256, 256, 256};

// Deflates in[0, n), n <= kSmallSource, into out; the end of what it wrote. out holds at least
// ShortDeflateBound(n) bytes.
constexpr std::int32_t ShortDeflateBound(std::int32_t n) { return n + n / 8 + 8; }

std::uint8_t* ShortDeflate(const std::uint8_t* in, std::int32_t n, std::int32_t level,
                           std::uint8_t* out) {
  std::uint8_t* const start = out;
  BitWriter bits(out);
  bits.Put(1, 1);  // the last block
  bits.Put(1, 2);  // fixed codes
  std::uint32_t sent = 3;
  // Places of the three-byte sequences seen, newest first through prev.
  constexpr std::int32_t kHashSize = 512;
  std::int16_t head[kHashSize];
  std::int16_t prev[kSmallSource];
  std::memset(head, 0xFF, sizeof head);  // every place -1: none seen
  const auto hash = [&](std::int32_t at) {
    return static_cast<std::int32_t>(((in[at] << 10) ^ (in[at + 1] << 5) ^ in[at + 2]) *
                                     2654435761u >> 23) &
           (kHashSize - 1);
  };
  const auto remember = [&](std::int32_t at, std::int32_t h) {
    prev[at] = head[h];
    head[h] = static_cast<std::int16_t>(at);
  };
  const std::int32_t chain = kChainByLevel[std::clamp(level, 1, 9)];
  std::int32_t at = 0;
  while (at < n) {
    std::int32_t best_length = 0;
    std::int32_t best_distance = 0;
    // The hash of the three bytes at the place, where there are three.
    const std::int32_t h = at + kMinMatch <= n ? hash(at) : -1;
    if (h >= 0) {
      const std::int32_t most = std::min(kMaxMatch, n - at);
      std::int32_t tries = chain;
      for (std::int32_t from = head[h]; from >= 0 && tries-- > 0; from = prev[from]) {
        std::int32_t length = 0;
        while (length < most && in[from + length] == in[at + length]) ++length;
        if (length > best_length) {
          best_length = length;
          best_distance = at - from;
          if (length == most) break;
        }
      }
    }
    if (best_length >= kMinMatch) {
      const std::int32_t ls = SymbolOf(kLengthBase, 29, best_length);
      bits.Put(kFixed.literal[257 + ls]);
      bits.Put(static_cast<std::uint32_t>(best_length - kLengthBase[ls]), kLengthExtra[ls]);
      const std::int32_t ds = SymbolOf(kDistanceBase, 30, best_distance);
      bits.Put(kFixed.distance[ds]);
      bits.Put(static_cast<std::uint32_t>(best_distance - kDistanceBase[ds]), kDistanceExtra[ds]);
      sent += kFixed.literal[257 + ls].length + kLengthExtra[ls] + 5u + kDistanceExtra[ds];
      remember(at, h);
      for (std::int32_t i = 1; i < best_length && at + i + kMinMatch <= n; ++i)
        remember(at + i, hash(at + i));
      at += best_length;
    } else {
      bits.Put(kFixed.literal[in[at]]);
      sent += kFixed.literal[in[at]].length;
      if (h >= 0) remember(at, h);
      ++at;
    }
  }
  bits.Put(kFixed.literal[kEndOfBlock]);
  sent += kFixed.literal[kEndOfBlock].length;
  // A stored block: its header byte, its length and the length's complement, the bytes.
  const std::uint32_t stored_bits = (1u + 4u + static_cast<std::uint32_t>(n)) * 8u;
  if (sent <= stored_bits) return bits.Finish();
  out = start;
  *out++ = 1;  // the last block, stored
  pw::StoreLE(out, static_cast<std::uint16_t>(n));
  pw::StoreLE(out + 2, static_cast<std::uint16_t>(~n));
  out += 4;
  if (n > 0) std::memcpy(out, in, static_cast<std::size_t>(n));
  return out + n;
}

// The place for the deflated bytes behind the header written at the target's position, with
// room for bound of them and the check value; nil where the stream would outgrow a memory
// stream.
std::uint8_t* StartStream(TKVNMemoryStream& target, std::int64_t bound, std::int32_t level) {
  const auto start = static_cast<std::int32_t>(target.GetPosition());
  const std::int64_t reserve = start + kHeaderSize + bound + kTrailerSize;
  if (reserve > TKVNMemoryStream::kMaxSize)
    return nullptr;
  if (reserve > target.GetCapacity())
    target.SetCapacity(static_cast<std::int32_t>(reserve));
  std::uint8_t* out = target.GetMemory() + start;
  out[0] = kMethodByte;
  out[1] = HeaderFlags(level);
  return out + kHeaderSize;
}

// The check value after the deflated bytes, which end at trailer; both streams move past
// what was done.
void FinishStream(TKVNMemoryStream& source, TKVNMemoryStream& target, std::uint8_t* trailer,
                  uLong adler, std::int32_t total) {
  pw::StoreBE32(trailer, static_cast<std::uint32_t>(adler));
  const auto end = static_cast<std::int32_t>(trailer + kTrailerSize - target.GetMemory());
  if (end > target.GetSize())
    target.SetSize(end);
  target.SetPosition(end);
  source.SetPosition(source.GetPosition() + total);
}

}  // namespace

struct TKVNCompressionManager::Library {
  struct Deflater {
    z_stream z{};
    bool ready = false;
    std::int32_t level = -1;
  };
  Deflater deflater;        // sources of any size
  Deflater small_deflater;  // sources of at most kSmallSource bytes
  z_stream inflater{};
  bool inflater_ready = false;

  ~Library() {
    for (Deflater* d : {&deflater, &small_deflater})
      if (d->ready)
        deflateEnd(&d->z);
    if (inflater_ready)
      inflateEnd(&inflater);
  }
};

class TKVNCompressionManager::StreamsHeld {
 public:
  StreamsHeld(TKVNCompressionManager& manager, TKVNMemoryStream& source, TKVNMemoryStream& target)
      : manager_(manager) {
    manager_.source_ = &source;
    manager_.target_ = &target;
  }
  ~StreamsHeld() {
    manager_.source_ = nullptr;
    manager_.target_ = nullptr;
  }
  StreamsHeld(const StreamsHeld&) = delete;
  StreamsHeld& operator=(const StreamsHeld&) = delete;

 private:
  TKVNCompressionManager& manager_;
};

TKVNCompressionManager::TKVNCompressionManager() : library_(std::make_unique<Library>()) {}

TKVNCompressionManager::~TKVNCompressionManager() = default;

void TKVNCompressionManager::SetLevel(std::int32_t level) {
  if (level < 0 || level > 9)
    Fail(true, "Invalid compression level");
  level_ = level;
}

void TKVNCompressionManager::RaiseCompressError(const pw::AnsiString& detail) {
  ThrowError(true, detail);
}

void TKVNCompressionManager::RaiseUncompressError(const pw::AnsiString& detail) {
  ThrowError(false, detail);
}

void TKVNCompressionManager::DoProgress(std::int32_t done, std::int32_t total) {
  if (OnProgress)
    OnProgress(done, total);
}

void TKVNCompressionManager::RaiseLibraryError(bool compressing, int code, const char* message) {
  pw::AnsiString detail = CodeText(code);
  if (message != nullptr) {
    for (const char* text : kDetailTexts)
      if (strcasecmp(text, message) == 0)
        detail = text;
  }
  Fail(compressing, detail);
}

void TKVNCompressionManager::Fail(bool compressing, const pw::AnsiString& detail) {
  if (compressing)
    RaiseCompressError(detail);
  else
    RaiseUncompressError(detail);
  ThrowError(compressing, detail);
}

void TKVNCompressionManager::Compress(TKVNMemoryStream& source, TKVNMemoryStream& target) {
  Run(true, source, target, kNoLimit);
}

void TKVNCompressionManager::Uncompress(TKVNMemoryStream& source, TKVNMemoryStream& target,
                                        std::int32_t limit) {
  Run(false, source, target, limit);
}

// A target that cannot grow any further is the library's memory failure to the caller.
void TKVNCompressionManager::Run(bool compressing, TKVNMemoryStream& source,
                                 TKVNMemoryStream& target, std::int32_t limit) {
  StreamsHeld held(*this, source, target);
  try {
    if (compressing)
      Deflate();
    else
      Inflate(limit);
  } catch (const pw::EOutOfMemory&) {
    Fail(compressing, CodeText(Z_MEM_ERROR));
  } catch (const std::bad_alloc&) {
    Fail(compressing, CodeText(Z_MEM_ERROR));
  }
}

void TKVNCompressionManager::Deflate() {
  TKVNMemoryStream& source = *source_;
  TKVNMemoryStream& target = *target_;
  const std::int32_t total = std::max(source.GetRemaining(), 0);
  const bool small = total <= kSmallSource;
  if (small && level_ > 0) {
    DeflateShort(total);
    return;
  }
  Library::Deflater& deflater = small ? library_->small_deflater : library_->deflater;
  z_stream& z = deflater.z;
  if (!deflater.ready) {
    const int code =
        deflateInit2(&z, level_, Z_DEFLATED, small ? -kSmallWindowBits : -kWindowBits,
                     small ? kSmallMemLevel : kMemLevel, Z_DEFAULT_STRATEGY);
    if (code != Z_OK)
      RaiseLibraryError(true, code, z.msg);
    deflater.ready = true;
  } else {
    deflateReset(&z);
    if (deflater.level != level_) {
      const int code = deflateParams(&z, level_, Z_DEFAULT_STRATEGY);
      if (code != Z_OK)
        RaiseLibraryError(true, code, z.msg);
    }
  }
  deflater.level = level_;

  const std::int64_t bound = static_cast<std::int64_t>(deflateBound(&z, total));
  z.next_out = StartStream(target, bound, level_);
  if (z.next_out == nullptr)
    Fail(true, CodeText(Z_MEM_ERROR));
  z.avail_out = static_cast<uInt>(bound);

  const std::uint8_t* in = total > 0 ? source.GetMemory() + source.GetPosition() : nullptr;
  uLong adler = adler32(0, Z_NULL, 0);
  std::int32_t done = 0;
  for (;;) {
    const std::int32_t piece = std::min(total - done, kPieceSize);
    z.next_in = const_cast<Bytef*>(in + done);
    z.avail_in = static_cast<uInt>(piece);
    adler = adler32_z(adler, in + done, static_cast<z_size_t>(piece));
    const bool last = done + piece == total;
    const int code = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    if (code != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
      RaiseLibraryError(true, code == Z_OK || code == Z_STREAM_END ? Z_BUF_ERROR : code, z.msg);
    done += piece;
    DoProgress(done, total);
    if (last)
      break;
  }

  FinishStream(source, target, z.next_out, adler, total);
}

void TKVNCompressionManager::DeflateShort(std::int32_t total) {
  TKVNMemoryStream& source = *source_;
  TKVNMemoryStream& target = *target_;
  std::uint8_t* out = StartStream(target, ShortDeflateBound(total), level_);
  if (out == nullptr)
    Fail(true, CodeText(Z_MEM_ERROR));
  const std::uint8_t* in = total > 0 ? source.GetMemory() + source.GetPosition() : nullptr;
  std::uint8_t* trailer = ShortDeflate(in, total, level_, out);
  FinishStream(source, target, trailer,
               adler32_z(adler32(0, Z_NULL, 0), in, static_cast<z_size_t>(total)), total);
  DoProgress(total, total);
}

void TKVNCompressionManager::Inflate(std::int32_t limit) {
  z_stream& z = library_->inflater;
  if (!library_->inflater_ready) {
    const int code = inflateInit2(&z, kWindowBits);
    if (code != Z_OK)
      RaiseLibraryError(false, code, z.msg);
    library_->inflater_ready = true;
  } else {
    inflateReset(&z);
  }

  TKVNMemoryStream& source = *source_;
  TKVNMemoryStream& target = *target_;
  const std::int32_t total = std::max(source.GetRemaining(), 0);
  z.next_in = total > 0 ? const_cast<Bytef*>(source.GetMemory() + source.GetPosition()) : nullptr;
  z.avail_in = static_cast<uInt>(total);

  const auto start = static_cast<std::int32_t>(target.GetPosition());
  // Output may reach this offset and no further: one byte past the limit, so that a stream
  // holding exactly the limit can still reach its end.
  const std::int64_t ceiling = std::min<std::int64_t>(
      TKVNMemoryStream::kMaxSize, static_cast<std::int64_t>(start) + std::max(limit, 0) + 1);
  std::int64_t end = start;
  for (;;) {
    if (end >= std::min<std::int64_t>(target.GetCapacity(), ceiling)) {
      // The first guess is four times the input; after that the output doubles each time.
      const std::int64_t produced = end - start;
      const std::int64_t more = std::max<std::int64_t>(
          kPieceSize, produced == 0 ? static_cast<std::int64_t>(total) * 4 : produced);
      const std::int64_t capacity = std::min<std::int64_t>(end + more, ceiling);
      if (capacity <= end)
        Fail(false, CodeText(Z_MEM_ERROR));
      target.SetCapacity(static_cast<std::int32_t>(capacity));
    }
    std::uint8_t* memory = target.GetMemory();
    z.next_out = memory + end;
    z.avail_out = static_cast<uInt>(
        std::min<std::int64_t>(std::min<std::int64_t>(target.GetCapacity(), ceiling) - end, UINT_MAX));
    const int code = inflate(&z, Z_NO_FLUSH);
    end = z.next_out - memory;
    DoProgress(total - static_cast<std::int32_t>(z.avail_in), total);
    if (code == Z_STREAM_END)
      break;
    if (code == Z_OK || (code == Z_BUF_ERROR && z.avail_out == 0))
      continue;
    // Input used up before the stream's end: the stream is cut short.
    RaiseLibraryError(false, code == Z_BUF_ERROR ? Z_DATA_ERROR : code, z.msg);
  }

  if (end - start > limit)
    Fail(false, CodeText(Z_MEM_ERROR));
  if (end > target.GetSize())
    target.SetSize(end);
  target.SetPosition(end);
  source.SetPosition(source.GetPosition() + total - z.avail_in);
}

}  // namespace kvn
