/*
 * Builds the table of DSP kernels through which the codec calls its pixel routines. Filling goes
 * up in rungs: the C versions and placeholders come first, SSE2 and then SSSE3 versions overwrite
 * them as the CPU flags allow, and the installers run last. A parallel array records the version
 * held by each slot. The shared table is filled under once flags, while h264_dsp_build fills a
 * table of the caller with the same steps. Slots are also reachable by number, which ties the
 * order of the names and of the placeholders to the layout of the table.
 */
#include "codec/dsp/dsp.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>

#include "codec/dsp/cost.h"
#include "codec/dsp/idct.h"
#include "codec/dsp/intra.h"
#include "codec/dsp/mc.h"
#include "codec/dsp/picture.h"
#include "codec/dsp/pred.h"
#include "codec/dsp/quant.h"
#include "platform/platform.h"

// Shared by the whole process. Code that calls through it must run after h264_dsp_init_c or
// h264_dsp_init_simd.
h264_dsp_table h264_dsp_funcs;

namespace {

// ------------------------------------------------------------ slot names
const std::string* slot_names() {
  // Built on first use and never freed, so the strings that h264_dsp_slot_name hands out stay
  // valid until the process ends, even during static destruction.
  static const auto* names = [] {
    auto* n = new std::string[H264_DSP_SLOTS];
    int i = 0;
    // The position of a name is its slot number, so the calls below have to follow the order of
    // the table members exactly.
    auto add = [&](std::string s) { n[i++] = std::move(s); };
    auto add_all = [&](const char* prefix, std::initializer_list<const char*> members) {
      for (const char* m : members) add(std::string(prefix) + m);
    };
    static const char* const kSizes[] = {"16x16", "16x8", "8x16", "8x8", "8x4", "4x8", "4x4"};
    static const char* const kModes9[] = {"v", "h", "dc", "ddl", "ddr", "vr", "hd", "vl", "hu"};
    add_all("copy_input_", {"luma", "chroma"});
    add_all("pad_ref_", {"luma", "chroma"});
    add_all("load_src_", {"luma", "chroma"});
    add_all("intra16x16_", {"v", "h", "dc", "plane"});
    for (const char* m : kModes9) add(std::string("intra8x8_") + m);
    for (const char* m : kModes9) add(std::string("intra4x4_") + m);
    add("intra4x4_all");
    add_all("intra_chroma_", {"dc", "h", "v", "plane"});
    for (const char* family : {"mc_luma_", "me_interp_"})
      for (const char* size : kSizes)
        for (int pos = 0; pos < 16; pos++) {
          char name[40];
          // The low two bits of pos are the horizontal quarter-sample step and the next two the
          // vertical one: pos 6 gives x2y1. Seven sizes with 16 positions make 112 slots per
          // family.
          snprintf(name, sizeof name, "%s%s_x%dy%d", family, size, pos & 3, pos >> 2);
          add(name);
        }
    add_all("mc_chroma_", {"8x8", "8x4", "4x8", "4x4", "4x2", "2x4", "2x2"});
    add("tq_quadrant_mask");
    for (const char* scan : {"_frame", "_field"})
      for (const char* c :
           {"tq_intra16x16", "tq_intra_chroma", "tq_inter_luma", "tq_inter_chroma", "tq_intra4x4"})
        add(std::string(c) + scan);
    add_all("dequant_idct_", {"luma8x8", "luma4x4", "intra16x16", "chroma"});
    for (const char* op : {"avg_", "weight_", "biweight_"})
      add_all(op, {"luma_16x16", "luma_16x8", "luma_8x16", "luma_8x8", "chroma_8x8", "chroma_8x4",
                   "chroma_4x8", "chroma_4x4"});
    for (const char* size : kSizes) add(std::string("copy_pred_") + size);
    add_all("diff_", {"luma_16x16", "luma_4x4", "chroma_8x8"});
    add_all("recon_", {"luma_16x16", "luma_8x8", "luma_4x4", "chroma_8x8"});
    add_all("put_pred_", {"luma_16x16", "chroma_8x8"});
    add_all("satd_", {"16x16_split", "16x16", "16x8", "8x16", "8x8", "chroma_8x8", "16x16_quads",
                      "intra4x4_all"});
    add_all("sad_", {"16x16_split", "16x16", "16x8_part", "8x16", "8x8", "16x8", "16x16_quads",
                     "intra4x4_all"});
    add("activity_16x16");
    add("dc_diff_16x16");
    add("me_zero_16x16");
    add_all("me_try_", {"16x16", "8x8_sub", "16x8", "8x16", "8x8", "8x4", "4x8", "4x4"});
    add_all("dblock_", {"copy_luma", "copy_chroma", "luma_v_strong", "luma_v_normal",
                        "luma_v8_strong", "luma_v8_normal", "luma_h_strong", "luma_h_normal",
                        "chroma_v_strong", "chroma_v_normal", "chroma_v4_strong",
                        "chroma_v4_normal", "chroma_h_strong", "chroma_h_normal"});
    // Guards against the list and the slot count drifting apart: a forgotten name would shift all
    // the names after it.
    if (i != H264_DSP_SLOTS) abort();
    return n;
  }();
  return names;
}

// ------------------------------------------------------------ placeholders
// A slot whose kernel is not built yet holds a placeholder of its own slot
// and version; calling it is a programming error, so it stops the process
// with the slot's name instead of computing garbage.
[[noreturn]] __attribute__((noinline, cold)) void pending_kernel(int slot, int version) {
  fprintf(stderr, "vela: kernel table slot %d (%s, %s version) has no kernel yet\n", slot,
          h264_dsp_slot_name(slot), h264_dsp_version_name(static_cast<h264_dsp_version>(version)));
  abort();
}

// The four templates below differ only in signature, so that a call through the table reaches a
// function of the expected type. Each slot and version pair is an instance of its own, which is
// how h264_dsp_is_placeholder can tell from an address where it belongs.
template <int S, int V>
void pending_copy_input(vela_data*, h264_frame_job*) {
  pending_kernel(S, V);
}
template <int S, int V>
void pending_pad_ref(h264_picture*) {
  pending_kernel(S, V);
}
template <int S, int V>
void pending_void(h264_mb_ctx*) {
  pending_kernel(S, V);
}
// Needs no return statement because pending_kernel never returns.
template <int S, int V>
int pending_int(h264_mb_ctx*) {
  pending_kernel(S, V);
}

// Has to agree with the member types of the table: the quadrant mask and everything from the SATD
// slots up to the loop filter return int, the rest void.
constexpr bool returns_int(int slot) {
  return slot == H264_DSP_TQ_QUADRANT_MASK || (slot >= H264_DSP_SATD && slot < H264_DSP_DBLOCK);
}

// Picks the placeholder signature for slot S at compile time. The comparisons lean on the slot
// order, with copy_input first and pad_ref next, so moving a family in the table means revisiting
// them.
template <int S, int V>
void* pending_fn() {
  if constexpr (S < H264_DSP_PAD_REF)
    return reinterpret_cast<void*>(&pending_copy_input<S, V>);
  else if constexpr (S < H264_DSP_LOAD_SRC)
    return reinterpret_cast<void*>(&pending_pad_ref<S, V>);
  else if constexpr (returns_int(S))
    return reinterpret_cast<void*>(&pending_int<S, V>);
  else
    return reinterpret_cast<void*>(&pending_void<S, V>);
}

// In chunks of 40 slots: some compilers cap fold expressions at 256 terms.
template <int V, int Base, int... S>
void fill_pending_chunk(void** row, std::integer_sequence<int, S...>) {
  ((row[Base + S] = pending_fn<Base + S, V>()), ...);
}

// Splits a row into chunks that start at Chunk * 40. Chunk 2 with S = 5, for instance, fills slot
// 85.
template <int V, int... Chunk>
void fill_pending_row(void** row, std::integer_sequence<int, Chunk...>) {
  (fill_pending_chunk<V, Chunk * 40>(row, std::make_integer_sequence<int, 40>{}), ...);
}
// The number of chunks comes from an integer division, so a remainder would leave the last slots
// of each row null.
static_assert(H264_DSP_SLOTS % 40 == 0);

// [version - 1][slot]
void* const (*placeholders())[H264_DSP_SLOTS] {
  static void* table[3][H264_DSP_SLOTS];
  static std::once_flag once;
  // Both the fillers and h264_dsp_is_placeholder get the table through this function, so whoever
  // comes first builds it and others wait until all three rows are complete.
  std::call_once(once, [] {
    auto seq = std::make_integer_sequence<int, H264_DSP_SLOTS / 40>{};
    fill_pending_row<H264_DSP_REF>(table[0], seq);
    fill_pending_row<H264_DSP_SSE2>(table[1], seq);
    fill_pending_row<H264_DSP_SSSE3>(table[2], seq);
  });
  return table;
}

// ------------------------------------------------------------ filling
h264_dsp_version g_versions[H264_DSP_SLOTS];
// Two flags, because a process may set up the C table first and move on to SIMD later; each step
// then still happens only once.
std::once_flag g_c_once, g_simd_once;

// Runs the installers in list order on a table that is already filled. They can therefore replace
// placeholders, and a later installer wins over an earlier one for the same slot.
void run_installers(h264_dsp_table* t, uint32_t flags, h264_dsp_version* v,
                    h264_dsp_installers installers) {
  for (h264_dsp_installer* install : installers) install(t, flags, v);
}

}  // namespace

