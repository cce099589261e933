// The process-wide cache of faces, guarded by one mutex; faces stay loaded until the process
// ends, so a pointer handed out stays valid.
#include "platform/gfx/font_cache.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>
#include <unicode/ucnv.h>
#if defined(PAGEWELL_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <tuple>

namespace pw {
namespace {

// Turns a logical font into a loaded face and text into positioned glyphs. FindFontFace maps the
// name to a family, looks it up in the cache under this mutex, and on a miss has fontconfig pick a
// file that FreeType opens; the face then carries a Cairo handle for drawing and a HarfBuzz one
// for shaping. ShapeText needs such a face and the code points that AnsiToCodePoints makes. The
// library handle, family list, name map, cache and character table are function statics, each
// built on first use.
std::mutex& CacheMutex() {
  static std::mutex m;
  return m;
}

// A failed start is remembered as null, and LoadFace then returns nullptr. The library is not shut
// down here, so faces can still be released during static destruction.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

// The unsigned char parameter matters: passing a negative char to tolower is undefined.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Reads fontconfig's configuration once, before any other call needs it. Reading it keeps a
// few blocks that nothing frees or points to; in the checked builds the leak check leaves
// them out, where matching them against the suppressions by name would start the symbolizer
// at the end of every process that drew a word.
void LoadFontConfiguration() {
  static const bool loaded = [] {
#if defined(PAGEWELL_ADDRESS_SANITIZER)
    __lsan::ScopedDisabler kept_for_the_process;
#endif
    return FcInit() == FcTrue;
  }();
  (void)loaded;
}

// Finds the file of a family at a weight and slant through fontconfig.
bool MatchFile(const std::string& family, bool bold, bool italic, std::string& file, int& index) {
  LoadFontConfiguration();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Both substitutions must run before FcFontMatch. The match is the closest font, not an exact
  // one, so a family that is not installed can still yield a file.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      // The path belongs to match, so it is copied before match is destroyed.
      file = reinterpret_cast<const char*>(path);
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      found = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

// Accepts null because the cache stores null for fonts that were not found.
void FreeFace(FontFace* face) {
  if (!face) return;
  hb_font_destroy(static_cast<hb_font_t*>(face->HbFont));
  cairo_font_face_destroy(face->CairoFace);  // its user data frees the FreeType face
  delete face;
}

// Faces by family, weight and slant; nullptr remembers that nothing was found.
class FaceCache {
 public:
  ~FaceCache() {
    for (auto& [key, face] : faces_) FreeFace(face);
  }
  // Hands out the map itself, so the caller must hold CacheMutex while using it.
  std::map<std::tuple<std::string, bool, bool>, FontFace*>& Faces() { return faces_; }

 private:
  std::map<std::tuple<std::string, bool, bool>, FontFace*> faces_;
};

FontFace* LoadFace(const std::string& file, int index) {
  FT_Face ft = nullptr;
  if (!Library() || FT_New_Face(Library(), file.c_str(), index, &ft) != 0) return nullptr;
  auto* face = new FontFace;
  face->File = file;
  // FreeType gives units only for scalable faces; 1000 avoids a zero scale for others.
  face->UnitsPerEm = ft->units_per_EM ? ft->units_per_EM : 1000;
  face->MaxAdvance = ft->max_advance_width;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    face->Ascent = os2->usWinAscent;
    face->Descent = os2->usWinDescent;
  } else {
    face->Ascent = ft->ascender;
    // FreeType's descender is normally negative, below the baseline; the sign is flipped to match
    // usWinDescent, so -434 becomes 434.
    face->Descent = -ft->descender;
  }
  face->CairoFace = cairo_ft_font_face_create_for_ft_face(ft, 0);
  // The Cairo face keeps the FreeType face alive; both live until the process ends.
  static const cairo_user_data_key_t key{};
  cairo_font_face_set_user_data(face->CairoFace, &key, ft, [](void* p) { FT_Done_Face(static_cast<FT_Face>(p)); });
  // Takes its own reference on the FreeType face, so the HarfBuzz and Cairo handles can be
  // released in either order.
  hb_face_t* hbFace = hb_ft_face_create_referenced(ft);
  hb_font_t* hbFont = hb_font_create(hbFace);
  // The font holds its own reference to hbFace, so the local one is dropped.
  hb_face_destroy(hbFace);
  // A scale equal to the em makes one HarfBuzz unit one design unit: in a 2048-unit em, an advance
  // of half an em comes back as 1024.
  hb_font_set_scale(hbFont, face->UnitsPerEm, face->UnitsPerEm);
  face->HbFont = hbFont;
  return face;
}

}  // namespace

const std::vector<std::string>& InstalledFontFamilies() {
  static const std::vector<std::string> families = [] {
    std::vector<std::string> names;
    LoadFontConfiguration();
    // An empty pattern matches every font, and the object set limits the result to family names.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr &&
            *family != 0)
          names.emplace_back(reinterpret_cast<const char*>(family));
      }
      FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    // Sorting by the lowered name puts spellings that differ only in case side by side, as
    // std::unique needs to remove them.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }),
                names.end());
    return names;
  }();
  return families;
}

