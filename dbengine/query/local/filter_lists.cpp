// Filter lists, the key-range filters and a cursor's filter levels with the rebuild of its
// bitmap. A level's rows are the intersection of its active filters' bitmaps; its key ranges
// merge into one combined range that the indexed cursor navigates within, and a result under
// 2 percent of the table narrows that range to the lowest and highest key of its rows.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "dbengine/foundation/row_values.h"
#include "dbengine/query/local/filter_scans.h"
#include "dbengine/query/local/filters.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

// The lowest and highest keys of two ranges: start keeps the lower, end the higher.
void KeepLower(TKVNContainedIndexKeyValues& mine, TKVNContainedIndexKeyValues& other) {
  if (other.Compare(mine, 0, false) < 0) mine.AssignKey(other);
}
void KeepHigher(TKVNContainedIndexKeyValues& mine, TKVNContainedIndexKeyValues& other) {
  if (other.Compare(mine, 0, false) > 0) mine.AssignKey(other);
}

// The cursor bitmap takes the members of a filter's bitmap that lie within its own bound: a
// bitmap worked out when the table had more rows may hold rows past the table's end.
void AssignWithinBound(TKVNSparseBitmap& cursor_bitmap, const TKVNSparseBitmap& source) {
  const std::int32_t bound = cursor_bitmap.UpperBound();
  cursor_bitmap.Assign(source);
  cursor_bitmap.SetUpperBound(bound);
  if (source.UpperBound() > bound) cursor_bitmap.AndWith(source);
}

}  // namespace

// ---- TKVNRangeFilter

TKVNRangeFilter::~TKVNRangeFilter() = default;

void TKVNRangeFilter::SetActive(bool value) {
  TKVNLocalFilter::SetActive(value);
  if (!value) range_set_ = false;
}

void TKVNRangeFilter::Prepare(std::int32_t index_number) {
  if (prepared_) return;
  const TKVNIndexKeyLayout* layout = &Cursor()->FilterTable().IndexLayout(index_number);
  index_number_ = index_number;
  start_ = std::make_unique<TKVNContainedIndexKeyValues>(layout);
  end_ = std::make_unique<TKVNContainedIndexKeyValues>(layout);
  prepared_ = true;
}

void TKVNRangeFilter::Unprepare() {
  start_.reset();
  end_.reset();
  prepared_ = false;
}

void TKVNRangeFilter::MergeRange(TKVNLocalFilter& other) {
  auto* range = dynamic_cast<TKVNRangeFilter*>(&other);
  if (range == nullptr || !range->Active() || !range->Prepared()) return;
  if (prepared_ && index_number_ != range->IndexNumber()) Unprepare();
  Prepare(range->IndexNumber());
  if (!range_set_) {
    start_->AssignKey(*range->StartValues());
    end_->AssignKey(*range->EndValues());
    Bitmap().Assign(range->Bitmap());
    range_set_ = true;
    return;
  }
  KeepLower(*start_, *range->StartValues());
  KeepHigher(*end_, *range->EndValues());
  Bitmap().AndWith(range->Bitmap());
}

void TKVNRangeFilter::Evaluate(std::int32_t mode, std::int32_t index_number) {
  (void)mode;
  Prepare(index_number);
  IndexNavigator(index_number_).ScanRange(Bitmap(), *start_, *end_);
}

bool TKVNRangeFilter::RowMatches(TKVNRowValues& row) { return Cursor()->IsKeyInRange(row); }

void TKVNRangeFilter::RowInserted(std::int32_t row_number, TKVNRowValues& row) {
  CoverRow(row_number);
  Bitmap().Include(row_number);
  if (!Cursor()->IsKeyInRange(row)) Bitmap().Exclude(row_number, false);
}

void TKVNExprRangeFilter::Evaluate(std::int32_t mode, std::int32_t index_number) {
  (void)mode;
  if (Prepared() && IndexNumber() != index_number) Unprepare();
  Prepare(index_number);
  PhysicalNavigator().FindKeyBounds(Bitmap(), IndexNumber(), *StartValues(), *EndValues());
}

