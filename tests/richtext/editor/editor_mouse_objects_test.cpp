// Objects and hover cues under the mouse, driven through the headless backend: a click selects
// a picture (its events fire and its grips show), a grip drag sizes it (the corners keep the
// ratio) and a drag moves it, each undone in one step; a link under the pointer shows its hot
// style and cursor; a right click opens the context menu or raises the word event.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/input_simulator.h"
#include "platform/ui/menus.h"
#include "platform/ui/nonclient.h"
#include "richtext/document/character_attr.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/image_object.h"
#include "richtext/document/object_environment.h"
#include "richtext/document/text_obj.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_options.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/paint/paint_engine.h"
#include "tests/richtext/editor/editor_fixture.h"
#include "tests/richtext/editor/editor_layout.h"

namespace qz::editor::testing {
namespace {

// Half an inch at the screen's 96 pixels per inch: 48 pixels.
constexpr std::int32_t kPictureTwips = 720;

// The first paragraph of the body (cells included) whose text is the given one.
TParagraph* ParagraphWithText(TQZCustomRtfEdit& editor, const std::string& text) {
  // Walks the paragraphs in document order and returns the first match, so texts must be unique
  // for the result to be certain. With no match it returns null, which callers check or rely on
  // not happening.
  for (TParagraph* par = editor.GetBody()->FirstPar; par != nullptr; par = par->NextPar()) {
    std::string own;
    for (int i = 0; i < par->CharCount; ++i) own += static_cast<char>(par->CharAt(i));
    if (own == text && !par->IsTable() && !par->IsRow()) return par;
  }
  return nullptr;
}

// Adds an editor with an undo recorder, and on request a picture, to the common fixture.
// EditorWithPicture prepares a scene, PictureRect and CharPoint turn document places into form
// coordinates, and Hover, Drag and SelectPicture send the mouse there. The simulator takes form
// coordinates while the engine answers in those of the editor, so the editor's Left and Top are
// added on the way out and subtracted again when engine values are checked.
class EditorMouseObjectsTest : public EditorTest {
 protected:
  ~EditorMouseObjectsTest() override {
    // The presenter is shared by all popup menus of the process, and the tests install lambdas
    // that capture their local variables. It is reset so that no later test calls into a finished
    // one.
    pw::TPopupMenu::Presenter() = nullptr;
    // undo_ is a member of this class and is destroyed before the base fixture, so the document
    // must stop naming the recorder while both still exist. editor_ is null when DropEditor has
    // already run.
    if (editor_ != nullptr) editor_->GetRTFData()->UndoRecorder = nullptr;
  }
  // Frees the editor; the undo recorder goes first, as it names the editor's document.
  void DropEditor() {
    editor_->GetRTFData()->UndoRecorder = nullptr;
    undo_.reset();
    delete editor_;
    // The null tells the destructor that nothing is left to detach. Tests that loop call this at
    // the end of a pass, so the next pass starts with a new editor.
    editor_ = nullptr;
  }
  // An editor holding the text, with undo recorded, and a picture at pos of the first paragraph.
  CountingEditor* EditorWithPicture(const std::string& text, int pos) {
    // Two clicks with no time between them count as a double click, as the double click tests
    // below use. Moving the clock keeps the clicks of an earlier pass apart from those of this
    // one.
    clock.Advance(10000);
    form->SetBounds(0, 0, 400, 600);
    editor_ = new CountingEditor(form.get());
    editor_->SetBounds(0, 0, 300, 260);
    editor_->SetParent(form.get());
    ShowForm();
    editor_->SetFocus();
    Run();
    editor_->LoadFromString(text, "ANSI", true);
    Run();
    undo_ = std::make_unique<doc::TQZDocumentUndo>(editor_->GetRTFData());
    editor_->GetRTFData()->UndoRecorder = undo_.get();
    editor_->GetBody()->Undo = 1;
    // A negative pos means no picture; picture_ then keeps whatever it held before and must not be
    // used until a test sets it.
    if (pos >= 0) {
      editor_->SetCPPosition(pos);
      // The picture goes in at the cursor, so the caret is placed first. It takes one character:
      // at 6 in "alpha beta gamma" it stands before the "b", and the paragraph grows from 16 to 17
      // characters.
      doc::TQZObjectEnv env(editor_->GetRTFData());
      picture_ = env.InsertObjectAtCursor(std::make_unique<doc::TQZOImage>(editor_->GetRTFData()), kPictureTwips,
                                          kPictureTwips, "pic", "pic.png");
      EXPECT_NE(picture_, nullptr);
      // Forgets the insertion, so the first Undo of a test meets the action under test and a
      // second one finds nothing. The tests for a single undo step depend on this.
      undo_->ClearUndo();
      // The layout has to follow the insertion before PictureRect or CharPoint can give useful
      // positions.
      editor_->ContentChanged();
      Run();
    }
    clock.Advance(1000);
    return editor_;
  }
  // The picture's window rectangle in form coordinates.
  pw::TRect PictureRect() {
    int x = 0, y = 0, w = 0, h = 0;
    // The results do not come in the usual order: after x and the -1 follow the height, the width
    // and then y.
    EXPECT_TRUE(editor_->Engine().GetObjectScreenRect(picture_, x, -1, h, w, y));
    return pw::Bounds(x + editor_->Left(), y + editor_->Top(), w, h);
  }
  // The point lies at the left edge of the character and halfway down its line: mode 2 gives the
  // top and mode 3 the bottom, so 10 and 26 would give 18. It refers to the editor's first
  // paragraph only, and the x of the second call is dropped.
  pw::TPoint CharPoint(int pos) {
    TParagraph* par = editor_->GetFirstParagraph();
    int top = 0, x = 0, record = -1, bottom = 0, x2 = 0;
    EXPECT_TRUE(editor_->Engine().GetCharacterWindowPos(nullptr, par, 2, top, x, record, pos));
    EXPECT_TRUE(editor_->Engine().GetCharacterWindowPos(nullptr, par, 3, bottom, x2, record, pos));
    return pw::TPoint{x + editor_->Left(), (top + bottom) / 2 + editor_->Top()};
  }
  void Hover(pw::TPoint p) {
    pw::SimulateMouseMove(*form, p.X, p.Y);
    Run();
  }
  void Drag(pw::TPoint from, pw::TPoint to) {
    Hover(from);
    pw::SimulateMouseDown(*form, from.X, from.Y);
    // A short step of 3 pixels towards the target, with the button held, comes before the long
    // move, so the drag begins close to where it was pressed. With equal x values the step goes
    // left.
    pw::SimulateMouseMove(*form, from.X + (to.X > from.X ? 3 : -3), from.Y, pw::MK_LBUTTON);
    pw::SimulateMouseMove(*form, to.X, to.Y, pw::MK_LBUTTON);
    pw::SimulateMouseUp(*form, to.X, to.Y);
    Run();
    clock.Advance(1000);
  }
  // Clicks the picture so that it is selected and its grips are painted.
  void SelectPicture() {
    const pw::TRect r = PictureRect();
    // The middle is clear of the grips, which lie at the edges, so the click meets the picture
    // itself.
    pw::SimulateClick(*form, r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    // The grips exist only once the selected picture has been painted, so pending painting is done
    // before any test points at one.
    Run();
    clock.Advance(1000);
    // A failed assertion ends this helper but not the calling test, which then goes on with an
    // unselected picture.
    ASSERT_EQ(editor_->GetTextCursor()->GetSelectedTextObj(), picture_);
  }

  CountingEditor* editor_ = nullptr;
  std::unique_ptr<doc::TQZDocumentUndo> undo_;
  qz::TQZTextObj* picture_ = nullptr;
};

TEST_F(EditorMouseObjectsTest, AClickSelectsThePictureFiresItsEventsAndShowsItsGrips) {
  CountingEditor* editor = EditorWithPicture("alpha beta gamma", 6);
  // The handlers write one list, so a single comparison checks the order as well as the arguments;
  // a question mark in an entry means the event named the wrong object.
  std::vector<std::string> events;
  pw::TPoint relative{-1, -1};
  editor->OnTextObjectMouseDown = [&](pw::TObject*, qz::TQZTextObj* object, qz::TQZObject* embedded,
                                      pw::TMouseButton, pw::TShiftState, int x, int y) {
    events.push_back(object == picture_ && embedded == picture_->GetObjRef() ? "down" : "down?");
    relative = pw::TPoint{x, y};
  };
  editor->BeforeObjectSelection = [&](pw::TObject*, qz::TQZTextObj* object, bool& ignore) {
    events.push_back(ignore ? "before(ignore)" : "before");
    EXPECT_EQ(object, picture_);
  };
  editor->AfterObjectSelection = [&](pw::TObject*, qz::TQZTextObj* object) {
    events.push_back(object == picture_ ? "after" : "after?");
  };
  int clicks = 0;
  editor->OnTextObjectClick = [&](pw::TObject*, qz::TQZTextObj* object, qz::TQZObject*, bool&) {
    if (object == picture_) ++clicks;
  };
  const pw::TRect r = PictureRect();
  // The picture is at its normal size on screen, so a click 10 and 7 pixels inside its corner must
  // reach the handler as exactly these numbers.
  pw::SimulateClick(*form, r.Left + 10, r.Top + 7);
  Run();
  // When selecting is allowed, the handler before the selection is asked twice, with ignore false
  // both times, and then the handler after it runs once.
  EXPECT_EQ(events, (std::vector<std::string>{"down", "before", "before", "after"}));
  EXPECT_EQ(relative.X, 10) << "object events carry points relative to the object";
  EXPECT_EQ(relative.Y, 7);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(editor->GetTextCursor()->GetSelectedTextObj(), picture_);
  EXPECT_NE(picture_->Mode & doc::kQZObjModeSelected, 0u);
  // Painting the selected picture laid out its grips; the corner at the bottom right is grip 5.
  EXPECT_GE(editor->Engine().Grips.Page, 0);
  // Three pixels inside the corner is within the grip. No button is pressed: hovering alone must
  // set the grip index and the cursor that a later press uses.
  Hover({r.Right - 3, r.Bottom - 3});
  EXPECT_TRUE(editor->GripSizing);
  EXPECT_EQ(editor->GripIndex, 5);
  EXPECT_EQ(pw::Application().ScreenCursor(), pw::crSizeNWSE);
  Hover({r.Right - 3, r.Top + r.Height() / 2});
  EXPECT_EQ(editor->GripIndex, 4);
  EXPECT_EQ(pw::Application().ScreenCursor(), pw::crSizeWE);
}

TEST_F(EditorMouseObjectsTest, WithoutObjectSelectingAClickLeavesThePictureUnselected) {
  CountingEditor* editor = EditorWithPicture("alpha beta gamma", 6);
  // Without the option the handler is still asked, but ignore already holds true. This handler
  // leaves the value as it is, so the picture stays unselected.
  editor->SetEditOptions(editor->GetEditOptions() & ~QZOpt(qzObjectSelecting));
  std::vector<bool> presets;
  editor->BeforeObjectSelection = [&](pw::TObject*, qz::TQZTextObj*, bool& ignore) { presets.push_back(ignore); };
  const pw::TRect r = PictureRect();
  pw::SimulateClick(*form, r.Left + 10, r.Top + 10);
  Run();
  EXPECT_EQ(presets, std::vector<bool>{true}) << "the handler is asked once, with ignore preset";
  EXPECT_EQ(editor->GetTextCursor()->GetSelectedTextObj(), nullptr);
}

TEST_F(EditorMouseObjectsTest, AGripDragSizesThePictureAndUndoRestoresIt) {
  // At 96 pixels per inch one pixel is 15 twips, so 24 pixels add 360 to the 720 of the picture
  // and give 1080, and 12 pixels up take 180 away and leave 540. For the corner the drag is 24 by
  // 6, yet both sides reach 1080: the larger movement decides and the height follows by the ratio.
  struct Case {
    const char* name;
    int grip;  // 5 the bottom-right corner, 4 the right side, 6 the bottom side
    int dx, dy;
    std::int32_t width, height;
  } cases[] = {
      {"corner keeps the ratio", 5, 24, 6, 1080, 1080},
      {"right side changes the width only", 4, 24, 0, 1080, kPictureTwips},
      {"bottom side changes the height only", 6, 0, -12, kPictureTwips, 540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingEditor* editor = EditorWithPicture("alpha beta gamma", 6);
    int sized = 0;
    editor->OnTextObjectMove = [&](pw::TObject*, qz::TQZTextObj* object, qz::TQZObject*) {
      if (object == picture_) ++sized;
    };
    SelectPicture();
    const pw::TRect r = PictureRect();
    // The array is indexed by grip number; entries 0 to 3 are empty only to bring the three used
    // points to 4, 5 and 6.
    const pw::TPoint grips[9] = {{}, {}, {}, {},
                                 {r.Right - 3, r.Top + r.Height() / 2},
                                 {r.Right - 3, r.Bottom - 3},
                                 {r.Left + r.Width() / 2, r.Bottom - 3}};
    const pw::TPoint from = grips[c.grip];
    Hover(from);
    // If the pointer missed the grip, the drag would move the picture instead of sizing it, so the
    // test stops here.
    ASSERT_EQ(editor->GripIndex, c.grip);
    pw::SimulateMouseDown(*form, from.X, from.Y);
    pw::SimulateMouseMove(*form, from.X + c.dx, from.Y + c.dy, pw::MK_LBUTTON);
    pw::SimulateMouseUp(*form, from.X + c.dx, from.Y + c.dy);
    Run();
    EXPECT_EQ(picture_->Width, c.width);
    EXPECT_EQ(picture_->Height, c.height);
    EXPECT_EQ(sized, 1);
    EXPECT_FALSE(editor->DrawFrame().Active());
    EXPECT_EQ(editor->GetFirstParagraph()->ObjectAt(6), picture_) << "sizing leaves the picture in place";
    EXPECT_TRUE(editor->Undo());
    Run();
    // Undoing a size change writes the old size back into the same object, so picture_ can still
    // be used. After the undo of a move it cannot.
    EXPECT_EQ(picture_->Width, kPictureTwips);
    EXPECT_EQ(picture_->Height, kPictureTwips);
    EXPECT_FALSE(editor->Undo()) << "the size change was one step";
    DropEditor();
  }
}

TEST_F(EditorMouseObjectsTest, DraggingASelectedPictureMovesItToThePointerInOneUndoStep) {
  CountingEditor* editor = EditorWithPicture("alpha beta gamma", 6);
  int moved = 0;
  editor->OnTextObjectMovePosition = [&](pw::TObject*, qz::TQZTextObj* object, qz::TQZObject*) {
    if (object == picture_) ++moved;
  };
  SelectPicture();
  const pw::TRect r = PictureRect();
  TParagraph* par = editor->GetFirstParagraph();
  // The press is 10 pixels inside the left edge and halfway down, away from the grips, so it
  // begins a move and not a resize.
  Drag({r.Left + 10, r.Top + r.Height() / 2}, CharPoint(0));
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(par->ObjectAt(0), picture_);
  // Sixteen letters and spaces plus the picture; a copy left in the old place would make it 18.
  EXPECT_EQ(par->CharCount, 17);
  EXPECT_EQ(editor->GetTextCursor()->GetSelectedTextObj(), picture_) << "the moved picture stays selected";
  EXPECT_EQ(editor->LastMovedObject, nullptr) << "the click after the move cleared it";
  EXPECT_TRUE(editor->Undo());
  Run();
  // Undo restores the paragraph with a copy of the picture in its old place.
  const qz::TQZTextObj* restored = editor->GetFirstParagraph()->ObjectAt(6);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->ObjType, qzobjImage);
  EXPECT_EQ(editor->GetFirstParagraph()->ObjectAt(0), nullptr);
  EXPECT_EQ(editor->GetFirstParagraph()->CharCount, 17);
  EXPECT_EQ(editor->GetTextCursor()->SelectedObject, nullptr) << "no selection names the replaced object";
  EXPECT_FALSE(editor->Undo()) << "the move was one step";
}

TEST_F(EditorMouseObjectsTest, APositionLockedOrUnselectedPictureIsNotMovedByADrag) {
  // The two passes block the same drag in different ways: first the picture is selected but
  // locked, then it is free to move but cannot be selected.
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked);
    CountingEditor* editor = EditorWithPicture("alpha beta gamma", 6);
    if (locked) {
      SelectPicture();
      // The bit is set after the click, so the drag meets a picture that is already selected and
      // the lock is the one thing that can stop it.
      picture_->Mode |= 8192;
    }
    const pw::TRect r = PictureRect();
    if (!locked) {
      // An unselected picture is selected by the press; the drag starts no frame before that.
      editor->SetEditOptions(editor->GetEditOptions() & ~QZOpt(qzObjectSelecting));
    }
    // This is the same gesture that moves the picture in the test before, so its failure to move
    // comes from the lock or the missing selection.
    Drag({r.Left + 10, r.Top + r.Height() / 2}, CharPoint(0));
    EXPECT_EQ(editor->GetFirstParagraph()->ObjectAt(6), picture_);
    DropEditor();
  }
}

TEST_F(EditorMouseObjectsTest, DraggingASelectedPositionedPictureMovesItOnThePageInOneUndoStep) {
  CountingEditor* editor = EditorWithPicture("alpha beta gamma", 6);
  // Placed an inch from the paper's corner, with no text wrapped around it.
  constexpr std::int32_t kAt = 1440;
  // picture_ has the basic object type, while the position setters belong to the document's own
  // class, hence the cast.
  auto* placed = dynamic_cast<doc::TQZTextObj*>(picture_);
  ASSERT_NE(placed, nullptr);
  placed->SetPositionMode(2);
  placed->SetRelX(kAt);
  placed->SetRelY(kAt);
  placed->SetWrap(3);
  // The setters change the object only; the layout is renewed here so that the picture is found at
  // its new place when it is clicked.
  editor->ContentChanged();
  Run();
  int moved = 0;
  editor->OnTextObjectMovePosition = [&](pw::TObject*, qz::TQZTextObj* object, qz::TQZObject*) {
    if (object == picture_) ++moved;
  };
  SelectPicture();
  const pw::TRect r = PictureRect();
  const pw::TPoint middle{r.Left + r.Width() / 2, r.Top + r.Height() / 2};
  Hover(middle);
  EXPECT_EQ(editor->MouseTextObj, picture_) << "the selected positioned picture answers under the pointer";
  // 32 pixels right and 16 down at 96 pixels per inch: 480 and 240 twips.
  Drag(middle, {middle.X + 32, middle.Y + 16});
  EXPECT_EQ(moved, 1);
  EXPECT_FALSE(editor->DrawFrame().Active());
  EXPECT_EQ(placed->GetPositionMode(), 2);
  // The tolerance of 15 twips is one pixel at this resolution, which allows for rounding between
  // pixels and twips. The position on screen below must match to the pixel.
  EXPECT_NEAR(placed->RelX(), kAt + 480, 15);
  EXPECT_NEAR(placed->RelY(), kAt + 240, 15);
  EXPECT_EQ(editor->GetFirstParagraph()->CharCount, 17) << "the picture is moved, not copied";
  const pw::TRect after = PictureRect();
  EXPECT_EQ(after.Left, r.Left + 32);
  EXPECT_EQ(after.Top, r.Top + 16);
  EXPECT_TRUE(editor->Undo());
  Run();
  // As with a picture in the line, the undo of a move is checked on the object found in the
  // paragraph, not through the old pointer.
  auto* restored = dynamic_cast<doc::TQZTextObj*>(editor->GetFirstParagraph()->ObjectAt(6));
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->RelX(), kAt);
  EXPECT_EQ(restored->RelY(), kAt);
  EXPECT_FALSE(editor->Undo()) << "the move was one step";
}

