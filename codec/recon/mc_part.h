// Motion compensation of the partitions of one macroblock (H.264 8.4.2):
// for each partition the reference entry, the integer position and fraction
// of each block, the interpolation kernel of its size, then the average or
// weighting of the partition (an 8x8 quadrant once, after its sub-blocks).
// The whole macroblock's prediction ends in the context's prediction buffer
// (scratch_pred, 32-byte rows): luma in columns 0-15, Cb in columns 0-7 and
// Cr in 8-15 of rows 0-7. The second prediction of a bi-predicted
// partition is built at pred2 (column 16 of row 0) plus the block's offset
// inside its partition or quadrant.
//
// Names: h264_mc_<plane>_<variant>_<shape> for frame macroblocks,
// h264dec_mc_field_<plane>_<variant>_<shape> for field macroblocks (field
// pictures, MBAFF field macroblocks), whose vertical vector components are
// stored in frame units and whose chroma takes its entry's chroma_dy.
// Variants, fixed per slice:
//   p_ref0      list 0, the entry at ctx->ref (the slice's list-0 entry 0)
//   p_refidx    list 0, ref_table->planes[value]
//   p_weighted  as p_refidx, each partition weighted with its entry's pair
//   b_ref0      pred_flags lists, entries planes[0] and planes[32], average
//   b_refidx    pred_flags lists, planes[value] and planes[32 + value], average
//   b_weighted  as b_refidx; explicit sets weight one list and bi-weight two
//               with the entries' pairs; implicit sets (the table's set says
//               H264_WEIGHTS_IMPLICIT) bi-weight two lists with
//               ref_table->implicit[value0][value1] and leave one list as
//               it stands.
// A partition's motion is read at its bottom-right cell of the cache grids
// (an 8x8 quadrant's reference too), each sub-block's vector at its own
// cell.
//
// Preconditions: mb_rec (part, pred_flags), mb_cache (list grids),
// ref_table, pred2, pos_x/pos_y in the routine's plane units, for p_ref0 ref,
// and pic, whose frame geometry bounds the reference positions. The
// encoder calls the frame chroma routines of the p and b refidx/ref0
// variants directly with the same preconditions; besides scratch_pred and
// the working fields (ref, pred, ref_x/ref_y, frac_x/frac_y, wp, blk_x/blk_y,
// which keep the values of the last kernel call) only the interpolation
// kernels' temporaries are written.
//
// Positions: each block's integer position is clamped so that every sample
// its kernel reads stays inside the reference's row tables and the column
// maps, moving it only where all its reads already lie outside the picture
// on that side, so the prediction equals that of the unclamped vector.
#pragma once

struct h264_mb_ctx;

#define H264_MC_DECLARE_SHAPES(prefix)   \
  void prefix##_16x16(h264_mb_ctx* ctx); \
  void prefix##_16x8(h264_mb_ctx* ctx);  \
  void prefix##_8x16(h264_mb_ctx* ctx);  \
  void prefix##_8x8(h264_mb_ctx* ctx);
#define H264_MC_DECLARE_VARIANTS(prefix)      \
  H264_MC_DECLARE_SHAPES(prefix##_p_ref0)     \
  H264_MC_DECLARE_SHAPES(prefix##_p_refidx)   \
  H264_MC_DECLARE_SHAPES(prefix##_p_weighted) \
  H264_MC_DECLARE_SHAPES(prefix##_b_ref0)     \
  H264_MC_DECLARE_SHAPES(prefix##_b_refidx)   \
  H264_MC_DECLARE_SHAPES(prefix##_b_weighted)

H264_MC_DECLARE_VARIANTS(h264_mc_luma)
H264_MC_DECLARE_VARIANTS(h264_mc_chroma)
H264_MC_DECLARE_VARIANTS(h264dec_mc_field_luma)
H264_MC_DECLARE_VARIANTS(h264dec_mc_field_chroma)

#undef H264_MC_DECLARE_VARIANTS
#undef H264_MC_DECLARE_SHAPES
