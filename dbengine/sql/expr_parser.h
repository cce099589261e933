// TKVNExprParser, the engine's one recursive-descent parser of SQL text; each session owns one
// and reuses it for every expression it compiles. This header holds the parser object, its
// lexer and the token tests every grammar routine uses.
//
// The lexer keeps exactly one token of lookahead (the current token); routines that consume
// a token read the next one with NextToken. Positions count characters from 1; a line break is
// CR LF, a lone CR or a lone LF. Every error leaves through the expression's RaiseError as
// engine error 700 with the scan line and the current token's column, and ends the parse.
#ifndef DBENGINE_SQL_EXPR_PARSER_H
#define DBENGINE_SQL_EXPR_PARSER_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/sql/parse_options.h"

namespace kvn {

class TKVNCompiledExpr;
class TKVNExprToken;

// Token kinds; any other kind is the character code of a one-character punctuation token.
inline constexpr std::uint8_t kTokenEnd = 0;
inline constexpr std::uint8_t kTokenIdentifier = 1;
inline constexpr std::uint8_t kTokenError = 2;  // text the lexer cannot read
inline constexpr std::uint8_t kTokenString = 3;      // '...', '' for one quote
inline constexpr std::uint8_t kTokenQuotedName = 4;  // "...", "" for one double quote
inline constexpr std::uint8_t kTokenCharCode = 5;    // # and digits
inline constexpr std::uint8_t kTokenInteger = 6;
inline constexpr std::uint8_t kTokenReal = 7;
inline constexpr std::uint8_t kTokenHexBytes = 8;  // X'...'

class TKVNExprParser {
 public:
  // A grammar routine: takes the parse flags and returns the node it built.
  using TKVNParseRoutine = TKVNExprToken* (TKVNExprParser::*)(std::int32_t flags);

  TKVNExprParser();
  TKVNExprParser(const TKVNExprParser&) = delete;
  TKVNExprParser& operator=(const TKVNExprParser&) = delete;

  // Starts a parse of the expression's text and reads the first token. The parser reads that
  // text in place until the next Initialize, so the text must not change during a parse.
  void Initialize(TKVNCompiledExpr& expression);

  // Reads the next token; returns its kind (also TokenKind afterwards). Text the lexer cannot
  // read gives kTokenError, whose error the next check of the token raises.
  std::uint8_t NextToken();
  std::uint8_t TokenKind() const { return token_kind_; }
  // The token as written, from its start up to the scan position.
  std::string TokenRawText() const;
  // Strings, quoted names and hexadecimal bytes without their delimiters; doubled quotes read
  // as one.
  std::string TokenText() const;

  bool IsNameToken() const;
  bool IsStringToken() const;
  bool IsToken(std::uint8_t code) const { return token_kind_ == code; }
  // An unquoted identifier equal to the word without case. Every operand meets a dozen of
  // these tests, most of them on other kinds of token or on other words: the kind and, since
  // an identifier holds no blanks, the length are checked here, the text only when both match.
  bool IsKeyword(std::string_view word) const {
    return token_kind_ == kTokenIdentifier && RawView().size() == word.size() &&
           TokenIsWord(word);
  }
  // On a match read the next token and return true.
  bool AcceptToken(std::uint8_t code);
  bool AcceptKeyword(std::string_view word);
  // The "Expected" error unless it matches; nothing is consumed.
  void CheckToken(std::uint8_t code);
  void CheckKeyword(std::string_view word);
  // Check, then read the next token.
  void ExpectToken(std::uint8_t code);
  void ExpectKeyword(std::string_view word);
  // Tests the token after the current one; the current one stays current.
  bool PeekToken(std::uint8_t code);
  bool PeekKeyword(std::string_view word);

