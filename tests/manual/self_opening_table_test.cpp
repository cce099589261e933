// The string tidying and auto-open of the self-opening table, over the in-memory dataset.
#include "manual/self_opening_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/data/data_error.h"
#include "platform/data/field_kinds.h"
#include "tests/support/memory_dataset.h"

namespace qex {
namespace {

using pw::TFieldType;
using Table = TqexTableOf<pw::testing::TMemoryDataSet>;

// Checks that a table tidies changed string and memo fields when a row is posted, and that it
// opens itself on data access once allowed. The fixture posts one row with trailing blanks under
// the default settings; its tests edit that same row and read it back through Stored(). Assigning
// a string or memo marks the field in the tidier, Post() tidies what is marked, and both Post()
// and Cancel() leave no marks. The open tests close a table of their own first.
class SelfOpeningTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of these calls gives the indexes Stored() takes: 0 is Code, 1 is Notes.
    table.AddColumn("Code", TFieldType::ftString, 40);
    table.AddColumn("Notes", TFieldType::ftMemo);
    table.AddColumn("Count", TFieldType::ftInteger);
    table.Open();
    table.Append();
    table.FieldByName("Code")->SetAsString("kept  ");
    table.FieldByName("Notes")->SetAsString("memo  ");
    table.Post();
  }
  // The posted value of a column as the dataset reads it back; nullopt for null.
  std::optional<std::string> Stored(int column) {
    // Moves the cursor to the last row, the only one in these tests, so a following Edit() changes
    // that same row.
    table.Last();
    pw::TField* field = table.Fields()[column];
    if (field->IsNull()) return std::nullopt;
    return field->AsString();
  }

  Table table;
};

TEST_F(SelfOpeningTableTest, DefaultsTrimStringsAndNullEmptyOnes) {
  Table fresh;
  EXPECT_TRUE(fresh.RTrimStrings());
  EXPECT_TRUE(fresh.NullEmptyStrings());
  EXPECT_FALSE(fresh.RTrimMemos());
  EXPECT_FALSE(fresh.AllowAutoOpen);
  // The row of SetUp: the string lost its blanks, the memo kept them.
  EXPECT_EQ(Stored(0), "kept");
  EXPECT_EQ(Stored(1), "memo  ");
}

TEST_F(SelfOpeningTableTest, TidiesStringsAndMemosByTheSettings) {
  // Trimming comes before the test for empty: three blanks in Code end as null, but stay in Notes
  // while memos are not trimmed. Memo trimming also needs string trimming: with false, false, true
  // the memo keeps its blanks. Nulling needs neither, so an empty memo becomes null with both
  // trims off.
  struct Case {
    bool rtrim_strings, null_empty, rtrim_memos;
    std::string code, notes;
    std::optional<std::string> stored_code, stored_notes;
  } cases[] = {
      {true, true, false, "ab  ", "x \r\n", "ab", "x \r\n"},
      {true, true, true, "ab\t\r\n", "x \r\n", "ab", "x"},
      {true, true, false, "", "", std::nullopt, std::nullopt},
      {true, true, false, "   ", "   ", std::nullopt, "   "},
      {true, true, true, "   ", "   ", std::nullopt, std::nullopt},
      {true, false, false, "   ", " \n", "", " \n"},
      {false, true, false, "ab  ", "", "ab  ", std::nullopt},
      {false, false, true, "ab  ", "x  ", "ab  ", "x  "},
      {true, true, false, "  lead", "", "  lead", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + "|" + c.notes);
    table.SetRTrimStrings(c.rtrim_strings);
    table.SetNullEmptyStrings(c.null_empty);
    table.SetRTrimMemos(c.rtrim_memos);
    table.Edit();
    table.FieldByName("Code")->SetAsString(c.code);
    table.FieldByName("Notes")->SetAsString(c.notes);
    table.Post();
    EXPECT_EQ(Stored(0), c.stored_code);
    EXPECT_EQ(Stored(1), c.stored_notes);
  }
}

TEST_F(SelfOpeningTableTest, FieldsNotChangedSincePostAreLeftAlone) {
  // The stored memo has trailing blanks; trimming memos only touches it once it is changed.
  table.SetRTrimMemos(true);
  table.Edit();
  table.FieldByName("Code")->SetAsString("other ");
  table.Post();
  EXPECT_EQ(Stored(0), "other");
  EXPECT_EQ(Stored(1), "memo  ");
  // A cancelled change leaves no mark behind for the next post.
  table.Edit();
  table.FieldByName("Notes")->SetAsString("changed  ");
  table.Cancel();
  EXPECT_FALSE(table.Tidier().AnyMarked());
  table.Edit();
  // Only Count changes here, so a mark left over from the cancelled edit would make this Post()
  // trim the memo to "memo".
  table.FieldByName("Count")->SetAsInteger(3);
  table.Post();
  EXPECT_EQ(Stored(1), "memo  ");
}

TEST_F(SelfOpeningTableTest, ReadOnlyFieldsAreNeverTidied) {
  table.Edit();
  table.FieldByName("Code")->SetAsString("ro  ");
  // Set after the assignment, so the field is already marked and Post() has to pass over it for
  // being read-only.
  table.FieldByName("Code")->ReadOnly = true;
  table.Post();
  EXPECT_EQ(Stored(0), "ro  ");
}

TEST_F(SelfOpeningTableTest, OnlyStringAndMemoFieldsAreMarked) {
  table.Edit();
  table.FieldByName("Count")->SetAsInteger(7);
  EXPECT_FALSE(table.Tidier().AnyMarked());
  table.FieldByName("Code")->SetAsString("x");
  EXPECT_TRUE(table.Tidier().Marked(table.FieldByName("Code")));
  EXPECT_FALSE(table.Tidier().Marked(table.FieldByName("Notes")));
  table.Post();
  EXPECT_FALSE(table.Tidier().AnyMarked());
}

TEST(SelfOpeningTableOpenTest, AutoOpenOpensOnDataAccess) {
  Table table;
  table.AddColumn("Code", TFieldType::ftString, 10);
  table.Open();
  table.Close();
  EXPECT_THROW(table.CheckActive(), pw::EDatabaseError);
  table.AllowAutoOpen = true;
  table.CheckActive();
  EXPECT_TRUE(table.Active());
}

TEST(SelfOpeningTableOpenTest, ReadingAFieldOfAClosedTableOpensIt) {
  Table table;
  table.AddColumn("Code", TFieldType::ftString, 10);
  // A field made at design time stays with the table while it is closed.
  auto field = std::make_unique<pw::TStringField>(10);
  field->SetFieldName("Code");
  // Ownership moves to the field list, so the test keeps this raw pointer for its reads and
  // writes.
  pw::TField* code = table.Fields().Add(std::move(field));
  table.Open();
  table.Append();
  code->SetAsString("b1");
  table.Post();
  table.Close();
  EXPECT_THROW(code->AsString(), pw::EDatabaseError);
  table.AllowAutoOpen = true;
  EXPECT_EQ(code->AsString(), "b1");
  EXPECT_TRUE(table.Active());
}

TEST(TrimRightControlsTest, DropsBlanksAndControlsAtTheEndOnly) {
  EXPECT_EQ(TrimRightControls(" a b \t\r\n\x01"), " a b");
  EXPECT_EQ(TrimRightControls("\n\n"), "");
  // The last two bytes are one UTF-8 letter. Both are above 0x7F, hence negative where char is
  // signed, and a signed comparison with the blank would cut them off.
  EXPECT_EQ(TrimRightControls("caf\xC3\xA9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace qex
