// Data blocks: their paragraphs, emptying, absolute positions and paragraph addresses.
#include "richtext/document/data_block.h"

#include <climits>

#include "richtext/model/style_collection.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

using ::testing::ElementsAre;

class DataBlockTest : public DocumentTest {
 protected:
  // Built after the base fixture's document, so every test here starts with one unnamed body that
  // has no paragraphs yet. Adding it already sent notifications, which is why tests that compare
  // codes clear engine.Notes first.
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
};

TEST_F(DataBlockTest, FirstParagraphOfABodyTakesTheDocumentsAttributesAndDefaultStyle) {
  TQZRTFStyleCollection& styles = props.Styles();
  TQZRTFStyleElement* normal = styles.AddStyle("Normal", 0);
  styles.DefaultId = normal->ID();
  // This has to come before GetFirstPar, because the paragraph copies the writing attributes and
  // the default style at the moment it is made. The second GetFirstPar call below returns the same
  // paragraph and makes nothing.
  document.WritingAttr->SetCharAttr(3, 2000);

  TParagraph* first = body->GetFirstPar();
  EXPECT_EQ(body->GetFirstPar(), first);
  EXPECT_EQ(first->GetStyleID(), normal->ID());
  EXPECT_EQ(first->EndMarkAttr, document.WritingAttr->GetCharAttrIndex());

  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  TParagraph* headerPar = header->GetFirstPar();
  EXPECT_EQ(headerPar->GetStyleID(), 0);
  EXPECT_EQ(headerPar->EndMarkAttr, 0u);

  // The first body already has its paragraph and would just return it, so the option needs a fresh
  // body block to show its effect: style 0 although DefaultId is still set.
  document.FormatOptionsEx |= qzNoDefaultParStyles;
  TQZRTFDataBlock* second = document.AddBlock(qzIsBody, qzraOnAllPages, "Second");
  EXPECT_EQ(second->GetFirstPar()->GetStyleID(), 0);
}

TEST_F(DataBlockTest, ClearKeepsOneParagraphWithTheFirstOnesAttributesUnlessAskedNot) {
  TParagraph* first = Top(body, u"bold text");
  first->SetAttr(7, 1);  // bold style bits
  first->SetAttr(17, 720);
  // A second paragraph gives Clear something to drop, so the null NextSibling below means that the
  // block really shrank to one.
  Top(body, u"second");
  engine.Notes.clear();

  body->Clear(false);
  ASSERT_NE(body->FirstPar, nullptr);
  EXPECT_EQ(body->FirstPar->NextSibling, nullptr);
  EXPECT_EQ(body->FirstPar->CharCount, 0);
  EXPECT_EQ(body->FirstPar->GetAttrDef(7, 0), 1);
  EXPECT_EQ(body->FirstPar->GetAttrDef(17, 0), 720);
  EXPECT_THAT(engine.Codes(), ElementsAre(1031));
  EXPECT_TRUE(body->Changed1 && body->Changed2);

  // With true not even an empty paragraph stays. The check reads FirstPar directly, since
  // GetFirstPar would make a new paragraph and hide the result.
  body->Clear(true);
  EXPECT_EQ(body->FirstPar, nullptr);
  EXPECT_EQ(body->GetLastPar(), nullptr);
}

TEST_F(DataBlockTest, ClearOfTheCursorsBlockPutsTheCaretIntoTheNewParagraph) {
  Top(body, u"text");
  TQZRTFDataCursor& cursor = document.GetCursor();
  cursor.SetRTFDataBlock(body);
  cursor.ActivePar = body->FirstPar;
  cursor.CaretPos = 3;
  cursor.SelAnchorPar = body->FirstPar;
  // The cursor is attached to this block, so its caret moves to position 0 of the replacement
  // paragraph, while the selection anchor is dropped. RepairLock must be back at 0 afterwards.
  body->Clear(false);
  EXPECT_EQ(cursor.ActivePar, body->FirstPar);
  EXPECT_EQ(cursor.CaretPos, 0);
  EXPECT_EQ(cursor.SelAnchorPar, nullptr);
  EXPECT_EQ(cursor.RepairLock, 0);
}

// A block with a paragraph of 5 characters, a 2 x 2 table whose first cell holds a nested
// paragraph, and a last paragraph.
class PositionTest : public DataBlockTest {
 protected:
  // The calls append in document order, and the numbers expected by the tests below depend on that
  // order and on these text lengths.
  PositionTest() {
    first = Top(body, u"Hello");
    table = Table(body, {{u"ab", u"c"}, {u"", u"defg"}});
    nested = Child(table->CellAt(0), u"xy");
    last = Top(body, u"end");
  }
  TParagraph* first;
  TParagraph* table;
  TParagraph* nested;
  TParagraph* last;
};

