// TQZCustomRtfEdit: the window control that shows one document page by page and lets the user
// edit it. It owns a paint engine (which owns, shares or borrows the document), a caret, the
// frame of a picked object, its paper sizes, and stand-ins for the page header, variables, print
// parameters and format options until the engine has made its document.
//
// Nothing reformats or repaints inside the change that needs it: every change posts an update
// code (QZUPD_...) through PostDelayedUpdate, which posts WM_QZDELAYEDUPDATE to the editor's own
// window; codes 1..200 are posted at most once while pending, so one turn of the message loop
// costs one reformat, one repaint and one caret update however many changes asked for them.
// The engine talks back only through the hooks the constructor wires to the virtual operations
// below.
//
// The window: the platform gives every windowed control its handle at construction, so the
// editor keeps "has a window" itself. CreateWnd runs when the editor gets a parent (or when
// called directly, as tests do), DestroyWnd when it loses it; RecreateWnd runs both. Without a
// window, posted codes are lost and the window timer cannot run.
//
// Files: construction, wiring and the window in editor_control.cpp; the deferred updates, the
// engine notifications, the timer and the update bracket in deferred_updates.cpp; the caret,
// selection and text interface in editor_caret_text.cpp; loading and saving in
// editor_load_save.cpp; painting, resizing and the view state in editor_paint.cpp; the scroll
// bars and the wheel in editor_scroll.cpp; focus, the active block and the window messages in
// editor_focus.cpp.
#ifndef RICHTEXT_EDITOR_EDITOR_CONTROL_H
#define RICHTEXT_EDITOR_EDITOR_CONTROL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/ui/control.h"
#include "platform/ui/messages.h"
#include "platform/ui/scroll_bar.h"
#include "richtext/editor/editor_parts.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/environment.h"
#include "richtext/formatting/control_base.h"

namespace pw {
class TBitmap;
class TPopupMenu;
class TStream;
class TCanvas;
}  // namespace pw
namespace qz {
class TQZRTFDataBlock;
class TParagraph;
class TQZRTFProps;
class TTextHeader;
class TQZRTFExtraDataCollection;
class TQZFont;
class TQZTextStyle;
class TQZRTFStyleCollection;
class TQZRTFNumberStyleCollection;
class TScrivloBasicEnviroment;
class TQZTAttrEmulator;
class TQZCursorCharAttrInterface;
class TQZTextObj;
class TQZObject;
}  // namespace qz
namespace qz::doc {
class TQZObject;
class TQZRTFDataCollection;
class TQZRTFDataBlock;
class TQZRTFDataCursor;
class TQZRTFBlobContents;
class TQZPrintParameter;
class TQZTextObj;
}  // namespace qz::doc
namespace qz::fmt {
class TQZRTFEngineBasis;
enum class TQZSpellCheckStrategie : std::uint8_t;
}
namespace qz::paint {
class TQZRTFEnginePaint;
}
// What printing names (editor_print.cpp).
namespace pw {
class TPrinter;
struct TDeviceMode;
}  // namespace pw
namespace qz {
class TQZVirtPage;
}
namespace qz::paint {
struct DesktopPageRec;
}

namespace qz::editor {

using pw::AnsiString;

// The message that carries a deferred update to the editor's window: WParam the code (its low
// 32 bits; above them the window's generation), LParam the parameter.
constexpr std::uint32_t WM_QZDELAYEDUPDATE = pw::WM_USER + 21;

// Update codes. 1..200 coalesce while pending; 201..204 are posted every time.
constexpr int QZUPD_REFORMAT = 1;
constexpr int QZUPD_ARRANGE = 2;
constexpr int QZUPD_REPAINT = 3;
constexpr int QZUPD_STATES = 4;
constexpr int QZUPD_SELECTION = 5;
constexpr int QZUPD_CARET = 6;
constexpr int QZUPD_UNDOSTATE = 7;
constexpr int QZUPD_FOCUS = 8;
constexpr int QZUPD_PAGESARRANGED = 9;
constexpr int QZUPD_CARETPOS = 10;
constexpr int QZUPD_SCROLLED = 11;
constexpr int QZUPD_RULERS = 13;
constexpr int QZUPD_RULERPOS = 14;
constexpr int QZUPD_LOADED = 15;
constexpr int QZUPD_PARTIAL = 16;
constexpr int QZUPD_REPAINTTIMER = 17;  // the reason StartRepaintTimer is given, never posted
constexpr int QZUPD_CHECKBODY = 18;
constexpr int QZUPD_SCROLLBARS = 19;
constexpr int QZUPD_RESIZE = 20;
constexpr int QZUPD_SELECTIONSTATE = 21;
constexpr int QZUPD_KEY50 = 50;
constexpr int QZUPD_KEY51 = 51;
constexpr int QZUPD_FILENAME = 52;
constexpr int QZUPD_MODIFIED = 53;
constexpr int QZUPD_REFORMATALL = 54;
constexpr int QZUPD_SCROLLUP = 201;
constexpr int QZUPD_SCROLLDOWN = 202;
constexpr int QZUPD_SCROLLLEFT = 203;
constexpr int QZUPD_SCROLLRIGHT = 204;
constexpr int kQZLastCoalescingCode = 200;

// Delays of the editor's one window timer.
constexpr unsigned kQZRepaintTimerMs = 800;
constexpr unsigned kQZDropMarkTimerMs = 100;

// Messages the editor raises.
constexpr const char* kQZTextLocked = "The text is locked";
constexpr const char* kQZNoBody = "The text has no body yet";
constexpr const char* kQZNoEnviroment = "No Scrivlo Enviroment created!";
constexpr const char* kQZNoActiveParagraph = "The ActiveParagraph has not been set. Please use CPPosition";

// Edit options the editor reads here (bit = the option's ordinal; the engine keeps them).
constexpr std::uint32_t qzDisableCaret = 1u << 1;       // EditOptionsEx
// ClipboardOptions elements that decide whether a selection hides the caret.
constexpr std::uint32_t qzcoDontMoveCursorDuringDrag = 1u << 3;
constexpr std::uint32_t qzDontHideCaret = 1u << 5;
constexpr std::uint32_t qzAlwaysColWidthPC = 1u << 21;  // EditOptionsEx
// The write modes of embedded objects.
constexpr std::uint8_t wobRTF = 1;
// Kinds of text objects a click can follow (bit = the type's ordinal).
constexpr std::uint16_t qzobjHyperlink = 1u << 1;

enum class TQZScrollStyle : std::uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TQZSaveToFileState : std::uint8_t { qzInSaveTextToFile, qzInSaveSelectionToFile };

class TQZCustomRtfEdit;

// (Sender, print parameters, printer, before the document starts, device mode, page index,
// paragraph and position the page's first text line starts at, desktop page, page record,
// var the device-mode changes the page needs (TQZSetupPrinterFields)).
using TQZSetupPrinterEvent =
    std::function<void(pw::TObject* sender, doc::TQZPrintParameter& parameters, pw::TPrinter* printer,
                       bool beforeStartDoc, pw::TDeviceMode& devMode, int pageIndex, TParagraph* startPar,
                       int startPosInPar, paint::DesktopPageRec* paintPage, qz::TQZVirtPage* rtfPage,
                       std::uint8_t& changeFields)>;
constexpr std::uint8_t qzPageSize = 1;
constexpr std::uint8_t qzOrientation = 2;
constexpr std::uint8_t qzPaperTay = 4;
constexpr std::uint8_t qzDuplexMode = 8;

// (editor, var code, parameter)
using TQZDelayedUpdateEvent = std::function<void(pw::TObject* sender, int& code, int param)>;
// (editor, var document, var property store): a document or store handed back is adopted.
using TQZInitializeRTFDataObjectEvent =
    std::function<void(pw::TObject* sender, doc::TQZRTFDataCollection*& document, TQZRTFProps*& props)>;
// (editor, var document, var property store)
using TQZInitializedRTFDataEvent =
    std::function<void(pw::TObject* sender, doc::TQZRTFDataCollection*& document, TQZRTFProps*& props)>;
// (editor, engine, paragraph, block): before the paragraph is measured.
using TQZBeforeInitializeParEvent =
    std::function<void(pw::TObject* sender, fmt::TQZRTFEngineBasis* engine, TParagraph* par, qz::TQZRTFDataBlock* block)>;
// (editor, the block the caret is in, var allowed, the block it goes to)
using TQZLeaveRTFDataBlockEvent =
    std::function<void(pw::TObject* sender, qz::TQZRTFDataBlock* current, bool& allowed, qz::TQZRTFDataBlock* target)>;
using TQZRTFDataBlockEvent = std::function<void(pw::TObject* sender, qz::TQZRTFDataBlock* block)>;
using TQZAbortEvent = std::function<void(pw::TObject* sender, bool& abort)>;
// (editor, file name, format, state, var abort)
using TQZBeforeOverwriteFile = std::function<void(pw::TObject* sender, const AnsiString& fileName,
                                                  const AnsiString& format, TQZSaveToFileState state, bool& abort)>;
// (editor, the field's name, entering, the field's opening object, var abort)
using TQZEditFieldFocusEvent = std::function<void(pw::TObject* sender, const AnsiString& name, bool entering,
                                                  qz::TQZTextObj* field, bool& abort)>;
// (editor, canvas)
using TQZEditorPaintEvent = std::function<void(pw::TObject* sender, pw::TCanvas* canvas)>;
// (editor, canvas, top-right corner, page number, page count, var text, var ignore)
using TQZPaintPageHintEvent = std::function<void(pw::TObject* sender, pw::TCanvas* canvas, pw::TPoint topRight,
                                                 int pageNr, int pageCount, AnsiString& text, bool& ignore)>;
// (editor, bar: 0 horizontal 1 vertical, range, page, position) in scroll-bar units
using TQZUpdateExternScrollbar =
    std::function<void(pw::TObject* sender, int bar, int range, int page, int position)>;
// (editor, shift, mouse position, var handled)
using TQZMouseWheelUpDownEvent =
    std::function<void(pw::TObject* sender, pw::TShiftState shift, pw::TPoint mousePos, bool& handled)>;

// The dialogs an editor may ask its owner to run (OpenDialog).
enum TQZCustomRtfEditDialog : std::uint8_t {
  qzStartPrint, qzdiaPrint, qzdiaPrinterSetup, qzStartSave, qzdiaSaveAs, qzdiaLoad, qzdiaCanClose,
  qzStartNewDocument, qzdiaSaveAsPDF, qzdiaSpellCheck, qzEditHyperlink, qzdiaThesaurus, qzdiaFind,
  qzStartFindNext, qzdiaReplace, qzdiaSendByEMail, qzdiaInsertCode, qzdiaEditCurrentStyle, qzdiaCreateNewStyle,
  qzdiaSpellCheckSetup, qzdiaEditMergefield, qzdiaPageSetup, qzdiaTabstops, qzdiaSectionPageSetup, qzdiaFontSelect,
};
// (editor, dialog, var result)
using TQZCustomRtfEditDialogEvent =
    std::function<void(pw::TObject* sender, TQZCustomRtfEditDialog kind, bool& result)>;
constexpr std::uint32_t qzDisableEditOfNonBodyDataBlocks = 1u << 3;  // EditOptionsEx

// Scroll-bar requests of WM_HSCROLL and WM_VSCROLL (low word of WParam; the high word carries
// the thumb position): the window's own scroll bars send them.
using pw::SB_LINEUP, pw::SB_LINEDOWN, pw::SB_PAGEUP, pw::SB_PAGEDOWN, pw::SB_THUMBPOSITION, pw::SB_THUMBTRACK,
    pw::SB_TOP, pw::SB_BOTTOM, pw::SB_ENDSCROLL;
// Scroll-bar units never exceed this, however long the document.
constexpr float kQZMaxScrollUnits = 20000.0f;
// Answers of WM_GETDLGCODE.
constexpr int DLGC_WANTARROWS = 0x01, DLGC_WANTTAB = 0x02, DLGC_WANTCHARS = 0x80, DLGC_HASSETSEL = 0x04;
// The marker colour of highlighted text. Pure yellow, so that masking the painted text with
// it keeps dark text dark and turns only the paper yellow.
constexpr pw::TColor kQZTextHighlightColor = 0x00FFFF;
// A run of text by absolute character positions (each paragraph end counts one).
struct TQZTextRange {
  int Start = 0;
  int Length = 0;
  bool operator==(const TQZTextRange&) const = default;
};
// View and edit options read here (bit = the option's ordinal).
constexpr std::uint32_t qzHideSelectionNonFocussedOpt = 1u << 14;        // ViewOptions
constexpr std::uint32_t qzHideSelectionNonFocussedAndInactive = 1u << 15;  // ViewOptions
constexpr std::uint32_t qzDontDisplayScrollPageHint = 1u << 28;          // ViewOptions
constexpr std::uint32_t qzZoomWithMouseWheel = 1u << 26;                 // EditOptionsEx

// The global environment of the editor unit and CurrentEditor: editor_environment.h.
TQZCustomRtfEdit*& CurrentEditor();

class TQZCustomRtfEdit : public fmt::TQZCustomRTFControl {
 public:
  explicit TQZCustomRtfEdit(pw::TComponent* owner);
  // A temporary editor for a copy of the selection (print preview of a selection): no owner,
  // document initialised at once and every deferred update dropped.
  static std::unique_ptr<TQZCustomRtfEdit> CreateOffscreen();
  ~TQZCustomRtfEdit() override;
  // The first steps of the destructor, for an owner that wants them before it frees children.
  virtual void BeforeDestruction();

