// The spell-checker bridge: a component that checks words of ANSI text against a Hunspell
// dictionary (English, en_US, unless another language is loaded), suggests corrections,
// keeps words added during the session, and splits text into words the way every check
// and the word count do.
#ifndef PLATFORM_SPELL_SPELL_CHECKER_H
#define PLATFORM_SPELL_SPELL_CHECKER_H

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/ui/component.h"

namespace pw {

class TSpellDictionary;

// A word of a text: its first byte and its length.
struct TWordSpan {
  int Start = 0;
  int Length = 0;
  bool operator==(const TWordSpan&) const = default;
};

class TSpellChecker : public TComponent {
 public:
  explicit TSpellChecker(TComponent* owner);
  ~TSpellChecker() override;

  // Loads the dictionary of a language ("en_US") from the system's dictionary folders;
  // false (and no dictionary) when it is not installed.
  bool SetLanguage(const std::string& language);
  const std::string& Language() const { return language_; }
  bool HasDictionary() const { return dictionary_ != nullptr; }

  // True for a correct word, and for every word while no dictionary is loaded.
  bool IsWordCorrect(const AnsiString& word) const;
  std::vector<AnsiString> Suggestions(const AnsiString& word) const;
  // Accepts a word from now on (for the rest of the session), in this checker only.
  void AddWord(const AnsiString& word);

  // The words of a text: runs of letters, with apostrophes inside a word kept; runs that
  // hold a digit are words too, but never checked.
  static std::vector<TWordSpan> SplitWords(const AnsiString& text);
  int CountWords(const AnsiString& text) const { return static_cast<int>(SplitWords(text).size()); }
  // The words of a text that the dictionary does not know.
  std::vector<TWordSpan> Misspellings(const AnsiString& text) const;

 private:
  // The language's dictionary shared by every checker of the process until this one adds a
  // word; then a copy of its own.
  std::shared_ptr<TSpellDictionary> dictionary_;
  bool own_dictionary_ = false;
  std::string language_;
  std::set<AnsiString> added_;
};

}  // namespace pw

#endif  // PLATFORM_SPELL_SPELL_CHECKER_H
