#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/handle_objects.h"
#include "dbengine/foundation/row_values.h"
#include "platform/core/byte_order.h"
#include "tests/dbengine/foundation/row_test_support.h"
#include "tests/dbengine/foundation/value_test_support.h"

namespace kvn {
namespace {

using testing::FakeRowValues;
using testing::FakeTable;

// Name VARCHAR(5), Count INTEGER, Notes CLOB and Twice, computed as twice Count.
class RowValuesTest : public ::testing::Test {
 protected:
  RowValuesTest() {
    table.Add("Name", kTypeCharacter, kSubTypeVarying, 5);
    table.Add("Count", kTypeInteger, 0, 0);
    table.Add("Notes", kTypeLargeObject, kSubTypeClob, 0);
    table.Add("Twice", kTypeInteger, 0, 0).computed = true;
    table.Column(1).dependents = {3};
    buffer.SetSize(table.RowSize());
    row = std::make_unique<FakeRowValues>(&table, &blobs);
    row->SetRowBuffer(&buffer);
    row->SetAllNull();
  }
  const std::uint8_t* At(std::int32_t offset) { return buffer.GetMemory() + offset; }

  FakeTable table;
  std::map<std::int32_t, std::string> blobs;
  TKVNMemoryStream buffer;
  std::unique_ptr<FakeRowValues> row;
};

TEST_F(RowValuesTest, ColumnsAreReadAndWrittenInPlace) {
  EXPECT_EQ(table.RowSize(), 17 + 8 + 5 + 9 + 5);
  EXPECT_TRUE(row->Value(0)->IsNull());
  row->Value(0)->SetAsString("abc");
  row->Value(1)->SetAsInteger(0x01020304);
  EXPECT_EQ(*At(17), 1);
  EXPECT_EQ(*At(18), 3);  // uint16 length
  EXPECT_EQ(std::memcmp(At(20), "abc", 3), 0);
  EXPECT_EQ(*At(25), 1);
  EXPECT_EQ(*At(26), 4);  // little-endian
  EXPECT_EQ(row->Value(0)->AsString(), "abc");
  EXPECT_EQ(row->Value(1)->AsInteger(), 0x01020304);
  EXPECT_TRUE(row->Modified);
  EXPECT_TRUE(row->RowValue(0)->Modified());

  // Blanks beyond the declared length go silently; a sixth letter is refused with 1011.
  row->Value(0)->SetAsString("abc    ");
  EXPECT_EQ(row->Value(0)->AsString(), "abc  ");
  try {
    row->Value(0)->SetAsString("abcdef");
    FAIL() << "six letters went into a VARCHAR(5)";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 1011);
    EXPECT_NE(std::string(error.what()).find("The value would result in truncation"),
              std::string::npos);
  }
  EXPECT_EQ(row->Value(0)->AsString(), "abc  ");
  row->CheckTruncation = false;
  row->Value(0)->SetAsString("abcdef");
  EXPECT_EQ(row->Value(0)->AsString(), "abcde");
}

// A row buffer shorter than the layout (a row of a narrower layout) holds only what it holds:
// a column whose null byte lies beyond reads as NULL, a length word not wholly held as empty
// text, and text running past the end is cut there.
TEST_F(RowValuesTest, AShortBufferReadsOnlyWhatItHolds) {
  struct Case {
    std::int64_t size;
    bool name_null;
    const char* name;
    bool count_null;
  };
  const Case cases[] = {
      {30, false, "abc", false},  // both columns whole
      {26, false, "abc", false},  // Count's null byte held, its data not
      {25, false, "abc", true},
      {22, false, "ab", true},    // Name's text cut at the end
      {19, false, "", true},      // one byte of Name's length word
      {18, false, "", true},      // Name's null byte only
      {17, true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    row->Value(0)->SetAsString("abc");
    row->Value(1)->SetAsInteger(7);
    buffer.SetSize(c.size);
    EXPECT_EQ(c.name_null, row->Value(0)->IsNull());
    if (!c.name_null) {
      EXPECT_EQ(c.name, row->Value(0)->AsString());
    }
    EXPECT_EQ(c.count_null, row->Value(1)->IsNull());
    buffer.SetSize(table.RowSize());
  }
}

TEST_F(RowValuesTest, RangeErrorsNameTheColumnWhenNotAboutAValue) {
  try {
    row->RowValue(1)->RaiseRangeError("", false);
    FAIL();
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 1011);
    EXPECT_NE(std::string(error.what()).find("An error occurred with the column Count"),
              std::string::npos);
  }
}

TEST_F(RowValuesTest, AClobLoadsOnDemandAndIsWrittenBack) {
  row->Value(2)->SetAsString("long text");
  EXPECT_EQ(row->RowValue(2)->GetBlobSize(), 9);
  EXPECT_FALSE(row->Value(2)->IsNull());
  row->WriteBlobs(false);
  std::int32_t block = row->RowValue(2)->GetBlobBlock();
  ASSERT_GT(block, 0);
  EXPECT_EQ(blobs.at(block), "long text");

  // A modified CLOB keeps its data when released; an unmodified one drops it and reloads.
  row->ReleaseBlobs();
  EXPECT_EQ(row->Value(2)->AsString(), "long text");
  EXPECT_EQ(row->reads, 0);
  row->ClearModified();
  EXPECT_EQ(row->Value(2)->AsString(), "long text");
  EXPECT_EQ(row->reads, 1);
  EXPECT_EQ(row->Value(2)->AsString(), "long text");
  EXPECT_EQ(row->reads, 1);

  // Writing through the value's stream marks it changed.
  row->ClearModified();
  TKVNMemoryStream* stream = row->Value(2)->GetBlobStream();
  stream->SetPosition(stream->GetSize());
  stream->WriteBuffer("!", 1);
  EXPECT_TRUE(row->RowValue(2)->Modified());
  row->WriteBlobs(false);
  EXPECT_EQ(blobs.at(block), "long text!");
  EXPECT_EQ(row->RowValue(2)->GetBlobSize(), 10);
}

// Released unmodified, a loaded object keeps its memory for the next object the value loads:
// a shorter one after a longer one reads as itself, from the same memory; an empty one has no
// bytes; and a writer that grows the emptied stream finds zeros, not the object before.
TEST_F(RowValuesTest, AReleasedClobKeepsItsMemoryForTheNextLoadOnly) {
  TKVNRowValue& notes = *row->RowValue(2);
  notes.SetAsString("the longer notes");
  row->WriteBlobs(false);
  row->ClearModified();
  const std::int32_t block = notes.GetBlobBlock();
  std::int32_t length = 0;
  const char* longer = notes.GetStringBuffer(length);
  ASSERT_EQ(std::string_view(longer, static_cast<std::size_t>(length)), "the longer notes");

  blobs.at(block) = "short";
  notes.SetBlobSize(5);
  row->ReleaseBlobs();
  const char* shorter = notes.GetStringBuffer(length);
  EXPECT_EQ(std::string_view(shorter, static_cast<std::size_t>(length)), "short");
  EXPECT_EQ(shorter, longer);

  notes.SetBlobSize(0);
  row->ReleaseBlobs();
  EXPECT_EQ(notes.GetStringBuffer(length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(notes.AsString(), "");
  TKVNMemoryStream* stream = notes.GetBlobStream();
  stream->SetSize(16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->GetMemory()), 16), std::string(16, '\0'));
}

// The text of each text kind, read as text, is the stored characters as GetString gives them:
// a fixed value with its blanks, an empty one, one too long to be held within the string
// itself, and large objects whether held by the value or loaded from their blocks.
TEST(RowValuesText, EachTextKindReadsAsItsStoredCharacters) {
  FakeTable table;
  table.Add("Code", kTypeCharacter, kSubTypeFixed, 4);
  table.Add("Title", kTypeCharacter, kSubTypeVarying, 40);
  table.Add("Notes", kTypeLargeObject, kSubTypeClob, 0);
  std::map<std::int32_t, std::string> blobs;
  TKVNMemoryStream buffer;
  buffer.SetSize(table.RowSize());
  FakeRowValues row(&table, &blobs);
  row.SetRowBuffer(&buffer);
  struct Case {
    std::int32_t column;
    const char* stored;
    const char* read;
  };
  const Case cases[] = {
      {0, "ab", "ab  "},
      {0, "", "    "},
      {0, "abcd", "abcd"},
      {1, "", ""},
      {1, "x", "x"},
      {1, "a title of thirty-two characters", "a title of thirty-two characters"},
      {1, "trailing blanks  ", "trailing blanks  "},
      {2, "", ""},
      {2, "notes longer than a short string", "notes longer than a short string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " in " + std::to_string(c.column));
    row.SetAllNull();
    TKVNValue& value = *row.Value(c.column);
    value.SetAsString(c.stored);
    EXPECT_EQ(value.AsString(), c.read);
    std::string text = "left over";
    value.GetString(text);
    EXPECT_EQ(value.AsString(), text);
    if (c.column != 2) continue;
    // Written to its blocks and dropped, the large object is loaded again for the read (an
    // empty one has no block to load).
    row.WriteBlobs(false);
    row.ClearModified();
    row.ReleaseBlobs();
    const std::int32_t reads = row.reads;
    EXPECT_EQ(value.AsString(), c.read);
    EXPECT_EQ(row.reads, reads + (*c.read != '\0' ? 1 : 0));
  }
}

// One list of columns laid out twice, with a row of each layout over a buffer of its own: the
// first layout keeps each column's offset in place, so that its values read straight from the
// buffer; the second leaves them to the accessors.
struct TwoLayouts {
  template <typename AddColumns>
  explicit TwoLayouts(AddColumns add_columns) {
    add_columns(in_place);
    add_columns(by_calls);
    for (std::int32_t i = 0; i < in_place.ColumnCount(); ++i) in_place.Column(i).AnswerFromFields();
  }
  FakeTable in_place;
  FakeTable by_calls;
};
struct RowsOfTwoLayouts : TwoLayouts {
  template <typename AddColumns>
  explicit RowsOfTwoLayouts(AddColumns add_columns) : TwoLayouts(add_columns) {
    row.SetRowBuffer(&buffer);
    other.SetRowBuffer(&copy);
  }
  std::map<std::int32_t, std::string> blobs;
  TKVNMemoryStream buffer;
  TKVNMemoryStream copy;
  FakeRowValues row{&in_place, &blobs};
  FakeRowValues other{&by_calls, &blobs};
};

// A stored value reads as text straight from the row buffer when its layout keeps the offset
// in place, and through the raw accessors otherwise: the two rows below lie over the same
// bytes, one of each kind, and must read alike, as a value of the type holding the same data
// reads, for every type and for buffers too short to hold the data.
TEST(RowValuesText, ValuesReadInPlaceAsTextAsTheAccessorsReadThem) {
  const auto add_columns = [](FakeTable& table) {
    table.Add("Small", kTypeSmallInt, 0, 0);
    table.Add("Whole", kTypeInteger, 0, 0);
    table.Add("Large", kTypeBigInt, 0, 0);
    table.Add("Flag", kTypeBoolean, 0, 0);
    table.Add("Code", kTypeCharacter, kSubTypeFixed, 4);
    table.Add("Title", kTypeCharacter, kSubTypeVarying, 40);
    table.Add("Ratio", kTypeFloat, 0, 0);
    table.Add("Price", kTypeDecimal, 0, 0);
    table.Add("Day", kTypeDate, 0, 0);
    table.Add("Span", kTypeDayTimeInterval, kQualifierDay | kQualifierHour, 0);
    table.Add("Wide", kTypeCharacter, kSubTypeFixed, 20);
    // Wider than a text is read at its field's width.
    table.Add("Notes", kTypeCharacter, kSubTypeVarying, 300);
    // Last: a full buffer holds exactly fifteen bytes after its length word.
    table.Add("Tail", kTypeCharacter, kSubTypeVarying, 15);
  };
  RowsOfTwoLayouts laid(add_columns);
  const auto text_or_error = [](TKVNValue& value) -> std::string {
    try {
      return value.AsString();
    } catch (const std::exception& error) {
      return std::string("error: ") + error.what();
    }
  };

  struct Case {
    std::int32_t column;
    const char* stored;  // set as text into the column and into a value of its type
    const char* read;
  };
  const Case cases[] = {
      {0, "0", "0"},
      {0, "32767", "32767"},
      {0, "-32768", "-32768"},
      {0, "-7", "-7"},
      {1, "9", "9"},
      {1, "10", "10"},
      {1, "-10", "-10"},
      {1, "99999", "99999"},
      {1, "100000", "100000"},
      {1, "2147483647", "2147483647"},
      {1, "-2147483648", "-2147483648"},
      // Either side of the seven digits a number's text is written in one word for.
      {1, "9999999", "9999999"},
      {1, "-9999999", "-9999999"},
      {1, "10000000", "10000000"},
      {1, "-10000000", "-10000000"},
      {1, "10203", "10203"},
      {1, "-1000001", "-1000001"},
      {2, "0", "0"},
      {2, "-1", "-1"},
      {2, "9223372036854775807", "9223372036854775807"},
      {2, "-9223372036854775808", "-9223372036854775808"},
      {3, "TRUE", "TRUE"},
      {3, "FALSE", "FALSE"},
      {4, "ab", "ab  "},
      {4, "", "    "},
      {5, "", ""},
      {5, "a title of thirty-two characters", "a title of thirty-two characters"},
      // Either side of what a string holds without taking memory.
      {5, "x", "x"},
      {5, "fourteen chars", "fourteen chars"},
      {5, "fifteen chars!!", "fifteen chars!!"},
      {5, "sixteen chars!!!", "sixteen chars!!!"},
      {10, "abc", "abc                 "},
      {10, "twenty characters!!!", "twenty characters!!!"},
      {11, "short note", "short note"},
      {11, "a note of more than fifteen", "a note of more than fifteen"},
      {12, "", ""},
      {12, "tail", "tail"},
      {12, "a full tail 15c", "a full tail 15c"},
      {6, "1.5", ""},
      {7, "12.3456", ""},
      {8, "2024-02-29", ""},
      {9, "3 04", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " in " + std::to_string(c.column));
    laid.buffer.SetSize(laid.in_place.RowSize());
    laid.row.SetAllNull();
    TKVNValue& value = *laid.row.Value(c.column);
    value.SetAsString(c.stored);
    const TKVNColumnLayout& column = *laid.in_place.GetColumn(c.column);
    auto alike = testing::MakeValue(column.DataType(), column.SubType(), column.Length());
    alike->SetAsString(c.stored);
    const std::string expected = alike->AsString();
    if (*c.read != '\0') {
      EXPECT_EQ(expected, c.read);
    }
    EXPECT_EQ(value.AsString(), expected);
    // Every length of the buffer, down to one that ends before the column's has-value byte.
    const std::int64_t start = column.Offset();
    for (std::int64_t size = start + 1 + column.DataSize(); size >= start; --size) {
      SCOPED_TRACE(size);
      laid.buffer.SetSize(size);
      laid.copy.SetSize(0);
      laid.copy.WriteBuffer(laid.buffer.GetMemory(), static_cast<std::int32_t>(size));
      EXPECT_EQ(text_or_error(value), text_or_error(*laid.other.Value(c.column)));
    }
  }
}

// A row over a buffer of its own, all NULL; its computed values, if any, are twice column 0.
struct OwnRow {
  explicit OwnRow(FakeTable& table) : row(&table, &blobs) {
    buffer.SetSize(table.RowSize());
    row.doubled_column = 0;
    row.SetRowBuffer(&buffer);
    row.SetAllNull();
  }
  std::map<std::int32_t, std::string> blobs;
  TKVNMemoryStream buffer;
  FakeRowValues row;
};

// What a client reading a value through IsNull and then AsString is given: NULL, the text or
// the error.
std::string ReadInTwoCalls(TKVNValue& value) {
  try {
    if (value.IsNull()) return "NULL";
    return "text " + value.AsString();
  } catch (const std::exception& error) {
    return std::string("error: ") + error.what();
  }
}

// The same read through ReadText into the kept string; NULL must leave the string as it was.
std::string ReadInOneCall(TKVNValue& value, std::string& kept) {
  const std::string before = kept;
  try {
    if (!value.ReadText(kept)) return kept == before ? "NULL" : "NULL over a changed string";
    return "text " + kept;
  } catch (const std::exception& error) {
    return std::string("error: ") + error.what();
  }
}

// A stored value read into a kept string answers as IsNull and AsString answer, straight from
// the row buffer where the layout keeps the offset in place and through the accessors
// otherwise: every type, NULL, empty and long texts, numbers at the ends of their ranges, over
// every length of the buffer down to one that ends before the column's has-value byte, into a
// string that held a long text, a short one or nothing.
TEST(RowValuesText, ValuesReadIntoAKeptStringAsIsNullAndAsStringReadThem) {
  const auto add_columns = [](FakeTable& table) {
    table.Add("Small", kTypeSmallInt, 0, 0);
    table.Add("Whole", kTypeInteger, 0, 0);
    table.Add("Large", kTypeBigInt, 0, 0);
    table.Add("Flag", kTypeBoolean, 0, 0);
    table.Add("Code", kTypeCharacter, kSubTypeFixed, 4);
    table.Add("Title", kTypeCharacter, kSubTypeVarying, 40);
    table.Add("Ratio", kTypeFloat, 0, 0);
    table.Add("Price", kTypeDecimal, 0, 0);
    table.Add("Day", kTypeDate, 0, 0);
    table.Add("Clock", kTypeTime, 0, 0);
    table.Add("Moment", kTypeTimestamp, 0, 0);
    table.Add("Months", kTypeYearMonthInterval, kQualifierYear | kQualifierMonth, 0);
    table.Add("Span", kTypeDayTimeInterval, kQualifierDay | kQualifierHour, 0);
    table.Add("Raw", kTypeBytes, kSubTypeVarying, 8);
    table.Add("Notes", kTypeCharacter, kSubTypeVarying, 300);
    table.Add("Memo", kTypeLargeObject, kSubTypeClob, 0);
    table.Add("Tail", kTypeCharacter, kSubTypeVarying, 15);
  };
  RowsOfTwoLayouts laid(add_columns);

  struct Case {
    std::int32_t column;
    const char* stored;  // nullptr: NULL
  };
  const Case cases[] = {
      {0, "0"},        {0, "-32768"},       {0, "32767"},       {0, nullptr},
      {1, "7"},        {1, "-10"},          {1, "9999999"},     {1, "-10000000"},
      {1, "2147483647"}, {1, "-2147483648"}, {1, nullptr},
      {2, "-1"},       {2, "9223372036854775807"}, {2, "-9223372036854775808"},
      {2, "4294967296"}, {2, nullptr},
      {3, "TRUE"},     {3, "FALSE"},        {3, nullptr},
      {4, "ab"},       {4, ""},             {4, "abcd"},        {4, nullptr},
      {5, ""},         {5, "x"},            {5, "fifteen chars!!"}, {5, "sixteen chars!!!"},
      {5, "a title of thirty-two characters"}, {5, nullptr},
      {6, "1.5"},      {6, "-0.001"},       {6, nullptr},
      {7, "12.3456"},  {7, "-0.5"},         {7, nullptr},
      {8, "2024-02-29"}, {8, nullptr},
      {9, "12:34:56"}, {9, nullptr},
      {10, "2024-02-29 12:34:56"}, {10, nullptr},
      {11, "1-06"},    {11, nullptr},
      {12, "3 04"},    {12, nullptr},
      {13, "0A1B"},    {13, nullptr},
      {14, "short note"}, {14, "a note of more than fifteen characters"}, {14, nullptr},
      {15, ""},        {15, "notes longer than a short string"}, {15, nullptr},
      {16, ""},        {16, "a full tail 15c"}, {16, nullptr},
  };
  const char* const kept_before[] = {"a long text held before, longer than fifteen", "short", ""};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored != nullptr ? c.stored : "NULL") + " in " +
                 std::to_string(c.column));
    laid.buffer.SetSize(laid.in_place.RowSize());
    laid.row.SetAllNull();
    TKVNValue& value = *laid.row.Value(c.column);
    if (c.stored != nullptr) value.SetAsString(c.stored);
    EXPECT_EQ(value.IsNull(), c.stored == nullptr);
    const TKVNColumnLayout& column = *laid.in_place.GetColumn(c.column);
    const std::int64_t start = column.Offset();
    for (std::int64_t size = start + 1 + column.DataSize(); size >= start; --size) {
      SCOPED_TRACE(size);
      laid.buffer.SetSize(size);
      laid.copy.SetSize(0);
      laid.copy.WriteBuffer(laid.buffer.GetMemory(), static_cast<std::int32_t>(size));
      for (TKVNValue* read : {&value, laid.other.Value(c.column)}) {
        const std::string expected = ReadInTwoCalls(*read);
        for (const char* held : kept_before) {
          // A string whose memory has room to spare is lengthened in place.
          for (const std::size_t room : {0, 64}) {
            std::string kept = held;
            kept.reserve(kept.size() + room);
            EXPECT_EQ(ReadInOneCall(*read, kept), expected) << "over " << held << " + " << room;
          }
        }
      }
    }
  }
}

