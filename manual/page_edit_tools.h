// The viewer's editing tools that act on the page itself: the style buttons (bold, italic,
// underline), the font name and size boxes and the three colour selectors of the format
// toolbar, which follow the attributes at the caret; the Format menu (font, paragraph,
// numbering, case change), the Tables menu (insert a table, rows, columns, merge and split
// cells, borders) and the Document menu's spell check, insertions (picture, symbol, horizontal
// line), page set-up and Clear.
// Every change goes through the editor's set-mode control and then through the editor's
// change handling, so the page counts as modified and Post writes it.
#ifndef MANUAL_PAGE_EDIT_TOOLS_H
#define MANUAL_PAGE_EDIT_TOOLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/ansi_string.h"
#include "platform/ui/component.h"
#include "platform/ui/control.h"
#include "platform/ui/form.h"

namespace pw {
class TMenuItem;
class TPanel;
class TPopupMenu;
class TWinControl;
}  // namespace pw

namespace qex {
class TqexButton;
class TqexEdit;
}  // namespace qex

namespace qz {
class TQZTextObj;
}
namespace qz::editor {
class TQZSetModeControl;
}

namespace wuz {

class TqexWUZVForm;

// A box of texts with a free text of its own: choosing an item (Select) makes it the text and
// tells OnSelect; SetText shows any text without telling.
class TToolCombo : public pw::TCustomControl {
 public:
  explicit TToolCombo(pw::TComponent* owner);
  const std::vector<std::string>& Items() const { return items_; }
  void AddItem(const std::string& text) { items_.push_back(text); }
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text) override;
  int ItemIndex() const;
  void Select(int index);
  pw::TNotifyEvent OnSelect;

 protected:
  void Paint() override;

 private:
  std::vector<std::string> items_;
  std::string text_;
};

// A colour selector: shows a colour (kNoColour: none) and tells OnSelectColor when the user
// picks one.
class TColourSelector : public pw::TCustomControl {
 public:
  static constexpr std::uint32_t kNoColour = 0xFFFFFFFF;
  explicit TColourSelector(pw::TComponent* owner);
  std::uint32_t SelectedColour() const { return colour_; }
  // Shows a colour without telling.
  void SetSelectedColour(std::uint32_t colour);
  // Picks a colour as the user does.
  void PickColour(std::uint32_t colour);
  int Tag = 0;
  pw::TNotifyEvent OnSelectColor;

 protected:
  void Paint() override;

 private:
  std::uint32_t colour_ = kNoColour;
};

class TDropDownList;

// The insert-picture dialog: the name of a picture file.
class TInsertPictureForm : public pw::TForm {
 public:
  explicit TInsertPictureForm(pw::TComponent* owner);
  // The line above the field that says what to type.
  pw::TPanel& Prompt() const { return *Prompt_; }
  qex::TqexEdit& FileName() const { return *FileName_; }
  qex::TqexButton& OkButton() const { return *OkButton_; }
  qex::TqexButton& CancelButton() const { return *CancelButton_; }

 private:
  pw::TPanel* Prompt_ = nullptr;
  qex::TqexEdit* FileName_ = nullptr;
  qex::TqexButton* OkButton_ = nullptr;
  qex::TqexButton* CancelButton_ = nullptr;
};

// The symbol dialog: one of the symbols to insert at the caret.
class TInsertSymbolForm : public pw::TForm {
 public:
  explicit TInsertSymbolForm(pw::TComponent* owner);
  TDropDownList& Symbols() const { return *Symbols_; }
  qex::TqexButton& OkButton() const { return *OkButton_; }
  qex::TqexButton& CancelButton() const { return *CancelButton_; }
  // The chosen symbol as a character of the system's code page; empty for none.
  std::string Symbol() const;

 private:
  TDropDownList* Symbols_ = nullptr;
  qex::TqexButton* OkButton_ = nullptr;
  qex::TqexButton* CancelButton_ = nullptr;
};

// The display text of a link code: "[a]" (any case) becomes "[a " + the link's target + "]", so
// that link codes show where they lead; any other text stays.
pw::WideString LinkCodeText(const pw::WideString& text, const pw::WideString& target);

// The sizes the size box offers.
const std::vector<std::string>& FontSizeItems();
// The fonts the font box offers: every family installed, and the names Arial, Courier New and
// Times New Roman that pages are written with, in the order of their names.
std::vector<std::string> FontBoxItems();
// The largest picture file the insert-picture dialog reads.
inline constexpr std::uintmax_t kMaxPictureFileSize = 32u * 1024u * 1024u;
// Why a picture file was not inserted (the file's path follows the first three).
inline constexpr const char* kNoDictionaryText =
    "No spelling dictionary is installed, so the page was not checked. Install a Hunspell dictionary "
    "(for English, the hunspell-en-us package) and try again.";
