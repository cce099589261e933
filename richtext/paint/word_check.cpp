/*
 * Rewrites marks in place in a paragraph's character attributes: one pass for web links, another
 * for spelling. The spelling pass walks the text word by word, can skip words already marked as
 * checked, and stores the callback's verdict on each character. The typing state links the calls:
 * a word ending at the caret is put off through pending_, and CheckCursorParagraphWords later
 * repeats the pass without that exemption.
 */
#include "richtext/paint/word_check.h"

#include <algorithm>

#include "richtext/model/attr_ids.h"
#include "richtext/model/document_services.h"

namespace qz::paint {
namespace {

constexpr std::int32_t kHiddenStyle = 1 << 6;

// moreAfter demands that many characters behind the match: a paragraph that is just "http:" has 5
// characters where 6 are needed, so it starts no link.
bool ReadsAt(const TParagraph* par, int i, std::u16string_view what, int moreAfter) {
  if (i + static_cast<int>(what.size()) + moreAfter > par->CharCount) return false;
  return std::equal(what.begin(), what.end(), par->Text.begin() + i);
}

bool StartsWebLink(const TParagraph* par, int i) {
  return ReadsAt(par, i, u"http:", 1) || ReadsAt(par, i, u"https:", 1) ||
         (ReadsAt(par, i, u"www.", 2) && (i == 0 || par->Text[static_cast<std::size_t>(i) - 1] != u'/'));
}

}  // namespace

void MarkWebLinks(TParagraph* par) {
  if (par->CharCount == 0 || !par->EnsureCharAttrs()) return;
  for (int i = 0; i < par->CharCount; ++i) par->CharAttr[static_cast<std::size_t>(i)] &= ~kCharWebLink;
  for (int i = 0; i < par->CharCount; ++i) {
    if (!StartsWebLink(par, i)) continue;
    while (i < par->CharCount && !par->IsWordBreakAt(i)) par->CharAttr[static_cast<std::size_t>(i++)] |= kCharWebLink;
  }
}

bool WordChecker::CheckParagraphWords(TParagraph* par, bool, bool doNotReplace) {
  if (!OnWordCheck || par == nullptr || par->CharCount == 0 || UpdatesLocked) return false;
  std::int32_t parFlags = 0;
  if (par->GetAttr(attr::ParFlags, parFlags) && (parFlags & 4)) return false;
  if (!par->EnsureCharAttrs()) return false;

  // Reached only past the early returns, so a paragraph turned away while updates are locked keeps
  // this state.
  par->ExcludeState(kStateCheckWordsInPaint);
  std::array<std::uint8_t, 16> positions{};
  bool ignoring = false;
  for (int i = 0; i < par->CharCount && !ignoring; ++i)
    if (const TQZTextObj* obj = par->ObjectAt(i)) ignoring = QZInObjTypeSet(SpellIgnoredForObj, obj->ObjType);
  // No word ends at -1, so unless the user is typing in this very paragraph no word is put off.
  int caret = -1;
  if (par == TypingPar && par == ActivePar) {
    caret = CaretPos;
    pending_ = false;
  }

  auto attr = [par](int i) -> std::uint32_t& { return par->CharAttr[static_cast<std::size_t>(i)]; };
  auto outsideWord = [par](int i) { return par->IsWordDelimiterAt(i) || par->CharHasStyle(i, kHiddenStyle); };
  bool replaced = false, unbalanced = false;
  int nesting = 0;
  int i = 0;
  while (i < par->CharCount) {
    if (ignoring && !unbalanced) {
      while (i < par->CharCount && par->IsWordDelimiterAt(i)) {
        const TQZTextObj* obj = par->ObjectAt(i);
        if (obj && QZInObjTypeSet(SpellIgnoredForObj, obj->ObjType)) {
          if (obj->Mode & kQZObjModeOpening)
            ++nesting;
          else if (obj->Mode & kQZObjModeClosing) {
            // A closing object with no opening one before it: from the next word on, nesting no
            // longer exempts words, and even those already marked are checked again.
            if (nesting == 0)
              unbalanced = true;
            else
              --nesting;
          }
        }
        ++i;
      }
    } else {
      while (i < par->CharCount && outsideWord(i)) ++i;
    }
    if (i >= par->CharCount) break;
    const int start = i;
    while (i < par->CharCount && !outsideWord(i)) ++i;
    const int end = i;

    if (!unbalanced) {
      if (nesting > 0) {
        for (int k = start; k < end; ++k) attr(k) &= ~kCharMisspelt;
        continue;
      }
      bool allChecked = true;
      for (int k = start; k < end && allChecked; ++k) allChecked = attr(k) & kCharSpellChecked;
      if (allChecked) continue;
    }
    // The word the caret stands right behind is still being typed.
    if (end == caret && end > 1 && !(attr(start) & kCharMisspelt) && !(attr(std::max(start, end - 2)) & kCharMisspelt)) {
      pending_ = true;
      continue;
    }

    WideString word(par->Text.begin() + start, par->Text.begin() + end);
    const WideString before = word;
    std::uint8_t flags = 0;
    OnWordCheck(Engine, word, flags, positions, par, start);
    int wordEnd = end;
    if ((flags & kWordCheckReplace) && !doNotReplace && word != before) {
      // Copied before the deletion, since the replacement takes over the attributes of the old
      // first character.
      const std::uint32_t first = attr(start);
      par->DeleteChars(start, end - start);
      par->InsertText(start, word, first);
      // Replacing 3 characters by 5 gives 2, and a caret at or behind the old end moves by as much
      // to stay at the same text.
      const int diff = static_cast<int>(word.size()) - (end - start);
      wordEnd = start + static_cast<int>(word.size());
      if (par == ActivePar && CaretPos >= end) CaretPos = std::max(0, CaretPos + diff);
      par->MarkTextChanged();
      replaced = true;
    }
    if (!(flags & kWordCheckDontMark)) {
      std::size_t next = 0;
      for (int k = start; k < wordEnd; ++k) {
        std::uint32_t& a = attr(k);
        a |= kCharSpellChecked;
        a = (flags & kWordCheckMisspelt) ? (a | kCharMisspelt) : (a & ~kCharMisspelt);
        if ((flags & kWordCheckPositions) && next < positions.size()) {
          // The list must ascend, because next advances only on a match: {2, 5} marks the second
          // and fifth characters, {5, 2} only the fifth.
          if (positions[next] == k - start + 1) {
            a |= kCharSpellPosition;
            ++next;
          } else {
            a &= ~kCharSpellPosition;
          }
        }
      }
      // Cleared so that the next word does not meet this word's positions.
      if (flags & kWordCheckPositions) positions.fill(0);
    }
    i = wordEnd;
  }
  return replaced;
}

void WordChecker::CheckCursorParagraphWords() {
  // Must come before the check: with TypingPar still set, the word at the caret could be put off
  // again.
  TypingPar = nullptr;
  if (pending_ && ActivePar != nullptr) CheckParagraphWords(ActivePar, false, false);
  pending_ = false;
}

}  // namespace qz::paint
