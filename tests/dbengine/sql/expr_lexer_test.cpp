/*
 * Pins down how TKVNExprParser cuts expression text into tokens, places them by line and column,
 * and words its errors. A parser is bound to an expression with Initialize, which already reads
 * the first token, and NextToken then moves on until kTokenEnd. A lexical error comes in two
 * steps: the current token turns into kTokenError, and a later call such as NextToken or
 * CheckToken throws the EKVNException with code 700. Lexer, Lex and the error helpers wrap this
 * order of calls for the tests. Later tests cover lookahead, saved state, marks that capture
 * source text, and the keyword and routine tables.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <span>
#include <string>
#include <vector>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/keyword_tables.h"
#include "tree_builders.h"

namespace kvn {
namespace {

// Kind and raw text are compared together, so a token with the right spelling but the wrong kind
// still fails. A single-character token has its own character code as its kind, for example '<'.
struct Token {
  int kind;
  std::string raw;
  bool operator==(const Token& other) const = default;
};

// Lets googletest print a mismatch legibly. The kind is an int, so '<' shows as 60 and not as a
// character.
std::ostream& operator<<(std::ostream& out, const Token& token) {
  return out << "{" << token.kind << ", \"" << token.raw << "\"}";
}

// A parser started on a text of its own.
struct Lexer {
  // The order matters: the text must be set before Initialize, because Initialize reads the first
  // token. After construction the parser stands on that token, or on kTokenEnd for an empty text.
  explicit Lexer(std::string_view text) {
    expression.SetText(text);
    parser.Initialize(expression);
  }
  // Collects from the current token on and leaves the parser at the end. For an unclosed string
  // the kTokenError token is collected first, and the NextToken after it throws, so no list is
  // returned.
  std::vector<Token> All() {
    std::vector<Token> tokens;
    while (parser.TokenKind() != kTokenEnd) {
      tokens.push_back({parser.TokenKind(), parser.TokenRawText()});
      parser.NextToken();
    }
    return tokens;
  }
  // Declared before the parser so that it is destroyed after it: the parser goes back to its
  // expression when it raises an error, long after Initialize.
  TKVNCompiledExpr expression;
  TKVNExprParser parser;
};

std::vector<Token> Lex(std::string_view text) { return Lexer(text).All(); }

// The error a text raises while it is read to its end.
EKVNException LexError(std::string_view text) {
  try {
    Lex(text);
  } catch (const EKVNException& e) {
    return e;
  }
  // ADD_FAILURE notes the failure and goes on, which a function with a return value needs, since
  // FAIL returns nothing. The code 0 returned below then fails the caller's check for 700 as well.
  ADD_FAILURE() << "no error for " << text;
  return EKVNException(0, "");
}

std::string Wrapped(const std::string& message, int line, int column) {
  return "An error was found in the expression at line " + std::to_string(line) + " and column " +
         std::to_string(column) + " (" + message + ")";
}

TEST(ExprLexer, Tokens) {
  const int id = kTokenIdentifier;
  // The number cases show how greedy the scan is: an exponent letter is taken even with no digits
  // after it, so "1else" splits into "1e" and "lse", and "1.2.3" stays one real. An x starts
  // hexadecimal bytes only when it is the whole name and touches the quote, so "x 'a'" and "xy'a'"
  // each give a name and a string.
  struct Case {
    const char* text;
    std::vector<Token> tokens;
  } cases[] = {
      // Two-character operators are pairs of tokens, with or without blanks between.
      {"a <> b", {{id, "a"}, {'<', "<"}, {'>', ">"}, {id, "b"}}},
      {"a < > b", {{id, "a"}, {'<', "<"}, {'>', ">"}, {id, "b"}}},
      {"a<>b", {{id, "a"}, {'<', "<"}, {'>', ">"}, {id, "b"}}},
      {"a >< b", {{id, "a"}, {'>', ">"}, {'<', "<"}, {id, "b"}}},
      {"a>=b", {{id, "a"}, {'>', ">"}, {'=', "="}, {id, "b"}}},
      {"a || b", {{id, "a"}, {'|', "|"}, {'|', "|"}, {id, "b"}}},
      // Numbers.
      {"1+2", {{kTokenInteger, "1"}, {'+', "+"}, {kTokenInteger, "2"}}},
      {"1-2", {{kTokenInteger, "1"}, {'-', "-"}, {kTokenInteger, "2"}}},
      {"1e+5", {{kTokenReal, "1e+5"}}},
      {"1E5", {{kTokenReal, "1E5"}}},
      {"2.5e-3*x", {{kTokenReal, "2.5e-3"}, {'*', "*"}, {id, "x"}}},
      {"1.2.3", {{kTokenReal, "1.2.3"}}},
      {".5", {{kTokenReal, ".5"}}},
      {"5.", {{kTokenReal, "5."}}},
      {". 5", {{'.', "."}, {kTokenInteger, "5"}}},
      {"12abc", {{kTokenInteger, "12"}, {id, "abc"}}},
      {"1else", {{kTokenReal, "1e"}, {id, "lse"}}},
      {"007", {{kTokenInteger, "007"}}},
      // Character codes.
      {"#", {{kTokenCharCode, "#"}}},
      {"#13#10", {{kTokenCharCode, "#13"}, {kTokenCharCode, "#10"}}},
      {"#x", {{kTokenCharCode, "#"}, {id, "x"}}},
      // Strings, hexadecimal bytes and quoted names.
      {"'it''s'", {{kTokenString, "'it''s'"}}},
      {"''''", {{kTokenString, "''''"}}},
      {"''", {{kTokenString, "''"}}},
      {"x'0AFF'", {{kTokenHexBytes, "'0AFF'"}}},
      {"X''", {{kTokenHexBytes, "''"}}},
      {"x 'a'", {{id, "x"}, {kTokenString, "'a'"}}},
      {"xy'a'", {{id, "xy"}, {kTokenString, "'a'"}}},
      {"\"a\"\"b\"", {{kTokenQuotedName, "\"a\"\"b\""}}},
      {"\"a\".\"b\"", {{kTokenQuotedName, "\"a\""}, {'.', "."}, {kTokenQuotedName, "\"b\""}}},
      // Names and punctuation.
      {"_x1 \xC4rger", {{id, "_x1"}, {id, "\xC4rger"}}},
      {"t.*", {{id, "t"}, {'.', "."}, {'*', "*"}}},
      {"?:;[]()",
       {{'?', "?"}, {':', ":"}, {';', ";"}, {'[', "["}, {']', "]"}, {'(', "("}, {')', ")"}}},
      {"\x80", {{0x80, "\x80"}}},
      // Comments.
      {"a--c\nb", {{id, "a"}, {id, "b"}}},
      {"a/*x*/b", {{id, "a"}, {id, "b"}}},
      {"a/**/-b", {{id, "a"}, {'-', "-"}, {id, "b"}}},
      {"a-/*c*/-b", {{id, "a"}, {'-', "-"}, {'-', "-"}, {id, "b"}}},
      {"a */", {{id, "a"}, {'*', "*"}, {'/', "/"}}},
      {"a -- last line", {{id, "a"}}},
      {"/* a */ -- b", {}},
      {"", {}},
      {" \t\r\n ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tokens, Lex(c.text)) << c.text;
}

