// The RTF reader's tokenizer, group stack and main loop, the routing of characters by
// destination, and what happens at the start and the end of a read.
//
// Group stack: "{" pushes a state that copies its parent's; "}" pops it, restoring the
// parent's character attributes and code page. Paragraph attributes live both on the current
// paragraph and on the group; after a group closes, the next paragraph set-up gives the
// paragraph the attributes of the group now in effect (the re-take mark), so that paragraph
// words inside a closed group do not outlive it.
#include "richtext/formats/rtf_reader.h"

#include <algorithm>
#include <string>

#include "platform/core/stream.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/formats/plain_text.h"
#include "richtext/formats/rtf_words.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::fmt {

using namespace rtf;

namespace {

constexpr std::uint32_t kRtfFontsIgnored = 1u << 7;
constexpr std::uint32_t kRtfFontSizesIgnored = 1u << 8;

// Takes the int of ReadByte, so the -1 at the end of input is no letter and ends a word.
bool RtfIsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct RtfFlagOption {
  std::string_view text;
  bool TQZRTFReader::*flag;
};

// Each text closes with a comma, and SetOptions appends one to the options, so a name matches
// whole and the last option is found as well.
constexpr RtfFlagOption kRtfOptions[] = {
    {"-ignorerowmerge,", &TQZRTFReader::IgnoreRowMerge},
    {"-dontfixattr,", &TQZRTFReader::DontFixAttr},
    {"-ignorerowheight,", &TQZRTFReader::IgnoreRowHeight},
    {"-onlyusedstyles,", &TQZRTFReader::OnlyUsedStyles},
    {"-dontoverwritestyles,", &TQZRTFReader::DontOverwriteStyles},
    {"-ignoretablewidth,", &TQZRTFReader::IgnoreTableWidth},
    {"-ignoresections,", &TQZRTFReader::IgnoreSections},
    {"-ignoretablesetags,", &TQZRTFReader::IgnoreTableSetTags},
    {"-nocharstyles,", &TQZRTFReader::NoCharStyles},
    {"-noparstyles,", &TQZRTFReader::NoParStyles},
    {"-ignorefontstyles,", &TQZRTFReader::IgnoreFontStyles},
    {"-dontuseparstyles,", &TQZRTFReader::DontUseParStyles},
};

}  // namespace

TQZRTFReaderStack::TQZRTFReaderStack(qz::TQZRTFProps* props, TQZRTFReaderStack* parent)
    : qz::TQZTextStyle(props), Parent(parent) {}

TQZRTFReader::TQZRTFReader(TQZRTFDataCollection* document) : TQZCustomTextReader(document) {}

TQZRTFReader::~TQZRTFReader() = default;

bool TQZRTFReader::IsRTFHeader(std::string_view head) { return head.substr(0, 5) == "{\\rtf"; }

void TQZRTFReader::SetOptions(std::string_view options) {
  const std::size_t dash = options.find('-');
  if (dash != std::string_view::npos) {
    // Only the part from the first dash on is searched, in lower case. Options switch flags on and
    // do not switch them off, so flags set earlier stay; the base class then gets the whole string
    // unchanged.
    std::string lowered = qz::LowerCaseAscii(options.substr(dash));
    lowered += ',';
    for (const RtfFlagOption& option : kRtfOptions)
      if (lowered.find(option.text) != std::string::npos) this->*option.flag = true;
    if (lowered.find("-scrivlo3,") != std::string::npos) ProducerVersion = 3;
    if (lowered.find("-scrivlo4,") != std::string::npos) ProducerVersion = 4;
    if (lowered.find("-scrivlo5,") != std::string::npos) ProducerVersion = 5;
  }
  TQZCustomTextReader::SetOptions(options);
}

qz::TParagraph* TQZRTFReader::GetCurrentPar() {
  if (CurrentPar() == nullptr) EnsureParagraph();
  return CurrentPar();
}

std::int32_t TQZRTFReader::DefaultCodePage() const {
  if (CodePage >= 1) return CodePage;
  return static_cast<std::int32_t>(qz::CharsetToCodePage(0));
}

