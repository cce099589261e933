// The text finder: the search loops over the cursor's block, the wildcard and whole-word rules,
// the attribute filter and the replacement of the found range. Case-insensitive comparison
// upper-cases both characters: codes above 254 by the wide conversion, codes 0..254 as 8-bit
// characters of the system's ANSI code page (one table per code page, built on first use).
#include "richtext/document/text_finder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <mutex>

#include "platform/core/code_page.h"
#include "richtext/document/block_kinds.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_collection.h"
#include "richtext/document/data_cursor.h"
#include "richtext/model/attr_ids.h"
#include "richtext/model/attr_interfaces.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/property_store.h"
#include "richtext/model/selection_attr.h"

namespace qz::doc {
namespace {

// The bit in GetProtection's result that makes ReplaceFound leave the range alone.
constexpr std::uint8_t kNoDeleteChar = 0x10;
constexpr int kReplaceCaption = 20;

// Upper case of the 8-bit characters 0..254 in one code page: the first character of the
// converted text, the character itself where the code page has none.
using UpperTable = std::array<char16_t, 255>;

// Takes each byte to a wide character, upper-cases it and converts it back. A byte that fails on
// the way, such as the first half of a double-byte character, or whose capital the code page
// lacks, keeps its own value.
UpperTable BuildUpperTable(std::uint32_t codePage) {
  UpperTable table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<char16_t>(c);
    const char byte = static_cast<char>(c);
    pw::WideString wide;
    if (!pw::MultiByteToWide(codePage, std::string_view(&byte, 1), wide) || wide.size() != 1) continue;
    const char16_t upper = pw::WideCharUpper(wide[0]);
    pw::AnsiString back;
    bool usedDefault = false;
    if (!pw::WideToMultiByte(codePage, std::u16string_view(&upper, 1), back, pw::kWideDefault, &usedDefault) ||
        usedDefault || back.empty())
      continue;
    table[c] = static_cast<unsigned char>(back[0]);
  }
  return table;
}

// One table per code page, built on first use and kept: the references stay valid.
const UpperTable& UpperTableFor(std::uint32_t codePage) {
  static std::mutex mutex;
  static std::map<std::uint32_t, std::unique_ptr<UpperTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<UpperTable>& table = tables[codePage];
  // If building throws, the entry stays null and the next request tries again.
  if (table == nullptr) table = std::make_unique<UpperTable>(BuildUpperTable(codePage));
  return *table;
}

// The last paragraph in reading order, nested ones included: the place where a backward search
// without a start position begins.
TParagraph* LastParOf(TQZRTFDataBlock* block) {
  TParagraph* last = block->GetLastPar();
  return last != nullptr ? last->LastDescendant() : nullptr;
}

}  // namespace

// The cursor is used at once and must not be null. The found range lives in the cursor, not here,
// so whoever changes it there also moves the next search.
TQZTextFinder::TQZTextFinder(TQZRTFDataCursor* cursor)
    : cursor_(cursor),
      attrFilter_(std::make_unique<qz::TQZOwnedCharAttrInterface>(cursor->Document(), nullptr)),
      foundAttr_(std::make_unique<qz::TQZFoundTextAttrInterface>(cursor)) {}

TQZTextFinder::~TQZTextFinder() = default;

TQZTextPos TQZTextFinder::FoundStart() const { return cursor_->FoundStart; }
TQZTextPos TQZTextFinder::FoundEnd() const { return cursor_->FoundEnd; }

// ---------------------------------------------------------------- positions

void TQZTextFinder::PrepareForward() {
  if (cursor_->Block() == nullptr) {
    TQZRTFDataCollection* document = cursor_->Document();
    if (document != nullptr)
      if (TQZRTFDataBlock* body = document->FindBlock(qzIsBody, qzraOnAllPages, "", 0))
        cursor_->SetRTFDataBlock(body);
  }
  cursor_->FoundStart = {};
  cursor_->FoundEnd = {};
  cursor_->FindBackwards = false;
  Backwards = false;
  Found = false;
}

void TQZTextFinder::PrepareBackward() {
  SetStartPosition(INT_MAX);
  Backwards = true;
  cursor_->FoundEnd = {};
  Found = false;
}

// Position 0 leaves the start empty, which SearchForward reads as the beginning of the block.
void TQZTextFinder::SetStartPosition(int position) {
  cursor_->FoundStart = {};
  TQZRTFDataBlock* block = cursor_->Block();
  if (position == 0 || block == nullptr) return;
  int index = 0;
  TParagraph* par = block->FindCharPos(position, index);
  cursor_->FoundStart = {par, index};
}

