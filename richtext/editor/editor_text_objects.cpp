// Text objects at the editor level: pairs of object characters put around the selection
// (hyperlinks, merge fields, hints and other markup), the search for the pair that encloses a
// place, hyperlinks changed or removed, embedded objects inserted, and tables built from code.
// A pair shares its pair number; an opening object's source is the target, hint or command.
#include <algorithm>
#include <cmath>

#include "platform/core/code_page.h"
#include "platform/core/exception.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/object_environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/table_row_style.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

// Either bit makes HitTestObject answer false, although the object found is still handed out.
constexpr std::uint32_t kPositionedModes = 0x40 | 0x80;
constexpr int kUndoCaret = 1;  // undo snapshot of the caret position
constexpr int kTableCaption = 1;
constexpr const char* kUndefinedActiveText = "Undefined ActiveText - please use CheckHasBody()";
constexpr const char* kNoEndTag = "Cannot find end tag!";
// Upper limit that AddTableWithParIndents puts on the left and first-line indents it copies from a
// paragraph onto table rows.
constexpr std::int32_t kMaxRowIndent = 360;

bool IsOpening(const qz::TQZTextObj* object) { return (object->Mode & kQZObjModeOpening) != 0; }
bool IsClosing(const qz::TQZTextObj* object) { return (object->Mode & kQZObjModeClosing) != 0; }
bool IsPaired(const qz::TQZTextObj* object) { return (object->Mode & kQZObjModePaired) != 0; }
// A set of types is a 16-bit mask: type 3 is in it when bit 8 is set. Types of 16 and above never
// match, which also keeps the depth array of OpeningWalk within bounds.
bool InTypes(std::uint16_t types, std::uint8_t type) { return type < 16 && (types & (1u << type)) != 0; }

// A quick filter that lets the searches pass over a whole paragraph. It looks at the type alone,
// so a match here may still be dropped later for its mode.
bool HoldsObjectOf(const TParagraph* par, std::uint16_t types) {
  return std::any_of(par->TextObjects.begin(), par->TextObjects.end(),
                     [&](const qz::TQZTextObj* object) { return object != nullptr && InTypes(types, object->ObjType); });
}

// The cast is unchecked and relies on every object of a paragraph being a document object; null
// stays null.
doc::TQZTextObj* AsDocObj(qz::TQZTextObj* object) { return static_cast<doc::TQZTextObj*>(object); }

// The backward walk of the opening-object searches: from (par, pos) to the document's start,
// paragraph by paragraph, a closing object deepening and an opening one either answering (at
// depth 0) or ending a nesting. Each type keeps its own depth.
class OpeningWalk {
 public:
  OpeningWalk(std::uint16_t types, bool pairedOnly) : types_(types), pairedOnly_(pairedOnly) {}
  // Calls found(object) for every unmatched opening object until it answers false; skipFirst
  // passes over an opening object at the very first place looked at.
  template <typename Found>
  void Run(TParagraph* par, int pos, bool skipFirst, Found found) {
    // Walking back over "open A, open B, close B" raises the depth to 1 at close B, open B brings
    // it back to 0, and open A is then the first unmatched one.
    int depth[16] = {};
    bool first = true;
    for (; par != nullptr; par = par->PrevPar()) {
      // The first place has been passed once a paragraph is skipped, so skipFirst must not apply
      // to anything further back.
      if (!HoldsObjectOf(par, types_)) {
        first = false;
        pos = -1;
        continue;
      }
      // A negative pos means the whole paragraph, and a pos past the end is cut to the end. No
      // character sits at CharCount, so atFirst can't become true in those cases.
      if (pos < 0 || pos > par->CharCount) pos = par->CharCount;
      // The starting place itself is included; a caller that wants it left out passes one position
      // less.
      for (int i = std::min(pos, par->CharCount - 1); i >= 0; --i) {
        qz::TQZTextObj* object = par->ObjectAt(i);
        const bool atFirst = first && i == pos;
        if (object == nullptr || !InTypes(types_, object->ObjType) || (pairedOnly_ && !IsPaired(object))) continue;
        if (IsClosing(object)) {
          ++depth[object->ObjType];
        } else if (IsOpening(object)) {
          // A caret in front of an opening object is still outside its pair. The test comes before
          // the depth is touched, so the passed object doesn't use up a nesting either.
          if (atFirst && skipFirst) continue;
          if (depth[object->ObjType] > 0) {
            // This object belongs to a closing one already met, so the pair lies wholly before the
            // starting place and doesn't enclose it.
            --depth[object->ObjType];
          } else if (!found(object)) {
            // When found answers true instead, the depth stays 0 and the walk goes on to the next
            // pair outwards.
            return;
          }
        }
      }
      first = false;
      pos = -1;
    }
  }

