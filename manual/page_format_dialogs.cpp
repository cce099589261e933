// The paragraph, numbering and table-border dialogs of the editing bar.
#include "manual/page_format_dialogs.h"

#include <cstdint>
#include <cstdlib>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "manual/dialog_controls.h"
#include "platform/ui/ext_controls.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_commands.h"
#include "richtext/editor/page_setup_dialog.h"
#include "richtext/editor/rich_text.h"
#include "richtext/editor/set_mode_control.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_style.h"

namespace wuz {

namespace {

// Builds three OK/Cancel forms that share one cycle: the constructor lays out the controls,
// ReadFrom fills them from the page, and ApplyTo checks what was typed and writes it back. On bad
// input ApplyTo sets why and returns false before it has touched the page, so a caller can let the
// user correct the entry. Lengths pass between text and twips through ParsePoints and PointsText.
// The paragraph form also remembers what it showed, so its ReadFrom has to run before ApplyTo for
// the comparison with the current entries to mean anything.
constexpr int kTwipsPerPoint = 20;
// The widest page there is, 22 inches, bounds every indent and spacing.
constexpr int kLongestLength = 1584;
// Indexed in step with the first four checkboxes of TTableBordersForm, so bit i and edges_[i]
// stand for the same side. Left and right together give 1 | 4 = 5.
constexpr int kEdgeBits[4] = {1, 2, 4, 8};  // left, top, right, bottom

qex::TqexEdit* DialogEdit(pw::TForm& form, const char* name, int left, int top, int width) {
  auto* edit = new qex::TqexEdit(&form);
  edit->SetName(name);
  edit->SetParent(&form);
  edit->SetBounds(left, top, width, 21);
  return edit;
}

// Selects the first item once the items are in, so a list has a valid choice even before ReadFrom
// runs.
TDropDownList* DialogList(pw::TForm& form, const char* name, const std::vector<std::string>& items, int left,
                          int top, int width) {
  auto* list = new TDropDownList(&form);
  list->SetName(name);
  list->SetParent(&form);
  list->SetBounds(left, top, width, 21);
  for (const std::string& item : items) list->AddItem(item);
  list->SetItemIndex(0);
  return list;
}

// The number kinds of the numbering dialog after "None" and "Bullets", in its order.
constexpr qz::TQZNumberStyle kNumberKinds[] = {qz::qz_1, qz::qz_a, qz::qz_lg_a, qz::qz_i, qz::qz_lg_i};

}  // namespace

// Parses to whole hundredths first, which keeps floating point out of the conversion. The offset
// of 2 before the division by 5 does the rounding: "7.25" gives 725, then 727 / 5 = 145 twips, and
// "0.02" gives 4 / 5 = 0. On failure twips keeps its old value.
bool ParsePoints(const std::string& text, int lowest, int highest, int& twips) {
  long long hundredths = 0;
  if (!qz::editor::ParseFixedDecimal(text, 2, lowest * 100LL, highest * 100LL, hundredths)) return false;
  // Twentieths of a point: hundredths / 5, rounded half away from zero.
  twips = static_cast<int>((hundredths + (hundredths < 0 ? -2 : 2)) / 5);
  return true;
}

// The inverse of ParsePoints. One twip is 5 hundredths of a point, so two decimals show any twip
// count exactly: -145 splits into 7 and 5 * 5 = 25, giving "-7.25".
std::string PointsText(int twips) {
  const bool negative = twips < 0;
  // Widened before negating, because the lowest int has no positive counterpart in int.
  const long long magnitude = negative ? -static_cast<long long>(twips) : twips;
  std::string text = std::to_string(magnitude / kTwipsPerPoint);
  const long long hundredths = magnitude % kTwipsPerPoint * 5;
  if (hundredths != 0) {
    text += '.';
    text += static_cast<char>('0' + hundredths / 10);
    // A trailing zero is dropped, so 90 twips reads "4.5", while 1 twip keeps its leading zero as
    // "0.05".
    if (hundredths % 10 != 0) text += static_cast<char>('0' + hundredths % 10);
  }
  return negative ? "-" + text : text;
}

// ---- Paragraph ----

namespace {
// One row of the paragraph dialog. The caption also opens the error message, and lowest is in
// points, not twips; the upper bound is kLongestLength for each row.
struct ParagraphField {
  const char* name;
  const char* caption;
  int id;
  int lowest;
};
// The row order is fixed by the form's accessors, which pick fields_ by number: IndentLeft() is
// entry 0 and SpaceAfter() entry 4. The row count has to equal kFields, which bounds the loops
// over this table.
constexpr ParagraphField kParagraphFields[] = {
    {"IndentLeft", "Left indent (pt)", qz::attr::IndentLeft, -kLongestLength},
    {"IndentRight", "Right indent (pt)", qz::attr::IndentRight, -kLongestLength},
    {"IndentFirst", "First line (pt)", qz::attr::IndentFirst, -kLongestLength},
    {"SpaceBefore", "Space before (pt)", qz::attr::SpaceBefore, 0},
    {"SpaceAfter", "Space after (pt)", qz::attr::SpaceAfter, 0},
};
}  // namespace

TParagraphForm::TParagraphForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("ParagraphForm");
  SetCaption("Paragraph");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetPosition(pw::TPosition::poScreenCenter);
  SetBounds(0, 0, 300, 240);
  for (int i = 0; i < kFields; ++i) {
    const ParagraphField& field = kParagraphFields[i];
    DialogLabel(*this, this, field.caption, 8, 12 + 28 * i, 150);
    fields_[i] = DialogEdit(*this, field.name, 170, 10 + 28 * i, 120);
  }
  DialogLabel(*this, this, "Alignment", 8, 12 + 28 * kFields, 150);
  alignment_ = DialogList(*this, "Alignment", {"Left", "Centred", "Right", "Justified"}, 170, 10 + 28 * kFields, 120);
  ok_ = DialogButton(*this, this, "OkButton", "OK", pw::mrOk, 102, 205);
  DialogButton(*this, this, "CancelButton", "Cancel", pw::mrCancel, 200, 205);
  EndLoading();
}

