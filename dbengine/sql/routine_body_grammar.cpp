// Routine bodies and the stored routine texts: FUNCTION, PROCEDURE, SCRIPT, JOB and TRIGGER,
// the BEGIN .. END block and the implicit statement list of a branch, the label rule and the
// dispatch of one procedural statement. Declarations are read only at the head of a BEGIN
// block; RETURN only at the end of a block whose own options allow it.
#include <span>
#include <string>
#include <string_view>

#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {
namespace {

// Parses the text of stored routines into a tree whose items sit at fixed positions, which the
// validator later reads by number. The entry for a routine kind reads the head, fills the slots
// before the body and calls ParseBeginBlock, which leads to ParseBlock. ParseBlock hands its
// statements to ReadStatements, and from there they go to ParseProceduralStatement, or back to
// ParseBlock for a nested BEGIN. Option bits travel down with these calls and decide what a nested
// level may contain and how it must end.
constexpr std::uint8_t kCodeBeginEndBlock = 168;

// Both word lists are message texts for ParseProceduralStatement and accept nothing by themselves.
// The handler list differs by RAISE and is shown when kAllowExceptionHandling is set.
constexpr std::string_view kProceduralWordList =
    "BEGIN, DECLARE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, "
    "COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";
constexpr std::string_view kHandlerWordList =
    "BEGIN, DECLARE, RAISE, SET, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, "
    "START, COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, "
    "DELETE";

// Words that start a statement, so no label stands before them.
constexpr std::string_view kStatementStartWords[] = {
    "BEGIN",  "DECLARE", "RAISE",   "RETRY",   "SET",       "ABORT",  "IF",     "CASE",
    "ITERATE", "LEAVE",  "LOOP",    "REPEAT",  "WHILE",     "FOR",    "USE",    "START",
    "ROLLBACK", "COMMIT", "OPEN",   "CLOSE",   "REFRESH",   "FETCH",  "CALL",   "PREPARE",
    "EXECUTE", "UNPREPARE", "INSERT", "UPDATE", "DELETE"};

// What ends a BEGIN block's statements, and what ends an implicit list's.
constexpr std::string_view kBlockEndWords[] = {"END", "FINALLY", "EXCEPTION", "RETURN"};
// The branch words ELSEIF, ELSE, WHEN and UNTIL are added here because an implicit list has no END
// of its own: it stops at the word with which the enclosing statement goes on.
constexpr std::string_view kListEndWords[] = {"END",    "FINALLY", "EXCEPTION", "ELSEIF",
                                              "ELSE",   "WHEN",    "UNTIL",     "RETURN"};
// FINALLY is left out, so inside a handler it does not end the list but goes on to ParseLabel.
constexpr std::string_view kHandlerEndWords[] = {"END",  "EXCEPTION", "ELSEIF", "ELSE",
                                                 "WHEN", "UNTIL",     "RETURN"};
constexpr std::string_view kLabelledWords[] = {"BEGIN", "LOOP", "REPEAT", "WHILE", "FOR"};

bool IsAnyKeyword(const TKVNExprParser& parser, std::span<const std::string_view> words) {
  for (std::string_view word : words)
    if (parser.IsKeyword(word)) return true;
  return false;
}

// Statements until one of the end words; a labelled or plain BEGIN starts a nested block. A
// label that the enclosing branch read before its first statement belongs to that statement.
void ReadStatements(TKVNExprParser& parser, TKVNExprToken* list, std::int32_t options,
                    std::span<const std::string_view> end_words,
                    const std::string& first_label = std::string()) {
  std::string label;
  bool first = true;
  while (!IsAnyKeyword(parser, end_words)) {
    parser.ParseLabel(label);
    // Only the first round may take first_label; without the flag, later unlabelled statements
    // would inherit it.
    if (first && label.empty()) label = first_label;
    first = false;
    if (parser.IsKeyword("BEGIN"))
      list->AddItem(parser.ParseBlock(options | kRequireBegin, label));
    else
      list->AddItem(parser.ParseProceduralStatement(options, label));
  }
}

// The routine node of a job or trigger over its name, with the items before its body: an
// empty parameter list (neither text has one), the row holders or nil, and three nils.
TKVNExprToken* StartRoutine(TKVNExprParser& parser, std::string_view word, std::uint8_t kind,
                            std::string_view description, bool row_holders) {
  parser.ExpectKeyword(word);
  TKVNNodeHolder routine(parser.ParseName(kind, description));
  routine->AddItem(parser.ParseParameterList(kNoParamList));
  routine->AddItem(row_holders ? parser.NewTriggerRowHolders() : nullptr);
  // Items 2 to 4 stay nil (result, result cursor, external module), so that the body the caller
  // adds next becomes item 5, as in the other routine kinds.
  for (int i = 0; i < 3; ++i) routine->AddItem(nullptr);
  return routine.Release();
}

}  // namespace