TEST_F(EditorMouseObjectsTest, APositionedPictureInAHeaderMovesByTheDragNotByTheHeadersPlace) {
  // The same drag is made in a header and in the body. A positioned picture stores its place
  // relative to its block's page, so a header's own offset must not be added to the movement; the
  // body case gives the result to compare with.
  struct Case {
    const char* name;
    bool inHeader;
    std::int32_t x, y;  // twips from the corner of the block's page
  } cases[] = {{"in the header", true, 1440, 100}, {"in the body", false, 1440, 2160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingEditor* editor = EditorWithPicture("body text", -1);
    doc::TQZRTFDataCollection* document = editor->GetRTFData();
    // A header on every page; its text sits half an inch below the paper's top edge.
    doc::TQZRTFDataBlock* header = document->GetOrAddBlock(doc::qzIsHeader, doc::qzraOnAllPages, "");
    // The block may be new or already there, so it is emptied and given one paragraph built by
    // hand. ReformatAll then has to run before the header has lines and a place on the page.
    header->Clear(true);
    header->FirstPar = new TParagraph(header);
    header->FirstPar->InsertText(0, u"head line", 0);
    editor->ReformatAll(true, false);
    Run();
    doc::TQZRTFDataBlock* block = c.inHeader ? header : static_cast<doc::TQZRTFDataBlock*>(editor->GetBody());
    if (c.inHeader) {
      // The caret and the mouse work on the active block, so the header must be activated before
      // the picture in it can be clicked.
      editor->SetActiveDataBlock(header);
      Run();
    }
    // Position 4 lies after "head" or after "body", so in both cases the picture becomes character
    // 4, where the undo check looks for it.
    editor->GetTextCursor()->MoveTo(block->FirstPar, 4, true, 0);
    doc::TQZObjectEnv env(document);
    picture_ = env.InsertObjectAtCursor(std::make_unique<doc::TQZOImage>(document), kPictureTwips, kPictureTwips,
                                        "pic", "pic.png");
    auto* placed = dynamic_cast<doc::TQZTextObj*>(picture_);
    ASSERT_NE(placed, nullptr);
    const std::int32_t kX = c.x, kY = c.y;
    placed->SetPositionMode(2);
    placed->SetRelX(kX);
    placed->SetRelY(kY);
    placed->SetWrap(3);
    // The picture was inserted here and not by the helper, so the undo list has to be cleared
    // again.
    undo_->ClearUndo();
    editor->ContentChanged();
    Run();
    if (c.inHeader) {
      pw::TPoint where;
      ASSERT_TRUE(editor->Engine().GetSpecialTextOffset(1, header, where));
      // With an offset of zero, a drag that wrongly added the header's place would give the right
      // numbers too, and the test would prove nothing.
      ASSERT_GT(where.Y, 0) << "the header has a place below the paper's edge";
    }
    int moved = 0;
    editor->OnTextObjectMovePosition = [&](pw::TObject*, qz::TQZTextObj* object, qz::TQZObject*) {
      if (object == picture_) ++moved;
    };
    SelectPicture();
    const pw::TRect r = PictureRect();
    const pw::TPoint middle{r.Left + r.Width() / 2, r.Top + r.Height() / 2};
    // 32 pixels right and 16 down at 96 pixels per inch: 480 and 240 twips.
    Drag(middle, {middle.X + 32, middle.Y + 16});
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(placed->OwnerPar->DataBlock(), block) << "the picture stays in its block";
    EXPECT_NEAR(placed->RelX(), kX + 480, 15);
    EXPECT_NEAR(placed->RelY(), kY + 240, 15);
    const pw::TRect after = PictureRect();
    EXPECT_EQ(after.Left, r.Left + 32) << "the picture shows where it was dropped";
    EXPECT_EQ(after.Top, r.Top + 16);
    EXPECT_TRUE(editor->Undo());
    Run();
    auto* restored = dynamic_cast<doc::TQZTextObj*>(block->FirstPar->ObjectAt(4));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->RelX(), kX);
    EXPECT_EQ(restored->RelY(), kY);
    EXPECT_FALSE(editor->Undo()) << "the move was one step";
    DropEditor();
  }
}

