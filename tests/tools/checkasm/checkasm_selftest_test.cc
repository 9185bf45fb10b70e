// The checker must catch a broken kernel, name it, print a seed that replays
// the failure, and pass a correct one. Two toy families stand in for real
// ones: a work-context kernel (16x16 copy) and a plain-argument kernel
// (rounded average) on guarded buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/tools/checkasm/run_checker.h"
#include "tools/checkasm/checkasm.h"
#include "tools/checkasm/codec.h"
#include "tools/checkasm/frame.h"

// The frame-level toys reach the frame store through the core's records.
#include "codec/core/frame_store.h"
#include "codec/core/picture.h"

namespace {

// ------------------------------------------------------------ toy kernels
using copy_fn = void(h264_mb_ctx*);

void copy_c(h264_mb_ctx* c) {
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) c->pred[y * 32 + x] = c->pred2[y * 32 + x];
}
void copy_rowwise(h264_mb_ctx* c) {
  for (int y = 0; y < 16; y++) memcpy(c->pred + y * 32, c->pred2 + y * 32, 16);
}
void copy_wrong_byte(h264_mb_ctx* c) {
  copy_c(c);
  c->pred[5 * 32 + 7] ^= 1;
}
void copy_misses_last_row(h264_mb_ctx* c) {
  for (int y = 0; y < 15; y++) memcpy(c->pred + y * 32, c->pred2 + y * 32, 16);
}
void copy_writes_wide(h264_mb_ctx* c) {  // 17 bytes per row: column 16 is not its output
  for (int y = 0; y < 16; y++) memcpy(c->pred + y * 32, c->pred2 + y * 32, 17);
}
void copy_clobbers_field(h264_mb_ctx* c) {
  copy_c(c);
  c->blk_x = static_cast<int16_t>(c->blk_x + 1);
}
[[maybe_unused]] void copy_crashes(h264_mb_ctx*) {
  abort();
}
void copy_uses_temp(h264_mb_ctx* c) {  // writes mc_tmp, which the family declares writable
  memcpy(c->mc_tmp, c->pred2, 16);
  copy_c(c);
}

using avg_fn = void(uint8_t* dst, const uint8_t* a, const uint8_t* b, int n);

void avg_c(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; i++) d[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}
// Wrong only where the sum overflows 9 bits of headroom: a+b+1 computed in 8 bits.
void avg_overflows(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; i++) {
    int s = a[i] + b[i] + 1;
    d[i] = static_cast<uint8_t>(a[i] >= 250 && b[i] >= 250 ? (s & 0xff) >> 1 : s >> 1);
  }
}
void avg_overruns(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
  avg_c(d, a, b, n);
  d[n] = d[n - 1];
}

// A version that rounds down by design, and its scalar model.
void avg_floor_model(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; i++) d[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
}
void avg_floor_fast(uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; i++) d[i] = static_cast<uint8_t>((a[i] & b[i]) + ((a[i] ^ b[i]) >> 1));
}

// Frame level: extend the luma side margins of a picture's frame; copy the
// input's luma plane into the frame job's store.
using pad_fn = void(h264_picture*);
using input_fn = void(vela_data*, h264_frame_job*);

void pad_luma_c(h264_picture* pic) {
  h264_frame_store* fs = pic->job->store;
  for (int y = 0; y < fs->height; y++) {
    uint8_t* row = fs->frame[H264_FS_Y][y];
    memset(row - 16, row[0], 16);
    memset(row + fs->width, row[fs->width - 1], 16);
  }
}
void pad_luma_touches_sample(h264_picture* pic) {
  pad_luma_c(pic);
  pic->job->store->frame[H264_FS_Y][3][5] ^= 0x40;
}
void pad_luma_short_right(h264_picture* pic) {
  h264_frame_store* fs = pic->job->store;
  for (int y = 0; y < fs->height; y++) {
    uint8_t* row = fs->frame[H264_FS_Y][y];
    memset(row - 16, row[0], 16);
    memset(row + fs->width, row[fs->width - 1], 15);
  }
}

