/*
 * Runs jobs on the PDF printer and reads the files back with the command-line helpers to check
 * paper, text and file names. A job goes from BeginDoc through its pages to EndDoc, and LastFile
 * then names the result. A device mode given to ResetDC shapes the page started next, or the
 * current one while it is still untouched. Asking for the canvas puts a page to use; a job that
 * never does so ends without a file. A separate test looks at the printer list when no CUPS server
 * answers.
 */
#include "platform/gfx/printer.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/gfx/canvas.h"
#include "tests/platform/gfx/pdf_tools.h"

namespace pw {
namespace {

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side out of each other's directories,
    // which matters because one test expects its directory to be empty.
    dir_ = std::filesystem::temp_directory_path() /
           ("printer_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    printer_.OutputFolder = dir_.string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  TPdfPrinter printer_;
};

TEST_F(PrinterTest, EachPageTakesThePaperOfItsDeviceMode) {
  printer_.SetTitle("three papers");
  TDeviceMode mode;  // A4 portrait
  printer_.SetDevMode(mode);
  ASSERT_TRUE(printer_.BeginDoc());
  EXPECT_TRUE(printer_.Printing());
  // Paper is measured in tenths of a millimetre: 2100 * 300 / 254 gives 2480 pixels at 300 dots
  // per inch.
  EXPECT_EQ(printer_.PhysicalWidth(), 2100 * 300 / 254);
  printer_.Canvas().TextOut(100, 100, "page one");
  mode.PaperSize = DMPAPER_LETTER;
  mode.Orientation = DMORIENT_LANDSCAPE;
  // Page one already has text, so it stays A4 and the new mode takes effect with the page that
  // NewPage starts.
  printer_.ResetDC(mode);
  printer_.NewPage();
  EXPECT_GT(printer_.PhysicalWidth(), printer_.PhysicalHeight());
  printer_.Canvas().TextOut(100, 100, "page two");
  // A user size: width and length as given.
  mode = TDeviceMode{};
  mode.PaperSize = DMPAPER_USER;
  mode.PaperWidth = 1000;
  mode.PaperLength = 1500;
  // Fields tells which members of the mode count, so the user width and length need their flags
  // set here.
  mode.Fields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
  printer_.EndPage();
  // This time the mode changes between EndPage and StartPage, with no page open.
  printer_.ResetDC(mode);
  printer_.StartPage();
  printer_.Canvas().TextOut(10, 10, "third");
  EXPECT_EQ(printer_.PageNumber(), 3);
  ASSERT_TRUE(printer_.EndDoc());
  EXPECT_FALSE(printer_.Printing());
  const std::string file = printer_.LastFile();
  EXPECT_EQ(std::filesystem::path(file).parent_path(), dir_);
  EXPECT_EQ(std::filesystem::path(file).filename(), "three papers.pdf");
  const std::vector<PdfPageSize> sizes = PdfPageSizes(file);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_NEAR(sizes[0].Width, 595.3, 0.5);
  EXPECT_NEAR(sizes[0].Height, 841.9, 0.5);
  EXPECT_NEAR(sizes[1].Width, 792, 0.5);
  EXPECT_NEAR(sizes[1].Height, 612, 0.5);
  // 1000 tenths of a millimetre are 1000 / 254 * 72 = 283.5 points, and 1500 are 425.2.
  EXPECT_NEAR(sizes[2].Width, 1000 / 254.0 * 72, 0.5);
  EXPECT_NEAR(sizes[2].Height, 1500 / 254.0 * 72, 0.5);
  const std::vector<std::string> pages = PdfPageTexts(file);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[0].find("page one"), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find("page two"), std::string::npos) << pages[1];
  EXPECT_NE(pages[2].find("third"), std::string::npos) << pages[2];
}

TEST_F(PrinterTest, AnUntouchedPageStillTakesTheResetDeviceMode) {
  ASSERT_TRUE(printer_.BeginDoc());
  TDeviceMode mode;
  mode.PaperSize = 8;  // A3
  // The mode arrives after BeginDoc but before anything is drawn, so the first page must still
  // change to it.
  printer_.ResetDC(mode);
  // Without this call the job would count as empty and EndDoc would return false.
  printer_.Canvas();
  ASSERT_TRUE(printer_.EndDoc());
  const std::vector<PdfPageSize> sizes = PdfPageSizes(printer_.LastFile());
  ASSERT_EQ(sizes.size(), 1u);
  // A3 is 297 by 420 mm, which is 841.9 by 1190.6 points.
  EXPECT_NEAR(sizes[0].Width, 841.9, 0.5);
  EXPECT_NEAR(sizes[0].Height, 1190.6, 0.5);
}

TEST_F(PrinterTest, JobTitlesNameFilesOnlyInsideTheOutputFolder) {
  // Slashes, backslashes and tabs turn into underscores, outer spaces go, and a title that is
  // empty or just ".." falls back to Document. An ending of .pdf in either case is kept and not
  // doubled.
  const struct {
    const char* title;
    const char* file;
  } cases[] = {
      {"Report", "Report.pdf"},
      {"../../etc/passwd", ".._.._etc_passwd.pdf"},
      {"a\\b\tc", "a_b_c.pdf"},
      {"..", "Document.pdf"},
      {"", "Document.pdf"},
      {"  spaced  ", "spaced.pdf"},
      {"done.PDF", "done.PDF"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintFileName(c.title), c.file) << c.title;
  // The name is cut to 200 characters and ".pdf" adds four more.
  EXPECT_EQ(PrintFileName(std::string(500, 'x')).size(), 204u);
  // A second job of the same title keeps the first file.
  for (int i = 0; i < 2; ++i) {
    printer_.SetTitle("../same");
    ASSERT_TRUE(printer_.BeginDoc());
    printer_.Canvas();
    ASSERT_TRUE(printer_.EndDoc());
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ / ".._same.pdf"));
  EXPECT_EQ(std::filesystem::path(printer_.LastFile()), dir_ / ".._same (2).pdf");
  // Had the slash in "../same" survived, the file would have landed in the parent directory.
  EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "same.pdf"));
}