// Sets both ends to one place, an empty range. FindNext goes on from FoundEnd, so it starts
// exactly here.
void TQZTextFinder::SetFoundPosition(int position) {
  SetStartPosition(position);
  cursor_->FoundEnd = cursor_->FoundStart;
}

// Gives -1 without a block and 0 when no start is set, so the two cases can be told apart.
int TQZTextFinder::GetFoundPosition() {
  TQZRTFDataBlock* block = cursor_->Block();
  if (block == nullptr) return -1;
  if (cursor_->FoundStart.Par == nullptr) return 0;
  return std::max(block->GetCharPos(cursor_->FoundStart.Par, cursor_->FoundStart.Pos), 0);
}

// Gives null when the remembered paragraph does not belong to the cursor's present block.
TParagraph* TQZTextFinder::GetFoundParagraph() {
  TQZRTFDataBlock* block = cursor_->Block();
  TParagraph* par = cursor_->FoundStart.Par;
  return block != nullptr && par != nullptr && block->ContainsPar(par) ? par : nullptr;
}

// Measured in character positions of the block, so a range over several paragraphs works too. A
// missing end or a paragraph outside the block gives 0.
int TQZTextFinder::GetFoundLength() {
  TQZRTFDataBlock* block = cursor_->Block();
  const TQZTextPos start = cursor_->FoundStart, end = cursor_->FoundEnd;
  if (block == nullptr || start.Par == nullptr || end.Par == nullptr) return 0;
  const int from = block->GetCharPos(start.Par, start.Pos);
  const int to = block->GetCharPos(end.Par, end.Pos);
  return from < 0 || to < 0 ? 0 : std::max(to - from, 0);
}

void TQZTextFinder::SetStopPosition(TParagraph* par, int index) { stop_ = {par, par != nullptr ? index : 0}; }

// A negative position removes the limit; so does a missing block.
void TQZTextFinder::SetStopCharPosition(int position) {
  TQZRTFDataBlock* block = cursor_->Block();
  if (position < 0 || block == nullptr) {
    stop_ = {};
    return;
  }
  int index = 0;
  TParagraph* par = block->FindCharPos(position, index);
  stop_ = {par, index};
}

// ---------------------------------------------------------------- searching

bool TQZTextFinder::FindNext(const AnsiString& text) {
  if (!text.empty()) FindText = pw::AnsiToWide(text);
  // Continues behind the last match: in "abcabc" the first "abc" is 0 to 3, so the next search
  // starts at 3. After a failed search FoundEnd is empty and FoundStart stays where it was.
  if (cursor_->FoundEnd.Par != nullptr) cursor_->FoundStart = cursor_->FoundEnd;
  Backwards = false;
  Found = Search();
  return Found;
}

// Starts from FoundStart, not FoundEnd: the match sought must end before the present one begins.
bool TQZTextFinder::FindPrevious(const AnsiString& text) {
  if (!text.empty()) FindText = pw::AnsiToWide(text);
  Backwards = true;
  Found = Search();
  return Found;
}

// The common part of both directions. It clears the old end, drops a start that lies in another
// block and, after a hit, has foundAttr_ read the attributes of the new range.
bool TQZTextFinder::Search() {
  Found = false;
  cursor_->FoundEnd = {};
  cursor_->FindBackwards = false;  // the range is kept in text order either way
  TQZRTFDataBlock* block = cursor_->Block();
  if (block == nullptr || block->FirstPar == nullptr || FindText.empty()) return false;
  if (cursor_->FoundStart.Par != nullptr && !block->ContainsPar(cursor_->FoundStart.Par)) cursor_->FoundStart = {};
  // Must be set before the loops run, since FoldCase reads the table through this pointer.
  upper_ = &UpperTableFor(pw::SystemAnsiCodePage());
  const bool found = Backwards ? SearchBackward() : SearchForward();
  if (found) foundAttr_->ReadAttrs(true);
  return found;
}

char16_t TQZTextFinder::FoldCase(char16_t ch) const {
  return ch > 254 ? pw::WideCharUpper(ch) : (*upper_)[ch];
}

bool TQZTextFinder::SameChar(char16_t a, char16_t b) const {
  return CaseSensitive ? a == b : FoldCase(a) == FoldCase(b);
}

// Concerns the stop paragraph alone; SearchForward itself ends the search when it has finished
// that paragraph.
bool TQZTextFinder::AtStop(const TParagraph* par, int index) const {
  return stop_.Par != nullptr && par == stop_.Par && index >= stop_.Pos;
}

