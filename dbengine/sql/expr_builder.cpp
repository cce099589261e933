// Expressions as SQL text: names, literals, operators with the parentheses precedence needs,
// predicates, function calls, CAST and CASE. A parenthesised node writes its own brackets, so
// an operand only gets extra ones where the tree holds a lower-binding node the source could
// not have written bare (rewrites, generated comparisons of a CASE operand).
#include "dbengine/sql/expr_builder.h"

#include <algorithm>
#include <string>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/string_builder.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/keyword_tables.h"

namespace kvn {
namespace {

// Every word some grammar routine reads as a keyword; a bare name equal to one of them could
// be taken for it, so such names are quoted. Sorted by byte.
constexpr std::string_view kGrammarWords[] = {
    "ABORT", "ABORTED", "ABS", "ABSOLUTE", "ACOS", "ACTION", "ADD", "AFTER", "ALL", "ALLTRIM",
    "ALTER", "ALWAYS", "AM", "AND", "ANSI", "ARRAY", "AS", "ASC", "ASCENDING", "ASENSITIVE",
    "ASIN", "AT", "ATAN", "ATAN2", "ATTRIBUTES", "AUTO", "AVG", "BACKUP", "BEFORE", "BEGIN",
    "BETWEEN", "BIGINT", "BINARY", "BLOB", "BLOCK", "BOF", "BOOL", "BOOLEAN", "BOTH", "BUFFER",
    "BY", "BYTE", "CALL", "CARDINALITY", "CASCADE", "CASE", "CAST", "CEIL", "CEILING", "CHAR",
    "CHARACTER", "CHARACTER_LENGTH", "CHAR_LENGTH", "CHECK", "CLOB", "CLOSE", "COALESCE", "CODE",
    "COLLATE", "COLUMN", "COLUMNCOUNT", "COLUMNNAME", "COMMIT", "COMPRESSION", "COMPUTED",
    "CONCAT", "CONSTRAINT", "CONSTRAINTS", "CONTAIN", "CONTAINS", "COPY", "COS", "COT", "COUNT",
    "CREATE", "CURRENT_COMPUTER", "CURRENT_DATABASE", "CURRENT_DATE", "CURRENT_GUID",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURRENT_VERSION", "CURSOR", "DATA",
    "DATE", "DAY", "DAYOFWEEK", "DAYOFYEAR", "DECIMAL", "DECLARE", "DEFAULT", "DEFAULTS",
    "DEGREES", "DELETE", "DELIMITED", "DELIMITER", "DESC", "DESCENDING", "DESCRIPTION", "DISABLE",
    "DISCONNECT", "DISTINCT", "DO", "DOES", "DOUBLE", "DROP", "ELSE", "ELSEIF", "EMPTY", "ENABLE",
    "ENCODING", "ENCRYPTED", "END", "EOF", "ERROR", "ERRORCODE", "ERRORMSG", "ESCAPE", "EXCEPT",
    "EXCEPTION", "EXCLUDING", "EXECUTE", "EXISTS", "EXP", "EXPORT", "EXTERNAL", "EXTRACT", "FALSE",
    "FETCH", "FILTER", "FINALLY", "FIRST", "FLOAT", "FLOOR", "FLUSH", "FOR", "FOREIGN", "FORMAT",
    "FROM", "FULL", "FUNCTION", "GENERATED", "GENERATOR", "GRANT", "GROUP", "GUID", "HAVING",
    "HEADERS", "HOUR", "IDENTITY", "IF", "IFNULL", "IGNORE", "IMMEDIATE", "IMPORT", "IN",
    "INCLUDE", "INCLUDING", "INCREMENT", "INDEX", "INDEXED", "INDEXES", "INNER", "INOUT",
    "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "INTRANSACTION",
    "IS", "ITERATE", "JOB", "JOIN", "JOINOPTIMIZECOSTS", "KEY", "LARGE", "LAST", "LCASE",
    "LEADING", "LEAVE", "LEFT", "LENGTH", "LIKE", "LIST", "LITERAL", "LN", "LOAD",
    "LOADINGUPDATES", "LOG", "LOG10", "LOOP", "LOWER", "LTRIM", "MAX", "MESSAGE", "MIGRATE", "MIN",
    "MINUTE", "MOD", "MONTH", "MOVE", "MSECOND", "NAME", "NEXT", "NO", "NOJOINOPTIMIZE", "NOT",
    "NULL", "NULLIF", "NUMERIC", "OBJECT", "OCCURS", "OF", "ON", "ONLY", "OPEN", "OPERATION",
    "OPTIMIZE", "OPTION", "OR", "ORDER", "OUT", "OUTER", "PAGE", "PI", "PM", "POS", "POSITION",
    "POWER", "PRECISION", "PREPARE", "PRIMARY", "PRIOR", "PROCEDURE", "PROGRESS", "PUBLISH",
    "QUOTE", "QUOTEDSTR", "RADIANS", "RAISE", "RAND", "RANGE", "READONLY", "READWRITE",
    "REFERENCES", "REFRESH", "RELATIVE", "REMOVE", "RENAME", "REPAIR", "REPEAT", "REPLACE",
    "RESTART", "RESTORE", "RESTRICT", "RETRY", "RETURN", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK",
    "ROUND", "ROW", "ROWCOUNT", "ROWS", "ROWSAFFECTED", "RTRIM", "RUNSUM", "SAVE", "SECOND",
    "SELECT", "SENSITIVE", "SET", "SIGN", "SIN", "SIZE", "SMALLINT", "SQRT", "START", "STATEMENT",
    "STATISTICS", "STATUS", "STDDEV", "STORE", "STRUCTURE", "SUBSTR", "SUBSTRING", "SUM", "TABLE",
    "TABLES", "TAN", "TEMPORARY", "TEXT", "THEN", "TIME", "TIMEOUT", "TIMESTAMP", "TO", "TRAILING",
    "TRANSACTION", "TRIGGER", "TRIGGERS", "TRIM", "TRUE", "TRUNC", "TRUNCATE", "TYPE", "UCASE",
    "UNENCRYPTED", "UNICODE", "UNION", "UNIQUE", "UNPREPARE", "UNPUBLISH", "UNTIL", "UPDATE",
    "UPPER", "USE", "USING", "UTC", "VALUES", "VARBYTE", "VARCHAR", "VARYING", "VERIFY", "VERSION",
    "VIEW", "WEEK", "WHEN", "WHERE", "WHILE", "WITH", "WITHOUT", "WORD", "WORK", "XML", "YEAR",
};

// Binding strength of a node as an operand, weakest first; a primary binds tightest.
enum Level : int {
  // The numbers matter as well as the names: BuildOperand compares levels with >=, and BuildBinary
  // asks for level + 1 on the right of a left-associative operator. A new level has to be numbered
  // in binding order.
  kLevelOr = 1,
  kLevelAnd = 2,
  kLevelNot = 3,
  kLevelComparison = 4,  // comparisons and predicates, which do not chain
  kLevelAdditive = 5,
  kLevelMultiplicative = 6,
  kLevelSigned = 7,
  kLevelPrimary = 8,
};

// Judges the node by kind and code alone and ignores Parenthesized, which BuildOperand tests
// first. Kinds with no operator of their own, such as names, constants, calls and queries, count
// as primaries and so get no extra brackets.
int LevelOf(const TKVNExprToken& node) {
  if (node.Kind == kKindUnary) return node.Code == kOpNot ? kLevelNot : kLevelSigned;
  if (node.Kind == kKindPredicate) return kLevelComparison;
  if (node.Kind != kKindBinary) return kLevelPrimary;
  switch (node.Code) {
    case kOpOr: return kLevelOr;
    case kOpAnd: return kLevelAnd;
    case kOpAdd:
    case kOpSubtract: return kLevelAdditive;
    case kOpMultiply:
    case kOpDivide:
    case kOpMod: return kLevelMultiplicative;
    case kOpDateDifference: return kLevelPrimary;  // always written in its parentheses
    default: return IsComparisonCode(node.Code) ? kLevelComparison : kLevelPrimary;
  }
}

// MOD is written as an infix word like AND and OR. A date difference shares the minus sign with
// subtraction; BuildBinary tells the two apart by the brackets and the qualifier it adds. An
// unlisted code gives an empty text.
const char* OperatorText(std::uint8_t code) {
  switch (code) {
    case kOpAdd: return "+";
    case kOpAnd: return "AND";
    case kOpDivide: return "/";
    case kOpEqual: return "=";
    case kOpGreaterOrEqual: return ">=";
    case kOpGreater: return ">";
    case kOpLessOrEqual: return "<=";
    case kOpLess: return "<";
    case kOpMod: return "MOD";
    case kOpMultiply: return "*";
    case kOpNotEqual: return "<>";
    case kOpOr: return "OR";
    case kOpSubtract:
    case kOpDateDifference: return "-";
    default: return "";
  }
}

// Gives just the fixed words. For IS NULL and IS NOT NULL that is all that follows the operand;
// for the others BuildPredicate adds the remaining operands and their separators.
const char* PredicateWords(std::uint8_t code) {
  switch (code) {
    case kPredBetween: return "BETWEEN";
    case kPredContains: return "CONTAINS";
    case kPredIn: return "IN";
    case kPredIsNotNull: return "IS NOT NULL";
    case kPredIsNull: return "IS NULL";
    case kPredLike: return "LIKE";
    case kPredNotBetween: return "NOT BETWEEN";
    case kPredDoesNotContain: return "DOES NOT CONTAIN";
    case kPredNotIn: return "NOT IN";
    case kPredNotLike: return "NOT LIKE";
    default: return "";
  }
}

// These values are compared with the Code of function call nodes, so they have to agree with the
// codes in the function keyword table. The TRIM codes also serve as a range: 103 has no constant
// here but lies between kFuncTrimBoth and kFuncTrimTrailing.
constexpr std::uint8_t kFuncCardinality = 25;
constexpr std::uint8_t kFuncCast = 28;
constexpr std::uint8_t kFuncCeiling = 29;
constexpr std::uint8_t kFuncExistsPredicate = 49;
constexpr std::uint8_t kFuncCase = 63;
constexpr std::uint8_t kFuncInTransaction = 66;
constexpr std::uint8_t kFuncLength = 68;
constexpr std::uint8_t kFuncLog = 71;
constexpr std::uint8_t kFuncLower = 73;
constexpr std::uint8_t kFuncPos = 80;
constexpr std::uint8_t kFuncSubstring = 97;
constexpr std::uint8_t kFuncTrimBoth = 102;
constexpr std::uint8_t kFuncTrimTrailing = 104;
constexpr std::uint8_t kFuncTruncate = 105;
constexpr std::uint8_t kFuncUpper = 107;

// Where several function names share a code, the one written back.
const char* PreferredFunctionName(std::uint8_t code) {
  switch (code) {
    case kFuncCardinality: return "CARDINALITY";
    case kFuncCeiling: return "CEILING";
    case kFuncLength: return "LENGTH";
    case kFuncLog: return "LOG";
    case kFuncLower: return "LOWER";
    case kFuncPos: return "POS";
    case kFuncSubstring: return "SUBSTRING";
    case kFuncSumOfSquares: return "SUMSQUARE";
    case kFuncTruncate: return "TRUNCATE";
    case kFuncUpper: return "UPPER";
    default: break;
  }
  // The ten EXTRACT codes and the three TRIM codes each share one function name; the part or side
  // that tells them apart is written by BuildFunction inside the parentheses.
  if (code >= kFuncExtractDay && code <= kFuncExtractYear) return "EXTRACT";
  if (code >= kFuncTrimBoth && code <= kFuncTrimTrailing) return "TRIM";
  // No preference: FunctionName then searches the keyword table.
  return nullptr;
}

// The EXTRACT parts by code 52 to 61.
constexpr const char* kExtractParts[] = {"DAY",     "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE",
                                         "MONTH",   "MSECOND",   "SECOND",    "WEEK", "YEAR"};
// Indexed by code minus kFuncTrimBoth, so the order has to follow the codes: 102 is BOTH, 103
// LEADING, 104 TRAILING.
constexpr const char* kTrimSides[] = {"BOTH", "LEADING", "TRAILING"};

// The test for an empty name comes first because name[0] and begin() + 1 need at least one
// character.
bool IsPlainIdentifier(std::string_view name) {
  if (name.empty() || !IsIdentifierStartChar(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), IsIdentifierStartOrDigit);
}

// The name is upper-cased first, so a word in any letter case is caught. The binary search relies
// on byte order in kGrammarWords: CHARACTER_LENGTH stands before CHAR_LENGTH because 'A' is less
// than '_'. A word added out of order could be missed and its name left unquoted. A result of 0
// from FindKeywordCode means no match.
bool IsGrammarWord(std::string_view name) {
  const std::string upper = UpperCaseLatin1(name);
  return std::binary_search(std::begin(kGrammarWords), std::end(kGrammarWords), upper) ||
         FindKeywordCode(FunctionKeywords(), upper) != 0 ||
         FindKeywordCode(StatementKeywords(), upper) != 0 ||
         FindKeywordCode(ProceduralKeywords(), upper) != 0;
}

}  // namespace

// A user function is handled first because its name is in the node, not in a table. Next comes the
// preferred spelling for codes with several names, and last the first table entry with this code,
// so for a shared code without a preference the table order decides.
std::string FunctionName(const TKVNExprToken& node) {
  if (node.Code == kFuncUserDefined) return SQLNameText(node.Name);
  if (const char* name = PreferredFunctionName(node.Code)) return name;
  for (const TKVNKeyword& keyword : FunctionKeywords())
    if (keyword.Code == node.Code) return std::string(keyword.Word);
  // A code found nowhere gives an empty name, not an error.
  return {};
}

std::string QuoteSQLName(std::string_view name) { return QuoteString(name, '"'); }

// The comparison with grammar words ignores case but the result keeps the name's own letters:
// order matches ORDER and is written as "order". An empty name is not a plain identifier, so it is
// quoted too.
std::string SQLNameText(std::string_view name) {
  if (IsPlainIdentifier(name) && !IsGrammarWord(name)) return std::string(name);
  return QuoteSQLName(name);
}

// saved_ is copied from the setting before the body overwrites it. The guard keeps a reference, so
// the setting must outlive it; here the settings are members of the builder whose method holds the
// guard.
TKVNExprBuilder::TKVNSettingGuard::TKVNSettingGuard(std::uint8_t& setting, std::uint8_t value)
    : setting_(setting), saved_(setting) {
  setting_ = value;
}

// Runs on every way out of the scope, including early returns. Nested guards on one setting unwind
// in reverse order, so each puts back the value it found.
TKVNExprBuilder::TKVNSettingGuard::~TKVNSettingGuard() { setting_ = saved_; }

TKVNExprBuilder::TKVNExprBuilder() : buffer_(std::make_unique<TKVNStringBuilder>()) {}

// Defined here and not in the header because unique_ptr needs the complete TKVNStringBuilder to
// delete it, and the header merely declares that class.
TKVNExprBuilder::~TKVNExprBuilder() = default;

std::string TKVNExprBuilder::GetText() const { return buffer_->GetText(); }

// Empties the text only. WithValues, WithPlan, Formatted, IndentLevel and the other settings keep
// their values for the next build.
void TKVNExprBuilder::Clear() { buffer_->SetLength(0); }

void TKVNExprBuilder::Append(std::string_view text) { buffer_->Append(text); }

// The indentation is added in both modes; at IndentLevel -1 it is empty, so an unformatted break
// is then a single blank.
void TKVNExprBuilder::BreakLine() {
  Append(Formatted != 0 ? "\r\n" : " ");
  Indent();
}

// The loop includes IndentLevel itself, so level -1 writes nothing, level 0 three blanks and level
// 1 six.
void TKVNExprBuilder::Indent() {
  for (std::int32_t i = 0; i <= IndentLevel; ++i) Append("   ");
}

void TKVNExprBuilder::BuildConstant(std::string_view text, std::int32_t data_type,
                                    std::int32_t sub_type) {
  // A CLOB is written as text, a BLOB as bytes.
  if (data_type == kTypeLargeObject)
    data_type = sub_type == kSubTypeClob ? kTypeCharacter : kTypeBytes;
  switch (data_type) {
    case kTypeCharacter:
      Append(QuoteString(text, '\''));
      return;
    case kTypeBytes:
      Append("X'");
      // The text goes between the quotes unchanged, without the quoting the character case
      // applies, so it must already be in the digit form an X'..' literal holds.
      Append(text);
      Append("'");
      return;
    case kTypeDate:
    case kTypeTime:
    case kTypeTimestamp:
      Append(data_type == kTypeDate ? "DATE " : data_type == kTypeTime ? "TIME " : "TIMESTAMP ");
      Append(QuoteString(text, '\''));
      return;
    // The qualifier follows the quoted text, as in INTERVAL '5' DAY. It comes from the type and
    // subtype together, since the text alone does not tell which fields it counts.
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      Append("INTERVAL ");
      Append(QuoteString(text, '\''));
      Append(" ");
      Append(IntervalQualifierName(data_type, sub_type));
      return;
    // Other types are written bare, so the text must already read as a literal of its type.
    default:
      Append(text);
      return;
  }
}

// Each part is quoted without asking whether it could stand bare, unlike the names that go through
// SQLNameText. Empty qualifiers drop out together with their dot: schema Sales and name Orders
// give "Sales"."Orders".
void TKVNExprBuilder::BuildQualifiedName(const TKVNExprToken* node) {
  if (!node->DatabaseName.empty()) {
    Append(QuoteSQLName(node->DatabaseName));
    Append(".");
  }
  if (!node->SchemaName.empty()) {
    Append(QuoteSQLName(node->SchemaName));
    Append(".");
  }
  Append(QuoteSQLName(node->Name));
}

// The collation is item 1 of its holder, because item 0 is the subscript where there is one. It
// may sit directly there or inside a container node, which is unwrapped first.
void TKVNExprBuilder::BuildCollateSuffix(const TKVNExprToken* holder) {
  const TKVNExprToken* collate = holder->Item(1);
  if (collate == nullptr) return;
  Append(" COLLATE ");
  BuildNode(collate->Kind == kKindContainer ? collate->Item(0) : collate);
}

// Writes "?" unless values are asked for and the node has one, so a parameter without a value
// object still gives text that can be prepared.
void TKVNExprBuilder::BuildParameter(const TKVNExprToken* node) {
  TKVNValue* value = node->Value.get();
  if (WithValues == 0 || value == nullptr) {
    Append("?");
    return;
  }
  // Has to come before AsString is used: a null must appear as the bare word NULL, not as a quoted
  // text. A value whose type is still 0 is treated the same way.
  if (value->IsNull() || value->DataType() == 0) {
    Append("NULL");
    return;
  }
  // The type given to the parameter node wins over that of its current value. The subtype is taken
  // from the same source as the type, so that a subtype is not paired with a type it does not
  // belong to.
  const std::int32_t data_type = node->DataType != 0 ? node->DataType : value->DataType();
  const std::int32_t sub_type = node->DataType != 0 ? node->SubType : value->SubType();
  BuildConstant(value->AsString(), data_type, sub_type);
}

// For operators, predicates and calls this writes just the word; BuildExpression adds the
// operands. Names are the exception, as they bring their subscript, collation or correlation name
// with them.
void TKVNExprBuilder::BuildNode(const TKVNExprToken* node) {
  if (node == nullptr) return;
  switch (node->Kind) {
    case 0:
    case kKindColumnRef:
    case kKindOuterColumnRef:
    case kKindCatalogColumnRef:
    case kKindFromEntry:
      if (node->Kind == kKindFromEntry && node->Code == kFromDerivedTable) {
        Append("(");
        IndentLevel = -1;
        BuildQuery(node->Item(kFromDerivedQuery), true);
        Append(")");
      } else {
        BuildQualifiedName(node);
      }
      // A FROM entry ends with its correlation name. The column kinds go on to the optional
      // subscript and collation, while kind 0 stops after the name.
      if (node->Kind == kKindFromEntry) {
        if (!node->CorrelationName.empty()) {
          Append(" AS ");
          Append(QuoteSQLName(node->CorrelationName));
        }
        return;
      }
      if (node->Kind == 0) return;
      if (const TKVNExprToken* subscript = node->Item(0)) {
        Append(" [");
        BuildExpression(subscript->Kind == kKindContainer ? subscript->Item(0) : subscript);
        Append("]");
      }
      BuildCollateSuffix(node);
      return;
    case kKindArrayVariable:
      Append(SQLNameText(node->Name));
      Append(" [");
      // The brackets hold the number of items here, not a subscript.
      Append(IntToText(node->ItemCount()));
      Append("]");
      return;
    case 2:
    case 35:
    case kKindTargetVariable:
      Append(SQLNameText(node->Name));
      BuildCollateSuffix(node);
      return;
    case kKindSubscriptedTarget: {
      Append(SQLNameText(node->Name));
      Append(" [");
      const TKVNExprToken* subscript = node->Item(0);
      if (subscript != nullptr)
        BuildExpression(subscript->Kind == kKindContainer ? subscript->Item(0) : subscript);
      Append("]");
      BuildCollateSuffix(node);
      return;
    }
    case kKindUserOrRoleName:
    case kKindBackupName:
    case 10:
    case kKindCollationName:
    case kKindColumnName:
    case kKindConstraint:
    case kKindDatabaseName:
    case kKindFunction:
    case kKindIndexName:
    case kKindJobName:
    case kKindMigratorName:
    case kKindModuleName:
    case kKindProcedure:
    case kKindRoleName:
    case kKindStatementTableName:
    case kKindTextFilterName:
    case kKindUserName:
    case kKindWordGeneratorName:
      // These names are quoted in every case, whereas the variables, cursors, statements and
      // routine calls below are written bare when SQLNameText finds that possible.
      Append(QuoteSQLName(node->Name));
      return;
    case kKindBinary:
      Append(OperatorText(node->Code));
      return;
    case kKindConstant:
      BuildConstant(node->Text, node->DataType, node->SubType);
      return;
    case kKindCursorDeclaration:
    case kKindCursorName:
    case kKindParameterDeclaration:
    case kKindRoutineCall:
    case kKindDeclaredStatementName:
    case kKindStatementName:
    case kKindDeclaredVariable:
      Append(SQLNameText(node->Name));
      return;
    case kKindDynamicParameter:
      BuildParameter(node);
      return;
    case kKindPredicate:
      Append(PredicateWords(node->Code));
      return;
    case kKindFunctionCall:
      Append(FunctionName(*node));
      return;
    case kKindQuery: {
      // A query as a node is represented by its first select item: the item's stored text if it
      // has one, else its expression. BuildExpression does not come here for a query but hands the
      // whole of it to BuildQuery.
      const TKVNExprToken* list = node->Item(kQuerySelectList);
      const TKVNExprToken* first = list != nullptr ? list->Item(0) : nullptr;
      if (first == nullptr) return;
      if (!first->Text.empty()) Append(first->Text);
      else BuildExpression(first->Item(0));
      return;
    }
    case kKindSelectColumn:
      Append(QuoteSQLName(node->CorrelationName));
      return;
    case kKindOrderItem:
      // An order item is written as the expression of the column it is bound to; while unbound it
      // writes nothing.
      if (node->Bound != nullptr) BuildExpression(node->Bound->Item(0));
      return;
    case kKindUnary:
      Append(node->Code == kOpNegate ? "-" : "NOT");
      return;
    default:
      return;
  }
}

// A node marked Parenthesized goes straight to BuildExpression, which writes its brackets; adding
// them here would double them. Otherwise the levels decide: for a OR b under AND, level 1 is below
// 2, so the text becomes (a OR b).
void TKVNExprBuilder::BuildOperand(const TKVNExprToken* node, int min_level) {
  if (node == nullptr) return;
  if (node->Parenthesized != 0 || LevelOf(*node) >= min_level) {
    BuildExpression(node);
    return;
  }
  Append("(");
  BuildExpression(node);
  Append(")");
}

void TKVNExprBuilder::BuildItemList(const TKVNExprToken* node, std::int32_t first) {
  for (std::int32_t i = first; i < node->ItemCount(); ++i) {
    if (i > first) Append(", ");
    BuildExpression(node->Item(i));
  }
}

void TKVNExprBuilder::BuildExpression(const TKVNExprToken* node) {
  if (node == nullptr) return;
  // A date difference read as an interval exists only in parentheses, with its qualifier
  // after them.
  const bool date_difference = node->Kind == kKindBinary && node->Code == kOpDateDifference;
  // The query case below returns before the closing bracket is written, so a query must not get an
  // opening one here.
  const bool close = (node->Parenthesized != 0 || date_difference) && node->Kind != kKindQuery;
  if (close) Append("(");
  switch (node->Kind) {
    case kKindBinary:
      // Takes over the closing bracket and returns, because an interval qualifier or plan lines
      // may have to follow that bracket.
      BuildBinary(node, close);
      return;
    case kKindPredicate:
      BuildPredicate(node, close);
      return;
    case kKindFunctionCall:
      BuildFunction(node);
      break;
    case kKindQuery:
      IndentLevel = -1;
      BuildQuery(node, true);
      return;
    case kKindRowValue:
      Append("(");
      BuildItemList(node, 0);
      Append(")");
      break;
    case kKindUnary:
      BuildNode(node);
      // The blank keeps a minus sign apart from an operand that starts with one: a constant -5
      // gives "- -5", whereas "--" would start a comment in standard SQL.
      Append(" ");
      // NOT accepts a comparison or predicate bare but brackets AND, OR and another NOT. A minus
      // sign needs a primary, so the negation of a * b is written as - (a * b).
      BuildOperand(node->Left(), node->Code == kOpNot ? kLevelComparison : kLevelPrimary);
      break;
    default:
      BuildNode(node);
      break;
  }
  if (close) Append(")");
}

// Writes left operand, operator and right operand, then the closing bracket if close is set, then
// whatever belongs after the bracket. Both operands go through BuildOperand with the lowest level
// they may have without brackets.
void TKVNExprBuilder::BuildBinary(const TKVNExprToken* node, bool close) {
  // Plan text needs real line ends, so Formatted is forced on while plans are written. The guard
  // restores it on each return below.
  TKVNSettingGuard formatted(Formatted, WithPlan != 0 ? 1 : Formatted);
  const std::uint8_t code = node->Code;
  const int level = LevelOf(*node);
  // Left-associative levels: the right operand must bind tighter than the node itself.
  const int left_level = code == kOpDateDifference ? kLevelAdditive
                         : level == kLevelComparison ? kLevelAdditive
                                                     : level;
  // With subtraction at level 5, a right operand b - c fails the required 6 and gives a - (b - c),
  // while on the left a - b passes with 5 and stays bare. Comparisons ask for the additive level
  // on both sides because they do not chain. A date difference counts as a primary itself, so its
  // operand levels are set by hand to those of a subtraction.
  const int right_level = code == kOpDateDifference ? kLevelMultiplicative
                          : level == kLevelComparison ? kLevelAdditive
                                                      : level + 1;
  const bool logical = code == kOpAnd || code == kOpOr;
  // An AND or OR without an index name has no single plan of its own, so the plans of its operands
  // are shown. With an index name the condition as a whole is annotated and takes the path below.
  if (logical && WithPlan != 0 && node->IndexName.empty()) {
    // Each operand writes its own plan lines.
    BuildOperand(node->Left(), left_level);
    // Two breaks leave an empty line between the operand's plan lines and the operator.
    BreakLine();
    BreakLine();
    Append(OperatorText(code));
    BreakLine();
    BreakLine();
    BuildOperand(node->Right(), right_level);
    if (close) Append(")");
    return;
  }
  {
    // Silences the operands of an AND or OR that carries its own plan, so the plan text appears
    // once for the whole condition. The block ends before WithPlan is tested again; without it
    // that test would still see 0 and the plan would be lost.
    TKVNSettingGuard plan(WithPlan, logical ? 0 : WithPlan);
    BuildOperand(node->Left(), left_level);
    Append(" ");
    Append(OperatorText(code));
    Append(" ");
    BuildOperand(node->Right(), right_level);
  }
  if (close) Append(")");
  // The qualifier belongs after the closing bracket, giving the form (a - b) DAY.
  if (code == kOpDateDifference) {
    Append(" ");
    BuildIntervalQualifier(node);
    return;
  }
  // Arithmetic nodes are not conditions and get no plan lines.
  if (WithPlan != 0 && (logical || IsComparisonCode(code))) {
    BreakLine();
    BreakLine();
    BuildPlanText(node);
  }
}

// The tested operand must bind at least as tightly as a sum, so a comparison or another predicate
// in its place is bracketed. As in BuildBinary, the closing bracket comes before any plan lines.
void TKVNExprBuilder::BuildPredicate(const TKVNExprToken* node, bool close) {
  TKVNSettingGuard formatted(Formatted, WithPlan != 0 ? 1 : Formatted);
  BuildOperand(node->Item(0), kLevelAdditive);
  Append(" ");
  Append(PredicateWords(node->Code));
  switch (node->Code) {
    case kPredBetween:
    case kPredNotBetween:
      // Item 0 is the tested operand, so the bounds start at 1: x BETWEEN 1 AND 5. Asking for the
      // additive level brackets a bound that holds a logical AND, which would otherwise be
      // confused with the AND between the bounds.
      for (std::int32_t i = 1; i < node->ItemCount(); ++i) {
        Append(i == 1 ? " " : " AND ");
        BuildOperand(node->Item(i), kLevelAdditive);
      }
      break;
    case kPredContains:
    case kPredDoesNotContain:
      Append(" ");
      BuildOperand(node->Item(1), kLevelPrimary);
      break;
    case kPredIn:
    case kPredNotIn:
      // The brackets belong to the predicate and are written once around all items. A subquery
      // item counts as a primary, so BuildOperand adds none of its own.
      Append(" (");
      for (std::int32_t i = 1; i < node->ItemCount(); ++i) {
        if (i > 1) Append(", ");
        BuildOperand(node->Item(i), kLevelAdditive);
      }
      Append(")");
      break;
    case kPredLike:
    case kPredNotLike:
      Append(" ");
      BuildOperand(node->Item(1), kLevelAdditive);
      if (node->Item(2) != nullptr) {
        Append(" ESCAPE ");
        BuildOperand(node->Item(2), kLevelPrimary);
      }
      break;
    default:
      break;
  }
  if (close) Append(")");
  if (WithPlan != 0) {
    BreakLine();
    BreakLine();
    BuildPlanText(node);
  }
}

void TKVNExprBuilder::BuildFunction(const TKVNExprToken* node) {
  const std::uint8_t code = node->Code;
  Append(FunctionName(*node));
  // CASE has no argument parentheses; BuildCase closes it with END, so it must leave before the
  // bracket below.
  if (code == kFuncCase) {
    Append(" ");
    BuildCase(node);
    return;
  }
  if (code == kFuncExistsPredicate) Append(" ");
  // Its parentheses hold an argument or are left out; "()" would not parse.
  if (code == kFuncInTransaction && node->ItemCount() == 0) return;
  Append("(");
  if (IsAggregateCode(code)) {
    // For an aggregate, Option 1 stands for DISTINCT, which goes inside the parentheses before the
    // argument.
    if (node->Option == 1) Append("DISTINCT ");
    BuildExpression(node->Item(0));
    // The separator of LIST; other aggregates carry the parts the validator split off after
    // their argument, which are no part of the text.
    if (code == kFuncList && node->Item(1) != nullptr) {
      Append(", ");
      BuildExpression(node->Item(1));
    }
  } else if (code == kFuncCast) {
    BuildCast(node);
  } else if (code >= kFuncExtractDay && code <= kFuncExtractYear) {
    // The part is recovered from the code: 55 minus 52 is 3, which is HOUR, so the text is
    // EXTRACT(HOUR, x).
    Append(kExtractParts[code - kFuncExtractDay]);
    Append(", ");
    BuildExpression(node->Item(0));
  } else if (code >= kFuncTrimBoth && code <= kFuncTrimTrailing) {
    // The side comes from the code in the same way: 103 gives index 1 and TRIM(LEADING a, b). A
    // blank follows the side, while a comma separates the two arguments.
    Append(kTrimSides[code - kFuncTrimBoth]);
    Append(" ");
    BuildExpression(node->Item(0));
    Append(", ");
    BuildExpression(node->Item(1));
  } else {
    BuildItemList(node, 0);
  }
  Append(")");
}

// Item 0 is the value and item 1 the target type; items 2 to 5 are optional format clauses, each
// left out when its item is null. They are written in a fixed order, which the grammar depends on.
void TKVNExprBuilder::BuildCast(const TKVNExprToken* node) {
  BuildExpression(node->Item(0));
  Append(", ");
  BuildTypeDeclaration(node->Item(1));
  auto clause = [this](const char* words, const TKVNExprToken* value) {
    if (value == nullptr) return;
    Append(words);
    BuildExpression(value);
  };
  clause(" DATE FORMAT ", node->Item(2));
  // The AM and PM literals hang below the time format node, so they can appear only together with
  // a time format.
  if (const TKVNExprToken* time_format = node->Item(3)) {
    clause(" TIME FORMAT ", time_format);
    clause(" AM LITERAL ", time_format->Item(0));
    clause(" PM LITERAL ", time_format->Item(1));
  }
  clause(" DECIMAL CHAR ", node->Item(4));
  // The word BOOLEAN is written once for the pair; either literal may be absent.
  if (const TKVNExprToken* literals = node->Item(5)) {
    Append(" BOOLEAN");
    clause(" TRUE LITERAL ", literals->Item(0));
    clause(" FALSE LITERAL ", literals->Item(1));
  }
}

// Conditions and results are two parallel lists matched by index, so both must keep the same
// order. Without a condition list no branch is written and END follows at once.
void TKVNExprBuilder::BuildCase(const TKVNExprToken* node) {
  const TKVNExprToken* whens = node->Item(0);
  const TKVNExprToken* results = node->Item(1);
  BreakLine();
  const std::int32_t count = whens != nullptr ? whens->ItemCount() : 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const TKVNExprToken* entry = whens->Item(i);
    // ELSE is stored as a last-resort condition, a constant with a special code, and is written
    // without THEN. The kind is tested too because the same code number means something else in
    // other kinds of node.
    if (entry != nullptr && entry->Code == kConstantCaseTrue && entry->Kind == kKindConstant) {
      Append("ELSE");
    } else {
      Append("WHEN ");
      BuildExpression(entry);
      Append(" THEN");
    }
    Append(" ");
    BuildExpression(results != nullptr ? results->Item(i) : nullptr);
    // Also separates the branches when not formatted, where it writes at least a blank, and keeps
    // END apart from the last result.
    BreakLine();
  }
  Append("END");
}

