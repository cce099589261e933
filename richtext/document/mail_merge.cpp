// Mail merge: see mail_merge.h.
#include "richtext/document/mail_merge.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "richtext/document/confined_file.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/object_environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {

namespace {

// Attribute indexes take the low 24 bits of a character's attribute word; the bits above are
// masked off before an index is stored or compared.
constexpr std::uint32_t kAttrIndexMask = 0xFFFFFF;
constexpr int kAttrBorderFlags = 90;
constexpr int kAttrKeepTogether = 93;
constexpr int kAttrKeepWithNext = 94;

// Control codes count as blanks, line ends and the object codes 0 to 3 among them. So text objects
// do not keep a paragraph from passing as blank in QZMergeParAttrCallback.
bool IsBlankCode(char16_t ch) { return ch <= 32; }

// The whole file, at most maxSize bytes; false when it is missing or larger.
bool ReadWholeFile(const std::filesystem::path& path, std::uintmax_t maxSize, std::string& bytes) {
  bytes.clear();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > maxSize) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.resize(static_cast<std::size_t>(size));
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file that yields fewer bytes than its size promised counts as unreadable, so no half-filled
  // buffer is handed on.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    bytes.clear();
    return false;
  }
  return true;
}

AnsiString TrimRightBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return AnsiString(text);
}

// The codes 0 to 3 stand for text objects in a paragraph: a value may not bring them in as text.
WideString WithoutObjectCodes(std::u16string_view text) {
  WideString result;
  result.reserve(text.size());
  for (const char16_t ch : text)
    if (ch > kClosingObj) result += ch;
  return result;
}

// Deletes the selection and puts the text at the caret with the contents' attributes.
void InsertAtCaret(TQZRTFDataCursor& cursor, TQZMMInsertTextContents& contents, std::u16string_view text) {
  // The selection goes even when there is no text to insert. Merge selects the field's old
  // content, so the first insertion replaces it and later ones add behind the caret.
  cursor.DeleteSelection(true, true);
  cursor.HideSelection();
  TParagraph* par = cursor.ActivePar;
  const WideString clean = WithoutObjectCodes(text);
  if (par == nullptr || clean.empty()) return;
  // InsertText returns the position behind the new text; moving the caret there makes successive
  // insertions follow in order.
  const int end = par->InsertText(cursor.CaretPos, clean, contents.Attributes->GetCharAttrIndex());
  cursor.PlaceCaret(par, end);
}

void InsertAtCaret(TQZRTFDataCursor& cursor, TQZMMInsertTextContents& contents, const AnsiString& text) {
  const WideString wide = AnsiToWideCP(contents.CodePage, text);
  InsertAtCaret(cursor, contents, std::u16string_view(wide));
}

// The first paragraph after the paragraph and everything inside it.
TParagraph* AfterSubtree(const TParagraph* par) {
  for (const TParagraph* p = par; p != nullptr; p = p->Parent)
    if (p->NextSibling != nullptr) return p->NextSibling;
  return nullptr;
}

bool IsPartner(const TQZTextObj* object, const TQZTextObj* opening) {
  // Type and pair number must both agree, so the marks of another pair nested in the field are
  // passed over.
  return object != nullptr && (object->Mode & kQZObjModeClosing) != 0 && object->ObjType == opening->ObjType &&
         object->PairNumber == opening->PairNumber;
}

TQZTextObj* DocObjectAt(TParagraph* par, int index) { return dynamic_cast<TQZTextObj*>(par->ObjectAt(index)); }

// The handlers for one request: the environment's, then the caller's.
struct HandlerCall {
  TScrivloBasicEnviroment* Environment;
  pw::TObject* Sender;
  const TQZMailMergeGetTextEvent& Event;
  void operator()(const AnsiString& name, TQZMMInsertTextContents* contents) const {
    // Both handlers work on the same contents, so the caller's handler, running second, sees the
    // first one's answer and can replace it.
    if (Environment != nullptr && Environment->OnMailMergeGetText) Environment->OnMailMergeGetText(Sender, name, contents);
    if (Event) Event(Sender, name, contents);
  }
};

// Loads formatted bytes at the caret into the field's paragraph.
void LoadFormatted(TQZRTFDataCollection& document, TQZMMInsertTextContents& contents, const std::string& bytes,
                   const AnsiString& formatName) {
  TQZRTFDataCursor& cursor = document.GetCursor();
  // Options become suffixes of the format name, each ended by a comma: "RTF" with the first two
  // set gives "RTF-ignorefonts,-ignorefontsize,".
  AnsiString format = formatName;
  if (contents.Options & qzmmIgnoreFonts) format += "-ignorefonts,";
  if (contents.Options & qzmmIgnoreFontSize) format += "-ignorefontsize,";
  if (contents.Options & qzmmIgnoreFontStyle) format += "-ignorefontstyle,";
  pw::TMemoryStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  // MergePar is set only for the length of the load. QZMergeParAttrCallback takes it as the
  // paragraph to adjust and does nothing while it is null.
  contents.MergePar = cursor.ActivePar;
  qz::TQZOwnedCharAttrInterface* writing = document.WritingAttr;
  const std::uint32_t savedWriting = writing != nullptr ? writing->GetCharAttrIndex() : 0;
  // The document's writing attribute is lent to the load with the field's index. The reader's
  // exceptions are caught before the line that puts it back, so a failed load restores it as well.
  if (writing != nullptr) writing->SetCharAttrIndex(contents.Attributes->GetCharAttrIndex());
  TQZMMInsertTextContents* target = &contents;
  const TQZAfterReadEvent afterRead = [target](TQZRTFDataCollection*, pw::TStream*, TQZRTFDataBlock*& loaded, bool,
                                               TQZDocumentReader*) { QZMergeParAttrCallback(loaded, target); };
  try {
    document.Load(stream, true, format, false, nullptr, {}, {}, "AUTO", 0, 0, kQZMergeLoadFlags, nullptr, afterRead,
                  &contents);
  } catch (const std::exception&) {
    // A value the readers cannot read inserts nothing; the merge goes on with the next field.
  }
  if (writing != nullptr) writing->SetCharAttrIndex(savedWriting);
  contents.MergePar = nullptr;
}

