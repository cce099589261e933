/*
 * Checks how the paint engine measures paragraphs and inline objects, using real font metrics on
 * an offscreen surface. Tests build paragraphs in one document body, insert objects as single
 * characters, then call InitializePar for the whole paragraph or GetTextObjectText for one object.
 * Both routes read the same page properties, styles and document options, so a test sets these
 * before it measures. A null canvas asks for measuring, a real one also receives font and brush.
 * The last tests cover the paint lock and a complete layout built from the measured sizes.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"
#include "richtext/document/character_attr.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/page_records.h"
#include "richtext/formatting/virt_page.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/paint/arial_word.h"

namespace qz::paint {
namespace {

// An engine on a document whose reference canvas is a small image surface at 600 dpi, so that
// every number below is one of the Liberation Sans file that stands for "Arial" (12 pt: line
// height 112, ascent 91).
class EngineMeasureTest : public ::testing::Test {
 protected:
  // The layers are built from the bottom up: surface, device context, canvas, page properties,
  // document, engine. The document needs its properties before the body block is created, and the
  // engine is both given the document and registered as its active engine.
  EngineMeasureTest() : engine(nullptr) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    dc_ = std::make_unique<pw::DeviceContext>(surface_);
    canvas_.SetHandle(dc_.get());
    // The 16 by 16 surface is never drawn to at its nominal size; the resolution set here is what
    // turns points into pixels, so 12 pt becomes 12 * 600 / 72 = 100.
    props.XResolution = props.YResolution = 600;
    props.CanvasOverride = &canvas_;
    document.SetRTFProps(&props);
    body = document.GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
    engine.SetDocument(&document, nullptr);
    document.ActiveEngine = &engine;
  }
  // Teardown runs in reverse: the engine lets go of the document while that still exists, the
  // canvas drops its handle before the device context is freed, and the surface goes last because
  // the context was created on it.
  ~EngineMeasureTest() override {
    engine.DetachDocument();
    document.ActiveEngine = nullptr;
    canvas_.SetHandle(nullptr);
    dc_.reset();
    cairo_surface_destroy(surface_);
  }
  std::uint32_t Word(std::initializer_list<std::pair<int, std::uint16_t>> values = {}) {
    return ArialWord(props, values);
  }
  // Appends the paragraph to the end of the body's chain, or makes it the first one. The fixture
  // keeps no list of these paragraphs and never deletes them itself.
  TParagraph* Par(std::u16string_view text, std::uint32_t word) {
    auto* par = new TParagraph(body);
    par->SetTextWithAttr(text, word);
    if (TParagraph* last = body->GetLastPar())
      last->InsertAfter(par);
    else
      body->FirstPar = par;
    // Tests look for this state to be gone again after InitializePar.
    par->MarkChanged();
    return par;
  }
  // The object takes up one character position, so later indexes shift by one: in "ab" an object
  // at 1 moves "b" to 2. It is given the attribute word of the character before it, or of the
  // first character when inserted at 0, and so is measured in the surrounding font.
  doc::TQZTextObj* Object(TParagraph* par, int position, std::uint8_t type, const char* name,
                          std::uint32_t mode = 0) {
    auto* obj = new doc::TQZTextObj();
    obj->SetObjType(type);
    obj->SetName(name);
    obj->Mode |= mode;
    par->InsertObject(position, obj, 1, par->AttrWordAt(position > 0 ? position - 1 : 0));
    return obj;
  }
  // The text width of 12 pt Arial on the reference canvas.
  std::int32_t TextWidth(std::u16string_view text) {
    pw::FontData arial;
    arial.Name = "Arial";
    // 12 pt at 600 dpi is 100 pixels. The negative sign asks for that size as the character
    // height, not as the line height, which comes out at 112.
    arial.Height = -100;
    dc_->SelectFont(arial);
    return dc_->GetTextExtentW(text).cx;
  }
  // Sums the half-open range from `from` up to but excluding `to`; InitializePar must have filled
  // CharMetrics first.
  int Widths(const TParagraph* par, int from, int to) {
    int sum = 0;
    for (int i = from; i < to; ++i) sum += par->CharMetrics[static_cast<std::size_t>(i)].Width;
    return sum;
  }
  // GetTextObjectText in measuring mode for the object at `index`.
  WideString Measure(TParagraph* par, int index, int& width, int& height, bool& handled,
                     qz::TQZTextObj*& kept, int page = 0) {
    WideString text;
    // These outputs are cleared so that a test sees only what this call sets. `kept` is not
    // cleared and still holds the result of an earlier call until the engine overwrites it.
    width = 0;
    height = 0;
    handled = false;
    engine.GetTextObjectText(0, par, index, page, nullptr, width, height, kept, nullptr, 0, handled, text);
    return text;
  }

  // Members are destroyed in reverse order, so the engine goes before the document and the
  // document before the properties it points to.
  TQZRTFProps props;
  doc::TQZRTFDataCollection document;
  doc::TQZRTFDataBlock* body = nullptr;
  TQZRTFEnginePaint engine;
  cairo_surface_t* surface_ = nullptr;
  std::unique_ptr<pw::DeviceContext> dc_;
  // Borrows the device context without owning it; the destructor clears the handle by hand.
  pw::TCanvas canvas_;
};

TEST_F(EngineMeasureTest, InitializeParFillsTheParagraphsMetrics) {
  TParagraph* par = Par(u"Ag ab\ncdefg", Word());
  engine.InitializePar(body, par, 0);
  // Eleven entries for eleven characters: the line break at index 5 has metrics of its own.
  ASSERT_EQ(par->CharMetrics.size(), 11u);
  for (const TQZCharMetric& m : par->CharMetrics) {
    EXPECT_EQ(m.Height, 112);
    EXPECT_EQ(m.Ascent, 91);  // above the baseline, as the name says
  }
  EXPECT_EQ(par->CharMetrics[0].Width, TextWidth(u"A"));
  EXPECT_EQ(par->EndMarkHeight, 112);
  EXPECT_EQ(par->EndMarkAscent, 91);
  // The minimum is the widest piece that cannot be broken, here the word at indexes 6 to 10.
  EXPECT_EQ(par->MinWidth, Widths(par, 6, 11));  // "cdefg"
  // The maximum is the widest line when only the hard break ends one. "Ag ab" is wider than
  // "cdefg", and the break character is not counted.
  EXPECT_EQ(par->MaxWidth, Widths(par, 0, 5));
  EXPECT_FALSE(par->HasState(parstate::Changed));
  EXPECT_EQ(engine.LayoutResX, 600);
}

TEST_F(EngineMeasureTest, WithoutAReferenceCanvasNothingIsMeasured) {
  props.CanvasOverride = nullptr;
  TParagraph* par = Par(u"abc", Word());
  engine.InitializePar(body, par, 0);
  // Either outcome is accepted; the empty test comes first so that index 0 is read only when it
  // exists.
  EXPECT_TRUE(par->CharMetrics.empty() || par->CharMetrics[0].Width == 0);
  // The paragraph still counts as processed, although no sizes were obtained.
  EXPECT_FALSE(par->HasState(parstate::Changed));
}

TEST_F(EngineMeasureTest, AttributesComeFromTheStackAndTheCharacterStyle) {
  // The paragraph's own character size applies where the characters set none.
  TParagraph* own = Par(u"ab", 0);
  // Sizes are in hundredths of a point, so 2400 is 24 pt, or 200 pixels at this resolution, with a
  // line height of 223.
  own->SetAttr(attr::CharFontSize, 2400);
  engine.InitializePar(body, own, 0);
  EXPECT_EQ(own->CharMetrics[0].Height, 223);

  // A character style fills in what the character's record leaves open.
  TQZTextStyle* big = props.Styles().AddTextStyle("Big", 0xFFFFFFFF);
  big->SetAttr(attr::CharFontSize, 2400);
  // The record refers to the style by number, so the style must be in the collection before its ID
  // can be stored.
  const std::int32_t id = props.Styles().IDOfTextStyle(big);
  TQZAttrRecord record;
  record.Set(attr::CharFont, static_cast<std::uint16_t>(props.GetFontNr("Arial")));
  record.Set(attr::CharStyleSheet, static_cast<std::uint16_t>(id));
  TParagraph* styled = Par(u"ab", props.AttrCache().AddCharAttr(record));
  engine.InitializePar(body, styled, 0);
  EXPECT_EQ(styled->CharMetrics[0].Height, 223);
  // ... but not what the record sets itself.
  record.Set(attr::CharFontSize, 1200);
  TParagraph* plain = Par(u"ab", props.AttrCache().AddCharAttr(record));
  engine.InitializePar(body, plain, 0);
  EXPECT_EQ(plain->CharMetrics[0].Height, 112);
}

TEST_F(EngineMeasureTest, AnOpenedObjectsStyleAppliesUntilItCloses) {
  TQZTextStyle* big = props.Styles().AddTextStyle("Big", 0xFFFFFFFF);
  big->SetAttr(attr::CharFontSize, 2400);
  TParagraph* par = Par(u"abcd", 0);
  // The opener goes in at 1 and the closer at 4 of the text that has already grown, which gives a,
  // opener, b, c, closer, d at indexes 0 to 5.
  doc::TQZTextObj* open = Object(par, 1, qzobjSPANStyle, "s", kQZObjModePaired | kQZObjModeOpening);
  open->StyleName = "Big";
  // The same number on both objects makes them a pair, which bounds the range the style covers.
  open->SetPairNumber(7);
  doc::TQZTextObj* close = Object(par, 4, qzobjSPANStyle, "s", kQZObjModePaired | kQZObjModeClosing);
  close->SetPairNumber(7);
  props.Styles().FindByName("Big")->SetName("Big");
  // "a" [ "bc" ] "d": the SPAN style is found by its name for the element SPAN or none.
  engine.InitializePar(body, par, 0);
  // Index 2 is "b", the first character after the opener.
  const int inside = par->CharMetrics[2].Height;
  // 11 pt is about 91.7 pixels here. The characters on both sides of the pair must keep this
  // height, so the style neither starts early nor leaks past the closer.
  EXPECT_EQ(par->CharMetrics[0].Height, 102);  // the default 11 pt
  EXPECT_EQ(par->CharMetrics[5].Height, 102);
  EXPECT_EQ(inside, 223);
}

TEST_F(EngineMeasureTest, MergeFieldNamesAreShownCutToTheLongestName) {
  engine.ShowMergeFieldNames = true;
  // The name below has 30 characters, so ten of them and an ellipsis remain.
  engine.LongestMergeFieldName = 10;
  TParagraph* par = Par(u"ab", Word());
  Object(par, 1, doc::qzobjMergeField, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", kQZObjModePaired | kQZObjModeOpening);
  Object(par, 2, doc::qzobjMergeField, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", kQZObjModePaired | kQZObjModeClosing);
  engine.InitializePar(body, par, 0);
  // The marker is wider than its text by a twenty-fifth of an inch, 24 pixels at 600 dpi.
  EXPECT_EQ(par->CharMetrics[1].Width, TextWidth(u"ABCDEFGHIJ\u2026") + 600 / 25);
  EXPECT_EQ(par->CharMetrics[2].Width, 0);  // the closing marker shows nothing
  EXPECT_EQ(par->CharMetrics[1].Height, 112);
}

TEST_F(EngineMeasureTest, TextObjectsAreMeasuredByWhatTheyShow) {
  // The hyperlink shows its code only with this option on; the text then comes from the display
  // template set on the next line.
  document.FormatOptions |= qzShowHyperlinkCodes;
  document.DisplayAttr(doc::qzdkHyperlink)->CodeSingle = "<%N %N>";
  TParagraph* par = Par(u"ab", Word());
  Object(par, 1, qzobjHyperlink, "Name");
  doc::TQZTextObj* box = Object(par, 2, doc::qzobjTextObject, "FORMCHECKBOX");
  box->SetParams("Yes");
  doc::TQZTextObj* image = Object(par, 3, qzobjImage, "pic");
  // Object sizes are in twips, 1440 to the inch, so this picture measures 600 by 300 pixels.
  image->Width = 1440;
  image->Height = 720;

  int width = 0, height = 0;
  bool handled = false;
  qz::TQZTextObj* kept = nullptr;
  // The template's first "%N" only; the text's width in the character's font.
  EXPECT_EQ(Measure(par, 1, width, height, handled, kept), u"<Name %N>");
  EXPECT_EQ(width, TextWidth(u"<Name %N>"));
  EXPECT_EQ(kept, nullptr);
  // "Yes" gives character 253, the same mapping that the check box text tests list.
  EXPECT_EQ(Measure(par, 2, width, height, handled, kept), std::u16string(1, char16_t(253)));
  EXPECT_EQ(Measure(par, 3, width, height, handled, kept), u"");
  EXPECT_EQ(kept, image);  // a picture answers with itself and its size
  EXPECT_EQ(width, 600);
  EXPECT_EQ(height, 300);

  // The measured paragraph takes those sizes.
  engine.InitializePar(body, par, 0);
  EXPECT_EQ(par->CharMetrics[1].Width, TextWidth(u"<Name %N>"));
  EXPECT_EQ(par->CharMetrics[3].Width, 600);
  EXPECT_EQ(par->CharMetrics[3].Height, 300);
}

TEST_F(EngineMeasureTest, AHandlerSizesAnObjectAndIsReportedAsHandled) {
  TParagraph* par = Par(u"ab", Word());
  Object(par, 1, doc::qzobjTextObject, "CALC")->SetParams("12");
  // The handler's answer replaces the object's own value "12". It stays installed, so
  // InitializePar goes through it as well.
  engine.OnTextObjGetTextEx = [](pw::TCanvas* canvas, qz::TQZTextObj*, WideString& text, int& width, int& height,
                                 qz::TQZTextObj*&, int xRes, int) {
    EXPECT_NE(canvas, nullptr);  // the measuring canvas stands in for a painted one
    text = u"twelve";
    // The resolution handed in is 600, which makes the object one inch wide.
    width = xRes;
    height = -1;  // the text decides
  };
  int width = 0, height = 0;
  bool handled = false;
  qz::TQZTextObj* kept = nullptr;
  EXPECT_EQ(Measure(par, 1, width, height, handled, kept), u"twelve");
  EXPECT_TRUE(handled);
  EXPECT_EQ(width, 600);
  EXPECT_EQ(height, 112);  // the height of "Ag"
  engine.InitializePar(body, par, 0);
  EXPECT_EQ(par->CharMetrics[1].Width, 600);
}

TEST_F(EngineMeasureTest, PageFieldsFollowThePageAskedFor) {
  TParagraph* par = Par(u"ab", Word());
  Object(par, 1, doc::qzobjTextObject, "PAGE");
  doc::TQZTextObj* roman = Object(par, 2, doc::qzobjTextObject, "PAGE");
  // Both words occur in the source, and the result IV shows that ROMAN decides.
  roman->SetSource("ROMAN alphabetic");
  int width = 0, height = 0;
  bool handled = false;
  qz::TQZTextObj* kept = nullptr;
  // The page argument is a zero-based index, so 3 shows as 4.
  EXPECT_EQ(Measure(par, 1, width, height, handled, kept, 3), u"4");
  // The engine remembers the index as it was passed, not the number shown.
  EXPECT_EQ(engine.MeasurePageNumber, 3);
  EXPECT_EQ(Measure(par, 2, width, height, handled, kept, 3), u"IV");
  // The handler gets the one-based number and may change it: 4 + 10 = 14.
  engine.OnCalcPageNr = [](fmt::TQZRTFEngineBasis*, qz::TQZTextObj*, int, int, int& number) { number += 10; };
  EXPECT_EQ(Measure(par, 1, width, height, handled, kept, 3), u"14");
  // The computed text is kept with the object.
  EXPECT_EQ(static_cast<doc::TQZTextObj*>(par->ObjectAt(1))->Params(), "14");
}

TEST_F(EngineMeasureTest, AnEditFieldMakesItsClosingPartnerOne) {
  TParagraph* par = Par(u"ab", Word());
  doc::TQZTextObj* open =
      Object(par, 1, doc::qzobjMergeField, "Field", kQZObjModePaired | kQZObjModeOpening | doc::kQZObjModeFormField);
  doc::TQZTextObj* close = Object(par, 3, doc::qzobjMergeField, "Field", kQZObjModePaired | kQZObjModeClosing);
  open->SetPairNumber(3);
  close->SetPairNumber(3);
  int width = 0, height = 0;
  bool handled = false;
  qz::TQZTextObj* kept = nullptr;
  // The results are ignored here, because what matters is the side effect: measuring the opener
  // finds its partner by pair number and sets the flag there.
  Measure(par, 1, width, height, handled, kept);
  EXPECT_NE(close->Mode & doc::kQZObjModeFormField, 0u);
}

TEST_F(EngineMeasureTest, AReferenceShowsThePageOfItsBookmark) {
  engine.SetActiveBlock(body);
  // The page is stored zero-based with the body, which has been made the active block first.
  body->SetReferencePage("Chapter", 4);
  TParagraph* par = Par(u"ab", Word());
  // The part from the backslash on does not belong to the bookmark's name, so this still finds
  // "Chapter".
  doc::TQZTextObj* found = Object(par, 1, doc::qzobjReference, "Chapter\\h");
  doc::TQZTextObj* missing = Object(par, 2, doc::qzobjReference, "Appendix");
  // An unknown bookmark falls back to this source text.
  missing->SetSource("?");
  int width = 0, height = 0;
  bool handled = false;
  qz::TQZTextObj* kept = nullptr;
  EXPECT_EQ(Measure(par, 1, width, height, handled, kept), u"5");  // 1-based
  // The page found is written back to the object, both as a number and as its source.
  EXPECT_EQ(found->CParam, 5);
  EXPECT_EQ(found->GetSource(), "5");
  EXPECT_EQ(Measure(par, 2, width, height, handled, kept), u"?");
}

TEST_F(EngineMeasureTest, APaintedObjectSetsUpTheCanvas) {
  TParagraph* par = Par(u"ab", Word());
  doc::TQZTextObj* box = Object(par, 1, doc::qzobjTextObject, "FORMCHECKBOX");
  box->SetParams("off");
  doc::TQZTextObj* rule = Object(par, 2, qzobjHorizontalLine, "");
  rule->IParam = 0x0000FF;
  // No device context is attached, so the test reads back only the properties that the call leaves
  // on the canvas.
  pw::TCanvas canvas;
  int width = 0, height = 0;
  bool handled = false;
  qz::TQZTextObj* kept = nullptr;
  WideString text;
  engine.GetTextObjectText(0, par, 1, 0, nullptr, width, height, kept, &canvas, 0, handled, text);
  EXPECT_EQ(text, std::u16string(1, char16_t(161)));
  EXPECT_EQ(canvas.Font().Name(), "Wingdings");
  engine.GetTextObjectText(0, par, 2, 0, nullptr, width, height, kept, &canvas, 0, handled, text);
  // The line object passes its IParam on as the brush colour.
  EXPECT_EQ(canvas.Brush().Color(), 0x0000FFu);
  EXPECT_EQ(width, 36);
}

// Counts the paint lock's takers.
class CountingEngine : public TQZRTFEnginePaint {
 public:
  using TQZRTFEnginePaint::TQZRTFEnginePaint;
  // Locks only ever grows and counts how often the lock was taken, while Held falls again on
  // release and must be 0 once every taker has let go.
  void LockPaint() override {
    ++Locks;
    ++Held;
    TQZRTFEnginePaint::LockPaint();
  }
  void UnlockPaint() override {
    --Held;
    TQZRTFEnginePaint::UnlockPaint();
  }
  int Locks = 0;
  int Held = 0;
};

TEST_F(EngineMeasureTest, MeasuringTakesThePaintLockUnlessAPageIsBeingPainted) {
  // The document is handed over to the counting engine, so the fixture's own engine lets go of it
  // first.
  engine.DetachDocument();
  CountingEngine counting(nullptr);
  counting.SetDocument(&document, nullptr);
  document.ActiveEngine = &counting;
  TParagraph* par = Par(u"ab", Word());
  Object(par, 1, doc::qzobjTextObject, "CALC");
  counting.InitializePar(body, par, 0);
  EXPECT_EQ(counting.Locks, 2);  // measuring, and the object's text inside it
  EXPECT_EQ(counting.Held, 0);
  // A nonzero nesting makes InitializePar skip its own lock, so the total grows by one, from 2 to
  // 3, not by two.
  counting.PaintNesting = 1;  // the page painter holds it already
  counting.InitializePar(body, par, 0);
  EXPECT_EQ(counting.Locks, 3);  // only the object's text takes it, always
  EXPECT_EQ(counting.Held, 0);
  // The counting engine is local and ends before the document does, so it must detach and stop
  // being the active engine here.
  counting.DetachDocument();
  document.ActiveEngine = nullptr;
}

TEST_F(EngineMeasureTest, TheEngineLaysOutWithWhatItMeasured) {
  TTextHeader& header = document.PageHeader();
  // Twips again: 12240 by 15840 is 8.5 by 11 inches, or 5100 by 6600 pixels at 600 dpi.
  header.SetPageWidth(12240);
  header.SetPageHeight(15840);
  // With no space in 400 letters, lines have to break inside the word.
  TParagraph* par = Par(std::u16string(400, u'x'), Word());
  engine.Reformat(true, false);
  // Assertions that stop the test are used where the following lines would otherwise read a page
  // that does not exist.
  ASSERT_GE(body->Pages().Count(), 1);
  auto* page = dynamic_cast<fmt::TQZVirtPage*>(body->Pages().GetItem(0));
  ASSERT_NE(page, nullptr);
  ASSERT_GT(page->LineCount(), 1);
  fmt::TQZVirtPageLineInfo line;
  page->GetLineInfo(0, line);
  EXPECT_EQ(line.Height, 112);
  // 112 * 4 / 5 is 89 in integer arithmetic, so the cap applies and 89 is expected, not the ascent
  // of 91.
  EXPECT_EQ(line.Extra[0], std::min(91, 112 * 4 / 5));  // the ascent, at most 4/5 of the line
  // Equal counts mean that the whole paragraph stands on the first page and that nothing else adds
  // lines there.
  EXPECT_EQ(par->Lines.size(), static_cast<std::size_t>(page->LineCount()));
}

}  // namespace
}  // namespace qz::paint
