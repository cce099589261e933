// The editor's page set-up dialog.
#include "richtext/editor/page_setup_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/edit.h"
#include "platform/ui/ext_controls.h"
#include "richtext/model/page_setup.h"

namespace qz::editor {

namespace {

// Tenths of a millimetre to twips and back, rounded to the nearest.
int TenthsToTwips(long long tenths) {
  // An inch is 1440 twips or 254 tenths of a millimetre. Half the divisor is added away from zero
  // because integer division cuts off: 2100 tenths (210 mm) give 3024127 / 254 = 11906 twips.
  return static_cast<int>((tenths * 1440 + (tenths < 0 ? -127 : 127)) / 254);
}
// The product is taken in 64 bits, so a large twip count cannot overflow before the division.
// 11906 twips give 3024844 / 1440 = 2100 tenths, the value they came from.
long long TwipsToTenths(int twips) { return (static_cast<long long>(twips) * 254 + (twips < 0 ? -720 : 720)) / 1440; }

// The sides of the paper and of the margins, in millimetres.
constexpr int kLargestPaper = 1000;
constexpr int kSmallestPaper = 10;
constexpr int kMinimumText = 10;

struct Field {
  const char* name;
  const char* caption;
};
// The order is shared by index with fields_, with the values in ReadFrom and with the twips in
// ApplyTo, where the first two entries are the paper. Moving one here means moving it in all of
// them.
constexpr Field kFieldNames[] = {
    {"PaperWidth", "Paper width (mm)"}, {"PaperHeight", "Paper height (mm)"},
    {"LeftMargin", "Left margin (mm)"}, {"RightMargin", "Right margin (mm)"},
    {"TopMargin", "Top margin (mm)"},   {"BottomMargin", "Bottom margin (mm)"},
};

}  // namespace

bool ParseFixedDecimal(const std::string& text, int decimals, long long lowest, long long highest,
                       long long& scaled) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  // after stays -1 until the point is met, then counts the digits behind it; a second point
  // therefore falls through to the digit test and ends the number.
  int digits = 0, after = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && after < 0) {
      after = 0;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    // Leading zeros count towards the six digits as well. The cap keeps value below a million
    // before it is scaled.
    if (after >= decimals || ++digits > 6) return false;
    if (after >= 0) ++after;
    value = value * 10 + (c - '0');
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // Turns down an empty text, a lone sign or point, and a tail such as the unit in "10 mm".
  if (digits == 0 || i != text.size()) return false;
  // Fills up the decimals not typed: with one decimal "25" becomes 250, while "25.4" is 254
  // already.
  for (int d = after < 0 ? 0 : after; d < decimals; ++d) value *= 10;
  if (negative) value = -value;
  if (value < lowest || value > highest) return false;
  scaled = value;
  return true;
}

bool ParseMillimetres(const std::string& text, int lowest, int highest, int& twips) {
  long long tenths = 0;
  if (!ParseFixedDecimal(text, 1, lowest * 10LL, highest * 10LL, tenths)) return false;
  twips = TenthsToTwips(tenths);
  return true;
}

std::string MillimetresText(int twips) {
  const long long tenths = TwipsToTenths(twips);
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(std::abs(tenths % 10));
  return text;
}

TPageSetupForm::TPageSetupForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("PageSetupForm");
  pw::SetUpDialogForm(this, "Page Set-up", 330, 260);
  for (int i = 0; i < kFields; ++i) {
    // Rows are 28 apart; from the third field on they move down one more row, which leaves the
    // place at 66 to the Landscape box.
    const int top = 10 + 28 * i + (i >= 2 ? 28 : 0);
    pw::AddDialogLabel(this, kFieldNames[i].caption, 8, top + 2, 150);
    fields_[i] = pw::AddDialogEdit(this, kFieldNames[i].name, 170, top, 140);
  }
  landscape_ = pw::AddDialogBox(this, "Landscape", "Landscape", 170, 10 + 28 * 2, 140);
  pw::AddDialogButton(this, "OK", "OK", pw::mrOk, 134, 220);
  pw::AddDialogButton(this, "Cancel", "Cancel", pw::mrCancel, 232, 220);
  EndLoading();
}

void TPageSetupForm::ReadFrom(const TQZRTFSectionProps& page) {
  const int values[kFields] = {page.GetPageWidth(),  page.GetPageHeight(), page.GetLeftMargin(),
                               page.GetRightMargin(), page.GetTopMargin(),  page.GetBottomMargin()};
  // The text holds tenths only, so an untouched field can come back slightly changed: 1000 twips
  // show as 17.6 and are read as 998.
  for (int i = 0; i < kFields; ++i) fields_[i]->SetText(MillimetresText(values[i]));
  landscape_->SetChecked(page.GetLandscape());
}

bool TPageSetupForm::ApplyTo(TQZRTFSectionProps& page, std::string& why) const {
  int twips[kFields] = {};
  for (int i = 0; i < kFields; ++i) {
    const bool paper = i < 2;
    const int lowest = paper ? kSmallestPaper : 0;
    const int highest = paper ? kLargestPaper : kLargestPaper / 2;
    if (ParseMillimetres(fields_[i]->Text(), lowest, highest, twips[i])) continue;
    why = std::string(kFieldNames[i].caption) + " must be a number of millimetres from " + std::to_string(lowest) +
          " to " + std::to_string(highest) + ".";
    return false;
  }
  const bool landscape = landscape_->Checked();
  // The tick decides which side is the width, not the order typed: 297 by 210 without Landscape
  // becomes 210 wide and 297 high.
  const int width = landscape ? std::max(twips[0], twips[1]) : std::min(twips[0], twips[1]);
  const int height = landscape ? std::min(twips[0], twips[1]) : std::max(twips[0], twips[1]);
  const int minimum = TenthsToTwips(kMinimumText * 10);
  if (width - twips[2] - twips[3] < minimum || height - twips[4] - twips[5] < minimum) {
    why = "The margins leave less than 10 mm of the paper for the text.";
    return false;
  }
  // Nothing is written to the page before this point, so each refusal above leaves it as it was.
  page.BeginUpdate();
  page.SetLandscape(landscape);
  page.SetPageSize(qz_Custom);
  page.SetPageWidth(width);
  page.SetPageHeight(height);
  page.SetLeftMargin(twips[2]);
  page.SetRightMargin(twips[3]);
  page.SetTopMargin(twips[4]);
  page.SetBottomMargin(twips[5]);
  page.EndUpdate();
  return true;
}

}  // namespace qz::editor
