// The engine's compression of stream contents into zlib streams (RFC 1950: two header bytes,
// deflate data, Adler-32 most significant byte first) and back. One manager serves one user
// (a session, a table, a connection) for many blocks and is never shared between threads.
#ifndef DBENGINE_FOUNDATION_COMPRESSION_MANAGER_H
#define DBENGINE_FOUNDATION_COMPRESSION_MANAGER_H

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/ansi_string.h"

namespace kvn {

class TKVNMemoryStream;

using TKVNProgressEvent = std::function<void(std::int32_t done, std::int32_t total)>;

class TKVNCompressionManager {
 public:
  static constexpr std::int32_t kDefaultLevel = 6;
  static constexpr std::int32_t kNoLimit = 0x7FFFFFFF;

  TKVNCompressionManager();
  TKVNCompressionManager(const TKVNCompressionManager&) = delete;
  TKVNCompressionManager& operator=(const TKVNCompressionManager&) = delete;
  virtual ~TKVNCompressionManager();

  std::int32_t GetLevel() const { return level_; }
  // 0 (stored) to 9 (smallest); anything else raises 1200 "Invalid compression level".
  void SetLevel(std::int32_t level);

  // Compresses source's bytes from its position to its end into one zlib stream written at
  // target's position; both positions end after the bytes they passed.
  void Compress(TKVNMemoryStream& source, TKVNMemoryStream& target);
  // Reads one zlib stream at source's position and writes the bytes it holds at target's. A
  // stream that holds more than limit bytes fails (1201 "Memory error") once the limit is
  // reached, so an untrusted stream never takes more memory than the caller allows.
  void Uncompress(TKVNMemoryStream& source, TKVNMemoryStream& target,
                  std::int32_t limit = kNoLimit);

  // Called with the source bytes done and the source bytes in all, as the work goes on.
  TKVNProgressEvent OnProgress;

 protected:
  // Raise 1200 and 1201 with a detail text; an override must raise too.
  virtual void RaiseCompressError(const pw::AnsiString& detail);
  virtual void RaiseUncompressError(const pw::AnsiString& detail);
  virtual void DoProgress(std::int32_t done, std::int32_t total);

 private:
  struct Library;  // the compressor's and decompressor's working state

  // The two streams of the operation in hand; cleared when it ends, however it ends.
  class StreamsHeld;

  void Run(bool compressing, TKVNMemoryStream& source, TKVNMemoryStream& target,
           std::int32_t limit);
  void Deflate();
  // Deflate for a source of at most a few hundred bytes.
  void DeflateShort(std::int32_t total);
  void Inflate(std::int32_t limit);
  // Raises through the virtual raisers; if an override returns, the base one raises.
  [[noreturn]] void Fail(bool compressing, const pw::AnsiString& detail);
  [[noreturn]] void RaiseLibraryError(bool compressing, int code, const char* message);

  std::int32_t level_ = kDefaultLevel;
  std::unique_ptr<Library> library_;
  TKVNMemoryStream* source_ = nullptr;
  TKVNMemoryStream* target_ = nullptr;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_COMPRESSION_MANAGER_H
