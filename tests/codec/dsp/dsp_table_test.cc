// The kernel table: which version each slot holds at each CPU level, that a
// fill is repeatable, that members are found by index arithmetic, and that a
// slot without its kernel stops loudly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codec/core/codec_kernels.h"
#include "codec/dsp/dsp.h"
#include "platform/platform.h"

namespace {

// The levels the table must show, written out from the slot lists of the
// design rather than from the builder's ladder.
bool sse2_slot(int s) {
  static const int fixed[] = {0, 1, 4, 5, 6, 346, 347, 348, 349, 352, 353, 354, 355, 358, 359};
  for (int f : fixed)
    if (s == f) return true;
  return s >= 33 && s <= 345;
}
bool ssse3_slot(int s) {
  return s == 257 || s == 258 || (s >= 264 && s <= 274) || (s >= 319 && s <= 326);
}

h264_dsp_version expected(int slot, uint32_t flags) {
  if ((flags & VELA_CPU_SSE2) && (flags & VELA_CPU_SSSE3) && ssse3_slot(slot))
    return H264_DSP_SSSE3;
  if ((flags & VELA_CPU_SSE2) && sse2_slot(slot)) return H264_DSP_SSE2;
  return H264_DSP_REF;
}

struct level_case {
  const char* name;
  uint32_t flags;
  int sse2_slots, ssse3_slots;
};

class TableLevel : public ::testing::TestWithParam<level_case> {};

TEST_P(TableLevel, SlotsHoldExactlyTheListedVersions) {
  const level_case& lc = GetParam();
  h264_dsp_table t;
  h264_dsp_version v[H264_DSP_SLOTS];
  memset(&t, 0, sizeof t);
  memset(v, 0, sizeof v);
  h264_dsp_build(&t, lc.flags, v, h264_codec_installers);
  int counts[4] = {};
  for (int s = 0; s < H264_DSP_SLOTS; s++) {
    counts[v[s]]++;
    EXPECT_EQ(v[s], expected(s, lc.flags)) << "slot " << s << " " << h264_dsp_slot_name(s);
    void* fn = h264_dsp_slot(&t, s);
    ASSERT_NE(fn, nullptr) << "slot " << s;
    int ps = -1;
    h264_dsp_version pv = H264_DSP_NONE;
    if (h264_dsp_is_placeholder(fn, &ps, &pv)) {
      // A placeholder names its own slot (283 shares 280's kernel) and version.
      EXPECT_EQ(ps, s == 283 ? 280 : s) << "slot " << s;
      EXPECT_EQ(pv, v[s]) << "slot " << s;
    }
  }
  EXPECT_EQ(counts[H264_DSP_NONE], 0);
  EXPECT_EQ(counts[H264_DSP_SSE2], lc.sse2_slots);
  EXPECT_EQ(counts[H264_DSP_SSSE3], lc.ssse3_slots);
  EXPECT_EQ(counts[H264_DSP_REF], H264_DSP_SLOTS - lc.sse2_slots - lc.ssse3_slots);
}

// SSSE3 without SSE2 cannot occur on x86-64; the ladder stops at SSE2 then.
INSTANTIATE_TEST_SUITE_P(
    Levels, TableLevel,
    ::testing::Values(level_case{"Reference", 0, 0, 0}, level_case{"Sse2", VELA_CPU_SSE2, 328, 0},
                      level_case{"Ssse3", VELA_CPU_SSE2 | VELA_CPU_SSSE3, 328 - 21, 21},
                      level_case{"Ssse3WithoutSse2", VELA_CPU_SSSE3, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Table, DistinctPlaceholdersPerSlotAndVersion) {
  // A placeholder must tell which slot and which version was called, so no
  // two slots or versions may share one (except 283, which is slot 280).
  // Counted over the slots that still wait for their kernels.
  std::set<void*> seen;
  size_t expected = 0;
  for (uint32_t flags : {0u, 1u, 3u}) {
    h264_dsp_table t;
    h264_dsp_version v[H264_DSP_SLOTS];
    h264_dsp_build(&t, flags, v, h264_codec_installers);
    for (int s = 0; s < H264_DSP_SLOTS; s++) {
      void* fn = h264_dsp_slot(&t, s);
      int ps;
      h264_dsp_version pv;
      if (!h264_dsp_is_placeholder(fn, &ps, &pv)) continue;
      EXPECT_EQ(pv, v[s]) << "slot " << s;
      if (ps != s) {
        EXPECT_EQ(s, H264_DSP_AVG + 4) << "slot " << s << " holds the placeholder of " << ps;
        continue;
      }
      if (seen.insert(fn).second) expected++;
    }
  }
  // Every (slot, version) placeholder found is a distinct function.
  std::set<std::pair<int, int>> keys;
  for (void* fn : seen) {
    int ps;
    h264_dsp_version pv;
    ASSERT_TRUE(h264_dsp_is_placeholder(fn, &ps, &pv));
    EXPECT_TRUE(keys.insert({ps, pv}).second) << "slot " << ps;
  }
  EXPECT_EQ(keys.size(), expected);
}

// Installers run after the table's own rungs, in the order given, with the
// build's flags, and record versions like the rungs do.
std::vector<std::pair<int, uint32_t>> g_installed;
int marker_zero_a(h264_mb_ctx*) {
  return 1;
}
int marker_zero_b(h264_mb_ctx*) {
  return 2;
}
void install_a(h264_dsp_table* t, uint32_t flags, h264_dsp_version* v) {
  // The rungs are done: the luma motion compensation is in place.
  EXPECT_FALSE(h264_dsp_is_placeholder(h264_dsp_slot(t, H264_DSP_MC_LUMA), nullptr, nullptr));
  g_installed.push_back({1, flags});
  h264_dsp_filler(t, v).put(&t->me_zero, marker_zero_a, H264_DSP_REF);
}
void install_b(h264_dsp_table* t, uint32_t flags, h264_dsp_version* v) {
  g_installed.push_back({2, flags});
  h264_dsp_filler(t, v).put(&t->me_zero, marker_zero_b, H264_DSP_SSE2);
}

TEST(Installers, RunAfterTheRungsInTheirOrderWithTheFlags) {
  static h264_dsp_installer* const list[] = {install_a, install_b};
  for (uint32_t flags : {0u, 1u, 3u}) {
    g_installed.clear();
    h264_dsp_table t;
    h264_dsp_version v[H264_DSP_SLOTS];
    h264_dsp_build(&t, flags, v, list);
    const std::vector<std::pair<int, uint32_t>> want = {{1, flags}, {2, flags}};
    EXPECT_EQ(g_installed, want);
    EXPECT_EQ(t.me_zero, marker_zero_b) << "the later installer stores last";
    EXPECT_EQ(v[H264_DSP_ME_ZERO], H264_DSP_SSE2);
  }
}

TEST(Installers, TheirSlotsHoldNamedPlaceholdersWithoutThem) {
  for (uint32_t flags : {0u, 1u, 3u}) {
    h264_dsp_table t;
    h264_dsp_version v[H264_DSP_SLOTS];
    h264_dsp_build(&t, flags, v);
    for (int s = H264_DSP_ME_INTERP; s < H264_DSP_ME_INTERP + 112; s++) {
      int ps = -1;
      EXPECT_TRUE(h264_dsp_is_placeholder(h264_dsp_slot(&t, s), &ps, nullptr)) << "slot " << s;
      EXPECT_EQ(ps, s);
      EXPECT_EQ(v[s], H264_DSP_REF) << "slot " << s;
    }
    for (int s = H264_DSP_ME_ZERO; s < H264_DSP_ME_ZERO + 9; s++)
      EXPECT_TRUE(h264_dsp_is_placeholder(h264_dsp_slot(&t, s), nullptr, nullptr)) << "slot " << s;
    // The loop filter's slots, the SSE2 ones included, wait for its installer.
    for (int s = H264_DSP_DBLOCK; s < H264_DSP_SLOTS; s++) {
      int ps = -1;
      EXPECT_TRUE(h264_dsp_is_placeholder(h264_dsp_slot(&t, s), &ps, nullptr)) << "slot " << s;
      EXPECT_EQ(ps, s);
      EXPECT_EQ(v[s], H264_DSP_REF) << "slot " << s;
    }
  }
}

TEST(Table, ChromaAverageIsTheLuma16x8Average) {
  for (uint32_t flags : {0u, 1u, 3u}) {
    h264_dsp_table t;
    h264_dsp_build(&t, flags, nullptr);
    EXPECT_EQ(t.avg[4], t.avg[1]) << "flags " << flags;
    EXPECT_EQ(h264_dsp_slot(&t, 283), h264_dsp_slot(&t, 280));
  }
}

TEST(Table, SecondFillIsIdentical) {
  for (uint32_t flags : {0u, 1u, 3u}) {
    h264_dsp_table a, b;
    h264_dsp_version va[H264_DSP_SLOTS], vb[H264_DSP_SLOTS];
    memset(&a, 0x11, sizeof a);
    memset(&b, 0x77, sizeof b);
    h264_dsp_build(&a, flags, va, h264_codec_installers);
    h264_dsp_build(&b, flags, vb, h264_codec_installers);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << "flags " << flags;
    EXPECT_EQ(memcmp(va, vb, sizeof va), 0);
    // Refilling a built table over itself leaves it as it was.
    h264_dsp_build(&a, flags, va, h264_codec_installers);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
  }
}

TEST(Table, GlobalFillFollowsTheMaskedCpuFlags) {
  h264_dsp_init_c(h264_codec_installers);
  h264_dsp_init_simd(h264_codec_installers);
  h264_dsp_table first;
  memcpy(&first, &h264_dsp_funcs, sizeof first);
  h264_dsp_init_c(h264_codec_installers);
  h264_dsp_init_simd(h264_codec_installers);
  EXPECT_EQ(memcmp(&first, &h264_dsp_funcs, sizeof first), 0) << "a second init changed slots";

  h264_dsp_table want;
  h264_dsp_build(&want, vela_cpu_flags(), nullptr, h264_codec_installers);
  EXPECT_EQ(memcmp(&want, &h264_dsp_funcs, sizeof want), 0);
  const h264_dsp_version* v = h264_dsp_funcs_versions();
  for (int s = 0; s < H264_DSP_SLOTS; s++)
    EXPECT_EQ(v[s], expected(s, vela_cpu_flags())) << "slot " << s;
}

// VELA_CPU_MASK is read once per process, so each mask runs in a fresh one.
struct mask_case {
  const char* mask;
};
class MaskedProcess : public ::testing::TestWithParam<mask_case> {};

TEST_P(MaskedProcess, MaskForcesTheLevel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* mask = GetParam().mask;
  EXPECT_EXIT(
      {
        setenv("VELA_CPU_MASK", mask, 1);
        h264_dsp_init_c(h264_codec_installers);
        h264_dsp_init_simd(h264_codec_installers);
        uint32_t flags = vela_cpu_detect() & vela_cpu_parse_mask(mask);
        int bad = 0;
        for (int s = 0; s < H264_DSP_SLOTS; s++)
          bad += h264_dsp_funcs_versions()[s] != expected(s, flags);
        if (!strcmp(mask, "0"))
          for (int s = 0; s < H264_DSP_SLOTS; s++)
            bad += h264_dsp_funcs_versions()[s] != H264_DSP_REF;
        exit(bad ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Masks, MaskedProcess,
                         ::testing::Values(mask_case{"0"}, mask_case{"1"}, mask_case{"3"}),
                         [](const auto& info) { return std::string("Mask") + info.param.mask; });

struct name_case {
  int slot;
  const char* name;
};
class SlotNames : public ::testing::TestWithParam<name_case> {};

TEST_P(SlotNames, FamilyIndexReachesTheNamedKernel) {
  EXPECT_STREQ(h264_dsp_slot_name(GetParam().slot), GetParam().name);
}

// Members of indexed families: first slot + 16s + dx + 4dy, + mode, + s.
INSTANTIATE_TEST_SUITE_P(
    Layout, SlotNames,
    ::testing::Values(name_case{0, "copy_input_luma"}, name_case{3, "pad_ref_chroma"},
                      name_case{6 + 3, "intra16x16_plane"}, name_case{10 + 8, "intra8x8_hu"},
                      name_case{19 + 4, "intra4x4_ddr"}, name_case{28, "intra4x4_all"},
                      name_case{29 + 3, "intra_chroma_plane"}, name_case{33, "mc_luma_16x16_x0y0"},
                      name_case{33 + 16 * 1 + 1 + 4 * 2, "mc_luma_16x8_x1y2"},
                      name_case{33 + 16 * 6 + 3 + 4 * 3, "mc_luma_4x4_x3y3"},
                      name_case{145 + 16 * 2 + 2 + 4 * 1, "me_interp_8x16_x2y1"},
                      name_case{241, "me_interp_4x4_x0y0"}, name_case{257 + 6, "mc_chroma_2x2"},
                      name_case{264, "tq_quadrant_mask"}, name_case{269, "tq_intra4x4_frame"},
                      name_case{270, "tq_intra16x16_field"}, name_case{278, "dequant_idct_chroma"},
                      name_case{283, "avg_chroma_8x8"}, name_case{294, "weight_chroma_4x4"},
                      name_case{295, "biweight_luma_16x16"}, name_case{309, "copy_pred_4x4"},
                      name_case{312, "diff_chroma_8x8"}, name_case{316, "recon_chroma_8x8"},
                      name_case{318, "put_pred_chroma_8x8"}, name_case{326, "satd_intra4x4_all"},
                      name_case{329, "sad_16x8_part"}, name_case{335, "activity_16x16"},
                      name_case{336, "dc_diff_16x16"}, name_case{337, "me_zero_16x16"},
                      name_case{345, "me_try_4x4"}, name_case{346, "dblock_copy_luma"},
                      name_case{359, "dblock_chroma_h_normal"}, name_case{360, ""},
                      name_case{-1, ""}),
    [](const auto& info) {
      return "Slot" + std::to_string(info.param.slot < 0 ? 999 : info.param.slot);
    });

TEST(Table, TypedMembersSitOnTheirSlots) {
  // A member written through the typed struct is the slot the index names.
  h264_dsp_table t;
  memset(&t, 0, sizeof t);
  auto marker = reinterpret_cast<h264_mc_fn*>(uintptr_t{0x1234});
  t.mc_luma[16 * 2 + 3 + 4 * 1] = marker;
  EXPECT_EQ(h264_dsp_slot(&t, 33 + 32 + 3 + 4), reinterpret_cast<void*>(marker));
  auto cost = reinterpret_cast<h264_cost_fn*>(uintptr_t{0x5678});
  t.sad[9] = cost;
  EXPECT_EQ(h264_dsp_slot(&t, 336), reinterpret_cast<void*>(cost));
}

// The entry kinds a placeholder can have; each is called through its own type.
enum class entry_kind { copy_input, pad_ref, cost, mb };

entry_kind kind_of(int slot) {
  if (slot < H264_DSP_PAD_REF) return entry_kind::copy_input;
  if (slot < H264_DSP_LOAD_SRC) return entry_kind::pad_ref;
  if (slot == H264_DSP_TQ_QUADRANT_MASK || (slot >= H264_DSP_SATD && slot < H264_DSP_DBLOCK))
    return entry_kind::cost;
  return entry_kind::mb;
}

void call_entry(void* fn, entry_kind k) {
  switch (k) {
    case entry_kind::copy_input:
      reinterpret_cast<h264_copy_input_fn*>(fn)(nullptr, nullptr);
      break;
    case entry_kind::pad_ref:
      reinterpret_cast<h264_pad_ref_fn*>(fn)(nullptr);
      break;
    case entry_kind::cost:
      reinterpret_cast<h264_cost_fn*>(fn)(nullptr);
      break;
    case entry_kind::mb:
      reinterpret_cast<h264_mc_fn*>(fn)(nullptr);
      break;
  }
}

struct cpu_level {
  const char* name;
  uint32_t flags;
};
void PrintTo(const cpu_level& c, std::ostream* os) {
  *os << c.name;
}
class PlaceholderDeath : public ::testing::TestWithParam<cpu_level> {};

// The slots tried are the placeholders the table holds when the test runs:
// the first one of each entry kind at the level.
TEST_P(PlaceholderDeath, CallingAMissingKernelStopsWithItsName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  h264_dsp_table t;
  h264_dsp_build(&t, GetParam().flags, nullptr);
  std::set<entry_kind> tried;
  for (int slot = 0; slot < H264_DSP_SLOTS; slot++) {
    void* fn = h264_dsp_slot(&t, slot);
    int ps;
    h264_dsp_version pv;
    if (!h264_dsp_is_placeholder(fn, &ps, &pv) || !tried.insert(kind_of(slot)).second) continue;
    EXPECT_EQ(ps, slot);
    const std::string text = "kernel table slot " + std::to_string(slot) + " \\(" +
                             h264_dsp_slot_name(slot) + ", " + h264_dsp_version_name(pv) +
                             " version\\) has no kernel yet";
    EXPECT_DEATH(call_entry(fn, kind_of(slot)), text) << "slot " << slot;
  }
  if (tried.empty()) GTEST_SKIP() << "every slot has its kernel at this level";
}

INSTANTIATE_TEST_SUITE_P(Levels, PlaceholderDeath,
                         ::testing::Values(cpu_level{"Reference", 0},
                                           cpu_level{"Sse2", VELA_CPU_SSE2},
                                           cpu_level{"Ssse3", VELA_CPU_SSE2 | VELA_CPU_SSSE3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
