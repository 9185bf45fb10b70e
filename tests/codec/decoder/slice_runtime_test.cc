// The slice loops inside the decoder's real task stages: a stand-in front end
// hands out pictures of one or three slices, each slice handler runs a slice
// loop with the frame row driver over a scripted parser and counting stage
// routines. On a caller-driven queue and on 1, 2 and 4 worker threads every
// picture must finish with each macroblock parsed and reconstructed once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "codec/core/refs.h"
#include "codec/core/stages.h"
#include "codec/decoder/intake.h"
#include "codec/decoder/row_parse.h"
#include "codec/decoder/slice_loop.h"
#include "tests/codec/core/dec_fixture.h"
#include "tests/codec/decoder/slice_fixture.h"

namespace {

using dec_test::Harness;
using dec_test::HarnessOptions;

// 66 macroblocks divide evenly by the slice counts in use, 1 and 3. With three slices each takes
// 22, exactly two rows of 11. The end test in parse and first_mb in build both rest on this even
// split.
constexpr int kW = 11, kH = 6, kMbs = kW * kH;
constexpr int kPictures = 4;
constexpr uint8_t kQp = 28;

// Counters are atomic because slices of one picture can run on several workers at once. The first
// index is the picture's poc, the second y * kW + x, so a macroblock done twice or skipped shows
// up at its own position.
struct counts {
  std::atomic<int> parsed[kPictures][kMbs];
  std::atomic<int> resid[kPictures][kMbs];
  std::atomic<int> intra[kPictures][kMbs];
  counts() {
    for (int p = 0; p < kPictures; p++)
      for (int m = 0; m < kMbs; m++) parsed[p][m] = resid[p][m] = intra[p][m] = 0;
  }
};

// The bindings are plain function pointers without a user argument, so the static callbacks reach
// this object through current. Hence only one front_end may exist at a time, and it has to live
// while slices run.
class front_end {
 public:
  front_end(Harness& h, int slices) : h_(h), slices_(slices) {
    current = this;
    // The chain visits macroblocks in raster order and ends with -1 after number 65, as for a
    // picture with a single slice group.
    for (int i = 0; i < kMbs; i++) next_[i] = i + 1 < kMbs ? i + 1 : -1;
    handlers_.fill(handler);
    drivers_.fill(no_pass);
    // The context is given only a pointer to the bindings, which point on into handlers_ and
    // drivers_, so all three are members and not locals of the constructor.
    bindings_ = h264_codec_bindings{next_slice,       h264dec_intake_done, finish,
                                    handlers_.data(), drivers_.data(),     no_reset};
    h.ctx->bindings = &bindings_;
  }
  ~front_end() { current = nullptr; }

  // Queues one token per slice, 12 for four pictures of three slices. The tokens carry no slice
  // syntax: build tells them apart only by the order in which they are taken.
  void feed() {
    for (int i = 0; i < kPictures * slices_; i++) {
      vela_data* d = vela_create_data(h_.m, sizeof(vela_nal_info), 0, 4);
      d->type = VELA_DATA_H264;
      d->sub_type = VELA_H264_NAL;
      EXPECT_EQ(vela_chl_iput_data(h_.inst, nullptr, d), VELA_OK);
      vela_release_data(d);
    }
  }

  static inline front_end* current = nullptr;
  counts n;
  std::atomic<int> finished{0};
  int64_t qp_sums[kPictures] = {};

