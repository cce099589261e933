// A key typed into a paragraph of several whose lines keep their places paints again only the
// buffer's rows of that paragraph; the window then shows what a full repaint shows. A key that
// joins paragraphs or replaces a selection repaints the whole buffer.
#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/bitmap.h"
#include "platform/ui/input_simulator.h"
#include "richtext/document/environment.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"
#include "tests/richtext/editor/editor_layout.h"

namespace qz::editor::testing {
namespace {

constexpr pw::TColor kMark = 0x0000FF;

class TypedRowsTest : public EditorTest {
 protected:
  // Pixels in which two pictures of the form differ.
  static int Differing(const pw::TBitmap& a, const pw::TBitmap& b) {
    int differing = 0;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x) differing += a.Pixel(x, y) != b.Pixel(x, y) ? 1 : 0;
    return differing;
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

    pw::TBitmap shown, repainted;
    form->PaintTo(shown);
    EXPECT_GT(Differing(before, shown), 0) << "the key does not show";
    editor->Engine().BufferValid = false;
    form->PaintTo(repainted);
    EXPECT_EQ(Differing(shown, repainted), 0) << "the window is not what a full repaint shows";
  }
}

}  // namespace
}  // namespace qz::editor::testing
