// The text buffer and its readers. A "blank" below is any unit up to code 32; the readers
// never move past the used units, whatever the text holds.
#include "richtext/model/string_builder.h"

#include <string>

#include "platform/core/str_convert.h"
#include "richtext/model/style_text.h"
#include "richtext/model/text_routines.h"

namespace qz {
namespace {

// Shared by every builder: ReadColorText and NextItem both call through it without a null check,
// so it must always hold a callable reader.
TQZColorTextReader g_colorReader = ColorFromText;

constexpr int kGrowStep = 255;

}  // namespace

void SetColorTextReader(TQZColorTextReader reader) {
  // Null puts ColorFromText back, which keeps the pointer callable.
  g_colorReader = reader ? reader : ColorFromText;
}

std::uint32_t ReadColorText(const AnsiString& text, std::uint32_t defaultColor) {
  return g_colorReader(text, defaultColor);
}

// A capacity of zero or less falls back to one grow step, so the buffer starts with room.
TQZStringBuilder::TQZStringBuilder(int capacity, std::uint32_t codePage)
    : codePage_(codePage), capacity_(capacity <= 0 ? kGrowStep : capacity) {
  units_.resize(static_cast<std::size_t>(capacity_));
}

// Must run before Append, which does no bounds check. The >= keeps at least one spare unit: with
// capacity 255, 250 units used and 5 wanted, 255 >= 255 grows the buffer to 250 + 5 + 255 = 510.
// The resize may move the storage, so pointers into units_ have to be taken afterwards.
void TQZStringBuilder::EnsureCapacity(int n) {
  if (count_ + n >= capacity_) {
    capacity_ = count_ + n + kGrowStep;
    units_.resize(static_cast<std::size_t>(capacity_));
  }
  modified_ = 1;
}

// Keeps the storage and its capacity for reuse; code page 0 means keep the current one.
void TQZStringBuilder::Clear(std::uint32_t codePage) {
  count_ = 0;
  if (codePage != 0) codePage_ = codePage;
  readPosition_ = 0;
  modified_ = 0;
}

void TQZStringBuilder::Append(char16_t unit) { units_[static_cast<std::size_t>(count_++)] = unit; }

void TQZStringBuilder::AddChar(char ch) {
  if (ch == '\0') return;
  AddByte(ch);
}

// Unlike AddChar, stores a zero byte too. The unsigned cast stops sign extension where char is
// signed: byte 0xE9 must become unit 0x00E9, not 0xFFE9.
void TQZStringBuilder::AddByte(char ch) {
  EnsureCapacity(1);
  Append(static_cast<unsigned char>(ch));
}

void TQZStringBuilder::Add(std::string_view text) {
  EnsureCapacity(static_cast<int>(text.size()));
  char16_t* const start = units_.data() + count_;
  char16_t* out = start;
  for (const char c : text)
    if (c != '\0') *out++ = static_cast<unsigned char>(c);
  // Counts what was written rather than text.size(), because zero bytes are dropped.
  count_ += static_cast<int>(out - start);
}

void TQZStringBuilder::AddNoDoubleQuotes(std::string_view text) {
  EnsureCapacity(static_cast<int>(text.size()));
  for (char c : text)
    if (c != '\0' && c != '"') Append(static_cast<unsigned char>(c));
}

void TQZStringBuilder::AddNoQuotes(std::string_view text) {
  EnsureCapacity(static_cast<int>(text.size()));
  for (char c : text)
    if (c != '\0' && c != '\'') Append(static_cast<unsigned char>(c));
}

// One character may convert to several bytes in the builder's code page; each byte then takes a
// unit of its own.
void TQZStringBuilder::AddWideChar(char16_t ch) {
  Add(WideToAnsiCP(codePage_, std::u16string_view(&ch, 1)));
}

// Puts a blank between neighbouring equal brackets, and around brackets at either end, so the text
// can sit inside "[[...]]" without ScanBracketed taking its brackets for delimiters. "a[[b"
// becomes "a[ [b" and "[x]" becomes " [x] ". The added blanks are not removed on reading.
void TQZStringBuilder::AddBracketed(std::string_view text) {
  // At most one blank per character, and one after the text.
  EnsureCapacity(static_cast<int>(text.size()) * 2 + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') continue;
    if ((c == '[' && (i == 0 || text[i - 1] == '[')) || (c == ']' && i > 0 && text[i - 1] == ']'))
      Append(u' ');
    Append(static_cast<unsigned char>(c));
  }
  if (!text.empty() && text.back() == ']') Append(u' ');
}

void TQZStringBuilder::AddInt(int n) { Add(std::to_string(n)); }

// Writes an item in the form NextItem reads back: "w" and 12 give "w:12;".
void TQZStringBuilder::AddNameValue(std::string_view name, int n) {
  Add(name);
  AddChar(':');
  AddInt(n);
  AddChar(';');
}

// Keeps the low byte of each unit, the reverse of how AddByte and Add store bytes. The caller
// keeps the range within the used units.
AnsiString TQZStringBuilder::Slice(int from, int to) const {
  if (to <= from) return {};
  AnsiString text(static_cast<std::size_t>(to - from), '\0');
  for (std::size_t k = 0; k < text.size(); ++k)
    text[k] = static_cast<char>(units_[static_cast<std::size_t>(from) + k] & 0xFF);
  return text;
}

WideString TQZStringBuilder::WSlice(int from, int to) const {
  if (to <= from) return {};
  return WideString(units_.begin() + from, units_.begin() + to);
}

int TQZStringBuilder::SkipBlanks(int position, unsigned upTo) const {
  while (position < count_ && Unit(position) <= upTo) ++position;
  return position;
}

AnsiString TQZStringBuilder::GetAnsiString() const { return Slice(0, count_); }

AnsiString TQZStringBuilder::CopyText(int position, int length) const {
  if (position < 0 || position >= count_ || length <= 0) return {};
  // Comparing with the remainder avoids overflow in position + length. With 10 units, position 7
  // and length 5 are cut to 3.
  if (length > count_ - position) length = count_ - position;
  return Slice(position, position + length);
}

// Reads from the start of the buffer and ignores whatever follows the digits: " -42x" gives -42.
// Without a digit it returns false and leaves value untouched.
bool TQZStringBuilder::ReadInteger(int& value) const {
  int p = SkipBlanks(0, 32);
  bool negative = false;
  if (p < count_ && Unit(p) == '-') {
    negative = true;
    ++p;
  }
  // Unsigned arithmetic makes too many digits wrap modulo 2^32 instead of causing undefined signed
  // overflow.
  std::uint32_t magnitude = 0;
  int digits = 0;
  for (; p < count_ && Unit(p) >= '0' && Unit(p) <= '9'; ++p, ++digits)
    magnitude = magnitude * 10u + (Unit(p) - '0');
  if (digits == 0) return false;
  value = static_cast<int>(negative ? 0u - magnitude : magnitude);
  return true;
}

AnsiString TQZStringBuilder::GetTrimmedText() const {
  int begin = SkipBlanks(0, 32);
  int end = count_;
  while (end > begin && Unit(end - 1) <= 32) --end;
  // Quotes come off only when the text starts with one, and then whole runs at both ends; blanks
  // inside them stay.
  if (begin < end && Unit(begin) == '"') {
    while (begin < end && Unit(begin) == '"') ++begin;
    while (end > begin && Unit(end - 1) == '"') --end;
  }
  return Slice(begin, end);
}

WideString TQZStringBuilder::FirstWord() {
  int p = SkipBlanks(0, 32);
  const int start = p;
  while (p < count_ && Unit(p) > 32) ++p;
  // Stops on the delimiter, so NextToken or ReadRest can continue from here.
  readPosition_ = p;
  return WSlice(start, p);
}

// Returns an empty token at the end of the text, but also for an empty pair of quotes, so
// emptiness alone does not prove the end.
WideString TQZStringBuilder::NextToken() {
  int p = SkipBlanks(readPosition_, 32);
  WideString token;
  if (p < count_ && Unit(p) == '"') {
    const int start = ++p;
    while (p < count_ && Unit(p) != '"') ++p;
    token = WSlice(start, p);
  } else {
    const int start = p;
    while (p < count_ && Unit(p) > 32) ++p;
    token = WSlice(start, p);
  }
  if (p < count_) ++p;  // past the closing quote or the delimiter
  readPosition_ = p;
  return token;
}

// Treats a run of quotes as one: ""a b"" gives a b. After an unquoted word the position stays on
// the delimiter, where NextToken steps past it.
WideString TQZStringBuilder::NextQuotedToken() {
  int p = SkipBlanks(readPosition_, 32);
  bool quoted = false;
  while (p < count_ && Unit(p) == '"') {
    quoted = true;
    ++p;
  }
  const int start = p;
  WideString token;
  if (quoted) {
    while (p < count_ && Unit(p) != '"') ++p;
    token = WSlice(start, p);
    while (p < count_ && Unit(p) == '"') ++p;
  } else {
    while (p < count_ && Unit(p) > 32) ++p;
    token = WSlice(start, p);
  }
  readPosition_ = p;
  return token;
}

AnsiString TQZStringBuilder::ReadRest() {
  const int p = SkipBlanks(readPosition_, 32);
  readPosition_ = count_;
  return Slice(p, count_);
}

// Rewinds the item cursor, which is separate from the token readers' position; call it before the
// first NextItem.
bool TQZStringBuilder::StartItems() {
  itemCursor_ = 0;
  return count_ > 0;
}

// Scans a "[[...]]" value whose text starts at `start` (past the opening brackets). Nested
// pairs raise the depth; "]]]" closes with its last two brackets. Sets the end of the text
// and returns the position past the closing brackets.
int TQZStringBuilder::ScanBracketed(int start, int& textEnd) const {
  int depth = 1;
  int j = start;
  while (j < count_) {
    if (j + 1 < count_ && Unit(j) == '[' && Unit(j + 1) == '[') {
      ++depth;
      j += 2;
    } else if (j + 1 < count_ && Unit(j) == ']' && Unit(j + 1) == ']') {
      // In "[[a]]]" the first "]" belongs to the text: j moves on one, the text is "a]" and the
      // returned position is 6.
      if (j + 2 < count_ && Unit(j + 2) == ']') ++j;
      if (--depth == 0) {
        textEnd = j;
        return j + 2;
      }
      j += 2;
    } else {
      ++j;
    }
  }
  // An unclosed value runs to the end of the buffer.
  textEnd = count_;
  return count_;
}

// Reads one name:value item and picks the kind from the value's first unit. In "w:12;c:red" the
// first call yields w as integer 12 and leaves the cursor on the semicolon, which the next call
// skips; the second passes "red" to the colour reader. A name without a colon, or a colon as the
// last unit, ends the list.
TQZItemKind TQZStringBuilder::NextItem() {
  itemName_.clear();
  itemText_.clear();
  itemColor_ = 0;
  itemInteger_ = 0;
  int p = itemCursor_;
  if (p >= count_) return qzItemNone;
  if (Unit(p) == ';') ++p;
  const int nameStart = SkipBlanks(p, 32);
  p = nameStart;
  while (p < count_ && Unit(p) != ':') ++p;
  if (p >= count_) {
    itemCursor_ = count_;
    return qzItemNone;
  }
  if (p + 1 >= count_) {
    itemCursor_ = count_;
    return qzItemNone;
  }
  itemName_ = Slice(nameStart, p++);
  p = SkipBlanks(p, 32);
  const unsigned first = p < count_ ? Unit(p) : 0;
  if (first == '"' || first == '\'') {
    const int start = p + 1;
    int q = start;
    while (q < count_ && Unit(q) != first) ++q;
    itemText_ = Slice(start, q);
    // Quoted and bracketed values may contain semicolons, since the cursor moves by their closing
    // marks.
    itemCursor_ = q < count_ ? q + 1 : count_;
    return qzItemText;
  }
  if (first == '[' && p + 1 < count_ && Unit(p + 1) == '[') {
    int textEnd;
    itemCursor_ = ScanBracketed(p + 2, textEnd);
    itemText_ = Slice(p + 2, textEnd);
    return qzItemText;
  }
  int q = p;
  while (q < count_ && Unit(q) != ';') ++q;
  itemCursor_ = q;
  if ((first >= '0' && first <= '9') || first == '-') {
    itemInteger_ = pw::StrToIntDef(Slice(p, q), 0);
    return qzItemInteger;
  }
  itemColor_ = g_colorReader(Slice(p, q), kQZNoColor);
  return qzItemColor;
}

}  // namespace qz
