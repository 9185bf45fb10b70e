// CABAC residual blocks (residual_block_cabac, 7.3.5.3.3): the block kinds
// with their context offsets, the scans in the coefficient-image layout of
// h264_mb_record, the four block readers and, per family, the composites
// that read the blocks of one macroblock in the order of 7.3.5.3.
//
// Levels land in the record's images transposed: horizontal frequency u,
// vertical frequency v of a block at row u, column v of its area. Only
// significant levels are written; the caller has cleared the area.
#pragma once

#include <cstdint>

struct h264_mb_ctx;

// Block kinds: 2 x ctxBlockCat, plus 1 for the field family (field-coded
// macroblocks: the field significance contexts and the field scans).
enum h264_cabac_block_kind : int {
  H264_CABAC_I16_DC = 0,     // Intra16x16DCLevel, 16 coefficients
  H264_CABAC_I16_AC = 2,     // Intra16x16ACLevel, 15
  H264_CABAC_LUMA_4X4 = 4,   // LumaLevel4x4, 16
  H264_CABAC_CHROMA_DC = 6,  // ChromaDCLevel, 4
  H264_CABAC_CHROMA_AC = 8,  // ChromaACLevel, 15
  H264_CABAC_LUMA_8X8 = 10,  // LumaLevel8x8, 64
};

// The context indices of a kind at ctxIdxInc 0: ctxIdxOffset plus
// ctxBlockCatOffset (Tables 9-34 and 9-40). 8x8 blocks have no
// coded_block_flag (cbf -1); their significance and last contexts go by
// h264_cabac_ctx8x8_table, sig and last name its bases.
struct h264_cabac_kind_ctx {
  int16_t cbf;
  int16_t sig;
  int16_t last;
  int16_t abs;
};
extern const h264_cabac_kind_ctx h264_cabac_kinds[12];

// Scans (Tables 8-12, 8-13) as indices into a coefficient image 16 entries
// wide: [0] zig-zag, [1] field. The Intra16x16 DC block, 4 wide, uses
// h264_scan4x4_frame / _field of codec/dsp/quant.h.
extern const uint8_t h264_cabac_scan4x4[2][16];
extern const uint8_t h264_cabac_scan8x8[2][64];

// Block readers: one block of the kind from the slice's CABAC engine, after
// its coded_block_flag. out is the block's coefficient 0 in its image (a DC
// array for the DC kinds; chroma DC ignores scan and fills out[0..3]).
void h264dec_cabac_residual_4x4(h264_mb_ctx* ctx, int kind, const uint8_t* scan, int16_t* out);
void h264dec_cabac_residual_ac(h264_mb_ctx* ctx, int kind, const uint8_t* scan, int16_t* out);
void h264dec_cabac_residual_chroma_dc(h264_mb_ctx* ctx, int kind, int16_t* out);
void h264dec_cabac_residual_8x8(h264_mb_ctx* ctx, int kind, const uint8_t* scan, int16_t* out);

// Composites, after coded_block_pattern with the residual area cleared. They
// read the flag word's pattern bits, set the coded masks, the DC bits of the
// flag word and the cache's block grids of coded blocks. The _intra and
// _inter forms differ in the coded_block_flag rule for unavailable
// neighbours (9.3.3.1.1.9).
void h264dec_cabac_luma_i16x16(h264_mb_ctx* ctx);
void h264dec_cabac_luma_4x4_intra(h264_mb_ctx* ctx);
void h264dec_cabac_luma_4x4_inter(h264_mb_ctx* ctx);
void h264dec_cabac_luma_8x8(h264_mb_ctx* ctx);
void h264dec_cabac_chroma_intra(h264_mb_ctx* ctx);
void h264dec_cabac_chroma_inter(h264_mb_ctx* ctx);
void h264dec_cabac_luma_i16x16_field(h264_mb_ctx* ctx);
void h264dec_cabac_luma_4x4_intra_field(h264_mb_ctx* ctx);
void h264dec_cabac_luma_4x4_inter_field(h264_mb_ctx* ctx);
void h264dec_cabac_luma_8x8_field(h264_mb_ctx* ctx);
void h264dec_cabac_chroma_intra_field(h264_mb_ctx* ctx);
void h264dec_cabac_chroma_inter_field(h264_mb_ctx* ctx);
