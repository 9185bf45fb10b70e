// Decoded reference picture marking (8.2.5): IDR marking, the memory
// management control operations, the sliding window, frame_num gaps, and the
// decoded-picture buffer they keep.
#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/pool.h"
#include "codec/core/refs_internal.h"

namespace h264_refs {

namespace {

// Keeps the decoded-picture buffer and the markings that reference-list building reads.
// h264_mark_references is the entry point for a finished picture: it clears or inherits the field
// markings, runs the header's commands or an IDR reset, slides the window, and finally enters the
// frame into the buffer. fill_frame_num_gap uses the same window and append steps for frames
// inferred from a jump in frame_num. A frame's buffer hold is taken by dpb_append and returned by
// dpb_remove, with the kInDpb bit keeping the two paired.
constexpr int32_t kInDpb = 0x1;  // h264_frame_job::marking_state

bool in_dpb(const h264_frame_job* j) {
  return j->marking_state & kInDpb;
}

bool unmarked(const h264_frame_job* j) {
  return j->field_marking[0] == 0 && j->field_marking[1] == 0;
}

template <class F>
void for_each_dpb(h264_ctx* ctx, F f) {
  // f may remove j: the walk has read the next job already.
  for (h264_frame_job* j : VELA_LIST_EACH(&ctx->dpb, h264_frame_job, dpb_link)) f(j);
}

}  // namespace

// With a single picture in the job, be it a frame or a lone field, that picture is returned for
// either parity. The result is null if the job has no pictures.
h264_picture* job_picture(const h264_frame_job* j, int parity) {
  if (!j->pics[1]) return j->pics[0];
  for (h264_picture* p : j->pics)
    if (p && parity_of(p) == parity) return p;
  return nullptr;
}

void dpb_append(h264_ctx* ctx, h264_frame_job* j) {
  // The second field of a pair arrives here with its frame already listed; returning early avoids
  // a second link and a second hold.
  if (in_dpb(j)) return;
  j->marking_state |= kInDpb;
  vela_list_push_tail(&ctx->dpb, &j->dpb_link);
  h264_frame_job_hold_buffer(j);
}

void dpb_remove(h264_ctx* ctx, h264_frame_job* j) {
  // The markings are cleared even for a job outside the buffer. The hold is returned last, after
  // the final access to j.
  j->field_marking[0] = j->field_marking[1] = 0;
  if (!in_dpb(j)) return;
  j->marking_state &= ~kInDpb;
  vela_list_unlink(&ctx->dpb, &j->dpb_link);
  h264_frame_job_release_buffer(j);
}

void sliding_window(h264_ctx* ctx, const h264_sps* sps, int32_t frame_num,
                    const h264_frame_job* keep) {
  const int limit = sps->max_num_ref_frames > 1 ? sps->max_num_ref_frames : 1;
  const int32_t max = max_frame_num(sps);
  // Stops below the limit to leave room for the frame the caller appends next. With a limit of 3,
  // a maximum of 16 and a current frame_num of 2, frames 14, 15 and 1 wrap to -2, -1 and 1, so 14
  // goes.
  while (ctx->dpb.count >= limit) {
    h264_frame_job* victim = nullptr;
    int32_t best = 0;
    for (h264_frame_job* j : VELA_LIST_EACH(&ctx->dpb, h264_frame_job, dpb_link)) {
      if (j == keep || (j->field_marking[0] != 1 && j->field_marking[1] != 1)) continue;
      const int32_t w = frame_num_wrap(j, frame_num, max);
      if (!victim || w < best) {
        victim = j;
        best = w;
      }
    }
    // Long-term frames and keep are never victims, so the buffer can stay at its limit; returning
    // here prevents an endless loop.
    if (!victim) return;
    dpb_remove(ctx, victim);
  }
}

int32_t fill_frame_num_gap(h264_picture* pic, int32_t prev_ref_frame_num) {
  h264_ctx* ctx = pic->node.ctx;
  const h264_sps* sps = pic->sps;
  const int32_t max = max_frame_num(sps);
  const int32_t frame_num = pic->slice_header->frame_num;
  // Counts the missing values modulo max. With max 16, a previous value of 14 and a current one of
  // 3, the gap is 4 (15, 0, 1, 2); if 2 frames are kept, the loop starts at 1 and makes 1 and 2.
  int32_t gap = (frame_num - prev_ref_frame_num - 1 + max) % max;
  // Frames slid out again by later inferred ones are not made.
  const int32_t keep = sps->max_num_ref_frames > 1 ? sps->max_num_ref_frames : 1;
  int32_t n = (prev_ref_frame_num + 1 + (gap > keep ? gap - keep : 0)) % max;
  const h264_mb_geometry* g = pic->job->geometry;
  for (; n != frame_num; n = (n + 1) % max) {
    // The tail is looked up again for each frame, so a later inferred frame borrows from the one
    // before it and they share one store.
    h264_frame_job* lender = VELA_LIST_ELEM(ctx->dpb.tail, h264_frame_job, dpb_link);
    h264_frame_job* j =
        h264_frame_job_get(ctx, g->key_mb_width, g->key_map_height, g->factor, g->mbaff);
    // Inferred frames appended before the failure stay in the buffer.
    if (!j) return H264_ERR_INSUFFICIENT_MEMORY;
    j->non_existing = 1;
    j->frame_num = n;
    j->top_poc = j->bottom_poc = 0;
    if (lender && lender->store) {
      // Nothing may read samples that were never decoded: lend a reference's.
      h264_frame_store_put(j->store);
      h264_frame_store_addref(lender->store);
      j->store = lender->store;
    }
    // Room is made before the append, while j is still unlisted and cannot be chosen. The lender
    // may be removed here, which is why its store was referenced first.
    sliding_window(ctx, sps, n, nullptr);
    j->field_marking[0] = j->field_marking[1] = 1;
    dpb_append(ctx, j);
    h264_frame_job_release_work(j);
  }
  return H264_OK;
}

}  // namespace h264_refs