TEST_F(EditorMouseObjectsTest, HoveringATextObjectWithAWidthStartsItsFrameWhenMovingIsOn) {
  // The second pass has moving switched off and shows that the option, not the hover as such,
  // brings up the frame. It ends after that check, since there is no frame to follow.
  for (bool moving : {true, false}) {
    SCOPED_TRACE(moving);
    CountingEditor* editor = EditorWithPicture("alpha beta gamma", -1);
    editor->SetCPPosition(6);
    auto* object = dynamic_cast<doc::TQZTextObj*>(editor->CreateTextObject("obj", "src"));
    ASSERT_NE(object, nullptr);
    // Its caption, measured in the line, gives the object room there.
    object->SetParams("a caption");
    // The caption changes the width of the object without changing the text, so the paragraph is
    // marked by hand to have its line measured again.
    object->OwnerPar->MarkTextChanged();
    editor->ContentChanged();
    Run();
    ASSERT_EQ(Layout(*editor), "alpha *beta gamma");
    if (moving) editor->SetEditOptionsEx(editor->GetEditOptionsEx() | TQZCustomRtfEdit::kQZTextObjectMoving);
    // The object is character 6, so its cell runs from the left edge of 6 to the left edge of 7;
    // this distance is the width expected of the frame.
    const pw::TPoint left = CharPoint(6), right = CharPoint(7);
    ASSERT_GE(right.X - left.X, 30) << "the caption is measured";
    const pw::TPoint over{left.X + 10, left.Y};
    Hover(over);
    EXPECT_EQ(editor->MouseTextObj, object);
    TQZDrawFrameVar& frame = editor->DrawFrame();
    EXPECT_EQ(frame.Active(), moving);
    if (!moving) {
      DropEditor();
      continue;
    }
    EXPECT_EQ(frame.Object, object);
    EXPECT_EQ(frame.X, left.X - editor->Left()) << "the frame lies on the object's character cell";
    EXPECT_EQ(frame.Width, right.X - left.X);
    Hover({over.X + 4, over.Y});
    EXPECT_TRUE(frame.Active()) << "moving over the object keeps the frame";
    EXPECT_EQ(frame.X, left.X - editor->Left()) << "and does not move it without the button";
    // Leaving the object ends a frame that hovering started; coming back starts it again.
    Hover(CharPoint(1));
    EXPECT_FALSE(frame.Active());
    Hover(over);
    ASSERT_TRUE(frame.Active());
    // Pressed and dragged, the frame follows the pointer.
    const int startX = frame.X, startY = frame.Y;
    // The press is at 4 pixels past the first point and the move ends at 34, so the frame must
    // travel 30 to the right and 5 down, measured from the press and not from the object's edge.
    pw::SimulateMouseDown(*form, over.X + 4, over.Y);
    pw::SimulateMouseMove(*form, over.X + 34, over.Y + 5, pw::MK_LBUTTON);
    Run();
    EXPECT_TRUE(frame.Active());
    EXPECT_EQ(frame.X, startX + 30);
    EXPECT_EQ(frame.Y, startY + 5);
    // In "alpha *beta gamma" the object counts as character 6, so 13 is the first "a" of "gamma".
    // With the object taken out of its old place, it lands between "g" and "a".
    const pw::TPoint drop = CharPoint(13);
    pw::SimulateMouseMove(*form, drop.X, drop.Y, pw::MK_LBUTTON);
    pw::SimulateMouseUp(*form, drop.X, drop.Y);
    Run();
    EXPECT_FALSE(frame.Active()) << "the release ends the frame";
    EXPECT_EQ(Layout(*editor), "alpha beta g*amma") << "the object moved to the caret at the drop point";
    EXPECT_TRUE(editor->Undo());
    Run();
    EXPECT_EQ(Layout(*editor), "alpha *beta gamma");
    DropEditor();
  }
}

