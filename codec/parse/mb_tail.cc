// The pieces of the parsing contract that every parser family shares.
#include <cstring>

#include "codec/core/bits.h"
#include "codec/core/h264_result.h"
#include "codec/core/picture.h"
#include "codec/decoder/mb_pred_internal.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/parse/mb_parse.h"

using h264_pred::blk6;
using h264_pred::ref_set;

// Supplies the residual clearing, QP and I_PCM sample steps of macroblock parsing, and the tails
// that end it. A tail copies settled values from the cache and the record into the side record, so
// flags, qp and cbf_y must have their last values when it runs. The skip tail sets QP and masks
// itself and then goes through the inter tail. Tails also fill the edge cells of the cache grids.
void h264dec_mb_clear_residual(h264_mb_record* rec) {
  // One memset spans sig_dc_y through coef_c[127], so it depends on the member order of
  // h264_mb_record: a field placed between the two is zeroed as well, and a residual field placed
  // outside them keeps stale data.
  uint8_t* from = reinterpret_cast<uint8_t*>(&rec->sig_dc_y);
  uint8_t* to = reinterpret_cast<uint8_t*>(rec->coef_c + 128);
  std::memset(from, 0, static_cast<size_t>(to - from));
}

int32_t h264dec_mb_qp_delta(h264_mb_record* rec, int32_t mb_qp_delta) {
  // 7.4.5: mb_qp_delta lies in -(26 + QpBdOffsetY / 2)..+(25 + QpBdOffsetY / 2).
  if (mb_qp_delta < -26 || mb_qp_delta > 25) return H264_ERR_INVALID_FORMAT;
  // Adding 52 keeps the dividend from going negative: qp_pred 3 with delta -10 gives 45 % 52 = 45,
  // and 50 with 5 gives 107 % 52 = 3.
  rec->qp = static_cast<uint8_t>((rec->qp_pred + mb_qp_delta + 52) % 52);
  return H264_OK;
}

uint8_t h264dec_mb_intra_avail(const h264_mb_cache* c, uint32_t pic_flags) {
  // 8.3.1.2: under constrained_intra_pred an inter neighbour is "not
  // available for Intra prediction".
  const uint32_t need = pic_flags & H264_PIC_CONSTRAINED_INTRA ? H264_MB_INTRA : ~0u;
  const auto ok = [need](uint32_t w) { return (w & need) != 0; };
  bool upper = ok(c->flags_a), lower = upper;
  // flags_a2 counts only in MBAFF. With flags_a usable and flags_a2 not, a field macroblock sets
  // bit 0 and clears bit 4, while a frame macroblock clears both.
  if (c->flags & H264_MB_MBAFF) {
    const bool a2 = ok(c->flags_a2);
    if (c->flags & H264_MB_FIELD)
      lower = a2;
    else
      upper = lower = upper && a2;
  }
  return static_cast<uint8_t>(upper | ok(c->flags_b) << 1 | ok(c->flags_c) << 2 |
                              ok(c->flags_d) << 3 | lower << 4);
}

void h264dec_mb_mode_edges(h264_mb_cache* c, int8_t v) {
  for (int i = 1; i <= 4; i++) {
    c->mode_grid[i][4] = v;
    c->mode_grid[4][i] = v;
  }
}

void h264dec_mb_intra_tail(h264_mb_ctx* ctx) {
  h264_mb_cache* c = ctx->mb_cache;
  h264_mb_info* info = ctx->mb_info;
  info->flags = c->flags;
  info->qp = ctx->mb_rec->qp;
  std::memset(info->ref, H264_REF_NONE, sizeof info->ref);
  ctx->mb_rec->intra_avail = h264dec_mb_intra_avail(c, ctx->pic_flags);
  if (c->flags & H264_MB_I16X16) h264dec_mb_mode_edges(c, 2);
}

void h264dec_mb_pcm_tail(h264_mb_ctx* ctx) {
  h264_mb_cache* c = ctx->mb_cache;
  h264_mb_info* info = ctx->mb_info;
  info->flags = c->flags;
  std::memset(info->ref, H264_REF_NONE, sizeof info->ref);
  for (int i = 1; i <= 4; i++) c->coef_grid[i][4] = c->coef_grid[4][i] = 16;
  for (int i = 1; i <= 2; i++) {
    c->cb_grid[i][2] = c->cb_grid[2][i] = 16;
    c->cr_grid[i][2] = c->cr_grid[2][i] = 16;
  }
  h264dec_mb_mode_edges(c, 2);
}

void h264dec_mb_intra_refs(h264_mb_ctx* ctx, int lists) {
  for (int l = 0; l < lists; l++) {
    h264_mb_list_grids* g = h264_mb_grids(ctx->mb_cache, l);
    // q = 2 gives column 1, row 3; q & 2 is already 0 or 2 and needs no doubling.
    for (int q = 0; q < 4; q++) ref_set(g, blk6(2 * (q & 1) + 1, (q & 2) + 1), H264_REF_NONE);
  }
}

void h264dec_mb_inter_tail(h264_mb_ctx* ctx, int lists) {
  const h264_mb_record* rec = ctx->mb_rec;
  h264_mb_info* info = ctx->mb_info;
  info->flags = ctx->mb_cache->flags;
  info->qp = rec->qp;
  info->partition = rec->part[0];
  info->coded_mask = static_cast<uint16_t>(rec->cbf_y);
  h264dec_mb_mode_edges(ctx->mb_cache, ctx->inter_intra_mode);
  if (lists == 1) std::memset(info->ref[1], H264_REF_NONE, sizeof info->ref[1]);
}

void h264dec_mb_skip_tail(h264_mb_ctx* ctx, int lists) {
  h264_mb_record* rec = ctx->mb_rec;
  // QP and masks are set before the inter tail because that tail copies qp and cbf_y to the side
  // record.
  rec->qp = rec->qp_pred;
  h264dec_mb_clear_masks(rec);
  h264dec_mb_inter_tail(ctx, lists);
}

bool h264dec_mb_read_pcm_samples(h264_mb_ctx* ctx) {
  h264_entropy_state* s = ctx->entropy;
  h264dec_bits_align(s);
  // 16 luma rows of 16 bytes, then 8 Cb rows and 8 Cr rows of 8.
  for (int row = 0; row < 32; row++) {
    // Row 25 is Cr row 1 and lands 8 bytes after Cb row 1, which row 17 wrote.
    uint8_t* out = row < 16 ? reinterpret_cast<uint8_t*>(ctx->mb_rec->coef_y + 16 * row)
                   : row < 24
                       ? reinterpret_cast<uint8_t*>(ctx->mb_rec->coef_c + 16 * (row - 16))
                       : reinterpret_cast<uint8_t*>(ctx->mb_rec->coef_c + 16 * (row - 24)) + 8;
    const int words = row < 16 ? 4 : 2;
    for (int w = 0; w < words; w++) {
      const uint32_t v = h264dec_bits_get(s, 32);
      // The first byte of the stream sits in the top bits of v.
      for (int b = 0; b < 4; b++) out[4 * w + b] = static_cast<uint8_t>(v >> (24 - 8 * b));
    }
    // Tested once per row, so on false the rows read so far are already in the record.
    if (h264dec_bits_more_rbsp_data(s) < 0) return false;
  }
  return true;
}
