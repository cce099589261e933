// The executors of the local engine. TKVNExecutionManager is the base of every statement's
// executor (its evaluation context, its statement tree, the plan text, rows and time of the
// last run). TKVNQueryManager runs one SELECT: either a live (sensitive) cursor straight on
// the query's single table with WHERE applied as a filter, or a read-only cursor on an internal
// result table into which the rows were generated; it keeps that table between runs and
// reuses it until a source table changes or the query's re-generation class asks for a new
// one. The joins over the FROM list live in query_joins.cpp, the generation of result rows and
// the set operations in result_rows.cpp and set_operations.cpp, the plan texts in
// query_plan.cpp.
#ifndef DBENGINE_QUERY_LOCAL_QUERY_MANAGER_H
#define DBENGINE_QUERY_LOCAL_QUERY_MANAGER_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/query/local/kept_statements.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/query/local/query_repeat.h"
#include "dbengine/query/local/result_rows.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/query/query_values.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/storage/index_key.h"
#include "dbengine/storage/rows_file.h"
#include "dbengine/storage/table_manager.h"

namespace kvn {

class TKVNBaseTable;
class TKVNCatalog;
class TKVNCatalogQuery;
class TKVNCursorRow;
class TKVNDatabaseServices;
class TKVNExprToken;
class TKVNLocalCursor;
class TKVNQueryManager;
class TKVNQueryResultTableManager;
class TKVNSchemaObjectManagers;
class TKVNTableFileManager;
struct TKVNSpareResultTable;
class TKVNView;
class TKVNViewManager;
class TKVNVirtualTable;

inline constexpr std::int32_t kErrorQuery = 1011;
inline constexpr std::int32_t kErrorNoQueryServices = 1011;
// RANGE end of "no end".
inline constexpr std::int32_t kNoRangeEnd = -1;
// Buffers of a result table.
inline constexpr std::int32_t kResultRowBuffer = 1048576;
inline constexpr std::int32_t kResultIndexBuffer = 2097152;
inline constexpr std::int32_t kResultBlobBuffer = 2097152;
// A result table of at most this many rows is kept for the next statement when it ends.
inline constexpr std::int32_t kSpareResultRows = 256;
// Result tables kept so at most. An emptied one holds no rows or blocks, so that the bound
// costs little while a client's round of a hundred-odd statements (as many as the kept
// statements) finds its tables kept.
inline constexpr std::size_t kSpareResults = 128;
// Pending blocks of a result table are written after this many visited rows.
inline constexpr std::int64_t kResultFlushInterval = 65536;
// Lines of the plan text are wrapped at this column.
inline constexpr std::size_t kPlanWrapColumn = 80;

// What an executor needs of the local database manager and its session beyond the database
// services: the table managers, temporary tables, other databases and the session's progress.
// The local database manager gives it; the executors find it behind the evaluation context's
// current database.
class TKVNQueryServices {
 public:
  virtual ~TKVNQueryServices();
  // The database's table managers; result tables are opened beside the others.
  virtual TKVNSchemaObjectManagers& TableManagers() = 0;
  // The database's open views and routines.
  virtual TKVNSchemaObjectManagers& ViewManagers() = 0;
  virtual TKVNSchemaObjectManagers& RoutineManagers() = 0;
  virtual TKVNObjectManagerHost& ObjectHost() = 0;
  // Another open database of the session (its use count raised), or this one for an empty or
  // equal name; raises when there is no such database.
  virtual TKVNDatabaseServices* OpenDatabase(const std::string& name) = 0;
  // The use count raised and lowered.
  virtual void UseDatabase() = 0;
  virtual void ReleaseDatabase() = 0;
  // A new internal temporary table definition with a name unique in the session; not yet
  // registered among the catalog's temporary tables.
  virtual std::unique_ptr<TKVNBaseTable> BeginCreateTemporaryTable() = 0;
  // The session's progress bracket around a statement; ProgressPercent and Progress answer
  // false when the user stops the work.
  virtual void BeginProgress() = 0;
  virtual bool ProgressPercent(std::int32_t percent) = 0;
  virtual bool Progress() = 0;
  virtual void EndProgress() = 0;
  // Milliseconds between the last BeginProgress and EndProgress.
  virtual std::int32_t GetLastElapsed() = 0;
  // Where internal result tables keep their files; none: beside the database's tables.
  virtual const TKVNTableStorage* ResultStorage() { return nullptr; }