// A computed value, read into a kept string, answers as IsNull and AsString answer; a result
// its type refuses is refused alike. Results of every type that is written straight into the
// string and of one that is not, from sources at the ends of their ranges, into strings that
// held a long text, a short one or nothing.
TEST(RowValuesText, AComputedValueReadsIntoAKeptStringAsIsNullAndAsStringReadIt) {
  FakeTable table;
  table.Add("Count", kTypeInteger, 0, 0);
  table.Add("Twice", kTypeSmallInt, 0, 0).computed = true;
  table.Add("Label", kTypeCharacter, kSubTypeVarying, 20).computed = true;
  table.Add("Whole", kTypeInteger, 0, 0).computed = true;
  table.Add("Large", kTypeBigInt, 0, 0).computed = true;
  table.Add("Flag", kTypeBoolean, 0, 0).computed = true;
  table.Add("Code", kTypeCharacter, kSubTypeFixed, 12).computed = true;
  table.Add("Ratio", kTypeFloat, 0, 0).computed = true;
  table.Add("Short", kTypeCharacter, kSubTypeVarying, 3).computed = true;
  table.Column(0).dependents = {1, 2, 3, 4, 5, 6, 7, 8};
  std::map<std::int32_t, std::string> blobs;
  TKVNMemoryStream buffer;
  buffer.SetSize(table.RowSize());
  FakeRowValues row(&table, &blobs);
  row.doubled_column = 0;
  row.SetRowBuffer(&buffer);
  row.SetAllNull();
  const char* const kept_before[] = {"a long text held before, longer than fifteen", "short", ""};
  for (const std::int32_t source : {0, -1, 5, -5, 16383, -16384, 16384, 4999999, -5000000,
                                    1073741823, -1073741824}) {
    SCOPED_TRACE(source);
    row.Value(0)->SetAsInteger(source);
    for (std::int32_t column = 1; column <= 8; ++column) {
      const std::string expected = ReadInTwoCalls(*row.Value(column));
      // Read once the result is there, and after a change has made it stale again.
      for (const bool stale : {false, true}) {
        for (const char* held : kept_before) {
          for (const std::size_t room : {0, 64}) {
            if (stale) row.Value(0)->SetAsInteger(source);
            std::string kept = held;
            kept.reserve(kept.size() + room);
            EXPECT_EQ(ReadInOneCall(*row.Value(column), kept), expected)
                << column << " over " << held << " + " << room << (stale ? ", stale" : "");
          }
        }
      }
    }
  }
  row.Value(0)->SetIsNull(true);
  for (std::int32_t column = 1; column <= 8; ++column) {
    std::string kept = "held";
    EXPECT_EQ(ReadInOneCall(*row.Value(column), kept), "NULL") << column;
  }
}

