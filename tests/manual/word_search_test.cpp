// The word search: the condition each combination of fields builds, words that cannot change
// the statement, a phrase matched literally, searches over the sample manual and over entries
// with long codes, moving to a found entry and marking the words found on it, the merge and
// its limit.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "manual/sample_manual.h"
#include "manual/string_bank.h"
#include "manual/viewer_form.h"
#include "manual/word_search.h"
#include "controls/db_grid.h"
#include "dbengine/session/query_component.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/ui/application.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/menus.h"
#include "richtext/editor/rich_text.h"
#include "tests/manual/viewer_test_support.h"

namespace wuz {
namespace {

using testing::PageText;
using testing::ViewerManual;

// ScopeFilter supplies the clause that opens the condition in each case, and every filled field
// adds one more part joined with AND. With all four fields empty the scope clause stands alone.
TEST(SearchConditionTest, EachCombinationOfFieldsBuildsItsCondition) {
  const std::string scope = ScopeFilter("project1");
  const std::string s = "( (NOT _Developer) OR _Book = 'project1')";
  struct Case {
    TSearchWords words;
    std::string condition;
  };
  // The words are listed as all, any, phrase, none, but the condition puts the none part before
  // the phrase. The all field goes whole into one CONTAINS, while the any field is split at blanks
  // and commas, so the two blanks in "a  b" leave an empty word and a CONTAINS '' of its own. In a
  // phrase %, _ and the backslash each get a backslash in front, which the C++ literals here show
  // doubled, and a single quote is doubled.
  const std::vector<Case> cases = {
      {{"alpha beta", "", "", ""}, s + " AND ( D._Document CONTAINS 'alpha beta' )"},
      {{"", "a  b", "", ""},
       s + " AND (D._Document CONTAINS 'a' OR D._Document CONTAINS '' OR D._Document CONTAINS 'b')"},
      {{"x", "y,z", "", ""},
       s + " AND ( D._Document CONTAINS 'x'  OR D._Document CONTAINS 'y' OR D._Document CONTAINS 'z')"},
      {{"", "", "", "gamma delta"}, s + " AND D._Document DOES NOT CONTAIN 'gamma delta'"},
      {{"", "", "don't", ""}, s + " AND D._Document LIKE '%don''t%' ESCAPE '\\'"},
      {{"", "", "100% a_b c\\d", ""}, s + " AND D._Document LIKE '%100\\% a\\_b c\\\\d%' ESCAPE '\\'"},
      {{"w", "v", "p q", "n"},
       s + " AND ( D._Document CONTAINS 'w'  OR D._Document CONTAINS 'v') AND D._Document DOES NOT CONTAIN 'n'"
           " AND D._Document LIKE '%p q%' ESCAPE '\\'"},
      {{"", "", "", ""}, s},
      // Typed SQL stays inside its literal.
      {{"x' OR 'a'='a", "", "", ""}, s + " AND ( D._Document CONTAINS 'x'' OR ''a''=''a' )"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SearchCondition(scope, c.words), c.condition)
        << c.words.all << "|" << c.words.any << "|" << c.words.phrase << "|" << c.words.none;
  // An empty project leaves out the whole OR part, so the scope is just the entries that are not
  // the developer's.
  EXPECT_EQ(SearchCondition(ScopeFilter(""), {"w", "", "", ""}), "( (NOT _Developer)) AND ( D._Document CONTAINS 'w' )");
}

TEST(SearchConditionTest, TheStatementTakesTheConditionAtItsFirstMark) {
  // Only the first $$$ is replaced. The second stays as plain text, so a condition can't be put
  // into the statement twice.
  EXPECT_EQ(SearchStatement("A\r\n$$$\r\nB $$$", "(c)"), "A\r\n(c)\r\nB $$$");
  // The merge statement has no mark to fill: the condition is appended after WHERE. The limit test
  // further down recognises a merge by the LIST(_Document,#12) text fixed here.
  EXPECT_EQ(MergeStatement("(c)"),
            "SELECT LIST(_Document,#12) AS _Merged FROM Contents JOIN Documents D ON _ID = _fkContents WHERE (c)");
  const std::vector<std::string>& lines = WordSearchTemplate();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "SELECT");
  // The mark has to be the next to last line, directly before ORDER BY, because a condition put in
  // after the ordering would not be valid SQL.
  EXPECT_EQ(lines[lines.size() - 2], "$$$");
  EXPECT_EQ(lines.back(), "ORDER BY Page, Book, Chapter");
}

TEST(FoundWordRangesTest, MarksWordsPatternsAndThePhraseWithoutRegardToCase) {
  using Ranges = std::vector<std::pair<int, int>>;
  struct Case {
    std::u16string text;
    TSearchWords words;
    Ranges found;
  };
  // Each range is a start and a length in UTF-16 units, listed by position in the text and not by
  // search word. In "one two\rthree two" the line break counts as one unit, so "two", "three" and
  // "two" start at 4, 8 and 14.
  const std::vector<Case> cases = {
      // Whole words only, in either field, case aside; "none" marks nothing.
      {u"Letters and letterbox, LETTERS.", {"letters", "", "", "and"}, {{0, 7}, {23, 7}}},
      {u"one two\rthree two", {"", "two, three", "", ""}, {{4, 3}, {8, 5}, {14, 3}}},
      // "*" stands for any run; punctuation around a word is no part of it.
      {u"print printer reprint", {"print*", "", "", ""}, {{0, 5}, {6, 7}}},
      {u"print printer reprint", {"*print", "", "", ""}, {{0, 5}, {14, 7}}},
      {u"(C001) costs", {"'c001'", "", "", ""}, {{1, 4}}},
      // The phrase, as written with its punctuation, wherever it stands.
      {u"Don't stop; DON'T STOP.", {"", "", "don't stop", ""}, {{0, 10}, {12, 10}}},
      // Punctuation alone and missing words mark nothing.
      {u"a * b", {"*", "%", "", ""}, {}},
      {u"", {"word", "", "word", ""}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FoundWordRanges(c.text, c.words), c.found) << c.words.all << "|" << c.words.any << "|" << c.words.phrase;
}

// A viewer over a manual, with its search panel.
class WordSearchTest : public ::testing::Test {
 protected:
  // Sets all four fields on every call, so nothing of an earlier search on the same viewer is left
  // over. The returned reference is the viewer's own panel: a second call for that viewer replaces
  // the results seen through a reference kept from the first.
  TWordSearch& Search(TqexWUZVForm& viewer, const std::string& all, const std::string& any = "",
                      const std::string& phrase = "", const std::string& none = "") {
    TWordSearch& search = viewer.WordSearch();
    search.wantAll().SetText(all);
    search.wantAny().SetText(any);
    search.wantPhrase().SetText(phrase);
    search.wantNone().SetText(none);
    // The click handler is called directly, and only after the fields are set, because a change to
    // a field clears the results already shown.
    search.DoSearchClick(&search.DoSearch());
    return search;
  }
  // Collects one column in result order, so a comparison with a list checks the sorting as well as
  // the rows found.
  static std::vector<std::string> Column(const TWordSearch& search, const char* name) {
    std::vector<std::string> values;
    for (const ManualRow& row : search.Results()) values.push_back(row.Text(name));
    return values;
  }
  // The sample manual's rows in this manual's tables.
  void LoadSampleManual() {
    const std::vector<std::string> statements =
        SplitSqlScript(ReadScriptFile(std::string(PAGEWELL_SOURCE_DIR) + "/data/sample-manual.sql"));
    // The manual of the fixture already has its tables, so as many statements as the schema has
    // are skipped at the head of the script. This relies on the script opening with exactly those
    // statements; one more or one fewer there would shift the start of the rows.
    for (std::size_t i = SchemaStatements().size(); i < statements.size(); ++i) m.Run(statements[i]);
  }

  ViewerManual m;
};

TEST_F(WordSearchTest, FindsTheSamplePagesOrderedByPageTitle) {
  LoadSampleManual();
  TqexWUZVForm& viewer = m.Viewer(1, "Pagewell");
  TWordSearch& search = Search(viewer, "saved");
  EXPECT_TRUE(search.ResultsShown());
  EXPECT_EQ(Column(search, "Page"), (std::vector<std::string>{"Customer list", "Customer name", "Notes", "Save"}));
  EXPECT_EQ(Column(search, "Book"), (std::vector<std::string>(4, "Pagewell")));
  EXPECT_EQ(Column(search, "Chapter"), (std::vector<std::string>(4, "Customers screen")));
  EXPECT_EQ(Column(search, "_Page"), (std::vector<std::string>{"CustomerGrid", "NameEdit", "NotesMemo", "SaveButton"}));
  // The grid shows the query's rows in the columns Book, Chapter and Page.
  qex::TqexDBGrid& grid = search.SearchResults();
  ASSERT_EQ(grid.DataSource()->DataSet(), &search.WordSearch());
  ASSERT_EQ(grid.Columns().Count(), 3);
  EXPECT_EQ(grid.Columns()[0]->FieldName(), "Book");
  EXPECT_EQ(grid.Columns()[1]->FieldName(), "Chapter");
  EXPECT_EQ(grid.Columns()[2]->FieldName(), "Page");
  EXPECT_EQ(search.WordSearch().RecordCount(), 4);
  // A finished search stands on its first row, index 0. After Next the grid column reads its text
  // through the query's current record, so it gives the second title, "Customer name".
  EXPECT_EQ(search.CurrentResult(), 0);
  search.WordSearch().Next();
  EXPECT_EQ(grid.Columns()[2]->Field()->AsString(), "Customer name");
  EXPECT_TRUE(search.MergeDocs().Visible());

  // Without the developer's book in the scope only the guide is searched.
  TqexWUZVForm& user = m.Viewer(3, "");
  EXPECT_TRUE(Search(user, "saved").Results().empty());
  EXPECT_EQ(Column(Search(user, "versions"), "Page"), (std::vector<std::string>{"Versions of a page"}));
}

TEST_F(WordSearchTest, AnyNoneAndPhraseNarrowTheSampleSearch) {
  LoadSampleManual();
  TqexWUZVForm& viewer = m.Viewer(1, "Pagewell");
  // Either word; the company version of Save is listed beside the developer's.
  TWordSearch& search = Search(viewer, "", "invoices  ring");
  // The two blanks between the words leave an empty word in the condition. That only two pages
  // come back shows that the empty word matches no page by itself.
  EXPECT_EQ(Column(search, "_Page"), (std::vector<std::string>{"NameEdit", "SaveButton"}));
  // A word that must not occur removes the pages that hold it.
  EXPECT_EQ(Column(Search(viewer, "saved", "", "", "notes"), "_Page"),
            (std::vector<std::string>{"CustomerGrid", "NameEdit", "SaveButton"}));
  // The phrase as written, blanks and all.
  EXPECT_EQ(Column(Search(viewer, "", "", "the same day", ""), "_Page"), (std::vector<std::string>{"SaveButton"}));
  // The page holds "the same day" with one blank. The doubled blank is kept in the phrase, so
  // nothing matches.
  EXPECT_TRUE(Search(viewer, "", "", "the  same day", "").Results().empty());
}

// The page "near" holds what the phrases would also match if their special characters acted as
// wildcards: 1000 for "100%" and axb for "a_b". It also has two backslashes where "sure" has one.
// A character that loses its escape brings "near" into the results.
TEST_F(WordSearchTest, APhraseIsMatchedLiterally) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0, 1, false);
  const std::int64_t sure = m.Entry("b", "", "sure", "Sure", book, 1, false);
  const std::int64_t near = m.Entry("b", "", "near", "Near", book, 2, false);
  const std::int64_t quote = m.Entry("b", "", "quote", "Quote", book, 3, false);
  m.Version(sure, "!", "we are 100% sure of a_b and c\\d");
  m.Version(near, "!", "we are 1000 sure of axb and c\\\\d");
  m.Version(quote, "!", "don't panic");
  TqexWUZVForm& viewer = m.Viewer(1);
  EXPECT_EQ(Column(Search(viewer, "", "", "100%", ""), "_Page"), (std::vector<std::string>{"sure"}));
  EXPECT_EQ(Column(Search(viewer, "", "", "a_b", ""), "_Page"), (std::vector<std::string>{"sure"}));
  EXPECT_EQ(Column(Search(viewer, "", "", "c\\d", ""), "_Page"), (std::vector<std::string>{"sure"}));
  EXPECT_EQ(Column(Search(viewer, "", "", "don't", ""), "_Page"), (std::vector<std::string>{"quote"}));
  // "near" contains 1000 but no percent sign after it, so a literal match finds nothing, where a
  // wildcard would find that page.
  EXPECT_TRUE(Search(viewer, "", "", "1000%", "").Results().empty());
  // As a wildcard a lone percent sign would match all three pages; taken literally it finds the
  // one page that contains it.
  EXPECT_EQ(Column(Search(viewer, "", "", "%", ""), "_Page"), (std::vector<std::string>{"sure"}));
}

TEST_F(WordSearchTest, TypedSqlCannotChangeTheStatement) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0, 1, false);
  const std::int64_t page = m.Entry("b", "", "p", "Page", book, 1, false);
  m.Version(page, "!", "plain text only");
  TqexWUZVForm& viewer = m.Viewer(1);
  // Between them the texts close a literal or a bracket, name a parameter, open both kinds of
  // comment, use a # code and add a second statement. None of them has a word of the page "plain
  // text only", so a page found by one of them would mean that the text had acted as SQL.
  const std::vector<std::string> hostile = {
      "x' OR 'a'='a", "x') OR (1=1", ":_Book", "-- words", "/* words", "#12", "'; DELETE FROM Documents; --"};
  for (const std::string& text : hostile) {
    // Fields 0 to 2 are all, any and phrase. The none field is tried after this loop, because
    // there the expected result is the reverse: the page stays.
    for (int field = 0; field < 3; ++field) {
      TWordSearch& search = Search(viewer, field == 0 ? text : "", field == 1 ? text : "", field == 2 ? text : "");
      // A search that ran shows its result list even when the list is empty, which sets it apart
      // from a search that was never started.
      EXPECT_TRUE(search.ResultsShown()) << text << " in field " << field;
      // "*" is the text search's own wildcard: "/*" alone among the words of "any" finds every page.
      if (field == 1 && text.find('*') != std::string::npos) continue;
      EXPECT_TRUE(search.Results().empty()) << text << " in field " << field;
    }
    // "None of these words" with text that is not in the page keeps it.
    EXPECT_EQ(Column(Search(viewer, "", "", "", text), "_Page"), (std::vector<std::string>{"p"})) << text;
  }
  // The one version stored above is still there, so the DELETE among the texts was not carried
  // out.
  EXPECT_EQ(m.Select("SELECT COUNT(*) FROM Documents"), std::vector<std::string>{"1"});
}

