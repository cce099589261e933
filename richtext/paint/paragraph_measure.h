// Measures the characters of a paragraph in layout units: width, height and ascent of each,
// the height and ascent of an empty line, and the widest word and line that table columns are
// sized by. Attributes come from the character's record merged over the attribute stack (the
// paragraph's own character attributes and those of enclosing hyperlinks, bookmarks and SPAN
// objects), with the record's character style filling what the record leaves unset.
#ifndef RICHTEXT_PAINT_PARAGRAPH_MEASURE_H
#define RICHTEXT_PAINT_PARAGRAPH_MEASURE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "richtext/model/paragraph.h"
#include "richtext/paint/font_measure.h"

namespace qz {
class TQZCharAttrStack;
}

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

// What the engine answers for a text object in measuring mode.
struct ObjectMeasure {
  std::int32_t Width = 0, Height = 0;  // layout units; on entry the object's own size
  bool Sized = false;  // the size stands (a picture, or a handler sized it); else the text decides
  std::u16string Text;
};

// Paragraph state: some character of the paragraph has letter spacing.
constexpr int kStateLetterSpacing = 31;

// The fixed band height of a paragraph kind in twips; 0 for kinds without one.
std::int32_t BandHeightTwips(std::uint8_t kind);

// Writes a measurement into the paragraph's metrics (x steps stay), its end-mark height and
// ascent, and its minimum and maximum widths; values are kept within 16 bits.
void StoreMeasure(TParagraph* par, const ParagraphMeasure& measure);

class ParagraphMeasurer {
 public:
  explicit ParagraphMeasurer(FontMeasurer& fonts) : fonts_(fonts) {}

  bool Kerning = false;                 // whole words measured in one call
  std::int32_t HorizontalResolution = 600;
  std::int32_t FixedHeight = 0;         // layout units; 0 none
  std::int32_t LongestMergeFieldName = 0;  // characters shown of a merge field's name; 0 all
  // The text and size of a text object that is neither positioned nor a shown merge-field name.
  std::function<void(TParagraph* par, int index, ObjectMeasure& measure)> MeasureObject;

  // Measures every character and stores the minimum and maximum widths in the paragraph.
  void Measure(TParagraph* par, ParagraphMeasure& out);

 private:
  // The record of the attribute word over the stack, with its character style filled in.
  void LoadRecord(TParagraph* par, std::uint32_t word, TQZCharAttrStack* stack, TQZAttrRecord& record);
  void UseRecord(const TQZAttrRecord& record, bool first, ParagraphMeasure& out);
  void Flush(std::vector<std::int32_t>& widths);
  std::int32_t MeasureObjectChar(TParagraph* par, int i, TQZTextObj* object, CharMeasure& m);

  FontMeasurer& fonts_;
  std::u16string run_;
  int runStart_ = 0;
  std::int32_t spacing_ = 0;
  std::uint16_t inside_ = 0;  // the inside-state of the character being measured
  bool usedSpacing_ = false;
  SpacingAccumulator spacingCarry_;
};

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_PARAGRAPH_MEASURE_H