// A long text read into a kept string that has room for it takes no new memory.
TEST(RowValuesText, ALongTextReadIntoAKeptStringUsesItsMemoryAgain) {
  FakeTable table;
  table.Add("Title", kTypeCharacter, kSubTypeVarying, 100);
  table.Column(0).AnswerFromFields();
  OwnRow own(table);
  std::string kept;
  own.row.Value(0)->SetAsString("the longest title read into the string");
  ASSERT_TRUE(own.row.Value(0)->ReadText(kept));
  const char* memory = kept.data();
  for (const char* title : {"a shorter title than before", "x", "another title of some length"}) {
    own.row.Value(0)->SetAsString(title);
    ASSERT_TRUE(own.row.Value(0)->ReadText(kept));
    EXPECT_EQ(kept, title);
    EXPECT_EQ(kept.data(), memory);
  }
}


// A short text over a field that held a longer one reads as its own characters alone, in a
// row whose layout keeps the place and in one that answers through the calls.
TEST(RowValuesText, AShorterTextOverALongerOneReadsAsItself) {
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place);
    FakeTable table;
    table.Add("Title", kTypeCharacter, kSubTypeVarying, 40);
    table.Add("Count", kTypeInteger, 0, 0);
    if (in_place) table.Column(0).AnswerFromFields();
    OwnRow own(table);
    FakeRowValues& row = own.row;
    for (const char* text : {"a title longer than the short store", "ab", "fifteen chars!!", "",
                             "sixteen chars!!!", "q"}) {
      row.Value(0)->SetAsString(text);
      EXPECT_EQ(row.Value(0)->AsString(), text);
    }
  }
}

// Two rows over their buffers hold the same bytes, and their values and the rows the same
// marks.
void ExpectRowsAlike(FakeRowValues& row, TKVNMemoryStream& buffer, FakeRowValues& other,
                     TKVNMemoryStream& other_buffer) {
  ASSERT_EQ(buffer.GetSize(), other_buffer.GetSize());
  EXPECT_EQ(std::memcmp(buffer.GetMemory(), other_buffer.GetMemory(),
                        static_cast<std::size_t>(buffer.GetSize())),
            0);
  for (std::int32_t i = 0; i < row.Count(); ++i) {
    EXPECT_EQ(row.RowValue(i)->Modified(), other.RowValue(i)->Modified()) << i;
    EXPECT_EQ(row.RowValue(i)->PreviousModified(), other.RowValue(i)->PreviousModified()) << i;
  }
  EXPECT_EQ(row.Modified, other.Modified);
}

// A computed value reads as text as a value of its type holding its result reads, for whole
// numbers of each width, truth values, numbers with fractions and characters; a result its
// type refuses is refused alike, and NULL reads as the cleared data reads.
TEST(RowValuesText, AComputedValueReadsAsTextAsAValueOfItsTypeHoldingItsResult) {
  struct Type {
    std::int32_t type, sub_type, length;
  };
  const Type types[] = {{kTypeInteger, 0, 0},  {kTypeSmallInt, 0, 0}, {kTypeBigInt, 0, 0},
                        {kTypeBoolean, 0, 0},  {kTypeFloat, 0, 0},    {kTypeDecimal, 0, 0},
                        {kTypeCharacter, kSubTypeVarying, 20}};
  const std::int32_t sources[] = {0, 1, -1, 21, 16383, 16384, -16384, -16385, 1073741823,
                                  -1073741824};
  for (const Type& type : types) {
    FakeTable table;
    table.Add("Count", kTypeInteger, 0, 0);
    table.Add("Twice", type.type, type.sub_type, type.length).computed = true;
    table.Column(0).dependents = {1};
    OwnRow doubling(table);
    FakeRowValues& row = doubling.row;
    for (const std::int32_t source : sources) {
      SCOPED_TRACE(std::to_string(type.type) + " from " + std::to_string(source));
      row.Value(0)->SetAsInteger(source);
      auto alike = testing::MakeValue(type.type, type.sub_type, type.length);
      bool refused = false;
      try {
        alike->SetAsInteger(source * 2);
      } catch (const std::exception&) {
        refused = true;
      }
      if (refused) {
        EXPECT_ANY_THROW(row.Value(1)->AsString());
        continue;
      }
      EXPECT_EQ(row.Value(1)->AsString(), alike->AsString());
    }
    row.Value(0)->SetIsNull(true);
    auto alike = testing::MakeValue(type.type, type.sub_type, type.length);
    alike->SetIsNull(true);
    EXPECT_TRUE(row.Value(1)->IsNull());
    EXPECT_EQ(row.Value(1)->AsString(), alike->AsString());
  }
}

// Of the stored values only character, bytes and large-object ones have a stream; a character value's stream is
// a copy of the data in place, taken again after the data changes.
TEST_F(RowValuesTest, OnlyTextAndLargeValuesHaveAStreamThatFollowsTheRow) {
  EXPECT_EQ(row->Value(1)->GetBlobStream(), nullptr);
  row->Value(0)->SetAsString("abc");
  TKVNMemoryStream* stream = row->Value(0)->GetBlobStream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->GetMemory()),
                        static_cast<std::size_t>(stream->GetSize())),
            "abc");
  row->Value(0)->SetAsString("de");
  stream = row->Value(0)->GetBlobStream();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->GetMemory()),
                        static_cast<std::size_t>(stream->GetSize())),
            "de");
  row->Value(0)->SetIsNull(true);
  row->ClearModified();
  EXPECT_EQ(row->Value(0)->GetBlobStream()->GetSize(), 0);
}

// Values given up (a shrinking capacity) end at once; values made again afterwards stand on
// their own and read the same row.
TEST_F(RowValuesTest, ValuesDroppedAndMadeAgainReadTheSameRow) {
  row->Value(0)->SetAsString("abc");
  row->Value(1)->SetAsInteger(21);
  row->Value(2)->SetAsString("notes");
  row->SetCapacity(0);
  EXPECT_EQ(row->Count(), 0);
  row->CreateValues();
  ASSERT_EQ(row->Count(), 4);
  EXPECT_EQ(row->Value(0)->AsString(), "abc");
  EXPECT_EQ(row->Value(1)->AsInteger(), 21);
  EXPECT_EQ(row->Value(3)->AsInteger(), 42);
  row->Value(1)->SetAsInteger(4);
  EXPECT_EQ(row->Value(3)->AsInteger(), 8);

  // Two rows over one layout keep their values apart.
  FakeRowValues other(&table, &blobs);
  TKVNMemoryStream other_buffer;
  other_buffer.SetSize(table.RowSize());
  other.SetRowBuffer(&other_buffer);
  other.SetAllNull();
  other.Value(1)->SetAsInteger(7);
  EXPECT_EQ(row->Value(1)->AsInteger(), 4);
  EXPECT_EQ(other.Value(3)->AsInteger(), 14);
}

