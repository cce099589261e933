// Loading, inserting and saving: the one road by which rich text enters and leaves a document.
// A reader builds the text into a loaded-body block; the load then makes it the body, the
// contents of a header or footer, or moves it into the caret paragraph or the caret's table.
#include <climits>
#include <string>

#include "platform/core/exception.h"
#include "platform/core/stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_io.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/environment.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

// Turns a stream into document text and document text back into a stream. Load finds or is given a
// reader, binds the source and caret data to it, lets it parse into a separate block between
// BeginTempBlocks and EndTempBlocks, and then chooses where that block goes: a new body, the
// contents of a header or footer, or the caret position. InsertLoaded and PasteCells do the
// merging at paragraph and cell level. The cursor is locked while parsing and unlocked before the
// document's blocks are changed. Undo snapshots are taken by hand around the merge with the
// automatic ones switched off, so enabling and disabling must stay paired. The save methods pick a
// writer, bind it and hand it a block or a range.
constexpr int kLayoutAttr = 90;          // paragraph layout bits
constexpr std::int32_t kNestedBit = 2;   // bit 1: the paragraph is a nested table part
constexpr std::int32_t kPastedBit = 8;   // bit 3: what a pasted nested part becomes
// Both ends count: types 11 to 14 go to the band handler after a load, and they make an insertion
// save the whole block for undo.
constexpr int kFirstBandKind = 11, kLastBandKind = 14;

bool BeginsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// The folder of a source name, with its final separator, as linked resources are found from.
AnsiString SourceFolder(std::string_view name) {
  if (BeginsWith(name, "http://")) {
    // The query is cut off first, so a dot or slash behind the question mark cannot be taken for
    // part of the path.
    std::string_view page = name.substr(0, name.find('?'));
    const std::size_t dot = page.rfind('.');
    const std::size_t slash = page.rfind('/');
    // A dot before the last slash belongs to a folder or host name, so "v1.2/docs" has no
    // extension while "docs/a.htm" has "htm".
    const std::string_view last =
        dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot) ? std::string_view()
                                                                                       : page.substr(dot + 1);
    const AnsiString kind = LowerCaseAscii(last);
    // php and asp are searched for inside the extension, so "php5" and "aspx" count as pages too;
    // the other kinds must match in full.
    const bool isPage = kind == "htm" || kind == "html" || kind == "xml" || kind == "rtf" || kind == "xhtml" ||
                        kind == "shtml" || kind == "dll" || kind == "cgi" ||
                        kind.find("php") != std::string::npos || kind.find("asp") != std::string::npos;
    // An address that does not end in a known page kind is itself taken as the folder: "docs/img"
    // becomes "docs/img/", whereas "docs/a.htm?x=1" becomes "docs/".
    if (!isPage) {
      AnsiString folder(page);
      if (folder.empty() || folder.back() != '/') folder += '/';
      return folder;
    }
    return AnsiString(page.substr(0, slash + 1));
  }
  // Either separator counts, whichever comes last. A bare file name has no folder and gives an
  // empty string.
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? AnsiString() : AnsiString(name.substr(0, slash + 1));
}

