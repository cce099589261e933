// Edit masks and the masked edit, with the class library's input rules.
//
// A mask is "picture;save literals;blank". The picture holds rule characters (L and l a
// letter, A and a a letter or digit, C and c any character, 0 and 9 a digit, # a digit, a
// blank or a sign), literals (any other character; "\" makes the next one literal; "/" and
// ":" stand for the date and time separators of FormatSettings) and the case directives ">"
// (upper case), "<" (lower case) and "<>" (as typed); "!" is read and ignored. A second
// field "0" keeps literals out of the saved text; the third gives the blank character ("_").
//
// A masked edit's text has one character per mask position at all times: the literal, or
// at a rule position a character that fits the rule or the blank. Every edit also copies,
// cuts and pastes through the clipboard (WM_COPY, WM_CUT, WM_PASTE, WM_CLEAR).
#ifndef PLATFORM_UI_MASK_EDIT_H
#define PLATFORM_UI_MASK_EDIT_H

#include <vector>

#include "platform/ui/edit.h"

namespace pw {

class TEditMask {
 public:
  TEditMask() = default;
  explicit TEditMask(const AnsiString& mask);

  bool Empty() const { return positions_.empty(); }
  int Length() const { return static_cast<int>(positions_.size()); }
  bool IsLiteral(int pos) const;
  char Literal(int pos) const;
  char BlankChar() const { return blank_; }
  bool SaveLiterals() const { return saveLiterals_; }
  // Fits c to a rule position, turning its case as the directives say; false when it does
  // not fit or pos holds a literal.
  bool Fit(int pos, char& c) const;
  // The first rule position at or after pos (Length() when none); the last one before pos
  // (-1 when none).
  int NextEditable(int pos) const;
  int PrevEditable(int pos) const;
  // The text made to follow the mask position by position.
  AnsiString Apply(const AnsiString& text) const;
  // The text to save: rule positions, and the literals when the mask keeps them.
  AnsiString Saved(const AnsiString& text) const;

 private:
  enum class CaseMode : char { asTyped, upper, lower };
  struct Position {
    char rule = 0;  // 0 for a literal
    char literal = 0;
    CaseMode caseMode = CaseMode::asTyped;
  };
  std::vector<Position> positions_;
  bool saveLiterals_ = true;
  char blank_ = '_';
};

class TCustomMaskEdit : public TCustomEdit {
 public:
  explicit TCustomMaskEdit(TComponent* owner);

  const AnsiString& EditMask() const { return editMask_; }
  // A new mask also reshapes the text to it.
  void SetEditMask(const AnsiString& value);
  bool IsMasked() const { return !mask_.Empty(); }
  const TEditMask& Mask() const { return mask_; }
  void SetText(const AnsiString& value) override;

 protected:
  void DefaultHandler(TMessage& m) override;
  // Blanks the selected rule positions, then writes text from the selection start, one
  // mask position after another, and puts the caret after it.
  void PasteMasked(const AnsiString& text);
  // Blanks the selected rule positions; the caret goes back one position after a
  // one-character selection, else to the next rule position from the selection's start.
  void DeleteMaskedSelection();

 private:
  // Cut and clear: nothing in a read-only edit.
  void DeleteSelection();
  void TypeMasked(char c);
  void BackspaceMasked();
  void SetMaskedText(const AnsiString& text, int caret);
  AnsiString BlankedSelection() const;

  AnsiString editMask_;
  TEditMask mask_;
};

}  // namespace pw

#endif  // PLATFORM_UI_MASK_EDIT_H
