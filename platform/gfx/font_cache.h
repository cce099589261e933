// Faces behind logical fonts: the original's font names map to installed families through
// fontconfig (Arial to Liberation Sans, Times New Roman to Liberation Serif, Courier New to
// Liberation Mono, an installed family to itself, every other name to DejaVu Sans), are
// loaded once with FreeType and kept for the life of the process. Text is shaped with HarfBuzz in design units, so advances
// include kerning and do not depend on hinting or on the screen.
#ifndef PLATFORM_GFX_FONT_CACHE_H
#define PLATFORM_GFX_FONT_CACHE_H

#include <string>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/gfx/device_context.h"

typedef struct _cairo_font_face cairo_font_face_t;

namespace pw {

// One loaded face, with its metrics in design units.
struct FontFace {
  cairo_font_face_t* CairoFace = nullptr;
  void* HbFont = nullptr;  // hb_font_t, scaled to design units
  std::string File;        // the font file fontconfig chose
  int UnitsPerEm = 1000;
  int Ascent = 0;          // the Windows ascent and descent of the face
  int Descent = 0;
  int MaxAdvance = 0;
};

// The family a font name is drawn with: an installed family as it is named (in any case).
std::string MapFontFamily(const std::string& name);

// The families of the fonts installed, each by its first name, once, in the order of their
// names without regard to case.
const std::vector<std::string>& InstalledFontFamilies();

// The face for a logical font (its name, weight and slant); nullptr when no font is found.
const FontFace* FindFontFace(const FontData& font);

// A glyph of shaped text: its index in the face, its cluster (the first character it
// draws) and its advance and offsets in design units.
struct ShapedGlyph {
  unsigned Index = 0;
  unsigned Cluster = 0;
  int Advance = 0;
  int OffsetX = 0;
  int OffsetY = 0;
};
std::vector<ShapedGlyph> ShapeText(const FontFace& face, const std::u32string& text);

// Characters of an ANSI (Windows-1252) string as Unicode code points.
std::u32string AnsiToCodePoints(const AnsiString& text);

}  // namespace pw

#endif  // PLATFORM_GFX_FONT_CACHE_H
