// The editor's mouse input driven through the headless backend: presses place the caret,
// double clicks select words, sentences, lines and paragraphs, small moves select nothing,
// selecting near the edges scrolls at the speeds the distance gives, and dragging selected
// text moves it (with one blank when it is a whole word) in one undo step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/input_simulator.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"
#include "tests/richtext/editor/editor_layout.h"

namespace qz::editor::testing {
namespace {

// Records the update codes posted, not only the dispatched ones.
class PostRecordingEditor : public CountingEditor {
 public:
  using CountingEditor::CountingEditor;
  // Stores the code and the current AutoScrollStep before forwarding, so a step is recorded as it
  // stood at the moment of the post, whatever the base class does next. Entry i of steps belongs
  // to entry i of posted only while both are cleared together.
  void PostDelayedUpdate(int code, int param) override {
    posted.push_back(code);
    steps.push_back(AutoScrollStep);
    CountingEditor::PostDelayedUpdate(code, param);
  }
  int Posted(int code) const { return static_cast<int>(std::count(posted.begin(), posted.end(), code)); }
  std::vector<int> posted;
  std::vector<int> steps;  // AutoScrollStep at each post
};

class EditorMouseTest : public EditorTest {
 protected:
  // Builds an editor 300 by 260 at the given top inside the shared form and loads the text. Only
  // the editor at top 0 shows the form and takes the focus, so a second one placed at 300 leaves
  // the first focused. Tests that loop delete the editor themselves before the next case builds
  // one on the same spot.
  PostRecordingEditor* Editor(const std::string& text, int top = 0) {
    clock.Advance(10000);  // a clock well past every click lock
    auto* editor = new PostRecordingEditor(form.get());
    form->SetBounds(0, 0, 400, 600);
    editor->SetBounds(0, top, 300, 260);
    editor->SetParent(form.get());
    Record(*editor);
    if (top == 0) {
      ShowForm();
      editor->SetFocus();
    }
    Run();
    editor->LoadFromString(text, "ANSI", true);
    Run();
    // Drops the codes posted while loading, so that tests count only what their own input causes.
    // The steps are not cleared here; a test that reads steps by index must clear them itself.
    editor->posted.clear();
    return editor;
  }
  // The window point (in the form) at the left edge of a character, in the middle of its line.
  pw::TPoint CharPoint(TQZCustomRtfEdit& editor, int parIndex, int pos) {
    TParagraph* par = editor.GetBody()->FirstPar;
    for (int i = 0; i < parIndex && par != nullptr; ++i) par = par->NextPar();
    EXPECT_NE(par, nullptr);
    int top = 0, x = 0, record = -1, bottom = 0, x2 = 0;
    // The two calls differ in their fourth argument: 2 yields the top of the line and 3 its
    // bottom. The x of the first call is used and that of the second is thrown away.
    EXPECT_TRUE(editor.Engine().GetCharacterWindowPos(nullptr, par, 2, top, x, record, pos));
    EXPECT_TRUE(editor.Engine().GetCharacterWindowPos(nullptr, par, 3, bottom, x2, record, pos));
    // The engine answers in the editor's coordinates while the simulator takes the form's, hence
    // the added Left and Top. For an editor at top 300 a line from 10 to 30 gives y = 20 + 300 =
    // 320.
    return pw::TPoint{x + editor.Left(), (top + bottom) / 2 + editor.Top()};
  }
  // Moves the pointer there first with no button held, so the press arrives at a place the pointer
  // has already reached and the move itself cannot count as dragging.
  void Press(pw::TPoint p) {
    pw::SimulateMouseMove(*form, p.X, p.Y);
    pw::SimulateMouseDown(*form, p.X, p.Y);
  }
  // The button flag has to travel with the move; without it the move would look like plain
  // hovering and neither selecting nor dragging would go on.
  void DragTo(pw::TPoint p) { pw::SimulateMouseMove(*form, p.X, p.Y, pw::MK_LBUTTON); }
  void Release(pw::TPoint p) { pw::SimulateMouseUp(*form, p.X, p.Y); }
  void Click(pw::TPoint p) { pw::SimulateClick(*form, p.X, p.Y); }
  // Compares paragraphs by address, not by text, and counts from 0. A null pointer or a paragraph
  // outside the body's list gives -1, which no expected index equals.
  static int ParIndexOf(TQZCustomRtfEdit& editor, const TParagraph* wanted) {
    int index = 0;
    for (TParagraph* par = editor.GetBody()->FirstPar; par != nullptr; par = par->NextPar(), ++index)
      if (par == wanted) return index;
    return -1;
  }
  std::string Selected(TQZCustomRtfEdit& editor) {
    AnsiString text;
    editor.GetSelText(text);
    return text;
  }
};

TEST_F(EditorMouseTest, APressAndReleasePlacesTheCaretAndClearsTheSelection) {
  PostRecordingEditor* editor = Editor("alpha beta gamma\r\nsecond line");
  struct Case {
    int par, pos;
  } cases[] = {{0, 6}, {0, 0}, {1, 7}, {0, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    // Selecting everything first gives the click a selection to clear; otherwise the check for no
    // selection would pass without the click doing anything.
    editor->SelectAll();
    ASSERT_TRUE(editor->HasSelection());
    Click(CharPoint(*editor, c.par, c.pos));
    Run();
    EXPECT_FALSE(editor->HasSelection());
    EXPECT_EQ(editor->GetCaretPosInPar(), c.pos);
    EXPECT_EQ(editor->GetCurrentParagraph(), c.par == 0 ? editor->GetFirstParagraph()
                                                        : editor->GetFirstParagraph()->NextPar());
    // Lets the double click time run out, so that the next case's click is not paired with this
    // one.
    clock.Advance(1000);
  }
}

TEST_F(EditorMouseTest, ADoubleClickSelectsTheWordAndASecondOneTheSentence) {
  PostRecordingEditor* editor = Editor("One two. Three four five. Six");
  // Character 16 is the "o" of "four", which covers 15 to 18, so the word must grow to both sides
  // of the pointer.
  const pw::TPoint four = CharPoint(*editor, 0, 16);
  Click(four);
  Click(four);
  Run();
  EXPECT_EQ(Selected(*editor), "four");
  // The second pair lands on a word that is already selected, and that is what widens the
  // selection to the sentence. It runs from 9 to 25, including the blank after the full stop.
  Click(four);
  Click(four);
  Run();
  EXPECT_EQ(Selected(*editor), "Three four five. ");
}

TEST_F(EditorMouseTest, TwoClicksFarApartAreTwoSingleClicks) {
  PostRecordingEditor* editor = Editor("One two three");
  Click(CharPoint(*editor, 0, 1));
  // The clock does not advance between the clicks, so only the distance from character 1 to
  // character 9 keeps them from forming a double click.
  Click(CharPoint(*editor, 0, 9));
  Run();
  EXPECT_FALSE(editor->HasSelection());
}

TEST_F(EditorMouseTest, AKeyRightAfterAClickEndsTheWaitAsASingleClick) {
  PostRecordingEditor* editor = Editor("One two three");
  const pw::TPoint two = CharPoint(*editor, 0, 5);
  Click(two);
  // Both presses hit the same point with no time between them, as in a real double click; the key
  // is the only thing that separates them.
  pw::SimulateKey(*form, pw::VK_SHIFT);
  pw::SimulateMouseDown(*form, two.X, two.Y);
  Release(two);
  Run();
  EXPECT_FALSE(editor->HasSelection()) << "the second press came after a key: no double click";
}

TEST_F(EditorMouseTest, ADoubleClickLeftOfTheLinesSelectsTheLineThenTheParagraph) {
  // A paragraph long enough to wrap over several lines.
  PostRecordingEditor* editor = Editor(
      "first words of a long paragraph that wraps over several lines of the narrow editor window here\r\nnext");
  TParagraph* par = editor->GetFirstParagraph();
  // With a single line the line and the paragraph would have the same length, and the two stages
  // of the test could not be told apart.
  ASSERT_GT(par->Lines.size(), 1u);
  pw::TPoint start = CharPoint(*editor, 0, 0);
  // Six pixels left of the first character lies beside the text but level with the first line, so
  // the hit still names that line.
  const pw::TPoint zone{start.X - 6, start.Y};
  Click(zone);
  Click(zone);
  Run();
  const int lineLength = par->LineLength(0);
  EXPECT_EQ(editor->GetSelLength(), lineLength);
  EXPECT_EQ(editor->GetSelStartPos(), 0);
  // The same double click again, now with the whole line selected, widens the selection from the
  // line to the paragraph.
  Click(zone);
  Click(zone);
  Run();
  EXPECT_EQ(editor->GetSelStartPos(), 0);
  // The length equals the paragraph's own character count, so nothing of the following "next" is
  // taken along.
  EXPECT_EQ(editor->GetSelLength(), par->CharCount);
}

TEST_F(EditorMouseTest, OnlyAMoveOfTwoPixelsStartsASelection) {
  struct Case {
    int dx;
    bool selects;
  } cases[] = {{1, false}, {0, false}, {40, true}};
  // Moves of 0 and 1 pixel must count as a plain click, and 40 pixels must select. A fresh editor
  // for each distance keeps a selection from one case out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    PostRecordingEditor* editor = Editor("alpha beta gamma delta");
    const pw::TPoint from = CharPoint(*editor, 0, 6);
    Press(from);
    DragTo({from.X + c.dx, from.Y});
    Release({from.X + c.dx, from.Y});
    Run();
    EXPECT_EQ(editor->HasSelection(), c.selects);
    clock.Advance(1000);
    delete editor;
  }
}

TEST_F(EditorMouseTest, AShiftPressExtendsTheSelectionFromTheCaret) {
  PostRecordingEditor* editor = Editor("alpha beta gamma delta");
  // The caret at 2, inside "alpha", is the fixed end of the selection; the shift press at 13,
  // inside "gamma", supplies the moving end.
  editor->SetCPPosition(2);
  const pw::TPoint to = CharPoint(*editor, 0, 13);
  pw::SimulateMouseMove(*form, to.X, to.Y);
  // The messages are posted by hand because the Press and Release helpers have no way to pass the
  // shift flag.
  pw::Application().PostInput(form->Handle(), pw::WM_LBUTTONDOWN, pw::MK_LBUTTON | pw::MK_SHIFT,
                              pw::MAKELPARAM(to.X, to.Y));
  pw::Application().PostInput(form->Handle(), pw::WM_LBUTTONUP, pw::MK_SHIFT, pw::MAKELPARAM(to.X, to.Y));
  Run();
  // From the caret to the press (the selection grows by whole words).
  EXPECT_LE(editor->GetSelStartPos(), 2);
  EXPECT_GE(editor->GetSelStartPos() + editor->GetSelLength(), 13);
  // The whole text is 22 characters long, so this shows that the selection ends before the end of
  // "delta" even when it grows to the end of "gamma".
  EXPECT_LT(editor->GetSelStartPos() + editor->GetSelLength(), 22);
}

TEST_F(EditorMouseTest, WithOneClickHyperlinksAClickOnALinkFiresTheLinkEvent) {
  for (bool oneClick : {true, false}) {
    SCOPED_TRACE(oneClick);
    PostRecordingEditor* editor = Editor("see ");
    // The link goes in after "see ", so its text "site" covers characters 4 to 7 and the click at
    // 7 below falls on its last letter.
    editor->SetCPPosition(4);
    ASSERT_NE(editor->InsertHyperlink("site", "http://example.test/"), nullptr);
    Run();
    editor->OneClickHyperlink = oneClick;
    std::vector<std::string> fired;
    // The handler writes to a local of the loop body. The editor is deleted before that vector
    // goes out of scope, so the reference stays valid for as long as the handler can run.
    editor->HyperLinkEvent = [&](pw::TObject*, const AnsiString& text, const AnsiString& url, int) {
      fired.push_back(text + "|" + url);
    };
    Click(CharPoint(*editor, 0, 7));
    Run();
    EXPECT_EQ(fired, oneClick ? std::vector<std::string>{"site|http://example.test/"} : std::vector<std::string>{});
    clock.Advance(1000);
    delete editor;
  }
}

TEST_F(EditorMouseTest, AWebLinkTheTestEventAcceptsFiresTheLinkEventOnAClickOrADoubleClick) {
  struct Case {
    const char* name;
    bool oneClick, doubleClick, accept;
    int at;  // the character clicked
    std::vector<std::string> fired;
  } cases[] = {
      {"one click on the link", true, false, true, 6, {"www.example.test|www.example.test"}},
      {"one click refused by the test", true, false, false, 6, {}},
      {"one click on plain text", true, false, true, 1, {}},
      {"a click without one-click links", false, false, true, 6, {}},
      {"a double click, one-click links or not", false, true, true, 6, {"www.example.test|www.example.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostRecordingEditor* editor = Editor("see www.example.test now");
    editor->OneClickHyperlink = c.oneClick;
    std::vector<std::string> asked, fired;
    editor->OnTestForLinkEvent = [&](pw::TObject*, TParagraph* par, int& pos, int& len, bool& isLink) {
      std::string word;
      for (int i = pos; i < pos + len; ++i) word += static_cast<char>(par->CharAt(i));
      asked.push_back(word);
      isLink = c.accept && word.rfind("www.", 0) == 0;
    };
    editor->HyperLinkEvent = [&](pw::TObject*, const AnsiString& text, const AnsiString& url, int number) {
      fired.push_back(text + "|" + url);
      EXPECT_EQ(number, 0);
    };
    const pw::TPoint p = CharPoint(*editor, 0, c.at);
    Click(p);
    if (c.doubleClick) Click(p);
    Run();
    EXPECT_EQ(fired, c.fired);
    // The offered words are checked only for clicks on the link that can open it; in the remaining
    // cases the test does not depend on whether the event was asked.
    if (c.at == 6 && (c.oneClick || c.doubleClick)) {
      // The word around the pointer is offered whole.
      EXPECT_NE(std::find(asked.begin(), asked.end(), "www.example.test"), asked.end());
    }
    if (c.doubleClick) {
      EXPECT_EQ(Selected(*editor), "") << "the link event stops the double click";
    }
    clock.Advance(1000);
    delete editor;
  }
}

TEST_F(EditorMouseTest, WithoutDragAndDropAPressOnTheSelectionSelectsAnew) {
  PostRecordingEditor* editor = Editor("alpha beta gamma delta");
  editor->ClipboardOptions |= 1u << 0;  // no drag and drop at all
  editor->SetSelection(6, 4, false);
  const pw::TPoint from = CharPoint(*editor, 0, 7);
  const pw::TPoint to = CharPoint(*editor, 0, 17);
  Press(from);
  // A small move of 3 pixels first gets past the limit for a plain click, then the long move
  // follows, as with a real pointer.
  DragTo({from.X + 3, from.Y});
  DragTo(to);
  Release(to);
  Run();
  EXPECT_EQ(Layout(*editor), "alpha beta gamma delta");
  // The press at 7 lies inside "beta", and selecting by whole words takes the start back to 6.
  // That equals the old selection's start, so the greater length below is what proves a new
  // selection.
  EXPECT_EQ(editor->GetSelStartPos(), 6);
  EXPECT_GT(editor->GetSelLength(), 4) << "the move selected up to the pointer";
}

// The step is the distance beyond the edge, divided by 3 without remainder, plus 1: 5 pixels give
// 1 + 1 = 2 and 7 give 2 + 1 = 3. Points up to a few pixels inside an edge scroll too, with a
// negative distance at the right and bottom, so 3 pixels inside gives -1 + 1 = 0.
TEST_F(EditorMouseTest, AutoScrollSpeedsFollowTheDistanceBeyondTheEdge) {
  PostRecordingEditor* editor = Editor("text");
  const int width = editor->ClientWidth(), height = editor->ClientHeight();
  struct Case {
    int x, y;
    int code, step;
    bool result;
  } cases[] = {
      {width + 5, 50, QZUPD_SCROLLRIGHT, 2, false},  // posted, but the caret keeps following
      {width - 3, 50, QZUPD_SCROLLRIGHT, 0, false},  // (-3) div 3 + 1
      {50, -7, QZUPD_SCROLLUP, 3, true},
      {50, 1, QZUPD_SCROLLUP, 1, true},
      {50, height + 6, QZUPD_SCROLLDOWN, 3, true},
      {50, height - 3, QZUPD_SCROLLDOWN, 0, true},  // (-3) div 3 + 1
      {1, 50, 0, -1, false},  // the left edge scrolls only a view that is scrolled
      {50, 50, 0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    editor->posted.clear();
    // -1 is a step the cases with scrolling never expect, so finding it afterwards proves that no
    // step was set.
    editor->AutoScrollStep = -1;
    EXPECT_EQ(editor->TestAutoScroll(c.x, c.y), c.result);
    EXPECT_EQ(editor->AutoScrollRepeat, c.result);
    EXPECT_EQ(editor->AutoScrollStep, c.step);
    EXPECT_EQ(editor->posted, c.code == 0 ? std::vector<int>{} : std::vector<int>{c.code});
  }
  // With scrolling switched off, even a point 30 pixels below the edge must post nothing.
  editor->SetEditOptions(editor->GetEditOptions() | QZOpt(qzNoAutoScroll));
  editor->posted.clear();
  EXPECT_FALSE(editor->TestAutoScroll(50, height + 30));
  EXPECT_TRUE(editor->posted.empty());
}

TEST_F(EditorMouseTest, SelectingBelowTheBottomEdgeScrollsDownUntilThePointerReturns) {
  PostRecordingEditor* editor = Editor("alpha beta gamma delta");
  const pw::TPoint from = CharPoint(*editor, 0, 2);
  Press(from);
  // Starts a real selection before the pointer leaves the editor, since the scrolling under test
  // belongs to selecting.
  DragTo({from.X + 30, from.Y});
  Run();
  editor->posted.clear();
  // Both lists are emptied together, so that steps[0] below is the step of the first code posted
  // from here on.
  editor->steps.clear();
  // Nine pixels under the client area, in the form's coordinates; the expected step is 9 / 3 + 1 =
  // 4.
  const int below = editor->Top() + editor->ClientHeight() + 9;
  DragTo({from.X + 30, below});
  DragTo({from.X + 40, from.Y});  // back inside: the scrolling stops
  Release({from.X + 40, from.Y});
  Run();
  // Must be an assertion that ends the test: with nothing posted, steps would be empty and reading
  // steps[0] would be out of range.
  ASSERT_GE(editor->Posted(QZUPD_SCROLLDOWN), 1);
  EXPECT_EQ(editor->steps[0], 9 / 3 + 1);
  EXPECT_FALSE(editor->AutoScrollRepeat);
  EXPECT_TRUE(editor->HasSelection()) << "the selection still follows the pointer";
}

TEST_F(EditorMouseTest, ReleasingTheButtonStopsTheScrolling) {
  PostRecordingEditor* editor = Editor("alpha beta gamma delta");
  const pw::TPoint from = CharPoint(*editor, 0, 2);
  Press(from);
  DragTo({from.X + 30, from.Y});
  Run();
  const int below = editor->Top() + editor->ClientHeight() + 30;
  DragTo({from.X + 30, below});
  Release({from.X + 30, below});
  Run();
  EXPECT_FALSE(editor->AutoScrollRepeat);
  // One or two posts may happen before the release is handled. A repeat that kept running would
  // post more.
  EXPECT_LE(editor->Posted(QZUPD_SCROLLDOWN), 2) << "no scrolling goes on after the release";
}

TEST_F(EditorMouseTest, PanningWithTheMiddleButtonScrollsFromTheAnchor) {
  PostRecordingEditor* editor = Editor("text");
  struct Case {
    int dy, code, step;
  } cases[] = {{25, QZUPD_SCROLLDOWN, 3}, {5, QZUPD_SCROLLUP, 1}, {-25, QZUPD_SCROLLUP, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dy);
    // The anchor is set directly, without a press of the middle button, and set again for each
    // case so that every distance is measured from 50.
    editor->PanAnchorY = 50;
    editor->posted.clear();
    EXPECT_TRUE(editor->TestVertAutoScroll(10, 50 + c.dy));
    EXPECT_EQ(editor->posted, std::vector<int>{c.code});
    EXPECT_EQ(editor->AutoScrollStep, c.step);
  }
}

// ---------------------------------------------------------------- dragging text

TEST_F(EditorMouseTest, DraggingAWholeWordBetweenBlanksCarriesOneBlank) {
  // The selected "beta" covers 6 to 9. Dropped at 17, "beta " goes in before "delta"; dropped at
  // 16, " beta" goes in after "gamma". Either way one blank leaves with the word, so no double
  // blank stays behind and none is missing at the new place.
  struct Case {
    int dropPos;
    const char* result;
  } cases[] = {
      {17, "alpha gamma beta delta"},  // before a word: the trailing blank goes along
      {16, "alpha gamma beta delta"},  // on the blank after a word: the leading blank goes along
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropPos);
    PostRecordingEditor* editor = Editor("alpha beta gamma delta");
    editor->SetSelection(6, 4, false);
    const pw::TPoint from = CharPoint(*editor, 0, 7);
    const pw::TPoint to = CharPoint(*editor, 0, c.dropPos);
    Press(from);
    DragTo({from.X + 3, from.Y});
    DragTo(to);
    Release(to);
    Run();
    EXPECT_EQ(Layout(*editor), c.result);
    // Searches for the word instead of comparing the whole selection, because the blank carried
    // along may be selected too.
    EXPECT_NE(Selected(*editor).find("beta"), std::string::npos) << "the moved text stays selected";
    EXPECT_FALSE(editor->GetTextCursor()->SelectionLocked);
    delete editor;
  }
}

TEST_F(EditorMouseTest, DroppingTheSelectionOntoItselfChangesNothing) {
  PostRecordingEditor* editor = Editor("alpha beta gamma delta");
  editor->SetSelection(6, 4, false);
  const pw::TPoint from = CharPoint(*editor, 0, 7);
  // Character 8 is still inside the selected 6 to 9, so the drop has no new place to go to.
  const pw::TPoint to = CharPoint(*editor, 0, 8);
  Press(from);
  DragTo({from.X + 3, from.Y});
  DragTo(to);
  Release(to);
  Run();
  EXPECT_EQ(Layout(*editor), "alpha beta gamma delta");
  EXPECT_EQ(editor->GetSelStartPos(), 6);
  EXPECT_EQ(editor->GetSelLength(), 4);
}

TEST_F(EditorMouseTest, AMoveByDragUndoesInOneStep) {
  PostRecordingEditor* editor = Editor("alpha beta gamma delta");
  // The recorder is attached after the text is loaded, so loading is not part of the history and
  // the second Undo below has nothing to take back.
  doc::TQZDocumentUndo undo(editor->GetRTFData());
  editor->GetRTFData()->UndoRecorder = &undo;
  editor->GetBody()->Undo = 1;
  editor->SetSelection(6, 4, false);
  const pw::TPoint from = CharPoint(*editor, 0, 7);
  const pw::TPoint to = CharPoint(*editor, 0, 17);
  Press(from);
  DragTo({from.X + 3, from.Y});
  DragTo(to);
  Release(to);
  Run();
  ASSERT_EQ(Layout(*editor), "alpha gamma beta delta");
  // The move removes the text in one place and inserts it in another; a single Undo must reverse
  // both.
  EXPECT_TRUE(editor->Undo());
  Run();
  EXPECT_EQ(Layout(*editor), "alpha beta gamma delta");
  EXPECT_FALSE(editor->Undo()) << "nothing older was recorded";
  // The recorder is a local object and the editor is not deleted in this test, so the document
  // must let go of the pointer before the recorder is destroyed.
  editor->GetRTFData()->UndoRecorder = nullptr;
}

TEST_F(EditorMouseTest, BetweenTwoEditorsTheTextIsCopiedUnlessTheSourceAlwaysDeletes) {
  for (bool alwaysDelete : {false, true}) {
    SCOPED_TRACE(alwaysDelete);
    PostRecordingEditor* source = Editor("alpha beta gamma");
    // Sits below the source, which ends at 260, so the two do not overlap and a drag can pass from
    // one to the other within the form.
    PostRecordingEditor* target = Editor("one two", 300);
    Run();
    if (alwaysDelete) target->ClipboardOptions |= 1u << 2;  // the dropping editor decides
    source->SetSelection(6, 4, false);
    const pw::TPoint from = CharPoint(*source, 0, 7);
    const pw::TPoint to = CharPoint(*target, 0, 4);
    Press(from);
    DragTo({from.X + 3, from.Y});
    DragTo(to);
    Release(to);
    Run();
    // The drop at 4 is before "two", so "beta " arrives with its trailing blank. When the source
    // deletes, it loses the same blank and reads "alpha gamma".
    EXPECT_EQ(Layout(*target), "one beta two");
    EXPECT_EQ(Layout(*source), alwaysDelete ? "alpha gamma" : "alpha beta gamma");
    delete target;
    delete source;
  }
}

TEST_F(EditorMouseTest, AnEditorRefusingDropsFromOutsideLeavesItsText) {
  PostRecordingEditor* source = Editor("alpha beta gamma");
  PostRecordingEditor* target = Editor("one two", 300);
  Run();
  target->ClipboardOptions |= 1u << 1;  // drops only from itself
  bool asked = false;
  // The handler notes that it was called and refuses. The option alone would not show whether the
  // application is still asked.
  target->OnDragOver = [&](pw::TObject*, pw::TObject*, int, int, pw::TDragState, bool& accept) {
    asked = true;
    accept = false;
  };
  source->SetSelection(6, 4, false);
  const pw::TPoint from = CharPoint(*source, 0, 7);
  const pw::TPoint to = CharPoint(*target, 0, 4);
  Press(from);
  DragTo({from.X + 3, from.Y});
  DragTo(to);
  Release(to);
  Run();
  EXPECT_TRUE(asked) << "the application's handler decides";
  EXPECT_EQ(Layout(*target), "one two");
  EXPECT_EQ(Layout(*source), "alpha beta gamma");
  EXPECT_FALSE(source->GetTextCursor()->SelectionLocked) << "the end of the drag unlocks the selection";
}

// Positions count as in the layout text "to [first last] now": the field opens at 3 and closes at
// 14, so 7 is inside "first" and 17 inside "now". Only text that itself holds a field is refused
// inside a field; plain text may go there.
TEST_F(EditorMouseTest, DraggingOverAMergeFieldKeepsTheTextOutOfIt) {
  struct Case {
    const char* name;
    bool names;        // the target shows field names
    bool sourceField;  // the dragged text holds a field
    int over;          // the target's character under the pointer
    bool accept;
    int caret;  // where the target's caret ends
  } cases[] = {
      {"text with a field, inside a field", false, true, 7, false, 7},
      {"plain text, inside a field", false, false, 7, true, 7},
      {"text with a field, outside fields", false, true, 17, true, 17},
      {"names shown: the caret stands before the field", true, true, 5, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostRecordingEditor* source = Editor("alpha  gamma");
    PostRecordingEditor* target = Editor("to  now", 300);
    Run();
    if (c.sourceField) {
      // Position 6 lies between the two blanks, so the field has a blank on both sides. Selecting
      // 13 characters then takes in the whole field, while 5 take only "alpha".
      source->SetCPPosition(6);
      ASSERT_NE(source->InsertMergeField("CITY", "Rome", "", 0, 0), nullptr);
    }
    target->SetCPPosition(3);
    ASSERT_NE(target->InsertMergeField("NAME", "first last", "", 0, 0), nullptr);
    ASSERT_EQ(Layout(*target), "to [first last] now");
    target->SetShowMergeFieldNames(c.names);
    Run();
    source->SetSelection(0, c.sourceField ? 13 : 5, false);
    // Bit 256 of the contents reports a field in the selection. Checking it first makes sure the
    // case really drags what its name says.
    ASSERT_EQ((source->GetTextCursor()->GetSelectionContents() & 256) != 0, c.sourceField);
    const pw::TPoint p = CharPoint(*target, 0, c.over);
    // Starts as the opposite of the expected answer, so DragOver has to set the value itself for
    // the check to pass.
    bool accept = !c.accept;
    // Called directly, without a mouse drag, so the form's point is turned back into the target's
    // own coordinates.
    target->DragOver(source, p.X - target->Left(), p.Y - target->Top(), pw::TDragState::dsDragMove, accept);
    EXPECT_EQ(accept, c.accept);
    // The caret follows the pointer even when the drop is refused, as the first case shows with 7.
    EXPECT_EQ(target->GetTextCursor()->CaretPos, c.caret);
    delete target;
    delete source;
  }
}

TEST_F(EditorMouseTest, TheQueryAndTheDropEventsCanStopAMoveByDrag) {
  struct Case {
    const char* name;
    bool refuseQuery, abortDrop;
    const char* layout;
  } cases[] = {
      {"both allow", false, false, "alpha gamma beta delta"},
      {"the query refuses: the move selects instead", true, false, "alpha beta gamma delta"},
      {"the drop is aborted", false, true, "alpha beta gamma delta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostRecordingEditor* editor = Editor("alpha beta gamma delta");
    std::vector<bool> queried;
    // The flag comes in as true when the editor would allow the drag, and the handler can only be
    // seen to change it by writing false. The incoming value is recorded before that.
    editor->OnQueryDrag = [&](pw::TObject*, bool& doit, int, int) {
      queried.push_back(doit);
      if (c.refuseQuery) doit = false;
    };
    std::vector<int> drops;
    editor->BeforeDropText = [&](pw::TObject* destination, int, int, TParagraph* par, int pos, pw::TObject* source,
                                 bool& abort) {
      EXPECT_EQ(destination, editor);
      EXPECT_EQ(source, editor);
      EXPECT_EQ(par, editor->GetFirstParagraph());
      drops.push_back(pos);
      abort = c.abortDrop;
    };
    editor->SetSelection(6, 4, false);
    const pw::TPoint from = CharPoint(*editor, 0, 7);
    const pw::TPoint to = CharPoint(*editor, 0, 17);
    Press(from);
    DragTo({from.X + 3, from.Y});
    DragTo(to);
    Release(to);
    Run();
    EXPECT_EQ(Layout(*editor), c.layout);
    EXPECT_EQ(queried, std::vector<bool>{true}) << "asked once, with the drag allowed";
    // The place is counted in the text before the move: 17 is the start of "delta" while "beta" is
    // still at 6. An aborted drop reports it as well, but a refused query never gets as far as a
    // drop.
    EXPECT_EQ(drops, c.refuseQuery ? std::vector<int>{} : std::vector<int>{17}) << "the drop names the hit place";
    EXPECT_FALSE(editor->GetTextCursor()->SelectionLocked);
    clock.Advance(1000);
    delete editor;
  }
}

// Selecting with the pointer below the text (the body under the page's last line, or the
// footer area) or in the top margin, where the pointer gives the caret no place of its own.
TEST_F(EditorMouseTest, SelectingBesideTheTextTakesTheMovingEndToItsLinesEdge) {
  // The drag starts at the press, passes through a via character and ends at a point in the wanted
  // area. The via character decides which line the moving end belongs to, and the direction of the
  // selection decides which edge of that line it takes.
  struct Case {
    const char* name;
    int pressPar, pressPos, viaPar, viaPos;
    int area;  // HitArea of the point the drag ends at
    int startPar, startPos, endPar, endPos;
  } cases[] = {
      // Dragging selects whole words: the end within "theta" (4..9) is its end, 9.
      {"forward below the last line", 0, 6, 2, 4, 5, 0, 6, 2, 14},
      {"forward into the footer area", 0, 6, 2, 4, 2, 0, 6, 2, 14},
      {"backward into the top margin", 2, 9, 1, 6, 1, 1, 0, 2, 9},
      {"forward into the top margin", 0, 6, 1, 6, 1, 0, 6, 1, 13},  // stays at "epsilon"'s end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostRecordingEditor* editor = Editor("alpha beta gamma\r\ndelta epsilon zeta\r\neta theta iota");
    // Without this the points outside the text could start scrolling and shift the lines under the
    // pointer.
    editor->SetEditOptions(editor->GetEditOptions() | QZOpt(qzNoAutoScroll));
    form->SetBounds(0, 0, 400, 640);
    editor->SetBounds(0, 0, 300, 600);
    editor->SetZooming(50);  // the whole page in the window
    Run();
    const pw::TPoint press = CharPoint(*editor, c.pressPar, c.pressPos);
    const pw::TPoint via = CharPoint(*editor, c.viaPar, c.viaPos);
    const int x = via.X - editor->Left();
    int y = -1;
    // Finds the first row, from the top down, where the hit test succeeds and reports the wanted
    // area. It stays on the via character's x, so the last move of the drag is purely vertical.
    for (int row = 0; row < editor->ClientHeight() && y < 0; ++row)
      if (editor->SetMouseDownPoint(x, row, false) && editor->HitArea == c.area) y = row;
    ASSERT_GE(y, 0) << "no point in the area";
    const pw::TPoint end{via.X, y + editor->Top()};
    Press(press);
    // The first small move goes towards the via character, to the right or to the left, so the
    // selection starts out in the direction it will keep on that line.
    DragTo({press.X + (via.X > press.X ? 3 : -3), press.Y});
    DragTo(via);
    DragTo(end);
    Release(end);
    Run();
    doc::TQZRTFDataCursor& cursor = *editor->GetTextCursor();
    // Both ends are read as paragraph and position, since a selection across paragraphs cannot be
    // checked by one offset within a paragraph.
    int startPos = 0, endPos = 0;
    TParagraph* start = cursor.GetSelStart(startPos);
    TParagraph* last = cursor.GetSelEnd(endPos);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(ParIndexOf(*editor, start), c.startPar);
    EXPECT_EQ(startPos, c.startPos);
    EXPECT_EQ(ParIndexOf(*editor, last), c.endPar);
    EXPECT_EQ(endPos, c.endPos);
    EXPECT_FALSE(editor->AutoScrollRepeat);
    delete editor;
    clock.Advance(1000);
  }
}

}  // namespace
}  // namespace qz::editor::testing
