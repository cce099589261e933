// Field classes read and written in every form: nulls read as empty, 0 or False; texts that
// are no value of the type and values out of range are refused with the layer's messages;
// persistent fields bind only to matching definitions.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/data/bcd.h"
#include "platform/data/data_error.h"
#include "platform/data/field_kinds.h"
#include "tests/support/memory_dataset.h"

namespace pw {
namespace {

using testing::TMemoryDataSet;

// Checks typed field objects, their binding to column definitions, index lookup and the BCD and
// currency conversions. The fixture opens an in-memory dataset with one column per field kind and
// appends a record, so each fixture test starts from nulls and writes through one typed setter
// before reading back through others or through the raw GetData form. The tests outside the
// fixture build their own datasets because they check what happens before, during and after Open.
// SetUp changes the shared format settings, so TearDown has to put them back.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy must be taken before the two assignments below, or TearDown would restore the
    // test's own formats.
    saved_ = FormatSettings();
    // Fixes day-first order with slashes, so 4 March 2007 reads as 04/03/2007 whatever settings
    // were in force before.
    FormatSettings().DateSeparator = '/';
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    ds.AddColumn("S", TFieldType::ftString, 5);
    ds.AddColumn("Small", TFieldType::ftSmallint);
    ds.AddColumn("Int", TFieldType::ftInteger);
    ds.AddColumn("Big", TFieldType::ftLargeint);
    ds.AddColumn("F", TFieldType::ftFloat);
    ds.AddColumn("Dec", TFieldType::ftBCD, 2);
    ds.AddColumn("B", TFieldType::ftBoolean);
    ds.AddColumn("D", TFieldType::ftDate);
    ds.AddColumn("T", TFieldType::ftTime);
    ds.AddColumn("DT", TFieldType::ftDateTime);
    ds.AddColumn("Bytes", TFieldType::ftVarBytes, 4);
    ds.AddColumn("W", TFieldType::ftWord);
    ds.Open();
    // The setters below need a record to write to; the appended one is never posted.
    ds.Append();
  }
  void TearDown() override {
    ds.Close();
    FormatSettings() = saved_;
  }
  TField* F(const char* name) { return ds.FieldByName(name); }

  TMemoryDataSet ds;
  TFormatSettings saved_;
};

TEST_F(FieldTest, NullReadsAsEmptyZeroOrFalse) {
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField* f = ds.Fields()[i];
    EXPECT_TRUE(f->IsNull()) << f->FieldName();
    EXPECT_EQ("", f->AsString()) << f->FieldName();
    // Value() gives a null Variant, so a caller can tell null from a real 0 or an empty text,
    // which the typed getters cannot.
    EXPECT_TRUE(f->Value().IsNull()) << f->FieldName();
  }
  for (const char* name : {"Small", "Int", "Big", "Dec", "W"}) {
    EXPECT_EQ(0, F(name)->AsInteger()) << name;
    EXPECT_EQ(0.0, F(name)->AsFloat()) << name;
  }
  EXPECT_FALSE(F("B")->AsBoolean());
  EXPECT_EQ(0.0, F("D")->AsDateTime());
  EXPECT_EQ(0.0, F("DT")->AsDateTime());
  // A null string reads as 0 without an error, although a non-null text that is no number throws,
  // as "1x" does in the next test.
  EXPECT_EQ(0, F("S")->AsInteger());
}

TEST_F(FieldTest, StringsAreCutToTheFieldSize) {
  // Over-long text is shortened without an exception: eight characters go in and the first five
  // stay.
  F("S")->SetAsString("abcdefgh");
  EXPECT_EQ("abcde", F("S")->AsString());
  F("S")->SetAsString("");
  EXPECT_FALSE(F("S")->IsNull());  // an empty text is a value, not null
  F("S")->SetAsString("12");
  EXPECT_EQ(12, F("S")->AsInteger());
  EXPECT_DOUBLE_EQ(12.0, F("S")->AsFloat());
  F("S")->SetAsString("1x");
  try {
    (void)F("S")->AsInteger();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("'1x' is not a valid integer value for field 'S'", e.Message());
  }
  F("S")->SetAsBoolean(true);
  EXPECT_TRUE(F("S")->AsBoolean());
  EXPECT_EQ(5, F("S")->DisplayWidth());
  EXPECT_EQ(TAlignment::taLeftJustify, F("S")->Alignment);
}

