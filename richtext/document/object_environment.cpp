/*
 * Places text objects in paragraphs as single anchor characters, and later finds, moves and
 * resizes them. An insertion at the caret deletes the selection first, then reads the caret,
 * inserts and steps the caret over the new object. A new object stays with its unique_ptr until
 * the paragraph has accepted it. Moving and resizing take undo snapshots before the change and
 * keep them in one group; placing on a page builds on the paragraph move and then sets offsets in
 * twips. Without a document, moving and resizing go on without undo, while inserting returns
 * nothing.
 */
#include "richtext/document/object_environment.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/core/mul_div.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/picture.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/environment.h"
#include "richtext/document/image_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

// Pixels per inch assumed for a graphic without a given size: 1440 / 96 makes 15 twips per pixel.
constexpr int kInsertScreenPPI = 96;

// The mask has 16 bits, so an object type of 16 or more never matches; the test also keeps the
// shift in range. For example, types 0x6 accepts object types 1 and 2.
bool InSet(std::uint16_t types, const qz::TQZTextObj* object) {
  return object->ObjType < 16 && (types & (1u << object->ObjType)) != 0;
}

bool IsOpening(const qz::TQZTextObj* o) { return (o->Mode & kQZObjModeOpening) != 0; }
bool IsClosing(const qz::TQZTextObj* o) { return (o->Mode & kQZObjModeClosing) != 0; }

// One character back or forward through the paragraphs in reading order; false at the end.
bool StepBack(TParagraph*& par, int& pos) {
  // Empty paragraphs hold no character to stop at, so the recursion below passes over them. When
  // it returns false, par may already have moved to an empty paragraph at the start of the text.
  if (pos > 0) { --pos; return true; }
  TParagraph* prev = par->PrevPar();
  if (prev == nullptr) return false;
  par = prev;
  pos = std::max(0, par->CharCount - 1);
  return par->CharCount > 0 || StepBack(par, pos);
}

bool StepForward(TParagraph*& par, int& pos) {
  // The last valid place is CharCount - 1, not the end position behind it, so from the last
  // character the step goes to the next paragraph that has text.
  if (pos + 1 < par->CharCount) { ++pos; return true; }
  TParagraph* next = par->NextPar();
  if (next == nullptr) return false;
  par = next;
  pos = 0;
  return par->CharCount > 0 || StepForward(par, pos);
}

// Undo for the object's changes goes in one group when the cursor's engine records undo.
class UndoGroup {
 public:
  explicit UndoGroup(TQZRTFDataCollection* document) : document_(document) {
    if (document_ != nullptr) document_->BeginUndoGroup();
  }
  // The destructor closes the group on every way out, including early returns and exceptions.
  // Groups nest: a move to a page position opens one and MoveObjectTo opens another inside it.
  ~UndoGroup() {
    if (document_ != nullptr) document_->EndUndoGroup();
  }

 private:
  TQZRTFDataCollection* document_;
};

}  // namespace

void TQZObjectEnv::MarkModified() {
  if (Document != nullptr) Document->Modified = true;
}

// Walks back from the start to an opening object of a wanted type, then forward to the closing
// object with the same PairNumber. The four places are in-out parameters and are written after an
// opening object is found, so a failed search leaves them as they were.
TQZTextObj* TQZObjectEnv::FindEnclosingPair(std::uint16_t types, TParagraph*& startPar, int& startPos,
                                            TParagraph*& endPar, int& endPos) {
  if (startPar == nullptr && endPar == nullptr) return nullptr;
  TParagraph* sp = startPar != nullptr ? startPar : endPar;
  int si = startPos;
  TParagraph* ep;
  int ei;
  if (endPar != nullptr) {
    ep = endPar;
    ei = endPos;
    // With an end given, both ends first step outward, so objects at the range's own borders are
    // not considered. Passing the places of a found pair back in therefore searches outside that
    // pair. At either end of the text nothing can enclose the range.
    if (!StepForward(ep, ei) || !StepBack(sp, si)) return nullptr;
  } else {
    ep = sp;
    ei = si;
  }
  TQZTextObj* opening = nullptr;
  for (;;) {
    if (si >= 0 && si < sp->CharCount) {
      if (qz::TQZTextObj* o = sp->ObjectAt(si)) {
        // Opening objects of other types are passed over, but a closing object of any type ends
        // the search without a result. A place just behind a finished pair is thus not reported as
        // inside it.
        if (IsOpening(o) && InSet(types, o)) { opening = static_cast<TQZTextObj*>(o); break; }
        if (IsClosing(o)) return nullptr;
      }
    }
    if (!StepBack(sp, si)) return nullptr;
  }
  startPar = sp;
  startPos = si;
  for (;;) {
    if (ei >= 0 && ei < ep->CharCount) {
      qz::TQZTextObj* o = ep->ObjectAt(ei);
      // The pair number has to match as well as the type, or the closing object of a nested pair
      // of the same type would be taken.
      if (o != nullptr && IsClosing(o) && InSet(types, o) && o->PairNumber == opening->PairNumber) break;
    }
    // If no closing object matches, the end becomes the last place reached and the opening object
    // is still returned.
    if (!StepForward(ep, ei)) break;
  }
  endPar = ep;
  endPos = ei;
  return opening;
}