using namespace h264_refs;

namespace {

struct mmco_ctx {
  h264_ctx* ctx;
  h264_picture* pic;
  h264_frame_job* cur;  // the current frame job
  bool field;
  int parity;  // of the current field
  int32_t frame_num;
  int32_t max;
  int64_t curr_pic_num;
};

// The frame (field) whose short-term PicNum is pic_num (8.2.4.1); *f gets the
// field's parity, -1 for a frame.
h264_frame_job* find_short(const mmco_ctx& m, int64_t pic_num, int* f) {
  // In field mode the two fields of a frame have separate numbers: w = 5 gives 11 for the current
  // parity and 10 for the opposite one.
  for (h264_frame_job* j : VELA_LIST_EACH(&m.ctx->dpb, h264_frame_job, dpb_link)) {
    const int64_t w = frame_num_wrap(j, m.frame_num, m.max);
    if (!m.field) {
      if (j->field_marking[0] == 1 && j->field_marking[1] == 1 && w == pic_num &&
          !j->non_existing) {
        *f = -1;
        return j;
      }
      continue;
    }
    for (int q = 0; q < 2; q++) {
      if (j->field_marking[q] == 1 && 2 * w + (q == m.parity ? 1 : 0) == pic_num) {
        *f = q;
        return j;
      }
    }
  }
  return nullptr;
}

h264_frame_job* find_long(const mmco_ctx& m, int64_t long_term_pic_num, int* f) {
  for (h264_frame_job* j : VELA_LIST_EACH(&m.ctx->dpb, h264_frame_job, dpb_link)) {
    const int64_t idx = j->long_term_frame_idx;
    if (!m.field) {
      if (j->field_marking[0] == 2 && j->field_marking[1] == 2 && idx == long_term_pic_num) {
        *f = -1;
        return j;
      }
      continue;
    }
    for (int q = 0; q < 2; q++) {
      if (j->field_marking[q] == 2 && 2 * idx + (q == m.parity ? 1 : 0) == long_term_pic_num) {
        *f = q;
        return j;
      }
    }
  }
  return nullptr;
}

// Unmarks one field (or the frame, f < 0); the frame leaves the buffer once
// neither field is marked, unless it is the current frame.
void unmark(const mmco_ctx& m, h264_frame_job* j, int f) {
  if (f < 0)
    j->field_marking[0] = j->field_marking[1] = 0;
  else
    j->field_marking[f] = 0;
  // The current frame stays even with no marking left, since h264_mark_references still works on
  // it and appends it at the end.
  if (unmarked(j) && j != m.cur) dpb_remove(m.ctx, j);
}

// Removes another frame that holds LongTermFrameIdx idx.
void free_long_term_idx(const mmco_ctx& m, int32_t idx, const h264_frame_job* except) {
  for_each_dpb(m.ctx, [&](h264_frame_job* j) {
    if (j == except || j->long_term_frame_idx != idx) return;
    // The index counts only while a field is marked long-term; a short-term frame may carry an
    // equal value and must stay. The excepted frame is spared because its two fields share one
    // index.
    if (j->field_marking[0] == 2 || j->field_marking[1] == 2) dpb_remove(m.ctx, j);
  });
}

void mark_current_long(const mmco_ctx& m, int32_t idx) {
  if (m.field)
    m.cur->field_marking[m.parity] = 2;
  else
    m.cur->field_marking[0] = m.cur->field_marking[1] = 2;
  m.cur->long_term_frame_idx = idx;
  m.pic->marking = 2 + (idx & 1);
}

void unmark_all(h264_ctx* ctx, const h264_frame_job* except) {
  for_each_dpb(ctx, [&](h264_frame_job* j) {
    if (j != except) dpb_remove(ctx, j);
  });
}

}  // namespace

