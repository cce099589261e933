// How pictures paint outside the editor: bitmaps reduced by averaging the pixels each device
// pixel covers, metafiles for PDF or as bitmaps through a 300-dpi bitmap, small boxes that
// show no vector drawing, turned pictures, and a JPEG picture printed to PDF going in as its
// own JPEG bytes, once per print run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "platform/core/memory_stream.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/image_codecs.h"
#include "platform/gfx/metafile.h"
#include "platform/gfx/metafile_format.h"
#include "platform/gfx/pdf_document.h"
#include "platform/gfx/picture.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/image_object.h"
#include "tests/platform/gfx/metafile_bytes.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

// 48 x 24 pixels: a green rectangle at (10, 5)-(30, 15) in an enhanced metafile.
std::string PaintTestShapeEmf() {
  pw::testing::EnhancedMetafileBytes e;
  e.Record(37, {0x80000008});
  e.Record(39, {1, 0, 0x00FF00, 0});
  e.Record(37, {1});
  e.Record(43, {10, 5, 30, 15});
  return e.Bytes(1270, 635);
}

void PaintTestWhite(pw::TBitmap& bitmap) {
  bitmap.DC().FillRect({0, 0, bitmap.Width(), bitmap.Height()}, {pw::TBrushStyle::bsSolid, pw::clWhite});
}

// Black and white squares of one pixel.
void PaintTestChecker(pw::TBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) bitmap.SetPixel(x, y, ((x + y) & 1) ? pw::clWhite : pw::clBlack);
}

bool PaintTestLoad(TQZOImage& image, const std::string& ext, const std::string& bytes) {
  pw::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  image.FileExtension = ext;
  return image.LoadFromStream(stream);
}

int PaintTestDiffer(pw::TBitmap& a, pw::TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int differ = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) differ += (a.Pixel(x, y) & 0xFFFFFF) != (b.Pixel(x, y) & 0xFFFFFF);
  return differ;
}

std::size_t PaintTestCount(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

class ImagePaintTest : public DocumentTest {};

TEST_F(ImagePaintTest, HalftoneReductionAveragesTheCoveredPixels) {
  pw::TBitmap source(4, 2);
  const pw::TColor row0[] = {0x000000, 0xFFFFFF, 0x0000FF, 0x0000FF};
  const pw::TColor row1[] = {0x000000, 0xFFFFFF, 0x00FF00, 0x000000};
  for (int x = 0; x < 4; ++x) {
    source.SetPixel(x, 0, row0[x]);
    source.SetPixel(x, 1, row1[x]);
  }
  pw::TBitmap out;
  QZHalftoneReduce(source, 2, 1, out);
  ASSERT_EQ(out.Width(), 2);
  ASSERT_EQ(out.Height(), 1);
  EXPECT_EQ(out.Pixel(0, 0) & 0xFFFFFF, 0x808080u);  // 510 / 4, rounded
  EXPECT_EQ(out.Pixel(1, 0) & 0xFFFFFF, 0x004080u);  // red 510 / 4, green 255 / 4

  // A bitmap picture painted into a box of half its size: grey outside the editor, the
  // nearest pixels (black or white) in it.
  TQZOImage image(&document);
  pw::TPicture picture;
  PaintTestChecker(picture.NewBitmap(8, 8));
  ASSERT_TRUE(image.SetGraphic(picture));
  struct Case {
    std::uint8_t modes;
    bool grey;
  } cases[] = {{0, true}, {qzPaintObjInEditor, false}, {qzPaintObjDestIsPDF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modes);
    pw::TBitmap target(4, 4);
    PaintTestWhite(target);
    image.PaintModes = c.modes;
    image.Paint(&target.Canvas(), {0, 0, 4, 4});
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const pw::TColor px = target.Pixel(x, y) & 0xFFFFFF;
        if (c.grey)
          EXPECT_EQ(px, 0x808080u) << x << "," << y;
        else
          EXPECT_TRUE(px == 0 || px == 0xFFFFFF) << x << "," << y;
      }
  }
}