 private:
  static int32_t parse(h264_mb_ctx* ctx) {
    const h264_mb_record* r = ctx->mb_rec;
    const int pos = r->mb_y * kW + r->mb_x;
    current->n.parsed[ctx->pic->poc][pos].fetch_add(1);
    ctx->mb_rec->qp = kQp;
    ctx->mb_cache->flags = H264_MB_INTRA | H264_MB_FRAME;
    // Ends the slice on its last macroblock. With three slices 66 / 3 = 22, so positions 21, 43
    // and 65 report the end; with one slice only 65 does.
    return (pos + 1) % (kMbs / current->slices_) == 0 ? H264_ERR_NO_MORE_DATA : 0;
  }
  static void resid(h264_mb_row_job* row, h264_mb_ctx* ctx) {
    for (int j = 0; j < row->count; j++) {
      const h264_mb_record& r = row->recs[j];
      current->n.resid[ctx->pic->poc][r.mb_y * kW + r.mb_x].fetch_add(1);
      // The sum gathered here is checked through the picture in finish, which shows that no row's
      // share got lost on the way from the contexts.
      ctx->qp_sum += r.qp;
    }
  }
  static void intra(h264_mb_row_job* row, h264_mb_ctx* ctx) {
    for (int j = 0; j < row->count; j++) {
      const h264_mb_record& r = row->recs[j];
      current->n.intra[ctx->pic->poc][r.mb_y * kW + r.mb_x].fetch_add(1);
    }
  }
  static void handler(h264_slice_job* job, h264_mb_ctx* ctx) {
    const h264dec_row_parse_fn p = h264dec_rows::row_parse<false, false, false, parse>;
    // Pictures 1 and 3 take the plain loop, 0 and 2 the one with deblocking stages, so each run
    // covers both loops.
    if (job->picture->poc % 2)
      h264dec_slice_loop(job, ctx, p, resid, h264_noop, h264_noop, h264_noop, intra, h264_noop);
    else
      h264dec_slice_loop_dblock(job, ctx, p, resid, h264_noop, h264_noop, h264_noop, intra,
                                h264_noop, h264_noop, h264_noop, h264_noop);
  }
  static void no_pass(h264_picture* pic, h264_mb_ctx*) {
    pic->dblock_end.store(1, std::memory_order_release);
  }
  static void no_reset(h264_picture*) {}
  static void finish(h264_picture* pic) {
    front_end* fe = current;
    // The sum is copied before the job's work is released, as the picture belongs to that job. The
    // finished count goes up last: a test that sees it reach kPictures can read every entry of
    // qp_sums.
    fe->qp_sums[pic->poc] = pic->qp_sum;
    pic->node.ctx->current.store(nullptr);
    h264_frame_job* job = pic->job;
    h264dec_queue_output(job);
    h264_frame_job_release_work(job);
    fe->finished.fetch_add(1);
  }

  static h264_slice_job* next_slice(h264_ctx* ctx) {
    vela_data* token = vela_fifo_pop(&ctx->input, nullptr);
    // An empty input queue gives null, and build does not run, so taken_ counts real tokens only.
    return token ? current->build(ctx, token) : nullptr;
  }

  h264_slice_job* build(h264_ctx* ctx, vela_data* token) {
    // The running count gives both numbers: with three slices, token 7 is slice 1 of picture 2.
    // taken_ and frame_ are plain members, so calls to next_slice must not overlap.
    const int slice = taken_ % slices_;
    const int picture = taken_ / slices_;
    taken_++;
    // Only the first slice opens a picture. The later ones attach to the same frame_, so a
    // picture's tokens must be taken one after another.
    if (slice == 0) {
      frame_ = h264_frame_job_get(ctx, kW, kH, 1, 0);
      EXPECT_EQ(h264_frame_job_add_pictures(frame_, false), H264_OK);
      frame_->top_poc = frame_->bottom_poc = picture;
      h264_picture* pic = frame_->pics[0];
      pic->flags |= H264_PIC_FRAME | H264_PIC_ONE_SLICE_GROUP;
      pic->mb_total = kMbs;
      // The poc doubles as the index into the counters and qp_sums, so it has to stay below
      // kPictures.
      pic->poc = picture;
      pic->views[0].pic = pic;
      pic->views[0].pic_flags = pic->flags;
      ctx->current.store(pic);
    }
    h264_picture* pic = frame_->pics[0];
    h264_slice_header* sh = h264_slice_header_new(ctx);
    sh->slice_type = 2;
    sh->disable_deblocking_filter_idc = 1;
    h264_nal_unit* nal = h264_nal_unit_get(ctx);
    nal->data = token;
    nal->slice_header = sh;
    h264_slice_job* job = h264_slice_job_get(pic, 2);
    job->nal = nal;
    job->slice_header = sh;
    job->first_mb = slice * (kMbs / slices_);
    h264_ref_set* set = h264_ref_set_get(ctx);
    set->pic = pic;
    set->slice_type = 2;
    set->deblock_idc = 1;
    set->view_count = 1;
    set->views[0] = pic->views[0];
    // The index is taken before the count goes up, so it equals the set's place in pic->sets.
    set->index = static_cast<uint8_t>(pic->set_count);
    pic->sets[pic->set_count++] = set;
    job->set = set;
    job->frame_list = frame_->geometry->mb_pos;
    job->pair_list = frame_->geometry->pair_pos;
    job->next_pos = next_;
    job->info_words = frame_->info->words;
    job->info_store = frame_->info;
    job->qp_pred = kQp;
    // The slice is counted before the job is handed out, so it cannot end before the picture knows
    // of it.
    pic->slices_in_flight.fetch_add(1);
    return job;
  }