// Row values of the same width follow one another through the same memory (the block of
// ended values is kept for the next ones): the new values belong to the new row and carry
// nothing over, neither a computed result, a loaded large object, nor a changed mark.
TEST_F(RowValuesTest, RowValuesMadeAfterOthersEndedCarryNothingOver) {
  row->Value(0)->SetAsString("abc");
  row->Value(1)->SetAsInteger(21);
  row->Value(2)->SetAsString("long text");
  EXPECT_EQ(row->Value(3)->AsInteger(), 42);
  const TKVNValue* ended_first = row->Value(0);
  row.reset();

  TKVNMemoryStream next_buffer;
  next_buffer.SetSize(table.RowSize());
  auto next = std::make_unique<FakeRowValues>(&table, &blobs);
  next->SetRowBuffer(&next_buffer);
  next->SetAllNull();
  // The path under test: the new values stand where the ended ones stood.
  EXPECT_EQ(next->Value(0), ended_first);
  EXPECT_FALSE(next->Modified);
  for (std::int32_t i = 0; i < next->Count(); ++i) {
    EXPECT_EQ(next->RowValue(i)->Owner(), next.get()) << i;
    EXPECT_FALSE(next->RowValue(i)->Modified()) << i;
    EXPECT_TRUE(next->Value(i)->IsNull()) << i;
  }
  EXPECT_EQ(next->Value(2)->GetBlobStream()->GetSize(), 0);
  EXPECT_EQ(next->evaluations, 1);  // the null check above evaluated Twice once, afresh
  next->Value(1)->SetAsInteger(5);
  EXPECT_EQ(next->Value(3)->AsInteger(), 10);
  EXPECT_EQ(next->evaluations, 2);
  EXPECT_EQ(next->reads, 0);
}

// A row's values end with it, those made in its block and one given to it afterwards alike:
// the one given is deleted (once), and the block goes back whole for the next row of that width.
TEST_F(RowValuesTest, ARowEndsItsBlockValuesAndOnesGivenAfterwards) {
  class CountedValue : public TKVNContainedValue {
   public:
    explicit CountedValue(int& ended) : ended_(ended) {}
    ~CountedValue() override { ++ended_; }

   private:
    int& ended_;
  };
  int ended = 0;
  row->Value(0)->SetAsString("abc");
  row->Value(1)->SetAsInteger(3);
  EXPECT_EQ(row->Value(3)->AsInteger(), 6);
  row->Add(new CountedValue(ended));
  ASSERT_EQ(row->Count(), 5);
  const TKVNValue* first = row->Value(0);
  row.reset();
  EXPECT_EQ(ended, 1);

  FakeRowValues next(&table, &blobs);
  next.SetRowBuffer(&buffer);
  EXPECT_EQ(next.Value(0), first);
  EXPECT_EQ(next.Value(0)->AsString(), "abc");
  EXPECT_EQ(next.Value(3)->AsInteger(), 6);
}

// Many rows of one width alive together, some ended between them: each keeps values of its
// own over its own buffer.
TEST_F(RowValuesTest, RowsOfOneWidthMadeAndEndedInTurnKeepTheirValuesApart) {
  constexpr int kRows = 6;
  std::vector<std::unique_ptr<FakeRowValues>> rows;
  std::vector<std::unique_ptr<TKVNMemoryStream>> buffers;
  auto make_row = [&](std::size_t at) {
    if (buffers[at] == nullptr) {
      buffers[at] = std::make_unique<TKVNMemoryStream>();
      buffers[at]->SetSize(table.RowSize());
    }
    rows[at] = std::make_unique<FakeRowValues>(&table, &blobs);
    rows[at]->SetRowBuffer(buffers[at].get());
    rows[at]->SetAllNull();
    rows[at]->Value(1)->SetAsInteger(static_cast<std::int32_t>(at) * 10 + 1);
  };
  rows.resize(kRows);
  buffers.resize(kRows);
  for (std::size_t i = 0; i < kRows; ++i) make_row(i);
  rows[1].reset();
  rows[4].reset();
  rows[2].reset();
  make_row(4);
  make_row(1);
  make_row(2);

  std::set<const TKVNValue*> seen;
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::int32_t count = static_cast<std::int32_t>(i) * 10 + 1;
    EXPECT_EQ(rows[i]->Value(1)->AsInteger(), count) << i;
    EXPECT_EQ(rows[i]->Value(3)->AsInteger(), 2 * count) << i;
    for (std::int32_t v = 0; v < rows[i]->Count(); ++v)
      EXPECT_TRUE(seen.insert(rows[i]->Value(v)).second) << i << " " << v;
  }
}

TEST_F(RowValuesTest, AComputedColumnIsEvaluatedOnceBetweenChanges) {
  row->Value(1)->SetAsInteger(21);
  EXPECT_EQ(row->Value(3)->AsInteger(), 42);
  EXPECT_EQ(row->Value(3)->AsInteger(), 42);
  EXPECT_EQ(row->evaluations, 1);
  row->Value(1)->SetAsInteger(5);
  EXPECT_EQ(row->Value(3)->AsInteger(), 10);
  EXPECT_EQ(row->evaluations, 2);
  row->Value(3)->SetAsInteger(99);  // refused quietly
  EXPECT_EQ(row->Value(3)->AsInteger(), 10);
  EXPECT_EQ(row->evaluations, 2);
}

TEST_F(RowValuesTest, SetAllNullZeroesTheWholeBufferHeaderIncluded) {
  buffer.GetMemory()[3] = 7;
  row->Value(1)->SetAsInteger(3);
  row->SetAllNull();
  for (std::int32_t i = 0; i < table.RowSize(); ++i) EXPECT_EQ(*At(i), 0) << i;
  EXPECT_FALSE(row->Modified);
  EXPECT_TRUE(row->Value(1)->IsNull());
}

TEST_F(RowValuesTest, RowStreamRoundTripsWithModifiedFlags) {
  row->Value(0)->SetAsString("xy");
  row->Value(1)->SetAsInteger(7);
  row->ClearModified();
  row->Value(1)->SetAsInteger(8);
  TKVNMemoryStream stream;
  row->SaveRowToStream(stream, true);
  EXPECT_EQ(stream.GetSize(), table.RowSize() - 17 + 4);

  TKVNMemoryStream other_buffer;
  other_buffer.SetSize(table.RowSize());
  FakeRowValues other(&table, &blobs);
  other.SetRowBuffer(&other_buffer);
  stream.SetPosition(0);
  other.LoadRowFromStream(stream, true);
  EXPECT_EQ(other.Value(0)->AsString(), "xy");
  EXPECT_EQ(other.Value(1)->AsInteger(), 8);
  EXPECT_FALSE(other.RowValue(0)->Modified());
  EXPECT_TRUE(other.RowValue(1)->Modified());
  EXPECT_EQ(other.Compare(*row, 0, false), 0);
  other.Value(1)->SetAsInteger(9);
  EXPECT_GT(other.Compare(*row, 0, false), 0);

  // Assign copies the data after the header only.
  buffer.GetMemory()[0] = 5;
  other.Assign(*row);
  EXPECT_EQ(other_buffer.GetMemory()[0], 0);
  EXPECT_EQ(other.Value(1)->AsInteger(), 8);
  EXPECT_FALSE(other.Modified);
}

// A row assigned from other row values takes the column bytes after the header, as many as
// both buffers hold: a shorter target takes what fits, a shorter source leaves the rest of the
// target as it was. The header bytes stay and every modified flag is cleared, whichever way
// the copy is reached.
TEST(RowValuesAssignRow, CopiesWhatBothBuffersHoldAfterTheHeader) {
  FakeTable table;
  table.Add("Name", kTypeCharacter, kSubTypeVarying, 5);
  table.Add("Count", kTypeInteger, 0, 0);
  std::map<std::int32_t, std::string> blobs;
  const std::int32_t full = table.RowSize();
  struct Case {
    std::int32_t source_size, target_size;
  };
  for (const Case c : {Case{full, full}, Case{full, full - 3}, Case{full - 3, full},
                       Case{full, 10}, Case{10, full}}) {
    for (const bool through_assign : {false, true}) {
      SCOPED_TRACE(std::to_string(c.source_size) + " into " + std::to_string(c.target_size) +
                   (through_assign ? " by Assign" : " by AssignRow"));
      TKVNMemoryStream from_buffer, to_buffer;
      from_buffer.SetSize(c.source_size);
      to_buffer.SetSize(c.target_size);
      for (std::int32_t i = 0; i < c.source_size; ++i)
        from_buffer.GetMemory()[i] = static_cast<std::uint8_t>(i + 1);
      FakeRowValues source(&table, &blobs), target(&table, &blobs);
      source.SetRowBuffer(&from_buffer);
      target.SetRowBuffer(&to_buffer);
      // A value marked modified, then every byte of the target set apart from the source's.
      if (c.target_size == full) target.Value(1)->SetAsInteger(3);
      for (std::int32_t i = 0; i < c.target_size; ++i) to_buffer.GetMemory()[i] = 0xEE;
      target.Modified = true;
      if (through_assign)
        target.Assign(source);
      else
        target.AssignRow(source);
      for (std::int32_t i = 0; i < c.target_size; ++i) {
        const bool copied = i >= 17 && i < c.source_size;
        EXPECT_EQ(to_buffer.GetMemory()[i], copied ? i + 1 : 0xEE) << i;
      }
      EXPECT_FALSE(target.Modified);
      EXPECT_FALSE(target.RowValue(1)->Modified());
    }
  }
}

