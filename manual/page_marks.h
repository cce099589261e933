// The manual's own marked text inside a page: rollover hints (a pair of custom text objects
// around the hinted words, the hint as their source, the words underlined in blue with
// underline mode 2) and jump links (a hyperlink pair whose source is the target's reference
// text). Outside edit mode a click on a link shows its entry; in edit mode it makes the object
// the current one for Show details, Alter and Clear. Also the page's word count and the change
// of the selection to lower or upper case.
#ifndef MANUAL_PAGE_MARKS_H
#define MANUAL_PAGE_MARKS_H

#include <cstdint>
#include <string>

#include "platform/gfx/geometry.h"
#include "platform/ui/component.h"

namespace pw {
class TMemo;
class TPopupMenu;
class TTimer;
}  // namespace pw

namespace qz {
class TQZTextObj;
}

namespace wuz {

class TqexWUZVForm;

// The underline colour of hinted words (blue) and the underline mode they use.
inline constexpr std::uint32_t kHintUnderlineColour = 16711680;
inline constexpr int kHintUnderlineMode = 2;
// The hint bubble: its colour, how long it stays, and the width its text is wrapped to.
inline constexpr std::uint32_t kHintBubbleColour = 11075583;
inline constexpr int kHintBubbleTime = 5000;
inline constexpr int kHintBubbleWidth = 250;
inline constexpr const char* kSelectForHint =
    "You must select some text for which the rollover hint is to be displayed.";
inline constexpr const char* kSelectForLink = "You must select text to be displayed for the link.";

// The word count message: the count, " words", a line feed, the characters and " characters".
std::string WordCountText(int words, int characters);

class TPageMarks : public pw::TComponent {
 public:
  explicit TPageMarks(TqexWUZVForm& viewer);
  ~TPageMarks() override;

  // The hint or link object last clicked in edit mode, or none.
  qz::TQZTextObj* CurrentTextObj() const { return current_; }
  void SetCurrentTextObj(qz::TQZTextObj* object) { current_ = object; }

  // Insert > Rollover hint: the hint editor for the selected words, then AddRolloverHint.
  void Rolloverhint1Click(pw::TObject* sender);
  // Puts a hint around the selection and underlines it.
  void AddRolloverHint(const std::string& text);
  // Insert > Jump (hyperlink): the jump dialog for the selected words, then the link.
  void miInsJumpLinkClick(pw::TObject* sender);
  // A click on a link or hint: outside edit mode a link leads to its entry; in edit mode the
  // object becomes the current one.
  void ViewPageClickHotText(qz::TQZTextObj* object);
  // The current object's menu.
  void gtoShowClick(pw::TObject* sender);
  void gtoAlterClick(pw::TObject* sender);
  void gtoClearClick(pw::TObject* sender);
  // Convert > Lowercase (upper false) or Uppercase (upper true) of the selection.
  void AlterTextCase(bool upper);
  // Word Count.
  void miWordCountClick(pw::TObject* sender);
  // Outside edit mode the hint under the mouse shows in the bubble (editor coordinates).
  void ViewPageMouseMove(int x, int y);
  // In edit mode a right click on a hint makes it the current object and opens its menu; a
  // right click elsewhere forgets the current object. A left click on a link is a click on
  // hot text: outside edit mode its entry is shown once the click is over.
  void ViewPageMouseDown(bool right, int x, int y);
  void rohTimerTimer(pw::TObject* sender);
  // The bubble's size for a hint text: the text wrapped to 250 pixels, plus 6 and 2 pixels.
  pw::TSize MeasureHint(const std::string& text);

  // In edit mode: the mouse position (screen coordinates) at the last change of the selection,
  // where the hint and jump dialogs open.
  void ViewPageChangeSelection(pw::TObject* sender);
  pw::TPoint LastSelectionPos() const { return last_selection_pos_; }

  pw::TMemo& rohViewer() const { return *rohViewer_; }
  pw::TTimer& rohTimer() const { return *rohTimer_; }
  pw::TPopupMenu& gtoOps() const { return *gtoOps_; }

 private:
  // Selects the object's text with its closing partner and one position beyond.
  bool SelectObject(qz::TQZTextObj* object);
  // Takes the mark of the current object away; the selection stays when keep_selection.
  void ClearCurrent(bool keep_selection);
  std::string SelectedText();

  TqexWUZVForm& viewer_;
  qz::TQZTextObj* current_ = nullptr;
  pw::TMemo* rohViewer_ = nullptr;
  pw::TTimer* rohTimer_ = nullptr;
  pw::TPopupMenu* gtoOps_ = nullptr;
  // A link clicked outside edit mode is followed in a later turn of the message loop, when the
  // editor is done with the click; the link's target waits here.
  std::uint32_t notify_ = 0;  // a window handle
  std::string pending_link_;
  pw::TPoint last_selection_pos_{0, 0};
};

}  // namespace wuz

#endif  // MANUAL_PAGE_MARKS_H
