// Rollover hints, jump links, word count and case change in the viewer's page.
#include "manual/page_marks.h"

#include <vector>

#include "controls/flat_edit.h"
#include "controls/text_date_routines.h"
#include "manual/manual_dialogs.h"
#include "manual/manual_schema.h"
#include "manual/viewer_form.h"
#include "platform/core/code_page.h"
#include "platform/spell/spell_checker.h"
#include "platform/gfx/draw_text.h"
#include "platform/ui/application.h"
#include "platform/ui/edit.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_handle.h"
#include "platform/ui/message_box.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/rich_text.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/selection_attr.h"

namespace wuz {

namespace {

// The rows of an entry's levels (book, chapter, page, as far as they exist); the last is the
// deepest one found.
const std::string& LinkWantedText() {
  // An empty string and NULL both count as a missing level. For book B, chapter C and page P this
  // matches the book's own row, the row of C without a page, and the row of C with P. A target
  // without a page satisfies the last two branches with the same row, which still comes back once.
  static const std::string text =
      "SELECT * from Contents\r\nWHERE\r\n_Book = :_Book\r\n AND \r\n(\r\n"
      "((_Chapter = '' OR _Chapter IS NULL) AND (_Page = '' OR _Page IS NULL))\r\nOR\r\n"
      "(_Chapter = :_Chapter AND (_Page = '' OR _Page IS NULL))\r\n OR \r\n"
      "(_Chapter = :_Chapter AND _Page = :_Page)\r\n)";
  return text;
}

// Gives null both for a null object and for one of another class, so callers need a single test to
// cover the two cases.
qz::doc::TQZTextObj* AsDocObj(qz::TQZTextObj* object) { return dynamic_cast<qz::doc::TQZTextObj*>(object); }

pw::TPoint MousePoint() { return pw::Application().CursorPos(); }

// Private message that MouseDown posts to the notify_ window to have a clicked link followed
// later.
constexpr std::uint32_t kFollowLink = pw::WM_APP + 1;

}  // namespace

std::string WordCountText(int words, int characters) {
  return std::to_string(words) + " words\n" + std::to_string(characters) + " characters";
}

// Creates the hint bubble, its timer and the edit menu, then hooks the page's mouse and selection
// events. The bubble is a child of the viewer rather than of the page, and both it and the timer
// start switched off until the mouse meets a hint.
TPageMarks::TPageMarks(TqexWUZVForm& viewer) : pw::TComponent(&viewer), viewer_(viewer) {
  SetName("PageMarks");
  rohViewer_ = new pw::TMemo(this);
  rohViewer_->SetName("rohViewer");
  rohViewer_->SetParent(&viewer);
  rohViewer_->SetBorderStyle(pw::TBorderStyle::bsNone);
  rohViewer_->SetReadOnly(true);
  rohViewer_->SetWordWrap(true);
  rohViewer_->SetAutoSize(false);
  rohViewer_->SetColor(kHintBubbleColour);
  rohViewer_->Font().SetName("Arial");
  rohViewer_->Font().SetColor(pw::clBlue);
  rohViewer_->SetVisible(false);
  rohTimer_ = new pw::TTimer(this);
  rohTimer_->SetEnabled(false);
  rohTimer_->SetInterval(kHintBubbleTime);
  rohTimer_->SetOnTimer([this](pw::TObject* s) { rohTimerTimer(s); });
  gtoOps_ = new pw::TPopupMenu(this);
  gtoOps_->AddItem("Show details")->OnClick = [this](pw::TObject* s) { gtoShowClick(s); };
  gtoOps_->AddItem("Alter")->OnClick = [this](pw::TObject* s) { gtoAlterClick(s); };
  gtoOps_->AddItem("Clear")->OnClick = [this](pw::TObject* s) { gtoClearClick(s); };
  qz::editor::TQZRichText& page = viewer.ViewPage();
  page.OnMouseMove = [this](pw::TObject*, pw::TShiftState, int x, int y) { ViewPageMouseMove(x, y); };
  page.OnMouseDown = [this](pw::TObject*, pw::TMouseButton button, pw::TShiftState, int x, int y) {
    ViewPageMouseDown(button == pw::TMouseButton::mbRight, x, y);
  };
  page.OnChangeSelection = [this](pw::TObject* s) { ViewPageChangeSelection(s); };
  // Runs when the posted message is delivered, after the mouse handler has returned. The link is
  // taken out of pending_link_ before navigating, and the mode is tested again because it may have
  // switched to editing since the click.
  notify_ = pw::AllocateHWnd([this](pw::TMessage& m) {
    if (m.Msg != kFollowLink) return;
    const TManualContext target = ParseLinkText(pending_link_);
    pending_link_.clear();
    if (!viewer_.EditMode()) viewer_.GoToContext(target.book, target.chapter, target.page);
  });
}

// The window's handler captures this object, so the window has to go with it.
TPageMarks::~TPageMarks() { pw::DeallocateHWnd(notify_); }

std::string TPageMarks::SelectedText() {
  pw::AnsiString text;
  viewer_.ViewPage().GetSelText(text);
  return text;
}

// Remembers where the mouse was when the selection last changed during editing; the hint and jump
// dialogs for new marks open at that point.
void TPageMarks::ViewPageChangeSelection(pw::TObject*) {
  if (viewer_.EditMode()) last_selection_pos_ = MousePoint();
}

// Needs a selection, since the hint is wrapped around existing words. The dialog shows those words
// without control characters, and the page changes only after OK.
void TPageMarks::Rolloverhint1Click(pw::TObject*) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  if (!page.HasSelection()) {
    pw::MessageBox(kSelectForHint, viewer_.Caption(), pw::MB_OK | pw::MB_ICONWARNING);
    return;
  }
  TwuzROHEditForm dialog(nullptr);
  dialog.SetBounds(last_selection_pos_.X, last_selection_pos_.Y, dialog.Width(), dialog.Height());
  dialog.rohDisp().SetCaption(qex::StripControlChars(SelectedText()));
  if (dialog.ShowModal() == pw::mrOk) AddRolloverHint(dialog.HintText());
}

