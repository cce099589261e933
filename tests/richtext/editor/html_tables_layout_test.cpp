// Tables the HTML reader repaired from broken markup are laid out and painted like any other:
// rows without cells, cells without rows, spans past the last column, tables in and after
// cells, and a read that ends inside a table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "richtext/editor/editor_control.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"

namespace qz::editor::testing {
namespace {

using HtmlTablesLayoutTest = EditorTest;

TEST_F(HtmlTablesLayoutTest, RepairedTablesLayOutAndPaint) {
  CountingEditor* editor = AddEditor();
  ShowForm();
  const std::vector<std::string> pages = {
      "<table><tr></tr></table>after",
      "<table><tr><td>a</td></tr><tr></tr></table>",
      "<table><td>no row</td><td colspan=500>wide</td></table>",
      "<table><tr><td rowspan=9>tall</td></tr></table>below",
      "<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>",
      "<table><tr><td>a<table></table>b</td><td><hr><tr>c</table>",
      "<tr><td>stray</td></tr></td></table><td>x",
      "<table border=3 width=200% cellpadding=-4><tr><td width=99999>a<table><tr><td>open",
  };
  for (const std::string& page : pages) {
    editor->LoadFromString(page, "HTML", true);
    pw::Application().ProcessMessages();
    editor->Repaint();
    pw::Application().ProcessMessages();
    EXPECT_GT(editor->Engine().DesktopPageCount(), 0) << page;
  }
}

}  // namespace
}  // namespace qz::editor::testing