void TKVNSeqRangeFilter::Evaluate(std::int32_t mode, std::int32_t index_number) {
  (void)mode;
  if (Prepared() && IndexNumber() != index_number) Unprepare();
  Prepare(index_number);
  TKVNSparseBitmap& bitmap = Bitmap();
  TKVNFilterIndexNavigator& navigator = IndexNavigator(IndexNumber());
  for (;;) {
    bitmap.Clear();
    bool refreshed = false;
    navigator.SetToSequence(FirstSequence, refreshed);
    if (refreshed) continue;
    // The navigator settles on the last key for a position past the end; such a range
    // holds no rows.
    const std::int32_t keys =
        Cursor()->FilterTable().GetIndexManager()->Entry(IndexNumber()).LeafEntries;
    if (!navigator.HasCurrent() || navigator.GetCurrentRow() == 0 || FirstSequence > keys ||
        LastSequence < std::max(FirstSequence, 1)) {
      StartValues()->SetAllNull();
      EndValues()->SetAllNull();
      return;
    }
    StartValues()->AssignKey(navigator.CurrentKey());
    std::int32_t sequence = std::max(FirstSequence, 1);
    bool more = true;
    while (more && sequence <= LastSequence) {
      EndValues()->AssignKey(navigator.CurrentKey());
      const std::int32_t row = navigator.GetCurrentRow();
      if (row > 0 && row <= bitmap.UpperBound()) bitmap.Include(row);
      bool stop = false;
      more = navigator.Next(stop);
      ++sequence;
    }
    if (navigator.WasRefreshed()) continue;
    return;
  }
}

// ---- TKVNLocalFilters

TKVNLocalFilters::~TKVNLocalFilters() { Clear(); }

void TKVNLocalFilters::Add(TKVNLocalFilter* filter, bool order_by_level) {
  std::atomic_ref<std::int32_t> counter(id_counter_);
  filter->SetHandle(counter.fetch_add(1) + 1);
  std::size_t at = 0;
  while (at < items_.size()) {
    const TKVNLocalFilter& item = *items_[at];
    if (item.Kind() > filter->Kind()) break;
    if (item.Kind() == filter->Kind() && order_by_level && item.Level() < filter->Level()) break;
    ++at;
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), filter);
  if (Count() > capacity_) capacity_ = (Count() + 7) / 8 * 8;
}

void TKVNLocalFilters::Remove(TKVNLocalFilter* filter) {
  auto it = std::find(items_.begin(), items_.end(), filter);
  if (it == items_.end()) return;
  items_.erase(it);
  if (auto* condition = dynamic_cast<TKVNExprFilter*>(filter))
    if (auto* shared = dynamic_cast<TKVNQueryFilterExpr*>(&condition->Expression()))
      shared->ReleaseSharedTree();
  delete filter;
}

void TKVNLocalFilters::MoveBehindKind(TKVNLocalFilter* filter) {
  auto it = std::find(items_.begin(), items_.end(), filter);
  if (it == items_.end()) return;
  items_.erase(it);
  std::size_t at = 0;
  while (at < items_.size() && items_[at]->Kind() <= filter->Kind()) ++at;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), filter);
}

void TKVNLocalFilters::Clear() {
  for (TKVNLocalFilter* filter : items_) delete filter;
  items_.clear();
}

TKVNLocalFilter* TKVNLocalFilters::Find(std::int32_t id) {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKVNLocalFilter* filter = Item(i);
    if (filter->Handle() != id) continue;
    filter->SetReevaluateFollowing(false);
    filter->SetPosition(i);
    for (std::int32_t j = i; j < Count(); ++j)
      if (Item(j)->Active() && Item(j)->Level() < kLevelIndexed) {
        filter->SetReevaluateFollowing(true);
        break;
      }
    return filter;
  }
  cursor_->RaiseFilterError("Filter not found");
  return nullptr;  // not reached: the error is raised
}

bool TKVNLocalFilters::AnyActive() const {
  return std::any_of(items_.begin(), items_.end(),
                     [](const TKVNLocalFilter* filter) { return filter->Active(); });
}

bool TKVNLocalFilters::RowMatches(TKVNRowValues& row) {
  for (TKVNLocalFilter* filter : items_)
    if (filter->Active() && !filter->RowMatches(row)) return false;
  return true;
}

