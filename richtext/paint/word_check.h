// Marks that measuring writes into a paragraph's attribute words: web links, and the marks of
// the as-you-go word check, which hands each word to the spell checker's callback and keeps
// the word the user is still typing for later.
#ifndef RICHTEXT_PAINT_WORD_CHECK_H
#define RICHTEXT_PAINT_WORD_CHECK_H

#include <array>
#include <cstdint>
#include <functional>

#include "platform/core/ansi_string.h"
#include "richtext/model/paragraph.h"

namespace qz::paint {

using pw::WideString;

// Bits of a character's attribute word.
constexpr std::uint32_t kCharSpellPosition = 1u << 24;  // a position the checker pointed at
constexpr std::uint32_t kCharSpellChecked = 1u << 25;
constexpr std::uint32_t kCharMisspelt = 1u << 26;
constexpr std::uint32_t kCharWebLink = 1u << 30;

// Paragraph state: the words are checked while the paragraph is painted.
constexpr int kStateCheckWordsInPaint = 34;

// Flags a word-check callback returns.
constexpr std::uint8_t kWordCheckDontMark = 1;
constexpr std::uint8_t kWordCheckMisspelt = 2;
constexpr std::uint8_t kWordCheckPositions = 4;
constexpr std::uint8_t kWordCheckReplace = 8;

// (engine, word, flags, positions, paragraph, index of the word's first character). The
// callback may replace the word (flag 8) and name up to 16 1-based positions in it (flag 4).
using TQZWordCheckEvent = std::function<void(void* engine, WideString& word, std::uint8_t& flags,
                                             std::array<std::uint8_t, 16>& positions, TParagraph* par,
                                             int first)>;

// Sets bit 30 on the characters of every web link ("http:", "https:", "www.") up to the next
// word break, and clears it everywhere else.
void MarkWebLinks(TParagraph* par);

class WordChecker {
 public:
  TQZWordCheckEvent OnWordCheck;
  void* Engine = nullptr;
  bool UpdatesLocked = false;           // the editor locked its updates
  TQZObjTypeSet SpellIgnoredForObj = 0;  // object types whose enclosed text is not checked
  // Where the user types: the paragraph typed into, the cursor's paragraph and the caret's
  // position in it (the index of the character that follows the caret).
  TParagraph* TypingPar = nullptr;
  TParagraph* ActivePar = nullptr;
  int CaretPos = 0;
  // A word was left unchecked because the caret stands right behind it.
  bool Pending() const { return pending_; }

  // True when a word was replaced, which changes the paragraph's text.
  bool CheckParagraphWords(TParagraph* par, bool unused, bool doNotReplace);
  // The caret left the word it was behind: checks the cursor's paragraph.
  void CheckCursorParagraphWords();

 private:
  bool pending_ = false;
};

}  // namespace qz::paint

#endif  // RICHTEXT_PAINT_WORD_CHECK_H
