/*
 * Computes two bit-position lookup tables at compile time from one highest-set-bit loop; constinit
 * rules out start-up initialisation, so other static initialisers can read them.
 */
#include "codec/core/bits.h"

namespace {

constexpr int highest_bit(unsigned x) {
  int p = -1;
  for (; x; x >>= 1) ++p;
  return p;
}

constexpr std::array<uint8_t, 256> make_lead_zero_table() {
  std::array<uint8_t, 256> t{};
  t[0] = 8;
  for (unsigned x = 1; x < 256; ++x) {
    const int p = highest_bit(x);
    // For x = 0x14, p is 4 and the entry 0x43.
    t[x] = static_cast<uint8_t>((p << 4) | (7 - p));
  }
  return t;
}

constexpr std::array<uint8_t, 16384> make_log2_table() {
  std::array<uint8_t, 16384> t{};
  for (unsigned i = 1; i < t.size(); ++i) t[i] = static_cast<uint8_t>(highest_bit(i));
  return t;
}

}  // namespace

constinit const std::array<uint8_t, 256> h264_lead_zero_table = make_lead_zero_table();
constinit const std::array<uint8_t, 16384> h264_log2_table = make_log2_table();
