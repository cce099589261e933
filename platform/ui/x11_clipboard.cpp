// The CLIPBOARD selection. Formats of this layer map onto targets: text onto UTF8_STRING (and
// the older text targets), the native document format onto application/x-scrivlo, RTF and
// HTML onto their media types, pictures onto image/png, image/bmp (packed bitmaps with a file
// header), image/x-emf and image/x-wmf. Other registered formats stay in the process: in
// particular the scrambled native format and the component format are never offered, so that
// they cannot leave the process.
//
// Answering another client: a block that fits into one plain request is put into its property
// at once; a larger one is announced with an INCR property and sent piece by piece, each piece
// when the requestor has deleted the one before, and ended with an empty piece. A transfer
// whose requestor disappears or stops asking is given up.
//
// Reading another client's selection: ConvertSelection into a property of the hidden window,
// wait for SelectionNotify, read and delete the property; an INCR answer is then read piece by
// piece from PropertyNotify events until an empty piece. Every wait is bounded, every size is
// checked against kMaxTransfer, and a failed step gives no data at all.
#include "platform/ui/x11_clipboard.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/core/code_page.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pw {

namespace {

// The formats that other programs may read, with their targets (preferred first). Text blocks
// end at their first zero byte; picture blocks are bytes as they stand.
struct NamedTarget {
  const char* format;      // a registered name, or none for a standard format
  std::uint32_t standard;
  const char* targets[2];
  bool text;
  // RTF may carry raw bytes (a picture after "\bin"), zeros among them: only the zeros that
  // end the block are dropped.
  bool zerosInside = false;
};
constexpr NamedTarget kNamedTargets[] = {
    {"SCRIVLO Format", 0, {"application/x-scrivlo", nullptr}, true},
    {"Rich Text Format", 0, {"text/rtf", "application/rtf"}, true, true},
    {"HTML Format", 0, {"text/html", nullptr}, true},
    {kClipboardPictureName, 0, {"image/png", nullptr}, false},
    {nullptr, CF_ENHMETAFILE, {"image/x-emf", nullptr}, false},
    {nullptr, CF_METAFILEPICT, {"image/x-wmf", nullptr}, false},
};
// What other programs get of a block of ours.
std::string OfferedBytes(const NamedTarget& named, const std::string& block) {
  if (!named.text) return block;
  if (!named.zerosInside) return ClipboardBytesToZero(block);
  return block.substr(0, block.find_last_not_of('\0') + 1);
}
std::uint32_t FormatOf(const NamedTarget& named) {
  return named.format != nullptr ? RegisterClipboardFormat(named.format) : named.standard;
}
// Packed bitmaps (CF_DIB) travel as bitmap files: the 14-byte file header is added for other
// clients and taken off what they send.
constexpr const char* kBitmapTarget = "image/bmp";

const char* const kUtf8Targets[] = {"UTF8_STRING", "text/plain;charset=utf-8"};
const char* const kLatin1Targets[] = {"STRING", "TEXT", "text/plain"};

std::string Utf8Of(std::u16string_view text) {
  AnsiString out;
  WideToMultiByte(kCodePageUtf8, text, out);
  return out;
}

std::string Latin1Of(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t ch : text) out.push_back(ch <= 0xFF ? static_cast<char>(ch) : '?');
  return out;
}

std::u16string WideOfUtf8(std::string_view bytes) {
  WideString out;
  MultiByteToWide(kCodePageUtf8, bytes, out);
  return out;
}

std::u16string WideOfLatin1(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(ch)));
  return out;
}

using Clock = std::chrono::steady_clock;

// Requests on other clients' windows fail when the window is gone before the request arrives;
// Xlib's default answer to that error ends the process. While a trap lives, errors are
// counted instead, and Failed() waits for the server to say whether any came.
int trappedErrors = 0;
int CountError(Display*, XErrorEvent*) {
  ++trappedErrors;
  return 0;
}

