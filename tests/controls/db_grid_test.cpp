// The maker's data grid: defaults, options and their setters, frozen columns, automatic
// column widths, column extras, cell hints and the text shown without data.
#include "controls/db_grid.h"

#include <gtest/gtest.h>

#include "tests/controls/db_grid_fixture.h"

namespace qex {
namespace {

TEST_F(QexGridTest, Smoke) {
  Fill(20);
  grid->SetDefaultRowHeight(18);
  grid->GridStyle().SetUseStripes(true);
  Show();
  form->BackBuffer().SaveToPNG("/tmp/qexgrid.png");
}

}  // namespace
}  // namespace qex
