// The navigator's re-synchronisation and the nested progress reporter.
//
// Progress runs nest: BeginProgress at level 0 opens the outermost run, which alone reports;
// Progress at level 1 reports when ReportInterval ms have passed since the last report.
#include "dbengine/foundation/navigator_progress.h"

namespace kvn {

bool TKVNNavigator::RowAcceptable(std::int32_t, std::int32_t, bool& stop) {
  stop = false;
  return true;
}

std::int32_t TKVNNavigator::StepCount(std::int32_t, std::int32_t, std::int32_t) { return 1; }

bool TKVNNavigator::First() { return true; }

bool TKVNNavigator::Last() { return true; }

// The current row is tested before any move, so an acceptable row is kept. The loop relies on
// Prior or Next to reach bof_ or eof_, or to ask for a stop.
bool TKVNNavigator::SearchAcceptable(std::int32_t direction, bool& stop) {
  bool backward = direction == kBackward;
  while (backward ? !bof_ : !eof_) {
    bool row_stop = false;
    if (RowAcceptable(GetCurrentRowNumber(), direction, row_stop)) return true;
    // A stop from RowAcceptable ends only this direction: the caller's stop stays unset, so Resync
    // still tries the other way.
    if (row_stop) return false;
    bool move_stop = false;
    if (backward)
      Prior(move_stop);
    else
      Next(move_stop);
    if (move_stop) {
      stop = true;
      return false;
    }
  }
  return false;
}

void TKVNNavigator::Resync(std::int32_t direction, bool& stop) {
  // A call that arrives while a search is running returns at once with stop untouched. The Reset
  // guard below clears the flag on every way out, exceptions included.
  if (resyncing_) return;
  resyncing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{resyncing_};

  bool found = false;
  bool stopped = false;  // a move set the stop flag: the caller takes over
  if (GetRowCount() > 0) {
    bool backward_first = direction > kForward;
    bool saved_bof = bof_;
    bool saved_eof = eof_;
    if (SearchAcceptable(backward_first ? kBackward : kForward, stopped)) {
      // The search moved away from the opposite end, so that end's flag gets its earlier value
      // back.
      if (backward_first)
        eof_ = saved_eof;
      else
        bof_ = saved_bof;
      found = true;
    } else if (!stopped && SearchAcceptable(backward_first ? kForward : kBackward, stopped)) {
      // The first direction gave no row, so its end counts as reached: after a failed forward
      // search and a hit going backward, eof_ becomes true and bof_ gets its saved value.
      bof_ = backward_first ? true : saved_bof;
      eof_ = backward_first ? saved_eof : true;
      found = true;
    }
  }
  if (stopped) {
    stop = true;
    return;
  }
  // Also reached with a row count of 0. Both flags set together mark that there is no current row.
  if (!found) {
    ClearCurrent();
    bof_ = true;
    eof_ = true;
  }
}

TKVNProgressInfo& TKVNProgress::Info() {
  if (info_ == nullptr) info_ = CreateInfo();
  return *info_;
}

std::unique_ptr<TKVNProgressInfo> TKVNProgress::CreateInfo() {
  return std::make_unique<TKVNProgressInfo>();
}

void TKVNProgress::BeginProgress() {
  // The level rises for nested runs too, so each BeginProgress needs its own EndProgress.
  if (level_++ != 0) return;
  start_ticks_ = GetTicks();
  last_report_ticks_ = start_ticks_;
  end_ticks_ = 0;
  Info().Reset();
  DoProgress();
}

// Gives true, meaning carry on, whenever nothing is reported; otherwise the answer comes from
// DoProgress.
bool TKVNProgress::Progress() {
  if (level_ != 1) return true;
  current_ticks_ = GetTicks();
  if (ElapsedTicks(last_report_ticks_, current_ticks_) < ReportInterval) return true;
  bool go_on = DoProgress();
  // Stores the time read before DoProgress ran, so time spent reporting counts towards the next
  // interval. ForceProgress leaves this value alone and does not delay the next timed report.
  last_report_ticks_ = current_ticks_;
  return go_on;
}

bool TKVNProgress::ForceProgress() { return level_ == 1 ? DoProgress() : true; }

void TKVNProgress::EndProgress() {
  if (level_ <= 0) return;
  // Only the step from 1 to 0 closes the run. The level is already 0 when the last report is made,
  // so GetElapsed gives the full duration there.
  if (level_-- != 1) return;
  end_ticks_ = GetTicks();
  Info().Finish();
  DoProgress();
}

void TKVNProgress::StatusMessage(const std::string& text, bool flag) {
  // Messages pass outside a run, or in the outermost run when flag is set; deeper runs drop them.
  if (level_ == 0 || (flag && level_ == 1)) DoStatusMessage(text);
}

void TKVNProgress::LogMessage(const std::string& text) { DoLogMessage(text); }

std::int32_t TKVNProgress::GetElapsed() {
  if (level_ > 0 || end_ticks_ == 0) return 0;
  return ElapsedTicks(start_ticks_, end_ticks_);
}

}  // namespace kvn