void h264_mmco_execute(h264_picture* pic, bool second_field) {
  h264_ctx* ctx = pic->node.ctx;
  const h264_slice_header* sh = pic->slice_header;
  mmco_ctx m{ctx,
             pic,
             pic->job,
             (pic->flags & H264_PIC_FIELD) != 0,
             parity_of(pic),
             sh->frame_num,
             max_frame_num(pic->sps),
             0};
  m.curr_pic_num = m.field ? 2 * int64_t{m.frame_num} + 1 : m.frame_num;
  const int32_t idx_limit = pic->sps->max_num_ref_frames - 1;
  // Commands run in order and see the effects of earlier ones: an operation 4 that raises the
  // index limit lets a following 3 or 6 use the new indices.
  for (const h264_mmco* c : VELA_LIST_EACH(&sh->marking.mmcos, h264_mmco, link)) {
    int f = -1;
    switch (c->memory_management_control_operation) {
      case 1:
        if (h264_frame_job* j = find_short(m, m.curr_pic_num - c->difference_of_pic_nums, &f))
          unmark(m, j, f);
        break;
      case 2:
        if (h264_frame_job* j = find_long(m, c->long_term_pic_num, &f)) unmark(m, j, f);
        break;
      case 3: {
        const int32_t idx = c->long_term_frame_idx;
        // A limit of -1 means no long-term indices, so any index is refused until operation 4 or a
        // long-term IDR picture raises it.
        if (idx > ctx->max_long_term_frame_idx) break;
        h264_frame_job* j = find_short(m, m.curr_pic_num - c->difference_of_pic_nums, &f);
        if (!j) break;
        // The previous owner of the index is removed before j takes it, so two frames never hold
        // the same one.
        free_long_term_idx(m, idx, j);
        if (f < 0)
          j->field_marking[0] = j->field_marking[1] = 2;
        else
          j->field_marking[f] = 2;
        j->long_term_frame_idx = idx;
        break;
      }
      case 4: {
        int32_t max = c->max_long_term_frame_idx == 0xFFFF ? -1 : c->max_long_term_frame_idx;
        // With max_num_ref_frames 4 the largest index is 3, so a requested 5 becomes 3. Fields
        // above the limit lose their long-term marking, while a short-term field of the same frame
        // keeps its own.
        if (max > idx_limit) max = idx_limit;
        ctx->max_long_term_frame_idx = max;
        for_each_dpb(ctx, [&](h264_frame_job* j) {
          if (j->long_term_frame_idx <= max) return;
          for (int q = 0; q < 2; q++)
            if (j->field_marking[q] == 2) j->field_marking[q] = 0;
          if (unmarked(j) && j != m.cur) dpb_remove(ctx, j);
        });
        break;
      }
      case 5:
        if (second_field) break;
        unmark_all(ctx, m.cur);
        ctx->max_long_term_frame_idx = -1;
        // h264_mark_references reads this flag afterwards to renumber the picture as frame_num 0.
        pic->had_mmco5 = 1;
        break;
      case 6: {
        const int32_t idx = c->long_term_frame_idx;
        if (idx > ctx->max_long_term_frame_idx) break;
        free_long_term_idx(m, idx, m.cur);
        mark_current_long(m, idx);
        break;
      }
      default:
        break;
    }
  }
}

