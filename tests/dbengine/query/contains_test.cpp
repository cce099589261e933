// CONTAINS row by row over the manual's tables, and how a CONTAINS column finds its table.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "dbengine/foundation/contained_value.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/value_lists.h"
#include "dbengine/sql/expr_codes.h"
#include "query_test_support.h"
#include "tests/dbengine/catalog/manual_catalog_support.h"

namespace kvn::test {
namespace {

class CatalogDatabase : public testing::DatabaseServicesDouble {
 public:
  CatalogDatabase(std::string name, TKVNCatalog& catalog)
      : DatabaseServicesDouble(std::move(name)), catalog_(catalog) {}
  TKVNCatalog* GetCatalog() override { return &catalog_; }

 private:
  TKVNCatalog& catalog_;
};

class ContainsTest : public ManualCatalogTest {
 protected:
  ContainsTest() {
    // A second text index, over a case-insensitive column, shows the collation at work.
    AddManualIndex(*Table("Contents"), "TitleWords", kIndexTypeText, {"_Title"});
    context.SetDatabase(&database);
    documents.Kind = kKindFromEntry;
    documents.Name = "Documents";
    contents.Kind = kKindFromEntry;
    contents.Name = "contents";
  }

  // A varying text value, as the rows and the search literal hold them.
  static std::unique_ptr<TKVNContainedValue> TextValue() {
    auto value = std::make_unique<TKVNContainedValue>();
    value->SetDataType(kTypeCharacter);
    value->SetSubType(kSubTypeVarying);
    return value;
  }

  // A column node of the table source, as the binding leaves it.
  static std::unique_ptr<TKVNExprToken> ColumnOf(TKVNExprToken* source, const std::string& name,
                                                 std::int32_t data_type, std::int32_t sub_type,
                                                 std::int32_t collation) {
    auto column = std::make_unique<TKVNExprToken>();
    column->Kind = kKindColumnRef;
    column->Name = name;
    column->DataType = data_type;
    column->SubType = sub_type;
    column->Collation = collation;
    column->Bound = source;
    column->Ordinal = 0;
    return column;
  }

  // "column CONTAINS search" over a current row holding only the column's value.
  std::string Contains(std::unique_ptr<TKVNExprToken> column,
                       const std::optional<std::string>& text, const std::string& search,
                       std::uint8_t code = kPredContains) {
    TKVNValues row;
    TKVNContainedValue* value = TextValue().release();
    if (text.has_value())
      value->SetAsString(*text);
    else
      value->SetIsNull(true);
    row.Add(value);
    context.CurrentRow = &row;
    TKVNExprToken predicate;
    predicate.Kind = kKindPredicate;
    predicate.Code = code;
    predicate.DataType = kTypeBoolean;
    auto searched = std::make_unique<TKVNExprToken>();
    searched->Kind = kKindConstant;
    searched->DataType = kTypeCharacter;
    searched->Value = TextValue();
    searched->Value->SetAsString(search);
    // The operand nodes stay owned here, where the tree is freed.
    predicate.AddItem(column.get());
    predicate.AddItem(searched.get());
    std::string shown;
    try {
      evaluator.Prepare(&predicate);
      evaluator.Evaluate(predicate);
      shown = Shown(*predicate.Value);
    } catch (const EKVNException& error) {
      shown = "error " + std::to_string(error.ErrorCode());
    }
    context.CurrentRow = nullptr;
    return shown;
  }

  std::unique_ptr<TKVNExprToken> Document() {
    return ColumnOf(&documents, "_Document", kTypeLargeObject, kSubTypeClob, 0);
  }
  std::unique_ptr<TKVNExprToken> Title() {
    return ColumnOf(&contents, "_Title", kTypeCharacter, kSubTypeVarying,
                    kCollationCaseInsensitive);
  }