 private:
  std::uint16_t types_;
  bool pairedOnly_;
};

// An object edit runs as one undo group with the protection checks off and the caret in
// insert mode; all three are given back and the change reported on every way out.
class ObjectEditScope {
 public:
  // The caller hands in the insert mode to be restored. Scopes nest: InsertMergeField holds one
  // while InsertObjectAroundSelection opens another, whose saved mode is then simply true, and the
  // outer scope brings back the user's mode.
  ObjectEditScope(TQZCustomRtfEdit& editor, bool insertMode, bool contentChanged)
      : editor_(editor), insertMode_(insertMode), contentChanged_(contentChanged) {
    editor_.GetRTFData()->BeginUndoGroup();
    editor_.Engine().DisableProtection();
    editor_.GetTextCursor()->InsertMode = true;
  }
  // Runs on early returns and when an exception passes, so an undo group is never left open and
  // protection never stays off.
  ~ObjectEditScope() {
    editor_.GetRTFData()->EndUndoGroup();
    editor_.Engine().EnableProtection();
    editor_.GetTextCursor()->InsertMode = insertMode_;
    editor_.DoChange();
    if (contentChanged_) editor_.ContentChanged();
  }
  // A copy would end the undo group and enable protection a second time.
  ObjectEditScope(const ObjectEditScope&) = delete;
  ObjectEditScope& operator=(const ObjectEditScope&) = delete;

 private:
  TQZCustomRtfEdit& editor_;
  bool insertMode_;
  bool contentChanged_;
};

