// Row adaptors, gather steps, the deferred pipeline and the row drivers of
// the loop filter.
#include "codec/recon/dblock_rows.h"

#include <array>
#include <atomic>

#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/stages.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/recon/dblock_mb.h"
#include "platform/platform.h"

namespace {

// Entries of pic->info_words from one macroblock row to the row below. It is signed and
// pointer-sized, so the index products in gather are formed at that width before being narrowed to
// int32_t.
constexpr ptrdiff_t kRow = H264_MB_INFO_ROW;

// ------------------------------------------------------------ adaptors
// The deblocking head of record i of a row job: slice loops carry
// h264_mb_record, the pipeline h264_dblock_mb_record. Only the head is read
// here, and mb_rec points at it either way.
template <bool kSlice>
h264_dblock_mb_record* record_at(h264_mb_row_job* row, int i) {
  // The row's two record arrays have different element sizes, so the choice is made at compile
  // time and i steps by the right record type.
  if constexpr (kSlice)
    return &row->recs[i];
  else
    return &row->dblock_recs[i];
}
// The context's pointer is typed for the larger slice record. For a pipeline record nothing lies
// behind the head, so a routine run through here must not read past it.
inline void set_record(h264_mb_ctx* ctx, h264_dblock_mb_record* r) {
  ctx->mb_rec = reinterpret_cast<h264_mb_record*>(r);
}

// Visits the records in ascending index, which is the decoding order the filter depends on. Unlike
// pairs it loads no planes, so a filter F works on whatever plane set the context already holds.
// On return mb_rec still points at the last record.
template <bool kSlice, h264_dblock_mb_fn* F>
void each(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  for (int i = 0; i < row->count; i++) {
    set_record(ctx, record_at<kSlice>(row, i));
    F(ctx);
  }
}

// The plane words of one of the picture's views (0 frame, 1 top field,
// 2 bottom field).
void load_planes(h264_mb_ctx* ctx, int view) {
  const h264_kernel_view& v = ctx->pic->views[view];
  ctx->rows_y = v.rows_y;
  ctx->rows_cb = v.rows_cb;
  ctx->rows_cr = v.rows_cr;
  ctx->stride_y = v.stride_y;
  ctx->stride_c = v.stride_c;
}

// Asks the top macroblock alone, since both halves of an MBAFF pair are of one kind. info must not
// be null; gather ensures this by passing over pairs with an empty slot.
bool frame_pair(const h264_dblock_mb_record* top) {
  return top->info->flags & H264_MB_FRAME;
}

// MBAFF pairs: a frame pair with the frame rows through F, a field pair
// with each field's rows through G; the frame plane set is left loaded.
template <bool kSlice, h264_dblock_mb_fn* F, h264_dblock_mb_fn* G>
void pairs(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  // Stepping by two with i + 1 < count keeps both halves inside the row: with count 16 the last
  // step is i = 14, for records 14 and 15.
  for (int i = 0; i + 1 < row->count; i += 2) {
    const bool frame = frame_pair(record_at<kSlice>(row, i));
    for (int b = 0; b < 2; b++) {
      // A frame pair uses view 0 for both halves; a field pair uses view 1 for the top half (b =
      // 0) and view 2 for the bottom (b = 1). The planes are reloaded per macroblock because the
      // pair before may have been of the other kind.
      load_planes(ctx, frame ? 0 : 1 + b);
      set_record(ctx, record_at<kSlice>(row, i + b));
      (frame ? F : G)(ctx);
    }
  }
  // Without this a trailing field pair would leave the bottom field's rows in the context for
  // whatever runs next on it.
  load_planes(ctx, 0);
}

// MBAFF boundary strengths, by the kind of each pair (they need no planes).
template <bool kSlice>
void pairs_bs(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  for (int i = 0; i + 1 < row->count; i += 2) {
    const bool frame = frame_pair(record_at<kSlice>(row, i));
    for (int b = 0; b < 2; b++) {
      set_record(ctx, record_at<kSlice>(row, i + b));
      (frame ? h264_dblock_mb_bs_mbaff_frame : h264_dblock_mb_bs_mbaff_field)(ctx);
    }
  }
}

// ------------------------------------------------------------ gather
enum class layout { frame, field, mbaff };

// Fills the part of a record that is the same for all layouts; the caller writes the position.
// Records are reused with their row job, so cache and nbr_slot are cleared to drop pointers from
// an earlier use.
void put_record(h264_dblock_mb_record* r, h264_mb_info** slot, int32_t index) {
  r->info = *slot;
  r->cache = nullptr;
  r->store_index = index;
  r->store_slot = slot;
  r->nbr_slot = nullptr;
}

// Fills the first free row job, derives its strengths, then publishes it in the window.
// dblock_free[0] is used unchecked, so callers test it first. The free list and dblock_next are
// plain data, kept consistent by the token: two gathers at once would take the same job and the
// same macroblocks.
template <layout L>
void gather(h264_picture* pic, h264_mb_ctx* ctx) {
  h264_mb_row_job* job = pic->dblock_free[0];
  h264_dblock_mb_record* recs = job->dblock_recs;
  const int32_t total = pic->mb_total;
  int32_t next = pic->dblock_next;
  int n = 0;
  if constexpr (L != layout::mbaff) {
    const h264_mb_pos* list = L == layout::frame ? pic->mb_pos : pic->pair_pos;
    // A field's macroblock rows are two rows apart in the information array, so its stride is
    // doubled: a field macroblock at x = 3, y = 2 has index 4 * kRow + 3, where a frame macroblock
    // at the same position has 2 * kRow + 3.
    const ptrdiff_t row = L == layout::frame ? kRow : 2 * kRow;
    // A skipped macroblock advances next but not n, so a row still fills up from further down the
    // list when some slots are empty.
    while (n < H264_SLICE_ROW_MBS && next < total) {
      const h264_mb_pos at = list[next++];
      const int32_t index = static_cast<int32_t>(at.y * row + at.x);
      h264_mb_info** slot = pic->info_words + index;
      if (!*slot) continue;  // never decoded
      h264_dblock_mb_record* r = &recs[n++];
      if (L == layout::frame) {
        r->mb_x = at.x;
        r->mb_y = at.y;
      } else {
        r->fld_x = at.x;
        r->fld_y = at.y;
      }
      put_record(r, slot, index);
    }
  } else {
    // dblock_next counts macroblocks in every layout, while this loop counts pairs: 32 becomes
    // pair 16, and after eight complete pairs 48 is stored back.
    int32_t pair = next / 2;
    // n grows by two per pair, so the test at the top is enough to keep the second record within
    // an even-sized row.
    while (n < H264_SLICE_ROW_MBS && 2 * pair < total) {
      const int32_t p = pair++;
      const h264_mb_pos at = pic->pair_pos[p];
      const int32_t index = static_cast<int32_t>(at.y * 2 * kRow + at.x);
      h264_mb_info** slot = pic->info_words + index;
      // A pair is taken whole or not at all: if either half has no information, both are passed
      // over.
      if (!slot[0] || !slot[kRow]) continue;
      for (int b = 0; b < 2; b++) {
        h264_dblock_mb_record* r = &recs[n++];
        // In this layout mb_pos holds the two halves of pair p next to each other, at 2 * p and 2
        // * p + 1. The record gets both the frame position of its half and the position of its
        // pair, since either kind of routine may run on it.
        const h264_mb_pos f = pic->mb_pos[2 * p + b];
        r->mb_x = f.x;
        r->mb_y = f.y;
        r->fld_x = at.x;
        r->fld_y = at.y;
        put_record(r, slot + b * kRow, index + static_cast<int32_t>(b * kRow));
      }
    }
    next = 2 * pair;
  }
  pic->dblock_next = next;
  // Set even when this call found nothing, and before the last row is published. Other workers may
  // then leave early, but the caller still holds the token and stays until that row is filtered.
  if (next >= total) pic->dblock_end.store(1, std::memory_order_release);
  // n can be 0 only when the list ran out, so the end flag has just been set and the holder will
  // not gather again. The job stays at the front of the free list.
  if (!n) return;
  job->count = n;
  // A reused job still carries the set flags of its last round. They must be cleared before the
  // row is published, or a scanner would take it for finished. Relaxed stores are enough because
  // the release store into the window orders them.
  job->luma_claim.store(0, std::memory_order_relaxed);
  job->chroma_claim.store(0, std::memory_order_relaxed);
  job->luma_dblk_done.store(0, std::memory_order_relaxed);
  job->chroma_dblk_done.store(0, std::memory_order_relaxed);
  if constexpr (L == layout::frame)
    each<false, h264_dblock_mb_bs_frame>(job, ctx);
  else if constexpr (L == layout::field)
    each<false, h264_dblock_mb_bs_field>(job, ctx);
  else
    pairs_bs<false>(job, ctx);
  // Visible to the scanning workers only now, records and all.
  for (auto& slot : pic->dblock_window) {
    // Retiring shifts the window down, so the first empty slot is directly behind the newest row,
    // and slot k - 1 always holds the row before slot k. A slot is sure to be empty: there are as
    // many slots as jobs, and this job was free.
    if (slot.load(std::memory_order_relaxed)) continue;
    slot.store(job, std::memory_order_release);
    break;
  }
  // Takes the job off the front. The null moved in from the end is how callers see that no job is
  // left.
  for (int i = 0; i + 1 < H264_PIC_DBLOCK_JOBS; i++) pic->dblock_free[i] = pic->dblock_free[i + 1];
  pic->dblock_free[H264_PIC_DBLOCK_JOBS - 1] = nullptr;
}

// ------------------------------------------------------------ pipeline
using pass_word = std::atomic<int32_t> h264_mb_row_job::*;
// The two progress words of one pass, as member pointers so that one piece of code serves both
// passes. The pass number p indexes kPasses and pass_fn_ alike, so the two arrays must keep the
// same order.
struct pass_words {
  pass_word started, done;
};
// Chroma first, as the oldest row is scanned.
constexpr pass_words kPasses[2] = {
    {&h264_mb_row_job::chroma_claim, &h264_mb_row_job::chroma_dblk_done},
    {&h264_mb_row_job::luma_claim, &h264_mb_row_job::luma_dblk_done},
};

// One worker's part in the pipeline, living for a single call. What workers share is in the
// picture: the window under dblock_lock, and gathering and retiring under dblock_token. A worker
// may try the token while it has the lock, but drops the lock before it filters or gathers.
class pipeline_worker {
 public:
  pipeline_worker(h264_picture* pic, h264_mb_ctx* ctx, h264_dblock_gather_fn* gather,
                  h264_dblock_rows_fn* luma, h264_dblock_rows_fn* chroma)
      : pic_(pic), ctx_(ctx), gather_(gather), pass_fn_{chroma, luma} {}

