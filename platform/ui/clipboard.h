// The clipboard's text, kept by the process: edits copy, cut and paste through it (the X11
// selections are not wired to it).
#ifndef PLATFORM_UI_CLIPBOARD_H
#define PLATFORM_UI_CLIPBOARD_H

#include "platform/core/ansi_string.h"

namespace pw {

class TClipboard {
 public:
  bool HasText() const { return hasText_; }
  const AnsiString& AsText() const { return text_; }
  void SetAsText(const AnsiString& text) {
    text_ = text;
    hasText_ = true;
  }
  void Clear() {
    text_.clear();
    hasText_ = false;
  }

 private:
  AnsiString text_;
  bool hasText_ = false;
};

TClipboard& Clipboard();

}  // namespace pw

#endif  // PLATFORM_UI_CLIPBOARD_H
