// The one clipboard of the process and the registry of format names.
#include "platform/ui/clipboard.h"

#include <algorithm>

#include <cairo.h>

#include "platform/core/code_page.h"
#include "platform/gfx/bitmap.h"

namespace pw {

namespace {

// Keeps the clipboard's blocks in one map by format id and answers reads either from that map or
// from another program through the bridge. Writes fill the map and mark it changed; the Close that
// brings the open count back to zero then has the bridge claim ownership. Reads go through GetRaw,
// which asks ReadsFromOther which side to use, and GetData adds conversion between the two text
// formats on top. The free functions keep the table of registered names and convert text, packed
// bitmaps and pictures.
std::map<std::string, std::uint32_t>& FormatIds() {
  static std::map<std::string, std::uint32_t> ids;
  return ids;
}

std::string WideBlock(std::u16string_view text) {
  std::string block(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  block.append(2, '\0');
  return block;
}

}  // namespace

std::uint32_t RegisterClipboardFormat(const std::string& name) {
  auto& ids = FormatIds();
  const auto found = ids.find(name);
  if (found != ids.end()) return found->second;
  // Names are not removed from the table, so its size is the next free offset: the first name gets
  // 0xC000, the second 0xC001.
  const auto id = static_cast<std::uint32_t>(kFirstRegisteredFormat + ids.size());
  ids.emplace(name, id);
  return id;
}

std::string ClipboardFormatName(std::uint32_t format) {
  for (const auto& [name, id] : FormatIds())
    if (id == format) return name;
  return {};
}

std::uint32_t ClipboardPictureFormat() { return RegisterClipboardFormat(kClipboardPictureName); }

std::uint32_t ClipboardComponentFormat() { return RegisterClipboardFormat(kClipboardComponentName); }

bool ClipboardDibToBitmapFile(std::string_view dib, std::string& file) {
  file.clear();
  // The fixed header fields read below end at byte 35, so 40 bytes keep these reads in range.
  if (dib.size() < 40) return false;
  const auto u32 = [&](std::size_t at) {
    // Going through unsigned char stops a byte of 0x80 or more from spreading its sign into the
    // higher bits.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(dib[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(dib[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(dib[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(dib[at + 3])) << 24;
  };
  const std::uint32_t headerSize = u32(0);
  if (headerSize < 40 || headerSize > dib.size()) return false;
  const auto bits = static_cast<std::uint16_t>(static_cast<unsigned char>(dib[14]) |
                                               static_cast<unsigned char>(dib[15]) << 8);
  std::uint64_t colours = u32(32);
  // A count of zero stands for the full table at 8 bits or fewer, so 8 bits give 256 entries.
  if (colours == 0 && bits <= 8) colours = std::uint64_t{1} << bits;
  if (colours > 256) return false;
  // With a 40-byte header and 256 colours of 4 bytes, the pixels start at 14 + 40 + 1024 = 1078.
  std::uint64_t offset = 14 + std::uint64_t{headerSize} + colours * 4;
  if (u32(16) == 3 && headerSize == 40) offset += 12;  // the three masks of a bit-field bitmap
  if (offset > 14 + dib.size()) return false;
  const std::uint64_t total = 14 + dib.size();
  // The file header stores the size in 32 bits, so a larger total cannot be written.
  if (total > 0xFFFFFFFFu) return false;
  file = "BM";
  // Size, a reserved zero and the pixel offset go out low byte first; with the two letters that
  // makes the 14 bytes.
  for (const std::uint32_t value : {static_cast<std::uint32_t>(total), 0u, static_cast<std::uint32_t>(offset)})
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  file.append(dib);
  return true;
}

bool ClipboardPngOfBitmap(const TBitmap& bitmap, std::string& png) {
  png.clear();
  if (bitmap.Empty() || bitmap.Surface() == nullptr) return false;
  // Drawing still pending in cairo must reach the surface before its pixels are read.
  cairo_surface_flush(bitmap.Surface());
  const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(bitmap.Surface(), append, &png) != CAIRO_STATUS_SUCCESS) {
    // The stream may have delivered part of the file before it failed, so that part is dropped.
    png.clear();
    return false;
  }
  return !png.empty();
}

std::string ClipboardBytesToZero(const std::string& data) { return data.substr(0, data.find('\0')); }

std::u16string ClipboardWideToZero(const std::string& data) {
  std::u16string text;
  // Units are read low byte first; an odd last byte is ignored, and a block without a zero unit is
  // read to its end.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                            (static_cast<unsigned char>(data[i + 1]) << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

void TClipboard::Open() { ++openCount_; }

void TClipboard::Close() {
  // A Close without an Open is ignored, so the count cannot go below zero.
  if (openCount_ == 0) return;
  if (--openCount_ > 0) return;
  otherFormatsKnown_ = false;
  if (!changed_) return;
  // Cleared before Claim, so a later Close without a new change does not claim again.
  changed_ = false;
  if (bridge_ != nullptr) bridge_->Claim();
}

void TClipboard::Empty() {
  data_.clear();
  changed_ = true;
}

void TClipboard::SetData(std::uint32_t format, std::string data) {
  data_[format] = std::move(data);
  changed_ = true;
}

// Pending changes keep reads on the process's own data, even while another program still owns the
// system clipboard, because ownership moves no earlier than Close.
bool TClipboard::ReadsFromOther() { return bridge_ != nullptr && !changed_ && bridge_->OtherOwner(); }

bool TClipboard::GetRaw(std::uint32_t format, std::string& data) {
  // The other program's answer is final: when it has nothing, the process's own block is not used
  // instead.
  if (ReadsFromOther()) return bridge_->OtherData(format, data);
  const auto found = data_.find(format);
  if (found == data_.end()) return false;
  data = found->second;
  return true;
}

std::vector<std::uint32_t> TClipboard::Formats() {
  std::vector<std::uint32_t> formats;
  if (ReadsFromOther()) {
    // Asking another program costs a round trip: one answer serves while the clipboard is open.
    if (!otherFormatsKnown_ || openCount_ == 0) otherFormats_ = bridge_->OtherFormats();
    otherFormatsKnown_ = openCount_ > 0;
    formats = otherFormats_;
  } else {
    for (const auto& [format, data] : data_) formats.push_back(format);
  }
  // Either text format stands for both.
  const bool text = std::find(formats.begin(), formats.end(), CF_TEXT) != formats.end();
  const bool wide = std::find(formats.begin(), formats.end(), CF_UNICODETEXT) != formats.end();
  if (text && !wide) formats.push_back(CF_UNICODETEXT);
  if (wide && !text) formats.push_back(CF_TEXT);
  return formats;
}

bool TClipboard::HasFormat(std::uint32_t format) {
  // Formats lists both text formats when either is there, so this agrees with what GetData can
  // derive.
  const std::vector<std::uint32_t> formats = Formats();
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

bool TClipboard::GetData(std::uint32_t format, std::string& data) {
  data.clear();
  if (GetRaw(format, data)) return true;
  std::string other;
  if (format == CF_UNICODETEXT && GetRaw(CF_TEXT, other)) {
    // The text is cut at its zero before conversion, so bytes after the terminator do not leak in;
    // WideBlock adds the new two-byte terminator.
    data = WideBlock(AnsiToWide(ClipboardBytesToZero(other)));
    return true;
  }
  if (format == CF_TEXT && GetRaw(CF_UNICODETEXT, other)) {
    data = WideToAnsi(ClipboardWideToZero(other));
    data.push_back('\0');
    return true;
  }
  return false;
}

bool TClipboard::HasText() { return HasFormat(CF_TEXT); }

AnsiString TClipboard::AsText() {
  std::string data;
  if (!GetData(CF_TEXT, data)) return {};
  return ClipboardBytesToZero(data);
}

void TClipboard::SetAsText(const AnsiString& text) {
  // The Open and Close pair makes emptying and filling one change with one claim; inside a
  // caller's own Open, the claim waits for that caller's Close.
  Open();
  Empty();
  std::string block = text;
  block.push_back('\0');
  SetData(CF_TEXT, std::move(block));
  Close();
}

void TClipboard::Clear() {
  Open();
  // Emptying counts as a change, so Close claims the clipboard even though there is nothing on it.
  Empty();
  Close();
}

void TClipboard::OwnershipLost() {
  if (openCount_ > 0) return;  // the process is filling it again
  data_.clear();
}

}  // namespace pw
