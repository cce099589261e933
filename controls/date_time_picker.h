// TqexDateTimeComboForm: the drop-down picker that the date-time lookup edit opens under
// itself. A whole year shows as twelve month rows of a calendar grid (column 1 is a Monday
// wherever the month starts), with quick buttons (Today, Tomorrow, Next week, Next month,
// 3 months, the years before and after), an hour grid and a minute grid with quick additions
// (+5 ... +60, Now), an "Avoid weekends" check box, and the buttons Set, Date Only, Time Only,
// Revert and Forget it. It runs in the drop-down base's loop and ends when it is closed.
//
// The picker's date (Year, Month, Day) is always a real date: a change of year or month that
// lands past the month's end keeps the month's last day.
#ifndef CONTROLS_DATE_TIME_PICKER_H
#define CONTROLS_DATE_TIME_PICKER_H

#include <cstdint>

#include "controls/drop_down_form.h"
#include "platform/core/date_time.h"

namespace pw {
class TStringGrid;
class TPanel;
class TBevel;
class TCheckBox;
}  // namespace pw

namespace qex {

class TqexButton;
class TqexEdit;

class TqexDateTimeComboForm : public TfmDropDown {
 public:
  explicit TqexDateTimeComboForm(pw::TComponent* owner);
  ~TqexDateTimeComboForm() override;

  // Offers the date part, the time part or both, starting from value (now when 0).
  void SetupPicker(bool showDate, bool showTime, pw::TDateTime value);
  // The date and time that count: both, the one that is set, or 0.
  pw::TDateTime ChosenValue() const;

  std::uint16_t Year() const { return year_; }
  std::uint16_t Month() const { return month_; }
  std::uint16_t Day() const { return day_; }
  std::uint16_t Hour() const { return hour_; }
  std::uint16_t Minute() const { return minute_; }
  bool ShowDatePart() const { return showDatePart_; }
  bool ShowTimePart() const { return showTimePart_; }
  bool DateSet() const { return dateSet_; }
  bool TimeSet() const { return timeSet_; }

  // The form's controls, under the names its layout gives them.
  pw::TPanel* MainPanel;
  pw::TPanel* DatePanel;
  pw::TStringGrid* DateGrid;
  TqexEdit* ShowDate;
  TqexButton* YearMinus;
  TqexButton* YearPlus;
  pw::TCheckBox* AvoidWeekends;
  TqexButton* goToday;
  TqexButton* goTomorrow;
  TqexButton* gpNextWeek;
  TqexButton* goNextMonth;
  TqexButton* go3Months;
  pw::TPanel* TimePanel;
  pw::TBevel* TimeBevel;
  pw::TStringGrid* HourGrid;
  pw::TStringGrid* MinuteGrid;
  TqexButton* AdvGlowButton1;  // Now
  TqexButton* P5;
  TqexButton* P10;
  TqexButton* P15;
  TqexButton* P30;
  TqexButton* P60;
  pw::TPanel* SelectPanel;
  pw::TBevel* SelectBevel;
  TqexButton* SetDateAndTime;
  TqexButton* SetDate;
  TqexButton* SetTime;
  TqexButton* goRevert;
  TqexButton* AdvGlowButton2;  // Forget it

 private:
  void BuildLayout();
  void BindHandlers();
  // Stacks the visible panels and sizes the form around them.
  void Arrange();
  void FillTimeGrids();
  void FillCalendar();
  void ShowPickerDate();
  void ShowPickerTime();
  void TakeDate(pw::TDateTime value);
  void TakeTime(pw::TDateTime value);
  bool WeekendsAvoided() const;
  void GoDays(int days);
  // The date moved by months, the day kept inside the month; false past years 1 to 9999.
  bool MoveMonths(int months);
  void GoMonths(int months);
  void GoYears(int years);
  void AddMinutes(int minutes);
  void SetOnly(bool date);
  // The letter over a calendar column ("MTWTFSS" from column 1 on).
  static char ColumnLetter(int col);

  std::uint16_t year_ = 0, month_ = 1, day_ = 1, hour_ = 0, minute_ = 0;
  bool showDatePart_ = true, showTimePart_ = true;
  bool dateSet_ = true, timeSet_ = true;
  pw::TDateTime startValue_ = 0;
  pw::TDateTime revertValue_ = 0;
};

}  // namespace qex

#endif  // CONTROLS_DATE_TIME_PICKER_H
