// The host main form: a business screen (customers with their details) made of the program's
// controls, without behaviour of its own. It gives the on-line manual a form and controls to
// document: the form's name is the chapter code of its pages, each control's name a page code.
#ifndef APP_HOST_FORM_H
#define APP_HOST_FORM_H

#include "platform/ui/form.h"

namespace pw {
class TCheckBox;
class TMemo;
class TPanel;
class TStringGrid;
}  // namespace pw
namespace qex {
class TluDateTime;
class TqexButton;
class TqexEdit;
}  // namespace qex
namespace kvn {
class TKVNEngine;
}  // namespace kvn
namespace wuz {
class TwuzInvoker;
}  // namespace wuz

namespace pagewell {

class TForm1 : public pw::TForm {
 public:
  explicit TForm1(pw::TComponent* owner);

  // The on-line manual's help invoker: F1 anywhere opens the manual at the current context.
  wuz::TwuzInvoker* Helper = nullptr;
  // The program's engine component: lets a local session use its own configuration path.
  kvn::TKVNEngine* Engine = nullptr;
  pw::TPanel* ToolPanel = nullptr;
  qex::TqexButton* NewButton = nullptr;
  qex::TqexButton* SaveButton = nullptr;
  qex::TqexButton* DeleteButton = nullptr;
  pw::TStringGrid* CustomerGrid = nullptr;
  pw::TPanel* DetailPanel = nullptr;
  qex::TqexEdit* NameEdit = nullptr;
  qex::TqexEdit* CityEdit = nullptr;
  qex::TluDateTime* NextCallEdit = nullptr;
  pw::TCheckBox* ActiveCheck = nullptr;
  pw::TMemo* NotesMemo = nullptr;

 private:
  // Points the manual at the folder "manual" beside the program.
  void FormCreate();
};

}  // namespace pagewell

#endif  // APP_HOST_FORM_H