// The order is fixed: SetUp resets the state, the body is selected before the first character, and
// FinishRead needs the whole input. An exception is traced with its position and passed on, and
// FinishRead does not run.
qz::doc::TQZRTFDataBlock* TQZRTFReader::Parse(pw::TStream& stream) {
  qz::doc::TQZRTFDataBlock* block = TQZCustomTextReader::Parse(stream);
  try {
    SetUp();
    SelectDestination(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "");
    ReadLoop();
    FinishRead();
  } catch (...) {
    Document()->DoTrace(1, "RTF Read error at position " + std::to_string(GetInputPosition()));
    Error = true;
    throw;
  }
  return block;
}

void TQZRTFReader::SetUp() {
  unicodeSkip_ = 1;
  codePage_ = DefaultCodePage();
  defaultFontNumber_ = -1;
  defaultFontIndex_ = -1;
  double size = 0;
  if (BaseAttr == nullptr || !BaseAttr->GetFontSize(size) || size <= 0) size = qz::QZGlobals().DefaultFontSize;
  defaultFontSize_ = size;
  fonts_.clear();
  colors_.clear();
  fontEntry_ = -1;
  lastFound_ = nullptr;
  lastAction_ = -1;
  retake_ = false;
  blocksRead_.clear();

  docPage_ = PageSet{};
  // In twips, 1440 to the inch: a page of 8.5 by 11 inches with margins of 1.25 inches at the
  // sides and 1 inch at top and bottom.
  docPage_.Width = 12240;
  docPage_.Height = 15840;
  docPage_.Left = docPage_.Right = 1800;
  docPage_.Top = docPage_.Bottom = 1440;
  docPage_.DefTab = docPage_.Header = docPage_.Footer = 720;
  sectionPage_ = basePage_ = docPage_;
  sectionSetActive_ = false;
  landscapeSeen_ = sectionLandscape_ = false;
  if (qz::TTextHeader* header = TargetHeader()) {
    header->SetLandscape(false);
    header->SetPageWidth(docPage_.Width);
    header->SetPageHeight(docPage_.Height);
    header->SetLeftMargin(docPage_.Left);
    header->SetRightMargin(docPage_.Right);
    header->SetTopMargin(docPage_.Top);
    header->SetBottomMargin(docPage_.Bottom);
    header->SetDefaultTabstop(docPage_.DefTab);
    header->SetMarginHeader(docPage_.Header);
    header->SetMarginFooter(docPage_.Footer);
  }

  qz::TQZStoredCharAttrInterface& attrs = StoredAttr();
  std::uint32_t ignored = 0;
  if (IgnoreFontSize || (LoadRestrictions() & kRtfFontSizesIgnored) != 0)
    ignored |= 1u << (qz::attr::CharFontSize - 1);
  if (IgnoreFonts || (LoadRestrictions() & kRtfFontsIgnored) != 0) ignored |= 1u << (qz::attr::CharFont - 1);
  // The mask is lifted for the reset and set after it, so that clearing and copying from BaseAttr
  // run with nothing ignored. Bit id - 1 of the mask stands for an attribute id.
  attrs.SetIgnoredIds(0);
  attrs.Clear();
  if (IgnoreFonts && BaseAttr != nullptr) attrs.AssignInterface(BaseAttr);
  attrs.SetIgnoredIds(ignored);
  attrs.GetAttrRecord(startAttr_);

  states_.clear();
  // The root state has no parent, so PopGroup will not close it. A group at depth n uses
  // states_[n].
  states_.push_back(std::make_unique<TQZRTFReaderStack>(Props(), nullptr));
  group_ = states_.front().get();
  group_->CharAttr = startAttr_;
  group_->CodePage = codePage_;
  groupDepth_ = 0;
  ResetShapeProps();
  pendingParPicture_.clear();
  pendingMergeBand_ = 0;
  mergeParText_.clear();
  groupsRead_ = false;
  fieldOpen_ = fieldClose_ = 0;
  openFieldObjects_.clear();
  objectData_.clear();
}

// ---------------------------------------------------------------- main loop

