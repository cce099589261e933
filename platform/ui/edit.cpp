// Edits and memos. The text is laid out into visual lines (one for an edit; for a memo one
// per CR LF paragraph, wrapped at spaces to the text area's width), measured with the
// control's font; caret, selection and painting work on byte indexes into the text.
#include "platform/ui/edit.h"

#include <cstdio>

#include "platform/core/code_page.h"
#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"

namespace pw {
namespace {

// A context for measuring text outside painting.
DeviceContext& MeasureDC(const TFont& font) {
  // One bitmap serves all edits, so the font is selected anew on each call, and the returned
  // context measures with that font only until the next call selects another.
  static TBitmap bitmap(1, 1);
  DeviceContext& dc = bitmap.DC();
  dc.SelectFont(font.Data());
  return dc;
}

bool IsBreakAt(const AnsiString& text, int i) {
  return i >= 0 && i < static_cast<int>(text.size()) && (text[static_cast<std::size_t>(i)] == '\r' || text[static_cast<std::size_t>(i)] == '\n');
}

}  // namespace

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
  SetCursor(crIBeam);
  SetBounds(0, 0, 121, 21);
  SizeToFont();
}

TCustomEdit::~TCustomEdit() = default;

void TCustomEdit::SetText(const AnsiString& value) {
  TWinControl::SetText(value);
}

void TCustomEdit::SetReadOnly(bool value) {
  if (readOnly_ == value) return;
  readOnly_ = value;
  Invalidate();
}

void TCustomEdit::SetAutoSize(bool value) {
  if (autoSize_ == value) return;
  autoSize_ = value;
  SizeToFont();
}

void TCustomEdit::SetBorderStyle(TBorderStyle value) {
  if (borderStyle_ == value) return;
  borderStyle_ = value;
  layoutValid_ = false;
  SizeToFont();
  Invalidate();
}

// Fits a single-line edit's height to its font: a text height of 13 gives 21 with a 3-D border, 19
// with a flat one and 15 with none. Memos keep the height they were given.
void TCustomEdit::SizeToFont() {
  if (!autoSize_ || multiLine_) return;
  const int extra = borderStyle_ == TBorderStyle::bsNone ? 2 : (Ctl3D() ? 8 : 6);
  SetHeight(MeasureDC(Font()).GetTextMetrics().Height + extra);
}

int TCustomEdit::FrameWidth() const {
  if (borderStyle_ == TBorderStyle::bsNone) return 0;
  return Ctl3D() ? 2 : 1;
}

TRect TCustomEdit::TextArea() const {
  const int f = FrameWidth();
  return ClientRect().Inflate(-f, -f);
}

// At least 1, because IndexAtPoint divides by it.
int TCustomEdit::LineHeight() { return std::max(1, MeasureDC(Font()).GetTextMetrics().Height); }

