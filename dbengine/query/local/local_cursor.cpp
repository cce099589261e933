// Navigation, reading, locate, filters and views of the local cursor; the row changes and
// locks are in cursor_changes.cpp and the index order in indexed_cursor.cpp.
#include "dbengine/query/local/local_cursor.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <new>
#include <typeinfo>
#include <utility>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/config.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/handle_objects.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/query/local/query_joins.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/local/query_manager.h"
#include "dbengine/query/prepared_expr.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_rewrites.h"
#include "dbengine/storage/catalog_row_layout.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

// ---- Navigators

bool TKVNCursorRowsetNavigator::RowAcceptable(std::int32_t row_number, std::int32_t direction,
                                              bool& stop) {
  if (!TKVNRowsetNavigator::RowAcceptable(row_number, direction, stop)) return false;
  if (CurrentRow().GetState() == kRowDeleted) return false;
  return cursor_->IsRowInBitmap(row_number);
}

std::int32_t TKVNCursorRowsetNavigator::NextCandidate(std::int32_t from, std::int32_t direction,
                                                      std::int32_t count) {
  return cursor_->NextRowInBitmap(from, direction, count);
}

bool TKVNCursorIndexNavigator::RowAcceptable(std::int32_t row_number, std::int32_t direction,
                                             bool& stop) {
  if (!TKVNIndexNavigator::RowAcceptable(row_number, direction, stop)) return false;
  return cursor_->IsRowInBitmap(row_number);
}

bool TKVNCursorIndexNavigator::HasRange() {
  return cursor_->GetRanged() && cursor_->GetActiveIndex() == IndexNumber();
}

TKVNKeyValues* TKVNCursorIndexNavigator::GetRangeStart() {
  return HasRange() ? cursor_->GetRangeStartValues() : nullptr;
}

TKVNKeyValues* TKVNCursorIndexNavigator::GetRangeEnd() {
  return HasRange() ? cursor_->GetRangeEndValues() : nullptr;
}

int TKVNCursorIndexNavigator::CompareWithRange(TKVNKeyValues& key) {
  if (!HasRange()) return 0;
  TKVNKeyValues* start = cursor_->GetRangeStartValues();
  TKVNKeyValues* end = cursor_->GetRangeEndValues();
  if (start == nullptr || key.Count() == 0) return -1;
  if (key.Compare(*start, 0, false) < 0) return -1;
  if (end != nullptr && key.Compare(*end, 0, false) > 0) return 1;
  return 0;
}

bool TKVNCursorIndexNavigator::HasKeyFilter() { return cursor_->Locating(); }

int TKVNCursorIndexNavigator::CompareWithKeyFilter(TKVNKeyValues& key) {
  if (!cursor_->Locating()) return 0;
  if (key.Count() == 0 || cursor_->LocateKey() == nullptr) return 1;
  return key.Compare(*cursor_->LocateKey(), cursor_->LocatePartialLength(),
                     cursor_->LocateIgnoreCase());
}

// ---- Construction and close

namespace {

// The table's columns, then those a live query computes for its select items.
class TKVNCursorRowLayout : public TKVNCatalogRowLayout {
 public:
  explicit TKVNCursorRowLayout(TKVNColumns* columns)
      : TKVNCatalogRowLayout(columns), table_count_(TKVNCatalogRowLayout::ColumnCount()) {}

  std::int32_t ColumnCount() const override {
    return table_count_ + static_cast<std::int32_t>(computed_.size());
  }
  TKVNColumnLayout* GetColumn(std::int32_t index) const override {
    if (index < table_count_) return TKVNCatalogRowLayout::GetColumn(index);
    return computed_[static_cast<std::size_t>(index - table_count_)].get();
  }
  void Add(std::unique_ptr<TKVNComputedCursorColumn> column) {
    computed_.push_back(std::move(column));
  }
  // The computed column whose expression that is; nil for any other (a computed column of the
  // table itself).
  TKVNComputedCursorColumn* ComputedColumnOf(const TKVNExpr* expression) const {
    for (const std::unique_ptr<TKVNComputedCursorColumn>& column : computed_)
      if (column->Expression() == expression) return column.get();
    return nullptr;
  }

 private:
  std::int32_t table_count_;
  std::vector<std::unique_ptr<TKVNComputedCursorColumn>> computed_;
};

std::unique_ptr<TKVNRowLayout> ColumnsOf(TKVNTableManager& table) {
  return std::make_unique<TKVNCursorRowLayout>(table.BaseTable()->Columns());
}

// What a computed column's row context installs: the row in the table's context, and that
// context the evaluator's; the evaluator's is undone first.
struct RowInEvaluatorContext {
  RowInEvaluatorContext(TKVNTableManager& table, TKVNRowValues& row,
                        TKVNLocalExprEvaluator& evaluator)
      : in_row(table, &row), scope(evaluator, *table.EvaluatorContext()) {}
  TKVNRowInContext in_row;
  TKVNContextScope scope;  // after in_row, so that it ends first
};
static_assert(sizeof(RowInEvaluatorContext) <= TKVNPreparedExpr::RowContext::kSpace &&
              alignof(RowInEvaluatorContext) <= alignof(std::max_align_t));

}  // namespace

TKVNComputedCursorColumn::TKVNComputedCursorColumn(std::int32_t id, std::string name,
                                                   const Attributes& attributes, bool generated,
                                                   std::shared_ptr<TKVNExpr> expression,
                                                   TKVNTableManager& table)
    : id_(id),
      name_(std::move(name)),
      attributes_(attributes),
      generated_(generated),
      expression_(std::move(expression)),
      table_(table) {}

