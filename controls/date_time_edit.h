// TluDateTime: a date, time or date-time lookup edit. It takes typed entries in compact forms
// (0503 is the 5th of March this year, 9.30 half past nine) and relative ones (+5 five days
// or minutes on, -2w two weeks back, i1 one day on without skipping the weekend), shows
// "DATE ERROR" or "TIME ERROR" for what it cannot read, and opens the drop-down date-time
// picker on a double click or a press of its button. TFormatting holds its display formats.
//
//   idle (the text shows the value) --a sign, a digit, Backspace or Ctrl+D--> Typing
//   --Enter or focus loss: CommitEntry--> idle
#ifndef CONTROLS_DATE_TIME_EDIT_H
#define CONTROLS_DATE_TIME_EDIT_H

#include <cstdint>
#include <memory>
#include <string>

#include "controls/lookup_edit.h"
#include "platform/core/date_time.h"

namespace qex {

class TqexDateTimeComboForm;
class TluDateTime;

enum class TqexDateTimeKind : std::uint8_t { qexkDate = 0, qexkTime = 1, qexkDateTime = 2, qexkBlank = 3 };

class TFormatting : public pw::TPersistent {
 public:
  explicit TFormatting(TluDateTime* owner) : owner_(owner) {}

  const std::string& DateFmt() const { return dateFmt_; }
  void SetDateFmt(const std::string& value);
  const std::string& TimeFmt() const { return timeFmt_; }
  void SetTimeFmt(const std::string& value);
  const std::string& Separator() const { return separator_; }
  void SetSeparator(const std::string& value);
  bool DateFirst() const { return dateFirst_; }
  void SetDateFirst(bool value) { dateFirst_ = value; }
  TqexDateTimeKind Kind() const { return kind_; }
  void SetKind(TqexDateTimeKind value);

 private:
  void Changed();
  TluDateTime* owner_;
  std::string dateFmt_ = "dd/mm/yyyy";
  std::string timeFmt_ = "hh:mm";
  std::string separator_ = " ";
  bool dateFirst_ = true;
  TqexDateTimeKind kind_ = TqexDateTimeKind::qexkDate;
};

// What a value holds: date and time, the date alone, the time alone, or nothing (blank).
TqexDateTimeKind DateTimeKindOf(pw::TDateTime value);
// The value as the formats write it for a kind (qexkBlank: the formats' own kind).
std::string FormatDateTimeValue(const TFormatting& formatting, TqexDateTimeKind kind, pw::TDateTime value);
// Reads an entry for a kind, counting relative entries from value. True with the new value;
// false with error "+ or - ERROR", "+ or - ERROR (i)", "TIME ERROR", "DATE ERROR", or an
// empty error when the entry is not one at all.
bool ParseLookupEntry(TqexDateTimeKind kind, const std::string& text, pw::TDateTime& value, std::string& error);

class TluDateTime : public TluBaseClass {
 public:
  explicit TluDateTime(pw::TComponent* owner);
  ~TluDateTime() override;

  pw::TDateTime luDateTime() const { return value_; }
  void SetluDateTime(pw::TDateTime value);
  TFormatting& Formatting() { return *formatting_; }
  bool Typing() const { return typing_; }

  void DoLookup() override;
  void DblClick() override;
  // The text shows the value again in the current formats.
  void RefreshText();
  // Where the picker opens: under the edit's bottom-left corner, kept on the work area.
  pw::TPoint PlaceDropDown(const TqexDateTimeComboForm& picker) const;

 protected:
  void CMEnter(pw::TMessage& m) override;
  void CMExit(pw::TMessage& m) override;
  void KeyDown(std::uint16_t& key, pw::TShiftState shift) override;
  void KeyPress(char& key) override;

 private:
  TqexDateTimeKind Kind() const { return formatting_->Kind(); }
  void CommitEntry();
  void SetFromPicker();
  // Filters a character typed into an entry under way; false to swallow it.
  bool AcceptWhileTyping(char& key) const;

  pw::TDateTime value_ = 0;
  pw::TDateTime savedValue_ = 0;
  std::unique_ptr<TFormatting> formatting_;
  bool typing_ = false;
  TqexDateTimeComboForm* picker_ = nullptr;  // while a lookup runs
};

}  // namespace qex

#endif  // CONTROLS_DATE_TIME_EDIT_H