// Rebuilds lines_ only when layoutValid_ was dropped, so whatever changes the text, the font, the
// frame or the width has to drop it. The result holds at least one line, the first starting at 0,
// which LineOf and IndexAtPoint rely on. Line breaks belong to no visual line of a memo.
void TCustomEdit::LayOut() {
  if (layoutValid_) return;
  layoutValid_ = true;
  lines_.clear();
  const AnsiString& text = Text();
  const int n = static_cast<int>(text.size());
  if (!multiLine_) {
    lines_.push_back({0, n});
    return;
  }
  DeviceContext& dc = MeasureDC(Font());
  // One pixel stays free on each side; IndexToPoint starts the text at area.Left + 1 to match.
  const int width = TextArea().Width() - 2;
  int ps = 0;
  for (;;) {
    int pe = ps;
    while (pe < n && !IsBreakAt(text, pe)) ++pe;
    int pos = ps;
    for (;;) {
      // An empty paragraph still gets a line of length 0, so that the caret has a place to stand.
      if (pe == pos) {
        lines_.push_back({pos, 0});
        break;
      }
      const std::vector<int> ends = dc.GetCharEnds(text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(pe - pos)));
      if (!wordWrap_ || ends.back() <= width) {
        lines_.push_back({pos, pe - pos});
        break;
      }
      // The ends are running right edges measured from pos, so fit is the number of characters
      // that lie wholly within the width.
      int fit = 0;
      while (fit < static_cast<int>(ends.size()) && ends[static_cast<std::size_t>(fit)] <= width) ++fit;
      // Break after the last space that fits, and let further spaces hang on this line so that the
      // next one starts with a word. If 7 characters of "ab cd ef" fit, the last space among them
      // is the sixth character, which gives the lines {0, 6} and {6, 2}.
      int take = 0;
      for (int i = fit; i > 0; --i)
        if (text[static_cast<std::size_t>(pos + i - 1)] == ' ') {
          take = i;
          break;
        }
      // A word wider than the line is cut where it stops fitting. At least one character is taken
      // even when none fits, or the loop would never advance.
      if (take == 0) take = std::max(1, fit);
      while (pos + take < pe && text[static_cast<std::size_t>(pos + take)] == ' ') ++take;
      lines_.push_back({pos, take});
      pos += take;
      if (pos >= pe) break;
    }
    if (pe >= n) break;
    // CR LF counts as one break, a lone CR or LF as well. Text that ends in a break comes round
    // once more with ps == n and gets a last empty line: "a\r\n" becomes {0, 1} and {3, 0}.
    ps = pe + ((text[static_cast<std::size_t>(pe)] == '\r' && pe + 1 < n && text[static_cast<std::size_t>(pe + 1)] == '\n') ? 2 : 1);
    if (ps > n) break;
  }
}

const std::vector<TCustomEdit::VisualLine>& TCustomEdit::Lines() {
  LayOut();
  return lines_;
}

// Takes the last line that starts at or before the index, so the index where a wrapped line ends
// and the next begins belongs to the next one.
int TCustomEdit::LineOf(int index) {
  const auto& lines = Lines();
  int li = 0;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    if (lines[static_cast<std::size_t>(i)].start <= index) li = i;
  return li;
}

// Gives the top left corner of the caret at an index, in client coordinates with the scroll
// offsets already taken off. An index inside a line break is clamped to the end of its line.
// Widths come from ShownText, so a password edit is measured by the characters it displays.
TPoint TCustomEdit::IndexToPoint(int index) {
  const auto& lines = Lines();
  const int li = LineOf(index);
  const VisualLine& line = lines[static_cast<std::size_t>(li)];
  int x = 0;
  const int k = std::clamp(index - line.start, 0, line.length);
  if (k > 0) {
    const std::vector<int> ends = MeasureDC(Font()).GetCharEnds(ShownText().substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(k)));
    x = ends.back();
  }
  const TRect area = TextArea();
  return {area.Left + 1 + x - scrollX_, area.Top + li * LineHeight() - scrollY_};
}

int TCustomEdit::IndexAtPoint(TPoint p) {
  const auto& lines = Lines();
  const TRect area = TextArea();
  const int lh = LineHeight();
  int li = (p.Y - area.Top + scrollY_) / lh;
  // Integer division rounds towards zero, so points above the text are sent to the first line
  // explicitly.
  if (p.Y - area.Top + scrollY_ < 0) li = 0;
  li = std::clamp(li, 0, static_cast<int>(lines.size()) - 1);
  const VisualLine& line = lines[static_cast<std::size_t>(li)];
  const int x = p.X - (area.Left + 1) + scrollX_;
  if (line.length == 0 || x <= 0) return line.start;
  const std::vector<int> ends = MeasureDC(Font()).GetCharEnds(ShownText().substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length)));
  int prev = 0;
  for (int i = 0; i < line.length; ++i) {
    const int end = ends[static_cast<std::size_t>(i)];
    // The caret goes to the nearer side of a character: one that spans 10 to 17 has its middle at
    // 14, so x = 13 lands before it and x = 14 after it.
    if (x < (prev + end + 1) / 2) return line.start + i;
    prev = end;
  }
  // Past the end of a wrapped line the caret stays before its trailing space's successor.
  const bool wrapped = li + 1 < static_cast<int>(lines.size()) && lines[static_cast<std::size_t>(li) + 1].start == line.start + line.length;
  // The index just past a wrapped line belongs to the next line in LineOf; one less keeps the
  // caret on the line that was clicked.
  return line.start + line.length - (wrapped ? 1 : 0);
}

