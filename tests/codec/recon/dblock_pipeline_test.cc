// The deferred deblocking pipeline on several workers at once. With mock
// passes that log and sleep at random, it must keep its order: each pass
// over the picture's macroblocks exactly once and in decoding order, a
// row's pass only after the row before finished that pass, one gather at a
// time, a row job reused only after both its passes, every pass finished
// before the last worker returns. With the real passes, any number of
// workers gives the single caller's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/core/codec_kernels.h"
#include "codec/core/stages.h"
#include "codec/recon/dblock_rows.h"
#include "tests/codec/recon/dblock_model.h"

namespace {

using namespace dblock_model;

// One logged call of a pass or gather. The two numbers are tickets from the journal's shared
// counter, so calls made on different threads can be put in order: a call holding 5 to 8 was over
// before one holding 9 to 12 began, while 5 to 10 and 7 to 12 overlapped.
struct event {
  int seq_start, seq_end;
  const h264_mb_row_job* job;
  std::vector<int> mbs;  // addresses of the row's records
};

// What the mock passes and the gather wrapper see.
struct journal {
  // Guards the three vectors while workers run; the atomics are used without it. The test reads
  // the vectors unlocked, but only after every worker has been joined.
  std::mutex mu;
  // Every ticket comes from this one counter through fetch_add, so no two are equal and strict
  // comparisons are enough.
  std::atomic<int> seq{0};
  std::atomic<int> gathering{0};
  std::atomic<bool> overlap{false};
  std::vector<event> passes[2];  // luma, chroma
  std::vector<event> gathers;
  std::vector<int> returns;
  const picture* p = nullptr;
  h264_picture* pic = nullptr;
  uint32_t sleep_seed = 1;
};
// The mock passes and the gather wrapper have no parameter for test state, so they find the
// journal here. It is set before the threads start and cleared after they are joined, so no worker
// sees it change.
journal* g_journal = nullptr;

// The address of a gathered record (from its information slot).
int address_of(const picture& p, const h264_picture* pic, const h264_dblock_mb_record& r) {
  // The record's pointer less the start of info_words gives a slot index, which splits into row
  // and column by H264_MB_INFO_ROW. Field pictures halve the row, so slot rows 4 and 5 both mean
  // field row 2. In MBAFF, slot row 5 is pair row 2 with the low bit choosing the second
  // macroblock of the pair.
  const ptrdiff_t slot = r.store_slot - pic->info_words;
  const int row = static_cast<int>(slot / H264_MB_INFO_ROW);
  const int x = static_cast<int>(slot % H264_MB_INFO_ROW);
  if (p.st == kFrame) return p.addr_of(x, row, 0);
  if (p.st == kField) return p.addr_of(x, row / 2, 0);
  return p.addr_of(x, row / 2, row & 1);
}

// About one call in four sleeps, for up to 299 microseconds; the rest go straight on. The mix of
// short and long calls varies how the workers interleave.
void nap(std::mt19937& g) {
  const int us = static_cast<int>(g() % 4) == 0 ? static_cast<int>(g() % 300) : 0;
  if (us) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// One engine per thread, since std::mt19937 may not be shared without a lock. Each worker seeds
// its own before entering the pipeline.
thread_local std::mt19937 t_rng;

template <int kPass>
void mock_pass(h264_mb_row_job* row, h264_mb_ctx*) {
  journal& j = *g_journal;
  event e;
  // The start ticket comes before the records are read and the end ticket after the nap, so the
  // interval covers all use of the row. The addresses are copied because the job can be gathered
  // again once both passes are done with it.
  e.seq_start = j.seq.fetch_add(1);
  e.job = row;
  for (int i = 0; i < row->count; i++)
    e.mbs.push_back(address_of(*j.p, j.pic, row->dblock_recs[i]));
  nap(t_rng);
  e.seq_end = j.seq.fetch_add(1);
  // Locked only after the end ticket is taken, so waiting for the mutex does not lengthen the
  // logged interval.
  std::lock_guard<std::mutex> g(j.mu);
  j.passes[kPass].push_back(std::move(e));
}

// The real gather is a template argument, so each instantiation keeps the plain signature the
// pipeline expects and can be passed as a function pointer.
template <h264_dblock_gather_fn* Real>
void logged_gather(h264_picture* pic, h264_mb_ctx* ctx) {
  journal& j = *g_journal;
  // fetch_add returns the count before this call, so anything but 0 means another gather is still
  // inside. The count drops again only after the end ticket.
  if (j.gathering.fetch_add(1) != 0) j.overlap = true;
  // Read before the real gather runs, because the free list may name another job afterwards.
  h264_mb_row_job* job = pic->dblock_free[0];
  event e;
  e.seq_start = j.seq.fetch_add(1);
  e.job = job;
  nap(t_rng);
  Real(pic, ctx);
  // A gather that found nothing leaves the job free (its count unchanged
  // and no window entry): logged without records.
  bool published = false;
  for (auto& w : pic->dblock_window) published |= w.load() == job;
  if (published)
    for (int i = 0; i < job->count; i++)
      e.mbs.push_back(address_of(*j.p, pic, job->dblock_recs[i]));
  e.seq_end = j.seq.fetch_add(1);
  j.gathering.fetch_sub(1);
  std::lock_guard<std::mutex> g(j.mu);
  j.gathers.push_back(std::move(e));
}

h264_dblock_gather_fn* gather_for(structure st) {
  switch (st) {
    case kFrame:
      return logged_gather<h264_dblock_gather_frame>;
    case kField:
      return logged_gather<h264_dblock_gather_field>;
    default:
      return logged_gather<h264_dblock_gather_mbaff>;
  }
}

struct pipe_case {
  const char* name;
  structure st;
  int w, h;
  int workers;
  int prefix;  // in-loop prefix, macroblocks
  int undecoded_percent;
};
// Rows hold at most 16 records, so a full 7x5 picture of 35 macroblocks needs at least three, and
// 8x4 can fill exactly two. A prefix of 10 in the 7-wide picture starts the deferred part at
// column 3 of the second row.
const pipe_case kPipes[] = {
    {"LoneCaller", kFrame, 7, 5, 1, 0, 0},
    {"TwoWorkers", kFrame, 7, 5, 2, 0, 0},
    {"ThreeWorkersPrefixMidRow", kFrame, 7, 5, 3, 10, 0},
    {"FourWorkersEmptySlots", kFrame, 9, 6, 4, 0, 20},
    {"MultipleOf16", kFrame, 8, 4, 2, 0, 0},
    {"FewerThan16", kField, 4, 2, 2, 0, 0},
    {"FieldPrefix", kField, 6, 4, 3, 7, 0},
    {"MbaffPairs", kMbaff, 5, 6, 4, 0, 0},
    {"MbaffPrefixMidRow", kMbaff, 7, 4, 2, 6, 10},
    {"EightWorkers", kFrame, 11, 6, 8, 3, 0},
};

class DblockPipeline : public ::testing::TestWithParam<pipe_case> {};

TEST_P(DblockPipeline, KeepsItsOrder) {
  const pipe_case& pc = GetParam();
  if (!tables()) GTEST_SKIP() << "no shared tables";
  h264_dsp_init_c(h264_codec_installers);
  for (uint32_t seed = 1; seed <= 12; seed++) {
    options o;
    o.undecoded_percent = pc.undecoded_percent;
    const picture p = random_picture(pc.st, pc.w, pc.h, seed, o);
    fixture f(p, seed);
    journal j;
    j.p = &p;
    j.pic = f.pic();
    g_journal = &j;
    f.pic()->mb_in_loop.store(pc.prefix);
    h264_dblock_pipeline_reset(f.pic());
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<h264_mb_ctx>> ctxs;
    // All contexts exist before the first thread starts, so the vector cannot reallocate while
    // workers index it.
    for (int w = 0; w < pc.workers; w++) {
      ctxs.push_back(std::make_unique<h264_mb_ctx>());
      f.load_ctx(ctxs.back().get());
    }
    for (int w = 0; w < pc.workers; w++)
      threads.emplace_back([&, w] {
        t_rng.seed(seed * 97 + static_cast<uint32_t>(w));
        h264_dblock_pipeline(f.pic(), ctxs[static_cast<size_t>(w)].get(), gather_for(pc.st),
                             mock_pass<0>, mock_pass<1>);
        // Taken once the pipeline has returned to this worker, so the largest of these tickets
        // marks the last return.
        const int s = j.seq.fetch_add(1);
        std::lock_guard<std::mutex> g(j.mu);
        j.returns.push_back(s);
      });
    for (auto& t : threads) t.join();
    g_journal = nullptr;

    // The macroblocks the passes must see, in decoding order.
    std::vector<int> want;
    // With a prefix of 10, 35 macroblocks and no empty slots this is 10 to 34; undecoded addresses
    // are left out.
    for (int a = pc.prefix; a < p.count(); a++)
      if (p.at(a).decoded) want.push_back(a);
    EXPECT_FALSE(j.overlap.load()) << "two gathers at once, seed " << seed;
    EXPECT_EQ(f.pic()->dblock_end.load(), 1);
    const int last_return = *std::max_element(j.returns.begin(), j.returns.end());
    for (int pass = 0; pass < 2; pass++) {
      auto ev = j.passes[pass];
      // Workers append in whatever order they get the lock, so the log is sorted by start ticket
      // first.
      std::sort(ev.begin(), ev.end(),
                [](const event& a, const event& b) { return a.seq_start < b.seq_start; });
      std::vector<int> seen;
      for (size_t i = 0; i < ev.size(); i++) {
        seen.insert(seen.end(), ev[i].mbs.begin(), ev[i].mbs.end());
        if (i > 0) {
          EXPECT_GT(ev[i].seq_start, ev[i - 1].seq_end)
              << "pass " << pass << " row " << i << " overtook the row before, seed " << seed;
        }
        // Compared with the last return only: one worker may leave while another is still inside a
        // pass.
        EXPECT_LT(ev[i].seq_end, last_return) << "a pass ended after the last return";
        EXPECT_LE(ev[i].mbs.size(), 16u);
      }
      // One comparison of the joined rows catches a missing, repeated or misplaced macroblock.
      EXPECT_EQ(seen, want) << "pass " << pass << ", seed " << seed;
    }
    // A row job is gathered again only after both passes of its last use.
    std::vector<event> g = j.gathers;
    std::sort(g.begin(), g.end(),
              [](const event& a, const event& b) { return a.seq_start < b.seq_start; });
    // Each gather that found records is paired with the next such gather of the same job, and the
    // passes between are recognised by job and identical addresses. The break stops at that first
    // reuse; later ones are checked when the outer loop reaches them.
    for (size_t i = 0; i < g.size(); i++) {
      if (g[i].mbs.empty()) continue;
      for (size_t k = i + 1; k < g.size(); k++) {
        if (g[k].job != g[i].job || g[k].mbs.empty()) continue;
        for (int pass = 0; pass < 2; pass++)
          for (const event& e : j.passes[pass])
            if (e.job == g[i].job && e.mbs == g[i].mbs) {
              EXPECT_LT(e.seq_end, g[k].seq_start) << "row job reused early, seed " << seed;
            }
        break;
      }
    }
    // A caller that comes after the end returns at once, doing nothing.
    const size_t passes = j.passes[0].size() + j.passes[1].size(), gathers = j.gathers.size();
    // Set again because the mocks would dereference it if this late call did run them; the
    // unchanged log sizes show that it did not.
    g_journal = &j;
    h264_dblock_pipeline(f.pic(), ctxs[0].get(), gather_for(pc.st), mock_pass<0>, mock_pass<1>);
    g_journal = nullptr;
    EXPECT_EQ(j.passes[0].size() + j.passes[1].size(), passes);
    EXPECT_EQ(j.gathers.size(), gathers);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DblockPipeline, ::testing::ValuesIn(kPipes),
                         [](const auto& info) { return std::string(info.param.name); });

void in_loop(fixture& f, structure st, int n) {
  if (!n) return;
  if (st == kFrame)
    f.run_in_loop(n, h264_dblock_row_bs_frame, h264_dblock_row_luma_frame,
                  h264_dblock_row_chroma_frame);
  else if (st == kField)
    f.run_in_loop(n, h264_dblock_row_bs_field, h264_dblock_row_luma_field,
                  h264_dblock_row_chroma_field);
  else
    f.run_in_loop(n, h264_dblock_row_bs_mbaff, h264_dblock_row_luma_mbaff,
                  h264_dblock_row_chroma_mbaff);
}

// The real passes on several workers give the single caller's picture.
struct real_case {
  const char* name;
  structure st;
  int w, h;
  int workers;
  bool shifted;
};
const real_case kReal[] = {
    {"FrameTwo", kFrame, 9, 6, 2, false},         {"FrameEightShifted", kFrame, 11, 5, 8, true},
    {"FieldThree", kField, 8, 4, 3, false},       {"MbaffTwo", kMbaff, 7, 6, 2, false},
    {"MbaffEightShifted", kMbaff, 9, 4, 8, true},
};
class DblockPipelineReal : public ::testing::TestWithParam<real_case> {};

// Two fixtures built from the same picture and seed get the same in-loop prefix. One is then
// finished by run_deferred and serves as the reference, the other by several threads sharing one
// picture, each with its own context.
TEST_P(DblockPipelineReal, AnyNumberOfWorkersGivesOnePicture) {
  const real_case& rc = GetParam();
  if (!tables()) GTEST_SKIP() << "no shared tables";
  h264_dsp_init_c(h264_codec_installers);
  h264_dsp_init_simd(h264_codec_installers);
  for (uint32_t seed = 1; seed <= 6; seed++) {
    const picture p = random_picture(rc.st, rc.w, rc.h, seed);
    // The structure adds 0, 4 or 8 and shifting adds 2, so the shifted MBAFF case uses entry 10
    // and the plain field case entry 4.
    const int index = (rc.shifted ? 2 : 0) + (rc.st == kField ? 4 : rc.st == kMbaff ? 8 : 0);
    // Only shifted cases have a prefix. It is even for MBAFF so that it ends between macroblock
    // pairs, and in every case it stops inside the first row.
    const int prefix = rc.shifted ? (rc.st == kMbaff ? 4 : 3) : 0;
    fixture lone(p, seed);
    fixture many(p, seed);
    in_loop(lone, rc.st, prefix);
    in_loop(many, rc.st, prefix);
    lone.run_deferred(index, prefix);
    // The prefix is stored and the pipeline reset on this thread before any worker starts.
    many.pic()->mb_in_loop.store(prefix);
    h264_dblock_pipeline_reset(many.pic());
    std::vector<std::unique_ptr<h264_mb_ctx>> ctxs;
    for (int w = 0; w < rc.workers; w++) {
      ctxs.push_back(std::make_unique<h264_mb_ctx>());
      many.load_ctx(ctxs.back().get());
    }
    std::vector<std::thread> threads;
    for (int w = 0; w < rc.workers; w++)
      threads.emplace_back([&, w] {
        h264_dblock_row_drivers[static_cast<size_t>(index)](many.pic(),
                                                            ctxs[static_cast<size_t>(w)].get());
      });
    for (auto& t : threads) t.join();
    const planes a = lone.output(rc.shifted), b = many.output(rc.shifted);
    ASSERT_EQ(a.y, b.y) << "seed " << seed;
    ASSERT_EQ(a.cb, b.cb) << "seed " << seed;
    ASSERT_EQ(a.cr, b.cr) << "seed " << seed;
    ASSERT_TRUE(many.rest_untouched(rc.shifted));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DblockPipelineReal, ::testing::ValuesIn(kReal),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
