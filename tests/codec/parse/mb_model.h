// A model of CABAC slice data in the standard's own terms, for the parser
// round trips: macroblocks as syntax (mb_type, sub_mb_type, patterns,
// reference indices, mvds, levels), the neighbour derivation of 6.4.12
// (Table 6-4 for MBAFF frames) and the ctxIdxInc rules of 9.3.3.1, written
// through the test's own CABAC writer. It knows nothing of the parser's
// caches, grids or markers; a context it derives differently from the
// parser desynchronises the engine.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/codec/parse/cabac_writer.h"

namespace mb_model {

enum class pic_kind { frame, field, mbaff };
enum slice_kind { P = 0, B = 1, I = 2 };

enum mb_kind : uint8_t {
  I_NXN,
  I_16X16,
  I_PCM,
  P_SKIP,
  P_16X16,
  P_16X8,
  P_8X16,
  P_8X8,
  B_SKIP,
  B_DIRECT,
  B_16X16,
  B_16X8,
  B_8X16,
  B_8X8,
};

inline bool is_intra(mb_kind k) {
  return k <= I_PCM;
}

// B sub_mb_type (Table 7-18): partitions (1, 2 or 4; 0 direct), their shape
// (3 8x8, 4 8x4, 5 4x8, 6 4x4) and list use (bit 0 list 0, bit 1 list 1).
struct sub_type_info {
  int parts, shape, lists;
};
inline const sub_type_info& b_sub(int t) {
  static const sub_type_info k[13] = {{0, 0, 0}, {1, 3, 1}, {1, 3, 2}, {1, 3, 3}, {2, 4, 1},
                                      {2, 5, 1}, {2, 4, 2}, {2, 5, 2}, {2, 4, 3}, {2, 5, 3},
                                      {4, 6, 1}, {4, 6, 2}, {4, 6, 3}};
  return k[t];
}
// P sub_mb_type 0..3: 8x8, 8x4, 4x8, 4x4.
inline const sub_type_info& p_sub(int t) {
  static const sub_type_info k[4] = {{1, 3, 1}, {2, 4, 1}, {2, 5, 1}, {4, 6, 1}};
  return k[t];
}

// One macroblock: what is coded, and what decoding it leaves for the
// contexts of later ones.
struct mb {
  int slice = -1;  // -1: not in any slice (yet)
  bool skip = false;
  bool field = false;  // field macroblock (field pictures; MBAFF field pairs)
  mb_kind kind = I_NXN;
  bool t8x8 = false;
  uint8_t prev_flag[16] = {}, rem[16] = {};
  int chroma_mode = 0;
  int i16_mode = 0;
  int cbp = 0;  // luma bits 0-3, chroma (0..2) << 4
  int dqp = 0;
  int codes[2] = {1, 1};  // B 16x16, 16x8, 8x16: list use per partition
  int sub[4] = {};
  int ref_idx[2][4] = {};        // per partition or 8x8 block
  int32_t mvd[2][4][4][2] = {};  // [list][partition or block][sub-partition][comp]
  int32_t dc_y[16] = {};
  int32_t luma[16][16] = {};  // per 4x4 block in decoding order; Intra16x16 AC: 0..14
  int32_t luma8[4][64] = {};
  int32_t cdc[2][4] = {};
  int32_t cac[2][4][15] = {};
  uint8_t pcm[384] = {};

  // Left by decoding, for later contexts: 4x4 blocks in raster order.
  int qp = 0;
  uint8_t cbf4[16] = {};
  bool cbf_dc_y = false, cbf_dc_c[2] = {};
  uint8_t cbf_cac[2][4] = {};
  int8_t ref4[2][16] = {};  // refIdx; -1 where the list is not used
  bool direct4[16] = {};
  int32_t mvd4[2][16][2] = {};

