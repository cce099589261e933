// The user-visible messages of the rich-text engine, by id. The texts are 8-bit strings in a
// table that an application may replace at run time (to translate it); ids never change.
#ifndef RICHTEXT_MODEL_UI_STRINGS_H
#define RICHTEXT_MODEL_UI_STRINGS_H

#include "platform/core/ansi_string.h"

namespace qz {

enum TQZUIString : int {
  meDefaultUnit_INCH_or_CM, meUnitInch, meUnitCm, meDecimalSeperator, meDefaultCharSet,
  meFilterRTF, meFilterHTML, meFilterTXT, meFilterXML, meFilterCSS, meFilterALL, meFilter,
  meUserCancel, meReady, meReading, meWriting, meFormatA, meFormatB, meClearMemory,
  meNoSelection, meRichText, mePlainText, meSysError, meClearTabs, meObjGraphicFilter,
  meObjGraphicFilterExt, meObjTextFilter, meObjNotSupported, meObjGraphicNotLinked,
  meObjDelete, meObjInsert, meSaveChangedText, meClearChangedText, meCannotRenameFile,
  meErrorWriteToFile, meErrorReadingFile, meRecursiveToolbarUsage, meWrongScreenmode,
  meTextNotFound, meUndefinedInsertpoint, meNotSupportedProperty, meUseOnlyBitmaps,
  meWrongUsageOfFastAppend, mePaletteCompletelyUsed, meWriterClassNotFound,
  meReaderClassNotFound, meWrongArgumentError, meIOClassError, meNotSupportedError, meutNone,
  meutAny, meutInput, meutDeleteText, meutChangeAttributes, meutChangeIndent,
  meutChangeSpacing, meutChangeAlignment, meutChangeTabs, meutChangeBorder,
  meutDeleteSelection, meutDragAndDrop, meutPaste, meutChangeTable, meutChangeGraphic,
  meutChangeCode, meutUpdateStyle, meutChangeTemplate, meutInsertBookmark,
  meutInsertHyperlink, meutInsertField, meDiaAlLeft, meDiaAlCenter, meDiaAlRight,
  meDiaAlJustified, meDiaYes, meDiaNo, meTkLeft, meTkCenter, meTkRight, meTkDecimal,
  meSpacingMultiple, meSpacingAtLeast, meSpacingExact, mePaperCustom, meWrongFormat,
  meReportTemplateErr, meUnicodeModeNotActivated, meUndefinedValue, meUndefinedStyle,
  meTransparent, meNeutralColor, meCreateNewStyle, meNewStyleName, meEditCurrStyle,
  meTextFoundAndReplaced, qzCannotInsObject, qzInsertTextField, qzInsertTextField_Name,
  qzInsertMailmergeField, qzInsertMailmergeField_Name, qzInsertBookmark,
  qzInsertBookmark_Name, qzInsertEditField, qzInsertEditField_Name, qzInsertHyperlink,
  qzInsertHyperlink_Name, qzInsertHyperlink_URL, qzZoomNormal, qzZoom100, qzZoomPageWidth,
  qzZoomPageHeight, qzZoomTwoPages, qzThumbnails,
};

constexpr int kQZUIStringCount = 113;

// The text of an id; empty for an id outside the table.
const pw::AnsiString& GetUIStringText(TQZUIString id);
// Replaces the text of an id (ids outside the table are ignored).
void SetUIStringText(TQZUIString id, const pw::AnsiString& text);

}  // namespace qz

#endif  // RICHTEXT_MODEL_UI_STRINGS_H
