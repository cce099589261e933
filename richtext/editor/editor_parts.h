// The small objects an editor owns beside its engine: the caret it shows, the frame drawn
// around a picked object, the list of paper sizes it offers and the link collections through
// which other components hear about its loads, saves and activation; and the scope that sets
// one of its flags.
#ifndef RICHTEXT_EDITOR_EDITOR_PARTS_H
#define RICHTEXT_EDITOR_EDITOR_PARTS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/gfx/geometry.h"
#include "platform/ui/messages.h"
#include "richtext/editor/paper_definitions.h"

namespace pw {
class TObject;
class TCanvas;
}
namespace qz {
class TQZTextObj;
}
namespace qz::paint {
class TQZRTFEnginePaint;
}

namespace qz::editor {

using pw::AnsiString;
class TQZCustomRtfEdit;

// Sets one of the editor's flags for the length of a scope, also when an exception leaves it.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

// The caret the editor shows in its window. The platform has no caret of its own, so this
// object stands in for one: "created" and "shown" are its own states, the blinking runs on a
// window timer of the application (so tests drive it with their clock), and the editor draws
// it over the painted picture while it is shown and in the on phase of its blinking.
class TQZCaret {
 public:
  // The timer event of the blinking; the editor's repaint timer uses 1.
  static constexpr std::uintptr_t kBlinkTimerEvent = 2;
  static constexpr unsigned kBlinkTimeMs = 500;
  // A caret that does not blink still has a timer, just one too slow to be seen.
  static constexpr unsigned kNoBlinkTimeMs = 65535;

  TQZCaret(TQZCustomRtfEdit* editor, paint::TQZRTFEnginePaint* engine) : Editor(editor), Engine(engine) {}

  bool IsShown() const { return Shown; }
  // Whether the caret may show at all; an allowed caret takes the editor's window.
  void SetVisible(bool allowed);
  // Puts the caret at the cursor's place as the engine computes it.
  void UpdatePosition();
  void ApplyPosition();
  void Show(bool on);
  void CreateSystemCaret();
  // A selection, or a caret in a group, header, data or footer row, keeps the caret hidden.
  bool HiddenBySelection() const;

  // The blink timer fired: the caret flips between drawn and not drawn.
  void BlinkTick();
  // Whether the caret is to be drawn over the picture now.
  bool Drawn() const { return Shown && Created && phaseOn_; }
  unsigned BlinkTime() const { return blinkTime_; }
  // Stops blinking and forgets the window (the window goes or the editor is freed).
  void Release();

  std::int32_t X = 0, Y = 0;  // window pixels
  std::int32_t Width = 3, Height = 16;
  bool Shown = false;    // the caret is showing
  bool Blink = false;    // it blinks visibly
  bool Created = false;  // a caret was created for the window
  bool Visible = false;  // the caret is allowed
  bool Updated = false;  // a position was computed at least once
  bool Disabled = false;
  pw::HWND Window = 0;
  TQZCustomRtfEdit* Editor;
  paint::TQZRTFEnginePaint* Engine;

 private:
  void DestroySystemCaret();
  void Hide();
  bool EditorHasFocus() const;
  void Redraw();

  std::uintptr_t timerId_ = 0;
  pw::HWND timerWindow_ = 0;
  unsigned blinkTime_ = 0;
  bool phaseOn_ = false;
  pw::TRect placed_;  // where the caret last went on the screen; empty while it is hidden
};

// The dotted frame drawn around the picked picture or object while it is moved or sized. It is
// drawn in XOR mode, so drawing it again erases it.
class TQZDrawFrameVar {
 public:
  void Start(pw::TCanvas* canvas, qz::TQZTextObj* object, int x, int y, int width, int height);
  // Draws the frame where it is not drawn and erases it where it is.
  void Toggle();
  void MoveBy(int dx, int dy, int& x, int& y);
  // Grips: 1 top-left, 2 top, 3 top-right, 4 right, 5 bottom-right, 6 bottom, 7 bottom-left,
  // 8 left. The corners keep the ratio of the sides.
  void SizeBy(int dx, int dy, int grip, int& x, int& y);
  // Switching an active frame off erases it where it was drawn.
  void SetActive(bool active);
  bool Active() const { return active_; }
  bool Visible() const { return visible_; }

  qz::TQZTextObj* Object = nullptr;  // not owned
  pw::TCanvas* Canvas = nullptr;      // not owned
  int X = 0, Y = 0, Width = 0, Height = 0;  // window pixels
  int OffsetX = 0, OffsetY = 0;

 private:
  bool visible_ = false;
  bool active_ = false;
};

class TQZEditBoxLinkCollection;

// (owner of the collection, the editor, the stage or code)
using TQZEditBoxLinkNotifyEvent = std::function<void(pw::TObject* owner, TQZCustomRtfEdit* editor, int code)>;

// A link that names one editor; its collection is listed in that editor's EditBoxLinks for as
// long as one of its links names it.
class TQZEditBoxLink {
 public:
  explicit TQZEditBoxLink(TQZEditBoxLinkCollection* collection) : collection_(collection) {}
  ~TQZEditBoxLink();
  TQZEditBoxLink(const TQZEditBoxLink&) = delete;
  TQZEditBoxLink& operator=(const TQZEditBoxLink&) = delete;

  TQZCustomRtfEdit* EditBox() const { return editBox_; }
  void SetEditBox(TQZCustomRtfEdit* editor);
  // Only the editor is taken; Name and Tag stay.
  void Assign(const TQZEditBoxLink& source) { SetEditBox(source.editBox_); }
  AnsiString Name;
  std::int32_t Tag = 0;

 private:
  TQZEditBoxLinkCollection* collection_;
  TQZCustomRtfEdit* editBox_ = nullptr;
};

class TQZEditBoxLinkCollection {
 public:
  explicit TQZEditBoxLinkCollection(pw::TObject* owner) : owner_(owner) {}
  ~TQZEditBoxLinkCollection();
  TQZEditBoxLinkCollection(const TQZEditBoxLinkCollection&) = delete;
  TQZEditBoxLinkCollection& operator=(const TQZEditBoxLinkCollection&) = delete;

  pw::TObject* Owner() const { return owner_; }
  TQZEditBoxLink* Add();
  int Count() const { return static_cast<int>(items_.size()); }
  TQZEditBoxLink* Item(int index) const { return items_[static_cast<std::size_t>(index)].get(); }
  void Delete(int index);
  // Deletes, from the last to the first, every link that names the editor.
  void RemoveLinksTo(TQZCustomRtfEdit* editor);
  // Whether a link other than the one given names the editor.
  bool NamesEditorBesides(const TQZCustomRtfEdit* editor, const TQZEditBoxLink* link) const;
  void Notify(TQZCustomRtfEdit* editor, int code);
  TQZEditBoxLinkNotifyEvent OnNotify;

 private:
  pw::TObject* owner_;
  std::vector<std::unique_ptr<TQZEditBoxLink>> items_;
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_EDITOR_PARTS_H
