// TKVNIndexManager: the index file of a table, every index a B+-tree of index pages
// (index_page.h). Interior pages lead to children by the children's first keys (with their row
// IDs in indexes other than the primary key); leaves hold the entries and are chained both ways
// in key order. TKVNIndexNavigator walks, changes and estimates one index.
//
// Header extension after the common 54 bytes, per index in catalog order, 20 bytes:
//   0 root page (0 when empty) | 4 interior pages (type 1) | 8 row entries in type-1 pages
//   12 leaf pages (types 2 and 3) | 16 row entries in leaves, the index's number of keys
// The root interior page (type 0) counts nowhere.
//
// A tree's life: empty (root 0) --first key--> root leaf (3) --its split--> root interior (0)
// over two leaves (2); deletes merge leaves into their left neighbours and collapse a root
// with one child, back to a root leaf and finally to empty. Freed pages serve any index.
#ifndef DBENGINE_STORAGE_INDEX_FILE_H
#define DBENGINE_STORAGE_INDEX_FILE_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/navigator_progress.h"
#include "dbengine/storage/index_key.h"
#include "dbengine/storage/index_page.h"
#include "dbengine/storage/table_file.h"

namespace kvn {

inline constexpr std::int32_t kIndexDataStart = 8192;
inline constexpr std::int32_t kIndexHeaderEntrySize = 20;
inline constexpr std::int32_t kIndexMinCacheBlocks = 16;
// No real tree is this deep; a descent that goes further runs in a loop of pages.
inline constexpr std::int32_t kIndexMaxDepth = 48;

// The open table as its index file sees it.
class TKVNIndexFileTable : public TKVNTableFileOwner {
 public:
  virtual std::int32_t IndexCount() const = 0;
  virtual const TKVNIndexKeyLayout& IndexLayout(std::int32_t index) const = 0;
  // The kind word of an index in messages ("index", "primary key", ...).
  virtual std::string IndexKindName(std::int32_t index) const = 0;
  // Blocks of the rows file, the bound of a leaf's row numbers.
  virtual std::int32_t RowBlockCount() const = 0;
  // The catalog's mark that the table repair rebuilds the index.
  virtual void SetIndexRebuild(std::int32_t index, bool rebuild) = 0;
};

struct TKVNIndexHeaderEntry {
  std::int32_t Root = 0;
  std::int32_t InteriorPages = 0;
  std::int32_t InteriorEntries = 0;
  std::int32_t LeafPages = 0;
  std::int32_t LeafEntries = 0;
  bool operator==(const TKVNIndexHeaderEntry&) const = default;
};

class TKVNIndexNavigator;

class TKVNIndexManager final : public TKVNTableFileManager, public TKVNIndexEntryCounters {
 public:
  explicit TKVNIndexManager(TKVNIndexFileTable* table);
  ~TKVNIndexManager() override;

  // The keys a navigator holds gathered for the end of its tree's last leaf (see
  // TKVNIndexNavigator::InsertWholeNumber) written there. Every read or change of the file
  // but the gathering itself comes here first, so that it finds the pages, counters and
  // stamps as the keys inserted one by one would have left them: a navigator's through
  // SetCurrentIndex, which each of its reads and changes begins with, the others' through the
  // file's own calls. Inline: every navigator's move asks, and mostly nothing is gathered.
  // The word keys put off in a transaction (see PutOffWordKey) are placed alike, each index's
  // own where a navigator selects it.
  // A leaf that a navigator's find left it standing on, pinned in the cache (see
  // TKVNIndexNavigator::HoldLeaf), is copied into the navigator here too, before anything else
  // reads or changes the file.
  void PlaceGathered() const {
    if (gathering_ != nullptr || holding_ != nullptr || put_off_count_ != 0) PlaceGatheredNow();
  }
  // The gathered numbers alone, and a held leaf copied, for a read or change of a page: the
  // words put off lie in no page, and wait for a read of their own index.
  void PlaceGatheredNumbers() const {
    if (gathering_ != nullptr || holding_ != nullptr) PlaceNumbersNow();
  }
  // The gathered numbers and the words put off for the index, for a read of the index.
  void PlaceGatheredFor(std::int32_t index) const {
    PlaceGatheredNumbers();
    if (put_off_count_ != 0) PlacePutOffWords(index);
  }

