// Text objects: life in a paragraph, copies, properties, pair search and the object list.
#include "richtext/document/text_obj.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>

#include "platform/core/ansi_text.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/embedded_object.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz::doc {

namespace {

// Implements text objects that sit in a paragraph as an anchor character whose object index leads
// to a slot in the paragraph's TextObjects, plus a tagged list of pointers to such objects.
// Paragraphs create them through the maker installed below; Detach, which the destructor also
// runs, undoes the link in the paragraph, document and cursor. The two ends of a pair find each
// other through FindPartner, on which GetEmbeddedText and, for text-derived sources, GetSource
// rest. Embedded objects go through SetObjRef, which registers them with the document found from
// OwnerPar, so the owner must be set first. Running and pair numbers come from process-wide atomic
// counters.
std::atomic<std::uint32_t> g_runningNumbers{0};
std::atomic<std::int32_t> g_pairNumbers{0};

// Mode bit and the bit that stands for it in the description.
struct ModeBit {
  std::uint32_t Mode;
  std::uint32_t Stored;
};
// Each stored bit occurs once, so the table works in both directions. Mode bits without an entry,
// 0x20 and 0x40000, are dropped on the way out and don't come back.
constexpr std::array<ModeBit, 19> kStoredModeBits = {{
    {0x1, 0x1},         {0x2, 0x20},        {0x4, 0x40},       {0x8, 0x2},
    {0x10, 0x4},        {0x40, 0x8},        {0x80, 0x10},      {0x100, 0x80},
    {0x200, 0x100},     {0x400, 0x200},     {0x800, 0x400},    {0x1000, 0x1000},
    {0x2000, 0x2000},   {0x4000, 0x800},    {0x8000, 0x4000},  {0x10000, 0x8000},
    {0x20000, 0x10000}, {0x80000, 0x20000}, {0x100000, 0x40000},
}};

constexpr const char* kTextBoxClass = "TQZORTFTextBox";

// Paragraphs make their objects (CreateObjectAt) of this class from the start.
const bool g_makerInstalled = [] {
  SetTextObjMaker([]() -> qz::TQZTextObj* { return new TQZTextObj(); });
  return true;
}();

bool IsTextBox(const qz::TQZObject* object) {
  const auto* known = dynamic_cast<const TQZObject*>(object);
  return known != nullptr && known->ClassName() == kTextBoxClass;
}

// Only the first star is a wildcard; a later one is compared literally as part of the tail. The
// length test makes the star stand for at least one character and keeps head and tail from
// overlapping: "ab*" matches "abc" but not "ab".
bool Matches(std::string_view pattern, const AnsiString& text) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pw::AnsiSameText(AnsiString(pattern), text);
  if (text.size() < pattern.size()) return false;
  const std::string_view head = pattern.substr(0, star);
  const std::string_view tail = pattern.substr(star + 1);
  return pw::AnsiSameText(AnsiString(head), text.substr(0, head.size())) &&
         pw::AnsiSameText(AnsiString(tail), text.substr(text.size() - tail.size()));
}

}  // namespace

// Example: mode 0x12 is 0x10 and 0x2, which become 0x4 and 0x20, so the result is 0x24;
// QZStoredToMode turns 0x24 back into 0x12.
std::uint32_t QZModeToStored(std::uint32_t mode) {
  std::uint32_t stored = 0;
  for (const ModeBit& bit : kStoredModeBits)
    if (mode & bit.Mode) stored |= bit.Stored;
  return stored;
}

std::uint32_t QZStoredToMode(std::uint32_t stored) {
  std::uint32_t mode = 0;
  for (const ModeBit& bit : kStoredModeBits)
    if (stored & bit.Stored) mode |= bit.Mode;
  return mode;
}

// ---------------------------------------------------------------- life

TQZTextObj::TQZTextObj() : runningNr_(++g_runningNumbers) {}

TQZTextObj::~TQZTextObj() {
  // The handler runs first, while the object still has its paragraph, name and style to look at.
  if (OnDestroy) OnDestroy(this);
  Detach();
  Name.clear();
  source_.clear();
  delete OwnStyle;
  OwnStyle = nullptr;
}

int TQZTextObj::Attach(TParagraph* par) {
  if (par == nullptr) throw EQZTextObjError("par=nil in TQZTextObj.Attach()");
  return par->AttachTextObject(this);
}

