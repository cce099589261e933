// An expression parsed, validated and evaluated, as a WHERE condition or a select expression
// over no table would be: constants, operators, row values, parameters (NULL) and the built-in
// functions. Refusals are the engine's own errors (700, 1011, ...). A finding is a crash, a
// sanitizer report, or any other exception leaving the engine (a float or conversion error of
// the platform above all).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/value.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/evaluator.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/parse_options.h"
#include "dbengine/sql/validator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool standard_null : {true, false}) {
    kvn::TKVNCompiledExpr expression;
    expression.SetText(text);
    kvn::TKVNExprParser parser;
    kvn::TKVNExprValidater validator(standard_null);
    kvn::TKVNExprEvaluator evaluator(standard_null);
    try {
      parser.Initialize(expression);
      kvn::TKVNExprToken* tree =
          parser.ParseExpression(kvn::kAllowRowValues | kvn::kAllowParameters);
      parser.ExpectEndOfExpression(tree);
      expression.Tree = tree;  // the harness frees it, as a session's statement does
      validator.SetExpression(&expression);
      validator.Validate();
      evaluator.Evaluate(*expression.Tree);
      (void)expression.Tree->Value->AsString();
    } catch (const kvn::EKVNException&) {
    }
    if (expression.Tree != nullptr) {
      evaluator.Unprepare(expression.Tree);
      kvn::FreeTree(expression.Tree);
      expression.Tree = nullptr;
    }
  }
  return 0;
}
