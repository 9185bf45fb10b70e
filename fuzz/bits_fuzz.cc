// Bit reader and CABAC decoder on arbitrary bytes: Exp-Golomb and fixed
// reads, then bins until the data runs out. The first bytes choose the slice
// set-up and seed the choice of reads. Nothing may read outside the input,
// hang, or leave the engine's bounds.
#include <cstdint>
#include <cstdlib>

#include "codec/core/bits.h"
#include "codec/core/cabac_dec.h"

#define FUZZ_CHECK(x)       \
  do {                      \
    if (!(x)) std::abort(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int qp = data[0] % 52, intra = data[0] & 0x80 ? 1 : 0, idc = data[1] % 3;
  uint32_t lcg = data[2] | (uint32_t{data[3]} << 8);
  auto next = [&lcg] { return (lcg = lcg * 1103515245u + 12345u) >> 16; };

  h264_entropy_state s{};
  h264dec_bits_init(&s, data + 4, size - 4);
  for (int i = 0, n = next() % 16; i < n; ++i) {
    switch (next() % 3) {
      case 0: {
        const int bits = next() % 33;
        const uint32_t v = h264dec_bits_get(&s, bits);
        FUZZ_CHECK(bits == 32 || v < (1u << bits));
        break;
      }
      case 1:
        FUZZ_CHECK(h264dec_bits_get_ue(&s) <= (1u << 24) - 2);
        break;
      default:
        h264dec_bits_get_se(&s);
        break;
    }
    const int left = h264dec_bits_more_rbsp_data(&s);
    FUZZ_CHECK(left >= -1 && left <= 1);
  }

  h264dec_cabac_start(&s, intra, idc, qp);
  const size_t budget = 64 * size + 1024;
  for (size_t i = 0; i < budget; ++i) {
    const uint32_t pick = next() % 32;
    if (pick < 20) {
      const int bin = h264dec_cabac_decode_decision(&s, static_cast<int>(next() % 460));
      FUZZ_CHECK(bin == 0 || bin == 1);
    } else if (pick < 30) {
      const int n = 1 + static_cast<int>(next() % 16);
      FUZZ_CHECK(h264dec_cabac_decode_bypass(&s, n) < (1u << n));
    } else if (h264dec_cabac_decode_terminate(&s)) {
      if (h264dec_bits_more_rbsp_data(&s) < 0) break;
      h264dec_bits_align(&s);  // an I_PCM macroblock's samples
      for (int k = 0; k < 384 && h264dec_bits_more_rbsp_data(&s) >= 0; ++k) h264dec_bits_get(&s, 8);
    } else if (h264dec_cabac_more_data(&s) <= 0) {
      break;
    }
    FUZZ_CHECK(s.range >= 256 && s.range <= 510);
    FUZZ_CHECK(s.cabac_count >= -9 && s.cabac_count <= 47);
    FUZZ_CHECK(s.count >= 0 && s.count <= 63);
  }
  return 0;
}