TKVNComputedCursorColumn::~TKVNComputedCursorColumn() = default;

void TKVNComputedCursorColumn::Evaluate(TKVNRowValues& row, TKVNValue& result) {
  if (prepared_ == nullptr) {
    if (reads_ < TKVNPreparedExpr::kPrepareItemsAtRow &&
        ++reads_ == TKVNPreparedExpr::kPrepareItemsAtRow)
      Prepare();
    if (prepared_ == nullptr) {
      table_.EvaluateExpr(row, expression_.get(), result);
      return;
    }
  }
  prepared_->EvaluateOverRow(row, result, *this);
}

// Every read of a computed value of the cursor's rows comes here: once prepared, the value
// runs straight into its result, the prepared form's call the last one here, so that the read
// passes through no frame of this one.
bool TKVNComputedCursorColumn::EvaluateOver(TKVNRowValues& row,
                                            TKVNContainedRowExprValue& result) {
  if (prepared_ == nullptr) {
    Evaluate(row, result);
    return true;
  }
  return prepared_->EvaluateOverRow(row, result, *this);
}

void TKVNComputedCursorColumn::Enter(TKVNRowValues& row, void* space) {
  new (space) RowInEvaluatorContext(table_, row, *evaluator_);
}

void TKVNComputedCursorColumn::Leave(void* space) {
  static_cast<RowInEvaluatorContext*>(space)->~RowInEvaluatorContext();
}

void TKVNComputedCursorColumn::Prepare() {
  TKVNExprToken* tree = expression_ != nullptr ? expression_->Tree : nullptr;
  auto* evaluator = dynamic_cast<TKVNLocalExprEvaluator*>(table_.Evaluator());
  if (tree == nullptr || evaluator == nullptr || !TKVNPreparedExpr::ReadsOnlyTheRow(*tree))
    return;
  auto prepared = std::make_unique<TKVNPreparedExpr>(*evaluator, *tree);
  if (prepared->NativeStepCount() == 0) return;
  evaluator_ = evaluator;
  prepared_ = std::move(prepared);
}

TKVNLocalCursor::TKVNLocalCursor(TKVNTableManager& table, TKVNLocalExprEvaluator& evaluator,
                                 const std::string& name, bool open_option, bool read_only,
                                 bool table_columns)
    : TKVNCursor(name, open_option, read_only, ColumnsOf(table)),
      table_(table),
      evaluator_(evaluator) {
  if (table_columns) BuildColumns();
  TKVNIndexes& indexes = *table.BaseTable()->Indexes();
  Indexes().reserve(Indexes().size() + static_cast<std::size_t>(std::max(indexes.Count(), 0)));
  for (std::int32_t i = 0; i < indexes.Count(); ++i) {
    TKVNIndex& index = *indexes.GetIndex(i);
    TKVNCursorIndex& entry = Indexes().emplace_back();
    entry.Name = index.GetName();
    entry.Type = index.IndexType();
    entry.Hidden = index.Hidden();
    const std::int32_t part_count = index.Columns()->Count();
    entry.Columns.reserve(static_cast<std::size_t>(std::max(part_count, 0)));
    for (std::int32_t c = 0; c < part_count; ++c) {
      TKVNIndexColumn& part = *index.Columns()->GetIndexColumn(c);
      TKVNColumn* column = part.GetColumn();
      const std::int32_t position = column != nullptr ? column->Position() : 0;
      entry.Columns.push_back({TableColumns().GetColumn(position)->ObjectID(), part.Collation(),
                               part.Descending()});
    }
  }
  // Each index's navigator and key are made when the cursor first moves or searches on that
  // index: most cursors only ever use one of them, or none.
  index_navigators_.resize(static_cast<std::size_t>(std::max(indexes.Count(), 0)));
  keys_.resize(index_navigators_.size());
  physical_ = std::make_unique<TKVNCursorRowsetNavigator>(this, table.GetRowsManager());
  physical_->SetBOF(true).SetEOF(true);
  filters_ = std::make_unique<TKVNCursorFilters>(this);
  change_number_ = table.ChangeNumber();
  // Only the result table class itself: a subclass may start its reads otherwise.
  if (typeid(table) == typeid(TKVNQueryResultTableManager))
    private_result_ = static_cast<TKVNQueryResultTableManager*>(&table);
  own_row_ = CreateRow();
  CurrentRow = own_row_.get();
  // Registered last, so that a cursor that failed to open leaves no handle behind.
  if (TKVNObjectManagerHost* host = table.DatabaseManager()) {
    TKVNHandleObjects* session = host->GetSession().CursorHandles();
    TKVNHandleObjects* database = host->GetDatabase().CursorHandles();
    if (session != nullptr) session->Add(this, false);
    if (database != nullptr) {
      if (Handle() != 0)
        database->AddExisting(this);
      else
        database->Add(this, false);
    }
  }
}

TKVNLocalCursor::~TKVNLocalCursor() {
  // The cache cursor lives in the session's cache, which outlasts the session's own cursors.
  cache_cursor_.reset();
  if (TKVNObjectManagerHost* host = table_.DatabaseManager()) {
    if (TKVNHandleObjects* database = host->GetDatabase().CursorHandles())
      database->RemoveExisting(this);
    if (TKVNHandleObjects* session = host->GetSession().CursorHandles())
      session->Remove(this, false);
  }
  try {
    Logged(184, [&] { Close(); });
  } catch (...) {
    // Logged as "Free Cursor"; a destructor cannot raise it further.
  }
}

