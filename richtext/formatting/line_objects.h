// Text objects inside a line of the paged layout: the size each takes (what the engine answers
// for it, fitted into the line and the text area), the pictures of a placed line put into the
// page's image list on the line's baseline, and the pictures of a line that does not fit even an
// empty text area shrunk into it.
#ifndef RICHTEXT_FORMATTING_LINE_OBJECTS_H
#define RICHTEXT_FORMATTING_LINE_OBJECTS_H

#include <cstdint>

namespace qz {
class TParagraph;
class TQZRTFEngineBasis;
}  // namespace qz

namespace qz::doc {
class TQZTextObj;
}

namespace qz::fmt {

class TQZVirtPage;

// Where an object of a line is sized; layout pixels.
struct TQZLineRoom {
  int LineWidth = 0;      // the line's width from its text start to its right limit
  int AreaHeight = 0;     // of the text area, less the bottom reserve
  int PageWidth = 0;
  int PageHeight = 0;
  int ScreenPixel = 1;    // one screen pixel
  int XResolution = 1440, YResolution = 1440;
  bool SpecialText = false;     // a header, footer or footnote block
  bool FullPageWidth = false;   // ... whose objects may be as wide as the page
};

// The object at `index`, when it takes room in the line (positioned objects are placed on the
// page and take none).
doc::TQZTextObj* LineObjectAt(const TParagraph* par, int index);
// True for a picture that stands in the line.
bool IsLinePicture(const doc::TQZTextObj* obj);

// Reduces an object to the room of the line: a horizontal line takes the whole width, a picture
// is fitted keeping its proportions; never below 3 pixels high.
void FitLineObject(const doc::TQZTextObj& obj, int& width, int& height, const TQZLineRoom& room);

// Sizes the object at `index` for the line: the engine's size (GetTextObjectText, for the page
// being filled), fitted, written as the character's advance and height (a picture's ascent is
// its height: it stands on the baseline). `state` takes the object's text-object state.
void SizeLineObject(qz::TQZRTFEngineBasis* engine, TParagraph* par, int index, int pageIndex,
                    const TQZLineRoom& room, std::uint16_t& state);

// Puts the pictures of characters [start, end) into the page's image list. `x` is the line's
// left edge (the first character's x step is added), `top` the line's top; a picture lower than
// the line's ascent stands on the baseline.
void PlaceLinePictures(TQZVirtPage& page, TParagraph* par, int start, int end, int x, int top, int baseline,
                       int ascent);

bool HasLinePictures(const TParagraph* par, int start, int end);
// Shrinks the pictures of characters [start, end) taller than `height` into the box; true when
// one was shrunk.
bool ShrinkLinePictures(TParagraph* par, int start, int end, int width, int height);

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_LINE_OBJECTS_H
