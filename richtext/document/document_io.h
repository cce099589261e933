// What a load and a save ask of the reader and writer objects that the format classes make.
// The document knows the formats only through these: the formatting layer's reader and writer
// bases implement them, and the class descriptors the environment registers make them.
#ifndef RICHTEXT_DOCUMENT_DOCUMENT_IO_H
#define RICHTEXT_DOCUMENT_DOCUMENT_IO_H

#include <cstdint>
#include <string_view>

#include "platform/core/ansi_string.h"
#include "richtext/model/document_services.h"

namespace pw {
class TStream;
}

namespace qz {
class TParagraph;
class TTextHeader;
class TQZAbstractCharAttrInterface;
}  // namespace qz

namespace qz::doc {

using pw::AnsiString;

class TQZRTFDataBlock;
class TQZMMInsertTextContents;

// Everything a load hands a reader before it parses.
struct TQZReadBinding {
  std::int64_t StartPosition = 0;   // where in the stream the text begins
  bool BodyOnly = false;            // header and footer texts of the source go nowhere
  bool WebPage = false;
  qz::TTextHeader* PageHeader = nullptr;
  qz::TQZAbstractCharAttrInterface* BaseAttr = nullptr;  // the attributes new text starts with
  qz::TParagraph* CaretPar = nullptr;                    // when inserting
  AnsiString Path;                  // the folder of the source, with its final separator
  AnsiString FileName;
  std::int32_t Options = 0;         // taken unless the reader fixed its own
  bool OptionsFixed = false;        // Options wins over the reader's own
  std::uint16_t Setting = 0;        // taken unless the reader fixed its own
  std::int32_t Flag = 0;
  TQZMMInsertTextContents* MergeContents = nullptr;
};

class TQZDocumentReader {
 public:
  virtual ~TQZDocumentReader() = default;
  virtual void SetOptions(std::string_view options) = 0;
  virtual void Bind(const TQZReadBinding& binding) = 0;
  // Builds the text into a new loaded-body block of the document and returns it.
  virtual TQZRTFDataBlock* Parse(pw::TStream& stream) = 0;
  // "-dontnesttable,": a pasted table overwrites the cells of the caret's table.
  virtual bool DontNestTables() const = 0;
};

// Everything a save hands a writer before it writes.
struct TQZWriteBinding {
  std::int32_t Options = 0;
  std::uint16_t Setting = 0;
  bool NoStyles = false;
  bool WebPage = false;
  AnsiString OutputFileName;        // the document's file name, for whole blocks only
  AnsiString Folder;                // of the document's file name
  AnsiString FileName;              // of the document's file name, without its folder
  bool Selection = false;
  bool CellsSelected = false;
};

class TQZDocumentWriter {
 public:
  virtual ~TQZDocumentWriter() = default;
  virtual void SetOptions(std::string_view options) = 0;
  virtual void Bind(const TQZWriteBinding& binding) = 0;
  // The block, or the range of it; false when the writer or the stream failed.
  virtual bool WriteToStream(pw::TStream& stream, TQZRTFDataBlock* block, const qz::TQZTextRange* range) = 0;
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_DOCUMENT_IO_H
