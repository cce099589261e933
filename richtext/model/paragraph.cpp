// The paragraph's life, state bits, navigation over the tree, sections and the attribute
// inheritance along the tree. Navigation never changes the tree; destruction first takes the
// cursor's references off the paragraph so that nothing points at a freed paragraph.
#include "richtext/model/paragraph.h"

#include <algorithm>

#include "platform/core/mul_div.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"

namespace qz {
namespace {

// Ids are handed out from 1 on and never reused; the model runs on one thread.
std::int32_t g_lastParagraphId = 0;

// The largest 32-bit signed value; GetAvailWidth forms the smallest one from it as -kWidest - 1.
constexpr std::int32_t kWidest = 2147483647;

// Both ends belong to the range.
bool InRange(int id, int first, int last) { return id >= first && id <= last; }

}  // namespace

const char* const QZParTypeNames[kQZParTypeCount] = {
    "div", "p", "li", "code", "tag", "com", "table", "tr",
    "alevel", "blevel", "clevel", "group", "header", "data", "footer", "ol",
};

// Goes on to the next block when one ends. The step is taken from the paragraph just visited, so
// the visitor must not free it, and paragraphs it inserts directly after it are visited too.
void WalkDocumentParagraphs(TQZRTFDataCollection& document,
                            const std::function<void(TQZTextStyle& par)>& visit) {
  for (TParagraph* par = document.GetFirstPar(); par != nullptr; par = par->NextParInDocument())
    visit(*par);
}

// ---------------------------------------------------------------- life

TParagraph::TParagraph(TQZRTFProps* props, TQZRTFDataBlock* block)
    : TQZTextStyle(props), ID(++g_lastParagraphId) {
  SetOwner(block);
  // A new paragraph has no lines yet, so it starts out marked for both measuring and wrapping.
  State = (std::uint64_t{1} << parstate::Changed) | (std::uint64_t{1} << parstate::MustWrap);
}

TParagraph::TParagraph(TQZRTFDataBlock* block)
    : TParagraph(block != nullptr ? block->Props : nullptr, block) {}

// The owner link must last until the end, because Document() goes through it and the cursor repair
// needs the document. The neighbours' and the parent's links to this paragraph are not mended
// here: whoever deletes a single paragraph has to take it out of the tree.
TParagraph::~TParagraph() {
  // A freed paragraph must not stay behind in the block's or the document's memo.
  if (TQZRTFDataBlock* block = Owner(); block != nullptr && block->LastParCache == this)
    block->LastParCache = nullptr;
  if (TQZRTFDataCollection* document = Document(); document != nullptr && document->RememberedPar == this)
    document->RememberedPar = nullptr;
  if (TQZRTFDataCollection* document = Document()) {
    TQZRTFDataCursor* cursor = document->Cursor;
    // RepairCursorOnRemoval does not test the lock itself, so this test is what keeps a locked
    // cursor untouched.
    if (cursor != nullptr && cursor->RepairLock == 0) {
      // Has to run while the tree links are intact. If there are children, the position moves to
      // the first child and is then handed on as each child is freed, until it lands behind the
      // whole subtree.
      MoveSavedPositionsToNext();
      RepairCursorOnRemoval();
    }
  }
  FreeAttachments();
  ClearObjects();
  CharX.clear();
  Lines.clear();
  FreeChildren();
  SetProps(nullptr);
  SetOwner(nullptr);
}

// The paragraph owns its records. The list head moves on before the delete, so it does not point
// at a freed record at any time.
void TParagraph::FreeAttachments() {
  while (Attached != nullptr) {
    TQZParAttachment* record = Attached;
    Attached = record->Next;
    delete record;
  }
}

// Children go from the first; the one being freed keeps its sibling and parent links, so that
// saved positions inside it can still move on to what follows it.
void TParagraph::FreeChildren() {
  while (FirstChild != nullptr) {
    TParagraph* child = FirstChild;
    // Taken before the delete, since the child's own link is gone with it.
    FirstChild = child->NextSibling;
    delete child;
    // The new first child still points back at the freed one until this line.
    if (FirstChild != nullptr) FirstChild->PrevSibling = nullptr;
  }
}

TQZRTFDataCollection* TParagraph::Document() const {
  return Owner() != nullptr ? Owner()->Document : nullptr;
}

// Each saved position in this paragraph goes to the start of the next one in reading order, or to
// null when nothing follows in the block. The SavedPos bit spares the search for other paragraphs,
// so code that stores a position must also set the bit.
void TParagraph::MoveSavedPositionsToNext() {
  TQZRTFDataCollection* document = Document();
  if (document == nullptr || document->Cursor == nullptr) return;
  TQZRTFDataCursor& cursor = *document->Cursor;
  if (cursor.RepairLock != 0 || !HasState(parstate::SavedPos)) return;
  TParagraph* next = NextPar();
  bool moved = false;
  for (TQZTextPos& saved : cursor.SavedPositions) {
    if (saved.Par != this) continue;
    saved.Par = next;
    saved.Pos = 0;
    moved = true;
  }
  // The receiving paragraph needs the bit too; otherwise its own removal would skip the positions
  // it has just been given.
  if (moved && next != nullptr) next->IncludeState(parstate::SavedPos);
}

void TParagraph::RepairCursorOnRemoval() {
  TQZRTFDataCollection* document = Document();
  if (document == nullptr || document->Cursor == nullptr) return;
  TQZRTFDataCursor& cursor = *document->Cursor;
  // These references are cleared, not moved on. A further cursor field that points at a paragraph
  // has to be added to this list, or it would outlive its target.
  for (TParagraph** ref : {&cursor.ActivePar, &cursor.SelAnchorPar, &cursor.SelEndPar,
                           &cursor.CellRef, &cursor.FoundStart.Par, &cursor.FoundEnd.Par})
    if (*ref == this) *ref = nullptr;
}

void TParagraph::SaveUndo(int kind, int group) {
  TQZRTFDataBlock* block = Owner();
  // Nothing is recorded for a paragraph without a block or document, or while the block's Undo is
  // 0.
  if (block == nullptr || block->Undo == 0 || block->Document == nullptr) return;
  block->Document->UndoSave(this, kind, 0, nullptr, group);
}

// ---------------------------------------------------------------- state

void TParagraph::IncludeState(int bit) {
  // Bits out of range are ignored, as shifting by a negative count or by the full width of the
  // word is undefined.
  if (bit >= 0 && bit < parstate::kCount) State |= std::uint64_t{1} << bit;
}

void TParagraph::ExcludeState(int bit) {
  if (bit >= 0 && bit < parstate::kCount) State &= ~(std::uint64_t{1} << bit);
}

// Sets the marks only; Changed is the call that also asks the block to reformat.
void TParagraph::MarkTextChanged() {
  IncludeState(parstate::Changed);
  IncludeState(parstate::MustWrap);
}

void TParagraph::SetParType(std::uint8_t kind) {
  if (ParType == kind) return;
  ParType = kind;
  MarkChanged();
}

// Returns whether the bit was new for at least one paragraph of the subtree, so a second call with
// the same bit gives false.
bool TParagraph::IncludeStateDeep(int bit) {
  if (bit < 0 || bit >= parstate::kCount) return false;
  bool changed = !HasState(bit);
  IncludeState(bit);
  // The child's call must stand to the left of ||. The other way round, the first change found
  // would stop the bit from reaching the remaining children.
  for (TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling)
    changed = child->IncludeStateDeep(bit) || changed;
  return changed;
}

bool TParagraph::ExcludeStateDeep(int bit) {
  if (bit < 0 || bit >= parstate::kCount) return false;
  bool changed = HasState(bit);
  ExcludeState(bit);
  // As in IncludeStateDeep, the recursive call comes first so that no child is passed over.
  for (TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling)
    changed = child->ExcludeStateDeep(bit) || changed;
  return changed;
}

// Looks one level down only; a bit set on a grandchild is not found.
bool TParagraph::HasStateHere(int bit) const {
  if (HasState(bit)) return true;
  for (const TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling)
    if (child->HasState(bit)) return true;
  return false;
}

// Inside a table the nearest enclosing row holds the break, so all paragraphs of a row give the
// same answer. SetPageBreak writes to that same row.
bool TParagraph::HasPageBreak() const {
  const TParagraph* row = IsRow() ? this : ParentRow();
  return (row != nullptr ? row : this)->HasState(parstate::PageBreak);
}

void TParagraph::SetPageBreak(bool on) {
  TParagraph* row = IsRow() ? this : ParentRow();
  TParagraph* target = row != nullptr ? row : this;
  if (on)
    target->IncludeState(parstate::PageBreak);
  else
    target->ExcludeState(parstate::PageBreak);
}

// ---------------------------------------------------------------- navigation

TParagraph* TParagraph::NextPar() const {
  // Reading order puts a parent before its children. In a table with rows R1 (cells A, B) and R2
  // (cell C), the order is table, R1, A, B, R2, C.
  if (FirstChild != nullptr) return FirstChild;
  // After the last paragraph of a subtree the climb finds the nearest ancestor with a following
  // sibling: from B it reaches R1 and returns R2. Null means the end of the block.
  for (const TParagraph* par = this; par != nullptr; par = par->Parent)
    if (par->NextSibling != nullptr) return par->NextSibling;
  return nullptr;
}

TParagraph* TParagraph::PrevPar() const {
  // The exact reverse of NextPar: what stands before R2 is not R1 but the last paragraph inside
  // R1, which is B. A first child is preceded by its parent.
  if (PrevSibling != nullptr) return PrevSibling->LastDescendant();
  return Parent;
}

TParagraph* TParagraph::NextParInDocument() const {
  if (TParagraph* next = NextPar()) return next;
  TQZRTFDataCollection* document = Document();
  if (document == nullptr) return nullptr;
  const int count = document->BlockCount();
  int index = 0;
  while (index < count && document->GetItem(index) != Owner()) ++index;
  // Starts behind the own block and skips blocks without paragraphs. If the own block was not
  // found, index is already past the end and the result is null.
  for (++index; index < count; ++index)
    if (TParagraph* first = document->GetItem(index)->FirstPar) return first;
  return nullptr;
}

// The first cell of a table that opens the block counts as first too, although the table and its
// row come before it in reading order.
bool TParagraph::IsFirstInBlock() const {
  const TQZRTFDataBlock* block = Owner();
  if (block == nullptr || block->FirstPar == nullptr) return false;
  if (block->FirstPar == this) return true;
  return block->FirstPar->IsTable() && block->FirstPar->FirstCell() == this;
}

bool TParagraph::IsLastInBlock() const {
  // A last top-level paragraph with children, such as a table, counts as last, though NextPar
  // would still return its first child.
  if (Parent == nullptr && NextSibling == nullptr) return true;
  return NextPar() == nullptr;
}

TParagraph* TParagraph::FirstSibling() {
  TParagraph* par = this;
  while (par->PrevSibling != nullptr) par = par->PrevSibling;
  return par;
}

TParagraph* TParagraph::LastSibling() {
  TParagraph* par = this;
  while (par->NextSibling != nullptr) par = par->NextSibling;
  return par;
}

int TParagraph::SiblingIndex() const {
  int index = 0;
  for (const TParagraph* par = PrevSibling; par != nullptr; par = par->PrevSibling) ++index;
  return index;
}

// Counts from 0. An index past the last child gives null: with two children, ChildAt(2) steps off
// the end.
TParagraph* TParagraph::ChildAt(int n) const {
  if (n < 0) return nullptr;
  TParagraph* child = FirstChild;
  for (; child != nullptr && n > 0; --n) child = child->NextSibling;
  return child;
}

// No link to the last child is kept, so this walks along all the children.
TParagraph* TParagraph::LastChild() const {
  return FirstChild != nullptr ? FirstChild->LastSibling() : nullptr;
}

int TParagraph::ChildCount() const {
  int count = 0;
  for (const TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling) ++count;
  return count;
}

// A paragraph without children returns itself, which PrevPar relies on.
TParagraph* TParagraph::LastDescendant() {
  TParagraph* par = this;
  while (par->FirstChild != nullptr) par = par->LastChild();
  return par;
}

// Starts at the parent, so a paragraph is not its own descendant.
bool TParagraph::IsDescendantOf(const TParagraph* ancestor) const {
  if (ancestor == nullptr) return false;
  for (const TParagraph* par = Parent; par != nullptr; par = par->Parent)
    if (par == ancestor) return true;
  return false;
}

// In a sound tree every paragraph below this one has it as an ancestor, so the climb from the
// candidate answers what a search of the subtree would, in the depth of the tree.
bool TParagraph::ContainsDescendant(const TParagraph* par) const {
  return par != nullptr && par->IsDescendantOf(this);
}

// Counts the tables above the paragraph: text in a cell of a nested table gives 2, the nested
// table itself 1.
int TParagraph::TableDepth() const {
  int depth = 0;
  for (const TParagraph* table = ParentTable(); table != nullptr; table = table->ParentTable()) ++depth;
  return depth;
}

// A group answers with itself, unlike ParentRow and ParentTable, which begin at the parent.
TParagraph* TParagraph::ParentGroup() { return ParType == ptGroup ? this : AncestorOfKind(ptGroup); }

// The cell paragraph is the first piece of its own content, followed by its children. PrevInCell
// walks the same chain back and ends at the cell.
TParagraph* TParagraph::NextInCell() const { return IsCell() ? FirstChild : NextSibling; }

TParagraph* TParagraph::PrevInCell() const {
  if (IsCell()) return nullptr;
  if (PrevSibling != nullptr) return PrevSibling;
  return Parent != nullptr && Parent->IsCell() ? Parent : nullptr;
}

// Counts in reading order from 0, nested paragraphs included. It also returns 0 without a block or
// when the paragraph is not found, so 0 alone does not prove that it is the first.
int TParagraph::IndexInBlock() const {
  const TQZRTFDataBlock* block = Owner();
  if (block == nullptr) return 0;
  int index = 0;
  for (const TParagraph* par = block->FirstPar; par != nullptr; par = par->NextPar(), ++index)
    if (par == this) return index;
  return 0;
}

// A cell answers with itself. If the nearest cell does not stand in a table the result is null,
// and cells further up are not tried.
TParagraph* TParagraph::ParentCell() {
  for (TParagraph* par = this; par != nullptr; par = par->Parent)
    if (par->IsCell()) return par->ParentTable() != nullptr ? par : nullptr;
  return nullptr;
}

TParagraph* TParagraph::AncestorOfKind(std::uint8_t kind) const {
  for (TParagraph* par = Parent; par != nullptr; par = par->Parent)
    if (par->ParType == kind) return par;
  return nullptr;
}

TParagraph* TParagraph::ParentRow() const { return AncestorOfKind(ptRow); }

TParagraph* TParagraph::ParentTable() const { return AncestorOfKind(ptTable); }

// For a cell this is the first cell of its own row. A table passes the question to its first
// child, which answers if it is a row.
TParagraph* TParagraph::FirstCell() {
  if (IsRow()) return FirstChild;
  if (IsTable()) return FirstChild != nullptr ? FirstChild->FirstCell() : nullptr;
  if (IsCell() && Parent != nullptr && Parent->IsRow()) return Parent->FirstChild;
  return nullptr;
}

// Converts the device width to twips: 300 units at 600 per inch give 720. A result of 0 stands for
// an unknown width, and GetAvailWidth then falls back to the page.
std::int32_t TParagraph::CellWidthTW() const {
  const int resolution = Props() != nullptr ? Props()->XResolution : 0;
  if (resolution <= 0) return 0;
  return pw::MulDiv(Width, 1440, resolution);
}

// ---------------------------------------------------------------- sections

TQZRTFSectionProps* TParagraph::NewSectionHere() {
  TQZRTFDataCollection* document = Document();
  if (document == nullptr) return nullptr;
  TQZRTFSectionProps* section = document->AddSectionProps();
  if (section == nullptr) return nullptr;
  // The mark goes to the nearest row or, outside a row, to the topmost ancestor, so a section does
  // not begin in the middle of a row.
  TParagraph* top = this;
  while (top->Parent != nullptr && !top->IsRow()) top = top->Parent;
  // The number and the NewSection bit belong together, as GetSectionHeader accepts a mark only
  // when both are set.
  top->SectionID = section->SectionId;
  top->IncludeState(parstate::NewSection);
  return section;
}

TQZRTFSectionProps* TParagraph::GetSectionHeader() const {
  TQZRTFDataCollection* document = Document();
  if (document == nullptr) return nullptr;
  // The nearest mark at or before this paragraph decides. The walk stays within the block, and
  // null means that no section has begun yet; GetAvailWidth then uses the document's header.
  for (const TParagraph* par = this; par != nullptr; par = par->PrevPar())
    if (par->HasState(parstate::NewSection) && par->SectionID != 0)
      return document->GetSectionProps(par->SectionID);
  return nullptr;
}

std::int32_t TParagraph::GetAvailWidth() {
  if (TParagraph* cell = ParentCell()) {
    const std::int32_t width = cell->CellWidthTW();
    if (width != 0) return width;
  }
  const TQZRTFSectionProps* page = GetSectionHeader();
  if (page == nullptr) {
    const TQZRTFDataCollection* document = Document();
    if (document != nullptr) page = document->Header;
  }
  if (page != nullptr) {
    // Computed in 64 bits so that extreme margins cannot overflow before the clamp. With the
    // header's initial values this is 12240 - 1880 - 1880 = 8480 twips.
    const std::int64_t width =
        std::int64_t{page->PageWidth()} - page->LeftMargin() - page->RightMargin();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(width, -kWidest - 1, kWidest));
  }
  return TQZTextStyle::GetAvailWidth();
}

