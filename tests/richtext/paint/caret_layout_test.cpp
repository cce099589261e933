// The caret on a paragraph laid out in Arial (the Liberation Sans file that setup installs):
// its rectangles at the ends of wrapped lines, and vertical moves that keep the caret's x.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>

#include "platform/gfx/device_context.h"
#include "richtext/document/data_cursor.h"
#include "richtext/formatting/page_fill.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/paragraph_measure.h"
#include "tests/richtext/formatting/formatting_fixture.h"
#include "tests/richtext/paint/font_layout_fixture.h"

namespace qz::paint {
namespace {

class CaretLayoutTest : public testing::FontLayoutTest {
 protected:
  CaretLayoutTest() : FontLayoutTest(8000) {
    text_ = Par(u"The quick brown fox jumps over the lazy dog. Pack my box with five dozen jugs.");
    empty_ = Top(body);
    empty_->EndMarkAttr = word_;
    empty_->MarkChanged();
    body->Reformat(-1, -1);
    document.GetCursor().SetRTFDataBlock(body);
    paint_.SetDocument(&document, nullptr);
    paint_.SetActiveBlock(body);
    paint_.ScreenResolution = 96;
    paint_.LayoutResX = paint_.LayoutResY = 600;
    paint_.WindowWidth = 2000;
    paint_.WindowHeight = 2000;
    paint_.ArrangePages();
  }
  ~CaretLayoutTest() override { paint_.DetachDocument(); }
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Rect CaretAt(TParagraph* par, int pos, bool atLineEnd) {
    Rect r;
    EXPECT_TRUE(paint_.GetCaretRect(par, pos, atLineEnd, -1, -1, true, r.height, r.width, r.y, r.x));
    return r;
  }

  TQZRTFEnginePaint paint_{nullptr};
  TParagraph* text_ = nullptr;
  TParagraph* empty_ = nullptr;
};

TEST_F(CaretLayoutTest, AWrappedPositionShowsAtTheLineStartOrTheUpperLineEnd) {
  ASSERT_GE(text_->LineCount(), 2);
  ASSERT_EQ(paint_.DesktopPageCount(), 1);
  const int second = text_->LineStart(1);
  const Rect start = CaretAt(text_, 0, false);
  const Rect below = CaretAt(text_, second, false);
  const Rect upperEnd = CaretAt(text_, second, true);
  EXPECT_EQ(below.x, start.x);  // both lines start at the left margin
  EXPECT_GT(below.y, start.y);
  EXPECT_EQ(upperEnd.y, start.y);
  EXPECT_GT(upperEnd.x, start.x + 200);  // the far end of a line of some 4 inches
  // 12 point characters are about 16 pixels high at 96 dpi; "T" is some 10 wide.
  EXPECT_NEAR(start.height, 16, 3);
  EXPECT_NEAR(start.width, 10, 1);
  const Rect empty = CaretAt(empty_, 0, false);
  EXPECT_NEAR(empty.height, start.height, 2);  // the end mark of the same font
  EXPECT_GT(empty.y, below.y);
  // Shown, a caret of that height is 2 pixels wide.
  int x = 0, y = 0, height = 0, width = 0;
  ASSERT_TRUE(paint_.GetCaretPos(x, y, 0, empty_, height, width));
  EXPECT_EQ(width, 2);
  EXPECT_EQ(x, empty.x);
}

TEST_F(CaretLayoutTest, UpAndDownKeepTheXOnProportionalLines) {
  doc::TQZRTFDataCursor& cursor = document.GetCursor();
  cursor.SetRTFEngine(&paint_);
  ASSERT_GE(text_->LineCount(), 2);
  cursor.PlaceCaret(text_, 10);  // inside "brown"
  const int x = cursor.GetCaretX();
  ASSERT_TRUE(cursor.MoveDown());
  EXPECT_EQ(cursor.ActivePar, text_);
  EXPECT_EQ(text_->LineOfPos(cursor.CaretPos, false), 1);
  // The caret lands where the x of the line above falls, within a character.
  EXPECT_NEAR(cursor.GetCaretX(), x, 80);
  ASSERT_TRUE(cursor.MoveUp());
  // Back in the first line near the start; the remembered x is the larger of the two lines'.
  EXPECT_EQ(text_->LineOfPos(cursor.CaretPos, false), 0);
  EXPECT_NEAR(cursor.CaretPos, 10, 1);
  cursor.CaretAtLineEnd = false;
  cursor.PlaceCaret(text_, text_->CharCount);
  ASSERT_TRUE(cursor.MoveDown());  // into the empty paragraph below
  EXPECT_EQ(cursor.ActivePar, empty_);
}

}  // namespace
}  // namespace qz::paint
