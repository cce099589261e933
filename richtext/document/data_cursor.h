// TQZRTFDataCursor: the caret and the selection of a document, as far as the document and its
// blocks need them: the block and engine of the caret, the caret paragraph and the selection
// anchor, and the lock a block holds while it empties itself. Movement, selection building and
// editing through the cursor build on this class.
// Invariants: the caret paragraph, when set, belongs to the cursor's block and 0 <= caret
// position <= its count; a text selection has both ends set; a cell selection marks its cells
// with state bits 6 and 7; a marker's block stands beside its saved position.
#ifndef RICHTEXT_DOCUMENT_DATA_CURSOR_H
#define RICHTEXT_DOCUMENT_DATA_CURSOR_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "richtext/model/document_services.h"

namespace qz::doc {

// The characters that stand for an object's opening and closing half in paragraph text.
inline constexpr char16_t kOpeningObj = 2;
inline constexpr char16_t kClosingObj = 3;

// ProtectionRules: selected protected text is protected too.
inline constexpr std::uint32_t kRuleProtectSelectedTextToo = 1u << 14;

class TQZRTFDataBlock;
class TQZRTFDataCollection;
class TQZTextFinder;

// True when the first position lies before the second in document order.
bool PositionBefore(const TParagraph* par1, int pos1, const TParagraph* par2, int pos2);
// The partner of the paired object at a position (closing after opening, opening before
// closing), found by pair number through the following or preceding paragraphs.
bool FindObjectPartner(TParagraph* par, int index, TParagraph*& partnerPar, int& partnerIndex);

// The callbacks of a walk through the selection; setting stop ends the walk.
using TQZSelObjProc = std::function<void(void* target, qz::TQZTextObj* object, bool& stop, int index, TParagraph* par)>;
using TQZSelCharProc = std::function<void(void* target, char16_t* ch, bool& stop, int index, TParagraph* par)>;
using TQZSelAttrProc = std::function<void(void* target, std::uint32_t* attr, bool& stop, int index, TParagraph* par)>;
// A container (table or row) or a whole paragraph comes with end -1, start 0 and whole true.
using TQZSelParProc =
    std::function<void(void* target, TParagraph* par, bool& stop, int endIndex, int startIndex, bool whole)>;

// The kinds of a change list: attribute-cache kinds (7 to 13, 26), word kinds (19, 20, 24) and
// paragraph kinds (the rest but 19 and 20).
bool IsCharKind(std::uint8_t kind);
bool IsWordKind(std::uint8_t kind);
bool IsParKind(std::uint8_t kind);
// Tables, rows and report bands take no paragraph changes.
bool TakesParChanges(const TParagraph* par);

// Options of a walk through the selection.
enum : std::uint32_t {
  qzIterTables = 0x1,           // report the tables entered (and the start's) as containers
  qzIterRows = 0x2,             // the same for rows
  qzIterOtherContainers = 0x4,  // no container of the start paragraph
  qzIterAttrChanges = 0x10,     // the attribute callback only where the attribute index changes
  qzIterSkipFirstPar = 0x20,
  qzIterSkipEmptyEnd = 0x40,    // no report of an end paragraph whose end index is 0
};

class TQZRTFDataCursor : public qz::TQZRTFDataCursor {
 public:
  explicit TQZRTFDataCursor(TQZRTFDataCollection* document);
  ~TQZRTFDataCursor() override;
  TQZRTFDataCursor(const TQZRTFDataCursor&) = delete;
  TQZRTFDataCursor& operator=(const TQZRTFDataCursor&) = delete;

  qz::TQZRTFDataBlock* GetRTFDataBlock() override;
  TQZRTFDataBlock* Block() const { return block_; }
  TQZRTFDataCollection* Document() const { return document_; }
  // Moves the cursor into one of the document's blocks (raises "Text buffer corrupted!" for
  // another): the selection goes, a caret outside the block moves to its first paragraph (the
  // first cell of a table) and 1020 is broadcast. None takes the cursor out of every block.
  void SetRTFDataBlock(TQZRTFDataBlock* block);
  qz::TQZRTFEngineBasis* GetRTFEngine() override { return engine_; }
  void SetRTFEngine(qz::TQZRTFEngineBasis* engine) { engine_ = engine; }
  TParagraph* GetBlockFirstPar() const;