void TKVNLocalFilters::RowUpdated(std::int32_t row_number, TKVNRowValues& row) {
  for (TKVNLocalFilter* filter : items_)
    if (filter->Active()) filter->RowUpdated(row_number, row);
}

void TKVNLocalFilters::RowDeleted(std::int32_t row_number) {
  for (TKVNLocalFilter* filter : items_)
    if (filter->Active()) filter->RowDeleted(row_number);
}

void TKVNLocalFilters::EvaluateFrom(std::int32_t position, std::int32_t upper_bound,
                                    std::int32_t index_number) {
  for (std::int32_t i = std::max(position, 0); i < Count(); ++i)
    EvaluateOne(*Item(i), upper_bound, index_number);
}

void TKVNLocalFilters::EvaluateOne(TKVNLocalFilter& filter, std::int32_t upper_bound,
                                   std::int32_t index_number) {
  if (upper_bound <= 0 || !filter.Active()) return;
  TKVNSparseBitmap& bitmap = filter.Bitmap();
  bitmap.SetUpperBound(upper_bound);
  std::int32_t mode = kFilterModeFresh;
  if (filter.Level() != kLevelIndexed) {
    for (TKVNLocalFilter* before : items_) {
      if (before == &filter) break;
      if (!before->Active()) continue;
      if (mode == kFilterModeFresh) {
        bitmap.Assign(before->Bitmap());
        bitmap.SetUpperBound(upper_bound);
        mode = kFilterModeRestrict;
      } else {
        bitmap.AndWith(before->Bitmap());
      }
    }
  }
  const std::optional<TKVNTableRead> read = FilterTableRead(cursor_->FilterTable());
  filter.Evaluate(mode, index_number);
}

void TKVNLocalFilters::CombineInto(TKVNSparseBitmap& cursor_bitmap,
                                   TKVNLocalFilter& combined_range,
                                   TKVNFilterCombineState& state) {
  for (TKVNLocalFilter* filter : items_) {
    if (!filter->Active()) continue;
    if (filter->Kind() == kFilterKindRange) {
      combined_range.MergeRange(*filter);
      state.RangeSeen = true;
    } else {
      state.ConditionSeen = true;
    }
    if (!state.FirstDone) {
      AssignWithinBound(cursor_bitmap, filter->Bitmap());
      state.FirstDone = true;
    } else {
      cursor_bitmap.AndWith(filter->Bitmap());
    }
  }
}

// ---- Levels and the cursor bitmap

TKVNFilterLevel::TKVNFilterLevel(TKVNFilterCursor* cursor, std::int32_t index)
    : QueryFilters(cursor),
      UserFilters(cursor),
      IndexNumber(index),
      KeyRange(new TKVNRangeFilter(cursor)),
      CombinedRange(cursor),
      ExprRange(cursor),
      SeqRange(cursor) {
  UserFilters.Add(KeyRange, true);
}

TKVNFilterLevel::~TKVNFilterLevel() = default;

TKVNCursorFilters::TKVNCursorFilters(TKVNFilterCursor* cursor) : cursor_(cursor) {
  // The cursor's own level, over no index yet: its filters and ranges go there until a view
  // pushes one above it.
  PushLevel(-1);
}

TKVNCursorFilters::~TKVNCursorFilters() = default;

void TKVNCursorFilters::PushLevel(std::int32_t index_number) {
  levels_.push_back(std::make_unique<TKVNFilterLevel>(cursor_, index_number));
}

void TKVNCursorFilters::SetBoundFromTable() {
  ++bitmap_version_;
  bitmap_.SetUpperBound(cursor_->FilterTable().GetBlockCount());
}

void TKVNCursorFilters::RecomputeFiltersActive() {
  filters_active_ = false;
  for (auto& level : levels_)
    if (level->QueryFilters.AnyActive() || level->UserFilters.AnyActive() ||
        level->SeqRangeSet)
      filters_active_ = true;
}

TKVNCursorFilters::ReadStart TKVNCursorFilters::NoteReadStart(TKVNTableManager& table) {
  if (!table.ReadDeferred()) return {};
  return {true, table.GetUpdateCounter()};
}