// Statements, RETURN and nested END share this terminator, so a different Terminator in the
// expression changes them together; a parser without an expression uses ';'.
std::uint8_t TKVNExprParser::TerminatorToken() const {
  return static_cast<std::uint8_t>(expression_ != nullptr ? expression_->Terminator : ';');
}

TKVNExprToken* TKVNExprParser::NewTriggerRowHolders() {
  TKVNNodeHolder holders(NewNode(kKindContainer, kCodePlain));
  constexpr std::string_view kRowNames[] = {"OldRow", "NewRow"};
  for (std::int32_t i = 0; i < 2; ++i) {
    TKVNExprToken* row = NewNode(kKindTriggerRowHolder, kCodePlain);
    holders->AddItem(row);
    // Option tells the rows apart for the validator: 0 is the old row, 1 the new one. The order of
    // kRowNames must keep to that.
    row->Option = i;
    row->Name = std::string(kRowNames[i]);
  }
  return holders.Release();
}

// Appends exactly six items in a fixed order: 0 parameters, 1 trigger rows (nil here), 2 holder of
// the result, 3 result cursor (nil until validation), 4 external module, 5 body. Items 4 and 5
// exclude each other. ValidateRoutine uses these numbers, so a slot that does not apply is filled
// with nil, not left out.
void TKVNExprParser::ParseRoutineItems(TKVNExprToken* routine, bool function,
                                       std::int32_t body_options) {
  routine->AddItem(ParseParameterList(kAllowOutputParams));
  routine->AddItem(nullptr);
  if (function) {
    ExpectKeyword("RETURNS");
    TKVNExprToken* holder = NewNode(kKindContainer, kCodePlain);
    // The holder joins the routine before the type is read, so a ParseDataType that raises leaves
    // no node outside the tree.
    routine->AddItem(holder);
    TKVNExprToken* result = NewNode(kKindParameterDeclaration, kParamResult);
    holder->AddItem(result);
    result->Name = "Result";
    TKVNExprToken* type = NewNode(kKindDataType, kCodePlain);
    result->AddItem(type);
    ParseDataType(type, 0, false, false);
  } else {
    routine->AddItem(nullptr);
  }
  routine->AddItem(nullptr);
  if (AcceptKeyword("EXTERNAL")) {
    ExpectKeyword("NAME");
    routine->AddItem(ParseName(kKindModuleName, "module name"));
    routine->AddItem(nullptr);
    // A stored external routine ends with its module as a stored body ends with its END.
    if ((body_options & kRequireEndOfText) != 0 && !IsToken(kTokenEnd))
      Expected("end of expression");
  } else {
    routine->AddItem(nullptr);
    routine->AddItem(ParseBeginBlock(body_options));
  }
}

TKVNExprToken* TKVNExprParser::ParseFunction(std::int32_t options) {
  ExpectKeyword("FUNCTION");
  TKVNNodeHolder routine(ParseName(kKindFunction, "function name"));
  // Of the routine kinds here, only a function adds kAllowReturn itself; the others pass their
  // caller's options on unchanged.
  ParseRoutineItems(routine.Get(), true, options | kAllowReturn);
  return routine.Release();
}

TKVNExprToken* TKVNExprParser::ParseProcedure(std::int32_t options) {
  ExpectKeyword("PROCEDURE");
  TKVNNodeHolder routine(ParseName(kKindProcedure, "procedure name"));
  ParseRoutineItems(routine.Get(), false, options);
  return routine.Release();
}

TKVNExprToken* TKVNExprParser::ParseScript(std::int32_t options) {
  CheckKeyword("SCRIPT");
  TKVNNodeHolder routine(NewNode(kKindScript, kCodePlain));
  // A script has no name to build its node from. The node is made while SCRIPT is still the
  // current token, as CheckKeyword tests the word without moving past it.
  NextToken();
  routine->AddItem(ParseParameterList(kAllowOutputParams));
  for (int i = 0; i < 4; ++i) routine->AddItem(nullptr);
  routine->AddItem(ParseBeginBlock(options));
  return routine.Release();
}

TKVNExprToken* TKVNExprParser::ParseJob(std::int32_t options) {
  TKVNNodeHolder routine(StartRoutine(*this, "JOB", kKindJobName, "job name", false));
  routine->AddItem(ParseBeginBlock(options));
  return routine.Release();
}

TKVNExprToken* TKVNExprParser::ParseTrigger(std::int32_t options) {
  TKVNNodeHolder routine(StartRoutine(*this, "TRIGGER", kKindTriggerName, "trigger name", true));
  routine->AddItem(ParseBeginBlock(options));
  return routine.Release();
}

// Leaves label empty and consumes nothing when a statement word is current. Otherwise it demands a
// name and a colon: "outer: LOOP" gives "outer" and stops at LOOP, while "outer: SET" raises
// because SET cannot carry a label.
void TKVNExprParser::ParseLabel(std::string& label) {
  label.clear();
  if (IsAnyKeyword(*this, kStatementStartWords)) return;
  if (!IsNameToken()) Expected("label name");
  label = TokenText();
  NextToken();
  ExpectToken(':');
  if (!IsAnyKeyword(*this, kLabelledWords))
    Expected("BEGIN, LOOP, REPEAT, WHILE, FOR");
}

