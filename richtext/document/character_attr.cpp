// Display-attribute sets: setters that report what changed, and the sets a document starts
// with.
#include "richtext/document/character_attr.h"

#include "platform/core/str_convert.h"
#include "richtext/document/data_collection.h"
#include "richtext/model/paragraph.h"

namespace qz::doc {

TCharacterAttr::TCharacterAttr(std::uint8_t kind) : kind_(kind) {}

// Until this call the set has no mask of hidden kinds, so GetHidden answers false and SetHidden
// does nothing. The mask is kept as a pointer, which lets a change made through one set show at
// once in another set bound to the same mask and kind.
void TCharacterAttr::SetDocument(TQZRTFDataCollection* document, std::uint16_t* hiddenKinds) {
  document_ = document;
  hiddenKinds_ = hiddenKinds;
}

// With no handler installed the change is simply not reported. MakeDisplayAttr depends on this: it
// runs the ordinary setters before a handler exists, so the starting values raise no reports.
void TCharacterAttr::Changed(int needsReformat) {
  if (OnAttrChanged) OnAttrChanged(this, kind_, needsReformat);
}

// For these kinds the text colour and the code colour are kept equal in both directions by
// SetTextColor and SetCodeColor.
bool TCharacterAttr::CodeColorFollowsText() const {
  return kind_ == qzdkSuperscript || kind_ == qzdkInsertPoint || kind_ == qzdkFieldObject;
}

void TCharacterAttr::SetDoubleUnderline(bool value) {
  if (doubleUnderline_ == value) return;
  doubleUnderline_ = value;
  // The field is written directly and not through SetUnderline, so the handler runs once for both
  // changes. Turning double underline off leaves the forced underline as it is.
  if (value) underline_ = TThreeState::tsTRUE;
  Changed(0);
}

void TCharacterAttr::SetUseUnderlineColor(bool value) {
  if (useUnderlineColor_ == value) return;
  useUnderlineColor_ = value;
  // The colour shows only on underlined text.
  if (underline_ == TThreeState::tsTRUE) Changed(0);
}

void TCharacterAttr::SetTextColor(TColor value) {
  if (textColor_ == value) return;
  textColor_ = value;
  // The code colour moves before the report, so a handler that reads both colours finds them
  // already equal.
  if (CodeColorFollowsText()) codeColor_ = value;
  Changed(0);
}

void TCharacterAttr::SetCodeColor(TColor color) {
  codeColor_ = color;
  if (CodeColorFollowsText()) textColor_ = color;
}

// The three hot colour setters switch the hot style on even when the colour stays the same, and
// they report nothing.
void TCharacterAttr::SetHotUnderlineColor(TColor value) {
  hotUnderlineColor_ = value;
  HotStyleIsActive = true;
}

void TCharacterAttr::SetHotBackgroundColor(TColor value) {
  hotBackgroundColor_ = value;
  HotStyleIsActive = true;
}

void TCharacterAttr::SetHotTextColor(TColor value) {
  hotTextColor_ = value;
  HotStyleIsActive = true;
}

// Popup and outline bring their own effect colour, while the other effects leave HotEffectColor
// alone. Choosing qzeffNone does not switch the hot style off, since a hot colour may have
// switched it on.
void TCharacterAttr::SetHotEffect(TQZTextEffect value) {
  hotEffect_ = value;
  if (value == TQZTextEffect::qzeffPopup) HotEffectColor = kQZHotPopupColor;
  if (value == TQZTextEffect::qzeffOutline) HotEffectColor = kQZHotOutlineColor;
  if (value != TQZTextEffect::qzeffNone) HotStyleIsActive = true;
}

bool TCharacterAttr::GetHidden() const {
  // The mask has 16 bits, so a kind above 15 has no bit in it and counts as visible.
  if (hiddenKinds_ == nullptr || kind_ > 15) return false;
  return (*hiddenKinds_ >> kind_) & 1u;
}

void TCharacterAttr::SetHidden(bool value) {
  if (hiddenKinds_ == nullptr || GetHidden() == value || kind_ > 15) return;
  // For kind 3 the bit is 8: hiding turns a mask of 0x0001 into 0x0009, and showing turns it back
  // into 0x0001 without touching kind 0.
  const auto bit = static_cast<std::uint16_t>(1u << kind_);
  *hiddenKinds_ = value ? (*hiddenKinds_ | bit) : (*hiddenKinds_ & ~bit);
  // Objects of every kind may change their width: measure their paragraphs again.
  if (document_ != nullptr) {
    // The walk hands over paragraph styles as their base type; the cast picks out real paragraphs,
    // and those without text objects keep their measurements.
    WalkParagraphs(*document_, [](TQZTextStyle& style) {
      auto* par = dynamic_cast<TParagraph*>(&style);
      if (par != nullptr && !par->TextObjects.empty()) par->MarkChanged();
    });
  }
  // The report comes last, when the mask is updated and the paragraphs are marked, so a handler
  // that formats at once works with the new state.
  Changed(1);
}

void TCharacterAttr::AssignDisplay(const TCharacterAttr& source) {
  bold_ = source.bold_;
  italic_ = source.italic_;
  underline_ = source.underline_;
  strikeOut_ = source.strikeOut_;
  superScript_ = source.superScript_;
  subScript_ = source.subScript_;
  // Hidden goes through its setter because it is a bit in the document's mask and not a field of
  // the set. It is the one value here that can raise a report; the others are copied straight into
  // their fields.
  SetHidden(source.GetHidden());
  useUnderlineColor_ = source.useUnderlineColor_;
  useTextColor_ = source.useTextColor_;
  useBackgroundColor_ = source.useBackgroundColor_;
  underlineColor_ = source.underlineColor_;
  textColor_ = source.textColor_;
  backgroundColor_ = source.backgroundColor_;
  AlsoUseForPrintout = source.AlsoUseForPrintout;
}

void TCharacterAttr::Assign(const pw::TPersistent* source) {
  const auto* other = dynamic_cast<const TCharacterAttr*>(source);
  // A null source ends here too, since the cast of a null pointer gives null.
  if (other == nullptr) throw pw::EConvertError("Cannot assign to a TCharacterAttr");
  if (other == this) return;
  AssignDisplay(*other);
  hotUnderlineColor_ = other->hotUnderlineColor_;
  UseHotUnderlineColor = other->UseHotUnderlineColor;
  hotBackgroundColor_ = other->hotBackgroundColor_;
  UseHotBackgroundColor = other->UseHotBackgroundColor;
  hotTextColor_ = other->hotTextColor_;
  UseHotTextColor = other->UseHotTextColor;
  HotUnderline = other->HotUnderline;
  HotStyleIsActive = other->HotStyleIsActive;
}

// ---------------------------------------------------------------- the sets of a document

namespace {

// Builds one set that is not yet bound to a document or handler; the constructor of
// TQZDisplayAttrs binds it afterwards.
std::unique_ptr<TCharacterAttr> MakeDisplayAttr(std::uint8_t kind) {
  const bool tags = kind == qzdkInsertPoint || kind == qzdkHyperlink || kind == qzdkSPANObject ||
                    kind == qzdkBookmark;
  std::unique_ptr<TCharacterAttr> set = tags ? std::make_unique<TCharacterAttrTags>(kind)
                                             : std::make_unique<TCharacterAttr>(kind);
  const auto codes = [&set](const char* opening, const char* closing, const char* single) {
    set->CodeOpening = opening;
    set->CodeClosing = closing;
    set->CodeSingle = single;
  };
  switch (kind) {
    case qzdkSuperscript:
      set->SetSuperScript(TThreeState::tsTRUE);
      break;
    case qzdkInsertPoint:
      // This also sets the code colour to red, because the two colours are tied for this kind. The
      // hyperlink kind below has no such tie and sets its code colour itself.
      set->SetTextColor(pw::clRed);
      set->SetUseTextColor(true);
      codes("\xAB", "\xBB", ":");  // guillemets in the ANSI code page
      break;
    case qzdkHyperlink:
      set->SetUnderline(TThreeState::tsTRUE);
      set->SetUnderlineColor(pw::clBlue);
      set->SetUseUnderlineColor(true);
      set->HotUnderline = TThreeState::tsTRUE;
      set->SetHotUnderlineColor(pw::clRed);
      set->SetHotTextColor(pw::clRed);
      codes("[a]", "[/a]", "[a/]");
      set->SetCodeColor(pw::clRed);
      break;
    case qzdkSPANObject:
      codes("[s %Y]", "[/s]", "[s/]");
      set->SetCodeColor(pw::clGray);
      break;
    case qzdkBookmark:
      codes("[b:%N]", "[/b]", "[b:%N/]");
      set->SetCodeColor(pw::clGreen);
      break;
    case qzdkKind8:
      set->SetTextColor(pw::clGreen);
      break;
    case qzdkKind9:
      set->SetStrikeOut(TThreeState::tsTRUE);
      set->StrikeOutColor = pw::clRed;
      set->UseStrikeOutColor = true;
      break;
    case qzdkKind10:
      set->SetBackgroundColor(pw::clYellow);
      set->SetUseBackgroundColor(true);
      break;
    default:
      break;
  }
  return set;
}

}  // namespace

TQZDisplayAttrs::TQZDisplayAttrs(TQZRTFDataCollection* document) {
  for (int kind = 0; kind < kQZDisplayKindCount; ++kind) {
    auto& set = sets_[static_cast<std::size_t>(kind)];
    set = MakeDisplayAttr(static_cast<std::uint8_t>(kind));
    set->SetDocument(document, &hiddenKinds_);
    // The outer handler is looked up at each report, so it may be installed or replaced after
    // construction. The lambda holds this object's address, as each set holds the address of
    // hiddenKinds_, so the object must stay where it was built.
    set->OnAttrChanged = [this](TCharacterAttr* sender, int k, int needsReformat) {
      if (OnAttrChanged) OnAttrChanged(sender, k, needsReformat);
    };
  }
}

}  // namespace qz::doc