void TKVNCursorFilters::EvaluatedWhole(const ReadStart& start) {
  // The filters of an operation begun in a read that put its lock off read cached blocks.
  // The first block that had to come from disk took the lock and read the files again; when
  // it found another process's change, the cache went and the counter moved. The bitmaps
  // evaluated before then show the table as it was, and a scan that met the change started
  // again over the table as it is from where its own rows stood, which may hold rows
  // excluded by what it read before. Every filter is evaluated again, then, under the lock
  // from the bound on: the lock the change was found under, or one taken here.
  if (!start.Deferred) return;
  TKVNTableManager& table = cursor_->FilterTable();
  if (table.GetUpdateCounter() == start.Counter) return;
  TKVNTableReadSpans read({&table});
  Refresh();
}

void TKVNCursorFilters::Activate(TKVNLocalFilters& list, std::int32_t id) {
  const ReadStart start = NoteReadStart(cursor_->FilterTable());
  SetBoundFromTable();
  TKVNLocalFilter* filter = list.Find(id);
  filter->SetActive(true);
  filters_active_ = true;
  if (filter->ReevaluateFollowing())
    list.EvaluateFrom(filter->Position(), bitmap_.UpperBound(), Top().IndexNumber);
  else
    list.EvaluateOne(*filter, bitmap_.UpperBound(), Top().IndexNumber);
  Rebuild();
  EvaluatedWhole(start);
}

TKVNExprFilter* TKVNCursorFilters::LookupCondition(TKVNLocalFilters& list, std::int32_t id,
                                                   bool alone,
                                                   const TKVNExprFilter::KeySeek*& whole_seek) {
  if (fixed_bitmap_ || ActiveIndex >= 0) return nullptr;
  TKVNFilterLevel& level = Top();
  if (&list != &level.QueryFilters || level.SeqRangeSet || level.UserFilters.AnyActive())
    return nullptr;
  // The levels below let every row through.
  for (std::size_t n = 0; n + 1 < levels_.size(); ++n) {
    const TKVNFilterLevel& below = *levels_[n];
    if (below.SeqRangeSet || below.QueryFilters.AnyActive() || below.UserFilters.AnyActive())
      return nullptr;
  }
  TKVNTableManager& table = cursor_->FilterTable();
  if (table.GetBlockCount() <= 0) return nullptr;
  TKVNLocalFilter* filter = list.Find(id);
  if (filter->Kind() != kFilterKindExpr) return nullptr;
  // Filters of the expression kind are conditions, so are the active ones checked below.
  auto* condition = static_cast<TKVNExprFilter*>(filter);
  // Active filters before it keep their bitmaps; those behind it must test row by row, as
  // Activate evaluates them again on the rows the filters before them let through.
  bool behind = false;
  bool any_before = false;
  lookup_behind_.clear();
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    TKVNLocalFilter* other = list.Item(i);
    if (other == filter) {
      behind = true;
      continue;
    }
    if (!other->Active()) continue;
    if (other->Kind() != kFilterKindExpr) return nullptr;
    if (behind && other->Level() == kLevelIndexed) return nullptr;
    if (!behind) any_before = true;
    if (behind) lookup_behind_.push_back(static_cast<TKVNExprFilter*>(other));
  }
  // A filter that indexes answer only in part is evaluated on the rows of the filters before
  // it; one whose key seek answers it whole is served while no active filter stands there.
  if (filter->Level() != kLevelIndexed && any_before) return nullptr;
  if (alone && (any_before || !lookup_behind_.empty())) return nullptr;
  whole_seek = condition->WholeKeySeek();
  TKVNExprToken* tested = nullptr;
  if (filter->Level() != kLevelIndexed && whole_seek == nullptr &&
      condition->EqualityBesideTest(tested) == nullptr)
    return nullptr;
  return condition;
}

