// The actions of the RTF reader's property words: character and paragraph formatting, tabs,
// borders and shading, special characters, the paragraph and section flow, page set-up and
// document settings, and the font and colour tables. Table words are in rtf_tables.cpp, list
// words in rtf_lists.cpp, the other destinations in rtf_destinations.cpp.
// Paragraph words write into the current paragraph (never into a table or row paragraph) and
// into the group state, from which the next paragraph starts.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/text_obj.h"
#include "richtext/formats/rtf_reader.h"
#include "richtext/formats/rtf_words.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/page_setup.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/text_routines.h"

namespace qz::fmt {

using namespace rtf;
namespace attr = qz::attr;

namespace {

// Bit of LoadRestrictions() that makes TargetHeader answer null, so that page sizes leave the page
// header alone and NewSection makes no section.
constexpr std::uint32_t kRtfNoPageFormats = 1u << 1;
// Highest colour number the words accept. A number within the limit but past the end of the colour
// table still gives 0 from PaletteIndex.
constexpr int kRtfMaxColorNumber = 1024;
constexpr int kRtfMaxFontSize = 1999;     // half points
constexpr int kRtfMaxBorderWidth = 75;
// A tab stop outside this limit and the next one is dropped by ParAction, not moved to the limit.
constexpr int kRtfMinTabPosition = -qz::kQZTabBias;
constexpr int kRtfMaxTabPosition = 200000;
constexpr int kRtfParFlagWidow = 32;
constexpr int kRtfParFlagNoWidow = 64;

// The attribute ids that describe one border side, so that BorderAction can handle the sides with
// the same code.
struct RtfBorderSide {
  int type, width, color, padding;  // 0: none
};

// By side: 0 left, 1 top, 2 right, 3 bottom, 4 inner vertical, 5 inner horizontal, 6 and 7
// the diagonals, 8 the bar; 11 all sides.
RtfBorderSide RtfSideAttrs(int side) {
  // Numbers without a case of their own, 11 among them, give the ids shared by all sides.
  switch (side) {
    case 0: return {attr::BorderTypeL, attr::BorderWidthL, attr::BorderColorL, attr::PaddingLeft};
    case 1: return {attr::BorderTypeT, attr::BorderWidthT, attr::BorderColorT, attr::PaddingTop};
    case 2: return {attr::BorderTypeR, attr::BorderWidthR, attr::BorderColorR, attr::PaddingRight};
    case 3: return {attr::BorderTypeB, attr::BorderWidthB, attr::BorderColorB, attr::PaddingBottom};
    case 4: return {attr::BorderTypeV, attr::BorderWidthV, attr::BorderColorV, 0};
    case 5: return {attr::BorderTypeH, attr::BorderWidthH, attr::BorderColorH, 0};
    case 6: return {attr::BorderTypeDiaTLBR, attr::BorderWidthDiaTLBR, attr::BorderColorDiaTLBR, 0};
    case 7: return {attr::BorderTypeDiaTRBL, attr::BorderWidthDiaTRBL, attr::BorderColorDiaTRBL, 0};
    case 8: return {attr::BorderTypeBar, attr::BorderWidthBar, attr::BorderColorBar, 0};
    default: return {attr::BorderType, attr::BorderWidth, attr::BorderColor, attr::PaddingAll};
  }
}

// The bit of attr::BorderFlags for a side, numbered as in RtfSideAttrs. The bits do not follow the
// side numbers: side 4 has 128 while side 6 has 16, so they cannot be had by shifting.
int RtfSideFlag(int side) {
  switch (side) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return 128;
    case 5: return 256;
    case 6: return 16;
    case 7: return 32;
    case 8: return 64;
    default: return 512;
  }
}

}  // namespace

// ---------------------------------------------------------------- helpers

qz::TParagraph* TQZRTFReader::ParagraphForAttrs() const {
  // Null means that no open paragraph may take the value: the current one is a table or row, or it
  // is finished and its successor in the cell still waits for text. The callers then write to the
  // group alone, from which the next paragraph starts.
  qz::TParagraph* par = CurrentPar();
  if (par == nullptr || par->IsTable() || par->IsRow() || nextParPending_) return nullptr;
  return par;
}

// The value goes to the open paragraph and to the group, so that it holds for this paragraph and
// those after it. A value of 0 is stored like other values here, unlike in
// SetGroupAttrUnlessStyle.
void TQZRTFReader::SetParAttr(int id, std::int32_t value) {
  if (qz::TParagraph* par = ParagraphForAttrs()) par->SetAttr(id, value);
  group_->SetAttr(id, value);
}

// No style sheet is read, so no paragraph has a style that could hold the value: a value of
// 0 removes the attribute.
void TQZRTFReader::SetGroupAttrUnlessStyle(int id, std::int32_t value) {
  if (qz::TParagraph* par = ParagraphForAttrs()) par->SetAttrOrDel(id, value);
  group_->SetAttrOrDel(id, value);
}

void TQZRTFReader::DelParAttr(int id) {
  if (qz::TParagraph* par = ParagraphForAttrs()) par->DelAttr(id);
  group_->DelAttr(id);
}

// Adds bits and clears none: the left border's flag 1 followed by the top border's flag 2 leaves
// 3.
void TQZRTFReader::OrParAttr(int id, std::int32_t bits) {
  if (qz::TParagraph* par = ParagraphForAttrs()) par->OrAttr(id, bits);
  group_->OrAttr(id, bits);
}

// Used in both directions: TakeGroupParAttrs copies from the group into a paragraph, ParEnd from
// the finished paragraph back into the group.
void TQZRTFReader::CopyParAttrs(qz::TQZTextStyle& target, const qz::TQZTextStyle& source) {
  // Most copies find the same words already there: a group opened for a run of text, the
  // paragraph after a group closed.
  if (target.Attrs() != source.Attrs()) target.AssignAttrRange(&source, 1, 255);
  if (target.Tabs() != source.Tabs()) target.AssignTabs(&source);
  if (target.GetStyleID() != source.GetStyleID()) target.SetStyleID(source.GetStyleID());
}

// The writing direction is a state bit of the paragraph and a plain field of the group, so
// CopyParAttrs does not carry it. It is cleared as well as set, since the paragraph may hold the
// bit from before.
void TQZRTFReader::TakeGroupParAttrs(qz::TParagraph* par) {
  CopyParAttrs(*par, *group_);
  if (group_->RightToLeft)
    par->IncludeState(qz::parstate::RightToLeft);
  else
    par->ExcludeState(qz::parstate::RightToLeft);
}

// Translates a number of the file's colour table into an index of the document's palette. Numbers
// outside the table give 0, the value ColorTableChar stores for the automatic colour.
std::int32_t TQZRTFReader::PaletteIndex(std::int32_t entry) const {
  if (entry < 0 || entry >= static_cast<std::int32_t>(colors_.size())) return 0;
  return colors_[static_cast<std::size_t>(entry)];
}

// The page header that page words may change, or null when page data is to be left alone, as when
// text is inserted into a document. Callers must test for null.
qz::TTextHeader* TQZRTFReader::TargetHeader() const {
  if (NoPageInfo || Inserting() || (LoadRestrictions() & kRtfNoPageFormats) != 0) return nullptr;
  return PageHeader != nullptr ? PageHeader : &Document()->PageHeader();
}

