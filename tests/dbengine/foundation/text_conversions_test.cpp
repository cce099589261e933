/*
 * Checks the conversions between values and their texts: numbers, hexadecimal, booleans, currency,
 * dates, times, timestamps and intervals. Table-driven tests turn a value into text, compare it
 * with a fixed text and often read it back, while the reading functions report refusal by
 * returning false or by throwing. The tests on kept strings compare writing into an existing
 * string with the function that makes a new one, and check that memory is reused. The decimal
 * separator is process-wide state, so the test that changes it does so through a scope object that
 * restores it.
 */
#include "dbengine/foundation/text_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/date_time.h"
#include "platform/core/number_text.h"
#include "platform/core/str_convert.h"

namespace kvn {
namespace {

constexpr std::int64_t kHourMs = 3600000;
constexpr std::int64_t kDayMs = 86400000;

// Runs a test body under a given locale separator and puts the old one back.
class SeparatorScope {
 public:
  // The member initializer runs before the body, so the old separator is saved before it is
  // replaced. The destructor then restores it even when a fatal assertion leaves the test early.
  explicit SeparatorScope(char separator) : saved_(pw::DecimalSeparator()) {
    pw::SetDecimalSeparator(separator);
  }
  ~SeparatorScope() { pw::SetDecimalSeparator(saved_); }

