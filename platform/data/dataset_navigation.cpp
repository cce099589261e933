// The window of record buffers and the moves through it. Records enter the window only
// through GetNextRecord and GetPriorRecord, which fetch into the free (or scratch) buffer and
// then rotate the buffer list, so that the window always holds consecutive records; every
// rotation of a full window is reported to data links as a scroll of one place.
#include <algorithm>

#include "platform/data/data_error.h"
#include "platform/data/dataset.h"

namespace pw {

// Keeps a run of consecutive records in buffers_ and moves the active record and the source's
// cursor over it. Slots 0 to record_count_ - 1 hold records, and the slot after them takes the
// next fetch. active_record_ is the slot users of the dataset see, while current_record_ is the
// slot the source's cursor was last placed on, so a fetch first brings the cursor to the edge of
// the window. First, Last and MoveBy extend or shift the window from its edges; Resync rebuilds it
// around the record at the cursor.
TRecordBuffer TDataSet::ActiveBuffer() const {
  return buffers_.empty() ? nullptr : buffers_[static_cast<std::size_t>(active_record_)];
}

void TDataSet::SetActiveRecord(int index) {
  // An index outside the window is ignored without an error. The max lets 0 through even when no
  // record is held.
  if (index >= 0 && index < std::max(record_count_, 1)) active_record_ = index;
}

void TDataSet::SetBufListSize(int value) {
  while (static_cast<int>(buffers_.size()) < value) {
    TRecordBuffer b = AllocRecordBuffer();
    buffers_.push_back(b);
  }
  // Buffers are freed from the back, so records worth keeping must already stand in front, as
  // SetBufferCount arranges.
  while (static_cast<int>(buffers_.size()) > value) {
    TRecordBuffer b = buffers_.back();
    buffers_.pop_back();
    FreeRecordBuffer(b);
  }
}

void TDataSet::SetBufferCount(int value) {
  value = std::max(value, 1);
  if (value == buffer_count_) return;
  if (record_count_ > value) {
    // Keep the active record inside the smaller window: drop records before it first.
    const int drop = std::max(0, active_record_ - (value - 1));
    // With active_record_ 6, eight records and a new size of 4, drop is 3: three buffers rotate to
    // the back, the active record becomes 3 and the count min(5, 4) = 4.
    std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.end());
    active_record_ -= drop;
    record_count_ = std::min(record_count_ - drop, value);
    CursorPosChanged();
  }
  // One buffer more than the window holds, so that a fetch has a slot to fill even when the window
  // is full.
  SetBufListSize(value + 1);
  buffer_count_ = value;
  if (internal_open_complete_) {
    if (record_count_ == 0) ClearBuffers();
    GetNextRecords();
    GetPriorRecords();
  }
}

void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  // An empty window is at both ends at once. If First or Last then fetches nothing, both flags
  // stay true.
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// Shifts the buffers between the two slots by one place and keeps their order: moving 0 to 3 turns
// A B C D into B C D A, moving 3 to 0 gives D A B C.
void TDataSet::MoveBuffer(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  const auto cur = buffers_.begin() + cur_index;
  const auto dst = buffers_.begin() + new_index;
  if (cur_index < new_index)
    std::rotate(cur, cur + 1, dst + 1);
  else
    std::rotate(dst, cur, cur + 1);
}

