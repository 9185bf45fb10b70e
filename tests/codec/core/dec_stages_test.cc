// The decoder's task stages on the real runtime, with stand-ins for what
// plugs into them: a front end that hands out slice jobs of synthetic
// pictures (one input buffer per slice), slice handlers that mark their
// macroblocks finished, and deblocking row drivers that log their callers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/core/refs.h"
#include "codec/core/stages.h"
#include "codec/decoder/intake.h"
#include "codec/dsp/mb_ctx.h"
#include "tests/codec/core/dec_fixture.h"

namespace dec_test {
namespace {

constexpr uint32_t kIdcBits = H264_PIC_DEBLOCK_IDC0 | H264_PIC_DEBLOCK_IDC2;

uint32_t idc_bits(int idc) {
  return idc == 0   ? uint32_t{H264_PIC_DEBLOCK_IDC0}
         : idc == 2 ? uint32_t{H264_PIC_DEBLOCK_IDC2}
                    : 0u;
}

// ------------------------------------------------------------ scripts

enum Structure { kFrame, kTopField, kBottomField, kMbaff };

struct SliceSpec {
  int32_t first_mb;   // first_mb_in_slice (pairs in MBAFF frames)
  int32_t mbs;        // macroblocks it decodes
  int idc;            // disable_deblocking_filter_idc
  int mode_in_order;  // slice-kind mode when slices arrive in order on 2+ workers
  int8_t filter_offset_a = 0;
};

struct PicSpec {
  Structure structure;
  std::vector<SliceSpec> slices;
  int driver_in_order;  // row driver index of task 2, -1 when none runs
  int driver_deferred;  // the same on 0 or 1 worker threads
  bool one_group = true;
};

int32_t total_mbs(Structure s) {
  return s == kMbaff ? 24 : (s == kFrame ? 16 : 8);
}

// ------------------------------------------------------------ stand-ins

struct HandlerCall {
  int pic, slice;
  std::thread::id thread;
  uint32_t flags;  // the worker context's pic_flags
  int8_t filter_offset_a;
  int32_t kind;
  bool head_ok;  // picture, pred2, dblock_qp, qp_sum and the direct cache as task 1 sets them
};
struct DriverCall {
  int pic;
  int index;
  std::thread::id thread;
  int seq;
};
struct FinishCall {
  int pic;
  std::thread::id thread;
  int seq;
};

// The front end of one test (only one exists at a time).
class FrontEnd {
 public:
  FrontEnd(Harness& h, std::vector<PicSpec> script, bool in_order)
      : h_(h), script_(std::move(script)), in_order_(in_order) {
    current_ = this;
    handlers_.fill(handler);
    drivers_.fill(driver);
    bindings_ = h264_codec_bindings{next_slice,       h264dec_intake_done, finish,
                                    handlers_.data(), drivers_.data(),     reset};
    h.ctx->bindings = &bindings_;
  }
  // The instance goes first: a worker may still be inside one of the
  // bindings (finishing a picture's other field, taking the next slice)
  // after the last output arrived.
  ~FrontEnd() {
    if (h_.inst) vela_destroy_inst(h_.inst);
    h_.inst = nullptr;
    h_.ctx = nullptr;
    current_ = nullptr;
  }

  // One input buffer per slice of the script.
  void feed(int slices) {
    for (int i = 0; i < slices; i++) {
      vela_data* d = vela_create_data(h_.m, sizeof(vela_nal_info), 0, 4);
      d->type = VELA_DATA_H264;
      d->sub_type = VELA_H264_NAL;
      EXPECT_EQ(vela_chl_iput_data(h_.inst, nullptr, d), VELA_OK);
      vela_release_data(d);
    }
  }
  void feed_all() {
    int n = 0;
    for (const PicSpec& p : script_) n += static_cast<int>(p.slices.size());
    feed(n);
  }