TEST_F(FieldTest, IntegersKeepTheirTypesRange) {
  F("Small")->SetAsInteger(-32768);
  EXPECT_EQ(-32768, F("Small")->AsInteger());
  // 32768 is one above the 16-bit maximum. The range is checked before anything is stored, so the
  // next line still reads the earlier -32768.
  EXPECT_THROW(F("Small")->SetAsInteger(32768), EDatabaseError);
  EXPECT_EQ(-32768, F("Small")->AsInteger());
  // The word field is unsigned: -1 is refused rather than wrapped to 65535, which is itself a
  // valid value.
  EXPECT_THROW(F("W")->SetAsInteger(-1), EDatabaseError);
  F("W")->SetAsInteger(65535);
  EXPECT_EQ(65535, F("W")->AsInteger());
  F("Big")->SetAsLargeInt(INT64_MAX);
  EXPECT_EQ(INT64_MAX, F("Big")->AsLargeInt());
  // The stored value is intact, but AsInteger throws instead of truncating it; AsLargeInt and
  // AsString still return it in full.
  EXPECT_THROW((void)F("Big")->AsInteger(), EDatabaseError);
  EXPECT_EQ("9223372036854775807", F("Big")->AsString());
  F("Int")->SetAsString(" 42 ");
  EXPECT_EQ(42, F("Int")->AsInteger());
  F("Int")->SetAsFloat(2.5);  // ties to even
  EXPECT_EQ(2, F("Int")->AsInteger());
  EXPECT_THROW(F("Int")->SetAsFloat(1e300), EDatabaseError);
  EXPECT_THROW(F("Int")->SetAsString("4x"), EDatabaseError);
  // Empty text clears a numeric field to null, unlike a string field, where it is kept as a value.
  F("Int")->SetAsString("");
  EXPECT_TRUE(F("Int")->IsNull());
  // These limits narrow the range of the type itself, so 11 fits the integer but is refused, and
  // the message names the limits.
  static_cast<TIntegerField*>(F("Int"))->MinValue = 1;
  static_cast<TIntegerField*>(F("Int"))->MaxValue = 10;
  try {
    F("Int")->SetAsInteger(11);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("11 is not a valid value for field 'Int'. The allowed range is 1 to 10", e.Message());
  }
  EXPECT_EQ(TAlignment::taRightJustify, F("Int")->Alignment);
  F("Int")->SetValue(Variant(7));
  EXPECT_EQ(Variant(7), F("Int")->Value());
  F("Int")->SetValue(Variant::Null());
  EXPECT_TRUE(F("Int")->IsNull());
}

TEST_F(FieldTest, FloatsAndDecimals) {
  F("F")->SetAsFloat(0.1);
  EXPECT_EQ("0.1", F("F")->AsString());
  // Currency is an integer count of ten-thousandths, so 0.1 reads as 1000, and 12.35 below as
  // 123500.
  EXPECT_EQ(1000, F("F")->AsCurrency());
  F("Dec")->SetAsString("12.345");  // two decimals: rounded half away from zero
  EXPECT_EQ("12.35", F("Dec")->AsString());
  EXPECT_EQ(123500, F("Dec")->AsCurrency());
  F("Dec")->SetAsFloat(-0.005);
  EXPECT_EQ("-0.01", F("Dec")->AsString());
  F("Dec")->SetAsInteger(7);
  EXPECT_DOUBLE_EQ(7.0, F("Dec")->AsFloat());
  // A comma is not accepted as the decimal separator, and the text is refused as a whole rather
  // than read as 1 or 15.
  EXPECT_THROW(F("Dec")->SetAsString("1,5"), EDatabaseError);
  // Reads the stored record directly: the value is 7, yet it is kept with the full precision of 32
  // and the column's two decimals.
  TBcd raw;
  ASSERT_TRUE(F("Dec")->GetData(&raw));
  EXPECT_EQ(32, raw.Precision);
  EXPECT_EQ(2, raw.SignSpecialPlaces);
}