// Takes the object out of its paragraph without deleting it. Without an owner paragraph it ends
// after the embedded object's step, so a repeated call is harmless to the paragraph.
void TQZTextObj::Detach() {
  if (objRef_ != nullptr && objRef_->Engine != nullptr) objRef_->Detach();
  TParagraph* par = OwnerPar;
  if (par == nullptr) return;
  if (qz::TQZRTFDataCollection* document = par->Document()) {
    if (Mode & kQZObjModeSelected) {
      // The notice goes out while the object is still marked selected and still in its paragraph;
      // the bit is cleared only afterwards.
      document->BroadcastNotify(qznTextObjRemoving, this, nullptr);
      Mode &= ~kQZObjModeSelected;
    }
    if (auto* cursor = dynamic_cast<TQZRTFDataCursor*>(document->Cursor)) {
      // The cursor holds plain pointers, which would dangle once a detached object is deleted.
      if (cursor->SelectedObject == this) cursor->SelectedObject = nullptr;
      if (cursor->SizedObject == this) cursor->SizedObject = nullptr;
    }
  }
  const auto slot = std::find(par->TextObjects.begin(), par->TextObjects.end(), this);
  if (slot != par->TextObjects.end()) {
    // Object indexes count from 1, because 0 means that a character has no object. The object in
    // slot 2 is therefore sought as number 3.
    const int number = static_cast<int>(slot - par->TextObjects.begin()) + 1;
    for (int i = 0; i < par->CharCount; ++i) {
      if (par->GetObjIndex(i) != number) continue;
      par->SetObjIndex(i, 0);
      // The anchor character goes at the paragraph's next purge.
      if (par->Text[static_cast<std::size_t>(i)] >= 8) continue;
      if (par->EnsureCharAttrs()) par->CharAttr[static_cast<std::size_t>(i)] |= kQZRemoveFlag;
      par->IncludeState(parstate::Changed);
      par->IncludeState(parstate::HasRemoved);
    }
    *slot = nullptr;
  }
  OwnerPar = nullptr;
}

// Copies the plain values only; style, extra strings, owner and embedded object need a paragraph
// or separate ownership and are left to the callers. The pair number is kept, so copies of both
// ends still carry the same number, and OnDestroy will also run for the copy.
void TQZTextObj::CopyCommon(const TQZTextObj& source) {
  ObjType = source.ObjType;
  Mode = source.Mode;
  Name = source.Name;
  // GetSource resolves a source that comes from the enclosed text while the original is still in
  // its paragraph; the copy may have no partner to read it from.
  source_ = source.GetSource();
  StyleName = source.StyleName;
  params_ = source.params_;
  IParam = source.IParam;
  CParam = source.CParam;
  PairNumber = source.PairNumber;
  Width = source.Width;
  Height = source.Height;
  OnPaint = source.OnPaint;
  OnDestroy = source.OnDestroy;
  relX_ = source.relX_;
  VOffset = source.VOffset;
  WrapMode = source.WrapMode;
}

// The source's embedded object for this attached object: shared inside one document, copied
// for another.
void TQZTextObj::CopyObjRef(const TQZTextObj& source) {
  if (source.objRef_ == nullptr || OwnerPar == nullptr) return;
  TQZRTFDataCollection* document = OwningDocument();
  // Two objects without a document count as being in different ones, so the embedded object is
  // then cloned, not shared.
  if (document != nullptr && source.OwningDocument() == document) {
    SetObjRef(source.objRef_);
  } else if (const auto* known = dynamic_cast<const TQZObject*>(source.objRef_)) {
    TQZObject* copy = known->Clone(document);
    // With a document, SetObjRef hands the copy over to it. Without one, this local owner holds
    // the copy until SetObjRef has released the previous embedded object, and then ownObjRef_
    // takes it.
    std::unique_ptr<qz::TQZObject> owned(document == nullptr ? copy : nullptr);
    SetObjRef(copy);
    ownObjRef_ = std::move(owned);
  }
}

namespace {

// Copies attributes between stores through their style text, which names fonts and colours.
void CopyStyle(TQZTextStyle& target, TQZTextStyle& source) {
  if (target.Props() == source.Props()) {
    target.Assign(&source);
    return;
  }
  SetStyleString(target, source.GetStyleString(), false, false);
}

}  // namespace

