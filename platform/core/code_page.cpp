// Code-page conversions through ICU. Converters are opened once per thread and code page (an
// ICU converter must not be shared between threads) and kept until the thread ends; a code page
// without a converter is remembered as such.
#include "platform/core/code_page.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <atomic>
#include <string>
#include <unordered_map>

namespace pw {
namespace {

// Converts between 8-bit text in a numbered code page and UTF-16. Each conversion asks
// ConverterFor for the calling thread's converter, sizes the output by estimate and runs ICU again
// with the exact size if that was too small. Text going to bytes passes through FromUnicode, which
// reports whether "?" had to stand in for a character. The system code page set here is shared by
// all threads, hence atomic; a conversion without a converter returns false and leaves its output
// empty.
std::atomic<std::uint32_t> g_systemAnsiCodePage{kDefaultAnsiCodePage};

// Code page numbers 0 and 3 stand for the system ANSI code page.
std::uint32_t ResolveCodePage(std::uint32_t codePage) {
  if (codePage == kCodePageAnsi || codePage == kCodePageThreadAnsi) return SystemAnsiCodePage();
  return codePage;
}

// Tries up to three ICU names in turn and returns the first that opens: 1252 gives "windows-1252",
// then "cp1252", then "ibm-1252". Code pages with a fixed name leave the other two empty. The
// caller owns the converter.
UConverter* OpenConverter(std::uint32_t codePage) {
  std::string names[3];
  switch (codePage) {
    case kCodePageOem: names[0] = "ibm-437"; break;
    case kCodePageMac: names[0] = "macintosh"; break;
    case kCodePageUtf8: names[0] = "UTF-8"; break;
    case 1200: names[0] = "UTF-16LE"; break;
    case 1201: names[0] = "UTF-16BE"; break;
    default: {
      const std::string n = std::to_string(codePage);
      names[0] = "windows-" + n;
      names[1] = "cp" + n;
      names[2] = "ibm-" + n;
    }
  }
  for (const std::string& name : names) {
    if (name.empty()) continue;
    // Has to start afresh for each name, because ICU functions do nothing when handed an error
    // code that already holds a failure.
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(name.c_str(), &err);
    if (U_SUCCESS(err) && conv) return conv;
    if (conv) ucnv_close(conv);
  }
  return nullptr;
}

// Owns the converters of one thread, keyed by resolved code page. A null value is a valid entry:
// it saves trying the names again.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [cp, conv] : converters_)
      if (conv) ucnv_close(conv);
  }

  // The converter of the code page (already resolved), or null when there is none.
  UConverter* Get(std::uint32_t codePage) {
    auto it = converters_.find(codePage);
    // Looked up first because the arguments of emplace are evaluated even when the key exists,
    // which would open a second converter that nobody closes.
    if (it == converters_.end()) it = converters_.emplace(codePage, OpenConverter(codePage)).first;
    return it->second;
  }

 private:
  std::unordered_map<std::uint32_t, UConverter*> converters_;
};

UConverter* ConverterFor(std::uint32_t codePage) {
  thread_local ConverterCache cache;
  // The number is resolved on every call, before the lookup, so a change of the system code page
  // takes effect at the next conversion and no entry is stored under 0 or 3.
  return cache.Get(ResolveCodePage(codePage));
}

// Writes "?" for every character the code page lacks and notes that it did.
void SubstituteQuestionMark(const void* context, UConverterFromUnicodeArgs* args, const UChar*,
                            int32_t, UChar32, UConverterCallbackReason reason, UErrorCode* err) {
  // ICU also calls this when a converter is reset or closed. The context then may point to the
  // flag of a FromUnicode call that has already returned, so nothing may be written through it
  // before this test.
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  *static_cast<bool*>(const_cast<void*>(context)) = true;
  *err = U_ZERO_ERROR;
  // The error was cleared beforehand because ICU would otherwise skip this write and stop the
  // conversion at the character.
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
}