AnsiString FileNameOf(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  return AnsiString(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

AnsiString ExtensionOf(std::string_view name) {
  // The folder is removed first, so a dot in a folder name is not mistaken for an extension:
  // "a.b/readme" gives an empty string, "a.b/x.rtf" gives ".rtf".
  const AnsiString file = FileNameOf(name);
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos ? AnsiString() : file.substr(dot);
}

// An empty table cell does not count as empty-looking, so it keeps its cell attributes when text
// goes into it.
bool IsEmptyLooking(const TParagraph* par) {
  return par->IsEmptyPar(0, false, false) && !par->IsCell();
}

// Counting stops at 2, so the result only tells none, one and several apart.
int ParagraphCount(const TQZRTFDataBlock* block) {
  int count = 0;
  for (const TParagraph* par = block->FirstPar; par != nullptr && count < 2; par = par->NextParInDocument()) ++count;
  return count;
}

// The block's text is one table, at most followed by `emptyAfter` empty paragraphs.
TParagraph* SoleTable(const TQZRTFDataBlock* block, int emptyAfter) {
  TParagraph* table = block->FirstPar;
  if (table == nullptr || !table->IsTable()) return nullptr;
  int empties = 0;
  // With emptyAfter at 1, a table and one empty paragraph pass, but a second empty paragraph or
  // one with content gives null.
  for (const TParagraph* next = table->NextSibling; next != nullptr; next = next->NextSibling) {
    if (!next->IsEmpty()) return nullptr;
    if (++empties > emptyAfter) return nullptr;
  }
  return table;
}

// Null unless the paragraph is a cell directly inside a row, so callers can use the result as
// their test for being in a table.
TParagraph* RowOf(TParagraph* cell) {
  return cell != nullptr && cell->IsCell() && cell->Parent != nullptr && cell->Parent->IsRow() ? cell->Parent
                                                                                             : nullptr;
}

// Snapshots are taken only when the engine showing the caret keeps undo and a recorder listens.
bool RecordsUndo(TQZRTFDataCollection& document) {
  const qz::TQZRTFEngineBasis* engine = document.GetCursor().GetRTFEngine();
  return document.UndoRecorder != nullptr && !document.UndoDisabled() && engine != nullptr && engine->KeepsUndo;
}

bool InEmptyCell(TParagraph* par) {
  return par != nullptr && par->IsCell() && par->CharCount == 0 && par->FirstChild == nullptr;
}

// The paragraph's attributes as the source's: in a cell only the paragraph ids give way.
void TakeParAttributes(TParagraph* par, const TParagraph* source) {
  // The old range is deleted before the merge so that attributes the source lacks do not survive
  // from the target. Ids 60 to 94 are replaced only outside cells.
  if (par->IsCell()) {
    par->DelAttrRange(1, 59);
    par->MergeAttrRange(source, true, 59, 1);
  } else {
    par->DelAttrRange(1, 94);
    par->MergeAttrRange(source, true, 94, 1);
  }
  par->SetStyleElement(source->GetBaseElement(), false, false);
}

// The writer of the format and extension, its options set from both; none without a class
// or a block.
std::unique_ptr<TQZDocumentWriter> MakeWriterFor(TQZRTFDataCollection& document, const TQZRTFDataBlock* block,
                                                 const AnsiString& format, const AnsiString& extension) {
  const TScrivloReaderWriterClass* cls = document.GetWriterClass(format, extension);
  if (cls == nullptr || block == nullptr) return nullptr;
  std::unique_ptr<TQZDocumentWriter> writer = cls->MakeWriter(&document);
  if (writer) {
    // The format string is applied after the extension, so its options reach the writer last.
    writer->SetOptions(extension);
    writer->SetOptions(format);
  }
  return writer;
}

}  // namespace

// A table pasted into a table without nesting: its rows go before the caret's row when they
// match it from its first cell, else its cells overwrite the caret's table cell by cell.
TParagraph* TQZRTFDataCollection::PasteCells(TParagraph* source, TParagraph* caretCell, int& newPos) {
  // The caret ends at position 0 on both paths: in the first pasted row's first cell, or in the
  // caret cell. The caller must have checked that the source table has a row.
  newPos = 0;
  TParagraph* caretRow = caretCell->Parent;
  TParagraph* table = caretRow->Parent;
  TQZRTFDataBlock* target = static_cast<TQZRTFDataBlock*>(caretCell->DataBlock());
  const bool cellsSelected = cursor_->SelectedCellCount > 0;
  // Only the first source row is compared with the caret's row; later rows are inserted whatever
  // their cell count.
  if (caretCell->PrevSibling == nullptr && !cellsSelected &&
      source->FirstChild->ChildCount() == caretRow->ChildCount()) {
    TParagraph* first = nullptr;
    for (TParagraph* row = source->FirstChild; row != nullptr; row = row->NextSibling) {
      TParagraph* copy = row->CloneIntoBlock(target, 0);
      // Inserting each copy directly before the caret's row keeps the source order: rows A and B
      // end up as A, B, caret row.
      caretRow->InsertBefore(copy);
      if (first == nullptr) first = copy;
    }
    return first->FirstChild != nullptr ? first->FirstChild : first;
  }
  // The zero-based column of the caret cell is where every source row starts: with the caret in
  // the third cell, column is 2 for all rows.
  int column = 0;
  for (const TParagraph* cell = caretRow->FirstChild; cell != caretCell; cell = cell->NextSibling) ++column;
  TParagraph* row = caretRow;
  for (TParagraph* sourceRow = source->FirstChild; sourceRow != nullptr; sourceRow = sourceRow->NextSibling) {
    // The source has more rows than the table has below the caret. A cell selection limits the
    // paste, so the rest is dropped; otherwise the table grows by a copy of its last row with the
    // cell texts cleared.
    if (row == nullptr) {
      if (cellsSelected) break;
      row = table->LastChild()->CloneIntoBlock(target, 0);
      for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling) cell->ClearText(true);
      table->LastChild()->InsertAfter(row);
    }
    TParagraph* cell = row->ChildAt(column);
    // The loop ends at whichever row runs out first. In a row of four cells with column 2, a
    // source row of three cells writes two and drops the third.
    for (TParagraph* sourceCell = sourceRow->FirstChild; sourceCell != nullptr && cell != nullptr;
         sourceCell = sourceCell->NextSibling) {
      // A horizontally merged source cell is skipped without moving the target on, so the next
      // unmerged source cell lands directly beside the previous one.
      if (sourceCell->HasState(parstate::HorzMerged)) continue;
      cell->ClearText(true);
      // Only ids 1 to 59 are exchanged; the target cell keeps its higher ones. Text and child
      // paragraphs are then copied separately.
      cell->DelAttrRange(1, 59);
      cell->MergeAttrRange(sourceCell, true, 59, 1);
      cell->InsertParText(0, sourceCell, sourceCell->CharCount);
      for (const TParagraph* child = sourceCell->FirstChild; child != nullptr; child = child->NextSibling)
        cell->AppendChild(child->CloneIntoBlock(target, 0));
      cell = cell->NextSibling;
    }
    row = row->NextSibling;
  }
  return caretCell;
}

