// What the model core asks of the layers above it: the document with its data blocks, cursor,
// text objects and undo recorder, the engine that measures and lays out, and the environment
// that names the reference devices. The model holds only these contracts; the document and
// formatting layers implement them (tests use small fakes). Every reference handed across is
// borrowed: nothing here owns what it points to unless a field says so.
#ifndef RICHTEXT_MODEL_DOCUMENT_SERVICES_H
#define RICHTEXT_MODEL_DOCUMENT_SERVICES_H

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/ansi_string.h"
#include "richtext/model/attr_cache.h"

namespace pw {
class TCanvas;
}

namespace qz {

using pw::AnsiString;

class TParagraph;
class TQZTextStyle;
class TQZRTFProps;
class TQZRTFDataBlock;
class TQZRTFDataCollection;
class TQZRTFDataCursor;
class TQZRTFEngineBasis;
class TQZTextObj;
class TQZFont;
class TTextHeader;
class TQZRTFSectionProps;
class TQZRTFExtraDataCollection;
class TQZAbstractCharAttrInterface;
class TQZOwnedCharAttrInterface;
class TQZStoredCharAttrInterface;
class TQZCursorCharAttrInterface;
class TQZSelectedTextAttrInterface;
class TQZCurrentWritingmodeAttrInterface;
class TQZTAttrEmulator;
struct TQZChangeRecord;

// Option bits that the model core reads.
constexpr std::uint32_t qzfStoreQZObjectsInRTFDataProps = 1u << 23;  // FormatOptionsEx
constexpr std::uint32_t qzfNumberingControlledByStyles = 1u << 28;   // FormatOptionsEx
constexpr std::uint16_t qzfCodeObjectCheckParStyles = 1u << 4;       // FormatOptionsEx2
constexpr std::uint8_t qzFormatAsWebpage = 1u << 0;                  // AsWebpage
constexpr std::uint32_t qzDontUseNumberIndents = 1u << 28;           // TQZEditOptionsEx
constexpr std::uint32_t qzDontInheritCellAttr = 1u << 10;            // FormatOptionsEx
constexpr std::uint16_t qzfHideParagraphWithHiddenText = 1u << 6;    // FormatOptionsEx2
constexpr std::uint32_t qzActivateUndo = 1u << 17;                   // TQZEditOptions
constexpr std::uint32_t qzAlwaysContinueBorderAfterCR = 1u << 12;    // FormatOptionsEx
constexpr std::uint32_t qzNoDefaultParStyles = 1u << 13;             // FormatOptionsEx
constexpr std::uint32_t qzfDontCombineDifferentStylePars = 1u << 27; // FormatOptionsEx
constexpr std::uint16_t qzAlwaysContinueShadingAfterCR = 1u << 10;   // FormatOptionsEx2
constexpr std::uint32_t qzfDisableJustifiedText = 1u << 20;          // FormatOptionsEx
constexpr std::uint32_t qzfMixRTLText = 1u << 22;                    // FormatOptionsEx
constexpr std::uint32_t qzfKeepNUsesParImages = 1u << 6;             // FormatOptionsEx
constexpr std::uint32_t qzDontUseSPANStyles = 1u << 11;              // FormatOptionsEx
constexpr std::uint32_t qzfHangingIndentWithTab = 1u << 14;          // FormatOptions
constexpr std::uint32_t qzfDontTabToIndentFirst = 1u << 15;          // FormatOptions
constexpr std::uint32_t qzJustifySoftLinebreaks = 1u << 16;          // FormatOptions
constexpr std::uint32_t qzJustifyHardLinebreaks = 1u << 17;          // FormatOptions

// Notification codes the model broadcasts to the engines of a document.
constexpr int kQZNotifyAttrChanged = 1000;
constexpr int kQZNotifyStylesChanged = 1006;

// Undo snapshot kinds and group codes that the model records.
enum TQZUndoKind : int {
  qzUndoParText = 2,        // text and attributes, style id, section id, caret position
  qzUndoRow = 4,            // a row with its cells
  qzUndoParAttrs = 5,       // attributes, tabs and style id
  qzUndoBaseStyle = 7,
  qzUndoSplitPar = 9,       // a paragraph created by a split
  qzUndoRemovePar = 10,     // a paragraph about to be removed
  qzUndoSwapSiblings = 12,
};

// A place in the text: a paragraph and a character position in it.
struct TQZTextPos {
  TParagraph* Par = nullptr;
  int Pos = 0;
};

// A range of text from one place to another, in document order.
struct TQZTextRange {
  TParagraph* StartPar = nullptr;
  int StartPos = 0;
  TParagraph* EndPar = nullptr;
  int EndPos = 0;
};

// ---------------------------------------------------------------- the formatting layer

struct TQZVirtPageLine {
  TParagraph* Par = nullptr;
  int LineIndex = 0;
};

// One laid-out page; the formatter fills it, the model reads it.
class TQZVirtPage {
 public:
  virtual ~TQZVirtPage() = default;
  std::int32_t SectionId = 0;
  std::vector<TQZVirtPageLine> Lines;

