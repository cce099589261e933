// TQZCustomTextWriter: the base of every format writer. It owns the output path (an 8 KB buffer
// in front of the stream; character writers for code pages, UTF-16 and HTML escapes; numbers,
// Base64 and hexadecimal data; a stack of open tags) and the walk over a block or a selection
// that calls the overridable hooks. The order of those calls is the contract with the formats:
//   WriteHeader, [other blocks: BlockStart, WriteBlock, BlockEnd], WriteBlock of the main
//   block (WriteBody: WriteTable/WriteRow/WriteCell around tables, ParagraphStart, attribute
//   changes, WriteChar and WriteTextObject per character, ParagraphEnd), other blocks again,
//   WriteFooter.
// Every failed flush sets the error flag, so that a write the stream refused is never reported
// as done. While the suppression counter is above 0 every write succeeds without output.
#ifndef RICHTEXT_FORMATTING_TEXT_WRITER_H
#define RICHTEXT_FORMATTING_TEXT_WRITER_H

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "richtext/formatting/reader_writer.h"
#include "richtext/model/document_services.h"

namespace pw {
class TStream;
class TMemoryStream;
}  // namespace pw

namespace qz {
class TParagraph;
}

namespace qz::doc {
class TQZRTFDataBlock;
}

namespace qz::fmt {

class TQZCustomTextWriter : public TScrivloReaderWriter, public qz::doc::TQZDocumentWriter {
 public:
  static constexpr int kBufferSize = 8192;
  // The flush threshold of single bytes: one more always fits behind it.
  static constexpr int kByteThreshold = 8188;

  explicit TQZCustomTextWriter(TQZRTFDataCollection* document);
  ~TQZCustomTextWriter() override;

  // Writes the block (or the range inside it) with the hooks; false when a hook or the stream
  // failed.
  bool WriteToStream(pw::TStream& stream, qz::doc::TQZRTFDataBlock* block,
                     const qz::TQZTextRange* range) override;
  void Bind(const qz::doc::TQZWriteBinding& binding) override;
  void SetOptions(std::string_view options) override { TScrivloReaderWriter::SetOptions(options); }

  // ---- hooks (true = go on)
  virtual void WriteOtherBlocks(std::int32_t section);
  virtual void WriteBlock();
  virtual bool WriteHeader() { return true; }
  virtual bool BlockStart(qz::doc::TQZRTFDataBlock* block) { return false; }
  virtual bool BlockEnd(qz::doc::TQZRTFDataBlock* block) { return true; }
  virtual bool WriteBody();
  virtual bool WriteAttrRun(bool open, std::uint32_t index, int position, qz::TParagraph* par) {
    return true;
  }
  virtual bool WriteCharAttr(std::uint32_t index) { return true; }
  virtual bool CharAttrChanged(std::uint32_t index, qz::TParagraph* par, int position) {
    return WriteCharAttr(index);
  }
  virtual bool ParagraphStart(qz::TParagraph* par, std::uint8_t kind, qz::TQZTextStyle* style) {
    return true;
  }
  virtual bool ParagraphEnd(qz::TParagraph* par, std::uint8_t kind, bool notLast) { return true; }
  virtual bool WriteParagraphTrailer(qz::TParagraph* par) { return true; }
  virtual bool WriteSoftHyphen() { return true; }
  virtual bool WriteFooter() { return true; }
  virtual bool WritePendingObject(qz::TQZObject* object, bool last) { return true; }
  virtual bool WriteTextObject(qz::TQZTextObj* textObj, qz::TParagraph* par, int position);
  virtual bool WriteTable(qz::TParagraph* table, qz::TQZTextStyle* style, bool open) { return true; }
  virtual bool WriteRow(qz::TParagraph* row, qz::TQZTextStyle* style, bool partial, bool open) {
    return true;
  }
  virtual bool WriteCell(qz::TParagraph* cell, qz::TQZTextStyle* style, bool open) { return true; }
  virtual void Prepare() {}
  virtual bool WriteAnsiString(std::string_view text) { return WriteString(text); }
  virtual bool WriteWideString(std::u16string_view text);
  // One character in the code page (as one byte for 1252 and below 256).
  virtual bool WriteChar(char16_t ch);
  // A run of a paragraph's characters without objects, attribute changes or zero characters
  // between them: WriteChar for each unless the format has a faster way.
  virtual bool WriteText(std::u16string_view text);

