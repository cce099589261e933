// TwuzOrganiseTreeForm, the "Organise Tree" dialog: the manual rearranged by dragging. Three
// tree lists side by side show one level each: books (bkList), the chapters of a book
// (chList) and the pages of a chapter (pgList), each under one top item that stands for the
// level above. Every move is written at once to _Link and _Sort of the Contents rows; there is
// no undo and no cancel.
//
// A drag moves through these states:
//   idle --press and move on an item (StartingDrag: DragAllowed set)--> dragging
//   dragging --over a list (CheckDragAllowed: target, hover timer, edge scroll)--> dragging
//   dragging --drop in its own list on an item--> Directions menu --Above/Below/As A Child-->
//            PlaceDraggedItem (rows renumbered or the item made a last child)
//   dragging --drop of a book onto chList, a chapter onto pgList--> that list loaded
//   dragging --drop of a chapter onto bkList, a page onto chList--> MoveToParent (UpALevel)
//   any end (EndingDrag) --> idle, hover-expanded items collapsed again
#ifndef MANUAL_PAGE_ORGANISER_H
#define MANUAL_PAGE_ORGANISER_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/form.h"

namespace pw {
class TBitmap;
class TCanvas;
class TImageList;
class TMenuItem;
class TPopupMenu;
class TStatusBar;
class TTimer;
class TTreeControl;
class TTreeNode;
}  // namespace pw

namespace qex {
class TqexButton;
}

namespace kvn {
class TKVNDatabase;
class TKVNQuery;
}  // namespace kvn

namespace wuz {

class TqexWUZVForm;

// Status bar panels.
inline constexpr int kPanelLevel = 0;
inline constexpr int kPanelDragged = 2;
inline constexpr int kPanelTarget = 4;
// Directions: the Tag of each placement.
inline constexpr int kPlaceAbove = -1;
inline constexpr int kPlaceAsChild = 0;
inline constexpr int kPlaceBelow = 1;

class TwuzOrganiseTreeForm : public pw::TForm {
 public:
  explicit TwuzOrganiseTreeForm(pw::TComponent* owner);
  ~TwuzOrganiseTreeForm() override;

  // Before showing: the statements run on the database component's session and database;
  // the books are loaded into bkList.
  void SetupOrganiser(kvn::TKVNDatabase& database, std::int32_t edit_level);

  // ---- Handlers
  void StartingDrag(pw::TObject* sender, pw::TObject*& drag_object);
  void CheckDragAllowed(pw::TObject* sender, pw::TObject* source, int x, int y, pw::TDragState state,
                        bool& accept);
  void bkListDragDrop(pw::TObject* sender, pw::TObject* source, int x, int y);
  void chListDragDrop(pw::TObject* sender, pw::TObject* source, int x, int y);
  void pgListDragDrop(pw::TObject* sender, pw::TObject* source, int x, int y);
  void EndingDrag(pw::TObject* sender, pw::TObject* target, int x, int y);
  // The three Directions items: the sender's Tag says where the dragged item goes.
  void AsAChild1Click(pw::TObject* sender);
  void NodeExpanderTimer(pw::TObject* sender);
  void ShowFixed(pw::TObject* sender, pw::TTreeNode* item, int column, pw::TCanvas& canvas, const pw::TRect& cell,
                 bool& default_draw);
  int SortMechanism(pw::TObject* sender, pw::TTreeNode* item1, pw::TTreeNode* item2);
  void ShowLevelAt(pw::TObject* sender);
  void NoTreeSelected(pw::TObject* sender);
  void Expand1Click(pw::TObject* sender);
  void Collapse1Click(pw::TObject* sender);
  void FormCreate(pw::TObject* sender);
  void FormClose(pw::TObject* sender, pw::TCloseAction& action);

