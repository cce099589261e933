// Data-type syntax, interval qualifiers, CAST with its format clauses, and CASE. A CASE
// always leaves two lists of the same length whose last WHEN entry is TRUE, so later stages
// never need to know whether an ELSE was written.
#include <string>

#include "dbengine/foundation/data_types.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/grammar_support.h"

namespace kvn {
namespace {

constexpr char kQualifierFields[] = "YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND";

struct DayTimeField {
  const char* word;
  // Each field has a bit of its own, so a range such as DAY TO MINUTE fits in one sub-type as
  // several bits together.
  std::int32_t bit;
  const char* after_to;  // what may follow TO, nil when nothing may
};

// Runs from the largest field to the smallest. The search for the word after TO starts one entry
// below the leading field, and the mask built there needs the bits to fall in this same order.
constexpr DayTimeField kDayTimeFields[] = {
    {"DAY", kQualifierDay, "HOUR, MINUTE, SECOND, MSECOND"},
    {"HOUR", kQualifierHour, "MINUTE, SECOND, MSECOND"},
    {"MINUTE", kQualifierMinute, "SECOND, MSECOND"},
    {"SECOND", kQualifierSecond, "MSECOND"},
    {"MSECOND", kQualifierMSecond, nullptr},
};

}  // namespace

// Returns false, with nothing consumed and both outputs untouched, when no field name comes next,
// so the caller words the error. YEAR and MONTH form a type apart from DAY and below: after MONTH
// the method returns at once and leaves a TO unread.
bool TKVNExprParser::ParseIntervalQualifier(std::int32_t& data_type, std::int32_t& sub_type) {
  if (AcceptKeyword("YEAR")) {
    data_type = kTypeYearMonthInterval;
    sub_type = kQualifierYear;
    if (AcceptKeyword("TO")) {
      ExpectKeyword("MONTH");
      sub_type = kQualifierYear | kQualifierMonth;
    }
    return true;
  }
  if (AcceptKeyword("MONTH")) {
    data_type = kTypeYearMonthInterval;
    sub_type = kQualifierMonth;
    return true;
  }
  for (std::size_t leading = 0; leading < std::size(kDayTimeFields); ++leading) {
    const DayTimeField& field = kDayTimeFields[leading];
    if (!AcceptKeyword(field.word)) continue;
    data_type = kTypeDayTimeInterval;
    sub_type = field.bit;
    // MSECOND has no smaller field, so a TO after it is not consumed here.
    if (field.after_to == nullptr || !AcceptKeyword("TO")) return true;
    for (std::size_t trailing = leading + 1; trailing < std::size(kDayTimeFields); ++trailing) {
      if (!AcceptKeyword(kDayTimeFields[trailing].word)) continue;
      // Every field from the leading one down to the trailing one.
      const std::int32_t trailing_bit = kDayTimeFields[trailing].bit;
      // With a leading bit of 8 and a trailing bit of 2, for example, 8 * 2 - 1 is 15, and
      // clearing the bits below 2 leaves 14, which is 8, 4 and 2.
      sub_type = (field.bit * 2 - 1) & ~(trailing_bit - 1);
      return true;
    }
    // TO has been read but no smaller field follows, as in HOUR TO DAY.
    Expected(field.after_to);
  }
  return false;
}

// The length in parentheses; a fixed sub-type without one has length 1.
static void ParseTypeLength(TKVNExprParser& parser, TKVNExprToken* node, bool length_required) {
  // Each path adds one item, nil when there is no length, so that a collation added next lands in
  // item 1, where ValidateDataType looks for it.
  if (parser.AcceptToken('(')) {
    node->Parenthesized = 1;
    node->AddItem(parser.ParsePrimary(0));
    parser.ExpectToken(')');
  } else if (node->SubType == kSubTypeFixed) {
    // The default is an ordinary constant node, so validation reads it like a written length and a
    // bare CHAR gets Length 1.
    TKVNExprToken* length = parser.NewNode(kKindConstant, 0);
    length->SetDataType(kTypeInteger);
    length->Text = "1";
    node->AddItem(length);
  } else {
    // The parenthesis was just found missing, so this call serves to report it.
    if (length_required) parser.ExpectToken('(');
    node->AddItem(nullptr);
  }
}

static void ParseTypeCollation(TKVNExprParser& parser, TKVNExprToken* node) {
  node->AddItem(parser.AcceptKeyword("COLLATE") ? parser.ParseCollationName() : nullptr);
}

// "(" first [ "," second ] ")" when written; returns whether it was.
static bool ParseTypePrecision(TKVNExprParser& parser, TKVNExprToken* node) {
  // One number adds one item; DECIMAL(10, 2) adds two, with the scale as item 1.
  if (!parser.AcceptToken('(')) return false;
  node->Parenthesized = 1;
  node->AddItem(parser.ParsePrimary(0));
  if (parser.AcceptToken(',')) node->AddItem(parser.ParsePrimary(0));
  parser.ExpectToken(')');
  return true;
}

// Fills a node that the caller has made and owns. The items depend on the type: character types
// get a length and a collation slot, byte types a length, DECIMAL its precision and scale. The
// result is false only when no type word was found and the type is optional.
bool TKVNExprParser::ParseDataType(TKVNExprToken* node, std::int32_t /*flags*/,
                                   bool length_required, bool optional) {
  auto set_type = [node](std::int32_t data_type, std::int32_t sub_type) {
    node->SetDataType(data_type);
    node->SetSubType(sub_type);
  };
  if (AcceptKeyword("BOOLEAN") || AcceptKeyword("BOOL")) {
    set_type(kTypeBoolean, 0);
  } else if (AcceptKeyword("SMALLINT")) {
    set_type(kTypeSmallInt, 0);
  } else if (AcceptKeyword("INTEGER") || AcceptKeyword("INT")) {
    set_type(kTypeInteger, 0);
  } else if (AcceptKeyword("BIGINT")) {
    set_type(kTypeBigInt, 0);
  } else if (AcceptKeyword("DECIMAL") || AcceptKeyword("NUMERIC")) {
    set_type(kTypeDecimal, 0);
    // Without parentheses two nil items hold the places of precision and scale.
    if (!ParseTypePrecision(*this, node)) {
      node->AddItem(nullptr);
      node->AddItem(nullptr);
    }
  } else if (AcceptKeyword("FLOAT")) {
    set_type(kTypeFloat, 0);
    ParseTypePrecision(*this, node);
  } else if (AcceptKeyword("DOUBLE")) {
    ExpectKeyword("PRECISION");
    set_type(kTypeFloat, 0);
  } else if (AcceptKeyword("CHARACTER") || AcceptKeyword("CHAR")) {
    // CHARACTER can begin a large object type as well, so LARGE is looked for before a length. The
    // nil item then stands in the length slot and keeps the collation at item 1.
    if (AcceptKeyword("LARGE")) {
      ExpectKeyword("OBJECT");
      set_type(kTypeLargeObject, kSubTypeClob);
      node->AddItem(nullptr);
    } else {
      set_type(kTypeCharacter, AcceptKeyword("VARYING") ? kSubTypeVarying : kSubTypeFixed);
      ParseTypeLength(*this, node, length_required);
    }
    ParseTypeCollation(*this, node);
  } else if (AcceptKeyword("VARCHAR")) {
    set_type(kTypeCharacter, kSubTypeVarying);
    ParseTypeLength(*this, node, length_required);
    ParseTypeCollation(*this, node);
  } else if (AcceptKeyword("CLOB") || IsKeyword("GUID")) {
    if (AcceptKeyword("GUID")) set_type(kTypeCharacter, kSubTypeGuid);
    else set_type(kTypeLargeObject, kSubTypeClob);
    // Neither type takes a written length, but the slot is filled to keep the collation at item 1.
    node->AddItem(nullptr);
    ParseTypeCollation(*this, node);
  } else if (AcceptKeyword("BYTE")) {
    set_type(kTypeBytes, AcceptKeyword("VARYING") ? kSubTypeVarying : kSubTypeFixed);
    ParseTypeLength(*this, node, length_required);
  } else if (AcceptKeyword("VARBYTE")) {
    set_type(kTypeBytes, kSubTypeVarying);
    ParseTypeLength(*this, node, length_required);
  } else if (AcceptKeyword("BINARY")) {
    ExpectKeyword("LARGE");
    ExpectKeyword("OBJECT");
    set_type(kTypeLargeObject, kSubTypeBlob);
  } else if (AcceptKeyword("BLOB")) {
    set_type(kTypeLargeObject, kSubTypeBlob);
  } else if (AcceptKeyword("DATE")) {
    set_type(kTypeDate, 0);
  } else if (AcceptKeyword("TIMESTAMP")) {
    set_type(kTypeTimestamp, 0);
  } else if (AcceptKeyword("TIME")) {
    set_type(kTypeTime, 0);
  } else if (AcceptKeyword("INTERVAL")) {
    std::int32_t data_type = 0;
    std::int32_t sub_type = 0;
    if (!ParseIntervalQualifier(data_type, sub_type)) Expected(kQualifierFields);
    set_type(data_type, sub_type);
  } else {
    // No word has matched, so the node is unchanged and the caller can go on without a type.
    if (optional) return false;
    Expected("data type");
  }
  return true;
}

// Adds four items whatever was written, which ValidateCast then finds at 2 to 5. The clauses are
// tried in a fixed order: if TIME FORMAT comes before DATE FORMAT, the word DATE is left over and
// the closing parenthesis is found missing.
void TKVNExprParser::ParseCastFormats(TKVNExprToken* cast) {
  if (AcceptKeyword("DATE")) {
    ExpectKeyword("FORMAT");
    cast->AddItem(ParsePrimary(0));
  } else {
    cast->AddItem(nullptr);
  }
  if (AcceptKeyword("TIME")) {
    ExpectKeyword("FORMAT");
    TKVNExprToken* format = ParsePrimary(0);
    cast->AddItem(format);
    // AM and PM literals come as a pair: once AM is read, PM must follow. Without them two nil
    // items keep the format node's shape the same.
    if (AcceptKeyword("AM")) {
      ExpectKeyword("LITERAL");
      format->AddItem(ParsePrimary(0));
      ExpectKeyword("PM");
      ExpectKeyword("LITERAL");
      format->AddItem(ParsePrimary(0));
    } else {
      format->AddItem(nullptr);
      format->AddItem(nullptr);
    }
  } else {
    cast->AddItem(nullptr);
  }
  if (AcceptKeyword("DECIMAL")) {
    ExpectKeyword("CHAR");
    cast->AddItem(ParsePrimary(0));
  } else {
    cast->AddItem(nullptr);
  }
  // Tested without consuming the word, so the container is made and attached while BOOLEAN is
  // still the current token.
  if (IsKeyword("BOOLEAN")) {
    TKVNExprToken* literals = NewNode(kKindContainer, kCodePlain);
    cast->AddItem(literals);
    NextToken();
    ExpectKeyword("TRUE");
    ExpectKeyword("LITERAL");
    literals->AddItem(ParsePrimary(0));
    ExpectKeyword("FALSE");
    ExpectKeyword("LITERAL");
    literals->AddItem(ParsePrimary(0));
  } else {
    cast->AddItem(nullptr);
  }
}

// Lets CAST(x AS INTEGER) and CAST(x, INTEGER) both be read, and names both choices in the error.
void TKVNExprParser::ExpectSeparator(std::string_view keyword) {
  if (AcceptKeyword(keyword) || AcceptToken(',')) return;
  Expected(std::string(keyword) + " or ,");
}

// The holder keeps the tree until Release hands it to the caller, so an error on the way does not
// leak it. The type node is attached before it is parsed for the same reason.
TKVNExprToken* TKVNExprParser::ParseCastFunction(std::int32_t flags) {
  TKVNNodeHolder cast(NewNode(kKindFunctionCall, FunctionCode()));
  NextToken();
  ExpectToken('(');
  cast->AddItem(ParseDisjunction(flags & ~kAllowWildcard));
  ExpectSeparator("AS");
  TKVNExprToken* type = NewNode(kKindDataType, 0);
  cast->AddItem(type);
  ParseDataType(type, flags, false, false);
  ParseCastFormats(cast.Get());
  ExpectToken(')');
  return cast.Release();
}

// Both lists are attached to the held node at once, then filled in step. CASE x WHEN 1 THEN 'a'
// WHEN 2 THEN 'b' END gives the conditions x = 1, x = 2, TRUE and the results 'a', 'b', NULL.
TKVNExprToken* TKVNExprParser::ParseCaseFunction(std::int32_t flags) {
  const std::int32_t b = flags & ~kAllowWildcard;
  TKVNNodeHolder node(NewNode(kKindFunctionCall, FunctionCode()));
  NextToken();
  TKVNExprToken* whens = NewNode(kKindFunctionCall, kFuncCaseWhenList);
  node->AddItem(whens);
  TKVNExprToken* results = NewNode(kKindFunctionCall, kFuncCaseResultList);
  node->AddItem(results);
  // An operand is present when something other than WHEN follows CASE. It is parsed once and kept
  // aside as a pattern to copy from.
  TKVNNodeHolder operand(IsKeyword("WHEN") ? nullptr : ParseDisjunction(b));
  ExpectKeyword("WHEN");
  do {
    if (operand.Get() != nullptr) {
      TKVNExprToken* comparison = NewNode(kKindBinary, kOpEqual);
      whens->AddItem(comparison);
      comparison->SetDataType(kTypeBoolean);
      // Each comparison needs its own copy, because a node belongs to one parent; the operand's
      // holder keeps the first one.
      comparison->SetLeft(CopyTree(operand.Get()));
      comparison->SetRight(ParseDisjunction(b));
    } else {
      whens->AddItem(ParseDisjunction(b));
    }
    ExpectKeyword("THEN");
    results->AddItem(ParseDisjunction(b));
  } while (AcceptKeyword("WHEN"));
  TKVNExprToken* always = NewNode(kKindConstant, kConstantCaseTrue);
  always->SetDataType(kTypeBoolean);
  always->Text = "TRUE";
  whens->AddItem(always);
  if (AcceptKeyword("ELSE")) {
    results->AddItem(ParseDisjunction(b));
  } else {
    // No type is set on this NULL, so it does not influence the choice of a common type, which
    // passes over NULL constants.
    TKVNExprToken* null_result = NewNode(kKindConstant, 0);
    null_result->Text = "NULL";
    results->AddItem(null_result);
  }
  ExpectKeyword("END");
  return node.Release();
}

}  // namespace kvn