// Runs the parse and its events; Load calls it while the temporary block set is open. A null
// result means that a custom handler took the read over or that the reader built nothing, and Load
// then reports false.
TQZRTFDataBlock* TQZRTFDataCollection::ReadFromStream(pw::TStream& stream, TQZDocumentReader* reader,
                                                      bool bodyOnly, const TQZAfterReadEvent& afterRead) {
  ReadError = false;
  TQZRTFDataBlock* loaded = nullptr;
  bool done = false;
  if (OnCustomRead) OnCustomRead(this, &stream, done, bodyOnly, reader);
  // Once a handler has set done, neither the parser nor an after-read event runs.
  if (done) return nullptr;
  loaded = reader->Parse(stream);
  // The caller's callback replaces OnAfterRead for this load; the two are not both called. Either
  // may be handed a null block.
  if (afterRead)
    afterRead(this, &stream, loaded, bodyOnly, reader);
  else if (OnAfterRead)
    OnAfterRead(this, &stream, loaded, bodyOnly, reader);
  return loaded;
}

// Returns true once the text is in place and false when no block was loaded. It throws when no
// reader class is found, and passes on what the parse throws after discarding the temporary
// blocks. A reader passed in stays the caller's; one made here lives until the method returns.
bool TQZRTFDataCollection::Load(pw::TStream& stream, bool insertAtCaret, const AnsiString& formatString,
                                bool keepParagraphs, TQZDocumentReader* reader, const AnsiString& sourceName,
                                AnsiString extension, const AnsiString& defaultFormat,
                                std::int32_t readerOptions, std::uint16_t readerSetting, std::int32_t readerFlag,
                                TQZRTFDataBlock* targetBlock, const TQZAfterReadEvent& afterRead,
                                TQZMMInsertTextContents* mergeContents) {
  currentBody_ = nullptr;
  TQZRTFDataCursor& cursor = *cursor_;
  // Without a caret paragraph there is nowhere to insert, so the load goes on as a replacement.
  if (cursor.ActivePar == nullptr) insertAtCaret = false;
  if (extension.empty() && !sourceName.empty())
    extension = BeginsWith(sourceName, "http://") ? AnsiString(".HTM") : ExtensionOf(sourceName);

  std::unique_ptr<TQZDocumentReader> ownReader;
  bool result = false;
  cursor.Lock();
  bool locked = true;
  // Runs on every way out, exceptions and the false return included, so the lock is released and
  // both notifications are sent even when nothing was loaded. It is declared after ownReader and
  // therefore finishes before that reader is destroyed.
  struct Finish {
    TQZRTFDataCollection& document;
    bool& locked;
    ~Finish() {
      if (locked) document.cursor_->Unlock();
      document.currentBody_ = nullptr;
      document.BroadcastNotify(qznTextChanged, nullptr, nullptr);
      document.BroadcastNotify(qznRepaint, nullptr, nullptr);
    }
  } finish{*this, locked};

  if (reader == nullptr) {
    const TScrivloReaderWriterClass* cls =
        GetReaderClass(&stream, formatString.empty() ? std::string_view(defaultFormat) : std::string_view(formatString),
                       extension);
    if (cls != nullptr) ownReader = cls->MakeReader(this);
    if (!ownReader) throw pw::Exception("No reader class was found - please include unit QZIO");
    reader = ownReader.get();
    // Only a reader made here gets the format string. A reader passed in keeps the options it has,
    // though the two options Load itself looks for are still read from the string.
    reader->SetOptions(formatString);
  }

  TQZReadBinding binding;
  // The text may begin in the middle of a stream, so the current position is recorded instead of
  // assuming 0.
  binding.StartPosition = stream.Position();
  binding.WebPage = WebPage;
  binding.PageHeader = header_.get();
  // A load without a source name leaves BasePath as an earlier load set it.
  if (!sourceName.empty()) {
    binding.Path = SourceFolder(sourceName);
    binding.FileName = FileNameOf(sourceName);
    BasePath = binding.Path;
  }
  binding.BaseAttr = insertAtCaret ? writingAttr_.get() : defaultAttr_.get();
  if (insertAtCaret) binding.CaretPar = cursor.ActivePar;
  binding.Options = readerOptions;
  binding.Setting = readerSetting;
  binding.Flag = readerFlag;
  binding.MergeContents = mergeContents;

  // The cursor's block takes precedence; targetBlock counts only when the cursor has none, and
  // then the position is the end of its last paragraph.
  TQZRTFDataBlock* target = cursor.Block();
  TParagraph* caretPar = nullptr;
  int caretPos = 0;
  if (target != nullptr) {
    caretPar = cursor.ActivePar;
    caretPos = cursor.CaretPos;
  } else if (targetBlock != nullptr) {
    target = targetBlock;
    caretPar = target->GetLastPar();
    caretPos = caretPar != nullptr ? caretPar->CharCount : 0;
  }
  // No target at all counts as the body, because the loaded block will become one.
  const bool targetIsBody = target == nullptr || target->GetKind() == qzIsBody;

  DoTrace(1, AnsiString());
  // Must come before the parse: the title page test further down is meant to see what the reader
  // sets.
  header_->SetTitlePage(false);
  // The added comma lets the last option match as well: "-Complete" becomes "-complete," and is
  // found by the same search as one in the middle.
  AnsiString options = LowerCaseAscii(formatString) + ",";
  // Replacing the body keeps the source's headers and footers. Inserting, or loading into a header
  // or footer, drops them unless "-complete" is given.
  binding.BodyOnly = (!targetIsBody || insertAtCaret) && options.find("-complete,") == std::string::npos;
  const bool overwriteParAttr = options.find("-overwriteparattr,") != std::string::npos;
  // Binding waits until here because BodyOnly depends on the target and the options; it must still
  // precede the parse.
  reader->Bind(binding);

  // Each path from here must close the temporary set: discarded on an exception, ended with one of
  // the flag pairs otherwise.
  BeginTempBlocks();
  TQZRTFDataBlock* loaded = nullptr;
  try {
    loaded = ReadFromStream(stream, reader, binding.BodyOnly, afterRead);
  } catch (...) {
    DiscardTempBlocks();
    throw;
  }
  if (TQZBandHandler* bands = GetBandHandler()) {
    TParagraph* caret = cursor.ActivePar;
    if (caret != nullptr && caret->ParType >= kFirstBandKind && caret->ParType <= kLastBandKind)
      bands->BandEntered(caret);
    else
      bands->BandLeft(caret);
  }
  DoTrace(1, "Loaded");
  // The cursor is still locked here; Finish unlocks it on return.
  if (loaded == nullptr) {
    EndTempBlocks(false, false);
    return false;
  }

  // Released before blocks are replaced or the caret is placed. Clearing the flag keeps Finish
  // from unlocking a second time.
  cursor.Unlock();
  locked = false;
  const auto makeBody = [&] {
    loaded->SetKind(qzIsBody);
    loaded->Range = qzraOnAllPages;
    EndTempBlocks(true, false);
  };

  if (target == nullptr) {
    makeBody();
    // A title page calls for its own header and footer. If the source has none for the more
    // specific page ranges, each kind that has an all-pages text but no first-page one gets an
    // empty first-page block.
    if (header_->Layout().titlepg != 0 &&
        FindBlockInSets(QZBit(qzIsHeader) | QZBit(qzIsFooter),
                        QZBit(qzraOnLastPage) | QZBit(qzraNotOnFirstAndLastPages) | QZBit(qzraNotOnLastPage) |
                            QZBit(qzraNotOnFirstPage)) == nullptr)
      for (const TQZPagePropertyKind kind : {qzIsHeader, qzIsFooter})
        if (FindBlock(kind, qzraOnFirstPage, "", 0) == nullptr && FindBlock(kind, qzraOnAllPages, "", 0) != nullptr)
          GetOrAddBlock(kind, qzraOnFirstPage, "")->Clear(true);
  } else if (!insertAtCaret && !targetIsBody) {
    // Clearing removes the old paragraphs, so caretPar is no longer usable here; the insertion
    // asks the block for its first paragraph again.
    target->Clear(true);
    DoTrace(1, "inserting...");
    int newPos = 0;
    InsertLoaded(loaded, target, overwriteParAttr, false, newPos, 0, target->GetFirstPar());
    EndTempBlocks(false, true);
  } else if (!insertAtCaret || target->FirstPar == nullptr) {
    // The old body goes before the loaded block takes over its kind. An insertion into a block
    // without paragraphs also comes this way.
    DeleteBlock(target);
    makeBody();
    BroadcastNotify(qznBodyReplaced, loaded, nullptr);
  } else {
    DoTrace(1, "inserting...");
    TParagraph* caretRow = RowOf(caretPar);
    TParagraph* table = SoleTable(loaded, 1);
    TParagraph* newPar = nullptr;
    int newPos = 0;
    // Rows pasted into an empty cell go above the caret's row, which itself stays in the table.
    if (InsertTableRows && InEmptyCell(caretPar) && caretRow != nullptr && table != nullptr &&
        table->FirstChild != nullptr) {
      TParagraph* first = nullptr;
      for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling) {
        TParagraph* copy = row->CloneIntoBlock(target, 0);
        caretRow->InsertBefore(copy);
        if (first == nullptr) first = copy;
      }
      DeleteBlock(loaded);
      newPar = first->FirstChild != nullptr ? first->FirstChild : first;
    } else if (!KeepSingleCellTables && InEmptyCell(caretPar) && table != nullptr &&
               table->ChildCount() == 1 && table->FirstChild->ChildCount() == 1) {
      // The cell's content stands in for the table.
      TParagraph* cell = table->FirstChild->FirstChild->Unlink();
      // Without the cell state the paragraph can be inserted as ordinary text.
      cell->ExcludeState(parstate::Cell);
      // The cell was unlinked beforehand, so deleting the rest of the table and a trailing empty
      // paragraph does not touch it. The next pointer is read before its paragraph is deleted.
      for (TParagraph* par = loaded->FirstPar; par != nullptr;) {
        TParagraph* next = par->NextSibling;
        par->DeletePar();
        par = next;
      }
      loaded->FirstPar = cell;
      InsertLoaded(loaded, target, overwriteParAttr, false, newPos, caretPos, caretPar);
      // InsertLoaded's own caret result is replaced: the caret goes to the end of the last
      // paragraph now inside the cell.
      newPar = caretPar->FirstChild != nullptr ? caretPar->LastDescendant() : caretPar;
      newPos = newPar->CharCount;
    } else if (caretRow != nullptr && reader->DontNestTables() && table != nullptr &&
               table->FirstChild != nullptr &&
               table->FirstChild->ChildCount() <= caretRow->ChildCount()) {
      // The caret's table is saved whole, so the cell work below needs no snapshots of its own.
      const bool keepUndo = RecordsUndo(*this) && caretRow->Parent != nullptr;
      if (keepUndo) {
        BeginUndoGroup();
        UndoRecorder->Save(caretPar, qzusCaret, 0, nullptr, 0);
        UndoRecorder->Save(caretRow->Parent, qzusParTree, 0, nullptr, 0);
        DisableUndo();
      }
      // Called on both the normal and the throwing path; otherwise undo would stay disabled and
      // the group open.
      const auto endUndo = [&] {
        if (!keepUndo) return;
        EnableUndo();
        EndUndoGroup();
      };
      try {
        newPar = PasteCells(table, caretPar, newPos);
      } catch (...) {
        endUndo();
        throw;
      }
      endUndo();
      DeleteBlock(loaded);
    } else {
      const bool fits = table != nullptr &&
                        (caretRow == nullptr || table->FirstChild == nullptr ||
                         table->FirstChild->ChildCount() <= caretRow->ChildCount());
      // The rows of a table that fits change from the nested to the pasted mark: layout bits 3
      // become 9, with the other bits kept.
      if (fits)
        for (TParagraph* child = table->FirstChild; child != nullptr; child = child->NextSibling)
          if (child->HasBits(kLayoutAttr, kNestedBit) != 0) {
            child->AndNotAttr(kLayoutAttr, kNestedBit);
            child->OrAttr(kLayoutAttr, kPastedBit);
          }
      // An empty caret paragraph has nothing to keep apart, so the text simply goes into it.
      const bool keep = keepParagraphs && caretPar->CharCount > 0;
      newPar = InsertLoaded(loaded, target, overwriteParAttr, keep, newPos, caretPos, caretPar);
    }
    EndTempBlocks(false, true);
    // A null paragraph, as after a lone table, leaves the caret where it is.
    if (newPar != nullptr) cursor.PlaceCaret(newPar, newPos);
    DeleteBlock(loaded);
  }
  result = true;
  BroadcastNotify(qznTextLoaded, nullptr, nullptr);
  return result;
}

