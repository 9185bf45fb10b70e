/*
 * Packs runs of variable-length codes into single table words at compile time, so a block's zero
 * runs take two look-ups and a level takes one. The make_ functions join codes in a bits
 * accumulator and store the joined code beside its length. The run sequence is cut between scan
 * positions 9 and 8: the head word covers the positions above the cut and hands its lowest one to
 * the tail word as a carry. A static_assert checks code lengths before the arrays are exported.
 */
#include "codec/write/cavlc_tables.h"

#include <array>

#include "codec/core/cavlc_tables.h"

namespace {

// A code sequence: up to 32 bits, the first most significant.
struct bits {
  uint32_t code = 0;
  int len = 0;
  // Appending shifts earlier codes up: 01 and then 101 give 01101 with len 5. The length must
  // travel with the code, since leading zeros do not show in the value.
  constexpr void add(h264_vlc_code c) {
    code = code << c.len | c.code;
    len += c.len;
  }
};

constexpr int popcount(uint32_t x) {
  int n = 0;
  for (; x; x &= x - 1) ++n;
  return n;
}

// Rows are indexed by zeros_left - 1, and everything above 6 shares the last row. zeros_left must
// be at least 1, which the loop condition in add_runs ensures.
constexpr h264_vlc_code run_code(int zeros_left, int run) {
  return h264_cavlc_run_before[(zeros_left < 7 ? zeros_left : 7) - 1][run];
}

// Appends the run_before codes (7.3.5.3.2) of the coefficients at pos[0 ..
// n - 2], in decreasing position order, while zeros remain below them;
// zeros_left counts the zeros below pos[0].
constexpr void add_runs(bits& b, const int* pos, int n, int zeros_left) {
  // The last coefficient in pos gets no code here. In a head word its run depends on positions
  // below 9, so the tail word codes it.
  for (int i = 0; i + 1 < n && zeros_left > 0; ++i) {
    const int run = pos[i] - pos[i + 1] - 1;
    b.add(run_code(zeros_left, run));
    zeros_left -= run;
  }
}

constexpr std::array<uint16_t, H264ENC_CAVLC_TOKEN_CODES> make_token_codes() {
  std::array<uint16_t, H264ENC_CAVLC_TOKEN_CODES> t{};
  for (int cls = 0; cls < 5; ++cls)
    for (int tc = 1; tc <= (cls == 4 ? 4 : 16); ++tc)
      for (int t1 = 0; t1 <= (tc < 3 ? tc : 3); ++t1) {
        const h264_vlc_code c = h264_cavlc_coeff_token[cls][tc][t1];
        t[(cls * 16 + tc) * 4 + t1] = static_cast<uint16_t>(c.code << 8 | c.len);
      }
  return t;
}

constexpr std::array<uint32_t, 256> make_pos(int first) {
  std::array<uint32_t, 256> t{};
  for (int m = 0; m < 256; ++m) {
    uint32_t list = 0;
    int n = 0;
    // Mask 0b101 with first 15 gives positions 15 and 13, packed as 0xDF.
    for (int k = 0; k < 8; ++k)  // bit k: position first - k
      if (m >> k & 1) list |= static_cast<uint32_t>(first - k) << (4 * n++);
    t[m] = list;
  }
  return t;
}

constexpr std::array<uint32_t, H264ENC_CAVLC_RUN_HEAD> make_run_head() {
  std::array<uint32_t, H264ENC_CAVLC_RUN_HEAD> t{};
  for (int m = 0; m < 128; ++m) {
    int pos[7] = {}, n = 0;
    for (int k = 0; k < 7; ++k)  // bit k: position 15 - k
      if (m >> k & 1) pos[n++] = 15 - k;
    for (int tc = 0; tc < 16; ++tc) {
      uint32_t& e = t[m * 16 + tc];
      if (!n) {
        e = 7;
        continue;
      }
      // Stored even for the impossible pairs skipped below, which keep a code length of 0.
      e = static_cast<uint32_t>(pos[n - 1] - 9);
      // The lowest n positions of 9..15 carry n of tc coefficients, the
      // other tc - n lie below position 9.
      const int total_zeros = pos[0] + 1 - tc;
      if (tc < n || tc - n > 9 || total_zeros < 0) continue;
      // For positions 12, 10 and 3, total_zeros is 12 + 1 - 3 = 10. The head codes that and the
      // run of 1 between 12 and 10, then passes carry 1 for position 10.
      bits b;
      b.add(h264_cavlc_total_zeros[tc - 1][total_zeros]);
      add_runs(b, pos, n, total_zeros);
      e |= static_cast<uint32_t>(b.len) << 3 | b.code << 8;
    }
  }
  // Only the full mask reaches this index, 127 * 16 + 16. Its carry of 0 still matters, because
  // the tail look-up supplies the shift that joins the two position lists.
  t[128 * 16] = 0;  // TotalCoeff 16: position 9 is set
  return t;
}

constexpr std::array<uint32_t, 8 * 512> make_run_tail() {
  std::array<uint32_t, 8 * 512> t{};
  for (int carry = 0; carry < 8; ++carry)
    for (int m = 0; m < 512; ++m) {  // bit j: position 8 - j
      int pos[10] = {}, n = 0;
      if (carry < 7) pos[n++] = 9 + carry;
      for (int j = 0; j < 9; ++j)
        if (m >> j & 1) pos[n++] = 8 - j;
      const int below = popcount(static_cast<uint32_t>(m));
      bits b;
      if (carry == 7) {
        if (below) {
          const int total_zeros = pos[0] + 1 - below;
          b.add(h264_cavlc_total_zeros[below - 1][total_zeros]);
          add_runs(b, pos, n, total_zeros);
        }
      } else {
        // All 9 + carry places below the carried position that hold no coefficient are zeros. In
        // the example of positions 12, 10 and 3 that leaves 10 - 1 = 9, which equals the head's 10
        // less its run of 1.
        add_runs(b, pos, n, 9 + carry - below);
      }
      // Bit 0 of m is position 8, which pos_lo already lists, so the shift drops it from the
      // count.
      t[carry * 512 + m] = static_cast<uint32_t>(4 * popcount(static_cast<uint32_t>(m >> 1))) |
                           static_cast<uint32_t>(b.len) << 8 | b.code << 16;
    }
  return t;
}

constexpr std::array<uint32_t, 16> make_chroma_dc_runs() {
  std::array<uint32_t, 16> t{};
  for (int m = 1; m < 16; ++m) {
    int pos[4] = {}, n = 0;
    for (int i = 3; i >= 0; --i)
      if (m >> i & 1) pos[n++] = i;
    uint32_t fields = 0;
    for (int i = 0; i < n; ++i) fields |= static_cast<uint32_t>(pos[i]) << (2 * i);
    bits b;
    // Four coefficients leave no zeros, so the code stays empty with length 0.
    if (n < 4) {
      const int total_zeros = pos[0] + 1 - n;
      b.add(h264_cavlc_total_zeros_dc[n - 1][total_zeros]);
      add_runs(b, pos, n, total_zeros);
    }
    t[m] =
        static_cast<uint32_t>(n) | fields << 8 | static_cast<uint32_t>(b.len) << 16 | b.code << 24;
  }
  return t;
}

// suffixLength of a level state.
constexpr int suffix_length(int state) {
  return state == 0 ? 1 : state - 1;
}

constexpr std::array<uint32_t, 256 * 8> make_level_codes() {
  std::array<uint32_t, 256 * 8> t{};
  for (int lc = 0; lc < 256; ++lc)
    for (int state = 0; state < 8; ++state) {
      const int sl = suffix_length(state);
      int prefix, size, suffix;
      if (sl == 0 && lc < 14) {
        prefix = lc, size = 0, suffix = 0;
      } else if (sl == 0 && lc < 30) {
        prefix = 14, size = 4, suffix = lc - 14;
      } else if (sl > 0 && (lc >> sl) < 15) {
        // levelCode 37 at suffixLength 3 gives prefix 4 and suffix 5.
        prefix = lc >> sl, size = sl, suffix = lc & ((1 << sl) - 1);
      } else {  // the level_prefix 15 escape with its 12-bit suffix
        prefix = 15, size = 12, suffix = lc - (sl ? 15 << sl : 30);
      }
      int next;
      // In state 1 the code may or may not have been lowered by 2, so it cannot tell whether the
      // magnitude passes 3. write_token_and_levels tests the level itself and sets bit 0, turning
      // 2 into 3.
      if (state == 1)
        next = 2;
      else if (state == 0)
        next = lc >= 4 ? 3 : 2;  // the first level's code is lowered by 2 here
      else if (state == 7)
        next = 7;
      else
        next = (lc >> 1) + 1 > (3 << (state - 2)) ? state + 1 : state;
      // prefix + 1 counts the zeros with their terminating one, so the writer needs only (1 <<
      // size) + suffix in that many bits plus size.
      t[lc * 8 + state] = static_cast<uint32_t>(next) | static_cast<uint32_t>(prefix + 1) << 4 |
                          static_cast<uint32_t>(size) << 12 | static_cast<uint32_t>(suffix) << 16;
    }
  return t;
}

// These are constexpr because codes_fit reads four of them in a constant expression, which the
// exported constinit const arrays would not allow.
constexpr auto kTokenCodes = make_token_codes();
constexpr auto kPosLo = make_pos(15);
constexpr auto kPosHi = make_pos(7);
constexpr auto kRunHead = make_run_head();
constexpr auto kRunTail = make_run_tail();
constexpr auto kChromaDcRuns = make_chroma_dc_runs();
constexpr auto kLevelCodes = make_level_codes();

// The field widths of the layouts hold every code.
constexpr bool codes_fit() {
  for (uint32_t e : kRunHead)
    if ((e >> 3 & 31) > 24) return false;
  for (uint32_t e : kRunTail)
    if ((e >> 8 & 0xFF) > 13) return false;
  for (uint32_t e : kChromaDcRuns)
    if ((e >> 16 & 0xFF) > 8) return false;
  for (uint16_t w : kTokenCodes)
    if ((w >> 8) > 255 || (w & 0xFF) > 16) return false;
  return true;
}
static_assert(codes_fit(), "a code passes its field");

constexpr std::array<uint8_t, 17> make_nc_class() {
  std::array<uint8_t, 17> t{};
  for (int nc = 0; nc <= 16; ++nc) t[nc] = static_cast<uint8_t>(h264_cavlc_nc_class(nc));
  return t;
}

// Kept apart from the token table, where the TotalCoeff 0 slot of classes 1 to 4 holds TotalCoeff
// 16 of the class before.
constexpr std::array<uint16_t, 5> make_empty_codes() {
  std::array<uint16_t, 5> t{};
  for (int cls = 0; cls < 5; ++cls) {
    const h264_vlc_code c = h264_cavlc_coeff_token[cls][0][0];
    t[cls] = static_cast<uint16_t>(c.code << 8 | c.len);
  }
  return t;
}

}  // namespace

constinit const std::array<uint8_t, 17> h264enc_cavlc_nc_class = make_nc_class();
constinit const std::array<uint16_t, 5> h264enc_cavlc_empty_codes = make_empty_codes();
constinit const std::array<uint16_t, H264ENC_CAVLC_TOKEN_CODES> h264enc_cavlc_token_codes =
    kTokenCodes;
constinit const std::array<uint32_t, 256> h264enc_cavlc_pos_lo = kPosLo;
constinit const std::array<uint32_t, 256> h264enc_cavlc_pos_hi = kPosHi;
constinit const std::array<uint32_t, H264ENC_CAVLC_RUN_HEAD> h264enc_cavlc_run_head = kRunHead;
constinit const std::array<uint32_t, 8 * 512> h264enc_cavlc_run_tail = kRunTail;
constinit const std::array<uint32_t, 16> h264enc_cavlc_chroma_dc_runs = kChromaDcRuns;
constinit const std::array<uint32_t, 256 * 8> h264enc_cavlc_level_codes = kLevelCodes;
