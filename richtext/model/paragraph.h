// TParagraph: the node of a data block's paragraph tree. One class is a paragraph of wide text, a
// table, a row, a cell, a list container or a report band; the kind byte and the state bits say
// which. It owns its characters, one attribute word and one object number per character, its
// text objects, measurements, line records, attached records and its children.
// Invariants: CharCount <= Capacity() (positions run 0..CharCount, CharCount being the end
// mark); CharAttr, when present, covers CharCount; every child has this paragraph as Parent;
// a tree shares one data block and property store; its links never form a cycle.
#ifndef RICHTEXT_MODEL_PARAGRAPH_H
#define RICHTEXT_MODEL_PARAGRAPH_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/core/exception.h"
#include "richtext/model/model_heap.h"
#include "richtext/model/text_style.h"

namespace qz {

class TParagraph;
class TQZCharAttrStack;
class TQZRTFDataBlock;
class TQZRTFDataCollection;
class TQZRTFDataCursor;
class TQZRTFEngineBasis;
class TQZRTFSectionProps;
class TQZRTFStyleElement;
class TQZTableRowStyle;
class TQZTextObj;
struct TQZAttrRecord;

// Raised by tree editing and by the string view for a line index outside the lines.
class EQZParagraphError : public pw::Exception {
 public:
  using pw::Exception::Exception;
};

// The kinds of a paragraph (ParType).
enum TQZParType : std::uint8_t {
  ptDiv = 0, ptP, ptLi, ptCode, ptTag, ptCom, ptTable, ptRow, ptALevel, ptBLevel, ptCLevel,
  ptGroup, ptHeader, ptData, ptFooter, ptOl,
};
constexpr int kQZParTypeCount = 16;
// The names of the kinds where kinds are written as text ("div", "p", ... "ol").
extern const char* const QZParTypeNames[kQZParTypeCount];

// State bits the model itself sets or reads; the formatter, painter and readers use others.
namespace parstate {
enum : int {
  PageBreak = 0,      // page break before (inside a table: kept on the row)
  NewSection = 1,     // a section starts here; SectionID names it
  Changed = 4,        // must be measured again
  MustWrap = 5,       // the line records are stale
  Selected = 6,
  CellSelected = 7,
  SavedPos = 8,       // a saved position of the cursor may name this paragraph
  Cell = 10,
  HorzMerged = 12,    // merged into the cell on its left
  MergeStart = 13,    // cell: start of a marked merge; row: widths from another row
  VertMerged = 14,    // merged into the cell above
  HeaderRow = 16,     // header row, or a header cell "th"
  FooterRow = 17,
  FixedWidths = 20,
  RightToLeft = 21,
  Hidden = 27,
  HasRemoved = 28,    // some characters carry the remove flag
  NoQuickWrapA = 29,
  NoQuickWrapB = 30,
  NoObjectAttrs = 36,
};
constexpr int kCount = 40;
}  // namespace parstate

// Bits of a character's attribute word beyond the cache index.
constexpr std::uint32_t kQZSpellMarksClear = 0xF1FFFFFF;  // clears the spelling marks 25..27
constexpr std::uint32_t kQZSoftHyphenMark = 1u << 24;     // a soft hyphen may break here
constexpr std::uint32_t kQZRemappedFlag = 1u << 28;       // dropped when re-appended
constexpr std::uint32_t kQZRemoveFlag = 1u << 31;         // remove at the next purge

// A set of text object types 0..15: bit k = type k.
using TQZObjTypeSet = std::uint16_t;
constexpr bool QZInObjTypeSet(TQZObjTypeSet set, std::uint8_t type) {
  return type < 16 && ((set >> type) & 1u) != 0;
}

// Marks characters that new text must not take its attributes from: (engine, paragraph,
// position, 0) -> skip. An empty test skips nothing.
using TQZSkipCharTest = std::function<bool(TQZRTFEngineBasis*, TParagraph*, int, int)>;

// One measurement per character, device units.
struct TQZCharMetric {
  std::uint16_t Height = 0;
  std::uint16_t Width = 0;
  std::uint16_t Ascent = 0;  // the part above the baseline
  std::uint16_t XStep = 0;  // from the previous character's left edge (first: the line offset)
};

struct TQZLineRecord {
  std::int32_t Start = 0;
  std::int32_t Length = 0;
  std::int32_t AvailWidth = 0;
  std::uint16_t FormatterA = 0;
  std::uint16_t Height = 0;
  std::int16_t Descent = 0;  // the largest part of a character below the baseline
  std::uint16_t FormatterB = 0;
};

// A record attached to a paragraph: a singly linked list owned by the paragraph.
class TQZParAttachment {
 public:
  static constexpr std::int32_t kBandParams = 101;  // the band parameter object of report bands

