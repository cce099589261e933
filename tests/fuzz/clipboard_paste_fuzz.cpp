// Clipboard blocks that another program (or another process of this one) put there, pasted
// into an editor: the scrambled native block with its count, the native, UTF-16 and 8-bit text
// blocks read up to their first zero, pictures (packed bitmaps, PNG, enhanced and Windows
// metafiles), objects in their component form, and the paste modes that convert what was
// read. The first byte chooses the format (bits 0-2; for 7 bit 6 picks the Windows metafile
// over the enhanced one), the paste mode (bits 3-4, modulo 3) and whether the rest is wrapped
// into a well-formed scrambled block first (bit 5), so that its contents reach the reader.
// A finding is a crash, a hang, a sanitizer report or an exception escaping the paste.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/clipboard.h"
#include "richtext/editor/editor_clipboard.h"
#include "richtext/editor/editor_control.h"

namespace {

qz::editor::TQZCustomRtfEdit& Editor() {
  static std::unique_ptr<qz::editor::TQZCustomRtfEdit> editor = qz::editor::TQZCustomRtfEdit::CreateOffscreen();
  return *editor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  std::string block(reinterpret_cast<const char*>(data + 1), size - 1);
  qz::editor::TQZCustomRtfEdit& editor = Editor();
  if ((choice & 0x20) != 0) block = qz::editor::QZScrambledBlock(block);
  const std::uint32_t formats[] = {editor.ClipboardFormatNativeX,
                                   editor.ClipboardFormatNative,
                                   pw::CF_UNICODETEXT,
                                   pw::CF_TEXT,
                                   pw::CF_DIB,
                                   pw::ClipboardPictureFormat(),
                                   pw::ClipboardComponentFormat(),
                                   (choice & 0x40) != 0 ? pw::CF_METAFILEPICT : pw::CF_ENHMETAFILE};
  pw::TClipboard& clipboard = pw::Clipboard();
  clipboard.Open();
  clipboard.Empty();
  clipboard.SetData(formats[choice & 7], block);
  clipboard.Close();
  editor.LoadFromString("ab", "ANSI", true);
  editor.SetCPPosition(1);
  editor.PasteFromClipboard(static_cast<std::uint8_t>(((choice >> 3) & 3) % 3));
  return 0;
}
