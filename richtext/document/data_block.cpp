// Data blocks: creation and destruction within their document, the paragraph tree's ends,
// emptying and copying, paragraph addresses and absolute positions, and the page records.
#include "richtext/document/data_block.h"

#include <atomic>
#include <climits>

#include "platform/core/ansi_text.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/paragraph_strings.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"

namespace qz::doc {

namespace {

// The counter is shared by the blocks of all documents and is atomic, so blocks made on different
// threads get different running numbers. The first one is 1, because the constructor increments
// before it reads.
std::atomic<std::int32_t> blockCounter{0};
TQZPageRecordSource* pageRecordSource = nullptr;

// Attribute ids that a paragraph made in place of an emptied block's paragraphs keeps.
constexpr int kKeptAttrFirst = 1;
constexpr int kKeptAttrLast = 59;
// Paragraph attribute that carries the list number start over a placeholder.
constexpr int kNumberStartAttr = 159;
// State bit of a paragraph a reader put only to hold a page break or a section start.
constexpr int kPlaceholderState = 26;

}  // namespace

void SetPageRecordSource(TQZPageRecordSource* source) { pageRecordSource = source; }

qz::TQZVirtPage* TQZVirtPageList::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return pages_[static_cast<std::size_t>(index)].get();
}

// The page must not be null. Its index is the count before it is added, so the first record gets
// 0. The pointer returned stays valid while further records are added, because a growing vector
// moves the owners and not the records.
qz::TQZVirtPage* TQZVirtPageList::Add(std::unique_ptr<qz::TQZVirtPage> page) {
  page->PageIndex = Count();
  pages_.push_back(std::move(page));
  return pages_.back().get();
}

TQZRTFDataBlock::TQZRTFDataBlock(TQZRTFDataCollection* document)
    : document_(document), runningNumber_(++blockCounter) {
  Document = document;
  Props = document->Props;
  // The kind is set directly and not through SetKind, so making a block does not remove an
  // existing body.
  Kind = qzIsBody;
  VirtPages = &pages_;
  ownPage_ = std::make_unique<qz::TQZVirtPage>();
  ownPage_->Block = this;
  // Blocks made between BeginTempBlocks and the end of marking carry the current generation, by
  // which EndTempBlocks and DiscardTempBlocks find them again; 0 marks a block that stays.
  Generation = document->MarkingTempBlocks() ? document->TempGeneration() : 0;
  contents_ = std::make_unique<TQZRTFDataContents>(this);
  strings_ = std::make_unique<qz::TQZRtfStrings>(this);
  storedAttr_ = std::make_unique<TQZStoredCharAttrInterface>(document);
  StoredAttr = storedAttr_.get();
  document->AddItem(this);
}

TQZRTFDataBlock::~TQZRTFDataBlock() {
  if (document_ != nullptr) {
    // Engines hear of the destruction first, while the block still has its paragraphs and its
    // place in the document.
    document_->BroadcastNotify(qznBlockDestroying, this, nullptr);
    if (document_->currentBody_ == this) document_->currentBody_ = nullptr;
    TQZRTFDataCursor& cursor = document_->GetCursor();
    if (cursor.Block() == this) {
      cursor.ForgetCaret();
      cursor.WholeParMarker = nullptr;
      cursor.SetRTFDataBlock(nullptr);
    }
  }
  // This must be set before Clear, which would otherwise announce the dying block as an emptied
  // one.
  destroying_ = true;
  try {
    Clear(true);
  } catch (...) {
    // The block goes whatever its paragraphs say; its tree is freed below.
  }
  FreeParagraphs(FirstPar);
  FirstPar = nullptr;
  if (document_ != nullptr) document_->RemoveItem(this);
}

int TQZRTFDataBlock::Index() const {
  for (int i = 0; i < document_->BlockCount(); ++i)
    if (document_->Block(i) == this) return i;
  return -1;
}

