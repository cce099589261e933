// The index file and its B+-trees: header entries, descent, navigation over the leaf chain,
// inserts with splits, deletes with merges, estimates, index maintenance and verification.
#include "dbengine/storage/index_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/common_routines.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"

namespace kvn {

namespace {

// Levels a navigator makes room for on its first descent: indexes are rarely deeper, and the
// list then never grows level by level.
constexpr std::size_t kLevelsReserved = 4;

const TKVNIndexKeyLayout& NoIndexLayout() {
  static const TKVNIndexKeyLayout layout;
  return layout;
}

std::string Text(std::int64_t n) { return std::to_string(n); }

// An empty page's bytes as a page made new holds them: zero after the header, which the
// page's fields fill when it is written.
void ClearPastHeader(TKVNIndexPage& page) {
  const auto size = static_cast<std::int32_t>(page.Bytes().GetSize());
  const std::int32_t header = page.GetHeaderSize();
  if (size > header) std::memset(page.Data() + header, 0, static_cast<std::size_t>(size - header));
}

// The key's values as comma-separated text, as messages show a key.
std::string KeyValuesToText(TKVNKeyValues& key) {
  std::string text;
  for (std::int32_t i = 0; i < key.Count(); ++i) {
    if (i > 0) text += ",";
    TKVNValue* value = key.Value(i);
    if (value != nullptr && !value->IsNull()) text += value->AsString();
  }
  return text;
}

// Whether the keys under two cursors of one index are stored in the same bytes, which makes
// them equal under every collation.
bool SameStoredKey(const TKVNIndexKey& a, const TKVNIndexKey& b) {
  TKVNIndexPage* a_page = a.Page();
  TKVNIndexPage* b_page = b.Page();
  const std::int64_t size = a.Layout()->KeySize;
  if (a_page == nullptr || b_page == nullptr || size <= 0) return false;
  const std::int64_t a_at = a.KeyOffset();
  const std::int64_t b_at = b.KeyOffset();
  if (a_at < 0 || b_at < 0 || a_at + size > a_page->Bytes().GetSize() ||
      b_at + size > b_page->Bytes().GetSize())
    return false;
  return std::memcmp(a_page->Data() + a_at, b_page->Data() + b_at,
                     static_cast<std::size_t>(size)) == 0;
}

// Releases a pinned page on every way out.
class PageGuard {
 public:
  PageGuard(TKVNIndexManager* file, TKVNIndexPage* page) : file_(file), page_(page) {}
  ~PageGuard() {
    if (page_ != nullptr) file_->ReleasePage(page_);
  }
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;
  // The pin handed over to the caller, who releases it.
  TKVNIndexPage* HandOver() {
    TKVNIndexPage* page = page_;
    page_ = nullptr;
    return page;
  }

