// Two small bases of the engine. TKVNNavigator walks the rows of a table, an index or a
// filtered row set and finds the nearest acceptable row again after a change. TKVNProgress
// reports the progress of long operations: only at the outermost level of nested runs, and
// at most once per ReportInterval.
#ifndef DBENGINE_FOUNDATION_NAVIGATOR_PROGRESS_H
#define DBENGINE_FOUNDATION_NAVIGATOR_PROGRESS_H

#include <cstdint>
#include <memory>
#include <string>

namespace kvn {

// Directions of a navigator's walk.
inline constexpr std::int32_t kNoDirection = 0;
inline constexpr std::int32_t kForward = 1;
inline constexpr std::int32_t kBackward = 2;

class TKVNNavigator {
 public:
  TKVNNavigator() = default;
  virtual ~TKVNNavigator() = default;
  TKVNNavigator(const TKVNNavigator&) = delete;
  TKVNNavigator& operator=(const TKVNNavigator&) = delete;

  // BOF and EOF flags (EOF itself is a macro of the C library).
  bool IsBOF() const { return bof_; }
  bool IsEOF() const { return eof_; }
  TKVNNavigator& SetBOF(bool value) {
    bof_ = value;
    return *this;
  }
  TKVNNavigator& SetEOF(bool value) {
    eof_ = value;
    return *this;
  }

  virtual std::int32_t GetRowCount() = 0;
  virtual void ClearCurrent() = 0;
  // Whether the row is acceptable; stop is set when no further row in that direction can be.
  virtual bool RowAcceptable(std::int32_t row_number, std::int32_t direction, bool& stop);
  virtual std::int32_t GetCurrentRowNumber() = 0;
  // How many rows can be passed in one step from the position in the direction, at most max.
  virtual std::int32_t StepCount(std::int32_t position, std::int32_t direction, std::int32_t max);
  // Positioning by key, row number or sequence number belongs to the kind of navigator; the
  // cursor layer that knows keys and row values declares those operations.
  virtual bool First();
  virtual bool Next(bool& stop) = 0;
  virtual bool Prior(bool& stop) = 0;
  virtual bool Last();
  // Finds the nearest acceptable row after the current row changed or vanished, searching
  // first in the direction, then against it; none found: no current row, BOF and EOF.
  virtual void Resync(std::int32_t direction, bool& stop);

 private:
  // Walks one way from the current row until an acceptable one; false when none was found or
  // a move set the caller's stop flag.
  bool SearchAcceptable(std::int32_t direction, bool& stop);

  bool bof_ = false;
  bool eof_ = false;
  bool resyncing_ = false;  // guards against re-entry
};

class TKVNProgressInfo {
 public:
  virtual ~TKVNProgressInfo() = default;
  std::int32_t PercentDone = 0;
  virtual void Reset() { PercentDone = 0; }
  virtual void Finish() { PercentDone = 100; }
};

class TKVNProgress {
 public:
  TKVNProgress() = default;
  virtual ~TKVNProgress() = default;
  TKVNProgress(const TKVNProgress&) = delete;
  TKVNProgress& operator=(const TKVNProgress&) = delete;

  std::int32_t ReportInterval = 1000;  // ms

  std::int32_t Level() const { return level_; }
  TKVNProgressInfo& Info();

  // Opens a (nested) run; the outermost one resets the info and reports.
  virtual void BeginProgress();
  // Reports at level 1 when ReportInterval has passed since the last report; false asks the
  // operation to stop.
  virtual bool Progress();
  // Reports at level 1 at once.
  virtual bool ForceProgress();
  virtual void EndProgress();
  // Shown when no run is open, or with the flag at level 1; dropped otherwise.
  virtual void StatusMessage(const std::string& text, bool flag);
  virtual void LogMessage(const std::string& text);
  // Milliseconds the last finished run took; 0 while a run is open or before any ended.
  std::int32_t GetElapsed();

 protected:
  virtual std::unique_ptr<TKVNProgressInfo> CreateInfo();
  virtual std::int32_t GetTicks() = 0;
  virtual std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) = 0;
  virtual bool DoProgress() = 0;
  virtual void DoStatusMessage(const std::string& text) = 0;
  virtual void DoLogMessage(const std::string& text) = 0;

 private:
  std::int32_t level_ = 0;
  std::int32_t start_ticks_ = 0;
  std::int32_t last_report_ticks_ = 0;
  std::int32_t current_ticks_ = 0;
  std::int32_t end_ticks_ = 0;
  // Made by CreateInfo on first use: a constructor can't reach the derived class's kind.
  std::unique_ptr<TKVNProgressInfo> info_;
};

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_NAVIGATOR_PROGRESS_H