bool TQZRTFDataBlock::IsCursorBlock() const {
  return document_ != nullptr && document_->GetCursor().Block() == this;
}

// Only a block of another kind that is turned into a body reaches the removal; a new block already
// is a body and returns at the first test.
void TQZRTFDataBlock::SetKind(TQZPagePropertyKind value) {
  if (Kind == value) return;
  if (value == qzIsBody) {
    for (int i = 0; i < document_->BlockCount(); ++i) {
      TQZRTFDataBlock* other = document_->Block(i);
      if (other != this && other->Kind == qzIsBody && other->UsedForSectionID == 0 &&
          other->Name.empty()) {
        // Deleting shifts the indexes of the later blocks, so the loop must end here.
        document_->DeleteBlock(other);
        break;
      }
    }
    Range = qzraOnAllPages;
  }
  Kind = value;
}

// Creates the paragraph on demand, so a caller that only wants to know whether the block is empty
// has to look at FirstPar instead.
TParagraph* TQZRTFDataBlock::GetFirstPar() {
  if (FirstPar != nullptr) return FirstPar;
  auto* par = new TParagraph(Props, this);
  FirstPar = par;
  if (Kind == qzIsBody) {
    if (document_->WritingAttr != nullptr) par->EndMarkAttr = document_->WritingAttr->GetCharAttrIndex();
    if ((document_->FormatOptionsEx & qzNoDefaultParStyles) == 0 && Props != nullptr) {
      const std::int32_t id = Props->Styles().DefaultId;
      // The default style is applied only if the style collection still knows its id; otherwise
      // the paragraph stays without a style.
      if (id != 0 && Props->Styles().FindByID(id) != nullptr) par->SetStyleID(id);
    }
  }
  return par;
}

TParagraph* TQZRTFDataBlock::GetLastPar() {
  if (FirstPar == nullptr) return nullptr;
  // The cache may be stale, so it counts only while it is still a top-level paragraph of this
  // block with a sibling before it and none after it. Anything else falls back to walking the
  // siblings.
  if (LastParCache != nullptr && LastParCache->Parent == nullptr &&
      LastParCache->DataBlock() == this && LastParCache->PrevSibling != nullptr &&
      LastParCache->NextSibling == nullptr)
    return LastParCache;
  return FirstPar->LastSibling();
}

void TQZRTFDataBlock::FreeParagraphs(TParagraph* first) {
  while (first != nullptr) {
    TParagraph* next = first->NextSibling;
    // The links are cut on both sides before the deletion, so the next paragraph does not keep a
    // pointer to a freed one.
    first->NextSibling = nullptr;
    if (next != nullptr) next->PrevSibling = nullptr;
    delete first;
    first = next;
  }
}

// Swaps the old paragraphs for at most one new one while the cursor is locked, and unlocks it on
// the exception path too. The page records go as well, since they describe text that is gone.
void TQZRTFDataBlock::Clear(bool noParagraph) {
  TQZRTFDataCursor* cursor = document_ != nullptr ? &document_->GetCursor() : nullptr;
  if (cursor != nullptr) cursor->Lock();
  try {
    for (std::int32_t& value : ReformatState) value = 0;
    const bool ours = IsCursorBlock();
    if (ours) {
      cursor->ForgetCaret();
      cursor->WholeParMarker = nullptr;
      cursor->SelectedObject = nullptr;
    }
    // A caret or selection end left in this block by a cursor that has moved on would
    // point at freed paragraphs.
    if (cursor != nullptr) cursor->ForgetParagraphsOf(this);
    TParagraph* fresh = nullptr;
    if (!noParagraph) {
      fresh = new TParagraph(Props, this);
      // The attributes have to be copied now, while the old first paragraph still exists.
      if (FirstPar != nullptr) fresh->AssignAttrRange(FirstPar, kKeptAttrFirst, kKeptAttrLast);
    }
    TParagraph* old = FirstPar;
    // The block lets go of the old tree before taking it apart, so code reached from ClearText
    // finds no half-cleared paragraphs through FirstPar.
    FirstPar = nullptr;
    LastParCache = nullptr;
    for (TParagraph* par = old; par != nullptr; par = par->NextSibling) {
      par->ClearAttrsAndTabs();
      par->ClearText(true);
    }
    FreeParagraphs(old);
    FirstPar = fresh;
    pages_.Clear();
    if (ours && fresh != nullptr) {
      cursor->ActivePar = fresh;
      cursor->CaretPos = 0;
    }
    Changed1 = true;
    Changed2 = true;
  } catch (...) {
    if (cursor != nullptr) cursor->Unlock();
    throw;
  }
  if (cursor != nullptr) cursor->Unlock();
  // A block on its way out has said so (1012); announcing it as emptied would hand the
  // engines a block that is about to be freed.
  if (document_ != nullptr && !destroying_) document_->BroadcastNotify(qznBlockAddedOrEmptied, this, nullptr);
}