  void run() {
    for (;;) {
      // Step 1: the holder goes to its own steps.
      if (held_) {
        // True means the pipeline is drained. False covers two cases: the token was given up and
        // this worker goes on as a plain scanner, or it is still held and the next turn comes back
        // here.
        if (holder()) return;
        continue;
      }
      // Step 2 (and 3).
      if (scan()) continue;
      // Step 4.
      if (try_token()) {
        // The token is worth keeping only if there is a job to gather into. Otherwise it goes
        // straight back, so that another worker can retire a finished row.
        if (pic_->dblock_free[0]) {
          held_ = true;
          continue;
        }
        give_token();
      }
      // Step 5.
      if (end()) return;
      vela_plat_sleep(0);
    }
  }

 private:
  bool end() const { return pic_->dblock_end.load(std::memory_order_acquire) != 0; }
  // Relaxed is enough: the claim is read and set under the window lock, and gather clears it
  // before the row is visible.
  static bool started(const h264_mb_row_job* r, int p) {
    return (r->*kPasses[p].started).load(std::memory_order_relaxed) != 0;
  }
  // Acquire pairs with the release store in run_pass, which happens outside the lock. It makes the
  // samples filtered by that pass visible before the next row's pass reads them.
  static bool done(const h264_mb_row_job* r, int p) {
    return (r->*kPasses[p].done).load(std::memory_order_acquire) != 0;
  }
  static bool finished(const h264_mb_row_job* r) { return done(r, 0) && done(r, 1); }
  // Acquire pairs with the release store in gather, which appends without the lock, so a row seen
  // here has its records, strengths and cleared flags complete.
  h264_mb_row_job* window(int k) const {
    return pic_->dblock_window[k].load(std::memory_order_acquire);
  }

