// The engine base: document binding, the shown block, notifications, paragraph preparation,
// the reformat entry, the protection rules and the engine side of loading and saving.
#include "richtext/formatting/engine_base.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/core/memory_stream.h"
#include "platform/core/mul_div.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/control_base.h"
#include "richtext/formatting/page_records.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_style.h"

namespace qz::fmt {

namespace {

// FormatOptionsEx bits read here.
constexpr std::uint32_t qzDontUseTablePadding = 1u << 4;
// Set for a row, it drops the row's padding attributes and the width of its borders as well,
// because InitializePar skips both steps together.
constexpr std::uint32_t qzDontUseRowPadding = 1u << 8;
// Narrower than the two bits above: the padding attributes still count, and just the border widths
// are left out of the sum.
constexpr std::uint32_t qzDontUseBorderPadding = 1u << 9;
// Border flags: no border drawn; the border runs on into the next paragraph.
constexpr std::int32_t kBorderFlagNone = 0x200;
constexpr std::int32_t kBorderFlagJoined = 0x400;
// Paragraph states the engine sets.
constexpr int kStateWordCheck = 34;
// Mode bits of text objects read by the protection rules.
constexpr std::uint32_t kEditField = doc::kQZObjModeFormField;
constexpr std::uint32_t kProtecting = doc::kQZObjModeSingleProtection;
// Passed as the default colour, it makes GetPaletteColor look up index 0 too instead of handing
// the default back.
constexpr std::uint32_t kQZNoPaletteColor = 0x1FFFFFFF;
// Field names a custom text object may carry without being protected by ppIsTextObjectCustom.
constexpr const char* kPlainFieldNames[] = {"ERROR", "PAGE", "NUMPAGES", "NEXTPAGE", "PRIORPAGE",
                                            "SECTIONPAGES", "DATE", "TIME"};

// The binding lives beside the engine so that every program linking the engine loads and saves
// through the document without further set-up.
TQZDocumentLoadProc& LoadProc() {
  // A function-local static is built on first use, so SetDocumentLoadSave can be called from
  // another unit's static initialiser without depending on the order of initialisation.
  static TQZDocumentLoadProc proc = DocumentLoad;
  return proc;
}
TQZDocumentSaveProc& SaveProc() {
  static TQZDocumentSaveProc proc = DocumentSave;
  return proc;
}

// The extension (with its dot) of a file name's last part; empty when it has none.
AnsiString ExtensionOfHint(const AnsiString& name) {
  // Both separators count, and the dot must lie in the last part: for "a.b/readme" the part starts
  // at 4 and the dot is at 1, so the result is empty.
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t start = slash == AnsiString::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  return dot == AnsiString::npos || dot < start ? AnsiString() : name.substr(dot);
}

AnsiString Lower(AnsiString text) {
  // std::tolower is undefined for negative values other than EOF, so a char above 127 has to pass
  // through unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Has(TProtectProp set, TProtectProps rule) { return (set & QZRule(rule)) != 0; }

// Whether some paragraph of the subtree has the attribute set.
bool TreeHasAttr(const TParagraph* par, int id) {
  // An attribute that is present with value 0 counts as not set, and the search goes on into the
  // children.
  std::int32_t value = 0;
  if (par->GetAttr(id, value) && value != 0) return true;
  for (const TParagraph* child = par->FirstChild; child != nullptr; child = child->NextSibling)
    if (TreeHasAttr(child, id)) return true;
  return false;
}

bool IsOpening(const qz::TQZTextObj* obj) { return (obj->Mode & kQZObjModeOpening) != 0; }
bool IsClosing(const qz::TQZTextObj* obj) { return (obj->Mode & kQZObjModeClosing) != 0; }

}  // namespace

// Reader and Block are cast without a check, so a caller must supply a real TQZDocumentReader and
// a block of the doc type, or null. The second load value is cut to 16 bits on the way.
bool DocumentLoad(doc::TQZRTFDataCollection& document, TQZEngineLoad& load) {
  return document.Load(*load.Stream, load.LoadFlag != 0, load.Format, load.ReaderFlag,
                       static_cast<doc::TQZDocumentReader*>(load.Reader), load.LastFileName,
                       ExtensionOfHint(load.FileNameHint), load.DefaultFormat, load.LoadValues[0],
                       static_cast<std::uint16_t>(load.LoadValues[1]), load.LoadValues[2],
                       static_cast<doc::TQZRTFDataBlock*>(load.Block));
}

// The same block, options and extension go to either call; SelectionOnly alone decides whether the
// selection or the whole block is written.
bool DocumentSave(doc::TQZRTFDataCollection& document, TQZEngineSave& save) {
  const auto options = static_cast<std::int32_t>(save.WriterOptions);
  const AnsiString extension = ExtensionOfHint(save.FileNameHint);
  auto* block = static_cast<doc::TQZRTFDataBlock*>(save.Block);
  return save.SelectionOnly
             ? document.SaveSelectionToStream(block, *save.Stream, save.Format, extension, options,
                                              save.SaveValue)
             : document.SaveBlockToStream(block, *save.Stream, save.Format, extension, options,
                                          save.SaveValue);
}

// An empty function restores the built-in routine, so passing two empty ones undoes an earlier
// binding. The binding is shared by the engines of the program, not held per engine.
void SetDocumentLoadSave(TQZDocumentLoadProc load, TQZDocumentSaveProc save) {
  LoadProc() = load ? std::move(load) : TQZDocumentLoadProc(DocumentLoad);
  SaveProc() = save ? std::move(save) : TQZDocumentSaveProc(DocumentSave);
}

// Goes through GetDocument, so asking for a class can create the engine's own document or throw
// under Strict.
const doc::TScrivloReaderWriterClass* TQZRTFEngineBasis::GetReaderClass(pw::TStream* stream,
                                                                       const AnsiString& format) {
  return GetDocument()->GetReaderClass(stream, format, ExtensionOfHint(FileNameHint));
}

const doc::TScrivloReaderWriterClass* TQZRTFEngineBasis::GetWriterClass(const AnsiString& format) {
  return GetDocument()->GetWriterClass(format, ExtensionOfHint(FileNameHint));
}

TQZRTFEngineBasis::TQZRTFEngineBasis(pw::TComponent* owner) : pw::TControl(owner) {
  InstallPageRecords();
}

// Uses Document() and not GetDocument(), which could create a document in the middle of
// destruction. The back-pointers held by objects, document and cursor are cut first; the own
// document is freed last, since the steps before still call it.
TQZRTFEngineBasis::~TQZRTFEngineBasis() {
  ClearPositionedObjects();
  doc::TQZRTFDataCollection* document = Document();
  if (attached_ && document != nullptr) document->AttachEngine(this, false);
  if (document != nullptr && document->GetCursor().GetRTFEngine() == this)
    document->GetCursor().SetRTFEngine(nullptr);
  ReleaseOwnDocument();
}

// The document's Props pointer is cleared before ownProps_ is freed, otherwise it would point at
// freed memory. A shared document can hold these properties too and gets the same treatment.
void TQZRTFEngineBasis::ReleaseOwnDocument() {
  if (ownDocument_ != nullptr && ownDocument_->Props == ownProps_.get()) ownDocument_->SetRTFProps(nullptr);
  ownDocument_.reset();
  if (ownProps_ != nullptr && sharedDocument_ != nullptr && sharedDocument_->Props == ownProps_.get())
    sharedDocument_->SetRTFProps(nullptr);
  ownProps_.reset();
}

// ---------------------------------------------------------------- the document

doc::TQZRTFDataCollection* TQZRTFEngineBasis::Document() const {
  // Looks without side effects: no document is created, no control is asked, and the result may be
  // null. Code that must not bring a document into being uses this instead of GetDocument.
  return sharedDocument_ != nullptr ? sharedDocument_ : ownDocument_.get();
}

// Two nulls change nothing, and a shared document is refused once the engine has made its own.
// Properties given without a document are kept for the own document that GetDocument may create
// later.
void TQZRTFEngineBasis::SetDocument(doc::TQZRTFDataCollection* document, TQZRTFProps* props) {
  if (document == nullptr && props == nullptr) return;
  if (document != nullptr && ownDocument_ != nullptr) return;
  sharedDocument_ = document;
  GivenProps = props;
  if (document != nullptr) {
    document->AttachEngine(this, true);
    attached_ = true;
  }
}

// Tries the sources in a fixed order: the shared document, the linked control, the own document,
// one supplied by the BeforeOwnDocument handler, and last a new one. Whatever is found gets
// attached to the engine if that has not happened yet.
doc::TQZRTFDataCollection* TQZRTFEngineBasis::GetDocument() {
  doc::TQZRTFDataCollection* document = sharedDocument_;
  if (document == nullptr && LinkedControl != nullptr) {
    document = LinkedControl->GetDocument();
    // Kept as the shared document, so the control is not asked again until DetachDocument clears
    // it.
    sharedDocument_ = document;
  }
  // Strict is tested before the own document is looked at, so a strict engine accepts nothing but
  // a shared document or the control's.
  if (document == nullptr && Strict) throw pw::Exception(kNoDocument);
  if (document == nullptr) document = ownDocument_.get();
  if (document == nullptr && BeforeOwnDocument) {
    BeforeOwnDocument(this);
    // The handler may have called SetDocument on this engine, so the field is read again before a
    // new document is made.
    document = sharedDocument_;
  }
  if (document == nullptr) {
    ownDocument_ = std::make_unique<doc::TQZRTFDataCollection>(this);
    // Given properties take precedence and stay with whoever supplied them. Otherwise the engine
    // makes a set, keeps it in ownProps_, and AfterOwnProps runs for that case alone, before
    // AfterOwnDocument.
    if (GivenProps != nullptr) {
      ownDocument_->SetRTFProps(GivenProps);
    } else {
      ownProps_ = std::make_unique<TQZRTFProps>();
      ownDocument_->SetRTFProps(ownProps_.get());
      if (AfterOwnProps) AfterOwnProps(this);
    }
    document = ownDocument_.get();
    if (AfterOwnDocument) AfterOwnDocument(this);
  }
  if (!attached_ && document != nullptr) {
    // The flag is raised before the call, so a GetDocument made from within AttachEngine does not
    // attach a second time.
    attached_ = true;
    document->AttachEngine(this, true);
  }
  return document;
}

// True with a linked control even if that control has not been asked for its document yet. It
// creates nothing, which makes it the guard to use before GetDocument.
bool TQZRTFEngineBasis::HasDocument() const {
  return LinkedControl != nullptr || sharedDocument_ != nullptr || ownDocument_ != nullptr;
}

pw::TControl* TQZRTFEngineBasis::GetEditorControl() const {
  return EditorControl != nullptr ? EditorControl : Parent();
}

// A shared document is just let go, while an own one is destroyed along with the properties made
// for it. The active block is cleared directly and not through SetActiveBlock, so no block-change
// notice goes out. LinkedControl stays, so the next GetDocument can fetch the document from it
// again.
void TQZRTFEngineBasis::DetachDocument() {
  if (sharedDocument_ != nullptr) {
    if (attached_) sharedDocument_->AttachEngine(this, false);
    sharedDocument_ = nullptr;
  } else if (ownDocument_ != nullptr) {
    if (attached_) ownDocument_->AttachEngine(this, false);
    ReleaseOwnDocument();
  }
  attached_ = false;
  activeBlock_ = nullptr;
}

doc::TQZRTFDataCursor* TQZRTFEngineBasis::GetCursor() { return &GetDocument()->GetCursor(); }

qz::TQZRTFDataBlock* TQZRTFEngineBasis::GetCursorBlock() {
  // Without this test, a mere query for the cursor's block would create a document.
  if (!HasDocument()) return nullptr;
  return GetDocument()->GetCursor().GetRTFDataBlock();
}

void TQZRTFEngineBasis::SetCursorBlock(qz::TQZRTFDataBlock* block) {
  // Clearing the block needs no work when there is no document; setting a real block goes on and
  // may create one.
  if (!HasDocument() && block == nullptr) return;
  GetDocument()->GetCursor().SetRTFDataBlock(static_cast<doc::TQZRTFDataBlock*>(block));
}

TParagraph* TQZRTFEngineBasis::GetFirstShownPar() const {
  return activeBlock_ != nullptr ? activeBlock_->FirstPar : nullptr;
}

void TQZRTFEngineBasis::SetActiveBlock(qz::TQZRTFDataBlock* block) {
  // Setting the same block again sends no notifications.
  if (block == activeBlock_) return;
  activeBlock_ = block;
  doc::TQZRTFDataCollection* document = Document();
  if (block != nullptr) {
    if (document != nullptr) document->BroadcastNotify(doc::qznTextChanged, nullptr, nullptr);
    // Kind and range are remembered apart from the block and are not reset when the block becomes
    // null. DocumentNotify relies on this to know that a body was shown after the block itself is
    // gone.
    activeKind_ = block->Kind;
    activeRange_ = static_cast<doc::TQZRTFDataBlock*>(block)->Range;
  }
  if (document != nullptr) document->BroadcastNotify(doc::qznEngineBlockChanged, this, nullptr);
}

qz::TQZRTFDataBlock* TQZRTFEngineBasis::GetBodyBlock() {
  doc::TQZRTFDataCollection* document = GetDocument();
  if (doc::TQZRTFDataBlock* body = document->CurrentBody()) return body;
  // Kind body, on all pages, with an empty name: the same three properties Reformat tests before
  // it formats the whole document.
  return document->GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
}

// Returns true just when the cursor was moved. No document, no cursor block, the engine's active
// block and a body block each give false and leave the cursor alone.
bool TQZRTFEngineBasis::LeaveNonBodyBlock() {
  if (!HasDocument()) return false;
  qz::TQZRTFDataBlock* block = GetCursorBlock();
  if (block == nullptr || block == activeBlock_ || block->Kind == doc::qzIsBody) return false;
  SetCursorBlock(GetBodyBlock());
  return true;
}

void TQZRTFEngineBasis::SetViewOptions(std::uint32_t value) {
  // A changed option voids the page arrangement; writing the same value keeps it and saves the
  // work of arranging again.
  if (value != viewOptions_) PagesArranged = false;
  viewOptions_ = value;
}

void TQZRTFEngineBasis::SetViewOptionsEx(std::uint16_t value) {
  if (value != viewOptionsEx_) PagesArranged = false;
  viewOptionsEx_ = value;
}

// Index 0 yields the caller's default: (0, 0xFF) returns 0xFF, while (3, 0xFF) asks the property
// store. Without a document or its properties, the default comes back for each index, even when it
// is kQZNoPaletteColor.
std::uint32_t TQZRTFEngineBasis::GetPaletteColor(int index, std::uint32_t defaultColor) {
  doc::TQZRTFDataCollection* document = Document();
  if (document != nullptr && document->Props != nullptr && (defaultColor == kQZNoPaletteColor || index != 0))
    return document->Props->GetPaletteColor(index);
  return defaultColor;
}

// ---------------------------------------------------------------- notifications, measuring

void TQZRTFEngineBasis::DocumentNotify(int code, void*) {
  doc::TQZRTFDataCollection* document = Document();
  switch (code) {
    case doc::qznRepaint:
      Repaint();
      break;
    case doc::qznCleared:
      // After a clear the pointer may refer to a block that no longer exists, so it is handed to
      // the document for a membership test and not read here.
      if (document == nullptr || !document->ContainsBlock(activeBlock_)) SetActiveBlock(nullptr);
      break;
    case doc::qznBodyReplaced:
      // activeKind_ still says body even if a clear has already set the active block to null, so
      // an engine that showed the body moves on to the new one.
      if (activeKind_ == doc::qzIsBody && document != nullptr) SetActiveBlock(GetBodyBlock());
      break;
    default:
      break;
  }
}

// The order matters: states are set, then the handlers run, and only then are padding and borders
// read, so attributes a handler changes still count. The four results are stored in the paragraph
// in the units of the document's resolution.
void TQZRTFEngineBasis::InitializePar(qz::TQZRTFDataBlock* block, TParagraph* par, int) {
  if (par == nullptr) return;
  doc::TQZRTFDataCollection* document = Document();
  if (ForceChanged) par->IncludeState(parstate::Changed);
  // In the init-and-paint mode the paragraph is not marked while the document reports typed text;
  // with no document it is marked.
  if (SpellCheckStrategie == TQZSpellCheckStrategie::qzspCheckInPaint ||
      (SpellCheckStrategie == TQZSpellCheckStrategie::qzspCheckInInitAndPaint &&
       (document == nullptr || !document->TypedText)))
    par->IncludeState(kStateWordCheck);
  pw::TObject* sender = Parent();
  if (OnInitializePar) OnInitializePar(sender, this, par, block);
  if (ControlInitializePar) ControlInitializePar(sender, this, par, block);

  const std::uint32_t optionsEx = document != nullptr ? document->FormatOptionsEx : 0;
  std::int32_t pad[4] = {0, 0, 0, 0};  // left, top, right, bottom
  const bool noPadding = (par->IsTable() && (optionsEx & qzDontUseTablePadding) != 0) ||
                         (par->IsRow() && (optionsEx & qzDontUseRowPadding) != 0);
  if (!noPadding) {
    // PaddingAll stands in for each side without a value of its own: All 100 with Left 40 gives
    // 40, 100, 100, 100.
    const std::int32_t all = par->GetAttrDef(attr::PaddingAll, 0);
    pad[0] = par->GetAttrDef(attr::PaddingLeft, all);
    pad[1] = par->GetAttrDef(attr::PaddingTop, all);
    pad[2] = par->GetAttrDef(attr::PaddingRight, all);
    pad[3] = par->GetAttrDef(attr::PaddingBottom, all);
    const std::int32_t flags = par->GetAttrDef(attr::BorderFlags, 0);
    // The flags decide whether a neighbouring paragraph shares one border box with this one. Where
    // it does, the padding between them goes.
    if (flags != 0 && (flags & kBorderFlagNone) == 0) {
      const TParagraph* prev = par->PrevPar();
      const TParagraph* next = par->NextPar();
      if (prev != nullptr) {
        const std::int32_t prevFlags = prev->GetAttrDef(attr::BorderFlags, 0);
        // Equal flags or a joined predecessor mean the box continues from above, so the top
        // padding is dropped.
        if (prevFlags == flags || (prevFlags & kBorderFlagJoined) != 0) pad[1] = 0;
      }
      // The mirror case: a joined border, or a successor with equal flags, keeps the box open
      // below, so the bottom padding is dropped.
      if ((flags & kBorderFlagJoined) != 0 ||
          (next != nullptr && next->GetAttrDef(attr::BorderFlags, 0) == flags))
        pad[3] = 0;
    }
  }
  TQZBorders borders;
  par->GetBorders(borders, true, true);
  // A table takes its top border from its first row and its bottom border from its last, where
  // those rows have one.
  if (par->IsTable() && par->FirstChild != nullptr) {
    TQZBorders first, last;
    par->FirstChild->GetBorders(first, true, true);
    const TParagraph* lastRow = par->FirstChild;
    while (lastRow->NextSibling != nullptr) lastRow = lastRow->NextSibling;
    lastRow->GetBorders(last, true, true);
    const auto take = [&](const TQZBorders& from, int side) {
      // A side the row does not have leaves the table's own border for that side in place.
      if ((from.Sides & (1u << side)) == 0) return;
      borders.Sides |= 1u << side;
      borders.Types[side] = from.Types[side];
      borders.Widths[side] = from.Widths[side];
    };
    take(first, 1);
    take(last, 3);
  }
  // Side numbers follow the order of pad: 0 left, 1 top, 2 right, 3 bottom. A border of type 1
  // adds no width.
  if (!noPadding && (optionsEx & qzDontUseBorderPadding) == 0)
    for (int side = 0; side < kQZBorderSides; ++side)
      if ((borders.Sides & (1u << side)) != 0 && borders.Types[side] != 1) pad[side] += borders.Widths[side];

  const TQZRTFProps* props = document != nullptr ? document->Props : nullptr;
  // Without a positive resolution 1440 is used, which makes the conversion below leave the values
  // as they are.
  const int xRes = props != nullptr && props->XResolution > 0 ? props->XResolution : 1440;
  const int yRes = props != nullptr && props->YResolution > 0 ? props->YResolution : 1440;
  // Attribute values are in 1440ths of an inch: 720 at a resolution of 96 becomes 720 * 96 / 1440
  // = 48.
  const auto convert = [](std::int32_t value, int res) { return value != 0 ? pw::MulDiv(value, res, 1440) : 0; };
  par->PaddingLeft = convert(pad[0], xRes);
  par->PaddingTop = convert(pad[1], yRes);
  par->PaddingRight = convert(pad[2], xRes);
  par->PaddingBottom = convert(pad[3], yRes);
  // Cleared last, so the handlers above still see the Changed state, including one forced by
  // ForceChanged.
  par->ExcludeState(parstate::Changed);
}

// The fallback answer for an object without a measure of its own: 16 by 16, no object and no text.
void TQZRTFEngineBasis::GetTextObjectText(std::uint8_t, TParagraph*, int, int, const TQZTextObjPaintParams*,
                                          int& width, int& height, qz::TQZTextObj*& object, pw::TCanvas*, int,
                                          bool&, pw::WideString& text) {
  width = height = 16;
  object = nullptr;
  text.clear();
}

// Works in three passes: mark the paragraphs of all blocks, reformat the body, then measure the
// other blocks that are still flagged. A document with ReformatLock at 1 or more is left
// untouched, and so is an engine that has no document yet.
void TQZRTFEngineBasis::Reformat(bool resetMeasures, bool wordCheck) {
  doc::TQZRTFDataCollection* document = Document();
  if (document == nullptr || document->ReformatLock >= 1) return;
  auto* block = static_cast<doc::TQZRTFDataBlock*>(document->CurrentBody());
  if (block == nullptr) block = static_cast<doc::TQZRTFDataBlock*>(activeBlock_);
  // A block other than the unnamed body on all pages is reformatted alone; the marking below is
  // skipped then, so resetMeasures and wordCheck have no effect.
  if (block == nullptr || block->Range != doc::qzraOnAllPages || block->Kind != doc::qzIsBody ||
      !block->Name.empty()) {
    if (block != nullptr) block->Reformat(-1, -1);
    return;
  }
  for (int i = 0; i < document->BlockCount(); ++i) {
    doc::TQZRTFDataBlock* each = document->Block(i);
    // Set before the body is reformatted and read again afterwards, so a block whose flag has been
    // cleared in between is not measured a second time.
    each->NeedsSpecialReformat = true;
    for (TParagraph* par = each->FirstPar; par != nullptr; par = par->NextParInDocument()) {
      // NextParInDocument can lead on into another block, so the walk ends at the first paragraph
      // that belongs elsewhere.
      if (par->DataBlock() != each) break;
      // A reset takes precedence over the word check. It marks the paragraph as changed and zeroes
      // the stored character metrics.
      if (resetMeasures) {
        par->IncludeState(parstate::Changed);
        std::fill(par->CharMetrics.begin(), par->CharMetrics.end(), TQZCharMetric{});
      } else if (wordCheck && !par->HasState(parstate::Changed)) {
        // In this mode the words are checked at once and the paragraph is marked changed; in the
        // others it just gets the state that asks for a check later.
        if (SpellCheckStrategie == TQZSpellCheckStrategie::qzspCheckInInit) {
          CheckParagraphWords(par, 1, 0);
          par->IncludeState(parstate::Changed);
        } else {
          par->IncludeState(kStateWordCheck);
        }
      }
    }
  }
  block->Reformat(-1, -1);
  qz::TTextHeader& header = document->PageHeader();
  // Each block is measured with the resolution of its own properties, or 1440 where there are none
  // or the value is not positive.
  const auto res = [](const TQZRTFProps* props, bool x) {
    const int value = props == nullptr ? 0 : (x ? props->XResolution : props->YResolution);
    return value > 0 ? value : 1440;
  };
  for (int i = 0; i < document->BlockCount(); ++i) {
    doc::TQZRTFDataBlock* each = document->Block(i);
    // Bodies and deleted blocks are left out: their height is not measured against the page size
    // and margins passed below.
    if (!each->NeedsSpecialReformat || each->Kind == doc::qzIsBody || each->Kind == doc::qzIsLoadedBody ||
        each->Kind == doc::qzIsDeleted)
      continue;
    // The hook calls form a pair around each measurement, so a step added between them must not
    // leave the loop early.
    if (ParagraphHook != nullptr) ParagraphHook->BeforeMeasure(each);
    GetSpecialTextHeight(*each, res(each->Props, true), res(each->Props, false), false, header.GetPageWidth(),
                         header.GetPageHeight(), header.GetLeftMargin(), header.GetTopMargin(),
                         header.GetRightMargin(), header.GetBottomMargin());
    if (ParagraphHook != nullptr) ParagraphHook->AfterMeasure(each);
  }
}

// ---------------------------------------------------------------- protection

void TQZRTFEngineBasis::EnableProtection() {
  // An unmatched call leaves the counter alone: a later DisableProtection must still switch
  // protection off.
  if (protectionOff_ <= 0) throw pw::Exception(kTooManyEnable);
  --protectionOff_;
}

// Looks downwards for tables and rows, where one protected paragraph inside is enough, and upwards
// for the rest. The climb starts from a ptDiv paragraph: a div in a row tests itself, the row,
// then the table and stops there. A plain paragraph tests just itself, through its inherited
// attributes.
bool TQZRTFEngineBasis::ParProtected(TParagraph* par) const {
  if (par->IsTable() || par->IsRow()) return TreeHasAttr(par, attr::ParProtected);
  for (TParagraph* p = par; p != nullptr;) {
    std::int32_t value = 0;
    if (p->GetAttrInherited(attr::ParProtected, value) && value != 0) return true;
    TParagraph* parent = p->Parent;
    if (parent == nullptr) break;
    const bool climbs = (p->ParType == ptDiv || p->IsRow()) &&
                        (parent->ParType == ptDiv || parent->IsTable() || parent->IsRow());
    if (!climbs) break;
    p = parent;
  }
  return false;
}

TQZProtectedMode TQZRTFEngineBasis::CharProtection(TParagraph* par, int position) const {
  if (position < 0) return 0;
  TQZAttrRecord record;
  // With ppNoEditAfterProtection the paragraph is asked for the attribute, even for a position at
  // its end. Otherwise the cached record of an existing character is read, and a position past the
  // last one leaves the record empty, hence unprotected.
  if (Has(ProtectedProp, ppNoEditAfterProtection)) {
    par->GetCharAttrAt(position, record, nullptr, const_cast<TQZRTFEngineBasis*>(this));
  } else if (position < par->CharCount && par->HasCharAttrs() && par->Props() != nullptr) {
    par->Props()->AttrCache().GetCharAttr(par->CharAttr[static_cast<std::size_t>(position)], record);
  }
  const auto styleSet = [&](int style) {
    // A style counts when its bit is in both the mask and the ON value. Mask set and ON clear
    // means the style is switched off explicitly, which gives no protection.
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << style);
    return record.Has(attr::CharStyleMask) && (record.Get(attr::CharStyleMask) & bit) != 0 &&
           record.Has(attr::CharStyleON) && (record.Get(attr::CharStyleON) & bit) != 0;
  };
  const bool hit = (Has(ProtectedProp, ppProtected) && styleSet(afsProtected)) ||
                   (Has(ProtectedProp, ppHidden) && styleSet(afsHidden));
  return hit ? QZProtect(qzNoOverwrite) | QZProtect(qzNoDeleteChar) : 0;
}

// Returns the set of forbidden operations, 0 meaning free. Block and paragraph rules answer at
// once with everything forbidden; the later stages add bits or replace the result, and done keeps
// the text-object stages from running after a decision. A negative position asks about the
// paragraph alone.
TQZProtectedMode TQZRTFEngineBasis::GetProtection(TParagraph* par, int position, bool checkClearSelection) {
  if (protectionOff_ >= 1 || par == nullptr) return 0;
  // A read-only block is protected everywhere, whichever way the caret got into it.
  if (auto* block = static_cast<doc::TQZRTFDataBlock*>(par->DataBlock()); block != nullptr && block->Readonly)
    return kQZAllProtected;
  if (Has(ProtectedProp, ppParProtected) && ParProtected(par)) return kQZAllProtected;
  TQZProtectedMode result = 0;
  if (position >= 0) {
    bool done = false;
    // Protected or hidden characters.
    result = CharProtection(par, position);
    if (result != 0) {
      // Typing is barred between two protected characters but allowed at the edge. In "abc" with b
      // and c protected, position 1 still accepts text before b, while position 2 does not.
      if (position > 0 && position < par->CharCount && CharProtection(par, position - 1) != 0)
        result |= QZProtect(qzNoInsertPar) | QZProtect(qzNoInsertChar);
      // At the start of a paragraph the left neighbour is the last character of the previous
      // paragraph. Typing is barred if that is protected too, but a new paragraph is not.
      if (position == 0 && (result & QZProtect(qzNoInsertChar)) == 0) {
        TParagraph* prev = par->PrevPar();
        if (prev != nullptr && prev->CharCount > 0 && CharProtection(prev, prev->CharCount - 1) != 0)
          result |= QZProtect(qzNoInsertChar);
      }
    }
    const bool editFields = Has(ProtectedProp, ppAllExceptForEditFields);
    const bool noNewPars = Has(ProtectedProp, ppNoNewParagraphsInEditFields);
    // Null at the paragraph end, where there is no character; the object tests below depend on
    // that check.
    qz::TQZTextObj* atPos = position < par->CharCount ? par->ObjectAt(position) : nullptr;
    if (editFields || noNewPars) {
      // The search starts left of the position, so a caret standing on the closing mark still
      // counts as inside the field.
      qz::TQZTextObj* field = FindEnclosingObject(par, position, 1u << doc::qzobjMergeField);
      if (editFields) {
        if (field != nullptr && (field->Mode & kEditField) != 0) {
          // The closing mark itself cannot be overwritten or deleted, yet inserting stays possible
          // here, so text can be added at the end of the field.
          if (atPos != nullptr && IsClosing(atPos) && atPos->PairNumber == field->PairNumber) {
            result |= QZProtect(qzNoOverwrite) | QZProtect(qzNoDeletePar) | QZProtect(qzNoDeleteChar);
            done = true;
          }
        } else {
          // Outside an editable field everything is forbidden, whatever the character test found.
          result = kQZAllProtected;
          done = true;
        }
      }
      if (!done && noNewPars && field != nullptr) result |= QZProtect(qzNoInsertPar) | QZProtect(qzNoDeletePar);
    } else if (Has(ProtectedProp, ppIsMergedText)) {
      qz::TQZTextObj* field = FindEnclosingObject(par, position, 1u << doc::qzobjMergeField);
      if (field != nullptr) {
        result = kQZAllProtected;
        // On the closing mark of the merged field, deleting a character is allowed again, unless
        // ppIsInsertpoint protects the marks.
        if (atPos != nullptr && IsClosing(atPos) && atPos->PairNumber == field->PairNumber &&
            !Has(ProtectedProp, ppIsInsertpoint))
          result &= static_cast<TQZProtectedMode>(~QZProtect(qzNoDeleteChar));
        done = true;
      }
    }
    if (!done && Has(ProtectedProp, ppProtectionTextObjects)) {
      const TQZObjTypeSet types = (1u << qzobjCustom) | (1u << qzobjHyperlink) | (1u << qzobjBookmark) |
                                  (1u << doc::qzobjTextProtection) | (1u << qzobjSPANStyle) | (1u << qzobjCode);
      qz::TQZTextObj* enclosing = FindEnclosingObject(par, position, types);
      // The innermost enclosing pair decides: if its opening object lacks the protecting bit, an
      // outer pair that has it is not looked for.
      if (enclosing != nullptr && (enclosing->Mode & kProtecting) != 0) {
        result = kQZAllProtected;
        done = true;
      }
    }
    if (!done && atPos != nullptr) {
      const TQZProtectedMode objectBits = QZProtect(qzNoOverwrite) | QZProtect(qzNoDeleteChar);
      const std::uint8_t type = atPos->ObjType;
      bool hit = false;
      if ((Has(ProtectedProp, ppProtectionTextObjects) && (atPos->Mode & kProtecting) != 0) ||
                 (Has(ProtectedProp, ppIsInsertpoint) && type == doc::qzobjMergeField) ||
                 (Has(ProtectedProp, ppIsBookmark) && type == qzobjBookmark) ||
                 (Has(ProtectedProp, ppIsHyperlink) && type == qzobjHyperlink)) {
        hit = true;
      } else if (Has(ProtectedProp, ppIsTextObjectCustom) && type == doc::qzobjTextObject) {
        // Names are compared without regard to case. A plain name such as "page" ends the choice
        // here, so ppIsTextObject is not consulted for it even when both rules are set.
        hit = std::none_of(std::begin(kPlainFieldNames), std::end(kPlainFieldNames),
                           [&](const char* name) { return Lower(atPos->Name) == Lower(name); });
      } else if ((Has(ProtectedProp, ppIsTextObject) && type == doc::qzobjTextObject) ||
                 (Has(ProtectedProp, ppIsImageObject) && type == qzobjImage)) {
        hit = true;
      }
      if (hit) result |= objectBits;
    }
    // Runs even after an earlier stage has decided. Positions without a stored metric are not
    // treated as invisible.
    if (Has(ProtectedProp, ppIsInvisible) && position < par->CharCount &&
        static_cast<std::size_t>(position) < par->CharMetrics.size() &&
        par->CharMetrics[static_cast<std::size_t>(position)].Width == 0)
      result |= QZProtect(qzNoOverwrite) | QZProtect(qzNoDeleteChar);
    // At the very end of the text, inserting is released so that a document ending in protected
    // text can be continued; the other bits stay.
    if (Has(ProtectedProp, ppAllowEditAtTextEnd) && result != 0 && position >= par->CharCount &&
        par->NextParInDocument() == nullptr)
      result &= static_cast<TQZProtectedMode>(~(QZProtect(qzNoInsertPar) | QZProtect(qzNoInsertChar)));
    // Needs the bits gathered so far, so it comes after the stages that set them: a protected
    // first character also bars typing in front of it.
    if (Has(ProtectedProp, ppNoEditBeforeProtection) && position == 0 && (result & QZProtect(qzNoOverwrite)) != 0)
      result |= QZProtect(qzNoInsertChar);
  }
  // The handler is called for unprotected positions under ppCheckAllText alone. The early returns
  // above, for switched-off protection, read-only blocks and protected paragraphs, do not reach
  // it.
  if ((Has(ProtectedProp, ppCheckAllText) || result != 0) && OnCheckProtection)
    OnCheckProtection(this, par, position, result, checkClearSelection);
  return result;
}

// Tests the paragraph mark and the character positions of each row and its descendants, and stops
// at the first one that may not be deleted. With onlySelected, a row counts if it is selected
// itself or has the cell-selected state.
bool TQZRTFEngineBasis::ContainsUndeletable(TParagraph* table, bool onlySelected) {
  if (protectionOff_ >= 1 || table == nullptr) return false;
  for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling) {
    if (onlySelected && !row->HasState(parstate::Selected) && !row->HasState(parstate::CellSelected)) continue;
    for (TParagraph* p = row; p != nullptr && (p == row || p->IsDescendantOf(row)); p = p->NextParInDocument()) {
      if ((GetProtection(p, 0, true) & QZProtect(qzNoDeletePar)) != 0) return true;
      // The end position is included, since GetProtection can forbid deletion there as well, for
      // instance outside an edit field.
      for (int i = 0; i <= p->CharCount; ++i)
        if ((GetProtection(p, i, true) & QZProtect(qzNoDeleteChar)) != 0) return true;
    }
  }
  return false;
}