  // The result tables of finished statements, emptied and left open, the most recently given
  // back first, at most kSpareResults of them: a later statement whose result table would
  // have the same definition takes one, and then neither makes nor deletes its result
  // table's files. The implementations drop them when the database closes and before their
  // catalog and table managers go.
  std::list<std::unique_ptr<TKVNSpareResultTable>> SpareResults;
  std::int64_t SpareResultsTaken = 0;  // statements that ran in a kept result table
  void DropSpareResults() noexcept;
  // Validated statements kept by their text for the next prepare of the same text; none where
  // the database gives no notice of changes to its catalog. The implementations that keep
  // them drop them before their catalog goes.
  std::unique_ptr<TKVNKeptStatements> KeptStatements;
  void DropKeptStatements() noexcept;
};

// The services behind an open database; 1011 when it is not a local database.
TKVNQueryServices& QueryServicesOf(TKVNDatabaseServices* database);

class TKVNExecutionManager {
 public:
  TKVNExecutionManager(TKVNLocalExprEvaluator& evaluator, TKVNExprToken* statement);
  virtual ~TKVNExecutionManager();
  TKVNExecutionManager(const TKVNExecutionManager&) = delete;
  TKVNExecutionManager& operator=(const TKVNExecutionManager&) = delete;

  // The text wrapped at 80 columns (at blanks and commas) when wrap is set; lines are joined
  // by CR LF, so an empty text adds an empty line.
  virtual void AddPlanLine(const std::string& text, bool wrap = true);
  virtual void ClearPlan();
  virtual void Prepare() {}
  // Every dynamic parameter of the statement evaluated, so that its value is current.
  virtual void EvaluateParams();
  // Rows and execution time reset, the parameters evaluated; false.
  virtual bool Execute();

  const std::string& GetPlanText() const { return plan_text_; }
  void SetPlanText(const std::string& text) { plan_text_ = text; }
  // The catalog of the context's current database; nil without one.
  TKVNCatalog* GetCatalog() const;
  // The services of the context's current database; raises 1011 when it has none.
  TKVNQueryServices& Services() const;

  TKVNLocalExprEvaluator& Evaluator() const { return *evaluator_; }
  TKVNEvaluatorContext& Context() { return *context_; }
  TKVNExprToken* StatementTree() const { return statement_; }

  std::int32_t Rows = 0;           // returned or affected by the last run
  std::int32_t ExecutionTime = 0;  // milliseconds of the last run

 private:
  TKVNLocalExprEvaluator* evaluator_;  // the session's; not owned
  std::unique_ptr<TKVNEvaluatorContext> context_;
  TKVNExprToken* statement_;  // not owned
  std::string plan_text_;
};

// The re-generation class of a query, fixed at creation.
struct TKVNRegeneration {
  bool Always = false;
  bool OncePerStatementRun = false;
  bool ForCursor = false;
};

// Extension points for the join loops (query_joins.h) and the row generation
// (result_rows.h): their state lives in objects derived from these.
struct TKVNJoinState {
  virtual ~TKVNJoinState() = default;
};
struct TKVNResultRowState {
  virtual ~TKVNResultRowState() = default;
};

// Receives every base table of the query's sources: the collecting manager (receiver), the
// manager that found it (reporter) and the table.
using TKVNSourceCallback = void (*)(TKVNQueryManager& receiver, TKVNQueryManager& reporter,
                                    TKVNTableManager& table);

class TKVNQueryManager : public TKVNExecutionManager, public TKVNLiveQuery {
 public:
  // RANGE start 1, end and last end none, and the query's re-generation class.
  TKVNQueryManager(TKVNLocalExprEvaluator& evaluator, TKVNExprToken* query);
  ~TKVNQueryManager() override;

  // ---- Requests set by the caller before a run
  bool RequestSensitive = false;
  bool Constrained = false;  // copied into the sensitive cursor
  bool GeneratePlan = false;

  // ---- RANGE
  std::int32_t RangeStart = 1;
  std::int32_t RangeEnd = kNoRangeEnd;
  std::int32_t LastRangeEnd = kNoRangeEnd;  // reached by the last generation

  // ---- Sensitive result
  bool Sensitive = false;
  bool SensitiveOrdered = false;
  std::int32_t SensitiveIndex = 0;
  // The source table's index whose order is the ORDER BY's, when the rows are read along it
  // and so generated in result order; -1 otherwise.
  std::int32_t OrderedSourceIndex = -1;