// The three fixed names are tested first, so they are replaced even where a family of that name is
// installed. The installed map is built once, so fonts added later are not seen.
std::string MapFontFamily(const std::string& name) {
  const std::string n = Lower(name);
  if (n == "arial") return "Liberation Sans";
  if (n == "times new roman") return "Liberation Serif";
  if (n == "courier new") return "Liberation Mono";
  static const std::map<std::string, std::string> installed = [] {
    std::map<std::string, std::string> byLower;
    for (const std::string& family : InstalledFontFamilies()) byLower.emplace(Lower(family), family);
    return byLower;
  }();
  // Returns the installed spelling, so requests differing only in case share one cache entry.
  if (auto it = installed.find(n); it != installed.end()) return it->second;
  return "DejaVu Sans";
}

const FontFace* FindFontFace(const FontData& font) {
  const std::string family = MapFontFamily(font.Name);
  // Held through matching and loading, so two threads asking for the same new face cannot load it
  // twice.
  std::lock_guard<std::mutex> lock(CacheMutex());
  static FaceCache faces;
  auto& cache = faces.Faces();
  const auto key = std::make_tuple(family, font.Bold, font.Italic);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::string file;
  int index = 0;
  FontFace* face = nullptr;
  if (MatchFile(family, font.Bold, font.Italic, file, index)) face = LoadFace(file, index);
  // A null result is stored too, so a failed search is not repeated.
  cache[key] = face;
  return face;
}

std::vector<ShapedGlyph> ShapeText(const FontFace& face, const std::u32string& text) {
  std::vector<ShapedGlyph> glyphs;
  if (text.empty()) return glyphs;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                      static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  // Shaping needs a direction and script, which are guessed here from the characters.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(static_cast<hb_font_t*>(face.HbFont), buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  glyphs.reserve(count);
  // After shaping, codepoint holds a glyph index, not a character. Glyphs need not match
  // characters one to one: an "fi" ligature is one glyph with cluster 0. The arrays belong to the
  // buffer, so they are copied before it is destroyed.
  for (unsigned i = 0; i < count; ++i)
    glyphs.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset});
  hb_buffer_destroy(buffer);
  return glyphs;
}

std::u32string AnsiToCodePoints(const AnsiString& text) {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("windows-1252", &status);
    for (int b = 0; b < 256; ++b) {
      // Each byte first stands for itself, which remains if the converter cannot open or the
      // conversion fails; otherwise 0x80, for one, becomes U+20AC.
      t[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
      if (!conv) continue;
      const char in = static_cast<char>(b);
      UChar out[4];
      status = U_ZERO_ERROR;
      const int n = ucnv_toUChars(conv, out, 4, &in, 1, &status);
      if (U_SUCCESS(status) && n == 1) t[static_cast<std::size_t>(b)] = out[0];
    }
    if (conv) ucnv_close(conv);
    return t;
  }();
  std::u32string out;
  out.reserve(text.size());
  // Reading bytes as unsigned keeps 0x80 and above within the table. One code point per byte means
  // a glyph's cluster is also an index into the ANSI text.
  for (unsigned char c : text) out.push_back(table[c]);
  return out;
}

}  // namespace pw