  // Never tried by its holder.
  bool try_token() { return h264_token_try(&pic_->dblock_token); }
  void give_token() { h264_token_give(&pic_->dblock_token); }

  // Window lock held: the finished oldest row leaves the window and goes to
  // the front of the free list.
  void retire() {
    h264_mb_row_job* r = pic_->dblock_window[0].load(std::memory_order_relaxed);
    // Needs the token as well as the lock. Relaxed stores suffice because other workers read the
    // window under the lock. For example, window A, B, C, null with free list D, null, null, null
    // becomes B, C, null, null and A, D, null, null.
    for (int i = 0; i + 1 < H264_PIC_DBLOCK_JOBS; i++)
      pic_->dblock_window[i].store(pic_->dblock_window[i + 1].load(std::memory_order_relaxed),
                                   std::memory_order_relaxed);
    pic_->dblock_window[H264_PIC_DBLOCK_JOBS - 1].store(nullptr, std::memory_order_relaxed);
    // The last entry is overwritten without loss: the retired row was in the window, so the free
    // list had at most one job fewer than its size.
    for (int i = H264_PIC_DBLOCK_JOBS - 1; i > 0; i--)
      pic_->dblock_free[i] = pic_->dblock_free[i - 1];
    pic_->dblock_free[0] = r;
  }

