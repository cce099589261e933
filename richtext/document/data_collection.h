// TQZRTFDataCollection: the document. Its items are the data blocks (body, headers, footers,
// footnote texts, a freshly loaded body); beside them it owns the page header and section
// settings, the one cursor, the label sheet, the print parameters, the owned attribute
// interfaces and the variables. It neither lays out nor paints: it tells every attached engine
// what changed through numbered notifications (block_kinds.h), and it is the one place where the
// header or footer block of a page is chosen and where handlers may change a page's measures.
// Invariants: a block belongs to exactly one document; at most one block is the current body;
// an engine is listed at most once; the engine list changes shape only outside a broadcast.
#ifndef RICHTEXT_DOCUMENT_DATA_COLLECTION_H
#define RICHTEXT_DOCUMENT_DATA_COLLECTION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/character_attr.h"
#include "richtext/document/data_block.h"
#include "richtext/model/document_services.h"

namespace pw {
class TStream;
}

namespace qz {
class TQZRTFSectionProps;
}

namespace qz::fmt {
class TScrivloReaderWriter;
}

namespace qz::doc {

using pw::AnsiString;

class TQZRTFDataBlock;
class TQZRTFDataCursor;
class TQZLabelDef;
class TQZPrintParameter;
class TQZDocumentUndo;
class TScrivloBasicEnviroment;
class TScrivloReaderWriterClass;

// Option bits the document itself sets or reads (their positions are the options' ordinals).
constexpr std::uint32_t qzDisableAutosizeTables = 1u << 0;         // FormatOptions
constexpr std::uint32_t qzfAlwaysFormatWithScreenRes = 1u << 29;   // FormatOptions
constexpr std::uint16_t qzfNewKeepNSupport = 1u << 5;              // FormatOptionsEx2

// How the writers store embedded objects: the engine's own object data ("Standard"), the
// picture other readers show ("RTF"), both, or no images at all.
enum class TQZObjectWriteRTFModeGlobal : std::uint8_t {
  wobStandard, wobRTF, wobStandardAndRTF, wobDontSaveImages, wobStandardNoBinary, wobRTFNoBinary
};

// One page measurement handed to the measure-page handlers and, failing them, to the engines.
struct TQZMeasurePageParam {
  qz::TQZVirtPage* Page = nullptr;
  bool Changed = false;
  bool ChangedInternally = false;  // the width change needs no re-wrap of the block
  std::int32_t PageNumber = 0;
  std::int32_t Width = 0, Height = 0;  // twips
  std::int32_t MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  std::int32_t ColumnCount = 0;
  std::int32_t ColumnMargin = 0;  // twips
  std::int32_t ColumnMode = 0;
};

class TQZRTFDataCollection;
using qz::fmt::TScrivloReaderWriter;

// Linked resources: (document, reader, load path, reference, var text, var ok).
using TQZRequestHTTPStringEvent =
    std::function<void(TQZRTFDataCollection* rtfData, TScrivloReaderWriter* reader,
                       const AnsiString& loadPath, const AnsiString& url, AnsiString& loadedString,
                       bool& ok)>;
// (document, reader, load path, reference, the text object to fill, var ok).
using TQZRequestHTTPImageEvent =
    std::function<void(TQZRTFDataCollection* rtfData, TScrivloReaderWriter* reader,
                       const AnsiString& loadPath, const AnsiString& url, qz::TQZTextObj* textObject,
                       bool& ok)>;
// (document, writer, the picture's text object, var don't save).
using TQZPrepareImageforSavingEvent =
    std::function<void(TQZRTFDataCollection* rtfData, TScrivloReaderWriter* writer,
                       qz::TQZTextObj* textObject, bool& dontSave)>;
// A reader's embedded parts (of a mail or web archive): the data and file extension of the
// part of a name; false when there is no such part.
using TQZEmbeddedPartLookup =
    std::function<bool(std::string_view name, std::string& data, AnsiString& extension)>;
// The largest linked text or picture file read into memory.
constexpr std::uintmax_t kQZMaxLinkedFile = std::uintmax_t{64} << 20;

class TQZDocumentReader;
class TQZDocumentWriter;
class TQZMMInsertTextContents;

// (document, stream, var done, body only, reader): a handler that sets done did the reading.
using TQZCustomReadEvent = std::function<void(TQZRTFDataCollection* sender, pw::TStream* stream, bool& done,
                                              bool bodyOnly, TQZDocumentReader* reader)>;
// (document, stream, var the loaded block, body only, reader): may replace what was loaded.
using TQZAfterReadEvent =
    std::function<void(TQZRTFDataCollection* sender, pw::TStream* stream, TQZRTFDataBlock*& loaded,
                       bool bodyOnly, TQZDocumentReader* reader)>;
// (document, writer, end paragraph and position, start paragraph and position, block, stream);
// a whole block is written with no paragraphs and 0.
using TQZBeforeWriteEvent =
    std::function<void(TQZRTFDataCollection* sender, TQZDocumentWriter* writer, TParagraph* endPar,
                       int endPos, TParagraph* startPar, int startPos, TQZRTFDataBlock* block,
                       pw::TStream* stream)>;

// (document, property store, element name, number level, var style): may change or replace
// the default style of an element.
using TQZOnRequestStyleEvent =
    std::function<void(TQZRTFDataCollection* sender, TQZRTFProps* props, const AnsiString& elementName,
                       int numberLevel, std::unique_ptr<TQZTextStyle>& style)>;

// (document, paragraph, position, page number from 1, kind, var last page, var use this,
// var block): a handler that sets UseThis decides the header or footer of the page.
using TQZOnGetSpecialTextEvent =
    std::function<void(TQZRTFDataCollection* sender, TParagraph* par, int posInPar, int pageNr,
                       TQZPagePropertyKind kind, bool& isLastPage, bool& useThis,
                       TQZRTFDataBlock*& specialText)>;
using TQZMeasurePageEvent = std::function<void(TQZRTFDataCollection* sender, TQZMeasurePageParam& param)>;
// (document, state, milliseconds since the previous trace, message)
using TQZTraceEvent =
    std::function<void(TQZRTFDataCollection* sender, int state, std::uint32_t elapsed, const AnsiString& message)>;
using TQZCombineParEvent =
    std::function<void(TQZRTFDataCollection* sender, TParagraph* par, std::uint8_t parKind, bool& allowed)>;
// (block, paragraph, first character of a word, its length, proposals, their count): each
// proposal is a number of characters, from the word's start, after which it may be split. At
// most 16 proposals count.
constexpr int kQZMaxHyphenProposals = 16;
using TQZHyphenateEvent = std::function<void(TQZRTFDataBlock* block, TParagraph* par, int start, int length,
                                             int (&proposals)[kQZMaxHyphenProposals], int& count)>;
// Asked by the table layout whether a table or row is kept together; may change keep.
using TQZKeepTogetherEvent = std::function<void(TQZRTFDataCollection* sender, TParagraph* par, bool& keep)>;
using TQZCustomPaintEvent = std::function<void(TQZRTFDataCollection* sender, pw::TCanvas* canvas,
                                               int a, int b, int c, int d, std::uint8_t e)>;
// Told by the cursor and by loads where the caret stands relative to report bands.
class TQZBandHandler {
 public:
  virtual ~TQZBandHandler() = default;
  virtual void BandEntered(TParagraph* band) = 0;
  virtual void BandLeft(TParagraph* caretPar) = 0;  // none when there is no caret paragraph
};
// Where the document's undo snapshots go (the undo stack); none records nothing.
class TQZUndoRecorder {
 public:
  virtual ~TQZUndoRecorder() = default;
  virtual void Save(TParagraph* par, int kind, int param, void* extra, int group) = 0;
  virtual void BeginGroup() = 0;
  virtual void EndGroup() = 0;
};

class TQZRTFDataCollection : public qz::TQZRTFDataCollection {
 public:
  explicit TQZRTFDataCollection(void* owner = nullptr);
  ~TQZRTFDataCollection() override;
  TQZRTFDataCollection(const TQZRTFDataCollection&) = delete;
  TQZRTFDataCollection& operator=(const TQZRTFDataCollection&) = delete;