 private:
  char saved_;
};

// Dates are day numbers in which 1 is 0001-01-01. The result starts at 0 and the outcome of the
// encoding is not checked, so pass only dates that exist.
std::int32_t D(std::int32_t y, std::int32_t m, std::int32_t d) {
  std::int32_t date = 0;
  EncodeDateValue({y, m, d}, false, date);
  return date;
}

TEST(TextConversions, PlainNumberTexts) {
  EXPECT_EQ("-2147483648", IntToText(INT32_MIN));
  EXPECT_EQ("9223372036854775807", Int64ToText(INT64_MAX));
  EXPECT_EQ("0F", ByteToHex(15));
  EXPECT_EQ("FF", ByteToHex(255));
  EXPECT_EQ("0000BEEF", IntToHex8(0xBEEF));
  // A negative number is written as its 32-bit two's complement pattern, so -1 becomes eight F
  // digits rather than a minus sign and a 1.
  EXPECT_EQ("FFFFFFFF", IntToHex8(-1));
  EXPECT_EQ(-42, TextToInt("-42"));
  EXPECT_EQ(31, HexTextToInt("0x1F"));
  // The 0x prefix is required: the same digits without it throw.
  EXPECT_THROW(HexTextToInt("1F"), pw::EConvertError);
  EXPECT_THROW(TextToInt("12a"), pw::EConvertError);
  EXPECT_EQ(INT64_MIN, TextToInt64("-9223372036854775808"));
  // One above INT64_MAX, so the digits are valid but the value does not fit and the conversion
  // throws.
  EXPECT_THROW(TextToInt64("9223372036854775808"), pw::EConvertError);
}

// Every count of digits, each power of ten and the number just below it, both signs, and the
// ends of the range: the texts are the plain decimal ones.
TEST(TextConversions, IntegerTextsAtEveryLength) {
  const struct {
    std::int32_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {9, "9"},
               {10, "10"},
               {99, "99"},
               {100, "100"},
               {999, "999"},
               {1000, "1000"},
               {9999, "9999"},
               {10000, "10000"},
               {99999, "99999"},
               {100000, "100000"},
               {999999, "999999"},
               {1000000, "1000000"},
               {9999999, "9999999"},
               {10000000, "10000000"},
               {99999999, "99999999"},
               {100000000, "100000000"},
               {999999999, "999999999"},
               {1000000000, "1000000000"},
               {1234567890, "1234567890"},
               {INT32_MAX, "2147483647"},
               {-1, "-1"},
               {-9, "-9"},
               {-10, "-10"},
               {-100, "-100"},
               {-99999, "-99999"},
               {-1000000000, "-1000000000"},
               {INT32_MIN + 1, "-2147483647"},
               {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    const std::string text = IntToText(c.value);
    EXPECT_EQ(c.text, text) << c.value;
    // The length is compared separately so that a zero byte left inside the text, or a size that
    // does not match the terminator, is caught.
    EXPECT_EQ(std::strlen(c.text), text.size()) << c.value;
  }
}

// The texts of whole numbers are built from digit pairs, a word of up to seven digits and a
// longer form beyond: every number up to six digits of either sign, every power of ten and its
// neighbours, and a spread over the whole range read as the standard library writes them.
TEST(TextConversions, IntegerTextsMatchTheStandardForm) {
  // A fatal assertion returns only from this lambda, so after a failure the loops below carry on
  // with the next value.
  const auto check = [](std::int32_t value) {
    const std::string text = IntToText(value);
    ASSERT_EQ(std::to_string(value), text) << value;
    ASSERT_EQ(std::strlen(text.c_str()), text.size()) << value;
  };
  for (std::int32_t value = -1000000; value <= 1000000; ++value) check(value);
  // The counter is 64-bit because the step after 1000000000 gives 10000000000, which does not fit
  // in 32 bits and would overflow before the loop condition could end the loop.
  for (std::int64_t power = 1; power <= INT32_MAX; power *= 10) {
    for (const std::int64_t near : {power - 1, power, power + 1}) {
      if (near > INT32_MAX) continue;
      check(static_cast<std::int32_t>(near));
      check(static_cast<std::int32_t>(-near));
    }
  }
  // A fixed start gives the same sequence on every run, so a failure can be repeated. The
  // arithmetic is unsigned because it is meant to wrap, and the cast to a signed type spreads the
  // values over both signs.
  std::uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    check(static_cast<std::int32_t>(state));
  }
  check(INT32_MAX);
  check(INT32_MIN);
}

// A text written into a kept string is the one the made string holds, whatever the string
// held before: a long text, a longer number or nothing. Whole numbers of each width at every
// length and sign and the ends of their ranges, a spread over the range, and truth values.
TEST(TextConversions, TextsIntoAKeptStringAreTheMadeOnes) {
  // These are the earlier contents: nothing, the longest 32-bit number, and a text longer than any
  // number. Leftover characters from a longer text would show up as a wrong size or content.
  const char* const before[] = {"", "-2147483648", "a text much longer than any number's text"};
  // The first argument is the expected text from the function that returns a string; the second
  // writes the same value over each earlier content in turn.
  const auto check = [&](const std::string& made, const auto& write) {
    for (const char* held : before) {
      std::string text = held;
      write(text);
      ASSERT_EQ(made, text) << "over " << held;
      ASSERT_EQ(std::strlen(text.c_str()), text.size()) << "over " << held;
    }
  };
  const auto check32 = [&](std::int32_t value) {
    check(IntToText(value), [&](std::string& text) { IntTextInto(value, text); });
  };
  const auto check64 = [&](std::int64_t value) {
    check(Int64ToText(value), [&](std::string& text) { Int64TextInto(value, text); });
  };
  // The bound is INT64_MAX / 10 so that the multiplication cannot overflow. The last power checked
  // is 10^17; the step to 10^18 still fits and ends the loop. The 19-digit lengths are covered by
  // the range ends below.
  for (std::int64_t power = 1; power <= INT64_MAX / 10; power *= 10) {
    for (const std::int64_t near : {power - 1, power, power + 1}) {
      for (const std::int64_t value : {near, -near}) {
        check64(value);
        if (value >= INT32_MIN && value <= INT32_MAX) check32(static_cast<std::int32_t>(value));
      }
    }
  }
  for (const std::int32_t value : {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT16_MIN, INT16_MAX})
    check32(value);
  // Besides the ends of the 64-bit range, this takes the first values outside the 32-bit range on
  // either side, where a shortcut for small numbers would have to stop.
  for (const std::int64_t value : {INT64_MIN, INT64_MIN + 1, INT64_MAX, std::int64_t{INT32_MIN} - 1,
                                   std::int64_t{INT32_MAX} + 1})
    check64(value);
  std::uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The 32-bit value comes from the upper half of the state, because the low bits of such a
    // generator repeat after short periods.
    check32(static_cast<std::int32_t>(state >> 32));
    check64(static_cast<std::int64_t>(state));
  }
  for (const bool value : {true, false})
    check(BoolToText(value), [&](std::string& text) { BoolTextInto(value, text); });
  // The kept string's memory serves again: a text it has room for takes no new memory.
  std::string text = "a text much longer than any number's text";
  // The string holds 41 characters and the longest text written below, INT64_MIN, has 20, so none
  // of the three writes needs more room. Comparing the pointers shows that none of them allocated.
  const char* memory = text.data();
  IntTextInto(INT32_MIN, text);
  Int64TextInto(INT64_MIN, text);
  BoolTextInto(false, text);
  EXPECT_EQ(memory, text.data());
}

// A text as the general conversion makes it, beside the write of the same value into a kept
// string.
using TextWrite = std::pair<std::string, std::function<void(std::string&)>>;

// Whole numbers of both widths at every length and sign and at the ends of their ranges, and
// both truth values.
std::vector<TextWrite> NumberAndTruthWrites() {
  // Each entry pairs the expected text with a function that writes the same value, so callers can
  // run every kind of value through one loop.
  std::vector<TextWrite> writes;
  std::vector<std::int64_t> numbers = {0, INT32_MIN, INT32_MAX, INT64_MIN, INT64_MAX};
  // For the power 1 the list gets 1, 0, -1 and 0 again; the repeated zeros only repeat a check.
  for (std::int64_t power = 1; power <= INT64_MAX / 10; power *= 10)
    for (const std::int64_t value : {power, power - 1, -power, 1 - power}) numbers.push_back(value);
  for (const std::int64_t value : numbers) {
    // The value is captured by copy because the function is called after this loop has ended and
    // its variable is gone.
    writes.emplace_back(Int64ToText(value), [value](std::string& text) { Int64TextInto(value, text); });
    // Values outside the 32-bit range get only the 64-bit entry, since the cast below would change
    // them.
    if (value < INT32_MIN || value > INT32_MAX) continue;
    const auto whole = static_cast<std::int32_t>(value);
    writes.emplace_back(IntToText(whole), [whole](std::string& text) { IntTextInto(whole, text); });
  }
  for (const bool value : {true, false})
    writes.emplace_back(BoolToText(value), [value](std::string& text) { BoolTextInto(value, text); });
  return writes;
}

// Whole numbers of every length and sign, the ends of their ranges and truth values, into kept
// strings of every length from empty to longer than any of these texts: the string holds the
// made text, cut or lengthened, and keeps its memory wherever that has room for the text.
TEST(TextConversions, TextsIntoAKeptStringOfEveryLengthAreTheMadeOnes) {
  std::vector<TextWrite> writes = NumberAndTruthWrites();
  for (const auto& [made, write] : writes) {
    for (std::size_t held = 0; held <= 24; ++held) {
      std::string text(held, '#');
      const char* memory = text.data();
      // Whether the text fits must be decided before the write, because the write may enlarge the
      // capacity and then every text would seem to have had room.
      const bool room = made.size() <= text.capacity();
      write(text);
      ASSERT_EQ(made, text) << "over " << held;
      ASSERT_EQ(std::strlen(text.c_str()), made.size()) << made << " over " << held;
      if (room) {
        // For two char pointers this compares the addresses, not the characters, which is what
        // shows that the memory was kept.
        EXPECT_EQ(memory, text.data()) << made << " over " << held;
      }
    }
  }
}

// Characters of every length up to and past the fixed-width copies, into kept strings of every
// length up to and past it: the string holds exactly those characters.
TEST(TextConversions, CharactersIntoAKeptStringAtEveryLength) {
  std::string source;
  for (int i = 0; i < 40; ++i) source += static_cast<char>('a' + i % 26);
  for (std::size_t length = 0; length <= 40; ++length) {
    // The earlier lengths run as far as the new ones, so each text is written over shorter, equal
    // and longer contents, and both growing and cutting are covered.
    for (std::size_t held = 0; held <= 40; ++held) {
      std::string text(held, '#');
      TextInto(source.data(), length, text);
      ASSERT_EQ(source.substr(0, length), text) << length << " over " << held;
      ASSERT_EQ(std::strlen(text.c_str()), length) << length << " over " << held;
    }
  }
}

// Every text written into a kept string (whole numbers of each width at every length and sign,
// the ends of their ranges, truth values, characters up to and past the fixed-width copies,
// with zero bytes among them) over strings of every length whose memory has no room to spare,
// some or plenty: the string holds the made text, and a string whose memory has room for the
// text keeps that memory.
TEST(TextConversions, TextsIntoAKeptStringWithRoomToSpareAreTheMadeOnes) {
  std::vector<TextWrite> writes = NumberAndTruthWrites();
  std::string source;
  // Positions 3, 10, 17, 24, 31 and 38 hold zero bytes, so a writer that stopped at the first zero
  // would cut every text longer than three characters.
  for (int i = 0; i < 40; ++i) source += i % 7 == 3 ? '\0' : static_cast<char>('a' + i % 26);
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string made = source.substr(0, length);
    // The source is captured by reference and must outlive the entries, which it does as a local
    // of the same test. The length is copied because it changes with the loop.
    writes.emplace_back(made, [&source, length](std::string& text) {
      TextInto(source.data(), length, text);
    });
  }
  for (const auto& [made, write] : writes) {
    for (const std::size_t room : {0, 1, 8, 24, 31, 32, 33, 48, 100}) {
      for (std::size_t held = 0; held <= 40; ++held) {
        std::string text;
        // The reserve call promises at least this much and may give more, so the fit is worked out
        // below from the real capacity and not from the requested room.
        text.reserve(held + room);
        text.assign(held, '#');
        const char* memory = text.data();
        const bool fits = made.size() <= text.capacity();
        write(text);
        ASSERT_EQ(made, text) << "over " << held << " with room " << room;
        // With zero bytes inside the texts, strlen would stop too early, so the terminator is
        // checked directly at the expected end.
        ASSERT_EQ(text.c_str()[made.size()], '\0') << made << " over " << held;
        if (fits) {
          EXPECT_EQ(memory, text.data()) << made << " over " << held << " with room " << room;
        }
      }
    }
  }
}

