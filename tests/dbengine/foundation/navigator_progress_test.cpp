/*
 * Drives a navigator over rows held in memory and a progress reporter whose clock the test sets,
 * to check the behaviour their base classes add. The navigator supplies single moves, a row filter
 * and the end flags, and Resync uses them to settle on a row. The reporter records what its
 * callbacks receive, so reports can be counted against chosen tick values.
 */
#include "dbengine/foundation/navigator_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvn {
namespace {

// Rows 1..n; the current row is an index, and BOF/EOF are set when a move runs off an end.
class RowsNavigator : public TKVNNavigator {
 public:
  // Row numbers start at 1, so row r is looked up at index r - 1, and a current row of 0 means
  // there is none.
  explicit RowsNavigator(std::vector<bool> acceptable) : acceptable_(std::move(acceptable)) {}

  std::int32_t GetRowCount() override { return static_cast<std::int32_t>(acceptable_.size()); }
  void ClearCurrent() override { current_ = 0; }
  bool RowAcceptable(std::int32_t row, std::int32_t, bool& stop) override {
    stop = false;
    return row >= 1 && row <= GetRowCount() && acceptable_[row - 1];
  }
  std::int32_t GetCurrentRowNumber() override { return current_; }
  bool Next(bool& stop) override {
    // Calls that cannot move count too. The call that passes the limit sets stop but still moves
    // if it can: with a limit of 2 the third call does both.
    stop = ++moves_ > move_limit_;
    if (current_ >= GetRowCount()) {
      SetEOF(true);
      return false;
    }
    ++current_;
    SetBOF(false);
    return true;
  }
  bool Prior(bool& stop) override {
    stop = ++moves_ > move_limit_;
    if (current_ <= 1) {
      SetBOF(true);
      return false;
    }
    --current_;
    SetEOF(false);
    return true;
  }

  std::vector<bool> acceptable_;
  std::int32_t current_ = 0;
  int moves_ = 0;
  int move_limit_ = 1000;
};

TEST(Navigator, ResyncOnNoRowsClearsThePosition) {
  RowsNavigator nav({});
  // The position is left over from rows that no longer exist, so Resync has to clear it and not
  // just set the flags.
  nav.current_ = 3;
  bool stop = false;
  nav.Resync(kForward, stop);
  EXPECT_EQ(0, nav.current_);
  EXPECT_TRUE(nav.IsBOF());
  EXPECT_TRUE(nav.IsEOF());
}

TEST(Navigator, ResyncFindsTheNearestAcceptableRowInTheDirectionFirst) {
  // Rows 1 and 4 are acceptable. From row 2 going forward the result is 4 although row 1 is
  // closer; from row 3 going backward it is 1 although row 4 is closer.
  RowsNavigator forward({true, false, false, true, false});
  forward.current_ = 2;
  bool stop = false;
  forward.Resync(kForward, stop);
  EXPECT_EQ(4, forward.current_);
  EXPECT_FALSE(forward.IsBOF());
  EXPECT_FALSE(forward.IsEOF());

  RowsNavigator backward({true, false, false, true, false});
  backward.current_ = 3;
  backward.Resync(kBackward, stop);
  EXPECT_EQ(1, backward.current_);
  EXPECT_FALSE(backward.IsEOF());
}

TEST(Navigator, ResyncTurnsAroundAtTheEnd) {
  RowsNavigator nav({false, true, false, false});
  nav.current_ = 3;
  bool stop = false;
  nav.Resync(kForward, stop);
  // Nothing from row 3 on is acceptable, so the walk comes back to row 2. Each successful Prior
  // clears EOF, so the flag checked next must be set after the last move.
  EXPECT_EQ(2, nav.current_);
  EXPECT_TRUE(nav.IsEOF());  // found behind the walk: the navigator stands at the end

  RowsNavigator none({false, false});
  none.current_ = 1;
  none.Resync(kBackward, stop);
  EXPECT_EQ(0, none.current_);
  EXPECT_TRUE(none.IsBOF());
  EXPECT_TRUE(none.IsEOF());
}

TEST(Navigator, ResyncLeavesTheRowsToTheCallerWhenAMoveStops) {
  RowsNavigator nav({false, false, false, false, false, true});
  nav.current_ = 1;
  // Row 6 is out of reach: two moves lead to row 3, and the third sets stop. The position must
  // then survive, unlike after a full search that finds nothing.
  nav.move_limit_ = 2;
  bool stop = false;
  nav.Resync(kForward, stop);
  EXPECT_TRUE(stop);
  EXPECT_NE(0, nav.current_);
}

TEST(Navigator, BaseDefaults) {
  RowsNavigator nav({true});
  EXPECT_EQ(1, nav.TKVNNavigator::StepCount(5, kForward, 100));
  EXPECT_TRUE(nav.First());
  EXPECT_TRUE(nav.Last());
  // Starting from true shows that the base method itself resets stop; the qualified call bypasses
  // the override in RowsNavigator.
  bool stop = true;
  EXPECT_TRUE(nav.TKVNNavigator::RowAcceptable(1, kForward, stop));
  EXPECT_FALSE(stop);
  EXPECT_EQ(&nav, &nav.SetBOF(true).SetEOF(true));
}

// Ticks are set by the test; every report is recorded.
class RecordingProgress : public TKVNProgress {
 public:
  std::int32_t ticks = 0;
  std::vector<std::int32_t> reports;  // the percentage at each report
  std::vector<std::string> statuses, logs;
  bool go_on = true;