TEST_F(WordSearchTest, TheFieldsAreTrimmedAndEmptyFieldsSearchNothing) {
  LoadSampleManual();
  TqexWUZVForm& viewer = m.Viewer(1, "Pagewell");
  // Tabs and control characters are trimmed as well as blanks, so "  \t" and " \x01" both become
  // empty. With no field left to search for, no results are shown.
  TWordSearch& search = Search(viewer, "  \t", " ", "", " \x01");
  EXPECT_FALSE(search.ResultsShown());
  EXPECT_EQ(search.wantAll().Text(), "");
  EXPECT_EQ(search.wantNone().Text(), "");
  Search(viewer, "  saved  ");
  EXPECT_EQ(search.wantAll().Text(), "saved");
  EXPECT_EQ(search.Results().size(), 4u);
  // The phrase is used as typed.
  Search(viewer, "", "", " the same", "");
  // The leading blank stays, since blanks are part of what a phrase has to match.
  EXPECT_EQ(search.wantPhrase().Text(), " the same");
}

// Punctuation is no word: in the word fields alone it finds nothing and says so, beside a word
// it is left out.
TEST_F(WordSearchTest, ASearchWithoutAWordFindsNothingAndSaysSo) {
  LoadSampleManual();
  TqexWUZVForm& viewer = m.Viewer(1, "Pagewell");
  for (const char* typed : {"*)(\"'%", "-- ;", "%"}) {
    SCOPED_TRACE(typed);
    // Questions and statements pile up in the fixture while the viewer opens and in earlier
    // rounds, so both are cleared to leave only what this search causes.
    m.questions.clear();
    m.statements.clear();
    TWordSearch& search = Search(viewer, typed, typed, "", typed);
    EXPECT_FALSE(search.ResultsShown());
    EXPECT_TRUE(search.Results().empty());
    // The words are checked before the database is asked, so no statement is run. The message with
    // front() is evaluated only when the check fails, that is, when the list has an element.
    EXPECT_TRUE(m.statements.empty()) << m.statements.front();
    EXPECT_EQ(m.questions, std::vector<std::string>{kNoSearchWordText});
  }
  m.questions.clear();
  // The punctuation in the any field is dropped, so the count is the same 4 as for "saved" alone
  // and no message appears.
  EXPECT_EQ(Search(viewer, "saved", "*)(").Results().size(), 4u);
  EXPECT_TRUE(m.questions.empty());
  // A byte beyond ASCII among the letters and brackets around a code leave a word to search for,
  // while a text made only of blanks and punctuation, wildcards included, has none.
  EXPECT_TRUE(HasSearchWord("caf\xE9"));
  EXPECT_TRUE(HasSearchWord("(C001)"));
  EXPECT_FALSE(HasSearchWord(" .,;:'\"%*_-"));
}