  // Clears the selection marks (state bits 6 and 7) of the block, both ends and select mode;
  // true (after 1000 and 1008) when something was selected.
  bool HideSelection();
  // The caret paragraph and anchor are forgotten (no notification).
  void ForgetCaret();
  // Forgets the caret, the selection ends and the whole-paragraph marker where they lie in
  // the block: its paragraphs are about to go.
  void ForgetParagraphsOf(const qz::TQZRTFDataBlock* block);
  // Places the caret without the movement rules (the position is kept inside the paragraph).
  void PlaceCaret(TParagraph* par, int pos);

  // ---- the selection: anchor SelAnchorPar/SelAnchorPos, moving end SelEndPar/SelEndPos
  // A text selection (both ends set) or a cell selection; nonEmpty: the ends differ.
  bool HasSelection(bool nonEmpty) const;
  TParagraph* GetSelStart(int& index) const;
  TParagraph* GetSelEnd(int& index) const;
  // Characters from start to end, each paragraph end counting 1.
  int GetSelLength() const;
  int GetSelCharStart() const;   // absolute position of the start; -1 without selection
  int GetCharPosition() const;   // absolute caret position; -1 without block
  void SetCharPosition(int position);
  bool IsInSelection(const TParagraph* par, int index) const;
  std::uint32_t GetSelectionContents() const;
  qz::TQZAbstractCharAttrInterface* GetCurrentAttrInterface() const;
  qz::TQZTextObj* GetCaretTextObj() const;
  qz::TQZTextObj* GetTextObjBeforeCaret() const;
  qz::TQZTextObj* GetTextObjBeforeSel() const;
  qz::TQZTextObj* GetTextObjAfterSel() const;
  qz::TQZTextObj* GetSelectedTextObj() const;
  int GetCaretLineIndex() const;
  int GetAnchorColumn() const;
  int GetMovingEndColumn() const;
  void SetAnchorColumn(int column);
  void SetMovingEndColumn(int column);
  void DisableForms() { ++FormsLock; }
  void EnableForms();  // raises when unmatched, leaving the counter as it was
  void LockSelection(bool lock);
  void SetSelectMode(bool on);
  std::int32_t NewHotRangeId();

  // ---- movement (data_cursor_movement.cpp)
  // Places the caret by the placement rules (tables, merged cells, edit fields, bands, another
  // block); true when the caret stands at the (redirected) place, false when refused.
  bool MoveTo(TParagraph* par, int index, bool notify, int wordWise);
  bool MoveToTextObj(qz::TQZTextObj* object);
  bool MoveLeft(int count, bool skipHidden);
  bool MoveRight(int count, bool skipHidden);
  bool StepForward();
  bool StepBackward();
  bool MoveDown();
  bool MoveUp();
  void SetCaretColumn(int column);  // -1: the line start
  int GetCaretX() const;
  void SetCaretX(int x);
  // The innermost merge field around a position (its opening object), none outside fields.
  static qz::TQZTextObj* EnclosingMergeField(TParagraph* par, int index);