  void* GetOwner() const { return owner_; }

  // ---- blocks
  int BlockCount() const override { return static_cast<int>(blocks_.size()); }
  TQZRTFDataBlock* GetItem(int index) override;  // callers stay inside 0..count-1
  TQZRTFDataBlock* Block(int index) const { return blocks_[static_cast<std::size_t>(index)]; }
  // The first block of the kind and section whose range (not compared for a body) and name
  // fit; the name "*" fits every name, names compare ignoring case.
  TQZRTFDataBlock* FindBlock(TQZPagePropertyKind kind, TQZPagePropertyRange range,
                             const AnsiString& name, std::int32_t sectionId);
  TQZRTFDataBlock* FindBlock(TQZPagePropertyRange range, TQZPagePropertyKind kind,
                             const AnsiString& name, std::int32_t sectionId);
  qz::TQZRTFDataBlock* FindBlock(int kind, int range, int section, const AnsiString& name) override;
  TQZRTFDataBlock* FindBlockByName(const AnsiString& name);
  TQZRTFDataBlock* FindBlockInSets(TQZPagePropertyKinds kinds, TQZPagePropertyRanges ranges);
  TQZRTFDataBlock* AddBlock(TQZPagePropertyKind kind, TQZPagePropertyRange range, const AnsiString& name);
  TQZRTFDataBlock* GetOrAddBlock(TQZPagePropertyKind kind, TQZPagePropertyRange range, const AnsiString& name);
  void DeleteBlock(TQZRTFDataBlock* block);  // nothing for a block of another document
  bool ContainsBlock(const qz::TQZRTFDataBlock* block) const;
  bool ContainsParagraph(const TParagraph* par) const;
  TParagraph* GetFirstPar() override;  // of the first block that has one
  TQZRTFDataBlock* CurrentBody() const { return currentBody_; }
  bool NeedsLastPageInfo() const;
  // Temporary blocks of a load: blocks made between Begin and an end carry the generation.
  void BeginTempBlocks();
  void EndTempBlocks(bool removeOld, bool removeNew);
  void DiscardTempBlocks();
  bool MarkingTempBlocks() const { return marking_; }
  std::int32_t TempGeneration() const { return generation_; }

