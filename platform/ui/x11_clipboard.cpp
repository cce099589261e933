// The CLIPBOARD selection. Formats of this layer map onto targets: text onto UTF8_STRING (and
// the older text targets), the native document format onto application/x-scrivlo, RTF and
// HTML onto their media types. Other registered formats stay in the process: in particular
// the scrambled native format is never offered, so that it cannot leave the process.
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

// The registered formats that other programs may read, with their targets (preferred first).
struct NamedTarget {
  const char* format;
  const char* targets[2];
};
constexpr NamedTarget kNamedTargets[] = {
    {"SCRIVLO Format", {"application/x-scrivlo", nullptr}},
    {"Rich Text Format", {"text/rtf", "application/rtf"}},
    {"HTML Format", {"text/html", nullptr}},
    {"PNG", {"image/png", nullptr}},
};
// Bitmap files of other clients become packed bitmaps (without the 14-byte file header).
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
      const auto found = contents.find(RegisterClipboardFormat(named.format));
      if (found == contents.end()) continue;
      for (const char* target : named.targets)
        if (target != nullptr) out.emplace_back(Intern(target), ClipboardBytesToZero(found->second));
    }
    if (hasText) {
      const std::string utf8 = Utf8Of(text);
      for (const char* target : kUtf8Targets) out.emplace_back(Intern(target), utf8);
      const std::string latin1 = Latin1Of(text);
      for (const char* target : kLatin1Targets) out.emplace_back(Intern(target), latin1);
    }
    return out;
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
      const auto own = OwnTargets();
      if (request.target == targets) {
        std::vector<Atom> list{targets, timestamp};
        for (const auto& [atom, bytes] : own) list.push_back(atom);
        XChangeProperty(dpy, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.property = property;
      } else if (request.target == timestamp) {
        const long time = static_cast<long>(ownedSince);
        XChangeProperty(dpy, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        reply.property = property;
      } else {
        // Larger blocks than one request can carry are refused rather than sent in pieces.
        const std::size_t limit = static_cast<std::size_t>(std::max(XExtendedMaxRequestSize(dpy), XMaxRequestSize(dpy))) * 4 - 1024;
        for (const auto& [atom, bytes] : own) {
          if (atom != request.target || bytes.size() > limit) continue;
          // TEXT is answered with the Latin-1 bytes STRING carries.
          const Atom type = request.target == Intern("TEXT") ? static_cast<Atom>(XA_STRING) : request.target;
          XChangeProperty(dpy, request.requestor, property, type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
          reply.property = property;
          break;
        }
      }
    }
    XEvent event{};
    event.xselection = reply;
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
        if (target != nullptr && name == target) add(RegisterClipboardFormat(named.format));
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
  const std::string name = ClipboardFormatName(format);
  for (const NamedTarget& named : kNamedTargets) {
    if (name != named.format) continue;
    for (const char* target : named.targets)
      if (target != nullptr && offers(target) && s.Convert(s.Intern(target), type, bytes)) {
        data = std::move(bytes);
        if (format != RegisterClipboardFormat("PNG")) data.push_back('\0');  // text blocks end in a zero
        return true;
      }
  }
  return false;
}

bool TX11Clipboard::HandleEvent(XEvent& event) {
  State& s = *state_;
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
      return event.xproperty.window == s.window;
    default:
      return false;
  }
}

}  // namespace pw
