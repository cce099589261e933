// The format toolbar, the Format menu and the page commands of the Document menu.
#include "manual/page_edit_tools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "controls/buttons.h"
#include "controls/flat_edit.h"
#include "manual/dialog_controls.h"
#include "manual/page_format_dialogs.h"
#include "manual/page_marks.h"
#include "manual/viewer_form.h"
#include "platform/core/code_page.h"
#include "platform/core/exception.h"
#include "platform/core/memory_stream.h"
#include "platform/gfx/font_cache.h"
#include "platform/gfx/picture.h"
#include "platform/spell/spell_checker.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/messages.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/embedded_object.h"
#include "richtext/document/image_object.h"
#include "richtext/document/object_environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_commands.h"
#include "richtext/editor/rich_text.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_routines.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/word_check.h"

namespace wuz {

namespace {

// The attribute ids whose colours the three selectors show.
constexpr int kFontColourAttr = 8;
constexpr int kBackgroundColourAttr = 9;
constexpr int kParagraphColourAttr = 51;

// Symbols of the symbol dialog, as characters of the system's code page (1252).
const std::vector<std::string>& SymbolItems() {
  // The list is built on the first call and then lives until the program ends, so the returned
  // reference stays valid. Each entry is a single byte of that code page, the form in which
  // miInsSymbolClick hands the chosen one to the page.
  static const std::vector<std::string> symbols = {
      "\xA9", "\xAE", "\x99", "\xB0", "\xB1", "\xA7", "\xB6", "\x95", "\x85", "\x80", "\xA3", "\xA5", "\xD7", "\xF7",
  };
  return symbols;
}

// A size in points as the size box writes it: "12", "10.5".
std::string SizeText(double points) {
  // Whole sizes must come out exactly as FontSizeItems spells them, or ItemIndex would not find
  // them: 12.0 gives "12", which is item 2. A size such as 10.5 is 0.5 away from its rounded value
  // and goes on to %g, which writes "10.5" without trailing zeros and keeps six significant
  // digits.
  if (std::fabs(points - std::round(points)) < 1e-9) return std::to_string(static_cast<long long>(std::lround(points)));
  char text[32];
  std::snprintf(text, sizeof text, "%g", points);
  return text;
}


}  // namespace

// ---- TToolCombo ----

TToolCombo::TToolCombo(pw::TComponent* owner) : pw::TCustomControl(owner) {
  SetBounds(0, 0, 120, 21);
  SetColor(pw::clWindow);
}

// OnSelect stays silent here, so the box can follow the caret without formatting the page again.
// An unchanged text returns early and saves the repaint.
void TToolCombo::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  Invalidate();
}

// No index is stored; it is found from the text each time, so it cannot disagree with what the box
// shows. A text outside the list, such as "10.5" in the size box, gives -1.
int TToolCombo::ItemIndex() const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == text_) return static_cast<int>(i);
  return -1;
}

// An index out of range is ignored without telling. The text is set before OnSelect runs because
// the handlers read it back through Text(). Choosing the item already shown still calls OnSelect,
// so the same font can be applied to another selection.
void TToolCombo::Select(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  SetText(items_[static_cast<std::size_t>(index)]);
  if (OnSelect) OnSelect(this);
}

void TToolCombo::Paint() { PaintTextBox(Canvas(), ClientRect(), Color(), Font(), text_); }

// ---- TColourSelector ----

TColourSelector::TColourSelector(pw::TComponent* owner) : pw::TCustomControl(owner) { SetBounds(0, 0, 24, 21); }

void TColourSelector::SetSelectedColour(std::uint32_t colour) {
  if (colour == colour_) return;
  colour_ = colour;
  Invalidate();
}

// The colour is stored first, since mbColourSelectColor reads it from the selector and not from an
// argument. The event also comes when the colour is the one already shown, so it can be applied to
// a new selection.
void TColourSelector::PickColour(std::uint32_t colour) {
  SetSelectedColour(colour);
  if (OnSelectColor) OnSelectColor(this);
}