  virtual ~TQZParAttachment() = default;
  TQZParAttachment* Next = nullptr;
  TParagraph* OwnerPar = nullptr;  // set when attached
  std::int32_t Key = 0;

  virtual void Invalidate() {}
  virtual TQZParAttachment* Clone() const = 0;
};

// Whatever the layers above keep with a paragraph; freed with it.
class TQZParExtraObject {
 public:
  virtual ~TQZParExtraObject() = default;
};

// Decides whether a character is a word delimiter; `def` is the built-in answer.
using TQZWordDelimiterTest = bool (*)(char16_t ch, int position, bool def);
void SetWordDelimiterTest(TQZWordDelimiterTest test);  // null restores the built-in table
bool QZIsWordDelimiter(char16_t ch, int position);      // the installed test, else the table

// Visits every paragraph of the document: the first paragraph, then NextParInDocument.
void WalkDocumentParagraphs(TQZRTFDataCollection& document,
                            const std::function<void(TQZTextStyle& par)>& visit);

class TParagraph : public TQZTextStyle {
 public:
  static constexpr std::size_t kMaxTextObjects = 0xFFFF;  // object numbers are 16 bits wide

  TParagraph(TQZRTFProps* props, TQZRTFDataBlock* block);
  explicit TParagraph(TQZRTFDataBlock* block);  // with the block's property store
  ~TParagraph() override;
  // A long page holds tens of thousands of paragraphs: they come from the model heap too.
  static void* operator new(std::size_t bytes) { return ModelHeapAllocate(bytes); }
  static void operator delete(void* p, std::size_t bytes) { ModelHeapFree(p, bytes); }

  // ---- fields (what a walk over the text reads comes first, to share cache lines)
  std::uint8_t ParType = ptDiv;
  TParagraph* NextSibling = nullptr;
  TParagraph* PrevSibling = nullptr;
  TParagraph* FirstChild = nullptr;  // owning: the children form a sibling chain
  TParagraph* Parent = nullptr;      // none at the top level of a block
  std::int32_t CharCount = 0;
  std::vector<char16_t, ModelAllocator<char16_t>> Text;  // Capacity() characters, CharCount in use
  std::vector<std::uint32_t, ModelAllocator<std::uint32_t>> CharAttr;  // may be empty
  std::uint64_t State = 0;               // bits 0..39
  const std::int32_t ID;
  std::int32_t MaxWidth = 0;   // device units
  std::int32_t MinWidth = 0;
  std::int32_t Width = 0;
  std::int32_t PaintPass = 0;
  TQZParAttachment* Attached = nullptr;   // owning list head
  std::vector<TQZTextObj*> TextObjects;  // owning; element k is object number k+1
  std::vector<std::int32_t> CharX;
  std::int32_t CustomTag = 0;            // number in the document's tag list; 0 = none
  std::uint32_t EndMarkAttr = 0;
  std::int32_t RunningNr = 0;
  std::int32_t LayoutWidth = 0;          // twips
  std::int32_t PaddingLeft = 0, PaddingTop = 0, PaddingRight = 0, PaddingBottom = 0;
  std::unique_ptr<std::vector<AnsiString>> ExtraStrings;
  std::unique_ptr<TQZParExtraObject> ExtraObject;
  std::uint32_t HotRangeNr = 0;
  std::int32_t NumberValue = 0;          // list number from the formatter; 0 = not numbered
  std::int32_t SectionID = 0;            // valid while bit NewSection is set
  std::int32_t PageHint = 0;
  std::vector<TQZCharMetric> CharMetrics;
  std::uint16_t EndMarkHeight = 0, EndMarkAscent = 0;
  std::vector<std::uint16_t> CharObj;    // 1-based object numbers; may be short or empty
  std::vector<TQZLineRecord> Lines;

