// The row parse drivers as templates over the macroblock parser, so that the
// named drivers (row_parse.cc) and tests with scripted parsers share them.
//
// A driver parses up to 16 macroblocks (8 MBAFF pairs) of the slice into
// free_rows[0], walking the slice's positions through next_pos, and appends
// the row to the window. Per macroblock it fills the record's head, claims
// the information word (one compare-and-swap: an already decoded macroblock
// ends the slice before it), publishes the cache in the neighbour rows and
// carries qp_pred and dqp_prev on. end_word becomes 1 at the end of the
// slice data, after the last macroblock of the slice group and before an
// already decoded macroblock, and 2 when a parser fails or no side records
// can be had; a failed row is not appended.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/core/bits.h"
#include "codec/core/geometry.h"
#include "codec/core/h264_result.h"
#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/core/pool.h"
#include "codec/core/refs.h"
#include "codec/decoder/slice_loop.h"
#include "codec/dsp/mb_ctx.h"

namespace h264dec_rows {

// Side records and caches of a slice type: I and P (list 0), B (both lists).
template <bool B>
struct kinds {
  static h264_mb_info* side(h264_mb_info_store* s) { return h264_mb_side_rows_get(s); }
  static h264_mb_info* side_at(h264_mb_info* block, int j) { return block + j; }
  static h264_mb_cache* ring(h264_slice_job* job) { return h264_mb_ring_rows_get(job); }
  static h264_mb_cache* cache_at(h264_mb_cache* block, int j) { return block + j; }
};
template <>
struct kinds<true> {
  static h264_mb_info* side(h264_mb_info_store* s) {
    h264_mb_info_b* b = h264_mb_side_rows_get_b(s);
    return b ? &b->base : nullptr;
  }
  static h264_mb_info* side_at(h264_mb_info* block, int j) {
    return &(reinterpret_cast<h264_mb_info_b*>(block) + j)->base;
  }
  static h264_mb_cache* ring(h264_slice_job* job) { return h264_mb_ring_rows_get_b(job); }
  static h264_mb_cache* cache_at(h264_mb_cache* block, int j) {
    return static_cast<h264_mb_cache_b*>(block) + j;
  }
};

// The working copy of the slice's entropy state for one row: the bit reader
// (CAVLC), or the reader with the CABAC engine and its contexts.
template <bool Cabac>
void entropy_copy(h264_entropy_state* to, const h264_entropy_state* from) {
  if constexpr (Cabac) {
    *to = *from;
  } else {
    to->start = from->start;
    to->end = from->end;
    to->cur = from->cur;
    to->skip_run = from->skip_run;
    to->cache = from->cache;
    to->count = from->count;
  }
}

inline h264_mb_cache** nbr_row(h264_slice_job* job, int r) {
  return job->nbr_rows + 1 + r * H264_NBR_ROW;
}

// Moves the neighbour rows to row y (MBAFF: pair rows, `layers` 2, y counted
// in frame rows so a step is 2). The next row down turns the current rows
// into the previous ones; a jump further leaves nothing above, since the
// rows between hold no macroblock of this slice.
inline void nbr_rows_to(h264_slice_job* job, uint16_t& last_row_y, int y, int step, int layers) {
  const size_t bytes = static_cast<size_t>(job->nbr_cols) * sizeof(h264_mb_cache*);
  const bool next = y == last_row_y + step;
  for (int l = 0; l < layers; l++) {
    h264_mb_cache** prev = nbr_row(job, l);
    h264_mb_cache** cur = nbr_row(job, layers + l);
    if (next)
      std::memcpy(prev, cur, bytes);
    else
      std::memset(prev, 0, bytes);
    std::memset(cur, 0, bytes);
  }
  last_row_y = static_cast<uint16_t>(y);
}

// The already-decoded test and the claim of a macroblock in one step, so
// that two slices never both decode it. A decoded word is only read: a
// late overlapping slice may meet it while the deferred loop filter reads
// the picture's words.
inline bool claim_word(h264_mb_info** slot, h264_mb_info* info) {
  std::atomic_ref<h264_mb_info*> word(*slot);
  h264_mb_info* expected = nullptr;
  if (word.load(std::memory_order_acquire)) return false;
  return word.compare_exchange_strong(expected, info, std::memory_order_acq_rel,
                                      std::memory_order_acquire);
}

inline void end_slice(h264_slice_job* job, int32_t word) {
  job->end_word.store(word, std::memory_order_release);
}

// A macroblock whose parser failed keeps its information word; its side
// record says intra without coded blocks, references or motion, so that
// deblocking and later pictures' direct prediction read defined values.
template <bool B>
void side_reset(h264_mb_info* info, uint8_t qp, uint32_t kind) {
  const uint8_t set = info->set;
  std::memset(static_cast<void*>(info), 0, B ? sizeof(h264_mb_info_b) : sizeof(h264_mb_info));
  info->flags = H264_MB_INTRA | kind;
  info->qp = qp;
  std::memset(info->ref, H264_REF_NONE, sizeof info->ref);
  info->set = set;
}

// The carry words, kept in the driver for a row: the slice job's cache line
// is the one the other workers' scans keep touching.
struct carry {
  uint16_t last_row_y;
  uint8_t qp_pred;
  uint8_t dqp_prev;
  explicit carry(const h264_slice_job* job)
      : last_row_y(job->last_row_y), qp_pred(job->qp_pred), dqp_prev(job->dqp_prev) {}
  void store(h264_slice_job* job) const {
    job->last_row_y = last_row_y;
    job->qp_pred = qp_pred;
    job->dqp_prev = dqp_prev;
  }
};

// Hands the parsed row to the window: count and cleared stage words first,
// then the one release store of its pointer.
inline void append_row(h264_slice_job* job, h264_mb_row_job* row, int count, int32_t pos) {
  job->mb_pos = pos;
  row->count = count;
  for (std::atomic<int32_t>* w :
       {&row->luma_claim, &row->chroma_claim, &row->bs_done, &row->luma_pre_done,
        &row->chroma_pre_done, &row->intra_luma_done, &row->intra_chroma_done, &row->luma_dblk_done,
        &row->chroma_dblk_done})
    w->store(0, std::memory_order_relaxed);
  for (std::atomic<h264_mb_row_job*>& slot : job->window) {
    if (!slot.load(std::memory_order_relaxed)) {
      slot.store(row, std::memory_order_release);
      break;
    }
  }
  for (int i = 0; i < H264_SLICE_ROWS_DECODER - 1; i++) job->free_rows[i] = job->free_rows[i + 1];
  job->free_rows[H264_SLICE_ROWS_DECODER - 1] = nullptr;
}

// What one driver call keeps for its row: the row job, the record blocks,
// the working copy of the entropy state and the carry words.
template <bool B, bool Cabac>
struct row_pass {
  using K = kinds<B>;
  h264_slice_job* job;
  h264_mb_ctx* ctx;
  h264_mb_row_job* row;
  h264_mb_info* side;
  h264_mb_cache* caches = nullptr;
  uint8_t set;
  carry c;
  int32_t pos;
  int32_t end = 0;
  h264_entropy_state state;
  h264_entropy_state* home;