  // What the document reads of a page record when it measures pages and finds the caret's
  // section; the formatter keeps them.
  TQZRTFDataBlock* Block = nullptr;          // the block the record belongs to
  std::int32_t PageIndex = -1;               // position in the block's page list
  bool NoMeasure = false;                    // the measure-page handlers are not asked
  std::int32_t ColumnMode = 0;
  TQZRTFEngineBasis* FittedBy = nullptr;     // the engine that last laid the page out
  // Geometry in layout pixels at the page's own resolution.
  std::int32_t WidthPX = 0, HeightPX = 0;
  std::int32_t LeftPX = 0, RightPX = 0, TopPX = 0, BottomPX = 0;
  std::int32_t XRes = 0, YRes = 0;           // pixels per inch

  // Whether the page shows that line of the paragraph; the formatter's records answer it.
  virtual bool HoldsLine(const TParagraph* par, int line) const;
  // The paragraph whose first line starts nearest at or above yLimit, with that top in y
  // (none and -1 when there is none), and the paragraph of the page's lowest text line; the
  // formatter's records answer them.
  virtual TParagraph* FindParStartAbove(int /*yLimit*/, int& y, bool /*skipBands*/) const {
    y = -1;
    return nullptr;
  }
  virtual TParagraph* LastTextPar() const { return nullptr; }
};

class TQZVirtPageList {
 public:
  virtual ~TQZVirtPageList() = default;
  virtual int Count() const = 0;
  // Callers stay inside 0..Count()-1.
  virtual TQZVirtPage* GetItem(int index) const = 0;
};

// The engine base: measures paragraphs and sizes objects for the model.
class TQZRTFEngineBasis {
 public:
  virtual ~TQZRTFEngineBasis() = default;

  std::uint32_t EditOptions = 0;       // TQZEditOptions
  std::uint32_t EditOptionsEx = 0;     // TQZEditOptionsEx
  bool KeepsUndo = false;              // attribute interfaces take undo snapshots only then
  bool NoDefaultAttributes = false;    // a selection read leaves common attributes incomplete

  // Fills the paragraph's character metrics, end-mark metrics, widths and cached paddings and
  // clears its changed state.
  virtual void InitializePar(TQZRTFDataBlock* block, TParagraph* par, int maxWidth) = 0;
  // May adjust a text object's size while a paragraph is wrapped.
  virtual void SizeObject(int stage, TParagraph* par, TQZTextObj* obj, int& width, int& height,
                          int lineWidth, int x, int charIndex) = 0;
  // A change of the document it shows, by notification code; obj depends on the code.
  virtual void DocumentNotify(int code, void* obj) {}
  // Shows the document's current state again; the base shows nothing.
  virtual void Repaint() {}
  // True while the protection leaves only edit fields open to the caret.
  virtual bool EditFieldsOnly() const { return false; }
  // What the protection forbids at a position (bit 0 overwrite, 1 new paragraph, 2 new character,
  // 3 paragraph deletion, 4 character deletion); the base protects nothing.
  virtual std::uint8_t GetProtection(TParagraph*, int, bool) { return 0; }
  // The protection rules in force (bit = rule number); the base has none.
  virtual std::uint32_t ProtectionRules() const { return 0; }
  virtual int ProtectionOffCount() const { return 0; }
  // True when a (selected) cell of the table may not be deleted.
  virtual bool ContainsUndeletable(TParagraph*, bool) { return false; }
  // Asked when the caret leaves (enter false) or enters an edit field; abort keeps it where it is.
  std::function<void(TQZTextObj* field, const AnsiString& name, bool enter, bool& abort)> OnEditFieldFocus;
};

// ---------------------------------------------------------------- objects

// An embedded object (picture, shape, ...). Registered with a document or a property store,
// which frees it.
class TQZObject {
 public:
  virtual ~TQZObject() = default;

