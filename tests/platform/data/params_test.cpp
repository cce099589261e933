// Parameter lists: a name given twice is two parameters; lookups find the first; values carry
// over by name and occurrence.
#include <gtest/gtest.h>

#include "platform/data/data_error.h"
#include "platform/data/params.h"
#include "tests/support/memory_dataset.h"

namespace pw {
namespace {

// Checks parameter lists that allow repeated names: lookup by name ignores case and yields the
// first match, while an index reaches the later ones. Setting a value also sets the type and marks
// the parameter as bound, and whole lists or dataset fields can pass their values on.
TEST(Params, ANameGivenTwiceIsTwoParameters) {
  TParams params;
  params.Add("_Book", TParamType::ptInput);
  params.Add("_Chapter", TParamType::ptInput);
  params.Add("_chapter", TParamType::ptInput);
  ASSERT_EQ(3, params.Count());
  TParam& first = params.ParamByName("_CHAPTER");
  // Comparing addresses shows that the lookup returns the list's own element, not a copy, so the
  // write below reaches params[1].
  EXPECT_EQ(&params[1], &first);
  first.SetAsString("intro");
  EXPECT_EQ("intro", params[1].AsString());
  EXPECT_TRUE(params[2].IsNull());
  EXPECT_FALSE(params[2].Bound);
  try {
    params.ParamByName("_Page");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ("Parameter '_Page' not found", e.Message());
  }
  EXPECT_EQ(nullptr, params.FindParam("_Page"));
}

TEST(Params, TypedSettersSetTheType) {
  TParam p("x", TParamType::ptInput);
  p.SetAsInteger(5);
  EXPECT_EQ(TFieldType::ftInteger, p.DataType);
  EXPECT_TRUE(p.Bound);
  p.SetAsBoolean(true);
  EXPECT_EQ(TFieldType::ftBoolean, p.DataType);
  EXPECT_TRUE(p.AsBoolean());
  p.SetAsDate(EncodeDate(2007, 1, 2));
  EXPECT_EQ(TFieldType::ftDate, p.DataType);
  EXPECT_EQ(EncodeDate(2007, 1, 2), p.AsDateTime());
  // The argument is in ten-thousandths, so 12345 stands for 1.2345.
  p.SetAsBCD(12345);
  EXPECT_DOUBLE_EQ(1.2345, p.AsFloat());
  TParam untyped;
  // An untyped parameter takes its type from the Variant, here a 64-bit integer.
  untyped.SetValue(Variant(std::int64_t{1} << 40));
  EXPECT_EQ(TFieldType::ftLargeint, untyped.DataType);
  untyped.Clear();
  EXPECT_TRUE(untyped.IsNull());
}

TEST(Params, AssignValuesByNameAndOccurrence) {
  TParams source;
  source.Add("a").SetAsString("first a");
  source.Add("b").SetAsInteger(2);
  source.Add("A").SetAsString("second a");
  TParams target;
  target.Add("b", TParamType::ptInput);
  target.Add("a", TParamType::ptInput);
  target.Add("a", TParamType::ptInput);
  target.Add("a", TParamType::ptInput);
  target.Add("c", TParamType::ptInput);
  // The nth "a" of the target takes the nth "a" of the source, with case ignored. A further one
  // falls back to the first, and "c", which has no match, stays null.
  target.AssignValues(source);
  EXPECT_EQ(2, target[0].AsInteger());
  EXPECT_EQ("first a", target[1].AsString());
  EXPECT_EQ("second a", target[2].AsString());
  EXPECT_EQ("first a", target[3].AsString());  // the source has only two
  EXPECT_TRUE(target[4].IsNull());
  EXPECT_EQ(TParamType::ptInput, target[1].ParamType);
  TParams copy = target;
  EXPECT_EQ(5, copy.Count());
  EXPECT_EQ("second a", copy[2].AsString());
}

TEST(Params, AssignFieldTakesTypeAndValue) {
  testing::TMemoryDataSet ds;
  ds.AddColumn("ID", TFieldType::ftAutoInc);
  ds.AddColumn("Code", TFieldType::ftFixedChar, 8);
  ds.Open();
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(3);
  ds.FieldByName("Code")->SetAsString("abc");
  ds.Post();
  TParam p;
  // The type is reduced to its plain form: auto-increment becomes integer, and fixed char becomes
  // string with the column size of 8, not the text length of 3.
  p.AssignField(ds.FieldByName("ID"));
  EXPECT_EQ(TFieldType::ftInteger, p.DataType);
  EXPECT_EQ(3, p.AsInteger());
  p.AssignField(ds.FieldByName("Code"));
  EXPECT_EQ(TFieldType::ftString, p.DataType);
  EXPECT_EQ(8, p.Size);
  EXPECT_EQ("abc", p.AsString());
  EXPECT_TRUE(p.Bound);
}

}  // namespace
}  // namespace pw
