// Runs model-written CABAC slices through the real row parse drivers, the
// neighbour set-ups and the parser entries, and keeps a copy of every
// macroblock's record, cache and side record as its entry left them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/core/cabac_dec.h"
#include "codec/core/refs.h"
#include "codec/decoder/mb_services.h"
#include "codec/decoder/row_parse.h"
#include "codec/dsp/mb_ctx.h"
#include "tests/codec/decoder/slice_fixture.h"
#include "tests/codec/parse/mb_model.h"

namespace mb_harness {

struct snapshot {
  bool seen = false;
  int32_t result = 0;
  h264_mb_record rec;
  h264_mb_cache_b cache;
  h264_mb_info_b info;
};

// The run in progress: snapshots by model address.
struct run_state {
  const mb_model::picture* pic = nullptr;
  std::vector<snapshot>* snaps = nullptr;
  bool b = false;
};
inline run_state g_run;

inline void keep(const h264_mb_record* r, int a, int32_t result) {
  snapshot& s = (*g_run.snaps)[a];
  s.seen = true;
  s.result = result;
  std::memcpy(static_cast<void*>(&s.rec), r, sizeof s.rec);
  std::memset(static_cast<void*>(&s.cache), 0, sizeof s.cache);
  std::memset(static_cast<void*>(&s.info), 0, sizeof s.info);
  std::memcpy(static_cast<void*>(&s.cache), r->cache,
              g_run.b ? sizeof(h264_mb_cache_b) : sizeof(h264_mb_cache));
  std::memcpy(static_cast<void*>(&s.info), r->info,
              g_run.b ? sizeof(h264_mb_info_b) : sizeof(h264_mb_info));
}

template <h264dec_mb_parse_fn F, bool Field>
int32_t snap_mb(h264_mb_ctx* ctx) {
  const int32_t r = F(ctx);
  const h264_mb_record* rec = ctx->mb_rec;
  const int w = g_run.pic->w;
  keep(rec, Field ? rec->fld_y * w + rec->fld_x : rec->mb_y * w + rec->mb_x, r);
  return r;
}

template <h264dec_pair_parse_fn F>
int32_t snap_pair(h264_mb_ctx* ctx, h264_mb_record* top, h264_mb_record* bottom) {
  const int32_t r = F(ctx, top, bottom);
  const int a = 2 * (top->fld_y * g_run.pic->w + top->fld_x);
  keep(top, a, r);
  keep(bottom, a + 1, r);
  return r;
}

inline h264dec_row_parse_fn driver(mb_model::pic_kind k, mb_model::slice_kind s) {
  using namespace h264dec_rows;
  using mb_model::pic_kind;
  if (k == pic_kind::mbaff) {
    if (s == mb_model::I)
      return row_parse_mbaff<false, true, snap_pair<h264dec_cabac_parse_mb_pair_i>>;
    if (s == mb_model::P)
      return row_parse_mbaff<false, true, snap_pair<h264dec_cabac_parse_mb_pair_p>>;
    return row_parse_mbaff<true, true, snap_pair<h264dec_cabac_parse_mb_pair_b>>;
  }
  if (k == pic_kind::field) {
    if (s == mb_model::I)
      return row_parse<true, false, true, snap_mb<h264dec_cabac_parse_mb_i_field, true>>;
    if (s == mb_model::P)
      return row_parse<true, false, true, snap_mb<h264dec_cabac_parse_mb_p_field, true>>;
    return row_parse<true, true, true, snap_mb<h264dec_cabac_parse_mb_b_field, true>>;
  }
  if (s == mb_model::I)
    return row_parse<false, false, true, snap_mb<h264dec_cabac_parse_mb_i_frame, false>>;
  if (s == mb_model::P)
    return row_parse<false, false, true, snap_mb<h264dec_cabac_parse_mb_p_frame, false>>;
  return row_parse<false, true, true, snap_mb<h264dec_cabac_parse_mb_b_frame, false>>;
}

// The slice's picture parameters for the parsers.
struct slice_params {
  mb_model::slice_kind kind = mb_model::I;
  int idc = 0;
  int qp = 26;
  bool bottom_field = false;
  bool constrained_intra = false;
  bool direct_spatial = true;
};

// A picture of the model's size with one reference set; its views carry
// the slice's words, and zeroed reference tables stand in for direct
// prediction (no co-located picture: every co-located block reads intra).
struct decode_env {
  slice_test::picture_env env;
  std::vector<std::unique_ptr<h264_slice_ref_table>> tables;