// The paragraph is settled first, so that the object does not land in a table or row paragraph and
// waiting breaks are placed before it.
void TQZRTFReader::AddFieldObject(const char* name, std::int32_t param) {
  EnsureParagraph();
  if (qz::doc::TQZTextObj* object = AddTextObj(qz::doc::qzobjTextObject, name, false, false, ""))
    object->IParam = param;
}

// ---------------------------------------------------------------- paragraph set-up and flow

void TQZRTFReader::EnsureParagraph() {
  // Has to run before text or an object is added. It settles which paragraph receives the content,
  // then applies what earlier words left waiting: section start, page number restart, page break,
  // bookmarks and outline level. The marks come last because the steps before them can put another
  // paragraph in place of the current one.
  qz::TParagraph* par = CurrentPar();
  // Set when a word changed the group but not the open paragraph, as the direction word does. A
  // finished paragraph whose successor still waits must not take the new values.
  if (retake_) {
    retake_ = false;
    if (par != nullptr && !par->IsTable() && !par->IsRow() && !nextParPending_) TakeGroupParAttrs(par);
  }
  if (group_->InTable || !tables_.empty()) TableParagraphSetUp();
  if (nextParPending_) {
    nextParPending_ = false;
    if (group_->InTable) StartCellParagraph();
  }
  // Read again, as the table set-up and the start of a cell paragraph may have moved the current
  // paragraph.
  par = CurrentPar();
  if (par != nullptr && (par->IsTable() || par->IsRow())) {
    // Text never goes into a table or row paragraph itself: it follows the table.
    SetCurrentPar(par->IsRow() && par->Parent != nullptr ? par->Parent : par);
    // Null leads into the next step, which opens a paragraph behind the table and gives it the
    // group's attributes.
    par = nullptr;
  }
  if (par == nullptr) {
    par = NewParagraph(100);
    if (par == nullptr) return;
    TakeGroupParAttrs(par);
  }
  // NewSection made the section at the break, but the paragraph that begins it is known just now,
  // when content arrives.
  if (pendingSection_) {
    pendingSection_ = false;
    if (MarkSectionStart(par)) MarkSectionBreak(par);
  }
  // The restart word can come before the section's first paragraph. The bit is added to the
  // section's selection with OR, so the parts already selected stay.
  if (pendingPageRestart_) {
    pendingPageRestart_ = false;
    if (section_ != nullptr) section_->SetSelect(section_->Select() | qz::qzsgResetPageNumber);
  }
  if (pendingPageBreak_) {
    pendingPageBreak_ = false;
    // A break inside a table is put on the row. With nested tables the loop climbs from row to
    // table to the row around it, so the outermost row takes the break; outside tables the
    // paragraph does.
    qz::TParagraph* row = par->ParentRow();
    while (row != nullptr && row->Parent != nullptr && row->Parent->ParentRow() != nullptr) row = row->Parent->ParentRow();
    (row != nullptr ? row : par)->IncludeState(qz::parstate::PageBreak);
  }
  if (!heldBookmarks_.empty()) InsertHeldBookmarks();
  if (pendingOutline_) {
    pendingOutline_ = false;
    par->SetAttr(attr::ParIsOutline, outlineLevel_);
  }
}

// The state bit says that a section starts here, and the id says which one.
bool TQZRTFReader::MarkSectionStart(qz::TParagraph* par) {
  par->IncludeState(qz::parstate::NewSection);
  par->SectionID = sectionId_;
  return true;
}

// Kinds below 3 begin the section on a new page. NewSection sets the kind to 0, so a section
// without a kind word starts a page as well.
void TQZRTFReader::MarkSectionBreak(qz::TParagraph* par) {
  if (sectionBreakKind_ < 3) par->IncludeState(qz::parstate::PageBreak);
}

void TQZRTFReader::ParEnd() {
  // Swallows exactly one paragraph end, the first after the aIgnorePar word.
  if (ignorePar_) {
    ignorePar_ = false;
    return;
  }
  // A paragraph end inside nested row properties or a shape's result does not end a paragraph of
  // the text.
  if (group_->DestState == rdsNestTableProps || group_->InShapeResult) return;
  if (qz::TParagraph* current = CurrentPar(); current != nullptr && current->IsTable() && !nextParPending_) {
    // After a row: an empty paragraph follows the table, and the table is done.
    TQZRTFTableStack* stack = GetTableStack(TableLevel());
    if (stack != nullptr && stack->Table == current) {
      qz::TParagraph* after = NewParagraph(100);
      // The paragraph opened here does not take the group's attributes as a whole, so
      // keep-with-next is carried over by itself.
      if (after != nullptr && group_->HasAttr(attr::ParKeepN)) after->SetAttr(attr::ParKeepN, 1);
      CloseTablesFrom(TableLevel());
      return;
    }
  }
  EnsureParagraph();
  qz::TParagraph* par = CurrentPar();
  if (par == nullptr) return;
  // The paragraph mark keeps the character attributes in force at its end, so a paragraph without
  // text has them too.
  par->EndMarkAttr = StoredAttr().GetCharAttrIndex();
  if (!par->IsTable() && !par->IsRow()) {
    // The paragraph can hold attributes that went to it alone, so the group takes them over. The
    // group's style is saved and put back because CopyParAttrs would replace it with the
    // paragraph's.
    const std::int32_t style = group_->GetStyleID();
    CopyParAttrs(*group_, *par);
    group_->SetStyleID(style);
  }
  // This and the band step work on the paragraph just ended, so they must come before
  // StartNextParagraph makes another one current.
  ApplyParPicture();
  if (pendingMergeBand_ != 0) MergeBandEnd(par);
  StartNextParagraph();
}

// A report band: its kind is the number its band text begins with; group bands nest what
// follows them up to their end mark once everything is read.
void TQZRTFReader::MergeBandEnd(qz::TParagraph* par) {
  constexpr int kBandStartState = 23, kBandEndState = 24;
  // The value 3 marks the start of a band; other values that are not 0 mark its end.
  const bool start = pendingMergeBand_ == 3;
  pendingMergeBand_ = 0;
  std::u16string text;
  // Swapping empties the collected text, so the next band begins with none even if the method
  // returns early below.
  text.swap(mergeParText_);
  if (par->IsTable() || par->IsRow() || par->IsCell()) return;
  par->IncludeState(start ? kBandStartState : kBandEndState);
  par->SetStringAttr(attr::BANDPAR_STR, text);
  std::int32_t kind = 0;
  // Reads the leading digits, nine at most, so the number stays within 999999999 and cannot
  // overflow 32 bits. The text "3;Top" gives 3, a header; text without a leading digit gives 0, a
  // group.
  for (std::size_t i = 0; i < text.size() && i < 9 && text[i] >= u'0' && text[i] <= u'9'; ++i)
    kind = kind * 10 + (text[i] - u'0');
  switch (kind) {
    case 0:
      par->SetParType(qz::ptGroup);
      groupsRead_ = true;
      break;
    case 1:
    case 2: par->SetParType(qz::ptData); break;
    case 3: par->SetParType(qz::ptHeader); break;
    case 4: par->SetParType(qz::ptFooter); break;
    default: break;
  }
  if (static_cast<std::size_t>(TableLevel()) < tables_.size()) {
    // The table level lets go of its table, so that a row after the band does not continue the
    // table in front of it.
    TQZRTFTableStack& stack = *tables_[static_cast<std::size_t>(TableLevel())];
    stack.TableOpen = false;
    stack.Table = nullptr;
  }
}

