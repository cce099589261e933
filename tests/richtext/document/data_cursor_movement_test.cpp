// Caret placement and movement over laid-out paragraphs (line records and character metrics
// as the layout leaves them), tables, merged cells and edit fields.
#include <string>
#include <vector>

#include "richtext/document/block_kinds.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

constexpr std::uint32_t kAllowCursorInRow = 1u << 4;
constexpr std::uint32_t kDisableXPosLineUpDown = 1u << 22;

class EditFieldEngine : public RecordingEngine {
 public:
  bool EditFieldsOnly() const override { return editFieldsOnly; }
  bool editFieldsOnly = false;
};

class CursorMoveTest : public DocumentTest {
 protected:
  CursorMoveTest() {
    document.AttachEngine(&engine, false);
    document.AttachEngine(&fieldEngine, true);
  }
  ~CursorMoveTest() override {
    document.AttachEngine(&fieldEngine, false);
    document.AttachEngine(&engine, true);
  }
  void Begin() {
    cursor.SetRTFDataBlock(body);
    cursor.SetRTFEngine(&fieldEngine);
  }
  // Lays the paragraph out in lines of the given lengths, every character `width` wide except
  // those listed as hidden (no advance).
  static void Lay(TParagraph* par, std::vector<int> lengths = {}, int width = 10, std::vector<int> hidden = {},
                  std::vector<int> widths = {}) {
    if (lengths.empty()) lengths = {par->CharCount};
    par->ExcludeState(parstate::MustWrap);
    par->Lines.clear();
    par->CharMetrics.assign(static_cast<std::size_t>(par->CharCount), TQZCharMetric{});
    int start = 0;
    for (int length : lengths) {
      TQZLineRecord line;
      line.Start = start;
      line.Length = length;
      line.Height = 12;
      par->Lines.push_back(line);
      for (int i = start; i < start + length && i < par->CharCount; ++i) {
        TQZCharMetric& m = par->CharMetrics[static_cast<std::size_t>(i)];
        m.Height = 12;
        m.Width = static_cast<std::uint16_t>(static_cast<std::size_t>(i) < widths.size() ? widths[i] : width);
        for (int h : hidden)
          if (h == i) m.Width = 0;
        m.XStep = i == start ? 0 : par->CharMetrics[static_cast<std::size_t>(i - 1)].Width;
      }
      start += length;
    }
  }
  static TQZTextObj* Field(TParagraph* par, int position, char16_t code, bool edit, TQZTextObj* opening = nullptr) {
    auto* object = new TQZTextObj();
    object->SetObjType(qzobjMergeField);
    object->Mode |= kQZObjModePaired | (code == 2 ? kQZObjModeOpening : kQZObjModeClosing);
    if (edit) object->Mode |= kQZObjModeFormField;
    par->InsertObject(position, object, code, 0);
    if (opening != nullptr)
      object->SetPairNumber(opening->PairNumber);
    else
      object->NewPairNumber();
    return object;
  }
  std::vector<int> CaretCodes() const {
    std::vector<int> codes;
    for (const auto& note : fieldEngine.Notes)
      if (note.Code == qznCaretMoved) codes.push_back(note.Code);
    return codes;
  }

  EditFieldEngine fieldEngine;
  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
};

TEST_F(CursorMoveTest, MoveToRedirectsTablesRowsAndMergedCells) {
  TParagraph* before = Top(body, u"before");
  TParagraph* table = Table(body, {{u"ab", u"cd", u"ef"}, {u"gh", u"ij"}});
  TParagraph* row0 = table->ChildAt(0);
  TParagraph* merged = row0->ChildAt(2);
  merged->IncludeState(parstate::HorzMerged);
  Child(row0->ChildAt(1), u"inner");
  Begin();
  struct Case {
    TParagraph* target;
    int index;
    bool onRow;
    TParagraph* expected;
    int expectedIndex;
  } cases[] = {
      {table, 5, false, row0->ChildAt(0), 0},
      {row0, 1, false, row0->ChildAt(0), 0},
      {row0, 0, true, row0, 0},
      {merged, 1, false, row0->ChildAt(1)->LastDescendant(), 5},  // the end of the start cell's text
      {before, 99, false, before, 6},
  };
  for (const Case& c : cases) {
    cursor.PlaceCaret(before, 0);
    cursor.MovedToRow = c.onRow;
    EXPECT_TRUE(cursor.MoveTo(c.target, c.index, true, 0));
    EXPECT_EQ(cursor.ActivePar, c.expected) << Text(c.target);
    EXPECT_EQ(cursor.CaretPos, c.expectedIndex) << Text(c.target);
    EXPECT_TRUE(cursor.Moved);
  }
  cursor.NoManualChange = true;
  EXPECT_FALSE(cursor.MoveTo(before, 1, true, 0));
}