void TKVNLocalCursor::Close() {
  if (closed_ || closing_) return;
  closing_ = true;
  struct Done {
    TKVNLocalCursor& c;
    ~Done() {
      c.closing_ = false;
      c.closed_ = true;
    }
  } done{*this};
  mapped_columns_.Positions.clear();
  SetQueryManager(nullptr);
  for (std::int32_t i = 0; i < view_count_; ++i) views_[static_cast<std::size_t>(i)]->ReleaseView();
  view_count_ = 0;
  UnlockAllRows();
  // The filters' navigators go back while the table is surely there.
  if (filters_) filters_->GiveBackNavigators();
  if (table_held_) {
    table_held_ = false;
    table_.Close(false, false);
  }
}

void TKVNLocalCursor::HoldTableOpen() {
  if (table_held_) return;
  table_.Open(false);
  table_held_ = true;
}

void TKVNLocalCursor::LogFailure(std::int32_t code, const std::exception& error) {
  TKVNObjectManagerHost* host = table_.DatabaseManager();
  if (host == nullptr) return;
  const auto* engine = dynamic_cast<const EKVNException*>(&error);
  try {
    host->GetSession().LogException(code, engine != nullptr ? engine->ErrorCode() : 9999,
                                    engine != nullptr ? engine->ErrorMsg() : error.what());
  } catch (...) {
    // The operation's own failure is what the caller must see.
  }
}

std::string TKVNLocalCursor::FilterTableName() { return table_.TableName(); }

TKVNExprParser* TKVNLocalCursor::FilterParser() {
  TKVNConfig* root = table_.BaseTable()->Root();
  return root != nullptr ? root->Parser : nullptr;
}

TKVNExprValidater* TKVNLocalCursor::FilterValidator() {
  TKVNConfig* root = table_.BaseTable()->Root();
  return root != nullptr ? root->Validator : nullptr;
}

bool TKVNLocalCursor::OptimisticLocking() const {
  return table_.DatabaseManager()->GetTableSettings().OptimisticLocking;
}

TKVNCursorIndexNavigator& TKVNLocalCursor::IndexNavigatorOf(std::int32_t index) {
  std::unique_ptr<TKVNCursorIndexNavigator>& slot = index_navigators_.at(static_cast<std::size_t>(index));
  if (!slot) slot = std::make_unique<TKVNCursorIndexNavigator>(this, table_.GetIndexManager(), index);
  TKVNCursorIndexNavigator& navigator = *slot;
  table_.GetIndexManager()->SetCurrentIndex(index);
  return navigator;
}

// ---- Staying in step

void TKVNLocalCursor::ReadScope::Enter(TKVNLocalCursor& cursor) {
  // A query's own result rows, with an owner that is no view's query, in a temporary table:
  // RefreshOrDeferRead comes straight to the result table's RefreshIfChanged(false), which
  // neither runs the query again nor takes a lock for private rows. The start is left out.
  if (const TKVNQueryResultTableManager* result = cursor.private_result_;
      result != nullptr && result->PrivateRows && !result->OwnerIsView &&
      result->BaseTable()->Temporary())
    return;
  try {
    cursor.table_.RefreshOrDeferRead();
  } catch (...) {
    cursor.table_.Unlock(kLockRead);
    --cursor.read_depth_;
    throw;
  }
}

void TKVNLocalCursor::ReadScope::Leave(TKVNLocalCursor& cursor) {
  cursor.table_.Unlock(kLockRead);
}

void TKVNLocalCursor::CatchUp() {
  if (read_depth_ > 0) return;
  table_.RefreshIfChanged(false);
  table_.Unlock(kLockRead);
}

void TKVNLocalCursor::CatchUpWithTable() {
  change_number_ = table_.ChangeNumber();
  filters_->Refresh();
}

std::int32_t TKVNLocalCursor::NextRowInBitmap(std::int32_t from, std::int32_t direction,
                                              std::int32_t count) {
  const bool backward = direction == kBackward;
  if (!filters_->Filtered()) return backward ? from - 1 : from + 1;
  std::int32_t p = from;
  if (backward) return filters_->Bitmap().FindPrior(p) ? p : 0;
  return filters_->Bitmap().FindNext(p) && p <= count ? p : count + 1;
}

bool TKVNLocalCursor::GotoRowNumberFiltered(std::int32_t row_number, bool& retry) {
  retry = false;
  physical_->SetToRow(row_number, retry);
  if (!retry) {
    bool stop = false;
    const bool inside = row_number >= 1 && row_number <= table_.GetBlockCount();
    if (inside && physical_->RowAcceptable(row_number, kForward, stop)) {
      physical_->SetBOF(false).SetEOF(false);
    } else {
      physical_->Resync(kForward, retry);
    }
  }
  if (retry) return SyncWithTable(false);
  return false;
}

void TKVNLocalCursor::Resynchronise() {
  RetryMove([&](bool& retry) {
    if (GetRowID() <= 0) {
      // A navigator on no row holds a cleared row already, as a new cursor's does.
      if (physical_->GetCurrentRow() != 0) physical_->ClearPosition();
      physical_->SetBOF(true).SetEOF(true);
    } else {
      GotoRowNumberFiltered(GetRowID(), retry);
    }
  });
}

bool TKVNLocalCursor::Refresh() {
  return Logged(180, [&] {
    bool changed = false;
    {
      ReadScope scope(*this);
      // The scope re-read the files of a table that another process changed; the counter tells.
      if (CheckTableChanged()) {
        SyncWithTable(true);
        Resynchronise();
        changed = true;
      }
    }
    SkipRejectedRows(0);
    return changed;
  });
}

