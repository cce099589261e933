/*
 * Builds the rich text editor control around a paint engine and ties together its window, its
 * document and the events it offers. Settings can be made before any document exists: they rest in
 * kept fields and own objects, and DoInitializedRTFData moves them into the document once the
 * engine reports one. From then on the setters write both places. The engine calls back through
 * hooks set in the constructor, and the editor passes some of these calls on to its own event
 * handlers. Work that must wait goes through PostDelayedUpdate, which needs a window. An editor
 * can also be the slave of another one and show the master's document.
 */
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"

#include <string>

#include "platform/gfx/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/menus.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/form.h"
#include "richtext/document/blob_contents.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/print_parameter.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/font_stack.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/line_painter.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

// Window styles CreateParams works with.
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_EX_TRANSPARENT = 0x00000020;
constexpr std::uint32_t WS_EX_ACCEPTFILES = 0x00000010;

}  // namespace

// Returns a reference to the one shared pointer, so callers assign through it as well as read it.
// It owns nothing; the destructor sets it back to null when it still points at the editor being
// destroyed.
TQZCustomRtfEdit*& CurrentEditor() {
  static TQZCustomRtfEdit* current = nullptr;
  return current;
}

TQZCustomRtfEdit::TQZCustomRtfEdit(pw::TComponent* owner) : fmt::TQZCustomRTFControl(owner) {
  QZEditorStartup();
  keptFormatOptions_ = doc::qzDisableAutosizeTables;
  OldWindows = false;  // every system this runs on is newer than version 4
  keptWriteObjectMode_ = wobRTF;
  scrollBars_ = TQZScrollStyle::ssBoth;
  WantTabs = true;
  WantReturns = true;
  ControlStyle().Exclude(pw::TControlStyleItem::csAcceptsControls);
  ControlStyle().Exclude(pw::TControlStyleItem::csSetCaption);
  ControlStyle().Include(pw::TControlStyleItem::csCaptureMouse);
  ControlStyle().Include(pw::TControlStyleItem::csClickEvents);
  ControlStyle().Include(pw::TControlStyleItem::csDoubleClicks);
  paperDefinitions_ = std::make_unique<TQZPaperDefinitionCollection>(this);
  drawFrame_ = std::make_unique<TQZDrawFrameVar>();
  // The engine has to exist before the caret, the hooks and the stored contents, which all take it
  // or reach into it, and before the offset setters below, which write straight into its fields.
  engine_ = std::make_unique<paint::TQZRTFEnginePaint>(nullptr);
  engine_->EditorControl = this;
  caret_ = std::make_unique<TQZCaret>(this, engine_.get());
  WireEngine();
  HyperLinkCursor = pw::crArrow;
  TextObjectCursor = pw::crHandPoint;
  storedContents_ = std::make_unique<doc::TQZRTFBlobContents>(engine_.get());
  ownHeader_ = std::make_unique<TTextHeader>();
  ownRTFVariables_ = std::make_unique<TQZRTFExtraDataCollection>();
  ownPrintParameter_ = std::make_unique<doc::TQZPrintParameter>();
  // A mask with one bit per object code, so at the start hyperlinks are the one kind whose bit is
  // set. Further kinds are added by or-ing in 1u << code.
  ClickableCodes = 1u << qzobjHyperlink;
  PrimaryButton = 1;  // the platform reports no swapped mouse buttons
  VertScrollScale = HorzScrollScale = 1.0f;
  ClipboardFormatNative = pw::RegisterClipboardFormat("SCRIVLO Format");
  ClipboardFormatHTML = pw::RegisterClipboardFormat("HTML Format");
  ClipboardFormatRTF = pw::RegisterClipboardFormat("Rich Text Format");
  SetParentFont(true);
  font_ = std::make_unique<TQZFont>();
  font_->SetDefaults();
  ClipboardFormatNativeX = pw::RegisterClipboardFormat("SCRIVLO_X_Format");
  // Each setter posts QZUPD_ARRANGE, which is lost: there is no window yet.
  SetXOffset(144);
  SetXBetween(144);
  SetYOffset(144);
  SetYBetween(144);
  presetAutoZoomColumns_ = 3;
  presetLayoutMode_ = 7;
  engine_->YOffsetNormal = 0;
  engine_->EditOptions = kQZInitialEditOptions;
}