void TColourSelector::Paint() {
  pw::DeviceContext* dc = Canvas().Handle();
  if (!dc) return;
  const pw::TRect client = ClientRect();
  pw::DrawEdge(*dc, client, pw::EDGE_SUNKEN);
  // kNoColour is a marker and not a colour to paint, so the button face stands in for it.
  const pw::TColor fill = colour_ == kNoColour ? pw::clBtnFace : static_cast<pw::TColor>(colour_);
  // The fill keeps 3 pixels clear on each side for the sunken edge: a client area of 24 by 21
  // leaves a patch of 18 by 15.
  dc->FillRect(pw::Rect(3, 3, client.Right - 3, client.Bottom - 3), {pw::TBrushStyle::bsSolid, fill});
}

// ---- Dialogs ----

TInsertPictureForm::TInsertPictureForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("InsertPictureForm");
  SetCaption("Insert Picture");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetBounds(0, 0, 380, 116);
  Prompt_ = DialogLabel(*this, this, "File name of the picture to insert:", 8, 6, 362);
  FileName_ = new qex::TqexEdit(this);
  FileName_->SetName("FileName");
  FileName_->SetParent(this);
  FileName_->SetBounds(8, 28, 362, 21);
  // The modal results given to the two buttons are what miInsGraphicEmbeddedClick compares after
  // ShowModal; only mrOk goes on to read the file name.
  OkButton_ = DialogButton(*this, this, "OkButton", "OK", pw::mrOk, 180, 60);
  CancelButton_ = DialogButton(*this, this, "CancelButton", "Cancel", pw::mrCancel, 278, 60);
  EndLoading();
}

TInsertSymbolForm::TInsertSymbolForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("InsertSymbolForm");
  SetCaption("Symbol");
  SetBorderStyle(pw::TFormBorderStyle::bsDialog);
  SetBounds(0, 0, 300, 100);
  Symbols_ = new TDropDownList(this);
  Symbols_->SetName("Symbols");
  Symbols_->SetParent(this);
  Symbols_->SetBounds(8, 12, 282, 21);
  for (const std::string& symbol : SymbolItems()) Symbols_->AddItem(symbol);
  // A symbol is chosen from the start, so pressing OK at once inserts the first one.
  Symbols_->SetItemIndex(0);
  OkButton_ = DialogButton(*this, this, "OkButton", "OK", pw::mrOk, 100, 44);
  CancelButton_ = DialogButton(*this, this, "CancelButton", "Cancel", pw::mrCancel, 198, 44);
  EndLoading();
}

std::string TInsertSymbolForm::Symbol() const { return Symbols_->Text(); }

pw::WideString LinkCodeText(const pw::WideString& text, const pw::WideString& target) {
  // Only a text of exactly three characters is rewritten. With the target "intro", both "[a]" and
  // "[A]" become "[a intro]". That result is longer than three characters, so passing it through
  // again leaves it alone.
  if (text.size() != 3 || text[0] != u'[' || (text[1] != u'a' && text[1] != u'A') || text[2] != u']') return text;
  return u"[a " + target + u"]";
}

void TPageEditTools::ViewPageTextObjGetTextEx(qz::TQZTextObj* object, pw::WideString& text) {
  // The incoming text is the default and stays as it is for a null object, for one that is not a
  // hyperlink, or when the cast fails. Only the text to be shown is replaced; the object itself is
  // const and keeps its content.
  if (object == nullptr || object->ObjType != qz::qzobjHyperlink) return;
  const auto* link = dynamic_cast<const qz::doc::TQZTextObj*>(object);
  if (link != nullptr) text = LinkCodeText(text, pw::AnsiToWide(link->GetSource()));
}

const std::vector<std::string>& FontSizeItems() {
  static const std::vector<std::string> sizes = {"8", "10", "12", "14", "18", "24", "36"};
  return sizes;
}