// TokenText differs from TokenRawText for quoted tokens: the outer quotes go, and a doubled quote
// of the token's own kind becomes one. The x of hexadecimal bytes is in neither text. Names and
// numbers come back unchanged.
TEST(ExprLexer, TokenTexts) {
  struct Case {
    const char* text;
    std::uint8_t kind;
    const char* token_text;
  } cases[] = {
      {"'it''s'", kTokenString, "it's"},
      {"''''", kTokenString, "'"},
      {"'say \"\"hi\"\"'", kTokenString, "say \"\"hi\"\""},  // only quotes are undoubled
      {"''", kTokenString, ""},
      {"x'0AFF'", kTokenHexBytes, "0AFF"},
      {"\"a\"\"b\"", kTokenQuotedName, "a\"b"},
      {"\"Order Date\"", kTokenQuotedName, "Order Date"},
      {"abc", kTokenIdentifier, "abc"},
      {"1.5e3", kTokenReal, "1.5e3"},
  };
  for (const Case& c : cases) {
    Lexer lexer(c.text);
    EXPECT_EQ(c.kind, lexer.parser.TokenKind()) << c.text;
    EXPECT_EQ(c.token_text, lexer.parser.TokenText()) << c.text;
  }
}

TEST(ExprLexer, LinesAndColumns) {
  struct Place {
    std::string raw;
    int line;
    int column;
    int start;
    bool operator==(const Place& other) const = default;
  };
  auto places = [](std::string_view text) {
    Lexer lexer(text);
    std::vector<Place> result;
    for (; lexer.parser.TokenKind() != kTokenEnd; lexer.parser.NextToken())
      result.push_back({lexer.parser.TokenRawText(), lexer.parser.TokenLine(),
                        lexer.parser.TokenColumn(), lexer.parser.TokenStart()});
    return result;
  };
  // CR LF, a lone CR and a lone LF each end one line; LF then CR are two.
  EXPECT_EQ((std::vector<Place>{
                {"a", 1, 1, 1}, {"b", 2, 1, 4}, {"c", 3, 1, 6}, {"d", 4, 1, 8}, {"e", 6, 1, 11}}),
            places("a\r\nb\rc\nd\n\re"));
  EXPECT_EQ((std::vector<Place>{{"x", 1, 3, 3}, {"yz", 1, 6, 6}}), places("  x  yz"));
  // A string may span lines; the lines inside it count.
  EXPECT_EQ((std::vector<Place>{{"'a\r\nb'", 1, 1, 1}, {"c", 2, 4, 8}}), places("'a\r\nb' c"));
  EXPECT_EQ((std::vector<Place>{{"x", 2, 6, 11}}), places("/* 1\n2 */ x"));
  EXPECT_EQ((std::vector<Place>{{"a", 1, 1, 1}, {"b", 2, 3, 11}}), places("a -- c\r\n  b"));
}

