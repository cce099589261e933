// The host screen, built in code: a tool bar of buttons above a customer grid, and the
// selected customer's details beside it.
#include "app/host_form.h"

#include <cstdlib>
#include <iterator>
#include <string>

#include "controls/buttons.h"
#include "controls/date_time_edit.h"
#include "controls/flat_edit.h"
#include "dbengine/session/engine_component.h"
#include "manual/dialog_controls.h"
#include "manual/help_invoker.h"
#include "platform/packs/string_grid.h"
#include "platform/sys/system_info.h"
#include "platform/ui/edit.h"
#include "platform/ui/ext_controls.h"

namespace pagewell {
namespace {

template <typename T>
T* Make(pw::TComponent* owner, pw::TWinControl* parent, const char* name, int left, int top, int width, int height) {
  auto* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

qex::TqexButton* MakeButton(pw::TComponent* owner, pw::TWinControl* parent, const char* name, const char* caption, int left) {
  auto* b = Make<qex::TqexButton>(owner, parent, name, left, 6, 90, 28);
  b->SetCaption(caption);
  return b;
}

// The width of the names left of the detail boxes.
constexpr int kLabelWidth = 64;

// The book of this program's pages in the manual.
constexpr char kBook[] = "Pagewell";

// The password the viewer asks for before a deletion: PAGEWELL_DELETE_PASSWORD when it is set,
// else the sample's own.
std::string DeletePassword() {
  const char* setting = std::getenv("PAGEWELL_DELETE_PASSWORD");
  return setting != nullptr ? std::string(setting) : std::string("helpdesk");
}

struct Customer {
  const char* code;
  const char* name;
  const char* city;
};

constexpr Customer kCustomers[] = {
    {"C001", "Abbott Supplies", "Leeds"},   {"C002", "Birch & Sons", "York"},
    {"C003", "Carter Freight", "Hull"},     {"C004", "Dunmore Bakery", "Ripon"},
    {"C005", "Ellis Hardware", "Selby"},    {"C006", "Fenwick Print", "Otley"},
};

}  // namespace

TForm1::TForm1(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("Form1");
  SetCaption("Pagewell - Customers");
  SetBounds(10, 10, 620, 420);
  SetKeyPreview(false);

  Helper = new wuz::TwuzInvoker(this);
  Helper->SetName("Helper");
  Helper->SetBook(kBook);
  Helper->SetShowBooks(kBook);
  Helper->SetUser("Demo");
  Helper->SetEditLevel(2);
  Helper->SetCheck(DeletePassword());
  Helper->SetEnabled(true);

  Engine = new kvn::TKVNEngine(this);
  Engine->SetName("Engine");
  Engine->SetUseLocalSessionEngineSettings(true);

  ToolPanel = Make<pw::TPanel>(this, this, "ToolPanel", 0, 0, 620, 40);
  NewButton = MakeButton(this, ToolPanel, "NewButton", "New", 8);
  SaveButton = MakeButton(this, ToolPanel, "SaveButton", "Save", 104);
  DeleteButton = MakeButton(this, ToolPanel, "DeleteButton", "Delete", 200);

  CustomerGrid = Make<pw::TStringGrid>(this, this, "CustomerGrid", 8, 48, 280, 364);
  CustomerGrid->SetColCount(3);
  CustomerGrid->SetRowCount(1 + static_cast<int>(std::size(kCustomers)));
  CustomerGrid->SetFixedRows(1);
  CustomerGrid->SetColWidths(0, 50);
  CustomerGrid->SetColWidths(1, 140);
  CustomerGrid->SetColWidths(2, 80);
  CustomerGrid->SetCells(0, 0, "Code");
  CustomerGrid->SetCells(1, 0, "Name");
  CustomerGrid->SetCells(2, 0, "City");
  int row = 1;
  for (const Customer& c : kCustomers) {
    CustomerGrid->SetCells(0, row, c.code);
    CustomerGrid->SetCells(1, row, c.name);
    CustomerGrid->SetCells(2, row, c.city);
    ++row;
  }

  DetailPanel = Make<pw::TPanel>(this, this, "DetailPanel", 296, 48, 316, 364);
  // Each box stands right of its name; the check box names itself.
  constexpr int kBoxLeft = 12 + kLabelWidth;
  // A name stands level with the text at the top of its box.
  const auto name = [this](const char* caption, int top) {
    wuz::DialogLabel(*this, DetailPanel, caption, 12, top + 1, kLabelWidth - 4);
  };
  constexpr int kBoxWidth = 304 - kBoxLeft;
  name("Name", 12);
  NameEdit = Make<qex::TqexEdit>(this, DetailPanel, "NameEdit", kBoxLeft, 12, kBoxWidth, 24);
  NameEdit->SetText(kCustomers[0].name);
  name("City", 44);
  CityEdit = Make<qex::TqexEdit>(this, DetailPanel, "CityEdit", kBoxLeft, 44, kBoxWidth, 24);
  CityEdit->SetText(kCustomers[0].city);
  name("Next call", 76);
  NextCallEdit = Make<qex::TluDateTime>(this, DetailPanel, "NextCallEdit", kBoxLeft, 76, 160, 24);
  ActiveCheck = Make<pw::TCheckBox>(this, DetailPanel, "ActiveCheck", kBoxLeft, 108, 160, 24);
  ActiveCheck->SetCaption("Active customer");
  ActiveCheck->SetChecked(true);
  name("Notes", 140);
  NotesMemo = Make<pw::TMemo>(this, DetailPanel, "NotesMemo", kBoxLeft, 140, kBoxWidth, 212);

  FormCreate();
}

void TForm1::FormCreate() {
  const std::string program = pw::GetModuleFileName();
  Helper->SetOLMDir(program.substr(0, program.rfind('/') + 1) + "manual");
}

}  // namespace pagewell