  TKVNRegeneration Regeneration;
  // Completed runs since the owning statement last started executing; the statement resets it.
  std::int32_t RunCount = 0;

  // ---- Qualification, computed on the first run
  bool HasInto = false;
  bool HasGroupBy = false;
  bool HasOrderBy = false;
  bool NeedsDistinct = false;
  bool HasNextQuery = false;
  bool MergedQuery = false;  // the right operand of a set operation
  // Set by the left operand while this query runs for its set operation (see TKVNSetMerge).
  TKVNSetMerge* SetMerge = nullptr;
  bool OneRowAggregate = false;
  bool DirectAggregate = false;
  bool HasRange = false;
  bool Encrypted = false;

  // ---- The result
  TKVNDatabaseServices* ResultDatabase = nullptr;  // use count held while set
  // The result table's manager, or the base table's when sensitive (not owned then).
  TKVNVirtualTableManager* ResultTable = nullptr;
  TKVNBaseTable* ResultDefinition = nullptr;   // the temporary table, or the target table
  TKVNBaseTable* TargetTable = nullptr;        // CREATE TABLE ... AS only
  bool WithData = true;                        // CREATE TABLE ... AS only
  TKVNCursor* ResultCursor = nullptr;          // the cursor last handed out; not owned
  std::int32_t ResultIndex = -1;               // __OrderBy, __GroupBy or __Distinct
  // The row being built (its values are the context's result row) and one for comparisons,
  // and the key values of the __Distinct index; allocated by the row generation.
  std::unique_ptr<TKVNRowsetRow> RowBuffer;
  std::unique_ptr<TKVNRowsetRowValues> RowValues;
  std::unique_ptr<TKVNRowsetRow> CompareBuffer;
  std::unique_ptr<TKVNRowsetRowValues> CompareValues;
  std::unique_ptr<TKVNIndexKeyValues> DistinctKey;
  // The result's rows by their visible columns, from a distinct run to the end of the set
  // operation merged after it (see result_rows.h); nil otherwise.
  std::unique_ptr<TKVNResultKeys> ResultKeys;
  // Bytes the keys of a run (a distinct result's, a grouped result's), and apart from them the
  // groups' rows held beside them, may each take before they are given up.
  std::size_t ResultKeysBudget = TKVNResultKeys::kBudget;

  bool Executing = false;
  bool ResultValid = false;
  bool Resume = false;
  // Times a run emptied the rows of an earlier run or added to them. While the query is idle
  // the result table's update counter adds it to the sources' sum: a cursor left open on the
  // table then sees a new generation that no source change shows (a new parameter value, say).
  std::uint32_t ResultRefills = 0;
  // The sources' change numbers added up (each only rises, also over a rollback).
  std::uint64_t SourceUpdateSum = 0;
  // The sum over the sources other than a live result's own table, as the live cursor last
  // saw it.
  std::uint64_t OtherSourceUpdateSum = 0;

  // ---- Counters of the last generation (the joins count, the plan reports)
  std::int64_t RowsVisited = 0;
  std::int64_t DriverRowsPassed = 0;
  std::int32_t LastDriverRowID = 0;

  bool PlanActive = false;
  bool PlanCurrent = false;

  std::unique_ptr<TKVNJoinState> Joins;
  std::unique_ptr<TKVNResultRowState> RowState;

  // ---- Running
  void Prepare() override;
  // Runs the query (see the executor's rules); false when the user aborted the generation.
  // executed tells whether rows were generated (false when a cached result was reused). The
  // cursor belongs to the caller, who frees it before the query manager goes.
  virtual bool Execute(bool want_cursor, const std::string& cursor_name, bool read_only,
                       bool indexed, TKVNCursor*& cursor, bool& executed, bool status_messages);
  using TKVNExecutionManager::Execute;
  // Whether rows must be generated in this run; sets up the result on the first run.
  virtual bool PrepareResult(bool want_cursor);
  virtual TKVNCursor* OpenResultCursor(const std::string& name, bool read_only, bool indexed);
  // The result table's manager closed (kept open where allowed); the view manager's close.
  void CloseResultTable();