  // The current token's code in the keyword tables; 0 when absent.
  std::uint8_t FunctionCode() const;
  std::uint8_t StatementCode() const;
  std::uint8_t ProceduralCode() const;
  // The grammar routine for a code; nil outside the table or where none is registered.
  TKVNParseRoutine FunctionRoutine(std::uint8_t code) const;
  TKVNParseRoutine StatementRoutine(std::uint8_t code) const;
  TKVNParseRoutine ProceduralRoutine(std::uint8_t code) const;

  // Source capture: PushMark starts a capture at the current token; PopMarkText returns the
  // text from there up to the current token's start (blanks and comments included) and
  // returns to the capture before.
  void PushMark();
  std::string PopMarkText();
  // Procedural-statement nodes take their line from here.
  void MarkStatementLine() { statement_line_ = scan_line_; }
  std::int32_t StatementLine() const { return statement_line_; }

  // One-level backtracking for the one-token lookaheads.
  void SaveState();
  void RestoreState();

  // "Missing %s" at the end of the text, else "Expected %s but instead found %s".
  [[noreturn]] void Expected(std::string_view description);
  // The same for one punctuation character; a token start on a line break also gives
  // "Missing %s".
  [[noreturn]] void ExpectedChar(char c);
  // "Invalid expression %s found, %s".
  [[noreturn]] void NotAllowed(std::string_view reason);
  [[noreturn]] void RaiseParseError(const std::string& message);
  // The word after ", " when the text is not empty.
  static void AppendListText(std::string& text, std::string_view word);
  // What ends every full expression: the end of the text, or the tree is freed and "end of
  // expression" is expected.
  void ExpectEndOfExpression(TKVNExprToken*& tree);

  std::int32_t TokenStart() const { return token_start_; }
  std::int32_t TokenLine() const { return token_line_; }
  std::int32_t TokenColumn() const { return ColumnAt(token_start_, token_line_start_); }
  std::int32_t ScanLine() const { return scan_line_; }
  TKVNCompiledExpr* Expression() const { return expression_; }

  // ---- expression, query, type and function grammar
  // Operands and primaries nested deeper than this raise an error instead of growing a tree
  // too deep for the recursive tree operations.
  static constexpr std::int32_t kMaxNestingDepth = 200;

  // A full expression of the current text, which must end with it; the caller owns the tree.
  TKVNExprToken* ParseExpression(std::int32_t flags);
  // A node of the kind and code at the current token.
  TKVNExprToken* NewNode(std::uint8_t kind, std::uint8_t code);
  TKVNExprToken* ParseDisjunction(std::int32_t flags);
  TKVNExprToken* ParseConjunction(std::int32_t flags);
  TKVNExprToken* ParseNegation(std::int32_t flags);
  TKVNExprToken* ParsePredicate(std::int32_t flags);
  TKVNExprToken* ParseArithmetic(std::int32_t flags);
  TKVNExprToken* ParseTerm(std::int32_t flags);
  TKVNExprToken* ParseSigned(std::int32_t flags);
  TKVNExprToken* ParsePrimary(std::int32_t flags);
  TKVNExprToken* ParseFunctionOrColumn(std::int32_t flags);
  TKVNExprToken* ParseColumnRef(std::int32_t flags);
  void ParseCollateSuffix(TKVNExprToken* node, std::int32_t flags);
  TKVNExprToken* ParseCollationName();
  TKVNExprToken* ParseRoutineCall(std::int32_t flags);
  void CheckNotWildcard(const TKVNExprToken* node);
  TKVNExprToken* ParseWhereCondition(std::int32_t flags);
  TKVNExprToken* ParseHavingCondition(std::int32_t flags);
  TKVNExprToken* ParseCondition(std::int32_t flags);