bool TKVNCursorFilters::ActivateForLookup(TKVNLocalFilters& list, std::int32_t id) {
  // Beyond this many rows whole bitmaps combine faster than rows tested one by one.
  constexpr std::size_t kMaxLookupRows = 64;
  const TKVNExprFilter::KeySeek* whole_seek = nullptr;
  TKVNExprFilter* condition = LookupCondition(list, id, false, whole_seek);
  if (condition == nullptr) return false;
  TKVNLocalFilter* filter = condition;
  TKVNFilterLevel& level = Top();
  TKVNTableManager& table = cursor_->FilterTable();
  // A key equality whose filters behind test further columns of an index that leads with its
  // own is sought with them in one key: the rows it finds need no test of those filters.
  joint_answered_.clear();
  if (whole_seek == nullptr && filter->Level() == kLevelIndexed && !lookup_behind_.empty())
    whole_seek = condition->SeekWithFiltersBehind(lookup_behind_, joint_answered_);
  joint_lookup_ = joint_answered_.empty() ? nullptr : filter;

  const ReadStart start = NoteReadStart(table);
  SetBoundFromTable();
  filter->SetActive(true);
  filters_active_ = true;
  const std::int32_t bound = bitmap_.UpperBound();
  // The rows of the last lookup, if still unwritten, never reach the bitmap: this lookup's
  // take their place, or the rebuild below writes it whole.
  lookup_unwritten_ = false;
  lookup_rows_.clear();
  // An equality on an index key (or an AND of equalities that make up a key) gives its rows
  // straight from the index as a list, which the filter keeps instead of its bitmap; another
  // condition is evaluated into its bitmap.
  // One read of the table serves the find and the tests of the rows it finds.
  const std::optional<TKVNTableRead> read = FilterTableRead(table);
  const bool listed = condition->FindEqualityRows(whole_seek, bound, lookup_rows_);
  if (listed) {
    filter->SetListedRows(lookup_rows_, bound);
  } else {
    list.EvaluateOne(*filter, bound, level.IndexNumber);
    std::int32_t row = 0;
    while (lookup_rows_.size() <= kMaxLookupRows && filter->Bitmap().FindNext(row) &&
           row <= bound)
      lookup_rows_.push_back(row);
  }
  if (lookup_rows_.size() > kMaxLookupRows) {
    if (filter->ReevaluateFollowing())
      list.EvaluateFrom(filter->Position() + 1, bound, level.IndexNumber);
    Rebuild();
    EvaluatedWhole(start);
    return true;
  }
  std::erase_if(lookup_rows_, [&](std::int32_t candidate) {
    for (std::int32_t i = 0; i < filter->Position(); ++i) {
      TKVNLocalFilter* before = list.Item(i);
      if (before->Active() && !before->Bitmap().IsSet(candidate)) return true;
    }
    return false;
  });
  // Each filter behind restricts the rows found so far, its bitmap left as Activate leaves it.
  for (std::int32_t i = filter->Position() + 1; i < list.Count(); ++i) {
    TKVNLocalFilter* later = list.Item(i);
    if (!later->Active()) continue;
    if (std::find(joint_answered_.begin(), joint_answered_.end(), later) != joint_answered_.end()) {
      later->SetListedRows(lookup_rows_, bound);
      continue;
    }
    // A row-by-row condition tests the list itself and keeps what is left as its rows.
    const bool tested = static_cast<TKVNExprFilter*>(later)->KeepRowsItHolds(lookup_rows_);
    if (tested) {
      later->SetListedRows(lookup_rows_, bound);
      continue;
    }
    TKVNSparseBitmap& rows = later->Bitmap();
    rows.Clear();
    rows.SetUpperBound(bound);
    for (const std::int32_t candidate : lookup_rows_) rows.Include(candidate);
    later->Evaluate(kFilterModeRestrict, level.IndexNumber);
    std::erase_if(lookup_rows_, [&](std::int32_t candidate) { return !rows.IsSet(candidate); });
  }

  ++bitmap_version_;
  for (auto& each : levels_) {
    each->CombinedRange.SetActive(false);
    each->ExprRange.SetActive(false);
    each->SeqRange.SetActive(false);
  }
  lookup_unwritten_ = true;
  lookup_version_ = bitmap_version_;
  filtered_row_count_ = static_cast<std::int32_t>(lookup_rows_.size());
  EvaluatedWhole(start);
  return true;
}

