// The SQL scan. Every run it recognises (string, comment, identifier) ends at the end of the
// text when unterminated, so the scan always finishes and copies every character it skips over.
#include "dbengine/foundation/sql_scan.h"

#include <algorithm>

#include "dbengine/foundation/char_classes.h"

namespace kvn {
namespace {

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// The end (exclusive) of the quoted string that starts at i; a doubled quote continues it.
std::size_t QuotedEnd(std::string_view text, std::size_t i) {
  const char quote = text[i];
  std::size_t j = i + 1;
  while (j < text.size()) {
    if (text[j] != quote) {
      ++j;
    } else if (j + 1 < text.size() && text[j + 1] == quote) {
      j += 2;
    } else {
      return j + 1;
    }
  }
  return text.size();
}

bool IsCommentStart(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return false;
  return (text[i] == '-' && text[i + 1] == '-') || (text[i] == '/' && text[i + 1] == '*');
}

// The end (exclusive) of the comment at i: a line comment stops before its line break.
std::size_t CommentEnd(std::string_view text, std::size_t i) {
  if (text[i] == '-') {
    const std::size_t eol = text.find_first_of("\r\n", i + 2);
    return eol == std::string_view::npos ? text.size() : eol;
  }
  const std::size_t close = text.find("*/", i + 2);
  return close == std::string_view::npos ? text.size() : close + 2;
}

std::size_t IdentifierEnd(std::string_view text, std::size_t i) {
  while (i < text.size() && IsIdentifierStartOrDigit(text[i])) ++i;
  return i;
}

// Handles the parameter whose ":" stands at i; returns the index after it.
std::size_t ScanParameter(std::string_view text, std::size_t i, std::string& out,
                          const TKVNSQLParamEvent& on_param) {
  std::string_view name;
  std::size_t end;
  if (i + 1 < text.size() && text[i + 1] == '"') {
    const std::size_t close = text.find('"', i + 2);
    end = close == std::string_view::npos ? text.size() : close + 1;
    name = text.substr(i + 2, (close == std::string_view::npos ? text.size() : close) - (i + 2));
  } else {
    end = IdentifierEnd(text, i + 1);
    name = text.substr(i + 1, end - (i + 1));
  }
  if (name.empty()) {
    // No name: the text stays as it stands, an empty quoted name with it.
    out.append(text.substr(i, end - i));
  } else {
    if (on_param) on_param(std::string(name));
    out += '?';
  }
  return end;
}

std::size_t ScanOneToken(std::string_view text, std::size_t i, std::string& out) {
  while (i < text.size()) {
    if (IsBlankChar(text[i]))
      ++i;
    else if (IsCommentStart(text, i))
      i = CommentEnd(text, i);
    else
      break;
  }
  if (i >= text.size()) return i;
  std::size_t end = i + 1;
  if (IsQuote(text[i]))
    end = QuotedEnd(text, i);
  else if (IsIdentifierStartOrDigit(text[i]))
    end = IdentifierEnd(text, i);
  out.append(text.substr(i, end - i));
  return end;
}

}  // namespace

void ScanSQLParams(std::string_view text, std::int32_t& position, std::string& out,
                   bool single_token, const TKVNSQLParamEvent& on_param) {
  out.clear();
  std::size_t i = position > 1 ? static_cast<std::size_t>(position - 1) : 0;
  if (single_token) {
    if (i < text.size()) i = ScanOneToken(text, i, out);
  } else {
    out.reserve(text.size());
    while (i < text.size()) {
      const char c = text[i];
      std::size_t end = i + 1;
      if (c == ':') {
        i = ScanParameter(text, i, out, on_param);
        continue;
      }
      if (IsQuote(c))
        end = QuotedEnd(text, i);
      else if (IsCommentStart(text, i))
        end = CommentEnd(text, i);
      else if (IsIdentifierStartOrDigit(c))
        end = IdentifierEnd(text, i);
      out.append(text.substr(i, end - i));
      i = end;
    }
  }
  position = static_cast<std::int32_t>(std::min(i, text.size()) + 1);
}

std::string NextSQLToken(std::string_view text, std::int32_t& position) {
  std::string token;
  ScanSQLParams(text, position, token, true, nullptr);
  return token;
}

}  // namespace kvn