// Puts the placeholders of version ver into count slots starting at first, overwriting what is
// there. ver has to be one of the three real versions, since ver - 1 selects the row.
void h264_dsp_filler::pending(int first, int count, h264_dsp_version ver) {
  for (int s = first; s < first + count; s++) {
    void* fn = placeholders()[ver - 1][s];
    // Treats the table as a plain run of pointers, so slot s lies s * sizeof(void*) bytes in.
    // h264_dsp_slot reads it back the same way.
    memcpy(reinterpret_cast<char*>(t_) + s * sizeof(void*), &fn, sizeof fn);
    tag(s, ver);
  }
}

// Each family is filled in one place per rung; a family whose kernels are
// built replaces its `pending` line with `put_all` of its versions.
void h264_dsp_fill_c(h264_dsp_table* t, h264_dsp_version* v) {
  constexpr h264_dsp_version C = H264_DSP_REF;
  // This rung gives each family a C kernel or a placeholder, so the later rungs need only touch
  // what they improve.
  h264_dsp_filler f(t, v);
  f.put_all(t->copy_input, {copy_input_luma_c, copy_input_chroma_c}, C);
  f.put_all(t->pad_ref, {pad_ref_luma, pad_ref_chroma}, C);
  f.put_all(t->load_src, {load_src_luma_c, load_src_chroma_c}, C);
  f.put_all(t->intra16x16, {intra16x16_v_c, intra16x16_h, intra16x16_dc, intra16x16_plane}, C);
  f.put_all(t->intra8x8,
            {intra8x8_v, intra8x8_h, intra8x8_dc, intra8x8_ddl, intra8x8_ddr, intra8x8_vr,
             intra8x8_hd, intra8x8_vl, intra8x8_hu},
            C);
  f.put_all(t->intra4x4,
            {intra4x4_v, intra4x4_h, intra4x4_dc, intra4x4_ddl, intra4x4_ddr, intra4x4_vr,
             intra4x4_hd, intra4x4_vl, intra4x4_hu},
            C);
  f.put(&t->intra4x4_all, intra4x4_all, C);
  f.put_all(t->intra_chroma, {intra_chroma_dc, intra_chroma_h, intra_chroma_v, intra_chroma_plane},
            C);
  f.put_all(t->mc_luma, h264_mc_luma_c, C);
  // Covers the seven block sizes with 16 positions each. These slots stop the process when called
  // until an installer has replaced them.
  f.pending(H264_DSP_ME_INTERP, 112, C);  // motion search: its installer
  f.put_all(t->mc_chroma, h264_mc_chroma_c, C);
  f.put(&t->tq_quadrant_mask, tq_quadrant_mask_c, C);
  f.put_all(t->tq_frame,
            {tq_intra16x16_frame_c, tq_intra_chroma_frame_c, tq_inter_luma_frame_c,
             tq_inter_chroma_frame_c, tq_intra4x4_frame_c},
            C);
  f.put_all(t->tq_field,
            {tq_intra16x16_field_c, tq_intra_chroma_field_c, tq_inter_luma_field_c,
             tq_inter_chroma_field_c, tq_intra4x4_field_c},
            C);
  f.put_all(t->dequant_idct,
            {dequant_idct_luma8x8_c, dequant_idct_luma4x4_c, dequant_idct_intra16x16_c,
             dequant_idct_chroma_c},
            C);
  // The fifth entry belongs to the chroma 8x8 slot yet uses the luma 16x8 kernel: Cb and Cr side
  // by side form one 16x8 area.
  f.put_all(t->avg,
            {avg_luma_16x16_c, avg_luma_16x8_c, avg_luma_8x16_c, avg_luma_8x8_c, avg_luma_16x8_c,
             avg_chroma_8x4_c, avg_chroma_4x8_c, avg_chroma_4x4_c},
            C);
  f.alias_chroma_avg();
  f.put_all(t->weight,
            {weight_luma_16x16_c, weight_luma_16x8_c, weight_luma_8x16_c, weight_luma_8x8_c,
             weight_chroma_8x8_c, weight_chroma_8x4_c, weight_chroma_4x8_c, weight_chroma_4x4_c},
            C);
  f.put_all(
      t->biweight,
      {biweight_luma_16x16_c, biweight_luma_16x8_c, biweight_luma_8x16_c, biweight_luma_8x8_c,
       biweight_chroma_8x8_c, biweight_chroma_8x4_c, biweight_chroma_4x8_c, biweight_chroma_4x4_c},
      C);
  f.put_all(t->copy_pred,
            {copy_pred_16x16_c, copy_pred_16x8_c, copy_pred_8x16_c, copy_pred_8x8_c,
             copy_pred_8x4_c, copy_pred_4x8_c, copy_pred_4x4_c},
            C);
  f.put_all(t->diff, {diff_luma_16x16_c, diff_luma_4x4_c, diff_chroma_8x8_c}, C);
  f.put_all(t->recon, {recon_luma_16x16_c, recon_luma_8x8_c, recon_luma_4x4_c, recon_chroma_8x8_c},
            C);
  f.put_all(t->put_pred, {put_pred_luma_16x16_c, put_pred_chroma_8x8_c}, C);
  f.put_all(t->satd,
            {satd_16x16_split_c, satd_16x16_c, satd_16x8_c, satd_8x16_c, satd_8x8_c,
             satd_chroma_8x8_c, satd_16x16_quads_c, satd_intra4x4_all_c},
            C);
  // Of the SAD slots only 328, 331 and the activity (335) have callers; the
  // others stay placeholders.
  f.pending(H264_DSP_SAD, 10, C);
  // These three lines have to follow the pending call, which covers all ten slots and would
  // otherwise wipe out the real kernels.
  f.put(&t->sad[1], sad_16x16_c, C);
  f.put(&t->sad[4], sad_8x8_c, C);
  // The first eight of the ten slots are the SAD variants, so index 8 is the activity slot.
  f.put(&t->sad[8], activity_16x16_c, C);
  f.pending(H264_DSP_ME_ZERO, 1, C);  // motion search: its installer
  f.pending(H264_DSP_ME_TRY, 8, C);
  f.pending(H264_DSP_DBLOCK, 14, C);  // loop filter: its installer
}

