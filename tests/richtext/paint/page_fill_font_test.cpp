// Page filling over characters measured in Arial (the Liberation Sans file that setup installs),
// so that the keep rules are seen working on real line heights and line breaks.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>

#include "platform/gfx/device_context.h"
#include "richtext/formatting/page_fill.h"
#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/paint/paragraph_measure.h"
#include "tests/richtext/formatting/formatting_fixture.h"
#include "tests/richtext/paint/measuring_engine.h"

namespace qz::paint {
namespace {

using testing::MeasuringEngine;

class PageFillFontTest : public fmt::testing::FormattingTest {
 protected:
  PageFillFontTest() {
    props.XResolution = props.YResolution = 600;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    dc_ = std::make_unique<pw::DeviceContext>(surface_);
    fonts_ = std::make_unique<FontMeasurer>(&props, dc_.get());
    measurer_ = std::make_unique<ParagraphMeasurer>(*fonts_);
    measurer_->HorizontalResolution = 600;
    engine_ = std::make_unique<MeasuringEngine>(*measurer_);
    fmt::InstallBlockLayout();
    document.ActiveEngine = engine_.get();
    document.FormatOptionsEx2 = 0;
    PageSetup(6000, 4000, 1000);
    TQZAttrRecord record;
    record.Set(attr::CharFont, static_cast<std::uint16_t>(props.GetFontNr("Arial")));
    record.Set(attr::CharFontSize, 1200);
    word_ = props.AttrCache().AddCharAttr(record);
  }
  ~PageFillFontTest() override {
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
  fmt::TQZVirtPage* Page(int n) { return dynamic_cast<fmt::TQZVirtPage*>(body->Pages().GetItem(n)); }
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

TEST_F(PageFillFontTest, KeepRulesOnArialLines) {
  std::u16string text;
  for (int i = 0; i < 3; ++i) text += u"The quick brown fox jumps over the lazy dog. ";
  struct Case {
    std::uint32_t options;
    bool keep;
    int fillers;
    int onFirstPage;   // lines of the long paragraph on page 0
    int onSecondPage;
  } cases[] = {
      {0, false, 4, 3, 1},
      {0, true, 4, 0, 4},
      {fmt::qzfAvoidOrphans, false, 4, 2, 2},
      {fmt::qzfIgnoreKeep, true, 4, 3, 1},
      {0, false, 6, 1, 3},
      {fmt::qzfAvoidWidows, false, 6, 0, 4},
  };
  for (const Case& c : cases) {
    body->Clear(true);
    document.FormatOptions = c.options;
    for (int i = 0; i < c.fillers; ++i) Par(u"Filler");
    TParagraph* par = Par(text);
    if (c.keep) par->SetAttr(attr::ParKeep, 1);
    body->Reformat(-1, -1);
    ASSERT_EQ(body->Pages().Count(), 2);
    // 12 point Arial lines are 112 high at 600 dpi: seven fit the 833 high area.
    fmt::TQZVirtPageLineInfo line;
    Page(0)->GetLineInfo(0, line);
    EXPECT_EQ(line.Height, 112);
    EXPECT_EQ(par->LineCount(), 4);
    EXPECT_EQ(LinesOf(0, par), c.onFirstPage) << c.options << c.keep;
    EXPECT_EQ(LinesOf(1, par), c.onSecondPage) << c.options << c.keep;
  }
}

}  // namespace
}  // namespace qz::paint
