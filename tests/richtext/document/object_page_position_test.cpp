// Placing objects at a point of a page (the paragraph found on the page record takes the
// object, the offsets become twips, one undo group brings everything back), the document's
// modified flag as the object operations set it, and the block's undo switch while an object
// goes in by class name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "richtext/document/document_undo.h"
#include "richtext/document/image_object.h"
#include "richtext/document/object_environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/formatting/virt_page.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

class ObjectPagePlaceTest : public DocumentTest {
 protected:
  ObjectPagePlaceTest() {
    props.XResolution = 600;
    props.YResolution = 600;
    document.UndoRecorder = &undo;
    undo.RedoOption = true;
    body->Undo = 1;
    body->Clear(true);
    alpha = Top(body, u"Alpha");
    beta = Top(body, u"Beta");
    gamma = Top(body, u"Gamma");
    table = Table(body, {{u"c1", u"c2"}});
    cursor.SetRTFDataBlock(body);
    // Page 0 holds Alpha and Beta, page 1 Gamma and the table (layout pixels at 600 dpi).
    auto first = std::make_unique<fmt::TQZVirtPage>(body);
    first->AddLine(PageLine(alpha, 100));
    first->AddLine(PageLine(beta, 400));
    auto second = std::make_unique<fmt::TQZVirtPage>(body);
    second->AddLine(PageLine(gamma, 80));
    second->AddLine(PageLine(table->FirstChild->FirstChild, 500));
    pageOne = first.get();
    pageTwo = second.get();
    body->Pages().Add(std::move(first));
    body->Pages().Add(std::move(second));
  }
  ~ObjectPagePlaceTest() override { document.UndoRecorder = nullptr; }

  static fmt::TQZVirtPageLineInfo PageLine(TParagraph* par, int y) {
    fmt::TQZVirtPageLineInfo line;
    line.Par = par;
    line.Y = y;
    line.X = 100;
    line.Width = 4000;
    line.Height = 200;
    return line;
  }

  // A picture at Alpha[2], placed relative to its paragraph.
  TQZTextObj* Picture() {
    cursor.PlaceCaret(alpha, 2);
    TQZTextObj* obj = env.InsertObjectAtCursor(std::make_unique<TQZOImage>(&document), 400, 300, "pic", "");
    if (obj != nullptr) {
      obj->SetPositionMode(1);
      obj->SetRelX(15);
      obj->SetRelY(25);
      obj->SetWrap(4);
    }
    return obj;
  }

  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
  TQZDocumentUndo undo{&document};
  TQZObjectEnv env{&document};
  TParagraph* alpha = nullptr;
  TParagraph* beta = nullptr;
  TParagraph* gamma = nullptr;
  TParagraph* table = nullptr;
  fmt::TQZVirtPage* pageOne = nullptr;
  fmt::TQZVirtPage* pageTwo = nullptr;
};

TEST_F(ObjectPagePlaceTest, WorkedCaseMovesToTheParagraphAboveAndUndoesAsOneGroup) {
  TQZTextObj* obj = Picture();
  ASSERT_NE(obj, nullptr);
  undo.ClearUndo();
  document.Modified = false;

  // (1200, 700) on page 0: Beta starts at 400, so the object goes to Beta[0] with y 300
  // pixels below Beta's top; at 600 dpi that is 720 twips, and x 1200 pixels is 2880 twips.
  ASSERT_TRUE(env.MoveObjectToPagePosition(obj, nullptr, 2, 1200, 700, 0));
  EXPECT_EQ(beta->ObjectAt(0), obj);
  EXPECT_EQ(beta->CharCount, 5);
  EXPECT_EQ(alpha->CharCount, 5);
  EXPECT_EQ(obj->RelX(), 2880);
  EXPECT_EQ(obj->RelY(), 720);
  EXPECT_EQ(obj->Wrap(), 2);
  EXPECT_TRUE(document.Modified);

  // One undo takes the whole move back.
  ASSERT_TRUE(undo.Undo());
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 0);
  EXPECT_EQ(beta->CharCount, 4);
  EXPECT_EQ(alpha->CharCount, 6);
  auto* back = dynamic_cast<TQZTextObj*>(alpha->ObjectAt(2));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->RelX(), 15);
  EXPECT_EQ(back->RelY(), 25);
  EXPECT_EQ(back->Wrap(), 4);
  EXPECT_EQ(back->Width, 400);
}