  int cbp_luma() const { return cbp & 15; }
  int cbp_chroma() const { return cbp >> 4; }
  // Residual is read (mb_qp_delta present).
  bool has_residual() const { return kind == I_16X16 || (!skip && kind != I_PCM && cbp); }
};

// mb_type of Tables 7-11 (I), 7-13 (P) and 7-14 (B) for a macroblock's kind.
inline int i_type(const mb& m) {
  if (m.kind == I_NXN) return 0;
  if (m.kind == I_PCM) return 25;
  return 1 + m.i16_mode + 4 * m.cbp_chroma() + (m.cbp_luma() ? 12 : 0);
}
inline int p_type(const mb& m) {
  return m.kind == P_16X16 ? 0 : m.kind == P_16X8 ? 1 : m.kind == P_8X16 ? 2 : 3;
}
inline int b_type(const mb& m) {
  static const int pairs[9][2] = {{1, 1}, {2, 2}, {1, 2}, {2, 1}, {1, 3},
                                  {2, 3}, {3, 1}, {3, 2}, {3, 3}};
  switch (m.kind) {
    case B_DIRECT:
      return 0;
    case B_16X16:
      return m.codes[0];
    case B_16X8:
    case B_8X16:
      for (int i = 0; i < 9; i++)
        if (pairs[i][0] == m.codes[0] && pairs[i][1] == m.codes[1])
          return 4 + 2 * i + (m.kind == B_8X16);
      return -1;
    default:
      return 22;
  }
}

// ------------------------------------------------------------ bin strings
// Table 9-36: mb_type of I slices (the intra suffixes of P and B slices);
// bin 1 is the terminate bin.
inline const char* i_bins(int mb_type) {
  static const char* k[26] = {"0",       "100000",  "100001",  "100010",  "100011",  "1001000",
                              "1001001", "1001010", "1001011", "1001100", "1001101", "1001110",
                              "1001111", "101000",  "101001",  "101010",  "101011",  "1011000",
                              "1011001", "1011010", "1011011", "1011100", "1011101", "1011110",
                              "1011111", "11"};
  return k[mb_type];
}
// Table 9-37: P mb_type 0..3 (the prefix; 1 then an I string for intra).
inline const char* p_bins(int mb_type) {
  static const char* k[4] = {"000", "011", "010", "001"};
  return k[mb_type];
}
// Table 9-37: B mb_type 0..22 (111101 then an I string for intra).
inline const char* b_bins(int mb_type) {
  static const char* k[23] = {"0",       "100",     "101",     "110000",  "110001",  "110010",
                              "110011",  "110100",  "110101",  "110110",  "110111",  "111110",
                              "1110000", "1110001", "1110010", "1110011", "1110100", "1110101",
                              "1110110", "1110111", "1111000", "1111001", "111111"};
  return k[mb_type];
}
// Table 9-38: sub_mb_type of P (0..3) and B (0..12).
inline const char* p_sub_bins(int t) {
  static const char* k[4] = {"1", "00", "011", "010"};
  return k[t];
}
inline const char* b_sub_bins(int t) {
  static const char* k[13] = {"0",      "100",    "101",    "11000",  "11001", "11010", "11011",
                              "111000", "111001", "111010", "111011", "11110", "11111"};
  return k[t];
}

// A located neighbour: the macroblock and the location inside it.
struct located {
  const mb* m = nullptr;
  int x = 0, y = 0;
};

struct picture {
  pic_kind kind = pic_kind::frame;
  int w = 0, h = 0;         // macroblocks (MBAFF: h even, h / 2 pair rows)
  int num_ref[2] = {1, 1};  // num_ref_idx_active per list (frame units)
  bool transform_8x8 = false;
  bool direct_8x8_inference = true;
  std::vector<mb> mbs;  // by address: frame and field pictures raster; MBAFF 2 x pair + bottom

  bool mbaff() const { return kind == pic_kind::mbaff; }
  // Address of the macroblock at column x, row y (frame rows in MBAFF).
  int addr(int x, int y) const { return mbaff() ? 2 * ((y / 2) * w + x) + (y & 1) : y * w + x; }
  int col(int a) const { return mbaff() ? (a / 2) % w : a % w; }
  int row(int a) const { return mbaff() ? 2 * ((a / 2) / w) + (a & 1) : a / w; }

  // A macroblock decoded before cur in its slice (one slice group: by
  // address).
  const mb* avail(int a, int cur) const {
    if (a < 0 || a >= static_cast<int>(mbs.size()) || a >= cur) return nullptr;
    return mbs[a].slice == mbs[cur].slice ? &mbs[a] : nullptr;
  }
  // MBAFF: the top macroblock of the pair left of / above cur's pair.
  const mb* pair_left(int cur) const {
    const int p = cur / 2;
    return p % w ? avail(2 * (p - 1), cur) : nullptr;
  }
  const mb* pair_up(int cur) const {
    const int p = cur / 2;
    return p >= w ? avail(2 * (p - w), cur) : nullptr;
  }