  // Inside a transaction, a word key of a text index is put off (true) instead of inserted:
  // the keys of a transaction's rows go into the index sorted, in one pass, where their
  // neighbours in the tree are still in the cache from the key before, and a word common to
  // many rows finds its leaf once for all of them. They are placed before anything reads
  // their index or the file, as gathered keys are, and at the latest by the commit; a
  // rollback drops them. False outside a transaction, where the caller inserts the key.
  bool PutOffWordKey(std::int32_t index, std::string_view word, std::int32_t row_id,
                     std::int32_t row_number);
  // The put-off word keys dropped: the statement or transaction that made them is taken back,
  // and every one of them was made after the file state it goes back to.
  void DropPutOffWords();
  // Word keys put off and not placed yet, over every index.
  std::size_t PutOffWordCount() const { return put_off_count_; }

  // The file's reads, writes, transactions and checks, each after PlaceGathered.
  void ReadHeader(bool check) override;
  void WriteHeader(bool flush_to_disk) override;
  void ReloadHeader() override;
  void CloseFile() override;
  bool RefreshIfChanged() override;
  bool CheckForChanges() override;
  bool Refresh() override;
  void StartTransaction() override;
  void CommitTransaction(bool flush_to_disk, bool trim_cache) override;
  void RollbackTransaction() override;
  bool Verify(bool& errors_found, bool repair) override;
  void FlushCache() override;
  bool SaveToStream(TKVNStream& target, std::int64_t& bytes_done, bool skip_data,
                    std::int32_t compression_level, std::int64_t total_bytes) override;

  std::string GetExtension() const override;
  std::int32_t GetDataStart() const override { return DataStartFor(kIndexDataStart); }
  std::int32_t GetHeaderSize() const override;
  void InitHeader() override;
  void ReadHeaderFields() override;
  void WriteHeaderFields(bool bump) override;
  std::string GetBlockKindName() const override { return "index page"; }
  std::unique_ptr<TKVNTableFileBuffer> CreateBuffer() override;
  std::int32_t GetCacheBlockCount() const override;
  std::int32_t GetBlockSize() const override;
  bool VerifyFile(bool& errors_found, bool repair) override;
  bool VerifyBlocks(bool& errors_found, bool repair) override;

  // The page counters move with the current index.
  void AddLeafEntries(std::int32_t delta) override;
  void AddInteriorEntries(std::int32_t delta) override;
  void LetGoOfHeldBlocks() override;

  // A page outside the cache, for a navigator's current leaf.
  virtual std::unique_ptr<TKVNIndexPage> CreatePage();
  // Page n pinned and bound to the current index; nil with refreshed set when another
  // process changed the table. A number outside the file is corrupt.
  virtual TKVNIndexPage* GetPageReadAhead(std::int32_t n, bool& refreshed);
  // The same for a caller that holds the current index's key layout, which the page is read
  // under, so that the look-up of the layout is not made again for every page.
  TKVNIndexPage* GetPageOfLayout(std::int32_t n, const TKVNIndexKeyLayout& layout,
                                 bool& refreshed);
  virtual TKVNIndexPage* GetPage(std::int32_t n);
  // A pinned empty page of the type, counted.
  virtual TKVNIndexPage* AllocatePage(std::uint8_t type);
  // The same for the new half of a split, which the split fills whole (entries, then zeros up
  // to the page's end) before anything reads it: a page made new for it skips clearing its
  // bytes first.
  TKVNIndexPage* AllocateSplitPage(std::uint8_t type);
  // Uncounted and onto the free list; the caller still releases it.
  virtual void FreePage(TKVNIndexPage* page);
  virtual void ReleasePage(TKVNIndexPage* page);

  // The table's indexes or their key layouts changed: pages made from now on take the room
  // their widest entry asks for.
  void IndexLayoutsChanged() { page_room_ = 0; }