TEST(ExprLexer, EmptyText) {
  Lexer lexer("");
  EXPECT_EQ(kTokenEnd, lexer.parser.TokenKind());
  EXPECT_EQ(1, lexer.parser.TokenColumn());
  EXPECT_EQ("", lexer.parser.TokenRawText());
  // Reading on at the end is allowed and stays at the end, so a caller need not test for kTokenEnd
  // before each step.
  EXPECT_EQ(kTokenEnd, lexer.parser.NextToken());
}

TEST(ExprLexer, ErrorsWithLineAndColumn) {
  // An unclosed comment or string is reported where the text runs out, not where it opened: "'abc"
  // gives column 4, its last character. When the text ends with a line break the place is column 1
  // of the next line. In "'a''" the last two quotes are one doubled quote, so the string is still
  // open.
  struct Case {
    const char* text;
    const char* message;
    int line;
    int column;
  } cases[] = {
      {"a /* b", "Missing /", 1, 6},
      {"a /* b\n", "Missing /", 2, 1},
      {"a /* b\ncd", "Missing /", 2, 2},
      {"'abc", "Missing '", 1, 4},
      {"'a''", "Missing '", 1, 4},
      {"x = 'ab\ncd", "Missing '", 2, 2},
      {"x'0A", "Missing '", 1, 4},
      {"x'", "Missing '", 1, 2},
      {"x'0A\n", "Missing '", 2, 1},
      // A quoted name ends at the line: the error points at the line break.
      {"\"ab\ncd\"", "Missing \"", 1, 4},
      {"\"ab\r\n", "Missing \"", 1, 4},
      {"a\n \"ab", "Missing \"", 2, 4},
  };
  for (const Case& c : cases) {
    const EKVNException e = LexError(c.text);
    EXPECT_EQ(700, e.ErrorCode()) << c.text;
    EXPECT_EQ(Wrapped(c.message, c.line, c.column), e.ErrorMsg()) << c.text;
    EXPECT_EQ(c.line, e.ErrorLine()) << c.text;
    EXPECT_EQ(c.column, e.ErrorColumn()) << c.text;
    // The text of what() is the same message with the error number in front, so the two must not
    // drift apart.
    EXPECT_EQ("Kelvarin Error #700 " + e.ErrorMsg(), std::string(e.what())) << c.text;
  }
}

// Reads one token (the operand of a one-token expression) and checks what follows.
EKVNException EndOfExpressionError(std::string_view text, bool& tree_freed) {
  Lexer lexer(text);
  // The tree is made by hand, as reading tokens builds none. It only serves to show who owns it
  // after the call.
  TKVNExprToken* tree = test::Column("a");
  lexer.parser.NextToken();
  try {
    // The tree goes in by reference. On an error it is freed and the caller's pointer set to null
    // before the exception leaves, so a caller that catches must not free it again.
    lexer.parser.ExpectEndOfExpression(tree);
  } catch (const EKVNException& e) {
    tree_freed = tree == nullptr;
    return e;
  }
  // Reached only when nothing was thrown; the tree then still belongs to this function.
  FreeTree(tree);
  ADD_FAILURE() << "no error for " << text;
  return EKVNException(0, "");
}

TEST(ExprLexer, EndOfExpression) {
  // The column is where the unexpected token begins, for example 3 for the b in "a b", and the
  // text found is quoted raw, with its quotes and line breaks.
  struct Case {
    const char* text;
    const char* found;
    int line;
    int column;
  } cases[] = {
      {"a b", "b", 1, 3},
      {"1 x ", "x", 1, 3},
      {"a\n  )", ")", 2, 3},
      // The line is the scan line: the end of a token that spans lines.
      {"a 'x\ny'", "'x\ny'", 2, 3},
  };
  for (const Case& c : cases) {
    // Reset for each case, so that a result from the case before cannot hide a tree that was not
    // freed.
    bool freed = false;
    const EKVNException e = EndOfExpressionError(c.text, freed);
    EXPECT_EQ(Wrapped(std::string("Expected end of expression but instead found ") + c.found,
                      c.line, c.column),
              e.ErrorMsg())
        << c.text;
    EXPECT_EQ(c.line, e.ErrorLine());
    EXPECT_EQ(c.column, e.ErrorColumn());
    EXPECT_TRUE(freed) << c.text;
  }
  // Blanks, line breaks and comments after the operand are no tokens, so these texts do end there.
  // On success the tree is left alone and the caller frees it.
  for (const char* text : {"a", "a ", "a -- done", "a /* done */\n"}) {
    Lexer lexer(text);
    TKVNExprToken* tree = test::Column("a");
    lexer.parser.NextToken();
    lexer.parser.ExpectEndOfExpression(tree);
    EXPECT_NE(nullptr, tree) << text;
    FreeTree(tree);
  }
}