// ---- Physical navigation

std::int32_t TKVNLocalCursor::GetTotalRowCount() { return table_.GetRowCount(); }

namespace {

enum class Move { kFirst, kNext, kPrior, kLast };

}  // namespace

// Through the cursor bitmap while filtered, else through the rows file. One body per move,
// so that each row step runs its own straight path rather than choosing it at every turn.
// Inline in each of its callers: every row step of a scan comes through here.
// A scan's step (dense) takes the bitmap's inline step to the very next row, which most of its
// steps are; a cursor moved here and there mostly not.
template <Move move, bool dense = false>
[[gnu::always_inline]] static inline void PhysicalMove(TKVNLocalCursor& cursor,
                                                      TKVNCursorRowsetNavigator& navigator,
                                                      bool& retry) {
  retry = false;
  if (!cursor.GetFiltered()) {
    switch (move) {
      case Move::kFirst: navigator.First(retry); break;
      case Move::kNext: navigator.Next(retry); break;
      case Move::kPrior: navigator.Prior(retry); break;
      case Move::kLast: navigator.Last(retry); break;
    }
    return;
  }
  TKVNCursorFilters& filters = cursor.Filters();
  // A join's target holds the few rows of its lookup, listed in order: the join loop's first
  // and next rows are read off the list rather than sought through the bitmap's tree, which
  // is written only when a move reads it.
  const std::vector<std::int32_t>* listed = filters.LookupRows();
  std::int32_t p = 0;
  bool found = false;
  switch (move) {
    case Move::kFirst:
      if (listed != nullptr) {
        found = !listed->empty();
        if (found) p = listed->front();
      } else {
        TKVNSparseBitmap& bitmap = filters.Bitmap();
        found = bitmap.UpperBound() > 0 && bitmap.StepNext(p);
      }
      break;
    case Move::kNext:
      p = navigator.GetCurrentRow();
      if (listed != nullptr) {
        const auto after = std::upper_bound(listed->begin(), listed->end(), p);
        found = after != listed->end();
        if (found) p = *after;
      } else {
        TKVNSparseBitmap& bitmap = filters.Bitmap();
        found = dense ? bitmap.StepNextDense(p) : bitmap.StepNext(p);
      }
      break;
    case Move::kPrior: p = navigator.GetCurrentRow(); found = filters.Bitmap().FindPrior(p); break;
    case Move::kLast: {
      TKVNSparseBitmap& bitmap = filters.Bitmap();
      p = bitmap.UpperBound() + 1;
      found = bitmap.UpperBound() > 0 && bitmap.FindPrior(p);
      break;
    }
  }
  if (!found) {
    if (move == Move::kNext) {
      navigator.SetEOF(true);
    } else if (move == Move::kPrior) {
      navigator.SetBOF(true);
    } else {
      navigator.ClearPosition();
      navigator.SetBOF(true).SetEOF(true);
    }
    return;
  }
  navigator.SetToRow(p, retry);
  if (retry) return;
  navigator.SetBOF(move == Move::kFirst).SetEOF(move == Move::kLast);
}

bool TKVNLocalCursor::FirstRow() {
  return Logged(210, [&] {
    {
      ReadScope scope(*this);
      SyncWithTable(false);
      RetryMove([&](bool& retry) { PhysicalMove<Move::kFirst>(*this, *physical_, retry); });
    }
    return SkipRejectedRows(1);
  });
}

bool TKVNLocalCursor::LastRow() {
  return Logged(211, [&] {
    {
      ReadScope scope(*this);
      SyncWithTable(false);
      RetryMove([&](bool& retry) { PhysicalMove<Move::kLast>(*this, *physical_, retry); });
    }
    return SkipRejectedRows(2);
  });
}

void TKVNLocalCursor::NextRow() {
  return Logged(212, [&] {
    ReadScope scope(*this);
    if (SyncWithTable(false)) Resynchronise();
    RetryMove([&](bool& retry) { PhysicalMove<Move::kNext>(*this, *physical_, retry); });
  });
}

// GetRow's copy of the navigator's row into row, for the cursor's row id given; the computed
// values are left to the caller. Inline in both readers: every row read comes through here.
inline void TKVNLocalCursor::ReadRowAt(TKVNCursorRow& row, std::int32_t row_id) {
  if (row_id > 0 && !(physical_->IsBOF() && physical_->IsEOF())) {
    TKVNRowsetRow& block = physical_->CurrentRow();
    row.RowID = block.GetNumber();
    row.State = block.GetState();
    row.Attributes[0] = block.GetVersion();
    row.Attributes[1] = block.GetUpdateCounter();
    row.Attributes[2] = 0;
    // A copy from row values to row values, which clears the modified flags first: Assign's
    // copy, made without its calls.
    row.RowValues().AssignRow(physical_->CurrentValues());
  } else {
    row.Clear();
    row.RowID = 0;
    row.State = 0;
    row.Attributes[0] = row.Attributes[1] = row.Attributes[2] = 0;
  }
}

bool TKVNLocalCursor::StepAndReadRow(TKVNCursorRow& row) { return StepRow(row); }