// The engine calls back only through these hooks, each with the editor as its context.
void TQZCustomRtfEdit::WireEngine() {
  // The lambdas hold a bare pointer to this editor. That works because the editor owns the engine
  // and resets it in its own destructor, so no hook can outlast the object it calls.
  paint::TQZRTFEnginePaint& e = *engine_;
  e.ControlInitializePar = [this](pw::TObject*, fmt::TQZRTFEngineBasis* engine, TParagraph* par,
                                  qz::TQZRTFDataBlock* block) { DoBeforeInitializePar(engine, par, block); };
  e.OnLeaveDataBlock = [this](fmt::TQZRTFEngineBasis*, qz::TQZRTFDataBlock* current, bool& allowed,
                              qz::TQZRTFDataBlock* target) { DoLeaveRTFDataBlock(current, allowed, target); };
  e.BeforeOwnDocument = [this](fmt::TQZRTFEngineBasis*) { DoInitializeRTFDataObject(); };
  e.AfterOwnDocument = [this](fmt::TQZRTFEngineBasis*) { DoInitializedRTFData(); };
  e.AfterOwnProps = [this](fmt::TQZRTFEngineBasis*) { NoOperation(); };
  e.OnZoomChanged = [this](fmt::TQZRTFEngineBasis*) { DoChangeZooming(); };
  e.OnBeforeDesktopPaint = [this](fmt::TQZRTFEngineBasis*, pw::TBitmap* bitmap) { BeforeEnginePaint(bitmap); };
  e.OnDesktopPaintDone = [this](fmt::TQZRTFEngineBasis*) { EnginePaintDone(); };
  e.OnInvalidateWindowBox = [this](const pw::TRect& box) { InvalidateClientBox(box); };
  e.OnAfterDesktopPaint = [this](fmt::TQZRTFEngineBasis*) { AfterEnginePaint(); };
  e.OnNotify = [this](fmt::TQZRTFEngineBasis* engine, int& code, qz::TQZRTFDataBlock* block) {
    EngineNotify(engine, code, block);
  };
}

std::unique_ptr<TQZCustomRtfEdit> TQZCustomRtfEdit::CreateOffscreen() {
  auto editor = std::make_unique<TQZCustomRtfEdit>(nullptr);
  editor->MarkOffscreen();
  return editor;
}

// Setting documentInitialized_ up front has two effects: CreateWnd will not call Loaded, and
// DoInitializedRTFData returns after its event, without copying the kept settings or hooking the
// document's requests. The option getters read the document as soon as the engine has one.
void TQZCustomRtfEdit::MarkOffscreen() {
  documentInitialized_ = true;
  synchronousUpdates_ = true;
}

void TQZCustomRtfEdit::BeforeDestruction() {
  // From here on SetParent creates no window and SetBounds does no layout, even if the base class
  // calls them during teardown.
  destroying_ = true;
  caret_->Release();
  ClearPostedUpdates();
  if (slaveEditor_ != nullptr) {
    // The slave is unlinked while this editor's engine and document are still alive, because
    // SetMasterEditor makes the slave's engine let go of a document that belongs here.
    slaveEditor_->SetMasterEditor(nullptr);
    slaveEditor_ = nullptr;
  }
}

TQZCustomRtfEdit::~TQZCustomRtfEdit() {
  *alive_ = false;
  // Repeats steps of BeforeDestruction so that the destructor also works when it runs alone, as
  // when a unique_ptr from CreateOffscreen goes out of scope. After a first pass slaveEditor_ is
  // already null and the unlinking is skipped.
  destroying_ = true;
  KillRepaintTimer();
  ClearPostedUpdates();
  try {
    if (slaveEditor_ != nullptr) {
      slaveEditor_->SetMasterEditor(nullptr);
      slaveEditor_ = nullptr;
    }
  } catch (...) {
    // Unlinking the slave must not stop the destruction.
  }
  if (masterEditor_ != nullptr) {
    // A slave that goes first leaves its master without a dangling slave.
    if (masterEditor_->slaveEditor_ == this) masterEditor_->slaveEditor_ = nullptr;
    masterEditor_->RemoveFreeNotification(this);
    masterEditor_ = nullptr;
  }
  if (CurrentEditor() == this) CurrentEditor() = nullptr;
  // Walks a copy, because RemoveLinksTo may lead to changes in EditBoxLinks, which would
  // invalidate the iterators of a loop over the member itself.
  const std::vector<TQZEditBoxLinkCollection*> links = EditBoxLinks;
  for (TQZEditBoxLinkCollection* collection : links) collection->RemoveLinksTo(this);
  EditBoxLinks.clear();
  drawFrame_.reset();
  // The caret was built with a raw pointer to the engine, so it is released and freed before the
  // engine goes.
  caret_->Release();
  caret_.reset();
  engine_.reset();
  paperDefinitions_.reset();
  CharAttrStack.clear();
  storedContents_.reset();
  ownHeader_.reset();
  ownRTFVariables_.reset();
  ownPrintParameter_.reset();
  font_.reset();
}

