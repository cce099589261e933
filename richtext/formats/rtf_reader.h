// TQZRTFReader: reads RTF (format names "RTF" and "DOC") into a new loaded block in one pass
// over the bytes. A tokenizer turns the bytes into control words, symbols and text; a stack
// of group states (TQZRTFReaderStack) saves and restores character and paragraph attributes,
// the code page and the destination that text goes to; control words are found in one shared
// table of 603 entries (TQZRTFTagParams) and drive characters, destinations or actions.
// Every count the file gives (a "\bin" length, a "\uc" skip, a number's digits, the group
// depth, a word's length) is bounded by what remains of the input and by a cap, so that no
// input makes the reader allocate or loop without bound. Malformed input is read as far as
// it makes sense; it never stops the reader with an error of its own.
#ifndef RICHTEXT_FORMATS_RTF_READER_H
#define RICHTEXT_FORMATS_RTF_READER_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "richtext/formatting/text_reader.h"
#include "richtext/model/attr_cache.h"
#include "richtext/document/image_object.h"
#include "richtext/model/text_style.h"

namespace qz {
class TQZRTFSectionProps;
}
namespace qz::doc {
class TQZTextObj;
}

namespace qz::fmt {

// One entry of the control-word table.
struct TQZRTFTagParams {
  std::string_view Word;   // lower case, without the backslash
  std::int32_t DefaultValue = 0;
  bool UseDefault = false;  // the number written after the word is ignored
  std::int32_t Kind = 0;    // 1 character, 2 destination, 3 property, 4 section property
  std::int32_t ActionId = 0;
};

enum TQZRTFTagKind : std::int32_t {
  rtfkChar = 1,
  rtfkDestination = 2,
  rtfkProperty = 3,
  rtfkSectionProperty = 4,
};

// The table, built on first use; the same for every reader.
const std::vector<TQZRTFTagParams>& RTFTagTable();
// The entry of a word (lower case), none when the table has none.
const TQZRTFTagParams* FindRTFTag(std::string_view word);

// Where the characters of a group go.
enum TQZRTFDestState : std::uint8_t {
  rdsText = 0,
  rdsSkip = 1,
  rdsFieldResult = 3,
  rdsFontTable = 5,
  rdsColorTable = 6,
  rdsNestTableProps = 7,
  rdsPicture = 8,
  rdsPictureName = 9,
  rdsPictureSource = 10,
  rdsParPicture = 11,
  rdsField = 12,
  rdsFieldInstruction = 13,
  rdsFieldParameter = 15,
  rdsParName = 16,
  rdsCellName = 17,
  rdsCellCommand = 18,
  rdsStyleSheet = 20,
  rdsListTable = 21,
  rdsList = 22,
  rdsListLevel = 24,
  rdsListOverrideTable = 26,
  rdsLevelText = 27,
  rdsInfo = 34,
  rdsInfoValue = 35,
  rdsPropName = 36,
  rdsFootnote = 38,
  rdsBookmark = 41,
  rdsMergePar = 47,
  rdsElementName = 52,
  rdsShape = 53,
  rdsBinInfo = 62,
  rdsBinData = 64,
  rdsFormFieldText = 65,
  rdsPictureExtra = 69,
  rdsObjectData = 70,
  rdsOldNumbering = 29,
  rdsOldNumberText = 30,
  rdsSectionLevel = 31,
};

// The field a group opened: its instruction as read, its kind (1 field, 2 form field), the
// pair number its opening object got and the object that waits for the field's end.
struct TQZRTFFieldState {
  std::u16string Instruction;
  std::int32_t Mark = 1;
  std::int32_t PairNumber = 0;
  qz::doc::TQZTextObj* Pending = nullptr;
  qz::doc::TQZTextObj* Opening = nullptr;
  bool MergeResultBegun = false;  // a merge field's result without a group of its own
  bool FromFirstChar = false;     // its opening object took the result's first character
  bool Done = false;              // the field was one object, made when its instruction ended
};


// One nesting level of tables: the table, row and cells being filled and the row definition
// read for them.
struct TQZRTFTableStack {
  static constexpr int kMaxCells = 301;
  explicit TQZRTFTableStack(qz::TQZRTFProps* props) : RowStyle(props), props_(props) {}
  // The style of cell `index` (made on first use); none beyond the last cell.
  qz::TQZTextStyle* GetCellStyle(int index);
  qz::TQZTextStyle* CurrentCellStyle() { return GetCellStyle(CellCount); }
  void ClearCellStyles() { CellStyles.clear(); }
  // Everything a new row definition starts without.
  void ClearDefinition();