[[gnu::always_inline]] inline bool TKVNLocalCursor::StepRow(TKVNCursorRow& row) {
  if (query_ != nullptr && other_tables_) return false;
  // NextRow and ReadRowAfterMove without the calls through the cursor's virtual moves and
  // reads, which this class answers itself: the same steps under the same request codes. One
  // frame counts the depth for both; a failure is logged with the code of the step it came
  // from, the move's (212) or the read's (234).
  StepReadScope scope(*this);
  std::int32_t code = 212;
  const bool outer = log_depth_++ == 0;
  struct Depth {
    std::int32_t& depth;
    ~Depth() { --depth; }
  } depth{log_depth_};
  try {
    for (;;) {
      code = 212;
      // Without other tables to ask about, only a moved change number can make the cursor
      // catch up: the number alone is compared before the general check.
      if (table_.ChangeNumber() != change_number_ && SyncWithTable(false)) Resynchronise();
      // RetryMove's loop, written out: inline in the driver's step as well, the move stays in
      // the frame.
      for (;;) {
        bool retry = false;
        PhysicalMove<Move::kNext, true>(*this, *physical_, retry);
        if (!retry) break;
        SyncWithTable(false);
      }
      if (physical_->IsEOF()) break;
      code = 234;
      // The caller made sure the cursor is of this class: its row id is the navigator's row.
      ReadRowAt(row, physical_->GetCurrentRow());
      TKVNLocalCursor::ComputeRowValues(row);
      // The flags as this class's GetBOF and GetEOF give them, without the calls.
      SkipRejectedRowsAt(physical_->IsBOF(), physical_->IsEOF(), 0);
      if (row.State != kRowDeleted) return true;
    }
  } catch (const std::exception& error) {
    if (outer) LogFailure(code, error);
    throw;
  }
  row.Clear();
  row.RowID = 0;
  row.State = 0;
  return true;
}

// The driver's step for a direct driver (see TKVNDriverSteps::Next), here beside the
// cursor's step so that the step's body is inline in it: one frame for each row of a scan.
[[gnu::noinline]] bool TKVNDriverSteps::NextDirect(bool progress, bool& go_on) {
  TKVNLocalCursor& cursor = *cursor_;
  if (progress) {
    const std::int32_t percent =
        percent_.At(query_.DriverRowsPassed, cursor.TKVNLocalCursor::GetRowCount());
    go_on = state_->ServicesOf(query_.Context().CurrentDatabase).ProgressPercent(percent);
  }
  if (!go_on) return false;
  // The join loop's step for an entry without joins, its next row read as NextLiveRow does.
  if (!cursor.StepRow(*cursor.CurrentRow)) NextLiveRow(cursor);
  if (cursor.TKVNLocalCursor::GetEOF()) return false;
  ++query_.RowsVisited;
  const std::int32_t row_id = cursor.TKVNLocalCursor::GetRowID();
  if (row_id != query_.LastDriverRowID) {
    ++query_.DriverRowsPassed;
    query_.LastDriverRowID = row_id;
  }
  return true;
}

void TKVNLocalCursor::PriorRow() {
  return Logged(213, [&] {
    ReadScope scope(*this);
    if (SyncWithTable(false)) Resynchronise();
    RetryMove([&](bool& retry) { PhysicalMove<Move::kPrior>(*this, *physical_, retry); });
  });
}

bool TKVNLocalCursor::SetToRowID(std::int32_t row_id) {
  return Logged(215, [&] {
    {
      ReadScope scope(*this);
      RetryMove([&](bool& retry) { GotoRowNumberFiltered(row_id, retry); });
    }
    return SkipRejectedRows(0);
  });
}

bool TKVNLocalCursor::SetToSequence(std::int32_t) {
  // Physical order has no sequence positions: the cursor stays where it is.
  return SkipRejectedRows(0);
}

void TKVNLocalCursor::GetRow(TKVNCursorRow& row) {
  ReadRowAt(row, GetRowID());
  ComputeRowValues(row);
}

std::unique_ptr<TKVNCursorRow> TKVNLocalCursor::CreateRow() {
  return std::make_unique<TKVNLocalCursorRow>(this);
}

void TKVNLocalCursor::ComputeRowValues(TKVNCursorRow& row) {
  // Every row read asks; most cursors compute nothing, and then need no frame for the work.
  if (query_ != nullptr && query_->ComputesRows()) MapAndComputeRow(row);
}

[[gnu::noinline]] void TKVNLocalCursor::MapAndComputeRow(TKVNCursorRow& row) {
  query_->MapRow(row);
  for (std::int32_t i = 0; i < view_count_; ++i) {
    TKVNLiveQuery* view = views_[static_cast<std::size_t>(i)]->ViewQuery();
    if (view != nullptr && view->ComputesRows()) view->MapRow(row);
  }
  if (row.RowID <= 0) return;
  // The mappings replaced the values the computed columns read: each is evaluated afresh
  // now, so that an expression that fails does so here and not as a silent NULL.
  TKVNCursorRowValues& values = row.RowValues();
  for (std::int32_t i = 0; i < values.Count(); ++i) {
    if (!TableColumns().GetColumn(i)->Computed()) continue;
    values.RowValue(i)->ClearModified();
    values.Value(i)->IsNull();
  }
}

bool TKVNLocalCursor::SetToRowValues(TKVNRowValues& values) {
  return Logged(216, [&] {
    {
      ReadScope scope(*this);
      SyncWithTable(false);
      RetryMove([&](bool& retry) {
        retry = false;
        std::int32_t found = 0;
        if (GetFiltered()) {
          TKVNSparseBitmap& bitmap = filters_->Bitmap();
          for (std::int32_t p = 0; found == 0 && bitmap.FindNext(p);) {
            physical_->SetToRow(p, retry);
            if (retry) return;
            if (physical_->CurrentValues().Compare(values, 0, false) == 0) found = p;
          }
        } else if (physical_->FindRow(values, 0, retry, false) == 0) {
          found = physical_->GetCurrentRow();
        }
        if (retry) return;
        if (found > 0)
          GotoRowNumberFiltered(found, retry);
        else
          physical_->SetEOF(true);
      });
    }
    return SkipRejectedRows(0);
  });
}