TQZTextObj* TQZObjectEnv::FindObjectPairAt(TParagraph* par, int pos, std::uint16_t types, TParagraph*& startPar,
                                           int& startPos, TParagraph*& endPar, int& endPos) {
  startPar = par;
  startPos = std::max(0, pos);
  // A null end paragraph makes the search start at pos itself, so an opening object standing
  // exactly there counts as enclosing. After a failed search all four places are null or zero.
  endPar = nullptr;
  endPos = 0;
  TQZTextObj* found = FindEnclosingPair(types, startPar, startPos, endPar, endPos);
  if (found == nullptr) {
    startPar = nullptr;
    startPos = 0;
  }
  return found;
}

void TQZObjectEnv::SetObjectSize(TQZTextObj* textObj, std::int32_t width, std::int32_t height) {
  // An unchanged size returns before the group is opened, so it leaves no undo step.
  if (textObj == nullptr || (textObj->Width == width && textObj->Height == height)) return;
  UndoGroup group(Document);
  if (Document != nullptr && textObj->OwnerPar != nullptr)
    Document->UndoSave(textObj->OwnerPar, kQZUndoObjectProps, textObj->GetPosInPar(), nullptr, 0);
  if (auto* object = dynamic_cast<TQZObject*>(textObj->GetObjRef())) object->AdjustSize(width, height);
  textObj->SetWidth(width);
  textObj->SetHeight(height);
}

bool TQZObjectEnv::MoveObjectTo(TQZTextObj* textObj, TParagraph* par, int pos) {
  if (textObj == nullptr || textObj->OwnerPar == nullptr) return false;
  TParagraph* old = textObj->OwnerPar;
  if (par == nullptr) par = old;
  UndoGroup group(Document);
  const int from = textObj->GetPosInPar();
  if (from < 0) return false;
  // The snapshot has to come before the text changes. The other branch takes a second one for the
  // receiving paragraph, because both paragraphs change there.
  if (Document != nullptr) Document->UndoSave(old, qzUndoParText, from, nullptr, 0);
  if (par == old) {
    old->MoveCharTo(from, old, pos);
  } else {
    // The same text object moves, so that whoever holds it (a selection, a mouse drag) keeps
    // it: it leaves its slot, its anchor character goes, and it is inserted with the same
    // character code and attribute word.
    const char16_t code = old->Text[static_cast<std::size_t>(from)];
    const std::uint32_t word = old->AttrWordAt(from);
    auto slot = std::find(old->TextObjects.begin(), old->TextObjects.end(), textObj);
    // The slot is emptied rather than erased, since erasing would shift the slots behind it while
    // characters refer to objects by index. Clearing the character's index as well leaves
    // DeleteChar no object to reach through it.
    if (slot != old->TextObjects.end()) *slot = nullptr;
    old->SetObjIndex(from, 0);
    textObj->OwnerPar = nullptr;
    old->DeleteChar(from);
    old->WordWrap(true, 0, 0);
    if (Document != nullptr) Document->UndoSave(par, qzUndoParText, pos, nullptr, 0);
    try {
      par->InsertObject(std::clamp(pos, 0, par->CharCount), textObj, code, word);
    } catch (...) {
      delete textObj;  // no paragraph owns it any more
      throw;
    }
    par->WordWrap(true, 0, 0);
  }
  MarkModified();
  return true;
}

