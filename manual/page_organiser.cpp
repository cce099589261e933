// The page order organiser: loading the three level lists, the rules of what may be dragged
// where, the placements that write _Link and _Sort, the drag-hover expansion, the edge
// scrolling, the status bar and the indicators drawn in each row.
//
// Item data: text = _Title, data value = _ID, column 0 = the fixed flag ("Y" for a developer
// original, every entry "N" at edit level 1), column 1 = the sequence (_Sort), column 2 = the
// code, column 3 = "N". A list's top item stands for the level above (id -1 in bkList).
#include "manual/page_organiser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>

#include "dbengine/foundation/cursor.h"
#include "dbengine/session/database_component.h"
#include "dbengine/session/query_component.h"
#include "manual/dialog_controls.h"
#include "manual/manual_store.h"
#include "manual/viewer_form.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/device_context.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/image_list.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/status_bar.h"

namespace wuz {

namespace {

// Pictures of Indicators.
constexpr int kIndicatorMovable = 0;
constexpr int kIndicatorFixed = 1;
constexpr int kIndicatorTopOfBooks = 2;  // 3 and 4 for the top items of chList and pgList
constexpr int kIndicatorCount = 5;
constexpr int kIndicatorSize = 16;
// The sequence column, drawn as an indicator.
constexpr int kSequenceColumn = 1;
constexpr int kSequenceColumnWidth = 20;
// How near the list's top or bottom edge a drag over no item scrolls it by a line.
constexpr int kDragScrollEdge = 15;
// The sequence written for a sequence column that holds no number.
constexpr std::int32_t kNoSequence = 2147483647;
constexpr int kStatusBarHeight = 20;
constexpr int kListGap = 6;

std::vector<std::string> StatementLines(std::initializer_list<const char*> lines) { return {lines.begin(), lines.end()}; }

// The statements of the three levels share their select list; they differ in the code column
// and the condition. Empty codes are stored as '' but older data may hold NULL there, so both
// count as empty.
std::vector<std::string> LevelStatement(const char* code, std::initializer_list<const char*> condition) {
  std::vector<std::string> text =
      StatementLines({"SELECT", "_ID,", code, "_Title,", "IF(_Developer,'Y','N') AS _Fixed,",
             "IFNULL(_Sort,0,_Sort) AS _Sequence", "FROM Contents", "WHERE "});
  text.insert(text.end(), condition.begin(), condition.end());
  for (const char* line : {"AND", "_Link = :_Link"}) text.emplace_back(line);
  return text;
}

// An integer read from text; fallback for anything that is not a whole number in range.
std::int64_t NumberOr(const std::string& text, std::int64_t fallback) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end && !text.empty() ? value : fallback;
}

bool IsUnder(const pw::TTreeNode* item, const pw::TTreeNode* ancestor) {
  for (const pw::TTreeNode* p = item; p != nullptr; p = p->Parent())
    if (p == ancestor) return true;
  return false;
}

void MakeIndicators(pw::TImageList& images) {
  images.SetSize(kIndicatorSize, kIndicatorSize);
  for (int index = 0; index < kIndicatorCount; ++index) {
    pw::TBitmap picture(kIndicatorSize, kIndicatorSize);
    pw::TCanvas& canvas = picture.Canvas();
    // White leaves what lies beneath as it is when the picture is drawn with AND.
    canvas.Brush().SetColor(pw::clWhite);
    canvas.FillRect(pw::Rect(0, 0, kIndicatorSize, kIndicatorSize));
    canvas.Pen().SetColor(pw::clBlack);
    switch (index) {
      case kIndicatorMovable:
        // Four arrow heads: the entry can be moved.
        canvas.MoveTo(8, 2);
        canvas.LineTo(8, 14);
        canvas.MoveTo(2, 8);
        canvas.LineTo(14, 8);
        canvas.Brush().SetColor(pw::TColor(0x0000A000));
        canvas.Ellipse(6, 6, 11, 11);
        break;
      case kIndicatorFixed:
        // A padlock: a developer original stays where it is.
        canvas.Brush().SetColor(pw::TColor(0x000000C0));
        canvas.Rectangle(3, 7, 13, 14);
        canvas.Brush().SetColor(pw::clWhite);
        canvas.Rectangle(5, 2, 11, 8);
        break;
      default: {
        // The top items: one, two or three stacked sheets for books, chapters, pages.
        const int sheets = index - kIndicatorTopOfBooks + 1;
        canvas.Brush().SetColor(pw::TColor(0x00F0D0A0));
        for (int s = 0; s < sheets; ++s) canvas.Rectangle(2 + 3 * s, 2 + 3 * s, 10 + 3 * s, 10 + 3 * s);
        break;
      }
    }
    images.Add(picture);
  }
}

}  // namespace

