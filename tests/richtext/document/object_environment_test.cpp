// The object environment: inserting a picture at the caret (replacing a selected one keeps
// its box), turning graphics into objects, resizing and moving objects with undo, and pairs.
#include <gtest/gtest.h>

#include "platform/gfx/bitmap.h"
#include "platform/gfx/picture.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/image_object.h"
#include "richtext/document/object_environment.h"
#include "richtext/document/text_obj.h"
#include "tests/richtext/document/document_fixture.h"

namespace qz::doc::testing {
namespace {

// Runs the object environment on a body with the paragraphs "Alpha" and "Beta", with the caret
// after "Al" and an undo recorder attached. The insertion, replacement and move tests put pictures
// in through InsertPicture and then check the object, the paragraph's length and the caret. An
// object takes up one character, so CharCount shows where it is and whether it went away. The pair
// tests instead place bare text objects by hand to control their types and numbers.
class ObjectEnvTest : public DocumentTest {
 protected:
  ObjectEnvTest() {
    cursor.SetRTFDataBlock(body);
    document.UndoRecorder = &undo;
    undo.RedoOption = true;
    body->Undo = 1;
    body->Clear(true);
    par = Top(body, u"Alpha");
    other = Top(body, u"Beta");
    cursor.SetRTFDataBlock(body);
    cursor.PlaceCaret(par, 2);
  }
  // The recorder is a member here and dies before the document in the base class, which must not
  // keep a pointer to it.
  ~ObjectEnvTest() override { document.UndoRecorder = nullptr; }

  TQZTextObj* InsertPicture(std::int32_t width, std::int32_t height) {
    auto object = std::make_unique<TQZOImage>(&document);
    return env.InsertObjectAtCursor(std::move(object), width, height, "pic", "pic.png");
  }

  TQZRTFDataBlock* body = document.GetOrAddBlock(qzIsBody, qzraOnAllPages, "");
  TQZRTFDataCursor& cursor = document.GetCursor();
  TQZDocumentUndo undo{&document};
  TQZObjectEnv env{&document};
  TParagraph* par = nullptr;
  TParagraph* other = nullptr;
};

TEST_F(ObjectEnvTest, InsertsAtTheCaretWithTheDefaults) {
  env.DefaultWrap = 4;
  env.DefaultPositionMode = 1;
  env.DefaultRelX = 100;
  TQZTextObj* obj = InsertPicture(400, 300);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(par->ObjectAt(2), obj);
  // The five letters of "Alpha" and the new object make six; the caret at 2 moves behind the
  // object to 3.
  EXPECT_EQ(par->CharCount, 6);
  EXPECT_EQ(obj->ObjType, qzobjImage);
  EXPECT_EQ(obj->Width, 400);
  EXPECT_EQ(obj->Height, 300);
  EXPECT_EQ(obj->Wrap(), 4);
  EXPECT_EQ(obj->GetPositionMode(), 1);
  EXPECT_EQ(obj->RelX(), 100);
  EXPECT_EQ(obj->StoredSource(), "pic.png");
  EXPECT_NE(dynamic_cast<TQZOImage*>(obj->GetObjRef()), nullptr);
  EXPECT_EQ(cursor.ActivePar, par);
  EXPECT_EQ(cursor.CaretPos, 3);
}

TEST_F(ObjectEnvTest, ReplacingASelectedPictureKeepsItsWidth) {
  TQZTextObj* old = InsertPicture(200, 100);
  ASSERT_NE(old, nullptr);
  // This wrap differs from the default on purpose, to show that the replacement takes it over from
  // the old picture.
  old->SetWrap(3);
  cursor.PlaceCaret(par, 2);
  cursor.StartSelection(par, 2);
  cursor.ExtendSelection(par, 3, 0);
  cursor.SelectedObject = old;
  TQZTextObj* obj = InsertPicture(400, 300);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->Width, 200);
  // The old width 200 is kept and the height follows the new picture's shape: 200 * 300 / 400 =
  // 150. The old height of 100 does not carry over.
  EXPECT_EQ(obj->Height, 150);
  EXPECT_EQ(obj->Wrap(), 3);
  EXPECT_EQ(par->CharCount, 6);
}

TEST_F(ObjectEnvTest, ResizeAndMoveUndo) {
  TQZTextObj* obj = InsertPicture(200, 100);
  ASSERT_NE(obj, nullptr);
  // The insertion's own records are dropped, so the count below covers the two resize calls alone.
  undo.ClearUndo();
  env.SetObjectSize(obj, 500, 250);
  EXPECT_EQ(obj->Width, 500);
  EXPECT_EQ(obj->Height, 250);
  env.SetObjectSize(obj, 500, 250);  // unchanged: nothing recorded
  EXPECT_EQ(undo.GetUndoStack()->UndoCount(), 1);

  // Within the paragraph the object keeps its text object.
  ASSERT_TRUE(env.MoveObjectTo(obj, nullptr, 0));
  // A null paragraph means the one the object already stands in.
  EXPECT_EQ(par->ObjectAt(0), obj);
  // Into another paragraph the character code and word go along.
  const std::uint32_t word = par->AttrWordAt(0);
  ASSERT_TRUE(env.MoveObjectTo(obj, other, 4));
  EXPECT_EQ(par->CharCount, 5);
  EXPECT_EQ(other->ObjectAt(4), obj);  // the same text object
  EXPECT_EQ(other->AttrWordAt(4), word);
  EXPECT_EQ(other->CharCount, 5);
  EXPECT_FALSE(env.MoveObjectTo(nullptr, other, 0));
  // Undo returns false once nothing is left, so this takes back both moves and the resize, down to
  // the state after the insertion.
  while (undo.Undo()) {
  }
  EXPECT_EQ(other->CharCount, 4);
  EXPECT_EQ(par->CharCount, 6);
  // The object is looked up in the paragraph again instead of through obj, as undo may have put
  // another one in its place.
  ASSERT_NE(par->ObjectAt(2), nullptr);
  EXPECT_EQ(static_cast<TQZTextObj*>(par->ObjectAt(2))->Width, 200);
}

TEST_F(ObjectEnvTest, GraphicToObjectTakesTheSizeInTwips) {
  auto graphic = std::make_unique<pw::TPicture>();
  graphic->NewBitmap(48, 24);
  std::int32_t width = 0, height = 0;
  std::unique_ptr<TQZObject> object;
  ASSERT_TRUE(env.GraphicToObject(false, graphic, width, height, object));
  // At 96 dots per inch a pixel is 1440 / 96 = 15 twips, so 48 by 24 pixels give 720 by 360.
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 360);
  // The graphic was passed by reference and is now empty: its ownership has moved to the new
  // object.
  EXPECT_EQ(graphic, nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetPicture().Width(), 48);
}

}  // namespace
}  // namespace qz::doc::testing