TEST_F(WordSearchTest, AChangedFieldHidesTheResultsAndASingleRowHasNoMerge) {
  LoadSampleManual();
  TqexWUZVForm& viewer = m.Viewer(1, "Pagewell");
  TWordSearch& search = Search(viewer, "invoices");
  ASSERT_EQ(search.Results().size(), 1u);
  EXPECT_TRUE(search.ResultsShown());
  // A merge needs at least two pages to join, so a single result leaves the button hidden.
  EXPECT_FALSE(search.MergeDocs().Visible());
  EXPECT_TRUE(search.MergerText().empty());
  // Setting the text is enough, without a click: the old rows no longer belong to what the fields
  // say, so they are hidden and emptied at once.
  search.wantAny().SetText("more");
  EXPECT_FALSE(search.ResultsShown());
  EXPECT_TRUE(search.Results().empty());
}

TEST_F(WordSearchTest, MovingThroughResultsShowsEachEntryWithItsWholeCode) {
  // Codes made in the viewer are 36 characters long.
  const std::string book_code = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  const std::string page_code = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
  const std::string other_code = "3D1B4C6E-1F2A-4B5C-8D9E-0A1B2C3D4E5F";
  const std::int64_t book = m.Entry(book_code, "", "", "Long book", 0, 1, false);
  const std::int64_t page = m.Entry(book_code, "", page_code, "Alpha page", book, 1, false);
  const std::int64_t other = m.Entry(book_code, "", other_code, "Beta page", book, 2, false);
  m.Version(page, "!", "the marker word is here");
  m.Version(other, "!", "another marker sentence");
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.ShowNavigator1Click(nullptr);
  TWordSearch& search = Search(viewer, "marker");
  ASSERT_EQ(Column(search, "_Page"), (std::vector<std::string>{page_code, other_code}));
  // Only the query is moved here and the viewer is not called, so the page shown next has followed
  // the query's current record.
  search.WordSearch().Next();
  EXPECT_EQ(search.CurrentResult(), 1);
  ASSERT_GT(testing::WantedCount(viewer), 0);
  // The whole code is compared, so one cut short on its way from the result row to the viewer
  // fails here.
  EXPECT_EQ(testing::WantedField(viewer, 3, "_Page"), other_code);
  EXPECT_EQ(PageText(viewer), "another marker sentence");
  search.WordSearch().Prior();
  EXPECT_EQ(testing::WantedField(viewer, 3, "_Page"), page_code);
  EXPECT_EQ(PageText(viewer), "the marker word is here");
  // The grid's highlight turns from grey to yellow once it has the focus.
  qex::TRowParams& active = search.SearchResults().GridStyle().Highlighting().Active();
  // active refers into the grid's own style, so the second check reads the colour as it is after
  // SearchResultsEnter, called here in place of a real change of focus.
  EXPECT_EQ(active.Colour(), static_cast<std::uint32_t>(kResultHighlight));
  search.SearchResultsEnter(&search.SearchResults());
  EXPECT_EQ(active.Colour(), static_cast<std::uint32_t>(kResultHighlightFocused));
}