// Keeps each text exactly as shown, as the baseline ApplyTo uses to tell which fields the user
// changed. An attribute without a value shows as 0.
void TParagraphForm::ReadFrom(qz::editor::TQZCustomRichText& page) {
  qz::editor::TQZSetModeControl& attrs = page.SetMode();
  for (int i = 0; i < kFields; ++i) {
    shown_[i] = PointsText(attrs.GetAttrDef(kParagraphFields[i].id, 0));
    fields_[i]->SetText(shown_[i]);
  }
  const int alignment = attrs.GetAlignment();
  // A value outside the four list items is shown as "Left". Since the shown index is what gets
  // remembered, leaving the list alone does not overwrite the real value.
  shownAlignment_ = alignment >= 0 && alignment <= 3 ? alignment : 0;
  alignment_->SetItemIndex(shownAlignment_);
}

// Works in two passes: all five fields are parsed before the first attribute is written, so an
// error in the last field cannot leave the earlier ones applied.
bool TParagraphForm::ApplyTo(qz::editor::TQZCustomRichText& page, std::string& why) const {
  int twips[kFields] = {};
  for (int i = 0; i < kFields; ++i) {
    const ParagraphField& field = kParagraphFields[i];
    if (ParsePoints(fields_[i]->Text(), field.lowest, kLongestLength, twips[i])) continue;
    why = std::string(field.caption) + " must be a number of points from " + std::to_string(field.lowest) + " to " +
          std::to_string(kLongestLength) + ".";
    return false;
  }
  qz::editor::TQZSetModeControl& attrs = page.SetMode();
  // The undo group encloses the update block, so the attribute changes count as one step; both are
  // closed in reverse order.
  page.BeginUndoGroup();
  attrs.BeginUpdate();
  for (int i = 0; i < kFields; ++i)
    if (fields_[i]->Text() != shown_[i]) attrs.SetAttr(kParagraphFields[i].id, twips[i]);
  // An index below zero means nothing is chosen in the list, and the alignment then stays as it
  // is.
  if (alignment_->ItemIndex() >= 0 && alignment_->ItemIndex() != shownAlignment_)
    attrs.SetAlignment(alignment_->ItemIndex());
  attrs.EndUpdate();
  page.EndUndoGroup();
  return true;
}

// ---- Bullets and numbering ----