TEST_F(ImagePaintTest, MetafilesForPDFOrAsBitmapsGoThroughA300DpiBitmap) {
  TQZOImage image(&document);
  ASSERT_TRUE(PaintTestLoad(image, "EMF", PaintTestShapeEmf()));
  image.WidthTW = 720;  // half an inch: 150 x 75 pixels at 300 dpi
  image.HeightTW = 360;
  const pw::TRect box{0, 0, 48, 24};

  // Cairo drawing the same: the metafile played into the 300-dpi bitmap, then averaged down.
  pw::TBitmap at300(150, 75);
  PaintTestWhite(at300);
  image.GetPicture().Metafile()->Play(at300.DC(), {0, 0, 150, 75});
  pw::TBitmap viaBitmap;
  QZHalftoneReduce(at300, 48, 24, viaBitmap);
  pw::TBitmap direct(48, 24);
  PaintTestWhite(direct);
  image.GetPicture().Metafile()->Play(direct.DC(), box);
  ASSERT_GT(PaintTestDiffer(viaBitmap, direct), 0);  // the two roads give different pixels

  struct Case {
    const char* what;
    std::uint8_t modes;
    bool fromShape;
    bool throughBitmap;
  } cases[] = {
      {"as bitmaps", qzPaintObjMetaAsBitmap, false, true},
      {"PDF of a shape's picture", qzPaintObjDestIsPDF, true, true},
      {"PDF of a large picture", qzPaintObjDestIsPDF, false, false},
      {"printer", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    image.FromShape = c.fromShape;
    image.PaintModes = c.modes;
    pw::TBitmap target(48, 24);
    PaintTestWhite(target);
    image.Paint(&target.Canvas(), box);
    EXPECT_EQ(PaintTestDiffer(target, c.throughBitmap ? viaBitmap : direct), 0);
  }

  // The modes reach the picture through the engine's clipped paint.
  pw::TBitmap target(48, 24);
  PaintTestWhite(target);
  image.FromShape = false;
  image.PaintClipped(&target.Canvas(), box, nullptr, 96, 96, qzPaintObjMetaAsBitmap);
  EXPECT_EQ(PaintTestDiffer(target, viaBitmap), 0);
}

TEST_F(ImagePaintTest, VectorMetafilesNeedMoreThanSixUnits) {
  TQZOImage image(&document);
  ASSERT_TRUE(PaintTestLoad(image, "EMF", PaintTestShapeEmf()));
  pw::TBitmap target(20, 20);
  PaintTestWhite(target);
  pw::TBitmap blank(20, 20);
  PaintTestWhite(blank);
  image.Paint(&target.Canvas(), {2, 2, 8, 8});  // 6 x 6
  EXPECT_EQ(PaintTestDiffer(target, blank), 0);
  image.Paint(&target.Canvas(), {0, 0, 20, 10});
  EXPECT_GT(PaintTestDiffer(target, blank), 0);
}

TEST_F(ImagePaintTest, TurnedMetafileIsTheUnturnedPictureTurnedAboutTheCentre) {
  TQZOImage image(&document);
  ASSERT_TRUE(PaintTestLoad(image, "EMF", PaintTestShapeEmf()));
  const pw::TRect box{0, 0, 48, 24};
  pw::TBitmap straight(48, 24);
  PaintTestWhite(straight);
  image.Paint(&straight.Canvas(), box);
  image.SetRotation(180);
  pw::TBitmap turned(48, 24);
  PaintTestWhite(turned);
  image.Paint(&turned.Canvas(), box);
  int differ = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 48; ++x) differ += (turned.Pixel(x, y) & 0xFFFFFF) != (straight.Pixel(47 - x, 23 - y) & 0xFFFFFF);
  EXPECT_EQ(differ, 0);
  EXPECT_FALSE(image.PaintFailed);
}

TEST_F(ImagePaintTest, LargePicturesAreReducedToTheirSizeAt300Dpi) {
  pw::TBitmap source(1210, 4);
  PaintTestChecker(source);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pw_large_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(source.SaveToPNG(path.string()));
  std::ifstream in(path, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  TQZOImage image(&document);
  ASSERT_TRUE(PaintTestLoad(image, "PNG", png));
  image.WidthTW = 288;  // 60 x 4 pixels at 300 dpi
  image.HeightTW = 20;
  pw::TBitmap expected;
  QZHalftoneReduce(source, 60, 4, expected);
  pw::TBitmap printed(60, 4);
  PaintTestWhite(printed);
  image.Paint(&printed.Canvas(), {0, 0, 60, 4});
  EXPECT_EQ(PaintTestDiffer(printed, expected), 0);
  // In the editor the picture is stretched as it is.
  image.PaintModes = qzPaintObjInEditor;
  pw::TBitmap shown(60, 4);
  PaintTestWhite(shown);
  image.Paint(&shown.Canvas(), {0, 0, 60, 4});
  EXPECT_GT(PaintTestDiffer(shown, expected), 0);
}

TEST_F(ImagePaintTest, JPEGPrintedToPDFIsADctStreamOfTheSameBytes) {
  pw::TBitmap source(16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) source.SetPixel(x, y, x < 8 ? 0x2040C0 : 0x10A030);
  std::string jpeg;
  ASSERT_TRUE(pw::EncodeJPEG(source, 90, jpeg));
  TQZOImage image(&document);
  ASSERT_TRUE(PaintTestLoad(image, "JPG", jpeg));
  image.PaintModes = qzPaintObjDestIsPDF;

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pw_jpeg_" + std::to_string(::getpid()) + ".pdf");
  auto printTwice = [&](std::int32_t context) {
    document.RenderContext = context;
    {
      pw::TPdfDocument pdf(path.string(), 300);
      for (int page = 0; page < 2; ++page) {
        pw::TCanvas& canvas = pdf.BeginPage(200, 100);
        image.Paint(&canvas, {30, 30, 330, 180});
        pdf.EndPage();
      }
      pdf.Finish();
    }
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };

  // One print run: the picture goes in once, as its own bytes, however many pages show it.
  const std::string once = printTwice(7);
  EXPECT_NE(once.find("/DCTDecode"), std::string::npos);
  EXPECT_EQ(PaintTestCount(once, jpeg), 1u);
  EXPECT_EQ(image.PDFPictureNumber(), 1);
  EXPECT_EQ(document.EmbeddedJPEGCount, 1);

  // Without a run number every paint embeds it again under a new number.
  const std::string each = printTwice(0);
  EXPECT_EQ(PaintTestCount(each, jpeg), 2u);
  EXPECT_EQ(document.EmbeddedJPEGCount, 3);
  std::filesystem::remove(path);

  // On an ordinary bitmap the picture's pixels are drawn and nothing fails.
  pw::TBitmap target(16, 8);
  PaintTestWhite(target);
  image.Paint(&target.Canvas(), {0, 0, 16, 8});
  EXPECT_NE(target.Pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_FALSE(image.PaintFailed);
}

}  // namespace
}  // namespace qz::doc::testing