void TQZRTFReader::ReadLoop() {
  // Ends at the end of input, at a zero byte of clipboard data, or when a handler returns false.
  for (;;) {
    // Text, picture data and skipped bytes between specials go in runs.
    if (group_->DestState == rdsPicture && pictureActive_ && !pictureBinary_) {
      PictureHexRun();
    } else if (group_->DestState == rdsSkip) {
      // Even in skipped text backslashes and braces go through the loop: the group's end is found
      // only if nesting is followed, and an escaped brace is no brace. A zero byte of clipboard
      // data is left for the end test below.
      const std::string_view ready = PeekInput();
      std::size_t n = 0;
      while (n < ready.size() && ready[n] != '\\' && ready[n] != '{' && ready[n] != '}' &&
             (ready[n] != 0 || !ClipboardOperation))
        ++n;
      ConsumeInput(n);
    }
    const int c = ReadByte();
    if (c < 0 || (c == 0 && ClipboardOperation)) break;
    if (c == '\\') {
      if (!ReadEscape()) break;
    } else if (c == '{') {
      if (!PushGroup()) break;
    } else if (c == '}') {
      if (!PopGroup()) break;
    } else if (c > 31 || c == 9) {
      // AddCharacter goes first because it makes the paragraph and handles the start of a merge
      // field's result; TextRun just appends to what is there.
      AddCharacter(c, false);
      TextRun();
    }
  }
}

// The plain bytes that follow a character of the text, added at once: they change nothing
// but the paragraph's text.
void TQZRTFReader::TextRun() {
  const std::uint8_t state = group_->DestState;
  if (state != rdsText && state != rdsField && state != rdsNestTableProps) return;
  if (CurrentPar() == nullptr || (codePage_ != 1252 && codePage_ != 0)) return;
  const std::string_view ready = PeekInput();
  if (run_.size() < ready.size()) run_.resize(ready.size());
  char16_t* out = run_.data();
  std::size_t n = 0, k = 0;
  for (; n < ready.size(); ++n) {
    const auto b = static_cast<std::uint8_t>(ready[n]);
    if (b == '\\' || b == '{' || b == '}' || b == 0) break;
    // Control characters other than the tab give nothing but are still consumed, so line breaks in
    // the file do not enter the text.
    if (b >= 128 && codePage_ == 1252)
      out[k++] = Cp1252ToUnicode(b);
    else if (b > 31 || b == 9)
      out[k++] = b;
  }
  AddChars(std::u16string_view(out, k));
  ConsumeInput(n);
}

// False ends the read: the input ended, or a zero byte cut off a word.
bool TQZRTFReader::ReadEscape() {
  const int c = ReadByte();
  switch (c) {
    case -1:
      return false;
    case '\\':
    case '{':
    case '}':
      AddCharacter(c, false);
      return true;
    case '~':
      AddCharacter(160, false);
      return true;
    case '\n':
      AddCharacter(10, false);
      return true;
    case '\r':
      return true;
    case '\t':
      AddCharacter(9, false);
      return true;
    case '_':
      AddCharacter(45, false);
      return true;
    case '-':
      SoftHyphen = true;
      return true;
    case '*':
      return IgnorableDestination();
    case '\'': {
      int value = 0;
      if (ReadHexByte(value))
        AddCharacter(value, false);
      else
        AddCharacter('\'', false);
      return true;
    }
    default:
      break;
  }
  UngetBytes(1);
  std::string word;
  bool hasNumber = false;
  std::int32_t number = 0;
  if (!ReadControlWord(word, hasNumber, number)) return false;
  return HandleWord(word, hasNumber, number);
}