  // Window lock held: claims pass p of row r, drops the lock and runs it.
  void run_pass(h264_mb_row_job* r, int p) {
    (r->*kPasses[p].started).store(1, std::memory_order_relaxed);
    // The claim is already set at this point, so no other scanner can start the same pass. The
    // lock is dropped before the filtering, which would otherwise keep the other workers from
    // finding work.
    vela_spin_release(&pic_->dblock_lock);
    // The row cannot be retired and reused while this runs, since that needs the done words of
    // both passes.
    pass_fn_[p](r, ctx_);
    (r->*kPasses[p].done).store(1, std::memory_order_release);
  }

  // Step 2: work, oldest row first. True when something ran or the token
  // was taken (the lock is then released), false with the lock released
  // and nothing done (step 3).
  bool scan() {
    vela_spin_acquire(&pic_->dblock_lock);
    if (h264_mb_row_job* r0 = window(0)) {
      // The oldest row has no predecessor to wait for: the row before it was retired, which
      // required both its passes to be done.
      for (int p = 0; p < 2; p++) {
        if (started(r0, p)) continue;
        run_pass(r0, p);
        return true;
      }
      if (held_) {
        if (finished(r0)) {
          retire();
          vela_spin_release(&pic_->dblock_lock);
          return true;
        }
      } else if (try_token()) {
        // Testing after the token is taken is sound because r0 cannot change meanwhile: retiring
        // needs the lock, which this worker holds.
        if (finished(r0)) {
          retire();
          vela_spin_release(&pic_->dblock_lock);
          held_ = true;
          return true;
        }
        // Nothing to retire, so the new holder gathers ahead instead. The lock is dropped first,
        // because deriving strengths for a whole row takes long and gather relies on the token
        // alone.
        if (pic_->dblock_free[0] && !end()) {
          vela_spin_release(&pic_->dblock_lock);
          held_ = true;
          gather_(pic_, ctx_);
          return true;
        }
        // Neither retiring nor gathering is possible now. The token goes back, and this worker
        // looks for a pass in the later rows.
        give_token();
      }
      // Rows 2 to 4: a pass starts once the row before finished it.
      for (int k = 1; k < H264_PIC_DBLOCK_JOBS; k++) {
        h264_mb_row_job* r = window(k);
        // The window has no gaps, so the first empty slot ends the search.
        if (!r) break;
        const h264_mb_row_job* prev = window(k - 1);
        for (int p = 0; p < 2; p++) {
          // The two passes advance independently: if the row before has finished chroma but is
          // still in luma, this row's chroma may start and its luma waits. As each row waits for
          // its predecessor, the order holds across the whole window.
          if (started(r, p) || !done(prev, p)) continue;
          run_pass(r, p);
          return true;
        }
      }
    }
    vela_spin_release(&pic_->dblock_lock);
    return false;
  }