  TKVNExprToken* ParseQuery(std::int32_t flags);
  TKVNExprToken* ParseSelectColumn(std::int32_t flags);
  TKVNExprToken* ParseTableReference(std::int32_t flags);
  TKVNExprToken* ParseTableName(std::int32_t flags);
  void ParseCorrelationName(TKVNExprToken* node, bool required);
  TKVNExprToken* ParseSetOperation(std::int32_t flags);
  TKVNExprToken* ParseSetOperand(std::uint8_t code, std::int32_t flags);
  TKVNExprToken* ParseGroupItem(std::int32_t flags);
  TKVNExprToken* ParseOrderItem(std::int32_t flags);
  TKVNExprToken* ParseRange(std::int32_t flags);

  bool ParseDataType(TKVNExprToken* node, std::int32_t flags, bool length_required,
                     bool optional);
  // False, consuming nothing, when no leading field is there.
  bool ParseIntervalQualifier(std::int32_t& data_type, std::int32_t& sub_type);
  void ParseCastFormats(TKVNExprToken* cast);
  // The keyword or a comma; "Expected <keyword> or ," otherwise.
  void ExpectSeparator(std::string_view keyword);

  // The function routines of the dispatch table; each starts on the function's name.
  TKVNExprToken* ParseAggregateFunction(std::int32_t flags);
  TKVNExprToken* ParseCountFunction(std::int32_t flags);
  TKVNExprToken* ParseListFunction(std::int32_t flags);
  TKVNExprToken* ParseArgumentListFunction(std::int32_t flags);
  TKVNExprToken* ParseTrimFunction(std::int32_t flags);
  TKVNExprToken* ParseSideTrimFunction(std::int32_t flags);
  TKVNExprToken* ParseExtractFunction(std::int32_t flags);
  TKVNExprToken* ParseCastFunction(std::int32_t flags);
  TKVNExprToken* ParseCaseFunction(std::int32_t flags);
  TKVNExprToken* ParseCurrentTimeFunction(std::int32_t flags);
  TKVNExprToken* ParseRandFunction(std::int32_t flags);

  // ---- catalog definition and maintenance grammar
  // Dispatch routines of CREATE, ALTER, DROP and of the table maintenance statements; each
  // reads its word and returns the statement node (kind 23, Option the object kind).
  TKVNExprToken* ParseCreate(std::int32_t options);
  TKVNExprToken* ParseAlter(std::int32_t options);
  TKVNExprToken* ParseDrop(std::int32_t options);
  TKVNExprToken* ParseRename(std::int32_t options);
  TKVNExprToken* ParseEnableTrigger(std::int32_t options);
  TKVNExprToken* ParseDisableTrigger(std::int32_t options);
  TKVNExprToken* ParseEmptyTable(std::int32_t options);
  TKVNExprToken* ParseRepairTable(std::int32_t options);
  TKVNExprToken* ParseVerifyTable(std::int32_t options);
  TKVNExprToken* ParseOptimizeTable(std::int32_t options);
  TKVNExprToken* ParseImportTable(std::int32_t options);
  TKVNExprToken* ParseExportTable(std::int32_t options);
  // Items 1 and 2 of a table statement: the AS holder or nil, and the elements or alterations.
  void ParseTableElements(TKVNExprToken* statement, std::int32_t options);
  void ParseTableAlterations(TKVNExprToken* statement, std::int32_t options);
  // Items 3 to 15 of a table statement.
  void ParseTableOptions(TKVNExprToken* statement);
  // [CONSTRAINT name] and the body; the caller adds the error and description items.
  TKVNExprToken* ParseConstraint(std::int32_t options);
  void ParseConstraintBody(TKVNExprToken* node, std::int32_t options);
  // "(" [parameter {, parameter}] ")" of a routine; an empty list when none is written.
  TKVNExprToken* ParseParameterList(std::int32_t options);
  void RegisterCatalogStatements();