// Overwrites slots of a table that h264_dsp_fill_c has already filled. Slots not mentioned here
// keep their C kernel or placeholder and its version tag, so the finished table may mix versions.
void h264_dsp_fill_simd(h264_dsp_table* t, uint32_t flags, h264_dsp_version* v) {
  h264_dsp_filler f(t, v);
  // Without SSE2 the table is left exactly as the C rung made it.
  if (!(flags & VELA_CPU_SSE2)) return;
  constexpr h264_dsp_version S2 = H264_DSP_SSE2;
  f.put_all(t->copy_input, {sse2_copy_input_luma, sse2_copy_input_chroma}, S2);
  // pad_ref (2-3) keeps the reference version.
  f.put_all(t->load_src, {sse2_load_src_luma, sse2_load_src_chroma}, S2);
  f.put(&t->intra16x16[0], sse2_intra16x16_v, S2);  // vertical only; 7-32 keep the reference
  f.put_all(t->mc_luma, h264_mc_luma_sse2, S2);
  f.put_all(t->mc_chroma, h264_mc_chroma_sse2, S2);
  f.put(&t->tq_quadrant_mask, sse2_tq_quadrant_mask, S2);
  f.put_all(t->tq_frame,
            {sse2_tq_intra16x16_frame, sse2_tq_intra_chroma_frame, sse2_tq_inter_luma_frame,
             sse2_tq_inter_chroma_frame, sse2_tq_intra4x4_frame},
            S2);
  f.put_all(t->tq_field,
            {sse2_tq_intra16x16_field, sse2_tq_intra_chroma_field, sse2_tq_inter_luma_field,
             sse2_tq_inter_chroma_field, sse2_tq_intra4x4_field},
            S2);
  f.put_all(t->dequant_idct,
            {sse2_dequant_idct_luma8x8, sse2_dequant_idct_luma4x4, sse2_dequant_idct_intra16x16,
             sse2_dequant_idct_chroma},
            S2);
  f.put_all(t->avg,
            {sse2_avg_luma_16x16, sse2_avg_luma_16x8, sse2_avg_luma_8x16, sse2_avg_luma_8x8,
             sse2_avg_luma_16x8, sse2_avg_chroma_8x4, sse2_avg_chroma_4x8, sse2_avg_chroma_4x4},
            S2);
  f.alias_chroma_avg();
  f.put_all(t->weight,
            {sse2_weight_luma_16x16, sse2_weight_luma_16x8, sse2_weight_luma_8x16,
             sse2_weight_luma_8x8, sse2_weight_chroma_8x8, sse2_weight_chroma_8x4,
             sse2_weight_chroma_4x8, sse2_weight_chroma_4x4},
            S2);
  f.put_all(t->biweight,
            {sse2_biweight_luma_16x16, sse2_biweight_luma_16x8, sse2_biweight_luma_8x16,
             sse2_biweight_luma_8x8, sse2_biweight_chroma_8x8, sse2_biweight_chroma_8x4,
             sse2_biweight_chroma_4x8, sse2_biweight_chroma_4x4},
            S2);
  f.put_all(t->copy_pred,
            {sse2_copy_pred_16x16, sse2_copy_pred_16x8, sse2_copy_pred_8x16, sse2_copy_pred_8x8,
             sse2_copy_pred_8x4, sse2_copy_pred_4x8, sse2_copy_pred_4x4},
            S2);
  f.put_all(t->diff, {sse2_diff_luma_16x16, sse2_diff_luma_4x4, sse2_diff_chroma_8x8}, S2);
  f.put_all(
      t->recon,
      {sse2_recon_luma_16x16, sse2_recon_luma_8x8, sse2_recon_luma_4x4, sse2_recon_chroma_8x8}, S2);
  f.put_all(t->put_pred, {sse2_put_pred_luma_16x16, sse2_put_pred_chroma_8x8}, S2);
  f.put_all(t->satd,
            {sse2_satd_16x16_split, sse2_satd_16x16, sse2_satd_16x8, sse2_satd_8x16, sse2_satd_8x8,
             sse2_satd_chroma_8x8, sse2_satd_16x16_quads, sse2_satd_intra4x4_all},
            S2);
  // Moves the unused SAD slots to SSE2 placeholders, so that a stray call reports the sse2
  // version. As in the C rung, the real kernels go in afterwards.
  f.pending(H264_DSP_SAD, 10, S2);
  f.put(&t->sad[1], sse2_sad_16x16, S2);
  f.put(&t->sad[4], sse2_sad_8x8, S2);
  f.put(&t->sad[8], sse2_activity_16x16, S2);

  // Reached only when SSE2 is present too, so SSSE3 kernels always sit on top of a complete SSE2
  // rung. Families not listed below stay at SSE2.
  if (!(flags & VELA_CPU_SSSE3)) return;
  constexpr h264_dsp_version S3 = H264_DSP_SSSE3;
  // Starts at the 8x8 entry and replaces as many slots as the array has kernels; the others keep
  // the SSE2 version.
  f.put_all(&t->mc_chroma[0], h264_mc_chroma8_ssse3, S3);
  f.put(&t->tq_quadrant_mask, ssse3_tq_quadrant_mask, S3);
  f.put_all(t->tq_frame,
            {ssse3_tq_intra16x16_frame, ssse3_tq_intra_chroma_frame, ssse3_tq_inter_luma_frame,
             ssse3_tq_inter_chroma_frame, ssse3_tq_intra4x4_frame},
            S3);
  f.put_all(t->tq_field,
            {ssse3_tq_intra16x16_field, ssse3_tq_intra_chroma_field, ssse3_tq_inter_luma_field,
             ssse3_tq_inter_chroma_field, ssse3_tq_intra4x4_field},
            S3);
  f.pending(H264_DSP_SATD, 8, S3);
  f.put_all(
      t->satd,
      {ssse3_satd_16x16_split, ssse3_satd_16x16, ssse3_satd_16x8, ssse3_satd_8x16, ssse3_satd_8x8,
       ssse3_satd_chroma_8x8, ssse3_satd_16x16_quads, ssse3_satd_intra4x4_all},
      S3);
}

