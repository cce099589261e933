// QZCSS: the two CSS tokenizing operations the readers share, the splitting of one selector
// into its parts and the splitting of a style sheet into rules and comments.
#ifndef RICHTEXT_MODEL_CSS_H
#define RICHTEXT_MODEL_CSS_H

#include <string_view>
#include <vector>

#include "platform/core/ansi_string.h"

namespace qz {

using pw::AnsiString;

// Called once per selector of a rule (isComment false) and once per comment (selector empty,
// body = the comment with its markers, isComment true).
using TQZCSSRuleCallback = void (*)(void* data, const AnsiString& selector, const AnsiString& body,
                                    bool isComment);

class QZCSS {
 public:
  // "p.Heading#top" gives element p, class Heading, id top; "a:hover" gives prefix a and
  // element hover. False when a name holds a character other than a letter or a digit, or the
  // prefix holds "#" or ".".
  static bool SplitSelector(std::string_view selector, AnsiString& prefix, AnsiString& id,
                            AnsiString& className, AnsiString& element);

  // Splits a style sheet; `strings` (when given) receives "#selector=body" per rule, "*/*...*/"
  // and "///..." per comment. False for a line break inside quotes or a second "{" in a rule.
  static bool ParseStyleSheet(std::string_view text, std::vector<AnsiString>* strings,
                              TQZCSSRuleCallback callback, void* data);
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_CSS_H
