// The table-size picker, driven by the pointer as the dialog service sees it shown.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "platform/packs/table_size_picker.h"
#include "platform/ui/dialog_service.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pw {
namespace {

class TableSizePickerTest : public UiTest {
 protected:
  // The handlers capture locals of the test body by reference, so none may stay installed once the
  // test is over.
  ~TableSizePickerTest() override { SetDialogHandler(nullptr); }
  void Answer(std::function<void(TCustomForm&)> answer) { SetDialogHandler(std::move(answer)); }
};

TEST_F(TableSizePickerTest, PickerMarksTheBlockUnderThePointerAndGrows) {
  TTableSizePicker picker(nullptr);
  int rows = 0, columns = 0;
  // The handler plays the user while Choose has the picker on show, and its click decides what
  // Choose returns.
  Answer([&](TCustomForm& form) {
    auto& p = dynamic_cast<TTableSizePicker&>(form);
    EXPECT_EQ(p.ShownRows(), 5);
    // Row 5 is the last of the five rows shown, so reaching it makes the grid grow to six.
    p.TrackPoint(p.CellCentre(5, 2).X, p.CellCentre(5, 2).Y);
    EXPECT_EQ(p.SizeText(), "5 x 2");
    EXPECT_EQ(p.ShownRows(), 6) << "the last row reached adds one";
    p.TrackPoint(-5, 3);
    EXPECT_EQ(p.SizeText(), "Cancel") << "outside the cells nothing is marked";
    // Moving one column at a time lets the grid grow under the pointer until it hits its limit;
    // the remaining points lie outside the cells.
    for (int c = 1; c <= 30; ++c) p.TrackPoint(p.CellCentre(1, c).X, p.CellCentre(1, c).Y);
    EXPECT_EQ(p.ShownColumns(), TTableSizePicker::kMaxColumns) << "the grid stops growing";
    EXPECT_EQ(p.Columns(), 0) << "past the last column nothing is marked";
    const TPoint last = p.CellCentre(1, TTableSizePicker::kMaxColumns);
    p.TrackPoint(last.X, last.Y);
    EXPECT_EQ(p.Columns(), TTableSizePicker::kMaxColumns);
    // The click picks 2 by 3, whatever the earlier moves had marked.
    SimulateClick(form, p.CellCentre(2, 3).X, p.CellCentre(2, 3).Y);
  });
  ASSERT_TRUE(picker.Choose(form.get(), nullptr, rows, columns));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(columns, 3);

  Answer([](TCustomForm& form) {
    SimulateClick(form, 1, 1);  // the gap before the first cell
  });
  EXPECT_FALSE(picker.Choose(form.get(), nullptr, rows, columns));
  // The variables still hold the result of the first choice, which shows that a cancelled one does
  // not write to them.
  EXPECT_EQ(rows, 2) << "nothing chosen leaves the numbers alone";
}

}  // namespace
}  // namespace pw
