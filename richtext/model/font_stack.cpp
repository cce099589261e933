// TQZFont and TQZCharAttrStack. The font never keeps a style set of its own: styles live only in
// the attributes it is bound to. The stack's levels pair by the objects' pairing numbers, so a
// closing object that does not match the innermost open level leaves the attributes alone.
#include "richtext/model/font_stack.h"

#include <cmath>

#include "platform/gfx/canvas.h"
#include "richtext/model/document_services.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"

namespace qz {
namespace {

// Carries character attributes between three holders: the font's own fields, the bound document's
// caret attributes and platform fonts. Getters try the caret attributes first and fall back to the
// stored field, while setters write both, so the copying routines built on them work for bound and
// unbound fonts alike. The stack works on attribute records instead: ApplyObject saves the current
// record when a styled object opens, lays the styles it finds over it, and restores the saved
// record when the matching object closes. Saving has to come before filling, or closing would
// restore the changed attributes.
constexpr WrtStyle kBasicStyles =
    WrtBit(afsBold) | WrtBit(afsItalic) | WrtBit(afsUnderline) | WrtBit(afsStrikeOut);

WrtStyle StylesOf(const pw::TFont& font) {
  const pw::FontData& data = font.Data();
  WrtStyle styles = 0;
  if (data.Bold) styles |= WrtBit(afsBold);
  if (data.Italic) styles |= WrtBit(afsItalic);
  if (data.Underline) styles |= WrtBit(afsUnderline);
  if (data.StrikeOut) styles |= WrtBit(afsStrikeOut);
  return styles;
}

pw::TFontStyles FontStylesOf(WrtStyle styles) {
  pw::TFontStyles result;
  if (styles & WrtBit(afsBold)) result.Include(pw::TFontStyle::fsBold);
  if (styles & WrtBit(afsItalic)) result.Include(pw::TFontStyle::fsItalic);
  if (styles & WrtBit(afsUnderline)) result.Include(pw::TFontStyle::fsUnderline);
  if (styles & WrtBit(afsStrikeOut)) result.Include(pw::TFontStyle::fsStrikeOut);
  return result;
}

}  // namespace

// ---------------------------------------------------------------- TQZFont

TQZAbstractCharAttrInterface* TQZFont::Bound() const {
  // Looked up afresh on each call, so a replaced CaretAttr takes effect at once. A document whose
  // CaretAttr is null counts as unbound.
  return document_ != nullptr ? document_->CaretAttr : nullptr;
}

std::uint32_t TQZFont::GetColor() {
  std::uint32_t colour = 0;
  TQZAbstractCharAttrInterface* bound = Bound();
  // The local is used only when the interface reports the attribute as present; otherwise the
  // stored field answers.
  return bound != nullptr && bound->GetColor(colour) ? colour : color_;
}

void TQZFont::SetColor(std::uint32_t colour) {
  // The field is written even when the font is bound, so it can answer later if the interface
  // lacks the attribute or the font is unbound.
  color_ = colour;
  if (TQZAbstractCharAttrInterface* bound = Bound()) bound->SetColor(colour);
}

std::uint32_t TQZFont::GetBKColor() {
  std::uint32_t colour = 0;
  TQZAbstractCharAttrInterface* bound = Bound();
  return bound != nullptr && bound->GetBGColor(colour) ? colour : bkColor_;
}

void TQZFont::SetBKColor(std::uint32_t colour) {
  bkColor_ = colour;
  if (TQZAbstractCharAttrInterface* bound = Bound()) bound->SetBGColor(colour);
}

AnsiString TQZFont::GetName() {
  AnsiString name;
  TQZAbstractCharAttrInterface* bound = Bound();
  return bound != nullptr && bound->GetFontName(name) ? name : name_;
}

void TQZFont::SetName(const AnsiString& name) {
  name_ = name;
  if (TQZAbstractCharAttrInterface* bound = Bound()) bound->SetFontName(name);
}

float TQZFont::GetSize() {
  double points = 0;
  TQZAbstractCharAttrInterface* bound = Bound();
  return bound != nullptr && bound->GetFontSize(points) ? static_cast<float>(points) : size_;
}

void TQZFont::SetSize(float points) {
  size_ = points;
  if (TQZAbstractCharAttrInterface* bound = Bound()) bound->SetFontSize(points);
}

WrtStyle TQZFont::GetStyle() {
  WrtStyle styles = 0;
  TQZAbstractCharAttrInterface* bound = Bound();
  // No field backs the styles, so an unbound font reads as 0, the empty set.
  return bound != nullptr && bound->GetStyles(styles) ? styles : 0;
}

void TQZFont::SetStyle(WrtStyle styles) {
  if (TQZAbstractCharAttrInterface* bound = Bound()) bound->SetStyles(styles);
}

void TQZFont::SetDefaults() {
  // The fields are set directly and not through the setters, so a bound document's attributes stay
  // as they are. Active and UseBKColor keep their values too.
  charset_ = -1;
  name_ = "Arial";
  size_ = 11.0f;
  bkColor_ = kQZNoColor;
  color_ = kQZNoColor;
}

void TQZFont::Assign(TQZFont& source) {
  if (&source != this) source.AssignTo(*this);
}

void TQZFont::Assign(const pw::TFont& source) {
  // Going through the setters carries each value on to the bound interface as well. The styles
  // reach only that interface, so an unbound font drops them.
  SetBKColor(kQZNoColor);
  SetColor(source.Color());
  SetName(source.Name());
  SetSize(static_cast<float>(source.Size()));
  UseBKColor = false;
  SetStyle(StylesOf(source));
}

void TQZFont::AssignTo(TQZAbstractCharAttrInterface& destination) {
  // Read everything first: the destination may be the very interface this font is bound to.
  const WrtStyle styles = GetStyle();
  const std::uint32_t background = GetBKColor();
  const std::uint32_t colour = GetColor();
  const float size = GetSize();
  const AnsiString name = GetName();
  destination.Clear();
  destination.SetStyles(styles);
  // After Clear, a skipped value leaves its attribute absent. That is how an unset colour, a size
  // of 0 or an empty name stays unset in the destination.
  if (UseBKColor && background != kQZNoColor) destination.SetBGColor(background);
  if (size > 0) destination.SetFontSize(size);
  if (!name.empty()) destination.SetFontName(name);
  if (colour != kQZNoColor) destination.SetColor(colour);
}

void TQZFont::AssignTo(TQZFont& destination) {
  if (&destination == this) return;
  // Unlike the copy to an interface, this one passes everything on, unset values included, so
  // nothing of the destination's old values remains. The styles arrive only if the destination is
  // bound.
  destination.SetStyle(GetStyle());
  destination.SetSize(GetSize());
  destination.SetName(GetName());
  destination.SetColor(GetColor());
  destination.SetBKColor(GetBKColor());
  destination.UseBKColor = UseBKColor;
}

void TQZFont::AssignTo(pw::TFont& destination) {
  destination.SetName(GetName());
  destination.SetColor(GetColor());
  // The platform size is whole points. In the default rounding mode halves go to the even
  // neighbour: 10.5 becomes 10 and 11.5 becomes 12.
  destination.SetSize(static_cast<int>(std::nearbyint(GetSize())));
  destination.SetStyle(FontStylesOf(static_cast<WrtStyle>(GetStyle() & kBasicStyles)));
}

// ---------------------------------------------------------------- TQZCharAttrStack

void TQZCharAttrStack::Push() {
  // Both vectors grow together, so a level has the same index in each. With kGrowth 10, the
  // eleventh nested level takes them from 10 to 20 entries.
  if (count_ >= static_cast<int>(stack_.size())) {
    stack_.resize(stack_.size() + kGrowth);
    ids_.resize(stack_.size(), 0);
  }
  stack_[static_cast<std::size_t>(count_)] = Current;
  // A reused slot may still hold an older level's number, so it is set back to 0. ApplyObject
  // writes the object's number over it.
  ids_[static_cast<std::size_t>(count_)] = 0;
  ++count_;
}

bool TQZCharAttrStack::Pop() {
  // Pairing numbers are not looked at here; ApplyObject compares them before it calls this.
  if (count_ == 0) return false;
  --count_;
  Current = stack_[static_cast<std::size_t>(count_)];
  return true;
}

void TQZCharAttrStack::Reset() {
  // The vectors keep their length, and later pushes reuse the slots.
  count_ = 0;
  Current = TQZAttrRecord();
  Used = false;
}

bool TQZCharAttrStack::ApplyObject(const TQZTextObj* object) {
  if (object == nullptr) return false;
  TQZRTFStyleCollection* styles =
      document_ != nullptr && document_->Props != nullptr ? &document_->Props->Styles() : nullptr;
  const bool codeStyles = object->ObjType == qzobjCode && document_ != nullptr &&
                          (document_->FormatOptionsEx2 & qzfCodeObjectCheckParStyles) != 0;

  // An opening object with no own style, no style name and no code style lookup opens no level, so
  // its closing object normally finds no number to match.
  if ((object->Mode & kQZObjModeOpening) &&
      (object->OwnStyle != nullptr || !object->StyleName.empty() || codeStyles)) {
    Push();
    // Push has already raised count_, so the new level is at count_ - 1.
    ids_[static_cast<std::size_t>(count_) - 1] = object->PairNumber;
    bool changed = false;
    TQZTextStyle* codeStyle =
        codeStyles && styles != nullptr ? styles->FindStyle(object->Name, {}, kQZAllUsers) : nullptr;
    // A code style found by the object's Name takes the place of the StyleName lookup; if none is
    // found, StyleName is still tried.
    if (codeStyle != nullptr) {
      codeStyle->FillCharAttr(Current, true, true);
      changed = true;
    } else if (!object->StyleName.empty() && object->OwnerPar != nullptr && styles != nullptr) {
      TQZTextStyle* style = nullptr;
      switch (object->ObjType) {
        case qzobjHyperlink:
        case qzobjBookmark:
          // Links and bookmarks try the style for "A" with this name first, then the name alone.
          style = styles->FindStyle("A", object->StyleName, kQZAllUsers);
          if (style == nullptr) style = styles->FindStyle(object->StyleName, {}, kQZAllUsers);
          break;
        case qzobjSPANStyle:
          style = styles->FindStyle(object->StyleName, "SPAN", kQZAllUsers);
          break;
        default:
          style = styles->FindStyle(object->StyleName, {}, kQZAllUsers);
          break;
      }
      if (style != nullptr) {
        style->FillCharAttr(Current, true, true);
        changed = true;
      }
    }
    // Applied after the named style, and also when no named style was found.
    if (object->OwnStyle != nullptr) {
      object->OwnStyle->FillCharAttr(Current, true, true);
      changed = true;
    }
    // May be false although a level was pushed, as with an unknown StyleName. The level must still
    // exist so that the closing object pops this one and not an outer one.
    return changed;
  }

  // count_ is tested before the index is formed. With levels 5 and 7 open, closing 5 returns false
  // and changes nothing; closing 7 pops, and then 5 can close.
  if ((object->Mode & kQZObjModeClosing) && count_ > 0 &&
      object->PairNumber == ids_[static_cast<std::size_t>(count_) - 1])
    return Pop();
  return false;
}

}  // namespace qz