TEST_F(EditorMouseObjectsTest, HoveringOverALinkShowsItsHotStyleCursorAndHint) {
  CountingEditor* editor = EditorWithPicture("see  and more", -1);
  // Position 4 lies between the two spaces. The opening marker takes 4, "site" takes 5 to 8 and
  // the closing marker 9, so position 7 hovers over the "t" and an end of 10 lies just past the
  // link.
  editor->SetCPPosition(4);
  ASSERT_NE(editor->InsertHyperlink("site", "http://example.test/"), nullptr);
  Run();
  doc::TCharacterAttr* attrs = editor->GetRTFData()->DisplayAttr(doc::qzdkHyperlink);
  attrs->HotStyleIsActive = true;
  attrs->OnHintEventIsActive = true;
  editor->HyperLinkCursor = pw::crHandPoint;
  std::vector<std::string> hints;
  editor->OnActivateHint = [&](pw::TObject*, qz::TQZTextObj* object, TParagraph*, int) {
    auto* link = dynamic_cast<doc::TQZTextObj*>(object);
    hints.push_back(link != nullptr ? link->GetSource() : "?");
  };
  const auto& hot = editor->GetTextCursor()->HotRange;
  Hover(CharPoint(7));
  EXPECT_EQ(pw::Application().ScreenCursor(), pw::crHandPoint);
  EXPECT_EQ(hot.FirstPar, editor->GetFirstParagraph());
  EXPECT_LE(hot.StartIndex, 5);
  EXPECT_GE(hot.EndIndex, 10) << "the hot area spans the whole link";
  // The handler receives the link object itself, and one hover over it raises the event once.
  EXPECT_EQ(hints, std::vector<std::string>{"http://example.test/"});
  Hover(CharPoint(1));
  EXPECT_EQ(hot.FirstPar, nullptr) << "leaving the link clears the hot area";
}