// Fills a table and version array owned by the caller, without once flags or access to the shared
// table. flags is taken as given, so a caller can ask for a lower rung than the CPU offers; 0
// gives the C kernels. v needs one entry for each slot.
void h264_dsp_build(h264_dsp_table* t, uint32_t flags, h264_dsp_version* v,
                    h264_dsp_installers installers) {
  h264_dsp_fill_c(t, v);
  h264_dsp_fill_simd(t, flags, v);
  run_installers(t, flags, v, installers);
}

// Filled once per process. h264_module_init runs on every registration, also
// while codec instances of another runtime object decode; rewriting the slots
// then would race with their calls, so later calls find the table done.
void h264_dsp_init_c(h264_dsp_installers installers) {
  // Only the installers of the first call have an effect; later calls return without looking at
  // theirs.
  std::call_once(g_c_once, [&] {
    h264_dsp_fill_c(&h264_dsp_funcs, g_versions);
    // The flags are 0 here, which tells the installers that no CPU extension may be used yet.
    run_installers(&h264_dsp_funcs, 0, g_versions, installers);
  });
}

void h264_dsp_init_simd(h264_dsp_installers installers) {
  // The C rung has to be in place first, because the SIMD rung fills only part of the table. If it
  // was built earlier, this call does nothing.
  h264_dsp_init_c(installers);
  std::call_once(g_simd_once, [&] {
    const uint32_t flags = vela_cpu_flags();
    h264_dsp_fill_simd(&h264_dsp_funcs, flags, g_versions);
    // The installers run a second time, now with the real CPU flags, so they can replace what they
    // installed for the C rung.
    run_installers(&h264_dsp_funcs, flags, g_versions, installers);
  });
}