  int Capacity() const { return static_cast<int>(Text.size()); }
  TQZRTFDataBlock* DataBlock() const { return Owner(); }
  TQZRTFDataCollection* Document() const;  // none without a block
  static std::int32_t GetID(const TParagraph* par) { return par != nullptr ? par->ID : 0; }

  // ---- state
  bool HasState(int bit) const { return bit >= 0 && bit < parstate::kCount && ((State >> bit) & 1u); }
  void IncludeState(int bit);
  void ExcludeState(int bit);
  void MarkChanged() { IncludeState(parstate::Changed); }
  void MarkTextChanged();  // bits Changed and MustWrap
  void SetParType(std::uint8_t kind);
  bool IsCell() const { return HasState(parstate::Cell); }
  bool IsTable() const { return ParType == ptTable; }
  bool IsRow() const { return ParType == ptRow; }
  // Set or clear on the paragraph and all descendants; true when any of them changed.
  bool IncludeStateDeep(int bit);
  bool ExcludeStateDeep(int bit);
  bool HasStateHere(int bit) const;  // the paragraph or one of its direct children
  bool HasPageBreak() const;
  void SetPageBreak(bool on);

  // ---- navigation (document order: a paragraph, its children, then its next sibling)
  TParagraph* NextPar() const;
  TParagraph* PrevPar() const;
  TParagraph* NextParInDocument() const;
  bool IsFirstInBlock() const;
  bool IsLastInBlock() const;
  TParagraph* FirstSibling();
  TParagraph* LastSibling();
  int SiblingIndex() const;
  TParagraph* ChildAt(int n) const;
  TParagraph* LastChild() const;
  int ChildCount() const;
  bool HasChildren() const { return FirstChild != nullptr; }
  TParagraph* LastDescendant();
  bool IsDescendantOf(const TParagraph* ancestor) const;
  bool ContainsDescendant(const TParagraph* par) const;
  int TableDepth() const;
  TParagraph* ParentGroup();
  TParagraph* NextInCell() const;
  TParagraph* PrevInCell() const;
  int IndexInBlock() const;
  // Table navigation that the model itself needs.
  TParagraph* ParentCell();
  TParagraph* ParentRow() const;
  TParagraph* ParentTable() const;
  TParagraph* FirstCell();
  std::int32_t CellWidthTW() const;  // Width in twips at the store's horizontal resolution

  // ---- attributes (overrides of the text style and paragraph-only queries)
  bool GetAttrInherited(int id, std::int32_t& value) override;
  bool GetAttrOred(int id, std::int32_t& value) override;
  bool GetKeep(bool withNext) override;
  void SetAttrOrDel(int id, std::int32_t value) override;
  void ClearAttrs(bool wide) override;
  void Changed() override;
  std::int32_t GetAvailWidth() override;
  bool GetCellAttr(int id, std::int32_t& value);
  bool GetShadingColors(std::int32_t& fg, std::int32_t& bg);
  bool IsProtectedDeep();
  std::int32_t GetParID() const;
  void SetParID(std::int32_t id);
  // Attached records' invalidation.
  virtual void InvalidateLines();

  // ---- sections
  TQZRTFSectionProps* NewSectionHere();
  TQZRTFSectionProps* GetSectionHeader() const;

  // ---- character queries (positions outside the text answer as documented per query)
  char16_t CharAt(int i) const;  // 13 at CharCount (the end mark), 0 outside
  bool IsBlankAt(int i) const;
  bool IsWordBreakAt(int i) const;
  bool IsWordDelimiterAt(int i) const;
  bool IsPunctuationAt(int i) const;
  bool IsNumberCharAt(int i) const;
  bool IsLowerCaseAt(int i) const;
  bool IsNoLetterAt(int i) const;
  bool CharHasStyle(int i, std::int32_t styleBits) const;
  bool HasCharAttrs() const { return !CharAttr.empty(); }
  std::uint32_t AttrWordAt(int i) const;  // 0 without an attribute array or outside