TEST_F(EditorMouseObjectsTest, HoveringOverProtectedOrHiddenTextLightsItsWholeRun) {
  struct Case {
    const char* name;
    int style;
    int kind;
    bool hot, hintOnly;
  } cases[] = {
      {"protected, hot", afsProtected, doc::qzdkProtected, true, false},
      {"hidden shown, hot", afsHidden, doc::qzdkHidden, true, false},
      {"hidden shown, hint only", afsHidden, doc::qzdkHidden, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingEditor* editor = EditorWithPicture("alpha beta gamma", -1);
    TParagraph* par = editor->GetFirstParagraph();
    // "beta" (6 to 10) carries the style.
    TQZAttrRecord record;
    // The style number is a bit position. The mask says which styles the record decides, the
    // second value which of them are on; a bit has to be in both to switch a style on.
    record.Set(attr::CharStyleMask, static_cast<std::uint16_t>(1u << c.style));
    record.Set(attr::CharStyleON, static_cast<std::uint16_t>(1u << c.style));
    // The cache returns a number for the record, and that number is what each character stores.
    const std::uint32_t styled = editor->GetRTFData()->Props->AttrCache().AddCharAttr(record);
    // The attribute list can be shorter than the text, so it is brought to full length before
    // single entries are written; the added entries are 0.
    par->CharAttr.resize(static_cast<std::size_t>(par->CharCount), 0);
    for (int i = 6; i < 10; ++i) par->CharAttr[static_cast<std::size_t>(i)] = styled;
    doc::TCharacterAttr* attrs = editor->GetRTFData()->DisplayAttr(c.kind);
    // Hidden text must be shown to take up room, otherwise there would be nothing under the
    // pointer. For the protected case the call makes no difference to the expectation.
    attrs->SetHidden(false);
    attrs->HotStyleIsActive = c.hot;
    attrs->OnHintEventIsActive = c.hintOnly;
    std::vector<qz::TQZTextObj*> hints;
    editor->OnActivateHint = [&](pw::TObject*, qz::TQZTextObj* object, TParagraph*, int) { hints.push_back(object); };
    editor->ContentChanged();
    Run();
    const auto& hot = editor->GetTextCursor()->HotRange;
    Hover(CharPoint(8));
    EXPECT_EQ(hot.FirstPar, par);
    EXPECT_EQ(hot.StartIndex, 6);
    EXPECT_EQ(hot.EndIndex, 10) << "the hot area spans the styled run only";
    // The hint comes only in the last case, and its object is null because a styled run has no
    // text object. The hot range is expected in all three, even where only the hint is on.
    EXPECT_EQ(hints, c.hintOnly ? std::vector<qz::TQZTextObj*>{nullptr} : std::vector<qz::TQZTextObj*>{});
    Hover(CharPoint(2));
    EXPECT_EQ(hot.FirstPar, nullptr) << "plain text clears the hot area";
    DropEditor();
  }
}

TEST_F(EditorMouseObjectsTest, WithCursorPreviewHoveringShowsADottedCaretThatTheTimerErases) {
  for (bool preview : {true, false}) {
    SCOPED_TRACE(preview);
    CountingEditor* editor = EditorWithPicture("alpha beta gamma", -1);
    constexpr std::uint16_t kCursorPreviewBit = 1u << 12;
    // The bit is cleared explicitly in the second pass, so the result does not depend on the
    // default options.
    editor->SetViewOptionsEx(preview ? editor->GetViewOptionsEx() | kCursorPreviewBit
                                     : editor->GetViewOptionsEx() & ~kCursorPreviewBit);
    Run();
    const auto& mark = editor->Engine().ShownMark;
    Hover(CharPoint(3));
    EXPECT_EQ(mark.Shown, preview);
    if (preview) {
      EXPECT_EQ(mark.Mode, 4) << "the dotted column";
    }
    // 99 ms and then one more bring the clock to exactly 100, which checks both sides of the
    // limit: still shown before it, gone when it is reached.
    clock.Advance(99);
    Run();
    EXPECT_EQ(mark.Shown, preview) << "the mark lasts 100 ms";
    clock.Advance(1);
    Run();
    EXPECT_FALSE(mark.Shown);
    DropEditor();
  }
}

TEST_F(EditorMouseObjectsTest, ARightClickOpensTheContextMenuOrThePictureMenu) {
  CountingEditor* editor = EditorWithPicture("alpha beta gamma", 6);
  pw::TPopupMenu menu(form.get());
  pw::TPopupMenu pictureMenu(form.get());
  editor->SetPopupMenu(&menu);
  editor->SetGraphicPopupMenu(&pictureMenu);
  std::vector<std::pair<pw::TPopupMenu*, pw::TPoint>> shown;
  // Menus are recorded here instead of being opened, each with the screen point it was given.
  pw::TPopupMenu::Presenter() = [&](pw::TPopupMenu& m, pw::TPoint at) { shown.emplace_back(&m, at); };
  const pw::TPoint text = CharPoint(2);
  pw::SimulateClick(*form, text.X, text.Y, pw::TMouseButton::mbRight);
  Run();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, &menu);
  EXPECT_EQ(shown[0].second, form->ClientToScreen(text)) << "the menu opens at the click";
  // The list is emptied so that the next check sees only the menu of the second click.
  shown.clear();
  const pw::TRect r = PictureRect();
  pw::SimulateClick(*form, r.Left + 10, r.Top + 10, pw::TMouseButton::mbRight);
  Run();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, &pictureMenu) << "a picture with an embedded object has its own menu";
  // The menus are local variables and end before the editor does, so the editor must let go of
  // them first.
  editor->SetPopupMenu(nullptr);
  editor->SetGraphicPopupMenu(nullptr);
}