  // ---- the window (editor_control.cpp)
  bool HandleAllocated() const { return windowCreated_; }
  virtual void CreateWnd();
  virtual void DestroyWnd();
  void RecreateWnd();
  void SetParent(pw::TWinControl* parent) override;
  void SetBounds(int left, int top, int width, int height) override;
  void Invalidate() override;
  // The window styles CreateParams would give (WS_ and WS_EX_ bits), for the backends.
  struct CreateParamsRec {
    std::uint32_t Style = 0, ExStyle = 0;
  };
  virtual void CreateParams(CreateParamsRec& params);

  // ---- the control base
  doc::TQZRTFDataCollection* GetDocument() override;
  qz::TQZRTFEngineBasis* GetEngine() override;
  void NotifyLoadSave(int stage) override;
  paint::TQZRTFEnginePaint& Engine() { return *engine_; }
  paint::TQZRTFEnginePaint* GetPaintEngine() { return engine_.get(); }
  TQZCaret& Caret() { return *caret_; }
  // Marks a box of the editor's own pixels to be painted again.
  void InvalidateClientBox(const pw::TRect& box);
  TQZDrawFrameVar& DrawFrame() { return *drawFrame_; }

  // ---- master and slave editors
  // Makes this editor show the editor's document; nil stops that.
  void SetMasterEditor(TQZCustomRtfEdit* editor);
  TQZCustomRtfEdit* MasterEditor() const { return masterEditor_; }
  TQZCustomRtfEdit* SlaveEditor() const { return slaveEditor_; }

  // ---- values that stand in for the document's until it is initialised
  std::uint32_t GetFormatOptions();
  void SetFormatOptions(std::uint32_t value);
  std::uint32_t GetFormatOptionsEx();
  void SetFormatOptionsEx(std::uint32_t value);
  std::uint16_t GetFormatOptionsEx2();
  void SetFormatOptionsEx2(std::uint16_t value);
  std::uint8_t GetAsWebpage();
  void SetAsWebpage(std::uint8_t value);
  std::uint8_t GetWriteObjectMode();
  void SetWriteObjectMode(std::uint8_t value);
  using TQZRequestStyle = doc::TQZOnRequestStyleEvent;
  TQZRequestStyle GetOnRequestStyle();
  void SetOnRequestStyle(TQZRequestStyle handler);
  bool DocumentInitialized() const { return documentInitialized_; }
  // The editor's own page header, variables and print parameters (the document's once it is
  // loaded: Header(), RTFVariables() and PrintParameter() in editor_load_save.cpp).
  TTextHeader& OwnHeader() { return *ownHeader_; }
  TQZRTFExtraDataCollection& OwnRTFVariables() { return *ownRTFVariables_; }
  doc::TQZPrintParameter& OwnPrintParameter() { return *ownPrintParameter_; }
  doc::TQZRTFBlobContents& StoredContents() { return *storedContents_; }

  // ---- view settings whose setters post QZUPD_ARRANGE (twips)
  std::int32_t GetXOffset() const;
  void SetXOffset(std::int32_t value);
  std::int32_t GetYOffset() const;
  void SetYOffset(std::int32_t value);
  std::int32_t GetXBetween() const;
  void SetXBetween(std::int32_t value);
  std::int32_t GetYBetween() const;
  void SetYBetween(std::int32_t value);
  std::uint8_t PresetAutoZoomColumns() const { return presetAutoZoomColumns_; }
  std::uint8_t PresetLayoutMode() const { return presetLayoutMode_; }

