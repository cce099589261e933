// Printing from the viewer over the sample manual (with two users' personal versions added):
// the print dialog walks the checked entries in tree order, appends the chosen versions to its
// hidden document with a page break between two of them, and prints it to a PDF file whose
// pages read as the manual's pages; the selection count follows the check states; at edit
// level 3 only the developer, company and own versions are offered; nothing selected, or a
// cancelled printer set-up, prints nothing; Print Page prints the page shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/session/engine_component.h"
#include "manual/dialog_controls.h"
#include "manual/page_printing.h"
#include "manual/sample_manual.h"
#include "manual/viewer_form.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/edit.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/common_dialogs.h"
#include "controls/buttons.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/printer.h"
#include "richtext/document/data_block.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/editor/rich_text.h"
#include "richtext/model/paragraph.h"
#include "tests/dbengine/foundation/file_test_support.h"
#include "tests/platform/gfx/pdf_tools.h"

namespace wuz {
namespace {

namespace fs = std::filesystem;

// Personal versions of Ann (the viewer's user) and Bob, added to the sample manual.
constexpr const char* kPrintPersonalRows = R"(
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, 'Ann', '<!Scrivlo_Format V=610/>
<p>Ann on the city</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'CityEdit';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, 'Bob', '<!Scrivlo_Format V=610/>
<p>Bob on the city</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'CityEdit';
)";

// The sample manual with the personal versions, made once for this test program.
std::string PrintManualFolder() {
  static kvn::testing::TempFolder folder;
  static const std::string manual = [] {
    const std::string path = folder.Path() + "/manual";
    BuildManual(path,
                ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql") + kPrintPersonalRows);
    return path;
  }();
  return manual;
}

// The first lines of the developer versions of the sample manual, in tree order; the
// company's version of Save follows the developer's.
const std::vector<std::string>& PrintTreeOrderTitles() {
  static const std::vector<std::string> titles = {
      "Pagewell",      "Customers screen", "Customer list",   "Customer name", "City",
      "Next call",     "Active customer",  "Notes",           "New customer",  "Save",
      "Save",          "Delete customer",  "Using the manual", "Basics",       "Versions of a page"};
  return titles;
}

bool PrintPdfToTextInstalled() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

std::string PrintParText(const qz::TParagraph& par) {
  std::string text;
  for (int i = 0; i < par.CharCount; ++i) text += static_cast<char>(par.Text[static_cast<std::size_t>(i)]);
  return text;
}

// The hidden document as versions: the paragraphs' texts, a new version at each paragraph
// that starts a new page.
std::vector<std::vector<std::string>> PrintedVersions(qz::editor::TQZRichText& editor) {
  std::vector<std::vector<std::string>> versions(1);
  for (qz::TParagraph* par = editor.GetBody()->FirstPar; par != nullptr; par = par->NextPar()) {
    if (par->HasState(qz::parstate::PageBreak)) versions.emplace_back();
    versions.back().push_back(PrintParText(*par));
  }
  return versions;
}

std::string PrintFirstLine(const std::vector<std::string>& paragraphs) {
  for (const std::string& text : paragraphs)
    if (!text.empty()) return text;
  return "";
}

class PagePrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manual_ = PrintManualFolder();
    out = fs::path(out_folder_.Path());
    printer.OutputFolder = out.string();
    qz::editor::QZEditorStartup()->SetPrinter(&printer);
    previous_dialog_ = pw::SetDialogHandler([this](pw::TCustomForm& form) { AnswerDialog(form); });
    previous_box_ = pw::SetMessageBoxHandler([this](const pw::AnsiString& text, const pw::AnsiString&, unsigned) {
      boxes.push_back(text);
      return pw::IDOK;
    });
  }
  void TearDown() override {
    viewer_.reset();
    pw::SetDialogHandler(previous_dialog_);
    pw::SetMessageBoxHandler(previous_box_);
    qz::editor::QZEditorStartup()->SetPrinter(nullptr);
    kvn::TKVNEngine::Instance().SetActive(false);
    kvn::TKVNEngine::Instance().SetDefaults();
  }