// ---------------------------------------------------------------- attributes

bool TParagraph::GetAttrInherited(int id, std::int32_t& value) {
  // The search goes from near to far: the paragraph and its style first, then the parent chain,
  // and last the block's default paragraph style.
  if (TQZTextStyle::GetAttrInherited(id, value)) return true;
  const int wanted = id & 0xFF;
  TParagraph* parent = Parent;
  // Alignment is not taken from the parent; the default style may still supply it.
  if (wanted == attr::Alignment) parent = nullptr;
  // A paragraph with a shading value or colour of its own does not take the parent's shading type,
  // which would mix two shadings.
  if (wanted == attr::ShadingType &&
      (HasAttr(attr::ShadingValue) || HasAttr(attr::FGColor) || HasAttr(attr::BGColor)))
    parent = nullptr;
  // A paragraph linked as its own parent would recurse without end, so the link is cut and the
  // search stops.
  if (parent == this) {
    Parent = nullptr;
    return false;
  }
  // A group does not pass its attributes on to the paragraphs in it.
  if (parent != nullptr && parent->ParType != ptGroup) {
    bool ask = true;
    // Cells hold back indents, spacing and alignment, or everything when the document's option
    // says so. The tests compare id ranges, so they depend on the numeric order of the attribute
    // ids.
    if (IsCell()) {
      const TQZRTFDataCollection* document = Document();
      if (document != nullptr && (document->FormatOptionsEx & qzDontInheritCellAttr))
        ask = false;
      else if (InRange(wanted, attr::IndentLeft, attr::SpaceBetween) ||
               InRange(wanted, attr::Alignment, attr::VertAlignment))
        ask = false;
    } else if (IsTable() && InRange(wanted, attr::Alignment, attr::VertAlignment)) {
      ask = false;
    }
    if (ask && parent->GetAttrInherited(id, value)) return true;
  }
  const TQZRTFDataBlock* block = Owner();
  // Only for a paragraph without a style of its own. The comparison with this keeps a default
  // style from asking itself.
  if (GetStyleID() == 0 && block != nullptr && block->DefaultParStyleId != 0 && Props() != nullptr) {
    TQZTextStyle* style = Props()->Styles().StyleByID(block->DefaultParStyleId);
    if (style != nullptr && style != this) return style->GetAttrInherited(id, value);
  }
  return false;
}