// The page a result opens marks the words searched for; another page or an edit drops them.
TEST_F(WordSearchTest, TheShownResultMarksTheSearchedWordsUntilThePageChanges) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0, 1, false);
  const std::int64_t first = m.Entry("b", "", "p1", "Alpha", book, 1, false);
  const std::int64_t second = m.Entry("b", "", "p2", "Beta", book, 2, false);
  m.Version(first, "!", "pears and plums");
  m.Version(second, "!", "more pears here, Pears");
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.ShowNavigator1Click(nullptr);
  TWordSearch& search = Search(viewer, "pears");
  ASSERT_EQ(search.Results().size(), 2u);
  search.WordSearch().Next();
  using Marks = std::vector<qz::editor::TQZTextRange>;
  // In "more pears here, Pears" the word starts at 5 and again at 17, five characters each time;
  // the capital makes no difference.
  EXPECT_EQ(viewer.ViewPage().TextHighlights(), (Marks{{5, 5}, {17, 5}}));
  search.WordSearch().Prior();
  EXPECT_EQ(viewer.ViewPage().TextHighlights(), (Marks{{0, 5}}));
  viewer.ViewPage().SetCPPosition(0);
  viewer.ViewPage().InsertTextString("x");
  EXPECT_TRUE(viewer.ViewPage().TextHighlights().empty());
  // The edit has already cleared the marks, so one is set by hand to give the change of page
  // something to drop.
  viewer.ViewPage().SetTextHighlights({{0, 1}});
  viewer.GoToContext("b", "", "p2");
  EXPECT_TRUE(viewer.ViewPage().TextHighlights().empty());
}