// ---- Locate

TKVNContainedIndexKeyValues& TKVNLocalCursor::KeptKey(
    std::unique_ptr<TKVNContainedIndexKeyValues>& slot, std::int32_t index,
    const TKVNValues& values) {
  const TKVNIndexKeyLayout& layout = table_.IndexLayout(index);
  if (!slot || slot->Layout() != &layout)
    slot = std::make_unique<TKVNContainedIndexKeyValues>(&layout);
  TKVNContainedIndexKeyValues& key = *slot;
  const auto parts = static_cast<std::int32_t>(layout.Parts.size());
  auto& given = const_cast<TKVNValues&>(values);
  const std::int32_t count = std::min(given.Count(), parts);
  for (std::int32_t i = 0; i < count; ++i) key.At(i).Assign(*given.Value(i));
  // Columns that lead a longer index make a key of those columns alone: the others' NULLs
  // would match no entry.
  key.SetCount(count);
  return key;
}

void TKVNLocalCursor::EnterLocating(std::int32_t index, TKVNKeyValues& key,
                                    std::int32_t partial_length, bool ignore_case) {
  KeptKey(locate_key_, index, key);
  BeginLocating(partial_length, ignore_case);
}

void TKVNLocalCursor::BeginLocating(std::int32_t partial_length, bool ignore_case) {
  locate_partial_length_ = partial_length;
  locate_ignore_case_ = ignore_case;
  locating_ = true;
}

bool TKVNLocalCursor::LocateRow(const TKVNMappedCursorColumns& columns,
                                const TKVNValues& key_values, bool ignore_case,
                                std::int32_t partial_length) {
  return Logged(218, [&] {
    bool found = false;
    {
      ReadScope scope(*this);
      TKVNCursorIndex* index = FindIndexForColumns(columns, ignore_case);
      if (index != nullptr) {
        const auto number = static_cast<std::int32_t>(index - Indexes().data());
        SyncWithTable(false);
        TKVNContainedIndexKeyValues& values = KeptKey(locate_key_, number, key_values);
        RetryMove([&](bool& retry) {
          TKVNCursorIndexNavigator& navigator = IndexNavigatorOf(number);
          // The key bounds the navigator's walk only while locating; the cursor's own moves
          // come after it.
          auto locating = [&](auto step) {
            locating_ = true;
            try {
              step();
            } catch (...) {
              LeaveLocating();
              throw;
            }
            LeaveLocating();
          };
          BeginLocating(partial_length, ignore_case);
          locating([&] {
            const int answer = navigator.FindRow(values, partial_length, retry, ignore_case);
            found = !retry && answer == 0 && navigator.GetCurrentRow() > 0;
          });
          // The first entry of the key may be a row the cursor's filters reject while a later
          // one of the same key passes them: the walk goes on along this index, which the
          // key bounds, not along the cursor's own order.
          while (found) {
            const std::int32_t row = navigator.GetCurrentRow();
            if (IsRowInBitmap(row)) {
              GotoRowNumberFiltered(row, retry);
              if (retry) return;
              // An indexed cursor's own order follows the row before its filter reads it.
              Resynchronise();
              if (GetRowID() == row && (!RowFilter || RowAccepted())) return;
            }
            locating([&] {
              bool stop = false;
              found = navigator.Next(stop) && navigator.GetCurrentRow() > 0;
            });
          }
        });
      } else {
        std::vector<std::int32_t> positions;
        for (std::int32_t position : columns.Positions)
          positions.push_back(TableColumnOf(Columns().at(static_cast<std::size_t>(position))));
        TKVNCursorRow& row = MatchRow();
        FirstRow();
        while (!(GetBOF() && GetEOF())) {
          GetRow(row);
          if (row.RowValues().CompareColumns(key_values, partial_length, positions,
                                             ignore_case) == 0) {
            found = true;
            break;
          }
          NextAcceptedRow();
          if (GetEOF()) break;
        }
      }
      Resynchronise();
      if (found)
        found = CurrentRowMatches(columns, key_values, ignore_case, partial_length, MatchRow());
    }
    const std::int32_t before = GetRowID();
    SkipRejectedRows(0);
    if (GetRowID() != before)
      found = CurrentRowMatches(columns, key_values, ignore_case, partial_length, MatchRow());
    return found;
  });
}

// ---- Filters

std::int32_t TKVNLocalCursor::CreateFilter(const std::string& text, bool case_insensitive,
                                           bool estimate_costs, bool no_partial_compare) {
  return Logged(222, [&] {
    auto filter = std::make_unique<TKVNExprFilter>(this);
    filter->Expression().SetText(text);
    filter->Expression().Prepare();
    filter->Expression().UseCosts = estimate_costs;
    filter->Expression().ApplyFilterOptions(case_insensitive, no_partial_compare);
    filter->Prepare(filters_->Top().IndexNumber);
    filter->Optimize();
    TKVNLocalFilter* made = filter.release();
    filters_->Top().UserFilters.Add(made, true);
    return made->Handle();
  });
}

void TKVNLocalCursor::DropFilter(std::int32_t filter_id) {
  return Logged(223, [&] { DropFrom(filters_->Top().UserFilters, filter_id); });
}