TEST_F(EditorMouseObjectsTest, HiddenCharactersEndTheWordOfARightClick) {
  // "alphaXX beta": the hidden "XX" (5 and 6) ends the word "alpha" on its right; "beta" with
  // hidden "YY" before it ("YYbeta") starts after them while hidden text takes no room.
  CountingEditor* editor = EditorWithPicture("alphaXX YYbeta", -1);
  TParagraph* par = editor->GetFirstParagraph();
  TQZAttrRecord record;
  record.Set(attr::CharStyleMask, static_cast<std::uint16_t>(1u << afsHidden));
  record.Set(attr::CharStyleON, static_cast<std::uint16_t>(1u << afsHidden));
  const std::uint32_t hidden = editor->GetRTFData()->Props->AttrCache().AddCharAttr(record);
  par->CharAttr.resize(static_cast<std::size_t>(par->CharCount), 0);
  // The text is counted with its hidden characters: "alpha" 0 to 4, "XX" 5 and 6, the space 7,
  // "YY" 8 and 9, "beta" 10 to 13.
  for (int i : {5, 6, 8, 9}) par->CharAttr[static_cast<std::size_t>(i)] = hidden;
  editor->ContentChanged();
  Run();
  std::vector<std::string> words;
  editor->OnMouseDownWord = [&](pw::TObject*, pw::TMouseButton, pw::TShiftState, int, int, TParagraph*, int,
                                int cpPos, int length, AnsiString& text, std::uint32_t&, bool&) {
    words.push_back(text + "@" + std::to_string(cpPos) + "+" + std::to_string(length));
  };
  // The word search is called directly, with no mouse involved, so the coordinates are plain
  // zeros. Positions 2 and 12 lie inside "alpha" and "beta"; the reported starts of 0 and 10 still
  // count the hidden characters.
  EXPECT_TRUE(editor->DoMouseDownWord(par, 2, pw::TMouseButton::mbRight, {}, 0, 0));
  EXPECT_TRUE(editor->DoMouseDownWord(par, 12, pw::TMouseButton::mbRight, {}, 0, 0));
  EXPECT_EQ(words, (std::vector<std::string>{"alpha@0+5", "beta@10+4"}));
  // Shown hidden text takes room: it no longer stops the step to the left.
  editor->GetRTFData()->DisplayAttr(doc::qzdkHidden)->SetHidden(false);
  words.clear();
  EXPECT_TRUE(editor->DoMouseDownWord(par, 12, pw::TMouseButton::mbRight, {}, 0, 0));
  EXPECT_EQ(words, (std::vector<std::string>{"YYbeta@8+6"}));
}