  // Window-recreating properties.
  TQZScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TQZScrollStyle value);
  pw::TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(pw::TBorderStyle value);
  bool AcceptFiles() const { return acceptFiles_; }
  void SetAcceptFiles(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);

  // ======== view, layout and format properties, zoom presets (editor_properties.cpp)
  std::int32_t GetZooming() const;
  void SetZooming(std::int32_t value);
  std::int32_t GetResizing();
  void SetResizing(std::int32_t value);
  std::int32_t GetYOffsetNormal() const;
  void SetYOffsetNormal(std::int32_t value);
  std::uint8_t GetAutoZoom() const;
  void SetAutoZoom(std::uint8_t value);
  std::int32_t GetPageColumns() const;
  void SetPageColumns(std::int32_t value);
  std::uint8_t GetLayoutMode() const;
  void SetLayoutMode(std::uint8_t value);
  bool GetWordWrap() const;
  void SetWordWrap(bool value);
  std::uint8_t GetEditBoxModes() const;
  void SetEditBoxModes(std::uint8_t value);
  std::uint32_t GetPaperColor() const;
  void SetPaperColor(std::uint32_t value);
  std::uint32_t GetColorDesktop() const;
  void SetColorDesktop(std::uint32_t value);
  std::uint32_t GetColorDesktopTo() const;
  void SetColorDesktopTo(std::uint32_t value);
  bool GetDeskGradientHorizontal() const;
  void SetDeskGradientHorizontal(bool value);
  std::uint32_t GetViewOptions() const;
  void SetViewOptions(std::uint32_t value);
  std::uint16_t GetViewOptionsEx() const;
  void SetViewOptionsEx(std::uint16_t value);
  std::uint32_t GetEditOptions() const;
  void SetEditOptions(std::uint32_t value);
  std::uint32_t GetEditOptionsEx() const;
  void SetEditOptionsEx(std::uint32_t value);
  bool GetShowMergeFieldNames() const;
  void SetShowMergeFieldNames(bool value);
  // The zoom actually used (AutoZoom may make it differ from Zooming), percent.
  std::int32_t GetEffectiveZoom() const;
  int GetTopPage() const;
  void SetTopPage(int index);
  int GetDisplayPageCount() const;
  bool CaretDisabled() const;
  std::int32_t GetVertScrollPos() const;
  void SetVertScrollPos(std::int32_t value);
  std::int32_t GetHorzScrollPos() const;
  void SetHorzScrollPos(std::int32_t value);
  // The engine's page columns, without the update codes of PageColumns.
  void SetPageColumnsDirect(std::int32_t value);
  bool GetInsertMode();
  // A zoom percentage, or a negative preset code.
  void SetZoomPreset(std::int32_t value);
  pw::TNotifyEvent OnChangeViewMode;
  virtual void DoChangeViewMode();
  // (editor, var width, var height, var change): the edit box sizes itself to its text.
  using TQZChangeBoxEvent = std::function<void(pw::TObject* sender, int& width, int& height, bool& change)>;
  TQZChangeBoxEvent OnEditBoxChangeWidth, OnEditBoxChangeHeight;
  // ======== end of the properties block

  // ---- deferred updates (deferred_updates.cpp)
  virtual void PostDelayedUpdate(int code, int param = 0);
  virtual void PostCaretUpdate();
  // The document changed: reformat, states and caret follow in a later turn.
  virtual void ContentChanged();
  virtual void DelayedUpdate(int& code, int param);
  bool IsUpdatePending(int code) const;
  void ClearPostedUpdates();
  virtual void EngineNotify(fmt::TQZRTFEngineBasis* engine, int& code, qz::TQZRTFDataBlock* argument);
  // The synchronous form of codes 1 and 2, painted at once.
  virtual void ReformatAndPaint();
  void StartRepaintTimer(int reason);
  // The 100 ms timer after which the mouse handling's drop mark is erased.
  void StartDropMarkTimer();
  void KillRepaintTimer();
  bool RepaintTimerRunning() const { return repaintTimerId_ != 0; }
  void ProcessMessagesGuarded();
  bool Destroying() const { return destroying_; }
  bool SynchronousUpdates() const { return synchronousUpdates_; }

  // The update bracket: while open, dispatched codes do not act and ContentChanged does
  // nothing; closing the outermost bracket runs ContentChanged.
  void BeginUpdate();
  void EndUpdate();
  int UpdateLockCount() const { return updateLockCount_; }
  void SetRepaintOnTimer(bool value);

  // ---- painting and the view (editor_paint.cpp)
  virtual void Resize();
  void Repaint();
  // The scroll page hint (" 3 / 10 ") at the top right, shown while the thumb is dragged.
  void PaintPageHint();
  // Paints one desktop page record onto any canvas; false for an index out of range; raises
  // for a missing canvas.
  bool PaintPageTo(int pageIndex, pw::TCanvas* canvas, int x, int y, int w, int h, int xRes, int yRes);
  // Between the two the engine paints nothing; restoring keeps the same text at the top.
  void SaveViewState();
  void RestoreViewState(bool restore);
  pw::TBitmap* BackgroundGraphic = nullptr;  // tiled under the pages when set (not owned)

  // ---- the scroll bars and the wheel (editor_scroll.cpp)
  virtual void UpdateScrollBar(int bar);  // 0 horizontal, 1 vertical
  void ScrollBarUpdate(int bar);
  void ScrollByMessage(pw::TMessage& message, bool vertical);
  virtual bool DoMouseWheelDown(pw::TShiftState shift, pw::TPoint mousePos);
  virtual bool DoMouseWheelUp(pw::TShiftState shift, pw::TPoint mousePos);

  // ---- focus and window messages (editor_focus.cpp)
  void FocusGained();
  void FocusLost();
  void SetFocus() override;

  // ---- the shown and edited block (editor_focus.cpp)
  qz::TQZRTFDataBlock* GetActiveDataBlock();
  bool IsOnlyBodyEditable();
  // Moves the caret into another block when OnLeaveRTFDataBlock allows it.
  void SetActiveDataBlock(qz::TQZRTFDataBlock* block);
  // Asks the owner (OnOpenDialog) to run a dialog; false when nobody did or it was cancelled.
  virtual bool OpenDialog(TQZCustomRtfEditDialog kind);
  virtual void UpdateEditState();
  virtual void AutoSizeEditBox();
  // The editor's own scroll bars: what was last set on each (scroll-bar units).
  struct ScrollBarState {
    std::int32_t Max = 0, Page = 0, Pos = 0, TrackPos = 0;
    std::int32_t Updates = 0;
  };
  const ScrollBarState& ScrollBarInfo(int bar) const { return scrollInfo_[bar == 0 ? 0 : 1]; }
  int ViewStateLock = 0;  // above 0: painting suspended
  bool InResize() const { return inResize_; }

  // ---- virtual operations the engine and other parts call
  virtual void DoBeforeInitializePar(fmt::TQZRTFEngineBasis* engine, TParagraph* par, qz::TQZRTFDataBlock* block);
  virtual void DoLeaveRTFDataBlock(qz::TQZRTFDataBlock* current, bool& allowed, qz::TQZRTFDataBlock* target);
  virtual void DoInitializeRTFDataObject();
  virtual void DoInitializedRTFData();
  virtual void DoChangeZooming();
  virtual void DoEditFieldFocus(const AnsiString& name, bool entering, qz::TQZTextObj* field, bool& abort);
  virtual void BeforeEnginePaint(pw::TBitmap* bitmap);
  virtual void EnginePaintDone();
  virtual void AfterEnginePaint();
  virtual void DoPaint();
  virtual void UpdateCommandStates() {}
  virtual void UpdateAttributeStates() {}
  virtual void DoEditStateChanged();
  virtual void DoUndoStateChanged();
  virtual void TrackEditField() {}
  virtual void NoOperation() {}
  virtual void SetModified(bool value);
  virtual bool GetModified();
  virtual void SetReadonly(bool value);
  virtual bool GetReadonly();
  // Edit permission and change hooks.
  virtual bool CanEdit();
  virtual bool DefaultPermission() { return true; }
  virtual bool BeforeChange();
  virtual void DoChange();
  virtual void CursorMoved();
  virtual void DoChangeSelection();

