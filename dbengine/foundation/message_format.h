// The engine's message formatter, quoting and qualified object names. Every engine message is
// filled by FormatText from a literal template; no routine here keeps state.
#ifndef DBENGINE_FOUNDATION_MESSAGE_FORMAT_H
#define DBENGINE_FOUNDATION_MESSAGE_FORMAT_H

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// Each "%s" or "%S" replaced, left to right, by the next argument; inserted text is not
// scanned again, and any other "%" stays. A placeholder beyond the arguments stays as it is.
std::string FormatText(std::string_view text_template,
                       std::initializer_list<std::string_view> args);
std::string FormatText(std::string_view text_template, const std::vector<std::string>& args);

// The quote, the text with every quote inside doubled, the quote.
std::string QuoteString(std::string_view text, char quote);
std::string DoubleChar(char c, std::string_view text);
// From the end, each pair of adjacent c becomes one c.
std::string UndoubleChar(char c, std::string_view text);

// The parts joined by "." (also before an empty part): the database when given, followed by
// the schema or the default schema; without a database, the schema only when given and not the
// default (case-insensitively); then the table and the column.
std::string BuildQualifiedName(std::string_view database, std::string_view schema,
                               std::string_view table, std::string_view default_schema,
                               std::string_view column);

struct TKVNQualifiedName {
  std::string Database;
  std::string Schema;
  std::string Table;
  std::string Name;
};

// Up to four "."-separated parts, aligned to the right: the last is always the name.
TKVNQualifiedName SplitQualifiedName(std::string_view text);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_MESSAGE_FORMAT_H