// Joins the bits of all levels instead of stopping at the first: own 1 and parent 4 give 5. The
// value is set to 0 when no level has the attribute.
bool TParagraph::GetAttrOred(int id, std::int32_t& value) {
  std::int32_t own = 0;
  bool found = TQZTextStyle::GetAttrOred(id, own);
  if (!found) own = 0;
  std::int32_t inherited = 0;
  if (Parent != nullptr && Parent != this && Parent->GetAttrOred(id, inherited)) {
    own |= inherited;
    found = true;
  }
  value = own;
  return found;
}

bool TParagraph::GetKeep(bool withNext) {
  const bool keep = TQZTextStyle::GetKeep(withNext);
  // A table or row without its own keep-with-next asks its first child, so the question can pass
  // from table to row to first cell.
  if (keep || !withNext || !(IsTable() || IsRow()) || FirstChild == nullptr) return keep;
  return FirstChild->GetKeep(withNext);
}

// Zero is normally expressed by having no attribute, which keeps the list short; only a value on
// the parent forces a stored 0.
void TParagraph::SetAttrOrDel(int id, std::int32_t value) {
  if (value != 0)
    SetAttr(id, value);
  else if (Parent != nullptr && Parent->HasAttr(id))
    SetAttr(id, 0);  // stored so that it overrides the parent's value
  else
    DelAttr(id);
}

