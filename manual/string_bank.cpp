// The lines of a string bank as one text.
#include "manual/string_bank.h"

namespace qex {

// Joins the lines into one text and splits it back; lines holding no break themselves survive the
// round trip.
std::string TqexStringBank::Text() const {
  std::string text;
  for (const std::string& line : items_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TqexStringBank::SetText(const std::string& text) {
  items_.clear();
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      items_.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Keeps an unterminated last line; "a\r\n" still gives one line, not two.
  if (!line.empty()) items_.push_back(line);
}

}  // namespace qex
