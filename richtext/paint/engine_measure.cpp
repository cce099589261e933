// The paint engine's measuring: InitializePar fills a paragraph's character metrics through the
// document's reference canvas, GetTextObjectText computes what text objects show and, while
// measuring, how large they are, and the word check runs as the spell-check strategy asks.
// Every one of them holds the paint lock while it uses the shared canvas and font caches; the
// lock is re-entrant, and InitializePar does not take it again while a page is being painted.
#include <algorithm>

#include "platform/core/code_page.h"
#include "platform/core/date_time.h"
#include "platform/core/mul_div.h"
#include "platform/gfx/canvas.h"
#include "richtext/document/character_attr.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"
#include "richtext/paint/char_paint_attr.h"
#include "richtext/paint/field_texts.h"
#include "richtext/paint/font_measure.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/paragraph_measure.h"

namespace qz::paint {
namespace {

// Holds the paint lock for a scope unless the caller already holds it for a painted page.
class PaintLockScope {
 public:
  // With take false the scope does nothing; taken_ remembers the choice, so the destructor
  // releases exactly what was acquired here, on early returns too.
  PaintLockScope(TQZRTFEnginePaint& engine, bool take) : engine_(engine), taken_(take) {
    if (taken_) engine_.LockPaint();
  }
  ~PaintLockScope() {
    if (taken_) engine_.UnlockPaint();
  }
  PaintLockScope(const PaintLockScope&) = delete;
  PaintLockScope& operator=(const PaintLockScope&) = delete;

