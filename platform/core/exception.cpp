// Out-of-line pieces of the root exception kinds.
#include "platform/core/exception.h"

namespace pw {

void Abort() { throw EAbort(); }

}  // namespace pw
