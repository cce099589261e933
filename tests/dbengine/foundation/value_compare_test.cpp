// Three-way comparison of values: NULL ordering, values of the same type, values of different
// types read through the left value's getter, and text under collations and partial lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "dbengine/foundation/collation.h"
#include "tests/dbengine/foundation/value_test_support.h"

namespace kvn {
namespace {

using testing::ConversionError;
using testing::MakeValue;
using testing::Outcome;
using ValuePtr = std::unique_ptr<TKVNContainedValue>;

// Checks the exact three-way result of Compare for pairs of values, mostly through one table.
// Small builders give a value its type and then its content. The table holds them as functions, so
// the loop makes both operands fresh for its turn and frees them at its end. The left operand
// decides how the right one is read, so swapping a pair can change the answer. A second test
// covers right values that cannot be read that way and expects the error to leave Compare.
constexpr std::int32_t kENU = 1033;

// A value that has a type but was never set stays NULL.
ValuePtr Null(std::int32_t type) { return MakeValue(type); }

// The sub type makes this large object text. With sub type 0, as in the BLOB cases, the same type
// holds bytes, and the CLOB text A equals the byte 0x41.
ValuePtr Clob(const std::string& text) {
  auto v = MakeValue(kTypeLargeObject, kSubTypeClob);
  v->SetAsString(text);
  return v;
}

// One 64-bit setter fills SmallInt, Integer and BigInt alike, so n has to fit the type asked for.
ValuePtr Int(std::int32_t type, std::int64_t n, std::int32_t sub_type = 0) {
  auto v = MakeValue(type, sub_type);
  v->SetAsLargeInt(n);
  return v;
}

// An interval of the qualifier holding a raw month or millisecond count.
ValuePtr Interval(std::int32_t type, std::int64_t count, std::int32_t qualifier) {
  // The qualifier goes in as the sub type and decides how a right value of another type is read.
  // Under 4, years, the Integer 1 becomes 12 months; under 64, hours, the text 2 becomes 7200000
  // milliseconds.
  auto v = MakeValue(type, qualifier);
  if (type == kTypeYearMonthInterval)
    v->SetAsYearMonthInterval(static_cast<std::int32_t>(count));
  else
    v->SetAsDayTimeInterval(count);
  return v;
}

ValuePtr Float(double x) {
  auto v = MakeValue(kTypeFloat);
  v->SetAsFloat(x);
  return v;
}

// Takes the scaled image, not the number: four decimals are implied, so 25000 is 2.5 and equals
// that Float, and -1 is -0.0001.
ValuePtr Decimal(pw::Currency image) {
  auto v = MakeValue(kTypeDecimal, 0, 0, 4);
  v->SetAsDecimal(image);
  return v;
}

ValuePtr Boolean(bool b) {
  auto v = MakeValue(kTypeBoolean);
  v->SetAsBoolean(b);
  return v;
}

ValuePtr Parsed(std::int32_t type, const std::string& text, std::int32_t sub_type = 0) {
  auto v = MakeValue(type, sub_type);
  v->SetAsString(text);
  return v;
}

// Some rows come in mirrored pairs because the reading is one-sided. BigInt 2 reads Float 2.5 as 2
// and finds them equal, while Float 2.5 reads BigInt 2 as 2.0 and comes out greater. Text 10 reads
// Integer 9 as text, where 1 sorts before 9, hence -1, though Integer 10 is above text 9.
TEST(ValueCompare, ThreeWayResults) {
  struct Case {
    const char* label;
    std::function<ValuePtr()> left, right;
    // With partial 0 the whole texts are compared and trailing blanks do not count. A positive
    // partial compares that many leading characters and blanks do count: abc against abc with two
    // blanks gives -1 at 5. Collation 0 is binary order, and the case flag works with or without a
    // locale.
    std::int32_t partial, collation;
    // Has the same effect on binary text as the case-insensitive collation flag: abc against ABC
    // gives 1 without either and 0 with one of them.
    bool ignore_case;
    // Exactly -1, 0 or 1, not just a sign. NULL equals NULL and comes before a set value, even
    // empty text. A left NaN and a left value with no type both compare equal to 1.
    int expected;
  } cases[] = {
      {"NULL = NULL", [] { return Null(kTypeInteger); }, [] { return Null(kTypeCharacter); }, 0, 0, false, 0},
      {"NULL first", [] { return Null(kTypeInteger); }, [] { return Int(kTypeInteger, -5); }, 0, 0, false, -1},
      {"NULL last seen from the other side", [] { return testing::TextValue(""); }, [] { return Null(kTypeCharacter); }, 0, 0, false, 1},
      // The right value is read with the left value's getter.
      {"Integer 10 against text 9", [] { return Int(kTypeInteger, 10); }, [] { return testing::TextValue("9"); }, 0, 0, false, 1},
      {"text 10 against Integer 9", [] { return testing::TextValue("10"); }, [] { return Int(kTypeInteger, 9); }, 0, 0, false, -1},
      {"BigInt 2 against Float 2.5", [] { return Int(kTypeBigInt, 2); }, [] { return Float(2.5); }, 0, 0, false, 0},
      {"Float 2.5 against BigInt 2", [] { return Float(2.5); }, [] { return Int(kTypeBigInt, 2); }, 0, 0, false, 1},
      {"SmallInt against Integer", [] { return Int(kTypeSmallInt, -1); }, [] { return Int(kTypeInteger, 1); }, 0, 0, false, -1},
      {"Decimal against Float", [] { return Decimal(25000); }, [] { return Float(2.5); }, 0, 0, false, 0},
      {"Decimal against Decimal", [] { return Decimal(-1); }, [] { return Decimal(0); }, 0, 0, false, -1},
      {"Float NaN equals", [] { return Float(std::nan("")); }, [] { return Float(1); }, 0, 0, false, 0},
      {"false before true", [] { return Boolean(false); }, [] { return Boolean(true); }, 0, 0, false, -1},
      {"Boolean against text", [] { return Boolean(true); }, [] { return testing::TextValue("false"); }, 0, 0, false, 1},
      {"Date against its Timestamp", [] { return Parsed(kTypeDate, "2024-02-29"); }, [] { return Parsed(kTypeTimestamp, "2024-02-29 10:00"); }, 0, 0, false, 0},
      {"Timestamp against its Date", [] { return Parsed(kTypeTimestamp, "2024-02-29 10:00"); }, [] { return Parsed(kTypeDate, "2024-02-29"); }, 0, 0, false, 1},
      {"Time against text", [] { return Parsed(kTypeTime, "10:00"); }, [] { return testing::TextValue("09:59:59"); }, 0, 0, false, 1},
      // Counts of the same type compare raw, whatever the qualifiers.
      {"14 months against 12 in years", [] { return Interval(kTypeYearMonthInterval, 14, 6); }, [] { return Interval(kTypeYearMonthInterval, 12, 4); }, 0, 0, false, 1},
      {"years against a number of years", [] { return Interval(kTypeYearMonthInterval, 12, 4); }, [] { return Int(kTypeInteger, 1); }, 0, 0, false, 0},
      {"hours against text", [] { return Interval(kTypeDayTimeInterval, 7200000, 64); }, [] { return testing::TextValue("2"); }, 0, 0, false, 0},
      {"hours against a day-time of minutes", [] { return Interval(kTypeDayTimeInterval, 7200000, 64); }, [] { return Interval(kTypeDayTimeInterval, 9000000, 32); }, 0, 0, false, -1},
      {"bytes: unsigned", [] { return testing::BytesValue(kTypeBytes, 0, {0x80}); }, [] { return testing::BytesValue(kTypeBytes, 0, {0x7F, 0xFF}); }, 0, 0, false, 1},
      {"bytes: the shorter first", [] { return testing::BytesValue(kTypeBytes, 0, {1, 2}); }, [] { return testing::BytesValue(kTypeBytes, 0, {1, 2, 0}); }, 0, 0, false, -1},
      {"BLOB against VarByte", [] { return testing::BytesValue(kTypeLargeObject, 0, {1, 2}); }, [] { return testing::BytesValue(kTypeBytes, 0, {1, 2}); }, 0, 0, false, 0},
      {"VarByte against text", [] { return testing::BytesValue(kTypeBytes, 0, {0xAB}); }, [] { return testing::TextValue("AB"); }, 0, 0, false, 1},
      {"binary: lower case after upper", [] { return testing::TextValue("abc"); }, [] { return testing::TextValue("ABC"); }, 0, 0, false, 1},
      {"binary, ignoring case", [] { return testing::TextValue("abc"); }, [] { return testing::TextValue("ABC"); }, 0, 0, true, 0},
      {"binary, insensitive collation", [] { return testing::TextValue("abc"); }, [] { return testing::TextValue("ABC"); }, 0, kCollationCaseInsensitive, false, 0},
      {"binary: B before a", [] { return testing::TextValue("a"); }, [] { return testing::TextValue("B"); }, 0, 0, false, 1},
      {"locale: a before B", [] { return testing::TextValue("a"); }, [] { return testing::TextValue("B"); }, 0, kENU, false, -1},
      {"locale: lower before upper", [] { return testing::TextValue("abc"); }, [] { return testing::TextValue("ABC"); }, 0, kENU, false, -1},
      {"locale, insensitive", [] { return testing::TextValue("abc"); }, [] { return testing::TextValue("ABC"); }, 0, kENU | kCollationCaseInsensitive, false, 0},
      {"locale, accents", [] { return testing::TextValue("r\xE9sum\xE9"); }, [] { return testing::TextValue("resume"); }, 0, kENU | kCollationAccentInsensitive, false, 0},
      {"trailing blanks ignored", [] { return testing::TextValue("abc  "); }, [] { return testing::TextValue("abc"); }, 0, 0, false, 0},
      {"fixed against varying", [] { return testing::TextValue("ab", kSubTypeFixed, 5); }, [] { return testing::TextValue("ab"); }, 0, 0, false, 0},
      {"partial: three leading characters", [] { return testing::TextValue("abcd"); }, [] { return testing::TextValue("abcx"); }, 3, 0, false, 0},
      {"partial: blanks count", [] { return testing::TextValue("abc"); }, [] { return testing::TextValue("abc  "); }, 5, 0, false, -1},
      {"partial under a locale", [] { return testing::TextValue("ABcd"); }, [] { return testing::TextValue("abxx"); }, 2, kENU | kCollationCaseInsensitive, false, 0},
      {"CLOB against CLOB", [] { return Clob("b"); }, [] { return Clob("a"); }, 0, 0, false, 1},
      {"CLOB against Char", [] { return Clob("abc"); }, [] { return testing::TextValue("ABC"); }, 0, 0, true, 0},
      {"Char against CLOB", [] { return testing::TextValue("a"); }, [] { return Clob("b"); }, 0, 0, false, -1},
      {"CLOB against BLOB", [] { return Clob("A"); }, [] { return testing::BytesValue(kTypeLargeObject, 0, {0x41}); }, 0, 0, false, 0},
      {"untyped values", [] { auto v = std::make_unique<TKVNContainedValue>(); v->SetNullFlag(false); return v; }, [] { return Int(kTypeInteger, 1); }, 0, 0, false, 0},
  };
  for (auto& c : cases) {
    ValuePtr left = c.left();
    ValuePtr right = c.right();
    EXPECT_EQ(c.expected, left->Compare(*right, c.partial, c.collation, c.ignore_case)) << c.label;
  }
}

// The text in each expected error is the right value's, since it is the right value that cannot be
// read: x is no Integer, and TRUE is no Date.
TEST(ValueCompare, AFailingConversionRaisesItsError) {
  auto number = Int(kTypeInteger, 5);
  auto text = testing::TextValue("x");
  EXPECT_EQ(ConversionError("x"), Outcome([&] {
              return std::to_string(number->Compare(*text, 0, 0, false));
            }));
  auto date = Parsed(kTypeDate, "2024-01-01");
  auto flag = Boolean(true);
  EXPECT_EQ(ConversionError("TRUE"), Outcome([&] {
              return std::to_string(date->Compare(*flag, 0, 0, false));
            }));
}

}  // namespace
}  // namespace kvn
