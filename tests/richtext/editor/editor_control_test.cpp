#include <memory>

#include "platform/ui/application.h"
#include "richtext/document/data_collection.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

using EditorControlTest = EditorTest;

TEST_F(EditorControlTest, AnEditorWithoutAWindowPostsNothingAndLeavesNoTimer) {
  int dispatches = 0;
  {
    TQZCustomRtfEdit editor(nullptr);
    editor.AfterDelayedUpdate = [&](pw::TObject*, int&, int) { ++dispatches; };
    EXPECT_FALSE(editor.HandleAllocated());
    EXPECT_FALSE(editor.Engine().HasDocument());
    editor.SetXOffset(200);
    editor.StartRepaintTimer(QZUPD_REPAINTTIMER);
    EXPECT_FALSE(editor.RepaintTimerRunning());
    EXPECT_EQ(editor.GetXOffset(), 200);
  }
  clock.Advance(1000);
  Run();
  EXPECT_EQ(dispatches, 0);
}

}  // namespace
}  // namespace qz::editor::testing