  // ---- header and footer choice, page measures
  TQZRTFDataBlock* GetSpecialTextForPage(TParagraph* par, int posInPar, int pageIndex,
                                         TQZPagePropertyKind kind, bool isLastPage,
                                         std::int32_t sectionId);
  bool SpecialTextByEvent() const { return specialTextByEvent_; }
  virtual void MeasurePage(qz::TQZVirtPage* page, int pageNumber, std::int32_t& width,
                           std::int32_t& height, std::int32_t& marginLeft, std::int32_t& marginTop,
                           std::int32_t& marginRight, std::int32_t& marginBottom,
                           std::int32_t& columnCount);
  std::int32_t ColumnMargin = 0;  // twips
  std::int32_t LastPageMarker = 0;
  std::int32_t CurrentSectionFirstPage = 0;
  bool ReformatFailed = false;  // the last reformat gave up: a page too small for its text
  bool TypedText = false;  // typed into since the text was last read
  // The pages typing asks to lay out again (0-based; -1 and -1: none).
  std::int32_t PartialReformatFirst = -1, PartialReformatLast = -1;
  std::int32_t FontScaling = 100;  // percent, applied to every font size when measuring

  // ---- engines and notifications
  void AttachEngine(qz::TQZRTFEngineBasis* engine, bool attach);
  qz::TQZRTFEngineBasis* GetActiveEngine() override;
  qz::TQZRTFEngineBasis* ActiveEngine = nullptr;  // chosen explicitly
  int EngineCount() const;
  void BroadcastNotify(int code, void* object, qz::TQZRTFEngineBasis* skip) override;
  // The cursor's engine alone; nothing while the cursor has none.
  void NotifyCursorEngine(int code, void* object);
  void SetNeedReformat(bool need) override { needReformat_ = need; }
  bool NeedReformat() const { return needReformat_; }
  void RequestReformat(bool full) override;
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return updateCount_ > 0; }
  void AttrChanged(void* displayAttr);

  // ---- sections
  qz::TQZRTFSectionProps* GetSectionProps(std::int32_t sectionId) override;
  qz::TQZRTFSectionProps* AddSectionProps() override;
  void DeleteSectionProps(std::int32_t sectionId);
  qz::TQZRTFSectionProps* GetSectionPropsByIndex(int index);
  int SectionPropsCount() const { return static_cast<int>(sections_.size()); }
  bool HasLandscapeSection() const;
  void SetCurrentSectionID(std::int32_t value);
  std::int32_t CurrentSectionID() const { return currentSectionId_; }
  qz::TQZRTFSectionProps* GetCurrentSectionProps();