  // ---- output primitives
  bool WriteByte(std::uint8_t b) {  // in the header: it runs once per byte written
    if (Suppress > 0) return true;
    if (bufCount_ >= kByteThreshold && !FlushBuffer()) return false;
    buffer_[static_cast<std::size_t>(bufCount_++)] = b;
    return true;
  }
  bool FlushBuffer();
  std::int64_t FlushAndGetPosition();
  void DiscardAndSetPosition(std::int64_t position);
  bool WriteString(std::string_view text);
  bool WriteInteger(std::int64_t n);
  bool WriteStrInt(std::string_view text, std::int64_t n);
  bool WriteFloat(double x);
  bool WriteUTF16Char(char16_t ch);
  bool WriteHTMLText(std::string_view text);
  bool WriteHTMLChar(std::uint8_t b);
  bool WriteHTMLWideChar(char16_t ch);
  // The whole stream in Base64, a line end after every 30 groups of four characters.
  bool WriteBase64(const pw::TMemoryStream& data);
  bool WriteHex(const pw::TMemoryStream& data, std::int64_t offset);
  bool WriteStreamData(const pw::TMemoryStream& data, bool asHex, std::int64_t offset);
  // Closes the open tags above the depth, newest first; answers how many stay open.
  int CloseOpenTags(int depth);
  void SetTableDepth(int n) { tableDepth_ = n; }
  int TableDepth() const { return tableDepth_; }
  TQZTextReaderWriterEmbeddedData* NewEmbeddedData();
  // The reference a picture is written with. Without "-imgpath:" the document's save handlers
  // decide first (dontSave keeps the picture out); then the picture is exported into the
  // "-imgpath:" folder or beside the output file, numbered after the output's name, and its
  // reference from the output's folder is answered. Empty when nothing was exported.
  AnsiString GetImageReference(qz::TQZTextObj* textObj, bool& dontSave);
  TQZTextReaderWriterEmbeddedData* FindEmbeddedData(std::string_view name);

  std::vector<AnsiString> OpenTags;            // names of the open tags, oldest first
  std::vector<qz::TQZObject*> PendingObjects;  // written after the body, newest first
  bool EndEachParagraph = false;  // ParagraphEnd also for plain paragraphs
  bool BigEndian = false;         // of WriteUTF16Char
  bool DelimiterDue = false;      // set by WriteStrInt
  bool TagMode = false;           // tables, rows and cells go through ParagraphStart/End
  bool WritePartner = false;      // a WriteTextObject override asks for the closing partner now
  int Suppress = 0;               // above 0: every write succeeds without output
  bool SpanSwitch = false;        // attribute changes at SPAN objects are not reported
  bool Error = false;
  std::uint8_t AttrMode = 0;      // 4: runs (WriteAttrRun); 8: close attributes per paragraph
  std::int32_t SectionFilter = -1;  // -1: all sections
  std::uint32_t OptionSet = 0;    // bits 23, 24: a selection without its enclosing tables
  std::uint16_t SaveValue = 0;
  AnsiString OutputDirectory;
  bool SelectionMode = false;
  bool CellsSelected = false;
  bool WriteEnclosingTable = false;
  bool WriteObjectText = false;

  qz::doc::TQZRTFDataBlock* CurrentBlock() const { return block_; }
  // Writes the other blocks of a section from inside the walk of the current block, which
  // then goes on where it was.
  void WriteSectionBlocks(std::int32_t section);
  bool MainBlockWritten() const { return mainBlockWritten_; }
  std::int64_t CurrentAttrIndex() const { return currentAttr_; }

 private:
  bool Fits(int n) { return bufCount_ + n <= kBufferSize; }
  bool FlushIfAbove(int threshold);
  void SetRange(const qz::TQZTextRange* range);
  // The walk; false once the range end has been written or the output failed.
  // With climb, a range that ends beyond the siblings goes on after their parent.
  bool WalkSiblings(qz::TParagraph* par, bool climb = false);
  bool WalkPar(qz::TParagraph* par);
  bool WriteTextPart(qz::TParagraph* par, bool withStart);
  void WriteChars(qz::TParagraph* par, int from, int to);
  void OpenEnclosing(qz::TParagraph* par, std::vector<qz::TParagraph*>& opened);
  void CloseEnclosing(const std::vector<qz::TParagraph*>& opened);
  bool WriteSelectedCells(qz::TParagraph* table);

  std::vector<std::uint8_t> buffer_;
  int bufCount_ = 0;
  std::vector<qz::doc::TQZRTFDataBlock*> writtenBlocks_;
  bool mainBlockWritten_ = false;
  int tableDepth_ = 0;
  pw::TStream* stream_ = nullptr;
  qz::doc::TQZRTFDataBlock* block_ = nullptr;
  qz::TParagraph* startPar_ = nullptr;
  qz::TParagraph* endPar_ = nullptr;  // none: to the block's end
  int startPos_ = 0;
  int endPos_ = 0;
  std::int64_t currentAttr_ = -1;
  bool done_ = false;               // the range end has been written
  bool paragraphStarted_ = false;   // the last ParagraphStart was made
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_TEXT_WRITER_H