void TQZRTFReader::StartNextParagraph() {
  qz::TParagraph* current = CurrentPar();
  if (current != nullptr) current->TrimCapacity();
  // A numbering start belongs to one paragraph. Left in the group, it would be handed to the next
  // paragraph by TakeGroupParAttrs.
  group_->DelAttr(attr::NumberStart);
  // Inside a cell the next paragraph waits for its text: a cell that ends now keeps one.
  if (current != nullptr && (current->IsCell() || current->ParentCell() != nullptr) && !current->IsRow() &&
      !current->IsTable()) {
    TQZRTFTableStack* stack = GetTableStack(TableLevel());
    if (stack != nullptr && stack->CellOpen) {
      // From here until EnsureParagraph opens the paragraph, ParagraphForAttrs answers null and
      // paragraph words change the group alone, so the finished paragraph stays as it is.
      nextParPending_ = true;
      retake_ = false;
      return;
    }
  }
  qz::TParagraph* par = NewParagraph(100);
  if (par == nullptr) return;
  TakeGroupParAttrs(par);
  // Flags, id, name and command describe one paragraph and are not passed on. They are removed
  // after the group's attributes have been copied, since the copy could bring them in.
  par->DelAttrs({attr::ParFlags, attr::ParID, attr::PAR_NAME, attr::PAR_COMMAND});
  retake_ = false;
}

// Resets the open paragraph and the group together. The start of a row definition keeps the
// alignment and with it the notes on table membership and line spacing; the plain paragraph reset
// clears those too.
void TQZRTFReader::ResetParagraph(bool keepAlignment) {
  // Read before the reset can remove it; -1 stands for no alignment.
  const std::int32_t alignment = group_->GetAttrDef(attr::Alignment, -1);
  const auto reset = [](qz::TQZTextStyle& style) {
    style.DelAttrRange(1, 94);
    style.ClearTabs();
    style.SetStyleID(0);
    style.DelAttrs({attr::ParProtected, attr::ParIsOutline, attr::ParKeepN, attr::NoWrap});
  };
  if (qz::TParagraph* par = ParagraphForAttrs()) reset(*par);
  reset(*group_);
  group_->ParStyleNumber = 0;
  if (!keepAlignment) {
    // Remembered so that the in-table word can tell an empty cell paragraph that was just reset
    // from one that was not.
    lastResetPar_ = CurrentPar();
    if (tableDepth_ < 0) baseLevel_ = 0;
    intblNoted_ = false;
    // Falls back to what the enclosing group says and not to false, so a reset inside an inner
    // group does not take its text out of the table.
    group_->InTable = group_->Parent != nullptr && group_->Parent->InTable;
    // The line spacing words work as a pair. Forgetting both halves keeps a later multiplier from
    // being applied to a spacing given before the reset.
    lastSl_ = 0;
    lastSlMult_ = -1;
    slSeen_ = false;
  } else if (alignment >= 0) {
    // The group alone gets the alignment back, for the paragraphs that start from it.
    group_->SetAttr(attr::Alignment, alignment);
  }
}

void TQZRTFReader::PageBreakWord() {
  if (NoPageBreaks) return;
  // The next paragraph end will be ignored, so ending the paragraph here would do nothing but use
  // up that flag; the break waits for EnsureParagraph instead.
  if (ignorePar_) {
    pendingPageBreak_ = true;
    return;
  }
  qz::TParagraph* par = CurrentPar();
  // A paragraph with text is ended first, so that the break falls after its text. An empty one can
  // carry the break itself once content arrives.
  if (par != nullptr && par->CharCount > 0) {
    ParEnd();
    // ParEnd may leave the same paragraph current, as in a cell where the next one waits. The
    // comparison keeps the break off the paragraph that came before it.
    if (qz::TParagraph* next = CurrentPar(); next != nullptr && next != par)
      next->IncludeState(qz::parstate::PageBreak);
  } else {
    pendingPageBreak_ = true;
  }
}

// Keeps one of two attributes: a percentage of the line height or a distance. Each branch deletes
// the other's attribute, so a paragraph does not end up with both.
void TQZRTFReader::SetLineSpacing(std::int32_t sl, bool proportional) {
  if (proportional) {
    // 240 stands for a single line, so 360 gives 150 percent and 276 gives 115. The sign plays no
    // part in the proportional form.
    const double percent = std::abs(static_cast<double>(sl)) / 240.0 * 100.0;
    SetGroupAttrUnlessStyle(attr::LineHeight, static_cast<std::int32_t>(std::nearbyint(percent)));
    DelParAttr(attr::SpaceBetween);
  } else {
    // A distance of 0 removes the attribute, which leaves the spacing to the default.
    SetGroupAttrUnlessStyle(attr::SpaceBetween, sl);
    DelParAttr(attr::LineHeight);
  }
}

void TQZRTFReader::NewSection() {
  if (IgnoreSections) return;
  // The sizes of the section that ends become the starting sizes of the one that begins. This has
  // to happen before docPage_ is copied into the new section below.
  if (sectionSetActive_) docPage_ = sectionPage_;
  if (TargetHeader() != nullptr) {
    section_ = Document()->AddSectionProps();
    sectionId_ = section_->SectionId;
    section_->SetSelect(15);
    section_->SetLandscape(landscapeSeen_);
    section_->SetPageWidth(docPage_.Width);
    section_->SetPageHeight(docPage_.Height);
    section_->SetLeftMargin(docPage_.Left);
    section_->SetRightMargin(docPage_.Right);
    section_->SetTopMargin(docPage_.Top);
    section_->SetBottomMargin(docPage_.Bottom);
    section_->SetDefaultTabstop(docPage_.DefTab);
    section_->SetMarginHeader(docPage_.Header);
    section_->SetMarginFooter(docPage_.Footer);
    // What the section defines of its own is what its words after the break say: the writer
    // writes only those, so a section read back defines what the one written did.
    section_->SetSelect(0);
    // The orientation word of the new section has not been read yet. The section still holds the
    // earlier orientation, but does not count it as its own.
    sectionLandscape_ = false;
    pendingSection_ = true;
  }
  // Forgets the kind of the section before; a kind word that follows sets it again.
  sectionBreakKind_ = 0;
  group_->NewParAtClose = true;
}

// ---------------------------------------------------------------- font and colour tables

void TQZRTFReader::FontTableWord(std::int32_t id, std::int32_t value) {
  // A font number opens an entry, so the entry before it is finished first. A number out of range
  // leaves -1, and FinishFontEntry then drops the name collected for it.
  if (id == aFont) {
    FinishFontEntry();
    fontEntry_ = value >= 0 && value <= kMaxFontNumber ? value : -1;
    fontCharset_ = -1;
    fontName_.clear();
  } else if (id == aFontCharset) {
    fontCharset_ = value;
  }
}

