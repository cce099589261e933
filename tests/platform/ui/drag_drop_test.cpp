// Dragging controls inside the process: the pointer's moves go to the control under it, the
// release drops onto the one that accepted, the source always hears the end, and Escape or a
// control going away ends the drag cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/drag_drop.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

// Records its drag calls; accepts drops while `accepts` is set.
class DragProbe : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  bool accepts = false;
  // Add points this at the fixture's log; every override writes through it without a check, so a
  // probe must have it before any input arrives.
  std::vector<std::string>* log = nullptr;
  void DragOver(TObject* source, int x, int y, TDragState state, bool& accept) override {
    const char* kind = state == TDragState::dsDragEnter ? "enter" : state == TDragState::dsDragMove ? "move" : "leave";
    log->push_back(Text() + " " + kind + (state == TDragState::dsDragLeave ? "" : " " + std::to_string(x) + "," +
                                                                                    std::to_string(y)));
    // The answer is given afresh on each call, so changing `accepts` takes effect at the next drag
    // event, not at once.
    accept = accepts;
    (void)source;
  }
  void DragDrop(TObject* source, int x, int y) override {
    // The cast holds because only probes start drags in these tests.
    log->push_back(Text() + " drop " + std::to_string(x) + "," + std::to_string(y) +
                   (source == nullptr ? "" : " from " + static_cast<TControl*>(source)->Text()));
  }
  void DoEndDrag(TObject* target, int, int) override {
    // A null target means that no control took the drop, and it is logged as "nowhere".
    log->push_back(Text() + " end " + (target == nullptr ? "nowhere" : static_cast<TControl*>(target)->Text()));
  }
  void MouseMove(TShiftState shift, int x, int y) override {
    // Ordinary moves are logged too, so a move that bypassed the drag and went straight to a
    // control would upset the expected lists.
    log->push_back(Text() + " mousemove");
    TCustomControl::MouseMove(shift, x, y);
  }
};

class DragDropTest : public UiTest {
 protected:
  // The probes share one log, which makes the order of calls between source and target checkable.
  DragProbe* Add(const char* name, int x, int y) {
    auto* p = new DragProbe(form.get());
    p->SetText(name);
    p->SetBounds(x, y, 50, 40);
    p->SetParent(form.get());
    p->log = &log;
    return p;
  }
  void Run() { Application().ProcessMessages(); }
  std::vector<std::string> log;
};

TEST_F(DragDropTest, TheReleaseDropsOntoTheControlThatAccepted) {
  DragProbe* a = Add("a", 0, 0);
  DragProbe* b = Add("b", 100, 0);
  b->accepts = true;
  ShowForm();
  a->BeginDrag();
  ASSERT_TRUE(a->Dragging());
  SimulateMouseMove(*form, 10, 10, MK_LBUTTON);
  // Form coordinates become the target's own: b's left edge is at 100, so 110,12 is logged as
  // 10,12.
  SimulateMouseMove(*form, 110, 12, MK_LBUTTON);
  SimulateMouseMove(*form, 111, 12, MK_LBUTTON);
  SimulateMouseUp(*form, 112, 13);
  Run();
  // The release counts as a last move before it drops, hence "b move 12,13" ahead of the drop at
  // the same point. After a drop b hears no leave, and the source is told last.
  EXPECT_EQ(log, (std::vector<std::string>{"a enter 10,10", "a leave", "b enter 10,12", "b move 11,12",
                                           "b move 12,13", "b drop 12,13 from a", "a end b"}));
  EXPECT_FALSE(DragManager().Dragging());
}

TEST_F(DragDropTest, ADropNobodyAcceptedEndsNowhere) {
  DragProbe* a = Add("a", 0, 0);
  Add("b", 100, 0);
  ShowForm();
  a->BeginDrag();
  // With no move beforehand, the release itself has to find b and enter it; b refuses, so there is
  // no drop.
  SimulateMouseUp(*form, 110, 10);
  Run();
  EXPECT_EQ(log, (std::vector<std::string>{"b enter 10,10", "a end nowhere"}));
}

TEST_F(DragDropTest, EscapeCancelsAndTheMouseGoesBackToTheControls) {
  DragProbe* a = Add("a", 0, 0);
  DragProbe* b = Add("b", 100, 0);
  b->accepts = true;
  ShowForm();
  a->BeginDrag();
  SimulateMouseMove(*form, 110, 10, MK_LBUTTON);
  SimulateKey(*form, VK_ESCAPE);
  // No button is held in this move, and it is queued behind Escape, so it arrives when the drag is
  // already over and reaches b as a plain mouse move.
  SimulateMouseMove(*form, 112, 10);
  Run();
  EXPECT_EQ(log, (std::vector<std::string>{"b enter 10,10", "b leave", "a end nowhere", "b mousemove"}));
}

TEST_F(DragDropTest, AControlGoingAwayLeavesTheDrag) {
  DragProbe* a = Add("a", 0, 0);
  DragProbe* b = Add("b", 100, 0);
  b->accepts = true;
  ShowForm();
  a->BeginDrag();
  SimulateMouseMove(*form, 110, 10, MK_LBUTTON);
  // The queue must be emptied before b is deleted, so that b really is the current, accepting
  // target when it goes away.
  Run();
  delete b;
  SimulateMouseUp(*form, 110, 10);
  Run();
  EXPECT_EQ(log.back(), "a end nowhere");
  // The second drag covers the other side: deleting the source must end the drag without any
  // release.
  a->BeginDrag();
  delete a;
  EXPECT_FALSE(DragManager().Dragging());
}

}  // namespace
}  // namespace pw
