/*
 * Drives the editor's print calls against a printer that writes PDF files into a folder of the
 * test's own, then reads the files back to see which pages came out, in which order and at what
 * size. The fixture installs its counting printer in the shared editor environment, and each test
 * loads a small document, prints, checks and clears the folder before it prints again. The
 * environment, the no-printer flag and the editor's print parameters carry state from one print
 * call to the next, so tests that change them mid-way put them back or rely on the teardown.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/core/number_text.h"
#include "platform/core/str_convert.h"
#include "platform/gfx/printer.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/print_parameter.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/paint/paint_engine.h"
#include "tests/platform/gfx/pdf_tools.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor {
namespace {

using doc::TQZPageRange;
using doc::TQZPrintOption;

// Counts every device-mode hand-back.
class CountingPrinter : public pw::TPdfPrinter {
 public:
  CountingPrinter() : pw::TPdfPrinter(150) {}
  // Counts first and then forwards, so the base printer still takes on the mode and the tests can
  // read it back through DevMode().
  void SetDevMode(const pw::TDeviceMode& mode) override {
    ++Writes;
    pw::TPdfPrinter::SetDevMode(mode);
  }
  void ResetDC(const pw::TDeviceMode& mode) override {
    ++Writes;
    pw::TPdfPrinter::ResetDC(mode);
  }
  // Covers both ways of setting the mode; a test sets it to 0 just before the print it wants to
  // measure.
  int Writes = 0;
};

class EditorPrintTest : public testing::EditorTest {
 protected:
  // The process id and the test name together make the folder unique, so test processes running
  // side by side do not find each other's files. The printer goes in last, once its output folder
  // is set.
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("editor_print_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    editor = AddEditor();
    ShowForm();
    savedNoPrinter = NoPrinterInstalled;  // as the editors' start-up found it
    printer.OutputFolder = dir.string();
    QZEditorStartup()->SetPrinter(&printer);
  }
  // Checks that the test left no job open and no page run marked as active. The environment was
  // given the address of a fixture member, so that pointer is taken out here, before the fixture
  // is destroyed.
  void TearDown() override {
    TScrivloEnviroment* environment = QZEditorStartup();
    EXPECT_EQ(environment->PrintJobNesting, 0);
    EXPECT_FALSE(environment->PrintPagesRunning);
    environment->SetPrinter(nullptr);
    NoPrinterInstalled = savedNoPrinter;
    std::filesystem::remove_all(dir);
  }
  // A document of n pages, each holding "Page k" alone.
  void LoadPages(int n) {
    std::string text = "Page 1";
    // The form feed goes between pages and not after the last: n = 3 gives "Page 1\fPage 2\fPage
    // 3", which lays out as three pages.
    for (int k = 2; k <= n; ++k) text += "\fPage " + std::to_string(k);
    editor->LoadFromString(text, "ANSI", true);
    editor->ReformatAll(true, false);
    Run();
    // A fatal assertion leaves only this helper, so after a wrong page count the calling test
    // still runs on.
    ASSERT_EQ(editor->Engine().DesktopPageCount(), n);
  }
  // Lists every entry, a subfolder included, in no defined order. Index 0 is therefore only
  // meaningful when the folder holds a single file.
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    return files;
  }
  // The page numbers the one printed file shows, in order.
  std::vector<int> PrintedPages() {
    const auto files = Files();
    // Zero files is a failure as well, so tests that expect nothing to be printed check
    // Files().empty() instead of calling this.
    if (files.size() != 1) {
      ADD_FAILURE() << files.size() << " files printed";
      return {};
    }
    std::vector<int> pages;
    const std::regex number(R"(Page (\d+))");
    for (const std::string& text : pw::PdfPageTexts(files[0].string())) {
      std::smatch m;
      // A page without a number is entered as 0 rather than skipped, which keeps the positions
      // aligned and makes the comparison fail visibly.
      pages.push_back(std::regex_search(text, m, number) ? std::stoi(m[1]) : 0);
    }
    return pages;
  }
  void ClearFiles() {
    // Files() returns a finished list, so removing entries does not disturb a directory walk in
    // progress.
    for (const auto& file : Files()) std::filesystem::remove(file);
  }

  std::filesystem::path dir;
  testing::CountingEditor* editor = nullptr;
  CountingPrinter printer;
  bool savedNoPrinter = false;
};

TEST_F(EditorPrintTest, APageListPrintsItsItemsAsOneDocument) {
  LoadPages(9);
  // A backward range inside a list is turned round: "9-7" prints 7, 8, 9. PrintPages treats such a
  // range differently and counts down.
  EXPECT_TRUE(editor->PrintPageList("1 3-5 9-7"));
  EXPECT_EQ(PrintedPages(), (std::vector<int>{1, 3, 4, 5, 7, 8, 9}));
  // The pages keep the document's paper and text.
  const auto sizes = pw::PdfPageSizes(Files()[0].string());
  ASSERT_EQ(sizes.size(), 7u);
  const TTextHeader& header = editor->GetRTFData()->PageHeader();
  for (const auto& size : sizes) {
    // Header sizes are in twips, 20 to a point, while PDF sizes are in points: a width of 11906
    // becomes 595.3.
    EXPECT_NEAR(size.Width, header.GetPageWidth() / 20.0, 1.0);
    EXPECT_NEAR(size.Height, header.GetPageHeight() / 20.0, 1.0);
  }
}

TEST_F(EditorPrintTest, ListsAndRangesPrintTheirPagesInOrder) {
  LoadPages(9);
  // Quotes, commas and blanks all separate items. A range is cut at the last page, so "8-12" gives
  // 8 and 9 of nine pages, while "12" alone matches no page, returns false and leaves no file.
  const struct {
    const char* list;
    bool result;
    std::vector<int> pages;  // empty: no file
  } cases[] = {
      {"0", false, {}},
      {"0-0", false, {}},
      {"2,\"4\"  6", true, {2, 4, 6}},
      {"8-12", true, {8, 9}},
      {"12", false, {}},
      {"@@ODD@@", true, {1, 3, 5, 7, 9}},
      {"@@EVEN@@", true, {2, 4, 6, 8}},
      {"", true, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(editor->PrintPageList(c.list), c.result);
    if (c.pages.empty()) {
      EXPECT_TRUE(Files().empty());
    } else {
      EXPECT_EQ(PrintedPages(), c.pages);
    }
    // Odd and even lists must not leave their choice of sides behind in the parameters, or the
    // next case would lose pages.
    EXPECT_EQ(editor->PrintParameter().PageSides, doc::TQZPageSides::qzsAll);
    ClearFiles();
  }
}

TEST_F(EditorPrintTest, RangesRunInEitherDirectionAndStopAtTheLastPage) {
  LoadPages(6);
  // The direction is kept here: from 5 to 2 prints 5, 4, 3, 2.
  EXPECT_TRUE(editor->PrintPages(5, 2));
  EXPECT_EQ(PrintedPages(), (std::vector<int>{5, 4, 3, 2}));
  ClearFiles();
  // The upper end is cut to page 6, so INT_MAX serves as "to the end" and must not overflow the
  // page loop.
  EXPECT_TRUE(editor->PrintPages(1, INT_MAX));
  EXPECT_EQ(PrintedPages(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  ClearFiles();
  EXPECT_TRUE(editor->PrintPages(9, 0));  // from the last page down to the first
  EXPECT_EQ(PrintedPages(), (std::vector<int>{6, 5, 4, 3, 2, 1}));
  ClearFiles();
  // Both ends lie past page 6, so nothing is printed. The call before it had ends outside the
  // document too, but its range spanned the pages and was cut to 6 down to 1.
  EXPECT_FALSE(editor->PrintPages(7, 8));
  EXPECT_TRUE(Files().empty());
}

TEST_F(EditorPrintTest, EvenPagesOfAOnePageDocumentPrintNothing) {
  LoadPages(1);
  // With no page 2 the call returns false and leaves no empty document behind. The sides must be
  // restored on this path as well.
  EXPECT_FALSE(editor->PrintPageList("@@EVEN@@"));
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(editor->PrintParameter().PageSides, doc::TQZPageSides::qzsAll);
}

TEST_F(EditorPrintTest, TheDefaultListFollowsThePrintParameters) {
  LoadPages(4);
  doc::TQZPrintParameter& parameters = editor->PrintParameter();
  parameters.PageRange = TQZPageRange::qzrPageList;
  parameters.PageList = "4 2";
  EXPECT_TRUE(editor->PrintPageList("@@DEFAULT@@"));
  EXPECT_EQ(PrintedPages(), (std::vector<int>{4, 2}));
  ClearFiles();
  // PageList still holds "4 2" at this point; it has no effect unless PageRange selects the list.
  parameters.PageRange = TQZPageRange::qzrAllPages;
  EXPECT_TRUE(editor->PrintPageList("@@DEFAULT@@"));
  EXPECT_EQ(PrintedPages(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(EditorPrintTest, AnItemThatIsNoNumberEndsTheJobAndRaises) {
  LoadPages(3);
  // Set to a value other than qzsAll, so that restoring the caller's choice can be told apart from
  // a plain reset.
  editor->PrintParameter().PageSides = doc::TQZPageSides::qzsOdd;
  // Page 1 is printed before "x" is reached, and the exception stops the list there, so page 3 is
  // missing although it is odd too.
  EXPECT_THROW(editor->PrintPageList("1 x 3"), pw::EConvertError);
  EXPECT_EQ(editor->PrintParameter().PageSides, doc::TQZPageSides::qzsOdd);
  // The job begun for page 1 was ended: its file is complete.
  EXPECT_EQ(PrintedPages(), (std::vector<int>{1}));
  editor->PrintParameter().PageSides = doc::TQZPageSides::qzsAll;
}

TEST_F(EditorPrintTest, NestedJobsMakeOnePrinterDocument) {
  LoadPages(3);
  TScrivloEnviroment* environment = QZEditorStartup();
  // Only the outermost begin returns true. The nested one returns false but still counts, so it
  // needs its own end.
  EXPECT_TRUE(editor->BeginPrintJob("", 0));
  EXPECT_FALSE(editor->BeginPrintJob("", 0));
  EXPECT_EQ(environment->PrintJobNesting, 2);
  // Inside an open job, print calls add their pages to its document in call order, which is why
  // the file shows 3 and then 1.
  EXPECT_TRUE(editor->PrintPages(3, 3));
  EXPECT_TRUE(editor->PrintPageList("1"));
  EXPECT_FALSE(editor->EndPrintJob());
  // After the inner end the file already exists, but the printer is still busy with it; the outer
  // end completes it.
  EXPECT_TRUE(Files().size() == 1 && printer.Printing());
  EXPECT_TRUE(editor->EndPrintJob());
  EXPECT_FALSE(printer.Printing());
  EXPECT_EQ(PrintedPages(), (std::vector<int>{3, 1}));
  EXPECT_EQ(environment->PrintedPageCount, 2);
  // One end too many is forgiven.
  EXPECT_TRUE(editor->EndPrintJob());
  EXPECT_EQ(environment->PrintJobNesting, 0);
  EXPECT_EQ(editor->PrintJobCount, -1);
  // The surplus end took the editor's count to -1 while the environment's nesting stayed at 0, so
  // the counts are set back by hand.
  editor->PrintJobCount = 0;
  editor->GetRTFData()->PrintJobCount = 0;
}

TEST_F(EditorPrintTest, EachPrintRunGivesTheDocumentAFreshRenderContext) {
  LoadPages(2);
  EXPECT_TRUE(editor->BeginPrintJob("", 0));
  const std::int32_t first = editor->GetRTFData()->RenderContext;
  EXPECT_GT(first, 0);
  EXPECT_FALSE(editor->BeginPrintJob("", 0));  // a nested job is the same run
  EXPECT_EQ(editor->GetRTFData()->RenderContext, first);
  EXPECT_FALSE(editor->EndPrintJob());
  EXPECT_TRUE(editor->EndPrintJob());
  // Both ends have run, so this list opens a job of its own and must get a higher context number
  // than the first.
  EXPECT_TRUE(editor->PrintPageList("1"));
  EXPECT_GT(editor->GetRTFData()->RenderContext, first);
  editor->PrintJobCount = 0;
  editor->GetRTFData()->PrintJobCount = 0;
}

TEST_F(EditorPrintTest, JobTitlesBecomeFileNamesInThePrintersFolder) {
  LoadPages(1);
  editor->PrintParameter().PrintTitle = "../a/b:c*d?e\\f";
  EXPECT_TRUE(editor->PrintPages(1, 1));
  // Each slash, colon, star, question mark and backslash becomes one underscore while dots stay.
  // With no separator left, the name cannot lead out of the output folder.
  EXPECT_EQ(printer.Title(), ".._a_b_c_d_e_f");
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_EQ(Files()[0], dir / ".._a_b_c_d_e_f.pdf");
  // Without a title the job is named after the time, without its colons.
  CountingPrinter untitled;
  // A subfolder keeps this PDF apart from the first one.
  untitled.OutputFolder = (dir / "untitled").string();
  std::filesystem::create_directories(untitled.OutputFolder);
  QZEditorStartup()->SetPrinter(&untitled);
  editor->PrintParameter().PrintTitle = "";
  EXPECT_TRUE(editor->PrintPages(1, 1));
  // The untitled printer is a local object, so the fixture's printer is put back before it goes
  // out of scope.
  QZEditorStartup()->SetPrinter(&printer);
  // A job started at 14:05:09 is titled "Printing 14_05_09".
  EXPECT_TRUE(std::regex_match(untitled.Title(), std::regex("Printing \\d\\d_\\d\\d_\\d\\d"))) << untitled.Title();
}

// Page fields show the job's page count when the options ask for it.
TEST_F(EditorPrintTest, PrintPageNumbersCountThePagesOfTheJob) {
  editor->LoadFromString("A\fB\fC", "ANSI", true);
  for (TParagraph* par = editor->GetBody()->FirstPar; par != nullptr; par = par->NextSibling) {
    auto* field = new doc::TQZTextObj();
    field->SetObjType(doc::qzobjTextObject);
    field->SetName("PAGE");
    // Inserting at CharCount puts the field behind the paragraph's text, so the first page reads
    // "A1".
    par->InsertObject(par->CharCount, field, 1, par->AttrWordAt(0));
  }
  editor->ReformatAll(true, false);
  Run();
  ASSERT_EQ(editor->Engine().DesktopPageCount(), 3);
  // Reads the file and then clears the folder, so the next print again finds it empty and index 0
  // is the new file.
  const auto texts = [this] {
    std::vector<std::string> pages;
    for (const std::string& text : pw::PdfPageTexts(Files()[0].string())) pages.push_back(pw::TrimText(text));
    ClearFiles();
    return pages;
  };
  EXPECT_TRUE(editor->PrintPageList("3 1"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"C3", "A1"}));
  // With the option on, the field shows the position within the job: page 3 is printed first and
  // reads "C1", page 1 follows as "A2".
  editor->PrintParameter().PrintOptions.Include(TQZPrintOption::qzUsePrintPageNumber);
  EXPECT_TRUE(editor->PrintPageList("3 1"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"C1", "A2"}));
  // A range printed on its own starts its job inside PrintPages: the page's own numbers.
  EXPECT_TRUE(editor->PrintPages(3, 3));
  EXPECT_EQ(texts(), (std::vector<std::string>{"C3"}));
  editor->PrintParameter().PrintOptions.Exclude(TQZPrintOption::qzUsePrintPageNumber);
}

TEST_F(EditorPrintTest, WithoutAPrinterNothingPrints) {
  LoadPages(2);
  // A global flag; TearDown puts back the value saved in SetUp.
  NoPrinterInstalled = true;
  EXPECT_FALSE(editor->PrintPageList("1-2"));
  EXPECT_FALSE(editor->PrintPages(1, 2));
  EXPECT_FALSE(editor->BeginPrintJob("x", 0));
  EXPECT_FALSE(editor->EndPrintJob());
  EXPECT_TRUE(Files().empty());
}

TEST_F(EditorPrintTest, PrintingInsideTheSetUpIsRefused) {
  LoadPages(2);
  int calls = 0;
  editor->OnSetupPrinterEvent = [&](pw::TObject*, doc::TQZPrintParameter&, pw::TPrinter*, bool, pw::TDeviceMode&, int,
                                    TParagraph*, int, paint::DesktopPageRec*, qz::TQZVirtPage*, std::uint8_t&) {
    // The second set-up call comes while the outer PrintPages is still running, so this inner call
    // must throw. The exception passes through the handler and the outer call to the catch below.
    if (++calls == 2) editor->PrintPages(1, 1);
  };
  try {
    editor->PrintPages(1, 2);
    ADD_FAILURE() << "no error";
  } catch (const pw::Exception& e) {
    EXPECT_STREQ(e.what(), "Illegal Recursion in PrintPages()!");
  }
  // The handler refers to the local counter, so it is removed before the test returns.
  editor->OnSetupPrinterEvent = nullptr;
  EXPECT_TRUE(editor->PrintPages(2, 2));  // the guard and the job are cleared again
}

// Pages sized like papers, near them or like none.
TEST_F(EditorPrintTest, PagesGetTheMatchingPaperOrAUserSize) {
  const struct {
    int width, height;
    bool landscape;
    // A page within 80 twips of A4 on both sides still gets A4; one that is 100 twips too wide
    // becomes a user size.
    std::int16_t paper;
    std::int16_t orientation;
    // In tenths of a millimetre, which is twips * 254 / 1440, rounded: 12240 gives 2159, 12006
    // gives 2118 and 10000 gives 1764.
    int tenthsWidth, tenthsLength;  // 0: not checked
  } cases[] = {
      {11906, 16838, false, pw::DMPAPER_A4, pw::DMORIENT_PORTRAIT, 0, 0},
      {12240, 15840, false, pw::DMPAPER_LETTER, pw::DMORIENT_PORTRAIT, 2159, 2794},
      {11906 + 80, 16838 - 80, false, pw::DMPAPER_A4, pw::DMORIENT_PORTRAIT, 2100, 2970},
      {11906 + 100, 16838, false, pw::DMPAPER_USER, pw::DMORIENT_PORTRAIT, 2118, 2970},
      {10000, 10000, false, pw::DMPAPER_USER, pw::DMORIENT_PORTRAIT, 1764, 1764},
      {11906, 16838, true, pw::DMPAPER_A4, pw::DMORIENT_LANDSCAPE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.landscape ? " landscape" : ""));
    LoadPages(1);
    TTextHeader& header = editor->GetRTFData()->PageHeader();
    header.SetPageWidth(c.width);
    header.SetPageHeight(c.height);
    header.SetLandscape(c.landscape);
    // The new header sizes reach the laid-out pages only through this reformat.
    editor->ReformatAll(true, false);
    Run();
    // Clears the paper left by the previous case, so that the values checked below come from this
    // print.
    printer.SetDevMode(pw::TDeviceMode{});
    ASSERT_TRUE(editor->PrintPages(1, 1));
    const pw::TDeviceMode& mode = printer.DevMode();
    EXPECT_EQ(mode.PaperSize, c.paper);
    EXPECT_EQ(mode.Orientation, c.orientation);
    if (c.tenthsWidth != 0) {
      EXPECT_EQ(mode.PaperWidth, c.tenthsWidth);
      EXPECT_EQ(mode.PaperLength, c.tenthsLength);
    }
    const auto sizes = pw::PdfPageSizes(Files()[0].string());
    ASSERT_EQ(sizes.size(), 1u);
    // Landscape pages come out wide.
    EXPECT_NEAR(sizes[0].Width, (c.landscape ? c.height : c.width) / 20.0, 6.0);
    EXPECT_NEAR(sizes[0].Height, (c.landscape ? c.width : c.height) / 20.0, 6.0);
    ClearFiles();
  }
  TTextHeader& header = editor->GetRTFData()->PageHeader();
  header.SetLandscape(false);
}

TEST_F(EditorPrintTest, KeepingThePrinterDefaultsNeverTouchesTheDeviceMode) {
  LoadPages(2);
  TTextHeader& header = editor->GetRTFData()->PageHeader();
  // A square page that matches no paper would normally call for a user size, so an untouched mode
  // shows that the option was obeyed.
  header.SetPageWidth(10000);
  header.SetPageHeight(10000);
  editor->ReformatAll(true, false);
  Run();
  editor->PrintParameter().PrintOptions.Include(TQZPrintOption::qzDoNotChangePrinterDefaults);
  printer.Writes = 0;
  EXPECT_TRUE(editor->PrintPageList("1-2"));
  EXPECT_EQ(printer.Writes, 0);
  EXPECT_EQ(printer.DevMode().PaperSize, pw::DMPAPER_A4);
  EXPECT_EQ(printer.DevMode().Fields, 0u);
  // The sheet keeps the A4 width of 595.3 points, although the document's 10000 twips would make
  // 500.
  for (const auto& size : pw::PdfPageSizes(Files()[0].string())) EXPECT_NEAR(size.Width, 595.3, 0.5);
  ClearFiles();
  // A handler makes the set-up run: it sees each page and what the page needs.
  std::vector<std::pair<int, std::uint8_t>> seen;
  editor->OnSetupPrinterEvent = [&](pw::TObject*, doc::TQZPrintParameter&, pw::TPrinter*, bool, pw::TDeviceMode&,
                                    int page, TParagraph* par, int, paint::DesktopPageRec*, qz::TQZVirtPage*,
                                    std::uint8_t& fields) {
    seen.emplace_back(page, fields);
    EXPECT_NE(par, nullptr);
  };
  EXPECT_TRUE(editor->PrintPageList("1-2"));
  EXPECT_GT(printer.Writes, 0);
  ASSERT_GE(seen.size(), 2u);
  // The first call arrives with page number 0 and asks for the page size alone.
  EXPECT_EQ(seen.front(), (std::pair<int, std::uint8_t>{0, qzPageSize}));
  EXPECT_EQ(printer.DevMode().PaperSize, pw::DMPAPER_USER);
  editor->OnSetupPrinterEvent = nullptr;
  editor->PrintParameter().PrintOptions.Exclude(TQZPrintOption::qzDoNotChangePrinterDefaults);
}

}  // namespace
}  // namespace qz::editor
