// Indexes: key and page sizes, the validation rules with their messages, the stream and
// structure forms with the word-generator gate, text-index references, the choice of an index
// for a column or row value, and the words of a text.
#include <memory>
#include <string>
#include <vector>

#include "dbengine/catalog/columns.h"
#include "dbengine/catalog/indexes.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/index_words.h"
#include "dbengine/sql/expr_codes.h"
#include "dbengine/sql/expr_token.h"
#include "tests/dbengine/catalog/catalog_object_support.h"

namespace kvn::test {
namespace {

// The fixture wires one table into a catalog by way of a table list. The members are built in
// declaration order, so config and catalog stand before the members that take their addresses.
class Indexes : public ::testing::Test {
 protected:
  void SetUp() override {
    table.SetName("Orders");
    catalog.tables_and_views = &tables;
    tables.Add(&table);
  }

  TKVNIndexes& list() { return *table.Indexes(); }

  // A new index on the columns (by name), not added yet.
  TKVNIndex* NewIndex(const std::string& name, std::int32_t type,
                      const std::vector<std::string>& columns) {
    // Held by a smart pointer while it is built, so that an error during the column lookups does
    // not leak it. The release passes the index to the caller, who hands it to the list.
    std::unique_ptr<TKVNIndex> index(static_cast<TKVNIndex*>(list().NewObject()));
    index->SetName(name);
    index->SetIndexType(type);
    for (const std::string& column : columns) {
      auto* part = static_cast<TKVNIndexColumn*>(index->Columns()->NewObject());
      part->SetColumn(table.Columns()->FindColumn(column, true));
      TestConfig::Added(*index->Columns(), part);
    }
    return index.release();
  }

  TKVNIndex* AddIndex(const std::string& name, std::int32_t type,
                      const std::vector<std::string>& columns) {
    return TestConfig::Added(list(), NewIndex(name, type, columns));
  }

  // The message of the error that adding the index raises; the index is freed.
  std::string AddError(TKVNIndex* index, std::int32_t code = 100) {
    const std::int32_t before = list().Count();
    std::string message = EngineErrorOf([&] { TestConfig::Added(list(), index); }, code);
    EXPECT_EQ(before, list().Count());
    return message;
  }