  TKVNIndexFileTable* IndexTable() const { return table_; }
  std::int32_t IndexCount() const { return static_cast<std::int32_t>(entries_.size()); }
  std::int32_t GetCurrentIndex() const { return current_; }
  // Inline: every move of a navigator begins with it. reader, when given, is a navigator
  // that only reads from its position: a leaf it holds itself stays held while nothing is
  // placed, since nothing else reads or changes the file.
  void SetCurrentIndex(std::int32_t index, const TKVNIndexNavigator* reader = nullptr) {
    if (holding_ != reader || gathering_ != nullptr || put_off_count_ != 0)
      PlaceGatheredFor(index);
    if (index < 0 || index >= IndexCount()) RaiseInvalidIndex(index);
    current_ = index;
  }
  const TKVNIndexKeyLayout& CurrentLayout() const;
  const TKVNIndexHeaderEntry& Entry(std::int32_t index) const;
  std::int32_t GetRoot() const { return Current().Root; }
  void SetRoot(std::int32_t root);
  void AddInteriorPages(std::int32_t delta);
  void AddLeafPages(std::int32_t delta);
  std::int32_t AverageInteriorEntries() const;
  std::int32_t AverageLeafEntries() const;
  // Bytes of the leaf pages that n keys of the current index take.
  std::int64_t EstimateIndexBytes(std::int64_t n) const;

  // Index maintenance; i is the index's place in the table's indexes.
  void AddIndex(std::int32_t index);
  // False when the user cancelled the walk.
  bool EmptyIndex(std::int32_t index);
  bool DropIndex(std::int32_t index);
  // Frees the subtree under page; done counts the row entries of the freed leaves.
  bool FreeIndexPages(std::int32_t page, std::int64_t total, std::int64_t& done);

  // Moves whenever a page may have changed hands or the trees are read anew: pages allocated
  // or freed, a root set, the header read or reset, indexes added, emptied, dropped or
  // verified. A page number remembered from before may then name a page of another tree.
  std::uint64_t ShapeStamp() const { return shape_stamp_; }
  // Moves with every change a navigator makes to the index.
  std::uint64_t IndexStamp(std::int32_t index) const {
    const auto at = static_cast<std::size_t>(index);
    return at < index_stamps_.size() ? index_stamps_[at] : 0;
  }
  // The index's stamp once moved. Inline, as every inserted key moves it.
  std::uint64_t BumpIndexStamp(std::int32_t index) {
    const auto at = static_cast<std::size_t>(index);
    if (index >= 0 && at < index_stamps_.size()) return ++index_stamps_[at];
    return BumpNewIndexStamp(index);
  }

 protected:
  // A page is read under the layout of the current index: the buffer may come from a page of
  // another index, whose entry sizes would misread the counts and leave the page empty.
  void BindBuffer(TKVNTableFileBuffer& buffer) override;

 private:
  TKVNIndexHeaderEntry& Current();
  const TKVNIndexHeaderEntry& Current() const;
  // 601 for an index number or a page pointer outside the file: kept out of the callers,
  // whose checks run on every insert and every page read.
  [[noreturn]] void RaiseInvalidIndex(std::int32_t index) const;
  [[noreturn]] void RaiseInvalidPointer(std::int32_t n) const;
  // BumpIndexStamp for an index whose stamp is not kept yet.
  std::uint64_t BumpNewIndexStamp(std::int32_t index);
  void PlaceGatheredNow() const;
  void PlaceNumbersNow() const;
  // The bytes made with a cached page: a full page and the widest entry of the file's
  // indexes, which an insert may add before the page splits.
  std::int32_t PageRoom() const;
  // The words put off for the index placed, in key order; nothing when it has none.
  void PlacePutOffWords(std::int32_t index) const;
  // One tree walked for verification; false when cancelled.
  bool VerifyTree(std::int32_t index, std::unordered_set<std::int32_t>& visited,
                  bool& findings, bool repair, std::int64_t& walked, std::int64_t total_pages,
                  TKVNIndexHeaderEntry& counted);

