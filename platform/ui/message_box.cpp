// Message boxes: the button sets of the flags, and a plain modal form with the text and one
// push button per answer for backends with a screen.
#include "platform/ui/message_box.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/gfx/draw_text.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace pw {
namespace {

TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}

struct Choice {
  const char* caption;
  int id;
};

std::vector<Choice> Choices(unsigned flags) {
  switch (flags & 0x0F) {
    case MB_OKCANCEL: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO: return {{"Yes", IDYES}, {"No", IDNO}};
    case MB_RETRYCANCEL: return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    default: return {{"OK", IDOK}};
  }
}

int DefaultChoice(unsigned flags) {
  const std::vector<Choice> choices = Choices(flags);
  const std::size_t index = (flags >> 8) & 0x0F;
  return choices[index < choices.size() ? index : 0].id;
}

// A push button of the message form: raised edge, centred caption, closes the form.
class TMessageButton : public TCustomControl {
 public:
  TMessageButton(TComponent* owner, const char* caption, int result) : TCustomControl(owner), result_(result) {
    SetCaption(caption);
  }

 protected:
  void Paint() override {
    DeviceContext& dc = *Canvas().Handle();
    DrawEdge(dc, ClientRect(), pressed_ ? EDGE_SUNKEN : EDGE_RAISED);
    Canvas().Font().Assign(Font());
    Canvas().Brush().SetStyle(TBrushStyle::bsClear);
    const TSize s = Canvas().TextExtent(Caption());
    Canvas().TextOut((Width() - s.cx) / 2, (Height() - s.cy) / 2, Caption());
  }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    pressed_ = true;
    Invalidate();
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    pressed_ = false;
    Invalidate();
    TCustomControl::MouseUp(b, s, x, y);
  }
  void Click() override {
    TCustomControl::Click();
    if (TCustomForm* form = ParentForm()) form->SetModalResult(result_);
  }

 private:
  int result_;
  bool pressed_ = false;
};

// The widest a line of a message box's text grows before it wraps.
constexpr int kMessageTextWidth = 480;

int ShowMessageForm(const AnsiString& text, const AnsiString& caption, unsigned flags) {
  TForm form(nullptr);
  form.SetCaption(caption);
  form.SetBorderStyle(TFormBorderStyle::bsDialog);
  form.SetPosition(TPosition::poScreenCenter);
  const std::vector<Choice> choices = Choices(flags);
  DeviceContext& measure = form.BackBuffer().DC();
  measure.SelectFont(form.Font().Data());
  // Line breaks start new lines and long lines wrap at blanks, within a readable width.
  constexpr unsigned kTextFormat = DT_WORDBREAK | DT_NOPREFIX | DT_NOCLIP;
  TRect textRect = Rect(24, 20, 24 + kMessageTextWidth, 20);
  DrawText(measure, text, textRect, kTextFormat | DT_CALCRECT);
  const int textWidth = textRect.Width(), textHeight = textRect.Height();
  const int buttonsWidth = static_cast<int>(choices.size()) * 83 - 8;
  const int width = std::max(textWidth + 48, buttonsWidth + 48);
  form.SetBounds(0, 0, width, textHeight + 80);
  form.OnPaint = [&](TObject*) {
    form.Canvas().Font().Assign(form.Font());
    form.Canvas().Brush().SetStyle(TBrushStyle::bsClear);
    TRect r = textRect;
    DrawText(form.Canvas(), text, r, kTextFormat);
  };
  int x = (width - buttonsWidth) / 2;
  for (const Choice& c : choices) {
    auto* button = new TMessageButton(&form, c.caption, c.id);
    button->SetBounds(x, textHeight + 40, 75, 25);
    button->SetParent(&form);
    x += 83;
  }
  // Enter answers with the default button and Escape with Cancel, or with OK when that is the
  // only button; where neither is there (Yes and No) Escape is no answer, as a message box
  // answers its keys.
  const bool cancels = std::any_of(choices.begin(), choices.end(),
                                   [](const Choice& c) { return c.id == IDCANCEL; });
  form.SetKeyPreview(true);
  form.OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState) {
    if (key == VK_RETURN)
      form.SetModalResult(DefaultChoice(flags));
    else if (key == VK_ESCAPE && (cancels || choices.size() == 1))
      form.SetModalResult(cancels ? IDCANCEL : choices.front().id);
    else if (key != VK_ESCAPE)
      return;
    key = 0;
  };
  form.EndLoading();
  const int result = form.ShowModal();
  return result == mrNone ? IDCANCEL : result;
}

}  // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
  TMessageBoxHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

int MessageBox(const AnsiString& text, const AnsiString& caption, unsigned flags) {
  if (Handler()) return Handler()(text, caption, flags);
  if (!Application().Backend().CanWait()) return DefaultChoice(flags);
  return ShowMessageForm(text, caption, flags);
}

}  // namespace pw
