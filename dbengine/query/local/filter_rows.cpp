// The physical side of a filter: the per-row test, the all-rows walk of a table without an
// index, and the key bounds of a set of rows. Rows are read in ascending order through the
// rows file's read-ahead and copied into a private row, so that an evaluation that reads
// BLOBs or other rows never sees the cached block change under it; a test that reads only
// the row's stored columns reads the cached block in place.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dbengine/foundation/cursor.h"
#include "dbengine/foundation/sparse_bitmap.h"
#include "dbengine/foundation/value.h"
#include "dbengine/query/local/filter_scans.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/prepared_expr.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

namespace {

// Puts a row in as the context's current row and the previous one back on every way out.
class CurrentRowScope {
 public:
  explicit CurrentRowScope(TKVNEvaluatorContext& context)
      : context_(context), saved_(context.CurrentRow) {}
  ~CurrentRowScope() { context_.CurrentRow = saved_; }
  CurrentRowScope(const CurrentRowScope&) = delete;
  CurrentRowScope& operator=(const CurrentRowScope&) = delete;

 private:
  TKVNEvaluatorContext& context_;
  TKVNValues* saved_;
};

// The evaluator's context for a walk that tests rows (a scratch one when none is installed),
// its current row restored afterwards.
class WalkContext {
 public:
  explicit WalkContext(TKVNLocalExprEvaluator& evaluator) : installed_(evaluator.Context()) {
    if (installed_ == nullptr) {
      installed_ = &scratch_.emplace();
      scope_ = std::make_unique<TKVNContextScope>(evaluator, *installed_);
    }
    current_.emplace(*installed_);
  }
  TKVNEvaluatorContext& Context() { return *installed_; }

 private:
  // Made only when no context is installed: a walk over a list of one row pays for nothing
  // it does not use.
  std::optional<TKVNEvaluatorContext> scratch_;
  TKVNEvaluatorContext* installed_;
  std::unique_ptr<TKVNContextScope> scope_;
  std::optional<CurrentRowScope> current_;
};

// Whether every column the node reads is one held in the row's own bytes: no BLOB and no
// computed column, whose reads go beyond the row block.
bool ReadsStoredColumnsOnly(const TKVNExprToken& node, const TKVNRowLayout& layout) {
  if (node.Kind == kKindColumnRef) {
    if (node.Ordinal < 0 || node.Ordinal >= layout.ColumnCount()) return false;
    const TKVNColumnLayout* column = layout.GetColumn(node.Ordinal);
    const std::vector<std::int32_t>& blobs = layout.BlobColumns();
    return column != nullptr && !column->Computed() &&
           std::find(blobs.begin(), blobs.end(), node.Ordinal) == blobs.end();
  }
  if (node.Left() != nullptr && !ReadsStoredColumnsOnly(*node.Left(), layout)) return false;
  if (node.Right() != nullptr && !ReadsStoredColumnsOnly(*node.Right(), layout)) return false;
  for (std::int32_t i = 0; i < node.ItemCount(); ++i) {
    const TKVNExprToken* item = node.Item(i);
    if (item != nullptr && !ReadsStoredColumnsOnly(*item, layout)) return false;
  }
  return true;
}

// Binds the values back to the private row when the scope ends (no row: nothing to do).
class ValuesOverPrivateRow {
 public:
  ValuesOverPrivateRow(TKVNRowsetRowValues& values, TKVNRowsetRow* row)
      : values_(values), row_(row) {}
  ~ValuesOverPrivateRow() {
    if (row_ != nullptr) values_.BindRow(row_);
  }
  ValuesOverPrivateRow(const ValuesOverPrivateRow&) = delete;
  ValuesOverPrivateRow& operator=(const ValuesOverPrivateRow&) = delete;

