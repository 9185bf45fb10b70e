// A picture to run slices on: a decoder context, one frame job of a given
// size and structure, its picture with one reference set, and slice jobs
// bound to it the way task 0 binds them. Work contexts are allocated per
// worker.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/picture.h"
#include "codec/core/pool.h"
#include "codec/core/refs.h"
#include "codec/dsp/mb_ctx.h"
#include "tests/support/test_support.h"

namespace slice_test {

enum class structure { frame, field_top, field_bottom, mbaff };

struct picture_env {
  // w x map_h map units; field pictures and MBAFF frames have two layers.
  picture_env(int w, int map_h, structure s, bool b_slices = false) : kind(s), b(b_slices) {
    const bool two = s != structure::frame;
    ctx = h264_ctx_create(nullptr, h264_allocator{heap.alloc(), heap.free()}, H264_KIND_DECODER);
    fj = h264_frame_job_get(ctx, w, map_h, two ? 2 : 1, s == structure::mbaff);
    EXPECT_TRUE(fj);
    EXPECT_EQ(h264_frame_job_add_pictures(fj, false), 0);
    pic = fj->pics[0];
    pic->flags |= s == structure::mbaff ? H264_PIC_MBAFF : two ? H264_PIC_FIELD : H264_PIC_FRAME;
    set.pic = pic;
    set.index = 3;
    pic->sets[3] = &set;
    for (h264_kernel_view& v : set.views) v.pic = pic;
    const h264_mb_geometry* g = fj->geometry;
    positions = s == structure::mbaff || two ? g->mbs_per_layer : g->mbs_total;
    // One slice group: every position's successor is the next one.
    next.resize(positions);
    for (int i = 0; i < positions; i++) next[i] = i + 1 < positions ? i + 1 : -1;
  }
  ~picture_env() {
    for (h264_slice_job* j : jobs) h264_slice_job_put(j);
    h264_frame_job_release_work(fj);
    h264_ctx_destroy(ctx);
  }

  const h264_mb_geometry* geometry() const { return fj->geometry; }
  h264_mb_info** words() const {
    return fj->info->words + (kind == structure::field_bottom ? H264_MB_INFO_ROW : 0);
  }

  // A slice job from position first, as task 0 and the slice set-up leave it.
  h264_slice_job* slice(int32_t first, uint8_t qp = 26) {
    h264_slice_job* j = h264_slice_job_get(pic, b ? 1 : 0);
    EXPECT_TRUE(j);
    jobs.push_back(j);
    j->first_mb = first;
    h264_slice_job_rewind(j);
    j->set = &set;
    j->frame_list = fj->geometry->mb_pos;
    j->pair_list = fj->geometry->pair_pos;
    j->next_pos = next.data();
    j->info_words = words();
    j->info_store = fj->info;
    j->qp_pred = qp;
    j->entropy = h264_entropy_state{};
    j->entropy.skip_run = -1;
    return j;
  }

  vela_test::counting_allocator heap;
  structure kind;
  bool b;
  h264_ctx* ctx = nullptr;
  h264_frame_job* fj = nullptr;
  h264_picture* pic = nullptr;
  h264_ref_set set{};
  int positions = 0;
  std::vector<int32_t> next;
  std::vector<h264_slice_job*> jobs;
};

// A worker's work context with the slice's head loaded as task 1 loads it.
inline std::unique_ptr<h264_mb_ctx> work_ctx(const h264_slice_job* job) {
  auto m = std::make_unique<h264_mb_ctx>();
  h264_mb_ctx_load_view(m.get(), &job->set->views[0]);
  m->entropy = const_cast<h264_entropy_state*>(&job->entropy);
  m->qp_sum = 0;
  return m;
}

// Runs body; a hang stops the process with what explain prints, since a
// stuck worker cannot be recovered.
inline void with_watchdog(
    const std::function<void()>& body, const std::function<void()>& explain = [] {}) {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::thread dog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(120), [&] { return finished; })) {
      std::fprintf(stderr, "watchdog: the slice did not end\n");
      explain();
      std::abort();
    }
  });
  body();
  {
    std::lock_guard<std::mutex> lock(m);
    finished = true;
  }
  cv.notify_one();
  dog.join();
}

}  // namespace slice_test
