// The wrapper's rulers and gutter: what a ruler update hands them, and links that are dropped
// whichever side is freed first.
#include <gtest/gtest.h>

#include "richtext/editor/rich_text_links.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/rich_text_fixture.h"

namespace qz::editor {
namespace {

// The rulers and gutter are created unattached; each test links them to the editor itself, so what
// they hold afterwards comes from that test's calls.
class RichTextLinksTest : public testing::RichTextTest {
 protected:
  RichTextLinksTest() {
    ruler = new TQZRulerLink(form.get());
    vRuler = new TQZRulerLink(form.get());
    gutter = new TQZCustomGutter(form.get());
  }
  TQZRulerLink* ruler;   // owned by the form, as the two below
  TQZRulerLink* vRuler;
  TQZCustomGutter* gutter;
};

TEST_F(RichTextLinksTest, RulerUpdatesHandOverScalingOriginAndMode) {
  // The left edge of 20 is nonzero so that the ruler's origin check can tell parent pixels from
  // the editor's own; the top stays 0, so the vertical origin needs no offset.
  rich->SetBounds(20, 0, 300, 120);
  ShowForm();
  LoadText("some text", 2);
  rich->SetQZRuler(ruler);
  rich->SetVRuler(vRuler);
  rich->SetQZGutter(gutter);
  EXPECT_EQ(gutter->Editor(), rich) << "the gutter follows its editor at once";
  rich->SetLayoutMode(7);
  rich->PostDelayedUpdate(QZUPD_RULERS);
  Run();
  ASSERT_GT(ruler->Redraws, 0);
  EXPECT_EQ(ruler->Editor, rich);
  EXPECT_EQ(ruler->Document, rich->GetRTFData());
  EXPECT_EQ(ruler->Zoom, rich->Engine().ZoomFactor);
  EXPECT_EQ(ruler->LayoutResolution, rich->Engine().GetLayoutXRes());
  EXPECT_EQ(ruler->DisplayMode, 3);
  EXPECT_EQ(vRuler->DisplayMode, 3);
  // The rectangle comes back bottom first and left last, so the argument order matters.
  int bottom = 0, right = 0, top = 0, left = 0;
  rich->Engine().GetParPageRect(Cursor().ActivePar, Cursor().CaretPos, -1, bottom, right, top, left);
  EXPECT_EQ(ruler->Origin, left + 20) << "the page's edge in the parent's pixels";
  EXPECT_EQ(vRuler->Origin, top);

  rich->SetLayoutMode(4);
  // A position update alone must also refresh the display mode: layout mode 4 takes the vertical
  // ruler from 3 to 0.
  rich->PostDelayedUpdate(QZUPD_RULERPOS);
  Run();
  EXPECT_EQ(ruler->DisplayMode, 3);
  EXPECT_EQ(vRuler->DisplayMode, 0) << "the vertical ruler shows the paper only from mode 6";
  rich->SetLayoutMode(0);
  rich->PostDelayedUpdate(QZUPD_RULERS);
  Run();
  EXPECT_EQ(ruler->DisplayMode, 0);
}

TEST_F(RichTextLinksTest, LinksAreDroppedWhicheverSideGoesFirst) {
  ShowForm();
  LoadText("x");
  rich->SetQZRuler(ruler);
  rich->SetVRuler(vRuler);
  rich->SetQZGutter(gutter);
  delete ruler;
  delete gutter;
  EXPECT_EQ(rich->QZRuler(), nullptr);
  EXPECT_EQ(rich->QZGutter(), nullptr);
  // Freeing one ruler must clear only its own link.
  EXPECT_EQ(rich->VRuler(), vRuler);
  rich->UpdateRulers();  // the freed ones are not touched

  auto* other = new TQZCustomGutter(form.get());
  rich->SetQZGutter(other);
  rich->UpdateRulers();
  // The link is shown to be set first, so the null after the delete is a real change.
  EXPECT_EQ(vRuler->Editor, rich);
  // From here rich dangles; only the gutter and ruler may be read.
  delete rich;
  EXPECT_EQ(other->Editor(), nullptr) << "a freed editor leaves its gutter";
  EXPECT_EQ(vRuler->Editor, nullptr) << "and its rulers";
}

}  // namespace
}  // namespace qz::editor