 private:
  TKVNRowsetRowValues& values_;
  TKVNRowsetRow* row_;
};

// Puts the block under test in the row values, once for the block, when a node of a run over
// the block's bytes first goes to the evaluator: a run of native steps alone binds nothing.
// Values it moved go back to the home row (when one is given) as it ends.
class BlockEntry final : public TKVNPreparedExpr::ContextEntry {
 public:
  BlockEntry(TKVNRowsetRowValues& values, TKVNRowsetRow* home) : values_(values), home_(home) {}
  ~BlockEntry() {
    if (moved_ && home_ != nullptr) values_.BindRow(home_);
  }
  BlockEntry(const BlockEntry&) = delete;
  BlockEntry& operator=(const BlockEntry&) = delete;
  void Take(TKVNRowsetRow* block) {
    block_ = block;
    bound_ = false;
  }
  void Enter() override {
    if (bound_) return;
    values_.BindRow(block_);
    bound_ = true;
    moved_ = true;
  }

 private:
  TKVNRowsetRowValues& values_;
  TKVNRowsetRow* home_;
  TKVNRowsetRow* block_ = nullptr;
  bool bound_ = false;
  bool moved_ = false;
};

// The node evaluated over the context's current row: true only for a TRUE answer.
bool EvaluatesTrue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node) {
  evaluator.Evaluate(node);
  TKVNValue* value = node.Value.get();
  return value != nullptr && !value->IsNull() && value->AsBoolean();
}

// The same, for one row of many tested with the node: the first rows go through the
// evaluator, and the row that brings tested to kPrepareAfterRows prepares the node where the
// caller's shape allows it (what preparable answers, asked then); the prepared form answers
// from then on. A short walk never pays for preparing.
template <typename Preparable>
bool TestsTrue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node, std::int32_t& tested,
               std::unique_ptr<TKVNPreparedExpr>& prepared, const Preparable& preparable) {
  if (prepared) return prepared->IsTrue();
  if (++tested == TKVNPreparedExpr::kPrepareAfterRows && preparable()) {
    prepared = std::make_unique<TKVNPreparedExpr>(evaluator, node);
    if (prepared->NativeStepCount() == 0) prepared.reset();
  }
  return EvaluatesTrue(evaluator, node);
}

}  // namespace

TKVNFilterRowsetNavigator::TKVNFilterRowsetNavigator(TKVNTableManager& table)
    : TKVNRowsetNavigator(table.GetRowsManager()),
      table_(table),
      row_(table.GetRowsManager()->CreateRow()),
      values_(std::make_unique<TKVNRowsetRowValues>(table.GetRowsManager()->RowsetTable())) {
  values_->BindRow(row_.get());
}

TKVNFilterRowsetNavigator::~TKVNFilterRowsetNavigator() = default;

TKVNRowsetRowValues* TKVNFilterRowsetNavigator::ReadRow(std::int32_t n, std::int32_t read_ahead,
                                                        bool& refreshed) {
  TKVNRowsetManager& rows = *table_.GetRowsManager();
  refreshed = false;
  TKVNRowsetRow* block =
      rows.GetRowReadAhead(n, read_ahead > 1, refreshed, read_ahead > 1 ? read_ahead : 0,
                           read_ahead > 1 ? kForward : kNoDirection);
  if (block == nullptr) return nullptr;
  values_->ReleaseBlobs();
  row_->AssignRow(*block);
  rows.ReleaseRow(block);
  values_->SetBlobOwner(row_->GetVersion());
  values_->ClearModified();
  return values_.get();
}

void TKVNFilterRowsetNavigator::IncludeAllRows(TKVNSparseBitmap& bitmap) {
  TKVNRowsetManager& rows = *table_.GetRowsManager();
  for (;;) {
    bitmap.Clear();
    const std::int32_t last = std::min(rows.GetBlockCount(), bitmap.UpperBound());
    bool refreshed = false;
    for (std::int32_t n = 1; n <= last && !refreshed; ++n) {
      TKVNRowsetRowValues* row = ReadRow(n, rows.GetReadAheadCount(), refreshed);
      if (row != nullptr && row_->GetState() != kRowDeleted) bitmap.Include(n);
    }
    if (!refreshed) return;
  }
}