// ---------------------------------------------------------------- the window

void TQZCustomRtfEdit::CreateParams(CreateParamsRec& params) {
  // Bits are added to whatever the record already holds; WS_TABSTOP is the one bit that is also
  // cleared. For example, ssBoth with bsSingle adds WS_HSCROLL, WS_VSCROLL and WS_BORDER, while
  // ssVertical adds WS_VSCROLL and leaves the horizontal bit as it was.
  if (transparent_) params.ExStyle |= WS_EX_TRANSPARENT;
  if (TabStop()) {
    params.Style |= WS_TABSTOP | WS_CLIPCHILDREN;
  } else {
    params.Style &= ~WS_TABSTOP;
    params.Style |= WS_CLIPCHILDREN;
  }
  if (acceptFiles_) params.ExStyle |= WS_EX_ACCEPTFILES;
  if (borderStyle_ == pw::TBorderStyle::bsSingle) params.Style |= WS_BORDER;
  if (scrollBars_ == TQZScrollStyle::ssHorizontal || scrollBars_ == TQZScrollStyle::ssBoth) params.Style |= pw::WS_HSCROLL;
  if (scrollBars_ == TQZScrollStyle::ssVertical || scrollBars_ == TQZScrollStyle::ssBoth) params.Style |= pw::WS_VSCROLL;
}

void TQZCustomRtfEdit::CreateWnd() {
  // SetParent calls this for each parent that is not null, so moving from one parent to another
  // finds the window already there and keeps it. The flag is set before the work below, so a
  // nested call returns at once.
  if (windowCreated_) return;
  windowCreated_ = true;
  ++windowGeneration_;
  // The window's bars come from its styles and take their room before the first layout.
  CreateParamsRec params;
  CreateParams(params);
  pw::ShowScrollBar(this, pw::SB_HORZ, (params.Style & pw::WS_HSCROLL) != 0);
  pw::ShowScrollBar(this, pw::SB_VERT, (params.Style & pw::WS_VSCROLL) != 0);
  // An editor made in code is not streamed from a form, so nothing has called Loaded by the time
  // its window appears. The three tests keep it from running twice, during streaming, or for an
  // offscreen editor.
  if (!documentInitialized_ && !loaded_ && !IsLoading()) Loaded();
  Resize();
  caret_->SetVisible(true);
  // A body made while there was no window could not be shown then. It is checked and invalidated
  // now, after Resize has given the view its size, and the flag is cleared so that this happens
  // once.
  if (BodyCreatedWithoutWindow) {
    CheckHasBody();
    Invalidate();
    BodyCreatedWithoutWindow = false;
  }
  PostDelayedUpdate(QZUPD_REFORMAT);
  PostDelayedUpdate(QZUPD_REPAINT);
}

// Undoes CreateWnd, but leaves the document and the engine alone, so the same editor can get a
// window again. Updates still waiting are dropped, since they were posted for the window that
// goes.
void TQZCustomRtfEdit::DestroyWnd() {
  if (!windowCreated_) return;
  caret_->Release();
  KillRepaintTimer();
  windowCreated_ = false;
  ClearPostedUpdates();
}

// Window styles are read in CreateWnd, so a changed style needs a new window. Without a window
// this does nothing: the setter has stored its value and the first CreateWnd will use it. With
// one, pending updates are dropped and CreateWnd posts a fresh reformat and repaint.
void TQZCustomRtfEdit::RecreateWnd() {
  if (!windowCreated_) return;
  DestroyWnd();
  CreateWnd();
}

