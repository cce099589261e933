// Texts the manual reads from outside: reference texts of jump links and history entries (the
// first byte 0), the list of books a host passes for the viewer's scope (1) and SQL scripts of
// the manual builder (2). A finding is a crash, a reference whose fields hold the separator,
// a scope filter in which a book name leaves its string literal, or a statement of a script
// that is empty or longer than the script.
#include <cstddef>
#include <cstdint>
#include <string>

#include "manual/manual_schema.h"
#include "manual/sample_manual.h"

namespace {

// The filter is the fixed head and then only " OR _Book = " and one complete literal, any
// number of times: a quote inside a name must have come out doubled.
bool OnlyQuotedBooks(const std::string& filter) {
  const std::string head = " WHERE (NOT _Developer)";
  const std::string alternative = " OR _Book = '";
  if (filter.compare(0, head.size(), head) != 0) return false;
  std::size_t i = head.size();
  while (i < filter.size()) {
    if (filter.compare(i, alternative.size(), alternative) != 0) return false;
    i += alternative.size();
    for (;;) {
      if (i >= filter.size()) return false;
      if (filter[i] == '\'') {
        if (i + 1 < filter.size() && filter[i + 1] == '\'') {
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      ++i;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const wuz::TManualContext context = wuz::ParseLinkText(text);
      for (const std::string* field : {&context.book, &context.chapter, &context.page})
        if (field->find(wuz::kLinkSeparator) != std::string::npos) __builtin_trap();
      if (wuz::ParseLinkText(wuz::LinkText(context)) != context) __builtin_trap();
      break;
    }
    case 1:
      if (!OnlyQuotedBooks(wuz::ScopeFilter(text))) __builtin_trap();
      break;
    default:
      for (const std::string& statement : wuz::SplitSqlScript(text))
        if (statement.empty() || statement.size() > text.size()) __builtin_trap();
      break;
  }
  return 0;
}
