/*
 * Draws pages through the canvas that the PDF document hands out, then checks what the document
 * reports and, in the first test, the raw bytes of the finished file. Page sizes go in as points
 * and come back as pixels at the document's resolution. The fixture gives a test its own directory
 * and removes it afterwards, so files of one test do not reach another.
 */
#include "platform/gfx/pdf_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"

namespace pw {
namespace {

class PdfDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pdf_document_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static int Count(const std::string& text, const std::regex& pattern) {
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
  }
  std::filesystem::path dir_;
};

TEST_F(PdfDocumentTest, PagesKeepTheirSizeAndPictures) {
  const auto path = dir_ / "two.pdf";
  {
    // The enclosing block destroys the document before the file is read, so the bytes checked
    // below are the finished ones.
    TPdfDocument pdf(path.string(), 144);
    ASSERT_TRUE(pdf.Ok());
    TCanvas& first = pdf.BeginPage(144, 72);
    // 144 points at 144 dots per inch are 144 * 144 / 72 = 288 pixels, and 72 points are 144.
    EXPECT_EQ(pdf.PageWidth(), 288);
    EXPECT_EQ(pdf.PageHeight(), 144);
    EXPECT_EQ(first.Handle()->LogPixelsX(), 144);
    EXPECT_EQ(first.Pixel(10, 10), clWhite);
    first.Brush().SetColor(clRed);
    first.FillRect(Rect(0, 0, 20, 20));
    EXPECT_EQ(first.Pixel(10, 10), clRed);
    pdf.BeginPage(612, 792);  // ends the first page
    pdf.EndPage();
    EXPECT_EQ(pdf.PageCount(), 2);
  }
  const std::string bytes = Read(path);
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes.compare(0, 8, "%PDF-1.4"), 0);
  EXPECT_NE(bytes.rfind("%%EOF"), std::string::npos);
  // The class [^s] keeps the page tree node, /Type /Pages, out of the count.
  EXPECT_EQ(Count(bytes, std::regex("/Type\\s*/Page[^s]")), 2);
  EXPECT_EQ(Count(bytes, std::regex("/MediaBox\\s*\\[\\s*0 0 144 72\\s*\\]")), 1);
  EXPECT_EQ(Count(bytes, std::regex("/MediaBox\\s*\\[\\s*0 0 612 792\\s*\\]")), 1);
  EXPECT_GE(Count(bytes, std::regex("/Subtype\\s*/Image")), 1);
}

TEST_F(PdfDocumentTest, UnwritableFileStillGivesACanvas) {
  // The directory "missing" is not created, so the file cannot be opened.
  TPdfDocument pdf((dir_ / "missing" / "x.pdf").string());
  EXPECT_FALSE(pdf.Ok());
  TCanvas& canvas = pdf.BeginPage(72, 72);
  canvas.FillRect(Rect(0, 0, 5, 5));
  pdf.EndPage();
  EXPECT_EQ(pdf.PageCount(), 0);
}

TEST_F(PdfDocumentTest, HugePagesAreCapped) {
  TPdfDocument pdf((dir_ / "big.pdf").string(), 600);
  pdf.BeginPage(1e9, 10);
  EXPECT_EQ(pdf.PageWidth(), 20000);
  // 10 points at 600 dots per inch are 83.3 pixels, rounded up to 84, while the width runs into
  // the cap.
  EXPECT_EQ(pdf.PageHeight(), 84);
}

}  // namespace
}  // namespace pw