TEST_F(CursorMoveTest, CharacterPositionsAndMarkersPlaceByTheSameRules) {
  Top(body, u"ab");
  TParagraph* table = Table(body, {{u"cd"}});
  Begin();
  cursor.SetCharPosition(3);  // the table paragraph itself: its first cell
  EXPECT_EQ(cursor.ActivePar, table->FirstCell());
  EXPECT_EQ(cursor.CaretPos, 0);
  cursor.PushMarkerAt(table, 0);
  cursor.PlaceCaret(body->FirstPar, 1);
  fieldEngine.Notes.clear();
  ASSERT_TRUE(cursor.GotoMarker(true, -1));
  EXPECT_EQ(cursor.ActivePar, table->FirstCell());
  EXPECT_EQ(CaretCodes().size(), 1u);
}

TEST_F(CursorMoveTest, MoveToAnotherBlockTakesTheCursorAlong) {
  TParagraph* text = Top(body, u"body");
  TQZRTFDataBlock* header = document.GetOrAddBlock(qzIsHeader, qzraOnAllPages, "");
  TParagraph* head = Top(header, u"head");
  Begin();
  cursor.PlaceCaret(text, 2);
  ASSERT_TRUE(cursor.MoveTo(head, 3, true, 0));
  EXPECT_EQ(cursor.Block(), header);
  EXPECT_EQ(cursor.ActivePar, head);
  document.OnBlockChange = [](auto*, auto*, bool& veto) { veto = true; };
  EXPECT_FALSE(cursor.MoveTo(text, 0, true, 0));
  EXPECT_EQ(cursor.ActivePar, head);
}

// "a" [F1 "xx"] "b" [F2 "yy"] "c": both fields are edit fields.
class EditFieldMoveTest : public CursorMoveTest {
 protected:
  EditFieldMoveTest() {
    par = Top(body, u"axxbyyc");
    f1 = Field(par, 1, 2, true);
    Field(par, 4, 3, true, f1);  // a [ x x ] b y y c
    f2 = Field(par, 6, 2, true);
    Field(par, 9, 3, true, f2);  // a [ x x ] b [ y y ] c
    Begin();
    fieldEngine.editFieldsOnly = true;
  }
  TParagraph* par;
  TQZTextObj* f1;
  TQZTextObj* f2;
};

TEST_F(EditFieldMoveTest, APlaceOutsideEveryFieldLeadsIntoTheNeighbouringField) {
  ASSERT_EQ(par->CharCount, 11);
  struct Case {
    int from, to, expected;
    bool result;
  } cases[] = {
      {3, 11, 7, true},   // forward out of F1: just after F2's opening object
      {8, 0, 4, true},    // backward out of F2: onto F1's closing object
      {8, 11, 9, true},   // forward with no field after: onto F2's closing object
      {3, 10, 9, true},   // just after F2's closing object counts as the end of F2's content
      {2, 0, 2, false},   // backward to the start of F1's own content is no move
      {2, 7, 7, true},    // into an edit field directly
  };
  for (const Case& c : cases) {
    cursor.PlaceCaret(par, c.from);
    EXPECT_EQ(cursor.MoveTo(par, c.to, true, 0), c.result) << c.from << " -> " << c.to;
    EXPECT_EQ(cursor.CaretPos, c.expected) << c.from << " -> " << c.to;
  }
  cursor.PlaceCaret(par, 3);
  cursor.DisableForms();  // the rules are off while forms are disabled
  EXPECT_TRUE(cursor.MoveTo(par, 10, true, 0));
  EXPECT_EQ(cursor.CaretPos, 10);
  cursor.EnableForms();
}

TEST_F(EditFieldMoveTest, TheFocusHandlerCanKeepTheCaretInItsField) {
  std::vector<std::string> calls;
  bool veto = false;
  fieldEngine.OnEditFieldFocus = [&](qz::TQZTextObj* field, const AnsiString&, bool enter, bool& abort) {
    calls.push_back(std::string(enter ? "enter " : "leave ") + (field == f1 ? "F1" : "F2"));
    abort = veto;
  };
  cursor.PlaceCaret(par, 3);
  EXPECT_TRUE(cursor.MoveTo(par, 11, true, 0));
  EXPECT_EQ(cursor.CaretPos, 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"leave F1", "enter F2"}));
  EXPECT_TRUE(cursor.PositionedAtField);
  calls.clear();
  veto = true;
  EXPECT_FALSE(cursor.MoveTo(par, 2, true, 0));
  EXPECT_EQ(cursor.CaretPos, 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"leave F2"}));
}