void TKVNFilterRowsetNavigator::TestRows(TKVNSparseBitmap& bitmap, std::int32_t mode,
                                         TKVNLocalExprEvaluator& evaluator, TKVNExprToken& node) {
  WalkContext walk(evaluator);
  TKVNEvaluatorContext* installed = &walk.Context();
  TKVNRowsetManager& rows = *table_.GetRowsManager();
  // A node that reads nothing but the row's stored columns is tested on the cached block
  // itself: its evaluation reads no other block, so the block cannot change under it, and
  // the row need not be copied.
  const bool reads_only_the_row = TKVNPreparedExpr::ReadsOnlyTheRow(node);
  const bool in_block = !EvaluationRow && reads_only_the_row &&
                        ReadsStoredColumnsOnly(node, rows.RowsetTable()->RowColumns());
  // The values go over the blocks tested and back to the private row on every way out.
  ValuesOverPrivateRow rebind(*values_, in_block ? row_.get() : nullptr);

  // A walk over more than a few rows tests them through the node's prepared form, which reads
  // the row's columns in place; a sub-query in the node is a step of it through the evaluator,
  // over the row under test as before.
  std::int32_t evaluated = 0;
  std::unique_ptr<TKVNPreparedExpr> prepared;
  auto evaluate = [&] {
    return TestsTrue(evaluator, node, evaluated, prepared,
                     [&] { return TKVNPreparedExpr::ReadsTheRowBesideSubQueries(node); });
  };
  auto holds = [&](TKVNRowsetRowValues& row) {
    installed->CurrentRow = EvaluationRow ? EvaluationRow(row) : &row;
    // A node that reads only the row holds no sub-query to look for the row under test.
    if (in_block) return evaluate();
    TKVNRowUnderTestScope tested(TestedCursor, installed->CurrentRow);
    return evaluate();
  };

  // Once the prepared form has bound its columns in place over the values, a block is tested
  // by its bytes: the values take the block only when a node goes to the evaluator.
  bool by_bytes = false;
  BlockEntry entry(*values_, nullptr);
  // A condition that comes down to tests of the row's own columns is tested through them, as
  // they were found when the form was bound: a row they can't answer (shorter than the
  // columns read) goes through the prepared form as before.
  TKVNColumnTests tests;
  bool by_tests = false;
  auto in_place = [&](TKVNRowsetRow* block) {
    const TKVNMemoryStream& bytes = block->Bytes();
    bool holds = false;
    if (by_tests && tests.HoldsAt(bytes.GetMemory(), bytes.GetSize(), holds)) return holds;
    entry.Take(block);
    installed->CurrentRow = values_.get();
    return prepared->IsTrueInPlace(bytes, entry);
  };
  // The same, with the column tests read where the caller is: a walk's step for each row.
  auto in_place_here = [&](TKVNRowsetRow* block) __attribute__((always_inline)) {
    const TKVNMemoryStream& bytes = block->Bytes();
    bool holds = false;
    if (by_tests && tests.HoldsAt(bytes.GetMemory(), bytes.GetSize(), holds)) return holds;
    return in_place(block);
  };
  auto bind_in_place = [&] {
    by_bytes = prepared != nullptr && prepared->ConditionInPlaceOver(values_.get());
    by_tests = by_bytes && prepared->ColumnTestsOf(tests);
  };

  // Row n read (with the run from it read in one go) and tested; false when the table was
  // refreshed, the walk then starting over.
  auto test = [&](std::int32_t n, std::int32_t run, bool& refreshed) {
    if (!in_block) {
      TKVNRowsetRowValues* row = ReadRow(n, run, refreshed);
      return row != nullptr && row_->GetState() != kRowDeleted && holds(*row);
    }
    refreshed = false;
    TKVNRowsetRow* block = rows.GetRowReadAhead(n, run > 1, refreshed, run > 1 ? run : 0,
                                                run > 1 ? kForward : kNoDirection);
    if (block == nullptr) return false;
    TKVNPinnedRow pinned(rows, block);
    if (block->GetState() == kRowDeleted) return false;
    if (by_bytes) return in_place(block);
    values_->BindRow(block);
    const bool held = holds(*values_);
    bind_in_place();
    return held;
  };

  const std::int32_t read_ahead = rows.GetReadAheadCount();
  for (;;) {
    const std::int32_t last = rows.GetBlockCount();
    bool refreshed = false;
    // A pass after a refresh has its first row resolve the binding again before it tests by
    // bytes.
    by_bytes = false;
    by_tests = false;
    if (mode == kScanRestrict) {
      std::int32_t n = 0;
      while (!refreshed && bitmap.StepNext(n) && n <= last) {
        // The run of candidates from this one on is read in one go.
        const std::int32_t run = std::min(bitmap.CountRun(n - 1, read_ahead), last - n + 1);
        if (!test(n, run, refreshed) && !refreshed) bitmap.Exclude(n, false);
      }
    } else {
      bitmap.Clear();
      const std::int32_t end = std::min(last, bitmap.UpperBound());
      // A walk over at least as many rows as the evaluator would take first prepares the node
      // on its first row: it pays for preparing all the same, and so the evaluator takes none.
      if (end >= TKVNPreparedExpr::kPrepareAfterRows)
        evaluated = std::max(evaluated, TKVNPreparedExpr::kPrepareAfterRows - 1);
      // The rows that hold are gathered a word of 32 rows at a time and included together.
      std::uint32_t held = 0;
      const auto note = [&](std::int32_t n, bool passes) {
        if (passes) held |= std::uint32_t{1} << ((n - 1) & 31);
        if ((n & 31) == 0) {
          bitmap.IncludeWord(n - 31, held);
          held = 0;
        }
      };
      std::int32_t n = 1;
      for (; n <= end && !refreshed && !by_bytes; ++n) note(n, test(n, read_ahead, refreshed));
      // Once a row has bound the prepared form in place, every row after it is tested where it
      // lies in the cache. The pass never goes past the block count it started with, which
      // only a refresh (ending the pass) could lower.
      const bool ahead = read_ahead > 1;
      const std::int32_t ahead_count = ahead ? read_ahead : 0;
      const std::int32_t direction = ahead ? kForward : kNoDirection;
      // The word of rows that hold is kept in the loop's own variable, as note keeps it.
      std::uint32_t word = held;
      for (; n <= end && !refreshed; ++n) {
        auto* block =
            static_cast<TKVNRowsetRow*>(rows.GetBlock(n, ahead, refreshed, ahead_count, direction));
        if (block != nullptr) {
          TKVNPinnedRow pinned(rows, block);
          if (block->GetState() != kRowDeleted && in_place_here(block))
            word |= std::uint32_t{1} << ((n - 1) & 31);
        }
        if ((n & 31) == 0) {
          bitmap.IncludeWord(n - 31, word);
          word = 0;
        }
      }
      if (!refreshed) bitmap.IncludeWord(((end - 1) & ~31) + 1, word);
    }
    if (!refreshed) return;
  }
}

