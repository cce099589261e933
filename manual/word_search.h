// The viewer's word search: four word fields (all of these words, any of them, an exact
// phrase, none of them) become one condition over the entries in the viewer's scope and their
// versions; the condition fills the stored statement template, whose rows (one per matching
// version: book, chapter and page titles and the three codes) open the query WordSearch, which
// the results grid shows through a data source. Moving through the results shows each entry; Merge joins the found pages into one document in the
// editor.
//
// Every word reaches the statement as a quoted SQL string (single quotes doubled), so that no
// typed text can change what the statement does. The exact phrase is matched literally: "%",
// "_" and the escape character in it are escaped for LIKE.
//
// States of the panel: results hidden (the fields fill the search panel: after set-up, after
// the window closes, after any change of a field) --Search--> results shown (the search
// panel ends below the Search button and uncovers the grid).
#ifndef MANUAL_WORD_SEARCH_H
#define MANUAL_WORD_SEARCH_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <memory>

#include "manual/manual_store.h"
#include "platform/data/data_types.h"
#include "platform/ui/component.h"

namespace pw {
class TDataSet;
class TDataSource;
class TPanel;
class TWinControl;
}  // namespace pw

namespace kvn {
class TKVNQuery;
}

namespace qex {
class TqexButton;
class TqexDBGrid;
class TqexEdit;
class TqexStringBank;
}  // namespace qex

namespace wuz {

class TqexWUZVForm;

// What the four fields hold.
struct TSearchWords {
  std::string all;     // every word must occur
  std::string any;     // one of the words is enough
  std::string phrase;  // must occur as written
  std::string none;    // none of the words may occur
};

// The lines of the statement template; "$$$" stands for the condition.
const std::vector<std::string>& WordSearchTemplate();
// The LIKE pattern that finds the phrase anywhere in a text, as quoted SQL with its ESCAPE
// clause: "'%" + phrase + "%' ESCAPE '\'", with "%", "_" and "\" of the phrase escaped.
std::string PhrasePattern(const std::string& phrase);
// The condition of a search: the scope (a WHERE clause as ScopeFilter makes it) in brackets,
// then the alternatives of "all" and "any", the words of "none" and the phrase. The fields
// are taken as they stand (the panel trims them before).
std::string SearchCondition(const std::string& scope_filter, const TSearchWords& words);
// The template text with its first "$$$" replaced by the condition.
std::string SearchStatement(const std::string& template_text, const std::string& condition);
// The statement that joins the documents the condition finds, separated by form feeds.
std::string MergeStatement(const std::string& condition);

inline constexpr const char* kNoSearchWordText =
    "Type at least one word to search for: punctuation alone finds nothing.";
// Whether a word field of the search holds a word: a letter or digit (any character beyond
// ASCII counts as a letter). Punctuation and blanks alone search for nothing there.
bool HasSearchWord(const std::string& text);

// Where the words of a search stand in a page's text (paragraphs joined by one separator
// each, so that offsets are the editor's character positions), as (start, length) pairs in
// text order: every word of the "all" and "any" fields, compared without regard to case with
// "*" standing for any run of letters, and every place of the exact phrase. The words to
// avoid are not marked.
std::vector<std::pair<int, int>> FoundWordRanges(std::u16string_view text, const TSearchWords& words);

// Above this many results a merge is refused, except at edit level 1.
inline constexpr std::size_t kMergeLimit = 100;
inline constexpr const char* kTooManyToMerge =
    "There are two many entries to merge. Please refine your selection.";
// The highlight of the grid's active row: grey after a search, yellow once the grid has the
// focus.
inline constexpr unsigned kResultHighlight = 8421504;
inline constexpr unsigned kResultHighlightFocused = 65535;

class TWordSearch : public pw::TComponent {
 public:
  // Builds the fields and buttons on fields_panel and the results grid on results_panel,
  // behind it; both panels belong to the viewer.
  TWordSearch(TqexWUZVForm& viewer, pw::TPanel* fields_panel, pw::TWinControl* results_panel);
  ~TWordSearch() override;

  qex::TqexEdit& wantAll() const { return *wantAll_; }
  qex::TqexEdit& wantAny() const { return *wantAny_; }
  qex::TqexEdit& wantPhrase() const { return *wantPhrase_; }
  qex::TqexEdit& wantNone() const { return *wantNone_; }
  qex::TqexButton& DoSearch() const { return *DoSearch_; }
  qex::TqexButton& MergeDocs() const { return *MergeDocs_; }
  // The results grid, over WordSearch; its columns are Book, Chapter and Page.
  qex::TqexDBGrid& SearchResults() const { return *SearchResults_; }
  qex::TqexStringBank& wsSQL() const { return *wsSQL_; }
  // The search statement and its rows, on the viewer's session and database.
  kvn::TKVNQuery& WordSearch() const { return *WordSearch_; }
  // The merge statement.
  kvn::TKVNQuery& SearchMerger() const { return *SearchMerger_; }

  // The rows of the last search as WordSearch read them, kept while results are shown.
  const std::vector<ManualRow>& Results() const { return results_; }
  bool ResultsShown() const { return results_shown_; }
  // The merge statement prepared by the last search of more than one row; empty otherwise.
  const std::string& MergerText() const { return merger_text_; }
  // The result row WordSearch stands on (0 for the first), -1 without results.
  int CurrentResult() const;

  // Handlers.
  void DoSearchClick(pw::TObject* sender);
  void wantAllChange(pw::TObject* sender);
  // Shows the entry of the current result row while results are shown.
  void WordSearchAfterScroll(pw::TObject* sender);
  void SearchResultsEnter(pw::TObject* sender);
  void MergeDocsClick(pw::TObject* sender);

  // Hides the results (the window closes).
  void CloseResults();
  // Frees the two queries before the session and database components they stand on go.
  void FreeQueries();
  // Places the fields, buttons and grid in the viewer's panels as they are now sized.
  void Arrange();
  // The height the search area wants: the fields and buttons, and room for the results.
  int PreferredHeight() const;

 private:
  void ShowResults();
  // Marks the searched words on the page the viewer shows.
  void HighlightFoundWords();
  // Opens WordSearch on a statement and keeps a copy of its rows.
  void OpenSearch(const std::string& sql);

  TqexWUZVForm& viewer_;
  pw::TPanel* fields_panel_;
  pw::TWinControl* results_panel_;
  qex::TqexEdit* wantAll_ = nullptr;
  qex::TqexEdit* wantAny_ = nullptr;
  qex::TqexEdit* wantPhrase_ = nullptr;
  qex::TqexEdit* wantNone_ = nullptr;
  std::vector<pw::TPanel*> labels_;
  qex::TqexButton* DoSearch_ = nullptr;
  qex::TqexButton* MergeDocs_ = nullptr;
  qex::TqexDBGrid* SearchResults_ = nullptr;
  qex::TqexStringBank* wsSQL_ = nullptr;
  std::unique_ptr<kvn::TKVNQuery> WordSearch_;
  std::unique_ptr<kvn::TKVNQuery> SearchMerger_;
  std::unique_ptr<pw::TDataSource> ResultsSource_;
  std::vector<ManualRow> results_;
  std::vector<pw::TBookmark> bookmarks_;  // of the rows of results_, in the same order
  bool results_shown_ = false;
  std::string merger_text_;
  TSearchWords searched_;  // the words of the last search, as it used them
};

}  // namespace wuz

#endif  // MANUAL_WORD_SEARCH_H
