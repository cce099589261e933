// The clipboard: blocks of bytes by format id, opened, emptied, filled and closed as one
// operation. Format ids below 0xC000 are the standard ones; names registered at run time get
// ids from 0xC000 on, the same name always the same id.
//
// The contents live in the process. A window system may add a bridge that shares them with
// other programs: closing the clipboard after a change hands ownership to the bridge, which
// serves the process's contents to others; while another program owns the system clipboard,
// reads go to it through the bridge. Without a bridge (the headless backend) the clipboard
// is the process's own.
#ifndef PLATFORM_UI_CLIPBOARD_H
#define PLATFORM_UI_CLIPBOARD_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"

namespace pw {

class TBitmap;

// Standard formats.
constexpr std::uint32_t CF_TEXT = 1;          // 8-bit text in the ANSI code page, zero-terminated
constexpr std::uint32_t CF_BITMAP = 2;
constexpr std::uint32_t CF_METAFILEPICT = 3;
constexpr std::uint32_t CF_DIB = 8;           // a bitmap file without its 14-byte file header
constexpr std::uint32_t CF_UNICODETEXT = 13;  // UTF-16 text, zero-terminated
constexpr std::uint32_t CF_ENHMETAFILE = 14;
constexpr std::uint32_t kFirstRegisteredFormat = 0xC000;

// The class library's picture format holds a PNG file; the component format holds one object
// in the component stream form of the document engine (a saved object with its header). Both
// are registered names; the component format never leaves the process.
constexpr const char* kClipboardPictureName = "PNG";
constexpr const char* kClipboardComponentName = "Pagewell Component";
std::uint32_t ClipboardPictureFormat();
std::uint32_t ClipboardComponentFormat();

// The id of a format name (registered on first use); names compare exactly.
std::uint32_t RegisterClipboardFormat(const std::string& name);
// The name a registered id was given; empty for standard and unknown ids.
std::string ClipboardFormatName(std::uint32_t format);

// What a window system adds to share the clipboard with other programs.
class TClipboardBridge {
 public:
  virtual ~TClipboardBridge() = default;
  // The process put new contents on the clipboard: offer them to other programs.
  virtual void Claim() = 0;
  // Whether another program holds the system clipboard now (then reads go to it).
  virtual bool OtherOwner() = 0;
  // The formats the other program offers, as ids of this layer.
  virtual std::vector<std::uint32_t> OtherFormats() = 0;
  // One format from the other program, in this layer's form; false when it gave nothing.
  virtual bool OtherData(std::uint32_t format, std::string& data) = 0;
};

class TClipboard {
 public:
  TClipboard() = default;
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;

  // Opening nests; the outermost Close hands changed contents to the bridge.
  void Open();
  void Close();
  bool IsOpen() const { return openCount_ > 0; }
  // Forgets every format (the process becomes the owner of an empty clipboard).
  void Empty();
  void SetData(std::uint32_t format, std::string data);
  bool HasFormat(std::uint32_t format);
  // The block of the format; false when the clipboard has none. Text formats are derived from
  // each other (8-bit from UTF-16 and back) when only one of them is there.
  bool GetData(std::uint32_t format, std::string& data);
  // Every format the clipboard offers now.
  std::vector<std::uint32_t> Formats();

  // 8-bit text (CF_TEXT up to its zero), as simple controls use it.
  bool HasText();
  AnsiString AsText();
  void SetAsText(const AnsiString& text);
  void Clear();

  // The bridge of the window system, or none; not owned.
  void SetBridge(TClipboardBridge* bridge) { bridge_ = bridge; }
  TClipboardBridge* Bridge() const { return bridge_; }
  // The process's own contents, for the bridge to serve.
  const std::map<std::uint32_t, std::string>& OwnContents() const { return data_; }
  // Another program took the system clipboard: the process's contents are gone.
  void OwnershipLost();

 private:
  bool ReadsFromOther();
  bool GetRaw(std::uint32_t format, std::string& data);

  std::map<std::uint32_t, std::string> data_;
  TClipboardBridge* bridge_ = nullptr;
  int openCount_ = 0;
  bool changed_ = false;
  std::vector<std::uint32_t> otherFormats_;  // what another program offered, while open
  bool otherFormatsKnown_ = false;
};

TClipboard& Clipboard();

// Text conversions the clipboard and its bridges share: the data up to the first zero byte
// (zero code unit for UTF-16 blocks).
std::string ClipboardBytesToZero(const std::string& data);
std::u16string ClipboardWideToZero(const std::string& data);
// A packed bitmap (CF_DIB: header, colour table, pixels) as a bitmap file, with the 14-byte
// file header that says where the pixels start; false for a header that does not fit.
bool ClipboardDibToBitmapFile(std::string_view dib, std::string& file);
// The bitmap as a PNG file (the picture format's block); false when it cannot be encoded.
bool ClipboardPngOfBitmap(const TBitmap& bitmap, std::string& png);

}  // namespace pw

#endif  // PLATFORM_UI_CLIPBOARD_H