  // 6.4.12 for the left (xN < 0, 0 <= yN < maxH) and upper (yN < 0,
  // 0 <= xN < maxW) neighbour locations and those inside cur; frame_mb is
  // cur's kind (MBAFF, inferred before mb_field_decoding_flag is known).
  located locate(int cur, int xN, int yN, int maxW, int maxH, bool frame_mb) const {
    const int x = col(cur);
    if (xN >= 0 && yN >= 0) return {&mbs[cur], xN, yN};
    if (!mbaff()) {
      const int y = row(cur);
      const mb* n =
          xN < 0 ? (x ? avail(cur - 1, cur) : nullptr) : (y ? avail(cur - w, cur) : nullptr);
      if (!n) return {};
      return {n, (xN + maxW) % maxW, (yN + maxH) % maxH};
    }
    // Table 6-4: mbAddrA / mbAddrB are the top macroblocks of the pairs.
    const bool top = (cur & 1) == 0;
    const mb* n = nullptr;
    int yM = yN;
    if (xN < 0) {
      const mb* a = pair_left(cur);
      if (!a) return {};
      const mb* a1 = a + 1;
      const bool a_frame = !a->field;
      if (frame_mb) {
        if (top) {
          if (a_frame)
            n = a, yM = yN;
          else
            n = yN % 2 == 0 ? a : a1, yM = yN >> 1;
        } else {
          if (a_frame)
            n = a1, yM = yN;
          else
            n = yN % 2 == 0 ? a : a1, yM = (yN + maxH) >> 1;
        }
      } else {
        if (top) {
          if (a_frame) {
            if (yN < maxH / 2)
              n = a, yM = yN << 1;
            else
              n = a1, yM = (yN << 1) - maxH;
          } else {
            n = a, yM = yN;
          }
        } else {
          if (a_frame) {
            if (yN < maxH / 2)
              n = a, yM = (yN << 1) + 1;
            else
              n = a1, yM = (yN << 1) + 1 - maxH;
          } else {
            n = a1, yM = yN;
          }
        }
      }
    } else {
      if (frame_mb && !top) {
        n = &mbs[cur - 1], yM = yN;
      } else {
        const mb* b = pair_up(cur);
        if (!b) return {};
        if (frame_mb || !top) {
          n = b + 1, yM = yN;
        } else if (!b->field) {
          n = b + 1, yM = 2 * yN;
        } else {
          n = b, yM = yN;
        }
      }
    }
    return {n, (xN + maxW) % maxW, (yM + maxH) % maxH};
  }
};

// ------------------------------------------------------------ the writer

class slice_writer {
 public:
  slice_writer(picture& p, slice_kind s, int idc, int qp)
      : pic_(p), kind_(s), w_(s == I, idc, qp), qp_(qp) {}

  // Writes macroblock (MBAFF: pair) at address a; last ends the slice.
  void write(int a, bool last) {
    if (pic_.mbaff()) {
      write_pair(a);
    } else {
      mb& m = pic_.mbs[a];
      m.field = pic_.kind == pic_kind::field;
      if (kind_ != I) skip_flag(a, !m.field);
      if (!m.skip)
        layer(a);
      else
        skipped(a);
    }
    if (last)
      data_ = w_.finish();
    else
      w_.more();
  }
  const std::vector<uint8_t>& data() const { return data_; }
  // The context states after the last bin written.
  const uint8_t* contexts() { return w_.state()->contexts; }

 private:
  using writer = cabac_test::writer;

  void dec(int ctx, int b) { w_.decision(ctx, b); }
  int off(const char* e) const { return cabac_test::offsets()(e); }

  // ---------------------------------------------------------- slice_data
  // The field decoding flag inferred for a pair without one (7.4.4).
  bool inferred_field(int top) const {
    if (const mb* a = pic_.pair_left(top)) return a->field;
    if (const mb* b = pic_.pair_up(top)) return b->field;
    return false;
  }

