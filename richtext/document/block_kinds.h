// The identity of a data block (what text flow it is and on which pages it shows) and the
// numbered notifications a document sends its engines, and how embedded objects are painted.
// The ordinals of both enumerations are written into document files and read back by the
// formats, so their values are fixed.
#ifndef RICHTEXT_DOCUMENT_BLOCK_KINDS_H
#define RICHTEXT_DOCUMENT_BLOCK_KINDS_H

#include <cstdint>

namespace qz::doc {

enum TQZPagePropertyKind : std::uint8_t {
  qzIsBody = 0,
  qzIsHeader = 1,
  qzIsFooter = 2,
  qzIsFootnote = 3,
  qzIsLoadedBody = 4,     // the block a reader fills before the load decides what it becomes
  qzIsDeleted = 5,
  qzIsOwnerSelected = 6,
};

enum TQZPagePropertyRange : std::uint8_t {
  qzraOnAllPages = 0,
  qzraOnOddPages = 1,
  qzraOnEvenPages = 2,
  qzraOnFirstPage = 3,
  qzraOnLastPage = 4,
  qzraNotOnFirstAndLastPages = 5,
  qzraNotOnLastPage = 6,
  qzraNamed = 7,
  qzraIgnored = 8,
  qzraNotOnFirstPage = 9,
};

// Sets of kinds and ranges, one bit per ordinal.
using TQZPagePropertyKinds = std::uint16_t;
using TQZPagePropertyRanges = std::uint16_t;
constexpr std::uint16_t QZBit(unsigned ordinal) { return static_cast<std::uint16_t>(1u << ordinal); }

// Notification codes of DocumentNotify. Obj is nil unless a comment names it.
enum TQZDocumentNotification : int {
  qznRepaint = 1000,
  qznArrangePages = 1002,
  qznCalcPagePositions = 1003,
  qznTextChanged = 1006,          // partial reformat; Obj: nil or the changed display attributes
  qznCaretMoved = 1007,           // Obj: the caret paragraph or nil
  qznSelectionChanged = 1008,
  qznBlockDestroying = 1012,      // Obj: the block
  qznClearing = 1013,
  qznCleared = 1014,
  qznBodyReplaced = 1015,         // Obj: the new body block
  qznTextObjRemoving = 1016,      // Obj: the text object
  qznCaretOnOtherPage = 1017,     // Obj: the page record
  qznMeasurePage = 1018,          // Obj: the TQZMeasurePageParam
  qznCursorBlockChanged = 1020,   // Obj: the new block or nil
  qznEngineBlockChanged = 1021,   // Obj: the engine
  qznNeedsWordWrap = 1022,
  qznDesktopLaidOut = 1023,
  qznFullReformat = 1024,
  qznCaretPlacedByEditor = 1025,  // Obj: the caret paragraph
  qznHorzScrolled = 1026,
  qznVertScrolled = 1027,
  qznCaretPlaced = 1028,
  qznTextLoaded = 1030,
  qznBlockAddedOrEmptied = 1031,  // Obj: the block
  qznPartialReformat = 1032,
  qznUndoStateChanged = 1034,
  qznSelectionDeleted = 1039,
  qznRulerChanging = 1040,
  qznRulerChanged = 1041,
};

// How an embedded object is painted (TQZTextObjectPaintModes, one bit per value).
using TQZTextObjectPaintModes = std::uint8_t;
constexpr TQZTextObjectPaintModes qzPaintObjInEditor = 1u << 0;
constexpr TQZTextObjectPaintModes qzPaintObjInInactiveLayer = 1u << 1;
constexpr TQZTextObjectPaintModes qzPaintObjDestIsPDF = 1u << 2;
constexpr TQZTextObjectPaintModes qzPaintObjMetaAsBitmap = 1u << 3;
constexpr TQZTextObjectPaintModes qzInMakeGraphic = 1u << 4;

}  // namespace qz::doc

#endif  // RICHTEXT_DOCUMENT_BLOCK_KINDS_H