// Runs one parser call at a chosen token and returns its message. tokens_to_skip counts the steps
// after the first token, which is already current: with 2, "(a]" stands on the closing bracket.
// Without an exception the text "no error" comes back, so the comparison fails with a readable
// value.
template <typename Call>
std::string LexerErrorOf(std::string_view text, int tokens_to_skip, Call&& call) {
  Lexer lexer(text);
  for (int i = 0; i < tokens_to_skip; ++i) lexer.parser.NextToken();
  try {
    call(lexer.parser);
  } catch (const EKVNException& e) {
    return e.ErrorMsg();
  }
  return "no error";
}

// The wording depends on what stands at the current token. If the text has run out, the message is
// "Missing" and the place is the last character, as for "(a"; otherwise it is "Expected ... but
// instead found ..." at the token found.
TEST(ExprLexer, GrammarErrorForms) {
  EXPECT_EQ(Wrapped("Missing FROM", 1, 1),
            LexerErrorOf("a", 1, [](TKVNExprParser& p) { p.Expected("FROM"); }));
  EXPECT_EQ(Wrapped("Expected FROM but instead found FORM", 1, 10),
            LexerErrorOf("SELECT a FORM t", 2, [](TKVNExprParser& p) { p.CheckKeyword("FROM"); }));
  EXPECT_EQ(Wrapped("Expected ) but instead found ]", 1, 3),
            LexerErrorOf("(a]", 2, [](TKVNExprParser& p) { p.ExpectToken(')'); }));
  EXPECT_EQ(Wrapped("Missing )", 1, 2),
            LexerErrorOf("(a", 2, [](TKVNExprParser& p) { p.CheckToken(')'); }));
  EXPECT_EQ(Wrapped("Invalid expression ? found, dynamic parameter references not allowed", 1, 5),
            LexerErrorOf("a = ?", 2, [](TKVNExprParser& p) {
              p.NotAllowed("dynamic parameter references not allowed");
            }));
  // A quoted name is no keyword.
  EXPECT_EQ(Wrapped("Expected FROM but instead found \"FROM\"", 1, 1),
            LexerErrorOf("\"FROM\"", 0, [](TKVNExprParser& p) { p.ExpectKeyword("FROM"); }));

  // The separator goes in only between words, so the list can start out empty and needs no
  // trimming at the end.
  std::string list;
  TKVNExprParser::AppendListText(list, "BETWEEN");
  TKVNExprParser::AppendListText(list, "LIKE");
  TKVNExprParser::AppendListText(list, "IN");
  EXPECT_EQ("BETWEEN, LIKE, IN", list);
}

// An expression placed inside a script, with a description of its own.
class ScriptStatement : public TKVNCompiledExpr {
 public:
  // This word takes the place of "expression" in the error message.
  std::string GetDescription() const override { return "statement"; }
};

TEST(ExprLexer, ErrorsOfAStatementInsideAScript) {
  ScriptStatement statement;
  statement.SetText("a\n   'x");
  TKVNExprParser parser;
  try {
    parser.Initialize(statement);
    // Meeting the unclosed string does not throw yet; only the next call does. CheckToken
    // therefore reports the missing quote and not a missing parenthesis.
    EXPECT_EQ(kTokenError, parser.NextToken());
    parser.CheckToken(')');
    FAIL();
  } catch (const EKVNException& e) {
    EXPECT_EQ("An error was found in the statement at line 2 and column 5 (Missing ')",
              e.ErrorMsg());
  }
  statement.StatementLine = 12;
  statement.StatementColumn = 3;
  try {
    // Initialize starts over from the first token, so the parser can be used again after an
    // exception ended the last parse.
    parser.Initialize(statement);
    EXPECT_EQ(kTokenError, parser.NextToken());
    parser.NextToken();
    FAIL();
  } catch (const EKVNException& e) {
    EXPECT_EQ("An error was found in the statement at line 12 and column 3 (Missing ')",
              e.ErrorMsg());
    EXPECT_EQ(12, e.ErrorLine());
    EXPECT_EQ(3, e.ErrorColumn());
  }
}

// An expression whose RaiseError returns: the parse must stop all the same.
class SilentExpr : public TKVNCompiledExpr {
 public:
  // Swallows the error and only counts it, where the parser expects an exception.
  void RaiseError(const std::string&, std::int32_t, std::int32_t) override { ++calls; }
  int calls = 0;
};