  qz::TParagraph* Table = nullptr;
  qz::TParagraph* Row = nullptr;
  qz::TParagraph* FirstCell = nullptr;
  qz::TParagraph* LastCell = nullptr;
  std::array<std::int32_t, kMaxCells> CellWidth{}, CellBorderFlags{}, CellPrefWidth{}, CellFlags{};
  int CellCount = 0;
  bool RowPropsPending = false;
  std::int32_t LastEdge = 0, CellGap = 0, RowLeft = 0, RowWidth = 0;
  std::int32_t PrefWidthTW = 0, PrefWidthPC = 0, PrefUnit = 0;
  std::int32_t RowAlign = 0, RowHeight = 0, RowFlags = 0;
  qz::TQZTextStyle RowStyle;
  std::vector<std::unique_ptr<qz::TQZTextStyle>> CellStyles;
  bool TableOpen = false, RowOpen = false, CellOpen = false, TableEnding = false;

 private:
  qz::TQZRTFProps* props_;
};

// One entry of the style sheet: its definition as read and the document style made of it.
struct TQZRTFReadStyle {
  explicit TQZRTFReadStyle(qz::TQZRTFProps* props) : Style(props) {}
  qz::TQZTextStyle Style;
  std::int32_t Number = 0;
  bool Character = false;
  std::int32_t BasedOn = -1, Next = -1;
  std::int32_t DocumentId = 0;  // 0 until resolved
  bool Default = false;
  AnsiString Name;
};

// One list of the list table: its levels as read and the numbering styles made of them.
struct TQZRTFReadList {
  static constexpr int kMaxLevels = 9;
  std::int32_t Id = 0;
  int Levels = 0;
  std::array<std::unique_ptr<qz::TQZTextStyle>, kMaxLevels> LevelStyles;
  std::array<std::int32_t, kMaxLevels> NumberStyles{};  // 0 until made
  int Uses = 0;
};

// What a header or footer group replaced and gives back when it closes.
struct TQZRTFSavedBlock {
  qz::doc::TQZRTFDataBlock* Block = nullptr;
  qz::TParagraph* Par = nullptr;
  std::vector<std::unique_ptr<TQZRTFTableStack>> Tables;
  int BaseLevel = 0, Depth = -1;
  bool PendingPageBreak = false;
  bool PendingSection = false;
  bool NextParPending = false;
};

// The state of one group: the paragraph attributes and style in effect (the inherited text
// style), the character attributes, the code page and the destination.
class TQZRTFReaderStack : public qz::TQZTextStyle {
 public:
  TQZRTFReaderStack(qz::TQZRTFProps* props, TQZRTFReaderStack* parent);

  TQZRTFReaderStack* Parent;
  qz::TQZAttrRecord CharAttr;
  std::int32_t CodePage = 1252;
  std::int32_t ParStyleNumber = 0;
  std::uint8_t DestState = rdsText;
  bool NewParAtClose = false;
  bool InTable = false;
  bool FieldGroup = false;
  bool FieldOpenedHere = false;  // not inherited: a second "\field" here is ignored
  bool RightToLeft = false;
  bool StyleEntryStarted = false;
  bool SkipNested = false;
  bool InShapeResult = false;
  bool InShapePicture = false;  // inside a "\shppict" group
  // Not inherited: what this group itself opened.
  std::unique_ptr<TQZRTFFieldState> Field;
  std::unique_ptr<TQZRTFSavedBlock> SavedBlock;
};

class TQZRTFReader : public TQZCustomTextReader {
 public:
  // Deeper nesting than this ends the read: no document nests groups that deep.
  static constexpr int kMaxGroupDepth = 10000;
  // The longest control word; longer ones are cut.
  static constexpr int kMaxWordLength = 61;
  static constexpr int kMaxFontNumber = 32000;
  static constexpr int kMaxColorEntries = 1025;
  // Tables nest no deeper than this; deeper levels are read as the deepest.
  static constexpr int kMaxTableLevels = 64;