// The parent decides whether there is a window: getting one creates it, losing it destroys it. The
// base class is told first, so the new parent is in place when CreateWnd runs its layout.
void TQZCustomRtfEdit::SetParent(pw::TWinControl* parent) {
  fmt::TQZCustomRTFControl::SetParent(parent);
  if (parent != nullptr && !destroying_)
    CreateWnd();
  else if (parent == nullptr)
    DestroyWnd();
}

void TQZCustomRtfEdit::SetBounds(int left, int top, int width, int height) {
  // The sizes are compared before the base call, which stores the new ones. Moving a 300 by 200
  // editor to another position at the same size gives false here and costs no new layout.
  const bool resized = width != Width() || height != Height();
  fmt::TQZCustomRTFControl::SetBounds(left, top, width, height);
  if (resized && windowCreated_ && !destroying_) Resize();
}

void TQZCustomRtfEdit::SetScrollBars(TQZScrollStyle value) {
  if (value == scrollBars_) return;
  scrollBars_ = value;
  RecreateWnd();
}

void TQZCustomRtfEdit::SetBorderStyle(pw::TBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  RecreateWnd();
}

void TQZCustomRtfEdit::SetAcceptFiles(bool value) {
  if (value == acceptFiles_) return;
  acceptFiles_ = value;
  RecreateWnd();
}

void TQZCustomRtfEdit::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  RecreateWnd();
}

void TQZCustomRtfEdit::SetGraphicPopupMenu(pw::TComponent* menu) {
  // The registration moves from the old menu to the new one, so Notification hears when the
  // current menu is freed and clears the pointer. Passing null just unregisters. The menu is not
  // owned.
  if (GraphicPopupMenu != nullptr) GraphicPopupMenu->RemoveFreeNotification(this);
  GraphicPopupMenu = menu;
  if (menu != nullptr) menu->FreeNotification(this);
}

void TQZCustomRtfEdit::Notification(pw::TComponent* component, pw::TOperation operation) {
  fmt::TQZCustomRTFControl::Notification(component, operation);
  // Only removals matter here. Each borrowed pointer is compared on its own, without else, because
  // one component may be held in more than one of them.
  if (operation != pw::TOperation::opRemove) return;
  if (component == GraphicPopupMenu) GraphicPopupMenu = nullptr;
  if (component == PopupMenu) PopupMenu = nullptr;
  if (component == masterEditor_) {
    // The master goes: this editor keeps or makes a document of its own.
    engine_->LinkedControl = nullptr;
    engine_->DetachDocument();
    masterEditor_ = nullptr;
  }
}

// ---------------------------------------------------------------- the control base

doc::TQZRTFDataCollection* TQZCustomRtfEdit::GetDocument() { return engine_->GetDocument(); }

qz::TQZRTFEngineBasis* TQZCustomRtfEdit::GetEngine() { return engine_.get(); }

void TQZCustomRtfEdit::NotifyLoadSave(int stage) {
  // The copy lets a collection add or remove links while it is being notified without upsetting
  // this loop.
  const std::vector<TQZEditBoxLinkCollection*> links = EditBoxLinks;
  for (TQZEditBoxLinkCollection* collection : links) collection->Notify(this, stage);
}

// ---------------------------------------------------------------- master and slave

void TQZCustomRtfEdit::SetMasterEditor(TQZCustomRtfEdit* editor) {
  // Links are undone before new ones are made: the engine's link first, then the old master's back
  // pointer, which is cleared only if it still names this editor, then the free notification.
  // Passing null ends there with the document detached. While the form is still loading, the new
  // master is just remembered and registered for its removal; engine and back pointer stay
  // unlinked.
  if (editor == masterEditor_) return;
  engine_->LinkedControl = nullptr;
  if (masterEditor_ != nullptr) {
    if (masterEditor_->slaveEditor_ == this) masterEditor_->slaveEditor_ = nullptr;
    masterEditor_->RemoveFreeNotification(this);
  }
  masterEditor_ = editor;
  if (editor == nullptr) {
    // The master's document is not this editor's: let go of it.
    engine_->DetachDocument();
    return;
  }
  editor->FreeNotification(this);
  if (IsLoading()) return;
  // The engine must drop the document it has before it is linked, so that it works on the master's
  // document from then on.
  engine_->DetachDocument();
  engine_->LinkedControl = editor;
  editor->slaveEditor_ = this;
}

