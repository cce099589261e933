// The data grid's bitmap resources: the indicator images (white is their mask colour), the
// type glyphs (on the key colour 0x008080), and the sort and filter marks of the titles (on
// the key colour 0xC0C0C0). Each is kept as rows of characters, one per pixel.
#include <memory>
#include <mutex>

#include "controls/db_grid.h"
#include "platform/gfx/bitmap.h"

namespace qex {
namespace {

// Indicator images, 9 x 11: '#' black on white.
const char* const kArrow[] = {
    ".........", ".........", "...#.....", "...##....", "...###...", "...####..",
    "...###...", "...##....", "...#.....", ".........", "........."};
const char* const kEdit[] = {
    ".........", "..##.##..", "....#....", "....#....", "....#....", "....#....",
    "....#....", "....#....", "....#....", "..##.##..", "........."};
const char* const kInsert[] = {
    ".........", ".........", "....#....", ".#..#..#.", "..#.#.#..", "...###...",
    "..#.#.#..", ".#..#..#.", "....#....", ".........", "........."};
const char* const kDot[] = {
    ".........", ".........", ".........", ".........", "...###...", "...###...",
    "...###...", ".........", ".........", ".........", "........."};
// Two marks share the 9 columns here: the triangle stays in columns 1 to 4 and a 2 x 2 dot sits in
// columns 6 and 7 of rows 4 and 5, so the blank column 5 keeps them apart at the triangle's tip.
const char* const kDotArrow[] = {
    ".........", ".........", ".#.......", ".##......", ".###..##.", ".####.##.",
    ".###.....", ".##......", ".#.......", ".........", "........."};

// Title marks, 9 x 9 on silver: '#' dark grey, 'b' blue.
const char* const kAscending[] = {
    ".........", ".........", "....#....", "...###...", "..#####..", ".#######.",
    ".........", ".........", "........."};
// This is the ascending mark flipped top to bottom: its rows 2 to 5 become rows 6 to 3 here.
// Change both together to keep the pair symmetrical.
const char* const kDescending[] = {
    ".........", ".........", ".........", ".#######.", "..#####..", "...###...",
    "....#....", ".........", "........."};
const char* const kFilter[] = {
    "bbbbbbbbb", ".bbbbbbb.", "..bbbbb..", "...bbb...", "...bbb...", "...bbb...",
    "...bbb...", "...bb....", "........."};
// The funnel shrinks to the left five columns so that a small sort triangle fits at the right
// within the same 9 x 9 cell. The two characters give the two parts their different colours.
const char* const kFilterAscending[] = {
    "bbbbb....", ".bbb...#.", "..b...###", "..b..####", "..b......", "..b......",
    ".........", ".........", "........."};
const char* const kFilterDescending[] = {
    "bbbbb....", ".bbb.....", "..b......", "..b..####", "..b...###", "..b....#.",
    ".........", ".........", "........."};

// Type glyphs, 14 x 12 on olive: '#' black, 'w' white, 'b' blue, 'g' green, 'y' yellow.
const char* const kBlob[] = {
    "..............", ".############.", ".#wwwwwwwwww#.", ".#w#ww#w##w#w#", ".#w#w#w#w#w#w#",
    ".#w#w#w#w#w#w#", ".#w#w#w#w#w#w#", ".#w#ww#w##w#w#", ".#wwwwwwwwww#.", ".############.",
    "..............", ".............."};
const char* const kMemo[] = {
    "..............", "..#########...", "..#wwwwwww##..", "..#w####ww#w#.", "..#wwwwwww####",
    "..#w######www#", "..#wwwwwwwwww#", "..#w#####www.#", "..#wwwwwwwwww#", "..#w######www#",
    "..#wwwwwwwwww#", "..############"};
const char* const kPicture[] = {
    "..............", ".############.", ".#bbbbbbbbbb#.", ".#bbbbbbyybb#.", ".#bbbbbbyybb#.",
    ".#bbbgbbbbbb#.", ".#bbgggbbbbb#.", ".#bgggggbgbb#.", ".#gggggggggg#.", ".#gggggggggg#.",
    ".############.", ".............."};
const char* const kOle[] = {
    "..............", ".############.", ".#wwwwwwwwww#.", ".#ww####wwww#.", ".#w#wwww#www#.",
    ".#w#wwww#w#w#.", ".#w#wwww#w#w#.", ".#ww####ww###.", ".#wwwwwwwwww#.", ".############.",
    "..............", ".............."};

// Every character except '#' becomes white, so a mistyped one merges into the masked background
// instead of raising an error.
TColor IndicatorPalette(char c) { return c == '#' ? pw::clBlack : pw::clWhite; }

// The default case must return the key colour named at the top, because '.' has no case of its own
// and relies on it.
TColor MarkPalette(char c) {
  switch (c) {
    case '#': return pw::RGB(64, 64, 64);
    case 'b': return pw::RGB(0, 0, 160);
    default: return 0xC0C0C0;
  }
}

TColor GlyphPalette(char c) {
  switch (c) {
    case '#': return pw::clBlack;
    case 'w': return pw::clWhite;
    case 'b': return pw::RGB(96, 160, 255);
    case 'g': return pw::RGB(0, 128, 0);
    case 'y': return pw::RGB(255, 255, 0);
    // TColor keeps red in its low byte, so 0x008080 is red 128, green 128, blue 0, the olive of
    // the glyph rows.
    default: return 0x008080;
  }
}

// Ties a resource name to what is needed to build its picture. It holds only pointers to static
// data, so copies are cheap and stay valid.
struct Resource {
  const char* name;
  const char* const* rows;
  // Must equal the number of strings in rows, since the pointer no longer carries the array's
  // length; a larger value would read past the end.
  int height;
  TColor (*palette)(char);
};

// The order here is free, because bitmaps are looked up by name. The five indicator images have no
// number in kGridBitmapNames, so GetGridBitmap cannot return them.
const Resource kResources[] = {
    {"QEX_DBGARROW", kArrow, 11, IndicatorPalette},
    {"QEX_DBGEDIT", kEdit, 11, IndicatorPalette},
    {"QEX_DBGINSERT", kInsert, 11, IndicatorPalette},
    {"QEX_MSDOT", kDot, 11, IndicatorPalette},
    {"QEX_MSARROW", kDotArrow, 11, IndicatorPalette},
    {"QEX_BLOB", kBlob, 12, GlyphPalette},
    {"QEX_MEMO", kMemo, 12, GlyphPalette},
    {"QEX_PICT", kPicture, 12, GlyphPalette},
    {"QEX_OLE", kOle, 12, GlyphPalette},
    {"QEX_ARROWASC", kAscending, 9, MarkPalette},
    {"QEX_ARROWDESC", kDescending, 9, MarkPalette},
    {"QEX_FILTER", kFilter, 9, MarkPalette},
    {"QEX_FILTERASC", kFilterAscending, 9, MarkPalette},
    {"QEX_FILTERDESC", kFilterDescending, 9, MarkPalette},
};

// The grid bitmap numbers in resource order.
const char* const kGridBitmapNames[] = {"QEX_BLOB",     "QEX_MEMO",   "QEX_PICT",      "QEX_OLE",       "QEX_ARROWASC",
                                        "QEX_ARROWDESC", "QEX_FILTER", "QEX_FILTERASC", "QEX_FILTERDESC"};
// Must match the length of kGridBitmapNames, as it bounds both the index check and the cache.
constexpr int kGridBitmapCount = 9;

}  // namespace

void RegisterGridBitmaps() {
  static std::once_flag once;
  // If a registration throws, call_once leaves the flag unset, and the next call starts the whole
  // loop again.
  std::call_once(once, [] {
    for (const Resource& r : kResources)
      pw::RegisterBitmapResource(r.name, [r](pw::TBitmap& b) { pw::BitmapFromRows(b, r.rows, r.height, r.palette); });
  });
}

// Returns a shared bitmap, so a change made through the reference shows wherever that number is
// drawn.
pw::TBitmap& GetGridBitmap(int n) {
  static std::unique_ptr<pw::TBitmap> cache[kGridBitmapCount];
  // An invalid number falls back to the BLOB glyph: -1, which FieldGlyphKind gives for no glyph,
  // would yield bitmap 0, so callers must test for it first.
  if (n < 0 || n >= kGridBitmapCount) n = 0;
  if (!cache[n]) {
    // Registration has to come before the load by name below; repeated calls cost little, as only
    // the first does the work.
    RegisterGridBitmaps();
    cache[n] = std::make_unique<pw::TBitmap>();
    cache[n]->LoadFromResourceName(kGridBitmapNames[n]);
  }
  return *cache[n];
}

}  // namespace qex