// ---- Construction

TwuzOrganiseTreeForm::TwuzOrganiseTreeForm(pw::TComponent* owner) : pw::TForm(owner) {
  SetName("wuzOrganiseTreeForm");
  SetCaption("Organise Tree");
  SetBorderStyle(pw::TFormBorderStyle::bsSizeable);
  BuildComponents();
  // On a small screen the lists share what there is, the Close button still in view.
  const pw::TSize screen = pw::Application().Backend().ScreenSize();
  SetBounds(0, 0, std::min(720, screen.cx), std::min(460, screen.cy));
  OnClose = [this](pw::TObject* s, pw::TCloseAction& a) { FormClose(s, a); };
  FormCreate(this);
  EndLoading();
}

TwuzOrganiseTreeForm::~TwuzOrganiseTreeForm() {
  // The lists' handlers call back into the form; they are let go before the lists are freed.
  for (pw::TTreeControl* list : {bkList_, chList_, pgList_}) {
    list->OnStartDrag = nullptr;
    list->OnDragOver = nullptr;
    list->OnDragDrop = nullptr;
    list->OnEndDrag = nullptr;
    list->OnEnter = nullptr;
    list->OnExit = nullptr;
    list->OnDrawColumn = nullptr;
    list->OnCompareItems = nullptr;
  }
  NodeExpander_->SetOnTimer(nullptr);
}

pw::TTreeControl* TwuzOrganiseTreeForm::MakeList(const char* name, int tag) {
  auto* list = new pw::TTreeControl(this);
  list->SetName(name);
  list->Tag = tag;
  list->SetParent(this);
  list->SetTabStop(true);
  list->SetAutoDrag(true);
  list->SetColumns({pw::TTreeColumn{kSequenceColumn, kSequenceColumnWidth}});
  list->OnStartDrag = [this](pw::TObject* s, pw::TObject*& o) { StartingDrag(s, o); };
  list->OnDragOver = [this](pw::TObject* s, pw::TObject* src, int x, int y, pw::TDragState st, bool& a) {
    CheckDragAllowed(s, src, x, y, st, a);
  };
  list->OnDrawColumn = [this](pw::TObject* s, pw::TTreeNode* i, int c, pw::TCanvas& cv, const pw::TRect& r, bool& d) {
    ShowFixed(s, i, c, cv, r, d);
  };
  list->OnCompareItems = [this](pw::TObject* s, pw::TTreeNode* a, pw::TTreeNode* b) { return SortMechanism(s, a, b); };
  list->OnEnter = [this](pw::TObject* s) { ShowLevelAt(s); };
  list->OnExit = [this](pw::TObject* s) { NoTreeSelected(s); };
  // A press takes the focus, as a tree view's does; the right button brings up pgPopup.
  list->OnMouseDown = [list](pw::TObject*, pw::TMouseButton, pw::TShiftState, int, int) {
    if (list->CanFocus()) list->SetFocus();
  };
  list->OnMouseUp = [this](pw::TObject*, pw::TMouseButton button, pw::TShiftState, int, int) {
    if (button != pw::TMouseButton::mbRight) return;
    const pw::TPoint at = pw::Application().CursorPos();
    pgPopup_->Popup(at.X, at.Y);
  };
  return list;
}