  // Step 6: retire finished rows and gather ahead. True when this worker is
  // done (the end flag set and the window empty); false to go on scanning.
  bool holder() {
    for (;;) {
      h264_mb_row_job* r0 = window(0);
      // Read without the lock, which is fine for the holder because no one else removes rows. The
      // lock is still needed for the change itself, as others may be scanning.
      if (r0 && finished(r0)) {
        vela_spin_acquire(&pic_->dblock_lock);
        retire();
        vela_spin_release(&pic_->dblock_lock);
        continue;
      }
      if (!end()) {
        // Repeats until no job is free, so the holder fills the window before it filters anything
        // itself.
        if (pic_->dblock_free[0]) {
          gather_(pic_, ctx_);
          continue;
        }
        // No job is free and the oldest row is unfinished, so the holder turns into a plain worker
        // and helps filter. Whichever worker next finds the oldest row finished can take the token
        // and retire it.
        held_ = false;
        give_token();
        return false;
      }
      // Everything is gathered but rows remain. The token is kept, so this worker cannot leave
      // before the last pass is done, and scan retires finished rows through its held_ branch.
      if (window(0)) {
        // Keeps the token; sleeps between scans that found nothing.
        if (!scan()) vela_plat_sleep(0);
        return false;
      }
      // Handed back for the next use of the picture's pipeline.
      held_ = false;
      // The window is empty and the end flag set, so a worker that takes the token after this
      // finds the same state and leaves by the same path.
      give_token();
      return true;
    }
  }

  h264_picture* pic_;
  // Belongs to this worker alone; the passes and gathers it runs change its mb_rec and, for MBAFF,
  // its planes.
  h264_mb_ctx* ctx_;
  h264_dblock_gather_fn* gather_;
  h264_dblock_rows_fn* pass_fn_[2];  // chroma, luma
  // Whether this worker owns dblock_token. It must change together with the token: it sends run to
  // holder and keeps scan from trying the token a second time.
  bool held_ = false;
};

// Binds one gather step and two filter passes at compile time. The order here is luma, then
// chroma; the constructor swaps them to match kPasses.
template <h264_dblock_gather_fn* G, h264_dblock_rows_fn* L, h264_dblock_rows_fn* C>
void picture(h264_picture* pic, h264_mb_ctx* ctx) {
  h264_dblock_pipeline(pic, ctx, G, L, C);
}

}  // namespace

// ------------------------------------------------------------ in-loop
void h264_dblock_row_bs_frame(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<true, h264_dblock_mb_bs_frame>(row, ctx);
}
void h264_dblock_row_bs_field(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<true, h264_dblock_mb_bs_field>(row, ctx);
}
void h264_dblock_row_bs_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  pairs_bs<true>(row, ctx);
}
void h264_dblock_row_bs_frame_idc2(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<true, h264_dblock_mb_bs_frame_idc2>(row, ctx);
}
void h264_dblock_row_bs_field_idc2(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<true, h264_dblock_mb_bs_field_idc2>(row, ctx);
}
// Same steps as the plain MBAFF adaptor, as the strength routines take the idc from the slice of
// each macroblock.
void h264_dblock_row_bs_mbaff_idc2(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  pairs_bs<true>(row, ctx);
}
void h264_dblock_row_luma_frame(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<true, h264_dblock_mb_luma_frame_shifted>(row, ctx);
}
void h264_dblock_row_chroma_frame(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<true, h264_dblock_mb_chroma_frame_shifted>(row, ctx);
}
void h264_dblock_row_luma_field(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<true, h264_dblock_mb_luma_field_shifted>(row, ctx);
}
void h264_dblock_row_chroma_field(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<true, h264_dblock_mb_chroma_field_shifted>(row, ctx);
}
void h264_dblock_row_luma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  pairs<true, h264_dblock_mb_luma_mbaff_frame_shifted, h264_dblock_mb_luma_mbaff_field_shifted>(
      row, ctx);
}
void h264_dblock_row_chroma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  // Chroma has one routine for both kinds of pair; what differs is the plane set that pairs loads
  // before each call.
  pairs<true, h264_dblock_mb_chroma_mbaff_shifted, h264_dblock_mb_chroma_mbaff_shifted>(row, ctx);
}