// Converts with "?" substitution; *substituted tells whether any character was missing.
bool FromUnicode(UConverter* conv, std::u16string_view text, AnsiString& out, bool* substituted) {
  out.clear();
  bool used = false;
  UErrorCode err = U_ZERO_ERROR;
  // Set on every call, not once at opening: the converter outlives this call, while the context is
  // the address of the local flag.
  ucnv_setFromUCallBack(conv, SubstituteQuestionMark, &used, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return false;
  const auto length = static_cast<int32_t>(text.size());
  // Enough for the longest encoding of every unit, plus a few bytes for the terminator: 10 units
  // in a single-byte code page get 18 bytes.
  out.resize(static_cast<std::size_t>(length) * ucnv_getMaxCharSize(conv) + 8);
  int32_t written = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                                    text.data(), length, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    err = U_ZERO_ERROR;
    used = false;
    // On overflow ICU returns the full length needed, without the terminator, hence the extra
    // byte. The flag is cleared above so that it reflects the second pass alone.
    out.resize(static_cast<std::size_t>(written) + 1);
    written = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                              length, &err);
  }
  if (U_FAILURE(err)) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(written));
  // Written only on success; after a failure the caller's flag keeps its earlier value.
  if (substituted) *substituted = used;
  return true;
}

// Finds out by converting the single character and checking that no "?" was put in its place.
bool Encodable(UConverter* conv, UChar32 c) {
  UChar units[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(units, n, c);
  AnsiString bytes;
  bool substituted = false;
  return FromUnicode(conv, std::u16string_view(reinterpret_cast<const char16_t*>(units), n), bytes,
                     &substituted) &&
         !substituted;
}

void AppendCodePoint(std::u16string& out, UChar32 c) {
  if (c <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // Beyond U+FFFF a character takes a surrogate pair: U+1F600 becomes D83D DE00.
    out.push_back(static_cast<char16_t>(U16_LEAD(c)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
}

// Folds each base character with the non-spacing marks that follow it into the precomposed
// character where the code page has one; marks the code page lacks are dropped.
std::u16string ComposeForCodePage(UConverter* conv, std::u16string_view text) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const UChar*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U16_NEXT(s, i, n, c);
    // Reached only by marks at the very start of the text, since the inner loop takes all marks
    // that follow a base.
    if (u_charType(c) == U_NON_SPACING_MARK) {
      if (Encodable(conv, c)) AppendCodePoint(out, c);
      continue;
    }
    UChar32 base = c;
    std::u16string keptMarks;
    while (i < n) {
      // Reads ahead on a copy of the index, so that a character that is no mark stays unread and
      // becomes the next base.
      int32_t next = i;
      UChar32 mark;
      U16_NEXT(s, next, n, mark);
      if (u_charType(mark) != U_NON_SPACING_MARK) break;
      i = next;
      const UChar32 composed = U_SUCCESS(err) ? unorm2_composePair(nfc, base, mark) : -1;
      // Once a mark has been kept apart, later ones no longer join the base, which would move them
      // ahead of it. In Windows-1252 "e" with U+0301 becomes é. In Windows-1258 ê with U+0301 has
      // no single byte, but the mark has one, so both are written.
      if (composed >= 0 && keptMarks.empty() && Encodable(conv, composed))
        base = composed;
      else if (Encodable(conv, mark))
        AppendCodePoint(keptMarks, mark);
    }
    AppendCodePoint(out, base);
    out += keptMarks;
  }
  return out;
}

}  // namespace

std::uint32_t SystemAnsiCodePage() { return g_systemAnsiCodePage.load(std::memory_order_relaxed); }

void SetSystemAnsiCodePage(std::uint32_t codePage) {
  // Storing 0 or 3 would make the system code page refer to itself, and ResolveCodePage would
  // return a number that names no real code page.
  if (codePage == kCodePageAnsi || codePage == kCodePageThreadAnsi) codePage = kDefaultAnsiCodePage;
  g_systemAnsiCodePage.store(codePage, std::memory_order_relaxed);
}

// Asking also opens the converter and keeps it for the calling thread.
bool CodePageAvailable(std::uint32_t codePage) { return ConverterFor(codePage) != nullptr; }

bool MultiByteToWide(std::uint32_t codePage, std::string_view bytes, WideString& out) {
  out.clear();
  UConverter* conv = ConverterFor(codePage);
  if (!conv) return false;
  // Tested after the converter, so that empty input still returns false for a code page that is
  // not available.
  if (bytes.empty()) return true;
  const auto length = static_cast<int32_t>(bytes.size());
  out.resize(bytes.size() + 8);
  UErrorCode err = U_ZERO_ERROR;
  // Malformed bytes do not fail the call: the converter keeps ICU's default handling, which writes
  // a substitution character for them.
  int32_t written = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()),
                                  static_cast<int32_t>(out.size()), bytes.data(), length, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    err = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(written) + 1);
    written = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()),
                            static_cast<int32_t>(out.size()), bytes.data(), length, &err);
  }
  if (U_FAILURE(err)) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(written));
  return true;
}

