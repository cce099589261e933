// A block's text as one value: read and written through the document's reader and writer
// registries, so that this layer needs no format of its own.
#include <memory>

#include "platform/core/memory_stream.h"
#include "richtext/document/blob_contents.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_io.h"
#include "richtext/document/environment.h"
#include "richtext/model/paragraph.h"

namespace qz::doc {

// Moves one block's content between its paragraphs and a stream or string, leaving the format work
// to the reader and writer classes the document hands out. Loading reads into temporary blocks and
// replaces the block's paragraphs with clones only once the read has succeeded. The string calls
// wrap the stream calls in a memory stream, and the Assign overloads that copy content go through
// those strings. Without a block, loading and saving both return false.
bool TQZRTFDataContents::LoadFromStream(pw::TStream& stream) {
  if (block_ == nullptr) return false;
  TQZRTFDataCollection* document = block_->GetDocument();
  const TScrivloReaderWriterClass* cls = document->GetReaderClass(&stream, "AUTO", "");
  if (cls == nullptr) return false;
  std::unique_ptr<TQZDocumentReader> reader = cls->MakeReader(document);
  if (!reader) return false;
  reader->SetOptions("");
  TQZReadBinding binding;
  // Reading starts at the stream's current position, not at 0, so the content may follow other
  // data in the same stream.
  binding.StartPosition = stream.Position();
  binding.BodyOnly = true;
  reader->Bind(binding);
  // The destructor asks for the reformat on each way out from here on, the failed read and the
  // rethrow included.
  struct Reformat {
    TQZRTFDataCollection* document;
    ~Reformat() { document->RequestReformat(false); }
  } reformat{document};

  // Each path below closes this exactly once: DiscardTempBlocks when the read throws,
  // EndTempBlocks when it returns nothing or succeeds.
  document->BeginTempBlocks();
  TQZRTFDataBlock* loaded = nullptr;
  try {
    loaded = document->ReadFromStream(stream, reader.get(), true, {});
  } catch (...) {
    // The blocks the read made go; this block keeps its text.
    document->DiscardTempBlocks();
    throw;
  }
  // Nothing has been cleared yet, so a read without a result also leaves the old text in place.
  if (loaded == nullptr) {
    document->EndTempBlocks(false, true);
    return false;
  }
  // The read text moves over whole, each paragraph bound to this block.
  block_->Clear(true);
  // The tail of the new chain: the first clone becomes the block's head, and each later one is
  // linked behind the clone before it.
  TParagraph* last = nullptr;
  for (const TParagraph* par = loaded->FirstPar; par != nullptr; par = par->NextSibling) {
    TParagraph* copy = par->CloneIntoBlock(block_, 0);
    if (last == nullptr)
      block_->FirstPar = copy;
    else
      last->InsertAfter(copy);
    last = copy;
  }
  // The clones are made from this block's paragraphs, so it can go only after the loop.
  document->DeleteBlock(loaded);
  document->EndTempBlocks(false, true);
  TQZRTFDataCursor& cursor = document->GetCursor();
  // The caret may still point at a paragraph of the replaced text, so it restarts at the new first
  // paragraph. A cursor in another block is left alone.
  if (cursor.Block() == block_) {
    cursor.ActivePar = block_->GetFirstPar();
    cursor.CaretPos = 0;
  }
  block_->Changed1 = true;
  block_->Changed2 = true;
  document->BroadcastNotify(qznTextLoaded, block_, nullptr);
  return true;
}

bool TQZRTFDataContents::SaveToStream(pw::TStream& stream, const AnsiString& format) {
  if (block_ == nullptr) return false;
  TQZRTFDataCollection* document = block_->GetDocument();
  const AnsiString extension = format.empty() ? AnsiString("RTF") : format;
  const TScrivloReaderWriterClass* cls = document->GetWriterClass("AUTO", extension);
  // With no writer for the requested extension, the format this block is recorded under decides
  // instead.
  if (cls == nullptr) cls = document->GetWriterClass(FormatName, "");
  if (cls == nullptr) return false;
  std::unique_ptr<TQZDocumentWriter> writer = cls->MakeWriter(document);
  if (!writer) return false;
  writer->SetOptions(format);
  // One block: the writer leaves the document's other blocks out.
  TQZWriteBinding binding;
  binding.Selection = true;
  writer->Bind(binding);
  return writer->WriteToStream(stream, block_, nullptr);
}

void TQZRTFDataContents::GetAsString(const AnsiString& format, AnsiString& text) {
  pw::TMemoryStream stream;
  // Cleared before saving, so a failed save yields an empty string and not the caller's old text.
  text.clear();
  if (SaveToStream(stream, format)) text = AnsiString(stream.View());
}

bool TQZRTFDataContents::SetAsString(const AnsiString& text) {
  pw::TMemoryStream stream;
  stream.Write(text.data(), static_cast<std::int32_t>(text.size()));
  // LoadFromStream starts at the current position: after writing 10 bytes that would be 10, behind
  // the text, without this rewind.
  stream.SetPosition(0);
  return LoadFromStream(stream);
}

void TQZRTFDataContents::Assign(TQZRTFDataBlock* source) {
  if (source == nullptr) {
    // No source means empty content; FormatName stays as it was.
    if (block_ != nullptr) block_->Clear(false);
    return;
  }
  Assign(source->Contents());
}

void TQZRTFDataContents::Assign(TQZRTFDataContents& source) {
  if (&source == this) return;
  // Taking over the name also keeps SaveToStream's fallback writer in step with the source.
  FormatName = source.FormatName;
  SetAsString(source.GetAsString(source.FormatName));
}

void TQZRTFDataContents::Assign(const TQZRTFBlobContents& source) {
  FormatName = source.FormatName;
  SetAsString(source.GetAsString());
}

}  // namespace qz::doc