// Reads the letters, an optional number and one delimiter. A delimiter up to 32, such as the space
// in "\b text", belongs to the word; another stays in the input. False means that the input ended
// or a zero byte followed the letters.
bool TQZRTFReader::ReadControlWord(std::string& word, bool& hasNumber, std::int32_t& number) {
  word.clear();
  hasNumber = false;
  number = 0;
  // The letters at hand in one pass, when the byte after them is at hand too; the rest, and
  // every other case, byte by byte.
  const std::string_view ready = PeekInput();
  std::size_t n = 0;
  while (n < ready.size() && RtfIsLetter(static_cast<std::uint8_t>(ready[n]))) ++n;
  if (n < ready.size() && n < static_cast<std::size_t>(kMaxWordLength)) {
    word.resize(n);
    // Setting bit 0x20 makes capitals small, so "\PAR" is looked up as "par".
    for (std::size_t i = 0; i < n; ++i) word[i] = static_cast<char>(ready[i] | 0x20);
    const auto after = static_cast<std::uint8_t>(ready[n]);
    if (after == 0) {
      ConsumeInput(n + 1);
      return false;
    }
    if ((after < '0' || after > '9') && after != '-') {
      ConsumeInput(after <= 32 ? n + 1 : n);
      return true;
    }
    // The number as ReadInteger reads it, when it ends inside the bytes at hand.
    bool negative = false;
    int digits = 0;
    std::int32_t value = 0;
    std::size_t at = n;
    for (; at < ready.size(); ++at) {
      const char ch = ready[at];
      if (ch == '-' && digits == 0) {
        negative = !negative;
      } else if (ch >= '0' && ch <= '9') {
        // Digits after the ninth are consumed but not counted, which keeps the value within 32
        // bits: 12345678901 reads as 123456789.
        if (digits++ < 9) value = value * 10 + (ch - '0');
      } else {
        break;
      }
    }
    if (at < ready.size()) {
      number = negative ? -value : value;
      hasNumber = true;
      ConsumeInput(static_cast<std::uint8_t>(ready[at]) <= 32 ? at + 1 : at);
      return true;
    }
    // The number runs to the edge of the bytes at hand. The letters are consumed and kept in word,
    // and the loop below reads the number again from its start.
    ConsumeInput(n);
  }
  for (;;) {
    const int c = ReadByte();
    if (RtfIsLetter(c)) {
      word += static_cast<char>(c | 0x20);
      if (static_cast<int>(word.size()) == kMaxWordLength) {
        ReadByte();  // the byte after the last letter kept goes with the word
        return true;
      }
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '-') {
      UngetBytes(1);
      number = ReadInteger();
      hasNumber = true;
      const int next = ReadByte();
      if (next > 32) UngetBytes(1);
      return true;
    }
    if (c <= 0) return false;
    if (c > 32) UngetBytes(1);
    return true;
  }
}

bool TQZRTFReader::HandleWord(const std::string& word, bool hasNumber, std::int32_t number) {
  if (word == "u") {
    UnicodeChar(number);
    return true;
  }
  const TQZRTFTagParams* entry = FindRTFTag(word);
  if (entry == nullptr) return true;
  // FinishRead asks whether the last known word was "par"; unknown words do not change it.
  lastFound_ = entry;
  // A word without a number takes the table's default, and so does one whose entry says
  // UseDefault, whatever number the file gives.
  const std::int32_t value = entry->UseDefault || !hasNumber ? entry->DefaultValue : number;
  switch (entry->Kind) {
    case rtfkProperty:
    case rtfkSectionProperty:
      DoAction(entry->ActionId, value, entry->Kind == rtfkSectionProperty);
      break;
    case rtfkDestination:
      // In a skipped group no destination starts, or part of the skipped content would come back
      // into the document.
      if (group_->DestState != rdsSkip) DestinationStart(entry->ActionId, value);
      break;
    case rtfkChar:
      AddCharacter(entry->ActionId, false);
      break;
    default:
      break;
  }
  return true;
}

// After "\*" a destination the table does not know is skipped whole. The one table property let
// through is the character style, which is set without starting a destination.
bool TQZRTFReader::IgnorableDestination() {
  int c = ReadByte();
  while (c >= 0 && c < 33) c = ReadByte();
  if (c != '\\') {
    // Whatever follows the star is read as usual, so that a brace still closes its group.
    if (c >= 0) UngetBytes(1);
    DestinationStart(dSkip, 0);
    return true;
  }
  std::string word;
  bool hasNumber = false;
  std::int32_t number = 0;
  if (!ReadControlWord(word, hasNumber, number)) return false;
  if (word == "u") {
    UnicodeChar(number);
    return true;
  }
  // Header and footer names as other writers write them, beside this reader's own word.
  if (word == "elementname") {
    DestinationStart(dElementName, 0);
    return true;
  }
  const TQZRTFTagParams* entry = FindRTFTag(word);
  if (entry != nullptr) lastFound_ = entry;
  // Here a missing number counts as 0, unlike in HandleWord, which takes the table's default.
  const std::int32_t value = entry == nullptr ? 0 : entry->UseDefault ? entry->DefaultValue : hasNumber ? number : 0;
  if (entry != nullptr && entry->Kind == rtfkDestination)
    DestinationStart(entry->ActionId, value);
  else if (entry != nullptr && entry->Kind == rtfkProperty && entry->ActionId == aCharStyle)
    DoAction(entry->ActionId, value, false);
  else
    DestinationStart(dSkip, 0);
  return true;
}

