// The process-wide kernel table of the codec. Callers never name a kernel;
// they call a slot, and members of one family are picked by adding an index
// (a prediction mode, a quarter-sample position dx + 4 * dy, a partition size
// s = 0..6 for 16x16, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4) to the family's first
// slot:
//
//   h264_dsp_funcs.mc_luma[16 * s + dx + 4 * dy](ctx);
//
// Every kernel but those of slots 0-3 takes the worker's h264_mb_ctx as its
// only argument.
//
// Kernels of the subsystems that stand above the table are stored by
// installers that the table's caller passes to its builders (see below), so
// this folder includes none of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

struct vela_data;
struct h264_frame_job;
struct h264_picture;
struct h264_mb_ctx;

// One signature per family.
using h264_copy_input_fn = void(vela_data* input, h264_frame_job* job);  // slots 0-1
using h264_pad_ref_fn = void(h264_picture* pic);                         // slots 2-3
using h264_load_src_fn = void(h264_mb_ctx* ctx);
using h264_intra_pred_fn = void(h264_mb_ctx* ctx);
using h264_mc_fn = void(h264_mb_ctx* ctx);
using h264_me_interp_fn = void(h264_mb_ctx* ctx);
using h264_tq_mask_fn = int(h264_mb_ctx* ctx);  // 4-bit mask of 8x8 quadrants
using h264_tq_fn = void(h264_mb_ctx* ctx);
using h264_dequant_idct_fn = void(h264_mb_ctx* ctx);
using h264_pred_op_fn = void(h264_mb_ctx* ctx);  // average, weight, copy, diff, recon, put
using h264_cost_fn = int(h264_mb_ctx* ctx);      // SATD, SAD, activity
using h264_me_zero_fn = int(h264_mb_ctx* ctx);   // cost of the zero vector
using h264_me_try_fn = int(h264_mb_ctx* ctx);    // 1 when the candidate became the best
using h264_dblock_fn = void(h264_mb_ctx* ctx);

constexpr int H264_DSP_SLOTS = 360;

// Slot numbers of the first member of each family.
enum h264_dsp_slot : int {
  H264_DSP_COPY_INPUT = 0,
  H264_DSP_PAD_REF = 2,
  H264_DSP_LOAD_SRC = 4,
  H264_DSP_INTRA16X16 = 6,
  H264_DSP_INTRA8X8 = 10,
  H264_DSP_INTRA4X4 = 19,
  H264_DSP_INTRA4X4_ALL = 28,
  H264_DSP_INTRA_CHROMA = 29,
  H264_DSP_MC_LUMA = 33,
  H264_DSP_ME_INTERP = 145,
  H264_DSP_MC_CHROMA = 257,
  H264_DSP_TQ_QUADRANT_MASK = 264,
  H264_DSP_TQ_FRAME = 265,
  H264_DSP_TQ_FIELD = 270,
  H264_DSP_DEQUANT_IDCT = 275,
  H264_DSP_AVG = 279,
  H264_DSP_WEIGHT = 287,
  H264_DSP_BIWEIGHT = 295,
  H264_DSP_COPY_PRED = 303,
  H264_DSP_DIFF = 310,
  H264_DSP_RECON = 313,
  H264_DSP_PUT_PRED = 317,
  H264_DSP_SATD = 319,
  H264_DSP_SAD = 327,
  H264_DSP_ME_ZERO = 337,
  H264_DSP_ME_TRY = 338,
  H264_DSP_DBLOCK = 346,
};