  // ---- What the viewer and tests reach
  pw::TTreeControl& bkList() const { return *bkList_; }
  pw::TTreeControl& chList() const { return *chList_; }
  pw::TTreeControl& pgList() const { return *pgList_; }
  pw::TStatusBar& StatusBar() const { return *StatusBar1_; }
  qex::TqexButton& CloseButton() const { return *CloseButton_; }
  pw::TPopupMenu& Directions() const { return *Directions_; }
  pw::TPopupMenu& pgPopup() const { return *pgPopup_; }
  pw::TTimer& NodeExpander() const { return *NodeExpander_; }
  pw::TImageList& Indicators() const { return *Indicators_; }
  kvn::TKVNQuery& bkInfo() const { return *bkInfo_; }
  kvn::TKVNQuery& chInfo() const { return *chInfo_; }
  kvn::TKVNQuery& pgInfo() const { return *pgInfo_; }
  kvn::TKVNQuery& Updater() const { return *Updater_; }
  kvn::TKVNQuery& UpALevel() const { return *UpALevel_; }
  bool DragAllowed() const { return drag_allowed_; }
  pw::TTreeNode* DraggedItem() const { return dragged_; }
  pw::TTreeNode* TargetItem() const { return target_; }
  std::int32_t EditLevel() const { return edit_level_; }
  void SetBounds(int left, int top, int width, int height) override;

 private:
  void BuildComponents();
  void ArrangeControls();
  pw::TTreeControl* MakeList(const char* name, int tag);
  void FillLevelList(int level, std::int64_t parent, pw::TTreeControl& list, kvn::TKVNQuery& query);
  void LoadBranch(pw::TTreeNode* item, int level);
  // A child of parent for the current row of a level's statement, with its columns.
  pw::TTreeNode* AddRowItem(pw::TTreeNode* parent, kvn::TKVNQuery& query);
  void PlaceDraggedItem(int direction);
  void MoveToParent(pw::TTreeNode* dragged, pw::TTreeNode* target);
  void WriteItemPosition(pw::TTreeNode* item);
  // True when the item's sequence changed and was written.
  bool SetItemSequence(pw::TTreeNode* item, int n);
  bool CrossListDropAllowed(const pw::TTreeControl* target_list, const pw::TTreeControl* source_list) const;
  void CollapseHoverExpanded();
  pw::TTreeControl* FocusedList() const;
  // The list a drag or drop event concerns; nullptr for any other control.
  pw::TTreeControl* AsList(pw::TObject* object) const;
  // A drop inside the list the drag started in: the Directions menu at the pointer.
  void DropWithinList(pw::TTreeControl& list, int x, int y);
  // The statement of a level (0 books, 1 chapters, 2 pages).
  kvn::TKVNQuery& LevelQuery(int level) const;

  pw::TTreeControl* bkList_ = nullptr;
  pw::TTreeControl* chList_ = nullptr;
  pw::TTreeControl* pgList_ = nullptr;
  pw::TStatusBar* StatusBar1_ = nullptr;
  qex::TqexButton* CloseButton_ = nullptr;
  pw::TPopupMenu* pgPopup_ = nullptr;
  pw::TPopupMenu* Directions_ = nullptr;
  pw::TMenuItem* Above1_ = nullptr;
  pw::TMenuItem* Below1_ = nullptr;
  pw::TTimer* NodeExpander_ = nullptr;
  pw::TImageList* Indicators_ = nullptr;
  std::unique_ptr<kvn::TKVNQuery> bkInfo_;
  std::unique_ptr<kvn::TKVNQuery> chInfo_;
  std::unique_ptr<kvn::TKVNQuery> pgInfo_;
  std::unique_ptr<kvn::TKVNQuery> Updater_;
  std::unique_ptr<kvn::TKVNQuery> UpALevel_;

  std::int32_t edit_level_ = 0;
  bool drag_allowed_ = false;
  pw::TTreeNode* dragged_ = nullptr;  // the item being dragged
  pw::TTreeNode* target_ = nullptr;   // the item under the pointer during a drag
  std::unique_ptr<pw::TBitmap> indicator_;  // 16 by 16, an indicator is drawn from it
};

// "Change Page Order" of the viewer's Actions menu: the organiser on the viewer's database
// and edit level, shown modally and freed; the viewer's contents tree is then built again,
// around the entry it had selected, so that it shows the new order.
void ShowPageOrganiser(TqexWUZVForm& viewer);

}  // namespace wuz

#endif  // MANUAL_PAGE_ORGANISER_H
