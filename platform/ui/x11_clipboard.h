// The X11 CLIPBOARD selection as the bridge of the process clipboard (used by the X11 backend
// only). A hidden window owns the selection while the process's contents are the clipboard
// and answers other clients' requests from them; reads while another client owns it convert
// the selection synchronously, waiting a bounded time for the owner's answer.
#ifndef PLATFORM_UI_X11_CLIPBOARD_H
#define PLATFORM_UI_X11_CLIPBOARD_H

#include <memory>

#include "platform/ui/clipboard.h"

typedef struct _XDisplay Display;  // NOLINT: Xlib's own declaration
typedef union _XEvent XEvent;      // NOLINT

namespace pw {

class TX11Clipboard : public TClipboardBridge {
 public:
  // The largest block read from another client; more is refused as a whole.
  static constexpr std::size_t kMaxTransfer = 64u << 20;
  // How long a read waits for the owner's answer (per step of a transfer).
  static constexpr int kReplyTimeoutMs = 2000;
  // A block sent in pieces is given up when its requestor asks for no piece this long.
  static constexpr int kTransferTimeoutMs = 10000;

  explicit TX11Clipboard(Display* display);
  ~TX11Clipboard() override;
  TX11Clipboard(const TX11Clipboard&) = delete;
  TX11Clipboard& operator=(const TX11Clipboard&) = delete;

  void Claim() override;
  bool OtherOwner() override;
  std::vector<std::uint32_t> OtherFormats() override;
  bool OtherData(std::uint32_t format, std::string& data) override;
  // Answers selection events meant for the clipboard's window, and the property deletions
  // that ask for the next piece of a block sent in pieces; false for any other event.
  bool HandleEvent(XEvent& event);
  // Blocks larger than the server's plain request size, or than this many bytes when a limit
  // is set (0: none), go to other clients in pieces (INCR).
  void SetIncrementalLimit(std::size_t bytes);
  // Blocks being sent in pieces now.
  std::size_t PendingTransfers() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pw

#endif  // PLATFORM_UI_X11_CLIPBOARD_H
