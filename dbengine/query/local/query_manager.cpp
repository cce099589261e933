// The executor base and the query manager: re-generation classes, qualification, result
// tables and their reuse, source tracking, the run of a SELECT, RANGE, INTO and the scalar
// check.
#include "dbengine/query/local/query_manager.h"
#include "dbengine/query/local/routine_services.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <typeinfo>
#include <unordered_set>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/constraints.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/schemas.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/catalog/triggers.h"
#include "dbengine/catalog/views.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/query/local/filter_scans.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/query/local/result_rows.h"
#include "dbengine/query/local/statement_manager.h"
#include "dbengine/query/local/view_manager.h"
#include "dbengine/sql/expr_builder.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/statement_codes.h"
#include "dbengine/sql/validator_nodes.h"

namespace kvn {

namespace {

constexpr std::uint8_t kQueryCorrelated = kQueryMarked;
constexpr std::uint8_t kQueryNestedCode = 138;

bool IsInputParameter(const TKVNExprToken& node) {
  if (node.Kind == kKindGeneratedParameter) return true;
  if (node.Kind != kKindDynamicParameter && node.Kind != kKindParameterReference) return false;
  const TKVNExprToken* declaration = node.Bound;
  if (declaration == nullptr) return node.Kind == kKindDynamicParameter;
  if (declaration->Kind == kKindGeneratedParameter) return true;
  return declaration->Code == kParamIn || declaration->Code == kParamInOut;
}

bool HasInputParameter(TKVNExprToken* tree) {
  bool found = false;
  ForEachExprNode(tree, [&](TKVNExprToken& node) {
    if (!found && IsInputParameter(node)) found = true;
  });
  return found;
}

std::int32_t CountOf(const TKVNExprToken* list) { return list != nullptr ? list->ItemCount() : 0; }

// The manager when it is of the base table manager's class itself, as a base table's mostly
// is: told without searching the class tree. Nil for any other.
TKVNTableManager* ExactTableManager(TKVNVirtualTableManager* manager) {
  return manager != nullptr && typeid(*manager) == typeid(TKVNTableManager)
             ? static_cast<TKVNTableManager*>(manager)
             : nullptr;
}

// The manager as a base table's; nil for a view's.
TKVNTableManager* AsTableManager(TKVNVirtualTableManager* manager) {
  TKVNTableManager* exact = ExactTableManager(manager);
  return exact != nullptr ? exact : dynamic_cast<TKVNTableManager*>(manager);
}

// Whether the node over a sub-query tests its rows (IN, NOT IN, EXISTS) rather than taking
// one value of it.
bool TestsRows(const TKVNExprToken& parent) {
  if (parent.Kind == kKindPredicate && (parent.Code == kPredIn || parent.Code == kPredNotIn))
    return true;
  return parent.Kind == kKindFunctionCall && parent.Code == kFuncExists;
}

// Functions whose value does not follow from the row alone: user functions, aggregates and
// running sums, and those that read the session, a cursor, the clock or chance.
bool ReadsMoreThanTheRow(std::uint8_t code) {
  switch (code) {
    case 17:                                     // aborted
    case 24: case 31: case 32: case 46: case 89: case 92:  // the cursor functions
    case 25:                                     // cardinality
    case 39: case 40: case 41: case 42:          // the current date, time, GUID, timestamp
    case 47: case 48:                            // the exception functions
    case 49:                                     // EXISTS
    case 66: case 70: case 78: case 90:          // transaction, loading, operation, rows
    case 84:                                     // RAND
    case kFuncAvg: case kFuncCount: case kFuncList: case kFuncMax: case kFuncMin:
    case kFuncRunSum: case kFuncStdDev: case kFuncSum: case kFuncSumOfSquares:
    case kFuncUserDefined:
      return true;
    default:
      return false;
  }
}

// Whether a select item's value can be worked out from the current row of the query's one
// table alone, by a copy of the expression that lives without the query: columns of that
// table, constants, operators and functions of their operands. reads_column tells whether a
// column is read at all.
bool ComputableFromRow(const TKVNExprToken* node, bool& reads_column) {
  if (node == nullptr) return true;
  switch (node->Kind) {
    case kKindColumnRef:
      if (node->Bound != nullptr && node->Bound->Kind != kKindFromEntry) return false;
      reads_column = true;
      break;
    case kKindFunctionCall:
      if (ReadsMoreThanTheRow(node->Code)) return false;
      break;
    case kKindBinary:
    case kKindUnary:
    case kKindConstant:
    case kKindPredicate:
    case kKindRowValue:
    case kKindContainer:
    case kKindDataType:
    case kKindCollationName:
      break;
    default:
      return false;
  }
  if (!ComputableFromRow(node->Left(), reads_column) ||
      !ComputableFromRow(node->Right(), reads_column))
    return false;
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    if (!ComputableFromRow(node->Item(i), reads_column)) return false;
  return true;
}

// The item's expression copied and prepared for evaluation over a row of the table: the copy
// keeps no link into the query's tree, so that it serves a live cursor after the query is
// gone.
std::shared_ptr<TKVNExpr> CompileForRow(TKVNExprToken& expression, TKVNTableManager& table) {
  auto compiled = std::make_shared<TKVNExpr>();
  compiled->SetTree(&expression);
  TKVNExprToken* tree = compiled->Tree;
  std::unordered_set<const TKVNExprToken*> copied;
  ForEachExprNode(tree, [&](TKVNExprToken& node) { copied.insert(&node); });
  ForEachExprNode(tree, [&](TKVNExprToken& node) {
    node.Source = nullptr;
    if (copied.count(node.Bound) == 0) node.Bound = nullptr;
    if (copied.count(node.Target) == 0) node.Target = nullptr;
  });
  tree->SetParent(nullptr);
  if (table.Evaluator() != nullptr) table.Evaluator()->Prepare(tree);
  return compiled;
}

[[noreturn]] void RaiseQueryError(const std::string& sql, const std::string& reason) {
  throw EKVNException(kErrorQuery,
                      FormatText("An error occurred with the %s %s (%s)", {"query", sql, reason}));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The executor base

TKVNExecutionManager::TKVNExecutionManager(TKVNLocalExprEvaluator& evaluator,
                                           TKVNExprToken* statement)
    : evaluator_(&evaluator),
      context_(std::make_unique<TKVNEvaluatorContext>()),
      statement_(statement) {
  if (evaluator.Context() != nullptr) context_->SetDatabase(evaluator.Context()->CurrentDatabase);
}

TKVNExecutionManager::~TKVNExecutionManager() = default;

void TKVNExecutionManager::AddPlanLine(const std::string& text, bool wrap) {
  if (plan_text_.capacity() < 2048) plan_text_.reserve(2048);
  if (!plan_text_.empty()) plan_text_ += "\r\n";
  if (wrap)
    plan_text_ += WrapPlanText(text);
  else
    plan_text_ += text;
}

std::string WrapPlanText(std::string_view text) {
  // A blank at the break gives way to the line break; a comma stays at the end of its line.
  constexpr std::size_t kWidth = kPlanWrapColumn;
  std::string out;
  out.reserve(text.size() + text.size() / kWidth * 2);
  std::size_t line_start = 0;
  std::size_t last_break = std::string::npos;  // in out: the line's last blank or comma
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      out += c;
      line_start = out.size();
      last_break = std::string::npos;
      continue;
    }
    if (out.size() - line_start + 1 >= kWidth && last_break != std::string::npos) {
      if (out[last_break] == ' ') {
        out.replace(last_break, 1, "\r\n");
        line_start = last_break + 2;
      } else {
        out.insert(last_break + 1, "\r\n");
        line_start = last_break + 3;
      }
      last_break = std::string::npos;
      for (std::size_t i = line_start; i < out.size(); ++i)
        if (out[i] == ' ' || out[i] == ',') last_break = i;
    }
    if (c == ' ' || c == ',') last_break = out.size();
    out += c;
  }
  return out;
}

void TKVNExecutionManager::ClearPlan() { plan_text_.clear(); }

void TKVNExecutionManager::EvaluateParams() {
  TKVNExprToken* parameters =
      statement_ != nullptr && statement_->Kind == kKindQuery ? statement_->Item(kQueryParameters)
                                                              : nullptr;
  if (parameters == nullptr) return;
  TKVNContextScope scope(*evaluator_, *context_);
  for (std::int32_t i = 0; i < parameters->ItemCount(); ++i)
    if (TKVNExprToken* parameter = parameters->Item(i)) evaluator_->Evaluate(*parameter);
}

bool TKVNExecutionManager::Execute() {
  Rows = 0;
  ExecutionTime = 0;
  EvaluateParams();
  return false;
}

TKVNCatalog* TKVNExecutionManager::GetCatalog() const {
  TKVNDatabaseServices* database = context_->CurrentDatabase;
  return database != nullptr ? dynamic_cast<TKVNCatalog*>(database->GetCatalog()) : nullptr;
}

TKVNQueryServices& QueryServicesOf(TKVNDatabaseServices* database) {
  TKVNQueryServices* services = database != nullptr ? database->QueryServices() : nullptr;
  if (services == nullptr)
    throw EKVNException(kErrorNoQueryServices,
                        FormatText("An error occurred with the %s %s (%s)",
                                   {"query", "", "No local database is open for the query"}));
  return *services;
}

TKVNQueryServices::~TKVNQueryServices() {
  DropSpareResults();
  DropKeptStatements();
}

void TKVNQueryServices::DropKeptStatements() noexcept {
  if (KeptStatements != nullptr) KeptStatements->Drop();
}

void TKVNQueryServices::DropSpareResults() noexcept {
  std::list<std::unique_ptr<TKVNSpareResultTable>> spares;
  spares.swap(SpareResults);
  spares.clear();
}

TKVNSpareResultTable::~TKVNSpareResultTable() {
  try {
    if (Table != nullptr) Table->Close(true, false);
  } catch (...) {
    // A destructor cannot raise; the files of a temporary table are scratch files.
  }
  Table.reset();
  Definition.reset();
}

bool SameResultTables(const TKVNBaseTable& a, const TKVNBaseTable& b) {
  // Field by field: the catalog's own comparison would also compare the objects' numbers,
  // which differ from one definition to the next. A column with an expression of its own or
  // a text index is never taken as the same.
  const TKVNColumns& columns = *a.Columns();
  const TKVNColumns& other_columns = *b.Columns();
  if (a.Encrypted() != b.Encrypted() || a.RowSize() != b.RowSize() ||
      a.IndexPageSize() != b.IndexPageSize() || a.BlobBlockSize() != b.BlobBlockSize() ||
      a.MaxRowBufferSize() != b.MaxRowBufferSize() ||
      a.MaxIndexBufferSize() != b.MaxIndexBufferSize() ||
      a.MaxBlobBufferSize() != b.MaxBlobBufferSize() || a.Published() || b.Published() ||
      a.Triggers()->Count() != 0 || b.Triggers()->Count() != 0 ||
      (a.GetConstraints() != nullptr && a.GetConstraints()->Count() != 0) ||
      (b.GetConstraints() != nullptr && b.GetConstraints()->Count() != 0) ||
      columns.Count() != other_columns.Count())
    return false;
  for (std::int32_t i = 0; i < columns.Count(); ++i) {
    const TKVNColumn& x = *columns.GetColumn(i);
    const TKVNColumn& y = *other_columns.GetColumn(i);
    if (x.Generated() || x.Computed() || x.HasDefault() || y.Generated() || y.Computed() ||
        y.HasDefault())
      return false;
    if (x.GetName() != y.GetName() || x.Description() != y.Description() ||
        x.Hidden() != y.Hidden() || x.ReadOnly() != y.ReadOnly() ||
        x.DataType() != y.DataType() || x.SubType() != y.SubType() ||
        x.Length() != y.Length() || x.DataSize() != y.DataSize() || x.Scale() != y.Scale() ||
        x.Collation() != y.Collation() || x.NotNull() != y.NotNull() ||
        x.ErrorCode() != y.ErrorCode() || x.ErrorMessage() != y.ErrorMessage() ||
        x.Identity() != y.Identity() || x.GeneratedByDefault() != y.GeneratedByDefault() ||
        x.IdentitySeed() != y.IdentitySeed() || x.IdentityIncrement() != y.IdentityIncrement() ||
        x.Compression() != y.Compression() || x.SourceName() != y.SourceName() ||
        x.InPrimaryKey() != y.InPrimaryKey() || x.InUniqueKey() != y.InUniqueKey())
      return false;
  }
  const TKVNIndexes& indexes = *a.Indexes();
  const TKVNIndexes& other_indexes = *b.Indexes();
  if (indexes.Count() != other_indexes.Count()) return false;
  for (std::int32_t i = 0; i < indexes.Count(); ++i) {
    const TKVNIndex& x = *indexes.GetIndex(i);
    const TKVNIndex& y = *other_indexes.GetIndex(i);
    if (x.IsText() || y.IsText() || x.GetName() != y.GetName() ||
        x.IndexType() != y.IndexType() || x.IsPrimary() != y.IsPrimary() ||
        x.Columns()->Count() != y.Columns()->Count())
      return false;
    for (std::int32_t p = 0; p < x.Columns()->Count(); ++p) {
      const TKVNIndexColumn& xp = *x.Columns()->GetIndexColumn(p);
      const TKVNIndexColumn& yp = *y.Columns()->GetIndexColumn(p);
      const TKVNColumn* xc = xp.FindColumn();
      const TKVNColumn* yc = yp.FindColumn();
      if (xc == nullptr || yc == nullptr || xc->Position() != yc->Position() ||
          xp.Collation() != yp.Collation() ||
          xp.CollationFromColumn() != yp.CollationFromColumn() ||
          xp.Descending() != yp.Descending())
        return false;
    }
  }
  return true;
}

TKVNQueryServices& TKVNExecutionManager::Services() const {
  return QueryServicesOf(context_->CurrentDatabase);
}

// ---------------------------------------------------------------------------------------------
// The query tree

TKVNExprToken* TKVNQueryManager::SelectList() const { return Query()->Item(kQuerySelectList); }
TKVNExprToken* TKVNQueryManager::FromList() const { return Query()->Item(kQueryFrom); }
std::int32_t TKVNQueryManager::FromCount() const { return CountOf(FromList()); }

TKVNExprToken* TKVNQueryManager::FromEntry(std::int32_t i) const {
  return i >= 0 && i < FromCount() ? FromList()->Item(i) : nullptr;
}

TKVNExprToken* TKVNQueryManager::ResultConditions() const { return Query()->Item(kQueryWhere); }

bool TKVNQueryManager::HasWhereConditions() const {
  if (CountOf(ResultConditions()) > 0) return true;
  for (std::int32_t i = 0; i < FromCount(); ++i)
    if (CountOf(FromEntry(i)->Item(kFromConditions)) > 0) return true;
  return false;
}

TKVNExprToken* TKVNQueryManager::NextQuery() const { return Query()->Item(kQueryNext); }

TKVNQueryManager* TKVNQueryManager::NextQueryManager() const {
  TKVNExprToken* next = NextQuery();
  auto* value = next != nullptr ? dynamic_cast<TKVNQueryManagerValue*>(next->Value.get()) : nullptr;
  return value != nullptr ? &value->Manager() : nullptr;
}

std::uint8_t TKVNQueryManager::SetOperator() const {
  const TKVNExprToken* set_operation = Query()->Item(kQuerySetOperation);
  return set_operation != nullptr ? set_operation->Code : kCodePlain;
}

TKVNCursorValue* TKVNQueryManager::GetSourceValue(std::int32_t i) const {
  TKVNExprToken* entry = FromEntry(i);
  return entry != nullptr ? AsCursorValue(entry->Value.get()) : nullptr;
}

TKVNLocalCursor* TKVNQueryManager::SourceCursor(std::int32_t i) const {
  TKVNCursorValue* value = GetSourceValue(i);
  return value != nullptr ? AsLocalCursor(value->GetCursor()) : nullptr;
}

TKVNTableManager* TKVNQueryManager::ResultTableManager() const {
  if (Sensitive) return nullptr;
  // The result table the statement made (or took as a spare) is one without a cast.
  if (owned_result_ != nullptr && ResultTable == owned_result_.get()) return owned_result_.get();
  return dynamic_cast<TKVNTableManager*>(ResultTable);
}

bool TKVNQueryManager::IsCorrelated() const { return Query()->Code == kQueryCorrelated; }

bool TKVNQueryManager::IsSubquery() const {
  return Query()->Code == kQueryCorrelated || Query()->Code == kQueryNestedCode;
}

bool TKVNQueryManager::UnderSetExpression() const {
  const TKVNExprToken* parent = Query()->Parent();
  if (parent == nullptr) return false;
  if (parent->Kind == kKindFromEntry) return true;
  // The source of INSERT ... SELECT gives rows, not one value.
  const TKVNExprToken* statement = parent->Parent();
  if (parent->Kind == kKindQuery && statement != nullptr && statement->Kind == kKindStatement &&
      statement->Code == kStmtInsert)
    return true;
  return TestsRows(*parent);
}

// ---------------------------------------------------------------------------------------------
// Creation and preparation

TKVNQueryManager::TKVNQueryManager(TKVNLocalExprEvaluator& evaluator, TKVNExprToken* query)
    : TKVNExecutionManager(evaluator, query) {
  ComputeRegeneration();
}

TKVNQueryManager::~TKVNQueryManager() {
  // A live cursor the caller still holds must not call back into a freed executor.
  while (!live_cursors_.empty()) live_cursors_.back()->SetQueryManager(nullptr);
  ReleaseResult();
  // The values Prepare gave the tree go with the query, the FROM entries' cursors (and the
  // filters they hold on the tree's conditions) while the conditions are still there. The
  // query node keeps its own value: that may be the owner of this manager.
  try {
    TKVNExprToken* query = Query();
    for (std::int32_t i = 0; query != nullptr && i < query->ItemCount(); ++i)
      Evaluator().Unprepare(query->Item(i));
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

void TKVNQueryManager::ComputeRegeneration() {
  TKVNExprToken* query = Query();
  bool depends = HasInputParameter(query->Item(kQueryWhere)) ||
                 HasInputParameter(query->Item(kQueryHaving));
  for (std::int32_t i = 0; i < FromCount() && !depends; ++i) {
    TKVNExprToken* entry = FromEntry(i);
    depends = HasInputParameter(entry->Item(kFromConditions)) ||
              HasInputParameter(entry->Item(kFromDerivedQuery));
    TKVNExprToken* joins = entry->Item(kFromJoins);
    for (std::int32_t j = 0; j < CountOf(joins) && !depends; ++j)
      depends = HasInputParameter(joins->Item(j) != nullptr ? joins->Item(j)->Item(0) : nullptr);
  }
  const bool derived = query->Parent() != nullptr && query->Parent()->Kind == kKindFromEntry;
  Regeneration = {};
  if (depends) {
    if (SetOperator() != kCodePlain || derived || IsCorrelated())
      Regeneration.Always = true;
    else if (query->Code == kQueryNestedCode)
      Regeneration.OncePerStatementRun = true;
    else
      Regeneration.ForCursor = true;
  } else if (IsCorrelated()) {
    Regeneration.Always = true;
  }
}

void TKVNQueryManager::Prepare() {
  TKVNContextScope scope(Evaluator(), Context());
  TKVNExprToken* query = Query();
  Evaluator().Prepare(query->Item(kQuerySelectList));
  Evaluator().Prepare(query->Item(kQueryFrom));
  Evaluator().Prepare(query->Item(kQueryWhere));
  Evaluator().Prepare(query->Item(kQueryHaving));
  Evaluator().Prepare(query->Item(kQueryGroupBy));
  Evaluator().Prepare(query->Item(kQueryOrderBy));
  for (std::int32_t i = 0; i < FromCount(); ++i) Evaluator().Evaluate(*FromEntry(i));
  if (TKVNExprToken* next = NextQuery()) {
    Evaluator().InitTokenValue(*next);
    if (auto* value = dynamic_cast<TKVNQueryManagerValue*>(next->Value.get())) value->PrepareOnce();
  }
  CollectSourceTables();
  prepared_ = true;
}

// ---------------------------------------------------------------------------------------------
// Source tracking

void TKVNQueryManager::AddSourceTable(TKVNQueryManager& receiver, TKVNQueryManager& reporter,
                                      TKVNTableManager& table) {
  auto& list = receiver.sources_;
  if (std::find(list.begin(), list.end(), &table) == list.end()) {
    if (list.size() == list.capacity()) list.reserve(list.capacity() + 16);
    list.push_back(&table);
    // A live cursor opened while the query read no other table watches this one from now on.
    for (TKVNLocalCursor* cursor : receiver.live_cursors_) cursor->SetQueryManager(&receiver);
  }
  if (&receiver != &reporter && receiver.SourceCallback != nullptr &&
      receiver.SourceReceiver != nullptr && receiver.SourceReceiver != &receiver)
    receiver.SourceCallback(*receiver.SourceReceiver, receiver, table);
}

void TKVNQueryManager::CollectFrom(TKVNExprToken* node) {
  ForEachExprNode(node, [&](TKVNExprToken& n) {
    if (&n == node && n.Kind == kKindQuery) return;
    if (n.Kind != kKindQuery || n.Parent() == nullptr || n.Parent()->Kind == kKindFromEntry) return;
    auto* value = dynamic_cast<TKVNQueryManagerValue*>(n.Value.get());
    if (value == nullptr) return;
    value->PrepareOnce();
    TKVNQueryManager& sub = value->Manager();
    sub.SourceCallback = &TKVNQueryManager::AddSourceTable;
    sub.SourceReceiver = this;
    for (std::int32_t i = 0; i < sub.SourceCount(); ++i) AddSourceTable(*this, sub, *sub.Source(i));
  });
}

void TKVNQueryManager::CollectSourceTables() {
  SourceCallback = &TKVNQueryManager::AddSourceTable;
  if (SourceReceiver == nullptr) SourceReceiver = this;
  TKVNExprToken* query = Query();
  CollectFrom(query->Item(kQuerySelectList));
  for (std::int32_t i = 0; i < FromCount(); ++i) {
    TKVNExprToken* entry = FromEntry(i);
    CollectFrom(entry->Item(kFromConditions));
    CollectFrom(entry->Item(kFromJoins));
    auto* value = AsTableCursorValue(entry->Value.get());
    if (value == nullptr) continue;
    if (TKVNQueryManager* view = value->ViewQuery()) {
      view->SourceCallback = &TKVNQueryManager::AddSourceTable;
      view->SourceReceiver = this;
      for (std::int32_t s = 0; s < view->SourceCount(); ++s)
        AddSourceTable(*this, *view, *view->Source(s));
    } else if (TKVNTableManager* table = AsTableManager(value->TableManager())) {
      AddSourceTable(*this, *this, *table);
      if (SourceReceiver != this && SourceCallback != nullptr)
        SourceCallback(*SourceReceiver, *this, *table);
    }
  }
  CollectFrom(query->Item(kQueryWhere));
  CollectFrom(query->Item(kQueryHaving));
  if (TKVNQueryManager* next = NextQueryManager()) {
    next->SourceCallback = &TKVNQueryManager::AddSourceTable;
    next->SourceReceiver = this;
    for (std::int32_t i = 0; i < next->SourceCount(); ++i)
      AddSourceTable(*this, *next, *next->Source(i));
  }
  SumSourceUpdateCounters();
}

namespace {

// Update counters add up modulo 2^32: only a difference matters.
std::int32_t AddCounter(std::int32_t sum, std::int32_t counter) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) +
                                   static_cast<std::uint32_t>(counter));
}

// Brings one source up to date with other processes; true when it changed. Inside a read that
// put its lock off, the cached blocks are the table, and the read that finds another process's
// change moves its counter.
bool RefreshSource(TKVNTableManager& table) {
  const std::optional<TKVNTableRead> read = FilterTableRead(table);
  return read.has_value() && read->Changed();
}

}  // namespace