  explicit TQZRTFReader(TQZRTFDataCollection* document);
  ~TQZRTFReader() override;

  static bool IsRTFHeader(std::string_view head);

  void SetOptions(std::string_view options) override;
  qz::doc::TQZRTFDataBlock* Parse(pw::TStream& stream) override;
  qz::TParagraph* GetCurrentPar() override;

  // ---- options of this reader
  bool IgnoreRowMerge = false;
  bool DontFixAttr = false;
  bool IgnoreRowHeight = false;
  bool OnlyUsedStyles = false;
  bool DontOverwriteStyles = false;
  bool IgnoreTableWidth = false;
  bool IgnoreSections = false;
  bool IgnoreTableSetTags = false;
  bool NoCharStyles = false;
  bool NoParStyles = false;
  bool IgnoreFontStyles = false;
  bool DontUseParStyles = false;
  double ProducerVersion = 0;  // 0: unknown
  bool Inserting() const { return CaretPar != nullptr; }

  // The page values the reader keeps: width, height, margins left, right, top, bottom,
  // default tab, header and footer distance, then flags.
  struct PageSet {
    std::int32_t Width = 0, Height = 0, Left = 0, Right = 0, Top = 0, Bottom = 0;
    std::int32_t DefTab = 0, Header = 0, Footer = 0;
    std::int32_t Flags = 0, Spare = 0;
  };
  const PageSet& DocumentPage() const { return docPage_; }

 protected:
  virtual bool MarkSectionStart(qz::TParagraph* par);
  virtual void MarkSectionBreak(qz::TParagraph* par);
  virtual void DestinationEnd(TQZRTFReaderStack* closing, TQZRTFReaderStack* parent);
  virtual int AddSymbolChar(std::uint8_t byte);
  virtual void DestinationStart(std::int32_t id, std::int32_t value);
  virtual void StartNextParagraph();
  virtual void ResetParagraph(bool keepAlignment);
  virtual void DoAction(std::int32_t id, std::int32_t value, bool sectionLevel);

 private:
  // ---- main loop and tokenizer (rtf_reader.cpp)
  void SetUp();
  void ReadLoop();
  void FinishRead();
  bool ReadEscape();                            // after a backslash; false ends the loop
  bool ReadControlWord(std::string& word, bool& hasNumber, std::int32_t& number);
  bool HandleWord(const std::string& word, bool hasNumber, std::int32_t number);
  bool IgnorableDestination();
  void UnicodeChar(std::int32_t number);
  void SkipAfterUnicode();
  void TextRun();                               // plain text bytes in one pass
  bool PushGroup();
  bool PopGroup();
  void AddCharacter(std::int32_t code, bool isUnicode);
  void AddDocumentChar(std::int32_t code, bool isUnicode, bool textState);
  void DeleteTrailingEmptyParagraph();
  // The next count bytes (at most what remains), copied when a target is given.
  void SkipBinary(std::int32_t count, std::string* copy = nullptr);
  std::int32_t DefaultCodePage() const;

