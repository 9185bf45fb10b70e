// Harness of the encoder-control tests: an encoder context with its control
// block on a counting allocator, a runtime object for the input buffers, a
// pass-through scaler and a picture sink that record what they are asked,
// can be told to fail, and keep the coded stream for the rules checks.
// Every record is guarded, so host, task-0, event and modify threads may
// drive one harness at once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/core/picture.h"
#include "codec/encoder/control.h"
#include "codec/encoder/settings.h"
#include "runtime/runtime.h"
#include "tests/codec/core/core_fixture.h"
#include "tests/codec/encoder/settings_fixture.h"
#include "tests/support/test_support.h"
#include "vela/video.h"

namespace ctl_test {

// What the sink saw of one picture it was asked to build.
struct built_picture {
  int type, frame_num, poc, qp, fast;
  uint32_t stamp;  // the input's, as the control keeps it
  int interval;
  uint32_t scaled_stamp;  // of the buffer handed to the sink
  int width, height;      // coding size
  int mb_width, mb_height, cropping, crop_right, crop_bottom;
  int rebuild;  // the rebuild mark at build time
  int marking;  // word 0 of the input's frame info
  int seq;      // the input's place in push order
};

// A frame job and its one picture, as the sink hands them out.
struct fake_job {
  h264_frame_job job{};
  h264_picture pic{};
  size_t index = 0;  // into built
};

class harness {
 public:
  explicit harness(vela_test::counting_allocator& heap) : heap_(heap) {
    module = vela_create_module(heap.alloc(), heap.free());
    ctx = h264_ctx_create(nullptr, h264_allocator{heap.alloc(), heap.free()}, H264_KIND_ENCODER);
    if (!module || !ctx || h264enc_control_create(ctx) != H264_OK) return;
    ctl = h264enc_control_of(ctx);
    enc_test::default_settings(ctx->enc_settings);
    const h264enc_scaler_ops ops{scaler_create, scaler_scale, scaler_destroy, this};
    h264enc_set_scaler_ops(ctx, &ops);
    const h264enc_picture_sink sink{sink_build, sink_drop, sink_wake, this};
    h264enc_set_picture_sink(ctx, &sink);
  }
  ~harness() { finish(); }
  harness(const harness&) = delete;
  harness& operator=(const harness&) = delete;

  bool ok() const { return ctl != nullptr; }
  void set(h264enc_setting i, int32_t v) { ctx->enc_settings[i] = v; }
  void init() { h264enc_rc_init(ctx); }

  // A planar 4:2:0 buffer (no planes: the fake scaler only passes it on).
  // The harness keeps the host's reference until finish.
  vela_data* input(uint32_t stamp, int32_t marking = 0, int32_t selection = 0) {
    std::lock_guard<std::mutex> g(mu_);
    vela_data* d = vela_create_data(module, sizeof(vela_frame_info), 0, 64);
    if (!d) return nullptr;
    d->type = VELA_DATA_VIDEO;
    d->sub_type = VELA_VIDEO_YUV420;
    d->time_stamp = stamp;
    vela_frame_info fi{};
    fi.ref_mark = marking;
    fi.ref_select = selection;
    fi.poc_top = next_seq_++;  // passed through by the fake scaler
    std::memcpy(d->info, &fi, sizeof fi);
    inputs_.push_back(d);
    return d;
  }
  int push(uint32_t stamp, int32_t marking = 0, int32_t selection = 0) {
    return h264enc_push_input(ctx, input(stamp, marking, selection));
  }