// Works on the current selection: it wraps the words in a custom object holding the hint text,
// then underlines them, and finally drops the selection. The selection has to last until the
// underline is set, because SelectionAttr acts on it.
void TPageMarks::AddRolloverHint(const std::string& text) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  page.InsertObjectAroundSelection(qz::qzobjCustom, "", text,
                                   qz::editor::TQZCustomRtfEdit::kQZObjWrapSelection |
                                       qz::editor::TQZCustomRtfEdit::kQZObjCaretInside);
  qz::TQZSelectedTextAttrInterface* attrs = page.GetTextCursor()->SelectionAttr;
  if (attrs != nullptr) {
    attrs->BeginUpdate();
    attrs->IncludeStyle(qz::afsUnderline);
    attrs->SetUnderlineMode(kHintUnderlineMode);
    attrs->SetUnderlineColor(kHintUnderlineColour);
    attrs->EndUpdate();
  }
  page.ClearSelection();
}

// The same steps as for a new hint, but SetupJump gets an empty current target, whereas altering
// an existing link passes the link's own source.
void TPageMarks::miInsJumpLinkClick(pw::TObject*) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  if (!page.HasSelection()) {
    pw::MessageBox(kSelectForLink, viewer_.Caption(), pw::MB_OK | pw::MB_ICONWARNING);
    return;
  }
  TwuzJumpForm dialog(nullptr);
  dialog.SetBounds(last_selection_pos_.X, last_selection_pos_.Y, dialog.Width(), dialog.Height());
  dialog.SetupJump(SelectedText(), "", viewer_.Store(), viewer_.ScopeFilter());
  if (dialog.ShowModal() == pw::mrOk) page.SetHyperlink(dialog.Target());
}

