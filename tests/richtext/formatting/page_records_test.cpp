#include "richtext/formatting/page_records.h"

#include <gtest/gtest.h>

#include <map>

#include "richtext/document/print_parameter.h"
#include "richtext/model/page_setup.h"
#include "tests/richtext/formatting/formatting_fixture.h"

namespace qz::fmt::testing {
namespace {

using doc::TQZPrintHeaderFooter;

// Letter paper, 1880-twip side margins, one-inch top and bottom, headers 720 from the edge. The
// header and footer layout is replaced by fixed heights, and the calls are written down.
class PageRecordsTest : public FormattingTest {
 protected:
  PageRecordsTest() {
    InstallPageRecords();
    SetSpecialTextMeasure([this](doc::TQZRTFDataBlock& block, int, int, bool ignoreTrailing, std::int32_t,
                                 std::int32_t, std::int32_t left, std::int32_t, std::int32_t right,
                                 std::int32_t) {
      EXPECT_TRUE(block.Formatting);
      measured.push_back({&block, left, right, ignoreTrailing});
      return heights[&block];
    });
    header = document.AddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
    footer = document.AddBlock(doc::qzIsFooter, doc::qzraOnAllPages, "");
    Top(header, u"Header");
    Top(footer, u"Footer");
    heights[header] = 1000;
    heights[footer] = 1000;
    body->RememberedPageCount = 3;
  }
  ~PageRecordsTest() override {
    SetSpecialTextMeasure(nullptr);
    doc::SetPageRecordSource(nullptr);
  }

  TQZVirtPage& Page(int pageNumber) {
    pages.push_back(std::make_unique<TQZVirtPage>(body));
    InitPage(*body, *pages.back(), pageNumber);
    return *pages.back();
  }
  static bool Shows(const TQZVirtPage& page, const doc::TQZRTFDataBlock* block) {
    int x = 0, y = 0;
    return page.GetSpecialTextPos(block, x, y);
  }

