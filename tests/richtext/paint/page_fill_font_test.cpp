// Page filling over characters measured in Arial (the Liberation Sans file that setup installs),
// so that the keep rules are seen working on real line heights and line breaks.
#include <gtest/gtest.h>

#include "richtext/formatting/page_fill.h"
#include "tests/richtext/paint/font_layout_fixture.h"

namespace qz::paint {
namespace {

using PageFillFontTest = testing::FontLayoutTest;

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
