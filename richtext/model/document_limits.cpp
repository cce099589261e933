// The one error text of the document caps.
#include "richtext/model/document_limits.h"

#include <string>

namespace qz {

void CheckDocumentLimit(long long count, int cap, const char* what) {
  if (count > cap)
    throw EQZDocumentLimit(std::string("Too many ") + what + ": more than " + std::to_string(cap));
}

}  // namespace qz
