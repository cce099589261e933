// The manual's reference texts, scope of books, stored forms and edit-level rules.
#include "manual/manual_schema.h"

#include <gtest/gtest.h>

namespace wuz {
namespace {

TEST(LinkTextTest, JoinsTheCodesOfEachLevel) {
  // A trailing empty code drops its separator, but an empty chapter before a page keeps its own: B
  // with page P has two \xBB in a row, else P would be read back as a chapter. The literals are
  // split before C because a hex escape takes in every hex digit after it; P is no hex digit and
  // can follow directly.
  struct Case {
    TManualContext context;
    std::string link;
  } cases[] = {
      {{"B", "", ""}, "B"},
      {{"B", "C", ""}, "B\xBB" "C"},
      {{"B", "C", "P"}, "B\xBB" "C\xBBP"},
      {{"B", "", "P"}, "B\xBB\xBBP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinkText(c.context), c.link);
    EXPECT_EQ(ParseLinkText(c.link), c.context) << c.link;
  }
}

// Blanks do not separate here, and an empty text gives a context of three empty codes.
TEST(LinkTextTest, ATextWithoutSeparatorIsABookCode) {
  EXPECT_EQ(ParseLinkText("Book one"), (TManualContext{"Book one", "", ""}));
  EXPECT_EQ(ParseLinkText(""), TManualContext{});
}

TEST(ScopeFilterTest, AddsOneAlternativePerListedBook) {
  // Blanks around a book are trimmed, double quotes hold a book with a blank together, and a
  // single quote inside a book is doubled. With no books listed, only the condition on _Developer
  // remains.
  struct Case {
    std::string show_books;
    std::string filter;
  } cases[] = {
      {"", " WHERE (NOT _Developer)"},
      {"project1", " WHERE (NOT _Developer) OR _Book = 'project1'"},
      {"  project1  ", " WHERE (NOT _Developer) OR _Book = 'project1'"},
      {"a, b", " WHERE (NOT _Developer) OR _Book = 'a' OR _Book = 'b'"},
      {"a,\"b c\"", " WHERE (NOT _Developer) OR _Book = 'a' OR _Book = 'b c'"},
      {"o'x", " WHERE (NOT _Developer) OR _Book = 'o''x'"},
      {"o'x,y", " WHERE (NOT _Developer) OR _Book = 'o''x' OR _Book = 'y'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScopeFilter(c.show_books), c.filter) << c.show_books;
}

TEST(ScopeFilterTest, InputCannotLeaveTheQuotedValue) {
  // Every hostile text ends up inside one string literal: the quotes stay balanced and the
  // text after "_Book = " is exactly the doubled form.
  const std::string hostile[] = {"x' OR 1=1 --", "a'; DROP TABLE Contents; --", ":name",
                                 "/* c */", "#12", "''"};
  // None of these texts has a comma, so each must stay one book despite its blanks, at which
  // SplitCommaText would separate.
  for (const std::string& text : hostile) {
    const std::string filter = ScopeFilter(text);
    EXPECT_EQ(filter, " WHERE (NOT _Developer) OR _Book = " + SqlQuoted(text)) << text;
  }
  // The loop takes its expected value from SqlQuoted itself, so the doubling is pinned here
  // against a written-out literal.
  EXPECT_EQ(SqlQuoted("x' OR 1=1 --"), "'x'' OR 1=1 --'");
}

TEST(SplitCommaTextTest, SeparatesByCommasAndBlanks) {
  EXPECT_EQ(SplitCommaText("a,b c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitCommaText("\"a b\",c"), (std::vector<std::string>{"a b", "c"}));
  // Nothing between two commas, or after the last one, still counts as an empty item.
  EXPECT_EQ(SplitCommaText("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitCommaText("a,"), (std::vector<std::string>{"a", ""}));
}

// In SQL a comparison of NULL with '' is not true, so rows without a code need the IS NULL
// alternative.
TEST(CodeConditionTest, AnEmptyCodeAlsoMatchesNull) {
  EXPECT_EQ(CodeCondition("_Chapter", ""), "(_Chapter = '' OR _Chapter IS NULL)");
  EXPECT_EQ(CodeCondition("_Book", "o'x"), "_Book = 'o''x'");
}

TEST(AutoCreatedTest, TitleAndPageNameTheContext) {
  EXPECT_EQ(AutoCreatedTitle({"B", "", ""}), "B");
  EXPECT_EQ(AutoCreatedTitle({"B", "Form1", ""}), "B*Form1");
  EXPECT_EQ(AutoCreatedTitle({"B", "Form1", "SaveButton"}), "B*Form1*SaveButton");
  // Unlike LinkText, the title leaves no gap for an empty chapter, so B*P could equally name
  // chapter P.
  EXPECT_EQ(AutoCreatedTitle({"B", "", "P"}), "B*P");
  EXPECT_EQ(AutoCreatedPage("B*Form1"),
            "<!Scrivlo_Format V=610/><div>Auto created B*Form1</div>");
}

TEST(VersionTest, KeysAndButtons) {
  EXPECT_EQ(VersionKey(TManualVersion::Developer, "ann"), "!");
  EXPECT_EQ(VersionKey(TManualVersion::Company, "ann"), "&");
  EXPECT_EQ(VersionKey(TManualVersion::Personal, "ann"), "ann");
  // The text holds one letter per version, in the order Developer, Company, Personal. Only a
  // capital Y shows the button, and a text too short for a version hides it: YY has no third
  // letter for Personal.
  EXPECT_TRUE(VersionButtonVisible("YNY", TManualVersion::Developer));
  EXPECT_FALSE(VersionButtonVisible("YNY", TManualVersion::Company));
  EXPECT_TRUE(VersionButtonVisible("YNY", TManualVersion::Personal));
  EXPECT_FALSE(VersionButtonVisible("YY", TManualVersion::Personal));
  EXPECT_FALSE(VersionButtonVisible("yYY", TManualVersion::Developer));
}

TEST(EditRightsTest, FollowTheLevelTable) {
  using V = TManualVersion;
  // Rows are filled by position: three inputs, then ten expected rights in the order declared, so
  // a new right needs its value at the same place in every row. The version shown matters too: at
  // level 2 the advanced menu is off for Developer but on for Company, and at level 3 it is on for
  // Personal alone. Levels 0 and -1 are read-only.
  struct Case {
    int level;
    V shown;
    bool original;
    bool advanced, edit_title, management, amend, insert_below, mark, unlimited, create, ro,
        actions_all;
  } cases[] = {
      {1, V::Developer, true, true, true, true, true, true, true, true, false, false, false},
      {2, V::Developer, false, false, false, true, false, true, false, false, true, false, false},
      {2, V::Company, false, true, false, true, false, true, false, false, true, false, false},
      {2, V::Personal, true, true, false, true, false, false, false, false, true, false, false},
      {3, V::Company, false, false, false, false, false, false, false, false, false, false, false},
      {3, V::Personal, false, true, false, false, false, false, false, false, false, false, false},
      {0, V::Personal, false, false, false, false, false, false, false, false, false, true, false},
      {-1, V::Developer, false, false, false, false, false, false, false, false, false, true,
       false},
      {4, V::Personal, false, false, false, true, true, true, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    const TEditRights r = EditRights(c.level, c.shown, c.original);
    // EXPECT_EQ continues after a mismatch, so one row can report several rights under its level.
    SCOPED_TRACE(c.level);
    EXPECT_EQ(r.advanced_menu, c.advanced);
    EXPECT_EQ(r.edit_title, c.edit_title);
    EXPECT_EQ(r.management_menu, c.management);
    EXPECT_EQ(r.amend_code, c.amend);
    EXPECT_EQ(r.insert_below, c.insert_below);
    EXPECT_EQ(r.mark_original, c.mark);
    EXPECT_EQ(r.unlimited_merge, c.unlimited);
    EXPECT_EQ(r.create_missing, c.create);
    EXPECT_EQ(r.read_only, c.ro);
    EXPECT_EQ(r.actions_menu_all, c.actions_all);
  }
}

}  // namespace
}  // namespace wuz
