// Deleting through the cursor: a text range between two positions, the selection with its
// table rules (whole tables, whole rows, single cells), and the protection test of the
// selection. Every deletion takes its own undo snapshots first and keeps the paragraph
// operations from taking theirs, so that one user action undoes in one step.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/document/document_undo.h"
#include "richtext/document/text_obj.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/paragraph.h"

namespace qz::doc {
namespace {

constexpr std::uint8_t kDeleteCaption = 3;
constexpr std::uint8_t kProtectedAgainstDeletion = 0x19;  // overwrite, paragraph or character deletion
constexpr std::uint8_t kNoDeletePar = 0x08;
constexpr std::uint32_t kRuleBookmarkKeepStructure = 1u << 20;
constexpr std::uint32_t kRuleInsertpointKeepStructure = 1u << 21;
constexpr std::uint32_t kJoinRefused = 0x10;  // ParFlags: never join with the next paragraph
constexpr std::uint32_t kDontPreserveObjects = 1u << 29;  // EditOptionsEx: qzDontPreserveObjectsAgainstDeletion

// The paragraph operations record nothing while a deletion runs; the deletion's own snapshots
// are taken with recording briefly back on.
class DeletionUndo {
 public:
  DeletionUndo(TQZRTFDataCollection* document, TQZRTFDataBlock* block, bool undo)
      : document_(document), block_(block), undo_(undo && document->UndoRecorder != nullptr) {
    if (undo_) document_->UndoRecorder->BeginGroup();
    saved_ = block_->Undo;
    block_->Undo = 0;
  }
  ~DeletionUndo() {
    block_->Undo = saved_;
    if (undo_) document_->UndoRecorder->EndGroup();
  }
  DeletionUndo(const DeletionUndo&) = delete;
  DeletionUndo& operator=(const DeletionUndo&) = delete;
  void Snap(TParagraph* par, int kind) {
    if (undo_ && par != nullptr) document_->UndoRecorder->Save(par, kind, 0, nullptr, kDeleteCaption);
  }

 private:
  TQZRTFDataCollection* document_;
  TQZRTFDataBlock* block_;
  bool undo_;
  std::uint8_t saved_ = 0;
};

// Removes a paragraph (a table or row with all it holds) from the tree and frees it.
void RemovePar(TParagraph* par) {
  if (par->IsTable() || par->IsRow())
    delete par->Unlink();
  else
    par->DeletePar();
}

// The paired objects a deletion keeps: every opening or closing half in the range whose
// partner lies outside it; a pair wholly inside goes with the text.
class KeptObjects {
 public:
  void Collect(TParagraph* par, int from, int to) {
    for (int i = std::max(from, 0); i < std::min(to, par->CharCount); ++i) {
      const qz::TQZTextObj* object = par->ObjectAt(i);
      if (object == nullptr || (object->Mode & (kQZObjModeOpening | kQZObjModeClosing)) == 0) continue;
      TParagraph* partnerPar = nullptr;
      int partnerIndex = 0;
      if ((object->Mode & kQZObjModeClosing) != 0 && FindObjectPartner(par, i, partnerPar, partnerIndex)) {
        const auto inside = std::find(kept_.begin(), kept_.end(), std::make_pair(partnerPar, partnerIndex));
        if (inside != kept_.end()) {
          kept_.erase(inside);
          continue;
        }
      }
      kept_.emplace_back(par, i);
    }
  }
  bool Has(TParagraph* par, int index) const {
    return std::find(kept_.begin(), kept_.end(), std::make_pair(par, index)) != kept_.end();
  }
  // Deletes the characters from..to-1 that are not kept; the kept ones close up at `from`.
  void DeleteAround(TParagraph* par, int from, int to) const {
    for (int i = std::min(to, par->CharCount) - 1; i >= from; --i)
      if (!Has(par, i)) par->DeleteChar(i);
  }
  // Gives up the kept closing halves (their opening halves lie before the range) and answers
  // those opening halves, which go with them.
  std::vector<std::pair<TParagraph*, int>> ReleaseClosing() {
    std::vector<std::pair<TParagraph*, int>> partners;
    for (auto it = kept_.begin(); it != kept_.end();) {
      const qz::TQZTextObj* object = it->first->ObjectAt(it->second);
      if (object == nullptr || (object->Mode & kQZObjModeClosing) == 0) {
        ++it;
        continue;
      }
      TParagraph* partnerPar = nullptr;
      int partnerIndex = 0;
      if (FindObjectPartner(it->first, it->second, partnerPar, partnerIndex)) partners.emplace_back(partnerPar, partnerIndex);
      it = kept_.erase(it);
    }
    // Later positions first, so that earlier ones keep their indexes.
    std::sort(partners.begin(), partners.end(), [](const auto& a, const auto& b) {
      return a.first == b.first ? a.second > b.second : PositionBefore(b.first, b.second, a.first, a.second);
    });
    return partners;
  }
  // Moves the kept characters of a paragraph that goes to the end of the target, in order.
  void MoveTo(TParagraph* par, TParagraph* target) const {
    const int at = target->CharCount;
    for (int i = par->CharCount - 1; i >= 0; --i)
      if (Has(par, i)) par->MoveCharTo(i, target, at);
  }

