// What one character looks like when it is painted: its attribute record (with the attribute
// stack of the text objects around it and its character style), the document's display
// attributes of the special text it lies in (hidden text, hyperlinks, fields ...), the hot
// style under the mouse and small capitals. The result selects the font and prepares the
// canvas (font, brush, font colour) and fills the paint record the line painter reads.
#ifndef RICHTEXT_PAINT_CHAR_PAINT_ATTR_H
#define RICHTEXT_PAINT_CHAR_PAINT_ATTR_H

#include <cstdint>
#include <functional>

#include "platform/core/ansi_string.h"
#include "platform/core/colors.h"
#include "richtext/document/character_attr.h"
#include "richtext/paint/font_measure.h"

namespace pw {
class TCanvas;
}
namespace qz {
class TParagraph;
class TQZCharAttrStack;
struct TQZAttrRecord;
}  // namespace qz

namespace qz::paint {

class TQZRTFEnginePaint;

// View options ex bits read here (bit = ordinal).
constexpr std::uint16_t qzDisableAllSpecialAttributes = 1u << 3;
constexpr std::uint16_t qzDisableCharacterStyles = 1u << 4;
constexpr std::uint16_t qzDisableColorInTableOfContents = 1u << 5;
constexpr std::uint16_t qzDontExtendSelectionToRightMargin = 1u << 6;
constexpr std::uint16_t qzUnderlineWebLinks = 1u << 13;

// Bits of the inside-state word beyond those the text objects set.
constexpr std::uint16_t kInsideFootnote = 1u << 1;
constexpr std::uint16_t kInsideProtectedStyle = 0x40;
constexpr std::uint16_t kInsideWebLinkOther = 1024;
constexpr std::uint16_t kInsideTextObject = 0x800;
constexpr std::uint16_t kInsideTableOfContents = 0x1000;

// Bits of a character's attribute word read here.
constexpr std::uint32_t kWordMisspelled = 1u << 26;
constexpr std::uint32_t kWordMisspelledOther = 1u << 27;
constexpr std::uint32_t kWordWebLink = 1u << 30;

// Above this index only the last few object positions before a character are replayed.
constexpr int kFullObjectReplayLimit = 2000;
constexpr int kShortObjectReplayCount = 6;

struct TQZCharPaintRecord {
  doc::TCharacterAttr* AppliedAttr = nullptr;  // the display attribute applied last
  int UnderlineKind = 0;                       // 0 none, 1 single, 6 double, else the mode
  pw::TColor UnderlineColor = 0;               // RGB
  bool UnderlineColorSet = false;
  int StrikeOutKind = 0;  // 0, 1 single, 2 double
  int Capitalisation = kCapsNone;
  std::int32_t FontSize = 0;    // points x 100, after a small-capital reduction
  std::int32_t FontHeight = 0;  // as selected
  bool Hidden = false;
  bool SuperScript = false, SubScript = false;
  int MisspellMark = 0;  // 1 red, 2 green
  doc::TQZTextEffect HotEffect = doc::TQZTextEffect::qzeffNone;
  pw::TColor HotEffectColor = 0;
  pw::TColor BackgroundColor = 0x1FFFFFFF;  // RGB; 0x1FFFFFFF none
  bool BackgroundSet = false;
  pw::TColor TextColor = 0;  // RGB
  bool CharEffect = false;
  bool SmallCaps = false;
  AnsiString FontName;
  std::uint16_t InsideState = 0;  // what selected the display attributes
};

// The font-key inputs a character attribute record holds.
FontKeySource FontKeySourceOf(const TQZAttrRecord& record);

// Resolves characters for one engine. The settings below are the engine's, which it hands
// here; the resolver only reads them.
class TQZCharPaintResolver {
 public:
  explicit TQZCharPaintResolver(TQZRTFEnginePaint& engine);
  TQZCharPaintResolver(const TQZCharPaintResolver&) = delete;
  TQZCharPaintResolver& operator=(const TQZCharPaintResolver&) = delete;

  pw::TColor DefaultTextColor = pw::clBlack;
  bool ShowMergeFieldNames = false;
  // The inside-state the current paragraph starts with.
  std::uint16_t ParInsideState = 0;
  // (display attribute kind, index, paragraph, hidden) - may change whether the text is hidden.
  std::function<void(int kind, int index, TParagraph* par, bool& hidden)> OnHiddenText;
  // May change or replace the attribute (a copy of it) for this character.
  std::function<void(TQZRTFEnginePaint* engine, doc::TCharacterAttr*& attr, int index, TParagraph* par)>
      OnGetAttributeColor;

  // Fills `paint` (cleared first) for the character at `index` and prepares the canvas. A null
  // stack is made for the position; objectsKnown means the caller's stack and ParInsideState
  // already cover the objects before the index.
  void GetCharPaintAttr(TParagraph* par, int index, char16_t ch, bool hasObject, bool objectsKnown,
                        TQZCharAttrStack* stack, TQZCharPaintRecord& paint, bool forPrint, bool hot,
                        pw::TCanvas& canvas);
  // The attribute actually applied: none for printing when it is not meant for print-outs; a
  // copy the attribute-colour event may change when the attribute asks for it.
  doc::TCharacterAttr* GetEffectiveCharAttr(doc::TCharacterAttr* attr, bool forPrint, int index, TParagraph* par);

  // The key built for the last character.
  const FontCacheKey& Key() const { return key_; }

 private:
  std::uint16_t ObjectState(TParagraph* par, int index, bool hasObject, bool objectsKnown) const;

  TQZRTFEnginePaint& engine_;
  doc::TCharacterAttr scratch_{0};
  FontCacheKey key_;
};

// Selects a font name (and, for a charset of 0 or more, its character set) on the canvas.
void SetCanvasFont(pw::TCanvas& canvas, const AnsiString& name, int charset);

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_CHAR_PAINT_ATTR_H
