// Variant conversions, ANSI letter case, and GUID text.
#include "platform/core/variant.h"

#include <gtest/gtest.h>

#include "platform/core/ansi_text.h"
#include "platform/core/exception.h"
#include "platform/core/guid.h"

namespace pw {
namespace {

// Both kinds convert to the empty or zero value of the type asked for; IsNull tells them apart.
TEST(Variant, NullAndEmptyReadAsNothing) {
  for (const Variant& v : {Variant(), Variant::Null()}) {
    EXPECT_TRUE(v.IsClear());
    EXPECT_EQ("", v.AsString());
    EXPECT_EQ(0, v.AsInteger());
    EXPECT_EQ(0.0, v.AsDouble());
    EXPECT_FALSE(v.AsBoolean());
  }
  EXPECT_TRUE(Variant::Null().IsNull());
  EXPECT_FALSE(Variant().IsNull());
}

TEST(Variant, Conversions) {
  EXPECT_EQ("12", Variant(12).AsString());
  EXPECT_EQ("0.1", Variant(0.1).AsString());
  EXPECT_EQ("True", Variant(true).AsString());
  EXPECT_EQ(42, Variant(" 42 ").AsInteger());
  EXPECT_EQ(2, Variant("2.5").AsInteger());  // ties to even
  EXPECT_EQ(1.5, Variant("1.5").AsDouble());
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_FALSE(Variant("0").AsBoolean());
  // True becomes -1, all bits set, not 1.
  EXPECT_EQ(-1, Variant(true).AsInteger());
  EXPECT_EQ(std::int64_t{1} << 40, Variant(std::int64_t{1} << 40).AsInt64());
  // 2^40 needs more than 32 bits, so AsInteger throws instead of cutting it off.
  EXPECT_THROW(Variant(std::int64_t{1} << 40).AsInteger(), Exception);
  EXPECT_THROW(Variant("abc").AsInteger(), Exception);
  EXPECT_THROW(Variant("abc").AsBoolean(), Exception);
  EXPECT_THROW(VarArrayOf({Variant(1)}).AsString(), Exception);
  EXPECT_EQ(TVarType::varDate, Variant::FromDateTime(1.5).VarType());
  EXPECT_EQ(1.5, Variant::FromDateTime(1.5).AsDateTime());
}

TEST(Variant, Arrays) {
  const Variant a = VarArrayOf({Variant(1), Variant("x")});
  ASSERT_TRUE(a.IsArray());
  // The bound is the last valid index, not the count, so a[2] below is out of range.
  EXPECT_EQ(1, a.ArrayHighBound());
  EXPECT_EQ("x", a[1].AsString());
  EXPECT_THROW(a[2], Exception);
  // Arrays compare element by element, and a different length makes them unequal.
  EXPECT_TRUE(a == VarArrayOf({Variant(1), Variant("x")}));
  EXPECT_FALSE(a == VarArrayOf({Variant(1)}));
  EXPECT_FALSE(Variant(1) == Variant(std::int64_t{1}));  // kinds differ
}

TEST(Variant, SizedIntegersSinglesCurrencyAndWideStrings) {
  EXPECT_EQ(TVarType::varSmallint, Variant::FromSmallInt(-3).VarType());
  EXPECT_EQ(-3, Variant::FromSmallInt(-3).AsInteger());
  EXPECT_EQ(255, Variant::FromByte(255).AsInteger());
  EXPECT_EQ(65535, Variant::FromWord(65535).AsInt64());
  EXPECT_EQ(4000000000, Variant::FromLongWord(4000000000u).AsInt64());
  // The value is above 2147483647, so it can be read through AsInt64 but not as a signed 32-bit
  // integer.
  EXPECT_THROW(Variant::FromLongWord(4000000000u).AsInteger(), Exception);
  EXPECT_TRUE(Variant::FromWord(1).IsNumeric());
  // As a double, 0.1f is about 0.100000001490116, so fifteen digits would show the error of the
  // narrower type.
  EXPECT_EQ("0.1", Variant::FromSingle(0.1f).AsString());  // seven digits for a single
  EXPECT_EQ(0.25, Variant::FromSingle(0.25f).AsDouble());

  const Variant money = Variant::FromCurrency(12345);  // 1.2345
  EXPECT_EQ("1.2345", money.AsString());
  EXPECT_EQ(1.2345, money.AsDouble());
  EXPECT_EQ(1, money.AsInt64());
  // The argument counts ten-thousandths, so 25000 is 2.5 and 35000 is 3.5. Both are ties, which go
  // to the even neighbours 2 and 4.
  EXPECT_EQ(2, Variant::FromCurrency(25000).AsInt64());   // 2.5: ties to even
  EXPECT_EQ(4, Variant::FromCurrency(35000).AsInt64());   // 3.5
  EXPECT_EQ(-2, Variant::FromCurrency(-25000).AsInt64());
  EXPECT_EQ(12345, money.AsCurrency());
  EXPECT_EQ(30000, Variant(3).AsCurrency());
  // 1.23456 is 12345.6 units of 0.0001, which rounds to 12346.
  EXPECT_EQ(12346, Variant(1.23456).AsCurrency());
  EXPECT_EQ(15000, Variant("1.5").AsCurrency());
  // 2^62 times 10000 does not fit in 64 bits.
  EXPECT_THROW(Variant(std::int64_t{1} << 62).AsCurrency(), Exception);

  const Variant wide = Variant::FromWideString(u"caf\u00e9 12");
  EXPECT_EQ(TVarType::varOleStr, wide.VarType());
  // U+00E9 becomes the single byte E9 of the ANSI code page.
  EXPECT_EQ("caf\xE9 12", wide.AsString());
  EXPECT_EQ(u"caf\u00e9 12", wide.AsWideString());
  EXPECT_EQ(u"ab", Variant("ab").AsWideString());
  EXPECT_EQ(7, Variant::FromWideString(u" 7 ").AsInteger());
}

TEST(Variant, ByteArrays) {
  const Variant bytes = Variant::FromBytes({1, 2, 255});
  EXPECT_TRUE(bytes.IsByteArray());
  // A byte array is a kind of its own: code that tests IsArray before indexing does not take it
  // for an array of variants.
  EXPECT_FALSE(bytes.IsArray());
  // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 255}), bytes.AsBytes());
  EXPECT_THROW(bytes.AsString(), Exception);
  EXPECT_THROW(Variant(1).AsBytes(), Exception);
  EXPECT_TRUE(bytes == Variant::FromBytes({1, 2, 255}));
}

// Some literals are split after an escape because a hexadecimal escape takes in each hex digit
// that follows: without the split, the C of COLE would belong to it.
TEST(AnsiText, CaseOfTheCodePage) {
  // Windows-1252 bytes: é É, š Š, œ Œ, ž Ž, ÿ Ÿ.
  EXPECT_EQ("\xC9""COLE \x8A\x8C\x8E\x9F", AnsiUpperCase("\xE9""cole \x9A\x9C\x9E\xFF"));
  EXPECT_EQ("\xE9""cole \x9A\x9C\x9E\xFF", AnsiLowerCase("\xC9""COLE \x8A\x8C\x8E\x9F"));
  // These two signs lie 0x20 apart, just like the letter pairs around them, so a case rule that
  // merely adds 0x20 would turn D7 into F7.
  EXPECT_EQ("abc\xF7\xD7", AnsiLowerCase("ABC\xF7\xD7"));  // division and multiplication signs stay
  // Sharp s has no capital in the code page, so the same byte stands in both texts.
  EXPECT_TRUE(AnsiSameText("Stra\xDF""e", "STRA\xDF""E"));
  EXPECT_FALSE(AnsiSameText("a", "ab"));
  EXPECT_LT(AnsiCompareText("apple", "BANANA"), 0);
  EXPECT_EQ(0, AnsiCompareText("Zoo", "zoo"));
}

TEST(Guid, RandomVersionFourText) {
  const TGUID g = CreateGUID();
  const std::string s = GUIDToString(g);
  // 32 digits, four hyphens and two braces make 38.
  ASSERT_EQ(38u, s.size());
  EXPECT_EQ('{', s.front());
  EXPECT_EQ('}', s.back());
  // The brace, eight digits, a hyphen, four digits and a hyphen fill indexes 0 to 14, so 15 is the
  // version digit.
  EXPECT_EQ('4', s[15]);
  EXPECT_NE(GUIDToString(CreateGUID()), s);
}

}  // namespace
}  // namespace pw
