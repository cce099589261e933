// Metafile markers: the exact bytes of text, object and data records, name and quote
// handling, and markers travelling through a metafile into another one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/byte_order.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/metafile.h"
#include "richtext/paint/drawing_routines.h"

namespace qz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Values go in low byte first on every host, so the expected bytes don't depend on the machine
// that runs the test.
void PutInt(Bytes& out, std::int32_t v) {
  std::uint8_t b[4];
  pw::StoreLE<std::int32_t>(b, v);
  out.insert(out.end(), b, b + 4);
}

// Seven 32-bit values make a 28-byte header, and the length counts only the bytes that follow it.
// The callers append that body themselves and have to pass a matching length.
Bytes Header(std::int32_t code, const pw::TRect& r, std::int32_t length) {
  Bytes out;
  for (std::int32_t v : {code, kGdiCommentTag, r.Left, r.Top, r.Right, r.Bottom, length}) PutInt(out, v);
  return out;
}

void PutText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Records whatever the writer puts into a metafile context and returns the single comment.
template <class Write>
Bytes Recorded(Write write) {
  pw::TMetafile mf;
  mf.SetSize(10, 10);
  {
    // The inner scope destroys the canvas before the metafile's comments are read.
    pw::TMetafileCanvas canvas(mf);
    write(*canvas.Handle());
  }
  const auto comments = mf.Comments();
  // gtest's ASSERT macros need a void function, so this is an EXPECT, and the next line guards
  // front() against an empty list.
  EXPECT_EQ(comments.size(), 1u);
  return comments.empty() ? Bytes{} : comments.front();
}

TEST(MetafileMarkerTest, TextMarkerDropsOneQuoteAtEachEnd) {
  // A negative edge and one above 32767 show that coordinates are stored as full signed 32-bit
  // values.
  const pw::TRect r = pw::Rect(1, -2, 300, 40000);
  struct Case {
    std::string text, body;
  };
  // A lone quote is dropped once and leaves an empty body. The last case gives its length
  // explicitly, because a plain literal would end at the embedded zero byte.
  for (const Case& c : std::vector<Case>{{"\"abc\"", "abc"},
                                         {"abc", "abc"},
                                         {"\"\"abc\"\"", "\"abc\""},
                                         {"\"abc", "abc"},
                                         {"\"", ""},
                                         {"", ""},
                                         {std::string("a\0b\xFF", 4), std::string("a\0b\xFF", 4)}}) {
    const Bytes got = Recorded([&](pw::DeviceContext& dc) { WriteGdiCommentText(dc, 2001, r, c.text); });
    Bytes want = Header(2001, r, static_cast<std::int32_t>(c.body.size()));
    PutText(want, c.body);
    EXPECT_EQ(got, want) << c.text;
  }
  // With no text only the header remains: 7 values x 4 bytes = 28.
  EXPECT_EQ(Recorded([&](pw::DeviceContext& dc) { WriteGdiCommentText(dc, kMarkMappingSaved, {}, ""); }).size(),
            28u);
}

TEST(MetafileMarkerTest, ObjectMarkerLayout) {
  const pw::TRect r = pw::Rect(10, 20, 30, 40);
  // The fixed body is four integers, a 12-byte name and one more integer: 16 + 12 + 4 = 32, so the
  // whole record is 28 + 32 = 60 bytes.
  Bytes want = Header(kMarkLayoutBox, r, 32);
  PutInt(want, 0);
  PutInt(want, 0);
  PutInt(want, 4);
  PutInt(want, 0);
  // Short names are filled up with zero bytes to the full 12, which keeps the integer after them
  // at a fixed offset.
  PutText(want, std::string("Layout\0\0\0\0\0\0", 12));
  PutInt(want, 0);
  const Bytes got = Recorded([&](pw::DeviceContext& dc) {
    WriteGdiCommentObject(dc, kMarkLayoutBox, 4, "", "Layout", r);
  });
  EXPECT_EQ(got.size(), 60u);
  EXPECT_EQ(got, want);

  // References, kind, a name past 11 characters and a text (kept with its quotes).
  Bytes full = Header(kMarkTableStructure, r, 32 + 5);
  // The two trailing arguments, 7 and -3, land in the first two integers, which are zero when they
  // are left out.
  PutInt(full, 7);
  PutInt(full, -3);
  PutInt(full, 0);
  PutInt(full, 0);
  // The name is cut to 11 characters so that the twelfth byte is still a zero.
  PutText(full, std::string("ABCDEFGHIJK\0", 12));
  PutInt(full, 0);
  PutText(full, "\"td\"!");
  EXPECT_EQ(Recorded([&](pw::DeviceContext& dc) {
              WriteGdiCommentObject(dc, kMarkTableStructure, 0, "\"td\"!", "ABCDEFGHIJKLMN", r, 7, -3);
            }),
            full);
}

