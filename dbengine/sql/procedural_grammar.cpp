// The procedural statements of routine bodies: declarations, assignments, IF and CASE, the
// three loops, LEAVE and ITERATE, exceptions, prepared statements and cursors. Each routine
// starts on its word and returns a procedural node (kind 16) whose Line is the statement's
// first line; a clause not written is a nil item in its place.
#include <string>
#include <string_view>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/statement_codes.h"

namespace kvn {
namespace {

// Shared by RAISE and RETRY, which test different option bits but report the same text.
constexpr std::string_view kNoExceptionHandling =
    "exception handling statements and functions not allowed";

// The procedural node with its word read.
TKVNExprToken* StartStatement(TKVNExprParser& parser, std::uint8_t code) {
  // The node is created while the statement word is still the current token, and only then is the
  // word passed. The word itself is not checked here, which lets LEAVE and REFRESH reuse the
  // routines of ITERATE and CLOSE.
  TKVNNodeHolder statement(parser.NewNode(kKindProcedural, code));
  parser.NextToken();
  return statement.Release();
}

// "[label:] block" of a branch, appended to the list.
void AddBranchBlock(TKVNExprParser& parser, TKVNExprToken* list, std::int32_t options) {
  // The label is local to this branch, so it does not touch the label a surrounding loop has
  // saved. kRequireBegin is cleared because a branch may hold statements without BEGIN even when
  // the caller's options demand it.
  std::string label;
  parser.ParseLabel(label);
  list->AddItem(parser.ParseBlock(options & ~kRequireBegin, label));
}

// After END LOOP, END REPEAT and END WHILE: the loop's own label unless the statement ends.
void CheckClosingLabel(TKVNExprParser& parser, const std::string& label) {
  // The closing label is optional, and the terminator is only looked at, not consumed. After "lp:
  // LOOP .. END LOOP" both a terminator and "LP" pass, as case is ignored, while another name is
  // reported with lp as the expected word. A loop without a label accepts nothing but the
  // terminator.
  if (parser.IsToken(parser.TerminatorToken())) return;
  if (label.empty()) parser.ExpectedChar(static_cast<char>(parser.TerminatorToken()));
  if (!parser.IsNameToken() || !EqualsIgnoreCase(parser.TokenText(), label))
    parser.Expected(label);
  parser.NextToken();
}

// [USING expression {, expression}] as an argument list, empty when absent.
void AddUsingList(TKVNExprParser& parser, TKVNExprToken* statement, std::int32_t options) {
  // The container is linked before any expression is parsed, so the caller's holder frees it if
  // one of them fails. Without USING it stays as an empty container, not a nil item.
  TKVNExprToken* arguments = parser.NewNode(kKindContainer, kCodePlain);
  statement->AddItem(arguments);
  if (!parser.AcceptKeyword("USING")) return;
  do {
    arguments->AddItem(parser.ParseDisjunction(options | kAllowTableQualifier));
  } while (parser.AcceptToken(','));
}

// A cursor's column: an arithmetic expression; old catalog objects wrote bare names, which
// stand for the column names as text.
TKVNExprToken* ParseCursorColumn(TKVNExprParser& parser, std::int32_t options) {
  TKVNExprToken* column = parser.ParseArithmetic(options);
  // Without kLegacyNames the expression is returned as parsed. With it, only a column reference or
  // a function call is turned into text; other expressions still pass through unchanged.
  if ((options & kLegacyNames) == 0 ||
      (column->Kind != kKindColumnRef && column->Kind != kKindFunctionCall))
    return column;
  // The constant takes over the position and the name, so a legacy column written as Total becomes
  // the character constant Total. The old node is freed last because both are copied from it.
  TKVNExprToken* name = parser.NewNode(kKindConstant, kCodePlain);
  CopyPosition(*name, *column);
  name->SetDataType(kTypeCharacter);
  name->Text = column->Name;
  FreeTree(column);
  return name;
}

// "(" column {, column} ")" when written: one pair per column with that Left.
TKVNExprToken* ParseColumnPairs(TKVNExprParser& parser, std::int32_t options) {
  // Without an opening parenthesis the result is an empty container, not nil, so the callers can
  // pass it to SetPairValue in either case.
  TKVNNodeHolder pairs(parser.NewNode(kKindContainer, kCodePlain));
  if (!parser.AcceptToken('(')) return pairs.Release();
  do {
    TKVNExprToken* pair = parser.NewNode(kKindContainer, kCodePlain);
    pairs->AddItem(pair);
    pair->SetLeft(ParseCursorColumn(parser, options));
  } while (parser.AcceptToken(','));
  parser.ExpectToken(')');
  return pairs.Release();
}

// Gives the value to the pair at the index as Right; past the columns a new pair is added.
void SetPairValue(TKVNExprParser& parser, TKVNExprToken* pairs, std::int32_t index,
                  TKVNExprToken* value) {
  // Callers count the index up from 0, so it is never more than one past the end and a single new
  // pair is enough. With columns (a, b) and three values, indexes 0 and 1 fill the existing pairs,
  // and index 2 equals the count of 2 and adds a pair that has only a Right.
  if (index >= pairs->ItemCount()) pairs->AddItem(parser.NewNode(kKindContainer, kCodePlain));
  pairs->Item(index)->SetRight(value);
}

}  // namespace

// Fills the dispatch table through which a procedural word reaches its parse routine. A new
// statement needs its word in the procedural keyword table, its code and an entry here.
void TKVNExprParser::RegisterProceduralStatements() {
  const auto procedural = [this](std::uint8_t code, TKVNParseRoutine routine) {
    // The table starts at the first procedural code, so the offset must be subtracted; a code
    // below it would index before the table.
    procedural_dispatch_[code - kFirstProceduralCode] = routine;
  };
  procedural(kProcAbort, &TKVNExprParser::ParseAbort);
  procedural(kProcCall, &TKVNExprParser::ParseCall);
  procedural(kProcCase, &TKVNExprParser::ParseCaseStatement);
  procedural(kProcClose, &TKVNExprParser::ParseCloseCursor);
  procedural(kProcDeclare, &TKVNExprParser::ParseDeclare);
  procedural(kProcDelete, &TKVNExprParser::ParseCursorDelete);
  procedural(kProcExecute, &TKVNExprParser::ParseExecute);
  procedural(kProcFetch, &TKVNExprParser::ParseFetch);
  procedural(kProcIf, &TKVNExprParser::ParseIfStatement);
  procedural(kProcInsert, &TKVNExprParser::ParseCursorInsert);
  procedural(kProcIterate, &TKVNExprParser::ParseIterate);
  procedural(kProcLeave, &TKVNExprParser::ParseLeave);
  procedural(kProcLoop, &TKVNExprParser::ParseLoopStatement);
  procedural(kProcOpen, &TKVNExprParser::ParseOpenCursor);
  procedural(kProcPrepare, &TKVNExprParser::ParsePrepare);
  procedural(kProcRaise, &TKVNExprParser::ParseRaise);
  procedural(kProcRefresh, &TKVNExprParser::ParseRefreshCursor);
  procedural(kProcRepeat, &TKVNExprParser::ParseRepeatStatement);
  procedural(kProcRetry, &TKVNExprParser::ParseRetry);
  procedural(kProcSet, &TKVNExprParser::ParseSetStatement);
  procedural(kProcUnprepare, &TKVNExprParser::ParseUnprepare);
  procedural(kProcUpdate, &TKVNExprParser::ParseCursorUpdate);
  procedural(kProcUse, &TKVNExprParser::ParseUse);
  procedural(kProcWhile, &TKVNExprParser::ParseWhileStatement);
}

// Reads three forms that differ only after the first name: a cursor, a list of statement names, or
// a list of variables with type, array size and default. The names are always item 0, and their
// Kind tells the forms apart.
TKVNExprToken* TKVNExprParser::ParseDeclare(std::int32_t options) {
  if ((options & kAllowDeclarations) == 0) NotAllowed("declarations not allowed");
  TKVNNodeHolder statement(StartStatement(*this, kProcDeclare));
  TKVNExprToken* names = NewNode(kKindContainer, kCodePlain);
  statement->AddItem(names);
  // What is being declared is not known until the words after the name are seen, so the name
  // starts as a variable and its Kind is corrected below.
  TKVNExprToken* first = ParseName(kKindDeclaredVariable, "variable name");
  names->AddItem(first);

  if (IsKeyword("CURSOR") || IsKeyword("SENSITIVE") || IsKeyword("INSENSITIVE") ||
      IsKeyword("ASENSITIVE")) {
    first->Kind = kKindCursorDeclaration;
    // Option holds the sensitivity: 1 for SENSITIVE or no word, 2 for INSENSITIVE, 0 for
    // ASENSITIVE.
    first->Option = 1;
    if (AcceptKeyword("INSENSITIVE"))
      first->Option = 2;
    else if (AcceptKeyword("ASENSITIVE"))
      first->Option = 0;
    else
      AcceptKeyword("SENSITIVE");
    ExpectKeyword("CURSOR");
    // Item 0 of the cursor is a node for WITH RETURN and nil for WITHOUT RETURN or neither. The
    // bit tested, 0x1000, is in kProcedureOptions (0x1001000) and kScriptOptions (0x1001C80), but
    // not in the function or trigger sets.
    if (IsKeyword("WITH")) {
      if ((options & kAllowResultCursors) == 0)
        NotAllowed("result cursor declarations not allowed");
      first->AddItem(NewNode(kKindDeclaredStatementName, kCodePlain));
      NextToken();
      ExpectKeyword("RETURN");
    } else {
      first->AddItem(nullptr);
      if (AcceptKeyword("WITHOUT")) ExpectKeyword("RETURN");
    }
    ExpectKeyword("FOR");
    // Item 1 of the cursor names the prepared statement it runs on. A cursor declaration takes a
    // single name, so it returns before the comma list is read.
    first->AddItem(ParseName(kKindDeclaredStatementName, "statement name"));
    return statement.Release();
  }

  while (AcceptToken(',')) names->AddItem(ParseName(kKindDeclaredVariable, "variable name"));
  // The word follows the whole list, so every name read so far changes its Kind. The statement
  // then ends with the names as its only item.
  if (AcceptKeyword("STATEMENT")) {
    for (std::int32_t i = 0; i < names->ItemCount(); ++i)
      names->Item(i)->Kind = kKindDeclaredStatementName;
    return statement.Release();
  }
  // From here the layout is fixed: names, type, array size, default. The type node is linked first
  // and filled in place, so a type error frees it too.
  TKVNExprToken* type = NewNode(kKindDataType, kCodePlain);
  statement->AddItem(type);
  ParseDataType(type, options, false, false);
  if (AcceptKeyword("ARRAY")) {
    ExpectToken('[');
    statement->AddItem(ParsePrimary(options));
    ExpectToken(']');
    // ARRAY applies to all names of the list, just as the type does.
    for (std::int32_t i = 0; i < names->ItemCount(); ++i)
      names->Item(i)->Kind = kKindArrayVariable;
  } else {
    statement->AddItem(nullptr);
  }
  statement->AddItem(AcceptKeyword("DEFAULT") ? ParseDisjunction(options) : nullptr);
  return statement.Release();
}

// Reads either a message or progress statement with one value after TO, or a list of assignments.
// The Code tells which: it stays kProcSet only for assignments.
TKVNExprToken* TKVNExprParser::ParseSetStatement(std::int32_t options) {
  TKVNNodeHolder statement(StartStatement(*this, kProcSet));
  if (AcceptKeyword("LOG")) {
    statement->Code = kProcSetLogMessage;
    ExpectKeyword("MESSAGE");
  } else if (AcceptKeyword("STATUS")) {
    statement->Code = kProcSetStatusMessage;
    ExpectKeyword("MESSAGE");
  } else if (AcceptKeyword("PROGRESS")) {
    statement->Code = kProcSetProgress;
  }
  if (statement->Code != kProcSet) {
    ExpectKeyword("TO");
    statement->AddItem(ParsePredicate(options));
    return statement.Release();
  }
  do {
    TKVNExprToken* pair = NewNode(kKindContainer, kCodePlain);
    statement->AddItem(pair);
    // The target is read as a primary, which leaves the "=" for ExpectToken; a full expression
    // could take it as a comparison. The caller's options are replaced here by the table qualifier
    // alone, while the value on the right keeps them.
    pair->SetLeft(ParsePrimary(kAllowTableQualifier));
    ExpectToken('=');
    pair->SetRight(ParseDisjunction(options));
  } while (AcceptToken(','));
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseIfStatement(std::int32_t options) {
  TKVNNodeHolder statement(StartStatement(*this, kProcIf));
  // The two containers run in parallel: block i belongs to condition i. IF a THEN x ELSEIF b THEN
  // y ELSE z END IF gives the conditions a, b, nil and the blocks x, y, z.
  TKVNExprToken* conditions = NewNode(kKindContainer, kCodeIfConditions);
  statement->AddItem(conditions);
  TKVNExprToken* blocks = NewNode(kKindContainer, kCodeIfBlocks);
  statement->AddItem(blocks);
  do {
    conditions->AddItem(ParseDisjunction(options));
    ExpectKeyword("THEN");
    AddBranchBlock(*this, blocks, options);
  } while (AcceptKeyword("ELSEIF"));
  if (AcceptKeyword("ELSE")) {
    // The nil condition marks ELSE and keeps both lists the same length.
    conditions->AddItem(nullptr);
    AddBranchBlock(*this, blocks, options);
  }
  ExpectKeyword("END");
  ExpectKeyword("IF");
  return statement.Release();
}

// Produces the same parallel condition and block lists as IF, with both forms of CASE reduced to
// plain conditions. CASE x WHEN 1 .. WHEN 2 .. becomes the tests x = 1 and x = 2.
TKVNExprToken* TKVNExprParser::ParseCaseStatement(std::int32_t options) {
  TKVNNodeHolder statement(StartStatement(*this, kProcCase));
  TKVNExprToken* conditions = NewNode(kKindContainer, kCodeCaseConditions);
  statement->AddItem(conditions);
  TKVNExprToken* blocks = NewNode(kKindContainer, kCodeCaseBlocks);
  statement->AddItem(blocks);
  // The selector is only a pattern and is never linked into the statement, so it needs a holder of
  // its own, which frees it on return as well as on error.
  TKVNNodeHolder selector(IsKeyword("WHEN") ? nullptr : ParseDisjunction(options));
  // Demands at least one branch. The word is left unread, as the loop below tests for it again.
  CheckKeyword("WHEN");
  while (IsKeyword("WHEN")) {
    TKVNExprToken* test = nullptr;
    if (selector.Get() != nullptr) {
      // The comparison is linked to the conditions before its operands are parsed, so a failing
      // value frees it as well. Each branch gets its own copy of the selector, because a node
      // shared by several tests would be freed more than once.
      test = NewNode(kKindBinary, kOpEqual);
      test->SetDataType(kTypeBoolean);
      conditions->AddItem(test);
      test->SetLeft(CopyTree(selector.Get()));
    }
    NextToken();
    TKVNExprToken* value = ParseDisjunction(options);
    if (test != nullptr)
      test->SetRight(value);
    else
      conditions->AddItem(value);
    ExpectKeyword("THEN");
    AddBranchBlock(*this, blocks, options);
  }
  if (AcceptKeyword("ELSE")) {
    // As in IF, a nil condition stands for ELSE.
    conditions->AddItem(nullptr);
    AddBranchBlock(*this, blocks, options);
  }
  ExpectKeyword("END");
  ExpectKeyword("CASE");
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseLoopStatement(std::int32_t options) {
  // Loops nested in the body read the same member for their own labels, so this loop's label is
  // copied before the body is parsed. The copy is what the closing label is compared with.
  const std::string label = procedural_label_;
  TKVNNodeHolder statement(StartStatement(*this, kProcLoop));
  statement->Name = label;
  // The block is the only item; a plain LOOP has no condition.
  AddBranchBlock(*this, statement.Get(), options);
  ExpectKeyword("END");
  ExpectKeyword("LOOP");
  CheckClosingLabel(*this, label);
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseRepeatStatement(std::int32_t options) {
  const std::string label = procedural_label_;
  TKVNNodeHolder statement(StartStatement(*this, kProcRepeat));
  statement->Name = label;
  // Items follow the order of the text: the block is item 0 and the UNTIL condition item 1, the
  // reverse of WHILE.
  AddBranchBlock(*this, statement.Get(), options);
  ExpectKeyword("UNTIL");
  statement->AddItem(ParseDisjunction(options));
  ExpectKeyword("END");
  ExpectKeyword("REPEAT");
  CheckClosingLabel(*this, label);
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseWhileStatement(std::int32_t options) {
  const std::string label = procedural_label_;
  TKVNNodeHolder statement(StartStatement(*this, kProcWhile));
  statement->Name = label;
  // The condition is item 0 and the block item 1, so code that walks loops must tell WHILE from
  // REPEAT before using an item.
  statement->AddItem(ParseDisjunction(options));
  ExpectKeyword("DO");
  AddBranchBlock(*this, statement.Get(), options);
  ExpectKeyword("END");
  ExpectKeyword("WHILE");
  CheckClosingLabel(*this, label);
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseIterate(std::int32_t /*options*/) {
  TKVNNodeHolder statement(StartStatement(*this, kProcIterate));
  // The label is optional and goes into Name. It is not compared here with the labels of the
  // surrounding loops.
  if (IsNameToken()) {
    statement->Name = TokenText();
    NextToken();
  }
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseLeave(std::int32_t options) {
  // LEAVE has the same form as ITERATE, so only the Code is changed. Nothing after the call can
  // fail, so the node needs no holder.
  TKVNExprToken* statement = ParseIterate(options);
  statement->Code = kProcLeave;
  return statement;
}

TKVNExprToken* TKVNExprParser::ParseRaise(std::int32_t options) {
  TKVNNodeHolder statement(StartStatement(*this, kProcRaise));
  // RAISE ERROR is allowed everywhere, but RAISE alone needs the exception handling bit. The check
  // comes after the word is read because it depends on the token that follows.
  if (!IsKeyword("ERROR") && (options & kAllowExceptionHandling) == 0)
    NotAllowed(kNoExceptionHandling);
  if (AcceptKeyword("ERROR")) {
    ExpectKeyword("CODE");
    statement->AddItem(ParseArithmetic(options));
    ExpectKeyword("MESSAGE");
    statement->AddItem(ParseArithmetic(options));
  } else {
    // Two nil items keep code and message at items 0 and 1 and mark the form without ERROR.
    statement->AddItem(nullptr);
    statement->AddItem(nullptr);
  }
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseRetry(std::int32_t options) {
  // RETRY has a bit of its own, 0x2000000. Among the option sets in parse_options.h only
  // kErrorTriggerOptions (0x3000D10) contains it.
  if ((options & kAllowRetry) == 0) NotAllowed(kNoExceptionHandling);
  return StartStatement(*this, kProcRetry);
}

TKVNExprToken* TKVNExprParser::ParseAbort(std::int32_t /*options*/) {
  return StartStatement(*this, kProcAbort);
}

TKVNExprToken* TKVNExprParser::ParseUse(std::int32_t options) {
  // The bit is 0x80, which kScriptOptions (0x1001C80) and kJobOptions (0x1000C90) contain and the
  // procedure and trigger sets do not.
  if ((options & kAllowDatabaseOps) == 0) NotAllowed("database operations not allowed");
  TKVNNodeHolder statement(StartStatement(*this, kProcUse));
  // USE directly followed by the terminator is valid and gives a nil item. The terminator is only
  // looked at and stays for the caller.
  statement->AddItem(IsToken(TerminatorToken()) ? nullptr
                                                  : ParseName(kKindDatabaseName, "database name"));
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseCall(std::int32_t options) {
  TKVNNodeHolder statement(StartStatement(*this, kProcCall));
  // Without a name the call would take the punctuation after CALL as its name.
  if (!IsNameToken()) Expected("procedure name");
  statement->AddItem(ParseRoutineCall(options));
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParsePrepare(std::int32_t /*options*/) {
  TKVNNodeHolder statement(StartStatement(*this, kProcPrepare));
  statement->AddItem(ParseName(kKindStatementName, "statement name"));
  ExpectKeyword("FROM");
  // The statement text is an expression, not just a literal. It is parsed with the table qualifier
  // bit alone, whatever options the routine body has.
  statement->AddItem(ParseArithmetic(kAllowTableQualifier));
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseExecute(std::int32_t options) {
  TKVNNodeHolder statement(StartStatement(*this, kProcExecute));
  // Item 0 is the text expression for IMMEDIATE and a statement name otherwise, so the Code must
  // be checked before it is used. Item 1 is the argument list in both forms.
  if (AcceptKeyword("IMMEDIATE")) {
    statement->Code = kProcExecuteImmediate;
    statement->AddItem(ParseArithmetic(kAllowTableQualifier));
  } else {
    statement->AddItem(ParseName(kKindStatementName, "statement name"));
  }
  AddUsingList(*this, statement.Get(), options);
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseUnprepare(std::int32_t /*options*/) {
  TKVNNodeHolder statement(StartStatement(*this, kProcUnprepare));
  statement->AddItem(ParseName(kKindStatementName, "statement name"));
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseOpenCursor(std::int32_t options) {
  TKVNNodeHolder statement(StartStatement(*this, kProcOpen));
  statement->AddItem(ParseName(kKindCursorName, "cursor name"));
  // The arguments are item 1, an empty container when the cursor is opened without USING.
  AddUsingList(*this, statement.Get(), options);
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseCloseCursor(std::int32_t /*options*/) {
  TKVNNodeHolder statement(StartStatement(*this, kProcClose));
  statement->AddItem(ParseName(kKindCursorName, "cursor name"));
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseRefreshCursor(std::int32_t options) {
  // Has the same form as CLOSE, a cursor name alone, so only the Code differs.
  TKVNExprToken* statement = ParseCloseCursor(options);
  statement->Code = kProcRefresh;
  return statement;
}

TKVNExprToken* TKVNExprParser::ParseCursorDelete(std::int32_t /*options*/) {
  TKVNNodeHolder statement(StartStatement(*this, kProcDelete));
  ExpectKeyword("FROM");
  statement->AddItem(ParseName(kKindCursorName, "cursor name"));
  return statement.Release();
}

// Items are the orientation, the cursor name and the column pairs. The pairs are nil when the
// statement only moves the cursor.
TKVNExprToken* TKVNExprParser::ParseFetch(std::int32_t options) {
  TKVNNodeHolder statement(StartStatement(*this, kProcFetch));
  TKVNExprToken* orientation = NewNode(kKindContainer, kCodePlain);
  statement->AddItem(orientation);
  constexpr std::string_view kOrientations[] = {"NEXT", "PRIOR", "FIRST",
                                                "LAST", "ABSOLUTE", "RELATIVE"};
  // Option is the position in the list plus one, so the order of the words matters. NEXT gives 1;
  // RELATIVE is at index 5, gives 6 and, like ABSOLUTE, takes an offset as the container's item.
  // With no word written Option keeps the value from NewNode.
  for (std::int32_t i = 0; i < 6; ++i) {
    if (!AcceptKeyword(kOrientations[i])) continue;
    orientation->Option = i + 1;
    if (i >= 4) orientation->AddItem(ParsePrimary(options));
    break;
  }
  ExpectKeyword("FROM");
  statement->AddItem(ParseName(kKindCursorName, "cursor name"));
  // Either a column list or INTO starts the transfer part, and after a column list INTO is
  // required.
  if (!IsToken('(') && !IsKeyword("INTO")) {
    statement->AddItem(nullptr);
    return statement.Release();
  }
  // Linked to the statement before the targets are read, so a failure among them frees the pairs
  // already filled.
  TKVNExprToken* pairs = ParseColumnPairs(*this, options);
  statement->AddItem(pairs);
  ExpectKeyword("INTO");
  std::int32_t index = 0;
  do {
    // Targets are matched to columns by position. FETCH FROM c INTO a, b has no columns, so both
    // pairs are added here with only a Right.
    SetPairValue(*this, pairs, index++, ParseTargetVariable(options));
  } while (AcceptToken(','));
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseTargetVariable(std::int32_t options) {
  TKVNNodeHolder target(ParseName(kKindTargetVariable, "variable name"));
  // Item 0 is nil for a plain variable. For an array element it is a container around the
  // subscript, and the Kind changes as well.
  if (AcceptToken('[')) {
    target->Kind = kKindSubscriptedTarget;
    TKVNExprToken* index = NewNode(kKindContainer, kCodePlain);
    target->AddItem(index);
    index->AddItem(ParseArithmetic(options));
    ExpectToken(']');
  } else {
    target->AddItem(nullptr);
  }
  ParseCollateSuffix(target.Get(), options);
  return target.Release();
}

TKVNExprToken* TKVNExprParser::ParseCursorInsert(std::int32_t options) {
  TKVNNodeHolder statement(StartStatement(*this, kProcInsert));
  ExpectKeyword("INTO");
  statement->AddItem(ParseName(kKindCursorName, "cursor name"));
  // The column list may be left out; the values below then create their own pairs, without a Left.
  TKVNExprToken* pairs = ParseColumnPairs(*this, options);
  statement->AddItem(pairs);
  ExpectKeyword("VALUES");
  ExpectToken('(');
  std::int32_t index = 0;
  do {
    // Pairs values with columns by position, as FETCH does with its targets, but a value here may
    // be any expression.
    SetPairValue(*this, pairs, index++, ParseDisjunction(options));
  } while (AcceptToken(','));
  ExpectToken(')');
  return statement.Release();
}

TKVNExprToken* TKVNExprParser::ParseCursorUpdate(std::int32_t options) {
  TKVNNodeHolder statement(StartStatement(*this, kProcUpdate));
  statement->AddItem(ParseName(kKindCursorName, "cursor name"));
  TKVNExprToken* pairs = NewNode(kKindContainer, kCodePlain);
  statement->AddItem(pairs);
  ExpectKeyword("SET");
  // Each assignment writes its column and value together, so every finished pair has both sides
  // and SetPairValue is not needed.
  do {
    TKVNExprToken* pair = NewNode(kKindContainer, kCodePlain);
    pairs->AddItem(pair);
    // The column is read as an arithmetic expression, which leaves the "=" unread for the next
    // step. Names from legacy catalog objects become text here too, as in FETCH and INSERT.
    pair->SetLeft(ParseCursorColumn(*this, options));
    ExpectToken('=');
    pair->SetRight(ParseDisjunction(options));
  } while (AcceptToken(','));
  return statement.Release();
}

}  // namespace kvn
