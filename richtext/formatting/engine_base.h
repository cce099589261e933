// TQZRTFEngineBasis: the layout engine bound to one document, of which it shows one data block.
// It hears the document's notifications, prepares paragraphs for measuring, answers whether a
// position may be edited, starts reformats, and loads and saves through the document. The paint
// engine is its only descendant and fills in the layout and paint operations.
//
// Document binding, in the order GetDocument tries it:
//   shared (SetDocument, or taken from the linked control) -> strict mode raises ->
//   own (made on demand, with an own property store unless one was given)
// The first GetDocument that finds a document attaches the engine to its engine list;
// DetachDocument and the destructor undo that.
#ifndef RICHTEXT_FORMATTING_ENGINE_BASE_H
#define RICHTEXT_FORMATTING_ENGINE_BASE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/exception.h"
#include "platform/gfx/geometry.h"
#include "platform/ui/control.h"
#include "richtext/model/document_services.h"

namespace pw {
class TCanvas;
class TStream;
}  // namespace pw

namespace qz::doc {
class TQZRTFDataBlock;
class TQZRTFDataCollection;
class TScrivloReaderWriterClass;
class TQZRTFDataCursor;
class TQZTextObj;
}  // namespace qz::doc

namespace qz::fmt {

class TQZCustomRTFControl;

// What GetProtection forbids at a position (bit = ordinal).
enum TQZProtectedModeItem : std::uint8_t {
  qzNoOverwrite, qzNoInsertPar, qzNoInsertChar, qzNoDeletePar, qzNoDeleteChar,
};
using TQZProtectedMode = std::uint8_t;
constexpr TQZProtectedMode QZProtect(TQZProtectedModeItem item) { return static_cast<TQZProtectedMode>(1u << item); }
constexpr TQZProtectedMode kQZAllProtected = 0x1F;

// The protection rules (bit = ordinal).
enum TProtectProps : std::uint8_t {
  ppParProtected, ppCheckAllText, ppAllExceptForEditFields, ppNoNewParagraphsInEditFields,
  ppProtected, ppHidden, ppIsInsertpoint, ppIsMergedText, ppIsBookmark, ppIsTextObject,
  ppIsImageObject, ppProtectionTextObjects, ppIsInvisible, ppAllowEditAtTextEnd,
  ppProtectSelectedTextToo, ppDontProtectAttributes, ppDontUseAttrOfProtected,
  ppNoEditAfterProtection, ppInsertBetweenProtectedPar, ppIsTextObjectCustom,
  ppBookmarkKeepStructure, ppInsertpointKeepStructure, ppIsHyperlink, ppNoEditBeforeProtection,
};
using TProtectProp = std::uint32_t;
constexpr TProtectProp QZRule(TProtectProps rule) { return 1u << rule; }

enum class TQZSpellCheckStrategie : std::uint8_t { qzspCheckInInit, qzspCheckInPaint, qzspCheckInInitAndPaint };

// TQZViewOptions bits the engine base itself sets.
constexpr std::uint32_t qzTraditionalMisspellMarkers = 1u << 16;

class TQZRTFEngineBasis;

using TQZCheckProtectedEvent = std::function<void(TQZRTFEngineBasis* sender, TParagraph* par, int posInPar,
                                                  TQZProtectedMode& protection, bool checkClearSelection)>;
using TQZInitializeParEvent = std::function<void(pw::TObject* sender, TQZRTFEngineBasis* engine,
                                                 TParagraph* par, qz::TQZRTFDataBlock* block)>;
using TQZEngineHook = std::function<void(TQZRTFEngineBasis* engine)>;

// Called before and after a header or footer block is measured by the reformat.
class TQZParagraphHook {
 public:
  virtual ~TQZParagraphHook() = default;
  virtual void BeforeMeasure(qz::TQZRTFDataBlock* block) = 0;
  virtual void AfterMeasure(qz::TQZRTFDataBlock* block) = 0;
};

// What the engine hands the document's load: the values pass through unchanged.
struct TQZEngineLoad {
  pw::TStream* Stream = nullptr;
  qz::TQZRTFDataBlock* Block = nullptr;   // the shown block
  int LoadFlag = 0;
  std::function<void(void*)> Callback;
  void* CallbackObject = nullptr;
  void* Reader = nullptr;                  // a reader to use, or none
  bool ReaderFlag = false;
  std::int32_t LoadValues[3] = {0, 0, 0};
  AnsiString DefaultFormat;               // TextLoadFormat
  AnsiString FileNameHint;
  AnsiString LastFileName;
  AnsiString Format;
};
struct TQZEngineSave {
  pw::TStream* Stream = nullptr;
  qz::TQZRTFDataBlock* Block = nullptr;
  std::uint32_t WriterOptions = 0;
  std::uint16_t SaveValue = 0;
  AnsiString FileNameHint;
  AnsiString Format;
  bool SelectionOnly = false;
};
// The document's load and save as the engine reaches them. The default binding maps them onto
// the document's Load, SaveBlockToStream and SaveSelectionToStream: the load flag asks for an
// insertion at the caret, the reader flag keeps paragraphs, the three load values are the
// reader's options, setting and flag, the shown block is the target, the last file name is
// the source name and the file-name hint's extension steers the choice of reader or writer.
using TQZDocumentLoadProc = std::function<bool(doc::TQZRTFDataCollection& document, TQZEngineLoad& load)>;
using TQZDocumentSaveProc = std::function<bool(doc::TQZRTFDataCollection& document, TQZEngineSave& save)>;
bool DocumentLoad(doc::TQZRTFDataCollection& document, TQZEngineLoad& load);
bool DocumentSave(doc::TQZRTFDataCollection& document, TQZEngineSave& save);
// Replaces the binding; an empty one restores the default.
void SetDocumentLoadSave(TQZDocumentLoadProc load, TQZDocumentSaveProc save);

// What the page painter tells GetTextObjectText about the page it paints; absent while measuring.
struct TQZTextObjPaintParams {
  int XResolution = 0, YResolution = 0;  // of the device; 0 takes the layout's
  int PageIndex = -1;                    // 0-based formatted page; -1 none
  int PageNumber = 0;                    // the number the page shows; 0 none
  int SectionPageNumber = 0;             // within its section; 0 none
  bool UsePrintPageNumbers = false;      // printing with the environment's page numbers
  int PrintPageNumber = 0;
  int CombinedPageCount = 0;
};

// A positioned object the engine shows: its rectangle in page pixels.
struct TQZPositionedObject {
  pw::TRect Rect;
  qz::TQZObject* Object = nullptr;
};

class TQZRTFEngineBasis : public pw::TControl, public qz::TQZRTFEngineBasis {
 public:
  static constexpr const char* kNoDocument = "RTFData object has not been assigned yet";
  static constexpr const char* kTooManyEnable = "too many EnableProtection()!";