void TQZRTFReader::UnicodeChar(std::int32_t number) {
  // The number is a signed 16-bit value: -3913 stands for 65536 - 3913 = 61623. A character beyond
  // 65535 comes as two such words, and each half is added as it is.
  const std::int32_t code = (number < 0 ? 65536 + number : number) & 0xFFFF;
  AddCharacter(code, true);
  SkipAfterUnicode();
}

// The characters that stand in for a Unicode character for readers that do not know it.
void TQZRTFReader::SkipAfterUnicode() {
  for (std::int32_t left = unicodeSkip_; left > 0;) {
    const int c = ReadByte();
    if (c < 0) return;
    if (c >= 1 && c <= 31) continue;
    if (c == '{' || c == '}') {
      UngetBytes(1);
      return;
    }
    if (c == '\\') {
      const int next = ReadByte();
      int value = 0;
      if (next == '\'' && ReadHexByte(value)) {
        --left;
        continue;
      }
      UngetBytes(next >= 0 ? 2 : 1);
      return;
    }
    --left;
  }
}

void TQZRTFReader::SkipBinary(std::int32_t count, std::string* copy) {
  // A length beyond what remains skips the rest; a negative one nothing.
  if (count <= 0) return;
  const std::int64_t remaining = std::max<std::int64_t>(TotalSize() - GetInputPosition(), 0);
  const std::int64_t n = std::min<std::int64_t>(count, remaining);
  for (std::int64_t left = n; left > 0;) {
    const std::string_view ready = PeekInput();
    // Without this an input that ends early would loop for ever.
    if (ready.empty()) break;
    const auto step = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(ready.size())));
    if (copy != nullptr) copy->append(ready.substr(0, step));
    ConsumeInput(step);
    left -= static_cast<std::int64_t>(step);
  }
}

// ---------------------------------------------------------------- groups

bool TQZRTFReader::PushGroup() {
  // Too deep a nesting ends the main loop; what was read up to there is kept.
  if (groupDepth_ >= kMaxGroupDepth) return false;
  TQZRTFReaderStack* current = group_;
  // Saved at the opening brace, so PopGroup can put them back at the closing one.
  StoredAttr().GetAttrRecord(current->CharAttr);
  // The group takes over the paragraph's attributes, which inner groups then inherit. With the
  // re-take mark set the paragraph still has those of a closed group, which must not pass to this
  // one. The group keeps its own style id.
  if (!retake_)
    if (qz::TParagraph* par = ParagraphForAttrs()) {
      const std::int32_t style = current->GetStyleID();
      CopyParAttrs(*current, *par);
      current->SetStyleID(style);
      if (current->HasAttr(qz::attr::ParProtected)) current->DelAttr(qz::attr::ParProtected);
    }
  // States are kept for reuse by depth: a document opens and closes a group for every run.
  if (states_.size() <= static_cast<std::size_t>(groupDepth_) + 1)
    states_.push_back(std::make_unique<TQZRTFReaderStack>(Props(), current));
  TQZRTFReaderStack* state = states_[static_cast<std::size_t>(groupDepth_) + 1].get();
  // A reused state still has the values of the last group at this depth, so its members have to be
  // reset or copied here; a new member of the stack class needs its line too.
  state->Parent = current;
  state->NewParAtClose = false;
  state->FieldOpenedHere = false;
  state->Field.reset();
  state->SavedBlock.reset();
  state->DestState = current->DestState;
  state->SkipNested = current->SkipNested;
  state->InTable = current->InTable;
  state->FieldGroup = current->FieldGroup;
  state->RightToLeft = current->RightToLeft;
  state->StyleEntryStarted = current->StyleEntryStarted;
  state->InShapeResult = current->InShapeResult;
  state->InShapePicture = current->InShapePicture;
  state->ParStyleNumber = current->ParStyleNumber;
  CopyParAttrs(*state, *current);
  state->CharAttr = current->CharAttr;
  state->CodePage = current->CodePage;
  current->NewParAtClose = false;
  group_ = state;
  ++groupDepth_;
  // The sheet's own brace came before its word, so a group that opens in this state is inside the
  // sheet and begins an entry. Deeper groups inherit StyleEntryStarted and begin none.
  if (state->DestState == rdsStyleSheet && !state->StyleEntryStarted) BeginStyleEntry();
  return true;
}