  TKVNIndexFileTable* table_;  // not owned
  std::int32_t current_ = 0;
  std::vector<TKVNIndexHeaderEntry> entries_;
  std::uint64_t shape_stamp_ = 0;
  std::vector<std::uint64_t> index_stamps_;  // grown on demand; a shape change covers shifts
  // The page size, 0 until asked for: it stays as it is while the file is open, and every
  // insert asks whether its page overflows. Every open starts over (InitHeader).
  mutable std::int32_t block_size_ = 0;
  bool page_filled_whole_ = false;  // the page CreateBuffer makes next is filled by a split
  // The bytes made with each cached page, 0 until asked for (see PageRoom).
  mutable std::int32_t page_room_ = 0;
  // Memory of the cached pages: an index that grows by thousands of pages in a transaction
  // takes it a run at a time (see TKVNBufferRuns) instead of a page at a time.
  TKVNBufferRuns buffer_runs_;
  // The navigator holding gathered keys, at most one at a time; nil when none does.
  friend class TKVNIndexNavigator;
  mutable TKVNIndexNavigator* gathering_ = nullptr;
  // The navigator standing on a pinned cached leaf, at most one at a time; nil when none does.
  mutable TKVNIndexNavigator* holding_ = nullptr;
  // The word keys put off for one index: the words' bytes one after another in Text.
  struct PutOffWord {
    std::uint32_t Offset = 0;
    std::uint32_t Length = 0;
    std::int32_t RowID = 0;
    std::int32_t RowNumber = 0;
  };
  struct PutOffWords {
    std::string Text;
    std::vector<PutOffWord> Words;
  };
  // Bounds the memory of a long transaction: its words go in batches this large.
  static constexpr std::size_t kMostPutOff = std::size_t{1} << 18;
  mutable std::vector<PutOffWords> put_off_;  // by index, grown on demand
  mutable std::size_t put_off_count_ = 0;
};

// Search values of one index that own their values: a text index's word, or values of the
// index columns' types.
class TKVNContainedIndexKeyValues : public TKVNIndexKeyValues {
 public:
  explicit TKVNContainedIndexKeyValues(const TKVNIndexKeyLayout* layout);
  ~TKVNContainedIndexKeyValues() override;
  TKVNContainedValue& At(std::int32_t index) { return *owned_[static_cast<std::size_t>(index)]; }
  // Values and row ID of a key cursor or other values.
  void AssignKey(TKVNKeyValues& other);

 private:
  std::vector<std::unique_ptr<TKVNContainedValue>> owned_;
};

// One level of a descent: a pinned page and a cursor on it.
struct TKVNIndexLevel {
  explicit TKVNIndexLevel(const TKVNIndexKeyLayout* layout) : Cursor(layout) {}
  TKVNIndexPage* Page = nullptr;
  TKVNIndexKey Cursor;
};

class TKVNIndexNavigator : public TKVNNavigator {
 public:
  TKVNIndexNavigator(TKVNIndexManager* file, std::int32_t index);
  ~TKVNIndexNavigator() override;

  // TKVNNavigator.
  std::int32_t GetRowCount() override;
  void ClearCurrent() override { ClearPosition(); }
  bool RowAcceptable(std::int32_t row_number, std::int32_t direction, bool& stop) override;
  std::int32_t GetCurrentRowNumber() override { return GetCurrentRow(); }
  std::int32_t StepCount(std::int32_t position, std::int32_t direction,
                         std::int32_t max) override;
  bool First() override;
  bool Last() override;
  bool Next(bool& stop) override;
  bool Prior(bool& stop) override;
  // Next for a walk that no range or key filter bounds, when the next entry lies in the page
  // the navigator holds: that entry made current as Next makes it, without asking for a
  // range or key filter. False, with nothing moved, at the page's last entry or on no entry;
  // Next then takes the step.
  bool NextInPage();
  // NextInPage with the row number of the entry reached, as GetCurrentRow then gives it; row
  // is left alone when the answer is false. Inline: a cursor's forward step takes it for
  // nearly every row.
  [[gnu::always_inline]] bool NextInPage(std::int32_t& row) {
    if (!HasCurrent()) return false;
    SelectToStep();
    if (!current_key_->NextEntryRow(row)) return false;
    SetBOF(false).SetEOF(false);
    return true;
  }
  // GetCurrentRow, called without the virtual call by a holder that knows no subclass
  // answers otherwise. Inline: a cursor reads its row number several times per row.
  std::int32_t CurrentRow() const { return HasCurrent() ? current_key_->RowNumber() : 0; }