bool TQZObjectEnv::MoveObjectToPagePosition(TQZTextObj* textObj, TParagraph* par, std::int32_t wrap,
                                            std::int32_t x, std::int32_t y, int pageIndex) {
  if (textObj == nullptr || textObj->OwnerPar == nullptr) return false;
  qz::TQZRTFDataBlock* block = textObj->OwnerPar->DataBlock();
  // In position mode 2, y counts from the page and stays as given; in the other modes it is made
  // relative to the paragraph found below.
  const bool relativeToPage = textObj->GetPositionMode() == 2;
  UndoGroup group(Document);
  if (par == nullptr) {
    if (block == nullptr) return false;
    const int last = block->GetPageCount() - 1;
    qz::TQZVirtPage* page = last < 0 ? nullptr : block->GetVirtPage(std::clamp(pageIndex, 0, last));
    if (page == nullptr) return false;
    int top = -1;
    par = page->FindParStartAbove(y, top, false);
    if (par == nullptr) {
      par = page->LastTextPar();
      if (par == nullptr) return false;
      // No paragraph starts above y, so there is no top to subtract and the offset becomes zero.
      // Header and footer blocks keep their y.
      if (!relativeToPage && block->Kind != qzIsHeader && block->Kind != qzIsFooter) y = 0;
    } else if (!relativeToPage) {
      y -= top;
    }
  }
  // A table or row gives way to its first cell, which then takes the anchor character.
  if (par->IsTable() || par->IsRow()) {
    TParagraph* cell = par->FirstCell();
    if (cell != nullptr) par = cell;
  }
  // An object already in the target paragraph keeps its place in the text; one from another
  // paragraph goes to the front. The owner and position are read again afterwards for the second
  // snapshot, because the move may have changed both.
  if (!MoveObjectTo(textObj, par, par == textObj->OwnerPar ? textObj->GetPosInPar() : 0)) return false;
  if (Document != nullptr && textObj->OwnerPar != nullptr)
    Document->UndoSave(textObj->OwnerPar, kQZUndoObjectProps, textObj->GetPosInPar(), nullptr, 0);
  // Layout pixels to twips; a store without a resolution lays out in twips already.
  const TQZRTFProps* props = Document != nullptr ? Document->Props : nullptr;
  const int xRes = props != nullptr && props->XResolution > 0 ? props->XResolution : 1440;
  const int yRes = props != nullptr && props->YResolution > 0 ? props->YResolution : 1440;
  // For example, y = 500 with a paragraph top of 420 leaves 80 pixels; at a resolution of 96 that
  // gives 80 * 1440 / 96 = 1200 twips.
  textObj->SetRelX(static_cast<std::int32_t>(pw::MulDiv(x, 1440, xRes)));
  textObj->SetRelY(static_cast<std::int32_t>(pw::MulDiv(y, 1440, yRes)));
  textObj->SetWrap(wrap);
  MarkModified();
  return true;
}

bool TQZObjectEnv::GraphicToObject(bool keep, std::unique_ptr<pw::TPicture>& graphic, std::int32_t& width,
                                   std::int32_t& height, std::unique_ptr<TQZObject>& object) {
  if (!graphic || graphic->Empty()) return false;
  if (graphic->Bitmap() != nullptr) object.reset(CreateObjectByName(Document, "BMP"));
  else if (graphic->Metafile() != nullptr) object.reset(CreateObjectByName(Document, "EMF"));
  // When no class fits or the class refuses the graphic, a plain object takes over and receives a
  // copy of the bitmap.
  if (!object || !object->SetGraphic(*graphic)) {
    object = std::make_unique<TQZObject>(Document);
    if (graphic->Bitmap() != nullptr)
      object->GetPicture().NewBitmap(graphic->Width(), graphic->Height()).Assign(*graphic->Bitmap());
  }
  // One missing measure replaces both, so a given width is dropped when the height is zero. A
  // picture 480 pixels wide becomes 7200 twips. This must run before the graphic is freed below.
  if (width == 0 || height == 0) {
    width = graphic->Width() * 1440 / kInsertScreenPPI;
    height = graphic->Height() * 1440 / kInsertScreenPPI;
  }
  if (!keep) graphic.reset();
  return true;
}

