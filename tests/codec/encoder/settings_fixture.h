// The encoder's 33 settings words as the create operation leaves them.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/encoder/settings.h"

namespace enc_test {

// The validated defaults of the 33 settings, at 352 x 288.
inline void default_settings(int32_t* s) {
  const int32_t d[H264ENC_SETTING_COUNT] = {
      1, 352, 288, 0, 1,  0,  0,  0, 0, 0,   0,   0, 0,  100, 51, 0, 0,
      0, 0,   1,   1, 26, 26, 29, 0, 4, 300, 600, 0, 51, 1,   0,  0,
  };
  std::memcpy(s, d, sizeof d);
}

}  // namespace enc_test