  void* OwnerRef = nullptr;                   // the document or store that registered it
  TQZRTFEngineBasis* Engine = nullptr;        // the engine that shows it; none = not shown
  TQZRTFDataBlock* OwnedBlock = nullptr;      // the data block it owns, if any

  // Removes the object from the engine that shows it and clears Engine; always true.
  virtual bool Detach() = 0;
};

enum TQZTextObjType : std::uint8_t {
  qzobjCustom = 0,
  qzobjHyperlink = 2,
  qzobjBookmark = 3,
  qzobjSPANStyle = 5,
  qzobjCode = 6,
  qzobjImage = 12,
  qzobjHorizontalLine = 13,
};

// Mode bits of a text object.
constexpr std::uint32_t kQZObjModePaired = 1;
constexpr std::uint32_t kQZObjModeOpening = 8;
constexpr std::uint32_t kQZObjModeClosing = 16;
constexpr std::uint32_t kQZObjModePositioned = 0x40;
constexpr std::uint32_t kQZObjModeInUse = 1u << 23;

// A text object anchored at a character of a paragraph.
class TQZTextObj {
 public:
  virtual ~TQZTextObj() = default;

  std::uint8_t ObjType = qzobjCustom;
  std::uint32_t Mode = 0;
  TParagraph* OwnerPar = nullptr;
  AnsiString Name;
  AnsiString StyleName;
  TQZTextStyle* OwnStyle = nullptr;   // own attributes, none when it has none
  std::int32_t PairNumber = 0;        // shared by an opening object and its closing one
  std::int32_t Width = 0;             // twips
  std::int32_t Height = 0;            // twips
  std::int32_t VOffset = 0;           // twips
  std::int32_t WrapMode = 0;          // 6 = text wraps around

  // Binds the object to a paragraph: its 1-based slot there, 0 when it belongs to another.
  virtual int Attach(TParagraph* par) = 0;
  virtual TQZTextObj* Clone() const = 0;
  virtual TQZTextObj* CloneFor(TParagraph* par) const = 0;
  virtual TQZObject* GetObjRef() const = 0;
  virtual void SetObjRef(TQZObject* object) = 0;
  virtual bool IsPictureObj() const = 0;
  virtual void SetUseOwnStyle(bool use) = 0;
};

// Makes a new, unattached text object (what TQZTextObj.Create does); the document layer
// installs the maker, null removes it.
using TQZTextObjMaker = TQZTextObj* (*)();
void SetTextObjMaker(TQZTextObjMaker maker);
TQZTextObj* QZCreateTextObj();  // none while no maker is installed

// ---------------------------------------------------------------- the environment

// The process-wide registry of reference devices. The base answers no reference canvases and
// the global screen resolution everywhere; the editor's environment supplies real devices.
class TScrivloBasicEnviroment {
 public:
  virtual ~TScrivloBasicEnviroment() = default;

  int PrintCounter = 0;          // above 0 while printing
  bool MonochromePrint = false;

  // Refresh and return the reference canvases; none in the base.
  virtual pw::TCanvas* GetScreenReference() { return nullptr; }
  virtual pw::TCanvas* GetPrinterReference() { return nullptr; }
  virtual int GetScreenResolutionX() const;
  virtual int GetScreenResolutionY() const;
  virtual int GetPrinterResolutionX() const;
  virtual int GetPrinterResolutionY() const;
  // A canvas on the screen's device context, for a store's fixed-screen reference mode; the
  // store keeps it and gives it back with ReleaseScreenCanvas. None in the base.
  virtual pw::TCanvas* CreateScreenCanvas() { return nullptr; }
  virtual void ReleaseScreenCanvas(pw::TCanvas*) {}
};

// The environment that stores without their own use. A base environment exists from start-up;
// setting null restores it.
TScrivloBasicEnviroment* QZGlobalEnviroment();
void SetQZGlobalEnviroment(TScrivloBasicEnviroment* environment);

// Visits every paragraph of a document in document order, as the text style it is. The walk
// of the paragraph model is the default; tests may install another, null restores the default.
using TQZParagraphVisitor = std::function<void(TQZTextStyle& par)>;
using TQZParagraphWalk = void (*)(TQZRTFDataCollection& document, const TQZParagraphVisitor& visit);
void SetParagraphWalk(TQZParagraphWalk walk);
void WalkParagraphs(TQZRTFDataCollection& document, const TQZParagraphVisitor& visit);


// ---------------------------------------------------------------- the document

// A data block of a document: one paragraph tree (body, header or footer).
class TQZRTFDataBlock {
 public:
  virtual ~TQZRTFDataBlock() = default;

