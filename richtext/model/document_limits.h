// Caps on what a document can make the model hold: styles, numbering entries, fonts, palette
// colours and tabs. Every count here is far above what a real document uses; a document past
// one is hostile or broken, and loading it stops with EQZDocumentLimit instead of freezing
// the program or exhausting memory.
#ifndef RICHTEXT_MODEL_DOCUMENT_LIMITS_H
#define RICHTEXT_MODEL_DOCUMENT_LIMITS_H

#include "platform/core/exception.h"

namespace qz {

constexpr int kQZMaxStyles = 1 << 17;        // entries of the named style collection
constexpr int kQZMaxNumberStyles = 1 << 17;  // entries of the numbering collection
constexpr int kQZMaxFonts = 1 << 17;         // font table entries
constexpr int kQZMaxColours = 1 << 17;       // palette entries
constexpr int kQZMaxTabs = 1000;             // tabs of one text style

// Raised when a count would pass its cap; the model is left as it was before the call.
class EQZDocumentLimit : public pw::Exception {
 public:
  using pw::Exception::Exception;
};

// Raises EQZDocumentLimit ("Too many fonts: more than 131072") when `count` passes `cap`.
void CheckDocumentLimit(long long count, int cap, const char* what);

}  // namespace qz

#endif  // RICHTEXT_MODEL_DOCUMENT_LIMITS_H