void input_luma_c(vela_data* in, h264_frame_job* job) {
  auto* planes = reinterpret_cast<vela_yuv420_planes*>(in->payload);
  h264_frame_store* fs = job->store;
  for (int y = 0; y < fs->height; y++)
    memcpy(fs->frame[H264_FS_Y][y], planes->y + y * planes->y_stride, fs->width);
}
void input_luma_writes_input(vela_data* in, h264_frame_job* job) {
  input_luma_c(in, job);
  reinterpret_cast<vela_yuv420_planes*>(in->payload)->y[0] ^= 1;
}

pad_fn* g_pad = pad_luma_c;
input_fn* g_input = input_luma_c;

copy_fn* g_copy = copy_c;
avg_fn* g_floor = avg_floor_fast;
avg_fn* g_avg = avg_c;

// ------------------------------------------------------------ toy families
CHECKASM_FAMILY(selftest_copy) {
  copy_fn* fn = checkasm::cpu_flags() ? g_copy : copy_c;
  if (auto* ref = checkasm::check_func(fn, "toy_copy_16x16")) {
    checkasm::mb_ctx_pair p;
    for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
      p.randomize();
      p.setup([](h264_mb_ctx* c) {
        c->pred = c->scratch;
        c->pred2 = c->scratch + 16 * 32;
      });
      p.fill_u8(p.ref()->pred2, 32, 16, 16, pattern);
      p.canary_2d(p.ref()->pred, 16, 16, 32);
      p.may_write_2d(p.ref()->pred, 16, 16, 32);
      p.may_write(p.ref()->mc_tmp, sizeof p.ref()->mc_tmp);
      ref(p.ref());
      fn(p.cand());
      if (p.compare_2d("pred", p.ref()->pred, 16, 16, 32)) p.untouched();
    }
    checkasm::bench(ref, fn, p.cand());
  }
  checkasm::report("selftest_copy");
}

CHECKASM_FAMILY(selftest_avg) {
  avg_fn* fn = checkasm::cpu_flags() ? g_avg : avg_c;
  for (int n : {1, 16, 33}) {
    if (auto* ref = checkasm::check_func(fn, "toy_avg_%d", n)) {
      checkasm::guarded_buf a(n, 1, n), b(n, 1, n), d0(n, 1, n), d1(n, 1, n);
      for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
        checkasm::fill_u8(a.data(), n, n, 1, pattern);
        checkasm::fill_u8(b.data(), n, n, 1, pattern);
        d0.fill_canary();
        d1.fill_canary();
        ref(d0.data(), a.data(), b.data(), n);
        fn(d1.data(), a.data(), b.data(), n);
        if (checkasm::compare_2d("dst", d0.data(), n, d1.data(), n, n, 1)) d1.canaries_ok("dst");
      }
    }
  }
  checkasm::report("selftest_avg");
}

// The floor average differs from avg_c by design: it is held against its model.
CHECKASM_FAMILY(selftest_model) {
  if (!checkasm::cpu_flags()) {
    checkasm::check_func(avg_c, "toy_avg_floor_16");  // the reference of the name
  } else if (auto* model =
                 checkasm::check_func_model(g_floor, avg_floor_model, "toy_avg_floor_16")) {
    checkasm::guarded_buf a(16, 1, 16), b(16, 1, 16), d0(16, 1, 16), d1(16, 1, 16);
    for (int pattern = 0; pattern < checkasm::kPatterns && !checkasm::failed(); pattern++) {
      checkasm::fill_u8(a.data(), 16, 16, 1, pattern);
      checkasm::fill_u8(b.data(), 16, 16, 1, checkasm::kRandom);
      model(d0.data(), a.data(), b.data(), 16);
      g_floor(d1.data(), a.data(), b.data(), 16);
      checkasm::compare_2d("dst", d0.data(), 16, d1.data(), 16, 16, 1);
    }
  }
  checkasm::report("selftest_model");
}

