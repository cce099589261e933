// The word search panel: the condition and statements it builds, the search, the results and
// the merge of the found pages.
#include "manual/word_search.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "controls/buttons.h"
#include "controls/db_grid.h"
#include "controls/flat_edit.h"
#include "dbengine/foundation/cursor.h"
#include "dbengine/session/query_component.h"
#include "manual/manual_schema.h"
#include "manual/string_bank.h"
#include "manual/viewer_form.h"
#include "platform/core/code_page.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/message_box.h"
#include "richtext/editor/rich_text.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"

namespace wuz {

namespace {

// PhrasePattern puts this before each wildcard and also names it in the ESCAPE clause, so both
// must use the same character.
constexpr char kLikeEscape = '\\';

// The current row of a dataset as text values by column name.
ManualRow CurrentRowOf(pw::TDataSet& dataset) {
  ManualRow row;
  for (int i = 0; i < dataset.Fields().Count(); ++i) {
    const pw::TField& field = *dataset.Fields()[i];
    // A NULL column stays distinct from an empty text: it is stored as nullopt, not as "".
    row.Add(field.FieldName(), field.IsNull() ? std::nullopt : std::optional<std::string>(field.AsString()));
  }
  return row;
}

std::string ResultText(const pw::TDataSet& dataset, const char* field) { return dataset.FieldByName(field)->AsString(); }

// A query on the viewer's session and database.
std::unique_ptr<kvn::TKVNQuery> ManualQuery(const char* name) {
  // The query has no owner component, so the unique_ptr alone frees it; it comes back closed and
  // without a statement.
  auto query = std::make_unique<kvn::TKVNQuery>();
  query->Name = name;
  query->SetSessionName(kSessionName);
  query->SetDatabaseName(kDatabaseName);
  return query;
}

// The text split into lines (at CR LF, LF or CR) and joined again with CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // The LF of a CR LF pair is skipped here so that the pair gives one line end, not two:
      // "a\r\nb\rc" becomes "a\r\nb\r\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Book, Chapter and Page are the titles the grid shows, while _Book, _Chapter and _Page carry the
// codes WordSearchAfterScroll passes to GoToContext. SearchStatement puts the condition in place
// of "$$$"; that condition refers to the documents as D, so the alias must stay. Page is empty for
// book and chapter entries, so ordering by Page first groups them together.
const std::vector<std::string>& WordSearchTemplate() {
  // Empty codes are '' in rows the viewer writes and may be NULL in older data; the title
  // look-ups accept both.
  static const std::vector<std::string> lines = {
      "SELECT",
      "CAST(",
      "(SELECT _Title FROM Contents X WHERE X._Book = Y._Book AND (X._Chapter = '' OR X._Chapter IS NULL) "
      "AND (X._Page = '' OR X._Page IS NULL)) ",
      "AS VARCHAR(50)) AS Book,",
      "CAST(",
      "IF(",
      "_Chapter<>'' OR _Page<>''",
      "THEN",
      "(SELECT _Title FROM Contents Z WHERE Z._Book = Y._Book AND Z._Chapter = Y._Chapter "
      "AND (Z._Page = '' OR Z._Page IS NULL)) ",
      "ELSE ''",
      ") AS VARCHAR(50)) AS Chapter, ",
      "CAST(",
      "IF(_Page<>'' THEN _Title ELSE '') ",
      "AS VARCHAR(50)) AS Page,",
      "_Book,",
      "_Chapter,",
      "_Page",
      "FROM",
      "Contents Y  ",
      "JOIN Documents D ON _ID = _fkContents",
      "WHERE",
      "$$$",
      "ORDER BY Page, Book, Chapter",
  };
  return lines;
}

// Wildcards typed by the user are escaped so that they match themselves: the phrase 50%_a gives
// the pattern %50\%\_a% before quoting. The outer percent signs let the phrase stand anywhere in
// the document.
std::string PhrasePattern(const std::string& phrase) {
  std::string pattern = "%";
  for (char c : phrase) {
    if (c == '%' || c == '_' || c == kLikeEscape) pattern += kLikeEscape;
    pattern += c;
  }
  pattern += '%';
  return SqlQuoted(pattern) + " ESCAPE " + SqlQuoted(std::string(1, kLikeEscape));
}

// "All" and "any" are alternatives to each other, while "none" and the phrase narrow the result
// further. With all = "red" and any = "blue green" a page qualifies when it contains red, or blue,
// or green. Empty fields add no clause.
std::string SearchCondition(const std::string& scope_filter, const TSearchWords& words) {
  // The scope clause starts with " WHERE"; the condition takes what follows it.
  std::string condition = "(" + (scope_filter.size() > 6 ? scope_filter.substr(6) : std::string()) + ")";
  std::string alternatives;
  if (!words.all.empty()) alternatives = " D._Document CONTAINS " + SqlQuoted(words.all) + " ";
  if (!words.any.empty()) {
    std::string any = words.any;
    // Blanks become commas so that SplitCommaText yields one word per clause: "blue green" turns
    // into "blue,green" and then two CONTAINS tests.
    std::replace(any.begin(), any.end(), ' ', ',');
    if (!alternatives.empty()) alternatives += " OR ";
    bool first = true;
    for (const std::string& word : SplitCommaText(any)) {
      if (!first) alternatives += " OR ";
      first = false;
      alternatives += "D._Document CONTAINS " + SqlQuoted(word);
    }
  }
  // The parentheses are needed because AND binds tighter than OR; without them a later alternative
  // would escape the scope clause and the exclusions.
  if (!alternatives.empty()) condition += " AND (" + alternatives + ")";
  if (!words.none.empty()) condition += " AND D._Document DOES NOT CONTAIN " + SqlQuoted(words.none);
  if (!words.phrase.empty()) condition += " AND D._Document LIKE " + PhrasePattern(words.phrase);
  return condition;
}

// False for an empty text and for punctuation alone, such as "--" or "*". The cast to unsigned
// char is required, since isalnum is undefined for negative values other than EOF.
bool HasSearchWord(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) != 0;
  });
}