TEST_F(WordSearchTest, AClickOnAResultRowOfTheGridShowsItsEntry) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0, 1, false);
  const std::int64_t first = m.Entry("b", "", "p1", "Alpha", book, 1, false);
  const std::int64_t second = m.Entry("b", "", "p2", "Beta", book, 2, false);
  m.Version(first, "!", "pears in the first");
  m.Version(second, "!", "pears in the second");
  TqexWUZVForm& viewer = m.Viewer(1);
  viewer.ShowNavigator1Click(nullptr);
  // The cell rectangle and the click need a window that is shown and laid out, so the form is
  // shown and its messages are processed. They are processed again after the search, which brings
  // the grid into view.
  viewer.Show();
  pw::Application().ProcessMessages();
  TWordSearch& search = Search(viewer, "pears");
  ASSERT_EQ(Column(search, "_Page"), (std::vector<std::string>{"p1", "p2"}));
  pw::Application().ProcessMessages();
  qex::TqexDBGrid& grid = search.SearchResults();
  ASSERT_TRUE(grid.Visible());
  // The second data row (under the title row), in the first data column.
  const pw::TRect cell = grid.CellRect(1, 2);
  // A cell without width has no middle to click, so the test stops here and doesn't click at a
  // meaningless point.
  ASSERT_GT(cell.Right, cell.Left);
  // The middle of the cell goes from grid to screen coordinates and then, less the origin of the
  // form's client area, to the form coordinates that SimulateClick is given.
  const pw::TPoint on_screen = grid.ClientToScreen({(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2});
  const pw::TPoint form_origin = viewer.ClientToScreen({0, 0});
  pw::SimulateClick(viewer, on_screen.X - form_origin.X, on_screen.Y - form_origin.Y);
  pw::Application().ProcessMessages();
  EXPECT_EQ(search.CurrentResult(), 1);
  EXPECT_EQ(testing::WantedField(viewer, 3, "_Page"), "p2");
  EXPECT_EQ(PageText(viewer), "pears in the second");
  viewer.Hide();
}

