// The expression rules of the parser, from the full expression down to the primaries and
// column references. Every routine owns what it builds until it returns it, so an error at
// any token frees the partly built tree; nesting is counted so that no text can build a tree
// deeper than the recursive tree operations can walk.
#include <string>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/text_conversions.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"

namespace kvn {
namespace {

// ANDed into the flags of each operand that must be a value, this clears only the wildcard bit and
// leaves the other permissions as they were.
constexpr std::int32_t kNoWildcard = ~kAllowWildcard;

}  // namespace

// The limit is tested before the count goes up, so a refused level leaves nesting_depth_ unchanged
// and the caller has nothing to give back for it.
void TKVNExprParser::EnterNesting() {
  if (nesting_depth_ >= kMaxNestingDepth) NotAllowed("expression nested too deeply");
  ++nesting_depth_;
}

// The position comes from the current token, so a routine calls this before it consumes the token
// the node should point at. Procedural nodes take the line of their statement instead. The caller
// owns the returned node.
TKVNExprToken* TKVNExprParser::NewNode(std::uint8_t kind, std::uint8_t code) {
  auto* node = new TKVNExprToken();
  node->Kind = kind;
  node->Code = code;
  node->Line = kind == kKindProcedural ? statement_line_ : token_line_;
  node->Column = TokenColumn();
  node->Position = token_start_;
  return node;
}

// The tree is held by a plain pointer here because ExpectEndOfExpression takes it by reference and
// frees it before raising the error.
TKVNExprToken* TKVNExprParser::ParseExpression(std::int32_t flags) {
  TKVNExprToken* tree = ParseDisjunction(flags);
  ExpectEndOfExpression(tree);
  return tree;
}

// Unlike ParseExpression, this and the two routines below do not require the text to end after the
// condition; the token that stopped the parse is left for the caller.
TKVNExprToken* TKVNExprParser::ParseCondition(std::int32_t flags) {
  return ParseDisjunction(flags);
}
TKVNExprToken* TKVNExprParser::ParseWhereCondition(std::int32_t flags) {
  return ParseDisjunction(flags);
}
TKVNExprToken* TKVNExprParser::ParseHavingCondition(std::int32_t flags) {
  return ParseDisjunction(flags);
}

// The first operand of a level is parsed with the wildcard still allowed, since "*" may turn out
// to be the whole item. This check rejects it, plain or qualified, once an operator shows that it
// is being used as a value.
void TKVNExprParser::CheckNotWildcard(const TKVNExprToken* node) {
  if (node != nullptr && node->Kind == kKindColumnRef && node->Name == "*")
    NotAllowed("columns wildcard (*) not allowed");
}

// The binary levels: each operator found by next_operator (which consumes it and returns its
// code, or 0 when none follows) joins the tree so far with the next operand. Each operator
// counts as one level of nesting, since the tree grows one deeper with it.
template <typename NextOperator, typename Operand>
TKVNExprToken* TKVNExprParser::ParseBinaryLevel(std::int32_t flags, bool boolean,
                                                NextOperator next_operator, Operand operand) {
  // Counts the operators this call has added to nesting_depth_. ChainRelease holds references, so
  // on return or on an error it takes back the final count, not the zero it started with.
  std::int32_t chain = 0;
  struct ChainRelease {
    std::int32_t& depth;
    std::int32_t& chain;
    ~ChainRelease() { depth -= chain; }
  } release{nesting_depth_, chain};
  // The loop makes the level left-associative: "a - b - c" first becomes (a - b), which then
  // becomes the left side of the second node. That is two levels of depth from one chain.
  TKVNNodeHolder tree((this->*operand)(flags));
  for (;;) {
    // Where the operator stands, kept as read: its column is worked out only when one follows.
    const std::int32_t line = token_line_;
    const std::int32_t line_start = token_line_start_;
    const std::int32_t position = token_start_;
    // This consumes the operator, which is why line, line start and position were copied first.
    const std::uint8_t code = next_operator();
    if (code == 0) return tree.Release();
    const std::int32_t column = ColumnAt(position, line_start);
    CheckNotWildcard(tree.Get());
    // Must come before ++chain: if it raises, the level was never counted and ChainRelease must
    // not subtract it.
    EnterNesting();
    ++chain;
    auto* node = new TKVNExprToken();
    TKVNNodeHolder held(node);
    node->Kind = kKindBinary;
    node->Code = code;
    node->Line = line;
    node->Column = column;
    node->Position = position;
    // An arithmetic node takes the type of its left operand alone, and it has to be read before
    // tree gives that operand up on the next line.
    node->SetDataType(boolean ? kTypeBoolean : tree->DataType);
    node->SetLeft(tree.Release());
    // The holder takes over the new node before the right operand is parsed, so an error in there
    // frees the node and the whole left side with it.
    tree.Reset(held.Release());
    node->SetRight((this->*operand)(flags & kNoWildcard));
  }
}

// OR binds loosest, then AND, then NOT, so "a OR b AND c" becomes OR(a, AND(b, c)).
TKVNExprToken* TKVNExprParser::ParseDisjunction(std::int32_t flags) {
  return ParseBinaryLevel(
      flags, true, [this]() -> std::uint8_t { return AcceptKeyword("OR") ? kOpOr : 0; },
      &TKVNExprParser::ParseConjunction);
}

TKVNExprToken* TKVNExprParser::ParseConjunction(std::int32_t flags) {
  return ParseBinaryLevel(
      flags, true, [this]() -> std::uint8_t { return AcceptKeyword("AND") ? kOpAnd : 0; },
      &TKVNExprParser::ParseNegation);
}

TKVNExprToken* TKVNExprParser::ParseArithmetic(std::int32_t flags) {
  return ParseBinaryLevel(
      flags, false,
      [this]() -> std::uint8_t {
        if (AcceptToken('+')) return kOpAdd;
        if (AcceptToken('-')) return kOpSubtract;
        // The scanner delivers "||" as two separate '|' tokens. The first one commits to the
        // operator, and a missing second one is an error.
        if (!AcceptToken('|')) return 0;
        ExpectToken('|');
        return kOpAdd;
      },
      &TKVNExprParser::ParseTerm);
}

// Operands of "+" and "-" come from here, so "2 + 3 * 4" is read as 2 + (3 * 4).
TKVNExprToken* TKVNExprParser::ParseTerm(std::int32_t flags) {
  return ParseBinaryLevel(
      flags, false,
      [this]() -> std::uint8_t {
        if (AcceptToken('*')) return kOpMultiply;
        if (AcceptToken('/')) return kOpDivide;
        return AcceptKeyword("MOD") ? kOpMod : 0;
      },
      &TKVNExprParser::ParseSigned);
}

// NOT covers a single predicate: "NOT a = 1 AND b = 2" becomes AND(NOT(a = 1), b = 2).
TKVNExprToken* TKVNExprParser::ParseNegation(std::int32_t flags) {
  if (!IsKeyword("NOT")) return ParsePredicate(flags);
  TKVNNodeHolder node(NewNode(kKindUnary, kOpNot));
  node->SetDataType(kTypeBoolean);
  NextToken();
  node->SetLeft(ParsePredicate(flags & kNoWildcard));
  return node.Release();
}

// Reads an arithmetic operand and at most one comparison or predicate after it. There is no loop,
// so in "a = b = c" the second "=" is left to the caller.
TKVNExprToken* TKVNExprParser::ParsePredicate(std::int32_t flags) {
  TKVNNodeHolder left(ParseArithmetic(flags));
  // Only the first operand can be a bare wildcard; everything after an operator is parsed with
  // these flags.
  const std::int32_t b = flags & kNoWildcard;

  std::uint8_t comparison = 0;
  if (IsToken('=') || IsToken('<') || IsToken('>')) {
    CheckNotWildcard(left.Get());
    // Created before the operator is consumed so that it carries the operator's position; the code
    // is filled in once the second character is known.
    TKVNNodeHolder node(NewNode(kKindBinary, 0));
    if (AcceptToken('=')) {
      comparison = kOpEqual;
    } else if (AcceptToken('<')) {
      // Two-character operators arrive as two tokens, so each first character looks for its
      // partner. Both "<>" and "><" give kOpNotEqual.
      comparison = AcceptToken('>') ? kOpNotEqual : AcceptToken('=') ? kOpLessOrEqual : kOpLess;
    } else {
      NextToken();
      comparison = AcceptToken('<')   ? kOpNotEqual
                   : AcceptToken('=') ? kOpGreaterOrEqual
                                      : kOpGreater;
    }
    node->Code = comparison;
    node->SetDataType(kTypeBoolean);
    node->SetLeft(left.Release());
    node->SetRight(ParseArithmetic(b));
    return node.Release();
  }

  const bool negated = IsKeyword("NOT");
  // In a column expression, "NOT NULL" after the value is not part of it. In "0 NOT NULL" the
  // constant is returned with NOT still the current token; PeekKeyword looks ahead and restores
  // the scanner.
  if (negated && (flags & kColumnExpression) != 0 && PeekKeyword("NULL")) return left.Release();
  const bool is_contains = IsKeyword("CONTAINS") || IsKeyword("DOES");
  if (!negated && !is_contains && !IsKeyword("LIKE") && !IsKeyword("BETWEEN") &&
      !IsKeyword("IN") && !IsKeyword("IS"))
    return left.Release();

  // Placed after the early returns so that a lone "*" with no predicate behind it still passes.
  CheckNotWildcard(left.Get());
  if (is_contains && (flags & kAllowContains) == 0)
    NotAllowed("CONTAINS and DOES NOT CONTAIN operators not allowed");
  TKVNNodeHolder node(NewNode(kKindPredicate, 0));
  node->SetDataType(kTypeBoolean);
  node->AddItem(left.Release());
  if (negated) {
    NextToken();
    // NOT before CONTAINS or IS ends here as an error; those negations are written DOES NOT
    // CONTAIN and IS NOT NULL.
    if (!IsKeyword("BETWEEN") && !IsKeyword("LIKE") && !IsKeyword("IN"))
      Expected("BETWEEN, LIKE, IN");
  }

  if (AcceptKeyword("BETWEEN")) {
    node->Code = negated ? kPredNotBetween : kPredBetween;
    // The bounds are arithmetic, which stops at AND. In "x BETWEEN 1 AND 5 AND y = 2" the first
    // AND separates the bounds and the second is left to ParseConjunction. Items 1 and 2 are the
    // low and high bounds.
    node->AddItem(ParseArithmetic(b));
    ExpectKeyword("AND");
    node->AddItem(ParseArithmetic(b));
  } else if (AcceptKeyword("LIKE")) {
    node->Code = negated ? kPredNotLike : kPredLike;
    node->AddItem(ParseArithmetic(b));
    // Item 2 exists only when ESCAPE is written, so its presence is shown by the item count, not
    // by a nil.
    if (AcceptKeyword("ESCAPE")) node->AddItem(ParsePrimary(b));
  } else if (AcceptKeyword("IN")) {
    node->Code = negated ? kPredNotIn : kPredIn;
    ExpectToken('(');
    // At least one item is required, so "IN ()" is an error. Where the flags allow queries, a
    // SELECT here becomes an item like any other.
    do {
      node->AddItem(ParseArithmetic(b));
    } while (AcceptToken(','));
    ExpectToken(')');
  } else if (AcceptKeyword("IS")) {
    if (AcceptKeyword("NOT")) {
      node->Code = kPredIsNotNull;
      // Only checks the word without consuming it, so that the constant built below gets the
      // position of NULL.
      CheckKeyword("NULL");
    } else {
      node->Code = kPredIsNull;
      if (!IsKeyword("NULL")) Expected("NULL, NOT");
    }
    TKVNExprToken* null_constant = NewNode(kKindConstant, 0);
    null_constant->Text = "NULL";
    node->AddItem(null_constant);
    NextToken();
  } else if (AcceptKeyword("CONTAINS")) {
    node->Code = kPredContains;
    node->AddItem(ParsePrimary(b));
  } else {
    NextToken();  // DOES
    ExpectKeyword("NOT");
    ExpectKeyword("CONTAIN");
    node->Code = kPredDoesNotContain;
    node->AddItem(ParsePrimary(b));
  }
  return node.Release();
}

// A leading "+" leaves no node. The operand is a primary, so a second sign directly after the
// first is an error, while "-(-1)" is accepted. Numbers are scanned unsigned, so "-5" is a
// negation of the constant 5.
TKVNExprToken* TKVNExprParser::ParseSigned(std::int32_t flags) {
  if (AcceptToken('+')) return ParsePrimary(flags & kNoWildcard);
  if (!IsToken('-')) return ParsePrimary(flags);
  TKVNNodeHolder node(NewNode(kKindUnary, kOpNegate));
  NextToken();
  node->SetLeft(ParsePrimary(flags & kNoWildcard));
  node->SetDataType(node->Left()->DataType);
  return node.Release();
}

// A constant of the type at the current token, with its text; the token is consumed.
static TKVNExprToken* TakeConstant(TKVNExprParser& parser, std::int32_t data_type,
                                   std::string text) {
  // The node is made and filled before the token is consumed, as its position comes from that
  // token.
  TKVNNodeHolder node(parser.NewNode(kKindConstant, 0));
  node->SetDataType(data_type);
  node->Text = std::move(text);
  parser.NextToken();
  return node.Release();
}

TKVNExprToken* TKVNExprParser::ParsePrimary(std::int32_t flags) {
  // Parentheses, arguments and subqueries all reach their inner expressions through this routine,
  // so guarding it here bounds the recursion.
  DepthGuard guard(*this);
  switch (token_kind_) {
    case kTokenIdentifier: {
      if (IsKeyword("TRUE") || IsKeyword("FALSE"))
        return TakeConstant(*this, kTypeBoolean, TokenRawText());
      if (IsKeyword("NULL")) return TakeConstant(*this, 0, TokenRawText());
      static constexpr struct {
        const char* word;
        std::int32_t type;
        const char* description;
      } kDateTimeLiterals[] = {{"DATE", kTypeDate, "date constant"},
                               {"TIME", kTypeTime, "time constant"},
                               {"TIMESTAMP", kTypeTimestamp, "timestamp constant"}};
      for (const auto& literal : kDateTimeLiterals) {
        // Once one of these words is seen, a string must follow; a column with such a name has to
        // be quoted, which takes the kTokenQuotedName path.
        if (!IsKeyword(literal.word)) continue;
        NextToken();
        if (!IsStringToken()) Expected(literal.description);
        const std::string text = TokenText();
        TKVNExprToken* node = TakeConstant(*this, literal.type, text);
        // The length is that of the text after doubled quotes are undone: 'it''s' gives 4.
        node->Length = static_cast<std::int32_t>(text.size());
        return node;
      }
      if (IsKeyword("INTERVAL")) {
        // Made before INTERVAL is consumed, so it points at that word, whereas the date and time
        // constants above point at their string.
        TKVNNodeHolder node(NewNode(kKindConstant, 0));
        NextToken();
        if (!IsStringToken()) Expected("interval constant");
        node->Text = TokenText();
        NextToken();
        std::int32_t data_type = 0;
        std::int32_t sub_type = 0;
        if (!ParseIntervalQualifier(data_type, sub_type))
          Expected("YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND");
        node->SetDataType(data_type);
        node->SetSubType(sub_type);
        return node.Release();
      }
      if (IsKeyword("SELECT") || IsKeyword("TABLE")) {
        if ((flags & kAllowQueries) == 0) NotAllowed("query expression not allowed");
        // Marks where the query starts, so that PopMarkText can return its source up to the start
        // of the token after it. The outer mark is stacked, which lets queries nest.
        PushMark();
        // A nested query may not use INTO, and it may gain parameters that the surrounding
        // expression lacks.
        std::int32_t query_flags = flags & ~kAllowInto;
        if ((flags & kSubqueryParameters) != 0) query_flags |= kAllowParameters;
        TKVNExprToken* query = ParseQuery(query_flags);
        query->Text = PopMarkText();
        return query;
      }
      if (const std::uint8_t code = FunctionCode(); code != 0) {
        // A function keyword without a registered routine falls through and is read as an ordinary
        // function call or column name.
        if (TKVNParseRoutine routine = FunctionRoutine(code)) return (this->*routine)(flags);
      }
      return ParseFunctionOrColumn(flags);
    }
    case kTokenString: {
      const std::string text = TokenText();
      TKVNExprToken* node = TakeConstant(*this, kTypeCharacter, text);
      node->Length = static_cast<std::int32_t>(text.size());
      return node;
    }
    case kTokenQuotedName:
      return ParseColumnRef(flags);
    case kTokenCharCode: {
      const std::string raw = TokenRawText();
      char code = 0;
      // The scanner accepts a "#" with no digits after it, so the size test rejects that before
      // any conversion.
      if (raw.size() < 2 || !IsByteText(raw) || !TextToCharCode(raw, code))
        Expected("character constant");
      TKVNExprToken* node = TakeConstant(*this, kTypeCharacter, std::string(1, code));
      node->Length = 1;
      return node;
    }
    case kTokenInteger:
    case kTokenReal: {
      const std::string raw = TokenRawText();
      // Float is the fallback: an integer token that fits neither integer type is kept as a float
      // if its text is one. The scanner also takes "1.2.3" as one real token, which is left for
      // IsFloatText to judge.
      std::int32_t data_type = kTypeFloat;
      if (token_kind_ == kTokenInteger && IsIntegerText(raw, false))
        data_type = kTypeInteger;
      else if (token_kind_ == kTokenInteger && IsInt64Text(raw))
        data_type = kTypeBigInt;
      else if (!IsFloatText(raw))
        Expected("numeric constant");
      return TakeConstant(*this, data_type, raw);
    }
    case kTokenHexBytes: {
      const std::string digits = TokenText();
      TKVNExprToken* node = TakeConstant(*this, kTypeBytes, digits);
      // Two hex digits make one byte: X'0A1B' has the text 0A1B and length 2.
      node->Length = static_cast<std::int32_t>(digits.size() / 2);
      return node;
    }
    case '(':
      return ParseParenthesized(flags);
    case '*': {
      if ((flags & kAllowWildcard) == 0) NotAllowed("columns wildcard (*) not allowed");
      TKVNNodeHolder node(NewNode(kKindColumnRef, 0));
      node->Name = "*";
      // Two nil items fill the subscript and COLLATE places that a column reference has.
      node->AddItem(nullptr);
      node->AddItem(nullptr);
      NextToken();
      return node.Release();
    }
    case '?': {
      if ((flags & kAllowParameters) == 0) NotAllowed("dynamic parameter references not allowed");
      TKVNNodeHolder node(NewNode(kKindDynamicParameter, 0));
      NextToken();
      return node.Release();
    }
    default:
      break;
  }
  // A token the scanner could not read also ends here, and RaiseParseError then rethrows the
  // scanner's own error.
  Expected("expression");
}

TKVNExprToken* TKVNExprParser::ParseParenthesized(std::int32_t flags) {
  NextToken();
  // A forced row applies to this pair of parentheses only. Rows stay allowed inside only when
  // another "(" follows at once, so "((1, 2))" can be read but "(1 + (2, 3))" cannot.
  std::int32_t inner_flags = flags & kNoWildcard & ~kForceRowValue;
  if (!IsToken('(')) inner_flags &= ~kAllowRowValues;
  TKVNNodeHolder tree(ParseDisjunction(inner_flags));
  tree->Parenthesized = 1;
  // With kForceRowValue even "(a)" becomes a row, of one item.
  if (IsToken(',') || (flags & kForceRowValue) != 0) {
    if ((flags & kAllowRowValues) == 0) NotAllowed("row values not allowed");
    TKVNExprToken* row = new TKVNExprToken();
    row->Kind = kKindRowValue;
    CopyPosition(*row, *tree.Get());
    // The parentheses turned out to belong to the row, not to its first item.
    tree->Parenthesized = 0;
    row->AddItem(tree.Release());
    // The row now owns the first item and the holder owns the row, so an error in a later item
    // frees them all; row stays valid as a plain pointer.
    tree.Reset(row);
    while (AcceptToken(','))
      row->AddItem(ParseDisjunction(flags & kNoWildcard & ~kAllowRowValues & ~kForceRowValue));
  }
  ExpectToken(')');
  // "(a - b) DAY" turns the finished subtraction into a date difference with the qualifier's type.
  // Without a qualifier it stays a subtraction.
  if (tree->Kind == kKindBinary && tree->Code == kOpSubtract) {
    std::int32_t data_type = 0;
    std::int32_t sub_type = 0;
    if (ParseIntervalQualifier(data_type, sub_type)) {
      tree->Code = kOpDateDifference;
      tree->SetDataType(data_type);
      tree->SetSubType(sub_type);
    }
  }
  return tree.Release();
}

// Appends to a node the caller still owns and returns that same node. An empty list is accepted,
// but a trailing comma is not, since an expression must follow each comma.
TKVNExprToken* TKVNExprParser::ParseArguments(TKVNExprToken* node, std::int32_t flags) {
  ExpectToken('(');
  if (!IsToken(')')) {
    do {
      node->AddItem(ParseDisjunction(flags & kNoWildcard));
    } while (AcceptToken(','));
  }
  ExpectToken(')');
  return node;
}

TKVNExprToken* TKVNExprParser::ParseFunctionOrColumn(std::int32_t flags) {
  // Only a "(" after the name makes it a call; the peek leaves the name as the current token for
  // either branch.
  if (!PeekToken('(')) return ParseColumnRef(flags);
  if ((flags & kNoUserFunctions) != 0) NotAllowed("user-defined function references not allowed");
  TKVNNodeHolder node(NewNode(kKindFunctionCall, kFuncUserDefined));
  node->Name = TokenText();
  NextToken();
  ParseArguments(node.Get(), flags);
  return node.Release();
}

// The current token is taken as the name untested, so the caller must have checked it. The
// parentheses may be missing altogether.
TKVNExprToken* TKVNExprParser::ParseRoutineCall(std::int32_t flags) {
  TKVNNodeHolder node(NewNode(kKindRoutineCall, 0));
  node->Name = TokenText();
  NextToken();
  if (IsToken('(')) ParseArguments(node.Get(), flags);
  return node.Release();
}

TKVNExprToken* TKVNExprParser::ParseColumnRef(std::int32_t flags) {
  TKVNNodeHolder node(NewNode(kKindColumnRef, 0));
  node->Name = TokenText();
  NextToken();
  if (IsToken('.')) {
    if ((flags & kAllowTableQualifier) == 0) NotAllowed("table qualifier not allowed");
    NextToken();
    // The first name was stored as the column until the dot showed it to be the qualifier.
    node->SchemaName = node->Name;
    if (IsNameToken()) {
      node->Name = TokenText();
      NextToken();
    } else if (IsToken('*')) {
      // A wildcard cannot be subscripted, so "t.*[" is refused even where wildcards are allowed.
      if ((flags & kAllowWildcard) == 0 || PeekToken('['))
        NotAllowed("columns wildcard (*) not allowed");
      node->Name = "*";
      NextToken();
    } else {
      Expected("column name");
    }
  }
  if (IsToken('[')) {
    TKVNExprToken* subscript = NewNode(kKindContainer, kCodePlain);
    // Attached while still empty, so that node frees it if the subscript fails to parse.
    node->AddItem(subscript);
    NextToken();
    subscript->AddItem(ParseArithmetic(flags & kNoWildcard));
    ExpectToken(']');
  } else {
    // The nil keeps COLLATE at item 1 when there is no subscript.
    node->AddItem(nullptr);
  }
  ParseCollateSuffix(node.Get(), flags);
  return node.Release();
}

// Relies on the caller having added item 0. It always adds item 1, and item 2 for the direction
// only under kAllowOrdering, with nil where nothing was written.
void TKVNExprParser::ParseCollateSuffix(TKVNExprToken* node, std::int32_t flags) {
  if ((flags & kNoCollate) == 0 && IsKeyword("COLLATE")) {
    TKVNExprToken* collate = NewNode(kKindContainer, kClauseCollate);
    node->AddItem(collate);
    NextToken();
    collate->AddItem(ParseCollationName());
  } else {
    node->AddItem(nullptr);
  }
  if ((flags & kAllowOrdering) == 0) return;
  if (IsKeyword("ASC") || IsKeyword("ASCENDING")) {
    node->AddItem(NewNode(kKindContainer, kClauseAsc));
    NextToken();
  } else if (IsKeyword("DESC") || IsKeyword("DESCENDING")) {
    node->AddItem(NewNode(kKindContainer, kClauseDesc));
    NextToken();
  } else {
    node->AddItem(nullptr);
  }
}

TKVNExprToken* TKVNExprParser::ParseCollationName() {
  if (!IsNameToken()) Expected("collation name");
  TKVNExprToken* node = NewNode(kKindCollationName, 0);
  node->Name = TokenText();
  NextToken();
  return node;
}

}  // namespace kvn
