// TKVNExprValidater turns a parsed tree into a checked one, in place: it binds every name
// (columns, variables, parameters, cursors, statements, labels, catalog objects through the
// compiled expression's hooks), generates the declarations of dynamic parameters, rewrites
// filter conditions into comparisons, checks types and rules, and undoes what it acquired
// (Unvalidate). One validator serves one session and runs one validation at a time; it keeps
// no state between validations except StandardNulls. Every failure leaves as error 700
// through the expression's RaiseError, at the first node of the offending text.
#ifndef DBENGINE_SQL_VALIDATOR_H
#define DBENGINE_SQL_VALIDATOR_H

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

namespace kvn {

class TKVNCompiledExpr;
class TKVNExprToken;

// Bit n set = type number n (or sub-type number n, or node kind n) belongs to the set.
using TKVNTypeSet = std::bitset<256>;

class TKVNExprValidater;
// A rule of one function, statement or procedural statement code; gets the node to check.
using TKVNValidationRule = void (TKVNExprValidater::*)(TKVNExprToken* node);

inline constexpr std::int32_t kFunctionRuleCount = 91;    // codes 17 .. 107
inline constexpr std::int32_t kStatementRuleCount = 40;   // codes 211 .. 250
inline constexpr std::int32_t kProceduralRuleCount = 33;  // codes 178 .. 210

class TKVNExprValidater {
 public:
  // Create: stores the session's standard NULL behaviour and fills the three rule tables.
  explicit TKVNExprValidater(bool standard_nulls);
  virtual ~TKVNExprValidater();
  TKVNExprValidater(const TKVNExprValidater&) = delete;
  TKVNExprValidater& operator=(const TKVNExprValidater&) = delete;

  // Whether CONTAINS may use the column's text index; the expression's hook decides.
  virtual bool HasTextIndex(TKVNExprToken* node);

  // Starts a validation of the expression: parameter code IN, counter 1, no filter mode.
  // ExpectedType and ExpectedSubType stay as they are; callers set them after this call.
  void SetExpression(TKVNCompiledExpr* expression);
  // Validates Expression->Tree.
  void Validate();
  // Releases what Validate acquired for Expression->Tree (databases, USE scopes).
  void Unvalidate();

  TKVNCompiledExpr* Expression = nullptr;
  std::uint8_t StandardNulls = 0;
  std::array<TKVNValidationRule, kFunctionRuleCount> FunctionRules{};      // code - 17
  std::array<TKVNValidationRule, kStatementRuleCount> StatementRules{};    // code - 211
  std::array<TKVNValidationRule, kProceduralRuleCount> ProceduralRules{};  // code - 178
  std::int32_t ExpectedType = 0;  // 0: the root's type is free
  std::int32_t ExpectedSubType = 0;
  std::uint8_t FilterMode = 0;          // 1 while a condition is validated
  std::uint8_t NewParameterCode = 165;  // 165 IN, 166 INOUT, 169 OUT
  std::int32_t ParameterCounter = 1;    // number of the next generated parameter name

  // ---- The frame (validator.cpp, validator_bindings.cpp) ----

  // Checks one node by its kind, operands and items first; kinds without a check pass.
  void ValidateNode(TKVNExprToken* node);
  // The rule table entry of a code, nil when the code has none.
  TKVNValidationRule FunctionRule(std::uint8_t code) const;
  TKVNValidationRule StatementRule(std::uint8_t code) const;
  TKVNValidationRule ProceduralRule(std::uint8_t code) const;

