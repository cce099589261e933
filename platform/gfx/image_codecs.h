// Decoders of the picture files that documents carry (PNG, JPEG, GIF and BMP/DIB) into
// bitmaps, and the encoders that pictures are written back with (JPEG, BMP and PNG). The bytes
// come from documents and the clipboard: every size in them is checked against what is left
// and against the caps below before anything is allocated, and a bad file is refused (false)
// with the bitmap unchanged.
#ifndef PLATFORM_GFX_IMAGE_CODECS_H
#define PLATFORM_GFX_IMAGE_CODECS_H

#include <cstdint>
#include <string>

namespace pw {

class TBitmap;

// No side above this and no more pixels than this in any decoded picture.
constexpr int kMaxImageSide = 30000;
constexpr std::int64_t kMaxImagePixels = std::int64_t{64} * 1024 * 1024;

bool ImageSizeAllowed(std::int64_t width, std::int64_t height);

bool DecodePNG(const std::string& bytes, TBitmap& bitmap);
// grayscale (optional) tells whether the file had one colour component.
bool DecodeJPEG(const std::string& bytes, TBitmap& bitmap, bool* grayscale = nullptr);
bool EncodeJPEG(const TBitmap& bitmap, int quality, std::string& out);
// The first frame of a GIF file.
bool DecodeGIF(const std::string& bytes, TBitmap& bitmap);
// A BMP file (14-byte file header "BM" and a DIB) or a packed DIB without file header.
bool DecodeBMP(const std::string& bytes, TBitmap& bitmap);
bool DecodeDIB(const std::string& bytes, TBitmap& bitmap);
// A 24-bit BMP file of the bitmap.
std::string EncodeBMP(const TBitmap& bitmap);
// A 24-bit PNG file of the bitmap; false when the encoder fails.
bool EncodePNG(const TBitmap& bitmap, std::string& out);

}  // namespace pw

#endif  // PLATFORM_GFX_IMAGE_CODECS_H
