// The editor's caret, selection and text queries over a small loaded page: absolute positions,
// selections and their lengths, the characters and the word around the caret, deletion of the
// selection, paragraph attributes and the stack of writing attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/exception.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/selection_attr.h"
#include "richtext/model/style_collection.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

using namespace qz::attr;

// Fixture for the caret, selection and text queries. Most tests load two short paragraphs, place
// the caret by absolute position, call one editor method and compare the result with the
// paragraphs' text. They need neither focus nor a shown form; the page test calls ShowForm and
// ReformatAll itself, since its answers come from the layout.
class EditorCaretTextTest : public EditorTest {
 protected:
  EditorCaretTextTest() : editor(AddEditor()) {}

  // "one two" and "three": absolute positions 0..7 are the first paragraph (7 its end),
  // 8..13 the second.
  void LoadTwoParagraphs() {
    editor->Clear();
    editor->LoadFromString("one two\r\nthree", "ANSI", true);
    // Tests that do not place the caret rely on this: typed text, for example, goes in before "one
    // two".
    editor->SetCPPosition(0);
  }
  // Walks the body with NextPar and returns one string for each paragraph. CharCount sets the
  // length of the text, so the size of the Text buffer is not relied on.
  std::vector<std::string> Paragraphs() {
    std::vector<std::string> result;
    for (TParagraph* par = editor->GetBody()->FirstPar; par != nullptr; par = par->NextPar())
      result.emplace_back(par->Text.begin(), par->Text.begin() + par->CharCount);
    return result;
  }
  std::string TextOf(const TParagraph* par) { return std::string(par->Text.begin(), par->Text.begin() + par->CharCount); }

  TQZCustomRtfEdit* editor;
};

TEST_F(EditorCaretTextTest, AFreshEditorHasNoBodyUntilTheCaretIsPlaced) {
  {
    // An editor with nothing loaded throws from GetBody, while the caret queries answer 0. That 0
    // differs from the 13 they give at a paragraph end.
    TQZCustomRtfEdit bare(nullptr);
    EXPECT_THROW(bare.GetBody(), pw::Exception);
    EXPECT_EQ(bare.GetCharAtCaret(), 0);
    EXPECT_EQ(bare.GetCharBeforeCaret(), 0);
    EXPECT_EQ(bare.GetCaretLineNumber(), 0);
  }
  editor->Clear();
  editor->SetCPPosition(0);
  // The caret stands at the start of a body that was made with one empty paragraph.
  ASSERT_NE(editor->GetTextCursor()->ActivePar, nullptr);
  // Compares pointers: the caret must stand in the body's own first paragraph, not in one that is
  // merely empty too.
  EXPECT_EQ(editor->GetTextCursor()->ActivePar, editor->GetBody()->FirstPar);
  EXPECT_EQ(editor->GetCPPosition(), 0);
  EXPECT_EQ(editor->GetCurrentParagraph(), editor->GetActiveParagraph());
  EXPECT_EQ(editor->GetFirstParagraph(), editor->GetBody()->FirstPar);
}

TEST_F(EditorCaretTextTest, AbsolutePositionsCountEachParagraphEndAsOne) {
  LoadTwoParagraphs();
  struct Case {
    int set;
    int expected;
    const char* par;
    int posInPar;
  };
  // Position 7 is still the first paragraph, behind its last letter, and 8 is the start of the
  // second. The text ends at 7 + 1 + 5 = 13, so 500 is cut down to 13.
  for (const Case& c : {Case{0, 0, "one two", 0}, Case{7, 7, "one two", 7}, Case{8, 8, "three", 0},
                        Case{11, 11, "three", 3}, Case{500, 13, "three", 5}}) {
    editor->SetCPPosition(c.set);
    EXPECT_EQ(editor->GetCPPosition(), c.expected) << c.set;
    EXPECT_EQ(TextOf(editor->GetTextCursor()->ActivePar), c.par) << c.set;
    EXPECT_EQ(editor->GetCaretPosInPar(), c.posInPar) << c.set;
  }
  // Counts from the start of the active paragraph, which the last case left at "three": 8 + 1 = 9.
  editor->SetCaretPosInPar(1);
  EXPECT_EQ(editor->GetCPPosition(), 9);
}

