// Selector and style-sheet splitting. The sheet reader is a single forward scan: quotes are
// read whole, comments inside a rule are dropped, and nothing is ever read past the text.
#include "richtext/model/css.h"

#include <cstring>

#include "richtext/model/text_routines.h"

namespace qz {
namespace {

// Cuts style-sheet text into comments and rules, and single selectors into their parts, without
// interpreting the declarations. ParseStyleSheet delivers what it finds in text order to a string
// list, a callback or both; either may be null. The list keeps a rule's selectors together, while
// CallForEachSelector splits them at commas and repeats the body for each. SplitSelector stands
// apart and takes one such selector. Both public functions return false on syntax they object to,
// but still deliver what they read.
bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool HasNonBlank(std::string_view text) {
  for (char c : text)
    if (!IsBlank(c)) return true;
  return false;
}

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

void CallForEachSelector(const AnsiString& selector, const AnsiString& body,
                         TQZCSSRuleCallback callback, void* data) {
  AnsiString rest = selector;
  for (;;) {
    const std::size_t comma = rest.find(',');
    if (comma == AnsiString::npos) {
      // A blank remainder, as after the last comma of "h1,h2,", makes no call.
      if (HasNonBlank(rest)) callback(data, rest, body, false);
      return;
    }
    callback(data, rest.substr(0, comma), body, false);
    rest = rest.substr(comma + 1, 255);
  }
}

}  // namespace

bool QZCSS::SplitSelector(std::string_view selector, AnsiString& prefix, AnsiString& id,
                          AnsiString& className, AnsiString& element) {
  prefix.clear();
  id.clear();
  className.clear();
  element.clear();
  bool result = true;
  std::size_t p = 0, end = selector.size();
  while (p < end && IsBlank(selector[p])) ++p;
  while (end > p && IsBlank(selector[end - 1])) --end;
  const std::size_t colon = selector.find(':', p);
  // A missing colon gives npos, which is above any end, so one test covers both cases. "a:h1.big"
  // yields prefix a, element h1 and class big.
  if (colon < end) {
    prefix = AnsiString(selector.substr(p, colon - p));
    if (prefix.find_first_of("#.") != AnsiString::npos) result = false;
    p = colon + 1;
  }
  // Only the first part can lack a mark and become the element. A repeated kind overwrites the
  // earlier one, so ".a.b" leaves class b.
  while (p < end) {
    AnsiString* target = &element;
    if (selector[p] == '.') {
      target = &className;
      ++p;
    } else if (selector[p] == '#') {
      target = &id;
      ++p;
    }
    const std::size_t start = p;
    for (; p < end && selector[p] != '.' && selector[p] != '#'; ++p)
      if (!IsAsciiAlnum(selector[p])) result = false;
    *target = AnsiString(selector.substr(start, p - start));
  }
  return result;
}

bool QZCSS::ParseStyleSheet(std::string_view text, std::vector<AnsiString>* strings,
                            TQZCSSRuleCallback callback, void* data) {
  if (strings) strings->clear();
  bool result = true;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && static_cast<unsigned char>(text[i]) < 33) ++i;
  // Passes over an HTML comment opening such as "<!--". The test for a null character is needed
  // because strchr also finds the terminator of its set.
  if (n - i > 3 && text[i] == '<' && (text[i + 1] == '!' || text[i + 2] == '!'))
    while (i < n && std::strchr("!-/<", text[i]) && text[i] != '\0') ++i;

  for (;;) {
    while (i < n && IsBlank(text[i])) ++i;
    if (n - i < 2) break;
    if (text[i] == '/' && (text[i + 1] == '*' || text[i + 1] == '/')) {
      const bool block = text[i + 1] == '*';
      std::size_t end;
      if (block) {
        const std::size_t close = text.find("*/", i + 2);
        // An unclosed comment takes the rest of the text.
        end = close == std::string_view::npos ? n : close + 2;
      } else {
        end = i + 2;
        while (end < n && !IsLineBreak(text[end])) ++end;
      }
      const AnsiString comment(text.substr(i, end - i));
      if (callback) callback(data, AnsiString(), comment, true);
      // The first character tells list entries apart: "*" or "/" for the two comment kinds, "#"
      // for a rule.
      if (strings) strings->push_back((block ? "*" : "/") + comment);
      i = end;
      continue;
    }

    AnsiString selector, body;
    bool inBody = false;
    // A second brace in the same rule makes the result false and is not stored; the rule still
    // ends at the next closing brace.
    auto openBrace = [&] {
      if (inBody)
        result = false;
      else
        inBody = true;
    };
    auto put = [&](char c) { (inBody ? body : selector) += c; };
    while (i < n) {
      const char c = text[i];
      if (c == '}') {
        ++i;
        break;
      }
      if (c == '/' && i + 1 < n && text[i + 1] == '/') {
        i += 2;
        while (i < n && !IsLineBreak(text[i])) ++i;
        continue;
      }
      if (c == '/' && i + 1 < n && text[i + 1] == '*') {
        const std::size_t close = text.find("*/", i + 2);
        i = close == std::string_view::npos ? n : close + 2;
        continue;
      }
      if (c == '{') {
        openBrace();
        ++i;
        continue;
      }
      put(c);
      ++i;
      // Quoted text is copied up to its matching quote, so a closing brace or comment marks inside
      // it have no effect. A line break ends it early and makes the result false.
      if (c == '"' || c == '\'') {
        while (i < n && text[i] != c) {
          if (IsLineBreak(text[i])) {
            result = false;
            break;
          }
          if (text[i] == '{')
            openBrace();
          else
            put(text[i]);
          ++i;
        }
        // The closing quote is consumed here, or the main loop would take it for a new opening
        // one.
        if (i < n && text[i] == c) put(text[i++]);
      }
    }
    // Text without a body, such as a final "-->", is dropped, while a rule cut off by the end of
    // the text is still delivered. Blanks stay: "h1 {color:red}" is listed as "#h1 =color:red".
    if (!body.empty()) {
      if (strings) strings->push_back("#" + selector + "=" + body);
      if (callback) CallForEachSelector(selector, body, callback, data);
    }
  }
  return result;
}

}  // namespace qz
