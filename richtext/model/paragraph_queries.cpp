// Questions asked of one paragraph's characters and contents: character classes at a position
// (blanks, word breaks and delimiters, punctuation, numbers, case), character styles, emptiness
// and visibility, and the text objects anchored in it. Every query answers for any position,
// inside the text or not, and none of them changes the paragraph.
#include <array>

#include "platform/core/ansi_text.h"
#include "platform/core/code_page.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"

namespace qz {
namespace {

// Which of the characters 0..255 end a word.
constexpr std::array<bool, 256> MakeDelimiterTable() {
  std::array<bool, 256> table{};
  // Covers 0 to 64 and spares only the digits, so '@' (64) ends a word and the letters, which
  // begin at 65, do not.
  for (int ch = 0; ch < 65; ++ch) table[static_cast<std::size_t>(ch)] = !(ch >= '0' && ch <= '9');
  // Past 64 a character delimits only if it is named here or in the loop below: '^', '`' and '|'
  // are absent and therefore stay part of a word.
  for (int ch : {int{'['}, int{'\\'}, int{']'}, int{'_'}, int{'{'}, int{'}'}, int{'~'}, 128, 130,
                 132, 133, 139, 155, 160, 171, 187})
    table[static_cast<std::size_t>(ch)] = true;
  for (int ch = 145; ch <= 148; ++ch) table[static_cast<std::size_t>(ch)] = true;
  return table;
}
constexpr std::array<bool, 256> kDelimiters = MakeDelimiterTable();

TQZWordDelimiterTest g_delimiterTest = nullptr;

// Codes from 256 up have no table entry. The range is inclusive at both ends, so 8210 is a word
// character and 8211 is not; the curly apostrophe 8217 falls inside it and delimits.
bool BuiltInDelimiter(char16_t ch) {
  if (ch < 256) return kDelimiters[ch];
  return ch == 733 || (ch >= 8211 && ch <= 8260);
}

bool IsDigit(char16_t ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

// One test serves all paragraphs. Passing null brings the built-in classification back.
void SetWordDelimiterTest(TQZWordDelimiterTest test) { g_delimiterTest = test; }

// The installed test has the last word, but it is handed the built-in verdict, so it can overrule
// a few characters and return the rest unchanged.
bool QZIsWordDelimiter(char16_t ch, int position) {
  const bool builtIn = BuiltInDelimiter(ch);
  return g_delimiterTest != nullptr ? g_delimiterTest(ch, position, builtIn) : builtIn;
}

// ---------------------------------------------------------------- characters

char16_t TParagraph::CharAt(int i) const {
  // The position just behind the text reads as the paragraph mark, so in an empty paragraph
  // position 0 gives 13; anything further out gives 0.
  if (i == CharCount) return 13;
  if (i < 0 || i > CharCount) return 0;
  return Text[static_cast<std::size_t>(i)];
}

std::uint32_t TParagraph::AttrWordAt(int i) const {
  // The attribute array may be empty or shorter than the text, hence the second bound. Such
  // characters report word 0.
  if (i < 0 || i >= CharCount || static_cast<std::size_t>(i) >= CharAttr.size()) return 0;
  return CharAttr[static_cast<std::size_t>(i)];
}

bool TParagraph::IsBlankAt(int i) const {
  // Positions outside the text count as blank, so a scan in either direction stops at the ends
  // without a bounds check of its own.
  if (i < 0 || i >= CharCount) return true;
  const char16_t ch = Text[static_cast<std::size_t>(i)];
  return ch == 9 || ch == 10 || ch == 32 || ch == 160;
}

bool TParagraph::IsWordBreakAt(int i) const {
  // Also deals with positions outside the text, so the switch below only reads real characters.
  if (IsBlankAt(i)) return true;
  switch (Text[static_cast<std::size_t>(i)]) {
    case '(': case ')': case '[': case ']': case '{': case '}':
      return true;
    case '.':
      // A full stop breaks only before a space or control code: the one in "3.14" does not, the
      // one in "end. Next" does. As the last character it has no follower and gives false.
      return i + 1 < CharCount && Text[static_cast<std::size_t>(i) + 1] <= 32;
    default:
      return false;
  }
}

// "don't" stays one word: an apostrophe before a final t is a letter. The character after the
// t is judged by the classifier alone, so that runs of "'t" never recurse.
bool TParagraph::IsWordDelimiterAt(int i) const {
  if (i < 0 || i >= CharCount) return true;
  const auto at = static_cast<std::size_t>(i);
  const char16_t ch = Text[at];
  if (ch == '\'' && i + 1 < CharCount && Text[at + 1] == 't') {
    // In "don't" the apostrophe is at 3 of 5 characters, 3 + 2 equals the count, and it is kept in
    // the word. In "a'tb" the 'b' is no built-in delimiter, so the apostrophe is classified like
    // any other character.
    if (i + 2 == CharCount || QZIsWordDelimiter(Text[at + 2], i + 2)) return false;
  }
  return QZIsWordDelimiter(ch, i);
}

bool TParagraph::IsPunctuationAt(int i) const {
  // The first character is excluded along with positions outside the text, so an opening bracket
  // at 0 gives false.
  if (i < 1 || i >= CharCount) return false;
  switch (Text[static_cast<std::size_t>(i)]) {
    case '!': case '(': case ')': case ',': case '.': case ':': case ';': case '?':
    case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

bool TParagraph::IsNumberCharAt(int i) const {
  if (i < 0 || i >= CharCount) return false;
  const auto at = static_cast<std::size_t>(i);
  const char16_t ch = Text[at];
  if (IsDigit(ch)) return true;
  // A separator needs a digit on both sides. In "1,5" the comma is at 1 and 3 - 2 is 1, so both
  // neighbours exist; in "5." the stop at 1 exceeds 0 and is no part of the number.
  if ((ch == '.' || ch == ',') && i >= 1 && i <= CharCount - 2)
    return IsDigit(Text[at - 1]) && IsDigit(Text[at + 1]);
  // Only the following character is checked, so the minus counts in "3-5" as well as in "-5".
  if ((ch == '+' || ch == '-') && i + 1 < CharCount) return IsDigit(Text[at + 1]);
  return false;
}

bool TParagraph::IsLowerCaseAt(int i) const {
  if (i < 0 || i >= CharCount) return false;
  const char16_t ch = Text[static_cast<std::size_t>(i)];
  // The test is that lowercasing changes nothing, so characters without case, such as digits and
  // blanks, also answer true.
  if (ch >= 256) return pw::WideCharLower(ch) == ch;
  // Without the cast back to unsigned char, codes from 128 up could turn negative where char is
  // signed and never equal ch.
  return static_cast<unsigned char>(pw::AnsiLowerChar(static_cast<char>(ch))) == ch;
}

bool TParagraph::IsNoLetterAt(int i) const {
  return i < 0 || i >= CharCount || Text[static_cast<std::size_t>(i)] < 65;
}

bool TParagraph::CharHasStyle(int i, std::int32_t styleBits) const {
  // A position outside the text, or a paragraph without block or property store, answers true, not
  // false. Otherwise one matching bit of styleBits is enough.
  if (i < 0 || i >= CharCount || Owner() == nullptr || Props() == nullptr) return true;
  TQZAttrRecord record;
  Props()->AttrCache().GetCharAttr(AttrWordAt(i), record);
  return record.Has(attr::CharStyleON) && (record.Get(attr::CharStyleON) & styleBits) != 0;
}

// ---------------------------------------------------------------- contents

bool TParagraph::IsEmptyPar(TQZObjTypeSet objectTypes, bool blanksAllowed, bool closingOnly) const {
  // For these container types a child alone makes the paragraph non-empty; for other types
  // children are not looked at.
  switch (ParType) {
    case ptTable: case ptRow: case ptALevel: case ptBLevel: case ptGroup:
      if (FirstChild != nullptr) return false;
      break;
    default:
      break;
  }
  if (CharCount == 0) return true;
  for (int i = 0; i < CharCount; ++i) {
    const char16_t ch = Text[static_cast<std::size_t>(i)];
    // With no objects present only tab, line feed and space pass as blanks; other control codes
    // count as content.
    if (TextObjects.empty()) {
      if (!blanksAllowed || !(ch == 9 || ch == 10 || ch == 32)) return false;
      continue;
    }
    // A character carrying an object is judged by the object alone: its type must be in
    // objectTypes and, with closingOnly, its mode must have the closing bit. blanksAllowed plays
    // no part.
    if (HasObjectAt(i)) {
      const TQZTextObj* object = ObjectAt(i);
      if (!QZInObjTypeSet(objectTypes, object->ObjType)) return false;
      if (closingOnly && !(object->Mode & kQZObjModeClosing)) return false;
      continue;
    }
    if (!blanksAllowed || ch > 32) return false;
  }
  return true;
}

bool TParagraph::HasVisibleContent(TQZObjTypeSet objectTypes, bool ignoreChildren) const {
  if (FirstChild != nullptr && !ignoreChildren) return true;
  for (int i = 0; i < CharCount; ++i) {
    const char16_t ch = Text[static_cast<std::size_t>(i)];
    if (ch > 32) return true;
    // Here objectTypes lists the types that do not count as visible, and objects are looked up
    // only behind codes below 9.
    if (ch < 9 && HasObjectAt(i) && !QZInObjTypeSet(objectTypes, ObjectAt(i)->ObjType)) return true;
  }
  return false;
}

bool TParagraph::IsHiddenPar() const {
  if (HasState(parstate::Hidden) || (Flags() & ((1u << 8) | (1u << 9))) != 0) return true;
  const TQZRTFDataCollection* document = Document();
  if (document == nullptr || !(document->FormatOptionsEx2 & qzfHideParagraphWithHiddenText))
    return false;
  const auto hidden = [this](std::uint32_t word) {
    if (Props() == nullptr) return false;
    TQZAttrRecord record;
    Props()->AttrCache().GetCharAttr(word, record);
    return record.Has(attr::CharStyleON) && (record.Get(attr::CharStyleON) & (1 << afsHidden)) != 0;
  };
  // Without characters, the end mark's attribute decides.
  if (CharCount == 0) return hidden(EndMarkAttr);
  if (HasState(parstate::Changed)) return false;  // the measurements are stale
  if (CharMetrics.size() < static_cast<std::size_t>(CharCount)) return false;
  for (int i = 0; i < CharCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (CharMetrics[at].Width > 1) return false;
    // A narrow width is not enough for codes up to 3; their attribute must also say hidden.
    if (Text[at] <= 3 && !hidden(AttrWordAt(i))) return false;
  }
  return true;
}

// ---------------------------------------------------------------- text objects

bool TParagraph::HasObjects(bool any, TQZObjTypeSet objectTypes) const {
  // With any set, the list only has to be non-empty; empty slots in it count too.
  if (any) return !TextObjects.empty();
  for (const TQZTextObj* object : TextObjects)
    if (object != nullptr && QZInObjTypeSet(objectTypes, object->ObjType)) return true;
  return false;
}

int TParagraph::GetObjIndex(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= CharObj.size()) return 0;
  return CharObj[static_cast<std::size_t>(i)];
}

// Object numbers start at 1 because 0 means no object: number 1 is TextObjects[0]. A slot may be
// null, so a valid number can still give null.
TQZTextObj* TParagraph::ObjectByIndex(int k) const {
  if (k <= 0 || static_cast<std::size_t>(k) > TextObjects.size()) return nullptr;
  return TextObjects[static_cast<std::size_t>(k) - 1];
}

TQZTextObj* TParagraph::ObjectAt(int i) const { return ObjectByIndex(GetObjIndex(i)); }

// True guarantees that ObjectAt(i) is not null, which IsEmptyPar and HasVisibleContent rely on
// when they dereference it.
bool TParagraph::HasObjectAt(int i) const {
  if (TextObjects.empty() || i < 0 || i >= CharCount) return false;
  return ObjectAt(i) != nullptr;
}

int TParagraph::ObjectPos(const TQZTextObj* object) const {
  // Needed because ObjectAt gives null for plain characters, and the first of them would otherwise
  // match a null argument.
  if (object == nullptr) return -1;
  for (int i = 0; i < CharCount; ++i)
    if (ObjectAt(i) == object) return i;
  return -1;
}

}  // namespace qz
