// Small controls the manual's dialogs are made of: a drop-down list of texts (the selected
// text shows; Up and Down, or Select, choose another item; a click, Alt+Down or F4 open the
// list), a group of check boxes under a
// caption, and a progress bar of 0 to 100 percent; and the makers of the labels and buttons
// the dialogs place.
#ifndef MANUAL_DIALOG_CONTROLS_H
#define MANUAL_DIALOG_CONTROLS_H

#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/ext_controls.h"
#include "platform/ui/form.h"

namespace qex {
class TqexButton;
}

namespace wuz {

// A caption of one line on the form (a panel without a bevel), 18 pixels high: at its left
// edge, or centred as a heading over a column.
pw::TPanel* DialogLabel(pw::TForm& form, pw::TWinControl* parent, const char* caption, int left, int top, int width,
                        bool centred = false);
// A 90 x 25 button that ends the form with its result.
qex::TqexButton* DialogButton(pw::TForm& form, pw::TWinControl* parent, const char* name, const char* caption,
                              int result, int left, int top);
// Paints a sunken box filled with the colour and one line of text inside it, as the drop-down
// boxes show their text.
void PaintTextBox(pw::TCanvas& canvas, const pw::TRect& client, pw::TColor color, const pw::TFont& font,
                  const std::string& text);

class TDropDownList : public pw::TCustomControl {
 public:
  explicit TDropDownList(pw::TComponent* owner);

  const std::vector<std::string>& Items() const { return items_; }
  void AddItem(const std::string& text);
  // Empties the items and the shown text.
  void Clear();
  int ItemIndex() const { return item_index_; }
  // Selects an item (-1 for none) without telling OnSelect.
  void SetItemIndex(int index);
  // The text shown: the selected item's, or empty.
  std::string Text() const;
  // Selects an item as the user does, then tells OnSelect.
  void Select(int index);
  // Opens the list under the box (a click, Alt+Down or F4) and takes the item chosen there.
  void DropDown();

  pw::TNotifyEvent OnSelect;

 protected:
  void Paint() override;
  void KeyDown(std::uint16_t& key, pw::TShiftState shift) override;
  void MouseDown(pw::TMouseButton button, pw::TShiftState shift, int x, int y) override;
  // The focus mark inside the box comes and goes with the focus.
  void CMEnter(pw::TMessage& m) override;
  void CMExit(pw::TMessage& m) override;

 private:
  std::vector<std::string> items_;
  int item_index_ = -1;
};

class TCheckGroup : public pw::TPanel {
 public:
  explicit TCheckGroup(pw::TComponent* owner);

  // One check box per text, none checked; the old ones go.
  void SetItems(const std::vector<std::string>& items);
  int Count() const { return static_cast<int>(boxes_.size()); }
  std::string Item(int index) const;
  bool Checked(int index) const;
  void SetChecked(int index, bool value);

 protected:
  // A group box: an etched frame with the caption standing on its top line at the left.
  void Paint() override;

 private:
  std::vector<pw::TCheckBox*> boxes_;
};

class TProgressBar : public pw::TCustomControl {
 public:
  explicit TProgressBar(pw::TComponent* owner);
  int Position() const { return position_; }
  // Clamped to 0..100.
  void SetPosition(int value);

 protected:
  void Paint() override;

 private:
  int position_ = 0;
};

}  // namespace wuz

#endif  // MANUAL_DIALOG_CONTROLS_H
