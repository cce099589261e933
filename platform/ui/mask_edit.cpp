// Mask parsing, the fitting rules and the masked edit's typing, deleting and clipboard.
#include "platform/ui/mask_edit.h"

#include "platform/core/ansi_text.h"
#include "platform/core/date_time.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"

namespace pw {
namespace {

// Turns a mask string into a list of positions, each a fixed literal or a rule with its case, and
// edits text against that list. An edit under a mask builds a full new text from Text() or
// BlankedSelection(), puts in characters that Fit() accepts, and hands text and caret to
// SetMaskedText(). Characters are overwritten in place and deleted ones become blanks, so the text
// keeps its length and one index serves both text and mask. DefaultHandler() picks the edit from
// the message and leaves the rest to TCustomEdit.
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
// Letters of the ANSI code page are the characters that have another case.
bool IsLetterChar(char c) { return AnsiUpperChar(c) != AnsiLowerChar(c); }

// Fit() needs a case for each character listed here; one without it would make a position that
// accepts nothing.
bool IsRuleChar(char c) {
  switch (c) {
    case 'L': case 'l': case 'A': case 'a': case 'C': case 'c': case '0': case '9': case '#': return true;
    default: return false;
  }
}

// The first line of a text: what a one-line edit takes from the clipboard.
AnsiString FirstLine(const AnsiString& text) { return text.substr(0, text.find_first_of("\r\n")); }

}  // namespace

TEditMask::TEditMask(const AnsiString& mask) {
  // The fields are split at the last two unescaped semicolons.
  std::vector<std::size_t> semis;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '\\') {
      ++i;
      continue;
    }
    if (mask[i] == ';') semis.push_back(i);
  }
  AnsiString picture = mask;
  if (!semis.empty()) {
    // With "00/00;0;_" the semicolons are at 5 and 7: the picture is "00/00", the save field "0"
    // and the blank "_". A lone semicolon starts the save field, and the blank keeps its default.
    const std::size_t first = semis.size() >= 2 ? semis[semis.size() - 2] : semis.back();
    picture = mask.substr(0, first);
    const AnsiString rest = mask.substr(first + 1);
    const std::size_t semi = rest.find(';');
    const AnsiString save = rest.substr(0, semi);
    saveLiterals_ = save != "0";
    if (semi != AnsiString::npos && semi + 1 < rest.size()) blank_ = rest[semi + 1];
  }
  CaseMode mode = CaseMode::asTyped;
  const TFormatSettings& fs = FormatSettings();
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (c == '!') continue;
    // Tested before the single "<", which would otherwise switch to lower case and leave the ">"
    // to switch to upper.
    if (c == '<' && i + 1 < picture.size() && picture[i + 1] == '>') {
      mode = CaseMode::asTyped;
      ++i;
      continue;
    }
    if (c == '>') {
      mode = CaseMode::upper;
      continue;
    }
    if (c == '<') {
      mode = CaseMode::lower;
      continue;
    }
    Position p;
    p.caseMode = mode;
    // A backslash that ends the picture has nothing to escape and becomes a literal itself.
    if (c == '\\' && i + 1 < picture.size()) {
      p.literal = picture[++i];
    } else if (IsRuleChar(c)) {
      p.rule = c;
    } else {
      // The separators are read when the mask is built, so a later change of the settings leaves
      // these positions as they are.
      p.literal = c == '/' ? fs.DateSeparator : c == ':' ? fs.TimeSeparator : c;
    }
    positions_.push_back(p);
  }
}

// Also false outside the mask, so false alone does not prove a rule position.
bool TEditMask::IsLiteral(int pos) const {
  return pos >= 0 && pos < Length() && positions_[static_cast<std::size_t>(pos)].rule == 0;
}

char TEditMask::Literal(int pos) const {
  return IsLiteral(pos) ? positions_[static_cast<std::size_t>(pos)].literal : 0;
}