  // ---- The live cursor's side of the link (the cursor calls these)
  // Whether a source table other than the live cursor's own changed since the last look.
  bool OtherTableChanged() override;
  // The live cursor's computed columns work out their values from each row themselves: there
  // is no row mapping.
  bool ComputesRows() override { return false; }
  void MapRow(TKVNCursorRow&) override {}
  void CursorDetached(TKVNLocalCursor& cursor) override;

  // ---- Sources
  void CollectSourceTables();
  // The source callback: table appended to the receiver's list once, and passed on through
  // the receiver's own callback when the receiver did not find it itself.
  static void AddSourceTable(TKVNQueryManager& receiver, TKVNQueryManager& reporter,
                             TKVNTableManager& table);
  // Each source refreshed; true when one changed (the stored sum then renewed).
  bool SourcesChanged();
  void SumSourceUpdateCounters();
  // The sources' update counters added up as they stand, nothing refreshed.
  std::int32_t SourceCounterSum() const;
  std::int32_t SourceCount() const { return static_cast<std::int32_t>(sources_.size()); }
  TKVNTableManager* Source(std::int32_t i) const { return sources_[static_cast<std::size_t>(i)]; }
  TKVNSourceCallback SourceCallback = nullptr;
  TKVNQueryManager* SourceReceiver = nullptr;

  // ---- The query tree
  TKVNExprToken* Query() const { return StatementTree(); }
  TKVNExprToken* SelectList() const;
  TKVNExprToken* FromList() const;
  std::int32_t FromCount() const;
  TKVNExprToken* FromEntry(std::int32_t i) const;
  // The result-row conditions (WHERE conditions bound to no single table).
  TKVNExprToken* ResultConditions() const;
  bool HasWhereConditions() const;
  // The next query of a set operation and its manager (made when the tree's values were
  // initialised); nil without one.
  TKVNExprToken* NextQuery() const;
  TKVNQueryManager* NextQueryManager() const;
  // The set operator that joins this query to the one before it (0 for none).
  std::uint8_t SetOperator() const;
  // The cursor value of FROM entry i; nil when out of range.
  TKVNCursorValue* GetSourceValue(std::int32_t i) const;
  TKVNLocalCursor* SourceCursor(std::int32_t i) const;
  // The result table's manager when not sensitive.
  TKVNTableManager* ResultTableManager() const;
  TKVNQueryServices& QueryServices() const { return Services(); }

  // ---- Joins (query_joins.cpp)
  // Opens the sources, builds the WHERE filters, optimises the joins and builds the join
  // filters, writing their plan sections.
  void SetupSources();
  bool FirstCombination(TKVNExprToken& entry, bool progress, bool& go_on);
  bool NextCombination(TKVNExprToken& entry, bool progress, bool& go_on);
  // The driver's next combination with progress and the visit counters; false at the end or
  // when the user stopped the work (go_on false then).
  bool NextQueryCombination(bool progress, bool& go_on);
  // The WHERE condition of the single table applied to a live cursor; true.
  bool ApplyWhereFilter(TKVNLocalCursor& cursor);
  // The live cursor's WHERE filter made effective again. A cursor that goes to its first row
  // right after (to_first_row) need not be brought back to the row it stood on.
  void ReactivateWhereFilter(TKVNLocalCursor& cursor, bool to_first_row = false);

  // ---- Result rows (result_rows.cpp, set_operations.cpp)
  // false when the user aborted through the progress event.
  bool GenerateResultRows(bool progress);
  void MergeSetOperation(std::uint8_t set_operator, TKVNQueryManager& next);
  // Whether a run may build the query's one row in its row buffer and hand its value over
  // without writing the result table: a correlated sub-query (run once per outer row) whose
  // one visible item is an aggregate over all its rows, with no HAVING, set operation, RANGE,
  // INTO or plan, after a first run made its result table. Such a query has exactly one row.
  bool AnswersInPlace() const;
  // Runs such a query, its value assigned to answer as a cursor over the row would give it.
  void AnswerInPlace(TKVNValue& answer);
  // Where the value goes while a run answers in place; nil otherwise.
  TKVNValue* InPlaceAnswer = nullptr;

