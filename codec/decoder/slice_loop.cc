#include "codec/decoder/slice_loop.h"

#include <atomic>

#include "codec/dsp/mb_ctx.h"
#include "platform/platform.h"

namespace {

using stage_word = std::atomic<int32_t> h264_mb_row_job::*;

// The words of one plane group of a row.
struct group_words {
  stage_word claim;
  stage_word pre;    // stage 1: residual and inter prediction
  stage_word intra;  // stage 2
  stage_word dblk;   // stage 3
};
constexpr group_words kGroups[2] = {
    {&h264_mb_row_job::luma_claim, &h264_mb_row_job::luma_pre_done,
     &h264_mb_row_job::intra_luma_done, &h264_mb_row_job::luma_dblk_done},
    {&h264_mb_row_job::chroma_claim, &h264_mb_row_job::chroma_pre_done,
     &h264_mb_row_job::intra_chroma_done, &h264_mb_row_job::chroma_dblk_done},
};

struct routines {
  h264dec_row_parse_fn parse;
  h264_row_fn resid[2];  // luma, chroma
  h264_row_fn inter[2];
  h264_row_fn intra[2];
  h264_row_fn dblock[2];
  h264_row_fn bs;
};

bool done(const h264_mb_row_job* r, stage_word w) {
  return (r->*w).load(std::memory_order_acquire) != 0;
}
void publish(h264_mb_row_job* r, stage_word w) {
  (r->*w).store(1, std::memory_order_release);
}

// One worker's pass through a slice. held is its private token flag.
template <bool kDblock>
class slice_worker {
 public:
  slice_worker(h264_slice_job* job, h264_mb_ctx* ctx, const routines& fn)
      : job_(job), ctx_(ctx), fn_(fn) {}

  void run() {
    step s = step::scan;
    while (s != step::leave) {
      switch (s) {
        case step::scan:
          s = scan();
          break;
        case step::idle:
          s = idle();
          break;
        case step::token:
          s = token();
          break;
        case step::leave:
          break;
      }
    }
    std::atomic_ref<int64_t>(job_->picture->qp_sum)
        .fetch_add(ctx_->qp_sum, std::memory_order_relaxed);
  }

 private:
  enum class step { scan, idle, token, leave };

  bool finished(const h264_mb_row_job* r) const {
    if constexpr (kDblock)
      return done(r, &h264_mb_row_job::luma_dblk_done) &&
             done(r, &h264_mb_row_job::chroma_dblk_done);
    else
      return done(r, &h264_mb_row_job::intra_luma_done) &&
             done(r, &h264_mb_row_job::intra_chroma_done);
  }
  int32_t end_word() const { return job_->end_word.load(std::memory_order_acquire); }
  h264_mb_row_job* head() const { return job_->window[0].load(std::memory_order_acquire); }

  bool try_token() { return h264_token_try(&job_->parse_token); }
  void give_token() { h264_token_give(&job_->parse_token); }

