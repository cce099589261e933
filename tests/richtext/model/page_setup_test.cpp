/*
 * Checks how a document header and its sections keep page size, margins and tab stop in twips,
 * 1440 to the inch. A section answers from its own layout only for the groups in its Select bits
 * and passes other reads and writes on to the document's header. Landscape is a flag over the
 * stored size: getters and setters exchange width and height while it is on. Device sizes are
 * derived from the twips with the store's resolution when a change is processed, and update
 * brackets put that off. The fixture links store, document and header; the plain tests use a
 * header without a document.
 */
#include "richtext/model/page_setup.h"

#include <gtest/gtest.h>

#include <memory>

#include "richtext/model/property_store.h"
#include "tests/richtext/model/fake_document.h"

namespace qz {
namespace {

// A document with a store, a header and a body whose laid-out pages the test sets.
class PagedDocument : public testing::FakeDocument {
 public:
  class Pages : public TQZVirtPageList {
   public:
    int Count() const override { return static_cast<int>(pages.size()); }
    // The interface hands out a changeable page from a const method, hence the cast. The pointer
    // goes into a vector, so it is valid only until pages are added.
    TQZVirtPage* GetItem(int index) const override {
      return const_cast<TQZVirtPage*>(&pages[static_cast<std::size_t>(index)]);
    }
    std::vector<TQZVirtPage> pages;
  };

  // Answers for exactly one block, the body under the name "*". Clearing HasBody lets a test act
  // as a document that has none.
  TQZRTFDataBlock* FindBlock(int kind, int range, int section, const AnsiString& name) override {
    return HasBody && kind == 0 && range == 0 && section == 0 && name == "*" ? &body : nullptr;
  }
  // Counts the requests instead of laying anything out.
  void RequestReformat(bool) override { ++Reformats; }

  void AddPages(std::initializer_list<std::int32_t> sections) {
    for (std::int32_t id : sections) {
      TQZVirtPage page;
      page.SectionId = id;
      pages.pages.push_back(page);
    }
  }

  bool HasBody = true;
  int Reformats = 0;
  testing::FakeBlock body;
  Pages pages;
};

struct Size {
  std::int32_t width, height;
  // Lets EXPECT_EQ compare both sides at once. In the tests a braced Size needs parentheses around
  // it, because the macro would otherwise split it at the comma.
  bool operator==(const Size&) const = default;
};
// Goes through the getters, so it shows the size after the landscape exchange and after any
// fallback to the header.
Size Effective(const TQZRTFSectionProps& p) { return {p.GetPageWidth(), p.GetPageHeight()}; }
// Reads the object's own layout directly: no exchange and no fallback.
Size Stored(const TQZRTFSectionProps& p) { return {p.Layout().paperw, p.Layout().paperh}; }

class PageSetupTest : public ::testing::Test {
 protected:
  // The two resolutions differ so that mixing up horizontal and vertical shows in the results. The
  // store is attached before the header is built on the document, and the document learns of the
  // header last.
  PageSetupTest() {
    props.XResolution = 96;
    props.YResolution = 120;
    document.Props = &props;
    header = std::make_unique<TTextHeader>(&document);
    document.Header = header.get();
  }