  // ---- statement and data-manipulation grammar
  // One statement and its terminator: a statement node (kind 23), or a query node (kind 39)
  // for SELECT and TABLE. The caller owns the tree; on an error nothing is left built.
  TKVNExprToken* ParseStatement(std::int32_t options);
  // A table named by a statement (kind 50); DatabaseName starts as the given text.
  TKVNExprToken* ParseStatementTableName(std::int32_t options, std::string_view database);
  // Dispatch routines of SELECT and TABLE, INSERT, UPDATE and DELETE; each reads its word.
  TKVNExprToken* ParseQueryStatement(std::int32_t options);
  TKVNExprToken* ParseInsert(std::int32_t options);
  TKVNExprToken* ParseUpdate(std::int32_t options);
  TKVNExprToken* ParseDelete(std::int32_t options);
  // The procedural transaction statements START TRANSACTION, COMMIT and ROLLBACK.
  TKVNExprToken* ParseStartTransaction(std::int32_t options);
  TKVNExprToken* ParseCommit(std::int32_t options);
  TKVNExprToken* ParseRollback(std::int32_t options);
  // Rules the statements share. A name of the kind, or Expected with the description.
  TKVNExprToken* ParseName(std::uint8_t kind, std::string_view description);
  // name {, name} as the items of one container.
  TKVNExprToken* ParseNameList(std::uint8_t kind, std::string_view description);
  // KEYWORD value: the value (a primary) or nil becomes the node's next item.
  void AddOptionClause(TKVNExprToken* node, std::string_view keyword, std::int32_t options);
  // A fixed keyword sequence: an empty container when written, nil when not. Once the first
  // word is read the others are required.
  void AddFlagClause(TKVNExprToken* node, std::initializer_list<std::string_view> words);
  // A boolean constant "TRUE" for the first word, "FALSE" for the second, nil for neither.
  void AddBooleanClause(TKVNExprToken* node, std::string_view first, std::string_view second);
  // Puts the routines of these statements into the statement and procedural dispatch tables.
  void RegisterDataStatements();

  // ---- configuration and administration grammar
  // After CREATE, ALTER, DROP or RENAME (the code): the statement of a configuration object
  // (database, user, role, module, text filter, word generator, migrator, job, store) or
  // RENAME FILE; nil, with nothing read, when the current word names none of them.
  TKVNExprToken* ParseConfigurationObject(std::uint8_t code, std::int32_t options);
  // Items 0 to 15 of CREATE and ALTER JOB: name, run-as user, period, schedule, body.
  void ParseJobSchedule(TKVNExprToken* statement, std::int32_t options);
  // Dispatch routines of the administration statement words; each reads its word.
  TKVNExprToken* ParseGrant(std::int32_t options);
  TKVNExprToken* ParseRevoke(std::int32_t options);
  TKVNExprToken* ParseBackup(std::int32_t options);
  TKVNExprToken* ParseRestore(std::int32_t options);
  TKVNExprToken* ParsePublish(std::int32_t options);
  TKVNExprToken* ParseUnpublish(std::int32_t options);
  TKVNExprToken* ParseSaveUpdates(std::int32_t options);
  TKVNExprToken* ParseLoadUpdates(std::int32_t options);
  TKVNExprToken* ParseMigrate(std::int32_t options);
  TKVNExprToken* ParseSetStore(std::int32_t options);  // also SET MIGRATOR
  TKVNExprToken* ParseCopyFile(std::int32_t options);
  TKVNExprToken* ParseDisconnectSession(std::int32_t options);
  TKVNExprToken* ParseRemoveSession(std::int32_t options);
  // Code 238, reachable through the dispatch table only: no statement word leads to it.
  TKVNExprToken* ParseResetSessionStatistics(std::int32_t options);
  // RENAME FILE starts on FILE (RENAME read); DELETE FILE starts on DELETE.
  TKVNExprToken* ParseRenameFile(std::int32_t options);
  TKVNExprToken* ParseDeleteFile(std::int32_t options);
  void RegisterAdminStatements();