void TKVNLocalCursor::ActivateFilter(std::int32_t filter_id) {
  return Logged(224, [&] { ActivateIn(filters_->Top().UserFilters, filter_id, true); });
}

void TKVNLocalCursor::DropFrom(TKVNLocalFilters& list, std::int32_t filter_id) {
  {
    ReadScope scope(*this);
    SyncWithTable(false);
    filters_->Drop(list, filter_id);
    Resynchronise();
  }
  SkipRejectedRows(0);
}

void TKVNLocalCursor::ActivateIn(TKVNLocalFilters& list, std::int32_t filter_id, bool timed) {
  {
    ReadScope scope(*this);
    SyncWithTable(false);
    const auto start = std::chrono::steady_clock::now();
    filters_->Activate(list, filter_id);
    if (timed)
      filter_time_ =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Resynchronise();
  }
  SkipRejectedRows(0);
}

TKVNQueryFilter* TKVNLocalCursor::CreateQueryFilter(
    TKVNEvaluatorContext* context, TKVNExprToken* condition, bool case_insensitive,
    bool no_partial_compare, bool estimate_costs, bool owns_tree,
    const TKVNExprToken* table_reference, bool order_by_level) {
  auto filter = std::make_unique<TKVNQueryFilter>(this, owns_tree);
  if (context != nullptr) {
    filter->Context() = *context;
    filter->Context().DefaultTable = table_.BaseTable();
    filter->Context().CurrentRow = nullptr;
  }
  TKVNFilterExpr& expression = filter->Expression();
  expression.SetTree(condition);
  if (table_reference != nullptr) expression.MarkOuterColumns(table_reference);
  expression.UseCosts = estimate_costs;
  // A shared tree keeps its root: the query's conditions come with NOT already pushed down.
  expression.ApplyFilterOptions(case_insensitive, no_partial_compare);
  if (owns_tree) filter->Prepare(filters_->Top().IndexNumber);
  filter->Optimize();
  TKVNQueryFilter* made = filter.release();
  filters_->Top().QueryFilters.Add(made, order_by_level);
  return made;
}

void TKVNLocalCursor::ActivateQueryFilter(std::int32_t filter_id) {
  Logged(224, [&] { ActivateIn(filters_->Top().QueryFilters, filter_id, false); });
}

void TKVNLocalCursor::ActivateQueryFilterForFirstRow(std::int32_t filter_id) {
  Logged(224, [&] {
    ReadScope scope(*this);
    SyncWithTable(false);
    TKVNLocalFilters& list = filters_->Top().QueryFilters;
    if (!filters_->ActivateForLookup(list, filter_id)) filters_->Activate(list, filter_id);
  });
}

std::optional<bool> TKVNLocalCursor::QueryFilterFindsRow(std::int32_t filter_id) {
  return Logged(224, [&] {
    // The look-up reads the table itself, not the filters' rows: a change of the table is
    // caught up with when the cursor is next activated or read.
    ReadScope scope(*this);
    return filters_->LookupFindsRow(filters_->Top().QueryFilters, filter_id);
  });
}

void TKVNLocalCursor::DeferQueryFilter(std::int32_t filter_id) {
  TKVNLocalFilters& list = filters_->Top().QueryFilters;
  TKVNLocalFilter* filter = list.Find(filter_id);
  list.MoveBehindKind(filter);
  filter->SetActive(true);
}

void TKVNLocalCursor::DropQueryFilter(std::int32_t filter_id) {
  Logged(223, [&] { DropFrom(filters_->Top().QueryFilters, filter_id); });
}

void TKVNLocalCursor::DeactivateFilter(std::int32_t filter_id) {
  return Logged(225, [&] {
    {
      ReadScope scope(*this);
      SyncWithTable(false);
      filters_->Deactivate(filters_->Top().UserFilters, filter_id);
      Resynchronise();
    }
    SkipRejectedRows(0);
  });
}

TKVNContainedIndexKeyValues& TKVNLocalCursor::BuildKeyFromRow(TKVNRowValues& values,
                                                               std::int32_t index) {
  table_.FillSearchKey(values, index, true);
  std::unique_ptr<TKVNContainedIndexKeyValues>& slot = keys_.at(static_cast<std::size_t>(index));
  if (!slot) slot = std::make_unique<TKVNContainedIndexKeyValues>(&table_.IndexLayout(index));
  TKVNContainedIndexKeyValues& key = *slot;
  key.AssignKey(table_.GetSearchKey(index));
  return key;
}

// Plain physical order knows no keys, bookmarks or ranges.
bool TKVNLocalCursor::SetToBookmark(TKVNKeyValues&) { SkipRejectedRows(0); return false; }
bool TKVNLocalCursor::FindKey(TKVNKeyValues&, bool, bool) { SkipRejectedRows(0); return false; }
void TKVNLocalCursor::SetRange(TKVNKeyValues&, TKVNKeyValues&) { SkipRejectedRows(0); }
void TKVNLocalCursor::CancelRange() { SkipRejectedRows(0); }
void TKVNLocalCursor::SetSequenceRange(std::int32_t, std::int32_t) { SkipRejectedRows(0); }
void TKVNLocalCursor::CancelSequenceRange() { SkipRejectedRows(0); }

// ---- Views

void TKVNLocalCursor::AddReferencedView(TKVNReferencedView* view) {
  if (view_count_ >= kMaxViewNesting) RaiseViewNestingError(view->ViewName());
  views_[static_cast<std::size_t>(view_count_++)] = view;
}