bool BeginsWithText(const AnsiString& text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(std::string_view(text).substr(0, prefix.size()), prefix);
}

// Deletes an emptied paragraph that is no cell; its page break passes on.
TParagraph* DropEmptyPar(TParagraph* par, TQZRTFDataBlock* block, TParagraph*& startPar) {
  TParagraph* next = par->NextPar();
  if (par->HasPageBreak() && next != nullptr) next->SetPageBreak(true);
  // startPar refers to the caller's variable and moves on with the deletion, while StartParRemoved
  // tells that the first paragraph is gone.
  if (par == startPar) {
    block->StartParRemoved = true;
    startPar = next;
  }
  par->DeletePar();
  return next;
}

}  // namespace

// ---------------------------------------------------------------- the contents

TQZMMInsertTextContents::TQZMMInsertTextContents(TQZRTFDataCollection* document)
    : pw::TComponent(nullptr),
      Document(document),
      Attributes(std::make_unique<qz::TQZStoredCharAttrInterface>(static_cast<qz::TQZRTFDataCollection*>(document))) {}

// The qualified call runs this class's Clear, also when the contents factory made a derived class.
TQZMMInsertTextContents::~TQZMMInsertTextContents() { TQZMMInsertTextContents::Clear(); }

void TQZMMInsertTextContents::Clear() {
  // One contents object serves a whole merge, and Merge calls this before it fills in the next
  // field. Object is only a view; what the contents own is freed through ownedObject_.
  ContentKind = qzmmNothing;
  Stream.reset();
  Text.clear();
  MergePar = nullptr;
  Object = nullptr;
  ownedObject_.reset();
  Options = 0;
  FieldName.clear();
  Command.clear();
  DisplayName.clear();
  Format = 0;
  CurrentObject = nullptr;
  CurrentTextObject = nullptr;
  OpeningObject = nullptr;
  ClosingObject = nullptr;
}

void TQZMMInsertTextContents::SetObject(TQZObject* object) {
  // Takes ownership of a new object and frees the one held before. CurrentObject is not taken
  // over, since it belongs to the field's text object and would have two owners.
  if (object != ownedObject_.get()) {
    ownedObject_.reset();
    if (object != nullptr && object != CurrentObject) ownedObject_.reset(object);
  }
  Object = object;
  ContentKind = object != nullptr ? qzmmObject : qzmmNothing;
  Modified = true;
}

void TQZMMInsertTextContents::SetText(const AnsiString& text) {
  Text = text;
  ContentKind = qzmmText;
}

void TQZMMInsertTextContents::SetWideText(const WideString& text) {
  WideText = text;
  ContentKind = qzmmWideText;
}

std::unique_ptr<TQZObject> TQZMMInsertTextContents::TakeObject() {
  // Hands ownership to the caller and returns null when the object was not owned. ContentKind
  // stays as it is, so InsertValue calls SetObject(nullptr) afterwards.
  Object = nullptr;
  return std::move(ownedObject_);
}

AnsiString TQZMMInsertTextContents::GetEmbeddedText() const {
  if (OpeningObject == nullptr) return {};
  const WideString text = OpeningObject->GetEmbeddedText();
  return WideToAnsiCP(CodePage, text);
}

AnsiString TQZMMInsertTextContents::GetStringValue() const {
  if (ContentKind == qzmmText) return Text;
  if (ContentKind == qzmmWideText) return WideToAnsiCP(CodePage, WideText);
  // Objects, streams and unset values give the text that now stands in the field.
  return GetEmbeddedText();
}

bool TQZMMInsertTextContents::ValueIsEmpty() const {
  // A handler that sets neither content nor state leaves qzmmGiven with qzmmNothing, which counts
  // as empty. A state such as qzmmZero without content does not.
  return ValueState == qzmmNull || (ValueState == qzmmGiven && ContentKind == qzmmNothing) ||
         (ContentKind == qzmmText && Text.empty()) || (ContentKind == qzmmWideText && WideText.empty());
}

bool TQZMMInsertTextContents::LoadTextFromFile(const AnsiString& fileName) {
  std::string bytes;
  // A failed read returns before anything is touched, so earlier content stays. An empty file
  // succeeds with an empty stream.
  if (!ReadWholeFile(std::filesystem::path(std::string(fileName)), kQZMaxMergeFile, bytes)) return false;
  if (Stream)
    Stream->Clear();
  else
    Stream = std::make_unique<pw::TMemoryStream>();
  if (!bytes.empty()) Stream->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  Stream->SetPosition(0);
  ContentKind = qzmmStream;
  Modified = true;
  return true;
}