// Moves the scroll offsets just far enough to bring the caret into the text area, and leaves the
// repainting to the caller. With area.Right at 119 and the caret at x = 130, scrollX_ grows by 13
// and the caret lands at 117, the last column allowed. Wrapped text does not scroll sideways.
void TCustomEdit::ScrollToCaret() {
  const TRect area = TextArea();
  const TPoint p = IndexToPoint(caret_);
  if (!multiLine_ || !wordWrap_) {
    if (p.X < area.Left + 1)
      scrollX_ -= area.Left + 1 - p.X;
    else if (p.X >= area.Right - 1)
      scrollX_ += p.X - (area.Right - 2);
    scrollX_ = std::max(0, scrollX_);
  }
  if (multiLine_) {
    const int lh = LineHeight();
    if (p.Y < area.Top)
      scrollY_ -= area.Top - p.Y;
    else if (p.Y + lh > area.Bottom)
      scrollY_ += p.Y + lh - area.Bottom;
    scrollY_ = std::max(0, scrollY_);
  }
}

// The caret may lie before the anchor, as after Shift+Left. Both are clamped to the text, so
// callers may pass indexes beyond its ends. When neither changes, nothing is scrolled or
// repainted.
void TCustomEdit::Select(int anchor, int caret) {
  const int n = static_cast<int>(Text().size());
  anchor = std::clamp(anchor, 0, n);
  caret = std::clamp(caret, 0, n);
  if (anchor == anchor_ && caret == caret_) return;
  anchor_ = anchor;
  caret_ = caret;
  ScrollToCaret();
  Invalidate();
}

void TCustomEdit::SetSelStart(int start) { Select(start, start); }

void TCustomEdit::SetSelLength(int length) {
  const int s = SelStart();
  Select(s, s + std::max(0, length));
}

AnsiString TCustomEdit::SelText() const {
  return Text().substr(static_cast<std::size_t>(SelStart()), static_cast<std::size_t>(SelLength()));
}

void TCustomEdit::SetSelText(const AnsiString& text) { ReplaceSelection(text); }

void TCustomEdit::SelectAll() { Select(0, static_cast<int>(Text().size())); }

// Empties the whole text, unlike WM_CLEAR, which deletes just the selection and respects
// readOnly_.
void TCustomEdit::Clear() { SetText(""); }

// Masked text is kept off the clipboard, and an empty selection leaves the clipboard's present
// content alone.
void TCustomEdit::CopyToClipboard() {
  if (passwordChar_ != 0 || SelLength() == 0) return;
  Clipboard().SetAsText(SelText());
}

void TCustomEdit::CutToClipboard() {
  if (passwordChar_ != 0 || readOnly_ || SelLength() == 0) return;
  CopyToClipboard();
  ReplaceSelection("");
}

void TCustomEdit::PasteFromClipboard() {
  if (readOnly_) return;
  TClipboard& clipboard = Clipboard();
  std::string block;
  std::u16string refused;
  AnsiString text;
  // Text other programs give comes as Unicode: what the code page lacks is refused openly,
  // never turned into question marks.
  if (clipboard.GetData(CF_UNICODETEXT, block))
    text = WideToAnsiKeeping(ClipboardWideToZero(block), refused);
  else if (clipboard.HasText())
    text = clipboard.AsText();
  // LF, CR LF and CR each end a line; a memo keeps its lines with CR LF, an edit the first.
  AnsiString lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch != '\r' && ch != '\n') {
      lines += ch;
      continue;
    }
    if (!multiLine_) break;
    if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines += "\r\n";
  }
  if (maxLength_ > 0) {
    // The selection is about to be replaced, so its length counts as free: a limit of 10 with 8
    // characters, 3 of them selected, leaves room for 5.
    const int room = std::max(0, maxLength_ - (static_cast<int>(Text().size()) - SelLength()));
    if (static_cast<int>(lines.size()) > room) lines.resize(static_cast<std::size_t>(room));
  }
  // If nothing usable was pasted, the selection stays instead of being deleted.
  if (!lines.empty()) ReplaceSelection(lines);
  if (!refused.empty()) TextRefused(refused);
}

