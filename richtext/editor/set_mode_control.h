// TQZSetModeControl: the one object through which toolbars, dialogs, commands and the host read
// and change the attributes where the user is. With a selection (an empty range counts) every
// operation works on the cursor's selected-text interface; without one, character attributes go
// to the writing attributes and paragraph attributes to the caret paragraph, through the
// cursor's writing-mode interface. Reads without a selection fall back to the writing
// attributes, then the caret paragraph (and its base styles), then the editor's defaults.
// The control keeps no state but its editor and the cursor of the shown document.
#ifndef RICHTEXT_EDITOR_SET_MODE_CONTROL_H
#define RICHTEXT_EDITOR_SET_MODE_CONTROL_H

#include <cstdint>

#include "platform/core/ansi_string.h"
#include "platform/ui/component.h"
#include "richtext/model/style_collection.h"

namespace qz {
class TParagraph;
class TQZSelectedTextAttrInterface;
class TQZTextStyle;
class TQZRTFNumberingStyle;
class TQZRTFProps;
}  // namespace qz
namespace qz::doc {
class TQZRTFDataCursor;
}

namespace qz::editor {

class TQZCustomRtfEdit;
using pw::AnsiString;

// The font name of font lists that stands for "no font"; setting it changes nothing.
extern const char* const kQZNoFontPlaceholder;

// Edge values of SetBorders.
enum : std::uint8_t { kQZBorderLeave = 0, kQZBorderOn = 1, kQZBorderOff = 2 };

class TQZSetModeControl : public pw::TPersistent {
 public:
  explicit TQZSetModeControl(TQZCustomRtfEdit* richText);
  TQZSetModeControl(const TQZSetModeControl&) = delete;
  TQZSetModeControl& operator=(const TQZSetModeControl&) = delete;

  // Copies the attributes where the other control's user is to here, in one update bracket;
  // anything else raises pw::EConvertError.
  void Assign(const pw::TPersistent* source);

  TQZCustomRtfEdit* RichText() const { return richText_; }
  // The shown document's cursor: fetched on first use, cleared and set again by the editor
  // when it detaches and attaches a document.
  doc::TQZRTFDataCursor* Cursor();
  void SetCursor(doc::TQZRTFDataCursor* cursor) { cursor_ = cursor; }
  bool HasSelection();

  // ---- paragraph attributes of the target
  bool GetAttr(int id, int& value);
  int GetAttrDef(int id, int def);
  void SetAttr(int id, int value);
  void DelAttr(int id);
  void BeginUpdate();
  void EndUpdate();

  int GetIndentLeft() { return GetAttrDef(17, 0); }
  int GetIndentRight() { return GetAttrDef(18, 0); }
  int GetIndentFirst() { return GetAttrDef(19, 0); }
  void SetIndentLeft(int twips) { SetAttr(17, twips); }
  void SetIndentRight(int twips) { SetAttr(18, twips); }
  void SetIndentFirst(int twips) { SetAttr(19, twips); }
  int GetSpaceBefore() { return GetAttrDef(20, 0); }
  int GetSpaceAfter() { return GetAttrDef(21, 0); }
  void SetSpaceBefore(int twips) { SetAttr(20, twips); }
  void SetSpaceAfter(int twips) { SetAttr(21, twips); }
  int GetLineHeight() { return GetAttrDef(22, 0); }
  void SetLineHeight(int value);    // the space between goes
  int GetSpaceBetween() { return GetAttrDef(23, 0); }
  void SetSpaceBetween(int value);  // the line height goes
  int GetAlignment() { return GetAttrDef(29, 0); }
  void SetAlignment(int value) { SetAttr(29, value & 0xFF); }
  int GetParID() { return GetAttrDef(126, 0); }
  void SetParID(int id) { SetAttr(126, id); }
  void SetParProtected(int on) { SetAttr(92, on & 0xFF); }
  void SetParKeep(int on) { SetAttr(93, on & 0xFF); }
  int GetShadingValue() { return GetAttrDef(52, 0); }

  // ---- numbering
  int GetNumberStyleNr() { return GetAttrDef(31, 0); }
  void SetNumberStyleNr(int number);  // 0 or less removes number style and level
  int GetNumberLevel() { return GetAttrDef(32, 0); }
  // Without a number style, the outline style of group 1 at the level numbers the paragraph.
  void SetNumberLevel(int level);
  TQZRTFNumberingStyle* GetNumberStyle();
  void SetNumberStyle(TQZRTFNumberingStyle* style);
  TQZNumberStyle GetNumberKind();
  void SetNumberKind(TQZNumberStyle kind);
  void IncNumberLevel();
  void DecNumberLevel();
  // Queued on the target: the step of the indent changes (0 or less: the page's tab stop).
  void SetIndentStep(int step);
  void IndentIncrease();
  void IndentDecrease();
  bool GetIsOutline() { return GetAttrDef(160, 0) != 0; }
  void SetIsOutline(bool on);
  int AddNumberStyle(TQZNumberStyle kind, std::u16string_view text, int indent, const AnsiString& font,
                     int group = 0, int level = 0, bool usePrev = false, int size = 0);

  // ---- styles and colours
  AnsiString GetStyleName();
  void SetStyleName(const AnsiString& name);  // empty removes the style
  int GetParColor();
  void SetParColor(int index);  // 0 or less removes both shading colours
  // The character style bits (TOneWrtStyle ordinals) switched on where the user is.
  std::uint16_t GetStyles();
  void IncludeStyles(std::uint16_t bits);
  void ExcludeStyles(std::uint16_t bits);
  void SetStyles(std::uint16_t bits, bool on);
  int GetUnderlineMode();
  int GetTextColor();  // palette indexes
  int GetBGColor();
  void SetTextColor(int index);
  void SetBGColor(int index);  // 0 removes the background
  AnsiString GetFontName();
  double GetFontSize();  // points
  void SetFontName(const AnsiString& name);
  void SetFontSize(double points);
  // The colour display's value of an id: text colour (8), text background (9) or a paragraph
  // attribute below 256; -1 when nobody defines it.
  int GetAttrValue(int id);
  std::uint32_t ColorOfIndex(int index);
  // The palette index of a colour, added when new; with add, a palette that had to grow raises.
  int IndexOfColor(std::uint32_t colour, bool add);

  // Each edge 0 leave, 1 on, 2 off: the selected paragraphs (one bordered group) or the box
  // of selected cells (inner: the lines between them).
  void SetBorders(int left, int top, int right, int bottom, int inner);

 private:
  qz::TQZSelectedTextAttrInterface* Target();
  TParagraph* CaretPar();
  TQZRTFProps* Props();
  void BordersOfParagraphs(int left, int top, int right, int bottom);
  void BordersOfCells(int left, int top, int right, int bottom, int inner);

  TQZCustomRtfEdit* richText_;             // the owning editor
  doc::TQZRTFDataCursor* cursor_ = nullptr;  // the shown document's cursor, not owned
};

}  // namespace qz::editor

#endif  // RICHTEXT_EDITOR_SET_MODE_CONTROL_H
