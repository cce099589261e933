// Test fixtures: enhanced and Windows metafiles written byte by byte, so that tests and fuzz
// seeds hold small files whose every record is known.
#ifndef TESTS_PLATFORM_GFX_METAFILE_BYTES_H
#define TESTS_PLATFORM_GFX_METAFILE_BYTES_H

#include <cstdint>
#include <initializer_list>
#include <string>

namespace pw::testing {

inline void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

inline void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A Windows metafile: records of 16-bit words, the header and end record added by Bits().
class WinMetafileBytes {
 public:
  WinMetafileBytes& Record(std::uint16_t function, std::initializer_list<int> words) {
    return Raw(function, [&] {
      std::string p;
      for (int w : words) Put16(p, static_cast<std::uint32_t>(w));
      return p;
    }());
  }
  // A record whose parameters are given as bytes (padded to a whole word).
  WinMetafileBytes& Raw(std::uint16_t function, std::string params) {
    if (params.size() % 2) params += '\0';
    Put32(records_, static_cast<std::uint32_t>(3 + params.size() / 2));
    Put16(records_, function);
    records_ += params;
    return *this;
  }
  // The records without placeable header, as RTF carries them.
  std::string Bits(int objects = 8) const {
    std::string end;
    Put32(end, 3);
    Put16(end, 0);
    const std::string body = records_ + end;
    std::string out;
    Put16(out, 1);
    Put16(out, 9);
    Put16(out, 0x300);
    Put32(out, static_cast<std::uint32_t>((18 + body.size()) / 2));
    Put16(out, static_cast<std::uint32_t>(objects));
    Put32(out, 3);
    Put16(out, 0);
    return out + body;
  }
  // The placeable file: box in the records' units, units per inch, the header's checksum.
  std::string Placeable(int left, int top, int right, int bottom, int inch) const {
    std::string h;
    Put32(h, 0x9AC6CDD7);
    Put16(h, 0);
    for (int v : {left, top, right, bottom}) Put16(h, static_cast<std::uint32_t>(v));
    Put16(h, static_cast<std::uint32_t>(inch));
    Put32(h, 0);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < h.size(); i += 2)
      sum ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(h[i]) | static_cast<std::uint8_t>(h[i + 1]) << 8);
    Put16(h, sum);
    return h + Bits();
  }

 private:
  std::string records_;
};

// An enhanced metafile whose reference device has 96 pixels per inch: a frame of
// w x h pixels is w * 2540 / 96 by h * 2540 / 96 hundredths of a millimetre.
class EnhancedMetafileBytes {
 public:
  EnhancedMetafileBytes& Record(std::uint32_t type, std::initializer_list<std::int64_t> values) {
    std::string p;
    for (std::int64_t v : values) Put32(p, static_cast<std::uint32_t>(v));
    return Raw(type, p);
  }
  EnhancedMetafileBytes& Raw(std::uint32_t type, std::string payload) {
    while (payload.size() % 4) payload += '\0';
    Put32(records_, type);
    Put32(records_, static_cast<std::uint32_t>(8 + payload.size()));
    records_ += payload;
    ++count_;
    return *this;
  }
  std::string Bytes(int frameRightHM, int frameBottomHM) const {
    std::string end;
    Put32(end, 14);
    Put32(end, 20);
    Put32(end, 0);
    Put32(end, 0);
    Put32(end, 20);
    const std::string body = records_ + end;
    std::string h;
    Put32(h, 1);
    Put32(h, 88);
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{0}, std::int64_t{frameRightHM} * 96 / 2540,
                           std::int64_t{frameBottomHM} * 96 / 2540})
      Put32(h, static_cast<std::uint32_t>(v));
    for (int v : {0, 0, frameRightHM, frameBottomHM}) Put32(h, static_cast<std::uint32_t>(v));
    Put32(h, 0x464D4520);
    Put32(h, 0x10000);
    Put32(h, static_cast<std::uint32_t>(88 + body.size()));
    Put32(h, static_cast<std::uint32_t>(count_ + 2));
    Put16(h, 8);
    Put16(h, 0);
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, 960);
    Put32(h, 960);
    Put32(h, 254);
    Put32(h, 254);
    return h + body;
  }

 private:
  std::string records_;
  int count_ = 0;
};

// A packed DIB of 24-bit pixels, bottom-up, from rows of colours (red + 256 green + 65536
// blue) given top first.
inline std::string PackedDib24(int width, std::initializer_list<std::initializer_list<std::uint32_t>> rowsTopFirst) {
  const int height = static_cast<int>(rowsTopFirst.size());
  const int stride = (width * 3 + 3) / 4 * 4;
  std::string out;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(stride * height));
  Put32(out, 3780);
  Put32(out, 3780);
  Put32(out, 0);
  Put32(out, 0);
  std::string pixels;
  for (auto row = rowsTopFirst.end(); row != rowsTopFirst.begin();) {
    --row;
    std::string line;
    for (std::uint32_t colour : *row) {
      line += static_cast<char>((colour >> 16) & 0xFF);
      line += static_cast<char>((colour >> 8) & 0xFF);
      line += static_cast<char>(colour & 0xFF);
    }
    line.resize(static_cast<std::size_t>(stride), '\0');
    pixels += line;
  }
  return out + pixels;
}

}  // namespace pw::testing

#endif  // TESTS_PLATFORM_GFX_METAFILE_BYTES_H