void TCustomEdit::TextRefused(const std::u16string& text) {
  if (readOnly_ || text.empty()) return;
  // The characters are named by their code points: the message itself is ANSI text.
  AnsiString names;
  for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
      // Joins a surrogate pair into one code point: D83D DE00 is named U+1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%sU+%04X", names.empty() ? "" : ", ", static_cast<unsigned>(code));
    names += name;
  }
  TCustomForm* form = ParentForm();
  MessageBox("This field cannot hold the character " + names + ": it takes only characters of the code page " +
                 std::to_string(SystemAnsiCodePage()) + ".",
             form != nullptr ? form->Caption() : AnsiString(), MB_OK | MB_ICONWARNING);
}

// Puts the text in place of the selection and leaves the caret after it. Neither readOnly_ nor
// maxLength_ is checked here, so the handlers for typing and pasting test them before they call
// it.
void TCustomEdit::ReplaceSelection(const AnsiString& text) {
  const int s = SelStart();
  AnsiString t = Text();
  t.replace(static_cast<std::size_t>(s), static_cast<std::size_t>(SelLength()), text);
  // Index s is valid in the old text and in the new one, so code that runs during SetText finds a
  // caret within the text.
  anchor_ = caret_ = s;
  TWinControl::SetText(t);
  Select(s + static_cast<int>(text.size()), s + static_cast<int>(text.size()));
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

// The order matters: the layout is dropped and the indexes clamped before ScrollToCaret measures
// with them, and Change comes last so that OnChange sees a consistent edit. When the text shrinks
// from 10 characters to 4, a caret at 8 moves to 4.
void TCustomEdit::CMTextChanged(TMessage& m) {
  TWinControl::CMTextChanged(m);
  layoutValid_ = false;
  const int n = static_cast<int>(Text().size());
  anchor_ = std::min(anchor_, n);
  caret_ = std::min(caret_, n);
  scrollX_ = 0;
  ScrollToCaret();
  Invalidate();
  Change();
}

void TCustomEdit::CMFontChanged(TMessage& m) {
  TWinControl::CMFontChanged(m);
  layoutValid_ = false;
  SizeToFont();
}

void TCustomEdit::SetBounds(int left, int top, int width, int height) {
  // Wrapping depends on the width alone, so a change of height or position keeps the layout.
  if (width != Width()) layoutValid_ = false;
  TWinControl::SetBounds(left, top, width, height);
}

void TCustomEdit::CMCtl3DChanged(TMessage& m) {
  // The 3-D frame is 2 pixels wide and the flat one 1, which changes the width available for
  // wrapping.
  layoutValid_ = false;
  TWinControl::CMCtl3DChanged(m);
}

void TCustomEdit::DoEnter() {
  // Entering by key selects everything. A mouse press must place the caret instead, which
  // WMLButtonDown signals by setting csLButtonDown before it takes the focus.
  if (autoSelect_ && !multiLine_ && !ControlState().Contains(TControlStateItem::csLButtonDown)) SelectAll();
  TWinControl::DoEnter();
}

bool TCustomEdit::WantsKey(std::uint16_t key) const {
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END: return true;
    case VK_RETURN: return multiLine_ && wantReturns_;
    default: return false;
  }
}