bool IsDBCSLeadByte(std::uint32_t codePage, std::uint8_t byte) {
  UConverter* conv = ConverterFor(codePage);
  // ICU reports starter bytes only for converters of its MBCS type, so single-byte code pages and
  // UTF-8 answer false for every byte.
  if (!conv || ucnv_getMaxCharSize(conv) < 2 || ucnv_getType(conv) != UCNV_MBCS) return false;
  UBool starters[256];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_getStarters(conv, starters, &err);
  return U_SUCCESS(err) && starters[byte];
}

bool WideToMultiByte(std::uint32_t codePage, std::u16string_view text, AnsiString& out,
                     unsigned flags, bool* usedDefault) {
  out.clear();
  // Cleared up front so that the early returns below leave a defined value.
  if (usedDefault) *usedDefault = false;
  UConverter* conv = ConverterFor(codePage);
  if (!conv) return false;
  if (text.empty()) return true;
  if (flags & kWideCompositeCheck) {
    const std::u16string composed = ComposeForCodePage(conv, text);
    return FromUnicode(conv, composed, out, usedDefault);
  }
  return FromUnicode(conv, text, out, usedDefault);
}

WideString AnsiToWide(std::string_view bytes) {
  WideString out;
  // The default code page steps in when the system one has no converter; if that fails too, the
  // result is empty.
  if (!MultiByteToWide(kCodePageAnsi, bytes, out)) MultiByteToWide(kDefaultAnsiCodePage, bytes, out);
  return out;
}

AnsiString WideToAnsi(std::u16string_view text) {
  AnsiString out;
  if (!WideToMultiByte(kCodePageAnsi, text, out)) WideToMultiByte(kDefaultAnsiCodePage, text, out);
  return out;
}

// Converts character by character, so that each one the code page lacks goes to lacking instead of
// turning into "?". In Windows-1252 "aλb" gives "ab" and adds "λ" to lacking. The order is kept on
// both sides, and lacking is appended to, not cleared. Without a converter for the system code
// page the whole text ends up in lacking.
AnsiString WideToAnsiKeeping(std::u16string_view text, std::u16string& lacking) {
  AnsiString out;
  for (std::size_t i = 0; i < text.size();) {
    // A character outside the basic plane is one pair of units.
    const std::size_t n = U16_IS_LEAD(text[i]) && i + 1 < text.size() ? 2 : 1;
    const std::u16string_view one = text.substr(i, n);
    i += n;
    AnsiString bytes;
    bool usedDefault = false;
    if (WideToMultiByte(kCodePageAnsi, one, bytes, kWideDefault, &usedDefault) && !usedDefault && !bytes.empty())
      out += bytes;
    else
      lacking += one;
  }
  return out;
}

char16_t WideCharUpper(char16_t ch) {
  // Half of a surrogate pair is no character by itself and has no case, so letters outside the
  // basic plane stay unchanged.
  if (U16_IS_SURROGATE(ch)) return ch;
  const UChar32 mapped = u_toupper(ch);
  return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : ch;
}

char16_t WideCharLower(char16_t ch) {
  if (U16_IS_SURROGATE(ch)) return ch;
  const UChar32 mapped = u_tolower(ch);
  // A mapping that would not fit in one unit is dropped and the character returned as it came.
  return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : ch;
}

}  // namespace pw
