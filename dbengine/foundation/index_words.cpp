// Index words: cutting text into words, the stop-word table and the sorted word list. The
// stop-word table is searched by bisection in its stored order, which is not quite sorted
// ("HERS" stands before "HEREBY"); index files built with it depend on that, so it stays.
#include "dbengine/foundation/index_words.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/common_routines.h"

namespace kvn {
namespace {

constexpr std::int32_t kWordListGrowth = 64;
constexpr std::size_t kMinWordLength = 3;
constexpr std::size_t kMaxWordLength = 30;

constexpr const char* kStopWords[] = {
    "ABOUT", "ABOVE", "AFAIK", "ALL", "ALONG", "ALSO", "ALTHOUGH", "AND", "ARE", "ARENT",
    "BECAUSE", "BEEN", "BTW", "BUT", "CAN", "CANNOT", "CANT", "COULD", "COULDNT", "DID", "DIDNT",
    "DOES", "DOESNT", "DUH", "EITHER", "ETC", "EVEN", "EVER", "FOR", "FROM", "FURTHERMORE",
    "FYI", "GET", "GETS", "GOT", "GOTTEN", "HAD", "HADNT", "HARDLY", "HAS", "HASNT", "HAVING",
    "HENCE", "HER", "HERE", "HERS", "HEREBY", "HEREIN", "HEREOF", "HEREON", "HERETO", "HEREWITH",
    "HIM", "HIS", "HOW", "HOWEVER", "IMHO", "IMO", "INTO", "ISNT", "ITS", "LOL", "MINE", "NOR",
    "NOT", "ONTO", "OTHER", "OTOH", "OUR", "OURS", "OUT", "OVER", "REALLY", "ROTFL", "SAID",
    "SAME", "SHE", "SHOULD", "SHOULDNT", "SINCE", "SOMEWHAT", "SUCH", "THAN", "THAT", "THATLL",
    "THATS", "THE", "THEIR", "THEIRS", "THEM", "THEN", "THERE", "THEREBY", "THEREFORE",
    "THEREFROM", "THEREIN", "THEREOF", "THEREON", "THERETO", "THEREWITH", "THESE", "THEY",
    "THEYLL", "THEYRE", "THIS", "THOSE", "THROUGH", "THROUGHOUT", "THUS", "TIA", "TOO", "UNDER",
    "UNTIL", "UNTO", "UPON", "VERY", "WAS", "WASNT", "WERE", "WERENT", "WHAT", "WHEN", "WHERE",
    "WHEREBY", "WHEREIN", "WHETHER", "WHICH", "WHILE", "WHO", "WHOM", "WHOS", "WHOSE", "WHY",
    "WITH", "WITHIN", "WITHOUT", "WONT", "WOULD", "WOULDNT", "YOU", "YOULL", "YOUR", "YOURE",
    "YOURS",
};
static_assert(std::size(kStopWords) == 144);

// Comparisons below 0 or above 0 steer a search alike, -2 (no comparison possible) included.
int Sign(int r) { return (r > 0) - (r < 0); }

}  // namespace

void TKVNWord::SetText(std::string_view text) {
  text_.assign(text);
  has_wildcard_ = text_.find('*') != std::string::npos;
}

TKVNWordList::TKVNWordList(std::int32_t collation) : collation_(collation) {}

void TKVNWordList::Clear() {
  for (auto& word : words_) spare_.push_back(std::move(word));
  words_.clear();
}

void TKVNWordList::SetCapacity(std::int32_t n) {
  if (n <= capacity_) return;
  capacity_ = RoundUpToMultiple(n, kWordListGrowth);
  words_.reserve(static_cast<std::size_t>(capacity_));
}

int TKVNWordList::FindWord(std::string_view text, std::int32_t partial_length,
                           std::int32_t& index) const {
  int result = 1;
  index = 0;
  std::int32_t low = 0;
  std::int32_t high = Count() - 1;
  while (low <= high) {
    const std::int32_t mid = low + (high - low) / 2;
    result = Sign(CollationCompare(collation_, words_[static_cast<std::size_t>(mid)]->Text(),
                                   text, false, partial_length));
    index = mid;
    if (result == 0) return 0;
    if (result < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  if (result < 0 && index < Count()) ++index;
  return result;
}

bool TKVNWordList::Contains(std::string_view text, std::int32_t partial_length) const {
  std::int32_t index;
  return FindWord(text, partial_length, index) == 0;
}

void TKVNWordList::Add(std::string_view text) {
  std::int32_t index;
  if (FindWord(text, 0, index) == 0) return;
  if (spare_.empty()) {
    InsertAt(index, std::make_unique<TKVNWord>(text));
    return;
  }
  std::unique_ptr<TKVNWord> word = std::move(spare_.back());
  spare_.pop_back();
  word->SetText(text);
  InsertAt(index, std::move(word));
}

void TKVNWordList::InsertAt(std::int32_t index, std::unique_ptr<TKVNWord> word) {
  if (Count() >= capacity_) SetCapacity(Count() + 1);
  words_.insert(words_.begin() + index, std::move(word));
}

std::unique_ptr<TKVNWordList> TKVNWordList::Difference(const TKVNWordList& other) const {
  auto result = std::make_unique<TKVNWordList>(collation_);
  for (const auto& word : words_)
    if (!other.Contains(word->Text(), 0)) result->Add(word->Text());
  return result;
}

bool TKVNWordList::HasWildcards() const {
  for (const auto& word : words_)
    if (word->HasWildcard()) return true;
  return false;
}

namespace {

// The table's bisection for the word under the collation: true when one of its compares
// finds the word equal to the stop word it meets.
bool BisectStopWords(std::int32_t collation, std::string_view word) {
  std::int32_t low = 0;
  std::int32_t high = static_cast<std::int32_t>(std::size(kStopWords)) - 1;
  while (low <= high) {
    const std::int32_t mid = low + (high - low) / 2;
    const int r = Sign(CollationCompare(collation, kStopWords[mid], word, false, 0));
    if (r == 0) return true;
    if (r < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return false;
}

// What a word, trailing blanks aside, spells in ASCII letters of either case: the stop word's
// place in the table and whether every letter is already a capital, or no stop word, or bytes
// that only the bisection can judge.
struct Spelling {
  static constexpr std::int32_t kNone = -1;
  static constexpr std::int32_t kOtherBytes = -2;
  std::int32_t Stop = kNone;
  bool InCapitals = false;
};

// A word that spells no stop word can compare equal to none of them under a binary collation,
// so the bisection, which steers by the compare, has nothing to find; every text is checked
// against the few stop words of its first letter and length instead of the ten or so compares
// the bisection takes. Other bytes go the whole way.
Spelling SpellingOf(std::string_view word) {
  constexpr std::size_t kLongest = 16;
  constexpr std::size_t kLengths = kLongest + 1;
  // The stop words and their places in groups of one first letter and length; group g holds
  // the words from starts[g] to starts[g + 1].
  struct Groups {
    std::array<std::string_view, std::size(kStopWords)> words{};
    std::array<std::uint8_t, std::size(kStopWords)> places{};
    std::array<std::uint8_t, 26 * kLengths + 1> starts{};
  };
  static const Groups groups = [] {
    const auto group_of = [](std::string_view stop) {
      return static_cast<std::size_t>(stop[0] - 'A') * kLengths + stop.size();
    };
    Groups made;
    for (const std::string_view stop : kStopWords) ++made.starts[group_of(stop) + 1];
    for (std::size_t g = 1; g < made.starts.size(); ++g) made.starts[g] += made.starts[g - 1];
    std::array<std::uint8_t, 26 * kLengths> next{};
    std::copy(made.starts.begin(), made.starts.end() - 1, next.begin());
    for (std::size_t i = 0; i < std::size(kStopWords); ++i) {
      const std::size_t at = next[group_of(kStopWords[i])]++;
      made.words[at] = kStopWords[i];
      made.places[at] = static_cast<std::uint8_t>(i);
    }
    return made;
  }();
  Spelling spelling;
  const auto length = static_cast<std::size_t>(
      BufferLengthWithoutBlanks(word.data(), static_cast<std::int32_t>(word.size())));
  if (length > kLongest) return spelling;
  char upper[kLongest];
  bool in_capitals = true;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c >= 0x80) {
      spelling.Stop = Spelling::kOtherBytes;
      return spelling;
    }
    const bool small = c >= 'a' && c <= 'z';
    in_capitals = in_capitals && !small;
    upper[i] = static_cast<char>(small ? c - 'a' + 'A' : c);
  }
  if (length == 0 || upper[0] < 'A' || upper[0] > 'Z') return spelling;
  const std::size_t group = static_cast<std::size_t>(upper[0] - 'A') * kLengths + length;
  const std::string_view spelled(upper, length);
  for (std::size_t i = groups.starts[group]; i < groups.starts[group + 1]; ++i) {
    if (groups.words[i] == spelled) {
      spelling.Stop = groups.places[i];
      spelling.InCapitals = in_capitals;
      return spelling;
    }
  }
  return spelling;
}

// Whether the bisection finds each stop word, spelled as the table spells it, under a binary
// collation. A word that spells one in ASCII letters meets the same compares: with case
// ignored it compares as the capitals do, and with case kept it is equal to none unless it is
// in capitals itself.
bool BisectionFinds(std::int32_t place) {
  static const auto found = [] {
    std::array<bool, std::size(kStopWords)> made{};
    for (std::size_t i = 0; i < std::size(kStopWords); ++i)
      made[i] = BisectStopWords(kCollationBinary, kStopWords[i]);
    return made;
  }();
  return found[static_cast<std::size_t>(place)];
}

}  // namespace

bool IsStopWord(std::int32_t collation, std::string_view word) {
  if (CollationLocale(collation) == 0) {
    const Spelling spelling = SpellingOf(word);
    if (spelling.Stop == Spelling::kNone) return false;
    if (spelling.Stop >= 0)
      return BisectionFinds(spelling.Stop) &&
             (spelling.InCapitals || (collation & kCollationCaseInsensitive) != 0);
  }
  return BisectStopWords(collation, word);
}

std::string NextIndexWord(std::int32_t collation, std::string_view text, std::int32_t& position,
                          bool wildcards) {
  const TKVNCharClasses& classes = CharClasses();
  std::string collected;
  bool has_wildcard = false;
  // Whether the collected text is a word to return; otherwise collecting starts again.
  auto accept = [&]() {
    const bool keep = (wildcards && has_wildcard) ||
                      (collected.size() >= kMinWordLength && collected.size() <= kMaxWordLength &&
                       !IsStopWord(collation, collected));
    if (!keep) {
      collected.clear();
      has_wildcard = false;
    }
    return keep;
  };
  // A letter that does not end the word; a wildcard among the letters is one of them.
  const auto letter = [&](char c) {
    return (!classes.WordSeparators.Contains(c) || (wildcards && c == '*')) &&
           classes.WordLetters.Contains(c);
  };
  std::size_t i = position > 1 ? static_cast<std::size_t>(position - 1) : 0;
  bool found = false;
  while (!found && i < text.size()) {
    const char c = text[i++];
    const bool is_wildcard = wildcards && c == '*';
    if (classes.WordSeparators.Contains(c) && !is_wildcard) {
      found = accept();
    } else if (classes.WordLetters.Contains(c)) {
      // The letters that follow join it in one append.
      const std::size_t from = i - 1;
      while (i < text.size() && letter(text[i])) ++i;
      collected.append(text.substr(from, i - from));
    } else if (is_wildcard) {
      collected += c;
      has_wildcard = true;
    }
  }
  if (!found) accept();  // the end of the text finishes the collected text
  position = static_cast<std::int32_t>(i + 1);
  return collected;
}

}  // namespace kvn