  Harness& h_;
  int slices_;
  int taken_ = 0;
  int32_t next_[kMbs];
  h264_frame_job* frame_ = nullptr;
  std::array<h264_slice_handler, H264_DEC_SLICE_KINDS> handlers_;
  std::array<h264_dblock_row_driver, H264_DBLOCK_ROW_DRIVERS> drivers_;
  h264_codec_bindings bindings_;
};

struct runtime_case {
  int workers;  // 0: the test drives the queue
  int slices;   // per picture
};
void PrintTo(const runtime_case& c, std::ostream* os) {
  *os << c.workers << " workers, " << c.slices << " slices";
}

class SliceLoopOnStages : public ::testing::TestWithParam<runtime_case> {};

TEST_P(SliceLoopOnStages, EveryPictureFinishesWithEachMacroblockOnce) {
  const runtime_case& c = GetParam();
  Harness h(HarnessOptions{c.workers, 0});
  front_end fe(h, c.slices);
  slice_test::with_watchdog([&] {
    fe.feed();
    if (c.workers == 0) h.drive();
    // A failed ASSERT leaves only this lambda, so the checks below still run.
    ASSERT_TRUE(dec_test::wait_for([&] { return fe.finished.load() == kPictures; }))
        << fe.finished.load() << " pictures finished";
  });
  for (int p = 0; p < kPictures; p++) {
    for (int m = 0; m < kMbs; m++) {
      ASSERT_EQ(fe.n.parsed[p][m].load(), 1) << "picture " << p << " macroblock " << m;
      ASSERT_EQ(fe.n.resid[p][m].load(), 1) << "picture " << p << " macroblock " << m;
      ASSERT_EQ(fe.n.intra[p][m].load(), 1) << "picture " << p << " macroblock " << m;
    }
    // 66 macroblocks at QP 28 give 1848 for each picture.
    EXPECT_EQ(fe.qp_sums[p], int64_t{kMbs} * kQp) << "picture " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Queues, SliceLoopOnStages,
                         ::testing::Values(runtime_case{0, 1}, runtime_case{0, 3},
                                           runtime_case{1, 1}, runtime_case{1, 3},
                                           runtime_case{2, 1}, runtime_case{2, 3},
                                           runtime_case{4, 3}),
                         [](const ::testing::TestParamInfo<runtime_case>& i) {
                           // Names come out as CallerDriven3Slices or 2Workers1Slices; they must
                           // differ from each other and hold no spaces.
                           return (i.param.workers ? std::to_string(i.param.workers) + "Workers"
                                                   : std::string("CallerDriven")) +
                                  std::to_string(i.param.slices) + "Slices";
                         });

}  // namespace
