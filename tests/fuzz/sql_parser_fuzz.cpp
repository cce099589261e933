// Every parse entry over the same text: an expression with everything allowed, a statement, a
// script, and the routine texts (function, procedure, trigger, job). A tree that parses must
// copy into an equal tree. A finding is a crash, a sanitizer report (a leaked node above all),
// an exception other than the engine's own, or a copy that differs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "dbengine/foundation/engine_error.h"
#include "dbengine/sql/compiled_expr.h"
#include "dbengine/sql/expr_parser.h"
#include "dbengine/sql/expr_token.h"
#include "dbengine/sql/parse_options.h"

namespace {

using Entry = std::function<kvn::TKVNExprToken*(kvn::TKVNExprParser&)>;

constexpr std::int32_t kEverythingAllowed =
    kvn::kAllowContains | kvn::kAllowRowValues | kvn::kAllowQueries | kvn::kAllowTableQualifier |
    kvn::kAllowAggregates | kvn::kAllowExceptionHandling | kvn::kAllowParameters;

void ParseWith(std::string_view text, const Entry& entry) {
  kvn::TKVNCompiledExpr expression;
  expression.Terminator = ';';
  expression.SetText(text);
  kvn::TKVNExprParser parser;
  try {
    parser.Initialize(expression);
    kvn::TKVNExprToken* tree = entry(parser);
    parser.ExpectEndOfExpression(tree);
    expression.Tree = tree;
  } catch (const kvn::EKVNException&) {
    return;
  }
  kvn::TKVNExprToken* copy = kvn::CopyTree(expression.Tree);
  const bool equal = kvn::TreesEqual(expression.Tree, copy);
  kvn::FreeTree(copy);
  kvn::FreeTree(expression.Tree);
  if (!equal) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using P = kvn::TKVNExprParser;
  ParseWith(text, [](P& p) { return p.ParseExpression(kEverythingAllowed); });
  ParseWith(text, [](P& p) { return p.ParseStatement(kvn::kSessionStatementOptions); });
  ParseWith(text, [](P& p) { return p.ParseScript(kvn::kScriptOptions); });
  ParseWith(text, [](P& p) { return p.ParseFunction(kvn::kFunctionOptions); });
  ParseWith(text, [](P& p) { return p.ParseProcedure(kvn::kProcedureOptions); });
  ParseWith(text, [](P& p) { return p.ParseTrigger(kvn::kTriggerOptions); });
  ParseWith(text, [](P& p) { return p.ParseJob(kvn::kJobOptions); });
  return 0;
}
