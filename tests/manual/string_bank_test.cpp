// The string bank's lines and text.
#include "manual/string_bank.h"

#include <gtest/gtest.h>

namespace qex {
namespace {

// Checks how the bank turns a list of lines into one text and back, and that an owner component
// can hold it.
TEST(StringBankTest, TextEndsEveryLineWithCrLf) {
  TqexStringBank bank(nullptr);
  EXPECT_EQ(bank.Count(), 0);
  EXPECT_EQ(bank.Text(), "");
  bank.SetItems({"SELECT *", "", "FROM Contents"});
  EXPECT_EQ(bank.Count(), 3);
  EXPECT_EQ(bank.Text(), "SELECT *\r\n\r\nFROM Contents\r\n");
}

TEST(StringBankTest, SetTextSplitsAtEveryKindOfLineBreak) {
  TqexStringBank bank(nullptr);
  bank.SetText("a\r\nb\nc\rd");
  EXPECT_EQ(bank.Items(), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Text() ends with a line break after "d"; reading it back must not add an empty fifth line.
  bank.SetText(bank.Text());
  EXPECT_EQ(bank.Items(), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(StringBankTest, AnOwnerFreesItsBank) {
  pw::TComponent owner(nullptr);
  auto* bank = new TqexStringBank(&owner);
  bank->SetName("SearchSQL");
  // The name is found whatever its case.
  EXPECT_EQ(owner.FindComponent("searchsql"), bank);
}

}  // namespace
}  // namespace qex