  // ---- caret, selection and text (editor_caret_text.cpp)
  // Makes sure the caret stands in a block with a paragraph; whether a caret paragraph exists.
  bool CheckHasBody();
  bool BodyCreatedWithoutWindow = false;
  virtual TParagraph* GetActiveParagraph();
  virtual bool DeleteSelection(bool flag);
  virtual void ApplyStyle(const AnsiString& styleName);
  virtual int GetCaretLineNumber();
  virtual int GetCaretPageLineNumber();

  // ---- loading and saving (editor_load_save.cpp)
  virtual void Clear();
  virtual void ClearBody();
  virtual void AssignDisplaySettings(TQZCustomRtfEdit* other);
  virtual bool SaveToStream(pw::TStream& stream, const AnsiString& format);
  virtual bool LoadFromStream(pw::TStream& stream, const AnsiString& format, bool clearFirst);
  virtual bool SaveSelectionToStream(pw::TStream& stream, const AnsiString& format);
  virtual bool InsertFromStream(pw::TStream& stream, const AnsiString& format);
  virtual bool SaveToFile(const AnsiString& fileName, bool selectionOnly, const AnsiString& format);
  virtual bool LoadFromFile(const AnsiString& fileName, bool clearFirst, const AnsiString& format);
  virtual void SaveToString(const AnsiString& format, bool selectionOnly, bool plainCells, AnsiString& text);
  virtual void AttachDocument(doc::TQZRTFDataCollection* document);
  virtual void DetachDocument();
  void ReformatAll(bool full, bool repaint);
  // Runs what a form reader runs once every property is set; public so that an editor built
  // in code can be finished the same way (CreateWnd calls it when nobody did).
  void Loaded() override;
  bool IsLoaded() const { return loaded_; }

  // ---- settings
  bool AllowMultiView = false;
  bool WantTabs = true, WantReturns = true;
  std::uint8_t AcceptFilesOptions = 0;
  pw::TCursor HyperLinkCursor = pw::crArrow;
  pw::TCursor TextObjectCursor = pw::crHandPoint;
  std::uint16_t ClickableCodes = 1u << qzobjHyperlink;  // a set: one bit per object type
  bool OneClickHyperlink = false;
  std::uint8_t PrimaryButton = 1;
  float VertScrollScale = 1.0f, HorzScrollScale = 1.0f;
  std::uint32_t ClipboardOptions = 0;
  std::uint8_t SecurityOptions = 0;
  AnsiString TextSaveFormatClipboard, TextLoadFormatClipboard;
  bool ReadonlyValue = false;
  bool OldWindows = false;
  std::uint32_t ClipboardFormatNative = 0, ClipboardFormatHTML = 0, ClipboardFormatRTF = 0,
                ClipboardFormatNativeX = 0;
  pw::TComponent* GraphicPopupMenu = nullptr;  // forgotten when that component goes
  void SetGraphicPopupMenu(pw::TComponent* menu);
  TQZFont& EditorFont() { return *font_; }
  bool FontAssigned = false;  // the editor's Font was set: it becomes the document's default
  std::vector<TQZEditBoxLinkCollection*> EditBoxLinks;  // not owned
  TQZPaperDefinitionCollection& PaperDefinitions() { return *paperDefinitions_; }
  pw::TBitmap* PaintBitmap = nullptr;  // the engine's buffer during one paint
  bool ShowPageHint = false;
  bool PaintEventFired = false;
  bool CaretUpdateDeferred = false;
  bool AutoScrollRepeat = false;
  std::int32_t AutoScrollStep = 0;     // pixels
  pw::TPoint MouseDownPoint;           // window point of the last mouse-down
  bool MiddleButtonScrolling = false;  // panning with the middle button
  std::uint32_t LastWheelTick = 0;
  TParagraph* LastCaretParagraph = nullptr;  // seen by the last code 6
  TParagraph* LastActiveRow = nullptr;       // the caret's table row at the last CursorMoved
  qz::TQZTextObj* MouseTextObj = nullptr;    // the object the mouse handling works on
  bool ClipboardOperation = false;           // a clipboard copy or paste is in progress

  // ---- events
  TQZBeforeInitializeParEvent BeforeInitializePar;
  TQZLeaveRTFDataBlockEvent OnLeaveRTFDataBlock;
  TQZInitializeRTFDataObjectEvent OnInitializeRTFDataObject;
  TQZInitializedRTFDataEvent OnInitializedRTFData;
  pw::TNotifyEvent OnChangeZooming;
  pw::TNotifyEvent OnChangeSelection;
  pw::TNotifyEvent OnUndoStateChanged;
  pw::TNotifyEvent OnEditStateChanged;
  TQZDelayedUpdateEvent OnDelayedUpdate;
  TQZDelayedUpdateEvent AfterDelayedUpdate;
  TQZAbortEvent BeforeEditBoxNeedFocus;
  pw::TNotifyEvent OnChangeCursorPos;
  pw::TNotifyEvent OnChange;
  pw::TNotifyEvent OnWorkOnTextChanged;
  pw::TNotifyEvent OnResize;
  pw::TNotifyEvent OnClear;
  pw::TNotifyEvent AfterLoadText;
  TQZRTFDataBlockEvent OnNewRTFDataBlock;
  TQZEditFieldFocusEvent OnEditFieldFocus;
  TQZEditorPaintEvent OnPaint;
  TQZPaintPageHintEvent OnPaintPageHint;
  TQZCustomRtfEditDialogEvent OnOpenDialog;
  TQZUpdateExternScrollbar OnUpdateExternScrollbar;
  TQZMouseWheelUpDownEvent OnMouseWheelDown, OnMouseWheelUp;
  TQZBeforeOverwriteFile BeforeOverwriteFile;
  pw::TNotifyEvent OnChangeLastFileName;
  // (editor, header or footer kind, var the range of pages the new block serves)
  std::function<void(pw::TObject* sender, std::uint8_t kind, doc::TQZPagePropertyRange& range)> OnClickCreateHeaderFooter;
  doc::TQZRequestHTTPImageEvent OnRequestHTTPImage;
  doc::TQZRequestHTTPStringEvent OnRequestHTTPString;
  doc::TQZPrepareImageforSavingEvent OnPrepareImageforSaving;