TEST_F(WordSearchTest, MergeJoinsTheFoundPagesAndHidesTheNavigator) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0, 1, false);
  const std::int64_t first = m.Entry("b", "", "p1", "First", book, 1, false);
  const std::int64_t second = m.Entry("b", "", "p2", "Second", book, 2, false);
  m.Version(first, "!", "apples grow here");
  m.Version(second, "!", "apples fall there");
  TqexWUZVForm& viewer = m.Viewer(2);
  viewer.ShowNavigator1Click(nullptr);
  // The navigator must be on before the merge; otherwise the unchecked item at the end would prove
  // nothing.
  ASSERT_TRUE(viewer.MenuItem("ShowNavigator1")->Checked);
  TWordSearch& search = Search(viewer, "apples");
  ASSERT_TRUE(search.MergeDocs().Visible());
  search.MergeDocsClick(&search.MergeDocs());
  const std::string text = PageText(viewer);
  EXPECT_NE(text.find("apples grow here"), std::string::npos) << text;
  EXPECT_NE(text.find("apples fall there"), std::string::npos) << text;
  // The pages are joined in result order, by title, so the text of "First" comes before that of
  // "Second".
  EXPECT_LT(text.find("grow"), text.find("fall"));
  EXPECT_FALSE(viewer.MenuItem("ShowNavigator1")->Checked);
  EXPECT_TRUE(m.questions.empty());
}

