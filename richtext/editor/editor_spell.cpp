// The spell-check control of the editor (SpellCheckMode) and the bridge's word hook.
#include "richtext/editor/editor_spell.h"

#include "platform/spell/spell_checker.h"
#include "richtext/document/data_block.h"
#include "richtext/document/data_cursor.h"
#include "richtext/editor/editor_control.h"
#include "richtext/editor/editor_environment.h"
#include "richtext/model/paragraph.h"
#include "richtext/model/text_routines.h"
#include "richtext/paint/paint_engine.h"
#include "richtext/paint/word_check.h"

namespace qz::editor {

namespace {

// The two marks are cleared together, so a cleared word counts as neither checked nor misspelt.
constexpr std::uint32_t kSpellMarks = paint::kCharSpellChecked | paint::kCharMisspelt;

// Visits every paragraph of every block of the document.
template <typename Visit>
void ForEveryParagraph(doc::TQZRTFDataCollection* document, Visit visit) {
  if (document == nullptr) return;
  for (int b = 0; b < document->BlockCount(); ++b)
    for (TParagraph* par = document->Block(b)->FirstPar; par != nullptr; par = par->NextPar()) visit(par);
}

}  // namespace

// The steps run in a fixed order: old marks go first, the caret moves, the environment's hook is
// called, and only then are paragraphs marked for checking. The result says whether a hook was
// there to call, not whether marks changed.
bool TQZCustomRtfEdit::SpellCheckMode(int mode) {
  doc::TQZRTFDataCollection* document = GetRTFData();
  if (mode == 3 || mode == 5) {
    ForEveryParagraph(document, [](TParagraph* par) {
      // Both bounds are needed, since CharAttr may be shorter or longer than CharCount.
      for (std::size_t i = 0; i < par->CharAttr.size() && i < static_cast<std::size_t>(par->CharCount); ++i)
        par->CharAttr[i] &= ~kSpellMarks;
      par->ExcludeState(paint::kStateCheckWordsInPaint);
    });
    if (mode == 3) {
      SpellAsYouGo = false;
      ReformatAll(false, true);
    }
  }
  if (mode == 0) {
    doc::TQZRTFDataCursor& cursor = *GetTextCursor();
    // Walks the caret back to the start of its word: in "one two" with the caret at 6 it stops at
    // 4, behind the space. A failed move ends the loop, which could otherwise spin in place.
    while (cursor.ActivePar != nullptr && cursor.CaretPos > 0 &&
           !cursor.ActivePar->IsWordDelimiterAt(cursor.CaretPos - 1))
      if (!cursor.MoveLeft(1, false)) break;
  }
  bool handled = false;
  if (auto* environment = dynamic_cast<TScrivloEnviroment*>(doc::QZEnviroment());
      environment != nullptr && environment->SpellCheckHook) {
    environment->SpellCheckHook(this, mode);
    handled = true;
  }
  if (mode == 2 || (mode == 5 && SpellAsYouGo)) {
    // Set before any paragraph is checked, because the word hook from QZConnectSpellChecker leaves
    // words unmarked while this is false.
    SpellAsYouGo = true;
    paint::TQZRTFEnginePaint& engine = Engine();
    // With the in-paint strategy the paragraphs are only flagged; with the others their words are
    // checked here as well.
    const bool now = engine.SpellCheckStrategie != fmt::TQZSpellCheckStrategie::qzspCheckInPaint;
    ForEveryParagraph(document, [&engine, now](TParagraph* par) {
      par->IncludeState(paint::kStateCheckWordsInPaint);
      if (now) engine.CheckParagraphWords(par, 0, 0);
    });
    ReformatAll(false, true);
  }
  return handled;
}

fmt::TQZSpellCheckStrategie TQZCustomRtfEdit::GetSpellCheckStrategie() const { return engine_->SpellCheckStrategie; }
void TQZCustomRtfEdit::SetSpellCheckStrategie(fmt::TQZSpellCheckStrategie value) { engine_->SpellCheckStrategie = value; }
std::uint16_t TQZCustomRtfEdit::GetSpellIgnoredForObj() const { return engine_->SpellIgnoredForObj; }
void TQZCustomRtfEdit::SetSpellIgnoredForObj(std::uint16_t value) { engine_->SpellIgnoredForObj = value; }

// Installs one hook on the editor's engine, replacing whatever OnWordCheck held. The hook keeps
// plain pointers to editor and checker and reads SpellAsYouGo on each call, so switching modes
// needs no new connection.
void QZConnectSpellChecker(TQZCustomRtfEdit& editor, const pw::TSpellChecker* checker) {
  paint::WordChecker& words = editor.Engine().WordCheck;
  if (checker == nullptr) {
    words.OnWordCheck = nullptr;
    return;
  }
  TQZCustomRtfEdit* target = &editor;
  words.OnWordCheck = [target, checker](void*, pw::WideString& word, std::uint8_t& flags,
                                        std::array<std::uint8_t, 16>&, TParagraph*, int) {
    if (!target->SpellAsYouGo) {
      flags |= paint::kWordCheckDontMark;
      return;
    }
    // The checker takes the word in the editor's code page, hence the conversion. Flags are only
    // added, so bits set earlier survive.
    if (!checker->IsWordCorrect(WideToAnsiCP(target->CodePage(), word))) flags |= paint::kWordCheckMisspelt;
  };
}

}  // namespace qz::editor
