// Display attributes of special text: for each kind of special text (hidden text, field insert
// points, hyperlinks, SPAN ranges, bookmarks, ...) one TCharacterAttr says which styles to
// force, which colours to use, how to show the text under the mouse and, for kinds that show
// codes, which code texts stand for the object characters. A document owns one set per kind
// (TQZDisplayAttrs); the Hidden value of a kind is a bit of the document's set of hidden kinds,
// so every set of that kind in one document shares it.
#ifndef RICHTEXT_DOCUMENT_CHARACTER_ATTR_H
#define RICHTEXT_DOCUMENT_CHARACTER_ATTR_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/ansi_string.h"
#include "platform/core/colors.h"
#include "platform/ui/component.h"

namespace qz::doc {

using pw::AnsiString;
using pw::TColor;

class TQZRTFDataCollection;
class TCharacterAttr;

enum class TThreeState : std::uint8_t { tsIgnore, tsTRUE, tsFALSE };
enum class TQZTextEffect : std::uint8_t { qzeffNone, qzeffPopup, qzeffOutline, qzeffTextColor };

// The kinds of special text, one set each.
enum TQZDisplayKind : std::uint8_t {
  qzdkHidden = 0,
  qzdkSuperscript = 1,
  qzdkInsertPoint = 2,
  qzdkHyperlink = 3,
  qzdkSPANObject = 4,
  qzdkAutomatic = 5,
  qzdkProtected = 6,
  qzdkBookmark = 7,
  qzdkKind8 = 8,
  qzdkKind9 = 9,
  qzdkKind10 = 10,
  qzdkFieldObject = 11,
};
constexpr int kQZDisplayKindCount = 12;

constexpr TColor kQZHotPopupColor = 0xFF00000F;    // the button-face system colour
constexpr TColor kQZHotOutlineColor = 0x0000FFFF;

// (the set, its kind, 1 when the change alters the size of text else 0)
using TCharacterAttrChanged = std::function<void(TCharacterAttr* sender, int kind, int needsReformat)>;

class TCharacterAttr : public pw::TPersistent {
 public:
  explicit TCharacterAttr(std::uint8_t kind);
  TCharacterAttr(const TCharacterAttr&) = delete;
  TCharacterAttr& operator=(const TCharacterAttr&) = delete;

  // Binds the set to a document and to that document's set of hidden kinds; both outlive it.
  void SetDocument(TQZRTFDataCollection* document, std::uint16_t* hiddenKinds);
  TQZRTFDataCollection* Document() const { return document_; }
  std::uint8_t Kind() const { return kind_; }
  void SetKind(std::uint8_t kind) { kind_ = kind; }  // no handler: for free-standing sets

  // Copies what decides the look of the text (not the hot values, double underline, strike-out
  // colour or the codes).
  void AssignDisplay(const TCharacterAttr& source);
  // From another set: the display values and the hot values. Anything else raises
  // pw::EConvertError.
  virtual void Assign(const pw::TPersistent* source);

  // ---- forced styles
  TThreeState Bold() const { return bold_; }
  void SetBold(TThreeState value) { SetSizing(bold_, value); }
  TThreeState Italic() const { return italic_; }
  void SetItalic(TThreeState value) { SetSizing(italic_, value); }
  TThreeState SuperScript() const { return superScript_; }
  void SetSuperScript(TThreeState value) { SetSizing(superScript_, value); }
  TThreeState SubScript() const { return subScript_; }
  void SetSubScript(TThreeState value) { SetSizing(subScript_, value); }
  TThreeState Underline() const { return underline_; }
  void SetUnderline(TThreeState value) { SetPlain(underline_, value); }
  TThreeState StrikeOut() const { return strikeOut_; }
  void SetStrikeOut(TThreeState value) { SetPlain(strikeOut_, value); }
  bool DoubleUnderline() const { return doubleUnderline_; }
  void SetDoubleUnderline(bool value);  // true also forces underline on
  bool GetHidden() const;
  void SetHidden(bool value);

  // ---- colours
  bool UseUnderlineColor() const { return useUnderlineColor_; }
  void SetUseUnderlineColor(bool value);  // reported only while underline is forced on
  bool UseTextColor() const { return useTextColor_; }
  void SetUseTextColor(bool value) { SetPlain(useTextColor_, value); }
  bool UseBackgroundColor() const { return useBackgroundColor_; }
  void SetUseBackgroundColor(bool value) { SetPlain(useBackgroundColor_, value); }
  TColor UnderlineColor() const { return underlineColor_; }
  void SetUnderlineColor(TColor value) { SetPlain(underlineColor_, value); }
  TColor TextColor() const { return textColor_; }
  void SetTextColor(TColor value);  // kinds 1, 2 and 11: the code colour follows
  TColor BackgroundColor() const { return backgroundColor_; }
  void SetBackgroundColor(TColor value) { SetPlain(backgroundColor_, value); }