bool TQZRTFReader::PopGroup() {
  TQZRTFReaderStack* closing = group_;
  if (closing == nullptr || closing->Parent == nullptr) return false;
  TQZRTFReaderStack* parent = closing->Parent;
  if (closing->NewParAtClose) {
    qz::TParagraph* par = CurrentPar();
    if (par == nullptr || par->CharCount > 0) StartNextParagraph();
  }
  // A nested group in the same destination ends nothing; the end comes with the group whose state
  // differs from its parent's. A style entry has the sheet's own state, so its end is found by
  // StyleEntryStarted instead.
  if (closing->DestState != parent->DestState || closing->Field != nullptr)
    DestinationEnd(closing, parent);
  else if (closing->DestState == rdsStyleSheet && closing->StyleEntryStarted && !parent->StyleEntryStarted)
    FinishStyleEntry();
  if (closing->SavedBlock != nullptr) LeaveBlock(closing);
  const std::uint8_t closedState = closing->DestState;
  group_ = parent;
  --groupDepth_;
  // After a field instruction the character attributes and code page stay as its group left them.
  if (closing->DestState != rdsFieldInstruction) {
    StoredAttr().SetAttrRecord(parent->CharAttr);
    codePage_ = parent->CodePage;
  }
  // After a numbering group no re-take is needed: OldNumberingEnd has given the paragraph and the
  // parent the same values.
  if (CurrentPar() != nullptr && closedState != rdsParName && closedState != rdsCellName && closedState != rdsCellCommand &&
      closedState != rdsOldNumbering)
    retake_ = true;
  // False once only the root is left: the document's outer group is closed and what follows is not
  // read.
  return group_->Parent != nullptr;
}

// ---------------------------------------------------------------- characters

void TQZRTFReader::AddCharacter(std::int32_t code, bool isUnicode) {
  const std::uint8_t state = group_->DestState;
  if (state == rdsText || state == rdsField) {
    // The first character of a merge field's result goes to MergeResultBegins instead of straight
    // into the text.
    TQZRTFFieldState* field = group_->FieldGroup ? NearestField() : nullptr;
    if (field != nullptr && field->MergeResultBegun && field->PairNumber == 0 && code >= 1) {
      MergeResultBegins(*field, code, isUnicode);
      return;
    }
  }
  switch (state) {
    case rdsText:
      AddDocumentChar(code, isUnicode, true);
      break;
    case rdsField:
    case rdsNestTableProps:
      AddDocumentChar(code, isUnicode, false);
      break;
    case rdsFieldInstruction:
      if (TQZRTFFieldState* field = NearestField()) AddToText(field->Instruction, code, isUnicode);
      break;
    case rdsFieldResult:
    case rdsFieldParameter:
    case rdsParName:
    case rdsCellName:
    case rdsCellCommand:
    case rdsInfoValue:
    case rdsPropName:
    case rdsFootnote:
    case rdsBookmark:
    case rdsMergePar:
    case rdsElementName:
    case rdsStyleSheet:
    case rdsParPicture:
    case rdsOldNumberText:
      AddToText(text_, code, isUnicode);
      break;
    case rdsPictureExtra:
      if (code >= 0 && code < 256) pictureExtra_ += static_cast<char>(code);
      break;
    case rdsObjectData:
      if (code >= 0 && code < 256) objectData_ += static_cast<char>(code);
      break;
    case rdsPictureName:
    case rdsPictureSource:
    case rdsFormFieldText:
      AddToText(text2_, code, isUnicode);
      break;
    case rdsBinData:
      if (code > 0 && code < 256) binaryData_.push_back(static_cast<std::uint8_t>(code));
      break;
    // At most 256 are kept: a count of one byte reaches 255 characters, and the count itself is
    // one more.
    case rdsLevelText:
      // Bytes as they are: the level placeholders are the bytes 0 to 8.
      if (code >= 0 && levelText_.size() < 256) levelText_ += static_cast<char16_t>(code);
      break;
    case rdsFontTable:
      if (code == ';')
        FinishFontEntry();
      else if (code > 0 && code < 256 && fontName_.size() < 256)
        fontName_ += static_cast<char>(code);
      break;
    case rdsColorTable:
      ColorTableChar(code);
      break;
    default:
      break;
  }
}