std::vector<std::string> FontBoxItems() {
  std::vector<std::string> fonts(pw::InstalledFontFamilies());
  // The names pages are written with, drawn by their installed look-alikes.
  for (const char* standard : {"Arial", "Courier New", "Times New Roman"})
    if (std::find(fonts.begin(), fonts.end(), standard) == fonts.end()) fonts.emplace_back(standard);
  const auto lower = [](std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed. Lowering serves the comparison only; the names
    // keep their own spelling in the list.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::sort(fonts.begin(), fonts.end(), [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  return fonts;
}

// ---- TPageEditTools ----

TPageEditTools::TPageEditTools(TqexWUZVForm& viewer, pw::TWinControl* format_bar, pw::TPopupMenu& document_menu,
                               pw::TPopupMenu& tables_menu)
    : pw::TComponent(&viewer), viewer_(viewer) {
  SetName("PageEditTools");
  // This is the x position of the next control. Each call of place puts a control there and moves
  // on by its width plus 2, so the order of the calls is the order on the toolbar. The style
  // buttons land at 2, 28 and 54, and the font box at 80.
  int left = 2;
  const auto place = [&](pw::TControl* control, int width) {
    control->SetParent(format_bar);
    control->SetBounds(left, 4, width, 22);
    left += width + 2;
  };
  const auto style_button = [&](const char* name, const char* caption, int tag) {
    auto* button = new qex::TqexButton(this);
    button->SetName(name);
    button->SetCaption(caption);
    // The tag carries the style bit itself, so one StyleButtonClick serves all three buttons and
    // needs no table of names.
    button->Tag = tag;
    button->OnClick = [this](pw::TObject* s) { StyleButtonClick(s); };
    place(button, 24);
    return button;
  };
  mbBold_ = style_button("mbBold", "B", qz::editor::afsBoldBit);
  mbItalic_ = style_button("mbItalic", "I", qz::editor::afsItalicBit);
  mbUnderline_ = style_button("mbUnderline", "U", qz::editor::afsUnderlineBit);

  mbFonts_ = new TToolCombo(this);
  mbFonts_->SetName("mbFonts");
  for (const std::string& font : FontBoxItems()) mbFonts_->AddItem(font);
  mbFonts_->OnSelect = [this](pw::TObject* s) { mbFontsSelectFontName(s); };
  place(mbFonts_, 130);
  mbSize_ = new TToolCombo(this);
  mbSize_->SetName("mbSize");
  for (const std::string& size : FontSizeItems()) mbSize_->AddItem(size);
  mbSize_->OnSelect = [this](pw::TObject* s) { mbSizeItemClick(s); };
  place(mbSize_, 40);
  // The tag tells mbColourSelectColor which colour to set: 1 for text, 2 for background, 3 for
  // paragraph. A further selector needs its own tag and a case in that switch.
  const auto colour = [&](const char* name, int tag) {
    auto* selector = new TColourSelector(this);
    selector->SetName(name);
    selector->Tag = tag;
    selector->OnSelectColor = [this](pw::TObject* s) { mbColourSelectColor(s); };
    place(selector, 24);
    return selector;
  };
  mbFontColour_ = colour("mbFontColour", 1);
  mbBackgroundColour_ = colour("mbBackgroundColour", 2);
  mbParagraphColour_ = colour("mbParagraphColour", 3);
  const auto history_button = [&](const char* name, const char* caption, bool undo) {
    auto* button = new qex::TqexButton(this);
    button->SetName(name);
    button->SetCaption(caption);
    // The flag is captured by value because the handler runs long after this constructor and its
    // parameters are gone.
    button->OnClick = [this, undo](pw::TObject*) { UndoButtonClick(undo); };
    place(button, 44);
    return button;
  };
  mbUndo_ = history_button("mbUndo", "Undo", true);
  mbRedo_ = history_button("mbRedo", "Redo", false);
  // After the last button left stands at 424, so the bar becomes 426 wide. This must follow every
  // call of place, or the bar would be cut short.
  format_bar->SetWidth(left + 2);

  // Format menu.
  puFormat_ = new pw::TPopupMenu(this);
  AddItem(*puFormat_, "miFont", "&Font...", [this](pw::TObject* s) { miFontClick(s); });
  AddItem(*puFormat_, "miParagraph", "&Paragraph", [this](pw::TObject* s) { miParagraphClick(s); });
  AddItem(*puFormat_, "miNumbering", "&Numbering", [this](pw::TObject* s) { miNumberingClick(s); });
  AddItem(*puFormat_, "Lowercase1", "Lowercase", [this](pw::TObject*) { viewer_.PageMarks().AlterTextCase(false); });
  AddItem(*puFormat_, "Uppercase1", "Uppercase", [this](pw::TObject*) { viewer_.PageMarks().AlterTextCase(true); });

  // Edit menu: the clipboard and the selection of the page being edited.
  puEdit_ = new pw::TPopupMenu(this);
  // The test is copied into the handlers and runs at each click, not when the menu is built, so it
  // sees the mode the page is in by then. Copy and Select All do without it, as they do not alter
  // the text.
  const auto editing = [this] { return viewer_.EditMode() && !viewer_.ViewPage().GetReadonly(); };
  AddItem(*puEdit_, "miCut", "Cu&t", [this, editing](pw::TObject*) {
    if (!editing()) return;
    viewer_.ViewPage().CutToClipboard();
    AfterChange();
  });
  AddItem(*puEdit_, "miCopy", "&Copy", [this](pw::TObject*) { viewer_.ViewPage().CopyToClipboard(); });
  AddItem(*puEdit_, "miPaste", "&Paste", [this, editing](pw::TObject*) {
    if (!editing()) return;
    viewer_.ViewPage().PasteFromClipboard();
    AfterChange();
  });
  AddItem(*puEdit_, "miSelectAll", "Select &All", [this](pw::TObject*) { viewer_.ViewPage().SelectAll(); });

  // Tables menu: the editor's table commands by their item numbers, then the border dialog.
  struct TableItem {
    const char* name;
    const char* caption;
    int item;
  };
  // The rows stand in menu order, while the numbers are the editor's own and follow no order here.
  // A new row needs the right number, as TableCommandClick passes it on unchecked.
  static constexpr TableItem kTableItems[] = {
      {"miInsertTable", "Insert Table...", 1}, {"miInsertRow", "Insert Row", 8},
      {"miDeleteRow", "Delete Row", 9},        {"miInsertColumn", "Insert Column", 11},
      {"miDeleteColumn", "Delete Column", 10}, {"miMergeCells", "Merge Cells", 14},
      {"miSplitCells", "Split Cells", 13},     {"miSelectRow", "Select Row", 7},
      {"miSelectColumn", "Select Column", 12},
  };
  for (const TableItem& table : kTableItems)
    AddItem(tables_menu, table.name, table.caption, [this, item = table.item](pw::TObject*) { TableCommandClick(item); });
  AddItem(tables_menu, "miTableBorders", "Table Borders", [this](pw::TObject* s) { miTableBordersClick(s); });

  // Document menu.
  AddItem(document_menu, "SpellCheck1", "Spell Check", [this](pw::TObject* s) { SpellCheck1Click(s); });
  AddItem(document_menu, "miInsGraphicEmbedded", "Graphic", [this](pw::TObject* s) { miInsGraphicEmbeddedClick(s); });
  AddItem(document_menu, "miInsSymbol", "Symbol", [this](pw::TObject* s) { miInsSymbolClick(s); });
  AddItem(document_menu, "miInsHLine", "Horizontal line", [this](pw::TObject* s) { miInsHLineClick(s); });
  AddItem(document_menu, "miPageSetup", "Page Set-up", [this](pw::TObject*) {
    qz::editor::TQZRichText& page = viewer_.ViewPage();
    if (!viewer_.EditMode() || page.GetReadonly()) return;
    // A true result from the dialog is what counts as a change; otherwise the page is not reported
    // as changed.
    if (page.OpenDialog(qz::editor::qzdiaPageSetup)) AfterChange();
  });
  AddItem(document_menu, "BlankPage", "Clear", [this](pw::TObject* s) { BlankPageClick(s); });

  qz::editor::TQZRichText& page = viewer_.ViewPage();
  // The next two handlers keep the toolbar in step with the caret: this one refreshes the colours,
  // the other the font name and size. All four handlers hold a plain pointer to these tools, so
  // none may be called once the tools are gone.
  page.OnChangeCursorPos = [this](pw::TObject* s) { ViewPageChangeCursorPos(s); };
  page.OnCharacterAttrChange = [this](pw::TObject* s, qz::editor::TQZSetModeControl* set_mode) {
    ViewPageCharacterAttrChange(s, set_mode);
  };
  page.OnKeyDown = [this](pw::TObject* s, std::uint16_t& key, pw::TShiftState shift) {
    ViewPageKeyDown(s, key, shift);
  };
  page.Engine().OnTextObjGetTextEx = [this](pw::TCanvas*, qz::TQZTextObj* object, pw::WideString& text, int&, int&,
                                            qz::TQZTextObj*&, int, int) { ViewPageTextObjGetTextEx(object, text); };
}

// The viewer lets go of the editor's handlers before its components are freed.
TPageEditTools::~TPageEditTools() = default;

pw::TMenuItem* TPageEditTools::AddItem(pw::TPopupMenu& menu, const std::string& name, const std::string& caption,
                                       pw::TNotifyEvent on_click) {
  pw::TMenuItem* item = menu.AddItem(caption, std::move(on_click));
  item->SetName(name);
  // Items of all the menus share this one list, so a name must be unique across them; for a
  // duplicate, MenuItem returns the one added first.
  items_.push_back(item);
  return item;
}

pw::TMenuItem* TPageEditTools::MenuItem(const std::string& name) const {
  for (pw::TMenuItem* item : items_)
    if (item->Name() == name) return item;
  return nullptr;
}

// Handlers call this as their last step, after the page has been altered. Those that find nothing
// to do return earlier, so a cancelled format dialog does not report a change.
void TPageEditTools::AfterChange() {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  page.ContentChanged();
  page.DoChange();
}

void TPageEditTools::UndoButtonClick(bool undo) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  if (!viewer_.EditMode() || page.GetReadonly()) return;
  if (undo)
    page.Undo();
  else
    page.Redo();
  // The keys stay with the page, as after Ctrl+Z.
  if (page.CanFocus()) page.SetFocus();
}