// Moves the source's cursor onto the record of a buffer.
void TDataSet::SetCurrentRecordIndex(int index) {
  if (current_record_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<std::size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted: InternalSetToRecord(buffer); break;
    case TBookmarkFlag::bfBOF: InternalFirst(); break;
    case TBookmarkFlag::bfEOF: InternalLast(); break;
  }
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecordIndex(active_record_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = TGetMode::gmNext;
  if (record_count_ > 0) {
    // gmNext reads on from the cursor, so the cursor must stand on the last buffered record, or
    // the window would no longer be consecutive.
    SetCurrentRecordIndex(record_count_ - 1);
    // The inserted record was taken from the cursor's own position.
    if (state_ == TDataSetState::dsInsert && current_record_ == active_record_ &&
        GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent)
      mode = TGetMode::gmCurrent;
  }
  const bool ok = GetRecord(buffers_[static_cast<std::size_t>(record_count_)], mode, true) == TGetResult::grOK;
  if (ok) {
    if (record_count_ == 0)
      ActivateBuffers();
    else if (record_count_ < buffer_count_)
      ++record_count_;
    else
      MoveBuffer(0, record_count_);
    // The fetched record is now the last one. In a full window active_record_ keeps its number
    // while the records shift under it, so MoveBy sets it again.
    current_record_ = record_count_ - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecordIndex(0);
  const bool ok = GetRecord(buffers_[static_cast<std::size_t>(record_count_)], TGetMode::gmPrior, true) == TGetResult::grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        // The records moved up one slot, so the index follows to keep the same record active. Last
        // and Resync rely on this while they fill backwards.
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  // Set after the fetches because ActivateBuffers clears it. eof_ stays false for a source with
  // records even if they all fit; a later MoveBy that fails to fetch sets it.
  bof_ = true;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    const int old_record_count = record_count_;
    int scroll = 0;  // places the buffered records moved; negative towards the start
    // A changed record count cannot be told as a scroll distance, so data links then get a full
    // change event.
    auto report = [&] {
      if (record_count_ != old_record_count)
        DataEvent(TDataEvent::deDataSetChange, 0);
      else
        DataEvent(TDataEvent::deDataSetScroll, scroll);
    };
    try {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          const bool full = record_count_ >= buffer_count_;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          // Only a full window loses its first record. With five full slots and the last one
          // active, MoveBy(2) fetches twice, reports a scroll of -2 and returns 2.
          if (full) --scroll;
          active_record_ = record_count_ - 1;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          const bool full = record_count_ >= buffer_count_;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          if (full) ++scroll;
          active_record_ = 0;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      report();
      throw;
    }
    report();
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Resync(TResyncModes mode) {
  TRecordBuffer scratch = buffers_[static_cast<std::size_t>(record_count_)];
  if (mode.Contains(TResyncMode::rmExact)) {
    // Exact mode accepts only the record at the cursor and raises otherwise. The other mode tries
    // the next and then the prior record, and empties the window if none can be read.
    CursorPosChanged();
    if (GetRecord(scratch, TGetMode::gmCurrent, true) != TGetResult::grOK)
      DatabaseError(db_text::SRecordNotFound, Name);
  } else if (GetRecord(scratch, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(scratch, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(scratch, TGetMode::gmPrior, false) != TGetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange, 0);
    return;
  }
  int before = mode.Contains(TResyncMode::rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  // ActivateBuffers cuts the window down to slot 0, so the found record has to be there first.
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    // With ten slots, 4 records before and only 2 after, 7 are filled; the second call then adds
    // up to 3 from further back.
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(TDataEvent::deDataSetChange, 0);
    throw;
  }
  DataEvent(TDataEvent::deDataSetChange, 0);
}

// ---- Bookmarks ----

bool TDataSet::BookmarkAvailable() {
  return (state_ == TDataSetState::dsBrowse || state_ == TDataSetState::dsEdit ||
          state_ == TDataSetState::dsInsert) &&
         !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  TBookmark b;
  // GotoBookmark ignores an empty bookmark, so the result can be handed back to it even when there
  // was no record to mark.
  if (!BookmarkAvailable()) return b;
  b.resize(static_cast<std::size_t>(BookmarkSize));
  GetBookmarkData(ActiveBuffer(), b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync({TResyncMode::rmExact, TResyncMode::rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
  // Two empty bookmarks are equal, and an empty one sorts after a filled one.
  if (b1.empty() || b2.empty()) return b1.empty() == b2.empty() ? 0 : (b1.empty() ? 1 : -1);
  if (b1 == b2) return 0;
  return b1 < b2 ? -1 : 1;
}

}  // namespace pw