inline constexpr const char* kNoMisspeltText = "No misspelt words were found.";
inline constexpr const char* kOneMisspeltText = " word is not in the dictionary; it is underlined on the page.";
inline constexpr const char* kSomeMisspeltText = " words are not in the dictionary; they are underlined on the page.";
inline constexpr const char* kPictureNotRead = "The picture file could not be read: ";
inline constexpr const char* kPictureTooLarge = "The picture file is larger than 32 MB: ";
inline constexpr const char* kPictureNotShown = "The file is no PNG, JPEG, GIF, BMP, WMF or EMF picture: ";
inline constexpr const char* kPictureNotHere = "The picture cannot be inserted here: the page is not open for editing.";
inline constexpr const char* kPictureNotInserted = "The picture could not be inserted at the caret.";

class TPageEditTools : public pw::TComponent {
 public:
  // Builds the format controls on the toolbar, the Format menu, and the items of the
  // Document and Tables menus.
  TPageEditTools(TqexWUZVForm& viewer, pw::TWinControl* format_bar, pw::TPopupMenu& document_menu,
                 pw::TPopupMenu& tables_menu);
  ~TPageEditTools() override;

  qex::TqexButton& mbBold() const { return *mbBold_; }
  qex::TqexButton& mbItalic() const { return *mbItalic_; }
  qex::TqexButton& mbUnderline() const { return *mbUnderline_; }
  TToolCombo& mbFonts() const { return *mbFonts_; }
  TToolCombo& mbSize() const { return *mbSize_; }
  TColourSelector& mbFontColour() const { return *mbFontColour_; }
  TColourSelector& mbBackgroundColour() const { return *mbBackgroundColour_; }
  TColourSelector& mbParagraphColour() const { return *mbParagraphColour_; }
  qex::TqexButton& mbUndo() const { return *mbUndo_; }
  qex::TqexButton& mbRedo() const { return *mbRedo_; }
  pw::TPopupMenu& puFormat() const { return *puFormat_; }
  pw::TPopupMenu& puEdit() const { return *puEdit_; }
  // The menu items these tools made, by name; nullptr for none.
  pw::TMenuItem* MenuItem(const std::string& name) const;

  // Handlers.
  void mbFontsSelectFontName(pw::TObject* sender);
  void mbSizeItemClick(pw::TObject* sender);
  void mbColourSelectColor(pw::TObject* sender);
  // A style button flips its style (bold, italic, underline) on the selection.
  void StyleButtonClick(pw::TObject* sender);
  // The Undo and Redo buttons take back or do again the page's last edit.
  void UndoButtonClick(bool undo);
  void ViewPageChangeCursorPos(pw::TObject* sender);
  void ViewPageCharacterAttrChange(pw::TObject* sender, qz::editor::TQZSetModeControl* set_mode);
  // In edit mode, Ctrl+B, Ctrl+I and Ctrl+U press the style buttons; the key is consumed.
  void ViewPageKeyDown(pw::TObject* sender, std::uint16_t& key, pw::TShiftState shift);
  void miFontClick(pw::TObject* sender);
  // The paragraph, numbering and table-border dialogs; a value out of range is said and
  // changes nothing.
  void miParagraphClick(pw::TObject* sender);
  void miNumberingClick(pw::TObject* sender);
  void miTableBordersClick(pw::TObject* sender);
  // A command of the editor's table group (insert table, rows, columns, merge, split) on the
  // page being edited.
  void TableCommandClick(int item);
  // Checks every word of the page now and marks the misspelt ones; returns their number.
  int SpellCheck1Click(pw::TObject* sender);
  void miInsGraphicEmbeddedClick(pw::TObject* sender);
  void miInsSymbolClick(pw::TObject* sender);
  void miInsHLineClick(pw::TObject* sender);
  void BlankPageClick(pw::TObject* sender);
  // The editor asks for the display text of a text object: link codes show their targets.
  void ViewPageTextObjGetTextEx(qz::TQZTextObj* object, pw::WideString& text);

  // Inserts the picture of a file at the caret; false (nothing inserted) when the page is
  // read-only or the file is missing, too large or not a picture, with the reason in why.
  bool InsertPictureFile(const std::string& path, std::string* why = nullptr);

 private:
  pw::TMenuItem* AddItem(pw::TPopupMenu& menu, const std::string& name, const std::string& caption,
                         pw::TNotifyEvent on_click);
  void AfterChange();
  // Shows a format dialog preset from the page and applies it when confirmed.
  template <class Form>
  void RunFormatDialog(const char* title);

  TqexWUZVForm& viewer_;
  qex::TqexButton* mbBold_ = nullptr;
  qex::TqexButton* mbItalic_ = nullptr;
  qex::TqexButton* mbUnderline_ = nullptr;
  TToolCombo* mbFonts_ = nullptr;
  TToolCombo* mbSize_ = nullptr;
  TColourSelector* mbFontColour_ = nullptr;
  TColourSelector* mbBackgroundColour_ = nullptr;
  TColourSelector* mbParagraphColour_ = nullptr;
  qex::TqexButton* mbUndo_ = nullptr;
  qex::TqexButton* mbRedo_ = nullptr;
  pw::TPopupMenu* puFormat_ = nullptr;
  pw::TPopupMenu* puEdit_ = nullptr;
  std::vector<pw::TMenuItem*> items_;
};

}  // namespace wuz

#endif  // MANUAL_PAGE_EDIT_TOOLS_H
