// Cached blocks. The bytes of a buffer are always block-size long (an
// unsized copy has none until it takes another's whole); header fields live in the buffer
// object between ReadFields and WriteFields.
#include "dbengine/storage/table_file_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dbengine/storage/table_file.h"
#include "platform/sys/large_memory.h"

namespace kvn {

namespace {

constexpr std::size_t kRunAlign = TKVNBufferRuns::kRunAlign;
constexpr std::size_t kRunHeadSize =
    (sizeof(TKVNBufferRun) + kRunAlign - 1) / kRunAlign * kRunAlign;

}  // namespace

TKVNBufferRuns::~TKVNBufferRuns() {
  if (run_ != nullptr) Release(run_);
  // The runs still held are left to their buffers.
  for (TKVNBufferRun* run = runs_; run != nullptr; run = run->after) run->maker = nullptr;
}

// Out of line: taken once per run, it would otherwise make every piece taken save and restore
// the registers that only it needs.
[[gnu::noinline]] void TKVNBufferRuns::StartRun(std::size_t size, std::int32_t count) {
  auto pieces = static_cast<std::size_t>(std::max(count, 1));
  const std::size_t planned = kRunHeadSize + pieces * size;
  std::size_t large = 0;
  void* memory = nullptr;
  if (planned >= pw::kLargePageBytes / 2 && size <= pw::kLargePageBytes - kRunHeadSize) {
    // Whole large pages, as many as the plan fills (one at least), and every piece that fits.
    large = std::max(planned / pw::kLargePageBytes, std::size_t{1}) * pw::kLargePageBytes;
    pieces = (large - kRunHeadSize) / size;
    memory = pw::AllocateLargeMemory(large);
  } else {
    memory = ::operator new(planned);
  }
  // The maker holds the new run before it lets go of the one it carved.
  auto* made = ::new (memory) TKVNBufferRun{1, this, nullptr, nullptr, large};
  Link(made);
  if (run_ != nullptr) Release(run_);
  run_ = made;
  next_ = static_cast<std::uint8_t*>(memory) + kRunHeadSize;
  size_ = size;
  left_ = static_cast<std::int32_t>(pieces);
}

void TKVNBufferRuns::Link(TKVNBufferRun* run) noexcept {
  run->after = runs_;
  if (runs_ != nullptr) runs_->before = run;
  runs_ = run;
}

void TKVNBufferRuns::Free(TKVNBufferRun* run) noexcept {
  if (TKVNBufferRuns* maker = run->maker) {
    if (run->before != nullptr)
      run->before->after = run->after;
    else
      maker->runs_ = run->after;
    if (run->after != nullptr) run->after->before = run->before;
  }
  FreeMemory(run);
}

void TKVNBufferRuns::FreeMemory(TKVNBufferRun* run) noexcept {
  if (run->large != 0)
    pw::FreeLargeMemory(run, run->large);
  else
    ::operator delete(run);
}

void TKVNBufferRuns::Release(TKVNBufferRun* run) noexcept {
  if (--run->holders == 0) Free(run);
}

void TKVNBufferRuns::FreeAll() noexcept {
  for (TKVNBufferRun* run = runs_; run != nullptr;) {
    TKVNBufferRun* after = run->after;
    FreeMemory(run);
    run = after;
  }
  runs_ = nullptr;
  run_ = nullptr;
  held_ = 0;
}

void TKVNBlockBytes::UseMemory(std::uint8_t* memory, std::int32_t size) {
  buffer_ = memory;
  owns_memory_ = false;
  size_ = size;
  capacity_ = size;
  position_ = 0;
}

void TKVNBlockBytes::UseMemory(std::uint8_t* memory, std::int32_t size, std::int32_t capacity) {
  UseMemory(memory, capacity);
  size_ = std::min(size, capacity);
  leaves_foreign_memory_ = true;
}

TKVNTableFileBuffer::TKVNTableFileBuffer(TKVNTableFileManager* file, bool sized) : file_(file) {
  if (sized) bytes_.SetSize(file->GetBufferSize());
  bytes_.SetPosition(0);
}

TKVNTableFileBuffer::TKVNTableFileBuffer(TKVNTableFileManager* file, std::uint8_t* memory,
                                         std::int32_t size)
    : file_(file) {
  bytes_.UseMemory(memory, size);
}

TKVNTableFileBuffer::TKVNTableFileBuffer(TKVNTableFileManager* file, std::uint8_t* memory,
                                         std::int32_t size, std::int32_t capacity)
    : file_(file) {
  bytes_.UseMemory(memory, size, capacity);
}

TKVNTableFileBuffer::~TKVNTableFileBuffer() = default;

void TKVNTableFileBuffer::operator delete(TKVNTableFileBuffer* buffer, std::destroying_delete_t) {
  TKVNBufferRun* run = buffer->run_;
  void* memory = dynamic_cast<void*>(buffer);
  buffer->~TKVNTableFileBuffer();
  if (run != nullptr)
    TKVNBufferRuns::ReleasePiece(run);
  else
    ::operator delete(memory);
}

void TKVNTableFileBuffer::LoadFrom(TKVNStream& stream) {
  bytes_.SetPosition(0);
  bytes_.ReadFromStream(stream, bytes_.GetSize());
  bytes_.SetPosition(0);
}

bool TKVNTableFileBuffer::Equals(const TKVNTableFileBuffer& other) const {
  return number_ == other.number_ && link_ == other.link_;
}

void TKVNTableFileBuffer::LoadFromReadAhead(TKVNMemoryStream& stream) {
  if (pin_count_ > 0 || changed_ || written_during_read_ahead_) {
    stream.Seek(kSeekFromPosition, bytes_.GetSize());
    written_during_read_ahead_ = false;
    return;
  }
  LoadFrom(stream);
  fields_parsed_ = false;
}

void TKVNTableFileBuffer::WriteFields(TKVNMemoryStream& bytes) {
  bytes.WriteInt32(link_);
  changed_ = false;
}

void TKVNTableFileBuffer::ReadFields(TKVNMemoryStream& bytes) {
  link_ = bytes.ReadInt32();
  changed_ = false;
}

void TKVNTableFileBuffer::Reset() {
  link_ = 0;
  written_during_read_ahead_ = false;
  queued_ = false;
  fields_parsed_ = true;
  changed_ = false;
}

void TKVNTableFileBuffer::SetLink(std::int32_t link) { SetField(link_, link); }

}  // namespace kvn