CHECKASM_FAMILY(selftest_frame) {
  pad_fn* pad = checkasm::cpu_flags() ? g_pad : pad_luma_c;
  if (auto* ref = checkasm::check_func(pad, "toy_pad_luma")) {
    checkasm::frame_pair f(5, 4);
    if (!f.ok()) checkasm::fail("no frame jobs");
    for (int pattern = 0; f.ok() && pattern < checkasm::kPatterns && !checkasm::failed();
         pattern++) {
      f.fill(pattern);
      f.may_write(0, -16, 0, 0, f.height(0));
      f.may_write(0, f.width(0), 0, f.width(0) + 16, f.height(0));
      ref(f.pic(0));
      pad(f.pic(1));
      int w = f.width(0), h = f.height(0);
      if (f.compare("left margin", 0, -16, 0, 0, h) &&
          f.compare("right margin", 0, w, 0, w + 16, h))
        f.untouched();
    }
  }
  input_fn* in = checkasm::cpu_flags() ? g_input : input_luma_c;
  if (auto* ref = checkasm::check_func(in, "toy_input_luma")) {
    checkasm::frame_pair f(4, 4);
    checkasm::input_frame frame(64, 64, 80, 48);
    for (int pattern = 0; f.ok() && pattern < checkasm::kPatterns && !checkasm::failed();
         pattern++) {
      f.fill(checkasm::kRandom);
      frame.fill(pattern);
      f.may_write(0, 0, 0, 64, 64);
      ref(frame.data(), f.job(0));
      in(frame.data(), f.job(1));
      if (f.compare("luma", 0, 0, 0, 64, 64) && f.untouched()) frame.unchanged();
    }
  }
  checkasm::report("selftest_frame");
}

// A family over a real slot of the codec's table: the coverage check must see
// every real kernel of the table tested, and placeholders must be skipped.
bool g_test_copy_pred = false;

// The checker here runs without the real families, so every kernel that has
// landed in the table is put back to a placeholder (slot 327's, which no
// kernel ever replaces) before the toy kernel is planted.
void patch_landed_kernels(h264_dsp_table* t, uint32_t) {
  void* pending = h264_dsp_slot(t, H264_DSP_SAD);
  for (int s = 0; s < H264_DSP_SLOTS; s++)
    if (!h264_dsp_is_placeholder(h264_dsp_slot(t, s), nullptr, nullptr))
      memcpy(reinterpret_cast<char*>(t) + s * sizeof(void*), &pending, sizeof pending);
}

void patch_copy_pred(h264_dsp_table* t, uint32_t flags) {
  patch_landed_kernels(t, flags);
  if (flags) t->copy_pred[0] = copy_rowwise;
}

CHECKASM_FAMILY(selftest_table) {
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  // Placeholders (here every landed kernel, put back by the patch) are skipped.
  for (int i = 0; i < 112; i++)
    if (checkasm::check_dsp_func(t.me_interp[i], "selftest_me_%d", i) &&
        h264_dsp_is_placeholder(reinterpret_cast<void*>(t.me_interp[i]), nullptr, nullptr))
      checkasm::fail("a placeholder was handed out for testing");
  // Real kernels of the table are checked by the checker's own families,
  // which this binary does not link: acknowledge them so that the coverage
  // check here sees only the toy slot this test patches in.
  for (int s = 0; s < H264_DSP_SLOTS; s++) {
    auto* fn = reinterpret_cast<void (*)()>(h264_dsp_slot(&t, s));
    if (fn == reinterpret_cast<void (*)()>(copy_rowwise)) continue;
    if (fn && !h264_dsp_is_placeholder(reinterpret_cast<void*>(fn), nullptr, nullptr))
      checkasm::check_func(fn, "selftest_real_%s", h264_dsp_slot_name(s));
  }
  if (g_test_copy_pred && checkasm::cpu_flags()) {
    if (auto* ref = checkasm::check_func_model(t.copy_pred[0], copy_c, "selftest_copy_pred")) {
      checkasm::mb_ctx_pair p;
      p.randomize();
      p.setup([](h264_mb_ctx* c) {
        c->pred = c->scratch;
        c->pred2 = c->scratch + 16 * 32;
      });
      p.may_write_2d(p.ref()->pred, 16, 16, 32);
      ref(p.ref());
      t.copy_pred[0](p.cand());
      if (p.compare_2d("pred", p.ref()->pred, 16, 16, 32)) p.untouched();
    }
  }
  checkasm::report("selftest_table");
}

