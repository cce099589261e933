// The F1 path: check the manual folder, gather the context, let the host rewrite it, create
// and set up the viewer once, and send it to the context.
#include "manual/help_invoker.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "manual/viewer_form.h"
#include "platform/spell/spell_checker.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "platform/ui/nonclient.h"
#include "platform/ui/window_handle.h"

namespace wuz {

pw::TRect PlaceBeside(const pw::TRect& host, int width, int height, const pw::TRect& screen) {
  // Room for a window manager's frame between the two windows.
  constexpr int kGap = 8;
  if (screen.IsEmpty()) return pw::Bounds(host.Right + kGap, host.Top, width, height);
  width = std::min(width, screen.Width());
  height = std::min(height, screen.Height());
  // The places tried, in order of preference: to the right, to the left, then above and
  // below, top edges level first; each pushed inside the screen. The first that covers the
  // least of the host wins, so a screen too narrow for the two side by side still leaves as
  // much of the host in view as it can.
  const int lefts[] = {host.Right + kGap, host.Left - kGap - width, host.Left};
  const int tops[] = {host.Top, host.Bottom + kGap, host.Top - kGap - height};
  pw::TRect best;
  std::int64_t least = -1;
  for (const int top : tops)
    for (const int left : lefts) {
      const pw::TRect place = pw::Bounds(std::clamp(left, screen.Left, screen.Right - width),
                                         std::clamp(top, screen.Top, screen.Bottom - height), width, height);
      const pw::TRect covered = place.Intersect(host);
      const std::int64_t area = covered.IsEmpty() ? 0 : std::int64_t{covered.Width()} * covered.Height();
      if (least < 0 || area < least) {
        least = area;
        best = place;
      }
    }
  return best;
}

namespace {

constexpr char kConfigFileName[] = "KVNConfig.KVNCfg";
constexpr char kNoManualText[] = "Unable to find the Pagewell. Please contact the system administrator.";
constexpr char kDefaultCaption[] = "On-Line Manual";

// The application's handlers while an invoker has them; a destroyed invoker takes back only
// the ones that are still its own.
struct MessageHook {
  TwuzInvoker* invoker;
  void operator()(pw::TMsg& msg, bool& handled) const { invoker->HandleAppMessage(msg, handled); }
};
struct HelpHook {
  TwuzInvoker* invoker;
  bool operator()(std::uint16_t command, std::intptr_t data, bool& callHelp) const {
    return invoker->HandleAppHelp(command, data, callHelp);
  }
};

bool ConfigFileExists(const std::string& folder) {
  if (folder.empty()) return false;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += kConfigFileName;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// "!" and "&" are the version keys of the developer's and the company's pages: a user of
// that name would read and write those versions as personal ones.
bool IsReservedUserName(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name == "!" || name == "&";
}

}  // namespace

TwuzInvoker::TwuzInvoker(pw::TComponent* owner) : pw::TComponent(owner) {}

TwuzInvoker::~TwuzInvoker() {
  if (viewer_ && ComponentCount() == 1) viewer_->Close();
  if (installed_) {
    pw::TApplication& app = pw::Application();
    if (const auto* hook = app.OnMessage.target<MessageHook>(); hook && hook->invoker == this) app.OnMessage = nullptr;
    if (const auto* hook = app.OnHelp.target<HelpHook>(); hook && hook->invoker == this) app.OnHelp = nullptr;
  }
}

void TwuzInvoker::SetSpeller(pw::TSpellChecker* value) {
  if (speller_ == value) return;
  if (speller_) RemoveFreeNotification(speller_);
  speller_ = value;
  if (speller_) FreeNotification(speller_);
}

void TwuzInvoker::Loaded() {
  pw::TComponent::Loaded();
  if (IsDesigning()) return;
  pw::TApplication& app = pw::Application();
  app.OnMessage = MessageHook{this};
  app.OnHelp = HelpHook{this};
  installed_ = true;
}

void TwuzInvoker::Notification(pw::TComponent* component, pw::TOperation operation) {
  pw::TComponent::Notification(component, operation);
  if (operation != pw::TOperation::opRemove) return;
  if (component == viewer_) viewer_ = nullptr;
  if (component == speller_) speller_ = nullptr;
}

bool TwuzInvoker::HandleAppHelp(std::uint16_t, std::intptr_t, bool& callHelp) {
  callHelp = false;
  pw::TMsg msg;
  msg.message = pw::WM_KEYDOWN;
  msg.wParam = pw::VK_F1;
  bool handled = false;
  HandleAppMessage(msg, handled);
  return true;
}

// The name of the control under the mouse pointer: the windowed control there (its owner's
// name when it has none), else the control the active form finds at that point. Anything
// that is not a control of this program gives an empty page code.
std::string TwuzInvoker::PageUnderPointer() const {
  pw::TApplication& app = pw::Application();
  const pw::TPoint pos = app.CursorPos();
  if (const pw::HWND window = pw::WindowFromPoint(pos)) {
    const pw::TWinControl* control = pw::FindControl(window);
    if (!control) return {};
    if (!control->Name().empty()) return control->Name();
    return control->Owner() ? control->Owner()->Name() : std::string();
  }
  pw::TCustomForm* form = app.ActiveForm();
  if (!form) return {};
  const pw::TPoint p = form->ScreenToClient(pos);
  if (!form->ClientRect().Contains(p)) return {};
  const pw::TControl* control = pw::FormControlAt(form, p, true);
  return control && control != form ? control->Name() : std::string();
}

void TwuzInvoker::HandleAppMessage(pw::TMsg& msg, bool& handled) {
  handled = false;
  if (!enabled_ || msg.message != pw::WM_KEYDOWN || msg.wParam != pw::VK_F1) return;
  if (!ConfigFileExists(olmDir_)) {
    pw::MessageBox(kNoManualText, "Error", pw::MB_OK | pw::MB_ICONERROR);
    return;
  }

  pw::TApplication& app = pw::Application();
  pw::TCustomForm* activeForm = app.ActiveForm();
  // The form whose window has the keyboard is the active one; a help call made in code names
  // no window.
  if (auto* keyed = dynamic_cast<pw::TCustomForm*>(pw::FindControl(msg.hwnd)); keyed && keyed->Visible())
    activeForm = keyed;
  std::string book = book_;
  std::string chapter = activeForm ? activeForm->Name() : std::string();
  std::string user = user_;
  std::string page = PageUnderPointer();

  if (SpecialProcessing) {
    const pw::TWinControl* activeControl = activeForm ? activeForm->ActiveControl() : nullptr;
    SpecialProcessing(this, activeForm, activeControl, book, chapter, page, user);
  }

  if (!viewer_ || ComponentCount() == 0) {
    if (IsReservedUserName(user)) {
      pw::MessageBox("The user name \"" + user + "\" is reserved by the manual and cannot be used.", "Error",
                     pw::MB_OK | pw::MB_ICONERROR);
      return;
    }
    viewer_ = new TqexWUZVForm(this);
    // The viewer builds its controls in code; like every form built so, it is finished by
    // EndLoading, without which its buttons never paint.
    viewer_->EndLoading();
    viewer_->SetCaption(olmCaption_.empty() ? std::string(kDefaultCaption) : olmCaption_);
    viewer_->ViewerUser = user;
    viewer_->DeletePassword = check_;
    viewer_->Speller = speller_;
    viewer_->Server = server_;
    viewer_->SetupManual(olmDir_, showBooks_, editLevel_, visibleButtons_);
    // It first opens beside the window help was asked in, not over it at the screen's corner.
    const pw::TRect host = activeForm != nullptr && activeForm->Visible()
                               ? pw::Bounds(activeForm->Left(), activeForm->Top(), activeForm->Width(),
                                            activeForm->Height())
                               : pw::TRect{};
    const pw::TRect place = PlaceBeside(host, viewer_->Width(), viewer_->Height(), pw::WorkArea());
    viewer_->SetBounds(place.Left, place.Top, place.Width(), place.Height());
  }

  viewer_->GoToContext(book, chapter, page);
  viewer_->Show();
  viewer_->BringToFront();
  handled = true;
}

}  // namespace wuz