// The table: 360 pointer-sized entry points in slot order.
struct h264_dsp_table {
  h264_copy_input_fn* copy_input[2];    //   0: luma, chroma
  h264_pad_ref_fn* pad_ref[2];          //   2: luma, chroma
  h264_load_src_fn* load_src[2];        //   4: luma, chroma
  h264_intra_pred_fn* intra16x16[4];    //   6: + Intra16x16PredMode
  h264_intra_pred_fn* intra8x8[9];      //  10: + Intra8x8PredMode
  h264_intra_pred_fn* intra4x4[9];      //  19: + Intra4x4PredMode
  h264_intra_pred_fn* intra4x4_all;     //  28: nine predictions into scratch
  h264_intra_pred_fn* intra_chroma[4];  // 29: + intra_chroma_pred_mode
  h264_mc_fn* mc_luma[112];             // 33: + 16s + dx + 4dy
  h264_me_interp_fn* me_interp[112];    // 145: + 16s + dx + 4dy
  h264_mc_fn* mc_chroma[7];             // 257: + s
  h264_tq_mask_fn* tq_quadrant_mask;    // 264
  h264_tq_fn* tq_frame[5];              // 265: i16x16, intra chroma, inter luma, inter chroma, i4x4
  h264_tq_fn* tq_field[5];              // 270: the same with the field scan
  h264_dequant_idct_fn* dequant_idct[4];  // 275: luma8x8, luma4x4, intra16x16, chroma
  h264_pred_op_fn* avg[8];        // 279: luma 16x16, 16x8, 8x16, 8x8, chroma 8x8, 8x4, 4x8, 4x4
  h264_pred_op_fn* weight[8];     // 287: same sizes
  h264_pred_op_fn* biweight[8];   // 295: same sizes
  h264_pred_op_fn* copy_pred[7];  // 303: + s
  h264_pred_op_fn* diff[3];       // 310: luma 16x16, luma 4x4, chroma 8x8
  h264_pred_op_fn* recon[4];      // 313: luma 16x16, 8x8, 4x4, chroma 8x8
  h264_pred_op_fn* put_pred[2];   // 317: luma 16x16, chroma 8x8
  h264_cost_fn* satd[8];          // 319
  h264_cost_fn* sad[10];          // 327
  h264_me_zero_fn* me_zero;       // 337
  h264_me_try_fn* me_try[8];      // 338: 16x16, 8x8_sub, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4
  h264_dblock_fn* dblock[14];     // 346
};
static_assert(sizeof(h264_dsp_table) == H264_DSP_SLOTS * sizeof(void*), "slots are packed");
static_assert(offsetof(h264_dsp_table, mc_luma) == H264_DSP_MC_LUMA * sizeof(void*));
static_assert(offsetof(h264_dsp_table, me_interp) == H264_DSP_ME_INTERP * sizeof(void*));
static_assert(offsetof(h264_dsp_table, tq_quadrant_mask) ==
              H264_DSP_TQ_QUADRANT_MASK * sizeof(void*));
static_assert(offsetof(h264_dsp_table, avg) == H264_DSP_AVG * sizeof(void*));
static_assert(offsetof(h264_dsp_table, satd) == H264_DSP_SATD * sizeof(void*));
static_assert(offsetof(h264_dsp_table, me_zero) == H264_DSP_ME_ZERO * sizeof(void*));
static_assert(offsetof(h264_dsp_table, dblock) == H264_DSP_DBLOCK * sizeof(void*));

// The process-wide table: zero until the first h264_dsp_init_c.
extern h264_dsp_table h264_dsp_funcs;

// Which version a slot holds.
enum h264_dsp_version : uint8_t {
  H264_DSP_NONE = 0,  // never filled
  H264_DSP_REF = 1,   // portable reference
  H264_DSP_SSE2 = 2,
  H264_DSP_SSSE3 = 3,
};

// ------------------------------------------------------------ installers
// The kernels of the subsystems above this table (motion search in codec/me,
// the loop filter in codec/recon) are stored by installers: each fills its
// own slots for the VELA_CPU_* flags it is given with the same ladder as the
// rungs here (reference versions, then `if (!(flags & VELA_CPU_SSE2))
// return;` SSE2 versions, then SSSE3), recording versions through
// h264_dsp_filler. The builders below take the list from their caller and
// run it, in order, after this folder's own rungs; an installer's slots hold
// the reference rung's placeholders until it fills them. The codec's list is
// h264_codec_installers (codec/core/codec_kernels.h): h264_module_init, the
// kernel checker and the tests pass it.
using h264_dsp_installer = void(h264_dsp_table* table, uint32_t flags, h264_dsp_version* versions);
using h264_dsp_installers = std::span<h264_dsp_installer* const>;

