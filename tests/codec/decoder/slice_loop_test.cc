// The slice loops with a stand-in row driver and stage routines that log
// which row, stage and thread ran and check, when called, that the stage
// table allowed it: every stage once per appended row, none of a dropped
// row, and every worker count ends (a watchdog stops a hang).
#include "codec/decoder/slice_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/decoder/row_parse.h"
#include "tests/codec/decoder/slice_fixture.h"

namespace {

using slice_test::picture_env;
using slice_test::structure;

enum stage_id {
  kBs,
  kResidL,
  kInterL,
  kIntraL,
  kDblkL,
  kResidC,
  kInterC,
  kIntraC,
  kDblkC,
  kStages
};
const char* const kStageNames[kStages] = {"bs",           "resid_luma",   "inter_luma",
                                          "intra_luma",   "dblock_luma",  "resid_chroma",
                                          "inter_chroma", "intra_chroma", "dblock_chroma"};

constexpr int kMaxRows = 64;

// What the stand-in driver does: rows of 16 macroblocks (the last one
// `last` macroblocks), the parse of row `error_row` failing, or the first
// macroblock already decoded.
struct script {
  int rows = 1;
  int last = 16;
  int error_row = -1;
  bool first_decoded = false;
  bool dblock = true;
  bool slow_bs = false;  // bs sleeps, so the chroma group runs ahead
  uint8_t qp = 30;
};

struct run_log {
  const script* s = nullptr;
  std::atomic<int> calls[kMaxRows][kStages];
  std::atomic<int> done[kMaxRows][kStages];
  std::atomic<int> parses{0};
  std::atomic<int> appended{0};
  std::atomic<int> in_parse{0};
  std::mutex m;
  std::vector<std::string> faults;
  std::vector<std::string> lines;  // (row, stage, thread) of every call
  h264_slice_job* job = nullptr;

