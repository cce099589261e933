// One cached block of a table file. A buffer keeps the block's bytes and its parsed header fields; the fields are the
// truth while "fields parsed" is set and reach the bytes again only in WriteTo. A pinned
// buffer is never evicted, reused or written; a changed one is never evicted.
#ifndef DBENGINE_STORAGE_TABLE_FILE_BUFFER_H
#define DBENGINE_STORAGE_TABLE_FILE_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "dbengine/foundation/memory_stream.h"
#include "platform/sys/large_memory.h"

namespace kvn {

class TKVNTableFileManager;

class TKVNBufferRuns;

// The head of a run of buffer memory; the pieces follow it.
struct TKVNBufferRun {
  std::int32_t holders;   // buffers made in the run, and its maker while it carves the run
  TKVNBufferRuns* maker;  // nil once the maker is gone
  TKVNBufferRun* before;  // the maker's runs still held, in a list
  TKVNBufferRun* after;
  std::size_t large;      // bytes of large memory (zeroed when mapped), 0 when from new
};

// Memory for buffers of one size taken one after another, a run of them at a time: a file that
// takes block after block into its cache (a result table being written) makes one allocation
// per run instead of one per block. A run is freed with the last buffer made in it, once its
// maker has moved on to another run or is gone; or together with every other run of its maker
// by FreeAll. A run planned at half a large page or more is made of whole large pages
// (pw::AllocateLargeMemory): a cache that grows to hundreds of megabytes in one transaction
// then faults its memory in once per large page, and each piece comes zeroed.
class TKVNBufferRuns {
 public:
  TKVNBufferRuns() = default;
  ~TKVNBufferRuns();
  TKVNBufferRuns(const TKVNBufferRuns&) = delete;
  TKVNBufferRuns& operator=(const TKVNBufferRuns&) = delete;

  // size bytes for one buffer, from the run being carved, or from a new run with room for
  // count() buffers of that size (count is asked only then); run names the run, which then
  // holds one more buffer. The bytes are zero when the run is of large memory (Zeroed).
  // Inline: a file being filled takes one piece per new block.
  template <typename Count>
  void* Take(std::size_t size, const Count& count, TKVNBufferRun*& run) {
    size = (size + kRunAlign - 1) / kRunAlign * kRunAlign;
    if (run_ == nullptr || size != size_) StartRun(size, count());
    void* piece = next_;
    next_ += size;
    ++run_->holders;
    ++held_;
    run = run_;
    if (--left_ == 0) {
      // Full: the run is left to its buffers.
      Release(run_);
      run_ = nullptr;
    }
    return piece;
  }
  // One buffer of the run gone: the run is freed with its last holder.
  static void ReleasePiece(TKVNBufferRun* run) noexcept {
    if (run->maker != nullptr) --run->maker->held_;
    Release(run);
  }
  // True when every piece of the run came zeroed: its pieces are carved once and never reused.
  static bool Zeroed(const TKVNBufferRun* run) { return run->large != 0; }
  // For the fills of MakeWithBytes: n bytes zeroed unless zeroed says they are already.
  static void Clear(std::uint8_t* bytes, std::size_t n, bool zeroed) {
    if (!zeroed) std::memset(bytes, 0, n);
  }
  // The buffers taken from the runs and not given back.
  std::int64_t Held() const { return held_; }
  // For a file whose cache holds cached buffers of size bytes: the buffers a new run makes
  // room for, growing with the cache up to kRunBytes a run, so that a cache that fills block
  // after block makes one allocation per run, and a small one wastes little: a run holds no
  // more buffers than the cache did when it started.
  static std::int32_t RunCount(std::int32_t size, std::int32_t cached) {
    const std::int32_t most = std::max(kRunBytes / std::max(size, 1), 1);
    return std::clamp(cached, 1, most);
  }
  // FreeAll for a file that makes every buffer of its cache here, each leaving the cache only
  // to be deleted, when the cache drops its count buffers together: the runs hold as many as
  // the cache only when they hold the cache's and no other. False leaves them be.
  bool FreeAllCached(std::int64_t count) noexcept {
    if (held_ != count) return false;
    FreeAll();
    return true;
  }
  // Frees every run at once, with the buffers still held in them, whose destructors are not
  // run: for a caller that drops all of those buffers together, of a kind that holds nothing
  // beyond its piece.
  void FreeAll() noexcept;

  // The head and the pieces keep the alignment that new gives.
  static constexpr std::size_t kRunAlign = alignof(std::max_align_t);
  // The most bytes of one run that RunCount plans for: a large page.
  static constexpr std::int32_t kRunBytes = static_cast<std::int32_t>(pw::kLargePageBytes);

 private:
  // Starts a run with room for count pieces of size bytes, the one carved so far let go of.
  void StartRun(std::size_t size, std::int32_t count);
  // The maker's hold or a piece's gone: the run is freed with its last holder.
  static void Release(TKVNBufferRun* run) noexcept;
  // A run into the list of those still held, and freed out of it.
  void Link(TKVNBufferRun* run) noexcept;
  static void Free(TKVNBufferRun* run) noexcept;
  // The run's memory back where it came from.
  static void FreeMemory(TKVNBufferRun* run) noexcept;