  TestConfig config;
  TestCatalog catalog;
  TestTableList tables{&config};
  TestTable table{&config, &catalog};
};

// A kind other than index is taken as a part of the index ByText: index column and Number give the
// index column Number in the index ByText. Orders and ByText are fixed here, so the tests that use
// this must use those names.
std::string MetadataError(const std::string& kind, const std::string& name,
                          const std::string& message) {
  return "There is an error in the metadata for the " + kind + " " + name + " in the " +
         (kind == "index" ? "table Orders" : "index ByText") + " (" + message + ")";
}

TEST_F(Indexes, KeyAndPageSizesFollowTheKeyParts) {
  table.AddColumn("Number", kTypeInteger);
  table.AddColumn("Name", kTypeCharacter, 40);
  table.AddColumn("Body", kTypeLargeObject, 0, kSubTypeClob);
  TKVNIndex* both = AddIndex("Both", kIndexTypeNormal, {"Number", "Name"});
  // The key and page sizes in this test fit one pattern, four keys plus 56 bytes: 48 gives 4 * 48
  // + 56 = 248, 32 gives 184, 102 gives 464 and 60 gives 296.
  EXPECT_EQ(48, both->Columns()->KeySize());
  EXPECT_EQ(248, both->Columns()->RequiredPageSize());

  TKVNIndex* text = AddIndex("Words", kIndexTypeText, {"Body"});
  EXPECT_EQ(32, text->Columns()->KeySize()) << "the word length and two bytes";
  EXPECT_EQ(184, text->Columns()->RequiredPageSize());
  text->SetWordLength(100);
  EXPECT_EQ(102, text->Columns()->KeySize());
  EXPECT_EQ(464, text->Columns()->RequiredPageSize());

  both->Columns()->SetKeySize(60);
  EXPECT_EQ(296, both->Columns()->RequiredPageSize()) << "a measured key size";
}

TEST_F(Indexes, AnIndexPageTooSmallForFourKeysIsRefused) {
  table.AddColumn("Note", kTypeCharacter, 300);
  table.index_page_size = 1024;
  EXPECT_EQ(MetadataError("index", "ByNote", "The index page size is below the required of 1264"),
            AddError(NewIndex("ByNote", kIndexTypeNormal, {"Note"})));
  // The required size itself is accepted, only less is refused. The name ByNote can be used again
  // because the refused index did not stay in the list.
  table.index_page_size = 1264;
  EXPECT_NO_THROW(AddIndex("ByNote", kIndexTypeNormal, {"Note"}));
}

TEST_F(Indexes, EveryValidationRuleRaisesItsMessage) {
  table.AddColumn("Number", kTypeInteger);
  table.AddColumn("Name", kTypeCharacter, 40);
  table.AddColumn("Photo", kTypeLargeObject);
  table.AddColumn("Body", kTypeLargeObject, 0, kSubTypeClob);
  table.AddColumn("Kind", kTypeCharacter, 10, kSubTypeFixed);
  // A word of 1024 needs a key of 1026 bytes and so a page of 4 * 1026 + 56 = 4160. With 8192 the
  // page rule cannot fail before the rule that a row is about.
  table.index_page_size = 8192;  // pages for four of the longest words
  const std::string not_text =
      "Columns that are not CHAR, VARCHAR, or CLOB columns cannot be included in a text index";
  const std::string blob = "BLOB columns cannot be included in a non-text index";
  struct Case {
    // Rows that test another rule use 30, a length that passes. The rows with 0, 1, 1024 and 1025
    // test both limits from both sides.
    std::int32_t type;
    const char* column;
    std::int32_t word_length;
    const char* filter_column;
    std::string expected;  // empty: valid
  };
  const Case cases[] = {
      {kIndexTypeText, "Number", 30, nullptr, MetadataError("index column", "Number", not_text)},
      {kIndexTypeText, "Photo", 30, nullptr, MetadataError("index column", "Photo", not_text)},
      {kIndexTypeNormal, "Photo", 30, nullptr, MetadataError("index column", "Photo", blob)},
      {kIndexTypeUnique, "Body", 30, nullptr, MetadataError("index column", "Body", blob)},
      {kIndexTypeText, "Body", 0, nullptr,
       MetadataError("index", "ByText", "The word size is below the minimum of 1")},
      {kIndexTypeText, "Body", 1, nullptr, ""},
      {kIndexTypeText, "Body", 1024, nullptr, ""},
      {kIndexTypeText, "Name", 1025, nullptr,
       MetadataError("index", "ByText", "The word size is above the maximum of 1024")},
      {kIndexTypeText, "Body", 30, "Number",
       MetadataError("index", "ByText", "The text filter type column must be a CHAR column")},
      {kIndexTypeText, "Body", 30, "Kind", ""},
  };
  for (const Case& c : cases) {
    const std::string message = EngineErrorOf(
        [&] {
          // The index is built inside the lambda, so that an error from a setter counts as well as
          // one from adding it. For a valid row nothing is thrown and the message is empty.
          TKVNIndex* index = NewIndex("ByText", c.type, {c.column});
          index->SetWordLength(c.word_length);
          if (c.filter_column != nullptr)
            index->SetFilterTypeColumn(table.Columns()->FindColumn(c.filter_column, true));
          TestConfig::Added(list(), index);
        },
        100);
    EXPECT_EQ(c.expected, message) << c.column << " " << c.word_length;
    // A valid row leaves ByText in the list, and the next row would then fail with a duplicate
    // name instead of its own rule.
    list().Clear();
  }
}

TEST_F(Indexes, LongDuplicateAndSurplusIndexesAreRefused) {
  table.AddColumn("Number", kTypeInteger);
  // Forty characters are still accepted as a name; the 41 tried next are refused with 406.
  AddIndex(std::string(40, 'x'), kIndexTypeNormal, {"Number"});
  EXPECT_EQ("Invalid index identifier '" + std::string(41, 'y') + "' in the table Orders",
            AddError(NewIndex(std::string(41, 'y'), kIndexTypeNormal, {"Number"}), 406));
  AddIndex("ByNumber", kIndexTypeNormal, {"Number"});
  EXPECT_EQ("The index ByNumber already exists in the table Orders",
            AddError(NewIndex("BYNUMBER", kIndexTypeNormal, {"Number"}), 400));
  // Two indexes are present, so the loop adds 510 more to reach the limit of 512. They all key the
  // same column, which is allowed.
  for (std::int32_t i = list().Count(); i < 512; ++i)
    AddIndex("I" + std::to_string(i), kIndexTypeNormal, {"Number"});
  EXPECT_EQ("The maximum number of indexs in the table Orders has been reached (512)",
            AddError(NewIndex("Extra", kIndexTypeNormal, {"Number"}), 405));
}

TEST_F(Indexes, AKeyPartMayNameTheSameColumnTwice) {
  table.AddColumn("Number", kTypeInteger);
  TKVNIndex* twice = AddIndex("Twice", kIndexTypeNormal, {"Number", "Number"});
  EXPECT_EQ(10, twice->Columns()->KeySize());
}

// A key part keeps no name of its own: a search of the index's columns finds it by the name
// its column has now, without case or trailing blanks.
TEST_F(Indexes, AKeyPartIsFoundByTheCurrentNameOfItsColumn) {
  table.AddColumn("Number", kTypeInteger);
  TKVNColumn* name = table.AddColumn("Name", kTypeCharacter, 40);
  TKVNIndex* both = AddIndex("Both", kIndexTypeNormal, {"Number", "Name"});
  TKVNIndexColumns& parts = *both->Columns();
  // Only the column is renamed and the index is not told, yet its part is found as Surname, so the
  // name is read from the column at search time. Surnam checks that the beginning of a name is not
  // enough.
  name->SetName("Surname");
  struct Lookup {
    const char* name;
    std::int32_t part;  // -1: none
  };
  const Lookup lookups[] = {
      {"Surname", 1}, {"SURNAME  ", 1}, {"number", 0}, {"Name", -1}, {"Surnam", -1}, {"", -1},
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.name);
    TKVNConfigObject* expected = lookup.part < 0 ? nullptr : parts.Item(lookup.part);
    EXPECT_EQ(expected, parts.FindByName(lookup.name, false));
  }
  EXPECT_NE("", EngineErrorOf([&] { parts.FindByName("Name", true); }, 401));
}

TEST_F(Indexes, AnIndexOfAConstraintChangesOnlyThroughIt) {
  table.AddColumn("Number", kTypeInteger);
  TKVNIndex* key = NewIndex("Key", kIndexTypePrimaryKey, {"Number"});
  TKVNCatalogObject constraint(&config, &catalog);
  constraint.SetID(77);
  key->SetOwnerConstraint(&constraint);
  TestConfig::Added(list(), key);
  EXPECT_TRUE(key->IsPrimary());
  // An index with an owner constraint is treated as a system index and refused with 200; Plain has
  // no constraint and passes the same check.
  EXPECT_EQ("This operation cannot be performed on the system index Key in the table Orders or "
            "any privileges granted to it",
            EngineErrorOf([&] { key->CheckModifiable(); }, 200));
  TKVNIndex* plain = AddIndex("Plain", kIndexTypeNormal, {"Number"});
  EXPECT_NO_THROW(plain->CheckModifiable());
  EXPECT_FALSE(plain->IsPrimary());
}

TEST_F(Indexes, ATextIndexKeysItsColumnCaseInsensitively) {
  TKVNColumn* body = table.AddColumn("Body", kTypeCharacter, 200);
  // The collation is set before the indexes are made. The text part takes 1033 plus the
  // case-insensitive flag and still counts as taken from the column; the normal index on the same
  // column keeps plain 1033.
  body->SetCollation(1033);
  TKVNIndex* text = AddIndex("Words", kIndexTypeText, {"Body"});
  const TKVNIndexColumn* part = text->Columns()->GetIndexColumn(0);
  EXPECT_EQ(1033 | kCollationCaseInsensitive, part->Collation());
  EXPECT_TRUE(part->CollationFromColumn());
  TKVNIndex* normal = AddIndex("ByBody", kIndexTypeNormal, {"Body"});
  EXPECT_EQ(1033, normal->Columns()->GetIndexColumn(0)->Collation());
}

// A node freed with everything below it.
struct TreeDeleter {
  void operator()(TKVNExprToken* node) const { FreeTree(node); }
};
using NodePtr = std::unique_ptr<TKVNExprToken, TreeDeleter>;

NodePtr ColumnNode(const std::string& name, std::int32_t collation = 0) {
  NodePtr node(new TKVNExprToken());
  node->Kind = kKindColumnRef;
  node->Name = name;
  node->Collation = collation;
  return node;
}

// A row value of the columns, each with the collation.
NodePtr RowNode(const std::vector<std::pair<std::string, std::int32_t>>& items) {
  NodePtr row(new TKVNExprToken());
  row->Kind = kKindRowValue;
  row->SetItemCount(static_cast<std::int32_t>(items.size()));
  // The row takes over each released node, and FreeTree later frees them together with it. The
  // slots have to exist first, so SetItemCount comes before the loop.
  for (std::size_t i = 0; i < items.size(); ++i)
    row->SetItem(static_cast<std::int32_t>(i),
                 ColumnNode(items[i].first, items[i].second).release());
  return row;
}

TEST_F(Indexes, FindIndexForColumnsPicksTheSmallestKeyThatServes) {
  table.AddColumn("A", kTypeCharacter, 10);
  table.AddColumn("B", kTypeCharacter, 100);
  table.AddColumn("C", kTypeInteger);
  table.AddColumn("Body", kTypeLargeObject, 0, kSubTypeClob);
  AddIndex("Words", kIndexTypeText, {"Body"});
  AddIndex("AB", kIndexTypeNormal, {"A", "B"});    // key 11 + 101
  AddIndex("AC", kIndexTypeNormal, {"A", "C"});    // key 11 + 5
  AddIndex("AC2", kIndexTypeUnique, {"A", "C"});   // the same size, later
  TKVNIndex* ci = AddIndex("CI", kIndexTypeNormal, {"A"});
  ci->Columns()->GetIndexColumn(0)->SetCollation(kCollationCaseInsensitive);
  TKVNIndex* down = AddIndex("CDown", kIndexTypeNormal, {"C", "A"});
  // CDown now sorts C upwards and A downwards. It can still serve the single column C, where only
  // the first part counts, but not the row value of C and A.
  down->Columns()->GetIndexColumn(1)->SetDescending(true);

  // The positions are Words 0, AB 1, AC 2, AC2 3, CI 4 and CDown 5. AB, AC and AC2 start with A in
  // the wanted collation; AC and AC2 have the smaller key, 16 against 112, and the earlier one
  // wins.
  EXPECT_EQ(2, list().FindIndexForColumns(*ColumnNode("a")));
  EXPECT_EQ(4, list().FindIndexForColumns(*ColumnNode("A", kCollationCaseInsensitive)))
      << "a character column needs the same collation";
  EXPECT_EQ(5, list().FindIndexForColumns(*ColumnNode("C", 1033)))
      << "a collation does not matter for other columns";
  // An index serves a column only if the column is its first part, and B is the second part of AB.
  EXPECT_EQ(-1, list().FindIndexForColumns(*ColumnNode("B")));
  EXPECT_EQ(-1, list().FindIndexForColumns(*ColumnNode("Body"))) << "text indexes are not used";

  EXPECT_EQ(1, list().FindIndexForColumns(*RowNode({{"A", 0}, {"B", 0}})));
  EXPECT_EQ(2, list().FindIndexForColumns(*RowNode({{"A", 0}, {"C", 0}})));
  EXPECT_EQ(-1, list().FindIndexForColumns(*RowNode({{"C", 0}, {"A", 0}})))
      << "key parts in mixed directions do not serve a row value";
  EXPECT_EQ(-1, list().FindIndexForColumns(*RowNode({{"A", 0}, {"C", 0}, {"B", 0}})));
}

TEST_F(Indexes, FindTextIndexServesACaseSensitiveColumnFromItsCaseInsensitiveKeys) {
  TKVNColumn* title = table.AddColumn("Title", kTypeCharacter, 100);
  TKVNColumn* body = table.AddColumn("Body", kTypeLargeObject, 0, kSubTypeClob);
  title->SetCollation(1033);
  body->SetCollation(1033);
  AddIndex("ByTitle", kIndexTypeNormal, {"Title"});
  AddIndex("TitleWords", kIndexTypeText, {"Title"});
  TKVNIndex* explicit_ci = NewIndex("BodyWords", kIndexTypeText, {"Body"});
  // Given explicitly, although it is the one the column would give.
  explicit_ci->Columns()->GetIndexColumn(0)->SetCollation(0);
  // The step through 0 makes this a real change of value, which marks the collation as given
  // rather than taken from the column.
  explicit_ci->Columns()->GetIndexColumn(0)->SetCollation(1033 | kCollationCaseInsensitive);
  TestConfig::Added(list(), explicit_ci);

  // TitleWords takes its collation from the column, so it serves both the column's own 1033 and
  // the case-insensitive form that its keys have. Collation 0 fits neither. ByTitle at position 0
  // is passed over because it is not a text index.
  EXPECT_EQ(1, list().FindTextIndex(*ColumnNode("title", 1033)));
  EXPECT_EQ(1, list().FindTextIndex(*ColumnNode("Title", 1033 | kCollationCaseInsensitive)));
  EXPECT_EQ(-1, list().FindTextIndex(*ColumnNode("Title", 0)));
  EXPECT_EQ(-1, list().FindTextIndex(*ColumnNode("Body", 1033)))
      << "an explicit collation is not relaxed";
  EXPECT_EQ(2, list().FindTextIndex(*ColumnNode("Body", 1033 | kCollationCaseInsensitive)));
  // A row value of one column is searched like the column itself; one of two columns finds
  // nothing, although both have a text index.
  EXPECT_EQ(1, list().FindTextIndex(*RowNode({{"Title", 1033}})));
  EXPECT_EQ(-1, list().FindTextIndex(*RowNode({{"Title", 1033}, {"Body", 1033}})));
  EXPECT_EQ(0, list().IndexOfType(kIndexTypeNormal));
  EXPECT_EQ(1, list().IndexOfType(kIndexTypeText));
  EXPECT_EQ(-1, list().IndexOfType(kIndexTypePrimaryKey));
}

std::vector<std::string> Words(const TKVNWordList& list) {
  std::vector<std::string> words;
  for (std::int32_t i = 0; i < list.Count(); ++i) words.push_back(list.Word(i).Text());
  return words;
}

TEST_F(Indexes, SplitWordsFollowsTheIndexWordRules) {
  table.AddColumn("Body", kTypeLargeObject, 0, kSubTypeClob);
  TKVNIndex* text = AddIndex("Words", kIndexTypeText, {"Body"});
  EXPECT_EQ("Default", text->WordGeneratorName()) << "a new text index gets the default";
  // The words and and ALSO are stop words, an and ox are under three letters, the run of q is one
  // letter too long, and Apes repeats apes. For indexing the star is cut off, so x* leaves a
  // single letter and is dropped; for a search the star stays and x* is kept.
  const std::string text_value =
      "Zebras and apes, an ox: Apes ALSO run! " + std::string(31, 'q') + " pre* x*";
  const std::unique_ptr<TKVNWordList> words = text->SplitWords(text_value, false);
  EXPECT_EQ((std::vector<std::string>{"apes", "pre", "run", "Zebras"}), Words(*words))
      << "sorted without case, duplicates, stop words and words under 3 or over 30 letters";
  const std::unique_ptr<TKVNWordList> search = text->SplitWords(text_value, true);
  EXPECT_EQ((std::vector<std::string>{"apes", "pre*", "run", "x*", "Zebras"}), Words(*search));
}

// A word generator served by a module: here, every letter is a word.
class LetterGenerator : public TKVNWordGenerator {
 public:
  using TKVNWordGenerator::TKVNWordGenerator;
  std::string GenerateWord(std::int32_t, const std::string& text, std::int32_t& position,
                           bool) override {
    // Positions start at 1, and an empty word says that the text is used up. For cabba the
    // positions 1 to 5 give c, a, b, b and a, and position 6 gives nothing.
    if (position < 1 || position > static_cast<std::int32_t>(text.size())) return {};
    return std::string(1, text[static_cast<std::size_t>(position++ - 1)]);
  }
};

TEST_F(Indexes, ATextIndexFollowsItsWordGeneratorAndFallsBackToTheDefault) {
  auto* letters = new LetterGenerator(&config);
  letters->SetName("Letters");
  TestConfig::Added(*config.WordGenerators(), letters);
  table.AddColumn("Body", kTypeLargeObject, 0, kSubTypeClob);
  TKVNIndex* text = NewIndex("Words", kIndexTypeText, {"Body"});
  // Set before the index is added, since adding a text index without a generator gives it Default.
  text->SetWordGenerator(letters);
  TestConfig::Added(list(), text);
  EXPECT_EQ("Letters", text->WordGeneratorName());
  // The generator decides what a word is, so the three-letter minimum of the default does not
  // apply. Sorting and the removal of repeats still do: c, a, b, b, a becomes a, b, c.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Words(*text->SplitWords("cabba", false)));

  tables.RegisterReference(letters);
  ASSERT_EQ(1, letters->GetDependents()->Count());
  EXPECT_EQ(text, letters->GetDependents()->Item(0));

  // The index takes the new name while the generator still has its old one; the generator itself
  // is renamed right after.
  text->UpdateReferenceName(letters, "Glyphs");
  EXPECT_EQ("Glyphs", text->WordGeneratorName());
  letters->SetName("Glyphs");
  catalog.modified = false;
  // The drop clears the name and marks the catalog but chooses no replacement. Between this call
  // and Validate, which puts in Default, the index names no generator.
  text->DropReference(letters);
  EXPECT_EQ("", text->WordGeneratorName());
  EXPECT_TRUE(catalog.modified);
  text->Validate();
  EXPECT_EQ("Default", text->WordGeneratorName());
  EXPECT_EQ(config.DefaultWordGenerator(), text->GetWordGenerator());
}

TEST_F(Indexes, KeyPartsAndTheFilterColumnFollowARenumberedColumn) {
  TKVNColumn* kind = table.AddColumn("Kind", kTypeCharacter, 10, kSubTypeFixed);
  TKVNColumn* body = table.AddColumn("Body", kTypeLargeObject, 0, kSubTypeClob);
  TKVNIndex* text = NewIndex("Words", kIndexTypeText, {"Body"});
  text->SetFilterTypeColumn(kind);
  TestConfig::Added(list(), text);
  TKVNIndex* by_kind = AddIndex("ByKind", kIndexTypeNormal, {"Kind", "Kind"});
  // One call on the list reaches the references in all its indexes: the filter column of Words and
  // both parts of ByKind. The part on Body must keep its id.
  list().UpdateReferenceID(kind, 90);
  EXPECT_EQ(90, text->FilterTypeColumnID());
  EXPECT_EQ(90, by_kind->Columns()->GetIndexColumn(0)->ColumnID());
  EXPECT_EQ(90, by_kind->Columns()->GetIndexColumn(1)->ColumnID());
  EXPECT_EQ(body->ID(), text->Columns()->GetIndexColumn(0)->ColumnID());

  // The dependents of a column: the indexes that key it or name it as their filter column.
  body->BuildDependents();
  // ByKind is not among the dependents, because neither its parts nor a filter column refer to
  // Body.
  ASSERT_EQ(1, body->GetDependents()->Count());
  EXPECT_EQ(text, body->GetDependents()->Item(0));
}

// A text filter served by a module: here, it keeps the text between angle brackets out.
class TagFilter : public TKVNTextFilter {
 public:
  using TKVNTextFilter::TKVNTextFilter;
  std::string FilterText(const std::string&, const std::string& text) override {
    std::string plain;
    bool in_tag = false;
    // Either bracket sets the state anew and is itself dropped. Text between an opening bracket
    // and the next closing one disappears, and a closing bracket without an opening one is dropped
    // too.
    for (char c : text) {
      if (c == '<' || c == '>')
        in_tag = c == '<';
      else if (!in_tag)
        plain += c;
    }
    return plain;
  }
};

TEST_F(Indexes, ATextFilterOfTheDocumentTypeTurnsADocumentIntoText) {
  auto* tags = new TagFilter(&config);
  tags->SetName("Tags");
  tags->SetFilterType("HTML");
  TestConfig::Added(*config.TextFilters(), tags);
  table.AddColumn("Body", kTypeLargeObject, 0, kSubTypeClob);
  TKVNIndex* text = AddIndex("Words", kIndexTypeText, {"Body"});
  EXPECT_EQ("bold move", text->ApplyTextFilter("html", "<b>bold</b> move"));
  EXPECT_EQ("<b>bold</b>", text->ApplyTextFilter("rtf", "<b>bold</b>"))
      << "a document type without a filter is indexed as it is";
}

TEST_F(Indexes, TheStreamFormRoundTripsAndGatesTheWordGenerator) {
  for (pw::Currency version : {kEngineVersion, pw::Currency{20300}, kVersion200}) {
    TestCatalog old_catalog;
    old_catalog.version = version;
    TestTable writer(&config, &old_catalog);
    writer.SetName("Orders");
    writer.AddColumn("Kind", kTypeCharacter, 10, kSubTypeFixed);
    writer.AddColumn("Body", kTypeLargeObject, 0, kSubTypeClob);
    writer.AddColumn("Number", kTypeInteger);
    auto* text = static_cast<TKVNIndex*>(writer.Indexes()->NewObject());
    text->SetName("Words");
    text->SetDescription("the words of the body");
    text->SetIndexType(kIndexTypeText);
    auto* part = static_cast<TKVNIndexColumn*>(text->Columns()->NewObject());
    part->SetColumn(writer.Columns()->FindColumn("Body", true));
    text->Columns()->Add(part);
    text->SetWordLength(40);
    text->SetFilterTypeColumn(writer.Columns()->FindColumn("Kind", true));
    writer.Indexes()->Add(text);
    auto* key = static_cast<TKVNIndex*>(writer.Indexes()->NewObject());
    key->SetName("Key");
    key->SetIndexType(kIndexTypeUnique);
    auto* key_part = static_cast<TKVNIndexColumn*>(key->Columns()->NewObject());
    key_part->SetColumn(writer.Columns()->FindColumn("Number", true));
    key_part->SetDescending(true);
    key->Columns()->Add(key_part);
    TKVNCatalogObject constraint(&config, &old_catalog);
    constraint.SetID(99);
    key->SetOwnerConstraint(&constraint);
    writer.Indexes()->Add(key);

    TestTable reader(&config, &old_catalog);
    // The reader gets the same columns before the indexes are loaded, so that the key parts and
    // the filter column have columns to refer to.
    reader.Columns()->Assign(*writer.Columns());
    const std::vector<std::uint8_t> bytes = StreamBytes(*writer.Indexes());
    LoadBytes(*reader.Indexes(), bytes);
    ASSERT_EQ(2, reader.Indexes()->Count());
    TKVNIndex* read = reader.Indexes()->GetIndex(0);
    EXPECT_TRUE(read->Equals(*text)) << version;
    EXPECT_TRUE(reader.Indexes()->GetIndex(1)->Equals(*key)) << version;
    EXPECT_EQ(99, reader.Indexes()->GetIndex(1)->OwnerConstraintID());
    EXPECT_EQ(bytes, StreamBytes(*reader.Indexes())) << version;
    EXPECT_EQ(42, read->Columns()->KeySize()) << "sized by the word length read after the parts";
    // From 2.03 on the stream carries the generator by name and the id stays 0. For 2.00 the name
    // comes back empty and the default generator's id is filled in instead, so both forms lead to
    // the same generator object.
    if (version >= 20300) {
      EXPECT_EQ("Default", read->WordGeneratorName());
      EXPECT_EQ(0, read->WordGeneratorID());
    } else {
      EXPECT_EQ("", read->WordGeneratorName());
      EXPECT_EQ(config.DefaultWordGenerator()->ID(), read->WordGeneratorID());
    }
    EXPECT_EQ(config.DefaultWordGenerator(), read->GetWordGenerator());
  }
}

TEST_F(Indexes, TheStructureFormLeavesOutTheSortDirectionAndOwnerConstraint) {
  table.AddColumn("Number", kTypeInteger);
  TKVNIndex* up = AddIndex("Key", kIndexTypeUnique, {"Number"});
  TestTable other(&config, &catalog);
  other.AddColumn("Number", kTypeInteger);
  auto* down = static_cast<TKVNIndex*>(other.Indexes()->NewObject());
  down->SetName("Key");
  down->SetIndexType(kIndexTypeUnique);
  auto* part = static_cast<TKVNIndexColumn*>(down->Columns()->NewObject());
  part->SetColumn(other.Columns()->GetColumn(0));
  part->SetDescending(true);
  down->Columns()->Add(part);
  other.Indexes()->Add(down);
  EXPECT_EQ(StreamBytes(*up, true), StreamBytes(*down, true));
  // Name, hidden, type, one key part: hidden, the column's name, collation.
  const std::vector<std::uint8_t> expected = {3, 0, 0, 0, 'K', 'e', 'y', 0, 3,   0,   0,   0,
                                              1, 0, 0, 0, 0,   6,   0,   0, 0,   'N', 'u', 'm',
                                              'b', 'e', 'r', 0, 0, 0, 0};
  // Integers take four bytes, low byte first, and a text is its length followed by its characters.
  // That gives 7 + 1 + 4 for the index, 4 for the number of parts and 1 + 10 + 4 for the part, 31
  // bytes in all.
  EXPECT_EQ(expected, StreamBytes(*up, true));
  EXPECT_FALSE(up->Equals(*down)) << "the direction still tells them apart";
}

// The columns and indexes of a table with every kind of column and index, as a table's stream
// form holds them.
std::vector<std::uint8_t> SampleTableStream(TestConfig& config, TestCatalog& catalog) {
  TestTable table(&config, &catalog);
  table.SetName("Documents");
  table.AddColumn("__RowID", kTypeInteger);
  table.AddColumn("Kind", kTypeCharacter, 10, kSubTypeFixed);
  TKVNColumn* body = table.AddColumn("Body", kTypeLargeObject, 0, kSubTypeClob);
  body->SetCompression(6);
  TKVNColumn* title = table.AddColumn("Title", kTypeCharacter, 80);
  title->SetHasDefault(true);
  title->DefaultExpr()->SetText("'untitled'");
  auto* key = static_cast<TKVNIndex*>(table.Indexes()->NewObject());
  key->SetName("Key");
  key->SetIndexType(kIndexTypePrimaryKey);
  auto* part = static_cast<TKVNIndexColumn*>(key->Columns()->NewObject());
  part->SetColumn(table.Columns()->GetColumn(0));
  key->Columns()->Add(part);
  table.Indexes()->Add(key);
  auto* words = static_cast<TKVNIndex*>(table.Indexes()->NewObject());
  words->SetName("Words");
  words->SetIndexType(kIndexTypeText);
  auto* word_part = static_cast<TKVNIndexColumn*>(words->Columns()->NewObject());
  word_part->SetColumn(body);
  words->Columns()->Add(word_part);
  words->SetFilterTypeColumn(table.Columns()->GetColumn(1));
  // The order of columns and indexes matters to the test with damaged sizes below: it counts from
  // the front to reach Kind, the second column, and from the end to reach the fields of this
  // index.
  table.Indexes()->Add(words);
  TKVNMemoryStream stream;
  table.Columns()->SaveToStream(stream, false);
  table.Indexes()->SaveToStream(stream, false);
  return std::vector<std::uint8_t>(stream.GetMemory(), stream.GetMemory() + stream.GetSize());
}

void LoadTable(TestTable& table, const std::vector<std::uint8_t>& bytes) {
  TKVNMemoryStream stream;
  // The truncation test also passes an empty vector, whose data pointer may be null, so nothing is
  // written then.
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  table.Columns()->LoadFromStream(stream);
  table.Indexes()->LoadFromStream(stream);
  // Validation waits until columns and indexes are both loaded, as its rules look at the columns
  // behind the key parts.
  table.Indexes()->Validate();
}

TEST_F(Indexes, EveryTruncationOfATableStreamLoadsOrFailsWithAnEngineError) {
  const std::vector<std::uint8_t> bytes = SampleTableStream(config, catalog);
  {
    // The whole stream is loaded first, so that a failure in the loop below can be put down to the
    // cut and not to the sample.
    TestTable whole(&config, &catalog);
    LoadTable(whole, bytes);
    EXPECT_EQ(4, whole.Columns()->Count());
    EXPECT_EQ(2, whole.Indexes()->Count());
  }
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    TestTable table(&config, &catalog);
    // A shortened stream that still loads is accepted. An exception of another kind is not caught
    // here and fails the test.
    try {
      LoadTable(table, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + size));
    } catch (const EKVNException&) {
      // a damaged stream is reported; it must not crash
    }
  }
}