  explicit TQZRTFEngineBasis(pw::TComponent* owner);
  ~TQZRTFEngineBasis() override;

  // ---- virtual operations
  virtual void CursorDetached() { hasCursor_ = false; }
  virtual void CursorAttached() { hasCursor_ = true; }
  virtual bool IsBlockDisplayed(qz::TQZRTFDataBlock*) { return false; }
  void DocumentNotify(int code, void* obj) override;
  virtual void DetachDocument();
  // Paints the positioned objects moved by (x, y); false without canvas or any object.
  virtual bool PaintExtraObjects(pw::TCanvas* canvas, int x, int y);
  void InitializePar(qz::TQZRTFDataBlock* block, TParagraph* par, int maxWidth) override;
  void SizeObject(int, TParagraph*, qz::TQZTextObj*, int&, int&, int, int, int) override {}
  // The text a text object shows and, when measuring (no canvas), its size in layout units.
  // `object` returns the object itself for pictures; `handled` is set when a handler sized it.
  virtual void GetTextObjectText(std::uint8_t mode, TParagraph* par, int index, int pageNumber,
                                 const TQZTextObjPaintParams* paint, int& width, int& height,
                                 qz::TQZTextObj*& object, pw::TCanvas* canvas, int sectionId, bool& handled,
                                 pw::WideString& text);
  virtual void Reformat(bool resetMeasures, bool wordCheck);
  virtual bool CheckParagraphWords(TParagraph*, int, int) { return false; }
  TQZProtectedMode GetProtection(TParagraph* par, int position, bool checkClearSelection) override;
  std::uint32_t ProtectionRules() const override { return ProtectedProp; }
  // The base shows nothing; the paint engine repaints its desktop.
  void Repaint() override {}
  bool EditFieldsOnly() const override { return (ProtectedProp & QZRule(ppAllExceptForEditFields)) != 0; }

  // ---- the document
  void SetDocument(doc::TQZRTFDataCollection* document, TQZRTFProps* props);
  doc::TQZRTFDataCollection* GetDocument();
  bool HasDocument() const;
  pw::TControl* GetEditorControl() const;
  doc::TQZRTFDataCursor* GetCursor();
  qz::TQZRTFDataBlock* GetCursorBlock();
  void SetCursorBlock(qz::TQZRTFDataBlock* block);
  qz::TQZRTFDataBlock* GetActiveBlock() const { return activeBlock_; }
  TParagraph* GetFirstShownPar() const;
  void SetActiveBlock(qz::TQZRTFDataBlock* block);
  qz::TQZRTFDataBlock* GetBodyBlock();
  bool LeaveNonBodyBlock();
  bool HasCursor() const { return hasCursor_; }
  bool IsAttached() const { return attached_; }

