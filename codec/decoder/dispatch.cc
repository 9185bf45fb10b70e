// Decoder slice-kind dispatch: the slice-kind index and its handler table.
#include <array>

#include "codec/core/param_sets.h"
#include "codec/core/stages.h"

namespace {

// Slice kinds (the 3 x kind term): I, P and B with one reference, P and B
// with reference indices, P and B weighted.
enum : int32_t {
  kKindI = 0,
  kKindP = 1,
  kKindB = 2,
  kKindPRefIdx = 4,
  kKindBRefIdx = 5,
  kKindPWeighted = 7,
  kKindBWeighted = 8,
};

int active(const h264_slice_header* sh, int list) {
  if (sh->num_ref_idx_active_override_flag)
    return list ? sh->num_ref_idx_l1_active : sh->num_ref_idx_l0_active;
  return list ? sh->pps->num_ref_idx_l1_default_active : sh->pps->num_ref_idx_l0_default_active;
}

// PLACEHOLDER until the decoder's slice loops land: ends the slice without
// decoding a macroblock.
void slice_not_decoded(h264_slice_job* job, h264_mb_ctx*) {
  job->end_word.store(2, std::memory_order_release);
}

}  // namespace

int32_t h264dec_slice_kind(const h264_slice_job* job) {
  const h264_slice_header* sh = job->slice_header;
  const uint32_t f = job->pic_flags;
  const bool weighted = f & H264_PIC_WEIGHTED;
  // An MBAFF frame's field macroblocks see twice the frame's list sizes.
  const bool indexed = f & H264_PIC_MBAFF;
  int32_t kind = kKindI;
  if (sh->slice_type == 0) {
    kind = weighted ? kKindPWeighted : (indexed || active(sh, 0) >= 2) ? kKindPRefIdx : kKindP;
  } else if (sh->slice_type == 1) {
    kind = weighted                                                ? kKindBWeighted
           : (indexed || active(sh, 0) >= 2 || active(sh, 1) >= 2) ? kKindBRefIdx
                                                                   : kKindB;
  }
  int32_t index = 3 * kind;
  if (f & H264_PIC_CABAC) index += 27;
  if (f & H264_PIC_FIELD) index += 54;
  if (f & H264_PIC_MBAFF) index += 108;
  return index;
}

// Every kind ends its slice undecoded until the slice loops bind theirs.
const std::array<h264_slice_handler, H264_DEC_SLICE_KINDS> h264_dec_slice_handlers = [] {
  std::array<h264_slice_handler, H264_DEC_SLICE_KINDS> t{};
  t.fill(slice_not_decoded);
  return t;
}();
