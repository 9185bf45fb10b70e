// Macroblock reconstruction against models written from H.264 8.3 (intra
// prediction, with availability taken sample by sample from the
// neighbouring macroblocks' bits and the blocks decoded before), 8.5
// (residual, with random scaling lists so every list choice shows) and
// 8.4.2 (inter prediction), on synthetic records in a real frame store: the
// whole picture must equal the model after each macroblock, so a sample
// written anywhere else shows too.
#include "codec/recon/recon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/core/dequant.h"
#include "codec/core/refs.h"
#include "tests/codec/core/core_fixture.h"
#include "tests/codec/dsp/intra_model.h"
#include "tests/codec/dsp/residual_model.h"
#include "tests/codec/recon/recon_fixture.h"

namespace {

using namespace recon_test;
namespace rm = residual_model;

constexpr int kMbW = 6, kMapH = 3;  // 96 x 96 frames, 96 x 48 fields

// QPc by qPI 0..51 from the shared Table 8-15 file; empty when it is missing.
std::vector<int> chroma_qp_file() {
  std::ifstream in(std::string(VELA_SHARED_DIR) + "/h264-tables/chroma_qp.txt");
  std::vector<int> qpc;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int qpi, v;
    if (ls >> qpi >> v && qpi == static_cast<int>(qpc.size())) qpc.push_back(v);
  }
  return qpc.size() == 52 ? qpc : std::vector<int>{};
}

// A residual in natural order: luma 16 x 16, chroma 8 rows of Cb then Cr.
struct residual {
  int y[16][16] = {};
  int c[8][16] = {};
};