  TKVNBufferRun* run_ = nullptr;   // the run being carved, nil when none
  std::uint8_t* next_ = nullptr;   // its next free piece
  std::size_t size_ = 0;           // the size of its pieces
  std::int32_t left_ = 0;          // the pieces still free
  std::int64_t held_ = 0;          // pieces taken and not given back, over every run
  TKVNBufferRun* runs_ = nullptr;  // every run still held, the one carved among them
};

// The bytes of a block: a growable stream of their own, or a fixed run of bytes allocated
// together with the buffer object (which the stream never reallocates or frees).
class TKVNBlockBytes : public TKVNMemoryStream {
 public:
  void UseMemory(std::uint8_t* memory, std::int32_t size);
  // The same with room for capacity bytes, in which the size may change; a size past them
  // moves the bytes into memory of the stream's own.
  void UseMemory(std::uint8_t* memory, std::int32_t size, std::int32_t capacity);
  // Position 0, which every size allows, without the clamp of SetPosition.
  void Rewind() { position_ = 0; }
};

class TKVNTableFileBuffer {
 public:
  explicit TKVNTableFileBuffer(TKVNTableFileManager* file) : TKVNTableFileBuffer(file, true) {}
  // Unsized, the buffer holds no bytes until they are given to it whole.
  TKVNTableFileBuffer(TKVNTableFileManager* file, bool sized);
  virtual ~TKVNTableFileBuffer();
  TKVNTableFileBuffer(const TKVNTableFileBuffer&) = delete;
  TKVNTableFileBuffer& operator=(const TKVNTableFileBuffer&) = delete;

  // A buffer of kind T whose size bytes (zeroed) share one allocation with the object: a
  // block taken into the cache costs one allocation instead of two. T is constructed from
  // the file, the bytes and their size; such bytes never change size.
  template <typename T>
  static std::unique_ptr<T> MakeWithBytes(TKVNTableFileManager* file, std::int32_t size);
  // The same with its memory taken from runs, which makes room for count() such buffers when
  // it starts a run, and its bytes set by fill(bytes, size, zeroed), which writes every one of
  // them before the buffer exists, or leaves zero those that zeroed says are so already: no
  // caller ever sees what the memory held before. T is constructed from the file, the bytes,
  // their size and the arguments that follow.
  template <typename T, typename Count, typename Fill, typename... Args>
  static std::unique_ptr<T> MakeWithBytes(TKVNTableFileManager* file, std::int32_t size,
                                          TKVNBufferRuns& runs, const Count& count,
                                          const Fill& fill, const Args&... args);
  // Buffers are freed without a size (one made with its bytes is larger than its type), and a
  // buffer made in a run gives its piece back to the run. A kind made in runs that a file
  // frees with them (TKVNBufferRuns::FreeAll) says kFreedWithItsRun.
  static void operator delete(TKVNTableFileBuffer* buffer, std::destroying_delete_t);

  // Bytes of the block header: the 4-byte link here; the kinds add theirs.
  virtual std::int32_t GetHeaderSize() const { return 4; }
  // The block's bytes from a stream at its position, which advances.
  virtual void LoadFrom(TKVNStream& stream);
  // The other buffer's fields and as many of its bytes as both hold. Inline: a navigator
  // takes every row it moves to through here, where the call is known.
  virtual void Assign(const TKVNTableFileBuffer& other) {
    AssignFields(other);
    const std::int64_t n = std::min(bytes_.GetSize(), other.bytes_.GetSize());
    if (n > 0)
      std::memcpy(bytes_.GetMemory(), other.bytes_.GetMemory(), static_cast<std::size_t>(n));
  }
  virtual bool Equals(const TKVNTableFileBuffer& other) const;
  // Takes the next block of a read-ahead run, unless this buffer holds newer bytes than the
  // disk (pinned, changed, or written while the run was read): then it is skipped.
  virtual void LoadFromReadAhead(TKVNMemoryStream& stream);
  // Header fields into the bytes, then the bytes to the size bytes at target (zeros past the
  // end of shorter bytes); the block leaves the dirty list. Inline: a flush writes every
  // block of its runs through it.
  void WriteTo(std::uint8_t* target, std::int32_t size) {
    bytes_.Rewind();
    WriteFields(bytes_);
    CopyBytesTo(target, size);
  }
  virtual void WriteFields(TKVNMemoryStream& bytes);
  virtual void ReadFields(TKVNMemoryStream& bytes);
  // Clears the header fields and flags; the bytes stay.
  virtual void Reset();

  TKVNTableFileManager* File() const { return file_; }
  TKVNMemoryStream& Bytes() { return bytes_; }
  std::uint8_t* Data() { return bytes_.GetMemory(); }
  std::int32_t GetNumber() const { return number_; }
  std::int32_t GetLink() const { return link_; }
  void SetLink(std::int32_t link);
  bool GetChanged() const { return changed_; }
  void MarkChanged() { changed_ = true; }
  std::int32_t GetPinCount() const { return pin_count_; }
  bool GetQueued() const { return queued_; }

