// Measures the characters of a paragraph in layout units: width, height and ascent of each,
// the height and ascent of an empty line, and the widest word and line that table columns are
// sized by.
#ifndef RICHTEXT_PAINT_PARAGRAPH_MEASURE_H
#define RICHTEXT_PAINT_PARAGRAPH_MEASURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "richtext/model/paragraph.h"
#include "richtext/paint/font_measure.h"

namespace qz::paint {

struct CharMeasure {
  std::int32_t Height = 0, Width = 0, Ascent = 0;
};

struct ParagraphMeasure {
  std::vector<CharMeasure> Chars;
  std::int32_t EmptyLineHeight = 0, EmptyLineAscent = 0;
  std::int32_t MinWidth = 0;  // the widest word or object
  std::int32_t MaxWidth = 0;  // the widest line between hard line breaks
};

// The fixed band height of a paragraph kind in twips; 0 for kinds without one.
std::int32_t BandHeightTwips(std::uint8_t kind);

class ParagraphMeasurer {
 public:
  explicit ParagraphMeasurer(FontMeasurer& fonts) : fonts_(fonts) {}

  bool Kerning = false;                 // whole words measured in one call
  std::int32_t HorizontalResolution = 600;
  std::int32_t FixedHeight = 0;         // layout units; 0 none

  // Measures every character and stores the minimum and maximum widths in the paragraph.
  void Measure(TParagraph* par, ParagraphMeasure& out);

 private:
  void LoadAttributes(TParagraph* par, std::uint32_t word);
  void Flush(std::vector<std::int32_t>& widths);

  FontMeasurer& fonts_;
  std::u16string run_;
  int runStart_ = 0;
  std::int32_t spacing_ = 0;
  SpacingAccumulator spacingCarry_;
};

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_PARAGRAPH_MEASURE_H