void TPageEditTools::StyleButtonClick(pw::TObject* sender) {
  auto* button = dynamic_cast<qex::TqexButton*>(sender);
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  if (button == nullptr || !viewer_.EditMode() || !page.CanEdit()) return;
  const auto bit = static_cast<std::uint16_t>(button->Tag);
  qz::editor::TQZSetModeControl& set_mode = page.SetMode();
  // The second argument is the new state: a bit that is clear now is switched on, and one that is
  // set is switched off. Only this button's bit is passed, so with bold and italic both on, the
  // bold button asks for bold alone to go.
  set_mode.SetStyles(bit, (set_mode.GetStyles() & bit) == 0);
  AfterChange();
}

void TPageEditTools::mbFontsSelectFontName(pw::TObject*) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  if (!viewer_.EditMode() || mbFonts_->Text().empty()) return;
  page.SetMode().SetFontName(mbFonts_->Text());
  AfterChange();
}

void TPageEditTools::mbSizeItemClick(pw::TObject*) {
  if (!viewer_.EditMode()) return;
  const std::string& text = mbSize_->Text();
  char* end = nullptr;
  const double points = std::strtod(text.c_str(), &end);
  // The whole text has to be a number: "10.5" is taken, while "12pt" stops at the "p" and is
  // ignored. The empty text needs its own test because strtod would also end at its terminator.
  // Writing !(points > 0) rejects zero, negative values and NaN alike.
  if (text.empty() || end == nullptr || *end != '\0' || !(points > 0)) return;
  viewer_.ViewPage().SetMode().SetFontSize(points);
  AfterChange();
}

