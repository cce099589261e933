// The zlib wrapper. The library runs raw deflate and inflate-with-header; the compressor writes
// the header and the Adler-32 trailer itself, since its header's level hint (3 for levels 0
// and 9, (level - 1) div 2 for 1 to 8) is not the library's. Output goes straight into the
// target's buffer, whose capacity is reserved up front; nothing past the written bytes changes.
#include "dbengine/foundation/compression_manager.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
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
// Sources up to this size go through a deflater of its own with a 512-byte window and the
// smallest hash table: resetting the full-size deflater clears its 64 KB hash table, which
// costs many times what deflating a short value does. Its streams are ordinary deflate streams
// under the same header, which every inflater reads; a short source finds nearly every match
// that the larger window would.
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

  const auto start = static_cast<std::int32_t>(target.GetPosition());
  const std::int64_t bound = static_cast<std::int64_t>(deflateBound(&z, total));
  const std::int64_t reserve = start + kHeaderSize + bound + kTrailerSize;
  if (reserve > TKVNMemoryStream::kMaxSize)
    Fail(true, CodeText(Z_MEM_ERROR));
  if (reserve > target.GetCapacity())
    target.SetCapacity(static_cast<std::int32_t>(reserve));

  std::uint8_t* out = target.GetMemory() + start;
  out[0] = kMethodByte;
  out[1] = HeaderFlags(level_);
  z.next_out = out + kHeaderSize;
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

  std::uint8_t* trailer = z.next_out;
  pw::StoreBE32(trailer, static_cast<std::uint32_t>(adler));
  const auto end = static_cast<std::int32_t>(trailer + kTrailerSize - target.GetMemory());
  if (end > target.GetSize())
    target.SetSize(end);
  target.SetPosition(end);
  source.SetPosition(source.GetPosition() + total);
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
