// The editor's caret on the test clock: blinking through the window timer, hidden while a
// selection exists or in a report row or while its form is not the active one, and following
// the cursor.
#include <gtest/gtest.h>

#include <algorithm>

#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_parts.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

class EditorCaretTest : public EditorTest {
 protected:
  // The editor has the focus because the caret is taken away without it, as the end of the
  // blinking test checks. The "\r\n" makes two paragraphs, which the position test needs.
  CountingEditor* EditorWithText() {
    CountingEditor* editor = FocusedEditor();
    editor->LoadFromString("one two three\r\nfour five", "ANSI", true);
    Run();
    return editor;
  }
};

// Uses AddEditor without focus, text or Run, so the values are read before anything in the test
// has placed or shown the caret.
TEST_F(EditorCaretTest, ANewCaretHasItsStartingValues) {
  CountingEditor* editor = AddEditor();
  const TQZCaret& caret = editor->Caret();
  EXPECT_EQ(caret.X, 0);
  EXPECT_EQ(caret.Y, 0);
  EXPECT_EQ(caret.Width, 3);
  EXPECT_EQ(caret.Height, 16);
  EXPECT_FALSE(caret.IsShown());
  EXPECT_FALSE(caret.Blink);
  EXPECT_FALSE(caret.Created);
  EXPECT_FALSE(caret.Updated);
}

// One pass covers a whole period: drawn up to one millisecond before the blink time, gone at it,
// drawn again after a second one. Drawn is the phase of the blinking, IsShown the state that
// blinking leaves alone.
TEST_F(EditorCaretTest, BlinkingFlipsTheCaretAtTheBlinkTime) {
  struct Case {
    bool blink;
    unsigned time;
  } cases[] = {{true, TQZCaret::kBlinkTimeMs}, {false, TQZCaret::kNoBlinkTimeMs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blink);
    CountingEditor* editor = EditorWithText();
    TQZCaret& caret = editor->Caret();
    caret.Blink = c.blink;
    // Hiding first makes the next Show a real change, so the phase measured below starts at this
    // point of the clock and with the Blink value just set.
    caret.Show(false);
    caret.Show(true);
    ASSERT_TRUE(caret.IsShown());
    EXPECT_EQ(caret.BlinkTime(), c.time);
    EXPECT_TRUE(caret.Drawn());
    clock.Advance(c.time - 1);
    Run();
    EXPECT_TRUE(caret.Drawn()) << "flipped before the blink time";
    // Taken just before the last millisecond, so an increase can come only from the flip.
    const int invalidations = editor->Invalidations;
    clock.Advance(1);
    Run();
    EXPECT_FALSE(caret.Drawn());
    EXPECT_TRUE(caret.IsShown()) << "blinking does not hide the caret";
    EXPECT_GT(editor->Invalidations, invalidations) << "the window must be redrawn without the caret";
    clock.Advance(c.time);
    Run();
    EXPECT_TRUE(caret.Drawn());
    // Without the focus the blinking stops.
    AddEditor(150)->SetFocus();
    Run();
    EXPECT_FALSE(caret.IsShown());
    // If blinking went on without the focus, this further blink time would draw the caret again.
    clock.Advance(c.time);
    Run();
    EXPECT_FALSE(caret.Drawn());
    // The next case starts on a fresh form, where no second editor holds the focus. The editor and
    // caret of this pass must not be used after this point.
    form = std::make_unique<pw::TForm>(nullptr);
    form->SetBounds(0, 0, 400, 300);
  }
}

// The blinking caret shows only while the editor's form is the active one: another window
// of the program made active takes it off the screen, and activation brings it back.
TEST_F(EditorCaretTest, TheCaretShowsOnlyWhileItsFormIsActive) {
  CountingEditor* editor = FocusedEditor();
  editor->SetBounds(0, 0, form->Width(), form->Height());  // room for the first line
  // The caret on an empty first line: no letter beside it.
  editor->LoadFromString("\r\nfour five", "ANSI", true);
  Run();
  TQZCaret& caret = editor->Caret();
  caret.UpdatePosition();
  Run();
  ASSERT_TRUE(caret.Drawn());
  // Counts the black pixels inside the caret's rectangle in the form's back buffer. Caret
  // coordinates are relative to the editor, so FormOrigin is added; the mask drops the top byte
  // and leaves the colour.
  const auto caretPixels = [&] {
    const pw::TPoint o = editor->FormOrigin();
    int black = 0;
    for (int y = caret.Y; y < caret.Y + caret.Height; ++y)
      for (int x = caret.X; x < caret.X + std::max(caret.Width, 1); ++x)
        black += (form->BackBuffer().Pixel(o.X + x, o.Y + y) & 0xFFFFFF) == 0;
    return black;
  };
  // A solid caret one pixel wide already gives Height black pixels, so the bound does not depend
  // on the width.
  EXPECT_GE(caretPixels(), caret.Height) << "no caret while the form is active";
  pw::TForm other(nullptr);
  other.SetBounds(420, 0, 200, 100);
  other.EndLoading();
  other.Show();
  Run();
  ASSERT_FALSE(form->Active());
  EXPECT_EQ(caretPixels(), 0) << "the caret shows in a form that is not active";
  form->Activate(true);
  Run();
  EXPECT_TRUE(caret.Drawn());
  EXPECT_GE(caretPixels(), caret.Height) << "the caret did not come back with the activation";
}

