// The date-time edit: formats, the entry reader (direct conversion, completion of compact
// dates and times, relative entries), the key filter while typing, and the picker lookup.
#include "controls/date_time_edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/buttons.h"
#include "controls/date_time_picker.h"
#include "controls/text_date_routines.h"
#include "platform/core/ansi_text.h"
#include "platform/core/date_time_format.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/nonclient.h"

namespace qex {
namespace {

// Error texts are shown to the user in place of the entry: ParseLookupEntry hands them back
// through its error argument and CommitEntry writes them into the edit.
constexpr const char* kSignError = "+ or - ERROR";
constexpr const char* kSignNumberError = "+ or - ERROR (i)";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsRelativeStart(char c) { return c == '+' || c == '-' || c == 'i' || c == 'I'; }
bool Has(const std::string& s, char c) { return s.find(c) != std::string::npos; }
int Count(const std::string& s, char c) { return static_cast<int>(std::count(s.begin(), s.end(), c)); }
bool IsTimeKind(TqexDateTimeKind kind) {
  return kind == TqexDateTimeKind::qexkTime || kind == TqexDateTimeKind::qexkDateTime;
}

// A date and a time of day as one value (before 1899-12-30 the fraction counts backwards).
pw::TDateTime Combine(pw::TDateTime date, pw::TDateTime time) { return date < 0 ? date - time : date + time; }

// Checks only the shape of an entry. It needs at least two characters, which lets ParseRelative
// read text[1] without a length test. A relative entry passes on its first character alone; the
// others may hold only digits and the date separator, plus the time separator for a pure time.
bool IsValidLookupEntry(TqexDateTimeKind kind, const std::string& text) {
  if (text.size() < 2) return false;
  if (IsRelativeStart(text[0])) return true;
  const pw::TFormatSettings& fs = pw::FormatSettings();
  for (char c : text)
    if (!IsDigit(c) && c != fs.DateSeparator && !(kind == TqexDateTimeKind::qexkTime && c == fs.TimeSeparator))
      return false;
  return true;
}

// Moves value by a signed count of units and writes it back only on success, so value must hold
// the starting point on entry. A leading i counts forward like +. Seconds are dropped from the
// result.
bool ParseRelative(TqexDateTimeKind kind, const std::string& text, pw::TDateTime& value, std::string& error) {
  if (!IsDigit(text[1])) {
    error = kSignError;
    return false;
  }
  const std::string rest = pw::AnsiLowerCase(text.substr(1));
  // Without a unit letter the count means minutes for time and date-time edits and days otherwise:
  // +15 moves a time by a quarter of an hour and a date by 15 days.
  char unit = IsTimeKind(kind) ? 'n' : 'd';
  std::string number = rest;
  // The letters are tried in this order, not in the order they appear in the text, and m is months
  // while n is minutes. Anything after the letter found is ignored; anything but digits before it
  // is an error, so +2h3d fails because d is found first and leaves 2h3 as the number.
  for (char u : {'d', 'w', 'm', 'y', 'h', 'n'}) {
    const std::size_t at = rest.find(u);
    if (at != std::string::npos) {
      unit = u;
      number = rest.substr(0, at);
      break;
    }
  }
  // Nine digits at most keep stoll from overflowing, and the products with 12 or 10080 below stay
  // well inside 64 bits.
  if (number.empty() || number.size() > 9 || !std::all_of(number.begin(), number.end(), IsDigit)) {
    error = kSignNumberError;
    return false;
  }
  std::int64_t n = std::stoll(number);
  if (text[0] == '-') n = -n;

  int y, m, d, h, mi, s, ms;
  pw::DecodeDate(value, y, m, d);
  pw::DecodeTime(value, h, mi, s, ms);
  // Months and years have no fixed length, so they go through the calendar; h and mi keep the time
  // of day decoded above. The other units are exact numbers of minutes.
  if (unit == 'm' || unit == 'y') {
    if (!AddMonths(y, m, d, unit == 'm' ? n : n * 12)) {
      error = kSignNumberError;
      return false;
    }
  } else {
    pw::TDateTime day;
    if (!pw::TryEncodeDate(y, m, d, day)) {
      error = kSignNumberError;
      return false;
    }
    const std::int64_t per = unit == 'n' ? 1 : unit == 'h' ? 60 : unit == 'd' ? 1440 : 7 * 1440;
    const std::int64_t total = static_cast<std::int64_t>(day) * 1440 + h * 60 + mi + n * per;
    // Division rounding down, so that minutes ends up in 0..1439 for negative totals too. Taking
    // 30 minutes from 00:10 on day 0 gives total -20, days -(1459 / 1440) = -1 and minutes 1420,
    // which is 23:40 the day before.
    const std::int64_t days = total >= 0 ? total / 1440 : -((-total + 1439) / 1440);
    const std::int64_t minutes = total - days * 1440;
    // The range is checked before DecodeDate, since a large count can lead far outside the years 1
    // to 9999.
    if (days < static_cast<std::int64_t>(pw::EncodeDate(1, 1, 1)) ||
        days > static_cast<std::int64_t>(pw::EncodeDate(9999, 12, 31))) {
      error = kSignNumberError;
      return false;
    }
    pw::DecodeDate(static_cast<double>(days), y, m, d);
    h = static_cast<int>(minutes / 60);
    mi = static_cast<int>(minutes % 60);
  }
  auto year = static_cast<std::uint16_t>(y), month = static_cast<std::uint16_t>(m), dd = static_cast<std::uint16_t>(d);
  NormaliseDate(year, month, dd, text[0] == '+' || text[0] == '-');
  pw::TDateTime date, time;
  if (!pw::TryEncodeDate(year, month, dd, date) || !pw::TryEncodeTime(h, mi, 0, 0, time)) {
    error = kSignNumberError;
    return false;
  }
  // Only the part the kind asks for is returned. A pure time therefore wraps round midnight and
  // loses the day it moved to.
  value = kind == TqexDateTimeKind::qexkTime       ? time
          : kind == TqexDateTimeKind::qexkDateTime ? Combine(date, time)
                                                   : date;
  return true;
}

// Date separators put into an absolute date entry; day and month alone take this year, a day
// alone this month and year too.
std::string CompleteDate(const std::string& text) {
  const char sep = pw::FormatSettings().DateSeparator;
  // With today in March 2024, 15 becomes 15, 3, 2024 and 1503 becomes 15, 03, 2024, joined by the
  // separator. Other lengths, and text that already has a separator, go to InsertDateSeparators.
  if (!Has(text, sep) && (text.size() == 2 || text.size() == 4)) {
    int y, m, d;
    pw::DecodeDate(pw::Date(), y, m, d);
    const std::string year = std::to_string(y);
    if (text.size() == 2) return text + sep + std::to_string(m) + sep + year;
    return text.substr(0, 2) + sep + text.substr(2) + sep + year;
  }
  return InsertDateSeparators(text, sep);
}

}  // namespace

// ---- TFormatting ----

void TFormatting::Changed() {
  if (owner_) owner_->RefreshText();
}

void TFormatting::SetDateFmt(const std::string& value) {
  dateFmt_ = value;
  Changed();
}

void TFormatting::SetTimeFmt(const std::string& value) {
  timeFmt_ = value;
  Changed();
}

void TFormatting::SetSeparator(const std::string& value) {
  separator_ = value;
  Changed();
}

void TFormatting::SetKind(TqexDateTimeKind value) {
  kind_ = value;
  Changed();
}

// ---- formatting and reading ----

TqexDateTimeKind DateTimeKindOf(pw::TDateTime value) {
  const double whole = std::trunc(value);
  const bool date = whole > 0, time = value != whole;
  if (date && time) return TqexDateTimeKind::qexkDateTime;
  if (date) return TqexDateTimeKind::qexkDate;
  if (time) return TqexDateTimeKind::qexkTime;
  return TqexDateTimeKind::qexkBlank;
}

std::string FormatDateTimeValue(const TFormatting& formatting, TqexDateTimeKind kind, pw::TDateTime value) {
  // Blank as an argument means the kind set in the formatting. A date-time is then narrowed to the
  // parts the value has, so 45000 shows as a date without 00:00, and a value with neither part
  // gives an empty string.
  if (kind == TqexDateTimeKind::qexkBlank) kind = formatting.Kind();
  if (kind == TqexDateTimeKind::qexkDateTime) kind = DateTimeKindOf(value);
  switch (kind) {
    case TqexDateTimeKind::qexkDate: return pw::FormatDateTime(formatting.DateFmt(), value);
    case TqexDateTimeKind::qexkTime: return pw::FormatDateTime(formatting.TimeFmt(), value);
    case TqexDateTimeKind::qexkDateTime: {
      const std::string picture = formatting.DateFirst()
                                      ? formatting.DateFmt() + formatting.Separator() + formatting.TimeFmt()
                                      : formatting.TimeFmt() + formatting.Separator() + formatting.DateFmt();
      return pw::FormatDateTime(picture, value);
    }
    case TqexDateTimeKind::qexkBlank: break;
  }
  return {};
}

// Turns typed text into a value, trying the strictest reading first: empty, 0 for the present
// moment, direct conversion, relative entry, then completion of a compact date or time. On false,
// error may be empty (the shape was refused) and value may have been overwritten with the current
// date or time, so callers should use value only on true.
bool ParseLookupEntry(TqexDateTimeKind kind, const std::string& text, pw::TDateTime& value, std::string& error) {
  error.clear();
  if (text.empty()) {
    value = 0;
    return true;
  }
  if (text == "0") {
    value = pw::Now();
    return true;
  }
  const pw::TFormatSettings& fs = pw::FormatSettings();
  pw::TDateTime direct;
  // Direct conversion is tried only when the kind's separator is present; bare digits are left for
  // the completion below.
  if ((kind == TqexDateTimeKind::qexkDateTime && Has(text, fs.DateSeparator) && pw::TryStrToDateTime(text, direct)) ||
      (kind == TqexDateTimeKind::qexkDate && Has(text, fs.DateSeparator) && pw::TryStrToDate(text, direct)) ||
      (kind == TqexDateTimeKind::qexkTime && Has(text, fs.TimeSeparator) && pw::TryStrToTime(text, direct))) {
    value = direct;
    return true;
  }
  if (!IsValidLookupEntry(kind, text)) return false;
  if (IsRelativeStart(text[0])) return ParseRelative(kind, text, value, error);
  if (kind == TqexDateTimeKind::qexkTime) {
    std::string t = text;
    const std::size_t dot = t.find('.');
    if (dot != std::string::npos) t[dot] = fs.TimeSeparator;
    // Fills in the missing half of a time: 12 and 12: become 12:00, and :30 becomes 00:30.
    const std::size_t at = t.find(fs.TimeSeparator);
    if (at == std::string::npos)
      t += std::string(1, fs.TimeSeparator) + "00";
    else if (at + 1 == t.size())
      t += "00";
    else if (at == 0)
      t = "00" + t;
    if (pw::TryStrToDateTime(t, direct)) {
      value = direct;
      return true;
    }
    const pw::TDateTime now = pw::Now();
    value = now - std::trunc(now);
    error = "TIME ERROR";
    return false;
  }
  if (pw::TryStrToDate(CompleteDate(text), direct)) {
    value = direct;
    return true;
  }
  value = pw::Date();
  error = "DATE ERROR";
  return false;
}

// ---- TluDateTime ----

TluDateTime::TluDateTime(pw::TComponent* owner)
    : TluBaseClass(owner), formatting_(std::make_unique<TFormatting>(this)) {
  SetText("");
}

TluDateTime::~TluDateTime() = default;

void TluDateTime::SetluDateTime(pw::TDateTime value) {
  value_ = value;
  savedValue_ = value;
  // Zero stands for no value, so it is shown as empty text, even in a time edit where it would
  // also be midnight.
  SetText(value == 0 ? std::string() : FormatDateTimeValue(*formatting_, TqexDateTimeKind::qexkBlank, value));
}

void TluDateTime::RefreshText() {
  // The formatting setters end up here, so while the control is loading they must not rewrite the
  // text.
  if (IsLoading()) return;
  SetText(value_ == 0 ? std::string() : FormatDateTimeValue(*formatting_, TqexDateTimeKind::qexkBlank, value_));
}

void TluDateTime::DoLookup() { DblClick(); }

pw::TPoint TluDateTime::PlaceDropDown(const TqexDateTimeComboForm& picker) const {
  pw::TPoint p = ClientToScreen({0, Height()});
  const pw::TRect work = pw::WorkArea();
  // Aligns the right edges when the picker would stick out: at X 1800 with an edit 120 wide, a
  // picker 200 wide and a work area of 1920, X becomes 1720.
  if (p.X + picker.Width() > work.Width()) p.X += Width() - picker.Width();
  if (p.Y + picker.Height() > work.Height()) p.Y -= picker.Height();
  if (p.X < 0) p.X = 1;
  if (p.Y < 0) p.Y = 1;
  return p;
}

void TluDateTime::DblClick() {
  if (!LookupAllowed()) return;
  if (BeforeLookup) BeforeLookup(this);
  // A handler for OnLookup replaces the built-in picker altogether.
  if (OnLookup) {
    OnLookup(this);
  } else {
    // A picker made for this lookup alone; it goes when the drop-down has closed.
    auto picker = std::make_unique<TqexDateTimeComboForm>(nullptr);
    picker_ = picker.get();
    // Clears picker_ however the block is left. It is declared after picker, so it runs before the
    // form is destroyed and SetFromPicker can't find a dangling pointer.
    struct Forget {
      TqexDateTimeComboForm*& picker;
      ~Forget() { picker = nullptr; }
    } forget{picker_};
    picker->SetDateAndTime->OnClick = [this](pw::TObject*) { SetFromPicker(); };
    picker->SetupPicker(Kind() != TqexDateTimeKind::qexkTime, Kind() != TqexDateTimeKind::qexkDate, value_);
    const pw::TPoint at = PlaceDropDown(*picker);
    picker->DropDownAt(pw::GetParentForm(this), at.X, at.Y, -1, -1);
  }
  typing_ = false;
}

void TluDateTime::SetFromPicker() {
  TqexDateTimeComboForm* picker = picker_;
  if (!picker) return;
  // Sets the value first, so that AfterLookup sees the new value and its text. The text is written
  // once more after the handler, from value_ as it then stands and with only the parts chosen in
  // the picker.
  SetluDateTime(picker->ChosenValue());
  const TqexDateTimeKind kind = Kind();
  const bool timeWanted =
      (picker->TimeSet() && kind == TqexDateTimeKind::qexkDateTime) || kind == TqexDateTimeKind::qexkTime;
  const bool dateWanted =
      (picker->DateSet() && kind == TqexDateTimeKind::qexkDateTime) || kind == TqexDateTimeKind::qexkDate;
  picker->Close();
  if (AfterLookup)
    AfterLookup(this, pw::Variant::FromDateTime(value_), pw::Variant(Text()), TAfterLookupMode::alExternal);
  std::string text;
  if (value_ != 0) {
    if (dateWanted && timeWanted)
      text = FormatDateTimeValue(*formatting_, TqexDateTimeKind::qexkDateTime, value_);
    else if (dateWanted)
      text = FormatDateTimeValue(*formatting_, TqexDateTimeKind::qexkDate, value_);
    else if (timeWanted)
      text = FormatDateTimeValue(*formatting_, TqexDateTimeKind::qexkTime, value_);
  }
  SetText(text);
}

void TluDateTime::CommitEntry() {
  // Text that was not typed is never parsed, which keeps a formatted value or an error message
  // from being read back as an entry.
  if (!typing_) return;
  if (Text().empty()) {
    SetluDateTime(0);
  } else {
    // Starts from the current value because relative entries count from it. A failed entry leaves
    // value_ as it was.
    pw::TDateTime value = value_;
    std::string error;
    if (ParseLookupEntry(Kind(), Text(), value, error))
      SetluDateTime(value);
    else
      SetText(error);
  }
  typing_ = false;
}

void TluDateTime::CMEnter(pw::TMessage& m) {
  TluBaseClass::CMEnter(m);
  // Selecting everything makes the first digit typed replace the old text; see KeyPress.
  SelectAll();
  typing_ = false;
}

void TluDateTime::CMExit(pw::TMessage& m) {
  // Commits before the inherited handler runs, so that it finds the new value in place.
  CommitEntry();
  typing_ = false;
  TluBaseClass::CMExit(m);
}

void TluDateTime::KeyDown(std::uint16_t& key, pw::TShiftState shift) {
  if (key == 'D' && shift == pw::TShiftState{pw::TShiftStateItem::ssCtrl}) {
    SetText("");
    value_ = 0;
    // Marks the cleared text as an entry, so that CommitEntry carries the zero through
    // SetluDateTime and savedValue_ follows.
    typing_ = true;
  }
  TluBaseClass::KeyDown(key, shift);
}

// Decides whether a key may join an entry already begun, and may change it: a dot typed in a time
// becomes the time separator.
bool TluDateTime::AcceptWhileTyping(char& key) const {
  const std::string& text = Text();
  // The test for a null key is needed because strchr also finds the terminating zero of the
  // string.
  if (!text.empty() && IsRelativeStart(text[0])) return IsDigit(key) || (key && std::strchr("DdHhMmNnWwYy", key));
  const pw::TFormatSettings& fs = pw::FormatSettings();
  const TqexDateTimeKind kind = Kind();
  const bool dates = kind == TqexDateTimeKind::qexkDate || kind == TqexDateTimeKind::qexkDateTime;
  // Tested before the time branch, so where the dot is the date separator it stays one in edits
  // that take dates.
  if (dates && key == fs.DateSeparator) return Count(text, fs.DateSeparator) < 2;
  if (IsTimeKind(kind) && (key == '.' || key == fs.TimeSeparator)) {
    if (Count(text, fs.TimeSeparator) >= 2) return false;
    key = fs.TimeSeparator;
    return true;
  }
  if (key == ' ') return Count(text, ' ') < 2;
  return IsDigit(key) || IsRelativeStart(key);
}

// Setting key to 0 swallows it; a key left alone goes on to the inherited handler at the end. The
// first accepted key switches the edit from showing a value to typing.
void TluDateTime::KeyPress(char& key) {
  const auto ch = static_cast<unsigned char>(key);
  if (ch == '\r') {
    CommitEntry();
    typing_ = false;
    key = 0;
  } else if (ch == '\b') {
    typing_ = true;
  } else if (ch < 0x20) {
    key = 0;
  } else if (!typing_) {
    // Only the text is cleared; value_ stays as the base the relative entry will count from.
    if (IsRelativeStart(key)) {
      typing_ = true;
      SetText("");
    } else if (IsDigit(key)) {
      savedValue_ = value_;
      typing_ = true;
      // With all the text selected, or none there, the digit starts a new entry. Otherwise the
      // value is rewritten in a plain numeric form, so that the user edits that and not the
      // display format.
      if (SelLength() == static_cast<int>(Text().size())) {
        SetText("");
      } else {
        const char* fixed = Kind() == TqexDateTimeKind::qexkDate       ? "dd/mm/yyyy"
                            : Kind() == TqexDateTimeKind::qexkTime     ? "hh:mm"
                            : Kind() == TqexDateTimeKind::qexkDateTime ? "dd/mm/yyyy hh:mm"
                                                                       : nullptr;
        if (fixed) SetText(pw::FormatDateTime(fixed, value_));
      }
    } else {
      key = 0;
    }
  } else if (!AcceptWhileTyping(key)) {
    key = 0;
  }
  TluBaseClass::KeyPress(key);
}

}  // namespace qex