bool TQZMMInsertTextContents::LoadImage(const AnsiString& fileName, std::int32_t width, std::int32_t height) {
  std::string bytes;
  const bool read = ReadWholeFile(std::filesystem::path(std::string(fileName)), kQZMaxMergeFile, bytes);
  pw::TMemoryStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  AnsiString extension = std::filesystem::path(std::string(fileName)).extension().string();
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);

  if (CurrentTextObject != nullptr && CurrentTextObject->IsPictureObj()) {
    TQZTextObj* picture = CurrentTextObject;
    // A negative size means the size the picture has now. It is read before the load, which may
    // change it.
    if (width < 0) width = picture->GetWidth();
    if (height < 0) height = picture->GetHeight();
    bool loaded = false;
    try {
      loaded = read && picture->LoadObjectFromStream(extension, stream, Document);
    } catch (const std::exception&) {
      loaded = false;
    }
    auto* object = dynamic_cast<TQZObject*>(picture->GetObjRef());
    // After a failed load the old graphic is cleared, so that it is not taken for the new value;
    // the text object itself stays in the field.
    if (!loaded) {
      if (object != nullptr) object->ClearGraphic();
      return false;
    }
    if (object != nullptr) {
      object->ScaleToFit(width, height, true);
      picture->SetWidth(object->WidthTW);
      picture->SetHeight(object->HeightTW);
    }
    return true;
  }
  if (!read) return false;
  // A loose text object registers its object nowhere: the contents own what it loads.
  TQZTextObj temporary;
  try {
    if (!temporary.LoadObjectFromStream(extension, stream, Document)) return false;
  } catch (const std::exception&) {
    return false;
  }
  auto* object = dynamic_cast<TQZObject*>(temporary.GetObjRef());
  if (object == nullptr) return false;
  // The loose text object lets go before the contents take over, so the object has one owner when
  // the temporary is destroyed.
  temporary.SetObjRef(nullptr);
  SetObject(object);
  // There is no old picture to measure here, so a negative size counts by its amount: -300 becomes
  // 300.
  object->ScaleToFit(width < 0 ? -width : width, height < 0 ? -height : height, true);
  return true;
}

// ---------------------------------------------------------------- conditions and cleaning

bool MergeCondition(std::string_view value, bool isEquals, const TQZMMInsertTextContents& contents) {
  // A quoted value is compared with the answer's text. An unanswered field equals no quoted value,
  // not even an empty pair of quotes, so the equals test fails and its opposite holds.
  if (!value.empty() && value.front() == '"') {
    if (contents.ContentKind == qzmmNothing) return !isEquals;
    const bool same = SameTextAscii(contents.GetStringValue(), Unquote(value));
    return isEquals ? same : !same;
  }
  if (value == "null") {
    // CheckConditions starts each question with qzmmUndefined, so a field that no handler answers
    // is null and not defined. The state alone decides here, not the content.
    const bool null = contents.ValueState == qzmmUndefined || contents.ValueState == qzmmNull;
    return isEquals ? null : !null;
  }
  if (value == "zero") return isEquals ? contents.ValueState == qzmmZero : contents.ValueState != qzmmZero;
  if (value == "defined")
    return isEquals ? contents.ValueState != qzmmUndefined : contents.ValueState == qzmmUndefined;
  // An unknown word fails with either sign, so the field gets no value. The words are matched
  // exactly, in lower case.
  return false;
}

WideString QZMergeCleanText(const WideString& text, std::uint32_t options) {
  if (text.empty() || (options & (qzmmTrim | qzmmCollapseBlanks)) == 0) return text;
  std::u16string_view view(text);
  // Trimming takes line ends along with blanks, since both lie at 32 or below, while collapsing
  // keeps them.
  if (options & qzmmTrim) {
    while (!view.empty() && IsBlankCode(view.front())) view.remove_prefix(1);
    while (!view.empty() && IsBlankCode(view.back())) view.remove_suffix(1);
  }
  if ((options & qzmmCollapseBlanks) == 0) return WideString(view);
  WideString result;
  // The first blank of a run is kept as it is and the rest are dropped: "a", two blanks and "b"
  // become "a b". A line end is kept and starts a new run, so one blank may stand on either side
  // of it.
  bool inRun = false;
  for (const char16_t ch : view) {
    if (ch == 13 || ch == 10) {
      result += ch;
      inRun = false;
    } else if (IsBlankCode(ch)) {
      if (!inRun) result += ch;
      inRun = true;
    } else {
      result += ch;
      inRun = false;
    }
  }
  return result;
}

// ---------------------------------------------------------------- the paragraph-attribute callback