  virtual void ClearPosition();
  // Row number of the current entry; 0 when there is none.
  virtual std::int32_t GetCurrentRow();
  // Entries from the current one, at most n, in the direction within the current page that
  // carry the current row number.
  virtual std::int32_t CountAhead(std::int32_t direction, std::int32_t n);
  // 0 when an equal key is current, -1 when the current key sorts before the values (none at
  // or after them), 1 when after.
  virtual int FindRow(TKVNKeyValues& values, std::int32_t partial_length, bool& refreshed,
                      bool ignore_case);
  // The same with the values read by the caller into a sought key of this index, which it may
  // go on comparing keys with after the find; its values must not change meanwhile.
  int FindRow(const TKVNSoughtKey& sought, bool& refreshed);
  virtual int SetToRow(std::int32_t row_number);
  // n counts from 1 in index order; the walk starts at the nearer end.
  virtual void SetToSequence(std::int32_t n, bool& refreshed);
  // A range or key filter of a cursor; none here.
  virtual bool HasRange() { return false; }
  virtual TKVNKeyValues* GetRangeStart() { return nullptr; }
  virtual TKVNKeyValues* GetRangeEnd() { return nullptr; }
  // -1 before the range start, 1 after its end, 0 inside.
  virtual int CompareWithRange(TKVNKeyValues& key) { return 0; }
  virtual bool HasKeyFilter() { return false; }
  virtual int CompareWithKeyFilter(TKVNKeyValues& key) { return 0; }
  // Changes; false with refreshed set when another process changed the table.
  virtual bool InsertKey(TKVNKeyValues& key, std::int32_t row_number, bool& refreshed);
  // InsertKey for keys that mostly come in the index's order: the key goes into the leaf this
  // navigator's last insert of the kind ended in, without a descent, where it falls after an
  // entry of that leaf and before another (or before the next leaf's first, or past the tree's
  // last) and the leaf takes it without a split, which is the place a descent finds. Any
  // other key goes the general way, and its leaf is the one the next key tries.
  bool InsertKeyInOrder(TKVNKeyValues& key, std::int32_t row_number, bool& refreshed);
  // A key in its page form (see TKVNIndexPage::AppendKeyBytes) that sorts after every key of
  // the index, or equals the last where same_key, appended to the end of the tree's last leaf
  // as AppendToTail appends it. False, with nothing changed, where this navigator knows no
  // such leaf or the leaf does not take it: InsertKey then places it.
  bool AppendKeyBytesToTail(const std::uint8_t* key, bool same_key, std::int32_t row_id,
                            std::int32_t row_number);
  virtual void UpdateKey();
  virtual bool DeleteKey(TKVNKeyValues& key, bool& refreshed);
  // InsertKey for a key of one ascending whole number, given as a present number and the
  // row's "__RowID", where it goes to the end of the tree's last leaf that this navigator
  // appended to last (see AppendToTail): true when it went there, or when reading that leaf
  // found that another process changed the table (refreshed set), both as InsertKey would
  // have done. False where InsertKey must place the key, having changed nothing but
  // forgotten a tail that InsertKey would find stale too.
  // With gather, keys that follow one appended there in ascending order, as many as the leaf
  // still takes, are only gathered, and written to the leaf in one go before anything else
  // reads or changes the file (TKVNIndexManager::PlaceGathered); the cache counts each
  // gathered key's hit on the leaf as the key's own append would.
  bool InsertWholeNumber(std::int32_t number, std::int32_t row_id, std::int32_t row_number,
                         bool& refreshed, bool gather = false);
  // Keys of one whole number, in ascending order of their numbers and row IDs, each inserted
  // as InsertWholeNumber inserts it (with gather) or else through key as InsertKey does.
  void InsertWholeNumbers(std::span<const TKVNWholeNumberEntry> entries,
                          TKVNContainedIndexKeyValues& key, bool gather);
  // InsertWholeNumber's gathering step alone: true when the key was gathered, as it gathers it
  // (refreshed then false); false where InsertWholeNumber must take it. Forced inline: a plain
  // fill's every key after the first of a leaf ends here.
  [[gnu::always_inline]] bool GatherWholeNumber(std::int32_t number, std::int32_t row_id,
                                                std::int32_t row_number) {
    if (gather_leaf_ == 0 || number <= gather_last_ || gathered_count_ >= gather_room_)
      return false;
    // The slots were sized for the leaf's room when the gathering began.
    gathered_[gathered_count_++] = {number, row_id, row_number};
    gather_last_ = number;
    // The hit its own append would have counted on the tail leaf.
    file_->CountCacheHits(1);
    return true;
  }