// While viewing, only hyperlinks react, and they navigate at once. While editing, hints and links
// both open the menu instead, so a click there never leaves the entry being edited.
void TPageMarks::ViewPageClickHotText(qz::TQZTextObj* object) {
  qz::doc::TQZTextObj* text_obj = AsDocObj(object);
  if (text_obj == nullptr) return;
  if (!viewer_.EditMode()) {
    if (object->ObjType != qz::qzobjHyperlink) return;
    // A link only ever leads to an entry of the manual.
    const TManualContext target = ParseLinkText(text_obj->GetSource());
    viewer_.GoToContext(target.book, target.chapter, target.page);
    return;
  }
  if (object->ObjType != qz::qzobjCustom && object->ObjType != qz::qzobjHyperlink) return;
  // Set before the menu opens, because the menu handlers find their object through current_.
  current_ = object;
  const pw::TPoint at = MousePoint();
  gtoOps_->Popup(at.X, at.Y);
}

// The left button handles hyperlinks in both modes, while the right button handles hints and only
// during editing. A left click on a hint therefore does nothing here.
void TPageMarks::ViewPageMouseDown(bool right, int x, int y) {
  if (!right) {
    auto* link = AsDocObj(viewer_.ViewPage().GetTextObjectAtPoint(x, y, qz::qzobjHyperlink));
    if (link == nullptr) return;
    if (viewer_.EditMode()) {
      ViewPageClickHotText(link);
      return;
    }
    // The source is copied and the jump posted rather than made here, so the page can finish its
    // own mouse handling before the viewer moves to another entry.
    pending_link_ = link->GetSource();
    pw::Application().PostMessage(notify_, kFollowLink);
    return;
  }
  if (!viewer_.EditMode()) return;
  qz::TQZTextObj* object = viewer_.ViewPage().GetTextObjectAtPoint(x, y, qz::qzobjCustom);
  // Stored even when null, so a right click on plain text forgets the object chosen earlier.
  current_ = object;
  if (object == nullptr) return;
  const pw::TPoint at = MousePoint();
  gtoOps_->Popup(at.X, at.Y);
}

// DT_CALCRECT only computes the rectangle and draws nothing: the text is wrapped at
// kHintBubbleWidth and the height grows with the lines. The bubble's own font must be selected
// first, or the lines would break elsewhere than in the memo. A text of 100 by 30 gives a bubble
// of 106 by 32.
pw::TSize TPageMarks::MeasureHint(const std::string& text) {
  pw::DeviceContext& dc = viewer_.BackBuffer().DC();
  dc.SelectFont(rohViewer_->Font().Data());
  pw::TRect rect = pw::Rect(0, 0, kHintBubbleWidth, 0);
  pw::DrawText(dc, text, rect, pw::DT_CALCRECT | pw::DT_WORDBREAK | pw::DT_NOPREFIX | pw::DT_NOCLIP);
  return {rect.Right - rect.Left + 6, rect.Bottom - rect.Top + 2};
}

// Shows the hint under the mouse while viewing. The bubble's text doubles as the state: it tells
// which hint was last shown, so moves within the same hint do not place it again or restart its
// timer.
void TPageMarks::ViewPageMouseMove(int x, int y) {
  if (viewer_.EditMode()) return;
  auto* object = AsDocObj(viewer_.ViewPage().GetTextObjectAtPoint(x, y, qz::qzobjCustom));
  if (object == nullptr) {
    rohViewer_->SetVisible(false);
    // Clearing the text lets the same hint appear again when the mouse comes back; otherwise the
    // comparison below would take it as already shown.
    rohViewer_->SetText("");
    return;
  }
  const std::string hint = object->GetSource();
  if (hint == rohViewer_->Text()) return;
  rohViewer_->SetText(hint);
  const pw::TSize size = MeasureHint(hint);
  // The bubble lies on the window, placed at the mouse point as the editor sees it.
  rohViewer_->SetBounds(x, y, size.cx, size.cy);
  rohViewer_->SetVisible(true);
  rohViewer_->BringToFront();
  // Switching the timer off and on starts its interval afresh, so a new hint gets its full time
  // even if the previous one was about to expire.
  rohTimer_->SetEnabled(false);
  rohTimer_->SetEnabled(true);
}