// The caller receives a raw pointer and must still link the clone: only OwnerPar is set here, not
// a slot in TextObjects or a character index. With a null paragraph the clone gets neither its own
// style nor the embedded object.
TQZTextObj* TQZTextObj::CloneForParagraph(TParagraph* par) const {
  TQZTextObj* clone = CreateSame();
  clone->CopyCommon(*this);
  if (extra_) clone->extra_ = std::make_unique<std::vector<AnsiString>>(*extra_);
  clone->frame_ = frame_;
  // Must precede CopyObjRef, which does nothing without an owner and finds the target document
  // through it.
  clone->OwnerPar = par;
  clone->pageNr_ = 0;
  if (par != nullptr) {
    if (OwnStyle != nullptr) {
      clone->OwnStyle = new TQZTextStyle(par->Props());
      CopyStyle(*clone->OwnStyle, *OwnStyle);
    }
    if (OwnerPar != nullptr) clone->CopyObjRef(*this);
  }
  return clone;
}

// Overwrites this object in place and keeps its paragraph. Style and extra strings follow the
// source even when it has none, in which case the existing ones are dropped.
void TQZTextObj::Assign(const TQZTextObj& source) {
  if (&source == this) return;
  CopyCommon(source);
  if (source.OwnStyle == nullptr) {
    delete OwnStyle;
    OwnStyle = nullptr;
  } else {
    // A style needs a property store; a detached target borrows the source's, as it has no
    // paragraph to take one from.
    if (OwnStyle == nullptr)
      OwnStyle = new TQZTextStyle(OwnerPar != nullptr ? OwnerPar->Props() : source.OwnStyle->Props());
    CopyStyle(*OwnStyle, *source.OwnStyle);
  }
  if (source.extra_)
    extra_ = std::make_unique<std::vector<AnsiString>>(*source.extra_);
  else
    extra_.reset();
  CopyObjRef(source);
}

// ---------------------------------------------------------------- properties

void TQZTextObj::MarkParChanged() {
  if (OwnerPar != nullptr) OwnerPar->MarkChanged();
}

// As in the setters below, an unchanged value returns early so that the paragraph isn't marked
// changed for nothing.
void TQZTextObj::SetWidth(std::int32_t twips) {
  if (Width == twips) return;
  Width = twips;
  MarkParChanged();
}

void TQZTextObj::SetHeight(std::int32_t twips) {
  if (Height == twips) return;
  Height = twips;
  MarkParChanged();
}

void TQZTextObj::SetObjType(std::uint8_t type) {
  ObjType = type;
  // Reads the paired bit, so for a paired protection object Mode must be set before the type;
  // otherwise it is marked as a single one.
  if (type == qzobjTextProtection && !(Mode & kQZObjModePaired)) Mode |= kQZObjModeSingleProtection;
}

void TQZTextObj::SetObjMode(std::uint32_t mode) {
  const std::uint32_t positionBits = kQZObjModeRelativeToPar | kQZObjModeRelativeToPage;
  // The exclusive or leaves the bits that differ; only a change in the position bits marks the
  // paragraph as changed.
  const bool moved = ((Mode ^ mode) & positionBits) != 0;
  Mode = mode;
  if (moved) MarkParChanged();
}

// Returns 2 for relative to the page, 1 for relative to the paragraph and 0 for neither. Page wins
// if both bits are set, and paired objects report 0.
int TQZTextObj::GetPositionMode() const {
  if (Mode & kQZObjModePaired) return 0;
  if (Mode & kQZObjModeRelativeToPage) return 2;
  return (Mode & kQZObjModeRelativeToPar) ? 1 : 0;
}

// Ignored for paired objects. Both position bits are cleared first so that at most one is set
// afterwards; nonzero values other than 2 count as relative to the paragraph.
void TQZTextObj::SetPositionMode(int mode) {
  if (Mode & kQZObjModePaired) return;
  Mode &= ~(kQZObjModeRelativeToPar | kQZObjModeRelativeToPage);
  if (mode == 2)
    Mode |= kQZObjModeRelativeToPage;
  else if (mode != 0)
    Mode |= kQZObjModeRelativeToPar;
  MarkParChanged();
  if (OwnerPar != nullptr)
    if (qz::TQZRTFDataCollection* document = OwnerPar->Document()) document->RequestReformat(false);
}