void TwuzOrganiseTreeForm::BuildComponents() {
  bkList_ = MakeList("bkList", 0);
  chList_ = MakeList("chList", 1);
  pgList_ = MakeList("pgList", 2);
  bkList_->OnDragDrop = [this](pw::TObject* s, pw::TObject* src, int x, int y) { bkListDragDrop(s, src, x, y); };
  chList_->OnDragDrop = [this](pw::TObject* s, pw::TObject* src, int x, int y) { chListDragDrop(s, src, x, y); };
  pgList_->OnDragDrop = [this](pw::TObject* s, pw::TObject* src, int x, int y) { pgListDragDrop(s, src, x, y); };
  chList_->OnEndDrag = [this](pw::TObject* s, pw::TObject* t, int x, int y) { EndingDrag(s, t, x, y); };
  pgList_->OnEndDrag = [this](pw::TObject* s, pw::TObject* t, int x, int y) { EndingDrag(s, t, x, y); };

  // Moves are written as they are made, so leaving is closing, not cancelling.
  CloseButton_ = DialogButton(*this, this, "CloseButton", "Close", pw::mrCancel, 0, 0);
  StatusBar1_ = new pw::TStatusBar(this);
  StatusBar1_->SetName("StatusBar1");
  StatusBar1_->SetParent(this);
  for (int width : {220, 70, 160, 50, 160}) StatusBar1_->AddPanel(width);
  StatusBar1_->SetPanelText(1, "Dragging");
  StatusBar1_->SetPanelText(3, "Over");

  pgPopup_ = new pw::TPopupMenu(this);
  pgPopup_->AddItem("Expand", [this](pw::TObject* s) { Expand1Click(s); })->SetName("Expand1");
  pgPopup_->AddItem("Collapse", [this](pw::TObject* s) { Collapse1Click(s); })->SetName("Collapse1");
  Directions_ = new pw::TPopupMenu(this);
  const auto direction = [this](const char* name, const char* caption, int tag) {
    pw::TMenuItem* item = Directions_->AddItem(caption, [this](pw::TObject* s) { AsAChild1Click(s); });
    item->SetName(name);
    item->Tag = tag;
    return item;
  };
  Above1_ = direction("Above1", "Above", kPlaceAbove);
  Below1_ = direction("Below1", "Below", kPlaceBelow);
  direction("AsAChild1", "As A Child", kPlaceAsChild);

  NodeExpander_ = new pw::TTimer(this);
  NodeExpander_->SetEnabled(false);
  NodeExpander_->SetInterval(500);
  NodeExpander_->SetOnTimer([this](pw::TObject* s) { NodeExpanderTimer(s); });
  Indicators_ = new pw::TImageList(this);
  MakeIndicators(*Indicators_);

  const auto query = [](const char* name, std::vector<std::string> lines) {
    auto q = std::make_unique<kvn::TKVNQuery>();
    q->Name = name;
    q->SetRequestSensitive(true);
    q->SetSQLLines(lines);
    return q;
  };
  bkInfo_ = query("bkInfo", LevelStatement("_Book AS _Code,", {"(_Chapter = '' OR _Chapter IS NULL) ", " AND",
                                                               "(_Page = '' OR _Page IS NULL)"}));
  chInfo_ = query("chInfo", LevelStatement("_Chapter AS _Code,", {"(_Page = '' OR _Page IS NULL)"}));
  pgInfo_ = query("pgInfo", LevelStatement("_Page AS _Code,", {"_Page <> ''"}));
  Updater_ = query("Updater", StatementLines({"UPDATE Contents", "SET _Link = :Link, _Sort = :Sort", "WHERE", "_ID = :ID"}));
  UpALevel_ = query("UpALevel",
                    StatementLines({"UPDATE Contents", "SET _Link = :Link, _Sort = (SELECT COUNT(*) FROM Contents WHERE _Link = :Link) + 1",
                           "WHERE", "_ID = :ID"}));
}

void TwuzOrganiseTreeForm::SetBounds(int left, int top, int width, int height) {
  pw::TForm::SetBounds(left, top, width, height);
  if (StatusBar1_ != nullptr) ArrangeControls();
}

void TwuzOrganiseTreeForm::ArrangeControls() {
  const int width = ClientWidth();
  const int height = ClientHeight();
  const int list_width = std::max(0, (width - 4 * kListGap) / 3);
  const int button_top = height - kStatusBarHeight - kListGap - CloseButton_->Height();
  const int list_height = std::max(0, button_top - 2 * kListGap);
  int left = kListGap;
  for (pw::TTreeControl* list : {bkList_, chList_, pgList_}) {
    list->SetBounds(left, kListGap, list_width, list_height);
    left += list_width + kListGap;
  }
  CloseButton_->SetLeft(std::max(0, width - kListGap - CloseButton_->Width()));
  CloseButton_->SetTop(button_top);
  StatusBar1_->SetBounds(0, height - kStatusBarHeight, width, kStatusBarHeight);
}