TEST_F(FieldTest, BooleansReadTheirDisplayValues) {
  F("B")->SetAsBoolean(true);
  // GetData copies the stored form, so the variable must have its exact width: a 16-bit integer in
  // which True is -1, not 1.
  std::int16_t raw = 0;
  ASSERT_TRUE(F("B")->GetData(&raw));
  EXPECT_EQ(-1, raw);
  EXPECT_EQ("True", F("B")->AsString());
  // The text before the semicolon stands for True and the one after it for False. Input matches
  // without regard to case, so "no" is accepted and shown as "No".
  static_cast<TBooleanField*>(F("B"))->SetDisplayValues("Yes;No");
  F("B")->SetAsString("no");
  EXPECT_FALSE(F("B")->AsBoolean());
  EXPECT_EQ("No", F("B")->DisplayText());
  EXPECT_THROW(F("B")->SetAsString("maybe"), EDatabaseError);
  F("B")->SetValue(Variant(true));
  EXPECT_EQ(Variant(true), F("B")->Value());
}

TEST_F(FieldTest, DatesAndTimesUseTheTimeStampForms) {
  const TDateTime when = EncodeDate(2007, 3, 4) + EncodeTime(5, 6, 7, 0);
  F("D")->SetAsDateTime(when);
  // A date field is stored as a 32-bit day number, the Date part of the time stamp.
  std::int32_t day = 0;
  ASSERT_TRUE(F("D")->GetData(&day));
  EXPECT_EQ(DateTimeToTimeStamp(when).Date, day);
  EXPECT_EQ(EncodeDate(2007, 3, 4), F("D")->AsDateTime());  // the time is not kept
  EXPECT_EQ("04/03/2007", F("D")->AsString());
  F("T")->SetAsDateTime(when);
  std::int32_t ms = 0;
  ASSERT_TRUE(F("T")->GetData(&ms));
  // A time field holds milliseconds since midnight; 05:06:07 is 18367 seconds, so 18367000. The
  // date part of the value is dropped.
  EXPECT_EQ((5 * 3600 + 6 * 60 + 7) * 1000, ms);
  EXPECT_EQ("05:06:07", F("T")->AsString());
  F("DT")->SetAsDateTime(when);
  double msecs = 0;
  ASSERT_TRUE(F("DT")->GetData(&msecs));
  EXPECT_EQ(DateTimeToMSecs(when), msecs);
  // The value passes through whole milliseconds stored as a double, so the way back is compared
  // with a tolerance, not for equality.
  EXPECT_NEAR(when, F("DT")->AsDateTime(), 1e-9);
  EXPECT_EQ("04/03/2007 05:06:07", F("DT")->AsString());
  F("D")->SetAsString("31/12/1999");
  EXPECT_EQ(EncodeDate(1999, 12, 31), F("D")->AsDateTime());
  // The text has the right shape, but February has no day 31, so it is refused rather than carried
  // into March.
  EXPECT_THROW(F("D")->SetAsString("31/02/1999"), EDatabaseError);
  EXPECT_THROW(F("D")->SetAsDateTime(-700000), EDatabaseError);  // before year 1
}

TEST_F(FieldTest, VarBytesKeepTheirLength) {
  // The length is passed explicitly because a plain literal would end at the zero byte and lose
  // the "b".
  F("Bytes")->SetAsString(std::string("a\0b", 3));
  EXPECT_EQ(std::string("a\0b", 3), F("Bytes")->AsString());
  F("Bytes")->SetAsString("123456");
  EXPECT_EQ("1234", F("Bytes")->AsString());
  // The display text is a type marker; only AsString gives the bytes.
  EXPECT_EQ("(VarBytes)", F("Bytes")->DisplayText());
}