void TKVNFilterRowsetNavigator::TestRowList(std::vector<std::int32_t>& rows,
                                            TKVNLocalExprEvaluator& evaluator,
                                            TKVNExprToken& node) {
  WalkContext walk(evaluator);
  TKVNEvaluatorContext* installed = &walk.Context();
  // A list holds a few rows, but a join's look-up tests one for every outer row with the same
  // node: the rows are counted over the calls, towards preparing the node as a walk does. The
  // prepared form serves while its columns are still the row's; a column marked an outer
  // reference since ends it.
  if (&node != list_node_ || &evaluator != list_evaluator_ ||
      (list_prepared_ && !list_prepared_->ColumnsStillOfTheRow())) {
    list_node_ = &node;
    list_evaluator_ = &evaluator;
    list_rows_tested_ = 0;
    list_prepared_.reset();
    list_in_block_ = false;
  }
  auto holds = [&](TKVNRowsetRowValues& row) {
    installed->CurrentRow = EvaluationRow ? EvaluationRow(row) : &row;
    TKVNRowUnderTestScope tested(TestedCursor, installed->CurrentRow);
    return TestsTrue(evaluator, node, list_rows_tested_, list_prepared_,
                     [&] { return TKVNPreparedExpr::ReadsOnlyTheRow(node); });
  };

  TKVNRowsetManager& file = *table_.GetRowsManager();
  // A prepared node that reads nothing but the row's stored columns tests the candidates on
  // the cached blocks by their bytes, as a walk does, once it is bound in place over the values.
  const bool was_prepared = list_prepared_ != nullptr;
  const bool by_bytes = list_in_block_ && !EvaluationRow &&
                        list_prepared_->ConditionInPlaceOver(values_.get());
  BlockEntry entry(*values_, row_.get());
  const std::int32_t read_ahead = file.GetReadAheadCount();
  for (;;) {
    const std::int32_t last = file.GetBlockCount();
    bool refreshed = false;
    // Rows that hold move to the front; the ones the walk does not reach stay.
    std::size_t kept = 0;
    std::size_t next = 0;
    while (next < rows.size() && rows[next] <= last) {
      const std::int32_t n = rows[next];
      // The run of candidates from this one on is read in one go.
      std::int32_t run = 1;
      while (run < read_ahead && next + static_cast<std::size_t>(run) < rows.size() &&
             rows[next + static_cast<std::size_t>(run)] == n + run)
        ++run;
      run = std::min(run, last - n + 1);
      bool held = false;
      if (by_bytes) {
        refreshed = false;
        TKVNRowsetRow* block = file.GetRowReadAhead(n, run > 1, refreshed, run > 1 ? run : 0,
                                                    run > 1 ? kForward : kNoDirection);
        if (block == nullptr) break;
        TKVNPinnedRow pinned(file, block);
        if (block->GetState() != kRowDeleted) {
          entry.Take(block);
          installed->CurrentRow = values_.get();
          held = list_prepared_->IsTrueInPlace(block->Bytes(), entry);
        }
      } else {
        TKVNRowsetRowValues* row = ReadRow(n, run, refreshed);
        if (row == nullptr) break;
        held = row_->GetState() != kRowDeleted && holds(*row);
      }
      if (held) rows[kept++] = n;
      ++next;
    }
    while (next < rows.size()) rows[kept++] = rows[next++];
    rows.resize(kept);
    if (!refreshed) break;
  }
  if (!was_prepared && list_prepared_ != nullptr)
    list_in_block_ = ReadsStoredColumnsOnly(node, file.RowsetTable()->RowColumns());
}

