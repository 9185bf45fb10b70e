// The checker must catch a broken kernel, name it, print a seed that replays
// the failure, and pass a correct one. Two toy families stand in for real
// ones: a work-context kernel (16x16 copy) and a plain-argument kernel
// (rounded average) on guarded buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/checkasm/checkasm.h"
#include "tools/checkasm/codec.h"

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

copy_fn* g_copy = copy_c;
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

// ------------------------------------------------------------ running it
struct outcome {
  int rc;
  std::string out;
};

outcome run_checker(std::vector<std::string> args) {
  args.insert(args.begin(), "checkasm");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  int rc = checkasm::run(static_cast<int>(argv.size()), argv.data());
  return {rc, testing::internal::GetCapturedStdout()};
}

bool has(const std::string& s, const std::string& what) {
  return s.find(what) != s.npos;
}

class CheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!(vela_cpu_flags() & VELA_CPU_SSE2))
      GTEST_SKIP() << "candidates are installed at the SSE2 level, which the CPU mask removes";
  }
  void TearDown() override {
    g_copy = copy_c;
    g_avg = avg_c;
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
  EXPECT_TRUE(has(o.out, "families: selftest_avg selftest_copy")) << o.out;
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

}  // namespace
