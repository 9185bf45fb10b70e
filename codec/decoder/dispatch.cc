// Decoder slice-kind dispatch: the slice-kind index and its handler table.
#include <array>
#include <utility>

#include "codec/core/param_sets.h"
#include "codec/core/refs.h"
#include "codec/core/stages.h"
#include "codec/decoder/slice_handlers.h"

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

}  // namespace

int32_t h264dec_slice_kind(const h264_slice_job* job) {
  const uint32_t f = job->pic_flags;
  int32_t kind = kKindI;
  const int type = job->slice_header->slice_type;
  if (type == 0 || type == 1) {
    // The slice's own set: its active sizes and weighting. Implicit weights
    // take the weighted kinds too; an MBAFF frame's field macroblocks see
    // twice the frame's list sizes, so it always indexes.
    const h264_ref_set* set = job->set;
    const bool weighted = set->weight_mode != H264_WEIGHTS_DEFAULT;
    const bool indexed = (f & H264_PIC_MBAFF) || set->active[0] >= 2 || set->active[1] >= 2;
    if (type == 0)
      kind = weighted ? kKindPWeighted : indexed ? kKindPRefIdx : kKindP;
    else
      kind = weighted ? kKindBWeighted : indexed ? kKindBRefIdx : kKindB;
  }
  int32_t index = 3 * kind;
  if (f & H264_PIC_CABAC) index += 27;
  if (f & H264_PIC_FIELD) index += 54;
  if (f & H264_PIC_MBAFF) index += 108;
  return index;
}

const std::array<h264_slice_handler, H264_DEC_SLICE_KINDS> h264_dec_slice_handlers =
    h264dec_slice_handler_table<h264dec_handlers::loops>(
        std::make_integer_sequence<int, H264_DEC_SLICE_KINDS>{});
