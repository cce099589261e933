// Every text of the shared example corpus parses through its entry and leaves nothing behind,
// and its tree copies into an equal tree (every node kind it holds copies and compares). Cut
// short by a lexer error at any point, the same texts raise a syntax error and free every node
// built so far (the sanitizer builds report any that leaks).
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"
#include "grammar_examples.h"
#include "parse_error_helpers.h"
#include "tree_builders.h"

namespace kvn {
namespace {

using test::OwnedTree;
using ParserEntry = std::function<TKVNExprToken*(TKVNExprParser&)>;

void ExpectAllParse(std::span<const char* const> texts, const ParserEntry& entry) {
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    test::Statement statement(text);
    TKVNExprParser& parser = statement.parser;
    try {
      OwnedTree tree(entry(parser));
      ASSERT_NE(nullptr, tree.root);
      EXPECT_EQ(kTokenEnd, parser.TokenKind());
      OwnedTree copy(CopyTree(tree.root));
      EXPECT_TRUE(TreesEqual(tree.root, copy.root));
    } catch (const EKVNException& e) {
      ADD_FAILURE() << e.ErrorMsg();
    }
  }
}

TEST(GrammarExamples, ConditionsParse) {
  ExpectAllParse(test::kConditionExamples, [](TKVNExprParser& parser) {
    return parser.ParseExpression(test::kConditionExampleFlags);
  });
}

TEST(GrammarExamples, StatementsParse) {
  ExpectAllParse(test::kStatementExamples, [](TKVNExprParser& parser) {
    return parser.ParseStatement(kSessionStatementOptions);
  });
}

TEST(GrammarExamples, RoutineTextsParse) {
  ExpectAllParse(test::kFunctionExamples, [](TKVNExprParser& parser) {
    return parser.ParseFunction(kFunctionOptions);
  });
  ExpectAllParse(test::kProcedureExamples, [](TKVNExprParser& parser) {
    return parser.ParseProcedure(kProcedureOptions);
  });
  ExpectAllParse(test::kScriptExamples, [](TKVNExprParser& parser) {
    return parser.ParseScript(kScriptOptions);
  });
  ExpectAllParse(test::kJobExamples,
                 [](TKVNExprParser& parser) { return parser.ParseJob(kJobOptions); });
  ExpectAllParse(test::kTriggerExamples,
                 [](TKVNExprParser& parser) { return parser.ParseTrigger(kTriggerOptions); });
  ExpectAllParse(test::kErrorTriggerExamples, [](TKVNExprParser& parser) {
    return parser.ParseTrigger(kErrorTriggerOptions);
  });
}

// A stored routine carries a version below 2.04 as LegacyNames; its texts still parse.
TEST(GrammarExamples, LegacyRoutinesParse) {
  ExpectAllParse(test::kProcedureExamples, [](TKVNExprParser& parser) {
    return parser.ParseProcedure(kProcedureOptions | kLegacyNames);
  });
}

// Runs the entry on `text`, which must fail with a syntax error.
void ExpectSyntaxError(const std::string& text, const ParserEntry& entry) {
  SCOPED_TRACE(text);
  test::Statement statement(text);
  test::ErrorOf([&] { return entry(statement.parser); });
}

// Each text cut after every word and closed by an unterminated quoted name, so that the lexer
// raises while whichever routine reads the next token holds a node of its own.
void ExpectLexerErrorsFreeTheTree(std::span<const char* const> texts, const ParserEntry& entry) {
  for (const std::string text : texts) {
    char quote = 0;  // the quote of the string or name the cut point lies in
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const char c = cut < text.size() ? text[cut] : ' ';
      if (quote == 0 && (c == ' ' || c == '\n')) {
        ExpectSyntaxError(text.substr(0, cut) + " \"", entry);
      } else if (c == '\'' || c == '"') {
        quote = quote == 0 ? c : (quote == c ? 0 : quote);
      }
    }
  }
}

TEST(GrammarExamples, LexerErrorsFreeThePartTree) {
  const ParserEntry expression = [](TKVNExprParser& parser) {
    return parser.ParseExpression(test::kConditionExampleFlags | kAllowParameters);
  };
  const ParserEntry statement = [](TKVNExprParser& parser) {
    return parser.ParseStatement(kSessionStatementOptions);
  };
  const ParserEntry script = [](TKVNExprParser& parser) { return parser.ParseScript(kScriptOptions); };
  for (const char* text : {"1 \"", "? \"", "a COLLATE b \"", "EOF(c \""})
    ExpectSyntaxError(text, expression);
  for (const char* text : {"SELECT *\"", "DROP USER u \"", "GRANT \""})
    ExpectSyntaxError(text, statement);
  ExpectSyntaxError("BEGIN LEAVE \"", script);
  ExpectLexerErrorsFreeTheTree(test::kConditionExamples, expression);
  ExpectLexerErrorsFreeTheTree(test::kStatementExamples, statement);
  ExpectLexerErrorsFreeTheTree(test::kScriptExamples, script);
  ExpectLexerErrorsFreeTheTree(test::kFunctionExamples, [](TKVNExprParser& parser) {
    return parser.ParseFunction(kFunctionOptions);
  });
  ExpectLexerErrorsFreeTheTree(test::kProcedureExamples, [](TKVNExprParser& parser) {
    return parser.ParseProcedure(kProcedureOptions);
  });
  ExpectLexerErrorsFreeTheTree(test::kTriggerExamples, [](TKVNExprParser& parser) {
    return parser.ParseTrigger(kTriggerOptions);
  });
}

}  // namespace
}  // namespace kvn