// A value copied into a row column of its own type lands exactly as the column's own setters
// would write it: fixed text padded over an older longer value, a null made null, too long a
// text refused, text from another column of the same row, and the column marked changed.
TEST(RowValueAssign, SameTypeCopiesWriteTheColumnInPlace) {
  FakeTable layout;
  layout.Add("Code", kTypeCharacter, kSubTypeFixed, 4);
  layout.Add("Name", kTypeCharacter, kSubTypeVarying, 5);
  layout.Add("Count", kTypeInteger, 0, 0);
  layout.Add("Flag", kTypeBoolean, 0, 0);
  layout.Add("Big", kTypeBigInt, 0, 0);
  layout.Add("Ratio", kTypeFloat, 0, 0);
  layout.Add("Other", kTypeCharacter, kSubTypeVarying, 5);
  layout.Add("Twice", kTypeInteger, 0, 0).computed = true;
  layout.Column(2).dependents = {7};
  std::map<std::int32_t, std::string> no_blobs;
  TKVNMemoryStream target_buffer;
  TKVNMemoryStream source_buffer;
  target_buffer.SetSize(layout.RowSize());
  source_buffer.SetSize(layout.RowSize());
  FakeRowValues target(&layout, &no_blobs);
  FakeRowValues source(&layout, &no_blobs);
  target.doubled_column = 2;
  source.doubled_column = 2;
  target.SetRowBuffer(&target_buffer);
  source.SetRowBuffer(&source_buffer);
  target.SetAllNull();
  source.SetAllNull();

  target.Value(0)->SetAsString("wxyz");
  target.Value(1)->SetAsString("vwxyz");
  source.Value(0)->SetAsString("ab");
  source.Value(1)->SetAsString("cd");
  source.Value(2)->SetAsInteger(-7);
  source.Value(3)->SetAsBoolean(true);
  source.Value(4)->SetAsLargeInt(1LL << 40);
  source.Value(5)->SetAsFloat(2.5);
  target.ClearModified();
  for (std::int32_t i = 0; i <= 5; ++i) target.Value(i)->Assign(*source.Value(i));
  EXPECT_EQ(target.Value(0)->AsString(), "ab  ");
  EXPECT_EQ(std::memcmp(target_buffer.GetMemory() + layout.Column(0).offset + 1, "ab  ", 4), 0);
  EXPECT_EQ(target.Value(1)->AsString(), "cd");
  EXPECT_EQ(target.Value(2)->AsInteger(), -7);
  EXPECT_TRUE(target.Value(3)->AsBoolean());
  EXPECT_EQ(target.Value(4)->AsLargeInt(), 1LL << 40);
  EXPECT_EQ(target.Value(5)->AsFloat(), 2.5);
  EXPECT_EQ(target.Value(7)->AsInteger(), -14);
  for (std::int32_t i = 0; i <= 5; ++i) {
    EXPECT_FALSE(target.Value(i)->IsNull()) << i;
    EXPECT_TRUE(target.RowValue(i)->Modified()) << i;
    EXPECT_TRUE(target.RowValue(i)->PreviousModified()) << i;
  }
  EXPECT_TRUE(target.RowValue(7)->Modified());
  EXPECT_TRUE(target.Modified);
  EXPECT_EQ(source.Value(0)->AsString(), "ab  ");

  // From another column of the same row.
  target.Value(6)->SetAsString("efg");
  target.Value(1)->Assign(*target.Value(6));
  EXPECT_EQ(target.Value(1)->AsString(), "efg");

  // A null source makes the column null.
  source.Value(2)->SetIsNull(true);
  target.Value(2)->Assign(*source.Value(2));
  EXPECT_TRUE(target.Value(2)->IsNull());

  // Text of the same type from outside any row, too long for the column, is refused.
  TKVNContainedValue text;
  text.SetDataType(kTypeCharacter);
  text.SetSubType(kSubTypeVarying);
  text.SetLength(20);
  text.SetAsString("abcdefgh");
  try {
    target.Value(1)->Assign(text);
    FAIL() << "eight letters went into a VARCHAR(5)";
  } catch (const EKVNException& error) {
    EXPECT_EQ(error.ErrorCode(), 1011);
  }
  target.CheckTruncation = false;
  target.Value(1)->Assign(text);
  EXPECT_EQ(target.Value(1)->AsString(), "abcde");
}

// A typed store writes a present value exactly as Assign writes it from a value of the
// column's own type, marks included; where it can't (another type, out of the type's range, a
// computed column) it answers false and leaves the row untouched.
TEST(RowValueTypedStores, StoreAsAssignFromAValueOfTheColumnsType) {
  FakeTable layout;
  layout.Add("Code", kTypeCharacter, kSubTypeFixed, 4);
  layout.Add("Name", kTypeCharacter, kSubTypeVarying, 5);
  layout.Add("Small", kTypeSmallInt, 0, 0);
  layout.Add("Count", kTypeInteger, 0, 0);
  layout.Add("Big", kTypeBigInt, 0, 0);
  layout.Add("Flag", kTypeBoolean, 0, 0);
  layout.Add("Ratio", kTypeFloat, 0, 0);
  layout.Add("Twice", kTypeInteger, 0, 0).computed = true;
  layout.Column(3).dependents = {7};
  layout.Column(1).dependents = {7};  // marks it, though it doesn't read it
  enum class Kind { kWhole, kFloat, kBoolean, kText };
  struct Case {
    std::int32_t column;
    Kind kind;
    std::int64_t whole;
    double number;
    const char* text;
    bool stored;
  };
  const Case cases[] = {
      {2, Kind::kWhole, 7, 0, "", true},
      {2, Kind::kWhole, -32768, 0, "", true},
      {2, Kind::kWhole, 40000, 0, "", false},  // beyond SMALLINT
      {3, Kind::kWhole, -7, 0, "", true},      // with a dependent computed column
      {3, Kind::kWhole, 1LL << 40, 0, "", false},
      {4, Kind::kWhole, 1LL << 40, 0, "", true},
      {6, Kind::kWhole, 3, 0, "", false},  // a whole number into FLOAT: another type
      {6, Kind::kFloat, 0, 2.5, "", true},
      {3, Kind::kFloat, 0, 2.5, "", false},
      {5, Kind::kBoolean, 1, 0, "", true},
      {5, Kind::kBoolean, 0, 0, "", true},
      {3, Kind::kBoolean, 1, 0, "", false},
      {0, Kind::kText, 0, 0, "ab", true},        // fixed: padded
      {0, Kind::kText, 0, 0, "abcdefg", true},   // fixed: cut
      {1, Kind::kText, 0, 0, "cd", true},
      {1, Kind::kText, 0, 0, "abc    ", true},   // blanks beyond the length go
      {1, Kind::kText, 0, 0, "abcdefgh", true},  // refused as Assign refuses it
      {1, Kind::kText, 0, 0, "", true},
      {3, Kind::kText, 0, 0, "12", false},
      {7, Kind::kWhole, 5, 0, "", false},  // computed
  };
  std::map<std::int32_t, std::string> no_blobs;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << " text " << c.text << " whole "
                                      << c.whole << " number " << c.number);
    TKVNMemoryStream assigned_buffer;
    TKVNMemoryStream stored_buffer;
    assigned_buffer.SetSize(layout.RowSize());
    stored_buffer.SetSize(layout.RowSize());
    FakeRowValues assigned(&layout, &no_blobs);
    FakeRowValues stored(&layout, &no_blobs);
    assigned.doubled_column = 3;
    stored.doubled_column = 3;
    assigned.SetRowBuffer(&assigned_buffer);
    stored.SetRowBuffer(&stored_buffer);
    assigned.SetAllNull();
    stored.SetAllNull();
    TKVNRowValue& target = *stored.RowValue(c.column);
    const auto store = [&] {
      switch (c.kind) {
        case Kind::kWhole: return target.StoreWhole(c.whole);
        case Kind::kFloat: return target.StoreFloat(c.number);
        case Kind::kBoolean: return target.StoreBoolean(c.whole != 0);
        case Kind::kText: return target.StoreText(c.text);
      }
      return false;
    };
    if (!c.stored) {
      EXPECT_FALSE(store());
      EXPECT_TRUE(target.IsNull());
      EXPECT_FALSE(target.Modified());
      EXPECT_FALSE(stored.Modified);
      for (std::int64_t i = 0; i < stored_buffer.GetSize(); ++i)
        EXPECT_EQ(stored_buffer.GetMemory()[i], 0) << i;
      continue;
    }
    TKVNContainedValue source;
    source.SetDataType(target.DataType());
    source.SetSubType(c.kind == Kind::kText ? kSubTypeVarying : target.SubType());
    source.SetLength(20);
    switch (c.kind) {
      case Kind::kWhole: source.SetAsLargeInt(c.whole); break;
      case Kind::kFloat: source.SetAsFloat(c.number); break;
      case Kind::kBoolean: source.SetAsBoolean(c.whole != 0); break;
      case Kind::kText: source.SetAsString(c.text); break;
    }
    std::string assign_error;
    std::string store_error;
    try {
      assigned.Value(c.column)->Assign(source);
    } catch (const EKVNException& error) {
      assign_error = std::to_string(error.ErrorCode());
    }
    try {
      EXPECT_TRUE(store());
    } catch (const EKVNException& error) {
      store_error = std::to_string(error.ErrorCode());
    }
    EXPECT_EQ(store_error, assign_error);
    ASSERT_NO_FATAL_FAILURE(ExpectRowsAlike(stored, stored_buffer, assigned, assigned_buffer));
    if (c.column == 3) {
      EXPECT_EQ(stored.Value(7)->AsInteger(), 2 * c.whole);
    }
  }
}

