// A key typed into a paragraph of several whose lines keep their places paints again only the
// buffer's rows of that paragraph; the window then shows what a full repaint shows. A key that
// joins paragraphs or replaces a selection repaints the whole buffer. A key that makes a long
// paragraph wrap again paints the rows of the lines that changed: the window shows what a full
// repaint shows, and the rows of a line the key left alone are not painted.
#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/bitmap.h"
#include "platform/ui/input_simulator.h"
#include "richtext/document/data_block.h"
#include "richtext/document/environment.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/selection_attr.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"
#include "tests/richtext/editor/editor_layout.h"

namespace qz::editor::testing {
namespace {

constexpr pw::TColor kMark = 0x0000FF;
constexpr int kTabAt = 311;  // the tab in the long paragraph

class TypedRowsTest : public EditorTest {
 protected:
  // Pixels in which two pictures of the form differ.
  static int Differing(const pw::TBitmap& a, const pw::TBitmap& b) {
    int differing = 0;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x) differing += a.Pixel(x, y) != b.Pixel(x, y) ? 1 : 0;
    return differing;
  }
  // Pixels in which the picture differs from what a full repaint of the form shows.
  int DifferingFromFullRepaint(TQZCustomRtfEdit& editor, const pw::TBitmap& shown) {
    pw::TBitmap repainted;
    editor.Engine().BufferValid = false;
    form->PaintTo(repainted);
    return Differing(shown, repainted);
  }
};

TEST_F(TypedRowsTest, AKeyInOneParagraphPaintsItsRowsOnly) {
  struct Case {
    const char* name;
    int caret;      // in the typed paragraph
    int selection;  // characters selected from the caret on before the keys
    const char* keys;
    bool wholeBuffer;
    const char* layout;
  };
  const Case cases[] = {
      {"a letter", 7, 0, "x", false, "Above the text.|The parxagraph that is typed into.|Below the text."},
      {"letters", 7, 0, "xyz", false, "Above the text.|The parxyzagraph that is typed into.|Below the text."},
      {"backspace", 7, 0, "\b", false, "Above the text.|The paagraph that is typed into.|Below the text."},
      {"backspace joining", 0, 0, "\b", true, "Above the text.The paragraph that is typed into.|Below the text."},
      {"a letter over a selection", 7, 3, "x", true, "Above the text.|The parxaph that is typed into.|Below the text."},
  };
  CountingEditor* editor = FocusedEditor();
  const std::string text = "Above the text.\r\nThe paragraph that is typed into.\r\nBelow the text.";
  const int start = static_cast<int>(std::string("Above the text.").size()) + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor->LoadFromString(text, "ANSI", true);
    Run();
    if (c.selection > 0)
      editor->SetSelection(start + c.caret, c.selection, true);
    else
      editor->SetCPPosition(start + c.caret);
    Run();
    pw::TBitmap before;
    form->PaintTo(before);
    // A mark in the buffer's last row, far below the paragraph: only a whole repaint takes it.
    pw::TBitmap* buffer = doc::QZEnviroment()->SharedBuffer.get();
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(editor->Engine().BufferValid);
    const int markX = buffer->Width() - 1, markY = buffer->Height() - 1;
    buffer->SetPixel(markX, markY, kMark);

    pw::SimulateText(*form, c.keys);
    Run();

    EXPECT_EQ(Layout(*editor), c.layout);
    EXPECT_EQ(buffer->Pixel(markX, markY) != kMark, c.wholeBuffer);

    pw::TBitmap shown;
    form->PaintTo(shown);
    EXPECT_GT(Differing(before, shown), 0) << "the key does not show";
    EXPECT_EQ(DifferingFromFullRepaint(*editor, shown), 0) << "the window is not what a full repaint shows";
  }
}

TEST_F(TypedRowsTest, AKeyThatWrapsALongParagraphAgainPaintsTheChangedLines) {
  struct Case {
    const char* name;
    int (*caret)(const TParagraph& par);  // where the keys go
    const char* earlier;                  // keys typed and shown before the keys checked
    const char* keys;
    int keptLine;  // a line whose rows the keys leave alone (-1: none)
  };
  const Case cases[] = {
      {"a letter inside a line", [](const TParagraph& p) { return p.LineStart(2) + 3; }, "", "x", 0},
      {"a word pushed to the next line", [](const TParagraph& p) { return p.LineStart(2) - 3; }, "",
       "xxxxxxxxxxxx", 0},
      {"the word coming back", [](const TParagraph& p) { return p.LineStart(2) - 3; }, "xxxxxxxxxxxx",
       "\b\b\b\b\b\b\b\b\b\b\b\b", 0},
      {"a letter in place of another", [](const TParagraph& p) { return p.LineStart(2) + 3; }, "", "\bq", 0},
      {"a space at a line's end", [](const TParagraph& p) { return p.LineStart(2) - 1; }, "", " ", 0},
      {"a deletion joining lines", [](const TParagraph& p) { return p.LineStart(3) - 1; }, "", "\b\b\b\b\b\b\b\b", 0},
      {"a key in the last line", [](const TParagraph& p) { return p.LineStart(p.LastLineIndex()) + 2; }, "", "x", 0},
      {"a key before a tab", [](const TParagraph& p) { return p.LineStart(p.LineOfPos(kTabAt, false)) + 1; }, "", "x", 0},
      {"a letter in the first line", [](const TParagraph& p) { return p.LineStart(0) + 4; }, "", "x", -1},
  };
  // Wide enough for the page's lines: the caret never scrolls the view sideways.
  form->SetBounds(0, 0, 900, 320);
  CountingEditor* editor = FocusedEditor();
  editor->SetBounds(0, 0, 880, 300);
  Run();
  std::string text;
  const char* words[] = {"a", "manual", "page", "of", "several", "lines", "that", "wrap", "at", "the", "window's", "edge"};
  for (int i = 0; i < 150; ++i) text += std::string(words[i % 12]) + (i == 60 ? "\t" : " ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor->LoadFromString(text, "ANSI", true);
    Run();
    TParagraph* par = editor->GetBody()->FirstPar;
    ASSERT_GT(par->LineCount(), 5);
    ASSERT_EQ(par->CharAt(kTabAt), u'\t');
    const int caret = c.caret(*par);
    // A mark at the far right of the kept line's rows, where the window never shows the buffer.
    pw::TBitmap* buffer = doc::QZEnviroment()->SharedBuffer.get();
    ASSERT_NE(buffer, nullptr);
    int markY = -1;
    if (c.keptLine >= 0) {
      editor->SetCPPosition(par->LineStart(c.keptLine) + 1);
      Run();
      markY = editor->Caret().Y + editor->Caret().Height / 2 + editor->Engine().VertScrollPos -
              editor->Engine().BufferOrigin.Y;
    }
    editor->SetCPPosition(caret);
    Run();
    if (*c.earlier != 0) {
      pw::SimulateText(*form, c.earlier);
      Run();
    }
    ASSERT_TRUE(editor->Engine().BufferValid);
    const int markX = buffer->Width() - 1;
    if (markY >= 0) buffer->SetPixel(markX, markY, kMark);
    pw::TBitmap before, shown;
    before.Assign(form->BackBuffer());

    pw::SimulateText(*form, c.keys);
    Run();

    shown.Assign(form->BackBuffer());
    EXPECT_GT(Differing(before, shown), 0) << "the key does not show";
    if (markY >= 0) {
      EXPECT_EQ(buffer->Pixel(markX, markY), kMark)
          << "the rows of a line the key left alone were painted";
    }
    EXPECT_EQ(DifferingFromFullRepaint(*editor, shown), 0) << "the window is not what a full repaint shows";
  }
}

