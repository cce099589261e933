#include "dbengine/session/session_files.h"