// ---------------------------------------------------------------- the document

void TQZCustomRtfEdit::DoInitializeRTFDataObject() {
  // The handler has three ways to answer. A document is taken over together with the given props,
  // which may be null; props alone are handed to the engine for the document it makes itself; and
  // if both stay null the engine goes on as if there were no handler.
  if (!OnInitializeRTFDataObject) return;
  doc::TQZRTFDataCollection* document = nullptr;
  TQZRTFProps* props = nullptr;
  OnInitializeRTFDataObject(this, document, props);
  if (document != nullptr) {
    engine_->SetDocument(document, props);
    // The engine makes no document of its own now, so it calls no after-hook either.
    DoInitializedRTFData();
  } else if (props != nullptr) {
    engine_->GivenProps = props;
  }
}

void TQZCustomRtfEdit::DoInitializedRTFData() {
  doc::TQZRTFDataCollection* document = engine_->GetDocument();
  // The event fires on every call, even with a null document, whereas the setup below runs once
  // per editor. A handler must therefore cope with null arguments and with being called again.
  if (OnInitializedRTFData) {
    TQZRTFProps* props = document != nullptr ? document->Props : nullptr;
    OnInitializedRTFData(this, document, props);
  }
  if (documentInitialized_ || document == nullptr) return;
  // This must come before the setters further down. They forward to the document only when the
  // flag is set; without it they would merely store the kept values again and the document would
  // keep its defaults.
  documentInitialized_ = true;
  // A cursor that already has an engine, as in a document handed over by the handler, keeps it.
  if (document->GetCursor().GetRTFEngine() == nullptr) document->GetCursor().SetRTFEngine(engine_.get());
  document->Header->Assign(*ownHeader_);
  if (document->Variables != nullptr) {
    // Clearing first makes the document's variables match ownRTFVariables_ exactly and in the same
    // order; with none there, the document ends up with none.
    document->Variables->Clear();
    for (int i = 0; i < ownRTFVariables_->Count(); ++i) document->Variables->Add()->Assign(*ownRTFVariables_->GetItem(i));
  }
  document->PrintParameters().Assign(*ownPrintParameter_);
  SetFormatOptions(keptFormatOptions_);
  SetFormatOptionsEx(keptFormatOptionsEx_);
  SetFormatOptionsEx2(keptFormatOptionsEx2_);
  SetAsWebpage(keptAsWebpage_);
  document->OnRequestStyle = keptOnRequestStyle_;
  // The wrappers look at the editor's handler at each call, so one assigned or removed later takes
  // effect without touching the document. With no handler the ok flag keeps the value the caller
  // gave it. The two hooks that follow work in the same way.
  document->OnRequestHTTPImage = [this](doc::TQZRTFDataCollection* d, fmt::TScrivloReaderWriter* r,
                                        const AnsiString& path, const AnsiString& url, qz::TQZTextObj* obj,
                                        bool& ok) {
    if (OnRequestHTTPImage) OnRequestHTTPImage(d, r, path, url, obj, ok);
  };
  document->OnRequestHTTPString = [this](doc::TQZRTFDataCollection* d, fmt::TScrivloReaderWriter* r,
                                         const AnsiString& path, const AnsiString& url, AnsiString& text,
                                         bool& ok) {
    if (OnRequestHTTPString) OnRequestHTTPString(d, r, path, url, text, ok);
  };
  document->OnPrepareImageforSaving = [this](doc::TQZRTFDataCollection* d, fmt::TScrivloReaderWriter* w,
                                             qz::TQZTextObj* obj, bool& dontSave) {
    if (OnPrepareImageforSaving) OnPrepareImageforSaving(d, w, obj, dontSave);
  };
  SetWriteObjectMode(keptWriteObjectMode_);
}

// Once the document is set up its own value is the answer, so a change made directly on the
// document shows here, even though keptFormatOptions_ still holds the last value set through the
// editor.
std::uint32_t TQZCustomRtfEdit::GetFormatOptions() {
  return documentInitialized_ && engine_->HasDocument() ? engine_->GetDocument()->FormatOptions : keptFormatOptions_;
}

