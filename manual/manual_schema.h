// What every form of the on-line manual relies on: the names of its session, database and
// tables, the statements that create the tables, the reference text of an entry (book, chapter
// and page codes joined by character 187), the text of a page created on the spot, the scope of
// books a viewer shows, and what each edit level allows.
//
// Codes are kept as '' when empty; rows written by older data may hold NULL instead, so every
// test for an empty code accepts both.
#ifndef MANUAL_MANUAL_SCHEMA_H
#define MANUAL_MANUAL_SCHEMA_H

#include <cstdint>
#include <string>
#include <vector>

namespace wuz {

// Names of the engine objects the manual reaches its tables through.
inline constexpr const char* kSessionName = "wuz";
inline constexpr const char* kDatabaseName = "wuz";
inline constexpr const char* kManualDatabase = "Manual";
inline constexpr const char* kConfigName = "KVNConfig";
inline constexpr const char* kConfigExtension = ".KVNCfg";

// Tables, their columns and the indexes the forms select by name.
inline constexpr const char* kContentsTable = "Contents";
inline constexpr const char* kDocumentsTable = "Documents";
inline constexpr const char* kIdIndex = "_ID";
inline constexpr const char* kLinkIndex = "_Link";
inline constexpr const char* kVersionIndex = "_Version";
inline constexpr const char* kWordsIndex = "_Words";  // the text index word searches use

// Version keys of Documents._fkUser; any other key is a user's personal version.
// The book of a manual about using the manual, which "How to use help" opens.
inline constexpr const char* kHowToBook = "Guide";
inline constexpr const char* kNoHowToText = "This manual has no pages on how to use it.";
inline constexpr const char* kDeveloperKey = "!";
inline constexpr const char* kCompanyKey = "&";

// _Sort of new entries.
inline constexpr std::int32_t kSortNewBook = 0;
inline constexpr std::int32_t kSortNewLast = 2147483647;  // inserted chapters and pages sort last
inline constexpr std::int32_t kSortAutoCreated = 0;

// Separator of the fields of a reference text.
inline constexpr char kLinkSeparator = '\xBB';
// Separator of the titles in the viewer's title line.
inline constexpr const char* kTitleSeparator = " \xBB ";
// Typed titles are cut to this many characters.
inline constexpr int kMaxTitleLength = 50;
// Codes and titles the tables hold at most.
inline constexpr int kCodeSize = 64;
inline constexpr int kTitleSize = 100;

// The CREATE TABLE and CREATE INDEX statements of the manual's two tables, in order.
// Documents' primary key (_fkContents, _fkUser) is the index its table component uses by
// default.
std::vector<std::string> SchemaStatements();

// The three codes of an entry; empty codes for the levels it does not reach.
struct TManualContext {
  std::string book;
  std::string chapter;
  std::string page;
  bool operator==(const TManualContext&) const = default;
};

// Book, chapter and page codes joined by character 187 with no blanks; a book alone is its
// code, a chapter stops after the chapter code, a page under a book has an empty middle field.
std::string LinkText(const TManualContext& context);
// The codes of a reference text; missing fields come back empty.
TManualContext ParseLinkText(const std::string& link);

// The text without leading and trailing blanks and control characters.
std::string TrimBlanks(const std::string& text);
// The value written as an SQL string: single quotes doubled, enclosed in single quotes.
std::string SqlQuoted(const std::string& value);
// A condition matching rows whose code column equals the code; an empty code also matches NULL.
std::string CodeCondition(const std::string& column, const std::string& code);

// The WHERE clause (with a leading blank) of the entries a viewer shows: every entry that is
// not a developer original, plus every entry of the listed books (comma text, or one name).
std::string ScopeFilter(const std::string& show_books);
// Items of a comma text: separated by commas or blanks, double quotes keep an item together.
std::vector<std::string> SplitCommaText(const std::string& text);

// The title of an entry created on the spot: book code, then "*" and the chapter and page
// codes where present.
std::string AutoCreatedTitle(const TManualContext& context);
// The stored page of an entry created on the spot.
std::string AutoCreatedPage(const std::string& title);

// The version a viewer shows or edits.
enum class TManualVersion { Developer, Company, Personal };
// The Documents key of a version; the user name for the personal version.
std::string VersionKey(TManualVersion version, const std::string& user);
// Whether the n-th (0: Developer, 1: Company, 2: Personal) version button is shown: its
// character of the invoker's VisibleButtons is "Y".
bool VersionButtonVisible(const std::string& visible_buttons, TManualVersion version);

// What an edit level allows. Level 1 is the developer, 2 the company, 3 a user; 0 and below
// leave the manual read-only; above 3 the Actions menu offers everything as at level 1.
struct TEditRights {
  bool advanced_menu = false;      // Edit Page, Delete, Print (and Edit Title where allowed)
  bool edit_title = false;
  bool management_menu = false;    // Insert Book, Chapter and Page, Change Page Order, Tidy Up
  bool amend_code = false;
  bool insert_below = false;       // Insert Chapter and Insert Page for the selected entry
  bool mark_original = false;      // inserted entries may be marked as developer originals
  bool unlimited_merge = false;    // search merges have no size limit
  bool create_missing = false;     // a request for a missing entry offers to create it
  bool version_buttons = true;     // the version buttons decide what is shown
  bool actions_menu_all = false;
  bool read_only = false;
};
// The rights at a level for the version shown and the selected entry's developer flag.
TEditRights EditRights(int edit_level, TManualVersion shown, bool selected_is_original);

// What the viewer writes on a user's behalf. Each is checked where it writes, not only by the
// menu that offers it, so that no key or path writes what the level may not.
enum class TEditAction {
  EditPage,         // edit mode for the version whose button is down
  Post,             // the page written as that version
  Delete,           // the entry (Developer down) or the version of the button that is down
  EditTitle,
  InsertBook,
  InsertChapter,    // under the entry shown
  InsertPage,
  ChangePageOrder,
  AmendCode,
  TidyUp,
};
// Whether a level may take an action with a version button down (1 Developer, 2 Company,
// 3 Personal, 0 none) on the selected entry (a developer original or not). It is what the
// Actions menu offers: above 3 everything, as at level 1.
bool EditActionAllowed(int edit_level, int version, bool selected_is_original, TEditAction action);
inline constexpr const char* kActionRefusedText =
    "Your edit level does not allow this for the version or entry shown.";

}  // namespace wuz

#endif  // MANUAL_MANUAL_SCHEMA_H