 public:
  // ======== keyboard input (editor_keyboard.cpp)
  // Both handlers run the inherited handler (the application's OnKeyDown, OnKeyPress) first.
  void KeyDown(std::uint16_t& key, pw::TShiftState shift) override;
  void KeyPress(char& key) override;
  // Tab (while the editor takes it) and the arrows stay with the editor.
  bool WantsKey(std::uint16_t key) const override;
  // A typed delimiter completed the word before the caret; handlers may change the character
  // and replace the word (ReplaceWordAtCaret).
  virtual void DoAfterCompleteWord(char& lastChar);
  // The ring of the last 40 typed characters: 8 steps back, 0 is a separator.
  void AddTypedChar(char ch);
  // At most |n| of the newest recorded characters, oldest first; a negative n reads one word.
  AnsiString GetLastTypedChars(int n) const;
  // Marks the n characters before the caret as a hyperlink whose address is its own text and
  // leaves the caret inside it, so that typing extends it.
  void OpenAutoHyperlink(int n);
  void CloseAutoHyperlink();
  bool AutoLinkOpen() const { return autoLinkOpen_; }
  void ReadCaretAttributes();
  // Called with every table row the editor inserts.
  virtual void RowInserted(TParagraph* row);
  // An empty copy of the caret's row below it; the caret goes to its first cell.
  virtual bool InsertRowBelow();
  // ======== table editing and border templates (editor_table_commands.cpp); each is false
  // (nothing changed) when the caret is not in the table part it needs.
  virtual bool InsertRowAbove();
  virtual bool DeleteRow();
  virtual bool DeleteColumn();
  virtual bool InsertColumn();
  virtual bool SplitCells(bool atStart);  // the selected cells, or the caret cell
  virtual bool CombineCells();            // each selected cell with its selected right neighbour
  // Modes: 1 caret paragraph, 2 caret cell, 3 its column, 4 its row, 5 its table, 6 first row,
  // 7 last row, 8 odd rows, 9 even rows, else the selection. Options: 0x1 flags, 0x2 types,
  // 0x4 widths, 0x8 colours, 0x20 shading colours, 0x40 shading, 0x80 inner lines only,
  // 0x100 outer frame only.
  virtual void ApplyBorderTemplates(const TQZTextStyle& inner, const TQZTextStyle& outer, std::uint8_t mode,
                                    int options);
  void SetOuterBorders(bool on, int width, std::uint8_t mode);  // width < 0 keeps the widths
  void SetInnerBorders(bool on, int width, std::uint8_t mode);
  bool CaretRowProtected();
  // ======== the clipboard (editor_clipboard.cpp; options in editor_clipboard.h)
  // Copies the selection, or the whole document, in every format the options allow.
  virtual void CopyToClipboard(bool whole = false);
  virtual void CutToClipboard();
  // Inserts the richest format on the clipboard at the caret; mode 1 takes the text only,
  // mode 2 keeps only the character styles of what was pasted.
  virtual void PasteFromClipboard(std::uint8_t mode = 0);
  // Converts the block a paste loaded as PasteMode asks, then fires BeforePasteText.
  virtual void ConvertInsertedAttributes(doc::TQZRTFDataCollection* document, pw::TStream* stream,
                                         doc::TQZDocumentReader* reader, bool onlyBodyText,
                                         doc::TQZRTFDataBlock*& loaded);
  std::uint8_t PasteMode = 0;  // the paste in progress: 0 none, 1 plain text, 2 character styles
  // Inserts the clipboard's picture at the caret, shrunk to the text area when it is larger.
  virtual void PastePicture();
  // (editor, var doIt)
  using TOnBeforeCopyEvent = std::function<void(pw::TObject* sender, bool& doIt)>;
  // (editor, whether a cut runs)
  using TQZAfterCopyToClipboardEvent = std::function<void(pw::TObject* sender, bool inCutToClipboard)>;
  // (editor, document, first loaded paragraph, stream, reader, body only, var the loaded block)
  using TQZOnBeforePaste =
      std::function<void(pw::TObject* sender, doc::TQZRTFDataCollection* document, TParagraph* par,
                         pw::TStream* stream, doc::TQZDocumentReader* reader, bool onlyBodyText,
                         doc::TQZRTFDataBlock*& loadedText)>;
  // (editor, document, var the object): for a pasted picture, none drops it and another object
  // takes its place (the editor owns it then).
  using TQZOnBeforePasteImage =
      std::function<void(pw::TObject* sender, doc::TQZRTFDataCollection* document, doc::TQZObject*& txtObj)>;
  TOnBeforeCopyEvent BeforeCopyText, BeforeCutText;
  TQZAfterCopyToClipboardEvent AfterCopyToClipboard;
  TQZOnBeforePaste BeforePasteText;
  TQZOnBeforePasteImage BeforePasteImage;
  // ======== end of the clipboard block
  // Set while a modal dialog of the wrapper runs: the keys leave the text alone.
  bool DialogActive = false;
  pw::TShiftState LastKeyShift;
  // (editor, var last character)
  std::function<void(pw::TObject* sender, char& lastChar)> AfterCompleteWordEvent;

 private:
  static constexpr int kTypedRingSize = 40;
  static constexpr std::size_t kMaxPendingInput = 10;
  void DeleteWordBeforeCaret();
  void DeleteWordAfterCaret();
  void TabKey(pw::TShiftState shift);
  void EnterKey(pw::TShiftState shift);
  void InsertKey();
  void ToggleHyphenMark();
  bool HomeEndKey(std::uint16_t key, pw::TShiftState shift);
  void FinishMove();
  void DetectHyperlink(char key);
  void FlushPendingInput();
  // Undo or redo by hot key.
  void HotKeyUndo(bool redo);
  // A key-down waits and no mouse message does: typed characters may wait too.
  bool TypeAheadAllowed() const;
  char typedChars_[kTypedRingSize] = {};
  int typedIndex_ = 0;  // the newest entry, 1..40; 0 nothing recorded
  bool autoLinkOpen_ = false;
  // ======== end of the keyboard block

 public:
  // ======== text objects, hyperlinks, merge fields and tables (editor_text_objects.cpp)
  // Options of InsertObjectAroundSelection.
  static constexpr std::uint8_t kQZObjWrapSelection = 1, kQZObjReplaceSelection = 2, kQZObjCaretInside = 4,
                                kQZObjMarkOuterEnds = 8, kQZObjMarkInnerEnds = 0x10, kQZObjCodeBlock = 0x20,
                                kQZObjCodeIndent = 0x40;
  // Options of AddTable.
  static constexpr int kQZTableBorders = 1, kQZTableHeaderRow = 2, kQZTableFooterRow = 4, kQZTableAlwaysNew = 8,
                       kQZTableCaretToFirstCell = 0x10, kQZTableAppendToBlock = 0x20, kQZTableOwnCellEnds = 0x40;
  // (row code: -1 header, -2 footer, else the data row from 1; column from 1; the cell)
  using TQZTableCellEvent = std::function<void(int rowCode, int column, TParagraph* cell)>;

  // A pair of objects of the type around the selection (or at the caret); the opening one.
  qz::TQZTextObj* InsertObjectAroundSelection(std::uint8_t type, const AnsiString& name, const AnsiString& source,
                                              std::uint8_t options);
  qz::TQZTextObj* SetHyperlink(const AnsiString& target);
  qz::TQZTextObj* InsertHyperlink(const AnsiString& text, const AnsiString& target);
  qz::TQZTextObj* GetHyperlinkAtCaret();
  void RemoveHyperlink(bool deleteText);
  qz::TQZTextObj* CreateTextObject(const AnsiString& name, const AnsiString& source);
  qz::TQZTextObj* InsertMergeField(const AnsiString& name, const AnsiString& text, const AnsiString& command,
                                   std::int32_t parameter, std::uint8_t byteParameter);
  qz::TQZTextObj* GetMergeFieldAtCaret(bool skipCaretObject);
  // Takes the object; its text object, or none when the editor may not edit.
  virtual qz::TQZTextObj* InsertTextObject(std::unique_ptr<doc::TQZObject> object);
  // The opening object of the innermost pair of the type around the place.
  qz::TQZTextObj* FindOpeningObject(TParagraph* par, int pos, std::uint8_t type);
  qz::TQZTextObj* GetEnclosingObject(std::uint8_t type);
  // The unmatched opening objects of the types (bit t for type t) before the place (none: the
  // caret), innermost first, into the list when given; the first one. The walk stops at the
  // first hit without a list, or once the list holds maxCount (above 0).
  qz::TQZTextObj* FindEnclosingObjects(TParagraph* par, int pos, int maxCount, std::uint16_t types,
                                       std::vector<qz::TQZTextObj*>* list);
  int CountEnclosingObjects(std::uint8_t type);
  qz::TQZTextObj* GetTextObjectAtPoint(int x, int y, std::uint8_t type);
  qz::TQZTextObj* ObjectAtPoint(int x, int y, std::uint8_t type, TParagraph*& par, int& pos);
  // The text object at the window point; true when there is one that is not positioned.
  bool HitTestObject(int x, int y, qz::TQZTextObj*& object);
  TParagraph* GetCaretTable();
  TParagraph* GetCaretRow();
  TParagraph* GetCaretCell();
  bool IsInTable();
  void CheckActiveText();
  TParagraph* AddTable(int columns, int rows, int options, const TQZTextStyle* rowStyle,
                       const TQZTableCellEvent& callback);
  TParagraph* AddTableWithParIndents(int columns, int rows, bool borders);
  void ConvertColWidthsToPC(bool convertTableWidth);
  // ======== end of the text object block

 protected:
  void WndProc(pw::TMessage& message) override;
  void Paint() override;
  void Notification(pw::TComponent* component, pw::TOperation operation) override;
  virtual void WMDelayedUpdate(pw::TMessage& message);
  virtual void WMTimer(pw::TMessage& message);
  virtual void WMHScroll(pw::TMessage& message);
  virtual void WMVScroll(pw::TMessage& message);
  void WMSetFocus(pw::TMessage& message) override;
  void WMKillFocus(pw::TMessage& message) override;
  void WMEraseBkgnd(pw::TMessage& message) override;
  virtual void WMGetDlgCode(pw::TMessage& message);
  virtual void WMMouseWheel(pw::TMessage& message);
  // The input method's finished text goes in at the caret as wide text.
  void WMIMEComposition(pw::TMessage& message) override;
  // Answers the window messages of the view; false for any other message.
  bool ViewMessage(pw::TMessage& message);
  // The engine paints at once after a scroll (through the buffer) unless the control is
  // transparent or shows thumbnails.
  void PaintAfterScroll();
  void PaintNow(std::uint8_t flags);
  bool WheelStep(bool down, pw::TShiftState shift, pw::TPoint mousePos);
  // One auto-scroll step of codes 201..204; false when the editor went while messages ran.
  bool AutoScrollStepFor(int code);
  // The drag frame follows the cursor's selected object (notifications 1008, 1039).
  void CheckDragFrame();
  void RefreshSlave();
  void RepaintSlave();
  void FullReformat();
  void CaretToPlace(bool scroll);
  void DoAfterLoadText();

