// The date-time edit: the entry reader's completions and relative entries (with the weekend
// rule), formats, the key filter while typing, commit on Enter and focus loss, and a lookup
// through the drop-down picker driven by clicks.
#include "controls/date_time_edit.h"

#include <gtest/gtest.h>

#include "controls/buttons.h"
#include "controls/date_time_picker.h"
#include "platform/core/date_time_format.h"
#include "platform/packs/string_grid.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/nonclient.h"
#include "tests/controls/drop_down_test_support.h"
#include "tests/platform/ui/ui_fixture.h"

namespace qex {
namespace {

using pw::EncodeDate;
using pw::EncodeTime;
using pw::TDateTime;
using K = TqexDateTimeKind;

// Thursday 15 March 2007, 10:20.
TDateTime FixedNow() { return EncodeDate(2007, 3, 15) + EncodeTime(10, 20, 0, 0); }

// Fixture with the edit under test and a plain edit next to it that can take the focus away. The
// clock is fixed, so entries completed from today have one known answer.
class DateTimeEditTest : public pw::UiTest {
 protected:
  DateTimeEditTest() {
    // The clock is replaced before the edit is created, so whatever the edit reads from it is
    // already the fixed time.
    pw::SetNowSource(&FixedNow);
    edit = new TluDateTime(form.get());
    edit->SetBounds(20, 30, 120, 19);
    edit->SetParent(form.get());
    other = new pw::TEdit(form.get());
    other->SetBounds(20, 70, 100, 21);
    other->SetParent(form.get());
  }
  // The time source is global, so it has to be put back or the fixed date would carry over into
  // later tests.
  ~DateTimeEditTest() override { pw::SetNowSource(nullptr); }
  void Run() { pw::Application().ProcessMessages(); }
  // Keys go through the form's input queue to the focused control, so the key filter sees them one
  // by one. The edit needs the focus before this is called.
  void Type(const std::string& text) {
    pw::SimulateText(*form, text);
    Run();
  }
  void Enter() {
    pw::SimulateKey(*form, pw::VK_RETURN);
    Run();
  }
  TluDateTime* edit;
  pw::TEdit* other;
  // Posts code to run later from the message loop, which is how a test acts while a drop-down
  // keeps its caller waiting.
  PostedCalls calls;
};

// One entry for the reader. from is the value that relative entries count from and is passed in as
// the starting value.
struct Entry {
  K kind;
  const char* text;
  TDateTime from;
  bool ok;
  const char* shown;  // the value in the edit's default formats, or the error
};

// Zero stands for no value and is shown as empty text. Otherwise a fresh TFormatting supplies the
// default formats, with just the kind changed.
std::string Shown(K kind, TDateTime value) {
  if (value == 0) return "";
  TFormatting f(nullptr);
  f.SetKind(kind);
  return FormatDateTimeValue(f, K::qexkBlank, value);
}

void ExpectEntries(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    TDateTime value = e.from;
    // The marker shows whether a failing read writes its error. A case that expects failure with
    // an empty text passes only if the reader has cleared the marker.
    std::string error = "untouched";
    const bool ok = ParseLookupEntry(e.kind, e.text, value, error);
    EXPECT_EQ(ok, e.ok) << e.text;
    EXPECT_EQ(ok ? Shown(e.kind, value) : error, e.shown) << e.text;
  }
}

TEST_F(DateTimeEditTest, CompactDatesAreCompletedDayMonthYear) {
  // Missing parts come from the fixed date, so 05 becomes 5 March 2007. Seven digits can split two
  // ways: 1122007 is read as 1/12, while 1532007 has no month 53 and becomes 15/3. A single digit
  // fails without a message, and an empty entry succeeds and turns the starting 7 into no value.
  ExpectEntries({
      {K::qexkDate, "05", 0, true, "05/03/2007"},
      {K::qexkDate, "0503", 0, true, "05/03/2007"},
      {K::qexkDate, "050307", 0, true, "05/03/2007"},
      {K::qexkDate, "1122007", 0, true, "01/12/2007"},
      {K::qexkDate, "1532007", 0, true, "15/03/2007"},
      {K::qexkDate, "1/12007", 0, true, "01/01/2007"},
      {K::qexkDate, "12/122007", 0, true, "12/12/2007"},
      {K::qexkDate, "5/3", 0, true, "05/03/2007"},
      {K::qexkDate, "25122006", 0, true, "25/12/2006"},
      {K::qexkDate, "3299", 0, false, "DATE ERROR"},
      {K::qexkDate, "5", 0, false, ""},
      {K::qexkDate, "ab", 0, false, ""},
      {K::qexkDate, "", 7, true, ""},
  });
  TDateTime value = 0;
  std::string error;
  // A lone 0 means now, including the time of day.
  EXPECT_TRUE(ParseLookupEntry(K::qexkDate, "0", value, error));
  EXPECT_EQ(value, FixedNow());
  EXPECT_FALSE(ParseLookupEntry(K::qexkDate, "3299", value, error));
  // A refused date still writes to the value: it held 15 March at 10:20 and comes back as that day
  // without the time.
  EXPECT_EQ(value, EncodeDate(2007, 3, 15));
}

TEST_F(DateTimeEditTest, RelativeEntriesSkipWeekendsUnlessTheyStartWithI) {
  const TDateTime friday = EncodeDate(2007, 3, 16);
  // A result on a weekend moves forward to Monday, even when counting back: a week before Saturday
  // 10 March is Saturday the 3rd, which becomes the 5th. An entry starting with i keeps Saturday
  // the 17th. A sign without a number and a number with a bad unit or an unreachable result give
  // different messages. 306783378 weeks is 2147483646 days, which still fits a 32-bit integer but
  // no date, so checking the multiplication alone would not be enough.
  ExpectEntries({
      {K::qexkDate, "+3", friday, true, "19/03/2007"},
      {K::qexkDate, "+1", friday, true, "19/03/2007"},
      {K::qexkDate, "i1", friday, true, "17/03/2007"},
      {K::qexkDate, "I1d", friday, true, "17/03/2007"},
      {K::qexkDate, "+1w", friday, true, "23/03/2007"},
      {K::qexkDate, "-1w", EncodeDate(2007, 3, 7), true, "28/02/2007"},
      {K::qexkDate, "-3", EncodeDate(2007, 1, 4), true, "01/01/2007"},
      {K::qexkDate, "-1w", EncodeDate(2007, 3, 10), true, "05/03/2007"},
      {K::qexkDate, "+10d", EncodeDate(2007, 12, 28), true, "07/01/2008"},
      // Months keep the day inside the month they land in.
      {K::qexkDate, "+1m", EncodeDate(2007, 1, 31), true, "28/02/2007"},
      {K::qexkDate, "-1y", EncodeDate(2008, 2, 29), true, "28/02/2007"},
      {K::qexkDate, "i13m", EncodeDate(2007, 1, 15), true, "15/02/2008"},
      {K::qexkDate, "+x", friday, false, "+ or - ERROR"},
      {K::qexkDate, "+5q", friday, false, "+ or - ERROR (i)"},
      {K::qexkDate, "+99999y", friday, false, "+ or - ERROR (i)"},
      {K::qexkDate, "+2147483647", friday, false, "+ or - ERROR (i)"},
      {K::qexkDate, "-2147483647d", friday, false, "+ or - ERROR (i)"},
      {K::qexkDate, "+306783378w", friday, false, "+ or - ERROR (i)"},
      {K::qexkDateTime, "+999999999h", friday, false, "+ or - ERROR (i)"},
      {K::qexkDate, "+1", EncodeDate(9999, 12, 31), false, "+ or - ERROR (i)"},
      {K::qexkDate, "+1", 1e15, false, "+ or - ERROR (i)"},
      {K::qexkDate, "+", friday, false, ""},
  });
}

TEST_F(DateTimeEditTest, TimesCountInMinutesUnlessAUnitSaysOtherwise) {
  const TDateTime eleven = EncodeTime(23, 0, 0, 0);
  // A time by itself wraps around midnight: 23:00 plus 90 minutes is 00:30, and 00:10 less 30 is
  // 23:40. An entry that starts with the separator gets hour 0, while a single digit without one
  // fails without a message.
  ExpectEntries({
      {K::qexkTime, "09", 0, true, "09:00"},
      {K::qexkTime, "9:30", 0, true, "09:30"},
      {K::qexkTime, "930:", 0, false, "TIME ERROR"},
      {K::qexkTime, ":30", 0, true, "00:30"},
      {K::qexkTime, "9", 0, false, ""},
      {K::qexkTime, "99", 0, false, "TIME ERROR"},
      {K::qexkTime, "+90", eleven, true, "00:30"},
      {K::qexkTime, "+2h", eleven, true, "01:00"},
      {K::qexkTime, "-30", EncodeTime(0, 10, 0, 0), true, "23:40"},
      // Wednesday 14 March 2007, 23:00: the date moves on too.
      {K::qexkDateTime, "+90", EncodeDate(2007, 3, 14) + eleven, true, "15/03/2007 00:30"},
      {K::qexkDateTime, "14/03/2007 08:15", 0, true, "14/03/2007 08:15"},
  });
}

TEST_F(DateTimeEditTest, FormatsFollowTheKindAndWhatTheValueHolds) {
  const TDateTime both = EncodeDate(2007, 3, 16) + EncodeTime(8, 5, 0, 0);
  edit->Formatting().SetKind(K::qexkDateTime);
  edit->SetluDateTime(both);
  EXPECT_EQ(edit->Text(), "16/03/2007 08:05");
  edit->Formatting().SetDateFirst(false);
  EXPECT_EQ(edit->Text(), "16/03/2007 08:05");  // DateFirst refreshes nothing by itself
  // Setting the separator does refresh the text, and the order changed just before shows up along
  // with it.
  edit->Formatting().SetSeparator(" at ");
  EXPECT_EQ(edit->Text(), "08:05 at 16/03/2007");
  // The kind is still date and time here, but a value without a time shows just the date, and one
  // without a date just the time.
  edit->SetluDateTime(EncodeDate(2007, 3, 16));
  EXPECT_EQ(edit->Text(), "16/03/2007");
  edit->SetluDateTime(EncodeTime(8, 5, 0, 0));
  EXPECT_EQ(edit->Text(), "08:05");
  edit->SetluDateTime(0);
  EXPECT_EQ(edit->Text(), "");
  edit->Formatting().SetKind(K::qexkTime);
  // The kind limits what is shown: the value holds a date as well, but the edit prints the time
  // alone.
  edit->SetluDateTime(both);
  EXPECT_EQ(edit->Text(), "08:05");
  edit->Formatting().SetTimeFmt("h:nn am/pm");
  EXPECT_EQ(edit->Text(), "8:05 am");
  EXPECT_EQ(DateTimeKindOf(both), K::qexkDateTime);
  EXPECT_EQ(DateTimeKindOf(0), K::qexkBlank);
}

TEST_F(DateTimeEditTest, TypingARelativeEntryAndEnterCommitsIt) {
  edit->SetluDateTime(EncodeDate(2007, 3, 16));
  ShowForm();
  edit->SetFocus();
  Type("+1x");  // the x is no unit and is swallowed
  EXPECT_TRUE(edit->Typing());
  EXPECT_EQ(edit->Text(), "+1");
  Enter();
  EXPECT_FALSE(edit->Typing());
  // One day after Friday the 16th is a Saturday, so the weekend rule makes it Monday the 19th.
  EXPECT_EQ(edit->luDateTime(), EncodeDate(2007, 3, 19));
  EXPECT_EQ(edit->Text(), "19/03/2007");
  // Typing after a commit starts a new entry in place of the formatted date, and the count runs
  // from the value just committed.
  Type("i1");
  Enter();
  EXPECT_EQ(edit->Text(), "20/03/2007");
  Type("+q");  // a letter that is no unit never gets in
  EXPECT_EQ(edit->Text(), "+");
  // A sign alone is refused without a message, so the edit is left empty.
  Enter();
  EXPECT_EQ(edit->Text(), "");
  // d is a unit, so the filter lets it in, but there is no number before it. The message then
  // takes the place of the text while the value stays at 20 March.
  Type("+d");
  Enter();
  EXPECT_EQ(edit->Text(), "+ or - ERROR");
  EXPECT_EQ(edit->luDateTime(), EncodeDate(2007, 3, 20));
}

TEST_F(DateTimeEditTest, DigitsStartAnAbsoluteEntryAndLeavingTheEditCommitsIt) {
  ShowForm();
  edit->SetFocus();
  Type("x");  // not an entry's first character
  EXPECT_EQ(edit->Text(), "");
  EXPECT_FALSE(edit->Typing());
  Type("1/2/1/2007");  // the third separator is refused
  EXPECT_EQ(edit->Text(), "1/2/12007");
  // Five backspaces remove 12007 and leave 1/2/, so the year typed next completes 1/2/2007.
  pw::SimulateKey(*form, pw::VK_BACK);
  pw::SimulateKey(*form, pw::VK_BACK);
  pw::SimulateKey(*form, pw::VK_BACK);
  pw::SimulateKey(*form, pw::VK_BACK);
  pw::SimulateKey(*form, pw::VK_BACK);
  Type("2007");
  // Moving the focus commits without Enter. The entry is read day first, giving 1 February.
  other->SetFocus();
  Run();
  EXPECT_EQ(edit->luDateTime(), EncodeDate(2007, 2, 1));
  EXPECT_EQ(edit->Text(), "01/02/2007");
  EXPECT_FALSE(edit->Button()->Visible());
}

TEST_F(DateTimeEditTest, TimeKindTakesADotAsTheTimeSeparator) {
  edit->Formatting().SetKind(K::qexkTime);
  ShowForm();
  edit->SetFocus();
  // Each accepted dot turns into a colon at once. The last one would be a third separator and is
  // dropped.
  Type("9.30.1.");
  EXPECT_EQ(edit->Text(), "9:30:1");
  // The whole text is selected so that the next entry replaces it and does not add to it.
  edit->SelectAll();
  Type("9.30");
  Enter();
  EXPECT_EQ(edit->Text(), "09:30");
  EXPECT_EQ(edit->luDateTime(), EncodeTime(9, 30, 0, 0));
}

TEST_F(DateTimeEditTest, CtrlDClearsTheValueAndFiresOnClear) {
  edit->SetluDateTime(EncodeDate(2007, 3, 16));
  int clears = 0;
  edit->OnClear = [&](pw::TObject*) { ++clears; };
  ShowForm();
  edit->SetFocus();
  pw::SimulateKey(*form, 'D', {pw::TShiftStateItem::ssCtrl});
  Run();
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(edit->Text(), "");
  EXPECT_EQ(edit->luDateTime(), 0);
  // Leaving the edit commits as well, so this makes sure that the commit does not bring the
  // cleared date back.
  other->SetFocus();
  Run();
  EXPECT_EQ(edit->luDateTime(), 0);
}

TEST_F(DateTimeEditTest, ALookupOpensThePickerUnderTheEditAndTakesTheDateChosen) {
  edit->SetluDateTime(EncodeDate(2007, 3, 16));
  ShowForm();
  TqexDateTimeComboForm* seen = nullptr;
  pw::TPoint openedAt;
  std::vector<std::string> afterLookup;
  edit->AfterLookup = [&](pw::TObject*, const pw::Variant& key, const pw::Variant& data, TAfterLookupMode mode) {
    afterLookup.push_back(pw::FormatDateTime("dd/mm/yyyy", key.AsDateTime()) + "|" + data.AsString() + "|" +
                          (mode == TAfterLookupMode::alExternal ? "external" : "internal"));
  };
  edit->BeforeLookup = [&](pw::TObject*) {
    // BeforeLookup runs before the picker is up, so the work is posted and carried out by the
    // message loop while the picker is open. Acting here directly would find no picker.
    calls.Post([&] {
      for (pw::TCustomForm* f : pw::Application().Forms())
        if (auto* p = dynamic_cast<TqexDateTimeComboForm*>(f)) seen = p;
      ASSERT_NE(seen, nullptr);
      openedAt = {seen->Left(), seen->Top()};
      // The edit has the date kind, so the picker offers the date button and hides the time parts.
      EXPECT_TRUE(seen->SetDate->Visible());
      EXPECT_FALSE(seen->SetDateAndTime->Visible());
      EXPECT_FALSE(seen->TimePanel->Visible());
      // Tuesday 20 March 2007: row 3, column 23.
      const pw::TRect cell = seen->DateGrid->CellRect(23, 3);
      // The cell's rectangle is relative to the grid, while clicks are relative to the picker, so
      // the grid's origin is added.
      const pw::TPoint o = seen->DateGrid->FormOrigin();
      pw::SimulateClick(*seen, o.X + cell.Left + 5, o.Y + cell.Top + 5);
      const pw::TPoint b = seen->SetDate->FormOrigin();
      pw::SimulateClick(*seen, b.X + 10, b.Y + 10);
    });
  };
  // The second press of a double click opens the picker; its release lands outside it.
  pw::Application().PostInput(form->Handle(), pw::WM_LBUTTONDBLCLK, pw::MK_LBUTTON, pw::MAKELPARAM(30, 35));
  pw::SimulateMouseUp(*form, 30, 35);
  Run();
  // The picker's corner is the edit's left, 20, and its bottom edge, 30 + 19 = 49.
  EXPECT_EQ(openedAt, (pw::TPoint{20, 49}));
  EXPECT_EQ(edit->luDateTime(), EncodeDate(2007, 3, 20));
  EXPECT_EQ(edit->Text(), "20/03/2007");
  // One single call is expected, with the new date both as the key and as the text, and marked as
  // external.
  EXPECT_EQ(afterLookup, (std::vector<std::string>{"20/03/2007|20/03/2007|external"}));
  // The picker was made for that lookup alone.
  for (pw::TCustomForm* f : pw::Application().Forms()) EXPECT_EQ(dynamic_cast<TqexDateTimeComboForm*>(f), nullptr);
}

TEST_F(DateTimeEditTest, ThePickerOpensAboveAnEditNearTheBottomAndAlignsRightEdgesNearTheRight) {
  const pw::TRect work = pw::WorkArea();
  // The edit ends up 280 pixels from the right of the work area and less than 100 from its bottom,
  // so the full picker fits neither to the right nor below.
  form->SetBounds(work.Right - 300, work.Bottom - 100, 300, 100);
  TqexDateTimeComboForm picker(nullptr);
  picker.SetupPicker(true, true, 0);
  const pw::TPoint p = edit->PlaceDropDown(picker);
  const pw::TPoint bottomLeft = edit->ClientToScreen({0, edit->Height()});
  // The right edges line up, and the vertical position is counted upwards from the edit's bottom
  // edge by the picker's height.
  EXPECT_EQ(p.X, bottomLeft.X + edit->Width() - picker.Width());
  EXPECT_EQ(p.Y, bottomLeft.Y - picker.Height());
}

TEST_F(DateTimeEditTest, AnOnLookupHandlerReplacesThePicker) {
  int lookups = 0;
  edit->OnLookup = [&](pw::TObject*) { ++lookups; };
  edit->DoLookup();
  EXPECT_EQ(lookups, 1);
  // With lookups switched off even the handler is not called, so the count stays at 1.
  edit->SetLookupAllowed(false);
  edit->DoLookup();
  EXPECT_EQ(lookups, 1);
}

}  // namespace
}  // namespace qex