void QZMergeParAttrCallback(TQZRTFDataBlock* loaded, TQZMMInsertTextContents* contents) {
  // Attributes go in both directions: first the field's paragraph may take them from the first
  // loaded one, then the loaded paragraphs may take those of the field's paragraph. The order
  // matters, because the second step passes on what the first has set.
  if (contents == nullptr || contents->MergePar == nullptr || loaded == nullptr || loaded->FirstPar == nullptr) return;
  TParagraph* mergePar = contents->MergePar;
  TParagraph* first = loaded->FirstPar;
  const std::uint32_t options = contents->Options;
  const auto takeTabsAndStyle = [&] {
    if ((options & qzmmNoTabs) == 0) mergePar->AssignTabs(first);
    if ((options & qzmmKeepStyle) == 0 && first->GetStyleID() != 0) mergePar->SetStyleID(first->GetStyleID());
  };
  if (options & qzmmSetAttr) {
    // Replacing covers attributes 1 to 94. Without it only 1 to 59 are cleared and taken over, so
    // what the paragraph has from 60 to 94 is not deleted.
    if (options & qzmmReplaceAttrs) {
      mergePar->DelAttrRange(1, 94);
      mergePar->AssignAttrRange(first, 1, 94);
    } else {
      mergePar->DelAttrRange(1, 59);
      mergePar->MergeAttrRange(first, true, 59, 1);
    }
    takeTabsAndStyle();
  } else if (options & qzmmAutoSetAttr) {
    bool onlyBlanks = true;
    // The value may shape the paragraph only when nothing but blanks stands up to and including
    // the opening object. With MergePos 3, characters 0 to 3 are looked at; the opening object's
    // own code is below 4 and passes.
    for (int i = 0; i <= contents->MergePos && i < mergePar->CharCount; ++i)
      if (!IsBlankCode(mergePar->Text[static_cast<std::size_t>(i)])) onlyBlanks = false;
    if (onlyBlanks) {
      if ((options & qzmmNoTabs) == 0) mergePar->AssignTabs(first);
      if ((options & qzmmReplaceAttrs) || !mergePar->HasAttr(kAttrBorderFlags)) {
        mergePar->MergeAttrRange(first, true, 94, 1);
      } else {
        // A paragraph with attribute 90 of its own takes over only 1 to 59; 93 and 94 are then set
        // singly, when the loaded paragraph has them.
        mergePar->MergeAttrRange(first, true, 59, 1);
        if (first->HasAttr(kAttrKeepTogether)) mergePar->SetAttr(kAttrKeepTogether, 1);
        if (first->HasAttr(kAttrKeepWithNext)) mergePar->SetAttr(kAttrKeepWithNext, 1);
      }
      if ((options & qzmmKeepStyle) == 0 && first->GetStyleID() != 0) mergePar->SetStyleID(first->GetStyleID());
    }
  }
  if ((options & (qzmmKeepAttr | qzmmKeepCharAttr)) == 0) return;
  int low = 1, high = 59;
  // Both options together cover 1 to 59, qzmmKeepAttr alone 17 to 59, qzmmKeepCharAttr alone 1 to
  // 17.
  if ((options & qzmmKeepAttr) && (options & qzmmKeepCharAttr) == 0) low = 17;
  if ((options & qzmmKeepCharAttr) && (options & qzmmKeepAttr) == 0) high = 17;
  for (TParagraph* par = first; par != nullptr; par = par->NextPar()) {
    if (par->ParType != ptDiv) continue;
    par->DelAttrRange(low, high);
    par->AssignAttrRange(mergePar, low, high);
    if (options & qzmmKeepStyle) par->SetStyleID(mergePar->GetStyleID());
    // The characters get the attribute index of the opening object. The loop is held to the
    // shorter of the text and the attribute array.
    if ((options & qzmmKeepCharAttr) && par->EnsureCharAttrs())
      for (int i = 0; i < par->CharCount && static_cast<std::size_t>(i) < par->CharAttr.size(); ++i)
        par->CharAttr[static_cast<std::size_t>(i)] = contents->FirstCharAttr;
  }
}

// ---------------------------------------------------------------- the field commands

AnsiString& QZMailMergeDataFolder() {
  // One folder for the whole program, changed through the returned reference. While it is empty,
  // MergeDataFile uses the document's base path.
  static AnsiString folder;
  return folder;
}

namespace {

// The file a field value names, inside the merge-data folder; empty when refused.
std::filesystem::path MergeDataFile(const TQZMMInsertTextContents& contents, const AnsiString& name) {
  AnsiString folder = QZMailMergeDataFolder();
  if (folder.empty() && contents.Document != nullptr) folder = contents.Document->BasePath;
  return QZResolveInside(folder, name);
}

}  // namespace