TEST_F(ObjectPagePlaceTest, PlacesByPageAndPositionMode) {
  // A page beyond the last uses the last page: Gamma starts at 80 on page 1.
  TQZTextObj* obj = Picture();
  ASSERT_NE(obj, nullptr);
  ASSERT_TRUE(env.MoveObjectToPagePosition(obj, nullptr, 1, 60, 380, 9));
  EXPECT_EQ(gamma->ObjectAt(0), obj);
  EXPECT_EQ(obj->RelY(), 720);  // 300 pixels below Gamma's top
  EXPECT_EQ(obj->RelX(), 144);

  // Placed relative to the page, y stays measured from the page's top.
  obj->SetPositionMode(2);
  ASSERT_TRUE(env.MoveObjectToPagePosition(obj, nullptr, 1, 0, 450, 0));
  EXPECT_EQ(beta->ObjectAt(0), obj);
  EXPECT_EQ(obj->RelY(), 1080);

  // Above every paragraph start the page's last paragraph takes it with y 0.
  obj->SetPositionMode(1);
  ASSERT_TRUE(env.MoveObjectToPagePosition(obj, nullptr, 1, 0, 50, 0));
  EXPECT_EQ(beta->ObjectAt(0), obj);
  EXPECT_EQ(obj->RelY(), 0);

  // A table given as the target gives its first cell.
  ASSERT_TRUE(env.MoveObjectToPagePosition(obj, table, 1, 0, 0, 0));
  EXPECT_EQ(table->FirstChild->FirstChild->ObjectAt(0), obj);

  // The paragraph the object stands in keeps it at its place.
  TParagraph* cell = table->FirstChild->FirstChild;
  ASSERT_TRUE(env.MoveObjectToPagePosition(obj, cell, 1, 6, 12, 0));
  EXPECT_EQ(cell->ObjectAt(0), obj);
  EXPECT_EQ(obj->RelX(), 14);
  EXPECT_EQ(obj->RelY(), 29);
}

TEST_F(ObjectPagePlaceTest, RefusesWithoutObjectOrPage) {
  EXPECT_FALSE(env.MoveObjectToPagePosition(nullptr, nullptr, 0, 0, 0, 0));
  TQZTextObj* obj = Picture();
  ASSERT_NE(obj, nullptr);
  body->Pages().Clear();
  document.Modified = false;
  EXPECT_FALSE(env.MoveObjectToPagePosition(obj, nullptr, 0, 10, 10, 0));
  EXPECT_EQ(alpha->ObjectAt(2), obj);
  EXPECT_FALSE(document.Modified);
}

TEST_F(ObjectPagePlaceTest, ModifiedFlagFollowsTheOperationsThatChangeTheText) {
  struct Case {
    const char* what;
    bool modified;
    std::function<void(TQZTextObj*)> run;
  } cases[] = {
      {"insert at the caret", true,
       [this](TQZTextObj*) {
         cursor.PlaceCaret(beta, 1);
         env.InsertObjectAtCursor(std::make_unique<TQZOImage>(&document), 10, 10, "", "");
       }},
      {"move within the paragraph", true,
       [this](TQZTextObj* obj) { env.MoveObjectTo(obj, nullptr, 0); }},
      {"move to another paragraph", true,
       [this](TQZTextObj* obj) { env.MoveObjectTo(obj, gamma, 1); }},
      {"move to a page position", true,
       [this](TQZTextObj* obj) { env.MoveObjectToPagePosition(obj, beta, 0, 5, 5, 0); }},
      {"resize", false, [this](TQZTextObj* obj) { env.SetObjectSize(obj, 99, 99); }},
      {"line at the caret", false,
       [this](TQZTextObj*) { env.InsertTextObjAtCursor(qzobjHorizontalLine, false, false); }},
      {"object by class name", false,
       [this](TQZTextObj*) { env.InsertTextObjByClassName("", 0, 0, gamma, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TQZTextObj* obj = Picture();
    ASSERT_NE(obj, nullptr);
    document.Modified = false;
    c.run(obj);
    EXPECT_EQ(document.Modified, c.modified);
  }
}

TEST_F(ObjectPagePlaceTest, InsertByClassNameRecordsUndoOnlyWhileTheEngineDoes) {
  cursor.SetRTFEngine(&engine);
  body->Undo = 0;
  for (const bool engineUndo : {false, true}) {
    SCOPED_TRACE(engineUndo);
    engine.EditOptions = engineUndo ? qzActivateUndo : 0;
    undo.ClearUndo();
    ASSERT_NE(env.InsertTextObjByClassName("TQZOHorzLine", 100, 10, gamma, 1, 0), nullptr);
    EXPECT_EQ(undo.GetUndoStack()->UndoCount(), engineUndo ? 1 : 0);
    EXPECT_EQ(body->Undo, 0);  // the switch gets its old value back
  }
  const int chars = gamma->CharCount;
  ASSERT_TRUE(undo.Undo());
  EXPECT_EQ(gamma->CharCount, chars - 1);
  cursor.SetRTFEngine(nullptr);
}

}  // namespace
}  // namespace qz::doc::testing