  // ---- actions (rtf_actions.cpp)
  void EnsureParagraph();
  void CharAction(std::int32_t id, std::int32_t value);
  void ParAction(std::int32_t id, std::int32_t value);
  void BorderAction(std::int32_t id, std::int32_t value);
  void PageAction(std::int32_t id, std::int32_t value, bool sectionLevel);
  void ParEnd();
  void PageBreakWord();
  void NewSection();
  void SetLineSpacing(std::int32_t sl, bool proportional);
  void SetParAttr(int id, std::int32_t value);       // the paragraph and the group
  void SetGroupAttrUnlessStyle(int id, std::int32_t value);
  void DelParAttr(int id);
  void OrParAttr(int id, std::int32_t bits);
  void TakeGroupParAttrs(qz::TParagraph* par);
  // Gives the target the source's paragraph attributes, tabs and style.
  static void CopyParAttrs(qz::TQZTextStyle& target, const qz::TQZTextStyle& source);
  qz::TParagraph* ParagraphForAttrs() const;          // none for tables and rows
  std::int32_t PaletteIndex(std::int32_t entry) const;  // 0 outside the table
  void FontTableWord(std::int32_t id, std::int32_t value);
  void FinishFontEntry();
  void ColorTableChar(std::int32_t code);
  qz::TTextHeader* TargetHeader() const;              // none when the page setup stays
  void AddFieldObject(const char* name, std::int32_t param);
  // States whose text is collected for a name, a note or a value rather than the document.
  static bool CollectingState(std::uint8_t state);
  // Words that act there too: character formatting, code pages, binary data, picture words.
  static bool CharacterWord(std::int32_t id);

  // ---- destinations (rtf_destinations.cpp)
  void AddToText(std::u16string& target, std::int32_t code, bool isUnicode) const;
  TQZRTFFieldState* NearestField() const;
  void FieldStart(std::int32_t value);
  void FieldResultStart();
  void FieldInstructionEnd(TQZRTFReaderStack* closing);
  void FieldEnd(TQZRTFReaderStack* closing);
  void MergeResultBegins(TQZRTFFieldState& field, std::int32_t code, bool isUnicode);
  qz::doc::TQZTextObj* AddPairedObject(std::uint8_t type, const AnsiString& name, bool closing,
                                       const AnsiString& source, std::int32_t pairNumber);
  qz::doc::TQZTextObj* ReadIncludePicture(const AnsiString& command);
  void ObjectParamWord(std::int32_t id, std::int32_t value);
  void ApplyObjectFlags(std::int32_t frame, std::int32_t mode, qz::doc::TQZTextObj* object);
  void PictureStart();
  void PictureWord(std::int32_t id, std::int32_t value);
  void PictureHexRun();
  void PictureBinary(std::int32_t count);
  void PictureEnd();
  void HeaderFooterStart(bool footer, std::int32_t range);
  void LeaveBlock(TQZRTFReaderStack* closing);
  void FootnoteEnd();
  void BookmarkEnd(bool start);
  void InfoValueEnd();
  void BinaryDataEnd();
  void InsertHeldBookmarks();
  void ShapeWord(std::int32_t id, std::int32_t value);
  void ResetShapeProps();
  void PositionShapeObject(qz::doc::TQZTextObj* object);
  void ApplyParPicture();
  void MergeBandEnd(qz::TParagraph* par);
  void CustomFieldEnd(const std::u16string& command);

  // ---- lists (rtf_lists.cpp)
  void ListDestinationStart(std::int32_t id);
  void ListDestinationEnd(std::uint8_t state);
  void ListAction(std::int32_t id, std::int32_t value);
  std::int32_t GetNumberStyle(TQZRTFReadList& list, int level);
  // Character words while a list level is read: into its style.
  void StyleEntryCharAction(std::int32_t id, std::int32_t value);
  // Old-style numbering ("\pn", "\pnseclvl" and the words around them).
  void OldNumberingStart(std::int32_t id, std::int32_t value);
  void OldNumberingEnd(std::uint8_t state);
  void OldNumberingWord(std::int32_t id, std::int32_t value);