TEST_F(FieldTest, TextEventsReplaceTheDefaultText) {
  TField* s = F("S");
  // The handler reads through AsString, which does not go through OnGetText, so it does not call
  // itself. The flag is true for DisplayText and false for Text.
  s->OnGetText = [](TField* f, std::string& text, bool display) {
    text = (display ? "show:" : "edit:") + f->AsString();
  };
  // SetText hands the text to the handler, which must store it itself; SetAsString does not fire
  // the event again, so "hi" gains a single "!".
  s->OnSetText = [](TField* f, const std::string& text) { f->SetAsString(text + "!"); };
  s->SetText("hi");
  EXPECT_EQ("hi!", s->AsString());
  EXPECT_EQ("show:hi!", s->DisplayText());
  EXPECT_EQ("edit:hi!", s->Text());
}

TEST(FieldBinding, PersistentFieldsMustMatchTheirDefinitions) {
  TMemoryDataSet ds;
  ds.AddColumn("A", TFieldType::ftString, 10);
  auto f = std::make_unique<TIntegerField>();
  f->SetFieldName("A");
  ds.Fields().Add(std::move(f));
  try {
    ds.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("Type mismatch for field 'A', expecting: Integer actual: String", e.Message());
  }
  // A failed bind leaves the dataset closed, not half open.
  EXPECT_FALSE(ds.Active());

  TMemoryDataSet sized;
  sized.AddColumn("A", TFieldType::ftString, 10);
  auto g = std::make_unique<TStringField>(4);  // a smaller buffer than the source fills
  g->SetFieldName("A");
  sized.Fields().Add(std::move(g));
  EXPECT_THROW(sized.Open(), EDatabaseError);

  TMemoryDataSet missing;
  missing.AddColumn("A", TFieldType::ftString, 10);
  auto h = std::make_unique<TStringField>(10);
  h->SetFieldName("B");
  missing.Fields().Add(std::move(h));
  EXPECT_THROW(missing.Open(), EDatabaseError);
}

TEST(FieldBinding, NamesAreUniqueAndFoundWithoutCase) {
  TMemoryDataSet ds;
  ds.AddColumn("Name", TFieldType::ftString, 10);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("Name"), ds.FieldByName("NAME"));
  EXPECT_EQ(nullptr, ds.FindField("Other"));
  try {
    ds.FieldByName("Other");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("Field 'Other' not found", e.Message());
  }
  // An index past the end throws, whereas FindField reports a missing name with a null pointer.
  EXPECT_THROW(ds.Fields()[5], EDatabaseError);
  // FieldNo counts from 1 and Index from 0.
  EXPECT_EQ(1, ds.FieldByName("Name")->FieldNo());
  EXPECT_EQ(0, ds.FieldByName("Name")->Index());
  ds.Close();
  auto dup = std::make_unique<TStringField>(10);
  dup->SetFieldName("name");
  ds.Fields().Add(std::make_unique<TStringField>(10))->SetFieldName("Name");
  EXPECT_THROW(ds.Fields().Add(std::move(dup)), EDatabaseError);
}

TEST(FieldBinding, AFieldOfAClosedDataSetSaysSo) {
  TMemoryDataSet ds;
  ds.AddColumn("A", TFieldType::ftString, 10);
  auto f = std::make_unique<TStringField>(10);
  f->SetFieldName("A");
  // The list takes ownership and returns a plain pointer, which stays valid across Open and Close
  // below.
  TField* a = ds.Fields().Add(std::move(f));
  try {
    (void)a->AsString();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("Cannot perform this operation on a closed dataset", e.Message());
  }
  ds.Open();
  EXPECT_TRUE(a->IsNull());
  ds.Close();
  EXPECT_EQ(a, ds.FieldByName("A"));  // persistent fields stay
}

TEST(FieldDefs, InitWithoutOpening) {
  TMemoryDataSet ds;
  ds.AddColumn("A", TFieldType::ftString, 10);
  ds.AddColumn("B", TFieldType::ftInteger);
  ds.InitFieldDefs();
  EXPECT_FALSE(ds.Active());
  ASSERT_EQ(2, ds.FieldDefs().Count());
  EXPECT_EQ(2, ds.FieldDefs()[1].FieldNo);
  EXPECT_EQ(10, ds.FieldDefs().Find("a")->Size);
}