  // ---- paragraph queries
  bool IsEmpty() const { return CharCount == 0 && FirstChild == nullptr; }
  bool IsEmptyPar(TQZObjTypeSet objectTypes, bool blanksAllowed, bool closingOnly) const;
  bool HasVisibleContent(TQZObjTypeSet objectTypes, bool ignoreChildren) const;
  bool IsHiddenPar() const;
  bool HasObjects(bool any, TQZObjTypeSet objectTypes) const;
  TQZTextObj* ObjectAt(int i) const;
  bool HasObjectAt(int i) const;
  TQZTextObj* ObjectByIndex(int k) const;  // 1-based
  int GetObjIndex(int i) const;
  int ObjectPos(const TQZTextObj* object) const;
  void Attach(TQZParAttachment* record);
  TQZParAttachment* FindAttachment(std::int32_t key) const;

  // ---- room
  void EnsureCapacity(int n);  // room for n characters plus one
  void TrimCapacity();         // room for exactly CharCount characters plus one
  bool EnsureCharAttrs();      // false while the store suppresses attribute arrays

  // ---- inserting and replacing (each returns the position after the new text)
  int InsertText(int position, std::u16string_view text, std::uint32_t attrWord);
  int InsertTextWithAttr(int position, std::u16string_view text, const TQZAttrRecord& record);
  void AppendCharWithAttr(char16_t ch, std::uint32_t attrWord);
  int OverwriteText(int position, std::u16string_view text, std::uint32_t attrWord);
  int InsertParText(int position, const TParagraph* source, int maxCount);
  // One character with its word and object (cloned) into a paragraph, this one included.
  void CopyCharTo(int index, TParagraph* target, int targetPos) const;
  void MoveCharTo(int index, TParagraph* target, int targetPos);
  void SetTextWithAttr(std::u16string_view text, std::uint32_t attrWord);
  void SetPlainText(std::u16string_view text);  // the text of the first character or end mark
  void ReplaceWithAnsi(int position, int count, std::string_view text);
  void ClearText(bool withChildren);

  // ---- text objects
  int InsertObject(int position, TQZTextObj* object, char16_t code, std::uint32_t attrWord);
  int InsertObjectWithAttr(int position, TQZTextObj* object, char16_t code,
                           const TQZAttrRecord& record);
  int AppendObject(TQZTextObj* object, std::uint32_t attrWord);
  // A new object of the type anchored at the position; none when no object maker is installed.
  TQZTextObj* CreateObjectAt(int position, std::uint8_t type, std::uint32_t attrWord,
                             bool closing, bool paired);
  void SetObjIndex(int position, int number);
  void FreeObjectByIndex(int number);  // 1-based
  void PurgeUnusedObjects();           // frees the objects no character names
  void ClearObjects();
  // What TQZTextObj.Attach does with this paragraph: the object's 1-based number here, taking
  // the first empty slot (else a new one) when it has no owner; 0 when another paragraph owns it.
  int AttachTextObject(TQZTextObj* object);

  // ---- deleting
  bool DeleteChar(int index);
  bool DeleteChars(int start, int count);
  bool PurgeMarkedChars();  // removes the characters whose word carries kQZRemoveFlag
  // The last character (removed when asked); `def` when empty or when it anchors an object.
  char16_t TakeLastChar(bool remove, char16_t def);
  void ClearAttrsAndTabs();
  void SwapChars(int i, int j);
  void DelAttrDeep(int id);

  // ---- the attributes new text takes
  std::uint32_t GetInsertAttr(int position, const TQZSkipCharTest& skip, TQZRTFEngineBasis* engine);
  void GetCharAttrAt(int position, TQZAttrRecord& record, const TQZSkipCharTest& skip,
                     TQZRTFEngineBasis* engine);
  std::int32_t FontSizeAt(int index);  // points x 100; a negative index is the end mark

  // ---- split, join and copy
  // Moves the text from the position on into a new paragraph after this one (for a cell: its
  // new first child) and returns it.
  TParagraph* SplitAt(int position, bool forceUndo);
  bool CombineWithNext();  // true when something was joined
  void AppendParText(TParagraph* source);  // takes the source's characters and objects over
  // Copies another paragraph's (or style's) attributes and, with text, its contents; object
  // characters of the dropped types are left out.
  void AssignPar(const TQZTextStyle* source, bool withText, TQZObjTypeSet dropTypes);
  // Takes from the characters what the style now supplies (only values equal to the style's
  // when asked); ids that `except` holds stay.
  void RemoveStyleCharAttrs(const TQZTextStyle* style, bool onlyEqual, const TQZTextStyle* except);
  void RemoveEqualAttrs(const TQZTextStyle* other) override;
  // removeOld: drop what the current style supplies; applyNew: let the new style's character
  // values show through.
  void SetStyleElement(TQZRTFStyleElement* element, bool removeOld, bool applyNew) override;

