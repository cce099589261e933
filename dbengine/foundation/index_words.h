// Words of text indexes and CONTAINS: how a text is cut into words, which words are dropped
// (shorter than 3 or longer than 30 letters, stop words), and TKVNWordList, the sorted set of
// words of a search or an index entry. Invariant of the list: its words are in ascending order
// under its collation, without duplicates.
#ifndef DBENGINE_FOUNDATION_INDEX_WORDS_H
#define DBENGINE_FOUNDATION_INDEX_WORDS_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

class TKVNWord {
 public:
  explicit TKVNWord(std::string_view text = {}) { SetText(text); }
  virtual ~TKVNWord() = default;

  const std::string& Text() const { return text_; }
  bool HasWildcard() const { return has_wildcard_; }  // the text holds "*"
  void SetText(std::string_view text);

 private:
  std::string text_;
  bool has_wildcard_ = false;
};

using TKVNWordsArray = std::vector<std::unique_ptr<TKVNWord>>;

class TKVNWordList {
 public:
  explicit TKVNWordList(std::int32_t collation);
  virtual ~TKVNWordList() = default;
  TKVNWordList(const TKVNWordList&) = delete;
  TKVNWordList& operator=(const TKVNWordList&) = delete;

  std::int32_t Collation() const { return collation_; }
  std::int32_t Count() const { return static_cast<std::int32_t>(words_.size()); }
  std::int32_t Capacity() const { return capacity_; }
  const TKVNWord& Word(std::int32_t i) const { return *words_.at(static_cast<std::size_t>(i)); }

  // Empties the list; the words' memory stays for the words added next.
  void Clear();
  // Empties the list for words under the collation, as Clear does.
  void Restart(std::int32_t collation) {
    Clear();
    collation_ = collation;
  }
  // Grows to n rounded up to a multiple of 64; never shrinks.
  void SetCapacity(std::int32_t n);
  // Binary search comparing the first partial_length characters (0: whole words). 0 when
  // found, with index the match; otherwise the last comparison, with index the insert position.
  int FindWord(std::string_view text, std::int32_t partial_length, std::int32_t& index) const;
  bool Contains(std::string_view text, std::int32_t partial_length) const;
  // Inserts the word in order unless it is present.
  void Add(std::string_view text);
  void InsertAt(std::int32_t index, std::unique_ptr<TKVNWord> word);
  // The words of this list that other lacks, under this list's collation.
  std::unique_ptr<TKVNWordList> Difference(const TKVNWordList& other) const;
  bool HasWildcards() const;

 private:
  std::int32_t collation_;
  std::int32_t capacity_ = 0;
  TKVNWordsArray words_;
  // Words let go of by Clear, which Add fills again: a list that is filled again and again
  // (a table's text keys, row after row) takes no memory for each word.
  TKVNWordsArray spare_;
};

// Whether the word is in the stop-word table, under the collation's case rule.
bool IsStopWord(std::int32_t collation, std::string_view word);

// The next acceptable word of the text from position (1-based; moved past the character that
// ended the word), or an empty word when the text ends first. With wildcards, "*" belongs to
// words and a word holding it is kept whatever its length.
std::string NextIndexWord(std::int32_t collation, std::string_view text, std::int32_t& position,
                          bool wildcards);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_INDEX_WORDS_H