namespace qz::doc::testing {
namespace {

TEST_F(ObjectEnvTest, EnclosingPairs) {
  // "Alpha" and "Beta" with an opening object of type 5 at Alpha[1], its closing one at
  // Beta[2], and a closing object of type 6 at Alpha[3] in another test.
  auto put = [&](TParagraph* p, int pos, std::uint8_t type, std::uint32_t mode, int pair) {
    auto* o = new TQZTextObj();
    o->ObjType = type;
    o->Mode = mode;
    o->PairNumber = pair;
    // The character code must agree with the mode: 2 for an opening object, 3 for a closing one.
    p->InsertObject(pos, o, mode & kQZObjModeOpening ? 2 : 3, 0);
    return o;
  };
  TQZTextObj* open = put(par, 1, 5, kQZObjModePaired | kQZObjModeOpening, 7);
  put(other, 2, 5, kQZObjModePaired | kQZObjModeClosing, 8);  // another pair's end
  put(other, 3, 5, kQZObjModePaired | kQZObjModeClosing, 7);
  TParagraph *sp = nullptr, *ep = nullptr;
  int si = 0, ei = 0;
  // The types are given as a set with one bit for each, here bit 5. From Alpha[4] the search goes
  // back to the opening object at 1, then forward into Beta, past number 8 at position 2 to number
  // 7 at 3.
  EXPECT_EQ(env.FindObjectPairAt(par, 4, 1u << 5, sp, si, ep, ei), open);
  EXPECT_EQ(sp, par);
  EXPECT_EQ(si, 1);
  EXPECT_EQ(ep, other);
  EXPECT_EQ(ei, 3);
  // Another type set finds nothing.
  EXPECT_EQ(env.FindObjectPairAt(par, 4, 1u << 6, sp, si, ep, ei), nullptr);
  // A failed search also clears the paragraph it returns, so the earlier result does not linger.
  EXPECT_EQ(sp, nullptr);
  // A closing object of another type between ends the search.
  put(par, 3, 6, kQZObjModePaired | kQZObjModeClosing, 9);
  // The new object at 3 moves the old position 4 to 5. Going back from there, the search meets
  // type 6 before it reaches the opening object at 1.
  EXPECT_EQ(env.FindObjectPairAt(par, 5, 1u << 5, sp, si, ep, ei), nullptr);
}

}  // namespace
}  // namespace qz::doc::testing

namespace qz::doc::testing {
namespace {

TEST_F(ObjectEnvTest, TextObjectsByClassNameAndAtTheCaret) {
  TQZTextObj* line = env.InsertTextObjAtCursor(qzobjHorizontalLine, false, false);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(par->ObjectAt(2), line);
  EXPECT_EQ(par->Text[2], 1);
  EXPECT_EQ(cursor.CaretPos, 3);

  // The kind picks the form of the object: 0 stands alone with code 1, 1 opens a pair with code 2,
  // and 2 closes one with code 3.
  struct Case {
    const char* name;
    int kind;
    std::uint8_t type;
    char16_t code;
    std::uint32_t mode;
  } cases[] = {
      {"TQZOHorzLine", 0, qzobjHorizontalLine, 1, 0},
      {"", 1, qzobjCustom, 2, 0x9},
      {"TQZTextObj", 2, qzobjCustom, 3, 0x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQZTextObj* obj = env.InsertTextObjByClassName(c.name, 300, 20, other, 1, c.kind);
    ASSERT_NE(obj, nullptr);
    // Each row inserts at position 1 and pushes the earlier objects to the right, so the newest is
    // found there.
    EXPECT_EQ(other->ObjectAt(1), obj);
    EXPECT_EQ(other->Text[1], c.code);
    EXPECT_EQ(obj->ObjType, c.type);
    // The mask 0x19 keeps the bits 0x1, 0x8 and 0x10: 0x9 is the first two together, 0x11 the
    // first and the last. Other mode bits are left out of the comparison.
    EXPECT_EQ(obj->Mode & 0x19, c.mode);
  }
  EXPECT_EQ(env.InsertTextObjByClassName("TNoSuchClass", 10, 10, other, 0, 0), nullptr);
}

}  // namespace
}  // namespace qz::doc::testing