 protected:
  std::int32_t GetTicks() override { return ticks; }
  std::int32_t ElapsedTicks(std::int32_t start, std::int32_t end) override { return end - start; }
  bool DoProgress() override {
    // The percentage is copied at the moment of the report, so later changes to Info() do not
    // alter the record.
    reports.push_back(Info().PercentDone);
    return go_on;
  }
  void DoStatusMessage(const std::string& text) override { statuses.push_back(text); }
  void DoLogMessage(const std::string& text) override { logs.push_back(text); }
};

TEST(Progress, ReportsAtMostOncePerIntervalAtTheOuterLevel) {
  RecordingProgress p;
  p.ticks = 5000;
  // The outermost begin reports at once, and the interval runs from that report at 5000. At 5999
  // only 999 ticks have passed and nothing is sent; at 6000 the full 1000 have, which is enough.
  p.BeginProgress();
  EXPECT_EQ(1u, p.reports.size());
  EXPECT_EQ(0, p.reports.back());
  p.Info().PercentDone = 40;
  p.ticks = 5999;
  EXPECT_TRUE(p.Progress());
  EXPECT_EQ(1u, p.reports.size());
  p.ticks = 6000;
  EXPECT_TRUE(p.Progress());
  EXPECT_EQ(2u, p.reports.size());
  p.ticks = 6500;
  p.Progress();
  EXPECT_EQ(2u, p.reports.size());

  p.BeginProgress();  // nested: never reports
  p.ticks = 20000;
  EXPECT_TRUE(p.Progress());
  EXPECT_TRUE(p.ForceProgress());
  p.EndProgress();
  EXPECT_EQ(2u, p.reports.size());
  EXPECT_EQ(1, p.Level());

  p.ticks = 20001;
  p.go_on = false;
  EXPECT_FALSE(p.Progress());  // the interval counts from the last report, at 6000
  // No tick has passed since the report just made, so this fourth one gets through only because it
  // is forced.
  EXPECT_FALSE(p.ForceProgress());
  EXPECT_EQ(4u, p.reports.size());
  // The elapsed time stays 0 until the outermost end, which then gives 21000 - 5000 = 16000. That
  // end also sends a last report at 100 percent, though the test had set 40.
  EXPECT_EQ(0, p.GetElapsed());
  p.ticks = 21000;
  p.EndProgress();
  EXPECT_EQ(100, p.reports.back());
  EXPECT_EQ(16000, p.GetElapsed());
}

TEST(Progress, EndWithoutBeginDoesNothing) {
  RecordingProgress p;
  p.EndProgress();
  EXPECT_EQ(0, p.Level());
  EXPECT_TRUE(p.reports.empty());
  EXPECT_EQ(0, p.GetElapsed());
}

TEST(Progress, StatusMessagesPassOutsideRunsOrFlaggedAtLevelOne) {
  RecordingProgress p;
  p.StatusMessage("idle", false);
  p.BeginProgress();
  p.StatusMessage("dropped", false);
  p.StatusMessage("level one", true);
  p.BeginProgress();
  // At level two even the flag does not let a status message through, while a log message passes
  // at this level too.
  p.StatusMessage("nested", true);
  p.LogMessage("always");
  EXPECT_EQ((std::vector<std::string>{"idle", "level one"}), p.statuses);
  EXPECT_EQ((std::vector<std::string>{"always"}), p.logs);
}

}  // namespace
}  // namespace kvn