  // ---- tree editing
  void InsertAfter(TParagraph* p);
  void InsertBefore(TParagraph* p);
  void InsertFirstChild(TParagraph* p);  // null frees all children
  TParagraph* AppendChild(TParagraph* p);  // null appends a new paragraph
  void AddChild(TParagraph* p);
  void InsertChain(TParagraph*& chain);
  TParagraph* Unlink();
  TParagraph* CutChain();
  TParagraph* DeletePar();
  TParagraph* Unwrap();
  void SwapWithNext();
  TParagraph* Duplicate(bool withText, bool withChildren, bool withNames, bool before);
  static TParagraph* CopyChain(const TParagraph* first, bool withText, const TParagraph* last,
                               bool withNames);
  TParagraph* CloneIntoBlock(TQZRTFDataBlock* target, TQZObjTypeSet dropTypes) const;
  void SetOwnerDeep(TQZRTFDataBlock* block, TQZRTFProps* props);
  bool IsLinked() const;

  // ---- line records and character positions (device units)
  int LineCount() const { return static_cast<int>(Lines.size()); }
  void NeedLine(int n);  // grows the records so that index n exists
  void SetLineCount(int n);
  int LastLineIndex() const { return Lines.empty() ? 0 : LineCount() - 1; }
  bool IsLineBeyond(int i) const { return i >= LineCount(); }
  int LineStart(int i) const;
  int LineEnd(int i) const;
  int LineLength(int i) const;
  int LineOfPos(int position, bool atEnd) const;
  int ColumnInLine(int position) const;
  int PosInLine(int position, int column) const;
  // Steps over characters across paragraphs, skipping empty ones; false at either end.
  bool NextCharPos(TParagraph*& par, int& position);
  bool PrevCharPos(TParagraph*& par, int& position);
  int XPosInLine(int line, int column) const;
  int CharAtX(int line, int x, bool& hit);
  void SetCharX(int index, int x, bool rightToLeft);
  bool GetCharX(int index, int& x, int& width, int& height) const;
  bool IsRightToLeftAt(int index, bool def) const;
  void ResetMetrics();
  void SetWidths(std::int32_t maximum, std::int32_t minimum);
  int MaxCharHeight() const;
  std::int32_t GetRunningNr() const { return RunningNr; }
  int ContentHeight(bool withSpacing);
  // The page the line was laid out on; PageHint when no page of the block lists it.
  int PageOfLine(int line);
  // Readies the stack with the attributes in force before the position: the document's
  // defaults, the style chain (the row's or table's when the paragraph has none) and the
  // objects before the position.
  void InitCharAttrStack(TQZCharAttrStack& stack, int position);
  // The narrowest indents over the paragraph's border group, twips; false without a group.
  bool GetBorderGroupIndents(std::int32_t& left, std::int32_t& right);
  // 0 when the lines were rebuilt from the measurements, 1 when the paragraph must be formatted.
  // Option 1: build the lines from scratch at the width; option 2: tolerate tall characters
  // and set justified text left-aligned.
  int WordWrap(bool force, int lineWidth, int options);

  // ---- tables (a table is kind 6, its rows kind 7, their children the cells)
  static TParagraph* CreateTable(TParagraph* afterPar);
  TQZTableRowStyle* BeginRow(TParagraph* afterRow, bool append);
  static TParagraph* EndRow(TQZTableRowStyle* rowStyle);  // frees the row style
  // A row's cells sized in hundredths of a percent share the whole 10000 again, each in
  // proportion to its value; cells of a fixed width keep theirs.
  void SpreadPercentWidths();
  int ColCount();
  TParagraph* CellAt(int n);
  int CellIndex() const;
  int RowCount() const;
  void MergeCellRight(bool markOnly);
  // The cell that receives the text from the position on; options 1: nil for an unmerged cell.
  TParagraph* SplitCell(int position, int options);