void TParagraph::ClearAttrs(bool wide) {
  TQZTextStyle::ClearAttrs(wide);
  // The attribute array and the character count can differ in length, so the loop stops at the
  // shorter one. Just the bits in the flag mask survive.
  const auto count = std::min<std::size_t>(CharAttr.size(), static_cast<std::size_t>(CharCount));
  for (std::size_t i = 0; i < count; ++i) CharAttr[i] &= kQZAttrFlagMask;
  EndMarkAttr = 0;
  MarkChanged();
}

void TParagraph::Changed() {
  MarkChanged();
  TQZTextStyle::Changed();
  if (TQZRTFDataBlock* block = Owner()) block->Reformat(-1, -1);
}

bool TParagraph::InTableCell() const {
  return const_cast<TParagraph*>(this)->ParentCell() != nullptr;
}

// Asks the enclosing cell, or this paragraph outside a table, for its own attribute and then this
// paragraph's base style. The cell's parents are not consulted.
bool TParagraph::GetCellAttr(int id, std::int32_t& value) {
  TParagraph* cell = ParentCell();
  if (cell == nullptr) cell = this;
  if (cell->GetAttr(id, value)) return true;
  if (GetStyleID() == 0) return false;
  TQZTextStyle* base = GetBaseStyle();
  return base != nullptr && base->GetAttrInherited(id, value);
}

