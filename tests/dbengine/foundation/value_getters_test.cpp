// The converting getters: every source type read as every engine type, one row per source and
// one cell per getter, with the exact 1011 messages of the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>

#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/text_conversions.h"
#include "platform/core/variant.h"
#include "tests/dbengine/foundation/value_test_support.h"

namespace kvn {
namespace {

using testing::ConversionError;
using testing::MakeValue;
using testing::Outcome;
using testing::RangeError;
using ValuePtr = std::unique_ptr<TKVNContainedValue>;

// Reads values of each source type through the converting getters and compares the answers, or the
// error messages, as text. The main table pairs a function that builds a value with one expected
// cell per getter; the column number ties the cells, the getters and their names together. Later
// tests cover what that table leaves out: the full wording of the messages, the interval getters
// that take a qualifier, the stream of a large object and the conversion to a variant. Values are
// built inside the loops, so no state passes from one row to the next.
constexpr std::int32_t kYearToMonth = 6;
// A qualifier is the sum of the units it spans. The cases below use 8 for milliseconds, 16 for
// seconds, 32 for minutes, 64 for hours and 128 for days, and 248 is all five together. In the
// same way 6 is 4 for years plus 2 for months.
constexpr std::int32_t kDayToMSecond = 248;

// The setter runs on the finished type, so it must be the one that matches that type. Decimal
// setters take the scaled image: 400005000 is 40000.5.
template <typename Setter>
ValuePtr Typed(std::int32_t type, std::int32_t sub_type, Setter set) {
  auto v = MakeValue(type, sub_type, 0, 4);
  set(*v);
  return v;
}

// The value counts days, with the time of day as a fraction: 13:45:10.0250 is 49510250 of 86400000
// milliseconds, or 0.573035. One step of the sixth decimal is about 86 milliseconds, so smaller
// differences do not show.
std::string DateTimeText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The getters in the order of the table's columns, each answer written as text.
const std::array<std::function<std::string(TKVNValue&)>, 14> kGetters = {
    [](TKVNValue& v) { return v.AsString(); },
    [](TKVNValue& v) { return BytesToHex(v.AsBytes()); },
    [](TKVNValue& v) { return std::string(v.AsBoolean() ? "true" : "false"); },
    [](TKVNValue& v) { return std::to_string(v.AsSmallInt()); },
    [](TKVNValue& v) { return std::to_string(v.AsInteger()); },
    [](TKVNValue& v) { return std::to_string(v.AsLargeInt()); },
    [](TKVNValue& v) { return CurrToSQLText(0, v.AsDecimal()); },
    [](TKVNValue& v) { return FloatToSQLText(v.AsFloat()); },
    [](TKVNValue& v) { return DateValueToText(v.AsDate()); },
    [](TKVNValue& v) { return TimeValueToText(v.AsTime(), true); },
    [](TKVNValue& v) { return TimestampValueToText(v.AsTimestamp(), true); },
    [](TKVNValue& v) { return DateTimeText(v.AsDateTime()); },
    [](TKVNValue& v) { return std::to_string(v.AsYearMonthInterval()); },
    [](TKVNValue& v) { return std::to_string(v.AsDayTimeInterval()); },
};

// Used only to name the column in a failure. The order must follow kGetters, because a name out of
// place would blame the wrong getter without failing a test.
const char* const kGetterNames[] = {"AsString",   "AsBytes",     "AsBoolean",  "AsSmallInt",
                                    "AsInteger",  "AsLargeInt",  "AsDecimal",  "AsFloat",
                                    "AsDate",     "AsTime",      "AsTimestamp", "AsDateTime",
                                    "AsYearMonthInterval", "AsDayTimeInterval"};

// "!C": a conversion error naming the value's own text; "!R": a range error naming the value's
// own text and type. Anything else is the answer.
struct Row {
  const char* label;
  std::function<ValuePtr()> make;
  // One cell per getter, in the order of kGetters. A row with fewer cells would still compile and
  // leave null pointers at its end, which the loop cannot turn into strings, so a new getter needs
  // a new cell in each row.
  std::array<const char*, 14> cells;
};

// The two marks stand for whole messages that depend on the row, so the loop builds those from the
// value's own text and type. The marks are compared by content, and a real answer must not look
// like one.
const char* const C = "!C";
const char* const R = "!R";

const Row kRows[] = {
    {"VarChar 123", [] { return testing::TextValue("123"); },
     {"123", "313233", C, "123", "123", "123", "123", "123", C, C, C, C, C, C}},
    {"VarChar ABC", [] { return testing::TextValue("ABC"); },
     {"ABC", "414243", C, C, C, C, C, C, C, C, C, C, C, C}},
    {"VarChar TRUE", [] { return testing::TextValue("TRUE"); },
     {"TRUE", "54525545", "true", C, C, C, C, C, C, C, C, C, C, C}},
    {"Char(10) date", [] { return testing::TextValue("2024-02-29", kSubTypeFixed, 10); },
     {"2024-02-29", "323032342D30322D3239", C, C, C, C, C, C, "2024-02-29", C, "2024-02-29 00:00",
      "45351.000000", C, C}},
    {"VarChar time", [] { return testing::TextValue("13:45:10.0250"); },
     {"13:45:10.0250", "31333A34353A31302E30323530", C, C, C, C, C, C, C, "13:45:10.0250", C, C,
      C, C}},
    {"VarChar timestamp", [] { return testing::TextValue("2024-02-29 13:45:10.0250"); },
     {"2024-02-29 13:45:10.0250", "323032342D30322D32392031333A34353A31302E30323530", C, C, C, C,
      C, C, C, C, "2024-02-29 13:45:10.0250", "45351.573035", C, C}},
    {"VarChar year-month", [] { return testing::TextValue("1-02"); },
     {"1-02", "312D3032", C, C, C, C, C, C, C, C, C, C, "14", C}},
    {"VarChar day-time", [] { return testing::TextValue("1 02:03:04.0005"); },
     {"1 02:03:04.0005", "312030323A30333A30342E30303035", C, C, C, C, C, C, C, C, C, C, C,
      "93784005"}},
    {"CLOB 12.5",
     [] {
       auto v = MakeValue(kTypeLargeObject, kSubTypeClob);
       v->SetAsString("12.5");
       return v;
     },
     {"12.5", "31322E35", C, C, C, C, "12.5", "12.5", C, C, C, C, C, C}},
    {"VarByte", [] { return testing::BytesValue(kTypeBytes, kSubTypeVarying, {0x01, 0x02}); },
     {"0102", "0102", C, C, C, C, C, C, C, C, C, C, C, C}},
    {"Byte(1)", [] { return testing::BytesValue(kTypeBytes, kSubTypeFixed, {0x01}); },
     {"01", "01", "true", C, C, C, C, C, C, C, C, C, C, C}},
    {"Byte(2)", [] { return testing::BytesValue(kTypeBytes, kSubTypeFixed, {0xFD, 0xFF}); },
     {"FDFF", "FDFF", C, "-3", C, C, C, C, C, C, C, C, C, C}},
    {"Byte(4)", [] { return testing::BytesValue(kTypeBytes, kSubTypeFixed, {0x81, 0x46, 0x0B, 0x00}); },
     {"81460B00", "81460B00", C, C, "738945", C, C, C, "2024-02-29", "00:12:18.0945", C, C,
      "738945", C}},
    {"Byte(8)",
     [] { return testing::BytesValue(kTypeBytes, kSubTypeFixed, {0xA8, 0x61, 0, 0, 0, 0, 0, 0}); },
     {"A861000000000000", "A861000000000000", C, C, C, "25000", "2.5", "1.23516411460312E-319",
      C, C, "0000-00-00 00:00:25", "0.000289", C, "25000"}},
    {"BLOB", [] { return testing::BytesValue(kTypeLargeObject, kSubTypeBlob, {0xAB}); },
     {"AB", "AB", C, C, C, C, C, C, C, C, C, C, C, C}},
    {"Boolean true", [] { return Typed(kTypeBoolean, 0, [](TKVNValue& v) { v.SetAsBoolean(true); }); },
     {"TRUE", "01", "true", "1", "1", "1", "1", "1", C, C, C, C, C, C}},
    {"SmallInt -3", [] { return Typed(kTypeSmallInt, 0, [](TKVNValue& v) { v.SetAsSmallInt(-3); }); },
     {"-3", "FDFF", "true", "-3", "-3", "-3", "-3", "-3", C, C, C, C, "-3", "-259200000"}},
    {"Integer 100000",
     [] { return Typed(kTypeInteger, 0, [](TKVNValue& v) { v.SetAsInteger(100000); }); },
     {"100000", "A0860100", "true", R, "100000", "100000", "100000", "100000", C, C, C, C,
      "100000", "8640000000000"}},
    {"BigInt 5000000000",
     [] { return Typed(kTypeBigInt, 0, [](TKVNValue& v) { v.SetAsLargeInt(5000000000); }); },
     {"5000000000", "00F2052A01000000", "true", R, R, "5000000000", "5000000000", "5000000000",
      C, C, C, C, R, R}},
    {"Float 2.9", [] { return Typed(kTypeFloat, 0, [](TKVNValue& v) { v.SetAsFloat(2.9); }); },
     {"2.9", "3333333333330740", "true", "2", "2", "2", "2.9", "2.9", C, C, C, C, "2",
      "172800000"}},
    {"Float -2.9", [] { return Typed(kTypeFloat, 0, [](TKVNValue& v) { v.SetAsFloat(-2.9); }); },
     {"-2.9", "33333333333307C0", "true", "-2", "-2", "-2", "-2.9", "-2.9", C, C, C, C, "-2",
      "-172800000"}},
    {"Float 1.23456",
     [] { return Typed(kTypeFloat, 0, [](TKVNValue& v) { v.SetAsFloat(1.23456); }); },
     {"1.23456", "38328FFCC1C0F33F", "true", "1", "1", "1", "1.2346", "1.23456", C, C, C, C, "1",
      "86400000"}},
    {"Float 1E30", [] { return Typed(kTypeFloat, 0, [](TKVNValue& v) { v.SetAsFloat(1e30); }); },
     {"1E30", "EA8CA039593E2946", "true", R, R, R, R, "1E30", C, C, C, C, R, R}},
    {"Decimal 40000.5",
     [] { return Typed(kTypeDecimal, 0, [](TKVNValue& v) { v.SetAsDecimal(400005000); }); },
     {"40000.5", "8897D71700000000", "true", R, "40000", "40000", "40000.5", "40000.5", C, C, C,
      C, "40000", "3456000000000"}},
    {"Date", [] { return Typed(kTypeDate, 0, [](TKVNValue& v) { v.SetAsDate(738945); }); },
     {"2024-02-29", "81460B00", C, C, "738945", C, C, C, "2024-02-29", C, "2024-02-29 00:00",
      "45351.000000", C, C}},
    {"Time", [] { return Typed(kTypeTime, 0, [](TKVNValue& v) { v.SetAsTime(49510250); }); },
     {"13:45:10.0250", "6A77F302", C, C, "49510250", C, C, C, C, "13:45:10.0250",
      "0000-00-00 13:45:10.0250", "0.573035", C, C}},
    {"Timestamp",
     [] { return Typed(kTypeTimestamp, 0, [](TKVNValue& v) { v.SetAsTimestamp(63844897510250); }); },
     {"2024-02-29 13:45:10.0250", "6AD36F0C113A0000", C, C, C, "63844897510250", C, C,
      "2024-02-29", "13:45:10.0250", "2024-02-29 13:45:10.0250", "45351.573035", C, C}},
    {"Interval Year To Month",
     [] {
       return Typed(kTypeYearMonthInterval, kYearToMonth,
                    [](TKVNValue& v) { v.SetAsYearMonthInterval(14); });
     },
     {"1-02", "0E000000", C, C, C, C, C, C, C, C, C, C, "14", C}},
    {"Interval Day To MSecond",
     [] {
       return Typed(kTypeDayTimeInterval, kDayToMSecond,
                    [](TKVNValue& v) { v.SetAsDayTimeInterval(93784005); });
     },
     {"1 2:03:04.0005", "C507970500000000", C, C, C, C, C, C, C, C, C, C, C, "93784005"}},
    {"no type",
     [] {
       auto v = std::make_unique<TKVNContainedValue>();
       // With the NULL flag cleared, the row tests a value that is set but has no type, which each
       // getter refuses.
       v->SetNullFlag(false);
       return v;
     },
     {C, C, C, C, C, C, C, C, C, C, C, C, C, C}},
};

TEST(ValueGetters, EveryTypeReadAsEveryType) {
  for (const Row& row : kRows) {
    // One value serves all the getters of its row, so a getter that changed the value it reads
    // would spoil the columns after it.
    ValuePtr value = row.make();
    // The AsString cell doubles as the text that errors quote. Where AsString is itself refused,
    // as for the value with no type, the message quotes an empty text.
    const std::string own_text = std::string(row.cells[0]) == C ? "" : row.cells[0];
    const std::string type_name = DataTypeName(value->DataType(), value->SubType());
    for (std::size_t column = 0; column < kGetters.size(); ++column) {
      std::string expected = row.cells[column];
      // The first replacement cannot trigger the second, since a built message never equals the
      // range mark.
      if (expected == C) expected = ConversionError(own_text);
      if (expected == R) expected = RangeError(own_text, type_name);
      // Outcome gives either the getter's answer or the message of its error as one string, so
      // both kinds of cell go through the same comparison.
      EXPECT_EQ(expected, Outcome([&] { return kGetters[column](*value); }))
          << row.label << " read " << kGetterNames[column];
    }
  }
}

// The messages are spelled out here in full, while the table builds them with helpers, so a
// mistake shared by helper and getter would still show.
TEST(ValueGetters, MessagesNameTheValueAndItsOwnType) {
  auto text = testing::TextValue("ABC");
  EXPECT_EQ("#1011 An error occurred with the value ABC (A conversion error occurred)",
            Outcome([&] { return std::to_string(text->AsInteger()); }));
  // The range that was exceeded is SmallInt's, the type named is the value's own.
  auto integer = MakeValue(kTypeInteger);
  // 100000 fits an Integer but is beyond SmallInt's upper limit of 32767.
  integer->SetAsInteger(100000);
  EXPECT_EQ("#1011 An error occurred with the value 100000 (The value is out of the range of "
            "permissible values for the Integer type)",
            Outcome([&] { return std::to_string(integer->AsSmallInt()); }));
}

// The result is always in months, whatever the qualifier. Under Year, 14 months become 12 and the
// fixed bytes 1A, which is 26, become 24. Text is parsed in the qualifier's form, so -1-06 under
// Year To Month is -(12 + 6) = -18. A number counts the single unit of the qualifier, 7 years
// being 84 months; with two units it is refused.
TEST(ValueGetters, QualifierTakingIntervalGetters) {
  struct Case {
    const char* label;
    std::function<ValuePtr()> make;
    std::int32_t qualifier;
    std::string expected;
  } cases[] = {
      // Decoded under the qualifier and encoded again: what it cannot show is dropped.
      {"14 months under Year", [] { return Typed(kTypeYearMonthInterval, kYearToMonth, [](TKVNValue& v) { v.SetAsYearMonthInterval(14); }); }, 4, "12"},
      {"14 months under Month", [] { return Typed(kTypeYearMonthInterval, kYearToMonth, [](TKVNValue& v) { v.SetAsYearMonthInterval(14); }); }, 2, "14"},
      {"fixed 4 under Year", [] { return testing::BytesValue(kTypeBytes, kSubTypeFixed, {0x1A, 0, 0, 0}); }, 4, "24"},
      {"text under Year", [] { return testing::TextValue("3"); }, 4, "36"},
      {"text under Year To Month", [] { return testing::TextValue("-1-06"); }, 6, "-18"},
      {"number as months", [] { return Typed(kTypeInteger, 0, [](TKVNValue& v) { v.SetAsInteger(7); }); }, 2, "7"},
      {"number as years", [] { return Typed(kTypeInteger, 0, [](TKVNValue& v) { v.SetAsInteger(7); }); }, 4, "84"},
      {"Float as years", [] { return Typed(kTypeFloat, 0, [](TKVNValue& v) { v.SetAsFloat(2.9); }); }, 4, "24"},
      {"number under Year To Month", [] { return Typed(kTypeInteger, 0, [](TKVNValue& v) { v.SetAsInteger(7); }); }, 6, ConversionError("7")},
      {"Boolean", [] { return Typed(kTypeBoolean, 0, [](TKVNValue& v) { v.SetAsBoolean(true); }); }, 2, ConversionError("TRUE")},
      {"BLOB", [] { return testing::BytesValue(kTypeLargeObject, kSubTypeBlob, {1, 0, 0, 0}); }, 2, ConversionError("01000000")},
      {"day-time", [] { return Typed(kTypeDayTimeInterval, 64, [](TKVNValue& v) { v.SetAsDayTimeInterval(3600000); }); }, 2, ConversionError("1")},
  };
  for (auto& c : cases) {
    ValuePtr v = c.make();
    // The errors quote the value as its own type writes it, so 3600000 milliseconds held in hours
    // appear as 1.
    EXPECT_EQ(c.expected, Outcome([&] { return std::to_string(v->AsYearMonthIntervalIn(c.qualifier)); })) << c.label;
  }

  // The same rules in milliseconds. 93784005 is 1 day 2:03:04.005: under Hour the 26 whole hours
  // remain, 93600000, and under Day To Minute only the 4.005 seconds go, leaving 93780000. A
  // number is cut to a whole one before it is scaled, so the Decimal image 59999, which is 5.9999,
  // gives 5 hours.
  struct DayCase {
    const char* label;
    std::function<ValuePtr()> make;
    std::int32_t qualifier;
    std::string expected;
  } day_cases[] = {
      {"1 day 2:03:04.005 under Hour", [] { return Typed(kTypeDayTimeInterval, kDayToMSecond, [](TKVNValue& v) { v.SetAsDayTimeInterval(93784005); }); }, 64, "93600000"},
      {"under Day To Minute", [] { return Typed(kTypeDayTimeInterval, kDayToMSecond, [](TKVNValue& v) { v.SetAsDayTimeInterval(93784005); }); }, 224, "93780000"},
      {"text under Hour To Minute", [] { return testing::TextValue("2:30"); }, 96, "9000000"},
      {"number of milliseconds", [] { return Typed(kTypeBigInt, 0, [](TKVNValue& v) { v.SetAsLargeInt(5); }); }, 8, "5"},
      {"number of seconds", [] { return Typed(kTypeBigInt, 0, [](TKVNValue& v) { v.SetAsLargeInt(5); }); }, 16, "5000"},
      {"number of minutes", [] { return Typed(kTypeSmallInt, 0, [](TKVNValue& v) { v.SetAsSmallInt(5); }); }, 32, "300000"},
      {"number of hours", [] { return Typed(kTypeDecimal, 0, [](TKVNValue& v) { v.SetAsDecimal(59999); }); }, 64, "18000000"},
      {"number of days", [] { return Typed(kTypeInteger, 0, [](TKVNValue& v) { v.SetAsInteger(2); }); }, 128, "172800000"},
      {"fixed 8 under Second", [] { return testing::BytesValue(kTypeBytes, kSubTypeFixed, {0xD0, 0x07, 0, 0, 0, 0, 0, 0}); }, 16, "2000"},
      {"number under a combined qualifier", [] { return Typed(kTypeInteger, 0, [](TKVNValue& v) { v.SetAsInteger(2); }); }, 192, ConversionError("2")},
      {"hours beyond 64 bits", [] { return Typed(kTypeBigInt, 0, [](TKVNValue& v) { v.SetAsLargeInt(INT64_MAX / 1000); }); }, 64, RangeError(std::to_string(INT64_MAX / 1000), "BigInt")},
      {"Date", [] { return Typed(kTypeDate, 0, [](TKVNValue& v) { v.SetAsDate(1); }); }, 128, ConversionError("0001-01-01")},
  };
  for (auto& c : day_cases) {
    ValuePtr v = c.make();
    // The multiplication by the unit is checked: INT64_MAX / 1000 hours times 3600000 does not fit
    // 64 bits and has to end in a range error, not in a wrapped count.
    EXPECT_EQ(c.expected, Outcome([&] { return std::to_string(v->AsDayTimeIntervalIn(c.qualifier)); })) << c.label;
  }
}

// Both kinds of large object give a stream, but ordinary text is refused even though AsBytes can
// read it.
TEST(ValueGetters, BlobStreamOnlyOfLargeObjects) {
  auto blob = testing::BytesValue(kTypeLargeObject, kSubTypeBlob, {1, 2, 3});
  EXPECT_EQ(3, blob->AsBlobStream().GetSize());
  auto clob = MakeValue(kTypeLargeObject, kSubTypeClob);
  clob->SetAsString("abcd");
  // The CLOB's stream holds one byte for each of these four characters, with no terminator or
  // length added.
  EXPECT_EQ(4, clob->AsBlobStream().GetSize());
  auto text = testing::TextValue("abc");
  // Outcome needs a string back, so the lambda returns an empty one; seeing it would mean that no
  // error came.
  EXPECT_EQ(ConversionError("abc"), Outcome([&] { text->AsBlobStream(); return std::string(); }));
}

// Intervals have no variant kind of their own here and arrive as their raw counts, months as
// varInteger and milliseconds as varInt64.
TEST(ValueGetters, VariantOfEachType) {
  using pw::TVarType;
  struct Case {
    std::function<ValuePtr()> make;
    TVarType type;
    // This is the variant's way of writing the value, not the value's own: a Boolean gives True
    // where AsString gives TRUE, and a date gives 29/02/2024 where AsString gives 2024-02-29.
    std::string text;
  } cases[] = {
      {[] { return testing::TextValue("abc"); }, TVarType::varString, "abc"},
      {[] { return Typed(kTypeBoolean, 0, [](TKVNValue& v) { v.SetAsBoolean(true); }); }, TVarType::varBoolean, "True"},
      {[] { return Typed(kTypeSmallInt, 0, [](TKVNValue& v) { v.SetAsSmallInt(-3); }); }, TVarType::varSmallint, "-3"},
      {[] { return Typed(kTypeInteger, 0, [](TKVNValue& v) { v.SetAsInteger(7); }); }, TVarType::varInteger, "7"},
      {[] { return Typed(kTypeYearMonthInterval, kYearToMonth, [](TKVNValue& v) { v.SetAsYearMonthInterval(14); }); }, TVarType::varInteger, "14"},
      {[] { return Typed(kTypeBigInt, 0, [](TKVNValue& v) { v.SetAsLargeInt(5000000000); }); }, TVarType::varInt64, "5000000000"},
      {[] { return Typed(kTypeDayTimeInterval, kDayToMSecond, [](TKVNValue& v) { v.SetAsDayTimeInterval(5); }); }, TVarType::varInt64, "5"},
      {[] { return Typed(kTypeFloat, 0, [](TKVNValue& v) { v.SetAsFloat(2.5); }); }, TVarType::varDouble, "2.5"},
      {[] { return Typed(kTypeDecimal, 0, [](TKVNValue& v) { v.SetAsDecimal(12345); }); }, TVarType::varCurrency, "1.2345"},
      {[] { return Typed(kTypeDate, 0, [](TKVNValue& v) { v.SetAsDate(738945); }); }, TVarType::varDate, "29/02/2024"},
  };
  for (auto& c : cases) {
    ValuePtr v = c.make();
    const pw::Variant variant = v->AsVariant();
    // The kind is checked besides the text, because a 32-bit and a 64-bit variant would both write
    // 7 or 14 the same way.
    EXPECT_EQ(c.type, variant.VarType()) << c.text;
    EXPECT_EQ(c.text, variant.AsString());
  }
  // Bytes stay outside the table because they are compared as bytes and not through the variant's
  // text.
  auto bytes = testing::BytesValue(kTypeBytes, kSubTypeVarying, {1, 2});
  EXPECT_EQ((std::vector<std::uint8_t>{1, 2}), bytes->AsVariant().AsBytes());
  auto null = MakeValue(kTypeInteger);
  EXPECT_TRUE(null->AsVariant().IsNull());
  auto untyped = std::make_unique<TKVNContainedValue>();
  // The flag is cleared so that the Null variant comes from the missing type, unlike the Integer
  // above, which is NULL because it was never set.
  untyped->SetNullFlag(false);
  EXPECT_TRUE(untyped->AsVariant().IsNull());
}

}  // namespace
}  // namespace kvn