void h264_mark_references(h264_picture* pic) {
  if (!(pic->flags & H264_PIC_REFERENCE)) return;
  h264_ctx* ctx = pic->node.ctx;
  const h264_slice_header* sh = pic->slice_header;
  const h264_sps* sps = pic->sps;
  h264_frame_job* job = pic->job;
  const bool field = pic->flags & H264_PIC_FIELD;
  const int parity = parity_of(pic);
  const bool adaptive = sh->marking.adaptive_ref_pic_marking_mode_flag;

  if (pic->flags & H264_PIC_SECOND_FIELD) {
    const int32_t first = job->field_marking[1 - parity];
    // The second field starts with the first field's marking, or short-term if that has none;
    // commands may then change it. No window slides here, because the pair occupies one buffer
    // entry.
    job->field_marking[parity] = first ? first : 1;
    if (adaptive) h264_mmco_execute(pic, true);
    // A first field dropped unmarked left the frame out of the buffer.
    dpb_append(ctx, job);
    return;
  }
  // Clearing first lets the loop further down tell whether operation 6 has already marked the
  // picture long-term. A field touches its own parity only.
  if (field)
    job->field_marking[parity] = 0;
  else
    job->field_marking[0] = job->field_marking[1] = 0;
  if (pic->flags & H264_PIC_IDR) {
    unmark_all(ctx, job);
    pic->marking = 1;
    if (sh->marking.long_term_reference_flag) {
      ctx->max_long_term_frame_idx = 0;
      // The numbers can be 0 because mark_current_long uses just the picture, the job and the
      // parity.
      mmco_ctx m{ctx, pic, job, field, parity, 0, 0, 0};
      mark_current_long(m, 0);
      // Replaces the 2 that mark_current_long stored for index 0; an IDR picture keeps 1.
      pic->marking = 1;
    } else {
      ctx->max_long_term_frame_idx = -1;
    }
  } else {
    if (adaptive) h264_mmco_execute(pic, false);
    // Also after adaptive marking, so that the buffer stays bounded.
    sliding_window(ctx, sps, pic->had_mmco5 ? 0 : sh->frame_num, job);
  }
  for (int q = 0; q < 2; q++) {
    // Whatever the commands left unmarked becomes short-term; a long-term marking of 2 is not
    // overwritten.
    if ((!field || q == parity) && job->field_marking[q] == 0) job->field_marking[q] = 1;
  }
  if (pic->had_mmco5) {
    // 8.2.1: tempPicOrderCnt is subtracted, and the picture counts as
    // frame_num 0 with FrameNumOffset 0 for what follows.
    const uint32_t temp = static_cast<uint32_t>(pic->poc);
    if (!field || parity == 0) job->top_poc = static_cast<int32_t>(job->top_poc - temp);
    if (!field || parity == 1) job->bottom_poc = static_cast<int32_t>(job->bottom_poc - temp);
    pic->poc = 0;
    job->frame_num = 0;
    pic->frame_num_offset = 0;
  }
  dpb_append(ctx, job);
}