TEST(MetafileMarkerTest, DataMarkerCarriesTheBytesAsGiven) {
  // A leading zero and a closing quote must both survive, since data is neither ended by a zero
  // nor stripped of quotes as marker text is.
  const std::uint8_t data[] = {0, 1, 2, 0xFE, '"'};
  Bytes want = Header(kMarkPictureData, pw::Rect(0, 0, 8, 8), 5);
  want.insert(want.end(), data, data + 5);
  EXPECT_EQ(Recorded([&](pw::DeviceContext& dc) {
              WriteGdiCommentData(dc, kMarkPictureData, pw::Rect(0, 0, 8, 8), sizeof data, data);
            }),
            want);
  // A null pointer is accepted together with size 0 and gives a bare header of length 0.
  EXPECT_EQ(Recorded([&](pw::DeviceContext& dc) { WriteGdiCommentData(dc, kMarkPageData, {}, 0, nullptr); }),
            Header(kMarkPageData, {}, 0));
}

TEST(MetafileMarkerTest, MarkersPlayBackIntoAnotherMetafileAmongTheDrawing) {
  pw::TMetafile page;
  page.SetSize(50, 50);
  const std::uint8_t blob[] = {'J', 'I', 'F', 0};
  {
    pw::TMetafileCanvas canvas(page);
    pw::DeviceContext& dc = *canvas.Handle();
    WriteGdiCommentObject(dc, kMarkTableStructure, 0, "", "Table", pw::Rect(0, 0, 50, 50));
    canvas.Brush().SetColor(pw::clRed);
    canvas.FillRect(pw::Rect(0, 0, 20, 20));
    WriteGdiCommentText(dc, kMarkPictureName, pw::Rect(0, 0, 20, 20), std::string(kMarkPictureNamePrefix) + "1");
    WriteGdiCommentData(dc, kMarkPictureData, pw::Rect(0, 0, 20, 20), sizeof blob, blob);
  }
  // Three markers and one fill make four records; setting the brush colour adds none.
  ASSERT_EQ(page.RecordCount(), 4u);

  pw::TMetafile copy;
  copy.SetSize(50, 50);
  {
    pw::TMetafileCanvas canvas(copy);
    page.Play(*canvas.Handle());
  }
  // Equality covers both the bytes and the order of the markers. Record 1 is the fill, so it must
  // not be reported as a comment.
  EXPECT_EQ(copy.Comments(), page.Comments());
  EXPECT_FALSE(copy.IsComment(1));

  // On a bitmap the markers leave no trace and the drawing arrives.
  pw::TBitmap bmp(50, 50);
  bmp.DC().FillRect(pw::Rect(0, 0, 50, 50), {pw::TBrushStyle::bsSolid, pw::clWhite});
  copy.Play(bmp.DC());
  // The right and bottom edges of the fill are exclusive: a rectangle to 20 paints pixel 19 and
  // leaves pixel 20 white.
  EXPECT_EQ(bmp.Pixel(19, 19), pw::clRed);
  EXPECT_EQ(bmp.Pixel(20, 20), pw::clWhite);
}

}  // namespace
}  // namespace qz