// Returns 1 if the first position comes before or equals the second, 2 if it comes after, and 0 if
// a paragraph is null or the blocks differ. In one paragraph, 3 and 5 give 1, as do 4 and 4.
// Otherwise the cost grows with the distance to the end of the walk.
int TQZRTFEngineBasis::ComparePositions(TParagraph* par1, TParagraph* par2, int pos1, int pos2) {
  if (par1 == nullptr || par2 == nullptr || par1->DataBlock() != par2->DataBlock()) return 0;
  if (par1 == par2) return pos1 <= pos2 ? 1 : 2;
  for (TParagraph* p = par1->NextPar(); p != nullptr; p = p->NextPar())
    if (p == par2) return 1;
  return 2;
}

// Walks back from the position, across paragraph borders, to the nearest opening object whose pair
// is not closed before the position. Null means that no pair of these types encloses it.
qz::TQZTextObj* TQZRTFEngineBasis::FindEnclosingObject(TParagraph* par, int position, TQZObjTypeSet types) {
  int depth = 0;
  for (TParagraph* p = par; p != nullptr; p = p->PrevPar()) {
    // The object at the position itself is left out, and a position past the end is clamped to the
    // last character.
    const int start = p == par ? std::min(position, p->CharCount) - 1 : p->CharCount - 1;
    if (!p->HasObjects(false, types)) continue;
    for (int i = start; i >= 0; --i) {
      qz::TQZTextObj* obj = p->ObjectAt(i);
      if (obj == nullptr || !QZInObjTypeSet(types, obj->ObjType) || (obj->Mode & kQZObjModePaired) == 0) continue;
      // With open A, open B, close B before the position, close B raises depth to 1, open B lowers
      // it to 0, and open A is returned. Pairs are matched by counting and not by PairNumber, so
      // pairs of the requested types must nest.
      if (IsClosing(obj)) {
        ++depth;
      } else if (IsOpening(obj)) {
        if (depth == 0) return obj;
        --depth;
      }
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- positioned objects

void TQZRTFEngineBasis::AddPositionedObject(const pw::TRect& rect, qz::TQZObject* object) {
  positioned_.push_back({rect, object});
  // The back-pointer ties the object to this engine; it must be cut through ReleaseObject or
  // ClearPositionedObjects before either side goes away.
  if (object != nullptr) object->Engine = this;
}

void TQZRTFEngineBasis::ClearPositionedObjects() {
  for (TQZPositionedObject& entry : positioned_) {
    try {
      // An object that has since been given to another engine keeps that engine.
      if (entry.Object != nullptr && entry.Object->Engine == this) entry.Object->Engine = nullptr;
    } catch (...) {
      // A failing object must not keep the others.
    }
  }
  positioned_.clear();
}

void TQZRTFEngineBasis::ReleaseObject(qz::TQZObject* object) {
  if (object == nullptr) return;
  // Removes each entry of the object, since the same one may have been added with several
  // rectangles.
  std::erase_if(positioned_, [&](const TQZPositionedObject& entry) {
    if (entry.Object != object) return false;
    try {
      if (object->Engine == this) object->Engine = nullptr;
    } catch (...) {
    }
    return true;
  });
}

// The result tells whether there was an object to paint, not whether something was drawn. The
// stored rectangles are shifted by x and y and stay unchanged themselves.
bool TQZRTFEngineBasis::PaintExtraObjects(pw::TCanvas* canvas, int x, int y) {
  if (canvas == nullptr) return false;
  bool any = false;
  for (const TQZPositionedObject& entry : positioned_) {
    if (entry.Object == nullptr) continue;
    any = true;
    PaintObject(*canvas, *entry.Object, entry.Rect.Offset(x, y));
  }
  return any;
}

// Draws nothing in the base.
void TQZRTFEngineBasis::PaintObject(pw::TCanvas&, qz::TQZObject&, const pw::TRect&) {}

// ---------------------------------------------------------------- load and save

AnsiString TQZRTFEngineBasis::WithExtraOptions(const AnsiString& format) const {
  // The first option follows the format name directly and later ones follow a comma: with extra
  // "-opt", "RTF" becomes "RTF-opt" and "RTF-a" becomes "RTF-a,-opt".
  if (SuppressExtraOptions || ExtraFormatOptions.empty()) return format;
  if (format.find('-') == AnsiString::npos) return format + ExtraFormatOptions;
  return format + "," + ExtraFormatOptions;
}

// Reduces 16-bit text if asked, notifies the control, runs the bound load routine and then repairs
// the active block, so that the control's after-load notice finds a valid one. That notice also
// follows a load that returned false.
bool TQZRTFEngineBasis::LoadFromStream(pw::TStream& stream, int loadFlag,
                                       const std::function<void(void*)>& callback, void* callbackObject,
                                       void* reader, bool readerFlag, const AnsiString& format) {
  doc::TQZRTFDataCollection* document = GetDocument();
  // "-zap1" and "-zap2" name text saved as 16-bit characters: every second byte is kept.
  const AnsiString lower = Lower(format);
  const bool zap1 = lower.find("-zap1") != AnsiString::npos;
  const bool zap2 = lower.find("-zap2") != AnsiString::npos;
  std::unique_ptr<pw::TMemoryStream> reduced;
  pw::TStream* source = &stream;
  if (zap1 || zap2) {
    std::vector<std::uint8_t> input;
    std::uint8_t chunk[65536];
    // Reads from the stream's current position to its end, so the caller's stream is used up even
    // if the load then fails.
    for (std::int32_t got; (got = stream.Read(chunk, sizeof chunk)) > 0;) input.insert(input.end(), chunk, chunk + got);
    // Halving rounds down, so an odd last byte is dropped and the index 2 * k + 1 below stays
    // inside the input.
    std::vector<std::uint8_t> output(input.size() / 2);
    // From bytes b0 to b5, "-zap2" keeps b1, b3, b5 and "-zap1" keeps b0, b3, b5. If both are
    // named, "-zap1" settles the first byte.
    for (std::size_t k = 0; k < output.size(); ++k)
      output[k] = zap1 && k == 0 ? input[0] : input[2 * k + 1];
    reduced = std::make_unique<pw::TMemoryStream>();
    for (std::size_t at = 0; at < output.size(); at += sizeof chunk)
      reduced->WriteBuffer(output.data() + at, static_cast<std::int32_t>(std::min(output.size() - at, sizeof chunk)));
    // Back to the start, or the reader would begin at the end of the copy.
    reduced->SetPosition(0);
    source = reduced.get();
  }
  if (LinkedControl != nullptr) LinkedControl->NotifyLoadSave(qzlsBeforeLoad);
  TQZEngineLoad load;
  load.Stream = source;
  load.Block = activeBlock_;
  load.LoadFlag = loadFlag;
  load.Callback = callback;
  load.CallbackObject = callbackObject;
  load.Reader = reader;
  load.ReaderFlag = readerFlag;
  std::copy(std::begin(LoadValues), std::end(LoadValues), load.LoadValues);
  load.DefaultFormat = TextLoadFormat;
  load.FileNameHint = FileNameHint;
  load.LastFileName = LastFileName;
  // An empty format falls back to TextLoadFormat before the extra options are added, so they apply
  // in both cases.
  load.Format = WithExtraOptions(format.empty() ? TextLoadFormat : format);
  const bool loaded = LoadProc() ? LoadProc()(*document, load) : false;
  // The first successful load shows the body. The field is set directly, so unlike the branch
  // below it sends no block-change notice.
  if (loaded && activeBlock_ == nullptr) {
    activeBlock_ = GetBodyBlock();
    activeKind_ = activeBlock_->Kind;
  } else if (activeBlock_ != nullptr && !document->ContainsBlock(activeBlock_)) {
    SetActiveBlock(GetBodyBlock());
  }
  if (LinkedControl != nullptr) LinkedControl->NotifyLoadSave(qzlsAfterLoad);
  return loaded;
}

// Saves the active block, which may be null, in TextSaveFormat unless a format is given. The
// control hears the after-save code whether or not the save succeeded.
bool TQZRTFEngineBasis::SaveToStream(pw::TStream& stream, const AnsiString& format) {
  doc::TQZRTFDataCollection* document = GetDocument();
  if (LinkedControl != nullptr) LinkedControl->NotifyLoadSave(qzlsBeforeSave);
  TQZEngineSave save{.Stream = &stream, .Block = activeBlock_, .WriterOptions = WriterOptions,
                     .SaveValue = SaveValue, .FileNameHint = FileNameHint,
                     .Format = WithExtraOptions(format.empty() ? TextSaveFormat : format)};
  const bool saved = SaveProc() ? SaveProc()(*document, save) : false;
  if (LinkedControl != nullptr) LinkedControl->NotifyLoadSave(qzlsAfterSave);
  return saved;
}

// Unlike SaveToStream it sends the control no load/save codes.
bool TQZRTFEngineBasis::SaveSelectionToStream(pw::TStream& stream, const AnsiString& format) {
  TQZEngineSave save{.Stream = &stream, .Block = activeBlock_, .WriterOptions = WriterOptions,
                     .SaveValue = SaveValue, .FileNameHint = FileNameHint,
                     .Format = WithExtraOptions(format.empty() ? TextSaveFormat : format),
                     .SelectionOnly = true};
  return SaveProc() ? SaveProc()(*GetDocument(), save) : false;
}

void TQZRTFEngineBasis::SetBasePath(const AnsiString& path) {
  // Trailing separators are stripped in a loop, so "docs//" becomes "docs" and a lone "/" becomes
  // empty; code that joins a name to the path must add the separator itself.
  basePath_ = path;
  while (!basePath_.empty() && (basePath_.back() == '\\' || basePath_.back() == '/')) basePath_.pop_back();
}

}  // namespace qz::fmt