  // A pair (7.3.4): the top's mb_skip_flag before mb_field_decoding_flag is
  // known (its contexts take the inferred kind), the flag with the first
  // coded macroblock of the pair, end_of_slice_flag after the bottom only.
  // t.field holds the pair's chosen kind; a pair with both macroblocks
  // skipped takes the inferred one.
  void write_pair(int top) {
    mb& t = pic_.mbs[top];
    mb& b = pic_.mbs[top + 1];
    const bool chosen = t.field;
    if (kind_ == I) {
      t.field = b.field = chosen;
      field_flag(top, chosen);
      layer(top);
      layer(top + 1);
      return;
    }
    const bool inferred = inferred_field(top);
    const bool kind = t.skip && b.skip ? inferred : chosen;
    t.field = b.field = inferred;
    skip_flag(top, !inferred);
    if (t.skip) {
      skipped(top);
    } else {
      field_flag(top, kind);
      t.field = b.field = kind;
      layer(top);
    }
    skip_flag(top + 1, !b.field);
    if (!b.skip && t.skip) field_flag(top, kind);
    t.field = b.field = kind;
    if (b.skip)
      skipped(top + 1);
    else
      layer(top + 1);
  }

  void skip_flag(int a, bool frame_mb) {
    const located l = pic_.locate(a, -1, 0, 16, 16, frame_mb);
    const located u = pic_.locate(a, 0, -1, 16, 16, frame_mb);
    const int inc = (l.m && !l.m->skip) + (u.m && !u.m->skip);
    dec((kind_ == P ? off("mb_skip_flag_P") : off("mb_skip_flag_B")) + inc, pic_.mbs[a].skip);
  }

  void field_flag(int top, bool field) {
    const mb* a = pic_.pair_left(top);
    const mb* b = pic_.pair_up(top);
    dec(off("mb_field_decoding_flag") + (a && a->field) + (b && b->field), field);
  }

  // A skipped macroblock: its QP and what later contexts see.
  void skipped(int a) {
    mb& m = pic_.mbs[a];
    m.qp = qp_;
    m.dqp = 0;
    m.cbp = 0;
    for (int i = 0; i < 16; i++) {
      m.direct4[i] = m.kind == B_SKIP;
      m.ref4[0][i] = 0;
      m.ref4[1][i] = m.kind == B_SKIP ? 0 : -1;
    }
    prev_ = a;
  }

  // ---------------------------------------------------------- neighbours
  bool frame_mb(int a) const { return !pic_.mbs[a].field; }
  located left(int a, int x, int y, int maxW = 16) const {
    return pic_.locate(a, x - 1, y, maxW, maxW, frame_mb(a));
  }
  located up(int a, int x, int y, int maxW = 16) const {
    return pic_.locate(a, x, y - 1, maxW, maxW, frame_mb(a));
  }

  // ---------------------------------------------------------- mb_type
  // The intra bin string (Table 9-36) with bin 0 at ctx c0, bin 1 the
  // terminate bin, the rest at offset o by Table 9-39: ctxIdxInc 3, 4,
  // (b3 != 0) ? 5 : 6, (b3 != 0) ? 6 : 7, 7 in I slices (9.3.3.1.2); 1, 2,
  // (b3 != 0) ? 2 : 3, 3 in the suffixes of P and B slices.
  void intra_bins(const char* s, int c0, int o, bool suffix) {
    dec(c0, s[0] - '0');
    if (!s[1]) return;
    w_.terminate(s[1] - '0');
    for (int i = 2; s[i]; i++) {
      const bool b3 = s[3] != '0';
      int inc;
      if (!suffix)
        inc = i == 2 ? 3 : i == 3 ? 4 : i == 4 ? (b3 ? 5 : 6) : i == 5 ? (b3 ? 6 : 7) : 7;
      else
        inc = i == 2 ? 1 : i == 3 ? 2 : i == 4 ? (b3 ? 2 : 3) : 3;
      dec(o + inc, s[i] - '0');
    }
  }