// A field copy planned for two static values leaves the target exactly as Assign leaves it,
// marks included, for every type it takes, and declines the pairs whose copy could differ
// (another type or sub-type, text the target would cut or refuse). A NULL over a NULL only
// marks the target; a NULL over a present value, a source buffer too short for the field and a
// target holding a loaded copy of its text are left to Assign.
TEST(RowValueFieldCopy, CopiesAsAssignFromAValueOfTheSameType) {
  struct Case {
    const char* what;
    std::int32_t type;
    std::int32_t source_sub_type;
    std::int32_t source_length;
    std::int32_t target_sub_type;
    std::int32_t target_length;
    bool planned;
  };
  const Case cases[] = {
      {"varchar", kTypeCharacter, kSubTypeVarying, 5, kSubTypeVarying, 5, true},
      {"varchar into a longer one", kTypeCharacter, kSubTypeVarying, 5, kSubTypeVarying, 9, true},
      {"varchar into a shorter one", kTypeCharacter, kSubTypeVarying, 5, kSubTypeVarying, 3, false},
      {"char", kTypeCharacter, kSubTypeFixed, 4, kSubTypeFixed, 4, true},
      {"char into a longer one", kTypeCharacter, kSubTypeFixed, 4, kSubTypeFixed, 6, false},
      {"char into varchar", kTypeCharacter, kSubTypeFixed, 4, kSubTypeVarying, 4, false},
      {"boolean", kTypeBoolean, 0, 0, 0, 0, true},
      {"smallint", kTypeSmallInt, 0, 0, 0, 0, true},
      {"integer", kTypeInteger, 0, 0, 0, 0, true},
      {"date", kTypeDate, 0, 0, 0, 0, true},
      {"time", kTypeTime, 0, 0, 0, 0, true},
      {"bigint", kTypeBigInt, 0, 0, 0, 0, true},
      {"timestamp", kTypeTimestamp, 0, 0, 0, 0, true},
      {"float", kTypeFloat, 0, 0, 0, 0, true},
      {"decimal", kTypeDecimal, 0, 0, 0, 0, false},
  };
  enum class Source { kPresent, kNull, kNullOverValue, kShortBuffer, kLoadedTarget };
  std::map<std::int32_t, std::string> no_blobs;
  for (const Case& c : cases) {
    for (const Source variant : {Source::kPresent, Source::kNull, Source::kNullOverValue,
                                  Source::kShortBuffer, Source::kLoadedTarget}) {
      SCOPED_TRACE(::testing::Message() << c.what << " variant " << static_cast<int>(variant));
      // The columns stand at other offsets in the two layouts.
      FakeTable source_layout;
      source_layout.Add("Before", kTypeInteger, 0, 0);
      testing::FakeColumn& from =
          source_layout.Add("From", c.type, c.source_sub_type, c.source_length);
      FakeTable target_layout;
      target_layout.Add("Before", kTypeCharacter, kSubTypeVarying, 7);
      target_layout.Add("Between", kTypeBigInt, 0, 0);
      target_layout.Add("To", c.type, c.target_sub_type, c.target_length);
      TKVNMemoryStream source_buffer;
      TKVNMemoryStream assigned_buffer;
      TKVNMemoryStream copied_buffer;
      source_buffer.SetSize(source_layout.RowSize());
      assigned_buffer.SetSize(target_layout.RowSize());
      copied_buffer.SetSize(target_layout.RowSize());
      FakeRowValues source(&source_layout, &no_blobs);
      FakeRowValues assigned(&target_layout, &no_blobs);
      FakeRowValues copied(&target_layout, &no_blobs);
      source.SetRowBuffer(&source_buffer);
      assigned.SetRowBuffer(&assigned_buffer);
      copied.SetRowBuffer(&copied_buffer);
      source.SetAllNull();
      assigned.SetAllNull();
      copied.SetAllNull();

      TKVNValue& value = *source.Value(1);
      const bool null = variant == Source::kNull || variant == Source::kNullOverValue;
      if (variant == Source::kNullOverValue) {
        // The target's field holds a value the NULL must clear.
        for (TKVNMemoryStream* buffer : {&assigned_buffer, &copied_buffer}) {
          std::uint8_t* field = buffer->GetMemory() + target_layout.Column(2).offset;
          field[0] = 1;
          field[1] = 1;
        }
      }
      if (!null) {
        std::uint8_t* field = source_buffer.GetMemory() + from.offset;
        if (c.type == kTypeCharacter) {
          value.SetAsString("abc");
        } else if (c.type == kTypeBoolean) {
          field[0] = 1;
          field[1] = 2;  // any byte but 0 reads as TRUE, and is written as 1
        } else {
          field[0] = 1;
          for (std::int32_t i = 1; i <= from.data_size; ++i)
            field[i] = static_cast<std::uint8_t>(0x40 + 3 * i);
        }
      }
      if (variant == Source::kShortBuffer) source_buffer.SetSize(from.offset + 1);
      assigned.ClearModified();
      copied.ClearModified();
      if (variant == Source::kLoadedTarget) {
        assigned.RowValue(2)->GetBlobStream();
        copied.RowValue(2)->GetBlobStream();
      }

      TKVNFieldCopy copy;
      const bool planned = copy.Plan(value, *copied.Value(2));
      EXPECT_EQ(planned, c.planned);
      const bool in_place = planned && copy.Copy();
      const bool copies_in_place =
          variant == Source::kPresent || variant == Source::kNull ||
          (variant == Source::kLoadedTarget && c.type != kTypeCharacter);
      if (planned) {
        EXPECT_EQ(in_place, copies_in_place);
      }
      if (!in_place) {
        ASSERT_EQ(copied_buffer.GetSize(), assigned_buffer.GetSize());
        for (std::int64_t i = 0; i < copied_buffer.GetSize(); ++i)
          ASSERT_EQ(copied_buffer.GetMemory()[i], assigned_buffer.GetMemory()[i]) << i;
        EXPECT_FALSE(copied.Modified);
        copied.Value(2)->Assign(value);
      }
      assigned.Value(2)->Assign(value);

      ASSERT_NO_FATAL_FAILURE(ExpectRowsAlike(copied, copied_buffer, assigned, assigned_buffer));
      EXPECT_EQ(copied.Value(2)->IsNull(), null);
    }
  }
}

// A whole-number store planned for a static value leaves it exactly as its StoreWhole does,
// marks included: a number within the type's range is written, one outside it (by one) is
// refused and changes nothing, as does a buffer too short for the field or a value whose type
// changed after the plan. Only whole-number values whose layout keeps the offset in place are
// planned.
TEST(RowValueWholeStore, StoresAsStoreWhole) {
  struct Case {
    std::int32_t type;
    std::int64_t value;
    bool planned;
  };
  const Case cases[] = {
      {kTypeSmallInt, 0, true},
      {kTypeSmallInt, -32768, true},
      {kTypeSmallInt, 32767, true},
      {kTypeSmallInt, 32768, true},
      {kTypeSmallInt, -32769, true},
      {kTypeInteger, -7, true},
      {kTypeInteger, 2147483647, true},
      {kTypeInteger, 2147483648LL, true},
      {kTypeInteger, -2147483649LL, true},
      {kTypeBigInt, INT64_MIN, true},
      {kTypeBigInt, INT64_MAX, true},
      {kTypeBigInt, 0x0102030405060708LL, true},
      {kTypeDate, 5, false},
      {kTypeFloat, 5, false},
  };
  enum class Variant { kPlain, kShortBuffer, kTypeChanged, kOffsetNotInPlace };
  std::map<std::int32_t, std::string> no_blobs;
  for (const Case& c : cases) {
    for (const Variant variant : {Variant::kPlain, Variant::kShortBuffer, Variant::kTypeChanged,
                                  Variant::kOffsetNotInPlace}) {
      SCOPED_TRACE(::testing::Message() << "type " << c.type << " value " << c.value
                                        << " variant " << static_cast<int>(variant));
      FakeTable layout;
      layout.Add("Before", kTypeCharacter, kSubTypeVarying, 7);
      testing::FakeColumn& to = layout.Add("To", c.type, 0, 0);
      layout.Add("After", kTypeInteger, 0, 0);
      if (variant != Variant::kOffsetNotInPlace) to.AnswerFromFields();
      TKVNMemoryStream expected_buffer;
      TKVNMemoryStream stored_buffer;
      FakeRowValues expected(&layout, &no_blobs);
      FakeRowValues stored(&layout, &no_blobs);
      const std::pair<FakeRowValues*, TKVNMemoryStream*> rows[] = {
          {&expected, &expected_buffer}, {&stored, &stored_buffer}};
      for (auto [row, buffer] : rows) {
        buffer->SetSize(layout.RowSize());
        row->SetRowBuffer(buffer);
        row->SetAllNull();
        // Bytes around and in the field that a store must keep or overwrite as StoreWhole does.
        for (std::int64_t i = 0; i < buffer->GetSize(); ++i)
          buffer->GetMemory()[i] = static_cast<std::uint8_t>(0x11 * (i % 7));
        if (variant == Variant::kShortBuffer) buffer->SetSize(to.offset + to.data_size);
        row->ClearModified();
      }

      TKVNWholeStore store;
      const bool planned = store.Plan(*stored.Value(1));
      EXPECT_EQ(planned, c.planned && variant != Variant::kOffsetNotInPlace);
      if (!planned) continue;
      if (variant == Variant::kTypeChanged) {
        const std::int32_t other = c.type == kTypeBigInt ? kTypeInteger : kTypeBigInt;
        expected.Value(1)->SetDataType(other);
        stored.Value(1)->SetDataType(other);
      }
      const bool in_place = store.Store(c.value);
      const bool expected_in_place =
          variant == Variant::kTypeChanged ? false : expected.RowValue(1)->StoreWhole(c.value);
      EXPECT_EQ(in_place, expected_in_place);
      ASSERT_NO_FATAL_FAILURE(ExpectRowsAlike(stored, stored_buffer, expected, expected_buffer));
      if (in_place) {
        EXPECT_FALSE(stored.Value(1)->IsNull());
        EXPECT_EQ(stored.Value(1)->AsLargeInt(), c.value);
      }
    }
  }
}

// Text that lies in the row's own buffer is left to Assign, which copies it first.
TEST_F(RowValuesTest, ATypedStoreOfTextFromTheSameRowIsLeftToAssign) {
  row->Value(0)->SetAsString("abc");
  std::int32_t length = 0;
  const char* chars = row->Value(0)->GetStringBuffer(length);
  row->ClearModified();
  EXPECT_FALSE(row->RowValue(0)->StoreText(std::string_view(chars, 2)));
  EXPECT_FALSE(row->RowValue(0)->Modified());
  EXPECT_EQ(row->Value(0)->AsString(), "abc");
}

// Clearing a row's marks reaches whatever value holds any: a modified value, a loaded copy of
// text, an evaluated computed value over a buffer rewritten underneath it; and setting all
// marks to false lets the previous marks follow.
TEST_F(RowValuesTest, ClearingTheMarksReachesEveryValueThatHoldsOne) {
  row->Value(1)->SetAsInteger(21);
  row->ClearModified();
  EXPECT_FALSE(row->RowValue(1)->Modified());
  EXPECT_EQ(row->Value(3)->AsInteger(), 42);
  EXPECT_EQ(row->evaluations, 1);
  // Another row's bytes copied in, as a navigator takes its current row.
  pw::StoreLE<std::int32_t>(buffer.GetMemory() + table.Column(1).offset + 1, 5);
  row->ClearModified();
  EXPECT_EQ(row->Value(3)->AsInteger(), 10);
  EXPECT_EQ(row->evaluations, 2);

  // A loaded copy of unchanged text goes with the marks, and with the large objects.
  row->Value(0)->SetAsString("abc");
  row->ClearModified();
  auto& name = static_cast<TKVNStaticRowValue&>(*row->RowValue(0));
  ASSERT_NE(name.GetBlobStream(), nullptr);
  EXPECT_TRUE(name.Loaded());
  row->ReleaseBlobs();
  EXPECT_FALSE(name.Loaded());
  ASSERT_NE(name.GetBlobStream(), nullptr);
  row->ClearModified();
  EXPECT_FALSE(name.Loaded());

  // Marks set to false: each value's previous mark is what its mark was.
  row->ClearModified();
  row->Value(1)->SetAsInteger(3);
  row->SetAllModified(false);
  EXPECT_TRUE(row->RowValue(1)->PreviousModified());
  EXPECT_FALSE(row->RowValue(0)->PreviousModified());
  EXPECT_FALSE(row->RowValue(1)->Modified());
  row->SetAllModified(false);
  EXPECT_FALSE(row->RowValue(1)->PreviousModified());
  EXPECT_FALSE(row->Modified);
  // An evaluated computed value goes stale with them.
  EXPECT_EQ(row->Value(3)->AsInteger(), 6);
  const std::int32_t evaluations = row->evaluations;
  pw::StoreLE<std::int32_t>(buffer.GetMemory() + table.Column(1).offset + 1, 8);
  row->SetAllModified(false);
  EXPECT_EQ(row->Value(3)->AsInteger(), 16);
  EXPECT_EQ(row->evaluations, evaluations + 1);
}

