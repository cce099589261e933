// Mail merge: the text between the two objects of every merge field of a block is replaced by a
// value a handler supplies. One TQZMMInsertTextContents carries the field's data to the handler
// and the handler's answer back; the merge then checks the field's conditions ("?name=value"
// lines), runs its commands ("+nl/", "\remove", "\f text" ...) and puts the value in: plain
// text, formatted text, a file's contents or an embedded object, optionally inside a new
// hyperlink pair, and optionally removes the field objects.
//
// Field values and document text are outside input. A text value is therefore plain text unless
// the handler marks it as formatted (options 0x400, 0x800, 0x1000); recognising formatted text
// by its first bytes happens only when the caller asks for it (kQZMergeSniffFormats). The file
// commands "loadimage" and "loadtext" run only for a value the handler gave, and read only a
// file inside the merge-data folder (QZMailMergeDataFolder, else the document's folder).
#ifndef RICHTEXT_DOCUMENT_MAIL_MERGE_H
#define RICHTEXT_DOCUMENT_MAIL_MERGE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/core/ansi_string.h"
#include "platform/core/memory_stream.h"
#include "platform/ui/component.h"
#include "richtext/document/environment.h"
#include "richtext/model/document_services.h"

namespace qz::doc {

using pw::AnsiString;
using pw::WideString;

class TQZRTFDataCollection;
class TQZRTFDataBlock;
class TQZRTFDataCursor;
class TQZTextObj;
class TQZObject;

// Options of one field (TQZMMInsertTextContents::Options).
constexpr std::uint32_t qzmmTrim = 0x2;                // trim blanks and controls at both ends
constexpr std::uint32_t qzmmSetAttr = 0x4;             // paragraph attributes from the value
constexpr std::uint32_t qzmmAutoSetAttr = 0x8;         // the same when only blanks stand before
constexpr std::uint32_t qzmmReplaceAttrs = 0x10;       // ids 1..94 replaced instead of 1..59 merged
constexpr std::uint32_t qzmmKeepAttr = 0x20;           // inserted paragraphs take ids 17..59
constexpr std::uint32_t qzmmKeepCharAttr = 0x40;       // ids 1..17 and the field's character
constexpr std::uint32_t qzmmIgnoreFonts = 0x80;
constexpr std::uint32_t qzmmIgnoreFontSize = 0x100;
constexpr std::uint32_t qzmmIgnoreFontStyle = 0x200;
constexpr std::uint32_t qzmmRTF = 0x400;
constexpr std::uint32_t qzmmHTML = 0x800;
constexpr std::uint32_t qzmmNative = 0x1000;
constexpr std::uint32_t qzmmRemove = 0x20000;          // remove both field objects afterwards
constexpr std::uint32_t qzmmNoTabs = 0x40000;          // "setattr" leaves the tab stops
constexpr std::uint32_t qzmmKeepStyle = 0x80000;
constexpr std::uint32_t qzmmCollapseBlanks = 0x100000;

// Options of a merge run (MergeFields' mergeOptions).
constexpr std::uint32_t kQZMergeOnlyMarked = 0x2;      // only fields with mode bit 0x100000
// Text values that begin like RTF, HTML or native markup are loaded as such.
constexpr std::uint32_t kQZMergeSniffFormats = 0x10000;

// What a field's value is.
enum TQZMMContentKind : std::uint8_t { qzmmNothing = 0, qzmmText, qzmmWideText, qzmmObject, qzmmStream };
enum TQZMMValueState : std::uint8_t { qzmmGiven = 0, qzmmUndefined, qzmmNull, qzmmZero };

// The load flags a formatted value is read with.
constexpr std::int32_t kQZMergeLoadFlags = 2 | 4 | 8 | 32 | 8192;
// The largest file "loadtext" or "loadimage" reads.
constexpr std::uintmax_t kQZMaxMergeFile = std::uintmax_t{64} << 20;
// The insert-point character when the field names none ("«" in code page 1252).
constexpr char kQZDefaultInsertPoint = static_cast<char>(0xAB);

class TQZMMInsertTextContents : public pw::TComponent {
 public:
  explicit TQZMMInsertTextContents(TQZRTFDataCollection* document);
  ~TQZMMInsertTextContents() override;