  TQZRTFProps props;
  PagedDocument document;
  // Declared after the document, so it is destroyed before the document it was built on.
  std::unique_ptr<TTextHeader> header;
};

TEST(PageSetup, ANewHeaderHoldsTheDefaults) {
  TTextHeader h;
  EXPECT_EQ((Size{12240, 15840}), Effective(h));
  EXPECT_EQ(1880, h.GetLeftMargin());
  EXPECT_EQ(1880, h.GetRightMargin());
  EXPECT_EQ(1440, h.GetTopMargin());
  EXPECT_EQ(1440, h.GetBottomMargin());
  EXPECT_EQ(720, h.GetMarginHeader());
  EXPECT_EQ(720, h.GetMarginFooter());
  EXPECT_EQ(720, h.GetDefaultTabstop());
  EXPECT_FALSE(h.GetLandscape());
  EXPECT_FALSE(h.GetMarginMirror());
  EXPECT_EQ(0x0F, h.Select());
  EXPECT_TRUE(h.IsHeader());
  // 12240 by 15840 is also a row of the paper table, yet the page size reads as custom: it is a
  // remembered choice, not worked out from the dimensions.
  EXPECT_EQ(qz_Custom, h.GetPageSize());
  EXPECT_EQ(UnitCm, h.UsedUnit);
  EXPECT_TRUE(h.PrintHeaderFooterInPageMargins);
  EXPECT_EQ(12240 - 2 * 1880, h.PageWidth() - h.LeftMargin() - h.RightMargin());
  EXPECT_EQ("landscape:0;paperw:12240;paperh:15840;margr:1880;margl:1880;margt:1440;"
            "margb:1440;marg_header:720;marg_footer:720;deftabstop:720;marginmirror:0;",
            h.GetSectionText());
  h.SetSelect(0x02);  // the header defines everything itself
  EXPECT_EQ(0x0F, h.Select());
}

TEST(PageSetup, LandscapeExchangesTheEffectiveSize) {
  TTextHeader h;
  h.SetLandscape(true);
  EXPECT_TRUE(h.GetLandscape());
  EXPECT_EQ((Size{15840, 12240}), Effective(h));
  EXPECT_EQ((Size{12240, 15840}), Stored(h));
  h.SetPageWidth(16000);  // the effective width: stored as the height
  EXPECT_EQ((Size{12240, 16000}), Stored(h));
  // Turning keeps the visible page. The stored 12240 by 16000 read as 16000 by 12240 under the
  // flag; now the flag is off and the stored values themselves are exchanged.
  h.SwapOrientation();
  EXPECT_FALSE(h.GetLandscape());
  EXPECT_EQ((Size{16000, 12240}), Effective(h));

  TTextHeader turned;
  turned.DefaultLandscape = true;
  // Default values have no effect until Reset copies them. A landscape default puts the exchanged
  // size into the layout and leaves the flag off.
  turned.Reset();
  EXPECT_EQ((Size{15840, 12240}), Stored(turned));
  EXPECT_FALSE(turned.GetLandscape());
}

TEST(PageSetup, PaperSizesFromTheTable) {
  const Size expected[kQZPageSizeCount] = {
      {11906, 16441}, {12240, 15840}, {12240, 20160}, {10440, 15120}, {33676, 47622},
      {23811, 33676}, {16838, 23811}, {11906, 16838}, {8391, 11906},  {5953, 8391},
  };
  // The table is indexed by the enum value, so the expected rows stand in enum order. A4 as an
  // example: 210 mm / 25.4 * 1440 = 11905.5, kept as 11906, and 297 mm gives 16838.
  for (int i = 0; i < kQZPageSizeCount; ++i) {
    Size size{};
    GetPageDefTwips(static_cast<TQZPageSettings>(i), size.width, size.height);
    EXPECT_EQ(expected[i], size) << QZPageDefs[i].Name;
  }
  EXPECT_STREQ("DIN A4 210 x 297 mm", QZPageDefs[qz_DinA4].Name);
  EXPECT_EQ(9, QZPageDefs[qz_DinA4].PaperNumber);

  TTextHeader h;
  h.SetPageSize(qz_DinA4);
  EXPECT_EQ((Size{11906, 16838}), Effective(h));
  EXPECT_EQ(qz_DinA4, h.GetPageSize());
  // Custom has no dimensions of its own; only the choice changes and the page stays A4.
  h.SetPageSize(qz_Custom);
  EXPECT_EQ((Size{11906, 16838}), Effective(h));
  EXPECT_EQ(qz_Custom, h.GetPageSize());
  h.SetLandscape(true);
  h.SetPageSize(qz_Legal);  // through the setters: the effective size is the paper's
  // With the flag on, the layout now holds 20160 by 12240.
  EXPECT_EQ((Size{12240, 20160}), Effective(h));

  h.SetDefaultPageSize(qz_DinA5);
  EXPECT_EQ(8391, h.DefaultPageWidth);
  EXPECT_EQ(11906, h.DefaultPageHeight);
  EXPECT_EQ((Size{12240, 20160}), Effective(h));  // no reset
  h.SetLandscape(false);
  h.Reset();
  EXPECT_EQ((Size{8391, 11906}), Effective(h));
}

TEST(PageSetup, PageSizesAreLimited) {
  TTextHeader h;
  h.SetPageWidth(20000000);
  h.SetPageHeight(14400001);
  // One value far above the limit and one a single twip above it both end at 14400000.
  EXPECT_EQ((Size{14400000, 14400000}), Effective(h));

  // Defaults smaller than their margins plus 100 twips grow at the reset.
  h.DefaultPageWidth = 1000;
  h.DefaultTopMargin = 9000;
  h.Reset();
  // The raised value is written back into the default itself. The height needs only 9000 + 1440 +
  // 100 = 10540, so 15840 stays as it is.
  EXPECT_EQ(1880 + 1880 + 100, h.DefaultPageWidth);
  EXPECT_EQ(15840, h.DefaultPageHeight);
  h.DefaultPageHeight = 100;
  h.Reset();
  EXPECT_EQ((Size{3860, 9000 + 1440 + 100}), Effective(h));
}

TEST_F(PageSetupTest, SectionsAskTheHeaderForWhatTheyDoNotDefine) {
  TQZRTFSectionProps section(&document);
  EXPECT_EQ(header.get(), section.Header());
  EXPECT_FALSE(section.IsHeader());
  section.SetLeftMargin(500);
  EXPECT_EQ(500, header->GetLeftMargin());
  EXPECT_EQ(500, section.GetLeftMargin());
  // Nothing is selected yet, so the write went through to the header and the section's own field
  // was not touched.
  EXPECT_EQ(0, section.Layout().margl);

  // This one bit covers the four margins and also the header and footer distances.
  section.SetSelect(qzsgMargins);
  section.SetLeftMargin(900);
  section.SetMarginHeader(300);
  EXPECT_EQ(900, section.GetLeftMargin());
  EXPECT_EQ(300, section.GetMarginHeader());
  EXPECT_EQ(500, header->GetLeftMargin());
  EXPECT_EQ(720, header->GetMarginHeader());
  section.SetPageWidth(5000);  // page size is still the header's
  EXPECT_EQ(5000, header->GetPageWidth());

  // The proxy always goes to the header, whatever it defines itself.
  TQZRTFSectionProps proxy(&document);
  // The proxy flag outranks the Select bits: even with 0xFF selected, reads and writes reach the
  // header.
  proxy.SetHeaderProxy(true);
  proxy.SetSelect(0xFF);
  proxy.SetTopMargin(111);
  EXPECT_EQ(111, header->GetTopMargin());
  EXPECT_EQ(111, proxy.GetTopMargin());
  proxy.SetDefaultTabstop(360);
  EXPECT_EQ(360, header->GetDefaultTabstop());

  // No header at all: everything is the object's own.
  TQZRTFSectionProps lonely(nullptr);
  lonely.SetLeftMargin(42);
  EXPECT_EQ(42, lonely.GetLeftMargin());
  EXPECT_EQ(nullptr, lonely.Header());
}

TEST_F(PageSetupTest, ResetTakesTheHeadersEffectiveValues) {
  header->SetLandscape(true);
  header->SetLeftMargin(1000);
  header->SetMarginMirror(true);
  header->SetDefaultTabstop(500);
  TQZRTFSectionProps section(&document);
  section.SetSelect(0xFF);
  section.Reset();
  EXPECT_EQ(0, section.Select());
  // Reset left Select at 0, and reads would then be answered by the header. The groups are
  // selected again so that the checks see the values copied into the section.
  section.SetSelect(qzsgPageSize | qzsgMargins | qzsgTabstop | qzsgMarginMirror);
  // The section's page is as wide as the header's, stored upright.
  EXPECT_EQ(Effective(*header), Effective(section));
  EXPECT_FALSE(section.GetLandscape());
  EXPECT_EQ(1000, section.GetLeftMargin());
  EXPECT_TRUE(section.GetMarginMirror());
  EXPECT_EQ(500, section.GetDefaultTabstop());
}

TEST_F(PageSetupTest, DeviceSizesFollowTheStoresResolution) {
  document.Reformats = 0;
  // This setter does not trigger the change handling, so 100 stays in place until the next line
  // does, and is then raised to 254.
  header->SetMarginHeader(100);  // below the minimum: raised when device sizes are made
  header->SetLeftMargin(1440);   // Changed
  EXPECT_TRUE(header->IsChanged());
  EXPECT_EQ(254, header->GetMarginHeader());
  // Pixels are twips * resolution / 1440 with the fraction dropped, using 96 across and 120 down.
  const TQZPageLayout& d = header->DeviceLayout();
  EXPECT_EQ(12240 * 96 / 1440, d.paperw);   // 816
  EXPECT_EQ(15840 * 120 / 1440, d.paperh);  // 1320
  EXPECT_EQ(96, d.margl);
  EXPECT_EQ(125, d.margr);   // 1880 * 96 / 1440 = 125.33
  EXPECT_EQ(120, d.margt);
  EXPECT_EQ(21, d.marg_header);  // 254 * 120 / 1440 = 21.17
  EXPECT_EQ(816 - 96 - 125, header->PrintableWidth());
  EXPECT_EQ(1320 - 120 - 120, header->PrintableHeight());
  // Only a lower bound: the test does not fix how many requests the two setters cause.
  EXPECT_GE(document.Reformats, 1);

  header->SetLandscape(true);  // the resolutions exchange roles
  // The stored width now runs down the page and takes the vertical resolution: 12240 * 120 / 1440
  // = 1020, and the height becomes 15840 * 96 / 1440 = 1056.
  EXPECT_EQ(12240 * 120 / 1440, header->DeviceLayout().paperw);
  EXPECT_EQ(15840 * 96 / 1440, header->DeviceLayout().paperh);

  // Without a store nothing is made.
  TTextHeader loose;
  loose.SetLeftMargin(1440);
  EXPECT_EQ(0, loose.DeviceLayout().margl);
  EXPECT_EQ(720, loose.GetMarginHeader());
}

TEST_F(PageSetupTest, UpdateBracketsDeferChanged) {
  header->ClearChanged();
  header->BeginUpdate();
  header->BeginUpdate();
  header->SetTopMargin(2880);
  EXPECT_FALSE(header->IsChanged());
  EXPECT_TRUE(header->UpdatePending());
  // The inner end already reports that a change is waiting but does not process it; only the end
  // that closes the outermost bracket does.
  EXPECT_TRUE(header->EndUpdate());
  EXPECT_FALSE(header->IsChanged());
  EXPECT_TRUE(header->EndUpdate());
  EXPECT_TRUE(header->IsChanged());
  // 2880 * 120 / 1440 = 240, so the device sizes were made when the bracket closed.
  EXPECT_EQ(240, header->DeviceLayout().margt);

  header->BeginUpdate();  // a new bracket forgets the old change
  EXPECT_FALSE(header->UpdatePending());
  EXPECT_FALSE(header->EndUpdate());

  // The header and footer distances change without Changed.
  header->ClearChanged();
  header->SetMarginFooter(900);
  EXPECT_FALSE(header->IsChanged());
}

TEST_F(PageSetupTest, DefaultTabstopChangesOnlyForANewValue) {
  header->ClearChanged();
  // 720 is the value the header already has, so nothing is reported.
  header->SetDefaultTabstop(720);
  EXPECT_FALSE(header->IsChanged());
  header->SetDefaultTabstop(1000);
  EXPECT_TRUE(header->IsChanged());
  EXPECT_EQ(1000, header->GetDefaultTabstop());

  TTextHeader loose;  // no document: stored without Changed
  loose.SetDefaultTabstop(360);
  EXPECT_EQ(360, loose.GetDefaultTabstop());
  EXPECT_FALSE(loose.IsChanged());
}

TEST_F(PageSetupTest, SectionTextRoundTrip) {
  TQZRTFSectionProps section(&document);
  section.SetSelect(qzsgMargins);
  section.SetLeftMargin(1440);
  section.SetRightMargin(1440);
  section.SetTopMargin(1440);
  section.SetBottomMargin(1440);
  section.SetMarginHeader(720);
  section.SetMarginFooter(720);
  const AnsiString text = section.GetSectionText();
  EXPECT_EQ("margr:1440;margl:1440;margt:1440;margb:1440;marg_header:720;marg_footer:720;", text);

  TQZRTFSectionProps read(&document);
  read.SetSectionText(text);
  // The set of defined groups is not written out as such. Reading rebuilds it from the keys that
  // occur.
  EXPECT_EQ(qzsgMargins, read.Select());
  EXPECT_EQ(text, read.GetSectionText());
  EXPECT_EQ(0, read.DeviceLayout().margl);  // reading makes no device sizes

  TQZRTFSectionProps all(&document);
  all.SetSectionText(
      "LANDSCAPE:5;paperw:100;paperh:200;deftabstop:360;marginmirror:2;pagenumberingmode:259;"
      "selectnewhdr:1;resetoutlnum:1;resetpagnum:1;resetoutlnum:0;unknown:5;margl:x;");
  // Keys are read in any case, and switches become 0 or 1, so 5 and 2 both read as 1. The later
  // resetoutlnum:0 takes the bit back, the unknown key is skipped, and margl:x is not a number, so
  // it does not define the margins.
  EXPECT_EQ(0xFF & ~qzsgResetOutline & ~qzsgMargins, all.Select());
  EXPECT_EQ(
      "landscape:1;paperw:100;paperh:200;deftabstop:360;marginmirror:1;pagenumberingmode:3;"
      "selectnewhdr:1;resetpagnum:1;",
      all.GetSectionText());
  EXPECT_EQ((Size{200, 100}), Effective(all));

  // Sizes read are held to the range the setters keep.
  TQZRTFSectionProps odd(&document);
  odd.SetSectionText("paperw:-5;paperh:99999999;margl:-1;deftabstop:-720;");
  EXPECT_EQ((Size{0, TQZRTFSectionProps::kMaxPageSize}), Stored(odd));
  EXPECT_EQ(0, odd.Layout().margl);
  // The field is unsigned, so the negative value has to be caught before it is stored or it would
  // turn into a huge distance.
  EXPECT_EQ(0u, odd.Layout().deftabstop);
}

TEST_F(PageSetupTest, SectionPageCount) {
  TQZRTFSectionProps section(&document);
  section.SectionId = 3;
  EXPECT_EQ(0, section.GetSectionPageCount());  // no page list yet: the last count
  document.body.VirtPages = &document.pages;
  // The count is the number of pages that carry the section's id: three of these five have id 3.
  document.AddPages({0, 3, 3, 1, 3});
  EXPECT_EQ(3, section.GetSectionPageCount());
  // With the page list gone, the count remembered from the last look is returned.
  document.body.VirtPages = nullptr;
  EXPECT_EQ(3, section.GetSectionPageCount());
  // Without a body the remembered count is dropped too, not just left out of the answer.
  document.HasBody = false;
  EXPECT_EQ(0, section.GetSectionPageCount());
  EXPECT_EQ(0, section.PageCount);
}

TEST_F(PageSetupTest, Assign) {
  TQZRTFSectionProps section(&document);
  section.SetSelect(qzsgTabstop);
  section.SetDefaultTabstop(100);
  TQZRTFSectionProps copy(&document);
  copy.Assign(section);
  EXPECT_EQ(qzsgTabstop, copy.Select());
  EXPECT_EQ(100, copy.GetDefaultTabstop());

  TTextHeader source;
  source.DefaultLeftMargin = 500;
  source.DefaultPageSize = qz_DinA4;
  source.PrintHeaderFooterInPageMargins = false;
  source.UsedUnit = UnitIn;
  source.SetLeftMargin(600);
  source.SetDefaultTabstop(300);
  // From another header, the defaults and the print option are copied along with the layout.
  header->Assign(source);
  EXPECT_EQ(500, header->DefaultLeftMargin);
  EXPECT_EQ(qz_DinA4, header->DefaultPageSize);
  EXPECT_FALSE(header->PrintHeaderFooterInPageMargins);
  EXPECT_EQ(UnitCm, header->UsedUnit);  // not copied
  EXPECT_EQ(600, header->GetLeftMargin());
  EXPECT_EQ(300, header->GetDefaultTabstop());
  EXPECT_EQ(0x0F, header->Select());

  // From a plain section: its layout and defined set.
  header->Assign(section);
  // SetSelect cannot alter a header's defined groups, but assigning from a plain section replaces
  // them with the section's.
  EXPECT_EQ(qzsgTabstop, header->Select());
  EXPECT_EQ(section.Layout().margl, header->GetLeftMargin());
}

}  // namespace
}  // namespace qz