namespace {

// Letters and digits; any character beyond ASCII counts as a letter, as in HasSearchWord.
bool IsWordChar(char16_t c) { return c >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Whether the word matches the pattern, case aside; "*" in the pattern stands for any run.
bool WordMatches(std::u16string_view word, std::u16string_view pattern) {
  // Here star is the place of the last "*" passed and resume the place in the word where its run
  // currently ends. On a mismatch the run takes one more character and matching restarts after the
  // star. For "a*b" against "acbxb", the first b matches but x does not, so the run grows until
  // the last b ends the word.
  std::size_t w = 0, p = 0, star = std::u16string_view::npos, resume = 0;
  while (w < word.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = w;
    } else if (p < pattern.size() && pw::WideCharLower(pattern[p]) == pw::WideCharLower(word[w])) {
      ++p;
      ++w;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      w = ++resume;
    } else {
      // A mismatch with no star before it cannot be repaired by a longer run, so the word fails at
      // once.
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The pattern must be used up as well, so "cats" does not match the word "cat", whereas "cat*"
  // does because trailing stars may stand for nothing.
  return p == pattern.size();
}

// The words of a search field: its runs of letters, digits and "*".
std::vector<std::u16string> SearchPatterns(const std::string& field) {
  std::vector<std::u16string> patterns;
  std::u16string current;
  // The added blank ends the last run, which would otherwise never be stored.
  for (char16_t c : pw::AnsiToWide(field) + u' ') {
    if (IsWordChar(c) || c == u'*') {
      current += c;
      continue;
    }
    // A run of stars alone is dropped, because it would match every word of the page. The field
    // "re* -blue **" gives "re*" and "blue".
    if (std::any_of(current.begin(), current.end(), IsWordChar)) patterns.push_back(current);
    current.clear();
  }
  return patterns;
}

}  // namespace

// Gives (start, length) pairs in characters, in text order. In "Red cars, red" the word red gives
// (0, 3) and (10, 3). The excluded words play no part. Ranges of words and of the phrase are not
// merged, so they may overlap or repeat.
std::vector<std::pair<int, int>> FoundWordRanges(std::u16string_view text, const TSearchWords& words) {
  std::vector<std::pair<int, int>> ranges;
  std::vector<std::u16string> patterns = SearchPatterns(words.all);
  for (std::u16string& pattern : SearchPatterns(words.any)) patterns.push_back(std::move(pattern));
  if (!patterns.empty()) {
    for (std::size_t i = 0; i < text.size();) {
      if (!IsWordChar(text[i])) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < text.size() && IsWordChar(text[end])) ++end;
      // The whole run is compared, not a part of it, so "red" does not mark the start of "redder";
      // that takes "red*".
      const std::u16string_view word = text.substr(i, end - i);
      if (std::any_of(patterns.begin(), patterns.end(),
                      [&](const std::u16string& pattern) { return WordMatches(word, pattern); }))
        ranges.emplace_back(static_cast<int>(i), static_cast<int>(end - i));
      i = end;
    }
  }
  const std::u16string phrase = pw::AnsiToWide(words.phrase);
  // An empty phrase must not reach the loop: it would match at once and advance by zero, so the
  // loop would never end.
  if (!phrase.empty() && phrase.size() <= text.size()) {
    const auto same = [](char16_t a, char16_t b) { return pw::WideCharLower(a) == pw::WideCharLower(b); };
    for (std::size_t i = 0; i + phrase.size() <= text.size();) {
      if (std::equal(phrase.begin(), phrase.end(), text.begin() + static_cast<std::ptrdiff_t>(i), same)) {
        ranges.emplace_back(static_cast<int>(i), static_cast<int>(phrase.size()));
        // Searching goes on behind the match, so phrase ranges do not overlap each other: "aa" in
        // "aaaa" is found at 0 and 2.
        i += phrase.size();
      } else {
        ++i;
      }
    }
  }
  // Word ranges were collected before phrase ranges, so the list is in text order only after this
  // sort.
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

// Only the first "$$$" is replaced and the condition is inserted as it is, so a "$$$" typed as a
// search phrase stays untouched. A template without the mark comes back unchanged.
std::string SearchStatement(const std::string& template_text, const std::string& condition) {
  const std::size_t at = template_text.find("$$$");
  if (at == std::string::npos) return template_text;
  return template_text.substr(0, at) + condition + template_text.substr(at + 3);
}

// All found documents come back in one row and one column, parted by #12. The tables carry the
// same names and the alias D as in the search template, because the same condition text is used in
// both statements.
std::string MergeStatement(const std::string& condition) {
  return "SELECT LIST(_Document,#12) AS _Merged FROM Contents JOIN Documents D ON _ID = _fkContents WHERE " +
         condition;
}

// ---- TWordSearch ----

TWordSearch::TWordSearch(TqexWUZVForm& viewer, pw::TPanel* fields_panel, pw::TWinControl* results_panel)
    : pw::TComponent(&viewer), viewer_(viewer), fields_panel_(fields_panel), results_panel_(results_panel) {
  SetName("WordSearchPanel");
  wsSQL_ = new qex::TqexStringBank(this);
  wsSQL_->SetName("wsSQL");
  wsSQL_->SetItems(WordSearchTemplate());

  WordSearch_ = ManualQuery("WordSearch");
  SearchMerger_ = ManualQuery("SearchMerger");
  // Both queries share one handler that ignores which of them scrolled; results_shown_ keeps it
  // quiet while the results are being filled or closed.
  WordSearch_->AfterScroll = [this](pw::TDataSet*) { WordSearchAfterScroll(this); };
  SearchMerger_->AfterScroll = [this](pw::TDataSet*) { WordSearchAfterScroll(this); };
  ResultsSource_ = std::make_unique<pw::TDataSource>();
  ResultsSource_->SetDataSet(WordSearch_.get());

  auto* grid = new qex::TqexDBGrid(this);
  grid->SetName("SearchResults");
  grid->SetParent(results_panel_);
  grid->SetReadOnly(true);
  // Lines part the columns, whose borders the user drags to widen them.
  grid->SetOptions(grid->Options() + pw::TDBGridOptions{pw::TDBGridOption::dgRowSelect, pw::TDBGridOption::dgColLines,
                                                         pw::TDBGridOption::dgColumnResize});
  grid->GridStyle().SetUseStripes(true);
  for (const char* name : {"Book", "Chapter", "Page"}) grid->Columns().Add()->SetFieldName(name);
  grid->SetDataSource(ResultsSource_.get());
  grid->OnEnter = [this](pw::TObject* s) { SearchResultsEnter(s); };
  SearchResults_ = grid;

  const auto field = [this](const char* name, const char* label) {
    auto* caption = new pw::TPanel(this);
    caption->SetParent(fields_panel_);
    caption->SetBevelOuter(pw::TPanelBevel::bvNone);
    caption->SetCaption(label);
    labels_.push_back(caption);
    auto* edit = new qex::TqexEdit(this);
    edit->SetName(name);
    edit->SetParent(fields_panel_);
    // Any edit of a field closes the results, so the rows on display belong to the words in the
    // fields.
    edit->OnChange = [this](pw::TObject* s) { wantAllChange(s); };
    return edit;
  };
  // The order of these four calls fills labels_, and Arrange pairs labels_ with its own list of
  // edits by index; change both together.
  wantAll_ = field("wantAll", "All of these words");
  wantAny_ = field("wantAny", "OR any of these");
  wantPhrase_ = field("wantPhrase", "AND This exact phrase");
  wantNone_ = field("wantNone", "AND None of these words");

  DoSearch_ = new qex::TqexButton(this);
  DoSearch_->SetName("DoSearch");
  DoSearch_->SetParent(fields_panel_);
  DoSearch_->SetCaption("Search");
  DoSearch_->OnClick = [this](pw::TObject* s) { DoSearchClick(s); };
  MergeDocs_ = new qex::TqexButton(this);
  MergeDocs_->SetName("MergeDocs");
  MergeDocs_->SetParent(fields_panel_);
  MergeDocs_->SetCaption("Merge");
  MergeDocs_->SetHint("Merge the result into a single document");
  // Merge appears only after a search that found more than one page.
  MergeDocs_->SetVisible(false);
  MergeDocs_->OnClick = [this](pw::TObject* s) { MergeDocsClick(s); };
  Arrange();
}

TWordSearch::~TWordSearch() { FreeQueries(); }

void TWordSearch::FreeQueries() {
  // WordSearch_ also serves as the mark that the queries are gone, so a second call, such as the
  // destructor's, does nothing.
  if (WordSearch_ == nullptr) return;
  // The grid goes with the form's components, after this; it lets go of the source first.
  SearchResults_->SetDataSource(nullptr);
  results_shown_ = false;
  results_.clear();
  bookmarks_.clear();
  // The data source points to WordSearch_, so it is released before the query.
  ResultsSource_.reset();
  SearchMerger_.reset();
  WordSearch_.reset();
}

// The index holds for results_ and bookmarks_ alike, since OpenSearch fills them in step. The
// result is -1 when there is no current row or no bookmark equals it.
int TWordSearch::CurrentResult() const {
  if (results_.empty() || WordSearch_ == nullptr || !WordSearch_->Active() || WordSearch_->IsEmpty()) return -1;
  // Result rows carry no record numbers; their bookmarks tell them apart.
  const pw::TBookmark current = WordSearch_->GetBookmark();
  for (std::size_t i = 0; i < bookmarks_.size(); ++i)
    if (WordSearch_->CompareBookmarks(bookmarks_[i], current) == 0) return static_cast<int>(i);
  return -1;
}

namespace {
constexpr int kLabel = 14;
constexpr int kEdit = 20;
constexpr int kButtonHeight = 22;
constexpr int kResultsRoom = 160;
}  // namespace

// Follows the layout of Arrange: 2 + 4 * 36 + 22 + 4 + 160 = 332. The Search button then ends at
// 168, which leaves 164 for the grid.
int TWordSearch::PreferredHeight() const { return 2 + 4 * (kLabel + kEdit + 2) + kButtonHeight + 4 + kResultsRoom; }

// Places everything from the current panel sizes, so it can be called again after each resize.
// results_shown_ alone decides whether the grid gets a strip of its own below the buttons.
void TWordSearch::Arrange() {
  const int width = std::max(0, fields_panel_->Width());
  int top = 2;
  const std::vector<qex::TqexEdit*> edits = {wantAll_, wantAny_, wantPhrase_, wantNone_};
  for (std::size_t i = 0; i < edits.size(); ++i) {
    labels_[i]->SetBounds(2, top, std::max(0, width - 4), kLabel);
    top += kLabel;
    edits[i]->SetBounds(2, top, std::max(0, width - 4), kEdit);
    top += kEdit + 2;
  }
  DoSearch_->SetBounds(2, top, 70, kButtonHeight);
  MergeDocs_->SetBounds(76, top, 70, kButtonHeight);
  const int search_bottom = DoSearch_->Top() + DoSearch_->Height();
  if (results_shown_) {
    // The search panel ends below the Search button; the grid fills the rest.
    fields_panel_->SetBounds(fields_panel_->Left(), 0, width, search_bottom);
    SearchResults_->SetBounds(0, search_bottom, results_panel_->Width(),
                              std::max(0, results_panel_->Height() - search_bottom));
  } else {
    fields_panel_->SetBounds(fields_panel_->Left(), 0, width, results_panel_->Height());
    SearchResults_->SetBounds(0, 0, results_panel_->Width(), results_panel_->Height());
  }
}

void TWordSearch::DoSearchClick(pw::TObject*) {
  // The old merge is withdrawn before any of the early returns below, so a search that does not
  // run leaves no Merge button for earlier results.
  MergeDocs_->SetVisible(false);
  merger_text_.clear();
  if (wantAll_->CanFocus()) wantAll_->SetFocus();
  // The phrase is left out on purpose of the rule that it is matched literally: its leading and
  // trailing blanks count.
  for (qex::TqexEdit* edit : {wantAll_, wantAny_, wantNone_}) {
    const std::string trimmed = TrimBlanks(edit->Text());
    if (trimmed != edit->Text()) edit->SetText(trimmed);
  }
  TSearchWords words{wantAll_->Text(), wantAny_->Text(), wantPhrase_->Text(), wantNone_->Text()};
  if (words.all.empty() && words.any.empty() && words.phrase.empty() && words.none.empty()) return;
  if (WordSearch_ == nullptr) return;
  // Writing the trimmed text back closed the results; close them for an unchanged field too.
  CloseResults();
  // A word field of punctuation alone would match every page: it searches for nothing, and a
  // search left with no word finds nothing. The phrase is matched literally, punctuation too.
  for (std::string* field : {&words.all, &words.any, &words.none})
    if (!HasSearchWord(*field)) field->clear();
  // Tested again because fields may just have been cleared: "--" next to "red" still searches for
  // red, while "--" alone ends here with the message.
  if (words.all.empty() && words.any.empty() && words.phrase.empty() && words.none.empty()) {
    pw::MessageBox(kNoSearchWordText, viewer_.Caption(), pw::MB_OK | pw::MB_ICONINFORMATION);
    return;
  }
  // HighlightFoundWords marks these words later, as the user moves through the rows, so they are
  // kept from the moment of the search.
  searched_ = words;
  const std::string condition = SearchCondition(viewer_.ScopeFilter(), words);
  std::string template_text;
  // The line ends also part the template's lines, so that neighbouring words of the statement do
  // not run together.
  for (const std::string& line : wsSQL_->Items()) template_text += line + "\r\n";
  OpenSearch(SearchStatement(template_text, condition));
  ShowResults();
  if (results_.size() > 1) {
    merger_text_ = MergeStatement(condition);
    MergeDocs_->SetVisible(true);
  }
}

void TWordSearch::OpenSearch(const std::string& sql) {
  WordSearch_->Close();
  WordSearch_->SetSQL(sql);
  // Results are still hidden: the first row shows no entry.
  WordSearch_->Open();
  // Bound controls do not follow the pass over the rows; they are enabled again once the query is
  // back on its first row.
  WordSearch_->DisableControls();
  for (WordSearch_->First(); !WordSearch_->Eof(); WordSearch_->Next()) {
    // Both lists grow together, so one index serves both. They are appended to, not cleared, so
    // CloseResults must have run before.
    results_.push_back(CurrentRowOf(*WordSearch_));
    bookmarks_.push_back(WordSearch_->GetBookmark());
  }
  WordSearch_->First();
  WordSearch_->EnableControls();
}

void TWordSearch::ShowResults() {
  SearchResults_->GridStyle().Highlighting().Active().SetColour(kResultHighlight);
  SearchResults_->Invalidate();
  // Set before the resize, because Arrange chooses its layout by it. From here on a scroll also
  // shows the entry of the row.
  results_shown_ = true;
  // The grid takes its room in the navigator; the columns share its width until the user
  // widens one.
  viewer_.FormResize(nullptr);
  // Measured after the resize, when the grid has its final width. With a client width of 310 and
  // an indicator of 12 each column gets (310 - 12 - 4) / 3 = 98; 20 is the least.
  const int column = std::max(20, (SearchResults_->ClientWidth() - SearchResults_->WidthOfIndicator() - 4) / 3);
  for (int c = 0; c < SearchResults_->Columns().Count(); ++c) SearchResults_->Columns()[c]->SetWidth(column);
}

void TWordSearch::CloseResults() {
  const bool was_shown = results_shown_;
  // Cleared before the query closes, so that a scroll event during the closing shows no entry.
  results_shown_ = false;
  results_.clear();
  bookmarks_.clear();
  if (WordSearch_ != nullptr) WordSearch_->Close();
  // The window is laid out again only if results were visible, not on each keystroke in a field.
  if (was_shown) viewer_.FormResize(nullptr);
}

void TWordSearch::wantAllChange(pw::TObject*) { CloseResults(); }

void TWordSearch::WordSearchAfterScroll(pw::TObject*) {
  // Also for SearchMerger: the entry is always the one of the current result row.
  if (!results_shown_ || WordSearch_ == nullptr || !WordSearch_->Active() || WordSearch_->IsEmpty()) return;
  // The codes are read whole, whatever their length.
  viewer_.GoToContext(ResultText(*WordSearch_, "_Book"), ResultText(*WordSearch_, "_Chapter"),
                      ResultText(*WordSearch_, "_Page"));
  // Must follow GoToContext, since the positions are computed from the page the editor holds at
  // that moment.
  HighlightFoundWords();
}

void TWordSearch::HighlightFoundWords() {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  // A page being replaced (the merge) has no body for a moment.
  qz::TQZRTFDataBlock* body =
      page.Engine().HasDocument()
          ? page.GetRTFData()->FindBlock(qz::doc::qzIsBody, qz::doc::qzraOnAllPages, "*", 0)
          : nullptr;
  if (body == nullptr) return;
  // The body's text with one separator for each paragraph end, as the editor counts positions.
  std::u16string text;
  for (qz::TParagraph* par = body->FirstPar; par != nullptr; par = par->NextPar()) {
    // CharCount and the stored text may differ in length, so the shorter of the two bounds the
    // copy.
    text.append(par->Text.begin(), par->Text.begin() + std::min<std::ptrdiff_t>(par->CharCount, std::ssize(par->Text)));
    // Without this separator every position after the first paragraph would be off: with
    // paragraphs "ab" and "red" the text is "ab\rred\r" and red is marked at 3.
    text += u'\r';
  }
  std::vector<qz::editor::TQZTextRange> marks;
  for (const auto& [start, length] : FoundWordRanges(text, searched_)) marks.push_back({start, length});
  page.SetTextHighlights(std::move(marks));
}

void TWordSearch::SearchResultsEnter(pw::TObject*) {
  // ShowResults sets the other colour again with each new search.
  SearchResults_->GridStyle().Highlighting().Active().SetColour(kResultHighlightFocused);
  SearchResults_->Invalidate();
}

void TWordSearch::MergeDocsClick(pw::TObject*) {
  if (merger_text_.empty() || SearchMerger_ == nullptr) return;
  // Edit level 1 is exempt from the limit; for the others exactly kMergeLimit pages may still be
  // merged.
  if (viewer_.EditLevel() != 1 && results_.size() > kMergeLimit) {
    pw::MessageBox(kTooManyToMerge, viewer_.Caption(), pw::MB_OK | pw::MB_ICONINFORMATION);
    return;
  }
  SearchMerger_->Close();
  SearchMerger_->SetSQL(merger_text_);
  // Opening the merge shows the entry of the current result row (its after-scroll).
  SearchMerger_->Open();
  // The text is copied out before the query closes on the next line. An empty result gives an
  // empty page.
  const std::string text = SearchMerger_->IsEmpty() ? std::string() : ResultText(*SearchMerger_, "_Merged");
  SearchMerger_->Close();
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  // The page is replaced only now, because opening the merge query has just loaded a single entry
  // into the same editor.
  page.ClearDocument(true, true, false);
  page.ReformatAll(true, false);
  page.LoadFromString(WithCrLf(text), "AUTO", false);
  page.SetCPPosition(0);
  viewer_.ShowNavigator1Click(this);
}

}  // namespace wuz
