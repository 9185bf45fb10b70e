// The loop filter's sample kernels, every version in the table, against the
// scalar model of H.264 8.7.2.3 and 8.7.2.4 in dblock_model.h (alpha', beta'
// and tC0 from the shared table file); the edge cases as rows; the reference's lookup
// windows; and which lines the SSE2 vertical luma filter touches.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codec/core/codec_kernels.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/tables.h"
#include "codec/recon/dblock.h"
#include "platform/platform.h"
#include "tests/codec/recon/dblock_model.h"
#include "tests/support/skip.h"

namespace {

// The model: dblock_model.h's lines, tables from the shared files.
using dblock_model::clip3;
using dblock_model::std_tables;
// Null when the shared files are missing or do not hold 52 rows each; loaded once and kept for the
// whole process.
const std_tables* file_tables() {
  return dblock_model::tables();
}
// Filters v in place. The model reads the tables with no null test and takes column bs - 1 of tC0,
// so callers check file_tables() first and never pass bS 0.
void model_line(int* v, int bs, bool chroma, int index_a, int index_b) {
  dblock_model::filter_line(v, bs, chroma, index_a, index_b);
}

// ------------------------------------------------------------ kernels
struct kernel {
  const char* name;
  int index;  // in the dblock family
  bool vertical, chroma, strong;
  // Has to be a multiple of 4, because an edge carries four codes and segment_of divides by lines
  // / 4.
  int lines;  // per plane
};
// The rows alternate strong and normal. A chroma row filters Cb and Cr in one call, so its tests
// supply twice the number of lines given here.
constexpr kernel kFilters[12] = {
    {"LumaVStrong", 2, true, false, true, 16},   {"LumaVNormal", 3, true, false, false, 16},
    {"LumaV8Strong", 4, true, false, true, 8},   {"LumaV8Normal", 5, true, false, false, 8},
    {"LumaHStrong", 6, false, false, true, 16},  {"LumaHNormal", 7, false, false, false, 16},
    {"ChromaVStrong", 8, true, true, true, 8},   {"ChromaVNormal", 9, true, true, false, 8},
    {"ChromaV4Strong", 10, true, true, true, 4}, {"ChromaV4Normal", 11, true, true, false, 4},
    {"ChromaHStrong", 12, false, true, true, 8}, {"ChromaHNormal", 13, false, true, false, 8},
};
// Segment of line i.
int segment_of(const kernel& k, int i) {
  return i / (k.lines / 4);
}
// Five codes map to four strengths: codes 2 and 3 both mean bS 2, and code 4 means bS 3. Strength
// 4 has no code, since the strong kernels imply it.
int bs_of_code(int code) {
  return code == 0 ? 0 : code == 1 ? 1 : code == 4 ? 3 : 2;
}

struct version {
  const char* name;
  // Handed to h264_dsp_build to choose the implementations; 0 asks for the reference ones.
  uint32_t flags;
};

// Two planes of 64 x 64 around edges at (16, 16), 16-byte aligned rows.
class planes {
 public:
  static constexpr int kStride = 64;
  planes() {
    // The 64 extra bytes leave room for edge() to round the start up by as much as 63.
    for (auto& p : mem_) p.assign(kStride * 64 + 64, 0);
  }
  uint8_t* edge(int plane) {
    auto base = reinterpret_cast<uintptr_t>(mem_[plane].data());
    // Rounding to 64 and then adding whole rows and 16 columns keeps the edge 16-byte aligned,
    // with 16 rows above and 16 samples to the left for the p side.
    return reinterpret_cast<uint8_t*>((base + 63) & ~uintptr_t{63}) + 16 * kStride + 16;
  }
  // Sample k (0..7: p3 .. q3) of line i of an edge.
  static uint8_t* at(uint8_t* e, const kernel& k, int i, int s) {
    // A vertical edge has its samples side by side and its lines one stride apart; a horizontal
    // edge swaps the two. s = 3 gives offset -1 (p0) and s = 4 gives offset 0 (q0).
    const ptrdiff_t across = k.vertical ? 1 : kStride, along = k.vertical ? kStride : 1;
    return e + i * along + (s - 4) * across;
  }