TEST(ExprLexer, ErrorEndsTheParseEvenWhenNotRaised) {
  SilentExpr expression;
  expression.SetText("'open");
  TKVNExprParser parser;
  try {
    parser.Initialize(expression);
    EXPECT_EQ(kTokenError, parser.TokenKind());
    // The pending lexical error wins over the one asked for here: the message caught is "Missing
    // '", with nothing about a string being expected.
    parser.Expected("a string");
    FAIL();
  } catch (const EKVNException& e) {
    EXPECT_EQ(700, e.ErrorCode());
    // The exception that ends the parse here holds the bare message, without the sentence around
    // it, but keeps the code, line and column.
    EXPECT_EQ("Missing '", e.ErrorMsg());
    EXPECT_EQ(1, e.ErrorLine());
    EXPECT_EQ(5, e.ErrorColumn());
  }
  EXPECT_EQ(1, expression.calls);
}

// The Is calls only look at the current token. The Accept calls step past it when it matches and
// otherwise leave it, so a failed AcceptKeyword("ALL") still lets "Select" match. ExpectKeyword
// steps past a match too, but throws when there is none.
TEST(ExprLexer, TokenTests) {
  Lexer lexer("select DISTINCT \"x\" 'y' z");
  TKVNExprParser& p = lexer.parser;
  EXPECT_TRUE(p.IsKeyword("SELECT"));
  EXPECT_TRUE(p.IsNameToken());
  EXPECT_FALSE(p.IsStringToken());
  EXPECT_FALSE(p.AcceptKeyword("ALL"));
  EXPECT_TRUE(p.AcceptKeyword("Select"));
  EXPECT_FALSE(p.AcceptToken('('));
  p.ExpectKeyword("distinct");
  EXPECT_EQ(kTokenQuotedName, p.TokenKind());
  EXPECT_TRUE(p.IsNameToken());
  EXPECT_FALSE(p.IsKeyword("x"));  // quoted names are never keywords
  p.NextToken();
  EXPECT_TRUE(p.IsStringToken());
  EXPECT_FALSE(p.IsNameToken());
  p.NextToken();
  EXPECT_TRUE(p.IsToken(kTokenIdentifier));
  // Any unquoted name can be matched this way, in either case, whether or not it is in a keyword
  // table.
  EXPECT_TRUE(p.AcceptKeyword("Z"));
  EXPECT_TRUE(p.IsToken(kTokenEnd));
  EXPECT_FALSE(p.AcceptToken(kTokenIdentifier));
}

// A comparison over the length of only one of the two words would take INTO for IN, or AN for AND.
// Both lengths have to agree, and an empty word matches nothing.
TEST(ExprLexer, KeywordsMatchWholeWordsOnly) {
  // Words that begin or extend one another, and a word that ends the text.
  const struct {
    const char* text;
    const char* word;
    bool matches;
  } cases[] = {
      {"INTO", "IN", false},   {"IN", "INTO", false}, {"ORDER", "OR", false},
      {"or", "OR", true},      {"AN", "AND", false},  {"aNd", "AND", true},
      {"NOTE", "NOT", false},  {"x", "", false},      {"ISNULL", "IS", false},
  };
  for (const auto& c : cases) {
    Lexer lexer(c.text);
    EXPECT_EQ(c.matches, lexer.parser.IsKeyword(c.word)) << c.text << " / " << c.word;
  }
  // NOT is the last word of the text, so a test for NOTE must fail without reading a character
  // past the end.
  Lexer lexer("a NOT");
  TKVNExprParser& p = lexer.parser;
  p.NextToken();
  EXPECT_FALSE(p.IsKeyword("NOTE"));
  EXPECT_FALSE(p.IsKeyword("NO"));
  EXPECT_TRUE(p.AcceptKeyword("not"));
  EXPECT_FALSE(p.IsKeyword(""));  // the end of the text is no word
}

TEST(ExprLexer, LookaheadLeavesTheCurrentToken) {
  Lexer lexer("f ( x FROM \"FROM\"");
  TKVNExprParser& p = lexer.parser;
  // The blank between f and the parenthesis is skipped, as in a real read, yet f stays the current
  // token with its text, start and kind unchanged.
  EXPECT_TRUE(p.PeekToken('('));
  EXPECT_FALSE(p.PeekToken(')'));
  EXPECT_EQ("f", p.TokenRawText());
  EXPECT_EQ(1, p.TokenStart());
  EXPECT_EQ(kTokenIdentifier, p.TokenKind());
  p.NextToken();
  p.NextToken();
  EXPECT_TRUE(p.PeekKeyword("from"));
  EXPECT_EQ("x", p.TokenRawText());
  p.NextToken();
  EXPECT_FALSE(p.PeekKeyword("FROM"));  // the next one is a quoted name
  EXPECT_TRUE(p.IsKeyword("FROM"));
}