  // ---- the property store
  void SetRTFProps(TQZRTFProps* props, bool owned = false);
  void FormatOptionsChanged();

  // ---- reader and writer choice (format_choice.cpp)
  // The environment whose registries are asked: the property store's, else the process's.
  TScrivloBasicEnviroment* GetEnviroment() const;
  // The reader for a format string ("AUTO", "RTF-nostyles,", ...), the stream's first bytes
  // and an extension (with or without its dot); none when no class fits. A byte-order mark
  // read as "AUTO" or "TXT" is stepped over: the stream stays after it.
  virtual const TScrivloReaderWriterClass* GetReaderClass(pw::TStream* stream,
                                                          std::string_view format,
                                                          std::string_view extension);
  // The writer for a format string and an extension; none when no class fits.
  virtual const TScrivloReaderWriterClass* GetWriterClass(std::string_view format,
                                                          std::string_view extension);

  // ---- element names
  int RegisterElementName(const AnsiString& name);
  AnsiString GetElementName(int number) const;
  int AddTagName(const AnsiString& tag) override { return RegisterElementName(tag); }
  void GetTagName(int number, AnsiString& tag) override { tag = GetElementName(number); }

  // ---- owned objects
  void AddOwnedObject(qz::TQZObject* object);
  void FreeOwnedObjects();
  int OwnedObjectCount() const { return static_cast<int>(ownedObjects_.size()); }
  bool EmbedAllObjects = false;       // objects kept under a stream name are saved with data
  TQZObjectWriteRTFModeGlobal WriteObjectMode = TQZObjectWriteRTFModeGlobal::wobRTF;
  bool Modified = false;  // set by edits through the object environment; the editor shows it
  // A print run's number (0: none): a JPEG picture goes into its PDF output once per run,
  // numbered by the counter.
  std::int32_t RenderContext = 0;
  std::int32_t EmbeddedJPEGCount = 0;
  std::int32_t AutoNameCounter = 0;   // the last number of an automatic object name

  // ---- undo
  void UndoSave(TQZTextStyle* item, int kind, int param, void* extra, int group) override;
  void BeginUndoGroup() override;
  void EndUndoGroup() override;
  void DisableUndo() override { ++undoOff_; }
  void EnableUndo() override;
  bool UndoDisabled() const { return undoOff_ > 0; }
  // Where snapshots go: the document's own undo unless another recorder is installed (then
  // not owned); none records nothing.
  TQZUndoRecorder* UndoRecorder = nullptr;

  // ---- mail merge (mail_merge.cpp)
  bool MailMergeAbort = false;  // a merge handler stops the merge by setting it
  void* MergingEngine = nullptr;  // the engine whose merge runs, not owned

  // ---- attributes
  void ApplyWritingAttr(qz::TQZOwnedCharAttrInterface* changed) override;
  std::uint32_t GetWritingAttrIndex() override;
  // Frees every block between 1013 and 1014, the sections and the owned objects; with
  // clearStyles also the variables and the store's styles, numbering and caches (the owned
  // attribute records survive); with resetPageHeader the page header. newProps announces
  // another store and then needs both.
  void ClearAll(bool clearStyles, bool resetPageHeader, bool newProps);
  void ClearAll() override { ClearAll(true, false, false); }
  // The paragraph style a reader gives an element ("p", "h1".."h6", "ul", "ol", any case)
  // that the style sheet leaves undefined; the style request handler may change it.
  std::unique_ptr<TQZTextStyle> DefaultElementStyle(const AnsiString& elementName, int numberLevel);
  TQZOnRequestStyleEvent OnRequestStyle;
  // Empties this document (styles and page header included) and copies the source's blocks
  // in order, each with its kind, range and name; section ids and the store stay.
  void Assign(TQZRTFDataCollection* source);
  bool VariablesLocked = false;  // the variables survive a clearing of the styles
  bool LoadImage(const std::uint8_t* source, std::size_t size, qz::TQZTextObj* target,
                 const AnsiString& name) override;

