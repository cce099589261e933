// Documents laid out by the block layout into 4000 x 2000 text areas (6000 x 4000 pages with
// 1000 margins at 1440 pixels per inch), measured by an engine whose numbers can be worked out
// by hand.
#ifndef TESTS_RICHTEXT_FORMATTING_LAYOUT_FIXTURE_H
#define TESTS_RICHTEXT_FORMATTING_LAYOUT_FIXTURE_H

#include <algorithm>

#include "richtext/formatting/page_layout.h"
#include "richtext/formatting/page_records.h"
#include "tests/richtext/formatting/formatting_fixture.h"

namespace qz::fmt::testing {

// Every character is a 100 x 200 box, so a 4000-wide area takes 40 characters a line and a
// 2000-high area ten lines.
class BoxEngine : public qz::TQZRTFEngineBasis {
 public:
  void InitializePar(qz::TQZRTFDataBlock*, TParagraph* par, int) override {
    ++measured;
    // 160 above the baseline, 40 below.
    par->CharMetrics.assign(static_cast<std::size_t>(par->CharCount), TQZCharMetric{200, 100, 160, 0});
    // The widest word and the whole text on one line, as the web layout and autosized tables
    // read them.
    int run = 0, widest = 0;
    for (int i = 0; i < par->CharCount; ++i) {
      run = par->Text[static_cast<std::size_t>(i)] == u' ' ? 0 : run + 100;
      widest = std::max(widest, run);
    }
    par->MinWidth = widest;
    par->MaxWidth = par->CharCount * 100;
    par->EndMarkHeight = 200;
    par->EndMarkAscent = 160;
    par->ExcludeState(parstate::Changed);
  }
  void SizeObject(int, TParagraph*, TQZTextObj*, int&, int&, int, int, int) override {}
  int measured = 0;
};

class LaidOutTest : public FormattingTest {
 protected:
  // The engine is the fixture's member; it is used only once a test reformats.
  explicit LaidOutTest(qz::TQZRTFEngineBasis& engine) {
    InstallBlockLayout();
    document.ActiveEngine = &engine;
    PageSetup(6000, 4000, 1000);
  }
  ~LaidOutTest() override {
    document.ActiveEngine = nullptr;
    doc::SetBlockReformat(nullptr);
    SetSpecialTextMeasure(nullptr);
    doc::SetPageRecordSource(nullptr);
    LayoutLimits() = TQZLayoutLimits{};
  }
  TParagraph* Par(std::u16string_view text) {
    TParagraph* par = Top(body, text);
    par->MarkChanged();
    return par;
  }
  TQZVirtPage* Page(int n) { return dynamic_cast<TQZVirtPage*>(body->Pages().GetItem(n)); }
};

}  // namespace qz::fmt::testing

#endif  // TESTS_RICHTEXT_FORMATTING_LAYOUT_FIXTURE_H