  // Back to no value; the wide text, code page, hyperlink and value state stay.
  virtual void Clear();
  // An object value (nothing for none). An object other than the field's own one passes to the
  // contents.
  void SetObject(TQZObject* object);
  // A text value (kind 1) or a wide-text value (kind 2).
  void SetText(const AnsiString& text);
  void SetWideText(const WideString& text);
  // The value as 8-bit text: the text, the wide text, else the field's present text.
  AnsiString GetStringValue() const;
  AnsiString GetEmbeddedText() const;
  // The file's bytes become the value (kind 4); false for a missing, unreadable or too large
  // file. The name is a path of the host; the field commands pass only confined names.
  bool LoadTextFromFile(const AnsiString& fileName);
  // A picture file: into the field's picture when it has one (scaled to fit), else as an object
  // value. A negative size takes the present picture's.
  bool LoadImage(const AnsiString& fileName, std::int32_t width, std::int32_t height);

  TQZRTFDataCollection* Document;          // not owned
  TQZRTFDataBlock* DataBlock = nullptr;    // the block being merged
  std::unique_ptr<qz::TQZStoredCharAttrInterface> Attributes;  // for inserted text
  WideString WideText;
  bool Modified = false;
  std::uint8_t ContentKind = qzmmNothing;
  TQZTextObj* OpeningObject = nullptr;
  TQZTextObj* ClosingObject = nullptr;
  std::uint32_t CodePage = 0;              // of Text; 0 the default conversion
  AnsiString Text;
  TParagraph* MergePar = nullptr;          // the field's paragraph while formatted text loads
  std::int32_t MergePos = 0;               // the opening object's position in its paragraph
  bool UniformAttributes = true;
  std::uint32_t FirstCharAttr = 0;         // attribute index of the opening object's character
  TQZObject* Object = nullptr;
  std::unique_ptr<pw::TMemoryStream> Stream;
  AnsiString FieldName, DisplayName, Command;
  std::uint32_t Options = 0;
  std::int32_t Format = 0;                 // the opening object's IParam
  TQZObject* CurrentObject = nullptr;      // of the first text object inside the field
  TQZTextObj* CurrentTextObject = nullptr;
  char InsertPointChar = kQZDefaultInsertPoint;
  AnsiString Hyperlink, HyperlinkName;
  std::uint8_t ValueState = qzmmGiven;

  // Whether the value counts as empty for the field commands.
  bool ValueIsEmpty() const;
  // The object the contents own (set through SetObject or LoadImage); the merge takes it.
  std::unique_ptr<TQZObject> TakeObject();

 private:
  std::unique_ptr<TQZObject> ownedObject_;
};

// The contents object of a merge run (a derived class the caller chooses).
using TQZMMContentsFactory = std::function<std::unique_ptr<TQZMMInsertTextContents>(TQZRTFDataCollection*)>;

// (block, phase 0 before and 1 after the value, contents, cursor)
using TQZMergeCommandHook =
    std::function<void(TQZRTFDataBlock* block, int phase, TQZMMInsertTextContents* contents, TQZRTFDataCursor* cursor)>;
// The command routine the merge runs; QZMergeFieldCommands until someone replaces it.
TQZMergeCommandHook& QZMailMergeCommandHook();
void QZMergeFieldCommands(TQZRTFDataBlock* block, int phase, TQZMMInsertTextContents* contents,
                          TQZRTFDataCursor* cursor);

// The folder "loadimage" and "loadtext" read from; empty: the document's folder.
AnsiString& QZMailMergeDataFolder();

// Whether a condition holds: value after its sign, "=" or "#", the field's contents.
bool MergeCondition(std::string_view value, bool isEquals, const TQZMMInsertTextContents& contents);

// Plain text as the field's options want it (trimmed, runs of blanks collapsed).
WideString QZMergeCleanText(const WideString& text, std::uint32_t options);

// The paragraph attributes of a field after formatted text was loaded for it.
void QZMergeParAttrCallback(TQZRTFDataBlock* loaded, TQZMMInsertTextContents* contents);

// Merges every field of the block (startPar through endPar) whose opening object is of objType
// and matches the filters; true when any field changed. The environment's handler, then the
// event, answers each field.
bool MergeFields(TQZRTFDataBlock* block, pw::TObject* sender, bool eventsOnly, const TQZMailMergeGetTextEvent& event,
                 std::string_view nameFilter = {}, std::string_view commandFilter = {}, TParagraph* startPar = nullptr,
                 TParagraph* endPar = nullptr, const TQZMMContentsFactory& contentsClass = {},
                 std::uint8_t objType = 1, std::uint32_t mergeOptions = 0);

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_MAIL_MERGE_H