 private:
  std::vector<std::pair<TParagraph*, int>> kept_;
};

}  // namespace

bool TQZRTFDataCursor::ProtectsDeletion() const {
  return engine_ != nullptr && engine_->ProtectionRules() != 0 &&
         (engine_->ProtectionRules() & kRuleProtectSelectedTextToo) != 0;
}

bool TQZRTFDataCursor::RangeHasProtected(TParagraph* start, int startIndex, TParagraph* end, int endIndex,
                                         bool keepStructure) {
  if (engine_ == nullptr || start == nullptr || end == nullptr) return false;
  const std::uint32_t rules = engine_->ProtectionRules();
  // Objects that keep their structure are moved rather than deleted, so their protection
  // does not stop the deletion.
  const auto moved = [&](TParagraph* par, int i) {
    if (!keepStructure) return false;
    const qz::TQZTextObj* object = par->ObjectAt(i);
    if (object == nullptr) return false;
    return (object->ObjType == qzobjBookmark && (rules & kRuleBookmarkKeepStructure) != 0) ||
           (object->ObjType == qzobjMergeField && (rules & kRuleInsertpointKeepStructure) != 0);
  };
  return AnyPositionIn(start, startIndex, end, endIndex, [&](TParagraph* par, int i) {
    return (engine_->GetProtection(par, i, true) & kProtectedAgainstDeletion) != 0 && !(i >= 0 && moved(par, i));
  });
}

bool TQZRTFDataCursor::AnyPositionIn(TParagraph* start, int startIndex, TParagraph* end, int endIndex,
                                     const std::function<bool(TParagraph*, int)>& test) {
  for (TParagraph* par = start; par != nullptr; par = par->NextPar()) {
    const int from = par == start ? std::max(startIndex, 0) : 0;
    const int last = par == end ? endIndex - 1 : par->CharCount - 1;
    // An empty paragraph is asked once, for its end mark.
    if (par->CharCount == 0 && par != end && test(par, -1)) return true;
    for (int i = from; i <= last; ++i)
      if (test(par, i)) return true;
    if (par == end) break;
  }
  return false;
}

bool TQZRTFDataCursor::SelectionHasProtected() {
  int si = 0, ei = 0;
  TParagraph* start = GetSelStart(si);
  TParagraph* end = GetSelEnd(ei);
  if (start == nullptr || end == nullptr || engine_ == nullptr || engine_->ProtectionRules() == 0) return false;
  if (!RangeHasProtected(start, si, end, ei, false)) return false;
  ProtectionHit = true;
  return true;
}

bool TQZRTFDataCursor::DeleteRange(TParagraph* s, int si, TParagraph* e, int ei, bool undo, bool force) {
  ProtectionHit = false;
  if (s == nullptr || e == nullptr || block_ == nullptr) return false;
  si = std::clamp(si, 0, s->CharCount);
  ei = std::clamp(ei, 0, e->CharCount);
  // While only edit fields may change, a range holding an edit field stays whole.
  if (!force && engine_ != nullptr && engine_->EditFieldsOnly() &&
      AnyPositionIn(s, si, e, ei, [](TParagraph* par, int i) {
        const qz::TQZTextObj* object = i >= 0 ? par->ObjectAt(i) : nullptr;
        return object != nullptr && object->ObjType == qzobjMergeField && (object->Mode & kQZObjModeFormField) != 0;
      }))
    return false;
  // Protected text stops the deletion before anything changes; the caller reads the flag.
  if (!force && ProtectsDeletion() && engine_->ProtectionOffCount() <= 0 && RangeHasProtected(s, si, e, ei, true)) {
    ProtectionHit = true;
    return false;
  }
  bool deleted = false;
  {
    DeletionUndo rec(document_, block_, undo);
    // A range ending at the very start of a table beside S ends before that table.
    if (ei == 0 && e->IsCell() && e->PrevSibling == nullptr && e->Parent != nullptr &&
        e->Parent->PrevSibling == nullptr && e->Parent->Parent != nullptr &&
        e->Parent->Parent->Parent == s->Parent && e->Parent->Parent->PrevSibling != nullptr) {
      e = e->Parent->Parent->PrevSibling;
      while (e->LastChild() != nullptr && (e->IsTable() || e->IsRow())) e = e->LastDescendant();
      ei = e->CharCount;
    }
    if (s->Parent == nullptr && s->PrevSibling == nullptr && si == 0 && e == block_->GetLastPar() && ei == e->CharCount &&
        s == block_->FirstPar) {
      rec.Snap(s, qzusBlock);
      ForgetCaret();
      block_->Clear(false);
      PlaceCaret(block_->FirstPar, 0);
      deleted = true;
    } else if (s == e && ei == si + 1) {
      rec.Snap(s, qzusParText);
      // Half of a pair does not outlive the other half.
      TParagraph* partnerPar = nullptr;
      int partnerIndex = 0;
      const bool paired = undo && FindObjectPartner(s, si, partnerPar, partnerIndex);
      if (paired && partnerPar != s) rec.Snap(partnerPar, qzusParText);
      if (paired && partnerPar == s && partnerIndex > si) partnerPar->DeleteChar(partnerIndex);
      deleted = s->DeleteChar(si);
      if (paired && (partnerPar != s || partnerIndex < si)) {
        partnerPar->DeleteChar(partnerIndex);
        if (ActivePar == partnerPar && CaretPos > partnerIndex) --CaretPos;
      }
    } else if (s->IsCell() && s->PrevSibling == nullptr && s->Parent != nullptr && s->Parent->PrevSibling == nullptr &&
               e->IsCell() && e->NextSibling == nullptr && e->Parent != nullptr && e->Parent->NextSibling == nullptr &&
               e->Parent->Parent == s->Parent->Parent && si == 0 && ei == e->CharCount) {
      TParagraph* table = s->Parent->Parent;
      rec.Snap(table, qzusParTree);
      if (s == e) {
        s->ClearText(true);
      } else {
        if (ActivePar != nullptr && ActivePar->IsDescendantOf(table)) ForgetCaret();
        RemovePar(table);
      }
      deleted = true;
    } else {
      // The caret keeps its place relative to the text that stays (inside a cell the nested
      // deletion moves it).
      const bool inCell = e->Parent == s;
      if (!inCell && ActivePar == e && CaretPos >= ei) {
        CaretPos -= s == e ? ei - si : ei;
      } else if (!inCell && ActivePar != nullptr && PositionBefore(s, si, ActivePar, CaretPos) &&
                 PositionBefore(ActivePar, CaretPos, e, ei)) {
        ActivePar = s;
        CaretPos = si;
      }
      KeptObjects kept;
      const bool keepObjects = undo && !force;
      if (s == e) {
        rec.Snap(s, qzusParText);
        if (keepObjects) kept.Collect(s, si, ei);
        // Unless the engine says otherwise a closing half outlives its text; else its opening
        // half goes with it.
        std::vector<std::pair<TParagraph*, int>> partners;
        if (keepObjects && engine_ != nullptr && (engine_->EditOptionsEx & kDontPreserveObjects) != 0)
          partners = kept.ReleaseClosing();
        kept.DeleteAround(s, si, ei);
        for (const auto& [partnerPar, partnerIndex] : partners) {
          if (partnerPar != s) rec.Snap(partnerPar, qzusParText);
          partnerPar->DeleteChar(partnerIndex);
          if (ActivePar == partnerPar && CaretPos > partnerIndex) --CaretPos;
        }
        deleted = true;
      } else if (inCell) {
        // From a cell's own text into its child paragraphs: the children up to E go, and what
        // remains of E joins the cell's text.
        rec.Snap(s, qzusParTree);
        s->DeleteChars(si, s->CharCount - si);
        if (s->FirstChild != nullptr) DeleteRange(s->FirstChild, 0, e, ei, false, true);
        if (TParagraph* child = s->FirstChild; child != nullptr && ActivePar == child) {
          ActivePar = s;
          CaretPos += s->CharCount;
        }
        s->CombineWithNext();
        deleted = true;
      } else if (s->Parent != e->Parent) {
        TParagraph* tableS = s->OutermostTable();
        if (tableS != nullptr && tableS == e->OutermostTable()) {
          rec.Snap(tableS, qzusParTree);
          e->DeleteChars(0, ei);
          PlaceCaret(e, 0);
          for (TParagraph* cell = s; cell != nullptr && cell != e; cell = cell->NextPar())
            if (cell->IsCell() && !e->IsDescendantOf(cell)) cell->ClearText(true);
          deleted = true;
        }
      } else {
        if (s->IsTable()) {
          rec.Snap(s, qzusParTree);
          while (s->FirstChild != nullptr) delete s->FirstChild->Unlink();
          s->SetParType(ptDiv);
        }
        rec.Snap(s, qzusParText);
        rec.Snap(e, qzusParText);
        for (TParagraph* p = e->PrevSibling; p != nullptr && p != s; p = p->PrevSibling) rec.Snap(p, qzusRemovedPar);
        if (keepObjects) {
          kept.Collect(s, si, s->CharCount);
          for (TParagraph* p = s->NextSibling; p != nullptr && p != e; p = p->NextSibling) kept.Collect(p, 0, p->CharCount);
          kept.Collect(e, 0, ei);
        }
        kept.DeleteAround(s, si, s->CharCount);
        kept.DeleteAround(e, 0, ei);
        if (si == 0) s->AssignAttrRange(e, 1, 94);
        while (s->NextSibling != nullptr && s->NextSibling != e) {
          kept.MoveTo(s->NextSibling, s);
          if (ActivePar != nullptr && (ActivePar == s->NextSibling || ActivePar->IsDescendantOf(s->NextSibling)))
            PlaceCaret(s, s->CharCount);
          RemovePar(s->NextSibling);
        }
        const bool refused = (s->GetAttrInheritedDef(attr::ParFlags, 0) & kJoinRefused) != 0 ||
                             ((document_->FormatOptionsEx & qzfDontCombineDifferentStylePars) != 0 &&
                              s->GetStyleID() != e->GetStyleID());
        if (!refused) {
          if (e->ParType == ptDiv) {
            rec.Snap(e, qzusRemovedPar);
            rec.Snap(s, qzusParText);
          }
          // The caret moves first: the joined paragraph goes away.
          if (ActivePar == e) {
            ActivePar = s;
            CaretPos += s->CharCount;
          }
          s->CombineWithNext();
        }
        deleted = true;
      }
      if (ActivePar != nullptr) CaretPos = std::clamp(CaretPos, 0, ActivePar->CharCount);
    }
  }
  if (deleted) document_->BroadcastNotify(qznCaretMoved, ActivePar, nullptr);
  return deleted;
}

bool TQZRTFDataCursor::DeleteSelection(bool force, bool moveCaret) {
  if (block_ == nullptr) return false;
  ClearedPars.clear();
  ProtectionHit = false;
  int si = 0, ei = 0;
  TParagraph* s = GetSelStart(si);
  TParagraph* e = GetSelEnd(ei);
  const bool undo = block_->Undo != 0;
  const bool cells = SelectedCellCount > 0;
  bool deleted = false;
  SelectMode = false;
  if (!cells) {
    if (s == nullptr || e == nullptr) return false;
    // A table wholly inside the range goes as a whole.
    const auto outsideOrFirst = [](TParagraph* p, int index) {
      TParagraph* table = p->OutermostTable();
      return table == nullptr || (index == 0 && p->IsCell() && p == table->FirstRow()->FirstChild);
    };
    const auto outsideOrLast = [](TParagraph* p) {
      TParagraph* table = p->OutermostTable();
      return table == nullptr || (p->IsCell() && p->NextSibling == nullptr && p->Parent->NextSibling == nullptr);
    };
    if (s != e && outsideOrFirst(s, si) && outsideOrLast(e) && (s->OutermostTable() != nullptr || e->OutermostTable() != nullptr)) {
      if (TParagraph* table = s->OutermostTable()) {
        s = table;
        si = 0;
      }
      if (TParagraph* table = e->OutermostTable()) {
        if (table->NextSibling == nullptr) table->InsertAfter(new TParagraph(block_));
        e = table->NextSibling;
        ei = 0;
      }
    }
    if (moveCaret && (s != e || si != ei)) {
      ActivePar = s->IsTable() ? s->FirstCell() : s;
      CaretPos = si;
    }
    HideSelection();
    // Both halves of a split deletion undo as one step.
    DeletionUndo rec(document_, block_, undo);
    TParagraph* tableS = s->IsTable() ? nullptr : s->OutermostTable();
    TParagraph* tableE = e->OutermostTable();
    if (tableE != nullptr && tableS == nullptr && !s->IsTable() && tableE->Parent == s->Parent && s != tableE) {
      // The end lies in a table: the text before the table, then the table's cells up to the end.
      deleted = DeleteRange(s, si, tableE, 0, undo, force);
      if (ProtectionHit) return false;
      if (TParagraph* first = tableE->FirstCell()) deleted = DeleteRange(first, 0, e, ei, undo, force) || deleted;
    } else if (tableS != nullptr && tableE == nullptr && tableS->Parent == e->Parent) {
      // The start lies in a table: its cells from the start on, then the text after the table.
      TParagraph* after = tableS->NextSibling;
      TParagraph* lastCell = tableS->LastDescendant();
      deleted = DeleteRange(s, si, lastCell, lastCell->CharCount, undo, force);
      if (ProtectionHit) return false;
      if (after != nullptr) deleted = DeleteRange(after, 0, e, ei, undo, force) || deleted;
    } else {
      deleted = DeleteRange(s, si, e, ei, undo, force);
    }
    if (ProtectionHit) return false;
  } else {
    TParagraph* table = SelAnchorPar != nullptr ? SelAnchorPar->ParentTable() : nullptr;
    if (table == nullptr && CellRef != nullptr) table = CellRef->ParentTable();
    if (table == nullptr) return false;
    if (!force && engine_ != nullptr && engine_->ProtectionOffCount() <= 0 && ProtectsDeletion() &&
        engine_->ContainsUndeletable(table, true))
      return false;
    std::vector<TParagraph*> selected = GetSelectedCells(false, false);
    const auto allSelected = [](TParagraph* row) {
      for (TParagraph* cell = row->FirstChild; cell != nullptr; cell = cell->NextSibling)
        if (!cell->HasState(parstate::CellSelected)) return false;
      return row->FirstChild != nullptr;
    };
    bool every = true;
    for (TParagraph* row = table->FirstChild; row != nullptr; row = row->NextSibling) every = every && allSelected(row);
    {
      DeletionUndo rec(document_, block_, undo);
      if (every) {
        rec.Snap(table, qzusRemovedPar);
        if (ActivePar != nullptr && ActivePar->IsDescendantOf(table)) {
          TParagraph* to = table->PrevSibling != nullptr ? table->PrevSibling : table->NextSibling;
          ActivePar = to;
          CaretPos = 0;
        }
        SelAnchorPar = SelEndPar = nullptr;
        if (table->PrevSibling == nullptr && table->NextSibling == nullptr) table->InsertAfter(new TParagraph(block_));
        if (ActivePar == nullptr) ActivePar = table->NextSibling;
        delete table->Unlink();
        deleted = true;
      } else {
        for (TParagraph* row = table->FirstChild; row != nullptr;) {
          TParagraph* next = row->NextSibling;
          if (allSelected(row)) {
            rec.Snap(row, qzusRemovedPar);
            if (ActivePar != nullptr && ActivePar->IsDescendantOf(row)) {
              TParagraph* to = next != nullptr ? next : row->PrevSibling;
              ActivePar = to != nullptr ? to->FirstChild : nullptr;
              CaretPos = 0;
            }
            std::erase_if(selected, [row](TParagraph* cell) { return cell->IsDescendantOf(row); });
            delete row->Unlink();
            deleted = true;
          }
          row = next;
        }
        bool first = true;
        for (TParagraph* cell : selected) {
          cell->ExcludeState(parstate::Selected);
          cell->ExcludeState(parstate::CellSelected);
          if (!force && ProtectsDeletion() && engine_->ProtectionOffCount() <= 0 &&
              (engine_->GetProtection(cell, 0, true) & kNoDeletePar) != 0)
            continue;
          ClearedPars.push_back(cell);
          rec.Snap(cell, cell->FirstChild != nullptr ? qzusParTree : qzusParText);
          cell->ClearText(true);
          if (first) {
            ActivePar = cell;
            CaretPos = 0;
            first = false;
          }
          deleted = true;
        }
      }
    }
    SelAnchorPar = SelEndPar = nullptr;
    CellRef = nullptr;
    SelectedCellCount = 0;
  }
  if (deleted) {
    document_->BroadcastNotify(qznTextChanged, nullptr, nullptr);
    document_->BroadcastNotify(qznRepaint, nullptr, nullptr);
  }
  document_->BroadcastNotify(qznSelectionDeleted, nullptr, nullptr);
  return deleted;
}

}  // namespace qz::doc
