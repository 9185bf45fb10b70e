// Shared test helpers; see test_support.h.
#include "tests/support/test_support.h"