  // ---- Plan texts (query_plan.cpp)
  void AddHeading(const std::string& text);
  void AddRule();
  // The table label of a FROM entry: its name, with " (alias)" when it has one.
  static std::string TableLabel(const TKVNExprToken& entry);
  // The header of a SELECT, or the cached-plan note when resuming.
  void WritePlanHeader();
  void WriteSourceTableLine(TKVNExprToken& entry, std::int32_t row_count);
  void WriteInsensitiveResultSet();
  void WriteSensitiveResultSet(TKVNExprToken& entry, TKVNCursor& cursor);
  void WriteFilteringHeading();
  // The filter text of a table's condition (rebuilt with the access annotations).
  void WriteTableFilter(TKVNExprToken& entry, TKVNExprToken& condition);
  void WriteResultRowFilter(TKVNExprToken& condition);
  // The join description: the driver, then each non-plain join with its condition.
  std::string JoinDescription() const;
  void WriteJoinsHeading();
  void WriteNoJoinOptimize();
  void WriteJoinOptimizerOutcome(bool reordered);
  void WriteJoinFilter(TKVNExprToken& join, TKVNExprToken& condition);
  void WriteMergedPlan(TKVNQueryManager& next);
  void WriteIOStatistics();
  void WritePlanFooter(bool aborted);
  // The query's SQL text as the session's builder rebuilds it.
  std::string QueryText(bool single_line) const;
  // The condition's text with the access annotations of its nodes.
  std::string FilterText(const TKVNExprToken& condition, bool with_costs = true) const;

  // Runs the query again for the live cursor it handed out last: the cursor's WHERE filter is
  // re-activated (evaluated anew), the cursor moves to its first row and the scalar check
  // runs. False, having done nothing, when the result is not live or the cursor is not that
  // one.
  bool RunAgainInto(TKVNCursor& cursor);
  // For a correlated query whose live cursor, the one handed out last, has one WHERE filter
  // that an index look-up answers: whether the query has a row for the outer row as it is
  // now, found by that look-up alone. The cursor keeps the rows of the run before; it must be
  // run again before it is read. Nullopt, with no row found, for a query of another shape.
  std::optional<bool> FindsRowAgain(TKVNCursor& cursor);

  // ---- Checks
  // 1011 when a scalar subquery's cursor holds more than one row.
  void CheckScalarResult(TKVNCursor& cursor);
  void AssignIntoTargets(TKVNCursor& cursor);
  // The query is an operand whose enclosing expression takes a set (IN, NOT IN, EXISTS) or a
  // derived table.
  bool UnderSetExpression() const;
  bool IsSubquery() const;
  bool IsCorrelated() const;

 protected:
  void BuildSensitiveColumns(TKVNLocalCursor& cursor);
  void EvaluateRange();

 private:
  void ComputeRegeneration();
  void Qualify();
  void OpenSensitiveResult();
  void CreateResultTable(bool want_cursor);
  // A spare result table of the session in place of the definition just made, one with the
  // same definition; false when there is none.
  bool TakeSpareResult(TKVNQueryServices& services, TKVNCatalog& catalog);
  // The same before any definition is made: a spare is taken when it was made for a query
  // with this query's shape key and the catalog still gives its sources the same keys and
  // order. A spare of the same key that no longer fits is dropped.
  bool TakeSpareOfSameShape(TKVNQueryServices& services, TKVNCatalog& catalog,
                            bool with_source_names);
  // The spare, out of the services' list, in the place of this query's result table; false
  // when the catalog refused it (the spare is dropped then).
  using TKVNSpareResults = std::list<std::unique_ptr<TKVNSpareResultTable>>;
  bool AdoptSpareResult(TKVNQueryServices& services, TKVNCatalog& catalog,
                        TKVNSpareResults::iterator spare);
  // The owned result table emptied and given to the services as their latest spare (the
  // oldest giving way beyond the bound); false (nothing changed) when the table cannot be kept.
  bool KeepResultAsSpare();
  void CollectFrom(TKVNExprToken* node);
  void ReleaseResult() noexcept;