void TCustomEdit::KeyAction(std::uint16_t key, TShiftState shift) {
  const bool extend = shift.Contains(TShiftStateItem::ssShift);
  const AnsiString& text = Text();
  const int n = static_cast<int>(text.size());
  // Both index helpers step over CR LF as a unit, so the caret cannot stop between the two: in
  // "a\r\nb", Left from 3 goes to 1 and Right from 1 goes to 3.
  auto prevIndex = [&](int i) {
    if (i >= 2 && text[static_cast<std::size_t>(i - 1)] == '\n' && text[static_cast<std::size_t>(i - 2)] == '\r') return i - 2;
    return std::max(0, i - 1);
  };
  auto nextIndex = [&](int i) {
    if (i + 1 < n && text[static_cast<std::size_t>(i)] == '\r' && text[static_cast<std::size_t>(i + 1)] == '\n') return i + 2;
    return std::min(n, i + 1);
  };
  // With Shift the anchor stays and the selection grows or shrinks; without it both ends move to
  // the target.
  auto moveTo = [&](int target) { Select(extend ? anchor_ : target, target); };
  switch (key) {
    case VK_LEFT:
      // Without Shift, an arrow key first collapses a selection to its edge on that side, and
      // moves no further.
      if (!extend && SelLength() > 0)
        moveTo(SelStart());
      else
        moveTo(prevIndex(caret_));
      break;
    case VK_RIGHT:
      if (!extend && SelLength() > 0)
        moveTo(SelStart() + SelLength());
      else
        moveTo(nextIndex(caret_));
      break;
    case VK_HOME: {
      const VisualLine& line = Lines()[static_cast<std::size_t>(LineOf(caret_))];
      moveTo(line.start);
      break;
    }
    case VK_END: {
      const VisualLine& line = Lines()[static_cast<std::size_t>(LineOf(caret_))];
      moveTo(line.start + line.length);
      break;
    }
    case VK_UP:
    case VK_DOWN: {
      if (!multiLine_) break;
      const TPoint p = IndexToPoint(caret_);
      moveTo(IndexAtPoint({p.X, p.Y + (key == VK_UP ? -1 : 1) * LineHeight() + LineHeight() / 2}));
      break;
    }
    case VK_INSERT:
      if (shift.Contains(TShiftStateItem::ssShift))
        Perform(WM_PASTE);
      else if (shift.Contains(TShiftStateItem::ssCtrl))
        Perform(WM_COPY);
      break;
    case VK_DELETE:
      if (readOnly_) break;
      if (shift.Contains(TShiftStateItem::ssShift)) {
        Perform(WM_CUT);
        break;
      }
      // With nothing selected, the next character is selected and then deleted, so a CR LF goes as
      // a whole. At the end of the text the selection stays empty and nothing happens.
      if (SelLength() == 0) Select(caret_, nextIndex(caret_));
      if (SelLength() > 0) ReplaceSelection("");
      break;
    case VK_BACK:
      if (readOnly_) break;
      // Backspace does its work here; its character, 8, is dropped by WM_CHAR as a control
      // character.
      if (SelLength() == 0) Select(caret_, prevIndex(caret_));
      if (SelLength() > 0) ReplaceSelection("");
      break;
    default: break;
  }
}