void TPageEditTools::mbColourSelectColor(pw::TObject* sender) {
  auto* selector = dynamic_cast<TColourSelector*>(sender);
  if (selector == nullptr || !viewer_.EditMode() || selector->SelectedColour() == TColourSelector::kNoColour) return;
  qz::editor::TQZSetModeControl& set_mode = viewer_.ViewPage().SetMode();
  // The page's attributes hold an index and not the colour value, so the colour is turned into one
  // first. ViewPageChangeCursorPos goes the other way with ColorOfIndex.
  const int index = set_mode.IndexOfColor(selector->SelectedColour(), true);
  switch (selector->Tag) {
    case 1: set_mode.SetTextColor(index); break;
    case 2: set_mode.SetBGColor(index); break;
    case 3: set_mode.SetParColor(index); break;
    // An unknown tag leaves before AfterChange, since nothing was set.
    default: return;
  }
  AfterChange();
}

void TPageEditTools::ViewPageChangeCursorPos(pw::TObject*) {
  if (!viewer_.EditMode()) return;
  qz::editor::TQZSetModeControl& set_mode = viewer_.ViewPage().SetMode();
  const auto show = [&set_mode](TColourSelector& selector, int id) {
    // A negative index means that no colour is set, and it must not reach ColorOfIndex. The result
    // is shown through SetSelectedColour, which raises no event, so moving the caret does not
    // recolour the text.
    const int index = set_mode.GetAttrValue(id);
    selector.SetSelectedColour(index < 0 ? TColourSelector::kNoColour : set_mode.ColorOfIndex(index));
  };
  show(*mbFontColour_, kFontColourAttr);
  show(*mbBackgroundColour_, kBackgroundColourAttr);
  show(*mbParagraphColour_, kParagraphColourAttr);
}