  // A column reference (kind 13): variable, parameter, row reference or column.
  void ValidateColumnRef(TKVNExprToken* node);
  // Unary operator (kind 54): the operand's frame checks, then the operator rule.
  void ValidateUnary(TKVNExprToken* node);
  // The index of a subscripted variable (item 0, a holder of the index).
  void ValidateSubscript(TKVNExprToken* node);
  // Binds a column reference to a FROM entry of its query or an outer one; outer queries on
  // the way are marked correlated (121).
  void BindColumn(TKVNExprToken* node);
  // Kind check of a name, then the expression's BindName hook.
  void CheckName(TKVNExprToken* node, std::uint8_t kind);
  // Each returns whether the node was bound; a required binding that fails raises.
  bool BindVariable(TKVNExprToken* node, bool required);
  bool BindParameter(TKVNExprToken* node, bool required);
  void BindCursor(TKVNExprToken* node);
  void BindStatementName(TKVNExprToken* node);
  // ITERATE (191), LEAVE (192) and RETRY (199).
  void BindLabel(TKVNExprToken* node);
  // A "?": appends a generated parameter declaration to the outermost plain query.
  void DeclareDynamicParameter(TKVNExprToken* node);
  // A "?" takes the type attributes its declaration has received.
  void CopyBoundType(TKVNExprToken* node);
  // In filter mode a Boolean or integer leaf of a condition becomes "leaf = TRUE".
  void RewriteAsTrueTest(TKVNExprToken* node);
  // A query inside an expression that yields one value (not EXISTS, IN, a derived table).
  static bool IsScalarSubquery(const TKVNExprToken* query);
  // Binds a COLLATE item's collation name (kind 11) and copies its collation into the node.
  void BindCollation(TKVNExprToken* node);

  // Unvalidate walks.
  void UnvalidateExpression(TKVNExprToken* node);
  void UnvalidateQuery(TKVNExprToken* query);
  void UnvalidateBlock(TKVNExprToken* block);
  void UnvalidateProcedural(TKVNExprToken* statement);
  void UnvalidateStatement(TKVNExprToken* statement);
  void UnvalidateRoutine(TKVNExprToken* routine);
  void UnvalidateList(const TKVNExprToken* list);  // every item of a list
  void UnvalidateEntryConditions(const TKVNExprToken* entry);
  // A user function called inside its own body (validated without opening a database).
  static bool IsRecursiveCall(const TKVNExprToken* call);

  // ---- Error messages ----

  // "Invalid expression <node text> found, <reason>".
  [[noreturn]] void RaiseInvalid(const TKVNExprToken* node, const std::string& reason);
  // "Expected <expected> but instead found <node text>", for the fixed texts ("row value",
  // "expression", "table name", "column expression").
  [[noreturn]] void RaiseExpected(const TKVNExprToken* node, const std::string& expected);
  // The type-list form: the types and sub-types named, then " expression".
  [[noreturn]] void RaiseTypeMismatch(const TKVNExprToken* node, const TKVNTypeSet& types,
                                      const TKVNTypeSet& sub_types);
  // The node-kind form: the node's kind must be the given one, or one of the set.
  void CheckKind(const TKVNExprToken* node, std::uint8_t kind);
  void CheckKinds(const TKVNExprToken* node, const TKVNTypeSet& kinds);
  // "Char, GUID, or VarChar expression", "Date or Timestamp expression".
  static std::string TypeListText(const TKVNTypeSet& types, const TKVNTypeSet& sub_types);
  static std::string KindListText(const TKVNTypeSet& kinds);
  // Reports the message at the first node of the offending text.
  [[noreturn]] void RaiseAt(const TKVNExprToken* node, const std::string& message);
  // The node's SQL text as the text builder regenerates it (unformatted).
  std::string NodeText(const TKVNExprToken* node);
  // Kind 2 (a whole array) or kind 42; the frame refuses both as operands.
  void CheckNotArray(const TKVNExprToken* node);
  void CheckNotRow(const TKVNExprToken* node);

