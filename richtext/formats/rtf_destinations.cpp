// The destinations of the RTF reader: where a group's text and words go once a destination
// word started it, and what the group leaves behind when it closes. Fields become text
// objects (hyperlinks, merge fields, page numbers, references, included pictures), pictures
// become image objects, header and footer groups fill blocks of their own, and footnotes,
// bookmarks, names and document information are collected and attached where they belong.
// Linked files load only through the document, which reads nothing outside the document's
// folder, and never while pasting.
#include <algorithm>
#include <cstdlib>

#include "platform/core/code_page.h"
#include "platform/core/memory_stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/image_object.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/plain_text.h"
#include "richtext/formats/rtf_reader.h"
#include "richtext/formats/rtf_words.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_variables.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::doc {
// DestinationStart gives the current group a DestState and empties the buffer it needs; when the
// group closes, DestinationEnd reads that state and hands the buffer on. The buffers text_ and
// text2_ are shared by many destinations, so a value has to be taken out before the next one
// begins. A field passes through FieldStart, its instruction, FieldResultStart or
// MergeResultBegins, and FieldEnd, with its TQZRTFFieldState carrying the pair number and opening
// object along. A picture gathers words and data in picture_ and becomes an object only in
// PictureEnd. HeaderFooterStart saves the body's reading position and LeaveBlock restores it.
TQZObject* CreateObjectByName(TQZRTFDataCollection* document, std::string_view name);
TQZObject* ReadObjectFromStream(TQZRTFDataCollection* document, pw::TStream& stream, std::int32_t& tag,
                                std::int32_t& height, std::int32_t& width, AnsiString& name);
}  // namespace qz::doc