void TwuzOrganiseTreeForm::FormCreate(pw::TObject*) {
  indicator_ = std::make_unique<pw::TBitmap>(kIndicatorSize, kIndicatorSize);
  dragged_ = nullptr;
  target_ = nullptr;
}

void TwuzOrganiseTreeForm::FormClose(pw::TObject*, pw::TCloseAction&) { indicator_.reset(); }

// ---- Loading the lists

void TwuzOrganiseTreeForm::SetupOrganiser(kvn::TKVNDatabase& database, std::int32_t edit_level) {
  edit_level_ = edit_level;
  drag_allowed_ = false;
  for (kvn::TKVNQuery* query : {bkInfo_.get(), chInfo_.get(), pgInfo_.get(), Updater_.get(), UpALevel_.get()}) {
    query->SetSessionName(database.SessionName());
    query->SetDatabaseName(database.DatabaseName());
  }
  Updater_->Prepare();
  FillLevelList(0, 0, *bkList_, *bkInfo_);
}

kvn::TKVNQuery& TwuzOrganiseTreeForm::LevelQuery(int level) const {
  return level == 0 ? *bkInfo_ : level == 1 ? *chInfo_ : *pgInfo_;
}

pw::TTreeNode* TwuzOrganiseTreeForm::AddRowItem(pw::TTreeNode* parent, kvn::TKVNQuery& query) {
  pw::TTreeNode* item = parent->AddChild(query.FieldByName("_Title")->AsString());
  item->SetData(query.FieldByName("_ID")->AsLargeInt());
  // At edit level 1 developer originals move like any other entry.
  item->SetColumnText(0, edit_level_ == 1 ? "N" : query.FieldByName("_Fixed")->AsString());
  item->SetColumnText(1, std::to_string(query.FieldByName("_Sequence")->AsLargeInt()));
  item->SetColumnText(2, query.FieldByName("_Code")->AsString());
  item->SetColumnText(3, "N");
  return item;
}

void TwuzOrganiseTreeForm::FillLevelList(int level, std::int64_t parent, pw::TTreeControl& list,
                                         kvn::TKVNQuery& query) {
  list.BeginUpdate();
  query.Close();
  query.ParamByName("_Link").SetAsLargeInt(parent);
  query.Open();
  // The items of the list go; a drag that stood on one of them forgets it.
  if (dragged_ != nullptr && dragged_->Tree() == &list) dragged_ = nullptr;
  if (target_ != nullptr && target_->Tree() == &list) target_ = nullptr;
  list.Clear();
  pw::TTreeNode* top = nullptr;
  if (level == 0) {
    top = list.Add("Pagewell System");
    top->SetData(-1);
    top->SetColumnText(0, "-1");
    top->SetColumnText(1, "");
  } else {
    const pw::TTreeNode* above = (level == 1 ? bkList_ : chList_)->Selected();
    top = list.Add(above != nullptr ? above->Text() : "");
    top->SetData(above != nullptr ? above->Data() : parent);
    if (above != nullptr)
      for (int column = 0; column < 4; ++column) top->SetColumnText(column, above->ColumnText(column));
  }
  for (query.First(); !query.Eof(); query.Next()) LoadBranch(AddRowItem(top, query), level);
  query.Close();
  list.EndUpdate();
  list.SortAll();
  top->Expand(false);
}

void TwuzOrganiseTreeForm::LoadBranch(pw::TTreeNode* item, int level) {
  kvn::TKVNQuery& statement = LevelQuery(level);
  kvn::TKVNQuery branch;
  branch.SetSessionName(statement.SessionName());
  branch.SetDatabaseName(statement.DatabaseName());
  branch.SetSQLLines(statement.SQL());
  branch.ParamByName("_Link").SetAsLargeInt(item->Data());
  branch.Open();
  for (branch.First(); !branch.Eof(); branch.Next()) LoadBranch(AddRowItem(item, branch), level);
  branch.Close();
}

