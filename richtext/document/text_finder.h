// TQZTextFinder: searches the paragraphs of the cursor's block for a text, forwards or
// backwards, with a wildcard, whole-word and case rules, a stop position and an attribute
// filter, and replaces what it found. Each cursor owns one finder.
// Invariants: a match never crosses a paragraph end; the found range is kept with its start
// before its end in both directions (in the cursor's FoundStart and FoundEnd, where the
// found-text attribute interface reads it); an empty find text is never found, so that
// ReplaceAll always ends.
#ifndef RICHTEXT_DOCUMENT_TEXT_FINDER_H
#define RICHTEXT_DOCUMENT_TEXT_FINDER_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/ansi_string.h"
#include "richtext/model/document_services.h"

namespace qz {
class TQZFoundTextAttrInterface;
class TQZOwnedCharAttrInterface;
}  // namespace qz

namespace qz::doc {

class TQZRTFDataCursor;

class TQZTextFinder {
 public:
  explicit TQZTextFinder(TQZRTFDataCursor* cursor);
  ~TQZTextFinder();
  TQZTextFinder(const TQZTextFinder&) = delete;
  TQZTextFinder& operator=(const TQZTextFinder&) = delete;

  // A cursor without block takes the document's body; found range and flag cleared.
  void PrepareForward();
  // The search starts at the end of the block and runs backwards.
  void PrepareBackward();
  // 0 clears the found start (the search begins at the block's start, or end when backwards).
  void SetStartPosition(int position);
  // The found range becomes an empty one at the position.
  void SetFoundPosition(int position);
  int GetFoundPosition();   // 0 without found start, -1 when the cursor has no block
  TParagraph* GetFoundParagraph();  // none when the found start left the cursor's block
  int GetFoundLength();     // each paragraph end between start and end counts 1
  // A non-empty text becomes the find text; the search goes on after the last match.
  bool FindNext(const AnsiString& text);
  // The same backwards, before the start of the last match.
  bool FindPrevious(const AnsiString& text);
  // Replaces the found range; protected text leaves it as it is and sets ReplaceSkipped.
  void ReplaceFound(const AnsiString& replacement);
  // Replaces every match after the found range; returns how many were replaced.
  int ReplaceAll(const AnsiString& text, const AnsiString& replacement);

  // A forward search ends without match when it reaches this position (none: the block end).
  void SetStopPosition(TParagraph* par, int index);
  // The same by absolute position in the cursor's block; a negative position clears it.
  void SetStopCharPosition(int position);
  TQZTextPos StopPosition() const { return stop_; }

  // The attributes found text must have (nothing defined: no filter).
  qz::TQZOwnedCharAttrInterface& AttrFilter() { return *attrFilter_; }
  // Reads and changes the attributes of the found range.
  qz::TQZFoundTextAttrInterface& FoundTextAttr() { return *foundAttr_; }

  TQZTextPos FoundStart() const;
  TQZTextPos FoundEnd() const;  // Par none: no found end

  char16_t Wildcard = u'*';
  char16_t StopChar = 0;       // 0: none; else a wildcard run ends before it
  bool WholeWords = false;
  bool CaseSensitive = false;
  bool ReplaceSkipped = false;  // the last ReplaceFound met protected text
  bool Found = false;           // result of the last search
  bool Backwards = false;       // direction of the last search
  bool EndAtWord = false;       // a wildcard run stops at a word delimiter
  bool EndAtBlank = false;      // a wildcard run stops at a blank or a text object
  std::u16string FindText;

 private:
  bool Search();
  bool SearchForward();
  bool SearchBackward();
  // How a match attempt at one start index ended.
  enum class Attempt { Matched, Mismatch, StopReached, Resume };
  Attempt MatchAt(TParagraph* par, int start, int& end, int& resumeAt) const;
  bool AtStop(const TParagraph* par, int index) const;
  bool EndsWildcardRun(const TParagraph* par, int index) const;
  bool SameChar(char16_t a, char16_t b) const;
  char16_t FoldCase(char16_t ch) const;
  bool FilterPasses(TParagraph* par, int start, int end) const;
  void SetFound(TParagraph* par, int start, int end);
  void KeepCursorInside(TParagraph* par) const;

  TQZRTFDataCursor* cursor_;                                  // owner, not owned
  std::unique_ptr<qz::TQZOwnedCharAttrInterface> attrFilter_;
  std::unique_ptr<qz::TQZFoundTextAttrInterface> foundAttr_;
  TQZTextPos stop_;                                           // Par none: the block end
  const std::array<char16_t, 255>* upper_ = nullptr;          // 8-bit upper case of the search
};

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_TEXT_FINDER_H