class TrapErrors {
 public:
  explicit TrapErrors(Display* display) : dpy_(display) {
    XSync(dpy_, False);
    kept_ = XSetErrorHandler(CountError);
    counted_ = trappedErrors;
  }
  ~TrapErrors() {
    XSync(dpy_, False);
    XSetErrorHandler(kept_);
  }
  TrapErrors(const TrapErrors&) = delete;
  TrapErrors& operator=(const TrapErrors&) = delete;
  bool Failed() {
    XSync(dpy_, False);
    return trappedErrors != counted_;
  }

 private:
  Display* dpy_;
  XErrorHandler kept_ = nullptr;
  int counted_ = 0;
};

}  // namespace

struct TX11Clipboard::State {
  Display* dpy = nullptr;
  Window window = 0;
  Atom clipboard = 0, targets = 0, timestamp = 0, incr = 0, property = 0, utf8 = 0, atomType = 0;
  Time ownedSince = CurrentTime;

  Atom Intern(const char* name) const { return XInternAtom(dpy, name, False); }
  std::string NameOf(Atom atom) const {
    if (atom == None) return {};
    char* name = XGetAtomName(dpy, atom);
    if (name == nullptr) return {};
    std::string text(name);
    XFree(name);
    return text;
  }

  // Waits for the event the predicate wants on the clipboard's window.
  template <typename Want>
  bool WaitFor(int type, Want want, XEvent& event) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    for (;;) {
      while (XCheckTypedWindowEvent(dpy, window, type, &event))
        if (want(event)) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long long>(left, 50)));
    }
  }

  // Reads and deletes the property; false when it is missing or too big.
  bool TakeProperty(Atom& type, std::string& data) const {
    unsigned char* bytes = nullptr;
    int format = 0;
    unsigned long count = 0, after = 0;
    if (XGetWindowProperty(dpy, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count,
                           &after, &bytes) != Success)
      return false;
    bool ok = type != None && after == 0;
    if (ok) {
      // Xlib hands 32-bit items as longs.
      const std::size_t unit = format == 8 ? 1 : format == 16 ? 2 : sizeof(long);
      if (count > kMaxTransfer / unit) {
        ok = false;
      } else {
        data.assign(reinterpret_cast<const char*>(bytes), count * unit);
      }
    }
    if (bytes != nullptr) XFree(bytes);
    return ok;
  }

  // The owner's answer for the target, as raw bytes of its property.
  bool Convert(Atom target, Atom& type, std::string& data) {
    data.clear();
    XDeleteProperty(dpy, window, property);
    XConvertSelection(dpy, clipboard, target, property, window, CurrentTime);
    XFlush(dpy);
    XEvent event;
    if (!WaitFor(SelectionNotify, [&](const XEvent& e) { return e.xselection.selection == clipboard; }, event))
      return false;
    if (event.xselection.property == None) return false;
    // Property events up to the answer are old news (our own deletion, the owner's first
    // write): only writes after the property is taken below carry pieces.
    while (XCheckTypedWindowEvent(dpy, window, PropertyNotify, &event)) {
    }
    if (!TakeProperty(type, data)) return false;
    if (type != incr) return true;
    // Piece by piece: each deletion of the property asks for the next one.
    data.clear();
    XFlush(dpy);
    for (;;) {
      const auto newValue = [&](const XEvent& e) {
        return e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
      };
      if (!WaitFor(PropertyNotify, newValue, event)) return false;
      std::string piece;
      if (!TakeProperty(type, piece)) return false;
      XFlush(dpy);
      if (piece.empty()) return true;
      if (piece.size() > kMaxTransfer - data.size()) return false;
      data += piece;
    }
  }

  std::vector<Atom> OfferedTargets() {
    Atom type = None;
    std::string data;
    std::vector<Atom> atoms;
    if (!Convert(targets, type, data) || type != atomType) return atoms;
    atoms.resize(data.size() / sizeof(long));
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      long value = 0;
      std::memcpy(&value, data.data() + i * sizeof(long), sizeof(long));
      atoms[i] = static_cast<Atom>(value);
    }
    return atoms;
  }

  // The targets the process's own contents are offered as, with the bytes of each.
  std::vector<std::pair<Atom, std::string>> OwnTargets() {
    std::vector<std::pair<Atom, std::string>> out;
    const auto& contents = Clipboard().OwnContents();
    std::u16string text;
    bool hasText = false;
    if (auto wide = contents.find(CF_UNICODETEXT); wide != contents.end()) {
      text = ClipboardWideToZero(wide->second);
      hasText = true;
    } else if (auto ansi = contents.find(CF_TEXT); ansi != contents.end()) {
      text = AnsiToWide(ClipboardBytesToZero(ansi->second));
      hasText = true;
    }
    for (const NamedTarget& named : kNamedTargets) {
      const auto found = contents.find(FormatOf(named));
      if (found == contents.end() || found->second.empty()) continue;
      for (const char* target : named.targets)
        if (target != nullptr)
          out.emplace_back(Intern(target), OfferedBytes(named, found->second));
    }
    if (auto dib = contents.find(CF_DIB); dib != contents.end()) {
      std::string file;
      if (ClipboardDibToBitmapFile(dib->second, file)) out.emplace_back(Intern(kBitmapTarget), std::move(file));
    }
    if (hasText) {
      const std::string utf8 = Utf8Of(text);
      for (const char* target : kUtf8Targets) out.emplace_back(Intern(target), utf8);
      const std::string latin1 = Latin1Of(text);
      for (const char* target : kLatin1Targets) out.emplace_back(Intern(target), latin1);
    }
    return out;
  }

  // A block sent in pieces to one requestor (ICCCM INCR): the next piece goes out each time
  // the requestor deletes the property, an empty piece ends the transfer.
  struct Outgoing {
    Window requestor = 0;
    Atom property = None, type = None;
    std::string bytes;
    std::size_t sent = 0;
    Clock::time_point last;
  };
  std::vector<Outgoing> outgoing;
  std::size_t incrementalLimit = 0;  // 0: the server's plain request size decides

  // Blocks above this many bytes are sent in pieces; also the size of one piece.
  std::size_t PieceLimit() const {
    const auto plain = static_cast<std::size_t>(XMaxRequestSize(dpy)) * 4;
    const std::size_t server = plain > 2048 ? plain - 1024 : 1024;  // room for the request's own fields
    return incrementalLimit != 0 ? std::min(incrementalLimit, server) : server;
  }

  // Sends the next piece; false when the transfer is over (done or its requestor is gone).
  bool SendPiece(Outgoing& transfer) {
    const std::size_t piece = std::min(PieceLimit(), transfer.bytes.size() - transfer.sent);
    TrapErrors trap(dpy);
    XChangeProperty(dpy, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer.bytes.data() + transfer.sent),
                    static_cast<int>(piece));
    transfer.sent += piece;
    transfer.last = Clock::now();
    const bool more = piece > 0;
    if (!more) XSelectInput(dpy, transfer.requestor, NoEventMask);
    return !trap.Failed() && more;
  }

  // A requestor deleted a property: the transfer waiting for that sends its next piece.
  bool Continue(const XPropertyEvent& event) {
    if (event.state != PropertyDelete) return false;
    for (auto it = outgoing.begin(); it != outgoing.end(); ++it) {
      if (it->requestor != event.window || it->property != event.atom) continue;
      if (!SendPiece(*it)) outgoing.erase(it);
      return true;
    }
    return false;
  }

  // The requestor's window is gone: its transfers end.
  bool Forget(Window requestor) {
    const auto gone = std::erase_if(outgoing, [&](const Outgoing& transfer) { return transfer.requestor == requestor; });
    return gone > 0;
  }

  // Transfers whose requestor stopped asking are given up.
  void DropStalled() {
    const auto now = Clock::now();
    std::erase_if(outgoing, [&](const Outgoing& transfer) {
      const bool stalled = now - transfer.last > std::chrono::milliseconds(kTransferTimeoutMs);
      if (stalled) {
        TrapErrors trap(dpy);
        XSelectInput(dpy, transfer.requestor, NoEventMask);
      }
      return stalled;
    });
  }

  // Puts the block into the requestor's property, in one piece or announcing an INCR
  // transfer; false when the requestor's window is gone.
  bool Deliver(const XSelectionRequestEvent& request, Atom property, Atom type, const std::string& bytes) {
    TrapErrors trap(dpy);
    if (bytes.size() <= PieceLimit()) {
      XChangeProperty(dpy, request.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      return !trap.Failed();
    }
    std::erase_if(outgoing, [&](const Outgoing& transfer) {
      return transfer.requestor == request.requestor && transfer.property == property;
    });
    // Deletions of the requestor's property are what ask for the pieces; its window's end
    // ends the transfer.
    XSelectInput(dpy, request.requestor, PropertyChangeMask | StructureNotifyMask);
    const long size = static_cast<long>(bytes.size());
    XChangeProperty(dpy, request.requestor, property, incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    if (trap.Failed()) return false;
    outgoing.push_back(Outgoing{request.requestor, property, type, bytes, 0, Clock::now()});
    return true;
  }

  void Answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const Atom property = request.property != None ? request.property : request.target;
    if (request.selection == clipboard && XGetSelectionOwner(dpy, clipboard) == window) {
      TrapErrors trap(dpy);
      const auto own = OwnTargets();
      if (request.target == targets) {
        std::vector<Atom> list{targets, timestamp};
        for (const auto& [atom, bytes] : own) list.push_back(atom);
        XChangeProperty(dpy, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        if (!trap.Failed()) reply.property = property;
      } else if (request.target == timestamp) {
        const long time = static_cast<long>(ownedSince);
        XChangeProperty(dpy, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        if (!trap.Failed()) reply.property = property;
      } else {
        for (const auto& [atom, bytes] : own) {
          if (atom != request.target) continue;
          // TEXT is answered with the Latin-1 bytes STRING carries.
          const Atom type = request.target == Intern("TEXT") ? static_cast<Atom>(XA_STRING) : request.target;
          if (Deliver(request, property, type, bytes)) reply.property = property;
          break;
        }
      }
    }
    XEvent event{};
    event.xselection = reply;
    TrapErrors trap(dpy);
    XSendEvent(dpy, request.requestor, False, NoEventMask, &event);
    XFlush(dpy);
  }
};

TX11Clipboard::TX11Clipboard(Display* display) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.dpy = display;
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask;
  s.window = XCreateWindow(display, RootWindow(display, screen), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                           CopyFromParent, CWEventMask, &attrs);
  s.clipboard = s.Intern("CLIPBOARD");
  s.targets = s.Intern("TARGETS");
  s.timestamp = s.Intern("TIMESTAMP");
  s.incr = s.Intern("INCR");
  s.property = s.Intern("PAGEWELL_CLIPBOARD");
  s.utf8 = s.Intern("UTF8_STRING");
  s.atomType = XA_ATOM;
}

TX11Clipboard::~TX11Clipboard() {
  if (state_->window != 0) XDestroyWindow(state_->dpy, state_->window);
}

void TX11Clipboard::Claim() {
  State& s = *state_;
  // A server time for the ownership: the time stamp of a property change on our own window.
  XChangeProperty(s.dpy, s.window, s.property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XFlush(s.dpy);
  XEvent event;
  s.ownedSince = s.WaitFor(PropertyNotify, [&](const XEvent& e) {
    return e.xproperty.atom == s.property && e.xproperty.state == PropertyNewValue;
  }, event)
                     ? event.xproperty.time
                     : CurrentTime;
  XSetSelectionOwner(s.dpy, s.clipboard, s.window, s.ownedSince);
  XFlush(s.dpy);
}

void TX11Clipboard::SetIncrementalLimit(std::size_t bytes) { state_->incrementalLimit = bytes; }

std::size_t TX11Clipboard::PendingTransfers() const { return state_->outgoing.size(); }

bool TX11Clipboard::OtherOwner() { return XGetSelectionOwner(state_->dpy, state_->clipboard) != state_->window; }

std::vector<std::uint32_t> TX11Clipboard::OtherFormats() {
  State& s = *state_;
  std::vector<std::uint32_t> formats;
  const auto add = [&](std::uint32_t format) {
    if (std::find(formats.begin(), formats.end(), format) == formats.end()) formats.push_back(format);
  };
  for (const Atom atom : s.OfferedTargets()) {
    const std::string name = s.NameOf(atom);
    for (const char* target : kUtf8Targets)
      if (name == target) add(CF_UNICODETEXT);
    for (const char* target : kLatin1Targets)
      if (name == target) add(CF_TEXT);
    for (const NamedTarget& named : kNamedTargets)
      for (const char* target : named.targets)
        if (target != nullptr && name == target) add(FormatOf(named));
    if (name == kBitmapTarget) add(CF_DIB);
  }
  return formats;
}

bool TX11Clipboard::OtherData(std::uint32_t format, std::string& data) {
  State& s = *state_;
  data.clear();
  const std::vector<Atom> offered = s.OfferedTargets();
  const auto offers = [&](const char* name) {
    return std::find(offered.begin(), offered.end(), s.Intern(name)) != offered.end();
  };
  Atom type = None;
  std::string bytes;
  if (format == CF_TEXT || format == CF_UNICODETEXT) {
    std::u16string text;
    bool got = false;
    for (const char* target : kUtf8Targets)
      if (!got && offers(target) && s.Convert(s.Intern(target), type, bytes)) {
        text = type == s.utf8 || type == s.Intern(target) ? WideOfUtf8(ClipboardBytesToZero(bytes))
                                                          : WideOfLatin1(ClipboardBytesToZero(bytes));
        got = true;
      }
    for (const char* target : kLatin1Targets)
      if (!got && offers(target) && s.Convert(s.Intern(target), type, bytes)) {
        text = type == s.utf8 ? WideOfUtf8(ClipboardBytesToZero(bytes)) : WideOfLatin1(ClipboardBytesToZero(bytes));
        got = true;
      }
    if (!got) return false;
    if (format == CF_TEXT) {
      data = WideToAnsi(text);
      data.push_back('\0');
    } else {
      data.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
      data.append(2, '\0');
    }
    return true;
  }
  if (format == CF_DIB) {
    if (!offers(kBitmapTarget) || !s.Convert(s.Intern(kBitmapTarget), type, bytes)) return false;
    if (bytes.size() <= 14 || bytes.compare(0, 2, "BM") != 0) return false;
    data = bytes.substr(14);
    return true;
  }
  for (const NamedTarget& named : kNamedTargets) {
    if (FormatOf(named) != format) continue;
    for (const char* target : named.targets)
      if (target != nullptr && offers(target) && s.Convert(s.Intern(target), type, bytes)) {
        data = std::move(bytes);
        if (named.text) data.push_back('\0');  // text blocks end in a zero
        return true;
      }
  }
  return false;
}

bool TX11Clipboard::HandleEvent(XEvent& event) {
  State& s = *state_;
  if (!s.outgoing.empty()) s.DropStalled();
  switch (event.type) {
    case SelectionRequest:
      if (event.xselectionrequest.owner != s.window) return false;
      s.Answer(event.xselectionrequest);
      return true;
    case SelectionClear:
      if (event.xselectionclear.window != s.window) return false;
      if (event.xselectionclear.selection == s.clipboard) Clipboard().OwnershipLost();
      return true;
    case PropertyNotify:
      if (s.Continue(event.xproperty)) return true;
      return event.xproperty.window == s.window;
    case DestroyNotify:
      return s.Forget(event.xdestroywindow.window);
    default:
      return false;
  }
}

}  // namespace pw
