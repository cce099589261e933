// Hunspell behind the bridge. The dictionaries installed here are UTF-8, so words pass
// from the ANSI code page to UTF-8 and suggestions come back the other way, through ICU.
#include "platform/spell/spell_checker.h"

#include <hunspell/hunspell.h>
#include <unicode/ucnv.h>

#include <cctype>
#include <fstream>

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

TSpellChecker::TSpellChecker(TComponent* owner) : TComponent(owner) { SetLanguage("en_US"); }

TSpellChecker::~TSpellChecker() {
  if (handle_) Hunspell_destroy(static_cast<Hunhandle*>(handle_));
}

bool TSpellChecker::SetLanguage(const std::string& language) {
  if (handle_) Hunspell_destroy(static_cast<Hunhandle*>(handle_));
  handle_ = nullptr;
  language_ = language;
  for (const char* folder : kDictionaryFolders) {
    const std::string base = std::string(folder) + "/" + language;
    if (FileExists(base + ".aff") && FileExists(base + ".dic")) {
      handle_ = Hunspell_create((base + ".aff").c_str(), (base + ".dic").c_str());
      break;
    }
  }
  return handle_ != nullptr;
}

bool TSpellChecker::IsWordCorrect(const AnsiString& word) const {
  if (!handle_ || word.empty() || added_.count(word)) return true;
  return Hunspell_spell(static_cast<Hunhandle*>(handle_), ToUtf8(word).c_str()) != 0;
}

std::vector<AnsiString> TSpellChecker::Suggestions(const AnsiString& word) const {
  std::vector<AnsiString> out;
  if (!handle_ || word.empty()) return out;
  char** list = nullptr;
  const int n = Hunspell_suggest(static_cast<Hunhandle*>(handle_), &list, ToUtf8(word).c_str());
  for (int i = 0; i < n; ++i) out.push_back(FromUtf8(list[i]));
  if (list) Hunspell_free_list(static_cast<Hunhandle*>(handle_), &list, n);
  return out;
}

void TSpellChecker::AddWord(const AnsiString& word) {
  if (word.empty()) return;
  added_.insert(word);
  if (handle_) Hunspell_add(static_cast<Hunhandle*>(handle_), ToUtf8(word).c_str());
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
