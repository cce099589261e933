// TKVNCompiledExpr, the base of every SQL text the engine keeps compiled: its text, the prepare
// life cycle (parse, validate, free again when the text changes), the hooks through which the
// validator binds names and the optimiser costs conditions, and the optimiser passes.
// Invariants: SQLLength is the length of SQLText; Prepared is 0 whenever there is no tree
// except for a text that parses to nothing; a failed prepare leaves no tree.
#ifndef DBENGINE_SQL_COMPILED_EXPR_H
#define DBENGINE_SQL_COMPILED_EXPR_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/expr_token.h"

namespace kvn {

inline constexpr std::int32_t kSyntaxErrorCode = 700;

class TKVNCompiledExpr : public TKVNExpr {
 public:
  TKVNCompiledExpr() = default;
  // Frees the tree without the subclass's ReleaseToken, which is gone by then; a subclass that
  // must see every node released calls FreeTree in its own destructor.
  ~TKVNCompiledExpr() override;

  const std::string& SQLText() const { return sql_text_; }
  std::int32_t SQLLength() const { return sql_length_; }
  bool Prepared() const { return prepared_; }
  bool Preparing() const { return preparing_; }
  // A text that differs from the current one (case-sensitively) replaces it and calls
  // TextChanged; the identical text keeps the prepared tree. Texts too long for the parser's
  // 32-bit positions are refused with std::length_error.
  void SetText(std::string_view text);

  void Prepare() { SetPrepared(true); }
  void Unprepare() { SetPrepared(false); }
  // A nested call while one runs does nothing. A prepare that fails frees what was built and
  // leaves the expression unprepared.
  void SetPrepared(bool value);

  // Prepares, then renames every node of the kind named old_name (ignoring case) to new_name,
  // in the tree and in SQLText.
  void RenameReference(std::uint8_t kind, const std::string& old_name,
                       const std::string& new_name);
  // On a prepared filter: case-insensitive comparisons and "*" prefix patterns, then NOT pushed
  // down to the comparisons.
  void ApplyFilterOptions(bool case_insensitive, bool no_partial_compare);
  // On a prepared tree: column references bound to another FROM entry than entry become outer
  // references (kind 31), and those bound to entry plain ones again.
  void MarkOuterColumns(const TKVNExprToken* entry);
  // Annotates the conditions with levels and costs and moves the best AND condition first.
  void Optimize();
  void BuildFormattedText(std::string& text);

  // Raises EKVNException 700 "An error was found in the <description> at line L and column C
  // (<text>)"; StatementLine and StatementColumn, when not 0, replace line and column.
  void RaiseError(const std::string& text, std::int32_t line, std::int32_t column) override;
  // The tree becomes node (or its copy); the text becomes the Text of node's parent and the
  // expression counts as prepared; nil empties the text and unprepares.
  void SetTree(TKVNExprToken* root) override;
  std::int64_t MemorySize() const override;
  // ReleaseToken on every node bottom-up, then the tree is freed.
  void FreeTree() override;
  void Assign(const TKVNExpr& other) override;
  bool Equals(const TKVNExpr& other) const override;
  // Only the text is stored; the tree is rebuilt by preparing.
  void SaveToStream(TKVNMemoryStream& stream) override;
  void LoadFromStream(TKVNMemoryStream& stream) override;

