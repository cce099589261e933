// Length units of the rich-text model. Every length is kept in twips: 1440 to the inch and
// 566.929 to the centimetre (a rounded constant that stored page sizes were made with, not
// 1440 / 2.54).
#ifndef RICHTEXT_MODEL_UNITS_H
#define RICHTEXT_MODEL_UNITS_H

#include "platform/core/ansi_string.h"

namespace qz {

constexpr int kTwipsPerInch = 1440;
constexpr double kTwipsPerCm = 566.929;

// Rounded to nearest, ties to even.
int CmToTwips(double cm);
int InchToTwips(double inch);
double TwipsToCm(int twips);

void SwapInts(int& a, int& b);

// Number texts of HTML and CSS, the same whatever the user's locale: fixed notation with two
// decimals and "." ("1.50"), and twips as inches ("1.50in").
pw::AnsiString QZFloatToStrFixed(double value);
pw::AnsiString QZTwipsToInchText(int twips);

}  // namespace qz

#endif  // RICHTEXT_MODEL_UNITS_H
