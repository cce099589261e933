// Message formatting, quoting and qualified names. FormatText copies inserted arguments as
// they are, so an argument that holds "%s" can never pull in another argument.
#include "dbengine/foundation/message_format.h"

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"

namespace kvn {
namespace {

// One body serves both FormatText overloads: it only walks args from begin to end and appends each
// element, so a list of views and a vector of strings both fit.
template <typename Args>
std::string Format(std::string_view text_template, const Args& args) {
  const TKVNCharSet& placeholders = CharClasses().PlaceholderLetters;
  std::string out;
  out.reserve(text_template.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < text_template.size(); ++i) {
    const char c = text_template[i];
    // A "%" as the last character has no letter after it and is copied. Once the arguments run
    // out, the rest of the template is copied unchanged.
    if (c == '%' && i + 1 < text_template.size() && placeholders.Contains(text_template[i + 1]) &&
        next != args.end()) {
      out.append(*next);
      ++next;
      // Steps over the placeholder letter; the loop's own increment steps over the "%".
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string FormatText(std::string_view text_template,
                       std::initializer_list<std::string_view> args) {
  return Format(text_template, args);
}

std::string FormatText(std::string_view text_template, const std::vector<std::string>& args) {
  return Format(text_template, args);
}

std::string QuoteString(std::string_view text, char quote) {
  std::string out(1, quote);
  out += DoubleChar(quote, text);
  out += quote;
  return out;
}

std::string DoubleChar(char c, std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char t : text) {
    out += t;
    if (t == c) out += t;
  }
  return out;
}

// Working from the end keeps the indexes still to be visited valid after an erase. The extra step
// back stops a kept character from pairing again: a run of three becomes two, and a run of four
// also becomes two.
std::string UndoubleChar(char c, std::string_view text) {
  std::string out(text);
  for (std::size_t i = out.size(); i >= 2; --i) {
    if (out[i - 1] == c && out[i - 2] == c) {
      out.erase(i - 1, 1);
      --i;
    }
  }
  return out;
}

std::string BuildQualifiedName(std::string_view database, std::string_view schema,
                               std::string_view table, std::string_view default_schema,
                               std::string_view column) {
  std::string out;
  // A flag, not a test for empty output, decides on the dot, so an empty first part still gets one
  // after it: an empty table with column "c" gives ".c".
  bool first = true;
  auto add = [&](std::string_view part) {
    if (!first) out += '.';
    out.append(part);
    first = false;
  };
  if (!database.empty()) {
    add(database);
    // The schema place is filled even when schema is empty, so that SplitQualifiedName finds the
    // database four parts from the right.
    add(schema.empty() ? default_schema : schema);
  } else if (!schema.empty() && !EqualsIgnoreCase(schema, default_schema)) {
    add(schema);
  }
  add(table);
  add(column);
  return out;
}

TKVNQualifiedName SplitQualifiedName(std::string_view text) {
  std::string_view parts[4];
  std::size_t count = 0;
  std::size_t start = 0;
  // Splits at the first three dots at most; later dots stay in the last part, so "a.b.c.d.e" gives
  // the name "d.e".
  while (count < 3) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) break;
    parts[count++] = text.substr(start, dot - start);
    start = dot + 1;
  }
  parts[count++] = text.substr(start);
  TKVNQualifiedName name;
  std::string* slots[] = {&name.Database, &name.Schema, &name.Table, &name.Name};
  // Unused slots are on the left: "T.c" has count 2 and skip 2, which fills Table and Name and
  // leaves Database and Schema empty.
  const std::size_t skip = 4 - count;
  for (std::size_t i = 0; i < count; ++i) slots[skip + i]->assign(parts[i]);
  return name;
}

}  // namespace kvn