TEST(IndexDefs, FindAnIndexByItsLeadingFields) {
  TIndexDefs defs;
  defs.Add("ByBookChapterPage", "_Book;_Chapter;_Page", {});
  defs.Add("ByBookChapter", "_Book;_Chapter", {});
  defs.Add("Primary", "_ID", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
  TIndexDef& ci = defs.Add("ByTitle", "_Title", {});
  ci.CaseInsFields = "_Title";
  EXPECT_EQ("ByBookChapter", defs.GetIndexForFields("_book; _chapter", false)->Name);
  // Two indexes start with _Book; the two-field one wins over the three-field one, although that
  // was added first.
  EXPECT_EQ("ByBookChapter", defs.GetIndexForFields("_Book", false)->Name);  // fewest fields
  EXPECT_EQ("Primary", defs.GetIndexForFields("_ID", false)->Name);
  // _Chapter is part of two indexes but leads neither, so neither can serve the lookup.
  EXPECT_EQ(nullptr, defs.GetIndexForFields("_Chapter", false));
  // The case-insensitive search accepts only an index whose CaseInsFields cover the fields, as
  // ByTitle does.
  EXPECT_EQ(nullptr, defs.GetIndexForFields("_Book", true));
  EXPECT_EQ("ByTitle", defs.GetIndexForFields("_Title", true)->Name);
  try {
    defs.FindIndexForFields("_Page");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("No index for fields '_Page'", e.Message());
  }
  EXPECT_EQ(2, defs.IndexOf("primary"));
}

TEST(Bcd, CurrencyRoundTripsThroughTheRecord) {
  struct Case {
    Currency value;
    int decimals;
    Currency back;
  } cases[] = {{0, 4, 0},           {12345, 4, 12345},    {-12345, 4, -12345}, {12345, 2, 12300},
               {12350, 1, 12000},   {-12500, 0, -10000}, {15000, 0, 20000},  {INT64_MAX, 4, INT64_MAX},
               {1, 6, 1},           {99999, 0, 100000}};
  for (const Case& c : cases) {
    TBcd bcd;
    ASSERT_TRUE(CurrToBCD(c.value, bcd, 32, c.decimals)) << c.value;
    Currency back = 0;
    ASSERT_TRUE(BCDToCurr(bcd, back)) << c.value;
    EXPECT_EQ(c.back, back) << c.value << " with " << c.decimals;
  }
  TBcd small;
  EXPECT_FALSE(CurrToBCD(1000000, small, 4, 2));  // 100.00 needs 5 digits
  TBcd bad;
  bad.Precision = 2;
  // Each half byte holds one decimal digit, so A and F make the record invalid and the conversion
  // returns false.
  bad.Fraction[0] = 0xAF;
  Currency v;
  EXPECT_FALSE(BCDToCurr(bad, v));
  TBcd huge;
  ASSERT_TRUE(CurrToBCD(INT64_MAX, huge, 32, 0));  // 922337203685477 with no decimals
  huge.Fraction[0] = 0x99;                          // now too large for a currency
  EXPECT_FALSE(BCDToCurr(huge, v));
}

TEST(Bcd, CurrencyText) {
  EXPECT_EQ("0", CurrToStr(0));
  EXPECT_EQ("-1.5", CurrToStr(-15000));
  EXPECT_EQ("922337203685477.5807", CurrToStr(INT64_MAX));
  // The lowest value has no positive counterpart in 64 bits, so its text cannot come from simply
  // negating it.
  EXPECT_EQ("-922337203685477.5808", CurrToStr(INT64_MIN));
  Currency c;
  ASSERT_TRUE(TryStrToCurr(" -1.23456 ", c));
  // The fifth decimal is rounded away from zero, so -1.23456 becomes -1.2346; the surrounding
  // spaces are ignored.
  EXPECT_EQ(-12346, c);
  ASSERT_TRUE(TryStrToCurr(".5", c));
  EXPECT_EQ(5000, c);
  EXPECT_FALSE(TryStrToCurr("1.2.3", c));
  EXPECT_FALSE(TryStrToCurr("", c));
  // Times 10000 this is 9223372036854780000, just above the 64-bit maximum, so it is refused
  // rather than wrapped.
  EXPECT_FALSE(TryStrToCurr("922337203685478", c));
}

}  // namespace
}  // namespace pw