 private:
  TQZRTFEnginePaint& engine_;
  bool taken_;
};

// The kinds of special text whose text the document hides.
std::uint16_t DocumentHideMask(doc::TQZRTFDataCollection& document) {
  // Bit number kind is set when the document's attribute set for that kind exists and is hidden: a
  // hidden kind 3 alone gives the mask 8. A kind without a set stays visible. The mask is 16 bits
  // wide, so a kind has to stay below 16.
  std::uint16_t mask = 0;
  for (int kind = 0; kind < doc::kQZDisplayKindCount; ++kind)
    if (doc::TCharacterAttr* set = document.DisplayAttr(kind); set != nullptr && set->GetHidden())
      mask = static_cast<std::uint16_t>(mask | (1u << kind));
  return mask;
}

// A measurer on the document's reference canvas with the document's settings.
void SetUpFonts(FontMeasurer& fonts, doc::TQZRTFDataCollection* document, TQZRTFProps* props,
                const TQZRTFEnginePaint& engine) {
  // The engine's values are copied, not referenced, so FontScale, LayoutResY and HideMask must be
  // up to date before this runs; a later change in the engine does not reach a measurer already
  // set up.
  fonts.FontScale = static_cast<double>(engine.FontScale);
  fonts.LayoutResolution = engine.LayoutResY;
  fonts.HideMask = engine.HideMask;
  fonts.ShowMergeFieldNames = engine.ShowMergeFieldNames;
  if (document == nullptr) return;
  fonts.AbsoluteFontHeight = (document->FormatOptions & qzUseAbsoluteFontHeight) != 0;
  fonts.DontAddExternalLeading = (document->FormatOptionsEx & qzDontAddExternalFontLeading) != 0;
  // The document's default font and size replace the measurer's own only where the record carries
  // them, and the font index is checked against the font count before the name is looked up.
  const TQZAttrRecord& defaults = document->DefaultCharAttr;
  if (defaults.Has(attr::CharFontSize)) fonts.DefaultFontSize = defaults.Get(attr::CharFontSize);
  if (defaults.Has(attr::CharFont) && props != nullptr && defaults.Get(attr::CharFont) < props->FontCount())
    fonts.DefaultFontName = props->GetFontName(defaults.Get(attr::CharFont));
}

// Turns a character's attribute index into the font properties the measurer builds its key from.
// Index 0, or missing props, leaves the record empty, so the Has flags end up false and the
// measurer has nothing but its defaults to work with.
FontKeySource SourceOfWord(TQZRTFProps* props, std::uint32_t word) {
  TQZAttrRecord record;
  if (props != nullptr && word != 0) props->AttrCache().GetCharAttr(word, record);
  FontKeySource s;
  if ((s.HasFontSize = record.Has(attr::CharFontSize))) s.FontSize = record.Get(attr::CharFontSize);
  if ((s.HasFont = record.Has(attr::CharFont))) s.Font = record.Get(attr::CharFont);
  if ((s.HasCharset = record.Has(attr::CharCharset))) s.Charset = record.Get(attr::CharCharset);
  if (record.Has(attr::CharStyleON)) s.Styles = record.Get(attr::CharStyleON);
  return s;
}

}  // namespace

pw::AnsiString TQZRTFEnginePaint::SubstituteFontName(const pw::AnsiString& name) {
  // The namespace qualification is needed: unqualified, the name would find this member first and
  // call itself without end.
  return paint::SubstituteFontName(name);
}

// ---------------------------------------------------------------- InitializePar

void TQZRTFEnginePaint::InitializePar(qz::TQZRTFDataBlock* block, TParagraph* par, int maxWidth) {
  if (par == nullptr) return;
  doc::TQZRTFDataCollection* document = Document();
  if ((GetViewOptionsEx() & qzUnderlineWebLinks) != 0) MarkWebLinks(par);
  // The state is read before it is cleared, because the next step depends on the old value: a
  // paragraph that carried it also loses an alignment of 2, while one that did not keeps that
  // alignment.
  const bool keptBlanks = par->HasState(parstate::RightToLeft);
  par->ExcludeState(parstate::RightToLeft);
  if (keptBlanks && par->GetAttrDef(attr::Alignment, 0) == 2) par->DelAttr(attr::Alignment);
  const bool kerning = block != nullptr && document != nullptr && (document->FormatOptionsEx2 & qzfUseKerning) != 0;
  par->ExcludeState(kStateLetterSpacing);
  par->ExcludeState(parstate::NoObjectAttrs);

  // Report bands have a fixed height; the hooks of the base may still change it.
  TQZRTFProps* props = par->Props();
  // The band height goes from twips to pixels of the vertical resolution, so 720 twips at 600 dpi
  // become 300. The clamp keeps it inside the 16-bit EndMarkHeight, and 0 stands for no fixed
  // height.
  const std::int32_t band = BandHeightTwips(par->ParType);
  par->EndMarkHeight = static_cast<std::uint16_t>(
      band > 0 && props != nullptr ? std::clamp(pw::MulDiv(band, props->YResolution, 1440), 0, 65535) : 0);
  TQZRTFEngineBasis::InitializePar(block, par, maxWidth);
  // Read back only after the base call, so the measurer gets the height as the base left it and
  // not the one computed above.
  const std::int32_t fixedHeight = par->EndMarkHeight;

  // With qzspCheckInPaint the words are never checked here. With qzspCheckInInitAndPaint they are
  // checked here only for a document whose TypedText is set. Any other strategy checks now, ahead
  // of the measuring, because the check may replace words and the widths must belong to the final
  // text.
  const bool checkLater = SpellCheckStrategie == fmt::TQZSpellCheckStrategie::qzspCheckInPaint ||
                          (SpellCheckStrategie == fmt::TQZSpellCheckStrategie::qzspCheckInInitAndPaint &&
                           (document == nullptr || !document->TypedText));
  if (!checkLater) CheckParagraphWords(par, 1, 0);  // the whole paragraph is measured anyway

  pw::TCanvas* canvas = props != nullptr ? props->GetReferenceCanvas() : nullptr;
  pw::DeviceContext* dc = canvas != nullptr ? canvas->Handle() : nullptr;
  // Without a device context nothing can be measured, so the paragraph keeps its earlier metrics;
  // the state changes, the base call and a word check have already taken place by then.
  if (dc == nullptr) return;
  // A fixed resolution keeps the layout values the engine already holds; otherwise they follow the
  // property store on each call.
  if (!FixedResolution) {
    LayoutResX = props->XResolution;
    LayoutResY = props->YResolution;
  }
  // Starting from 0 means that a document showing invisible text hides no kind at all.
  HideMask = 0;
  if (document != nullptr && (document->FormatOptions & qzShowInvisibleText) == 0) HideMask = DocumentHideMask(*document);
  // Showing the field names swaps what is visible: the contents inside a merge field are hidden,
  // and the markers lose their hide bit so that GetTextObjectText gives them text and a width.
  if (ShowMergeFieldNames) HideMask = static_cast<std::uint16_t>((HideMask | kInsideMergeField) & ~kInsideMergeMarker);
  // The scaling is a percentage: 150 gives 1.5, and zero or a negative value counts as unscaled.
  FontScale = document != nullptr && document->FontScaling > 0 ? document->FontScaling / 100.0L : 1.0L;
  if (LayoutResY <= 0) return;
  CurrentAttrIndex = -1;

  PaintLockScope lock(*this, PaintNesting == 0);
  FontMeasurer fonts(props, dc);
  // This has to follow the assignments to HideMask, FontScale and LayoutResY above, since the
  // measurer takes copies of them.
  SetUpFonts(fonts, document, props, *this);
  ParagraphMeasurer measurer(fonts);
  measurer.Kerning = kerning;
  measurer.HorizontalResolution = LayoutResX;
  measurer.FixedHeight = fixedHeight;
  measurer.LongestMergeFieldName = LongestMergeFieldName;
  // Called back for objects during Measure. The null canvas puts GetTextObjectText into its
  // measuring mode, and the null paint parameters make it use page 0 and the layout resolution.
  // Its own lock nests inside the one held here.
  measurer.MeasureObject = [this](TParagraph* p, int index, ObjectMeasure& measure) {
    int width = 0;
    int height = measure.Height;
    qz::TQZTextObj* kept = nullptr;
    bool handled = false;
    WideString text;
    GetTextObjectText(0, p, index, 0, nullptr, width, height, kept, nullptr, 0, handled, text);
    // Only an image, which comes back through kept, or an object whose width the event handler set
    // counts as sized. For the others the width is not passed on, just the text and a positive
    // height; a horizontal line, for example, hands over its height alone.
    measure.Sized = kept != nullptr || handled;
    if (measure.Sized) measure.Width = width;
    if (height > 0) measure.Height = height;
    measure.Text = std::move(text);
  };
  ParagraphMeasure measured;
  measurer.Measure(par, measured);
  StoreMeasure(par, measured);
}

// ---------------------------------------------------------------- the word check

bool TQZRTFEnginePaint::CheckParagraphWords(TParagraph* par, int unused, int doNotReplace) {
  // The checker's state is loaded afresh on each call, since the cursor may have moved or the
  // engine's settings changed. Without a document or cursor there is no active paragraph and the
  // caret is 0.
  WordCheck.Engine = this;
  WordCheck.SpellIgnoredForObj = SpellIgnoredForObj;
  doc::TQZRTFDataCursor* cursor = HasDocument() ? GetCursor() : nullptr;
  WordCheck.ActivePar = cursor != nullptr ? cursor->ActivePar : nullptr;
  WordCheck.CaretPos = cursor != nullptr ? cursor->CaretPos : 0;
  const bool replaced = WordCheck.CheckParagraphWords(par, unused != 0, doNotReplace != 0);
  // A replacement can change the length of the text before the caret, so the checker's corrected
  // position goes back to the cursor, but only if the cursor stands in this paragraph; elsewhere
  // its caret has nothing to do with the change.
  if (replaced && cursor != nullptr && cursor->ActivePar == par) cursor->CaretPos = WordCheck.CaretPos;
  return replaced;
}

void TQZRTFEnginePaint::CheckCursorParagraphWords() {
  // Loads the same state as CheckParagraphWords, but no paragraph is passed in: the cursor's own
  // one goes to the checker as ActivePar, which is null without a cursor.
  doc::TQZRTFDataCursor* cursor = HasDocument() ? GetCursor() : nullptr;
  WordCheck.Engine = this;
  WordCheck.SpellIgnoredForObj = SpellIgnoredForObj;
  WordCheck.ActivePar = cursor != nullptr ? cursor->ActivePar : nullptr;
  WordCheck.CaretPos = cursor != nullptr ? cursor->CaretPos : 0;
  WordCheck.CheckCursorParagraphWords();
}

// ---------------------------------------------------------------- GetTextObjectText

void TQZRTFEnginePaint::GetTextObjectText(std::uint8_t, TParagraph* par, int index, int pageNumber,
                                          const fmt::TQZTextObjPaintParams* paint, int& width, int& height,
                                          qz::TQZTextObj*& object, pw::TCanvas* canvas, int, bool& handled,
                                          WideString& text) {
  PaintLockScope lock(*this, true);
  // Kept before any case below overwrites height; it is used again when the event handler is
  // installed but leaves both the height and a usable width unset.
  const int fallbackHeight = height;
  // The text and the object are reset before the first early return, so a caller never sees stale
  // ones. Width, height and handled stay as passed in when there is no text object at the index.
  text.clear();
  object = nullptr;
  MeasurePageNumber = pageNumber;
  auto* obj = par != nullptr && par->HasObjectAt(index) ? dynamic_cast<doc::TQZTextObj*>(par->ObjectAt(index)) : nullptr;
  if (obj == nullptr) return;
  doc::TQZRTFDataCollection* document = Document();
  const int xRes = paint != nullptr && paint->XResolution > 0 ? paint->XResolution : LayoutResX;
  const int yRes = paint != nullptr && paint->YResolution > 0 ? paint->YResolution : LayoutResY;
  // No canvas means measuring: sizes are stored in the object and nothing is set on a canvas. With
  // a canvas the same path prepares its font and colours for painting.
  const bool measuring = canvas == nullptr;
  const bool opening = (obj->Mode & kQZObjModeOpening) != 0;
  const bool closing = (obj->Mode & kQZObjModeClosing) != 0;
  // A picture with a position mode other than 0 keeps the page number it has; other objects take
  // the page being painted, or pageNumber when the paint parameters name none.
  if (!(obj->IsPictureObj() && obj->GetPositionMode() != 0))
    obj->SetPageNr(paint != nullptr && paint->PageIndex >= 0 ? paint->PageIndex : pageNumber);

  const WideString name = pw::AnsiToWide(obj->Name);
  const WideString value = pw::AnsiToWide(obj->Params());
  const std::uint32_t options = document != nullptr ? document->FormatOptions : 0;
  // A special-text template of the document's display attributes, filled from the object.
  const auto expand = [&](int kind) {
    doc::TCharacterAttr* set = document != nullptr ? document->DisplayAttr(kind) : nullptr;
    if (set == nullptr) return WideString();
    // An object with neither the opening nor the closing bit stands alone and uses the single
    // template.
    const pw::AnsiString& templ = opening ? set->CodeOpening : closing ? set->CodeClosing : set->CodeSingle;
    // While painting, expanding a template also changes the canvas: the set's colour is applied if
    // it has one, and the font style is cleared. The view option that disables special attributes
    // leaves the canvas alone.
    if (canvas != nullptr && (GetViewOptionsEx() & qzDisableAllSpecialAttributes) == 0) {
      if (set->TextColor() != kQZNoColor) canvas->Font().SetColor(set->TextColor());
      canvas->Font().SetStyle({});
    }
    return ExpandTemplate(pw::AnsiToWide(templ), name, pw::AnsiToWide(obj->GetSource()),
                          pw::AnsiToWide(obj->StyleName), value);
  };

  // Set for text objects only; it turns on the minimum width, the stored result and the field font
  // after the switch.
  bool field = false;
  bool sizedText = false;  // the type measures its text while measuring
  std::string fieldName;
  switch (obj->ObjType) {
    case doc::qzobjTextObject: {
      field = sizedText = true;
      fieldName = obj->Name;
      fmt::TQZRTFEngineBasis* self = this;
      PageFieldContext page;
      page.PageIndex = pageNumber;
      page.Measuring = measuring;
      // A page number from the paint parameters counts only when it is above 0; otherwise
      // PageFieldText derives one from the page index.
      if (paint != nullptr) {
        page.HasPaintPageNumber = paint->PageNumber > 0;
        page.PaintPageNumber = paint->PageNumber;
        page.HasSectionPageNumber = paint->SectionPageNumber > 0;
        page.SectionPageNumber = paint->SectionPageNumber;
        page.UseEnvironmentPageNumbers = paint->UsePrintPageNumbers;
        page.EnvironmentPageNumber = paint->PrintPageNumber;
        page.CombinedPageCount = paint->CombinedPageCount;
      }
      // Page counts come from the active block, or from the current body if none is active. With
      // neither, HasDisplayedBlock stays false and a page count field shows a placeholder.
      auto* shown = static_cast<doc::TQZRTFDataBlock*>(GetActiveBlock());
      if (shown == nullptr && document != nullptr) shown = document->CurrentBody();
      page.HasDisplayedBlock = shown != nullptr;
      page.BodyBlock = shown == nullptr || shown->Kind == doc::qzIsBody;
      page.PageCount = shown != nullptr ? shown->Pages().Count() : 0;
      page.StoredPageNumber = pageNumber + 1;
      if (document != nullptr && document->Header != nullptr) page.NumberingStyle = document->Header->GetPageNumberingMode();
      if (OnCalcPageNr)
        page.OnCalcPageNr = [&](int pageIndex, int& number) { OnCalcPageNr(self, obj, pageIndex, pageNumber, number); };
      const WideString source = pw::AnsiToWide(obj->GetSource());
      // PageFieldText returns false for a name that is not a page field, and only then does
      // FieldText handle it.
      if (!PageFieldText(fieldName, page, source, value, text))
        text = FieldText(fieldName, obj->GetSource(), value, obj->IParam, pw::Now());
      break;
    }
    case doc::qzobjMergeField:
      // Hidden markers and the __TOC__ field take no room: both sizes become 0 and clearing
      // sizedText keeps the object's stored size untouched.
      sizedText = (HideMask & kInsideMergeMarker) == 0;
      if (obj->Name == "__TOC__" || !sizedText) {
        width = height = 0;
        sizedText = false;
      } else {
        text = expand(doc::qzdkInsertPoint);
      }
      break;
    case qzobjHyperlink:
      sizedText = true;
      // With the codes off the text stays empty, so there is nothing to measure and the width of 0
      // that InitializePar passes in is what gets stored. Bookmarks and SPAN objects work the same
      // way.
      if (options & qzShowHyperlinkCodes) text = expand(doc::qzdkHyperlink);
      break;
    case qzobjBookmark:
      sizedText = true;
      if (options & qzShowBookmarkCodes) text = expand(doc::qzdkBookmark);
      break;
    case qzobjSPANStyle:
      sizedText = true;
      if (options & qzShowSPANCodes) text = expand(doc::qzdkSPANObject);
      break;
    case qzobjCode:
      if (document != nullptr && (document->FormatOptionsEx2 & qzfCodeObjectAsXMLTags) != 0) {
        text = CodeObjectText(name, opening, closing);
        sizedText = true;
      }
      break;
    case doc::qzobjReference: {
      sizedText = true;
      auto* shown = static_cast<doc::TQZRTFDataBlock*>(GetActiveBlock());
      if (shown == nullptr && document != nullptr) shown = document->CurrentBody();
      // The page found is zero-based, so 4 is stored and shown as 5. If the reference is not
      // found, the source keeps its last number and that is shown.
      const int found = shown != nullptr ? shown->GetReferencePage(obj->GetSafeName()) : -1;
      if (found >= 0) {
        const std::string position = std::to_string(found + 1);
        obj->CParam = found + 1;
        obj->SetSource(position);
      }
      text = pw::AnsiToWide(obj->GetSource());
      break;
    }
    case qzobjImage:
      // The stored size is in twips: 1440 at 96 dpi gives 96 pixels. The return skips the event
      // handler and the storing of a size, and the object handed back tells InitializePar that the
      // size is final.
      width = pw::MulDiv(obj->Width, xRes, 1440);
      height = pw::MulDiv(obj->Height, yRes, 1440);
      object = obj;
      return;
    case qzobjHorizontalLine:
      width = 36;
      // A line without a height of its own gets 36 twips, which is 15 pixels at 600 dpi.
      height = pw::MulDiv(obj->Height > 0 ? obj->Height : 36, yRes, 1440);
      if (canvas != nullptr) {
        // The rule's colour: its own style's, else its integer parameter; black without either.
        std::int32_t colour = 0;
        if (obj->OwnStyle != nullptr)
          obj->OwnStyle->GetAttr(attr::FGColor, colour);
        else
          colour = obj->IParam;
        canvas->Brush().SetColor(static_cast<pw::TColor>(colour));
      }
      return;
    case doc::qzobjFootnote:
      sizedText = true;
      // Only an unnamed footnote shows text here, the first character of its parameter.
      if (obj->Name.empty() && !value.empty()) text = value.substr(0, 1);
      break;
    default:
      break;
  }

  // The font a field is measured in; the character's own font otherwise.
  FieldFont font;
  if (field) {
    // These two form fields keep their parameters because the shown text is not the stored value:
    // a check box stores a word such as true but shows a symbol, and an edit field's hint is cut
    // off for display. For other fields the parameter holds the last result, which NUMPAGES can
    // fall back on.
    if (fieldName != "FORMEDITFIELD" && fieldName != "FORMCHECKBOX") {
      // IParam is a minimum width in twips: 1440 at 96 dpi widens a field of width 0 to 96 pixels.
      // A width set here is no longer 0, so the text extent further down does not replace it.
      if (obj->IParam > 0 && pw::MulDiv(width, 1440, std::max(1, xRes)) < obj->IParam)
        width = pw::MulDiv(obj->IParam, xRes, 1440);
      obj->SetParams(pw::WideToAnsi(text));
    }
    font = FieldFontOf(fieldName, obj->GetSource(), static_cast<double>(FontScale), yRes);
    if (canvas != nullptr && !font.Name.empty()) canvas->Font().SetName(font.Name);
    if (canvas != nullptr && font.Height != 0) canvas->Font().SetHeight(font.Height);
  }
  TQZRTFProps* props = par->Props();
  pw::TCanvas* measureCanvas = canvas != nullptr ? canvas : props != nullptr ? props->GetReferenceCanvas() : nullptr;
  pw::DeviceContext* dc = measureCanvas != nullptr ? measureCanvas->Handle() : nullptr;
  // Text extents in the font of the object's character (the one after a closing object).
  const auto extent = [&](std::u16string_view what) {
    pw::TSize size{0, 0};
    if (dc == nullptr || props == nullptr) return size;
    FontMeasurer fonts(props, dc);
    SetUpFonts(fonts, document, props, *this);
    // Must come after SetUpFonts, which sets the engine's layout resolution; the paint parameters
    // may ask for another one.
    fonts.LayoutResolution = yRes;
    fonts.BuildFontKey(SourceOfWord(props, par->AttrWordAt(closing ? index + 1 : index) & kQZAttrIndexMask), 0);
    FontCacheKey& key = fonts.WorkingKey.Key;
    fonts.SelectMeasureFont(key);
    // A field's own font replaces the selected one, while bold, italic and, if the field gives no
    // size, the height still come from the character's key.
    if (!font.Name.empty() || font.Height != 0) {
      pw::FontData data;
      data.Name = font.Name.empty() ? pw::AnsiString("Arial") : font.Name;
      data.Bold = key.Bold;
      data.Italic = key.Italic;
      data.Height = font.Height != 0 ? font.Height : key.FontHeight;
      dc->SelectFont(data);
    }
    size.cx = dc->GetTextExtentW(what).cx;
    // The height is taken from a fixed sample with a tall letter and a descender, so it depends on
    // the font and not on which letters the text has.
    size.cy = dc->GetTextExtentW(u"Ag").cy;
    return size;
  };

  if (OnTextObjGetTextEx) {
    // The handler reports a size by overwriting -1, so 0 is a valid answer. A width marks the
    // object as handled; without a height, the line height of the font is used, or the incoming
    // height when the width is below 1.
    int w = -1;
    int h = -1;
    qz::TQZTextObj* reference = obj;
    OnTextObjGetTextEx(measureCanvas, obj, text, w, h, reference, xRes, yRes);
    if (w >= 0) {
      width = w;
      handled = true;
    }
    if (h >= 0)
      height = h;
    else
      height = width < 1 ? fallbackHeight : extent(u"Ag").cy;
  }

  if (measuring) {
    // The closing partner of an edit field is an edit field too.
    if (obj->ObjType == doc::qzobjMergeField && opening && (obj->Mode & doc::kQZObjModeFormField) != 0)
      if (doc::TQZTextObj* partner = obj->GetClosingObj()) partner->Mode |= doc::kQZObjModeFormField;
    if (sizedText) {
      // Only a size that is still 0 is measured, which preserves a width from the handler or from
      // the field's minimum. The result is stored in twips, so 96 pixels at 96 dpi become 1440,
      // with the resolution held at 1 or more against a division by zero.
      if (!text.empty() && width == 0) width = extent(text).cx;
      if (!text.empty() && height == 0) height = extent(text).cy;
      obj->Width = pw::MulDiv(width, 1440, std::max(1, xRes));
      obj->Height = pw::MulDiv(height, 1440, std::max(1, yRes));
      par->ExcludeState(parstate::Changed);
    }
    // Done last so that a hidden marker has no width even if the handler gave it one; while
    // painting, its text is dropped instead.
    if (obj->ObjType == doc::qzobjMergeField && (HideMask & kInsideMergeMarker) != 0) width = 0;
  } else if (obj->ObjType == doc::qzobjMergeField && (HideMask & kInsideMergeMarker) != 0) {
    text.clear();
  }
}

}  // namespace qz::paint
