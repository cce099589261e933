// The control base declares its contract inline; this unit gives the folder's library its home.
#include "richtext/formatting/control_base.h"