  // ---- the hot style (text under the mouse); no handler
  TColor HotUnderlineColor() const { return hotUnderlineColor_; }
  void SetHotUnderlineColor(TColor value);
  TColor HotBackgroundColor() const { return hotBackgroundColor_; }
  void SetHotBackgroundColor(TColor value);
  TColor HotTextColor() const { return hotTextColor_; }
  void SetHotTextColor(TColor value);
  TQZTextEffect HotEffect() const { return hotEffect_; }
  void SetHotEffect(TQZTextEffect value);

  // ---- codes shown in place of the object characters
  TColor CodeColor() const { return codeColor_; }
  void SetCodeColor(TColor color);  // kinds 1, 2 and 11: the text colour too

  // Properties without setter behaviour.
  bool NotUsedForSpellAsYouGo = false;
  TColor HotEffectColor = 0;
  bool UseHotUnderlineColor = false;
  bool UseHotBackgroundColor = false;
  bool UseHotTextColor = false;
  TThreeState HotUnderline = TThreeState::tsIgnore;
  bool HotStyleIsActive = false;
  bool UseOnGetAttrColorEvent = false;
  bool AlsoUseForPrintout = true;
  bool UseStrikeOutColor = false;
  TColor StrikeOutColor = 0;
  bool OnHintEventIsActive = false;
  AnsiString CodeOpening;
  AnsiString CodeClosing;
  AnsiString CodeSingle;
  TCharacterAttrChanged OnAttrChanged;

 private:
  template <typename T>
  void SetSizing(T& field, T value) {
    if (field == value) return;
    field = value;
    Changed(1);
  }
  template <typename T>
  void SetPlain(T& field, T value) {
    if (field == value) return;
    field = value;
    Changed(0);
  }
  void Changed(int needsReformat);
  bool CodeColorFollowsText() const;

  TQZRTFDataCollection* document_ = nullptr;
  std::uint16_t* hiddenKinds_ = nullptr;  // the document's, one bit per kind
  std::uint8_t kind_;
  TThreeState bold_ = TThreeState::tsIgnore;
  TThreeState italic_ = TThreeState::tsIgnore;
  TThreeState underline_ = TThreeState::tsIgnore;
  bool doubleUnderline_ = false;
  TThreeState strikeOut_ = TThreeState::tsIgnore;
  TThreeState superScript_ = TThreeState::tsIgnore;
  TThreeState subScript_ = TThreeState::tsIgnore;
  bool useUnderlineColor_ = false;
  bool useTextColor_ = false;
  bool useBackgroundColor_ = false;
  TColor underlineColor_ = 0;
  TColor textColor_ = 0;
  TColor backgroundColor_ = 0;
  TColor hotUnderlineColor_ = 0;
  TColor hotBackgroundColor_ = 0;
  TQZTextEffect hotEffect_ = TQZTextEffect::qzeffNone;
  TColor hotTextColor_ = 0;
  TColor codeColor_ = 0;
};

// The sets of kinds 2, 3, 4 and 7, whose codes are shown.
class TCharacterAttrTags : public TCharacterAttr {
 public:
  using TCharacterAttr::TCharacterAttr;
};

// The twelve sets of a document with their initial values, and the document's set of hidden
// kinds (kind 0 hidden at start). Every set reports its changes through OnAttrChanged.
class TQZDisplayAttrs {
 public:
  explicit TQZDisplayAttrs(TQZRTFDataCollection* document);
  TQZDisplayAttrs(const TQZDisplayAttrs&) = delete;
  TQZDisplayAttrs& operator=(const TQZDisplayAttrs&) = delete;

  TCharacterAttr* Get(int kind) const { return sets_[static_cast<std::size_t>(kind)].get(); }
  std::uint16_t HiddenKinds() const { return hiddenKinds_; }

  TCharacterAttrChanged OnAttrChanged;

 private:
  std::uint16_t hiddenKinds_ = 1u << qzdkHidden;
  std::array<std::unique_ptr<TCharacterAttr>, kQZDisplayKindCount> sets_;
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_CHARACTER_ATTR_H
