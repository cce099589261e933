// The local cursor in the order of its active index: key searches, key ranges and sequence
// ranges on that index. The physical navigator always stands on the index navigator's row, so
// that reading and changing rows work as in physical order.
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

TKVNIndexedLocalCursor::TKVNIndexedLocalCursor(TKVNTableManager& table,
                                               TKVNLocalExprEvaluator& evaluator,
                                               const std::string& name, bool open_option,
                                               bool read_only)
    : TKVNLocalCursor(table, evaluator, name, open_option, read_only) {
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

bool TKVNIndexedLocalCursor::GetBOF() {
  return active_index_ < 0 ? true : Active().IsBOF();
}

bool TKVNIndexedLocalCursor::GetEOF() {
  return active_index_ < 0 ? true : Active().IsEOF();
}

std::int32_t TKVNIndexedLocalCursor::GetRowID() {
  return active_index_ < 0 ? 0 : Active().GetCurrentRow();
}

void TKVNIndexedLocalCursor::FollowNavigator() {
  bool retry = false;
  do {
    const std::int32_t row = Active().GetCurrentRow();
    if (row > 0 && !(Active().IsBOF() && Active().IsEOF())) {
      PhysicalNavigator().SetToRow(row, retry);
    } else {
      PhysicalNavigator().ClearPosition();
      retry = false;
    }
    if (retry) SyncWithTable(false);
  } while (retry);
}

bool TKVNIndexedLocalCursor::IndexMove(
    const std::function<void(TKVNCursorIndexNavigator&, bool& retry)>& move, bool sync_first,
    std::int32_t direction) {
  // Navigation needs an active index; without one the cursor stays where it is.
  if (active_index_ < 0) return false;
  bool displaced = false;
  ReadScope scope(*this);
  if (sync_first && SyncWithTable(false)) Resynchronise();
  RetryMove([&](bool& retry) {
    TKVNCursorIndexNavigator& n = Active();
    move(n, retry);
    if (retry) return;
    // The index knows nothing of the filters: a row outside the bitmap gives way to the
    // nearest visible one, first in the direction of the move.
    displaced = false;
    auto hidden = [&] { return n.GetCurrentRow() > 0 && !IsRowInBitmap(n.GetCurrentRow()); };
    if (hidden()) {
      displaced = true;
      // The stop flag also reports the end of the index, where the search stops on the
      // hidden row: the other direction is tried, and with no visible row the cursor has
      // none. Only a refresh asks for a retry.
      bool stop = false;
      n.Resync(direction, stop);
      if (!n.WasRefreshed() && hidden())
        n.Resync(direction == kBackward ? kForward : kBackward, stop);
      retry = n.WasRefreshed();
      if (!retry && hidden()) {
        n.ClearPosition();
        n.SetBOF(true).SetEOF(true);
      }
    }
  });
  FollowNavigator();
  return displaced;
}

bool TKVNIndexedLocalCursor::FirstRow() {
  return Logged(210, [&] {
    IndexMove([](TKVNCursorIndexNavigator& n, bool& retry) {
      n.First();
      retry = n.WasRefreshed();
    }, true, kForward);
    return SkipRejectedRows(1);
  });
}

bool TKVNIndexedLocalCursor::LastRow() {
  return Logged(211, [&] {
    IndexMove([](TKVNCursorIndexNavigator& n, bool& retry) {
      n.Last();
      retry = n.WasRefreshed();
    }, true, kBackward);
    return SkipRejectedRows(2);
  });
}

void TKVNIndexedLocalCursor::NextRow() {
  return Logged(212, [&] {
    IndexMove([](TKVNCursorIndexNavigator& n, bool& retry) {
      bool stop = false;
      n.Next(stop);
      retry = n.WasRefreshed();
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
              CurrentRowMatches(*columns, key_values, ignore_case, partial_length);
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
