// Shared pieces of the CABAC parser tests: whether the table files are
// there, and a decoder over slice data that the oracle wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/cabac_dec.h"
#include "codec/core/cabac_init.h"
#include "codec/dsp/mb_ctx.h"
#include "tests/codec/parse/cabac_writer.h"

namespace cabac_test {

// The shared table files are there.
inline bool tables_found() {
  return offsets().ok;
}

// The slice data in a buffer with room behind it, the engine started as
// for the writer, and a work context pointing at it.
struct decoder {
  std::vector<uint8_t> data;
  h264_entropy_state state{};
  std::unique_ptr<h264_mb_ctx> ctx{new h264_mb_ctx()};
  decoder(const std::vector<uint8_t>& d, int intra, int idc, int qp) : data(d) {
    h264_cabac_build_ctx8x8_table();
    h264dec_bits_init(&state, data.data(), data.size());
    h264dec_cabac_start(&state, intra, idc, qp);
    ctx->entropy = &state;
  }
};

}  // namespace cabac_test
