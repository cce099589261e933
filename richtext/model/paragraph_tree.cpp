// Changing the shape of a paragraph tree: linking paragraphs and chains of siblings after,
// before and under others, taking them out, deleting, swapping, dissolving a paragraph into its
// children and copying paragraphs, with their children and into other data blocks.
// Invariants kept: a linked paragraph is reachable from its block's first paragraph; linking
// never makes a paragraph its own ancestor or sibling; everything linked under one block shares
// its data block and property store; references the cursor, the block and the document keep
// never outlive the paragraph's place in the tree.
#include <algorithm>

#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"

namespace qz {
namespace {

constexpr const char* kNilMessage = "Cannot assign <nil>!";
constexpr const char* kCircularMessage = "Circular reference!";
constexpr const char* kStoreMessage = "The paragraphs must not use different RTFDataProps!";
constexpr const char* kPrevParMessage = "wrong operation for prevpar";

// A copy of one paragraph without its children: kind, state, layout width, name when asked,
// attributes and (when asked) text; in the source's data block.
TParagraph* CopyOne(const TParagraph& source, bool withText, bool withNames) {
  auto* copy = new TParagraph(source.Props(), source.DataBlock());
  copy->ParType = source.ParType;
  copy->State = source.State;
  copy->LayoutWidth = source.LayoutWidth;
  if (withNames) copy->SetName(source.GetName());
  copy->AssignPar(&source, withText, 0);
  return copy;
}

}  // namespace

bool TParagraph::IsLinked() const {
  return PrevSibling != nullptr || Parent != nullptr ||
         (Owner() != nullptr && Owner()->FirstPar == this);
}

// Linking p (with its chain when it is free) here must not put this paragraph under, or next
// to, itself: it must lie neither in the chain nor below any paragraph of it.
void TParagraph::CheckLinkable(const TParagraph* p, const char* circularMessage) const {
  const bool chain = !p->IsLinked();
  for (const TParagraph* q = p; q != nullptr; q = chain ? q->NextSibling : nullptr)
    if (q == this || IsDescendantOf(q)) throw EQZParagraphError(circularMessage);
}

void TParagraph::PrepareToLink(TParagraph* p, const char* circularMessage) {
  CheckLinkable(p, circularMessage);
  if (p->IsLinked()) p->Unlink();
}

void TParagraph::LinkChainAfter(TParagraph* first) {
  TParagraph* last = TakeLinks(first, Parent);
  last->NextSibling = NextSibling;
  if (NextSibling != nullptr) NextSibling->PrevSibling = last;
  NextSibling = first;
  first->PrevSibling = this;
}

void TParagraph::LinkChainFirst(TParagraph* first) {
  TParagraph* last = TakeLinks(first, this);
  last->NextSibling = FirstChild;
  if (FirstChild != nullptr) FirstChild->PrevSibling = last;
  FirstChild = first;
  first->PrevSibling = nullptr;
}

// Gives every paragraph of the chain from `first` the parent and, deep, this paragraph's data
// block and store; answers the chain's last paragraph.
TParagraph* TParagraph::TakeLinks(TParagraph* first, TParagraph* parent) {
  TParagraph* last = first;
  for (TParagraph* q = first; q != nullptr; q = q->NextSibling) {
    q->Parent = parent;
    // A tree shares its block and store, so a paragraph that has ours has them below it too.
    if (q->Owner() != Owner() || q->Props() != Props()) q->SetOwnerDeep(Owner(), Props());
    last = q;
  }
  return last;
}

void TParagraph::SetOwnerDeep(TQZRTFDataBlock* block, TQZRTFProps* props) {
  SetOwner(block);
  SetProps(props);
  for (TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling)
    child->SetOwnerDeep(block, props);
}

// ---------------------------------------------------------------- linking

void TParagraph::InsertAfter(TParagraph* p) {
  if (p == nullptr) throw EQZParagraphError(kNilMessage);
  if (p == this) throw EQZParagraphError(kCircularMessage);
  if (p->Props() != Props()) throw EQZParagraphError(kStoreMessage);
  if (p == NextSibling) return;
  PrepareToLink(p, kCircularMessage);
  LinkChainAfter(p);
}

void TParagraph::InsertBefore(TParagraph* p) {
  if (p == nullptr || p == this || p->Props() != Props()) throw EQZParagraphError(kPrevParMessage);
  if (p == PrevSibling) return;
  PrepareToLink(p, kPrevParMessage);
  TParagraph* last = TakeLinks(p, Parent);
  TParagraph* prev = PrevSibling;
  p->PrevSibling = prev;
  if (prev != nullptr)
    prev->NextSibling = p;
  else if (Parent != nullptr)
    Parent->FirstChild = p;
  else if (Owner() != nullptr && Owner()->FirstPar == this)
    Owner()->FirstPar = p;
  last->NextSibling = this;
  PrevSibling = last;
}

void TParagraph::InsertFirstChild(TParagraph* p) {
  if (p == nullptr) {
    TQZRTFDataCollection* document = Document();
    TQZRTFDataCursor* cursor = document != nullptr ? document->Cursor : nullptr;
    if (cursor != nullptr && cursor->ActivePar != nullptr) {
      if (cursor->ActivePar->IsDescendantOf(this)) {
        cursor->ActivePar = this;
        cursor->CaretPos = std::min(cursor->CaretPos, CharCount);
      }
      if (cursor->SelAnchorPar != nullptr && cursor->SelAnchorPar->IsDescendantOf(this)) {
        cursor->SelAnchorPar = this;
        cursor->SelAnchorPos = CharCount;
      }
      if (cursor->SelEndPar != nullptr && cursor->SelEndPar->IsDescendantOf(this)) {
        cursor->SelEndPar = this;
        cursor->SelEndPos = CharCount;
      }
    }
    FreeChildren();
    return;
  }
  if (p == this) throw EQZParagraphError(kCircularMessage);
  PrepareToLink(p, kCircularMessage);
  LinkChainFirst(p);
}

TParagraph* TParagraph::AppendChild(TParagraph* p) {
  if (p == nullptr) p = new TParagraph(Props(), Owner());
  AddChild(p);
  return p;
}

void TParagraph::AddChild(TParagraph* p) {
  if (p == nullptr) return;
  if (p == this) throw EQZParagraphError(kCircularMessage);
  PrepareToLink(p, kCircularMessage);
  TParagraph* lastChild = LastChild();
  TakeLinks(p, this);
  p->PrevSibling = lastChild;
  if (lastChild != nullptr)
    lastChild->NextSibling = p;
  else
    FirstChild = p;
}

void TParagraph::InsertChain(TParagraph*& chain) {
  TParagraph* first = chain;
  if (first == nullptr) return;
  for (const TParagraph* q = first; q != nullptr; q = q->NextSibling)
    if (q == this || IsDescendantOf(q)) throw EQZParagraphError(kCircularMessage);
  first->CutChain();
  chain = nullptr;
  if (IsCell()) {
    if (FirstChild != nullptr && FirstChild->CharCount == 0 && FirstChild->FirstChild == nullptr)
      FirstChild->DeletePar();
    LinkChainFirst(first);
  } else {
    LinkChainAfter(first);
  }
}

// ---------------------------------------------------------------- taking out

TParagraph* TParagraph::Unlink() {
  TQZRTFDataBlock* block = Owner();
  if (block != nullptr) {
    MoveSavedPositionsToNext();
    if (block->LastParCache == this) block->LastParCache = nullptr;
    if (TQZRTFDataCollection* document = block->Document) {
      TParagraph* remembered = document->RememberedPar;
      if (remembered == this || (remembered != nullptr && remembered->IsDescendantOf(this)))
        document->RememberedPar = nullptr;
    }
    SaveUndo(qzUndoRemovePar, 2);
    RepairCursorOnRemoval();
  }
  if (block != nullptr && block->FirstPar == this) {
    block->FirstPar = NextSibling;
    if (NextSibling != nullptr) NextSibling->PrevSibling = nullptr;
  } else {
    if (PrevSibling == nullptr && Parent != nullptr) Parent->FirstChild = NextSibling;
    if (NextSibling != nullptr) {
      NextSibling->PrevSibling = PrevSibling;
      NextSibling->Parent = Parent;
    }
    if (PrevSibling != nullptr) PrevSibling->NextSibling = NextSibling;
  }
  NextSibling = PrevSibling = Parent = nullptr;
  return this;
}

TParagraph* TParagraph::CutChain() {
  TQZRTFDataBlock* block = Owner();
  if (PrevSibling != nullptr)
    PrevSibling->NextSibling = nullptr;
  else if (Parent != nullptr)
    Parent->FirstChild = nullptr;
  else if (block != nullptr && block->FirstPar == this)
    block->FirstPar = nullptr;
  // The block's cached last paragraph may be in the chain; the block finds it again.
  if (Parent == nullptr && block != nullptr) block->LastParCache = nullptr;
  PrevSibling = nullptr;
  for (TParagraph* q = this; q != nullptr; q = q->NextSibling) q->Parent = nullptr;
  return this;
}

TParagraph* TParagraph::DeletePar() {
  TParagraph* next = NextSibling != nullptr ? NextSibling : PrevSibling != nullptr ? PrevSibling : Parent;
  Unlink();
  SetProps(nullptr);
  SetOwner(nullptr);
  delete this;
  return next;
}

// The children take the paragraph's place, in their order, before it is deleted.
TParagraph* TParagraph::Unwrap() {
  if (FirstChild == nullptr) return DeletePar();
  TParagraph* chain = FirstChild->CutChain();
  chain->ExcludeState(parstate::Cell);
  if (chain->IsRow()) chain->SetParType(ptDiv);
  const bool wasFirst = Owner() != nullptr && Owner()->FirstPar == this;
  InsertBefore(chain);
  TParagraph* next = DeletePar();
  return wasFirst ? chain : next;
}

void TParagraph::SwapWithNext() {
  TParagraph* next = NextSibling;
  if (next == nullptr) return;
  if (TQZRTFDataCollection* document = Document(); document != nullptr && document->Cursor != nullptr) {
    const TQZRTFEngineBasis* engine = document->Cursor->GetRTFEngine();
    if (engine != nullptr && (engine->EditOptions & qzActivateUndo) && !document->ApplyingUndo)
      document->UndoSave(this, qzUndoSwapSiblings, 0, nullptr, 1);
  }
  TQZRTFDataBlock* block = Owner();
  TParagraph* prev = PrevSibling;
  next->PrevSibling = prev;
  if (prev != nullptr)
    prev->NextSibling = next;
  else if (Parent != nullptr)
    Parent->FirstChild = next;
  else if (block != nullptr && block->FirstPar == this)
    block->FirstPar = next;
  if (Parent == nullptr && block != nullptr && block->LastParCache == next)
    block->LastParCache = nullptr;
  TParagraph* after = next->NextSibling;
  next->NextSibling = this;
  PrevSibling = next;
  NextSibling = after;
  if (after != nullptr) after->PrevSibling = this;
}

// ---------------------------------------------------------------- copying

TParagraph* TParagraph::Duplicate(bool withText, bool withChildren, bool withNames, bool before) {
  TParagraph* copy = CopyOne(*this, withText, withNames);
  if (Parent != nullptr) Parent->MarkChanged();
  if (IsRow()) {
    TParagraph* lastCell = nullptr;
    for (const TParagraph* cell = FirstChild; cell != nullptr; cell = cell->NextSibling) {
      TParagraph* cellCopy = CopyOne(*cell, withText, withNames);
      if (withChildren && cell->FirstChild != nullptr)
        cellCopy->AddChild(CopyChain(cell->FirstChild, withText, nullptr, withNames));
      cellCopy->Parent = copy;
      cellCopy->PrevSibling = lastCell;
      if (lastCell != nullptr)
        lastCell->NextSibling = cellCopy;
      else
        copy->FirstChild = cellCopy;
      lastCell = cellCopy;
    }
  } else if (withChildren && FirstChild != nullptr) {
    copy->AddChild(CopyChain(FirstChild, withText, nullptr, withNames));
  }
  if (before)
    InsertBefore(copy);
  else
    InsertAfter(copy);
  return copy;
}

TParagraph* TParagraph::CopyChain(const TParagraph* first, bool withText, const TParagraph* last,
                                  bool withNames) {
  TParagraph* head = nullptr;
  TParagraph* tail = nullptr;
  for (const TParagraph* source = first; source != nullptr; source = source->NextSibling) {
    TParagraph* copy = CopyOne(*source, withText, withNames);
    if (source->FirstChild != nullptr)
      copy->AddChild(CopyChain(source->FirstChild, withText, nullptr, withNames));
    copy->PrevSibling = tail;
    if (tail != nullptr)
      tail->NextSibling = copy;
    else
      head = copy;
    tail = copy;
    if (source == last) break;
  }
  return head;
}

TParagraph* TParagraph::CloneIntoBlock(TQZRTFDataBlock* target, TQZObjTypeSet dropTypes) const {
  TQZRTFProps* props = target != nullptr ? target->Props : nullptr;
  auto* copy = new TParagraph(props, target);
  copy->ParType = ParType;
  copy->State = State;
  copy->AssignPar(this, true, dropTypes);
  copy->LayoutWidth = LayoutWidth;
  if (GetStyleID() == 0 || props == nullptr) {
    copy->SetStyleID(0);
  } else if (props == Props()) {
    copy->SetStyleID(GetStyleID());
  } else {
    const TQZRTFStyleElement* element = GetBaseElement();
    copy->SetStyleID(element != nullptr ? props->Styles().ImportStyle(element) : 0);
    // The style travels by id here; a name the store could not resolve stays behind.
    if (copy->HasAttr(attr::UnresolvedBaseStyle)) copy->DelAttr(attr::UnresolvedBaseStyle);
  }
  for (const TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling)
    copy->AddChild(child->CloneIntoBlock(target, dropTypes));
  return copy;
}

}  // namespace qz