// Hides the bubble but leaves its text, so a mouse still moving over the same hint does not bring
// it back until it has left the hint.
void TPageMarks::rohTimerTimer(pw::TObject*) {
  rohViewer_->SetVisible(false);
  rohTimer_->SetEnabled(false);
}

// A hint shows its text. For a link the title is looked up from the parsed target, and when no row
// matches, the box still shows the source with an empty title.
void TPageMarks::gtoShowClick(pw::TObject*) {
  qz::doc::TQZTextObj* object = AsDocObj(current_);
  if (object == nullptr) return;
  if (object->ObjType == qz::qzobjCustom) {
    pw::MessageBox("Rollover hint: " + object->GetSource(), viewer_.Caption(), pw::MB_OK | pw::MB_ICONINFORMATION);
    return;
  }
  const std::string source = object->GetSource();
  const TManualContext target = ParseLinkText(source);
  const std::vector<ManualRow> rows = viewer_.Store().Select(
      LinkWantedText(), {{"_Book", target.book}, {"_Chapter", target.chapter}, {"_Page", target.page}});
  const std::string title = rows.empty() ? std::string() : rows.back().Text("_Title");
  pw::MessageBox("Jump link to: [" + source + "] " + title, viewer_.Caption(), pw::MB_OK | pw::MB_ICONINFORMATION);
}

// Selects a mark from its opening object through its closing one, the marked words in between.
// With the opening at 3 and the closing at 9, the selection runs from 3 to 10, the + 1 taking in
// the closing object. Returns false with the cursor unmoved when the object has no paragraph or no
// closing partner.
bool TPageMarks::SelectObject(qz::TQZTextObj* object) {
  qz::doc::TQZTextObj* opening = AsDocObj(object);
  if (opening == nullptr || opening->OwnerPar == nullptr) return false;
  qz::TParagraph* end_par = nullptr;
  int end_pos = 0;
  if (!opening->FindClosingPos(end_par, end_pos)) return false;
  qz::doc::TQZRTFDataCursor& cursor = *viewer_.ViewPage().GetTextCursor();
  cursor.PlaceCaret(opening->OwnerPar, opening->GetPosInPar());
  cursor.StartSelection(opening->OwnerPar, opening->GetPosInPar());
  cursor.ExtendSelection(end_par, end_pos + 1, 0);
  return true;
}

// Takes the mark off current_ and keeps its words, in a fixed order: note the positions, remove
// the underline, then delete the objects. With keep_selection the words end up selected again,
// ready for the altered mark.
void TPageMarks::ClearCurrent(bool keep_selection) {
  qz::doc::TQZTextObj* opening = AsDocObj(current_);
  // Forgotten first, since the object is about to be deleted and no later menu command may find
  // it.
  current_ = nullptr;
  if (opening == nullptr || opening->OwnerPar == nullptr) return;
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  // Paragraph and position are copied now because the opening object cannot be asked for them
  // after the delete.
  qz::TParagraph* par = opening->OwnerPar;
  const int pos = opening->GetPosInPar();
  qz::TParagraph* end_par = par;
  int end_pos = pos;
  const bool paired = opening->FindClosingPos(end_par, end_pos);
  if (SelectObject(opening)) {
    if (qz::TQZSelectedTextAttrInterface* attrs = page.GetTextCursor()->SelectionAttr) {
      attrs->BeginUpdate();
      attrs->SetUnderlineMode(1);
      attrs->SetUnderlineColor(0);
      attrs->RemoveStyle(qz::afsUnderline);
      attrs->EndUpdate();
    }
  }
  // SelectObject left the words selected; without this the delete character below would be typed
  // over that selection instead of at the opening object.
  page.ClearSelection();
  // Deleting the opening object through the editor takes the pair out of the paragraph and
  // leaves the marked words.
  qz::doc::TQZRTFDataCursor& cursor = *page.GetTextCursor();
  cursor.PlaceCaret(par, pos);
  page.InputText(pw::AnsiString(1, '\x7f'));
  // Removing the opening object shifts the words one place left. With the opening at 3 and the
  // closing at 9, the words at 4 to 8 move to 3 to 7, so the selection ends at 9 - 1 = 8. This
  // holds within one paragraph only, and at least one character must lie between the two objects.
  if (keep_selection && paired && end_par == par && end_pos - 1 > pos) {
    cursor.PlaceCaret(par, pos);
    cursor.StartSelection(par, pos);
    cursor.ExtendSelection(par, end_pos - 1, 0);
  }
}

