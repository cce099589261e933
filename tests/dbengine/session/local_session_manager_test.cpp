#include <gtest/gtest.h>

#include "dbengine/session/local_session_manager.h"