  // The keys gathered and not written yet (see InsertWholeNumber).
  std::size_t GatheredCount() const { return gathered_count_; }

  int FindKey(TKVNKeyValues& values, bool& refreshed);
  bool KeyExists(TKVNKeyValues& values, std::int32_t row_number, bool& refreshed);
  // Estimated ordinal positions of the first key at or after the values and of the last key
  // at or before them.
  std::int64_t EstimateKeysBefore(TKVNKeyValues& values, std::int32_t partial_length,
                                  bool& refreshed, bool ignore_case);
  std::int64_t EstimateKeysUpTo(TKVNKeyValues& values, std::int32_t partial_length,
                                bool& refreshed, bool ignore_case);
  void UpdateBounds(bool check_before, bool check_after);

  // The current entry (valid while the current page has keys).
  TKVNIndexKey& CurrentKey() { return *current_key_; }
  // The navigator's copy of its leaf, or the cached leaf a find left it holding.
  TKVNIndexPage& CurrentPage() { return *current_key_->Page(); }
  bool HasCurrent() const { return current_key_->Page()->GetKeyCount() > 0; }
  // True when the last move or search stopped because another process changed the table.
  bool WasRefreshed() const { return refreshed_; }
  std::int32_t IndexNumber() const { return index_; }

 private:
  class LevelGuard;
  const TKVNIndexKeyLayout& Layout() const { return *layout_; }
  // The navigator's index made the file's current one; inline, as every move begins with it.
  void Select() {
    file_->SetCurrentIndex(index_);
    refreshed_ = false;
  }
  // Select for a step from the current entry: a leaf the navigator holds stays held.
  void SelectToStep() {
    file_->SetCurrentIndex(index_, this);
    refreshed_ = false;
  }
  // Page n of a descent into level depth; nil on a refresh.
  TKVNIndexPage* ReadLevel(std::int32_t depth, std::int32_t n, std::int32_t parent);
  void ReleaseLevels();
  // The key appended to the last leaf of the tree without a descent, when that leaf is the
  // one this navigator appended to last, nothing else changed the index since, the key sorts
  // after every entry there and fits without a split: a descent from the root would end on
  // the same leaf and position. False, with nothing changed, when any of that fails;
  // refreshed set when reading the leaf found that another process changed the table.
  bool AppendToTail(TKVNKeyValues& key, std::int32_t row_number, bool& refreshed);
  // The tail leaf given to append, which says whether the leaf took the entry: AppendToTail's
  // steps around the page's own append.
  template <typename Append>
  bool AppendAtTail(bool& refreshed, Append append);
  // The tree's last leaf that this navigator appended to last, pinned, when nothing else
  // changed the index since and it is still the tree's last leaf; nil otherwise, the tail then
  // forgotten, with refreshed set when reading the leaf found that another process changed
  // the table.
  TKVNIndexPage* TailLeaf(bool& refreshed);
  friend class TKVNIndexManager;
  // The gathered keys written to their leaf, and the gathering ended; through the file's
  // PlaceGathered. Where the leaf declines them, which nothing but a change that skipped
  // PlaceGathered could cause, each goes the general way.
  void PlaceGathered();
  // After an insert of this navigator on leaf: remembers it when it is the tree's last leaf
  // and the key went to its end, forgets any tail otherwise.
  void NoteTail(TKVNIndexPage& leaf, const TKVNIndexKey& cursor);
  // After an insert that split the tree's last leaf, with the key inserted (for row
  // row_number) at its end: the new last leaf noted as the tail when the key ended there.
  void NoteSplitTail(const TKVNIndexPage& split, std::int32_t row_number);
  // Descends from the root with the search; the leaf is at level depth_ - 1. False on a
  // refresh. search(page, cursor) returns the comparison.
  template <typename Search>
  bool Descend(Search search, int& result);
  // The leaf of the descent becomes the current page as HoldLeaf holds it, on the level's
  // cursor, its pin taken over from the level.
  void TakeLeaf();
  // The pinned leaf page becomes the current page as it stands in the cache, on the cursor's
  // position, its pin taken over: a find answered by its entry (a look-up), or a walk through
  // the leaves, copies nothing. The leaf is copied only when anything else reads or changes
  // the file first (TKVNIndexManager::PlaceGathered); until then nothing can change it under
  // the navigator, and the navigator's own steps read it as it stands.
  void HoldLeaf(TKVNIndexPage* leaf, const TKVNIndexKey& cursor);
  // The held leaf, nil when none, no longer held; its pin is the caller's.
  TKVNIndexPage* DetachHeldLeaf();
  // The held leaf copied into the current page, the position kept, and its pin released.
  void CopyHeldLeaf();
  // The held leaf's pin released without a copy, for a move that leaves the position
  // anyway; the navigator then stands on no entry until the move places it.
  void DropHeldLeaf();
  // The next or previous leaf of the current page made current, held as HoldLeaf holds it;
  // false at the chain's end or on a refresh.
  bool StepLeaf(bool forward);
  // Whether page, reached from leaf along the chain forwards (or backwards), is its neighbour:
  // a leaf with keys that names leaf back and whose entries follow on from leaf's in order.
  // near is left on the page's near end entry when the page is a leaf with keys.
  bool IsNeighbour(TKVNIndexPage& leaf, TKVNIndexPage& page, TKVNIndexKey& near, bool forward);
  // Whether the entry under key lies past the range or the key filter on the side a walk
  // forward (or backward) leaves them.
  bool PastBounds(TKVNIndexKey& key, bool forward);
  // The order of two entries along the chain: by key, then by row ID; -1, 0 or 1.
  int CompareEntries(TKVNIndexKey& a, TKVNIndexKey& b);
  // First (forward) or Last: onto the first or last entry, of the range when one is set.
  bool MoveToEnd(bool forward, bool& refreshed);
  bool StepEntry(bool forward, bool& stop);
  int FindByValues(TKVNKeyValues& values, std::int32_t partial_length, bool ignore_case,
                   bool& refreshed, bool exact_row);
  int FindBySought(const TKVNSoughtKey& sought, bool& refreshed, bool exact_row);
  // The find's answer from the leaf the last find settled on, when the search settles inside
  // it, or from the next leaf when it runs past that leaf's end and settles in the next;
  // kNotInLastLeaf, with nothing moved, when neither does. refreshed set when reading a leaf
  // found that another process changed the table. search(page, cursor) is the find's.
  static constexpr int kNotInLastLeaf = 2;
  template <typename Search>
  int FindInLastLeaf(Search search, bool& refreshed);
  // Remembers the current page as the leaf of the last find, and whether the next find tries
  // it first.
  void NoteLastLeaf();
  std::int64_t Estimate(TKVNKeyValues& values, std::int32_t partial_length, bool ignore_case,
                        bool& refreshed, bool after);
  // Inserts the first key of child into the parent level's page.
  void InsertSeparator(TKVNIndexLevel& parent, TKVNIndexPage& child);
  // Replaces the parent's entry for the page at level depth when the page's first key
  // differs from it; true when it did.
  bool FixSeparator(std::int32_t depth);
  // From level depth up: splits of overflowing pages and stale separators.
  void WalkUp(std::int32_t depth);
  void SplitRoot(TKVNIndexPage& root, TKVNIndexPage& sibling);
  void Unlink(TKVNIndexPage& leaf);
  // The root with one child hands the root over to it.
  void CollapseRoot(TKVNIndexPage& root);
  [[noreturn]] void RaiseCorrupt(const std::string& message) const;
  // The key that steps onto a neighbour leaf or places an insert, made on first use: a
  // navigator that reads one leaf never needs it. Inline, as every inserted key takes it.
  TKVNIndexKey& WorkKey() { return work_key_ != nullptr ? *work_key_ : MakeWorkKey(); }
  TKVNIndexKey& MakeWorkKey();

