// PNG data held in memory: read like a PNG file, and refused (bitmap untouched) when it is
// not a readable PNG.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gfx/bitmap.h"

namespace pw {
namespace {

TEST(PngBytesTest, ReadsWhatAFileWouldHold) {
  TBitmap source(6, 4);
  source.Canvas().Brush().SetColor(clBlue);
  source.Canvas().FillRect(Rect(0, 0, 6, 4));
  source.SetPixel(1, 2, clRed);
  const std::string path = (std::filesystem::temp_directory_path() / "png_bytes_test.png").string();
  ASSERT_TRUE(source.SaveToPNG(path));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);

  TBitmap b;
  ASSERT_TRUE(b.LoadFromPNGBytes(bytes));
  EXPECT_EQ(b.Width(), 6);
  EXPECT_EQ(b.Height(), 4);
  EXPECT_EQ(b.Pixel(1, 2), ColorToRGB(clRed));
  EXPECT_EQ(b.Pixel(0, 0), ColorToRGB(clBlue));
  // Cut short or not a PNG at all: refused, the bitmap keeps its picture.
  EXPECT_FALSE(b.LoadFromPNGBytes(bytes.substr(0, bytes.size() / 2)));
  EXPECT_FALSE(b.LoadFromPNGBytes("GIF89a"));
  EXPECT_EQ(b.Width(), 6);
}

}  // namespace
}  // namespace pw