TEST_F(EditorCaretTextTest, SelectionsTheirStartAndLength) {
  LoadTwoParagraphs();
  // Length 0 only moves the caret.
  editor->SetSelection(4, 0, false);
  EXPECT_FALSE(editor->HasSelection());
  EXPECT_EQ(editor->GetSelLength(), 0);
  EXPECT_EQ(editor->GetSelStartPos(), 4);

  // Across the paragraph end, which counts one.
  editor->SetSelection(4, 6, false);
  EXPECT_TRUE(editor->HasSelection());
  EXPECT_EQ(editor->GetSelStartPos(), 4);
  EXPECT_EQ(editor->GetSelLength(), 6);
  AnsiString text;
  editor->GetSelText(text);
  // Positions 4 to 9 are "t", "w", "o", the paragraph end, "t" and "h". The paragraph end comes
  // out as a single "\r".
  EXPECT_EQ(text, "two\rth");

  // The result says whether there was a selection to clear, so a second call returns false.
  EXPECT_TRUE(editor->ClearSelection());
  EXPECT_FALSE(editor->ClearSelection());
  // The string still holds the earlier text, so this also checks that GetSelText empties it.
  editor->GetSelText(text);
  EXPECT_EQ(text, "");

  // Everything, as whole paragraphs.
  editor->SelectAll();
  EXPECT_TRUE(editor->HasSelection());
  EXPECT_EQ(editor->GetSelStartPos(), 0);
  // 7 + 1 + 5: the end between the paragraphs counts, the end of the last one does not.
  EXPECT_EQ(editor->GetSelLength(), 13);
  for (TParagraph* par = editor->GetBody()->FirstPar; par != nullptr; par = par->NextPar())
    EXPECT_TRUE(par->HasState(parstate::Selected));
}

TEST_F(EditorCaretTextTest, CharactersAroundTheCaret) {
  LoadTwoParagraphs();
  struct Case {
    int position;
    char16_t at;
    char16_t before;
  };
  // Character 13 stands for a paragraph end. Before the caret it also answers at position 0, where
  // no paragraph precedes; at the caret it answers at the end of the last paragraph.
  for (const Case& c : {Case{0, u'o', 13}, Case{3, u' ', u'e'}, Case{7, 13, u'o'}, Case{8, u't', 13},
                        Case{13, 13, u'e'}}) {
    editor->SetCPPosition(c.position);
    EXPECT_EQ(editor->GetCharAtCaret(), c.at) << c.position;
    EXPECT_EQ(editor->GetCharBeforeCaret(), c.before) << c.position;
  }
  editor->SetCPPosition(9);
  AnsiString line;
  // At position 9 the caret is inside "three", and the whole line comes back, not the part from
  // the caret on.
  editor->GetCaretLineText(line);
  EXPECT_EQ(line, "three");
}

TEST_F(EditorCaretTextTest, TheWordAtTheCaret) {
  editor->Clear();
  editor->LoadFromString("alpha beta, gamma", "ANSI", true);
  struct Case {
    int position;
    bool upToCaret;
    const char* word;
    int start;
  };
  // "alpha" fills 0 to 4, "beta" 6 to 9 and "gamma" 12 to 16. A caret right behind a word, at 5 or
  // 17, still belongs to it. With WordUpToCaret the word stops at the caret, so position 8 gives
  // "be".
  for (const Case& c : {Case{0, false, "alpha", 0}, Case{2, false, "alpha", 0}, Case{5, false, "alpha", 0},
                        Case{7, false, "beta", 6}, Case{8, true, "be", 6}, Case{13, false, "gamma", 12},
                        Case{17, false, "gamma", 12}}) {
    editor->SetCPPosition(c.position);
    editor->WordUpToCaret = c.upToCaret;
    AnsiString word;
    editor->GetWordAtCaret(word);
    EXPECT_EQ(word, c.word) << c.position;
    // GetWordAtCaret leaves the word's place in WordStart and WordLength as well as returning its
    // text.
    EXPECT_EQ(editor->WordStart, c.start) << c.position;
    EXPECT_EQ(editor->WordLength, static_cast<int>(word.size())) << c.position;
  }
  editor->WordUpToCaret = false;
  editor->SetCPPosition(7);
  editor->ReplaceWordAtCaret("delta");
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"alpha delta, gamma"}));
  // The caret ends behind the new word: start 6 plus the five letters of "delta".
  EXPECT_EQ(editor->GetCPPosition(), 11);
  EXPECT_TRUE(editor->WordReplaced);
}

