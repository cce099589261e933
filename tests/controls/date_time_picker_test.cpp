// The date-time picker: the year calendar's layout, the time grids, quick buttons with and
// without the weekend rule, day clamping on month and year changes, the parts offered, the
// chosen value, and a run inside the drop-down loop driven by clicks (saved as a PNG).
#include "controls/date_time_picker.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "platform/core/date_time_format.h"
#include "platform/packs/string_grid.h"
#include "platform/ui/ext_controls.h"
#include "tests/controls/drop_down_test_support.h"
#include "tests/platform/ui/ui_fixture.h"

namespace qex {
namespace {

using pw::EncodeDate;
using pw::EncodeTime;
using pw::TDateTime;

// Friday 16 March 2007, 10:20.
TDateTime FixedPickerNow() { return EncodeDate(2007, 3, 16) + EncodeTime(10, 20, 0, 0); }

// Fixture with a picker that has no owner, so the unique_ptr alone decides when it goes. Most
// tests press its buttons directly; the last two run it inside the drop-down loop.
class PickerTest : public pw::UiTest {
 protected:
  PickerTest() {
    // Set before the picker is built, so that the picker never sees the real clock.
    pw::SetNowSource(&FixedPickerNow);
    picker = std::make_unique<TqexDateTimeComboForm>(nullptr);
  }
  ~PickerTest() override {
    // The picker is destroyed while the fixed clock is still in place, and the clock is put back
    // afterwards.
    picker.reset();
    pw::SetNowSource(nullptr);
  }
  // Built from the picker's year, month and day, so it shows the date being edited whatever the
  // set buttons or the date box say.
  std::string PickedDate() const {
    return pw::FormatDateTime("dd/mm/yyyy", EncodeDate(picker->Year(), picker->Month(), picker->Day()));
  }
  // The centre of a grid cell in the picker's client coordinates.
  pw::TPoint CellCentre(pw::TStringGrid* grid, int col, int row) {
    const pw::TRect r = grid->CellRect(col, row);
    const pw::TPoint o = grid->FormOrigin();
    return {o.X + (r.Left + r.Right) / 2, o.Y + (r.Top + r.Bottom) / 2};
  }
  // Like CellCentre, this gives a point in the picker's client coordinates, which is what Click
  // expects.
  pw::TPoint Centre(pw::TControl* c) {
    const pw::TPoint o = c->FormOrigin();
    return {o.X + c->Width() / 2, o.Y + c->Height() / 2};
  }
  void Click(pw::TPoint p) { pw::SimulateClick(*picker, p.X, p.Y); }