void TPageEditTools::ViewPageCharacterAttrChange(pw::TObject*, qz::editor::TQZSetModeControl* set_mode) {
  if (!viewer_.EditMode()) return;
  // The attributes handed over with the event come first; the page's own set-mode control is used
  // only when none are given.
  qz::editor::TQZSetModeControl& attrs = set_mode != nullptr ? *set_mode : viewer_.ViewPage().SetMode();
  const std::string font = attrs.GetFontName();
  // SetText is used and not Select, which would call the handler and write the font back to the
  // page. It also lets the box show a font that is not in its list.
  if (mbFonts_->Text() != font) mbFonts_->SetText(font);
  const std::string size = SizeText(attrs.GetFontSize());
  if (mbSize_->Text() != size) mbSize_->SetText(size);
}

void TPageEditTools::ViewPageKeyDown(pw::TObject*, std::uint16_t& key, pw::TShiftState shift) {
  // The shift state must be Ctrl and nothing else, so Ctrl+Shift+B passes through untouched. The
  // key is a key code, which for letters equals the capital, so comparing with 'B' works whatever
  // the case typed.
  if (!viewer_.EditMode() || shift != pw::TShiftState{pw::TShiftStateItem::ssCtrl}) return;
  qex::TqexButton* button = key == 'B' ? mbBold_ : key == 'I' ? mbItalic_ : key == 'U' ? mbUnderline_ : nullptr;
  if (button == nullptr) return;
  // Going through the button runs StyleButtonClick with its own checks on editing. The key is
  // cleared afterwards even if those checks refused the change.
  button->Click();
  key = 0;
}

void TPageEditTools::miFontClick(pw::TObject*) {
  // The editor's font dialog, preset from the attributes where the user is.
  if (viewer_.EditMode()) viewer_.ViewPage().OpenDialog(qz::editor::qzdiaFontSelect);
}

template <class Form>
void TPageEditTools::RunFormatDialog(const char* title) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  if (!viewer_.EditMode() || page.GetReadonly() || !page.CanEdit()) return;
  // The form lives on the stack and has no owner, so it ends with this call and nothing else may
  // free it. Any class used here needs ReadFrom, ShowModal and ApplyTo; ReadFrom comes before
  // ShowModal so that the fields open with the page's values.
  Form dialog(nullptr);
  dialog.ReadFrom(page);
  if (dialog.ShowModal() != pw::mrOk) return;
  std::string why;
  // When the values are refused, the reason is shown, the dialog is not opened again and no change
  // is reported.
  if (!dialog.ApplyTo(page, why)) {
    pw::MessageBox(why, title, pw::MB_OK | pw::MB_ICONERROR);
    return;
  }
  AfterChange();
  if (page.CanFocus()) page.SetFocus();
}

void TPageEditTools::miParagraphClick(pw::TObject*) { RunFormatDialog<TParagraphForm>("Paragraph"); }