  std::uint32_t GetViewOptions() const { return viewOptions_; }
  // A painting engine also takes the paint modes the bits stand for.
  virtual void SetViewOptions(std::uint32_t value);
  std::uint16_t GetViewOptionsEx() const { return viewOptionsEx_; }
  void SetViewOptionsEx(std::uint16_t value);
  std::uint32_t GetPaletteColor(int index, std::uint32_t defaultColor);

  // ---- protection
  void DisableProtection() { ++protectionOff_; }
  void EnableProtection();
  int ProtectionOffCount() const override { return protectionOff_; }
  bool ContainsUndeletable(TParagraph* table, bool onlySelected) override;
  // 0 when not comparable, 1 when the first position comes first or both are equal, else 2.
  static int ComparePositions(TParagraph* par1, TParagraph* par2, int pos1, int pos2);
  // The nearest opening paired object of one of the types that encloses the position.
  static qz::TQZTextObj* FindEnclosingObject(TParagraph* par, int position, std::uint16_t types);

  // ---- positioned objects
  void AddPositionedObject(const pw::TRect& rect, qz::TQZObject* object);
  int PositionedObjectCount() const { return static_cast<int>(positioned_.size()); }
  void ClearPositionedObjects();
  void ReleaseObject(qz::TQZObject* object);

  // ---- load and save
  bool LoadFromStream(pw::TStream& stream, int loadFlag, const std::function<void(void*)>& callback,
                      void* callbackObject, void* reader, bool readerFlag, const AnsiString& format);
  bool SaveToStream(pw::TStream& stream, const AnsiString& format);
  bool SaveSelectionToStream(pw::TStream& stream, const AnsiString& format);
  // The document's choice of reader and writer, with the extension of FileNameHint.
  const doc::TScrivloReaderWriterClass* GetReaderClass(pw::TStream* stream, const AnsiString& format);
  const doc::TScrivloReaderWriterClass* GetWriterClass(const AnsiString& format);
  void SetBasePath(const AnsiString& path);
  const AnsiString& BasePath() const { return basePath_; }
  // The format with the extra options appended (directly, or after "," when it has a "-").
  AnsiString WithExtraOptions(const AnsiString& format) const;

  // ---- settings
  TProtectProp ProtectedProp = 0;
  TQZSpellCheckStrategie SpellCheckStrategie = TQZSpellCheckStrategie::qzspCheckInInit;
  std::uint32_t LayoutOptions = 0;
  AnsiString TextLoadFormat = "AUTO";
  AnsiString TextSaveFormat = "AUTO";
  AnsiString ExtraFormatOptions;
  bool SuppressExtraOptions = false;
  AnsiString FileNameHint;
  AnsiString LastFileName;
  std::int32_t LoadValues[3] = {0, 0, 0};
  std::uint32_t WriterOptions = 48;
  std::uint16_t SaveValue = 0;
  bool Strict = false;                      // asking for a missing document raises
  bool ForceChanged = false;                // InitializePar marks each paragraph changed
  bool PagesArranged = false;               // cleared when the view options change
  TQZCustomRTFControl* LinkedControl = nullptr;
  pw::TControl* EditorControl = nullptr;    // the editor that owns the engine
  TQZParagraphHook* ParagraphHook = nullptr;
  TQZRTFProps* GivenProps = nullptr;        // a store an own document is made with

  // ---- events and the control's hooks
  TQZCheckProtectedEvent OnCheckProtection;
  TQZInitializeParEvent OnInitializePar;
  TQZInitializeParEvent ControlInitializePar;
  std::function<void(TQZRTFEngineBasis*, TParagraph*)> OnPrepareParForPaint;
  TQZEngineHook BeforeOwnDocument;
  TQZEngineHook AfterOwnProps;
  TQZEngineHook AfterOwnDocument;

 protected:
  // Paints one positioned object; nothing in the base (the object's own paint comes with it).
  virtual void PaintObject(pw::TCanvas& canvas, qz::TQZObject& object, const pw::TRect& rect);
  doc::TQZRTFDataCollection* Document() const;  // the bound document, none made

 private:
  bool ParProtected(TParagraph* par) const;
  TQZProtectedMode CharProtection(TParagraph* par, int position) const;
  void ReleaseOwnDocument();

  std::uint32_t viewOptions_ = qzTraditionalMisspellMarkers;
  std::uint16_t viewOptionsEx_ = 0;
  std::unique_ptr<doc::TQZRTFDataCollection> ownDocument_;
  doc::TQZRTFDataCollection* sharedDocument_ = nullptr;
  std::unique_ptr<TQZRTFProps> ownProps_;
  bool attached_ = false;
  qz::TQZRTFDataBlock* activeBlock_ = nullptr;
  std::uint8_t activeKind_ = 0;
  std::uint8_t activeRange_ = 0;
  bool hasCursor_ = false;
  int protectionOff_ = 0;
  AnsiString basePath_;
  std::vector<TQZPositionedObject> positioned_;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_ENGINE_BASE_H
