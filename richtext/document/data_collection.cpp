// The document: its blocks, engines and notifications, sections, property store, element names,
// owned objects and the call-backs the paragraph model makes into it.
#include "richtext/document/data_collection.h"

#include <algorithm>
#include <utility>

#include "platform/core/ansi_text.h"
#include "platform/core/mul_div.h"
#include "platform/sys/system_info.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/label_def.h"
#include "richtext/document/print_parameter.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/font_stack.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"
#include "richtext/model/text_style.h"

namespace qz::doc {

namespace {

constexpr char kSectionIndexMessage[] =
    "Wrong index in GetSectionProperty!\r(Hint: Use GetSectionProps() with par.SectionID)";

// "*" accepts any name, while an empty wanted name matches only unnamed blocks.
bool NameFits(const AnsiString& wanted, const AnsiString& name) {
  return wanted == "*" || pw::AnsiSameText(wanted, name);
}

}  // namespace

// Builds the owned parts and publishes them through the plain pointers of the base class, which
// own nothing. The cursor comes before the attribute interfaces because their change handler reads
// it. The font has no document until SetRTFProps attaches a store.
TQZRTFDataCollection::TQZRTFDataCollection(void* owner) : owner_(owner) {
  FormatOptions = qzDisableAutosizeTables;
  FormatOptionsEx = 0;
  FormatOptionsEx2 = qzfNewKeepNSupport;
  labelDef_ = std::make_unique<TQZLabelDef>(this);
  cursor_ = std::make_unique<TQZRTFDataCursor>(this);
  Cursor = cursor_.get();
  CaretAttr = cursor_->CaretAttr;
  header_ = std::make_unique<TTextHeader>(this);
  Header = header_.get();
  scratchSection_ = std::make_unique<qz::TQZRTFSectionProps>(this);
  ProxySectionProps = scratchSection_.get();
  printParameters_ = std::make_unique<TQZPrintParameter>();
  variables_ = std::make_unique<TQZRTFExtraDataCollection>(this);
  Variables = variables_.get();
  font_ = std::make_unique<TQZFont>();
  font_->SetDefaults();
  Font = font_.get();
  const auto changed = [this](qz::TQZOwnedCharAttrInterface* sender, const TQZAttrRecord&) {
    AttrInterfaceChanged(sender);
  };
  writingAttr_ = std::make_unique<qz::TQZOwnedCharAttrInterface>(this, changed);
  defaultAttr_ = std::make_unique<qz::TQZOwnedCharAttrInterface>(this, changed);
  WritingAttr = writingAttr_.get();
  DefaultAttr = defaultAttr_.get();
  displayAttrs_ = std::make_unique<TQZDisplayAttrs>(this);
  displayAttrs_->OnAttrChanged = [this](TCharacterAttr* sender, int, int) { AttrChanged(sender); };
  // Its stack is made by the first snapshot: a document nobody edits keeps no history.
  ownUndo_ = std::make_unique<TQZDocumentUndo>(this);
  UndoRecorder = ownUndo_.get();
}

TQZRTFDataCollection::~TQZRTFDataCollection() {
  elementNames_.clear();
  // An installed recorder is not ours and may be gone already: its history dies with it.
  UndoRecorder = nullptr;
  ownUndo_.reset();
  // The blocks have to go here, while the cursor, the engine list and the block list still exist,
  // since each block's destructor uses all three. Styles stay untouched, because other documents
  // may use the same store.
  ClearAll(false, false, false);
  engines_.clear();
  // The store is told before the members are released, so it does not keep a pointer to this
  // document.
  if (Props != nullptr) Props->DetachDocument(this);
  font_->SetDocument(nullptr);
}

// ---------------------------------------------------------------- blocks

TQZRTFDataBlock* TQZRTFDataCollection::GetItem(int index) {
  return blocks_[static_cast<std::size_t>(index)];
}

void TQZRTFDataCollection::AddItem(TQZRTFDataBlock* block) { blocks_.push_back(block); }

void TQZRTFDataCollection::RemoveItem(TQZRTFDataBlock* block) {
  blocks_.erase(std::remove(blocks_.begin(), blocks_.end(), block), blocks_.end());
  if (currentBody_ == block) currentBody_ = nullptr;
}

// Returns the first match in list order. The range is not compared for bodies, so a body is found
// whatever range is passed.
TQZRTFDataBlock* TQZRTFDataCollection::FindBlock(TQZPagePropertyKind kind, TQZPagePropertyRange range,
                                                 const AnsiString& name, std::int32_t sectionId) {
  for (TQZRTFDataBlock* block : blocks_)
    if (block->Kind == kind && block->UsedForSectionID == sectionId &&
        (kind == qzIsBody || block->Range == range) && NameFits(name, block->Name))
      return block;
  // A search for a last-page footer that finds none also resets LastPageMarker, so this lookup is
  // not free of side effects.
  if (kind == qzIsFooter && range == qzraOnLastPage) LastPageMarker = 0;
  return nullptr;
}

TQZRTFDataBlock* TQZRTFDataCollection::FindBlock(TQZPagePropertyRange range, TQZPagePropertyKind kind,
                                                 const AnsiString& name, std::int32_t sectionId) {
  return FindBlock(kind, range, name, sectionId);
}

qz::TQZRTFDataBlock* TQZRTFDataCollection::FindBlock(int kind, int range, int section,
                                                     const AnsiString& name) {
  return FindBlock(static_cast<TQZPagePropertyKind>(kind), static_cast<TQZPagePropertyRange>(range),
                   name, section);
}

TQZRTFDataBlock* TQZRTFDataCollection::FindBlockByName(const AnsiString& name) {
  for (TQZRTFDataBlock* block : blocks_)
    if (pw::AnsiSameText(block->Name, name)) return block;
  return nullptr;
}

// Each set holds one bit per enumeration value. Unlike FindBlock, the range is tested for bodies
// as well.
TQZRTFDataBlock* TQZRTFDataCollection::FindBlockInSets(TQZPagePropertyKinds kinds,
                                                       TQZPagePropertyRanges ranges) {
  for (TQZRTFDataBlock* block : blocks_)
    if ((kinds & QZBit(block->Kind)) != 0 && (ranges & QZBit(block->Range)) != 0) return block;
  return nullptr;
}

// The notification comes last, so engines see the block with its kind, range and name already set.
TQZRTFDataBlock* TQZRTFDataCollection::AddBlock(TQZPagePropertyKind kind, TQZPagePropertyRange range,
                                                const AnsiString& name) {
  auto* block = new TQZRTFDataBlock(this);
  block->SetKind(kind);
  block->Range = range;
  block->Name = name;
  BroadcastNotify(qznBlockAddedOrEmptied, block, nullptr);
  return block;
}

// Looks only among blocks for the whole document (section 0). A reformat is requested only when a
// block had to be made.
TQZRTFDataBlock* TQZRTFDataCollection::GetOrAddBlock(TQZPagePropertyKind kind,
                                                     TQZPagePropertyRange range, const AnsiString& name) {
  TQZRTFDataBlock* block = FindBlock(kind, range, name, 0);
  if (block == nullptr) {
    block = AddBlock(kind, range, name);
    RequestReformat(false);
  }
  // Only the unnamed body for all pages is remembered as the current body; RemoveItem and the
  // block's destructor reset it.
  if (kind == qzIsBody && range == qzraOnAllPages && name.empty()) currentBody_ = block;
  return block;
}

// A null or already removed block is ignored, so a stale pointer is compared but not followed. The
// block leaves the list through its own destructor, which calls RemoveItem.
void TQZRTFDataCollection::DeleteBlock(TQZRTFDataBlock* block) {
  if (!ContainsBlock(block)) return;
  if (cursor_->Block() == block) {
    cursor_->HideSelection();
    cursor_->SetRTFDataBlock(nullptr);
  }
  delete block;
}

bool TQZRTFDataCollection::ContainsBlock(const qz::TQZRTFDataBlock* block) const {
  return block != nullptr && std::find(blocks_.begin(), blocks_.end(), block) != blocks_.end();
}

bool TQZRTFDataCollection::ContainsParagraph(const TParagraph* par) const {
  return std::any_of(blocks_.begin(), blocks_.end(),
                     [par](const TQZRTFDataBlock* block) { return block->ContainsPar(par); });
}

TParagraph* TQZRTFDataCollection::GetFirstPar() {
  for (TQZRTFDataBlock* block : blocks_)
    if (block->FirstPar != nullptr) return block->FirstPar;
  return nullptr;
}

// True when some header or footer depends on which page is the last one, which a layout cannot
// know until it has reached the end.
bool TQZRTFDataCollection::NeedsLastPageInfo() const {
  return std::any_of(blocks_.begin(), blocks_.end(), [](const TQZRTFDataBlock* block) {
    return (block->Kind == qzIsHeader || block->Kind == qzIsFooter) &&
           (block->Range == qzraOnLastPage || block->Range == qzraNotOnFirstAndLastPages ||
            block->Range == qzraNotOnLastPage);
  });
}

void TQZRTFDataCollection::FreeBlocksWhere(const std::function<bool(TQZRTFDataBlock*)>& doomed) {
  // Going backwards means that removing a block does not shift the ones still to be visited.
  for (int i = BlockCount() - 1; i >= 0; --i) {
    if (i >= BlockCount()) continue;  // a destruction may take further blocks with it
    TQZRTFDataBlock* block = Block(i);
    if (doomed(block)) DeleteBlock(block);
  }
}

// Each marking gets a new generation number, so blocks left from an earlier one are not taken for
// new.
void TQZRTFDataCollection::BeginTempBlocks() {
  marking_ = true;
  ++generation_;
}

// Ends marking and drops old or new unnamed headers and footers. With removeOld alone, the ones
// made since BeginTempBlocks replace the earlier ones. Bodies, other kinds and named blocks stay
// in either case.
void TQZRTFDataCollection::EndTempBlocks(bool removeOld, bool removeNew) {
  if (!marking_) return;
  // The flag is cleared when the function is left, also when a block's destruction throws.
  struct ClearMark {
    bool& flag;
    ~ClearMark() { flag = false; }
  } clear{marking_};
  FreeBlocksWhere([&](TQZRTFDataBlock* block) {
    if ((block->Kind != qzIsHeader && block->Kind != qzIsFooter) || !block->Name.empty()) return false;
    const bool current = block->Generation == generation_;
    return (removeOld && !current) || (removeNew && current);
  });
  // What is left of the new generation becomes permanent, so a later DiscardTempBlocks does not
  // touch it.
  for (TQZRTFDataBlock* block : blocks_)
    if (block->Generation == generation_) block->Generation = 0;
}

// Unlike EndTempBlocks, this removes every block made during the marking, whatever its kind or
// name.
void TQZRTFDataCollection::DiscardTempBlocks() {
  if (!marking_) return;
  struct ClearMark {
    bool& flag;
    ~ClearMark() { flag = false; }
  } clear{marking_};
  FreeBlocksWhere([&](TQZRTFDataBlock* block) { return block->Generation == generation_; });
}

// ---------------------------------------------------------------- headers, footers, page measures

TQZRTFDataBlock* TQZRTFDataCollection::FittingBlock(TQZPagePropertyKind kind, std::int32_t sectionId,
                                                    int pageIndex, bool isLastPage) {
  const bool odd = pageIndex % 2 == 0;  // page numbers count from 1
  for (TQZRTFDataBlock* block : blocks_) {
    if (block->Kind != kind || block->UsedForSectionID != sectionId) continue;
    switch (block->Range) {
      case qzraOnAllPages: return block;
      case qzraOnOddPages: if (odd) return block; break;
      case qzraOnEvenPages: if (!odd) return block; break;
      case qzraOnFirstPage: if (pageIndex == 0) return block; break;
      case qzraNotOnLastPage: if (!isLastPage) return block; break;
      case qzraNotOnFirstPage: if (pageIndex > 0) return block; break;
      default: break;  // last-page, named and ignored ranges are only chosen by name
    }
  }
  return nullptr;
}

// Tries the narrow ranges before the wide ones. For page index 2, not the last, that is the range
// without first and last pages, then odd pages (page 3), then the handler's proposal, and at the
// end FittingBlock, which also accepts blocks for all pages.
TQZRTFDataBlock* TQZRTFDataCollection::GetSpecialTextForPage(TParagraph* par, int posInPar,
                                                             int pageIndex, TQZPagePropertyKind kind,
                                                             bool isLastPage, std::int32_t sectionId) {
  specialTextByEvent_ = false;
  TQZRTFDataBlock* proposed = nullptr;
  if (OnGetSpecialText) {
    bool useThis = false;
    OnGetSpecialText(this, par, posInPar, pageIndex + 1, kind, isLastPage, useThis, proposed);
    // With useThis set, the handler's answer is final, and a null proposal then means no text for
    // the page. Without it the proposal is kept as a fallback.
    if (useThis) {
      specialTextByEvent_ = true;
      return proposed;
    }
  }
  const auto find = [&](TQZPagePropertyRange range) { return FindBlock(kind, range, "*", sectionId); };
  TQZRTFDataBlock* block = nullptr;
  if (pageIndex == 0) {
    block = find(qzraOnFirstPage);
    if (block == nullptr) block = find(isLastPage ? qzraOnLastPage : qzraOnOddPages);
  } else {
    block = find(isLastPage ? qzraOnLastPage : qzraNotOnFirstAndLastPages);
  }
  if (block == nullptr) block = find(pageIndex % 2 == 0 ? qzraOnOddPages : qzraOnEvenPages);
  if (block == nullptr) block = proposed;
  if (block == nullptr) block = FittingBlock(kind, sectionId, pageIndex, isLastPage);
  return block;
}

// Asks the first handler, then the second, then the engines, and stops at the first that sets
// Changed. Values altered without setting Changed are dropped, and the caller's numbers stay as
// they were.
void TQZRTFDataCollection::MeasurePage(qz::TQZVirtPage* page, int pageNumber, std::int32_t& width,
                                       std::int32_t& height, std::int32_t& marginLeft,
                                       std::int32_t& marginTop, std::int32_t& marginRight,
                                       std::int32_t& marginBottom, std::int32_t& columnCount) {
  if (page == nullptr || page->NoMeasure) return;
  TQZMeasurePageParam param{.Page = page, .PageNumber = pageNumber, .Width = width,
                            .Height = height, .MarginLeft = marginLeft, .MarginTop = marginTop,
                            .MarginRight = marginRight, .MarginBottom = marginBottom,
                            .ColumnCount = columnCount, .ColumnMargin = ColumnMargin,
                            .ColumnMode = page->ColumnMode};
  if (OnMeasurePage) OnMeasurePage(this, param);
  if (OnMeasurePage2 && !param.Changed) OnMeasurePage2(this, param);
  if (!param.Changed) BroadcastNotify(qznMeasurePage, &param, nullptr);
  if (!param.Changed) return;
  if (!param.ChangedInternally &&
      (param.Width != width || param.MarginRight != marginRight || param.MarginLeft != marginLeft))
    if (auto* block = static_cast<TQZRTFDataBlock*>(page->Block); block != nullptr && ContainsBlock(block))
      block->WidthChanged = true;
  width = param.Width;
  height = param.Height;
  marginLeft = param.MarginLeft;
  marginTop = param.MarginTop;
  marginRight = param.MarginRight;
  marginBottom = param.MarginBottom;
  columnCount = param.ColumnCount;
  // The column margin belongs to the whole document, so a change made for one page is also the
  // starting value for the pages measured after it.
  ColumnMargin = param.ColumnMargin;
  page->ColumnMode = param.ColumnMode;
}

// ---------------------------------------------------------------- engines and notifications

void TQZRTFDataCollection::AttachEngine(qz::TQZRTFEngineBasis* engine, bool attach) {
  if (engine == nullptr) return;
  const auto at = std::find(engines_.begin(), engines_.end(), engine);
  if (attach) {
    // Attaching an engine twice leaves a single entry, so it is notified once per broadcast.
    if (at == engines_.end()) engines_.push_back(engine);
    return;
  }
  if (at != engines_.end()) {
    // A broadcast under way keeps walking the list by index: only the slot goes now.
    *at = nullptr;
    if (broadcasting_ == 0) CompactEngines();
  }
  // The cursor and ActiveEngine must drop the engine too, or GetActiveEngine could return one that
  // is gone.
  if (cursor_->GetRTFEngine() == engine) cursor_->SetRTFEngine(nullptr);
  if (ActiveEngine == engine) ActiveEngine = nullptr;
}

void TQZRTFDataCollection::CompactEngines() {
  // Called only when no broadcast runs, because it moves the entries that a running loop addresses
  // by index.
  engines_.erase(std::remove(engines_.begin(), engines_.end(), nullptr), engines_.end());
}

// Slots emptied during a broadcast are still in the list and must not be counted.
int TQZRTFDataCollection::EngineCount() const {
  return static_cast<int>(std::count_if(engines_.begin(), engines_.end(),
                                        [](const qz::TQZRTFEngineBasis* e) { return e != nullptr; }));
}

// The explicitly active engine comes first, then the cursor's, then the first one attached.
qz::TQZRTFEngineBasis* TQZRTFDataCollection::GetActiveEngine() {
  if (ActiveEngine != nullptr) return ActiveEngine;
  if (qz::TQZRTFEngineBasis* engine = cursor_->GetRTFEngine()) return engine;
  for (qz::TQZRTFEngineBasis* engine : engines_)
    if (engine != nullptr) return engine;
  return nullptr;
}

void TQZRTFDataCollection::BroadcastNotify(int code, void* object, qz::TQZRTFEngineBasis* skip) {
  // The count is taken once, so engines attached by a handler are not told of the notification
  // under way.
  const std::size_t count = engines_.size();
  // A handler may broadcast again, so this is a depth and not a flag; only the outermost call
  // compacts the list. The exception path counts down as well, or detached slots would stay for
  // good.
  ++broadcasting_;
  try {
    for (std::size_t i = 0; i < count && i < engines_.size(); ++i) {
      qz::TQZRTFEngineBasis* engine = engines_[i];
      if (engine != nullptr && engine != skip) engine->DocumentNotify(code, object);
    }
  } catch (...) {
    if (--broadcasting_ == 0) CompactEngines();
    throw;
  }
  if (--broadcasting_ == 0) CompactEngines();
}

void TQZRTFDataCollection::NotifyCursorEngine(int code, void* object) {
  if (qz::TQZRTFEngineBasis* engine = cursor_->GetRTFEngine()) engine->DocumentNotify(code, object);
}

void TQZRTFDataCollection::RequestReformat(bool full) {
  needReformat_ = true;
  BroadcastNotify(full ? qznFullReformat : qznTextChanged, nullptr, nullptr);
  BroadcastNotify(qznRepaint, nullptr, nullptr);
}

void TQZRTFDataCollection::BeginUpdate() {
  ++updateCount_;
  ++collectionUpdateCount_;
}

// Only the call that brings the count to 0 notifies: two BeginUpdate and two EndUpdate give one
// broadcast, at the second EndUpdate. Surplus calls are ignored and do not drive the counters
// below 0.
void TQZRTFDataCollection::EndUpdate() {
  if (collectionUpdateCount_ > 0) --collectionUpdateCount_;
  if (updateCount_ > 0 && --updateCount_ == 0) {
    needReformat_ = true;
    BroadcastNotify(qznTextChanged, nullptr, nullptr);
  }
}

void TQZRTFDataCollection::AttrChanged(void* displayAttr) {
  BroadcastNotify(qznTextChanged, displayAttr, nullptr);
}

// ---------------------------------------------------------------- sections

qz::TQZRTFSectionProps* TQZRTFDataCollection::GetSectionProps(std::int32_t sectionId) {
  if (sectionId <= 0) return header_.get();
  for (const auto& section : sections_)
    if (section->SectionId == sectionId) return section.get();
  auto section = std::make_unique<qz::TQZRTFSectionProps>(this);
  section->SectionId = sectionId;
  section->Reset();
  sections_.push_back(std::move(section));
  return sections_.back().get();
}

qz::TQZRTFSectionProps* TQZRTFDataCollection::AddSectionProps() {
  // Ids asked for by number (a reader's sections) may lie ahead of the counter; a new section
  // never shares one, or its settings would hide behind the older entry's.
  const auto used = [this](std::int32_t id) {
    return std::any_of(sections_.begin(), sections_.end(),
                       [id](const auto& section) { return section->SectionId == id; });
  };
  do {
    // With the counter at 0 and a reader having already asked for sections 1 and 2, the loop
    // passes both and the new section gets 3.
    ++lastSectionId_;
  } while (used(lastSectionId_));
  auto section = std::make_unique<qz::TQZRTFSectionProps>(this);
  section->SectionId = lastSectionId_;
  section->Reset();
  sections_.push_back(std::move(section));
  return sections_.back().get();
}

void TQZRTFDataCollection::DeleteSectionProps(std::int32_t sectionId) {
  // The document header serves ids up to 0 and cannot be deleted.
  if (sectionId <= 0) return;
  std::erase_if(sections_, [sectionId](const auto& section) { return section->SectionId == sectionId; });
}

// Takes a position in the list and not a section id; a position outside the list throws.
qz::TQZRTFSectionProps* TQZRTFDataCollection::GetSectionPropsByIndex(int index) {
  if (index < 0 || index >= SectionPropsCount()) throw pw::Exception(kSectionIndexMessage);
  return sections_[static_cast<std::size_t>(index)].get();
}

bool TQZRTFDataCollection::HasLandscapeSection() const {
  return std::any_of(sections_.begin(), sections_.end(), [](const auto& section) {
    // A section counts only if it sets its own page size; otherwise its orientation flag says
    // nothing about its pages.
    return (section->Select() & qzsgPageSize) != 0 && section->GetLandscape();
  });
}

void TQZRTFDataCollection::SetCurrentSectionID(std::int32_t value) {
  // While the label definition is active, any value is stored as 0, the id for the whole document.
  currentSectionId_ = labelDef_->GetActive() ? 0 : value;
}

// Describes the page the caret stands on. Without a usable caret or page record it falls back to
// the document header; in a header or footer it returns the settings of that block's section.
qz::TQZRTFSectionProps* TQZRTFDataCollection::GetCurrentSectionProps() {
  TParagraph* caret = cursor_->ActivePar;
  if (caret == nullptr || caret->PageHint < 0 || !ContainsBlock(caret->DataBlock())) return header_.get();
  auto* block = static_cast<TQZRTFDataBlock*>(caret->DataBlock());
  if (block->Kind == qzIsHeader || block->Kind == qzIsFooter) return GetSectionProps(block->UsedForSectionID);
  int pageIndex = caret->PageHint;
  // A paragraph can run over several pages, so the line holding the caret may lie on a later page
  // than the one the paragraph starts on.
  if (cursor_->CaretPos > 0 && caret->LineCount() > 0) {
    const int line = caret->LineOfPos(cursor_->CaretPos, false);
    const int linePage = caret->PageOfLine(line);
    if (linePage > pageIndex) pageIndex = linePage;
  }
  TQZRTFDataBlock* body = FindBlock(qzIsBody, qzraOnAllPages, "*", 0);
  if (body == nullptr || pageIndex < 0 || pageIndex >= body->Pages().Count()) return header_.get();
  const qz::TQZVirtPage* page = body->Pages().GetItem(pageIndex);
  // A record without a resolution is taken to be in twips already, since 1440 over 1440 changes
  // nothing. At 96 per inch, a width of 816 becomes 816 * 1440 / 96 = 12240 twips.
  const int xRes = page->XRes > 0 ? page->XRes : 1440;
  const int yRes = page->YRes > 0 ? page->YRes : 1440;
  qz::TQZRTFSectionProps& scratch = *scratchSection_;
  scratch.SetSelect(qzsgPageSize | qzsgMargins);
  scratch.SetLandscape(false);
  scratch.SetPageWidth(pw::MulDiv(page->WidthPX, 1440, xRes));
  scratch.SetPageHeight(pw::MulDiv(page->HeightPX, 1440, yRes));
  scratch.SetLeftMargin(pw::MulDiv(page->LeftPX, 1440, xRes));
  scratch.SetRightMargin(pw::MulDiv(page->RightPX, 1440, xRes));
  scratch.SetTopMargin(pw::MulDiv(page->TopPX, 1440, yRes));
  scratch.SetBottomMargin(pw::MulDiv(page->BottomPX, 1440, yRes));
  // The same scratch object is filled again by each call, so a caller must copy what it wants to
  // keep, and changes made to it do not reach a section.
  return &scratch;
}

// ---------------------------------------------------------------- property store

void TQZRTFDataCollection::SetRTFProps(TQZRTFProps* props, bool owned) {
  if (props == Props) {
    if (owned && props != nullptr && ownedProps_.get() != props) ownedProps_.reset(props);
    return;
  }
  if (Props != nullptr) Props->DetachDocument(this);
  // The former owned store is held until the function returns, so it is not freed while blocks
  // still point to it.
  std::unique_ptr<TQZRTFProps> previous = std::move(ownedProps_);
  Props = props;
  if (owned) ownedProps_.reset(props);
  for (TQZRTFDataBlock* block : blocks_) block->Props = props;
  if (props != nullptr) {
    props->AttachDocument(this);
    font_->SetDocument(this);
  } else {
    font_->SetDocument(nullptr);
  }
}

void TQZRTFDataCollection::FormatOptionsChanged() {
  if (Props == nullptr) return;
  Props->CacheList().Clear();
  Props->SetReferenceMode((FormatOptions & qzfAlwaysFormatWithScreenRes) != 0);
  // The store can serve several documents and its caches were just emptied, so each of them has to
  // be laid out again.
  for (int i = 0; i < Props->DocumentCount(); ++i)
    if (qz::TQZRTFDataCollection* document = Props->GetDocument(i)) document->RequestReformat(true);
}

// ---------------------------------------------------------------- element names

int TQZRTFDataCollection::RegisterElementName(const AnsiString& name) {
  if (name.empty()) return 0;
  const AnsiString lower = pw::AnsiLowerCase(name);
  for (std::size_t i = 0; i < elementNames_.size(); ++i)
    if (elementNames_[i] == lower) return static_cast<int>(i) + 1;
  elementNames_.push_back(lower);
  CustomTagNames = elementNames_;
  return static_cast<int>(elementNames_.size());
}

AnsiString TQZRTFDataCollection::GetElementName(int number) const {
  if (number < 1 || number > static_cast<int>(elementNames_.size())) return AnsiString();
  return elementNames_[static_cast<std::size_t>(number) - 1];
}

// ---------------------------------------------------------------- owned objects

void TQZRTFDataCollection::AddOwnedObject(qz::TQZObject* object) {
  if (object == nullptr || std::find(ownedObjects_.begin(), ownedObjects_.end(), object) != ownedObjects_.end())
    return;
  object->OwnerRef = this;
  ownedObjects_.push_back(object);
}

void TQZRTFDataCollection::FreeOwnedObjects() {
  // The list is emptied before the first deletion, so code run while an object goes does not find
  // half-freed entries in it.
  std::vector<qz::TQZObject*> objects = std::move(ownedObjects_);
  ownedObjects_.clear();
  for (qz::TQZObject* object : objects) {
    object->OwnerRef = nullptr;
    // An object still tied to an engine is detached first, so the engine is not left with a freed
    // one.
    if (object->Engine != nullptr) object->Detach();
    delete object;
  }
}

// ---------------------------------------------------------------- undo

void TQZRTFDataCollection::UndoSave(TQZTextStyle* item, int kind, int param, void* extra, int group) {
  auto* par = dynamic_cast<TParagraph*>(item);
  if (par == nullptr || undoOff_ > 0 || UndoRecorder == nullptr) return;
  UndoRecorder->Save(par, kind, param, extra, group);
}

void TQZRTFDataCollection::BeginUndoGroup() {
  if (UndoRecorder != nullptr) UndoRecorder->BeginGroup();
}

void TQZRTFDataCollection::EndUndoGroup() {
  if (UndoRecorder != nullptr) UndoRecorder->EndGroup();
}

void TQZRTFDataCollection::EnableUndo() {
  // Switching off is counted, so undo comes back only after as many calls here; surplus calls do
  // nothing.
  if (undoOff_ > 0) --undoOff_;
}

// ---------------------------------------------------------------- attributes

void TQZRTFDataCollection::AttrInterfaceChanged(qz::TQZOwnedCharAttrInterface* changed) {
  TParagraph* caret = cursor_->ActivePar;
  if (caret == nullptr || caret->CharCount != 0 || changed == nullptr) return;
  const std::uint32_t index = changed->GetCharAttrIndex();
  if (index != caret->EndMarkAttr) {
    caret->EndMarkAttr = index;
    caret->MarkChanged();
  }
}

void TQZRTFDataCollection::ApplyWritingAttr(qz::TQZOwnedCharAttrInterface* changed) {
  AttrInterfaceChanged(changed);
}

std::uint32_t TQZRTFDataCollection::GetWritingAttrIndex() {
  // Without a property store there is no cache to give an index, so 0 is returned.
  return Props != nullptr ? writingAttr_->GetCharAttrIndex() : 0;
}

// Empties the document between the clearing and cleared notifications. The flag newProps changes
// nothing by itself; it only demands that styles and page header are cleared too, and throws
// before anything is deleted if they are not.
void TQZRTFDataCollection::ClearAll(bool clearStyles, bool resetPageHeader, bool newProps) {
  cursor_->SelectedObject = nullptr;
  if (newProps && (!clearStyles || !resetPageHeader))
    throw pw::Exception("When a new RTFProp object should be set all data must be deleted");
  BroadcastNotify(qznClearing, nullptr, nullptr);
  // Blocks go first, while the styles, sections and owned objects their paragraphs may refer to
  // still exist.
  FreeBlocksWhere([](TQZRTFDataBlock*) { return true; });
  currentBody_ = nullptr;
  // Numbering of new sections starts again at 1, which fits the section list emptied below.
  lastSectionId_ = 0;
  if (clearStyles && Props != nullptr && !Props->KeepContents) {
    if (!VariablesLocked)
      for (int i = variables_->Count() - 1; i >= 0; --i) {
        TQZRTFExtraDataItem* item = variables_->GetItem(i);
        if (item->Options.Contains(TQZRTFExtraDataOption::qzxDoNotClear)) continue;
        if (item->Options.Contains(TQZRTFExtraDataOption::qzxDoNotRemoveOnClear))
          item->ClearData();
        else
          variables_->Delete(i);
      }
    // The records are values, not cache indexes, so they outlive the cache; only their
    // change reports must stay quiet while the store is rebuilt.
    const int writingLock = std::exchange(writingAttr_->LockChanging, 1);
    const int defaultLock = std::exchange(defaultAttr_->LockChanging, 1);
    Props->Styles().ClearStyles(0xFFFFFFFFu);
    Props->NumberStyles().DeleteUnlocked();
    Props->SetNumberCounter(0);
    Props->NumberStyles().InitDefaultNumbering(true);
    Props->AttrCache().Clear();
    Props->CacheList().Clear();
    Props->Reset(AnsiString(), (FormatOptions & qzfAlwaysFormatWithScreenRes) != 0);
    writingAttr_->LockChanging = writingLock;
    defaultAttr_->LockChanging = defaultLock;
  }
  if (resetPageHeader) header_->Reset();
  sections_.clear();
  FreeOwnedObjects();
  // Only the document's own kind of recorder is emptied. In the destructor the recorder is already
  // null, so this step is passed over there.
  if (auto* undo = dynamic_cast<TQZDocumentUndo*>(UndoRecorder)) {
    // A failing history must not keep the document from being emptied.
    try {
      undo->ClearUndo();
    } catch (const std::exception&) {
    }
  }
  BroadcastNotify(qznCleared, nullptr, nullptr);
}

// Builds a style from the table and then lets OnRequestStyle adjust or replace it. For "H2" that
// is 75 twips before and after, size 18 (1800) and bold. An unknown name gives a style without
// attributes, which the handler still receives.
std::unique_ptr<TQZTextStyle> TQZRTFDataCollection::DefaultElementStyle(const AnsiString& elementName,
                                                                        int numberLevel) {
  struct ElementDefaults {
    const char* name;
    std::int32_t spaceBefore, indentLeft, spaceAfter, fontSize;  // twips, points x 100
    bool bold;
    std::int32_t numberMode;  // 0: none
  };
  static constexpr ElementDefaults kDefaults[] = {
      {"p", 0, 0, 150, 900, false, 0},     {"h1", 75, 0, 0, 2400, true, 0},
      {"h2", 75, 0, 75, 1800, true, 0},    {"h3", 75, 0, 75, 1800, true, 0},
      {"h4", 75, 0, 0, 1200, true, 0},     {"h5", 75, 0, 0, 1000, true, 0},
      {"h6", 75, 0, 0, 1000, true, 0},     {"ul", 0, 495, 0, 0, false, 24},
      {"ol", 0, 495, 0, 0, false, 1},
  };
  auto style = std::make_unique<TQZTextStyle>(Props);
  const AnsiString name = LowerCaseAscii(elementName);
  for (const ElementDefaults& element : kDefaults) {
    if (name != element.name) continue;
    style->SetAttr(attr::SpaceBefore, element.spaceBefore);
    style->SetAttr(attr::IndentLeft, element.indentLeft);
    style->SetAttr(attr::IndentRight, 0);
    style->SetAttr(attr::SpaceAfter, element.spaceAfter);
    // A size of 0, as for the list elements, leaves the font size unset instead of setting it to
    // 0.
    if (element.fontSize != 0) style->SetAttr(attr::CharFontSize, element.fontSize);
    if (element.bold) style->IncludeCharStyles(WrtBit(afsBold));
    if (element.numberMode != 0) style->SetAttr(attr::NumberMode, element.numberMode);
    break;
  }
  if (OnRequestStyle) OnRequestStyle(this, Props, elementName, numberLevel, style);
  return style;
}

// Everything here is deleted first, styles included unless the store keeps its contents. Then a
// block of the same kind, range and name is made for each source block, and its paragraphs are
// cloned. Assigning a document to itself returns early, or it would be emptied.
void TQZRTFDataCollection::Assign(TQZRTFDataCollection* source) {
  if (source == nullptr || source == this) return;
  ClearAll(true, true, false);
  // The source's list is copied first: a handler of 1031 may not change what is copied.
  const std::vector<TQZRTFDataBlock*> blocks = source->blocks_;
  for (TQZRTFDataBlock* block : blocks)
    AddBlock(block->GetKind(), block->Range, block->Name)->Assign(block);
}

bool TQZRTFDataCollection::LoadImage(const std::uint8_t*, std::size_t, qz::TQZTextObj*, const AnsiString&) {
  // Pictures are made by the registered object classes; with none registered nothing loads.
  return false;
}

// ---------------------------------------------------------------- other

bool TQZRTFDataCollection::CanCombinePar(TParagraph* par, std::uint8_t parKind) {
  // Without a handler, paragraphs may be combined.
  bool allowed = true;
  if (OnCanCombinePar) OnCanCombinePar(this, par, parKind, allowed);
  return allowed;
}

void TQZRTFDataCollection::DoCustomPaint(pw::TCanvas* canvas, int a, int b, int c, int d,
                                         std::uint8_t e) {
  if (OnCustomPaint) OnCustomPaint(this, canvas, a, b, c, d, e);
}

void TQZRTFDataCollection::DoTrace(int state, const AnsiString& message) {
  if (!OnTrace) return;
  const std::uint32_t now = pw::GetTickCount();
  // Reports the ticks since the previous call; the first call gives 0. The unsigned difference
  // stays right when the tick counter wraps: from 0xFFFFFFFB to 5 gives 10.
  const std::uint32_t elapsed = traced_ ? now - lastTraceTick_ : 0;
  lastTraceTick_ = now;
  traced_ = true;
  // An empty message reports nothing but has already restarted the clock, so it can mark the start
  // of a measured step.
  if (!message.empty()) OnTrace(this, state, elapsed, message);
}

}  // namespace qz::doc
