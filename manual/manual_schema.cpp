// The manual's schema, reference texts, scope of books and edit-level rules.
#include "manual/manual_schema.h"

#include "controls/text_date_routines.h"

namespace wuz {

// Cuts every character up to and including the space from both ends. The casts to unsigned matter:
// where char is signed, a byte such as character 187 is negative and would be cut as if it were a
// blank.
std::string TrimBlanks(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  // For a text of blanks only, first has moved up to last, so the length is 0 and the result is
  // empty.
  return text.substr(first, last - first);
}

std::vector<std::string> SchemaStatements() {
  const std::string code = " VARCHAR(" + std::to_string(kCodeSize) + ")";
  const std::string title = " VARCHAR(" + std::to_string(kTitleSize) + ")";
  // The constraint names _ID and _Version and the index names _Link and _Words are written out
  // here, yet the header repeats them as constants by which the forms select an index. Rename one
  // only together with its constant. The key of Documents allows one page per entry and version
  // key.
  return {
      "CREATE TABLE Contents (_ID INTEGER GENERATED ALWAYS AS IDENTITY, _Book" +
          code + ", _Chapter" + code + ", _Page" + code + ", _Title" + title +
          ", _Link INTEGER, _Sort INTEGER, _Developer BOOLEAN, CONSTRAINT _ID PRIMARY KEY (_ID))",
      "CREATE INDEX _Link ON Contents (_Link)",
      "CREATE TABLE Documents (_fkContents INTEGER NOT NULL, _fkUser" + code +
          " NOT NULL, _Document CLOB, CONSTRAINT _Version PRIMARY KEY (_fkContents, _fkUser))",
      "CREATE TEXT INDEX _Words ON Documents (_Document)",
  };
}

std::string LinkText(const TManualContext& context) {
  std::string text = context.book;
  // The separators depend on how deep the entry goes. A page directly under a book still gets
  // both, so book B with page P becomes B, 187, 187, P, and ParseLinkText finds the page in the
  // third field.
  if (context.chapter.empty() && context.page.empty()) return text;
  text += kLinkSeparator;
  text += context.chapter;
  if (context.page.empty()) return text;
  text += kLinkSeparator;
  text += context.page;
  return text;
}

TManualContext ParseLinkText(const std::string& link) {
  return {qex::ExtractField(link, kLinkSeparator, 1), qex::ExtractField(link, kLinkSeparator, 2),
          qex::ExtractField(link, kLinkSeparator, 3)};
}

std::string SqlQuoted(const std::string& value) {
  std::string quoted = "'";
  for (char c : value) {
    // Doubling the quote keeps it from ending the string early: O'Neil becomes 'O''Neil'.
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string CodeCondition(const std::string& column, const std::string& code) {
  // In SQL a comparison with NULL is never true, hence the separate IS NULL test. The brackets
  // keep the OR together when the caller joins the condition to others with AND.
  if (code.empty()) return "(" + column + " = '' OR " + column + " IS NULL)";
  return column + " = " + SqlQuoted(code);
}

std::vector<std::string> SplitCommaText(const std::string& text) {
  std::vector<std::string> items;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (i < n && blank(text[i])) ++i;
  // Each pass starts on a character that is not blank and takes one item with the comma after it,
  // if there is one. The text a, "b c", gives three items: a, then b c, then an empty one. A
  // quoted item without its closing quote runs to the end of the text.
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      // A quoted item runs to the closing quote; two quotes inside stand for one.
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      while (i < n && text[i] != ',' && !blank(text[i])) item += text[i++];
    } else {
      while (i < n && text[i] != ',' && !blank(text[i])) item += text[i++];
    }
    items.push_back(item);
    while (i < n && blank(text[i])) ++i;
    if (i < n && text[i] == ',') {
      ++i;
      while (i < n && blank(text[i])) ++i;
      if (i == n) items.emplace_back();  // a trailing comma ends with an empty item
    }
  }
  return items;
}

std::string ScopeFilter(const std::string& show_books) {
  std::string filter = " WHERE (NOT _Developer)";
  if (show_books.empty()) return filter;
  // Only a comma makes this a list. User Guide without a comma stays one book name, although
  // SplitCommaText would break it at the blank; inside a list such a name needs double quotes. A
  // text with a comma yields at least one item, so the OR added next is always followed by a
  // condition.
  if (show_books.find(',') != std::string::npos) {
    filter += " OR ";
    bool first = true;
    for (const std::string& item : SplitCommaText(show_books)) {
      if (!first) filter += " OR ";
      first = false;
      filter += "_Book = " + SqlQuoted(TrimBlanks(item));
    }
    return filter;
  }
  return filter + " OR _Book = " + SqlQuoted(TrimBlanks(show_books));
}

std::string AutoCreatedTitle(const TManualContext& context) {
  std::string title = context.book;
  // Empty levels leave no gap here, unlike in LinkText: a page P directly under book B gives B*P.
  if (!context.chapter.empty()) title += "*" + context.chapter;
  if (!context.page.empty()) title += "*" + context.page;
  return title;
}

std::string AutoCreatedPage(const std::string& title) {
  return "<!Scrivlo_Format V=610/><div>Auto created " + title + "</div>";
}

std::string VersionKey(TManualVersion version, const std::string& user) {
  switch (version) {
    case TManualVersion::Developer:
      return kDeveloperKey;
    case TManualVersion::Company:
      return kCompanyKey;
    case TManualVersion::Personal:
      break;
  }
  return user;
}

bool VersionButtonVisible(const std::string& visible_buttons, TManualVersion version) {
  // The enum's order is the position in the string, so YNY shows Developer and Personal. Positions
  // past the end count as hidden, and a small y does not count.
  const auto index = static_cast<std::size_t>(version);
  return index < visible_buttons.size() && visible_buttons[index] == 'Y';
}

TEditRights EditRights(int edit_level, TManualVersion shown, bool selected_is_original) {
  // Each branch below changes only what differs from the defaults in the struct, where
  // version_buttons starts out true. A new right therefore needs a default that suits every level
  // that does not set it.
  TEditRights rights;
  if (edit_level <= 0) {
    rights.read_only = true;
    return rights;
  }
  if (edit_level == 1 || edit_level > 3) {
    // Above 3 the version buttons hide the Advanced menu, while the Actions menu offers
    // everything as at level 1.
    rights.advanced_menu = edit_level == 1;
    rights.edit_title = edit_level == 1;
    rights.management_menu = true;
    rights.amend_code = true;
    rights.insert_below = true;
    rights.mark_original = edit_level == 1;
    rights.unlimited_merge = edit_level == 1;
    rights.version_buttons = edit_level == 1;
    rights.actions_menu_all = edit_level > 3;
    return rights;
  }
  // The company level may not open the Advanced menu on the Developer version or insert below a
  // developer original. Title editing and code changes keep their default of false.
  // EditActionAllowed repeats these limits for the writes, so change both together.
  if (edit_level == 2) {
    rights.advanced_menu = shown != TManualVersion::Developer;
    rights.management_menu = true;
    rights.insert_below = !selected_is_original;
    rights.create_missing = true;
    return rights;
  }
  // Titles are shared by every user: a personal editor does not change them.
  rights.advanced_menu = shown == TManualVersion::Personal;
  return rights;
}

bool EditActionAllowed(int edit_level, int version, bool selected_is_original, TEditAction action) {
  if (edit_level <= 0) return false;
  if (edit_level == 1 || edit_level > 3) return true;
  // Only levels 2 and 3 get this far. Here version counts from 1, while TManualVersion starts at
  // 0, so the two must not be mixed. Level 2 owns versions 2 and 3, level 3 only version 3; with
  // no button down (0) editing, posting and deleting are refused.
  const bool own_version = version == 3 || (edit_level == 2 && version == 2);
  switch (action) {
    case TEditAction::EditPage:
    case TEditAction::Post:
    case TEditAction::Delete:
      return own_version;
    case TEditAction::InsertBook:
    case TEditAction::ChangePageOrder:
    case TEditAction::TidyUp:
      return edit_level == 2;
    case TEditAction::InsertChapter:
    case TEditAction::InsertPage:
      return edit_level == 2 && !selected_is_original;
    case TEditAction::EditTitle:  // titles are shared by every user
    case TEditAction::AmendCode:
      return false;
  }
  return false;
}

}  // namespace wuz
