// The SSE2 leaves of motion search that the family me_leaves holds against
// their models. The checker's own tests put broken ones in their place.
#pragma once

#include <cstdint>

#include "codec/me/simd/qpel_sse2.h"

struct checkasm_me_leaves {
  h264_qpel_strip_fn* strips[16];  // kind x 4 + strips - 1
  void (*avg[3])(const uint8_t* a, const uint8_t* b, uint8_t* dst, int rows);  // w16, w8, w4
};

// The library's leaves.
checkasm_me_leaves checkasm_me_library_leaves();
// Leaves to check instead of the library's (nullptr: the library's).
void checkasm_me_set_leaves(const checkasm_me_leaves* leaves);
