// Metafile pictures: enhanced and Windows metafiles loaded under their extensions and from
// RTF picture data in each mapping mode, their saved and RTF forms byte for byte, the JPEG
// form of a metafile of pictures alone, and metafile bytes that do not fit.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/memory_stream.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/image_codecs.h"
#include "platform/gfx/metafile.h"
#include "platform/gfx/metafile_format.h"
#include "platform/gfx/picture.h"
#include "richtext/document/image_object.h"
#include "richtext/document/text_obj.h"
#include "tests/platform/gfx/metafile_bytes.h"

namespace qz::doc::testing {
namespace {

using pw::testing::EnhancedMetafileBytes;
using pw::testing::PackedDib24;
using pw::testing::Put16;
using pw::testing::Put32;
using pw::testing::WinMetafileBytes;

// 480 x 240 units: a green rectangle without outline at (100, 50)-(300, 150).
WinMetafileBytes ShapeRecords() {
  WinMetafileBytes w;
  w.Record(0x020B, {0, 0});
  // The height stands before the width in this record.
  w.Record(0x020C, {240, 480});
  w.Record(0x02FC, {0, 0xFF00, 0, 0});
  w.Record(0x012D, {0});
  w.Record(0x02FA, {5, 0, 0, 0, 0});
  w.Record(0x012D, {1});
  // The corners run backwards: bottom 150, right 300, top 50, left 100. In pixels each is a tenth
  // of that, which gives the rectangle of the enhanced form below.
  w.Record(0x041B, {150, 300, 50, 100});
  return w;
}

// 48 x 24 pixels: the same rectangle at (10, 5)-(30, 15) in an enhanced metafile.
std::string ShapeEmf() {
  EnhancedMetafileBytes e;
  e.Record(37, {0x80000008});
  e.Record(39, {1, 0, 0x00FF00, 0});
  e.Record(37, {1});
  // Unlike the Windows metafile record, this one lists left, top, right, bottom.
  e.Record(43, {10, 5, 30, 15});
  // The frame is in hundredths of a millimetre: 1270 / 2540 is half an inch, or 48 pixels at 96
  // dots per inch, and 635 gives 24.
  return e.Bytes(1270, 635);
}

// 48 x 24 pixels holding only a 2 x 2 picture stretched over the whole frame.
std::string PictureEmf() {
  std::string payload;
  for (std::int64_t v : {0, 0, 47, 23, 0, 0, 0, 0, 2, 2, 80, 40, 120, 16, 0, 0x00CC0020, 48, 24})
    Put32(payload, static_cast<std::uint32_t>(v));
  EnhancedMetafileBytes e;
  // The first row given is the top one, so red is at the top left. The JPEG test below depends on
  // that corner.
  e.Raw(81, payload + PackedDib24(2, {{pw::clRed, pw::clBlue}, {pw::clLime, pw::clBlack}}));
  return e.Bytes(1270, 635);
}

pw::TMemoryStream StreamOf(const std::string& bytes) {
  pw::TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  return stream;
}

// Reads the whole stream from its start, wherever the position was, and leaves it at the end.
std::string Contents(pw::TMemoryStream& stream) {
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

bool Load(TQZOImage& image, const std::string& ext, const std::string& bytes) {
  // The extension has to be set before loading because it takes part in the decision: the same
  // bytes load as "EMF" and are refused as "GIF" or with no extension.
  image.FileExtension = ext;
  pw::TMemoryStream stream = StreamOf(bytes);
  return image.LoadFromStream(stream);
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a byte of 0x80 or more held in a signed char would give a negative
  // index. The high half comes first and the letters are lower case, so 0x4A becomes "4a", as the
  // exact comparison of the RTF text needs.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The picture painted on a white bitmap of the size.
void PaintOn(TQZOImage& image, pw::TBitmap& bitmap) {
  // The metafile paints only its rectangle, so the white ground makes untouched pixels
  // predictable.
  bitmap.DC().FillRect(pw::Rect(0, 0, bitmap.Width(), bitmap.Height()), {pw::TBrushStyle::bsSolid, pw::clWhite});
  image.Paint(&bitmap.Canvas(), pw::Rect(0, 0, bitmap.Width(), bitmap.Height()));
}

TEST(ImageObjectMetafile, LoadsUnderMetafileExtensionsOnly) {
  const std::string emf = ShapeEmf();
  // At 960 units to the inch, 480 x 240 units are half by a quarter of an inch, so this form has
  // the same 48 x 24 pixels as the enhanced one.
  const std::string wmf = ShapeRecords().Placeable(0, 0, 480, 240, 960);
  struct Case {
    const char* ext;
    const std::string* bytes;
    bool loads;
  } cases[] = {
      {"EMF", &emf, true}, {"emf", &emf, true}, {".EMF", &emf, true}, {"WMF", &wmf, true},
      {"EMF", &wmf, true},  // the bytes tell the kind apart
      {"", &emf, false},    {"GIF", &emf, false},
  };
  for (const Case& c : cases) {
    TQZOImage image(nullptr);
    EXPECT_EQ(Load(image, c.ext, *c.bytes), c.loads) << c.ext;
    if (!c.loads) continue;
    EXPECT_EQ(image.GraphicKind(), TQZGraphicKind::Metafile);
    // Windows metafile bytes report "EMF" too, so the extension does not tell which kind is held.
    EXPECT_EQ(image.GetFileExtension(), "EMF");
    EXPECT_FALSE(image.HasRasterGraphic());
    EXPECT_EQ(image.GetPicture().Width(), 48);
    EXPECT_EQ(image.GetPicture().Height(), 24);
    pw::TBitmap painted(48, 24);
    PaintOn(image, painted);
    EXPECT_EQ(painted.Pixel(10, 5), pw::clLime);
    EXPECT_EQ(painted.Pixel(28, 13), pw::clLime);
    // Green covers (10, 5) to (28, 13). The right and bottom edges at 30 and 15 are left out, and
    // without an outline the fill ends one pixel earlier still.
    EXPECT_EQ(painted.Pixel(29, 14), pw::clWhite);
  }
  // Cut short or hostile: refused, nothing kept.
  for (const std::string& bad : {emf.substr(0, emf.size() - 4), wmf.substr(0, 60), std::string(64, '\0')}) {
    // A fresh object for each input makes the null graphic below a result of this load and not of
    // an earlier one. The extension is a valid one, so the refusal comes from the bytes.
    TQZOImage image(nullptr);
    EXPECT_FALSE(Load(image, "EMF", bad));
    EXPECT_EQ(image.GetGraphic(), nullptr);
  }
}

TEST(ImageObjectMetafile, SavesItsStreamFormAsEMF) {
  const std::string emf = ShapeEmf();
  const std::string wmf = ShapeRecords().Placeable(0, 0, 480, 240, 960);
  for (const std::string* bytes : {&emf, &wmf}) {
    TQZOImage image(nullptr);
    ASSERT_TRUE(Load(image, "wmf", *bytes));
    pw::TMemoryStream out;
    ASSERT_TRUE(image.GetSaveFormat(out));
    // The bytes come back unchanged for both kinds: a Windows metafile is not converted on saving,
    // even though its extension becomes "EMF".
    EXPECT_EQ(Contents(out), *bytes);
    EXPECT_EQ(image.FileExtension, "EMF");
  }
}

TEST(ImageObjectMetafile, RTFMetafileDataSizedByMappingMode) {
  const std::string bits = ShapeRecords().Bits();
  // The expected sizes are twips, 1440 to the inch. In mode 8, 1270 hundredths of a millimetre
  // give 1270 * 1440 / 2540 = 720. Mode 7 counts the same units. In mode 1, 48 pixels at 15 twips
  // each give 720, and mode 6 is taken over as it is. The last case has goal sizes, which win over
  // the computed ones.
  struct Case {
    int kind, mode, picw, pich, goalw, goalh;
    int width, height;
  } cases[] = {
      {8, 8, 1270, 635, 0, 0, 720, 360},    // hundredths of a millimetre
      {7, 7, 2540, 1270, 0, 0, 1440, 720},
      {7, 6, 720, 360, 0, 0, 720, 360},     // twips
      {8, 1, 48, 24, 0, 0, 720, 360},       // pixels
      {8, 8, 1270, 635, 1500, 750, 1500, 750},
  };
  for (const Case& c : cases) {
    TQZOImage image(nullptr);
    image.FileExtension = c.kind == 7 ? "WMF" : "EMF";
    TQZPictureInput in;
    in.Kind = c.kind;
    // These are bare records without the placeable header, so the picture's size has to come from
    // the fields that follow.
    in.Data = bits;
    in.MappingMode = c.mode;
    in.PicW = c.picw;
    in.PicH = c.pich;
    in.GoalW = c.goalw;
    in.GoalH = c.goalh;
    in.FromShape = c.goalw != 0;
    ASSERT_TRUE(image.ReadRTFPicture(in)) << c.mode;
    EXPECT_EQ(image.WidthTW, c.width) << c.mode;
    EXPECT_EQ(image.HeightTW, c.height) << c.mode;
    EXPECT_EQ(image.GraphicKind(), TQZGraphicKind::Metafile);
    EXPECT_EQ(image.FromShape, c.goalw != 0);
    pw::TBitmap painted(48, 24);
    PaintOn(image, painted);
    // The point lies inside the rectangle at every size in the table, because the picture is
    // always stretched over the same 48 x 24 bitmap.
    EXPECT_EQ(painted.Pixel(20, 10), pw::clLime) << c.mode;
  }
  // No size, or records that do not fit: no picture.
  for (auto [data, picw] : {std::pair{bits, 0}, {bits.substr(0, bits.size() - 2), 1270}, {std::string("x"), 1270}}) {
    TQZOImage image(nullptr);
    TQZPictureInput in;
    in.Kind = 8;
    in.Data = data;
    in.MappingMode = 8;
    // Only the first input has a zero width. The other two have a usable size and fail because of
    // their data: records cut by two bytes, and a single letter.
    in.PicW = picw;
    in.PicH = 635;
    EXPECT_FALSE(image.ReadRTFPicture(in));
  }
  // An enhanced metafile blip loads from its bytes and takes its size from picw and pich.
  TQZOImage blip(nullptr);
  blip.FileExtension = "EMF";
  TQZPictureInput in;
  in.Kind = 3;
  in.Data = ShapeEmf();
  in.PicW = 96;
  in.PicH = 48;
  ASSERT_TRUE(blip.ReadRTFPicture(in));
  // The given 96 pixels count, at 15 twips each, and not the 48 pixels of the metafile's own
  // frame.
  EXPECT_EQ(blip.WidthTW, 1440);
  EXPECT_EQ(blip.HeightTW, 720);
}

TEST(ImageObjectMetafile, RTFOutputIsAWindowsMetafile) {
  TQZTextObj textObj;
  // The text object's size becomes the goal size in the output, and picw is derived from it: 720
  // twips * 2540 / 1440 = 1270.
  textObj.Width = 720;
  textObj.Height = 360;
  const WinMetafileBytes records = ShapeRecords();
  TQZOImage image(nullptr);
  ASSERT_TRUE(Load(image, "WMF", records.Placeable(0, 0, 480, 240, 960)));
  TQZPictureRTFOutput hex;
  image.WriteRTF(hex, textObj, "");
  // The picture was loaded with a placeable header, but only the bare records are written.
  EXPECT_EQ(hex.Text, "{\\pict\\wmetafile8\\picw1270\\pich635\\picwgoal720\\pichgoal360\r\n" +
                          Hex(records.Bits()) + "}");
  TQZPictureRTFOutput binary;
  binary.Binary = true;
  image.WriteRTF(binary, textObj, "");
  // The byte count has to match the data exactly, since a reader cannot tell raw bytes from RTF
  // text. The single blank after the count belongs to the keyword and not to the data.
  EXPECT_EQ(binary.Text, "{\\pict\\wmetafile8\\picw1270\\pich635\\picwgoal720\\pichgoal360\r\n\\bin" +
                             std::to_string(records.Bits().size()) + " " + records.Bits() + "}");
  // The enhanced flag is as it was.
  EXPECT_FALSE(image.GetPicture().Metafile()->Enhanced());

  // An enhanced metafile goes out as Windows metafile records that paint the same.
  TQZOImage enhanced(nullptr);
  ASSERT_TRUE(Load(enhanced, "EMF", ShapeEmf()));
  TQZPictureRTFOutput converted;
  converted.Binary = true;
  enhanced.WriteRTF(converted, textObj, "");
  // Writing converts only the output; the picture that is held stays enhanced.
  EXPECT_TRUE(enhanced.GetPicture().Metafile()->Enhanced());
  const std::string head = "{\\pict\\wmetafile8\\picw1270\\pich635\\picwgoal720\\pichgoal360\r\n\\bin";
  ASSERT_EQ(converted.Text.substr(0, head.size()), head);
  const std::size_t blank = converted.Text.find(' ', head.size());
  ASSERT_NE(blank, std::string::npos);
  // Leaves out everything up to the blank and the closing brace. With 10 characters and the blank
  // at index 3, 5 bytes are taken from index 4, and the brace at index 9 stays outside.
  const std::string data = converted.Text.substr(blank + 1, converted.Text.size() - blank - 2);
  EXPECT_EQ(converted.Text.back(), '}');
  TQZOImage back(nullptr);
  back.FileExtension = "WMF";
  TQZPictureInput in;
  in.Kind = 7;
  in.Data = data;
  in.MappingMode = 8;
  // Mapping mode and size repeat what the written header says, so the data is read back as an RTF
  // reader would meet it.
  in.PicW = 1270;
  in.PicH = 635;
  ASSERT_TRUE(back.ReadRTFPicture(in));
  pw::TBitmap original(48, 24), roundTrip(48, 24);
  PaintOn(enhanced, original);
  PaintOn(back, roundTrip);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(roundTrip.Pixel(x, y), original.Pixel(x, y)) << x << "," << y;
}

TEST(ImageObjectMetafile, OnlyPictureMetafilesBecomeJPEG) {
  TQZOImage picture(nullptr);
  ASSERT_TRUE(Load(picture, "EMF", PictureEmf()));
  EXPECT_TRUE(QZIsRasterOnlyMetafile(*picture.GetPicture().Metafile()));
  picture.UpdateFileExtension();
  // Updating the extension also changes the stored form: the kept bytes decoded below are JPEG
  // data and no longer the metafile.
  EXPECT_EQ(picture.FileExtension, "JPEG");
  ASSERT_TRUE(picture.KeptBytes().has_value());
  pw::TBitmap jpeg;
  ASSERT_TRUE(pw::DecodeJPEG(*picture.KeptBytes(), jpeg));
  // 1270 x 635 hundredths of a millimetre at 200 dots per inch.
  EXPECT_EQ(jpeg.Width(), 100);
  // 635 / 2540 * 200 = 50, and the width of 1270 gives 100 in the same way.
  EXPECT_EQ(jpeg.Height(), 50);
  // The 2 x 2 source is stretched to 100 x 50, so each source pixel covers 50 x 25. This point is
  // well inside the red quarter, away from the blurred borders.
  const pw::TColor topLeft = jpeg.Pixel(20, 10);
  // JPEG is lossy, so the colour is held to bounds and not to an exact value. Red is in the low
  // byte of the colour and blue in the third.
  EXPECT_GT(topLeft & 0xFF, 200u);
  EXPECT_LT((topLeft >> 16) & 0xFF, 60u);

  TQZOImage drawing(nullptr);
  ASSERT_TRUE(Load(drawing, "EMF", ShapeEmf()));
  EXPECT_FALSE(QZIsRasterOnlyMetafile(*drawing.GetPicture().Metafile()));
  // The extension is set again so that the check below starts from a known value. A metafile that
  // draws shapes keeps its extension and gets no kept bytes.
  drawing.FileExtension = "EMF";
  drawing.UpdateFileExtension();
  EXPECT_EQ(drawing.FileExtension, "EMF");
  EXPECT_FALSE(drawing.KeptBytes().has_value());
}

TEST(ImageObjectMetafile, TakesAMetafileGraphicAsItIs) {
  pw::TPicture graphic;
  ASSERT_TRUE(pw::LoadMetafile(ShapeEmf(), graphic.NewMetafile(0, 0)));
  TQZOImage image(nullptr);
  ASSERT_TRUE(image.SetGraphic(graphic));
  EXPECT_EQ(image.GraphicKind(), TQZGraphicKind::Metafile);
  // The size is taken from the metafile itself, as no other was given: 48 pixels at 15 twips each
  // are 720.
  EXPECT_EQ(image.WidthTW, 720);
  EXPECT_EQ(image.HeightTW, 360);
  pw::TMemoryStream out;
  ASSERT_TRUE(image.GetSaveFormat(out));
  // The enhanced metafile passes through SetGraphic and saving without a changed byte.
  EXPECT_EQ(Contents(out), ShapeEmf());
}

}  // namespace
}  // namespace qz::doc::testing