int TwuzOrganiseTreeForm::SortMechanism(pw::TObject*, pw::TTreeNode* item1, pw::TTreeNode* item2) {
  const std::int64_t a = NumberOr(item1->ColumnText(1), 0);
  const std::int64_t b = NumberOr(item2->ColumnText(1), 0);
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---- Dragging

pw::TTreeControl* TwuzOrganiseTreeForm::AsList(pw::TObject* object) const {
  if (object == bkList_) return bkList_;
  if (object == chList_) return chList_;
  if (object == pgList_) return pgList_;
  return nullptr;
}

void TwuzOrganiseTreeForm::StartingDrag(pw::TObject* sender, pw::TObject*&) {
  pw::TTreeControl* list = AsList(sender);
  target_ = nullptr;
  dragged_ = nullptr;
  if (list != nullptr) {
    const pw::TPoint at = list->ScreenToClient(pw::Application().CursorPos());
    dragged_ = list->ItemAt(at.X, at.Y);
  }
  // The first of its siblings stays first; the top item is the first of its level too.
  drag_allowed_ = dragged_ != nullptr && dragged_->ColumnText(0) != "Y" && dragged_->Index() != 0;
  if (drag_allowed_) StatusBar1_->SetPanelText(kPanelDragged, dragged_->Text());
}

bool TwuzOrganiseTreeForm::CrossListDropAllowed(const pw::TTreeControl* target_list,
                                                const pw::TTreeControl* source_list) const {
  // Loading the next level down needs no moving.
  if (source_list == chList_ && target_list == pgList_) return true;
  if (source_list == bkList_ && target_list == chList_) return true;
  // Moving an entry up a level.
  return drag_allowed_ && ((source_list == pgList_ && target_list == chList_) ||
                           (source_list == chList_ && target_list == bkList_));
}

void TwuzOrganiseTreeForm::CheckDragAllowed(pw::TObject* sender, pw::TObject* source, int x, int y,
                                            pw::TDragState state, bool& accept) {
  accept = false;
  pw::TTreeControl* list = AsList(sender);
  pw::TTreeControl* from = AsList(source);
  if (list == nullptr || from == nullptr || state == pw::TDragState::dsDragLeave) return;
  target_ = list->HitItem(x, y);
  if (target_ != nullptr) {
    NodeExpander_->SetEnabled(!target_->Expanded() && target_->HasChildren());
    if (list == from) {
      accept = drag_allowed_ && target_ != dragged_ && target_->Data() >= 0 &&
               (target_->ColumnText(0) == "N" || target_->HasChildren());
      StatusBar1_->SetPanelText(kPanelTarget, target_->Text());
    } else {
      accept = CrossListDropAllowed(list, from);
    }
    return;
  }
  if (list != from) {
    accept = CrossListDropAllowed(list, from);
    return;
  }
  StatusBar1_->SetPanelText(kPanelTarget, "");
  if (y < kDragScrollEdge)
    list->Perform(pw::WM_VSCROLL, pw::SB_LINEUP);
  else if (y > list->ClientHeight() - kDragScrollEdge)
    list->Perform(pw::WM_VSCROLL, pw::SB_LINEDOWN);
}

void TwuzOrganiseTreeForm::DropWithinList(pw::TTreeControl&, int, int) {
  if (target_ == nullptr || dragged_ == nullptr) return;
  // A top item has no siblings to stand among: only As A Child is offered on it.
  const bool has_parent = target_->Parent() != nullptr;
  Above1_->Enabled = has_parent;
  Below1_->Enabled = has_parent;
  const pw::TPoint at = pw::Application().CursorPos();
  Directions_->Popup(at.X, at.Y);
}

void TwuzOrganiseTreeForm::bkListDragDrop(pw::TObject*, pw::TObject* source, int x, int y) {
  if (source == bkList_) {
    DropWithinList(*bkList_, x, y);
  } else if (source == chList_ && target_ != nullptr && target_->Tree() == bkList_) {
    // A chapter goes to the book it is dropped on.
    MoveToParent(dragged_, target_);
  }
}

void TwuzOrganiseTreeForm::chListDragDrop(pw::TObject*, pw::TObject* source, int x, int y) {
  if (source == chList_) {
    DropWithinList(*chList_, x, y);
  } else if (source == bkList_) {
    const pw::TTreeNode* book = bkList_->Selected();
    if (book != nullptr) FillLevelList(1, book->Data(), *chList_, *chInfo_);
  } else if (source == pgList_) {
    // A page goes to the chapter it is dropped on, or to the top level off the items.
    MoveToParent(dragged_, target_ != nullptr && target_->Tree() == chList_ ? target_ : nullptr);
  }
}

void TwuzOrganiseTreeForm::pgListDragDrop(pw::TObject*, pw::TObject* source, int x, int y) {
  if (source == pgList_) {
    DropWithinList(*pgList_, x, y);
  } else if (source == chList_) {
    const pw::TTreeNode* chapter = chList_->Selected();
    if (chapter != nullptr) FillLevelList(2, chapter->Data(), *pgList_, *pgInfo_);
  }
}

void TwuzOrganiseTreeForm::EndingDrag(pw::TObject*, pw::TObject*, int, int) {
  drag_allowed_ = false;
  CollapseHoverExpanded();
  StatusBar1_->SetPanelText(kPanelDragged, "");
  StatusBar1_->SetPanelText(kPanelTarget, "");
}

void TwuzOrganiseTreeForm::CollapseHoverExpanded() {
  for (pw::TTreeControl* list : {bkList_, chList_, pgList_}) {
    list->BeginUpdate();
    for (pw::TTreeNode* item : list->AllItems()) {
      if (!item->Italic()) continue;
      item->Collapse(false);
      // Bold stays; italic was the hover mark.
      item->SetItalic(false);
    }
    list->EndUpdate();
  }
}

void TwuzOrganiseTreeForm::NodeExpanderTimer(pw::TObject*) {
  NodeExpander_->SetEnabled(false);
  const pw::TPoint screen = pw::Application().CursorPos();
  pw::TTreeControl* list = AsList(ControlAtPos(ScreenToClient(screen), false));
  if (list == nullptr) return;
  const pw::TPoint at = list->ScreenToClient(screen);
  pw::TTreeNode* item = list->HitItem(at.X, at.Y);
  if (item == nullptr || item->Expanded() || !item->HasChildren()) return;
  item->Expand(false);
  item->SetItalic(true);
}

// ---- Placing

void TwuzOrganiseTreeForm::AsAChild1Click(pw::TObject* sender) {
  const auto* item = dynamic_cast<pw::TMenuItem*>(sender);
  if (item != nullptr) PlaceDraggedItem(item->Tag);
}

void TwuzOrganiseTreeForm::PlaceDraggedItem(int direction) {
  pw::TTreeNode* dragged = dragged_;
  pw::TTreeNode* target = target_;
  if (dragged == nullptr || target == nullptr || dragged->Tree() != target->Tree()) return;
  pw::TTreeNode* parent = direction == kPlaceAsChild ? target : target->Parent();
  // No position among top items is defined.
  if (parent == nullptr) return;
  if (IsUnder(parent, dragged)) {
    pw::MessageBox("An entry cannot be placed under itself or under one of its own entries.", Caption(),
                   pw::MB_OK | pw::MB_ICONERROR);
    return;
  }
  if (direction == kPlaceAsChild) {
    dragged->MoveTo(target);
    // One more than the children the target has with the dragged entry among them.
    dragged->SetColumnText(1, std::to_string(target->Count() + 1));
    WriteItemPosition(dragged);
    return;
  }
  const pw::TTreeNode* old_parent = dragged->Parent();
  int position = target->Index() + (direction == kPlaceBelow ? 1 : 0);
  if (old_parent == parent && dragged->Index() < target->Index()) --position;
  dragged->MoveTo(parent, position);
  bool dragged_written = false;
  for (int i = 0; i < parent->Count(); ++i) {
    pw::TTreeNode* sibling = parent->Item(i);
    const bool written = SetItemSequence(sibling, i + 1);
    if (sibling == dragged) dragged_written = written;
  }
  // An entry that came from another parent keeps its number only on the screen unless its
  // new link is written too.
  if (old_parent != parent && !dragged_written) WriteItemPosition(dragged);
}

bool TwuzOrganiseTreeForm::SetItemSequence(pw::TTreeNode* item, int n) {
  if (item->ColumnText(1) == std::to_string(n)) return false;
  item->SetColumnText(1, std::to_string(n));
  WriteItemPosition(item);
  return true;
}

void TwuzOrganiseTreeForm::WriteItemPosition(pw::TTreeNode* item) {
  const pw::TTreeNode* parent = item->Parent();
  const std::int64_t link = parent == nullptr || parent->Data() < 0 ? 0 : parent->Data();
  const std::int64_t sort = NumberOr(item->ColumnText(1), kNoSequence);
  Updater_->ParamByName("ID").SetAsLargeInt(item->Data());
  Updater_->ParamByName("Link").SetAsLargeInt(link);
  Updater_->ParamByName("Sort").SetAsInteger(sort < INT32_MIN || sort > INT32_MAX ? kNoSequence
                                                                                  : static_cast<std::int32_t>(sort));
  Updater_->ExecSQL();
}

void TwuzOrganiseTreeForm::MoveToParent(pw::TTreeNode* dragged, pw::TTreeNode* target) {
  if (dragged == nullptr) return;
  const std::int64_t link = target == nullptr || target->Data() < 0 ? 0 : target->Data();
  UpALevel_->Close();
  UpALevel_->ParamByName("ID").SetAsLargeInt(dragged->Data());
  UpALevel_->ParamByName("Link").SetAsLargeInt(link);
  UpALevel_->ExecSQL();
  if (dragged_ == dragged) dragged_ = nullptr;
  if (target_ != nullptr && IsUnder(target_, dragged)) target_ = nullptr;
  dragged->Tree()->Delete(dragged);
}

// ---- Drawing, focus and the popup

void TwuzOrganiseTreeForm::ShowFixed(pw::TObject* sender, pw::TTreeNode* item, int column, pw::TCanvas& canvas,
                                     const pw::TRect& cell, bool& default_draw) {
  if (column != kSequenceColumn || indicator_ == nullptr) return;
  default_draw = false;
  int image = item->ColumnText(0) == "Y" ? kIndicatorFixed : kIndicatorMovable;
  if (item->Parent() == nullptr) {
    const pw::TTreeControl* list = AsList(sender);
    image = kIndicatorTopOfBooks + (list != nullptr ? list->Tag : 0);
  }
  if (!Indicators_->GetBitmap(image, *indicator_)) return;
  const std::uint32_t mode = canvas.CopyMode();
  canvas.SetCopyMode(pw::SRCAND);
  canvas.Draw(cell.Left + (cell.Width() - kIndicatorSize) / 2, cell.Top + (cell.Height() - kIndicatorSize) / 2,
              *indicator_);
  canvas.SetCopyMode(mode);
}

void TwuzOrganiseTreeForm::ShowLevelAt(pw::TObject* sender) {
  const pw::TTreeControl* list = AsList(sender);
  if (list == nullptr) return;
  static const char* const kLevelNames[] = {"Book: ", "Chapter: ", "Page: "};
  StatusBar1_->SetPanelText(kPanelLevel,
                            list->TopCount() > 0 ? kLevelNames[list->Tag] + list->TopItem(0)->Text() : std::string());
}

void TwuzOrganiseTreeForm::NoTreeSelected(pw::TObject*) { StatusBar1_->SetPanelText(kPanelDragged, ""); }

pw::TTreeControl* TwuzOrganiseTreeForm::FocusedList() const {
  for (pw::TTreeControl* list : {pgList_, chList_, bkList_})
    if (list->Focused()) return list;
  return nullptr;
}

void TwuzOrganiseTreeForm::Expand1Click(pw::TObject*) {
  if (pw::TTreeControl* list = FocusedList()) list->FullExpand();
}

void TwuzOrganiseTreeForm::Collapse1Click(pw::TObject*) {
  if (pw::TTreeControl* list = FocusedList()) list->FullCollapse();
}

// ---- The viewer's side

void ShowPageOrganiser(TqexWUZVForm& viewer) {
  {
    TwuzOrganiseTreeForm dialog(nullptr);
    dialog.SetupOrganiser(viewer.wuzDB(), viewer.EditLevel());
    dialog.ShowModal();
  }
  // The contents tree still shows the old order: it is built again around the entry that was
  // selected, or whole when it showed entries without a selection.
  pw::TTreeControl& tree = viewer.ToC();
  const pw::TTreeNode* selected = tree.Selected();
  if (selected == nullptr) {
    if (tree.ItemCount() > 0) viewer.LoadWholeTree(tree);
    return;
  }
  const std::vector<ManualRow> rows = viewer.Store().Select(
      "SELECT _Book, _Chapter, _Page FROM Contents WHERE _ID = :ID", {{"ID", std::to_string(selected->Data())}});
  tree.Clear();
  if (rows.empty()) return;
  viewer.GoToContext(rows[0].Text("_Book"), rows[0].Text("_Chapter"), rows[0].Text("_Page"));
}

}  // namespace wuz
