// A memo that checks its spelling as the user types: words its spell checker does not
// know are marked with a red wavy line under them.
#ifndef PLATFORM_SPELL_SPELL_CHECK_MEMO_H
#define PLATFORM_SPELL_SPELL_CHECK_MEMO_H

#include <vector>

#include "platform/spell/spell_checker.h"
#include "platform/ui/edit.h"

namespace pw {

class TSpellCheckMemo : public TCustomMemo {
 public:
  explicit TSpellCheckMemo(TComponent* owner);
  ~TSpellCheckMemo() override;

  TSpellChecker* SpellChecker() const { return checker_; }
  void SetSpellChecker(TSpellChecker* checker);
  // Marks misspelt words while the text changes (on by default).
  bool CheckAsYouType() const { return checkAsYouType_; }
  void SetCheckAsYouType(bool value);
  // The words marked now.
  std::vector<TWordSpan> MisspeltWords() const;

 protected:
  void PaintOverText(DeviceContext& dc) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TSpellChecker* checker_ = nullptr;
  bool checkAsYouType_ = true;
};

}  // namespace pw

#endif  // PLATFORM_SPELL_SPELL_CHECK_MEMO_H