void TKVNLocalCursor::AddComputedColumns(
    std::vector<std::unique_ptr<TKVNComputedCursorColumn>> columns) {
  if (columns.empty()) return;
  auto& layout = static_cast<TKVNCursorRowLayout&>(TableColumns());
  for (std::unique_ptr<TKVNComputedCursorColumn>& column : columns) layout.Add(std::move(column));
  // The rows made so far have one value per column they knew of.
  transfer_row_.reset();
  match_row_.reset();
  own_row_ = CreateRow();
  CurrentRow = own_row_.get();
}

void TKVNLocalCursor::SetQueryManager(TKVNLiveQuery* query, bool other_tables) {
  other_tables_ = other_tables;
  if (query_ == query) return;
  TKVNLiveQuery* old = query_;
  query_ = query;
  if (old != nullptr) old->CursorDetached(*this);
}

// ---- Bulk changes

void TKVNLocalCursor::BeginBulkChange() {
  CheckReadOnly();
  table_.BeginBulkUpdate();
  SyncWithTable(false);
}

void TKVNLocalCursor::FlushBulkChange() { table_.FlushBulkUpdate(); }

void TKVNLocalCursor::CommitBulkChange() { table_.EndBulkUpdate(); }

void TKVNLocalCursor::RollbackBulkChange() {
  table_.CancelBulkUpdate();
  SyncWithTable(false);
}

void TKVNLocalCursor::RunBulkChange(const std::function<void()>& change) {
  BeginBulkChange();
  try {
    change();
    CommitBulkChange();
  } catch (...) {
    try {
      RollbackBulkChange();
    } catch (...) {
      // The caller hears of the failure that stopped the change.
    }
    throw;
  }
}

// ---- The server's row transfers

TKVNCursorRow& TKVNLocalCursor::MatchRow() {
  if (!match_row_) match_row_ = CreateRow();
  return *match_row_;
}

TKVNLocalCursorRow& TKVNLocalCursor::AllocateTransferRow() {
  if (!transfer_row_) transfer_row_ = std::make_unique<TKVNLocalCursorRow>(this);
  return *transfer_row_;
}

bool TKVNLocalCursor::GotoBookmarkValues(TKVNKeyValues& bookmark, bool next_key,
                                         bool prior_key) {
  const std::int32_t index = GetActiveIndex();
  if (indexed_ || index < 0 || index >= static_cast<std::int32_t>(Indexes().size())) return false;
  bool found = false;
  ReadScope scope(*this);
  SyncWithTable(false);
  RetryMove([&](bool& retry) {
    TKVNCursorIndexNavigator& navigator = IndexNavigatorOf(index);
    found = navigator.FindKey(bookmark, retry) == 0;
    if (retry) return;
    bool stop = false;
    if (next_key) navigator.Next(stop);
    if (prior_key) navigator.Prior(stop);
    retry = navigator.WasRefreshed();
    if (retry) return;
    if (navigator.HasCurrent() && navigator.GetCurrentRow() > 0 &&
        !(navigator.IsBOF() && navigator.IsEOF()))
      GotoRowNumberFiltered(navigator.GetCurrentRow(), retry);
  });
  return found;
}

void TKVNLocalCursor::RaiseViewNestingError(const std::string& view_name) {
  throw EKVNException(
      kErrorView,
      FormatText("An error occurred with the view %s (%s)",
                 {view_name, FormatText("Views cannot be nested more than %s levels deep",
                                        {std::to_string(kMaxViewNesting)})}));
}

void TKVNLocalCursor::RaiseConstrainedRowError() {
  throw EKVNException(kErrorCursorConstrained,
                      "The cursor is constrained and this row violates the current cursor "
                      "constraint condition(s)");
}

void TKVNLocalCursor::RaiseLocateError(const std::string& text) {
  throw EKVNException(kErrorLocate, FormatText("A locate error occurred (%s)", {text}));
}

void TKVNLocalCursor::SetMappedColumns(const std::string& names) {
  mapped_columns_.Positions.clear();
  if (TrimmedLength(names) > 0) {
    mapped_columns_ = *MapColumnNames(names);
    return;
  }
  for (std::size_t i = 0; i < Columns().size(); ++i)
    mapped_columns_.Positions.push_back(static_cast<std::int32_t>(i));
}

// ---- Pass-through to the table

void TKVNLocalCursor::ReadBlob(std::int32_t attribute, std::int32_t block, bool compressed,
                               TKVNMemoryStream& target) {
  return Logged(190, [&] {
    table_.ReadBlob(attribute, block, compressed, target);
  });
}

void TKVNLocalCursor::WriteBlob(bool, std::int32_t& block, std::int32_t& size,
                                std::int32_t compression_level, TKVNMemoryStream& source) {
  return Logged(191, [&] {
    table_.WriteBlob(physical_->CurrentRow().GetVersion(), block, size, compression_level,
                     source);
  });
}

void TKVNLocalCursor::EvaluateRowExpr(TKVNExpr* expression, TKVNRowValues& row,
                                      TKVNValue& result) {
  auto& layout = static_cast<TKVNCursorRowLayout&>(TableColumns());
  if (TKVNComputedCursorColumn* column = layout.ComputedColumnOf(expression)) {
    column->Evaluate(row, result);
    return;
  }
  table_.EvaluateExpr(row, expression, result);
}

void TKVNLocalCursor::Flush() {
  Logged(181, [&] { table_.FlushHeaders(); });
}

void TKVNLocalCursor::Empty(bool skip_checks) {
  return Logged(183, [&] {
    CheckReadOnly();
    table_.EmptyTable(skip_checks);
  });
}

}  // namespace kvn
