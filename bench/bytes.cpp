// The engine's byte-level wrappers side by side with the bare library calls they stand on,
// over 1 MiB buffers: MD5, Blowfish-CBC both ways, CRC-32, deflate and inflate. Each pair runs
// on the same bytes; compare the bytes_per_second of "Engine" and "Library" of one name.
#include <benchmark/benchmark.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "dbengine/foundation/compression_manager.h"
#include "dbengine/foundation/digest_cipher.h"
#include "dbengine/foundation/memory_stream.h"

namespace {

// 1,048,576 bytes. CBC takes only whole 8-byte Blowfish blocks, so the size must stay a multiple
// of 8 (131,072 blocks here).
constexpr std::int32_t kBufferSize = 1 << 20;

// Text-like bytes, so that deflate does real work instead of storing noise.
const std::vector<std::uint8_t>& Buffer() {
  // Built once, on the first call, then shared by reference. The fixed seed makes the bytes the
  // same on every run.
  static const std::vector<std::uint8_t> buffer = [] {
    static const char* words[] = {"Contents ", "Documents ", "chapter ", "page ",
                                  "the ",      "manual ",    "entry ",   "version "};
    std::mt19937 random(2024);
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < kBufferSize) {
      for (const char* c = words[random() % 8]; *c != 0; ++c)
        bytes.push_back(static_cast<std::uint8_t>(*c));
      // About one word in 16 is followed by a random byte, which breaks up the repetition of the
      // eight words.
      if (random() % 16 == 0)
        bytes.push_back(static_cast<std::uint8_t>(random()));
    }
    // The last round can overshoot by up to 10 bytes: from one byte short, "Documents " adds 10
    // and the noise byte 1.
    bytes.resize(kBufferSize);
    return bytes;
  }();
  return buffer;
}

void Filled(kvn::TKVNMemoryStream& stream) {
  stream.WriteBuffer(Buffer().data(), kBufferSize);
  // Rewinds, so that whoever reads next starts at the first byte.
  stream.SetPosition(0);
}

const kvn::TKVNDigest& Key() {
  // Both Blowfish sides take their key from this one digest, the engine as an object and the
  // library as raw bytes.
  static const kvn::TKVNDigest key = [] {
    kvn::TKVNDigest digest;
    digest.DigestString("bench password");
    return digest;
  }();
  return key;
}

void Md5Engine(benchmark::State& state) {
  kvn::TKVNDigest digest;
  for (auto _ : state) {
    digest.Init();
    digest.Update(Buffer().data(), kBufferSize);
    digest.Final();
    benchmark::DoNotOptimize(digest.GetDigest());
  }
  // The iteration count is 64-bit, so the product is too; 4,096 passes already make 4 GiB, more
  // than 32 bits hold.
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}

void Md5Library(benchmark::State& state) {
  md5_ctx ctx;
  std::uint8_t out[16];
  for (auto _ : state) {
    md5_init(&ctx);
    md5_update(&ctx, kBufferSize, Buffer().data());
    md5_digest(&ctx, sizeof out, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}

// Both directions run in place over the same buffer again and again; only the speed counts.
template <bool kDecrypt>
void BlowfishCbcEngine(benchmark::State& state) {
  kvn::TKVNMemoryStream stream;
  Filled(stream);
  stream.SetEncryptionKey(Key());
  for (auto _ : state) {
    stream.SetPosition(0);
    if (kDecrypt)
      stream.Decrypt(0);
    else
      stream.Encrypt(0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}

template <bool kDecrypt>
void BlowfishCbcLibrary(benchmark::State& state) {
  blowfish_ctx ctx;
  // Reads 16 bytes of the digest. The key schedule is set up once, outside the timed loop.
  blowfish128_set_key(&ctx, Key().GetDigest().data());
  // A private copy, because the cipher overwrites its input and Buffer() is shared with the other
  // benchmarks.
  std::vector<std::uint8_t> data = Buffer();
  for (auto _ : state) {
    // Nettle leaves the last ciphertext block in iv, so a fresh zero one per pass keeps each pass
    // an independent message.
    std::uint8_t iv[8] = {};
    if (kDecrypt)
      cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_decrypt), 8, iv,
                  data.size(), data.data(), data.data());
    else
      cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt), 8, iv,
                  data.size(), data.data(), data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}

void Crc32Engine(benchmark::State& state) {
  kvn::TKVNMemoryStream stream;
  Filled(stream);
  for (auto _ : state)
    benchmark::DoNotOptimize(stream.CalcCRC32(0));
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}

void Crc32Library(benchmark::State& state) {
  // The leading 0 is zlib's starting value, so each pass computes a whole checksum instead of
  // continuing the last.
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, Buffer().data(), kBufferSize));
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}