TEST_F(PositionTest, CharPosCountsEveryParagraphAsItsLengthPlusOne) {
  EXPECT_EQ(body->GetCharPos(first, 0), 0);
  EXPECT_EQ(body->GetCharPos(first, 5), 5);
  EXPECT_EQ(body->GetCharPos(table, 0), 6);
  // table 6, row 7, cell "ab" 8..10, nested "xy" 11..13, cell "c" 14..15, row 16, cell "" 17,
  // cell "defg" 18..22, "end" 23..
  EXPECT_EQ(body->GetCharPos(nested, 1), 12);
  // Row 1 and cell 1 count from zero, so this is "defg", which starts at 18; offset 2 inside it
  // gives 20.
  EXPECT_EQ(body->GetCharPos(table->RowAt(1)->CellAt(1), 2), 20);
  EXPECT_EQ(body->GetCharPos(last, 3), 26);
  EXPECT_EQ(body->GetCharPos(nullptr, 0), 0);
  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  // A paragraph of another block gives -1, whereas a null paragraph gives 0, so callers can tell
  // the two apart.
  EXPECT_EQ(header->GetCharPos(first, 0), -1);
}

TEST_F(PositionTest, FindCharPosInvertsCharPosEverywhere) {
  // NextPar also descends into rows, cells and nested paragraphs, so the round trip covers
  // containers as well as text. The inner loop includes CharCount itself, the position behind the
  // last character.
  for (TParagraph* par = body->FirstPar; par != nullptr; par = par->NextPar())
    for (int pos = 0; pos <= par->CharCount; ++pos) {
      // Starting from -1, which is no valid position, makes a call that leaves the output
      // untouched fail the comparison.
      int posInPar = -1;
      const int absolute = body->GetCharPos(par, pos);
      TParagraph* found = body->FindCharPos(absolute, posInPar);
      // Position "count" of a paragraph and 0 of the next are one apart, so each is its own.
      EXPECT_EQ(found, par) << Text(par) << " " << pos;
      EXPECT_EQ(posInPar, pos) << Text(par) << " " << pos;
    }
}

TEST_F(PositionTest, FindCharPosAtTheEdges) {
  int pos = -1;
  // Positions outside the block are clamped: -4 becomes the start of the first paragraph, and
  // 1000, beyond the last position 26, becomes offset 3 at the end of "end".
  EXPECT_EQ(body->FindCharPos(-4, pos), first);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(body->FindCharPos(5, pos), first);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(body->FindCharPos(6, pos), table);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(body->FindCharPos(1000, pos), last);
  EXPECT_EQ(pos, 3);
  // The largest int checks that the search does not overflow when it works with a position plus a
  // length.
  EXPECT_EQ(body->FindCharPos(INT_MAX, pos), last);
  EXPECT_EQ(pos, 3);
  TQZRTFDataBlock* empty = document.AddBlock(qzIsFooter, qzraOnAllPages, "");
  // Searching a block without paragraphs gives null and does not make a first paragraph.
  EXPECT_EQ(empty->FindCharPos(0, pos), nullptr);
}

TEST_F(PositionTest, ParagraphPathsFindTheSameParagraphAgain) {
  for (TParagraph* par = body->FirstPar; par != nullptr; par = par->NextPar()) {
    int top = 0, preorder = 0, second = 0;
    body->GetParPath(par, top, preorder, second);
    // Mind the argument order: GetParPath fills top, preorder, second, but FindParByPath takes
    // top, second, preorder. All are ints, so the compiler does not notice a swap.
    EXPECT_EQ(body->FindParByPath(top, second, preorder), par) << top << "/" << second << "/" << preorder;
  }
  int top = 0, preorder = 0, second = 0;
  body->GetParPath(nested, top, preorder, second);
  // Top-level paragraphs count from 1, so the table after "Hello" is 2. The row number also counts
  // from 1, and the preorder number counts the paragraphs inside that row: "ab" is 1 and "xy" is
  // 2.
  EXPECT_EQ(top, 2);
  EXPECT_EQ(second, 1);     // the first row
  EXPECT_EQ(preorder, 2);   // after the cell "ab"
  body->GetParPath(last, top, preorder, second);
  EXPECT_EQ(top, 3);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(preorder, 0);
  // One number at a time is out of range: there are three top-level paragraphs, two rows in the
  // table, and three paragraphs below the first row.
  EXPECT_EQ(body->FindParByPath(4, 0, 0), nullptr);
  EXPECT_EQ(body->FindParByPath(2, 3, 0), nullptr);
  EXPECT_EQ(body->FindParByPath(2, 1, 9), nullptr);
}