 private:
  std::vector<uint8_t> mem_[2];
};

class kernel_run {
 public:
  explicit kernel_run(uint32_t flags) : ctx_(new h264_mb_ctx) {
    h264_dsp_build(&table_, flags, versions_, h264_codec_installers);
    memset(ctx_.get(), 0, sizeof(h264_mb_ctx));
  }
  h264_dsp_version version_of(const kernel& k) const {
    return versions_[H264_DSP_DBLOCK + k.index];
  }
  // Runs kernel k on the planes with the given indices (Cb then Cr) and codes.
  void run(const kernel& k, planes& pl, const int (&idx)[4], const int (&codes)[4]) {
    // The context is reused between calls, so every field that this test varies is written again
    // before the kernel runs.
    h264_mb_ctx* c = ctx_.get();
    c->edge = pl.edge(0);
    c->edge_cr = pl.edge(1);
    c->stride_y = c->stride_c = planes::kStride;
    c->index_a = static_cast<uint8_t>(idx[0]);
    c->index_b = static_cast<uint8_t>(idx[1]);
    c->index_a_cr = static_cast<uint8_t>(idx[2]);
    c->index_b_cr = static_cast<uint8_t>(idx[3]);
    for (int s = 0; s < 4; s++) c->bs[s] = static_cast<uint8_t>(codes[s]);
    table_.dblock[k.index](c);
  }

