// The paragraph, numbering and table-border dialogs of the editing bar. Each shows what holds at
// the caret (or the selection) when it opens and, confirmed, changes only what the user
// changed, through the page's set-mode control or its border templates, as one undo step.
// Lengths are typed in points (1 point = 20 twips).
#ifndef MANUAL_PAGE_FORMAT_DIALOGS_H
#define MANUAL_PAGE_FORMAT_DIALOGS_H

#include <string>
#include <vector>

#include "platform/ui/form.h"

namespace pw {
class TCheckBox;
}

namespace qex {
class TqexButton;
class TqexEdit;
}  // namespace qex

namespace qz::editor {
class TQZCustomRichText;
}

namespace wuz {

class TDropDownList;

// Reads a length typed in points: a number with at most two decimals within [lowest, highest]
// points, as twips. False for anything else (blank, letters, out of range).
bool ParsePoints(const std::string& text, int lowest, int highest, int& twips);
// A length in twips as the dialogs show it: "18", "4.5", "-7.25".
std::string PointsText(int twips);

// "Paragraph": left, right and first-line indents, space before and after, alignment.
class TParagraphForm : public pw::TForm {
 public:
  explicit TParagraphForm(pw::TComponent* owner);
  qex::TqexEdit& IndentLeft() const { return *fields_[0]; }
  qex::TqexEdit& IndentRight() const { return *fields_[1]; }
  qex::TqexEdit& IndentFirst() const { return *fields_[2]; }
  qex::TqexEdit& SpaceBefore() const { return *fields_[3]; }
  qex::TqexEdit& SpaceAfter() const { return *fields_[4]; }
  // "Left", "Centred", "Right", "Justified": the item index is the alignment's value.
  TDropDownList& Alignment() const { return *alignment_; }
  qex::TqexButton& OkButton() const { return *ok_; }

  // Fills the fields from the caret's paragraph (the selection's first).
  void ReadFrom(qz::editor::TQZCustomRichText& page);
  // Applies the fields the user changed to the caret's paragraph or every selected one; false
  // with the reason, changing nothing, when a field holds no length in range.
  bool ApplyTo(qz::editor::TQZCustomRichText& page, std::string& why) const;

 private:
  static constexpr int kFields = 5;
  qex::TqexEdit* fields_[kFields] = {};
  std::string shown_[kFields];
  int shownAlignment_ = 0;
  TDropDownList* alignment_ = nullptr;
  qex::TqexButton* ok_ = nullptr;
};

// "Bullets and Numbering": no list, bullets or one of the number kinds, and the number the
// list starts at.
class TNumberingForm : public pw::TForm {
 public:
  explicit TNumberingForm(pw::TComponent* owner);
  // "None", "Bullets", "1, 2, 3", "a, b, c", "A, B, C", "i, ii, iii", "I, II, III".
  TDropDownList& Kind() const { return *kind_; }
  // Empty: the list goes on counting where it stands.
  qex::TqexEdit& StartAt() const { return *start_; }
  qex::TqexButton& OkButton() const { return *ok_; }

  void ReadFrom(qz::editor::TQZCustomRichText& page);
  bool ApplyTo(qz::editor::TQZCustomRichText& page, std::string& why) const;

 private:
  TDropDownList* kind_ = nullptr;
  qex::TqexEdit* start_ = nullptr;
  qex::TqexButton* ok_ = nullptr;
};

// "Table Borders": which edges of the chosen part get a line, the lines inside it, the lines'
// width and the part: the selection (the caret's paragraph without one), the caret's cell,
// row, column or table.
class TTableBordersForm : public pw::TForm {
 public:
  explicit TTableBordersForm(pw::TComponent* owner);
  pw::TCheckBox& Left() const { return *edges_[0]; }
  pw::TCheckBox& Top() const { return *edges_[1]; }
  pw::TCheckBox& Right() const { return *edges_[2]; }
  pw::TCheckBox& Bottom() const { return *edges_[3]; }
  pw::TCheckBox& Inner() const { return *edges_[4]; }
  qex::TqexEdit& LineWidth() const { return *width_; }
  // "Selection", "Cell", "Row", "Column", "Table".
  TDropDownList& ApplyTo() const { return *part_; }
  qex::TqexButton& OkButton() const { return *ok_; }

  // Ticks the edges the caret's cell (or paragraph) has; a caret in a table starts at "Table".
  void ReadFrom(qz::editor::TQZCustomRichText& page);
  bool ApplyTo(qz::editor::TQZCustomRichText& page, std::string& why) const;

 private:
  pw::TCheckBox* edges_[5] = {};
  qex::TqexEdit* width_ = nullptr;
  TDropDownList* part_ = nullptr;
  qex::TqexButton* ok_ = nullptr;
};

}  // namespace wuz

#endif  // MANUAL_PAGE_FORMAT_DIALOGS_H
