// TQZRTFDataBlock: one text flow of a document (the body, a header, a footer, a footnote text,
// or the block a reader fills while loading): the top of a paragraph tree, the page records the
// reformat builds for it, and its identity (Kind, Range, Name, section). Absolute character
// positions count every paragraph of the tree in document order as its length + 1.
// Invariants: a block belongs to exactly one document and is one of its items until destroyed;
// every paragraph of its tree names it as its block.
#ifndef RICHTEXT_DOCUMENT_DATA_BLOCK_H
#define RICHTEXT_DOCUMENT_DATA_BLOCK_H

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/ansi_string.h"
#include "richtext/document/block_kinds.h"
#include "richtext/model/document_services.h"

namespace pw {
class TStream;
}

namespace qz {
class TQZRtfStrings;
}

namespace qz::doc {

using pw::AnsiString;

class TQZRTFDataCollection;
class TQZRTFDataBlock;

// The page records of a body block; the list owns them.
class TQZVirtPageList : public qz::TQZVirtPageList {
 public:
  int Count() const override { return static_cast<int>(pages_.size()); }
  qz::TQZVirtPage* GetItem(int index) const override;  // none outside 0..Count()-1
  qz::TQZVirtPage* Add(std::unique_ptr<qz::TQZVirtPage> page);
  void Clear() { pages_.clear(); }
  // The records themselves, for a layout that swaps records in and out.
  std::vector<std::unique_ptr<qz::TQZVirtPage>>& Records() { return pages_; }

 private:
  std::vector<std::unique_ptr<qz::TQZVirtPage>> pages_;
};

// Makes and sets up page records on demand. The formatting layer installs the one it builds;
// without it a block answers only the records it holds.
class TQZPageRecordSource {
 public:
  virtual ~TQZPageRecordSource() = default;
  virtual qz::TQZVirtPage* GetVirtPage(TQZRTFDataBlock& block, int index) = 0;
};
void SetPageRecordSource(TQZPageRecordSource* source);  // null removes it

// Lays a block out into its page records; the formatting layer installs it. Without one a
// block's Reformat leaves its records as they are.
using TQZBlockReformat = void (*)(TQZRTFDataBlock& block, int startPage, int endPage);
void SetBlockReformat(TQZBlockReformat reformat);  // null removes it

class TQZRTFBlobContents;

// The block's text as one value in a format; the published RtfText of a block.
class TQZRTFDataContents {
 public:
  explicit TQZRTFDataContents(TQZRTFDataBlock* block) : block_(block) {}
  virtual ~TQZRTFDataContents() = default;

  TQZRTFDataBlock* Block() const { return block_; }
  AnsiString FormatName = "SCRIVLO";

  // Reads the stream from its position with the reader its first bytes call for; the text
  // read becomes the block's whole text. False when no reader fits or nothing was read; a
  // reader's exception passes on with the block as it was.
  virtual bool LoadFromStream(pw::TStream& stream);
  // Writes the block alone (no other block of the document) with the writer the format
  // names, as a format or as an extension; "RTF" when empty, the own format name when no
  // writer fits. False without block or writer, or when the writer failed.
  virtual bool SaveToStream(pw::TStream& stream, const AnsiString& format);
  // The bytes SaveToStream writes; empty when it wrote nothing.
  virtual void GetAsString(const AnsiString& format, AnsiString& text);
  AnsiString GetAsString(const AnsiString& format) {
    AnsiString text;
    GetAsString(format, text);
    return text;
  }
  bool SetAsString(const AnsiString& text);
  // None empties the block; otherwise the source's format name and its text in that format.
  void Assign(TQZRTFDataBlock* source);
  void Assign(TQZRTFDataContents& source);
  void Assign(const TQZRTFBlobContents& source);

 private:
  TQZRTFDataBlock* block_;  // not owned
};

class TQZRTFDataBlock : public qz::TQZRTFDataBlock {
 public:
  // A new item at the end of the document.
  explicit TQZRTFDataBlock(TQZRTFDataCollection* document);
  // Broadcasts 1012, lets go of the cursor and the document, then frees the paragraphs.
  ~TQZRTFDataBlock() override;
  TQZRTFDataBlock(const TQZRTFDataBlock&) = delete;
  TQZRTFDataBlock& operator=(const TQZRTFDataBlock&) = delete;

  TQZRTFDataCollection* GetDocument() const { return document_; }
  int Index() const;  // the position among the document's blocks

  // ---- identity
  TQZPagePropertyKind GetKind() const { return static_cast<TQZPagePropertyKind>(Kind); }
  // Making a block the body removes the document's unnamed body of section 0 first.
  void SetKind(TQZPagePropertyKind value);
  TQZPagePropertyRange Range = qzraIgnored;
  AnsiString Name;
  bool Readonly = false;
  std::int32_t UsedForSectionID = 0;  // 0: the whole document
  std::int32_t StyleNumber = 0;       // the paragraph style of paragraphs without their own, when written
  std::int32_t RunningNumber() const { return runningNumber_; }
  std::int32_t Generation = 0;        // the document's temporary-block generation, 0 = kept