// ------------------------------------------------------------ deferred
void h264_dblock_deferred_luma_frame(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  // Filters in place, for pictures without an in-loop prefix; the shifted variants below write the
  // copy instead.
  each<false, h264_dblock_mb_luma_frame>(row, ctx);
}
void h264_dblock_deferred_chroma_frame(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<false, h264_dblock_mb_chroma_frame>(row, ctx);
}
void h264_dblock_deferred_luma_field(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<false, h264_dblock_mb_luma_field>(row, ctx);
}
void h264_dblock_deferred_chroma_field(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<false, h264_dblock_mb_chroma_field>(row, ctx);
}
void h264_dblock_deferred_luma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  pairs<false, h264_dblock_mb_luma_mbaff_frame, h264_dblock_mb_luma_mbaff_field>(row, ctx);
}
void h264_dblock_deferred_chroma_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  pairs<false, h264_dblock_mb_chroma_mbaff, h264_dblock_mb_chroma_mbaff>(row, ctx);
}
void h264_dblock_deferred_luma_frame_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<false, h264_dblock_mb_luma_frame_shifted>(row, ctx);
}
void h264_dblock_deferred_chroma_frame_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<false, h264_dblock_mb_chroma_frame_shifted>(row, ctx);
}
void h264_dblock_deferred_luma_field_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<false, h264_dblock_mb_luma_field_shifted>(row, ctx);
}
void h264_dblock_deferred_chroma_field_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  each<false, h264_dblock_mb_chroma_field_shifted>(row, ctx);
}
void h264_dblock_deferred_luma_mbaff_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  pairs<false, h264_dblock_mb_luma_mbaff_frame_shifted, h264_dblock_mb_luma_mbaff_field_shifted>(
      row, ctx);
}
void h264_dblock_deferred_chroma_mbaff_shifted(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  pairs<false, h264_dblock_mb_chroma_mbaff_shifted, h264_dblock_mb_chroma_mbaff_shifted>(row, ctx);
}
// The same walk that the MBAFF gather runs on a row before publishing it.
void h264_dblock_pairs_bs_mbaff(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  pairs_bs<false>(row, ctx);
}
void h264_dblock_pairs_bs_mbaff_idc2(h264_mb_row_job* row, h264_mb_ctx* ctx) {
  pairs_bs<false>(row, ctx);
}

// The idc comes from each macroblock's slice, so the idc-2 gathers are the
// same steps.
void h264_dblock_gather_frame(h264_picture* pic, h264_mb_ctx* ctx) {
  gather<layout::frame>(pic, ctx);
}
void h264_dblock_gather_frame_idc2(h264_picture* pic, h264_mb_ctx* ctx) {
  gather<layout::frame>(pic, ctx);
}
void h264_dblock_gather_field(h264_picture* pic, h264_mb_ctx* ctx) {
  gather<layout::field>(pic, ctx);
}
void h264_dblock_gather_field_idc2(h264_picture* pic, h264_mb_ctx* ctx) {
  gather<layout::field>(pic, ctx);
}
void h264_dblock_gather_mbaff(h264_picture* pic, h264_mb_ctx* ctx) {
  gather<layout::mbaff>(pic, ctx);
}
void h264_dblock_gather_mbaff_idc2(h264_picture* pic, h264_mb_ctx* ctx) {
  gather<layout::mbaff>(pic, ctx);
}

void h264_dblock_pipeline(h264_picture* pic, h264_mb_ctx* ctx, h264_dblock_gather_fn* gather,
                          h264_dblock_rows_fn* luma, h264_dblock_rows_fn* chroma) {
  // The worker object is temporary and keeps nothing between calls; all lasting state is in the
  // picture.
  pipeline_worker(pic, ctx, gather, luma, chroma).run();
}