void TKVNExprBuilder::BuildTypeDeclaration(const TKVNExprToken* type) {
  if (type == nullptr) return;
  const std::int32_t data_type = type->DataType;
  const bool text_type = data_type == kTypeCharacter ||
                         (data_type == kTypeLargeObject && type->SubType == kSubTypeClob);
  const bool sized = data_type == kTypeCharacter || data_type == kTypeBytes;
  const bool precise = data_type == kTypeDecimal || data_type == kTypeFloat;
  // Parenthesized on a type node says that a length or precision was written out, and item 0 holds
  // it as an expression.
  if (type->Parenthesized != 0 && (sized || precise) && type->Item(0) != nullptr) {
    // The length or precision as written: before validation the attributes do not hold it
    // yet, and a Decimal precision is not kept in them at all.
    Append(DataTypeDeclaration(data_type, type->SubType, 0, 0));
    Append("(");
    BuildExpression(type->Item(0));
    // Item 1 is the scale for DECIMAL and FLOAT but the collation for text types, so the type has
    // to be checked first. A decimal with items 20 and 4 ends in (20,4).
    if (precise && type->Item(1) != nullptr) {
      Append(",");
      BuildExpression(type->Item(1));
    }
    Append(")");
  } else {
    Append(DataTypeDeclaration(data_type, type->SubType, type->Length, type->Scale));
  }
  // The collation comes after the length, whichever branch wrote it, and is limited to character
  // and CLOB types because item 1 has another meaning elsewhere.
  if (text_type && type->Item(1) != nullptr) {
    Append(" COLLATE ");
    BuildNode(type->Item(1));
  }
}

// Relies on the node's type and subtype already being those of an interval; for a date difference
// they are set on the operator node itself.
void TKVNExprBuilder::BuildIntervalQualifier(const TKVNExprToken* node) {
  Append(IntervalQualifierName(node->DataType, node->SubType));
}

}  // namespace kvn