  // ---- the style sheet (rtf_lists.cpp)
  void BeginStyleEntry();
  void FinishStyleEntry();
  // The document style of a paragraph (or character) style number; 0 when none.
  std::int32_t ResolveStyle(std::int32_t number, bool character = false);
  void StyleSheetWord(std::int32_t id, std::int32_t value);
  void LinkStyleSheet();
  // After the read: paragraphs and their characters keep only what differs from their style
  // and the document's defaults.
  void FixAttributes();
  void FixParAttributes(qz::TParagraph* par, const qz::TQZTextStyle* compare);

  // ---- tables (rtf_tables.cpp)
  TQZRTFTableStack* GetTableStack(int level);
  int TableLevel() const { return tableDepth_ >= 0 ? tableDepth_ : baseLevel_; }
  void EnsureTableCell(int level);
  void TableParagraphSetUp();
  void TableAction(std::int32_t id, std::int32_t value);
  bool CellBorderAction(std::int32_t id, std::int32_t value);
  void EndTableCell(bool nested);
  void EndTableRow();
  void CloseTablesFrom(int level);
  void StartCellParagraph();

  // ---- reading state
  std::vector<std::unique_ptr<TQZRTFReaderStack>> states_;  // by depth; the root first
  TQZRTFReaderStack* group_ = nullptr;  // the top of the stack
  int groupDepth_ = 0;
  std::int32_t codePage_ = 1252;
  std::int32_t unicodeSkip_ = 1;
  std::int32_t lastAction_ = -1;
  const TQZRTFTagParams* lastFound_ = nullptr;
  bool retake_ = false;          // a group closed since the last paragraph set-up
  std::u16string run_;           // text gathered by TextRun
  std::uint32_t startAttrIndex_ = 0;
  qz::TQZAttrRecord startAttr_;

  // fonts and colours
  std::int32_t defaultFontNumber_ = -1;   // the RTF number of "\deff"
  std::int32_t defaultFontIndex_ = 0;     // its font-table index
  double defaultFontSize_ = 0;            // points
  struct FontEntry {
    std::int32_t Index = -1;              // font-table index; -1: not defined
    std::int32_t Charset = -1;
    std::int32_t CodePage = 0;
  };
  std::vector<FontEntry> fonts_;          // by RTF font number, grown on demand
  std::int32_t fontEntry_ = -1;           // the entry the font table is reading
  std::int32_t fontCharset_ = -1;
  std::string fontName_;
  std::vector<std::int32_t> colors_;      // palette indexes by colour-table position
  std::int32_t red_ = -1, green_ = -1, blue_ = -1;

  // pending paragraph values
  std::int32_t tabKind_ = 0, tabFill_ = 0, tabColor_ = 0;
  std::int32_t lastSl_ = 0;
  std::int32_t lastSlMult_ = -1;
  bool slSeen_ = false;
  std::int32_t borderSide_ = 0;           // 0..8, 11 all sides
  std::int32_t borderTarget_ = 0;         // 0 paragraph, 1 row, 2 cell, 3 table style
  bool ignorePar_ = false;
  bool pendingPageBreak_ = false;         // for the next paragraph set-up
  bool pendingOutline_ = false;
  std::int32_t outlineLevel_ = 0;
  bool pendingSection_ = false;
  bool pendingPageRestart_ = false;
  std::int32_t sectionBreakKind_ = 0;
  std::int32_t sectionId_ = 0;
  qz::TQZRTFSectionProps* section_ = nullptr;
  bool sectionSetActive_ = false;
  PageSet docPage_, sectionPage_, basePage_;
  bool landscapeSeen_ = false;
  bool sectionLandscape_ = false;  // the section being begun is landscape
  std::vector<qz::doc::TQZRTFDataBlock*> blocksRead_;  // the header and footer blocks this read made

  // tables
  std::vector<std::unique_ptr<TQZRTFTableStack>> tables_;
  int tableDepth_ = -1;                   // "\tblstart" nesting; -1: not used
  int baseLevel_ = 0;                     // from "\itap"
  bool intblNoted_ = false;
  bool nextParPending_ = false;
  qz::TParagraph* lastResetPar_ = nullptr;
  AnsiString pendingTableName_;

