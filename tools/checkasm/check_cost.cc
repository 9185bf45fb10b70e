// Cost metrics (slots 319-336) against their reference versions: results and
// every cost field they write, with the prediction at any column of a
// search window and every partition offset.
#include "codec/dsp/dsp.h"
#include "codec/dsp/tables.h"
#include "tools/checkasm/codec.h"

namespace {

// Compares each cost function of the active DSP table with its reference on two matching contexts
// held by a mb_ctx_pair. A run randomizes the pair, sets pointers and offset, fills source and
// prediction, declares which fields may be written, and then calls both versions. That order
// matters, because the declared fields are compared by value and the rest of the context must come
// out unchanged.
constexpr int kPredStride = 32;
// One pattern beyond the generator's: differences of +-255 whose 4x4
// Hadamard coefficients are all +-1020, the largest SATD a 16x16 area has.
constexpr int kBent = checkasm::kPatterns;

// Makes the prediction the complement of the source, so a source of 255 meets 0 and a source of 0
// meets 255. The 16x16 tile is repeated over 32 columns, so a prediction starting at any column
// from 0 to 15 still reads filled samples.
void fill_bent(checkasm::mb_ctx_pair& p, uint8_t* pred, int rows) {
  uint8_t* src = p.ref()->src;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      // The sign is the parity of the bitwise product of the low two bits of x and y, which is a
      // 4x4 Hadamard matrix. Transforming it gives 4 * 255 = 1020 in magnitude for each
      // coefficient. For x = y = 1 the parity is 1 and the sample is 0; for x = y = 3 it is 0 and
      // the sample is 255.
      bool neg = (((x >> 1) & (y >> 1)) ^ (x & y)) & 1;
      src[16 * y + x] = neg ? 0 : 255;
    }
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < 32; x++)
      pred[kPredStride * y + x] = static_cast<uint8_t>(255 - src[16 * (y & 15) + (x & 15)]);
  memcpy(p.in_cand(src), src, 256);
  for (int y = 0; y < rows; y++)
    memcpy(p.in_cand(pred + kPredStride * y), pred + kPredStride * y, 32);
  p.snapshot();
}

struct entry {
  h264_cost_fn* fn;
  const char* name;
  int kind;      // 0 plain, 1 split (me_cache), 2 quads, 3 intra4x4_all
  int ofs_kind;  // 0 none, 1 16x8 rows, 2 8x16 columns, 3 quadrant, 4 any 4x4 block
};

// Offsets count samples in the 16-wide source, so 128 is the start of row 8 and 8 is the middle
// column. Kind 3 draws from table entries 16 to 19, kind 4 from entries 0 to 15.
int draw_ofs(int kind) {
  switch (kind) {
    case 1:
      return 128 * checkasm::rnd_range(0, 1);
    case 2:
      return 8 * checkasm::rnd_range(0, 1);
    case 3:
      return h264_block_offsets[16 + checkasm::rnd_range(0, 3)];
    case 4:
      return h264_block_offsets[checkasm::rnd_range(0, 15)];
    default:
      return 0;
  }
}

}  // namespace

CHECKASM_FAMILY(cost) {
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  const entry entries[] = {
      {t.satd[0], "satd_16x16_split", 1, 0}, {t.satd[1], "satd_16x16", 0, 0},
      {t.satd[2], "satd_16x8", 0, 1},        {t.satd[3], "satd_8x16", 0, 2},
      {t.satd[4], "satd_8x8", 0, 3},         {t.satd[5], "satd_chroma_8x8", 0, 0},
      {t.satd[6], "satd_16x16_quads", 2, 0}, {t.satd[7], "satd_intra4x4_all", 3, 4},
      {t.sad[1], "sad_16x16", 0, 0},         {t.sad[4], "sad_8x8", 0, 3},
      {t.sad[8], "activity_16x16", 0, 0},
  };
  for (const entry& e : entries) {
    auto* ref = checkasm::check_dsp_func(e.fn, "%s", e.name);
    if (!ref) continue;
    checkasm::mb_ctx_pair p;
    for (int pattern = 0; pattern <= kBent && !checkasm::failed(); pattern++) {
      for (int run = 0; run < 8 && !checkasm::failed(); run++) {
        p.randomize();
        int col = checkasm::rnd_range(0, 15);
        int ofs = draw_ofs(e.ofs_kind);
        // Pointers are derived from `c` itself, so each context refers to its own memory. With
        // `col` at most 15, a 16-wide block ends at column 30 and stays inside the 32-sample
        // stride.
        p.setup([&](h264_mb_ctx* c) {
          c->me_cache = &c->me_states[1];
          c->pred = &c->me_states[0].win[0].full()[0][0] + col;
          c->part_ofs = ofs;
        });
        // The prediction compared: a window, the second scratch prediction
        // (quads) or the nine squares of intra4x4_all.
        uint8_t* pred = e.kind == 2   ? p.ref()->scratch + 16
                        : e.kind == 3 ? p.ref()->scratch
                                      : p.ref()->pred;
        int pred_w = e.kind == 2 ? 16 : e.kind == 3 ? 32 : 16;
        if (pattern == kBent) {
          // Takes the start of the buffer, not `pred`, because fill_bent writes whole 32-sample
          // rows.
          fill_bent(p, e.kind >= 2 ? p.ref()->scratch : &p.ref()->me_states[0].win[0].full()[0][0],
                    e.kind == 3 ? 12 : 16);
        } else {
          p.fill_u8(p.ref()->src, 16, 16, 16, pattern);
          p.fill_u8(pred, kPredStride, pred_w, e.kind == 3 ? 12 : 16,
                    (pattern + run) % checkasm::kPatterns);
        }
        // Declared before the calls, so that the writes expected for this kind are not reported by
        // untouched() below.
        if (e.kind == 1)
          for (auto& q : p.ref()->me_cache->quad_min) p.may_write(&q.satd, sizeof q.satd);
        if (e.kind == 2) {
          p.may_write(&p.ref()->quad_cost, sizeof p.ref()->quad_cost);
          p.may_write(p.ref()->quad_costs, sizeof p.ref()->quad_costs);
        }
        if (e.kind == 3) p.may_write(p.ref()->i4x4_cost, sizeof p.ref()->i4x4_cost);
        int a = ref(p.ref()), b = e.fn(p.cand());
        if (!checkasm::compare_int("result", a, b)) break;
        if (e.kind == 1) {
          bool ok = true;
          for (int k = 0; k < 4 && ok; k++)
            ok = checkasm::compare_int("quadrant SATD", p.ref()->me_cache->quad_min[k].satd,
                                       p.cand()->me_cache->quad_min[k].satd);
          if (!ok) break;
        }
        if (e.kind == 2 &&
            (!p.compare("quad_cost", &p.ref()->quad_cost, sizeof p.ref()->quad_cost) ||
             !p.compare("quad_costs", p.ref()->quad_costs, sizeof p.ref()->quad_costs)))
          break;
        if (e.kind == 3 && !p.compare("i4x4_cost", p.ref()->i4x4_cost, sizeof p.ref()->i4x4_cost))
          break;
        if (!p.untouched()) break;
      }
    }
    // Timed on the inputs left by the last run.
    checkasm::bench(ref, e.fn, p.cand());
  }
  checkasm::report("cost");
}