TEST_F(EditorCaretTextTest, TypedTextGoesInThroughTheEngine) {
  struct Case {
    std::u16string typed;
    std::vector<std::string> expected;
    int caret;
  };
  // "\r\n" makes one paragraph break, not two: "x", the break and "y" put the caret at 3. A lone
  // "\r" at the start leaves an empty paragraph in front and the caret at 1.
  for (const Case& c : {Case{u"ab", {"abone two", "three"}, 2}, Case{u"x\r\ny", {"x", "yone two", "three"}, 3},
                        Case{u"\tz", {"\tzone two", "three"}, 2}, Case{u"\r", {"", "one two", "three"}, 1}}) {
    LoadTwoParagraphs();
    editor->InputWideText(c.typed);
    EXPECT_EQ(Paragraphs(), c.expected);
    EXPECT_EQ(editor->GetCPPosition(), c.caret);
  }
  LoadTwoParagraphs();
  // From here "!" gives "one! two"; the first backspace removes the "!", the second the "e" before
  // it.
  editor->SetCPPosition(3);
  editor->InputText("!\x08\x08");  // typed, then two backspaces
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"on two", "three"}));
}

TEST_F(EditorCaretTextTest, DeletingTheSelection) {
  LoadTwoParagraphs();
  int changes = 0;
  editor->OnChange = [&](pw::TObject*) { ++changes; };
  EXPECT_FALSE(editor->DeleteSelection(false));  // nothing selected
  editor->SetSelection(3, 6, false);               // " two" and the paragraph end and "t"
  EXPECT_TRUE(editor->DeleteSelection(false));
  // Deleting the paragraph end joins what is left on both sides: "one" and "hree".
  EXPECT_EQ(Paragraphs(), (std::vector<std::string>{"onehree"}));
  EXPECT_EQ(editor->GetCPPosition(), 3);
  EXPECT_FALSE(editor->HasSelection());
}

TEST_F(EditorCaretTextTest, ParagraphAttributesGoToTheSelectionOrTheWritingAttributes) {
  LoadTwoParagraphs();
  // Nothing is selected here, so the value goes to the writing attributes, and GetParAttr reads it
  // back from the caret.
  editor->SetParAttr(IndentLeft, 720);
  int value = 0;
  EXPECT_TRUE(editor->GetParAttr(IndentLeft, value));
  EXPECT_EQ(value, 720);
  editor->DelParAttr(IndentLeft);
  // After the deletion the result is false; value is not checked because it means nothing then.
  EXPECT_FALSE(editor->GetParAttr(IndentLeft, value));

  editor->SelectAll();
  editor->SetParAttr(SpaceBefore, 120);
  for (TParagraph* par = editor->GetBody()->FirstPar; par != nullptr; par = par->NextPar()) {
    std::int32_t own = 0;
    // Reads the paragraph itself, so the attribute must be stored in both paragraphs and not just
    // be answered by the editor.
    EXPECT_TRUE(par->GetAttr(SpaceBefore, own));
    EXPECT_EQ(own, 120);
  }
  EXPECT_TRUE(editor->GetParAttr(SpaceBefore, value));
  EXPECT_EQ(value, 120);
}