  void mb_type(int a) {
    const mb& m = pic_.mbs[a];
    const located l = left(a, 0, 0), u = up(a, 0, 0);
    if (kind_ == I) {
      const int inc = (l.m && l.m->kind != I_NXN) + (u.m && u.m->kind != I_NXN);
      intra_bins(i_bins(i_type(m)), off("mb_type_I") + inc, off("mb_type_I"), false);
      return;
    }
    if (kind_ == P) {
      const int o = off("mb_type_P_prefix");
      if (is_intra(m.kind)) {
        dec(o, 1);
        const int so = off("mb_type_P_suffix");
        intra_bins(i_bins(i_type(m)), so, so, true);
        return;
      }
      // binIdx 1: ctxIdxInc 1; 2: (b1 != 1) ? 2 : 3 (9.3.3.1.2).
      const char* s = p_bins(p_type(m));
      dec(o, s[0] - '0');
      dec(o + 1, s[1] - '0');
      dec(o + (s[1] != '1' ? 2 : 3), s[2] - '0');
      return;
    }
    auto cond = [](const mb* n) { return n && n->kind != B_SKIP && n->kind != B_DIRECT; };
    // binIdx 0: the neighbours; 1: 3; 2: (b1 != 0) ? 4 : 5 (9.3.3.1.2); later 5.
    const char* s = is_intra(m.kind) ? "111101" : b_bins(b_type(m));
    const int o = off("mb_type_B_prefix");
    for (int i = 0; s[i]; i++) {
      const int inc = i == 0   ? cond(l.m) + cond(u.m)
                      : i == 1 ? 3
                      : i == 2 ? (s[1] != '0' ? 4 : 5)
                               : 5;
      dec(o + inc, s[i] - '0');
    }
    if (is_intra(m.kind)) {
      const int so = off("mb_type_B_suffix");
      intra_bins(i_bins(i_type(m)), so, so, true);
    }
  }

  // ---------------------------------------------------------- macroblock_layer
  void layer(int a) {
    mb& m = pic_.mbs[a];
    mb_type(a);
    for (int i = 0; i < 16; i++) {
      m.ref4[0][i] = m.ref4[1][i] = -1;
      m.direct4[i] = false;
    }
    if (m.kind == I_PCM) {
      w_.pcm(m.pcm, 384);
      m.qp = qp_;
      m.dqp = 0;
      m.cbp = 0x2f;
      prev_ = a;
      return;
    }
    bool small = false;
    if (m.kind == P_8X8 || m.kind == B_8X8) {
      small = sub_mb_pred(a);
    } else {
      if (m.kind == I_NXN && pic_.transform_8x8) t8x8_flag(a, m.t8x8);
      mb_pred(a);
    }
    if (m.kind == B_DIRECT && !pic_.direct_8x8_inference) small = true;
    if (m.kind != I_16X16) {
      coded_block_pattern(a);
      if (m.cbp_luma() && pic_.transform_8x8 && m.kind != I_NXN && !small)
        t8x8_flag(a, m.t8x8);
      else if (m.kind != I_NXN)
        m.t8x8 = false;
    }
    if (m.has_residual()) {
      qp_delta(a);
      residual(a);
    } else {
      m.qp = qp_;
      m.dqp = 0;
    }
    prev_ = a;
  }

  void t8x8_flag(int a, bool v) {
    const located l = left(a, 0, 0), u = up(a, 0, 0);
    dec(off("transform_size_8x8_flag") + (l.m && l.m->t8x8) + (u.m && u.m->t8x8), v);
  }

  void mb_pred(int a) {
    mb& m = pic_.mbs[a];
    if (is_intra(m.kind)) {
      if (m.kind == I_NXN) {
        for (int i = 0; i < (m.t8x8 ? 4 : 16); i++) {
          dec(off("prev_intra_pred_mode_flag"), m.prev_flag[i]);
          if (!m.prev_flag[i])
            for (int k = 0; k < 3; k++) dec(off("rem_intra_pred_mode"), (m.rem[i] >> k) & 1);
        }
      }
      const located l = left(a, 0, 0), u = up(a, 0, 0);
      auto cond = [](const mb* n) {
        return n && is_intra(n->kind) && n->kind != I_PCM && n->chroma_mode != 0;
      };
      const int o = off("intra_chroma_pred_mode");
      w_.unary(m.chroma_mode, 3, [&](int i) { return o + (i == 0 ? cond(l.m) + cond(u.m) : 3); });
      return;
    }
    if (m.kind == B_DIRECT) {
      for (bool& d : m.direct4) d = true;
      for (int l = 0; l < 2; l++)
        for (int8_t& r : m.ref4[l]) r = 0;
      return;
    }
    // Partitions: (x, y, w, h) in 4x4 blocks.
    const int n = m.kind == P_16X16 || m.kind == B_16X16 ? 1 : 2;
    const bool h16x8 = m.kind == P_16X8 || m.kind == B_16X8;
    auto part = [&](int i, int& x, int& y, int& pw, int& ph) {
      if (n == 1) {
        x = y = 0, pw = ph = 4;
      } else if (h16x8) {
        x = 0, y = 2 * i, pw = 4, ph = 2;
      } else {
        x = 2 * i, y = 0, pw = 2, ph = 4;
      }
    };
    auto uses = [&](int i, int l) { return kind_ == P ? l == 0 : (m.codes[i] >> l & 1) != 0; };
    for (int i = 0; i < n; i++) {
      int x, y, pw, ph;
      part(i, x, y, pw, ph);
      for (int l = 0; l < 2; l++)
        for (int yy = y; yy < y + ph; yy++)
          for (int xx = x; xx < x + pw; xx++) m.ref4[l][xx + 4 * yy] = uses(i, l) ? 0 : -1;
    }
    for (int l = 0; l < 2; l++)
      for (int i = 0; i < n; i++) {
        if (!uses(i, l)) continue;
        int x, y, pw, ph;
        part(i, x, y, pw, ph);
        ref_idx(a, l, x, y, pw, ph, m.ref_idx[l][i]);
      }
    for (int l = 0; l < 2; l++)
      for (int i = 0; i < n; i++) {
        if (!uses(i, l)) continue;
        int x, y, pw, ph;
        part(i, x, y, pw, ph);
        mvd(a, l, x, y, pw, ph, m.mvd[l][i][0]);
      }
  }

