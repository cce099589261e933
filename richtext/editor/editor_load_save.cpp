// Moving a whole document, a selection or a piece of text in and out of the editor by a format
// string: strings, streams and files, 8-bit text in the editor's code page, clearing, and the
// stored design-time contents. The readers and writers, and the choice of one by format name,
// belong to the engine and the document; the editor decides only whether a load replaces the
// text or goes in at the caret:
//   LoadFromStream: replaces an empty (or cleared) document, else inserts at the caret;
//   InsertFromStream and LoadFromString without replace: always insert at the caret;
//   LoadFromFile: replaces an empty document (inserts with "-ignorepagesize"), else inserts.
// The last file name changes only on a whole-document save to a file and on a load from a file
// into an empty or cleared document.
#include <cctype>
#include <filesystem>
#include <memory>

#include "platform/core/exception.h"
#include "platform/core/memory_stream.h"
#include "platform/core/str_convert.h"
#include "platform/ui/application.h"
#include "richtext/document/blob_contents.h"
#include "richtext/document/character_attr.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/editor/editor_file_stream.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/paint/paint_engine.h"

namespace qz::editor {

namespace {

// Bit 23 of the save flags: every table cell is written as an ordinary paragraph.
constexpr std::uint32_t kSavePlainTableCells = 0x800000;

// Takes its argument by value, so the caller's string keeps its case. The cast to unsigned char is
// needed because tolower is undefined for negative values, which 8-bit text produces where char is
// signed.
AnsiString LowerAscii(AnsiString text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The search is case-sensitive. To match an option in any case, callers lower the text with
// LowerAscii first and pass the part in small letters.
bool Contains(const AnsiString& text, const char* part) { return text.find(part) != AnsiString::npos; }

// The extension of a file name's last part, with its dot; empty when it has none.
AnsiString ExtensionOf(const AnsiString& name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t start = slash == AnsiString::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  // A dot before the last separator belongs to a folder. In "a.b/readme" the dot is at 1 and start
  // is 4, so the result is empty, while "a.b/readme.rtf" gives ".rtf".
  return dot == AnsiString::npos || dot < start ? AnsiString() : name.substr(dot);
}

// The folder of a file name, without a trailing separator.
AnsiString FolderOf(const AnsiString& name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == AnsiString::npos ? AnsiString() : name.substr(0, slash);
}

// A block with no paragraph, or one paragraph without text, successor or children.
bool BlockIsEmpty(doc::TQZRTFDataBlock* block) {
  const TParagraph* first = block->FirstPar;
  return first == nullptr || (first->CharCount == 0 && first->NextSibling == nullptr && first->FirstChild == nullptr);
}

// A stream over the bytes of a text, positioned at its start.
std::unique_ptr<pw::TMemoryStream> StringStream(const AnsiString& text) {
  auto stream = std::make_unique<pw::TMemoryStream>();
  if (!text.empty()) stream->WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
  // Writing leaves the position behind the last byte, so a reader would find nothing without this
  // step back.
  stream->SetPosition(0);
  return stream;
}

// Puts the application's screen cursor back on every way out.
class CursorGuard {
 public:
  // The old cursor is read in the initialiser, before the body sets the new one, so nested guards
  // unwind to the right shape.
  explicit CursorGuard(pw::TCursor cursor) : saved_(pw::Application().ScreenCursor()) {
    pw::Application().SetScreenCursor(cursor);
  }
  ~CursorGuard() { pw::Application().SetScreenCursor(saved_); }
  CursorGuard(const CursorGuard&) = delete;
  CursorGuard& operator=(const CursorGuard&) = delete;

 private:
  pw::TCursor saved_;
};

}  // namespace

// Builds the reader and writer name for 8-bit text; code page 1252 gives "ANSI-codepage1252".
// GetAsANSIText and InsertANSIText share it, so text goes out and comes in by the same code page.
AnsiString TQZCustomRtfEdit::AnsiFormat() { return "ANSI-codepage" + std::to_string(CodePage()); }

// True only when the body is displayed and the caret is in that same block. LoadFromStream asks
// before it clears and calls ShowBody after the load if the answer was yes.
bool TQZCustomRtfEdit::ShowsBody() {
  paint::TQZRTFEnginePaint& engine = Engine();
  qz::TQZRTFDataBlock* shown = engine.GetActiveBlock();
  return shown != nullptr && shown->Kind == doc::qzIsBody && shown == engine.GetCursorBlock();
}

void TQZCustomRtfEdit::ShowBody() {
  paint::TQZRTFEnginePaint& engine = Engine();
  qz::TQZRTFDataBlock* body = engine.GetBodyBlock();
  engine.SetActiveBlock(body);
  engine.SetCursorBlock(body);
}

void TQZCustomRtfEdit::ActivateEditor(bool active) {
  if (active) NotifyLoadSave(6);
}

// Activates this editor when none is current or when it already is; another current editor keeps
// its place. ClearDocument uses a stricter test and does not activate when no editor is current.
void TQZCustomRtfEdit::ActivateIfCurrent() {
  ActivateEditor(CurrentEditor() == nullptr || CurrentEditor() == this);
}

// ---------------------------------------------------------------- strings

void TQZCustomRtfEdit::LoadFromString(const AnsiString& text, const AnsiString& format, bool replace) {
  // The stream is local and lives until the load returns. An empty format becomes "AUTO" before
  // either path is taken.
  auto stream = StringStream(text);
  const AnsiString name = format.empty() ? AnsiString("AUTO") : format;
  if (replace)
    LoadFromStream(*stream, name, true);
  else
    InsertFromStream(*stream, name);
}

void TQZCustomRtfEdit::SaveToString(const AnsiString& format, bool selectionOnly, bool plainCells, AnsiString& text) {
  pw::TMemoryStream stream;
  paint::TQZRTFEnginePaint& engine = Engine();
  // The writer options belong to the engine and outlast this call, so the old value is put back by
  // a destructor, which also runs when a writer throws.
  const std::uint32_t savedFlags = engine.WriterOptions;
  struct Restore {
    paint::TQZRTFEnginePaint& engine;
    std::uint32_t flags;
    ~Restore() { engine.WriterOptions = flags; }
  } restore{engine, savedFlags};
  // The bit is added to the options already set, so a caller's other writer settings still apply.
  // When plainCells is false the bit is left as it was, not cleared.
  if (plainCells) engine.WriterOptions |= kSavePlainTableCells;
  if (selectionOnly)
    SaveSelectionToStream(stream, format);
  else
    SaveToStream(stream, format);
  text.assign(stream.View());
}

void TQZCustomRtfEdit::SetTextString(const AnsiString& text) {
  // Clearing and loading run inside one update bracket, and the local object calls EndUpdate even
  // if the load throws, so the update lock cannot stay held.
  BeginUpdate();
  struct End {
    TQZCustomRtfEdit* editor;
    ~End() { editor->EndUpdate(); }
  } end{this};
  auto stream = StringStream(text);
  const AnsiString& format = Engine().TextLoadFormat;
  LoadFromStream(*stream, format.empty() ? AnsiString("AUTO") : format, true);
}

// Uses "AUTO" whatever the engine's TextLoadFormat says, unlike SetTextString, which prefers that
// setting.
void TQZCustomRtfEdit::InsertTextString(const AnsiString& text) {
  auto stream = StringStream(text);
  InsertFromStream(*stream, "AUTO");
}

void TQZCustomRtfEdit::GetAsANSIText(AnsiString& text) { SaveToString(AnsiFormat(), false, false, text); }

void TQZCustomRtfEdit::InsertANSIText(const AnsiString& text) {
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // Reset first, so that the test after the deletion reports on this call and not on an earlier
  // edit.
  cursor.ProtectionHit = false;
  int start = 0;
  if (cursor.HasSelection(false)) {
    // The start is noted and the caret put there before the deletion, because the selection is
    // gone afterwards and the new text must go in at that place.
    start = cursor.GetSelCharStart();
    SetCPPosition(start);
    DeleteSelection(false);
  } else {
    start = cursor.GetCharPosition();
  }
  // If the deletion ran into protected text, nothing is inserted and no new selection is made.
  if (cursor.ProtectionHit) return;
  auto stream = StringStream(text);
  // The 1 asks the engine to insert at the caret; LoadFromStream passes 0 when the document is
  // empty.
  Engine().LoadFromStream(*stream, 1, {}, nullptr, nullptr, false, AnsiFormat());
  // Selects the inserted text by how far the caret moved. With start 10 and the caret at 15 after
  // the load, the selection is 5 characters long.
  SetSelection(start, cursor.GetCharPosition() - start, false);
}

void TQZCustomRtfEdit::GetSelText(AnsiString& text) {
  // Cleared first, so a caller without a selection gets an empty string and not its old contents.
  text.clear();
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  if (cursor.HasSelection(true)) text = cursor.GetSelectedTextAnsi(CodePage());
}

// ---------------------------------------------------------------- streams

bool TQZCustomRtfEdit::SaveToStream(pw::TStream& stream, const AnsiString& format) {
  return Engine().SaveToStream(stream, format);
}

bool TQZCustomRtfEdit::SaveSelectionToStream(pw::TStream& stream, const AnsiString& format) {
  return Engine().SaveSelectionToStream(stream, format);
}

bool TQZCustomRtfEdit::LoadFromStream(pw::TStream& stream, const AnsiString& format, bool clearFirst) {
  // Works on a copy because a name with a colon is cut to its extension: "C:/docs/a.rtf" becomes
  // ".rtf". A format without a colon goes to the engine unchanged.
  AnsiString name = format;
  // A file name given as the format chooses the reader by its extension.
  if (Contains(name, ":")) name = ExtensionOf(name);
  // Must be read before Clear and the load, which can change the displayed block or the caret's
  // block.
  const bool bodyShown = ShowsBody();
  if (clearFirst) Clear();
  // Drops the present numbering styles before reading, whether or not clearFirst is set, unless
  // their LockMode holds kQZKeepStyles. Only the copy used for this test is lowered; the engine
  // receives the name in its own case.
  if (Contains(LowerAscii(name), "-allnumberstyles")) {
    doc::TQZRTFDataCollection* document = GetRTFData();
    if (document->Props != nullptr) {
      TQZRTFNumberStyleCollection& numbering = document->Props->NumberStyles();
      if ((numbering.LockMode & kQZKeepStyles) == 0) numbering.ClearAll();
    }
  }
  // The emptiness test runs after the optional Clear, so a cleared document takes mode 0. Text in
  // a header or footer alone is enough to make it mode 1. The steps below run whether the load
  // succeeds or not.
  const bool loaded = Engine().LoadFromStream(stream, IsDocumentEmpty() ? 0 : 1, {}, nullptr, nullptr, false, name);
  if (bodyShown) ShowBody();
  GetTextCursor()->SetSelectMode(false);
  CursorMoved();
  ActivateIfCurrent();
  return loaded;
}

bool TQZCustomRtfEdit::InsertFromStream(pw::TStream& stream, const AnsiString& format) {
  if (!CheckHasBody()) return false;
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  // Moves the caret to the start of the selection, so that the attributes read next are those at
  // the place where the new text will go.
  if (cursor.HasSelection(false)) {
    int index = 0;
    if (TParagraph* start = cursor.GetSelStart(index)) cursor.PlaceCaret(start, index);
  }
  // Has to come before DeleteSelection, since the text that carries these attributes is removed
  // there.
  cursor.ReadCaretCharAttr();
  DeleteSelection(false);
  // The format is passed on as given. The file name and numbering style handling of LoadFromStream
  // does not apply here.
  const bool loaded = Engine().LoadFromStream(stream, 1, {}, nullptr, nullptr, false, format);
  CursorMoved();
  return loaded;
}

// ---------------------------------------------------------------- files

bool TQZCustomRtfEdit::SaveToFile(const AnsiString& fileName, bool selectionOnly, const AnsiString& format) {
  std::error_code unknown;
  // The handler is asked before the save stream is created, so an abort returns with no file work
  // begun. The error_code form of exists does not throw; if the check fails it yields false and
  // the handler is not asked.
  if (BeforeOverwriteFile && std::filesystem::exists(std::filesystem::path(fileName), unknown)) {
    bool abort = false;
    BeforeOverwriteFile(this, fileName, format, selectionOnly ? qzInSaveSelectionToFile : qzInSaveTextToFile, abort);
    if (abort) return false;
  }
  TQZFileSaveStream file(fileName);
  doc::TQZRTFDataCollection* document = GetRTFData();
  const AnsiString previousName = document->FileName;
  struct RestoreName {
    doc::TQZRTFDataCollection* document;
    AnsiString name;
    ~RestoreName() { document->FileName = name; }
  } restore{document, previousName};
  // The document carries the target name only while the writer runs; RestoreName puts the previous
  // one back on success, failure or exception. The lasting record is LastFileName, set further
  // down.
  document->FileName = fileName;
  // The format is chosen in three steps: the argument, then TextSaveFormat, then the file's
  // extension if the result is empty or "auto" in any case. With both empty, "out/letter.rtf" is
  // saved as ".rtf".
  AnsiString name = format.empty() ? Engine().TextSaveFormat : format;
  if (name.empty() || LowerAscii(name) == "auto") name = ExtensionOf(fileName);
  bool saved = selectionOnly ? SaveSelectionToStream(file, name) : SaveToStream(file, name);
  // Only a complete file takes the old one's place; a failed save leaves it untouched.
  saved = saved && file.Commit();
  if (saved && !selectionOnly) SetLastFileName(fileName);
  return saved;
}

bool TQZCustomRtfEdit::LoadFromFile(const AnsiString& fileName, bool clearFirst, const AnsiString& format) {
  CursorGuard hourglass(pw::crHourGlass);
  paint::TQZRTFEnginePaint& engine = Engine();
  const AnsiString name = format.empty() ? engine.TextLoadFormat : format;
  // Folder and name are set on the engine before the load, so they are in place while the reader
  // runs. They stay set if it fails; the document's own LastFileName changes only after success.
  engine.SetBasePath(FolderOf(fileName));
  engine.LastFileName = fileName;
  // Created before Clear, so an exception while opening leaves the present text in place.
  TQZFileReadStream file(fileName);
  bool showBody = false;
  if (clearFirst) {
    Clear();
    showBody = true;
  } else {
    qz::TQZRTFDataBlock* caretBlock = engine.GetCursorBlock();
    qz::TQZRTFDataBlock* shown = engine.GetActiveBlock();
    // Without clearing, the body is shown again only if neither the caret nor the display was in
    // another kind of block. A user working in a header therefore stays there.
    showBody = (caretBlock == nullptr || caretBlock->Kind == doc::qzIsBody) &&
               (shown == nullptr || shown->Kind == doc::qzIsBody);
  }
  // Taken after Clear but before the load, because the loaded text would make the document
  // non-empty. It decides both the mode and whether the file name is recorded.
  const bool wasEmpty = IsDocumentEmpty();
  const bool insert = wasEmpty ? Contains(LowerAscii(name), "-ignorepagesize") : true;
  const bool loaded = engine.LoadFromStream(file, insert ? 1 : 0, {}, nullptr, nullptr, false, name);
  if (showBody) ShowBody();
  if (loaded && (wasEmpty || clearFirst)) SetLastFileName(fileName);
  PostDelayedUpdate(QZUPD_REFORMAT);
  doc::TQZRTFDataCursor& cursor = *GetTextCursor();
  cursor.SetSelectMode(false);
  CursorMoved();
  cursor.ReadCaretCharAttr();
  ActivateIfCurrent();
  return loaded;
}

AnsiString TQZCustomRtfEdit::GetLastFileName() {
  return Engine().HasDocument() ? GetRTFData()->LastFileName : AnsiString();
}

void TQZCustomRtfEdit::SetLastFileName(const AnsiString& name) {
  if (!Engine().HasDocument()) return;
  doc::TQZRTFDataCollection* document = GetRTFData();
  // An unchanged name ends here, so the event is raised only for a real change. The field is set
  // before the event, and a handler that calls GetLastFileName sees the new name.
  if (document->LastFileName == name) return;
  document->LastFileName = name;
  PostDelayedUpdate(QZUPD_FILENAME);
  if (OnChangeLastFileName) OnChangeLastFileName(this);
}

// ---------------------------------------------------------------- clearing and reformatting

void TQZCustomRtfEdit::Clear() { ClearDocument(false, false, false); }

void TQZCustomRtfEdit::ClearDocument(bool keepStyleSheet, bool keepPageSettings, bool resetWritingAttr) {
  paint::TQZRTFEnginePaint& engine = Engine();
  // Releases what the display pages hold before the document's contents are cleared.
  for (paint::DesktopPageRec& page : engine.DesktopPages) {
    page.ObjectA.reset();
    page.ObjectB.reset();
  }
  // Notifications 0 and 1 bracket the clearing; the second is sent only after the cursor has let
  // go of its old paragraphs.
  NotifyLoadSave(0);
  doc::TQZRTFDataCollection* document = GetRTFData();
  if (resetWritingAttr && document->WritingAttr != nullptr) document->WritingAttr->Clear();
  TQZRTFProps* props = document->Props;
  // When at most one document uses the properties, the styles are saved as text, everything is
  // cleared and the text is loaded back. When several share them, the else branch passes false as
  // ClearAll's first argument instead, so the shared styles are not cleared and rebuilt under the
  // other documents.
  if (keepStyleSheet && props != nullptr && props->DocumentCount() <= 1) {
    const AnsiString styles = props->Styles().GetStyleText();
    document->ClearAll(true, !keepPageSettings, false);
    props->Styles().LoadStyleText(styles, false, kQZAllUsers);
  } else {
    document->ClearAll(!keepStyleSheet, !keepPageSettings, false);
  }
  // Done after ClearAll, so the writing attributes start from the default attributes as they are
  // once the document has been cleared.
  if (resetWritingAttr && document->WritingAttr != nullptr && document->DefaultAttr != nullptr)
    document->WritingAttr->SetCharAttrIndex(document->DefaultAttr->GetCharAttrIndex());
  engine.SetVertScrollPos(0);
  engine.BufferValid = false;
  doc::TQZRTFDataCursor& cursor = *engine.GetCursor();
  // The cursor points at paragraphs of the old contents. These pointers must be dropped before
  // listeners are notified or the control is painted.
  cursor.ForgetCaret();
  cursor.SelAnchorPar = nullptr;
  cursor.SelEndPar = nullptr;
  cursor.WholeParMarker = nullptr;
  NotifyLoadSave(1);
  Invalidate();
  ActivateEditor(CurrentEditor() == this);
}

void TQZCustomRtfEdit::ClearBody() {
  auto* body = static_cast<doc::TQZRTFDataBlock*>(GetBody());
  // The cursor has to forget the body's paragraphs before they are cleared, or it would keep
  // pointers into the old contents. Other blocks, styles and page settings are not touched here.
  GetTextCursor()->ForgetParagraphsOf(body);
  body->Clear(false);
  // If a first paragraph is there after clearing, it loses its attributes and tabs too, so new
  // text does not take on the old formatting.
  if (TParagraph* first = body->GetFirstPar()) first->ClearAttrsAndTabs();
  Engine().SetVertScrollPos(0);
  Engine().BufferValid = false;
  Invalidate();
}

void TQZCustomRtfEdit::ReformatAll(bool full, bool repaint) {
  // Does nothing while an update lock is held and posts no request for later, so a call between
  // BeginUpdate and EndUpdate has no effect.
  if (UpdateLockCount() > 0) return;
  paint::TQZRTFEnginePaint& engine = Engine();
  if (CheckHasBody()) {
    // Cleared before the reformat, so a request raised while it runs is not wiped out.
    GetRTFData()->SetNeedReformat(false);
    engine.Reformat(full, false);
    if (repaint) engine.Repaint();
  }
  qz::TQZRTFDataBlock* shown = engine.GetActiveBlock();
  // The displayed block may no longer belong to the document; the body then takes its place.
  if (shown == nullptr || !GetRTFData()->ContainsBlock(shown)) engine.SetActiveBlock(GetBody());
  PostDelayedUpdate(QZUPD_SCROLLBARS);
}

bool TQZCustomRtfEdit::IsDocumentEmpty() {
  if (!Engine().HasDocument()) return true;
  doc::TQZRTFDataCollection* document = GetRTFData();
  for (int k = 0; k < document->BlockCount(); ++k) {
    doc::TQZRTFDataBlock* block = document->Block(k);
    // Block kinds after qzIsFooter are not looked at, so text in those alone still counts as
    // empty. One character in a block of an earlier kind, or in a footer, makes the result false.
    if (block->Kind <= doc::qzIsFooter && !BlockIsEmpty(block)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- documents and other editors

void TQZCustomRtfEdit::AssignDisplaySettings(TQZCustomRtfEdit* other) {
  if (other == nullptr) return;
  paint::TQZRTFEnginePaint& engine = Engine();
  paint::TQZRTFEnginePaint& source = other->Engine();
  // Two editors on the same document already share its display attributes, so copying is needed
  // only between different documents. View options and paint handlers sit on each engine and are
  // copied in both cases.
  if (GetRTFData() != other->GetRTFData()) {
    for (const int kind : {doc::qzdkInsertPoint, doc::qzdkHyperlink, doc::qzdkBookmark, doc::qzdkSPANObject,
                           doc::qzdkAutomatic, doc::qzdkProtected, doc::qzdkFieldObject})
      GetRTFData()->DisplayAttr(kind)->Assign(other->GetRTFData()->DisplayAttr(kind));
    SetFormatOptions(other->GetFormatOptions());
    SetFormatOptionsEx(other->GetFormatOptionsEx());
  }
  engine.SetViewOptions(source.GetViewOptions());
  engine.OnCustomLinePaintBefore = source.OnCustomLinePaintBefore;
  engine.OnCustomLinePaintAfter = source.OnCustomLinePaintAfter;
  engine.OnTextObjGetTextEx = source.OnTextObjGetTextEx;
  engine.OnPaintWatermark = source.OnPaintWatermark;
}

void TQZCustomRtfEdit::AttachDocument(doc::TQZRTFDataCollection* document) {
  paint::TQZRTFEnginePaint& engine = Engine();
  // The document comes first, because the cursor and blocks set up below must belong to it. A
  // document without a body gets one from GetOrAddBlock, and both display and caret start there.
  engine.SetDocument(document, nullptr);
  doc::TQZRTFDataCursor& cursor = *engine.GetCursor();
  cursor.SetRTFEngine(&engine);
  qz::TQZRTFDataBlock* body = document->GetOrAddBlock(doc::qzIsBody, doc::qzraOnAllPages, "");
  engine.SetActiveBlock(body);
  engine.SetCursorBlock(body);
  ContentChanged();
}

void TQZCustomRtfEdit::DetachDocument() { Engine().DetachDocument(); }

// Runs once: a form built in code runs it again for every component when it ends loading.
void TQZCustomRtfEdit::Loaded() {
  if (loaded_) {
    fmt::TQZCustomRTFControl::Loaded();
    return;
  }
  if (!AllowMultiView) CheckHasBody();
  fmt::TQZCustomRTFControl::Loaded();
  doc::TQZRTFBlobContents& stored = StoredContents();
  // Stored contents take precedence; OnClear is raised only when there are none.
  if (!stored.IsEmpty()) {
    BodyCreatedWithoutWindow = true;
    stored.Apply();
  } else if (OnClear) {
    OnClear(this);
  }
  // At design time the flag stays false, so Loaded runs in full each time, and Header,
  // RTFVariables and PrintParameter go on using the editor's own objects instead of the
  // document's.
  if (!IsDesigning()) loaded_ = true;
}

void TQZCustomRtfEdit::Assign(const pw::TPersistent* source) {
  // The cast gives null both for a null source and for another type, so either one throws before
  // this editor is changed.
  const auto* other = dynamic_cast<const TQZCustomRtfEdit*>(source);
  if (other == nullptr) throw pw::EConvertError("Cannot assign to a TQZCustomRtfEdit");
  // The getters and SaveToStream are not const, so the source is needed as a non-const reference.
  auto& from = const_cast<TQZCustomRtfEdit&>(*other);
  BeginUpdate();
  struct End {
    TQZCustomRtfEdit* editor;
    ~End() { editor->EndUpdate(); }
  } end{this};
  pw::TMemoryStream stream;
  // The block to show again afterwards: this editor's, else the source's.
  qz::TQZRTFDataBlock* shown = Engine().GetActiveBlock();
  if (shown == nullptr) shown = from.Engine().GetActiveBlock();
  AnsiString name;
  doc::TQZPagePropertyRange range = doc::qzraOnAllPages;
  std::uint8_t kind = 0;
  // Name, range and kind are copied out because the load replaces the contents and this pointer
  // may not outlive it. The block is looked up again by these values.
  if (shown != nullptr) {
    auto* block = static_cast<doc::TQZRTFDataBlock*>(shown);
    name = block->Name;
    range = block->Range;
    kind = block->Kind;
  }
  doc::TQZRTFDataCollection* target = GetRTFData();
  doc::TQZRTFDataCollection* origin = from.GetRTFData();
  for (int k = 0; k < doc::kQZDisplayKindCount; ++k) target->DisplayAttr(k)->Assign(origin->DisplayAttr(k));
  Engine().SetViewOptions(from.Engine().GetViewOptions());
  SetFormatOptions(from.GetFormatOptions());
  SetFormatOptionsEx(from.GetFormatOptionsEx());
  from.SaveToStream(stream, "SCRIVLO-qztembbin-AllNumberstyles");
  // The save leaves the position at the end; the load has to start from the first byte.
  stream.SetPosition(0);
  // The option matches "-allnumberstyles" once lowered, so LoadFromStream empties this editor's
  // numbering styles before it reads those of the source.
  LoadFromStream(stream, "SCRIVLO-AllNumberstyles", true);
  doc::TQZRTFDataBlock* found = target->FindBlock(static_cast<doc::TQZPagePropertyKind>(kind),
                                                  range, name, 0);
  if (found != nullptr && found != Engine().GetActiveBlock()) {
    bool allowed = true;
    // The handler may refuse the move by setting allowed to false; the editor then stays in the
    // block the load left it in.
    DoLeaveRTFDataBlock(Engine().GetCursorBlock(), allowed, found);
    if (allowed) {
      Engine().SetActiveBlock(found);
      Engine().SetCursorBlock(found);
    }
  }
}

// Until loading is finished the editor's own header is used, afterwards the document's. A
// reference kept from before Loaded therefore does not follow the switch.
TTextHeader& TQZCustomRtfEdit::Header() { return loaded_ ? GetRTFData()->PageHeader() : OwnHeader(); }

TQZRTFExtraDataCollection& TQZCustomRtfEdit::RTFVariables() {
  doc::TQZRTFDataCollection* document = loaded_ ? GetRTFData() : nullptr;
  // Falls back to the editor's own collection before loading ends and also when the document has
  // no variables, so the reference returned has an object behind it.
  return document != nullptr && document->Variables != nullptr ? *document->Variables : OwnRTFVariables();
}

doc::TQZPrintParameter& TQZCustomRtfEdit::PrintParameter() {
  return loaded_ ? GetRTFData()->PrintParameters() : OwnPrintParameter();
}

// Only changes the stored contents; the document gets them when Loaded applies them. A null value
// clears the store.
void TQZCustomRtfEdit::SetRTFText(const doc::TQZRTFBlobContents* value) {
  if (value == nullptr)
    StoredContents().Clear(true);
  else
    StoredContents().Assign(*value);
}

}  // namespace qz::editor
