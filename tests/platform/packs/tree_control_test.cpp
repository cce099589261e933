// The tree view: item storage and order, moves, deletion with the selection, expand and
// collapse with the handlers' consent, sorting, the update bracket, painting and mouse
// input on the headless backend; the splitter and the toolbar beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/packs/splitter.h"
#include "platform/packs/toolbar.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/scroll_bar.h"

namespace pw {
namespace {

// The form has no owner and holds the tree at its top left corner, so a point simulated on the
// form is the same point in the tree. The form owns the tree and the other controls the tests
// make, which is why those stay raw pointers.
class TreeControlTest : public ::testing::Test {
 protected:
  TreeControlTest() {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 200);
    tree = new TTreeControl(form.get());
    tree->SetParent(form.get());
    tree->SetBounds(0, 0, 200, 200);
  }
  // The form goes first, then the queue is emptied, so that messages still waiting do not run into
  // the next test.
  ~TreeControlTest() override {
    form.reset();
    Application().ProcessMessages();
  }
  // Leaves the form shown and fully painted, so a later NeedsPaint answers only for what the test
  // did after this call.
  void Show() {
    form->Show();
    Application().ProcessMessages();
    form->PaintInvalid();
  }
  void Click(int x, int y) {
    SimulateClick(*form, x, y);
    Application().ProcessMessages();
  }
  static std::vector<std::string> Texts(const std::vector<TTreeNode*>& items) {
    std::vector<std::string> texts;
    for (const TTreeNode* item : items) texts.push_back(item->Text());
    return texts;
  }