  TKVNIndexManager* file_;  // not owned
  std::int32_t index_;
  // Not owned: the table makes its navigators anew whenever its key layouts change.
  const TKVNIndexKeyLayout* layout_ = nullptr;
  std::unique_ptr<TKVNIndexPage> current_page_;
  TKVNIndexPage* held_leaf_ = nullptr;  // pinned; the current key's page while not nil
  std::unique_ptr<TKVNIndexKey> current_key_;
  std::unique_ptr<TKVNIndexKey> work_key_;
  std::unique_ptr<TKVNIndexKey> edge_key_;  // the current leaf's end that a leaf step leaves
  std::vector<std::unique_ptr<TKVNIndexLevel>> levels_;
  std::int32_t depth_ = 0;
  std::unique_ptr<TKVNContainedIndexKeyValues> separator_;
  bool refreshed_ = false;
  bool appending_ = false;  // the last key inserted went to the end of its leaf
  // The tree's last leaf as this navigator's last insert left it, valid while the file's
  // shape and the index's stamps are the ones noted (0: none).
  std::int32_t tail_leaf_ = 0;
  std::int32_t tail_root_ = 0;
  std::uint64_t tail_shape_ = 0;
  std::uint64_t tail_stamp_ = 0;
  // The leaf remembered in leaf, pinned; nil with refreshed set when reading it found that
  // another process changed the table, as a descent reading it would have found, and the
  // leaf is then forgotten.
  TKVNIndexPage* ReadRememberedLeaf(std::int32_t& leaf, bool& refreshed) {
    TKVNIndexPage* page = file_->GetPageOfLayout(leaf, Layout(), refreshed);
    if (page == nullptr) {
      refreshed_ = true;
      leaf = 0;
    }
    return page;
  }
  // InsertKeyInOrder's place, true when the key went into the leaf; false, with nothing
  // changed, where it goes the general way.
  bool InsertIntoOrderLeaf(TKVNKeyValues& key, std::int32_t row_number, bool& refreshed);
  // The leaf InsertKeyInOrder tries first, valid while the file's shape is the one noted
  // (0: none).
  std::int32_t order_leaf_ = 0;
  std::uint64_t order_shape_ = 0;
  // The leaf the last find settled on, valid while the file's shape is the one noted (0: none).
  std::int32_t last_leaf_ = 0;
  std::uint64_t last_leaf_shape_ = 0;
  // Whether the next find tries that leaf first: only once two finds in a row settled on the
  // same leaf, as finds of near keys do; finds scattered over the tree would only pay for it.
  bool probe_last_leaf_ = false;
  // Keys gathered for the end of the tail leaf gather_leaf_ (0: no gathering), at most
  // gather_room_ of them, the last one's number gather_last_. They fill the first
  // gathered_count_ slots of gathered_, which holds at least gather_room_ slots while gathering.
  std::vector<TKVNWholeNumberEntry> gathered_;
  std::size_t gathered_count_ = 0;
  std::int32_t gather_leaf_ = 0;
  std::size_t gather_room_ = 0;
  std::int32_t gather_last_ = 0;
};

}  // namespace kvn

#endif  // DBENGINE_STORAGE_INDEX_FILE_H