namespace qz::fmt {

using namespace rtf;
namespace attr = qz::attr;

namespace {

// Tested against LoadRestrictions(): with this bit HeaderFooterStart skips the whole group, with
// the next one InfoValueEnd and BinaryDataEnd store nothing.
constexpr std::uint32_t kRtfNoHeadersFooters = 1u << 2;
constexpr std::uint32_t kRtfNoVariables = 1u << 3;
// Picture measures beyond these are no picture's: pixels, twips and percent.
constexpr std::int32_t kRtfMaxPicturePixels = 65535;
// That is 1310700, small enough that the difference of two clamped measures, such as Right - Left
// of a shape, cannot overflow 32 bits.
constexpr std::int32_t kRtfMaxPictureTwips = 65535 * 20;
constexpr std::int32_t kRtfMaxPictureScale = 10000;

AnsiString Narrow(std::u16string_view text) { return pw::WideToAnsi(text); }

// The result is a view into the caller's text and must not outlive it. Spaces and tabs go, line
// breaks stay; a text of blanks alone gives an empty view.
std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

// The next word of a field instruction, from `at` on: a word in double quotation marks runs to
// the closing mark (blanks included) and is given without them. `at` moves past it.
std::u16string NextWord(std::u16string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
  std::u16string word;
  // For "my file" in quotation marks the closing mark is at 8, so the word is its seven characters
  // and `at` becomes 9. Without a closing mark the word takes all the rest.
  if (at < text.size() && text[at] == u'"') {
    const std::size_t close = text.find(u'"', at + 1);
    const std::size_t end = close == std::u16string_view::npos ? text.size() : close;
    word.assign(text.substr(at + 1, end - at - 1));
    at = close == std::u16string_view::npos ? text.size() : close + 1;
    return word;
  }
  const std::size_t start = at;
  while (at < text.size() && text[at] != u' ' && text[at] != u'\t') ++at;
  word.assign(text.substr(start, at - start));
  return word;
}

// Name and command of an instruction: its first word, and the rest without leading blanks.
void SplitInstruction(std::u16string_view instruction, AnsiString& name, std::u16string& command) {
  // HYPERLINK "a b" \o gives the name HYPERLINK and the command "a b" \o. The command keeps its
  // quotation marks, since the callers split it further with NextWord or SplitMergeCommand.
  std::size_t at = 0;
  name = Narrow(NextWord(instruction, at));
  while (at < instruction.size() && (instruction[at] == u' ' || instruction[at] == u'\t')) ++at;
  command.assign(instruction.substr(at));
  while (!command.empty() && (command.back() == u' ' || command.back() == u'\t')) command.pop_back();
}

// A merge field's command: its name, then the switches that follow it, which are the field's
// source. A quoted name holds a quotation mark or a backslash with a backslash before each.
void SplitMergeCommand(std::u16string_view command, std::u16string& name, std::u16string& switches) {
  std::size_t at = 0;
  while (at < command.size() && (command[at] == u' ' || command[at] == u'\t')) ++at;
  name.clear();
  if (at < command.size() && command[at] == u'"') {
    for (++at; at < command.size() && command[at] != u'"'; ++at) {
      // A backslash is dropped only before a quotation mark or another backslash, so "a\"b" gives
      // a"b while "a\b" keeps its backslash. Ending the loop at the first bare mark is what makes
      // this differ from NextWord.
      if (command[at] == u'\\' && at + 1 < command.size() && (command[at + 1] == u'"' || command[at + 1] == u'\\')) ++at;
      name += command[at];
    }
    if (at < command.size()) ++at;
  } else {
    name = NextWord(command, at);
  }
  switches.assign(TrimBlanks(command.substr(std::min(at, command.size()))));
}

// Takes off one pair of quotation marks, and only when both ends have one. The size test keeps a
// text that is a single mark from counting as its own opening and closing mark.
std::u16string WithoutQuotes(std::u16string_view text) {
  text = TrimBlanks(text);
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
  return std::u16string(text);
}

// Gives -1 for anything that is no hexadecimal digit. The callers pass over such characters, so
// line breaks and blanks inside the data do no harm.
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits written after a switch ("\w1200" or "\w 1200") of an instruction; 0 without.
std::int32_t SwitchNumber(std::u16string_view command, std::u16string_view name) {
  std::u16string key = u"\\";
  key += name;
  // The first switch with exactly this name decides, even if no digits follow it, in which case
  // the result is 0.
  for (std::size_t at = command.find(key); at != std::u16string_view::npos; at = command.find(key, at + 1)) {
    std::size_t i = at + key.size();
    // Searching for \p must not stop at \px: a small letter right after the key means a different
    // switch, and the search goes on behind it.
    if (i < command.size() && command[i] >= u'a' && command[i] <= u'z') continue;  // a longer switch
    while (i < command.size() && command[i] == u' ') ++i;
    std::int64_t value = 0;
    int digits = 0;
    // Nine digits give at most 999999999, which fits into 32 bits; digits after the ninth are left
    // out.
    while (i < command.size() && command[i] >= u'0' && command[i] <= u'9' && digits < 9) {
      value = value * 10 + (command[i++] - u'0');
      ++digits;
    }
    return static_cast<std::int32_t>(value);
  }
  return 0;
}

// The comparison is exact, so the field methods pass names already turned to upper case.
bool IsOneOf(const AnsiString& name, std::initializer_list<std::string_view> names) {
  for (const std::string_view candidate : names)
    if (name == candidate) return true;
  return false;
}

// The index is the value that comes with dInfoItem, so the order must match the values of the word
// table. Indexes 5 and 6 both lead to DocComm, and the later of the two texts replaces the
// earlier.
const char* const kInfoNames[] = {"Title",   "Subject", "Author",   "Keywords", "Operator", "DocComm",
                                  "DocComm", "Manager", "Company",  "Category", "HLinkBase"};

}  // namespace

// ---------------------------------------------------------------- starting and ending

void TQZRTFReader::DestinationStart(std::int32_t id, std::int32_t value) {
  // Skipping is the default: an id without a case, and a case whose condition fails, leave the
  // group's text out of the document. Cases that hand over to another method return at once,
  // because that method sets the state itself and the assignment at the end would overwrite it.
  std::uint8_t state = rdsSkip;
  if (!group_->SkipNested) {
    switch (id) {
      case dFontTable:
        state = rdsFontTable;
        fontEntry_ = -1;
        break;
      case dColorTable:
        state = rdsColorTable;
        red_ = green_ = blue_ = -1;
        break;
      case dField:
        FieldStart(value);
        return;
      case dFieldInstruction:
        // An instruction counts only inside a field group with an open field, since its text has
        // to be stored in that field's state.
        if (group_->FieldGroup && NearestField() != nullptr) state = rdsFieldInstruction;
        break;
      case dFieldParameter:
        if (group_->FieldGroup) {
          // This text stays in text_ until FieldResultStart, which makes it the StyleName of a
          // merge field's opening object.
          text_.clear();
          state = rdsFieldParameter;
        }
        break;
      case dFieldResult:
        if (group_->FieldGroup && NearestField() != nullptr) {
          FieldResultStart();
          return;
        }
        // A result word outside any field is treated as ordinary text, so that its content is not
        // lost.
        state = rdsText;
        break;
      case dNestTableProps:
        if (TQZRTFTableStack* stack = GetTableStack(TableLevel())) stack->RowPropsPending = true;
        state = rdsNestTableProps;
        break;
      case dShapePicture:
        // Without the reset, the edges and wrapping of an earlier shape would place this picture.
        // InShapePicture later lets PositionShapeObject choose position mode 0.
        ResetShapeProps();
        group_->InShapePicture = true;
        state = rdsText;
        break;
      case dNonShapePicture:
        // The alternative picture is read only if the last picture that PictureEnd tried to build
        // gave no object; otherwise the same picture would appear twice.
        state = pictureFailed_ ? rdsText : rdsSkip;
        break;
      case dPicture:
      case dNativeObject:
        // Pictures inside a shape's result are left out: the break keeps the state at rdsSkip.
        if (group_->InShapeResult) break;
        PictureStart();
        // Set after PictureStart, which replaces picture_ with a new one. Kind 1 makes PictureEnd
        // read the data as a stored object and not as an image format.
        if (id == dNativeObject) picture_->Kind = 1;
        state = rdsPicture;
        break;
      case dPictureName:
      case dPictureSource:
        // text2_ and not text_, because an enclosing destination may still be collecting in text_.
        text2_.clear();
        state = id == dPictureName ? rdsPictureName : rdsPictureSource;
        break;
      case dParName:
      case dTableName:
      case dCellName:
      case dCellCommand:
        text_.clear();
        // Both words share the state rdsParName; this flag tells DestinationEnd whether the name
        // goes to the table or to the paragraph.
        nameForTable_ = id == dTableName;
        state = id == dCellName ? rdsCellName : id == dCellCommand ? rdsCellCommand : rdsParName;
        break;
      case dInfo:
        state = rdsInfo;
        break;
      case dInfoItem:
        // With the value 1000 the name is the text a preceding dPropName group left in text_, so
        // it has to be read before text_ is cleared for the value. Other values index kInfoNames,
        // and one outside the table skips the group.
        if (value == 1000)
          infoName_ = Narrow(TrimBlanks(text_));
        else if (value >= 0 && value < static_cast<std::int32_t>(std::size(kInfoNames)))
          infoName_ = kInfoNames[value];
        else
          break;
        text_.clear();
        state = rdsInfoValue;
        break;
      case dGenerator:
        infoName_ = "Generator";
        text_.clear();
        state = rdsInfoValue;
        break;
      case dPropName:
      case dBinName:
        text_.clear();
        state = rdsPropName;
        break;
      case dBinInfo:
        state = rdsBinInfo;
        break;
      case dBinData:
        // As with properties, the name group came first and its text is still in text_; another
        // destination in between would replace it.
        binaryName_ = Narrow(TrimBlanks(text_));
        binaryData_.clear();
        state = rdsBinData;
        break;
      case dFootnote:
        text_.clear();
        state = rdsFootnote;
        break;
      case dBookmarkStart:
      case dBookmarkEnd:
        // Leaving here means rdsSkip, so the bookmark's name does not turn into text of the
        // document.
        if (NoBookmarks) break;
        text_.clear();
        bookmarkStart_ = id == dBookmarkStart;
        state = rdsBookmark;
        break;
      case dHeader:
      case dFooter:
        HeaderFooterStart(id == dFooter, value);
        return;
      case dElementName:
        text_.clear();
        state = rdsElementName;
        break;
      case dMergePar:
        text_.clear();
        state = rdsMergePar;
        break;
      case dParPicture:
        text_.clear();
        state = rdsParPicture;
        break;
      case dExtraData:
        // Extra data belongs to the picture being read. Without an active one there is nothing to
        // attach it to and it is skipped.
        if (pictureActive_ && picture_ != nullptr) state = rdsPictureExtra;
        break;
      case dObjectData:
        objectData_.clear();
        state = rdsObjectData;
        break;
      case dFormFieldName:
      case dFormFieldDefault:
      case dFormFieldFormat:
        text2_.clear();
        formFieldPart_ = id;
        state = rdsFormFieldText;
        break;
      case dStyleSheet:
        if (!NoStyles) state = rdsStyleSheet;
        break;
      case dListTable:
      case dList:
      case dListLevel:
      case dLevelText:
      case dListOverrideTable:
      case dListOverride:
      case dListText:
      case dNumberText:
        ListDestinationStart(id);
        return;
      case dOldNumbering:
      case dNumberTextAfter:
      case dNumberTextBefore:
      case dSectionLevel:
        OldNumberingStart(id, value);
        return;
      case dShapeResult:
        group_->InShapeResult = true;
        state = rdsShape;
        break;
      case dShapeInstruction:
        ResetShapeProps();
        // Set after the reset, which would clear it. It makes PictureEnd place the picture by the
        // shape's values even if no position word follows.
        shape_.Read = true;
        state = rdsShape;
        break;
      case dShapeText:
      case dShapeName:
      case dShapeValue:
      case dShapeProperty:
        state = rdsShape;
        break;
      default:
        break;
    }
  }
  group_->DestState = state;
}

// Goes by the state of the closing entry and moves the collected buffer to its place. The end of a
// field comes last, after the switch, because the same group may have both a destination of its
// own and a field.
void TQZRTFReader::DestinationEnd(TQZRTFReaderStack* closing, TQZRTFReaderStack* parent) {
  (void)parent;
  switch (closing->DestState) {
    case rdsFontTable:
      FinishFontEntry();
      break;
    case rdsFieldInstruction:
      FieldInstructionEnd(closing);
      break;
    case rdsPicture:
      PictureEnd();
      // Only after PictureEnd, which still needs shape_ to place the object. Left in place, the
      // values would also move the next picture.
      ResetShapeProps();
      break;
    case rdsPictureName:
      pictureName_ = Narrow(text2_);
      break;
    case rdsPictureSource:
      pictureSource_ = Narrow(text2_);
      break;
    case rdsParName:
      if (nameForTable_) {
        pendingTableName_ = Narrow(TrimBlanks(text_));
      } else {
        // CurrentPar may be null when the name is the first thing in the text, so a paragraph is
        // made before the name is set.
        EnsureParagraph();
        if (qz::TParagraph* par = CurrentPar()) par->SetName(Narrow(TrimBlanks(text_)));
      }
      break;
    case rdsCellName:
    case rdsCellCommand:
      EnsureParagraph();
      if (qz::TParagraph* par = CurrentPar())
        par->SetStringAttr(closing->DestState == rdsCellName ? attr::PAR_NAME : attr::PAR_COMMAND, text_);
      break;
    case rdsInfoValue:
      InfoValueEnd();
      break;
    case rdsBinData:
      BinaryDataEnd();
      break;
    case rdsFootnote:
      FootnoteEnd();
      break;
    case rdsBookmark:
      BookmarkEnd(bookmarkStart_);
      break;
    case rdsElementName:
      elementName_ = Narrow(TrimBlanks(text_));
      break;
    case rdsMergePar:
      mergeParText_ = text_;
      break;
    case rdsParPicture:
      pendingParPicture_ = Narrow(TrimBlanks(text_));
      break;
    case rdsListLevel:
    case rdsLevelText:
      ListDestinationEnd(closing->DestState);
      break;
    case rdsOldNumbering:
    case rdsOldNumberText:
    case rdsSectionLevel:
      OldNumberingEnd(closing->DestState);
      break;
    case rdsFormFieldText:
      // FieldResultStart uses both texts for a FORMTEXT field, so these groups must close before
      // the field's result begins. The name is trimmed; the default keeps its blanks because it is
      // content.
      if (formFieldPart_ == dFormFieldName) formFieldName_ = Narrow(TrimBlanks(text2_));
      if (formFieldPart_ == dFormFieldDefault) formFieldDefault_ = Narrow(text2_);
      break;
    default:
      break;
  }
  // A group that closes while still in the instruction state has been dealt with by
  // FieldInstructionEnd above and must not add its object a second time.
  if (closing->Field != nullptr && closing->DestState != rdsFieldInstruction) FieldEnd(closing);
}

// ---------------------------------------------------------------- characters of destinations

void TQZRTFReader::AddToText(std::u16string& target, std::int32_t code, bool isUnicode) const {
  // Zero and negative codes add nothing, so no null character can get into a name or a command.
  if (code < 1) return;
  // In code page 1252 the bytes 0x80 to 0x9F are not their own Unicode numbers: 0x80 is the euro
  // sign, U+20AC. A code already given as Unicode must not pass through the table again.
  if (!isUnicode && code < 256 && codePage_ == 1252)
    target += Cp1252ToUnicode(static_cast<std::uint8_t>(code));
  else
    target += static_cast<char16_t>(code);
}

// Searches from the current group outwards, so in nested fields the innermost one answers. The
// group's stack entry owns the state; the pointer is good only until FieldEnd takes it away. Null
// means that no field is open.
TQZRTFFieldState* TQZRTFReader::NearestField() const {
  for (TQZRTFReaderStack* state = group_; state != nullptr; state = state->Parent)
    if (state->Field != nullptr) return state->Field.get();
  return nullptr;
}

// ---------------------------------------------------------------- fields

void TQZRTFReader::FieldStart(std::int32_t value) {
  // Inside a field group the value 2 opens nothing: it marks the field already open, whose merge
  // objects then get kQZObjModeFormField.
  if (group_->FieldGroup && value == 2) {
    if (TQZRTFFieldState* field = NearestField()) field->Mark = 2;
    return;
  }
  // A second field opened by the same group is ignored; its text stays the field's.
  if (group_->FieldOpenedHere) return;
  group_->FieldOpenedHere = true;
  // The destinations for instruction, parameter and result all test this flag and do nothing
  // special without it.
  group_->FieldGroup = true;
  formFieldName_.clear();
  text_.clear();
  group_->Field = std::make_unique<TQZRTFFieldState>();
  group_->Field->Mark = value == 2 ? 2 : 1;
  group_->DestState = rdsField;
}

// Adds one end of a pair. With pairNumber 0 the object gets a new number, which the caller keeps;
// the closing end is then added with that same number. Gives null if no object could be added, and
// the callers have to check for it.
qz::doc::TQZTextObj* TQZRTFReader::AddPairedObject(std::uint8_t type, const AnsiString& name, bool closing,
                                                   const AnsiString& source, std::int32_t pairNumber) {
  EnsureParagraph();
  qz::doc::TQZTextObj* object = AddTextObj(type, name, true, closing, source);
  if (object == nullptr) return nullptr;
  if (pairNumber != 0)
    object->SetPairNumber(pairNumber);
  else
    object->NewPairNumber();
  return object;
}

void TQZRTFReader::FieldResultStart() {
  // The caller must have made sure that a field is open; DestinationStart tests NearestField
  // before it comes here.
  TQZRTFFieldState& field = *NearestField();
  AnsiString name;
  std::u16string command;
  SplitInstruction(field.Instruction, name, command);
  name = qz::UpperCaseAscii(name);
  // The result has a group of its own, so its first character must not open the merge field once
  // more through MergeResultBegins.
  field.MergeResultBegun = false;
  // With rdsFieldResult the result is collected in text_, and FieldEnd stores it as the object's
  // StyleName. With rdsField it flows into the document, between an opening and a closing object.
  std::uint8_t state = rdsFieldResult;
  std::size_t at = 0;
  if (name.empty()) {
    // A field without an instruction is its result.
    state = rdsField;
  } else if (IsOneOf(name, {"PAGE", "NEXTPAGE", "PRIORPAGE", "PARNUM", "NUMPAGES", "DATE", "TIME", "SYMBOL", "PAGEREF"})) {
    text_.clear();
  } else if (name == "HYPERLINK") {
    std::u16string source = NextWord(command, at);
    std::int32_t param = 0;
    // A backslash and one character is a switch in front of the target. For \l the parameter is
    // 1000 + 108 = 1108, and the next word is the target. The size test keeps a longer word that
    // starts with a backslash as the target itself.
    if (source.size() == 2 && source[0] == u'\\' && source[1] < 128) {
      param = 1000 + source[1];
      source = NextWord(command, at);
    }
    if (qz::doc::TQZTextObj* link = AddPairedObject(qz::qzobjHyperlink, "HYPERLINK", false, Narrow(source), 0)) {
      link->IParam = param;
      field.PairNumber = link->PairNumber;
      // FieldEnd adds the closing object only if this is set, and repeats the link's source from
      // it.
      field.Opening = link;
    }
    state = rdsField;
  } else if (name == "MERGEFIELD" || name == "FORMTEXT") {
    state = rdsField;
    // Without merge fields no objects are added, but the state is still rdsField, so the result
    // stays in the document as plain text.
    if (!NoMergeFields) {
      const bool form = name == "FORMTEXT";
      std::u16string mergeName, switches;
      SplitMergeCommand(command, mergeName, switches);
      AnsiString objectName = Narrow(mergeName);
      // The name from the form field's own group goes before the one in the command.
      if (form && !formFieldName_.empty()) objectName = formFieldName_;
      if (qz::doc::TQZTextObj* merge = AddPairedObject(qz::doc::qzobjMergeField, objectName, false, form ? "" : Narrow(switches), 0)) {
        if (form || field.Mark == 2) merge->Mode |= qz::doc::kQZObjModeFormField;
        // For a form field this is its default text. For a merge field text_ still holds the field
        // parameter, which is why it is not cleared in this branch.
        merge->StyleName = form ? formFieldDefault_ : Narrow(text_);
        field.PairNumber = merge->PairNumber;
        field.Opening = merge;
        // MergeResultBegins compares the next merge field with this one to recognise a repetition
        // of the same name.
        lastMerge_ = merge;
        lastMergeMarked_ = false;
      }
      if (form) {
        // Mark 2 lets FieldEnd flag the closing object like the opening one. Name and default are
        // cleared so that a following form field without its own does not take these over.
        field.Mark = 2;
        formFieldName_.clear();
        formFieldDefault_.clear();
      }
    }
  } else if (name == "TOC") {
    // The hyperlink switch the writer puts first is not one of the field's own.
    std::size_t switches = 0;
    // For \h \o "1-3" the source becomes \o "1-3". If the first word is anything else, the
    // position goes back to 0 and the whole command is kept.
    if (NextWord(command, switches) != u"\\h") switches = 0;
    const std::u16string source(TrimBlanks(std::u16string_view(command).substr(switches)));
    if (qz::doc::TQZTextObj* toc = AddPairedObject(qz::doc::qzobjMergeField, "__TOC__", false, Narrow(source), 0)) {
      field.PairNumber = toc->PairNumber;
      field.Opening = toc;
    }
    state = rdsField;
  } else if (name == "INCLUDEPICTURE") {
    // The picture is added before the result is read. The result's text is then collected, and
    // FieldEnd completes this object through Pending without adding another.
    field.Pending = ReadIncludePicture(Narrow(command));
    text_.clear();
  } else {
    EnsureParagraph();
    field.Pending = AddTextObj(qz::doc::qzobjTextObject, name, false, false, Narrow(command));
    text_.clear();
  }
  group_->DestState = state;
}

// Runs when the instruction's group closes, while the field may still wait for its result.
void TQZRTFReader::FieldInstructionEnd(TQZRTFReaderStack* closing) {
  // If the closing group opened the field itself, the state is its own; otherwise it belongs to
  // one of the groups around it. The search starts at the closing entry and not at group_.
  TQZRTFFieldState* field = closing->Field.get();
  if (field == nullptr)
    for (TQZRTFReaderStack* state = closing->Parent; state != nullptr && field == nullptr; state = state->Parent)
      field = state->Field.get();
  if (field == nullptr) return;
  AnsiString name;
  std::u16string command;
  SplitInstruction(field->Instruction, name, command);
  if (name == "MERGEFIELD") {
    // If no result group follows, the next character of the field is its result, and
    // MergeResultBegins opens the field with it. FieldResultStart takes the flag back.
    field->MergeResultBegun = true;
  } else if (closing->Field != nullptr && !name.empty()) {
    // The instruction had no group of its own: the field is one object and ends here.
    EnsureParagraph();
    AddTextObj(qz::doc::qzobjTextObject, name, false, false, Narrow(command));
    field->Done = true;
  }
}

// The first character of a merge field's result without a result group: it opens the field.
void TQZRTFReader::MergeResultBegins(TQZRTFFieldState& field, std::int32_t code, bool isUnicode) {
  // Cleared first, so that only one character takes this path and the rest of the result is
  // handled as text.
  field.MergeResultBegun = false;
  AnsiString name;
  std::u16string command;
  SplitInstruction(field.Instruction, name, command);
  std::u16string wideName, switches;
  SplitMergeCommand(command, wideName, switches);
  const AnsiString mergeName = Narrow(wideName);
  // A field with the same name as the last merge field adds no second pair. It marks the earlier
  // opening object as a form field, and lastMergeMarked_ tells FieldEnd to add no closing object
  // for this one.
  if (lastMerge_ != nullptr && lastMerge_->Name == mergeName) {
    lastMerge_->Mode |= qz::doc::kQZObjModeFormField;
    lastMergeMarked_ = true;
    AddDocumentChar(code, isUnicode, true);
    return;
  }
  if (NoMergeFields) {
    AddDocumentChar(code, isUnicode, true);
    return;
  }
  qz::doc::TQZTextObj* merge = AddPairedObject(qz::doc::qzobjMergeField, mergeName, false, Narrow(switches), 0);
  if (merge == nullptr) return;
  std::u16string first;
  AddToText(first, code, isUnicode);
  // The first character goes into StyleName and not into the text. With «Name» as result, the
  // opening bracket ends up here and FieldEnd removes the closing one, so that only Name stands
  // between the two objects.
  merge->StyleName = Narrow(first);
  field.PairNumber = merge->PairNumber;
  field.Opening = merge;
  field.FromFirstChar = true;
  lastMerge_ = merge;
  lastMergeMarked_ = false;
}

// Ends a field in one of three ways: it completes the object FieldResultStart left in Pending,
// adds a single object from the instruction, or adds the closing end of a pair.
void TQZRTFReader::FieldEnd(TQZRTFReaderStack* closing) {
  // Takes the state off the stack entry, so it is freed on every return and NearestField no longer
  // finds it there.
  std::unique_ptr<TQZRTFFieldState> owned = std::move(closing->Field);
  TQZRTFFieldState& field = *owned;
  if (field.Done) {
    fieldOpen_ = fieldClose_ = 0;
    return;
  }
  AnsiString written;
  std::u16string command;
  SplitInstruction(field.Instruction, written, command);
  const AnsiString name = qz::UpperCaseAscii(written);
  // An IParam already set stays, such as the 1000 and more of a link's switch. The three values
  // are then reset, otherwise the next object would take them too.
  const auto takeParams = [this](qz::doc::TQZTextObj* object) {
    if (object == nullptr) return;
    if (object->IParam == 0) object->IParam = iParam_;
    ApplyObjectFlags(frameParam_, modeParam_, object);
    iParam_ = frameParam_ = modeParam_ = 0;
  };
  // Comes before the names are compared: the object exists already, and the branches below would
  // add it again.
  if (field.Pending != nullptr) {
    field.Pending->StyleName = Narrow(text_);
    takeParams(field.Pending);
    return;
  }
  qz::doc::TQZTextObj* closingObject = nullptr;
  if (IsOneOf(name, {"PAGE", "NEXTPAGE", "PRIORPAGE", "PARNUM", "NUMPAGES", "DATE", "TIME"})) {
    EnsureParagraph();
    if (qz::doc::TQZTextObj* object = AddTextObj(qz::doc::qzobjTextObject, written, false, false, Narrow(command)))
      object->StyleName = Narrow(text_);
  } else if (name == "SYMBOL") {
    EnsureParagraph();
    AddTextObj(qz::doc::qzobjTextObject, "SYMBOL", false, false, Narrow(command));
  } else if (name == "FORMCHECKBOX") {
    EnsureParagraph();
    AddTextObj(qz::doc::qzobjTextObject, "FORMCHECKBOX", false, false, AnsiString(1, '\xE0'));
  } else if (name == "HYPERLINK") {
    // Without an opening object, as when AddPairedObject failed, a closing one would have no
    // partner and is not added.
    if (field.PairNumber != 0 && field.Opening != nullptr)
      closingObject = AddPairedObject(qz::qzobjHyperlink, "HYPERLINK", true, field.Opening->StoredSource(), field.PairNumber);
  } else if (name == "TOC") {
    if (field.PairNumber != 0) closingObject = AddPairedObject(qz::doc::qzobjMergeField, "__TOC__", true, "", field.PairNumber);
  } else if (name == "PAGEREF") {
    // For the command mark1 \h the text before the backslash is cut out and trimmed to mark1.
    // Without a switch, find gives npos and the whole command is the target.
    std::u16string target = command.substr(0, command.find(u'\\'));
    EnsureParagraph();
    AddTextObj(qz::doc::qzobjReference, Narrow(WithoutQuotes(target)), false, false, Narrow(text_));
  } else if (name == "MERGEFIELD" || name == "FORMTEXT") {
    // MergeResultBegins only marked the earlier field for this one, so there is no pair to close.
    if (lastMergeMarked_) {
      lastMergeMarked_ = false;
      return;
    }
    // A merge field whose result never began still becomes a pair: its opening object is added now
    // and the closing one follows at once, with nothing between them.
    if (field.PairNumber == 0 && !NoMergeFields) {
      std::u16string mergeName, switches;
      SplitMergeCommand(command, mergeName, switches);
      if (qz::doc::TQZTextObj* merge =
              AddPairedObject(qz::doc::qzobjMergeField, Narrow(mergeName), false, Narrow(switches), 0)) {
        field.PairNumber = merge->PairNumber;
        field.Opening = merge;
      }
    }
    if (NoMergeFields || field.Opening == nullptr) return;
    qz::TParagraph* par = CurrentPar();
    if (field.FromFirstChar && par != nullptr && par->CharCount > 0) {
      // Only a matching pair is removed: the last character goes when the first one, kept in
      // StyleName, was its counterpart. A result such as "<Name" without the closing sign keeps
      // all its characters.
      const AnsiString& open = field.Opening->StyleName;
      const char16_t last = par->CharAt(par->CharCount - 1);
      if ((open == "\xAB" && last == u'\u00BB') || (open == "<" && last == u'>') || (open == "[" && last == u']'))
        par->DeleteChar(par->CharCount - 1);
    }
    // A result may end with a table. Its paragraph cannot take the closing object, so a new
    // paragraph is started for it.
    if (par != nullptr && par->IsTable()) StartNextParagraph();
    // The name comes from the opening object and not from the command, so both ends of the pair
    // always agree.
    closingObject = AddPairedObject(qz::doc::qzobjMergeField, field.Opening->Name, true, "", field.PairNumber);
    if (closingObject != nullptr && field.Mark == 2) closingObject->Mode |= qz::doc::kQZObjModeFormField;
  } else if (name == "INCLUDEPICTURE") {
    // Reached only if the field had no result group; with one, the picture was already added in
    // FieldResultStart and completed through Pending.
    takeParams(ReadIncludePicture(Narrow(command)));
    return;
  } else if (name == "VEVIZARIDE") {
    CustomFieldEnd(command);
  } else if (!name.empty()) {
    EnsureParagraph();
    if (qz::doc::TQZTextObj* object = AddTextObj(qz::doc::qzobjTextObject, name, false, false, ""))
      object->SetParams(Narrow(command));
  }
  if (closingObject != nullptr) {
    // The opening object must get the value first, since takeParams sets iParam_ back to 0.
    if (field.Opening != nullptr && field.Opening->IParam == 0) field.Opening->IParam = iParam_;
    takeParams(closingObject);
  }
}

// An object of the document's own kinds, written as its description. An opening one is
// numbered by "\\qzfopen" and waits for the field that closes it by the same number.
void TQZRTFReader::CustomFieldEnd(const std::u16string& command) {
  // Copied before they are reset, so that the numbers count for this field alone and not for a
  // later one.
  const std::int32_t open = fieldOpen_, close = fieldClose_;
  DropSpanLook();
  fieldOpen_ = fieldClose_ = 0;
  constexpr std::uint32_t kPairBits = qz::kQZObjModePaired | qz::kQZObjModeOpening | qz::kQZObjModeClosing;
  if (close > 0 && open <= 0) {
    const auto listed = std::find_if(openFieldObjects_.begin(), openFieldObjects_.end(),
                                     [close](const auto& entry) { return entry.first == close; });
    // A closing number that was never opened, or was already closed, adds nothing: the entry is
    // erased with its first close.
    if (listed == openFieldObjects_.end()) return;
    qz::doc::TQZTextObj* opening = listed->second;
    openFieldObjects_.erase(listed);
    // The number 0 gives the closing object a new pair number, which is then copied to the opening
    // one. The numbers in the file only connect the two while reading.
    qz::doc::TQZTextObj* closing = AddPairedObject(opening->ObjType, opening->Name, true, "", 0);
    if (closing == nullptr) return;
    // Only now does the opening object become one half of a pair. Until then it had none of these
    // bits, so an object whose closing field never comes stays a single object.
    opening->Mode = (opening->Mode & ~kPairBits) | qz::kQZObjModePaired | qz::kQZObjModeOpening;
    opening->SetPairNumber(closing->PairNumber);
    return;
  }
  EnsureParagraph();
  qz::doc::TQZTextObj* object = AddTextObj(qz::qzobjCustom, "", false, false, "");
  if (object == nullptr) return;
  // The object starts as qzobjCustom and the description can give it another type, which is why
  // ObjType is tested only after this.
  object->SetDescription(Narrow(command));
  object->Mode &= ~kPairBits;
  if (open <= 0) return;
  if (object->ObjType == qz::qzobjSPANStyle) {
    // Remembers the look before the span begins. DropSpanLook puts it back when the next field of
    // this kind comes, whether it opens or closes.
    StoredAttr().GetAttrRecord(spanLookBefore_);
    spanLookDue_ = true;
  }
  // A number used again names the newer object.
  std::erase_if(openFieldObjects_, [open](const auto& entry) { return entry.first == open; });
  // The list is limited to 10000 waiting objects. One more is still added to the document, but it
  // cannot be paired later.
  if (openFieldObjects_.size() < 10000) openFieldObjects_.emplace_back(open, object);
}

// Puts back the remembered look at most once; without a remembered one it does nothing, so it may
// be called at any time.
void TQZRTFReader::DropSpanLook() {
  if (!spanLookDue_) return;
  spanLookDue_ = false;
  StoredAttr().SetAttrRecord(spanLookBefore_);
}

// Adds the image object first and loads the picture into it afterwards. If nothing is loaded, the
// object still stays in the text with the file name as its source. Gives null only if the object
// itself could not be added.
qz::doc::TQZTextObj* TQZRTFReader::ReadIncludePicture(const AnsiString& command) {
  const std::u16string wide = pw::AnsiToWide(command);
  std::size_t at = 0;
  std::u16string file = NextWord(wide, at);
  // Turns each doubled backslash into one: pics\\a.png becomes pics\a.png. Because i moves on
  // after the erase, four in a row become two and not one.
  for (std::size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == u'\\' && file[i + 1] == u'\\') file.erase(i, 1);
  const AnsiString fileName = Narrow(file);
  EnsureParagraph();
  qz::doc::TQZTextObj* object = AddTextObj(qz::qzobjImage, "", false, false, fileName);
  if (object == nullptr) return nullptr;
  const std::int32_t width = std::min(SwitchNumber(wide, u"w"), kRtfMaxPictureTwips);
  const std::int32_t height = std::min(SwitchNumber(wide, u"h"), kRtfMaxPictureTwips);
  object->SetWidth(width);
  object->SetHeight(height);
  const std::int32_t mode = SwitchNumber(wide, u"pm");
  // The switches for position and wrapping are read only for modes 1 and 2. SwitchNumber gives 0
  // for a missing switch, so such an object keeps the placement it was created with.
  if (mode == 1 || mode == 2) {
    object->SetPositionMode(mode);
    object->SetRelX(std::min(SwitchNumber(wide, u"px"), kRtfMaxPictureTwips));
    object->SetRelY(std::min(SwitchNumber(wide, u"py"), kRtfMaxPictureTwips));
    const std::int32_t wrap = SwitchNumber(wide, u"pw");
    if (wrap >= 1 && wrap <= 5) object->SetWrap(wrap);
  }
  // A pasted text never makes the program read a file; a loaded one only inside its folder.
  if (!ClipboardOperation && !fileName.empty() && Document()->LoadImage(this, LoadPath, object, fileName)) {
    if (auto* picture = dynamic_cast<qz::doc::TQZObject*>(object->GetObjRef())) {
      // The size the field gives wins over the picture's own.
      object->Width = width > 0 && height > 0 ? width : picture->GetNaturalWidth();
      // Both measures have to be given: with \w1200 alone the height is 0, and width and height
      // both come from the picture.
      object->Height = width > 0 && height > 0 ? height : picture->GetNaturalHeight();
      picture->StreamName = fileName;
    }
  }
  CollectObject(object);
  return object;
}

// Only stores the numbers. They wait until an object takes them: the pair numbers in
// CustomFieldEnd, the others in FieldEnd or, for frame and mode, in PositionShapeObject.
void TQZRTFReader::ObjectParamWord(std::int32_t id, std::int32_t value) {
  switch (id) {
    case aFieldOpen: fieldOpen_ = value; break;
    case aFieldClose: fieldClose_ = value; break;
    case pIParam: iParam_ = value; break;
    case pFrameParam: frameParam_ = value; break;
    case pModeParam: modeParam_ = value; break;
    default: break;
  }
}

void TQZRTFReader::ApplyObjectFlags(std::int32_t frame, std::int32_t mode, qz::doc::TQZTextObj* object) {
  if (object == nullptr) return;
  // Only the low four bits of the frame count, and they are added to those already set. Nothing in
  // this method clears a flag.
  object->SetFrame(static_cast<std::uint8_t>(object->Frame() | (frame & 15)));
  // Bit n of the written mode stands for entry n. A mode of 5 has bits 0 and 2 and so sets 0x20000
  // and 0x800. The order of the entries is therefore part of the file format.
  static constexpr std::uint32_t kModeBits[] = {0x20000, 0x400, 0x800, 0x1000, 0x2000, 0x8000, 0x10000, 0x40000};
  for (int bit = 0; bit < 8; ++bit)
    if ((mode & (1 << bit)) != 0) object->Mode |= kModeBits[bit];
}

// ---------------------------------------------------------------- pictures

void TQZRTFReader::PictureStart() {
  // Everything read for an earlier picture is dropped here, so a name, position or half byte
  // cannot pass from one picture to the next.
  picture_ = std::make_unique<qz::doc::TQZPictureInput>();
  pictureActive_ = true;
  pictureBinary_ = false;
  // -1 means that no first digit of a byte is waiting; 0 would be a digit.
  pictureNibble_ = -1;
  pictureName_.clear();
  pictureSource_.clear();
  picturePosMode_ = pictureX_ = pictureY_ = pictureWrap_ = 0;
  pictureObjMode_ = pictureFrame_ = pictureTag_ = 0;
  pictureObjModeRead_ = false;
  pictureExtra_.clear();
  group_->InShapeResult = false;
}


// Sorts the words of a picture group: object parameters and shape words are passed on, the rest is
// kept for PictureEnd. The first two are taken even without an active picture, since they are
// stored outside picture_.
void TQZRTFReader::PictureWord(std::int32_t id, std::int32_t value) {
  if (id == pIParam || id == pFrameParam || id == pModeParam) {
    ObjectParamWord(id, value);
    return;
  }
  // Relies on the shape ids lying together, from pShpLeft to pShpFlags. A new shape word has to
  // get an id inside this range.
  if (id >= pShpLeft && id <= pShpFlags) {
    ShapeWord(id, value);
    return;
  }
  if (!pictureActive_ || picture_ == nullptr) return;
  qz::doc::TQZPictureInput& in = *picture_;
  // Numbers in a file can be of any size, so each measure is limited as it is read. A negative
  // pixel size becomes 0, while twips for cropping and position may be negative.
  const auto pixels = [](std::int32_t v) { return std::clamp(v, 0, kRtfMaxPicturePixels); };
  const auto twips = [](std::int32_t v) { return std::clamp(v, -kRtfMaxPictureTwips, kRtfMaxPictureTwips); };
  switch (id) {
    case aPictureKind: in.Kind = value; break;
    case pMetafile:
      in.Kind = 7;
      in.MappingMode = value;
      break;
    case pPMMetafile:
      in.Kind = 8;
      in.MappingMode = value;
      break;
    case pDIBitmap: if (value == 0) in.Kind = 9; break;
    case pWBitmap: if (value == 0) in.Kind = 10; break;
    case pBitsPerPixel: in.BitsPerPixel = std::clamp(value, 1, 32); break;
    case pPlanes: in.Planes = std::clamp(value, 1, 4); break;
    case pPicW:
      in.PicW = pixels(value);
      in.SizeGiven = true;
      break;
    case pPicH:
      in.PicH = pixels(value);
      in.SizeGiven = true;
      break;
    case pGoalW: in.GoalW = std::clamp(value, 0, kRtfMaxPictureTwips); break;
    case pGoalH: in.GoalH = std::clamp(value, 0, kRtfMaxPictureTwips); break;
    case pScaleX: in.ScaleX = std::clamp(value, 0, kRtfMaxPictureScale); break;
    case pScaleY: in.ScaleY = std::clamp(value, 0, kRtfMaxPictureScale); break;
    case pCropL: in.CropLeft = twips(value); break;
    case pCropT: in.CropTop = twips(value); break;
    case pCropR: in.CropRight = twips(value); break;
    case pCropB: in.CropBottom = twips(value); break;
    case pTag: pictureTag_ = value; break;
    case pPosPar: picturePosMode_ = 1; break;
    case pPosPage: picturePosMode_ = 2; break;
    // Before version 5 the number did not include the page's left margin: 200 with a margin of
    // 1440 becomes 1640. ProducerVersion comes from the generator text, which has to be read
    // before the pictures.
    case pRelX: pictureX_ = twips(ProducerVersion >= 5 ? value : value + docPage_.Left); break;
    case pOwnRelX: pictureX_ = twips(value); break;
    case pRelY: pictureY_ = twips(value); break;
    case pWrap: pictureWrap_ = value; break;
    case pObjMode:
      pictureObjMode_ = value;
      // Tells a written mode of 0 from no mode at all. Only a written one replaces the object's
      // mode bits in PictureEnd.
      pictureObjModeRead_ = true;
      break;
    case pObjFrame: pictureFrame_ = value; break;
    // The limit is one full turn in either direction, at 65536 units to the degree.
    case pRotation: in.Rotation = std::clamp(value, -360 * 65536, 360 * 65536); break;
    default: break;
  }
}

// Hexadecimal picture data in one pass up to the next control byte.
void TQZRTFReader::PictureHexRun() {
  const std::string_view ready = PeekInput();
  std::size_t n = 0;
  std::string& data = picture_->Data;
  for (; n < ready.size(); ++n) {
    const char c = ready[n];
    // Stops before the control byte, which the reader has to see for itself. A zero byte ends the
    // data only on the clipboard; in a file it is passed over like any other character that is no
    // digit.
    if (c == '\\' || c == '{' || c == '}' || (c == 0 && ClipboardOperation)) break;
    const int digit = HexValue(c);
    if (digit < 0) continue;
    // A byte may be split between two runs. If one run ends with 4 and the next begins with D, the
    // kept digit still gives 0x4D.
    if (pictureNibble_ < 0) {
      pictureNibble_ = digit;
    } else {
      data += static_cast<char>((pictureNibble_ << 4) | digit);
      pictureNibble_ = -1;
    }
  }
  // Takes exactly the bytes looked at, including those passed over, and leaves the control byte as
  // the next input.
  ConsumeInput(n);
}

void TQZRTFReader::PictureBinary(std::int32_t count) {
  // The first binary block replaces hexadecimal data gathered so far; later blocks of the same
  // picture no longer clear it.
  if (!pictureBinary_) {
    pictureBinary_ = true;
    picture_->Data.clear();
  }
  SkipBinary(count, &picture_->Data);
}

// Builds the object from the gathered data, adds it to the text, then sets size, linked file,
// position and mode. Data that cannot be read gives no object, but reading of the document goes
// on.
void TQZRTFReader::PictureEnd() {
  if (!pictureActive_ || picture_ == nullptr) return;
  pictureActive_ = false;
  // Ownership moves to this call, so the picture's data is freed on every return below.
  std::unique_ptr<qz::doc::TQZPictureInput> in = std::move(picture_);
  if (NoImages) return;
  // Each image read from native data announces one copy of itself. The next picture of another
  // kind is taken to be that copy, is counted off and left out, so that the image does not appear
  // twice.
  if (nativeObjectFollows_ > 0 && in->Kind != 1) {
    // The picture a native object wrote of itself for other readers.
    --nativeObjectFollows_;
    return;
  }
  std::unique_ptr<qz::doc::TQZObject> object;
  if (in->Kind == 1) {
    try {
      pw::TMemoryStream data;
      data.Write(in->Data.data(), static_cast<std::int32_t>(in->Data.size()));
      std::int32_t tag = 0, height = 0, width = 0;
      AnsiString name;
      object.reset(qz::doc::ReadObjectFromStream(Document(), data, tag, height, width, name));
      // Only a picture writes a copy of itself for other readers behind its own data.
      if (dynamic_cast<qz::doc::TQZOCustomImage*>(object.get()) != nullptr) ++nativeObjectFollows_;
    } catch (const std::exception&) {
      // An exception from damaged data ends here: the picture counts as failed, and the rest of
      // the document is still read.
      object.reset();
    }
  } else {
    const char* className = nullptr;
    // Several kinds share one class: 2, 9 and 10 are read as BMP, 3 and 8 as EMF. A kind without a
    // case leaves className null and the picture fails.
    switch (in->Kind) {
      case 2: case 9: case 10: className = "BMP"; break;
      case 3: case 8: className = "EMF"; break;
      case 4: className = "PNG"; break;
      case 5: className = "JPG"; break;
      case 6: className = "PICT"; break;
      case 7: className = "WMF"; break;
      default: break;
    }
    if (className != nullptr) {
      try {
        object.reset(qz::doc::CreateObjectByName(Document(), className));
        auto* image = dynamic_cast<qz::doc::TQZOCustomImage*>(object.get());
        if (image == nullptr) {
          object.reset();
        } else {
          image->CreatedForClass = className;
          image->FileExtension = className;
          // The image class decides whether it can use the data. If it refuses, the object is
          // deleted and the picture counts as failed.
          if (!image->ReadRTFPicture(*in)) object.reset();
        }
      } catch (const std::exception&) {
        object.reset();
      }
    }
  }
  // Read by DestinationStart, which lets the alternative picture through only after a failure. It
  // has to be set before the return for a missing object.
  pictureFailed_ = object == nullptr;
  if (object == nullptr) return;
  EnsureParagraph();
  qz::doc::TQZTextObj* text = AddTextObj(qz::qzobjImage, pictureName_, false, false, pictureSource_);
  if (text == nullptr) return;
  // The helper only carries a description. The text object is rebuilt from it, and the helper is
  // deleted with the unique_ptr on return.
  if (dynamic_cast<qz::doc::TQZTempSaveTextObjHelper*>(object.get()) != nullptr) {
    // A text object without embedded object: its description makes it again.
    text->SetDescription(object->Extra);
    return;
  }
  // A line is drawn from its text object's type and size alone, so only the measures are taken and
  // the embedded object is dropped.
  if (object->Name == "TQZOHorzLine") {
    text->SetObjType(qz::qzobjHorizontalLine);
    text->Width = object->WidthTW;
    text->Height = object->HeightTW;
    return;
  }
  // Size and stream name are copied first, because after release() the unique_ptr no longer gives
  // access to the object.
  const std::int32_t width = object->WidthTW, height = object->HeightTW;
  const AnsiString streamName = object->StreamName;
  text->SetObjRef(object.release());
  text->Width = width;
  text->Height = height;
  // The source changes to the linked file's name only if that file was loaded; otherwise the
  // picture from the data stays with the source it had.
  if (!streamName.empty() && !ClipboardOperation && Document()->LoadImage(this, LoadPath, text, streamName))
    text->SetSource(streamName);
  CollectObject(text);
  // The shape's placement goes before the picture's own position words, which count only if no
  // shape was read.
  if (shape_.Read) {
    PositionShapeObject(text);
  } else if (picturePosMode_ == 1 || picturePosMode_ == 2) {
    text->SetPositionMode(picturePosMode_);
    text->SetRelX(pictureX_);
    text->SetRelY(pictureY_);
    if (pictureWrap_ >= 0 && pictureWrap_ < 5) text->SetWrap(pictureWrap_);
  }
  if (!shape_.Read && pictureObjModeRead_) {
    // The writer stores the mode as the description's "Mode:" number, the position with it;
    // bits the number has no place for stay as they are.
    const std::uint32_t stored = static_cast<std::uint32_t>(pictureObjMode_);
    // Applied to all bits set, QZStoredToMode gives exactly the mode bits a stored number can
    // express. Those are cleared and set anew from the number, so a flag missing from it is
    // switched off.
    text->Mode = (text->Mode & ~qz::doc::QZStoredToMode(~0u)) | qz::doc::QZStoredToMode(stored);
    if ((text->Mode & qz::doc::kQZObjModeAutoName) != 0)
      if (auto* embedded = dynamic_cast<qz::doc::TQZObject*>(text->GetObjRef())) embedded->MakeAutoName();
  }
  ApplyObjectFlags(pictureFrame_, 0, text);
}

// ---------------------------------------------------------------- shapes

void TQZRTFReader::ResetShapeProps() { shape_ = ShapeValues{}; }

void TQZRTFReader::ShapeWord(std::int32_t id, std::int32_t value) {
  // Any word of this range marks the shape as read, even one whose value is then left out, and
  // PictureEnd will place the picture by shape_.
  shape_.Read = true;
  const auto twips = [](std::int32_t v) { return std::clamp(v, -kRtfMaxPictureTwips, kRtfMaxPictureTwips); };
  switch (id) {
    case pShpLeft: shape_.Left = twips(value); break;
    case pShpTop: shape_.Top = twips(value); break;
    case pShpRight: shape_.Right = twips(value); break;
    case pShpBottom: shape_.Bottom = twips(value); break;
    case pShpHeader: shape_.Header = value != 0; break;
    case pShpByPage:
      // A paragraph reference read earlier is taken back. One that follows wins again, because
      // PositionShapeObject looks at ByPara first.
      shape_.ByPage = true;
      shape_.ByPara = false;
      shape_.VertKind = 1;
      break;
    case pShpByPara: shape_.ByPara = true; break;
    case pShpWrap: shape_.Wrap = value; break;
    case pShpWrapSide: shape_.WrapSide = value; break;
    case pShpBehind: shape_.Behind = value; break;
    case pShpHorzRef:
      // Writers of these versions wrote the reference wrongly.
      if (ProducerVersion >= 5 && ProducerVersion <= 5.2) break;
      shape_.HorzRef = value;
      shape_.HorzKind = value;
      break;
    case pShpPosRelH: shape_.HorzKind = value; break;
    case pShpPosRelV: shape_.VertKind = value; break;
    case pShpAlign: shape_.HorzAlign = value; break;
    // Flags add up over several words; only ResetShapeProps clears them.
    case pShpFlags: shape_.Flags |= value; break;
    default: break;
  }
}

// Turns the shape's values into position, wrapping and mode of the text object. Called from
// PictureEnd once the object has its own size.
void TQZRTFReader::PositionShapeObject(qz::doc::TQZTextObj* object) {
  // The edges may be written in reverse: Left 3000 and Right 1000 give x = 1000, and the width
  // further down is the absolute value, 2000.
  std::int32_t x = std::min(shape_.Left, shape_.Right);
  const std::int32_t y = std::min(shape_.Top, shape_.Bottom);
  // With reference 2 the left margin is added: an edge at 300 and a margin of 1440 give 1740.
  if (shape_.HorzRef == 2) x += docPage_.Left;
  if (shape_.Behind == 1) object->Mode |= 0x20000;
  // The paragraph goes before the page. If neither was given, a picture inside a shape picture
  // group gets mode 0 and any other one mode 2.
  if (shape_.ByPara) {
    object->SetPositionMode(1);
  } else if (shape_.ByPage || !group_->InShapePicture) {
    object->SetPositionMode(2);
  } else {
    object->SetPositionMode(0);
  }
  object->SetRelX(x);
  object->SetRelY(y);
  // 3 stays if the wrapping has no case here. Wrap 1 gives 6; for 2, 4 and 5 the side decides, so
  // Wrap 2 with side 1 ends as 1.
  std::int32_t wrap = 3;
  if (shape_.Wrap == 1) {
    wrap = 6;
  } else if (shape_.Wrap == 2 || shape_.Wrap == 4 || shape_.Wrap == 5) {
    switch (shape_.WrapSide) {
      case 0: wrap = 4; break;
      case 1: wrap = 1; break;
      case 2: wrap = 2; break;
      default: wrap = 0; break;
    }
  }
  object->SetWrap(wrap);
  switch (shape_.HorzAlign) {
    case 1: object->Mode |= 0x1000; break;  // in the margin
    case 2: object->Mode |= 0x800; break;   // centred
    case 3: object->Mode |= 0x400; break;   // right
    default: break;
  }
  if ((shape_.Flags & 1) != 0) object->Mode |= 0x80000;  // no automatic size
  ApplyObjectFlags(frameParam_, modeParam_, object);
  // Used up here, so that FieldEnd does not give the same flags to the next object.
  frameParam_ = modeParam_ = 0;
  const std::int32_t width = shape_.Right - shape_.Left, height = shape_.Bottom - shape_.Top;
  // The shape's size serves only an object without any size of its own; a single known measure is
  // enough to keep it.
  if (width != 0 && height != 0 && object->Width == 0 && object->Height == 0) {
    object->Width = std::abs(width);
    object->Height = std::abs(height);
  }
  shape_.HorzKind = shape_.VertKind = shape_.HorzRef = 2;
  shape_.ByPara = true;
}

// ---------------------------------------------------------------- paragraph pictures

void TQZRTFReader::ApplyParPicture() {
  if (pendingParPicture_.empty()) return;
  // Taken out before anything can fail, so a picture that cannot be loaded is tried once and not
  // again at the next paragraph. The clear is needed because a moved string need not be empty.
  const AnsiString name = std::move(pendingParPicture_);
  pendingParPicture_.clear();
  qz::TParagraph* par = CurrentPar();
  // A paste never makes the program read a file; a loaded document only inside its folder.
  if (par == nullptr || ClipboardOperation) return;
  // LoadImage puts its picture into a text object, so a local one serves as the target and never
  // becomes part of the text.
  qz::doc::TQZTextObj loading;
  loading.Document = Document();
  if (!Document()->LoadImage(this, LoadPath, &loading, name) || loading.GetObjRef() == nullptr) return;
  // A background is painted at the picture's own size unless the paragraph says otherwise.
  if (auto* picture = dynamic_cast<qz::doc::TQZObject*>(loading.GetObjRef());
      picture != nullptr && picture->WidthTW == 0 && picture->HeightTW == 0) {
    picture->WidthTW = loading.Width;
    picture->HeightTW = loading.Height;
  }
  par->SetBackgroundObject(loading.GetObjRef());
}

// ---------------------------------------------------------------- headers and footers

void TQZRTFReader::HeaderFooterStart(bool footer, std::int32_t range) {
  // SavedBlock is set if this group already switched to a block; a second switch would overwrite
  // the body's saved place. SkipNested makes the groups inside skip too, otherwise their pictures
  // and fields would land in the body.
  if (OnlyBody || ClipboardOperation || SkipNonBody || Inserting() ||
      (LoadRestrictions() & kRtfNoHeadersFooters) != 0 || group_->SavedBlock != nullptr) {
    group_->SkipNested = true;
    group_->DestState = rdsSkip;
    return;
  }
  const auto kind = footer ? qz::doc::qzIsFooter : qz::doc::qzIsHeader;
  // Every range a block can have comes back as it was written ("\qzheader" carries 4 to 9).
  auto blockRange = static_cast<qz::doc::TQZPagePropertyRange>(std::clamp(range, 0, 9));
  const bool facing = (docPage_.Flags & 1) != 0;
  // Without facing pages an odd-page header serves all pages, unless this section already has such
  // a block of the same name. In that case the range stays odd and the block is set aside below.
  if (!facing && blockRange == qz::doc::qzraOnOddPages &&
      Document()->FindBlock(kind, qz::doc::qzraOnAllPages, elementName_, sectionId_) == nullptr)
    blockRange = qz::doc::qzraOnAllPages;
  qz::doc::TQZRTFDataBlock* block = Document()->AddBlock(kind, blockRange, elementName_);
  block->UsedForSectionID = sectionId_;
  blocksRead_.push_back(block);
  // The text of a block that does not apply still has to go somewhere other than the body. It is
  // read into the block as usual, but the block is marked as deleted.
  if (!facing && (blockRange == qz::doc::qzraOnOddPages || blockRange == qz::doc::qzraOnEvenPages ||
                  (blockRange == qz::doc::qzraOnFirstPage && !titlePageSeen_))) {
    block->SetKind(qz::doc::qzIsDeleted);
    block->Range = qz::doc::qzraIgnored;
  }
  // Keeps all that belongs to the body's reading place. LeaveBlock restores the same members, so
  // one added here has to be added there as well.
  auto saved = std::make_unique<TQZRTFSavedBlock>();
  saved->Block = Destination();
  saved->Par = CurrentPar();
  saved->Tables = std::move(tables_);
  saved->BaseLevel = baseLevel_;
  saved->Depth = tableDepth_;
  saved->PendingPageBreak = pendingPageBreak_;
  // A section's headers and footers come after its break: its first paragraph is the body's.
  saved->PendingSection = pendingSection_;
  pendingSection_ = false;
  saved->NextParPending = nextParPending_;
  group_->SavedBlock = std::move(saved);
  // A moved vector need not be empty. The block must start without the body's open tables, or its
  // cells would be added to them; depth -1 says that no table is open.
  tables_.clear();
  baseLevel_ = 0;
  tableDepth_ = -1;
  pendingPageBreak_ = nextParPending_ = false;
  SetDestination(block);
  SetCurrentPar(block->GetFirstPar());
  codePage_ = DefaultCodePage();
  group_->CodePage = codePage_;
  // The group took over the look of the body around it. Attributes, tabs, style and table state
  // are cleared so that the block starts plain.
  group_->DelAttrRange(1, 255);
  group_->ClearTabs();
  group_->SetStyleID(0);
  group_->InTable = false;
  group_->DestState = rdsText;
}

// Counterpart of HeaderFooterStart; the closing group must have a SavedBlock. The clean-up of the
// block comes first, since it works on the current destination, which is then set back to the
// body.
void TQZRTFReader::LeaveBlock(TQZRTFReaderStack* closing) {
  std::unique_ptr<TQZRTFSavedBlock> saved = std::move(closing->SavedBlock);
  // A "\par" at the very end has already begun another paragraph, which would show as an empty
  // line in every header or footer.
  if (lastFound_ != nullptr && lastFound_->Word == "par") DeleteTrailingEmptyParagraph();
  if (qz::doc::TQZRTFDataBlock* block = Destination())
    for (qz::TParagraph* par = block->FirstPar; par != nullptr; par = par->NextSibling) par->TrimCapacity();
  SetDestination(saved->Block);
  SetCurrentPar(saved->Par);
  tables_ = std::move(saved->Tables);
  baseLevel_ = saved->BaseLevel;
  tableDepth_ = saved->Depth;
  pendingPageBreak_ = saved->PendingPageBreak;
  pendingSection_ = saved->PendingSection;
  nextParPending_ = saved->NextParPending;
  codePage_ = DefaultCodePage();
  // Line spacing read in the block must not be joined with a spacing word of the body.
  lastSl_ = 0;
  lastSlMult_ = -1;
  slSeen_ = false;
}

// ---------------------------------------------------------------- footnotes and bookmarks

void TQZRTFReader::FootnoteEnd() {
  qz::TParagraph* par = CurrentPar();
  // Paragraphs for tables and rows hold no text of their own, so a footnote there is dropped.
  if (par == nullptr || par->IsTable() || par->IsRow()) return;
  // The footnote's own mark ("\chftn") was added to the text; it becomes the footnote's.
  const char16_t mark = par->TakeLastChar(true, 0);
  qz::doc::TQZTextObj* note = AddTextObj(qz::doc::qzobjFootnote, "", false, false, Narrow(text_));
  // A blank or a control character is no mark, and StyleName then stays as it was.
  if (note != nullptr && mark > u' ') note->StyleName = Narrow(std::u16string(1, mark));
}

// Adds the bookmark at once if the current paragraph can take it, otherwise holds it back for
// InsertHeldBookmarks. A bookmark without a name is dropped.
void TQZRTFReader::BookmarkEnd(bool start) {
  const AnsiString name = Narrow(TrimBlanks(text_));
  if (name.empty()) return;
  qz::TParagraph* par = CurrentPar();
  // While the next paragraph is still pending, the current one is already finished, and a bookmark
  // added now would stand at its end instead of at the start of the new one.
  if (par != nullptr && par->ParType == qz::ptDiv && !nextParPending_) {
    AddTextObj(qz::qzobjBookmark, name, true, !start, "");
    return;
  }
  // At most 1000 bookmarks wait at a time; further ones are dropped.
  if (heldBookmarks_.size() < 1000) heldBookmarks_.push_back({name, start});
}

void TQZRTFReader::InsertHeldBookmarks() {
  std::vector<std::pair<AnsiString, bool>> held;
  // The member is emptied before the first object is added, so a call made meanwhile finds nothing
  // to insert twice. The order of reading is kept, so a start stays before its end.
  held.swap(heldBookmarks_);
  for (const auto& [name, start] : held) AddTextObj(qz::qzobjBookmark, name, true, !start, "");
}

// ---------------------------------------------------------------- document information

void TQZRTFReader::InfoValueEnd() {
  const AnsiString text = Narrow(text_);
  if (infoName_ == "Generator") {
    // This comes before the tests on variables, because the version is needed even if no variables
    // are loaded: PictureWord and ShapeWord depend on it.
    const std::size_t at = text.find("Scrivlo_");
    if (at != AnsiString::npos) {
      double version = 0;
      std::size_t i = at + 8;
      // The version is read digit by digit: 5.25 gives 5, then 5 + 2 * 0.1 + 5 * 0.01. The bounds
      // on version and scale end the loops on overlong numbers.
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && version < 1e6; ++i) version = version * 10 + (text[i] - '0');
      if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && scale > 1e-9; ++i, scale /= 10)
          version += (text[i] - '0') * scale;
      }
      // A text without a usable number leaves ProducerVersion as it was.
      if (version > 0) ProducerVersion = version;
    }
  }
  if (infoName_.empty() || NoVariables || (LoadRestrictions() & kRtfNoVariables) != 0) return;
  qz::TQZRTFExtraDataCollection* variables = Document()->Variables;
  if (variables == nullptr) return;
  qz::TQZRTFExtraDataItem* item = variables->Find(infoName_, qz::qzxTextVariable);
  if (item == nullptr) {
    // With DontAddRTFVariables no variable is created, and an existing one is changed only if its
    // own options allow loading from RTF.
    if (DontAddRTFVariables) return;
    item = variables->Add();
    item->Name = infoName_;
    item->Mode = qz::qzxTextVariable;
  } else if (DontAddRTFVariables && !item->Options.Contains(qz::TQZRTFExtraDataOption::qzxLoadFromRTF)) {
    return;
  }
  item->Options.Include(qz::TQZRTFExtraDataOption::qzxSaveToRTF);
  item->Text = text;
  // Only the type is noted here; the value stays the text as read. A type number without a case
  // gives qzxDefault.
  switch (propType_) {
    case 3: item->SubType = qz::qzxNumber; break;
    case 11: item->SubType = qz::qzxBoolean; break;
    case 30: item->SubType = qz::qzxString; break;
    case 64: item->SubType = qz::qzxDate; break;
    default: item->SubType = qz::qzxDefault; break;
  }
}

void TQZRTFReader::BinaryDataEnd() {
  if (binaryName_.empty() || NoVariables || (LoadRestrictions() & kRtfNoVariables) != 0) return;
  qz::TQZRTFExtraDataCollection* variables = Document()->Variables;
  if (variables == nullptr) return;
  qz::TQZRTFExtraDataItem* item = variables->Find(binaryName_, qz::qzxBinaryVariable);
  if (item == nullptr && DontAddRTFVariables) return;
  // Reached only when adding is allowed; the test above has already left for a missing item
  // otherwise.
  if (item == nullptr) item = variables->GetDataItem(binaryName_);
  if (item == nullptr) return;
  // A reference into the item: clearing and filling it replaces the variable's former content
  // directly.
  std::vector<std::uint8_t>& data = item->GetData();
  data.clear();
  // Two digits make one byte, and -1 means that none is waiting. 4D 5 gives the single byte 0x4D;
  // a last digit without a partner is dropped.
  int high = -1;
  for (const std::uint8_t byte : binaryData_) {
    const int digit = HexValue(byte);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      data.push_back(static_cast<std::uint8_t>((high << 4) | digit));
      high = -1;
    }
  }
  binaryData_.clear();
}

}  // namespace qz::fmt
