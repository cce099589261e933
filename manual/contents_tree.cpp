// The viewer's contents tree: the whole tree in two queries, the path tree around the entry
// of a context, children loaded when a branch opens, the pictures that follow expanding and
// collapsing, and the order of siblings by their _Sort column.
#include "manual/contents_tree.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "dbengine/session/query_component.h"
#include "manual/manual_schema.h"
#include "manual/self_opening_table.h"
#include "manual/viewer_form.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/canvas.h"
#include "platform/packs/tree_control.h"
#include "platform/ui/application.h"
#include "platform/ui/image_list.h"

namespace wuz {

namespace {

std::int64_t NumberOrZero(const std::string& text) {
  if (text.empty()) return 0;
  try {
    std::size_t used = 0;
    const long long value = std::stoll(text, &used);
    return used == text.size() ? value : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Columns 0 and 1 of an item from the current row: _Sort as text, the developer flag.
void FillColumns(pw::TTreeNode& item, const pw::TDataSet& row) {
  const pw::TField* sort = row.FieldByName("_Sort");
  item.SetColumnText(0, sort->IsNull() ? std::string() : sort->AsString());
  item.SetColumnText(1, row.FieldByName("_Developer")->AsBoolean() ? "Y" : "N");
}

void FillItem(pw::TTreeNode& item, const pw::TDataSet& row) {
  item.SetText(row.FieldByName("_Title")->AsString());
  item.SetData(row.FieldByName("_ID")->AsLargeInt());
  FillColumns(item, row);
}

void SetImage(pw::TTreeNode& item, int image) {
  item.SetImageIndex(image);
  // Entries whose children are not in the tree yet keep a button to open them by.
  if (image == kImageChapterClosed || image == kImagePartlyLoaded) item.SetForceExpandButton(true);
}

}  // namespace

void MakeTreeImages(pw::TImageList& images) {
  images.SetSize(16, 16);
  // The pictures stand on the tree's own background, the selection's included.
  constexpr pw::TColor kBackground = 0x00FF00FF;
  images.SetMaskColor(kBackground);
  for (int index = 0; index <= kImagePageWithChildren; ++index) {
    pw::TBitmap picture(16, 16);
    pw::TCanvas& canvas = picture.Canvas();
    canvas.Brush().SetColor(kBackground);
    canvas.FillRect(pw::Rect(0, 0, 16, 16));
    canvas.Brush().SetColor(pw::clWhite);
    canvas.Pen().SetColor(pw::clBlack);
    switch (index) {
      case kImageBookClosed:
      case kImageBookOpen:
        // A closed book is a blue cover with its spine; an open one shows two pages.
        canvas.Brush().SetColor(index == kImageBookClosed ? pw::TColor(0x00A04020) : pw::clWhite);
        if (index == kImageBookClosed) {
          canvas.Rectangle(3, 1, 14, 15);
          canvas.MoveTo(5, 1);
          canvas.LineTo(5, 15);
        } else {
          canvas.Rectangle(1, 3, 8, 14);
          canvas.Rectangle(8, 3, 15, 14);
        }
        break;
      case kImageChapterClosed:
      case kImageChapterOpen:
      case kImagePartlyLoaded:
        // Folders: yellow, the open one with its flap down, the partly loaded one dotted.
        canvas.Brush().SetColor(pw::TColor(0x0040C0F0));
        canvas.Rectangle(1, 4, 15, 14);
        canvas.Rectangle(1, 2, 7, 5);
        if (index == kImageChapterOpen) {
          canvas.MoveTo(1, 8);
          canvas.LineTo(15, 8);
        }
        if (index == kImagePartlyLoaded)
          for (int x = 4; x <= 12; x += 4) picture.SetPixel(x, 10, pw::clBlack);
        break;
      case kImagePage:
      case kImagePageWithChildren:
        // A sheet with lines of text; one with children carries a plus.
        canvas.Rectangle(3, 1, 13, 15);
        for (int y = 4; y <= 10; y += 3) {
          canvas.MoveTo(5, y);
          canvas.LineTo(11, y);
        }
        if (index == kImagePageWithChildren) {
          canvas.MoveTo(9, 12);
          canvas.LineTo(14, 12);
          canvas.MoveTo(11, 10);
          canvas.LineTo(11, 15);
        }
        break;
      default:
        break;
    }
    images.Add(picture);
  }
}

int CompareSortColumns(const pw::TTreeNode& item1, const pw::TTreeNode& item2) {
  const std::int64_t a = NumberOrZero(item1.ColumnText(0));
  const std::int64_t b = NumberOrZero(item2.ColumnText(0));
  return a < b ? -1 : a > b ? 1 : 0;
}

std::string ScopeAsAndCondition(const std::string& scope_filter) {
  std::string condition = scope_filter;
  const std::size_t where = condition.find("WHERE");
  if (where != std::string::npos) condition.replace(where, 5, " AND (");
  return condition + ")";
}

int TqexWUZVForm::ToCCompareItems(pw::TObject*, pw::TTreeNode* item1, pw::TTreeNode* item2) {
  return CompareSortColumns(*item1, *item2);
}

pw::TTreeNode* TqexWUZVForm::AddTreeItem(pw::TTreeNode* parent, pw::TDataSet& row) {
  pw::TTreeNode* item = parent != nullptr ? parent->AddChild("") : ToC_->Add("");
  FillItem(*item, row);
  return item;
}

// ---- The whole tree

void TqexWUZVForm::LoadWholeTree(pw::TTreeControl& tree) {
  ClearDisplay();
  tree.Clear();
  gpQry_->Close();
  OpenGeneralQuery("SELECT MIN(_ID), MAX(_ID) FROM Contents" + scope_filter_);
  const pw::TField* lowest = gpQry_->Fields()[0];
  const std::int64_t lo = lowest->IsNull() ? 0 : lowest->AsLargeInt();
  const std::string low = std::to_string(lo);
  OpenGeneralQuery(
      "SELECT _ID, (_ID-" + low + ") AS tmpID,\n(_Link-" + low + ") AS tmpLINK,\n_Title,\n_Sort,\n_Developer,\n"
      "IF(_Book <> '' AND _Chapter = '' AND _Page = '', 0,IF(_Chapter<>'' AND _Page = '',2,4)) AS ImgIdx\n"
      "FROM Contents" + scope_filter_);
  // Every entry of the scope gets its item, found by _ID; then each moves under its parent.
  // An entry whose parent lies above the lowest id but is not in the scope goes, with all
  // that was moved under it.
  tree.BeginUpdate();
  std::unordered_map<std::int64_t, pw::TTreeNode*> items;
  std::vector<std::pair<pw::TTreeNode*, std::int64_t>> links;  // item and its parent's _ID
  const pw::TField* image = gpQry_->FieldByName("ImgIdx");
  const pw::TField* link = gpQry_->FieldByName("tmpLINK");
  for (gpQry_->First(); !gpQry_->Eof(); gpQry_->Next()) {
    pw::TTreeNode* item = tree.Add("");
    FillItem(*item, *gpQry_);
    item->SetImageIndex(image->AsInteger());
    items[item->Data()] = item;
    if (!link->IsNull() && link->AsLargeInt() >= 0) links.emplace_back(item, link->AsLargeInt() + lo);
  }
  std::vector<pw::TTreeNode*> orphans;
  for (const auto& [item, parent_id] : links) {
    const auto parent = items.find(parent_id);
    if (parent != items.end())
      item->MoveTo(parent->second);
    else
      orphans.push_back(item);
  }
  for (pw::TTreeNode* orphan : orphans) tree.Delete(orphan);
  tree.EndUpdate();
  pw::TTreeCompareEvent saved = tree.OnCompareItems;
  tree.OnCompareItems = [](pw::TObject*, pw::TTreeNode* a, pw::TTreeNode* b) { return CompareSortColumns(*a, *b); };
  tree.SortAll();
  tree.OnCompareItems = std::move(saved);
  gpQry_->Close();
  MarkPagesWithChildren(tree);
}

void TqexWUZVForm::MarkPagesWithChildren(pw::TTreeControl& tree) {
  tree.BeginUpdate();
  for (pw::TTreeNode* item : tree.AllItems())
    if (item->ImageIndex() == kImagePage && item->HasChildren()) item->SetImageIndex(kImagePageWithChildren);
  tree.EndUpdate();
}

// ---- Children on demand

void TqexWUZVForm::LoadChildren(pw::TTreeNode* item) {
  ToC_->BeginUpdate();
  Contents_->SetIndexName(kLinkIndex);
  Contents_->Open();
  gpQry_->Close();
  OpenGeneralQuery("SELECT * FROM Contents WHERE _Link = " + std::to_string(item->Data()));
  for (gpQry_->First(); !gpQry_->Eof(); gpQry_->Next()) {
    pw::TTreeNode* child = AddTreeItem(item, *gpQry_);
    SetImage(*child, ContentsHasChildren(child->Data()) ? kImageChapterClosed : kImagePage);
  }
  gpQry_->Close();
  Contents_->Close();
  // The rows come in no order: the new children take their places by _Sort, as the organiser
  // arranged them.
  ToC_->SortAll();
  ToC_->EndUpdate();
}

// ---- The path tree

void TqexWUZVForm::BuildPathTree() {
  ClearDisplay();
  ToC_->SetEnabled(false);
  ToC_->BeginUpdate();
  ToC_->Clear();
  pw::TTreeNode* target = ToC_->Add(LevelTitle(3));
  target->SetData(LevelID(3));
  FillColumns(*target, *Wanted_);  // Wanted stands on its last row
  target->SetImageIndex(kImagePage);
  const std::int64_t target_link = LevelLink(3);
  std::int64_t p = target_link;
  gpQry_->Close();
  Contents_->SetIndexName(kIdIndex);
  Contents_->Open();
  pw::TTreeNode* book = nullptr;
  if (p <= 0) {
    // The target is a book: it stands at the top, bold, among the other books.
    book = target;
    target->SetImageIndex(kImageBookClosed);
    target->SetBold(true);
    target->SetForceExpandButton(true);
  } else {
    pw::TTreeNode* child = target;
    while (p > 0) {
      if (!Contents_->FindKey({pw::Variant(static_cast<std::int32_t>(p))})) break;  // a parent id that no row has ends the walk
      pw::TTreeNode* item = AddTreeItem(nullptr, *Contents_);
      item->SetImageIndex(kImageChapterOpen);
      child->MoveTo(item);
      child = item;
      p = Contents_->FieldByName("_Link")->AsLargeInt();
    }
    if (child != target && p <= 0) {
      book = child;
      book->SetForceExpandButton(true);
      book->SetBold(true);
      book->SetImageIndex(kImageBookOpen);
    }
    pw::TTreeNode* parent = target->Parent();
    OpenGeneralQuery("SELECT _ID, _Title, _Sort, _Developer FROM Contents WHERE _Link = " + std::to_string(target_link) +
                     " AND _ID <> " + std::to_string(target->Data()));
    Contents_->SetIndexName(kLinkIndex);
    for (gpQry_->First(); !gpQry_->Eof(); gpQry_->Next()) {
      pw::TTreeNode* sibling = AddTreeItem(parent, *gpQry_);
      SetImage(*sibling, ContentsHasChildren(sibling->Data()) ? kImagePartlyLoaded : kImagePage);
    }
  }
  if (book != nullptr) {
    std::string books = "SELECT _ID, _Title, _Sort, _Developer FROM Contents WHERE _Link = 0 AND _ID <> " +
                        std::to_string(book->Data());
    if (!scope_filter_.empty()) books = books + "\n" + ScopeAsAndCondition(scope_filter_);
    OpenGeneralQuery(books);
    for (gpQry_->First(); !gpQry_->Eof(); gpQry_->Next()) {
      pw::TTreeNode* other = AddTreeItem(nullptr, *gpQry_);
      other->SetForceExpandButton(true);
      other->SetBold(true);
      other->SetImageIndex(kImageBookClosed);
    }
  }
  Contents_->SetIndexName(kLinkIndex);
  const pw::TTreeNode* target_parent = target->Parent();
  for (pw::TTreeNode* item : ToC_->AllItems())
    if (item->Parent() != nullptr && item != target_parent && ContentsHasChildren(item->Data()))
      SetImage(*item, kImagePartlyLoaded);
  Contents_->Close();
  gpQry_->Close();
  ToC_->SortAll();
  target->MakeVisible();
  SelectWithoutEvent(target);
  ToCAfterSelectionChange();
  ToC_->EndUpdate();
  ToC_->SetEnabled(true);
}

// ---- Expand and collapse

void TqexWUZVForm::ToCItemExpand(pw::TObject*, pw::TTreeNode* item, bool&) {
  if (!ToC_->Enabled()) return;
  if (item->ImageIndex() == kImageBookClosed) item->SetImageIndex(kImageBookOpen);
  if (item->ImageIndex() == kImageChapterClosed) item->SetImageIndex(kImageChapterOpen);
  if (!item->HasChildren()) LoadChildren(item);
}

void TqexWUZVForm::ToCItemCollapse(pw::TObject*, pw::TTreeNode* item, bool& allow) {
  if (!ToC_->Enabled()) return;
  if (item->ImageIndex() == kImagePartlyLoaded) {
    // A partly loaded branch is completed instead of closed.
    allow = false;
    ToC_->BeginUpdate();
    item->DeleteChildren();
    item->SetForceExpandButton(true);
    item->Expand(false);
    ToC_->EndUpdate();
    item->SetImageIndex(kImageChapterOpen);
    return;
  }
  if (item->ImageIndex() == kImageBookOpen) item->SetImageIndex(kImageBookClosed);
  if (item->ImageIndex() == kImageChapterOpen) item->SetImageIndex(kImageChapterClosed);
}

void TqexWUZVForm::DisplayAllClick(pw::TObject*) { LoadWholeTree(*ToC_); }

void TqexWUZVForm::ExpandAll1Click(pw::TObject*) {
  pw::Application().SetScreenCursor(pw::crHourGlass);
  ToC_->FullExpand();
  pw::Application().SetScreenCursor(pw::crDefault);
}

void TqexWUZVForm::CollapseAll1Click(pw::TObject*) { ToC_->FullCollapse(); }

}  // namespace wuz