  // ---- load, insert and save (document_load.cpp)
  // Reads the stream with the given or chosen reader and makes the text the body (no cursor
  // block and no target), the contents of the target block, or inserts it at the caret.
  // True when something was loaded; the reader's exceptions pass on after the load's blocks
  // went. Raises when no reader class fits.
  bool Load(pw::TStream& stream, bool insertAtCaret, const AnsiString& formatString = {},
            bool keepParagraphs = false, TQZDocumentReader* reader = nullptr,
            const AnsiString& sourceName = {}, AnsiString extension = {},
            const AnsiString& defaultFormat = "AUTO", std::int32_t readerOptions = 0,
            std::uint16_t readerSetting = 0, std::int32_t readerFlag = 0,
            TQZRTFDataBlock* targetBlock = nullptr, const TQZAfterReadEvent& afterRead = {},
            TQZMMInsertTextContents* mergeContents = nullptr);
  // The loaded-body block the reader made, or none (a custom read, nothing read).
  TQZRTFDataBlock* ReadFromStream(pw::TStream& stream, TQZDocumentReader* reader, bool bodyOnly,
                                  const TQZAfterReadEvent& afterRead);
  // Moves the source's text into the target at the paragraph and position (none: the target's
  // end) and frees the source; the paragraph where the caret goes (newPos in it), or none.
  TParagraph* InsertLoaded(TQZRTFDataBlock* source, TQZRTFDataBlock* target, bool overwriteParAttr,
                           bool keepParagraphs, int& newPos, int pos, TParagraph* par);
  // True when a writer ran and succeeded. No block means the unnamed body (whole block) or
  // the cursor's block (selection).
  bool SaveBlockToStream(TQZRTFDataBlock* block, pw::TStream& stream, const AnsiString& format,
                         AnsiString extension = {}, std::int32_t writerOptions = 0,
                         std::uint16_t writerSetting = 0);
  bool SaveSelectionToStream(TQZRTFDataBlock* block, pw::TStream& stream, const AnsiString& format,
                             const AnsiString& extension = {}, std::int32_t writerOptions = 0,
                             std::uint16_t writerSetting = 0);
  bool WebPage = false;          // formatted as a web page: every reader and writer is told
  bool ReadError = false;        // cleared before every read
  AnsiString FileName;           // its extension and folder are used when saving
  AnsiString LastFileName;       // the file the whole text was last loaded from or saved to
  bool InsertTableRows = false;  // a pasted table in an empty cell adds its rows there
  bool KeepSingleCellTables = false;
  TQZCustomReadEvent OnCustomRead;
  TQZAfterReadEvent OnAfterRead;
  TQZBeforeWriteEvent OnBeforeWrite;

  // ---- linked resources (linked_resources.cpp). Files are read only from inside the
  // document's folder (BasePath); anything else comes from the request handlers.
  // The reference against the base path (the document's when empty); web references stay.
  void ResolvePath(const AnsiString& reference, AnsiString basePath, AnsiString& result) const;
  // A linked text (a style sheet, an included text): the handlers, else the reader's
  // style-sheet path or the reference as a file of the document's folder, looked up from
  // loadPath. Text stays empty when nothing gave it.
  void LoadLinkedText(TScrivloReaderWriter* reader, const AnsiString& loadPath, AnsiString& text,
                      const AnsiString& url, const AnsiString& styleSheetPath = {});
  // A picture for the text object: from the reader's embedded parts, the handlers, else a
  // file of the document's folder; true when the text object got it.
  bool LoadImage(TScrivloReaderWriter* reader, const AnsiString& loadPath, qz::TQZTextObj* textObject,
                 AnsiString url, const TQZEmbeddedPartLookup& embeddedParts = {});
  void DoPrepareImageForSaving(TScrivloReaderWriter* writer, qz::TQZTextObj* textObject, bool& dontSave);
  // An embedded object whose stream name is the name (any case): the document's, then the
  // store's.
  bool FindObjectByName(const AnsiString& name, qz::TQZObject*& object) const;
  AnsiString BasePath;  // the folder linked resources are looked up in; set by Load
  std::vector<AnsiString> ExportedImages;  // picture files writers exported with "-listimages,"
  TQZRequestHTTPStringEvent OnRequestHTTPString, OnRequestHTTPString2;
  TQZRequestHTTPImageEvent OnRequestHTTPImage, OnRequestHTTPImage2;
  TQZPrepareImageforSavingEvent OnPrepareImageforSaving, OnPrepareImageforSaving2;