void DeflateEngine(benchmark::State& state) {
  kvn::TKVNCompressionManager manager;
  manager.SetLevel(static_cast<std::int32_t>(state.range(0)));
  kvn::TKVNMemoryStream source;
  Filled(source);
  kvn::TKVNMemoryStream target;
  for (auto _ : state) {
    // Both streams are reused, so both go back to the start: the source to be read in full, the
    // target to be overwritten instead of extended.
    source.SetPosition(0);
    target.SetPosition(0);
    manager.Compress(source, target);
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
  // The target was rewound before the last pass, so its position is that pass's packed length;
  // 262,144 would give 0.25.
  state.counters["ratio"] = static_cast<double>(target.GetPosition()) / kBufferSize;
}

void DeflateLibrary(benchmark::State& state) {
  // compressBound gives the worst-case packed size, so the output fits at either level.
  std::vector<Bytef> out(compressBound(kBufferSize));
  uLongf size = 0;
  for (auto _ : state) {
    // On entry size is the room available, on return the packed length. Without this reset the
    // second pass would be offered only the first one's length.
    size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, Buffer().data(), kBufferSize, static_cast<int>(state.range(0)));
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
  state.counters["ratio"] = static_cast<double>(size) / kBufferSize;
}

void InflateEngine(benchmark::State& state) {
  kvn::TKVNCompressionManager manager;
  kvn::TKVNMemoryStream source;
  Filled(source);
  kvn::TKVNMemoryStream packed;
  // Packed once before the loop, so only unpacking is timed. No SetLevel call is made here, so the
  // manager's initial level applies.
  manager.Compress(source, packed);
  kvn::TKVNMemoryStream target;
  for (auto _ : state) {
    packed.SetPosition(0);
    target.SetPosition(0);
    manager.Uncompress(packed, target);
  }
  // Counts unpacked bytes, not the smaller packed input, as InflateLibrary does.
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}

void InflateLibrary(benchmark::State& state) {
  std::vector<Bytef> packed(compressBound(kBufferSize));
  uLongf packed_size = static_cast<uLongf>(packed.size());
  // packed keeps its worst-case length; packed_size now tells how much of it is real data.
  compress2(packed.data(), &packed_size, Buffer().data(), kBufferSize, 6);
  std::vector<Bytef> out(kBufferSize);
  for (auto _ : state) {
    // Again room on entry and length on return, so it is set anew for each pass.
    uLongf size = kBufferSize;
    uncompress(out.data(), &size, packed.data(), packed_size);
  }
  state.SetBytesProcessed(state.iterations() * kBufferSize);
}

BENCHMARK(Md5Engine);
BENCHMARK(Md5Library);
// Explicit names replace the template spelling, so each pair differs only in its Engine or Library
// ending.
BENCHMARK(BlowfishCbcEngine<false>)->Name("BlowfishCbcEncryptEngine");
BENCHMARK(BlowfishCbcLibrary<false>)->Name("BlowfishCbcEncryptLibrary");
BENCHMARK(BlowfishCbcEngine<true>)->Name("BlowfishCbcDecryptEngine");
BENCHMARK(BlowfishCbcLibrary<true>)->Name("BlowfishCbcDecryptLibrary");
BENCHMARK(Crc32Engine);
BENCHMARK(Crc32Library);
// Each Arg registers a separate run, whose value reaches the function as state.range(0), the
// compression level.
BENCHMARK(DeflateEngine)->Arg(1)->Arg(6);
BENCHMARK(DeflateLibrary)->Arg(1)->Arg(6);
BENCHMARK(InflateEngine);
BENCHMARK(InflateLibrary);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