 private:
  h264_dsp_table table_;
  h264_dsp_version versions_[H264_DSP_SLOTS];
  std::unique_ptr<h264_mb_ctx> ctx_;
};

// The SSE2 rows exist only where the CPU flags report it, so the list of test cases differs
// between machines.
std::vector<version> present_versions() {
  std::vector<version> v = {{"Reference", 0}};
  if (vela_cpu_flags() & VELA_CPU_SSE2) v.push_back({"Sse2", VELA_CPU_SSE2});
  return v;
}

uint32_t g_rng = 12345;
// Both ends are included. The low 8 bits of the state are dropped because the low bits of such a
// generator repeat with short periods.
int rnd(int lo, int hi) {
  g_rng = g_rng * 1664525u + 1013904223u;
  return lo + static_cast<int>((g_rng >> 8) % static_cast<uint32_t>(hi - lo + 1));
}
// A distance chosen to fall around threshold t. The filter compares with "less than", so t - 1
// passes and t fails; the other cases spread below t or over the whole sample range.
int near(int t) {
  switch (rnd(0, 4)) {
    case 0:
      return t ? t - 1 : 0;
    case 1:
      return t;
    case 2:
      return rnd(0, t + 1);
    case 3:
      return rnd(0, t / 2 + 1);
    default:
      return rnd(0, 255);
  }
}
// Keeps drawn values within a sample's range; near 0 or 255 this can shorten the intended
// distance.
int c8(int v) {
  return clip3(0, 255, v);
}
// Draws outwards from q0, in the order the filter compares: p0 against q0, then p1 and p2 against
// p0, and q1 and q2 against q0. Each later sample needs its base drawn first.
void draw_line(int* v, int index_a, int index_b) {
  const std_tables& t = *file_tables();
  const int a = t.alpha[index_a], b = t.beta[index_b];
  auto sg = [] { return rnd(0, 1) ? 1 : -1; };
  v[4] = rnd(0, 255);
  // Half the draws aim at alpha' and half at the strong filter's nearness bound, e.g. (255 >> 2) +
  // 2 = 65, so both decisions are met on either side.
  v[3] = c8(v[4] + sg() * (rnd(0, 1) ? near(a) : near((a >> 2) + 2)));
  v[2] = c8(v[3] + sg() * near(b));
  v[5] = c8(v[4] + sg() * near(b));
  v[1] = c8(v[3] + sg() * near(b));
  v[6] = c8(v[4] + sg() * near(b));
  v[0] = c8(v[1] + rnd(-9, 9));
  v[7] = c8(v[6] + rnd(-9, 9));
}

struct kernel_case {
  kernel k;
  version ver;
};
// Gives names such as LumaVStrongSse2. GoogleTest needs them unique and free of punctuation.
std::string case_name(const testing::TestParamInfo<kernel_case>& info) {
  return std::string(info.param.k.name) + info.param.ver.name;
}
// Every filter (all), the normal ones, the chroma ones, at every version.
enum class which { all, normal, chroma };
// Runs while the test suites are being registered, before any test body; kFilters is constexpr and
// so already has its values by then.
std::vector<kernel_case> cases(which w) {
  std::vector<kernel_case> r;
  for (const version& v : present_versions())
    for (const kernel& k : kFilters)
      if (w == which::all || (w == which::normal && !k.strong) || (w == which::chroma && k.chroma))
        r.push_back({k, v});
  return r;
}

class DblockKernel : public ::testing::TestWithParam<kernel_case> {
 protected:
  void SetUp() override {
    // Comes first because draw_line and the model dereference the tables.
    if (!file_tables()) VELA_SKIP_MISSING("no shared tables at " VELA_SHARED_DIR "/h264-tables");
    // Restarts the sequence for each test, so its lines do not depend on which tests ran before
    // it.
    g_rng = 12345;
  }
  // Fills every line of both planes with `lines` (per plane, per line) and
  // runs the kernel; returns the planes' lines after the call.
  std::vector<std::vector<int>> run(const int (&idx)[4], const int (&codes)[4],
                                    const std::vector<std::vector<int>>& lines) {
    const kernel& k = GetParam().k;
    kernel_run kr(GetParam().ver.flags);
    // New zeroed planes for each call, so nothing carries over from an earlier run.
    planes pl;
    // Chroma lines are also filled with all 8 samples, though the chroma filters change only p0
    // and q0; a write to any of the others then shows up in the comparison.
    const int n_planes = k.chroma ? 2 : 1;
    for (int p = 0; p < n_planes; p++)
      for (int i = 0; i < k.lines; i++)
        for (int s = 0; s < 8; s++)
          *planes::at(pl.edge(p), k, i, s) = static_cast<uint8_t>(lines[p * k.lines + i][s]);
    kr.run(k, pl, idx, codes);
    std::vector<std::vector<int>> out(lines.size(), std::vector<int>(8));
    for (int p = 0; p < n_planes; p++)
      for (int i = 0; i < k.lines; i++)
        for (int s = 0; s < 8; s++) out[p * k.lines + i][s] = *planes::at(pl.edge(p), k, i, s);
    return out;
  }
  // What the model gives for the same call.
  std::vector<std::vector<int>> model(const int (&idx)[4], const int (&codes)[4],
                                      std::vector<std::vector<int>> lines) {
    const kernel& k = GetParam().k;
    for (size_t j = 0; j < lines.size(); j++) {
      const int plane = static_cast<int>(j) / k.lines, i = static_cast<int>(j) % k.lines;
      // Strong kernels filter every line at bS 4 whatever the codes say.
      const int bs = k.strong ? 4 : bs_of_code(codes[segment_of(k, i)]);
      // Strength 0 means no filtering and must not reach the model. Each plane has its own pair of
      // indices: idx[0] and idx[1], then idx[2] and idx[3].
      if (bs) model_line(lines[j].data(), bs, k.chroma, idx[2 * plane], idx[2 * plane + 1]);
    }
    return lines;
  }
  int line_count() const { return GetParam().k.lines * (GetParam().k.chroma ? 2 : 1); }
};

TEST_P(DblockKernel, EqualsTheModelOnLinesNearTheThresholds) {
  const kernel& k = GetParam().k;
  for (int run_i = 0; run_i < 3000; run_i++) {
    int idx[4], codes[4];
    for (int& i : idx) i = rnd(0, 51);
    // Every indexA with every indexB of the first plane over the runs.
    idx[0] = run_i % 52;
    // 52 x 52 = 2704 pairs are covered by run 2703; the remaining 296 runs start over with new
    // random lines. The second plane's indices stay random throughout.
    idx[1] = (run_i / 52) % 52;
    for (int& c : codes) c = rnd(0, 4);
    std::vector<std::vector<int>> lines(line_count(), std::vector<int>(8));
    for (size_t j = 0; j < lines.size(); j++) {
      const int plane = static_cast<int>(j) / k.lines;
      draw_line(lines[j].data(), idx[2 * plane], idx[2 * plane + 1]);
    }
    const auto got = run(idx, codes, lines);
    // The model gets its own copy of the lines, so both sides start from the same input.
    const auto want = model(idx, codes, lines);
    for (size_t j = 0; j < lines.size(); j++)
      ASSERT_EQ(got[j], want[j]) << "run " << run_i << " line " << j << " indices " << idx[0] << "/"
                                 << idx[1] << "/" << idx[2] << "/" << idx[3] << " codes "
                                 << codes[0] << codes[1] << codes[2] << codes[3];
  }
}

// A line that every threshold above index 16 filters: p0 = q0 but p1 - q1
// drives delta, and p3 and q3 move the strong filter's p2 and q2.
const int kFlatEdge[8] = {120, 105, 110, 100, 100, 90, 95, 80};

TEST_P(DblockKernel, IndicesBelowSixteenLeaveThePlaneUntouched) {
  struct pair_case {
    int a, b;
  };
  // Either index alone below 16 has to stop the filter: its threshold is 0 there and no absolute
  // difference is less than 0.
  for (pair_case pc : {pair_case{15, 51}, pair_case{0, 51}, pair_case{51, 15}, pair_case{51, 0},
                       pair_case{15, 15}}) {
    const int idx[4] = {pc.a, pc.b, pc.a, pc.b};
    const int codes[4] = {4, 4, 4, 4};
    std::vector<std::vector<int>> lines(line_count(), std::vector<int>(kFlatEdge, kFlatEdge + 8));
    EXPECT_EQ(run(idx, codes, lines), lines) << "indexA " << pc.a << " indexB " << pc.b;
  }
  // The same line is filtered at 51/51, so the cases above show the guard.
  const int idx[4] = {51, 51, 51, 51};
  const int codes[4] = {4, 4, 4, 4};
  std::vector<std::vector<int>> lines(line_count(), std::vector<int>(kFlatEdge, kFlatEdge + 8));
  // Here the normal filters get delta = (0 + (110 - 90) + 4) >> 3 = 3, which moves p0 to 103 and
  // q0 to 97.
  EXPECT_NE(run(idx, codes, lines), lines);
}

// A suite of its own, because GoogleTest runs each test of a suite with all of that suite's
// parameters, and these tests make sense only for two planes.
class DblockChromaKernel : public DblockKernel {};

TEST_P(DblockChromaKernel, OneChromaPlaneBelowSixteenStaysUntouched) {
  const kernel& k = GetParam().k;
  for (int low = 0; low < 2; low++) {
    int idx[4] = {51, 51, 51, 51};
    // Only one plane's index drops, so a kernel that decided once for both planes would fail one
    // of the two checks below.
    idx[2 * low] = 15;  // that plane's indexA
    const int codes[4] = {4, 4, 4, 4};
    std::vector<std::vector<int>> lines(line_count(), std::vector<int>(kFlatEdge, kFlatEdge + 8));
    const auto got = run(idx, codes, lines);
    const auto want = model(idx, codes, lines);
    EXPECT_EQ(got, want) << "plane " << low << " below 16";
    for (int i = 0; i < k.lines; i++) {
      EXPECT_EQ(got[low * k.lines + i], lines[low * k.lines + i]) << "line " << i;
      EXPECT_NE(got[(1 - low) * k.lines + i], lines[(1 - low) * k.lines + i]) << "line " << i;
    }
  }
}

// Hand-worked lines (p3 .. q3) and what each filter family makes of them.
struct line_case {
  const char* name;
  // The code matters to the normal kernels only.
  int index_a, index_b, code;
  int in[8];
  // Whole lines, so samples a filter must leave alone are checked as well.
  int luma_normal[8], chroma_normal[8], luma_strong[8], chroma_strong[8];
};
// First row, luma normal: delta = (400 - 100 + 4) >> 3 = 38 is cut to tC 27, giving p0 127 and q0
// 173; p1 moves by (100 + 150 - 200) >> 1 = 25 to 125. In ClipLow delta is (-12 - 17 + 4) >> 3 =
// -4, as the shift rounds down, so p0 = -1 becomes 0.
const line_case kLines[] = {
    // indexA 51, bS 3: tC0 25, tC 27 with ap and aq (luma), 26 (chroma);
    // the strong filter's 3-tap form (|p0 - q0| 100 is not below 65).
    {"TcAtIndex51",
     51,
     51,
     4,
     {100, 100, 100, 100, 200, 200, 200, 200},
     {100, 100, 125, 127, 173, 175, 200, 200},
     {100, 100, 100, 126, 174, 200, 200, 200},
     {100, 100, 100, 125, 175, 200, 200, 200},
     {100, 100, 100, 125, 175, 200, 200, 200}},
    // p0 + delta below 0 and above 255 are clipped (Clip1).
    {"ClipLow",
     51,
     51,
     4,
     {0, 0, 0, 3, 0, 17, 17, 17},
     {0, 0, 1, 0, 4, 9, 17, 17},
     {0, 0, 0, 0, 4, 17, 17, 17},
     {0, 0, 1, 3, 7, 9, 13, 17},
     {0, 0, 0, 5, 9, 17, 17, 17}},
    {"ClipHigh",
     51,
     51,
     4,
     {255, 255, 255, 252, 255, 238, 238, 238},
     {255, 255, 254, 255, 251, 246, 238, 238},
     {255, 255, 255, 255, 251, 238, 238, 238},
     {255, 255, 254, 252, 248, 246, 242, 238},
     {255, 255, 255, 250, 247, 238, 238, 238}},
    // |p0 - q0| exactly (alpha' >> 2) + 2 = 65: only the 3-tap strong updates.
    {"StrongAtTheNearBound",
     51,
     51,
     4,
     {100, 100, 100, 100, 165, 165, 165, 165},
     {100, 100, 116, 124, 141, 149, 165, 165},
     {100, 100, 100, 124, 141, 165, 165, 165},
     {100, 100, 100, 116, 149, 165, 165, 165},
     {100, 100, 100, 116, 149, 165, 165, 165}},
};

TEST_P(DblockKernel, HandWorkedLines) {
  const kernel& k = GetParam().k;
  for (const line_case& lc : kLines) {
    const int idx[4] = {lc.index_a, lc.index_b, lc.index_a, lc.index_b};
    const int codes[4] = {lc.code, lc.code, lc.code, lc.code};
    std::vector<std::vector<int>> lines(line_count(), std::vector<int>(lc.in, lc.in + 8));
    // Every line of both planes has the same input and code, so one expected line serves them all.
    const int* want = k.chroma ? (k.strong ? lc.chroma_strong : lc.chroma_normal)
                               : (k.strong ? lc.luma_strong : lc.luma_normal);
    const auto got = run(idx, codes, lines);
    for (size_t j = 0; j < got.size(); j++)
      ASSERT_EQ(got[j], std::vector<int>(want, want + 8)) << lc.name << " line " << j;
  }
}

// Limited to the normal kernels, since the strong ones have no segment that a code can switch off.
class DblockNormalKernel : public DblockKernel {};

TEST_P(DblockNormalKernel, CodeZeroLeavesItsSegmentAndCodeThreeFiltersLikeTwo) {
  const kernel& k = GetParam().k;
  for (int zero = 0; zero < 4; zero++) {
    int codes2[4] = {2, 2, 2, 2}, codes3[4] = {3, 3, 3, 3};
    // One segment at a time is switched off while the other three stay on, to show that each code
    // reaches its own lines and no others.
    codes2[zero] = codes3[zero] = 0;
    const int idx[4] = {40, 40, 40, 40};
    std::vector<std::vector<int>> lines(line_count(), std::vector<int>(kFlatEdge, kFlatEdge + 8));
    const auto two = run(idx, codes2, lines);
    EXPECT_EQ(two, run(idx, codes3, lines)) << "segment " << zero << " off";
    // Without this, a kernel that did nothing would pass the other two checks.
    EXPECT_NE(two, lines);
    // The remainder folds Cr lines onto the same segments as Cb, as both planes share the four
    // codes.
    for (size_t j = 0; j < lines.size(); j++)
      if (segment_of(k, static_cast<int>(j) % k.lines) == zero) {
        EXPECT_EQ(two[j], lines[j]) << "line " << j << " of the segment with code 0";
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, DblockKernel, ::testing::ValuesIn(cases(which::all)), case_name);
INSTANTIATE_TEST_SUITE_P(Kernels, DblockNormalKernel, ::testing::ValuesIn(cases(which::normal)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Kernels, DblockChromaKernel, ::testing::ValuesIn(cases(which::chroma)),
                         case_name);

// ------------------------------------------------------------ lines touched
// With codes (0, 2, 0, 1) the SSE2 vertical luma filter reads and writes
// lines 4-7 and 12-15 only: each line has a page of its own and the lines
// of segments 0 and 2 are unreadable.
TEST(DblockSse2LumaVertical, TouchesOnlyTheSegmentsWithACode) {
  // Called directly: SSE2 is the baseline, whatever VELA_CPU_MASK says.
  if (!file_tables()) VELA_SKIP_MISSING("no shared tables at " VELA_SHARED_DIR "/h264-tables");
  const long page = sysconf(_SC_PAGESIZE);
  // One page for each of the 16 lines, so access can be refused line by line; the page size then
  // serves as the stride.
  const size_t bytes = static_cast<size_t>(page) * 16;
  void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* base = static_cast<uint8_t*>(mem);
  std::vector<std::vector<int>> want(16, std::vector<int>(8));
  for (int i = 0; i < 16; i++) {
    int v[8];
    draw_line(v, 45, 45);
    // The edge sits 64 bytes into the page, so p3 is at byte 60 and loads wider than the 8 samples
    // still stay inside the page.
    for (int s = 0; s < 8; s++) base[i * page + 64 + s - 4] = static_cast<uint8_t>(v[s]);
    // Codes 1 and 2 equal their bS, so they go to the model without bs_of_code.
    const int code = i >= 4 && i < 8 ? 2 : i >= 12 ? 1 : 0;
    if (code) model_line(v, code, false, 45, 45);
    want[i].assign(v, v + 8);
  }
  // Done only after the samples are written. From here on any read or write of these lines faults
  // and ends the test program.
  for (int i : {0, 1, 2, 3, 8, 9, 10, 11})
    ASSERT_EQ(mprotect(base + i * page, static_cast<size_t>(page), PROT_NONE), 0);
  // make_unique zeroes the context, so fields not set below are 0.
  auto ctx = std::make_unique<h264_mb_ctx>();
  ctx->edge = base + 64;
  ctx->stride_y = static_cast<int32_t>(page);
  ctx->index_a = ctx->index_b = 45;
  const uint8_t codes[4] = {0, 2, 0, 1};
  memcpy(ctx->bs, codes, 4);
  sse2_dblock_luma_v_normal(ctx.get());
  for (int i = 0; i < 16; i++) {
    // The skipped lines are still unreadable, and comparing them would fault in the test itself.
    if (!(i >= 4 && i < 8) && i < 12) continue;
    for (int s = 0; s < 8; s++) EXPECT_EQ(base[i * page + 64 + s - 4], want[i][s]) << i;
  }
  munmap(mem, bytes);
}

// ------------------------------------------------------------ windows
TEST(DblockWindows, FollowTheirRules) {
  const uint8_t* w = h264_dblock_windows;
  for (int i = 0; i < 52; i++) {
    // The limits for |p0 - q0|, for the beta' comparisons and for the strong filter's nearness
    // test.
    const int thr[3] = {h264_dblock_alpha_table[i], h264_dblock_beta_table[i],
                        (h264_dblock_alpha_table[i] >> 2) + 2};
    // Each offset points at the entry for difference 0, so a signed difference indexes the window
    // directly, from -256 to 255.
    const int32_t ofs[3] = {h264_dblock_alpha_offsets[i], h264_dblock_beta_offsets[i],
                            h264_dblock_alpha4_offsets[i]};
    for (int t = 0; t < 3; t++)
      for (int d = -256; d < 256; d++)
        ASSERT_EQ(w[ofs[t] + d], std::abs(d) < thr[t] ? 1 : 0) << "index " << i << " d " << d;
    for (int code = 0; code < 5; code++) {
      // The tC0 columns are for bS 1 to 3, so code 4 reads column 2; code 0 has no column and
      // stands for a clip to 0.
      const int tc0 = code ? h264_dblock_tc0_table[i][bs_of_code(code) - 1] : 0;
      // tC is tC0 plus 0, 1 or 2 for luma (ap and aq) and plus 1 for chroma. The window for each
      // extra step directly follows the one before it.
      for (int extra = 0; extra < 3; extra++) {
        // Clip windows hold signed results, so the same bytes are read as int8_t.
        const auto* clip = reinterpret_cast<const int8_t*>(w + h264_dblock_tc0_offsets[i][code] +
                                                           extra * H264_DBLOCK_WINDOW_BYTES);
        for (int d = -256; d < 256; d++)
          ASSERT_EQ(clip[d], clip3(-tc0 - extra, tc0 + extra, d))
              << "index " << i << " code " << code << " +" << extra;
      }
    }
  }
  // The threshold windows hold increasing thresholds, the clip windows follow.
  int prev = -1;
  for (int win = 0; win < H264_DBLOCK_THRESHOLD_WINDOWS; win++) {
    // Counting the ones from the centre (entry 256) upwards gives the window's threshold: |d| < 4
    // is true for d = 0, 1, 2, 3, so t is 4.
    int t = 0;
    while (t < 256 && w[win * H264_DBLOCK_WINDOW_BYTES + 256 + t]) t++;
    // Strictly increasing also means that no threshold is stored twice.
    EXPECT_GT(t, prev) << "window " << win;
    prev = t;
  }
  // The last window must be the one for the largest threshold, 255.
  EXPECT_EQ(prev, 255);
}

}  // namespace