void TKVNQueryManager::SumSourceUpdateCounters() {
  std::uint64_t sum = 0;
  std::uint64_t others = 0;
  for (TKVNTableManager* table : sources_) {
    const std::uint64_t change = table->ChangeNumber();
    sum += change;
    if (!Sensitive || table != ResultTable) others += change;
  }
  SourceUpdateSum = sum;
  OtherSourceUpdateSum = others;
}

std::int32_t TKVNQueryManager::SourceCounterSum() const {
  std::int32_t sum = 0;
  for (TKVNTableManager* table : sources_) sum = AddCounter(sum, table->GetUpdateCounter());
  return sum;
}

bool TKVNQueryManager::OtherTableChanged() {
  if (Executing) return false;
  std::uint64_t others = 0;
  for (TKVNTableManager* table : sources_) {
    if (Sensitive && table == ResultTable) continue;
    RefreshSource(*table);
    others += table->ChangeNumber();
  }
  if (others == OtherSourceUpdateSum) return false;
  OtherSourceUpdateSum = others;
  return true;
}

void TKVNQueryManager::CursorDetached(TKVNLocalCursor& cursor) {
  std::erase(live_cursors_, &cursor);
  if (ResultCursor == &cursor) ResultCursor = nullptr;
}

TKVNLocalCursor* TKVNQueryManager::LiveResultCursor() const {
  for (TKVNLocalCursor* cursor : live_cursors_)
    if (cursor == ResultCursor) return cursor;
  return nullptr;
}