  // style sheet and lists
  std::vector<std::unique_ptr<TQZRTFReadStyle>> styleSheet_;
  TQZRTFReadStyle* readStyle_ = nullptr;  // the entry being read
  std::vector<std::unique_ptr<TQZRTFReadList>> lists_;
  std::vector<std::pair<TQZRTFReadList*, int>> overrides_;  // list, instance number
  qz::TQZTextStyle* styleEntry_ = nullptr;  // the level being read
  std::u16string levelText_;

  // destinations
  std::u16string text_;                   // the general accumulator
  std::u16string text2_;                  // the secondary one
  AnsiString formFieldName_, formFieldDefault_;
  qz::doc::TQZTextObj* lastMerge_ = nullptr;
  bool lastMergeMarked_ = false;
  std::int32_t iParam_ = 0, frameParam_ = 0, modeParam_ = 0;
  std::int32_t nativeObjectFollows_ = 0;  // the next picture is a copy of a native object
  AnsiString infoName_;
  std::int32_t propType_ = 0;
  AnsiString binaryName_;
  std::vector<std::uint8_t> binaryData_;
  AnsiString elementName_;
  std::vector<std::pair<AnsiString, bool>> heldBookmarks_;  // name, start
  bool bookmarkStart_ = false;
  bool nameForTable_ = false;
  std::int32_t formFieldPart_ = 0;
  bool titlePageSeen_ = false;
  bool pictureActive_ = false;
  bool pictureBinary_ = false;
  bool pictureFailed_ = false;
  int pictureNibble_ = -1;
  std::int32_t picturePosMode_ = 0, pictureX_ = 0, pictureY_ = 0, pictureWrap_ = 0;
  std::int32_t pictureObjMode_ = 0, pictureFrame_ = 0, pictureTag_ = 0;
  bool pictureObjModeRead_ = false;       // "\qzomode" came: the object's stored mode number
  std::unique_ptr<qz::doc::TQZPictureInput> picture_;
  AnsiString pictureName_, pictureSource_;
  std::string pictureExtra_;              // what the writer kept beside the picture
  std::string objectData_;                // raw bytes of "\qzobjdata"
  // Where a shape places the picture it holds; read only when shape words came.
  struct ShapeValues {
    bool Read = false;
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Header = false, ByPage = false, ByPara = true;
    std::int32_t Wrap = 0, WrapSide = 0, Behind = 0;
    std::int32_t HorzRef = 2, HorzKind = 2, VertKind = 2, HorzAlign = 0, Flags = 0;
  } shape_;
  AnsiString pendingParPicture_;          // loaded at the next paragraph or cell end
  std::int32_t pendingMergeBand_ = 0;     // 3 band start, 4 band end
  std::u16string mergeParText_;
  bool groupsRead_ = false;
  std::int32_t fieldOpen_ = 0, fieldClose_ = 0;
  std::vector<std::pair<std::int32_t, qz::doc::TQZTextObj*>> openFieldObjects_;  // by "\qzfopen" number
  // The look written behind an opening span is the span's own (its description carries it):
  // the span's text goes on with the formatting from before the span.
  bool spanLookDue_ = false;
  qz::TQZAttrRecord spanLookBefore_;
  void DropSpanLook();
  struct OldNumbering {
    bool Open = false;
    std::int32_t Kind = 0, Level = 0, Font = -1, Size = 0, Indent = 0, Flags = 0;
    std::u16string TextAfter, TextBefore;
  } pn_;
  bool pnTextAfter_ = false;              // the text group being read is the text after
  std::int32_t sectionLevel_ = 0;         // the "\pnseclvl" being read, 1..9
  std::array<std::unique_ptr<qz::TQZTextStyle>, 9> sectionLevelStyles_;
  std::array<std::int32_t, 9> sectionLevelIds_{};
  std::int32_t sectionLevelGroup_ = 0;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATS_RTF_READER_H