  h264_picture* take() { return h264enc_next_picture(ctx); }
  // Completes pic as coded with bytes; it joins the stream unless the
  // control asks for it to be coded again (-1).
  int code(h264_picture* pic, int32_t bytes = 1000) {
    pic->coded_bytes = bytes;
    built_picture b;
    {
      std::lock_guard<std::mutex> g(mu_);
      b = built[index_of(pic)];
    }
    const int r = h264enc_picture_coded(ctx, pic);
    std::lock_guard<std::mutex> g(mu_);
    if (r == 0)
      stream.push_back(b);
    else
      ++reencodes;
    return r;
  }
  void release(h264_picture* pic) {
    {
      std::lock_guard<std::mutex> g(mu_);
      ++released;
    }
    h264enc_release_picture(ctx, pic);
  }
  // What task 0 and the completions would do until nothing can start:
  // every picture handed out is coded.
  int drain(int32_t bytes = 1000) {
    return drain_by([bytes] { return bytes; });
  }
  // The same, each picture coded at bytes_of() bytes, asked once the
  // picture is handed out.
  int drain_by(const std::function<int32_t()>& bytes_of) {
    int coded = 0;
    for (int guard = 0; guard < 1000; guard++) {
      if (h264enc_schedule_locked(ctx) != 0) break;
      h264_picture* pic = take();
      if (!pic) {
        if (ctl->rc.frame_job) break;  // handed out and not completed
        continue;                      // its preparation failed: the next one
      }
      code(pic, bytes_of());
      coded++;
    }
    return coded;
  }
  // Pushes n inputs step ms apart from first, draining after each.
  void run(int n, uint32_t first, uint32_t step, int32_t bytes = 1000) {
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(push(first + i * step), 0) << "input " << i;
      drain(bytes);
    }
  }
  void modify(h264enc_setting i, int32_t v) {
    int32_t words[H264ENC_SETTING_COUNT];
    std::memcpy(words, ctx->enc_settings, sizeof words);
    words[i] = v;
    h264enc_rc_reinit_request(ctx, words);
  }

  // For long runs: gives up the host's reference of every input the control
  // no longer holds, and forgets the frame jobs already dropped.
  void release_idle_inputs() {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<vela_data*> held;
    for (vela_data* d : inputs_) {
      if (d->ref_count == 1)
        vela_release_data(d);
      else
        held.push_back(d);
    }
    inputs_.swap(held);
    dropped_.clear();
  }

  bool lock_free() const { return ctl->rc.lock.count.load() == 0; }
  int live_jobs() const {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(jobs_.size());
  }
  int scalers_live() const {
    std::lock_guard<std::mutex> g(mu_);
    return scaler_live_;
  }

  // Flushes and checks that every input is back at its host reference,
  // then frees everything; the allocator must then hold nothing.
  void finish() {
    if (!module) return;
    if (ctx) {
      h264enc_flush(ctx);
      EXPECT_EQ(scaler_live_, 0) << "flush left a scaler";
    }
    for (vela_data* d : inputs_) {
      EXPECT_EQ(d->ref_count, 1) << "input at " << d->time_stamp << " still held";
      vela_release_data(d);
    }
    inputs_.clear();
    if (ctx) h264_ctx_destroy(ctx);
    ctx = nullptr;
    ctl = nullptr;
    jobs_.clear();  // a job in work at flush is forgotten by the control
    dropped_.clear();
    vela_destroy_module(module);
    module = nullptr;
    EXPECT_EQ(heap_.live_blocks(), 0u) << "blocks left allocated";
  }

  // Failure injection: the next n calls of each seam fail.
  int fail_create = 0, fail_scale = 0, fail_build = 0;
  // Records.
  std::vector<built_picture> built;               // every build, in order
  std::vector<built_picture> stream;              // the coded pictures, in coding order
  std::vector<std::pair<int, int>> scaler_sizes;  // every scaler created
  int wakes = 0, wakes_locked = 0, drops = 0, released = 0, reencodes = 0;

  vela_module* module = nullptr;
  h264_ctx* ctx = nullptr;
  h264enc_control* ctl = nullptr;

 private:
  static harness* self(void* user) { return static_cast<harness*>(user); }
  // The build record of a picture handed out (mu_ held).
  size_t index_of(const h264_picture* pic) const {
    for (const auto& j : jobs_)
      if (&j->pic == pic) return j->index;
    ADD_FAILURE() << "a picture the sink never built";
    return 0;
  }