std::optional<bool> TKVNCursorFilters::LookupFindsRow(TKVNLocalFilters& list, std::int32_t id) {
  const TKVNExprFilter::KeySeek* whole_seek = nullptr;
  TKVNExprFilter* condition = LookupCondition(list, id, true, whole_seek);
  if (condition == nullptr) return std::nullopt;
  TKVNTableManager& table = cursor_->FilterTable();
  const ReadStart start = NoteReadStart(table);
  bool listed = false;
  {
    const std::optional<TKVNTableRead> read = FilterTableRead(table);
    listed = condition->FindEqualityRows(whole_seek, table.GetBlockCount(), probe_rows_, true);
  }
  // A read begun without its lock that met another process's change may have tested rows as
  // they were before it: the look-up proper evaluates every filter again then.
  if (!listed || (start.Deferred && table.GetUpdateCounter() != start.Counter))
    return std::nullopt;
  return !probe_rows_.empty();
}

void TKVNCursorFilters::WriteLookupRows() {
  lookup_unwritten_ = false;
  bitmap_.AssignValues(lookup_rows_);
}

void TKVNCursorFilters::Deactivate(TKVNLocalFilters& list, std::int32_t id) {
  const ReadStart start = NoteReadStart(cursor_->FilterTable());
  SetBoundFromTable();
  TKVNLocalFilter* filter = list.Find(id);
  if (filter->Active()) {
    filter->SetActive(false);
    if (filter->ReevaluateFollowing())
      list.EvaluateFrom(filter->Position() + 1, bitmap_.UpperBound(), Top().IndexNumber);
  }
  RecomputeFiltersActive();
  Rebuild();
  EvaluatedWhole(start);
}

void TKVNCursorFilters::Drop(TKVNLocalFilters& list, std::int32_t id) {
  const ReadStart start = NoteReadStart(cursor_->FilterTable());
  SetBoundFromTable();
  TKVNLocalFilter* filter = list.Find(id);
  const bool following = filter->ReevaluateFollowing();
  const std::int32_t position = filter->Position();
  // A joint look-up left its filter only the rows that the filters it answered let through:
  // without one of them, the look-up's own rows are found again.
  TKVNLocalFilter* joint = joint_lookup_;
  const bool answered = joint != nullptr && std::find(joint_answered_.begin(), joint_answered_.end(),
                                                      filter) != joint_answered_.end();
  if (answered || joint == filter) joint_lookup_ = nullptr;
  list.Remove(filter);
  if (answered) list.EvaluateOne(*joint, bitmap_.UpperBound(), Top().IndexNumber);
  if (following) list.EvaluateFrom(position, bitmap_.UpperBound(), Top().IndexNumber);
  RecomputeFiltersActive();
  Rebuild();
  EvaluatedWhole(start);
}

void TKVNCursorFilters::Refresh() {
  if (!Filtered()) return;
  const ReadStart start = NoteReadStart(cursor_->FilterTable());
  SetBoundFromTable();
  for (auto& level : levels_) {
    level->QueryFilters.EvaluateFrom(0, bitmap_.UpperBound(), level->IndexNumber);
    level->UserFilters.EvaluateFrom(0, bitmap_.UpperBound(), level->IndexNumber);
  }
  Rebuild();
  EvaluatedWhole(start);
}