  std::uint8_t Kind = 0;                       // 0 body, 1 header, 2 footer
  TQZRTFDataCollection* Document = nullptr;
  TQZRTFProps* Props = nullptr;
  TParagraph* FirstPar = nullptr;
  TParagraph* LastParCache = nullptr;
  std::uint8_t Undo = 0;                       // mutators take undo snapshots only while set
  std::int32_t DefaultParStyleId = 0;          // used by paragraphs without a style; 0 = none
  TQZStoredCharAttrInterface* StoredAttr = nullptr;
  // The last style translation, remembered for runs of equal attribute words.
  std::uint32_t TranslateOldIndex = 0;
  std::uint32_t TranslateNewIndex = 0;
  TQZTextStyle* TranslateStyle = nullptr;
  std::uint64_t TranslateKey = 0;              // what the translation was computed from
  TQZVirtPageList* VirtPages = nullptr;

  virtual void Clear() = 0;                        // removes all paragraphs
  virtual TParagraph* GetLastPar() = 0;            // last top-level paragraph; none when empty
  virtual int GetPageCount() const = 0;
  virtual void Reformat(int from, int to) = 0;     // (-1, -1): the whole block
  virtual TQZVirtPage* GetVirtPage(int index) = 0;
};

// Call-backs of a selection walk.
using TQZIterTextProc = std::function<void(TParagraph* par, int from, int count)>;
using TQZIterCharProc = std::function<void(TParagraph* par, int pos, std::uint32_t& attrWord)>;
using TQZIterParProc = std::function<void(TParagraph* par)>;

// The caret and the selection of a document.
class TQZRTFDataCursor {
 public:
  virtual ~TQZRTFDataCursor() = default;

  TQZRTFDataCollection* Owner = nullptr;
  TParagraph* ActivePar = nullptr;
  int CaretPos = 0;
  TParagraph* SelAnchorPar = nullptr;    // none = nothing selected
  int SelAnchorPos = 0;
  TParagraph* SelEndPar = nullptr;
  int SelEndPos = 0;
  TParagraph* CellRef = nullptr;         // the cell a cell selection starts at
  int SelectedCellCount = 0;
  std::uint8_t RepairLock = 0;           // set while text loads and while a block is cleared
  std::vector<TQZTextPos> SavedPositions;
  TQZTextPos FoundStart;
  TQZTextPos FoundEnd;
  bool FindBackwards = false;
  TQZTAttrEmulator* Emulator = nullptr;                        // owned by the cursor
  TQZCursorCharAttrInterface* CaretAttr = nullptr;             // owned by the cursor
  TQZSelectedTextAttrInterface* SelectionAttr = nullptr;       // owned by the cursor
  TQZCurrentWritingmodeAttrInterface* WritingModeAttr = nullptr;  // owned by the cursor

  // Read and set without checks or notifications.
  TParagraph* GetActivePar() const { return ActivePar; }
  void SetActivePar(TParagraph* par) { ActivePar = par; }
  TParagraph* GetSelAnchorPar() const { return SelAnchorPar; }
  void SetSelAnchorPar(TParagraph* par) { SelAnchorPar = par; }