// Merges the source's paragraphs into the target at par and pos, and deletes the source block on
// every way out. It returns the paragraph for the caret with newPos inside it, or null when the
// source is empty or is a single table. A null par means the end of the target.
TParagraph* TQZRTFDataCollection::InsertLoaded(TQZRTFDataBlock* source, TQZRTFDataBlock* target,
                                               bool overwriteParAttr, bool keepParagraphs, int& newPos, int pos,
                                               TParagraph* par) {
  newPos = 0;
  currentBody_ = nullptr;
  struct DropSource {
    TQZRTFDataCollection& document;
    TQZRTFDataBlock* source;
    ~DropSource() { document.DeleteBlock(source); }
  } drop{*this, source};
  if (target == nullptr || source == nullptr || source->FirstPar == nullptr) return nullptr;
  if (par == nullptr) {
    par = target->GetLastPar();
    pos = par->CharCount;
  }
  // A position outside the paragraph is pulled to its nearest end, so the splits below get a valid
  // one.
  pos = std::clamp(pos, 0, par->CharCount);

  // One undo step for the whole insertion. The paragraph operations below run with their own
  // snapshots off: what they would save piecemeal is saved here once, before the change, and
  // the paragraphs the insertion adds are marked afterwards so that undo removes them again.
  const bool keepUndo = RecordsUndo(*this);
  bool savedWhole = false, inBand = false;
  TParagraph* const prevBefore = par->PrevSibling;
  TParagraph* const nextBefore = par->NextSibling;
  // Destructors run in reverse order: MarkAdded first, while the group is still open, then this
  // one, then DropSource. Moving these declarations would mark added paragraphs outside the group.
  struct UndoScope {
    TQZRTFDataCollection& document;
    bool on;
    ~UndoScope() {
      if (!on) return;
      document.EnableUndo();
      document.EndUndoGroup();
    }
  } undoScope{*this, keepUndo};
  if (keepUndo) {
    BeginUndoGroup();
    // The paragraph snapshots below keep no caret when Par is split or copied into.
    UndoRecorder->Save(par, qzusCaret, 0, nullptr, 0);
    // The parents are searched too, since par may be nested inside a band. In that case the whole
    // block is saved and no added paragraphs are marked.
    for (const TParagraph* p = par; p != nullptr && !inBand; p = p->Parent)
      inBand = p->ParType >= kFirstBandKind && p->ParType <= kLastBandKind;
    if (inBand) {
      UndoRecorder->Save(par, qzusBlock, 0, nullptr, 0);
      savedWhole = true;
    } else if (par->IsCell()) {
      UndoRecorder->Save(par, qzusParTree, 0, nullptr, 0);
      savedWhole = true;
    }
    DisableUndo();
  }
  // kind 2 when only the text of Par changes, kind 4 when Par is split or takes a copy.
  const auto saveTarget = [&](int kind) {
    if (!keepUndo || savedWhole) return;
    EnableUndo();
    UndoRecorder->Save(par, kind, 0, nullptr, 0);
    DisableUndo();
  };
  // Added paragraphs stand beside Par (its old neighbours are the bounds; a cell saved whole
  // does not hold them) and are marked in document order, so that undo deletes the later ones
  // first and the paths stay valid.
  struct MarkAdded {
    TQZRTFDataCollection& document;
    TParagraph* par;
    TParagraph* prev;
    TParagraph* next;
    bool on;
    ~MarkAdded() {
      if (!on) return;
      document.EnableUndo();
      // The walk starts behind the old left neighbour, or at the first sibling if there was none.
      // With neighbours A and B and the result A, par, X, Y, B, it marks X and Y.
      TParagraph* start = prev != nullptr ? prev->NextSibling : par->Parent != nullptr ? par->Parent->FirstChild
                                                                                        : par->DataBlock()->FirstPar;
      for (TParagraph* p = start; p != nullptr && p != next; p = p->NextSibling)
        if (p != par) document.UndoRecorder->Save(p, qzusNewPar, 0, nullptr, 0);
      document.DisableUndo();
    }
  } markAdded{*this, par, prevBefore, nextBefore, keepUndo && !inBand};

  // Worked out before anything changes, because the steps below still need to know how the
  // paragraph looked at the start.
  const bool emptyLooking = IsEmptyLooking(par);
  const bool takeAttributes =
      overwriteParAttr || emptyLooking ||
      par->IsEmptyPar(static_cast<TQZObjTypeSet>((1u << qzobjBookmark) | (1u << qzobjSPANStyle)), false, false);
  const auto clone = [target](const TParagraph* p) { return p->CloneIntoBlock(target, 0); };
  TParagraph* first = source->FirstPar;

  // The single paragraph stays a paragraph of its own. Inside "abcdef" at 3 the result is "abc",
  // the copy, "def", with the caret at the start of "def"; at either end of the text the copy goes
  // behind par.
  if (keepParagraphs && ParagraphCount(source) == 1) {
    saveTarget(qzusParTree);
    TParagraph* copy = clone(first);
    if (pos > 0 && pos < par->CharCount) {
      TParagraph* tail = par->SplitAt(pos, false);
      tail->InsertBefore(copy);
      return tail;
    }
    par->InsertAfter(copy);
    return copy->NextSibling;
  }

  // A lone table goes before par at position 0 and between the two halves of par otherwise.
  if (first->IsTable() && first->NextSibling == nullptr) {
    saveTarget(qzusParTree);
    TParagraph* copy = clone(first);
    if (par->IsCell()) {
      // A table pasted into a cell nests in it: it never becomes a sibling of the cells.
      if (pos > 0 || par->FirstChild != nullptr)
        (pos > 0 ? par->SplitAt(pos, false) : par->FirstChild)->InsertBefore(copy);
      else
        par->InsertFirstChild(copy);
    } else if (pos > 0) {
      par->SplitAt(pos, false);
      par->InsertAfter(copy);
    } else {
      par->InsertBefore(copy);
    }
    return nullptr;
  }

  // One paragraph without children adds only its text: 5 characters inserted at 3 put the caret at
  // 8. Its attributes are taken only if par looked empty.
  if (first->NextSibling == nullptr && first->FirstChild == nullptr) {
    newPos = pos + first->CharCount;
    saveTarget(qzusParText);
    par->InsertParText(pos, first, first->CharCount);
    if (emptyLooking) TakeParAttributes(par, first);
    return par;
  }

  saveTarget(qzusParTree);
  TParagraph* last = nullptr;
  TParagraph* tail = nullptr;
  // An empty paragraph is not split; it becomes the first source paragraph itself, and the others
  // follow it.
  if (par->CharCount == 0 && par->FirstChild == nullptr) {
    // AssignPar overwrites these attributes, so they are read beforehand.
    const std::int32_t oldList31 = par->GetAttrDef(31, 0), oldList32 = par->GetAttrDef(32, 0);
    const bool hadList = par->HasAttr(31) || par->HasAttr(32);
    par->AssignPar(first, true, 0);
    par->SetStyleElement(first->GetBaseElement(), false, false);
    // The old list attributes return only if the source brings neither of its own and overwriting
    // was not asked for.
    if (!overwriteParAttr && hadList && !first->HasAttr(31) && !first->HasAttr(32)) {
      par->SetAttr(31, oldList31);
      par->SetAttr(32, oldList32);
    }
    par->SetParType(first->ParType);
    last = par;
    if (first->FirstChild != nullptr) {
      TParagraph* anchor = nullptr;
      for (const TParagraph* child = first->FirstChild; child != nullptr; child = child->NextSibling) {
        TParagraph* copy = clone(child);
        if (anchor == nullptr)
          par->InsertFirstChild(copy);
        else
          anchor->InsertAfter(copy);
        anchor = copy;
      }
    }
    for (const TParagraph* next = first->NextSibling; next != nullptr; next = next->NextSibling) {
      TParagraph* copy = clone(next);
      // In a cell the first following paragraph becomes a child, and later ones line up behind
      // that child, so none ends up as a new cell in the row.
      if (par->IsCell() && last == par)
        par->AppendChild(copy);
      else
        last->InsertAfter(copy);
      last = copy;
    }
  } else {
    if (takeAttributes) TakeParAttributes(par, first);
    // Splitting "ab|cd" and inserting X and Y gives "ab", X, Y, "cd". Joining at both seams leaves
    // "abX" and "Ycd", with the caret between Y and "cd".
    tail = par->SplitAt(pos, false);
    last = par;
    for (const TParagraph* next = first; next != nullptr; next = next->NextSibling) {
      TParagraph* copy = clone(next);
      last->InsertAfter(copy);
      last = copy;
    }
    TParagraph* firstCopy = par->NextSibling;
    // With a single copy, the join below absorbs it into par, so last must point to par and not to
    // the absorbed paragraph.
    if (last == firstCopy) last = par;
    par->CombineWithNext();
  }
  // Measured before the tail is joined, so the caret stays at the seam and not behind the old
  // text.
  newPos = last->CharCount;
  // If par looked empty, the tail remains a separate paragraph. It is also left alone when it does
  // not directly follow last.
  if (tail != nullptr && !emptyLooking && last->NextSibling == tail) last->CombineWithNext();
  return last;
}