TEST_F(Indexes, SizesNoValidCatalogHoldsAreRefusedWhenRead) {
  const std::vector<std::uint8_t> bytes = SampleTableStream(config, catalog);
  TestTable probe(&config, &catalog);
  LoadTable(probe, bytes);
  // The column "Kind" follows the list's count and the "__RowID" column; its data size comes
  // after its id, name, description, flags, type, sub-type and length.
  const std::size_t row_id_size = StreamBytes(*probe.Columns()->GetColumn(0)).size();
  // After the count and the first column come 4 + 8 + 4 + 2 + 12 = 30 bytes of Kind, from its id
  // to its length, so the data size lies 34 bytes beyond the size of the first column.
  const std::size_t kind_size_at = 4 + row_id_size + 4 + (4 + 4) + 4 + 2 + 3 * 4;
  ASSERT_EQ(10, bytes[kind_size_at]) << "the data size of CHAR(10)";
  // The stream ends with the text index's word length, filter column id and "Default".
  const std::size_t word_length_at = bytes.size() - (4 + 7) - 4 - 4;
  // The name Default with its length takes 11 bytes, the filter column id and the word length 8,
  // so the field starts 19 bytes before the end. The assertion stops the test if the layout has
  // shifted, before a wrong field is damaged.
  ASSERT_EQ(30, bytes[word_length_at]);
  struct Case {
    std::size_t at;
    std::uint8_t high_byte;
    const char* object;
  };
  for (const Case& c : {Case{kind_size_at, 0x7F, "column Kind"},
                        Case{kind_size_at, 0xFF, "column Kind"},
                        Case{word_length_at, 0x01, "index Words"}}) {
    std::vector<std::uint8_t> damaged = bytes;
    // Integers are stored low byte first, so the fourth byte is the highest. On the data size 10,
    // 0x7F gives 2130706442 and 0xFF gives -16777206; on the word length 30, 0x01 gives 16777246.
    damaged[c.at + 3] = c.high_byte;
    TestTable table(&config, &catalog);
    // The stream holds only columns and indexes, so the table name that the message must show is
    // set by hand.
    table.SetName("Documents");
    EXPECT_EQ(std::string("There is an error in the metadata for the ") + c.object +
                  " in the table Documents (The stream data is truncated or invalid)",
              EngineErrorOf([&] { LoadTable(table, damaged); }, 100));
  }
}

