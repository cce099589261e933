// TQZSetModeControl: attributes at the selection or, without one, the writing attributes and
// the caret paragraph, with the fallbacks of every read; the palette; numbering kinds; borders
// of selected paragraphs and of blocks of selected cells.
#include "richtext/editor/set_mode_control.h"

#include <cmath>
#include <vector>

#include "platform/core/exception.h"
#include "platform/core/str_convert.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/model/attr_cache.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/selection_attr.h"
#include "richtext/model/text_style.h"
#include "richtext/model/ui_strings.h"

namespace qz::editor {

// SetFontName compares the name it is given with this text and returns before it reaches any
// attributes, so handing the placeholder back changes no font.
const char* const kQZNoFontPlaceholder = "\xA0\xA0\xA0\xA0\xA0\xA0";

namespace {

// The four edges are separate bits of one BorderFlags value, so a full box is 1 + 2 + 4 + 8 = 15
// and one edge can change without disturbing the others.
constexpr int kBorderLeftBit = 1, kBorderTopBit = 2, kBorderRightBit = 4, kBorderBottomBit = 8;
constexpr int kBorderGroupEnd = 0x400;  // the last paragraph of a bordered group

// An edge value applied to one bit of a flags word: 1 sets it, 2 clears it, 0 leaves it.
int ApplyEdge(int flags, int edge, int bit) {
  // With flags 5 (left and right), switching the top on gives 5 | 2 = 7, and switching the right
  // off gives 5 & ~4 = 1. A value that is neither on nor off falls through and returns the flags
  // as they came.
  if (edge == kQZBorderOn) return flags | bit;
  if (edge == kQZBorderOff) return flags & ~bit;
  return flags;
}

// Accepts null, so the row walk in BordersOfCells can pass NextSibling straight in and stop at a
// row's end as well as at the first unselected cell.
bool IsSelectedCell(const TParagraph* par) {
  return par != nullptr && par->IsCell() && par->HasState(parstate::CellSelected);
}

// The character-style contribution of one source of GetStyles: its on bits (within its mask
// when it has one) for the bits still open; its mask (or its on bits) becomes decided.
void CollectStyleSource(const TQZAttrRecord& record, std::uint16_t& on, std::uint16_t& decided) {
  // Sources must be passed from strongest to weakest, because a decided bit is closed to later
  // ones. For example, a first source with bits 1 and mask 3 turns bit 1 on and decides bit 2 as
  // off; a second source with bits 2 and no mask then adds nothing.
  if (!record.Has(attr::CharStyleON)) return;
  const std::uint16_t bits = record.Get(attr::CharStyleON);
  const bool masked = record.Has(attr::CharStyleMask);
  // Without a mask only the bits that are on count as decided, so a weaker source may still switch
  // on the remaining ones. With a mask, a style can also be decided as off.
  const std::uint16_t mask = masked ? record.Get(attr::CharStyleMask) : bits;
  const std::uint16_t open = static_cast<std::uint16_t>(~decided);
  on = static_cast<std::uint16_t>(on | (bits & open & (masked ? mask : 0xFFFF)));
  decided = static_cast<std::uint16_t>(decided | mask);
}

// The character attributes a paragraph (and, with the chain, its base styles) defines itself.
TQZAttrRecord ParagraphCharRecord(TQZTextStyle* style, bool withChain) {
  // A null style yields an empty record, which lets callers pass GetBaseStyle() without testing it
  // first.
  TQZAttrRecord record;
  if (style != nullptr) style->FillCharAttrInherited(record, withChain, true);
  return record;
}

}  // namespace

TQZSetModeControl::TQZSetModeControl(TQZCustomRtfEdit* richText) : richText_(richText) {}

// The cursor is fetched on first use and then kept, so the editor has to go on using the same
// cursor object for as long as this control is used. A null result is not kept; the next call asks
// again.
doc::TQZRTFDataCursor* TQZSetModeControl::Cursor() {
  if (cursor_ == nullptr) cursor_ = richText_->GetTextCursor();
  return cursor_;
}

bool TQZSetModeControl::HasSelection() {
  doc::TQZRTFDataCursor* cursor = Cursor();
  return cursor != nullptr && cursor->HasSelection(false);
}

// Chooses between the selection's attributes and the writing attributes anew at each call. Don't
// hold the result across a change of selection, or edits go to the wrong one. Null when there is
// no cursor, which is why callers test it.
qz::TQZSelectedTextAttrInterface* TQZSetModeControl::Target() {
  doc::TQZRTFDataCursor* cursor = Cursor();
  if (cursor == nullptr) return nullptr;
  if (cursor->HasSelection(false)) return cursor->SelectionAttr;
  return cursor->WritingModeAttr;
}

// This is the cursor's active paragraph even while a selection exists; it isn't necessarily the
// first or last one selected.
TParagraph* TQZSetModeControl::CaretPar() {
  doc::TQZRTFDataCursor* cursor = Cursor();
  return cursor != nullptr ? cursor->ActivePar : nullptr;
}

// The property store belongs to the cursor's document, so it is null until there are both a cursor
// and a document. Numbering, palette and border code all reach it through here.
TQZRTFProps* TQZSetModeControl::Props() {
  doc::TQZRTFDataCursor* cursor = Cursor();
  if (cursor == nullptr || cursor->Document() == nullptr) return nullptr;
  return cursor->Document()->Props;
}

// ---------------------------------------------------------------- paragraph attributes

bool TQZSetModeControl::GetAttr(int id, int& value) {
  // The output is cleared first, so a caller that ignores the result reads 0. The return value is
  // what tells a stored 0 from an attribute nobody defines.
  value = 0;
  qz::TQZSelectedTextAttrInterface* target = Target();
  if (target == nullptr) return false;
  if (target->GetParAttr(id, value)) return true;
  // A selection gets no fallback: inheriting from the caret paragraph would report one paragraph's
  // value for the whole selection. Without a selection, the caret paragraph's inherited value is
  // tried next.
  if (HasSelection()) return false;
  TParagraph* par = CaretPar();
  std::int32_t inherited = 0;
  if (par == nullptr || !par->GetAttrInherited(id, inherited)) return false;
  value = inherited;
  return true;
}

// The default replaces only a failed read. An attribute found with the value 0 comes back as 0,
// not as def.
int TQZSetModeControl::GetAttrDef(int id, int def) {
  int value = 0;
  return GetAttr(id, value) ? value : def;
}

// A selection is written directly. Otherwise CheckHasBody is asked first, and if it answers false
// the value is dropped without an error.
void TQZSetModeControl::SetAttr(int id, int value) {
  if (HasSelection()) {
    Cursor()->SelectionAttr->SetParAttr(id, value);
  } else if (richText_->CheckHasBody()) {
    Cursor()->WritingModeAttr->SetParAttr(id, value);
  }
}

void TQZSetModeControl::DelAttr(int id) {
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->DelParAttr(id);
}

// Picks the receiver by the same selection test as SetAttr, so the batch is opened on the object
// that the following writes go to.
void TQZSetModeControl::BeginUpdate() {
  if (HasSelection())
    Cursor()->SelectionAttr->BeginUpdate();
  else if (richText_->CheckHasBody())
    Cursor()->WritingModeAttr->BeginUpdate();
}

// The target is looked up again rather than remembered from BeginUpdate. The selection must
// therefore not appear or vanish between the two calls, or the batch would be closed on a
// different object than the one it was opened on.
void TQZSetModeControl::EndUpdate() {
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->EndUpdate();
}

// Line height and space between exclude each other: each setter deletes the other's attribute
// before writing its own, so the two are not left set side by side.
void TQZSetModeControl::SetLineHeight(int value) {
  DelAttr(attr::SpaceBetween);
  SetAttr(attr::LineHeight, value);
}

void TQZSetModeControl::SetSpaceBetween(int value) {
  DelAttr(attr::LineHeight);
  SetAttr(attr::SpaceBetween, value);
}

// ---------------------------------------------------------------- numbering

void TQZSetModeControl::SetNumberStyleNr(int number) {
  if (number > 0) {
    SetAttr(attr::NumberStyle, number);
  } else {
    // Zero or a negative number removes both attributes instead of storing zeros, so a level isn't
    // left behind without its style. SetNumberStyle with null differs: it writes explicit zeros.
    DelAttr(attr::NumberStyle);
    DelAttr(attr::NumberLevel);
  }
}

void TQZSetModeControl::SetNumberLevel(int level) {
  SetAttr(attr::NumberLevel, level);
  // A level needs a style to number with. If one is already found it is kept; otherwise the
  // outline style for this level is found or added and its number stored. A selection for which
  // GetAttr reports no style takes the second path too.
  if (GetAttrDef(attr::NumberStyle, 0) != 0) return;
  TQZRTFProps* props = Props();
  if (props == nullptr) return;
  if (TQZRTFNumberingStyle* outline = props->NumberStyles().FindOrAddOutlineStyle(1, level))
    SetAttr(attr::NumberStyle, outline->Number());
}

// Looks at the caret paragraph only, whatever is selected. The level and restart flag that the
// lookup fills in are discarded.
TQZRTFNumberingStyle* TQZSetModeControl::GetNumberStyle() {
  TParagraph* par = CaretPar();
  TQZRTFProps* props = Props();
  if (par == nullptr || props == nullptr) return nullptr;
  std::int32_t level = 0;
  bool restart = false;
  return props->NumberStyles().GetParNumberStyle(par, level, restart);
}

void TQZSetModeControl::SetNumberStyle(TQZRTFNumberingStyle* style) {
  SetAttr(attr::NumberStyle, style != nullptr ? style->Number() : 0);
  SetAttr(attr::NumberLevel, style != nullptr ? style->LevelInGroup : 0);
}

// Returns qz_none in three cases: no number style is found by GetAttr, there is no property store,
// or the stored number matches no style in the collection.
TQZNumberStyle TQZSetModeControl::GetNumberKind() {
  int number = 0;
  TQZRTFProps* props = Props();
  if (!GetAttr(attr::NumberStyle, number) || props == nullptr) return qz_none;
  const TQZRTFNumberingStyle* style = props->NumberStyles().FindNumberStyle(number, 0);
  return style != nullptr ? style->Style() : qz_none;
}

void TQZSetModeControl::SetNumberKind(TQZNumberStyle kind) {
  if (kind == qz_none) {
    SetAttr(attr::NumberStyle, 0);
    SetAttr(attr::NumberLevel, 0);
    return;
  }
  TQZRTFProps* props = Props();
  if (props == nullptr) return;
  TQZRTFNumberStyleCollection& styles = props->NumberStyles();
  // The group is selected before the loop because GetLevelStyle takes only a level.
  styles.SelectGroup(1);
  for (int level = 1; level <= TQZRTFNumberStyleCollection::kLevels; ++level) {
    const TQZRTFNumberingStyle* style = styles.GetLevelStyle(level);
    // The lowest level of the group with the wanted kind wins, and both its number and that level
    // are stored. If levels 2 and 5 both had the kind, level 2 would be used.
    if (style != nullptr && style->Style() == kind) {
      SetAttr(attr::NumberStyle, style->Number());
      SetAttr(attr::NumberLevel, level);
      return;
    }
  }
  // Only bullets get a style made for them when the group has none, built from the global default
  // character, font and indent. For other kinds the call ends here and the attributes stay as they
  // were.
  if (kind != qz_bullet) return;
  const TQZEngineGlobals& globals = QZGlobals();
  const int number = styles.FindOrAddNumberStyle(qz_bullet, std::u16string(1, globals.DefaultBulletChar), u"",
                                                 globals.DefaultBulletFont, 0, 0, false,
                                                 globals.DefaultNumberIndent, 0);
  // NumberLevel is not written on this path, so a level that was already set stays.
  SetAttr(attr::NumberStyle, number);
}

void TQZSetModeControl::IncNumberLevel() {
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->IncParAttr(attr::NumberLevel, 1, 0);
}

void TQZSetModeControl::DecNumberLevel() {
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->IncParAttr(attr::NumberLevel, -1, 0);
}

// Negative steps are raised to 0 before they reach the hanging indent.
void TQZSetModeControl::SetIndentStep(int step) {
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->SetHangingIndent(step > 0 ? step : 0);
}

void TQZSetModeControl::IndentIncrease() {
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->IncIndent();
}

void TQZSetModeControl::IndentDecrease() {
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->DecIndent();
}

// Switching off deletes the attribute rather than storing 0, so without a selection a later
// GetAttr may again find an inherited value.
void TQZSetModeControl::SetIsOutline(bool on) {
  if (on)
    SetAttr(attr::ParIsOutline, 1);
  else
    DelAttr(attr::ParIsOutline);
}

// Finds or adds a style in the collection and returns its number, but applies it to no paragraph;
// the caller passes the number on, for instance to SetNumberStyleNr. Returns 0 when there is no
// property store. The indent and size parameters go last in the collection's own argument order.
int TQZSetModeControl::AddNumberStyle(TQZNumberStyle kind, std::u16string_view text, int indent,
                                      const AnsiString& font, int group, int level, bool usePrev, int size) {
  TQZRTFProps* props = Props();
  if (props == nullptr) return 0;
  return props->NumberStyles().FindOrAddNumberStyle(kind, text, u"", font, group, level, usePrev, indent, size);
}

// ---------------------------------------------------------------- styles and colours

AnsiString TQZSetModeControl::GetStyleName() {
  AnsiString name;
  richText_->GetStyleNameAtCaret(name);
  return name;
}

void TQZSetModeControl::SetStyleName(const AnsiString& name) { richText_->ApplyStyle(name); }

int TQZSetModeControl::GetParColor() {
  const int foreground = GetAttrDef(attr::FGColor, 0);
  int value = 0;
  // Only a shading that is found and equals 0 selects the background; an undefined one does not
  // count as 0. With foreground 5, background 7 and ShadingValue 0 the result is 7, or 5 if no
  // background is defined.
  if ((GetAttr(attr::ShadingValue, value) && value == 0) || (GetAttr(attr::ShadingType, value) && value == 0))
    return GetAttrDef(attr::BGColor, foreground);
  return foreground;
}

void TQZSetModeControl::SetParColor(int index) {
  if (index <= 0) {
    DelAttr(attr::FGColor);
    DelAttr(attr::BGColor);
    return;
  }
  // The shading type goes first, then both colours get the same index, so GetParColor returns that
  // index whichever of the two it picks.
  DelAttr(attr::ShadingType);
  SetAttr(attr::FGColor, index);
  SetAttr(attr::BGColor, index);
}

// For a selection the target's own answer is used, or 0 if it has none. Without one, the styles
// are merged from strongest to weakest: writing attributes, the paragraph's own record, its base
// style with the chain, then the document defaults. This order matters, since CollectStyleSource
// lets the first source that decides a bit keep it.
std::uint16_t TQZSetModeControl::GetStyles() {
  qz::TQZSelectedTextAttrInterface* target = Target();
  if (target == nullptr) return 0;
  if (HasSelection()) {
    WrtStyle styles = 0;
    return target->GetStyles(styles) ? styles : 0;
  }
  std::uint16_t on = 0, decided = 0;
  doc::TQZRTFDataCollection* document = Cursor()->Document();
  if (document != nullptr && document->WritingAttr != nullptr)
    CollectStyleSource(document->WritingAttr->Record(), on, decided);
  if (TParagraph* par = CaretPar()) {
    CollectStyleSource(ParagraphCharRecord(par, false), on, decided);
    CollectStyleSource(ParagraphCharRecord(par->GetBaseStyle(), true), on, decided);
  }
  if (document != nullptr && document->DefaultAttr != nullptr)
    CollectStyleSource(document->DefaultAttr->Record(), on, decided);
  return on;
}

void TQZSetModeControl::IncludeStyles(std::uint16_t bits) {
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->IncludeStyles(bits);
}

void TQZSetModeControl::ExcludeStyles(std::uint16_t bits) {
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->RemoveStyles(bits);
}

void TQZSetModeControl::SetStyles(std::uint16_t bits, bool on) {
  if (on)
    IncludeStyles(bits);
  else
    ExcludeStyles(bits);
}

int TQZSetModeControl::GetUnderlineMode() {
  qz::TQZSelectedTextAttrInterface* target = Target();
  int mode = 0;
  if (target == nullptr || !target->GetUnderlineMode(mode)) return 0;
  return mode;
}

namespace {

// Without a selection a character colour comes from the writing attributes, then what the caret
// paragraph inherits, then the editor's default attributes; -1 when none defines it.
int CharValueWithFallbacks(doc::TQZRTFDataCursor* cursor, int id) {
  // The cursor is dereferenced unchecked, so callers must have tested it. The document may be
  // null; then only the caret paragraph can supply a value.
  doc::TQZRTFDataCollection* document = cursor->Document();
  if (document != nullptr && document->WritingAttr != nullptr && document->WritingAttr->Record().Has(id))
    return document->WritingAttr->Record().Get(id);
  if (cursor->ActivePar != nullptr) {
    const TQZAttrRecord inherited = ParagraphCharRecord(cursor->ActivePar, true);
    if (inherited.Has(id)) return inherited.Get(id);
  }
  if (document != nullptr && document->DefaultAttr != nullptr && document->DefaultAttr->Record().Has(id))
    return document->DefaultAttr->Record().Get(id);
  // Negative so that it can't be confused with index 0. GetAttrValue passes it on, while
  // GetTextColor and GetBGColor turn it into 0.
  return -1;
}

}  // namespace

// Callers can't tell an undefined colour from index 0 here; GetAttrValue keeps that difference. A
// selection is not given the fallbacks of the caret.
int TQZSetModeControl::GetTextColor() {
  if (Cursor() == nullptr) return 0;
  if (HasSelection()) {
    int index = 0;
    return Cursor()->SelectionAttr->GetColorNr(index) ? index : 0;
  }
  const int value = CharValueWithFallbacks(Cursor(), attr::CharColor);
  return value < 0 ? 0 : value;
}

int TQZSetModeControl::GetBGColor() {
  if (Cursor() == nullptr) return 0;
  if (HasSelection()) {
    int index = 0;
    return Cursor()->SelectionAttr->GetBGColorNr(index) ? index : 0;
  }
  const int value = CharValueWithFallbacks(Cursor(), attr::CharBGColor);
  return value < 0 ? 0 : value;
}

void TQZSetModeControl::SetTextColor(int index) {
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->SetCharAttr(attr::CharColor, index);
}

void TQZSetModeControl::SetBGColor(int index) {
  // Index 0 is passed on as -1; other indexes go through unchanged.
  if (qz::TQZSelectedTextAttrInterface* target = Target())
    target->SetCharAttr(attr::CharBGColor, index == 0 ? -1 : index);
}

AnsiString TQZSetModeControl::GetFontName() {
  AnsiString name;
  qz::TQZSelectedTextAttrInterface* target = Target();
  if (target != nullptr) target->GetFontName(name);
  // A selection whose text sets no font of its own shows the one it inherits, as the caret does.
  if (target == nullptr || !name.empty()) return name;
  doc::TQZRTFDataCursor* cursor = Cursor();
  if (name.empty() && cursor->ActivePar != nullptr) {
    const TQZAttrRecord inherited = ParagraphCharRecord(cursor->ActivePar, true);
    // The attribute holds a font number, not a name, so the editor has to translate it. If the
    // name stays empty, the search goes on to the document defaults and finally to a fixed name.
    if (inherited.Has(attr::CharFont)) richText_->GetFontName(inherited.Get(attr::CharFont), name);
  }
  doc::TQZRTFDataCollection* document = cursor->Document();
  if (name.empty() && document != nullptr && document->DefaultAttr != nullptr)
    document->DefaultAttr->GetFontName(name);
  if (name.empty()) name = "Arial";
  return name;
}

double TQZSetModeControl::GetFontSize() {
  double points = 0;
  qz::TQZSelectedTextAttrInterface* target = Target();
  // Zero stands for "not found" through the whole method, so a failed read is reset to 0 in case
  // the call left something in the variable.
  if (target != nullptr && !target->GetFontSize(points)) points = 0;
  if (target == nullptr || points != 0) return points;
  doc::TQZRTFDataCursor* cursor = Cursor();
  if (points == 0 && cursor->ActivePar != nullptr) {
    const TQZAttrRecord inherited = ParagraphCharRecord(cursor->ActivePar->GetBaseStyle(), true);
    // The attribute counts hundredths of a point: 1050 becomes 10.5. Dividing by 100.0 rather than
    // 100 keeps the fraction.
    if (inherited.Has(attr::CharFontSize)) points = inherited.Get(attr::CharFontSize) / 100.0;
  }
  doc::TQZRTFDataCollection* document = cursor->Document();
  if (points == 0 && document != nullptr && document->DefaultAttr != nullptr &&
      !document->DefaultAttr->GetFontSize(points))
    points = 0;
  // Last resort when neither the target, the styles nor the defaults give a size. Only a missing
  // target makes the method return 0.
  if (points == 0) points = 11;
  return points;
}

void TQZSetModeControl::SetFontName(const AnsiString& name) {
  if (name == kQZNoFontPlaceholder) return;
  if (qz::TQZSelectedTextAttrInterface* target = Target()) target->SetFontName(name);
}

void TQZSetModeControl::SetFontSize(double points) {
  // The size is rounded to single precision before it is stored, so 10.1 arrives as roughly
  // 10.10000038. Compare sizes with a tolerance, not for equality with the value passed in.
  if (qz::TQZSelectedTextAttrInterface* target = Target())
    target->SetFontSize(static_cast<double>(static_cast<float>(points)));
}

// Returns -1 for anything not found, including ids of 256 and up other than the two character
// colours. Unlike GetAttr, paragraph attributes get no inherited fallback here; only the colours
// do, and only without a selection.
int TQZSetModeControl::GetAttrValue(int id) {
  doc::TQZRTFDataCursor* cursor = Cursor();
  if (cursor == nullptr) return -1;
  int value = -1;
  if (HasSelection()) {
    int found = 0;
    if (id == attr::CharColor || id == attr::CharBGColor) {
      if (cursor->SelectionAttr->GetCharAttr(id, found)) value = found;
    } else if (id < 256 && cursor->SelectionAttr->GetParAttr(id, found)) {
      value = found;
    }
    return value;
  }
  if (id == attr::CharColor || id == attr::CharBGColor) return CharValueWithFallbacks(cursor, id);
  int found = 0;
  if (id < 256 && cursor->WritingModeAttr->GetParAttr(id, found)) value = found;
  return value;
}

std::uint32_t TQZSetModeControl::ColorOfIndex(int index) {
  TQZRTFProps* props = Props();
  return props != nullptr ? props->GetPaletteColor(index) : kQZNoColor;
}

int TQZSetModeControl::IndexOfColor(std::uint32_t colour, bool add) {
  // The "no colour" value is mapped to index 0 up front, so it never reaches the palette lookup.
  if (colour == kQZNoColor) return 0;
  TQZRTFProps* props = Props();
  if (props == nullptr) return 0;
  const int topBefore = props->PaletteTop();
  const int index = props->ColorToIndex(colour);
  if (add && props->PaletteTop() != topBefore) throw pw::Exception(GetUIStringText(mePaletteCompletelyUsed));
  return index;
}

// ---------------------------------------------------------------- borders

void TQZSetModeControl::SetBorders(int left, int top, int right, int bottom, int inner) {
  doc::TQZRTFDataCursor* cursor = Cursor();
  if (cursor == nullptr || cursor->Document() == nullptr) return;
  TQZRTFProps* props = Props();
  const bool undo = (richText_->GetEditOptions() & qzActivateUndo) != 0;
  // The property store is given the document only while the borders change. Each way out,
  // including the exception path, has to set it back to null, or later changes would still be tied
  // to this document.
  if (undo && props != nullptr) props->SetUndoDocument(cursor->Document());
  try {
    // Cells take precedence over a text selection. The second test covers a cursor whose cell
    // reference is marked as selected although the count is zero.
    if (cursor->SelectedCellCount > 0 || IsSelectedCell(cursor->CellRef))
      BordersOfCells(left, top, right, bottom, inner);
    else
      BordersOfParagraphs(left, top, right, bottom);
  } catch (...) {
    if (undo && props != nullptr) props->SetUndoDocument(nullptr);
    throw;
  }
  if (undo && props != nullptr) props->SetUndoDocument(nullptr);
}

void TQZSetModeControl::BordersOfParagraphs(int left, int top, int right, int bottom) {
  doc::TQZRTFDataCursor* cursor = Cursor();
  // Applies the four requested edges in turn and touches no other bits, so the group-end mark has
  // to be handled by the code around it.
  const auto edges = [&](int flags) {
    flags = ApplyEdge(flags, left, kBorderLeftBit);
    flags = ApplyEdge(flags, top, kBorderTopBit);
    flags = ApplyEdge(flags, right, kBorderRightBit);
    return ApplyEdge(flags, bottom, kBorderBottomBit);
  };
  if (cursor->HasSelection(false) && cursor->SelAnchorPar != nullptr && cursor->SelEndPar != nullptr) {
    TParagraph* first = cursor->SelAnchorPar;
    TParagraph* last = cursor->SelEndPar;
    int lastPos = cursor->SelEndPos;
    // A selection dragged backwards has its anchor after its end. Swapping puts the paragraphs in
    // document order, and lastPos must follow, since the later position is then the anchor's.
    if (doc::PositionBefore(last, cursor->SelEndPos, first, cursor->SelAnchorPos)) {
      std::swap(first, last);
      lastPos = cursor->SelAnchorPos;
    }
    // A selection that ends before the first character of a paragraph covers none of its text.
    // Selecting from paragraph 1 to the start of paragraph 3 thus borders only 1 and 2.
    if (lastPos == 0 && last != first && last->PrevPar() != nullptr) last = last->PrevPar();
    for (TParagraph* par = first; par != nullptr; par = par->NextParInDocument()) {
      // Old group-end marks are cleared along the way and one is set again on the last paragraph,
      // so the whole range becomes a single bordered group.
      int flags = par->GetAttrDef(attr::BorderFlags, 0) & ~kBorderGroupEnd;
      flags = edges(flags);
      if (par == last) flags |= kBorderGroupEnd;
      par->SetAttr(attr::BorderFlags, flags);
      par->MarkChanged();
      if (par == last) break;
    }
  } else if (TParagraph* par = CaretPar()) {
    // A lone paragraph is a group of its own, so it always carries the end mark.
    par->SetAttr(attr::BorderFlags, edges(par->GetAttrDef(attr::BorderFlags, 0)) | kBorderGroupEnd);
    par->MarkChanged();
  }
  richText_->Invalidate();
}

// Rows from the first selected cell on; in each row the run of selected cells from its first
// selected one. Top edges follow Top in the first row and Inner below it; bottom edges follow
// Bottom in the last row and go elsewhere; left edges follow Left at the run's start and Inner
// inside it; right edges follow Right at a row's end and go elsewhere, since the next cell's
// left edge draws that line.
void TQZSetModeControl::BordersOfCells(int left, int top, int right, int bottom, int inner) {
  doc::TQZRTFDataCursor* cursor = Cursor();
  const std::vector<TParagraph*> cells = cursor->GetSelectedCells(true, false);
  for (TParagraph* cell : cells) cell->MarkChanged();
  // The rows that hold selected cells, in document order, and each row's first selected cell.
  std::vector<TParagraph*> firstInRow;
  for (TParagraph* cell : cells) {
    bool seen = false;
    // Cells belong to the same row when they share a Parent. Rows are kept in the order in which
    // their first cell turns up, and that order decides which count as first and last below.
    for (TParagraph* known : firstInRow) seen = seen || known->Parent == cell->Parent;
    if (!seen) firstInRow.push_back(cell);
  }
  // With every edge on and a whole table of two by two cells selected, the edge bits become 3 and
  // 7 in the first row, 11 and 15 in the second: inner lines are stored once, as a top or left
  // edge.
  for (std::size_t r = 0; r < firstInRow.size(); ++r) {
    const bool firstRow = r == 0;
    const bool lastRow = r + 1 == firstInRow.size();
    bool firstCell = true;
    // The walk ends at the first sibling that is not selected, so cells selected again further
    // along the same row are not reached.
    for (TParagraph* cell = firstInRow[r]; IsSelectedCell(cell); cell = cell->NextSibling) {
      int flags = cell->GetAttrDef(attr::BorderFlags, 0);
      flags = ApplyEdge(flags, firstRow ? top : inner, kBorderTopBit);
      // Above the last row the bottom bit is cleared whatever was asked for, because the top edge
      // of the cell below stands for that line.
      flags = lastRow ? ApplyEdge(flags, bottom, kBorderBottomBit) : flags & ~kBorderBottomBit;
      if (firstCell) {
        if (cell->PrevSibling != nullptr)
          flags = inner == kQZBorderOn ? flags | kBorderRightBit : flags & ~kBorderRightBit;
        flags = ApplyEdge(flags, left, kBorderLeftBit);
      } else {
        flags = ApplyEdge(flags, inner, kBorderLeftBit);
      }
      TParagraph* next = cell->NextSibling;
      if (!IsSelectedCell(next)) {
        if (next != nullptr) {
          // With A and B selected in a row A, B, C, the right line of the box is stored as C's
          // left edge, so B's own right bit is cleared.
          flags &= ~kBorderRightBit;
          // The cell beside the box draws its right edge as its own left edge.
          if (right != kQZBorderLeave) {
            next->SetAttr(attr::BorderFlags, ApplyEdge(next->GetAttrDef(attr::BorderFlags, 0), right, kBorderLeftBit));
            // This neighbour lies outside the selection and so was not marked by the loop at the
            // top.
            next->MarkChanged();
          }
        } else {
          flags = ApplyEdge(flags, right, kBorderRightBit);
        }
      } else {
        flags &= ~kBorderRightBit;
      }
      cell->SetAttr(attr::BorderFlags, flags);
      firstCell = false;
    }
  }
  richText_->ContentChanged();
}

// ---------------------------------------------------------------- Assign

void TQZSetModeControl::Assign(const pw::TPersistent* source) {
  auto* other = dynamic_cast<const TQZSetModeControl*>(source);
  if (other == nullptr) throw pw::EConvertError("Cannot assign to a TQZSetModeControl");
  // The getters are not const, since Cursor() may store the cursor on first use, so reading from
  // the source needs the const removed.
  auto& from = const_cast<TQZSetModeControl&>(*other);
  // All the writes below form one batch. It is closed on the exception path too, before the error
  // is passed on, so the target isn't left in an open update.
  BeginUpdate();
  try {
    SetAlignment(from.GetAlignment());
    SetTextColor(from.GetTextColor());
    SetBGColor(from.GetBGColor());
    SetFontName(from.GetFontName());
    SetNumberLevel(from.GetNumberLevel());
    SetIsOutline(from.GetIsOutline());
    SetFontSize(from.GetFontSize());
    SetParColor(from.GetParColor());
    SetIndentLeft(from.GetIndentLeft());
    SetIndentRight(from.GetIndentRight());
    SetIndentFirst(from.GetIndentFirst());
    SetSpaceBefore(from.GetSpaceBefore());
    SetSpaceAfter(from.GetSpaceAfter());
    // Only one of the two spacings is copied, because each setter deletes the other's attribute;
    // calling both would leave just the second. A line height other than 0 takes precedence.
    if (from.GetLineHeight() != 0)
      SetLineHeight(from.GetLineHeight());
    else
      SetSpaceBetween(from.GetSpaceBetween());
    SetParID(from.GetParID());
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace qz::editor
