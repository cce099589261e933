// The editor's page set-up dialog: the paper's width and height, its orientation and the four
// margins of the document's page header, typed in millimetres.
#ifndef RICHTEXT_EDITOR_PAGE_SETUP_DIALOG_H
#define RICHTEXT_EDITOR_PAGE_SETUP_DIALOG_H

#include <string>

#include "platform/ui/form.h"

namespace pw {
class TCheckBox;
class TEdit;
}  // namespace pw

namespace qz {
class TQZRTFSectionProps;
}

namespace qz::editor {

// Reads a number typed with at most `decimals` digits after the point (and at most six
// digits in all, an optional sign, blanks around) as that number times 10^decimals, which must
// lie within [lowest, highest]; false for anything else.
bool ParseFixedDecimal(const std::string& text, int decimals, long long lowest, long long highest,
                       long long& scaled);
// Reads millimetres with at most one decimal within [lowest, highest] as twips; false for
// anything else.
bool ParseMillimetres(const std::string& text, int lowest, int highest, int& twips);
// Twips as the dialog shows them, to a tenth of a millimetre: "210", "25.4".
std::string MillimetresText(int twips);

class TPageSetupForm : public pw::TForm {
 public:
  explicit TPageSetupForm(pw::TComponent* owner);
  pw::TEdit& PaperWidth() const { return *fields_[0]; }
  pw::TEdit& PaperHeight() const { return *fields_[1]; }
  pw::TEdit& LeftMargin() const { return *fields_[2]; }
  pw::TEdit& RightMargin() const { return *fields_[3]; }
  pw::TEdit& TopMargin() const { return *fields_[4]; }
  pw::TEdit& BottomMargin() const { return *fields_[5]; }
  // Ticked, the longer side of the paper is its width.
  pw::TCheckBox& Landscape() const { return *landscape_; }

  void ReadFrom(const TQZRTFSectionProps& page);
  // False with the reason, changing nothing, when a field holds no length in range or the
  // margins leave less than a centimetre of the paper.
  bool ApplyTo(TQZRTFSectionProps& page, std::string& why) const;

 private:
  static constexpr int kFields = 6;
  pw::TEdit* fields_[kFields] = {};
  pw::TCheckBox* landscape_ = nullptr;
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_PAGE_SETUP_DIALOG_H