// What lies under a window point of the shown pages; false off the pages or off the text.
bool HitAtWindowPoint(paint::TQZRTFEnginePaint& engine, int x, int y, paint::TQZRTFEnginePaint::PageHit& hit) {
  int pageX = 0, pageY = 0;
  const int record = engine.ScreenToPage(x, y, false, false, pageX, pageY);
  // A negative record means the point is on no page, and hit is then left unfilled.
  if (record < 0) return false;
  engine.HitTest(record, pageX, pageY, true, 0, hit);
  return hit.Par != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- finding pairs

qz::TQZTextObj* TQZCustomRtfEdit::FindOpeningObject(TParagraph* par, int pos, std::uint8_t type) {
  if (par == nullptr) return nullptr;
  // A closing object at pos knows its partner, which saves the walk. If no partner is found, the
  // search goes on backwards as for ordinary text.
  if (qz::TQZTextObj* object = par->ObjectAt(pos); object != nullptr && object->ObjType == type && !IsOpening(object)) {
    if (qz::TQZTextObj* opening = AsDocObj(object)->GetOpeningObj()) return opening;
  }
  qz::TQZTextObj* result = nullptr;
  // A type of 16 or more gives an empty mask, which finds nothing and avoids an oversized shift.
  // Unpaired objects count here too, unlike in FindEnclosingObjects.
  OpeningWalk(static_cast<std::uint16_t>(type < 16 ? 1u << type : 0), false)
      .Run(par, pos, true, [&](qz::TQZTextObj* object) {
        result = object;
        // Stopping at the first answer gives the innermost enclosing object.
        return false;
      });
  return result;
}

qz::TQZTextObj* TQZCustomRtfEdit::GetEnclosingObject(std::uint8_t type) {
  if (!Engine().HasDocument()) return nullptr;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  return FindOpeningObject(cursor.ActivePar, cursor.CaretPos, type);
}

qz::TQZTextObj* TQZCustomRtfEdit::FindEnclosingObjects(TParagraph* par, int pos, int maxCount, std::uint16_t types,
                                                       std::vector<qz::TQZTextObj*>* list) {
  // A null paragraph stands for the caret, and the pos passed with it is then ignored.
  if (par == nullptr) {
    if (!Engine().HasDocument()) return nullptr;
    par = GetTextCursor()->ActivePar;
    pos = GetTextCursor()->CaretPos;
  }
  if (par == nullptr) return nullptr;
  qz::TQZTextObj* first = nullptr;
  // The starting place itself is never looked at.
  TParagraph* startPar = par;
  // With the caret at 5 the first place looked at is 4. At position 0 the search begins at the end
  // of the previous paragraph, and if there is none the walk ends at once with null.
  int startPos = pos - 1;
  if (startPos < 0) {
    startPar = par->PrevPar();
    startPos = -1;
  }
  // Objects arrive innermost first. Without a list the first one ends the walk; with a list,
  // maxCount is compared with the list's whole size, so entries already in it count, and 0 means
  // no limit.
  OpeningWalk(types, true).Run(startPar, startPos, false, [&](qz::TQZTextObj* object) {
    if (first == nullptr) first = object;
    if (list == nullptr) return false;
    list->push_back(object);
    return !(maxCount > 0 && static_cast<int>(list->size()) >= maxCount);
  });
  return first;
}

// The nesting depth at the caret, from which InsertObjectAroundSelection works out its tabs.
int TQZCustomRtfEdit::CountEnclosingObjects(std::uint8_t type) {
  std::vector<qz::TQZTextObj*> list;
  FindEnclosingObjects(nullptr, 0, 0, static_cast<std::uint16_t>(type < 16 ? 1u << type : 0), &list);
  return static_cast<int>(list.size());
}

qz::TQZTextObj* TQZCustomRtfEdit::ObjectAtPoint(int x, int y, std::uint8_t type, TParagraph*& par, int& pos) {
  par = nullptr;
  pos = 0;
  paint::TQZRTFEnginePaint::PageHit hit;
  if (!Engine().HasDocument() || !HitAtWindowPoint(Engine(), x, y, hit)) return nullptr;
  // The place is handed out even when no object encloses it; par stays null only when the point
  // misses the text.
  par = hit.Par;
  pos = hit.Pos;
  return FindOpeningObject(par, pos, type);
}

qz::TQZTextObj* TQZCustomRtfEdit::GetTextObjectAtPoint(int x, int y, std::uint8_t type) {
  TParagraph* par = nullptr;
  int pos = 0;
  return ObjectAtPoint(x, y, type, par, pos);
}

bool TQZCustomRtfEdit::HitTestObject(int x, int y, qz::TQZTextObj*& object) {
  object = nullptr;
  paint::TQZRTFEnginePaint::PageHit hit;
  if (!Engine().HasDocument() || !HitAtWindowPoint(Engine(), x, y, hit)) return false;
  // Only the object directly under the point counts here; enclosing pairs are not searched.
  object = hit.Par->ObjectAt(hit.Pos);
  return object != nullptr && (object->Mode & kPositionedModes) == 0;
}

// ---------------------------------------------------------------- inserting pairs

qz::TQZTextObj* TQZCustomRtfEdit::InsertObjectAroundSelection(std::uint8_t type, const AnsiString& name,
                                                              const AnsiString& source, std::uint8_t options) {
  CanEdit();
  if (!Engine().HasDocument()) return nullptr;
  doc::TQZRTFDataCollection* document = GetRTFData();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  ObjectEditScope scope(*this, cursor.InsertMode, false);
  if (!CheckHasBody()) return nullptr;

  TParagraph* startPar = nullptr;
  TParagraph* endPar = nullptr;
  int startPos = 0, endPos = 0;
  // Taken once, before any deletion, because every branch below depends on whether there was a
  // selection at the start.
  const bool selected = cursor.HasSelection(true);
  bool reselect = false;
  if ((options & kQZObjReplaceSelection) != 0 && selected) {
    cursor.DeleteSelection(false, true);
    startPar = endPar = cursor.ActivePar;
    startPos = endPos = cursor.CaretPos;
  } else if ((options & kQZObjWrapSelection) != 0 && selected) {
    // Both ends are read before the selection is cleared, since they can't be asked for
    // afterwards. They are selected again at the end, shifted past the opening object.
    startPar = cursor.GetSelStart(startPos);
    endPar = cursor.GetSelEnd(endPos);
    cursor.PlaceCaret(startPar, startPos);
    ClearSelection();
    reselect = true;
  } else {
    // Without either option a selection is still deleted, and the pair goes in at the caret.
    if (selected) cursor.DeleteSelection(false, true);
    TParagraph* par = cursor.ActivePar;
    int pos = cursor.CaretPos;
    // Text belongs in a cell, so a caret on a table goes down to its first row and from there to
    // the first cell, at position 0.
    if (par != nullptr && par->IsTable() && par->FirstChild != nullptr) {
      par = par->FirstChild;
      pos = 0;
    }
    if (par != nullptr && par->IsRow() && par->FirstChild != nullptr) {
      par = par->FirstChild;
      pos = 0;
    }
    if (par == nullptr) return nullptr;
    pos = std::clamp(pos, 0, par->CharCount);
    startPar = endPar = par;
    startPos = endPos = pos;
  }

  // Code-block layout: a new pair goes on a paragraph of its own, indented by its nesting.
  if ((options & kQZObjCodeBlock) != 0 && HoldsObjectOf(startPar, static_cast<std::uint16_t>(1u << type))) {
    // Two paragraph ends leave an empty paragraph between the old text before and after the place;
    // the pair goes there. The caret now stands at the start of the text that followed.
    cursor.PlaceCaret(startPar, startPos);
    Engine().InputString("\r\r", true, 0);
    if ((options & kQZObjCodeIndent) != 0) {
      TParagraph* par = cursor.ActivePar;
      qz::TQZTextObj* atStart = par != nullptr ? par->ObjectAt(0) : nullptr;
      if (atStart != nullptr && atStart->ObjType == type && IsClosing(atStart)) {
        // A closing object that has moved to a line of its own lines up with its opening one, so
        // it gets one tab fewer than the pairs around it: two pairs give one tab.
        const int pairs = CountEnclosingObjects(qz::qzobjCode);
        for (int k = 1; k < pairs; ++k) {
          Engine().InputString("\t", true, 0);
          // Back in front of the tab, so that the step after the block leads from the line's start
          // into the empty paragraph.
          cursor.StepBackward();
        }
      }
    }
    cursor.StepBackward();
    startPar = endPar = cursor.ActivePar;
    startPos = endPos = 0;
  }
  // At a paragraph's start the new pair is pushed in by one tab for each enclosing code pair. With
  // two pairs the caret, and so the opening object, ends up at position 2.
  if ((options & kQZObjCodeIndent) != 0 && startPos == 0) {
    cursor.PlaceCaret(startPar, startPos);
    const int pairs = CountEnclosingObjects(qz::qzobjCode);
    for (int k = 0; k < pairs; ++k) Engine().InputString("\t", true, 0);
    startPar = endPar = cursor.ActivePar;
    startPos = endPos = cursor.CaretPos;
  }

  doc::TQZObjectEnv env(document);
  cursor.PlaceCaret(startPar, startPos);
  auto* opening = AsDocObj(env.InsertTextObjAtCursor(type, true, false));
  if (opening == nullptr) return nullptr;
  // The opening object takes up one character and pushes the end along when both are in one
  // paragraph. Wrapping 3 to 7 puts the opening at 3, moves the text to 4 to 7 and puts the
  // closing at 8.
  if (startPar == endPar) ++endPos;
  opening->SetName(name);
  opening->SetSource(source);
  cursor.PlaceCaret(endPar, endPos);
  auto* closing = AsDocObj(env.InsertTextObjAtCursor(type, true, true));
  if (closing == nullptr) return opening;
  closing->SetName(name);
  // The number made for the opening object is given to the closing one; this is what ties them
  // together. The source stays with the opening object alone.
  closing->SetPairNumber(opening->NewPairNumber());
  const int closingPos = endPos;
  ++endPos;
  // In the example of 3 to 7 the outer markers go to 3 and 9, the inner ones to 4 and 8.
  if ((options & kQZObjMarkOuterEnds) != 0) {
    cursor.PushMarkerAt(startPar, startPos);
    cursor.PushMarkerAt(endPar, endPos);
  }
  if ((options & kQZObjMarkInnerEnds) != 0) {
    cursor.PushMarkerAt(startPar, startPos + 1);
    cursor.PushMarkerAt(endPar, endPos - 1);
  }
  if ((options & kQZObjCaretInside) != 0)
    cursor.PlaceCaret(startPar, startPos + 1);
  else
    cursor.PlaceCaret(endPar, endPos);
  if (reselect) {
    // Exactly the wrapped range, without the objects around it.
    cursor.SelAnchorPar = startPar;
    // Behind the opening object and up to the closing one: 4 to 8 in the example. The fields are
    // set directly, so the Selected state of every paragraph in the range has to be set here as
    // well.
    cursor.SelAnchorPos = startPos + 1;
    cursor.SelEndPar = endPar;
    cursor.SelEndPos = closingPos;
    cursor.Reversed = false;
    for (TParagraph* par = startPar; par != nullptr; par = par->NextPar()) {
      par->IncludeState(parstate::Selected);
      if (par == endPar) break;
    }
  }
  startPar->MarkTextChanged();
  endPar->MarkTextChanged();
  // Reported here and not by the scope, so that the early returns above don't report changed
  // content.
  ContentChanged();
  return opening;
}

qz::TQZTextObj* TQZCustomRtfEdit::SetHyperlink(const AnsiString& target) {
  if (Engine().HasDocument()) {
    doc::TQZRTFDataCursor& cursor = *GetTextCursor();
    qz::TQZTextObj* before = cursor.GetTextObjBeforeSel();
    qz::TQZTextObj* after = cursor.GetTextObjAfterSel();
    // The selection fills an existing link exactly when the objects on both sides are hyperlinks
    // with one pair number. That link is then given the new target, where wrapping would nest a
    // second link inside it.
    if (before != nullptr && after != nullptr && before->ObjType == qz::qzobjHyperlink &&
        after->ObjType == qz::qzobjHyperlink && before->PairNumber == after->PairNumber && before != after) {
      AsDocObj(before)->SetSource(target);
      AsDocObj(after)->SetSource(target);
      return IsOpening(before) ? before : after;
    }
  }
  return InsertObjectAroundSelection(qz::qzobjHyperlink, "", target,
                                     kQZObjWrapSelection | kQZObjCaretInside);
}

qz::TQZTextObj* TQZCustomRtfEdit::InsertHyperlink(const AnsiString& text, const AnsiString& target) {
  if (!Engine().HasDocument()) return nullptr;
  // With no selection left, the wrap option puts an empty pair at the caret and leaves the caret
  // between its two objects, where the text is then typed.
  ClearSelection();
  qz::TQZTextObj* opening =
      InsertObjectAroundSelection(qz::qzobjHyperlink, "", target, kQZObjWrapSelection | kQZObjCaretInside);
  if (opening == nullptr) return nullptr;
  pw::WideString wide;
  // Text that can't be converted with the editor's code page is still inserted, through the
  // general conversion.
  if (!pw::MultiByteToWide(CodePage(), text, wide)) wide = pw::AnsiToWide(text);
  InputWideText(wide);
  // Steps over the closing object, so that further typing stays outside the link.
  GetTextCursor()->StepForward();
  return opening;
}

qz::TQZTextObj* TQZCustomRtfEdit::GetHyperlinkAtCaret() {
  if (!Engine().HasDocument()) return nullptr;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // An opening object right at the caret counts as the link here, whereas FindOpeningObject would
  // pass over it.
  if (qz::TQZTextObj* object = cursor.GetCaretTextObj(); object != nullptr && object->ObjType == qz::qzobjHyperlink) {
    if (IsClosing(object)) {
      if (qz::TQZTextObj* opening = AsDocObj(object)->GetOpeningObj()) return opening;
    } else {
      return object;
    }
  }
  return FindOpeningObject(cursor.ActivePar, cursor.CaretPos, qz::qzobjHyperlink);
}

void TQZCustomRtfEdit::RemoveHyperlink(bool deleteText) {
  auto* link = AsDocObj(GetHyperlinkAtCaret());
  if (link == nullptr || link->OwnerPar == nullptr) return;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  TParagraph* par = link->OwnerPar;
  // The position is read before the caret and selection are touched; both ways of removal start in
  // front of the opening object.
  const int pos = link->GetPosInPar();
  cursor.HideSelection();
  cursor.PlaceCaret(par, pos);
  if (deleteText) {
    TParagraph* endPar = par;
    int endPos = pos;
    if (link->FindClosingPos(endPar, endPos)) {
      cursor.SelAnchorPar = par;
      cursor.SelAnchorPos = pos;
      cursor.SelEndPar = endPar;
      // One further than the closing object, so that it goes too: with the opening at 3 and the
      // closing at 8 the selection is 3 to 9.
      cursor.SelEndPos = endPos + 1;
      cursor.Reversed = false;
      DeleteSelection(false);
    }
  } else {
    // The text stays: a single delete character is put in with the caret in front of the opening
    // object.
    Engine().InputString(AnsiString(1, '\x7f'), true, 0);
  }
  ContentChanged();
}

qz::TQZTextObj* TQZCustomRtfEdit::CreateTextObject(const AnsiString& name, const AnsiString& source) {
  if (!Engine().HasDocument() || GetTextCursor()->ActivePar == nullptr) return nullptr;
  doc::TQZRTFDataCollection* document = GetRTFData();
  if (auto* undo = dynamic_cast<doc::TQZDocumentUndo*>(document->UndoRecorder)) undo->UndoNewEntry();
  doc::TQZObjectEnv env(document);
  // A single object without a partner, unlike the pairs inserted above.
  auto* object = AsDocObj(env.InsertTextObjAtCursor(doc::qzobjTextObject, false, false));
  if (object == nullptr) return nullptr;
  if (object->OwnerPar != nullptr) object->OwnerPar->MarkTextChanged();
  object->ObjType = doc::qzobjTextObject;
  object->SetName(name);
  object->SetSource(source);
  return object;
}

qz::TQZTextObj* TQZCustomRtfEdit::InsertMergeField(const AnsiString& name, const AnsiString& text,
                                                   const AnsiString& command, std::int32_t parameter,
                                                   std::uint8_t byteParameter) {
  CanEdit();
  if (!Engine().HasDocument()) return nullptr;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const bool insertMode = cursor.InsertMode;
  // Checked before the scope is opened, so a refusal here neither starts an undo group nor reports
  // a change.
  if (!CheckHasBody()) return nullptr;
  ObjectEditScope scope(*this, insertMode, true);
  auto* opening = AsDocObj(InsertObjectAroundSelection(doc::qzobjMergeField, name, command,
                                                       kQZObjWrapSelection | kQZObjCaretInside));
  if (opening == nullptr) return nullptr;
  opening->IParam = parameter;
  // The shown text is kept on the opening object as well as being typed between the pair.
  opening->StyleName = text;
  opening->CParam = byteParameter;
  // The scope still ends the undo group and restores protection and insert mode when this is
  // thrown.
  if (opening->GetClosingObj() == nullptr) throw pw::Exception(kNoEndTag);
  // With no text the caret stays inside the empty pair; otherwise it ends up behind the closing
  // object.
  if (!text.empty()) {
    InputText(text);
    cursor.StepForward();
  }
  return opening;
}

qz::TQZTextObj* TQZCustomRtfEdit::GetMergeFieldAtCaret(bool skipCaretObject) {
  if (!Engine().HasDocument()) return nullptr;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (!skipCaretObject) {
    if (qz::TQZTextObj* object = cursor.GetCaretTextObj(); object != nullptr && object->ObjType == doc::qzobjMergeField) {
      if (!IsClosing(object)) return object;
      if (qz::TQZTextObj* opening = AsDocObj(object)->GetOpeningObj()) return opening;
    }
  }
  // Right behind a closing merge field the caret counts as outside, and the answer is null without
  // a search for a field further out.
  if (qz::TQZTextObj* before = cursor.GetTextObjBeforeCaret();
      before != nullptr && before->ObjType == doc::qzobjMergeField && IsClosing(before))
    return nullptr;
  return FindOpeningObject(cursor.ActivePar, cursor.CaretPos, doc::qzobjMergeField);
}

qz::TQZTextObj* TQZCustomRtfEdit::InsertTextObject(std::unique_ptr<doc::TQZObject> object) {
  // The object is owned by this call from the start, so a refusal here destroys it.
  if (!CanEdit() || !CheckHasBody()) return nullptr;
  doc::TQZObjectEnv env(GetRTFData());
  qz::TQZTextObj* inserted = env.InsertObjectAtCursor(std::move(object), 0, 0, AnsiString(), AnsiString());
  ContentChanged();
  return inserted;
}

// ---------------------------------------------------------------- tables

void TQZCustomRtfEdit::CheckActiveText() {
  // Callers go on to use the cursor and its block without further tests, so this throws where the
  // caret queries below just answer null.
  if (!Engine().HasDocument() || GetTextCursor()->Block() == nullptr) throw pw::Exception(kUndefinedActiveText);
}

TParagraph* TQZCustomRtfEdit::GetCaretTable() {
  TParagraph* par = Engine().HasDocument() ? GetTextCursor()->ActivePar : nullptr;
  return par != nullptr ? par->ParentTable() : nullptr;
}

TParagraph* TQZCustomRtfEdit::GetCaretRow() {
  TParagraph* par = Engine().HasDocument() ? GetTextCursor()->ActivePar : nullptr;
  return par != nullptr ? par->ParentRow() : nullptr;
}

TParagraph* TQZCustomRtfEdit::GetCaretCell() {
  TParagraph* par = Engine().HasDocument() ? GetTextCursor()->ActivePar : nullptr;
  return par != nullptr ? par->ParentCell() : nullptr;
}

bool TQZCustomRtfEdit::IsInTable() { return GetCaretTable() != nullptr; }

TParagraph* TQZCustomRtfEdit::AddTable(int columns, int rows, int options, const TQZTextStyle* rowStyle,
                                       const TQZTableCellEvent& callback) {
  CheckActiveText();
  // Header and footer rows don't count here: without at least one body row nothing is built.
  if (rows <= 0) return nullptr;
  if (columns <= 0) columns = 1;
  doc::TQZRTFDataCollection* document = GetRTFData();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  const bool undo = (Engine().EditOptions & qzActivateUndo) != 0;
  // Ends the undo group on every return and also when the cell callback throws.
  struct UndoGroup {
    doc::TQZRTFDataCollection* document;
    bool on;
    ~UndoGroup() {
      if (on) document->EndUndoGroup();
    }
  } group{document, undo};
  if (undo) {
    document->BeginUndoGroup();
    document->UndoSave(cursor.ActivePar, kUndoCaret, 0, nullptr, kTableCaption);
  }

  TParagraph* table = nullptr;
  TParagraph* afterRow = nullptr;  // none: the rows go in at the table's start
  TParagraph* caretPar = cursor.ActivePar;
  if ((options & kQZTableAppendToBlock) != 0) {
    table = cursor.Block()->AddParagraph(nullptr, ptTable);
  } else if ((options & kQZTableAlwaysNew) == 0 && caretPar != nullptr && caretPar->ParentTable() != nullptr) {
    table = caretPar->ParentTable();
    // New rows follow the caret's row. With the caret on the table itself there is no such row,
    // and they go in at the table's start.
    afterRow = caretPar->ParentRow();
  } else {
    if (caretPar == nullptr) return nullptr;
    // Only a caret within the text splits the paragraph; at either end there is nothing to part.
    if (cursor.CaretPos > 0 && cursor.CaretPos < caretPar->CharCount) caretPar->SplitAt(cursor.CaretPos, undo);
    const bool plain = caretPar->ParType == ptDiv || caretPar->ParType == ptP;
    // An empty plain paragraph becomes the table itself, so no blank line is left over. Anything
    // with text or children, and any cell, is kept and a table is created from it.
    if (caretPar->CharCount > 0 || !plain || caretPar->HasChildren() || caretPar->IsCell()) {
      table = TParagraph::CreateTable(caretPar);
    } else {
      table = caretPar;
      table->SetParType(ptTable);
    }
    if (table == nullptr) return nullptr;
    // A paragraph turned into a table would otherwise carry its old attributes along.
    table->DelAttrRange(1, 94);
  }
  if (undo) document->UndoSave(table, qzUndoSplitPar, 0, nullptr, kTableCaption);

  const bool header = (options & kQZTableHeaderRow) != 0, footer = (options & kQZTableFooterRow) != 0;
  const int count = rows + (header ? 1 : 0) + (footer ? 1 : 0);
  // Must be read before the loop, because the new rows change the siblings it looks at.
  const bool rowFollows = afterRow != nullptr ? afterRow->NextSibling != nullptr : table->FirstChild != nullptr;
  TParagraph* firstCell = nullptr;
  TParagraph* previous = afterRow;
  // Widths are in hundredths of a percent. Three columns get 3333, 3333 and 3334: the last one
  // takes the rounding remainder, so the row adds up to exactly 10000.
  const std::int32_t share = 10000 / columns;
  for (int i = 1; i <= count; ++i) {
    TQZTableRowStyle* builder = table->BeginRow(previous, false);
    TParagraph* row = builder->Row;
    if (rowStyle != nullptr) row->AssignPar(rowStyle, false, 0);
    if ((options & kQZTableBorders) != 0) {
      std::int32_t flags = 3;
      // Only the last new row gets this flag, and only when no older row comes after it.
      if (i == count && !rowFollows) flags |= 8;
      row->SetAttr(attr::BorderFlags, flags);
      row->SetAttr(attr::BorderWidth, 10);
    }
    const bool isHeader = header && i == 1, isFooter = footer && i == count;
    // Three rows with header and footer make five in all, reported to the callback as -1, 1, 2, 3
    // and -2.
    const int rowCode = isHeader ? -1 : isFooter ? -2 : i - (header ? 1 : 0);
    for (int j = 1; j <= columns; ++j) {
      TParagraph* cell = builder->AddCell();
      // The fixed width is removed so that only the percentage set next applies.
      cell->DelAttr(attr::COLWIDTH);
      cell->SetAttr(attr::COLWIDTH_PC, j < columns ? share : 10000 - share * (columns - 1));
      if ((options & kQZTableOwnCellEnds) == 0) cell->EndMarkAttr = document->GetWritingAttrIndex();
      if ((options & kQZTableBorders) != 0) cell->SetAttr(attr::BorderFlags, cell->GetAttrDef(attr::BorderFlags, 0) | 4);
      if (firstCell == nullptr) firstCell = cell;
      // Called while the row is still being built, after the cell's own attributes are set, so the
      // callback can override them. The header and footer states are not set yet; the row code
      // tells these rows apart.
      if (callback) callback(rowCode, j, cell);
    }
    // The row was taken from the builder beforehand because it is still needed after this call.
    TParagraph::EndRow(builder);
    if (isHeader) row->IncludeState(parstate::HeaderRow);
    if (isFooter) row->IncludeState(parstate::FooterRow);
    previous = row;
  }
  table->MarkChanged();
  // Appending to the block leaves the caret where it was and returns the table; the other ways
  // return the first new cell.
  if ((options & kQZTableAppendToBlock) == 0) {
    if ((options & kQZTableCaretToFirstCell) != 0 && firstCell != nullptr) {
      cursor.PlaceCaret(firstCell, 0);
      cursor.ReadCaretCharAttr();
    }
  }
  ContentChanged();
  return (options & kQZTableAppendToBlock) != 0 ? table : firstCell;
}

TParagraph* TQZCustomRtfEdit::AddTableWithParIndents(int columns, int rows, bool borders) {
  CheckActiveText();
  TParagraph* par = GetTextCursor()->ActivePar;
  if (par == nullptr) return nullptr;
  TQZTextStyle style(par->Props());
  style.Assign(par);
  // Widths copied from the caret's paragraph, which may be a cell, must not end up on the rows.
  style.DelAttr(attr::COLWIDTH_PC);
  style.DelAttr(attr::COLWIDTH);
  // The left indent also bounds the other two: left 720, first -500 and right 600 become 360, -360
  // and 360. A hanging first line thus can't reach beyond the left edge, and indents that were not
  // set stay unset.
  const std::int32_t left = std::min(style.GetAttrDef(attr::IndentLeft, 0), kMaxRowIndent);
  style.SetAttr(attr::IndentLeft, left);
  if (style.HasAttr(attr::IndentFirst)) {
    std::int32_t first = style.GetAttrDef(attr::IndentFirst, 0);
    if (first < -left) first = -left;
    style.SetAttr(attr::IndentFirst, std::min(first, kMaxRowIndent));
  }
  if (style.HasAttr(attr::IndentRight) && style.GetAttrDef(attr::IndentRight, 0) > left)
    style.SetAttr(attr::IndentRight, left);
  return AddTable(columns, rows, borders ? kQZTableCaretToFirstCell | kQZTableBorders : kQZTableCaretToFirstCell,
                  &style, nullptr);
}

void TQZCustomRtfEdit::ConvertColWidthsToPC(bool convertTableWidth) {
  if (!Engine().HasDocument()) return;
  doc::TQZRTFDataCollection* document = GetRTFData();
  bool anyTable = false;
  for (int b = 0; b < document->BlockCount(); ++b) {
    for (TParagraph* par = document->Block(b)->FirstPar; par != nullptr; par = par->NextPar()) {
      if (!par->IsTable()) continue;
      anyTable = true;
      par->FitColumnWidths(false, 0, true);
      if (!convertTableWidth || !par->HasAttr(attr::BoxWidth)) continue;
      // Read before the attribute is deleted, as the percentage is worked out from it.
      const std::int32_t width = par->GetAttrDef(attr::BoxWidth, 0);
      par->DelAttr(attr::BoxWidth);
      // The search starts at the parent to find the cell that holds a nested table; its width is
      // then the reference.
      TParagraph* cell = par->Parent != nullptr ? par->Parent->ParentCell() : nullptr;
      double reference = 0;
      if (cell != nullptr) {
        reference = cell->CellWidthTW();
      } else if (GetWordWrap()) {
        const paint::TQZRTFEnginePaint& engine = Engine();
        // Neither zoom nor resolution can be 0 in the divisions below. A window 960 pixels wide at
        // zoom 100 and 96 dots per inch, with no offset, gives 14400 twips.
        const double zoom = std::max(1, engine.GetZooming());
        reference = (engine.WindowWidth / zoom * 100.0 * 1440.0 - engine.XOffset) / std::max(1, engine.ScreenResolution);
      } else {
        TTextHeader& header = Header();
        reference = header.GetPageWidth() - header.GetLeftMargin() - header.GetRightMargin();
      }
      if (reference > 0 || cell == nullptr) {
        // A width of 7200 against 9600 becomes 7500, or 75 percent. Wider tables are held at
        // 10000, and a table outside any cell without a usable reference takes the full width.
        const double percent = reference > 0 ? std::round(width / reference * 10000.0) : 10000.0;
        par->SetAttr(attr::BoxWidth_PC, static_cast<std::int32_t>(std::min(percent, 10000.0)));
      }
    }
  }
  // Reported once after all blocks, and not at all when the document holds no table.
  if (anyTable) ContentChanged();
}

}  // namespace qz::editor
