// Hunspell behind the bridge. The dictionaries installed here are UTF-8, so words pass
// from the ANSI code page to UTF-8 and suggestions come back the other way, through ICU.
#include "platform/spell/spell_checker.h"

#include <hunspell/hunspell.h>
#include <unicode/ucnv.h>

#include <cctype>
#include <fstream>
#include <map>
#include <mutex>

namespace pw {
namespace {

const char* const kDictionaryFolders[] = {"/usr/share/hunspell", "/usr/share/myspell/dicts", "/usr/share/myspell"};

std::string Convert(const std::string& in, const char* from, const char* to) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out(in.size() * 4 + 4, '\0');
  const int n = ucnv_convert(to, from, out.data(), static_cast<int>(out.size()), in.data(),
                             static_cast<int>(in.size()), &status);
  if (U_FAILURE(status)) return in;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string ToUtf8(const AnsiString& s) { return Convert(s, "windows-1252", "UTF-8"); }
AnsiString FromUtf8(const std::string& s) { return Convert(s, "UTF-8", "windows-1252"); }

// Letters of the ANSI code page: ASCII letters and the accented letters above 0xC0 (but
// not the multiplication and division signs), plus the few letters among 0x80-0x9F.
bool IsLetter(unsigned char c) {
  if (std::isalpha(c)) return true;
  if (c >= 0xC0 && c != 0xD7 && c != 0xF7) return true;
  return c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace

// A loaded dictionary. Hunspell keeps working state in its handle between the steps of a
// lookup, so the calls on a dictionary that checkers share take turns.
class TSpellDictionary {
 public:
  explicit TSpellDictionary(Hunhandle* handle) : handle_(handle) {}
  ~TSpellDictionary() { Hunspell_destroy(handle_); }
  TSpellDictionary(const TSpellDictionary&) = delete;
  TSpellDictionary& operator=(const TSpellDictionary&) = delete;

  // The installed dictionary of a language, freshly loaded; null when it is not installed.
  static std::shared_ptr<TSpellDictionary> Load(const std::string& language) {
    for (const char* folder : kDictionaryFolders) {
      const std::string base = std::string(folder) + "/" + language;
      if (FileExists(base + ".aff") && FileExists(base + ".dic")) {
        Hunhandle* handle = Hunspell_create((base + ".aff").c_str(), (base + ".dic").c_str());
        return handle ? std::make_shared<TSpellDictionary>(handle) : nullptr;
      }
    }
    return nullptr;
  }
  // Loading a dictionary builds some hundred thousand entries, a noticeable wait each time a
  // page opens; the process loads each language once and keeps it for every later checker.
  static std::shared_ptr<TSpellDictionary> Shared(const std::string& language) {
    static std::mutex mutex;
    // Never freed: checkers owned by objects that outlive the statics may still hold one.
    static auto* loaded = new std::map<std::string, std::shared_ptr<TSpellDictionary>>;
    std::lock_guard lock(mutex);
    auto found = loaded->find(language);
    if (found != loaded->end()) return found->second;
    std::shared_ptr<TSpellDictionary> dictionary = Load(language);
    if (dictionary) loaded->emplace(language, dictionary);
    return dictionary;
  }

  bool Spell(const std::string& utf8) {
    std::lock_guard lock(mutex_);
    return Hunspell_spell(handle_, utf8.c_str()) != 0;
  }
  std::vector<std::string> Suggest(const std::string& utf8) {
    std::lock_guard lock(mutex_);
    char** list = nullptr;
    const int n = Hunspell_suggest(handle_, &list, utf8.c_str());
    std::vector<std::string> out(list, list + (n > 0 ? n : 0));
    if (list) Hunspell_free_list(handle_, &list, n);
    return out;
  }
  void Add(const std::string& utf8) {
    std::lock_guard lock(mutex_);
    Hunspell_add(handle_, utf8.c_str());
  }

 private:
  Hunhandle* handle_;
  std::mutex mutex_;
};

TSpellChecker::TSpellChecker(TComponent* owner) : TComponent(owner) { SetLanguage("en_US"); }

TSpellChecker::~TSpellChecker() = default;

bool TSpellChecker::SetLanguage(const std::string& language) {
  language_ = language;
  dictionary_ = TSpellDictionary::Shared(language);
  own_dictionary_ = false;
  return dictionary_ != nullptr;
}

bool TSpellChecker::IsWordCorrect(const AnsiString& word) const {
  if (!dictionary_ || word.empty() || added_.count(word)) return true;
  return dictionary_->Spell(ToUtf8(word));
}

std::vector<AnsiString> TSpellChecker::Suggestions(const AnsiString& word) const {
  std::vector<AnsiString> out;
  if (!dictionary_ || word.empty()) return out;
  for (const std::string& suggestion : dictionary_->Suggest(ToUtf8(word))) out.push_back(FromUtf8(suggestion));
  return out;
}

void TSpellChecker::AddWord(const AnsiString& word) {
  if (word.empty()) return;
  added_.insert(word);
  if (!dictionary_) return;
  // The shared dictionary stays as installed for the other checkers.
  if (!own_dictionary_) {
    std::shared_ptr<TSpellDictionary> own = TSpellDictionary::Load(language_);
    if (!own) return;
    dictionary_ = std::move(own);
    own_dictionary_ = true;
  }
  dictionary_->Add(ToUtf8(word));
}

std::vector<TWordSpan> TSpellChecker::SplitWords(const AnsiString& text) {
  std::vector<TWordSpan> words;
  const int n = static_cast<int>(text.size());
  auto at = [&](int i) { return static_cast<unsigned char>(text[static_cast<std::size_t>(i)]); };
  auto inWord = [&](int i) { return IsLetter(at(i)) || std::isdigit(at(i)); };
  int i = 0;
  while (i < n) {
    if (!inWord(i)) {
      ++i;
      continue;
    }
    const int start = i;
    while (i < n && (inWord(i) || ((at(i) == '\'' || at(i) == 0x92) && i + 1 < n && inWord(i + 1) && i > start))) ++i;
    words.push_back({start, i - start});
  }
  return words;
}

std::vector<TWordSpan> TSpellChecker::Misspellings(const AnsiString& text) const {
  std::vector<TWordSpan> out;
  for (const TWordSpan& w : SplitWords(text)) {
    const AnsiString word = text.substr(static_cast<std::size_t>(w.Start), static_cast<std::size_t>(w.Length));
    bool digit = false;
    for (unsigned char c : word) digit = digit || std::isdigit(c);
    if (!digit && !IsWordCorrect(word)) out.push_back(w);
  }
  return out;
}

}  // namespace pw
