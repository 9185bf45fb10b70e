// The decoder's header readers on arbitrary bytes: the input is an Annex B
// stream; every NAL unit is unescaped into a block of exactly its length and
// goes through the header reader and the SPS, PPS or slice-header reader of
// one decoder context. A slice that parses also builds its slice-group map.
// Every header that parses is written back with the encoder's header writers
// and parsed again in a second context, which must give an equal record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/core/geometry.h"
#include "codec/core/h264_ctx.h"
#include "codec/core/slice_group_map.h"
#include "codec/decoder/parse.h"
#include "codec/encoder/header_write.h"
#include "tests/codec/decoder/header_fields.h"

namespace {

// Writes the parsed unit back and parses the bytes in `again`; traps when
// that fails or gives a record that differs.
void write_back(h264_ctx* ctx, h264_ctx* again, const h264_nal_unit* u, size_t size) {
  using header_fields::of;
  const h264_sps* sps = reinterpret_cast<const h264_sps*>(ctx->sps_stored.tail);
  const h264_pps* pps = reinterpret_cast<const h264_pps*>(ctx->pps_stored.tail);
  // No writing is longer than what the readers took, apart from the stop bit.
  std::vector<uint8_t> buf(2 * size + 64);
  h264_entropy_state bs;
  h264enc_bits_init(&bs, buf.data(), buf.size());
  h264enc_write_nal_header(&bs, u);
  if (u->nal_unit_type == 7) {
    h264enc_write_sps(&bs, sps);
  } else if (u->nal_unit_type == 8) {
    h264enc_write_pps(&bs, pps);
  } else {
    h264enc_write_slice_header(&bs, u);
    h264enc_bits_finish(&bs);
  }
  if (bs.cur + 4 > bs.end) std::abort();
  const size_t n = static_cast<size_t>(bs.cur - bs.start);
  h264_nal_unit* v = h264_nal_unit_get(again);
  if (!v) return;
  h264dec_unit_reader_init(v, buf.data(), n);
  if (h264dec_parse_nal_header(v) != 0 || header_fields::parse_header_unit(v) < 0) __builtin_trap();
  bool same;
  if (u->nal_unit_type == 7)
    same = of(reinterpret_cast<const h264_sps*>(again->sps_stored.tail)) == of(sps);
  else if (u->nal_unit_type == 8)
    same = of(reinterpret_cast<const h264_pps*>(again->pps_stored.tail)) == of(pps);
  else
    same = of(v, v->slice_header) == of(u, u->slice_header);
  if (!same) __builtin_trap();
  h264_nal_unit_put(v);
}

void parse_unit(h264_ctx* ctx, h264_ctx* again, const uint8_t* data, size_t size) {
  std::vector<uint8_t> rbsp;
  rbsp.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(data[i]);
  }
  uint8_t* block = new uint8_t[rbsp.size()];
  if (!rbsp.empty()) std::memcpy(block, rbsp.data(), rbsp.size());
  h264_nal_unit* u = h264_nal_unit_get(ctx);
  if (!u) {
    delete[] block;
    return;
  }
  h264dec_unit_reader_init(u, block, rbsp.size());
  if (h264dec_parse_nal_header(u) == 0) {
    switch (u->nal_unit_type) {
      case 7:
      case 8:
        if (header_fields::parse_header_unit(u) == 0) write_back(ctx, again, u, rbsp.size());
        break;
      case 1:
      case 5:
        if (h264dec_parse_slice_header(u, nullptr) >= 0) {
          write_back(ctx, again, u, rbsp.size());
          const h264_slice_header* sh = u->slice_header;
          const h264_sps* sps = sh->sps;
          h264_mb_geometry* g =
              h264_mb_geometry_get(ctx, sps->pic_width_in_mbs, sps->pic_height_in_map_units,
                                   2 - sps->frame_mbs_only_flag, sps->mb_adaptive_frame_field_flag);
          if (g) {
            if (h264_slice_group_map* m =
                    h264_slice_group_map_get(ctx, sh->pps, g, sh->slice_group_change_cycle))
              h264_slice_group_map_put(m);
            h264_mb_geometry_put(g);
          }
        }
        break;
      default:
        break;
    }
  }
  h264_nal_unit_put(u);
  delete[] block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  h264_ctx* ctx = h264_ctx_create(nullptr, h264_allocator{nullptr, nullptr}, H264_KIND_DECODER);
  if (!ctx) return 0;
  h264_ctx* again = h264_ctx_create(nullptr, h264_allocator{nullptr, nullptr}, H264_KIND_DECODER);
  if (!again) {
    h264_ctx_destroy(ctx);
    return 0;
  }
  // Units run from after one 00 00 01 to the next (or the end).
  size_t start = 0;
  bool in_unit = false;
  for (size_t i = 0; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (in_unit) {
        size_t end = i;
        while (end > start && data[end - 1] == 0) --end;
        parse_unit(ctx, again, data + start, end - start);
      }
      in_unit = true;
      start = i + 3;
      i += 2;
    }
  }
  parse_unit(ctx, again, data + (in_unit ? start : 0), size - (in_unit ? start : 0));
  h264_slice_group_map_free_all(ctx);
  h264_ctx_destroy(ctx);
  h264_ctx_destroy(again);
  return 0;
}