  // ---- paragraphs
  // The first paragraph, made when there is none (a body's takes the document's first owned
  // attributes and the default paragraph style).
  TParagraph* GetFirstPar();
  // The last top-level paragraph; none for an empty block.
  TParagraph* GetLastPar() override;
  // Empties the block; unless noParagraph one empty paragraph with the old first paragraph's
  // attributes 1 to 59 remains.
  void Clear(bool noParagraph);
  void Clear() override { Clear(true); }
  bool ContainsPar(const TParagraph* par) const;
  // A new paragraph after the last top-level one, taking its attributes unless noAttributes.
  TParagraph* AppendParagraph(bool noAttributes);
  // A new paragraph of the kind before `before`; none: after the last top-level paragraph.
  TParagraph* AddParagraph(TParagraph* before, std::uint8_t parKind);
  // For readers: `par` (or a new paragraph) placed after `after` (default: the last
  // top-level paragraph), taking over a placeholder there.
  TParagraph* AppendParForReader(TParagraph* par, TParagraph* after);
  // Copies the text of another block (through its contents); nil empties this block.
  void Assign(TQZRTFDataBlock* source);

  // ---- positions
  // Absolute position of a paragraph position; -1 when the paragraph is not here, 0 for none.
  int GetCharPos(const TParagraph* par, int posInPar) const;
  // The paragraph holding an absolute position and the position in it.
  TParagraph* FindCharPos(int charPos, int& posInPar) const;
  // An address that survives the replacement of paragraph objects (see FindParByPath).
  void GetParPath(const TParagraph* par, int& topIndex, int& preorderIndex, int& secondIndex) const;
  TParagraph* FindParByPath(int topIndex, int secondIndex, int preorderIndex) const;

  // ---- page records
  int GetPageCount() const override;
  qz::TQZVirtPage* GetVirtPage(int index) override;  // through the page-record source
  TQZVirtPageList& Pages() { return pages_; }
  qz::TQZVirtPage& OwnPage() { return *ownPage_; }   // the record of a block that is no body
  void SetOwnPage(std::unique_ptr<qz::TQZVirtPage> page);
  void Reformat(int from, int to) override;          // laid out by the formatter
  // The page index stored for a reference name (the name before a "\" switch also counts);
  // -1 when not found.
  int GetReferencePage(const AnsiString& name) const;
  void SetReferencePage(const AnsiString& name, int pageIndex);  // into the current list
  void SwapReferenceLists();  // the other list becomes current, emptied
  // The page layout hook asked before each paragraph; 0 here.
  virtual int LayoutHook(int a, int b, int c, int d, int e) { return 0; }
  // Called by the page reformat after a pass; nothing here.
  virtual void AfterReformatPass() {}

  // ---- state read by the reformat
  bool Changed1 = true;
  bool Changed2 = true;
  bool WidthChanged = false;
  std::int32_t ReformatValues[3] = {0, 0, 0};
  std::int32_t ReformatState[3] = {0, 0, 0};
  bool Formatting = false;                // the formatter lays this block out right now
  bool NeedsSpecialReformat = true;       // a header or footer text to lay out again
  std::int32_t RememberedPageCount = 0;   // the page count at the start of a reformat pass
  TParagraph* FormatPar = nullptr;        // where the reformat stands, for the header choice
  int FormatPos = 0;
  std::int32_t ExtraLeft = 0;             // twips added to a header's or footer's margins
  std::int32_t ExtraRight = 0;
  bool StartParRemoved = false;          // a mail merge removed its start paragraph

  TQZRTFDataContents& Contents() { return *contents_; }
  qz::TQZRtfStrings& Strings() { return *strings_; }

 private:
  struct ReferencePage {
    AnsiString Name;
    int PageIndex;
  };
  friend class TQZRTFDataCollection;
  void FreeParagraphs(TParagraph* first);
  bool IsCursorBlock() const;

  TQZRTFDataCollection* document_;                   // not owned
  std::int32_t runningNumber_;
  TQZVirtPageList pages_;
  std::unique_ptr<qz::TQZVirtPage> ownPage_;
  std::vector<ReferencePage> referencePages_[2];
  int referenceSelector_ = 0;
  bool destroying_ = false;
  std::unique_ptr<TQZRTFDataContents> contents_;
  std::unique_ptr<qz::TQZRtfStrings> strings_;
  std::unique_ptr<TQZStoredCharAttrInterface> storedAttr_;
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_DATA_BLOCK_H