// One kept string read into again and again, as a client reads the values of many rows: each
// text, of whatever kind and length, replaces the one before whole.
TEST(TextConversions, OneKeptStringTakesEachTextInTurn) {
  // The lengths 15 and 16, and 32 and 33, sit on both sides of likely copy widths. The text with a
  // zero byte is given its length of 11, because building it from the literal alone would stop
  // after "zero".
  const std::string characters[] = {"",
                                    "x",
                                    "Title nine 12",
                                    "fifteen chars!!",
                                    "sixteen chars!!!",
                                    std::string("zero\0inside", 11),
                                    "a title of thirty-two characters",
                                    "a title of thirty-three characters",
                                    std::string(300, 'w')};
  std::vector<std::pair<std::string, std::function<void(std::string&)>>> writes;
  // The reference is bound to the array element, so the captured function stays valid after the
  // loop for as long as the array lives.
  for (const std::string& chars : characters)
    writes.emplace_back(chars, [&chars](std::string& text) {
      TextInto(chars.data(), chars.size(), text);
    });
  for (const std::int32_t value : {0, 7, -7, 1234, 16479, -10000000, INT32_MIN, INT32_MAX})
    writes.emplace_back(IntToText(value), [value](std::string& text) { IntTextInto(value, text); });
  for (const std::int64_t value : {std::int64_t{5}, INT64_MIN, INT64_MAX})
    writes.emplace_back(Int64ToText(value), [value](std::string& text) { Int64TextInto(value, text); });
  for (const bool value : {true, false})
    writes.emplace_back(BoolToText(value), [value](std::string& text) { BoolTextInto(value, text); });
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    // The string is declared outside the loop of reads on purpose: each write finds the contents
    // and capacity that the one before it left.
    std::string text;
    std::uint32_t state = seed;
    for (int i = 0; i < 2000; ++i) {
      state = state * 1664525u + 1013904223u;
      // The shift drops the low bits, the lowest of which simply alternates. With 22 entries, an
      // unshifted state would switch strictly between even and odd entries and never pick two of
      // the same parity in a row.
      const auto& [made, write] = writes[(state >> 8) % writes.size()];
      write(text);
      ASSERT_EQ(made, text) << "read " << i << " of seed " << seed;
      ASSERT_EQ(text.c_str()[made.size()], '\0') << "read " << i << " of seed " << seed;
    }
  }
}