TEST_F(PrinterTest, AJobThatCannotMakeItsFileDoesNotStart) {
  printer_.OutputFolder = (dir_ / "missing").string();
  EXPECT_FALSE(printer_.BeginDoc());
  EXPECT_FALSE(printer_.Printing());
  EXPECT_FALSE(printer_.EndDoc());
  // Page calls outside a job do nothing.
  printer_.StartPage();
  EXPECT_FALSE(printer_.PageOpen());
  // A canvas with a handle is available even with no job running, so callers may measure or draw
  // without checking first.
  EXPECT_NE(printer_.Canvas().Handle(), nullptr);
  // A job nothing was drawn in leaves no file.
  printer_.OutputFolder = dir_.string();
  ASSERT_TRUE(printer_.BeginDoc());
  // Moving to a new page does not count as drawing, so EndDoc still reports failure and leaves the
  // directory empty.
  printer_.NewPage();
  EXPECT_FALSE(printer_.EndDoc());
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST(PrinterListTest, WithoutACupsServerThePdfPrinterIsTheOnlyPrinter) {
  cupsSetServer("/nonexistent/pagewell-test/cups.sock");
  TPrinterList list = Printers();
  // The default server is put back before the assertions, because a failing ASSERT leaves the test
  // at once.
  cupsSetServer(nullptr);
  ASSERT_EQ(list.Items.size(), 1u);
  EXPECT_EQ(list.Items[0]->Name(), "PDF");
  EXPECT_FALSE(list.CupsServer);
  EXPECT_EQ(list.Status, kNoCupsServer);
  EXPECT_FALSE(list.Items[0]->SupportsDuplex());
  EXPECT_EQ(list.Items[0]->Papers().size(), StandardPapers().size());
}

}  // namespace
}  // namespace pw