bool TKVNFilterRowsetNavigator::FindKeyBounds(TKVNSparseBitmap& bitmap, std::int32_t index_number,
                                              TKVNContainedIndexKeyValues& start,
                                              TKVNContainedIndexKeyValues& end) {
  TKVNRowsetManager& rows = *table_.GetRowsManager();
  const TKVNIndexKeyLayout& layout = table_.IndexLayout(index_number);
  const bool with_row_id = !layout.IsPrimary() && !layout.IsText();
  TKVNIndexKeyValues& key = table_.GetSearchKey(index_number);
  for (;;) {
    const std::int32_t last = rows.GetBlockCount();
    bool refreshed = false;
    bool any = false;
    std::int32_t n = 0;
    while (!refreshed && bitmap.FindNext(n) && n <= last) {
      const std::int32_t run =
          std::min(bitmap.CountRun(n - 1, rows.GetReadAheadCount()), last - n + 1);
      TKVNRowsetRowValues* row = ReadRow(n, run, refreshed);
      if (row == nullptr || row_->GetState() == kRowDeleted) continue;
      table_.FillSearchKey(*row, index_number, with_row_id);
      if (!any || key.Compare(start, 0, false) < 0) start.AssignKey(key);
      if (!any || key.Compare(end, 0, false) > 0) end.AssignKey(key);
      any = true;
    }
    if (!refreshed) return any;
  }
}

}  // namespace kvn