  bool destroying_ = false;
  bool inResize_ = false;
  bool inFullReformat_ = false;
  bool synchronousUpdates_ = false;
  int processMessagesDepth_ = 0;
  std::uint8_t postedUpdates_[kQZLastCoalescingCode + 1] = {};
  int updateLockCount_ = 0;
  std::uintptr_t repaintTimerId_ = 0;
  pw::HWND repaintTimerWindow_ = 0;
  bool repaintOnTimer_ = false;
  bool eraseDropMarkOnTimer_ = false;
  std::uint32_t windowGeneration_ = 0;  // counts CreateWnd: messages of an older window are lost
  // False once the editor is freed: a step that let other messages run checks it before it
  // touches the editor again.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 private:
  void MarkOffscreen();
  void WireEngine();
  void SetArrangedValue(std::int32_t& field, std::int32_t value);
  void StartWindowTimer(bool& reason, unsigned delayMs);

  TQZCustomRtfEdit* masterEditor_ = nullptr;
  TQZCustomRtfEdit* slaveEditor_ = nullptr;
  bool windowCreated_ = false;
  bool loaded_ = false;
  bool documentInitialized_ = false;
  std::uint8_t presetAutoZoomColumns_ = 3;
  std::uint8_t presetLayoutMode_ = 7;
  TQZScrollStyle scrollBars_ = TQZScrollStyle::ssBoth;
  pw::TBorderStyle borderStyle_ = pw::TBorderStyle::bsNone;
  bool acceptFiles_ = false;
  bool transparent_ = false;
  ScrollBarState scrollInfo_[2];
  // The view SaveViewState kept.
  std::int32_t savedVertUnzoomed_ = 0, savedVert_ = 0, savedHorz_ = 0;
  long double savedZoom_ = 1.0L;

  std::uint32_t keptFormatOptions_ = 0;
  std::uint32_t keptFormatOptionsEx_ = 0;
  std::uint16_t keptFormatOptionsEx2_ = 0;
  std::uint8_t keptAsWebpage_ = 0;
  std::uint8_t keptWriteObjectMode_ = wobRTF;
  TQZRequestStyle keptOnRequestStyle_;

  // Owned parts, freed in the destructor in the order the fields are listed there.
  std::unique_ptr<TQZPaperDefinitionCollection> paperDefinitions_;
  std::unique_ptr<TQZDrawFrameVar> drawFrame_;
  std::unique_ptr<paint::TQZRTFEnginePaint> engine_;
  std::unique_ptr<TQZCaret> caret_;
  std::unique_ptr<doc::TQZRTFBlobContents> storedContents_;
  std::unique_ptr<TTextHeader> ownHeader_;
  std::unique_ptr<TQZRTFExtraDataCollection> ownRTFVariables_;
  std::unique_ptr<doc::TQZPrintParameter> ownPrintParameter_;
  std::unique_ptr<TQZFont> font_;
  std::vector<TQZTextRange> textHighlights_;
  void PaintTextHighlights(pw::TCanvas& canvas);

 public:
  // ======== caret, selection, text and loading by format: the rest of the interface
  // (editor_caret_text.cpp, editor_load_save.cpp)
  doc::TQZRTFDataCollection* GetRTFData();
  // The unnamed all-pages body; raises kQZNoBody when there is none.
  qz::TQZRTFDataBlock* GetBody();
  doc::TQZRTFDataCursor* GetTextCursor();
  TQZRTFStyleCollection* GetStyleCollection();  // none without a document
  // The code page of the editor's 8-bit text: the engine's, else the system's ANSI code page.
  std::uint32_t CodePage();
  TParagraph* GetCurrentParagraph();  // after CheckHasBody; none without a caret paragraph
  void SetActiveParagraph(TParagraph* par);
  TParagraph* GetFirstParagraph();
  int GetCaretPosInPar();
  void SetCaretPosInPar(int position);
  // Absolute character positions in the caret's block (each paragraph end counts one).
  int GetCPPosition();
  void SetCPPosition(int position);
  int GetSelStartPos();
  int GetSelLength();
  bool HasSelection();  // an empty range inside one paragraph does not count
  void SetSelection(int start, int length, bool repaint);
  void SelectAll();
  // Marked text: ranges of the body (positions as SetSelection takes them) shown in
  // kQZTextHighlightColor behind their text. The marks are no part of the document and are never
  // saved; clearing, loading or changing the text drops them.
  void SetTextHighlights(std::vector<TQZTextRange> ranges);
  void ClearTextHighlights();
  const std::vector<TQZTextRange>& TextHighlights() const { return textHighlights_; }
  bool ClearSelection();
  bool MoveCursor(std::uint8_t code, bool select);
  bool CPMoveNext();
  bool CPMoveBack();
  void CPMoveDown();
  void CPMoveUp();
  char16_t GetCharAtCaret();      // 13 at the paragraph end, 0 without caret paragraph
  char16_t GetCharBeforeCaret();  // 13 at position 0, 0 without caret paragraph
  std::uint32_t GetCharAttrAtCaret();
  void SetCharAttrAtCaret(std::uint32_t value);
  void GetCaretLineText(AnsiString& text);
  qz::TQZTextObj* GetSelectedTextObj();
  void GetWordAtCaret(AnsiString& word);
  void ReplaceWordAtCaret(const AnsiString& text);
  // Typed text through the engine's input; 8, 12, 13 and 127 edit the structure.
  void InputText(const AnsiString& text);
  void InputWideText(std::u16string_view text);
  bool GetParAttr(int id, int& value);
  void SetParAttr(int id, int value);
  void DelParAttr(int id);
  void GetStyleNameAtCaret(AnsiString& name);
  void PushCharAttr();
  void PopCharAttr();
  std::int32_t WordStart = 0, WordLength = 0;  // the word GetWordAtCaret found
  bool WordAfterDelimiter = false;
  bool WordUpToCaret = false;  // the word ends at the caret
  bool WordReplaced = false;
  bool InCutToClipboard = false;  // a cut runs: cells and rows may be deleted too

  void LoadFromString(const AnsiString& text, const AnsiString& format, bool replace);
  void SetTextString(const AnsiString& text);
  void InsertTextString(const AnsiString& text);
  void GetAsANSIText(AnsiString& text);
  void InsertANSIText(const AnsiString& text);
  void GetSelText(AnsiString& text);
  AnsiString GetLastFileName();
  void SetLastFileName(const AnsiString& name);
  void ClearDocument(bool keepStyleSheet, bool keepPageSettings, bool resetWritingAttr);
  bool IsDocumentEmpty();
  // Tells the link collections that this editor is the active one (stage 6).
  virtual void ActivateEditor(bool active);
  // From another editor: display sets, view and format options, the text through the native
  // markup and the shown block; anything else raises pw::EConvertError.
  void Assign(const pw::TPersistent* source);
  // The document's page header, variables and print parameters once the editor is loaded,
  // else the editor's own.
  TTextHeader& Header();
  TQZRTFExtraDataCollection& RTFVariables();
  doc::TQZPrintParameter& PrintParameter();
  void SetRTFText(const doc::TQZRTFBlobContents* value);  // none empties the stored bytes
  qz::TScrivloBasicEnviroment* GetEnviroment();  // raises when there is none
  qz::TQZTAttrEmulator* GetAttrEmulator();
  qz::TQZCursorCharAttrInterface* GetCursorCharAttr();
  TQZRTFNumberStyleCollection* GetNumberStyleCollection();  // none without a document
  std::uint32_t GetPaletteColor(int index);
  void GetFontName(int index, AnsiString& name);
  // Marks (or with extend toggles) a cell, none: the caret's, and rebuilds the cell selection.
  void ToggleCellSelection(TParagraph* cell, bool extend);
  int GetCaretPageIndex();  // the desktop page record of the caret; -1 without caret paragraph
  // Scrolls the page record's top to the window's top and puts the caret at its first text.
  void GotoPage(int pageIndex);
  // The caret's place on its page in twips: x from the text area's left edge, y of its line from
  // the paper's top; -1 when the caret is not on a displayed page.
  int GetCaretPageX();
  int GetCaretPageY();
  // The selection's start and end characters as a rectangle in window pixels.
  pw::TRect GetSelectionRect();

