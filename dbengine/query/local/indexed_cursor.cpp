// The local cursor in the order of its active index: key searches, key ranges and sequence
// ranges on that index. The physical navigator always stands on the index navigator's row, so
// that reading and changing rows work as in physical order.
#include <algorithm>
#include <type_traits>

#include "dbengine/query/local/local_cursor.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

// The accepted rows are few when they are at most one in kFewRowsShare of the table's rows
// and no more than kFewRowsMost: their keys are then held in order, which costs a row read
// each, instead of walking the index entries between them on every move.
constexpr std::int64_t kFewRowsShare = 8;
constexpr std::int32_t kFewRowsMost = 65536;

}  // namespace

TKVNIndexedLocalCursor::TKVNIndexedLocalCursor(TKVNTableManager& table,
                                               TKVNLocalExprEvaluator& evaluator,
                                               const std::string& name, bool open_option,
                                               bool read_only, bool table_columns)
    : TKVNLocalCursor(table, evaluator, name, open_option, read_only, table_columns) {
  indexed_ = true;
}

TKVNCursorIndexNavigator& TKVNIndexedLocalCursor::Active() {
  return IndexNavigatorOf(active_index_);
}

void TKVNIndexedLocalCursor::SetActiveIndex(std::int32_t index) {
  return Logged(200, [&] {
    if (index != active_index_ && index >= 0 &&
        index < static_cast<std::int32_t>(Indexes().size())) {
      ReadScope scope(*this);
      TKVNCursor::SetActiveIndex(index);
      active_ = &IndexNavigatorOf(index);
      active_index_ = index;
      TKVNFilterLevel& top = Filters().Top();
      top.IndexNumber = index;
      top.CombinedRange.SetActive(false);
      top.ExprRange.SetActive(false);
      top.KeyRange->Unprepare();
      if (top.KeyRange->Active())
        Filters().Deactivate(top.UserFilters, top.KeyRange->Handle());
      Resynchronise();
    }
    SkipRejectedRows(0);
  });
}

bool TKVNIndexedLocalCursor::GetRanged() { return Filters().Top().CombinedRange.Active(); }

TKVNKeyValues* TKVNIndexedLocalCursor::GetRangeStartValues() {
  return GetRanged() ? Filters().Top().CombinedRange.StartValues() : nullptr;
}

TKVNKeyValues* TKVNIndexedLocalCursor::GetRangeEndValues() {
  return GetRanged() ? Filters().Top().CombinedRange.EndValues() : nullptr;
}

std::int32_t TKVNIndexedLocalCursor::GetRowID() {
  return active_ == nullptr ? 0 : active_->CurrentRow();
}

void TKVNIndexedLocalCursor::FollowNavigator() { FollowNavigator(active_->GetCurrentRow()); }

void TKVNIndexedLocalCursor::FollowNavigator(std::int32_t row) {
  TKVNCursorIndexNavigator& n = *active_;
  for (;;) {
    bool retry = false;
    if (row > 0 && !(n.IsBOF() && n.IsEOF())) {
      PhysicalNavigator().SetToRow(row, retry);
    } else if (PhysicalNavigator().GetCurrentRow() != 0) {
      // A navigator on no row holds a cleared row already: clearing it again would only
      // make another.
      PhysicalNavigator().ClearPosition();
    }
    if (!retry) return;
    SyncWithTable(false);
    row = n.GetCurrentRow();
  }
}