// In this driver family the idc-2 variant changes only the gather step and the shifted variant
// only the two filter passes.
void h264_dblock_picture_frame(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_frame, h264_dblock_deferred_luma_frame,
          h264_dblock_deferred_chroma_frame>(pic, ctx);
}
void h264_dblock_picture_frame_idc2(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_frame_idc2, h264_dblock_deferred_luma_frame,
          h264_dblock_deferred_chroma_frame>(pic, ctx);
}
void h264_dblock_picture_frame_shifted(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_frame, h264_dblock_deferred_luma_frame_shifted,
          h264_dblock_deferred_chroma_frame_shifted>(pic, ctx);
}
void h264_dblock_picture_frame_idc2_shifted(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_frame_idc2, h264_dblock_deferred_luma_frame_shifted,
          h264_dblock_deferred_chroma_frame_shifted>(pic, ctx);
}
void h264_dblock_picture_field(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_field, h264_dblock_deferred_luma_field,
          h264_dblock_deferred_chroma_field>(pic, ctx);
}
void h264_dblock_picture_field_idc2(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_field_idc2, h264_dblock_deferred_luma_field,
          h264_dblock_deferred_chroma_field>(pic, ctx);
}
void h264_dblock_picture_field_shifted(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_field, h264_dblock_deferred_luma_field_shifted,
          h264_dblock_deferred_chroma_field_shifted>(pic, ctx);
}
void h264_dblock_picture_field_idc2_shifted(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_field_idc2, h264_dblock_deferred_luma_field_shifted,
          h264_dblock_deferred_chroma_field_shifted>(pic, ctx);
}
// The MBAFF passes load their planes pair by pair from pic->views, whereas the frame and field
// drivers use the plane set already in the context.
void h264_dblock_picture_mbaff(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_mbaff, h264_dblock_deferred_luma_mbaff,
          h264_dblock_deferred_chroma_mbaff>(pic, ctx);
}
void h264_dblock_picture_mbaff_idc2(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_mbaff_idc2, h264_dblock_deferred_luma_mbaff,
          h264_dblock_deferred_chroma_mbaff>(pic, ctx);
}
void h264_dblock_picture_mbaff_shifted(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_mbaff, h264_dblock_deferred_luma_mbaff_shifted,
          h264_dblock_deferred_chroma_mbaff_shifted>(pic, ctx);
}
void h264_dblock_picture_mbaff_idc2_shifted(h264_picture* pic, h264_mb_ctx* ctx) {
  picture<h264_dblock_gather_mbaff_idc2, h264_dblock_deferred_luma_mbaff_shifted,
          h264_dblock_deferred_chroma_mbaff_shifted>(pic, ctx);
}

// The order is the index rule itself: 2 + 4 = 6 is the shifted field driver, and 1 + 2 + 8 = 11
// the shifted idc-2 MBAFF driver. An entry moved here would run the wrong layout.
const std::array<h264_dblock_row_driver, H264_DBLOCK_ROW_DRIVERS> h264_dblock_row_drivers = {
    h264_dblock_picture_frame,         h264_dblock_picture_frame_idc2,
    h264_dblock_picture_frame_shifted, h264_dblock_picture_frame_idc2_shifted,
    h264_dblock_picture_field,         h264_dblock_picture_field_idc2,
    h264_dblock_picture_field_shifted, h264_dblock_picture_field_idc2_shifted,
    h264_dblock_picture_mbaff,         h264_dblock_picture_mbaff_idc2,
    h264_dblock_picture_mbaff_shifted, h264_dblock_picture_mbaff_idc2_shifted,
};

// Must be complete before any worker enters the pipeline: the stores are mostly relaxed, so the
// caller's own hand-over has to make them visible. The jobs' progress words are left alone because
// gather clears them before each publication.
void h264_dblock_pipeline_reset(h264_picture* pic) {
  for (int i = 0; i < H264_PIC_DBLOCK_JOBS; i++) {
    pic->dblock_free[i] = &pic->dblock_jobs[i];
    pic->dblock_window[i].store(nullptr, std::memory_order_relaxed);
  }
  pic->dblock_lock.count.store(0, std::memory_order_relaxed);
  pic->dblock_token.store(0, std::memory_order_relaxed);
  // Starts behind the macroblocks already filtered in the loop. If these are the whole picture,
  // the first gather finds nothing, sets the end flag and the workers return.
  pic->dblock_next = pic->mb_in_loop.load(std::memory_order_acquire);
  pic->dblock_end.store(0, std::memory_order_relaxed);
}