TEST(TextConversions, LocaleSeparatorNumbers) {
  SeparatorScope comma(',');
  EXPECT_EQ(',', RefreshDecimalSeparator());
  EXPECT_EQ("1,5", FloatToText(1.5));
  // Currency is a whole number of ten-thousandths, so -12345 is -1.2345. Trailing zero decimals
  // are left out, which turns 30000 into "3".
  EXPECT_EQ("-1,2345", CurrToText(-12345));
  EXPECT_EQ("3", CurrToText(30000));
  EXPECT_DOUBLE_EQ(2.25, TextToFloat("2,25"));
  // Once the separator is a comma, a point is no longer accepted as a second form.
  EXPECT_THROW(TextToFloat("2.25"), pw::EConvertError);
  EXPECT_EQ(22500, TextToCurr("2,25"));
  // SQL texts keep the point whatever the locale says.
  EXPECT_EQ("1.5", FloatToSQLText(1.5));
  EXPECT_EQ("1.50", CurrToSQLText(2, 15000));
}

TEST(TextConversions, TryTextToInt64AcceptsOnlyDigitsWithOneLeadingMinus) {
  std::int64_t value = 7;
  EXPECT_TRUE(TryTextToInt64("-123", value));
  EXPECT_EQ(-123, value);
  for (const char* text : {"", "12 ", " 12", "+12", "1-2", "--1", "0x10"}) {
    // The value is set to 7 before each call, so the 0 expected afterwards proves that a refusal
    // writes the result and does not leave it alone.
    value = 7;
    EXPECT_FALSE(TryTextToInt64(text, value)) << text;
    EXPECT_EQ(0, value) << text;
  }
  // These two contain only permitted characters, yet have no digits or too large a value. They
  // throw instead of returning false, so callers have to handle both outcomes.
  EXPECT_THROW(TryTextToInt64("-", value), pw::EConvertError);
  EXPECT_THROW(TryTextToInt64("99999999999999999999", value), pw::EConvertError);
}