  // ---- procedural statements and routine bodies
  // A block: BEGIN .. END (code 168, Name = the label) with RequireBegin, else the implicit
  // statement list of a branch (code 0), whose first statement takes the label. Items:
  // declarations, statements, RETURN or nil, FINALLY or EXCEPTION list or nil.
  TKVNExprToken* ParseBlock(std::int32_t options, const std::string& label);
  TKVNExprToken* ParseBeginBlock(std::int32_t options);
  // Stored routine texts: FUNCTION name (params) RETURNS type, PROCEDURE name (params), each
  // with EXTERNAL NAME module or a BEGIN block; SCRIPT [(params)], JOB name and TRIGGER name,
  // each with a BEGIN block. Items: [parameter list, row holders or nil, result holder or nil,
  // nil, module or nil, body or nil].
  TKVNExprToken* ParseFunction(std::int32_t options);
  TKVNExprToken* ParseProcedure(std::int32_t options);
  TKVNExprToken* ParseScript(std::int32_t options);
  TKVNExprToken* ParseJob(std::int32_t options);
  TKVNExprToken* ParseTrigger(std::int32_t options);
  // Items 0 to 5 of a function or procedure after its name; the BEGIN block, when written, is
  // read with the body options. CREATE and ALTER share it with the stored texts.
  void ParseRoutineItems(TKVNExprToken* routine, bool function, std::int32_t body_options);
  // A trigger's item 1: the OldRow and NewRow holders.
  TKVNExprToken* NewTriggerRowHolders();
  // An optional "label:" before BEGIN or a loop; empty when the word starts a statement.
  void ParseLabel(std::string& label);
  // One procedural statement (kind 16) and, with RequireTerminator, its terminator.
  TKVNExprToken* ParseProceduralStatement(std::int32_t options, const std::string& label);
  // Dispatch routines of the procedural words; each reads its word. The loops take their
  // label from procedural_label_.
  TKVNExprToken* ParseDeclare(std::int32_t options);
  TKVNExprToken* ParseSetStatement(std::int32_t options);
  TKVNExprToken* ParseIfStatement(std::int32_t options);
  TKVNExprToken* ParseCaseStatement(std::int32_t options);
  TKVNExprToken* ParseLoopStatement(std::int32_t options);
  TKVNExprToken* ParseRepeatStatement(std::int32_t options);
  TKVNExprToken* ParseWhileStatement(std::int32_t options);
  TKVNExprToken* ParseIterate(std::int32_t options);
  TKVNExprToken* ParseLeave(std::int32_t options);
  TKVNExprToken* ParseRaise(std::int32_t options);
  TKVNExprToken* ParseRetry(std::int32_t options);
  TKVNExprToken* ParseAbort(std::int32_t options);
  TKVNExprToken* ParseUse(std::int32_t options);
  TKVNExprToken* ParseCall(std::int32_t options);
  TKVNExprToken* ParsePrepare(std::int32_t options);
  TKVNExprToken* ParseExecute(std::int32_t options);
  TKVNExprToken* ParseUnprepare(std::int32_t options);
  TKVNExprToken* ParseOpenCursor(std::int32_t options);
  TKVNExprToken* ParseCloseCursor(std::int32_t options);
  TKVNExprToken* ParseRefreshCursor(std::int32_t options);
  TKVNExprToken* ParseFetch(std::int32_t options);
  TKVNExprToken* ParseCursorInsert(std::int32_t options);
  TKVNExprToken* ParseCursorUpdate(std::int32_t options);
  TKVNExprToken* ParseCursorDelete(std::int32_t options);
  // A FETCH INTO target: a variable (kind 58), or kind 3 with an index holder.
  TKVNExprToken* ParseTargetVariable(std::int32_t options);
  // The expression's terminator character as a token kind (";" without an expression).
  std::uint8_t TerminatorToken() const;
  // Puts the procedural routines into the procedural dispatch table.
  void RegisterProceduralStatements();
  std::string procedural_label_;  // the label handed to the statement being dispatched

