// The maker's flat edits: TqexEdit (one line, with Ctrl+A and Ctrl+D, a trim of trailing
// blanks when the focus or the mouse leaves, and a right-click event) and TqexSpellMemo (the
// spell-checking memo with the same look). Both draw a one-pixel frame in BorderColor over
// the standard painting, BorderColorHot while the mouse is over them, and take ColorEditing
// as background while a writable one has the focus, giving the old colour back on exit.
#ifndef CONTROLS_FLAT_EDIT_H
#define CONTROLS_FLAT_EDIT_H

#include <memory>

#include "platform/spell/spell_check_memo.h"
#include "platform/ui/edit.h"
#include "platform/ui/mask_edit.h"

namespace qex {

using pw::TColor;

using TRightClickEvent = pw::TNotifyEvent;

// The flat look shared by both edits, over either base.
template <typename Base>
class TqexFlatControl : public Base {
 public:
  explicit TqexFlatControl(pw::TComponent* owner);
  ~TqexFlatControl() override;

  TColor BorderColor() const { return borderColor_; }
  void SetBorderColor(TColor value);
  TColor BorderColorHot() const { return borderColorHot_; }
  void SetBorderColorHot(TColor value) { borderColorHot_ = value; }
  TColor ColorEditing() const { return colorEditing_; }
  void SetColorEditing(TColor value) { colorEditing_ = value; }
  bool BorderHot() const { return borderHot_; }

 protected:
  virtual void DrawFlatBorder();
  void SetBorderHot(bool value);
  // The edit trims trailing blanks here; the memo does nothing.
  virtual void LeaveTrim() {}
  void WMPaint(pw::TMessage& m) override;
  void CMCtl3DChanged(pw::TMessage& m) override;
  void CMEnter(pw::TMessage& m) override;
  void CMExit(pw::TMessage& m) override;
  void CMMouseEnter(pw::TMessage& m) override;
  void CMMouseLeave(pw::TMessage& m) override;
  void KeyDown(std::uint16_t& key, pw::TShiftState shift) override;

 private:
  std::unique_ptr<pw::TControlCanvas> frameCanvas_;
  TColor borderColor_ = 0xC0C0C0;
  TColor borderColorHot_ = 0x000000;
  TColor colorEditing_ = 0x97FFFF;
  TColor savedColor_ = pw::clWindow;
  bool borderHot_ = false;
};

class TqexEdit : public TqexFlatControl<pw::TEdit> {
 public:
  explicit TqexEdit(pw::TComponent* owner);
  bool TrimOnExit() const { return trimOnExit_; }
  void SetTrimOnExit(bool value) { trimOnExit_ = value; }
  TRightClickEvent OnRightClick;

 protected:
  void LeaveTrim() override;
  void WMRButtonDown(pw::TMessage& m) override;

 private:
  void TrimTrailingBlanks();
  bool trimOnExit_ = false;
};

class TqexSpellMemo : public TqexFlatControl<pw::TSpellCheckMemo> {
 public:
  using TqexFlatControl<pw::TSpellCheckMemo>::TqexFlatControl;
};

extern template class TqexFlatControl<pw::TEdit>;
extern template class TqexFlatControl<pw::TSpellCheckMemo>;
extern template class TqexFlatControl<pw::TCustomMaskEdit>;

}  // namespace qex

#endif  // CONTROLS_FLAT_EDIT_H
