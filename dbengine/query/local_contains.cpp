// CONTAINS answered row by row: the row's text and the search text are cut into words by the
// rules of the column's text index, and search patterns match the row's words, so that a row
// matches here exactly when the index would list it.
#include <memory>
#include <string>

#include "dbengine/catalog/catalog.h"
#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/tables.h"
#include "dbengine/foundation/index_words.h"
#include "dbengine/foundation/pattern_match.h"
#include "dbengine/foundation/session_services.h"
#include "dbengine/query/local_evaluator.h"
#include "dbengine/sql/evaluator_context.h"
#include "dbengine/sql/expr_token.h"

namespace kvn {

TKVNConfigObject* TKVNLocalExprEvaluator::FindTableOfColumn(const TKVNExprToken& node) const {
  if (context_ == nullptr) return nullptr;
  if (node.Bound == nullptr && context_->DefaultTable != nullptr) return context_->DefaultTable;
  const TKVNExprToken* source = node.Bound;
  if (source == nullptr || context_->CurrentDatabase == nullptr) return nullptr;
  TKVNCatalog* catalog = context_->CurrentDatabase->GetCatalog();
  if (catalog == nullptr) return nullptr;
  return catalog->FindQueryTable(catalog->GetSchemaOf(source, true), source->Name, true, true,
                                 nullptr);
}

void TKVNLocalExprEvaluator::EvaluateContains(TKVNExprToken& tested, TKVNExprToken& search,
                                              TKVNExprToken& predicate) {
  predicate.Value->SetAsBoolean(false);
  auto* table = dynamic_cast<TKVNTableLink*>(FindTableOfColumn(tested));
  if (table == nullptr) return;
  table->Columns()->FindColumn(tested.Name, true);
  if (!table->IsBaseTable()) return;
  const std::int32_t found = table->Indexes()->FindTextIndex(tested);
  if (found < 0) return;
  TKVNIndex* index = table->Indexes()->GetIndex(found);

  const std::string text = tested.Value->AsString();
  const std::string search_text = search.Value->IsNull() ? std::string() : search.Value->AsString();
  const std::unique_ptr<TKVNWordList> searched = index->SplitWords(search_text, true);
  if (searched->Count() == 0) return;
  const std::unique_ptr<TKVNWordList> words = index->SplitWords(text, false);
  if (searched->HasWildcards()) {
    // Patterns match words, as they do against the index's keys, so that a row qualifies
    // the same way whichever path answers the condition.
    const std::int32_t collation = searched->Collation();
    for (std::int32_t i = 0; i < searched->Count(); ++i) {
      bool matched = false;
      for (std::int32_t w = 0; w < words->Count() && !matched; ++w)
        matched = LikeMatch(collation, words->Word(w).Text(), searched->Word(i).Text(), '*', 0, 0);
      if (!matched) return;
    }
  } else {
    for (std::int32_t i = 0; i < searched->Count(); ++i)
      if (!words->Contains(searched->Word(i).Text(), 0)) return;
  }
  predicate.Value->SetAsBoolean(true);
}

}  // namespace kvn