template <typename Move>
bool TKVNIndexedLocalCursor::IndexMove(Move move, bool sync_first, std::int32_t direction) {
  // Navigation needs an active index; without one the cursor stays where it is.
  if (active_index_ < 0) return false;
  bool displaced = false;
  // The entry the move settled on, when it stands where the move left it.
  std::int32_t row = 0;
  ReadScope scope(*this);
  if (sync_first && SyncWithTable(false)) Resynchronise();
  RetryMove([&](bool& retry) {
    // The active index's navigator; each of its moves selects its index in the file itself.
    TKVNCursorIndexNavigator& n = *active_;
    // A move that read the row number of the entry it settled on gives it.
    bool known = false;
    if constexpr (std::is_invocable_v<Move&, TKVNCursorIndexNavigator&, bool&, std::int32_t&>)
      known = move(n, retry, row);
    else
      move(n, retry);
    if (retry) return;
    // The index knows nothing of the filters: a row outside the bitmap gives way to the
    // nearest visible one, first in the direction of the move.
    if (!known) row = n.CurrentRow();
    displaced = row > 0 && !IsRowInBitmap(row);
    if (displaced) {
      if (JumpToAcceptedRow(n, direction, retry)) return;
      // A search that ends without the stop flag stands on a row it accepted, which is in
      // the bitmap, or on none. The stop flag also reports the end of the index, where the
      // search stops on the hidden row: the other direction is tried, and with no visible
      // row the cursor has none. Only a refresh asks for a retry.
      auto still_hidden = [&](bool stop) {
        if (!stop || n.WasRefreshed()) return false;
        const std::int32_t settled = n.GetCurrentRow();
        return settled > 0 && !IsRowInBitmap(settled);
      };
      bool stop = false;
      if (StepPastHiddenEntries(n, direction, stop)) return;
      if (!stop) n.Resync(direction, stop);
      bool hidden = still_hidden(stop);
      if (hidden) {
        stop = false;
        n.Resync(direction == kBackward ? kForward : kBackward, stop);
        hidden = still_hidden(stop);
      }
      retry = n.WasRefreshed();
      if (hidden) {
        n.ClearPosition();
        n.SetBOF(true).SetEOF(true);
      }
    }
  });
  if (displaced) {
    FollowNavigator();
    return displaced;
  }
  // The common end of a move, the entry standing where the move left it: the physical
  // navigator steps onto its row here, as FollowNavigator would, and only a read that met a
  // change of the table on disk goes the general way.
  if (row > 0 && !(active_->IsBOF() && active_->IsEOF())) {
    bool retry = false;
    PhysicalNavigator().SetToRow(row, retry);
    if (!retry) return displaced;
    SyncWithTable(false);
    FollowNavigator();
    return displaced;
  }
  FollowNavigator(row);
  return displaced;
}

bool TKVNIndexedLocalCursor::StepPastHiddenEntries(TKVNCursorIndexNavigator& n,
                                                   std::int32_t direction, bool& stop) {
  // Resync's own walk asks every entry through the navigator's acceptance, a range and a
  // locate key included; the end flags it saves and puts back are those the steps leave.
  if (n.IsBOF() || n.IsEOF() || n.HasRange() || n.HasKeyFilter()) return false;
  const bool backward = direction > kForward;
  for (;;) {
    const std::int32_t row = n.GetCurrentRow();
    if (row <= 0) return false;
    if (IsRowInBitmap(row)) return true;
    // With neither a range nor a locate key, a forward step that stays in the page is the
    // one Next would take; the end of the page goes the general way.
    if (backward) {
      n.Prior(stop);
    } else if (n.NextInPage()) {
      stop = false;
    } else {
      n.Next(stop);
    }
    if (stop || n.WasRefreshed()) return false;
  }
}

bool TKVNIndexedLocalCursor::KeyedRowsCurrent() {
  return keyed_rows_valid_ && keyed_rows_version_ == Filters().BitmapVersion() &&
         keyed_rows_change_ == Table().ChangeNumber() && keyed_rows_index_ == active_index_;
}

bool TKVNIndexedLocalCursor::KeyOrderedRows(bool& retry) {
  retry = false;
  TKVNCursorFilters& filters = Filters();
  if (!filters.Filtered()) return false;
  if (KeyedRowsCurrent()) return keyed_rows_few_;
  const std::uint64_t change = Table().ChangeNumber();
  keyed_rows_valid_ = false;
  keyed_rows_.clear();
  const TKVNSparseBitmap& bitmap = filters.Bitmap();
  const std::int32_t count = bitmap.Count();
  const bool few = count <= kFewRowsMost &&
                   static_cast<std::int64_t>(count) * kFewRowsShare <= Table().GetBlockCount();
  if (few) {
    TKVNCursorRowsetNavigator& rows = PhysicalNavigator();
    for (std::int32_t p = 0; bitmap.FindNext(p);) {
      rows.SetToRow(p, retry);
      if (retry) {
        keyed_rows_.clear();
        return false;
      }
      // A deleted row has no entry in the index.
      if (rows.CurrentRow().GetState() == kRowDeleted) continue;
      KeyedRow entry;
      entry.Key = std::make_unique<TKVNContainedIndexKeyValues>(&Table().IndexLayout(active_index_));
      entry.Key->AssignKey(BuildKeyFromRow(rows.CurrentValues(), active_index_));
      entry.Row = p;
      keyed_rows_.push_back(std::move(entry));
    }
    // Equal keys in the index's order: by "__RowID", which the key carries (0 on the primary
    // key, whose keys are unique). Row numbers need not follow it: a new row takes the slot
    // of a deleted one.
    std::sort(keyed_rows_.begin(), keyed_rows_.end(), [](KeyedRow& a, KeyedRow& b) {
      const int order = a.Key->Compare(*b.Key, 0, false);
      if (order != 0) return order < 0;
      const std::int32_t a_id = a.Key->GetRowID();
      const std::int32_t b_id = b.Key->GetRowID();
      return a_id != b_id ? a_id < b_id : a.Row < b.Row;
    });
  }
  keyed_rows_few_ = few;
  keyed_rows_valid_ = true;
  keyed_rows_version_ = filters.BitmapVersion();
  keyed_rows_change_ = change;
  keyed_rows_index_ = active_index_;
  return few;
}