bool TKVNQueryManager::SourcesChanged() {
  bool changed = false;
  std::uint64_t sum = 0;
  for (TKVNTableManager* table : sources_) {
    if (RefreshSource(*table)) changed = true;
    sum += table->ChangeNumber();
  }
  if (!changed && sum != SourceUpdateSum) {
    SourceUpdateSum = sum;
    changed = true;
  }
  return changed;
}

// ---------------------------------------------------------------------------------------------
// Preparing the result

void TKVNQueryManager::EvaluateRange() {
  TKVNExprToken* query = Query();
  for (std::int32_t i = kQueryFirstMarker; i < query->ItemCount(); ++i) {
    TKVNExprToken* marker = query->Item(i);
    if (marker == nullptr || marker->Code != kClauseRange) continue;
    TKVNContextScope scope(Evaluator(), Context());
    std::int32_t start = 1;
    if (TKVNExprToken* first = marker->Item(0)) {
      Evaluator().Evaluate(*first);
      if (!first->Value->IsNull()) start = first->Value->AsInteger();
    }
    RangeStart = std::max(1, start);
    RangeEnd = kNoRangeEnd;
    if (TKVNExprToken* last = marker->Item(1)) {
      Evaluator().Evaluate(*last);
      if (!last->Value->IsNull()) RangeEnd = std::max(0, last->Value->AsInteger());
    }
    return;
  }
}