void TQZRTFReader::FinishFontEntry() {
  const std::int32_t number = fontEntry_;
  // Cleared before the early return, so a second call without a new font number does nothing.
  fontEntry_ = -1;
  std::string name;
  name.swap(fontName_);
  if (number < 0) return;
  // Other writers add the script to the name ("Arial (Cyrillic)", "Arial$Cyr"); "(CV)" is
  // part of a font's own name.
  if (const std::size_t paren = name.find('('); paren != std::string::npos && name.compare(paren, 4, "(CV)") != 0)
    name.erase(paren);
  if (const std::size_t dollar = name.find('$'); dollar != std::string::npos) name.erase(dollar);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  // Font numbers need neither order nor completeness: an entry 5 after entry 1 grows the table to
  // six, with untouched entries in the gap.
  if (static_cast<std::size_t>(number) >= fonts_.size()) fonts_.resize(static_cast<std::size_t>(number) + 1);
  FontEntry& entry = fonts_[static_cast<std::size_t>(number)];
  entry.Charset = fontCharset_;
  // Without a charset the code page is 0, which makes the font word fall back to
  // DefaultCodePage().
  entry.CodePage = fontCharset_ >= 0 ? static_cast<std::int32_t>(qz::CharsetToCodePage(fontCharset_)) : 0;
  if (!IgnoreFonts && !name.empty()) entry.Index = Props()->GetFontNr(name);
  // The default font number usually stands in front of the font table, so its index can be filled
  // in just when the entry is read. DoAction covers the opposite order.
  if (number == defaultFontNumber_) defaultFontIndex_ = entry.Index;
}

void TQZRTFReader::ColorTableChar(std::int32_t code) {
  // The semicolon ends an entry; the colour words before it have left their values in red_, green_
  // and blue_, with -1 for a part not given.
  if (code != ';') return;
  std::int32_t index = 0;  // an entry without values is the automatic colour
  const int r = std::max(red_, 0), g = std::max(green_, 0), b = std::max(blue_, 0);
  // Black written after the first entry is the palette's own black, not a colour to add.
  if (blue_ >= 0 && r == 0 && g == 0 && b == 0 && !colors_.empty())
    index = Props()->BlackIndex();
  else if (red_ >= 0 || green_ >= 0 || blue_ >= 0)
    index = Props()->ColorRGBToIndex(r, g, b);
  // An entry is added even for the automatic colour, as the words refer to colours by position. A
  // table that holds a lone semicolon and then blue 255 with a semicolon has 0 at number 0 and
  // blue at number 1.
  if (static_cast<int>(colors_.size()) < kMaxColorEntries) colors_.push_back(index);
  // Back to -1 and not 0, so that an entry without values can be told from black.
  red_ = green_ = blue_ = -1;
}

// ---------------------------------------------------------------- actions

void TQZRTFReader::DoAction(std::int32_t id, std::int32_t value, bool sectionLevel) {
  // Sends a word to the code that handles it. The order of the tests matters: the destination
  // being read comes first, then the id ranges, then the single words, and what is left goes to
  // ParAction.
  lastAction_ = id;
  // Binary data gets through even in a skipped group, because its raw bytes must be taken off the
  // input; read as text they could look like braces or words.
  if (group_->DestState == rdsSkip && id != aBinary) return;
  // One bad value spoils one word, never the read.
  try {
    if (group_->DestState == rdsFontTable && (id == aFont || id == aFontCharset)) {
      FontTableWord(id, value);
      return;
    }
    // Inside an open picture the bytes are picture data. Elsewhere the same word ends up in
    // SkipBinary.
    if (id == aBinary && group_->DestState == rdsPicture && pictureActive_) {
      PictureBinary(value);
      return;
    }
    // Has to stand before the list range, which ends at the same id and would take these words as
    // well.
    if (id >= lBasedOn && id < lLast) {
      StyleSheetWord(id, value);
      return;
    }
    if (id >= lFirst && id < lLast) {
      ListAction(id, value);
      return;
    }
    if (id >= nFirst && id < nLast) {
      // Inside a note or a name they would number the body's paragraph.
      if (pn_.Open || styleEntry_ != nullptr || !CollectingState(group_->DestState)) OldNumberingWord(id, value);
      return;
    }
    // While a style is being read these words give its number and its kind; they do not apply a
    // style to the text.
    if (readStyle_ != nullptr && (id == aParStyle || id == aCharStyle)) {
      readStyle_->Number = value;
      readStyle_->Character = id == aCharStyle;
      return;
    }
    // A list level being read takes character words and indents; nothing else of it reaches
    // the text.
    if (styleEntry_ != nullptr) {
      switch (id) {
        case aIndentLeft: styleEntry_->SetAttr(attr::IndentLeft, value); break;
        case aIndentRight: styleEntry_->SetAttr(attr::IndentRight, value); break;
        case aIndentFirst: styleEntry_->SetAttr(attr::IndentFirst, value); break;
        // Negative space becomes 0, as in ParAction.
        case aSpaceBefore: styleEntry_->SetAttr(attr::SpaceBefore, std::max(value, 0)); break;
        case aSpaceAfter: styleEntry_->SetAttr(attr::SpaceAfter, std::max(value, 0)); break;
        case aAlign: styleEntry_->SetAttrOrDel(attr::Alignment, value); break;
        case aKeepNext: styleEntry_->SetAttr(attr::ParKeepN, 1); break;
        default:
          if (CharacterWord(id)) StyleEntryCharAction(id, value);
          break;
      }
      return;
    }
    // Inside a name, a note, a bookmark or an information item, words that shape paragraphs
    // or tables would change the body's paragraph, not the text collected: they wait.
    if (CollectingState(group_->DestState) && !CharacterWord(id)) return;
    if (id >= tFirst && id < tLast) {
      TableAction(id, value);
      return;
    }
    if (id >= pFirst && id < pLast) {
      PictureWord(id, value);
      return;
    }
    switch (id) {
      case aPlain: case aBold: case aItalic: case aUnderline: case aUnderlineNone:
      case aUnderlineMode: case aUnderlineColor: case aFont: case aFontSize: case aColor:
      case aBGColor: case aProtected: case aHidden: case aCaps: case aSmallCaps: case aLower:
      case aStrike: case aDoubleStrike: case aSuper: case aSub: case aNoSuperSub: case aUp:
      case aDown: case aExpand: case aSoftHyphen:
        CharAction(id, value);
        break;
      case aBorderStyle: case aBorderWidth: case aBorderColor: case aBorderSpace:
        // The cell gets the word first; if it does not take it, the border belongs to the
        // paragraph.
        if (!CellBorderAction(id, value)) BorderAction(id, value);
        break;
      case aBorderSide: case aShading: case aShadingBG: case aShadingFG: case aShadingPattern:
        BorderAction(id, value);
        break;
      case aPictureKind:
        PictureWord(id, value);
        break;
      case aPaperWidth: case aPaperHeight: case aMarginLeft: case aMarginRight: case aMarginTop:
      case aMarginBottom: case aMarginHeader: case aMarginFooter: case aPageFrame: case aLandscape:
      case aFacingPages: case aTitlePage: case aMarginMirror: case aSectionPage: case aResetOutline:
      case aPageNumberRestart: case aSect: case aSectDefault: case aSectionBreak:
      case aPageNumberStart: case aDefaultTab:
        PageAction(id, value, sectionLevel);
        break;
      case aBinary:
        SkipBinary(value);
        break;
      case aAnsiCodePage:
        if (value >= 0) {
          CodePage = value;
          codePage_ = value;
          group_->CodePage = value;
        }
        break;
      case aUnicodeSkip:
        unicodeSkip_ = std::max(value, 0);
        break;
      case aDefaultFont:
        if (value >= 0 && value <= kMaxFontNumber) {
          // The number is kept even when the font table has no such entry yet; FinishFontEntry
          // looks the index up once the entry arrives.
          defaultFontNumber_ = value;
          if (static_cast<std::size_t>(value) < fonts_.size())
            defaultFontIndex_ = fonts_[static_cast<std::size_t>(value)].Index;
        }
        break;
      case aRed:
        // Colour parts count inside the colour table alone. Out-of-range values are cut to the
        // limits, so 300 becomes 255 and -5 becomes 0, which differs from the -1 of a part not
        // given.
        if (group_->DestState == rdsColorTable) red_ = std::clamp(value, 0, 255);
        break;
      case aGreen:
        if (group_->DestState == rdsColorTable) green_ = std::clamp(value, 0, 255);
        break;
      case aBlue:
        if (group_->DestState == rdsColorTable) blue_ = std::clamp(value, 0, 255);
        break;
      case aUnicodeField:
        AddFieldObject("UNICODEC", value);
        break;
      case aDateField:
        AddFieldObject("DATE", 0);
        break;
      case aTimeField:
        AddFieldObject("TIME", 0);
        break;
      case aPageField:
        AddFieldObject("PAGE", 0);
        break;
      case aFootnoteChar:
        AddSymbolChar('#');
        break;
      case aCell:
      case aNestCell:
        // While nested row properties are being read, a cell word does not end a cell of the text.
        if (group_->DestState == rdsNestTableProps) break;
        EndTableCell(id == aNestCell);
        break;
      case aRow:
      case aNestRow:
        EndTableRow();
        break;
      case aRowDefaults:
        group_->InTable = true;
        group_->SetStyleID(0);
        // A row definition that has not been used yet is dropped, so the cells defined next do not
        // add to it.
        if (TQZRTFTableStack* stack = GetTableStack(TableLevel()); stack != nullptr && stack->RowPropsPending)
          stack->ClearDefinition();
        ResetParagraph(true);
        break;
      case aInTable:
        if (!group_->InTable) {
          qz::TParagraph* par = CurrentPar();
          // An empty cell paragraph other than the one last reset can take the coming text itself,
          // so the waiting paragraph is called off.
          if (par != nullptr && par->CharCount == 0 && par != lastResetPar_ && par->ParentCell() != nullptr)
            nextParPending_ = false;
        }
        group_->InTable = true;
        intblNoted_ = true;
        break;
      case aTableLevel:
        if (value == 1 && !intblNoted_) {
          group_->InTable = true;
          intblNoted_ = true;
        }
        if (value >= 1) group_->InTable = true;
        // Levels count from 1 in the file and from 0 here: 1 gives 0 and 3 gives 2. Level 0 gives
        // 0 as well, and deep nesting is held at the last level.
        baseLevel_ = std::clamp(value - 1, 0, kMaxTableLevels - 1);
        // Tables deeper than the new level are over. Without this a later nested table would go on
        // with an old one's definition.
        for (std::size_t i = static_cast<std::size_t>(baseLevel_) + 1; i < tables_.size(); ++i) {
          tables_[i]->ClearDefinition();
          tables_[i]->TableOpen = false;
        }
        if (value > 1) nextParPending_ = false;
        break;
      case aFieldOpen:
      case aFieldClose:
        ObjectParamWord(id, value);
        break;
      case aMergeBand:
        // Just noted here; ParEnd hands the paragraph to MergeBandEnd once its text is complete.
        pendingMergeBand_ = value;
        break;
      case aPropType:
        propType_ = value;
        break;
      case aParStyle: {
        if (NoParStyles) break;
        group_->ParStyleNumber = value;
        // Number 0 means no style, so it is not looked up.
        const std::int32_t style = value == 0 ? 0 : ResolveStyle(value);
        group_->SetStyleID(style);
        if (qz::TParagraph* par = ParagraphForAttrs()) par->SetStyleID(style);
        break;
      }
      case aCharStyle: {
        // Two independent switches turn character styles off, the reader's own and a load
        // restriction bit.
        if (NoCharStyles || (LoadRestrictions() & kRtfNoCharStyles) != 0) break;
        const std::int32_t style = value == 0 ? 0 : ResolveStyle(value, true);
        if (style != 0)
          StoredAttr().SetCharStyleSheet(style);
        else
          StoredAttr().DelCharAttr(attr::CharStyleSheet);
        break;
      }
      default:
        ParAction(id, value);
        break;
    }
  } catch (const std::exception&) {
  }
}

