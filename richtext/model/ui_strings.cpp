// The English message table. Some texts differ from what their ids say (45, 46, 77, 78) and
// some are cut short (11): callers and stored settings know them as they are, so they stay.
#include "richtext/model/ui_strings.h"

#include <array>

namespace qz {

// Keeps the message texts in one table for the whole process, where a text's position is its id.
// Reading and replacing both go through Table(), so a replaced text is what later readers get. The
// check here ties the last id to the table size, so adding an id without raising the count stops
// the build. It does not look at the texts themselves, whose order must follow the enum by hand.
static_assert(qzThumbnails == kQZUIStringCount - 1);

namespace {

std::array<pw::AnsiString, kQZUIStringCount>& Table() {
  // Built on the first call, so it is ready even for code that runs during static initialisation
  // elsewhere. Neighbouring literals without a comma join into one entry, which the long filter
  // text relies on; a comma lost anywhere else would shift the later texts by one id. Too few
  // entries still compile and leave empty texts at the end.
  static std::array<pw::AnsiString, kQZUIStringCount> table = {
      "INCH",
      "Inch",
      "Cm",
      "",
      "0",
      "RTF files (*.rtf)|*.RTF",
      "HTML files (*.htm,*.html,*.mht)|*.HTM;*.HTML;*.MHT",
      "Text files (*.txt)|*.TXT",
      "XML files (*.xml)|*.XML",
      "Stylesheets files (*.sty,*.css,*.qzcss)|*.STY;*.CSS;*.qzcss",
      "All files (*.*)|*.*",
      // The whole filter: every pair with its pattern.
      "RTF files (*.rtf)|*.RTF|HTML files (*.htm,*.html)|*.HTM;*.HTML|Webarchives (*.mht,*.msg)|*.MHT;*.MSG|"
      "Text files (*.txt)|*.TXT|Scrivlo Files (*.QZT)|*.QZT|All files (*.*)|*.*",
      "Do you want to abort operation?",
      "Ready",
      "reading ...",
      "writing ...",
      "formatting ...",
      "formatting ...",
      "initialize memory",
      "no text selected",
      "RICH",
      "PLAIN",
      "Internal Error",
      "Delete all tab stops?",
      "Graphic Files (*.BMP,*.WMF,*.JPG)|*.BMP;*.WMF;*.EMF;*.JPG;*.JPEG",
      "Graphic Files (*.BMP,*.WMF,*.JPG,*.GIF,*.PNG)|*.BMP;*.WMF;*.EMF;*.JPG;*.JPEG;*.GIF;*.PNG",
      "Textfiles (*.TXT)|*.TXT",
      "Cannot use other objects than of type TQZObject.",
      "Graphic support was not linked. Please include unit QZEmOBJ to project.",
      "Delete the object",
      "Insert new object",
      "Save changed text?",
      "Discard changes?",
      "Cannot rename file %s!",
      "Cannot write to file %s!",
      "Error occured when reading file %s!",
      "property NextToolBar was used recursively",
      "Wrong ScreenResMode in object ",
      "Text not found",
      "Insertpoint not defined. Provide tag or fieldname",
      "This property is not yet supported",
      "Please use only bitmaps",
      "cannot append text to <self>",
      "All colors in palette in use",
      "Text-Writer class not found ",
      "Wrong Arguments!",
      "Text-Reader class not found ",
      "Incorrect IO Class :",
      "Mode not supported",
      "",
      "Changes",
      "Input",
      "Delete",
      "Attribute Modification",
      "Indent Modification",
      "Spacing Modification",
      "Align{ ment Modification",
      "Tabs Modification",
      "Border Modification",
      "Deletion",
      "Drag and Drop",
      "Paste",
      "Change Table",
      "Change Graphic",
      "Change Code",
      "Update Style",
      "Change Template",
      "Insert Bookmark",
      "Insert Hyperlink",
      "Insert Field",
      "Left",
      "Center",
      "Right",
      "Justified",
      "Yes",
      "No",
      "Left",
      "Right",
      "Center",
      "Decimal",
      "multiple",
      "at least",
      "exactly",
      "Custom Size",
      "File has wrong format!",
      "Error in Report Template!",
      "Unicode mode was not activated",
      "<default>",
      "<default>",
      "Transparent",
      "None",
      "<New Style...>",
      "<New Style>",
      "<Edit Style...>",
      "Found and replaced text %d times!",
      "Cannot insert object in Object",
      "Insert Text Field",
      "Name",
      "Insert Mailmerge Field",
      "Fieldname",
      "Insert Bookmark",
      "Name",
      "Insert Form Field",
      "Fieldname",
      "Insert Hyperlink",
      "Hyperlink Name",
      "URL",
      "Normal View",
      "100%",
      "Page Width",
      "Page Height",
      "Two Pages",
      "Thumbnails",
  };
  return table;
}

}  // namespace

// The reference points into the table, so it shows the new text after a later SetUIStringText for
// the same id. Callers that need the old one must copy it.
const pw::AnsiString& GetUIStringText(TQZUIString id) {
  // Static because the function returns a reference, which has to outlive the call.
  static const pw::AnsiString empty;
  // An id can be made from an int, so negative values must be caught before the cast to
  // std::size_t turns them into huge indexes.
  if (id < 0 || id >= kQZUIStringCount) return empty;
  return Table()[static_cast<std::size_t>(id)];
}

void SetUIStringText(TQZUIString id, const pw::AnsiString& text) {
  if (id < 0 || id >= kQZUIStringCount) return;
  // Overwrites the entry in place and keeps no default, so a caller who wants to go back must save
  // the text first. Nothing here locks the table, so replacing must not run alongside reading.
  Table()[static_cast<std::size_t>(id)] = text;
}

}  // namespace qz