  struct Measured {
    doc::TQZRTFDataBlock* Block;
    std::int32_t Left, Right;
    bool IgnoreTrailing;
  };
  std::vector<Measured> measured;
  std::map<const doc::TQZRTFDataBlock*, int> heights;
  doc::TQZRTFDataBlock* header = nullptr;
  doc::TQZRTFDataBlock* footer = nullptr;
  std::vector<std::unique_ptr<TQZVirtPage>> pages;
};

TEST_F(PageRecordsTest, BodyRecordsAreMadeOnDemandWithTheirPageNumbers) {
  body->GetVirtPage(1);
  ASSERT_EQ(body->Pages().Count(), 2);
  qz::TQZVirtPage* last = body->GetVirtPage(5);
  ASSERT_EQ(body->Pages().Count(), 6);
  EXPECT_EQ(last, body->Pages().GetItem(5));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(body->Pages().GetItem(i)->PageIndex, i);
  EXPECT_EQ(body->GetVirtPage(-3), body->Pages().GetItem(0));
  EXPECT_EQ(body->Pages().Count(), 6);
  // Every new record was set up with the header and footer of its page.
  EXPECT_TRUE(Shows(static_cast<TQZVirtPage&>(*last), header));
  EXPECT_EQ(static_cast<TQZVirtPage*>(last)->PageWidthTW, 12240);
}

TEST_F(PageRecordsTest, OnlyTheLastRecordOfTheListIsTheLastPage) {
  auto* first = static_cast<TQZVirtPage*>(body->GetVirtPage(0));
  auto* last = static_cast<TQZVirtPage*>(body->GetVirtPage(2));
  EXPECT_FALSE(first->IsLastPage());
  EXPECT_TRUE(last->IsLastPage());
  TQZVirtPage loose(body);  // not in the list
  EXPECT_TRUE(loose.IsLastPage());
}

TEST_F(PageRecordsTest, AHeaderOrFooterBlockHasOneRecordSetUpForTheSection) {
  header->ExtraLeft = 100;
  auto* page = static_cast<TQZVirtPage*>(header->GetVirtPage(0));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->PageWidthTW, 12240);
  EXPECT_EQ(page->LeftTW, 1880 + 100);
  EXPECT_EQ(page->AreaCount(), 1);
  EXPECT_EQ(header->GetVirtPage(3), nullptr);
  // Once set up, the record is not set up again.
  page->PageWidthTW = 500;
  EXPECT_EQ(header->GetVirtPage(0), page);
  EXPECT_EQ(page->PageWidthTW, 500);
}

TEST_F(PageRecordsTest, PrintParametersDecideWhichPagesGetHeaderAndFooter) {
  struct Case {
    TQZPrintHeaderFooter rule;
    bool page1, page2, page3;  // page 3 is the last
  };
  const Case cases[] = {
      {TQZPrintHeaderFooter::qzrOnAllPages, true, true, true},
      {TQZPrintHeaderFooter::qzrNever, false, false, false},
      {TQZPrintHeaderFooter::qzrNotOnFirstPage, false, true, true},
      {TQZPrintHeaderFooter::qzrOnlyOnFirstPage, true, false, false},
      {TQZPrintHeaderFooter::qzrNotOnFirstAndLastPages, false, true, false},
      {TQZPrintHeaderFooter::qzrNotOnLastPage, true, true, false},
  };
  for (const Case& c : cases) {
    document.PrintParameters().PrintHeaderFooter = c.rule;
    const bool expected[] = {c.page1, c.page2, c.page3};
    for (int n = 1; n <= 3; ++n) {
      TQZVirtPage& page = Page(n);
      const bool on = expected[n - 1];
      EXPECT_EQ(Shows(page, header), on) << static_cast<int>(c.rule) << " page " << n;
      EXPECT_EQ(Shows(page, footer), on) << static_cast<int>(c.rule) << " page " << n;
      // A header 1000 pixels high below a 720-twip distance pushes the text down to 1720.
      EXPECT_EQ(page.TopTW, on ? 1720 : 1440) << static_cast<int>(c.rule) << " page " << n;
      EXPECT_EQ(page.HeaderPushDown, on ? 280 : 0);
      EXPECT_EQ(page.BottomTW, on ? 1720 + 57 : 1440);
    }
  }
}

TEST_F(PageRecordsTest, PlacementsOfHeaderAndFooter) {
  TQZVirtPage& page = Page(1);
  TQZSpecialTextInfo info;
  ASSERT_TRUE(page.GetSpecialTextInfo(0, info));
  EXPECT_EQ(info.Block, header);
  EXPECT_EQ(info.Y, 720);
  EXPECT_EQ(info.Width, 12240);
  EXPECT_EQ(info.Height, 1000);
  ASSERT_TRUE(page.GetSpecialTextInfo(1, info));
  EXPECT_EQ(info.Block, footer);
  EXPECT_EQ(info.Y, 15840 - 1720);  // the footer area reaches the page bottom
  EXPECT_EQ(info.Height, 1720);
  ASSERT_EQ(measured.size(), 2u);
  EXPECT_FALSE(measured[1].IgnoreTrailing);
  EXPECT_FALSE(header->Formatting);
  EXPECT_FALSE(header->NeedsSpecialReformat);
}

TEST_F(PageRecordsTest, OnlyAllPagesTextsOfTheWholeDocumentWhenAsked) {
  doc::TQZRTFDataBlock* sectionHeader = document.AddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
  sectionHeader->UsedForSectionID = 1;
  Top(sectionHeader, u"Section");
  heights[sectionHeader] = 100;
  document.GetSectionProps(1);
  document.SetCurrentSectionID(1);

  EXPECT_TRUE(Shows(Page(2), sectionHeader));
  document.PrintParameters().PrintHeaderFooter = TQZPrintHeaderFooter::qzrUseOnlyALLPAGEStext;
  TQZVirtPage& page = Page(2);
  EXPECT_TRUE(Shows(page, header));
  EXPECT_FALSE(Shows(page, sectionHeader));
}

TEST_F(PageRecordsTest, AHeaderTallerThanThreeQuartersOfThePageIsCutToHalf) {
  heights[header] = 12000;  // above 15840 * 3 / 4
  TQZSpecialTextInfo info;
  Page(1).GetSpecialTextInfo(0, info);
  EXPECT_EQ(info.Height, 15840 / 2);
  heights[header] = 11880;  // exactly three quarters stays
  Page(1).GetSpecialTextInfo(0, info);
  EXPECT_EQ(info.Height, 11880);
}

TEST_F(PageRecordsTest, MirroredMarginsSwapOnOddPagesAndShiftHeadersOnEvenPages) {
  TTextHeader& setup = document.PageHeader();
  setup.SetMarginMirror(true);
  setup.SetLeftMargin(2000);
  setup.SetRightMargin(1000);

  TQZVirtPage& odd = Page(1);
  EXPECT_EQ(odd.LeftTW, 1000);
  EXPECT_EQ(odd.RightTW, 2000);
  TQZVirtPage& even = Page(2);
  EXPECT_EQ(even.LeftTW, 2000);
  EXPECT_EQ(even.RightTW, 1000);

  TQZSpecialTextInfo info;
  odd.GetSpecialTextInfo(0, info);
  EXPECT_EQ(info.XOffset, 0);
  even.GetSpecialTextInfo(0, info);
  EXPECT_EQ(info.XOffset, 1000);
  even.GetSpecialTextInfo(1, info);
  EXPECT_EQ(info.XOffset, 1000);
  // The header is laid out with the right margin on the left and the difference added right.
  EXPECT_EQ(measured[0].Left, 1000);
  EXPECT_EQ(measured[0].Right, 2000);
}

TEST_F(PageRecordsTest, EmptyHeaderAndFooterLeaveTheTextAreaAtTheMargins) {
  header->Clear();
  footer->Clear();
  TQZVirtPage& page = Page(1);
  EXPECT_TRUE(Shows(page, header));
  EXPECT_EQ(page.TopTW, 1440);
  EXPECT_EQ(page.BottomTW, 1440);
  EXPECT_EQ(page.HeaderPushDown, 280);  // the header's place is still kept on the page

  document.FormatOptionsEx |= 1u << 31;  // an empty header counts
  EXPECT_EQ(Page(1).TopTW, 1720);
  EXPECT_EQ(Page(1).BottomTW, 1440);
}

TEST_F(PageRecordsTest, FooterOptionsAndLimits) {
  // With the minimum distance the footer is placed at no less than the bottom margin and the
  // gap above it is not added.
  heights[footer] = 100;
  document.FormatOptions |= 1u << 19;
  TQZVirtPage& page = Page(1);
  TQZSpecialTextInfo info;
  page.GetSpecialTextInfo(1, info);
  EXPECT_EQ(info.Height, 1440);
  EXPECT_EQ(page.BottomTW, 1440);

  document.FormatOptions &= ~(1u << 19);
  document.FormatOptionsEx |= 1u << 25;
  Page(1);
  EXPECT_TRUE(measured.back().IgnoreTrailing);

  // A last-page footer remembers its extent for the page before the last.
  footer->Range = doc::qzraOnLastPage;
  heights[footer] = 2000;
  Page(3);
  EXPECT_EQ(document.LastPageMarker, 2720);
  EXPECT_EQ(Page(2).BottomTW, 2720);

  // A page of 14,400,000 twips or more has no footer.
  document.PageHeader().SetPageHeight(14400000);
  EXPECT_FALSE(Shows(Page(1), footer));
}

TEST_F(PageRecordsTest, ReservesThatLeaveNoBodyAreDropped) {
  document.PageHeader().SetPageHeight(4000);
  heights[header] = 1500;
  heights[footer] = 1500;
  TQZVirtPage& page = Page(2);
  EXPECT_EQ(page.TopTW, 0);
  EXPECT_EQ(page.BottomTW, 0);
}

}  // namespace
}  // namespace qz::fmt::testing