class ReconTest : public core_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    init_kernels();
    qpc = chroma_qp_file();
    if (qpc.empty()) GTEST_SKIP() << "no shared Table 8-15 under " << VELA_SHARED_DIR;
    for (int i = 0; i < 2; i++) {
      jobs[i] = h264_frame_job_get(ctx, kMbW, kMapH, 2, 0);
      ASSERT_TRUE(jobs[i]);
      ASSERT_EQ(h264_frame_job_add_pictures(jobs[i], false), 0);
    }
    geo = jobs[0]->geometry;
    fs = jobs[0]->store;
    for (int p = 0; p < 3; p++) model[p].resize(plane_width(geo, p) * plane_height(geo, p));
    mb = make_mb_ctx();
    rec = std::make_unique<h264_mb_record>();
    cache = std::make_unique<h264_mb_cache_b>();
    drawn = std::make_unique<rm::mb_case>();
    drawn_c = std::make_unique<rm::mb_case>();
    // Six distinct 4x4 lists and two 8x8 lists: a wrong list shows.
    for (auto& l : w4)
      for (auto& v : l) v = static_cast<uint8_t>(1 + rng() % 255);
    for (auto& l : w8)
      for (auto& v : l) v = static_cast<uint8_t>(1 + rng() % 255);
    dequant = std::make_unique<int16_t[]>(H264_DQ_ENTRIES);
    h264_dequant_fill(dequant.get(), w4, w8);
  }
  void TearDown() override {
    for (h264_frame_job* j : jobs)
      if (j) h264_frame_job_release_work(j);
    CoreTest::TearDown();
  }

  // The context's words for a macroblock kind: -1 frame, 0 / 1 field of
  // that parity (the field's rows, twice the stride).
  void load_view(int kind, uint32_t pic_flags) {
    mb->pic = jobs[0]->pics[0];
    mb->pic_flags = pic_flags;
    mb->dequant_tables = dequant.get();
    mb->col_ofs_y = geo->luma_cols;
    mb->col_ofs_c = geo->chroma_cols;
    mb->rows_y = kind < 0 ? frame_rows(fs, 0) : field_rows(fs, 0, kind);
    mb->rows_cb = kind < 0 ? frame_rows(fs, 1) : field_rows(fs, 1, kind);
    mb->rows_cr = kind < 0 ? frame_rows(fs, 2) : field_rows(fs, 2, kind);
    mb->stride_y = (kind < 0 ? 1 : 2) * fs->luma_stride;
    mb->stride_c = (kind < 0 ? 1 : 2) * fs->chroma_stride;
    mb->mb_rec = rec.get();
    mb->mb_cache = cache.get();
  }

  // Random samples in the picture, and the model's copy.
  void fill_picture() {
    fill_frame(fs, geo, rng);
    for (int p = 0; p < 3; p++) {
      const int w = plane_width(geo, p);
      for (int y = 0; y < plane_height(geo, p); y++)
        memcpy(&model[p][y * w], frame_rows(fs, p)[y], w);
    }
  }
  // Sample (x, y) of plane p of the model in a macroblock kind's rows.
  uint8_t& at(int p, int kind, int x, int y) {
    const int w = plane_width(geo, p);
    return model[p][(kind < 0 ? y : 2 * y + kind) * w + x];
  }
  // The first sample where the picture differs from the model, or "".
  std::string diff() {
    for (int p = 0; p < 3; p++) {
      const int w = plane_width(geo, p);
      for (int y = 0; y < plane_height(geo, p); y++)
        for (int x = 0; x < w; x++)
          if (frame_rows(fs, p)[y][x] != model[p][y * w + x]) {
            std::ostringstream os;
            os << "plane " << p << " sample (" << x << ", " << y << ") is "
               << int{frame_rows(fs, p)[y][x]} << ", want " << int{model[p][y * w + x]};
            return os.str();
          }
    }
    return "";
  }

  int chroma_qp(int qp, int offset) { return qpc[std::clamp(qp + offset, 0, 51)]; }

  // Draws levels into the record (luma of kind lk, chroma) for QP qp with
  // the intra or inter lists, and their residual; the record keeps its
  // head (positions, kinds, flags).
  void draw_residual(rm::kind lk, bool inter, int qp, int qp_cb, int qp_cr, residual* out) {
    int ls_y[64], ls_cb[16], ls_cr[16];
    if (lk == rm::kLuma8x8)
      rm::level_scale(w8[inter], 8, qp % 6, ls_y);
    else
      rm::level_scale(w4[inter ? 3 : 0], 4, qp % 6, ls_y);
    rm::level_scale(w4[inter ? 4 : 1], 4, qp_cb % 6, ls_cb);
    rm::level_scale(w4[inter ? 5 : 2], 4, qp_cr % 6, ls_cr);
    auto draw = [&](rm::kind k, rm::mb_case* m) {
      for (int amp = 1 << (rng() % 9); amp >= 1; amp /= 2)
        if (rm::draw(rng, amp, k, ls_y, ls_cb, ls_cr, qp, qp_cb, qp_cr, m)) return;
      rm::draw(rng, 0, k, ls_y, ls_cb, ls_cr, qp, qp_cb, qp_cr, m);  // all zero
    };
    draw(lk, drawn.get());
    draw(rm::kChroma, drawn_c.get());
    h264_mb_record& r = *rec;
    r.cbf_y = drawn->rec.cbf_y;
    memcpy(r.dc_y, drawn->rec.dc_y, sizeof r.dc_y);
    memcpy(r.coef_y, drawn->rec.coef_y, sizeof r.coef_y);
    r.cbf_c = drawn_c->rec.cbf_c;
    memcpy(r.dc_cb, drawn_c->rec.dc_cb, sizeof r.dc_cb);
    memcpy(r.dc_cr, drawn_c->rec.dc_cr, sizeof r.dc_cr);
    memcpy(r.coef_c, drawn_c->rec.coef_c, sizeof r.coef_c);
    memcpy(out->y, drawn->residual_y, sizeof out->y);
    memcpy(out->c, drawn_c->residual_c, sizeof out->c);
  }

  // Levels of a lossless macroblock, drawn in natural order (they are the
  // residual, 8.5.12 without a transform) and written into the record's
  // transposed images: 4x4 or 8x8 blocks, Intra 16x16 DC levels in dc_y
  // (block column x, row y at 4x + y), chroma DC levels at each block's (0, 0).
  void draw_lossless(bool i16, bool t8x8, residual* out) {
    *out = residual{};
    h264_mb_record& r = *rec;
    auto level = [&] { return rng() % 3 ? 0 : static_cast<int>(rng() % 511) - 255; };
    auto put = [&](int16_t* img, int* res, int res_stride, int ox, int oy, int n, bool skip_dc) {
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
          if (skip_dc && x == 0 && y == 0) continue;
          const int v = level();
          img[16 * (oy + x) + ox + y] = static_cast<int16_t>(v);
          res[(oy + y) * res_stride + ox + x] = v;
        }
    };
    r.cbf_y = rng() & (i16 ? 0x1ffff : 0xffff);
    for (int b = 0; b < (t8x8 ? 4 : 16); b++) {
      const bool coded = t8x8 ? (r.cbf_y >> (4 * b)) & 15 : (r.cbf_y >> b) & 1;
      const int ox = t8x8 ? 8 * (b & 1) : 4 * (b & 1) + 8 * ((b >> 2) & 1);
      const int oy = t8x8 ? 8 * (b >> 1) : 4 * ((b >> 1) & 1) + 8 * (b >> 3);
      if (coded) put(r.coef_y, &out->y[0][0], 16, ox, oy, t8x8 ? 8 : 4, i16);
      if (i16 && (r.cbf_y & 0x10000)) {
        const int v = level();
        r.dc_y[4 * (ox / 4) + oy / 4] = static_cast<int16_t>(v);
        out->y[oy][ox] = v;
      }
    }
    r.cbf_c = rng() & 0x3ff;
    for (int comp = 0; comp < 2; comp++)
      for (int k = 0; k < 4; k++) {
        const int ox = 8 * comp + 4 * (k & 1), oy = 4 * (k >> 1);
        if ((r.cbf_c >> (4 * comp + k)) & 1) put(r.coef_c, &out->c[0][0], 16, ox, oy, 4, true);
        if (r.cbf_c & (0x100u << comp)) {
          const int v = level();
          (comp ? r.dc_cr : r.dc_cb)[k] = static_cast<int16_t>(v);
          out->c[oy][ox] = v;
        }
      }
  }

  std::vector<int> qpc;
  h264_frame_job* jobs[2] = {};  // the picture, a reference
  h264_mb_geometry* geo = nullptr;
  h264_frame_store* fs = nullptr;
  std::vector<uint8_t> model[3];
  ctx_ptr mb;
  std::unique_ptr<h264_mb_record> rec;
  std::unique_ptr<h264_mb_cache_b> cache;
  std::unique_ptr<rm::mb_case> drawn, drawn_c;
  uint8_t w4[6][16], w8[2][64];
  std::unique_ptr<int16_t[]> dequant;
  std::mt19937 rng{2026};
};