// Writes a whole block, the body when none is given. The result is false when no block or writer
// can be found, or when the writer itself reports failure.
bool TQZRTFDataCollection::SaveBlockToStream(TQZRTFDataBlock* block, pw::TStream& stream, const AnsiString& format,
                                             AnsiString extension, std::int32_t writerOptions,
                                             std::uint16_t writerSetting) {
  if (block == nullptr) block = FindBlock(qzIsBody, qzraOnAllPages, "", 0);
  // Without an explicit extension, the document's own file name helps to choose the writer.
  if (extension.empty() && !FileName.empty()) extension = ExtensionOf(FileName);
  std::unique_ptr<TQZDocumentWriter> writer = MakeWriterFor(*this, block, format, extension);
  if (!writer) return false;
  TQZWriteBinding binding;
  binding.Options = writerOptions;
  binding.Setting = writerSetting;
  binding.WebPage = WebPage;
  binding.OutputFileName = FileName;
  binding.Folder = SourceFolder(FileName);
  binding.FileName = FileNameOf(FileName);
  writer->Bind(binding);
  // Null paragraphs and zero positions tell the handler that no range applies.
  if (OnBeforeWrite) OnBeforeWrite(this, writer.get(), nullptr, 0, nullptr, 0, block, &stream);
  return writer->WriteToStream(stream, block, nullptr);
}