TKVNExprToken* TKVNExprParser::ParseBeginBlock(std::int32_t options) {
  return ParseBlock(options | kRequireBegin, std::string());
}

// Gives a compound node with four items: declarations, statements, RETURN or nil, and the FINALLY
// or EXCEPTION list or nil. Without kRequireBegin it reads an implicit list: the declarations stay
// empty, the label passes to the first statement instead of the block, and the ending word is left
// for the caller.
TKVNExprToken* TKVNExprParser::ParseBlock(std::int32_t options, const std::string& label) {
  const bool begin = (options & kRequireBegin) != 0;
  TKVNNodeHolder block(NewNode(kKindCompound, begin ? kCodeBeginEndBlock : kCodePlain));
  TKVNExprToken* declarations = NewNode(kKindStatementList, kCodePlain);
  block->AddItem(declarations);
  if (begin) {
    block->Name = label;
    ExpectKeyword("BEGIN");
    while (IsKeyword("DECLARE"))
      declarations->AddItem(ParseProceduralStatement(
          options | kAllowDeclarations | kRequireTerminator, std::string()));
  }

  // Clearing kAllowDeclarations is what shuts out a DECLARE after the first statement; clearing
  // kRequireBegin lets nested statements decide for themselves whether they open a BEGIN block.
  std::int32_t statement_options =
      (options & ~(kRequireBegin | kAllowDeclarations)) | kRequireTerminator;
  // Statements nested in an implicit list lose the right to RETURN, and so does a BEGIN block
  // among them.
  if (!begin) statement_options &= ~kAllowReturn;
  TKVNExprToken* statements = NewNode(kKindStatementList, kCodePlain);
  block->AddItem(statements);
  ReadStatements(*this, statements, statement_options,
                 begin ? std::span<const std::string_view>(kBlockEndWords) : kListEndWords,
                 begin ? std::string() : label);

  MarkStatementLine();
  if (IsKeyword("RETURN")) {
    // This looks at the caller's options, not at statement_options, so the bit cleared above for
    // nested statements does not affect the block's own RETURN.
    if ((options & kAllowReturn) == 0) NotAllowed("RETURN statement not allowed");
    TKVNExprToken* statement = NewNode(kKindProcedural, kProcReturn);
    block->AddItem(statement);
    NextToken();
    statement->AddItem(ParseDisjunction(options));
    ExpectToken(TerminatorToken());
  } else {
    block->AddItem(nullptr);
  }

  // One of the two parts may follow, not both: after either list a BEGIN block accepts nothing but
  // END. Option 1 on the list marks it as EXCEPTION, since both kinds share item 3.
  if (IsKeyword("FINALLY")) {
    TKVNExprToken* list = NewNode(kKindStatementList, kCodePlain);
    block->AddItem(list);
    NextToken();
    ReadStatements(*this, list, statement_options, kListEndWords);
  } else if (IsKeyword("EXCEPTION")) {
    TKVNExprToken* list = NewNode(kKindStatementList, kCodePlain);
    list->Option = 1;
    block->AddItem(list);
    NextToken();
    ReadStatements(*this, list, statement_options | kAllowExceptionHandling, kHandlerEndWords);
  } else {
    block->AddItem(nullptr);
  }

  if (begin) {
    ExpectKeyword("END");
    // The terminator is tested first because a nested block inherits kRequireEndOfText along with
    // kRequireTerminator. It must close with the terminator; the end of the text is demanded of
    // the outermost block.
    if ((options & kRequireTerminator) != 0)
      ExpectToken(TerminatorToken());
    else if ((options & kRequireEndOfText) != 0 && !IsToken(kTokenEnd))
      Expected("end of expression");
  }
  return block.Release();
}

TKVNExprToken* TKVNExprParser::ParseProceduralStatement(std::int32_t options,
                                                        const std::string& label) {
  MarkStatementLine();
  const std::uint8_t code = IsToken(kTokenIdentifier) ? ProceduralCode() : 0;
  const TKVNParseRoutine routine = ProceduralRoutine(code);
  // Expected has to raise here, because the next step calls through the pointer.
  if (routine == nullptr)
    Expected((options & kAllowExceptionHandling) != 0 ? kHandlerWordList : kProceduralWordList);
  // The statement routines take only options, so the label reaches them through this member.
  // Parsing a nested statement overwrites it, so a routine must read it before it parses its own
  // body.
  procedural_label_ = label;
  TKVNNodeHolder statement((this->*routine)(options));
  if ((options & kRequireTerminator) != 0) ExpectToken(TerminatorToken());
  return statement.Release();
}

}  // namespace kvn