  std::unique_ptr<TForm> form;
  TTreeControl* tree = nullptr;
};

TEST_F(TreeControlTest, ItemsListDepthFirstAndMoveUnderAParent) {
  TTreeNode* a = tree->Add("a");
  TTreeNode* b = tree->Add("b");
  a->AddChild("a1");
  TTreeNode* c = tree->Add("c");
  c->AddChild("c1");
  c->MoveTo(a);  // c, with its child, becomes a's last child
  EXPECT_EQ(Texts(tree->AllItems()), (std::vector<std::string>{"a", "a1", "c", "c1", "b"}));
  // The refused and accepted moves are told apart by counts like this one: c has left the top
  // level, so only a and b remain.
  EXPECT_EQ(tree->TopCount(), 2);
  EXPECT_EQ(c->Parent(), a);
  // Levels count from 0 at the top: a is 0, c is now 1 and c1 followed its parent down to 2.
  EXPECT_EQ(c->Item(0)->Level(), 2);
  a->MoveTo(c);  // under its own descendant: refused
  EXPECT_EQ(a->Parent(), nullptr);
  // Without an index the item goes last among its new siblings, so b stays second, after a.
  b->MoveTo(nullptr);
  EXPECT_EQ(tree->TopItem(1), b);
}

TEST_F(TreeControlTest, ItemDataAndColumns) {
  TTreeNode* item = tree->Add("Title");
  // The number is above 2147483647, so it would not survive being kept in a signed 32-bit field.
  item->SetData(4000000000LL);
  item->SetColumnText(1, "Y");
  EXPECT_EQ(item->Data(), 4000000000LL);
  EXPECT_EQ(item->ColumnText(0), "");  // never set
  EXPECT_EQ(item->ColumnText(1), "Y");
  EXPECT_EQ(item->ColumnText(7), "");
}

TEST_F(TreeControlTest, DeletingTheSelectedBranchClearsTheSelectionSilently) {
  TTreeNode* a = tree->Add("a");
  TTreeNode* a1 = a->AddChild("a1");
  int changes = 0;
  tree->OnAfterSelectionChange = [&](TObject*) { ++changes; };
  tree->SetSelected(a1);
  tree->SetSelected(a1);  // no change, no event
  EXPECT_EQ(changes, 1);
  // Deleting a takes a1 with it, and a1 is the selected item. The selection has to become null
  // rather than point at a freed node, and the count of changes stays at 1. Neither pointer may be
  // used after this line.
  tree->Delete(a);
  EXPECT_EQ(tree->Selected(), nullptr);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(tree->ItemCount(), 0);
}

TEST_F(TreeControlTest, ExpandAndCollapseAskTheHandlers) {
  TTreeNode* a = tree->Add("a");
  TTreeNode* leaf = tree->Add("leaf");
  std::vector<std::string> asked;
  bool allow_collapse = false;
  // The handler is asked before the tree settles whether there is anything to open, so a child
  // added here still lets the expansion go through. The unnamed flag is left alone, which allows
  // it.
  tree->OnItemExpand = [&](TObject*, TTreeNode* item, bool&) {
    asked.push_back("expand " + item->Text());
    if (!item->HasChildren()) item->AddChild("loaded");  // children come on demand
  };
  tree->OnItemCollapse = [&](TObject*, TTreeNode* item, bool& allow) {
    asked.push_back("collapse " + item->Text());
    allow = allow_collapse;
  };
  leaf->Expand(false);  // nothing to open, no button: no question
  EXPECT_FALSE(leaf->Expanded());
  // With no children yet, a would be passed over like the leaf above; the forced button is what
  // gets its handler asked.
  a->SetForceExpandButton(true);
  a->Expand(false);
  EXPECT_TRUE(a->Expanded());
  EXPECT_EQ(a->Count(), 1);
  a->Collapse(false);  // refused
  EXPECT_TRUE(a->Expanded());
  allow_collapse = true;
  a->Collapse(false);
  EXPECT_FALSE(a->Expanded());
  // The leaf is missing from the list because its handler never ran, while the refused collapse is
  // there because the question came before the refusal.
  EXPECT_EQ(asked, (std::vector<std::string>{"expand a", "collapse a", "collapse a"}));
}

TEST_F(TreeControlTest, DeletingChildrenLeavesTheItemClosedAndMakeVisibleOpensAncestors) {
  TTreeNode* a = tree->Add("a");
  TTreeNode* a1 = a->AddChild("a1");
  TTreeNode* a11 = a1->AddChild("a11");
  a11->MakeVisible();
  EXPECT_TRUE(a->Expanded());
  EXPECT_TRUE(a1->Expanded());
  // Only rows whose ancestors are all open are listed, so seeing a11 here proves that both a and
  // a1 were opened.
  EXPECT_EQ(Texts(tree->VisibleItems()), (std::vector<std::string>{"a", "a1", "a11"}));
  // The whole branch goes, a11 included, which leaves one item. With nothing beneath it, a must
  // not stay marked as open.
  a->DeleteChildren();
  EXPECT_FALSE(a->Expanded());
  EXPECT_EQ(tree->ItemCount(), 1);
}

TEST_F(TreeControlTest, FullExpandOpensEveryLevelAndFullCollapseClosesThem) {
  TTreeNode* a = tree->Add("a");
  a->AddChild("a1")->AddChild("a11");
  tree->FullExpand();
  EXPECT_EQ(tree->VisibleItems().size(), 3u);
  tree->FullCollapse();
  EXPECT_EQ(tree->VisibleItems().size(), 1u);
}

TEST_F(TreeControlTest, SortAllIsStableOnEveryLevelWithTheCustomCompare) {
  // The sort key is kept as text in column 0. Each item needs one, since std::stoi throws on an
  // empty string.
  const auto add = [](TTreeNode* item, const char* sort) { item->SetColumnText(0, sort); };
  TTreeNode* x = tree->Add("x");
  add(x, "2");
  add(tree->Add("y"), "1");
  add(tree->Add("z"), "2");
  add(x->AddChild("x2"), "9");
  add(x->AddChild("x1"), "-3");
  tree->OnCompareItems = [](TObject*, TTreeNode* a, TTreeNode* b) {
    return std::stoi(a->ColumnText(0)) - std::stoi(b->ColumnText(0));
  };
  tree->SortAll();
  // At the top the keys are x 2, y 1, z 2, so y comes first and x stays ahead of z because equal
  // keys keep their order. Under x, -3 goes before 9, which swaps x2 and x1.
  EXPECT_EQ(Texts(tree->AllItems()), (std::vector<std::string>{"y", "x", "x1", "x2", "z"}));
}

TEST_F(TreeControlTest, UpdateBracketRepaintsOnceAtTheEnd) {
  Show();
  EXPECT_FALSE(form->NeedsPaint());
  tree->BeginUpdate();
  tree->BeginUpdate();
  tree->Add("a");
  // The brackets nest: this closes the inner one only, so the added item must not ask for a
  // repaint until the outer one ends.
  tree->EndUpdate();
  EXPECT_FALSE(form->NeedsPaint());
  tree->EndUpdate();
  EXPECT_TRUE(form->NeedsPaint());
}

TEST_F(TreeControlTest, PaintsTheSelectedRowHighlightedAndClicksSelectOrToggle) {
  TTreeNode* a = tree->Add("Alpha");
  a->AddChild("Child");
  TTreeNode* b = tree->Add("Beta");
  Show();
  const int row = tree->ItemHeight();
  // Alpha is closed, so its child takes no row and Beta is the second one.
  EXPECT_EQ(tree->ItemAt(50, row + 2), b);
  EXPECT_EQ(tree->ItemAt(50, 5 * row), nullptr);

  Click(40, row + row / 2);  // on Beta's text
  EXPECT_EQ(tree->Selected(), b);
  form->PaintInvalid();
  bool highlighted = false;
  // Looks for a single highlight pixel anywhere in Beta's row, so the test does not depend on
  // where the glyphs fall. The system colour is turned into its RGB value first, as the buffer
  // holds plain colours.
  for (int x = 14; x < 120 && !highlighted; ++x)
    for (int y = row; y < 2 * row && !highlighted; ++y)
      highlighted = form->BackBuffer().Pixel(x, y) == ColorToRGB(clHighlight);
  EXPECT_TRUE(highlighted);

  Click(6, row / 2);  // on Alpha's expand button
  EXPECT_TRUE(a->Expanded());
  EXPECT_EQ(tree->Selected(), b);
  // This point showed Beta before. With Alpha open, Child has taken the second row and pushed Beta
  // down.
  EXPECT_EQ(tree->ItemAt(50, row + 2)->Text(), "Child");
}

TEST_F(TreeControlTest, AClickOnACheckBoxTogglesItAndTellsTheForm) {
  TTreeNode* a = tree->Add("Alpha");
  TTreeNode* child = a->AddChild("Child");
  TTreeNode* b = tree->Add("Beta");
  for (TTreeNode* item : tree->AllItems()) item->SetCheckBox(true);
  std::vector<std::string> told;
  tree->OnItemChecked = [&](TObject*, TTreeNode* item) {
    told.push_back(item->Text() + (item->Checked() ? " on" : " off"));
  };
  child->SetChecked(true);  // set in code: nobody is told
  EXPECT_TRUE(child->Checked());
  a->Expand(false);
  Show();
  const int row = tree->ItemHeight();
  // Alpha is open, so the rows are Alpha, Child, Beta, and Beta is at index 2.
  Click(20, 2 * row + row / 2);  // Beta's box, after the expand-button column
  Click(20 + tree->Indent(), row + row / 2);  // the child's box, one indent further
  Click(20, 2 * row + row / 2);
  // The child's click reports off because the code had already checked it, and that earlier change
  // is absent from the list.
  EXPECT_EQ(told, (std::vector<std::string>{"Beta on", "Child off", "Beta off"}));
  EXPECT_EQ(tree->Selected(), nullptr);  // a box click selects nothing
  Click(60, row / 2);  // Alpha's text selects and leaves its box alone
  EXPECT_EQ(tree->Selected(), a);
  EXPECT_FALSE(a->Checked());
  EXPECT_EQ(told.size(), 3u);
  EXPECT_FALSE(b->Checked());
}

TEST_F(TreeControlTest, MoveToAnIndexPlacesAmongTheNewSiblings) {
  TTreeNode* a = tree->Add("a");
  TTreeNode* b = tree->Add("b");
  TTreeNode* c = tree->Add("c");
  TTreeNode* a1 = a->AddChild("a1");
  c->MoveTo(nullptr, 0);
  EXPECT_EQ(Texts(tree->AllItems()), (std::vector<std::string>{"c", "a", "a1", "b"}));
  // An index counts siblings only: c is 0, a is 1 and b is 2, although a1 stands before b in the
  // full list.
  EXPECT_EQ(b->Index(), 2);
  b->MoveTo(a, 0);
  // By now a holds b and then a1. The index 99 is brought back to the last place, so a1 ends at 1.
  a1->MoveTo(a, 99);  // past the end: last
  EXPECT_EQ(Texts(tree->AllItems()), (std::vector<std::string>{"c", "a", "b", "a1"}));
  EXPECT_EQ(a1->Index(), 1);
  a->MoveTo(b, 0);  // under its own child: refused
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(a->Index(), 1);
}

TEST_F(TreeControlTest, VerticalScrollMessagesMoveTheFirstRowWithinTheItems) {
  for (int i = 0; i < 20; ++i) tree->Add("item " + std::to_string(i));
  // The height is exactly five rows, so with 20 items the first row can go no further than 20 - 5
  // = 15.
  tree->SetBounds(0, 0, 200, 5 * tree->ItemHeight());
  Show();
  ASSERT_EQ(tree->RowsShown(), 5);
  tree->Perform(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(tree->TopRow(), 1);
  EXPECT_EQ(tree->ItemAt(10, 2)->Text(), "item 1");
  tree->Perform(WM_VSCROLL, SB_PAGEDOWN);
  // A page is the five rows shown, so the first row goes from 1 to 6.
  EXPECT_EQ(tree->TopRow(), 6);
  tree->Perform(WM_VSCROLL, SB_BOTTOM);
  EXPECT_EQ(tree->TopRow(), 15);  // the last row shows at the bottom
  tree->Perform(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(tree->TopRow(), 15);
  tree->Perform(WM_VSCROLL, SB_LINEUP);
  EXPECT_EQ(tree->TopRow(), 14);
  tree->Perform(WM_VSCROLL, SB_TOP);
  // Already at the top, so one more line up must leave the first row at 0 and not at -1.
  tree->Perform(WM_VSCROLL, SB_LINEUP);
  EXPECT_EQ(tree->TopRow(), 0);
  // What is painted follows: the first row shows the first item shown.
  tree->Perform(WM_VSCROLL, SB_LINEDOWN);
  form->PaintInvalid();
  Click(40, tree->ItemHeight() / 2);
  EXPECT_EQ(tree->Selected()->Text(), "item 1");
  // The first row was 1 here. It has to return to 0, or an emptied tree would stay scrolled past
  // its end.
  tree->Clear();
  EXPECT_EQ(tree->TopRow(), 0);
}

TEST_F(TreeControlTest, HitItemIsOnTheButtonImageOrTextOnly) {
  TTreeNode* a = tree->Add("Alpha");
  TTreeNode* child = a->AddChild("Child");
  a->Expand(false);
  Show();
  const int row = tree->ItemHeight();
  EXPECT_EQ(tree->HitItem(4, row / 2), a);     // the expand button
  EXPECT_EQ(tree->HitItem(20, row / 2), a);    // the text
  EXPECT_EQ(tree->HitItem(190, row / 2), nullptr);  // right of the text
  // The same x hits the button on Alpha's row; one level down the button sits further right, so
  // this point is empty.
  EXPECT_EQ(tree->HitItem(4, row + row / 2), nullptr);  // the child's indent
  EXPECT_EQ(tree->HitItem(40, row + row / 2), child);
  EXPECT_EQ(tree->HitItem(40, 3 * row), nullptr);
}

TEST_F(TreeControlTest, ColumnCellsAreDrawnByTheHandlerOrAsText) {
  TTreeNode* a = tree->Add("Alpha");
  a->SetColumnText(1, "7");
  // Each entry is a column number and a width. The columns are set against the right edge: 20 + 30
  // = 50 of the 200 pixels, so the first cell runs from 150 to 170 and the second from 170 to 200.
  tree->SetColumns({TTreeColumn{1, 20}, TTreeColumn{2, 30}});
  std::vector<std::string> drawn;
  tree->OnDrawColumn = [&](TObject*, TTreeNode* item, int column, TCanvas& canvas, const TRect& cell, bool& default_draw) {
    drawn.push_back(item->Text() + " " + std::to_string(column) + " at " + std::to_string(cell.Left) + "-" +
                    std::to_string(cell.Right));
    if (column == 1) {
      canvas.Brush().SetColor(clRed);
      canvas.FillRect(cell);
      // Column 1 is fully painted by the handler, so the text "7" must not be drawn over it.
      // Column 2 leaves the flag as it came.
      default_draw = false;
    }
  };
  Show();
  // The row may be painted more than once, so only the first two calls are compared.
  ASSERT_GE(drawn.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(drawn.begin(), drawn.begin() + 2),
            (std::vector<std::string>{"Alpha 1 at 150-170", "Alpha 2 at 170-200"}));
  EXPECT_EQ(form->BackBuffer().Pixel(160, 5), ColorToRGB(clRed));
}

TEST_F(TreeControlTest, ItalicItemsPaintSlanted) {
  TTreeNode* a = tree->Add("Wide text");
  Show();
  std::vector<TColor> upright;
  for (int y = 0; y < tree->ItemHeight(); ++y)
    for (int x = 0; x < 200; ++x) upright.push_back(form->BackBuffer().Pixel(x, y));
  a->SetItalic(true);
  EXPECT_TRUE(a->Italic());
  // This repaints only what is invalid, so the comparison also depends on SetItalic having marked
  // the item for painting.
  form->PaintInvalid();
  std::vector<TColor> slanted;
  for (int y = 0; y < tree->ItemHeight(); ++y)
    for (int x = 0; x < 200; ++x) slanted.push_back(form->BackBuffer().Pixel(x, y));
  EXPECT_NE(upright, slanted);
}

TEST_F(TreeControlTest, WithAutoDragAPressAndAMoveStartDragging) {
  tree->Add("Alpha");
  tree->Add("Beta");
  Show();
  int starts = 0;
  tree->OnStartDrag = [&](TObject*, TObject*&) { ++starts; };
  const int row = tree->ItemHeight();
  // Without AutoDrag a press and a move only select.
  SimulateMouseDown(*form, 30, row / 2);
  SimulateMouseMove(*form, 30, row / 2 + 8, MK_LBUTTON);
  SimulateMouseUp(*form, 30, row / 2 + 8);
  Application().ProcessMessages();
  EXPECT_EQ(starts, 0);
  tree->SetAutoDrag(true);
  // A move within the threshold, then one past it.
  SimulateMouseDown(*form, 30, row + row / 2);
  // Two pixels each way is too little to start a drag, though the press has already selected Beta.
  // The later move, five pixels down from the press, is enough.
  SimulateMouseMove(*form, 32, row + row / 2 + 2, MK_LBUTTON);
  Application().ProcessMessages();
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(tree->Selected()->Text(), "Beta");
  SimulateMouseMove(*form, 30, row + row / 2 + 5, MK_LBUTTON);
  Application().ProcessMessages();
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(tree->Dragging());
  SimulateMouseUp(*form, 30, row + row / 2 + 5);
  Application().ProcessMessages();
  EXPECT_FALSE(tree->Dragging());
  // A press on nothing arms nothing.
  SimulateMouseDown(*form, 30, 5 * row);
  // Only two rows hold items, so the press at the sixth row has nothing to drag, however far the
  // mouse then goes.
  SimulateMouseMove(*form, 30, 6 * row, MK_LBUTTON);
  SimulateMouseUp(*form, 30, 6 * row);
  Application().ProcessMessages();
  EXPECT_EQ(starts, 1);
}

TEST_F(TreeControlTest, SplitterDragResizesItsTarget) {
  auto* left = new TTreeControl(form.get());
  left->SetParent(form.get());
  left->SetBounds(0, 0, 100, 200);
  auto* splitter = new TSplitter(form.get());
  splitter->SetParent(form.get());
  splitter->SetBounds(100, 0, 4, 200);
  splitter->SetTarget(left);
  splitter->SetMinSize(40);
  // The fixture's tree covers the same area as the new controls, so it is hidden to keep the mouse
  // input from reaching it.
  tree->SetVisible(false);
  int moves = 0;
  splitter->OnMoved = [&](TObject*) { ++moves; };
  Show();
  SimulateMouseDown(*form, 101, 50);
  SimulateMouseMove(*form, 131, 50, MK_LBUTTON);
  Application().ProcessMessages();
  // The press was one pixel inside the splitter, and that offset is kept: 131 - 101 = 30 pixels of
  // travel turn the width of 100 into 130.
  EXPECT_EQ(left->Width(), 130);
  EXPECT_EQ(splitter->Left(), 130);
  SimulateMouseMove(*form, 0, 50, MK_LBUTTON);  // never below the minimum
  Application().ProcessMessages();
  EXPECT_EQ(left->Width(), 40);
  SimulateMouseUp(*form, 0, 50);
  Application().ProcessMessages();
  // Two moves and a release give two events in all.
  EXPECT_EQ(moves, 2);
}

TEST_F(TreeControlTest, ToolbarPlacesVisibleChildrenInARow) {
  auto* bar = new TToolBar(form.get());
  bar->SetParent(form.get());
  std::vector<TTreeControl*> parts;
  for (int i = 0; i < 3; ++i) {
    auto* part = new TTreeControl(form.get());
    part->SetParent(bar);
    // The widths differ, 20, 21 and 22, so a place worked out from the wrong child would show.
    part->SetBounds(0, 0, 20 + i, 10);
    parts.push_back(part);
  }
  parts[1]->SetVisible(false);
  bar->SetBounds(0, 0, 200, 30);
  EXPECT_EQ(parts[0]->Left(), 2);
  // The child is centred in the height of the bar: (30 - 10) / 2 = 10.
  EXPECT_EQ(parts[0]->Top(), 10);
  // A margin of 2, the first child's 20 and a gap of 2 give 24. The hidden child adds neither its
  // width nor a gap.
  EXPECT_EQ(parts[2]->Left(), 2 + 20 + 2);
}

}  // namespace
}  // namespace pw