// Looking ahead answers as reading the next token does, whether the character right after
// the current token decides or blanks, comments or a longer token stand there.
TEST(ExprLexer, LookaheadAgreesWithTheNextToken) {
  const char* texts[] = {"f(",    "f (",   "f\t[", "f\n(", "f\r\n(", "f/**/(", "f--c\n(",
                         "f/2",   "f-1",   "f.x",  "f.5",  "f#1",    "f'a'",   "f\"a\"",
                         "f1(",   "f[",    "f,",   "f)",   "f",      "f'open", "f/*open",
                         // blanks before what decides, and a last character with nothing after
                         "f .x",  "f .5",  "f . 5", "f -1",  "f --c\n(", "f - -", "f /2",
                         "f /*c*/(", "f / *", "f .", "f -", "f /", "f ",  "f \r\n ,", "f  #1"};
  // The codes include kTokenError and kTokenEnd: for "f'open" a peek for kTokenError must answer
  // true without throwing, and for "f" a peek for kTokenEnd must.
  const std::uint8_t codes[] = {'(',  '[', '.', '-', '/', ',', ')', kTokenIdentifier,
                                kTokenReal, kTokenString, kTokenQuotedName, kTokenCharCode,
                                kTokenError, kTokenEnd};
  for (const char* text : texts) {
    Lexer next(text);
    // Kept from the text itself because the first token is not f everywhere: "f1(" starts with f1.
    const std::string first = next.parser.TokenRawText();
    next.parser.NextToken();
    for (const std::uint8_t code : codes) {
      // A fresh parser for each code, so that no answer can depend on an earlier peek.
      Lexer peek(text);
      EXPECT_EQ(next.parser.TokenKind() == code, peek.parser.PeekToken(code))
          << "'" << text << "' " << static_cast<int>(code);
      EXPECT_EQ(kTokenIdentifier, peek.parser.TokenKind());
      EXPECT_EQ(first, peek.parser.TokenRawText());
    }
  }
}

TEST(ExprLexer, LookaheadOverAnErrorRestoresTheState) {
  Lexer lexer("a\n 'x");
  TKVNExprParser& p = lexer.parser;
  EXPECT_FALSE(p.PeekToken('('));
  EXPECT_EQ("a", p.TokenRawText());
  EXPECT_EQ(kTokenIdentifier, p.TokenKind());
  EXPECT_EQ(1, p.ScanLine());
  EXPECT_EQ(1, p.TokenColumn());
  EXPECT_FALSE(p.PeekKeyword("x"));
  EXPECT_EQ("a", p.TokenRawText());
  try {
    // Now the string is read for real: the first call returns kTokenError and the second throws.
    EXPECT_EQ(kTokenError, p.NextToken());
    p.NextToken();
    FAIL();
  } catch (const EKVNException& e) {
    EXPECT_EQ(Wrapped("Missing '", 2, 3), e.ErrorMsg());
  }
}

TEST(ExprLexer, SaveAndRestoreState) {
  Lexer lexer("a\nb\nc d");
  TKVNExprParser& p = lexer.parser;
  p.NextToken();
  p.PushMark();
  p.MarkStatementLine();
  p.SaveState();
  p.NextToken();
  p.NextToken();
  EXPECT_EQ("d", p.TokenRawText());
  EXPECT_EQ(3, p.ScanLine());
  p.RestoreState();
  EXPECT_EQ("b", p.TokenRawText());
  EXPECT_EQ(2, p.TokenLine());
  EXPECT_EQ(2, p.ScanLine());
  EXPECT_EQ(2, p.StatementLine());
  p.NextToken();
  EXPECT_EQ("c", p.TokenRawText());
  EXPECT_EQ(3, p.TokenLine());
  // The captured text runs from the start of the marked token to the start of the current one,
  // here c, so the line break after b belongs to it.
  EXPECT_EQ("b\n", p.PopMarkText());  // the mark is not part of the saved state
}

// Marks form a stack, and PopMarkText closes the one set last, so the inner "+ 1 " comes out
// before the outer text that contains it. Comments and blanks up to the current token are kept as
// written.
TEST(ExprLexer, SourceCapture) {
  Lexer lexer("SELECT a /* c */ + 1 , b FROM t");
  TKVNExprParser& p = lexer.parser;
  p.NextToken();
  p.PushMark();  // at a
  p.NextToken();
  p.PushMark();  // at +
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(",", p.TokenRawText());
  EXPECT_EQ("+ 1 ", p.PopMarkText());
  EXPECT_EQ("a /* c */ + 1 ", p.PopMarkText());
  p.NextToken();
  p.PushMark();
  p.NextToken();
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(kTokenEnd, p.TokenKind());
  // At the end of the text there is no next token to stop at, and the capture runs to the last
  // character.
  EXPECT_EQ("b FROM t", p.PopMarkText());

  // Many nested captures, each closed at the end of the text.
  Lexer deep(std::string(40, '(') + "x" + std::string(40, ')'));
  // Sets 41 marks, one at each of the 40 opening parentheses and one at x. They come back from the
  // inside out, so the pop numbered i yields i opening parentheses before the x.
  for (int i = 0; i < 41; ++i) {
    deep.parser.PushMark();
    deep.parser.NextToken();
  }
  while (deep.parser.TokenKind() != kTokenEnd) deep.parser.NextToken();
  for (int i = 0; i < 41; ++i)
    EXPECT_EQ(std::string(i, '(') + "x" + std::string(40, ')'), deep.parser.PopMarkText()) << i;
}

