// The built-in function calls. Most take a fixed argument list described by a row of the
// table below; aggregates, TRIM, EXTRACT, RAND and the current date and time have routines
// of their own, and CAST and CASE live with the type grammar. Every routine starts on the
// function's name and returns a node of kind 26 with the arguments as items, in order.
#include <array>
#include <string>

#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"

namespace kvn {
namespace {

// With kOptional the argument list is read when a "(" follows the name, so the bare name and the
// name with "()" give the same node. A row such as 66 that is optional but has a required step may
// be written bare, yet once the "(" is there its argument must follow.
enum class Parens : std::uint8_t { kRequired, kOptional };

// How an argument is read: arithmetic, full expression, full expression with the call's own
// flags, primary, predicate, cursor name, statement name.
enum class Arg : std::uint8_t { kNone, kArith, kExpr, kExprSameFlags, kPrimary, kPredicate,
                                // These two are read as plain names by ParseObjectName, not as
                                // expressions; the validator later checks the item's kind.
                                kCursor, kStatement };

// Steps are read from left to right, and the first step with kNone ends the list. An optional step
// whose separator is missing ends it as well, so a step placed behind an optional one can't be
// reached without it.
struct ArgStep {
  Arg arg = Arg::kNone;
  const char* keyword = nullptr;  // the word that, like ",", comes before it; "," for a comma only
  bool optional = false;          // the step and its separator may be left out
  bool repeat = false;            // further "," arguments of the same kind
};

// Rows fill these members by position, so a new member belongs at the end with a default, or all
// rows shift. A zero in data_type, sub_type or scale means that the parser leaves that attribute
// of the node alone.
struct FunctionForm {
  std::uint8_t code;
  std::int32_t data_type;  // 0 = set by the validator
  std::int32_t sub_type;
  Parens parens;
  // Slots that a row doesn't fill keep the default step, whose kNone marks the end of the list.
  std::array<ArgStep, 3> steps;
  // Set for codes 47 and 48, which are refused unless the caller's flags hold
  // kAllowExceptionHandling.
  bool exception_handling = false;
  std::int32_t scale = 0;
};

constexpr ArgStep kArith{Arg::kArith};
constexpr ArgStep kExpr{Arg::kExpr};
// A required step behind a separator. For a word, ParseArgumentListFunction takes a comma in its
// place too.
constexpr ArgStep Then(Arg arg, const char* keyword) { return {arg, keyword}; }
constexpr ArgStep Optional(Arg arg, const char* keyword) { return {arg, keyword, true}; }

// The order of rows doesn't matter, but a code may stand here once, since FormOf keeps the last
// row it meets. Row 97 shows the three steps at work: "(s FROM 2 FOR 3)" and "(s, 2, 3)" both give
// the items s, 2, 3, while "(s FROM 2)" gives two items.
constexpr FunctionForm kForms[] = {
    {73, kTypeCharacter, 0, Parens::kRequired, {kArith}},
    {107, kTypeCharacter, 0, Parens::kRequired, {kArith}},
    {67, kTypeCharacter, 0, Parens::kRequired, {kArith, Then(Arg::kArith, "FOR")}},
    {87, kTypeCharacter, 0, Parens::kRequired, {kArith, Then(Arg::kArith, "FOR")}},
    {85, kTypeCharacter, 0, Parens::kRequired, {kArith, Then(Arg::kArith, "FOR")}},
    {33, kTypeCharacter, 0, Parens::kRequired, {kArith, Then(Arg::kArith, "WITH")}},
    {68, kTypeInteger, 0, Parens::kRequired, {kArith}},
    {97, kTypeCharacter, 0, Parens::kRequired,
     {kArith, Then(Arg::kArith, "FROM"), Optional(Arg::kArith, "FOR")}},
    {86, kTypeCharacter, 0, Parens::kRequired,
     {kArith, Then(Arg::kArith, "WITH"), Then(Arg::kArith, "IN")}},
    {80, kTypeInteger, 0, Parens::kRequired, {kArith, Then(Arg::kArith, "IN")}},
    {77, kTypeInteger, 0, Parens::kRequired, {kArith, Then(Arg::kArith, "IN")}},
    {18, 0, 0, Parens::kRequired, {kArith}},
    {88, 0, 0, Parens::kRequired, {kArith, Optional(Arg::kPrimary, "TO")}},
    {105, 0, 0, Parens::kRequired, {kArith, Optional(Arg::kPrimary, "TO")}},
    {19, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {20, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {21, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {34, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {35, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {45, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {50, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {71, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {72, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {83, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {94, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {95, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {100, kTypeFloat, 0, Parens::kRequired, {kArith}},
    {22, kTypeFloat, 0, Parens::kRequired, {kArith, Then(Arg::kArith, ",")}},
    {81, kTypeFloat, 0, Parens::kRequired, {kArith, Then(Arg::kArith, "TO")}},
    {29, kTypeBigInt, 0, Parens::kRequired, {kArith}},
    {62, kTypeBigInt, 0, Parens::kRequired, {kArith}},
    {93, kTypeInteger, 0, Parens::kRequired, {kArith}},
    {79, kTypeFloat, 0, Parens::kOptional, {}},
    {82, kTypeCharacter, 0, Parens::kRequired, {kArith, Optional(Arg::kArith, "USING")}},
    {25, 0, 0, Parens::kRequired, {ArgStep{Arg::kPredicate}}},
    {65, 0, 0, Parens::kRequired,
     {ArgStep{Arg::kExprSameFlags}, Then(Arg::kExprSameFlags, "THEN"),
      Then(Arg::kExprSameFlags, "ELSE")}},
    {64, 0, 0, Parens::kRequired, {kExpr, Then(Arg::kExpr, "THEN"), Then(Arg::kExpr, "ELSE")}},
    {76, 0, 0, Parens::kRequired, {kExpr, Then(Arg::kExpr, ",")}},
    {30, 0, 0, Parens::kRequired, {ArgStep{Arg::kExpr, nullptr, false, true}}},
    {49, kTypeBoolean, 0, Parens::kRequired, {ArgStep{Arg::kPrimary}}},
    {66, kTypeBoolean, 0, Parens::kOptional, {kArith}},
    {17, kTypeBoolean, 0, Parens::kOptional, {}},
    {70, kTypeBoolean, 0, Parens::kOptional, {}},
    {47, kTypeInteger, 0, Parens::kOptional, {}, true},
    {48, kTypeCharacter, 0, Parens::kOptional, {}, true},
    {24, kTypeBoolean, 0, Parens::kRequired, {ArgStep{Arg::kCursor}}},
    {46, kTypeBoolean, 0, Parens::kRequired, {ArgStep{Arg::kCursor}}},
    {92, kTypeBoolean, 0, Parens::kRequired, {ArgStep{Arg::kCursor}}},
    {89, kTypeInteger, 0, Parens::kRequired, {ArgStep{Arg::kCursor}}},
    {31, kTypeInteger, 0, Parens::kRequired, {ArgStep{Arg::kCursor}}},
    {32, kTypeCharacter, 0, Parens::kRequired, {ArgStep{Arg::kCursor}, Then(Arg::kArith, ",")}},
    {90, kTypeInteger, 0, Parens::kRequired, {ArgStep{Arg::kStatement}}},
    {78, kTypeCharacter, 0, Parens::kOptional, {}},
    {37, kTypeCharacter, 0, Parens::kOptional, {}},
    {38, kTypeCharacter, 0, Parens::kOptional, {}},
    {43, kTypeCharacter, 0, Parens::kOptional, {}},
    {40, kTypeCharacter, kSubTypeGuid, Parens::kOptional, {}},
    {44, kTypeDecimal, 0, Parens::kOptional, {}, false, 2},
};

// The lookup table is built on the first call and then shared. It gives nil for a code without a
// row, and ParseArgumentListFunction uses the result unchecked, which holds because that routine
// is registered for just the codes of kForms.
const FunctionForm* FormOf(std::uint8_t code) {
  static const std::array<const FunctionForm*, 256> forms = [] {
    // The braces set all 256 slots to nil, and a code of type uint8_t can't index outside them.
    std::array<const FunctionForm*, 256> table{};
    for (const FunctionForm& form : kForms) table[form.code] = &form;
    return table;
  }();
  return forms[code];
}

// The field word isn't kept as an argument: it chooses the code of the call. EXTRACT(YEAR FROM d)
// becomes a node of code 61 whose single item is d.
struct ExtractField {
  const char* word;
  std::uint8_t code;
};

constexpr ExtractField kExtractFields[] = {
    {"YEAR", 61},   {"MONTH", 57},  {"WEEK", 60},   {"DAY", 52},    {"DAYOFWEEK", 53},
    {"DAYOFYEAR", 54}, {"HOUR", 55}, {"MINUTE", 56}, {"SECOND", 59}, {"MSECOND", 58},
};

constexpr std::uint8_t kCodeCast = 28;
constexpr std::uint8_t kCodeCase = 63;
// Selects the parse routine and doesn't stay in the finished node, which carries one of the field
// codes 52 to 61.
constexpr std::uint8_t kCodeExtract = 51;
constexpr std::uint8_t kCodeRand = 84;
// Like kCodeExtract, this selects the routine; the node ends up with one of the three side codes
// that follow.
constexpr std::uint8_t kCodeTrim = 101;
constexpr std::uint8_t kCodeTrimBoth = 102;
constexpr std::uint8_t kCodeTrimLeading = 103;
constexpr std::uint8_t kCodeTrimTrailing = 104;
constexpr std::uint8_t kCodeCurrentDate = 39;
constexpr std::uint8_t kCodeCurrentTime = 41;
constexpr std::uint8_t kCodeCurrentTimestamp = 42;

// A name token as a node of the kind, or the "Expected" error with the description.
TKVNExprToken* ParseObjectName(TKVNExprParser& parser, std::uint8_t kind,
                               const char* description) {
  // The lines below count on Expected not returning; otherwise the text of a token that is no name
  // would become the name.
  if (!parser.IsNameToken()) parser.Expected(description);
  TKVNExprToken* node = parser.NewNode(kind, 0);
  // The text has to be taken before NextToken moves on to the following token.
  node->Name = parser.TokenText();
  parser.NextToken();
  return node;
}

}  // namespace

// Fills the dispatch table that leads from a function's code to its parse routine. A later entry
// replaces an earlier one for the same code, so a function with a routine of its own must not also
// have a row in kForms.
void TKVNExprParser::RegisterFunctionRoutines() {
  auto set = [this](std::uint8_t code, TKVNParseRoutine routine) {
    // The table starts at the first function code, so a smaller code would index in front of it.
    function_dispatch_[code - kFirstFunctionCode] = routine;
  };
  // All rows share one routine, which finds its row again through FunctionCode. A function with a
  // plain argument list therefore needs a row and no new routine.
  for (const FunctionForm& form : kForms) set(form.code, &TKVNExprParser::ParseArgumentListFunction);
  for (std::uint8_t code : {kFuncSum, kFuncRunSum, kFuncAvg, kFuncStdDev, kFuncMin, kFuncMax})
    set(code, &TKVNExprParser::ParseAggregateFunction);
  set(kFuncCount, &TKVNExprParser::ParseCountFunction);
  set(kFuncList, &TKVNExprParser::ParseListFunction);
  set(kCodeTrim, &TKVNExprParser::ParseTrimFunction);
  for (std::uint8_t code : {kCodeTrimBoth, kCodeTrimLeading, kCodeTrimTrailing})
    set(code, &TKVNExprParser::ParseSideTrimFunction);
  set(kCodeExtract, &TKVNExprParser::ParseExtractFunction);
  set(kCodeCast, &TKVNExprParser::ParseCastFunction);
  set(kCodeCase, &TKVNExprParser::ParseCaseFunction);
  set(kCodeRand, &TKVNExprParser::ParseRandFunction);
  for (std::uint8_t code : {kCodeCurrentDate, kCodeCurrentTime, kCodeCurrentTimestamp})
    set(code, &TKVNExprParser::ParseCurrentTimeFunction);
}

// Walks the row's steps: separator first, then the argument in the manner the step names. Words
// and commas leave no trace in the node, so later stages see the same items whichever way the call
// was written.
TKVNExprToken* TKVNExprParser::ParseArgumentListFunction(std::int32_t flags) {
  const FunctionForm& form = *FormOf(FunctionCode());
  if (form.exception_handling && (flags & kAllowExceptionHandling) == 0)
    NotAllowed("exception handling statements and functions not allowed");
  // COUNT allows a "*" as its argument by passing kAllowWildcard down. Taking the flag away here
  // keeps a call nested in COUNT from accepting a "*" of its own.
  const std::int32_t b = flags & ~kAllowWildcard;
  // The holder keeps the unfinished call until Release hands it to the caller; a parse error
  // leaves the routine before that.
  TKVNNodeHolder node(NewNode(kKindFunctionCall, form.code));
  NextToken();
  auto parse = [&](Arg arg) -> TKVNExprToken* {
    switch (arg) {
      case Arg::kArith: return ParseArithmetic(b);
      case Arg::kExpr: return ParseDisjunction(b);
      // Used by row 65, whose arguments see the caller's flags unchanged, the wildcard flag
      // included; row 64 reads its arguments with that flag removed.
      case Arg::kExprSameFlags: return ParseDisjunction(flags);
      case Arg::kPrimary: return ParsePrimary(b);
      case Arg::kPredicate: return ParsePredicate(b);
      case Arg::kCursor: return ParseObjectName(*this, kKindCursorName, "cursor name");
      case Arg::kStatement: return ParseObjectName(*this, kKindStatementName, "statement name");
      // Not reached from the loop below, which stops at a kNone step before parsing it.
      case Arg::kNone: break;
    }
    return nullptr;
  };
  const bool has_arguments = form.steps[0].arg != Arg::kNone;
  // An optional list without "(" skips the whole block, leaving the node without items and the
  // current token just behind the name.
  if (form.parens == Parens::kRequired || IsToken('(')) {
    ExpectToken('(');
    for (const ArgStep& step : form.steps) {
      if (step.arg == Arg::kNone || !has_arguments) break;
      // The first step of a row has no separator and goes straight to its argument.
      if (step.keyword != nullptr) {
        const bool comma_only = step.keyword[0] == ',';
        // A word may be replaced by a comma, so row 67 takes "(s FOR 3)" as well as "(s, 3)". A
        // step whose separator is the comma itself has no word to try.
        const bool separated =
            comma_only ? AcceptToken(',') : AcceptKeyword(step.keyword) || AcceptToken(',');
        if (!separated) {
          // Nothing has been consumed at this point, so the ")" expected after the loop reports
          // whatever stands here instead of the separator.
          if (step.optional) break;
          // The comma is already known to be missing, so this call serves to raise the error; a
          // word step gets the message naming both choices.
          if (comma_only) ExpectToken(',');
          Expected(std::string(step.keyword) + " or ,");
        }
      }
      node->AddItem(parse(step.arg));
      // Row 30 reads "(a, b, c)" as three items this way. One argument is enough for the parser;
      // RuleCoalesce demands the second.
      if (step.repeat) {
        while (AcceptToken(',')) node->AddItem(parse(step.arg));
      }
    }
    ExpectToken(')');
  }
  // The type goes first because each setter applies the type rules to the other attributes, and a
  // type set last could undo the sub-type or scale. Row 44 becomes a decimal and then gets scale
  // 2.
  if (form.data_type != 0) node->SetDataType(form.data_type);
  if (form.sub_type != 0) node->SetSubType(form.sub_type);
  if (form.scale != 0) node->SetScale(form.scale);
  return node.Release();
}

// Serves six codes that differ here in whether DISTINCT is taken. No type is set, since the result
// depends on the argument, whose type the validator finds out.
TKVNExprToken* TKVNExprParser::ParseAggregateFunction(std::int32_t flags) {
  if ((flags & kAllowAggregates) == 0) NotAllowed("aggregate functions not allowed");
  const std::uint8_t code = FunctionCode();
  TKVNNodeHolder node(NewNode(kKindFunctionCall, code));
  NextToken();
  ExpectToken('(');
  // The code is tested before AcceptKeyword because that call consumes the word. For the minimum
  // and maximum a DISTINCT stays in place and is read as the start of the argument.
  if (code != kFuncMin && code != kFuncMax && AcceptKeyword("DISTINCT")) node->Option = 1;
  node->AddItem(ParseArithmetic(flags & ~kAllowWildcard));
  ExpectToken(')');
  return node.Release();
}

// Differs from the other aggregates in allowing "*", but adds that permission just for the form
// without DISTINCT.
TKVNExprToken* TKVNExprParser::ParseCountFunction(std::int32_t flags) {
  if ((flags & kAllowAggregates) == 0) NotAllowed("aggregate functions not allowed");
  TKVNNodeHolder node(NewNode(kKindFunctionCall, kFuncCount));
  NextToken();
  ExpectToken('(');
  if (AcceptKeyword("DISTINCT")) {
    node->Option = 1;
    node->AddItem(ParseArithmetic(flags));
  } else {
    node->AddItem(ParseArithmetic(flags | kAllowWildcard));
  }
  ExpectToken(')');
  return node.Release();
}

// The delimiter is optional: LIST(a) has one item, while LIST(a USING ';') and LIST(a, ';') have
// two. RuleList copes with the absent second item because Item gives nil for it.
TKVNExprToken* TKVNExprParser::ParseListFunction(std::int32_t flags) {
  if ((flags & kAllowAggregates) == 0) NotAllowed("aggregate functions not allowed");
  const std::int32_t b = flags & ~kAllowWildcard;
  TKVNNodeHolder node(NewNode(kKindFunctionCall, kFuncList));
  NextToken();
  ExpectToken('(');
  if (AcceptKeyword("DISTINCT")) node->Option = 1;
  node->AddItem(ParseArithmetic(b));
  if (AcceptKeyword("USING") || AcceptToken(',')) node->AddItem(ParseArithmetic(b));
  ExpectToken(')');
  return node.Release();
}

// Item 0 is the character to trim and item 1 the text, the order RuleTrim relies on. The side is
// kept in the node's code, not in an item.
TKVNExprToken* TKVNExprParser::ParseTrimFunction(std::int32_t flags) {
  const std::int32_t b = flags & ~kAllowWildcard;
  TKVNNodeHolder node(NewNode(kKindFunctionCall, kCodeTrimBoth));
  node->SetDataType(kTypeCharacter);
  NextToken();
  ExpectToken('(');
  // One of the three words must be written; the code given at creation is no default for a missing
  // word.
  if (AcceptKeyword("BOTH")) node->Code = kCodeTrimBoth;
  else if (AcceptKeyword("LEADING")) node->Code = kCodeTrimLeading;
  else if (AcceptKeyword("TRAILING")) node->Code = kCodeTrimTrailing;
  else Expected("LEADING, TRAILING, BOTH");
  node->AddItem(ParsePrimary(b));
  ExpectSeparator("FROM");
  node->AddItem(ParseArithmetic(b));
  ExpectToken(')');
  return node.Release();
}

// Brings the one-argument trim functions into the shape ParseTrimFunction builds, with a blank as
// item 0, so RuleTrim can treat both alike.
TKVNExprToken* TKVNExprParser::ParseSideTrimFunction(std::int32_t flags) {
  TKVNNodeHolder node(NewNode(kKindFunctionCall, FunctionCode()));
  node->SetDataType(kTypeCharacter);
  NextToken();
  ExpectToken('(');
  TKVNExprToken* blank = NewNode(kKindConstant, 0);
  // Linked to the call at once, so that the blank belongs to the tree before parsing of the text
  // can fail.
  node->AddItem(blank);
  blank->SetDataType(kTypeCharacter);
  // RuleTrim demands a constant whose text is exactly one character, which this node satisfies.
  // Length is set after the type, since SetDataType may change it.
  blank->Text = " ";
  blank->Length = 1;
  node->AddItem(ParseArithmetic(flags & ~kAllowWildcard));
  ExpectToken(')');
  return node.Release();
}

TKVNExprToken* TKVNExprParser::ParseExtractFunction(std::int32_t flags) {
  // Code 0 stands for "no field word found yet" and is tested after the loop.
  TKVNNodeHolder node(NewNode(kKindFunctionCall, 0));
  node->SetDataType(kTypeInteger);
  NextToken();
  ExpectToken('(');
  for (const ExtractField& field : kExtractFields) {
    // A match consumes the word, so the loop must stop there with FROM as the next token.
    if (AcceptKeyword(field.word)) {
      node->Code = field.code;
      break;
    }
  }
  if (node->Code == 0)
    Expected("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND");
  ExpectSeparator("FROM");
  node->AddItem(ParseArithmetic(flags & ~kAllowWildcard));
  ExpectToken(')');
  return node.Release();
}

// Accepts the bare name, "()", "(n)" and "(RANGE n)". The float type set here holds without an
// argument; with one, RuleRand replaces it by the argument's type.
TKVNExprToken* TKVNExprParser::ParseRandFunction(std::int32_t flags) {
  TKVNNodeHolder node(NewNode(kKindFunctionCall, kCodeRand));
  node->SetDataType(kTypeFloat);
  NextToken();
  if (AcceptToken('(')) {
    if (!IsToken(')')) {
      // The result is ignored on purpose: RANGE may be left out and changes nothing in the node.
      AcceptKeyword("RANGE");
      node->AddItem(ParseArithmetic(flags & ~kAllowWildcard));
    }
    ExpectToken(')');
  }
  return node.Release();
}

// The validator has no rule for these codes, so the type chosen here from the code is the one the
// call keeps.
TKVNExprToken* TKVNExprParser::ParseCurrentTimeFunction(std::int32_t /*flags*/) {
  const std::uint8_t code = FunctionCode();
  TKVNNodeHolder node(NewNode(kKindFunctionCall, code));
  node->SetDataType(code == kCodeCurrentDate   ? kTypeDate
                    : code == kCodeCurrentTime ? kTypeTime
                                               : kTypeTimestamp);
  NextToken();
  if (AcceptToken('(')) {
    // The word is looked at without being consumed, so that the constant is made while UTC is
    // still the current token. Empty parentheses add no item and equal the bare name.
    if (IsKeyword("UTC")) {
      TKVNExprToken* utc = NewNode(kKindConstant, 0);
      node->AddItem(utc);
      utc->Text = "UTC";
      NextToken();
    }
    ExpectToken(')');
  }
  return node.Release();
}

}  // namespace kvn