  run_log() {
    for (auto& r : calls)
      for (auto& c : r) c = 0;
    for (auto& r : done)
      for (auto& c : r) c = 0;
  }
  void fault(const std::string& what) {
    std::lock_guard<std::mutex> lock(m);
    faults.push_back(what);
  }
};

run_log* g_log = nullptr;

// The stand-in driver: checks its preconditions and appends rows whose first
// record carries the row's number.
void stand_in_parse(h264_slice_job* job, h264_mb_ctx*) {
  run_log& l = *g_log;
  if (l.in_parse.fetch_add(1) != 0) l.fault("two parse calls at once");
  if (job->parse_token.load() < 1) l.fault("parse without the token");
  if (!job->free_rows[0]) l.fault("parse without a free row job");
  if (job->end_word.load() != 0) l.fault("parse after the end");
  const script& s = *l.s;
  const int row = l.parses.fetch_add(1);
  if (s.first_decoded) {
    job->end_word.store(1);
  } else if (row == s.error_row) {
    job->end_word.store(2);
  } else {
    h264_mb_row_job* r = job->free_rows[0];
    const int n = row == s.rows - 1 ? s.last : 16;
    for (int j = 0; j < n; j++) r->recs[j].mb_x = static_cast<int16_t>(row);
    if (row == s.rows - 1) job->end_word.store(1);
    l.appended.fetch_add(1);
    h264dec_rows::append_row(job, r, n, 0);
  }
  l.in_parse.fetch_sub(1);
}

// The stages each stage waits for: earlier ones of its own row (its group's
// order) and, of the previous row, the same stage.
struct need {
  int own[3];
  bool prev;
};
const need kNeeds[kStages] = {
    {{-1, -1, -1}, false},       // bs
    {{kBs, -1, -1}, false},      // resid_luma (bs first in the luma group)
    {{kResidL, -1, -1}, false},  // inter_luma
    {{kInterL, -1, -1}, true},   // intra_luma
    {{kIntraL, -1, -1}, true},   // dblock_luma
    {{-1, -1, -1}, false},       // resid_chroma
    {{kResidC, -1, -1}, false},  // inter_chroma
    {{kInterC, -1, -1}, true},   // intra_chroma
    {{kIntraC, kBs, -1}, true},  // dblock_chroma: also the row's bs
};

template <stage_id S>
void stage(h264_mb_row_job* r, h264_mb_ctx* ctx) {
  run_log& l = *g_log;
  const int row = r->recs[0].mb_x;
  if (row < 0 || row >= kMaxRows) {
    l.fault("a stage of an unknown row");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(l.m);
    char line[80];
    std::snprintf(line, sizeof line, "row %d %s thread %zu", row, kStageNames[S],
                  std::hash<std::thread::id>{}(std::this_thread::get_id()) % 1000);
    l.lines.push_back(line);
  }
  if (l.calls[row][S].fetch_add(1) != 0) l.fault(std::string("twice: ") + kStageNames[S]);
  const need& n = kNeeds[S];
  for (int o : n.own) {
    if (o < 0 || (o == kBs && !l.s->dblock)) continue;
    if (!l.done[row][o].load())
      l.fault("row " + std::to_string(row) + " " + kStageNames[S] + " before " + kStageNames[o]);
  }
  if (n.prev && row > 0 && !l.done[row - 1][S].load())
    l.fault("row " + std::to_string(row) + " " + kStageNames[S] + " before the row above");
  if (S == kResidL) ctx->qp_sum += r->count * l.s->qp;
  if (S == kBs && l.s->slow_bs) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // A little jitter shakes the interleavings.
  thread_local std::minstd_rand rng(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  for (int i = static_cast<int>(rng() % 2000); i > 0; i--)
    std::atomic_signal_fence(std::memory_order_seq_cst);
  l.done[row][S].store(1);
}

// One worker through the slice: the deblocking loop or the plain one.
void run_worker(h264_slice_job* job, bool dblock) {
  auto m = slice_test::work_ctx(job);
  if (dblock)
    h264dec_slice_loop_dblock(job, m.get(), stand_in_parse, stage<kResidL>, stage<kResidC>,
                              stage<kInterL>, stage<kInterC>, stage<kIntraL>, stage<kIntraC>,
                              stage<kBs>, stage<kDblkL>, stage<kDblkC>);
  else
    h264dec_slice_loop(job, m.get(), stand_in_parse, stage<kResidL>, stage<kResidC>, stage<kInterL>,
                       stage<kInterC>, stage<kIntraL>, stage<kIntraC>);
}

struct loop_case {
  const char* name;
  script s;
  int workers;
  bool late_second;  // the second worker starts after the first returned
};

void PrintTo(const loop_case& c, std::ostream* os) {
  *os << c.name;
}

class SliceLoop : public ::testing::TestWithParam<loop_case> {};

TEST_P(SliceLoop, EveryStageOncePerRowInTableOrder) {
  const loop_case& c = GetParam();
  picture_env env(11, 6, structure::frame);
  h264_slice_job* job = env.slice(0);
  run_log log;
  log.s = &c.s;
  log.job = job;
  g_log = &log;
  auto run_one = [&] { run_worker(job, c.s.dblock); };

  slice_test::with_watchdog(
      [&] {
        if (c.late_second) {
          std::thread first(run_one);
          first.join();
          const int parses = log.parses.load();
          run_one();
          EXPECT_EQ(log.parses.load(), parses) << "the late worker parsed";
          return;
        }
        std::vector<std::thread> t;
        for (int i = 0; i < c.workers; i++) t.emplace_back(run_one);
        for (auto& x : t) x.join();
      },
      [&] {
        for (const std::string& line : log.lines) std::fprintf(stderr, "%s\n", line.c_str());
      });
  g_log = nullptr;

  for (const std::string& f : log.faults) ADD_FAILURE() << f;
  const int appended = log.appended.load();
  int mbs = 0;
  for (int row = 0; row < appended; row++) mbs += row == c.s.rows - 1 ? c.s.last : 16;
  for (int row = 0; row < kMaxRows; row++) {
    for (int st = 0; st < kStages; st++) {
      const bool used = c.s.dblock || (st != kBs && st != kDblkL && st != kDblkC);
      EXPECT_EQ(log.calls[row][st].load(), row < appended && used ? 1 : 0)
          << "row " << row << " " << kStageNames[st];
    }
  }
  EXPECT_EQ(job->mbs_done.load(), mbs);
  EXPECT_EQ(env.pic->qp_sum, int64_t{mbs} * c.s.qp) << "every worker added its QP sum";
  EXPECT_NE(job->end_word.load(), 0);
  // Every row job is back on the free list, the last retired first.
  for (int i = 0; i < H264_SLICE_ROWS_DECODER; i++) EXPECT_EQ(job->window[i].load(), nullptr);
  int free_rows = 0;
  for (h264_mb_row_job* r : job->free_rows) free_rows += r != nullptr;
  EXPECT_EQ(free_rows, H264_SLICE_ROWS_DECODER);
  if (appended > 0 && appended < H264_SLICE_ROWS_DECODER) {
    EXPECT_EQ(job->free_rows[0], &job->row_jobs[appended - 1]) << "last retired first";
  }
}

script rows(int n, int last = 16) {
  script s;
  s.rows = n;
  s.last = last;
  return s;
}
script plain(script s) {
  s.dblock = false;
  return s;
}
script error_in(int row, int n) {
  script s = rows(n);
  s.error_row = row;
  return s;
}
script decoded_first() {
  script s;
  s.first_decoded = true;
  return s;
}
script slow_bs(int n) {
  script s = rows(n);
  s.slow_bs = true;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliceLoop,
    ::testing::Values(loop_case{"OneRowOneWorker", rows(1, 5), 1, false},
                      loop_case{"OneRowTwoWorkers", rows(1, 16), 2, false},
                      loop_case{"TenRowsOneWorker", rows(10, 7), 1, false},
                      loop_case{"TenRowsTwoWorkers", rows(10, 7), 2, false},
                      loop_case{"TenRowsEightWorkers", rows(10, 3), 8, false},
                      loop_case{"TenRowsSecondWorkerLate", rows(10, 7), 2, true},
                      loop_case{"PlainLoopOneWorker", plain(rows(10, 9)), 1, false},
                      loop_case{"PlainLoopTwoWorkers", plain(rows(10, 9)), 2, false},
                      loop_case{"PlainLoopEightWorkers", plain(rows(12, 1)), 8, false},
                      loop_case{"FirstAlreadyDecoded", decoded_first(), 2, false},
                      loop_case{"FirstAlreadyDecodedOneWorker", decoded_first(), 1, false},
                      loop_case{"ParseErrorInRow3", error_in(2, 10), 2, false},
                      loop_case{"ParseErrorInRow3OneWorker", error_in(2, 10), 1, false},
                      loop_case{"ParseErrorInRow1", error_in(0, 10), 2, false},
                      loop_case{"ChromaFilterWaitsForBs", slow_bs(6), 2, false},
                      loop_case{"ChromaFilterWaitsForBsEight", slow_bs(6), 8, false}),
    [](const ::testing::TestParamInfo<loop_case>& i) { return std::string(i.param.name); });

// Many short runs of two workers, for the interleavings one run misses.
TEST(SliceLoopRepeated, TwoWorkersManySlices) {
  for (int round = 0; round < 200; round++) {
    picture_env env(4, 4, structure::frame);
    h264_slice_job* job = env.slice(0);
    script s = rows(1 + round % 9, 1 + round % 16);
    s.dblock = round % 3 != 0;
    run_log log;
    log.s = &s;
    g_log = &log;
    auto run_one = [&] { run_worker(job, s.dblock); };

    slice_test::with_watchdog([&] {
      std::thread a(run_one), b(run_one);
      a.join();
      b.join();
    });
    g_log = nullptr;
    for (const std::string& f : log.faults) ADD_FAILURE() << "round " << round << ": " << f;
    ASSERT_EQ(log.appended.load(), s.rows);
    ASSERT_EQ(job->mbs_done.load(), 16 * (s.rows - 1) + s.last) << "round " << round;
  }
}

}  // namespace