TEST_F(EditorCaretTextTest, TheStackOfWritingAttributes) {
  LoadTwoParagraphs();
  // The cursor's writing attributes, which give newly typed text its look. Push and pop save and
  // restore their index.
  qz::TQZAbstractCharAttrInterface& writing = *editor->GetTextCursor()->WritingModeAttr;
  editor->PopCharAttr();  // an empty stack: nothing happens
  const std::uint32_t plain = writing.GetCharAttrIndex();
  editor->PushCharAttr();
  writing.SetCharAttr(CharFontSize, 40);
  // Without a real change of the index, the restored value below would prove nothing.
  ASSERT_NE(writing.GetCharAttrIndex(), plain);
  editor->PopCharAttr();
  EXPECT_EQ(writing.GetCharAttrIndex(), plain);
  EXPECT_TRUE(editor->CharAttrStack.empty());
}

TEST_F(EditorCaretTextTest, CharacterAttributeWordAtTheCaret) {
  LoadTwoParagraphs();
  editor->SetCPPosition(1);
  const std::uint32_t word = editor->GetCharAttrAtCaret();
  // Any word other than the present one will do; it is stored and read back.
  editor->SetCharAttrAtCaret(word + 1);
  EXPECT_EQ(editor->GetCharAttrAtCaret(), word + 1);
  // At a paragraph end the next paragraph's first character answers.
  editor->SetCPPosition(8);
  const std::uint32_t next = editor->GetCharAttrAtCaret();
  editor->SetCPPosition(7);
  EXPECT_EQ(editor->GetCharAttrAtCaret(), next);
  // At 7 the getter answers for the next paragraph's first character, but the setter must not
  // write there. The read at position 8 below shows that it did not.
  editor->SetCharAttrAtCaret(next + 5);  // nothing at a paragraph end
  editor->SetCPPosition(8);
  EXPECT_EQ(editor->GetCharAttrAtCaret(), next);
}

TEST_F(EditorCaretTextTest, TogglingCellsBuildsACellSelection) {
  editor->Clear();
  editor->LoadFromString(
      "<!Scrivlo_Format V=610/>\r\n<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
      "", true);
  editor->SetCPPosition(0);
  TParagraph* table = editor->GetBody()->FirstPar;
  // The table is itself the body's first paragraph; its children are the rows and their children
  // the cells, which is the path taken below to reach a, b and d.
  ASSERT_TRUE(table != nullptr && table->IsTable());
  TParagraph* a = table->FirstChild->FirstChild;
  TParagraph* b = a->NextSibling;
  TParagraph* d = table->FirstChild->NextSibling->FirstChild->NextSibling;
  doc::TQZRTFDataCursor& cursor = *editor->GetTextCursor();

  editor->ToggleCellSelection(b, false);
  EXPECT_EQ(cursor.SelectedCellCount, 1);
  EXPECT_EQ(cursor.SelAnchorPar, b);
  // Marks d before a, so the anchor check below cannot pass by the order of marking.
  editor->ToggleCellSelection(d, true);
  editor->ToggleCellSelection(a, true);
  EXPECT_EQ(cursor.SelectedCellCount, 3);
  EXPECT_EQ(cursor.SelAnchorPar, a);  // the first marked cell, row by row
  // The end of the selection is the last marked cell, with the position behind its last character.
  EXPECT_EQ(cursor.SelEndPar, d);
  EXPECT_EQ(cursor.SelEndPos, d->CharCount);
  editor->ToggleCellSelection(a, true);  // toggled off again
  EXPECT_EQ(cursor.SelectedCellCount, 2);
  EXPECT_FALSE(a->HasState(parstate::CellSelected));
  // Without extend the selection starts again from the one cell.
  editor->ToggleCellSelection(a, false);
  // The count falls from two to one because b and d lose their marks.
  EXPECT_EQ(cursor.SelectedCellCount, 1);
  EXPECT_FALSE(d->HasState(parstate::CellSelected));
}