  // sub_mb_pred; true when a sub-macroblock partition is below 8x8 or a
  // direct sub-block is predicted without direct_8x8_inference_flag.
  bool sub_mb_pred(int a) {
    mb& m = pic_.mbs[a];
    const bool b = kind_ == B;
    for (int k = 0; k < 4; k++) {
      if (b) {
        const char* s = b_sub_bins(m.sub[k]);
        const int o = off("sub_mb_type_B");
        for (int i = 0; s[i]; i++) {
          // Table 9-39: binIdx 0: 0, 1: 1, 2: (b1 != 0) ? 2 : 3, later 3.
          const int inc = i == 0 ? 0 : i == 1 ? 1 : i == 2 ? (s[1] != '0' ? 2 : 3) : 3;
          dec(o + inc, s[i] - '0');
        }
      } else {
        const char* s = p_sub_bins(m.sub[k]);
        for (int i = 0; s[i]; i++) dec(off("sub_mb_type_P") + i, s[i] - '0');
      }
    }
    bool small = false;
    for (int k = 0; k < 4; k++) {
      const sub_type_info& st = b ? b_sub(m.sub[k]) : p_sub(m.sub[k]);
      if (st.parts == 0 && !pic_.direct_8x8_inference) small = true;
      if (st.parts > 1) small = true;
      const int x = 2 * (k & 1), y = 2 * (k >> 1);
      for (int l = 0; l < 2; l++)
        for (int i : {0, 1, 4, 5}) {
          const int blk = x + 4 * y + i;
          m.direct4[blk] = st.parts == 0;
          m.ref4[l][blk] = st.parts == 0 ? 0 : (st.lists >> l & 1) ? 0 : -1;
        }
    }
    for (int l = 0; l < 2; l++)
      for (int k = 0; k < 4; k++) {
        const sub_type_info& st = b ? b_sub(m.sub[k]) : p_sub(m.sub[k]);
        if (st.parts == 0 || !(st.lists >> l & 1)) continue;
        ref_idx(a, l, 2 * (k & 1), 2 * (k >> 1), 2, 2, m.ref_idx[l][k]);
      }
    for (int l = 0; l < 2; l++)
      for (int k = 0; k < 4; k++) {
        const sub_type_info& st = b ? b_sub(m.sub[k]) : p_sub(m.sub[k]);
        if (st.parts == 0 || !(st.lists >> l & 1)) continue;
        for (int j = 0; j < st.parts; j++) {
          int x = 2 * (k & 1), y = 2 * (k >> 1), pw = 2, ph = 2;
          if (st.shape == 4) ph = 1, y += j;
          if (st.shape == 5) pw = 1, x += j;
          if (st.shape == 6) pw = ph = 1, x += j & 1, y += j >> 1;
          mvd(a, l, x, y, pw, ph, m.mvd[l][k][j]);
        }
      }
    return small;
  }

