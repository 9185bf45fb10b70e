// A decoder instance on a real runtime for the white-box decoder tests: the
// codec registered, a task queue with n workers (none: the test drives it),
// the outputs recorded, and helpers that make parameter sets and frames on
// the instance's own context.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/h264_ctx.h"
#include "codec/core/output.h"
#include "codec/core/param_sets.h"
#include "codec/core/pool.h"
#include "runtime/inst.h"
#include "runtime/queue.h"
#include "tests/support/test_support.h"
#include "vela/h264dec.h"
#include "vela/vela.h"

namespace dec_test {

// Waits for done(); false once 10 s passed without it. With progress given,
// the 10 s count from its last change: a whole stream decoding slowly on a
// loaded machine passes while it moves, a stalled decoder still fails.
inline bool wait_for(const std::function<bool()>& done,
                     const std::function<long()>& progress = nullptr) {
  constexpr auto kStall = std::chrono::seconds(10);
  long seen = progress ? progress() : 0;
  auto until = std::chrono::steady_clock::now() + kStall;
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (progress) {
      const long p = progress();
      if (p != seen) {
        seen = p;
        until = now + kStall;
      }
    }
    if (now > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// What an output buffer carried.
struct Output {
  vela_data* data;  // one reference, released by the harness
  vela_frame_info info;
  vela_yuv420_planes planes;
};

struct HarnessOptions {
  int workers = 0;
  int reorder = 1;
  bool counting = false;  // the runtime object on a counting allocator
  int oput_error = 0;
  // false: outputs are counted and their POCs kept, the buffers released at
  // once (long streams)
  bool keep_outputs = true;
};

class Harness {
 public:
  explicit Harness(HarnessOptions o = {}) {
    if (o.counting) heap_ = std::make_unique<vela_test::counting_allocator>();
    m = heap_ ? vela_create_module(heap_->alloc(), heap_->free())
              : vela_create_module(nullptr, nullptr);
    EXPECT_EQ(h264_module_init(m), VELA_OK);
    q = vela_create_task_queue(m, nullptr, nullptr);
    for (int i = 0; i < o.workers; i++)
      EXPECT_NE(vela_create_thread(q, -1, 0, nullptr, nullptr), nullptr);
    vela_params* p = vela_create_params(m);
    vela_set_param_int(p, H264DEC_KEY_REORDER, o.reorder);
    vela_set_param_int(p, H264DEC_KEY_OPUT_ERROR, o.oput_error);
    keep_ = o.keep_outputs;
    inst = vela_create_inst_ex("h264.decode", q, p, on_output, on_event, this);
    vela_release_params(p);
    EXPECT_NE(inst, nullptr);
    ctx = inst ? h264_ctx_of(inst) : nullptr;
  }
  ~Harness() {
    release_outputs();
    vela_destroy_module(m);
    if (heap_) {
      EXPECT_EQ(heap_->live_blocks(), 0u) << "memory left after the runtime object";
    }
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Runs the queue in this thread until nothing is runnable.
  void drive() {
    while (vela_queue_drive(q) == 0) {
    }
  }

  std::vector<Output> outputs() {
    std::lock_guard<std::mutex> g(mu_);
    return outs_;
  }
  size_t output_count() {
    std::lock_guard<std::mutex> g(mu_);
    return keep_ ? outs_.size() : infos_.size();
  }
  std::vector<int32_t> output_pocs() {
    std::vector<int32_t> pocs;
    for (const vela_frame_info& i : output_infos()) pocs.push_back(i.poc_top);
    return pocs;
  }
  std::vector<vela_frame_info> output_infos() {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<vela_frame_info> v = infos_;
    if (keep_) {
      v.clear();
      for (const Output& o : outs_) v.push_back(o.info);
    }
    return v;
  }
  // The time stamps of every output so far, in output order.
  std::vector<uint32_t> output_stamps() {
    std::lock_guard<std::mutex> g(mu_);
    return stamps_;
  }
  // "dec_error" events seen on the instance's channel.
  int dec_errors() const { return dec_errors_.load(); }
  void release_outputs() {
    std::lock_guard<std::mutex> g(mu_);
    for (Output& o : outs_) vela_release_data(o.data);
    outs_.clear();
    stamps_.clear();
  }

  // A sequence parameter set on the context, its creating reference owned
  // by the caller (frames take their own).
  h264_sps* sps(int width_mbs = 4, int height_mbs = 4) {
    h264_sps* s = h264_sps_new(ctx);
    s->profile_idc = 100;
    s->level_idc = 30;
    s->pic_width_in_mbs = static_cast<uint16_t>(width_mbs);
    s->pic_height_in_map_units = static_cast<uint16_t>(height_mbs);
    s->frame_mbs_only_flag = 1;
    s->pic_order_cnt_type = 0;
    return s;
  }
  // Gives sps a VUI with bitstream_restriction_flag and this depth.
  static void restrict_reorder(h264_sps* s, int max_num_reorder_frames) {
    s->vui_parameters_present_flag = 1;
    s->vui = static_cast<h264_vui*>(h264_arena_alloc(&s->head, sizeof(h264_vui), 8));
    s->vui->bitstream_restriction_flag = 1;
    s->vui->max_num_reorder_frames = static_cast<uint8_t>(max_num_reorder_frames);
  }

  // A decoded frame of 4x4 macroblocks with both counts poc, its first
  // picture carrying sps (may be null) and flags; the creator's work hold is
  // the caller's.
  h264_frame_job* frame(int32_t poc, h264_sps* s, uint32_t flags = 0, bool mmco5 = false) {
    h264_frame_job* job = h264_frame_job_get(ctx, 4, 4, 1, 0);
    EXPECT_NE(job, nullptr);
    EXPECT_EQ(h264_frame_job_add_pictures(job, false), H264_OK);
    job->top_poc = job->bottom_poc = poc;
    h264_picture* pic = job->pics[0];
    pic->flags |= flags | H264_PIC_FRAME;
    if (s) {
      h264_sps_addref(s);
      pic->sps = s;
    }
    if (mmco5) {
      pic->slice_header = h264_slice_header_new(ctx);
      pic->slice_header->marking.flags |= H264_MARK_HAS_MMCO5;
    }
    return job;
  }
  // A frame arrives at the output, as a finished picture's does.
  void arrive(h264_frame_job* job) {
    h264dec_queue_output(job);
    h264_frame_job_release_work(job);
  }

  vela_module* m = nullptr;
  vela_task_queue* q = nullptr;
  vela_inst* inst = nullptr;
  h264_ctx* ctx = nullptr;

 private:
  static void on_output(vela_inst*, vela_chl*, vela_data* d, void* user) {
    auto* h = static_cast<Harness*>(user);
    const vela_frame_info info = *static_cast<vela_frame_info*>(d->info);
    std::lock_guard<std::mutex> g(h->mu_);
    h->stamps_.push_back(d->time_stamp);
    if (!h->keep_) {
      h->infos_.push_back(info);
      return;
    }
    vela_addref_data(d);
    h->outs_.push_back(Output{d, info, *reinterpret_cast<vela_yuv420_planes*>(d->payload)});
  }
  static void on_event(vela_inst*, vela_chl*, const char* name, vela_params*, void* user) {
    if (std::string(name) == H264DEC_EVENT_ERROR) static_cast<Harness*>(user)->dec_errors_++;
  }

  std::unique_ptr<vela_test::counting_allocator> heap_;
  std::mutex mu_;
  std::vector<Output> outs_;
  std::vector<vela_frame_info> infos_;
  std::vector<uint32_t> stamps_;
  bool keep_ = true;
  std::atomic<int> dec_errors_{0};
};

}  // namespace dec_test