TEST(TextConversions, BytesAsHexadecimal) {
  const TKVNBytes bytes = {0x00, 0x1F, 0xAB, 0xFF};
  EXPECT_EQ("001FABFF", BytesToHex(bytes));
  TKVNBytes back;
  EXPECT_TRUE(HexToBytes("001fabFF", back));
  EXPECT_EQ(bytes, back);
  // An odd number of digits returns false, and so does a dash, but a letter beyond F throws.
  EXPECT_FALSE(HexToBytes("ABC", back));
  EXPECT_FALSE(HexToBytes("A-", back));
  EXPECT_THROW(HexToBytes("GG", back), pw::EConvertError);
  EXPECT_TRUE(HexToBytes("", back));
  EXPECT_TRUE(back.empty());
}

TEST(TextConversions, GuidTextsAndUnicodeMarks) {
  const std::string guid = CreateGuidText();
  // 32 hexadecimal digits, 4 dashes and 2 braces make 38 characters. Counting the opening brace,
  // the groups of 8, 4, 4, 4 and 12 digits put the dashes at 9, 14, 19 and 24.
  ASSERT_EQ(38u, guid.size());
  EXPECT_EQ('{', guid.front());
  EXPECT_EQ('}', guid.back());
  for (std::size_t i : {9u, 14u, 19u, 24u}) EXPECT_EQ('-', guid[i]) << guid;
  for (char c : guid.substr(1, 36))
    EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << guid;
  EXPECT_NE(guid, CreateGuidText());

  // Only the byte order FF FE counts as a mark; the reversed pair and a lone first byte do not.
  EXPECT_TRUE(HasUnicodeBOM({0xFF, 0xFE, 0x41}));
  EXPECT_FALSE(HasUnicodeBOM({0xFE, 0xFF}));
  EXPECT_FALSE(HasUnicodeBOM({0xFF}));
  EXPECT_TRUE(LooksLikeUnicode({0x41, 0x00}));
  EXPECT_TRUE(LooksLikeUnicode({0x00, 0x41}));
  EXPECT_FALSE(LooksLikeUnicode({0x41, 0x42, 0x00}));
  EXPECT_FALSE(LooksLikeUnicode({0x00}));
}