// The first rule that is set decides: StopChar hides both flags, and EndAtBlank hides EndAtWord.
// Without a rule the run goes on to the end of the paragraph. An embedded object counts as a blank
// here.
bool TQZTextFinder::EndsWildcardRun(const TParagraph* par, int index) const {
  if (StopChar != 0) return par->CharAt(index) == StopChar;
  if (EndAtBlank) return par->IsBlankAt(index) || par->HasObjectAt(index);
  if (EndAtWord) return par->IsWordDelimiterAt(index);
  return false;
}

// Compares the search text with the paragraph from start on. k counts through the search text and
// i through the paragraph; they drift apart once a wildcard absorbs characters. A match sets end
// to the index after its last character, and Resume sets resumeAt. StopReached ends the whole
// search, not just this attempt.
TQZTextFinder::Attempt TQZTextFinder::MatchAt(TParagraph* par, int start, int& end, int& resumeAt) const {
  const int length = static_cast<int>(FindText.size());
  const int count = par->CharCount;
  int i = start;
  for (int k = 0; k < length; ++k) {
    const char16_t wanted = FindText[static_cast<std::size_t>(k)];
    if (wanted == Wildcard && k == length - 1) {
      // A closing wildcard takes the rest of the run; the stop position ends the run too.
      int runEnd = i;
      while (runEnd < count && !AtStop(par, runEnd) && !EndsWildcardRun(par, runEnd)) ++runEnd;
      // A closing wildcard needs at least one character. With "*" as wildcard and EndAtBlank set,
      // "a*" in "abc d" matches 0 to 3, but finds nothing in "a d".
      if (runEnd == i) return AtStop(par, i) ? Attempt::StopReached : Attempt::Mismatch;
      end = runEnd;
      return Attempt::Matched;
    }
    if (wanted == Wildcard) {
      // An inner wildcard absorbs characters up to the first one that matches what follows it.
      const char16_t next = FindText[static_cast<std::size_t>(k) + 1];
      for (;;) {
        if (AtStop(par, i)) return Attempt::StopReached;
        if (i >= count) return Attempt::Mismatch;
        const char16_t ch = par->Text[static_cast<std::size_t>(i)];
        // Tested before the run's end, so the character after the wildcard may itself be a blank
        // or delimiter. The wildcard may also absorb nothing: "a*d" matches both "abcd" and "ad".
        if (SameChar(ch, next)) break;
        if ((StopChar != 0 && ch == StopChar) || (EndAtWord && par->IsWordDelimiterAt(i)) ||
            (EndAtBlank && (par->IsBlankAt(i) || par->HasObjectAt(i)))) {
          // The run closed before the next character turned up; the search starts again just after
          // the closing character.
          resumeAt = i + 1;
          return Attempt::Resume;
        }
        ++i;
      }
      continue;
    }
    if (AtStop(par, i)) return Attempt::StopReached;
    if (i >= count || !SameChar(par->Text[static_cast<std::size_t>(i)], wanted)) return Attempt::Mismatch;
    ++i;
  }
  // At the edges of a paragraph this asks about index -1 and index CharCount. A match that ends in
  // a wildcard has returned earlier and skips this test.
  if (WholeWords && (!par->IsWordDelimiterAt(start - 1) || !par->IsWordDelimiterAt(i))) return Attempt::Mismatch;
  end = i;
  return Attempt::Matched;
}

// Tries each start index in turn, paragraph by paragraph, so a match lies within one paragraph.
// The start offset counts for the first paragraph; later ones begin at 0.
bool TQZTextFinder::SearchForward() {
  TQZRTFDataBlock* block = cursor_->Block();
  TParagraph* par = cursor_->FoundStart.Par;
  int from = cursor_->FoundStart.Pos;
  if (par == nullptr) {
    par = block->FirstPar;
    from = 0;
  }
  for (; par != nullptr; par = par->NextPar(), from = 0) {
    for (int s = std::max(from, 0); s < par->CharCount;) {
      if (AtStop(par, s)) return false;
      int end = s, resumeAt = s + 1;
      const Attempt attempt = MatchAt(par, s, end, resumeAt);
      if (attempt == Attempt::StopReached) return false;
      if (attempt == Attempt::Matched && FilterPasses(par, s, end)) {
        SetFound(par, s, end);
        return true;
      }
      // A mismatch, or a match whose attributes fail the filter, moves on by one character.
      s = attempt == Attempt::Resume ? resumeAt : s + 1;
    }
    // Needed when the stop index lies at or behind the paragraph's end, where the inner loop does
    // not get to it.
    if (par == stop_.Par) return false;
  }
  return false;
}