TEST_F(EditorCaretTest, ASelectionHidesTheCaretUntilItGoes) {
  struct Case {
    std::uint32_t clipboardOptions;
    bool locked;
    bool hidden;
  } cases[] = {
      {0, false, true},
      {qzDontHideCaret, false, false},
      {0, true, false},  // a locked selection (text being dragged) keeps the caret
      {qzcoDontMoveCursorDuringDrag, true, true},
  };
  // Without options a selection hides the caret, and a locked one keeps it unless
  // qzcoDontMoveCursorDuringDrag is set.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.clipboardOptions << " " << c.locked);
    CountingEditor* editor = EditorWithText();
    TQZCaret& caret = editor->Caret();
    editor->ClipboardOptions = c.clipboardOptions;
    caret.UpdatePosition();
    ASSERT_TRUE(caret.IsShown());
    editor->SetSelection(0, 3, true);
    // The lock and the selection take effect on the caret with the UpdatePosition that follows.
    editor->Engine().GetDocument()->GetCursor().SelectionLocked = c.locked;
    caret.UpdatePosition();
    EXPECT_EQ(caret.HiddenBySelection(), c.hidden);
    EXPECT_EQ(caret.IsShown(), !c.hidden);
    caret.Show(true);
    EXPECT_EQ(caret.IsShown(), !c.hidden) << "showing does not beat the selection";
    editor->Engine().GetDocument()->GetCursor().SelectionLocked = false;
    editor->ClearSelection();
    caret.UpdatePosition();
    EXPECT_TRUE(caret.IsShown()) << "the caret comes back with the selection gone";
    editor->ClipboardOptions = 0;
  }
}

TEST_F(EditorCaretTest, ACaretInAReportRowIsNeverShown) {
  CountingEditor* editor = EditorWithText();
  TQZCaret& caret = editor->Caret();
  TParagraph* par = editor->Engine().GetDocument()->GetCursor().ActivePar;
  ASSERT_NE(par, nullptr);
  // Overwriting the type of the caret's own paragraph stands in for a real table row.
  for (std::uint8_t kind : {ptGroup, ptHeader, ptData, ptFooter}) {
    par->ParType = kind;
    caret.UpdatePosition();
    EXPECT_FALSE(caret.IsShown()) << int(kind);
    caret.Show(true);
    EXPECT_FALSE(caret.IsShown()) << int(kind);
  }
  par->ParType = ptP;
  caret.UpdatePosition();
  EXPECT_TRUE(caret.IsShown());
}

TEST_F(EditorCaretTest, ThePositionFollowsTheCursor) {
  CountingEditor* editor = EditorWithText();
  TQZCaret& caret = editor->Caret();
  editor->SetCaretPosInPar(0);
  caret.UpdatePosition();
  EXPECT_TRUE(caret.Updated);
  const int startX = caret.X, startY = caret.Y;
  EXPECT_GE(caret.Width, 1);
  EXPECT_GE(caret.Height, 4);
  // Offset 4 is the "t" of "two" on the same line, so X grows while Y stays.
  editor->SetCaretPosInPar(4);
  caret.UpdatePosition();
  EXPECT_GT(caret.X, startX);
  EXPECT_EQ(caret.Y, startY);
  doc::TQZRTFDataCursor& cursor = editor->Engine().GetDocument()->GetCursor();
  TParagraph* second = cursor.ActivePar->NextPar();
  ASSERT_NE(second, nullptr);
  cursor.PlaceCaret(second, 0);
  caret.UpdatePosition();
  EXPECT_GT(caret.Y, startY);
  int x = 0, y = 0, height = 0, width = 0;
  // The caret must agree exactly with the engine's own answer, not merely move in the right
  // direction.
  ASSERT_TRUE(editor->Engine().GetCaretPos(x, y, -1, nullptr, height, width));
  EXPECT_EQ(caret.X, x);
  EXPECT_EQ(caret.Y, y);
  EXPECT_TRUE(caret.IsShown());
}

}  // namespace
}  // namespace qz::editor::testing