  // Active references of list l for a's kind (7.4.5.1: field macroblocks of
  // MBAFF frames count fields).
  int count(int a, int l) const {
    const int n = pic_.num_ref[l];
    return pic_.mbaff() && pic_.mbs[a].field ? 2 * n : n;
  }

  // ref_idx of the partition at 4x4 block (x, y), size pw x ph.
  void ref_idx(int a, int l, int x, int y, int pw, int ph, int v) {
    mb& m = pic_.mbs[a];
    if (count(a, l) > 1) {
      // 9.3.3.1.1.6 on the partitions left of and above the top-left block.
      auto cond = [&](const located& n) {
        if (!n.m || n.m->skip || is_intra(n.m->kind)) return 0;
        const int blk = n.x / 4 + 4 * (n.y / 4);
        if (n.m->direct4[blk] || n.m->ref4[l][blk] < 0) return 0;
        const int r = n.m->ref4[l][blk];
        const bool mixed = pic_.mbaff() && !m.field && n.m->field;
        return (mixed ? r > 1 : r > 0) ? 1 : 0;
      };
      const int inc = cond(left(a, 4 * x, 4 * y)) + 2 * cond(up(a, 4 * x, 4 * y));
      const int o = off("ref_idx_lX");
      w_.unary(static_cast<uint32_t>(v), -1, [&](int i) {
        return o + (i == 0 ? inc : i == 1 ? 4 : 5);
      });
    }
    for (int yy = y; yy < y + ph; yy++)
      for (int xx = x; xx < x + pw; xx++) m.ref4[l][xx + 4 * yy] = static_cast<int8_t>(v);
  }