  // ---- table navigation (nil or -1 when there is no answer)
  TParagraph* OutermostTable() const;
  TParagraph* OutermostRow() const;
  TParagraph* OuterCell();
  TParagraph* CellInTable(const TParagraph* table);
  TParagraph* FirstRow() const;
  TParagraph* LastRow() const;
  TParagraph* RowAt(int n) const;
  TParagraph* LastCell();
  int RowIndex() const;
  int RowNumber() const;  // header rows -1, -3, ...; footer rows -2, -4, ...; -1000 outside
  TParagraph* PrevCellInRow() const;
  TParagraph* NextCellInRow() const;
  bool HasNextCell() const { return IsCell() && NextSibling != nullptr; }
  bool HasPrevCell() const { return IsCell() && PrevSibling != nullptr; }
  TParagraph* NextCellAcrossRows();
  TParagraph* PrevCellAcrossRows();
  TParagraph* CellBelowSameIndex();
  TParagraph* CellAboveSameIndex();
  TParagraph* CellBelow();  // skips vertical continuations
  TParagraph* CellBelowAtColumn(int n);
  TParagraph* CellAboveAtColumn(int n);
  TParagraph* CellBelowByX();
  TParagraph* PrevUnmergedCell();
  TParagraph* NextUnmergedCell();
  TParagraph* CellAboveMergeStart();
  TParagraph* MergeStartCell();
  int HorzMergeCount();
  int VertMergeCount();
  TParagraph* LastVertMergedCell();
  bool MarkRowCells();
  void DeleteEmptyRows();
  void SetAttrColumn(int id, std::int32_t value);
  void DelAttrColumn(int id);

  // ---- table widths
  // The largest overflow of a row over the table width, twips.
  std::int32_t FitColumnWidths(bool scale, std::int32_t width, bool toPercent);
  // Lays out the cells' widths (device units) and answers the paragraph's Width; the minimum
  // and maximum are raised to what the contents need.
  std::int32_t LayoutWidths(std::int32_t available, bool fixed, std::int32_t& minimum,
                            std::int32_t& maximum);
  // Stores the laid-out widths into COLWIDTH (snapped to a grid step when grid > 0) and answers
  // the width in twips.
  std::int32_t StoreCellWidths(std::int32_t grid);

  // ---- texts and tag names
  WideString GetPlainText() const;
  WideString GetSubText(int index, int count) const;
  AnsiString GetTextAnsi(std::uint32_t codePage) const;
  bool MatchAnsiAt(int position, std::string_view text, bool caseSensitive) const;
  void GetTagName(AnsiString& tag);  // unchanged for kinds above 15
  void SetTagName(std::string_view tag);
  // The list number text; `numberPar` receives the text style that defines the numbering.
  void GetNumberText(TQZTextStyle*& numberPar, bool withoutOutline, WideString& text);

 protected:
  bool InTableCell() const override;

 private:
  void RepairCursorOnRemoval();
  void MoveSavedPositionsToNext();
  void SaveUndo(int kind, int group);
  void FreeChildren();
  void FreeAttachments();
  void CheckLinkable(const TParagraph* p, const char* circularMessage) const;
  TParagraph* TakeLinks(TParagraph* first, TParagraph* parent);
  void PrepareToLink(TParagraph* p, const char* circularMessage);  // checks, then unlinks
  void LinkChainAfter(TParagraph* first);  // a free chain after this paragraph
  void LinkChainFirst(TParagraph* first);  // a free chain in front of the children
  TParagraph* AncestorOfKind(std::uint8_t kind) const;
  void AlignLine(int line, int usedWidth, int alignment, bool full, bool justify);
  // Re-maps the saved positions naming this paragraph; bit SavedPos goes when none does.
  void MapSavedPositions(const std::function<int(int)>& map);
  // Hands the saved positions at or after `from` to another paragraph, moved by `delta` (not
  // below 0); true when any moved.
  bool MoveSavedPositionsTo(TParagraph* target, int from, int delta);
  int CloneObjectInto(TParagraph* target, int number) const;  // the clone's number there
  // The text less its carriage returns as the only characters, all with one word, in arrays of
  // the given length.
  void ReplaceChars(std::u16string_view text, std::size_t length, std::uint32_t word);
  std::optional<std::uint32_t> InsertAttrHere(int position, const TQZSkipCharTest& skip,
                                              TQZRTFEngineBasis* engine);
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_PARAGRAPH_H