// Fills the process-wide table with the reference version of every slot,
// the installers' reference rungs included. Called by h264_module_init
// before h264_dsp_init_simd. The table is filled once per process: later
// calls (every h264_module_init) leave it as it is, so codec instances that
// run meanwhile never see an entry change.
void h264_dsp_init_c(h264_dsp_installers installers = {});
// Stores the SSE2 versions, then the SSSE3 upgrades when the processor has
// SSSE3, both as far as VELA_CPU_MASK allows, then runs the installers with
// those flags. Once per process, like h264_dsp_init_c (which it runs first,
// with the same installers, when nobody has).
void h264_dsp_init_simd(h264_dsp_installers installers = {});

// Builds a table for the given VELA_CPU_* flags: reference versions, then
// SSE2 when flags has VELA_CPU_SSE2, then SSSE3 when it also has
// VELA_CPU_SSSE3, then each installer with the flags. `versions`
// (H264_DSP_SLOTS entries, may be null) receives the version each slot
// ended with.
void h264_dsp_build(h264_dsp_table* table, uint32_t flags, h264_dsp_version* versions,
                    h264_dsp_installers installers = {});
// The two rungs on their own (the reference rung fills every slot).
void h264_dsp_fill_c(h264_dsp_table* table, h264_dsp_version* versions);
void h264_dsp_fill_simd(h264_dsp_table* table, uint32_t flags, h264_dsp_version* versions);

// Versions of the process-wide table's slots (after the fills).
const h264_dsp_version* h264_dsp_funcs_versions();

// Entry point of a slot as an untyped pointer (tests, the checker).
void* h264_dsp_slot(const h264_dsp_table* table, int slot);
// Kernel name of a slot ("mc_luma_16x8_x1y2"), or "" for a bad slot.
const char* h264_dsp_slot_name(int slot);
// Name of a version ("reference", "sse2", "ssse3").
const char* h264_dsp_version_name(h264_dsp_version v);

// Slots whose kernels are still to be built hold placeholders, one per slot
// and version, that abort with the slot's name when called. True (and the
// slot and version) when fn is one of them.
bool h264_dsp_is_placeholder(const void* fn, int* slot, h264_dsp_version* version);

// Stores kernels into a table and records the version of each slot it
// writes (versions may be null). The rungs and the installers use it.
class h264_dsp_filler {
 public:
  h264_dsp_filler(h264_dsp_table* t, h264_dsp_version* v) : t_(t), v_(v) {}

  // Stores fn into the slot `entry` points at.
  template <class F>
  void put(F** entry, F* fn, h264_dsp_version ver) {
    *entry = fn;
    tag(slot_of(entry), ver);
  }
  // Stores fns into consecutive slots from `first`.
  template <class F>
  void put_all(F** first, std::initializer_list<F*> fns, h264_dsp_version ver) {
    for (F* fn : fns) put(first++, fn, ver);
  }
  template <class F, size_t N>
  void put_all(F** first, const std::array<F*, N>& fns, h264_dsp_version ver) {
    for (F* fn : fns) put(first++, fn, ver);
  }
  // Placeholders for `count` slots from `first` whose kernels are still to come.
  void pending(int first, int count, h264_dsp_version ver);
  // Slot 283 (chroma 8x8 average) is the 16x8 luma average: Cb and Cr side
  // by side are one 16-byte by 8-row block.
  void alias_chroma_avg() {
    put(&t_->avg[4], t_->avg[1], v_ ? v_[H264_DSP_AVG + 1] : H264_DSP_NONE);
  }

 private:
  template <class F>
  int slot_of(F** entry) const {
    return static_cast<int>((reinterpret_cast<char*>(entry) - reinterpret_cast<char*>(t_)) /
                            sizeof(void*));
  }
  void tag(int slot, h264_dsp_version ver) {
    if (v_) v_[slot] = ver;
  }
  h264_dsp_table* t_;
  h264_dsp_version* v_;
};