// The destinations whose content is gathered for something other than the body text. DoAction
// drops paragraph and table words in them, so a new destination of this sort must be added here or
// its words would change the body's paragraph.
bool TQZRTFReader::CollectingState(std::uint8_t state) {
  switch (state) {
    case rdsFieldResult: case rdsFieldParameter: case rdsParName: case rdsCellName: case rdsCellCommand:
    case rdsInfoValue: case rdsPropName: case rdsFootnote: case rdsBookmark: case rdsMergePar:
    case rdsElementName: case rdsPictureName: case rdsPictureSource: case rdsFormFieldText: case rdsBinData:
    case rdsFieldInstruction: case rdsShape: case rdsPicture: case rdsInfo: case rdsBinInfo:
    case rdsListTable: case rdsList: case rdsListLevel: case rdsListOverrideTable: case rdsLevelText:
    case rdsStyleSheet: case rdsParPicture: case rdsPictureExtra: case rdsObjectData:
    case rdsOldNumbering: case rdsOldNumberText: case rdsSectionLevel:
      return true;
    default:
      return false;
  }
}

// The words that may act inside a collecting destination. Besides character formatting these are
// words that steer the reading itself, such as code page, Unicode skip and binary data, which
// would garble the input if they were dropped.
bool TQZRTFReader::CharacterWord(std::int32_t id) {
  switch (id) {
    case aPlain: case aBold: case aItalic: case aUnderline: case aUnderlineNone: case aUnderlineMode:
    case aUnderlineColor: case aFont: case aFontSize: case aColor: case aBGColor: case aProtected:
    case aHidden: case aCaps: case aSmallCaps: case aLower: case aStrike: case aDoubleStrike: case aSuper:
    case aSub: case aNoSuperSub: case aUp: case aDown: case aExpand: case aSoftHyphen: case aBinary:
    case aAnsiCodePage: case aUnicodeSkip: case aPropType: case aFootnoteChar: case aPictureKind:
    case aFieldOpen: case aFieldClose:
      return true;
    default:
      return id >= pFirst && id < pLast;
  }
}

