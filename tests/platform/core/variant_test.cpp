// Variant conversions, ANSI letter case, and GUID text.
#include "platform/core/variant.h"

#include <gtest/gtest.h>

#include "platform/core/ansi_text.h"
#include "platform/core/exception.h"
#include "platform/core/guid.h"

namespace pw {
namespace {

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
  EXPECT_EQ(-1, Variant(true).AsInteger());
  EXPECT_EQ(std::int64_t{1} << 40, Variant(std::int64_t{1} << 40).AsInt64());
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
  EXPECT_EQ(1, a.ArrayHighBound());
  EXPECT_EQ("x", a[1].AsString());
  EXPECT_THROW(a[2], Exception);
  EXPECT_TRUE(a == VarArrayOf({Variant(1), Variant("x")}));
  EXPECT_FALSE(a == VarArrayOf({Variant(1)}));
  EXPECT_FALSE(Variant(1) == Variant(std::int64_t{1}));  // kinds differ
}

TEST(AnsiText, CaseOfTheCodePage) {
  // Windows-1252 bytes: é É, š Š, œ Œ, ž Ž, ÿ Ÿ.
  EXPECT_EQ("\xC9""COLE \x8A\x8C\x8E\x9F", AnsiUpperCase("\xE9""cole \x9A\x9C\x9E\xFF"));
  EXPECT_EQ("\xE9""cole \x9A\x9C\x9E\xFF", AnsiLowerCase("\xC9""COLE \x8A\x8C\x8E\x9F"));
  EXPECT_EQ("abc\xF7\xD7", AnsiLowerCase("ABC\xF7\xD7"));  // division and multiplication signs stay
  EXPECT_TRUE(AnsiSameText("Stra\xDF""e", "STRA\xDF""E"));
  EXPECT_FALSE(AnsiSameText("a", "ab"));
  EXPECT_LT(AnsiCompareText("apple", "BANANA"), 0);
  EXPECT_EQ(0, AnsiCompareText("Zoo", "zoo"));
}

TEST(Guid, RandomVersionFourText) {
  const TGUID g = CreateGUID();
  const std::string s = GUIDToString(g);
  ASSERT_EQ(38u, s.size());
  EXPECT_EQ('{', s.front());
  EXPECT_EQ('}', s.back());
  EXPECT_EQ('4', s[15]);
  EXPECT_NE(GUIDToString(CreateGUID()), s);
}

}  // namespace
}  // namespace pw