void TCustomEdit::DefaultHandler(TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
      KeyAction(static_cast<std::uint16_t>(m.WParam), KeyboardShiftState());
      return;
    case WM_MOUSEWHEEL: {
      // A memo whose lines do not fit scrolls three lines a notch; the caret stays.
      if (!multiLine_) return;
      const int lh = LineHeight();
      const int room = TextArea().Height();
      // The greatest offset that still keeps the last line at the bottom of the area; 0 when all
      // lines fit.
      const int most = std::max(0, static_cast<int>(Lines().size()) * lh - room);
      const int delta = static_cast<std::int16_t>((m.WParam >> 16) & 0xFFFF);
      // A positive delta scrolls towards the start. Multiplying before dividing keeps parts of a
      // notch: with three lines of 13 pixels a notch, a delta of 120 moves 39 pixels and one of 40
      // moves 13.
      const int target = std::clamp(scrollY_ - delta * kWheelLines * lh / WHEEL_DELTA, 0, most);
      if (target != scrollY_) {
        scrollY_ = target;
        Invalidate();
      }
      // The result depends on whether there is anything to scroll, not on whether this turn moved
      // it, so a memo already at its end still answers 1.
      m.Result = most > 0 ? 1 : 0;
      return;
    }
    case WM_CUT: CutToClipboard(); return;
    case WM_COPY: CopyToClipboard(); return;
    case WM_PASTE: PasteFromClipboard(); return;
    case WM_CLEAR:
      if (!readOnly_ && SelLength() > 0) ReplaceSelection("");
      return;
    case WM_CHAR: {
      const auto ch = static_cast<unsigned char>(m.WParam);
      // Ctrl+C, Ctrl+X and Ctrl+V arrive as their control characters.
      if (ch == 3 || ch == 22 || ch == 24) {
        Perform(ch == 3 ? WM_COPY : ch == 22 ? WM_PASTE : WM_CUT);
        return;
      }
      // Tested after the control characters, so that Ctrl+C still copies from a read-only edit.
      if (readOnly_) return;
      AnsiString insert;
      // The character is unsigned, so code page characters from 0x80 up pass this test.
      if (ch >= 0x20 && ch != 0x7F)
        insert = AnsiString(1, static_cast<char>(ch));
      else if (ch == '\r' && multiLine_ && wantReturns_)
        insert = "\r\n";
      else
        return;
      // An insertion that does not fit is refused whole. With a limit of 10 and 9 characters in
      // the text, a letter goes in but Return, which adds two, does not.
      if (maxLength_ > 0 && static_cast<int>(Text().size()) - SelLength() + static_cast<int>(insert.size()) > maxLength_) return;
      ReplaceSelection(insert);
      return;
    }
    default: TWinControl::DefaultHandler(m); return;
  }
}

void TCustomEdit::WMLButtonDown(TMessage& m) {
  ControlState().Include(TControlStateItem::csLButtonDown);
  if (!Focused() && CanFocus()) SetFocus();
  const int index = IndexAtPoint({GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
  if (m.WParam & MK_SHIFT)
    Select(anchor_, index);
  else
    Select(index, index);
  TWinControl::WMLButtonDown(m);
  ControlState().Exclude(TControlStateItem::csLButtonDown);
}

void TCustomEdit::WMLButtonDblClk(TMessage& m) {
  // A double click selects the word under the mouse.
  const AnsiString& text = Text();
  const int n = static_cast<int>(text.size());
  int s = IndexAtPoint({GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)}), e = s;
  // A word is any run without spaces and line breaks, so punctuation belongs to it: in "go to it",
  // index 3 selects 3 to 5.
  auto word = [&](int i) { return i >= 0 && i < n && text[static_cast<std::size_t>(i)] != ' ' && !IsBreakAt(text, i); };
  while (s > 0 && word(s - 1)) --s;
  while (word(e)) ++e;
  Select(s, e);
  TWinControl::WMLButtonDblClk(m);
}

void TCustomEdit::WMMouseMove(TMessage& m) {
  // The capture test limits drag selection to a press this edit holds the mouse for.
  if (MouseCapture() && (m.WParam & MK_LBUTTON))
    Select(anchor_, IndexAtPoint({GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)}));
  TWinControl::WMMouseMove(m);
}

void TCustomEdit::WMSetFocus(TMessage& m) {
  // The caret and a selection hidden without focus depend on the focus, so the edit repaints when
  // it arrives or leaves.
  Invalidate();
  TWinControl::WMSetFocus(m);
}

void TCustomEdit::WMKillFocus(TMessage& m) {
  Invalidate();
  TWinControl::WMKillFocus(m);
}