  // ---- other
  bool CanCombinePar(TParagraph* par, std::uint8_t parKind);
  void DoTrace(int state, const AnsiString& message);
  virtual void LogText(const AnsiString&) {}
  virtual TQZBandHandler* GetBandHandler() { return BandHandler; }
  virtual bool HasCustomPaint() { return static_cast<bool>(OnCustomPaint); }
  // Hands the values to the custom paint handler unchanged.
  virtual void DoCustomPaint(pw::TCanvas* canvas, int a, int b, int c, int d, std::uint8_t e);
  TQZBandHandler* BandHandler = nullptr;  // not owned

  TQZRTFDataCursor& GetCursor() { return *cursor_; }
  TQZLabelDef& LabelDef() { return *labelDef_; }
  TQZPrintParameter& PrintParameters() { return *printParameters_; }
  std::int32_t PrintJobCount = 0;  // print jobs the document takes part in
  TTextHeader& PageHeader() { return *Header; }
  TCharacterAttr* DisplayAttr(int kind) const { return displayAttrs_->Get(kind); }

  // ---- handlers
  TQZOnGetSpecialTextEvent OnGetSpecialText;
  TQZMeasurePageEvent OnMeasurePage;
  TQZMeasurePageEvent OnMeasurePage2;
  TQZTraceEvent OnTrace;
  TQZCombineParEvent OnCanCombinePar;
  TQZCustomPaintEvent OnCustomPaint;
  TQZHyphenateEvent OnHyphenate;  // proposals where the line building may split a word
  TQZKeepTogetherEvent OnKeepTogether;
  // Asked before the cursor enters another block; setting veto keeps it where it is.
  std::function<void(TQZRTFDataCollection* sender, TQZRTFDataBlock* block, bool& veto)> OnBlockChange;

 private:
  friend class TQZRTFDataBlock;
  void AddItem(TQZRTFDataBlock* block);
  void RemoveItem(TQZRTFDataBlock* block);
  void FreeBlocksWhere(const std::function<bool(TQZRTFDataBlock*)>& doomed);
  void CompactEngines();
  TQZRTFDataBlock* FittingBlock(TQZPagePropertyKind kind, std::int32_t sectionId, int pageIndex,
                                bool isLastPage);
  void AttrInterfaceChanged(qz::TQZOwnedCharAttrInterface* changed);
  TParagraph* PasteCells(TParagraph* sourceTable, TParagraph* caretCell, int& newPos);

  void* owner_;                                          // not owned
  std::vector<TQZRTFDataBlock*> blocks_;                 // owned
  TQZRTFDataBlock* currentBody_ = nullptr;
  std::unique_ptr<TQZRTFProps> ownedProps_;
  std::unique_ptr<TQZRTFDataCursor> cursor_;
  std::unique_ptr<TTextHeader> header_;
  std::vector<std::unique_ptr<qz::TQZRTFSectionProps>> sections_;
  std::int32_t lastSectionId_ = 0;
  std::unique_ptr<qz::TQZRTFSectionProps> scratchSection_;
  std::unique_ptr<TQZLabelDef> labelDef_;
  std::unique_ptr<TQZPrintParameter> printParameters_;
  std::unique_ptr<TQZRTFExtraDataCollection> variables_;
  std::unique_ptr<TQZFont> font_;
  std::unique_ptr<qz::TQZOwnedCharAttrInterface> writingAttr_;
  std::unique_ptr<qz::TQZOwnedCharAttrInterface> defaultAttr_;
  std::unique_ptr<TQZDisplayAttrs> displayAttrs_;        // the twelve display-attribute sets
  std::unique_ptr<TQZDocumentUndo> ownUndo_;             // the recorder a document starts with
  std::vector<AnsiString> elementNames_;
  std::vector<qz::TQZObject*> ownedObjects_;             // owned
  std::vector<qz::TQZRTFEngineBasis*> engines_;          // not owned; nil slots while broadcasting
  int broadcasting_ = 0;                                 // nesting of BroadcastNotify
  std::int32_t updateCount_ = 0;
  std::int32_t collectionUpdateCount_ = 0;
  bool needReformat_ = false;
  bool marking_ = false;
  std::int32_t generation_ = 0;
  std::int32_t currentSectionId_ = 0;
  bool specialTextByEvent_ = false;
  int undoOff_ = 0;
  std::uint32_t lastTraceTick_ = 0;
  bool traced_ = false;
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_DATA_COLLECTION_H