TEST_F(WordSearchTest, MoreThanAHundredResultsAreMergedOnlyAtLevelOne) {
  const std::int64_t book = m.Entry("b", "", "", "Book", 0, 1, false);
  const std::int64_t page = m.Entry("b", "", "p", "Page", book, 1, false);
  // The loop includes kMergeLimit itself, so it stores one version more than the limit. All belong
  // to the same page under different users, and each counts as a result of its own.
  for (int user = 0; user <= static_cast<int>(kMergeLimit); ++user)
    m.Version(page, "user" + std::to_string(user), "crowded page");
  for (const std::int32_t level : {2, 1}) {
    TqexWUZVForm& viewer = m.Viewer(level);
    TWordSearch& search = Search(viewer, "crowded");
    ASSERT_EQ(search.Results().size(), kMergeLimit + 1);
    m.questions.clear();
    // Cleared after the search, so that the statements looked through below come from the merge
    // click alone.
    m.statements.clear();
    search.MergeDocsClick(&search.MergeDocs());
    bool merged = false;
    for (const std::string& s : m.statements) merged = merged || s.find("LIST(_Document,#12)") != std::string::npos;
    if (level == 2) {
      // At level 2 the merge stops with the message and its statement is never run; level 1 goes
      // past the limit without being asked.
      EXPECT_EQ(m.questions, std::vector<std::string>{kTooManyToMerge});
      EXPECT_FALSE(merged);
    } else {
      EXPECT_TRUE(m.questions.empty());
      EXPECT_TRUE(merged);
    }
  }
  // Exactly the limit merges at level 2.
  m.Run("DELETE FROM Documents WHERE _fkUser = 'user0'");
  // With the version of user0 gone the results number exactly kMergeLimit, which shows that the
  // limit itself is still allowed.
  TqexWUZVForm& viewer = m.Viewer(2);
  TWordSearch& search = Search(viewer, "crowded");
  m.questions.clear();
  search.MergeDocsClick(&search.MergeDocs());
  EXPECT_TRUE(m.questions.empty());
}

}  // namespace
}  // namespace wuz
