// Data types and collations as a session lists them, and text filters and word generators:
// their module references, renames, type lookups and the errors of a module that cannot load.
#include <cstdint>
#include <string>

#include "dbengine/catalog/data_types.h"
#include "dbengine/catalog/modules.h"
#include "dbengine/catalog/text_filters.h"
#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/environment.h"
#include "tests/dbengine/catalog/catalog_test_support.h"

namespace kvn::test {
namespace {

// Ten of the 34 entries are checked by position as well as by content, so moving or inserting an
// entry breaks the expectations even when no type changes. A row gives type, sub-type and size:
// Decimal is 9, 0 and 8.
TEST(DataTypes, TheListHoldsTheEngineTypesInOrderWithTheirSizesAndIsNeverStored) {
  TestConfig config;
  config.DataTypes()->Fill();
  // Cleared after the fill, so the check after the loop speaks of the lookups alone: reading
  // entries must not mark the configuration as changed.
  config.SetModified(false);
  ASSERT_EQ(34, config.DataTypes()->Count());
  struct Expected {
    std::int32_t Index;
    const char* Name;
    std::int32_t Type, SubType, BinarySize;
  };
  for (const Expected& e : {Expected{0, "Char", 1, 130, 0}, Expected{2, "GUID", 1, 140, 0},
                            Expected{6, "CLOB", 3, 150, 0}, Expected{7, "Boolean", 4, 0, 1},
                            Expected{8, "SmallInt", 5, 0, 2}, Expected{12, "Decimal", 9, 0, 8},
                            Expected{15, "Timestamp", 12, 0, 8},
                            Expected{17, "Interval Year To Month", 13, 6, 4},
                            Expected{22, "Interval Day To Second", 14, 240, 8},
                            Expected{33, "Interval MSecond", 14, 8, 8}}) {
    const TKVNDataType* type = config.DataTypes()->GetDataType(e.Index);
    EXPECT_EQ(e.Name, type->Name());
    EXPECT_EQ(e.Type, type->DataType()) << e.Name;
    EXPECT_EQ(e.SubType, type->SubType()) << e.Name;
    EXPECT_EQ(e.BinarySize, type->BinarySize()) << e.Name;
    EXPECT_EQ(0, type->ID()) << e.Name;
  }
  EXPECT_EQ("Fixed-point numeric type with a maximum scale of 4",
            config.DataTypes()->GetDataType(12)->Description());
  EXPECT_FALSE(config.GetModified());

  // Filling again replaces the list, and the configuration body does not carry it.
  config.DataTypes()->Fill();
  EXPECT_EQ(34, config.DataTypes()->Count());
  TestConfig other;
  TKVNMemoryStream stream;
  Reload(config, other, stream);
  EXPECT_EQ(0, other.DataTypes()->Count());
}

TEST(Collations, OneCollationPerLocaleNameWithTheLocaleIdAsId) {
  TestConfig config;
  TKVNEnvironment environment;
  config.Collations()->Fill(environment);
  ASSERT_GT(config.Collations()->Count(), 0);
  const TKVNCollation* binary = config.Collations()->GetCollation(0);
  EXPECT_EQ(0, binary->ID());
  EXPECT_EQ(environment.Locales()[0].Abbreviation, binary->Name());
  EXPECT_EQ(environment.Locales()[0].Name, binary->Description());
  std::int32_t distinct_names = 0;
  // Locales may share an abbreviation, and only the first of them gives a collation. With the
  // abbreviations A, B and a, the third is skipped: two names are counted, and the collation A
  // must carry the id of the first locale.
  for (std::size_t i = 0; i < environment.Locales().size(); ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < i; ++j)
      seen = seen || EqualsIgnoreCase(environment.Locales()[i].Abbreviation,
                                      environment.Locales()[j].Abbreviation);
    if (seen) continue;
    const TKVNConfigObject* collation =
        config.Collations()->FindByName(environment.Locales()[i].Abbreviation, true);
    EXPECT_EQ(environment.Locales()[i].LocaleID, collation->ID());
    ++distinct_names;
  }
  // The lookups above show that no name is missing; the equal count shows that nothing else is in
  // the list.
  EXPECT_EQ(distinct_names, config.Collations()->Count());
}

// The module's file does not have to exist: the path is only stored here, and a load tried later
// fails with 202. The number is the first free one, taken before the module joins the list.
TKVNModule* AddModule(TestConfig& config, const std::string& name) {
  auto* module = static_cast<TKVNModule*>(config.Modules()->NewObject());
  module->SetName(name);
  module->SetFilePath(name + ".so");
  module->SetNumber(config.FirstFreeModuleNumber());
  return TestConfig::Added(*config.Modules(), module);
}

// The module name is stored as plain text and is not looked up, so a filter may name a module that
// is added later or not at all, as several tests do.
TKVNTextFilter* AddFilter(TestConfig& config, const std::string& name, const std::string& type,
                          const std::string& module) {
  auto* filter = static_cast<TKVNTextFilter*>(config.TextFilters()->NewObject());
  filter->SetName(name);
  filter->SetFilterType(type);
  filter->SetModuleName(module);
  return TestConfig::Added(*config.TextFilters(), filter);
}

TKVNWordGenerator* AddGenerator(TestConfig& config, const std::string& name,
                                const std::string& module) {
  auto* generator = static_cast<TKVNWordGenerator*>(config.WordGenerators()->NewObject());
  generator->SetName(name);
  generator->SetModuleName(module);
  return TestConfig::Added(*config.WordGenerators(), generator);
}

// Html matches the first and the third filter, and the one at position 0 wins. Filter names play
// no part: two of them are called Pages. An unknown type gives null, not an error.
TEST(TextFilters, FindByTypeIgnoresCaseAndTakesTheFirstInOrder) {
  TestConfig config;
  TKVNTextFilter* html = AddFilter(config, "Pages", "HTML", "HtmlModule");
  AddFilter(config, "Pages", "RTF", "RtfModule");
  AddFilter(config, "Other", "html", "Other");
  EXPECT_EQ(html, config.TextFilters()->FindByType("Html"));
  EXPECT_EQ(nullptr, config.TextFilters()->FindByType("PDF"));
}

// The setter compares without case before it stores, so html over HTML changes neither the text
// nor the modified flag. XHTML is a real difference and changes both.
TEST(TextFilters, ATypeChangeOfLetterCaseAloneIsNotTaken) {
  TestConfig config;
  TKVNTextFilter* filter = AddFilter(config, "Pages", "HTML", "HtmlModule");
  config.SetModified(false);
  filter->SetFilterType("html");
  EXPECT_EQ("HTML", filter->FilterType());
  EXPECT_FALSE(config.GetModified());
  filter->SetFilterType("XHTML");
  EXPECT_EQ("XHTML", filter->FilterType());
  EXPECT_TRUE(config.GetModified());
}

// Names are left out of the comparison: A and B are equal although they are called differently.
// The last check passes a filter to a generator's Equals, which must answer false for an object of
// another class.
TEST(TextFilters, EqualityComparesTheTypeExactlyAndTheModuleIgnoringCase) {
  TestConfig config;
  TKVNTextFilter* a = AddFilter(config, "A", "HTML", "Module");
  TKVNTextFilter* b = AddFilter(config, "B", "HTML", "MODULE");
  TKVNTextFilter* c = AddFilter(config, "C", "Html", "Module");
  EXPECT_TRUE(a->Equals(*b));
  EXPECT_FALSE(a->Equals(*c));
  TKVNWordGenerator* g1 = AddGenerator(config, "G1", "Words");
  TKVNWordGenerator* g2 = AddGenerator(config, "G2", "words");
  EXPECT_TRUE(g1->Equals(*g2));
  EXPECT_FALSE(g1->Equals(*a));
}

TEST(TextFilters, AModuleKnowsItsFiltersAndGeneratorsAndRenamesItselfInThem) {
  TestConfig config;
  TKVNModule* module = AddModule(config, "Words");
  AddModule(config, "Unused");
  TKVNTextFilter* filter = AddFilter(config, "Pages", "HTML", "words");
  TKVNWordGenerator* generator = AddGenerator(config, "Splitter", "WORDS");
  AddFilter(config, "Other", "RTF", "Unused");

  EXPECT_NE("", EngineErrorOf([&] { module->CheckNotReferenced("dropped"); }, 201));
  config.SetModified(false);
  // The notice carries the new name while the module still has the old one. References are matched
  // without case, here words and WORDS, and the module's own name changes only with the SetName
  // further down.
  module->NotifyRenamed("Splitters");
  EXPECT_EQ("Splitters", filter->ModuleName());
  EXPECT_EQ("Splitters", generator->ModuleName());
  EXPECT_EQ("Unused", config.TextFilters()->GetTextFilter(1)->ModuleName());
  EXPECT_TRUE(config.GetModified());

  // The cached module follows a change of the stored name.
  module->SetName("Splitters");
  EXPECT_EQ(module, filter->GetModule());
  filter->SetModuleName("Unused");
  EXPECT_EQ("Unused", filter->GetModule()->GetName());
}

TEST(TextFilters, SetModuleStoresTheNameOnlyWhenItDiffers) {
  TestConfig config;
  TKVNModule* module = AddModule(config, "Words");
  TKVNTextFilter* filter = AddFilter(config, "Pages", "HTML", "WORDS");
  config.SetModified(false);
  filter->SetModule(module);
  EXPECT_EQ("WORDS", filter->ModuleName());
  EXPECT_FALSE(config.GetModified());
  TKVNModule* other = AddModule(config, "Other");
  // Adding the second module may set the flag as well, so it is cleared again and SetModule is
  // left as the only cause of the change checked below.
  config.SetModified(false);
  filter->SetModule(other);
  EXPECT_EQ("Other", filter->ModuleName());
  EXPECT_TRUE(config.GetModified());
}

TEST(TextFilters, AMissingModuleIs401AndAModuleThatCannotLoadIs202) {
  TestConfig config;
  AddModule(config, "Words");
  TKVNTextFilter* missing = AddFilter(config, "Pages", "HTML", "Nowhere");
  EXPECT_EQ("The module Nowhere does not exist",
            EngineErrorOf([&] { missing->FilterText("HTML", "<p>x</p>"); }, 401));
  TKVNTextFilter* filter = AddFilter(config, "Other", "RTF", "Words");
  const std::string message = EngineErrorOf([&] { filter->FilterText("RTF", "{\\rtf1}"); }, 202);
  // Only the beginning of the message is compared, because the text after the OS error comes from
  // the platform and can differ.
  EXPECT_EQ(0u, message.find("An error occurred with the module Words (The module could not be "
                             "loaded (OS Error: "))
      << message;
  TKVNWordGenerator* generator = AddGenerator(config, "Splitter", "Words");
  std::int32_t position = 1;
  EngineErrorOf([&] { generator->GenerateWord(0, "some words", position, false); }, 202);
  // The position is passed by reference and counts from 1. A call that fails must leave it where
  // it was.
  EXPECT_EQ(1, position);
}

}  // namespace
}  // namespace kvn::test
