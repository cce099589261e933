// TQZStringBuilder: the growable text buffer in which the model builds its text forms (style
// text, CSS, section text) and through which readers tokenize text. Each unit holds one 8-bit
// character code (0..255); positions count from 0. The buffer grows by the request plus 255
// units, so appending one character at a time reallocates once per 255 characters.
#ifndef RICHTEXT_MODEL_STRING_BUILDER_H
#define RICHTEXT_MODEL_STRING_BUILDER_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"

namespace qz {

using pw::AnsiString;
using pw::WideString;

constexpr std::uint32_t kQZNoColor = 0x1FFFFFFF;

// Reads colour text (a colour word, "#RRGGBB", ...) into a colour value; `defaultColor` when
// the text names none. The reader is ColorFromText unless another is installed.
using TQZColorTextReader = std::uint32_t (*)(const AnsiString& text, std::uint32_t defaultColor);
void SetColorTextReader(TQZColorTextReader reader);  // null restores ColorFromText
// Colour text read with the installed reader.
std::uint32_t ReadColorText(const AnsiString& text, std::uint32_t defaultColor);

// Kinds of item that NextItem returns.
enum TQZItemKind : int { qzItemNone = 0, qzItemColor = 1, qzItemText = 2, qzItemInteger = 3 };

class TQZStringBuilder {
 public:
  // A capacity of 0 or less means 255.
  explicit TQZStringBuilder(int capacity = 0, std::uint32_t codePage = 0);
  TQZStringBuilder(const TQZStringBuilder&) = delete;
  TQZStringBuilder& operator=(const TQZStringBuilder&) = delete;

  // Makes room for n more units; sets the modified mark in any case.
  void EnsureCapacity(int n);
  // Empties the buffer; the code page is replaced unless 0. The last item read is kept.
  void Clear(std::uint32_t codePage = 0);

  void AddChar(char ch);  // #0 is ignored
  void AddByte(char ch);  // #0 included
  void Add(std::string_view text);  // #0 characters skipped
  void AddNoDoubleQuotes(std::string_view text);
  void AddNoQuotes(std::string_view text);
  // One 16-bit character converted to 8-bit text in the builder's code page.
  void AddWideChar(char16_t ch);
  // Text that can stand between "[[" and "]]": a blank breaks up every "[[" and "]]" and
  // follows a closing "]".
  void AddBracketed(std::string_view text);
  void AddInt(int n);
  void AddNameValue(std::string_view name, int n);  // name:n;

  AnsiString GetAnsiString() const;
  AnsiString CopyText(int position, int length) const;

  // An optionally negative decimal integer at the start of the buffer (blanks skipped). No
  // overflow check: digits past 32 bits wrap.
  bool ReadInteger(int& value) const;
  // The text without surrounding blanks and, when it starts with double quotes, without its
  // leading and trailing double quotes.
  AnsiString GetTrimmedText() const;

  // Word readers; they move the read position.
  WideString FirstWord();
  WideString NextToken();
  WideString NextQuotedToken();
  AnsiString ReadRest();

  // The item reader over "name:value;" lists.
  bool StartItems();
  TQZItemKind NextItem();
  const AnsiString& GetItemText() const { return itemText_; }
  const AnsiString& ItemName() const { return itemName_; }
  std::uint32_t ItemColor() const { return itemColor_; }
  int ItemInteger() const { return itemInteger_; }

  std::uint32_t CodePage() const { return codePage_; }
  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  int ReadPosition() const { return readPosition_; }
  bool Modified() const { return modified_ != 0; }
  std::uint32_t Tag = 0;  // free for the user

 private:
  unsigned Unit(int i) const { return units_[static_cast<std::size_t>(i)]; }
  void Append(char16_t unit);
  AnsiString Slice(int from, int to) const;   // units [from, to) as 8-bit text
  WideString WSlice(int from, int to) const;  // units [from, to) widened
  int SkipBlanks(int position, unsigned upTo) const;
  int ScanBracketed(int start, int& textEnd) const;

  std::uint32_t codePage_;
  int count_ = 0;             // used units
  int readPosition_ = 0;      // position of the word readers
  int capacity_;              // allocated units
  std::vector<char16_t> units_;
  AnsiString itemName_;       // of the last item read by NextItem
  AnsiString itemText_;
  std::uint32_t itemColor_ = 0;
  int itemInteger_ = 0;
  int itemCursor_ = 0;        // position of NextItem
  std::uint8_t modified_ = 0;
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_STRING_BUILDER_H
