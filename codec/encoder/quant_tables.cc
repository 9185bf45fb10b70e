#include "codec/encoder/quant_tables.h"

#include <mutex>

const uint16_t h264enc_mf_table[6][3] = {
    {13107, 8066, 5243}, {11916, 7490, 4660}, {10082, 6554, 4194},
    {9362, 5825, 3647},  {8192, 5243, 3355},  {7282, 4559, 2893},
};

alignas(16) int16_t h264enc_quant_multipliers[6][8];
alignas(16) int16_t h264enc_quant_thresholds[52][16];

namespace {

constexpr int kClassOf[8] = {0, 1, 0, 1, 1, 2, 1, 2};

void build_quant_tables() {
  for (int r = 0; r < 6; r++)
    for (int i = 0; i < 8; i++)
      h264enc_quant_multipliers[r][i] = static_cast<int16_t>(h264enc_mf_table[r][kClassOf[i]]);
  for (int qp = 0; qp < 52; qp++) {
    const int s = qp / 6, r = qp % 6;
    // 21846 = 32768 - 10922 and 27307 = 32768 - 5461: t m < X exactly when the
    // rounded quotient stays below 2^(15 + s).
    const int32_t x[2] = {21846 << s, 27307 << s};
    for (int half = 0; half < 2; half++)
      for (int i = 0; i < 8; i++) {
        const int32_t m = h264enc_mf_table[r][kClassOf[i]];
        int32_t t = x[half] / m - (x[half] % m == 0 ? 1 : 0);
        if (t > 32767) t = 32767;
        h264enc_quant_thresholds[qp][half * 8 + i] = static_cast<int16_t>(t);
      }
  }
}
}  // namespace

// Once per process: encoders may read the rows while another runtime object
// starts.
void h264enc_quant_tables_init() {
  static std::once_flag once;
  std::call_once(once, build_quant_tables);
}