void TKVNCursorFilters::Rebuild() {
  // A rebuild that finds nothing to combine leaves the bitmap as the lookup left it.
  if (lookup_unwritten_) WriteLookupRows();
  ++bitmap_version_;
  for (auto& level : levels_) {
    level->CombinedRange.SetActive(false);
    level->ExprRange.SetActive(false);
    level->SeqRange.SetActive(false);
  }
  if (!Filtered()) return;
  if (bitmap_.UpperBound() <= 0) {
    filtered_row_count_ = 0;
    return;
  }
  // A level with nothing active lets every row through. Its rows are never written out: the
  // first level that restricts takes its own rows as they stand, and the bitmap holds every
  // row of the table only when no level restricts at all.
  TKVNFilterCombineState state;
  for (auto& each : levels_) {
    TKVNFilterLevel& level = *each;
    state.RangeSeen = false;
    state.ConditionSeen = false;
    level.QueryFilters.CombineInto(bitmap_, level.CombinedRange, state);
    if (!level.SeqRangeSet) level.UserFilters.CombineInto(bitmap_, level.CombinedRange, state);
    if (state.FirstDone) {
      if (state.ConditionSeen && ActiveIndex >= 0 && level.IndexNumber >= 0) {
        const double share = 100.0 * bitmap_.Count() / bitmap_.UpperBound();
        if (std::nearbyint(share) < 2) {
          TKVNExprRangeFilter& range = level.ExprRange;
          range.Bitmap().Assign(bitmap_);
          TKVNTableRead read(cursor_->FilterTable());
          range.Evaluate(kFilterModeFresh, level.IndexNumber);
          range.SetActive(true);
          level.CombinedRange.MergeRange(range);
        }
      }
    }
    if (level.SeqRangeSet) {
      level.SeqRange.Bitmap().SetUpperBound(bitmap_.UpperBound());
      TKVNTableRead read(cursor_->FilterTable());
      level.SeqRange.Evaluate(kFilterModeFresh, level.IndexNumber);
      level.SeqRange.SetActive(true);
      level.CombinedRange.MergeRange(level.SeqRange);
    }
    if (!state.RangeSeen && !level.ExprRange.Active() && !level.SeqRange.Active()) continue;
    level.CombinedRange.SetActive(true);
    // The level's ranges restrict what the filters so far let through, the level's own
    // filters included; with nothing before them they give the rows themselves.
    if (state.FirstDone) {
      bitmap_.AndWith(level.CombinedRange.Bitmap());
    } else {
      AssignWithinBound(bitmap_, level.CombinedRange.Bitmap());
      state.FirstDone = true;
    }
    if (level.SeqRange.Active()) level.UserFilters.CombineInto(bitmap_, level.CombinedRange, state);
  }
  if (!state.FirstDone) bitmap_.IncludeAll();
  filtered_row_count_ = bitmap_.Count();
}

void TKVNCursorFilters::SetSequenceRange(std::int32_t first, std::int32_t last) {
  SetBoundFromTable();
  TKVNFilterLevel& level = Top();
  level.SeqRangeSet = true;
  level.SeqRange.FirstSequence = first;
  level.SeqRange.LastSequence = last;
  filters_active_ = true;
  Rebuild();
}

void TKVNCursorFilters::CancelSequenceRange() {
  SetBoundFromTable();
  Top().SeqRangeSet = false;
  Top().SeqRange.SetActive(false);
  RecomputeFiltersActive();
  Rebuild();
}

bool TKVNCursorFilters::RowMatches(TKVNRowValues& row) {
  if (!Filtered()) return true;
  for (auto& level : levels_)
    if (!level->QueryFilters.RowMatches(row) || !level->UserFilters.RowMatches(row)) return false;
  return true;
}

void TKVNCursorFilters::RowChanged(std::int32_t row_number, bool deleted, TKVNRowValues& row) {
  if (fixed_bitmap_) return;
  SetBoundFromTable();
  if (Filtered()) {
    for (auto& level : levels_) {
      for (TKVNLocalFilters* list : {&level->QueryFilters, &level->UserFilters}) {
        if (deleted)
          list->RowDeleted(row_number);
        else
          list->RowUpdated(row_number, row);
      }
    }
  }
  Rebuild();
}

void TKVNCursorFilters::GiveBackNavigators() noexcept {
  for (auto& level : levels_) {
    for (TKVNLocalFilters* list : {&level->QueryFilters, &level->UserFilters})
      for (std::int32_t i = 0; i < list->Count(); ++i) list->Item(i)->GiveBackNavigators();
    level->CombinedRange.GiveBackNavigators();
    level->ExprRange.GiveBackNavigators();
    level->SeqRange.GiveBackNavigators();
  }
}

void TKVNCursorFilters::SetFixedBitmap(bool value) {
  ++bitmap_version_;
  if (value && !fixed_bitmap_ && !filters_active_) {
    SetBoundFromTable();
    filtered_row_count_ = bitmap_.UpperBound();
    Bitmap().IncludeAll();
  }
  fixed_bitmap_ = value;
}

}  // namespace kvn