  // ---- hooks; the base answers nothing known
  virtual TKVNExprToken* Parse();  // the tree of SQLText; nil here
  virtual void Validate();
  // Database of the table a column reference (kind 13) inside a query belongs to: that of the
  // first FROM entry of its query.
  virtual void GetDatabaseName(const TKVNExprToken* node, std::string& name);
  // Default table qualifier and table of an unqualified column name: the SchemaName and Name
  // of the first FROM entry of the node's query; empty outside a query.
  virtual void GetSchemaName(const TKVNExprToken* node, std::string& name);
  virtual void GetTableName(const TKVNExprToken* node, std::string& name);
  virtual void EnterDatabase(TKVNExprToken* node);  // USE
  virtual void LeaveDatabase(TKVNExprToken* node);
  // Replaces the star select column at index (entry: the FROM entry of "t.*", nil for "*")
  // by one select column per visible column and advances index past them.
  virtual void ExpandSelectAll(TKVNExprToken* query, TKVNExprToken* entry, std::int32_t& index,
                               TKVNExprToken* select_column);
  // A column node per visible column of the table added to list.
  virtual void ExpandColumnList(TKVNExprToken* table, TKVNExprToken* list);
  virtual void OpenQualifiedDatabase(TKVNExprToken* node);
  virtual void CloseQualifiedDatabase(TKVNExprToken* node);
  // A typed node describing parameter index of a stored routine, owned by the caller; nil when
  // there is none.
  virtual TKVNExprToken* GetFunctionParam(const std::string& name, std::int32_t index);
  virtual TKVNExprToken* GetProcedureParam(const std::string& name, std::int32_t index);
  virtual bool TableHasColumn(const TKVNExprToken* table, const TKVNExprToken* column);
  // Resolves a name node of the kind (11 collation, 13 column, 26 function, 38 procedure,
  // 41 catalog column, 51 table) and copies its type attributes into the node.
  virtual void BindName(TKVNExprToken* node, std::uint8_t kind);
  virtual void ReleaseToken(TKVNExprToken* node);  // each node of a tree being freed
  virtual bool HasTextIndex(const TKVNExprToken* node);
  // A column written with a row identifier (old or new row of a trigger); here Code = 0.
  virtual void ResolveRowReference(TKVNExprToken* node);
  virtual void AddTableReference(TKVNExprToken* node);
  virtual void AddColumnReference(TKVNExprToken* node);
  virtual void AddFunctionReference(TKVNExprToken* node);
  virtual void AddProcedureReference(TKVNExprToken* node);
  virtual std::int32_t GetRowSize();   // bytes per row of the scanned table
  virtual std::int32_t GetRowCount();  // rows of the scanned table
  virtual void GetScanName(std::string& name);
  // Chooses an index for one condition and sets its OptimizeLevel, RowEstimate, CostEstimate,
  // IndexName, UnindexedColumns and IndexNumber; here all zero or empty (IndexNumber kept).
  virtual void OptimizeCondition(TKVNExprToken* node, bool use_costs);
  virtual void TextChanged();  // here: unprepare
  virtual void AfterPrepare();
  virtual void AfterUnprepare();
  // The SQL text of node (nil: the whole tree); empty here.
  virtual void BuildText(const TKVNExprToken* node, bool formatted, std::string& text,
                         bool with_values, bool with_costs);
  virtual void Unvalidate();  // undoes what validation created

  char Terminator = ';';           // read by the statement grammar
  std::int32_t StatementLine = 0;  // where this text starts inside a script, 0 when alone
  std::int32_t StatementColumn = 0;
  bool UseCosts = false;  // the optimiser estimates rows and costs

 private:
  // The optimiser passes over the conditions below node.
  void AnnotateConditions(TKVNExprToken* node);
  // The AND and OR nodes below node worked out again from their operands, whose own
  // annotations (index, estimates) stand: reordering moves conditions, it does not change them.
  void CombineConditions(TKVNExprToken* node);
  void CombineAndOr(TKVNExprToken* node);
  bool ReorderAndConditions(TKVNExprToken* node);
  TKVNExprToken* BestCondition(TKVNExprToken* node);
  TKVNExprToken* BetterCondition(TKVNExprToken* a, TKVNExprToken* b) const;
  void DemoteCostlyConditions(TKVNExprToken* node);
  // Start values of a condition: a full scan.
  void StartAnnotation(TKVNExprToken* node);
  void DemoteCondition(TKVNExprToken* node, std::int32_t rows, std::int64_t cost);

  void ReleaseTokens(TKVNExprToken* node);
  // The nodes of the kind named old_name below node, operands and items before their node.
  static void CollectReferences(TKVNExprToken* node, std::uint8_t kind,
                                const std::string& old_name, std::vector<TKVNExprToken*>& found);
  void SetTextDirectly(std::string text);

  std::string sql_text_;
  std::int32_t sql_length_ = 0;  // kept in step with sql_text_
  bool prepared_ = false;
  bool preparing_ = false;
};

}  // namespace kvn

#endif  // DBENGINE_SQL_COMPILED_EXPR_H