bool TQZRTFDataBlock::ContainsPar(const TParagraph* par) const {
  if (par == nullptr) return false;
  for (const TParagraph* p = FirstPar; p != nullptr; p = p->NextPar())
    if (p == par) return true;
  return false;
}

TParagraph* TQZRTFDataBlock::AppendParagraph(bool noAttributes) {
  TParagraph* last = GetLastPar();
  // In an empty block the new paragraph is the first one, with the defaults GetFirstPar gives it,
  // and noAttributes plays no part.
  if (last == nullptr) return GetFirstPar();
  auto* par = new TParagraph(Props, this);
  if (!noAttributes) par->AssignPar(last, false, 0);
  last->InsertAfter(par);
  return par;
}

TParagraph* TQZRTFDataBlock::AddParagraph(TParagraph* before, std::uint8_t parKind) {
  // With no paragraphs there is nothing to insert before, so `before` is ignored.
  if (FirstPar == nullptr) {
    TParagraph* par = GetFirstPar();
    par->SetParType(parKind);
    return par;
  }
  auto* par = new TParagraph(Props, this);
  par->SetParType(parKind);
  if (before != nullptr)
    before->InsertBefore(par);
  else
    GetLastPar()->InsertAfter(par);
  return par;
}

TParagraph* TQZRTFDataBlock::AppendParForReader(TParagraph* par, TParagraph* after) {
  if (par != nullptr) {
    // A paragraph that still hangs in another place is taken out first; then it and what lies
    // below it are made to name this block and its property store.
    if (par->IsLinked()) par->Unlink();
    par->SetOwnerDeep(this, Props);
  } else {
    par = new TParagraph(Props, this);
  }
  if (FirstPar == nullptr) {
    FirstPar = par;
    return par;
  }
  if (after == nullptr) after = GetLastPar();
  // An empty placeholder gives way to the real paragraph, which inherits its page break, section
  // start with section id, and list number start. A placeholder with text or children is left
  // alone.
  if (after->HasState(kPlaceholderState) && after->CharCount == 0 && !after->HasChildren()) {
    par->SetPageBreak(after->HasState(parstate::PageBreak));
    if (after->HasState(parstate::NewSection)) {
      par->IncludeState(parstate::NewSection);
      par->SectionID = after->SectionID;
    }
    std::int32_t start = 0;
    if (after->GetAttr(kNumberStartAttr, start)) par->SetAttr(kNumberStartAttr, start);
    // The neighbours are noted before DeletePar, because afterwards the placeholder can no longer
    // be asked for its place.
    TParagraph* previous = after->PrevSibling;
    TParagraph* next = after->NextSibling;
    TParagraph* parent = after->Parent;
    after->DeletePar();
    if (previous == nullptr) {
      // With no sibling before it, the paragraph drops the page break it has just taken over. It
      // then goes before the next sibling, under the parent, or becomes the first paragraph,
      // whichever applies first.
      par->SetPageBreak(false);
      if (next != nullptr)
        next->InsertBefore(par);
      else if (parent != nullptr)
        parent->AppendChild(par);
      else
        FirstPar = par;
      return par;
    }
    LastParCache = previous;
    after = previous;
  }
  after->InsertAfter(par);
  return par;
}