// c is changed only when the result is true.
bool TEditMask::Fit(int pos, char& c) const {
  if (pos < 0 || pos >= Length()) return false;
  const Position& p = positions_[static_cast<std::size_t>(pos)];
  bool fits = false;
  switch (p.rule) {
    case 'L': case 'l': fits = IsLetterChar(c); break;
    case 'A': case 'a': fits = IsLetterChar(c) || IsDigitChar(c); break;
    case 'C': case 'c': fits = true; break;
    case '0': case '9': fits = IsDigitChar(c); break;
    case '#': fits = IsDigitChar(c) || c == ' ' || c == '+' || c == '-'; break;
    default: return false;
  }
  if (!fits) return false;
  if (p.caseMode == CaseMode::upper) c = AnsiUpperChar(c);
  if (p.caseMode == CaseMode::lower) c = AnsiLowerChar(c);
  return true;
}

int TEditMask::NextEditable(int pos) const {
  for (int i = std::max(0, pos); i < Length(); ++i)
    if (!IsLiteral(i)) return i;
  return Length();
}

int TEditMask::PrevEditable(int pos) const {
  for (int i = std::min(pos, Length()) - 1; i >= 0; --i)
    if (!IsLiteral(i)) return i;
  return -1;
}

// Nothing shifts to make room for literals: under "00/00" with "/" as separator, "1234" gives
// "12/4_", because the "3" stands at the literal's index and is lost.
AnsiString TEditMask::Apply(const AnsiString& text) const {
  AnsiString out(static_cast<std::size_t>(Length()), blank_);
  for (int i = 0; i < Length(); ++i) {
    if (IsLiteral(i)) {
      out[static_cast<std::size_t>(i)] = Literal(i);
      continue;
    }
    if (i >= static_cast<int>(text.size())) continue;
    char c = text[static_cast<std::size_t>(i)];
    if (Fit(i, c)) out[static_cast<std::size_t>(i)] = c;
  }
  return out;
}

AnsiString TEditMask::Saved(const AnsiString& text) const {
  if (saveLiterals_) return text;
  AnsiString out;
  for (int i = 0; i < Length() && i < static_cast<int>(text.size()); ++i)
    if (!IsLiteral(i)) out += text[static_cast<std::size_t>(i)];
  return out;
}

// ---- TCustomMaskEdit ----

TCustomMaskEdit::TCustomMaskEdit(TComponent* owner) : TCustomEdit(owner) {}

// mask_ is replaced before Apply() uses it. Clearing the mask leaves the text as it was.
void TCustomMaskEdit::SetEditMask(const AnsiString& value) {
  if (editMask_ == value) return;
  editMask_ = value;
  mask_ = TEditMask(value);
  SetMaxLength(mask_.Length());
  if (IsMasked()) TCustomEdit::SetText(mask_.Apply(Text()));
}

void TCustomMaskEdit::SetText(const AnsiString& value) {
  TCustomEdit::SetText(IsMasked() ? mask_.Apply(value) : value);
}

// Goes to the base SetText because the callers' text already follows the mask.
void TCustomMaskEdit::SetMaskedText(const AnsiString& text, int caret) {
  TCustomEdit::SetText(text);
  SetSelStart(caret);
}

// Works on a copy, so a caller can still give up the edit; selected literals stay.
AnsiString TCustomMaskEdit::BlankedSelection() const {
  AnsiString text = Text();
  const int end = SelStart() + SelLength();
  for (int i = SelStart(); i < end && i < static_cast<int>(text.size()); ++i)
    if (!mask_.IsLiteral(i)) text[static_cast<std::size_t>(i)] = mask_.BlankChar();
  return text;
}

// Under "00/00", both "1234" and "12/34" pasted at 0 give "12/34": a literal position takes a
// character from the pasted text only if it matches. A character that does not fit still uses up
// its position and leaves a blank there.
void TCustomMaskEdit::PasteMasked(const AnsiString& text) {
  AnsiString out = BlankedSelection();
  int pos = SelStart();
  std::size_t next = 0;
  while (next < text.size() && pos < mask_.Length() && pos < static_cast<int>(out.size())) {
    if (mask_.IsLiteral(pos)) {
      // A literal of the pasted text that stands where the mask has one is taken up by it.
      const char c = text[next];
      if (c == mask_.Literal(pos) || (mask_.Literal(pos) == FormatSettings().DateSeparator && c == '/') ||
          (mask_.Literal(pos) == FormatSettings().TimeSeparator && c == ':'))
        ++next;
      ++pos;
      continue;
    }
    char c = text[next++];
    out[static_cast<std::size_t>(pos)] = mask_.Fit(pos, c) ? c : mask_.BlankChar();
    ++pos;
  }
  SetMaskedText(out, pos);
}