TEST_F(DataBlockTest, ReadersReplaceAPlaceholderParagraph) {
  TParagraph* text = Top(body, u"kept");
  TParagraph* placeholder = Top(body);
  placeholder->IncludeState(26);
  placeholder->SetPageBreak(true);
  placeholder->IncludeState(parstate::NewSection);
  placeholder->SectionID = 4;
  placeholder->SetAttr(159, 3);

  // The reader's paragraph takes the place of the last one, because that one carries state 26, and
  // inherits its page break, section start, section number and attribute 159. The text paragraph
  // before it stays linked.
  TParagraph* read = body->AppendParForReader(nullptr, nullptr);
  EXPECT_EQ(text->NextSibling, read);
  EXPECT_EQ(read->NextSibling, nullptr);
  EXPECT_TRUE(read->HasPageBreak());
  EXPECT_TRUE(read->HasState(parstate::NewSection));
  EXPECT_EQ(read->SectionID, 4);
  EXPECT_EQ(read->GetAttrDef(159, 0), 3);

  // The paragraph just read does not carry state 26, so this call appends behind it instead of
  // replacing it, and the page break is not handed on again.
  TParagraph* next = body->AppendParForReader(nullptr, nullptr);
  EXPECT_EQ(read->NextSibling, next);
  EXPECT_FALSE(next->HasPageBreak());
}

TEST_F(DataBlockTest, APlaceholderAloneGivesItsPlaceWithoutThePageBreak) {
  TParagraph* placeholder = body->GetFirstPar();
  placeholder->IncludeState(26);
  placeholder->SetPageBreak(true);
  // Here nothing precedes the placeholder, so the new paragraph becomes FirstPar and the page
  // break is dropped, unlike in the test above where text comes first.
  TParagraph* read = body->AppendParForReader(nullptr, nullptr);
  EXPECT_EQ(body->FirstPar, read);
  EXPECT_EQ(read->NextSibling, nullptr);
  EXPECT_FALSE(read->HasPageBreak());
}

TEST_F(DataBlockTest, ReferencePagesAreFoundByBareNameToo) {
  body->SetReferencePage("Intro", 2);
  EXPECT_EQ(body->GetReferencePage("intro"), 2);
  // A name followed by blanks and a switch is looked up by the part before them, so this finds
  // "Intro". An unknown name still gives -1.
  EXPECT_EQ(body->GetReferencePage("Intro  \\h"), 2);
  EXPECT_EQ(body->GetReferencePage("Other \\h"), -1);
  // Lookups use the list that is current after the swap, and "Intro" was entered in the other one.
  body->SwapReferenceLists();
  EXPECT_EQ(body->GetReferencePage("Intro"), -1);
}

TEST_F(DataBlockTest, PageCountAndRecords) {
  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  EXPECT_EQ(header->GetPageCount(), 1);
  EXPECT_EQ(header->GetVirtPage(0), &header->OwnPage());
  // A body without page records still reports one page, so a count of 1 does not promise a record:
  // GetVirtPage(0) is null here.
  EXPECT_EQ(body->GetPageCount(), 1);
  EXPECT_EQ(body->GetVirtPage(0), nullptr);
  body->Pages().Add(std::make_unique<qz::TQZVirtPage>());
  body->Pages().Add(std::make_unique<qz::TQZVirtPage>());
  EXPECT_EQ(body->GetPageCount(), 2);
  EXPECT_EQ(body->GetVirtPage(1)->PageIndex, 1);
  Top(body, u"x");
  body->Clear(false);
  EXPECT_EQ(body->Pages().Count(), 0);
}

TEST_F(DataBlockTest, AssignCopiesTheTextAndAsksForAReformat) {
  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  Top(header, u"one");
  Top(header, u"two");
  Top(body, u"old");
  engine.Notes.clear();
  body->Assign(header);
  ASSERT_NE(body->FirstPar, nullptr);
  EXPECT_EQ(Text(body->FirstPar), "one");
  EXPECT_EQ(Text(body->FirstPar->NextSibling), "two");
  EXPECT_EQ(body->FirstPar->DataBlock(), body);
  EXPECT_EQ(Text(header->FirstPar), "one");
  const std::vector<int> codes = engine.Codes();
  // The two iterators below step back from the end, so the list must hold at least two codes.
  // Earlier codes are left open; just the closing pair and its order are fixed.
  ASSERT_GE(codes.size(), 2u);
  EXPECT_THAT(std::vector<int>(codes.end() - 2, codes.end()), ElementsAre(1006, 1000));
  body->Assign(nullptr);
  EXPECT_EQ(body->FirstPar, nullptr);
}

}  // namespace
}  // namespace qz::doc::testing