// Compares literally: wildcards and the stop position play no part here. from is the last index a
// match may cover, one before the present start; at the start of a paragraph the search moves to
// the end of the previous one.
bool TQZTextFinder::SearchBackward() {
  TQZRTFDataBlock* block = cursor_->Block();
  TParagraph* par = cursor_->FoundStart.Par;
  int from = cursor_->FoundStart.Pos - 1;
  if (par == nullptr) {
    par = LastParOf(block);
    from = par != nullptr ? par->CharCount - 1 : -1;
  } else if (from < 0) {
    par = par->PrevPar();
    from = par != nullptr ? par->CharCount - 1 : -1;
  }
  const int length = static_cast<int>(FindText.size());
  for (; par != nullptr; par = par->PrevPar(), from = par != nullptr ? par->CharCount - 1 : -1) {
    if (par->CharCount == 0) continue;
    for (int e = std::min(from, par->CharCount - 1); e >= 0; --e) {
      // e is the last character of the candidate: with a length of 3 and e = 5, s is 3. Once s is
      // negative the rest of the paragraph is too short.
      const int s = e - length + 1;
      if (s < 0) break;
      bool same = true;
      for (int k = length - 1; k >= 0 && same; --k)
        same = SameChar(par->Text[static_cast<std::size_t>(s + k)], FindText[static_cast<std::size_t>(k)]);
      if (!same) continue;
      if (WholeWords && (!par->IsWordDelimiterAt(s - 1) || !par->IsWordDelimiterAt(e + 1))) continue;
      if (!FilterPasses(par, s, std::min(e + 1, par->CharCount))) continue;
      SetFound(par, s, std::min(e + 1, par->CharCount));
      return true;
    }
  }
  return false;
}

// Every character in the range must carry what the filter asks for. An empty filter lets
// everything pass; with a filter but no property store nothing does.
bool TQZTextFinder::FilterPasses(TParagraph* par, int start, int end) const {
  const TQZAttrRecord& filter = attrFilter_->Record();
  if (filter.Empty()) return true;
  if (end <= start) return false;
  TQZRTFDataCollection* document = cursor_->Document();
  TQZRTFProps* props = document != nullptr ? document->Props : nullptr;
  if (props == nullptr) return false;
  std::uint32_t lastIndex = UINT32_MAX;
  for (int i = start; i < end; ++i) {
    const std::uint32_t index = par->AttrWordAt(i) & kQZAttrIndexMask;
    // Neighbours with the same attribute index share one record, so it is looked up once per run.
    if (index == lastIndex) continue;
    lastIndex = index;
    TQZAttrRecord record;
    props->AttrCache().GetCharAttr(index, record);
    for (int id = 1; id <= 16; ++id) {
      if (!filter.Has(id)) continue;
      if (!record.Has(id)) return false;
      if (id == attr::CharStyleMask || id == attr::CharStyleON) {
        // Style values are bit sets: the text may have more bits than asked for. A filter of 3
        // accepts 7 (7 & 3 = 3) but not 1. Other attributes must be equal.
        if ((record.Get(id) & filter.Get(id)) != filter.Get(id)) return false;
      } else if (record.Get(id) != filter.Get(id)) {
        return false;
      }
    }
  }
  return true;
}

void TQZTextFinder::SetFound(TParagraph* par, int start, int end) {
  cursor_->FoundStart = {par, start};
  cursor_->FoundEnd = {par, end};
}

// ---------------------------------------------------------------- replacing

void TQZTextFinder::KeepCursorInside(TParagraph* par) const {
  const auto clamp = [par](TParagraph* at, int& index) {
    if (at == par) index = std::clamp(index, 0, par->CharCount);
  };
  clamp(cursor_->ActivePar, cursor_->CaretPos);
  clamp(cursor_->SelAnchorPar, cursor_->SelAnchorPos);
  clamp(cursor_->SelEndPar, cursor_->SelEndPos);
}

