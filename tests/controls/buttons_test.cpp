// Buttons on a headless form: rounding, default and hot gradients, sections, toggles,
// modal results, glyph placement and disabled look, corner smoothing, drop-down menus.
#include "controls/buttons.h"

#include <gtest/gtest.h>

#include "platform/core/mul_div.h"
#include "platform/ui/image_list.h"
#include "platform/ui/menus.h"
#include "tests/platform/ui/ui_fixture.h"

namespace qex {
namespace {

using pw::TColor;

// Fixture that puts buttons on the form inherited from UiTest and checks pixels, styles and event
// counts. Simulated mouse input is queued, so a test pumps it with Run before looking at its
// effect.
class ButtonTest : public pw::UiTest {
 protected:
  // Bounds and caption are set before the parent, so the button joins the form at its final size.
  // The form is passed as the owner, which is why tests keep a plain pointer and never delete it.
  // B lets a test ask for another button class, as the predefined glyph test does.
  template <typename B = TqexButton>
  B* AddButton(int x, int y, int w, int h, const char* caption = "") {
    auto* b = new B(form.get());
    b->SetBounds(x, y, w, h);
    b->SetCaption(caption);
    b->SetParent(form.get());
    return b;
  }
  void Run() { pw::Application().ProcessMessages(); }
  // The gradient's colour on row y of an h-pixel-high button (one band per pixel).
  static TColor Row(int y, int h, bool reversed) {
    // Row 0 gives first and row h - 1 gives last, so h must be above 1 or the divisor is zero.
    // With h = 20, row 19 of the normal gradient is 0xFF + 19 * -34 / 19 = 0xDD.
    const int first = reversed ? 0xDD : 0xFF, last = reversed ? 0xFF : 0xDD;
    const int c = first + pw::MulDiv(y, last - first, h - 1);
    return pw::RGB(c, c, c);
  }
};

TEST_F(ButtonTest, RoundingIsCutToThreeTenthsOfTheSmallerSide) {
  TqexButton* a = AddButton(0, 0, 25, 19);
  TqexButton* b = AddButton(30, 0, 12, 12);
  ShowForm();
  // Three tenths of 19 is 5.7 and of 12 is 3.6. The fraction is dropped, not rounded, which gives
  // 5 and 3.
  EXPECT_EQ(a->EffectiveRounding(), 5);
  EXPECT_EQ(b->EffectiveRounding(), 3);
  // Neither 11 nor -1 sticks: the property still reads 5 after both, while 10 is taken. The upper
  // limit therefore lies at 10.
  a->SetCornerRounding(11);
  a->SetCornerRounding(-1);
  EXPECT_EQ(a->CornerRounding(), 5);
  a->SetCornerRounding(10);
  EXPECT_EQ(a->CornerRounding(), 10);
}

TEST_F(ButtonTest, NothingIsPaintedBeforeLoaded) {
  auto* b = new TqexButton(form.get());
  b->SetBounds(10, 10, 40, 20);
  b->SetParent(form.get());
  // Show is called here without EndLoading, so the form is visible while the button still counts
  // as loading. The sampled pixel is the middle of the button and must show the plain form face.
  form->Show();
  Run();
  EXPECT_EQ(At(30, 20), pw::GetSysColor(pw::COLOR_BTNFACE));
  EXPECT_FALSE(b->IsLoaded());
  form->EndLoading();
  Run();
  EXPECT_EQ(At(30, 11), Row(1, 20, false));
}

TEST_F(ButtonTest, DefaultStylesShowTheGradientAndReverseItWhenHot) {
  TqexButton* b = AddButton(10, 10, 60, 20);
  ShowForm();
  EXPECT_EQ(At(40, 10), pw::clBlack);  // outline
  // On a 20-pixel button rows 1 and 18 are the outermost ones inside the outline, so the samples
  // cover both ends of the gradient and a point between.
  for (int y : {1, 5, 18}) EXPECT_EQ(At(40, 10 + y), Row(y, 20, false)) << y;
  pw::SimulateMouseMove(*form, 40, 20);
  Run();
  EXPECT_TRUE(b->MouseInside());
  EXPECT_EQ(b->CurrentStyle(), &b->StyleOver());
  EXPECT_EQ(b->StyleOver().Direction(), TSMGradientDirection::fdBottomToTop);
  for (int y : {1, 5, 18}) EXPECT_EQ(At(40, 10 + y), Row(y, 20, true)) << y;
  // The button spans x 10 to 69 and y 10 to 29, so this point lies outside it and the hot style
  // has to give way to the normal one.
  pw::SimulateMouseMove(*form, 150, 80);
  Run();
  EXPECT_EQ(b->CurrentStyle(), &b->StyleUp());
  // Checked again after the mouse has left: the reversed direction is a lasting property of the
  // hot style, not something switched on and off as the mouse moves.
  EXPECT_EQ(b->StyleOver().Direction(), TSMGradientDirection::fdBottomToTop);
  EXPECT_EQ(At(40, 11), Row(1, 20, false));
}

TEST_F(ButtonTest, PressAndReleaseSwitchStylesAndClick) {
  TqexButton* b = AddButton(10, 10, 60, 20);
  // With no gradient direction the pressed style paints one flat colour, so a single pixel is
  // enough to recognise it.
  b->StyleDown().SetDirection(TSMGradientDirection::fdNone);
  b->StyleDown().SetSolidColor(pw::clRed);
  int clicks = 0;
  b->OnClick = [&](pw::TObject*) { ++clicks; };
  ShowForm();
  pw::SimulateMouseMove(*form, 40, 20);
  pw::SimulateMouseDown(*form, 40, 20);
  Run();
  EXPECT_EQ(b->CurrentStyle(), &b->StyleDown());
  EXPECT_EQ(At(40, 20), pw::clRed);
  pw::SimulateMouseUp(*form, 40, 20);
  Run();
  EXPECT_EQ(clicks, 1);
  // The mouse is still over the button after the release, so the hot style follows the pressed
  // one, not the normal style.
  EXPECT_EQ(b->CurrentStyle(), &b->StyleOver());
}

TEST_F(ButtonTest, SectionWidthRules) {
  TqexButton* b = AddButton(0, 0, 60, 20);
  TFeatures& f = b->Features();
  // A positive width that is too small is raised to 15, and 40 comes back as 30, half of this
  // button's 60 pixels. A negative width ends as 0, meaning no section.
  f.SetSectionWidth(8);
  EXPECT_EQ(f.SectionWidth(), 15);
  f.SetSectionWidth(40);
  EXPECT_EQ(f.SectionWidth(), 30);
  f.SetSectionWidth(-3);
  EXPECT_EQ(f.SectionWidth(), 0);
  // Choosing a split section while the width is 0 brings back 15, so the caller need not set a
  // width first.
  f.SetSectionType(TSectionTypes::stDDSplit);
  EXPECT_EQ(f.SectionWidth(), 15);
  pw::TPopupMenu menu(nullptr);
  f.SetDropDownMenu(&menu);
  // A menu is assigned first so that this is a real removal. Taking the menu away closes the
  // section to 0, and assigning one again reopens it at 15.
  f.SetDropDownMenu(nullptr);
  EXPECT_EQ(f.SectionWidth(), 0);
  f.SetDropDownMenu(&menu);
  EXPECT_EQ(f.SectionWidth(), 15);
}

TEST_F(ButtonTest, ToggleWithoutCheckBoxFlipsDownOnEachPress) {
  TqexButton* b = AddButton(10, 10, 60, 20);
  b->Features().SetSectionType(TSectionTypes::stCBNone);
  ShowForm();
  pw::SimulateClick(*form, 20, 20);
  Run();
  EXPECT_TRUE(b->Down());
  // The mouse is over the button here, yet the pressed style is current: being down outranks being
  // hot.
  EXPECT_EQ(b->CurrentStyle(), &b->StyleDown());
  pw::SimulateClick(*form, 20, 20);
  Run();
  EXPECT_FALSE(b->Down());
  // No check box anywhere in the section.
  for (int x = 55; x < 69; ++x) EXPECT_NE(At(x, 20), pw::clWhite) << x;
}

TEST_F(ButtonTest, CheckedSectionShowsItsBoxOnlyWhileDown) {
  TqexButton* b = AddButton(10, 10, 60, 20);
  b->Features().SetSectionType(TSectionTypes::stCBChecked);
  ShowForm();
  // The section takes the last 15 pixels, so it starts at 55 and the box one pixel further in, at
  // 56. A 13-pixel box centred in 20 rows starts (20 - 13) / 2 = 3 rows down, so the frame is
  // probed at (56, 13).
  const int boxLeft = 10 + 60 - 15 + 1;
  auto boxFrame = [&] { return At(boxLeft, 10 + (20 - 13) / 2); };
  EXPECT_NE(boxFrame(), pw::GetSysColor(pw::COLOR_BTNSHADOW));
  b->SetDown(true);
  Run();
  EXPECT_EQ(boxFrame(), pw::GetSysColor(pw::COLOR_BTNSHADOW));
  int ticks = 0;
  for (int y = 10; y < 30; ++y)
    for (int x = boxLeft; x < 70; ++x) ticks += At(x, y) == pw::clBlack;
  EXPECT_GT(ticks, 15);
}

TEST_F(ButtonTest, SplitSectionDrawsAnArrowAndPopsTheMenuAtTheCursor) {
  TqexButton* b = AddButton(10, 10, 60, 20);
  pw::TPopupMenu menu(nullptr);
  int popups = 0;
  menu.OnPopup = [&](pw::TObject*) { ++popups; };
  b->Features().SetSectionType(TSectionTypes::stDDSplit);
  b->Features().SetDropDownMenu(&menu);
  form->SetBounds(100, 50, 200, 100);
  ShowForm();
  // The section starts at 55, so bx is 57, and m = 20 is the button's middle row. The two probes
  // are (60, 20) and, one row up and one pixel left, (59, 19).
  const int bx = 10 + 60 - 15 + 2, m = 10 + 10;
  EXPECT_EQ(At(bx + 3, m), pw::clBlack);
  EXPECT_EQ(At(bx + 2, m - 1), pw::clBlack);
  // x = 30 is in the main part and must not open the menu; x = 66 is inside the section, which
  // runs from 55 to 69.
  pw::SimulateClick(*form, 30, 15);
  Run();
  EXPECT_EQ(popups, 0);
  pw::SimulateClick(*form, 66, 15);
  Run();
  EXPECT_EQ(popups, 1);
  // The popup point is in screen coordinates: the form's corner (100, 50) plus the click at (66,
  // 15).
  EXPECT_EQ(menu.PopupPoint(), (pw::TPoint{166, 65}));
  // With this section type the same click in the main part, which did nothing before, opens the
  // menu too.
  b->Features().SetSectionType(TSectionTypes::stDDButton);
  pw::SimulateClick(*form, 30, 15);
  Run();
  EXPECT_EQ(popups, 2);
}

TEST_F(ButtonTest, ModalResultClosesTheModalFormAfterOnClick) {
  TqexButton* b = AddButton(10, 10, 60, 20);
  b->SetModalResult(pw::mrCancel);
  int clicks = 0;
  b->OnClick = [&](pw::TObject*) {
    ++clicks;
    // The form's result is still unset while the handler runs, so the button passes on its own
    // result after OnClick has returned.
    EXPECT_EQ(form->ModalResult(), pw::mrNone);
  };
  form->EndLoading();
  // The click has to be queued before ShowModal, because that call returns only once a modal
  // result has closed the form. Its own message loop then picks the click up.
  pw::SimulateClick(*form, 20, 20);
  EXPECT_EQ(form->ShowModal(), 2);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, DisabledButtonIgnoresPressesAndLooksGrey) {
  TqexButton* b = AddButton(10, 10, 100, 50, "Go");
  b->Font().SetSize(20);
  b->Font().SetStyle({pw::TFontStyle::fsBold});
  b->Glyph().SetSize(4, 4);
  b->Glyph().Canvas().Brush().SetColor(pw::clWhite);
  b->Glyph().Canvas().FillRect(pw::Rect(0, 0, 4, 4));
  b->Glyph().SetPixel(1, 1, pw::clRed);
  b->Glyph().SetPixel(2, 2, pw::clBlue);
  bool pressed = false;
  b->OnMouseDown = [&](pw::TObject*, pw::TMouseButton, pw::TShiftState, int, int) { pressed = true; };
  b->SetEnabled(false);
  ShowForm();
  pw::SimulateClick(*form, 20, 20);
  Run();
  EXPECT_FALSE(pressed);
  EXPECT_EQ(b->CurrentStyle(), &b->DisabledStyle());
  // The caption is measured with the button's own font selected, so that the layout call below
  // yields the place where the text was really painted.
  pw::DeviceContext& dc = form->BackBuffer().DC();
  dc.SelectFont(b->Font().Data());
  const pw::TSize text = dc.GetTextExtent("Go");
  const TGlyphTextLayout l = TqexBaseButton::LayoutGlyphAndText(100, 50, TGlyphPosition::gpLeft, b->Features(), 4, 4, text.cx, text.cy);
  // The red pixel at (1, 1) and the blue one at (2, 2) of the glyph must both come out in the same
  // mid grey.
  EXPECT_EQ(At(10 + l.GlyphX + 1, 10 + l.GlyphY + 1), 0x808080u);
  EXPECT_EQ(At(10 + l.GlyphX + 2, 10 + l.GlyphY + 2), 0x808080u);
  int grey = 0, coloured = 0;
  for (int y = 10 + l.TextY; y < 10 + l.TextY + text.cy; ++y)
    for (int x = 10 + l.TextX; x < 10 + l.TextX + text.cx; ++x) {
      // Grey text and the default gradient have equal red, green and blue, so a pixel with unequal
      // channels would betray colour left in the disabled look.
      const TColor c = At(x, y);
      grey += c == 0x808080u;
      coloured += pw::GetRValue(c) != pw::GetGValue(c) || pw::GetGValue(c) != pw::GetBValue(c);
    }
  EXPECT_GT(grey, 3);
  EXPECT_EQ(coloured, 0);
}

TEST_F(ButtonTest, EnabledGlyphKeepsItsColoursAroundTheKey) {
  TqexButton* b = AddButton(10, 10, 80, 30);
  b->Glyph().SetSize(4, 4);
  b->Glyph().Canvas().Brush().SetColor(pw::clWhite);
  b->Glyph().Canvas().FillRect(pw::Rect(0, 0, 4, 4));
  b->Glyph().SetPixel(1, 1, pw::clRed);
  ShowForm();
  const TGlyphTextLayout l = TqexBaseButton::LayoutGlyphAndText(80, 30, TGlyphPosition::gpLeft, b->Features(), 4, 4, 0, 0);
  EXPECT_EQ(At(10 + l.GlyphX + 1, 10 + l.GlyphY + 1), pw::clRed);
  // The glyph starts at row (30 - 4) / 2 = 13, where the gradient has already darkened from pure
  // white. A white pixel here could therefore only come from the glyph.
  EXPECT_NE(At(10 + l.GlyphX, 10 + l.GlyphY), pw::clWhite);  // the key colour stays out
}

TEST_F(ButtonTest, ImageListImageWhenNoGlyph) {
  pw::TImageList images(form.get());
  images.SetSize(2, 2);
  pw::TBitmap img(2, 2);
  img.Canvas().Brush().SetColor(pw::clWhite);
  img.Canvas().FillRect(pw::Rect(0, 0, 2, 2));
  img.SetPixel(1, 0, pw::clLime);
  images.Add(img);
  TqexButton* b = AddButton(10, 10, 40, 20);
  b->SetImages(&images);
  // The image is chosen by the style, not by the button: the list is shared through SetImages and
  // the index sits on StyleUp.
  b->StyleUp().SetImageIndex(0);
  ShowForm();
  const TGlyphTextLayout l = TqexBaseButton::LayoutGlyphAndText(40, 20, TGlyphPosition::gpLeft, b->Features(), 2, 2, 0, 0);
  EXPECT_EQ(At(10 + l.GlyphX + 1, 10 + l.GlyphY), pw::clLime);
}

// One call of LayoutGlyphAndText: the arrangement and section, the button's size, the glyph's
// size, the caption's size, and the positions wanted.
struct LayoutCase {
  TGlyphPosition layout;
  TSectionTypes section;
  int width, height, gw, gh, tw, th;
  TGlyphTextLayout expected;
};

TEST_F(ButtonTest, GlyphAndCaptionLayouts) {
  // Glyph and caption are centred as one block with a 2-pixel gap. For gpLeft the block is 16 + 2
  // + 30 = 48 wide, so the glyph starts at (60 - 48) / 2 = 6 and the text at 6 + 16 + 2 = 24.
  // Across the block each part is centred by itself: (40 - 16) / 2 = 12 and (40 - 13) / 2 = 13.
  const LayoutCase cases[] = {
      {TGlyphPosition::gpTop, TSectionTypes::stStandard, 60, 40, 16, 16, 30, 13, {22, 4, 15, 22}},
      {TGlyphPosition::gpBottom, TSectionTypes::stStandard, 60, 40, 16, 16, 30, 13, {22, 19, 15, 4}},
      {TGlyphPosition::gpLeft, TSectionTypes::stStandard, 60, 40, 16, 16, 30, 13, {6, 12, 24, 13}},
      {TGlyphPosition::gpRight, TSectionTypes::stStandard, 60, 40, 16, 16, 30, 13, {38, 12, 6, 13}},
      // A split section (15 px) leaves 60 - 15 - 1 = 44 for centring.
      {TGlyphPosition::gpLeft, TSectionTypes::stDDSplit, 60, 40, 16, 16, 0, 0, {14, 12, 30, 20}},
      // A caption alone has no gap.
      {TGlyphPosition::gpLeft, TSectionTypes::stStandard, 61, 21, 0, 0, 31, 13, {15, 10, 15, 4}},
  };
  // This button merely lends its Features; the sizes come from each case, so its own 10 by 10
  // plays no part.
  TqexButton* b = AddButton(0, 0, 10, 10);
  for (const LayoutCase& c : cases) {
    // Set for every case because the button is reused: a split section left over would narrow the
    // last case and move its caption.
    b->Features().SetSectionType(c.section);
    const TGlyphTextLayout l = TqexBaseButton::LayoutGlyphAndText(c.width, c.height, c.layout, b->Features(), c.gw, c.gh, c.tw, c.th);
    EXPECT_EQ(l.GlyphX, c.expected.GlyphX) << static_cast<int>(c.layout);
    EXPECT_EQ(l.GlyphY, c.expected.GlyphY) << static_cast<int>(c.layout);
    EXPECT_EQ(l.TextX, c.expected.TextX) << static_cast<int>(c.layout);
    EXPECT_EQ(l.TextY, c.expected.TextY) << static_cast<int>(c.layout);
  }
}

TEST_F(ButtonTest, SmoothedCornersLeaveNoBackgroundInsideTheShape) {
  AddButton(10, 10, 40, 24);
  ShowForm();
  const TColor bg = At(10, 10);
  const int r = 5;
  // Corners 0 to 3 are top left, top right, bottom left and bottom right. Each column of the 5 by
  // 5 corner square is walked from the outer edge inwards, and once a pixel differs from the
  // background none after it may match it again.
  for (int corner = 0; corner < 4; ++corner) {
    const bool left = corner % 2 == 0, top = corner < 2;
    for (int i = 0; i < r; ++i) {
      const int x = left ? 10 + i : 49 - i;
      bool met = false;
      for (int j = 0; j < r; ++j) {
        const int y = top ? 10 + j : 33 - j;
        if (At(x, y) != bg)
          met = true;
        else
          EXPECT_FALSE(met) << "corner " << corner << " at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(At(10, 10), pw::GetSysColor(pw::COLOR_BTNFACE));
}

TEST_F(ButtonTest, TransparentStyleShowsTheParentThrough) {
  // The form paints itself aqua, so a transparent button shows that colour in its middle while its
  // outline stays black.
  form->OnPaint = [&](pw::TObject*) {
    form->Canvas().Brush().SetColor(pw::clAqua);
    form->Canvas().FillRect(pw::Rect(0, 0, 200, 100));
  };
  TqexButton* b = AddButton(10, 10, 60, 20);
  b->StyleUp().SetTransparent(true);
  ShowForm();
  EXPECT_EQ(At(40, 20), pw::clAqua);
  EXPECT_EQ(At(40, 10), pw::clBlack);
}

TEST_F(ButtonTest, PredefinedGlyphsAreATickAndACross) {
  auto* b = AddButton<TqexPGButton>(10, 10, 40, 24);
  ShowForm();
  // Counts exact colour matches over the button's 40 by 24 area; blended edge pixels do not count,
  // hence the modest threshold of 10.
  auto count = [&](TColor c) {
    int n = 0;
    for (int y = 10; y < 34; ++y)
      for (int x = 10; x < 50; ++x) n += At(x, y) == c;
    return n;
  };
  EXPECT_GT(count(pw::RGB(0, 128, 0)), 10);
  // The tick appeared without a kind being set, so it is the default. Once the cross is chosen, no
  // pixel of the tick's green may remain.
  b->SetPredefinedGlyph(TqexPGBtnKind::pgCross);
  Run();
  EXPECT_EQ(count(pw::RGB(0, 128, 0)), 0);
  EXPECT_GT(count(pw::RGB(192, 0, 0)), 10);
}

TEST_F(ButtonTest, OwnFontStopsFollowingTheParent) {
  TqexButton* b = AddButton(10, 10, 60, 20);
  EXPECT_TRUE(b->ParentFont());
  // Changing the font through its own object is enough to break the link; nothing here sets
  // ParentFont directly.
  b->Font().SetSize(14);
  EXPECT_FALSE(b->ParentFont());
}

}  // namespace
}  // namespace qex