void TPageEditTools::miNumberingClick(pw::TObject*) { RunFormatDialog<TNumberingForm>("Bullets and Numbering"); }

void TPageEditTools::miTableBordersClick(pw::TObject*) { RunFormatDialog<TTableBordersForm>("Table Borders"); }

void TPageEditTools::TableCommandClick(int item) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  if (!viewer_.EditMode() || page.GetReadonly() || !page.CanEdit()) return;
  // The table-size picker opens under the Tables button.
  pw::TComponent* anchor = viewer_.FindComponent("mbTables");
  std::uint8_t mode = qz::editor::kQZCmdOn;
  page.ExecuteCommand(anchor != nullptr ? anchor : &page, mode, "", qz::editor::kQZCmdTables, item, 0);
  AfterChange();
  if (page.CanFocus()) page.SetFocus();
}

int TPageEditTools::SpellCheck1Click(pw::TObject*) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  // The result 0 also stands for a check that could not run, here or on a page without a body, so
  // a caller cannot take it as proof that the page has no misspelt words.
  if (viewer_.Speller == nullptr || !viewer_.Speller->HasDictionary()) {
    pw::MessageBox(kNoDictionaryText, viewer_.Caption(), pw::MB_OK | pw::MB_ICONINFORMATION);
    return 0;
  }
  if (page.GetBody() == nullptr) return 0;
  int misspelt = 0;
  for (qz::TParagraph* par = page.GetBody()->FirstPar; par != nullptr; par = par->NextPar()) {
    // EnsureCharAttrs must succeed before CharAttr is indexed below, so a paragraph that is empty
    // or gets no attributes is passed over.
    if (par->CharCount <= 0 || !par->EnsureCharAttrs()) continue;
    const std::u16string_view text(par->Text.data(), static_cast<std::size_t>(par->CharCount));
    const pw::AnsiString ansi = qz::WideToAnsiCP(page.CodePage(), text);
    // One character of the page is one byte of its 8-bit text.
    if (static_cast<int>(ansi.size()) != par->CharCount) continue;
    // Marks from an earlier check are wiped before the new ones are set, so a word corrected since
    // then loses its mark. Every character is also flagged as checked, whether misspelt or not.
    for (int i = 0; i < par->CharCount; ++i)
      par->CharAttr[static_cast<std::size_t>(i)] =
          (par->CharAttr[static_cast<std::size_t>(i)] & ~qz::paint::kCharMisspelt) | qz::paint::kCharSpellChecked;
    for (const pw::TWordSpan& word : viewer_.Speller->Misspellings(ansi)) {
      ++misspelt;
      // A word with Start 4 and Length 3 marks characters 4, 5 and 6. The second bound keeps a
      // span from running past the paragraph's attributes.
      for (int i = word.Start; i < word.Start + word.Length && i < par->CharCount; ++i)
        par->CharAttr[static_cast<std::size_t>(i)] |= qz::paint::kCharMisspelt;
    }
  }
  // Until now the marks are only bits in the attributes; formatting again after the loop brings
  // them to the display in one go.
  page.ReformatAll(false, true);
  // The counted texts begin with a space, so the number is simply put in front: 1 gives "1 word is
  // not in the dictionary" and 3 gives "3 words are not in the dictionary".
  pw::MessageBox(misspelt == 0 ? std::string(kNoMisspeltText)
                               : std::to_string(misspelt) + (misspelt == 1 ? kOneMisspeltText : kSomeMisspeltText),
                 viewer_.Caption(), pw::MB_OK | pw::MB_ICONINFORMATION);
  return misspelt;
}

