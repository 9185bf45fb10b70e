// Tests that need a peer tool (ffmpeg, x264, GStreamer, pkg-config) or the
// shared data beside the checkout (../shared) skip with a message where it is
// missing; with VELA_NO_SKIP=1 in the environment (.ci/run sets it, having
// installed everything) they fail instead. Header only: public tests use it too.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vela_test {

inline bool no_skip() {
  const char* v = std::getenv("VELA_NO_SKIP");
  return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace vela_test

// Use in a test body or SetUp: `if (!found) VELA_SKIP_MISSING("no " << name);`
#define VELA_SKIP_MISSING(message)                         \
  do {                                                     \
    if (::vela_test::no_skip())                            \
      GTEST_FAIL() << message << " (VELA_NO_SKIP is set)"; \
    else                                                   \
      GTEST_SKIP() << message;                             \
  } while (0)
