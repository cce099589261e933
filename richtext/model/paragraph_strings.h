// Paragraphs seen as lines of text: TQZRtfStrings, the string-list view of a data block in which
// every top-level paragraph is one line (a table counts as one), and TQZParagraphList, a list of
// paragraphs with a current position. The view owns nothing: lines are the block's paragraphs,
// and every change goes through the paragraph tree.
#ifndef RICHTEXT_MODEL_PARAGRAPH_STRINGS_H
#define RICHTEXT_MODEL_PARAGRAPH_STRINGS_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"

namespace qz {

using pw::AnsiString;

class TParagraph;
class TQZRTFDataBlock;

class TQZRtfStrings {
 public:
  explicit TQZRtfStrings(TQZRTFDataBlock* block) : DataBlock(block) {}
  TQZRtfStrings(const TQZRtfStrings&) = delete;
  TQZRtfStrings& operator=(const TQZRtfStrings&) = delete;

  bool Locked = false;              // between the start and the end of an update
  std::uint32_t CodePage = 0;       // 0: the system ANSI code page
  TQZRTFDataBlock* DataBlock;

  // The line as 8-bit text: with a code page every character, else the characters above 8.
  AnsiString Get(int index) const;
  // Replaces the line's text, unless it is a table or a row.
  void Put(int index, std::string_view text);
  int GetCount() const;
  int Add(std::string_view text);  // the new line's index
  void AddStrings(const std::vector<AnsiString>& lines);
  void Insert(int index, std::string_view text);
  void Delete(int index);
  void Clear();
  TParagraph* GetPar(int index) const;  // raises "Wrong Index" outside 0..count-1

  // Nested update brackets; the outermost ones switch the update state.
  void BeginUpdate();
  void EndUpdate();
  void SetUpdateState(bool updating);

 private:
  TParagraph* NewLine(std::string_view text, bool withCodePage) const;
  void RequestReformat() const;  // unless locked
  void LinkAtEnd(TParagraph*& last, TParagraph* par);

  int updateCount_ = 0;
};

// Cell selections walk it backwards: Last, then GetCurrent and Prev until GetCurrent is null.
class TQZParagraphList {
 public:
  std::vector<TParagraph*> Items;
  std::int32_t Current = 0;

  void Add(TParagraph* par) { Items.push_back(par); }
  int Count() const { return static_cast<int>(Items.size()); }
  bool Last();
  bool Next();
  void Prev() { --Current; }
  TParagraph* GetCurrent() const;
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_PARAGRAPH_STRINGS_H
