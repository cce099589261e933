// Small text and date routines shared by the manual and the date controls: GUID text for new
// codes, counting and stripping characters, one field of a separated text, the reader of typed
// date entries (absolute, with separators left out, or relative such as +3w), the length of a
// month and a date normaliser with an optional skip over weekends.
#ifndef CONTROLS_TEXT_DATE_ROUTINES_H
#define CONTROLS_TEXT_DATE_ROUTINES_H

#include <cstdint>
#include <string>

#include "platform/core/date_time.h"

namespace qex {

// A new GUID in registry form without the braces: 36 characters.
std::string NewGuidString();
// How many characters of the text equal the one-character string c (0 for any other length).
int CountChar(const std::string& text, const std::string& c);
// The text without its characters below 32.
std::string StripControlChars(const std::string& text);
// The n-th field (1-based) of the text split at the separator; n of 1 or less gives the text up
// to the first separator; empty when the text has fewer than n - 1 separators.
std::string ExtractField(const std::string& text, char separator, int n);

// At least 2 characters, and either a leading "+" or "-" or only digits and date separators.
bool LooksLikeDateEntry(const std::string& entry);
// Puts date separators into an absolute entry where the user left them out, reading it as
// day, month, year.
std::string InsertDateSeparators(const std::string& entry, char separator);
// Reads a typed date entry: "0" is now; "+n" / "-n" with an optional unit d, w, m or y moves
// the given date; anything else date-like is read in the short date format. True when a date
// came out; error_text tells why not ("+ or - ERROR", "+ or - ERROR (i)", "ERROR"), and both
// stay untouched when the entry is not date-like at all.
bool ParseDateEntry(const std::string& entry, pw::TDateTime& date, std::string& error_text);

// 31, 30, or for February 29 in leap years (Gregorian rule) and 28 otherwise; 28 for month 0
// and months above 12.
int DaysInMonth(int year, int month);
// Moves a date by a number of months (negative: back), carrying them across years; a day past
// the new month's end becomes its last day. False, with the date untouched, outside years 1
// to 9999.
bool AddMonths(int& year, int& month, int& day, std::int64_t months);
// Carries months above 12 into the year and days beyond the month into the following months;
// with weekend set, a Saturday or Sunday moves on to the Monday.
void NormaliseDate(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day, bool weekend);

}  // namespace qex

#endif  // CONTROLS_TEXT_DATE_ROUTINES_H