void TQZCustomRtfEdit::SetFormatOptions(std::uint32_t value) {
  // The value is kept in any case, so one set early reaches the document through
  // DoInitializedRTFData. Unlike the Ex setters, this one also calls FormatOptionsChanged so that
  // the document can react to the new options.
  keptFormatOptions_ = value;
  if (!documentInitialized_ || !engine_->HasDocument()) return;
  doc::TQZRTFDataCollection* document = engine_->GetDocument();
  document->FormatOptions = value;
  document->FormatOptionsChanged();
}

std::uint32_t TQZCustomRtfEdit::GetFormatOptionsEx() {
  return documentInitialized_ && engine_->HasDocument() ? engine_->GetDocument()->FormatOptionsEx
                                                         : keptFormatOptionsEx_;
}

void TQZCustomRtfEdit::SetFormatOptionsEx(std::uint32_t value) {
  keptFormatOptionsEx_ = value;
  if (documentInitialized_ && engine_->HasDocument()) engine_->GetDocument()->FormatOptionsEx = value;
}

std::uint16_t TQZCustomRtfEdit::GetFormatOptionsEx2() {
  return documentInitialized_ && engine_->HasDocument() ? engine_->GetDocument()->FormatOptionsEx2
                                                         : keptFormatOptionsEx2_;
}

void TQZCustomRtfEdit::SetFormatOptionsEx2(std::uint16_t value) {
  keptFormatOptionsEx2_ = value;
  if (documentInitialized_ && engine_->HasDocument()) engine_->GetDocument()->FormatOptionsEx2 = value;
}

std::uint8_t TQZCustomRtfEdit::GetAsWebpage() {
  return documentInitialized_ && engine_->HasDocument() ? engine_->GetDocument()->AsWebpage : keptAsWebpage_;
}

void TQZCustomRtfEdit::SetAsWebpage(std::uint8_t value) {
  keptAsWebpage_ = value;
  if (documentInitialized_ && engine_->HasDocument()) engine_->GetDocument()->AsWebpage = value;
}

// Reads the kept value and not the document, because the two can differ: see the range check in
// SetWriteObjectMode.
std::uint8_t TQZCustomRtfEdit::GetWriteObjectMode() { return keptWriteObjectMode_; }

// Values 0 to 5 are passed on as the document's mode. A higher one, say 6, is kept and returned by
// the getter, but the document stays in the mode it had.
void TQZCustomRtfEdit::SetWriteObjectMode(std::uint8_t value) {
  keptWriteObjectMode_ = value;
  if (documentInitialized_ && engine_->HasDocument() && value <= 5)
    engine_->GetDocument()->WriteObjectMode = static_cast<doc::TQZObjectWriteRTFModeGlobal>(value);
}

TQZCustomRtfEdit::TQZRequestStyle TQZCustomRtfEdit::GetOnRequestStyle() {
  return documentInitialized_ && engine_->HasDocument() ? engine_->GetDocument()->OnRequestStyle : keptOnRequestStyle_;
}

void TQZCustomRtfEdit::SetOnRequestStyle(TQZRequestStyle handler) {
  // The handler is copied into the kept field first and moved into the document last; the other
  // way round the kept field would receive an emptied function.
  keptOnRequestStyle_ = handler;
  if (documentInitialized_ && engine_->HasDocument()) engine_->GetDocument()->OnRequestStyle = std::move(handler);
}

// ---------------------------------------------------------------- view settings

std::int32_t TQZCustomRtfEdit::GetXOffset() const { return engine_->XOffset; }
std::int32_t TQZCustomRtfEdit::GetYOffset() const { return engine_->YOffset; }
std::int32_t TQZCustomRtfEdit::GetXBetween() const { return engine_->XBetween; }
std::int32_t TQZCustomRtfEdit::GetYBetween() const { return engine_->YBetween; }

// A view value the page positions depend on: they are computed again in a later turn.
void TQZCustomRtfEdit::SetArrangedValue(std::int32_t& field, std::int32_t value) {
  // The field is a reference into the engine, so the new value is visible at once, while the page
  // positions stay as they were until the posted arrange has run.
  field = value;
  PostDelayedUpdate(QZUPD_ARRANGE);
}

void TQZCustomRtfEdit::SetXOffset(std::int32_t value) { SetArrangedValue(engine_->XOffset, value); }

