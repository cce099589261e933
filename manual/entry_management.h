// Entry management from the viewer's Actions menu: new books, chapters and pages with fresh
// GUID codes, a new title for the selected entry, a new code for one level of the entry shown,
// the deletion of an entry with everything under it or of one of its versions (behind the
// delete password), and the launching of the page-order organiser.
//
// A code change stays inside the entry's own book (and chapter, for a page code); an empty code
// or one already used there is refused. An entry and its whole subtree go in one transaction on
// the viewer's database: every row of them, or none when a statement fails.
#ifndef MANUAL_ENTRY_MANAGEMENT_H
#define MANUAL_ENTRY_MANAGEMENT_H

#include <cstdint>
#include <string>

#include "platform/ui/component.h"

namespace pw {
class TCustomForm;
class TTreeNode;
}  // namespace pw

namespace wuz {

class TqexWUZVForm;

inline constexpr const char* kNoTitleText = "No title supplied so not able to insert the new entry.";
inline constexpr const char* kInsertFailedText = "Unable to complete saving the new item.";
inline constexpr const char* kMarkOriginalText = "Mark as original?";
inline constexpr const char* kWrongPasswordText = "Your password was incorrect!";
inline constexpr const char* kRemoveSubtreeText =
    "Are you sure you want to remove this page and all the underlying pages?";
inline constexpr const char* kNoNewCodeText = "No new code supplied so the code was not changed.";
inline constexpr const char* kSelectToDeleteText = "Select the entry to delete first.";

class TEntryManagement : public pw::TComponent {
 public:
  // Hooks the handlers to the viewer's Insert, Edit Title, Amend Code, Delete and Change Page
  // Order menu items; the viewer owns the object.
  explicit TEntryManagement(TqexWUZVForm& viewer);

  // Insert > Book, Chapter, Page (the menu item's Tag 1, 2, 3): a new entry under the entry shown.
  void InsertEntry(pw::TObject* sender);
  // Edit Title (also Ctrl+T): a new title for the selected tree item's entry.
  void EditTitleClick(pw::TObject* sender);
  // Amend Code > Book, Chapter, Page (Tag 1, 2, 3): a new code for that level of the entry shown.
  void ChangeCode(pw::TObject* sender);
  // Delete: the whole entry (Developer down), or the company or personal version.
  void DeletePageClick(pw::TObject* sender);
  // Change Page Order: the page order organiser, modally.
  void TreeManagementClick(pw::TObject* sender);
  // The Contents and Documents rows of the item's entry and of every entry under it in the
  // tree, the deepest first. Runs inside the transaction DeletePageClick holds.
  void DeleteSubtree(pw::TTreeNode* item);

 private:
  // The title dialog's top at the Actions button's top, its right edge at that button's left.
  void PlaceTitleDialog(pw::TCustomForm& dialog) const;
  // Runs the title dialog; true on OK, with the text typed.
  bool AskTitle(const std::string& caption, const std::string& button, const std::string& text,
                std::string& typed) const;
  void DeleteEntryRows(std::int64_t id);
  // The whole entry of the selected item, inside one transaction.
  void DeleteWholeEntry(pw::TTreeNode* item);
  // The version of the entry shown whose key is exactly the one given; nothing when none is.
  void DeleteVersion(const std::string& key);
  void ShowError(const std::string& text) const;

  TqexWUZVForm& viewer_;
};

}  // namespace wuz

#endif  // MANUAL_ENTRY_MANAGEMENT_H
