// A document on its own property store at 600 pixels per inch whose paragraphs are measured in
// Arial (the Liberation Sans file that setup installs), for layout tests on real line heights
// and line breaks.
#ifndef TESTS_RICHTEXT_PAINT_FONT_LAYOUT_FIXTURE_H
#define TESTS_RICHTEXT_PAINT_FONT_LAYOUT_FIXTURE_H

#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>

#include "platform/gfx/device_context.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/paint/paragraph_measure.h"
#include "tests/richtext/formatting/formatting_fixture.h"
#include "tests/richtext/paint/measuring_engine.h"

namespace qz::paint::testing {

// Joins the formatting fixture to real font measuring: the layout asks the engine, the engine the
// paragraph measurer, and that the font measurer on the device context.
class FontLayoutTest : public fmt::testing::FormattingTest {
 protected:
  // The page is 6000 wide with margins of 1000, at page_height.
  explicit FontLayoutTest(int page_height = 4000) {
    props.XResolution = props.YResolution = 600;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    dc_ = std::make_unique<pw::DeviceContext>(surface_);
    fonts_ = std::make_unique<FontMeasurer>(&props, dc_.get());
    // Each layer holds on to the one before it, so the order of creation is fixed and the
    // destructor resets them in reverse.
    measurer_ = std::make_unique<ParagraphMeasurer>(*fonts_);
    measurer_->HorizontalResolution = 600;
    engine_ = std::make_unique<MeasuringEngine>(*measurer_);
    fmt::InstallBlockLayout();
    document.ActiveEngine = engine_.get();
    document.FormatOptionsEx2 = 0;
    // Margins of 1000 on both sides leave 4000 of the 6000 for text.
    PageSetup(6000, page_height, 1000);
    TQZAttrRecord record;
    record.Set(attr::CharFont, static_cast<std::uint16_t>(props.GetFontNr("Arial")));
    record.Set(attr::CharFontSize, 1200);
    // One shared word for 12 pt Arial, which every paragraph made by Par uses.
    word_ = props.AttrCache().AddCharAttr(record);
  }
  ~FontLayoutTest() override {
    // These hooks are set through free functions and belong to no document, so they are cleared
    // before the objects behind them go away.
    doc::SetBlockReformat(nullptr);
    fmt::SetSpecialTextMeasure(nullptr);
    doc::SetPageRecordSource(nullptr);
    document.ActiveEngine = nullptr;
    engine_.reset();
    measurer_.reset();
    fonts_.reset();
    dc_.reset();
    cairo_surface_destroy(surface_);
  }
  TParagraph* Par(std::u16string_view text) {
    TParagraph* par = Top(body);
    par->SetTextWithAttr(text, word_);
    par->MarkChanged();
    return par;
  }
  // Gives null when the entry is not a TQZVirtPage.
  fmt::TQZVirtPage* Page(int n) { return dynamic_cast<fmt::TQZVirtPage*>(body->Pages().GetItem(n)); }
  // Counts the paragraph's lines on one page only, so a paragraph split across pages needs a call
  // for each. The page must exist, since the result of Page is used unchecked.
  int LinesOf(int page, const TParagraph* par) {
    int count = 0;
    fmt::TQZVirtPageLineInfo line;
    for (int i = 0; i < Page(page)->LineCount(); ++i)
      if (Page(page)->GetLineInfo(i, line) && line.Par == par) ++count;
    return count;
  }

  cairo_surface_t* surface_;
  std::unique_ptr<pw::DeviceContext> dc_;
  std::unique_ptr<FontMeasurer> fonts_;
  std::unique_ptr<ParagraphMeasurer> measurer_;
  std::unique_ptr<MeasuringEngine> engine_;
  std::uint32_t word_ = 0;
};

}  // namespace qz::paint::testing

#endif  // TESTS_RICHTEXT_PAINT_FONT_LAYOUT_FIXTURE_H