  // mvd_lX of the (sub-)partition at 4x4 block (x, y).
  void mvd(int a, int l, int x, int y, int pw, int ph, const int32_t* v) {
    mb& m = pic_.mbs[a];
    for (int comp = 0; comp < 2; comp++) {
      // 9.3.3.1.1.7: vertical sums in the current macroblock's units.
      auto abs_of = [&](const located& n) {
        if (!n.m || n.m->skip || is_intra(n.m->kind)) return 0;
        const int blk = n.x / 4 + 4 * (n.y / 4);
        if (n.m->ref4[l][blk] < 0) return 0;
        int s = std::abs(n.m->mvd4[l][blk][comp]);
        if (comp == 1 && pic_.mbaff()) {
          if (!m.field && n.m->field) s *= 2;
          if (m.field && !n.m->field) s /= 2;
        }
        return s;
      };
      const int sum = abs_of(left(a, 4 * x, 4 * y)) + abs_of(up(a, 4 * x, 4 * y));
      const int inc = sum < 3 ? 0 : sum > 32 ? 2 : 1;
      const int o = off(comp ? "mvd_lX_comp1" : "mvd_lX_comp0");
      static const int k[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
      w_.ueg(v[comp], 3, 9, true, [&](int i) { return o + (i == 0 ? inc : k[i]); });
    }
    for (int yy = y; yy < y + ph; yy++)
      for (int xx = x; xx < x + pw; xx++) {
        m.mvd4[l][xx + 4 * yy][0] = v[0];
        m.mvd4[l][xx + 4 * yy][1] = v[1];
      }
  }

  void coded_block_pattern(int a) {
    mb& m = pic_.mbs[a];
    const int want = m.cbp;
    m.cbp = 0;  // prior bins only, for the blocks inside the macroblock
    const int o = off("coded_block_pattern_prefix");
    for (int b8 = 0; b8 < 4; b8++) {
      auto cond = [&](const located& n) {
        if (!n.m || n.m->kind == I_PCM) return 0;
        const int b8n = 2 * (n.y / 8) + n.x / 8;
        if (!n.m->skip && (n.m->cbp >> b8n & 1)) return 0;
        return 1;
      };
      const int x = 8 * (b8 & 1), y = 8 * (b8 >> 1);
      const int inc = cond(left(a, x, y)) + 2 * cond(up(a, x, y));
      dec(o + inc, want >> b8 & 1);
      m.cbp |= want & (1 << b8);
    }
    const located l = left(a, 0, 0), u = up(a, 0, 0);
    auto chroma = [](const located& n, int bin) -> int {
      if (!n.m || n.m->skip) return 0;
      if (n.m->kind == I_PCM) return 1;
      return bin == 0 ? n.m->cbp_chroma() != 0 : n.m->cbp_chroma() == 2;
    };
    const int s = off("coded_block_pattern_suffix");
    const int c = want >> 4;
    dec(s + chroma(l, 0) + 2 * chroma(u, 0), c != 0);
    if (c) dec(s + 4 + chroma(l, 1) + 2 * chroma(u, 1), c == 2);
    m.cbp = want;
  }

  void qp_delta(int a) {
    mb& m = pic_.mbs[a];
    const mb* p = prev_ >= 0 ? &pic_.mbs[prev_] : nullptr;
    const bool c = p && !p->skip && p->kind != I_PCM && p->has_residual() && p->dqp != 0;
    const int o = off("mb_qp_delta");
    const uint32_t u = m.dqp > 0 ? 2 * m.dqp - 1 : -2 * m.dqp;
    w_.unary(u, -1, [&](int i) { return o + (i == 0 ? c : i == 1 ? 2 : 3); });
    qp_ = ((qp_ + m.dqp) % 52 + 52) % 52;
    m.qp = qp_;
  }

  // ---------------------------------------------------------- residual
  // coded_block_flag condition (9.3.3.1.1.9) of a neighbour located for a
  // block of ctxBlockCat cat (plane p for chroma).
  int cbf_cond(int a, const located& n, int cat, int p) const {
    const mb& m = pic_.mbs[a];
    if (!n.m) return is_intra(m.kind) ? 1 : 0;
    if (n.m->kind == I_PCM) return 1;
    switch (cat) {
      case 0:
        return n.m->kind == I_16X16 && n.m->cbf_dc_y;
      case 1:
      case 2: {
        const int b8 = 2 * (n.y / 8) + n.x / 8;
        if (n.m->skip || !(n.m->cbp >> b8 & 1)) return 0;
        return n.m->cbf4[n.x / 4 + 4 * (n.y / 4)];
      }
      case 3:
        return !n.m->skip && n.m->cbp_chroma() != 0 && n.m->cbf_dc_c[p];
      default:
        return !n.m->skip && n.m->cbp_chroma() == 2 && n.m->cbf_cac[p][n.x / 4 + 2 * (n.y / 4)];
    }
  }

  int block(int a, int cat, const int32_t* levels, int n, int x, int y, int p, int maxW) {
    const int inc =
        cbf_cond(a, left(a, x, y, maxW), cat, p) + 2 * cbf_cond(a, up(a, x, y, maxW), cat, p);
    return w_.block(cat, pic_.mbs[a].field, levels, n, inc);
  }

  void residual(int a) {
    mb& m = pic_.mbs[a];
    for (uint8_t& c : m.cbf4) c = 0;
    if (m.kind == I_16X16) m.cbf_dc_y = block(a, 0, m.dc_y, 16, 0, 0, 0, 16);
    for (int b8 = 0; b8 < 4; b8++) {
      if (!(m.cbp >> b8 & 1)) continue;
      if (m.t8x8) {
        const int x = 2 * (b8 & 1), y = 2 * (b8 >> 1);
        w_.block(5, m.field, m.luma8[b8], 64, -1);
        for (int i : {0, 1, 4, 5}) m.cbf4[x + 4 * y + i] = 1;
        continue;
      }
      for (int j = 0; j < 4; j++) {
        const int x = 2 * (b8 & 1) + (j & 1), y = 2 * (b8 >> 1) + (j >> 1);
        const int n = 4 * b8 + j;
        m.cbf4[x + 4 * y] = m.kind == I_16X16 ? block(a, 1, m.luma[n], 15, 4 * x, 4 * y, 0, 16)
                                              : block(a, 2, m.luma[n], 16, 4 * x, 4 * y, 0, 16);
      }
    }
    const int c = m.cbp_chroma();
    for (int p = 0; p < 2; p++) m.cbf_dc_c[p] = c ? block(a, 3, m.cdc[p], 4, 0, 0, p, 8) : 0;
    for (int p = 0; p < 2; p++)
      for (int b = 0; b < 4; b++)
        m.cbf_cac[p][b] =
            c == 2 ? block(a, 4, m.cac[p][b], 15, 4 * (b & 1), 4 * (b >> 1), p, 8) : 0;
  }

  picture& pic_;
  slice_kind kind_;
  writer w_;
  int qp_;
  int prev_ = -1;  // the previous macroblock of the slice in decoding order
  std::vector<uint8_t> data_;
};

}  // namespace mb_model
