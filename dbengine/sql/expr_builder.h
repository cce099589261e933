// TKVNExprBuilder turns a parse tree back into SQL text: an expression, a query, or an INSERT,
// UPDATE or DELETE statement, with the plan lines of annotated conditions when asked. A
// session owns one; a build is a run of calls on it and is not re-entrant.
//
// Invariant: the text of a parse tree parses back to an equal tree (stored definitions are
// kept as rebuilt text): names are quoted wherever a bare word would read differently,
// operands are parenthesised wherever the grammar's precedence needs it, and every clause is
// written where the grammar reads it. Every build restores the settings it changes.
#ifndef DBENGINE_SQL_EXPR_BUILDER_H
#define DBENGINE_SQL_EXPR_BUILDER_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kvn {

class TKVNExprToken;
class TKVNStringBuilder;

// The name between double quotes, every double quote inside doubled.
std::string QuoteSQLName(std::string_view name);
// The name as it is when the lexer reads it back as that same name in any place (a plain
// identifier that is no word of the grammar), else quoted.
std::string SQLNameText(std::string_view name);
// The SQL name of a function call node: a user function's name as SQLNameText writes it.
std::string FunctionName(const TKVNExprToken& node);

class TKVNExprBuilder {
 public:
  TKVNExprBuilder();
  ~TKVNExprBuilder();
  TKVNExprBuilder(const TKVNExprBuilder&) = delete;
  TKVNExprBuilder& operator=(const TKVNExprBuilder&) = delete;

  // Any expression node; nil writes nothing.
  void BuildExpression(const TKVNExprToken* node);
  // A query with its set operations; single_line keeps it on one line whatever Formatted says.
  void BuildQuery(const TKVNExprToken* query, bool single_line);
  // DELETE, INSERT and UPDATE statement nodes; other statement nodes write nothing, any other
  // node is an expression.
  void BuildStatement(const TKVNExprToken* node);

  std::string GetText() const;
  void Clear();  // callers take the text and clear after every build

  // The node itself, without its operands.
  void BuildNode(const TKVNExprToken* node);
  // A literal in the form the lexer reads: quoted texts, X'..', DATE '..', INTERVAL '..' DAY.
  void BuildConstant(std::string_view text, std::int32_t data_type, std::int32_t sub_type);
  void BuildTypeDeclaration(const TKVNExprToken* type);
  void BuildIntervalQualifier(const TKVNExprToken* node);
  // The scan line and index hints the optimiser put on a condition.
  void BuildPlanText(const TKVNExprToken* node);
  // CR LF when Formatted, else one blank; then the indentation.
  void BreakLine();
  void Indent();

  std::uint8_t WithValues = 0;  // a parameter's current value instead of "?"
  std::uint8_t WithPlan = 0;    // plan lines under annotated conditions
  std::uint8_t WithCosts = 0;   // plan lines carry counts and estimated costs
  std::int32_t IndentLevel = -1;
  std::uint8_t Formatted = 0;

 private:
  // Sets a setting byte for one build step and restores it when the step ends, however it ends.
  class TKVNSettingGuard {
   public:
    TKVNSettingGuard(std::uint8_t& setting, std::uint8_t value);
    ~TKVNSettingGuard();
    TKVNSettingGuard(const TKVNSettingGuard&) = delete;
    TKVNSettingGuard& operator=(const TKVNSettingGuard&) = delete;

   private:
    std::uint8_t& setting_;
    std::uint8_t saved_;
  };

  // An operand whose own precedence is below min_level gets parentheses.
  void BuildOperand(const TKVNExprToken* node, int min_level);
  // The items from the first on, joined by ", ".
  void BuildItemList(const TKVNExprToken* node, std::int32_t first);
  void BuildBinary(const TKVNExprToken* node, bool close);
  void BuildPredicate(const TKVNExprToken* node, bool close);
  void BuildFunction(const TKVNExprToken* node);
  void BuildCast(const TKVNExprToken* node);
  void BuildCase(const TKVNExprToken* node);
  void BuildParameter(const TKVNExprToken* node);
  void BuildQualifiedName(const TKVNExprToken* node);
  void BuildCollateSuffix(const TKVNExprToken* holder);
  // Query clauses.
  void BuildFromList(const TKVNExprToken* query);
  void BuildWhere(const TKVNExprToken* query);
  void BuildOrdering(const TKVNExprToken* list, std::string_view words);
  // Conditions joined by AND, each parenthesised where AND would bind it differently.
  void BuildConditionList(const TKVNExprToken* const* conditions, std::size_t count);
  void BuildIndexHint(const TKVNExprToken* node);
  void Append(std::string_view text);

  std::unique_ptr<TKVNStringBuilder> buffer_;  // the text being built
};

}  // namespace kvn

#endif  // DBENGINE_SQL_EXPR_BUILDER_H