void TKVNQueryManager::Qualify() {
  TKVNExprToken* query = Query();
  TKVNCatalog* catalog = GetCatalog();
  std::int32_t position = -1;
  Sensitive = RequestSensitive && TargetTable == nullptr && catalog != nullptr &&
              catalog->IsUpdateableQuery(query, position);
  // A live cursor shows its table's columns, and computes the other select items from each
  // row it reads. A view or derived table generates its rows through its own query: a stored
  // view is live itself when its own query is, down to its table, and select items over a
  // view, or of a view's own query, that are not plain columns need a result table.
  bool over_view = false;
  if (Sensitive) {
    auto* source = AsTableCursorValue(FromEntry(0)->Value.get());
    if (source == nullptr) {
      Sensitive = false;
    } else if (source->ViewQuery() != nullptr) {
      auto* view = dynamic_cast<TKVNViewManager*>(source->TableManager());
      Sensitive = view != nullptr && view->QueryManager() != nullptr &&
                  view->QueryManager()->Sensitive;
      over_view = true;
    }
  }
  const bool computes = !over_view && dynamic_cast<TKVNViewQueryManager*>(this) == nullptr;
  TKVNExprToken* list = SelectList();
  for (std::int32_t i = 0; Sensitive && i < CountOf(list); ++i) {
    TKVNExprToken* item = list->Item(i);
    if (item == nullptr || item->FurtherByte3 != 0) continue;
    TKVNExprToken* expression = item->Item(0);
    bool reads_column = false;
    if (expression == nullptr ||
        (expression->Kind != kKindColumnRef &&
         !(computes && ComputableFromRow(expression, reads_column))))
      Sensitive = false;
  }
  if (Sensitive) SensitiveIndex = std::max(position, 0);
  SensitiveOrdered = TKVNCatalog::QueryHasOrderBy(query);
  HasInto = TKVNCatalog::QueryHasInto(query);
  if (!Sensitive) {
    // Grouped queries give one row per group, however their select list looks.
    OneRowAggregate =
        TKVNCatalog::QueryIsAggregateOnly(query) && !TKVNCatalog::QueryHasGroupBy(query);
    if (OneRowAggregate) {
      DirectAggregate = catalog != nullptr && catalog->QueryIsQuickAggregate(query);
      NeedsDistinct = false;
      HasGroupBy = false;
      HasOrderBy = false;
    } else {
      DirectAggregate = false;
      NeedsDistinct = TKVNCatalog::QueryIsDistinct(query);
      HasGroupBy = TKVNCatalog::QueryHasGroupBy(query);
      HasOrderBy = TKVNCatalog::QueryHasOrderBy(query);
    }
    HasNextQuery = TKVNCatalog::QueryHasNextQuery(query);
    MergedQuery = TKVNCatalog::QueryIsSetOperation(query);
    // Rows read along an index in the ORDER BY's order are kept as they come instead of being
    // sorted again.
    OrderedSourceIndex = -1;
    // The catalog tests the rest of the query's shape.
    if (HasOrderBy && TargetTable == nullptr && catalog != nullptr) {
      const std::int32_t index = catalog->SourceIndexInOrder(query);
      auto* source = index >= 0 ? AsTableCursorValue(FromEntry(0)->Value.get()) : nullptr;
      if (source != nullptr && source->ReadInIndexOrder(index)) OrderedSourceIndex = index;
    }
  } else {
    OneRowAggregate = false;
  }
  HasRange = TKVNCatalog::QueryHasRange(query);
  if (HasRange) EvaluateRange();
}

void TKVNQueryManager::OpenSensitiveResult() {
  TKVNExprToken* entry = FromEntry(0);
  auto* value = entry != nullptr ? AsTableCursorValue(entry->Value.get()) : nullptr;
  TKVNQueryServices& services = Services();
  if (entry != nullptr && !entry->DatabaseName.empty())
    ResultDatabase = services.OpenDatabase(entry->DatabaseName);
  else {
    services.UseDatabase();
    ResultDatabase = Context().CurrentDatabase;
  }
  try {
    if (value == nullptr || value->TableManager() == nullptr ||
        (value->ViewQuery() != nullptr &&
         dynamic_cast<TKVNViewManager*>(value->TableManager()) == nullptr))
      throw EKVNException(kErrorQuery,
                          FormatText("An error occurred with the %s %s (%s)",
                                     {"query", QueryText(true), "The query source is not open"}));
    TKVNVirtualTableManager* table = value->TableManager();
    table->Open(false);
    ResultTable = table;
    result_open_ = true;
  } catch (...) {
    if (ResultDatabase != nullptr) QueryServicesOf(ResultDatabase).ReleaseDatabase();
    ResultDatabase = nullptr;
    throw;
  }
}