bool TKVNIndexedLocalCursor::JumpToAcceptedRow(TKVNCursorIndexNavigator& n,
                                               std::int32_t direction, bool& retry) {
  retry = false;
  // Rows found too many when last counted, and counted for this bitmap, table and index: the
  // answer for a filter that accepts much of the table, asked again at every hidden entry.
  if (!keyed_rows_few_ && KeyedRowsCurrent()) return false;
  if (n.HasRange() || n.HasKeyFilter() || !n.HasCurrent() || n.GetCurrentRow() <= 0)
    return false;
  const bool few = KeyOrderedRows(retry);
  if (retry) return true;
  if (!few) return false;
  // Where the current entry falls among the accepted rows: those before it, and those at or
  // before it (the same unless it is one of them).
  const std::int32_t row = n.GetCurrentRow();
  const std::int32_t row_id = n.CurrentKey().GetRowID();
  auto order_to_current = [&](KeyedRow& entry) {
    const int order = entry.Key->Compare(n.CurrentKey(), 0, false);
    if (order != 0) return order;
    const std::int32_t id = entry.Key->GetRowID();
    if (id != row_id) return id < row_id ? -1 : 1;
    return entry.Row < row ? -1 : entry.Row > row ? 1 : 0;
  };
  auto before_end = std::partition_point(keyed_rows_.begin(), keyed_rows_.end(),
                                         [&](KeyedRow& e) { return order_to_current(e) < 0; });
  auto after = std::partition_point(keyed_rows_.begin(), keyed_rows_.end(),
                                    [&](KeyedRow& e) { return order_to_current(e) <= 0; });
  const bool backward_first = direction > kForward;
  const bool saved_bof = n.IsBOF();
  const bool saved_eof = n.IsEOF();
  KeyedRow* target = nullptr;
  bool first_way = true;
  if (!backward_first && after != keyed_rows_.end()) {
    target = &*after;
  } else if (before_end != keyed_rows_.begin()) {
    target = &*(before_end - 1);
    first_way = backward_first;
  } else if (after != keyed_rows_.end()) {
    target = &*after;
    first_way = false;
  }
  if (target == nullptr) {
    n.ClearPosition();
    n.SetBOF(true).SetEOF(true);
    return true;
  }
  // The entry the cursor stood on, should the index not hold the row where its key says. Its
  // key goes to a holder kept for the index: a filtered cursor jumps on most of its moves.
  if (!jump_from_ || jump_from_index_ != active_index_) {
    jump_from_ =
        std::make_unique<TKVNContainedIndexKeyValues>(&Table().IndexLayout(active_index_));
    jump_from_index_ = active_index_;
  }
  TKVNContainedIndexKeyValues& from = *jump_from_;
  from.AssignKey(n.CurrentKey());
  auto onto = [&](TKVNKeyValues& key, std::int32_t wanted) {
    const int found = n.FindRow(key, 0, retry, false);
    if (retry) return false;
    if (found == 0) {
      while (n.GetCurrentRow() != wanted && n.HasCurrent() &&
             n.CurrentKey().Compare(key, 0, false) == 0) {
        bool stop = false;
        if (!n.Next(stop)) break;
      }
      if (n.WasRefreshed()) retry = true;
    }
    return !retry && n.GetCurrentRow() == wanted;
  };
  if (!onto(*target->Key, target->Row)) {
    if (retry) return true;
    // The keys held no longer match the index: back onto the entry and walk as before, until
    // the bitmap or the table changes.
    keyed_rows_few_ = false;
    onto(from, row);
    return retry;
  }
  if (backward_first)
    n.SetBOF(!first_way).SetEOF(saved_eof);
  else
    n.SetBOF(saved_bof).SetEOF(!first_way);
  return true;
}

bool TKVNIndexedLocalCursor::OnNoRowWhenNonePasses(TKVNCursorIndexNavigator& n) {
  TKVNCursorFilters& filters = Filters();
  if (!filters.Filtered() || filters.FilteredRowCount() > 0) return false;
  n.ClearPosition();
  n.SetBOF(true).SetEOF(true);
  return true;
}