TQZTextObj* TQZObjectEnv::InsertTextObjAtCursor(std::uint8_t type, bool paired, bool closing) {
  if (Document == nullptr) return nullptr;
  TQZRTFDataCursor& cursor = Document->GetCursor();
  if (cursor.ActivePar == nullptr) return nullptr;
  cursor.DeleteSelection(false, true);
  // Read after DeleteSelection, which can change both the caret's paragraph and its position.
  TParagraph* par = cursor.ActivePar;
  const int pos = cursor.CaretPos;
  auto textObj = std::make_unique<TQZTextObj>();
  textObj->ObjType = type;
  char16_t code = 1;
  if (paired) {
    textObj->Mode |= kQZObjModePaired | (closing ? kQZObjModeClosing : kQZObjModeOpening);
    code = closing ? 3 : 2;
  }
  // InsertObject returns the position behind the insertion, so a result not beyond pos means
  // nothing went in, and the unique_ptr frees the object. After success the paragraph owns it,
  // hence the release.
  if (par->InsertObject(pos, textObj.get(), code, Document->GetWritingAttrIndex()) <= pos) return nullptr;
  cursor.PlaceCaret(par, pos + 1);
  return textObj.release();
}

TQZTextObj* TQZObjectEnv::InsertTextObjByClassName(const AnsiString& className, std::int32_t width,
                                                   std::int32_t height, TParagraph* par, int pos, int kind) {
  if (Document == nullptr) return nullptr;
  TQZRTFDataCursor& cursor = Document->GetCursor();
  const bool atCaret = par == nullptr;
  if (atCaret) {
    if (cursor.ActivePar == nullptr) return nullptr;
    cursor.DeleteSelection(false, true);
    par = cursor.ActivePar;
    pos = cursor.CaretPos;
  }
  auto textObj = std::make_unique<TQZTextObj>();
  std::unique_ptr<TQZObject> object;
  if (SameTextAscii(className, "TQZOHorzLine")) {
    textObj->ObjType = qzobjHorizontalLine;
    if (width > 0) textObj->Width = width;
    if (height > 0) textObj->Height = height;
  } else if (!className.empty() && !SameTextAscii(className, "TQZTextObj")) {
    object.reset(CreateObjectByName(Document, className));
    // JPEG and GIF class names without a class of their own fall back to the general image class;
    // other unknown names end the call.
    if (!object && (SameTextAscii(className, "TQZOJpgImage") || SameTextAscii(className, "TQZOGifImage")))
      object.reset(CreateObjectByName(Document, "TQZOImage"));
    if (!object) return nullptr;
    object->AdjustSize(width, height);
    object->WidthTW = width;
    object->HeightTW = height;
    textObj->ObjType = qzobjImage;
    textObj->Width = width;
    textObj->Height = height;
  } else {
    textObj->ObjType = qzobjCustom;
  }
  char16_t code = 1;
  if (kind == 1) {
    textObj->Mode |= 0x9;
    code = 2;
  } else if (kind == 2) {
    textObj->Mode |= 0x11;
    code = 3;
  }
  pos = std::clamp(pos, 0, par->CharCount);
  // While undo is recorded the block's paragraphs take their own snapshot of the insertion.
  qz::TQZRTFDataBlock* block = par->DataBlock();
  const qz::TQZRTFEngineBasis* engine = cursor.GetRTFEngine();
  // Recording is left off while an undo is being applied, so that replaying a step does not record
  // a new one. The block's earlier Undo value is put back on both the normal and the exception
  // path.
  const bool recordUndo = block != nullptr && engine != nullptr && (engine->EditOptions & qzActivateUndo) != 0 &&
                          !Document->ApplyingUndo;
  const std::uint8_t oldUndo = block != nullptr ? block->Undo : 0;
  if (recordUndo) block->Undo = 1;
  int end = 0;
  try {
    end = par->InsertObject(pos, textObj.get(), code, Document->GetWritingAttrIndex());
  } catch (...) {
    if (recordUndo) block->Undo = oldUndo;
    throw;
  }
  if (recordUndo) block->Undo = oldUndo;
  if (end <= pos) return nullptr;
  TQZTextObj* inserted = textObj.release();
  par->IncludeState(parstate::Changed);
  par->IncludeState(parstate::MustWrap);
  // The embedded object is attached once the text object is in the paragraph; until then a failure
  // frees both.
  if (object) {
    TQZObject* raw = object.release();
    inserted->SetObjRef(raw);
    raw->SetObjectParam(101, width);
    raw->SetObjectParam(102, height);
  }
  if (atCaret) cursor.PlaceCaret(par, pos + 1);
  return inserted;
}