// ------------------------------------------------------------ intra
// Availability of a sample at (x, y) relative to the macroblock for a block
// whose decoding index among blocks of n x n is `order`: in the macroblock
// when its block comes earlier, else by the neighbouring macroblock's bit
// (left rows 0-7 bit 0, rows 8-15 bit 4, top 1, top-right 2, top-left 3).
bool available(int avail, int n, int order, int x, int y) {
  if (y < 0) return avail & (x < 0 ? 8 : x < 16 ? 2 : 4);
  if (x < 0) return avail & (y < 8 ? 1 : 16);
  if (x >= 16) return false;
  const int blk4 = 8 * (y / 8) + 4 * (x / 8) + 2 * ((y / 4) % 2) + (x / 4) % 2;
  return (n == 4 ? blk4 : n == 8 ? blk4 / 4 : 16) < order;
}

// 8.5.15: the residual of a lossless block predicted vertically accumulates
// down its columns, predicted horizontally along its rows.
void accumulate(int* r, int stride, int w, int h, bool horizontal) {
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (horizontal && x > 0) r[y * stride + x] += r[y * stride + x - 1];
      if (!horizontal && y > 0) r[y * stride + x] += r[(y - 1) * stride + x];
    }
}

struct intra_case {
  const char* name;
  int intra_kind;  // 0 4x4, 1 8x8, 2 16x16, 4 I_PCM
  int kind;        // -1 frame, 0 / 1 field parity
};

void PrintTo(const intra_case& c, std::ostream* os) {
  *os << c.name;
}