TEST_F(EditorMouseObjectsTest, TheWordEventOfARightClickCanReplaceTheWordAndKeepTheMenuShut) {
  CountingEditor* editor = EditorWithPicture("alpha beta gamma", -1);
  pw::TPopupMenu menu(form.get());
  editor->SetPopupMenu(&menu);
  int popups = 0;
  pw::TPopupMenu::Presenter() = [&](pw::TPopupMenu&, pw::TPoint) { ++popups; };
  std::vector<std::string> words;
  editor->OnMouseDownWord = [&](pw::TObject*, pw::TMouseButton button, pw::TShiftState, int, int, TParagraph*, int,
                                int cpPos, int length, AnsiString& text, std::uint32_t&, bool& abort) {
    words.push_back(text + "@" + std::to_string(cpPos) + "+" + std::to_string(length));
    EXPECT_EQ(button, pw::TMouseButton::mbRight);
    // The text is passed by reference, and what the handler leaves in it replaces the word in the
    // document. The abort flag stops the menu but not this replacement.
    text = "BETTER";
    abort = true;
  };
  // The selection covers exactly "beta", from 6 to 10. The new word is two letters longer, so the
  // selection must grow from 4 to 6 or it would end inside the word.
  editor->SetSelection(6, 4, false);
  const pw::TPoint beta = CharPoint(8);
  pw::SimulateClick(*form, beta.X, beta.Y, pw::TMouseButton::mbRight);
  Run();
  EXPECT_EQ(words, std::vector<std::string>{"beta@6+4"});
  EXPECT_EQ(Layout(*editor), "alpha BETTER gamma");
  EXPECT_EQ(editor->GetSelStartPos(), 6);
  EXPECT_EQ(editor->GetSelLength(), 6) << "a selection ending at the word's end follows the new end";
  EXPECT_EQ(popups, 0) << "an aborting handler keeps the menu shut";
  editor->SetPopupMenu(nullptr);
}

TEST_F(EditorMouseObjectsTest, DroppingASelectionThatStartsInATableDeletesOnlyTheSelection) {
  // tail | one | two | three (a table) | mid | x (a second table) | end
  CountingEditor* editor = EditorWithPicture("tail\r\nmid\r\nend", -1);
  doc::TQZRTFDataCursor& cursor = *editor->GetTextCursor();
  // Adds a table of one column at the cursor and fills it row by row. The list needs at least as
  // many texts as there are rows, since it is read by row number.
  const auto fillTable = [&](int rows, const std::vector<const char*>& texts) {
    TParagraph* first = editor->AddTable(1, rows, TQZCustomRtfEdit::kQZTableCaretToFirstCell, nullptr, nullptr);
    Run();
    EXPECT_NE(first, nullptr);
    TParagraph* table = first->ParentTable();
    for (int row = 0; row < rows; ++row) {
      TParagraph* cell = table->RowAt(row)->CellAt(0);
      // A cell may hold paragraphs of its own or be the paragraph itself, so the first child is
      // used where there is one.
      cursor.MoveTo(cell->FirstChild != nullptr ? cell->FirstChild : cell, 0, true, 0);
      editor->InsertTextString(texts[static_cast<std::size_t>(row)]);
    }
    Run();
    return table;
  };
  cursor.MoveTo(ParagraphWithText(*editor, "tail"), 0, true, 0);
  TParagraph* table = fillTable(3, {"one", "two", "three"});
  cursor.MoveTo(ParagraphWithText(*editor, "mid"), 0, true, 0);
  fillTable(1, {"x"});
  Run();
  // Building the tables was recorded too; it is forgotten so that one Undo returns to the finished
  // document and not to a half-built one.
  undo_->ClearUndo();
  ASSERT_EQ(Layout(*editor), "tail|one|two|three|mid|x|end");
  TParagraph* three = ParagraphWithText(*editor, "three");
  TParagraph* end = ParagraphWithText(*editor, "end");
  ASSERT_NE(three, nullptr);
  ASSERT_NE(end, nullptr);
  // The selection starts after "th" in the last row of the first table and ends after the "e" of
  // "end", so it takes in "ree", "mid", the second table and "e".
  cursor.StartSelection(three, 2);
  cursor.ExtendSelection(end, 1, 0);
  Run();
  // The selection runs from a cell past a second table: it counts as holding whole tables.
  ASSERT_EQ(cursor.GetSelectionContents() & 0xC, 0xCu);
  int top = 0, x = 0, record = -1;
  // Character 3 is inside the selection, which begins at 2, and the point is 4 pixels above the
  // bottom of its line. The press must land on selected text to drag it.
  ASSERT_TRUE(editor->Engine().GetCharacterWindowPos(nullptr, three, 3, top, x, record, 3));
  Drag({x + editor->Left(), top - 4 + editor->Top()}, CharPoint(2));
  // The moved text left its place; the table it started in keeps its other rows.
  EXPECT_EQ(Layout(*editor), "ta|ree|mid|x|e|il|one|two|th|nd");
  // The third row is kept because its cell still holds "th"; deleting whole tables here would also
  // take the rows "one" and "two", which were never selected.
  EXPECT_EQ(table->RowCount(), 3);
  TParagraph* one = ParagraphWithText(*editor, "one");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->ParentTable(), table);
  EXPECT_TRUE(editor->Undo());
  Run();
  EXPECT_EQ(Layout(*editor), "tail|one|two|three|mid|x|end") << "the move undoes in one step";
}

TEST_F(EditorMouseObjectsTest, ADoubleClickInTheHeaderAreaOffersAndMakesAHeader) {
  // An offer is written as the kind, a colon and the range given to the handler. Without the
  // option the header area still raises the event, but the body stays active; the footer area
  // raises nothing.
  struct Case {
    bool option;
    int area;  // 1 the header area, 2 the footer area
    std::vector<std::string> offers;
    int editedKind;
  } cases[] = {
      {true, 1, {"1:0"}, doc::qzIsHeader},
      {false, 1, {"1:8"}, doc::qzIsBody},  // asked with the range ignored: nothing is made
      {true, 2, {"2:0"}, doc::qzIsFooter},
      {false, 2, {}, doc::qzIsBody},  // a missing footer is only offered with the option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.option << "/" << c.area);
    CountingEditor* editor = EditorWithPicture("body text", -1);
    if (c.option)
      editor->SetEditOptionsEx(editor->GetEditOptionsEx() | TQZCustomRtfEdit::kQZDblClickCreateHeaderFooter);
    std::vector<std::string> offers;
    editor->OnClickCreateHeaderFooter = [&](pw::TObject*, std::uint8_t kind, doc::TQZPagePropertyRange& range) {
      offers.push_back(std::to_string(kind) + ":" + std::to_string(static_cast<int>(range)));
    };
    // The whole page in the window.
    editor->SetZooming(20);
    Run();
    pw::TPoint at{-1, -1};
    // Tries the points of one column from the top down until the hit test reports the wanted area
    // outside its text, so no position depends on the page's measurements. The found x value ends
    // the loop, and -1 means that none was found.
    for (int y = 0; y < editor->ClientHeight() && at.X < 0; ++y)
      if (editor->SetMouseDownPoint(60, y, false) && editor->HitArea == c.area && editor->HitOutsideText)
        at = pw::TPoint{60, y};
    ASSERT_GE(at.X, 0) << "no point in the area";
    // Both clicks come at the same point with no clock step between them, which makes them a
    // double click.
    pw::SimulateClick(*form, at.X + editor->Left(), at.Y + editor->Top());
    pw::SimulateClick(*form, at.X + editor->Left(), at.Y + editor->Top());
    Run();
    EXPECT_EQ(offers, c.offers);
    ASSERT_NE(editor->GetActiveDataBlock(), nullptr);
    EXPECT_EQ(editor->GetActiveDataBlock()->Kind, c.editedKind);
    DropEditor();
  }
}