  // ---- building selections (data_cursor_select.cpp)
  bool StartSelection(TParagraph* par, int index);
  bool ExtendSelection(TParagraph* par, int index, int wordWise);
  bool SelectWordAt(TParagraph* par, int index, bool repeat);
  bool SelectLine();
  bool SelectParagraph(TParagraph* par);
  bool SelectCell(bool add);
  bool SelectCaretRow(bool add);
  bool SelectTableColumn(bool add);
  bool SelectCharRange(int start, int length);
  bool ExtendSelectionToTextObj(qz::TQZTextObj* object, int wordWise);
  // The later (earlier) end of a text selection moves by delta inside its paragraph, never
  // past the other end in the same paragraph.
  void MoveSelEnd(int delta);
  void MoveSelStart(int delta);
  // The object (with its partner when it opens a pair) becomes the selection; none clears it.
  void SelectTextObj(qz::TQZTextObj* object);
  // Marks (or with toggle unmarks) the cells of a row and rebuilds the selection from the marks.
  bool MarkRowCells(TParagraph* par, bool add, bool toggle);
  // The selected cells (bit 7): by rows from the outermost selected cell, else in document
  // order between the selection ends; horizontally merged continuations left out on request.
  std::vector<TParagraph*> GetSelectedCells(bool byRows, bool skipMerged) const;
  // Walks a range (no start or end paragraph: the selection), or the selected cells, calling
  // per paragraph and per character.
  void IterateSelection(void* target, std::uint32_t options, TParagraph* startPar, int startIndex,
                        TParagraph* endPar, int endIndex, const TQZSelObjProc& onObject,
                        const TQZSelCharProc& onChar, const TQZSelAttrProc& onAttr, const TQZSelParProc& onPar);
  AnsiString GetSelectedTextAnsi(std::uint32_t codePage);

  // ---- deleting (data_cursor_delete.cpp)
  // True when a position of the selection is protected against deletion (sets ProtectionHit).
  bool SelectionHasProtected();
  // Deletes from (s, si) to (e, ei); false when nothing went, ProtectionHit telling whether
  // protected text stopped it. Force ignores protection.
  bool DeleteRange(TParagraph* s, int si, TParagraph* e, int ei, bool undo, bool force);
  // Deletes the selected text, tables, rows or cells; true when something went.
  bool DeleteSelection(bool force, bool moveCaret);
  std::vector<TParagraph*> ClearedPars;  // the cells emptied by the last cell deletion

  // ---- attributes (data_cursor_attrs.cpp)
  // Applies a change list to a range (no start paragraph: the selection, or every selected
  // cell); a negative count means highIndex + 1.
  void ApplyAttrChanges(bool parChanges, bool charChanges, TParagraph* startPar, int startIndex,
                        TParagraph* endPar, int endIndex, const TQZChangeRecord* list, int count, int highIndex);
  // Loads the attributes at the caret into the document's writing attributes.
  void ReadCaretCharAttr();
  void LockCharAttrPosition(bool lock);
  TParagraph* AttrLockPar = nullptr;  // ReadCaretCharAttr does nothing while the caret is here
  int AttrLockPos = 0;

  // The document's text finder, made on first use.
  TQZTextFinder& Finder();

  // ---- markers: saved positions, numbered from 1; the newest is -1
  int PushMarker();
  int PushMarkerAt(TParagraph* par, int index);
  void CutMarkers(int number);
  bool GotoMarker(bool pop, int number);
  int MarkerCount() const { return static_cast<int>(SavedPositions.size()); }

  bool Reversed = false;            // the moving end lies before the anchor
  bool FieldSelection = false;      // the selection is one whole pair of text objects
  std::int32_t FormsLock = 0;       // the edit-field rules of movement are off while > 0
  bool SelectMode = false;          // every caret move extends the selection
  bool SelectionSuspended = false;
  bool SelectionLocked = false;
  bool NoManualChange = false;      // the caret refuses every move
  bool InsertMode = true;           // typing inserts (false: overwrites)
  bool CaretAtLineEnd = false;      // a soft line position shows at the upper line's end
  bool Moved = false;               // the last MoveTo placed the caret
  bool MovedToRow = false;          // the caret stands on a table row
  bool NoRowEntry = false;          // the next step right must not enter a row
  bool PositionedAtField = false;   // the last MoveTo jumped to an edit field
  bool MovedByCode = false;         // the editor moves the caret itself (1025 instead of 1007)
  bool InBand = false;              // the caret paragraph is a report band paragraph
  std::int32_t PaintPos = 0;
  bool ProtectionHit = false;       // a check or deletion met protected text
  std::int32_t LastHorzMove = 0;
  std::int32_t RememberedColumn = 0;
  std::int32_t RememberedX = 0;
  std::int32_t HotId = 1;
  struct HotRangeRecord {
    std::int32_t StartIndex = 0;
    TParagraph* FirstPar = nullptr;
    TParagraph* LastPar = nullptr;
    std::int32_t Style = 0;
    std::int32_t EndIndex = 0;
  } HotRange;
  // The state of the word-wise extension, cleared when select mode changes.
  struct WordExtensionState {
    std::int32_t MovingEndWord = 0, AnchorWord = 0, SavedAnchorIndex = 0;
    TParagraph* MovingEndWordPar = nullptr;
    TParagraph* SavedAnchorPar = nullptr;
    bool SavedAnchorRestored = false;
  } WordExtension;

