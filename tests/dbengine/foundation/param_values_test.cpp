// Parameters: errors that name the parameter, lookup by name, the self-describing parameter
// stream and the stream of output values.
#include "dbengine/foundation/param_values.h"

#include <gtest/gtest.h>

#include <memory>

#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/text_conversions.h"
#include "tests/dbengine/foundation/value_test_support.h"

namespace kvn {
namespace {

using testing::ConversionError;
using testing::MakeValue;
using testing::Outcome;
using testing::TruncationError;

// Returns a parameter the caller has to own: the tests put it in a unique_ptr or hand it to a
// TKVNParamValues, which frees what it holds. The direction is a plain number, and
// OutputValuesTravelAlone shows its effect: 2, 3 and 4 go out as output values, 1 and 5 do not.
TKVNParamValue* NewParam(const std::string& name, std::int32_t direction, std::int32_t type,
                         std::int32_t sub_type = 0, std::int32_t length = 0) {
  auto* param = new TKVNParamValue;
  param->SetName(name);
  param->SetDirection(direction);
  param->SetDataType(type);
  param->SetSubType(sub_type);
  param->SetLength(length);
  return param;
}

TEST(ParamValues, DeclaredLengthLimitsText) {
  std::unique_ptr<TKVNParamValue> param(NewParam("Name", 1, kTypeCharacter, kSubTypeVarying, 10));
  // Eleven letters against a declared length of ten: the store is refused, not cut.
  EXPECT_EQ(TruncationError("abcdefghijk"), Outcome([&] {
              param->SetAsString("abcdefghijk");
              return std::string();
            }));
  // Thirteen characters this time, but the three beyond the length are blanks, so they are dropped
  // without an error and exactly ten letters remain.
  param->SetAsString("abcdefghij   ");
  EXPECT_EQ("abcdefghij", param->AsString());
}

TEST(ParamValues, OwnTextErrorsNameTheParameter) {
  std::unique_ptr<TKVNParamValue> qty(NewParam("Qty", 1, kTypeInteger));
  // 70000 fits an Integer, so the store succeeds and the error arises only on reading it as a
  // SmallInt, whose largest value is 32767. A failure over the parameter's own content has to say
  // which parameter it was.
  qty->SetAsInteger(70000);
  EXPECT_EQ("#1011 An error occurred with the parameter Qty (The value is out of the range of "
            "permissible values for the Integer type)",
            Outcome([&] { return std::to_string(qty->AsSmallInt()); }));
  EXPECT_EQ("#1011 An error occurred with the parameter Qty (A conversion error occurred)",
            Outcome([&] { return std::to_string(qty->AsDate()); }));
  // A value being stored is named itself.
  EXPECT_EQ(ConversionError("x"), Outcome([&] {
              qty->SetAsString("x");
              return std::string();
            }));
  std::unique_ptr<TKVNParamValue> small(NewParam("S", 1, kTypeSmallInt));
  EXPECT_EQ("#1011 An error occurred with the parameter S (The value is out of the range of "
            "permissible values for the SmallInt type)",
            Outcome([&] {
              small->SetAsString("70000");  // this range error shows the value's own text
              return std::string();
            }));
}

TEST(ParamValues, FindParamIgnoresCaseAndTrailingBlanks) {
  TKVNParamValues params;
  params.Add(NewParam("Qty", 1, kTypeInteger));
  params.Add(NewParam("Name ", 1, kTypeCharacter));
  EXPECT_EQ("Qty", params.FindParam("qty").Name());
  // Comparing addresses shows that the lookup hands back the listed parameter itself, not a copy.
  // It was added as "Name " and is found without its blank.
  EXPECT_EQ(params.Param(1), &params.FindParam("NAME"));
  // A missing name raises an error, so callers get no null to test for.
  EXPECT_EQ("#401 The parameter Price does not exist",
            Outcome([&] { return params.FindParam("Price").Name(); }));
}

TEST(ParamValues, StreamOfANullParameter) {
  std::unique_ptr<TKVNParamValue> qty(NewParam("Qty", 2, kTypeInteger));
  TKVNMemoryStream stream;
  qty->SaveToStream(stream);
  // Integers are little-endian, four bytes each: direction 2, name length 3, the letters "Qty",
  // the data type, then sub type, declared length and two more definition fields, all zero here.
  // The last byte, 01, marks NULL, and no value follows it.
  EXPECT_EQ("02000000" "03000000" "517479" "06000000" "00000000" "00000000" "00000000" "00000000"
            "01",
            testing::StreamHex(stream));
}

TEST(ParamValues, StreamRoundTripsTheDefinition) {
  std::unique_ptr<TKVNParamValue> param(NewParam("Total", 3, kTypeDecimal));
  // With scale 2 the text 12.345 reads back as 12.35, which is checked after the loop, once saving
  // and loading have left the original alone.
  param->SetScale(2);
  param->SetAsString("12.345");
  std::unique_ptr<TKVNParamValue> text(NewParam("Title", 1, kTypeCharacter, kSubTypeFixed, 4));
  text->SetCollation(1033);
  text->SetAsString("ab");
  for (TKVNParamValue* original : {param.get(), text.get()}) {
    TKVNMemoryStream stream;
    original->SaveToStream(stream);
    TKVNParamValue copy;
    stream.SetPosition(0);
    copy.LoadFromStream(stream);
    // Loading must consume exactly what saving wrote. In a list the parameters follow one another
    // in one stream, so a byte too many or too few would shift every later one.
    EXPECT_EQ(stream.GetSize(), stream.GetPosition());
    EXPECT_EQ(original->Name(), copy.Name());
    EXPECT_EQ(original->Direction(), copy.Direction());
    EXPECT_EQ(original->DataType(), copy.DataType());
    EXPECT_EQ(original->SubType(), copy.SubType());
    EXPECT_EQ(original->DeclaredLength(), copy.DeclaredLength());
    EXPECT_EQ(original->Scale(), copy.Scale());
    EXPECT_EQ(original->Collation(), copy.Collation());
    EXPECT_EQ(original->AsString(), copy.AsString());
    // Saving the copy again and comparing bytes catches differences that the getters above would
    // not show.
    TKVNMemoryStream again;
    copy.SaveToStream(again);
    EXPECT_EQ(testing::StreamHex(stream), testing::StreamHex(again));
  }
  EXPECT_EQ("12.35", param->AsString());
  EXPECT_EQ("ab  ", text->AsString());
}

TEST(ParamValues, ListStreamMakesParameters) {
  TKVNParamValues params;
  params.Add(NewParam("A", 1, kTypeInteger));
  params.Add(NewParam("B", 2, kTypeCharacter, kSubTypeVarying, 8));
  params.Param(0)->SetAsInteger(5);
  params.Param(1)->SetAsString("xyz");
  TKVNMemoryStream stream;
  params.SaveToStream(stream);
  TKVNParamValues copy;
  // Loading reads from the current position, which the save left at the end.
  stream.SetPosition(0);
  copy.LoadFromStream(stream);
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(2, copy.Count());
  EXPECT_EQ("B", copy.Param(1)->Name());
  EXPECT_EQ("xyz", copy.FindParam("b").AsString());
  EXPECT_EQ(5, copy.FindParam("a").AsInteger());
}

TEST(ParamValues, OutputValuesTravelAlone) {
  TKVNParamValues params;
  params.Add(NewParam("In", 1, kTypeInteger));
  params.Add(NewParam("Out", 2, kTypeInteger));
  params.Add(NewParam("InOut", 3, kTypeCharacter));
  params.Add(NewParam("Result", 4, kTypeBoolean));
  params.Add(NewParam("Other", 5, kTypeInteger));
  // Every parameter gets a value, inputs included, so what is absent from the stream was left out
  // for its direction and not for being NULL. Index 3 is the Boolean, hence its own text.
  for (std::int32_t i = 0; i < params.Count(); ++i) params.Param(i)->SetAsString(i == 3 ? "TRUE" : "7");
  TKVNMemoryStream stream;
  params.SaveOutputValues(stream);
  // Each output is a NULL flag (00: present) and its value: Out is the integer 7, InOut a length
  // of 1 and the character 37 ("7"), Result a single 01. No count, name or type is written.
  EXPECT_EQ("0007000000" "000100000037" "0001", testing::StreamHex(stream));

  // Because the stream describes nothing, the receiving list must already hold the same
  // definitions in the same order.
  TKVNParamValues caller;
  caller.Add(NewParam("In", 1, kTypeInteger));
  caller.Add(NewParam("Out", 2, kTypeInteger));
  caller.Add(NewParam("InOut", 3, kTypeCharacter));
  caller.Add(NewParam("Result", 4, kTypeBoolean));
  caller.Add(NewParam("Other", 5, kTypeInteger));
  stream.SetPosition(0);
  caller.LoadOutputValues(stream);
  EXPECT_TRUE(caller.Param(0)->IsNull());
  EXPECT_EQ(7, caller.Param(1)->AsInteger());
  EXPECT_EQ("7", caller.Param(2)->AsString());
  EXPECT_TRUE(caller.Param(3)->AsBoolean());
  EXPECT_TRUE(caller.Param(4)->IsNull());

  TKVNParamValues inputs;
  inputs.Add(NewParam("In", 1, kTypeInteger));
  TKVNMemoryStream empty;
  inputs.SaveOutputValues(empty);
  // Without outputs not even a count is written.
  EXPECT_EQ(0, empty.GetSize());
}

TEST(ParamValues, ReferencedListsLeaveTheirParameters) {
  std::unique_ptr<TKVNParamValue> param(NewParam("P", 1, kTypeInteger));
  {
    // The inner block ends this list before the parameter. If the list deleted it, the unique_ptr
    // would delete it a second time.
    TKVNReferencedParamValues refs;
    EXPECT_FALSE(refs.OwnsValues());
    refs.Add(param.get());
    EXPECT_EQ(param.get(), &refs.FindParam("p"));
    refs.FreeOwnedValues();
    EXPECT_EQ(1, refs.Count());
  }
  param->SetAsInteger(1);  // still alive
  TKVNParamValues owned;
  owned.Add(NewParam("Q", 1, kTypeInteger));
  owned.FreeOwnedValues();
  EXPECT_EQ(0, owned.Count());
}

TEST(ParamValues, DefinitionSizesAreChecked) {
  TKVNParamValue param;
  TKVNMemoryStream name_too_long;
  name_too_long.WriteInt32(1);
  // A name length of 5000 with only a few bytes behind it; the error quotes the claimed length.
  name_too_long.WriteInt32(5000);
  name_too_long.WriteString("ab", 0, false);
  name_too_long.SetPosition(0);
  EXPECT_EQ(ConversionError("5000"), Outcome([&] {
              param.LoadFromStream(name_too_long);
              return std::string();
            }));
  TKVNMemoryStream bad_length;
  bad_length.WriteInt32(1);
  bad_length.WriteString("P", 0, false);
  // In stream order: type, sub type, declared length, then two zeros. The flag byte after them
  // says NULL, so the length of -7 is refused even with no value to read.
  for (std::int32_t field : {kTypeCharacter, 0, -7, 0, 0}) bad_length.WriteInt32(field);
  bad_length.WriteByte(1);
  bad_length.SetPosition(0);
  EXPECT_EQ(ConversionError("-7"), Outcome([&] {
              param.LoadFromStream(bad_length);
              return std::string();
            }));
}

// A short list whose parameters declare lengths no stream could back, or a type that does not
// exist, is refused before anything is sized by it.
TEST(ParamValues, ListsDeclaringWhatTheStreamCannotHoldAreRefused) {
  struct Case {
    std::int32_t type;
    std::int32_t sub_type;
    std::int32_t length;
    const char* refused;
  };
  // The last column is the number the error must quote: the declared length in decimal (0x10000000
  // is 268435456), or the type itself in the two rows whose type does not exist.
  const Case cases[] = {
      {kTypeBytes, kSubTypeVarying, 0x7FFFFFF0, "2147483632"},
      {kTypeBytes, kSubTypeFixed, 0x7FFFFFF0, "2147483632"},
      {kTypeCharacter, kSubTypeFixed, 0x10000000, "268435456"},
      {kTypeLargeObject, kSubTypeBlob, 0x7FFFFFF0, "2147483632"},
      {99, 0, 0, "99"},
      {-1, 0, 0, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    TKVNMemoryStream stream;
    // The count matches the four entries written below, so the refusal comes from what an entry
    // declares and not from a list that ends early.
    stream.WriteInt32(4);
    for (int i = 0; i < 4; ++i) {
      stream.WriteInt32(1);
      stream.WriteString("", 0, false);
      for (std::int32_t field : {c.type, c.sub_type, c.length, 0, 0}) stream.WriteInt32(field);
      // The flag 0 promises a value, yet just four bytes stand in its place.
      stream.WriteByte(0);
      stream.WriteInt32(1);
    }
    stream.SetPosition(0);
    TKVNParamValues params;
    EXPECT_EQ(ConversionError(c.refused), Outcome([&] {
                params.LoadFromStream(stream);
                return std::string();
              }));
  }
}

// Declared lengths far beyond the data cost no memory; the data still keeps to them.
TEST(ParamValues, MemoryFollowsTheDataNotTheDeclaredLength) {
  for (std::int32_t sub_type : {kSubTypeVarying, kSubTypeFixed}) {
    std::unique_ptr<TKVNParamValue> param(
        NewParam("P", 1, kTypeCharacter, sub_type, 100000000));
    // A hundred million characters are declared and none stored; even the fixed kind, which pads
    // its text, must not reserve them.
    EXPECT_LT(param->MemorySize(), 4096);
    param->SetLength(4);
    param->SetAsString("abc");
    EXPECT_EQ(sub_type == kSubTypeFixed ? "abc " : "abc", param->AsString());
    // Shortening the length also cuts text already stored, without the truncation error a new
    // store of that text would raise.
    param->SetLength(2);
    EXPECT_EQ("ab", param->AsString());
  }
}

}  // namespace
}  // namespace kvn