  // ---- Query rules (query_rules.cpp) ----
  // Validates one query node: FROM, joins, select list, WHERE, ... The frame calls it for
  // every kind-39 node with FilterMode cleared.
  void ValidateQuery(TKVNExprToken* query);
  // Whether the validator appended the select column (aggregate parts, GROUP BY and ORDER BY
  // expressions without a select column); hidden columns are not part of the result.
  static bool IsHiddenColumn(const TKVNExprToken* column);
  static std::int32_t VisibleColumnCount(const TKVNExprToken* query);
  // The name a select column without AS gets ("SUM of Amount", "Expression1"); the name must
  // be valid.
  void NameSelectColumn(TKVNExprToken* column);
  // Turns aggregates into references to hidden select columns (AVG and STDDEV also get their
  // SUM, COUNT and sum-of-squares parts); with has_aggregate, plain columns too.
  void CheckAggregates(TKVNExprToken* query, TKVNExprToken* expression, bool has_aggregate);
  // Makes the expression a reference to the select column that computes it, appending a
  // hidden one when none does. With keep the expression is left as it stands.
  void ResolveSelectReference(TKVNExprToken* query, TKVNExprToken* expression, bool keep,
                              bool allow_lob, bool by_name);
  void MakeSelectReference(TKVNExprToken* node, TKVNExprToken* column, bool allow_lob);
  // The visible select column an ORDER BY integer constant n names (the n-th), or nil.
  static TKVNExprToken* SelectColumnAtPosition(TKVNExprToken* query,
                                               const TKVNExprToken* expression);
  TKVNExprToken* AddHiddenSelectColumn(TKVNExprToken* query, const TKVNExprToken* expression);
  static bool SelectExprEqual(const TKVNExprToken* a, const TKVNExprToken* b);
  // Condition placement: a placed condition has been appended to the list where the query
  // engine applies it first (a FROM entry's conditions, or WHERE); the caller removes it
  // from where it was. An AND that was split is freed or replaced by what stayed.
  static bool PlaceCondition(TKVNExprToken* query, TKVNExprToken* condition,
                             const TKVNExprToken* join);
  // plain: the condition is known to join no two tables and to hold no marked sub-query, as
  // every operand of an AND known so.
  static bool PlaceWhereCondition(TKVNExprToken* query, TKVNExprToken* condition,
                                  bool plain = false);
  static bool PlaceJoinCondition(TKVNExprToken* query, TKVNExprToken* entry, bool inside_or,
                                 TKVNExprToken* condition, const TKVNExprToken* join);
  // A comparison (through NOT, AND, OR) between columns of two FROM entries of one query.
  static bool JoinsTwoTables(const TKVNExprToken* condition);
  // The WHERE items of a query or a data statement: validated in filter mode, Boolean, NOT
  // pushed down, then placed.
  void ValidateWhereList(TKVNExprToken* query);

  // ---- Statement and routine rules (statement_rules.cpp, routine_rules.cpp) ----
  // Functions, jobs, procedures, scripts and triggers (kinds 27, 29, 37, 44, 53).
  void ValidateRoutine(TKVNExprToken* routine);
  // Put the rules into StatementRules and ProceduralRules; called by the constructor.
  void FillStatementRules();
  void FillProceduralRules();
  // Option values of statements: a constant of the class (kind check "constant value").
  void CheckConstantOf(TKVNExprToken* node, const struct TKVNTypeCheck& check);
  void CheckConstantCharacter(TKVNExprToken* node);
  // A PASSWORD value: checked as a character constant, but no message shows its text.
  void CheckConstantSecret(TKVNExprToken* node);
  void CheckConstantInteger(TKVNExprToken* node);
  void CheckConstantNumeric(TKVNExprToken* node);
  void CheckConstantDate(TKVNExprToken* node);
  void CheckConstantTime(TKVNExprToken* node);
  // Statement rules, by statement code.
  void ValidateCreateOrAlter(TKVNExprToken* statement);
  void ValidateBackup(TKVNExprToken* statement);
  void ValidateDelete(TKVNExprToken* statement);
  void ValidateServerSession(TKVNExprToken* statement);
  void ValidateImportExport(TKVNExprToken* statement);
  void ValidateInsert(TKVNExprToken* statement);
  void ValidateMigrate(TKVNExprToken* statement);
  void ValidateUpdate(TKVNExprToken* statement);
  void ValidateTableStatement(TKVNExprToken* statement);
  void ValidateTableElement(TKVNExprToken* element);
  void ValidateTableOptions(TKVNExprToken* statement);
  // The target table of INSERT, UPDATE and DELETE.
  void ValidateTargetTable(TKVNExprToken* statement_query);
  // A NOT NULL or constraint error clause: the code a constant integer of at least 10000.
  void ValidateErrorClause(TKVNExprToken* clause);
  // Routines, blocks and procedural statements (routine_rules.cpp).
  void ValidateBlock(TKVNExprToken* block);
  void ValidateDeclarations(TKVNExprToken* declarations);
  void ValidateStatementList(TKVNExprToken* list);
  void ValidateProcedural(TKVNExprToken* statement);
  void CheckAssignmentTarget(TKVNExprToken* target, TKVNExprToken* source);
  // The type and logical checks of conditions and values of procedural statements.
  void ValidateLogical(TKVNExprToken* node);
  void ValidateCharacter(TKVNExprToken* node);
  void ValidateCall(TKVNExprToken* statement);
  void ValidateBranches(TKVNExprToken* statement);
  void ValidateNamedObject(TKVNExprToken* statement);
  void ValidateExecute(TKVNExprToken* statement);
  void ValidateExecuteImmediate(TKVNExprToken* statement);
  void ValidateFetch(TKVNExprToken* statement);
  void ValidateCursorInsert(TKVNExprToken* statement);
  void ValidateLabelStatement(TKVNExprToken* statement);
  void ValidateLoop(TKVNExprToken* statement);
  void ValidatePrepare(TKVNExprToken* statement);
  void ValidateRaise(TKVNExprToken* statement);
  void ValidateRepeat(TKVNExprToken* statement);
  void ValidateWhile(TKVNExprToken* statement);
  void ValidateReturn(TKVNExprToken* statement);
  void ValidateAssignments(TKVNExprToken* statement);
  void ValidateMessage(TKVNExprToken* statement);
  void ValidateProgress(TKVNExprToken* statement);
  void ValidateStartTransaction(TKVNExprToken* statement);
  void ValidateCursorUpdate(TKVNExprToken* statement);
  void ValidateUse(TKVNExprToken* statement);