void TQZRTFDataBlock::Assign(TQZRTFDataBlock* source) {
  // Without this test Clear would destroy the text that is about to be copied.
  if (source == this) return;
  if (source == nullptr) {
    Clear(true);
  } else {
    Clear(true);
    TParagraph* last = nullptr;
    for (const TParagraph* par = source->FirstPar; par != nullptr; par = par->NextSibling) {
      // Keeping the last copy at hand lets each clone be linked directly, without a search for the
      // end. Kind, Range and Name of this block stay as they are.
      TParagraph* copy = par->CloneIntoBlock(this, 0);
      if (last == nullptr)
        FirstPar = copy;
      else
        last->InsertAfter(copy);
      last = copy;
    }
  }
  if (document_ != nullptr) {
    document_->BroadcastNotify(qznTextChanged, nullptr, nullptr);
    document_->BroadcastNotify(qznRepaint, nullptr, nullptr);
  }
  Changed1 = true;
  Changed2 = true;
}

// ---- positions

int TQZRTFDataBlock::GetCharPos(const TParagraph* par, int posInPar) const {
  if (par == nullptr) return 0;
  int total = 0;
  for (const TParagraph* p = FirstPar; p != nullptr; p = p->NextPar()) {
    if (p == par) return total + posInPar;
    total += p->CharCount + 1;
  }
  return -1;
}

// The reverse of GetCharPos, with values outside the text pulled to its start or end. With lengths
// 3 and 5, position 3 is the end of the first paragraph, 4 the start of the second, and 6 leaves 6
// - 4 = 2 in the second.
TParagraph* TQZRTFDataBlock::FindCharPos(int charPos, int& posInPar) const {
  posInPar = 0;
  if (FirstPar == nullptr) return nullptr;
  // INT_MAX asks for the end of the text and skips the walk if the last top-level paragraph has no
  // children; with children the walk below finds the end.
  if (charPos == INT_MAX) {
    TParagraph* last = FirstPar->LastSibling();
    if (!last->HasChildren()) {
      posInPar = last->CharCount;
      return last;
    }
  }
  if (charPos < 0) charPos = 0;
  TParagraph* p = FirstPar;
  for (;;) {
    if (charPos <= p->CharCount) {
      posInPar = charPos;
      return p;
    }
    TParagraph* next = p->NextPar();
    if (next == nullptr) {
      posInPar = p->CharCount;
      return p;
    }
    charPos -= p->CharCount + 1;
    p = next;
  }
}

// Indexes count from 1 and 0 means that level is not used. If the second child of the third
// top-level paragraph holds A, with A1 below it, and then B, the address of B is top 3, second 2,
// preorder 3, since A, A1 and B are counted in document order.
void TQZRTFDataBlock::GetParPath(const TParagraph* par, int& topIndex, int& preorderIndex,
                                 int& secondIndex) const {
  topIndex = preorderIndex = secondIndex = 0;
  if (par == nullptr) return;
  std::vector<const TParagraph*> chain;  // par up to its top-level ancestor
  for (const TParagraph* p = par; p != nullptr; p = p->Parent) chain.push_back(p);
  const TParagraph* top = chain.back();
  topIndex = top->SiblingIndex() + 1;
  if (chain.size() < 2) return;
  const TParagraph* second = chain[chain.size() - 2];
  secondIndex = second->SiblingIndex() + 1;
  if (chain.size() < 3) return;
  int index = 0;
  const TParagraph* end = second->NextSibling != nullptr ? second->NextSibling : nullptr;
  for (const TParagraph* p = second->FirstChild; p != nullptr && p != end; p = p->NextPar()) {
    ++index;
    if (p == par) {
      preorderIndex = index;
      return;
    }
    if (!p->IsDescendantOf(second)) break;
  }
}