void TQZTextObj::SetRelX(std::int32_t value) {
  if (relX_ == value) return;
  relX_ = value;
  MarkParChanged();
}

void TQZTextObj::SetRelY(std::int32_t value) {
  if (VOffset == value) return;
  VOffset = value;
  MarkParChanged();
}

void TQZTextObj::SetFrame(std::uint8_t value) {
  if (frame_ == value) return;
  frame_ = value;
  MarkParChanged();
}

void TQZTextObj::SetWrap(std::int32_t value) {
  // The value 5 is ignored and leaves the current wrap mode in place.
  if (value == 5 || WrapMode == value) return;
  WrapMode = value;
  MarkParChanged();
}

std::int32_t TQZTextObj::NewPairNumber() {
  // Incrementing before use makes the first number 1, since FindPartner takes 0 as having no
  // number. The caller must give the same number to the other end.
  PairNumber = ++g_pairNumbers;
  return PairNumber;
}

AnsiString TQZTextObj::GetSafeName() const {
  AnsiString safe = Name;
  // Blanks and control characters become underscores, so "a b" gives "a_b". Without the unsigned
  // cast, bytes from 128 up could be negative and be replaced too.
  for (char& c : safe)
    if (static_cast<unsigned char>(c) <= 32) c = '_';
  return safe;
}

AnsiString TQZTextObj::GetSource() const {
  if (!(Mode & kQZObjModeSourceIsText)) return source_;
  AnsiString text = WideToAnsiCP(0, GetEmbeddedText());
  // Enclosed text with an at sign is taken as a mail address. The search ignores case, so a prefix
  // written in capitals isn't doubled.
  if (text.find('@') != AnsiString::npos && LowerCaseAscii(text).find("mailto:") == AnsiString::npos)
    text.insert(0, "mailto:");
  return text;
}

// Switching on needs an owner paragraph, whose property store the new style uses, and throws
// without one. A style that already exists is kept with its attributes.
void TQZTextObj::SetUseOwnStyle(bool use) {
  if (!use) {
    delete OwnStyle;
    OwnStyle = nullptr;
    return;
  }
  if (OwnStyle != nullptr) return;
  if (OwnerPar == nullptr) throw EQZTextObjError("Textobject must be attached to paragraph!");
  OwnStyle = new TQZTextStyle(OwnerPar->Props());
}

void TQZTextObj::SetUseExtra(bool use) {
  if (!use)
    extra_.reset();
  else if (!extra_)
    extra_ = std::make_unique<std::vector<AnsiString>>();
}

// The paragraph's document counts only when the paragraph is in a data block; otherwise the
// object's own Document field is used, which may be null.
TQZRTFDataCollection* TQZTextObj::OwningDocument() const {
  if (OwnerPar != nullptr && OwnerPar->DataBlock() != nullptr)
    return dynamic_cast<TQZRTFDataCollection*>(OwnerPar->Document());
  return Document;
}

// Sets the embedded object and registers it with the owning document, if there is one. Null only
// clears the reference; the object type stays as it is.
void TQZTextObj::SetObjRef(qz::TQZObject* object) {
  if (object != nullptr && ObjType == qzobjCustom) ObjType = qzobjImage;
  objRef_ = object;
  // An object owned here is released when another takes its place, but kept when the same one is
  // set again. By now objRef_ no longer points to the one released.
  if (ownObjRef_ != nullptr && ownObjRef_.get() != object) ownObjRef_.reset();
  if (object == nullptr) return;
  if (IsTextBox(object)) Mode &= ~kQZObjModeNotTextBox;
  TQZRTFDataCollection* document = OwningDocument();
  if (document == nullptr) return;
  // With the format option set, the object goes to the property store, which also becomes its
  // OwnerRef; otherwise the document itself takes it. The option applies only to a paragraph in a
  // data block.
  const bool inStore = OwnerPar != nullptr && OwnerPar->DataBlock() != nullptr &&
                       (document->FormatOptionsEx & qzfStoreQZObjectsInRTFDataProps) != 0 &&
                       document->Props != nullptr;
  if (inStore) {
    document->Props->AddObject(object);
    object->OwnerRef = document->Props;
  } else {
    document->AddOwnedObject(object);
  }
}