TEST_F(Indexes, TheInformationTables) {
  RecordingTable indexes;
  list().DefineSystemTable(indexes);
  std::vector<std::string> names;
  // The names are compared in order, so a moved column fails the test as well as a missing one.
  // The length check below relies on this order when it takes position 3 for Type.
  for (const auto& column : indexes.columns) names.push_back(column.Name);
  EXPECT_EQ((std::vector<std::string>{"TableName", "Name", "Description", "Type",
                                      "OwnerConstraint", "IndexedWordLength",
                                      "FilterTypeColumn", "WordGenerator"}),
            names);
  EXPECT_EQ(15, indexes.columns[3].Length);
  EXPECT_EQ((std::vector<std::string>{"TableName", "Name", "Type"}), indexes.indexes);

  // This list of key parts belongs to no index: the definition of its system table does not need
  // one.
  TKVNIndexColumns parts(&config, &catalog);
  RecordingTable index_columns;
  parts.DefineSystemTable(index_columns);
  EXPECT_EQ("IndexColumns", parts.GetSystemTableName());
  names.clear();
  for (const auto& column : index_columns.columns) names.push_back(column.Name);
  EXPECT_EQ((std::vector<std::string>{"TableName", "IndexName", "ColumnName", "Descending",
                                      "Collation", "OrdinalPos"}),
            names);
  EXPECT_EQ((std::vector<std::string>{"TableName", "IndexName", "ColumnName"}),
            index_columns.indexes);
}

}  // namespace
}  // namespace kvn::test