// Merge calls the hook twice for a field: phase 0 before the value is inserted, phase 1 after it.
// A control-character line belongs to phase 1 unless it ends in a slash; the commands that insert
// text fix their own phase.
void QZMergeFieldCommands(TQZRTFDataBlock*, int phase, TQZMMInsertTextContents* contents, TQZRTFDataCursor* cursor) {
  if (contents == nullptr || cursor == nullptr || contents->OpeningObject == nullptr) return;
  const std::vector<AnsiString>* lines = contents->OpeningObject->Extra();
  if (lines == nullptr || lines->empty()) return;
  // Worked out once for the phase, so a command that drops the value does not change what later
  // lines of the same pass see.
  const bool empty = contents->ValueIsEmpty();
  // Commands only read the lines: a handler running meanwhile may not change them.
  const std::vector<AnsiString> copy = *lines;
  for (AnsiString line : copy) {
    if (line.empty()) continue;
    int linePhase = 1;
    if (line.size() > 1 && line.back() == '/') {
      line.pop_back();
      linePhase = 0;
    }
    const char lead = line.front();
    // Lines that begin with a question mark are conditions, which CheckConditions has already
    // handled.
    if (lead != '+' && lead != '-' && lead != '\\') continue;
    const AnsiString rest = line.substr(1);
    const AnsiString word = LowerCaseAscii(rest);

    const char* control = nullptr;
    if (word == "spc") control = " ";
    else if (word == "ff") control = "\f";
    else if (word == "tab") control = "\t";
    else if (word == "nl") control = "\n";
    else if (word == "cr") control = "\r";
    if (control != nullptr) {
      // With "+tab" a tab follows a value that is not empty, with "+tab/" it goes in front, and
      // with "-tab" it is inserted when the value is empty. A backslash acts like the plus sign.
      const bool wanted = lead == '-' ? empty : !empty;
      if (wanted && linePhase == phase) InsertAtCaret(*cursor, *contents, AnsiString(control));
      continue;
    }
    if (lead == '\\') {
      // Whole words are tested before the one-letter commands: "remove" would otherwise be read as
      // r with the text "emove". Options are set in phase 0, in time for the loading of the value.
      if (word == "remove") {
        contents->Options |= qzmmRemove;
      } else if (word == "setattr") {
        contents->Options |= qzmmSetAttr;
      } else if (word == "keepattr") {
        contents->Options |= qzmmKeepAttr;
      } else if (word == "autosetattr") {
        contents->Options |= qzmmSetAttr | qzmmAutoSetAttr;
      } else if (word == "loadimage" || word == "loadtext") {
        // Only a value the handler gave names a file, and only one of the merge-data folder.
        if (phase != 0 || (contents->ContentKind != qzmmText && contents->ContentKind != qzmmWideText)) continue;
        const std::filesystem::path file = MergeDataFile(*contents, contents->GetStringValue());
        std::error_code error;
        // A name that is refused or leads to no regular file leaves the contents alone, so the
        // value is still inserted as the text it is.
        if (file.empty() || !std::filesystem::is_regular_file(file, error)) continue;
        if (word == "loadimage")
          contents->LoadImage(file.string(), 0, 0);
        else
          contents->LoadTextFromFile(file.string());
      } else if (word.size() > 1 && (word.front() == 'f' || word.front() == 'b' || word.front() == 'r')) {
        // Cut from rest and not from the lowered word, so capitals survive. Outer blanks are
        // trimmed unless they stand inside quotes.
        const AnsiString raw = TrimBlanks(std::string_view(rest).substr(1));
        const bool quoted = !raw.empty() && raw.front() == '"';
        const AnsiString text = quoted ? Unquote(raw) : raw;
        if (word.front() == 'f') {
          if (phase == 1 && !empty) InsertAtCaret(*cursor, *contents, text);
        } else if (word.front() == 'b') {
          if (phase == 0 && !empty) InsertAtCaret(*cursor, *contents, text);
        } else if (phase == 0) {
          // The value is dropped, so Merge inserts none and the text stands in its place. Unquoted
          // text needs a value that is not empty; quoted text is inserted either way.
          contents->ContentKind = qzmmNothing;
          if (!empty || quoted) InsertAtCaret(*cursor, *contents, text);
        }
      }
      continue;
    }
    if (lead == '-' && !rest.empty() && rest.front() == '"') {
      if (phase == 1 && empty) InsertAtCaret(*cursor, *contents, Unquote(rest));
    }
  }
}

// The hook is shared by the whole program. Assigning to the returned reference replaces the
// commands for later fields, and Merge skips an empty hook.
TQZMergeCommandHook& QZMailMergeCommandHook() {
  static TQZMergeCommandHook hook = QZMergeFieldCommands;
  return hook;
}

// ---------------------------------------------------------------- the merge

namespace {

// Merges one field at a time for MergeFields, which keeps the walk. Merge selects the content
// between the two objects, asks the handlers and inserts the answer; AfterField then finds the
// place behind the field. The contents object is reused from field to field.
class FieldMerger {
 public:
  FieldMerger(TQZRTFDataBlock* block, TQZMMInsertTextContents& contents, const HandlerCall& call, bool eventsOnly,
              std::uint32_t mergeOptions, TParagraph*& startPar)
      : block_(block),
        document_(*block->GetDocument()),
        cursor_(document_.GetCursor()),
        contents_(contents),
        call_(call),
        eventsOnly_(eventsOnly),
        mergeOptions_(mergeOptions),
        startPar_(startPar) {}

  bool Changed = false;
  // Set when a handler raises MailMergeAbort. Merge then returns true without moving par and
  // index, so the caller has to test this before it walks on.
  bool Stopped = false;

  // Merges the field that opens at (par, index); the place where the walk goes on. False when
  // the field has no partner (the walk steps over the opening object).
  bool Merge(TQZTextObj* opening, TParagraph*& par, int& index);

 private:
  bool FindPartner(TQZTextObj* opening, TParagraph* par, int index, TParagraph*& closePar, int& closePos);
  bool CheckConditions(TQZTextObj* opening);
  void InsertValue();
  void AfterField(TQZTextObj* opening, TParagraph*& par, int& index, bool fieldChanged);