// Both colours come from one level. If the cell sets only a background and the row only a
// foreground, the result is the cell's background with foreground 0.
bool TParagraph::GetShadingColors(std::int32_t& fg, std::int32_t& bg) {
  for (TParagraph* par = this; par != nullptr;) {
    std::int32_t back = 0, fore = 0;
    bool hasBack = par->GetAttr(attr::BGColor, back);
    bool hasFore = par->GetAttr(attr::FGColor, fore);
    if (!hasBack && !hasFore) {
      // The qualified call leaves out the climb in TParagraph's version, so own style and parent
      // are tried level by level in this loop.
      hasBack = par->TQZTextStyle::GetAttrInherited(attr::BGColor, back);
      hasFore = par->TQZTextStyle::GetAttrInherited(attr::FGColor, fore);
    }
    if (hasBack || hasFore) {
      bg = hasBack ? back : 0;
      fg = hasFore ? fore : 0;
      return true;
    }
    par = par->Parent;
    // Colours of an enclosing group do not reach the paragraphs inside it.
    if (par != nullptr && par->ParType == ptGroup) break;
  }
  fg = bg = 0;
  return false;
}

// A table is protected as soon as one row or cell in it is. The search ends at the cells, whose
// contents are not looked at.
bool TParagraph::IsProtectedDeep() {
  if (GetAttrInheritedDef(attr::ParProtected, 0) != 0) return true;
  if (!IsTable() && !IsRow()) return false;
  for (TParagraph* child = FirstChild; child != nullptr; child = child->NextSibling)
    if (child->IsProtectedDeep()) return true;
  return false;
}

std::int32_t TParagraph::GetParID() const { return GetAttrDef(attr::ParID, 0); }

void TParagraph::SetParID(std::int32_t id) { SetAttr(attr::ParID, id); }

// ---------------------------------------------------------------- attached records

void TParagraph::Attach(TQZParAttachment* record) {
  // The paragraph takes ownership and later deletes the record, so it must come from new and must
  // not hang in another list, as its Next is overwritten. The newest record goes to the front and
  // is found first among equal keys.
  if (record == nullptr) return;
  record->OwnerPar = this;
  record->Next = Attached;
  Attached = record;
}

TQZParAttachment* TParagraph::FindAttachment(std::int32_t key) const {
  for (TQZParAttachment* record = Attached; record != nullptr; record = record->Next)
    if (record->Key == key) return record;
  return nullptr;
}

void TParagraph::InvalidateLines() {
  // Next is read after the call, so a record must not delete itself in Invalidate.
  for (TQZParAttachment* record = Attached; record != nullptr; record = record->Next)
    record->Invalidate();
}

}  // namespace qz