// ------------------------------------------------------------ running it
using checkasm_test::outcome;
using checkasm_test::run_checker;

bool has(const std::string& s, const std::string& what) {
  return s.find(what) != s.npos;
}

class CheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!(vela_cpu_flags() & VELA_CPU_SSE2))
      GTEST_SKIP() << "candidates are installed at the SSE2 level, which the CPU mask removes";
    checkasm::set_dsp_table_patch(patch_landed_kernels);
  }
  void TearDown() override {
    checkasm::set_dsp_table_patch(nullptr);
    g_copy = copy_c;
    g_avg = avg_c;
    g_floor = avg_floor_fast;
    g_pad = pad_luma_c;
    g_input = input_luma_c;
  }
};

struct copy_case {
  const char* fault;
  copy_fn* fn;
  bool caught;
  const char* message;  // part of the failure text
};

class CopyFaults : public CheckerTest, public ::testing::WithParamInterface<copy_case> {};

TEST_P(CopyFaults, BrokenContextKernelIsCaught) {
  g_copy = GetParam().fn;
  outcome o = run_checker({"--family=selftest_copy"});
  if (GetParam().caught) {
    EXPECT_EQ(o.rc, 1) << o.out;
    EXPECT_TRUE(has(o.out, "FAIL toy_copy_16x16 (sse2")) << o.out;
    EXPECT_TRUE(has(o.out, GetParam().message)) << o.out;
    EXPECT_TRUE(has(o.out, "replay: checkasm --seed=")) << o.out;
  } else {
    EXPECT_EQ(o.rc, 0) << o.out;
    EXPECT_TRUE(has(o.out, "selftest_copy")) << o.out;
    EXPECT_FALSE(has(o.out, "FAIL")) << o.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CopyFaults,
    ::testing::Values(copy_case{"Correct", copy_rowwise, false, ""},
                      copy_case{"WritesDeclaredTemporary", copy_uses_temp, false, ""},
                      copy_case{"WrongByte", copy_wrong_byte, true, "pred differs"},
                      copy_case{"MissesLastRow", copy_misses_last_row, true, "from row 15"},
                      copy_case{"WritesPastBlock", copy_writes_wide, true, "(scratch_pred)"},
                      copy_case{"ClobbersField", copy_clobbers_field, true, "(blk_x)"}),
    [](const auto& info) { return std::string(info.param.fault); });

struct avg_case {
  const char* fault;
  avg_fn* fn;
  const char* message;
};

class AvgFaults : public CheckerTest, public ::testing::WithParamInterface<avg_case> {};

TEST_P(AvgFaults, BrokenPlainKernelIsCaught) {
  g_avg = GetParam().fn;
  outcome o = run_checker({"--family=selftest_avg"});
  EXPECT_EQ(o.rc, 1) << o.out;
  EXPECT_TRUE(has(o.out, GetParam().message)) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AvgFaults,
    ::testing::Values(avg_case{"OverflowOnlyAtExtremes", avg_overflows, "dst differs"},
                      avg_case{"WritesPastEnd", avg_overruns, "past the end of the buffer"}),
    [](const auto& info) { return std::string(info.param.fault); });

TEST_F(CheckerTest, ByDesignDifferenceIsHeldAgainstItsModel) {
  // Against the rounding reference it would fail; against its model it passes.
  outcome o = run_checker({"--family=selftest_model"});
  EXPECT_EQ(o.rc, 0) << o.out;
  EXPECT_TRUE(has(o.out, "selftest_model")) << o.out;
  // A version that leaves its own model (here: rounds up) is still caught.
  g_floor = avg_overflows;
  o = run_checker({"--family=selftest_model"});
  EXPECT_EQ(o.rc, 1) << o.out;
  EXPECT_TRUE(has(o.out, "FAIL toy_avg_floor_16")) << o.out;
}

struct frame_case {
  const char* fault;
  pad_fn* pad;
  input_fn* input;
  const char* message;  // empty: passes
};
class FrameFaults : public CheckerTest, public ::testing::WithParamInterface<frame_case> {};

TEST_P(FrameFaults, FrameLevelFormsAreChecked) {
  if (GetParam().pad) g_pad = GetParam().pad;
  if (GetParam().input) g_input = GetParam().input;
  outcome o = run_checker({"--family=selftest_frame"});
  if (!*GetParam().message) {
    EXPECT_EQ(o.rc, 0) << o.out;
    EXPECT_TRUE(has(o.out, "selftest_frame")) << o.out;
  } else {
    EXPECT_EQ(o.rc, 1) << o.out;
    EXPECT_TRUE(has(o.out, GetParam().message)) << o.out;
  }
}

void pad_luma_rowwise(h264_picture* pic) {  // correct, written differently
  h264_frame_store* fs = pic->job->store;
  for (int y = fs->height - 1; y >= 0; y--)
    for (int i = 1; i <= 16; i++) {
      uint8_t* row = fs->frame[H264_FS_Y][y];
      row[-i] = row[0];
      row[fs->width - 1 + i] = row[fs->width - 1];
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FrameFaults,
                         ::testing::Values(frame_case{"Correct", pad_luma_rowwise, nullptr, ""},
                                           frame_case{"PadTouchesASample", pad_luma_touches_sample,
                                                      nullptr, "wrote plane 0 at x 5, y 3"},
                                           frame_case{"PadShortOnTheRight", pad_luma_short_right,
                                                      nullptr, "right margin differs"},
                                           frame_case{"CopyWritesItsInput", nullptr,
                                                      input_luma_writes_input,
                                                      "input buffer's payload was written"}),
                         [](const auto& info) { return std::string(info.param.fault); });

// The sanitizers' own handlers report crashes, so sanitized builds leave it out.
#ifndef VELA_SANITIZED
TEST_F(CheckerTest, CrashNamesTheKernelAndTheReplay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_copy = copy_crashes;
  EXPECT_DEATH(run_checker({"--family=selftest_copy", "--seed=7"}),
               "CRASH in toy_copy_16x16 \\(sse2, family selftest_copy\\)\n.*"
               "replay: checkasm --seed=7 --function='toy_copy_16x16'");
}
#endif

TEST_F(CheckerTest, CoverageCatchesAKernelNoFamilyTested) {
  // Without a family for it, a real kernel in the table fails the run.
  checkasm::set_dsp_table_patch(patch_copy_pred);
  outcome o = run_checker({});
  EXPECT_EQ(o.rc, 1) << o.out;
  EXPECT_TRUE(has(o.out, "slot 303 (copy_pred_16x16) holds a kernel that no family tested"))
      << o.out;
  // Once a family tests it, the same table passes.
  g_test_copy_pred = true;
  o = run_checker({});
  EXPECT_EQ(o.rc, 0) << o.out;
  EXPECT_TRUE(has(o.out, " - dsp_coverage")) << o.out;
  g_test_copy_pred = false;
}

TEST_F(CheckerTest, PrintedSeedReplaysTheFailure) {
  g_copy = copy_wrong_byte;
  outcome first = run_checker({"--family=selftest_copy", "--seed=12345"});
  ASSERT_EQ(first.rc, 1);
  EXPECT_TRUE(has(first.out, "--seed=12345 --function='toy_copy_16x16'")) << first.out;
  // Replaying by function alone gives the same verdict and the same dump.
  outcome again = run_checker({"--seed=12345", "--function=toy_copy_16x16"});
  EXPECT_EQ(again.rc, 1);
  auto dump = [](const std::string& s) { return s.substr(s.find("FAIL")); };
  EXPECT_EQ(dump(first.out).substr(0, 400), dump(again.out).substr(0, 400));
}

TEST_F(CheckerTest, FunctionFilterSkipsOthers) {
  g_copy = copy_wrong_byte;
  outcome o = run_checker({"--function=toy_avg_*"});
  EXPECT_EQ(o.rc, 0) << o.out;
  EXPECT_TRUE(has(o.out, "selftest_avg")) << o.out;
  EXPECT_FALSE(has(o.out, "toy_copy")) << o.out;
}

TEST_F(CheckerTest, ReportsEveryFamilyAndLevel) {
  outcome o = run_checker({});
  EXPECT_EQ(o.rc, 0) << o.out;
  EXPECT_TRUE(has(
      o.out, "families: selftest_avg selftest_copy selftest_frame selftest_model selftest_table"))
      << o.out;
  // The reference level tests each name; SSE2 tests the candidates, which
  // are distinct pointers only when installed.
  EXPECT_TRUE(has(o.out, " - selftest_copy")) << o.out;
  EXPECT_TRUE(has(o.out, "c        1 tested  OK")) << o.out;
}

TEST_F(CheckerTest, BenchTimesAPassingVersion) {
  g_copy = copy_rowwise;
  outcome o = run_checker({"--family=selftest_copy", "--bench"});
  EXPECT_EQ(o.rc, 0) << o.out;
  EXPECT_TRUE(has(o.out, "bench toy_copy_16x16")) << o.out;
}

// ------------------------------------------------------------ fixtures
struct pad_case {
  const char* name;
  int write_col;  // column written in row 2 (width is 12, stride 32)
  int pad_right;  // bytes past the width a version may write
  bool ok;
};
class RowPadding : public ::testing::TestWithParam<pad_case> {};

TEST_P(RowPadding, CanariesBetweenWidthAndStride) {
  checkasm::guarded_buf b(12, 4, 32);
  b.fill_canary();
  memset(b.row(1), 0, 12);
  b.row(2)[GetParam().write_col] = 0;
  testing::internal::CaptureStdout();
  bool ok = b.canaries_ok("buf", GetParam().pad_right);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ok, GetParam().ok) << out;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 64, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowPadding,
                         ::testing::Values(pad_case{"InsideWidth", 11, 0, true},
                                           pad_case{"FirstPastWidth", 12, 0, false},
                                           pad_case{"AllowedPadding", 15, 4, true},
                                           pad_case{"PastAllowedPadding", 16, 4, false},
                                           pad_case{"LastOfStride", 31, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct picture_case {
  int width, height;
};
class RefPicture : public ::testing::TestWithParam<picture_case> {};

TEST_P(RefPicture, ReadsFarOutsideAreEdgeClamped) {
  // 16 luma (8 chroma) bytes from rows[y] + col_ofs[x] must be the samples
  // (x + i, y) clamped into the picture, for x and y up to 1024 (512) beyond
  // every edge: the guarantee motion compensation and search rely on.
  const picture_case& pc = GetParam();
  checkasm::ref_picture pic(pc.width, pc.height);
  pic.fill(checkasm::kRandom);
  for (int plane = 0; plane < 3; plane++) {
    int w = plane ? pc.width / 2 : pc.width, h = plane ? pc.height / 2 : pc.height;
    int reach = plane ? 512 : 1024, n = plane ? 8 : 16;
    const int16_t* cols = plane ? pic.col_ofs_c() : pic.col_ofs_y();
    uint8_t** rows = pic.rows(plane);
    std::vector<int> xs = {-reach, -n - 1, -n, -1, 0, 1, w - n, w - 1, w, w + 1, w + reach - 1};
    std::vector<int> ys = {-reach, -1, 0, h - 1, h, h + reach - 1};
    for (int x : xs)
      for (int y : ys)
        for (int i = 0; i < n; i++)
          ASSERT_EQ(rows[y][cols[x] + i], pic.clamped(plane, x + i, y))
              << "plane " << plane << " x " << x << " y " << y << " i " << i;
    for (int y = 0; y < h; y++)
      ASSERT_EQ(reinterpret_cast<uintptr_t>(rows[y]) % 16, 0u) << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefPicture,
                         ::testing::Values(picture_case{16, 16}, picture_case{48, 32},
                                           picture_case{176, 144}, picture_case{2, 2}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
