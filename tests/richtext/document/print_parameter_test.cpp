// Print parameters: defaults and copying.
#include "richtext/document/print_parameter.h"

#include <gtest/gtest.h>

namespace qz::doc::testing {
namespace {

// Pins the settings a new TQZPrintParameter starts with, before the copy test below relies on them
// to choose values that differ.
TEST(PrintParameterTest, Defaults) {
  const TQZPrintParameter p;
  // The six header and footer page options share one default, so the braced list copies them and
  // the body checks each copy for both flags. An option added with another default needs its own
  // check outside this loop.
  for (const TQZPrintHeaderFooterPageOpt& opt : {p.PrintHeaderLastPage, p.PrintHeaderFirstPage,
                                                 p.PrintHeaderAllPages, p.PrintFooterLastPage,
                                                 p.PrintFooterFirstPage, p.PrintFooterAllPages}) {
    EXPECT_TRUE(opt.Contains(TQZPrintHeaderFooterPage::qzrHeader));
    EXPECT_TRUE(opt.Contains(TQZPrintHeaderFooterPage::qzrFooter));
  }
  EXPECT_TRUE(p.RespectPhysicalMargins);
  EXPECT_EQ(p.DuplexMode, TQZDuplexMode::qzdDontChangeDuplex);
  EXPECT_EQ(p.PrintHeaderFooter, TQZPrintHeaderFooter::qzrOnAllPages);
  EXPECT_EQ(p.PageRange, TQZPageRange::qzrAllPages);
  EXPECT_EQ(p.PageSides, TQZPageSides::qzsAll);
  EXPECT_TRUE(p.PrintOptions.Empty());
  EXPECT_TRUE(p.PrintTitle.empty() && p.PageList.empty());
}

// The settings checked in the defaults test all get another value here. A field that Assign
// dropped would keep its default in the target and fail its comparison, so a new field needs a
// non-default value here and a check below.
TEST(PrintParameterTest, AssignCopiesEverySetting) {
  TQZPrintParameter source;
  source.PrintTitle = "Manual";
  source.PageList = "1-3,7";
  source.PageRange = TQZPageRange::qzrPageList;
  source.PageSides = TQZPageSides::qzsOdd;
  source.PrintHeaderFooter = TQZPrintHeaderFooter::qzrNotOnLastPage;
  // The header and footer options for the last page differ from each other, as do those for the
  // first page, so a copy that crossed header with footer there would show up.
  source.PrintHeaderLastPage = {};
  source.PrintHeaderFirstPage = {TQZPrintHeaderFooterPage::qzrHeader};
  source.PrintHeaderAllPages = {TQZPrintHeaderFooterPage::qzrFooter};
  source.PrintFooterLastPage = {TQZPrintHeaderFooterPage::qzrHeader};
  source.PrintFooterFirstPage = {};
  source.PrintFooterAllPages = {TQZPrintHeaderFooterPage::qzrFooter};
  source.RespectPhysicalMargins = false;
  source.PrintOptions = {TQZPrintOption::qzIgnoreShading, TQZPrintOption::qzAllColorsAreBlack};
  source.DuplexMode = TQZDuplexMode::qzdVertical;
  // The two paper sources get different numbers, 2 and 3, so that one copied into the other would
  // be noticed.
  source.FirstPagePaperSource = 2;
  source.AllPagePaperSource = 3;

  TQZPrintParameter target;
  target.Assign(source);
  EXPECT_EQ(target.PrintTitle, "Manual");
  EXPECT_EQ(target.PageList, "1-3,7");
  // Comparing with the source proves a copy only because the source holds non-default values; two
  // untouched objects would compare equal too.
  EXPECT_EQ(target.PageRange, source.PageRange);
  EXPECT_EQ(target.PageSides, source.PageSides);
  EXPECT_EQ(target.PrintHeaderFooter, source.PrintHeaderFooter);
  EXPECT_EQ(target.PrintHeaderLastPage, source.PrintHeaderLastPage);
  EXPECT_EQ(target.PrintHeaderFirstPage, source.PrintHeaderFirstPage);
  EXPECT_EQ(target.PrintHeaderAllPages, source.PrintHeaderAllPages);
  EXPECT_EQ(target.PrintFooterLastPage, source.PrintFooterLastPage);
  EXPECT_EQ(target.PrintFooterFirstPage, source.PrintFooterFirstPage);
  EXPECT_EQ(target.PrintFooterAllPages, source.PrintFooterAllPages);
  EXPECT_FALSE(target.RespectPhysicalMargins);
  EXPECT_EQ(target.PrintOptions, source.PrintOptions);
  EXPECT_EQ(target.DuplexMode, TQZDuplexMode::qzdVertical);
  EXPECT_EQ(target.FirstPagePaperSource, 2);
  EXPECT_EQ(target.AllPagePaperSource, 3);
}

}  // namespace
}  // namespace qz::doc::testing