  virtual TQZRTFDataBlock* GetRTFDataBlock() = 0;      // the block of the caret
  virtual TQZRTFEngineBasis* GetRTFEngine() = 0;       // the engine showing the caret, or none
  // The border-carry count of the writing-mode interface: while it is positive, a paragraph
  // split carries the borders on into the new paragraph.
  virtual int BorderCarryCount() const { return 0; }
  // Walks the range (none = the selection) in document order. Options: 0x50 reads a
  // selection, 0x10 found text.
  virtual void IterateSelection(void* sender, std::uint32_t options, const TQZTextRange* range,
                                const TQZIterTextProc& onText, const TQZIterCharProc& onChar,
                                const TQZIterParProc& onPar) = 0;
  // Applies a change list to the range (none = the selection, or the found range).
  virtual void ApplyChangeList(bool flagA, bool flagB, const TQZTextRange* range, int count,
                               int highIndex, const TQZChangeRecord* list, int final) = 0;
};

// The document: what the model core reads of it and asks of it.
class TQZRTFDataCollection {
 public:
  virtual ~TQZRTFDataCollection() = default;

  std::uint32_t FormatOptions = 0;
  std::uint32_t FormatOptionsEx = 0;
  std::uint16_t FormatOptionsEx2 = 0;
  std::uint8_t AsWebpage = 0;
  TQZRTFProps* Props = nullptr;
  TQZRTFDataCursor* Cursor = nullptr;
  TTextHeader* Header = nullptr;
  TQZRTFSectionProps* ProxySectionProps = nullptr;
  // Used when a paragraph has text but no attribute array, and as the base of the
  // character-attribute stack.
  TQZAttrRecord DefaultCharAttr;
  TQZOwnedCharAttrInterface* WritingAttr = nullptr;   // owned by the document
  TQZOwnedCharAttrInterface* DefaultAttr = nullptr;   // owned by the document
  TQZAbstractCharAttrInterface* CaretAttr = nullptr;  // what the document's font reads
  TQZFont* Font = nullptr;
  TQZRTFExtraDataCollection* Variables = nullptr;
  std::vector<TQZObject*> EmbeddedObjects;            // each at most once
  int ReformatLock = 0;                               // layout is locked while >= 1
  std::vector<TQZTextObj*> DeletedTextObjects;      // addresses of freed objects: compare only
  TParagraph* RememberedPar = nullptr;                // cleared when it or an ancestor unlinks
  bool ApplyingUndo = false;
  std::int32_t DefaultParesK = 0;                     // read by the quick re-wrap
  std::vector<AnsiString> CustomTagNames;

  virtual int BlockCount() const = 0;
  virtual TQZRTFDataBlock* GetItem(int index) = 0;    // callers stay inside 0..count-1
  // FindBlock(0, 0, 0, "*") is the body; none when there is none.
  virtual TQZRTFDataBlock* FindBlock(int kind, int range, int section, const AnsiString& name) = 0;
  virtual TParagraph* GetFirstPar() = 0;
  virtual TQZRTFEngineBasis* GetActiveEngine() = 0;
  virtual TQZRTFSectionProps* AddSectionProps() = 0;
  virtual TQZRTFSectionProps* GetSectionProps(std::int32_t sectionId) = 0;
  // The cache index of the writing attributes, which new text typed or put as lines takes.
  virtual std::uint32_t GetWritingAttrIndex() { return 0; }
  virtual int AddTagName(const AnsiString& tag) = 0;
  virtual void GetTagName(int number, AnsiString& tag) = 0;
  virtual void RequestReformat(bool now) = 0;
  virtual void SetNeedReformat(bool need) = 0;
  // Calls the document notification of every attached engine but `skip`.
  virtual void BroadcastNotify(int code, void* object, TQZRTFEngineBasis* skip) = 0;
  // Records an undo snapshot of a paragraph (or text style) before a change, as one step.
  // Nothing is recorded for a text style that is not a paragraph, while undo is off or while
  // the undo stack is locked. Failures reach the caller.
  virtual void UndoSave(TQZTextStyle* item, int kind, int param, void* extra, int group) = 0;
  virtual void BeginUndoGroup() = 0;
  virtual void EndUndoGroup() = 0;
  virtual void DisableUndo() = 0;
  virtual void EnableUndo() = 0;
  virtual void ApplyWritingAttr(TQZOwnedCharAttrInterface* changed) = 0;
  virtual void ClearAll() = 0;
  // Loads a picture into the text object's embedded object; false when nothing was loaded.
  virtual bool LoadImage(const std::uint8_t* source, std::size_t size, TQZTextObj* target,
                         const AnsiString& name) = 0;
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_DOCUMENT_SERVICES_H