TNumberingForm::TNumberingForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("NumberingForm");
  SetCaption("Bullets and Numbering");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetPosition(pw::TPosition::poScreenCenter);
  SetBounds(0, 0, 300, 130);
  DialogLabel(*this, this, "List", 8, 12, 150);
  // From the third item on, the order must follow kNumberKinds, because item index minus 2 is used
  // as the index into that table.
  kind_ = DialogList(*this, "Kind", {"None", "Bullets", "1, 2, 3", "a, b, c", "A, B, C", "i, ii, iii", "I, II, III"},
                     170, 10, 120);
  DialogLabel(*this, this, "Start at", 8, 40, 150);
  start_ = DialogEdit(*this, "StartAt", 170, 38, 120);
  ok_ = DialogButton(*this, this, "OkButton", "OK", pw::mrOk, 102, 95);
  DialogButton(*this, this, "CancelButton", "Cancel", pw::mrCancel, 200, 95);
  EndLoading();
}

// Maps the page's number kind back to a list item: qz_lg_a is entry 2 of kNumberKinds, so it
// selects item 4, "A, B, C". A kind with no item of its own falls back to "None".
void TNumberingForm::ReadFrom(qz::editor::TQZCustomRichText& page) {
  const qz::TQZNumberStyle kind = page.SetMode().GetNumberKind();
  int index = 0;
  if (kind == qz::qz_bullet || kind == qz::qz_circle) index = 1;
  for (int i = 0; i < static_cast<int>(std::size(kNumberKinds)); ++i)
    if (kind == kNumberKinds[i]) index = 2 + i;
  kind_->SetItemIndex(index);
  // The start number is not read from the page; the blank field makes ApplyTo leave NumberStart
  // alone unless the user types one.
  start_->SetText("");
}

// The start number is checked before the kind is looked at, so a bad entry is refused even when
// "None" is chosen. A start of 0 stands for a blank field, which cannot clash with typed input
// since that begins at 1.
bool TNumberingForm::ApplyTo(qz::editor::TQZCustomRichText& page, std::string& why) const {
  const int index = kind_->ItemIndex();
  int start = 0;
  if (!start_->Text().empty()) {
    char* end = nullptr;
    const long value = std::strtol(start_->Text().c_str(), &end, 10);
    // The whole text has to be consumed: "12a" stops at the letter and is refused. Numbers too
    // large for long come back from strtol as its limit, which the range test also turns away.
    if (end == nullptr || *end != '\0' || value < 1 || value > 32767) {
      why = "Start at must be a whole number from 1 to 32767.";
      return false;
    }
    start = static_cast<int>(value);
  }
  // Covers "None" and an empty choice (-1). Returning here also keeps index - 2 from going
  // negative in the table lookup below.
  if (index <= 0) {
    // The list command's own way off, which also gives the hanging indent back.
    std::uint8_t mode = qz::editor::kQZCmdOff;
    page.ExecuteCommand(&page, mode, "", qz::editor::kQZCmdLists, 2, 0);
    return true;
  }
  qz::editor::TQZSetModeControl& attrs = page.SetMode();
  page.BeginUndoGroup();
  attrs.BeginUpdate();
  attrs.SetNumberKind(index == 1 ? qz::qz_bullet : kNumberKinds[index - 2]);
  if (start > 0) attrs.SetAttr(qz::attr::NumberStart, start);
  attrs.SetIndentStep(qz::QZGlobals().DefaultNumberIndent);
  attrs.EndUpdate();
  page.EndUndoGroup();
  return true;
}

// ---- Table borders ----