  std::vector<HandlerCall> handler_calls() {
    std::lock_guard<std::mutex> g(mu_);
    return handler_calls_;
  }
  std::vector<DriverCall> driver_calls() {
    std::lock_guard<std::mutex> g(mu_);
    return driver_calls_;
  }
  std::vector<FinishCall> finish_calls() {
    std::lock_guard<std::mutex> g(mu_);
    return finish_calls_;
  }
  int resets(int pic) {
    std::lock_guard<std::mutex> g(mu_);
    return resets_[pic];
  }
  // Made before the slices are fed: runs at the start of every handler call.
  std::function<void(int pic, int slice, int call)> on_handler;

  // Builds the next slice's job as the intake would, without posting it.
  h264_slice_job* take_slice(vela_data* token) { return build(token); }

 private:
  struct Tag {
    int pic, slice, mbs;
    std::atomic<int> calls{0};
  };

  static h264_slice_job* next_slice(h264_ctx* ctx) {
    vela_data* token = vela_fifo_pop(&ctx->input, nullptr);
    return token ? current_->build(token) : nullptr;
  }

  h264_slice_job* build(vela_data* token) {
    h264_ctx* ctx = h_.ctx;
    int pi, si;
    {
      std::lock_guard<std::mutex> g(mu_);
      pi = next_pic_;
      si = next_slice_;
      if (++next_slice_ == static_cast<int>(script_[pi].slices.size())) {
        next_pic_++;
        next_slice_ = 0;
      }
    }
    const PicSpec& ps = script_[pi];
    const SliceSpec& ss = ps.slices[si];
    if (si == 0) start_picture(pi);
    h264_picture* pic = pic_;
    if (in_order_) {
      int32_t before = 0;
      for (int i = 0; i < si; i++) before += ps.slices[i].mbs;
      EXPECT_TRUE(wait_for([&] { return pic->mb_finished.load() >= before; }));
    }
    h264_slice_header* sh = h264_slice_header_new(ctx);
    sh->slice_type = 2;
    sh->disable_deblocking_filter_idc = static_cast<uint8_t>(ss.idc);
    h264_nal_unit* nal = h264_nal_unit_get(ctx);
    nal->data = token;
    nal->slice_header = sh;
    h264_slice_job* job = h264_slice_job_get(pic, sh->slice_type);
    job->nal = nal;
    job->slice_header = sh;
    job->first_mb = ss.first_mb;
    job->set = slice_set(pic, ss);
    {
      std::lock_guard<std::mutex> g(mu_);
      tags_[job] = std::make_unique<Tag>();
      tags_[job]->pic = pi;
      tags_[job]->slice = si;
      tags_[job]->mbs = ss.mbs;
    }
    pic->slices_in_flight.fetch_add(1);
    return job;
  }

  // The slice's reference set as picture start would make it: the
  // picture's view with the slice's own words.
  h264_ref_set* slice_set(h264_picture* pic, const SliceSpec& ss) {
    h264_ref_set* set = h264_ref_set_get(h_.ctx);
    set->pic = pic;
    set->slice_type = 2;
    set->deblock_idc = static_cast<uint8_t>(ss.idc);
    set->filter_offset_a = ss.filter_offset_a;
    set->view_count = 1;
    set->views[0] = pic->views[0];
    set->views[0].pic_flags = (pic->flags & ~kIdcBits) | idc_bits(ss.idc);
    set->views[0].filter_offset_a = ss.filter_offset_a;
    set->index = static_cast<uint8_t>(pic->set_count);
    pic->sets[pic->set_count++] = set;
    return set;
  }

