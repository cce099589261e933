// TQZCustomTextReader: the base of every format reader. It gives byte input from a stream
// (in place from a memory stream, else through an 8 KB buffer) with un-reading and small
// scanners, and builds document content: a new loaded-body block, paragraphs and child
// paragraphs, characters in the current attributes, 8-bit characters in a code page (double-byte
// pages included), text objects and header or footer destinations.
// Input invariants: a read at the end (-1) consumes nothing in either mode, so a scanner that
// fails at the end leaves the same position in both; callers never un-read more than they read;
// in buffered mode the stream runs ahead of the consumed input until SyncStreamPosition.
// A format reader's Parse calls the inherited Parse first, then SelectDestination, then reads.
#ifndef RICHTEXT_FORMATTING_TEXT_READER_H
#define RICHTEXT_FORMATTING_TEXT_READER_H

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "richtext/document/block_kinds.h"
#include "richtext/formatting/html_tag.h"
#include "richtext/formatting/reader_writer.h"

namespace pw {
class TStream;
}

namespace qz {
class TQZAbstractCharAttrInterface;
class TParagraph;
class TTextHeader;
}  // namespace qz

namespace qz::doc {
class TQZRTFDataBlock;
class TQZTextObj;
}  // namespace qz::doc

namespace qz::fmt {

// A group paragraph that already has children when the groups are built.
class EQZReaderError : public pw::Exception {
 public:
  using pw::Exception::Exception;
};

class TQZCustomTextReader : public TScrivloReaderWriter,
                            public TQZByteInput,
                            public qz::doc::TQZDocumentReader {
 public:
  static constexpr int kBufferSize = 8192;

  explicit TQZCustomTextReader(TQZRTFDataCollection* document);
  ~TQZCustomTextReader() override;

  // Adds "-waitforfragment," and "-ignoreunkownfonts," to the shared options.
  void SetOptions(std::string_view options) override;

  // What a load hands over: options and setting only where the reader fixed none itself.
  void Bind(const qz::doc::TQZReadBinding& binding) override;
  bool DontNestTables() const override { return DontNestTable; }

  // Makes the loaded-body block and readies the input at StartPosition; returns the block.
  qz::doc::TQZRTFDataBlock* Parse(pw::TStream& stream) override;
  virtual qz::TParagraph* NewParagraph(int capacity);
  virtual void FirstParagraphCreated(qz::TParagraph* par) {}
  virtual qz::TParagraph* GetCurrentPar();  // makes one when there is none

  // ---- input
  int ReadByte() override;
  void UngetBytes(int n) override;
  // The bytes that can be read next without touching the stream (the memory in place, else
  // what the buffer holds, refilled when it is used up); empty at the end. ConsumeInput takes
  // the first n of them as n ReadByte calls would.
  std::string_view PeekInput() override;
  void ConsumeInput(std::size_t n) override;
  void SyncStreamPosition();
  std::int64_t GetInputPosition() const;
  int ReadWordLE();  // -1 when a byte is missing
  int ReadWordBE();
  // An optionally signed decimal number; the byte after it is left unread. At most 9 digits
  // count.
  std::int32_t ReadInteger();
  // The bytes up to the stop character (consumed, not returned); false, with nothing
  // consumed, when a line end, a zero byte or the end comes first.
  bool ReadUntil(char stop, AnsiString& text);
  // Whether the text (any case) occurs in the next n + 1 bytes; consumes nothing.
  bool LookAheadText(std::string_view text, int n);
  bool ReadHexByte(int& value);
  // n bytes into the stream (or, with skip, past them).
  void CopyBytes(pw::TStream& target, std::int64_t n, bool skip);

  // ---- set-up
  void SetPasteValue(std::uint16_t value);
  void SetLoadRestrictions(std::uint32_t set);

  // ---- content
  bool SelectDestination(qz::doc::TQZPagePropertyKind kind, qz::doc::TQZPagePropertyRange range,
                         const AnsiString& name);
  bool SetDestination(qz::doc::TQZRTFDataBlock* block);
  bool SelectElementBlock(const TQZCustomHTMLTag& tag, qz::doc::TQZPagePropertyKind kind,
                          const AnsiString& name, bool newBlock);
  qz::TParagraph* NewChildParagraph(int capacity);
  bool CloseChildLevel();
  // Makes a paragraph of the destination (or none) the one text goes to next (a reader stepping
  // back out of a table to its row, say); the nesting depth follows it.
  void SetCurrentPar(qz::TParagraph* par);
  // Makes group paragraphs (kind 11, group-start state) parents of what follows them up to the
  // paragraph with the group-end state, which goes.
  void BuildGroups();
  void AddChar(char16_t code);
  // The characters as AddChar adds them one by one, with one attribute lookup for the run.
  void AddChars(std::u16string_view codes);
  void AddCharCode(std::int32_t code);
  void AddAnsiChar(std::uint8_t byte, std::int32_t codePage);
  void AddAnsiCharCode(int byte, std::int32_t codePage);
  void AddAnsiString(std::string_view text);
  void HoldChar(char16_t code);
  void FlushHeldChars();
  // A text object at the end of the current paragraph; none without a destination or
  // paragraph.
  qz::doc::TQZTextObj* AddTextObj(std::uint8_t type, const AnsiString& name, bool paired,
                                  bool closing, const AnsiString& source);

  qz::doc::TQZRTFDataBlock* LoadedBody() const { return loadedBody_; }
  qz::doc::TQZRTFDataBlock* Destination() const { return destination_; }
  qz::TParagraph* CurrentPar() const { return currentPar_; }
  qz::TParagraph* FirstPar() const { return firstPar_; }
  int Depth() const { return depth_; }
  // The three newest bytes read, newest first (-1 for the end).
  int LastByte(int age) const { return lastBytes_[static_cast<std::size_t>(age)]; }
  std::int64_t TotalSize() const { return totalSize_; }
  bool PasteValueGiven() const { return pasteGiven_; }
  std::uint16_t PasteValue() const { return pasteValue_; }
  bool LoadRestrictionsGiven() const { return restrictionsGiven_; }
  std::uint32_t LoadRestrictions() const { return restrictions_; }

  std::int64_t StartPosition = 0;   // the stream position where the read began
  bool PairMode = false;            // double-byte pairs: set by format classes
  bool WaitForFragment = false;     // "-waitforfragment,"
  bool IgnoreUnknownFonts = false;  // "-ignoreunkownfonts,"
  bool NoHistory = false;           // ReadByte leaves the last bytes alone
  bool ParagraphStarted = false;
  bool AfterRow = false;
  qz::TTextHeader* PageHeader = nullptr;
  qz::TQZAbstractCharAttrInterface* BaseAttr = nullptr;  // what new text starts with
  qz::TParagraph* CaretPar = nullptr;  // of an insertion
  AnsiString LoadPath;                 // the source's folder: linked resources are found there
  AnsiString SourceFileName;
  std::int32_t ReaderFlag = 0;
  qz::doc::TQZMMInsertTextContents* MergeContents = nullptr;
  bool SkipNonBody = false;         // header and footer texts are dropped
  bool Error = false;
  bool PendingPageBreak = false;
  bool SoftHyphen = false;          // the next character carries the soft-hyphen mark
  char16_t PendingSpace = 0;
  bool CollapseWhitespace = false;

 private:
  std::uint32_t CurrentAttr();
  void AppendChar(char16_t code, std::uint32_t attrWord);
  void AddConverted(std::string_view bytes, std::int32_t codePage);

  // direct-memory input
  const std::uint8_t* memory_ = nullptr;  // none in buffered mode
  std::int64_t memOffset_ = 0;
  std::int64_t memSize_ = 0;
  // double-byte state
  std::uint8_t leadByte_ = 0;
  bool leadPending_ = false;
  // held-back characters with their attribute words
  std::vector<char16_t> heldChars_;
  std::vector<std::uint32_t> heldAttrs_;
  // buffered input
  std::vector<std::uint8_t> buffer_;
  int bufSize_ = 0;
  int bufPos_ = 0;
  std::int64_t bufStart_ = 0;  // stream position of buffer_[0]
  std::uint16_t pasteValue_ = 0;
  bool pasteGiven_ = false;
  std::uint32_t restrictions_ = 0;
  bool restrictionsGiven_ = false;
  int depth_ = 0;
  std::array<int, 3> lastBytes_{-1, -1, -1};
  std::int64_t totalSize_ = 0;
  qz::doc::TQZRTFDataBlock* loadedBody_ = nullptr;
  qz::doc::TQZRTFDataBlock* destination_ = nullptr;
  qz::TParagraph* currentPar_ = nullptr;
  qz::TParagraph* firstPar_ = nullptr;
  pw::TStream* stream_ = nullptr;
};

}  // namespace qz::fmt

#endif  // RICHTEXT_FORMATTING_TEXT_READER_H