 private:
  int FirstLineNumber(const TParagraph* par);
  AnsiString AnsiFormat();  // "ANSI-codepage" and the code page
  // The caret's place on its page in twips (x from the paper's left edge); false off the pages.
  bool CaretOnPage(int& x, int& y, int& leftMargin);
  bool ShowsBody();         // the shown block is the body and the cursor's block
  void ShowBody();          // the body becomes the shown block and the cursor's block
  void ActivateIfCurrent();
  // ======== end of the caret, text and loading block

 public:
  // The stack of saved writing attributes (PushCharAttr, PopCharAttr).
  std::vector<std::uint32_t> CharAttrStack;

 public:
  // ======== undo and redo, spell-check control, edit fields and mail merge (editor_undo.cpp,
  // editor_spell.cpp, editor_edit_fields.cpp, editor_merge.cpp)
  // One group of the document's undo recorder; false (nothing on the screen changes) when
  // there is nothing to undo or redo, or no recorder.
  bool Undo();
  bool Redo();
  void BeginUndoGroup();
  void EndUndoGroup();
  // Modes: 0 caret to the word's start, then the hook; 1 and 4 the hook only; 2 checking as you
  // type on, every paragraph checked again; 3 every mark cleared, checking as you type off;
  // 5 every mark cleared and, when checking as you type is on, checked again. True when the
  // environment's spell-check hook took the mode.
  virtual bool SpellCheckMode(int mode);
  bool SpellAsYouGo = false;
  // When the engine checks the words of a paragraph, and the object types whose text it skips
  // (bit t: type t); both are kept in the engine.
  fmt::TQZSpellCheckStrategie GetSpellCheckStrategie() const;
  void SetSpellCheckStrategie(fmt::TQZSpellCheckStrategie value);
  std::uint16_t GetSpellIgnoredForObj() const;
  void SetSpellIgnoredForObj(std::uint16_t value);
  // The next (previous) editable merge field from the caret, or from the start (end); name is
  // the field's name, empty when none was found or OnEditFieldFocus aborted (the caret then
  // stays where it was).
  void NextEditField(bool fromStart, AnsiString& name);
  void PrevEditField(bool fromEnd, AnsiString& name);
  virtual void DoMailMergeGetText(const AnsiString& fieldName, doc::TQZMMInsertTextContents* contents);
  // Fills the merge fields whose source and name match the filters (one "*" for one or more
  // characters, empty for every field, case ignored): of the shown block, or with allBlocks of
  // the bodies and then every header, footer and other block. objType is the fields' object
  // type (merge fields: 1).
  virtual void MergeText(const AnsiString& sourceFilter, bool allBlocks);
  virtual void MergeTextOptions(const AnsiString& sourceFilter, const AnsiString& nameFilter, bool allBlocks);
  virtual void MergeTextInBlocks(const AnsiString& sourceFilter, const AnsiString& nameFilter, std::uint8_t objType,
                                 bool allBlocks);
  doc::TQZMailMergeGetTextEvent OnMailMergeGetText;
  // ======== end of the undo, spell-check, edit-field and merge block

  // ======== printing page lists and print jobs (editor_print.cpp)
  // Pages in a list ("1 3-5 9-7", "@@ODD@@", "@@EVEN@@", "@@DEFAULT@@"); true when something
  // was printed.
  bool PrintPageList(const AnsiString& list);
  // Pages first to last (1-based, either direction); true when every page was painted.
  bool PrintPages(int first, int last);
  // True when this call started the job; nested calls only count.
  virtual bool BeginPrintJob(const AnsiString& title, int pageIndex);
  // True when the job was ended or was not open.
  bool EndPrintJob();
  // Adapts the printer's device mode to the page (index 0-based; sizes in twips, 0: the page's).
  void SetupPrinterForPage(pw::TPrinter* printer, int pageIndex, int width, int height);
  // Paints page (1-based) onto the printer's canvas at the offsets with the print options.
  bool PrintPage(int page, int xOffset, int yOffset, std::uint8_t options);
  TQZSetupPrinterEvent OnSetupPrinterEvent;
  int PrintJobCount = 0;  // jobs this editor took part in

 private:
  void ReadPrinterPapers(pw::TPrinter* printer);
  int PrintPageCount();
  // ======== end of the printing block

 public:
  // ======== mouse input, selection and clicks (editor_mouse.cpp, editor_mouse_click.cpp) and
  // dragging text between editors (editor_drag.cpp)
  // (editor, page record index, x and y in twips from that page's corner, var ignore)
  using TQZCustomRtfEditClick = std::function<void(pw::TObject* sender, int pageNo, int x, int y, bool& ignore)>;
  // (editor, link text, link target, unused number)
  using TQZHyperLinkEvent =
      std::function<void(pw::TObject* sender, const AnsiString& text, const AnsiString& url, int ignoredNumber)>;
  // (editor, var doit, x, y): whether a press on the selection drags it.
  using TQZQueryDragEvent = std::function<void(pw::TObject* sender, bool& doit, int x, int y)>;
  // (target editor, x, y, hit paragraph and position, source, var abort)
  using TQZBeforeDropTextEvent = std::function<void(pw::TObject* destination, int x, int y, TParagraph* par,
                                                    int posInPar, pw::TObject* source, bool& abort)>;
  // (editor, text object, var ignore)
  using TQZObjectSelectionEvent = std::function<void(pw::TObject* sender, qz::TQZTextObj* object, bool& ignore)>;
  using TQZTextObjectEvent = std::function<void(pw::TObject* sender, qz::TQZTextObj* object)>;

  static constexpr std::uint32_t kQZDisableSelection = 1u << 0;  // EditOptionsEx: qzDisableSelection