void TQZRTFReader::CharAction(std::int32_t id, std::int32_t value) {
  qz::TQZStoredCharAttrInterface& a = StoredAttr();
  // A style word with 1 or more switches on, one with 0 or less switches off.
  const bool on = value >= 1;
  const auto toggle = [&](qz::TOneWrtStyle style) {
    if (on)
      a.IncludeStyle(style);
    else
      a.ExcludeStyle(style);
  };
  switch (id) {
    case aPlain:
      // Goes back to the attributes the read started with and then lays the default font, charset
      // and size over them. When fonts are ignored, those of the starting attributes stay.
      a.SetAttrRecord(startAttr_);
      if (!IgnoreFonts) {
        if (defaultFontIndex_ >= 0) a.SetFontNr(defaultFontIndex_);
        if (defaultFontNumber_ >= 0 && static_cast<std::size_t>(defaultFontNumber_) < fonts_.size()) {
          const std::int32_t charset = fonts_[static_cast<std::size_t>(defaultFontNumber_)].Charset;
          if (charset >= 1) a.SetCharAttr(attr::CharCharset, charset);
        }
        a.SetFontSize(defaultFontSize_);
      }
      break;
    case aBold:
      if (!IgnoreFontStyles) toggle(qz::afsBold);
      break;
    case aItalic:
      if (!IgnoreFontStyles) toggle(qz::afsItalic);
      break;
    case aUnderline:
    case aUnderlineNone:
      if (IgnoreFontStyles) break;
      if (id == aUnderline && on) {
        // The mode goes first, so that a special underline set before does not show through the
        // plain one.
        a.DelCharAttr(attr::UnderlineMode);
        a.IncludeStyle(qz::afsUnderline);
      } else {
        a.ExcludeStyle(qz::afsUnderline);
        a.SetCharAttr(attr::UnderlineMode, 200);
        // The colour goes as well, or a later underline would come out in it.
        a.DelCharAttr(attr::UnderlineColor);
      }
      break;
    case aUnderlineMode:
      if (!IgnoreFontStyles) a.SetUnderlineMode(value);
      break;
    case aUnderlineColor:
      if (value == 0)
        a.DelCharAttr(attr::UnderlineColor);
      else if (value > 0 && value <= kRtfMaxColorNumber)
        a.SetUnderlineColorNr(PaletteIndex(value));
      break;
    case aFont: {
      if (IgnoreFonts || value < 0 || value > kMaxFontNumber - 1) break;
      FontEntry entry;
      // A number beyond the table leaves the freshly made entry, so the lines below work without a
      // special case.
      if (static_cast<std::size_t>(value) < fonts_.size()) entry = fonts_[static_cast<std::size_t>(value)];
      if (entry.Index >= 0) a.SetFontNr(entry.Index);
      if (entry.Charset >= 1)
        a.SetCharAttr(attr::CharCharset, entry.Charset);
      else
        a.DelCharAttr(attr::CharCharset);
      // The bytes after this word are text in the font's charset, so the code page for decoding
      // changes with the font. A font without a code page of its own brings back the default.
      codePage_ = entry.CodePage != 0 ? entry.CodePage : DefaultCodePage();
      group_->CodePage = codePage_;
      break;
    }
    case aFontSize:
      if (value > kRtfMaxFontSize || IgnoreFontSize) break;
      // Sizes come in half points: 24 gives 12 points and 21 gives 10.5.
      a.SetFontSize(value / 2.0);
      break;
    case aColor:
      if (value >= 0 && value <= kRtfMaxColorNumber) a.SetColorNr(PaletteIndex(value));
      break;
    case aBGColor:
      if (value >= 0 && value <= kRtfMaxColorNumber) {
        std::int32_t index = PaletteIndex(value);
        if (index == 0) index = Props()->ColorToIndex(0);
        a.SetBGColorNr(index);
      }
      break;
    case aProtected: toggle(qz::afsProtected); break;
    case aHidden: toggle(qz::afsHidden); break;
    case aCaps: toggle(qz::afsUppercaseStyle); break;
    case aSmallCaps: toggle(qz::afsSmallCaps); break;
    case aLower: toggle(qz::afsLowercaseStyle); break;
    case aStrike:
      // Single and double strike exclude each other, so the other one goes whether this word
      // switches on or off.
      a.ExcludeStyle(qz::afsDoubleStrikeOut);
      toggle(qz::afsStrikeOut);
      break;
    case aDoubleStrike:
      a.ExcludeStyle(qz::afsStrikeOut);
      toggle(qz::afsDoubleStrikeOut);
      break;
    case aSuper:
      // Subscript is cleared just when superscript is switched on. Switching superscript off must
      // not end a subscript that is in force.
      if (on) a.ExcludeStyle(qz::afsSub);
      toggle(qz::afsSuper);
      break;
    case aSub:
      if (on) a.ExcludeStyle(qz::afsSuper);
      toggle(qz::afsSub);
      break;
    case aNoSuperSub:
      a.ExcludeStyle(qz::afsSuper);
      a.ExcludeStyle(qz::afsSub);
      break;
    case aUp:
      // Raising and lowering share one attribute: up to 32767 means raised, 32768 and more means
      // lowered. Larger values are therefore not stored as a rise, which would read as lowered
      // text.
      if (value >= 32768)
        a.SetCharLevel(0);
      else if (value < 0)
        a.DelCharAttr(attr::CharLevel);
      else
        a.SetCharLevel(value);
      break;
    case aDown:
      if (value >= 32768)
        a.SetCharLevel(0);
      else if (value < 0)
        a.DelCharAttr(attr::CharLevel);
      else
        a.SetCharLevel(value + 32768);
      break;
    case aExpand:
      // Spacing uses the same split: 10 stays 10, while -10 becomes 32778. The amount is limited
      // to 32767, so the result fits 16 bits, and the sign is turned in 64 bits because the lowest
      // 32-bit number has no positive counterpart.
      if (value == 0)
        a.DelCharAttr(attr::CharSpacing);
      else if (value > 0)
        a.SetCharAttr(attr::CharSpacing, std::min(value, 32767));
      else
        a.SetCharAttr(attr::CharSpacing, 32768 + std::min(-static_cast<std::int64_t>(value), std::int64_t{32767}));
      break;
    case aSoftHyphen:
      SoftHyphen = true;
      break;
    default:
      break;
  }
}

