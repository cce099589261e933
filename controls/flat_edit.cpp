// The flat look, the edit's Ctrl keys, trim and right click. The frame is drawn through a
// canvas of its own (made on the first paint), so that it can be redrawn outside painting
// when the mouse comes or goes.
#include "controls/flat_edit.h"

#include "platform/ui/mask_edit.h"

namespace qex {

template <typename Base>
TqexFlatControl<Base>::TqexFlatControl(pw::TComponent* owner) : Base(owner) {
  this->SetCtl3D(false);
  // Cuts the link to the parent's setting: a 3D look taken over from the parent would make
  // DrawFlatBorder return without drawing.
  this->SetParentCtl3D(false);
}

template <typename Base>
TqexFlatControl<Base>::~TqexFlatControl() = default;

template <typename Base>
void TqexFlatControl<Base>::SetBorderColor(TColor value) {
  borderColor_ = value;
  DrawFlatBorder();
}

template <typename Base>
void TqexFlatControl<Base>::DrawFlatBorder() {
  // Until the first WMPaint there is no canvas, so a colour or hot change only updates its field
  // and shows with that paint.
  if (this->Ctl3D() || !frameCanvas_) return;
  TColor color = borderHot_ ? borderColorHot_ : borderColor_;
  // With clNone the frame takes the background colour, which also covers a frame drawn earlier in
  // another colour.
  if (color == pw::clNone) color = this->Color();
  frameCanvas_->Brush().SetColor(color);
  frameCanvas_->FrameRect(this->ClientRect());
}

template <typename Base>
void TqexFlatControl<Base>::SetBorderHot(bool value) {
  borderHot_ = value;
  DrawFlatBorder();
}

template <typename Base>
void TqexFlatControl<Base>::WMPaint(pw::TMessage& m) {
  if (!frameCanvas_) frameCanvas_ = std::make_unique<pw::TControlCanvas>(this);
  Base::WMPaint(m);
  DrawFlatBorder();
}

template <typename Base>
void TqexFlatControl<Base>::CMCtl3DChanged(pw::TMessage& m) {
  Base::CMCtl3DChanged(m);
  DrawFlatBorder();
}

template <typename Base>
void TqexFlatControl<Base>::CMEnter(pw::TMessage& m) {
  // Saved for a read-only control too, because CMExit puts savedColor_ back without asking
  // ReadOnly.
  savedColor_ = this->Color();
  if (!this->ReadOnly()) this->SetColor(colorEditing_);
  Base::CMEnter(m);
}

template <typename Base>
void TqexFlatControl<Base>::CMExit(pw::TMessage& m) {
  // Trimming comes before Base::CMExit, so the base's exit handling already finds the shortened
  // text.
  LeaveTrim();
  this->SetColor(savedColor_);
  borderHot_ = false;
  DrawFlatBorder();
  Base::CMExit(m);
}

template <typename Base>
void TqexFlatControl<Base>::CMMouseEnter(pw::TMessage& m) {
  Base::CMMouseEnter(m);
  if (!borderHot_ && !this->Ctl3D() && this->Enabled()) {
    borderHot_ = true;
    DrawFlatBorder();
  } else if (borderHot_ && (this->Ctl3D() || !this->Enabled())) {
    // Reached when the frame was already hot and the control has since been disabled or turned 3D.
    borderHot_ = false;
    DrawFlatBorder();
  }
}

template <typename Base>
void TqexFlatControl<Base>::CMMouseLeave(pw::TMessage& m) {
  Base::CMMouseLeave(m);
  LeaveTrim();
  borderHot_ = false;
  DrawFlatBorder();
}

template <typename Base>
void TqexFlatControl<Base>::KeyDown(std::uint16_t& key, pw::TShiftState shift) {
  if (shift.Contains(pw::TShiftStateItem::ssCtrl)) {
    if (key == 'A') {
      this->SelectAll();
      // Zero marks the key as used; the test at the end then keeps it from Base::KeyDown.
      key = 0;
    } else if (key == 'D') {
      this->SetText("");
      key = 0;
    }
  }
  if (key != 0) Base::KeyDown(key, shift);
}

// The member templates are defined only in this file, so each base in use needs its instantiation
// here and the matching extern line in the header.
template class TqexFlatControl<pw::TEdit>;
template class TqexFlatControl<pw::TSpellCheckMemo>;
template class TqexFlatControl<pw::TCustomMaskEdit>;

// ---- TqexEdit ----

TqexEdit::TqexEdit(pw::TComponent* owner) : TqexFlatControl<pw::TEdit>(owner) {
  SetAutoSize(false);
  SetHeight(19);
}

void TqexEdit::LeaveTrim() {
  if (trimOnExit_) TrimTrailingBlanks();
}

void TqexEdit::TrimTrailingBlanks() {
  const pw::AnsiString& text = Text();
  // Only a final space starts the trim, but the loop then drops control characters as well: "ab",
  // tab, space becomes "ab", while "ab", tab stays as it is. The unsigned cast keeps characters
  // from 0x80 up from comparing as negative and being cut.
  if (text.empty() || text.back() != ' ') return;
  std::size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  SetText(text.substr(0, end));
  SetSelStart(static_cast<int>(end));
}

void TqexEdit::WMRButtonDown(pw::TMessage&) {
  if (OnRightClick) OnRightClick(this);
}

}  // namespace qex
