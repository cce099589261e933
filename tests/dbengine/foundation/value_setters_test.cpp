// The converting setters: every engine type stored into every type, one row per setter call
// and one cell per target, read back as the target's text, with the exact 1011 messages.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "dbengine/foundation/date_time.h"
#include "dbengine/foundation/text_conversions.h"
#include "platform/core/variant.h"
#include "tests/dbengine/foundation/value_test_support.h"

namespace kvn {
namespace {

using testing::ConversionError;
using testing::MakeValue;
using testing::Outcome;
using testing::RangeError;
using testing::TruncationError;
using ValuePtr = std::unique_ptr<TKVNContainedValue>;

// Interval qualifiers are sums of unit bits. The interval cases further down show 2 counting
// months and 4 counting years, so 6 spans both units and a value reads as years and months, such
// as 1-02 for 14 months.
constexpr std::int32_t kYearToMonth = 6;
// The day-time units use the next bits: 8 milliseconds, 16 seconds, 32 minutes, 64 hours and 128
// days. Their sum, 248, spans the full range, so a value reads like 1 2:03:04.0005.
constexpr std::int32_t kDayToMSecond = 248;
// Sizes kTargetNames and the cells of a row, and bounds the column loop. A new target needs its
// case in Target, its name and a cell in every row at the same position, because only the index
// ties the three together.
constexpr std::size_t kTargets = 16;

// The targets in the order of the table's columns; a fixed Byte target takes the row's width.
ValuePtr Target(std::size_t column, std::int32_t width) {
  switch (column) {
    case 0: return MakeValue(kTypeCharacter);
    case 1: return MakeValue(kTypeBytes);
    // A number goes into fixed bytes only when its image has exactly that width, so a row for a
    // number gives the size of its source: 2 for SmallInt, 4 for Integer, 8 for BigInt, Decimal
    // and Float.
    case 2: return MakeValue(kTypeBytes, kSubTypeFixed, width);
    case 3: return MakeValue(kTypeLargeObject, kSubTypeBlob);
    case 4: return MakeValue(kTypeBoolean);
    case 5: return MakeValue(kTypeSmallInt);
    case 6: return MakeValue(kTypeInteger);
    case 7: return MakeValue(kTypeBigInt);
    case 8: return MakeValue(kTypeFloat);
    // Scale 2 is below the four places a Decimal image holds, which makes the rounding visible:
    // 2.125 comes back as 2.13 and -1.235 as -1.24.
    case 9: return MakeValue(kTypeDecimal, 0, 0, 2);
    case 10: return MakeValue(kTypeDate);
    case 11: return MakeValue(kTypeTime);
    case 12: return MakeValue(kTypeTimestamp);
    // With a combined qualifier a plain integer has no single unit to count, so the integer rows
    // expect refusals in this column and the next. Intervals of one unit are covered by
    // NumbersCountTheIntervalsOwnUnit.
    case 13: return MakeValue(kTypeYearMonthInterval, kYearToMonth);
    case 14: return MakeValue(kTypeDayTimeInterval, kDayToMSecond);
    // Column 15 is a value that was never given a data type. Its cell is a conversion error in
    // every row, whatever the setter.
    default: return std::make_unique<TKVNContainedValue>();
  }
}

// Used only in failure messages, so a name out of step with the cases of Target would not fail a
// test but would point at the wrong column.
const char* const kTargetNames[kTargets] = {
    "VarChar", "VarByte", "Byte(n)", "BLOB", "Boolean", "SmallInt", "Integer", "BigInt",
    "Float", "Decimal(2)", "Date", "Time", "Timestamp", "Year To Month", "Day To MSecond",
    "no type"};

// "!C": a conversion error naming the incoming text; "*": checked elsewhere. Anything else is
// the target's text afterwards, or the full error.
const std::string C = "!C";
// Marks the one cell whose result depends on the day the test runs: a Time stored into a
// Timestamp. TimeIntoTimestampTakesTodaysDate covers it.
const std::string kSkip = "*";

// One setter call with its outcome for the 16 targets. The setter is kept as a function on the
// base class, so the same call can be replayed on a fresh target of any type.
struct Row {
  const char* label;
  std::function<void(TKVNValue&)> set;
  std::string incoming;  // the text a refusal names
  std::int32_t width;    // of the fixed Byte target
  // Indexed like Target. A row with too many cells does not compile, but one with too few does:
  // the cells left out become empty strings, and the test then expects empty text from the last
  // columns.
  std::array<std::string, kTargets> cells;
};

// Text of a freshly made Year To Month interval. Integers refused for the combined qualifier are
// reported with the target's text, so storing 40000 names 0-00 and not 40000.
const std::string kZeroYearMonth = "0-00";
// The same for Day To MSecond. The constants above the table must stay above it: objects of one
// source file are initialized in order of definition, and the rows copy these strings.
const std::string kZeroDayTime = "0 0:00:00.0000";

// The explicit length is needed because the data contains zero bytes; built from the literal
// alone, the string would end before the first of them and hold three bytes. Read with the low
// byte first, the four bytes are 0x000B4681, or 738945.
const std::string kRaw4("\x81\x46\x0B\x00", 4);
// Eight bytes holding 25000 (0x61A8), low byte first. Without the length only the first two bytes
// would be kept.
const std::string kRaw8("\xA8\x61\x00\x00\x00\x00\x00\x00", 8);

// 2024-02-29 13:45:10.250 as the platform's floating date-time.
const double kDateTime = 45351.0 + 49510250.0 / 86400000.0;

// Bytes are taken as the target's own image. For 738945 the SmallInt reads only the first two
// bytes, 0x4681 = 18049; the Date counts days and gives 2024-02-29; the Time counts milliseconds,
// 738.945 seconds or 00:12:18.0945; the interval counts months, 61578 * 12 + 9. BigInt needs eight
// bytes and refuses. Text into a byte type is read as pairs of hexadecimal digits, so 123 is
// refused, while 3000000000 gives five bytes, of which Byte(2) keeps 3000.
const Row kRows[] = {
    {"AsString 123", [](TKVNValue& v) { v.SetAsString("123"); }, "123", 2,
     {"123", C, C, C, C, "123", "123", "123", "123", "123", C, C, C, C, C, C}},
    {"AsString hex", [](TKVNValue& v) { v.SetAsString("0A0B"); }, "0A0B", 2,
     {"0A0B", "0A0B", "0A0B", "0A0B", C, C, C, C, C, C, C, C, C, C, C, C}},
    {"AsString TRUE", [](TKVNValue& v) { v.SetAsString("TRUE"); }, "TRUE", 2,
     {"TRUE", C, C, C, "TRUE", C, C, C, C, C, C, C, C, C, C, C}},
    // Range errors of text into SmallInt and Integer show the value as it stands.
    {"AsString 70000", [](TKVNValue& v) { v.SetAsString("70000"); }, "70000", 2,
     {"70000", C, C, C, C, RangeError("0", "SmallInt"), "70000", "70000", "70000", "70000", C, C,
      C, C, C, C}},
    {"AsString 3000000000", [](TKVNValue& v) { v.SetAsString("3000000000"); }, "3000000000", 2,
     {"3000000000", "3000000000", "3000", "3000000000", C, RangeError("0", "SmallInt"),
      RangeError("0", "Integer"),
      "3000000000", "3000000000", "3000000000", C, C, C, C, C, C}},
    {"AsString 2.125", [](TKVNValue& v) { v.SetAsString("2.125"); }, "2.125", 2,
     {"2.125", C, C, C, C, C, C, C, "2.125", "2.13", C, C, C, C, C, C}},
    {"AsString date", [](TKVNValue& v) { v.SetAsString("2024-02-29"); }, "2024-02-29", 2,
     {"2024-02-29", C, C, C, C, C, C, C, C, C, "2024-02-29", C, "2024-02-29 00:00", C, C, C}},
    {"AsString time", [](TKVNValue& v) { v.SetAsString("13:45"); }, "13:45", 2,
     {"13:45", C, C, C, C, C, C, C, C, C, C, "13:45", C, C, C, C}},
    {"AsString timestamp", [](TKVNValue& v) { v.SetAsString("2024-02-29 13:45"); },
     "2024-02-29 13:45", 2,
     {"2024-02-29 13:45", C, C, C, C, C, C, C, C, C, C, C, "2024-02-29 13:45", C, C, C}},
    {"AsString year-month", [](TKVNValue& v) { v.SetAsString("-1-06"); }, "-1-06", 2,
     {"-1-06", C, C, C, C, C, C, C, C, C, C, C, C, "-1-06", C, C}},
    {"AsString day-time", [](TKVNValue& v) { v.SetAsString("1 2:03:04.0005"); },
     "1 2:03:04.0005", 2,
     {"1 2:03:04.0005", C, C, C, C, C, C, C, C, C, C, C, C, C, "1 2:03:04.0005", C}},
    {"AsBytes 4", [](TKVNValue& v) { v.SetAsBytes({0x81, 0x46, 0x0B, 0x00}); }, "81460B00", 4,
     {kRaw4, "81460B00", "81460B00", "81460B00", "TRUE", "18049", "738945", C, C, C,
      "2024-02-29", "00:12:18.0945", C, "61578-09", C, C}},
    {"AsBytes 8", [](TKVNValue& v) { v.SetAsBytes({0xA8, 0x61, 0, 0, 0, 0, 0, 0}); },
     "A861000000000000", 8,
     {kRaw8, "A861000000000000", "A861000000000000", "A861000000000000", "TRUE", "25000",
      "25000", "25000", "1.23516411460312E-319", "2.5", "0069-06-12", "00:00:25",
      "0000-00-00 00:00:25", "2083-04", "0 0:00:25.0000", C}},
    // Shorter than the width of the type: nothing there to take.
    {"AsBytes empty", [](TKVNValue& v) { v.SetAsBytes({}); }, "", 1,
     {"", "", "00", "", C, C, C, C, C, C, C, C, C, C, C, C}},
    {"AsBoolean true", [](TKVNValue& v) { v.SetAsBoolean(true); }, "TRUE", 1,
     {"TRUE", C, "01", C, "TRUE", "1", "1", "1", "1", "1", C, C, C, C, C, C}},
    {"AsBoolean false", [](TKVNValue& v) { v.SetAsBoolean(false); }, "FALSE", 1,
     {"FALSE", C, "00", C, "FALSE", "0", "0", "0", "0", "0", C, C, C, C, C, C}},
    // A number into a combined qualifier is refused with the value's own text.
    {"AsSmallInt -3", [](TKVNValue& v) { v.SetAsSmallInt(-3); }, "-3", 2,
     {"-3", C, "FDFF", C, "FALSE", "-3", "-3", "-3", "-3", "-3", C, C, C,
      ConversionError(kZeroYearMonth), ConversionError(kZeroDayTime), C}},
    {"AsInteger 40000", [](TKVNValue& v) { v.SetAsInteger(40000); }, "40000", 4,
     {"40000", C, "409C0000", C, "TRUE", RangeError("40000", "SmallInt"), "40000", "40000",
      "40000", "40000", "0110-07-08", "00:00:40", C, ConversionError(kZeroYearMonth),
      ConversionError(kZeroDayTime), C}},
    {"AsLargeInt 5000000000", [](TKVNValue& v) { v.SetAsLargeInt(5000000000); }, "5000000000", 8,
     {"5000000000", C, "00F2052A01000000", C, "TRUE", RangeError("5000000000", "SmallInt"),
      RangeError("5000000000", "Integer"), "5000000000", "5000000000", "5000000000", C, C,
      "0001-02-26 20:53:20", RangeError("5000000000", "Interval Year To Month"),
      ConversionError(kZeroDayTime), C}},
    {"AsLargeInt INT64_MAX", [](TKVNValue& v) { v.SetAsLargeInt(INT64_MAX); },
     "9223372036854775807", 8,
     {"9223372036854775807", C, "FFFFFFFFFFFFFF7F", C, "TRUE",
      RangeError("9223372036854775807", "SmallInt"), RangeError("9223372036854775807", "Integer"),
      "9223372036854775807", "9.22337203685478E18", RangeError("9223372036854775807", "Decimal"),
      C, C, "5879611-07-11 07:12:55.0807",
      RangeError("9223372036854775807", "Interval Year To Month"),
      ConversionError(kZeroDayTime), C}},
    // The Decimal into SmallInt names the truncated number.
    {"AsDecimal 40000.5", [](TKVNValue& v) { v.SetAsDecimal(400005000); }, "40000.5", 8,
     {"40000.5", C, "8897D71700000000", C, "TRUE", RangeError("40000", "SmallInt"), "40000",
      "40000", "40000.5", "40000.5", C, C, C, C, C, C}},
    {"AsDecimal -1.235", [](TKVNValue& v) { v.SetAsDecimal(-12350); }, "-1.235", 8,
     {"-1.235", C, "C2CFFFFFFFFFFFFF", C, "FALSE", "-1", "-1", "-1", "-1.235", "-1.24", C, C, C,
      C, C, C}},
    {"AsFloat 1.125", [](TKVNValue& v) { v.SetAsFloat(1.125); }, "1.125", 8,
     {"1.125", C, "000000000000F23F", C, "TRUE", "1", "1", "1", "1.125", "1.13", C, C, C, C, C,
      C}},
    {"AsFloat -1.125", [](TKVNValue& v) { v.SetAsFloat(-1.125); }, "-1.125", 8,
     {"-1.125", C, "000000000000F2BF", C, "FALSE", "-1", "-1", "-1", "-1.125", "-1.13", C, C, C,
      C, C, C}},
    {"AsFloat 40000.7", [](TKVNValue& v) { v.SetAsFloat(40000.7); }, "40000.7", 8,
     {"40000.7", C, "666666661688E340", C, "TRUE", RangeError("40000", "SmallInt"), "40000",
      "40000", "40000.7", "40000.7", C, C, C, C, C, C}},
    {"AsFloat 1E30", [](TKVNValue& v) { v.SetAsFloat(1e30); }, "1E30", 8,
     {"1E30", C, "EA8CA039593E2946", C, "TRUE", RangeError("1E30", "SmallInt"),
      RangeError("1E30", "Integer"), RangeError("1E30", "BigInt"), "1E30",
      RangeError("1E30", "Decimal"), C, C, C, C, C, C}},
    {"AsDate", [](TKVNValue& v) { v.SetAsDate(738945); }, "2024-02-29", 4,
     {"2024-02-29", C, "81460B00", C, C, C, C, C, C, C, "2024-02-29", C, "2024-02-29 00:00", C,
      C, C}},
    {"AsTime", [](TKVNValue& v) { v.SetAsTime(49510250); }, "13:45:10.0250", 4,
     {"13:45:10.0250", C, "6A77F302", C, C, C, C, C, C, C, C, "13:45:10.0250", kSkip, C, C, C}},
    {"AsTimestamp", [](TKVNValue& v) { v.SetAsTimestamp(63844897510250); },
     "2024-02-29 13:45:10.0250", 8,
     {"2024-02-29 13:45:10.0250", C, "6AD36F0C113A0000", C, C, C, C, C, C, C, "2024-02-29",
      "13:45:10.0250", "2024-02-29 13:45:10.0250", C, C, C}},
    {"AsDateTime", [](TKVNValue& v) { v.SetAsDateTime(kDateTime); }, "2024-02-29 13:45:10.0250",
     8,
     {"2024-02-29 13:45:10.0250", C, "6AD36F0C113A0000", C, C, C, C, C, C, C, "2024-02-29",
      "13:45:10.0250", "2024-02-29 13:45:10.0250", C, C, C}},
    {"AsYearMonthInterval", [](TKVNValue& v) { v.SetAsYearMonthInterval(14); }, "1-02", 4,
     {"1-02", C, "0E000000", C, C, C, C, C, C, C, C, C, C, "1-02", C, C}},
    {"AsDayTimeInterval", [](TKVNValue& v) { v.SetAsDayTimeInterval(93784005); },
     "1 2:03:04.0005", 8,
     {"1 2:03:04.0005", C, "C507970500000000", C, C, C, C, C, C, C, C, C, C, C,
      "1 2:03:04.0005", C}},
};

// Runs the whole table, 16 targets for each row. The expected cell is turned into a text or a full
// error message first and then compared with what Outcome reports, so successes and refusals go
// through one comparison.
TEST(ValueSetters, EveryTypeStoredIntoEveryType) {
  for (const Row& row : kRows) {
    for (std::size_t column = 0; column < kTargets; ++column) {
      std::string expected = row.cells[column];
      // Must come before the comparison, or the marker itself would be expected as the target's
      // text.
      if (expected == kSkip) continue;
      // The short marker cannot know which value its row stores, so the message is built here from
      // the row's incoming text.
      if (expected == C) expected = ConversionError(row.incoming);
      // A new target for each cell keeps one result from leaking into the next. It also starts out
      // null and zero, which the zero interval texts and the range errors showing 0 rely on.
      ValuePtr target = Target(column, row.width);
      EXPECT_EQ(expected, Outcome([&] {
                  row.set(*target);
                  // Reached only when the setter did not raise. The target began as null, so this
                  // proves that a successful store, even of empty bytes, clears the flag.
                  EXPECT_FALSE(target->IsNull());
                  return target->AsString();
                }))
          << row.label << " into " << kTargetNames[column];
    }
  }
}

// A refused store is not free of effects: the null flag is already cleared when the error is
// raised, while the stored data stays as it was. Code that catches the error therefore finds a
// value that is no longer null.
TEST(ValueSetters, RefusalClearsTheNullFlagAndKeepsTheData) {
  auto small = MakeValue(kTypeSmallInt);
  small->SetAsSmallInt(12);
  // Setting null also zeroes the 12, which is why the error below shows 0 and why the data is 0
  // afterwards.
  small->SetIsNull(true);
  // 70000 is a readable number that does not fit 16 bits, hence a range error. It names the value
  // held by the target, not the text that came in.
  EXPECT_EQ(RangeError("0", "SmallInt"), Outcome([&] {
              small->SetAsString("70000");
              return std::string();
            }));
  EXPECT_FALSE(small->IsNull());
  EXPECT_EQ(0, small->AsSmallInt());
  // A non-zero value is needed for the second half, as a leftover 0 could not be told from data
  // cleared by the refusal.
  small->SetAsSmallInt(12);
  // An unreadable text takes the other path and is named itself in a conversion error. The 12 must
  // survive it.
  EXPECT_EQ(ConversionError("x"), Outcome([&] {
              small->SetAsString("x");
              return std::string();
            }));
  EXPECT_EQ(12, small->AsSmallInt());
}

// Each text is tried twice, through SetAsString and through Assign from a Character value, and
// both ways must give the same message.
TEST(ValueSetters, TextsThePlatformCannotReadAreConversionErrors) {
  // The run of twenty nines is past the 64-bit range of both BigInt and Decimal. Unlike 70000 into
  // SmallInt, it counts as unreadable, so the error is a conversion error naming the text.
  struct Case {
    std::int32_t type;
    const char* text;
  } cases[] = {
      {kTypeBigInt, "99999999999999999999"}, {kTypeInteger, "-"},
      {kTypeFloat, "-"},                     {kTypeBytes, "GG"},
      {kTypeDecimal, "99999999999999999999"},
  };
  for (const auto& c : cases) {
    auto value = MakeValue(c.type);
    EXPECT_EQ(ConversionError(c.text), Outcome([&] {
                value->SetAsString(c.text);
                return std::string();
              }))
        << c.text;
    // A Character value takes any of these texts as it stands, so the refusal can come only from
    // the assignment to the typed value.
    auto text = MakeValue(kTypeCharacter);
    text->SetAsString(c.text);
    EXPECT_EQ(ConversionError(c.text), Outcome([&] {
                // Sets the type the value already has. The characters have to survive that, since
                // the error expected from Assign still names them.
                text->SetDataType(kTypeCharacter);
                value->Assign(*text);
                return std::string();
              }))
        << c.text;
  }
  // The reading direction: the text is stored without complaint and is refused only when a 64-bit
  // number is asked of it, with the same message as on storing.
  auto digits = MakeValue(kTypeCharacter);
  digits->SetAsString("99999999999999999999");
  EXPECT_EQ(ConversionError("99999999999999999999"),
            Outcome([&] { return std::to_string(digits->AsLargeInt()); }));
}

// Storing into a Boolean and reading as one follow different rules for negative numbers. A change
// that unites them would alter one of the two results here.
TEST(ValueSetters, BooleanFromNumbers) {
  auto flag = MakeValue(kTypeBoolean);
  flag->SetAsInteger(-3);  // only numbers above zero are true
  EXPECT_FALSE(flag->AsBoolean());
  // The test is made on the number itself. Truncated to an integer first, 0.5 would become 0 and
  // read as false.
  flag->SetAsFloat(0.5);
  EXPECT_TRUE(flag->AsBoolean());
  // The argument is the image, in ten-thousandths, so this is -0.0001: the smallest step below
  // zero is already false.
  flag->SetAsDecimal(-1);
  EXPECT_FALSE(flag->AsBoolean());
  auto number = MakeValue(kTypeInteger);
  number->SetAsInteger(-3);
  EXPECT_TRUE(number->AsBoolean());  // while any non-zero number reads as true
}

// A Float becomes a Decimal in two roundings, and the order shows in the results. At scale 4,
// 0.03125 is 312.5 steps and goes to the even 312, while 0.09375 is 937.5 and goes to 938. At
// scale 2, 1.125 is exactly 11250 and the second rounding takes it away from zero to 11300, or
// -11300 for the negative value.
TEST(ValueSetters, DecimalRoundingTies) {
  struct Case {
    std::int32_t scale;
    double from_float;
    // The image in ten-thousandths, whatever the scale: 2.5 at scale 0 is expected as 30000, not
    // 3.
    pw::Currency expected;
  } cases[] = {
      // Scaled to the image with ties to even, then to the scale half away from zero.
      // 1/32 and 3/32 are exact halves of an image step.
      {4, 0.03125, 312},  {4, 0.09375, 938},   {4, -0.03125, -312}, {3, 0.03125, 310},
      {2, 0.09375, 900},  {2, 1.125, 11300},   {2, -1.125, -11300}, {0, 2.5, 30000},
      {0, -2.5, -30000},  {1, 0.05, 1000},     {4, 1.23456, 12346},
  };
  for (const auto& c : cases) {
    auto decimal = MakeValue(kTypeDecimal, 0, 0, c.scale);
    decimal->SetAsFloat(c.from_float);
    // Compares the image and not the text, so that no formatting can hide a wrong last digit.
    EXPECT_EQ(c.expected, decimal->GetDecimal()) << c.from_float << " at scale " << c.scale;
  }
  // Text ends in the same kind of image. 1.235 is 12350 and becomes 12400 at scale 2; -0.0005 is
  // -5 and becomes -10 at scale 3; 1.00005 has more places than the image and ends at 10000.
  struct TextCase {
    std::int32_t scale;
    const char* text;
    pw::Currency expected;
  } text_cases[] = {{2, "1.235", 12400}, {2, "-1.235", -12400}, {0, "0.5", 10000},
                    {3, "-0.0005", -10}, {4, "1.00005", 10000}};
  for (const auto& c : text_cases) {
    auto decimal = MakeValue(kTypeDecimal, 0, 0, c.scale);
    decimal->SetAsString(c.text);
    EXPECT_EQ(c.expected, decimal->GetDecimal()) << c.text << " at scale " << c.scale;
  }
}

// A plain integer stored into an interval of one unit counts that unit, and the interval keeps the
// product in its base unit, months or milliseconds. Five hours are 5 * 3600000 = 18000000.
TEST(ValueSetters, NumbersCountTheIntervalsOwnUnit) {
  // The last three cases are refusals. Qualifier 192 joins days and hours, so 5 has no single
  // unit. 200000000 years would be 2400000000 months, more than 32 bits hold, and the last count
  // overflows 64 bits once multiplied by the milliseconds of a day. The range errors name the
  // count given, not the product.
  struct Case {
    std::int32_t type, qualifier;
    std::int64_t count;
    std::string expected;
  } cases[] = {
      {kTypeYearMonthInterval, 2, 5, "5"},
      {kTypeYearMonthInterval, 4, 5, "60"},
      {kTypeDayTimeInterval, 8, 5, "5"},
      {kTypeDayTimeInterval, 16, 5, "5000"},
      {kTypeDayTimeInterval, 32, 5, "300000"},
      {kTypeDayTimeInterval, 64, 5, "18000000"},
      {kTypeDayTimeInterval, 128, 5, "432000000"},
      {kTypeDayTimeInterval, 192, 5, ConversionError("0 0")},
      {kTypeYearMonthInterval, 4, 200000000,
       RangeError("200000000", "Interval Year")},
      {kTypeDayTimeInterval, 128, INT64_MAX / 1000,
       RangeError(std::to_string(INT64_MAX / 1000), "Interval Day")},
  };
  for (const auto& c : cases) {
    auto interval = MakeValue(c.type, c.qualifier);
    EXPECT_EQ(c.expected, Outcome([&] {
                interval->SetAsLargeInt(c.count);
                // The months are a 32-bit count and the milliseconds a 64-bit one, so each type
                // has its own getter. Reading the text instead would show the unit again and not
                // prove the multiplication.
                return std::to_string(c.type == kTypeYearMonthInterval
                                          ? interval->GetInteger()
                                          : interval->GetLargeInt());
              }))
        << c.qualifier << " " << c.count;
  }
}

// These setters get the qualifier of the incoming count as well. Outside an interval of the same
// type it decides what is stored: the count in whole units for numbers, the interval's text for
// characters.
TEST(ValueSetters, QualifierTakingIntervalSetters) {
  // Into an interval of the same type the count is stored as it is, whatever the qualifiers.
  auto year = MakeValue(kTypeYearMonthInterval, 4);
  // The qualifier passed spans years and months while the target shows years only. All 14 months
  // are kept, and the two that the text 1 does not show would be back under a wider qualifier.
  year->SetAsYearMonthIntervalIn(14, kYearToMonth);
  EXPECT_EQ(14, year->GetInteger());
  EXPECT_EQ("1", year->AsString());

  // 93784005 milliseconds are 1 day, 2 hours, 3 minutes, 4 seconds and 5 milliseconds. By
  // qualifier that is 93784 seconds, 1563 minutes, 26 hours or 1 day, the remainder cut off; -14
  // months likewise give -1 year. A combined qualifier cannot become a number, so 6 and 240 are
  // refused with the interval's text. Fixed bytes take the raw count even then: 14 is 0E000000.
  struct Case {
    std::function<ValuePtr()> target;
    std::function<void(TKVNValue&)> set;
    std::string expected;
  } cases[] = {
      {[] { return MakeValue(kTypeCharacter); }, [](TKVNValue& v) { v.SetAsYearMonthIntervalIn(14, 4); }, "1"},
      {[] { return MakeValue(kTypeInteger); }, [](TKVNValue& v) { v.SetAsYearMonthIntervalIn(14, 2); }, "14"},
      {[] { return MakeValue(kTypeInteger); }, [](TKVNValue& v) { v.SetAsYearMonthIntervalIn(-14, 4); }, "-1"},
      {[] { return MakeValue(kTypeDecimal); }, [](TKVNValue& v) { v.SetAsYearMonthIntervalIn(30, 4); }, "2"},
      {[] { return MakeValue(kTypeInteger); }, [](TKVNValue& v) { v.SetAsYearMonthIntervalIn(14, 6); }, ConversionError("1-02")},
      {[] { return MakeValue(kTypeBytes, kSubTypeFixed, 4); }, [](TKVNValue& v) { v.SetAsYearMonthIntervalIn(14, 6); }, "0E000000"},
      {[] { return MakeValue(kTypeDate); }, [](TKVNValue& v) { v.SetAsYearMonthIntervalIn(14, 2); }, ConversionError("14")},
      {[] { return MakeValue(kTypeDayTimeInterval, 248); }, [](TKVNValue& v) { v.SetAsYearMonthIntervalIn(14, 2); }, ConversionError("14")},
      {[] { return MakeValue(kTypeCharacter); }, [](TKVNValue& v) { v.SetAsDayTimeIntervalIn(93784005, 96); }, "26:03"},
      {[] { return MakeValue(kTypeDayTimeInterval, 64); }, [](TKVNValue& v) { v.SetAsDayTimeIntervalIn(93784005, 248); }, "26"},
      {[] { return MakeValue(kTypeBigInt); }, [](TKVNValue& v) { v.SetAsDayTimeIntervalIn(93784005, 16); }, "93784"},
      {[] { return MakeValue(kTypeSmallInt); }, [](TKVNValue& v) { v.SetAsDayTimeIntervalIn(93784005, 32); }, "1563"},
      {[] { return MakeValue(kTypeFloat); }, [](TKVNValue& v) { v.SetAsDayTimeIntervalIn(93784005, 128); }, "1"},
      {[] { return MakeValue(kTypeInteger); }, [](TKVNValue& v) { v.SetAsDayTimeIntervalIn(93784005, 8); }, "93784005"},
      {[] { return MakeValue(kTypeSmallInt); }, [](TKVNValue& v) { v.SetAsDayTimeIntervalIn(93784005, 8); }, RangeError("93784005", "SmallInt")},
      {[] { return MakeValue(kTypeInteger); }, [](TKVNValue& v) { v.SetAsDayTimeIntervalIn(93784005, 240); }, ConversionError("1 2:03:04")},
      {[] { return MakeValue(kTypeBytes, kSubTypeFixed, 8); }, [](TKVNValue& v) { v.SetAsDayTimeIntervalIn(5, 8); }, "0500000000000000"},
      {[] { return MakeValue(kTypeTimestamp); }, [](TKVNValue& v) { v.SetAsDayTimeIntervalIn(5, 8); }, ConversionError("5")},
  };
  for (auto& c : cases) {
    // Built when the case runs, so the target starts out null and untouched by other cases.
    ValuePtr target = c.target();
    EXPECT_EQ(c.expected, Outcome([&] {
                c.set(*target);
                return target->AsString();
              }));
  }
}

// A Time has no date of its own, so storing it into a Timestamp combines it with the current date.
// The expected day is therefore taken from the clock and not written in the table.
TEST(ValueSetters, TimeIntoTimestampTakesTodaysDate) {
  auto timestamp = MakeValue(kTypeTimestamp);
  // The date is read before and after the call because midnight may pass in between; either day is
  // then a correct answer.
  const std::int32_t before = CurrentDateValue(false);
  timestamp->SetAsTime(49510250);
  const std::int32_t after = CurrentDateValue(false);
  const std::int32_t date = TimestampDatePart(timestamp->GetLargeInt());
  EXPECT_TRUE(date == before || date == after);
  // The time part must come through unchanged: 49510250 milliseconds are 13:45:10.250.
  EXPECT_EQ(49510250, TimestampTimePart(timestamp->GetLargeInt()));
}

// Numbers and fixed bytes exchange raw images, so the widths must match in both directions. A
// BigInt has eight bytes and is neither padded nor cut to fit four.
TEST(ValueSetters, FixedBytesOfTheWrongWidthAreRefused) {
  auto bytes = MakeValue(kTypeBytes, kSubTypeFixed, 4);
  EXPECT_EQ(ConversionError("5"), Outcome([&] {
              bytes->SetAsLargeInt(5);
              return std::string();
            }));
  // Reading back is just as strict, and here the error names the bytes as hexadecimal text, since
  // they are the value being converted.
  auto fixed = MakeValue(kTypeBytes, kSubTypeFixed, 4);
  fixed->SetAsBytes({1, 2, 3, 4});
  EXPECT_EQ(ConversionError("01020304"), Outcome([&] { return std::to_string(fixed->AsLargeInt()); }));
}

// SetAsVariant picks the conversion by the kind the variant holds. A number then meets the usual
// rules: 40000 is out of range for SmallInt, 2.75 is cut to 2, and 2.25 at scale 1 becomes 2.3.
TEST(ValueSetters, VariantOfEachKind) {
  using pw::Variant;
  // Strings into binary targets are taken as their characters, not as hexadecimal digits: abc into
  // a large object is stored as 616263. Wide text gives two bytes for each letter, low byte first,
  // so AB becomes 41004200, while a Character target gets one byte, E9, for the accented letter.
  // An array of numbers supplies one byte per element.
  struct Case {
    std::function<ValuePtr()> target;
    Variant value;
    std::string expected;
  } cases[] = {
      {[] { return MakeValue(kTypeInteger); }, Variant::FromSmallInt(-3), "-3"},
      {[] { return MakeValue(kTypeSmallInt); }, Variant::FromByte(200), "200"},
      {[] { return MakeValue(kTypeBigInt); }, Variant(7), "7"},
      {[] { return MakeValue(kTypeSmallInt); }, Variant::FromWord(40000), RangeError("40000", "SmallInt")},
      {[] { return MakeValue(kTypeDecimal, 0, 0, 1); }, Variant::FromSingle(2.25f), "2.3"},
      {[] { return MakeValue(kTypeInteger); }, Variant(2.75), "2"},
      {[] { return MakeValue(kTypeDecimal, 0, 0, 2); }, Variant::FromCurrency(12345), "1.23"},
      {[] { return MakeValue(kTypeDate); }, Variant::FromDateTime(kDateTime), "2024-02-29"},
      {[] { return MakeValue(kTypeCharacter); }, Variant::FromWideString(u"caf\u00e9"), "caf\xE9"},
      {[] { return MakeValue(kTypeBytes); }, Variant::FromWideString(u"AB"), "41004200"},
      {[] { return MakeValue(kTypeBoolean); }, Variant(true), "TRUE"},
      {[] { return MakeValue(kTypeBigInt); }, Variant::FromLongWord(4000000000u), "4000000000"},
      {[] { return MakeValue(kTypeBigInt); }, Variant(std::int64_t{-5000000000}), "-5000000000"},
      {[] { return MakeValue(kTypeCharacter); }, Variant("abc"), "abc"},
      {[] { return MakeValue(kTypeLargeObject); }, Variant("abc"), "616263"},
      {[] { return MakeValue(kTypeBytes); }, Variant::FromBytes({1, 2}), "0102"},
      {[] { return MakeValue(kTypeBytes); }, pw::VarArrayOf({Variant(1), Variant(255)}), "01FF"},
      {[] { return MakeValue(kTypeInteger); }, Variant::FromBytes({1, 2}), ConversionError("0102")},
      {[] { return MakeValue(kTypeInteger); }, Variant("12"), "12"},
  };
  for (auto& c : cases) {
    ValuePtr target = c.target();
    EXPECT_EQ(c.expected, Outcome([&] {
                target->SetAsVariant(c.value);
                return target->AsString();
              }))
        << c.expected;
  }
  // A null variant both sets the flag and clears the data, so the 4 stored before must read as 0
  // afterwards.
  auto integer = MakeValue(kTypeInteger);
  integer->SetAsInteger(4);
  integer->SetAsVariant(pw::Variant::Null());
  EXPECT_TRUE(integer->IsNull());
  EXPECT_EQ(0, integer->GetInteger());
  // Storing a number again removes the null flag; otherwise the check for the empty variant would
  // pass on the state left by the null one.
  integer->SetAsInteger(4);
  // A variant that was never given a value is treated like a null one and not refused.
  integer->SetAsVariant(pw::Variant());
  EXPECT_TRUE(integer->IsNull());
}

}  // namespace
}  // namespace kvn
