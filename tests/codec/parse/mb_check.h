// What the parser round trips share: random macroblock syntax of every
// type for the model, and the comparison of a parsed macroblock's record,
// cache and side record with the syntax the model wrote.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/core/h264_result.h"
#include "codec/core/mb_info.h"
#include "codec/dsp/quant.h"
#include "codec/parse/cabac_residual.h"
#include "tests/codec/parse/mb_harness.h"
#include "tests/codec/parse/mb_model.h"

namespace mb_check {

using mb_harness::snapshot;
using mb_model::mb;
using mb_model::mb_kind;
using mb_model::pic_kind;
using mb_model::picture;
using mb_model::slice_kind;

// ------------------------------------------------------------ generator

inline int32_t rnd_level(std::mt19937& rng) {
  // Never 0. Three draws in four give a magnitude of 1 or 2 and the rest up to 20; about one in
  // forty is then replaced by anything up to 32767, which reaches the long escape codes and still
  // fits 16 bits with either sign.
  int32_t v = 1 + static_cast<int32_t>(rng() % (rng() % 4 ? 2 : 20));
  if (rng() % 40 == 0) v = 1 + static_cast<int32_t>(rng() % 32767);
  return rng() % 2 ? -v : v;
}

inline void rnd_levels(std::mt19937& rng, int32_t* l, int n, bool need_one) {
  // A density of 0 to 4 in eight leaves blocks from empty to about half full.
  const unsigned density = rng() % 5;
  for (int i = 0; i < n; i++) l[i] = rng() % 8 < density ? rnd_level(rng) : 0;
  if (need_one) {
    bool any = false;
    for (int i = 0; i < n; i++) any |= l[i] != 0;
    // Puts one level at a random place when the draw left none, for callers whose block must not
    // be empty.
    if (!any) l[rng() % n] = rnd_level(rng);
  }
}

inline int32_t rnd_mvd(std::mt19937& rng, bool field_vertical) {
  // Of 16 draws about 5 are zero, 7 lie within 4 of zero, 3 within 100, and 1 takes the whole
  // 16-bit range.
  const unsigned r = rng() % 16;
  int32_t v;
  if (r < 5)
    v = 0;
  else if (r < 12)
    v = static_cast<int32_t>(rng() % 9) - 4;
  else if (r < 15)
    v = static_cast<int32_t>(rng() % 200) - 100;
  else
    v = static_cast<int32_t>(rng() % 65536) - 32768;
  // A field macroblock's vertical difference doubles into frame units.
  if (field_vertical) v = std::max(-8191, std::min(8191, v));
  return v;
}

struct gen_params {
  slice_kind kind;
  bool pcm = true;  // allow I_PCM
  int force = -1;   // the mb_kind to generate, or -1 for any of the slice's
};

// Syntax of macroblock a of a slice of kind s (its field kind set).
inline void generate(std::mt19937& rng, picture& p, int a, slice_kind s, const gen_params& g) {
  mb& m = p.mbs[a];
  const bool field = m.field;
  unsigned r = rng() % 100;
  if (s == mb_model::I) {
    // With r from 0 to 99 this gives 45 % I_NXN, 45 % I_16X16 and 10 % I_PCM. Without I_PCM its
    // share goes to I_16X16, as it does in the other slice kinds.
    m.kind = r < 45 ? mb_model::I_NXN : r < 90 || !g.pcm ? mb_model::I_16X16 : mb_model::I_PCM;
  } else if (s == mb_model::P) {
    static const mb_kind k[5] = {mb_model::P_16X16, mb_model::P_16X8, mb_model::P_8X16,
                                 mb_model::P_8X8, mb_model::P_SKIP};
    m.kind = r < 12 ? (r < 5              ? mb_model::I_NXN
                       : r < 11 || !g.pcm ? mb_model::I_16X16
                                          : mb_model::I_PCM)
                    : k[rng() % 5];
  } else {
    static const mb_kind k[6] = {mb_model::B_DIRECT, mb_model::B_16X16, mb_model::B_16X8,
                                 mb_model::B_8X16,   mb_model::B_8X8,   mb_model::B_SKIP};
    m.kind = r < 10 ? (r < 5             ? mb_model::I_NXN
                       : r < 9 || !g.pcm ? mb_model::I_16X16
                                         : mb_model::I_PCM)
                    : k[rng() % 6];
  }
  // The forced kind is not checked against the slice kind, so the caller must pass one that the
  // slice can hold.
  if (g.force >= 0) m.kind = static_cast<mb_kind>(g.force);
  m.skip = m.kind == mb_model::P_SKIP || m.kind == mb_model::B_SKIP;
  if (m.skip) return;
  if (m.kind == mb_model::I_PCM) {
    for (uint8_t& v : m.pcm) v = static_cast<uint8_t>(rng());
    return;
  }
  // Bits 0 to 3 are the luma 8x8 blocks and the bits from 4 up the chroma value 0 to 2: luma 5
  // with chroma 2 is 5 | 2 << 4 = 37.
  m.cbp = static_cast<int>(rng() % 16) | static_cast<int>(rng() % 3) << 4;
  if (rng() % 4 == 0) m.cbp = 0;
  m.dqp = rng() % 3 ? 0 : static_cast<int>(rng() % 52) - 26;
  if (m.kind == mb_model::I_NXN) {
    m.t8x8 = p.transform_8x8 && rng() % 2;
    for (int i = 0; i < 16; i++) {
      m.prev_flag[i] = rng() % 2;
      m.rem[i] = static_cast<uint8_t>(rng() % 8);
    }
  }
  if (mb_model::is_intra(m.kind)) m.chroma_mode = static_cast<int>(rng() % 4);
  if (m.kind == mb_model::I_16X16) {
    m.i16_mode = static_cast<int>(rng() % 4);
    // The type of an Intra 16x16 macroblock can only say that all luma blocks have AC levels or
    // none has, so the pattern drawn above is replaced by one with luma 0 or 15.
    m.cbp = (rng() % 2 ? 15 : 0) | static_cast<int>(rng() % 3) << 4;
    for (int i = 0; i < 16; i++) rnd_levels(rng, m.luma[i], 15, false);
    rnd_levels(rng, m.dc_y, 16, false);
  }
  bool small = false;
  const bool mbaff_field = p.mbaff() && field;
  // A field macroblock of an MBAFF picture addresses the two fields of each reference frame
  // separately: with 2 frames the index runs from 0 to 3.
  auto count = [&](int l) { return mbaff_field ? 2 * p.num_ref[l] : p.num_ref[l]; };
  auto ref = [&](int l) { return static_cast<int>(rng() % count(l)); };
  if (m.kind == mb_model::P_8X8 || m.kind == mb_model::B_8X8) {
    for (int k = 0; k < 4; k++) {
      m.sub[k] = static_cast<int>(rng() % (s == mb_model::B ? 13 : 4));
      const mb_model::sub_type_info& st =
          s == mb_model::B ? mb_model::b_sub(m.sub[k]) : mb_model::p_sub(m.sub[k]);
      // Remembers a block split below 8x8, which rules out the 8x8 transform. Zero parts means
      // direct, which counts as split unless direct_8x8_inference is on.
      if (st.parts > 1 || (st.parts == 0 && !p.direct_8x8_inference)) small = true;
      // Both lists and all four parts are filled whatever the type uses. The checker compares only
      // those that the type codes.
      for (int l = 0; l < 2; l++) {
        m.ref_idx[l][k] = ref(l);
        for (int j = 0; j < 4; j++) {
          m.mvd[l][k][j][0] = rnd_mvd(rng, false);
          m.mvd[l][k][j][1] = rnd_mvd(rng, field);
        }
      }
    }
  } else if (!mb_model::is_intra(m.kind) && m.kind != mb_model::B_DIRECT) {
    for (int i = 0; i < 2; i++) {
      // Bit 0 stands for list 0 and bit 1 for list 1, so 3 predicts from both. P partitions have
      // list 0 only.
      m.codes[i] = s == mb_model::B ? 1 + static_cast<int>(rng() % 3) : 1;
      for (int l = 0; l < 2; l++) {
        m.ref_idx[l][i] = ref(l);
        m.mvd[l][i][0][0] = rnd_mvd(rng, false);
        m.mvd[l][i][0][1] = rnd_mvd(rng, field);
      }
    }
  }
  if (m.kind == mb_model::B_DIRECT && !p.direct_8x8_inference) small = true;
  // The flag is coded only when luma levels follow and no block is smaller than 8x8, so this has
  // to come after the pattern and the sub types are settled.
  if (!mb_model::is_intra(m.kind) && m.cbp_luma() && p.transform_8x8 && !small) m.t8x8 = rng() % 2;
  if (m.kind != mb_model::I_16X16) {
    for (int i = 0; i < 16; i++) rnd_levels(rng, m.luma[i], 16, false);
    // An 8x8 block gets at least one level because CABAC sends no coded_block_flag for it here:
    // once its pattern bit is set, it must hold a coefficient.
    for (int q = 0; q < 4; q++) rnd_levels(rng, m.luma8[q], 64, true);
  }
  for (int c = 0; c < 2; c++) {
    rnd_levels(rng, m.cdc[c], 4, false);
    for (int b = 0; b < 4; b++) rnd_levels(rng, m.cac[c][b], 15, false);
  }
}

// ------------------------------------------------------------ checks

inline uint32_t pack(int32_t x, int32_t y) {
  // x goes to the low half and y to the high half, each cut to 16 bits: (-1, 2) is 0x0002ffff.
  return (static_cast<uint32_t>(x) & 0xffff) | (static_cast<uint32_t>(y) << 16);
}
inline uint32_t cell_mvd(const h264_mb_list_grids* g, int col, int row) {
  return pack(g->mvd_grid[row][col][0], g->mvd_grid[row][col][1]);
}

// Collects differences as text in err and does not stop at the first, so one report shows all that
// is wrong with a macroblock. An empty err means that everything matched.
struct checker {
  const picture& p;
  slice_kind s;
  std::ostringstream err;