void TQZRTFReader::ParAction(std::int32_t id, std::int32_t value) {
  switch (id) {
    case aPard:
      ResetParagraph(false);
      break;
    case aIndentLeft:
      SetParAttr(attr::IndentLeft, value);
      break;
    case aIndentRight:
      SetParAttr(attr::IndentRight, value);
      break;
    case aIndentFirst:
      SetParAttr(attr::IndentFirst, value);
      break;
    case aAlign: {
      qz::TParagraph* par = CurrentPar();
      // After a row the current paragraph is the table or row itself. The alignment is meant for
      // the text to come, so it is kept in the group and taken off the table.
      if (par != nullptr && (par->IsTable() || par->IsRow())) {
        group_->SetAttrOrDel(attr::Alignment, value);
        par->DelAttr(attr::Alignment);
        retake_ = true;
      } else {
        SetGroupAttrUnlessStyle(attr::Alignment, value);
      }
      break;
    }
    case aVertAlign:
      if (!group_->InTable) SetGroupAttrUnlessStyle(attr::VertAlignment, value);
      break;
    case aSpaceBefore:
      SetParAttr(attr::SpaceBefore, std::max(value, 0));
      break;
    case aSpaceAfter:
      SetParAttr(attr::SpaceAfter, std::max(value, 0));
      break;
    case aLineSpacing: {
      // 1000 counts as 0, which stands for automatic spacing.
      const std::int32_t sl = value == 1000 ? 0 : value;
      lastSl_ = sl;
      slSeen_ = true;
      // The multiplier can come before the spacing, in which case it is already waiting in
      // lastSlMult_.
      SetLineSpacing(sl, lastSlMult_ == 1);
      // A multiplier serves one spacing word and is then forgotten.
      lastSlMult_ = -1;
      break;
    }
    case aLineSpacingMult:
      lastSlMult_ = value;
      // The multiplier can also follow. A spacing of 360 is then first stored as a distance and
      // here done again as 150 percent, which removes the distance.
      if (slSeen_ && value == 1) SetLineSpacing(lastSl_, true);
      break;
    case aKeep:
      if (!group_->InTable) SetParAttr(attr::ParKeep, 1);
      break;
    case aKeepNext:
      // Keep-with-next is left out inside tables and for producer versions above 0 and below 5.11;
      // version 0 lets it through.
      if (!group_->InTable && !IgnoreKeepN && !(ProducerVersion > 0 && ProducerVersion < 5.11))
        SetParAttr(attr::ParKeepN, 1);
      break;
    case aParProtect:
      // The paragraph has to exist first, since this value goes to the paragraph and not to the
      // group.
      EnsureParagraph();
      if (qz::TParagraph* par = CurrentPar()) par->SetAttr(attr::ParProtected, 1);
      break;
    case aWidow:
      // On and off have bits of their own, so a paragraph that says nothing differs from one that
      // switches the control off.
      OrParAttr(attr::ParFlags, value == 1 ? kRtfParFlagWidow : kRtfParFlagNoWidow);
      break;
    case aParFlags:
    case aParId:
    case aCellFormat:
    case aMaxPar: {
      // These values go to the paragraph alone. Without this call they could fall on a table, or
      // on the cell paragraph that has just ended.
      EnsureParagraph();
      qz::TParagraph* par = CurrentPar();
      if (par == nullptr) break;
      const int attrId = id == aParFlags ? attr::ParFlags
                         : id == aParId  ? attr::ParID
                         : id == aCellFormat ? attr::PAR_FORMAT
                                             : kRtfMaxParAttr;
      par->SetAttr(attrId, value);
      break;
    }
    case aNoWrap:
      SetParAttr(attr::NoWrap, 1);
      break;
    case aParHide:
      EnsureParagraph();
      if (qz::TParagraph* par = CurrentPar()) {
        if (value >= 1)
          par->IncludeState(qz::parstate::Hidden);
        else
          par->ExcludeState(qz::parstate::Hidden);
      }
      break;
    case aReadOnly:
      if (LoadedBody() != nullptr) LoadedBody()->Readonly = value >= 1;
      break;
    case aOutline: {
      qz::TParagraph* par = ParagraphForAttrs();
      if (value == 0) {
        if (par != nullptr) par->DelAttr(attr::ParIsOutline);
      } else if (par != nullptr && par->ParType == 0) {
        par->SetAttr(attr::ParIsOutline, value);
      } else {
        // The current paragraph cannot take the level, because it is missing, finished or of
        // another type. EnsureParagraph sets it on the paragraph that receives the next content.
        pendingOutline_ = true;
        outlineLevel_ = value;
      }
      break;
    }
    case aRightToLeft:
      group_->RightToLeft = value != 0;
      // The open paragraph gets the new direction when its next content arrives. Without a
      // paragraph nothing needs repeating, as a new one takes the group's direction anyway.
      retake_ = CurrentPar() != nullptr;
      break;
    case aPageBreakBefore:
      EnsureParagraph();
      if (qz::TParagraph* par = CurrentPar()) par->IncludeState(qz::parstate::PageBreak);
      break;
    case aNextPageBreak:
      pendingPageBreak_ = true;
      break;
    case aIgnorePar:
      ignorePar_ = true;
      break;
    case aFormatted:
      // Has effects further on: at version 4 border type, width and colour go to the attributes
      // shared by all sides, and keep-with-next is ignored.
      ProducerVersion = 4;
      break;
    case aPar:
      ParEnd();
      break;
    case aPage:
      PageBreakWord();
      break;
    case aTabKind:
      tabKind_ = value;
      break;
    case aTabFill:
      tabFill_ = value;
      break;
    case aTabColor:
      if (value >= 0 && value <= kRtfMaxColorNumber) tabColor_ = PaletteIndex(value);
      break;
    case aTab:
    case aBarTab: {
      // A bar tab has its kind from the word itself, whatever kind word came before.
      const int kind = id == aBarTab ? qz::tkBarTab : tabKind_;
      if (value >= kRtfMinTabPosition && value <= kRtfMaxTabPosition) {
        if (qz::TParagraph* par = ParagraphForAttrs()) par->AddTab(value, kind, tabFill_, tabColor_);
        group_->AddTab(value, kind, tabFill_, tabColor_);
      }
      // Kind, fill and colour describe one tab stop. They are cleared even when the position was
      // refused, so they cannot pass to the next stop.
      tabKind_ = tabFill_ = tabColor_ = 0;
      break;
    }
    default:
      break;
  }
}

void TQZRTFReader::BorderAction(std::int32_t id, std::int32_t value) {
  // The side named by the last side word; the style, width, colour and space words after it
  // describe that side.
  const RtfBorderSide side = RtfSideAttrs(borderSide_);
  switch (id) {
    case aBorderSide:
      borderSide_ = value;
      borderTarget_ = 0;
      break;
    case aBorderStyle:
      if (value == 1) break;
      // The side is flagged even for style 0, which sets no type.
      OrParAttr(attr::BorderFlags, RtfSideFlag(borderSide_));
      if (value != 0) SetParAttr(ProducerVersion == 4 ? attr::BorderType : side.type, value);
      break;
    case aBorderWidth: {
      // A width of 100 becomes 75. Negative widths become 0, and 0 leaves the width as it is.
      const std::int32_t width = std::clamp(value, 0, kRtfMaxBorderWidth);
      if (width != 0)
        SetParAttr(ProducerVersion > 0 && ProducerVersion < 5 ? attr::BorderWidth : side.width, width);
      break;
    }
    case aBorderColor:
      if (value == 0 || value < 0 || value > kRtfMaxColorNumber) break;
      SetParAttr(ProducerVersion > 0 && ProducerVersion < 5 ? attr::BorderColor : side.color, PaletteIndex(value));
      break;
    case aBorderSpace:
      if (value == 0) break;
      // With version 0 one distance serves for all sides and the last word read wins. Otherwise
      // the side's own padding is set; the inner lines, diagonals and bar have none, so the word
      // has no effect on them.
      if (ProducerVersion == 0)
        SetParAttr(attr::PaddingAll, value);
      else if (side.padding != 0)
        SetParAttr(side.padding, value);
      break;
    case aShading: {
      // Shading comes in hundredths of a percent: 2500 gives 25. Values from 1 to 99 are raised to
      // 100, so that faint shading becomes 1 percent and not 0, and 20000 is held at 100. The
      // 64-bit type keeps the lowest 32-bit number from overflowing.
      std::int64_t magnitude = std::abs(static_cast<std::int64_t>(value));
      if (magnitude >= 1 && magnitude <= 99) magnitude = 100;
      SetGroupAttrUnlessStyle(attr::ShadingValue, static_cast<std::int32_t>(std::min<std::int64_t>(magnitude / 100, 100)));
      break;
    }
    case aShadingBG:
    case aShadingFG: {
      if (value > kRtfMaxColorNumber) break;
      std::int32_t index = 0;
      if (value < 0)
        index = id == aShadingBG ? Props()->ColorToIndex(0xFFFFFF) : Props()->BlackIndex();
      else if ((index = PaletteIndex(value)) == 0)
        index = Props()->BlackIndex();
      SetGroupAttrUnlessStyle(id == aShadingBG ? attr::BGColor : attr::FGColor, index);
      break;
    }
    case aShadingPattern:
      SetGroupAttrUnlessStyle(attr::ShadingType, value == -1 ? 2 : value);
      break;
    default:
      break;
  }
}