  TQZRTFDataBlock* block_;
  TQZRTFDataCollection& document_;
  TQZRTFDataCursor& cursor_;
  TQZMMInsertTextContents& contents_;
  const HandlerCall& call_;
  bool eventsOnly_;
  std::uint32_t mergeOptions_;
  TParagraph*& startPar_;
  bool askedConditions_ = false;
};

bool FieldMerger::FindPartner(TQZTextObj* opening, TParagraph* par, int index, TParagraph*& closePar, int& closePos) {
  for (TParagraph* p = par; p != nullptr; p = p->NextPar()) {
    // Starts behind the opening object in its own paragraph and at 0 in the following ones. The
    // search may run beyond the end paragraph of the merge.
    for (int i = p == par ? index + 1 : 0; i < p->CharCount; ++i) {
      TQZTextObj* object = p->HasObjectAt(i) ? DocObjectAt(p, i) : nullptr;
      if (object != nullptr) {
        if (IsPartner(object, opening)) {
          closePar = p;
          closePos = i;
          return true;
        }
        // The first object on the way that is not the partner is noted as the field's present
        // content; LoadImage and SetObject rely on it.
        if (contents_.CurrentTextObject == nullptr) {
          contents_.CurrentTextObject = object;
          contents_.CurrentObject = dynamic_cast<TQZObject*>(object->GetObjRef());
        }
      }
      if ((p->AttrWordAt(i) & kAttrIndexMask) != contents_.FirstCharAttr) contents_.UniformAttributes = false;
    }
  }
  return false;
}

bool FieldMerger::CheckConditions(TQZTextObj* opening) {
  const std::vector<AnsiString>* lines = opening->Extra();
  if (lines == nullptr) return true;
  // A copy, because the handlers called in the loop could change the lines while they are read.
  const std::vector<AnsiString> copy = *lines;
  for (const AnsiString& line : copy) {
    if (line.empty() || line.front() != '?') continue;
    const std::string_view rest = std::string_view(line).substr(1);
    // In "?CITY#null" no equals sign is found, so the hash sign splits the line into the field
    // CITY and the value null. An equals sign anywhere takes precedence. Lines without a sign or a
    // value are skipped.
    std::size_t sign = rest.find('=');
    const bool isEquals = sign != std::string_view::npos;
    if (!isEquals) sign = rest.find('#');
    if (sign == std::string_view::npos) continue;
    const AnsiString value = TrimBlanks(rest.substr(sign + 1));
    if (value.empty()) continue;
    // Tells Merge to reset the contents, which hold answers to other fields from here on.
    askedConditions_ = true;
    contents_.ContentKind = qzmmNothing;
    contents_.ValueState = qzmmUndefined;
    contents_.FieldName = TrimBlanks(rest.substr(0, sign));
    call_(contents_.FieldName, &contents_);
    if (document_.MailMergeAbort) {
      Stopped = true;
      return false;
    }
    // All conditions have to hold; the first that fails ends the questions.
    if (!MergeCondition(value, isEquals, contents_)) return false;
  }
  return true;
}

void FieldMerger::InsertValue() {
  TQZObjectEnv objects(&document_);
  // The handler gave back the object that is already there. The selection is left alone, as
  // deleting it would remove the very object to be kept.
  if (contents_.ContentKind == qzmmObject && contents_.Object != nullptr &&
      contents_.Object == contents_.CurrentObject) {
    contents_.SetObject(nullptr);
    return;
  }
  // After a phase 0 insertion the old content is already gone and the value lands behind the
  // inserted text; otherwise the old content goes here.
  cursor_.DeleteSelection(true, true);
  cursor_.HideSelection();
  TQZTextObj* link = nullptr;
  if (!contents_.Hyperlink.empty()) {
    // The link's opening object goes in before the value and its closing object after it, both at
    // the caret, so that they enclose whatever the value inserts.
    link = objects.InsertTextObjAtCursor(qzobjHyperlink, true, false);
    if (link != nullptr) {
      link->Name = contents_.HyperlinkName;
      link->SetSource(contents_.Hyperlink);
    }
  }
  switch (contents_.ContentKind) {
    case qzmmObject: {
      std::unique_ptr<TQZObject> object = contents_.TakeObject();
      if (object) objects.InsertObjectAtCursor(std::move(object), 0, 0, {}, {});
      contents_.SetObject(nullptr);
      break;
    }
    case qzmmStream: {
      const std::string bytes(reinterpret_cast<const char*>(contents_.Stream->Memory()),
                              static_cast<std::size_t>(contents_.Stream->Size()));
      LoadFormatted(document_, contents_, bytes, "AUTO");
      break;
    }
    case qzmmText: {
      const std::uint32_t marked = contents_.Options & (qzmmRTF | qzmmHTML | qzmmNative);
      // Unless the caller asks for sniffing or the handler marks a format, text beginning with
      // "{\rtf" goes in as plain text. A marked format takes precedence over sniffing, which loads
      // as AUTO.
      const bool sniffed = (mergeOptions_ & kQZMergeSniffFormats) != 0 &&
                           (BeginsWithText(contents_.Text, "{\\rtf") || BeginsWithText(contents_.Text, "<html>") ||
                            BeginsWithText(contents_.Text, "<!Scrivlo_Format"));
      if (marked != 0 || sniffed) {
        const char* format = (marked & qzmmRTF)     ? "RTF"
                             : (marked & qzmmHTML)  ? "HTML"
                             : (marked & qzmmNative) ? "SCRIVLO"
                                                     : "AUTO";
        LoadFormatted(document_, contents_, contents_.Text, format);
      } else {
        const WideString wide =
            !contents_.WideText.empty() ? contents_.WideText : AnsiToWideCP(contents_.CodePage, contents_.Text);
        InsertAtCaret(cursor_, contents_, std::u16string_view(QZMergeCleanText(wide, contents_.Options)));
      }
      break;
    }
    case qzmmWideText:
      // Trimming and collapsing apply to plain text only; formatted values go to the readers
      // unchanged.
      InsertAtCaret(cursor_, contents_, std::u16string_view(QZMergeCleanText(contents_.WideText, contents_.Options)));
      break;
    default:
      break;
  }
  if (link != nullptr) {
    if (TQZTextObj* closing = objects.InsertTextObjAtCursor(qzobjHyperlink, true, true)) {
      // The shared pair number makes the two objects partners, as IsPartner requires.
      closing->SetPairNumber(link->NewPairNumber());
      closing->Name = link->Name;
    }
  }
}

void FieldMerger::AfterField(TQZTextObj* opening, TParagraph*& par, int& index, bool fieldChanged) {
  TParagraph* caretPar = cursor_.ActivePar;
  int caretPos = cursor_.CaretPos;
  const bool remove = (contents_.Options & qzmmRemove) != 0;
  // Copied first, because the opening object may be deleted below while the closing one is still
  // to be found by type and pair number.
  const std::int32_t pairNumber = opening->PairNumber;
  const std::uint8_t type = opening->ObjType;
  if (remove && opening->OwnerPar != nullptr) {
    TParagraph* openPar = opening->OwnerPar;
    const int openPos = opening->GetPosInPar();
    opening->Mode = 0;
    if (openPos >= 0) {
      openPar->DeleteChar(openPos);
      // The deletion moves the rest of the paragraph one place left: with the opening object at 4,
      // a caret at 9 becomes 8.
      if (caretPar == openPar && caretPos > openPos) --caretPos;
    }
    // Cells and paragraphs with children stay even when empty. If the caret stood in the dropped
    // paragraph, the search goes on at the start of the next.
    if (openPar->CharCount == 0 && !openPar->IsCell() && !openPar->HasChildren()) {
      TParagraph* next = DropEmptyPar(openPar, block_, startPar_);
      if (caretPar == openPar) {
        caretPar = next;
        caretPos = 0;
      }
    }
  }
  // The closing object from the caret on.
  for (TParagraph* p = caretPar; p != nullptr; p = p->NextPar(), caretPos = 0) {
    if (fieldChanged && !eventsOnly_) p->MarkTextChanged();
    // The search starts behind the inserted value, so the walk does not enter it and fields inside
    // a value are not merged.
    for (int i = caretPos; i < p->CharCount; ++i) {
      TQZTextObj* object = p->HasObjectAt(i) ? DocObjectAt(p, i) : nullptr;
      if (object == nullptr || (object->Mode & kQZObjModeClosing) == 0 || object->ObjType != type ||
          object->PairNumber != pairNumber)
        continue;
      if (!remove) {
        par = p;
        index = i + 1;
        return;
      }
      object->Mode = 0;
      p->DeleteChar(i);
      TParagraph* previous = p->PrevPar();
      // Without a previous paragraph the emptied one stays, since the walk and the caret need a
      // paragraph to go on in.
      if (p->CharCount == 0 && !p->IsCell() && !p->HasChildren() && previous != nullptr) {
        if (p == startPar_) {
          block_->StartParRemoved = true;
          startPar_ = previous;
        }
        p->DeletePar();
        par = previous;
        index = previous->CharCount;
      } else {
        par = p;
        // The next character has moved into the place of the deleted object, so the index is not
        // advanced.
        index = i;
      }
      cursor_.PlaceCaret(par, std::min(index, par->CharCount));
      return;
    }
  }
  // The closing object went with the value: the walk goes on behind the caret.
  par = cursor_.ActivePar;
  index = cursor_.CaretPos;
}

bool FieldMerger::Merge(TQZTextObj* opening, TParagraph*& par, int& index) {
  // Has to come before FindPartner, which notes the field's present object in the contents.
  contents_.Clear();
  contents_.FirstCharAttr = par->AttrWordAt(index) & kAttrIndexMask;
  contents_.UniformAttributes = true;
  contents_.Attributes->SetCharAttrIndex(contents_.FirstCharAttr);
  contents_.MergePos = index;
  TParagraph* closePar = nullptr;
  int closePos = 0;
  if (!FindPartner(opening, par, index, closePar, closePos)) return false;

  if (cursor_.Block() != block_) cursor_.SetRTFDataBlock(block_);
  cursor_.HideSelection();
  // The selection runs from behind the opening object to the closing one: with the two at 4 and 9,
  // from 5 to 9. The marks stay outside, so replacing the content keeps the pair.
  cursor_.PlaceCaret(par, index + 1);
  cursor_.Reversed = false;
  cursor_.SelAnchorPar = par;
  cursor_.SelAnchorPos = index + 1;
  cursor_.SelEndPar = closePar;
  cursor_.SelEndPos = closePos;

  contents_.OpeningObject = opening;
  contents_.ClosingObject = DocObjectAt(closePar, closePos);
  contents_.FieldName = opening->Name;
  contents_.Command = opening->GetSource();
  contents_.Format = opening->IParam;
  contents_.InsertPointChar = opening->Params().size() == 1 ? opening->Params().front() : kQZDefaultInsertPoint;
  contents_.Hyperlink.clear();
  contents_.HyperlinkName.clear();
  contents_.ValueState = qzmmGiven;

  // The lock bit is on while the handlers run and is taken off before the abort test, so a stopped
  // merge does not leave the field locked.
  opening->Mode |= kQZObjModeTextLocked;
  askedConditions_ = false;
  const bool held = CheckConditions(opening);
  if (!Stopped) {
    if (opening->Extra() != nullptr && !opening->Extra()->empty()) contents_.FieldName = TrimRightBlanks(opening->Name);
    else contents_.FieldName = opening->Name;
    // A condition's answer is not the field's value.
    if (askedConditions_) {
      contents_.ContentKind = qzmmNothing;
      contents_.Text.clear();
      contents_.WideText.clear();
      contents_.ValueState = qzmmGiven;
    }
    // Called also when a condition failed; held only decides further down whether the value is
    // used.
    call_(opening->Name, &contents_);
  }
  opening->Mode &= ~kQZObjModeTextLocked;
  if (Stopped || document_.MailMergeAbort) {
    Stopped = true;
    cursor_.HideSelection();
    return true;
  }

  bool fieldChanged = false;
  if (!eventsOnly_ && held) {
    const TQZMergeCommandHook& hook = QZMailMergeCommandHook();
    if (hook) hook(block_, 0, &contents_, &cursor_);
    // With no content, or with the state qzmmNull, the old content stays unless a command line
    // puts text in its place.
    if (contents_.ContentKind != qzmmNothing && contents_.ValueState != qzmmNull) {
      fieldChanged = true;
      InsertValue();
    }
    if (hook) hook(block_, 1, &contents_, &cursor_);
    // Command lines insert through the cursor, so a caret that has left its starting place shows
    // that one of them changed the field.
    if (cursor_.ActivePar != par || cursor_.CaretPos != index + 1) fieldChanged = true;
  }
  cursor_.HideSelection();
  if (fieldChanged) Changed = true;
  AfterField(opening, par, index, fieldChanged);
  // Removing the marks changes the document even where no value was inserted.
  if ((contents_.Options & qzmmRemove) != 0) Changed = true;
  return true;
}

}  // namespace