class IntraRecon : public ReconTest, public ::testing::WithParamInterface<intra_case> {
 protected:
  // Every value of intra_avail in turn, QP 0..51 with chroma offsets out to
  // both ends of the table, coded and uncoded blocks; each block is
  // predicted from the blocks written before it. Lossless: three in four
  // macroblocks at QP 0 under qpprime_y_zero_transform_bypass_flag, the
  // others at other QPs under the same flag.
  void check(bool lossless);
};

void IntraRecon::check(bool lossless) {
  const intra_case c = GetParam();
  const int rows = c.kind < 0 ? geo->mb_height : geo->mb_height / 2;
  int64_t qp_sum = 0;
  mb->qp_sum = 0;
  for (int n = 0; n < 96; n++) {
    fill_picture();
    const int avail = n % 32;
    const int mx = 1 + static_cast<int>(rng() % (kMbW - 2));
    const int my = 1 + static_cast<int>(rng() % (rows - 2));
    const bool bypass = lossless && n % 4 != 3;
    int qp = n % 7 == 0 ? 51 : n % 7 == 1 ? 0 : static_cast<int>(rng() % 52);
    if (lossless) qp = bypass ? 0 : 1 + static_cast<int>(rng() % 51);
    const int offs[3] = {static_cast<int>(rng() % 25) - 12, qp == 51 ? 12 : -12,
                         qp == 51 ? 12 : -12};
    const int ofs_cb = offs[n % 3], ofs_cr = offs[(n + 1) % 3];
    memset(rec.get(), 0, sizeof *rec);
    memset(static_cast<void*>(cache.get()), 0, sizeof *cache);
    rec->mb_x = rec->fld_x = static_cast<int16_t>(mx);
    rec->mb_y = rec->fld_y = static_cast<int16_t>(my);
    if (c.kind >= 0) rec->mb_x = rec->mb_y = 0;  // a field macroblock is placed by fld_x/fld_y
    rec->intra_kind = static_cast<uint8_t>(c.intra_kind);
    rec->intra_avail = static_cast<uint8_t>(avail);
    rec->qp = static_cast<uint8_t>(qp);
    cache->flags = H264_MB_INTRA;
    if (c.intra_kind == 1) cache->flags |= H264_MB_8X8;
    if (c.intra_kind >= 2) cache->flags |= H264_MB_NOT_INXN;
    if (c.intra_kind == 2) cache->flags |= H264_MB_I16X16;
    residual res;
    const int qp_cb = chroma_qp(qp, ofs_cb), qp_cr = chroma_qp(qp, ofs_cr);
    if (c.intra_kind != 4) {
      const rm::kind lk = c.intra_kind == 0   ? rm::kLuma4x4
                          : c.intra_kind == 1 ? rm::kLuma8x8
                                              : rm::kIntra16x16;
      if (bypass)
        draw_lossless(c.intra_kind == 2, c.intra_kind == 1, &res);
      else
        draw_residual(lk, false, qp, qp_cb, qp_cr, &res);
      // Now and then nothing coded: the images are zero and the blocks
      // reconstruct to their predictions.
      if (n % 5 == 0) {
        rec->cbf_y = rec->cbf_c = 0;
        memset(rec->coef_y, 0, sizeof rec->coef_y);
        memset(rec->coef_c, 0, sizeof rec->coef_c);
        res = residual{};
      }
    }
    for (auto& r : cache->mode_grid)
      for (auto& v : r) v = static_cast<int8_t>(rng() % 9);

    // The model, choosing for each block a mode its samples allow.
    const int bx0 = 16 * mx, by0 = 16 * my;
    auto luma_src = [&](int size, int order, int ox, int oy) {
      return [&, size, order, ox, oy](int x, int y, int* v) {
        if (!available(avail, size, order, ox + x, oy + y)) return false;
        *v = at(0, c.kind, bx0 + ox + x, by0 + oy + y);
        return true;
      };
    };
    auto pick = [&](int modes, const std::function<bool(int)>& try_mode) {
      int m = static_cast<int>(rng() % modes);
      for (int k = 0; k < modes; k++, m = (m + 1) % modes)
        if (try_mode(m)) return m;
      ADD_FAILURE() << "no mode predicts";
      return 0;
    };
    // Writes prediction + residual of a size x size block; lossless blocks
    // predicted vertically or horizontally accumulate first.
    auto put_luma = [&](int ox, int oy, int size, const int* pred, int mode) {
      int r[16][16];
      for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) r[y][x] = res.y[oy + y][ox + x];
      if (bypass && (mode == 0 || mode == 1)) accumulate(&r[0][0], 16, size, size, mode == 1);
      for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
          at(0, c.kind, bx0 + ox + x, by0 + oy + y) =
              static_cast<uint8_t>(clip1(pred[y * size + x] + r[y][x]));
    };
    if (c.intra_kind == 0) {
      for (int i = 0; i < 16; i++) {
        const int ox = 4 * (i & 1) + 8 * ((i >> 2) & 1), oy = 4 * ((i >> 1) & 1) + 8 * (i >> 3);
        int pred[4][4];
        const int mode = pick(
            9, [&](int m) { return intra_model::predict4x4(m, luma_src(4, i, ox, oy), pred); });
        cache->mode_grid[1 + oy / 4][1 + ox / 4] = static_cast<int8_t>(mode);
        put_luma(ox, oy, 4, &pred[0][0], mode);
      }
    } else if (c.intra_kind == 1) {
      for (int q = 0; q < 4; q++) {
        const int ox = 8 * (q & 1), oy = 8 * (q >> 1);
        int pred[8][8];
        const int mode = pick(
            9, [&](int m) { return intra_model::predict8x8(m, luma_src(8, q, ox, oy), pred); });
        cache->mode_grid[2 + oy / 4][2 + ox / 4] = static_cast<int8_t>(mode);
        put_luma(ox, oy, 8, &pred[0][0], mode);
      }
    } else if (c.intra_kind == 2) {
      int pred[16][16];
      const int mode =
          pick(4, [&](int m) { return intra_model::predict16x16(m, luma_src(16, 0, 0, 0), pred); });
      rec->intra16_mode = static_cast<uint8_t>(mode);
      put_luma(0, 0, 16, &pred[0][0], mode);
    } else {
      // I_PCM: 256 + 128 samples in the first bytes of each image row.
      auto* ybytes = reinterpret_cast<uint8_t*>(rec->coef_y);
      auto* cbytes = reinterpret_cast<uint8_t*>(rec->coef_c);
      for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
          at(0, c.kind, bx0 + x, by0 + y) = ybytes[32 * y + x] = static_cast<uint8_t>(rng());
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++)
          at(1 + x / 8, c.kind, 8 * mx + x % 8, 8 * my + y) = cbytes[32 * y + x] =
              static_cast<uint8_t>(rng());
    }
    if (c.intra_kind != 4) {
      int pred[2][8][8];
      auto chroma_src = [&](int p) {
        return [&, p](int x, int y, int* v) {
          // A chroma row of 4:2:0 covers two luma rows: the lower half of
          // the left column lies beside luma rows 8-15.
          if (!available(avail, 16, 0, x < 0 ? -1 : x, y < 0 ? -1 : 2 * y)) return false;
          *v = at(p, c.kind, 8 * mx + x, 8 * my + y);
          return true;
        };
      };
      const int mode = pick(4, [&](int m) {
        return intra_model::predict_chroma(m, chroma_src(1), pred[0]) &&
               intra_model::predict_chroma(m, chroma_src(2), pred[1]);
      });
      rec->chroma_mode = static_cast<uint8_t>(mode);
      for (int p = 0; p < 2; p++) {
        int r[8][8];
        for (int y = 0; y < 8; y++)
          for (int x = 0; x < 8; x++) r[y][x] = res.c[y][8 * p + x];
        // intra_chroma_pred_mode 1 is horizontal, 2 vertical.
        if (bypass && (mode == 1 || mode == 2)) accumulate(&r[0][0], 8, 8, 8, mode == 1);
        for (int y = 0; y < 8; y++)
          for (int x = 0; x < 8; x++)
            at(1 + p, c.kind, 8 * mx + x, 8 * my + y) =
                static_cast<uint8_t>(clip1(pred[p][y][x] + r[y][x]));
      }
    }

    load_view(c.kind, lossless ? uint32_t{H264_PIC_TRANSFORM_BYPASS} : 0u);
    mb->chroma_qp_offset = static_cast<int8_t>(ofs_cb);
    mb->chroma_qp_offset2 = static_cast<int8_t>(ofs_cr);
    h264dec_residual_luma(mb.get());
    h264dec_residual_chroma(mb.get());
    (c.kind < 0 ? h264dec_recon_intra_luma : h264dec_recon_intra_luma_field)(mb.get());
    (c.kind < 0 ? h264dec_recon_intra_chroma : h264dec_recon_intra_chroma_field)(mb.get());
    qp_sum += qp;
    ASSERT_EQ(diff(), "") << "macroblock " << n << " at (" << mx << ", " << my << "), intra_avail "
                          << avail << ", QP " << qp << " offsets " << ofs_cb << "/" << ofs_cr
                          << ", luma mode " << int{rec->intra16_mode} << ", chroma mode "
                          << int{rec->chroma_mode};
  }
  EXPECT_EQ(mb->qp_sum, qp_sum) << "every macroblock's QP enters the sum";
}