TEST(ExprLexer, StatementLine) {
  Lexer lexer("a\n\n  b");
  // Records the line of the current token, not of the text's start: b follows an empty line, so
  // the second call gives 3.
  lexer.parser.MarkStatementLine();
  EXPECT_EQ(1, lexer.parser.StatementLine());
  lexer.parser.NextToken();
  lexer.parser.MarkStatementLine();
  EXPECT_EQ(3, lexer.parser.StatementLine());
}

TEST(ExprLexer, ParserIsReused) {
  TKVNCompiledExpr first, second;
  first.SetText("a\n\nb");
  second.SetText("c d");
  TKVNExprParser parser;
  parser.Initialize(first);
  // This mark is left open on purpose of the check: after the second Initialize, line and column
  // start at 1 again, and a new mark must capture from the second text.
  parser.PushMark();
  parser.NextToken();
  EXPECT_EQ(3, parser.ScanLine());
  parser.Initialize(second);
  EXPECT_EQ("c", parser.TokenRawText());
  EXPECT_EQ(1, parser.ScanLine());
  EXPECT_EQ(1, parser.TokenColumn());
  parser.NextToken();
  parser.PushMark();
  parser.NextToken();
  EXPECT_EQ("d", parser.PopMarkText());
}

TEST(ExprLexer, KeywordCodes) {
  // Pairs each keyword table with the parser method that looks the current token up in it, its
  // expected size and the range its codes must lie in. The method is held as a pointer to member
  // and called on a fresh Lexer below.
  struct Table {
    std::span<const TKVNKeyword> words;
    std::uint8_t (TKVNExprParser::*code)() const;
    std::size_t count;
    int first;
    int last;
  } tables[] = {
      {FunctionKeywords(), &TKVNExprParser::FunctionCode, kFunctionKeywordCount, 17, 107},
      {StatementKeywords(), &TKVNExprParser::StatementCode, kStatementKeywordCount, 211, 250},
      {ProceduralKeywords(), &TKVNExprParser::ProceduralCode, kProceduralKeywordCount, 178, 210},
  };
  for (const Table& table : tables) {
    EXPECT_EQ(table.count, table.words.size());
    for (const TKVNKeyword& keyword : table.words) {
      EXPECT_GE(keyword.Code, table.first);
      EXPECT_LE(keyword.Code, table.last);
      std::string lower(keyword.Word);
      // The cast to unsigned char is needed because std::tolower is undefined for a negative char
      // value. Looking up the lower-case form shows that case does not matter.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      Lexer lexer(lower);
      EXPECT_EQ(keyword.Code, (lexer.parser.*table.code)()) << keyword.Word;
    }
  }
  // Each word is looked up in all three tables, and 0 means it is not in that one. IF is both a
  // function (65) and a procedural word (189), log and Ln share 71, and LOG1 is none although LOG
  // and LOG10 are. A quoted "upper" still gives its function code, unlike IsKeyword, which refuses
  // quoted names.
  struct Case {
    const char* word;
    int function;
    int statement;
    int procedural;
  } cases[] = {
      {"char_length", 68, 0, 0},
      {"Ceiling", 29, 0, 0},
      {"LOG10", 72, 0, 0},
      {"log", 71, 0, 0},
      {"LOG1", 0, 0, 0},
      {"table", 0, 244, 0},
      {"Select", 0, 244, 0},
      {"while", 0, 0, 210},
      {"IF", 65, 0, 189},
      {"set", 0, 245, 202},
      {"delete", 0, 216, 184},
      {"FOO", 0, 0, 0},
      {"A", 0, 0, 0},
      {"ZZZZ", 0, 0, 0},
      {"\"upper\"", 107, 0, 0},
      // Short words and names that start no keyword of their length.
      {"pi", 79, 0, 0},
      {"Ln", 71, 0, 0},
      {"if", 65, 0, 189},
      {"C", 0, 0, 0},
      {"_Link", 0, 0, 0},
      {"_ID", 0, 0, 0},
      {"lo", 0, 0, 0},
  };
  for (const Case& c : cases) {
    Lexer lexer(c.word);
    EXPECT_EQ(c.function, lexer.parser.FunctionCode()) << c.word;
    EXPECT_EQ(c.statement, lexer.parser.StatementCode()) << c.word;
    EXPECT_EQ(c.procedural, lexer.parser.ProceduralCode()) << c.word;
  }
  // Trailing blanks are ignored by the search itself, and an empty word gives 0.
  EXPECT_EQ(98, FindKeywordCode(FunctionKeywords(), "sum   "));
  EXPECT_EQ(0, FindKeywordCode(FunctionKeywords(), ""));
}

