/*
 * Works out how one character of a paragraph is drawn and leaves the canvas font and brush set for
 * it. The attribute record is built first, from the attribute stack or cache with the character
 * style added. The objects at and before the character then give a set of state bits, and the
 * document's display attribute for each of these bits can override colours, underline, raising and
 * hiding. The order matters, because later steps replace what earlier ones wrote into the paint
 * record and the font key. Handlers can change a display attribute or the hidden state for a
 * single character.
 */
#include "richtext/paint/char_paint_attr.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/core/mul_div.h"
#include "platform/gfx/canvas.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/font_stack.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/paint/paint_engine.h"

namespace qz::paint {

namespace {

// The four style masks are bits of the CharStyleON value; kCharEffectFlag is tested in the
// CharEffect value instead.
constexpr std::uint16_t kStyleUnderline = 1u << 2;
constexpr std::uint16_t kStyleStrikeOut = 1u << 3;
constexpr std::uint16_t kStyleDoubleStrikeOut = 1u << 11;
constexpr std::uint16_t kStyleProtected = 1u << 13;
constexpr std::uint16_t kCharEffectFlag = 1u << 9;
constexpr int kUnderlineDouble = 6;

using doc::TThreeState;

// Applies what an object adds to the inside-state. The object at the character itself decides
// how the character shows: field markers as insert points, footnote marks, text objects.
void AddObjectState(const doc::TQZTextObj& object, bool atIndex, std::uint16_t& state) {
  // A footnote marks its own character and has no effect on the text after it.
  if (object.ObjType == doc::qzobjFootnote) {
    if (atIndex) state |= kInsideFootnote;
    return;
  }
  // Also called for objects that lie before the character, so that a range opened earlier is known
  // and one already closed is gone again. This works only if the objects are replayed in text
  // order.
  object.UpdateStateFlags(state, true, true);
  if (!atIndex) return;
  // A marker's own character trades the field bit for the marker bit, so the display attribute for
  // field text does not apply to it. Fields with "_TOC_" in their name get the contents bit and
  // keep the others.
  if (object.ObjType == doc::qzobjMergeField) {
    if (object.Name.find("_TOC_") != AnsiString::npos)
      state |= kInsideTableOfContents;
    else
      state = static_cast<std::uint16_t>((state | kInsideMergeMarker) & ~kInsideMergeField);
  } else if (object.ObjType == doc::qzobjTextObject) {
    state |= kInsideTextObject;
  }
}

// kQZNoColor is passed as the default, so getting it back means that the palette has no colour for
// this index.
pw::TColor Palette(TQZRTFEnginePaint& engine, std::int32_t index, pw::TColor fallback) {
  const std::uint32_t colour = engine.GetPaletteColor(index, kQZNoColor);
  return colour == kQZNoColor ? fallback : static_cast<pw::TColor>(colour);
}

// The hot or plain underline of a display attribute.
void ApplyUnderline(TThreeState state, bool doubled, bool useColour, pw::TColor colour, TQZCharPaintRecord& paint) {
  // tsIgnore keeps what earlier steps chose, tsFALSE takes the underline away and tsTRUE sets it.
  // Without a colour of its own the underline keeps the one set before.
  if (state == TThreeState::tsIgnore) return;
  if (state == TThreeState::tsFALSE) {
    paint.UnderlineKind = 0;
    return;
  }
  paint.UnderlineKind = doubled ? kUnderlineDouble : 1;
  if (useColour) {
    paint.UnderlineColor = pw::ColorToRGB(colour);
    paint.UnderlineColorSet = true;
  }
}

char16_t UpperCaseOf(char16_t ch) {
  // Codes 128 to 255 are read as bytes of the ANSI code page and converted first, since the
  // upper-case form depends on the real character. If the byte does not convert to exactly one
  // character, the code is used as it stands.
  if (ch >= 128 && ch <= 255) {
    const char byte = static_cast<char>(ch);
    const WideString wide = pw::AnsiToWide(std::string_view(&byte, 1));
    if (wide.size() == 1) ch = wide[0];
  }
  return pw::WideCharUpper(ch);
}

}  // namespace

// The single equals signs in the conditions are intended: each one stores whether the record has
// the value and reads it only then.
FontKeySource FontKeySourceOf(const TQZAttrRecord& record) {
  FontKeySource s;
  if ((s.HasFontSize = record.Has(attr::CharFontSize))) s.FontSize = record.Get(attr::CharFontSize);
  if ((s.HasFont = record.Has(attr::CharFont))) s.Font = record.Get(attr::CharFont);
  if ((s.HasCharset = record.Has(attr::CharCharset))) s.Charset = record.Get(attr::CharCharset);
  if (record.Has(attr::CharStyleON)) s.Styles = record.Get(attr::CharStyleON);
  if ((s.HasSpacing = record.Has(attr::CharSpacing))) {
    // Sign and magnitude: bit 15 is the sign.
    const std::uint16_t raw = record.Get(attr::CharSpacing);
    // For example 0x8014 gives -20 and 0x0014 gives 20.
    s.Spacing = (raw & 0x8000) ? -static_cast<std::int32_t>(raw & 0x7FFF) : raw;
  }
  return s;
}

void SetCanvasFont(pw::TCanvas& canvas, const AnsiString& name, int) {
  // The font layer finds faces by name alone; a character set has nowhere to go.
  canvas.Font().SetName(name);
}

TQZCharPaintResolver::TQZCharPaintResolver(TQZRTFEnginePaint& engine) : engine_(engine) {}

// Returns null when the attribute does not apply, as on a printout it is not meant for. If a
// handler is to choose the colours, it works on scratch_, a copy, so the document's own attribute
// is left alone. The next such call fills scratch_ again, so the result must be used before that.
doc::TCharacterAttr* TQZCharPaintResolver::GetEffectiveCharAttr(doc::TCharacterAttr* attr, bool forPrint, int index,
                                                                 TParagraph* par) {
  if (attr == nullptr || (forPrint && !attr->AlsoUseForPrintout)) return nullptr;
  if (!attr->UseOnGetAttrColorEvent || !OnGetAttributeColor) return attr;
  scratch_.SetKind(attr->Kind());
  scratch_.Assign(attr);
  doc::TCharacterAttr* result = &scratch_;
  OnGetAttributeColor(&engine_, result, index, par);
  return result;
}

std::uint16_t TQZCharPaintResolver::ObjectState(TParagraph* par, int index, bool hasObject, bool objectsKnown) const {
  std::uint16_t state = ParInsideState;
  const auto objectAt = [par](int i) { return dynamic_cast<const doc::TQZTextObj*>(par->ObjectAt(i)); };
  // Here the caller vouches that ParInsideState already covers the text before the character, so
  // at most the object at the character is added.
  if (objectsKnown) {
    if (hasObject)
      if (const doc::TQZTextObj* object = objectAt(index)) AddObjectState(*object, true, state);
    return state;
  }
  // The limit keeps the walk inside CharObj; with an empty list it is -1 and both loops below find
  // nothing.
  const int last = std::min(index, static_cast<int>(par->CharObj.size()) - 1);
  const auto hasObjectAt = [par](int i) { return par->CharObj[static_cast<std::size_t>(i)] != 0; };
  std::vector<int> positions;
  if (index > kFullObjectReplayLimit) {
    // Only the latest objects before the character, found walking back: a range opened earlier
    // in a long paragraph is missed, but a character costs no walk over the whole paragraph.
    int before = 0;
    for (int i = last; i >= 0 && before < kShortObjectReplayCount; --i) {
      if (!hasObjectAt(i)) continue;
      positions.push_back(i);
      // An object at the character itself is collected but not counted, so it never takes the
      // place of an earlier one.
      if (i < index) ++before;
    }
    // Collected backwards, but a range has to be opened before it is closed, so text order is
    // restored before the replay.
    std::reverse(positions.begin(), positions.end());
  } else {
    for (int i = 0; i <= last; ++i)
      if (hasObjectAt(i)) positions.push_back(i);
  }
  for (const int at : positions)
    if (const doc::TQZTextObj* object = objectAt(at)) AddObjectState(*object, at == index, state);
  return state;
}

// Fills the paint record for one character, or for the end mark when the index lies outside the
// text. A null stack makes the method build its own at this index; a caller that passes one must
// have brought it to this position. The canvas may be without a device, and then the font
// selection is skipped.
void TQZCharPaintResolver::GetCharPaintAttr(TParagraph* par, int index, char16_t ch, bool hasObject, bool objectsKnown,
                                            TQZCharAttrStack* stack, TQZCharPaintRecord& paint, bool forPrint,
                                            bool hot, pw::TCanvas& canvas) {
  paint = TQZCharPaintRecord();
  doc::TQZRTFDataCollection* document = engine_.GetDocument();
  TQZRTFProps* props = par->Props();
  if (props == nullptr) {
    // A paragraph outside any document has no fonts or colours to resolve.
    paint.TextColor = pw::ColorToRGB(DefaultTextColor);
    paint.UnderlineColor = paint.TextColor;
    return;
  }
  // Declared outside the block because stack points into it until the method ends.
  std::unique_ptr<TQZCharAttrStack> ownStack;
  if (stack == nullptr) {
    ownStack = std::make_unique<TQZCharAttrStack>(document);
    par->InitCharAttrStack(*ownStack, index);
    stack = ownStack.get();
  }
  const bool inText = index >= 0 && index < par->CharCount;
  const std::uint32_t word = par->HasCharAttrs() && inText ? par->AttrWordAt(index) : par->EndMarkAttr;

  TQZAttrRecord record;
  const TQZAttrCache& cache = props->AttrCache();
  // With an active stack the character's attributes are merged into the stack's current ones,
  // which also stand alone if the merge yields nothing. Without one, index 0 means the document's
  // default attributes.
  if (stack->IsActive()) {
    if (!cache.MergeCharAttr(stack->Current, word, record)) record = stack->Current;
  } else if ((word & kQZAttrIndexMask) == 0) {
    // The mask is needed because the same word also carries flags, such as the misspelling and web
    // link bits tested below.
    if (document != nullptr) record = document->DefaultCharAttr;
  } else {
    cache.GetCharAttr(word, record);
  }

  std::uint16_t inside = ObjectState(par, index, hasObject, objectsKnown);

  const std::uint16_t viewEx = engine_.GetViewOptionsEx();
  if (record.Has(attr::CharStyleSheet) && (viewEx & qzDisableCharacterStyles) == 0)
    if (TQZTextStyle* style = props->Styles().StyleByID(record.Get(attr::CharStyleSheet)))
      style->FillCharAttr(record, true, false);

  FontMeasurer fonts(props, canvas.Handle());
  fonts.DefaultFontName = QZGlobals().DefaultFontName;
  // The key holds sizes in hundredths, so a default size of 11 becomes 1100.
  fonts.DefaultFontSize = QZGlobals().DefaultFontSize * 100;
  fonts.FontScale = static_cast<double>(engine_.FontScale);
  fonts.ShowMergeFieldNames = ShowMergeFieldNames;
  fonts.HideMask = engine_.HideMask;
  fonts.LayoutResolution = engine_.GetLayoutYRes();
  const FontKeySource source = FontKeySourceOf(record);
  // Here the state holds only what the objects and the paragraph gave; the link, hidden and
  // protected bits are added later and do not affect this step.
  fonts.BuildFontKey(source, inside);
  FontCacheKey& key = fonts.WorkingKey.Key;

  const std::uint32_t styles = source.Styles;
  if (styles & kStyleUnderline) paint.UnderlineKind = 1;
  // An explicit mode wins over the plain style bit, and mode 0 switches the underline off.
  if (record.Has(attr::UnderlineMode)) paint.UnderlineKind = record.Get(attr::UnderlineMode);
  if (record.Has(attr::UnderlineColor)) {
    paint.UnderlineColor = pw::ColorToRGB(Palette(engine_, record.Get(attr::UnderlineColor), pw::clBlack));
    paint.UnderlineColorSet = true;
  }
  // If both strike-out bits are set, the double line wins.
  paint.StrikeOutKind = (styles & kStyleDoubleStrikeOut) ? 2 : (styles & kStyleStrikeOut) ? 1 : 0;
  paint.Capitalisation = key.Capitalisation;
  paint.SuperScript = (styles & kStyleSuper) != 0;
  paint.SubScript = (styles & kStyleSub) != 0;
  paint.MisspellMark = (word & kWordMisspelled) ? 1 : (word & kWordMisspelledOther) ? 2 : 0;
  paint.TextColor = pw::ColorToRGB(record.Has(attr::CharColor)
                                       ? Palette(engine_, record.Get(attr::CharColor), DefaultTextColor)
                                       : DefaultTextColor);
  if (record.Has(attr::CharBGColor)) {
    const std::uint32_t back = engine_.GetPaletteColor(record.Get(attr::CharBGColor), kQZNoColor);
    if (back != kQZNoColor) {
      paint.BackgroundColor = pw::ColorToRGB(static_cast<pw::TColor>(back));
      paint.BackgroundSet = true;
    }
  }
  if (record.Has(attr::CharEffect)) paint.CharEffect = (record.Get(attr::CharEffect) & kCharEffectFlag) != 0;

  // The link and style bits must be in place before the loop over the display kinds, which looks
  // only at this state.
  if (word & kWordWebLink) inside |= (viewEx & qzUnderlineWebLinks) ? doc::kQZInHyperlink : kInsideWebLinkOther;
  if (styles & kStyleHidden) inside |= kInsideHiddenStyle;
  if (styles & kStyleProtected) inside |= kInsideProtectedStyle;
  paint.InsideState = inside;

  // Text with the hidden style disappears only if the engine's HideMask asks for it; otherwise it
  // is drawn like other text.
  paint.Hidden = ((styles & kStyleHidden) && (engine_.HideMask & kInsideHiddenStyle)) || key.Hidden;

  if ((viewEx & qzDisableAllSpecialAttributes) == 0 && document != nullptr) {
    // Bit k of the state belongs to display kind k. A character can be inside several kinds at
    // once, and where two set the same property the higher one wins.
    for (int k = 0; k < doc::kQZDisplayKindCount; ++k) {
      if ((inside & (1u << k)) == 0) continue;
      doc::TCharacterAttr* own = document->DisplayAttr(k);
      doc::TCharacterAttr* a = GetEffectiveCharAttr(own, forPrint, index, par);
      if (a == nullptr) continue;
      // This may point to scratch_, so it holds only until a handler fills that copy for another
      // attribute.
      paint.AppliedAttr = a;
      // A hot character without a hot colour falls back to the plain one of the same attribute,
      // and the background below follows the same rule.
      if (hot && a->UseHotTextColor)
        paint.TextColor = pw::ColorToRGB(a->HotTextColor());
      else if (a->UseTextColor())
        paint.TextColor = pw::ColorToRGB(a->TextColor());
      if (hot) {
        paint.HotEffect = a->HotEffect();
        paint.HotEffectColor = a->HotEffectColor;
      }
      if (hot && a->UseHotBackgroundColor) {
        paint.BackgroundColor = pw::ColorToRGB(a->HotBackgroundColor());
        paint.BackgroundSet = true;
      } else if (a->UseBackgroundColor()) {
        paint.BackgroundColor = pw::ColorToRGB(a->BackgroundColor());
        paint.BackgroundSet = true;
      }
      if (a->UseUnderlineColor()) {
        paint.UnderlineColor = pw::ColorToRGB(a->UnderlineColor());
        paint.UnderlineColorSet = true;
      }
      // For a hot character only the hot setting counts: if that is tsIgnore, the plain underline
      // of this attribute is not used instead.
      if (hot && a->HotUnderline != TThreeState::tsIgnore)
        ApplyUnderline(a->HotUnderline, a->DoubleUnderline(), a->UseHotUnderlineColor, a->HotUnderlineColor(), paint);
      else if (!hot)
        ApplyUnderline(a->Underline(), a->DoubleUnderline(), a->UseUnderlineColor(), a->UnderlineColor(), paint);
      if (a->SuperScript() != TThreeState::tsIgnore) paint.SuperScript = a->SuperScript() == TThreeState::tsTRUE;
      if (a->SubScript() != TThreeState::tsIgnore) paint.SubScript = a->SubScript() == TThreeState::tsTRUE;
      // Once a kind has hidden the character, later kinds cannot show it again. The hidden kind
      // itself is asked only when HideMask covers it.
      if (!paint.Hidden && (k != doc::qzdkHidden || (engine_.HideMask & kInsideHiddenStyle))) {
        // The hidden value belongs to the kind, so the document's own set answers for a copy.
        bool hidden = own->GetHidden();
        // While field names are displayed, the insert points must be visible. The handler is
        // called after this and so has the last word.
        if (k == doc::qzdkInsertPoint && ShowMergeFieldNames) hidden = false;
        if (OnHiddenText) OnHiddenText(k, index, par, hidden);
        paint.Hidden = hidden;
      }
    }
  }
  // A character is raised or lowered, never both.
  if (paint.SuperScript && paint.SubScript) paint.SubScript = false;
  // Set again because the display attributes may have changed raising or lowering since the key
  // was built.
  key.SuperSub = paint.SuperScript || paint.SubScript;

  if (key.Capitalisation == kCapsSmall) {
    // Only characters that have a different upper-case form shrink: a size of 1100 becomes 935 for
    // "a" and stays 1100 for "A" or a digit.
    if (UpperCaseOf(ch) != ch) key.FontSize = pw::MulDiv(key.FontSize, 85, 100);
    paint.SmallCaps = true;
  }
  if ((inside & kInsideTableOfContents) && (viewEx & qzDisableColorInTableOfContents)) {
    paint.TextColor = pw::clBlack;
    // Dropping the colour makes the underline follow the black text in the next step.
    paint.UnderlineColorSet = false;
  }
  if (!paint.UnderlineColorSet) paint.UnderlineColor = paint.TextColor;
  paint.FontSize = key.FontSize;
  if (!paint.Hidden && canvas.Handle() != nullptr) {
    // The font is chosen the way it is for measuring and then copied to the canvas, so that the
    // drawn text fits the measured widths. Hidden characters skip this and leave the canvas font's
    // face, height and style as they were.
    fonts.SelectMeasureFont(key);
    const pw::FontData& selected = canvas.Handle()->Font();
    canvas.Font().SetName(selected.Name);
    canvas.Font().SetHeight(selected.Height);
    pw::TFontStyles fontStyles;
    if (selected.Bold) fontStyles.Include(pw::TFontStyle::fsBold);
    if (selected.Italic) fontStyles.Include(pw::TFontStyle::fsItalic);
    canvas.Font().SetStyle(fontStyles);
  }
  paint.FontHeight = key.FontHeight;
  pw::TBrush& brush = canvas.Brush();
  if (paint.BackgroundSet) {
    brush.SetStyle(pw::TBrushStyle::bsSolid);
    brush.SetColor(paint.BackgroundColor);
  } else {
    // Without a background colour the brush is cleared, so what lies behind the text stays visible
    // and no colour is left over from the previous character.
    brush.SetStyle(pw::TBrushStyle::bsClear);
  }
  canvas.Font().SetColor(paint.TextColor);
  paint.FontName = canvas.Font().Name();
  // The finished key, with the small capitals size and the raised or lowered flag, is kept in the
  // resolver after the call.
  key_ = key;
}

}  // namespace qz::paint
