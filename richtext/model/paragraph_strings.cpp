// Paragraphs as text and as markup elements: the string-list view of a data block, the plain,
// partial and 8-bit texts of a paragraph, the tag names of the paragraph kinds with the reverse
// mapping, the list number text ("3.2") and the paragraph list of cell selections.
// Reading a text never changes a paragraph; the string view changes lines only through the
// paragraph tree and asks the document to lay out again after every change unless locked.
#include "richtext/model/paragraph_strings.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/core/ansi_text.h"
#include "platform/core/code_page.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/style_collection.h"
#include "richtext/model/text_routines.h"

namespace qz {
namespace {

// Turns paragraphs into strings and strings into paragraphs. A paragraph's texts are read straight
// from its character array, while its tag name and number text are worked out on request from its
// kind, its state bits, the document's tag names and the numbering styles. The string view walks
// the sibling chain of its data block to find a line and builds or links paragraphs there, so it
// keeps no copy that could go stale. Additions and replacements end in a request to lay out again,
// which the update brackets hold back until the outermost one closes.
constexpr const char* kWrongIndex = "Wrong Index";
constexpr int kLevels = TQZRTFNumberStyleCollection::kLevels;

// Several names may share a kind, so the table serves only for turning a name into a kind, not the
// reverse.
struct TagKind {
  const char* Tag;
  std::uint8_t Kind;
};
// Names read back into kinds; "td", "th" and "li" have rules of their own.
constexpr TagKind kReadTags[] = {
    {"CODE", ptCode},         {"table", ptTable},      {"tr", ptRow},
    {"REP_GROUP", ptGroup},   {"REP_HEADER", ptHeader}, {"REP_DATA", ptData},
    {"REP_FOOTER", ptFooter}, {"dir", ptOl},           {"ol", ptOl},
    {"ul", ptOl},
};

// Level styles 1..9 of one numbering, and the number text each level shows at the moment.
struct LevelTable {
  // Slot 0 stays empty so that a level number can be the index as it is.
  std::array<TQZTextStyle*, kLevels + 1> Styles{};
  std::array<WideString, kLevels + 1> Texts;
  std::array<TQZRTFNumberingStyle*, kLevels + 1> Numbering{};  // written back as cached text