TEST_F(CursorMoveTest, MoveLeftSkipsHiddenCharactersAndReportsEveryCall) {
  TParagraph* first = Top(body, u"abcdef");
  Lay(first, {}, 10, {3, 4});
  TParagraph* second = Top(body, u"gh");
  Lay(second);
  Begin();
  cursor.PlaceCaret(first, 6);
  EXPECT_TRUE(cursor.MoveLeft(3, true));  // f, then the hidden e and d, then c and b
  EXPECT_EQ(cursor.CaretPos, 1);
  EXPECT_EQ(cursor.LastHorzMove, -3);
  cursor.PlaceCaret(first, 0);
  fieldEngine.Notes.clear();
  EXPECT_FALSE(cursor.MoveLeft(1, false));
  EXPECT_EQ(CaretCodes().size(), 1u);  // reported although nothing moved
  cursor.PlaceCaret(second, 2);
  fieldEngine.Notes.clear();
  EXPECT_FALSE(cursor.MoveRight(1, false));
  EXPECT_TRUE(CaretCodes().empty());
  cursor.PlaceCaret(first, 6);
  EXPECT_TRUE(cursor.MoveRight(1, false));
  EXPECT_EQ(cursor.ActivePar, second);
  EXPECT_EQ(cursor.CaretPos, 0);
}

TEST_F(CursorMoveTest, MoveRightStopsOnTheRowWhenAllowed) {
  TParagraph* table = Table(body, {{u"ab", u"cd"}, {u"ef"}});
  TParagraph* after = Top(body, u"after");
  Begin();
  fieldEngine.EditOptionsEx = kAllowCursorInRow;
  TParagraph* row0 = table->ChildAt(0);
  cursor.PlaceCaret(row0->ChildAt(1), 2);
  ASSERT_TRUE(cursor.MoveRight(1, false));
  EXPECT_EQ(cursor.ActivePar, row0);
  EXPECT_TRUE(cursor.MovedToRow);
  ASSERT_TRUE(cursor.MoveRight(1, false));
  EXPECT_EQ(cursor.ActivePar, table->ChildAt(1)->ChildAt(0));
  EXPECT_EQ(cursor.CaretPos, 0);
  EXPECT_FALSE(cursor.MovedToRow);
  cursor.PlaceCaret(table->ChildAt(1)->ChildAt(0), 2);
  ASSERT_TRUE(cursor.MoveRight(1, false));  // the last row
  ASSERT_TRUE(cursor.MoveRight(1, false));
  EXPECT_EQ(cursor.ActivePar, after);
  fieldEngine.EditOptionsEx = 0;
  cursor.PlaceCaret(row0->ChildAt(1), 2);
  ASSERT_TRUE(cursor.MoveRight(1, false));
  EXPECT_EQ(cursor.ActivePar, table->ChildAt(1)->ChildAt(0));
  // Left from a row returns to the end of its last cell.
  cursor.PlaceCaret(row0, 0);
  cursor.MovedToRow = true;
  ASSERT_TRUE(cursor.MoveLeft(1, false));
  EXPECT_EQ(cursor.ActivePar, row0->ChildAt(1));
  EXPECT_EQ(cursor.CaretPos, 2);
}

// Up and down through a table keep the column (or the x) the caret started from.
class VerticalMoveTest : public CursorMoveTest {
 protected:
  VerticalMoveTest() {
    above = Top(body, u"0123456789");
    table = Table(body, {{u"abcdef", u"xy"}, {u"ghijkl", u"zz"}});
    below = Top(body, u"0123456789");
    for (TParagraph* p = body->FirstPar; p != nullptr; p = p->NextPar())
      if (!p->IsTable() && !p->IsRow()) Lay(p);
    Begin();
  }
  TParagraph* Cell(int r, int c) { return table->ChildAt(r)->ChildAt(c); }
  TParagraph* above;
  TParagraph* table;
  TParagraph* below;
};

