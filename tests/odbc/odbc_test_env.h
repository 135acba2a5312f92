// The ODBC tests' set-up lives in tests/support, shared with the other
// folders' tests that run against the data sources.
#pragma once

#include "support/odbc_env.h"
