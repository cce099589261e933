// The help invoker: a non-visual component that a host form carries. Once loaded it is the
// application's message and help handler: F1 anywhere, and every help request, gathers a
// context (book, chapter = the active form's name, page = the control under the pointer),
// lets the host rewrite it, and sends the one manual viewer there.
//
// States: designing (no handlers) -> loaded (handlers installed; with Enabled false every F1
// passes through) -> first successful request (the viewer is created and set up once, then
// reused as it stands by every later request until the invoker goes).
#ifndef MANUAL_HELP_INVOKER_H
#define MANUAL_HELP_INVOKER_H

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gfx/geometry.h"
#include "platform/ui/component.h"
#include "platform/ui/messages.h"

namespace pw {
class TCustomForm;
class TSpellChecker;
class TWinControl;
}  // namespace pw

namespace wuz {

class TqexWUZVForm;

// Where a window of the given size first opens beside the host's window: to its right, else
// to its left, top edges level, else above or below it; where every place covers some of the
// host, the one that covers least. Always within the screen, and no larger than it.
pw::TRect PlaceBeside(const pw::TRect& host, int width, int height, const pw::TRect& screen);

// The host's chance to rewrite a context: book, chapter, page and user may be changed.
using TSpecialProcessingEvent =
    std::function<void(pw::TObject* sender, const pw::TCustomForm* hlpForm, const pw::TWinControl* hlpControl,
                       std::string& hlpBook, std::string& hlpChapter, std::string& hlpPage, std::string& hlpUser)>;

class TwuzInvoker : public pw::TComponent {
 public:
  explicit TwuzInvoker(pw::TComponent* owner);
  ~TwuzInvoker() override;

  const std::string& Book() const { return book_; }
  void SetBook(const std::string& value) { book_ = value; }
  // The user whose personal page versions the viewer shows and writes.
  const std::string& User() const { return user_; }
  void SetUser(const std::string& value) { user_ = value; }
  // The password the viewer asks for before a deletion.
  const std::string& Check() const { return check_; }
  void SetCheck(const std::string& value) { check_ = value; }
  // The folder of the manual database.
  const std::string& OLMDir() const { return olmDir_; }
  void SetOLMDir(const std::string& value) { olmDir_ = value; }
  // The manual's server as "ADDRESS[:PORT]"; when set, the viewer reads the manual there and
  // not in OLMDir.
  const std::string& Server() const { return server_; }
  void SetServer(const std::string& value) { server_ = value; }
  pw::TSpellChecker* Speller() const { return speller_; }
  void SetSpeller(pw::TSpellChecker* value);
  std::int32_t EditLevel() const { return editLevel_; }
  void SetEditLevel(std::int32_t value) { editLevel_ = value; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  // Book codes, separated by commas, whose developer entries the viewer shows.
  const std::string& ShowBooks() const { return showBooks_; }
  void SetShowBooks(const std::string& value) { showBooks_ = value; }
  const std::string& OLMCaption() const { return olmCaption_; }
  void SetOLMCaption(const std::string& value) { olmCaption_ = value; }
  // "Y" or not for the Developer, Company and Personal version buttons.
  const std::string& VisibleButtons() const { return visibleButtons_; }
  void SetVisibleButtons(const std::string& value) { visibleButtons_ = value; }

  TSpecialProcessingEvent SpecialProcessing;

  // The application's message handler: answers F1 (handled only when the viewer was shown).
  void HandleAppMessage(pw::TMsg& msg, bool& handled);
  // The application's help handler: every help request behaves like F1; always true.
  bool HandleAppHelp(std::uint16_t command, std::intptr_t data, bool& callHelp);

  // The viewer, once a request created it.
  TqexWUZVForm* Viewer() const { return viewer_; }

 protected:
  void Loaded() override;
  void Notification(pw::TComponent* component, pw::TOperation operation) override;

 private:
  std::string PageUnderPointer() const;

  std::string book_;
  std::string user_;
  std::string check_;
  std::string olmDir_;
  std::string server_;
  pw::TSpellChecker* speller_ = nullptr;
  std::int32_t editLevel_ = -1;
  bool enabled_ = false;
  std::string showBooks_;
  std::string olmCaption_;
  std::string visibleButtons_ = "YYY";
  TqexWUZVForm* viewer_ = nullptr;  // owned through the component list
  bool installed_ = false;          // the application's handlers are ours
};

}  // namespace wuz

#endif  // MANUAL_HELP_INVOKER_H