void TQZRTFReader::PageAction(std::int32_t id, std::int32_t value, bool sectionLevel) {
  // A header or footer block takes no section break and no page size of its own.
  if (Destination() != LoadedBody() &&
      (id == aSect || id == aPaperWidth || id == aPaperHeight || id == aMarginLeft || id == aMarginRight ||
       id == aMarginTop || id == aMarginBottom || id == aFacingPages || id == aLandscape))
    return;
  // May be null, so each use below tests it; the reader's own page records are kept up to date
  // regardless.
  qz::TTextHeader* header = TargetHeader();
  // A size or margin goes to the section set while one is being defined, else to the
  // document set, the reader's own record and the document's page header.
  // Between a section break and the section's first paragraph the section's own words
  // describe the section the break began.
  qz::TQZRTFSectionProps* starting = sectionSetActive_ && pendingSection_ ? section_ : nullptr;
  // Orientation, width and height are selected by one bit. A section that names just its width
  // must therefore carry the height and orientation in force as well.
  const auto sectionSize = [&]() {
    starting->SetSelect(starting->Select() | qz::qzsgPageSize);
    starting->SetLandscape(sectionLandscape_);
    starting->SetPageWidth(sectionPage_.Width);
    starting->SetPageHeight(sectionPage_.Height);
  };
  // Shared path for the sizes and margins: one member pointer picks the field of the page record,
  // the other the matching setter. A value outside 0 to kMaxPageSize changes nothing.
  const auto pageValue = [&](std::int32_t PageSet::*field, void (qz::TQZRTFSectionProps::*set)(std::int32_t)) {
    if (value < 0 || value > qz::TQZRTFSectionProps::kMaxPageSize) return;
    if (sectionSetActive_) {
      sectionPage_.*field = value;
      // The section has already begun, so its own properties stay as they are. The value is kept
      // in sectionPage_, from which NewSection fills the next section.
      if (starting == nullptr) return;
      if (field == &PageSet::Width || field == &PageSet::Height) {
        sectionSize();
      } else {
        starting->SetSelect(starting->Select() | qz::qzsgMargins);
        (starting->*set)(value);
      }
      return;
    }
    docPage_.*field = value;
    // basePage_ takes values given at document level alone, because aSectDefault goes back to it.
    if (!sectionLevel) basePage_.*field = value;
    if (header != nullptr) (header->*set)(value);
  };
  // Width and height are the effective ones: written after the orientation, whichever of
  // the words came first.
  const auto pageSize = [&]() {
    // While a section set is active, sizes belong to the section and must not reach the document's
    // header.
    if (header == nullptr || sectionSetActive_) return;
    header->SetLandscape(landscapeSeen_);
    header->SetPageWidth(docPage_.Width);
    header->SetPageHeight(docPage_.Height);
  };
  switch (id) {
    case aPaperWidth:
      pageValue(&PageSet::Width, &qz::TQZRTFSectionProps::SetPageWidth);
      pageSize();
      break;
    case aPaperHeight:
      pageValue(&PageSet::Height, &qz::TQZRTFSectionProps::SetPageHeight);
      pageSize();
      break;
    case aMarginLeft: pageValue(&PageSet::Left, &qz::TQZRTFSectionProps::SetLeftMargin); break;
    case aMarginRight: pageValue(&PageSet::Right, &qz::TQZRTFSectionProps::SetRightMargin); break;
    case aMarginTop: pageValue(&PageSet::Top, &qz::TQZRTFSectionProps::SetTopMargin); break;
    case aMarginBottom: pageValue(&PageSet::Bottom, &qz::TQZRTFSectionProps::SetBottomMargin); break;
    case aMarginHeader: pageValue(&PageSet::Header, &qz::TQZRTFSectionProps::SetMarginHeader); break;
    case aMarginFooter: pageValue(&PageSet::Footer, &qz::TQZRTFSectionProps::SetMarginFooter); break;
    case aDefaultTab:
      if (!NoPageInfo && !Inserting() && value > 0 && value <= qz::TQZRTFSectionProps::kMaxPageSize) {
        docPage_.DefTab = value;
        (PageHeader != nullptr ? PageHeader : &Document()->PageHeader())->SetDefaultTabstop(value);
      }
      break;
    case aLandscape:
      if (!sectionSetActive_) landscapeSeen_ = true;
      pageSize();
      if (starting != nullptr) {
        // Set before the call, because sectionSize reads it.
        sectionLandscape_ = true;
        sectionSize();
      }
      break;
    case aMarginMirror:
      if (header != nullptr && !sectionSetActive_) header->SetMarginMirror(true);
      break;
    case aTitlePage:
      titlePageSeen_ = true;
      if (header != nullptr && !sectionSetActive_) header->SetTitlePage(true);
      break;
    case aFacingPages:
      docPage_.Flags |= 1;
      break;
    case aPageFrame:
      // Bit 0 says that there is a frame, and the value picks one more bit: 3 gives 1 + 8 = 9.
      // Bits of earlier words stay. The range check keeps the shift within the eight bits of the
      // field, as 6 gives 64.
      if (header != nullptr && value >= 1 && value <= 6)
        header->PageFrame = static_cast<std::uint8_t>(header->PageFrame | 1 | (2 << (value - 1)));
      break;
    case aSectionPage:
    case aResetOutline:
      // The lowest bit of the value decides; even values change nothing.
      if (section_ != nullptr && (value & 1) != 0)
        section_->SetSelect(section_->Select() | (id == aSectionPage ? qz::qzsgSelectNewHeader : qz::qzsgResetOutline));
      break;
    case aPageNumberRestart:
      // While a section still waits for its first paragraph the restart waits too, and
      // EnsureParagraph applies both in turn.
      if (section_ != nullptr && !pendingSection_)
        section_->SetSelect(section_->Select() | qz::qzsgResetPageNumber);
      else
        pendingPageRestart_ = true;
      break;
    case aSect:
      NewSection();
      break;
    case aSectDefault:
      // Section defaults are the document's sizes, not those of the section before. From here on
      // size and margin words go to the section set.
      sectionPage_ = basePage_;
      sectionSetActive_ = true;
      break;
    case aSectionBreak:
      if (IgnoreSections) break;
      sectionBreakKind_ = value;
      group_->NewParAtClose = false;
      // The new section would otherwise mark a paragraph that already holds text from before the
      // break. An empty paragraph is used as it is, and kinds from 3 up open no paragraph here.
      if (pendingSection_ && value < 3 && CurrentPar() != nullptr && CurrentPar()->CharCount > 0)
        StartNextParagraph();
      break;
    default:
      break;
  }
}

}  // namespace qz::fmt