  void start_picture(int pi) {
    const PicSpec& ps = script_[pi];
    h264_ctx* ctx = h_.ctx;
    h264_picture* pic;
    if (ps.structure == kBottomField) {
      pic = frame_->pics[1];
    } else {
      const bool fields = ps.structure == kTopField;
      frame_ = ps.structure == kFrame   ? h264_frame_job_get(ctx, 4, 4, 1, 0)
               : ps.structure == kMbaff ? h264_frame_job_get(ctx, 4, 3, 2, 1)
                                        : h264_frame_job_get(ctx, 4, 2, 2, 0);
      ASSERT_NE(frame_, nullptr);
      ASSERT_EQ(h264_frame_job_add_pictures(frame_, fields), H264_OK);
      frame_->top_poc = frame_->bottom_poc = pi;
      pic = frame_->pics[0];
    }
    pic->flags |= ps.structure == kFrame   ? H264_PIC_FRAME
                  : ps.structure == kMbaff ? H264_PIC_MBAFF
                                           : H264_PIC_FIELD;
    if (ps.one_group) pic->flags |= H264_PIC_ONE_SLICE_GROUP;
    pic->mb_total = total_mbs(ps.structure);
    pic->poc = pi;
    pic->views[0].pic = pic;
    pic->views[0].pic_flags = pic->flags;
    pic_ = pic;
    ctx->current.store(pic);
  }

  static void handler(h264_slice_job* job, h264_mb_ctx* m) {
    FrontEnd* fe = current_;
    Tag* tag;
    {
      std::lock_guard<std::mutex> g(fe->mu_);
      tag = fe->tags_[job].get();
      // The temporal-direct cache starts empty; the handler leaves it dirty
      // for the worker's next slice.
      const bool cache_clear =
          std::all_of(reinterpret_cast<const uint8_t*>(m->direct_cache),
                      reinterpret_cast<const uint8_t*>(m->direct_cache) + sizeof m->direct_cache,
                      [](uint8_t b) { return b == 0; });
      std::memset(m->direct_cache, 0x5a, sizeof m->direct_cache);
      const bool head_ok = m->pic == job->picture && m->pred2 == m->scratch + 16 &&
                           m->dblock_qp == -1 && m->qp_sum == 0 && m->entropy == &job->entropy &&
                           cache_clear;
      fe->handler_calls_.push_back(HandlerCall{tag->pic, tag->slice, std::this_thread::get_id(),
                                               m->pic_flags, m->filter_offset_a, job->slice_kind,
                                               head_ok});
    }
    const int call = tag->calls.fetch_add(1);
    if (fe->on_handler) fe->on_handler(tag->pic, tag->slice, call);
    int32_t none = 0;
    if (job->mbs_done.compare_exchange_strong(none, tag->mbs))
      job->end_word.store(1, std::memory_order_release);
  }

