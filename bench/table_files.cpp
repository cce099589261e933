// 100 MB of 4 KB blocks written and read back through a table file's block cache, in block
// order and in a shuffled order, beside the same blocks moved one by one with pwrite and
// pread on a bare descriptor; and durable commits of one changed block (the three-step write
// protocol, each step flushed) beside a bare pwrite + fdatasync loop. Both sides work on files
// of the same size in the same folder, so both meet the same page cache and disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/temp_folder.h"
#include "dbengine/foundation/environment.h"
#include "dbengine/foundation/os_file.h"
#include "dbengine/storage/blob_file.h"
#include "tests/support/storage_doubles.h"

namespace {

constexpr std::int32_t kBlockSize = 4096;
constexpr std::int64_t kTotalBytes = 100 * 1024 * 1024;
// 104,857,600 / 4096 = 25,600 blocks.
constexpr std::int32_t kBlocks = static_cast<std::int32_t>(kTotalBytes / kBlockSize);
// At 4 KB each this is 4 MB of changed blocks per commit, a quarter of the 16 MB cache.
constexpr std::int32_t kCommitEvery = 1024;  // blocks changed between header writes
constexpr std::int32_t kPayloadOffset = 64;  // past any block header
// The bare file starts its blocks at the same offset as the table file, so both sides write to the
// same positions.
constexpr std::int64_t kDataStart = kvn::kBlobDataStart;

using Folder = kvn::bench::TempFolder;

// A table of one BLOB file with 4 KB blocks and a 16 MB cache.
struct CachedTable {
  // The sizes are set on the table before any file is opened through OpenFile below.
  explicit CachedTable(const std::string& folder) : table(files, folder, "Bench") {
    table.BlockBytes = kBlockSize;
    // Room for 4096 blocks of 4 KB, against 25,600 in the file, so a full pass cannot be served
    // from this cache alone.
    table.BufferBytes = 16 * 1024 * 1024;
  }
  // The caller owns the returned manager; the table keeps just a raw pointer to it. assign
  // replaces the pointer of an earlier round, so the table lists one file at a time. Declare the
  // result after the CachedTable, so that the manager is destroyed first.
  std::unique_ptr<kvn::TKVNBlobManager> OpenFile() {
    auto file = std::make_unique<kvn::TKVNBlobManager>(&table);
    table.Files.assign(1, file.get());
    file->OpenFile();
    return file;
  }
  // The order of these three members matters: files takes the environment's address and table is
  // built on files, so each must exist before the next and outlive it.
  kvn::TKVNEnvironment environment;
  kvn::TKVNOSFileManager files{&environment};
  kvn::testing::TableDouble table;
};

// Fills everything after the first 64 bytes with the low byte of n and leaves those 64 bytes
// alone, since the cache's blocks carry a header there. Block 300 is filled with 44 (300 - 256).
void Stamp(std::uint8_t* block, std::int32_t n) {
  std::memset(block + kPayloadOffset, n & 0xFF, kBlockSize - kPayloadOffset);
}

// Changes every block in the given order and commits after each 1024. A block is touched only
// between GetBlock and ReleaseBlock, and is marked as changed before it is released.
void WriteThroughCache(kvn::TKVNBlobManager& file, const std::vector<std::int32_t>& order) {
  std::int32_t since_commit = 0;
  for (std::int32_t n : order) {
    bool refreshed = false;
    kvn::TKVNTableFileBuffer* block = file.GetBlock(n, false, refreshed, 0, 0);
    Stamp(block->Data(), n);
    block->MarkChanged();
    file.ReleaseBlock(block);
    if (++since_commit == kCommitEvery) {
      file.CommitTransaction(false, true);
      since_commit = 0;
    }
  }
  // Commits what is left after the last full group. For a short list, such as the 64 blocks of
  // BM_DurableCommit, this is the only commit; for 25,600 blocks the 25th commit in the loop has
  // already covered the last one.
  file.CommitTransaction(false, true);
}

// Adds up one payload byte per block, so the data of each block is really read and the caller has
// a result to keep alive.
std::int64_t ReadThroughCache(kvn::TKVNBlobManager& file, const std::vector<std::int32_t>& order,
                              bool read_ahead) {
  std::int64_t sum = 0;
  for (std::int32_t n : order) {
    bool refreshed = false;
    kvn::TKVNTableFileBuffer* block =
        file.GetBlock(n, read_ahead, refreshed, file.GetReadAheadCount(), 1);
    sum += block->Data()[kPayloadOffset];
    file.ReleaseBlock(block);
  }
  return sum;
}

// Block numbers start at 1, not 0, which is why the bare side subtracts 1 to get a file offset.
std::vector<std::int32_t> InOrder() {
  std::vector<std::int32_t> order(kBlocks);
  std::iota(order.begin(), order.end(), 1);
  return order;
}

std::vector<std::int32_t> Shuffled() {
  std::vector<std::int32_t> order = InOrder();
  // A fixed seed, so within one build the cached and the bare benchmarks visit the blocks in the
  // same shuffled order.
  std::shuffle(order.begin(), order.end(), std::mt19937(12010));
  return order;
}

// --- through the cache ---------------------------------------------------------------------

void BM_CacheWriteSequential(benchmark::State& state) {
  Folder folder;
  for (auto _ : state) {
    // Removing the old file and opening a new one are not timed. The manager and table of a round
    // are destroyed at the end of the loop body, after timing has resumed, so closing them does
    // count.
    state.PauseTiming();
    // On the first round there is nothing to delete; remove then just returns false.
    std::filesystem::remove(folder.Path() + "/Bench.KVNBlb");
    CachedTable cached(folder.Path());
    auto file = cached.OpenFile();
    state.ResumeTiming();
    WriteThroughCache(*file, InOrder());
  }
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

void BM_CacheWriteRandom(benchmark::State& state) {
  Folder folder;
  CachedTable cached(folder.Path());
  auto file = cached.OpenFile();
  // Fills the file before timing starts, so the random pass rewrites existing blocks instead of
  // growing the file.
  WriteThroughCache(*file, InOrder());
  const std::vector<std::int32_t> order = Shuffled();
  for (auto _ : state) WriteThroughCache(*file, order);
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

// Writes the file once, then reads all of it in each round through a newly opened manager. The
// inner scope destroys the writing manager first, and its cached blocks with it.
void ReadBench(benchmark::State& state, const std::vector<std::int32_t>& order, bool read_ahead) {
  Folder folder;
  CachedTable cached(folder.Path());
  {
    auto file = cached.OpenFile();
    WriteThroughCache(*file, InOrder());
  }
  std::int64_t sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Cold refers to the engine's own cache. Nothing here drops the system's page cache, so reads
    // may still be served from memory, as on the bare side.
    auto file = cached.OpenFile();  // a cold cache each round
    state.ResumeTiming();
    sum += ReadThroughCache(*file, order, read_ahead);
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

// Read-ahead is requested only for the pass in block order, where the next blocks are the ones
// wanted next.
void BM_CacheReadSequential(benchmark::State& state) { ReadBench(state, InOrder(), true); }
void BM_CacheReadRandom(benchmark::State& state) { ReadBench(state, Shuffled(), false); }

// --- the yardstick: one pwrite or pread per block -------------------------------------------

int OpenBare(const std::string& path) {
  // There is no O_TRUNC, so an existing file keeps its contents; BM_PwriteSequential removes the
  // file itself to start from nothing.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0) std::abort();
  return fd;
}

// Block n goes to kDataStart + (n - 1) * 4096, so block 3 lies 8192 bytes after the data start.
// The product is computed in 64 bits. A short write counts as failure and aborts, since a partial
// block would spoil the comparison.
void BareWrite(int fd, const std::vector<std::int32_t>& order) {
  std::vector<std::uint8_t> block(kBlockSize);
  for (std::int32_t n : order) {
    Stamp(block.data(), n);
    if (::pwrite(fd, block.data(), kBlockSize, kDataStart + std::int64_t{n - 1} * kBlockSize) !=
        kBlockSize)
      std::abort();
  }
}

void BM_PwriteSequential(benchmark::State& state) {
  Folder folder;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = folder.Path() + "/bare";
    std::filesystem::remove(path);
    const int fd = OpenBare(path);
    state.ResumeTiming();
    // The close that follows is still inside the timed part, like the closing of the table file in
    // BM_CacheWriteSequential.
    BareWrite(fd, InOrder());
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

void BM_PwriteRandom(benchmark::State& state) {
  Folder folder;
  const int fd = OpenBare(folder.Path() + "/bare");
  BareWrite(fd, InOrder());
  const std::vector<std::int32_t> order = Shuffled();
  for (auto _ : state) BareWrite(fd, order);
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

// Writes the file once and then reads it through the same descriptor in every round. Summing the
// payload byte mirrors ReadThroughCache.
void BarePreadBench(benchmark::State& state, const std::vector<std::int32_t>& order) {
  Folder folder;
  const int fd = OpenBare(folder.Path() + "/bare");
  BareWrite(fd, InOrder());
  std::vector<std::uint8_t> block(kBlockSize);
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (std::int32_t n : order) {
      if (::pread(fd, block.data(), kBlockSize, kDataStart + std::int64_t{n - 1} * kBlockSize) !=
          kBlockSize)
        std::abort();
      sum += block[kPayloadOffset];
    }
  }
  benchmark::DoNotOptimize(sum);
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

void BM_PreadSequential(benchmark::State& state) { BarePreadBench(state, InOrder()); }
void BM_PreadRandom(benchmark::State& state) { BarePreadBench(state, Shuffled()); }

// --- durable commits -------------------------------------------------------------------------

void BM_DurableCommit(benchmark::State& state) {
  Folder folder;
  CachedTable cached(folder.Path());
  auto file = cached.OpenFile();
  std::vector<std::int32_t> first_blocks(64);
  std::iota(first_blocks.begin(), first_blocks.end(), 1);
  WriteThroughCache(*file, first_blocks);
  std::int32_t round = 0;
  for (auto _ : state) {
    bool refreshed = false;
    kvn::TKVNTableFileBuffer* block = file->GetBlock(round % 64 + 1, false, refreshed, 0, 0);
    // The stamp uses the round, not the block number, so a block gets new content each time: block
    // 1 is filled with 0, then 64, 128, 192 and again 0. The increment happens here, after
    // GetBlock has used the old value.
    Stamp(block->Data(), round++);
    block->MarkChanged();
    file->ReleaseBlock(block);
    // The arguments are the reverse of those in WriteThroughCache; this is the commit whose cost
    // is being measured.
    file->CommitTransaction(true, false);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BareWriteFdatasync(benchmark::State& state) {
  Folder folder;
  const int fd = OpenBare(folder.Path() + "/bare");
  std::vector<std::uint8_t> block(kBlockSize);
  std::int32_t round = 0;
  for (auto _ : state) {
    Stamp(block.data(), round);
    // round % 64 already counts from 0, so no 1 is subtracted; the positions are those of blocks 1
    // to 64 on the cached side.
    if (::pwrite(fd, block.data(), kBlockSize,
                 kDataStart + std::int64_t{round % 64} * kBlockSize) != kBlockSize)
      std::abort();
    ++round;
    // fdatasync waits for the data and the metadata needed to read it back, such as a changed file
    // size, but may leave out timestamps.
    if (::fdatasync(fd) != 0) std::abort();
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Wall time is used because waiting for the disk takes no CPU time, and rates based on CPU time
// would look far too high. Each cached benchmark is followed by its bare counterpart.
BENCHMARK(BM_CacheWriteSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PwriteSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheWriteRandom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PwriteRandom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheReadSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreadSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheReadRandom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreadRandom)->Unit(benchmark::kMillisecond)->UseRealTime();
// Microseconds here, as an iteration is one block and not the whole 100 MB.
BENCHMARK(BM_DurableCommit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareWriteFdatasync)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
