// The parser object's construction, its lexer, token tests, source capture, lookahead and
// error messages. The scanner reads the text only at positions 1..length that it has checked,
// so no text, however it ends, makes it read past its last character; every malformed token
// ends in a 700 error instead.
#include "dbengine/sql/expr_parser.h"

#include <algorithm>

#include "dbengine/foundation/char_classes.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/keyword_tables.h"

namespace kvn {
namespace {

constexpr char kLF = '\n';
constexpr char kCR = '\r';
constexpr std::size_t kMarkStackStep = 16;

// The engine's character classes that the scanner tests on every character, cached per byte.
enum : std::uint8_t {
  kBlank = 1,
  kIdentifierStart = 2,
  kDigit = 4,
  kLineBreak = 8,
  kExponent = 16,
  kSign = 32,
};

using ScanClassTable = std::array<std::uint8_t, 256>;

const ScanClassTable& ScanClasses() {
  static const ScanClassTable classes = [] {
    ScanClassTable table{};
    for (int code = 0; code < 256; ++code) {
      const char c = static_cast<char>(code);
      table[code] = (IsBlankChar(c) ? kBlank : 0) |
                    (IsIdentifierStartChar(c) ? kIdentifierStart : 0) |
                    (IsDigitChar(c) ? kDigit : 0) | (IsLineBreakChar(c) ? kLineBreak : 0) |
                    (IsExponentChar(c) ? kExponent : 0) | (IsSignChar(c) ? kSign : 0);
    }
    return table;
  }();
  return classes;
}

// The first position from the given one whose character is outside the classes, or one past
// the end. The scanner's runs of one class (names, digits, blanks) are read here through
// locals: a loop on the parser's own members reloads them after every step.
std::int32_t EndOfRun(const char* chars, std::int32_t length, const std::uint8_t* scan_classes,
                      std::int32_t position, std::uint8_t classes) {
  while (position <= length &&
         (scan_classes[static_cast<unsigned char>(chars[position - 1])] & classes) != 0)
    ++position;
  return position;
}

// The same for the blanks that are no line break, which need no line counting.
std::int32_t EndOfSpaces(const char* chars, std::int32_t length,
                         const std::uint8_t* scan_classes, std::int32_t position) {
  while (position <= length) {
    const char c = chars[position - 1];
    if ((scan_classes[static_cast<unsigned char>(c)] & kBlank) == 0 || c == kLF || c == kCR)
      break;
    ++position;
  }
  return position;
}

// The same for the characters of a quoted text that are neither the quote nor a line break.
std::int32_t EndOfQuotedRun(const char* chars, std::int32_t length, std::int32_t position,
                            char quote) {
  while (position <= length) {
    const char c = chars[position - 1];
    if (c == quote || c == kLF || c == kCR) break;
    ++position;
  }
  return position;
}

template <std::size_t N>
TKVNExprParser::TKVNParseRoutine RoutineAt(
    const std::array<TKVNExprParser::TKVNParseRoutine, N>& table, std::uint8_t first,
    std::uint8_t code) {
  if (code < first || code - first >= static_cast<int>(N)) return nullptr;
  return table[code - first];
}

}  // namespace

TKVNExprParser::TKVNExprParser() : scan_classes_(ScanClasses().data()) {
  InitFunctionDispatch();
  InitStatementDispatch();
  InitProceduralDispatch();
  RegisterDataStatements();  // fills both the statement and the procedural table
  RegisterCatalogStatements();
  RegisterAdminStatements();
  RegisterProceduralStatements();
  mark_stack_.reserve(kMarkStackStep);
}

// The grammar registers its routines here; a code without one (the CASE lists, the EXTRACT
// parts, the sum of squares, user functions) stays nil.
void TKVNExprParser::InitFunctionDispatch() {
  function_dispatch_.fill(nullptr);
  RegisterFunctionRoutines();
}
void TKVNExprParser::InitStatementDispatch() { statement_dispatch_.fill(nullptr); }
void TKVNExprParser::InitProceduralDispatch() { procedural_dispatch_.fill(nullptr); }

void TKVNExprParser::Initialize(TKVNCompiledExpr& expression) {
  expression_ = &expression;
  text_ = expression.SQLText();
  length_ = expression.SQLLength();
  token_kind_ = kTokenEnd;
  scan_position_ = token_start_ = token_line_start_ = token_line_ = 1;
  scan_line_ = scan_line_start_ = 1;
  text_mark_ = statement_line_ = 1;
  saved_ = ScanState{};
  mark_stack_.clear();
  lexer_error_ = nullptr;
  NextToken();
}

void TKVNExprParser::NewLine() {
  ++scan_line_;
  scan_line_start_ = scan_position_;
}

void TKVNExprParser::AdvanceChar() {
  const char c = At(scan_position_);
  ++scan_position_;
  if (c == kLF) {
    NewLine();
  } else if (c == kCR) {
    if (CharIs(scan_position_, kLF)) ++scan_position_;
    NewLine();
  }
}

void TKVNExprParser::MarkTokenStart() {
  token_start_ = scan_position_;
  token_line_start_ = scan_line_start_;
  token_line_ = scan_line_;
}

void TKVNExprParser::SkipBlanksAndComments() {
  for (;;) {
    for (;;) {
      scan_position_ = EndOfSpaces(text_.data(), length_, scan_classes_, scan_position_);
      if (!Within(scan_position_) || !InClass(At(scan_position_), kBlank)) break;
      AdvanceChar();  // a line break
    }
    if (CharIs(scan_position_, '-') && CharIs(scan_position_ + 1, '-')) {
      scan_position_ += 2;
      while (Within(scan_position_) && !InClass(At(scan_position_), kLineBreak)) ++scan_position_;
      continue;
    }
    if (CharIs(scan_position_, '/') && CharIs(scan_position_ + 1, '*')) {
      scan_position_ += 2;
      while (Within(scan_position_) &&
             !(At(scan_position_) == '*' && CharIs(scan_position_ + 1, '/')))
        AdvanceChar();
      if (!Within(scan_position_)) {
        MarkTokenStart();
        ExpectedChar('/');
      }
      scan_position_ += 2;
      continue;
    }
    return;
  }
}

void TKVNExprParser::ScanNumberTail() {
  while (Within(scan_position_)) {
    const char c = At(scan_position_);
    if (c != '.' && !InClass(c, kDigit | kExponent | kSign)) return;
    if (InClass(c, kSign) && !InClass(At(scan_position_ - 1), kExponent)) return;
    ++scan_position_;
    token_kind_ = kTokenReal;
  }
}

// A text the lexer cannot read (an unterminated quote, say) becomes an error token, and its
// error is raised where the grammar next looks at the token: grammar routines read the next
// token with a node of their own still in hand, while every check of a token is a point where
// a routine already expects an error and frees what it holds. Moving past an error token
// raises at once.
std::uint8_t TKVNExprParser::NextToken() {
  if (lexer_error_) std::rethrow_exception(lexer_error_);
  try {
    return ScanToken();
  } catch (const EKVNException&) {
    lexer_error_ = std::current_exception();
    return token_kind_ = kTokenError;
  }
}

std::uint8_t TKVNExprParser::ScanToken() {
  if (!Within(scan_position_)) {
    MarkTokenStart();
    return token_kind_ = kTokenEnd;
  }
  SkipBlanksAndComments();
  MarkTokenStart();
  if (!Within(scan_position_)) return token_kind_ = kTokenEnd;
  const char c = At(scan_position_);

  if (InClass(c, kIdentifierStart)) {
    if ((c == 'X' || c == 'x') && CharIs(scan_position_ + 1, '\'')) {
      ++scan_position_;
      MarkTokenStart();
      ++scan_position_;
      while (Within(scan_position_) && At(scan_position_) != '\'') AdvanceChar();
      if (!Within(scan_position_)) {
        MarkTokenStart();
        ExpectedChar('\'');
      }
      ++scan_position_;
      return token_kind_ = kTokenHexBytes;
    }
    scan_position_ = EndOfRun(text_.data(), length_, scan_classes_, scan_position_ + 1,
                              kIdentifierStart | kDigit);
    return token_kind_ = kTokenIdentifier;
  }

  switch (c) {
    case '#':
      scan_position_ = EndOfRun(text_.data(), length_, scan_classes_, scan_position_ + 1, kDigit);
      return token_kind_ = kTokenCharCode;
    case '\'':
      ++scan_position_;
      for (;;) {
        scan_position_ = EndOfQuotedRun(text_.data(), length_, scan_position_, '\'');
        if (!Within(scan_position_)) {
          MarkTokenStart();
          ExpectedChar('\'');
        }
        if (At(scan_position_) != '\'') {
          AdvanceChar();
          continue;
        }
        ++scan_position_;
        if (!CharIs(scan_position_, '\'')) break;
        ++scan_position_;  // a doubled quote stands for one
      }
      return token_kind_ = kTokenString;
    case '"':
      ++scan_position_;
      for (;;) {
        if (!Within(scan_position_) || InClass(At(scan_position_), kLineBreak)) {
          MarkTokenStart();
          ExpectedChar('"');
        }
        if (At(scan_position_) != '"') {
          ++scan_position_;
          continue;
        }
        ++scan_position_;
        if (!CharIs(scan_position_, '"')) break;
        ++scan_position_;
      }
      return token_kind_ = kTokenQuotedName;
    default:
      break;
  }

  if (InClass(c, kDigit)) {
    scan_position_ = EndOfRun(text_.data(), length_, scan_classes_, scan_position_, kDigit);
    token_kind_ = kTokenInteger;
    ScanNumberTail();
    return token_kind_;
  }
  if (c == '.' && Within(scan_position_ + 1) && InClass(At(scan_position_ + 1), kDigit)) {
    ++scan_position_;
    token_kind_ = kTokenReal;
    ScanNumberTail();
    return token_kind_;
  }
  ++scan_position_;
  return token_kind_ = static_cast<std::uint8_t>(c);
}

std::string TKVNExprParser::TokenRawText() const { return std::string(RawView()); }

std::string TKVNExprParser::TokenText() const {
  std::string_view raw = RawView();
  switch (token_kind_) {
    case kTokenIdentifier:
      return std::string(raw);  // an identifier holds no quotes
    case kTokenString:
    case kTokenQuotedName:
    case kTokenHexBytes:
      raw = raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : std::string_view();
      break;
    default:
      break;
  }
  if (raw.find_first_of("'\"") == std::string_view::npos) return std::string(raw);
  std::string text = UndoubleChar('\'', raw);
  if (token_kind_ != kTokenString) text = UndoubleChar('"', text);
  return text;
}

bool TKVNExprParser::IsNameToken() const {
  return token_kind_ == kTokenIdentifier || token_kind_ == kTokenQuotedName;
}

bool TKVNExprParser::IsStringToken() const { return token_kind_ == kTokenString; }

bool TKVNExprParser::TokenIsWord(std::string_view word) const {
  // An identifier holds no quotes, so its raw text is its text.
  return EqualsIgnoreCase(RawView(), word);
}

bool TKVNExprParser::AcceptToken(std::uint8_t code) {
  if (!IsToken(code)) return false;
  NextToken();
  return true;
}

bool TKVNExprParser::AcceptKeyword(std::string_view word) {
  if (!IsKeyword(word)) return false;
  NextToken();
  return true;
}

void TKVNExprParser::CheckToken(std::uint8_t code) {
  if (!IsToken(code)) ExpectedChar(static_cast<char>(code));
}

void TKVNExprParser::CheckKeyword(std::string_view word) {
  if (!IsKeyword(word)) Expected(word);
}

void TKVNExprParser::ExpectToken(std::uint8_t code) {
  CheckToken(code);
  NextToken();
}

void TKVNExprParser::ExpectKeyword(std::string_view word) {
  CheckKeyword(word);
  NextToken();
}

template <typename Test>
bool TKVNExprParser::PeekNext(Test&& test) {
  SaveState();
  try {
    NextToken();
  } catch (...) {
    RestoreState();
    throw;
  }
  const bool matches = test();
  RestoreState();
  return matches;
}

bool TKVNExprParser::PeekToken(std::uint8_t code) {
  // A character that is no blank and starts no comment and no longer token is the next token
  // by itself, as ScanToken would read it after the blanks before it: no scan ahead and back
  // is needed. A dot starts a number only before a digit, a dash or a slash a comment only
  // before a second dash or a star.
  const std::int32_t next =
      EndOfRun(text_.data(), length_, scan_classes_, scan_position_, kBlank);
  if (lexer_error_ == nullptr && Within(next)) {
    const char c = At(next);
    const bool starts_longer = (c == '.' && Within(next + 1) && InClass(At(next + 1), kDigit)) ||
                               (c == '-' && CharIs(next + 1, '-')) ||
                               (c == '/' && CharIs(next + 1, '*'));
    if (!InClass(c, kBlank | kLineBreak | kIdentifierStart | kDigit) && c != '#' &&
        c != '\'' && c != '"' && !starts_longer)
      return static_cast<std::uint8_t>(c) == code;
  }
  return PeekNext([&] { return IsToken(code); });
}

bool TKVNExprParser::PeekKeyword(std::string_view word) {
  return PeekNext([&] { return IsKeyword(word); });
}

std::uint8_t TKVNExprParser::FunctionCode() const {
  // An identifier's text is its raw text: it is looked up where it stands, without a copy.
  if (token_kind_ == kTokenIdentifier) return FindKeywordCode(FunctionKeywords(), RawView());
  return FindKeywordCode(FunctionKeywords(), TokenText());
}

std::uint8_t TKVNExprParser::StatementCode() const {
  return FindKeywordCode(StatementKeywords(), TokenText());
}

std::uint8_t TKVNExprParser::ProceduralCode() const {
  return FindKeywordCode(ProceduralKeywords(), TokenText());
}

TKVNExprParser::TKVNParseRoutine TKVNExprParser::FunctionRoutine(std::uint8_t code) const {
  return RoutineAt(function_dispatch_, kFirstFunctionCode, code);
}

TKVNExprParser::TKVNParseRoutine TKVNExprParser::StatementRoutine(std::uint8_t code) const {
  return RoutineAt(statement_dispatch_, kFirstStatementCode, code);
}

TKVNExprParser::TKVNParseRoutine TKVNExprParser::ProceduralRoutine(std::uint8_t code) const {
  return RoutineAt(procedural_dispatch_, kFirstProceduralCode, code);
}

void TKVNExprParser::PushMark() {
  if (mark_stack_.size() == mark_stack_.capacity())
    mark_stack_.reserve(mark_stack_.size() + kMarkStackStep);
  mark_stack_.push_back(text_mark_);
  text_mark_ = token_start_;
}

std::string TKVNExprParser::PopMarkText() {
  const std::int32_t end = std::min(token_start_, length_ + 1);
  std::string text;
  if (text_mark_ >= 1 && end > text_mark_)
    text = std::string(text_.substr(static_cast<std::size_t>(text_mark_ - 1),
                                    static_cast<std::size_t>(end - text_mark_)));
  if (!mark_stack_.empty()) {
    text_mark_ = mark_stack_.back();
    mark_stack_.pop_back();
  }
  return text;
}

void TKVNExprParser::SaveState() {
  saved_ = ScanState{token_kind_, scan_position_, token_start_,    token_line_start_,
                     token_line_, scan_line_,     scan_line_start_, lexer_error_};
}

void TKVNExprParser::RestoreState() {
  token_kind_ = saved_.token_kind;
  scan_position_ = saved_.scan_position;
  token_start_ = saved_.token_start;
  token_line_start_ = saved_.token_line_start;
  token_line_ = saved_.token_line;
  scan_line_ = saved_.scan_line;
  scan_line_start_ = saved_.scan_line_start;
  lexer_error_ = saved_.lexer_error;
}

std::int32_t TKVNExprParser::ColumnAt(std::int32_t start, std::int32_t line_start) const {
  if (Within(start)) return start - line_start + 1;
  if (line_start > length_) return 1;
  return length_ - line_start + 1;
}

void TKVNExprParser::Expected(std::string_view description) {
  if (!Within(token_start_)) RaiseParseError(FormatText("Missing %s", {description}));
  RaiseParseError(FormatText("Expected %s but instead found %s", {description, TokenRawText()}));
}

void TKVNExprParser::ExpectedChar(char c) {
  const std::string description(1, c);
  if (Within(token_start_) && IsLineBreakChar(At(token_start_)))
    RaiseParseError(FormatText("Missing %s", {description}));
  Expected(description);
}

void TKVNExprParser::NotAllowed(std::string_view reason) {
  RaiseParseError(FormatText("Invalid expression %s found, %s", {TokenRawText(), reason}));
}

void TKVNExprParser::RaiseParseError(const std::string& message) {
  if (lexer_error_) std::rethrow_exception(lexer_error_);
  const std::int32_t column = TokenColumn();
  if (expression_ != nullptr) expression_->RaiseError(message, scan_line_, column);
  // An expression whose RaiseError returns must not let the parse go on past the error.
  throw EKVNException(kSyntaxErrorCode, message, scan_line_, column);
}

void TKVNExprParser::AppendListText(std::string& text, std::string_view word) {
  if (!text.empty()) text += ", ";
  text += word;
}

void TKVNExprParser::ExpectEndOfExpression(TKVNExprToken*& tree) {
  if (token_kind_ == kTokenEnd) return;
  FreeTree(tree);
  Expected("end of expression");
}

}  // namespace kvn