TEST_F(VerticalMoveTest, DownAndUpKeepTheColumnAcrossCells) {
  fieldEngine.EditOptionsEx = kDisableXPosLineUpDown;
  cursor.PlaceCaret(above, 4);
  ASSERT_TRUE(cursor.MoveDown());
  EXPECT_EQ(cursor.ActivePar, Cell(0, 0));
  EXPECT_EQ(cursor.CaretPos, 4);
  ASSERT_TRUE(cursor.MoveDown());
  EXPECT_EQ(cursor.ActivePar, Cell(1, 0));
  EXPECT_EQ(cursor.CaretPos, 4);
  ASSERT_TRUE(cursor.MoveDown());  // from the last row out of the table
  EXPECT_EQ(cursor.ActivePar, below);
  EXPECT_EQ(cursor.CaretPos, 4);
  EXPECT_EQ(cursor.RememberedColumn, 4);
  ASSERT_TRUE(cursor.MoveUp());
  EXPECT_EQ(cursor.ActivePar, Cell(1, 0));
  EXPECT_EQ(cursor.CaretPos, 4);
  ASSERT_TRUE(cursor.MoveUp());
  EXPECT_EQ(cursor.ActivePar, Cell(0, 0));
  ASSERT_TRUE(cursor.MoveUp());
  EXPECT_EQ(cursor.ActivePar, above);
  EXPECT_EQ(cursor.CaretPos, 4);
  // A short cell on the way keeps the remembered column for the longer one after it.
  cursor.PlaceCaret(Cell(0, 1), 0);
  cursor.MoveTo(above, 8, true, 0);
  EXPECT_EQ(cursor.RememberedColumn, 0);  // a MoveTo from elsewhere forgets it
}

TEST_F(VerticalMoveTest, DownAndUpKeepTheXAcrossCellsOfOtherWidths) {
  Lay(Cell(1, 0), {}, 20);  // twice as wide: x 40 is the third character
  cursor.PlaceCaret(Cell(0, 0), 4);  // x 40
  ASSERT_TRUE(cursor.MoveDown());
  EXPECT_EQ(cursor.ActivePar, Cell(1, 0));
  EXPECT_EQ(cursor.CaretPos, 2);
  EXPECT_EQ(cursor.RememberedX, 40);
  ASSERT_TRUE(cursor.MoveDown());
  EXPECT_EQ(cursor.ActivePar, below);
  EXPECT_EQ(cursor.CaretPos, 4);
  ASSERT_TRUE(cursor.MoveUp());
  EXPECT_EQ(cursor.ActivePar, Cell(1, 0));
  EXPECT_EQ(cursor.CaretPos, 2);
}

TEST_F(CursorMoveTest, LinesOfOneParagraphAndTheCaretColumn) {
  TParagraph* par = Top(body, u"abcdefghij\nxyz");  // lines of 5, 6 and 3 characters
  Lay(par, {5, 6, 3});
  Begin();
  fieldEngine.EditOptionsEx = kDisableXPosLineUpDown;
  cursor.PlaceCaret(par, 3);
  ASSERT_TRUE(cursor.MoveDown());
  EXPECT_EQ(cursor.CaretPos, 8);
  ASSERT_TRUE(cursor.MoveDown());
  EXPECT_EQ(cursor.CaretPos, 14);  // the short last line ends before the column
  EXPECT_TRUE(cursor.CaretAtLineEnd);
  cursor.CaretAtLineEnd = false;
  struct Case {
    int caret, column, expected;
    bool atEnd;
  } cases[] = {
      {6, -1, 5, false}, {6, 2, 7, false}, {6, 9, 10, false},  // the caret stays before the soft break
      {12, 1, 12, false}, {12, 7, 14, true},
  };
  for (const Case& c : cases) {
    cursor.PlaceCaret(par, c.caret);
    cursor.CaretAtLineEnd = false;
    cursor.SetCaretColumn(c.column);
    EXPECT_EQ(cursor.CaretPos, c.expected) << c.caret << " " << c.column;
    EXPECT_EQ(cursor.CaretAtLineEnd, c.atEnd) << c.caret << " " << c.column;
  }
  cursor.PlaceCaret(par, 0);
  cursor.SetCaretX(22);  // within the first third of the third character
  EXPECT_EQ(cursor.CaretPos, 2);
  cursor.SetCaretX(24);
  EXPECT_EQ(cursor.CaretPos, 3);
  cursor.SetCaretX(500);
  EXPECT_EQ(cursor.CaretPos, 5);
  EXPECT_TRUE(cursor.CaretAtLineEnd);
}

}  // namespace
}  // namespace qz::doc::testing