bool MergeFields(TQZRTFDataBlock* block, pw::TObject* sender, bool eventsOnly, const TQZMailMergeGetTextEvent& event,
                 std::string_view nameFilter, std::string_view commandFilter, TParagraph* startPar, TParagraph* endPar,
                 const TQZMMContentsFactory& contentsClass, std::uint8_t objType, std::uint32_t mergeOptions) {
  if (block == nullptr || block->GetDocument() == nullptr || block->FirstPar == nullptr) return false;
  TQZRTFDataCollection& document = *block->GetDocument();
  TScrivloBasicEnviroment* environment = document.GetEnviroment();
  // At least one handler is needed, from the caller or from the environment.
  if (!event && (environment == nullptr || !environment->OnMailMergeGetText)) return false;
  block->StartParRemoved = false;
  std::unique_ptr<TQZMMInsertTextContents> contents =
      contentsClass ? contentsClass(&document) : std::make_unique<TQZMMInsertTextContents>(&document);
  if (!contents) return false;
  contents->DataBlock = block;
  TQZRTFDataCursor& cursor = document.GetCursor();
  cursor.HideSelection();

  if (startPar == nullptr) startPar = block->FirstPar;
  TParagraph* stopAt = nullptr;
  // If start and end are the same paragraph and it has children, the whole subtree is walked up to
  // stopAt. Otherwise the walk ends after endPar, or at the end of the block when endPar is null.
  const bool subtree = startPar == endPar && startPar->HasChildren();
  if (subtree) stopAt = AfterSubtree(startPar);
  const HandlerCall call{environment, sender, event};
  FieldMerger merger(block, *contents, call, eventsOnly, mergeOptions, startPar);

  TParagraph* par = startPar;
  int index = 0;
  while (par != nullptr && !merger.Stopped) {
    bool endReached = false;
    // The length is read anew on each round, since a merged field can change it or move the walk
    // to another paragraph.
    while (par != nullptr && index < par->CharCount) {
      TQZTextObj* object = par->HasObjectAt(index) ? DocObjectAt(par, index) : nullptr;
      const bool field = object != nullptr && object->ObjType == objType && (object->Mode & kQZObjModeOpening) &&
                         ((mergeOptions & kQZMergeOnlyMarked) == 0 || (object->Mode & kQZObjModeMergeMarked)) &&
                         (nameFilter.empty() || object->NameMatches(nameFilter)) &&
                         (commandFilter.empty() || object->SourceMatches(commandFilter));
      if (!field) {
        ++index;
        continue;
      }
      TParagraph* before = par;
      if (!merger.Merge(object, par, index)) {
        ++index;
        continue;
      }
      if (merger.Stopped) break;
      // The field began in endPar and ended elsewhere, so the test against endPar below would miss
      // it. The rest of the paragraph the walk is now in is still merged, then the walk ends.
      if (before == endPar && par != endPar) endReached = !subtree;
    }
    if (merger.Stopped || par == nullptr || endReached) break;
    if (!subtree && par == endPar) break;
    par = par->NextPar();
    index = 0;
    if (subtree && par == stopAt) break;
  }
  cursor.HideSelection();
  return merger.Changed;
}

}  // namespace qz::doc
