// A single-pass scanner over SQL text that knows just enough of the language to find named
// parameters and single tokens: quoted strings, comments, identifier runs and blanks. Quoted
// strings and comments pass through untouched; positions count from 1.
#ifndef DBENGINE_FOUNDATION_SQL_SCAN_H
#define DBENGINE_FOUNDATION_SQL_SCAN_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kvn {

using TKVNSQLParamEvent = std::function<void(const std::string& name)>;

// Full mode copies the text from position on, turning each ":name" or ":"quoted name"" into "?"
// and reporting the name to on_param (when given). Single-token mode skips blanks, line breaks
// and comments and copies one token: a quoted string with its quotes, an identifier run, or one
// other character. position is left after the last character handled.
void ScanSQLParams(std::string_view text, std::int32_t& position, std::string& out,
                   bool single_token, const TKVNSQLParamEvent& on_param);

// The next token from position: ScanSQLParams in single-token mode.
std::string NextSQLToken(std::string_view text, std::int32_t& position);

}  // namespace kvn

#endif  // DBENGINE_FOUNDATION_SQL_SCAN_H
