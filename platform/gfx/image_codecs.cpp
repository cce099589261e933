/*
 * Turns picture bytes into bitmap pixels and back. Apart from PNG, which the bitmap loads itself,
 * each decoder passes the size in the header through ImageSizeAllowed, collects 0x00RRGGBB values
 * in its own vector and hands them to FillBitmap as its last step, so a failure half way leaves
 * the bitmap as it was. BMP files and packed DIBs share one reader and differ in how the start of
 * the pixels is found. The JPEG and BMP encoders flush the cairo surface once and then fetch
 * pixels through PixelAt, while the PNG encoder paints onto an opaque surface that cairo writes
 * out.
 */
#include "platform/gfx/image_codecs.h"

#include <cairo.h>
#include <gif_lib.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gfx/bitmap.h"

namespace pw {

// The sides are tested before the product, so the multiplication never sees more than 30000 x
// 30000. Both caps matter: 8192 x 8192 is 67108864 pixels and just passes, while 30000 x 30000
// passes the sides and fails the product.
bool ImageSizeAllowed(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

namespace {

std::uint32_t Rd16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Rd32(const unsigned char* p) {
  // The top byte is made unsigned before its shift; as an int, a value of 128 or more shifted by
  // 24 would run into the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t Be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Fills a bitmap of the size from 0x00RRGGBB pixels, row by row.
void FillBitmap(TBitmap& bitmap, int width, int height, const std::vector<std::uint32_t>& pixels) {
  // The size is set first because the surface, its data pointer and its stride are fetched
  // afterwards. The vector must hold width * height values.
  bitmap.SetSize(width, height);
  cairo_surface_t* surface = bitmap.Surface();
  // Cairo wants a flush before its pixel memory is touched directly and a mark_dirty afterwards;
  // without them it may go on using cached contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Rows are copied one at a time, since the stride can be larger than width * 4.
  for (int y = 0; y < height; ++y)
    std::memcpy(data + static_cast<std::size_t>(y) * stride, &pixels[static_cast<std::size_t>(y) * width],
                static_cast<std::size_t>(width) * 4);
  cairo_surface_mark_dirty(surface);
  if (bitmap.OnChange) bitmap.OnChange();
}

// Callers flush the surface once before their loop and keep x and y inside the bitmap; neither is
// checked here. The mask drops the top byte, which holds no colour.
std::uint32_t PixelAt(const TBitmap& bitmap, int x, int y) {
  cairo_surface_t* surface = bitmap.Surface();
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::uint32_t value;
  std::memcpy(&value, data + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4, 4);
  return value & 0xFFFFFF;
}

}  // namespace

bool DecodePNG(const std::string& bytes, TBitmap& bitmap) {
  // The header's size is checked before the decoder allocates anything for it.
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // The IHDR data begins at offset 16, after 8 signature bytes, a 4-byte length and the 4-byte
  // type. The values are unsigned when widened to 64 bits, so 0x80000000 is refused as too large
  // instead of turning negative.
  if (!ImageSizeAllowed(Be32(p + 16), Be32(p + 20))) return false;
  return bitmap.LoadFromPNGBytes(bytes);
}

// ---- JPEG

namespace {

// mgr has to stay the first member: the library hands back a jpeg_error_mgr pointer, which
// JpegFail casts to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// The library expects error_exit not to return. The jump lands in the setjmp branch of the running
// coder, which releases its state and returns false.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

}  // namespace

bool DecodeJPEG(const std::string& bytes, TBitmap& bitmap, bool* grayscale) {
  if (bytes.size() < 4) return false;
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JpegFail;
  error.mgr.emit_message = JpegQuiet;
  // Both vectors are constructed before setjmp, so a jump back from the library passes over no
  // constructor or destructor in this function.
  std::vector<std::uint32_t> pixels;
  std::vector<unsigned char> row;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (!ImageSizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // num_components describes the file, not the output: a one-component file is still expanded to
  // three equal channels, so the row loop needs no second case.
  const bool gray = info.num_components == 1;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width), height = static_cast<int>(info.output_height);
  pixels.assign(static_cast<std::size_t>(width) * height, 0xFFFFFF);
  row.resize(static_cast<std::size_t>(width) * 3);
  while (info.output_scanline < info.output_height) {
    // Saved before the read, because jpeg_read_scanlines advances output_scanline.
    const int y = static_cast<int>(info.output_scanline);
    unsigned char* rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (int x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * width + x] =
          (row[x * 3] << 16) | (row[x * 3 + 1] << 8) | row[x * 3 + 2];
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  FillBitmap(bitmap, width, height, pixels);
  if (grayscale != nullptr) *grayscale = gray;
  return true;
}

bool EncodeJPEG(const TBitmap& bitmap, int quality, std::string& out) {
  if (bitmap.Empty()) return false;
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JpegFail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<unsigned char> row(static_cast<std::size_t>(bitmap.Width()) * 3);
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(bitmap.Width());
  info.image_height = static_cast<JDIMENSION>(bitmap.Height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, which is therefore set first, and the quality call then
  // rescales the tables that the defaults installed.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  cairo_surface_flush(bitmap.Surface());
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < bitmap.Width(); ++x) {
      const std::uint32_t v = PixelAt(bitmap, x, y);
      row[x * 3] = static_cast<unsigned char>(v >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(v >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(v);
    }
    unsigned char* rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // The library allocated buffer and does not release it with the compressor, so it is copied and
  // then freed by hand. out is first written here, which leaves it alone when encoding fails.
  out.assign(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return true;
}

// ---- GIF

namespace {

struct GifInput {
  const std::string* bytes;
  std::size_t pos = 0;
};

// Copies up to count bytes and returns how many there were. At the end of the string that is fewer
// than asked for, which giflib treats as a read error, so a cut file fails.
int GifRead(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  const std::size_t left = input->bytes->size() - input->pos;
  const std::size_t n = std::min<std::size_t>(left, count < 0 ? 0 : static_cast<std::size_t>(count));
  std::memcpy(out, input->bytes->data() + input->pos, n);
  input->pos += n;
  return static_cast<int>(n);
}

}  // namespace

bool DecodeGIF(const std::string& bytes, TBitmap& bitmap) {
  if (bytes.size() < 13 || bytes.compare(0, 3, "GIF") != 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!ImageSizeAllowed(Rd16(p + 6), Rd16(p + 8))) return false;
  GifInput input{&bytes};
  int status = 0;
  GifFileType* gif = DGifOpen(&input, GifRead, &status);
  if (gif == nullptr) return false;
  // Only the first frame is shown: the records are read up to its image data.
  bool ok = false;
  // -1 equals no colour index, so without a graphics control extension no pixel counts as
  // transparent.
  int transparent = -1;
  GifRecordType type;
  while (!ok && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
      // ext[0] is the block's length, the lowest bit of ext[1] says whether there is a transparent
      // index, and ext[4] holds it. The extension precedes its image, so the value is known when
      // the descriptor arrives.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) { ext = nullptr; type = TERMINATE_RECORD_TYPE; }
      if (type == TERMINATE_RECORD_TYPE) break;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) break;
      const GifImageDesc& desc = gif->Image;
      const int width = gif->SWidth, height = gif->SHeight;
      const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
      if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0 ||
          !ImageSizeAllowed(desc.Width, desc.Height) || map == nullptr)
        break;
      // The picture has the size of the screen, not of the frame, and starts white. Transparent
      // pixels, places outside the frame and indexes beyond the colour map keep that white.
      std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFFFFFF);
      std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
      std::vector<int> rows;
      // rows gives the frame row of each stored line. An interlaced frame of height 10 stores its
      // lines in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      if (desc.Interlace) {
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
          for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) rows.push_back(y);
      } else {
        for (int y = 0; y < desc.Height; ++y) rows.push_back(y);
      }
      bool lines = true;
      for (int y : rows) {
        if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) { lines = false; break; }
        const int py = desc.Top + y;
        // Skipped after the line was decoded, since the lines form one stream and a later, visible
        // row may still follow in an interlaced frame.
        if (py >= height) continue;
        for (int x = 0; x < desc.Width && desc.Left + x < width; ++x) {
          const int index = line[x];
          if (index == transparent || index >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[index];
          pixels[static_cast<std::size_t>(py) * width + desc.Left + x] = (c.Red << 16) | (c.Green << 8) | c.Blue;
        }
      }
      if (!lines) break;
      FillBitmap(bitmap, width, height, pixels);
      ok = true;
    } else {
      break;
    }
  }
  DGifCloseFile(gif, &status);
  return ok;
}

// ---- BMP / DIB

namespace {

int MaskShift(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) { mask >>= 1; ++shift; }
  return shift;
}

// Cuts one channel out and stretches it to 0..255. Mask 0x7C00 gives shift 10 and max 31, so
// 0x4000 becomes 16 * 255 / 31 = 131 and a full channel 255. A zero mask returns early because max
// would be a zero divisor.
std::uint32_t MaskValue(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = MaskShift(mask);
  const std::uint32_t max = mask >> shift;
  return ((value & mask) >> shift) * 255 / max;
}

// The DIB at dib (header, masks, palette); the pixels at pixelOffset from dib when it is not
// negative, else right behind the palette.
bool ReadDIB(const unsigned char* dib, std::size_t size, std::int64_t pixelOffset, TBitmap& bitmap) {
  if (size < 12) return false;
  const std::uint32_t headerSize = Rd32(dib);
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = 0, colorsUsed = 0;
  std::size_t paletteEntry = 4;
  if (headerSize == 12) {
    width = Rd16(dib + 4);
    height = static_cast<std::int16_t>(Rd16(dib + 6));
    bits = Rd16(dib + 10);
    paletteEntry = 3;
  } else if (headerSize >= 40 && headerSize <= size && headerSize <= 1024) {
    width = static_cast<std::int32_t>(Rd32(dib + 4));
    height = static_cast<std::int32_t>(Rd32(dib + 8));
    bits = Rd16(dib + 14);
    compression = Rd32(dib + 16);
    colorsUsed = Rd32(dib + 32);
  } else {
    return false;
  }
  // A negative height means the top row is stored first. In 64 bits even the lowest 32-bit value
  // can be negated.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (!ImageSizeAllowed(width, height)) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  std::size_t pos = headerSize;
  std::uint32_t masks[3] = {0, 0, 0};
  if (compression == 3) {
    if (bits != 16 && bits != 32) return false;
    if (headerSize == 40) {
      if (size - pos < 12) return false;
      for (int i = 0; i < 3; ++i) masks[i] = Rd32(dib + pos + 4 * i);
      pos += 12;
    } else {
      for (int i = 0; i < 3; ++i) masks[i] = Rd32(dib + 40 + 4 * i);
    }
  } else if (compression != 0) {
    return false;  // run-length and embedded formats are not read
  } else if (bits == 16) {
    masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF;
  }
  std::vector<std::uint32_t> palette;
  if (bits <= 8) {
    const std::uint32_t most = 1u << bits;
    const std::uint32_t count = colorsUsed == 0 ? most : colorsUsed;
    // Dividing the bytes left by the entry size bounds the palette without a multiplication that
    // could wrap.
    if (count > most || count > (size - pos) / paletteEntry) return false;
    for (std::uint32_t i = 0; i < count; ++i, pos += paletteEntry)
      palette.push_back((dib[pos + 2] << 16) | (dib[pos + 1] << 8) | dib[pos]);
  }
  if (pixelOffset >= 0) {
    if (static_cast<std::uint64_t>(pixelOffset) > size) return false;
    pos = static_cast<std::size_t>(pixelOffset);
  }
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives 16
  // bytes.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  if (rowBytes * static_cast<std::uint64_t>(height) > size - pos) return false;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  for (int row = 0; row < h; ++row) {
    const unsigned char* src = dib + pos + rowBytes * row;
    const int y = topDown ? row : h - 1 - row;
    std::uint32_t* dst = &pixels[static_cast<std::size_t>(y) * w];
    for (int x = 0; x < w; ++x) {
      std::uint32_t value = 0;
      switch (bits) {
        case 1: case 4: case 8: {
          const int perByte = 8 / static_cast<int>(bits);
          // The leftmost pixel sits in the highest bits: with 4 bits a pixel, x = 0 gives shift 4
          // and x = 1 gives shift 0. An index beyond a short palette becomes black.
          const int shift = 8 - static_cast<int>(bits) * (x % perByte + 1);
          const std::uint32_t index = (src[x / perByte] >> shift) & ((1u << bits) - 1);
          value = index < palette.size() ? palette[index] : 0;
          break;
        }
        case 16: case 32: {
          const std::uint32_t raw = bits == 16 ? Rd16(src + 2 * x) : Rd32(src + 4 * x);
          value = (MaskValue(raw, masks[0]) << 16) | (MaskValue(raw, masks[1]) << 8) | MaskValue(raw, masks[2]);
          break;
        }
        default:
          value = (src[3 * x + 2] << 16) | (src[3 * x + 1] << 8) | src[3 * x];
      }
      dst[x] = value;
    }
  }
  FillBitmap(bitmap, w, h, pixels);
  return true;
}

}  // namespace