  // A viewer on the manual for the user Ann, with the application's book in scope.
  TqexWUZVForm& Viewer(int level = 1) {
    viewer_.reset();
    kvn::TKVNEngine::Instance().SetActive(false);
    kvn::TKVNEngine::Instance().SetDefaults();
    kvn::TKVNEngine::Instance().SetUseLocalSessionEngineSettings(true);
    viewer_ = std::make_unique<TqexWUZVForm>(nullptr);
    viewer_->ViewerUser = "Ann";
    viewer_->SetupManual(manual_, "Pagewell", level, "YYY");
    return *viewer_;
  }
  // A print dialog set up on a viewer at that level.
  std::unique_ptr<TwuzPrintsForm> Dialog(int level = 1) {
    TqexWUZVForm& viewer = Viewer(level);
    auto dialog = std::make_unique<TwuzPrintsForm>(nullptr);
    dialog->SetupPrints(viewer);
    return dialog;
  }

  void AnswerDialog(pw::TCustomForm& form) {
    if (auto* setup = dynamic_cast<pw::TPrinterSetupForm*>(&form)) {
      ++setups;
      setup->FileName().SetText(pdf_file.empty() ? std::string() : (out / pdf_file).string());
      setup->SetModalResult(setup_answer);
      return;
    }
    if (auto* prints = dynamic_cast<TwuzPrintsForm*>(&form)) {
      if (on_prints) on_prints(*prints);
      prints->SetModalResult(pw::mrOk);
    }
  }

  std::vector<fs::path> Printed() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out)) files.push_back(entry.path());
    return files;
  }

  static pw::TTreeNode* ItemTitled(pw::TTreeControl& tree, const std::string& title) {
    for (pw::TTreeNode* item : tree.AllItems())
      if (item->Text() == title) return item;
    return nullptr;
  }

  kvn::testing::TempFolder out_folder_;
  fs::path out;
  pw::TPdfPrinter printer{72};  // a low resolution keeps the page surfaces small
  int setups = 0;                            // printer set-up dialogs shown
  pw::TModalResult setup_answer = pw::mrOk;  // how they are answered
  std::string pdf_file = "printed.pdf";      // the file they choose, in out
  std::function<void(TwuzPrintsForm&)> on_prints;
  std::vector<std::string> boxes;

 private:
  std::string manual_;
  std::unique_ptr<TqexWUZVForm> viewer_;
  pw::TDialogHandler previous_dialog_;
  pw::TMessageBoxHandler previous_box_;
};

TEST_F(PagePrintingTest, CheckedEntriesPrintInTreeOrderWithAPageBreakBetweenVersions) {
  auto dialog = Dialog();
  ASSERT_EQ(dialog->ToC().ItemCount(), 14);
  dialog->AdvGlowButton1().Click();  // All
  EXPECT_EQ(dialog->SelCount().Caption(), "14");
  dialog->AdvGlowButton5().Click();
  EXPECT_EQ(setups, 1);
  EXPECT_TRUE(boxes.empty());

  // Developer and company versions of every entry, in tree order, one per page.
  const auto versions = PrintedVersions(dialog->PrintQZ());
  std::vector<std::string> firsts;
  for (const auto& version : versions) firsts.push_back(PrintFirstLine(version));
  EXPECT_EQ(firsts, PrintTreeOrderTitles());
  ASSERT_EQ(versions.size(), 15u);
  ASSERT_GE(versions[10].size(), 3u);
  EXPECT_EQ(versions[9].at(2).rfind("On this sample screen nothing is saved", 0), 0u);  // the developer's Save
  EXPECT_EQ(versions[10].at(2).rfind("Our rule:", 0), 0u);  // then the company's

  // The PDF the set-up dialog named reads as those pages.
  ASSERT_EQ(Printed(), std::vector<fs::path>{out / "printed.pdf"});
  if (!PrintPdfToTextInstalled()) GTEST_SKIP() << "pdftotext (poppler-utils) is missing: run scripts/setup";
  const std::vector<std::string> pages = pw::PdfPageTexts((out / "printed.pdf").string());
  std::size_t page = 0;
  for (const std::string& title : PrintTreeOrderTitles()) {
    while (page < pages.size() && pages[page].rfind(title, 0) != 0) ++page;
    ASSERT_LT(page, pages.size()) << "no page starts with " << title;
    ++page;
  }
  EXPECT_NE(pages.back().find("The buttons above the page switch between them."), std::string::npos);
}