TEST_P(IntraRecon, MatchesTheClauseModel) {
  check(false);
}

TEST_P(IntraRecon, LosslessMatchesTheClauseModel) {
  check(true);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, IntraRecon,
    ::testing::Values(intra_case{"Intra4x4Frame", 0, -1}, intra_case{"Intra4x4TopField", 0, 0},
                      intra_case{"Intra4x4BottomField", 0, 1}, intra_case{"Intra8x8Frame", 1, -1},
                      intra_case{"Intra8x8BottomField", 1, 1}, intra_case{"Intra16x16Frame", 2, -1},
                      intra_case{"Intra16x16TopField", 2, 0}, intra_case{"PcmFrame", 4, -1},
                      intra_case{"PcmBottomField", 4, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ inter
class InterRecon : public ReconTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// Every partition shape from P and B slices' reference-index routines, 4x4
// and 8x8 transforms with the inter lists, and the four coded-plane cases:
// a plane without coded blocks is the prediction alone, whatever stale
// levels its image holds. Lossless: QP 0 under the bypass flag, levels as
// the residual, no accumulation.
TEST_P(InterRecon, MatchesTheClauseModel) {
  const int kind = std::get<0>(GetParam()) - 1;
  const bool lossless = std::get<1>(GetParam());
  const bool field = kind >= 0;
  const int rows = field ? geo->mb_height / 2 : geo->mb_height;
  fill_frame(jobs[1]->store, geo, rng);
  auto table = std::make_unique<h264_slice_ref_table>();
  model_entry entries[2][H264_REF_VALUES];
  for (int l = 0; l < 2; l++)
    for (int v = 0; v < H264_REF_VALUES; v++) {
      entries[l][v].ref = {jobs[1]->store, geo, field ? static_cast<int>(rng() % 2) : -1};
      fill_planes(&table->planes[H264_REF_VALUES * l + v], entries[l][v], kind);
    }
  const model_entry* const lists[2] = {entries[0], entries[1]};
  using fn = void(h264_mb_ctx*);
  fn* const routines[2][2][2] = {
      {{h264dec_recon_inter_p_refidx_luma, h264dec_recon_inter_p_refidx_chroma},
       {h264dec_recon_inter_b_refidx_luma, h264dec_recon_inter_b_refidx_chroma}},
      {{h264dec_recon_inter_field_p_refidx_luma, h264dec_recon_inter_field_p_refidx_chroma},
       {h264dec_recon_inter_field_b_refidx_luma, h264dec_recon_inter_field_b_refidx_chroma}}};
  for (int n = 0; n < 64; n++) {
    fill_picture();
    const int mx = static_cast<int>(rng() % kMbW), my = static_cast<int>(rng() % rows);
    const int part = n % 4;
    const bool b = (n / 4) % 2;
    const bool t8x8 = (n / 8) % 2;
    const int coded = (n / 16) % 4;  // 0 both planes, 1 chroma only, 2 luma only, 3 none
    int sub[4];
    for (int q = 0; q < 4; q++) sub[q] = 3 + static_cast<int>(rng() % 4);
    const mb_motion m = draw_motion(part, sub, [&](block_motion* bm, int) {
      bm->lists = b ? 1 + static_cast<int>(rng() % 3) : 1;
      for (int l = 0; l < 2; l++) {
        bm->value[l] = field ? static_cast<int>(rng() % 32) : 2 * static_cast<int>(rng() % 16);
        bm->mv[l][0] = static_cast<int16_t>(static_cast<int>(rng() % 257) - 128);
        bm->mv[l][1] = static_cast<int16_t>(2 * (static_cast<int>(rng() % 257) - 128));
      }
    });
    memset(rec.get(), 0, sizeof *rec);
    memset(static_cast<void*>(cache.get()), 0, sizeof *cache);
    write_motion(m, b, H264_REF_VALUES, rng, rec.get(), cache.get());
    rec->mb_x = rec->fld_x = static_cast<int16_t>(mx);
    rec->mb_y = rec->fld_y = static_cast<int16_t>(my);
    if (field) rec->mb_x = rec->mb_y = 0;
    const bool bypass = lossless && n % 4 != 3;
    const int qp = bypass ? 0 : static_cast<int>(rng() % 52);
    rec->qp = static_cast<uint8_t>(qp);
    cache->flags = H264_MB_INTER | (t8x8 ? uint32_t{H264_MB_8X8} : 0u);
    const int ofs_cb = static_cast<int>(rng() % 25) - 12,
              ofs_cr = static_cast<int>(rng() % 25) - 12;
    residual res;
    if (bypass)
      draw_lossless(false, t8x8, &res);
    else
      draw_residual(t8x8 ? rm::kLuma8x8 : rm::kLuma4x4, true, qp, chroma_qp(qp, ofs_cb),
                    chroma_qp(qp, ofs_cr), &res);
    // A plane without coded blocks keeps whatever its image held before.
    if (coded == 1 || coded == 3) {
      rec->cbf_y = 0;
      for (int16_t& v : rec->coef_y) v = static_cast<int16_t>(rng());
      memset(res.y, 0, sizeof res.y);
    }
    if (coded == 2 || coded == 3) {
      rec->cbf_c = 0;
      for (int16_t& v : rec->coef_c) v = static_cast<int16_t>(rng());
      memset(res.c, 0, sizeof res.c);
    }
    model_prediction pred;
    model_mb(m, field, kind, mx, my, lists, combine::plain, nullptr, &pred);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++)
        at(0, kind, 16 * mx + x, 16 * my + y) =
            static_cast<uint8_t>(clip1(pred.y[y][x] + res.y[y][x]));
    for (int p = 0; p < 2; p++)
      for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
          at(1 + p, kind, 8 * mx + x, 8 * my + y) =
              static_cast<uint8_t>(clip1(pred.c[p][y][x] + res.c[y][8 * p + x]));

    load_view(kind, lossless ? uint32_t{H264_PIC_TRANSFORM_BYPASS} : 0u);
    mb->chroma_qp_offset = static_cast<int8_t>(ofs_cb);
    mb->chroma_qp_offset2 = static_cast<int8_t>(ofs_cr);
    mb->ref_table = table.get();
    mb->ref = &table->planes[0];
    h264dec_residual_luma(mb.get());
    h264dec_residual_chroma(mb.get());
    routines[field][b][0](mb.get());
    routines[field][b][1](mb.get());
    ASSERT_EQ(diff(), "") << "macroblock " << n << " at (" << mx << ", " << my << "), partition "
                          << part << (b ? " B" : " P") << (t8x8 ? " 8x8" : " 4x4")
                          << " transform, coded planes case " << coded << ", QP " << qp;
  }
}

std::string inter_name(const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
  static const char* const kinds[3] = {"Frame", "TopField", "BottomField"};
  return std::string(kinds[std::get<0>(info.param)]) + (std::get<1>(info.param) ? "Lossless" : "");
}
INSTANTIATE_TEST_SUITE_P(Kinds, InterRecon,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Bool()), inter_name);

}  // namespace
