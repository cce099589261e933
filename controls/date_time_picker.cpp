// The picker: its layout in code (sizes from the form's resource), the calendar and time
// grids, and the handlers of its buttons and grids.
#include "controls/date_time_picker.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "controls/text_date_routines.h"
#include "platform/core/date_time_format.h"
#include "platform/packs/string_grid.h"
#include "platform/ui/ext_controls.h"

namespace qex {
namespace {

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekLetters = "MTWTFSS";
// A 31-day month that starts on a Sunday has 6 blank columns before its first day, so the widest
// row needs 6 + 31 = 37 day columns.
constexpr int kCalendarColumns = 38;  // month names, then 37 day columns
// The date buttons sit at 239 and are 19 high, which ends the panel at 258; the calendar grid over
// them takes 4 + 13 * 18 = 238.
constexpr int kDatePanelHeight = 258;
constexpr int kTimePanelHeight = 90;
constexpr int kSelectPanelHeight = 35;
// Matches the width MakeGrid works out for the calendar: 4 + 68 + 37 * 19 = 775. A change of
// column count or column width has to be carried over here.
constexpr int kPanelWidth = 775;

std::string TwoDigits(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2d", value);
  return buf;
}

// 1 = Monday ... 7 = Sunday.
int IsoWeekday(pw::TDateTime date) { return (pw::DayOfWeek(date) + 5) % 7 + 1; }

// The tag carries the button's amount (days, months, years or minutes), which lets one handler in
// BindHandlers serve a whole group of buttons.
TqexButton* MakeButton(pw::TComponent* owner, pw::TWinControl* parent, const char* name, const char* caption, int x,
                       int y, int w, int h, int tag = 0) {
  auto* b = new TqexButton(owner);
  b->SetName(name);
  b->SetCaption(caption);
  b->SetBounds(x, y, w, h);
  b->Tag = tag;
  b->SetParent(parent);
  return b;
}

pw::TPanel* MakePanel(pw::TComponent* owner, pw::TWinControl* parent, const char* name, int x, int y, int w, int h) {
  auto* p = new pw::TPanel(owner);
  p->SetName(name);
  p->SetBevelOuter(pw::TPanelBevel::bvNone);
  p->SetBounds(x, y, w, h);
  p->SetParent(parent);
  return p;
}

// Builds a grid and sizes it to its own cells, so callers only move it afterwards. The hour grid,
// with 12 columns, comes out 4 + 68 + 11 * 19 = 281 wide.
pw::TStringGrid* MakeGrid(pw::TComponent* owner, pw::TWinControl* parent, const char* name, int cols, int rows,
                          int fixed) {
  auto* g = new pw::TStringGrid(owner);
  g->SetName(name);
  g->SetColCount(cols);
  g->SetRowCount(rows);
  g->SetFixedCols(fixed);
  g->SetFixedRows(fixed);
  g->SetDefaultColWidth(19);
  g->SetDefaultRowHeight(18);
  // Comes after the default width, because setting the default resets the widths of single
  // columns. Column 0 is wider to hold words such as month names.
  g->SetColWidths(0, 68);
  g->SetGridLineColor(0xE5D7D0);
  g->Font().SetName("Arial");
  g->Font().SetHeight(-11);
  g->FixedFont().SetName("Arial");
  g->FixedFont().SetHeight(-11);
  g->FixedFont().SetStyle({pw::TFontStyle::fsBold});
  // Columns of 19 and rows of 18 pixels fill the grid inside its two-pixel edge exactly.
  int width = 4, height = 4;
  for (int c = 0; c < cols; ++c) width += g->ColWidths(c);
  for (int r = 0; r < rows; ++r) height += g->RowHeights(r);
  g->SetBounds(0, 0, width, height);
  g->SetParent(parent);
  return g;
}

}  // namespace

// The order matters: BindHandlers and the fill steps use the control pointers that BuildLayout
// sets. No date is shown yet; the day cells stay empty until SetupPicker runs.
TqexDateTimeComboForm::TqexDateTimeComboForm(pw::TComponent* owner) : TfmDropDown(owner) {
  BuildLayout();
  BindHandlers();
  for (int m = 1; m <= 12; ++m) DateGrid->SetCells(0, m, kMonthNames[m - 1]);
  for (int c = 1; c < kCalendarColumns; ++c) DateGrid->SetCells(c, 0, std::string(1, ColumnLetter(c)));
  FillTimeGrids();
  Arrange();
  EndLoading();
}

TqexDateTimeComboForm::~TqexDateTimeComboForm() = default;

// Columns 6, 7, 13, 14 and so on give 'S', which is how the handlers recognise a weekend. Column 0
// holds the month names and gives 0, so it never counts as one.
char TqexDateTimeComboForm::ColumnLetter(int col) { return col >= 1 ? kWeekLetters[(col - 1) % 7] : 0; }

void TqexDateTimeComboForm::BuildLayout() {
  // The height of 385 is the sum for three visible panels, 1 + 258 + 90 + 35 + 1; Arrange works it
  // out again whenever a part is hidden.
  MainPanel = MakePanel(this, this, "MainPanel", kContentInset, kContentInset, kPanelWidth + 2, 385);
  MainPanel->SetBorderStyle(pw::TBorderStyle::bsSingle);

  DatePanel = MakePanel(this, MainPanel, "DatePanel", 1, 1, kPanelWidth, kDatePanelHeight);
  DateGrid = MakeGrid(this, DatePanel, "DateGrid", kCalendarColumns, 13, 1);
  DateGrid->SetActiveRowColor(pw::clYellow);
  // The edit is a child of the grid and covers its empty corner cell, over the month names and
  // beside the weekday letters.
  ShowDate = new TqexEdit(this);
  ShowDate->SetName("ShowDate");
  ShowDate->SetBounds(2, 2, 68, 20);
  ShowDate->SetTrimOnExit(false);
  ShowDate->SetParent(DateGrid);
  YearMinus = MakeButton(this, DatePanel, "YearMinus", "", 0, 239, 55, 19, -1);
  AvoidWeekends = new pw::TCheckBox(this);
  AvoidWeekends->SetName("AvoidWeekends");
  AvoidWeekends->SetCaption("Avoid weekends");
  AvoidWeekends->SetBounds(62, 240, 105, 17);
  AvoidWeekends->SetChecked(true);
  AvoidWeekends->SetParent(DatePanel);
  // Tags on Today, Tomorrow and Next week count days, while those on Next month and 3 months count
  // months. Two buttons with tag 1 therefore do different things, depending on the handler they
  // are bound to.
  goToday = MakeButton(this, DatePanel, "goToday", "Today", 172, 239, 70, 19, 0);
  goTomorrow = MakeButton(this, DatePanel, "goTomorrow", "Tomorrow", 246, 239, 70, 19, 1);
  gpNextWeek = MakeButton(this, DatePanel, "gpNextWeek", "Next week", 320, 239, 70, 19, 7);
  goNextMonth = MakeButton(this, DatePanel, "goNextMonth", "Next month", 394, 239, 70, 19, 1);
  go3Months = MakeButton(this, DatePanel, "go3Months", "3 months", 468, 239, 70, 19, 3);
  YearPlus = MakeButton(this, DatePanel, "YearPlus", "", kPanelWidth - 55, 239, 55, 19, 1);

  TimePanel = MakePanel(this, MainPanel, "TimePanel", 1, 1 + kDatePanelHeight, kPanelWidth, kTimePanelHeight);
  TimeBevel = new pw::TBevel(this);
  TimeBevel->SetName("TimeBevel");
  TimeBevel->SetShape(pw::TBevelShape::bsTopLine);
  TimeBevel->SetBounds(0, 0, kPanelWidth, 2);
  TimeBevel->SetParent(TimePanel);
  HourGrid = MakeGrid(this, TimePanel, "HourGrid", 12, 2, 0);
  HourGrid->SetLeft(4);
  HourGrid->SetTop(6);
  MinuteGrid = MakeGrid(this, TimePanel, "MinuteGrid", 15, 4, 0);
  MinuteGrid->SetLeft(300);
  MinuteGrid->SetTop(6);
  AdvGlowButton1 = MakeButton(this, TimePanel, "AdvGlowButton1", "Now", 4, 54, 44, 22);
  P5 = MakeButton(this, TimePanel, "P5", "+5", 52, 54, 44, 22, 5);
  P10 = MakeButton(this, TimePanel, "P10", "+10", 100, 54, 44, 22, 10);
  P15 = MakeButton(this, TimePanel, "P15", "+15", 148, 54, 44, 22, 15);
  P30 = MakeButton(this, TimePanel, "P30", "+30", 196, 54, 44, 22, 30);
  P60 = MakeButton(this, TimePanel, "P60", "+60", 244, 54, 44, 22, 60);

  SelectPanel = MakePanel(this, MainPanel, "SelectPanel", 1, 1 + kDatePanelHeight + kTimePanelHeight, kPanelWidth,
                          kSelectPanelHeight);
  SelectBevel = new pw::TBevel(this);
  SelectBevel->SetName("SelectBevel");
  SelectBevel->SetShape(pw::TBevelShape::bsTopLine);
  SelectBevel->SetBounds(0, 0, kPanelWidth, 2);
  SelectBevel->SetParent(SelectPanel);
  SetDateAndTime = MakeButton(this, SelectPanel, "SetDateAndTime", "Set", 380, 6, 75, 24);
  // Only Set and Forget it carry a modal result of their own; Date Only and Time Only set theirs
  // in SetOnly, after choosing which part counts.
  SetDateAndTime->SetModalResult(pw::mrOk);
  SetDate = MakeButton(this, SelectPanel, "SetDate", "Date Only", 459, 6, 75, 24);
  SetTime = MakeButton(this, SelectPanel, "SetTime", "Time Only", 538, 6, 75, 24);
  goRevert = MakeButton(this, SelectPanel, "goRevert", "Revert", 617, 6, 75, 24);
  AdvGlowButton2 = MakeButton(this, SelectPanel, "AdvGlowButton2", "Forget it", 696, 6, 75, 24);
  AdvGlowButton2->SetModalResult(pw::mrCancel);
}

void TqexDateTimeComboForm::BindHandlers() {
  // Refuses blank cells, the weekday letters in row 0 and, while weekends are avoided, the 'S'
  // columns. Month names pass here, but the click handler ignores column 0.
  DateGrid->OnCanClickCell = [this](pw::TObject*, int col, int row, bool& allow) {
    allow = !DateGrid->Cells(col, row).empty() && ((row >= 1 && row <= 12) || col == 0) &&
            !(WeekendsAvoided() && ColumnLetter(col) == 'S');
  };
  // The row is the month and the cell's text is the day, so no weekday arithmetic is needed.
  // std::stoi reads base 10, which makes "08" 8 in spite of the leading zero.
  DateGrid->OnClickCell = [this](pw::TObject*, int col, int row) {
    if (row < 1 || row > 12 || col < 1) return;
    const std::string& text = DateGrid->Cells(col, row);
    if (text.empty()) return;
    month_ = static_cast<std::uint16_t>(row);
    day_ = static_cast<std::uint16_t>(std::stoi(text));
    ShowPickerDate();
  };
  // Weekend columns are grey whether or not the check box is ticked; a selected cell keeps its
  // selection colour.
  DateGrid->OnGetCellColor = [](pw::TObject*, int col, int row, pw::TGridDrawState state, pw::TBrush& brush,
                                pw::TFont&) {
    if (row >= 1 && row <= 12 && ColumnLetter(col) == 'S' && !state.Contains(pw::TGridDrawStateItem::gdSelected))
      brush.SetColor(0xC0C0C0);
  };
  DateGrid->OnGetAlignment = [](pw::TObject*, int col, int row, pw::TAlignment& horizontal, pw::TVAlignment&) {
    if (col == 0 && row == 0)
      horizontal = pw::TAlignment::taCenter;
    else if (col >= 1)
      horizontal = pw::TAlignment::taRightJustify;
  };
  // Enter reads the typed date, with the picker's present date handed in as the starting value. If
  // the entry cannot be read, the picker's date stays as it was and the error appears in the
  // form's caption.
  ShowDate->OnKeyUp = [this](pw::TObject*, std::uint16_t& key, pw::TShiftState) {
    if (key != pw::VK_RETURN) return;
    pw::TDateTime date = pw::EncodeDate(year_, month_, day_);
    std::string error;
    if (ParseDateEntry(ShowDate->Text(), date, error)) {
      TakeDate(date);
      ShowPickerDate();
    } else {
      SetCaption(error);
    }
  };
  // The cast to TqexButton is valid because these handlers are bound to such buttons only; GoDays,
  // GoMonths and GoYears get the sender's tag as their amount.
  for (TqexButton* b : {goToday, goTomorrow, gpNextWeek})
    b->OnClick = [this](pw::TObject* sender) { GoDays(static_cast<TqexButton*>(sender)->Tag); };
  for (TqexButton* b : {goNextMonth, go3Months})
    b->OnClick = [this](pw::TObject* sender) { GoMonths(static_cast<TqexButton*>(sender)->Tag); };
  for (TqexButton* b : {YearMinus, YearPlus})
    b->OnClick = [this](pw::TObject* sender) { GoYears(static_cast<TqexButton*>(sender)->Tag); };
  // Row 0 holds hours 0 to 11 and row 1 hours 12 to 23: row 1, column 3 gives 1 * 12 + 3 = 15.
  HourGrid->OnClickCell = [this](pw::TObject*, int col, int row) {
    hour_ = static_cast<std::uint16_t>(row * 12 + col);
  };
  // Each row is a quarter of an hour: row 2, column 7 gives 2 * 15 + 7 = 37.
  MinuteGrid->OnClickCell = [this](pw::TObject*, int col, int row) {
    minute_ = static_cast<std::uint16_t>(row * 15 + col);
  };
  for (TqexButton* b : {P5, P10, P15, P30, P60})
    b->OnClick = [this](pw::TObject* sender) { AddMinutes(static_cast<TqexButton*>(sender)->Tag); };
  AdvGlowButton1->OnClick = [this](pw::TObject*) {
    TakeTime(pw::Now());
    ShowPickerTime();
  };
  // Takes back both parts of the value SetupPicker started with; the two show methods skip a part
  // that is not on offer.
  goRevert->OnClick = [this](pw::TObject*) {
    TakeDate(revertValue_);
    TakeTime(revertValue_);
    ShowPickerDate();
    ShowPickerTime();
  };
  SetDate->OnClick = [this](pw::TObject*) { SetOnly(true); };
  SetTime->OnClick = [this](pw::TObject*) { SetOnly(false); };
  AdvGlowButton2->OnClick = [this](pw::TObject*) { Close(); };
}

// Hidden panels take no room, so the ones after them move up. With the time alone, y runs 1, 91,
// 126 and the main panel becomes 127 high. Visibility must be settled before this is called.
void TqexDateTimeComboForm::Arrange() {
  int y = 1;
  for (pw::TPanel* p : {DatePanel, TimePanel, SelectPanel}) {
    if (!p->Visible()) continue;
    p->SetTop(y);
    y += p->Height();
  }
  MainPanel->SetHeight(y + 1);
  SetBounds(Left(), Top(), MainPanel->Width() + 2 * kContentInset, MainPanel->Height() + 2 * kContentInset);
}

void TqexDateTimeComboForm::FillTimeGrids() {
  HourGrid->SetCells(0, 0, "Midnight");
  HourGrid->SetCells(0, 1, "Noon");
  for (int c = 1; c < 12; ++c) {
    HourGrid->SetCells(c, 0, TwoDigits(c));
    HourGrid->SetCells(c, 1, TwoDigits(c + 12));
  }
  const char* quarters[] = {"on the hour", "quarter past", "half past", "quarter to"};
  for (int r = 0; r < 4; ++r) {
    MinuteGrid->SetCells(0, r, quarters[r]);
    for (int c = 1; c < 15; ++c) MinuteGrid->SetCells(c, r, TwoDigits(r * 15 + c));
  }
}

// Rewrites every day cell for year_, including the blanks, so nothing of the year shown before
// remains. The picker's date must be a real one, since it is encoded for the edit.
void TqexDateTimeComboForm::FillCalendar() {
  ShowDate->SetText(pw::FormatDateTime("dd/mm/yyyy", pw::EncodeDate(year_, month_, day_)));
  ShowDate->Repaint();
  DateGrid->BeginUpdate();
  for (int m = 1; m <= 12; ++m) {
    // The weekday of the 1st (1 for Monday, 7 for Sunday) shifts the row. If a 31-day month starts
    // on a Wednesday, first is 3: columns 1 and 2 are blank, column 3 holds "01", column 33 holds
    // "31" and the rest are blank.
    const int first = IsoWeekday(pw::EncodeDate(year_, m, 1));
    const int length = DaysInMonth(year_, m);
    for (int c = 1; c < kCalendarColumns; ++c) {
      const bool blank = c <= first - 1 || c > length + first - 1;
      DateGrid->SetCells(c, m, blank ? std::string() : TwoDigits(c - first + 1));
    }
  }
  DateGrid->EndUpdate();
  YearMinus->SetCaption(std::to_string(year_ - 1));
  YearPlus->SetCaption(std::to_string(year_ + 1));
}

// Fills the calendar before looking for the day, because the search compares cell texts of the
// year now shown.
void TqexDateTimeComboForm::ShowPickerDate() {
  if (!showDatePart_) return;
  FillCalendar();
  DateGrid->SetRow(month_);
  // A real date is found between columns 1 and 37; the bound only keeps the search inside the
  // grid.
  int col = 1;
  while (col < kCalendarColumns && DateGrid->Cells(col, month_) != TwoDigits(day_)) ++col;
  DateGrid->SetCol(col);
}

// Reverses the sums of the click handlers: 15:37 selects column 3 of row 1 for the hour, and row
// 2, column 7 for the minute.
void TqexDateTimeComboForm::ShowPickerTime() {
  if (!showTimePart_) return;
  HourGrid->SetCol(hour_ % 12);
  HourGrid->SetRow(hour_ >= 12 ? 1 : 0);
  MinuteGrid->SetRow(minute_ / 15);
  MinuteGrid->SetCol(minute_ % 15);
}

// Sets the fields only; callers follow with ShowPickerDate when the change should be seen.
void TqexDateTimeComboForm::TakeDate(pw::TDateTime value) {
  int y, m, d;
  pw::DecodeDate(value, y, m, d);
  year_ = static_cast<std::uint16_t>(y);
  month_ = static_cast<std::uint16_t>(m);
  day_ = static_cast<std::uint16_t>(d);
}

// Seconds and milliseconds are dropped, as the picker works in whole minutes.
void TqexDateTimeComboForm::TakeTime(pw::TDateTime value) {
  int h, n, s, ms;
  pw::DecodeTime(value, h, n, s, ms);
  hour_ = static_cast<std::uint16_t>(h);
  minute_ = static_cast<std::uint16_t>(n);
}

bool TqexDateTimeComboForm::WeekendsAvoided() const { return AvoidWeekends->Checked(); }

// Counts from today, not from the date on show, so pressing Tomorrow twice gives the same day.
// GoMonths, by contrast, counts on from the picker's date.
void TqexDateTimeComboForm::GoDays(int days) {
  TakeDate(pw::Date() + days);
  NormaliseDate(year_, month_, day_, WeekendsAvoided());
  ShowPickerDate();
}

// Works on copies, so a refused move leaves the picker's date untouched.
bool TqexDateTimeComboForm::MoveMonths(int months) {
  int y = year_, m = month_, d = day_;
  if (!AddMonths(y, m, d, months)) return false;
  year_ = static_cast<std::uint16_t>(y);
  month_ = static_cast<std::uint16_t>(m);
  day_ = static_cast<std::uint16_t>(d);
  return true;
}

void TqexDateTimeComboForm::GoMonths(int months) {
  if (!MoveMonths(months)) return;
  NormaliseDate(year_, month_, day_, WeekendsAvoided());
  ShowPickerDate();
}

// A year is moved as 12 months, so the day is kept inside the month: 29 February 2024 plus a year
// is 28 February 2025.
void TqexDateTimeComboForm::GoYears(int years) {
  if (MoveMonths(years * 12)) ShowPickerDate();
}

// One subtraction is enough, as the largest button adds 60 to at most 59. For 23:50 and +30 the
// minute goes 80, then 20, the hour 24, then 0, and the date moves on a day. An addition above 60
// would need a loop.
void TqexDateTimeComboForm::AddMinutes(int minutes) {
  minute_ = static_cast<std::uint16_t>(minute_ + minutes);
  if (minute_ >= 60) {
    minute_ = static_cast<std::uint16_t>(minute_ - 60);
    ++hour_;
  }
  if (hour_ > 23) {
    hour_ = static_cast<std::uint16_t>(hour_ - 24);
    ++day_;
    NormaliseDate(year_, month_, day_, WeekendsAvoided());
    ShowPickerDate();
  }
  ShowPickerTime();
}

// Drops the other part before the form closes, so that ChosenValue returns the chosen part alone.
void TqexDateTimeComboForm::SetOnly(bool date) {
  if (date) {
    showTimePart_ = false;
    dateSet_ = true;
    timeSet_ = false;
  } else {
    showDatePart_ = false;
    timeSet_ = true;
    dateSet_ = false;
  }
  SetModalResult(pw::mrOk);
  // BindHandlers leaves this event unassigned, hence the test. A handler attached from outside
  // runs for Date Only and Time Only as well, and finds the flags already set.
  if (SetDateAndTime->OnClick) SetDateAndTime->OnClick(SetDateAndTime);
}

// Resets the show and set flags, which an earlier SetOnly may have changed. A part not on offer
// keeps its old fields, and ChosenValue leaves them out. Arrange comes last because it depends on
// which panels are visible.
void TqexDateTimeComboForm::SetupPicker(bool showDate, bool showTime, pw::TDateTime value) {
  showDatePart_ = showDate;
  showTimePart_ = showTime;
  dateSet_ = timeSet_ = true;
  const bool both = showDate && showTime;
  // With both parts on offer, Set and Date Only are shown; with a single part, only that part's
  // own button is.
  SetDateAndTime->SetVisible(both);
  SetDate->SetVisible(both || showDate);
  SetTime->SetVisible(!both && showTime);
  SetCaption(both ? "Date and Time Picker" : showDate ? "Date Picker" : "Time Picker");
  startValue_ = value != 0 ? value : pw::Now();
  revertValue_ = startValue_;
  DatePanel->SetVisible(showDate);
  TimePanel->SetVisible(showTime);
  TimeBevel->SetVisible(showDate);
  if (showDate) {
    TakeDate(startValue_);
    ShowPickerDate();
  }
  if (showTime) {
    TakeTime(startValue_);
    ShowPickerTime();
  }
  Arrange();
}

// A TDateTime counts days in its whole part and the time in its fraction, so the two parts can
// simply be added: noon adds 0.5. Encoding waits until a part is needed, so fields of a hidden
// part are never encoded.
pw::TDateTime TqexDateTimeComboForm::ChosenValue() const {
  const auto date = [this] { return pw::EncodeDate(year_, month_, day_); };
  const auto time = [this] { return pw::EncodeTime(hour_, minute_, 0, 0); };
  if (showDatePart_ && showTimePart_) {
    if (dateSet_ && timeSet_) return date() + time();
    if (dateSet_) return date();
    if (timeSet_) return time();
    return 0;
  }
  if (showDatePart_) return date();
  if (showTimePart_) return time();
  return 0;
}

}  // namespace qex
