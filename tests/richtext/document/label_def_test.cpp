// Label sheet definitions and their text form.
#include "richtext/document/label_def.h"

#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

// The name before the equals sign is free text: it says 2x6, while the record behind it starts
// with 03 and 06 and reads as 3 columns and 6 rows.
constexpr const char* kDefaultText =
    "2x6 - Din A4=030600000000003F0000003F0000C03F0000C03F00000000000000000000A8419A99ED41CDCCCC3E";

TEST(LabelDefTest, ANewDefinitionReadsAsTheDefaultText) {
  TQZLabelDef label;
  EXPECT_EQ(label.GetDefinition(), kDefaultText);
  EXPECT_EQ(label.GetColumns(), 3);
  EXPECT_EQ(label.GetRows(), 6);
  EXPECT_FALSE(label.GetInchUnit());
  EXPECT_FLOAT_EQ(label.GetSheetHeight(), 29.7f);
  EXPECT_FALSE(label.GetActive());
}

TEST(LabelDefTest, ACentimetreRecordReadIntoAnInchDefinitionIsConverted) {
  TQZLabelDef label;
  // The unit is set before the record is read. It stays inches, and the lengths are divided by
  // 2.54: a margin of 0.5 becomes 0.19685 and the sheet height of 29.7 becomes 11.6929.
  label.SetInchUnit(true);
  label.SetDefinition(kDefaultText);
  EXPECT_TRUE(label.GetInchUnit());
  EXPECT_EQ(label.GetColumns(), 3);
  EXPECT_EQ(label.GetRows(), 6);
  EXPECT_NEAR(label.GetMarginLeft(), 0.19685, 1e-5);
  EXPECT_NEAR(label.GetMarginRight(), 0.19685, 1e-5);
  EXPECT_NEAR(label.GetMarginTop(), 0.59055, 1e-5);
  EXPECT_NEAR(label.GetMarginBottom(), 0.59055, 1e-5);
  EXPECT_NEAR(label.GetSheetWidth(), 8.2677, 1e-4);
  EXPECT_NEAR(label.GetSheetHeight(), 11.6929, 1e-4);
  EXPECT_NEAR(label.GetPadding(), 0.15748, 1e-5);
  EXPECT_EQ(label.GetGapHorizontal(), 0.0f);
  const std::u16string name = label.GetName();
  EXPECT_EQ(std::string(name.begin(), name.end()), "2x6 - Din A4");
}

TEST(LabelDefTest, TextsThatAreNoRecordChangeAtMostTheName) {
  struct Case {
    std::string text;
    std::string name;  // expected name afterwards
  };
  // The name takes 12 characters and the equals sign one, so the 80 hex digits start at 13.
  const std::string digits = std::string(kDefaultText).substr(13);
  const std::string other = "050700000000003F0000003F0000C03F0000C03F00000000000000000000A8419A99ED41CDCCCC3E";
  // The records are two digits short or end in a character that is not hex. They would give 5
  // columns and 7 rows if any part were taken over, so the default digits must still be there.
  for (const Case& c : {Case{"no equals sign", "2x6 - Din A4"},
                        Case{"Short=" + other.substr(0, 78), "Short"},
                        Case{"Bad=" + other.substr(0, 79) + "G", "Bad"}}) {
    TQZLabelDef label;
    label.SetDefinition(c.text);
    const std::u16string name = label.GetName();
    EXPECT_EQ(std::string(name.begin(), name.end()), c.name) << c.text;
    EXPECT_EQ(label.GetDefinition().substr(label.GetDefinition().find('=') + 1), digits) << c.text;
  }
  TQZLabelDef label;
  label.SetDefinition("Wide=" + other + "FFFF");  // only 80 digits are read
  EXPECT_EQ(label.GetColumns(), 5);
  EXPECT_EQ(label.GetRows(), 7);
  TQZLabelDef lower;
  // Lower-case digits are written back in upper case.
  lower.SetDefinition("x=030600000000003f0000003f0000c03f0000c03f00000000000000000000a8419a99ed41cdcccc3e");
  EXPECT_EQ(lower.GetDefinition(), "x=" + digits);
}

class LabelDocumentTest : public DocumentTest {};

TEST_F(LabelDocumentTest, ADefinitionAsksForAReformatOnlyInLabelMode) {
  TQZLabelDef& label = document.LabelDef();
  label.SetDefinition(kDefaultText);
  // Label mode is still off here, so the change sends the engine nothing.
  EXPECT_TRUE(engine.Notes.empty());
  label.LabelMode = 1;
  label.SetDefinition(kDefaultText);
  // Both codes must come once each and in this order.
  EXPECT_THAT(engine.Codes(), ::testing::ElementsAre(1006, 1000));

  TQZLabelDef copy;
  copy.Assign(label);
  // Only the text form is compared, so this says nothing about whether LabelMode is copied.
  EXPECT_EQ(copy.GetDefinition(), label.GetDefinition());
}

}  // namespace
}  // namespace qz::doc::testing