 private:
  TKVNIndexManager* file_;
  TKVNIndexPage* page_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKVNIndexManager

TKVNIndexManager::TKVNIndexManager(TKVNIndexFileTable* table)
    : TKVNTableFileManager(table), table_(table) {
  entries_.resize(static_cast<std::size_t>(std::max(table->IndexCount(), 0)));
}

TKVNIndexManager::~TKVNIndexManager() { CloseOnDestroy(); }

void TKVNIndexManager::PlaceNumbersNow() const {
  if (holding_ != nullptr) holding_->CopyHeldLeaf();
  if (gathering_ == nullptr) return;
  // Let go of first: the placing reads the file through the calls that come here. It selects
  // the gathering index; the caller finds the index it selected.
  TKVNIndexNavigator* owner = gathering_;
  gathering_ = nullptr;
  const std::int32_t current = current_;
  owner->PlaceGathered();
  const_cast<TKVNIndexManager*>(this)->current_ = current;
}

void TKVNIndexManager::LetGoOfHeldBlocks() {
  if (holding_ != nullptr) holding_->CopyHeldLeaf();
}

void TKVNIndexManager::PlaceGatheredNow() const {
  PlaceGatheredNumbers();
  for (std::size_t index = 0; put_off_count_ != 0 && index < put_off_.size(); ++index)
    PlacePutOffWords(static_cast<std::int32_t>(index));
}

bool TKVNIndexManager::PutOffWordKey(std::int32_t index, std::string_view word,
                                     std::int32_t row_id, std::int32_t row_number) {
  if (GetTransactionMode() != 2 || index < 0 || index >= IndexCount()) return false;
  const auto at = static_cast<std::size_t>(index);
  if (put_off_.size() <= at) put_off_.resize(at + 1);
  PutOffWords& words = put_off_[at];
  words.Words.push_back({static_cast<std::uint32_t>(words.Text.size()),
                         static_cast<std::uint32_t>(word.size()), row_id, row_number});
  words.Text.append(word);
  ++put_off_count_;
  if (words.Words.size() >= kMostPutOff) PlacePutOffWords(index);
  return true;
}

void TKVNIndexManager::DropPutOffWords() {
  put_off_.clear();
  put_off_count_ = 0;
}

void TKVNIndexManager::PlacePutOffWords(std::int32_t index) const {
  const auto at = static_cast<std::size_t>(index);
  if (index < 0 || at >= put_off_.size() || put_off_[at].Words.empty()) return;
  // Taken out first: the inserts select the index, which comes here again.
  PutOffWords words = std::move(put_off_[at]);
  put_off_[at] = PutOffWords{};
  put_off_count_ -= words.Words.size();
  const std::string_view text = words.Text;
  const auto word_of = [&](const PutOffWord& word) {
    return text.substr(word.Offset, word.Length);
  };
  // Byte order keeps each word's keys together and neighbours near; the tree takes them in
  // any order, so its own collation is not needed. A word common to many rows comes once
  // for each of them: only the distinct words are sorted, and each word's keys follow in the
  // order they came, which is their rows' order in a fill.
  std::unordered_map<std::string_view, std::uint32_t> groups;
  std::vector<std::uint32_t> group_of(words.Words.size());
  std::vector<std::string_view> distinct;
  for (std::size_t i = 0; i < words.Words.size(); ++i) {
    const auto found =
        groups.try_emplace(word_of(words.Words[i]), static_cast<std::uint32_t>(distinct.size()));
    if (found.second) distinct.push_back(found.first->first);
    group_of[i] = found.first->second;
  }
  std::vector<std::uint32_t> ranked(distinct.size());
  for (std::uint32_t g = 0; g < ranked.size(); ++g) ranked[g] = g;
  std::sort(ranked.begin(), ranked.end(),
            [&](std::uint32_t a, std::uint32_t b) { return distinct[a] < distinct[b]; });
  // Where each word's keys begin in the sorted order, from the words' counts.
  std::vector<std::uint32_t> begin(distinct.size(), 0);
  for (const std::uint32_t g : group_of) ++begin[g];
  std::uint32_t next = 0;
  for (const std::uint32_t g : ranked) {
    const std::uint32_t count = begin[g];
    begin[g] = next;
    next += count;
  }
  std::vector<const PutOffWord*> order(words.Words.size());
  for (std::size_t i = 0; i < words.Words.size(); ++i)
    order[begin[group_of[i]]++] = &words.Words[i];
  auto* self = const_cast<TKVNIndexManager*>(this);
  const std::int32_t current = current_;
  TKVNIndexNavigator navigator(self, index);
  TKVNContainedIndexKeyValues key(&table_->IndexLayout(index));
  // A word's keys follow one another: the key takes its text once for all of them.
  const PutOffWord* last = nullptr;
  for (const PutOffWord* sorted : order) {
    const PutOffWord& word = *sorted;
    if (last == nullptr || word_of(word) != word_of(*last)) {
      key.SetAllNull();
      key.At(0).SetAsString(word_of(word));
    }
    last = sorted;
    key.SetRowID(word.RowID);
    bool refreshed = false;
    navigator.InsertKeyInOrder(key, word.RowNumber, refreshed);
  }
  self->current_ = current;
  // A full batch is likely followed by another, which takes over its room, touched already,
  // instead of growing into new memory step by step.
  if (words.Words.size() >= kMostPutOff && at < put_off_.size() && put_off_[at].Words.empty()) {
    words.Words.clear();
    words.Text.clear();
    put_off_[at] = std::move(words);
  }
}

void TKVNIndexManager::ReadHeader(bool check) {
  PlaceGathered();
  TKVNTableFileManager::ReadHeader(check);
}

void TKVNIndexManager::WriteHeader(bool flush_to_disk) {
  PlaceGathered();
  TKVNTableFileManager::WriteHeader(flush_to_disk);
}

void TKVNIndexManager::ReloadHeader() {
  PlaceGathered();
  TKVNTableFileManager::ReloadHeader();
}

void TKVNIndexManager::CloseFile() {
  PlaceGathered();
  TKVNTableFileManager::CloseFile();
}

bool TKVNIndexManager::RefreshIfChanged() {
  PlaceGathered();
  return TKVNTableFileManager::RefreshIfChanged();
}

bool TKVNIndexManager::CheckForChanges() {
  PlaceGathered();
  return TKVNTableFileManager::CheckForChanges();
}

bool TKVNIndexManager::Refresh() {
  PlaceGathered();
  return TKVNTableFileManager::Refresh();
}

void TKVNIndexManager::StartTransaction() {
  PlaceGathered();
  TKVNTableFileManager::StartTransaction();
}

void TKVNIndexManager::CommitTransaction(bool flush_to_disk, bool trim_cache) {
  PlaceGathered();
  TKVNTableFileManager::CommitTransaction(flush_to_disk, trim_cache);
}

void TKVNIndexManager::RollbackTransaction() {
  DropPutOffWords();
  PlaceGathered();
  TKVNTableFileManager::RollbackTransaction();
}

bool TKVNIndexManager::Verify(bool& errors_found, bool repair) {
  PlaceGathered();
  return TKVNTableFileManager::Verify(errors_found, repair);
}

void TKVNIndexManager::FlushCache() {
  PlaceGathered();
  TKVNTableFileManager::FlushCache();
}

bool TKVNIndexManager::SaveToStream(TKVNStream& target, std::int64_t& bytes_done, bool skip_data,
                                    std::int32_t compression_level, std::int64_t total_bytes) {
  PlaceGathered();
  return TKVNTableFileManager::SaveToStream(target, bytes_done, skip_data, compression_level,
                                            total_bytes);
}

std::string TKVNIndexManager::GetExtension() const {
  return Table()->FileExtension(TKVNTableFileKind::Index);
}

std::int32_t TKVNIndexManager::GetHeaderSize() const {
  return RoundUpToMultiple(kCommonHeaderSize + kIndexHeaderEntrySize * IndexCount(), 8);
}

void TKVNIndexManager::InitHeader() {
  PlaceGathered();
  block_size_ = 0;
  page_room_ = 0;
  TKVNTableFileManager::InitHeader();
  ++shape_stamp_;
  entries_.assign(static_cast<std::size_t>(std::max(table_->IndexCount(), 0)), {});
}

void TKVNIndexManager::ReadHeaderFields() {
  TKVNTableFileManager::ReadHeaderFields();
  ++shape_stamp_;
  TKVNMemoryStream& header = HeaderStream();
  header.SetPosition(kCommonHeaderSize);
  for (TKVNIndexHeaderEntry& entry : entries_) {
    entry.Root = header.ReadInt32();
    entry.InteriorPages = header.ReadInt32();
    entry.InteriorEntries = header.ReadInt32();
    entry.LeafPages = header.ReadInt32();
    entry.LeafEntries = header.ReadInt32();
  }
}

void TKVNIndexManager::WriteHeaderFields(bool bump) {
  TKVNTableFileManager::WriteHeaderFields(bump);
  TKVNMemoryStream& header = HeaderStream();
  header.SetSize(GetHeaderSize());
  header.SetPosition(kCommonHeaderSize);
  for (const TKVNIndexHeaderEntry& entry : entries_) {
    header.WriteInt32(entry.Root);
    header.WriteInt32(entry.InteriorPages);
    header.WriteInt32(entry.InteriorEntries);
    header.WriteInt32(entry.LeafPages);
    header.WriteInt32(entry.LeafEntries);
  }
}

std::int32_t TKVNIndexManager::PageRoom() const {
  if (page_room_ == 0) {
    std::int32_t widest = 0;
    for (std::int32_t index = 0; index < table_->IndexCount(); ++index) {
      const TKVNIndexKeyLayout& layout = table_->IndexLayout(index);
      widest = std::max(widest, layout.EntrySize() + layout.RowEntrySize());
    }
    // In whole steps of the page stream's growth, so that an entry that fits is never moved
    // out for the rounding.
    page_room_ = (GetBufferSize() + widest + 7) / 8 * 8;
  }
  return page_room_;
}

std::unique_ptr<TKVNTableFileBuffer> TKVNIndexManager::CreateBuffer() {
  const std::int32_t size = GetBufferSize();
  const std::int32_t room = std::max(PageRoom(), size);
  const auto count = [&] { return TKVNBufferRuns::RunCount(room, GetCachedBlockCount()); };
  // A split writes every byte of the page it fills; the room past the page is cleared all the
  // same, as a page grown by hand clears what it grows by.
  const std::int32_t written = page_filled_whole_ ? size : 0;
  return TKVNTableFileBuffer::MakeWithBytes<TKVNIndexPage>(
      this, room, buffer_runs_, count,
      [written](std::uint8_t* bytes, std::size_t n, bool zeroed) {
        const auto skipped = std::min(static_cast<std::size_t>(written), n);
        TKVNBufferRuns::Clear(bytes + skipped, n - skipped, zeroed);
      },
      size, &CurrentLayout(), static_cast<TKVNIndexEntryCounters*>(this));
}

std::int32_t TKVNIndexManager::GetCacheBlockCount() const {
  return std::max(table_->BufferSize(TKVNTableFileKind::Index) / std::max(GetBlockSize(), 1),
                  kIndexMinCacheBlocks);
}

std::int32_t TKVNIndexManager::GetBlockSize() const {
  if (block_size_ == 0) block_size_ = table_->BlockSize(TKVNTableFileKind::Index);
  return block_size_;
}

void TKVNIndexManager::RaiseInvalidIndex(std::int32_t index) const {
  const std::string message = FormatText("Invalid index number (%s)", {Text(index)});
  RaiseCorrupt(message);
  // Reached only through a kind whose raiser returned.
  throw EKVNException(601, message);
}

void TKVNIndexManager::RaiseInvalidPointer(std::int32_t n) const {
  const std::string message =
      FormatText("Invalid %s pointer (%s)", {GetBlockKindName(), Text(n)});
  RaiseCorrupt(message);
  // Reached only through a kind whose raiser returned.
  throw EKVNException(601, message);
}

const TKVNIndexKeyLayout& TKVNIndexManager::CurrentLayout() const {
  if (current_ < 0 || current_ >= IndexCount() || current_ >= table_->IndexCount())
    return NoIndexLayout();
  return table_->IndexLayout(current_);
}

const TKVNIndexHeaderEntry& TKVNIndexManager::Entry(std::int32_t index) const {
  PlaceGatheredFor(index);
  return entries_.at(static_cast<std::size_t>(index));
}

TKVNIndexHeaderEntry& TKVNIndexManager::Current() {
  return entries_.at(static_cast<std::size_t>(current_));
}

const TKVNIndexHeaderEntry& TKVNIndexManager::Current() const {
  return entries_.at(static_cast<std::size_t>(current_));
}

void TKVNIndexManager::SetRoot(std::int32_t root) {
  ++shape_stamp_;
  Current().Root = root;
  MarkHeaderChanged();
}

void TKVNIndexManager::AddLeafEntries(std::int32_t delta) {
  Current().LeafEntries += delta;
  MarkHeaderChanged();
}

void TKVNIndexManager::AddInteriorEntries(std::int32_t delta) {
  Current().InteriorEntries += delta;
  MarkHeaderChanged();
}

void TKVNIndexManager::AddInteriorPages(std::int32_t delta) {
  Current().InteriorPages += delta;
  MarkHeaderChanged();
}

void TKVNIndexManager::AddLeafPages(std::int32_t delta) {
  Current().LeafPages += delta;
  MarkHeaderChanged();
}

std::int32_t TKVNIndexManager::AverageInteriorEntries() const {
  PlaceGatheredFor(current_);
  const TKVNIndexHeaderEntry& entry = Current();
  return entry.InteriorPages > 0 ? entry.InteriorEntries / entry.InteriorPages : 0;
}

std::int32_t TKVNIndexManager::AverageLeafEntries() const {
  PlaceGatheredFor(current_);
  const TKVNIndexHeaderEntry& entry = Current();
  return entry.LeafPages > 0 ? entry.LeafEntries / entry.LeafPages : 0;
}

std::int64_t TKVNIndexManager::EstimateIndexBytes(std::int64_t n) const {
  PlaceGatheredFor(current_);
  const std::int64_t a = AverageLeafEntries();
  if (a > 0 && n > a) return (n / a + (n % a != 0 ? 1 : 0)) * GetBlockSize();
  return GetBlockSize();
}

std::unique_ptr<TKVNIndexPage> TKVNIndexManager::CreatePage() {
  // The navigator's copy: it takes the bytes of the pages it stands on, so none of its own.
  auto page = std::make_unique<TKVNIndexPage>(this, &CurrentLayout(), nullptr, false);
  page->Reset();
  return page;
}

void TKVNIndexManager::BindBuffer(TKVNTableFileBuffer& buffer) {
  auto& page = static_cast<TKVNIndexPage&>(buffer);
  if (page.Layout() != &CurrentLayout()) page.SetLayout(&CurrentLayout());
}

TKVNIndexPage* TKVNIndexManager::GetPageReadAhead(std::int32_t n, bool& refreshed) {
  PlaceGatheredNumbers();
  return GetPageOfLayout(n, CurrentLayout(), refreshed);
}

TKVNIndexPage* TKVNIndexManager::GetPageOfLayout(std::int32_t n, const TKVNIndexKeyLayout& layout,
                                                 bool& refreshed) {
  refreshed = false;
  if (n < 1 || n > GetBlockCount()) RaiseInvalidPointer(n);
  TKVNTableFileBuffer* block = GetBlock(n, false, refreshed, 0, 0);
  if (block == nullptr) return nullptr;
  auto* page = static_cast<TKVNIndexPage*>(block);
  if (page->Layout() != &layout) page->SetLayout(&layout);
  return page;
}

TKVNIndexPage* TKVNIndexManager::GetPage(std::int32_t n) {
  PlaceGatheredNumbers();
  bool refreshed = false;
  TKVNIndexPage* page = GetPageReadAhead(n, refreshed);
  if (page == nullptr)
    RaiseCorrupt(FormatText("Cannot find %s during retrieval from cache", {GetBlockKindName()}));
  return page;
}

TKVNIndexPage* TKVNIndexManager::AllocatePage(std::uint8_t type) {
  PlaceGatheredNumbers();
  ++shape_stamp_;
  auto* page = static_cast<TKVNIndexPage*>(AllocateBlock());
  page->SetLayout(&CurrentLayout());
  page->Reset();
  page->SetLink(0);
  page->SetPageType(type);
  page->MarkChanged();
  if (type == kPageInterior)
    AddInteriorPages(1);
  else if (type == kPageLeaf || type == kPageRootLeaf)
    AddLeafPages(1);
  return page;
}

TKVNIndexPage* TKVNIndexManager::AllocateSplitPage(std::uint8_t type) {
  // Only a block past the file's end can be made anew here: one off the free list is read
  // from the file, whose buffers this leaves as they are.
  if (GetFreeListHead() != 0) return AllocatePage(type);
  page_filled_whole_ = true;
  try {
    TKVNIndexPage* page = AllocatePage(type);
    page_filled_whole_ = false;
    return page;
  } catch (...) {
    page_filled_whole_ = false;
    throw;
  }
}

void TKVNIndexManager::FreePage(TKVNIndexPage* page) {
  PlaceGatheredNumbers();
  ++shape_stamp_;
  const std::uint8_t type = page->GetPageType();
  if (type == kPageInterior)
    AddInteriorPages(-1);
  else if (type == kPageLeaf || type == kPageRootLeaf)
    AddLeafPages(-1);
  FreeBlock(page);
  page->MarkChanged();
}

void TKVNIndexManager::ReleasePage(TKVNIndexPage* page) { ReleaseBlock(page); }

std::uint64_t TKVNIndexManager::BumpNewIndexStamp(std::int32_t index) {
  if (index < 0) return 0;
  const auto at = static_cast<std::size_t>(index);
  if (at >= index_stamps_.size()) index_stamps_.resize(at + 1, 0);
  return ++index_stamps_[at];
}

void TKVNIndexManager::AddIndex(std::int32_t index) {
  PlaceGathered();
  ++shape_stamp_;
  const auto count = static_cast<std::size_t>(std::max(table_->IndexCount(), 0));
  const auto at = static_cast<std::size_t>(std::clamp<std::int32_t>(
      index, 0, static_cast<std::int32_t>(entries_.size())));
  // A new index between others moves their entries up, as the catalog moved the indexes.
  if (entries_.size() < count) entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), {});
  entries_.resize(count);
  if (index >= 0 && static_cast<std::size_t>(index) < entries_.size())
    entries_[static_cast<std::size_t>(index)] = {};
  MarkHeaderChanged();
  WriteHeader(true);
}

bool TKVNIndexManager::FreeIndexPages(std::int32_t page_number, std::int64_t total,
                                      std::int64_t& done) {
  // The pages met, not a flag per block: the header's block count may be damaged and huge.
  std::unordered_set<std::int32_t> freed;
  std::function<bool(std::int32_t, std::int32_t)> free_tree = [&](std::int32_t n,
                                                                   std::int32_t depth) {
    if (n < 1 || n > GetBlockCount() || freed.count(n) != 0 ||
        depth > kIndexMaxDepth)
      return true;
    TKVNIndexPage* page = GetPage(n);
    PageGuard guard(this, page);
    if (page->GetPinCount() > 1) return true;
    freed.insert(n);
    if (page->IsLeaf()) {
      done += page->GetRowEntryTotal();
      FreePage(page);
      return true;
    }
    TKVNIndexKey cursor(&CurrentLayout(), page);
    const std::int32_t entries = page->GetRowEntryTotal();
    for (std::int32_t j = 0; j < entries; ++j) {
      if (!free_tree(page->RowNumberAt(j), depth + 1)) return false;
      const std::int64_t percent = total > 0 ? std::min<std::int64_t>(done * 100 / total, 100) : 100;
      if (!Session().ProgressPercent(static_cast<std::int32_t>(percent))) return false;
    }
    FreePage(page);
    return true;
  };
  return free_tree(page_number, 0);
}

bool TKVNIndexManager::EmptyIndex(std::int32_t index) {
  SetCurrentIndex(index);
  ++shape_stamp_;
  if (Current().Root != 0) {
    std::int64_t done = 0;
    if (!FreeIndexPages(Current().Root, Current().LeafEntries, done)) {
      ReloadHeader();
      return false;
    }
  }
  Current() = {};
  MarkHeaderChanged();
  WriteHeader(true);
  return true;
}

bool TKVNIndexManager::DropIndex(std::int32_t index) {
  SetCurrentIndex(index);
  ++shape_stamp_;
  if (Current().Root != 0) {
    std::int64_t done = 0;
    if (!FreeIndexPages(Current().Root, Current().LeafEntries, done)) {
      ReloadHeader();
      return false;
    }
    SetRoot(0);
  }
  entries_.erase(entries_.begin() + index);
  MarkHeaderChanged();
  WriteHeader(true);
  current_ = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Verification

bool TKVNIndexManager::VerifyFile(bool& errors_found, bool repair) {
  PlaceGathered();
  // A repair may relink or empty pages.
  ++shape_stamp_;
  bool found = false;
  const bool completed = TKVNTableFileManager::VerifyFile(found, repair);
  for (std::int32_t i = 0; i < IndexCount(); ++i) {
    TKVNIndexHeaderEntry& entry = entries_[static_cast<std::size_t>(i)];
    if (entry.Root < 0 || entry.Root > GetBlockCount()) {
      found = true;
      RaiseVerifyError(
          FormatText("Invalid root %s pointer (%s)", {GetBlockKindName(), Text(entry.Root)}),
          table_->IndexKindName(i), table_->IndexLayout(i).Name, repair);
      if (repair) {
        entry.Root = 0;
        MarkHeaderChanged();
      }
    }
  }
  errors_found = errors_found || found;
  return completed;
}

bool TKVNIndexManager::VerifyBlocks(bool& errors_found, bool repair) {
  PlaceGathered();
  const std::string word = GetBlockKindName();
  const std::int32_t blocks = GetBlockCount();
  // The pages met, not a flag per block: the header's block count may be damaged and huge.
  std::unordered_set<std::int32_t> visited;
  for (std::int32_t i = 0; i < IndexCount(); ++i) table_->SetIndexRebuild(i, false);

  // The free list first: its pages belong to no tree.
  bool cut = false;
  TKVNIndexPage* previous = nullptr;
  std::int32_t n = GetFreeListHead();
  while (n != 0) {
    std::string message;
    if (n < 0 || n > blocks)
      message = FormatText("Invalid next free %s pointer (%s)", {word, Text(n)});
    else if (visited.count(n) != 0)
      message = FormatText("Recursive next %s pointer (%s)", {word, Text(n)});
    if (!message.empty()) {
      errors_found = true;
      cut = true;
      RaiseVerifyError(message, "", "", repair);
      if (repair) {
        if (previous == nullptr)
          SetFreeListHead(0);
        else
          previous->SetLink(0);
      }
      break;
    }
    visited.insert(n);
    TKVNIndexPage* page = GetPage(n);
    if (previous != nullptr) ReleasePage(previous);
    previous = page;
    n = page->GetLink();
  }
  if (previous != nullptr) ReleasePage(previous);
  if (cut) {
    for (std::int32_t i = 0; i < IndexCount(); ++i) table_->SetIndexRebuild(i, true);
    return true;
  }

  std::int64_t total_pages = 0;
  for (const TKVNIndexHeaderEntry& entry : entries_)
    total_pages += std::int64_t{entry.InteriorPages} + entry.LeafPages;
  std::int64_t walked = 0;
  const std::int32_t saved = current_;
  for (std::int32_t i = 0; i < IndexCount(); ++i) {
    current_ = i;
    const TKVNIndexKeyLayout& layout = table_->IndexLayout(i);
    Session().ReportVerifyStatus(
        0, table_->TableKindName(), table_->TableName(),
        FormatText("Verifying %s %s (structure-only)", {table_->IndexKindName(i), layout.Name}));
    bool findings = false;
    TKVNIndexHeaderEntry counted;
    if (!VerifyTree(i, visited, findings, repair, walked, total_pages, counted)) {
      current_ = saved;
      return false;
    }
    TKVNIndexHeaderEntry& entry = entries_[static_cast<std::size_t>(i)];
    if (findings) {
      errors_found = true;
      table_->SetIndexRebuild(i, true);
      continue;
    }
    auto compare = [&](const char* message, std::int32_t& header_value, std::int32_t value) {
      if (header_value == value) return;
      errors_found = true;
      RaiseVerifyError(FormatText(message, {word, Text(header_value)}), table_->IndexKindName(i),
                       layout.Name, repair);
      if (repair) {
        header_value = value;
        MarkHeaderChanged();
      }
    };
    compare("Invalid internal %s count (%s)", entry.InteriorPages, counted.InteriorPages);
    compare("Invalid internal %s key count (%s)", entry.InteriorEntries, counted.InteriorEntries);
    compare("Invalid external %s count (%s)", entry.LeafPages, counted.LeafPages);
    compare("Invalid external %s key count (%s)", entry.LeafEntries, counted.LeafEntries);
  }
  current_ = saved;
  return true;
}

bool TKVNIndexManager::VerifyTree(std::int32_t index, std::unordered_set<std::int32_t>& visited,
                                  bool& findings, bool repair, std::int64_t& walked,
                                  std::int64_t total_pages, TKVNIndexHeaderEntry& counted) {
  const std::string word = GetBlockKindName();
  const std::int32_t blocks = GetBlockCount();
  const TKVNIndexKeyLayout& layout = table_->IndexLayout(index);
  const std::string kind = table_->IndexKindName(index);
  auto finding = [&](const std::string& message) {
    findings = true;
    RaiseVerifyError(message, kind, layout.Name, repair);
  };
  const std::int32_t root = entries_[static_cast<std::size_t>(index)].Root;
  if (root == 0) return true;
  if (root < 0 || root > blocks) return true;  // reported by VerifyFile
  if (visited.count(root) != 0) {
    finding(FormatText("Invalid recursive root %s pointer (%s)", {word, Text(root)}));
    return true;
  }
  bool cancelled = false;
  // The leaf before the next one visited, to check the chain both ways.
  std::int32_t last_leaf = 0;
  std::int32_t last_leaf_link = 0;
  // parent: the parent's cursor on the entry for this page; nil at the root.
  std::function<void(std::int32_t, TKVNIndexKey*, std::int32_t)> walk =
      [&](std::int32_t n, TKVNIndexKey* parent, std::int32_t depth) {
        if (cancelled) return;
        visited.insert(n);
        TKVNIndexPage* page = nullptr;
        try {
          page = GetPage(n);
        } catch (const EKVNException& error) {
          finding(FormatText("Error accessing %s (%s)", {word, error.what()}));
          return;
        }
        PageGuard guard(this, page);
        ++walked;
        const std::string number = Text(n);
        const std::uint8_t type = page->GetPageType();
        const bool expected_root = parent == nullptr;
        const bool type_fits = expected_root ? (type == kPageRootInterior || type == kPageRootLeaf)
                                             : (type == kPageInterior || type == kPageLeaf);
        if (page->GetLink() < 0 || page->GetLink() > blocks)
          finding(FormatText("Invalid next %s %s pointer (%s)", {word, number, Text(page->GetLink())}));
        if (page->IsLeaf() &&
            (page->GetPreviousLeaf() < 0 || page->GetPreviousLeaf() > blocks))
          finding(FormatText("Invalid prior %s %s pointer (%s)",
                             {word, number, Text(page->GetPreviousLeaf())}));
        if (page->GetKeyCount() == 0 || !type_fits || depth > kIndexMaxDepth) {
          finding(FormatText("Invalid %s %s key count (%s)", {word, number, Text(page->GetKeyCount())}));
          return;
        }
        TKVNIndexKey cursor(&layout, page);
        if (parent != nullptr &&
            (cursor.Compare(*parent, 0, false) != 0 || cursor.GetRowID() != parent->GetRowID()))
          finding(FormatText("Invalid %s %s key value (%s)", {word, number, KeyValuesToText(cursor)}));
        const std::int32_t entries = page->GetRowEntryTotal();
        if (page->IsLeaf()) {
          // Leaves are met in key order: each must name the one met before, both ways.
          if (page->GetPreviousLeaf() != last_leaf)
            finding(FormatText("Invalid prior %s %s pointer (%s)",
                               {word, number, Text(page->GetPreviousLeaf())}));
          if (last_leaf != 0 && last_leaf_link != n)
            finding(FormatText("Invalid next %s %s pointer (%s)",
                               {word, Text(last_leaf), Text(last_leaf_link)}));
          last_leaf = n;
          last_leaf_link = page->GetLink();
          ++counted.LeafPages;
          counted.LeafEntries += entries;
          const std::int32_t rows = table_->RowBlockCount();
          for (std::int32_t j = 0; j < entries; ++j) {
            const std::int32_t row = page->RowNumberAt(j);
            if (row < 1 || row > rows) {
              finding(FormatText("Invalid %s %s key row pointer (%s)", {word, number, Text(row)}));
              break;
            }
          }
        } else {
          if (type == kPageInterior) {
            ++counted.InteriorPages;
            counted.InteriorEntries += entries;
          }
          for (std::int32_t j = 0; j < entries && !cancelled; ++j) {
            cursor.ToKey(page->KeyOfRow(j));
            cursor.ToRow(j - page->KeyStart(cursor.KeyPosition()));
            const std::int32_t child = cursor.GetRowNumber();
            if (child < 1 || child > blocks) {
              finding(FormatText("Invalid %s %s key page pointer (%s)", {word, number, Text(child)}));
              continue;
            }
            if (visited.count(child) != 0) {
              finding(FormatText("Invalid recursive %s %s key page pointer (%s)",
                                 {word, number, Text(child)}));
              continue;
            }
            walk(child, &cursor, depth + 1);
          }
        }
        const std::int64_t percent =
            total_pages > 0 ? std::min<std::int64_t>(walked * 100 / total_pages, 100) : 100;
        if (!Session().ProgressPercent(static_cast<std::int32_t>(percent))) cancelled = true;
      };
  walk(root, nullptr, 0);
  if (!cancelled && last_leaf_link != 0)
    finding(FormatText("Invalid next %s %s pointer (%s)", {word, Text(last_leaf), Text(last_leaf_link)}));
  return !cancelled;
}

// ---------------------------------------------------------------------------------------------
// TKVNContainedIndexKeyValues

TKVNContainedIndexKeyValues::TKVNContainedIndexKeyValues(const TKVNIndexKeyLayout* layout)
    : TKVNIndexKeyValues(layout) {
  for (const TKVNIndexKeyPart& part : layout->Parts) {
    auto value = std::make_unique<TKVNContainedValue>();
    value->SetDataType(part.DataType);
    value->SetSubType(part.SubType);
    if (part.DataType == kTypeCharacter || part.DataType == kTypeBytes)
      value->SetLength(part.Length);
    value->SetScale(part.Scale);
    value->SetCollation(part.Collation);
    Add(value.get());
    owned_.push_back(std::move(value));
  }
}

TKVNContainedIndexKeyValues::~TKVNContainedIndexKeyValues() { ClearReferences(); }

void TKVNContainedIndexKeyValues::AssignKey(TKVNKeyValues& other) {
  // A key of fewer values (the leading columns of a range bound) keeps only those, so that
  // it compares over them alone: left-over parts would make a range end fall below every
  // key that continues past it.
  const auto count = static_cast<std::int32_t>(
      std::min(owned_.size(), static_cast<std::size_t>(std::max(other.Count(), 0))));
  for (std::int32_t i = 0; i < count; ++i)
    owned_[static_cast<std::size_t>(i)]->Assign(*other.Value(i));
  SetCount(count);
  SetRowID(other.GetRowID());
}

// ---------------------------------------------------------------------------------------------
// TKVNIndexNavigator

// Releases the pages of a descent on every way out.
class TKVNIndexNavigator::LevelGuard {
 public:
  explicit LevelGuard(TKVNIndexNavigator* navigator) : navigator_(navigator) {}
  ~LevelGuard() { navigator_->ReleaseLevels(); }
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;

 private:
  TKVNIndexNavigator* navigator_;
};

TKVNIndexNavigator::TKVNIndexNavigator(TKVNIndexManager* file, std::int32_t index)
    : file_(file), index_(index) {
  file_->SetCurrentIndex(index_);
  layout_ = &file_->IndexTable()->IndexLayout(index_);
  current_page_ = file_->CreatePage();
  current_key_ = std::make_unique<TKVNIndexKey>(&Layout(), current_page_.get());
}

TKVNIndexKey& TKVNIndexNavigator::MakeWorkKey() {
  work_key_ = std::make_unique<TKVNIndexKey>(&Layout());
  return *work_key_;
}

TKVNIndexNavigator::~TKVNIndexNavigator() {
  // A held leaf is still in the cache: whatever drops the cache lets go of it first.
  if (TKVNIndexPage* const leaf = DetachHeldLeaf()) {
    try {
      file_->ReleasePage(leaf);
    } catch (...) {
    }
  }
  // Only a navigator that gathers keys reads the file here: others may outlive it.
  if (gather_leaf_ == 0) return;
  try {
    file_->PlaceGatheredNumbers();
  } catch (...) {
    file_->gathering_ = nullptr;
  }
}

void TKVNIndexNavigator::RaiseCorrupt(const std::string& message) const {
  file_->RaiseCorrupt(message);
  // Reached only through a file whose raiser returned.
  throw EKVNException(601, message);
}

std::int32_t TKVNIndexNavigator::GetRowCount() {
  file_->SetCurrentIndex(index_);
  return file_->Entry(index_).LeafEntries;
}

void TKVNIndexNavigator::ClearPosition() {
  TKVNIndexPage* const held = DetachHeldLeaf();
  current_page_->Reset();
  current_key_->SetPage(current_page_.get());
  if (held != nullptr) file_->ReleasePage(held);
}

std::int32_t TKVNIndexNavigator::GetCurrentRow() { return CurrentRow(); }

std::int32_t TKVNIndexNavigator::CountAhead(std::int32_t direction, std::int32_t n) {
  if (!HasCurrent() || direction == kNoDirection) return 1;
  const std::int32_t row = current_key_->GetRowNumber();
  TKVNIndexKey probe(&Layout(), &CurrentPage());
  probe.CopyPosition(*current_key_);
  std::int32_t count = 1;
  while (count < n && (direction == kForward ? probe.NextEntry() : probe.PriorEntry()) &&
         probe.GetRowNumber() == row)
    ++count;
  return count;
}

std::int32_t TKVNIndexNavigator::StepCount(std::int32_t, std::int32_t direction,
                                           std::int32_t max) {
  return CountAhead(direction, max);
}

bool TKVNIndexNavigator::RowAcceptable(std::int32_t, std::int32_t direction, bool& stop) {
  stop = false;
  if (direction > kBackward || !HasCurrent()) return true;
  auto test = [&](int r) {
    if (r == 0) return true;
    if (direction == kBackward ? r < 0 : r > 0) stop = true;
    return false;
  };
  if (HasRange() && !test(CompareWithRange(*current_key_))) return false;
  if (HasKeyFilter() && !test(CompareWithKeyFilter(*current_key_))) return false;
  return true;
}

int TKVNIndexNavigator::SetToRow(std::int32_t) {
  Select();
  return 0;
}

void TKVNIndexNavigator::UpdateKey() { Select(); }

TKVNIndexPage* TKVNIndexNavigator::ReadLevel(std::int32_t depth, std::int32_t n,
                                             std::int32_t parent) {
  // A page met twice on the way down closes a loop.
  for (std::int32_t i = 0; i < depth; ++i)
    if (levels_[static_cast<std::size_t>(i)]->Page->GetNumber() == n)
      RaiseCorrupt(FormatText("Invalid recursive %s %s key page pointer (%s)",
                              {file_->GetBlockKindName(), Text(parent), Text(n)}));
  bool refreshed = false;
  TKVNIndexPage* page = file_->GetPageOfLayout(n, Layout(), refreshed);
  if (page == nullptr) {
    refreshed_ = true;
    return nullptr;
  }
  if (levels_.size() <= static_cast<std::size_t>(depth)) {
    if (levels_.empty()) levels_.reserve(kLevelsReserved);
    levels_.push_back(std::make_unique<TKVNIndexLevel>(&Layout()));
  }
  TKVNIndexLevel& level = *levels_[static_cast<std::size_t>(depth)];
  level.Page = page;
  level.Cursor.SetPage(page);
  depth_ = depth + 1;
  const std::uint8_t type = page->GetPageType();
  const bool fits = depth == 0 ? (type == kPageRootInterior || type == kPageRootLeaf)
                               : (type == kPageInterior || type == kPageLeaf);
  if (!fits || page->GetKeyCount() == 0)
    RaiseCorrupt(FormatText("Invalid %s %s key count (%s)",
                            {file_->GetBlockKindName(), Text(n), Text(page->GetKeyCount())}));
  return page;
}

void TKVNIndexNavigator::ReleaseLevels() {
  const bool drop = !refreshed_ || file_->GetCachedBlockCount() > 0;
  for (std::int32_t i = 0; i < depth_; ++i) {
    TKVNIndexLevel& level = *levels_[static_cast<std::size_t>(i)];
    if (level.Page != nullptr && drop) file_->ReleasePage(level.Page);
    level.Page = nullptr;
  }
  depth_ = 0;
}

template <typename Search>
bool TKVNIndexNavigator::Descend(Search search, int& result) {
  depth_ = 0;
  result = 1;
  std::int32_t n = file_->GetRoot();
  std::int32_t parent = 0;
  while (n != 0) {
    if (depth_ >= kIndexMaxDepth)
      RaiseCorrupt(FormatText("Invalid recursive %s %s key page pointer (%s)",
                              {file_->GetBlockKindName(), Text(parent), Text(n)}));
    TKVNIndexPage* page = ReadLevel(depth_, n, parent);
    if (page == nullptr) return false;
    TKVNIndexLevel& level = *levels_[static_cast<std::size_t>(depth_ - 1)];
    result = search(*page, level.Cursor);
    if (page->IsLeaf()) return true;
    parent = n;
    n = level.Cursor.GetRowNumber();
    if (n == 0)
      RaiseCorrupt(FormatText("Invalid %s %s key page pointer (%s)",
                              {file_->GetBlockKindName(), Text(parent), Text(n)}));
  }
  return true;
}

void TKVNIndexNavigator::TakeLeaf() {
  TKVNIndexLevel& leaf = *levels_[static_cast<std::size_t>(depth_ - 1)];
  TKVNIndexPage* const held = leaf.Page;
  leaf.Page = nullptr;
  HoldLeaf(held, leaf.Cursor);
}

void TKVNIndexNavigator::HoldLeaf(TKVNIndexPage* leaf, const TKVNIndexKey& cursor) {
  DropHeldLeaf();
  // Another navigator's held leaf was copied when this one selected its index.
  if (file_->holding_ != nullptr) file_->holding_->CopyHeldLeaf();
  held_leaf_ = leaf;
  file_->holding_ = this;
  current_key_->SetPage(leaf);
  current_key_->CopyPosition(cursor);
}

TKVNIndexPage* TKVNIndexNavigator::DetachHeldLeaf() {
  TKVNIndexPage* const leaf = held_leaf_;
  held_leaf_ = nullptr;
  if (leaf != nullptr && file_->holding_ == this) file_->holding_ = nullptr;
  return leaf;
}

void TKVNIndexNavigator::CopyHeldLeaf() {
  TKVNIndexPage* const leaf = DetachHeldLeaf();
  if (leaf == nullptr) return;
  current_page_->AssignPage(*leaf);
  current_key_->MoveToCopy(current_page_.get());
  file_->ReleasePage(leaf);
}

void TKVNIndexNavigator::DropHeldLeaf() {
  if (held_leaf_ != nullptr) ClearPosition();
}

int TKVNIndexNavigator::CompareEntries(TKVNIndexKey& a, TKVNIndexKey& b) {
  // b's parts read once and a's stored bytes compared with them, as a search compares a key.
  const int keys = TKVNSoughtKey(Layout(), b, 0, false).Compare(a, *a.Page());
  if (keys != 0 || Layout().IsPrimary()) return keys < 0 ? -1 : (keys > 0 ? 1 : 0);
  return a.GetRowID() < b.GetRowID() ? -1 : (a.GetRowID() > b.GetRowID() ? 1 : 0);
}

bool TKVNIndexNavigator::IsNeighbour(TKVNIndexPage& leaf, TKVNIndexPage& page,
                                     TKVNIndexKey& near, bool forward) {
  const std::int32_t back = forward ? page.GetPreviousLeaf() : page.GetLink();
  if (page.GetPageType() != kPageLeaf || page.GetKeyCount() == 0 || back != leaf.GetNumber())
    return false;
  near.SetPage(&page);
  if (forward)
    near.ToFirst();
  else
    near.ToLast();
  // Entries are unique and ordered by key and row ID along the whole chain. A step must move on
  // in that order, from the leaf's end to the neighbour's near end and on to its far end; then
  // the leaves entered follow one another in key order and none is entered twice, even on a
  // ring of leaves whose links agree both ways.
  // Made for the first step from one leaf to the next: most walks stay on one leaf.
  if (edge_key_ == nullptr) edge_key_ = std::make_unique<TKVNIndexKey>(&Layout());
  edge_key_->SetPage(&leaf);
  const int direction = forward ? 1 : -1;
  if (forward)
    edge_key_->ToLast();
  else
    edge_key_->ToFirst();
  bool in_order = CompareEntries(near, *edge_key_) == direction;
  edge_key_->SetPage(&page);
  if (forward)
    edge_key_->ToLast();
  else
    edge_key_->ToFirst();
  if (page.GetRowEntryTotal() > 1 && CompareEntries(*edge_key_, near) != direction)
    in_order = false;
  edge_key_->SetPage(nullptr);
  return in_order;
}

bool TKVNIndexNavigator::StepLeaf(bool forward) {
  const std::int32_t from = CurrentPage().GetNumber();
  const std::int32_t n = forward ? CurrentPage().GetLink() : CurrentPage().GetPreviousLeaf();
  if (n == 0) return false;
  bool refreshed = false;
  // The leaf this navigator holds stays held, not copied, until the neighbour takes its place;
  // keys gathered meanwhile are placed before the neighbour is read.
  TKVNIndexPage* page = file_->gathering_ != nullptr ? file_->GetPageReadAhead(n, refreshed)
                                                     : file_->GetPageOfLayout(n, Layout(), refreshed);
  if (page == nullptr) {
    refreshed_ = true;
    return false;
  }
  PageGuard guard(file_, page);
  auto raise_damaged = [&] {
    WorkKey().SetPage(nullptr);
    RaiseCorrupt(FormatText(forward ? "Invalid next %s %s pointer (%s)" : "Invalid prior %s %s pointer (%s)",
                            {file_->GetBlockKindName(), Text(from), Text(n)}));
  };
  if (!IsNeighbour(CurrentPage(), *page, WorkKey(), forward)) raise_damaged();
  // Past the range the walk ends without moving.
  if (PastBounds(WorkKey(), forward)) {
    WorkKey().SetPage(nullptr);
    return false;
  }
  // The neighbour is held as the cache holds it, as a find's leaf is: a walk copies no leaf
  // while nothing else reads or changes the file.
  HoldLeaf(guard.HandOver(), WorkKey());
  WorkKey().SetPage(nullptr);
  return true;
}

bool TKVNIndexNavigator::PastBounds(TKVNIndexKey& key, bool forward) {
  const int r = HasRange() ? CompareWithRange(key) : 0;
  const int f = HasKeyFilter() ? CompareWithKeyFilter(key) : 0;
  return forward ? (r > 0 || f > 0) : (r < 0 || f < 0);
}

bool TKVNIndexNavigator::MoveToEnd(bool forward, bool& refreshed) {
  // The move places the navigator anew, as a find does: a leaf it holds needs no copy.
  DropHeldLeaf();
  Select();
  LevelGuard guard(this);
  if (file_->GetRoot() == 0) {
    ClearPosition();
    SetBOF(true).SetEOF(true);
    return false;
  }
  // With a range the descent seeks its bound on this side instead of the tree's end.
  TKVNKeyValues* bound = HasRange() ? (forward ? GetRangeStart() : GetRangeEnd()) : nullptr;
  int result = 0;
  const bool ok = Descend([&](TKVNIndexPage& page, TKVNIndexKey& cursor) {
    if (bound != nullptr)
      return forward ? page.SearchFirst(cursor, *bound, false)
                     : page.SearchLast(cursor, *bound, false);
    if (forward)
      cursor.ToFirst();
    else
      cursor.ToLast();
    return 0;
  }, result);
  if (!ok) {
    refreshed = true;
    return false;
  }
  TakeLeaf();
  ReleaseLevels();
  // Every key of the leaf on the far side of the bound: the nearest one inside it is in the
  // neighbouring leaf.
  if (bound != nullptr) {
    const int side = current_key_->Compare(*bound, 0, false);
    if ((forward ? side < 0 : side > 0) && !StepLeaf(forward) && refreshed_) {
      refreshed = true;
      return false;
    }
  }
  // The walk starts at this end: its flag set, the other end's cleared.
  SetBOF(forward).SetEOF(!forward);
  if ((HasRange() && CompareWithRange(*current_key_) != 0) ||
      (HasKeyFilter() && CompareWithKeyFilter(*current_key_) != 0)) {
    bool stop = false;
    Resync(forward ? kForward : kBackward, stop);
    if (HasRange() && CompareWithRange(*current_key_) != 0) {
      if (forward)
        SetEOF(true);
      else
        SetBOF(true);
    }
  }
  return forward ? !IsEOF() : !IsBOF();
}

bool TKVNIndexNavigator::First() {
  bool refreshed = false;
  const bool found = MoveToEnd(true, refreshed);
  refreshed_ = refreshed;
  return found;
}

bool TKVNIndexNavigator::Last() {
  bool refreshed = false;
  const bool found = MoveToEnd(false, refreshed);
  refreshed_ = refreshed;
  return found;
}

bool TKVNIndexNavigator::Next(bool& stop) { return StepEntry(true, stop); }

bool TKVNIndexNavigator::Prior(bool& stop) { return StepEntry(false, stop); }

bool TKVNIndexNavigator::NextInPage() {
  // StepEntry's forward step where it stays in the page. The flags change only once the entry
  // moved; Next selects the index again when this answers false.
  if (!HasCurrent()) return false;
  SelectToStep();
  if (!current_key_->NextEntry()) return false;
  SetBOF(false).SetEOF(false);
  return true;
}

// One entry on in the walk's direction; the range and key filter end the walk at their far
// side, and the end of the leaf chain at the index's.
bool TKVNIndexNavigator::StepEntry(bool forward, bool& stop) {
  SelectToStep();
  stop = false;
  auto set_end = [&](bool value) { forward ? SetEOF(value) : SetBOF(value); };
  forward ? SetBOF(false) : SetEOF(false);
  if (!HasCurrent()) {
    set_end(true);
    stop = true;
    return false;
  }
  auto beyond = [&](int order) { return forward ? order > 0 : order < 0; };
  if (forward ? current_key_->NextEntry() : current_key_->PriorEntry()) {
    if ((HasRange() && beyond(CompareWithRange(*current_key_))) ||
        (HasKeyFilter() && beyond(CompareWithKeyFilter(*current_key_)))) {
      forward ? current_key_->PriorEntry() : current_key_->NextEntry();
      set_end(true);
      stop = true;
      return false;
    }
  } else if (!StepLeaf(forward)) {
    if (!refreshed_) set_end(true);
    stop = true;
    return false;
  }
  set_end(false);
  return true;
}

int TKVNIndexNavigator::FindByValues(TKVNKeyValues& values, std::int32_t partial_length,
                                     bool ignore_case, bool& refreshed, bool exact_row) {
  // The values are read once for all the pages the search passes.
  const TKVNSoughtKey sought(Layout(), values, partial_length, ignore_case);
  return FindBySought(sought, refreshed, exact_row);
}

int TKVNIndexNavigator::FindBySought(const TKVNSoughtKey& sought, bool& refreshed,
                                     bool exact_row) {
  TKVNKeyValues& values = sought.Values();
  const std::int32_t partial_length = sought.PartialLength();
  const bool ignore_case = sought.IgnoreCase();
  // Every way out of a find places the navigator anew (on no entry when another process
  // changed the table): a leaf held from the last find needs no copy.
  DropHeldLeaf();
  Select();
  refreshed = false;
  if (file_->GetRoot() == 0) {
    ClearPosition();
    SetBOF(true).SetEOF(true);
    return 1;
  }
  if (HasRange()) {
    const int side = CompareWithRange(values);
    if (side < 0) {
      First();
      refreshed = refreshed_;
      return -1;
    }
    if (side > 0) {
      Last();
      refreshed = refreshed_;
      return 1;
    }
  }
  LevelGuard guard(this);
  const TKVNIndexKeyLayout& layout = Layout();
  const bool unique = layout.IsPrimary() &&
                      values.Count() >= static_cast<std::int32_t>(layout.Parts.size()) &&
                      partial_length == 0;
  auto search = [&](TKVNIndexPage& page, TKVNIndexKey& cursor) {
    if (exact_row) return page.SearchExactRow(cursor, sought);
    if (unique) return page.SearchUniqueExact(cursor, sought);
    return page.SearchFirstPartial(cursor, sought);
  };
  // Finds one after another often seek keys close to each other: the leaf of the last find
  // answers when the search settles inside it, with no descent. It is tried only while finds
  // keep settling on one leaf, and only where the search compares as the index orders its
  // keys: ignoring case where the index itself does.
  if (probe_last_leaf_ && !exact_row && partial_length == 0 &&
      (!ignore_case || layout.OrdersIgnoringCase()) && !HasRange()) {
    const int near = FindInLastLeaf(search, refreshed);
    if (refreshed) return 1;
    if (near != kNotInLastLeaf) return near;
  }
  int result = 0;
  if (!Descend(search, result)) {
    refreshed = true;
    return 1;
  }
  TakeLeaf();
  ReleaseLevels();
  SetBOF(false).SetEOF(false);
  // A leaf search that settles on a key of the leaf answers with that key's comparison.
  if (result >= 0 && !exact_row) {
    NoteLastLeaf();
    return result > 0 ? 1 : 0;
  }
  if (result < 0 && !StepLeaf(true) && refreshed_) {
    refreshed = true;
    return 1;
  }
  if (!HasCurrent()) return 1;
  NoteLastLeaf();
  const int compared = current_key_->Compare(values, partial_length, ignore_case);
  return compared < 0 ? -1 : (compared > 0 ? 1 : 0);
}

template <typename Search>
int TKVNIndexNavigator::FindInLastLeaf(Search search, bool& refreshed) {
  if (last_leaf_ == 0 || last_leaf_shape_ != file_->ShapeStamp()) return kNotInLastLeaf;
  TKVNIndexPage* page = ReadRememberedLeaf(last_leaf_, refreshed);
  if (page == nullptr) return kNotInLastLeaf;
  PageGuard guard(file_, page);
  // No page changed hands since the leaf was noted, so it is still a leaf of this tree; its
  // keys may have changed, and it is searched as it is now.
  const std::uint8_t type = page->GetPageType();
  if ((type != kPageLeaf && type != kPageRootLeaf) || page->GetKeyCount() == 0) {
    last_leaf_ = 0;
    return kNotInLastLeaf;
  }
  TKVNIndexKey& cursor = WorkKey();
  // The leaf searched holds the find's entry where settled: it becomes the navigator's, and
  // the find answers with the search's comparison.
  auto answer = [&](PageGuard& searched, int result, bool settled) {
    if (settled) {
      HoldLeaf(searched.HandOver(), cursor);
      SetBOF(false).SetEOF(false);
    }
    cursor.SetPage(nullptr);
    if (!settled) return kNotInLastLeaf;
    return result > 0 ? 1 : 0;
  };
  const int result = search(*page, cursor);
  // The search settled on a key of the leaf after its first, so the key before it sorts
  // before the values and every entry of the leaves before this one does too: the descent
  // would settle on the same entry. On the leaf's first key the entry sought may lie in the
  // leaf before.
  if (result >= 0 || type != kPageLeaf || page->GetLink() == 0)
    return answer(guard, result, result >= 0 && cursor.KeyPosition() > 0);
  cursor.SetPage(nullptr);
  // Past the leaf's last key, as finds of ascending keys go on to the next leaf: every entry
  // of this leaf and of those before it sorts before the values, so the next leaf answers
  // wherever its search settles on a key, its first one too. That leaf is the one the finds
  // try from then on.
  std::int32_t next = page->GetLink();
  TKVNIndexPage* following = ReadRememberedLeaf(next, refreshed);
  if (following == nullptr) return kNotInLastLeaf;
  PageGuard next_guard(file_, following);
  // The descent answers where a step onto the next leaf would not take it: on a damaged
  // chain, which its step reports, and where the next leaf starts past the find's bounds, so
  // that the step stops short and leaves the find on this leaf's last entry.
  if (!IsNeighbour(*page, *following, cursor, true) || PastBounds(cursor, true)) {
    cursor.SetPage(nullptr);
    return kNotInLastLeaf;
  }
  const int next_result = search(*following, cursor);
  if (next_result >= 0) last_leaf_ = next;
  return answer(next_guard, next_result, next_result >= 0);
}

void TKVNIndexNavigator::NoteLastLeaf() {
  const std::int32_t leaf = HasCurrent() ? CurrentPage().GetNumber() : 0;
  probe_last_leaf_ = leaf != 0 && leaf == last_leaf_;
  last_leaf_ = leaf;
  last_leaf_shape_ = file_->ShapeStamp();
}

int TKVNIndexNavigator::FindRow(TKVNKeyValues& values, std::int32_t partial_length,
                                bool& refreshed, bool ignore_case) {
  return FindByValues(values, partial_length, ignore_case, refreshed, false);
}

int TKVNIndexNavigator::FindRow(const TKVNSoughtKey& sought, bool& refreshed) {
  return FindBySought(sought, refreshed, false);
}

int TKVNIndexNavigator::FindKey(TKVNKeyValues& values, bool& refreshed) {
  return FindByValues(values, 0, false, refreshed, true);
}

bool TKVNIndexNavigator::KeyExists(TKVNKeyValues& values, std::int32_t row_number,
                                   bool& refreshed) {
  Select();
  refreshed = false;
  if (file_->GetRoot() == 0) return false;
  LevelGuard guard(this);
  int result = 0;
  if (!Descend([&](TKVNIndexPage& page, TKVNIndexKey& cursor) {
        return page.SearchExactRow(cursor, values, false);
      }, result)) {
    refreshed = true;
    return false;
  }
  TKVNIndexKey& leaf = levels_[static_cast<std::size_t>(depth_ - 1)]->Cursor;
  return leaf.Compare(values, 0, false) == 0 &&
         (Layout().IsPrimary() || leaf.GetRowID() == values.GetRowID()) &&
         leaf.GetRowNumber() == row_number;
}

void TKVNIndexNavigator::SetToSequence(std::int32_t n, bool& refreshed) {
  refreshed = false;
  // A change by another process restarts the walk; one that keeps happening is reported.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Select();
    const std::int32_t count = file_->Entry(index_).LeafEntries;
    if (file_->GetRoot() == 0) {
      ClearPosition();
      SetBOF(true).SetEOF(true);
      return;
    }
    bool stop = false;
    if (n > count) {
      Last();
    } else if (n > count / 2) {
      Last();
      for (std::int32_t i = 0; i < count - n && !IsBOF() && !refreshed_; ++i) Prior(stop);
    } else {
      First();
      for (std::int32_t i = 0; i < n - 1 && !IsEOF() && !refreshed_; ++i) Next(stop);
    }
    if (!refreshed_) return;
  }
  refreshed = true;
}

void TKVNIndexNavigator::UpdateBounds(bool check_before, bool check_after) {
  Select();
  if (file_->GetRoot() == 0 || !HasCurrent() ||
      (HasRange() && CompareWithRange(*current_key_) != 0)) {
    SetBOF(true).SetEOF(true);
    return;
  }
  bool stop = false;
  bool bof = false;
  bool eof = false;
  if (check_before) {
    if (IsBOF() || !Prior(stop))
      bof = true;
    else
      Next(stop);
  }
  if (check_after) {
    if (Next(stop))
      Prior(stop);
    else
      eof = true;
  }
  SetBOF(bof).SetEOF(eof);
}

std::int64_t TKVNIndexNavigator::Estimate(TKVNKeyValues& values, std::int32_t partial_length,
                                          bool ignore_case, bool& refreshed, bool after) {
  Select();
  refreshed = false;
  if (file_->GetRoot() == 0) return 0;
  LevelGuard guard(this);
  const TKVNIndexKeyLayout& layout = Layout();
  const bool unique = layout.IsPrimary() &&
                      values.Count() >= static_cast<std::int32_t>(layout.Parts.size()) &&
                      partial_length == 0;
  const std::int64_t interior = file_->AverageInteriorEntries();
  const std::int64_t leaf = file_->AverageLeafEntries();
  std::int64_t estimate = 0;
  int result = 0;
  // The values are read once for all the pages the descent passes.
  const TKVNSoughtKey sought(layout, values, partial_length, ignore_case);
  const bool ok = Descend([&](TKVNIndexPage& page, TKVNIndexKey& cursor) {
    int r = 0;
    if (after)
      r = unique ? page.SearchAfterUnique(cursor, sought) : page.SearchAfterPartial(cursor, sought);
    else
      r = unique ? page.SearchUniqueExact(cursor, sought) : page.SearchFirstPartial(cursor, sought);
    estimate = estimate + estimate * (page.IsLeaf() ? leaf : interior) + cursor.EntryIndex();
    return r;
  }, result);
  if (!ok) {
    refreshed = true;
    return 0;
  }
  return estimate;
}

std::int64_t TKVNIndexNavigator::EstimateKeysBefore(TKVNKeyValues& values,
                                                    std::int32_t partial_length, bool& refreshed,
                                                    bool ignore_case) {
  return Estimate(values, partial_length, ignore_case, refreshed, false);
}

std::int64_t TKVNIndexNavigator::EstimateKeysUpTo(TKVNKeyValues& values,
                                                  std::int32_t partial_length, bool& refreshed,
                                                  bool ignore_case) {
  return Estimate(values, partial_length, ignore_case, refreshed, true);
}

// ---------------------------------------------------------------------------------------------
// Changes

bool TKVNIndexNavigator::InsertKey(TKVNKeyValues& key, std::int32_t row_number, bool& refreshed) {
  Select();
  refreshed = false;
  if (file_->GetRoot() == 0) {
    TKVNIndexPage* root = file_->AllocatePage(kPageRootLeaf);
    PageGuard guard(file_, root);
    file_->SetRoot(root->GetNumber());
    root->InsertEntry(key, row_number, WorkKey());
    file_->BumpIndexStamp(index_);
    NoteTail(*root, WorkKey());
    WorkKey().SetPage(nullptr);
    return true;
  }
  bool tail_refreshed = false;
  if (AppendToTail(key, row_number, tail_refreshed)) return true;
  if (tail_refreshed) {
    refreshed = true;
    return false;
  }
  file_->BumpIndexStamp(index_);
  tail_leaf_ = 0;
  LevelGuard guard(this);
  int result = 0;
  // In the leaf the descent's search is the insert's own, and the entry goes where it ends.
  const TKVNSoughtKey sought(Layout(), key, 0, false);
  if (!Descend([&](TKVNIndexPage& page, TKVNIndexKey& cursor) {
        return page.IsLeaf() ? page.SearchInsertPosition(cursor, sought, appending_)
                             : page.SearchExactRow(cursor, sought, appending_);
      }, result)) {
    refreshed = true;
    return false;
  }
  TKVNIndexLevel& leaf = *levels_[static_cast<std::size_t>(depth_ - 1)];
  leaf.Page->PlaceEntry(key, row_number, leaf.Cursor, result, &sought);
  // Keys that keep landing at the end of their leaf (a table filled in key order, a result
  // generated in the order of its index) are looked for from the end next time.
  appending_ = leaf.Cursor.KeyPosition() == leaf.Page->GetKeyCount() - 1;
  const bool overflows = leaf.Page->Overflows();
  if (!overflows) NoteTail(*leaf.Page, leaf.Cursor);
  // A split moves the shape on, which InsertKeyInOrder finds.
  order_leaf_ = leaf.Page->GetNumber();
  order_shape_ = file_->ShapeStamp();
  // The key at the very end of the tree's last leaf, which is to split: it ends at the end of
  // the new last leaf, the tail that the next insert then appends to without a descent.
  const bool split_tail = overflows && leaf.Page->GetLink() == 0 &&
                          leaf.Cursor.KeyPosition() == leaf.Page->GetKeyCount() - 1 &&
                          leaf.Cursor.RowPosition() == leaf.Cursor.GetKeyRowCount() - 1;
  // Each separator is the first entry of its page: one placed after the leaf's first entry
  // changes none above, so only a split or a new first entry walks up.
  const bool first = leaf.Cursor.KeyPosition() == 0 && leaf.Cursor.RowPosition() == 0;
  if (first || overflows) WalkUp(depth_ - 1);
  if (split_tail) NoteSplitTail(*leaf.Page, row_number);
  return true;
}

bool TKVNIndexNavigator::InsertKeyInOrder(TKVNKeyValues& key, std::int32_t row_number,
                                          bool& refreshed) {
  if (InsertIntoOrderLeaf(key, row_number, refreshed)) return true;
  return !refreshed && InsertKey(key, row_number, refreshed);
}

bool TKVNIndexNavigator::InsertIntoOrderLeaf(TKVNKeyValues& key, std::int32_t row_number,
                                             bool& refreshed) {
  refreshed = false;
  if (order_leaf_ == 0) return false;
  Select();
  if (order_shape_ != file_->ShapeStamp() || file_->GetRoot() == 0) {
    order_leaf_ = 0;
    return false;
  }
  TKVNIndexPage* page = ReadRememberedLeaf(order_leaf_, refreshed);
  if (page == nullptr) return false;
  PageGuard guard(file_, page);
  if (!page->IsLeaf() || page->GetKeyCount() == 0 ||
      page->UsedBytes() + page->GetEntrySize() + page->GetRowEntrySize() > page->PageSize()) {
    order_leaf_ = 0;
    return false;
  }
  const TKVNSoughtKey sought(Layout(), key, 0, false);
  TKVNIndexKey& cursor = WorkKey();
  const int result = page->SearchInsertPosition(cursor, sought, appending_);
  const std::int32_t k = cursor.KeyPosition();
  const std::int32_t j = result == 0 ? cursor.RowPosition() : 0;
  // An entry of the leaf before the place keeps every separator above as it is; one after it,
  // or the next leaf's first, or no next leaf, bounds the place from above.
  const bool before = k > 0 || j > 0;
  bool after = result == 1 || (result == 0 && (k < page->GetKeyCount() - 1 ||
                                               j < page->KeyRowCountAt(k)));
  if (before && !after) {
    const std::int32_t next_number = page->GetLink();
    if (next_number == 0) {
      after = true;
    } else {
      TKVNIndexPage* next = file_->GetPageOfLayout(next_number, Layout(), refreshed);
      if (next == nullptr) {
        cursor.SetPage(nullptr);
        refreshed_ = true;
        order_leaf_ = 0;
        return false;
      }
      PageGuard next_guard(file_, next);
      TKVNIndexKey next_cursor(&Layout());
      const int next_result = next->SearchInsertPosition(next_cursor, sought, false);
      after = next->IsLeaf() && next_cursor.KeyPosition() == 0 &&
              (next_result == 1 || (next_result == 0 && next_cursor.RowPosition() == 0));
      next_cursor.SetPage(nullptr);
    }
  }
  if (!before || !after) {
    cursor.SetPage(nullptr);
    return false;
  }
  file_->BumpIndexStamp(index_);
  tail_leaf_ = 0;
  page->PlaceEntry(key, row_number, cursor, result, &sought);
  appending_ = cursor.KeyPosition() == page->GetKeyCount() - 1;
  NoteTail(*page, cursor);
  cursor.SetPage(nullptr);
  return true;
}

void TKVNIndexNavigator::NoteSplitTail(const TKVNIndexPage& split, std::int32_t row_number) {
  // The new last leaf is the one the split leaf now links to; the tail is noted only where
  // the key is found there at the end, as NoteTail notes a leaf.
  if (split.GetLink() == 0) return;
  bool refreshed = false;
  TKVNIndexPage* page = file_->GetPageOfLayout(split.GetLink(), Layout(), refreshed);
  if (page == nullptr) return;
  PageGuard guard(file_, page);
  if (page->GetPageType() != kPageLeaf || page->GetLink() != 0 || page->GetKeyCount() == 0)
    return;
  TKVNIndexKey& cursor = WorkKey();
  cursor.SetPage(page);
  cursor.ToLast();
  if (cursor.GetRowNumber() == row_number) NoteTail(*page, cursor);
  cursor.SetPage(nullptr);
}

// Forced inline into its two callers: every inserted key of a filled table passes here.
[[gnu::always_inline]] inline TKVNIndexPage* TKVNIndexNavigator::TailLeaf(bool& refreshed) {
  if (tail_leaf_ == 0) return nullptr;
  if (tail_shape_ != file_->ShapeStamp() || tail_stamp_ != file_->IndexStamp(index_) ||
      tail_root_ != file_->GetRoot()) {
    tail_leaf_ = 0;
    return nullptr;
  }
  TKVNIndexPage* page = ReadRememberedLeaf(tail_leaf_, refreshed);
  if (page == nullptr) return nullptr;
  const std::uint8_t type = page->GetPageType();
  if ((type == kPageLeaf || (type == kPageRootLeaf && tail_leaf_ == tail_root_)) &&
      page->GetLink() == 0)
    return page;
  file_->ReleasePage(page);
  tail_leaf_ = 0;
  return nullptr;
}

template <typename Append>
bool TKVNIndexNavigator::AppendAtTail(bool& refreshed, Append append) {
  TKVNIndexPage* page = TailLeaf(refreshed);
  if (page == nullptr) return false;
  PageGuard guard(file_, page);
  if (!append(*page)) {
    tail_leaf_ = 0;
    return false;
  }
  appending_ = true;
  tail_stamp_ = file_->BumpIndexStamp(index_);
  return true;
}

bool TKVNIndexNavigator::AppendToTail(TKVNKeyValues& key, std::int32_t row_number,
                                      bool& refreshed) {
  return AppendAtTail(refreshed, [&](TKVNIndexPage& page) {
    TKVNIndexKey& cursor = WorkKey();
    const bool appended = page.AppendEntry(key, row_number, cursor);
    cursor.SetPage(nullptr);
    return appended;
  });
}

bool TKVNIndexNavigator::AppendKeyBytesToTail(const std::uint8_t* key, bool same_key,
                                              std::int32_t row_id, std::int32_t row_number) {
  Select();
  if (file_->GetRoot() == 0) return false;
  bool refreshed = false;
  return AppendAtTail(refreshed, [&](TKVNIndexPage& page) {
    return page.AppendKeyBytes(key, same_key, row_id, row_number);
  });
}

bool TKVNIndexNavigator::InsertWholeNumber(std::int32_t number, std::int32_t row_id,
                                           std::int32_t row_number, bool& refreshed,
                                           bool gather) {
  // Nothing read or changed the file since the last key went to the end of the tail leaf:
  // a greater number goes after it too, while the leaf has room for it.
  if (gather && GatherWholeNumber(number, row_id, row_number)) {
    refreshed = false;
    return true;
  }
  if (gather_leaf_ != 0) file_->PlaceGatheredNumbers();
  Select();
  refreshed = false;
  if (file_->GetRoot() == 0) return false;
  TKVNIndexPage* page = TailLeaf(refreshed);
  if (page == nullptr) return refreshed;
  PageGuard guard(file_, page);
  // Where the page declines, InsertKey finds the tail leaf again and asks AppendEntry, so that
  // the tail is forgotten (or kept) as it alone decides.
  if (!page->AppendWholeNumber(number, row_id, row_number)) return false;
  appending_ = true;
  tail_stamp_ = file_->BumpIndexStamp(index_);
  // The keys after this one are gathered, as many as the leaf takes after it.
  const std::int32_t per_key = page->GetEntrySize() + page->GetRowEntrySize();
  const std::int32_t room = page->PageSize() - page->UsedBytes();
  if (gather && per_key > 0 && room >= per_key) {
    gather_leaf_ = tail_leaf_;
    gather_room_ = static_cast<std::size_t>(room / per_key);
    gather_last_ = number;
    gathered_count_ = 0;
    // Reserved to the room exactly before the slots are made, so that they take no more
    // memory than the keys can fill.
    if (gathered_.size() < gather_room_) {
      gathered_.reserve(gather_room_);
      gathered_.resize(gather_room_);
    }
    file_->gathering_ = this;
  }
  return true;
}

void TKVNIndexNavigator::PlaceGathered() {
  const std::int32_t leaf = gather_leaf_;
  gather_leaf_ = 0;
  if (gathered_count_ == 0) return;
  const std::span<const TKVNWholeNumberEntry> gathered(gathered_.data(), gathered_count_);
  Select();
  bool refreshed = false;
  TKVNIndexPage* page = file_->GetPageOfLayout(leaf, Layout(), refreshed);
  if (page != nullptr) {
    PageGuard guard(file_, page);
    // The keys counted their hits on the leaf as they came; this read of it is none of theirs.
    file_->CountCacheHits(-1);
    if (page->AppendWholeNumbers(gathered)) {
      tail_stamp_ = file_->BumpIndexStamp(index_);
      gathered_count_ = 0;
      return;
    }
  }
  // InsertKey may gather again: the keys leave the slots first, and take them along.
  std::vector<TKVNWholeNumberEntry> entries;
  entries.swap(gathered_);
  entries.resize(gathered_count_);
  gathered_count_ = 0;
  TKVNContainedIndexKeyValues key(&Layout());
  // Placed now, none gathered again: a read of the file waits for them.
  InsertWholeNumbers(entries, key, false);
}

void TKVNIndexNavigator::InsertWholeNumbers(std::span<const TKVNWholeNumberEntry> entries,
                                            TKVNContainedIndexKeyValues& key, bool gather) {
  for (const TKVNWholeNumberEntry& entry : entries) {
    bool refreshed = false;
    if (InsertWholeNumber(entry.Number, entry.RowID, entry.RowNumber, refreshed, gather))
      continue;
    // The first key, or one equal to the one before it.
    key.At(0).SetAsInteger(entry.Number);
    key.SetRowID(entry.RowID);
    InsertKey(key, entry.RowNumber, refreshed);
  }
}

void TKVNIndexNavigator::NoteTail(TKVNIndexPage& leaf, const TKVNIndexKey& cursor) {
  const bool at_end = leaf.GetLink() == 0 && cursor.KeyPosition() == leaf.GetKeyCount() - 1 &&
                      cursor.RowPosition() == cursor.GetKeyRowCount() - 1;
  // The stamps are read only while a tail leaf is noted, and noted again with it.
  if (!at_end) {
    tail_leaf_ = 0;
    return;
  }
  tail_leaf_ = leaf.GetNumber();
  tail_root_ = file_->GetRoot();
  tail_shape_ = file_->ShapeStamp();
  tail_stamp_ = file_->IndexStamp(index_);
}

void TKVNIndexNavigator::InsertSeparator(TKVNIndexLevel& parent, TKVNIndexPage& child) {
  WorkKey().SetPage(&child);
  {
    // The child's first key lies in the child's bytes: read once for the search and the write.
    const TKVNSoughtKey first(Layout(), WorkKey(), 0, false);
    parent.Page->InsertEntry(first, child.GetNumber(), parent.Cursor);
  }
  WorkKey().SetPage(nullptr);
}

bool TKVNIndexNavigator::FixSeparator(std::int32_t depth) {
  TKVNIndexPage& page = *levels_[static_cast<std::size_t>(depth)]->Page;
  TKVNIndexLevel& parent = *levels_[static_cast<std::size_t>(depth - 1)];
  if (page.GetKeyCount() == 0) return false;
  WorkKey().SetPage(&page);
  // A separator is mostly its child's first key byte for byte, which spares reading the values.
  const bool same = parent.Cursor.GetRowNumber() == page.GetNumber() &&
                    parent.Cursor.GetRowID() == WorkKey().GetRowID() &&
                    (SameStoredKey(parent.Cursor, WorkKey()) ||
                     parent.Cursor.Compare(WorkKey(), 0, false) == 0);
  WorkKey().SetPage(nullptr);
  if (same) return false;
  parent.Page->DeleteEntry(parent.Cursor);
  InsertSeparator(parent, page);
  return true;
}

void TKVNIndexNavigator::WalkUp(std::int32_t depth) {
  while (true) {
    TKVNIndexPage& page = *levels_[static_cast<std::size_t>(depth)]->Page;
    if (page.Overflows()) {
      TKVNIndexPage* sibling =
          file_->AllocateSplitPage(page.IsLeaf() ? kPageLeaf : kPageInterior);
      PageGuard guard(file_, sibling);
      if (page.IsLeaf()) {
        sibling->SetPreviousLeaf(page.GetNumber());
        sibling->SetLink(page.GetLink());
        if (page.GetLink() != 0) {
          TKVNIndexPage* next = file_->GetPage(page.GetLink());
          PageGuard next_guard(file_, next);
          next->SetPreviousLeaf(sibling->GetNumber());
        }
        page.SetLink(sibling->GetNumber());
      }
      page.SplitInto(*sibling);
      // A page of a single row entry does not split, and leaves the new page unfilled.
      if (sibling->GetKeyCount() == 0) ClearPastHeader(*sibling);
      if (depth == 0) {
        SplitRoot(page, *sibling);
        return;
      }
      FixSeparator(depth);
      InsertSeparator(*levels_[static_cast<std::size_t>(depth - 1)], *sibling);
      --depth;
      continue;
    }
    if (depth == 0 || !FixSeparator(depth)) return;
    --depth;
  }
}

void TKVNIndexNavigator::SplitRoot(TKVNIndexPage& root, TKVNIndexPage& sibling) {
  if (root.GetPageType() == kPageRootLeaf) {
    root.SetPageType(kPageLeaf);
  } else {
    root.SetPageType(kPageInterior);
    file_->AddInteriorPages(1);
    file_->AddInteriorEntries(root.GetRowEntryTotal() + sibling.GetRowEntryTotal());
  }
  TKVNIndexPage* new_root = file_->AllocatePage(kPageRootInterior);
  PageGuard guard(file_, new_root);
  file_->SetRoot(new_root->GetNumber());
  TKVNIndexKey cursor(&Layout());
  for (TKVNIndexPage* child : {&root, &sibling}) {
    WorkKey().SetPage(child);
    new_root->InsertEntry(WorkKey(), child->GetNumber(), cursor);
  }
  WorkKey().SetPage(nullptr);
}

void TKVNIndexNavigator::Unlink(TKVNIndexPage& leaf) {
  const std::int32_t previous = leaf.GetPreviousLeaf();
  const std::int32_t next = leaf.GetLink();
  if (previous != 0) {
    TKVNIndexPage* page = file_->GetPage(previous);
    PageGuard guard(file_, page);
    page->SetLink(next);
  }
  if (next != 0) {
    TKVNIndexPage* page = file_->GetPage(next);
    PageGuard guard(file_, page);
    page->SetPreviousLeaf(previous);
  }
}

void TKVNIndexNavigator::CollapseRoot(TKVNIndexPage& root) {
  WorkKey().SetPage(&root);
  const std::int32_t n = WorkKey().GetRowNumber();
  WorkKey().SetPage(nullptr);
  TKVNIndexPage* child = file_->GetPage(n);
  PageGuard guard(file_, child);
  if (child->IsLeaf()) {
    child->SetPageType(kPageRootLeaf);
  } else {
    file_->AddInteriorPages(-1);
    file_->AddInteriorEntries(-child->GetRowEntryTotal());
    child->SetPageType(kPageRootInterior);
  }
  child->SetLink(0);
  child->SetPreviousLeaf(0);
  file_->FreePage(&root);
  file_->SetRoot(n);
}

bool TKVNIndexNavigator::DeleteKey(TKVNKeyValues& key, bool& refreshed) {
  Select();
  refreshed = false;
  file_->BumpIndexStamp(index_);
  tail_leaf_ = 0;
  const TKVNIndexKeyLayout& layout = Layout();
  // Formatted only when raised: every deleted key would pay for it otherwise.
  const auto missing = [&layout] {
    return FormatText("The index %s is missing a required key", {layout.Name});
  };
  if (file_->GetRoot() == 0) {
    if (layout.IsText()) return true;
    RaiseCorrupt(missing());
  }
  LevelGuard guard(this);
  int result = 0;
  // The key is read once for every page of the descent.
  const TKVNSoughtKey sought(layout, key, 0, false);
  if (!Descend([&](TKVNIndexPage& page, TKVNIndexKey& cursor) {
        return page.SearchExactRow(cursor, sought);
      }, result)) {
    refreshed = true;
    return false;
  }
  std::int32_t depth = depth_ - 1;
  TKVNIndexLevel& leaf = *levels_[static_cast<std::size_t>(depth)];
  const bool exact = result == 0 && leaf.Cursor.Compare(key, 0, false) == 0 &&
                     (layout.IsPrimary() || leaf.Cursor.GetRowID() == key.GetRowID());
  if (!exact) {
    if (layout.IsText()) return true;
    RaiseCorrupt(missing());
  }
  leaf.Page->DeleteEntry(leaf.Cursor);
  while (true) {
    TKVNIndexLevel& level = *levels_[static_cast<std::size_t>(depth)];
    TKVNIndexPage& page = *level.Page;
    if (!page.Underfull()) break;
    const std::uint8_t type = page.GetPageType();
    if (type == kPageRootLeaf) {
      if (page.GetKeyCount() == 0) {
        file_->FreePage(&page);
        file_->SetRoot(0);
        return true;
      }
      break;
    }
    if (type == kPageRootInterior) {
      if (page.GetRowEntryTotal() == 0) {
        file_->FreePage(&page);
        file_->SetRoot(0);
        return true;
      }
      if (page.GetRowEntryTotal() == 1) {
        CollapseRoot(page);
        return true;
      }
      break;
    }
    TKVNIndexLevel& parent = *levels_[static_cast<std::size_t>(depth - 1)];
    if (page.GetKeyCount() == 0) {
      if (page.IsLeaf()) Unlink(page);
      file_->FreePage(&page);
      parent.Page->DeleteEntry(parent.Cursor);
      --depth;
      continue;
    }
    if (!page.IsLeaf() || page.GetPreviousLeaf() == 0) break;
    TKVNIndexPage* previous = file_->GetPage(page.GetPreviousLeaf());
    PageGuard previous_guard(file_, previous);
    if (previous->GetKeyCount() == 0 || !page.FitsWith(*previous)) break;
    std::int32_t shared = 0;
    if (!layout.IsPrimary()) {
      TKVNIndexKey last(&layout, previous);
      last.ToLast();
      level.Cursor.SetPage(&page);
      if (last.Compare(level.Cursor, 0, false) == 0) {
        last.SetKeyRowCount(last.GetKeyRowCount() + level.Cursor.GetKeyRowCount());
        shared = 1;
      }
    }
    page.MergeInto(*previous, shared);
    previous->SetLink(page.GetLink());
    if (page.GetLink() != 0) {
      TKVNIndexPage* next = file_->GetPage(page.GetLink());
      PageGuard next_guard(file_, next);
      next->SetPreviousLeaf(previous->GetNumber());
    }
    file_->FreePage(&page);
    parent.Page->DeleteEntry(parent.Cursor);
    --depth;
  }
  WalkUp(depth);
  return true;
}

}  // namespace kvn
