// Every text of the shared example corpus parses through its entry and leaves nothing behind,
// and its tree copies into an equal tree (every node kind it holds copies and compares).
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
#include "tree_builders.h"

namespace kvn {
namespace {

using test::OwnedTree;
using Entry = std::function<TKVNExprToken*(TKVNExprParser&)>;

void ExpectAllParse(std::span<const char* const> texts, const Entry& entry) {
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TKVNCompiledExpr expression;
    expression.Terminator = ';';
    expression.SetText(text);
    TKVNExprParser parser;
    parser.Initialize(expression);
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

}  // namespace
}  // namespace kvn
