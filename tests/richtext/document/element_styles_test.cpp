// Default element styles and copying a whole document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "richtext/model/attr_ids.h"
#include "richtext/model/text_style.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

using ::testing::ElementsAre;

// Checks how a document makes default styles for element names and how it copies another document.
// A style starts from a built-in table, looked up without regard to case, and then passes through
// the OnRequestStyle handler, which may alter it before the caller gets it. Assign clears the
// target first and then builds new blocks in the source's order; the notes recorded by the engine
// show that sequence.
TEST_F(DocumentTest, DefaultElementStylesFollowTheTable) {
  struct Case {
    const char* element;
    std::int32_t spaceBefore, indentLeft, spaceAfter, fontSize, numberMode;
    bool bold;
  };
  // GetAttrDef answers -1 for an attribute that is not set, so -1 in a row means that the style
  // must leave it out, while 0 means that it is set to zero.
  for (const Case& c : {Case{"p", 0, 0, 150, 900, -1, false}, Case{"H1", 75, 0, 0, 2400, -1, true},
                        Case{"h2", 75, 0, 75, 1800, -1, true}, Case{"H2", 75, 0, 75, 1800, -1, true},
                        Case{"h4", 75, 0, 0, 1200, -1, true}, Case{"h6", 75, 0, 0, 1000, -1, true},
                        Case{"ul", 0, 495, 0, -1, 24, false}, Case{"OL", 0, 495, 0, -1, 1, false}}) {
    SCOPED_TRACE(c.element);
    const auto style = document.DefaultElementStyle(c.element, 0);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->Props(), &props);
    EXPECT_EQ(style->GetAttrDef(attr::SpaceBefore, -1), c.spaceBefore);
    EXPECT_EQ(style->GetAttrDef(attr::IndentLeft, -1), c.indentLeft);
    EXPECT_EQ(style->GetAttrDef(attr::IndentRight, -1), 0);
    EXPECT_EQ(style->GetAttrDef(attr::SpaceAfter, -1), c.spaceAfter);
    EXPECT_EQ(style->GetAttrDef(attr::CharFontSize, -1), c.fontSize);
    EXPECT_EQ(style->GetAttrDef(attr::NumberMode, -1), c.numberMode);
    EXPECT_EQ(style->HasBits(attr::CharStyleON, WrtBit(afsBold)) != 0, c.bold);
  }
  // An unknown or empty name still gives a style object, just without attributes, so callers need
  // no null check.
  for (const char* other : {"li", "div", ""}) EXPECT_EQ(document.DefaultElementStyle(other, 0)->AttrCount(), 0) << other;
}

TEST_F(DocumentTest, TheStyleRequestHandlerSeesTheNameAsGivenAndMayChangeTheStyle) {
  AnsiString seen;
  int level = -1;
  document.OnRequestStyle = [&](TQZRTFDataCollection* sender, TQZRTFProps* store, const AnsiString& name,
                                int numberLevel, std::unique_ptr<TQZTextStyle>& style) {
    EXPECT_EQ(sender, &document);
    EXPECT_EQ(store, &props);
    seen = name;
    level = numberLevel;
    // The comparison is exact, so the indent below appears only if the name arrives in capitals as
    // passed in.
    if (name == "LI") style->SetAttr(attr::IndentLeft, 300);
  };
  const auto style = document.DefaultElementStyle("LI", 2);
  EXPECT_EQ(seen, "LI");
  EXPECT_EQ(level, 2);
  EXPECT_EQ(style->GetAttrDef(attr::IndentLeft, -1), 300);
}

TEST_F(DocumentTest, AssignCopiesEveryBlockInOrderAfterClearing) {
  TQZRTFProps otherProps;
  TQZRTFDataCollection source;
  // The source has its own property store, so the copy has to work between documents that do not
  // share one.
  source.SetRTFProps(&otherProps);
  TQZRTFDataBlock* sourceBody = source.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  Top(sourceBody, u"body text");
  Top(source.AddBlock(qzIsHeader, qzraOnFirstPage, "First"), u"head");
  Top(source.AddBlock(qzIsFooter, qzraOnAllPages, ""), u"foot");
  Top(document.GetOrAddBlock(qzIsBody, qzraOnAllPages, ""), u"old");
  engine.Notes.clear();

  document.Assign(&source);
  ASSERT_EQ(document.BlockCount(), 3);
  // The clear comes first; then each new block is announced, in order.
  std::vector<int> order;
  std::vector<void*> added;
  for (const RecordingEngine::Note& note : engine.Notes) {
    if (note.Code == 1013 || note.Code == 1014) order.push_back(note.Code);
    if (note.Code != 1031) continue;
    // The first 1031 after the two clearing codes brings the size to three, so later ones are not
    // added and the list shows the order alone.
    if (order.size() == 2) order.push_back(1031);
    // Consecutive notes about the same block count once, which leaves one pointer per block.
    if (added.empty() || added.back() != note.Obj) added.push_back(note.Obj);
  }
  EXPECT_THAT(order, ElementsAre(1013, 1014, 1031));
  EXPECT_THAT(added, ElementsAre(document.Block(0), document.Block(1), document.Block(2)));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(document.Block(i)->Kind, source.Block(i)->Kind);
    EXPECT_EQ(document.Block(i)->Range, source.Block(i)->Range);
    EXPECT_EQ(document.Block(i)->Name, source.Block(i)->Name);
    // The target must own new blocks; sharing them would tie the two documents together.
    EXPECT_NE(document.Block(i), source.Block(i));
  }
  EXPECT_EQ(Text(document.Block(0)->FirstPar), "body text");
  EXPECT_EQ(Text(document.Block(1)->FirstPar), "head");
  EXPECT_EQ(Text(document.Block(2)->FirstPar), "foot");
  EXPECT_EQ(Text(sourceBody->FirstPar), "body text");
}

}  // namespace
}  // namespace qz::doc::testing