  std::vector<TKVNTableManager*> sources_;  // not owned
  // The live cursors linked to this executor; each leaves the list when it closes.
  std::vector<TKVNLocalCursor*> live_cursors_;
  TKVNLocalCursor* LiveResultCursor() const;
  // Whether the cursor is the live one handed out last, of a result that can be run again in
  // place: what RunAgainInto and FindsRowAgain both ask first.
  bool ReRunsLive(const TKVNCursor& cursor) const;
  std::unique_ptr<TKVNQueryResultTableManager> owned_result_;
  std::unique_ptr<TKVNBaseTable> owned_definition_;
  std::string result_shape_;  // the shape key of the query the result table was made for
  bool result_open_ = false;       // the result table manager counts this query as a user
  bool temporary_registered_ = false;
  bool prepared_ = false;
  bool rerun_to_first_ = false;  // a run in place whose cursor goes to its first row after
};

// A view's query: built over the view's compiled query; its cursors name the view.
class TKVNViewQueryManager : public TKVNQueryManager {
 public:
  TKVNViewQueryManager(TKVNLocalExprEvaluator& evaluator, TKVNVirtualTable& view,
                       TKVNExprToken* query);
  TKVNCursor* OpenResultCursor(const std::string& name, bool read_only, bool indexed) override;
  TKVNVirtualTable& View() const { return *view_; }

 private:
  TKVNVirtualTable* view_;  // not owned
};

// The internal result table of a query: while the query is not running, its update counter is
// the sum of the query's sources' counters and of the times a run emptied or added to the rows
// of an earlier one, and a refresh re-runs the query.
class TKVNQueryResultTableManager : public TKVNTableManager {
 public:
  using TKVNTableManager::TKVNTableManager;
  TKVNQueryManager* OwningQuery = nullptr;
  bool OwnerIsView = false;

  std::int32_t GetUpdateCounter() override;
  // Re-runs the owning query without a cursor when it is not running and either force is set
  // or the owner is a view's query; true when the run generated rows.
  bool RefreshIfChanged(bool force) override;
  using TKVNTableManager::RefreshIfChanged;
};

// A result table kept for reuse (TKVNQueryServices::SpareResults): its definition, out of the
// catalog's temporary tables while it waits, and its open manager over empty files.
struct TKVNSpareResultTable {
  ~TKVNSpareResultTable();
  std::unique_ptr<TKVNBaseTable> Definition;
  std::unique_ptr<TKVNQueryResultTableManager> Table;
  TKVNCatalog* Catalog = nullptr;  // whose temporary table the definition was; not owned
  std::string Shape;  // the shape key of the query it was made for; empty for none
};

// True when two result table definitions agree in all that a statement reads of them and
// stores by them, their names and object numbers aside: columns (names, types, sizes,
// collations, source names, keys), indexes (parts, collations, directions) and storage.
bool SameResultTables(const TKVNBaseTable& a, const TKVNBaseTable& b);

// The evaluator's value of a query node: owns the query's manager.
class TKVNQueryManagerValue : public TKVNQueryValue {
 public:
  TKVNQueryManagerValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& query);
  ~TKVNQueryManagerValue() override;
  // The manager's Prepare, the first time only.
  void PrepareOnce();
  // Runs the query without a cursor.
  virtual void Run();
  void Execute() override { Run(); }
  TKVNCursor* GetResultCursor() override { return nullptr; }
  TKVNQueryManager& Manager() { return *manager_; }
  TKVNExprToken& QueryNode() { return *query_; }

 protected:
  TKVNLocalExprEvaluator& evaluator_;

 private:
  TKVNExprToken* query_;  // not owned
  std::unique_ptr<TKVNQueryManager> manager_;
  bool prepared_ = false;
};

// A scalar query's answer given to its value: a text takes a text whole, NULL or not, with no
// clearing first; any other value is cleared first. Nil answers NULL.
void AssignQueryAnswer(TKVNValue& target, TKVNValue* answer);

// The value of every query node that is not a set operation's right operand: runs with a
// read-only cursor and holds its current row; its own data is the first column's.
class TKVNQueryCursorValue : public TKVNQueryManagerValue {
 public:
  using TKVNQueryManagerValue::TKVNQueryManagerValue;
  ~TKVNQueryCursorValue() override;
  void Run() override;
  TKVNCursor* GetResultCursor() override { return cursor_; }
  // Answered in place, the one column is the value itself.
  TKVNValue* ResultColumnValue(std::int32_t i) override;
  // Found by a look-up alone, the answer of the last run; else the cursor's row count.
  bool HasRow() override;

 private:
  // Under EXISTS, after a first run: whether the query has a row, by FindsRowAgain; nullopt
  // where that does not serve.
  std::optional<bool> LookUpRow();
  // The answer read from the cursor of the run: its first row's first column, or NULL.
  void TakeAnswer();
  // The value of the cursor's first row that is the answer; nil where the answer is NULL.
  TKVNValue* AnswerOfRow();
  // The row position of the cursor's one column.
  std::int32_t AnswerPosition();