  // ---- Type and operator rules (type_rules.cpp) ----
  // The frame calls these; each runs after the node's operands were validated.
  // Passes when the node's DataType is in types and its SubType in sub_types, else the
  // type-list message.
  void CheckType(TKVNExprToken* node, const TKVNTypeSet& types, const TKVNTypeSet& sub_types);
  // Binary operator (kind 6): NULL constants, row values, "?" inference, operand checks and
  // the result attributes.
  void CheckBinaryOperator(TKVNExprToken* node);
  // Unary operator (kind 54), the operand already checked for rows, arrays and "?".
  void CheckUnaryOperator(TKVNExprToken* node);
  // Predicate (kind 24), its items included.
  void ValidatePredicate(TKVNExprToken* node);
  // Constant (kind 14): a date, time, timestamp or interval literal must parse as its type.
  void CheckLiteral(TKVNExprToken* node);
  // The value must be assignable to the type (the root against ExpectedType).
  void CheckAssignable(TKVNExprToken* value, std::int32_t data_type, std::int32_t sub_type);
  // The same check against one of the type tables (type_rules.h).
  void CheckType(TKVNExprToken* node, const struct TKVNTypeCheck& check);
  // The character class: CLOB for a LOB node, Char (any sub-type) for everything else.
  void CheckCharacter(TKVNExprToken* node);
  // A "?" node's declaration takes the type attributes of typed, then the "?" copies them;
  // other nodes are left alone.
  void InferParameterType(TKVNExprToken* node, const TKVNExprToken& typed);
  // A "?" node's declaration gets a fixed type (a character type with length 0).
  void GiveParameterType(TKVNExprToken* node, std::int32_t data_type, std::int32_t sub_type = 0);
  // A value assigned to a target node (column, parameter, variable, branch): row values pair
  // member by member, a "?" takes the target's type, then the assignment table.
  void CheckAssignableTo(TKVNExprToken* value, const TKVNExprToken* target);
  // The operand rules of a binary operator code applied to one pair (comparisons pair row
  // values member by member); infer: "?" operands take the other operand's type.
  void CheckOperandPair(TKVNExprToken* node, std::uint8_t code, TKVNExprToken* left,
                        TKVNExprToken* right, bool infer);
  // The common type of node's items from first on (CASE results, COALESCE, IF, IFNULL,
  // NULLIF); the node takes it.
  void SetCommonType(TKVNExprToken* node, std::int32_t first);
  // A data type node (kind 20) of a CAST, parameter, variable or column: type, length,
  // collation and scale from its items.
  void ValidateDataType(TKVNExprToken* type_node);
  // CAST (function 28): target type, source type and the format clauses.
  void ValidateCast(TKVNExprToken* node);