TEST_F(EditorCaretTextTest, TheCaretsPageAndTheSelectionRectangleOnAShownPage) {
  ShowForm();
  LoadTwoParagraphs();
  // The page and line queries below read the layout, so the loaded text is formatted first.
  editor->ReformatAll(true, false);
  Run();
  editor->SetCPPosition(9);
  EXPECT_EQ(editor->GetCaretPageIndex(), 0);
  EXPECT_GT(editor->GetCaretLineNumber(), 0);  // the second paragraph's first line
  // The first line's start lies at the text area's left edge, below the top margin.
  editor->SetCPPosition(0);
  // X is measured from the text area's left edge, so it is near 0, while Y is measured from the
  // top of the page and so comes to about the top margin.
  EXPECT_NEAR(editor->GetCaretPageX(), 0, 20);
  EXPECT_NEAR(editor->GetCaretPageY(), editor->GetRTFData()->PageHeader().GetTopMargin(), 20);
  TQZCustomRtfEdit bare(nullptr);
  // An editor without a laid-out page answers -1, which cannot be mistaken for the 0 of a left
  // edge.
  EXPECT_EQ(bare.GetCaretPageX(), -1);
  EXPECT_EQ(bare.GetCaretPageY(), -1);
  // Enough paragraphs for a second page; going to it puts the caret at its first text.
  std::string many;
  for (int k = 0; k < 120; ++k) many += "line " + std::to_string(k) + "\r\n";
  editor->LoadFromString(many, "ANSI", true);
  editor->SetCPPosition(0);
  editor->ReformatAll(true, false);
  Run();
  // The rest of the test needs a second page; if 120 lines ever fit on one, it stops here.
  ASSERT_GT(editor->Engine().DesktopPageCount(), 1);
  editor->GotoPage(1);
  EXPECT_EQ(editor->GetCaretPageIndex(), 1);
  // Going to a page also scrolls, so that the page's top is at the top of the view.
  EXPECT_EQ(editor->Engine().VertScrollPos, editor->Engine().GetPageTop(1));
  EXPECT_FALSE(editor->HasSelection());
  AnsiString line;
  editor->GetCaretLineText(line);
  EXPECT_EQ(line.rfind("line ", 0), 0u) << line;
  EXPECT_EQ(editor->GetCaretPosInPar(), 0);
  EXPECT_GT(editor->GetCaretPageLineNumber(), -1);
  // The page's line number starts again on the page, while the other counts the lines of the first
  // page too.
  EXPECT_LT(editor->GetCaretPageLineNumber(), editor->GetCaretLineNumber());

  editor->SetSelection(1, 3, false);
  const pw::TRect rect = editor->GetSelectionRect();
  EXPECT_LT(rect.Left, rect.Right);
  EXPECT_LT(rect.Top, rect.Bottom);
}

TEST_F(EditorCaretTextTest, AStyleByNameGoesToTheSelectedParagraphs) {
  LoadTwoParagraphs();
  AnsiString name;
  editor->GetStyleNameAtCaret(name);
  // Text without a style gives an empty name, not a default one.
  EXPECT_EQ(name, "");
  editor->SetSelection(0, 9, false);  // into the second paragraph
  editor->ApplyStyle("Quote");
  for (TParagraph* par = editor->GetBody()->FirstPar; par != nullptr; par = par->NextPar())
    EXPECT_NE(par->GetStyleID(), 0);
  // Read first with the selection standing, then again below with only the caret in the second
  // paragraph.
  editor->GetStyleNameAtCaret(name);
  EXPECT_EQ(name, "Quote");
  editor->ClearSelection();
  editor->SetCPPosition(9);
  editor->GetStyleNameAtCaret(name);
  EXPECT_EQ(name, "Quote");
  // Without a selection the style goes to the writing attributes.
  editor->SetCPPosition(2);
  editor->ApplyStyle("Heading");
  int id = 0;
  ASSERT_TRUE(editor->GetTextCursor()->WritingModeAttr->GetParStyleID(id));
  // The writing attributes hold a style number, so the name is looked up in the editor's
  // collection to compare.
  EXPECT_EQ(id, editor->GetStyleCollection()->IDOfName("Heading"));
  // No name takes the style away again.
  editor->SelectAll();
  editor->ApplyStyle("");
  editor->ClearSelection();
  editor->GetStyleNameAtCaret(name);
  EXPECT_EQ(name, "");
}

}  // namespace
}  // namespace qz::editor::testing