void TQZCustomRtfEdit::SetYOffset(std::int32_t value) { SetArrangedValue(engine_->YOffset, value); }

void TQZCustomRtfEdit::SetXBetween(std::int32_t value) { SetArrangedValue(engine_->XBetween, value); }

void TQZCustomRtfEdit::SetYBetween(std::int32_t value) { SetArrangedValue(engine_->YBetween, value); }

// ---------------------------------------------------------------- engine hooks and events


void TQZCustomRtfEdit::DoLeaveRTFDataBlock(qz::TQZRTFDataBlock* current, bool& allowed, qz::TQZRTFDataBlock* target) {
  if (OnLeaveRTFDataBlock) OnLeaveRTFDataBlock(this, current, allowed, target);
}

void TQZCustomRtfEdit::DoChangeZooming() {
  if (OnChangeZooming) OnChangeZooming(this);
}

void TQZCustomRtfEdit::DoEditFieldFocus(const AnsiString& name, bool entering, qz::TQZTextObj* field, bool& abort) {
  if (OnEditFieldFocus) OnEditFieldFocus(this, name, entering, field, abort);
}

void TQZCustomRtfEdit::DoEditStateChanged() {
  if (OnEditStateChanged) OnEditStateChanged(this);
}

void TQZCustomRtfEdit::DoUndoStateChanged() {
  if (OnUndoStateChanged) OnUndoStateChanged(this);
}

// The flag lives in the document, where the object operations set it too.
void TQZCustomRtfEdit::SetModified(bool value) {
  doc::TQZRTFDataCollection* document = GetDocument();
  // Setting the same value again posts nothing, so a run of keystrokes leads to one QZUPD_MODIFIED
  // with 1, and the next comes only after the flag has been reset. Without a document the call has
  // no effect.
  if (document == nullptr || value == document->Modified) return;
  document->Modified = value;
  PostDelayedUpdate(QZUPD_MODIFIED, value ? 1 : 0);
}

bool TQZCustomRtfEdit::GetModified() {
  const doc::TQZRTFDataCollection* document = GetDocument();
  return document != nullptr && document->Modified;
}

void TQZCustomRtfEdit::SetReadonly(bool value) { ReadonlyValue = value; }

// Inside an update bracket protection is off and the text reads as writable.
bool TQZCustomRtfEdit::GetReadonly() { return ReadonlyValue && engine_->ProtectionOffCount() == 0; }

bool TQZCustomRtfEdit::CanEdit() { return !GetReadonly(); }

bool TQZCustomRtfEdit::BeforeChange() {
  // Call this before altering the text and stop when it returns false. A refused change leaves the
  // modified flag as it was; an accepted one sets it before the change is made.
  if (GetReadonly()) return false;
  SetModified(true);
  return true;
}

void TQZCustomRtfEdit::DoChange() {
  // OnChange fires on every call, even when the flag was already set and SetModified returned
  // early.
  SetModified(true);
  if (OnChange) OnChange(this);
}

void TQZCustomRtfEdit::DoChangeSelection() {
  if (OnChangeSelection) OnChangeSelection(this);
}

void TQZCustomRtfEdit::CursorMoved() {
  TrackEditField();
  // With the active row shown inverted, moving to another row alters the picture although no text
  // changed. The buffered picture is then marked invalid before Invalidate, or the old highlight
  // would be painted again. Moves within one row compare equal and cost no repaint, and a null row
  // counts as a row of its own, so entering and leaving a table both repaint.
  if ((engine_->GetViewOptionsEx() & paint::qzInvertActiveRow) != 0 && engine_->HasDocument()) {
    TParagraph* par = engine_->GetDocument()->GetCursor().GetActivePar();
    TParagraph* row = par != nullptr ? par->ParentRow() : nullptr;
    if (row != LastActiveRow) {
      LastActiveRow = row;
      engine_->BufferValid = false;
      Invalidate();
    }
  }
  if (OnChangeCursorPos) OnChangeCursorPos(this);
}

// ---------------------------------------------------------------- painting and the view

void TQZCustomRtfEdit::UpdateEditState() { DoEditStateChanged(); }

// Edit boxes size themselves to their text only with edit-box modes; an editor without them
// keeps its size.

}  // namespace qz::editor