TEST_F(EditorMouseObjectsTest, WithFieldNamesShownAMoveFromAFieldSelectsItWhole) {
  // The two passes differ only in whether field names are shown, which decides if a drag takes the
  // field as one object or selects within its text.
  for (bool names : {true, false}) {
    SCOPED_TRACE(names);
    CountingEditor* editor = EditorWithPicture("to  now", -1);
    editor->SetCPPosition(3);
    qz::TQZTextObj* field = editor->InsertMergeField("NAME", "first last", "", 0, 0);
    ASSERT_NE(field, nullptr);
    editor->SetShowMergeFieldNames(names);
    Run();
    const pw::TPoint from = CharPoint(5);
    Hover(from);
    pw::SimulateMouseDown(*form, from.X, from.Y);
    pw::SimulateMouseMove(*form, from.X + 3, from.Y, pw::MK_LBUTTON);
    Run();
    // The checks come before the button is released, so they see the selection made by the move
    // itself.
    if (names) {
      EXPECT_EQ(editor->GetTextCursor()->GetSelectedTextObj(), field);
      EXPECT_EQ(editor->GetSelStartPos(), 3);
      EXPECT_GT(editor->GetSelLength(), 1) << "the whole field, both markers";
    } else {
      EXPECT_NE(editor->GetTextCursor()->GetSelectedTextObj(), field) << "the move selects text as usual";
    }
    // The release and the clock step finish the gesture before the editor is deleted, so the next
    // pass does not start with a pressed button.
    pw::SimulateMouseUp(*form, from.X + 3, from.Y);
    Run();
    clock.Advance(1000);
    DropEditor();
  }
}

TEST_F(EditorMouseObjectsTest, ADoubleClickInAMergeFieldSelectsTheWholeField) {
  CountingEditor* editor = EditorWithPicture("to  now", -1);
  editor->SetCPPosition(3);
  qz::TQZTextObj* field = editor->InsertMergeField("NAME", "first last", "", 0, 0);
  ASSERT_NE(field, nullptr);
  Run();
  ASSERT_EQ(Layout(*editor), "to [first last] now");
  const pw::TPoint inside = CharPoint(6);
  pw::SimulateClick(*form, inside.X, inside.Y);
  pw::SimulateClick(*form, inside.X, inside.Y);
  Run();
  EXPECT_EQ(editor->GetSelStartPos(), 3);
  // Two markers and the ten characters of "first last" make 12. Selecting just the word under
  // position 6 would give the five letters of "first".
  EXPECT_EQ(editor->GetSelLength(), 12) << "the field with both markers, not the word";
  EXPECT_EQ(editor->GetTextCursor()->GetSelectedTextObj(), field);
}

// A picture placed on the page behind the text, not wrapping it, under a whole line: a press on
// the line's characters acts on the text, wherever within a character it lands.
TEST_F(EditorMouseObjectsTest, APressOnTextOverAPictureBehindItPlacesTheCaretInTheText) {
  // A press on the left part of a character puts the caret before it, one on the right part puts
  // it after: 6 stays 6 on the left and becomes 7 on the right.
  struct Case {
    const char* name;
    int pos;  // the character pressed
    bool rightPart;
    int caret;
  } cases[] = {
      {"left part of the first 'b'", 6, false, 6},
      {"right part of the first 'b'", 6, true, 7},
      {"right part of the 'm' of gamma", 13, true, 14},
      {"right part of the 'e' of beta", 7, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The picture is anchored at 16, behind the last letter, so the positions of the characters
    // before it stay as they are in the plain text.
    CountingEditor* editor = EditorWithPicture("alpha beta gamma", 16);
    auto* placed = dynamic_cast<doc::TQZTextObj*>(picture_);
    ASSERT_NE(placed, nullptr);
    placed->SetPositionMode(2);
    placed->SetRelX(0);
    placed->SetRelY(0);
    // Four by three inches from the page's corner is large enough to lie under the whole line of
    // text.
    placed->SetWidth(4 * 1440);
    placed->SetHeight(3 * 1440);
    placed->SetWrap(3);
    placed->Mode |= doc::kQZObjModeNotTextBox;
    editor->ContentChanged();
    Run();
    editor->SetCPPosition(0);
    Run();
    // The right part is taken one pixel before the next character begins and the left part one
    // pixel after the character's own edge, the outermost points that still belong to it.
    const pw::TPoint at = c.rightPart ? pw::TPoint{CharPoint(c.pos + 1).X - 1, CharPoint(c.pos).Y}
                                      : pw::TPoint{CharPoint(c.pos).X + 1, CharPoint(c.pos).Y};
    const pw::TRect r = PictureRect();
    // Without this, a point beside the picture would pass the test and say nothing about text in
    // front of it.
    ASSERT_TRUE(at.X > r.Left && at.X < r.Right && at.Y > r.Top && at.Y < r.Bottom) << "the picture lies under the text";
    // The hit test takes the editor's coordinates, so the form offset is removed. Its flags are
    // read before the click to separate a wrong hit from a wrong reaction to a right one.
    ASSERT_TRUE(editor->SetMouseDownPoint(at.X - editor->Left(), at.Y - editor->Top(), false));
    EXPECT_EQ(editor->HitFlags & paint::kHitInexact, 0) << "a point inside the line is not beyond its end";
    Hover(at);
    pw::SimulateClick(*form, at.X, at.Y);
    Run();
    EXPECT_EQ(editor->GetTextCursor()->GetSelectedTextObj(), nullptr);
    EXPECT_EQ(placed->Mode & doc::kQZObjModeSelected, 0u);
    EXPECT_EQ(editor->GetCaretPosInPar(), c.caret);
    DropEditor();
  }
}

}  // namespace
}  // namespace qz::editor::testing