  void MouseDown(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override;
  void MouseMove(pw::TShiftState shift, int x, int y) override;
  void MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override;
  // A left release on the control: waits (at most the double-click time, 300 ms) for a second
  // press and runs DoClick or DoDblClick.
  void Click() override;
  virtual void DoClick(int pageNo, int x, int y);
  virtual void DoDblClick(int pageNo, int x, int y);
  virtual void DoHyperLinkEvent(qz::TQZTextObj* link);
  // Auto-scrolling while selecting or dragging over the editor; true when the caller stops.
  virtual bool TestAutoScroll(int x, int y);
  // Scrolling with the middle button held, from the pan anchor.
  virtual bool TestVertAutoScroll(int x, int y);
  // Converts a window point: its page record, the point in twips on that page, the area and
  // what lies there (HitPar, HitPos, HitBlock, HitFlags, MouseTextObj); false off the pages.
  bool SetMouseDownPoint(int x, int y, bool nearest);
  // A handler stops the default processing of the current press.
  void CancelMouseAction() { MouseActionCancelled = true; }
  void SelectRow();
  void SelectCell();
  // The caret to a window point (with extend the selection grows); false when it stays.
  bool MoveCaretToPoint(int x, int y, bool extend);
  virtual void DoQueryDrag(bool& doit, int x, int y);
  void DragOver(pw::TObject* source, int x, int y, pw::TDragState state, bool& accept) override;
  void DragDrop(pw::TObject* source, int x, int y) override;
  void DoStartDrag(pw::TObject*& dragObject) override;
  void DoEndDrag(pw::TObject* target, int x, int y) override;

  bool InMouseDown = false;
  bool MouseActionCancelled = false;
  pw::TPoint HitClientPoint;
  int HitPageIndex = -1;
  pw::TPoint HitPagePoint;
  int HitArea = 0;
  bool HitOutsideText = false;
  TParagraph* HitPar = nullptr;
  int HitPos = 0;
  qz::TQZRTFDataBlock* HitBlock = nullptr;
  std::uint16_t HitFlags = 0;
  int LastMouseButton = 0;  // 0 left, 1 right, 2 middle
  bool SelectingByMouse = false;
  bool ScreenCursorChanged = false;
  std::uint16_t DownHitFlags = 0;
  std::int64_t ClickLockUntil = 0;
  std::int64_t LastSelectionTick = 0;
  bool ObjectPressed = false;
  bool ObjectClickHandled = false;
  qz::TQZTextObj* LastMovedObject = nullptr;
  int PanAnchorX = 0, PanAnchorY = 0;
  bool TextDragStarted = false;  // the press became a drag of the selection
  pw::TPoint SecondPressPoint;   // where the second press of the last click happened

  TQZCustomRtfEditClick OnClick, OnDblClick;
  TQZHyperLinkEvent HyperLinkEvent;
  TQZObjectSelectionEvent BeforeObjectSelection;
  TQZTextObjectEvent AfterObjectSelection;
  TQZQueryDragEvent OnQueryDrag;
  TQZBeforeDropTextEvent BeforeDropText;

 private:
  bool InLineSelectionZone() const;
  std::int64_t NowMs() const;
  void ClickWait(bool& secondPress, bool& buttonUp);
  bool PlaceCaretAtHit(bool extend, bool* placedOut = nullptr);
  void MoveSelectingEndToLineEdge();
  bool TryStartTextDrag(int x, int y);
  void CleanupMouseUp();
  // ======== end of the mouse and drag block

 public:
  // ======== resizing table borders with the mouse (editor_mouse_resize.cpp)
  static constexpr pw::TCursor crUpArrow = -10;
  static constexpr pw::TCursor crHSplit = -14;
  static constexpr pw::TCursor crVSplit = -15;
  static constexpr std::uint32_t kQZIgnoreSingleCellSelection = 1u << 9;  // EditOptionsEx
  static constexpr std::uint32_t kQZTableRowResizingWithCTRL = 1u << 27;  // EditOptionsEx
  static constexpr int kQZMinCellWidth = 180;                            // twips a drag leaves a cell

  std::uint16_t ResizeMode = 0;  // hit flags of the armed border, 16 the cell-selection zone
  TParagraph* SizingCell = nullptr;
  TParagraph* PendingCellSelection = nullptr;
  int ResizeStartX = 0;
  int ResizeMinX = 0;
  int ResizeMaxX = 0;
  bool ResizeActive = false;

 private:
  // Sets the resize cursors over table borders while no button is held.
  void HoverTableBorder(pw::TShiftState shift);
  // A press on an armed border starts a drag; false when the press places the caret as usual.
  bool StartBorderResize(int x);
  void TrackBorderResize(int x, int y);
  void FinishBorderResize(pw::TShiftState shift, int x, int y);
  void ApplyRowHeight(TParagraph* row, int y, bool ctrl);
  void ApplyColumnWidths(TParagraph* cell, int delta, bool ctrl);
  void DisarmBorder();
  // ======== end of the table border block

 public:
  // ======== objects, hover cues, context menus and word events under the mouse
  // (editor_mouse_objects.cpp, editor_mouse_hover.cpp)
  // (editor, the text object, its embedded object, button, shift, x, y)
  using TTextObjectMouseEvent = std::function<void(pw::TObject* sender, qz::TQZTextObj* pobj, qz::TQZObject* obj,
                                                   pw::TMouseButton button, pw::TShiftState shift, int x, int y)>;
  // (editor, the text object, its embedded object, var ignore)
  using TTextObjectClickEvent =
      std::function<void(pw::TObject* sender, qz::TQZTextObj* pobj, qz::TQZObject* obj, bool& ignore)>;
  // (editor, the text object, its embedded object): after a new size or place
  using TTextObjectResizeEvent = std::function<void(pw::TObject* sender, qz::TQZTextObj* pobj, qz::TQZObject* obj)>;
  // (editor, paragraph, position, x, y, button, shift, the enclosing object)
  using TQZClickHotTextEvent = std::function<void(pw::TObject* sender, TParagraph* par, int posInPar, int x, int y,
                                                  pw::TMouseButton button, pw::TShiftState shift,
                                                  qz::TQZTextObj* object)>;
  // (editor, text object or none, paragraph, position)
  using TQZActivateHintEvent =
      std::function<void(pw::TObject* sender, qz::TQZTextObj* object, TParagraph* par, int posInPar)>;
  // (editor, button, shift, x, y, paragraph, position, absolute position of the word, its
  // length, var its text, var its first character's attribute word, var abort)
  using TQZMouseDownRightEvent =
      std::function<void(pw::TObject* sender, pw::TMouseButton button, pw::TShiftState shift, int x, int y,
                         TParagraph* par, int posInPar, int cpPos, int length, AnsiString& text,
                         std::uint32_t& charAttr, bool& abort)>;
  // (editor, paragraph, var position, var length, var is a link)
  using TQZTestForLinkEvent =
      std::function<void(pw::TObject* sender, TParagraph* par, int& posInPar, int& length, bool& isLink)>;

  static constexpr std::uint32_t kQZTextObjectMoving = 1u << 5;                // EditOptionsEx
  static constexpr std::uint32_t kQZTextObjectSelecting = 1u << 6;             // EditOptionsEx
  static constexpr std::uint32_t kQZDontTriggerPopupInContextEvent = 1u << 20;  // EditOptionsEx
  static constexpr pw::TCursor crMultiDrag = -16;

  virtual void DoClickCreateHeaderFooter(std::uint8_t kind, doc::TQZPagePropertyRange& range);
  static constexpr std::uint32_t kQZDblClickCreateHeaderFooter = 1u << 11;    // EditOptionsEx
  virtual bool DoMouseDownWord(TParagraph* par, int posInPar, pw::TMouseButton button, pw::TShiftState shift, int x,
                               int y);
  // The web link around a character; empty when there is none.
  virtual AnsiString GetWebLinkAt(TParagraph* par, int posInPar);
  // The context menu at a window point ((-1, -1): at the caret).
  virtual void DoContextPopup(pw::TPoint mousePos, bool& handled);
  void WMContextMenu(pw::TMessage& message) override;
  void SetPopupMenu(pw::TPopupMenu* menu);
  pw::TPopupMenu* PopupMenu = nullptr;  // forgotten when that menu goes

  bool GripSizing = false;  // the pointer is on a grip of the selected object
  int GripIndex = 0;        // 1 top-left, then clockwise to 8 left
  int HitGrip = 0;          // the grip under the last hit point

  TTextObjectMouseEvent OnTextObjectMouseDown, OnTextObjectMouseMove, OnTextObjectMouseUp;
  TTextObjectClickEvent OnTextObjectClick, OnTextObjectDblClick;
  TTextObjectResizeEvent OnTextObjectMove, OnTextObjectMovePosition;
  TQZClickHotTextEvent OnClickHotText;
  TQZActivateHintEvent OnActivateHint;
  TQZMouseDownRightEvent OnMouseDownWord;
  TQZTestForLinkEvent OnTestForLinkEvent;
  // Called before OnMouseDownWord; the spell checker's bridge fills it while attached.
  TQZMouseDownRightEvent WordHook;

 private:
  // Forgets a picture behind the text that is not selected, so that the press acts on the text.
  void ForgetObjectBehindText(pw::TShiftState shift);
  void FireObjectMouseEvent(const TTextObjectMouseEvent& event, pw::TMouseButton button, pw::TShiftState shift,
                            int x, int y);
  // The selected positioned object when the window point lies on it, else nil.
  qz::TQZTextObj* SelectedPositionedObjectAt(int x, int y);
  // A press on an object: starts sizing at a grip or selects the object.
  void PressObject(int x, int y);
  // The object and grip cursors while no button is held.
  void HoverObject(pw::TShiftState shift, int x, int y);
  // Starts the drag frame on the object's window rectangle; false when it has none.
  bool StartObjectFrame(qz::TQZTextObj* object, int x, int y);
  void TrackObjectFrame(int x, int y);
  // Anchors a positioned object at a point of a page record (twips); false when it found no place.
  bool PlaceObjectAtPagePoint(qz::TQZTextObj* textObj, int record, int pageX, int pageY);
  // Applies the frame's size or place to its object in one undo step.
  void FinishObjectFrame();
  // Hot styles and hints over the text while no button is held.
  void UpdateHotStyles();
  bool SetHotArea(TParagraph* par, int first, int last, int tag);
  // A double click in an empty header or footer area; true when it made a block the edited one.
  bool DblClickHeaderFooter();
  // The link under the last hit point fires HyperLinkEvent; true when it fired.
  bool FireLinkAtHit();
  // A double click at the left edge of a group paragraph folds or unfolds it.
  bool ToggleGroupAtDblClick(int x);
  // A double click on or in a merge field selects the whole field.
  bool SelectMergeFieldAtDblClick();
  void ShowPopupMenu(pw::TComponent* menu, pw::TPoint client);
  // ======== end of the object and hover block
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_EDITOR_CONTROL_H