  // Both sides are widened to 64 bits, so signed and unsigned fields compare by value and bytes
  // print as numbers, not characters.
  template <typename A, typename B>
  void eq(const A& got, const B& want, const std::string& what) {
    if (static_cast<int64_t>(got) != static_cast<int64_t>(want))
      err << what << ": got " << static_cast<int64_t>(got) << " want " << static_cast<int64_t>(want)
          << "\n";
  }

  void residual(const mb& m, const snapshot& sn) {
    const h264_mb_record& r = sn.rec;
    const bool f = m.field;
    std::vector<int16_t> y(256, 0), c(128, 0), dy(16, 0),
        dc[2] = {std::vector<int16_t>(4, 0), std::vector<int16_t>(4, 0)};
    // Bits 0 to 15 of ymask are the 4x4 blocks in decoding order and bit 16 is the luma DC. In
    // cmask bits 0 to 3 are Cb AC, 4 to 7 Cr AC, and 8 and 9 the two DC blocks.
    uint32_t ymask = 0, cmask = 0;
    if (m.kind == mb_model::I_16X16) {
      for (int i = 0; i < 16; i++) {
        dy[(f ? h264_scan4x4_field : h264_scan4x4_frame)[i]] = static_cast<int16_t>(m.dc_y[i]);
        if (m.dc_y[i]) ymask |= 1u << 16;
      }
    }
    for (int b8 = 0; b8 < 4; b8++) {
      // The generator fills blocks without regard to the pattern. Those whose bit is clear were
      // not coded and must come out as zeros.
      if (!(m.cbp >> b8 & 1)) continue;
      if (m.t8x8) {
        // An 8x8 block marks all four of its 4x4 blocks: block 2 sets 0xf00.
        ymask |= 0xfu << (4 * b8);
        for (int i = 0; i < 64; i++)
          y[128 * (b8 >> 1) + 8 * (b8 & 1) + h264_cabac_scan8x8[f][i]] =
              static_cast<int16_t>(m.luma8[b8][i]);
        continue;
      }
      for (int j = 0; j < 4; j++) {
        const int n = 4 * b8 + j;
        // Column and row in units of 4x4 blocks. Block 6 has b8 = 1 and j = 2, so bx = 2 and by =
        // 1, and it starts at 64 + 8 = 72 in the 16-wide image.
        const int bx = 2 * (b8 & 1) + (j & 1), by = 2 * (b8 >> 1) + (j >> 1);
        const bool ac = m.kind == mb_model::I_16X16;
        // In an Intra 16x16 macroblock scan position 0 belongs to the separate DC block, so its 15
        // levels start at position 1.
        for (int i = 0; i < (ac ? 15 : 16); i++) {
          if (!m.luma[n][i]) continue;
          ymask |= 1u << n;
          y[64 * by + 4 * bx + h264_cabac_scan4x4[f][i + ac]] = static_cast<int16_t>(m.luma[n][i]);
        }
      }
    }
    const int chroma = m.cbp_chroma();
    // Chroma value 1 codes the DC levels only and 2 the AC levels as well; with 0 both images stay
    // zero.
    for (int pl = 0; pl < 2 && chroma; pl++) {
      for (int i = 0; i < 4; i++) {
        dc[pl][i] = static_cast<int16_t>(m.cdc[pl][i]);
        if (m.cdc[pl][i]) cmask |= 0x100u << pl;
      }
      for (int b = 0; b < 4 && chroma == 2; b++)
        for (int i = 0; i < 15; i++) {
          if (!m.cac[pl][b][i]) continue;
          cmask |= 1u << (4 * pl + b);
          c[8 * pl + 64 * (b >> 1) + 4 * (b & 1) + h264_cabac_scan4x4[f][i + 1]] =
              static_cast<int16_t>(m.cac[pl][b][i]);
        }
    }
    eq(r.cbf_y, ymask, "cbf_y");
    eq(r.cbf_c, cmask, "cbf_c");
    // The whole images are compared, zeros included, so a level put in the wrong place is reported
    // twice: where it is and where it is missing.
    for (int i = 0; i < 256; i++) eq(r.coef_y[i], y[i], "coef_y[" + std::to_string(i) + "]");
    for (int i = 0; i < 128; i++) eq(r.coef_c[i], c[i], "coef_c[" + std::to_string(i) + "]");
    for (int i = 0; i < 16; i++) eq(r.dc_y[i], dy[i], "dc_y[" + std::to_string(i) + "]");
    for (int i = 0; i < 4; i++) {
      eq(r.dc_cb[i], dc[0][i], "dc_cb");
      eq(r.dc_cr[i], dc[1][i], "dc_cr");
    }
  }

