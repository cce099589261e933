// Building selections: cell rectangles, the field and word rules, the ready-made selections and
// reading the selected cells and text.
#include <string>
#include <vector>

#include "richtext/document/block_kinds.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

class CursorSelectTest : public DocumentTest {
 protected:
  void Begin() {
    cursor.SetRTFDataBlock(body);
    cursor.SetRTFEngine(&engine);
  }
  // The selection as "anchor-text@index..end-text@index".
  std::string Range() const {
    return Text(cursor.SelAnchorPar) + "@" + std::to_string(cursor.SelAnchorPos) + ".." + Text(cursor.SelEndPar) +
           "@" + std::to_string(cursor.SelEndPos);
  }
  std::vector<std::string> Marked(int bit) const {
    std::vector<std::string> marked;
    for (TParagraph* p = body->FirstPar; p != nullptr; p = p->NextPar())
      if (p->HasState(bit)) marked.push_back(Text(p));
    return marked;
  }
  static TQZTextObj* Field(TParagraph* par, int position, char16_t code, TQZTextObj* opening = nullptr) {
    auto* object = new TQZTextObj();
    object->SetObjType(qzobjMergeField);
    object->Mode |= kQZObjModePaired | (code == 2 ? kQZObjModeOpening : kQZObjModeClosing);
    par->InsertObject(position, object, code, 0);
    if (opening != nullptr)
      object->SetPairNumber(opening->PairNumber);
    else
      object->NewPairNumber();
    return object;
  }
  // Selects from (a, i) by placing the caret and extending to (b, j).
  void Drag(TParagraph* a, int i, TParagraph* b, int j, int wordWise = 0) {
    cursor.HideSelection();
    cursor.PlaceCaret(a, i);
    cursor.StartSelection(a, i);
    cursor.ExtendSelection(b, j, wordWise);
  }

  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
};