bool TQZTextObj::IsPictureObj() const {
  return ObjType == qzobjImage && objRef_ != nullptr && !IsTextBox(objRef_);
}

// A picture is not a tag even if its mode has the opening bit; the same holds for the closing bit.
bool TQZTextObj::IsOpeningTag() const { return !IsPictureObj() && (Mode & kQZObjModeOpening); }
bool TQZTextObj::IsClosingTag() const { return !IsPictureObj() && (Mode & kQZObjModeClosing); }

int TQZTextObj::GetPosInPar() const { return OwnerPar != nullptr ? OwnerPar->ObjectPos(this) : -1; }

bool TQZTextObj::IsInSelection() const {
  if (OwnerPar == nullptr) return false;
  qz::TQZRTFDataCollection* document = OwnerPar->Document();
  if (document == nullptr || document->Cursor == nullptr) return false;
  const qz::TQZRTFDataCursor& cursor = *document->Cursor;
  if (const auto* own = dynamic_cast<const TQZRTFDataCursor*>(&cursor); own && own->SelectedObject == this)
    return true;
  TParagraph* start = cursor.SelAnchorPar;
  if (start == nullptr) return false;
  TParagraph* par = OwnerPar;
  bool left = false;
  // Walks back from the object's paragraph to the one where the selection starts. Running out of
  // paragraphs means that the object lies before the selection.
  while (par != nullptr && par != start) {
    par = par->PrevPar();
    left = true;
  }
  if (par == nullptr) return false;
  if (left) return true;
  const int position = GetPosInPar();
  if (position < cursor.SelAnchorPos) return false;
  // Here the object is in the selection's first paragraph, so the end position matters only if the
  // selection ends there too. An object exactly at the end position counts as inside.
  return !(cursor.SelEndPar == par && position > cursor.SelEndPos);
}

// ---------------------------------------------------------------- pairs

bool TQZTextObj::FindPartner(bool forward, TParagraph*& par, int& position) const {
  const std::uint32_t ownEnd = forward ? kQZObjModeOpening : kQZObjModeClosing;
  const std::uint32_t otherEnd = forward ? kQZObjModeClosing : kQZObjModeOpening;
  // Without a pair number the search must start from the matching end: an opening looks forward, a
  // closing backward. A numbered object may search either way.
  if (PairNumber == 0 && !(Mode & ownEnd)) return false;
  TParagraph* at = par;
  int pos = position;
  if (at == nullptr) {
    at = OwnerPar;
    pos = GetPosInPar();
    if (at == nullptr || pos < 0) return false;
  }
  int depth = 1;
  while (forward ? at->NextCharPos(at, pos) : at->PrevCharPos(at, pos)) {
    const auto* other = dynamic_cast<const TQZTextObj*>(at->ObjectAt(pos));
    if (other == nullptr || other == this) continue;
    // A number identifies the partner alone, whatever its type or the nesting. Without one,
    // objects of the same type are counted as nested pairs.
    if (PairNumber != 0) {
      if (other->PairNumber != PairNumber) continue;
    } else {
      if (other->ObjType != ObjType) continue;
      // Searching forward over open, close, close from an outer opening, depth goes 1, 2, 1, 0;
      // the inner closing is passed over and the outer one is the match.
      if (other->Mode & ownEnd) ++depth;
      if ((other->Mode & otherEnd) && --depth != 0) continue;
      if (depth != 0) continue;
    }
    par = at;
    position = pos;
    return true;
  }
  return false;
}

bool TQZTextObj::FindClosingPos(TParagraph*& par, int& position) const {
  return FindPartner(true, par, position);
}

bool TQZTextObj::FindOpeningPos(TParagraph*& par, int& position) const {
  return FindPartner(false, par, position);
}

TQZTextObj* TQZTextObj::GetClosingObj() const {
  TParagraph* par = nullptr;
  int position = 0;
  if (!FindClosingPos(par, position)) return nullptr;
  return dynamic_cast<TQZTextObj*>(par->ObjectAt(position));
}

TQZTextObj* TQZTextObj::GetOpeningObj() const {
  TParagraph* par = nullptr;
  int position = 0;
  if (!FindOpeningPos(par, position)) return nullptr;
  return dynamic_cast<TQZTextObj*>(par->ObjectAt(position));
}