TEST_F(PagePrintingTest, OnlyCheckedEntriesAndChosenVersionsGoIn) {
  struct Case {
    const char* name;
    std::vector<std::string> checked;  // titles of the entries ticked
    bool developer, company, personal;
    std::vector<std::string> ticked_users;
    std::vector<std::string> expected;  // first lines of the versions appended
  };
  const std::vector<Case> cases = {
      {"company only", {"Save", "City"}, false, true, false, {}, {"Save"}},
      {"developer and company", {"Save"}, true, true, false, {}, {"Save", "Save"}},
      {"Ann's personal version", {"City", "Notes"}, false, false, true, {"Ann"}, {"Ann on the city"}},
      {"both users after the developer's",
       {"City"}, true, false, true, {"Ann", "Bob"}, {"City", "Ann on the city", "Bob on the city"}},
      // A checked item without the chosen versions adds nothing: the empty document prints.
      {"no such version", {"Notes"}, false, true, false, {}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = Dialog();
    for (const std::string& title : c.checked) {
      pw::TTreeNode* item = ItemTitled(dialog->ToC(), title);
      ASSERT_NE(item, nullptr) << title;
      item->SetChecked(true);
      dialog->ToCItemChecked(&dialog->ToC(), item);
    }
    dialog->prtDeveloper().SetChecked(c.developer);
    dialog->prtCompany().SetChecked(c.company);
    dialog->prtPersonal().SetChecked(c.personal);
    for (int i = 0; i < dialog->Contributions().Count(); ++i)
      dialog->Contributions().SetChecked(
          i, std::find(c.ticked_users.begin(), c.ticked_users.end(), dialog->Contributions().Item(i)) !=
                 c.ticked_users.end());
    for (const fs::path& file : Printed()) fs::remove(file);
    dialog->AdvGlowButton5().Click();
    std::vector<std::string> firsts;
    for (const auto& version : PrintedVersions(dialog->PrintQZ())) firsts.push_back(PrintFirstLine(version));
    EXPECT_EQ(firsts, c.expected);
    EXPECT_EQ(Printed().size(), 1u);
  }
}

TEST_F(PagePrintingTest, TheSelectionCountFollowsTheCheckStates) {
  auto dialog = Dialog();
  // A click on the first item's check box ticks it and counts it.
  dialog->Show();
  pw::Application().ProcessMessages();
  const pw::TPoint box = dialog->ScreenToClient(dialog->ToC().ClientToScreen({20, dialog->ToC().ItemHeight() / 2}));
  pw::SimulateClick(*dialog, box.X, box.Y);
  pw::Application().ProcessMessages();
  EXPECT_TRUE(dialog->ToC().TopItem(0)->Checked());
  EXPECT_EQ(dialog->SelCount().Caption(), "1");
  dialog->AdvGlowButton2().Click();
  dialog->Hide();
  pw::TTreeNode* chapter = ItemTitled(dialog->ToC(), "Customers screen");
  ASSERT_NE(chapter, nullptr);
  dialog->ToC().SetSelected(chapter);
  // "Below" twice on the same branch: the chapter and its nine pages are checked once.
  dialog->AdvGlowButton3().Click();
  EXPECT_EQ(dialog->SelCount().Caption(), "10");
  dialog->AdvGlowButton3().Click();
  EXPECT_EQ(dialog->SelCount().Caption(), "10");
  // One page ticked off by hand, then unticking the branch twice.
  pw::TTreeNode* page = ItemTitled(dialog->ToC(), "Notes");
  page->SetChecked(false);
  dialog->ToCItemChecked(&dialog->ToC(), page);
  EXPECT_EQ(dialog->SelCount().Caption(), "9");
  dialog->AdvGlowButton4().Click();
  dialog->AdvGlowButton4().Click();
  EXPECT_EQ(dialog->SelCount().Caption(), "0");
  // Everything, then nothing: the count never goes below zero or past the items.
  dialog->AdvGlowButton1().Click();
  dialog->AdvGlowButton1().Click();
  EXPECT_EQ(dialog->SelCount().Caption(), "14");
  dialog->AdvGlowButton2().Click();
  EXPECT_EQ(dialog->SelCount().Caption(), "0");
  // With the whole branch unticked again, the print button finds nothing to print.
  dialog->AdvGlowButton5().Click();
  EXPECT_EQ(boxes, std::vector<std::string>{kNothingToPrint});
  EXPECT_EQ(setups, 0);
}

TEST_F(PagePrintingTest, NothingSelectedShowsTheMessageWithoutAPrinterDialog) {
  {
    SCOPED_TRACE("no entry ticked");
    auto dialog = Dialog();
    dialog->AdvGlowButton5().Click();
  }
  {
    SCOPED_TRACE("entries ticked, no version box");
    auto dialog = Dialog();
    dialog->AdvGlowButton1().Click();
    dialog->prtDeveloper().SetChecked(false);
    dialog->prtCompany().SetChecked(false);
    dialog->AdvGlowButton5().Click();
  }
  EXPECT_EQ(boxes, (std::vector<std::string>{kNothingToPrint, kNothingToPrint}));
  EXPECT_EQ(setups, 0);
  EXPECT_TRUE(Printed().empty());
}

TEST_F(PagePrintingTest, ACancelledPrinterSetupPrintsNothing) {
  auto dialog = Dialog();
  dialog->AdvGlowButton1().Click();
  setup_answer = pw::mrCancel;
  dialog->AdvGlowButton5().Click();
  EXPECT_EQ(setups, 1);
  EXPECT_TRUE(Printed().empty());
  // The file typed into the cancelled dialog is not kept for a later job.
  EXPECT_TRUE(printer.OutputFile.empty());
}

TEST_F(PagePrintingTest, ContributionsOfferedByEditLevel) {
  const struct {
    int level;
    std::vector<std::string> offered;
  } cases[] = {
      {1, {"!", "&", "Ann", "Bob"}},
      {2, {"!", "&", "Ann", "Bob"}},
      {3, {"!", "&", "Ann"}},
      {4, {"!", "&", "Ann", "Bob"}},
      {0, {"!", "&", "Ann"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    auto dialog = Dialog(c.level);
    std::vector<std::string> offered;
    for (int i = 0; i < dialog->Contributions().Count(); ++i) offered.push_back(dialog->Contributions().Item(i));
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, c.offered);
    EXPECT_TRUE(dialog->Contributions().Visible());
    EXPECT_TRUE(dialog->prtPersonal().Visible());
  }
}

TEST(PrintableContributionsTest, OtherUsersAreLeftOutAtLevelThreeAndBelowOne) {
  const std::vector<std::string> keys = {"Bob", "!", "ann", "&", "Annette"};
  const struct {
    int level;
    std::vector<std::string> offered;
  } cases[] = {
      {1, keys},
      {2, keys},
      {5, keys},
      {3, {"!", "ann", "&"}},
      {0, {"!", "ann", "&"}},
      {-1, {"!", "ann", "&"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(PrintableContributions(keys, c.level, "Ann"), c.offered);
  }
  EXPECT_TRUE(PrintableContributions({"Bob"}, 3, "Ann").empty());
}

TEST_F(PagePrintingTest, ThePrintMenuItemShowsTheDialogOverTheWholeManual) {
  TqexWUZVForm& viewer = Viewer();
  viewer.GoToContext("Pagewell", "Form1", "");
  int shown = 0;
  on_prints = [&](TwuzPrintsForm& prints) {
    ++shown;
    EXPECT_EQ(prints.ToC().ItemCount(), 14);
    EXPECT_EQ(prints.SelCount().Caption(), "0");
    for (const pw::TTreeNode* item : prints.ToC().AllItems()) {
      EXPECT_TRUE(item->CheckBox());
      EXPECT_FALSE(item->Checked());
    }
    EXPECT_TRUE(prints.prtDeveloper().Checked());
    EXPECT_TRUE(prints.prtCompany().Checked());
    EXPECT_FALSE(prints.prtPersonal().Checked());
    EXPECT_EQ(prints.Contributions().Caption(), " Personal  Contributions ");
    pw::TTreeNode* page = ItemTitled(prints.ToC(), "Versions of a page");
    page->SetChecked(true);
    prints.ToCItemChecked(&prints.ToC(), page);
    prints.AdvGlowButton5().Click();
  };
  viewer.MenuItem("Print1")->Click();
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(Printed(), std::vector<fs::path>{out / "printed.pdf"});
  if (!PrintPdfToTextInstalled()) GTEST_SKIP() << "pdftotext (poppler-utils) is missing: run scripts/setup";
  const std::vector<std::string> pages = pw::PdfPageTexts((out / "printed.pdf").string());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].rfind("Versions of a page", 0), 0u) << pages[0];
}

TEST_F(PagePrintingTest, PrintPagePrintsThePageShown) {
  TqexWUZVForm& viewer = Viewer();
  viewer.GoToContext("Pagewell", "Form1", "SaveButton");
  viewer.showCpyHelp().Click();
  pdf_file = "page.pdf";
  viewer.MenuItem("PrintPage1")->Click();
  EXPECT_EQ(setups, 1);
  ASSERT_EQ(Printed(), std::vector<fs::path>{out / "page.pdf"});
  if (!PrintPdfToTextInstalled()) GTEST_SKIP() << "pdftotext (poppler-utils) is missing: run scripts/setup";
  const std::vector<std::string> pages = pw::PdfPageTexts((out / "page.pdf").string());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("Our rule: ring the customer back"), std::string::npos) << pages[0];

  // Cancelled, nothing more is printed.
  setup_answer = pw::mrCancel;
  viewer.MenuItem("PrintPage1")->Click();
  EXPECT_EQ(Printed().size(), 1u);
}

TEST_F(PagePrintingTest, APrintIntoAMissingFolderSaysItFailed) {
  TqexWUZVForm& viewer = Viewer();
  viewer.GoToContext("Pagewell", "Form1", "SaveButton");
  pdf_file = "no such folder/page.pdf";
  viewer.MenuItem("PrintPage1")->Click();
  EXPECT_EQ(setups, 1);
  EXPECT_TRUE(Printed().empty());
  ASSERT_EQ(boxes, std::vector<std::string>{kPrintNotWritten});

  // The same printer writes the next job where it can.
  boxes.clear();
  pdf_file = "page.pdf";
  viewer.MenuItem("PrintPage1")->Click();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Printed(), std::vector<fs::path>{out / "page.pdf"});
}