void TKVNQueryManager::CreateResultTable(bool want_cursor) {
  TKVNQueryServices& services = Services();
  services.UseDatabase();
  ResultDatabase = Context().CurrentDatabase;
  try {
    for (std::int32_t i = 0; i < FromCount() && !Encrypted; ++i) {
      auto* value = AsTableCursorValue(FromEntry(i)->Value.get());
      if (value != nullptr && value->TableManager() != nullptr)
        Encrypted = value->TableManager()->IsEncrypted();
    }
    TKVNCatalog* catalog = GetCatalog();
    if (TargetTable != nullptr) {
      ResultDefinition = TargetTable;
    } else {
      // The catalog resolves source columns among stored tables only, so the columns of a
      // derived table are named without their source.
      bool derived = false;
      for (std::int32_t i = 0; i < FromCount(); ++i) derived |= IsDerivedTableEntry(FromEntry(i));
      result_shape_ = catalog->ResultShapeKey(Query(), !derived);
      if (!services.SpareResults.empty() && TakeSpareOfSameShape(services, *catalog, !derived)) {
        ResultDefinition = owned_definition_.get();
        ResultTable = owned_result_.get();
        return;
      }
      owned_definition_ = services.BeginCreateTemporaryTable();
      TKVNBaseTable& table = *owned_definition_;
      try {
        table.SetMaxRowBufferSize(kResultRowBuffer);
        table.SetMaxIndexBufferSize(kResultIndexBuffer);
        table.SetMaxBlobBufferSize(kResultBlobBuffer);
        table.SetEncrypted(Encrypted);
        catalog->DefineColumnsFromQuery(Query(), table, !derived, OrderedSourceIndex >= 0);
        if (!services.SpareResults.empty() && TakeSpareResult(services, *catalog)) {
          ResultDefinition = owned_definition_.get();
          ResultTable = owned_result_.get();
          return;
        }
        catalog->DefaultSchema()->TemporaryTables()->Add(&table);
        temporary_registered_ = true;
        table.UpdateStructureCRC();
      } catch (...) {
        if (temporary_registered_) catalog->DefaultSchema()->TemporaryTables()->RemoveObject(&table);
        temporary_registered_ = false;
        owned_definition_.reset();
        throw;
      }
      ResultDefinition = &table;
    }
    auto* managers = dynamic_cast<TKVNTableManagers*>(&services.TableManagers());
    const TKVNTableStorage* storage = TargetTable == nullptr ? services.ResultStorage() : nullptr;
    if (storage == nullptr && managers != nullptr) storage = managers->Storage();
    owned_result_ = std::make_unique<TKVNQueryResultTableManager>(
        &services.ObjectHost(), ResultDefinition, storage, &services.TableManagers());
    if (TargetTable == nullptr) {
      owned_result_->OwningQuery = this;
      owned_result_->PrivateRows = true;
      owned_result_->OwnerIsView = dynamic_cast<TKVNViewQueryManager*>(this) != nullptr;
    }
    owned_result_->Open(false);
    result_open_ = true;
    ResultTable = owned_result_.get();
    (void)want_cursor;
  } catch (...) {
    owned_result_.reset();
    if (temporary_registered_) {
      GetCatalog()->DefaultSchema()->TemporaryTables()->RemoveObject(owned_definition_.get());
      temporary_registered_ = false;
    }
    owned_definition_.reset();
    ResultDefinition = nullptr;
    if (ResultDatabase != nullptr) QueryServicesOf(ResultDatabase).ReleaseDatabase();
    ResultDatabase = nullptr;
    throw;
  }
}

bool TKVNQueryManager::TakeSpareResult(TKVNQueryServices& services, TKVNCatalog& catalog) {
  TKVNSpareResults& spares = services.SpareResults;
  const auto spare = std::find_if(spares.begin(), spares.end(), [&](const auto& kept) {
    return kept->Catalog == &catalog && SameResultTables(*kept->Definition, *owned_definition_);
  });
  return spare != spares.end() && AdoptSpareResult(services, catalog, spare);
}

bool TKVNQueryManager::TakeSpareOfSameShape(TKVNQueryServices& services, TKVNCatalog& catalog,
                                            bool with_source_names) {
  if (result_shape_.empty()) return false;
  TKVNSpareResults& spares = services.SpareResults;
  const auto spare = std::find_if(spares.begin(), spares.end(), [&](const auto& kept) {
    return kept->Catalog == &catalog && kept->Shape == result_shape_;
  });
  if (spare == spares.end()) return false;
  // The spare's definition came from a query with the same key, so its columns and indexes
  // are what this query would define, save for what the catalog decides: its sources' keys
  // and its default order. A definition changed since it was made is not taken either.
  TKVNBaseTable& definition = *(*spare)->Definition;
  bool plain = definition.Encrypted() == Encrypted && !definition.Published() &&
               definition.Triggers()->Count() == 0 &&
               (definition.GetConstraints() == nullptr || definition.GetConstraints()->Count() == 0);
  const TKVNColumns& columns = *definition.Columns();
  for (std::int32_t i = 0; plain && i < columns.Count(); ++i) {
    const TKVNColumn& column = *columns.GetColumn(i);
    plain = !column.Generated() && !column.Computed() && !column.HasDefault();
  }
  if (!plain || !catalog.ResultTableStillFits(Query(), definition, with_source_names)) {
    spares.erase(spare);
    return false;
  }
  return AdoptSpareResult(services, catalog, spare);
}

bool TKVNQueryManager::AdoptSpareResult(TKVNQueryServices& services, TKVNCatalog& catalog,
                                        TKVNSpareResults::iterator spare) {
  std::unique_ptr<TKVNSpareResultTable> taken = std::move(*spare);
  services.SpareResults.erase(spare);
  try {
    // The spare was valid when it was taken out and agrees with what this query defines, so
    // it is not validated again.
    catalog.DefaultSchema()->TemporaryTables()->Readmit(taken->Definition.get());
  } catch (...) {
    return false;  // the spare goes; the statement makes its own table
  }
  owned_definition_ = std::move(taken->Definition);
  temporary_registered_ = true;
  owned_result_ = std::move(taken->Table);
  owned_result_->OwningQuery = this;
  owned_result_->PrivateRows = true;
  owned_result_->OwnerIsView = dynamic_cast<TKVNViewQueryManager*>(this) != nullptr;
  result_open_ = true;
  ++services.SpareResultsTaken;
  return true;
}

bool TKVNQueryManager::KeepResultAsSpare() {
  TKVNQueryServices* services =
      ResultDatabase != nullptr ? ResultDatabase->QueryServices() : nullptr;
  // The definition is among the temporary tables of the result database's catalog; a context
  // that moved on to another database since keeps nothing.
  TKVNCatalog* catalog = GetCatalog();
  if (services == nullptr || catalog == nullptr ||
      catalog != dynamic_cast<TKVNCatalog*>(ResultDatabase->GetCatalog()) ||
      TargetTable != nullptr || owned_definition_ == nullptr || !temporary_registered_ ||
      !result_open_ || !owned_result_->Opened() || owned_result_->Opening() ||
      owned_result_->Closing() || owned_result_->OpenCount() != 1 ||
      owned_result_->GetBlockCount() > kSpareResultRows)
    return false;
  auto spare = std::make_unique<TKVNSpareResultTable>();
  // No row, BLOB or index entry of this statement may reach the next.
  if (!owned_result_->EmptyTable(true)) return false;
  catalog->DefaultSchema()->TemporaryTables()->RemoveObject(owned_definition_.get());
  temporary_registered_ = false;
  owned_result_->OwningQuery = nullptr;
  spare->Catalog = catalog;
  spare->Shape = std::move(result_shape_);
  spare->Definition = std::move(owned_definition_);
  spare->Table = std::move(owned_result_);
  result_open_ = false;
  // The latest shape is the likeliest next one; beyond the bound the oldest spare gives way.
  services->SpareResults.push_front(std::move(spare));
  if (services->SpareResults.size() > kSpareResults) services->SpareResults.pop_back();
  return true;
}