  testing::SessionServicesDouble session;
  CatalogDatabase database{"Manual", catalog};
  TKVNEvaluatorContext context;
  TKVNLocalExprEvaluator evaluator{true, session};
  TKVNContextScope scope{evaluator, context};
  TKVNExprToken documents;
  TKVNExprToken contents;
};

TEST_F(ContainsTest, EverySearchWordMustBeAmongTheRowsWords) {
  const std::string page = "Press F1 to open the manual viewer at the current page.";
  const struct {
    const char* search;
    const char* expected;
  } cases[] = {
      {"manual", "TRUE"},
      {"manual viewer", "TRUE"},
      {"viewer manual", "TRUE"},
      {"manual printer", "FALSE"},
      {"manua", "FALSE"},         // a part of a word is not the word
      {"", "FALSE"},              // no search words
      {"the to at", "FALSE"},     // only words the index drops
      {"man*", "TRUE"},           // a pattern matches one of the row's words
      {"Press*", "TRUE"},
      {"*viewer*", "TRUE"},
      {"*viewer", "TRUE"},        // the text goes on after the word, the word does not
      {"Press* *page*", "TRUE"},
      {"*manual* *printer*", "FALSE"},
      {"*manual* viewer", "TRUE"},   // with a pattern, every search word is a pattern
      {"*manual* view", "FALSE"},    // and a pattern covers a whole word
      {"manual*viewer", "FALSE"},    // never a run of several words
  };
  for (const auto& c : cases)
    EXPECT_EQ(Contains(Document(), page, c.search), c.expected) << c.search;
}

TEST_F(ContainsTest, CaseFollowsTheIndexCollation) {
  // Both text indexes compare without case, words and patterns alike.
  EXPECT_EQ(Contains(Document(), "Manual Viewer", "manual"), "TRUE");
  EXPECT_EQ(Contains(Document(), "Manual Viewer", "mANUAL*"), "TRUE");
  EXPECT_EQ(Contains(Title(), "Manual Viewer", "MANUAL viewer"), "TRUE");
  EXPECT_EQ(Contains(Title(), "Manual Viewer", "MANUAL*"), "TRUE");
}

TEST_F(ContainsTest, NullRowsAndColumnsWithoutTextIndex) {
  EXPECT_EQ(Contains(Document(), std::nullopt, "manual"), "NULL");
  EXPECT_EQ(Contains(Document(), "manual page", "manual", kPredDoesNotContain), "FALSE");
  EXPECT_EQ(Contains(Document(), "manual page", "printer", kPredDoesNotContain), "TRUE");
  // _Book has no text index: no row contains anything.
  EXPECT_EQ(Contains(ColumnOf(&contents, "_Book", kTypeCharacter, kSubTypeVarying,
                              kCollationCaseInsensitive),
                     "manual", "manual"),
            "FALSE");
  // An unbound column is looked up in the default table, when one is set.
  EXPECT_EQ(Contains(ColumnOf(nullptr, "_Document", kTypeLargeObject, kSubTypeClob, 0),
                     "manual page", "manual"),
            "FALSE");
  context.DefaultTable = Table("Documents");
  EXPECT_EQ(Contains(ColumnOf(nullptr, "_Document", kTypeLargeObject, kSubTypeClob, 0),
                     "manual page", "manual"),
            "TRUE");
  context.DefaultTable = nullptr;
  // A column the table lacks is an error, not FALSE.
  EXPECT_EQ(Contains(ColumnOf(&documents, "_Missing", kTypeCharacter, kSubTypeVarying, 0),
                     "manual", "manual"),
            "error 401");
}

TEST_F(ContainsTest, FindTableOfColumnLooksInTheCurrentCatalog) {
  auto document = Document();
  EXPECT_EQ(evaluator.FindTableOfColumn(*document), Table("Documents"));
  auto title = Title();
  EXPECT_EQ(evaluator.FindTableOfColumn(*title), Table("Contents"));  // names ignore case

  // An unbound column belongs to the default table; a bound one keeps its source's table.
  context.DefaultTable = Table("Contents");
  auto unbound = ColumnOf(nullptr, "_Title", kTypeCharacter, kSubTypeVarying, 0);
  EXPECT_EQ(evaluator.FindTableOfColumn(*unbound), Table("Contents"));
  EXPECT_EQ(evaluator.FindTableOfColumn(*document), Table("Documents"));
  context.DefaultTable = nullptr;
  EXPECT_EQ(evaluator.FindTableOfColumn(*unbound), nullptr);

  // A named schema is looked up; one that does not exist, or a table that does not, raises.
  documents.SchemaName = "Default";
  EXPECT_EQ(evaluator.FindTableOfColumn(*document), Table("Documents"));
  documents.SchemaName = "Nowhere";
  EXPECT_THROW(evaluator.FindTableOfColumn(*document), EKVNException);
  documents.SchemaName.clear();
  documents.Name = "Pages";
  EXPECT_THROW(evaluator.FindTableOfColumn(*document), EKVNException);
}

TEST_F(ContainsTest, FindTableOfColumnNeedsADatabaseWithACatalog) {
  testing::DatabaseServicesDouble bare("Bare");
  context.SetCurrentDatabase(&bare);
  auto document = Document();
  EXPECT_EQ(evaluator.FindTableOfColumn(*document), nullptr);
  EXPECT_EQ(Contains(Document(), "manual", "manual"), "FALSE");
}

}  // namespace
}  // namespace kvn::test