// With no value marked or loaded, clearing the marks visits the computed values alone: each
// of them goes stale wherever it stands among the columns, and a later mark on a stored value
// is cleared again by the walk over every value.
TEST(RowValuesClearing, EveryComputedValueGoesStaleWhereverItStands) {
  FakeTable table;
  table.Add("Count", kTypeInteger, 0, 0);
  table.Add("Twice", kTypeInteger, 0, 0).computed = true;
  table.Add("Name", kTypeCharacter, kSubTypeVarying, 5);
  table.Add("Again", kTypeInteger, 0, 0).computed = true;
  table.Column(0).dependents = {1, 3};
  OwnRow doubling(table);
  FakeRowValues& row = doubling.row;
  TKVNMemoryStream& buffer = doubling.buffer;
  const std::int32_t count_at = table.Column(0).offset;

  buffer.GetMemory()[count_at] = 1;
  pw::StoreLE<std::int32_t>(buffer.GetMemory() + count_at + 1, 4);
  row.ClearModified();
  EXPECT_EQ(row.Value(1)->AsInteger(), 8);
  EXPECT_EQ(row.Value(3)->AsInteger(), 8);
  EXPECT_EQ(row.evaluations, 2);
  // Another row's bytes under the same values, as a cursor takes its next row.
  pw::StoreLE<std::int32_t>(buffer.GetMemory() + count_at + 1, 7);
  row.ClearModified();
  EXPECT_EQ(row.Value(3)->AsInteger(), 14);
  EXPECT_EQ(row.Value(1)->AsInteger(), 14);
  EXPECT_EQ(row.evaluations, 4);
  for (std::int32_t i = 0; i < row.Count(); ++i) EXPECT_FALSE(row.RowValue(i)->Modified()) << i;

  // A changed stored value marks its dependents too; clearing takes every mark off.
  row.Value(0)->SetAsInteger(2);
  EXPECT_TRUE(row.RowValue(0)->Modified());
  EXPECT_TRUE(row.RowValue(1)->Modified());
  EXPECT_TRUE(row.RowValue(3)->Modified());
  EXPECT_EQ(row.Value(3)->AsInteger(), 4);
  row.ClearModified();
  EXPECT_FALSE(row.Modified);
  for (std::int32_t i = 0; i < row.Count(); ++i) EXPECT_FALSE(row.RowValue(i)->Modified()) << i;
  EXPECT_EQ(row.Value(1)->AsInteger(), 4);
  EXPECT_EQ(row.Value(0)->AsInteger(), 2);
}

// Setting all marks to false counts the marks taken off for the row at once: a value marked
// afterwards is still found by the next clearing, and each previous mark is the value's own.
TEST(RowValuesClearing, MarksTakenOffTogetherKeepTheRowsCountOfMarkedValues) {
  FakeTable table;
  table.Add("Count", kTypeInteger, 0, 0);
  table.Add("Name", kTypeCharacter, kSubTypeVarying, 5);
  table.Add("Size", kTypeInteger, 0, 0);
  OwnRow own(table);
  FakeRowValues& row = own.row;

  row.Value(0)->SetAsInteger(1);
  row.Value(2)->SetAsInteger(2);
  row.SetAllModified(false);
  for (std::int32_t i = 0; i < row.Count(); ++i) {
    EXPECT_FALSE(row.RowValue(i)->Modified()) << i;
    EXPECT_EQ(row.RowValue(i)->PreviousModified(), i != 1) << i;
  }
  EXPECT_FALSE(row.Modified);
  row.Value(2)->SetAsInteger(3);
  row.ClearModified();
  EXPECT_FALSE(row.RowValue(2)->Modified());
  row.Value(0)->SetAsInteger(4);
  row.SetAllModified(false);
  EXPECT_TRUE(row.RowValue(0)->PreviousModified());
  EXPECT_FALSE(row.RowValue(2)->PreviousModified());
  row.Value(0)->SetAsInteger(5);
  row.ClearModified();
  EXPECT_FALSE(row.RowValue(0)->Modified());
  EXPECT_EQ(row.Value(0)->AsInteger(), 5);
  EXPECT_EQ(row.Value(2)->AsInteger(), 3);
}

// The marks a row's values answer with, value by value (modified, previously modified), then
// the row's own mark.
std::string MarksOf(FakeRowValues& row) {
  std::string marks;
  for (std::int32_t i = 0; i < row.Count(); ++i) {
    TKVNRowValue& value = *row.RowValue(i);
    marks += value.Modified() ? 'M' : '-';
    marks += value.PreviousModified() ? 'P' : '-';
    marks += ' ';
  }
  return marks + (row.Modified ? "row M" : "row -");
}

// Whole numbers stored into the columns named by the digits, as a writer of a row's fields
// stores them at once: where the row holds the marks of them all (held only), their bits are
// gathered and marked together, else each store marks its value.
void StoreGathered(FakeRowValues& row, const std::string& columns, bool held) {
  std::uint64_t bits = 0;
  for (const char digit : columns) bits |= row.RowValue(digit - '0')->MarkBit();
  const bool gather = held && row.HoldsMarksOf(bits);
  std::uint64_t gathered = 0;
  for (const char digit : columns) {
    const std::int32_t column = digit - '0';
    TKVNWholeStore store;
    ASSERT_TRUE(store.Plan(*row.Value(column))) << columns;
    ASSERT_TRUE(store.StoreWithin<4>(row.RowBuffer()->GetMemory(), *store.OffsetPlace(),
                                     column + 30, gather ? &gathered : nullptr))
        << columns;
  }
  if (gather) row.MarkStoredHeld(gathered);
}

// One step of a script over a row; "fill" clears the marks as a bulk fill does (held) or as
// SetAllModified(false) does.
void RunMarkStep(FakeRowValues& row, const std::string& step, bool held) {
  const std::int32_t column = step.back() - '0';
  if (step.rfind("gather ", 0) == 0) {
    StoreGathered(row, step.substr(7), held);
  } else if (step == "fill") {
    if (held)
      row.SetAllUnmodifiedHeld();
    else
      row.SetAllModified(false);
  } else if (step == "none") {
    row.SetAllModified(false);
  } else if (step == "all") {
    row.SetAllModified(true);
  } else if (step == "clear") {
    row.ClearModified();
  } else if (step == "null row") {
    row.SetAllNull();
  } else if (step == "stream") {
    TKVNMemoryStream stream;
    row.SaveRowToStream(stream, true);
    stream.SetPosition(0);
    row.LoadRowFromStream(stream, true);
  } else if (step == "add") {
    row.Add(row.CreateValue(0));
  } else if (step == "delete") {
    std::unique_ptr<TKVNValue> taken(row.Value(row.Count() - 1));
    row.Delete(row.Count() - 1);
  } else if (step.rfind("store ", 0) == 0) {
    ASSERT_TRUE(row.RowValue(column)->StoreWhole(column + 10)) << step;
  } else if (step.rfind("set ", 0) == 0) {
    row.Value(column)->SetAsInteger(column + 20);
  } else if (step.rfind("null ", 0) == 0) {
    row.Value(column)->SetIsNull(true);
  } else if (step.rfind("mark ", 0) == 0) {
    row.RowValue(column)->SetModified(true);
  } else if (step.rfind("unmark ", 0) == 0) {
    row.RowValue(column)->SetModified(false);
  } else if (step.rfind("clear ", 0) == 0) {
    row.RowValue(column)->ClearModified();
  } else {
    FAIL() << "unknown step " << step;
  }
}

// Marks held by the row for a bulk fill answer every reader and take every change as the
// values' own marks do: each script runs over a row whose fill steps hold the marks and over
// one whose fill steps only clear them, and the two agree after every step. Rows with a
// computed column or a value with dependents are never held, and still agree.
TEST(RowValuesHeldMarks, HeldMarksAnswerAndChangeAsTheValuesOwnMarks) {
  const std::vector<std::vector<std::string>> scripts = {
      // Row after row of a fill, with a NULL over a NULL marked as a copy marks it.
      {"store 0", "store 2", "fill", "store 0", "store 2", "fill", "null row", "store 0",
       "mark 1", "fill", "fill", "store 1", "fill"},
      // Marks set, taken off and cleared between the fills.
      {"set 0", "fill", "mark 1", "unmark 1", "clear 1", "store 2", "all", "fill", "none",
       "store 0", "clear", "fill", "mark 2", "mark 2", "fill"},
      // The list changed while its marks are held, and held again afterwards.
      {"store 0", "fill", "add", "mark 3", "fill", "store 0", "fill", "delete", "store 2",
       "fill", "store 1", "stream", "fill", "null 0", "fill"},
      // Marks written out and read back, with values set through their setters.
      {"store 0", "mark 1", "fill", "store 2", "stream", "fill", "set 1", "null 2", "fill",
       "clear", "all", "stream", "fill"},
      // Stores whose marks are gathered and set at once, over marks of every kind, while the
      // list holds them and while it does not.
      {"fill", "gather 02", "fill", "mark 1", "gather 012", "fill", "gather 1", "store 0",
       "gather 2", "clear", "gather 0", "add", "gather 12", "fill", "delete", "fill",
       "gather 210", "fill", "null 1", "gather 1", "fill"},
  };
  struct Layout {
    const char* name;
    bool computed;
    bool dependents;
  };
  for (const Layout& layout : {Layout{"stored", false, false}, Layout{"computed", true, false},
                               Layout{"dependents", false, true}}) {
    for (const std::vector<std::string>& script : scripts) {
      FakeTable table;
      table.Add("A", kTypeInteger, 0, 0);
      table.Add("B", kTypeInteger, 0, 0);
      table.Add("C", kTypeInteger, 0, 0);
      if (layout.computed) table.Add("D", kTypeInteger, 0, 0).computed = true;
      if (layout.dependents) table.Column(0).dependents = {1};
      // Stores at a planned place need the layout to keep each field's offset in place.
      for (const std::string& step : script)
        if (step.rfind("gather ", 0) == 0)
          for (std::int32_t i = 0; i < 3; ++i) table.Column(i).AnswerFromFields();
      OwnRow held(table);
      OwnRow plain(table);
      std::string done;
      bool added = false;
      for (const std::string& step : script) {
        RunMarkStep(held.row, step, true);
        RunMarkStep(plain.row, step, false);
        done += step + "; ";
        ASSERT_EQ(MarksOf(held.row), MarksOf(plain.row)) << layout.name << ": " << done;
        EXPECT_EQ(held.buffer.GetSize(), plain.buffer.GetSize());
        EXPECT_EQ(std::memcmp(held.buffer.GetMemory(), plain.buffer.GetMemory(),
                              static_cast<std::size_t>(held.buffer.GetSize())),
                  0)
            << layout.name << ": " << done;
        // A value added to the list has no bit of its own: the list holds none of its marks
        // until it is gone again.
        if (step == "add" || step == "delete") added = step == "add";
        if (step == "fill") {
          EXPECT_EQ(held.row.HoldsMarks(), !layout.computed && !layout.dependents && !added)
              << layout.name << ": " << done;
        }
        EXPECT_FALSE(plain.row.HoldsMarks());
      }
    }
  }
}

