// Text edits: TCustomEdit (one line) and TCustomMemo (several lines, wrapped at words). Both
// keep the text as one ANSI string (a memo's lines joined by CR LF), a selection given by a
// start and a length counted in bytes from 0, and a caret at the moving end of the
// selection. They draw their own frame (3-D or flat), text, selection and caret, and handle
// typing, caret keys, Delete and Backspace, and mouse selection themselves, after the
// class library's key events have had their turn.
#ifndef PLATFORM_UI_EDIT_H
#define PLATFORM_UI_EDIT_H

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/ui/control.h"

namespace pw {

class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(TComponent* owner);
  ~TCustomEdit() override;

  void SetText(const AnsiString& value) override;
  void SetBounds(int left, int top, int width, int height) override;
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value) { maxLength_ = value; }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool value) { autoSelect_ = value; }
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  bool HideSelection() const { return hideSelection_; }
  void SetHideSelection(bool value) { hideSelection_ = value; }
  // Shown in place of every character of the text when not 0 (a password field).
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char value);

  int SelStart() const { return std::min(anchor_, caret_); }
  int SelLength() const { return std::abs(caret_ - anchor_); }
  // Moves the caret to start with nothing selected.
  void SetSelStart(int start);
  // Selects length bytes from SelStart.
  void SetSelLength(int length);
  AnsiString SelText() const;
  void SetSelText(const AnsiString& text);
  void SelectAll();
  void Clear();
  // The clipboard: the selection copied or cut as text, the clipboard's text in place of it
  // (a one-line edit takes the first line). A password field lets nothing out.
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  int CaretPos() const { return caret_; }

  // Geometry of the laid-out text (client coordinates): the point where a byte index starts
  // and the height of a line.
  TPoint IndexToPoint(int index);
  int LineHeight();
  int IndexAtPoint(TPoint p);

  TNotifyEvent OnChange;

 protected:
  struct VisualLine {
    int start = 0;   // first byte
    int length = 0;  // bytes shown (without the line break)
  };

  void PaintWindow(DeviceContext& dc) override;
  // Drawn over the text, inside the text area's clip (misspelling marks, for instance).
  virtual void PaintOverText(DeviceContext& dc);
  virtual void Change();
  void DoEnter() override;
  bool WantsKey(std::uint16_t key) const override;
  void DefaultHandler(TMessage& m) override;
  void WMLButtonDown(TMessage& m) override;
  void WMLButtonDblClk(TMessage& m) override;
  void WMMouseMove(TMessage& m) override;
  void WMSetFocus(TMessage& m) override;
  void WMKillFocus(TMessage& m) override;
  void TextRefused(const std::u16string& text) override;
  void CMTextChanged(TMessage& m) override;
  void CMFontChanged(TMessage& m) override;
  void CMCtl3DChanged(TMessage& m) override;

  // The frame's width inside the client rectangle.
  int FrameWidth() const;
  // Where the text goes (client coordinates); an edit with a button inside narrows it.
  virtual TRect TextArea() const;
  const std::vector<VisualLine>& Lines();
  // The text must be laid out again (the width or the wrapping changed).
  void InvalidateLayout() {
    layoutValid_ = false;
    Invalidate();
  }
  bool multiLine_ = false;
  bool wordWrap_ = false;
  bool wantReturns_ = false;

 private:
  void Select(int anchor, int caret);
  void ReplaceSelection(const AnsiString& text);
  void KeyAction(std::uint16_t key, TShiftState shift);
  int LineOf(int index);
  void ScrollToCaret();
  void LayOut();
  void SizeToFont();
  // The text as painted and measured: the password character for every character, if any.
  AnsiString ShownText() const;

  bool readOnly_ = false;
  int maxLength_ = 0;
  bool autoSize_ = true;
  bool autoSelect_ = true;
  bool hideSelection_ = true;
  char passwordChar_ = 0;
  TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
  int anchor_ = 0, caret_ = 0;
  int scrollX_ = 0, scrollY_ = 0;
  bool layoutValid_ = false;
  std::vector<VisualLine> lines_;
  bool inChange_ = false;
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
};

class TCustomMemo : public TCustomEdit {
 public:
  explicit TCustomMemo(TComponent* owner);
  // The text's lines (split at CR LF), and the text made of lines.
  std::vector<AnsiString> LinesText() const;
  void SetLinesText(const std::vector<AnsiString>& lines);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool value) { wantReturns_ = value; }
};

class TMemo : public TCustomMemo {
 public:
  using TCustomMemo::TCustomMemo;
};

}  // namespace pw

#endif  // PLATFORM_UI_EDIT_H