void TCustomMaskEdit::DeleteMaskedSelection() {
  const int start = SelStart(), length = SelLength();
  const AnsiString text = BlankedSelection();
  // With "00/00", a one-character selection at 2 leaves the caret at 2, even on the literal; a
  // longer one from 2 moves it to 3.
  SetMaskedText(text, length == 1 ? start + length - 1 : mask_.NextEditable(start));
}

void TCustomMaskEdit::DeleteSelection() {
  if (ReadOnly()) return;
  if (IsMasked())
    DeleteMaskedSelection();
  else
    SetSelText("");
}

void TCustomMaskEdit::TypeMasked(char c) {
  AnsiString text = SelLength() > 0 ? BlankedSelection() : Text();
  const int pos = mask_.NextEditable(SelStart());
  // Returning before SetMaskedText() means a rejected character leaves the selected text in place
  // as well.
  if (pos >= mask_.Length() || !mask_.Fit(pos, c)) return;
  text[static_cast<std::size_t>(pos)] = c;
  // Steps over literals: after a digit typed at 1 in "00/00" the caret goes to 3.
  SetMaskedText(text, mask_.NextEditable(pos + 1));
}

void TCustomMaskEdit::BackspaceMasked() {
  if (SelLength() > 0) {
    SetMaskedText(BlankedSelection(), SelStart());
    return;
  }
  // Literals to the left are skipped: from caret 3 in "00/00" the digit at 1 is blanked and the
  // caret lands there.
  const int pos = mask_.PrevEditable(SelStart());
  if (pos < 0) return;
  AnsiString text = Text();
  text[static_cast<std::size_t>(pos)] = mask_.BlankChar();
  SetMaskedText(text, pos);
}

void TCustomMaskEdit::DefaultHandler(TMessage& m) {
  switch (m.Msg) {
    case WM_COPY:
      if (SelLength() > 0) Clipboard().SetAsText(SelText());
      return;
    case WM_CUT:
      if (SelLength() == 0) return;
      Clipboard().SetAsText(SelText());
      DeleteSelection();
      return;
    case WM_CLEAR:
      if (SelLength() > 0) DeleteSelection();
      return;
    case WM_PASTE:
      if (ReadOnly() || !Clipboard().HasText()) return;
      if (IsMasked())
        PasteMasked(FirstLine(Clipboard().AsText()));
      else
        SetSelText(FirstLine(Clipboard().AsText()));
      return;
    default: break;
  }
  if (IsMasked() && !ReadOnly()) {
    if (m.Msg == WM_CHAR) {
      const auto ch = static_cast<unsigned char>(m.WParam);
      // Control characters such as backspace (8) are not typed; the deletion itself is done on
      // WM_KEYDOWN below.
      if (ch >= 0x20 && ch != 0x7F) TypeMasked(static_cast<char>(ch));
      // Ctrl+C, Ctrl+V and Ctrl+X go on to the clipboard messages above.
      if (ch != 3 && ch != 22 && ch != 24) return;
    }
    if (m.Msg == WM_KEYDOWN && m.WParam == VK_BACK) {
      BackspaceMasked();
      return;
    }
    // GetKeyState() is negative while the key is down, so Shift+Delete goes on to the base
    // handler.
    if (m.Msg == WM_KEYDOWN && m.WParam == VK_DELETE && Application().GetKeyState(VK_SHIFT) >= 0) {
      if (SelLength() == 0) {
        // On a literal or past the end there is nothing to blank, and the key is used up.
        if (mask_.IsLiteral(SelStart()) || SelStart() >= mask_.Length()) return;
        AnsiString text = Text();
        text[static_cast<std::size_t>(SelStart())] = mask_.BlankChar();
        SetMaskedText(text, SelStart());
      } else {
        DeleteMaskedSelection();
      }
      return;
    }
  }
  TCustomEdit::DefaultHandler(m);
}

}  // namespace pw
