// Live spelling marks of the memo: each misspelt word gets a red zigzag under each of its
// parts on the visual lines.
#include "platform/spell/spell_check_memo.h"

namespace pw {

// Nothing about spelling is stored here: each paint asks the checker for the misspelt spans of the
// current text and underlines them. The setters therefore only change their field and invalidate.
// The checker is not owned, and free notification keeps its pointer valid.
TSpellCheckMemo::TSpellCheckMemo(TComponent* owner) : TCustomMemo(owner) {}

TSpellCheckMemo::~TSpellCheckMemo() = default;

void TSpellCheckMemo::SetSpellChecker(TSpellChecker* checker) {
  if (checker_ == checker) return;
  if (checker_) RemoveFreeNotification(checker_);
  checker_ = checker;
  if (checker_) FreeNotification(checker_);
  Invalidate();
}

void TSpellCheckMemo::SetCheckAsYouType(bool value) {
  if (checkAsYouType_ == value) return;
  checkAsYouType_ = value;
  Invalidate();
}

void TSpellCheckMemo::Notification(TComponent* component, TOperation operation) {
  TCustomMemo::Notification(component, operation);
  // Without this reset the next paint would call a destroyed checker; null simply means no marks.
  if (operation == TOperation::opRemove && component == checker_) checker_ = nullptr;
}

std::vector<TWordSpan> TSpellCheckMemo::MisspeltWords() const {
  if (!checker_ || !checkAsYouType_) return {};
  return checker_->Misspellings(Text());
}

void TSpellCheckMemo::PaintOverText(DeviceContext& dc) {
  const std::vector<TWordSpan> words = MisspeltWords();
  if (words.empty()) return;
  const int lh = LineHeight();
  dc.SelectPen({TPenStyle::psSolid, 1, clRed, TPenMode::pmCopy});
  for (const TWordSpan& w : words)
    for (const VisualLine& line : Lines()) {
      // Clips the word to this line as a half-open range: word 8 to 14 on a line covering 0 to 10
      // gives 8 to 10, and an empty overlap is skipped.
      const int a = std::max(w.Start, line.start), b = std::min(w.Start + w.Length, line.start + line.length);
      if (a >= b) continue;
      const TPoint pa = IndexToPoint(a), pb = IndexToPoint(b);
      const int y = pa.Y + lh - 2;
      dc.MoveTo(pa.X, y);
      // Two-pixel steps alternate between y+1 and y, the last cut at the word's end: from 10 to 15
      // the points are 12, 14 and 15.
      for (int x = pa.X, k = 0; x < pb.X; x += 2, ++k) dc.LineTo(std::min(pb.X, x + 2), y + ((k & 1) ? 0 : 1));
    }
}

}  // namespace pw