  std::unique_ptr<TqexDateTimeComboForm> picker;
  PostedCalls calls;
};

TEST_F(PickerTest, TheYearCalendarStartsEveryMonthUnderItsWeekday) {
  picker->SetupPicker(true, true, EncodeDate(2007, 3, 15) + EncodeTime(9, 30, 0, 0));
  pw::TStringGrid* g = picker->DateGrid;
  // A month starts at most 6 columns in and has up to 31 days, so 37 day columns are enough; the
  // first column holds the month names. The 13 rows are the weekday header and 12 months.
  EXPECT_EQ(g->ColCount(), 38);
  EXPECT_EQ(g->RowCount(), 13);
  EXPECT_EQ(g->ColWidths(0), 68);
  EXPECT_EQ(g->ColWidths(37), 19);
  EXPECT_EQ(g->Cells(1, 0), "M");
  EXPECT_EQ(g->Cells(6, 0), "S");
  EXPECT_EQ(g->Cells(8, 0), "M");
  // Weekdays repeat every 7 columns from Monday in column 1, so column 37 is the second of its
  // week, a Tuesday.
  EXPECT_EQ(g->Cells(37, 0), "T");
  EXPECT_EQ(g->Cells(0, 1), "January");
  EXPECT_EQ(g->Cells(0, 12), "December");
  // 1 March 2007 is a Thursday.
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(g->Cells(c, 3), "") << c;
  // With the 1st in column 4, day d stands in column d + 3: the 31st in 34 and the current 15th in
  // 18.
  EXPECT_EQ(g->Cells(4, 3), "01");
  EXPECT_EQ(g->Cells(34, 3), "31");
  EXPECT_EQ(g->Cells(35, 3), "");
  // The current cell is the picker's day.
  EXPECT_EQ(g->Row(), 3);
  EXPECT_EQ(g->Col(), 18);
  EXPECT_EQ(picker->ShowDate->Text(), "15/03/2007");
  EXPECT_EQ(picker->YearMinus->Caption(), "2006");
  EXPECT_EQ(picker->YearPlus->Caption(), "2008");
  // February of a leap year (2008 starts it on a Friday) ends at 29.
  picker->YearPlus->Click();
  EXPECT_EQ(g->Cells(5, 2), "01");
  EXPECT_EQ(g->Cells(33, 2), "29");
  EXPECT_EQ(g->Cells(34, 2), "");
}

TEST_F(PickerTest, TimeGridsCarryTheirLabelsAndFollowTheTime) {
  picker->SetupPicker(true, true, EncodeDate(2007, 3, 15) + EncodeTime(14, 37, 0, 0));
  pw::TStringGrid* h = picker->HourGrid;
  pw::TStringGrid* m = picker->MinuteGrid;
  // Hours fill two rows of 12 and minutes four rows of 15. The first cell of each row carries a
  // name in place of its number.
  EXPECT_EQ(h->Cells(0, 0), "Midnight");
  EXPECT_EQ(h->Cells(1, 0), "01");
  EXPECT_EQ(h->Cells(11, 0), "11");
  EXPECT_EQ(h->Cells(0, 1), "Noon");
  EXPECT_EQ(h->Cells(11, 1), "23");
  EXPECT_EQ(m->Cells(0, 0), "on the hour");
  EXPECT_EQ(m->Cells(14, 0), "14");
  EXPECT_EQ(m->Cells(0, 1), "quarter past");
  EXPECT_EQ(m->Cells(0, 2), "half past");
  EXPECT_EQ(m->Cells(1, 2), "31");
  EXPECT_EQ(m->Cells(0, 3), "quarter to");
  EXPECT_EQ(m->Cells(14, 3), "59");
  // 14:37 is hour 12 + 2, so row 1 and column 2, and minute 2 * 15 + 7, so row 2 and column 7.
  EXPECT_EQ(h->Col(), 2);
  EXPECT_EQ(h->Row(), 1);
  EXPECT_EQ(m->Row(), 2);
  EXPECT_EQ(m->Col(), 7);
}

TEST_F(PickerTest, QuickDaysFollowTheWeekendRule) {
  picker->SetupPicker(true, false, EncodeDate(2007, 1, 10));
  struct Case {
    TqexButton* button;
    bool avoid;
    const char* date;
  };
  // The cases share one picker without a reset, which shows that these buttons count from the
  // clock and not from the date on show. The third case starts from the 19th and still gives the
  // 17th, the day after the fixed Friday, and the last adds a week to that same Friday.
  for (const Case& c : {Case{picker->goToday, true, "16/03/2007"}, Case{picker->goTomorrow, true, "19/03/2007"},
                        Case{picker->goTomorrow, false, "17/03/2007"}, Case{picker->gpNextWeek, true, "23/03/2007"}}) {
    picker->AvoidWeekends->SetChecked(c.avoid);
    c.button->Click();
    EXPECT_EQ(PickedDate(), c.date) << c.button->Caption() << " " << c.avoid;
  }
}

TEST_F(PickerTest, MonthAndYearChangesKeepTheDayInsideTheMonth) {
  struct Case {
    TDateTime start;
    // A pointer to member, so the table can name a button of the form without having a picker at
    // hand; it is applied to the picker when the case is clicked.
    TqexButton* TqexDateTimeComboForm::*button;
    bool avoid;
    const char* date;
  };
  // The day is first cut to the length of the new month, then the weekend rule may push it on,
  // even into the next month, as from 28 February to 1 March 2010. The year buttons do not apply
  // that rule: 28 February 2009 is a Saturday and stays although weekends are avoided.
  const Case cases[] = {
      {EncodeDate(2007, 1, 31), &TqexDateTimeComboForm::goNextMonth, true, "28/02/2007"},
      // 28 February 2010 is a Sunday.
      {EncodeDate(2010, 1, 31), &TqexDateTimeComboForm::goNextMonth, true, "01/03/2010"},
      {EncodeDate(2010, 1, 31), &TqexDateTimeComboForm::goNextMonth, false, "28/02/2010"},
      {EncodeDate(2007, 11, 30), &TqexDateTimeComboForm::go3Months, false, "29/02/2008"},
      {EncodeDate(2008, 2, 29), &TqexDateTimeComboForm::YearPlus, true, "28/02/2009"},
      {EncodeDate(2008, 2, 29), &TqexDateTimeComboForm::YearMinus, true, "28/02/2007"},
  };
  for (const Case& c : cases) {
    // Each case starts again from its own date, because these buttons step from the picker's date.
    picker->SetupPicker(true, false, c.start);
    picker->AvoidWeekends->SetChecked(c.avoid);
    (picker.get()->*c.button)->Click();
    EXPECT_EQ(PickedDate(), c.date);
    EXPECT_EQ(picker->ShowDate->Text(), c.date);
  }
}

TEST_F(PickerTest, YearButtonsStopAtTheCalendarsEnds) {
  // Years run from 1 to 9999. A step beyond either end leaves the date as it was.
  picker->SetupPicker(true, false, EncodeDate(9999, 6, 1));
  picker->YearPlus->Click();
  EXPECT_EQ(PickedDate(), "01/06/9999");
  picker->SetupPicker(true, false, EncodeDate(1, 6, 1));
  picker->YearMinus->Click();
  EXPECT_EQ(PickedDate(), "01/06/0001");
}

TEST_F(PickerTest, AdditionsCarryIntoTheHourAndPastMidnightIntoTheNextDay) {
  picker->SetupPicker(true, true, EncodeDate(2007, 3, 14) + EncodeTime(23, 45, 0, 0));
  // 23:45 plus 30 minutes is 00:15 on the next day, so the minute, the hour and the date all
  // change, and both grids move to the new cells.
  picker->P30->Click();
  EXPECT_EQ(picker->Hour(), 0);
  EXPECT_EQ(picker->Minute(), 15);
  EXPECT_EQ(PickedDate(), "15/03/2007");
  EXPECT_EQ(picker->HourGrid->Col(), 0);
  EXPECT_EQ(picker->MinuteGrid->Col(), 0);
  EXPECT_EQ(picker->MinuteGrid->Row(), 1);
  picker->P60->Click();
  EXPECT_EQ(picker->Hour(), 1);
  // This button takes the time from the clock, fixed at 10:20.
  picker->AdvGlowButton1->Click();
  EXPECT_EQ(picker->Hour(), 10);
  EXPECT_EQ(picker->Minute(), 20);
  // Revert goes back to the value given to SetupPicker, undoing the change of day as well as of
  // time.
  picker->goRevert->Click();
  EXPECT_EQ(picker->Hour(), 23);
  EXPECT_EQ(picker->Minute(), 45);
  EXPECT_EQ(PickedDate(), "14/03/2007");
}

TEST_F(PickerTest, TheDateBoxReadsTypedEntriesFromThePickersDate) {
  picker->SetupPicker(true, false, EncodeDate(2007, 3, 16));
  picker->ShowDate->SetText("+3");
  std::uint16_t enter = pw::VK_RETURN;
  // The key handler is called directly, so neither focus nor a visible form is needed. The entry
  // counts from the picker's Friday, and three days later is Monday the 19th.
  picker->ShowDate->OnKeyUp(picker->ShowDate, enter, {});
  EXPECT_EQ(PickedDate(), "19/03/2007");
  EXPECT_EQ(picker->ShowDate->Text(), "19/03/2007");
  picker->ShowDate->SetText("+x");
  picker->ShowDate->OnKeyUp(picker->ShowDate, enter, {});
  // The picker reports a bad entry in its caption and keeps the date.
  EXPECT_EQ(picker->Caption(), "+ or - ERROR");
  EXPECT_EQ(PickedDate(), "19/03/2007");
  // Counts of days or weeks that no date can reach leave the picker's date as it was.
  for (const char* entry : {"+2147483647", "-2147483647", "+306783378w", "+99999999999"}) {
    // The caption is cleared each time, so a message left by the entry before cannot pass for this
    // one.
    picker->SetCaption("");
    picker->ShowDate->SetText(entry);
    picker->ShowDate->OnKeyUp(picker->ShowDate, enter, {});
    EXPECT_EQ(picker->Caption(), "+ or - ERROR (i)") << entry;
    EXPECT_EQ(PickedDate(), "19/03/2007") << entry;
  }
}

TEST_F(PickerTest, PartsOfferedDecideButtonsPanelsAndTheChosenValue) {
  picker->SetupPicker(true, false, EncodeDate(2007, 3, 16));
  EXPECT_EQ(picker->Caption(), "Date Picker");
  EXPECT_TRUE(picker->SetDate->Visible());
  EXPECT_FALSE(picker->SetDateAndTime->Visible());
  EXPECT_FALSE(picker->SetTime->Visible());
  EXPECT_TRUE(picker->DatePanel->Visible());
  EXPECT_FALSE(picker->TimePanel->Visible());
  // The panels are stacked from 1 pixel down: 258 for the date part, then the button row of 35.
  // Another 2 + 4 make up the full height.
  EXPECT_EQ(picker->SelectPanel->Top(), 1 + 258);
  EXPECT_EQ(picker->Height(), 258 + 35 + 2 + 4);
  EXPECT_EQ(picker->ChosenValue(), EncodeDate(2007, 3, 16));

  picker->SetupPicker(false, true, EncodeTime(8, 5, 0, 0));
  EXPECT_EQ(picker->Caption(), "Time Picker");
  EXPECT_TRUE(picker->SetTime->Visible());
  EXPECT_FALSE(picker->SetDate->Visible());
  EXPECT_FALSE(picker->TimeBevel->Visible());
  // Without the date part the time panel moves up to the top, and the height shrinks to 90 + 35 +
  // 2 + 4 = 131.
  EXPECT_EQ(picker->TimePanel->Top(), 1);
  EXPECT_EQ(picker->Height(), 90 + 35 + 2 + 4);
  EXPECT_EQ(picker->ChosenValue(), EncodeTime(8, 5, 0, 0));

  const TDateTime both = EncodeDate(2007, 3, 16) + EncodeTime(8, 5, 0, 0);
  picker->SetupPicker(true, true, both);
  EXPECT_EQ(picker->Caption(), "Date and Time Picker");
  EXPECT_EQ(picker->Width(), 781);
  // Both parts together: 258 + 90 + 35 + 2 + 4 = 389.
  EXPECT_EQ(picker->Height(), 389);
  EXPECT_EQ(picker->ChosenValue(), both);
  int setCalls = 0;
  picker->SetDateAndTime->OnClick = [&](pw::TObject*) { ++setCalls; };
  // The date button runs the handler attached to SetDateAndTime, so one handler is enough for
  // whoever uses the picker. DateSet and TimeSet tell which button was pressed, and ChosenValue
  // then leaves the time out.
  picker->SetDate->Click();
  EXPECT_EQ(setCalls, 1);
  EXPECT_TRUE(picker->DateSet());
  EXPECT_FALSE(picker->TimeSet());
  EXPECT_EQ(picker->ModalResult(), pw::mrOk);
  EXPECT_EQ(picker->ChosenValue(), EncodeDate(2007, 3, 16));
  // Set up again so that the date button's choice does not carry over into the time button's
  // check.
  picker->SetupPicker(true, true, both);
  picker->SetTime->Click();
  EXPECT_EQ(picker->ChosenValue(), EncodeTime(8, 5, 0, 0));
  // Nothing given: the picker starts from now.
  picker->SetupPicker(true, true, 0);
  EXPECT_EQ(PickedDate(), "16/03/2007");
  EXPECT_EQ(picker->Hour(), 10);
}

TEST_F(PickerTest, ClicksInsideTheDropDownPickADayAnHourAndAMinuteButNotAWeekendDay) {
  ShowForm();
  picker->SetupPicker(true, true, EncodeDate(2007, 3, 15) + EncodeTime(9, 30, 0, 0));
  TDateTime chosen = 0;
  picker->SetDateAndTime->OnClick = [&](pw::TObject*) {
    // The value is read before the picker closes. Close is what ends the drop-down loop, so
    // DropDownAt would not return without it.
    chosen = picker->ChosenValue();
    picker->Close();
  };
  // The clicks are queued while the picker is being shown and handled by its loop afterwards, in
  // the order given here.
  picker->OnShow = [&](pw::TObject*) {
    // Saturday 17 March 2007 lies in column 20 of row 3; weekends are avoided.
    Click(CellCentre(picker->DateGrid, 20, 3));
    // Queued between the two clicks, so it sees the date after the Saturday click and before the
    // Tuesday one.
    calls.Post([&] { EXPECT_EQ(PickedDate(), "15/03/2007"); });
    Click(CellCentre(picker->DateGrid, 23, 3));
    // Column 3 of the second hour row is 12 + 3 = 15, and column 4 of the third minute row is 2 *
    // 15 + 4 = 34.
    Click(CellCentre(picker->HourGrid, 3, 1));
    Click(CellCentre(picker->MinuteGrid, 4, 2));
    calls.Post([&] {
      // Pending painting is done now, because the pixels below are read from the back buffer.
      picker->PaintInvalid();
      // The picture is saved only if the variable names a path; the checks do not depend on it.
      const char* png = std::getenv("PICKER_PNG");
      if (png) picker->BackBuffer().SaveToPNG(png);
      // The current day is highlighted, Saturdays of other rows are grey, the row yellow.
      const pw::TPoint day = CellCentre(picker->DateGrid, 23, 3);
      // The probe sits 7 pixels left and 6 up from the centre, still inside the 19-pixel column
      // but clear of the digits.
      EXPECT_EQ(picker->BackBuffer().Pixel(day.X - 7, day.Y - 6), pw::GetSysColor(pw::COLOR_HIGHLIGHT));
      const pw::TPoint saturday = CellCentre(picker->DateGrid, 6, 1);
      EXPECT_EQ(picker->BackBuffer().Pixel(saturday.X - 7, saturday.Y - 6), 0xC0C0C0u);
      // Column 2 lies before the 1st of March, so this is an empty cell coloured just for being in
      // the current row.
      const pw::TPoint rowCell = CellCentre(picker->DateGrid, 2, 3);
      EXPECT_EQ(picker->BackBuffer().Pixel(rowCell.X - 7, rowCell.Y - 6), pw::clYellow);
    });
    Click(Centre(picker->SetDateAndTime));
  };
  // This call blocks until the picker closes, so everything queued in OnShow has run by the next
  // line.
  picker->DropDownAt(form.get(), 0, 30, -1, -1);
  EXPECT_EQ(chosen, EncodeDate(2007, 3, 20) + EncodeTime(15, 34, 0, 0));
  EXPECT_FALSE(picker->Visible());
}

TEST_F(PickerTest, ForgetItClosesWithoutAValue) {
  ShowForm();
  picker->SetupPicker(true, true, EncodeDate(2007, 3, 15));
  int sets = 0;
  picker->SetDateAndTime->OnClick = [&](pw::TObject*) { ++sets; };
  // This button closes the picker without going through the set handler, so the count stays at 0
  // and DropDownAt still returns.
  picker->OnShow = [&](pw::TObject*) { Click(Centre(picker->AdvGlowButton2)); };
  picker->DropDownAt(form.get(), 0, 30, -1, -1);
  EXPECT_EQ(sets, 0);
  EXPECT_FALSE(picker->Visible());
}

}  // namespace
}  // namespace qex