TEST(TextConversions, BooleansAndFloatsInSql) {
  EXPECT_EQ("TRUE", BoolToText(true));
  EXPECT_EQ("FALSE", BoolToText(false));
  bool flag = false;
  EXPECT_TRUE(TextToBool(" true\t", flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(TextToBool("False", flag));
  EXPECT_FALSE(flag);
  EXPECT_FALSE(TextToBool("yes", flag));

  // Numbers are written with up to 15 significant digits. The exponent form begins at 1E15 on the
  // large side and below 0.0001 on the small side, and the neighbouring cases pin both switches.
  struct FloatCase {
    double value;
    const char* text;
  } floats[] = {
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {100, "100"},
      {1e15, "1E15"},
      {1e14, "100000000000000"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {1.0 / 3, "0.333333333333333"},
      {0, "0"},
      {123456789.125, "123456789.125"},
  };
  for (const auto& c : floats) {
    EXPECT_EQ(c.text, FloatToSQLText(c.value));
    double back = 0;
    ASSERT_TRUE(SQLTextToFloat(c.text, back)) << c.text;
    // The number read back is compared with the value of the text and not with the original,
    // because a third loses its later digits when written.
    EXPECT_DOUBLE_EQ(std::stod(c.text), back) << c.text;
  }
  double value = 0;
  EXPECT_TRUE(SQLTextToFloat("1.5E-3", value));
  EXPECT_DOUBLE_EQ(0.0015, value);
  EXPECT_TRUE(SQLTextToFloat(" 2e+2 ", value));
  EXPECT_DOUBLE_EQ(200, value);
  // A plus sign is refused at the front, although the exponent of "2e+2" above may carry one.
  for (const char* text : {"1.5.2", "", "+1", "1,5", "1E5E2", "1-", "abc", "1.5E3.0"})
    EXPECT_FALSE(SQLTextToFloat(text, value)) << text;
  EXPECT_THROW(SQLTextToFloat("-", value), pw::EConvertError);
  EXPECT_TRUE(IsFloatText("-1.5e3"));
  EXPECT_FALSE(IsFloatText("-"));
  EXPECT_FALSE(IsFloatText("1.5.2"));
}

TEST(TextConversions, DecimalsInSql) {
  // The first argument is the least number of decimals, not a limit: with 2, 30000 is padded to
  // "3.00" while 12345 keeps all four as "1.2345".
  EXPECT_EQ("3.00", CurrToSQLText(2, 30000));
  EXPECT_EQ("1.2345", CurrToSQLText(2, 12345));
  EXPECT_EQ("1.5", CurrToSQLText(0, 15000));
  EXPECT_EQ("-0.1000", CurrToSQLText(4, -1000));
  EXPECT_EQ("-922337203685477.5808", CurrToSQLText(0, INT64_MIN));
  pw::Currency value = 1;
  EXPECT_TRUE(SQLTextToCurr("-12.5", value));
  EXPECT_EQ(-125000, value);
  // 0.00005 is half a ten-thousandth and goes to the even 0; 0.00015 is one and a half and goes to
  // the even 2.
  EXPECT_TRUE(SQLTextToCurr("0.00005", value));  // to four decimals, ties to even
  EXPECT_EQ(0, value);
  EXPECT_TRUE(SQLTextToCurr("0.00015", value));
  EXPECT_EQ(2, value);
  EXPECT_TRUE(SQLTextToCurr("922337203685477.5807", value));
  EXPECT_EQ(INT64_MAX, value);
  // Whatever the text, a refusal is the documented false, never a raise.
  for (const char* text : {"1e5", "1.2.3", "", "+1", "1-", "-", ".", "-.",
                           "922337203685477.5808", "-922337203685477.5809",
                           "99999999999999999999999"}) {
    // A start value other than 0 makes the clearing on refusal visible.
    value = 1;
    EXPECT_FALSE(SQLTextToCurr(text, value)) << text;
    EXPECT_EQ(0, value);
  }
}

TEST(TextConversions, DatesInSql) {
  EXPECT_EQ("0001-01-01", DateValueToText(1));
  EXPECT_EQ("2024-02-29", DateValueToText(D(2024, 2, 29)));
  EXPECT_EQ("9999-12-31", DateValueToText(kMaxDateValue));
  EXPECT_EQ("0000-00-00", DateValueToText(0));
  EXPECT_EQ("0000-00-00", DateValueToText(-5));
  // Single-digit months and days are read, and blanks around the whole text are ignored, but a
  // blank inside it is refused. A refused text expects the date 0, which is no valid day.
  struct Case {
    const char* text;
    bool ok;
    std::int32_t date;
  } cases[] = {
      {"2024-02-29", true, D(2024, 2, 29)},
      {"2024-2-5", true, D(2024, 2, 5)},
      {" 0001-01-01\n", true, 1},
      {"2024-02-30", false, 0},
      {"2024-13-01", false, 0},
      {"0000-01-01", false, 0},
      {"2024/02/05", false, 0},
      {"2024-02", false, 0},
      {"2024-02-05-1", false, 0},
      {"-2024-02-05", false, 0},
      {"2024- 2-05", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t date = -1;
    EXPECT_EQ(c.ok, TextToDateValue(c.text, date)) << c.text;
    EXPECT_EQ(c.date, date) << c.text;
    EXPECT_EQ(c.ok, IsDateText(c.text)) << c.text;
  }
}

TEST(TextConversions, TimesInSql) {
  // The four digits after the point are a count of milliseconds, not a decimal fraction, so 500 ms
  // is written ".0500". Zero seconds are left out unless milliseconds follow, and on the 12-hour
  // clock hour 0 is written as 12 AM.
  struct WriteCase {
    std::int32_t h, m, s, ms;
    bool hour24;
    const char* text;
  } writes[] = {
      {10, 30, 0, 0, true, "10:30"},
      {10, 30, 0, 500, true, "10:30:00.0500"},
      {10, 30, 5, 0, true, "10:30:05"},
      {0, 15, 0, 0, false, "12:15 AM"},
      {12, 15, 0, 0, false, "12:15 PM"},
      {13, 5, 0, 0, false, "01:05 PM"},
      {23, 59, 59, 999, true, "23:59:59.0999"},
      {0, 0, 0, 0, true, "00:00"},
  };
  for (const auto& c : writes) {
    std::int32_t time = 0;
    ASSERT_TRUE(EncodeTimeValue({c.h, c.m, c.s, c.ms}, time));
    EXPECT_EQ(c.text, TimeValueToText(time, c.hour24));
    std::int32_t back = -1;
    EXPECT_TRUE(TextToTimeValue(TimeValueToText(time, c.hour24), back)) << c.text;
    EXPECT_EQ(time, back) << c.text;
  }
  // Since the digits after the point are counted, ".5" means 5 ms, and ".1000" is refused because
  // milliseconds end at 999. The colon is required but the minutes after it are not: "10:" is ten
  // o'clock, while "10" is refused.
  struct ReadCase {
    const char* text;
    bool ok;
    std::int32_t time;
  } reads[] = {
      {"12:00 AM", true, 0},
      {"1:05 PM", true, 13 * 3600000 + 5 * 60000},
      {"12:30 pm", true, 12 * 3600000 + 30 * 60000},
      {"10:30:15.5", true, 10 * 3600000 + 30 * 60000 + 15000 + 5},
      {"10:30:15.0500", true, 10 * 3600000 + 30 * 60000 + 15000 + 500},
      {"10:", true, 10 * 3600000},
      {"25:00", false, 0},
      {"10:30 XM", false, 0},
      {"10", false, 0},
      {"10:30.5", false, 0},
      {"10:60", false, 0},
      {"13:00 PM", false, 0},
      {"10:30:15.1000", false, 0},
  };
  for (const auto& c : reads) {
    std::int32_t time = -1;
    EXPECT_EQ(c.ok, TextToTimeValue(c.text, time)) << c.text;
    EXPECT_EQ(c.time, time) << c.text;
    EXPECT_EQ(c.ok, IsTimeText(c.text)) << c.text;
  }
}

TEST(TextConversions, TimestampsInSql) {
  // A timestamp is the start of its day in milliseconds plus the time of day, here 13 hours and 5
  // minutes.
  const std::int64_t stamp = DateValueToTimestamp(D(2024, 2, 29)) + 13 * kHourMs + 5 * 60000;
  EXPECT_EQ("2024-02-29 13:05", TimestampValueToText(stamp, true));
  EXPECT_EQ("2024-02-29 01:05 PM", TimestampValueToText(stamp, false));
  std::int64_t back = 0;
  EXPECT_TRUE(TextToTimestampValue("2024-02-29 01:05 PM", back));
  EXPECT_EQ(stamp, back);
  // A date alone is accepted and means midnight, whereas a time alone is refused below.
  EXPECT_TRUE(TextToTimestampValue("2024-02-29", back));
  EXPECT_EQ(DateValueToTimestamp(D(2024, 2, 29)), back);
  EXPECT_FALSE(TextToTimestampValue("2024-02-30 10:00", back));
  EXPECT_EQ(0, back);
  EXPECT_FALSE(TextToTimestampValue("2024-02-29 25:00", back));
  EXPECT_TRUE(IsTimestampText(" 2024-02-29 10:00:00.0001 "));
  EXPECT_FALSE(IsTimestampText("10:00"));
}

TEST(TextConversions, YearMonthIntervalsInSql) {
  constexpr std::int32_t kYearToMonth = kQualifierYear | kQualifierMonth;
  // The interval is a plain count of months: -18 is one year and six months with the sign in
  // front, "-1-06". With years only, the 18 months are cut to "1", which reads back as 12, so the
  // expected value is kept in its own field.
  struct Case {
    std::int32_t months, qualifier;
    const char* text;
    std::int32_t read_back;
  } cases[] = {
      {-18, kYearToMonth, "-1-06", -18},  {18, kYearToMonth, "1-06", 18},
      {-6, kYearToMonth, "-0-06", -6},  // the sign survives a year part of 0
      {0, kYearToMonth, "0-00", 0},       {18, kQualifierYear, "1", 12},  // whole years only
      {-30, kQualifierMonth, "-30", -30}, {INT32_MIN, kQualifierMonth, "-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, YearMonthIntervalToText(c.months, c.qualifier));
    std::int32_t back = 0;
    EXPECT_TRUE(TextToYearMonthInterval(c.text, c.qualifier, back)) << c.text;
    EXPECT_EQ(c.read_back, back) << c.text;
  }
  std::int32_t months = 5;
  // 1 * 12 + 15 = 27: a month part above 11 is added, not refused.
  EXPECT_TRUE(TextToYearMonthInterval("1-15", kYearToMonth, months));  // months not range-checked
  EXPECT_EQ(27, months);
  for (const char* text : {"1", "1--6", "a-06", "1-", "-"}) {
    EXPECT_FALSE(TextToYearMonthInterval(text, kYearToMonth, months)) << text;
    EXPECT_EQ(0, months) << text;
  }
  // 200000000 years are 2400000000 months, more than a 32-bit number can hold, so the text is
  // refused although its digits are valid.
  EXPECT_FALSE(TextToYearMonthInterval("200000000", kQualifierYear, months));
  EXPECT_FALSE(TextToYearMonthInterval("1", 8, months));
  EXPECT_TRUE(IsYearMonthIntervalText("-3", kQualifierYear));
  EXPECT_FALSE(IsYearMonthIntervalText("3-00", kQualifierYear));
}

TEST(TextConversions, DayTimeIntervalsInSql) {
  const std::int64_t one_two_three_four_five = kDayMs + 2 * kHourMs + 3 * 60000 + 4000 + 5;
  // The qualifier selects which units appear. Without days the hours run past 23, so 26 hours is
  // "26:00:00". Units below the last one are cut: a day and a half hour under 192 is "1 0" and
  // reads back as one day.
  struct Case {
    std::int64_t ms;
    std::int32_t qualifier;
    const char* text;
    std::int64_t read_back;
  } cases[] = {
      {one_two_three_four_five, 248, "1 2:03:04.0005", one_two_three_four_five},
      {-one_two_three_four_five, 248, "-1 2:03:04.0005", -one_two_three_four_five},
      {26 * kHourMs, 112, "26:00:00", 26 * kHourMs},
      {5025, 24, "5.0025", 5025},
      {5250, 24, "5.0250", 5250},
      {-kHourMs / 2, 96, "-0:30", -kHourMs / 2},  // the sign survives a leading 0
      {kDayMs + kHourMs / 2, 192, "1 0", kDayMs},
      {90 * 60000, 32, "90", 90 * 60000},
      {-kDayMs * 3, 128, "-3", -kDayMs * 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, DayTimeIntervalToText(c.ms, c.qualifier));
    std::int64_t back = 0;
    EXPECT_TRUE(TextToDayTimeInterval(c.text, c.qualifier, back)) << c.text;
    EXPECT_EQ(c.read_back, back) << c.text;
    EXPECT_TRUE(IsDayTimeIntervalText(c.text, c.qualifier)) << c.text;
  }
  std::int64_t ms = 9;
  // Leading zeros are optional when reading, and the last part again counts milliseconds, so ".5"
  // adds 5.
  EXPECT_TRUE(TextToDayTimeInterval("1 2:3:4.5", 248, ms));
  EXPECT_EQ(kDayMs + 2 * kHourMs + 3 * 60000 + 4000 + 5, ms);
  EXPECT_TRUE(TextToDayTimeInterval("-2147483648", 8, ms));
  EXPECT_EQ(INT32_MIN, ms);
  // With this qualifier each part must be present and in its own form: too few parts, a colon in
  // place of the blank after the days, or a minus sign inside the text are refused.
  for (const char* text : {"1 2:03", "1:02:03:04", "2147483648", "1 -2:03:04.0005", "x", ""}) {
    EXPECT_FALSE(TextToDayTimeInterval(text, 248, ms)) << text;
    EXPECT_EQ(0, ms) << text;
  }
  EXPECT_FALSE(TextToDayTimeInterval("2147483648", 8, ms));
  EXPECT_FALSE(TextToDayTimeInterval("1", 40, ms));
  // Qualifier 40 is refused when reading and gives an empty text when writing, not an exception.
  EXPECT_EQ("", DayTimeIntervalToText(1, 40));
}

TEST(TextConversions, CharacterCodesAndValidityTests) {
  char code = 'x';
  EXPECT_TRUE(TextToCharCode("#65", code));
  EXPECT_EQ('A', code);
  // 321 is 256 + 65, so keeping the low eight bits gives 65 again, the letter A.
  EXPECT_TRUE(TextToCharCode("#321", code));  // the low eight bits
  EXPECT_EQ('A', code);
  EXPECT_FALSE(TextToCharCode("65", code));
  EXPECT_FALSE(TextToCharCode("#", code));
  EXPECT_FALSE(TextToCharCode("#6a", code));

  // Here the number sign is optional, unlike in the conversion above, and values past 255 are
  // refused instead of being cut.
  EXPECT_TRUE(IsByteText("#255"));
  EXPECT_TRUE(IsByteText("0"));
  EXPECT_FALSE(IsByteText("256"));
  EXPECT_FALSE(IsByteText("#-1"));
  // The second argument says whether a negative number is allowed. Turning it off does not raise
  // the upper end, which stays at 2147483647.
  EXPECT_TRUE(IsIntegerText("-2147483648", true));
  EXPECT_FALSE(IsIntegerText("-2147483649", true));
  EXPECT_FALSE(IsIntegerText("-1", false));
  EXPECT_TRUE(IsIntegerText("2147483647", false));
  EXPECT_FALSE(IsIntegerText("2147483648", false));
  EXPECT_TRUE(IsInt64Text("-9223372036854775808"));
  EXPECT_FALSE(IsInt64Text("9223372036854775808"));
  EXPECT_FALSE(IsInt64Text("1.0"));
}

}  // namespace
}  // namespace kvn