 private:
  // Registers the function routines in the dispatch table.
  void RegisterFunctionRoutines();
  // Counts one level of nesting for the life of a routine; too deep raises the error.
  class DepthGuard;
  void EnterNesting();
  template <typename NextOperator, typename Operand>
  TKVNExprToken* ParseBinaryLevel(std::int32_t flags, bool boolean, NextOperator next_operator,
                                  Operand operand);
  TKVNExprToken* ParseParenthesized(std::int32_t flags);
  // "(" [argument {"," argument}] ")" appended to the node.
  TKVNExprToken* ParseArguments(TKVNExprToken* node, std::int32_t flags);
  void ParseFromList(TKVNExprToken* query, std::int32_t flags);
  TKVNExprToken* ParseOrderingItem(std::int32_t suffix_flags);
  std::int32_t nesting_depth_ = 0;

 private:
  struct ScanState {
    std::uint8_t token_kind = kTokenEnd;
    std::int32_t scan_position = 1;
    std::int32_t token_start = 1;
    std::int32_t token_line_start = 1;
    std::int32_t token_line = 1;
    std::int32_t scan_line = 1;
    std::int32_t scan_line_start = 1;
    std::exception_ptr lexer_error;
  };

  void InitFunctionDispatch();
  void InitStatementDispatch();
  void InitProceduralDispatch();

  bool Within(std::int32_t position) const { return position >= 1 && position <= length_; }
  // The column of a token that starts there on the line that starts at line_start.
  std::int32_t ColumnAt(std::int32_t start, std::int32_t line_start) const;
  char At(std::int32_t position) const { return text_[static_cast<std::size_t>(position - 1)]; }
  bool CharIs(std::int32_t position, char c) const { return Within(position) && At(position) == c; }
  // Whether the character is in one of the scanner's classes (blank, name start, digit...).
  bool InClass(char c, std::uint8_t classes) const {
    return (scan_classes_[static_cast<unsigned char>(c)] & classes) != 0;
  }
  std::string_view RawView() const {
    const std::int32_t end = std::min(scan_position_, length_ + 1);
    if (token_start_ < 1 || end <= token_start_) return {};
    return text_.substr(static_cast<std::size_t>(token_start_ - 1),
                        static_cast<std::size_t>(end - token_start_));
  }
  bool TokenIsWord(std::string_view word) const;  // the current token's text, without case
  void AdvanceChar();
  void NewLine();
  void MarkTokenStart();
  void SkipBlanksAndComments();
  // The digits, ".", exponents and signs that continue a number; any of them makes it real.
  void ScanNumberTail();
  std::uint8_t ScanToken();
  // Reads the next token, asks the test about it and goes back to the current one.
  template <typename Test>
  bool PeekNext(Test&& test);

  const std::uint8_t* scan_classes_;  // one byte of class bits per character code
  TKVNCompiledExpr* expression_ = nullptr;
  std::string_view text_;  // the expression's text during a parse
  std::int32_t length_ = 0;
  std::array<TKVNParseRoutine, 91> function_dispatch_{};    // codes 17..107
  std::array<TKVNParseRoutine, 40> statement_dispatch_{};   // codes 211..250
  std::array<TKVNParseRoutine, 33> procedural_dispatch_{};  // codes 178..210
  std::uint8_t token_kind_ = kTokenEnd;
  std::int32_t scan_position_ = 1;     // next character to read
  std::int32_t token_start_ = 1;       // first character of the current token
  std::int32_t token_line_start_ = 1;  // first character of the token's line
  std::int32_t token_line_ = 1;
  std::int32_t text_mark_ = 1;  // start of the text being captured
  std::int32_t statement_line_ = 1;
  std::int32_t scan_line_ = 1;  // line of the scan position
  std::int32_t scan_line_start_ = 1;
  ScanState saved_;
  std::vector<std::int32_t> mark_stack_;
  std::exception_ptr lexer_error_;  // the error of the current kTokenError token
};

}  // namespace kvn

#endif  // DBENGINE_SQL_EXPR_PARSER_H