bool DecodeBMP(const std::string& bytes, TBitmap& bitmap) {
  if (bytes.size() < 14 + 12 || bytes.compare(0, 2, "BM") != 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::uint32_t offBits = Rd32(p + 10);
  // offBits counts from the start of the file and ReadDIB from the DIB, so the usual 54 becomes
  // 40. A value below 14 would point into the file header, so -1 asks for the pixels right behind
  // the palette.
  const std::int64_t offset = offBits >= 14 ? static_cast<std::int64_t>(offBits) - 14 : -1;
  return ReadDIB(p + 14, bytes.size() - 14, offset, bitmap);
}

bool DecodeDIB(const std::string& bytes, TBitmap& bitmap) {
  return ReadDIB(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), -1, bitmap);
}

std::string EncodeBMP(const TBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(w) * 24 + 31) / 32 * 4;
  const std::uint32_t imageSize = rowBytes * static_cast<std::uint32_t>(h);
  // 54 is the 14-byte file header plus the 40-byte info header. The string starts as zeros, so the
  // fields not put below, the compression among them, and the row padding stay 0.
  std::string out(54 + imageSize, '\0');
  auto put16 = [&](std::size_t at, std::uint32_t v) { out[at] = char(v); out[at + 1] = char(v >> 8); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
  out[0] = 'B'; out[1] = 'M';
  put32(2, 54 + imageSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  put16(26, 1);
  put16(28, 24);
  put32(34, imageSize);
  put32(38, 3780);
  put32(42, 3780);
  if (w > 0 && h > 0) {
    cairo_surface_flush(bitmap.Surface());
    for (int y = 0; y < h; ++y) {
      // A positive height means bottom-up rows, so y = 0 goes into the last row of the file.
      const std::size_t row = 54 + static_cast<std::size_t>(h - 1 - y) * rowBytes;
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = PixelAt(bitmap, x, y);
        out[row + 3 * x] = char(v);
        out[row + 3 * x + 1] = char(v >> 8);
        out[row + 3 * x + 2] = char(v >> 16);
      }
    }
  }
  return out;
}

namespace {

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool EncodePNG(const TBitmap& bitmap, std::string& out) {
  out.clear();
  if (bitmap.Empty()) return false;
  cairo_surface_flush(bitmap.Surface());
  // Through a surface without alpha, so that the file holds opaque pixels whatever the
  // bitmap's surface leaves in its unused byte.
  cairo_surface_t* opaque = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.Width(), bitmap.Height());
  cairo_t* cr = cairo_create(opaque);
  cairo_set_source_surface(cr, bitmap.Surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png_stream(opaque, AppendBytes, &out) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(opaque);
  // AppendBytes may have added part of a file before the failure, so out is emptied again.
  if (!ok) out.clear();
  return ok;
}

}  // namespace pw