bool TKVNQueryManager::PrepareResult(bool want_cursor) {
  if (!prepared_) Prepare();
  if (ResultTable == nullptr) {
    Qualify();
    if (Sensitive)
      OpenSensitiveResult();
    else
      CreateResultTable(want_cursor);
    return true;
  }
  if (HasRange) EvaluateRange();
  PlanCurrent = true;
  if (want_cursor && !result_open_) {
    ResultTable->Open(false);
    result_open_ = true;
  }
  if (Regeneration.Always || (Regeneration.OncePerStatementRun && RunCount == 0) ||
      (Regeneration.ForCursor && want_cursor)) {
    if (Sensitive) {
      SourcesChanged();
    } else {
      ResultTableManager()->EmptyTable(true);
      ++ResultRefills;
      ResultValid = false;
    }
    return true;
  }
  if (Sensitive) return SourcesChanged();
  // A set operation's right operand reads its result back only when the rows are there.
  if (((want_cursor || MergedQuery) && !ResultValid) || (ResultValid && SourcesChanged())) {
    ResultTableManager()->EmptyTable(true);
    ++ResultRefills;
    ResultValid = false;
    return true;
  }
  if (HasGroupBy || HasOrderBy || NeedsDistinct || HasNextQuery || OneRowAggregate ||
      !ResultValid)
    return false;
  if ((RangeEnd != kNoRangeEnd && LastRangeEnd != kNoRangeEnd && RangeEnd > LastRangeEnd) ||
      (RangeEnd == kNoRangeEnd && LastRangeEnd != kNoRangeEnd)) {
    Resume = true;
    ++ResultRefills;
    PlanCurrent = false;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Running

bool TKVNQueryManager::Execute(bool want_cursor, const std::string& cursor_name, bool read_only,
                               bool indexed, TKVNCursor*& cursor, bool& executed,
                               bool status_messages) {
  if (want_cursor) {
    TKVNExecutionManager::Execute();
    cursor = nullptr;
    ResultCursor = nullptr;
  }
  executed = false;
  TKVNQueryServices* services = nullptr;
  if (status_messages) {
    services = &Services();
    services->BeginProgress();
  }
  bool generate = false;
  bool result = true;
  std::unique_ptr<TKVNCursor> opened;
  try {
    // A live cursor's set-up (its filters, first row and row count) reads the table inside
    // one read bracket instead of one per step.
    std::optional<TKVNLocalCursor::ReadScope> live_read;
    generate = PrepareResult(want_cursor);
    if (generate) {
      PlanActive = GeneratePlan && (want_cursor || MergedQuery);
      if (PlanActive) WritePlanHeader();
      struct ExecutingFlag {
        bool& flag;
        explicit ExecutingFlag(bool& f) : flag(f) { flag = true; }
        ~ExecutingFlag() { flag = false; }
      } executing(Executing);
      executed = true;
      if (Sensitive) {
        if (want_cursor) {
          opened.reset(OpenResultCursor(cursor_name, read_only, indexed));
          live_read.emplace(static_cast<TKVNLocalCursor&>(*opened));
          result = ApplyWhereFilter(static_cast<TKVNLocalCursor&>(*opened));
        } else {
          if (TKVNLocalCursor* live = LiveResultCursor())
            ReactivateWhereFilter(*live, rerun_to_first_);
          result = true;
        }
      } else if (TargetTable == nullptr || WithData) {
        result = GenerateResultRows(status_messages);
        if (want_cursor) opened.reset(OpenResultCursor(cursor_name, read_only, indexed));
      }
    } else {
      PlanActive = false;
      if (want_cursor) {
        opened.reset(OpenResultCursor(cursor_name, read_only, indexed));
        if (Sensitive) {
          live_read.emplace(static_cast<TKVNLocalCursor&>(*opened));
          result = ApplyWhereFilter(static_cast<TKVNLocalCursor&>(*opened));
        }
      }
    }
    SumSourceUpdateCounters();
    if (opened) {
      if (HasRange)
        opened->SetSequenceRange(RangeStart, RangeEnd == kNoRangeEnd ? INT_MAX : RangeEnd);
      opened->FirstRow();
      Rows = opened->GetRowCount();
      CheckScalarResult(*opened);
      live_read.reset();
      if (HasInto) {
        AssignIntoTargets(*opened);
        opened.reset();
      }
    }
  } catch (...) {
    opened.reset();
    if (services != nullptr) {
      services->EndProgress();
      ExecutionTime = services->GetLastElapsed();
    }
    throw;
  }
  ++RunCount;
  if (services != nullptr) {
    services->EndProgress();
    ExecutionTime = services->GetLastElapsed();
  }
  cursor = opened.release();
  // A run without a cursor request keeps the link to the cursor handed out before: its live
  // filter is what the next run re-activates.
  if (want_cursor) ResultCursor = cursor;
  if (want_cursor && generate && PlanActive) WritePlanFooter(!result);
  return result;
}

bool TKVNQueryManager::ReRunsLive(const TKVNCursor& cursor) const {
  return Sensitive && ResultTable != nullptr && !HasRange && !HasInto &&
         LiveResultCursor() == &cursor;
}

bool TKVNQueryManager::RunAgainInto(TKVNCursor& cursor) {
  if (!ReRunsLive(cursor)) return false;
  TKVNExecutionManager::Execute();
  TKVNCursor* none = nullptr;
  bool executed = false;
  {
    struct FirstRowNext {
      bool& flag;
      explicit FirstRowNext(bool& f) : flag(f) { flag = true; }
      ~FirstRowNext() { flag = false; }
    } first_row_next(rerun_to_first_);
    Execute(false, std::string(), true, false, none, executed, false);
  }
  cursor.FirstRow();
  Rows = cursor.GetRowCount();
  CheckScalarResult(cursor);
  return true;
}

void TKVNQueryManager::CheckScalarResult(TKVNCursor& cursor) {
  if (!IsSubquery() || UnderSetExpression()) return;
  if (cursor.GetRowCount() < 2) return;
  RaiseQueryError(QueryText(true), "A scalar query can only return a single value");
}

void TKVNQueryManager::AssignIntoTargets(TKVNCursor& cursor) {
  TKVNExprToken* targets = Query()->Item(kQueryInto);
  if (targets == nullptr || cursor.CurrentRow == nullptr) return;
  cursor.FirstRow();
  cursor.GetCurrentRow(*cursor.CurrentRow, false);
  TKVNContextScope scope(Evaluator(), Context());
  const bool empty = cursor.GetRowCount() == 0;
  std::int32_t column = 0;
  for (std::int32_t i = 0; i < targets->ItemCount(); ++i) {
    TKVNExprToken* target = targets->Item(i);
    if (target == nullptr) continue;
    Evaluator().Evaluate(*target);
    const std::int32_t c = column++;
    if (empty || c >= static_cast<std::int32_t>(cursor.Columns().size())) {
      target->Value->SetIsNull(true);
      continue;
    }
    const std::int32_t position =
        cursor.TableColumnOf(cursor.Columns()[static_cast<std::size_t>(c)]);
    TKVNCursorRowValues& row = cursor.CurrentRow->RowValues();
    if (position >= 0 && position < row.Count()) target->Value->Assign(*row.Value(position));
  }
}

TKVNCursor* TKVNQueryManager::OpenResultCursor(const std::string& name, bool read_only,
                                               bool indexed) {
  if (ResultTable == nullptr) return nullptr;
  // A live query's source is mostly a base table, whose manager is no view's.
  const bool base_table = Sensitive && ExactTableManager(ResultTable) != nullptr;
  std::unique_ptr<TKVNLocalCursor> cursor;
  if (auto* view = Sensitive && !base_table ? dynamic_cast<TKVNViewManager*>(ResultTable) : nullptr;
      view != nullptr) {
    // The view's own live cursor, standing behind one more view level.
    std::unique_ptr<TKVNCursor> opened = view->OpenCursor(name, read_only, indexed || HasRange, false);
    cursor.reset(dynamic_cast<TKVNLocalCursor*>(opened.get()));
    if (cursor == nullptr) return nullptr;
    opened.release();
    if (SensitiveOrdered) cursor->SetActiveIndex(SensitiveIndex);
    cursor->Constrained = cursor->Constrained || Constrained;
    BuildSensitiveColumns(*cursor);
    return cursor.release();
  }
  TKVNTableManager* table = Sensitive ? AsTableManager(ResultTable) : ResultTableManager();
  if (table == nullptr) return nullptr;
  if (Sensitive) {
    const bool table_read_only = read_only || table->IsReadOnly();
    // Its columns are the select list's, built below.
    if (indexed || HasRange)
      cursor = std::make_unique<TKVNIndexedLocalCursor>(*table, Evaluator(), name, false,
                                                        table_read_only, false);
    else
      cursor = std::make_unique<TKVNLocalCursor>(*table, Evaluator(), name, false,
                                                 table_read_only, false);
    if (cursor->GetActiveIndex() < 0 || SensitiveOrdered) cursor->SetActiveIndex(SensitiveIndex);
    cursor->Constrained = Constrained;
    cursor->HoldTableOpen();
    // A query over the cursor's table alone has no other table for the cursor's moves to ask
    // about.
    const bool other_tables = std::any_of(
        sources_.begin(), sources_.end(),
        [table](const TKVNTableManager* source) { return source != table; });
    cursor->SetQueryManager(this, other_tables);
    live_cursors_.push_back(cursor.get());
    BuildSensitiveColumns(*cursor);
  } else {
    // A result the run left unfilled is filled as it is handed over; only a merged query's
    // can come here so.
    FillResultIndexes(*this);
    if (indexed || HasRange) {
      cursor = std::make_unique<TKVNIndexedLocalCursor>(*table, Evaluator(), name, false, true);
      cursor->SetActiveIndex(std::max(ResultIndex, 0));
    } else {
      cursor = std::make_unique<TKVNLocalCursor>(*table, Evaluator(), name, false, true);
    }
  }
  return cursor.release();
}

void TKVNQueryManager::BuildSensitiveColumns(TKVNLocalCursor& cursor) {
  // One cursor column per visible select item, named after the item and bound to its table
  // column, or for an item that is not a plain column to a computed column added to the
  // cursor's table columns, in select-list order.
  // A view's cursor already names its columns as the view does: the select list names those.
  TKVNRowLayout& layout = cursor.TableColumns();
  std::vector<TKVNCursorColumn>& columns = cursor.Columns();
  const std::vector<TKVNCursorColumn> view_columns =
      cursor.ReferencedViewCount() > 0 ? columns : std::vector<TKVNCursorColumn>{};
  columns.clear();
  TKVNExprToken* list = SelectList();
  columns.reserve(static_cast<std::size_t>(std::max(CountOf(list), 0)));
  // A table's column names are unique, and select items mostly follow the table's order
  // ("*"): each search starts after the column the previous item found.
  const std::int32_t column_count = layout.ColumnCount();
  std::int32_t start = 0;
  std::int32_t next_id = -1;
  for (std::int32_t c = 0; c < column_count; ++c)
    next_id = std::min(next_id, layout.GetColumn(c)->ObjectID() - 1);
  std::vector<std::unique_ptr<TKVNComputedCursorColumn>> computed;
  for (std::int32_t i = 0; i < CountOf(list); ++i) {
    TKVNExprToken* item = list->Item(i);
    if (item == nullptr || item->FurtherByte3 != 0) continue;
    TKVNExprToken* expression = item->Item(0);
    if (expression == nullptr) continue;
    if (!view_columns.empty()) {
      for (const TKVNCursorColumn& column : view_columns) {
        if (!EqualsIgnoreCase(column.Name, expression->Name)) continue;
        columns.push_back({column.ColumnID,
                           item->CorrelationName.empty() ? column.Name : item->CorrelationName,
                           column.Description, column.ReadOnly});
        break;
      }
      continue;
    }
    if (expression->Kind != kKindColumnRef) {
      // A computed column of the cursor, numbered downwards from below the table's columns.
      bool reads_column = false;
      ComputableFromRow(expression, reads_column);
      std::string name = "__Column" + std::to_string(next_id);
      computed.push_back(std::make_unique<TKVNComputedCursorColumn>(
          next_id, name,
          TKVNComputedCursorColumn::Attributes{item->DataType, item->SubType, item->Length,
                                               item->Scale, item->Collation},
          !reads_column, CompileForRow(*expression, cursor.Table()), cursor.Table()));
      columns.push_back({next_id, item->CorrelationName.empty() ? name : item->CorrelationName,
                         std::string(), true});
      --next_id;
      continue;
    }
    for (std::int32_t step = 0; step < column_count; ++step) {
      const std::int32_t c = (start + step) % column_count;
      TKVNColumnLayout* column = layout.GetColumn(c);
      if (!EqualsIgnoreCase(column->Name(), expression->Name)) continue;
      columns.push_back({column->ObjectID(),
                         item->CorrelationName.empty() ? column->Name() : item->CorrelationName,
                         column->Description(), column->ReadOnly()});
      start = c + 1;
      break;
    }
  }
  cursor.AddComputedColumns(std::move(computed));
}

void TKVNQueryManager::CloseResultTable() {
  if (ResultTable != nullptr && result_open_) {
    ResultTable->Close(false, false);
    result_open_ = false;
  }
}

void TKVNQueryManager::ReleaseResult() noexcept {
  // The row buffers a run in place kept are the result table's.
  FreeRowBuffers(*this);
  try {
    bool kept = false;
    if (!Sensitive && owned_result_ != nullptr) {
      try {
        kept = KeepResultAsSpare();
      } catch (...) {
        // Not kept: closed and deleted below as any other.
      }
    }
    if (kept) {
      owned_result_.reset();
      owned_definition_.reset();
    } else if (!Sensitive && owned_result_ != nullptr) {
      if (result_open_) owned_result_->Close(true, false);
      result_open_ = false;
      owned_result_.reset();
      if (temporary_registered_) {
        if (TKVNCatalog* catalog = GetCatalog())
          catalog->DefaultSchema()->TemporaryTables()->RemoveObject(owned_definition_.get());
        temporary_registered_ = false;
      }
      owned_definition_.reset();
    } else if (Sensitive && ResultTable != nullptr && result_open_) {
      ResultTable->Close(false, false);
      result_open_ = false;
    }
    ResultTable = nullptr;
    if (ResultDatabase != nullptr) {
      if (TKVNQueryServices* services = ResultDatabase->QueryServices())
        services->ReleaseDatabase();
      ResultDatabase = nullptr;
    }
  } catch (...) {
    // Nothing may leave a destructor; the files of a temporary table are scratch files.
  }
}

// ---------------------------------------------------------------------------------------------
// The view query and the result table manager

TKVNViewQueryManager::TKVNViewQueryManager(TKVNLocalExprEvaluator& evaluator,
                                           TKVNVirtualTable& view, TKVNExprToken* query)
    : TKVNQueryManager(evaluator, query), view_(&view) {}

TKVNCursor* TKVNViewQueryManager::OpenResultCursor(const std::string& name, bool read_only,
                                                   bool indexed) {
  return TKVNQueryManager::OpenResultCursor(Sensitive ? name : View().Name(), read_only, indexed);
}

std::int32_t TKVNQueryResultTableManager::GetUpdateCounter() {
  if (OwningQuery == nullptr || OwningQuery->Executing) return TKVNTableManager::GetUpdateCounter();
  return AddCounter(OwningQuery->SourceCounterSum(),
                    static_cast<std::int32_t>(OwningQuery->ResultRefills));
}

bool TKVNQueryResultTableManager::RefreshIfChanged(bool force) {
  // The read lock is what callers give back afterwards. A query's own rows (PrivateRows) are
  // read without it: no other session or process reaches their files, so there is nobody to
  // keep out while they are read, and their files hold nothing this manager has not seen.
  if (OwningQuery == nullptr || OwningQuery->Executing || !(force || OwnerIsView)) {
    if (!PrivateRows) Lock(3);
    return false;
  }
  TKVNCursor* none = nullptr;
  bool executed = false;
  OwningQuery->Execute(false, std::string(), true, false, none, executed, false);
  if (!PrivateRows) Lock(3);
  return executed;
}

// ---------------------------------------------------------------------------------------------
// Query values

TKVNQueryManagerValue::TKVNQueryManagerValue(TKVNLocalExprEvaluator& evaluator,
                                             TKVNExprToken& query)
    : evaluator_(evaluator), query_(&query) {
  SetDataType(query.DataType);
  SetSubType(query.SubType);
  SetScale(query.Scale);
  SetCollation(query.Collation);
  manager_ = std::make_unique<TKVNQueryManager>(evaluator, &query);
  manager_->RequestSensitive = true;
}

TKVNQueryManagerValue::~TKVNQueryManagerValue() = default;

void TKVNQueryManagerValue::PrepareOnce() {
  if (prepared_) return;
  prepared_ = true;
  manager_->Prepare();
}

void TKVNQueryManagerValue::Run() {
  PrepareOnce();
  TKVNCursor* none = nullptr;
  bool executed = false;
  manager_->Execute(false, std::string(), true, false, none, executed, false);
}

TKVNQueryCursorValue::~TKVNQueryCursorValue() { delete cursor_; }

void TKVNQueryCursorValue::Run() {
  PrepareOnce();
  // The same outer values over unchanged tables give the same answer: the last run's stands.
  // The check comes first in any case: the key it writes is the one a run remembers.
  const bool same = repeat_.SameAsLastRun(Manager());
  if (answered_ && same) return;
  repeat_.Forget();
  // A run that fails leaves the value to no one: the next evaluation runs the query again.
  answered_ = false;
  looked_up_ = false;
  if (in_place_ == InPlace::kYes) {
    Manager().AnswerInPlace(*this);
  } else if (const std::optional<bool> found = LookUpRow()) {
    // EXISTS asks no more than whether the query has a row: one look-up of the cursor's
    // condition for the outer row answers that, without the cursor taking the rows.
    looked_up_ = true;
    has_row_ = *found;
  } else {
    // A live cursor from the last run is run again in place: its WHERE filter is evaluated
    // anew (under the outer row's values for a correlated query) instead of a new cursor
    // being opened and its filter built for every outer row.
    if (cursor_ == nullptr || !Manager().RunAgainInto(*cursor_)) {
      TKVNCursor* fresh = nullptr;
      bool executed = false;
      delete cursor_;
      cursor_ = nullptr;
      Manager().Execute(true, QueryNode().Name.empty() ? "Query" : QueryNode().Name, true, false,
                        fresh, executed, false);
      cursor_ = fresh;
    }
    TakeAnswer();
    if (cursor_ == nullptr) return;
    if (in_place_ == InPlace::kUnknown) {
      in_place_ = Manager().AnswersInPlace() ? InPlace::kYes : InPlace::kNo;
      // Nothing reads the cursor of a query answered in place: it goes with its buffers.
      if (in_place_ == InPlace::kYes) {
        delete cursor_;
        cursor_ = nullptr;
      }
    }
  }
  answered_ = true;
  repeat_.Remember(Manager());
}

std::optional<bool> TKVNQueryCursorValue::LookUpRow() {
  const TKVNExprToken* parent = QueryNode().Parent();
  if (cursor_ == nullptr || parent == nullptr || parent->Kind != kKindFunctionCall ||
      parent->Code != kFuncExists)
    return std::nullopt;
  return Manager().FindsRowAgain(*cursor_);
}

bool TKVNQueryCursorValue::HasRow() {
  if (looked_up_) return has_row_;
  return TKVNQueryValue::HasRow();
}

TKVNValue* TKVNQueryCursorValue::ResultColumnValue(std::int32_t i) {
  if (in_place_ != InPlace::kYes) return TKVNQueryValue::ResultColumnValue(i);
  return answered_ && i == 0 ? this : nullptr;
}

void AssignQueryAnswer(TKVNValue& target, TKVNValue* answer) {
  if (answer == nullptr || target.DataType() != kTypeCharacter ||
      answer->DataType() != kTypeCharacter)
    target.SetIsNull(true);
  if (answer != nullptr) target.Assign(*answer);
}

void TKVNQueryCursorValue::TakeAnswer() { AssignQueryAnswer(*this, AnswerOfRow()); }

TKVNValue* TKVNQueryCursorValue::AnswerOfRow() {
  if (cursor_ == nullptr || cursor_->CurrentRow == nullptr) return nullptr;
  if (cursor_->GetRowCount() == 0) {
    cursor_->CurrentRow->Clear();
    return nullptr;
  }
  // EXISTS asks the cursor for its row count alone and IN seeks the rows itself: the first row
  // is read for neither.
  if (const TKVNExprToken* parent = QueryNode().Parent(); parent != nullptr && TestsRows(*parent))
    return nullptr;
  cursor_->GetCurrentRow(*cursor_->CurrentRow, false);
  // Only a scalar query stands for its first column; IN, EXISTS and a row comparison read
  // the cursor.
  if (cursor_->Columns().size() != 1 || Manager().UnderSetExpression()) return nullptr;
  const std::int32_t position = AnswerPosition();
  TKVNCursorRowValues& row = cursor_->CurrentRow->RowValues();
  if (position < 0 || position >= row.Count()) return nullptr;
  return row.Value(position);
}

std::int32_t TKVNQueryCursorValue::AnswerPosition() {
  // The position found at the last run holds while the cursor's columns hold the same column
  // there; a cursor opened anew may place it elsewhere.
  TKVNRowLayout& layout = cursor_->TableColumns();
  const std::int32_t id = cursor_->Columns()[0].ColumnID;
  if (&layout != answer_layout_ || id != answer_id_ || answer_position_ < 0 ||
      answer_position_ >= layout.ColumnCount() ||
      layout.GetColumn(answer_position_)->ObjectID() != id) {
    answer_position_ = cursor_->TableColumnOf(cursor_->Columns()[0]);
    answer_layout_ = &layout;
    answer_id_ = id;
  }
  return answer_position_;
}

void InstallQueryValueMakers(TKVNLocalExprEvaluator& evaluator) {
  evaluator.RoutineServices = std::make_unique<TKVNLocalRoutineServices>(evaluator);
  evaluator.QueryValueMaker = [](TKVNLocalExprEvaluator& e,
                                 TKVNExprToken& node) -> std::unique_ptr<TKVNQueryValue> {
    const TKVNExprToken* set_operation = node.Item(kQuerySetOperation);
    if (set_operation != nullptr && set_operation->Code != kCodePlain)
      return std::make_unique<TKVNQueryManagerValue>(e, node);
    return std::make_unique<TKVNQueryCursorValue>(e, node);
  };
  evaluator.CursorValueMaker = [](TKVNLocalExprEvaluator& e,
                                  TKVNExprToken& node) -> std::unique_ptr<TKVNCursorValue> {
    return std::make_unique<TKVNTableCursorValue>(e, node);
  };
  evaluator.TableQueryFiller = [](TKVNLocalExprEvaluator& e, TKVNBaseTable& table,
                                  TKVNExprToken& query) {
    TKVNQueryManager manager(e, &query);
    manager.TargetTable = &table;
    manager.WithData = true;
    manager.Prepare();
    TKVNCursor* cursor = nullptr;
    bool executed = false;
    manager.Execute(false, "", false, false, cursor, executed, false);
    delete cursor;
  };
}

}  // namespace kvn