TQZTextObj* TQZObjectEnv::InsertObjectAtCursor(std::unique_ptr<TQZObject> object, std::int32_t width,
                                               std::int32_t height, const AnsiString& name,
                                               const AnsiString& source) {
  if (!object || Document == nullptr) return nullptr;
  TQZRTFDataCursor& cursor = Document->GetCursor();
  if (cursor.ActivePar == nullptr) return nullptr;
  // A selected picture leaves its box to the new object.
  struct Template {
    // The values are copied because DeleteSelection below removes the selected picture they come
    // from.
    std::uint32_t Mode;
    std::uint8_t Frame;
    std::int32_t Wrap, Width, Height, RelX, RelY;
  };
  std::optional<Template> model;
  if (auto* selected = dynamic_cast<TQZTextObj*>(cursor.SelectedObject); selected != nullptr && selected->IsPictureObj())
    model = Template{selected->Mode, selected->Frame(), selected->Wrap(), selected->Width,
                     selected->Height, selected->RelX(), selected->RelY()};
  cursor.DeleteSelection(false, true);
  if (width == 0) width = object->WidthTW;
  if (height == 0) height = object->HeightTW;
  TParagraph* par = cursor.ActivePar;
  const int pos = cursor.CaretPos;
  auto textObj = std::make_unique<TQZTextObj>();
  textObj->ObjType = qzobjImage;
  textObj->Width = width;
  textObj->Height = height;
  textObj->Name = name;
  textObj->SetSource(source);
  if (par->InsertObject(pos, textObj.get(), 1, Document->GetWritingAttrIndex()) <= pos) return nullptr;
  TQZTextObj* inserted = textObj.release();
  inserted->SetWrap(DefaultWrap);
  inserted->SetPositionMode(DefaultPositionMode);
  inserted->SetRelX(DefaultRelX);
  inserted->SetRelY(DefaultRelY);
  if (model) {
    inserted->SetObjMode(model->Mode);
    inserted->SetFrame(model->Frame);
    // Without two usable widths no proportion can be formed, so the old box is taken whole.
    // Otherwise a new object of 4000 by 3000 in a box 2000 wide gives factor 2 and a height of
    // 1500.
    if (width <= 0 || model->Width <= 0) {
      inserted->Width = model->Width;
      inserted->Height = model->Height;
    } else {
      // The old width stays; the height keeps the new object's proportions.
      const double factor = static_cast<double>(width) / model->Width;
      inserted->Width = model->Width;
      inserted->Height = static_cast<std::int32_t>(std::lround(height / factor));
    }
    inserted->SetWrap(model->Wrap);
    inserted->SetRelX(model->RelX);
    inserted->SetRelY(model->RelY);
  }
  // The object is attached before the wrap and the notifications, so that layout and listeners
  // meet a complete text object.
  inserted->SetObjRef(object.release());
  cursor.PlaceCaret(par, pos + 1);
  par->IncludeState(parstate::Changed);
  par->IncludeState(parstate::MustWrap);
  if (par->WordWrap(false, 0, 0) != 0) Document->BroadcastNotify(kQZNotifyStylesChanged, nullptr, nullptr);
  Document->BroadcastNotify(kQZNotifyAttrChanged, nullptr, nullptr);
  Document->BroadcastNotify(kQZNotifyObjectInserted, nullptr, nullptr);
  MarkModified();
  return inserted;
}

}  // namespace qz::doc