bool TPageEditTools::InsertPictureFile(const std::string& path, std::string* why) {
  // Every refusal passes through here, so the result is false each time and the reason is written
  // only when the caller asked for one.
  const auto fail = [&](std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return false;
  };
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  if (!viewer_.EditMode() || page.GetReadonly() || !page.CanEdit()) return fail(kPictureNotHere);
  std::error_code error;
  // The overload with an error code reports a missing file without throwing. Asking for the size
  // first lets an oversized file be refused before any of it is read into memory.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size == 0) return fail(kPictureNotRead + path);
  // A file of exactly 33,554,432 bytes is still accepted. The limit also keeps the size well
  // within the 32-bit count that WriteBuffer takes below.
  if (size > kMaxPictureFileSize) return fail(kPictureTooLarge + path);
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(kPictureNotRead + path);
  // The extra parentheses around the first iterator are needed; without them the line would
  // declare a function.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A read that broke off, or a file that changed since its size was taken, shows as a different
  // length and is refused.
  if (bytes.size() != size) return fail(kPictureNotRead + path);
  qz::doc::TQZRTFDataCollection* document = page.GetRTFData();
  // The image belongs to this pointer until it is moved into the document, so each early return
  // below frees it.
  std::unique_ptr<qz::doc::TQZObject> image(qz::doc::QZImageClass()->Create(document));
  if (image == nullptr) return fail(kPictureNotInserted);
  // The file's extension helps the formats that carry no signature of their own (metafiles).
  image->FileExtension = std::filesystem::path(path).extension().string();
  // The path gives the extension with its dot, ".wmf", and the object gets "wmf".
  if (!image->FileExtension.empty()) image->FileExtension.erase(0, 1);
  pw::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing leaves the position at the end, so without this step the loader would find nothing to
  // read.
  stream.SetPosition(0);
  try {
    // Loading can fail by its result, by leaving no graphic or an empty one, or by an exception.
    // All of these become the same reason, so a damaged file is reported and does not throw out of
    // this method.
    if (!image->LoadFromStream(stream) || image->GetGraphic() == nullptr || image->GetGraphic()->Empty())
      return fail(kPictureNotShown + path);
  } catch (const pw::Exception&) {
    return fail(kPictureNotShown + path);
  }
  // If either measure is missing, both are taken from the picture, so that one given side is not
  // paired with an unrelated one.
  if (image->WidthTW <= 0 || image->HeightTW <= 0) image->GetNaturalSize(image->WidthTW, image->HeightTW);
  qz::doc::TQZObjectEnv env(document);
  // Ownership passes with the move, so image must not be used after this line. The page is
  // formatted and reported as changed only when the insertion gave an object back.
  if (env.InsertObjectAtCursor(std::move(image), 0, 0, pw::AnsiString(), pw::AnsiString()) == nullptr)
    return fail(kPictureNotInserted);
  page.ReformatAndPaint();
  AfterChange();
  return true;
}

void TPageEditTools::miInsGraphicEmbeddedClick(pw::TObject*) {
  if (!viewer_.EditMode() || viewer_.ViewPage().GetReadonly()) return;
  TInsertPictureForm dialog(nullptr);
  // Cancelling and confirming an empty name both end quietly; error messages are kept for a file
  // that was really named.
  if (dialog.ShowModal() != pw::mrOk || dialog.FileName().Text().empty()) return;
  std::string why;
  if (!InsertPictureFile(dialog.FileName().Text(), &why))
    pw::MessageBox(why, "Insert Picture", pw::MB_OK | pw::MB_ICONERROR);
}

void TPageEditTools::miInsSymbolClick(pw::TObject*) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  if (!viewer_.EditMode() || page.GetReadonly()) return;
  TInsertSymbolForm dialog(nullptr);
  if (dialog.ShowModal() != pw::mrOk || dialog.Symbol().empty()) return;
  page.InputText(dialog.Symbol());
  AfterChange();
}

void TPageEditTools::miInsHLineClick(pw::TObject*) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  if (!viewer_.EditMode() || page.GetReadonly() || !page.CanEdit()) return;
  qz::doc::TQZObjectEnv env(page.GetRTFData());
  // A null result means that no line was inserted, so the page is neither formatted again nor
  // reported as changed.
  if (env.InsertTextObjAtCursor(qz::qzobjHorizontalLine, false, false) == nullptr) return;
  page.ReformatAndPaint();
  AfterChange();
}

void TPageEditTools::BlankPageClick(pw::TObject*) {
  qz::editor::TQZRichText& page = viewer_.ViewPage();
  page.ClearDocument(true, true, false);
  page.ReformatAll(true, true);
}

}  // namespace wuz