bool TKVNIndexedLocalCursor::FirstRow() {
  return Logged(210, [&] {
    IndexMove([&](TKVNCursorIndexNavigator& n, bool& retry) {
      if (OnNoRowWhenNonePasses(n)) return;
      n.First();
      retry = n.WasRefreshed();
    }, true, kForward);
    return SkipRejectedRows(1);
  });
}

bool TKVNIndexedLocalCursor::LastRow() {
  return Logged(211, [&] {
    IndexMove([&](TKVNCursorIndexNavigator& n, bool& retry) {
      if (OnNoRowWhenNonePasses(n)) return;
      n.Last();
      retry = n.WasRefreshed();
    }, true, kBackward);
    return SkipRejectedRows(2);
  });
}

void TKVNIndexedLocalCursor::NextRow() {
  return Logged(212, [&] {
    IndexMove([this](TKVNCursorIndexNavigator& n, bool& retry, std::int32_t& row) {
      // Without a range or a locate key the navigator asks for neither: the step to the next
      // entry of the page it holds is taken straight, reading the entry's row number on the
      // way, and only the end of the page goes the general way.
      if (!GetRanged() && !Locating() && n.NextInPage(row)) {
        retry = false;
        return true;
      }
      bool stop = false;
      n.Next(stop);
      retry = n.WasRefreshed();
      return false;
    }, true, kForward);
  });
}

void TKVNIndexedLocalCursor::PriorRow() {
  return Logged(213, [&] {
    IndexMove([](TKVNCursorIndexNavigator& n, bool& retry) {
      bool stop = false;
      n.Prior(stop);
      retry = n.WasRefreshed();
    }, true, kBackward);
  });
}

bool TKVNIndexedLocalCursor::SetToSequence(std::int32_t sequence) {
  return Logged(214, [&] {
    IndexMove([&](TKVNCursorIndexNavigator& n, bool& retry) {
      n.SetToSequence(sequence, retry);
    }, true, kForward);
    return SkipRejectedRows(0);
  });
}

bool TKVNIndexedLocalCursor::SetToBookmark(TKVNKeyValues& bookmark) {
  return Logged(217, [&] {
    bool found = false;
    const bool displaced = IndexMove([&](TKVNCursorIndexNavigator& n, bool& retry) {
      found = n.FindRow(bookmark, 0, retry, false) == 0;
    }, true, kForward);
    // A bookmark of a row the filters hide is not found, wherever the cursor went instead.
    found = found && !displaced;
    SkipRejectedRows(0);
    return found;
  });
}

bool TKVNIndexedLocalCursor::SetToRowID(std::int32_t row_id) {
  if (active_index_ < 0) return TKVNLocalCursor::SetToRowID(row_id);
  return Logged(215, [&] {
    {
      ReadScope scope(*this);
      RetryMove([&](bool& retry) { GotoRowNumberFiltered(row_id, retry); });
      Resynchronise();
    }
    return SkipRejectedRows(0);
  });
}

bool TKVNIndexedLocalCursor::SetToRowValues(TKVNRowValues& values) {
  return Logged(216, [&] {
    IndexMove([&](TKVNCursorIndexNavigator& n, bool& retry) {
      TKVNContainedIndexKeyValues& key = BuildKeyFromRow(values, active_index_);
      n.FindRow(key, 0, retry, false);
    }, true, kForward);
    return SkipRejectedRows(0);
  });
}

bool TKVNIndexedLocalCursor::FindKey(TKVNKeyValues& key_values, bool partial, bool ignore_case) {
  return Logged(219, [&] {
    const std::int32_t partial_length = partial ? PartialKeyLength(key_values) : 0;
    bool found = false;
    const bool displaced = IndexMove([&](TKVNCursorIndexNavigator& n, bool& retry) {
      if (partial) {
        found = n.FindRow(key_values, partial_length, retry, ignore_case) == 0;
        return;
      }
      EnterLocating(active_index_, key_values, 0, ignore_case);
      try {
        found = n.FindRow(key_values, 0, retry, ignore_case) == 0;
      } catch (...) {
        LeaveLocating();
        throw;
      }
      LeaveLocating();
    }, true, kForward);
    found = found && GetRowID() > 0;
    const std::int32_t before = GetRowID();
    SkipRejectedRows(0);
    // The index found a row the filters hide and the cursor went on to the next visible one:
    // that one counts only when its key matches too.
    if (displaced || GetRowID() != before) {
      std::unique_ptr<TKVNMappedCursorColumns> columns = GetActiveIndexColumns();
      found = GetRowID() > 0 &&
              CurrentRowMatches(*columns, key_values, ignore_case, partial_length, MatchRow());
    }
    return found;
  });
}