// Takes the second index before the preorder index, while GetParPath returns them the other way
// round. A zero second or preorder index stops at the level reached; an index beyond the existing
// paragraphs gives null.
TParagraph* TQZRTFDataBlock::FindParByPath(int topIndex, int secondIndex, int preorderIndex) const {
  TParagraph* p = FirstPar;
  for (int i = 1; p != nullptr && i < topIndex; ++i) p = p->NextSibling;
  if (p == nullptr || topIndex < 1) return nullptr;
  if (secondIndex <= 0) return p;
  p = p->ChildAt(secondIndex - 1);
  if (p == nullptr || preorderIndex < 1) return p;
  TParagraph* second = p;
  p = second->FirstChild;
  for (int i = 1; p != nullptr && i < preorderIndex; ++i) {
    p = p->NextPar();
    if (p != nullptr && !p->IsDescendantOf(second)) return nullptr;
  }
  return p;
}

// ---- page records

int TQZRTFDataBlock::GetPageCount() const {
  if (Kind != qzIsBody) return 1;
  return pages_.Count() > 0 ? pages_.Count() : 1;
}

void TQZRTFDataBlock::SetOwnPage(std::unique_ptr<qz::TQZVirtPage> page) {
  // Null is ignored, which keeps ownPage_ filled and OwnPage free to dereference it.
  if (page == nullptr) return;
  page->Block = this;
  ownPage_ = std::move(page);
}

// An installed source answers for every kind of block and takes precedence over the stored
// records.
qz::TQZVirtPage* TQZRTFDataBlock::GetVirtPage(int index) {
  if (pageRecordSource != nullptr) return pageRecordSource->GetVirtPage(*this, index);
  if (Kind != qzIsBody) return index == 0 ? ownPage_.get() : nullptr;
  return pages_.GetItem(index);
}

namespace {
TQZBlockReformat blockReformat = nullptr;
}

void SetBlockReformat(TQZBlockReformat reformat) { blockReformat = reformat; }

void TQZRTFDataBlock::Reformat(int from, int to) {
  // Line and page breaking belong to the formatter; without it there is nothing to bring up
  // to date here.
  if (blockReformat != nullptr) blockReformat(*this, from, to);
}

int TQZRTFDataBlock::GetReferencePage(const AnsiString& name) const {
  const auto& list = referencePages_[referenceSelector_];
  const auto find = [&](const AnsiString& key) {
    for (const ReferencePage& entry : list)
      if (pw::AnsiSameText(entry.Name, key)) return entry.PageIndex;
    return -1;
  };
  int found = find(name);
  if (found < 0) {
    // The full name is tried first. For "Intro \h" without an entry of its own, the part before
    // the backslash is cut to "Intro " and then trimmed to "Intro". Among entries with equal names
    // the first one stored wins.
    const std::size_t slash = name.find('\\');
    if (slash != AnsiString::npos) {
      AnsiString bare = name.substr(0, slash);
      while (!bare.empty() && static_cast<unsigned char>(bare.back()) <= ' ') bare.pop_back();
      found = find(bare);
    }
  }
  return found;
}

void TQZRTFDataBlock::SetReferencePage(const AnsiString& name, int pageIndex) {
  referencePages_[referenceSelector_].push_back({name, pageIndex});
}

// Reading and writing both use the selected list, so after a swap only pages stored since then are
// found. The former list keeps its entries until the next swap clears it.
void TQZRTFDataBlock::SwapReferenceLists() {
  referenceSelector_ = 1 - referenceSelector_;
  referencePages_[referenceSelector_].clear();
}

}  // namespace qz::doc