// Hands out the live array, indexed by slot, not a copy. Its entries change when the SIMD rung is
// filled after the C rung.
const h264_dsp_version* h264_dsp_funcs_versions() {
  return g_versions;
}

// Returns the function in a slot, or null for a number outside the table. The pointer is copied
// out by bytes because the members have different function types.
void* h264_dsp_slot(const h264_dsp_table* t, int slot) {
  if (slot < 0 || slot >= H264_DSP_SLOTS) return nullptr;
  void* fn;
  memcpy(&fn, reinterpret_cast<const char*>(t) + slot * sizeof(void*), sizeof fn);
  return fn;
}

// An invalid slot gives an empty string rather than null, so the result can go straight into a
// printf.
const char* h264_dsp_slot_name(int slot) {
  if (slot < 0 || slot >= H264_DSP_SLOTS) return "";
  return slot_names()[slot].c_str();
}

const char* h264_dsp_version_name(h264_dsp_version v) {
  switch (v) {
    case H264_DSP_REF:
      return "reference";
    case H264_DSP_SSE2:
      return "sse2";
    case H264_DSP_SSSE3:
      return "ssse3";
    default:
      return "none";
  }
}

// Searches all three rows for the address and writes slot and version only on a match; either
// pointer may be null. Real kernels are not in these rows and give false.
bool h264_dsp_is_placeholder(const void* fn, int* slot, h264_dsp_version* version) {
  auto* table = placeholders();
  for (int v = 0; v < 3; v++)
    for (int s = 0; s < H264_DSP_SLOTS; s++)
      if (table[v][s] == fn) {
        if (slot) *slot = s;
        // Rows are numbered from 0 and versions from 1, the reverse of the ver - 1 in
        // h264_dsp_filler::pending.
        if (version) *version = static_cast<h264_dsp_version>(v + 1);
        return true;
      }
  return false;
}
