// Picture objects: format choice by signature and extension, kept PNG bytes, JPEG and BMP
// output, export names, RTF picture output and the sizes read from RTF picture data, and
// hostile picture files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/memory_stream.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_codecs.h"
#include "platform/gfx/picture.h"
#include "richtext/document/image_object.h"
#include "richtext/document/text_obj.h"

namespace qz::doc::testing {
namespace {

namespace fs = std::filesystem;

// Colours are 0x00BBGGRR, so odd x + y gives red and even gives green: (0,0) is green and (1,0) is
// red. Later pixel checks depend on this.
void Paint(pw::TBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) bitmap.SetPixel(x, y, ((x + y) & 1) ? 0x0000FF : 0x00FF00);
}

// A checked bitmap of the size, kept until the test ends.
const pw::TBitmap& Checker(int w, int h) {
  // The vector holds pointers, so the references returned earlier stay valid when it grows;
  // bitmaps stored by value would move. Each call adds one more and none is dropped before the
  // process exits.
  static std::vector<std::unique_ptr<pw::TBitmap>> bitmaps;
  bitmaps.push_back(std::make_unique<pw::TBitmap>(w, h));
  Paint(*bitmaps.back());
  return *bitmaps.back();
}

std::string PNGBytes(int w, int h) {
  // The process id keeps test processes running side by side off each other's file. Calls within
  // one process share the name, so each must read and remove its file before the next.
  const fs::path path = fs::temp_directory_path() / ("img_" + std::to_string(::getpid()) + ".png");
  Checker(w, h).SaveToPNG(path.string());
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  fs::remove(path);
  return bytes;
}

std::string JPEGBytes(int w, int h) {
  std::string out;
  EXPECT_TRUE(pw::EncodeJPEG(Checker(w, h), 90, out));
  return out;
}

pw::TMemoryStream ImageStreamOf(const std::string& bytes) {
  pw::TMemoryStream stream;
  // Writing leaves the position at the end, so the stream is rewound before it is handed out; a
  // loader would otherwise start reading past the data. Empty input gives an empty stream without
  // a write.
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

std::string StreamContents(pw::TMemoryStream& stream) {
  // Takes the whole stream wherever its position stood, and leaves the position at the end.
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// The extension goes in first because the load reads it to choose a format and may replace it on
// success, as the rows with an extAfter differing from ext show.
bool LoadImageBytes(TQZOImage& image, const std::string& ext, const std::string& bytes) {
  image.FileExtension = ext;
  pw::TMemoryStream stream = ImageStreamOf(bytes);
  return image.LoadFromStream(stream);
}

TEST(ImageObject, FormatChoiceBySignatureAndExtension) {
  const std::string bmp = pw::EncodeBMP(Checker(3, 2));
  std::string exif = JPEGBytes(4, 4);  // turn the JFIF marker into an APP1 one
  // Byte 3 is the second byte of the marker after the start-of-image pair, and bytes 6 to 9 are
  // the tag behind the segment length. "Exif" is as long as "JFIF", so the length and everything
  // after it still fit.
  exif[3] = static_cast<char>(0xE1);
  exif.replace(6, 4, "Exif");
  // An extension decides over the signature: BMP bytes named PNG are refused, and the Exif JPEG
  // loads only when named "jpeg". With no extension the signature decides, and "BMxx" shows that
  // two matching letters are not enough.
  struct Case {
    const char* ext;
    std::string bytes;
    bool loads;
    const char* extAfter;
    TQZGraphicKind kind;
  } cases[] = {
      {"", bmp, true, "BMP", TQZGraphicKind::Bitmap},
      {"PNG", bmp, false, "PNG", TQZGraphicKind::None},
      {".png", PNGBytes(5, 3), true, "PNG", TQZGraphicKind::PNG},
      {"", PNGBytes(5, 3), true, "PNG", TQZGraphicKind::PNG},
      {"", JPEGBytes(6, 6), true, "JPG", TQZGraphicKind::JPEG},
      {"", exif, false, "", TQZGraphicKind::None},
      {"jpeg", exif, true, "JPG", TQZGraphicKind::JPEG},
      {"", "BMxx", false, "", TQZGraphicKind::None},
      {"TXT", "hello world", false, "TXT", TQZGraphicKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + "/" + std::to_string(c.bytes.size()));
    TQZOImage image(nullptr);
    EXPECT_EQ(LoadImageBytes(image, c.ext, c.bytes), c.loads);
    EXPECT_EQ(image.GraphicKind(), c.kind);
    // The kind is checked for every row, but extAfter only for those that load.
    if (c.loads) {
      EXPECT_EQ(image.FileExtension, c.extAfter);
    }
  }
}

TEST(ImageObject, PNGSavedAgainIsByteIdentical) {
  const std::string png = PNGBytes(7, 5);
  TQZOImage image(nullptr);
  ASSERT_TRUE(LoadImageBytes(image, "", png));
  EXPECT_EQ(image.GetPicture().Width(), 7);
  EXPECT_TRUE(image.HasRasterGraphic());
  pw::TMemoryStream out;
  ASSERT_TRUE(image.GetSaveFormat(out));
  // Whole files are compared, not pixels, so a picture encoded again with other chunks or
  // compression would fail here.
  EXPECT_EQ(StreamContents(out), png);
  EXPECT_EQ(image.GetFileExtension(), "PNG");
}

// A GIF of 4 x 1 pixels: red, red, blue, blue (a clear code before every pixel code).
std::string GIFBytes() {
  static const unsigned char kGif[] = {
      'G', 'I', 'F', '8', '9', 'a', 4, 0, 1, 0, 0x91, 0, 0,               // screen, 4-colour table
      0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0,                           // red, blue, black, black
      0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0,                                    // the image
      2, 4, 0x04, 0xC1, 0x30, 0x05, 0,                                    // its codes
      0x3B};
  // The length is passed because the data contains zero bytes; a string built from the pointer
  // alone would end at the first of them.
  return std::string(reinterpret_cast<const char*>(kGif), sizeof kGif);
}

TEST(ImageObject, AGIFPictureIsKeptAndSavedAsPNG) {
  TQZOImage image(nullptr);
  ASSERT_TRUE(LoadImageBytes(image, "GIF", GIFBytes()));
  EXPECT_EQ(image.GraphicKind(), TQZGraphicKind::PNG);
  EXPECT_EQ(image.GetFileExtension(), "PNG");
  pw::TMemoryStream out;
  ASSERT_TRUE(image.GetSaveFormat(out)) << "a GIF picture wrote no bytes";
  EXPECT_EQ(image.FileExtension, "PNG");

  // What was saved reads back as the same pixels.
  TQZOImage again(nullptr);
  // No extension is given, so the saved bytes must be recognised as PNG by their signature alone.
  ASSERT_TRUE(LoadImageBytes(again, "", StreamContents(out)));
  ASSERT_NE(again.GetPicture().Bitmap(), nullptr);
  const pw::TBitmap& pixels = *again.GetPicture().Bitmap();
  ASSERT_EQ(pixels.Width(), 4);
  ASSERT_EQ(pixels.Height(), 1);
  const pw::TColor expected[] = {pw::clRed, pw::clRed, pw::clBlue, pw::clBlue};
  // The mask drops the top byte, leaving only the three colour channels to compare.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels.Pixel(x, 0) & 0xFFFFFF, expected[x]) << x;

  // Into a document's RTF it goes as PNG data as well.
  TQZPictureRTFOutput rtf;
  TQZTextObj holder;
  EXPECT_TRUE(image.WriteRTFPict(rtf, holder));
  EXPECT_NE(rtf.Text.find("\\pngblip"), std::string::npos) << rtf.Text;
}

TEST(ImageObject, JPEGAndBitmapSaveInTheirOwnFormat) {
  const std::string jpeg = JPEGBytes(8, 8);
  TQZOImage image(nullptr);
  ASSERT_TRUE(LoadImageBytes(image, "JPG", jpeg));
  pw::TMemoryStream out;
  ASSERT_TRUE(image.GetSaveFormat(out));
  // JPEG is lossy, so equal bytes mean that the loaded data was written back instead of the pixels
  // being encoded again.
  EXPECT_EQ(StreamContents(out), jpeg);

  const std::string bmp = pw::EncodeBMP(Checker(3, 2));
  TQZOImage bitmap(nullptr);
  ASSERT_TRUE(LoadImageBytes(bitmap, "", bmp));
  // (1,0) is red in the checker. Rows read upside down would give green here, and swapped red and
  // blue channels would give 0xFF0000.
  EXPECT_EQ(bitmap.GetPicture().Bitmap()->Pixel(1, 0), 0x0000FFu);
  pw::TMemoryStream saved;
  ASSERT_TRUE(bitmap.GetSaveFormat(saved));
  EXPECT_EQ(StreamContents(saved), bmp);
  EXPECT_EQ(bitmap.FileExtension, "BMP");
}

TEST(ImageObject, ExportNamesAreNumberedAndReused) {
  const fs::path folder = fs::temp_directory_path() / ("img_export_" + std::to_string(::getpid()));
  // Leftovers from an earlier process with the same id would shift the numbering, so the folder
  // starts out empty.
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "pic_0001.PNG") << "x";
  std::ofstream(folder / "pic_0002.PNG") << "x";
  TQZOImage image(nullptr);
  ASSERT_TRUE(LoadImageBytes(image, "", PNGBytes(2, 2)));
  // The base name loses ".html", and the number format is tried upwards past the files that exist:
  // 0001 and 0002 are taken, so the result is pic_0003 with the picture's own extension.
  const AnsiString name = image.WriteImageFile(folder.string(), "pic.html", nullptr, false, "_%.4d");
  EXPECT_EQ(name, (folder / "pic_0003.PNG").string());
  EXPECT_TRUE(fs::exists(name));
  EXPECT_EQ(image.GetPlainText(), " [" + name + "] ");
  // Called again with the same folder and base name: the same file, nothing written.
  fs::last_write_time(name, fs::file_time_type::min() + std::chrono::hours(24 * 365 * 30));
  // The file was given a time far from now, so a rewrite would show even within one clock tick.
  // The stamp is read back because the file system may round the value that was set.
  const auto stamp = fs::last_write_time(name);
  // pic_0003 now exists, so a fresh search would yield pic_0004; getting the same name means the
  // image remembers its earlier export.
  EXPECT_EQ(image.WriteImageFile(folder.string(), "pic.html", nullptr, false, "_%.4d"), name);
  EXPECT_EQ(fs::last_write_time(name), stamp);
  // A "%" in the base name is text, not a format.
  EXPECT_EQ(image.WriteImageFile(folder.string() + "/", "50%off", nullptr, false, ""),
            (folder / "50%off.PNG").string());
  // A bitmap converted for export becomes JPEG data.
  TQZOImage bitmap(nullptr);
  ASSERT_TRUE(LoadImageBytes(bitmap, "", pw::EncodeBMP(Checker(4, 4))));
  // The true argument asks for the conversion, and the empty number format leaves the name without
  // a number.
  const AnsiString jpegName = bitmap.WriteImageFile(folder.string(), "b", nullptr, true, "");
  EXPECT_EQ(jpegName, (folder / "b.JPEG").string());
  fs::remove_all(folder);
}

TEST(ImageObject, RTFPictureOutput) {
  TQZTextObj textObj;
  textObj.Width = 1500;
  textObj.Height = 750;
  const std::string png = PNGBytes(2, 1);
  TQZOImage image(nullptr);
  ASSERT_TRUE(LoadImageBytes(image, "PNG", png));
  TQZPictureRTFOutput out;
  out.Binary = true;
  image.WriteRTF(out, textObj, "");
  // \picw and \pich are the pixel size in twips at 96 dpi, 15 to a pixel: 2 x 1 pixels give 30 and
  // 15. The goals come from the text object. The count after \bin must match the raw bytes
  // exactly, as a reader skips that many.
  EXPECT_EQ(out.Text, "{\\pict\\pngblip\\picw30\\pich15\\picwgoal1500\\pichgoal750\r\n\\bin" +
                          std::to_string(png.size()) + " " + png + "}");

  TQZPictureRTFOutput linked;
  image.WriteRTF(linked, textObj, "C:\\a\\b.png");
  // Each backslash of the path comes out as four: doubled once for the field instruction and once
  // more for RTF.
  EXPECT_EQ(linked.Text,
            "\r{\\field{\\*\\fldinst{INCLUDEPICTURE \"C:\\\\\\\\a\\\\\\\\b.png\" MERGEFORMAT \\\\d \\\\w1500 "
            "\\\\h750}}}");

  TQZOImage bitmap(nullptr);
  ASSERT_TRUE(LoadImageBytes(bitmap, "", pw::EncodeBMP(Checker(1, 1))));
  bitmap.SetRotation(90);
  // With this mode bit the picture is wrapped in a shape whose right and bottom edges are offset
  // plus size: 10 + 1500 = 1510 and 20 + 750 = 770.
  textObj.SetObjMode(textObj.Mode | 0x40);
  textObj.SetRelX(10);
  textObj.SetRelY(20);
  textObj.SetWrap(3);
  TQZPictureRTFOutput dib;
  bitmap.WriteRTF(dib, textObj, "");
  EXPECT_EQ(dib.Text,
            "{\\shp{\\*\\shpinst\\shpleft10\\shptop20\\shpright1510\\shpbottom770\\shpbypara\\shpbxpage"
            "{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn pib}{\\sv{\\shpwr3\\pict\\shprotation90"
            "\\dibitmap0\\wbmbitspixel24\\wbmplanes1\\wbmwidthbytes3\\picw1\\pich1\\picwgoal1500"
            "\\pichgoal750\r\n\\shprotation90"
            "280000000100000001000000010018000000000004000000c40e0000c40e0000000000000000000000ff0000}}}}}");
}

TEST(ImageObject, RTFPictureSizes) {
  const std::string png = PNGBytes(20, 10);
  // A zero goal or scale counts as not given. The crops come off the goal, 3000 - 100 - 200 =
  // 2700, and scales are percentages, so 3000 at 50 gives 1500 and 1500 at 200 gives 3000. In the
  // last row 20 x 10 pixels at 15 twips each give 300 x 150.
  struct Case {
    std::int32_t picw, pich;
    bool given;
    std::int32_t goalw, goalh, scalex, scaley, cropl, cropr;
    std::int32_t width, height;
  } cases[] = {
      {300, 150, true, 0, 0, 0, 0, 0, 0, 300, 150},             // picw becomes the goal
      {300, 150, true, 3000, 1500, 0, 0, 100, 200, 2700, 1500},  // goal less crops
      {300, 150, true, 3000, 1500, 50, 200, 0, 0, 1500, 3000},   // scaled goals
      {300, 150, true, 0, 0, 50, 50, 0, 0, 150, 75},             // scaled picw becomes the goal
      {0, 0, false, 0, 0, 0, 0, 0, 0, 300, 150},               // natural size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goalw);
    TQZPictureInput in;
    in.Kind = 4;
    in.Data = png;
    in.PicW = c.picw;
    in.PicH = c.pich;
    in.SizeGiven = c.given;
    in.GoalW = c.goalw;
    in.GoalH = c.goalh;
    in.ScaleX = c.scalex;
    in.ScaleY = c.scaley;
    in.CropLeft = c.cropl;
    in.CropRight = c.cropr;
    TQZOImage image(nullptr);
    image.FileExtension = "PNG";
    ASSERT_TRUE(image.ReadRTFPicture(in));
    EXPECT_EQ(image.WidthTW, c.width);
    EXPECT_EQ(image.HeightTW, c.height);
  }
  // Input without data is refused.
  TQZPictureInput empty;
  TQZOImage image(nullptr);
  EXPECT_FALSE(image.ReadRTFPicture(empty));
}

TEST(ImageObject, HostilePicturesAreRefused) {
  std::string bmp = pw::EncodeBMP(Checker(4, 4));
  // Stores the value lowest byte first, as BMP header fields are kept.
  auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  std::string huge = bmp;
  // Offsets 18 and 22 hold width and height. A million each way at 24 bits needs about 3 x 10^12
  // bytes, far beyond a 32-bit size.
  put32(huge, 18, 1000000);
  put32(huge, 22, 1000000);
  std::string wide = bmp;
  put32(wide, 18, 5000);  // claims more rows than the file holds
  std::string palette = bmp;
  palette[28] = 8;
  // Offset 28 is the bit depth and 46 the number of palette colours. Four bytes for each of
  // 0xFFFFFFF0 colours wraps in 32 bits to 0xFFFFFFC0, which is -64 when signed.
  put32(palette, 46, 0xFFFFFFF0);
  std::string png = PNGBytes(4, 4);
  std::string bigPng = png;
  // Byte 16 is the highest byte of the big-endian width, which becomes 0x7F000004. The IHDR
  // checksum no longer matches either, so either check may refuse the file.
  bigPng[16] = 0x7F;
  std::string badChunk = png;
  // The 8-byte signature and the 25 bytes of IHDR put the next chunk's length at 33.
  badChunk[33] = 0x7F;  // the length of the chunk after IHDR
  std::string gif = "GIF89a\xff\xff\xff\xff\x80\x00\x00";
  const std::string files[] = {huge, wide, palette, bmp.substr(0, 60), bigPng, badChunk,
                               png.substr(0, png.size() / 2), JPEGBytes(8, 8).substr(0, 100), gif};
  // Each file is tried by signature and then under the name GIF, on the same image, and neither
  // failed load may leave a graphic behind.
  for (const std::string& f : files) {
    TQZOImage image(nullptr);
    EXPECT_FALSE(LoadImageBytes(image, "", f));
    image.FileExtension = "GIF";
    pw::TMemoryStream s = ImageStreamOf(f);
    EXPECT_FALSE(image.LoadFromStream(s));
    EXPECT_EQ(image.GetGraphic(), nullptr);
  }
}

}  // namespace
}  // namespace qz::doc::testing