// Numbers are read in place; one whose data the buffer holds only in part reads as zero, as
// the stream reads it.
TEST_F(RowValuesTest, ANumberPartlyBeyondTheBufferReadsAsZero) {
  row->Value(1)->SetAsInteger(0x01020304);
  EXPECT_EQ(row->Value(1)->AsInteger(), 0x01020304);
  buffer.SetSize(table.Column(1).offset + 1 + 3);
  EXPECT_FALSE(row->Value(1)->IsNull());
  EXPECT_EQ(row->Value(1)->AsInteger(), 0);
}

// A static value reads its field in place where the layout keeps the field's offset and
// length, and through the layout's calls where it does not: each kind reads alike either way,
// NULL too, in a buffer that holds the field whole, in part or not at all, a varying length
// word beyond the declared length included, and after the field moved.
TEST(RowValuesReading, EveryKindReadsAlikeWhereverTheLayoutKeepsItsPlace) {
  struct Case {
    const char* name;
    std::int32_t type;
    std::int32_t sub_type;
    std::int32_t length;
    void (*store)(TKVNValue&);
    const char* text;  // read back from the whole buffer; nullptr: as the other layout reads it
  };
  const Case cases[] = {
      {"integer", kTypeInteger, 0, 0, [](TKVNValue& v) { v.SetAsInteger(-123456); }, "-123456"},
      {"smallint", kTypeSmallInt, 0, 0, [](TKVNValue& v) { v.SetAsInteger(-1234); }, "-1234"},
      {"bigint", kTypeBigInt, 0, 0, [](TKVNValue& v) { v.SetAsLargeInt(123456789012); },
       "123456789012"},
      {"float", kTypeFloat, 0, 0, [](TKVNValue& v) { v.SetAsFloat(1.5); }, "1.5"},
      {"decimal", kTypeDecimal, 0, 0, [](TKVNValue& v) { v.SetAsDecimal(123400); }, nullptr},
      {"boolean", kTypeBoolean, 0, 0, [](TKVNValue& v) { v.SetAsBoolean(true); }, "TRUE"},
      {"date", kTypeDate, 0, 0, [](TKVNValue& v) { v.SetAsDate(738945); }, "2024-02-29"},
      {"time", kTypeTime, 0, 0, [](TKVNValue& v) { v.SetAsTime(49510250); }, "13:45:10.0250"},
      {"timestamp", kTypeTimestamp, 0, 0,
       [](TKVNValue& v) { v.SetAsTimestamp(63844897510250); }, "2024-02-29 13:45:10.0250"},
      {"year-month interval", kTypeYearMonthInterval, kQualifierYear | kQualifierMonth, 0,
       [](TKVNValue& v) { v.SetAsYearMonthInterval(14); }, "1-02"},
      {"char", kTypeCharacter, kSubTypeFixed, 6, [](TKVNValue& v) { v.SetAsString("ab"); },
       "ab    "},
      {"varchar", kTypeCharacter, kSubTypeVarying, 20,
       [](TKVNValue& v) { v.SetAsString("a title of 17 chars"); }, "a title of 17 chars"},
      {"empty varchar", kTypeCharacter, kSubTypeVarying, 20,
       [](TKVNValue& v) { v.SetAsString(""); }, ""},
      {"bytes", kTypeBytes, kSubTypeFixed, 3,
       [](TKVNValue& v) { v.SetAsBytes({1, 2, 0xAB}); }, "0102AB"},
      {"varbytes", kTypeBytes, kSubTypeVarying, 4, [](TKVNValue& v) { v.SetAsBytes({0xCD}); },
       "CD"},
      {"null", kTypeInteger, 0, 0, [](TKVNValue& v) { v.SetIsNull(true); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same two columns in each layout; only the first keeps them in place.
    FakeTable tables[2];
    TKVNMemoryStream buffers[2];
    std::map<std::int32_t, std::string> blobs;
    std::vector<std::unique_ptr<FakeRowValues>> rows;
    for (int i = 0; i < 2; ++i) {
      tables[i].Add("Count", kTypeInteger, 0, 0);
      tables[i].Add("Field", c.type, c.sub_type, c.length);
      if (i == 0) {
        tables[i].Column(0).AnswerFromFields();
        tables[i].Column(1).AnswerFromFields();
      }
      buffers[i].SetSize(tables[i].RowSize());
      rows.push_back(std::make_unique<FakeRowValues>(&tables[i], &blobs));
      rows[i]->SetRowBuffer(&buffers[i]);
      rows[i]->SetAllNull();
      c.store(*rows[i]->Value(1));
    }
    auto read = [&](int i) {
      TKVNValue& value = *rows[static_cast<std::size_t>(i)]->Value(1);
      if (value.IsNull()) return std::string("NULL");
      std::int32_t length = -1;
      const char* chars = value.GetStringBuffer(length);
      return value.AsString() + "|" + std::to_string(length) + "|" +
             (chars != nullptr ? std::string(chars, static_cast<std::size_t>(length)) : "-");
    };
    const std::int32_t whole = tables[0].RowSize();
    const std::int32_t offset = tables[0].Column(1).offset;
    if (c.text != nullptr) {
      EXPECT_EQ(rows[0]->Value(1)->AsString(), c.text);
    }
    EXPECT_EQ(std::string(c.name) == "null", rows[0]->Value(1)->IsNull());
    for (std::int32_t size = whole; size >= offset; --size) {
      SCOPED_TRACE(size);
      buffers[0].SetSize(size);
      buffers[1].SetSize(size);
      EXPECT_EQ(read(0), read(1));
    }
    buffers[0].SetSize(whole);
    buffers[1].SetSize(whole);
    if (c.type == kTypeCharacter && c.sub_type == kSubTypeVarying) {
      // A length word beyond the declared length reads as the declared length.
      for (TKVNMemoryStream& buffer : buffers)
        pw::StoreLE<std::uint16_t>(buffer.GetMemory() + offset + 1, 0xFFFF);
      EXPECT_EQ(read(0), read(1));
      EXPECT_EQ(rows[0]->Value(1)->AsString().size(), static_cast<std::size_t>(c.length));
    }
    // Moved onto the first column's field, the value reads there at once.
    for (FakeTable& table : tables) table.Column(1).offset = table.Column(0).offset;
    rows[0]->Value(0)->SetAsInteger(0x00414243);
    rows[1]->Value(0)->SetAsInteger(0x00414243);
    EXPECT_FALSE(rows[0]->Value(1)->IsNull());
    EXPECT_EQ(read(0), read(1));
  }
}

TEST_F(RowValuesTest, CompareColumnsUsesThePartialLengthAtTheLastColumn) {
  row->Value(0)->SetAsString("Abcde");
  row->Value(1)->SetAsInteger(4);
  TKVNMemoryStream key_buffer;
  key_buffer.SetSize(table.RowSize());
  FakeRowValues key(&table, &blobs);
  key.SetRowBuffer(&key_buffer);
  key.Value(1)->SetAsInteger(4);
  key.Value(0)->SetAsString("abc");
  std::vector<std::int32_t> columns = {1, 0};
  // Key values in column order: Count = 4, Name starting with "abc".
  class TwoKeys : public TKVNValues {
   public:
    TwoKeys(TKVNValue* a, TKVNValue* b) : TKVNValues(false) {
      Add(a);
      Add(b);
    }
  } keys_of(key.Value(1), key.Value(0));
  EXPECT_EQ(row->CompareColumns(keys_of, 3, columns, true), 0);
  EXPECT_NE(row->CompareColumns(keys_of, 0, columns, false), 0);
}

TEST(RowLocks, TheFirstLockOfARowStays) {
  TKVNRowLocks locks;
  TKVNHandleObject first, second;
  locks.AddRowLock(&first, 10, 1);
  locks.AddRowLock(&second, 10, 2);
  locks.AddRowLock(&second, 3, 1);
  TKVNRowLock* lock = nullptr;
  ASSERT_TRUE(locks.FindRowLock(10, lock));
  EXPECT_EQ(lock->Owner, &first);
  EXPECT_EQ(lock->LockValue, 1);
  std::int32_t row_id = 0;
  ASSERT_TRUE(locks.NextRowLock(row_id, lock));
  EXPECT_EQ(row_id, 3);
  ASSERT_TRUE(locks.NextLockedRow(row_id));
  EXPECT_EQ(row_id, 10);
  EXPECT_FALSE(locks.NextLockedRow(row_id));
  std::unique_ptr<TKVNRowLock> detached(locks.DetachRowLock(10));
  EXPECT_EQ(detached->Owner, &first);
  EXPECT_FALSE(locks.IsRowLocked(10));
  locks.RemoveRowLock(3);
  EXPECT_EQ(locks.Count(), 0);
}

}  // namespace
}  // namespace kvn
