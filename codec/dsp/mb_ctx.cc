// Layout checks of the work context; nothing here runs.
#include "codec/dsp/mb_ctx.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<h264_mb_ctx>);
static_assert(std::is_trivially_copyable_v<h264_mb_ctx>);

// The head is the kernel view, field for field, so it is copied whole.
#define VIEW_FIELD(f) static_assert(offsetof(h264_mb_ctx, f) == offsetof(h264_kernel_view, f), #f)
VIEW_FIELD(pic);
VIEW_FIELD(pic_flags);
VIEW_FIELD(dequant_tables);
VIEW_FIELD(col_ofs_y);
VIEW_FIELD(col_ofs_c);
VIEW_FIELD(filter_offset_a);
VIEW_FIELD(filter_offset_b);
VIEW_FIELD(chroma_qp_offset);
VIEW_FIELD(chroma_qp_offset2);
VIEW_FIELD(num_ref);
VIEW_FIELD(inter_intra_mode);
VIEW_FIELD(rows_y);
VIEW_FIELD(rows_cb);
VIEW_FIELD(rows_cr);
VIEW_FIELD(stride_y);
VIEW_FIELD(stride_c);
VIEW_FIELD(ref_table);
#undef VIEW_FIELD
static_assert(offsetof(h264_mb_ctx, mb_rec) == sizeof(h264_kernel_view));

// Shared storage: the pointers sit on the words of the positions they replace.
static_assert(offsetof(h264_mb_ctx, dq_row) == offsetof(h264_mb_ctx, ref_x));
static_assert(offsetof(h264_mb_ctx, dblock_src) == offsetof(h264_mb_ctx, ref_x));
static_assert(offsetof(h264_mb_ctx, dq_row_cr) == offsetof(h264_mb_ctx, frac_x));
static_assert(offsetof(h264_mb_ctx, dblock_src_cr) == offsetof(h264_mb_ctx, frac_x));
static_assert(offsetof(h264_mb_ctx, frac_x) == offsetof(h264_mb_ctx, ref_x) + sizeof(void*));
static_assert(offsetof(h264_mb_ctx, i4x4_cost) == offsetof(h264_mb_ctx, ref_x));
static_assert(offsetof(h264_mb_ctx, i4x4_cost) + sizeof(int16_t[9]) <=
                  offsetof(h264_mb_ctx, index_b) + 1,
              "the nine costs stay within ref_x .. index_b");

// Buffers start on 16-byte boundaries; motion compensation's temporaries lie
// after the first 16 scratch rows, apart from each other, inside scratch.
#define ALIGNED16(f) static_assert(offsetof(h264_mb_ctx, f) % 16 == 0, #f)
ALIGNED16(scratch);
ALIGNED16(mc_tmp);
ALIGNED16(mc_tmp16);
ALIGNED16(mc_tmp2);
ALIGNED16(enc_analysis);
ALIGNED16(src);
ALIGNED16(resid_y);
ALIGNED16(me_states);
ALIGNED16(coef_tmp);
#undef ALIGNED16
static_assert(offsetof(h264_mb_ctx, mc_tmp) == offsetof(h264_mb_ctx, scratch) + 16 * 32);
static_assert(offsetof(h264_mb_ctx, mc_tmp2) + sizeof(h264_mb_ctx::mc_tmp2) <=
              offsetof(h264_mb_ctx, scratch) + H264_SCRATCH_BYTES);
static_assert(sizeof(h264_mb_ctx::mc_tmp16) == 22 * 64, "22 rows of 32 int16");

static_assert((offsetof(h264_qpel_window, full_padded) + H264_QPEL_FULL_PAD_BEFORE) % 16 == 0);
static_assert(offsetof(h264_qpel_window, b) % 16 == 0);
static_assert(offsetof(h264_qpel_window, h16) % 16 == 0);
static_assert(sizeof(h264_qpel_window) % 16 == 0);
static_assert(offsetof(h264_qpel_window_cache, win) % 16 == 0);
static_assert(sizeof(h264_ref_planes) == 3 * sizeof(void*) + 16);
