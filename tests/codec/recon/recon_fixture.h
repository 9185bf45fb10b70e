// Shared parts of the reconstruction tests: frames of random samples in real
// frame stores, a model of H.264 8.4.2 written from the clause (every sample
// coordinate clamped into the reference frame or field, the weighted sample
// prediction of 8.4.2.3 with the slice's own denominators), random motion of
// one macroblock written into its record and cache the way the parsers and
// predictors leave it, and a heap work context.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "codec/core/codec_kernels.h"
#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/core/pool.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "tests/codec/dsp/luma_model.h"

namespace recon_test {

struct ctx_deleter {
  void operator()(h264_mb_ctx* c) const { std::free(c); }
};
using ctx_ptr = std::unique_ptr<h264_mb_ctx, ctx_deleter>;
inline ctx_ptr make_mb_ctx() {
  auto* c = static_cast<h264_mb_ctx*>(std::aligned_alloc(64, sizeof(h264_mb_ctx)));
  memset(c, 0, sizeof *c);
  c->pred2 = c->scratch_pred + 16;
  return ctx_ptr(c);
}

// The process-wide kernel table the routines call.
inline void init_kernels() {
  h264_dsp_init_simd(h264_codec_installers);
}

inline int clip1(int v) {
  return std::clamp(v, 0, 255);
}

// ------------------------------------------------------------ frames
// Planes: 0 luma, 1 Cb, 2 Cr.
inline uint8_t** frame_rows(const h264_frame_store* fs, int plane) {
  static const h264_fs_table t[3] = {H264_FS_Y, H264_FS_CB, H264_FS_CR};
  return fs->frame[t[plane]];
}
// The rows of parity 0 (top) or 1 (bottom) of a plane.
inline uint8_t** field_rows(const h264_frame_store* fs, int plane, int parity) {
  static const h264_fs_table t[2][3] = {{H264_FS_Y_TOP, H264_FS_CB_TOP, H264_FS_CR_TOP},
                                        {H264_FS_Y_BOT, H264_FS_CB_BOT, H264_FS_CR_BOT}};
  return fs->frame[t[parity][plane]];
}
inline int plane_width(const h264_mb_geometry* g, int plane) {
  return (plane ? 8 : 16) * g->mb_width;
}
inline int plane_height(const h264_mb_geometry* g, int plane) {
  return (plane ? 8 : 16) * g->mb_height;
}

// Random samples in every plane of a frame store; the side margins hold the
// edge samples, as a finished reference's edge extension leaves them.
inline void fill_frame(h264_frame_store* fs, const h264_mb_geometry* g, std::mt19937& rng) {
  for (int p = 0; p < 3; p++) {
    const int w = plane_width(g, p), h = plane_height(g, p);
    const int margin = p ? H264_FS_CHROMA_MARGIN : H264_FS_LUMA_MARGIN;
    for (int y = 0; y < h; y++) {
      uint8_t* row = frame_rows(fs, p)[y];
      for (int x = 0; x < w; x++) row[x] = static_cast<uint8_t>(rng());
      memset(row - margin, row[0], margin);
      memset(row + w, row[w - 1], margin);
    }
  }
}

// One reference as the model reads it: a frame, or one field of it.
struct model_ref {
  const h264_frame_store* fs = nullptr;
  const h264_mb_geometry* g = nullptr;
  int parity = -1;  // -1 frame rows, 0 top field, 1 bottom field
  int sample(int plane, int x, int y) const {
    const int w = plane_width(g, plane), h = plane_height(g, plane);
    x = std::clamp(x, 0, w - 1);
    if (parity < 0) return frame_rows(fs, plane)[std::clamp(y, 0, h - 1)][x];
    return frame_rows(fs, plane)[2 * std::clamp(y, 0, h / 2 - 1) + parity][x];
  }
};

inline int model_luma(const model_ref& r, int x, int y, int dx, int dy) {
  return h264_model_luma([&](int u, int v) { return r.sample(0, u, v); }, x, y, dx, dy, [](int) {});
}
// 8.4.2.2.2.
inline int model_chroma(const model_ref& r, int plane, int x, int y, int dx, int dy) {
  const int A = r.sample(plane, x, y), B = r.sample(plane, x + 1, y);
  const int C = r.sample(plane, x, y + 1), D = r.sample(plane, x + 1, y + 1);
  return ((8 - dx) * (8 - dy) * A + dx * (8 - dy) * B + (8 - dx) * dy * C + dx * dy * D + 32) >> 6;
}

// ------------------------------------------------------------ weights
// Explicit weights of one entry as the slice header gives them (8.4.2.3):
// per component the log2 denominator, weight and offset.
struct explicit_weight {
  int log_wd[3] = {0, 0, 0};
  int w[3] = {1, 1, 1};
  int o[3] = {0, 0, 0};
  bool set = false;  // false: the default 128 / 0 of an entry without weights
};

// A reference entry of the model: what it reads and how it is weighted.
struct model_entry {
  model_ref ref;
  explicit_weight wt;
};

enum class combine { plain, explicit_weights, implicit_weights };

// 8.4.2.3.2, one sample of one list.
inline int weigh_one(int p, const explicit_weight& e, int c) {
  const int lw = e.log_wd[c];
  if (lw >= 1) return clip1(((p * e.w[c] + (1 << (lw - 1))) >> lw) + e.o[c]);
  return clip1(p * e.w[c] + e.o[c]);
}
inline int weigh_two(int p0, int p1, const explicit_weight& e0, const explicit_weight& e1, int c) {
  const int lw = e0.log_wd[c];
  return clip1(((p0 * e0.w[c] + p1 * e1.w[c] + (1 << lw)) >> (lw + 1)) +
               ((e0.o[c] + e1.o[c] + 1) >> 1));
}

// Fills a table entry from the model's: rows of the frame or field, the
// parity offset of Table 8-10 for a field macroblock of parity cur_parity,
// weights at denominator 128.
inline void fill_planes(h264_ref_planes* p, const model_entry& e, int cur_parity) {
  const model_ref& r = e.ref;
  p->rows_y = r.parity < 0 ? frame_rows(r.fs, 0) : field_rows(r.fs, 0, r.parity);
  p->rows_cb = r.parity < 0 ? frame_rows(r.fs, 1) : field_rows(r.fs, 1, r.parity);
  p->rows_cr = r.parity < 0 ? frame_rows(r.fs, 2) : field_rows(r.fs, 2, r.parity);
  p->chroma_dy = r.parity < 0 || r.parity == cur_parity ? 0 : cur_parity == 0 ? -2 : 2;
  int16_t* pairs[3][2] = {
      {&p->weight_y, &p->offset_y}, {&p->weight_cb, &p->offset_cb}, {&p->weight_cr, &p->offset_cr}};
  for (int c = 0; c < 3; c++) {
    *pairs[c][0] = static_cast<int16_t>(e.wt.set ? e.wt.w[c] * (1 << (7 - e.wt.log_wd[c])) : 128);
    *pairs[c][1] = static_cast<int16_t>(e.wt.set ? e.wt.o[c] : 0);
  }
}

// ------------------------------------------------------------ motion
// One block of uniform motion (a partition or a sub-partition), luma
// samples (x, y, w, h) of the macroblock. Vertical components in the units
// the record stores: frame units (twice the field value) in field
// macroblocks.
struct block_motion {
  int x, y, w, h;
  int lists;     // bit 0 list 0, bit 1 list 1
  int value[2];  // stored reference values
  int16_t mv[2][2];
};

struct mb_motion {
  uint8_t part[4] = {};        // part_kind
  uint8_t pred_flags[4] = {};  // as the record carries them
  std::vector<block_motion> blocks;
};

// Sub-blocks of a quadrant by shape 3..6, luma offsets and sizes.
struct sub_rect {
  int x, y, w, h;
};
inline std::vector<sub_rect> sub_rects(int shape) {
  switch (shape) {
    case 4:
      return {{0, 0, 8, 4}, {0, 4, 8, 4}};
    case 5:
      return {{0, 0, 4, 8}, {4, 0, 4, 8}};
    case 6:
      return {{0, 0, 4, 4}, {4, 0, 4, 4}, {0, 4, 4, 4}, {4, 4, 4, 4}};
    default:
      return {{0, 0, 8, 8}};
  }
}

// Draws motion for a macroblock of partition `part` (quadrant shapes `sub`
// for 8x8). draw_block fills lists, values and vectors of each block; the
// lists of a quadrant's sub-blocks and their references are the quadrant's.
inline mb_motion draw_motion(int part, const int sub[4],
                             const std::function<void(block_motion*, int index)>& draw_block) {
  mb_motion m;
  auto add = [&](int x, int y, int w, int h) {
    block_motion b{x, y, w, h, 1, {0, 0}, {{0, 0}, {0, 0}}};
    draw_block(&b, static_cast<int>(m.blocks.size()));
    m.blocks.push_back(b);
  };
  m.part[0] = static_cast<uint8_t>(part);
  if (part == 0) add(0, 0, 16, 16);
  if (part == 1) add(0, 0, 16, 8), add(0, 8, 16, 8);
  if (part == 2) add(0, 0, 8, 16), add(8, 0, 8, 16);
  if (part == 3) {
    for (int q = 0; q < 4; q++) {
      m.part[q] = static_cast<uint8_t>(sub[q]);
      const size_t first = m.blocks.size();
      for (const sub_rect& s : sub_rects(sub[q]))
        add(8 * (q & 1) + s.x, 8 * (q >> 1) + s.y, s.w, s.h);
      for (size_t i = first + 1; i < m.blocks.size(); i++) {
        m.blocks[i].lists = m.blocks[first].lists;
        m.blocks[i].value[0] = m.blocks[first].value[0];
        m.blocks[i].value[1] = m.blocks[first].value[1];
      }
    }
  }
  return m;
}

// Writes the motion into the record and cache: every grid cell first gets
// unrelated motion (valid reference values below `values`), then each
// block's motion goes only into the cells H.264's readers are told to read
// (each block's bottom-right cell, a quadrant's references in its
// bottom-right one),
// so a routine that reads any other cell goes wrong.
inline void write_motion(const mb_motion& m, bool b_slice, int values, std::mt19937& rng,
                         h264_mb_record* rec, h264_mb_cache* cache) {
  const int lists = b_slice ? 2 : 1;
  for (int l = 0; l < lists; l++) {
    h264_mb_list_grids* g = h264_mb_grids(cache, l);
    for (auto& row : g->ref_grid)
      for (auto& v : row) v = static_cast<int8_t>(rng() % values);
    for (auto& row : g->mv_grid)
      for (auto& mv : row) {
        mv[0] = static_cast<int16_t>(rng() % 801) - 400;
        mv[1] = static_cast<int16_t>(rng() % 801) - 400;
      }
  }
  for (int q = 0; q < 4; q++) rec->pred_flags[q] = static_cast<uint8_t>(1 + rng() % 3);
  memcpy(rec->part, m.part, 4);
  for (const block_motion& b : m.blocks) {
    // The cell of the vector: the block's bottom-right one (for an upper
    // 8x4 half its quadrant's top-right, for a left 4x8 half the bottom-left).
    const int col = (b.x + b.w) / 4, row = (b.y + b.h) / 4;
    // The cell of the references: the partition's, or its quadrant's.
    int rcol = col, rrow = row;
    const int q = 2 * (b.y / 8) + b.x / 8;
    if (m.part[0] >= 3) rcol = 2 + 2 * (q & 1), rrow = 2 + 2 * (q >> 1);
    for (int l = 0; l < lists; l++) {
      h264_mb_list_grids* g = h264_mb_grids(cache, l);
      g->mv_grid[row][col][0] = b.mv[l][0];
      g->mv_grid[row][col][1] = b.mv[l][1];
      g->ref_grid[rrow][rcol] = static_cast<int8_t>(b.value[l]);
    }
    // The list flags of a partition are its first quadrant's.
    if (m.part[0] >= 3) rec->pred_flags[q] = static_cast<uint8_t>(b.lists);
    if (m.part[0] == 0) rec->pred_flags[0] = static_cast<uint8_t>(b.lists);
    if (m.part[0] == 1) rec->pred_flags[b.y ? 2 : 0] = static_cast<uint8_t>(b.lists);
    if (m.part[0] == 2) rec->pred_flags[b.x ? 1 : 0] = static_cast<uint8_t>(b.lists);
  }
}

// The block of the motion holding luma sample (x, y) of the macroblock.
inline const block_motion& block_at(const mb_motion& m, int x, int y) {
  for (const block_motion& b : m.blocks)
    if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return b;
  return m.blocks.front();
}

// Implicit weights (w0, w1) of a pair of stored values.
using implicit_fn = std::function<std::array<int, 2>(int v0, int v1)>;

// The prediction of a macroblock at luma (mb_x, mb_y) of its plane (field
// rows for a field macroblock) by 8.4.2: luma 16x16, Cb and Cr 8x8.
// entries[l][v] is what list l's value v names.
struct model_prediction {
  int y[16][16];
  int c[2][8][8];
};
inline void model_mb(const mb_motion& m, bool field, int cur_parity, int mb_x, int mb_y,
                     const model_entry* const entries[2], combine mode, const implicit_fn& implicit,
                     model_prediction* out) {
  auto combine_lists = [&](const block_motion& b, const int p[2], int c) {
    const explicit_weight& w0 = entries[0][b.value[0]].wt;
    const explicit_weight& w1 = entries[1][b.value[1]].wt;
    if (b.lists == 3) {
      if (mode == combine::explicit_weights) return weigh_two(p[0], p[1], w0, w1, c);
      if (mode == combine::implicit_weights) {
        const std::array<int, 2> w = implicit(b.value[0], b.value[1]);
        return clip1((p[0] * w[0] + p[1] * w[1] + 32) >> 6);  // logWD 5, offsets 0
      }
      return (p[0] + p[1] + 1) >> 1;
    }
    const int l = b.lists == 2;
    if (mode == combine::explicit_weights) return weigh_one(p[l], l ? w1 : w0, c);
    return p[l];
  };
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const block_motion& b = block_at(m, x, y);
      int p[2] = {0, 0};
      for (int l = 0; l < 2; l++) {
        if (!(b.lists & (1 << l))) continue;
        const int mvx = b.mv[l][0], mvy = field ? b.mv[l][1] >> 1 : b.mv[l][1];
        p[l] = model_luma(entries[l][b.value[l]].ref, 16 * mb_x + x + (mvx >> 2),
                          16 * mb_y + y + (mvy >> 2), mvx & 3, mvy & 3);
      }
      out->y[y][x] = combine_lists(b, p, 0);
    }
  for (int c = 0; c < 2; c++)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        const block_motion& b = block_at(m, 2 * x, 2 * y);
        int p[2] = {0, 0};
        for (int l = 0; l < 2; l++) {
          if (!(b.lists & (1 << l))) continue;
          const model_ref& r = entries[l][b.value[l]].ref;
          int mvx = b.mv[l][0], mvy = b.mv[l][1];
          if (field) {
            // Table 8-10: a bottom reference field seen from a top field
            // lies a quarter chroma row lower, and the other way round.
            mvy >>= 1;
            if (r.parity == 1 && cur_parity == 0) mvy -= 2;
            if (r.parity == 0 && cur_parity == 1) mvy += 2;
          }
          p[l] = model_chroma(r, 1 + c, 8 * mb_x + x + (mvx >> 3), 8 * mb_y + y + (mvy >> 3),
                              mvx & 7, mvy & 7);
        }
        out->c[c][y][x] = combine_lists(b, p, 1 + c);
      }
}

}  // namespace recon_test