  static slice_test::structure st(const mb_model::picture& p, bool bottom) {
    using mb_model::pic_kind;
    if (p.kind == pic_kind::mbaff) return slice_test::structure::mbaff;
    if (p.kind == pic_kind::field)
      return bottom ? slice_test::structure::field_bottom : slice_test::structure::field_top;
    return slice_test::structure::frame;
  }
  decode_env(const mb_model::picture& p, const slice_params& sp)
      : env(p.w, p.kind == mb_model::pic_kind::mbaff ? p.h / 2 : p.h, st(p, sp.bottom_field),
            sp.kind == mb_model::B) {
    const bool mbaff = p.kind == mb_model::pic_kind::mbaff;
    uint32_t flags = mbaff ? H264_PIC_MBAFF
                     : p.kind == mb_model::pic_kind::field
                         ? H264_PIC_FIELD | (sp.bottom_field ? 2u : 1u)
                         : H264_PIC_FRAME | 1u;
    if (p.transform_8x8) flags |= H264_PIC_TRANSFORM_8X8;
    if (p.direct_8x8_inference) flags |= H264_PIC_DIRECT_8X8_INFERENCE;
    if (sp.direct_spatial) flags |= H264_PIC_DIRECT_SPATIAL;
    if (sp.constrained_intra) flags |= H264_PIC_CONSTRAINED_INTRA;
    flags |= H264_PIC_CABAC;
    env.set.view_count = mbaff ? 3 : 1;
    env.set.slice_type = static_cast<uint8_t>(sp.kind);
    for (int v = 0; v < 3; v++) {
      tables.emplace_back(new h264_slice_ref_table());
      tables.back()->set = &env.set;
      tables.back()->view = v;
      env.set.tables[v] = tables.back().get();
      h264_kernel_view& kv = env.set.views[v];
      kv.pic_flags = flags;
      for (int l = 0; l < 2; l++) {
        const int n =
            sp.kind == mb_model::I || (l == 1 && sp.kind != mb_model::B) ? 0 : p.num_ref[l];
        kv.num_ref[2 * l] = static_cast<uint8_t>(n);
        kv.num_ref[2 * l + 1] = static_cast<uint8_t>(mbaff ? 2 * n : n);
      }
      kv.inter_intra_mode = static_cast<int8_t>(sp.constrained_intra ? -128 : 2);
      kv.ref_table = tables.back().get();
    }
  }

  // Parses one slice (data from the writer) starting at model address
  // first; returns the end word.
  int32_t parse(const mb_model::picture& p, const slice_params& sp, int first,
                const std::vector<uint8_t>& data, std::vector<snapshot>* snaps) {
    std::vector<uint8_t> buf = data;
    buf.resize(data.size() + 8);
    const int pos = p.kind == mb_model::pic_kind::mbaff ? first / 2 : first;
    h264_slice_job* job = env.slice(pos, static_cast<uint8_t>(sp.qp));
    h264dec_bits_init(&job->entropy, buf.data(), data.size());
    h264dec_cabac_start(&job->entropy, sp.kind == mb_model::I, sp.idc, sp.qp);
    auto ctx = slice_test::work_ctx(job);
    g_run.pic = &p;
    g_run.snaps = snaps;
    g_run.b = sp.kind == mb_model::B;
    h264dec_row_parse_fn parse = driver(p.kind, sp.kind);
    for (int guard = 0; guard < 1000 && job->end_word.load() == 0; guard++) {
      parse(job, ctx.get());
      // Retire the appended rows, as the slice loop does once they are done.
      for (int i = 0; i < H264_SLICE_ROWS_DECODER; i++) {
        h264_mb_row_job* r = job->window[0].load();
        if (!r) break;
        for (int k = 0; k + 1 < H264_SLICE_ROWS_DECODER; k++)
          job->window[k].store(job->window[k + 1].load());
        job->window[H264_SLICE_ROWS_DECODER - 1].store(nullptr);
        for (int k = H264_SLICE_ROWS_DECODER - 1; k > 0; k--)
          job->free_rows[k] = job->free_rows[k - 1];
        job->free_rows[0] = r;
      }
    }
    contexts.assign(job->entropy.contexts, job->entropy.contexts + kH264NumContexts);
    left_bits = 8 * static_cast<intptr_t>(reinterpret_cast<uintptr_t>(job->entropy.end) -
                                          reinterpret_cast<uintptr_t>(job->entropy.cur)) +
                job->entropy.count;
    return job->end_word.load();
  }
  // Unread bits of the last slice after its end: the rbsp_stop_one_bit was
  // the last bit of the arithmetic decoder's offset (9.3.3.2.2.3), so only
  // the alignment zero bits remain.
  intptr_t left_bits = 0;
  // The context states after the last slice.
  std::vector<uint8_t> contexts;
};

}  // namespace mb_harness
