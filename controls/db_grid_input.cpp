// How TqexDBGrid answers keys and the mouse and keeps its own multi-selection of records:
// click, Ctrl+click and Shift+click, Shift with the arrow keys, Ctrl+A, Ctrl+U and Ctrl+R,
// the top-left cell, check boxes in the indicator, title buttons, Boolean check-box cells
// and pick lists. Every bulk change of the selection ends with OnChangeSelection.
#include "controls/db_grid.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/packs/inplace_edit.h"
#include "platform/ui/form.h"

namespace qex {

using pw::TDBGridOption;
using pw::TShiftStateItem;

namespace {

// Left and Right are absent because they move between columns. KeyDown repaints the grid for the
// keys listed here and, when Ctrl is held, drops the selection for them.
bool IsRowMovementKey(std::uint16_t key) {
  switch (key) {
    case pw::VK_PRIOR:
    case pw::VK_NEXT:
    case pw::VK_END:
    case pw::VK_HOME:
    case pw::VK_UP:
    case pw::VK_DOWN: return true;
    default: return false;
  }
}

}  // namespace

// ---- Selection operations ----

void TqexDBGrid::FireChangeSelection() {
  if (OnChangeSelection) OnChangeSelection(this);
}

void TqexDBGrid::SelectAllRows() { SelectAllRowsToggling(false); }

// Marks are set through the current record, so the method walks the dataset from First to Eof and
// then goes back. With toggle false each record ends up selected whatever its earlier state; with
// toggle true each mark is flipped. The time taken grows with the number of records.
void TqexDBGrid::SelectAllRowsToggling(bool toggle) {
  if (!multiSelect_ || !DataLink().Active()) return;
  // The event comes before the test for an empty dataset, so a handler can be told of a bulk start
  // that no OnChangeSelection follows.
  if (OnStartBulkSelect) OnStartBulkSelect(this, TBulkSelect::bsmAll);
  pw::TDataSet* ds = DataLink().DataSet();
  if (ds->IsEmpty()) return;
  ds->DisableControls();
  // The destructor turns the controls on again on every way out, an exception included. It runs at
  // the end of the method, so OnChangeSelection handlers are called while the controls are still
  // disabled.
  struct Enable {
    pw::TDataSet* ds;
    ~Enable() { ds->EnableControls(); }
  } enable{ds};
  // The position has to be taken before First moves the dataset away from it.
  const pw::TBookmark position = ds->GetBookmark();
  pw::TBookmarkList& rows = SelectedRows();
  ds->First();
  while (!ds->Eof()) {
    rows.SetCurrentRowSelected(toggle ? !rows.CurrentRowSelected() : true);
    ds->Next();
  }
  try {
    if (ds->BookmarkValid(position)) ds->GotoBookmark(position);
  } catch (...) {
    // The selection stands even when the old record cannot be reached.
  }
  FireChangeSelection();
}

void TqexDBGrid::ClearAllSelection() {
  if (!multiSelect_) return;
  if (OnStartBulkSelect) OnStartBulkSelect(this, TBulkSelect::bsmNone);
  SelectedRows().Clear();
  // Ending the keyboard run makes the next Shift+arrow set a new anchor in MoveWithSelection.
  selecting_ = false;
  FireChangeSelection();
}

// With nothing selected, or with as many marks as records, the result is known and the simpler
// operation is used. Otherwise each mark is flipped: with 10 records and 3 selected, the walk
// leaves the other 7 selected.
void TqexDBGrid::InvertSelection() {
  if (!multiSelect_ || !DataLink().Active()) return;
  const int selected = SelectedRows().Count();
  if (selected == 0)
    SelectAllRows();
  else if (DataLink().DataSet()->RecordCount() == selected)
    ClearAllSelection();
  else
    SelectAllRowsToggling(true);
}

// No event is raised here. KeyDown compares the number of selected rows before and after the key
// and reports the change itself. With eoKeepSelection the marks stay, but the Shift run still
// ends.
void TqexDBGrid::ClearSelectionUnlessKept() {
  if (!multiSelect_) return;
  if (!exOptions_.Contains(TExOption::eoKeepSelection)) SelectedRows().Clear();
  selecting_ = false;
}

void TqexDBGrid::ToggleCurrentRowSelection() {
  if (!DataLink().Active() || !(multiSelect_ || exOptions_.Contains(TExOption::eoCheckBoxSelect))) return;
  pw::TBookmarkList& rows = SelectedRows();
  // Without multi-selection at most one mark may remain. If B is marked and A is current, B is
  // cleared and the toggle marks A. If A itself is marked, its mark is put back after Clear so
  // that the toggle takes it off and nothing stays selected.
  if (!multiSelect_) {
    const bool current = rows.CurrentRowSelected();
    rows.Clear();
    if (current) rows.SetCurrentRowSelected(true);
  }
  rows.SetCurrentRowSelected(!rows.CurrentRowSelected());
  FireChangeSelection();
}

// Moves the current record and lets the selection follow when Shift is down. Stepping away from
// the anchor adds the record reached, and stepping back towards it removes the record being left.
// The selection is changed here without an event; KeyDown reports it.
void TqexDBGrid::MoveWithSelection(bool select, int distance) {
  pw::TDataSet* ds = DataLink().DataSet();
  if (!ds) return;
  BeginUpdate();
  struct Leave {
    TqexDBGrid* g;
    ~Leave() { g->EndUpdate(); }
  } leave{this};
  // Marks apply to the current record, so the record to be reached can be marked only after
  // MoveBy. This flag carries the decision across the move.
  bool selectAfter = false;
  if (multiSelect_ && DataLink().Active()) {
    pw::TBookmarkList& rows = SelectedRows();
    if (select && pw::KeyboardShiftState().Contains(TShiftStateItem::ssShift)) {
      // The first step of a run fixes the anchor and marks the starting record, so the range
      // includes it.
      if (!selecting_) {
        keyAnchor_ = rows.CurrentRow();
        rows.SetCurrentRowSelected(true);
        selecting_ = true;
        selectAfter = true;
      } else if (rows.Compare(rows.CurrentRow(), keyAnchor_) == -distance) {
        // Anchor 5, current record 3, key Down: record 3 sorts before 5, so Compare gives -1,
        // which equals -distance. Record 3 loses its mark and the move ends on 4, which is still
        // marked. The test relies on distance being 1 or -1, as KeyDown passes it.
        rows.SetCurrentRowSelected(false);
      } else {
        selectAfter = true;
      }
    } else {
      ClearSelectionUnlessKept();
    }
  }
  // While a record is being inserted the distance becomes 0, so the call asks for no step away
  // from the new record.
  ds->MoveBy(ds->State() == pw::TDataSetState::dsInsert ? 0 : distance);
  if (selectAfter) SelectedRows().SetCurrentRowSelected(true);
}

// Tab and Shift+Tab move through the tab-stop columns of a record themselves only at the
// ends: past the last one the next record's first tab stop is reached, before the first one
// the previous record's last. Moves inside a record are left to the base grid.
bool TqexDBGrid::TabColumn(bool forward) {
  const int step = forward ? 1 : -1;
  // A further tab stop in this record means the base grid can make the move; false tells KeyDown
  // not to consume the key.
  for (int col = Col() + step; col >= IndicatorOffset() && col < ColCount(); col += step)
    if (TabStops(col)) return false;
  ClearSelectionUnlessKept();
  pw::TDataSet* ds = DataLink().DataSet();
  // A result of 0 means there is no record in that direction. The key still counts as handled, and
  // the column stays where it is.
  if (ds->MoveBy(step) == 0) return true;
  // In the new record the search begins at the end that the movement enters from: the first column
  // going forward, the last going back.
  const int start = forward ? IndicatorOffset() : ColCount() - 1;
  for (int col = start; col >= IndicatorOffset() && col < ColCount(); col += step)
    if (TabStops(col)) {
      MoveCol(col, 0);
      break;
    }
  return true;
}

// ---- Keyboard ----

void TqexDBGrid::KeyDown(std::uint16_t& key, pw::TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
  // The handler runs first, and a key that is 0 afterwards is not processed further.
  if (key == 0 || !DataLink().Active() || Columns().Count() == 0) return;
  pw::TDataSet* ds = DataLink().DataSet();
  // Kept for the comparison at the end, because ClearSelectionUnlessKept and MoveWithSelection
  // change the selection without raising an event.
  const int before = SelectedRows().Count();
  const bool rowSelect = HasOption(TDBGridOption::dgRowSelect);
  // A raw column number, counted with the indicator: an indicator offset of 1 and two frozen
  // columns give 3.
  const int firstUnfrozen = IndicatorOffset() + FixedCols();
  bool consumed = false;
  // Row colours depend on which row is current, so a change of record affects more than one cell.
  if (IsRowMovementKey(key)) Invalidate();
  if (shift.Contains(TShiftStateItem::ssCtrl)) {
    switch (key) {
      // Letter keys arrive as virtual key codes, which equal the upper-case letters, so the match
      // does not depend on Shift or Caps Lock.
      case 'A': SelectAllRows(); consumed = true; break;
      case 'U': ClearAllSelection(); consumed = true; break;
      case 'R': InvertSelection(); consumed = true; break;
      case pw::VK_LEFT:
        if (FixedCols() > 0) {
          MoveCol(firstUnfrozen, 1);
          consumed = true;
        }
        break;
      default:
        // The selection is dropped here, but the key is not consumed; HandleGridKey still makes
        // the move.
        if (IsRowMovementKey(key)) ClearSelectionUnlessKept();
        break;
    }
  } else {
    switch (key) {
      case pw::VK_SPACE: {
        const int index = SelectedIndex();
        // The toggle goes through CellClick, as a mouse click does. The key is not marked as
        // consumed.
        if (index >= 0 && index < Columns().Count() && IsCheckBoxColumn(Columns()[index])) CellClick(Columns()[index]);
        break;
      }
      case pw::VK_HOME:
        // With frozen columns Home stops at the first unfrozen one. In row-select mode or with a
        // single column the key goes on to the code below, which clears the selection and leaves
        // the move to the base grid.
        if (FixedCols() > 0 && Columns().Count() > 1 && !rowSelect) {
          MoveCol(firstUnfrozen, 1);
          consumed = true;
        }
        break;
      case pw::VK_LEFT:
        // Swallowing Left at the first unfrozen column keeps the cursor out of the frozen ones.
        if (FixedCols() > 0 && !rowSelect && Col() <= firstUnfrozen) consumed = true;
        break;
      case pw::VK_DOWN: {
        MoveWithSelection(true, 1);
        const pw::TDataSetState state = ds->State();
        // State is read after the move. Under eoDisableInsert a record still being edited or
        // inserted at the end of the data is cancelled.
        if (exOptions_.Contains(TExOption::eoDisableInsert) && ds->Eof() &&
            (state == pw::TDataSetState::dsEdit || state == pw::TDataSetState::dsInsert))
          ds->Cancel();
        consumed = true;
        break;
      }
      case pw::VK_INSERT:
        if (exOptions_.Contains(TExOption::eoDisableInsert)) consumed = true;
        break;
      default: break;
    }
    // Enter as Tab and the selecting Up key work in browse state; while a record is being edited
    // or inserted both keys go to HandleGridKey.
    if (!consumed && ds->State() == pw::TDataSetState::dsBrowse) {
      if (key == pw::VK_RETURN && exOptions_.Contains(TExOption::eoENTERlikeTAB)) {
        if (Col() < ColCount() - 1) {
          MoveCol(Col() + 1, 1);
        } else {
          // Enter in the last column opens a new record where inserting is allowed, then returns
          // to the first unfrozen column. Where it is not allowed, the cursor goes back to that
          // column in the same record.
          if (!exOptions_.Contains(TExOption::eoDisableInsert) && ds->CanModify()) ds->Append();
          MoveCol(firstUnfrozen, 1);
        }
        consumed = true;
      } else if (key == pw::VK_UP) {
        MoveWithSelection(true, -1);
        consumed = true;
      }
    }
    if (!consumed) {
      // These keys are carried out by the base grid, so the selection has to be dropped before the
      // key is passed on.
      bool clear = false;
      switch (key) {
        case pw::VK_LEFT:
        case pw::VK_RIGHT: clear = rowSelect; break;
        case pw::VK_END:
        case pw::VK_HOME: clear = Columns().Count() == 1 || rowSelect; break;
        case pw::VK_ESCAPE:
        case pw::VK_PRIOR:
        case pw::VK_NEXT: clear = true; break;
        case pw::VK_INSERT:
          // Insert clears the selection under the conditions that let the grid take a new record;
          // otherwise the marks stay.
          clear = ds->CanModify() && !ReadOnly() && HasOption(TDBGridOption::dgEditing);
          break;
        case pw::VK_TAB:
          if (!shift.Contains(TShiftStateItem::ssAlt)) consumed = TabColumn(!shift.Contains(TShiftStateItem::ssShift));
          break;
        default: break;
      }
      if (clear) ClearSelectionUnlessKept();
    }
  }
  if (consumed)
    key = 0;
  else
    HandleGridKey(key, shift);
  if (multiSelect_ && OnChangeSelection && SelectedRows().Count() != before) OnChangeSelection(this);
}

// ---- Mouse ----

void TqexDBGrid::MouseDown(pw::TMouseButton button, pw::TShiftState shift, int x, int y) {
  pw::TDataSet* ds = DataLink().DataSet();
  if (!ds || ds->ControlsDisabled() || !CanFocus()) return;
  // A double click ends here, so its second press changes neither the anchor nor the selection.
  if (button == pw::TMouseButton::mbLeft && shift.Contains(TShiftStateItem::ssDouble)) {
    DblClick();
    return;
  }
  // Must be read before the base class handles the press and moves to the clicked record. MouseUp
  // uses it as the start of a Shift+click range.
  if (multiSelect_) anchor_ = SelectedRows().CurrentRow();
  const pw::TGridCoord cell = MouseCoord(x, y);
  if (cell.X < 0 && cell.Y < 0 && InplaceEditor() && !InplaceEditor()->Visible()) {
    pw::TField* field = SelectedField();
    SetEditText(Col(), Row(), field ? field->Text() : std::string());
  }
  if (Sizing(x, y)) {
    pw::TDBGrid::MouseDown(button, shift, x, y);
    return;
  }
  const int dataCol = RawToDataColumn(cell.X);
  const bool titlePress = cell.Y >= 0 && cell.Y < TitleOffset();
  if (exOptions_.Contains(TExOption::eoTitleButtons) && DataLink().Active() && titlePress && dataCol >= 0 &&
      dataCol < Columns().Count() && !IsDesigning()) {
    if (button == pw::TMouseButton::mbRight && HasOption(TDBGridOption::dgColumnResize)) {
      // The right button drags columns when left presses are taken by the title buttons. The press
      // is passed on as a left one, and this flag makes MouseUp convert the release in the same
      // way.
      rightDrag_ = true;
      SetMouseCapture(true);
      button = pw::TMouseButton::mbLeft;
    } else if (button == pw::TMouseButton::mbLeft) {
      // Capture brings the later move and release here even when the pointer leaves the grid. The
      // base class does not see this press; TitleClick waits for MouseUp.
      SetMouseCapture(true);
      titlePressed_ = true;
      pressedCol_ = cell.X;
      pressedShows_ = true;
      InvalidateRow(0);
      return;
    }
  }
  if (!IsFrozenColumn(dataCol) || !DataLink().Active()) {
    pw::TDBGrid::MouseDown(button, shift, x, y);
  } else if (HasOption(TDBGridOption::dgIndicator)) {
    // An x of 1 lies in the indicator, so the base class goes to the clicked row without making
    // the frozen column current.
    pw::TDBGrid::MouseDown(button, shift, 1, y);
  } else if (cell.Y >= TitleOffset()) {
    // With no indicator to stand in, the record is reached by the row difference: a click on row 5
    // while row 3 is current moves by 2.
    ds->MoveBy(cell.Y - Row());
  }
  if (cell.Y >= TitleOffset() && OnMouseDown) OnMouseDown(this, button, shift, x, y);
  // A title press that may resize or drag a column leaves the selection alone. This also covers
  // the right press turned into a left one above.
  const bool resizeTitle = titlePress && HasOption(TDBGridOption::dgColumnResize);
  if (button == pw::TMouseButton::mbLeft && multiSelect_ && DataLink().Active() && !resizeTitle && !IsDesigning()) {
    pw::TBookmarkList& rows = SelectedRows();
    selecting_ = false;
    // The press has already been handled above, so the current record is now the clicked one and
    // the marks apply to it.
    if (shift.Contains(TShiftStateItem::ssCtrl)) {
      rows.SetCurrentRowSelected(!rows.CurrentRowSelected());
    } else if (!exOptions_.Contains(TExOption::eoKeepSelection)) {
      rows.Clear();
      rows.SetCurrentRowSelected(true);
    }
    FireChangeSelection();
  }
}

void TqexDBGrid::MouseMove(pw::TShiftState shift, int x, int y) {
  if (titlePressed_) TrackTitleButton(x, y);
  pw::TDBGrid::MouseMove(shift, x, y);
}

// While the button is held, the title looks pressed only with the pointer over it: leaving it
// releases the look, and coming back restores it.
void TqexDBGrid::TrackTitleButton(int x, int y) {
  const pw::TGridCoord cell = MouseCoord(x, y);
  const bool shows = ClientRect().Contains(x, y) && cell.X == pressedCol_ && cell.Y == 0;
  // Repaints happen on a change of look, not on each mouse move.
  if (shows == pressedShows_) return;
  pressedShows_ = shows;
  InvalidateRow(0);
}

void TqexDBGrid::StopTitleTracking() {
  if (!titlePressed_ && !pressedShows_) return;
  const bool pressed = titlePressed_;
  // State is reset before the capture is released, so anything the release sets off finds the
  // tracking already over.
  titlePressed_ = false;
  pressedShows_ = false;
  pressedCol_ = -1;
  if (pressed) SetMouseCapture(false);
  InvalidateRow(0);
}

void TqexDBGrid::MouseUp(pw::TMouseButton button, pw::TShiftState shift, int x, int y) {
  const pw::TGridCoord cell = MouseCoord(x, y);
  pw::TDataSet* ds = DataLink().DataSet();
  if (button == pw::TMouseButton::mbLeft && cell.X == 0 && cell.Y == 0 && multiSelect_ &&
      HasOption(TDBGridOption::dgIndicator) && HasOption(TDBGridOption::dgTitles)) {
    // The top-left cell works as a switch: any existing selection is cleared, and with none all
    // records are selected.
    if (SelectedRows().Count() > 0)
      ClearAllSelection();
    else
      SelectAllRows();
    return;
  }
  if (shift.Contains(TShiftStateItem::ssShift) && multiSelect_ && !anchor_.empty() && ds && DataLink().Active() &&
      ds->BookmarkValid(anchor_)) {
    pw::TBookmarkList& rows = SelectedRows();
    const pw::TBookmark released = rows.CurrentRow();
    ds->DisableControls();
    struct Enable {
      pw::TDataSet* ds;
      ~Enable() { ds->EnableControls(); }
    } enable{ds};
    // The anchor may lie on either side of the clicked record, so the order of the two bookmarks
    // gives the direction.
    const int step = rows.Compare(anchor_, released) <= 0 ? 1 : -1;
    ds->GotoBookmark(anchor_);
    // Marking comes before the test, so both ends are included: anchor 2 and released 5 mark 2, 3,
    // 4 and 5. If both are the same record, one pass marks it. A MoveBy of 0 ends the loop at the
    // edge of the data.
    for (;;) {
      rows.SetCurrentRowSelected(true);
      if (rows.Compare(rows.CurrentRow(), released) == 0) break;
      if (ds->MoveBy(step) == 0) break;
    }
    ds->GotoBookmark(released);
  }
  if (titlePressed_) {
    // StopTitleTracking sets pressedCol_ to -1, so the column is copied first. The click counts if
    // the button is released over the title where it went down.
    const int pressed = pressedCol_;
    const bool over = ClientRect().Contains(x, y) && cell.X == pressed && cell.Y == 0;
    StopTitleTracking();
    const int dataCol = RawToDataColumn(pressed);
    if (over && DataLink().Active() && dataCol >= 0 && dataCol < Columns().Count()) TitleClick(Columns()[dataCol]);
    return;
  }
  if (rightDrag_) {
    rightDrag_ = false;
    SetMouseCapture(false);
    button = pw::TMouseButton::mbLeft;
  }
  // The whole indicator cell of a data row counts, not just the drawn box.
  if (exOptions_.Contains(TExOption::eoCheckBoxSelect) && cell.X == 0 && HasOption(TDBGridOption::dgIndicator) &&
      cell.Y >= TitleOffset())
    ToggleCurrentRowSelection();
  const int dataCol = RawToDataColumn(cell.X);
  // MouseDown did not pass the press on a frozen column to the base class at its real position, so
  // the click is raised here directly.
  if (button == pw::TMouseButton::mbLeft && cell.Y >= TitleOffset() && IsFrozenColumn(dataCol)) {
    CellClick(Columns()[dataCol]);
    return;
  }
  pw::TDBGrid::MouseUp(button, shift, x, y);
}

void TqexDBGrid::CellClick(pw::TColumn* column) {
  pw::TDBGrid::CellClick(column);
  pw::TField* field = column ? column->Field() : nullptr;
  if (!field) return;
  // DataLink().Edit() stands last because it puts the dataset into edit state; the other
  // conditions must hold first. If it refuses, the click goes on to the editor checks below.
  if (!HasOption(TDBGridOption::dgRowSelect) && DataLink().Active() && IsCheckBoxColumn(column) && DataLink().Edit()) {
    try {
      field->SetAsBoolean(!field->AsBoolean());
    } catch (...) {
      // A value that cannot be read or set as Boolean is cleared to null.
      field->Clear();
    }
    const int index = column->Index();
    InvalidateCell(DataToRawColumn(index), Row());
    return;
  }
  // Opening an editor needs the grid, the column and the field all to be writable, and editing to
  // be switched on.
  if (ReadOnly() || column->ReadOnly() || field->ReadOnly || !HasOption(TDBGridOption::dgEditing)) return;
  if (!column->PickList().empty()) {
    // F2, then Alt+Down: the editor shows and its list drops down.
    SetEditorMode(true);
    if (pw::TInplaceEdit* editor = InplaceEditor()) editor->DropDown();
  } else if (column->ButtonStyle() == pw::TColumnButtonStyle::cbsEllipsis) {
    SetEditorMode(true);
    EditButtonClick();
  }
}

}  // namespace qex