  // side is null when no side records can be had.
  row_pass(h264_slice_job* j, h264_mb_ctx* x)
      : job(j),
        ctx(x),
        row(j->free_rows[0]),
        side(K::side(j->info_store)),
        set(j->set->index),
        c(j),
        pos(j->mb_pos),
        home(x->entropy) {
    if (!side) return;
    caches = K::ring(j);
    entropy_copy<Cabac>(&state, &j->entropy);
    ctx->entropy = &state;
  }
  h264_mb_info* info(int j) const { return K::side_at(side, j); }
  h264_mb_cache* cache(int j) const { return K::cache_at(caches, j); }
  // A parser failed: the row is dropped, the state not stored back.
  void fail() {
    ctx->entropy = home;
    end_slice(job, 2);
  }
  // After a parsed macroblock or pair: false when the slice ends with it.
  bool advance(int32_t result) {
    const int32_t next = job->next_pos[pos];
    if (result == H264_ERR_NO_MORE_DATA || next < 0) {
      end = 1;
      return false;
    }
    pos = next;
    return true;
  }
  // Ends the call with n macroblocks in the row (none: the first one was
  // decoded by another slice, and nothing is appended).
  void finish(int n) {
    ctx->entropy = home;
    if (end) end_slice(job, end);
    if (n == 0) return;
    entropy_copy<Cabac>(&job->entropy, &state);
    c.store(job);
    append_row(job, row, n, pos);
  }
};

// Frame pictures (Field false) and field pictures (Field true).
template <bool Field, bool B, bool Cabac, h264dec_mb_parse_fn Parse>
void row_parse(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_pass<B, Cabac> p(job, ctx);
  if (!p.side) {
    end_slice(job, 2);
    return;
  }
  const h264_mb_pos* list = Field ? job->pair_list : job->frame_list;
  const int store_row = Field ? 2 * H264_MB_INFO_ROW : H264_MB_INFO_ROW;
  int n = 0;
  while (n < H264_SLICE_ROW_MBS) {
    h264_mb_record* r = &p.row->recs[n];
    const h264_mb_pos at = list[p.pos];
    if (Field) {
      r->fld_x = at.x;
      r->fld_y = at.y;
    } else {
      r->mb_x = at.x;
      r->mb_y = at.y;
    }
    h264_mb_info* info = p.info(n);
    h264_mb_cache* cache = p.cache(n);
    r->info = info;
    r->cache = cache;
    r->store_index = at.y * store_row + at.x;
    r->store_slot = job->info_words + r->store_index;
    if (at.y != p.c.last_row_y) nbr_rows_to(job, p.c.last_row_y, at.y, 1, 1);
    r->nbr_slot = nbr_row(job, 1) + at.x;
    info->set = p.set;
    if (!claim_word(r->store_slot, info)) {
      p.end = 1;
      break;
    }
    *r->nbr_slot = cache;
    ctx->mb_rec = r;
    ctx->mb_cache = cache;
    ctx->mb_info = info;
    r->qp_pred = p.c.qp_pred;
    r->dqp_prev = p.c.dqp_prev;
    const int32_t result = Parse(ctx);
    if (result < 0 && result != H264_ERR_NO_MORE_DATA) {
      side_reset<B>(info, r->qp_pred, Field ? H264_MB_FIELD : H264_MB_FRAME);
      p.fail();
      return;
    }
    n++;
    p.c.qp_pred = r->qp;
    p.c.dqp_prev = r->dqp;
    if (!p.advance(result)) break;
  }
  p.finish(n);
}

// MBAFF frames: pairs, top record 2p and bottom record 2p + 1; the top
// information word claims the pair.
template <bool B, bool Cabac, h264dec_pair_parse_fn Parse>
void row_parse_mbaff(h264_slice_job* job, h264_mb_ctx* ctx) {
  row_pass<B, Cabac> p(job, ctx);
  if (!p.side) {
    end_slice(job, 2);
    return;
  }
  int n = 0;
  while (n < H264_SLICE_ROW_MBS) {
    h264_mb_record* const pair[2] = {&p.row->recs[n], &p.row->recs[n + 1]};
    const h264_mb_pos at = job->pair_list[p.pos];
    for (int b = 0; b < 2; b++) {
      h264_mb_record* r = pair[b];
      const h264_mb_pos f = job->frame_list[2 * p.pos + b];
      r->mb_x = f.x;
      r->mb_y = f.y;
      r->fld_x = at.x;
      r->fld_y = at.y;
      r->info = p.info(n + b);
      r->cache = p.cache(n + b);
      r->store_index = at.y * 2 * H264_MB_INFO_ROW + b * H264_MB_INFO_ROW + at.x;
      r->store_slot = job->info_words + r->store_index;
      r->info->set = p.set;
    }
    if (pair[0]->mb_y != p.c.last_row_y) nbr_rows_to(job, p.c.last_row_y, pair[0]->mb_y, 2, 2);
    pair[0]->nbr_slot = nbr_row(job, 2) + at.x;
    pair[1]->nbr_slot = nbr_row(job, 3) + at.x;
    if (!claim_word(pair[0]->store_slot, pair[0]->info)) {
      p.end = 1;
      break;
    }
    std::atomic_ref<h264_mb_info*>(*pair[1]->store_slot)
        .store(pair[1]->info, std::memory_order_release);
    *pair[0]->nbr_slot = pair[0]->cache;
    *pair[1]->nbr_slot = pair[1]->cache;
    ctx->mb_rec = pair[0];
    ctx->mb_cache = pair[0]->cache;
    ctx->mb_info = pair[0]->info;
    pair[0]->qp_pred = p.c.qp_pred;
    pair[0]->dqp_prev = p.c.dqp_prev;
    const int32_t result = Parse(ctx, pair[0], pair[1]);
    if (result < 0 && result != H264_ERR_NO_MORE_DATA) {
      // Both macroblocks of a pair share one kind.
      const uint32_t kind = pair[0]->info->flags & H264_MB_FIELD ? H264_MB_FIELD : H264_MB_FRAME;
      for (h264_mb_record* r : pair) side_reset<B>(r->info, pair[0]->qp_pred, kind);
      p.fail();
      return;
    }
    n += 2;
    p.c.qp_pred = pair[1]->qp;
    p.c.dqp_prev = pair[1]->dqp;
    if (!p.advance(result)) break;
  }
  p.finish(n);
}

}  // namespace h264dec_rows