// The search upper-cases the word into room for the longest keyword: the longest words are
// found in any case and with trailing blanks, a word one longer is none, however it ends.
TEST(ExprLexer, KeywordSearchBoundsTheWordByTheLongestKeyword) {
  std::string longest;
  std::span<const TKVNKeyword> longest_table;
  std::uint8_t longest_code = 0;
  for (std::span<const TKVNKeyword> table :
       {FunctionKeywords(), StatementKeywords(), ProceduralKeywords()}) {
    for (const TKVNKeyword& keyword : table) {
      // Skips words of equal length too, so the first of the longest ones is kept along with its
      // table and code.
      if (keyword.Word.size() <= longest.size()) continue;
      longest = std::string(keyword.Word);
      longest_table = table;
      longest_code = keyword.Code;
    }
  }
  ASSERT_FALSE(longest.empty());
  std::string lower = longest;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "x" added to the longest word makes it one too long, even when blanks follow. Only trailing
  // blanks are dropped, so a leading one spoils the match, and a word short of its last letter
  // does not match by its beginning.
  struct Case {
    std::string word;
    std::uint8_t code;
  } cases[] = {
      {longest, longest_code},
      {lower, longest_code},
      {lower + "   ", longest_code},
      {lower + "x", 0},
      {lower + "x  ", 0},
      {" " + lower, 0},
      {lower.substr(0, lower.size() - 1), 0},
      {std::string(1000, 'a'), 0},
      {"\xe9", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.code, FindKeywordCode(longest_table, c.word)) << "'" << c.word << "'";
}

TEST(ExprLexer, DispatchTablesHoldRoutinesOnlyForTheirWords) {
  // No Initialize is needed: the routine tables do not depend on a text.
  TKVNExprParser parser;
  // Most of these codes sit at or just outside the ends of the keyword ranges: 17 to 107 for
  // functions, 178 to 210 for procedural words and 211 to 250 for statements. An entry shifted by
  // one would show up there.
  for (int code : {0, 16, 17, 63, 107, 108, 177, 178, 210, 211, 250, 251, 255}) {
    const auto c = static_cast<std::uint8_t>(code);
    // ALTER (211) and VERIFY (250) have their statement routines; the ends of the table
    // hold none.
    EXPECT_EQ(code == 211 || code == 250, parser.StatementRoutine(c) != nullptr);
    // The procedural table covers 178..210 and has a routine for each of its words.
    const bool registered = code >= 178 && code <= 210;
    EXPECT_EQ(registered, parser.ProceduralRoutine(c) != nullptr);
  }
}

// Every short text over the characters that start or end tokens is read to its end or stops
// at a 700 error; no token goes backwards, so reading always ends.
TEST(ExprLexer, ShortTextsNeverBreakTheScanner) {
  const std::string alphabet = "a1.e+'\"#/*-\n\r x";
  std::string text;
  int errors = 0;
  int texts = 0;
  // ASSERT leaves only this lambda when it fails, so the loops below must ask HasFatalFailure to
  // stop.
  auto check = [&](const std::string& t) {
    ++texts;
    TKVNCompiledExpr expression;
    expression.SetText(t);
    TKVNExprParser parser;
    try {
      parser.Initialize(expression);
      // Token starts count from 1, so 0 lets the first token pass the check for a growing start.
      std::int32_t last = 0;
      while (parser.TokenKind() != kTokenEnd) {
        if (parser.TokenKind() == kTokenError) parser.NextToken();  // raises the lexer's error
        ASSERT_GT(parser.TokenStart(), last) << t;
        ASSERT_LE(parser.TokenStart(), static_cast<std::int32_t>(t.size())) << t;
        last = parser.TokenStart();
        parser.NextToken();
      }
    } catch (const EKVNException& e) {
      ++errors;
      ASSERT_EQ(700, e.ErrorCode()) << t;
      ASSERT_GE(e.ErrorLine(), 1) << t;
      ASSERT_GE(e.ErrorColumn(), 1) << t;
      ASSERT_LE(e.ErrorColumn(), static_cast<std::int32_t>(t.size()) + 1) << t;
    }
  };
  // The first character is always present; for the other three, the index alphabet.size() means
  // none. With 15 characters that makes 15 * 16 * 16 * 16 = 61440 texts of one to four characters,
  // the shorter ones several times over.
  for (std::size_t a = 0; a < alphabet.size(); ++a)
    for (std::size_t b = 0; b <= alphabet.size(); ++b)
      for (std::size_t c = 0; c <= alphabet.size(); ++c)
        for (std::size_t d = 0; d <= alphabet.size(); ++d) {
          text.assign(1, alphabet[a]);
          for (std::size_t i : {b, c, d})
            if (i < alphabet.size()) text += alphabet[i];
          check(text);
          if (HasFatalFailure()) return;
        }
  // Both outcomes must occur, or the loops would have tested only half of the claim: some texts
  // end in an error and some are read to the end.
  EXPECT_GT(errors, 0);
  EXPECT_LT(errors, texts);
}

}  // namespace
}  // namespace kvn