void TKVNIndexedLocalCursor::SetRange(TKVNKeyValues& start_values, TKVNKeyValues& end_values) {
  return Logged(220, [&] {
    if (active_index_ >= 0) {
      ReadScope scope(*this);
      SyncWithTable(false);
      TKVNFilterLevel& top = Filters().Top();
      TKVNRangeFilter& range = *top.KeyRange;
      range.Unprepare();
      range.Prepare(active_index_);
      range.StartValues()->AssignKey(start_values);
      range.EndValues()->AssignKey(end_values);
      Filters().Activate(top.UserFilters, range.Handle());
      Resynchronise();
    }
    SkipRejectedRows(0);
  });
}

void TKVNIndexedLocalCursor::CancelRange() {
  return Logged(221, [&] {
    {
      ReadScope scope(*this);
      SyncWithTable(false);
      TKVNFilterLevel& top = Filters().Top();
      if (top.KeyRange->Active()) Filters().Deactivate(top.UserFilters, top.KeyRange->Handle());
      Resynchronise();
    }
    SkipRejectedRows(0);
  });
}

void TKVNIndexedLocalCursor::SetSequenceRange(std::int32_t first, std::int32_t last) {
  return Logged(226, [&] {
    {
      ReadScope scope(*this);
      SyncWithTable(false);
      // The range alone makes the cursor filtered, with or without other filters.
      Filters().Top().IndexNumber = active_index_;
      Filters().SetSequenceRange(first, last);
      Resynchronise();
    }
    SkipRejectedRows(0);
  });
}

void TKVNIndexedLocalCursor::CancelSequenceRange() {
  return Logged(227, [&] {
    if (!Filters().Top().SeqRangeSet) return;
    {
      ReadScope scope(*this);
      SyncWithTable(false);
      Filters().CancelSequenceRange();
      Resynchronise();
    }
    SkipRejectedRows(0);
  });
}

void TKVNIndexedLocalCursor::Resynchronise() {
  if (active_index_ < 0) {
    TKVNLocalCursor::Resynchronise();
    return;
  }
  const std::int32_t row = PhysicalNavigator().GetCurrentRow();
  RetryMove([&](bool& retry) {
    TKVNCursorIndexNavigator& n = Active();
    bool inside = row >= 1 && row <= Table().GetBlockCount();
    if (inside) {
      bool moved = false;
      PhysicalNavigator().SetToRow(row, moved);
      if (moved) {
        retry = true;
        return;
      }
      inside = PhysicalNavigator().CurrentRow().GetState() != kRowDeleted;
    }
    if (!inside) {
      n.ClearPosition();
      n.SetBOF(true).SetEOF(true);
      return;
    }
    TKVNContainedIndexKeyValues& key =
        BuildKeyFromRow(PhysicalNavigator().CurrentValues(), active_index_);
    // The exact entry of the row; when its key left the visible rows, the next one after it.
    const int answer = n.FindRow(key, 0, retry, false);
    if (retry) return;
    // Among equal keys, on to the entry of this row.
    if (answer == 0) {
      while (n.GetCurrentRow() != row && n.HasCurrent() &&
             n.CurrentKey().Compare(key, 0, false) == 0) {
        bool stop = false;
        if (!n.Next(stop)) break;
      }
      if (n.WasRefreshed()) {
        retry = true;
        return;
      }
      if (n.GetCurrentRow() != row || n.CurrentKey().Compare(key, 0, false) != 0)
        n.FindRow(key, 0, retry, false);
      if (retry) return;
    }
    n.SetBOF(false).SetEOF(false);
    bool stop = false;
    if (!n.RowAcceptable(n.GetCurrentRow(), kForward, stop) ||
        !IsRowInBitmap(n.GetCurrentRow())) {
      if (JumpToAcceptedRow(n, kForward, retry)) return;
      n.Resync(kForward, stop);
      retry = n.WasRefreshed();
    }
  });
  FollowNavigator();
}

bool TKVNIndexedLocalCursor::IsKeyInRange(TKVNRowValues& row) {
  if (!GetRanged()) return true;
  TKVNContainedIndexKeyValues& key = BuildKeyFromRow(row, active_index_);
  return GetRangeStartValues()->Compare(key, 0, false) <= 0 &&
         GetRangeEndValues()->Compare(key, 0, false) >= 0;
}

}  // namespace kvn