  TKVNCursor* cursor_ = nullptr;  // owned
  // Whether the value holds the answer of the last run, and whether the runs after the first
  // answer in place (no cursor is kept then): unknown until the first run ended well.
  bool answered_ = false;
  enum class InPlace : std::int8_t { kUnknown, kYes, kNo } in_place_ = InPlace::kUnknown;
  // Under EXISTS, whether the last run found its answer by its cursor's look-up alone
  // (FindsRowAgain), and that answer; the cursor holds an earlier run's rows then.
  bool looked_up_ = false;
  bool has_row_ = false;
  TKVNQueryRepeatCheck repeat_;
  // The position of the answer's column at the last run, in that layout, for that column ID.
  const TKVNRowLayout* answer_layout_ = nullptr;
  std::int32_t answer_id_ = 0;
  std::int32_t answer_position_ = -1;
};

// The value of a FROM entry: opens its table's (or view's) cursor on first evaluation and
// refreshes it later, holding the current row.
class TKVNTableCursorValue : public TKVNCursorValue {
 public:
  TKVNTableCursorValue(TKVNLocalExprEvaluator& evaluator, TKVNExprToken& entry);
  ~TKVNTableCursorValue() override;
  // A base table's cursor is made when first asked for: a query answered by a live cursor of
  // its own never reads its rows here.
  TKVNCursor* GetCursor() override {
    if (cursor_due_) MakeTableCursor();
    return cursor_.get();
  }
  void OpenCursor() override { OpenOrRefresh(); }
  // Opened on first use, refreshed later; then on the first row, read.
  void OpenOrRefresh();
  // 1000 when the cursor is closed.
  void CheckOpen();
  TKVNCursorRow* CurrentRow() {
    TKVNCursor* cursor = GetCursor();
    return cursor != nullptr ? cursor->CurrentRow : nullptr;
  }
  TKVNVirtualTableManager* TableManager() const { return table_; }
  // The view's query behind the cursor, for a view or derived table; nil for a base table.
  TKVNQueryManager* ViewQuery() const;
  // Asks that the base table's rows be read along its index; whether they will be, which a
  // view's, or a cursor made before in another order, are not.
  bool ReadInIndexOrder(std::int32_t index);

 private:
  void Open();
  void RunView();
  void MakeTableCursor();
  void ReadFirstRow();

  TKVNLocalExprEvaluator& evaluator_;
  TKVNExprToken& entry_;
  TKVNDatabaseServices* database_ = nullptr;  // use count held
  TKVNVirtualTableManager* table_ = nullptr;
  bool base_table_open_ = false;  // table_ counts this value as a user
  // The base table is open and its cursor not yet made; made, it stands on the first row.
  bool cursor_due_ = false;
  // A stored view runs through its open view manager (table_ then); a derived table through
  // a query of its own.
  TKVNViewManager* view_manager_ = nullptr;
  std::unique_ptr<TKVNQueryManager> view_query_;
  std::unique_ptr<TKVNCursor> cursor_;
  std::int32_t ordered_index_ = -1;  // the index the rows are read along; -1: as stored
};

// A FROM entry's value as a cursor value or a table's cursor value, and a cursor as a local
// cursor; nil for another kind. A table's cursor value and the two local cursors are told by
// their exact type before the class tree is searched: each statement asks several times.
TKVNCursorValue* AsCursorValue(TKVNValue* value);
TKVNTableCursorValue* AsTableCursorValue(TKVNValue* value);
TKVNLocalCursor* AsLocalCursor(TKVNCursor* cursor);

// The text broken before column 80 at its last blank (which the line break replaces) or comma
// (which stays at the line's end); CR and LF restart the count.
std::string WrapPlanText(std::string_view text);

// hits / (hits + misses) rounded half away from zero to two decimals, with the engine's decimal
// separator; "0" when nothing was accessed.
std::string FormatHitRatio(std::int64_t hits, std::int64_t misses);

// Installs the query and FROM-entry value makers on the evaluator, so that subqueries inside
// expressions and table references run through these executors, and the filler that gives a
// table made by CREATE TABLE .. AS query WITH DATA the query's rows.
void InstallQueryValueMakers(TKVNLocalExprEvaluator& evaluator);

}  // namespace kvn

#endif  // DBENGINE_QUERY_LOCAL_QUERY_MANAGER_H