  TParagraph* WholeParMarker = nullptr;  // a paragraph selected as a whole
  qz::TQZTextObj* SelectedObject = nullptr;  // the text object chosen by a click
  qz::TQZTextObj* SizedObject = nullptr;     // the text object being resized

  // A counted lock held while a block empties itself.
  void Lock() { ++RepairLock; }
  void Unlock() { --RepairLock; }

  void IterateSelection(void* sender, std::uint32_t options, const TQZTextRange* range,
                        const TQZIterTextProc& onText, const TQZIterCharProc& onChar,
                        const TQZIterParProc& onPar) override;
  void ApplyChangeList(bool flagA, bool flagB, const TQZTextRange* range, int count, int highIndex,
                       const TQZChangeRecord* list, int final) override;
  int BorderCarryCount() const override;

 private:
  bool EditFieldMode() const;
  bool ProtectsDeletion() const;
  // Lays the character and word kinds of a change list over one attribute word.
  void TransformAttrWord(TParagraph* par, std::uint32_t& word, const std::vector<TQZChangeRecord>& records);
  void ApplyAttrChangesTo(TParagraph* startPar, int startIndex, TParagraph* endPar, int endIndex,
                          const std::vector<TQZChangeRecord>& records, bool cellMode);
  bool RangeHasProtected(TParagraph* start, int startIndex, TParagraph* end, int endIndex, bool keepStructure);
  // Asks every position of a range (an empty paragraph once, with -1) until the test says yes.
  static bool AnyPositionIn(TParagraph* start, int startIndex, TParagraph* end, int endIndex,
                            const std::function<bool(TParagraph*, int)>& test);
  bool FieldFocusPasses(qz::TQZTextObj* left, qz::TQZTextObj* entered);
  bool FieldRule();
  void WordRule(bool reversedBefore);
  void MarkCellRectangle(TParagraph* cellA, TParagraph* cellB);
  bool Refused() const;  // selection shaping is off
  bool WholeFieldsAtWordEnds() const;
  void AddSelectedCell(TParagraph* cell);  // marks it; the first becomes the anchor, the last the end
  // The x mode, remembered x and column a vertical move keeps (the larger of the remembered and
  // the caret's own).
  void RememberVerticalPlace(bool& xMode, int& x, int& column) const;
  void ClearMarks();
  // The block of each marker, beside SavedPositions (none: an empty marker).
  std::vector<const qz::TQZRTFDataBlock*> markerBlocks_;
  TQZRTFDataCollection* document_;           // not owned
  TQZRTFDataBlock* block_ = nullptr;         // not owned
  qz::TQZRTFEngineBasis* engine_ = nullptr;  // not owned
  // The attribute views of the caret and the selection (the base class points at them).
  std::unique_ptr<qz::TQZTAttrEmulator> emulator_;
  std::unique_ptr<qz::TQZCursorCharAttrInterface> caretAttr_;
  std::unique_ptr<qz::TQZSelectedTextAttrInterface> selectionAttr_;
  std::unique_ptr<qz::TQZCurrentWritingmodeAttrInterface> writingModeAttr_;
  std::unique_ptr<TQZTextFinder> finder_;
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_DATA_CURSOR_H
