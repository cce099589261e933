// The editor's option sets, element by element (element k is bit k of the stored set), and the
// values a new editor starts with.
#ifndef RICHTEXT_EDITOR_EDITOR_OPTIONS_H
#define RICHTEXT_EDITOR_EDITOR_OPTIONS_H

#include <cstdint>

namespace qz::editor {

enum TQZEditOption : std::uint8_t {
  qzTableResizing, qzTableOneCellResizing, qzTableColumnResizing, qzTableRowResizing,
  qzClearAttrOnStyleChange, qzNoAutoWordSelection, qzObjectMoving, qzObjectResizingWidth,
  qzObjectResizingHeight, qzObjectResizingKeepRatio, qzObjectSelecting, qzObjectDeletion,
  qzNoAutoScroll, qzSpreadsheetCursorMovement, qzAutoInsertRow, qzNoEditOutsideTable,
  qzBreakTableOnReturnInRow, qzActivateUndoOpt, qzActivateUndoHotkey, qzActivateRedo,
  qzActivateRedoHotkey, qzAlwaysInsert, qzMoveCPOnPageUpDown, qzAutoDetectHyperlinks,
  qzNoHorzScrollingOpt, qzNoVertScrollingOpt, qzDontSelectCompleteField,
  qzSelectCompleteFieldAlsoWhenInside, qzStreamUndoOperation, qzTabToEditFields,
  qzSelectPageOnDblClick, qzAllowCreateTableInTable,
};

constexpr std::uint32_t QZOpt(int element) { return 1u << element; }

// A new editor lets tables and objects be sized, moved, picked and deleted, moves the caret
// like a spreadsheet between cells, undoes with and without hot keys and moves the caret with
// page up and down.
constexpr std::uint32_t kQZInitialEditOptions =
    QZOpt(qzTableResizing) | QZOpt(qzTableColumnResizing) | QZOpt(qzObjectMoving) | QZOpt(qzObjectResizingWidth) |
    QZOpt(qzObjectResizingHeight) | QZOpt(qzObjectResizingKeepRatio) | QZOpt(qzObjectSelecting) |
    QZOpt(qzObjectDeletion) | QZOpt(qzSpreadsheetCursorMovement) | QZOpt(qzActivateUndoOpt) |
    QZOpt(qzActivateUndoHotkey) | QZOpt(qzMoveCPOnPageUpDown);

// TQZEditOptionsEx elements the editor reads itself.
constexpr std::uint32_t qzAutoCaptitalize = 1u << 30;

// TQZEditBoxModes: the control takes the height of its text.
constexpr std::uint8_t kQZAutoSizeHeight = 1u << 3;

// TQZViewOptions.
constexpr std::uint32_t qzTraditionalMisspellMarkersOpt = 1u << 16;

// The values a form does not store: the view offsets and gaps start at 144 twips but their
// stored default is 72, so a form that sets 72 must store it.
constexpr std::int32_t kQZStoredDefaultOffset = 72;
constexpr std::int32_t kQZInitialOffset = 144;

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_EDITOR_OPTIONS_H