TTableBordersForm::TTableBordersForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("TableBordersForm");
  SetCaption("Table Borders");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetPosition(pw::TPosition::poScreenCenter);
  SetBounds(0, 0, 300, 200);
  // Left, Top, Right, Bottom must stay in this order to match kEdgeBits and the header's
  // accessors; the inner-lines box comes last, at index 4.
  const char* names[5] = {"Left", "Top", "Right", "Bottom", "Inner"};
  const char* captions[5] = {"Left", "Top", "Right", "Bottom", "Lines inside"};
  for (int i = 0; i < 5; ++i) {
    auto* box = new pw::TCheckBox(this);
    box->SetName(names[i]);
    box->SetParent(this);
    box->SetCaption(captions[i]);
    // The four sides form a two by two grid and the inner box gets a wider row below: Bottom (i =
    // 3) lands at 78, 34 and "Lines inside" at 8, 58.
    box->SetBounds(i < 4 ? 8 + 70 * (i % 2) : 8, i < 4 ? 10 + 24 * (i / 2) : 58, i < 4 ? 66 : 130, 20);
    edges_[i] = box;
  }
  DialogLabel(*this, this, "Line width (pt)", 8, 92, 150);
  width_ = DialogEdit(*this, "LineWidth", 170, 90, 120);
  width_->SetText("1");
  DialogLabel(*this, this, "Apply to", 8, 120, 150);
  part_ = DialogList(*this, "ApplyTo", {"Selection", "Cell", "Row", "Column", "Table"}, 170, 118, 120);
  ok_ = DialogButton(*this, this, "OkButton", "OK", pw::mrOk, 102, 160);
  DialogButton(*this, this, "CancelButton", "Cancel", pw::mrCancel, 200, 160);
  EndLoading();
}

// Takes the edges from the cell around the caret, or from the caret's paragraph outside a table.
// Without a cursor or paragraph, all boxes end up clear. The line width is not read, so it keeps
// its current text.
void TTableBordersForm::ReadFrom(qz::editor::TQZCustomRichText& page) {
  qz::doc::TQZRTFDataCursor* cursor = page.GetTextCursor();
  qz::TParagraph* caret = cursor != nullptr ? cursor->ActivePar : nullptr;
  qz::TParagraph* cell = caret != nullptr ? caret->ParentCell() : nullptr;
  qz::TParagraph* holder = cell != nullptr ? cell : caret;
  int flags = 0;
  // A failed lookup resets flags, so whatever the call may have left there never ticks a box.
  if (holder == nullptr || !holder->GetAttrInherited(qz::attr::BorderFlags, flags)) flags = 0;
  for (int i = 0; i < 4; ++i) edges_[i]->SetChecked((flags & kEdgeBits[i]) != 0);
  edges_[4]->SetChecked(false);
  part_->SetItemIndex(cell != nullptr ? 4 : 0);
}

// Builds two border templates, one for the outline and one for the lines inside, and hands both to
// the page along with the part they apply to.
bool TTableBordersForm::ApplyTo(qz::editor::TQZCustomRichText& page, std::string& why) const {
  int width = 0;
  // The second test catches widths that pass the range check but round to nothing: "0.02" becomes
  // 0 twips, while "0.03" becomes 1 and is accepted.
  if (!ParsePoints(width_->Text(), 0, 12, width) || width <= 0) {
    why = "Line width must be a number of points above 0 and at most 12.";
    return false;
  }
  // Selection, cell, row, column, table.
  static constexpr std::uint8_t kModes[] = {0, 2, 4, 3, 5};
  // No choice in the list counts as "Selection". The index goes through kModes because the mode
  // numbers do not follow the list: "Row" is item 2 but mode 4, "Column" item 3 but mode 3.
  const int part = part_->ItemIndex() < 0 ? 0 : part_->ItemIndex();
  qz::TQZRTFProps* props = page.GetRTFData() != nullptr ? page.GetRTFData()->Props : nullptr;
  qz::TQZTextStyle inner(props), outer(props);
  int flags = 0;
  for (int i = 0; i < 4; ++i)
    if (edges_[i]->Checked()) flags |= kEdgeBits[i];
  // With no side ticked, the outer template carries no BorderFlags attribute at all, rather than
  // one set to 0.
  if (flags != 0) outer.SetAttr(qz::attr::BorderFlags, flags);
  // 15 is 1 | 2 | 4 | 8, all four sides at once.
  if (edges_[4]->Checked()) inner.SetAttr(qz::attr::BorderFlags, 15);
  // Relies on the four width ids being consecutive, from left to bottom. Both templates get the
  // same width, in twips.
  for (int id = qz::attr::BorderWidthL; id <= qz::attr::BorderWidthB; ++id) {
    outer.SetAttr(id, width);
    inner.SetAttr(id, width);
  }
  constexpr int kFlagsAndWidths = 0x1 | 0x4;
  page.ApplyBorderTemplates(inner, outer, kModes[part], kFlagsAndWidths);
  return true;
}

}  // namespace wuz