// Between the key and the reformat that follows it the view scrolls, or the buffer is declared
// stale and the window invalid: the lines noted before the key no longer describe the buffer,
// and the window is painted whole, as a full repaint shows it.
TEST_F(TypedRowsTest, AKeyOfAnotherColourAmongCharactersAllAlikeIsPainted) {
  // One run of one character over several lines: a character typed in another colour leaves
  // the text of every line but the last as it was, and the lines where they were.
  form->SetBounds(0, 0, 900, 320);
  CountingEditor* editor = FocusedEditor();
  editor->SetBounds(0, 0, 880, 300);
  Run();
  editor->LoadFromString(std::string(400, '-'), "ANSI", true);
  Run();
  TParagraph* par = editor->GetBody()->FirstPar;
  ASSERT_GT(par->LineCount(), 2);
  editor->SetCPPosition(5);
  Run();
  ASSERT_TRUE(editor->Engine().BufferValid);
  editor->GetTextCursor()->WritingModeAttr->SetColor(0x0000FF);
  pw::TBitmap before, shown;
  before.Assign(form->BackBuffer());
  pw::SimulateText(*form, "-");
  Run();
  shown.Assign(form->BackBuffer());
  ASSERT_NE(par->AttrWordAt(5), par->AttrWordAt(4)) << "the key took the writing colour";
  EXPECT_GT(Differing(before, shown), 0) << "the key does not show";
  EXPECT_EQ(DifferingFromFullRepaint(*editor, shown), 0) << "the window is not what a full repaint shows";
}

TEST_F(TypedRowsTest, AViewChangedBeforeTheReformatIsPaintedWhole) {
  struct Case {
    const char* name;
    void (*meanwhile)(TQZCustomRtfEdit& editor);
  };
  const Case cases[] = {
      {"scrolled", [](TQZCustomRtfEdit& editor) { editor.Engine().SetVertScrollPos(editor.Engine().VertScrollPos + 30); }},
      {"buffer stale",
       [](TQZCustomRtfEdit& editor) {
         // What made it stale: its top rows show something else.
         pw::TBitmap& buffer = *doc::QZEnviroment()->SharedBuffer;
         for (int y = 0; y < 20; ++y)
           for (int x = 0; x < buffer.Width(); ++x) buffer.SetPixel(x, y, kMark);
         editor.Engine().BufferValid = false;
         editor.Invalidate();
       }},
  };
  form->SetBounds(0, 0, 900, 320);
  CountingEditor* editor = FocusedEditor();
  editor->SetBounds(0, 0, 880, 300);
  Run();
  std::string text;
  for (int i = 0; i < 300; ++i) text += "word ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor->LoadFromString(text, "ANSI", true);
    Run();
    editor->SetCPPosition(editor->GetBody()->FirstPar->LineStart(2) - 2);
    Run();
    ASSERT_TRUE(editor->Engine().BufferValid);
    pw::TBitmap* buffer = doc::QZEnviroment()->SharedBuffer.get();
    ASSERT_NE(buffer, nullptr);
    const int markX = buffer->Width() - 1, markY = buffer->Height() - 1;
    buffer->SetPixel(markX, markY, kMark);
    editor->OnDelayedUpdate = [&](pw::TObject*, int& code, int) {
      if (code == QZUPD_REFORMAT) c.meanwhile(*editor);
    };
    pw::SimulateText(*form, "xxxxxxxxx");
    Run();
    editor->OnDelayedUpdate = nullptr;
    EXPECT_NE(buffer->Pixel(markX, markY), kMark) << "the buffer was not painted whole";
    pw::TBitmap shown;
    shown.Assign(form->BackBuffer());
    EXPECT_EQ(DifferingFromFullRepaint(*editor, shown), 0) << "the window is not what a full repaint shows";
  }
}

}  // namespace
}  // namespace qz::editor::testing