  // Holder, window lock held: the finished head row leaves the window and
  // goes to the front of the free list.
  void retire() {
    h264_mb_row_job* r = job_->window[0].load(std::memory_order_relaxed);
    job_->mbs_done.fetch_add(r->count, std::memory_order_relaxed);
    for (int i = 0; i < H264_SLICE_ROWS_DECODER - 1; i++)
      job_->window[i].store(job_->window[i + 1].load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
    job_->window[H264_SLICE_ROWS_DECODER - 1].store(nullptr, std::memory_order_relaxed);
    for (int i = H264_SLICE_ROWS_DECODER - 1; i > 0; i--)
      job_->free_rows[i] = job_->free_rows[i - 1];
    job_->free_rows[0] = r;
  }

  // Runs group g of row r from stage s on while the previous row p allows.
  void run_group(h264_mb_row_job* r, const h264_mb_row_job* p, int g, int s) {
    const group_words& w = kGroups[g];
    for (;; s++) {
      if (s == 1) {
        if (kDblock && g == 0) {
          fn_.bs(r, ctx_);
          publish(r, &h264_mb_row_job::bs_done);
        }
        fn_.resid[g](r, ctx_);
        fn_.inter[g](r, ctx_);
        publish(r, w.pre);
        continue;
      }
      const stage_word need = s == 2 ? w.intra : w.dblk;
      if (p && !done(p, need)) {
        (r->*w.claim).store(0, std::memory_order_release);
        return;
      }
      if (s == 2) {
        fn_.intra[g](r, ctx_);
        publish(r, w.intra);
        if (!kDblock) return;
        continue;
      }
      // The chroma filter reads the row's edge strengths, derived first in
      // the luma group; chroma is claimed only after luma was.
      if (g == 1)
        while (!done(r, &h264_mb_row_job::bs_done)) vela_plat_sleep(0);
      fn_.dblock[g](r, ctx_);
      publish(r, w.dblk);
      return;
    }
  }

  // Window lock held. Claims group g of r and runs its next stage (the lock
  // released, true), or passes the group over (the lock still held, false).
  bool try_group(h264_mb_row_job* r, const h264_mb_row_job* p, int g) {
    const group_words& w = kGroups[g];
    if ((r->*w.claim).load(std::memory_order_acquire)) return false;
    (r->*w.claim).store(1, std::memory_order_relaxed);
    int s;
    if (!done(r, w.pre)) {
      s = 1;
    } else if (!done(r, w.intra)) {
      s = 2;
    } else if (kDblock && !done(r, w.dblk)) {
      s = 3;
    } else {
      return false;  // every stage done: the claim stays
    }
    if (s > 1 && p && !done(p, s == 2 ? w.intra : w.dblk)) {
      (r->*w.claim).store(0, std::memory_order_relaxed);
      return false;
    }
    vela_spin_release(&job_->window_lock);
    run_group(r, p, g, s);
    return true;
  }

  // Step 1: look for stage work, oldest row first. A token holder (the
  // slice has ended) scans too, and retires the head once it is finished.
  step scan() {
    vela_spin_acquire(&job_->window_lock);
    for (int k = 0; k < H264_SLICE_ROWS_DECODER; k++) {
      h264_mb_row_job* r = job_->window[k].load(std::memory_order_acquire);
      if (!r) break;
      const h264_mb_row_job* p = k ? job_->window[k - 1].load(std::memory_order_acquire) : nullptr;
      if (try_group(r, p, 0) || try_group(r, p, 1)) return step::scan;
      if (k > 0) continue;
      if (held_) {
        if (finished(r)) {
          retire();
          vela_spin_release(&job_->window_lock);
          return step::token;
        }
      } else if (try_token()) {
        if (finished(r)) {
          held_ = true;
          retire();
          vela_spin_release(&job_->window_lock);
          return step::token;
        }
        if (job_->free_rows[0] && end_word() == 0) {
          held_ = true;
          vela_spin_release(&job_->window_lock);
          fn_.parse(job_, ctx_);
          return step::token;
        }
        give_token();
      }
    }
    vela_spin_release(&job_->window_lock);
    return step::idle;
  }

  // Step 2: nothing to start.
  step idle() {
    if (!held_ && try_token()) {
      if (job_->free_rows[0]) {
        held_ = true;
        return step::token;
      }
      give_token();
    }
    if (held_) {
      vela_plat_sleep(0);
      return step::token;
    }
    if (end_word() == 0) {
      vela_plat_sleep(0);
      return step::scan;
    }
    return step::leave;
  }

  // Step 3 (holder): retire finished head rows, parse while a row job is
  // free. Once the slice has ended the holder keeps the token until the
  // window is empty.
  step token() {
    for (;;) {
      while (h264_mb_row_job* r = head()) {
        if (!finished(r)) break;
        vela_spin_acquire(&job_->window_lock);
        retire();
        vela_spin_release(&job_->window_lock);
      }
      if (end_word() != 0) return head() ? step::scan : step::leave;
      if (!job_->free_rows[0]) {
        held_ = false;
        give_token();
        return step::scan;
      }
      fn_.parse(job_, ctx_);
    }
  }

  h264_slice_job* job_;
  h264_mb_ctx* ctx_;
  const routines& fn_;
  bool held_ = false;
};

}  // namespace

void h264dec_slice_loop_dblock(h264_slice_job* job, h264_mb_ctx* ctx, h264dec_row_parse_fn parse,
                               h264_row_fn resid_luma, h264_row_fn resid_chroma,
                               h264_row_fn inter_luma, h264_row_fn inter_chroma,
                               h264_row_fn intra_luma, h264_row_fn intra_chroma, h264_row_fn bs,
                               h264_row_fn dblock_luma, h264_row_fn dblock_chroma) {
  const routines fn{parse,
                    {resid_luma, resid_chroma},
                    {inter_luma, inter_chroma},
                    {intra_luma, intra_chroma},
                    {dblock_luma, dblock_chroma},
                    bs};
  slice_worker<true>(job, ctx, fn).run();
}

void h264dec_slice_loop(h264_slice_job* job, h264_mb_ctx* ctx, h264dec_row_parse_fn parse,
                        h264_row_fn resid_luma, h264_row_fn resid_chroma, h264_row_fn inter_luma,
                        h264_row_fn inter_chroma, h264_row_fn intra_luma,
                        h264_row_fn intra_chroma) {
  const routines fn{parse,
                    {resid_luma, resid_chroma},
                    {inter_luma, inter_chroma},
                    {intra_luma, intra_chroma},
                    {nullptr, nullptr},
                    nullptr};
  slice_worker<false>(job, ctx, fn).run();
}

void h264_noop(h264_mb_row_job*, h264_mb_ctx*) {}
void h264_noop(h264_mb_ctx*) {}
