// The colour identifier table in the class library's order: the sixteen basic colours, four
// extra ones, the two special values, then the system colours.
#include "platform/core/color_names.h"

#include <cstdio>

namespace pw {

// Maps colour values to identifiers and back through one constant table, which both lookups scan
// from the top, so the first matching row wins. ColorToString builds on the value lookup and falls
// back to hexadecimal text, so it has an answer for a value without a row. The array size is fixed
// in the header: adding a row means raising kColorIdentCount too, and a count above the number of
// rows would leave null names for IdentToColor to read.
const TColorIdent ColorIdents[kColorIdentCount] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clHotLight, "clHotLight"},
    {clSystemColor | COLOR_GRADIENTACTIVECAPTION, "clGradientActiveCaption"},
    {clSystemColor | COLOR_GRADIENTINACTIVECAPTION, "clGradientInactiveCaption"},
    {clSystemColor | COLOR_MENUHILIGHT, "clMenuHighlight"},
    {clSystemColor | COLOR_MENUBAR, "clMenuBar"},
};

namespace {

// Folds only A to Z, so the result does not depend on the locale and other bytes must match
// exactly.
bool SameIdent(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Compares the whole 32-bit value, so a system colour is not matched by the RGB colour it
// currently resolves to. On false, ident is left as it was.
bool ColorToIdent(TColor color, std::string& ident) {
  for (const TColorIdent& row : ColorIdents)
    if (row.Value == color) {
      ident = row.Name;
      return true;
    }
  return false;
}

// On false, color keeps its earlier value, so callers must test the result.
bool IdentToColor(std::string_view ident, TColor& color) {
  for (const TColorIdent& row : ColorIdents)
    if (SameIdent(row.Name, ident)) {
      color = row.Value;
      return true;
    }
  return false;
}

std::string ColorToString(TColor color) {
  std::string text;
  if (ColorToIdent(color, text)) return text;
  char hex[16];
  // The precision pads with zeros: 0x123456 becomes "$00123456", nine characters that fit the
  // buffer with their terminator.
  std::snprintf(hex, sizeof hex, "$%.8X", static_cast<unsigned>(color));
  return hex;
}

}  // namespace pw