  // The reference byte and mvd cell a partition leaves.
  uint8_t ref_byte(const mb& m, int r) const { return static_cast<uint8_t>(m.field ? r : 2 * r); }
  // Field vectors are kept in frame units: a coded (3, -5) is stored as (3, -10) in a field
  // macroblock and unchanged in a frame one.
  uint32_t mvd_cell(const mb& m, const int32_t* v) const {
    return pack(v[0], m.field ? 2 * v[1] : v[1]);
  }

  void inter(const mb& m, const snapshot& sn) {
    const h264_mb_record& r = sn.rec;
    const h264_mb_info& info = sn.info.base;
    const bool b = s == mb_model::B;
    auto grids = [&](int l) { return l ? &sn.cache.l1 : &sn.cache.l0; };
    if (m.kind == mb_model::P_8X8 || m.kind == mb_model::B_8X8) {
      for (int k = 0; k < 4; k++) {
        eq(r.sub_type[k], m.sub[k], "sub_mb_type " + std::to_string(k));
        const mb_model::sub_type_info& st =
            b ? mb_model::b_sub(m.sub[k]) : mb_model::p_sub(m.sub[k]);
        // A direct block codes neither reference nor vector, so only its type can be compared.
        if (st.parts == 0) continue;
        eq(r.part[k], st.shape, "part " + std::to_string(k));
        if (b) eq(r.pred_flags[k], st.lists, "pred_flags " + std::to_string(k));
        // The block's top-left cell, index 0 of the grids being outside the macroblock: block 3
        // starts at column 3, row 3.
        const int tx = 1 + 2 * (k & 1), ty = 1 + 2 * (k >> 1);
        for (int l = 0; l < (b ? 2 : 1); l++) {
          const std::string w = "list " + std::to_string(l) + " block " + std::to_string(k);
          if (!(st.lists >> l & 1)) {
            eq(info.ref[l][k], 130, "ref " + w);
            continue;
          }
          // Frame references are stored doubled: index 3 becomes 6 in a frame macroblock and stays
          // 3 in a field one.
          eq(info.ref[l][k], ref_byte(m, m.ref_idx[l][k]), "ref " + w);
          // The cell each sub-partition's mvd was decoded into.
          static const int into[4][4][2] = {
              {{1, 1}}, {{1, 0}, {1, 1}}, {{0, 1}, {1, 1}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
          for (int j = 0; j < st.parts; j++) {
            // Shapes 3 to 6 index the table from 0. The second 4x8 part of block 1 has c = {1, 1}
            // and tx = 3, ty = 1, so its cell is column 4, row 2.
            const int* c = into[st.shape - 3][j];
            eq(cell_mvd(grids(l), tx + c[0], ty + c[1]), mvd_cell(m, m.mvd[l][k][j]),
               "mvd " + w + " part " + std::to_string(j));
          }
        }
      }
      return;
    }
    if (m.kind == mb_model::B_DIRECT) return;
    const int n = m.kind == mb_model::P_16X16 || m.kind == mb_model::B_16X16 ? 1 : 2;
    const bool h = m.kind == mb_model::P_16X8 || m.kind == mb_model::B_16X8;
    const int part = n == 1 ? 0 : h ? 1 : 2;
    for (int k = 0; k < 4; k++) eq(r.part[k], part, "part");
    for (int i = 0; i < n; i++) {
      const int code = b ? m.codes[i] : 1;
      // The flags are kept at the first 8x8 block of a partition: 0 and 2 for 16x8, 0 and 1 for
      // 8x16.
      if (b) eq(r.pred_flags[i * (h ? 2 : 1)], code, "pred_flags");
      // The 8x8 blocks of the partition and its decode cell.
      const int blocks[3][2][2] = {{{0, 3}}, {{0, 1}, {2, 3}}, {{0, 2}, {1, 3}}};
      const int cells[3][2][2] = {{{4, 4}}, {{4, 2}, {4, 4}}, {{2, 4}, {4, 4}}};
      for (int l = 0; l < (b ? 2 : 1); l++) {
        const std::string w = "list " + std::to_string(l) + " partition " + std::to_string(i);
        const uint8_t want = code >> l & 1 ? ref_byte(m, m.ref_idx[l][i]) : 130;
        if (n == 1) {
          for (int k = 0; k < 4; k++) eq(info.ref[l][k], want, "ref " + w);
        } else {
          for (int k : blocks[part][i]) eq(info.ref[l][k], want, "ref " + w);
        }
        const int* c = cells[part][i];
        // The cell is the partition's bottom-right one. A list that the partition does not use
        // must leave a zero difference there, not the value of an earlier macroblock.
        eq(cell_mvd(grids(l), c[0], c[1]), code >> l & 1 ? mvd_cell(m, m.mvd[l][i][0]) : 0u,
           "mvd " + w);
      }
    }
  }

  void mb_check(const mb& m, const snapshot& sn) {
    const uint32_t f = sn.cache.flags;
    const h264_mb_record& r = sn.rec;
    eq((f & H264_MB_FIELD) != 0, m.field, "field macroblock");
    eq((f & H264_MB_FRAME) != 0, !m.field, "frame macroblock");
    eq((f & H264_MB_NOT_SKIP) == 0, m.skip, "skipped");
    eq((f & H264_MB_INTRA) != 0, mb_model::is_intra(m.kind), "intra");
    eq(r.qp, m.qp, "qp");
    eq(sn.info.base.flags, f, "side record flags");
    if (m.skip) {
      eq(r.cbf_y | r.cbf_c, 0, "skip masks");
      eq((f & H264_MB_NOT_SKIP_DIRECT) != 0, 0, "skip type");
      return;
    }
    // The record keeps only whether the delta was nonzero. Without residual no delta is coded, so
    // a value drawn by the generator must not count.
    eq(r.dqp, m.has_residual() && m.dqp != 0, "qp_delta_nz");
    if (m.kind == mb_model::I_PCM) {
      eq(r.intra_kind, 4, "intra_kind");
      eq(f & 0x9000u, 0x1000u, "I_PCM type");
      const uint8_t* yb = reinterpret_cast<const uint8_t*>(r.coef_y);
      const uint8_t* cb = reinterpret_cast<const uint8_t*>(r.coef_c);
      for (int i = 0; i < 256; i++) eq(yb[32 * (i / 16) + i % 16], m.pcm[i], "pcm luma");
      for (int i = 0; i < 64; i++) {
        eq(cb[32 * (i / 8) + i % 8], m.pcm[256 + i], "pcm cb");
        eq(cb[32 * (i / 8) + 8 + i % 8], m.pcm[320 + i], "pcm cr");
      }
      return;
    }
    // The flags hold chroma as two bits, DC and AC, so a pattern of 37 (luma 5, chroma 2) appears
    // as 0x35.
    eq((f >> 16) & 0x3f,
       (m.cbp & 15) | (m.cbp_chroma() ? 0x10 : 0) | (m.cbp_chroma() == 2 ? 0x20 : 0),
       "coded_block_pattern");
    eq((f & H264_MB_8X8) != 0, m.t8x8, "transform_size_8x8_flag");
    eq((f & H264_MB_NOT_SKIP_DIRECT) == 0, m.kind == mb_model::B_DIRECT, "B_Direct_16x16");
    if (mb_model::is_intra(m.kind)) {
      eq(r.chroma_mode, m.chroma_mode, "intra_chroma_pred_mode");
      eq((f & H264_MB_I16X16) != 0, m.kind == mb_model::I_16X16, "Intra 16x16");
      if (m.kind == mb_model::I_16X16) {
        eq(r.intra16_mode, m.i16_mode, "Intra16x16PredMode");
        eq(r.intra_kind, 2, "intra_kind");
      } else {
        eq(r.intra_kind, m.t8x8 ? 1 : 0, "intra_kind");
        for (int i = 0; i < (m.t8x8 ? 4 : 16); i++) {
          eq(r.prev_flag[i], m.prev_flag[i], "prev_intra_pred_mode_flag " + std::to_string(i));
          // The remaining mode is in the stream only when the flag is 0; otherwise rem_mode has
          // nothing to be compared with.
          if (!m.prev_flag[i])
            eq(r.rem_mode[i], m.rem[i], "rem_intra_pred_mode " + std::to_string(i));
        }
      }
      for (int l = 0; l < 2; l++)
        for (int k = 0; k < 4; k++) eq(sn.info.base.ref[l][k], 130, "intra reference byte");
    } else {
      inter(m, sn);
    }
    if (m.has_residual())
      residual(m, sn);
    else
      eq(r.cbf_y | r.cbf_c, 0, "masks without residual");
  }
};

// Writes, parses and checks the slices of p, which start at the addresses
// of firsts (the last entry is the end); every macroblock's syntax is set
// (slice, field and the rest). fail_at: the address whose parse must fail
// with H264_ERR_INVALID_FORMAT, ending its slice there. Returns the first
// fault, or an empty string.
inline std::string run(picture& p, const mb_harness::slice_params& sp,
                       const std::vector<int>& firsts, int fail_at = -1) {
  // An MBAFF slice is written in pairs, with a as the top address, so the entries of firsts must
  // be even there.
  const int step = p.mbaff() ? 2 : 1;
  // One environment serves all slices, so a later slice is parsed with what the earlier ones left
  // in it.
  mb_harness::decode_env env(p, sp);
  std::vector<snapshot> snaps(p.mbs.size());
  for (size_t si = 0; si + 1 < firsts.size(); si++) {
    const int first = firsts[si], end = firsts[si + 1];
    mb_model::slice_writer w(p, sp.kind, sp.idc, sp.qp);
    for (int a = first; a < end; a += step) w.write(a, a + step >= end);
    const int32_t end_word = env.parse(p, sp, first, w.data(), &snaps);
    std::ostringstream where;
    where << "slice " << si << " (" << first << ".." << end << ") of " << p.w << "x" << p.h << ": ";
    checker ck{p, sp.kind, {}};
    for (int a = first; a < end; a++) {
      const snapshot& s = snaps[a];
      if (!s.seen) return where.str() + "macroblock " + std::to_string(a) + " not parsed";
      // Dividing by step makes either address of an MBAFF pair match: with fail_at 5 the loop
      // stops at address 4. The macroblocks before it have been checked by then, and later slices
      // are not run.
      if (fail_at >= 0 && a / step == fail_at / step) {
        ck.eq(s.result, H264_ERR_INVALID_FORMAT, "result");
        ck.eq(end_word, 2, "end word");
        if (!ck.err.str().empty()) return where.str() + ck.err.str();
        return "";
      }
      // The last macroblock of a slice reports the end of data and the others 0. In MBAFF the
      // result is compared only at the odd address, where the pair is complete.
      const int32_t want = a + step >= end ? H264_ERR_NO_MORE_DATA : 0;
      if (step == 1 || a % 2) ck.eq(s.result, want, "result");
      ck.mb_check(p.mbs[a], s);
      if (!ck.err.str().empty())
        return where.str() + "macroblock " + std::to_string(a) + " (kind " +
               std::to_string(int{p.mbs[a].kind}) + ")\n" + ck.err.str();
    }
    // 1 is the end word of a slice parsed to its end, and 2, above, that of one stopped by an
    // error.
    if (end_word != 1) return where.str() + "end word " + std::to_string(end_word);
    // A bin decoded with another context than the one written leaves both
    // contexts' states apart even where the values happened to agree.
    for (int i = 0; i < kH264NumContexts; i++)
      if (env.contexts[i] != w.contexts()[i])
        return where.str() + "state of ctxIdx " + std::to_string(i) + ": got " +
               std::to_string(env.contexts[i]) + " want " + std::to_string(w.contexts()[i]);
    // Up to 7 bits may remain, the rest of the last byte. More would mean that the parser stopped
    // early, and a negative count that it read past the end.
    if (env.left_bits < 0 || env.left_bits > 7)
      return where.str() + std::to_string(env.left_bits) + " bits left after the slice";
  }
  return "";
}

}  // namespace mb_check
