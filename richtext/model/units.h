// Length units of the rich-text model. Every length is kept in twips: 1440 to the inch and
// 566.929 to the centimetre (a rounded constant that stored page sizes were made with, not
// 1440 / 2.54).
#ifndef RICHTEXT_MODEL_UNITS_H
#define RICHTEXT_MODEL_UNITS_H

namespace qz {

constexpr int kTwipsPerInch = 1440;
constexpr double kTwipsPerCm = 566.929;

// Rounded to nearest, ties to even.
int CmToTwips(double cm);
int InchToTwips(double inch);
double TwipsToCm(int twips);

void SwapInts(int& a, int& b);

}  // namespace qz

#endif  // RICHTEXT_MODEL_UNITS_H