TEST_F(CursorSelectTest, DraggingAcrossCellsMarksARectangleAndBackReturnsToText) {
  TParagraph* table = Table(body, {{u"a1", u"b1", u"c1"}, {u"a2", u"b2", u"c2"}, {u"a3", u"b3", u"c3"}});
  Top(body, u"after");
  Begin();
  const auto cell = [&](int r, int c) { return table->ChildAt(r)->ChildAt(c); };
  Drag(cell(0, 0), 1, cell(1, 1), 1);
  EXPECT_EQ(cursor.SelectedCellCount, 4);
  EXPECT_EQ(Marked(parstate::CellSelected), (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
  EXPECT_EQ(cursor.GetSelectedCells(true, false).size(), 4u);
  cursor.ExtendSelection(cell(0, 0), 0, 0);  // back into the first cell
  EXPECT_EQ(cursor.SelectedCellCount, 0);
  EXPECT_TRUE(Marked(parstate::CellSelected).empty());
  EXPECT_TRUE(Marked(parstate::Selected).empty());
  EXPECT_TRUE(cursor.Reversed);
  // Reaching the last column of a row marks every row of the range to its end.
  Drag(cell(1, 1), 0, cell(2, 2), 0);
  EXPECT_EQ(Marked(parstate::CellSelected), (std::vector<std::string>{"b2", "c2", "b3", "c3"}));
}

TEST_F(CursorSelectTest, RowsOfDifferentLengthsAreMarkedToTheirEnds) {
  TParagraph* table = Table(body, {{u"a1", u"b1", u"c1"}, {u"a2", u"b2"}});
  Begin();
  Drag(table->ChildAt(0)->ChildAt(1), 0, table->ChildAt(1)->ChildAt(0), 1);
  // Row 2 has nothing after b2, so every row goes to its end from column 0 on.
  EXPECT_EQ(Marked(parstate::CellSelected), (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2"}));
  EXPECT_EQ(cursor.GetSelectedTextAnsi(0), "a1\rb1\rc1\ra2\rb2");
}

TEST_F(CursorSelectTest, TextAcrossParagraphsMarksTheWholeOnesBetween) {
  TParagraph* one = Top(body, u"one");
  Top(body, u"two");
  TParagraph* three = Top(body, u"three");
  Begin();
  Drag(one, 1, three, 2);
  EXPECT_EQ(Marked(parstate::Selected), (std::vector<std::string>{"two"}));
  EXPECT_FALSE(cursor.Reversed);
  EXPECT_EQ(cursor.GetSelectedTextAnsi(0), "ne\rtwo\rth");
  Drag(three, 2, one, 1);
  EXPECT_TRUE(cursor.Reversed);
  EXPECT_EQ(Marked(parstate::Selected), (std::vector<std::string>{"two"}));
  EXPECT_EQ(cursor.GetSelectedTextAnsi(0), "ne\rtwo\rth");
  // Everything: every paragraph marked, the caret stays.
  cursor.PlaceCaret(three, 1);
  EXPECT_TRUE(cursor.SelectCharRange(0, 2147483647));
  EXPECT_EQ(Marked(parstate::Selected), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(cursor.ActivePar, three);
  EXPECT_EQ(cursor.CaretPos, 1);
  EXPECT_TRUE(cursor.SelectCharRange(5, 5));  // "two" and the end of its paragraph, by position
  EXPECT_EQ(Range(), "two@1..three@2");
  EXPECT_TRUE(cursor.SelectCharRange(2, 2147483600));  // no overflow: to the block's end
  EXPECT_EQ(Range(), "one@2..three@5");
}

TEST_F(CursorSelectTest, TheFieldRuleTakesWholeFields) {
  TParagraph* par = Top(body, u"abxycd");  // a b [ x y ] c d
  TQZTextObj* open = Field(par, 2, 2);
  Field(par, 5, 3, open);
  Begin();
  Drag(par, 0, par, 4);  // into the field: its closing object is taken
  EXPECT_EQ(cursor.SelAnchorPos, 0);
  EXPECT_EQ(cursor.SelEndPos, 6);
  EXPECT_EQ(cursor.CaretPos, 6);
  Drag(par, 8, par, 4);  // backward into it: from its opening object
  EXPECT_EQ(cursor.SelEndPos, 2);
  EXPECT_TRUE(cursor.Reversed);
  Drag(par, 3, par, 7);  // from inside out: the anchor goes onto the opening object
  EXPECT_EQ(cursor.SelAnchorPos, 2);
  EXPECT_EQ(cursor.SelEndPos, 7);
  engine.EditOptions = 1u << 26;  // whole fields off
  Drag(par, 0, par, 4);
  EXPECT_EQ(cursor.SelEndPos, 4);
}

TEST_F(CursorSelectTest, TheWordRuleSnapsToWholeWords) {
  TParagraph* par = Top(body, u"hello brave world");
  Begin();
  cursor.PlaceCaret(par, 2);
  cursor.StartSelection(par, 2);
  cursor.ExtendSelection(par, 8, 1);  // the first time the anchor stays
  EXPECT_EQ(cursor.SelAnchorPos, 2);
  EXPECT_EQ(cursor.SelEndPos, 11);
  EXPECT_EQ(cursor.CaretPos, 11);
  cursor.ExtendSelection(par, 14, 1);  // the caret has left the anchor's word
  EXPECT_EQ(cursor.SelAnchorPos, 0);
  EXPECT_EQ(cursor.SelEndPos, 17);
  cursor.ExtendSelection(par, 13, 1);  // shrinking is not snapped
  EXPECT_EQ(cursor.SelEndPos, 13);
  engine.EditOptions = 1u << 5;  // no automatic word selection
  cursor.ExtendSelection(par, 9, 1);
  EXPECT_EQ(cursor.SelEndPos, 9);
}

TEST_F(CursorSelectTest, AWordEndOnAFieldsClosingObjectTakesTheWholeField) {
  TParagraph* par = Top(body, u"go xy now");
  TQZTextObj* open = Field(par, 3, 2);
  Field(par, 6, 3, open);  // g o _ [ x y ] _ n o w
  Begin();
  Drag(par, 4, par, 6, 1);
  EXPECT_EQ(cursor.SelAnchorPos, 3);
  EXPECT_EQ(cursor.SelEndPos, 7);
  engine.EditOptionsEx = 1u << 7;  // not at word ends
  Drag(par, 4, par, 6, 1);
  EXPECT_EQ(cursor.SelAnchorPos, 4);
  EXPECT_EQ(cursor.SelEndPos, 6);
}

TEST_F(CursorSelectTest, SelectWordAtWordsAndBrackets) {
  struct Case {
    std::u16string text;
    int index;
    std::u16string selected;
  } cases[] = {
      {u"f(a(b)c)", 1, u"(a(b)c)"},
      {u"f(a(b)c)", 7, u"(a(b)c)"},
      {u"x)y", 1, u")"},  // a closing bracket without partner
      {u"a-b.c", 2, u"b"},
      {u"see 3.5 now.", 6, u"3.5"},  // a full stop starts no word
      // Letters of other scripts are letters whatever their low byte.
      {u"\u0420\u0443\u0441 \u4e2d\u6587", 1, u"\u0420\u0443\u0441"},
      {u"\u0420\u0443\u0441 \u4e2d\u6587", 5, u"\u4e2d\u6587"},
  };
  Begin();
  for (const Case& c : cases) {
    TParagraph* par = Top(body, c.text);
    ASSERT_TRUE(cursor.SelectWordAt(par, c.index, false));
    int start = 0, end = 0;
    cursor.GetSelStart(start);
    cursor.GetSelEnd(end);
    const auto text = par->GetSubText(start, end - start);
    EXPECT_EQ(std::u16string(text.begin(), text.end()), c.selected) << Text(par) << " " << c.index;
    EXPECT_EQ(cursor.ActivePar, par);
  }
}

TEST_F(CursorSelectTest, RepeatedSelectWordAtGrowsToSentenceParagraphAndCell) {
  TParagraph* par = Top(body, u"We met. See 3.5 now! End");
  Begin();
  const auto selected = [&] {
    int start = 0, end = 0;
    cursor.GetSelStart(start);
    cursor.GetSelEnd(end);
    const auto text = par->GetSubText(start, end - start);
    return std::string(text.begin(), text.end());
  };
  ASSERT_TRUE(cursor.SelectWordAt(par, 9, true));
  EXPECT_EQ(selected(), "See");
  ASSERT_TRUE(cursor.SelectWordAt(par, 9, true));
  EXPECT_EQ(selected(), "See 3.5 now! ");  // the number's full stop ends no sentence
  ASSERT_TRUE(cursor.SelectWordAt(par, 9, true));
  EXPECT_EQ(selected(), "We met. See 3.5 now! End");
  TParagraph* table = Table(body, {{u"one two", u"x"}});
  TParagraph* cell = table->ChildAt(0)->ChildAt(0);
  cursor.PlaceCaret(cell, 1);
  ASSERT_TRUE(cursor.SelectWordAt(cell, 1, true));
  ASSERT_TRUE(cursor.SelectWordAt(cell, 1, true));  // no sentence end: the whole paragraph
  EXPECT_FALSE(cursor.SelectWordAt(cell, 1, true));  // the whole paragraph becomes its cell
  EXPECT_EQ(cursor.SelectedCellCount, 1);
  EXPECT_EQ(Marked(parstate::CellSelected), (std::vector<std::string>{"one two"}));
}

TEST_F(CursorSelectTest, ObjectPairsAreSelectedWholeByAWordClick) {
  TParagraph* par = Top(body, u"xabz");
  TQZTextObj* open = Field(par, 1, 2);
  Field(par, 4, 3, open);  // x [ a b ] z
  Begin();
  ASSERT_TRUE(cursor.SelectWordAt(par, 1, false));
  EXPECT_EQ(cursor.SelAnchorPos, 1);
  EXPECT_EQ(cursor.SelEndPos, 5);
  EXPECT_TRUE(cursor.FieldSelection);
}

TEST_F(CursorSelectTest, CellRowAndColumnSelections) {
  TParagraph* table = Table(body, {{u"a1", u"b1"}, {u"a2", u"b2"}, {u"a3"}});
  TParagraph* outside = Top(body, u"out");
  Begin();
  cursor.PlaceCaret(outside, 0);
  EXPECT_FALSE(cursor.SelectCell(false));
  EXPECT_FALSE(cursor.SelectCaretRow(false));
  cursor.PlaceCaret(table->ChildAt(1)->ChildAt(1), 0);
  ASSERT_TRUE(cursor.SelectTableColumn(false));
  EXPECT_EQ(Marked(parstate::CellSelected), (std::vector<std::string>{"b1", "b2"}));  // row 3 has no column 2
  ASSERT_TRUE(cursor.SelectCaretRow(true));
  EXPECT_EQ(Marked(parstate::CellSelected), (std::vector<std::string>{"b1", "a2", "b2"}));
  ASSERT_TRUE(cursor.SelectCell(false));
  EXPECT_EQ(cursor.SelectedCellCount, 1);
  EXPECT_EQ(Marked(parstate::CellSelected), (std::vector<std::string>{"b2"}));
  cursor.PlaceCaret(outside, 1);
  ASSERT_TRUE(cursor.SelectParagraph(nullptr));
  EXPECT_EQ(Range(), "out@0..out@3");
  EXPECT_EQ(cursor.ActivePar, outside);
  EXPECT_EQ(cursor.CaretPos, 1);
  engine.EditOptionsEx = 1;  // selection disabled
  EXPECT_FALSE(cursor.SelectParagraph(nullptr));
  EXPECT_FALSE(cursor.ExtendSelection(outside, 2, 0));
}

TEST_F(CursorSelectTest, SelectedTextTranslatesTheDashAndWideCharacters) {
  TParagraph* latin = Top(body, u"a\u0096b\u00e9");
  TParagraph* cyrillic = Top(body, u"\u0436");
  Begin();
  cursor.PlaceCaret(latin, 0);
  cursor.StartSelection(latin, 0);
  cursor.ExtendSelection(latin, 4, 0);
  EXPECT_EQ(cursor.GetSelectedTextAnsi(0), "a-b\xe9");
  TParagraph* euro = Top(body, u"5\u20ac");
  cursor.HideSelection();
  cursor.PlaceCaret(euro, 0);
  cursor.StartSelection(euro, 0);
  cursor.ExtendSelection(euro, 2, 0);
  EXPECT_EQ(cursor.GetSelectedTextAnsi(1252), "5\x80");  // not the low byte 0xAC
  cursor.HideSelection();
  cursor.PlaceCaret(latin, 0);
  cursor.StartSelection(latin, 0);
  cursor.ExtendSelection(latin, 4, 0);
  cursor.ExtendSelection(cyrillic, 1, 0);
  EXPECT_EQ(cursor.GetSelectedTextAnsi(1251), "a-b?\r\xe6");
}

// Writes every call of a walk as one word: "P:text" for a paragraph ("C:" for a container or a
// whole paragraph), the characters as they come, "@" for an object, "#" for an attribute word.
class WalkRecorder {
 public:
  std::string Log;
  void Walk(TQZRTFDataCursor& cursor, std::uint32_t options, TParagraph* startPar = nullptr, int start = 0,
            TParagraph* endPar = nullptr, int end = 0) {
    cursor.IterateSelection(
        this, options, startPar, start, endPar, end,
        [this](void*, qz::TQZTextObj*, bool&, int, TParagraph*) { Log += "@"; },
        [this](void*, char16_t* ch, bool&, int, TParagraph*) { Log += static_cast<char>(*ch < 32 ? '_' : *ch); },
        [this](void*, std::uint32_t*, bool&, int, TParagraph*) { Log += "#"; },
        [this](void*, TParagraph* par, bool&, int endIndex, int startIndex, bool whole) {
          const auto text = par->GetPlainText();
          std::string name = par->IsTable() ? "table" : par->IsRow() ? "row" : std::string(text.begin(), text.end());
          Log += std::string(" ") + (whole ? "C:" : "P:") + name;
          if (!whole) Log += "[" + std::to_string(startIndex) + "," + std::to_string(endIndex) + "]";
          Log += " ";
        });
  }
};

TEST_F(CursorSelectTest, IterationOverSelectedCellsReportsContainersAndCells) {
  TParagraph* table = Table(body, {{u"a1", u"b1"}, {u"a2", u"b2"}});
  Child(table->ChildAt(1)->ChildAt(1), u"in");
  Begin();
  Drag(table->ChildAt(0)->ChildAt(1), 1, table->ChildAt(1)->ChildAt(1), 0);
  ASSERT_EQ(cursor.SelectedCellCount, 2);
  struct Case {
    std::uint32_t options;
    std::string log;
  } cases[] = {
      {0, " C:b1 #b#1 C:b2 #b#2 C:in "},
      {qzIterTables | qzIterRows, " C:table  C:row  C:b1 #b#1 C:row  C:b2 #b#2 C:in "},
      // Not the table and row of the start.
      {qzIterTables | qzIterRows | qzIterOtherContainers, " C:b1 #b#1 C:row  C:b2 #b#2 C:in "},
      {qzIterAttrChanges, " C:b1 #b1 C:b2 b2 C:in "},  // one attribute word for all
  };
  for (const Case& c : cases) {
    WalkRecorder walk;
    walk.Walk(cursor, c.options);
    EXPECT_EQ(walk.Log, c.log) << c.options;
  }
  EXPECT_EQ(cursor.GetSelectedTextAnsi(0), "b1\rb2\r");
}

TEST_F(CursorSelectTest, IterationOverATextRange) {
  TParagraph* one = Top(body, u"one");
  Table(body, {{u"ab"}});
  TParagraph* two = Top(body, u"x");
  TQZTextObj* open = Field(two, 0, 2);
  Field(two, 2, 3, open);  // [ x ]
  TParagraph* three = Top(body, u"three");
  Begin();
  struct Case {
    std::uint32_t options;
    TParagraph* end;
    int endIndex;
    std::string log;
  } cases[] = {
      {0, three, 2, " P:one[1,4] #n#e P:ab[0,3] #a#b P:x[0,4] #_@#x#_@ P:three[0,2] #t#h"},
      {qzIterTables, three, 0, " P:one[1,4] #n#e C:table  P:ab[0,3] #a#b P:x[0,4] #_@#x#_@ P:three[0,0] "},
      {qzIterSkipFirstPar | qzIterSkipEmptyEnd, three, 0, "#n#e P:ab[0,3] #a#b P:x[0,4] #_@#x#_@"},
  };
  for (const Case& c : cases) {
    WalkRecorder walk;
    walk.Walk(cursor, c.options, one, 1, c.end, c.endIndex);
    EXPECT_EQ(walk.Log, c.log) << c.options;
  }
  // Stopping ends the walk at once.
  int calls = 0;
  cursor.IterateSelection(this, 0, one, 0, three, 5, TQZSelObjProc(),
                          [&](void*, char16_t*, bool& stop, int, TParagraph*) { stop = ++calls == 2; },
                          TQZSelAttrProc(), TQZSelParProc());
  EXPECT_EQ(calls, 2);
}

TEST_F(CursorSelectTest, TextObjectsAndRowMarks) {
  TParagraph* par = Top(body, u"abc");
  TQZTextObj* open = Field(par, 1, 2);
  TQZTextObj* close = Field(par, 3, 3, open);  // a [ b ] c
  TParagraph* table = Table(body, {{u"a1", u"b1"}, {u"a2", u"b2"}});
  Begin();
  cursor.SelectTextObj(open);
  EXPECT_EQ(Range(), Text(par) + "@1.." + Text(par) + "@4");
  EXPECT_NE(open->Mode & kQZObjModeSelected, 0u);
  cursor.SelectTextObj(close);
  EXPECT_EQ(open->Mode & kQZObjModeSelected, 0u);
  EXPECT_EQ(cursor.SelEndPos, 4);
  cursor.SelectTextObj(nullptr);
  EXPECT_FALSE(cursor.HasSelection(false));
  cursor.PlaceCaret(par, 0);
  cursor.StartSelection(par, 0);
  cursor.ExtendSelectionToTextObj(close, 0);
  EXPECT_EQ(cursor.SelEndPos, 4);
  cursor.MoveSelEnd(-10);  // never before the start in one paragraph
  EXPECT_EQ(cursor.SelEndPos, 0);
  cursor.MoveSelEnd(3);
  cursor.MoveSelStart(5);
  EXPECT_EQ(cursor.SelAnchorPos, 3);
  ASSERT_TRUE(cursor.MarkRowCells(table->ChildAt(1), false, false));
  EXPECT_EQ(Marked(parstate::CellSelected), (std::vector<std::string>{"a2", "b2"}));
  ASSERT_TRUE(cursor.MarkRowCells(table->ChildAt(0)->ChildAt(0), true, false));
  EXPECT_EQ(cursor.SelectedCellCount, 4);
  EXPECT_EQ(Range(), "a1@0..b2@2");
  ASSERT_TRUE(cursor.MarkRowCells(table->ChildAt(1), true, true));  // toggled off again
  EXPECT_EQ(Marked(parstate::CellSelected), (std::vector<std::string>{"a1", "b1"}));
  EXPECT_FALSE(cursor.MarkRowCells(table->ChildAt(0), true, true));
}

}  // namespace
}  // namespace qz::doc::testing