TEST_F(PagePrintingTest, ThePictureOfThePageIsPrinted) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdftoppm (poppler-utils) is missing: run scripts/setup";
  TqexWUZVForm& viewer = Viewer();
  viewer.GoToContext("Pagewell", "Form1", "CustomerGrid");
  pdf_file = "list.pdf";
  viewer.MenuItem("PrintPage1")->Click();
  ASSERT_EQ(Printed(), std::vector<fs::path>{out / "list.pdf"});
  EXPECT_TRUE(boxes.empty());

  // The page drawn at 96 dpi: the picture is there, a chequer of blue and yellow squares of
  // about 24 x 24 pixels (a quarter of an inch).
  std::string kept = (fs::temp_directory_path() / "pagewell-printed-picture-XXXXXX").string();
  ASSERT_NE(mkdtemp(kept.data()), nullptr);
  pw::RunTool("pdftoppm -png -r 96 -f 1 -l 1", (out / "list.pdf").string(), " '" + kept + "/page'");
  std::string png;
  for (const auto& entry : fs::directory_iterator(kept)) png = entry.path().string();
  pw::TBitmap page;
  ASSERT_TRUE(page.LoadFromPNG(png)) << "pdftoppm made no picture of the page";
  const auto near = [](pw::TColor pixel, int r, int g, int b) {
    const auto channel = [&](int shift, int want) { return std::abs(static_cast<int>((pixel >> shift) & 0xFF) - want); };
    return channel(0, r) <= 24 && channel(8, g) <= 24 && channel(16, b) <= 24;
  };
  int left = page.Width(), top = page.Height(), right = -1, bottom = -1, yellow = 0;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) {
      yellow += near(page.Pixel(x, y), 0xF0, 0xC8, 0x3C) ? 1 : 0;
      if (!near(page.Pixel(x, y), 0x28, 0x5A, 0xA0)) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  ASSERT_GE(right, 0) << "no pixel of the picture on the printed page; in " << kept;
  EXPECT_NEAR(right - left + 1, 24, 2) << "in " << kept;
  EXPECT_NEAR(bottom - top + 1, 24, 2) << "in " << kept;
  // Half of it yellow, less the edges of the squares that blend where the page is scaled.
  EXPECT_GE(yellow, 150) << "in " << kept;
  if (!HasFailure()) fs::remove_all(kept);
}

}  // namespace
}  // namespace wuz