void TCustomEdit::PaintWindow(DeviceContext& dc) {
  const TRect client = ClientRect();
  if (borderStyle_ == TBorderStyle::bsSingle) {
    if (Ctl3D())
      DrawEdge(dc, client, EDGE_SUNKEN);
    else
      dc.FrameRect(client, {TBrushStyle::bsSolid, clWindowFrame});
  }
  const TRect area = TextArea();
  // Set after the frame is drawn, so that scrolled text cannot run over the border; it stays in
  // force for the caret and PaintOverText.
  dc.IntersectClipRect(area.Left, area.Top, area.Right, area.Bottom);
  dc.SelectFont(Font().Data());
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(Enabled() ? Font().Color() : clGrayText);
  const AnsiString text = ShownText();
  const auto& lines = Lines();
  const int lh = LineHeight();
  for (const VisualLine& line : lines) {
    const TPoint p = IndexToPoint(line.start);
    if (p.Y + lh <= area.Top || p.Y >= area.Bottom || line.length == 0) continue;
    dc.TextOut(p.X, p.Y, text.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length)));
  }
  const bool focused = Focused();
  if (SelLength() > 0 && (focused || !hideSelection_)) {
    const int s = SelStart(), e = s + SelLength();
    for (const VisualLine& line : lines) {
      const int a = std::max(s, line.start), b = std::min(e, line.start + line.length);
      if (a >= b) continue;
      const TPoint pa = IndexToPoint(a), pb = IndexToPoint(b), origin = IndexToPoint(line.start);
      const TRect sel = Rect(pa.X, pa.Y, pb.X, pa.Y + lh);
      // The narrower clip and the highlight colour apply to one line only; without the restore the
      // next line would be clipped to this one.
      const int saved = dc.SaveDC();
      dc.FillRect(sel, {TBrushStyle::bsSolid, clHighlight});
      dc.IntersectClipRect(sel.Left, sel.Top, sel.Right, sel.Bottom);
      dc.SetTextColor(clHighlightText);
      // The whole line is drawn from its origin under the clip, so the highlighted characters fall
      // exactly on those of the first pass.
      dc.TextOut(origin.X, origin.Y, text.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length)));
      dc.RestoreDC(saved);
    }
  }
  if (SelLength() == 0 && HasKeyboard()) {
    const TPoint p = IndexToPoint(caret_);
    dc.FillRect(Rect(p.X, p.Y, p.X + 1, p.Y + lh), {TBrushStyle::bsSolid, clWindowText});
  }
  PaintOverText(dc);
}

void TCustomEdit::PaintOverText(DeviceContext&) {}

void TCustomEdit::SetPasswordChar(char value) {
  if (value == passwordChar_) return;
  passwordChar_ = value;
  InvalidateLayout();
}

AnsiString TCustomEdit::ShownText() const {
  if (passwordChar_ == 0) return Text();
  // The mask has as many bytes as the text, so indexes into one are valid in the other.
  return AnsiString(Text().size(), passwordChar_);
}

// ---- TCustomMemo ----

TCustomMemo::TCustomMemo(TComponent* owner) : TCustomEdit(owner) {
  multiLine_ = true;
  wordWrap_ = true;
  wantReturns_ = true;
  SetAutoSelect(false);
  // The new width also drops any layout made before multiLine_ and wordWrap_ were set.
  SetBounds(0, 0, 185, 89);
}

// Splits at the line breaks in the text and ignores wrapping, so the count can differ from
// Lines().
std::vector<AnsiString> TCustomMemo::LinesText() const {
  std::vector<AnsiString> out;
  const AnsiString& t = Text();
  std::size_t start = 0;
  for (;;) {
    const std::size_t br = t.find_first_of("\r\n", start);
    if (br == AnsiString::npos) {
      out.push_back(t.substr(start));
      break;
    }
    out.push_back(t.substr(start, br - start));
    start = br + ((t[br] == '\r' && br + 1 < t.size() && t[br + 1] == '\n') ? 2 : 1);
  }
  // A final break ends the last line and starts no further one: "a\r\n" gives one line,
  // "a\r\n\r\n" gives "a" and an empty one.
  if (!out.empty() && out.back().empty() && !t.empty()) out.pop_back();
  if (t.empty()) out.clear();
  return out;
}

void TCustomMemo::SetLinesText(const std::vector<AnsiString>& lines) {
  AnsiString t;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) t += "\r\n";
    t += lines[i];
  }
  SetText(t);
}

void TCustomMemo::SetWordWrap(bool value) {
  if (wordWrap_ == value) return;
  wordWrap_ = value;
  InvalidateLayout();
}

}  // namespace pw