  // ---- Function rules (function_rules.cpp) ----
  // Puts the rule of every function code into FunctionRules; called by the constructor.
  void FillFunctionRules();
  // Rules of the function codes, by the argument classes they share.
  void RuleTrueTestOnly(TKVNExprToken* node);      // ABORTED, LOADINGUPDATES
  void RuleAbs(TKVNExprToken* node);               // ABS
  void RuleFloatMath(TKVNExprToken* node);         // ACOS .. TAN, ATAN2, POWER
  void RuleAverage(TKVNExprToken* node);           // AVG
  void RuleCursorFunction(TKVNExprToken* node);    // BOF, COLUMNCOUNT, EOF, ROWCOUNT, SENSITIVE
  void RuleCardinality(TKVNExprToken* node);       // CARDINALITY
  void RuleCaseWhenList(TKVNExprToken* node);      // the conditions of a CASE
  void RuleCaseResultList(TKVNExprToken* node);    // the results of a CASE
  void RuleCast(TKVNExprToken* node);              // CAST
  void RuleNumericToInteger(TKVNExprToken* node);  // CEIL, FLOOR, SIGN
  void RuleCoalesce(TKVNExprToken* node);          // COALESCE
  void RuleColumnName(TKVNExprToken* node);        // COLUMNNAME
  void RuleConcat(TKVNExprToken* node);            // CONCAT
  void RuleCount(TKVNExprToken* node);             // COUNT
  void RuleExists(TKVNExprToken* node);            // EXISTS
  void RuleExtract(TKVNExprToken* node);           // the EXTRACT parts
  void RuleCase(TKVNExprToken* node);              // CASE
  void RuleIfNull(TKVNExprToken* node);            // IFNULL
  void RuleIf(TKVNExprToken* node);                // IF
  void RuleInTransaction(TKVNExprToken* node);     // INTRANSACTION
  void RuleLeftRight(TKVNExprToken* node);         // LEFT, RIGHT
  void RuleLength(TKVNExprToken* node);            // LENGTH
  void RuleList(TKVNExprToken* node);              // LIST
  void RuleCaseChange(TKVNExprToken* node);        // LOWER, UPPER
  void RuleMinMax(TKVNExprToken* node);            // MAX, MIN
  void RuleNullIf(TKVNExprToken* node);            // NULLIF
  void RulePosition(TKVNExprToken* node);          // OCCURS, POSITION
  void RulePi(TKVNExprToken* node);                // PI
  void RuleQuotedStr(TKVNExprToken* node);         // QUOTEDSTR
  void RuleRand(TKVNExprToken* node);              // RAND
  void RuleRepeat(TKVNExprToken* node);            // REPEAT
  void RuleReplace(TKVNExprToken* node);           // REPLACE
  void RuleRound(TKVNExprToken* node);             // ROUND, TRUNCATE
  void RuleRowsAffected(TKVNExprToken* node);      // ROWSAFFECTED
  void RuleSum(TKVNExprToken* node);               // RUNSUM, SUM
  void RuleStdDev(TKVNExprToken* node);            // STDDEV
  void RuleSubstring(TKVNExprToken* node);         // SUBSTRING
  void RuleSumOfSquares(TKVNExprToken* node);      // the internal sum of squares
  void RuleTrim(TKVNExprToken* node);              // TRIM, ALLTRIM, LTRIM, RTRIM
  void RuleUserFunction(TKVNExprToken* node);      // a user-defined function

  std::int32_t secret_depth_ = 0;  // above 0 while a PASSWORD value is checked
};

}  // namespace kvn

#endif  // DBENGINE_SQL_VALIDATOR_H