 protected:
  // Over size bytes of the buffer's own allocation (see MakeWithBytes).
  TKVNTableFileBuffer(TKVNTableFileManager* file, std::uint8_t* memory, std::int32_t size);
  // The same for a kind whose bytes change size: size of the capacity bytes there are used,
  // and a size past them moves the bytes into memory of their own.
  TKVNTableFileBuffer(TKVNTableFileManager* file, std::uint8_t* memory, std::int32_t size,
                      std::int32_t capacity);
  // The changed flag, number and link of the other buffer; the bytes stay. Inline: a
  // navigator takes every row it moves to through here.
  void AssignFields(const TKVNTableFileBuffer& other) {
    changed_ = other.changed_;
    number_ = other.number_;
    link_ = other.link_;
  }
  // Reset, and the buffer stands for no block again.
  void ResetToUnnumbered() {
    Reset();
    number_ = 0;
  }
  // For a kind's WriteFields that writes the link with its own fields: the block matches what
  // is written.
  void MarkWritten() { changed_ = false; }
  // The second half of WriteTo, for a kind that stored its header fields in the bytes itself:
  // the bytes to the size bytes at target (zeros past the end of shorter bytes), and the block
  // leaves the dirty list.
  void CopyBytesTo(std::uint8_t* target, std::int32_t size) {
    const auto room = static_cast<std::size_t>(size > 0 ? size : 0);
    const auto held = static_cast<std::size_t>(bytes_.GetSize());
    const std::size_t n = held < room ? held : room;
    if (n > 0) std::memcpy(target, bytes_.GetMemory(), n);
    if (n < room) std::memset(target + n, 0, room - n);
    queued_ = false;
  }
  // For setters of header fields: stores the value and marks the block changed when it differs.
  template <typename T>
  void SetField(T& field, T value) {
    if (field == value) return;
    field = value;
    changed_ = true;
  }

 private:
  friend class TKVNTableFileManager;

  // The flags sit together after the bytes, so that a buffer made with its bytes (a row
  // block in a run) takes no padding between its fields.
  TKVNTableFileManager* file_;                   // owner
  TKVNBufferRun* run_ = nullptr;                 // the run holding the buffer's memory, if any
  TKVNBlockBytes bytes_;                         // block-size bytes
  bool cached_ = false;                          // held by its file's block table
  bool changed_ = false;                         // fields or bytes differ from the file
  bool queued_ = false;                          // on the dirty list, or counted dirty in mode 1
  bool written_during_read_ahead_ = false;       // flushed while a run around it was read
  std::int32_t pin_count_ = 0;                   // callers holding the block
  bool fields_parsed_ = false;                   // header fields taken from the bytes
  std::int32_t number_ = 0;
  std::int32_t link_ = 0;                 // first 4 bytes: next free block or chain link
  TKVNTableFileBuffer* older_ = nullptr;  // neighbour toward the least recently used end
  TKVNTableFileBuffer* newer_ = nullptr;  // neighbour toward the most recently used end
  std::uint64_t use_stamp_ = 0;           // grows along the LRU order toward the newest end
};

template <typename T>
std::unique_ptr<T> TKVNTableFileBuffer::MakeWithBytes(TKVNTableFileManager* file,
                                                      std::int32_t size) {
  if (size < 0) size = 0;
  void* memory = ::operator new(sizeof(T) + static_cast<std::size_t>(size));
  auto* bytes = static_cast<std::uint8_t*>(memory) + sizeof(T);
  std::memset(bytes, 0, static_cast<std::size_t>(size));
  try {
    return std::unique_ptr<T>(::new (memory) T(file, bytes, size));
  } catch (...) {
    ::operator delete(memory);
    throw;
  }
}

// Forced inline: a file being filled makes every new block's buffer through here.
template <typename T, typename Count, typename Fill, typename... Args>
[[gnu::always_inline]] inline std::unique_ptr<T> TKVNTableFileBuffer::MakeWithBytes(
    TKVNTableFileManager* file, std::int32_t size, TKVNBufferRuns& runs, const Count& count,
    const Fill& fill, const Args&... args) {
  if (size < 0) size = 0;
  TKVNBufferRun* run = nullptr;
  void* memory = runs.Take(sizeof(T) + static_cast<std::size_t>(size), count, run);
  auto* bytes = static_cast<std::uint8_t*>(memory) + sizeof(T);
  fill(bytes, static_cast<std::size_t>(size), TKVNBufferRuns::Zeroed(run));
  try {
    T* made = ::new (memory) T(file, bytes, size, args...);
    made->run_ = run;
    return std::unique_ptr<T>(made);
  } catch (...) {
    TKVNBufferRuns::ReleasePiece(run);
    throw;
  }
}

}  // namespace kvn

#endif  // DBENGINE_STORAGE_TABLE_FILE_BUFFER_H
