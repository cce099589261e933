// A maker's data grid on a shown headless form over the in-memory dataset: ID (integer),
// Name (string), Notes (memo), Done (Boolean) and Pic (graphic), with helpers to read the
// painted cells and to drive the grid with simulated input.
#ifndef TESTS_CONTROLS_DB_GRID_FIXTURE_H
#define TESTS_CONTROLS_DB_GRID_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/ui/application.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/memory_dataset.h"

namespace qex {

class QexGridTest : public pw::UiTest {
 protected:
  QexGridTest() {
    form->SetBounds(0, 0, 520, 320);
    ds.AddColumn("ID", pw::TFieldType::ftInteger);
    ds.AddColumn("Name", pw::TFieldType::ftString, 30);
    ds.AddColumn("Notes", pw::TFieldType::ftMemo);
    ds.AddColumn("Done", pw::TFieldType::ftBoolean);
    ds.AddColumn("Pic", pw::TFieldType::ftGraphic);
    grid = new TqexDBGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 480, 300);
  }
  ~QexGridTest() override { form.reset(); }

  // Opens the dataset with rows records named "Name 1" ... and links it.
  void Fill(int rows) {
    ds.Open();
    for (int i = 1; i <= rows; ++i) {
      ds.Append();
      ds.FieldByName("ID")->SetAsInteger(i);
      ds.FieldByName("Name")->SetAsString("Name " + std::to_string(i));
      ds.Post();
    }
    ds.First();
    source.SetDataSet(&ds);
    grid->SetDataSource(&source);
  }
  // Shows the form (which ends loading) and paints.
  void Show() {
    ShowForm();
    Run();
  }
  void Run() { pw::Application().ProcessMessages(); }
  void Key(std::uint16_t vk, pw::TShiftState shift = {}) {
    pw::SimulateKey(*form, vk, shift);
    Run();
  }
  void ClickCell(int col, int row, pw::TShiftState shift = {}) {
    const pw::TRect r = grid->CellRect(col, row);
    const int x = r.Left + 3, y = r.Top + 3;
    if (shift.Contains(pw::TShiftStateItem::ssShift)) pw::Application().PostInput(form->Handle(), pw::WM_KEYDOWN, pw::VK_SHIFT);
    if (shift.Contains(pw::TShiftStateItem::ssCtrl)) pw::Application().PostInput(form->Handle(), pw::WM_KEYDOWN, pw::VK_CONTROL);
    pw::WPARAM keys = 0;
    if (shift.Contains(pw::TShiftStateItem::ssShift)) keys |= pw::MK_SHIFT;
    if (shift.Contains(pw::TShiftStateItem::ssCtrl)) keys |= pw::MK_CONTROL;
    pw::SimulateMouseMove(*form, x, y, keys);
    pw::Application().PostInput(form->Handle(), pw::WM_LBUTTONDOWN, pw::MK_LBUTTON | keys, pw::MAKELPARAM(x, y));
    pw::Application().PostInput(form->Handle(), pw::WM_LBUTTONUP, keys, pw::MAKELPARAM(x, y));
    if (shift.Contains(pw::TShiftStateItem::ssCtrl)) pw::Application().PostInput(form->Handle(), pw::WM_KEYUP, pw::VK_CONTROL);
    if (shift.Contains(pw::TShiftStateItem::ssShift)) pw::Application().PostInput(form->Handle(), pw::WM_KEYUP, pw::VK_SHIFT);
    Run();
  }
  std::string Name() { return ds.FieldByName("Name")->AsString(); }
  int RecNo() { return ds.RecNo(); }
  // A pixel of a cell, (dx, dy) from its top-left corner.
  TColor CellPixel(int col, int row, int dx, int dy) {
    const pw::TRect r = grid->CellRect(col, row);
    return At(r.Left + dx, r.Top + dy);
  }
  // How many pixels of a cell have the colour.
  int CountInCell(int col, int row, TColor colour) {
    const pw::TRect r = grid->CellRect(col, row);
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) n += At(x, y) == colour ? 1 : 0;
    return n;
  }
  // Columns of the application's own, for the fields named.
  void UseColumns(const std::vector<std::string>& names) {
    for (const std::string& n : names) grid->Columns().Add()->SetFieldName(n);
  }

  pw::testing::TMemoryDataSet ds;
  pw::TDataSource source;
  TqexDBGrid* grid;
};

}  // namespace qex

#endif  // TESTS_CONTROLS_DB_GRID_FIXTURE_H
