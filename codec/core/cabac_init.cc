#include "codec/core/cabac_init.h"

#include "codec/core/cabac_tables.h"

int16_t h264_cabac_ctx8x8_table[2][64][2];

void h264_cabac_init_contexts(h264_entropy_state* s, int intra, int cabac_init_idc, int qp) {
  const int col = intra ? 3 : cabac_init_idc;
  for (int i = 0; i < kH264NumContexts; ++i) {
    const int m = h264_cabac_mn_table[i][col][0];
    const int n = h264_cabac_mn_table[i][col][1];
    // >> of the signed product rounds towards minus infinity (C++20).
    int pre = ((m * qp) >> 4) + n;
    pre = pre < 1 ? 1 : pre > 126 ? 126 : pre;
    s->contexts[i] = static_cast<uint8_t>(pre <= 63 ? 2 * (63 - pre) : 2 * (pre - 64) + 1);
  }
}

static void fill_ctx8x8_table() {
  for (int pos = 0; pos < 64; ++pos) {
    const int frame = pos < 63 ? h264_cabac_sig8x8_frame_inc[pos] : 0;
    const int field = pos < 63 ? h264_cabac_sig8x8_field_inc[pos] : 0;
    const int last = pos < 63 ? h264_cabac_last8x8_inc[pos] : 0;
    h264_cabac_ctx8x8_table[0][pos][0] = static_cast<int16_t>(402 + frame);
    h264_cabac_ctx8x8_table[0][pos][1] = static_cast<int16_t>(417 + last);
    h264_cabac_ctx8x8_table[1][pos][0] = static_cast<int16_t>(436 + field);
    h264_cabac_ctx8x8_table[1][pos][1] = static_cast<int16_t>(451 + last);
  }
}

// Filled once: a later call while decoders read the table must not write it
// again, even with the same values.
int h264_cabac_build_ctx8x8_table() {
  static const bool filled = (fill_ctx8x8_table(), true);
  (void)filled;
  return 0;
}