// Replaces the range in place within one paragraph, or deletes across paragraphs and inserts at
// the start. ReplaceSkipped tells the caller that the text was left unchanged because a deletion
// was refused; a missing range returns without setting it.
void TQZTextFinder::ReplaceFound(const AnsiString& replacement) {
  ReplaceSkipped = false;
  TQZTextPos start = cursor_->FoundStart;
  const TQZTextPos end = cursor_->FoundEnd;
  if (start.Par == nullptr || end.Par == nullptr) return;
  const std::u16string text = pw::AnsiToWide(replacement);
  const int inserted = static_cast<int>(text.size());
  qz::TQZRTFEngineBasis* engine = cursor_->GetRTFEngine();
  TQZRTFDataCollection* document = cursor_->Document();

  if (start.Par == end.Par) {
    TParagraph* par = start.Par;
    const int from = std::clamp(start.Pos, 0, par->CharCount);
    const int to = std::clamp(end.Pos, from, par->CharCount);
    if (engine != nullptr && engine->ProtectionOffCount() <= 0 && engine->ProtectionRules() != 0)
      for (int i = from; i < to; ++i)
        if ((engine->GetProtection(par, i, false) & kNoDeleteChar) != 0) {
          // One protected character is enough to refuse the whole range, before anything is
          // changed or saved for undo.
          ReplaceSkipped = true;
          return;
        }
    if (engine != nullptr && (engine->EditOptions & qzActivateUndo) != 0 && document != nullptr)
      document->UndoSave(par, qzUndoParText, 0, nullptr, kReplaceCaption);
    // Read before the deletion: the new text takes over the attributes of the first replaced
    // character.
    const std::uint32_t word = par->AttrWordAt(from);
    const int delta = inserted - (to - from);
    par->DeleteChars(from, to - from);
    // The limit moves with the text: replacing 4 to 7 by five characters shifts a stop at 10 to
    // 12. A stop inside the range does not fall below from: 5 with nothing inserted becomes max(5
    // - 3, 4) = 4.
    if (stop_.Par == par && stop_.Pos > from) stop_.Pos = std::max(stop_.Pos + delta, from);
    // The later end of the selection moves with the text after the replaced range.
    TParagraph*& laterPar = cursor_->Reversed ? cursor_->SelAnchorPar : cursor_->SelEndPar;
    int& laterPos = cursor_->Reversed ? cursor_->SelAnchorPos : cursor_->SelEndPos;
    if (laterPar == par && laterPos >= from) laterPos = std::max(laterPos + delta, from);
    par->IncludeState(parstate::Changed);
    par->IncludeState(parstate::MustWrap);
    if (!text.empty()) par->InsertText(from, text, word);
    KeepCursorInside(par);
    start.Pos = from;
  } else {
    // The attributes must be collected while the range still exists, since the deletion below
    // removes their source.
    foundAttr_->ReadAttrs(true);
    TQZAttrRecord record;
    for (int id = 1; id <= 16; ++id) {
      int value = 0;
      if (foundAttr_->GetCharAttr(id, value)) record.Set(id, static_cast<std::uint16_t>(value));
    }
    // A refused deletion (protected text, edit fields) leaves the range as it is: nothing is
    // inserted beside text that stayed.
    if (!cursor_->DeleteRange(start.Par, start.Pos, end.Par, end.Pos, true, false)) {
      ReplaceSkipped = true;
      return;
    }
    TQZRTFDataBlock* block = cursor_->Block();
    // If the start paragraph left the block with the deletion, the text goes to the beginning of
    // the block's first paragraph.
    if (block != nullptr && !block->ContainsPar(start.Par)) start = {block->GetFirstPar(), 0};
    start.Par->IncludeState(parstate::Changed);
    start.Par->IncludeState(parstate::MustWrap);
    start.Pos = std::min(start.Pos, start.Par->CharCount);
    if (!text.empty()) start.Par->InsertTextWithAttr(start.Pos, text, record);
    KeepCursorInside(start.Par);
  }
  // The found range covers the new text, so that the next forward search starts after it.
  cursor_->FoundStart = start;
  cursor_->FoundEnd = {start.Par, start.Pos + inserted};
}

// Works from the present position onwards, not from the top of the block. Found keeps its former
// value, and the count leaves out skipped matches. New text is not searched again: replacing "a"
// by "aa" in "aaa" ends after three replacements.
int TQZTextFinder::ReplaceAll(const AnsiString& text, const AnsiString& replacement) {
  const bool wasFound = Found;
  // Counted after conversion, because positions are in wide characters and a double-byte text has
  // more bytes than characters.
  const int inserted = static_cast<int>(pw::AnsiToWide(replacement).size());
  int count = 0;
  while (FindNext(text)) {
    const int kept = cursor_->FoundStart.Pos;
    ReplaceFound(replacement);
    if (ReplaceSkipped) continue;  // the search goes on after the unchanged match
    cursor_->FoundEnd = {cursor_->FoundStart.Par, kept + inserted};
    ++count;
  }
  Found = wasFound;
  return count;
}

}  // namespace qz::doc