  static int scaler_create(void* user, vela_inst*, int w, int h, void** out) {
    harness* t = self(user);
    std::lock_guard<std::mutex> g(t->mu_);
    if (t->fail_create > 0) {
      t->fail_create--;
      return -1999999;
    }
    t->scaler_sizes.emplace_back(w, h);
    t->scaler_live_++;
    *out = t;
    return 0;
  }
  static int scaler_scale(void* user, void*, vela_data* in, vela_data** out) {
    harness* t = self(user);
    {
      std::lock_guard<std::mutex> g(t->mu_);
      if (t->fail_scale > 0) {
        t->fail_scale--;
        return -1999996;
      }
    }
    vela_addref_data(in);
    *out = in;
    return 0;
  }
  static void scaler_destroy(void* user, void*) {
    harness* t = self(user);
    std::lock_guard<std::mutex> g(t->mu_);
    t->scaler_live_--;
  }

  static h264_frame_job* sink_build(void* user, h264_ctx* ctx, vela_data* scaled) {
    harness* t = self(user);
    const h264enc_rc_state& rc = t->ctl->rc;
    const h264enc_pic_fields& f = rc.pic;
    std::lock_guard<std::mutex> g(t->mu_);
    if (t->fail_build > 0) {
      t->fail_build--;
      return nullptr;
    }
    vela_frame_info fi;
    std::memcpy(&fi, scaled->info, sizeof fi);
    t->built.push_back({f.pic_type, f.pic_frame_num, f.pic_poc, f.pic_qp, f.pic_fast, rc.pic_stamp,
                        rc.pic_interval, scaled->time_stamp, rc.coding_width, rc.coding_height,
                        f.pic_mb_width, f.pic_mb_height, f.pic_cropping, f.pic_crop_right,
                        f.pic_crop_bottom, ctx->rebuild_mark.load(), fi.ref_mark, fi.poc_top});
    auto job = std::make_unique<fake_job>();
    job->job.pics[0] = &job->pic;
    job->pic.job = &job->job;
    job->index = t->built.size() - 1;
    h264_frame_job* out = &job->job;
    t->jobs_.push_back(std::move(job));
    return out;
  }
  static void sink_drop(void* user, h264_frame_job* job) {
    harness* t = self(user);
    std::lock_guard<std::mutex> g(t->mu_);
    t->drops++;
    auto it = std::find_if(t->jobs_.begin(), t->jobs_.end(),
                           [job](const std::unique_ptr<fake_job>& j) { return &j->job == job; });
    EXPECT_NE(it, t->jobs_.end()) << "a frame job dropped twice, or never built";
    if (it == t->jobs_.end()) return;
    // Kept readable: a caller may still hold a hold on it (finishing).
    t->dropped_.push_back(std::move(*it));
    t->jobs_.erase(it);
  }
  static void sink_wake(void* user, h264_ctx*) {
    harness* t = self(user);
    const bool locked = !t->lock_free();
    std::lock_guard<std::mutex> g(t->mu_);
    t->wakes++;
    if (locked) t->wakes_locked++;
  }

  vela_test::counting_allocator& heap_;
  mutable std::mutex mu_;
  std::vector<vela_data*> inputs_;
  std::vector<std::unique_ptr<fake_job>> jobs_;     // built, not dropped
  std::vector<std::unique_ptr<fake_job>> dropped_;  // dropped
  int scaler_live_ = 0;
  int next_seq_ = 0;
};

// The fake process tick, moved by hand (core_fixture.h).
using core_test::set_tick;

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vela_plat_set_tick_source(core_test::fake_tick);
    set_tick(5000);
    h = std::make_unique<harness>(heap);
    ASSERT_TRUE(h->ok());
  }
  void TearDown() override {
    h->finish();
    h.reset();
    vela_plat_set_tick_source(nullptr);
  }

  vela_test::counting_allocator heap;
  std::unique_ptr<harness> h;
};

}  // namespace ctl_test
