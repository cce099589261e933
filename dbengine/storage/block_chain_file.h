// Files whose values are chains of fixed-size blocks: the BLOB file and the published-updates
// log. The first block of a chain carries kind 1, the value's total size and the bytes used
// in it (and, in the BLOB file, the owner tag before the total); every further block carries
// kind 0 and its used bytes. Reading never trusts a chain: a link outside the file, a loop, a
// used count beyond the block or a total beyond what the file could hold is corruption, never
// a hang or a read outside the buffers.
#ifndef DBENGINE_STORAGE_BLOCK_CHAIN_FILE_H
#define DBENGINE_STORAGE_BLOCK_CHAIN_FILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/storage/table_file.h"

namespace kvn {

inline constexpr std::int32_t kChainNextHeaderSize = 9;  // link, kind, used

class TKVNChainBlock : public TKVNTableFileBuffer {
 public:
  explicit TKVNChainBlock(TKVNTableFileManager* file) : TKVNTableFileBuffer(file) {}
  // Over bytes allocated with the block (TKVNTableFileBuffer::MakeWithBytes).
  TKVNChainBlock(TKVNTableFileManager* file, std::uint8_t* memory, std::int32_t size)
      : TKVNTableFileBuffer(file, memory, size) {}

  std::int32_t GetHeaderSize() const override;
  void Assign(const TKVNTableFileBuffer& other) override;
  void WriteFields(TKVNMemoryStream& bytes) override;
  void ReadFields(TKVNMemoryStream& bytes) override;
  void Reset() override;

  std::uint8_t GetKind() const { return kind_; }
  void SetKind(std::uint8_t kind) { SetField(kind_, kind); }
  std::int32_t GetTotalSize() const { return total_size_; }
  void SetTotalSize(std::int32_t size) { SetField(total_size_, size); }
  std::int32_t GetUsed() const { return used_; }
  void SetUsed(std::int32_t used) { SetField(used_, used); }
  std::int32_t GetOwner() const { return owner_; }
  void SetOwner(std::int32_t owner) { SetField(owner_, owner); }

 protected:
  // Whether first blocks carry the owner tag.
  virtual bool HasOwner() const { return false; }

 private:
  std::uint8_t kind_ = 1;        // 1 first block of a chain, 0 any other
  std::int32_t owner_ = 0;       // first blocks with an owner tag only
  std::int32_t total_size_ = 0;  // first blocks only
  std::int32_t used_ = 0;        // data bytes in this block
};

class TKVNChainFile : public TKVNTableFileManager {
 public:
  using TKVNTableFileManager::TKVNTableFileManager;

  // A block of the chain pinned; nil with refreshed set when the table changed meanwhile.
  TKVNChainBlock* GetChainBlock(std::int32_t n, bool read_ahead, bool& refreshed,
                                std::int32_t count);
  // The same for callers that hold the table's write lock, where no refresh can come.
  TKVNChainBlock* GetChainBlock(std::int32_t n, bool read_ahead, std::int32_t count);
  TKVNChainBlock* AllocateChainBlock();

 protected:
  // The message of a block of the wrong kind.
  virtual std::string InvalidTypeMessage() const = 0;

  // Reads the chain that starts at first into target. With an owner, a first block of
  // another owner reads as empty. last_block receives the chain's last block read.
  void ReadChain(std::int32_t first, const std::int32_t* owner, TKVNMemoryStream& target,
                 std::int32_t& last_block);
  // Writes the whole source as a new chain in blocks of the free list or past the file's end,
  // and answers its first block. No chain is overwritten: a value that changes goes to new
  // blocks, so that what still names the old chain reads it whole until it lets go.
  std::int32_t WriteChain(std::int32_t owner, TKVNMemoryStream& source);
  // Puts the blocks of the chain at first on the free list, when the chain is there to free:
  // its first block of kind 1 and of the owner. A damaged chain is freed as far as it is
  // sound; the rest stays where it is, lost to reuse but never handed out twice.
  void FreeChain(std::int32_t first, std::int32_t owner);
  // Walks the free list, then every chain from its first block, reporting and (with repair)
  // mending what is wrong; with check_totals the used bytes of a chain of several blocks must
  // add up to its total. False when the user cancelled.
  bool VerifyChains(bool& errors_found, bool repair, const std::string& status, bool check_totals);

 private:
  // The read-ahead for the rest of a chain of remaining bytes.
  std::int32_t ChainReadAhead(std::int64_t remaining) const;
  // A link followed as the steps-th block of a chain: it must lie inside the file, and a chain
  // of more than most_steps blocks must loop.
  std::int32_t CheckedLink(std::int32_t link, std::int32_t steps, std::int32_t most_steps) const;
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_BLOCK_CHAIN_FILE_H