void TQZRTFReader::AddDocumentChar(std::int32_t code, bool isUnicode, bool textState) {
  if (!textState && code < 1) return;
  DropSpanLook();
  EnsureParagraph();
  // Codes 128 to 159 of page 1252 are not the Unicode characters of the same number: 147 becomes
  // 8220, a left double quotation mark.
  if (textState && !isUnicode && codePage_ == 1252 && code >= 128 && code <= 255)
    AddChar(Cp1252ToUnicode(static_cast<std::uint8_t>(code)));
  else if (isUnicode || codePage_ == 0 || codePage_ == 1252 || code > 255)
    AddChar(static_cast<char16_t>(code));
  else
    AddAnsiCharCode(code, codePage_);
}

int TQZRTFReader::AddSymbolChar(std::uint8_t byte) {
  EnsureParagraph();
  AddChar(Cp1252ToUnicode(byte));
  return 0;
}

// ---------------------------------------------------------------- end of reading

void TQZRTFReader::DeleteTrailingEmptyParagraph() {
  qz::doc::TQZRTFDataBlock* block = Destination();
  if (block == nullptr) return;
  qz::TParagraph* last = block->FirstPar;
  while (last != nullptr && last->NextSibling != nullptr) last = last->NextSibling;
  // Only a plain empty paragraph with another before it goes: one with text, children or a type of
  // its own is content, and the only paragraph of a block is kept.
  if (last == nullptr || last->CharCount > 0 || last->HasChildren() || last->ParType != 0 ||
      last->PrevSibling == nullptr)
    return;
  // Unlink takes the paragraph out of the block and hands it back; deleting it is up to this
  // method.
  delete last->Unlink();
}

// LinkStyleSheet and FixAttributes still need the style sheet, so the tables of the read are
// cleared only at the end.
void TQZRTFReader::FinishRead() {
  SyncStreamPosition();
  // A "\par" at the very end opens a paragraph that the file never fills.
  if (lastFound_ != nullptr && lastFound_->Word == "par") DeleteTrailingEmptyParagraph();
  LinkStyleSheet();
  FixAttributes();
  if (qz::doc::TQZRTFDataBlock* block = LoadedBody()) {
    qz::TParagraph* last = nullptr;
    for (qz::TParagraph* par = block->FirstPar; par != nullptr; par = par->NextSibling) {
      par->TrimCapacity();
      last = par;
    }
    // A body that ends in a table gets an empty paragraph after it, except for clipboard data and
    // reads with groups.
    if (last != nullptr && last->IsTable() && !ClipboardOperation && !groupsRead_) {
      auto* after = new qz::TParagraph(block);
      last->InsertAfter(after);
    }
    if (groupsRead_) {
      // A band that cannot hold what follows it (it has paragraphs of its own) stays flat.
      try {
        BuildGroups();
      } catch (const std::exception&) {
      }
    }
  }
  // group_ points into states_, and styleEntry_ and readStyle_ into styles owned elsewhere in the
  // reader, so they are set to null before the style sheet and the lists are cleared.
  group_ = nullptr;
  states_.clear();
  tables_.clear();
  heldBookmarks_.clear();
  openFieldObjects_.clear();
  styleEntry_ = nullptr;
  readStyle_ = nullptr;
  styleSheet_.clear();
  lists_.clear();
  overrides_.clear();
  picture_.reset();
  pictureActive_ = false;
}

}  // namespace qz::fmt