  // A level outside 1 to 9, such as the 0 of a paragraph without a level, gives null just like a
  // level without a style.
  TQZTextStyle* At(int level) const { return level >= 1 && level <= kLevels ? Styles[level] : nullptr; }
};

bool FormatOf(TQZTextStyle* style, std::int32_t& mode) {
  return style != nullptr && style->GetAttr(attr::NumberMode, mode);
}

}  // namespace

// ---------------------------------------------------------------- texts of a paragraph

WideString TParagraph::GetPlainText() const {
  // Codes 0 to 8 are dropped, so indices into the result need not match positions in Text.
  WideString text;
  text.reserve(static_cast<std::size_t>(CharCount));
  for (int i = 0; i < CharCount; ++i)
    if (Text[static_cast<std::size_t>(i)] > 8) text.push_back(Text[static_cast<std::size_t>(i)]);
  return text;
}

// Clamps instead of failing: with 10 characters, index 8 and count 5 give the last two, and a
// negative count gives an empty string. Codes up to 8 stay in.
WideString TParagraph::GetSubText(int index, int count) const {
  index = std::clamp(index, 0, CharCount);
  count = std::min(count, CharCount - index);
  if (count <= 0) return WideString();
  return WideString(Text.begin() + index, Text.begin() + index + count);
}

AnsiString TParagraph::GetTextAnsi(std::uint32_t codePage) const {
  if (CharCount == 0) return AnsiString();
  return WideToAnsiCP(codePage, std::u16string_view(Text.data(), static_cast<std::size_t>(CharCount)));
}

bool TParagraph::MatchAnsiAt(int position, std::string_view text, bool caseSensitive) const {
  // The sum is formed in 64 bits, so a position near the top of int cannot wrap round and pass the
  // range test.
  if (text.empty() || position < 0 || static_cast<std::int64_t>(position) + text.size() >
                                          static_cast<std::uint64_t>(CharCount))
    return false;
  // Characters from 256 up do not fit in a char and need the wide routine; the cast to unsigned
  // char keeps results above 127 from turning negative.
  const auto fold = [](char16_t ch) -> char16_t {
    if (ch >= 256) return pw::WideCharUpper(ch);
    return static_cast<unsigned char>(pw::AnsiUpperChar(static_cast<char>(ch)));
  };
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char16_t ch = Text[static_cast<std::size_t>(position) + k];
    // Where char is signed, byte 0xE9 would widen to 0xFFE9 without the step through unsigned char
    // and miss the character 0x00E9.
    const auto byte = static_cast<char16_t>(static_cast<unsigned char>(text[k]));
    if (caseSensitive ? ch != byte : fold(ch) != fold(byte)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- tag names

void TParagraph::GetTagName(AnsiString& tag) {
  AnsiString custom;
  // Returns false without a custom tag or a document, so each case below can pick its own
  // fallback: nothing, a fixed name or the style name.
  const auto customName = [&]() -> bool {
    TQZRTFDataCollection* document = Document();
    if (CustomTag == 0 || document == nullptr) return false;
    document->GetTagName(CustomTag, custom);
    return true;
  };
  switch (ParType) {
    case ptDiv:
    case ptP:
      // Being a cell is a state, not a kind, and it is tested before the custom name, so these
      // kinds give td or th whatever CustomTag holds.
      if (IsCell())
        tag = HasState(parstate::HeaderRow) ? "th" : "td";
      else
        tag = customName() ? custom : AnsiString();
      break;
    case ptLi: tag = "li"; break;
    case ptCode: tag = customName() ? custom : AnsiString("CODE"); break;
    case ptTag: tag = customName() ? custom : AnsiString(); break;
    case ptCom: tag = "COMMENT"; break;
    case ptTable: tag = "table"; break;
    case ptRow: tag = "tr"; break;
    case ptALevel:
    case ptBLevel:
    case ptCLevel: tag = customName() ? custom : GetStyleName(); break;
    case ptGroup: tag = "REP_GROUP"; break;
    case ptHeader: tag = "REP_HEADER"; break;
    case ptData: tag = "REP_DATA"; break;
    case ptFooter: tag = "REP_FOOTER"; break;
    // The kind does not tell which list this is; the numbering does. No numbering, or numbering
    // skipped, gives DIR, modes 19 and 24 give UL, other modes OL.
    case ptOl: {
      std::int32_t level = 0;
      bool noNumber = false;
      TQZRTFStyleElement* element = nullptr;
      const TQZTextStyle* style = GetNumberStyle(level, noNumber, element);
      if (style == nullptr || noNumber) {
        tag = "DIR";
      } else {
        const std::int32_t mode = style->GetAttrDef(attr::NumberMode, 0);
        tag = mode == 19 || mode == 24 ? "UL" : "OL";
      }
      break;
    }
    // A kind not listed above leaves the caller's tag as it was.
    default:
      break;
  }
}

void TParagraph::SetTagName(std::string_view tag) {
  // Cleared first so that an earlier custom name cannot outlive the change; only the last branch
  // sets it again.
  CustomTag = 0;
  if (tag.empty()) {
    SetParType(ptDiv);
    return;
  }
  if (SameTextAscii(tag, "td") || SameTextAscii(tag, "th")) {
    SetParType(ptDiv);
    IncludeState(parstate::Cell);
    if (SameTextAscii(tag, "th"))
      IncludeState(parstate::HeaderRow);
    else
      ExcludeState(parstate::HeaderRow);
    return;
  }
  if (SameTextAscii(tag, "li")) {
    // A cell is left as it is: with kind ptLi, GetTagName would answer li for it instead of td.
    if (!IsCell()) SetParType(ptLi);
    return;
  }
  for (const TagKind& known : kReadTags) {
    if (!SameTextAscii(tag, known.Tag)) continue;
    SetParType(known.Kind);
    return;
  }
  // An unknown name such as section becomes a ptP paragraph carrying the name's id, which
  // GetTagName resolves through the document. Without a document the name is not kept.
  SetParType(ptP);
  if (TQZRTFDataCollection* document = Document()) CustomTag = document->AddTagName(AnsiString(tag));
}

// ---------------------------------------------------------------- number text

void TParagraph::GetNumberText(TQZTextStyle*& numberPar, bool withoutOutline, WideString& text) {
  // Both results are reset first, so the early returns below leave an empty text and a null style.
  text.clear();
  numberPar = nullptr;
  if (Props() == nullptr) return;
  const TQZRTFDataCollection* document = Document();
  const bool byStyles = document != nullptr && (document->FormatOptionsEx & qzfNumberingControlledByStyles);

  std::int32_t level = 0;
  bool skip = false;
  TQZRTFStyleElement* element = nullptr;
  TQZTextStyle* definition = GetNumberStyle(level, skip, element);
  if (skip || definition == nullptr) return;
  numberPar = definition;
  // Stays at -1 unless styles control the numbering, which is how the prefix part at the end tells
  // the two schemes apart.
  const std::int32_t outline = byStyles ? definition->GetAttrDef(attr::NumberLevel, -1) : -1;

  // The level styles: outline entries of the named styles when styles number, else the entries
  // of the numbering's group.
  LevelTable levels;
  auto* numbering = byStyles ? nullptr : dynamic_cast<TQZRTFNumberingStyle*>(element);
  if (byStyles) {
    std::array<TQZRTFStyleElement*, kLevels + 1> slots{};
    Props()->Styles().GetLevelElements(0, slots);
    for (int l = 1; l <= kLevels; ++l)
      if (slots[static_cast<std::size_t>(l)] != nullptr)
        levels.Styles[static_cast<std::size_t>(l)] = &slots[static_cast<std::size_t>(l)]->TextStyle();
  } else if (numbering != nullptr && numbering->Group > 0) {
    TQZRTFNumberStyleCollection& collection = Props()->NumberStyles();
    // GetLevelStyle is asked by level alone, so the group has to be selected before the loop.
    collection.SelectGroup(numbering->Group);
    for (int l = 1; l <= kLevels; ++l) {
      TQZRTFNumberingStyle* entry = collection.GetLevelStyle(l);
      levels.Numbering[static_cast<std::size_t>(l)] = entry;
      if (entry != nullptr) levels.Styles[static_cast<std::size_t>(l)] = &entry->TextStyle();
    }
  }

  std::int32_t mode = 0;
  // The definition's format wins; the paragraph's own attribute counts only when the definition
  // has none, with 0 as the last resort.
  if (!FormatOf(definition, mode)) mode = GetAttrDef(attr::NumberMode, 0);
  const WideString number = NumberText(NumberValue, mode);

  WideString pattern;
  if (definition->GetStringAttr(attr::NumberTEXT, pattern) && !pattern.empty()) {
    // Walks back and takes the nearest number for each enclosing level. Say this paragraph has
    // level 2 and number 2: it fills slot 2 and counter drops to 1. Earlier level 2 paragraphs are
    // then passed over, and the nearest level 1 paragraph, with number 3, fills slot 1 and ends
    // the walk. A pattern of code 0, a dot and code 1 then gives 3.2 in a plain digit format.
    int counter = GetAttrInheritedDef(attr::NumberLevel, 0);
    for (TParagraph* par = this; par != nullptr && counter >= 1; par = par->PrevPar()) {
      // An unnumbered paragraph must not lower counter, or the walk could end before the numbered
      // one is reached.
      if (par->NumberValue == 0) continue;
      const std::int32_t parLevel = par->GetAttrInheritedDef(attr::NumberLevel, 0);
      if (parLevel > counter) continue;
      if (TQZTextStyle* style = levels.At(parLevel)) {
        const auto at = static_cast<std::size_t>(parLevel);
        levels.Texts[at] = NumberText(par->NumberValue, style->GetAttrDef(attr::NumberMode, 1));
        if (levels.Numbering[at] != nullptr) levels.Numbering[at]->CachedText = levels.Texts[at];
      }
      counter = parLevel - 1;
    }
    WideString expanded;
    bool replaced = false;
    for (char16_t ch : pattern) {
      // Codes 0 to 8 are placeholders for levels 1 to 9; higher codes are literal text.
      if (ch > 8) {
        expanded.push_back(ch);
      } else if (levels.At(ch + 1) != nullptr) {
        expanded += levels.Texts[static_cast<std::size_t>(ch) + 1];
        replaced = true;
      }
    }
    // Without a usable placeholder the number would be lost, so it goes in front: pattern ")" and
    // number 4 give "4)".
    text = replaced ? expanded : number + expanded;
  } else {
    WideString before, after;
    definition->GetStringAttr(attr::NumberTEXTB, before);
    definition->GetStringAttr(attr::NumberTEXTA, after);
    text = before + number + after;
  }
  // The nested calls below end here, so the recursion goes no deeper than one call.
  if (withoutOutline) return;

  // The numbers of the enclosing levels go in front, nearest level last.
  int counter = 0;
  bool usePrevious = false;
  if (outline > 0) {
    counter = outline;
    usePrevious = true;
  } else if (numbering != nullptr && numbering->Group > 0 && level > 0 && numbering->UsePrev()) {
    counter = level;
    usePrevious = true;
  }
  if (!usePrevious) return;
  for (TParagraph* par = PrevPar(); par != nullptr && counter > 0;) {
    // Lowers counter but keeps par, so the same paragraph is tested again against the next level.
    if (levels.At(counter) == nullptr) {
      --counter;
      continue;
    }
    std::int32_t parLevel = 0;
    // The level has to come from the same source as counter: the base style under outline
    // numbering, otherwise the inherited attribute.
    if (outline > 0) {
      const TQZTextStyle* base = par->GetBaseStyle();
      parLevel = base != nullptr ? base->GetAttrDef(attr::NumberLevel, 0) : 0;
    } else {
      parLevel = par->GetAttrInheritedDef(attr::NumberLevel, 0);
    }
    if (parLevel > 0 && parLevel < counter && par->NumberValue != 0) {
      if (levels.At(parLevel) != nullptr) {
        TQZTextStyle* ignored = nullptr;
        WideString prefix;
        par->GetNumberText(ignored, true, prefix);
        // Walking backwards meets the nearest level first, so each prefix goes in front: own text
        // "3" grows to "2.3" and then "1.2.3".
        text = prefix + text;
      }
      counter = parLevel;
    }
    par = par->PrevPar();
  }
}

// ---------------------------------------------------------------- the string view

TParagraph* TQZRtfStrings::GetPar(int index) const {
  // The cost grows with index. A missing block leaves par null and ends in the same exception as
  // an index past the end.
  TParagraph* par = DataBlock != nullptr ? DataBlock->FirstPar : nullptr;
  for (int i = 0; par != nullptr && i < index; ++i) par = par->NextSibling;
  if (index < 0 || par == nullptr) throw EQZParagraphError(kWrongIndex);
  return par;
}

int TQZRtfStrings::GetCount() const {
  int count = 0;
  for (const TParagraph* par = DataBlock != nullptr ? DataBlock->FirstPar : nullptr; par != nullptr;
       par = par->NextSibling)
    ++count;
  return count;
}

AnsiString TQZRtfStrings::Get(int index) const {
  const TParagraph* par = GetPar(index);
  if (CodePage != 0) return par->GetTextAnsi(CodePage);
  return pw::WideToAnsi(par->GetPlainText());
}

void TQZRtfStrings::RequestReformat() const {
  if (Locked || DataBlock == nullptr || DataBlock->Document == nullptr) return;
  DataBlock->Document->RequestReformat(false);
}

// Uses the document's writing attributes, or index 0 without a document. The paragraph comes back
// unlinked and belongs to the caller.
TParagraph* TQZRtfStrings::NewLine(std::string_view text, bool withCodePage) const {
  const TQZRTFDataCollection* document = DataBlock->Document;
  const std::uint32_t attrIndex =
      document != nullptr ? const_cast<TQZRTFDataCollection*>(document)->GetWritingAttrIndex() : 0;
  auto par = std::make_unique<TParagraph>(DataBlock);
  par->SetTextWithAttr(withCodePage && CodePage != 0 ? AnsiToWideCP(CodePage, text) : pw::AnsiToWide(text),
                       attrIndex);
  return par.release();
}

void TQZRtfStrings::Put(int index, std::string_view text) {
  TParagraph* par = GetPar(index);
  if (!par->IsTable() && !par->IsRow()) {
    const std::uint32_t attrIndex =
        DataBlock->Document != nullptr ? DataBlock->Document->GetWritingAttrIndex() : 0;
    par->SetTextWithAttr(pw::AnsiToWide(text), attrIndex);
  }
  RequestReformat();
}

// Takes ownership at once: if linking throws, the paragraph is deleted, and once linked it belongs
// to the tree. Moving last along lets AddStrings search for the end just once.
void TQZRtfStrings::LinkAtEnd(TParagraph*& last, TParagraph* par) {
  std::unique_ptr<TParagraph> owned(par);
  if (last != nullptr)
    last->InsertAfter(par);
  else
    DataBlock->FirstPar = par;
  owned.release();
  last = par;
}

int TQZRtfStrings::Add(std::string_view text) {
  // Counted before linking, so it is the index the new line will have.
  const int index = GetCount();
  try {
    TParagraph* last = DataBlock->GetLastPar();
    LinkAtEnd(last, NewLine(text, true));
  } catch (...) {
    // Layout is requested on failure too, before the exception goes on to the caller.
    RequestReformat();
    throw;
  }
  RequestReformat();
  return index;
}

void TQZRtfStrings::AddStrings(const std::vector<AnsiString>& lines) {
  if (lines.empty()) return;
  TParagraph* last = DataBlock->GetLastPar();
  for (const AnsiString& line : lines) LinkAtEnd(last, NewLine(line, true));
  RequestReformat();
}

// The index is clamped, not checked: 0 or less puts the line first, and one past the end appends
// it. Index 3 takes two steps, to the line at index 2, and links the new line after it.
void TQZRtfStrings::Insert(int index, std::string_view text) {
  std::unique_ptr<TParagraph> par(NewLine(text, true));
  TParagraph* first = DataBlock->FirstPar;
  if (first == nullptr) {
    DataBlock->FirstPar = par.release();
  } else if (index <= 0) {
    // Ownership is released only after linking, so an exception here still deletes the new
    // paragraph.
    first->InsertBefore(par.get());
    par.release();
  } else {
    TParagraph* prev = first;
    for (int i = 1; i < index && prev->NextSibling != nullptr; ++i) prev = prev->NextSibling;
    prev->InsertAfter(par.get());
    par.release();
  }
  RequestReformat();
}

void TQZRtfStrings::Delete(int index) {
  // An empty block ignores the call whatever the index; otherwise GetPar raises for a bad one.
  if (DataBlock->FirstPar == nullptr) return;
  GetPar(index)->DeletePar();
}

void TQZRtfStrings::Clear() { DataBlock->Clear(); }

void TQZRtfStrings::BeginUpdate() {
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TQZRtfStrings::EndUpdate() {
  // Ignoring an unmatched call keeps the count from going negative, where the next BeginUpdate
  // would fail to lock.
  if (updateCount_ == 0) return;
  if (--updateCount_ == 0) SetUpdateState(false);
}

void TQZRtfStrings::SetUpdateState(bool updating) {
  // The lock has to be cleared before the request, or RequestReformat would drop it.
  Locked = updating;
  if (!updating) RequestReformat();
}

// ---------------------------------------------------------------- the paragraph list

bool TQZParagraphList::Last() {
  if (Items.empty()) return false;
  Current = Count() - 1;
  return true;
}

bool TQZParagraphList::Next() {
  if (Current >= Count()) return false;
  ++Current;
  return true;
}

TParagraph* TQZParagraphList::GetCurrent() const {
  // Prev lowers Current without a check, so a backward walk reaches -1 after the first item and
  // ends on this null.
  if (Current < 0 || Current >= Count()) return nullptr;
  return Items[static_cast<std::size_t>(Current)];
}

}  // namespace qz