// Writes the selected part of a block, the cursor's block when none is given. Unlike a whole-block
// save, it does not derive a missing extension from the file name.
bool TQZRTFDataCollection::SaveSelectionToStream(TQZRTFDataBlock* block, pw::TStream& stream,
                                                 const AnsiString& format, const AnsiString& extension,
                                                 std::int32_t writerOptions, std::uint16_t writerSetting) {
  TQZRTFDataCursor& cursor = *cursor_;
  if (block == nullptr) block = cursor.Block();
  std::unique_ptr<TQZDocumentWriter> writer = MakeWriterFor(*this, block, format, extension);
  if (!writer) return false;

  qz::TQZTextRange range;
  const bool cellsSelected = cursor.SelectedCellCount > 0;
  TParagraph* anchor = cursor.SelAnchorPar;
  // A single selected cell is written with everything nested in it, up to the end of its last
  // descendant.
  if (cursor.SelectedCellCount == 1 && cursor.CellRef != nullptr) {
    range.StartPar = cursor.CellRef;
    range.EndPar = cursor.CellRef->LastDescendant();
    range.EndPos = range.EndPar->CharCount;
  } else if (anchor != nullptr && ((writerOptions & 0x800000) != 0 || anchor == cursor.WholeParMarker)) {
    // The stored selection ends are used directly here, without GetSelStart and GetSelEnd. With
    // several cells selected, the range names just the anchor paragraph, and CellsSelected tells
    // the writer about the cells.
    if (cellsSelected) {
      range.StartPar = anchor;
      range.EndPar = anchor;
      range.EndPos = anchor->CharCount;
    } else {
      range = {anchor, cursor.SelAnchorPos, cursor.SelEndPar, cursor.SelEndPos};
      // A selection made backwards has its anchor at the end, so the ends are swapped to put the
      // start first.
      if (cursor.Reversed) range = {cursor.SelEndPar, cursor.SelEndPos, anchor, cursor.SelAnchorPos};
    }
  } else {
    range.StartPar = cursor.GetSelStart(range.StartPos);
    range.EndPar = cursor.GetSelEnd(range.EndPos);
  }
  TQZWriteBinding binding;
  binding.Options = writerOptions;
  binding.Setting = writerSetting;
  binding.Folder = SourceFolder(FileName);
  binding.FileName = FileNameOf(FileName);
  binding.Selection = true;
  binding.CellsSelected = cellsSelected;
  writer->Bind(binding);
  if (OnBeforeWrite)
    OnBeforeWrite(this, writer.get(), range.EndPar, range.EndPos, range.StartPar, range.StartPos, block, &stream);
  // Without a start paragraph there is no range to pass, so the writer receives the block alone.
  return writer->WriteToStream(stream, block, range.StartPar != nullptr ? &range : nullptr);
}

}  // namespace qz::doc