void TPageMarks::gtoClearClick(pw::TObject*) { ClearCurrent(false); }

// Replaces a mark rather than editing it: after OK the old one is cleared with its words
// reselected, and a new one is put around them. Cancelling leaves the existing mark in place.
void TPageMarks::gtoAlterClick(pw::TObject*) {
  qz::doc::TQZTextObj* object = AsDocObj(current_);
  if (object == nullptr) return;
  const pw::TPoint at = MousePoint();
  if (object->ObjType == qz::qzobjCustom) {
    if (!SelectObject(object)) return;
    TwuzROHEditForm dialog(nullptr);
    dialog.SetBounds(at.X, at.Y, dialog.Width(), dialog.Height());
    dialog.rohDisp().SetCaption(qex::StripControlChars(SelectedText()));
    dialog.rohText().SetText(object->GetSource());
    if (dialog.ShowModal() != pw::mrOk) return;
    // From here on only the dialog's values are used, because clearing deletes the object.
    ClearCurrent(true);
    AddRolloverHint(dialog.HintText());
    return;
  }
  TwuzJumpForm dialog(nullptr);
  dialog.SetBounds(at.X, at.Y, dialog.Width(), dialog.Height());
  // The link's words come from the object itself, so unlike a hint it need not be selected before
  // the dialog opens.
  const std::string text = pw::WideToAnsi(object->GetEmbeddedText());
  dialog.SetupJump(text, object->GetSource(), viewer_.Store(), viewer_.ScopeFilter());
  if (dialog.ShowModal() != pw::mrOk) return;
  ClearCurrent(true);
  viewer_.ViewPage().SetHyperlink(dialog.Target());
}

// Changes the characters in place. Each maps to exactly one other, so the length stays the same
// and positions in the paragraph remain valid.
void TPageMarks::AlterTextCase(bool upper) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  qz::doc::TQZRTFDataCursor& cursor = *page.GetTextCursor();
  if (!cursor.HasSelection(true)) return;
  cursor.IterateSelection(
      this, 0x50, nullptr,
      [upper](qz::TParagraph* par, int from, int count) {
        bool changed = false;
        // Bounded by the paragraph's text as well as by count, in case the reported range reaches
        // past the last character.
        for (int i = from; i < from + count && i < static_cast<int>(par->Text.size()); ++i) {
          char16_t& c = par->Text[static_cast<std::size_t>(i)];
          const char16_t mapped = upper ? pw::WideCharUpper(c) : pw::WideCharLower(c);
          if (mapped != c) {
            c = mapped;
            changed = true;
          }
        }
        // Only paragraphs in which a letter really changed are marked, so upper-casing "ABC 12"
        // leaves its paragraph alone.
        if (changed) par->MarkTextChanged();
      },
      nullptr, nullptr);
  // Writing into Text directly goes around the editor's input path, so the page and the viewer are
  // told of the change here.
  page.SetModified(true);
  page.ContentChanged();
  viewer_.ViewPageChange(&page);
}

// Counts the whole page, not the selection. Words are whatever the spell checker's splitter
// returns, and the character figure is the length of the ANSI text, spaces included.
void TPageMarks::miWordCountClick(pw::TObject*) {
  pw::AnsiString text;
  viewer_.ViewPage().GetAsANSIText(text);
  const int words = static_cast<int>(pw::TSpellChecker::SplitWords(text).size());
  pw::MessageBox(WordCountText(words, static_cast<int>(text.size())), viewer_.Caption(),
                 pw::MB_OK | pw::MB_ICONINFORMATION);
}

}  // namespace wuz