  static void driver(h264_picture* pic, h264_mb_ctx*) {
    FrontEnd* fe = current_;
    {
      std::lock_guard<std::mutex> g(fe->mu_);
      fe->driver_calls_.push_back(
          DriverCall{pic->poc, pic->dblock_driver, std::this_thread::get_id(), fe->seq_++});
    }
    int32_t none = 0;
    if (pic->dblock_token.compare_exchange_strong(none, 1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // room for a second caller
      pic->dblock_end.store(1, std::memory_order_release);
    } else {
      while (!pic->dblock_end.load(std::memory_order_acquire)) std::this_thread::yield();
    }
  }

  static void reset(h264_picture* pic) {
    std::lock_guard<std::mutex> g(current_->mu_);
    current_->resets_[pic->poc]++;
  }

  static void finish(h264_picture* pic) {
    FrontEnd* fe = current_;
    {
      std::lock_guard<std::mutex> g(fe->mu_);
      fe->finish_calls_.push_back(FinishCall{pic->poc, std::this_thread::get_id(), fe->seq_++});
    }
    const Structure s = fe->script_[pic->poc].structure;
    pic->node.ctx->current.store(nullptr);
    if (s == kTopField) return;  // the frame waits for its second field
    h264_frame_job* job = pic->job;
    h264dec_queue_output(job);
    h264_frame_job_release_work(job);
  }

  static inline FrontEnd* current_ = nullptr;
  Harness& h_;
  std::vector<PicSpec> script_;
  bool in_order_;
  std::array<h264_slice_handler, H264_DEC_SLICE_KINDS> handlers_;
  std::array<h264_dblock_row_driver, H264_DBLOCK_ROW_DRIVERS> drivers_;
  h264_codec_bindings bindings_;
  std::mutex mu_;
  int next_pic_ = 0, next_slice_ = 0;
  h264_frame_job* frame_ = nullptr;
  h264_picture* pic_ = nullptr;
  std::map<h264_slice_job*, std::unique_ptr<Tag>> tags_;
  std::vector<HandlerCall> handler_calls_;
  std::vector<DriverCall> driver_calls_;
  std::vector<FinishCall> finish_calls_;
  std::map<int, int> resets_;
  int seq_ = 0;
};

int frames_of(const std::vector<PicSpec>& script) {
  int n = 0;
  for (const PicSpec& p : script) n += p.structure != kTopField;
  return n;
}

// ------------------------------------------------------------ scenes

struct Scene {
  const char* name;
  std::vector<PicSpec> pics;
};

// Slices arriving in order on 2 or more workers are deblocked inside task 1
// while every earlier macroblock was; 0 or 1 worker threads defer them all.
const Scene kScenes[] = {
    {"idc0_in_loop", {{kFrame, {{0, 8, 0, 0}, {8, 8, 0, 0}}, -1, 0}}},
    {"idc2_in_loop", {{kFrame, {{0, 8, 2, 2}, {8, 8, 2, 2}}, -1, 1}}},
    {"two_slice_groups", {{kFrame, {{0, 8, 0, 1}, {8, 8, 0, 1}}, 0, 0, false}}},
    {"all_idc1", {{kFrame, {{0, 8, 1, 1}, {8, 8, 1, 1}}, -1, -1}}},
    {"idc1_before_idc0", {{kFrame, {{0, 8, 1, 1}, {8, 8, 0, 1}}, 0, 0}}},
    {"idc0_before_idc1", {{kFrame, {{0, 8, 0, 0}, {8, 8, 1, 1}}, 2, 0}}},
    {"idc0_and_idc2", {{kFrame, {{0, 8, 0, 0}, {8, 8, 2, 2}}, -1, 0}}},
    // Arbitrary slice order: the first slice does not start the prefix.
    {"out_of_order", {{kFrame, {{8, 8, 0, 1}, {0, 8, 0, 1}}, 0, 0}}},
    // first_mb_in_slice counts pairs: 4 pairs are 8 macroblocks.
    {"mbaff_in_order", {{kMbaff, {{0, 8, 0, 0}, {4, 8, 0, 0}, {8, 8, 0, 0}}, -1, 8}}},
    {"mbaff_after_deferred", {{kMbaff, {{0, 8, 0, 0}, {4, 8, 1, 1}, {8, 8, 0, 1}}, 10, 8}}},
    {"field_pair", {{kTopField, {{0, 8, 0, 0}}, -1, 4}, {kBottomField, {{0, 8, 2, 2}}, -1, 5}}},
    {"two_frames",
     {{kFrame, {{0, 16, 0, 0}}, -1, 0}, {kFrame, {{0, 8, 2, 2}, {8, 8, 1, 1}}, 3, 1}}},
};

struct StageCase {
  const Scene* scene;
  int workers;  // 0: the test drives the queue
};

void PrintTo(const StageCase& c, std::ostream* os) {
  *os << c.scene->name << " on " << c.workers << " workers";
}

class Stages : public ::testing::TestWithParam<StageCase> {};

TEST_P(Stages, DeblockEachSliceAsTheRulesSay) {
  const StageCase& c = GetParam();
  const std::vector<PicSpec>& pics = c.scene->pics;
  const bool in_order = c.workers >= 2;
  Harness h(HarnessOptions{c.workers, 0});
  FrontEnd fe(h, pics, in_order);
  fe.feed_all();
  if (c.workers == 0) h.drive();
  const size_t frames = static_cast<size_t>(frames_of(pics));
  ASSERT_TRUE(wait_for([&] { return h.output_count() == frames; }))
      << h.output_count() << " frames";
  // The stand-in outputs a field pair when its second field finishes, which
  // can be before the first field's finish call has returned.
  ASSERT_TRUE(wait_for([&] { return fe.finish_calls().size() >= pics.size(); }));

  const std::vector<HandlerCall> calls = fe.handler_calls();
  const std::vector<DriverCall> drivers = fe.driver_calls();
  const std::vector<FinishCall> finishes = fe.finish_calls();
  for (int p = 0; p < static_cast<int>(pics.size()); p++) {
    SCOPED_TRACE("picture " + std::to_string(p));
    const PicSpec& ps = pics[p];
    for (int s = 0; s < static_cast<int>(ps.slices.size()); s++) {
      const SliceSpec& ss = ps.slices[s];
      const int mode = in_order ? ss.mode_in_order : 1;
      int seen = 0;
      for (const HandlerCall& hc : calls) {
        if (hc.pic != p || hc.slice != s) continue;
        seen++;
        EXPECT_EQ(hc.kind % 3, mode) << "slice " << s;
        EXPECT_EQ(hc.flags & kIdcBits, idc_bits(ss.idc)) << "slice " << s << ": its own idc";
        EXPECT_EQ(hc.kind / 54, ps.structure == kMbaff ? 2 : ps.structure == kFrame ? 0 : 1);
        EXPECT_TRUE(hc.head_ok) << "slice " << s;
      }
      EXPECT_GE(seen, 1) << "slice " << s << " never ran";
      EXPECT_LE(seen, H264DEC_SLICE_WORKERS) << "slice " << s;
    }
    const int want = in_order ? ps.driver_in_order : ps.driver_deferred;
    int finish_seq = -1, finished = 0;
    for (const FinishCall& f : finishes)
      if (f.pic == p) finished++, finish_seq = f.seq;
    EXPECT_EQ(finished, 1) << "finished once";
    int called = 0;
    for (const DriverCall& d : drivers) {
      if (d.pic != p) continue;
      called++;
      EXPECT_EQ(d.index, want);
      EXPECT_LT(d.seq, finish_seq) << "finished before its deferred pass";
    }
    if (want < 0) {
      EXPECT_EQ(called, 0) << "task 2 ran";
      EXPECT_EQ(fe.resets(p), 0);
    } else {
      EXPECT_GE(called, 1) << "task 2 did not run";
      EXPECT_LE(called, H264_DBLOCK_WORKERS);
      EXPECT_EQ(fe.resets(p), 1);
    }
  }
}

std::vector<StageCase> stage_cases() {
  std::vector<StageCase> v;
  for (const Scene& s : kScenes)
    for (int w : {0, 1, 2, 4, 8}) v.push_back({&s, w});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Scenes, Stages, ::testing::ValuesIn(stage_cases()), [](const auto& info) {
  return std::string(info.param.scene->name) + "_" + std::to_string(info.param.workers) + "w";
});

// ------------------------------------------------------------ single paths

// The second worker of slice A starts only after slice B's task 0 changed
// the picture's flags: it still sees A's own.
TEST(StageOne, LateWorkerCopiesItsOwnSlicesSnapshot) {
  Harness h(HarnessOptions{0, 0});
  FrontEnd fe(h, {{kFrame, {{0, 8, 0, 1, 2}, {8, 8, 2, 1, -4}}, 0, 0}}, false);
  std::atomic<bool> first_in{false}, release{false};
  fe.on_handler = [&](int, int slice, int call) {
    if (slice != 0 || call != 0) return;
    first_in = true;
    EXPECT_TRUE(wait_for([&] { return release.load(); }));
  };
  // Both slices wait before the one worker starts: it runs A's task 0 and
  // then A's first slice, which waits; B's task 0 (posted by A's done) is
  // now ahead of A's second slice in the runnable list.
  fe.feed_all();
  ASSERT_NE(vela_create_thread(h.q, -1, 0, nullptr, nullptr), nullptr);
  ASSERT_TRUE(wait_for([&] { return first_in.load(); }));
  ASSERT_EQ(vela_queue_drive(h.q), 0);  // B's task 0
  ASSERT_EQ(vela_queue_drive(h.q), 0);  // A's second slice
  release = true;
  ASSERT_TRUE(wait_for([&] { return h.output_count() == 1; }));
  int late = 0;
  for (const HandlerCall& c : fe.handler_calls()) {
    EXPECT_EQ(c.flags & kIdcBits,
              c.slice == 0 ? uint32_t{H264_PIC_DEBLOCK_IDC0} : uint32_t{H264_PIC_DEBLOCK_IDC2})
        << "slice " << c.slice;
    EXPECT_EQ(c.filter_offset_a, c.slice == 0 ? 2 : -4) << "slice " << c.slice;
    late += c.slice == 0 && c.thread == std::this_thread::get_id();
  }
  EXPECT_EQ(late, 1) << "A's second worker did not run late";
}

// A task 1 cancelled before it ran releases its slice job: the frame job's
// work hold and the picture's count of slices in flight drop, its input
// buffer goes, and the picture is not finished.
TEST(StageOne, CancelledSliceTaskReleasesItsJob) {
  Harness h(HarnessOptions{0, 0});
  FrontEnd fe(h, {{kFrame, {{0, 16, 0, 1}}, 0, 0}}, false);
  fe.feed(1);
  const int live = h.m->data.count;
  ASSERT_EQ(vela_queue_drive(h.q), 0);  // task 0: task 1 posted, not run
  h264_picture* pic = h.ctx->current.load();
  ASSERT_NE(pic, nullptr);
  h264_frame_job* job = pic->job;
  EXPECT_EQ(pic->slices_in_flight.load(), 1);
  EXPECT_EQ(job->work_hold.load(), 2) << "creator and slice job";
  vela_api_lock(h.m);
  vela_queue_cancel_inst_tasks(h.q, h.inst);
  vela_api_unlock(h.m);
  EXPECT_EQ(pic->slices_in_flight.load(), 0);
  EXPECT_EQ(job->work_hold.load(), 1);
  EXPECT_EQ(h.ctx->slice_jobs.busy_list.count, 0);
  EXPECT_EQ(h.m->data.count, live - 1) << "the slice's input buffer was kept";
  EXPECT_TRUE(fe.handler_calls().empty());
  EXPECT_TRUE(fe.finish_calls().empty());
}

// The deferred pass cannot be posted (the instance is being destroyed): the
// finishing thread deblocks the picture alone before finishing it.
TEST(StageTwo, FailedPostDeblocksInTheFinishingThread) {
  Harness h(HarnessOptions{1, 0});
  FrontEnd fe(h, {{kFrame, {{0, 16, 0, 1}}, 0, 0}}, false);
  std::thread::id worker;
  fe.on_handler = [&](int, int, int call) {
    if (call != 0) return;
    worker = std::this_thread::get_id();
    EXPECT_TRUE(wait_for([&] { return h.inst->closing.load() != 0; }));
  };
  fe.feed(1);
  ASSERT_TRUE(wait_for([&] { return !fe.handler_calls().empty(); }));
  std::thread destroyer([&] { EXPECT_EQ(vela_destroy_inst(h.inst), VELA_OK); });
  destroyer.join();
  h.inst = nullptr;
  const std::vector<DriverCall> drivers = fe.driver_calls();
  const std::vector<FinishCall> finishes = fe.finish_calls();
  ASSERT_EQ(drivers.size(), 1u) << "one caller deblocks it";
  EXPECT_EQ(drivers[0].thread, worker) << "not the finishing thread";
  EXPECT_EQ(drivers[0].index, 0);
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].thread, worker);
  EXPECT_GT(finishes[0].seq, drivers[0].seq) << "finished before it was deblocked";
}

}  // namespace
}  // namespace dec_test