// Collects the text between the two anchors, starting from either end. The result is empty when
// this object is neither end, is not in a paragraph or has no partner.
WideString TQZTextObj::GetEmbeddedText() const {
  TParagraph* startPar = nullptr;
  int startPos = 0;
  TParagraph* endPar = nullptr;
  int endPos = 0;
  if (Mode & kQZObjModeOpening) {
    startPar = OwnerPar;
    startPos = GetPosInPar();
    if (startPar == nullptr || startPos < 0 || !FindClosingPos(endPar, endPos)) return {};
  } else if (Mode & kQZObjModeClosing) {
    endPar = OwnerPar;
    endPos = GetPosInPar();
    if (endPar == nullptr || endPos < 0 || !FindOpeningPos(startPar, startPos)) return {};
  } else {
    return {};
  }
  // Steps over the opening anchor; the closing one is left out by the length. With anchors at 2
  // and 7 in one paragraph, 4 characters from position 3 are read.
  ++startPos;
  if (startPar == endPar) return startPar->GetSubText(startPos, endPos - startPos);
  WideString text = startPar->GetSubText(startPos, startPar->CharCount - startPos);
  for (TParagraph* par = startPar->NextPar(); par != nullptr; par = par->NextPar()) {
    // One line feed stands for each paragraph end passed, also for empty paragraphs.
    text += u'\n';
    if (par == endPar) {
      text += par->GetSubText(0, endPos);
      break;
    }
    text += par->GetPlainText();
  }
  return text;
}

// Updates running state bits as a caller passes over this object: an opening sets the bit of its
// type, a closing clears it. The two switches let the caller apply one side only; other object
// types leave the state unchanged.
void TQZTextObj::UpdateStateFlags(std::uint16_t& state, bool opening, bool closing) const {
  std::uint16_t bits = 0;
  switch (ObjType) {
    case qzobjMergeField:
      bits = Name.find("_TOC_") != AnsiString::npos ? kQZInTOCField : kQZInMergeField;
      break;
    case qzobjHyperlink:
      bits = kQZInHyperlink;
      break;
    case qzobjBookmark:
      bits = kQZInBookmark;
      break;
    case qzobjTextProtection:
      bits = kQZInProtection;
      break;
    default:
      return;
  }
  if (opening && (Mode & kQZObjModeOpening)) state |= bits;
  if (closing && (Mode & kQZObjModeClosing)) state &= static_cast<std::uint16_t>(~bits);
}

bool TQZTextObj::NameMatches(std::string_view pattern) const { return Matches(pattern, Name); }

// Compares the resolved source, so a source taken from enclosed text is collected anew on each
// call.
bool TQZTextObj::SourceMatches(std::string_view pattern) const {
  return Matches(pattern, GetSource());
}

// ---------------------------------------------------------------- TQZTextObjList

TQZTextObjList::TQZTextObjList() { items_.reserve(20); }

void TQZTextObjList::Check(int index) const {
  if (index < 0 || index >= Count())
    throw EQZTextObjError("Index value " + std::to_string(index) +
                          " for this TQZTextObjList is incorrect");
}

TQZTextObj* TQZTextObjList::GetItem(int index) const {
  Check(index);
  return items_[static_cast<std::size_t>(index)].Object;
}

std::int32_t TQZTextObjList::GetItemTag(int index) const {
  Check(index);
  return items_[static_cast<std::size_t>(index)].Tag;
}

void TQZTextObjList::SetItemTag(int index, std::int32_t value) {
  Check(index);
  items_[static_cast<std::size_t>(index)].Tag = value;
}

// Removes the entry only; the list doesn't own its objects, and later entries move down by one
// index.
void TQZTextObjList::Delete(int index) {
  Check(index);
  items_.erase(items_.begin() + index);
}

// The tag starts at 0. A full list reserves room for 50 more entries, so the first 20 fit without
// growing and the next step is to 70.
void TQZTextObjList::Add(TQZTextObj* object) {
  if (items_.size() == items_.capacity()) items_.reserve(items_.capacity() + 50);
  items_.push_back({object, 0});
}

// Unlike the indexed access, an empty list gives null here and doesn't throw.
TQZTextObj* TQZTextObjList::Last() const { return items_.empty() ? nullptr : items_.back().Object; }

}  // namespace qz::doc