namespace qz::doc::testing {
namespace {

TEST_F(DataBlockTest, TheDocumentFindsParagraphsInAnyBlock) {
  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  TParagraph* inHeader = Child(Top(header, u"outer"), u"inner");
  // The body comes first among the blocks but has no paragraph, so the search goes on to the
  // header. As soon as the body has one, it answers.
  EXPECT_EQ(document.GetFirstPar(), header->FirstPar);  // the body has none yet
  TParagraph* inBody = Top(body, u"body");
  EXPECT_EQ(document.GetFirstPar(), inBody);
  EXPECT_TRUE(document.ContainsParagraph(inHeader));
  EXPECT_TRUE(document.ContainsParagraph(inBody));
  EXPECT_FALSE(body->ContainsPar(inHeader));
  // This paragraph names the body as its block but is not linked into it. Membership therefore
  // depends on the links, not on the block a paragraph was constructed with.
  TParagraph loose(body);
  EXPECT_FALSE(document.ContainsParagraph(&loose));
  EXPECT_FALSE(document.ContainsParagraph(nullptr));
}

}  // namespace
}  // namespace qz::doc::testing

namespace qz::doc::testing {
namespace {

// Positions, paths and walks stay inside their block although the document's order goes on
// into the next block.
TEST_F(DataBlockTest, PositionsStayInsideTheirBlock) {
  TParagraph* bodyPar = Top(body, u"abc");
  TQZRTFDataBlock* footer = document.AddBlock(qzIsFooter, qzraOnAllPages, "");
  TParagraph* footerPar = Top(footer, u"page");
  EXPECT_EQ(body->GetCharPos(footerPar, 0), -1);
  int pos = 0;
  EXPECT_EQ(body->FindCharPos(100, pos), bodyPar);
  EXPECT_EQ(pos, 3);
  int top = 0, preorder = 0, second = 0;
  body->GetParPath(bodyPar, top, preorder, second);
  EXPECT_EQ(body->FindParByPath(top, second, preorder), bodyPar);
  // The body has one top-level paragraph. If the count ran on into the footer, path 2 would
  // wrongly find "page".
  EXPECT_EQ(body->FindParByPath(2, 0, 0), nullptr);

  TQZRTFDataCursor& cursor = document.GetCursor();
  cursor.SelAnchorPar = bodyPar;
  cursor.ActivePar = footerPar;  // an end outside the walk's block
  std::vector<std::string> seen;
  cursor.IterateSelection(nullptr, 0, nullptr, TQZIterTextProc(), TQZIterCharProc(),
                          [&](TParagraph* par) { seen.push_back(Text(par)); });
  EXPECT_THAT(seen, ElementsAre("abc"));
}

}  // namespace
}  // namespace qz::doc::testing

namespace qz::doc::testing {
namespace {

// A cursor that moved to another block without letting go of its caret or marks must not be
// left pointing at the paragraphs of a block that empties itself.
TEST_F(DataBlockTest, EmptyingABlockDropsEveryCursorReferenceIntoIt) {
  TParagraph* par = Top(body, u"text");
  TQZRTFDataBlock* header = document.AddBlock(qzIsHeader, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
  cursor.SetRTFDataBlock(header);
  cursor.ActivePar = par;
  cursor.CaretPos = 2;
  cursor.SelAnchorPar = par;
  cursor.WholeParMarker = par;
  cursor.CellRef = par;
  cursor.FoundStart = {par, 1};
  // GetFirstPar makes the header's paragraph, giving one saved position inside the emptied block
  // and one outside it, which must survive.
  cursor.SavedPositions = {{par, 3}, {header->GetFirstPar(), 0}};
  body->Clear(false);
  // The cursor belongs to the header, so its caret becomes null instead of moving into the body's
  // new paragraph.
  EXPECT_EQ(cursor.ActivePar, nullptr);
  EXPECT_EQ(cursor.SelAnchorPar, nullptr);
  EXPECT_EQ(cursor.WholeParMarker, nullptr);
  EXPECT_EQ(cursor.CellRef, nullptr);
  EXPECT_EQ(cursor.FoundStart.Par, nullptr);
  // Saved positions keep their numbers: the one into the emptied block names nothing now.
  ASSERT_EQ(cursor.SavedPositions.size(), 2u);
  EXPECT_EQ(cursor.SavedPositions[0].Par, nullptr);
  EXPECT_EQ(cursor.SavedPositions[1].Par, header->FirstPar);
  EXPECT_EQ(cursor.Block(), header);
}

}  // namespace
}  // namespace qz::doc::testing
